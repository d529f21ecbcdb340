/*
 * Judges the members of a gzip-compressed tar package by kind and path. PackageMembersSafe has
 * gzip unpack the package into a pipe and hands each piece it reads to TarMemberCheck. Feed splits
 * that stream into header blocks, contents and padding; Header verifies a block and passes its
 * kind and path to Member. A name too long for a header arrives earlier as content of its own and
 * waits in longName_ for the next member. The first refusal is final, and Finish must follow the
 * last Feed, because only then is a missing end block an error.
 */
#include "package_check.h"

#include "program_spawn.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const size_t kBlock = 512;
// Long names and pax records of a package are a few hundred bytes.
const size_t kMaxMeta = 64 << 10;

// A numeric header field: octal digits (leading blanks allowed), or the base-256
// form GNU tar uses for large values. -1 when it is neither.
long long Number(const unsigned char *field, size_t width)
{
    // The top bit marks base-256: the low six bits of the first byte and all later bytes form one
    // big-endian number, so a field ending in the bytes 2, 0 after zeros gives 2 * 256 + 0 = 512.
    if (field[0] & 0x80) {
        long long value = field[0] & 0x3f;
        for (size_t i = 1; i < width; i++) {
            // Tested before the multiplication, so the result stays near 2^56 at most and cannot
            // overflow.
            if (value > (1ll << 48))
                return -1;
            value = value * 256 + field[i];
        }
        return value;
    }
    size_t i = 0;
    while (i < width && field[i] == ' ')
        i++;
    long long value = 0;
    size_t digits = 0;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; i++, digits++) {
        if (value > (1ll << 48))
            return -1;
        value = value * 8 + (field[i] - '0');
    }
    // The digits must end at a NUL, a blank or the field's end: "0000644" gives 6 * 64 + 4 * 8 + 4
    // = 420, "12x" gives -1, and so does a field without digits.
    if (i < width && field[i] != '\0' && field[i] != ' ')
        return -1;
    return digits > 0 ? value : -1;
}

// A name that fills its field has no terminating NUL, so width bounds the scan.
std::string Text(const unsigned char *field, size_t width)
{
    size_t n = 0;
    while (n < width && field[n] != '\0')
        n++;
    return std::string(reinterpret_cast<const char *>(field), n);
}

