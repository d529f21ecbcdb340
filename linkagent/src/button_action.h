// The reset button's actions: a short press selects network mode 150, a long press
// mode 200; both reboot the box.
#pragma once

#include "reset_button.h"

constexpr int PRESS_NONE = 0;
constexpr int PRESS_SHORT = 1;
constexpr int PRESS_LONG = 5;

// Carries out a press code; any code but a short or long press does nothing.
void ButtonAction(int code, ResetButton *button);
