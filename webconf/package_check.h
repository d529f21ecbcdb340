// What an upgrade package may hold before anything of it is unpacked: files and
// folders only, each at a path that stays inside the folder it is unpacked into.
// A link member (symbolic or hard) is refused, as is a device or any other kind,
// an absolute path and a path with a ".." step, so no package can put anything
// outside that folder, nor leave a link there for a later package to write
// through, whatever tar the box ships.
#pragma once

#include <cstddef>
#include <string>

// A tar stream (ustar, GNU and pax forms), uncompressed, checked piece by piece as
// it arrives: Feed it in pieces of any size, then Finish.
class TarMemberCheck {
public:
    // False once the stream is refused; Why() then says why.
    bool Feed(const char *data, size_t size);
    // True when the stream ended with its end blocks and nothing was refused.
    bool Finish();
    const std::string &Why() const { return why_; }

private:
    bool Refuse(const std::string &why);
    bool Header(const unsigned char *block);
    bool Member(char type, const std::string &path);
    void ExtendedHeader(const std::string &records);

    std::string block_;      // the part of the 512-byte block read so far
    unsigned long long skip_ = 0;  // bytes of a member's content still to pass over
    size_t padding_ = 0;     // bytes that fill its last block
    char pending_ = 0;       // the kind of metadata the content is ('L', 'x'), or 0
    std::string meta_;       // that metadata's content
    std::string longName_;   // a path for the next member, from 'L' or pax "path"
    bool ended_ = false;     // an end block has been seen
    bool refused_ = false;
    std::string why_;
};

// Checks the gzip-compressed tar archive open at fd from its start, unpacking it
// with the box's gzip; true when every member may be unpacked, else why says why.
// The file offset is left at the end.
bool PackageMembersSafe(int fd, std::string *why);
