// What the health monitor sets in motion outside the daemon: reboots, the programs
// it starts again and the pause before a reboot. Every reboot of the daemon, whatever
// its cause (a duty, a check, the button), goes through the one recovery in use: the
// board's own does it for real; a test puts a recorder in its place.
#pragma once

#include "watchdog.h"

class Recovery {
public:
    virtual ~Recovery() = default;
    // Asks the board for a reboot and returns at once; the daemon carries on until
    // the system stops it.
    virtual void Reboot() = 0;
    // Starts argv[0] (a path) with the null-terminated argv in the background, left
    // to run on its own as "&" would leave it.
    virtual void Start(const char *const argv[]) = 0;
    // Runs argv[0] (a path) and waits for it; its exit status, or -1.
    virtual int Run(const char *const argv[]) = 0;
    // Waits seconds in the main thread, keeping the watchdog fed all the while, so
    // that the reboot after the pause is the orderly one and not a watchdog reset.
    virtual void Pause(unsigned seconds) = 0;
};

// The board's own: reboots through the board, starts programs holding only their
// standard descriptors, and pauses in steps of one second with a keep-alive to the
// daemon's watchdog (when it has one) at each.
class BoardRecovery : public Recovery {
public:
    explicit BoardRecovery(Watchdog *watchdog = nullptr) : watchdog_(watchdog) {}
    void Reboot() override;
    void Start(const char *const argv[]) override;
    int Run(const char *const argv[]) override;
    void Pause(unsigned seconds) override;

private:
    Watchdog *watchdog_;
};

// The recovery in use: the board's own (without a watchdog) unless the daemon or a
// test installed another.
Recovery *HealthRecovery(void);
// Installs recovery; null puts the board's own back.
void SetHealthRecovery(Recovery *recovery);