// A path that names something inside the folder it is unpacked into.
bool StaysInside(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return false;
    size_t start = 0;
    // Each step between slashes is compared whole: "a/../b" is refused, "a..b" is not. A doubled
    // or trailing slash only makes an empty step, which passes.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

bool TarMemberCheck::Refuse(const std::string &why)
{
    // The first reason is kept. The constant false lets a caller refuse and return in one
    // statement.
    if (!refused_)
        why_ = why;
    refused_ = true;
    return false;
}

void TarMemberCheck::ExtendedHeader(const std::string &records)
{
    // Records of the form "LENGTH KEY=VALUE\n"; only the path matters here.
    size_t at = 0;
    while (at < records.size()) {
        size_t space = records.find(' ', at);
        if (space == std::string::npos || space == at) {
            Refuse("an extended header is malformed");
            return;
        }
        size_t length = 0;
        // The size test inside the loop stops a long run of digits before length can overflow.
        for (size_t i = at; i < space; i++) {
            if (records[i] < '0' || records[i] > '9' || length > records.size()) {
                Refuse("an extended header is malformed");
                return;
            }
            length = length * 10 + static_cast<size_t>(records[i] - '0');
        }
        // LENGTH counts the whole record, its own digits and the newline included: "12 path=a/b\n"
        // is 2 + 1 + 8 + 1 = 12 bytes. The bounds are tested first, so the newline lookup stays
        // inside records.
        if (length <= space - at + 1 || length > records.size() - at || records[at + length - 1] != '\n') {
            Refuse("an extended header is malformed");
            return;
        }
        const std::string record = records.substr(space + 1, at + length - 1 - (space + 1));
        size_t equals = record.find('=');
        if (equals == std::string::npos) {
            Refuse("an extended header is malformed");
            return;
        }
        if (record.compare(0, equals, "path") == 0)
            longName_ = record.substr(equals + 1);
        at += length;
    }
}

bool TarMemberCheck::Member(char type, const std::string &path)
{
    switch (type) {
    // '0' and the older NUL are plain files, '7' is a contiguous file and '5' a folder.
    case '0':
    case '\0':
    case '7':
    case '5':
        if (!StaysInside(path))
            return Refuse("member " + path + " would leave the folder it is unpacked into");
        return true;
    case '1':
    case '2':
        return Refuse("member " + path + " is a link");
    default:
        return Refuse("member " + path + " is neither a file nor a folder");
    }
}

bool TarMemberCheck::Header(const unsigned char *block)
{
    bool zero = true;
    for (size_t i = 0; i < kBlock && zero; i++)
        zero = block[i] == 0;
    if (zero) {
        ended_ = true;
        return true;
    }
    unsigned long sum = 0;
    // The checksum was taken with its own eight bytes counted as blanks, so they are counted that
    // way here too. A malformed field gives -1, which no sum equals.
    for (size_t i = 0; i < kBlock; i++)
        sum += i >= 148 && i < 156 ? ' ' : block[i];
    if (Number(block + 148, 8) != static_cast<long long>(sum))
        return Refuse("not a tar archive (a header's checksum is wrong)");
    long long size = Number(block + 124, 12);
    if (size < 0)
        return Refuse("not a tar archive (a header's size is malformed)");
    const char type = static_cast<char>(block[156]);

    std::string path = Text(block, 100);
    // The POSIX form keeps the start of a long path in a prefix field.
    if (memcmp(block + 257, "ustar\0", 6) == 0 && block[345] != '\0')
        path = Text(block + 345, 155) + "/" + path;

    // Set before the kind is looked at, because metadata has content and padding to pass over just
    // as a file has.
    skip_ = static_cast<unsigned long long>(size);
    // Content is filled up to whole blocks: 1000 bytes leave 1000 % 512 = 488 in the last one, so
    // 24 follow. The outer remainder turns 512 into 0 for an exact fit such as 1024.
    padding_ = static_cast<size_t>((kBlock - size % kBlock) % kBlock);
    switch (type) {
    case 'L':  // GNU: the next member's long name
    case 'x':  // pax: the next member's attributes
        if (static_cast<unsigned long long>(size) > kMaxMeta)
            return Refuse("a long name or extended header is too long");
        pending_ = type;
        meta_.clear();
        return true;
    case 'K':  // GNU: the next member's long link target (the link is refused)
    case 'g':  // pax: global attributes, none of which names a member
        return true;
    default:
        break;
    }
    // The stored name serves one member only. 'K' and 'g' headers return above, so it survives
    // them when they stand between the name and its member.
    if (!longName_.empty()) {
        path = longName_;
        longName_.clear();
    }
    return Member(type, path);
}

bool TarMemberCheck::Feed(const char *data, size_t size)
{
    while (size > 0 && !refused_ && !ended_) {
        // Content comes first, then padding, then the next header. Each branch takes no more than
        // the piece still holds, so pieces may break anywhere.
        if (skip_ > 0) {
            size_t n = skip_ < size ? static_cast<size_t>(skip_) : size;
            if (pending_ != 0)
                meta_.append(data, n);
            skip_ -= n;
            data += n;
            size -= n;
            if (skip_ == 0 && pending_ != 0) {
                if (pending_ == 'L')
                    longName_ = Text(reinterpret_cast<const unsigned char *>(meta_.data()), meta_.size());
                else
                    ExtendedHeader(meta_);
                pending_ = 0;
            }
            continue;
        }
        if (padding_ > 0) {
            size_t n = padding_ < size ? padding_ : size;
            padding_ -= n;
            data += n;
            size -= n;
            continue;
        }
        // A header split between two pieces is collected in block_ across calls.
        size_t n = kBlock - block_.size() < size ? kBlock - block_.size() : size;
        block_.append(data, n);
        data += n;
        size -= n;
        if (block_.size() == kBlock) {
            Header(reinterpret_cast<const unsigned char *>(block_.data()));
            block_.clear();
        }
    }
    // Bytes after the end block are ignored yet still count as accepted, so the caller reads on
    // and gzip can finish normally.
    return !refused_;
}

bool TarMemberCheck::Finish()
{
    if (!refused_ && !ended_)
        Refuse("not a whole tar archive (it ends early)");
    return !refused_;
}

bool PackageMembersSafe(int fd, std::string *why)
{
    // gzip reads from the descriptor's current offset, so the package is rewound first.
    if (lseek(fd, 0, SEEK_SET) != 0) {
        *why = "the package cannot be read";
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = "the package cannot be read";
        return false;
    }
    const char *const gunzip[] = {"gzip", "-dc", nullptr};
    pid_t pid = SpawnProgram(gunzip, pipeFds[1], fd);
    // With this copy of the write end open, read would never report the end of the stream after
    // gzip exits.
    close(pipeFds[1]);
    TarMemberCheck check;
    std::vector<char> piece(16 << 10);
    bool fed = pid > 0;
    while (fed) {
        ssize_t n = read(pipeFds[0], piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        fed = check.Feed(piece.data(), static_cast<size_t>(n));
    }
    // A refused stream is not read on: gzip ends on the closed pipe.
    close(pipeFds[0]);
    // The order of the tests below picks the right reason: a refusal closes the pipe early and can
    // make gzip fail, so it comes before the status; a failed gzip also cuts the archive short, so
    // the status comes before Finish.
    int status = pid > 0 ? WaitProgram(pid) : -1;
    if (pid <= 0)
        *why = "gzip cannot be started";
    else if (!fed)
        *why = check.Why();
    else if (status != 0)
        *why = "the package is not gzip-compressed";
    else if (!check.Finish())
        *why = check.Why();
    else
        return true;
    return false;
}
