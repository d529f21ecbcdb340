// The reset button's press code, as the rstkey driver offers it on /dev/SW_RST:
// SW_RST_GET reads the code of the last press, SW_RST_SET replaces it.
//
// On the box this is the driver's device. On the host board the box path maps into
// the box root, where the file dev/SW_RST stands in for it: it holds the code as
// decimal text ("5\n"), which the box simulator's button verb writes. A file that
// holds no number reads as code 0; SW_RST_SET rewrites the file with its value.
#pragma once

#include <string>

// The driver's ioctl commands: plain numbers, not encoded with direction or size.
constexpr unsigned long SW_RST_GET = 0x100001;
constexpr unsigned long SW_RST_SET = 0x100002;

class ResetButton {
public:
    ResetButton() = default;
    ~ResetButton() { Close(); }
    ResetButton(const ResetButton &) = delete;
    ResetButton &operator=(const ResetButton &) = delete;

    // Opens the device at a box path for reading and writing; 0, or -1 with errno.
    int Open(const char *boxPath);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // SW_RST_GET into *code; 0, or -1 with *code untouched.
    int Get(int *code);
    // SW_RST_SET with code; 0, or -1.
    int Set(int code);

private:
    // Opens a path of this board (Open maps the box path as the board does).
    int OpenPath(const std::string &path);

    int fd_ = -1;
};
