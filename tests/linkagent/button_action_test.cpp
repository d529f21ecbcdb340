// The reset button's actions on the network-mode markers, the driver's press code,
// the web password (a long press removes it) and the reboot.
#include "button_action.h"
#include "health_box.h"
#include "web_password.h"

#include <gtest/gtest.h>

namespace {

// A table of presses drives one test: every row gets a fresh box with its markers, press code and
// password in place, runs ButtonAction once, and compares the files and the recorded events with
// the row. Mode 200 is the case where only the 200 marker exists; with no markers the mode is 150.
const char k150[] = "/customer/network_mod_150.ini";
const char k200[] = "/customer/network_mod_200.ini";

struct PressCase {
    const char *name;
    int code;
    bool has150, has200;           // markers before
    bool after150, after200;       // markers after
    const char *pressCodeAfter;    // the driver's text
    bool reboots;
    bool passwordStays;            // the web password, set before the press
};

// A short press leads to mode 150: it removes the 200 marker, creates none, and leaves the
// driver's code at 1. A long press swaps the 150 marker for the 200 one and sets the code to 0.
// Both reboot, even when no marker changed. Codes 0 and 3 leave everything as it was.
const PressCase kPresses[] = {
    {"short press in mode 200", 1, false, true, true, false, "1\n", true, true},
    {"short press in mode 150 without markers", 1, false, false, false, false, "1\n", true, true},
    {"short press with both markers", 1, true, true, true, false, "1\n", true, true},
    {"long press in mode 150 without markers", 5, false, false, false, true, "0\n", true, false},
    {"long press in mode 150 with its marker", 5, true, false, false, true, "0\n", true, false},
    {"long press in mode 200", 5, false, true, false, true, "0\n", true, false},
    {"no press", 0, false, true, false, true, "0\n", false, true},
    {"unknown code", 3, true, false, true, false, "3\n", false, true},
};

TEST(ButtonAction, PressCodes)
{
    for (const PressCase &c : kPresses) {
        SCOPED_TRACE(c.name);
        HealthBox box;
        if (c.has150)
            box.root.Write(k150, "");
        if (c.has200)
            box.root.Write(k200, "");
        // The driver's file is given the same code that is passed to ButtonAction, so the text
        // read afterwards shows whether the action reset it.
        box.root.Write("/dev/SW_RST", std::to_string(c.code) + "\n");
        box.root.Write(WEB_PASSWORD_FILE, "$6$rounds=5000$salt$hash\n");
        ResetButton button;
        ASSERT_EQ(button.Open("/dev/SW_RST"), 0);
        ButtonAction(c.code, &button);
        EXPECT_EQ(box.root.Exists(k150), c.after150);
        EXPECT_EQ(box.root.Exists(k200), c.after200);
        EXPECT_EQ(box.root.Read("/dev/SW_RST"), c.pressCodeAfter);
        EXPECT_EQ(box.root.Exists(WEB_PASSWORD_FILE), c.passwordStays);
        // The whole event list is compared, so a second reboot or any other recorded event fails
        // the row too.
        EXPECT_EQ(box.recovery.events,
                  c.reboots ? std::vector<std::string>{"reboot"} : std::vector<std::string>{});
    }
}

} // namespace
