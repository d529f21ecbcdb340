// The three System V shared-memory segments through which the box's programs meet.
//
// Each is created by its first user with permission bits 0666 and never removed, so
// it lives until the box reboots. The layouts are read by programs built apart from
// each other (and by other software on the box), so they are fixed: only fixed-width
// fields, checked below, whatever the pointer width of the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

constexpr key_t CONFIG_SHM_KEY = 1234;
constexpr key_t HDCP_SHM_KEY = 220325;
constexpr key_t CLIENT_SHM_KEY = 2345;

// The device configuration as netinit loaded it at boot; webconf edits it here and
// saves it back to /customer/device_config.ini.
constexpr size_t CONFIG_TEXT_SIZE = 1024;
struct ConfigSegment {
    uint32_t changed;              // 1: the text differs from the file; 0: saved
    char text[CONFIG_TEXT_SIZE];   // the JSON document, zero-terminated
    // The creator's own bookkeeping, meaningless to any other process. Pointers are
    // kept as their low 32 bits so that the layout is the same on every build.
    uint32_t document;             // the creator's parsed document
    uint32_t attachAddress;        // where the creator attached the segment
    int32_t shmId;                 // the identifier the creator was given
};
static_assert(sizeof(ConfigSegment) == 1040, "ConfigSegment is 1040 bytes");
static_assert(offsetof(ConfigSegment, changed) == 0, "ConfigSegment layout");
static_assert(offsetof(ConfigSegment, text) == 4, "ConfigSegment layout");
static_assert(offsetof(ConfigSegment, document) == 1028, "ConfigSegment layout");
static_assert(offsetof(ConfigSegment, attachAddress) == 1032, "ConfigSegment layout");
static_assert(offsetof(ConfigSegment, shmId) == 1036, "ConfigSegment layout");

// The HDCP state of the HDMI input, from mediacast to linkagent. mediacast stores
// the status before it raises the flag; linkagent only lowers the flag.
struct HdcpStatusSegment {
    uint8_t changed;  // 1: a new status is waiting; 0: consumed
    uint8_t status;   // 1: HDCP active; anything else: not active
};
static_assert(sizeof(HdcpStatusSegment) == 2, "HdcpStatusSegment is 2 bytes");
static_assert(offsetof(HdcpStatusSegment, changed) == 0, "HdcpStatusSegment layout");
static_assert(offsetof(HdcpStatusSegment, status) == 1, "HdcpStatusSegment layout");

// The addresses of the players connected to mediacast's RTSP server, published for
// other software on the box. Entries in use are contiguous from entry 0.
constexpr int CLIENT_TABLE_SLOTS = 256;
constexpr int CLIENT_TABLE_MAX = 254;  // entries in use at most
struct ClientTableSegment {
    uint8_t count;        // entries in use
    uint8_t reserved[3];  // always zero
    // IPv4 addresses as in sin_addr.s_addr: first octet in the lowest-addressed byte.
    uint32_t address[CLIENT_TABLE_SLOTS];
};
static_assert(sizeof(ClientTableSegment) == 1028, "ClientTableSegment is 1028 bytes");
static_assert(offsetof(ClientTableSegment, count) == 0, "ClientTableSegment layout");
static_assert(offsetof(ClientTableSegment, reserved) == 1, "ClientTableSegment layout");
static_assert(offsetof(ClientTableSegment, address) == 4, "ClientTableSegment layout");

// The low 32 bits of a process-local address, for the creator fields above.
inline uint32_t SegmentWord(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// ConfigSegment for netinit: gets it (created when missing) and attaches it.
// Returns 0; -1 after printing "shmget() failed."; -2 after printing "shmat() failed.".
int ConfigSegmentCreate(ConfigSegment **segment, int *shmId);
// ConfigSegment for webconf: attaches the existing segment, or returns null when
// there is none. Prints nothing: webconf's output is the HTTP answer.
ConfigSegment *ConfigSegmentOpen(void);
// Detaches netinit's attachment; 0, or -1 after printing "shmdt() failed.".
int ConfigSegmentDetach(ConfigSegment *segment);
// Stores a document text when it fits with its terminator; returns 0, or -1 leaving
// the segment unchanged. The changed flag is the caller's.
int ConfigSegmentStoreText(ConfigSegment *segment, const char *text, size_t length);

// HdcpStatusSegment for either user: created when missing, then attached. Returns
// null after printing why; the program then runs without it.
HdcpStatusSegment *HdcpStatusSegmentAttach(void);

// ClientTableSegment for mediacast: created when missing, then attached, not
// cleared. Returns null after printing why.
ClientTableSegment *ClientTableSegmentAttach(void);
// Appends a client; -1 (nothing recorded) when CLIENT_TABLE_MAX are in use.
int ClientTableAppend(ClientTableSegment *table, uint32_t address);
// Removes the entry at index, moving the later ones down; the slot just past the new
// end keeps its old value. -1 when index is not in use.
int ClientTableRemove(ClientTableSegment *table, int index);

// Any existing segment of key, attached read-only for a look that changes nothing;
// null when there is none (its creator has not run) or it is smaller than size.
const void *SegmentOpenReadOnly(key_t key, size_t size);

// Detaches any of the segments; 0, or -1.
int SegmentDetach(const void *segment);
