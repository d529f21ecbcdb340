// Room in the box's /tmp taken for a request body before any of it is read, so that
// uploads arriving at once cannot each count on the same free space: the second one
// finds the room the first has taken and is refused before it stores a byte.
//
// The room is held by an unnamed file of the box's /tmp whose blocks are allocated
// up front (gone with the process); as an upload's bytes land in their own file,
// as much is handed back, so the body never counts twice.
#pragma once

#include <cstddef>

class TmpRoom {
public:
    TmpRoom() = default;
    ~TmpRoom();
    TmpRoom(const TmpRoom &) = delete;
    TmpRoom &operator=(const TmpRoom &) = delete;

    // Takes length bytes, leaving at least keep bytes free for everything else that
    // lives in /tmp. False when they are not there (nothing is then taken).
    bool Take(long long length, long long keep);
    // Hands back size bytes of what was taken, about to be written elsewhere.
    void Give(size_t size);

private:
    int fd_ = -1;
    long long length_ = 0;
    long long given_ = 0;    // bytes handed back so far
    long long punched_ = 0;  // of those, what has been freed (whole pages)
};

// What the box's /tmp can still take, in bytes.
long long TmpFree();
