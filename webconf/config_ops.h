// The device configuration as webconf sees it: the copy that netinit loaded at boot
// into ConfigSegment. Every edit parses the segment's text, changes one item, prints
// the document unformatted back into the segment and marks it changed; save_config
// writes it to /customer/device_config.ini. Without the segment every operation
// fails with -1. Every operation holds the configuration lock (config_lock.h) while
// it reads or changes the segment, so concurrent requests take turns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The network settings of the page, as action 1 receives them.
struct stNetInfo_t {
    char ip[16];
    char netmask[16];
    char gateway[16];
    char mac[18];
    char tx_ip[18];
    int32_t stream_id;
    int32_t network_mod;
};

// Opens trace file 2 and attaches the segment. 0, or -1 without a segment.
int load_config(void);
// Detaches the segment, if attached.
void unload_config(void);

// The compact JSON text of "version", quotes included. 1; -1 no segment; -2 no
// "version" (or one too long for the buffer).
int get_image_version(char *buffer, size_t size);
// The version's JSON text as get_image_version gives it, or "v00000000000" (ten
// zeros once shown) when there is none.
void get_version_text(char *buffer, size_t size);
// The version as the page shows it: the text without its first and last character
// (its quotes); "" for a shorter text.
std::string Unquoted(const char *quoted);
// Replaces "version" with text. -1 whatever happens, as its callers expect.
int set_image_version(const char *text);
// The answer of action 0. 0; -1 no segment or unparsable text; -2 "netinfo" or
// "devicetype" missing; -3 the answer does not fit the buffer.
int get_network_info(char *buffer, size_t size);
// Stores the record as "netinfo". 0; -1 no segment, unparsable text or a document
// that no longer fits the segment. The link script for its network mode is the
// caller's, once the store has been saved (EditAndSave).
int update_network_info(const stNetInfo_t *record);
// The compact JSON text of "resolution". 0; -1 no segment or unparsable text; -2 no
// "resolution" (or one too long for the buffer).
int get_image_resolution(char *buffer, size_t size);
// Sets the number "resolution". 0; -1 no segment, unparsable text or no "resolution".
int update_image_resolution(int value);
// Writes a changed text to the file, replacing it whole (ReplaceFile): a full disk
// or a power cut leaves the old file. 0 saved; 1 nothing to save; -1 no segment;
// -2 the file cannot be written.
int save_config(void);

// Replaces /customer/device_config.ini whole with text, under the lock: a reader
// sees the old file or the new one, a power cut leaves one of them. The one writer
// of the file, for saves and for the restored defaults. 0, or -1.
int WriteConfigFile(const std::string &text);

// One change of the page as one step under the lock: edit (an update operation
// above), then save_config. When the edit fails, the result is save_config's (a
// change still pending from before is saved; otherwise 1, nothing to save). When
// the save fails, the segment is put back as it was, so a "Failed" answer has
// changed nothing; when it succeeds, saved (if any) runs before the lock goes: the
// action's further effects follow the stored change, never precede it.
int EditAndSave(const std::function<int()> &edit, const std::function<void()> &saved = nullptr);
