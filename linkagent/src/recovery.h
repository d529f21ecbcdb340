// What the health monitor sets in motion outside the daemon: reboots, the programs
// it starts again and the pause before a reboot. The board's own does it for real;
// a test puts a recorder in its place.
#pragma once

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
    virtual void Pause(unsigned seconds) = 0;
};

// The recovery in use: the board's own unless a test installed another.
Recovery *HealthRecovery(void);
// Installs recovery; null puts the board's own back.
void SetHealthRecovery(Recovery *recovery);
