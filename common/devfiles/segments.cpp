// Getting and attaching the shared segments, with each user's failure texts.
#include "segments.h"

#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Unlike a file's mode, these bits are not reduced by the umask, so programs of other users can
// attach for writing too.
const int kShared = 0666;

// shmat's failure value, as a pointer.
void *const kNotAttached = reinterpret_cast<void *>(-1);

} // namespace

int ConfigSegmentCreate(ConfigSegment **segment, int *shmId)
{
    // Without IPC_EXCL an existing segment is returned with its content; one smaller than the
    // struct makes shmget fail. The out parameters are set only once the attachment has worked
    // too.
    int id = shmget(CONFIG_SHM_KEY, sizeof(ConfigSegment), IPC_CREAT | kShared);
    if (id < 0) {
        puts("shmget() failed.");
        return -1;
    }
    void *at = shmat(id, nullptr, 0);
    if (at == kNotAttached) {
        puts("shmat() failed.");
        return -2;
    }
    *segment = static_cast<ConfigSegment *>(at);
    *shmId = id;
    return 0;
}

ConfigSegment *ConfigSegmentOpen(void)
{
    // No IPC_CREAT: a missing segment is an error here, not a reason to make an empty one.
    int id = shmget(CONFIG_SHM_KEY, sizeof(ConfigSegment), 0);
    if (id < 0)
        return nullptr;
    void *at = shmat(id, nullptr, 0);
    return at == kNotAttached ? nullptr : static_cast<ConfigSegment *>(at);
}

int ConfigSegmentDetach(ConfigSegment *segment)
{
    if (SegmentDetach(segment) != 0) {
        puts("shmdt() failed.");
        return -1;
    }
    return 0;
}

int ConfigSegmentStoreText(ConfigSegment *segment, const char *text, size_t length)
{
    // The longest text that fits is 1023 bytes. The test comes before any copying, so a refused
    // text leaves the old one whole.
    if (length >= sizeof(segment->text))
        return -1;
    memcpy(segment->text, text, length);
    segment->text[length] = '\0';
    return 0;
}

HdcpStatusSegment *HdcpStatusSegmentAttach(void)
{
    int id = shmget(HDCP_SHM_KEY, sizeof(HdcpStatusSegment), IPC_CREAT | kShared);
    if (id < 0) {
        printf("hdmi hdcp status, shmget failed!! \n");
        return nullptr;
    }
    void *at = shmat(id, nullptr, 0);
    if (at == kNotAttached) {
        printf("hdmi hdcp, shmat failed!! \n");
        return nullptr;
    }
    // The users test for a null attachment too, with a text of its own.
    if (at == nullptr) {
        printf("hdmi hdcp, shmt failed!! \n");
        return nullptr;
    }
    return static_cast<HdcpStatusSegment *>(at);
}

ClientTableSegment *ClientTableSegmentAttach(void)
{
    // The kernel fills a new segment with zeros, so count starts at 0 without any set-up; an
    // existing one keeps the entries of an earlier run.
    int id = shmget(CLIENT_SHM_KEY, sizeof(ClientTableSegment), IPC_CREAT | kShared);
    if (id < 0) {
        printf("func(%s),line[%d],shmget is failed!\n", __func__, __LINE__);
        return nullptr;
    }
    void *at = shmat(id, nullptr, 0);
    if (at == kNotAttached) {
        printf("func(%s),line[%d],shmat is failed!\n", __func__, __LINE__);
        return nullptr;
    }
    return static_cast<ClientTableSegment *>(at);
}

int SegmentDetach(const void *segment)
{
    // Ends only this process's mapping; the segment and its content stay for the others.
    return shmdt(segment) == 0 ? 0 : -1;
}

const void *SegmentOpenReadOnly(key_t key, size_t size)
{
    int id = shmget(key, size, 0);
    if (id < 0)
        return nullptr;
    // Attaching with SHM_RDONLY needs read permission only, and a write through the pointer would
    // fault instead of changing the shared data.
    void *at = shmat(id, nullptr, SHM_RDONLY);
    return at == kNotAttached ? nullptr : at;
}
