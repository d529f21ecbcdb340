// What the main loop's duties do on the box: the daemon's own sockets, devices,
// files and the health monitor.
#pragma once

#include "control_channel.h"
#include "main_loop.h"
#include "network_ready.h"
#include "reset_button.h"
#include "watchdog.h"

class DaemonActions : public LoopActions {
public:
    DaemonActions(ControlChannel *control, ClientProbe *probe, Watchdog *watchdog,
                  ResetButton *button)
        : control_(control), probe_(probe), watchdog_(watchdog), button_(button)
    {
    }

    int ScanProcesses(uint16_t *status) override;
    int CheckApps(uint8_t *bootNoticeSent) override;
    int Eth0LinkState() override;
    int ProbeNextClient() override;
    int SendControlMessage(int type, uint16_t status) override;
    void RefreshClientList() override;
    CheckThreadProgress CheckThreadNow() override;
    void FeedWatchdog() override;
    int ReadButton() override;
    void ButtonAction(int code) override;

private:
    ControlChannel *control_;
    ClientProbe *probe_;
    Watchdog *watchdog_;
    ResetButton *button_;
};
