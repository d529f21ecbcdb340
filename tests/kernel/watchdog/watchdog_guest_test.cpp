// Runs inside the test virtual machine as its command: linkagent's watchdog
// start and orderly stop (daemon_watchdog) on the kernel's softdog, reloaded so
// that an expiry is logged instead of resetting the machine. Each "daemon" is a
// child process, as linkagent is one: stopped in order it leaves the watchdog
// stopped; started again in the same boot and killed, it leaves it running, so
// the box resets.
// Prints "PASS <case>" or "FAIL <case>: <why>" per case on the console.
//
//   watchdog_guest_test /path/to/softdog.ko
#include "daemon_watchdog.h"
#include "watchdog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/klog.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

const char kFired[] = "softdog: Triggered - Reboot ignored";
int failed;

void Report(const char *name, const char *whyFailed)
{
    if (whyFailed != nullptr) {
        printf("FAIL %s: %s\n", name, whyFailed);
        failed++;
    } else {
        printf("PASS %s\n", name);
    }
    fflush(stdout);
}

// How often the softdog has expired since boot.
int Expiries(void)
{
    static char log[1 << 17];
    int n = klogctl(10 /* SYSLOG_ACTION_SIZE_BUFFER */, nullptr, 0);
    if (n <= 0 || n > (int)sizeof(log))
        n = sizeof(log);
    n = klogctl(3 /* SYSLOG_ACTION_READ_ALL */, log, n);
    int count = 0;
    for (const char *at = log; n > 0 && (at = (const char *)memmem(at, (size_t)(log + n - at), kFired,
                                                                   sizeof(kFired) - 1)) != nullptr;
         at++)
        count++;
    return count;
}

// Waits up to seconds for the watchdog to expire after the given count.
bool ExpiresWithin(int seconds, int before)
{
    for (int i = 0; i < seconds * 10; i++) {
        if (Expiries() > before)
            return true;
        usleep(100 * 1000);
    }
    return false;
}

// A daemon's life with the watchdog: the start, a keep-alive, then the orderly
// stop (stop) or a wait for SIGKILL.
pid_t Daemon(bool stop)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    Watchdog watchdog;
    if (DaemonWatchdogStart(&watchdog) != 0)
        _exit(2);
    DaemonWatchdogFeed(&watchdog);
    if (stop) {
        DaemonWatchdogStop(&watchdog);
        _exit(0);
    }
    pause();
    _exit(1);
}

bool Exited(pid_t pid, int code)
{
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: watchdog_guest_test SOFTDOG_KO\n");
        return 2;
    }
    const std::string load = std::string("rmmod softdog 2>/dev/null; insmod ") + argv[1] + " soft_noboot=1";
    if (system(load.c_str()) != 0 || access("/dev/watchdog", F_OK) != 0) {
        Report("softdog loads", "no /dev/watchdog");
        return 1;
    }

    // 1. Stopped in order: the watchdog stays quiet past its time-out.
    int before = Expiries();
    Report("an orderly stop stops the watchdog",
           !Exited(Daemon(true), 0)  ? "the daemon could not start or stop it"
           : ExpiresWithin(9, before) ? "it expired after the orderly stop"
                                      : nullptr);

    // 2. Started again in the same boot, then killed: the watchdog expires.
    for (int round = 1; round <= 2; round++) {
        before = Expiries();
        pid_t daemon = Daemon(false);
        sleep(1);
        kill(daemon, SIGKILL);
        waitpid(daemon, nullptr, 0);
        char name[80];
        snprintf(name, sizeof(name), "a daemon killed after an orderly stop resets the box (%d)", round);
        Report(name, ExpiresWithin(12, before) ? nullptr : "no expiry within 12 s of the kill");
        // The next round starts after an orderly stop of its own.
        Exited(Daemon(true), 0);
    }
    printf("SUMMARY %s\n", failed == 0 ? "all passed" : "failures");
    return failed == 0 ? 0 : 1;
}
