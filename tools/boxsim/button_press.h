// A press of the box's reset button, as the rstkey driver times it, through the
// host board's stand-in (dev/SW_RST): a press shorter than the long-press time
// leaves code 1 (short press) when it is released; a longer one leaves code 5
// while the button is still held, at the long-press time after the press.
#pragma once

#include <string>

// The driver's long-press time: 50 polls of 100 ms after a first poll one tick in.
constexpr double kLongPressSeconds = 4.91;

// The press code a press of that length leaves.
int PressCode(double seconds);

// Holds the button of the box in root for seconds and leaves the press code as
// the driver does. 0, or -1 with a message.
int PressButton(const std::string &root, double seconds);
