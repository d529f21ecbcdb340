// The host board's reset button: the press code as text in the box root
// (reset_button.h).
#include "reset_button.h"

#include "board.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int ResetButton::Open(const char *boxPath)
{
    return OpenPath(BoardPath(boxPath));
}

// Reads from offset 0 each time, so a code written to the file since the last call is seen without
// reopening. An empty file gives n = 0, an empty text and code 0.
int ResetButton::Get(int *code)
{
    char text[32];
    ssize_t n = pread(fd_, text, sizeof(text) - 1, 0);
    if (n < 0)
        return -1;
    text[n] = '\0';
    *code = atoi(text);
    return 0;
}

int ResetButton::Set(int code)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    char text[32];
    int n = snprintf(text, sizeof(text), "%d\n", code);
    // Emptied first, or "5\n" written over "12\n" would leave a stray newline behind.
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, text, (size_t)n, 0) != n)
        return -1;
    return 0;
}
