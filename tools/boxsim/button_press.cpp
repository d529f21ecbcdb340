#include "button_press.h"

#include "board.h"
#include "reset_button.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kPressShort = 1;
constexpr int kPressLong = 5;

void Hold(double seconds)
{
    if (seconds > 0)
        usleep(useconds_t(seconds * 1e6));
}

} // namespace

int PressCode(double seconds)
{
    return seconds >= kLongPressSeconds ? kPressLong : kPressShort;
}

int PressButton(const std::string &root, double seconds)
{
    setenv("BOX_ROOT", root.c_str(), 1);
    if (BoardEnter("boxsim") != 0)
        return -1;
    ResetButton button;
    if (button.Open("/dev/SW_RST") != 0) {
        fprintf(stderr, "boxsim: the box has no reset button stand-in (dev/SW_RST)\n");
        return -1;
    }
    const int code = PressCode(seconds);
    // A 6 s press sets code 5 at 4.91 s and holds 1.09 s more; a 0.5 s press sets code 1 at 0.5 s,
    // with nothing left to hold.
    const double codeAt = code == kPressLong ? kLongPressSeconds : seconds;
    Hold(codeAt);
    if (button.Set(code) != 0) {
        fprintf(stderr, "boxsim: cannot set the press code\n");
        return -1;
    }
    Hold(seconds - codeAt);
    return 0;
}
