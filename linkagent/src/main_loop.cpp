/*
 * Runs the daemon's periodic work on one thread, with a duty clock, a button clock and an HDCP
 * check on each pass. appStatus gathers the status bits, while publishedStatus is the copy that
 * messages carry, refreshed after a successful scan or an HDCP change. LoopStart must set the
 * marks before RunMainLoop. The time is handed in as now, so all the checks of one pass use the
 * same instant.
 */
#include "main_loop.h"

#include "control_message.h"
#include "daemon_name.h"
#include "debug_log.h"
#include "hdcp_change.h"
#include "loop_clock.h"
#include "recovery.h"

#include <cstdio>
#include <ctime>

namespace {

void SendHeartbeat(LinkState *state, LoopActions *actions)
{
    if (actions->SendControlMessage(MSG_HEARTBEAT, state->publishedStatus) != 0)
        LogWrite(4, "net agreement heart send is failed!!!  ERROE!!!\n");
}

void DutyPass(LinkState *state, LoopActions *actions, const timeval &now)
{
    // Set to 15 here and lowered at the end of this same pass, it reaches 0 again 15 passes later,
    // about 30 seconds.
    if (state->scanCountdown == 0) {
        state->scanCountdown = SCAN_INTERVAL_PASSES;
        if (actions->ScanProcesses(&state->appStatus) > 0) {
            state->publishedStatus = state->appStatus;
            // Tested only after a successful scan. Reset to 0, the counter stands at 15 on the
            // next scan pass and at 30 on the one after, so the check runs on every second scan if
            // all succeed.
            if (state->passesSinceAppCheck > APP_CHECK_AFTER_PASSES) {
                printf("%s:check status =%X \n", LINKAGENT_SOURCE_NAME, state->appStatus);
                // This may clear bootNoticeSent, in which case the boot notice goes out again
                // below once the network is ready.
                actions->CheckApps(&state->bootNoticeSent);
                state->passesSinceAppCheck = 0;
            }
        }
    }

    // The probe is passed as a callable, leaving it to the readiness step whether to run it.
    NetReadinessStep(&state->readiness, actions->Eth0LinkState(),
                     [actions] { return actions->ProbeNextClient(); });

    if (state->readiness.netReady) {
        // The boot notice takes the heartbeat's place on this pass; heartbeats follow from the
        // next one.
        if (!state->bootNoticeSent) {
            printf("sendto server boot!\n");
            actions->SendControlMessage(MSG_BOOT, state->publishedStatus);
            state->bootNoticeSent = 1;
        } else {
            SendHeartbeat(state, actions);
            actions->RefreshClientList();
        }
    }

    state->passesSinceAppCheck++;

    if (state->args.checkMode && state->checkThreadRunning &&
        CheckThreadStalled(now, actions->CheckThreadNow())) {
        LogWrite(4, "\ntv_before - tv_before_vif > 2   ERROE!!!  so be system reboot\n");
        HealthRecovery()->Reboot();
    }

    state->scanCountdown--;
}

void HdcpDuty(LinkState *state, LoopActions *actions, const timeval &now)
{
    // Runs on every loop pass, not on the duty clock, so a change need not wait for the next duty
    // pass.
    if (HandleHdcpChange(state->hdcp, &state->appStatus) == 0)
        return;
    state->publishedStatus = state->appStatus;
    if (state->readiness.netReady) {
        SendHeartbeat(state, actions);
        // Restarts the duty interval, so the next regular heartbeat is timed from this one.
        state->mainMark = now;
    }
}

} // namespace

void LoopStart(LinkState *state, const timeval &now)
{
    state->mainMark = now;
    state->buttonMark = now;
    state->appStatus = APP_STATUS_INITIAL;
}

void LoopPass(LinkState *state, LoopActions *actions, const timeval &now)
{
    // The watchdog is fed on the duty clock even without heartbeats: a daemon
    // started with the flag clear must not have the box reset every 6 seconds.
    if (DutyPassDue(now, state->mainMark)) {
        // Marked before the duties run, so the time they take counts towards the next interval.
        state->mainMark = now;
        if (state->args.heartFlag)
            DutyPass(state, actions, now);
        actions->FeedWatchdog();
    }
    if (ButtonPollDue(now, state->buttonMark)) {
        state->buttonMark = now;
        int code = actions->ReadButton();
        // Other codes, including the 0 for no button, are ignored.
        if (code == 1 || code == 5)
            actions->ButtonAction(code);
    }
    HdcpDuty(state, actions, now);
}

void RunMainLoop(LinkState *state, LoopActions *actions, const std::atomic<int> &running)
{
    // The first pass sees no time elapsed, so neither clock is due and only the HDCP check runs.
    timeval now = state->mainMark;
    while (running.load()) {
        LoopPass(state, actions, now);
        timespec sleep = {0, LOOP_SLEEP_MS * 1000000L};
        // A signal cuts the sleep short, so a shutdown request is noticed without waiting out the
        // 200 ms.
        nanosleep(&sleep, nullptr);
        now = LoopNow();
    }
}
