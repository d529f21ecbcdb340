#include "request_slots.h"

#include "board.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

const char kBusyAnswer[] = "busy: the box is answering other requests; try again in a moment";

namespace {

const char kSlotFile[] = "/tmp/webconf_slots";
// A record: the client's address as text, zero-filled.
const off_t kRecord = 64;
// The byte after the records, locked while a process looks for a slot.
const off_t kTableLock = kSlotsInAll * kRecord;

int Lock(int fd, short type, off_t start, off_t length, bool wait)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    for (;;) {
        int rc = fcntl(fd, wait ? F_SETLKW : F_SETLK, &lock);
        if (rc == 0 || errno != EINTR)
            return rc;
    }
}

// Whether another process holds the record's lock.
bool Held(int fd, int record)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = record * kRecord;
    lock.l_len = kRecord;
    return fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The address in its one printed form, so that one host is always one text (an
// IPv4 host that a dual-stack server names as ::ffff:a.b.c.d is a.b.c.d); "" for
// none or anything that is no address.
void Canonical(const char *address, char *out, size_t size)
{
    out[0] = '\0';
    if (address == nullptr)
        return;
    // Servers write IPv6 addresses with or without brackets.
    std::string text = address;
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    unsigned char bytes[16];
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1)
        inet_ntop(AF_INET, bytes, out, static_cast<socklen_t>(size));
    else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1 && memcmp(bytes, kMapped, sizeof(kMapped)) == 0)
        inet_ntop(AF_INET, bytes + 12, out, static_cast<socklen_t>(size));
    else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1)
        inet_ntop(AF_INET6, bytes, out, static_cast<socklen_t>(size));
}

} // namespace

int RequestSlotTake(const char *clientAddress)
{
    // Kept open until the process ends: closing any descriptor of the file would
    // drop the record lock.
    int fd = open(BoardPath(kSlotFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return 0;
    char client[kRecord] = {};
    Canonical(clientAddress, client, sizeof(client));
    if (Lock(fd, F_WRLCK, kTableLock, 1, true) != 0) {
        close(fd);
        return 0;
    }
    int free = -1, sameHost = 0;
    for (int record = 0; record < kSlotsInAll; record++) {
        if (!Held(fd, record)) {
            if (free < 0)
                free = record;
            continue;
        }
        char holder[kRecord] = {};
        if (pread(fd, holder, sizeof(holder) - 1, record * kRecord) >= 0 && strcmp(holder, client) == 0)
            sameHost++;
    }
    bool taken = free >= 0 && sameHost < kSlotsPerHost &&
                 Lock(fd, F_WRLCK, free * kRecord, kRecord, false) == 0 &&
                 pwrite(fd, client, sizeof(client), free * kRecord) == static_cast<ssize_t>(sizeof(client));
    Lock(fd, F_UNLCK, kTableLock, 1, false);
    if (!taken) {
        close(fd);
        return -1;
    }
    return 0;
}
