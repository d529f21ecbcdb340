/*
 * Turns a press code into a change of the network mode markers and a reboot. The marker is changed
 * before the reboot because the new mode has to be in place when the box comes up.
 */
#include "button_action.h"

#include "debug_log.h"
#include "network_mode.h"
#include "recovery.h"
#include "web_password.h"

namespace {

// The press code stays in the driver.
void ShortPress(void)
{
    // Without a mode 200 marker there is nothing to change, and the press only reboots.
    if (NetworkModeMarkerExists(NETWORK_MODE_200)) {
        NetworkModeMarkerMove(NETWORK_MODE_200, NETWORK_MODE_150);
        LogWrite(2, "reset network mod 150\n");
    }
    LogWrite(2, "get sw reset,so be system reboot\n");
    HealthRecovery()->Reboot();
}

void LongPress(ResetButton *button)
{
    if (CurrentNetworkMode() == NETWORK_MODE_150) {
        LogWrite(3, "get sw set network 200mi mod\n");
        // The current mode can be 150 with no marker present, and then there is nothing to move,
        // so the mode 200 marker is created instead.
        if (!NetworkModeMarkerExists(NETWORK_MODE_150)) {
            NetworkModeMarkerCreate(NETWORK_MODE_200);
        } else {
            NetworkModeMarkerMove(NETWORK_MODE_150, NETWORK_MODE_200);
            LogWrite(2, "set network mod 200\n");
        }
    }
    // The way back into a box whose web password is forgotten.
    WebPasswordClear();
    button->Set(PRESS_NONE);
    HealthRecovery()->Reboot();
}

} // namespace

void ButtonAction(int code, ResetButton *button)
{
    if (code == PRESS_SHORT)
        ShortPress();
    else if (code == PRESS_LONG)
        LongPress(button);
}
