// linkagent: the box's supervisor. It announces the box on the LAN, relays infrared
// codes to the transmitter, keeps the watchdog fed and watches the other programs.
// Started at boot with five numbers; ends only on SIGINT or SIGTERM.
#include "arguments.h"
#include "board.h"
#include "client_list.h"
#include "control_channel.h"
#include "daemon_actions.h"
#include "daemon_name.h"
#include "daemon_watchdog.h"
#include "debug_log.h"
#include "check_thread.h"
#include "infrared_relay.h"
#include "loop_clock.h"
#include "main_loop.h"
#include "network_mode.h"
#include "network_ready.h"
#include "port_config.h"
#include "recovery.h"
#include "reset_button.h"
#include "segments.h"
#include "version_stamp.h"
#include "watchdog.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

namespace {

// Shared by the signal handler, the main loop and the relay thread, hence atomic.
std::atomic<int> g_running{1};
std::atomic<int> g_signal{0};

// The shutdown itself runs in the main thread once the loop has seen the flag.
void OnSignal(int sig)
{
    // The signal number is stored before the flag drops, so it is there for main's closing message
    // once the loop ends.
    g_signal.store(sig);
    g_running.store(0);
}

void Banner(void)
{
    printf("\n%s\n", std::string(65, '=').c_str());
    LogWrite(2, "=================version:%s ====================\n", LINKAGENT_VERSION);
    LogWrite(2, "==================data:%s,time:%s===================\n", __DATE__, __TIME__);
    LogWrite(2, "==================file:%s===================\n", LINKAGENT_SOURCE_NAME);
    printf("%s\n", std::string(67, '=').c_str());
}

void Stamp(void)
{
    // Room for two characters and the terminator, such as the "08" of the version name.
    char code[3];
    if (VersionCode(LINKAGENT_VERSION, LINKAGENT_VERSION_PATTERN, code) == 0)
        StampVersion('A', code);
}

// Only the pointer arg is handed on, so what it points to must stay valid as long as the thread
// uses it.
void StartThread(void *(*body)(void *), void *arg)
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, body, arg) != 0) {
        LogWrite(4, "msg pthread create failed!!!");
        return;
    }
    // Nothing joins these threads; detaching lets the system release their resources when they
    // end.
    pthread_detach(thread);
}

} // namespace

int main(int argc, char *argv[])
{
    if (BoardEnter("linkagent") != 0)
        return 1;
    LogFileOpen(LogProgram::Linkagent);
    Banner();
    Stamp();

    struct sigaction action;
    // Zeroed flags leave SA_RESTART off, so a signal can interrupt a blocking call instead of
    // having it resumed.
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Checked before ReadLinkArgs uses argv, and before the watchdog is started, so a bad command
    // line does not leave it running unfed.
    if (!LinkArgsComplete(argc, argv))
        return -1;
    // Unbuffered, so printf output appears at once even when stdout is a file or pipe.
    setvbuf(stdout, nullptr, _IONBF, 0);

    Watchdog watchdog;
    DaemonWatchdogStart(&watchdog);
    // Pauses before a reboot keep this watchdog fed.
    BoardRecovery recovery(&watchdog);
    // Registered before the check thread and the loop start, since DutyPass reboots through
    // HealthRecovery().
    SetHealthRecovery(&recovery);

    LinkState state;
    state.args = ReadLinkArgs(argv);
    state.readiness.probeLimit = state.args.probeLimit;
    // A null segment is accepted: HandleHdcpChange then reports no change.
    state.hdcp = HdcpStatusSegmentAttach();

    stLinkPortConfig_t ports;
    get_dev_port_config_init(&ports);

    ControlChannel control;
    // With heartFlag clear no socket is opened here, and LoopPass skips DutyPass. A failed start
    // is logged and the daemon carries on.
    if (state.args.heartFlag && control.Start(ports.heartLocalPort, ports.heartDestPort) < 0)
        LogWrite(4, "net agreement init is failed!!!  ERROE!!!\n");

    ResetButton button;
    if (button.Open("/dev/SW_RST") != 0) {
        LogWrite(4, "open /dev/SW_RST is failed!!\n");
        LogWrite(4, "init SW RST is ERROE!!!\n");
    }

    LogWrite(2, NetworkModeMarkerExists(NETWORK_MODE_200) ? "network mod 200\n"
                                                          : "network mod 150\n");

    ClientProbe probe;
    probe.Start();

    // Lives on main's stack while the detached relay thread reads it, which works because main
    // ends through exit and does not return.
    InfraredRelayArgs relay = {&state.args.infraredDebug, ports.insPort, &g_running};
    if (state.args.infraredFlag)
        StartThread(InfraredRelayThread, &relay);
    if (state.args.checkMode) {
        // DutyPass tests for a stall only when this flag is set; otherwise a thread that never
        // started could be taken for a stalled one and cause a reboot.
        if (StartCheckThread() == 0)
            state.checkThreadRunning = true;
        else
            LogWrite(4, "msg pthread create failed!!!");
    }

    // Must come before RunMainLoop, which takes its first time from mainMark.
    LoopStart(&state, LoopNow());
    DaemonActions actions(&control, &probe, &watchdog, &button);
    RunMainLoop(&state, &actions, g_running);

    // The loop no longer feeds the watchdog, so it is stopped first, ahead of its 6-second
    // time-out.
    DaemonWatchdogStop(&watchdog);
    button.Close();
    printf("get signal is %d,so agreement_deinit and destyoy obj!!!!\n\n", g_signal.load());
    control.Close();
    LogFileClose();
    // exit does not run the destructors of main's locals, so the devices, sockets and log are
    // closed explicitly above.
    exit(0);
}
