// linkagent's main loop: one pass every 200 ms, and in it three duties on clocks
// of their own.
//
//   every 2 s     (heartbeat flag set) process scan every 15th pass, application
//                 check once more than 29 passes have run since the last one,
//                 network readiness, boot notice or heartbeat, liveness of the
//                 check thread; and in any case the watchdog's keep-alive
//   every 500 ms  the reset button's press code
//   every pass    the HDCP change flag of mediacast
//
// The loop's state is plain data owned by the main thread; what the duties set in
// motion goes through LoopActions, so the loop's rules can be driven with any clock.
// A reboot goes, as every reboot of the daemon, through the recovery in use
// (recovery.h).
#pragma once

#include "arguments.h"
#include "check_thread.h"
#include "network_ready.h"
#include "segments.h"

#include <atomic>
#include <cstdint>
#include <sys/time.h>

struct LinkState {
    LinkArgs args = {};
    timeval mainMark = {};             // start of the current 2-second period
    timeval buttonMark = {};           // the last button poll
    uint8_t scanCountdown = 0;         // duty passes until the next process scan
    int passesSinceAppCheck = 0;
    uint16_t appStatus = 0;            // AppStatus
    uint16_t publishedStatus = 0;      // what the messages carry
    NetReadiness readiness;            // NetReady and the probe failures
    uint8_t bootNoticeSent = 0;        // BootNoticeSent
    bool checkThreadRunning = false;   // its liveness is tested only when it runs
    HdcpStatusSegment *hdcp = nullptr; // null: the HDCP duty is skipped
};

class LoopActions {
public:
    virtual ~LoopActions() = default;
    virtual int ScanProcesses(uint16_t *status) = 0;
    virtual int CheckApps(uint8_t *bootNoticeSent) = 0;
    virtual int Eth0LinkState() = 0;   // 0 up
    virtual int ProbeNextClient() = 0; // 0 reachable
    virtual int SendControlMessage(int type, uint16_t status) = 0;
    virtual void RefreshClientList() = 0;
    virtual CheckThreadProgress CheckThreadNow() = 0;
    virtual void FeedWatchdog() = 0;
    virtual int ReadButton() = 0; // the press code; 0 when it cannot be read
    virtual void ButtonAction(int code) = 0;
};

// Sets both marks to now and the status word to its initial value.
void LoopStart(LinkState *state, const timeval &now);

// One pass of the loop at now (the time taken after the preceding sleep).
void LoopPass(LinkState *state, LoopActions *actions, const timeval &now);

// Passes every 200 ms while running is set, starting with a pass at the marks.
void RunMainLoop(LinkState *state, LoopActions *actions, const std::atomic<int> &running);
