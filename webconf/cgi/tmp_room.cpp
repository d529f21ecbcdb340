#include "tmp_room.h"

#include "board.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

long long TmpFree()
{
    struct statvfs fs;
    if (statvfs(BoardPath("/tmp").c_str(), &fs) != 0)
        return 0;
    return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

TmpRoom::~TmpRoom()
{
    if (fd_ >= 0)
        close(fd_);
}

namespace {

// Held while a body's room is looked at and taken: two allocations that overlap
// could each fail halfway where one alone would have fitted.
class TakeLock {
public:
    TakeLock() : fd_(open(BoardPath("/tmp/webconf_room.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TakeLock()
    {
        if (fd_ >= 0)
            close(fd_);
    }

private:
    int fd_;
};

} // namespace

bool TmpRoom::Take(long long length, long long keep)
{
    TakeLock lock;
    if (length > TmpFree() - keep)
        return false;
    fd_ = open(BoardPath("/tmp").c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return false;
    int rc = length > 0 ? fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, length) : 0;
    if (rc != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) {
        // A file system that cannot allocate ahead: the free space seen above is
        // all there is to go by.
        close(fd_);
        fd_ = -1;
        return true;
    }
    // Another body may have taken its room between the look and the allocation.
    if (rc != 0 || TmpFree() < keep) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    length_ = length;
    return true;
}

void TmpRoom::Give(size_t size)
{
    if (fd_ < 0)
        return;
    given_ += static_cast<long long>(size);
    if (given_ > length_)
        given_ = length_;
    const long long page = sysconf(_SC_PAGESIZE);
    const long long upTo = given_ / page * page;
    if (upTo > punched_ &&
        fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, punched_, upTo - punched_) == 0)
        punched_ = upTo;
}
