#include "box_boot.h"

#include "file_ops.h"
#include "program_spawn.h"
#include "stop_signal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Time the box's start-up programs get before the boot goes on without them.
constexpr int kStartStepSeconds = 20;
// Time the box's processes get to end after SIGTERM.
constexpr int kOrderlyEndMs = 2000;

// Starts argv with its console appended to console/<name>.log; its pid or -1.
pid_t Spawn(const BootPlan &plan, const char *name, const std::vector<std::string> &argv)
{
    const std::string log = plan.root + "/console/" + name + ".log";
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0)
        return -1;
    dprintf(out, "--- boot %d ---\n", plan.number);
    pid_t pid = fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGTERM, SIG_DFL);
        // Standard input only: the program gets no descriptor of its own for it.
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(127);
        std::vector<const char *> words = ArgvPointers(argv);
        execv(words[0], const_cast<char *const *>(words.data()));
        dprintf(2, "boxsim: cannot start %s\n", words[0]);
        _exit(127);
    }
    close(out);
    return pid;
}

// Reaps whatever has ended by now; true when pid was among them.
bool Reap(pid_t pid)
{
    bool found = false;
    for (;;) {
        pid_t ended = waitpid(-1, nullptr, WNOHANG);
        if (ended <= 0)
            return found;
        found = found || ended == pid;
    }
}

// Runs a start-up step to its end, within the step's time.
void RunStep(const BootPlan &plan, const char *name, const std::vector<std::string> &argv)
{
    pid_t pid = Spawn(plan, name, argv);
    if (pid < 0)
        return;
    const double until = Monotonic() + kStartStepSeconds;
    while (!StopRequested() && Monotonic() < until) {
        if (Reap(pid))
            return;
        usleep(20 * 1000);
    }
    kill(pid, SIGKILL);
}

// The box's init: pid 1 of the boot's namespaces.
int BoxInit(void *arg)
{
    const BootPlan &plan = *static_cast<const BootPlan *>(arg);
    // A box whose simulator is gone is switched off.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    CatchStop({SIGTERM});
    // A private /proc for this PID namespace, not seen outside the box.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        perror("boxsim: the box's /proc");
        return 1;
    }
    setsid();
    setenv("BOX_ROOT", plan.root.c_str(), 1);
    if (chdir(plan.root.c_str()) != 0)
        return 1;

    RunStep(plan, "netinit", {plan.sources.netinit});
    std::vector<std::string> agent = {plan.sources.linkagent};
    agent.insert(agent.end(), plan.agentArgs.begin(), plan.agentArgs.end());
    Spawn(plan, "linkagent", agent);
    RunStep(plan, "mediacast", {plan.root + "/customer/app_run.sh"});
    const std::string boa = plan.root + "/tmp/app/boa";
    if (Exists(boa))
        Spawn(plan, "boa", {boa, "-c", plan.root + "/tmp/app/web/"});

    // Orphans of the box come to its init, until SIGTERM.
    while (!StopRequested()) {
        Reap(-1);
        usleep(50 * 1000);
    }
    // As the reboot command: everyone is asked to end, then the rest goes with init.
    kill(-1, SIGTERM);
    const double until = Monotonic() + kOrderlyEndMs / 1000.0;
    while (Monotonic() < until) {
        Reap(-1);
        if (kill(-1, 0) != 0 && errno == ESRCH)
            break;
        usleep(20 * 1000);
    }
    return 0;
}

} // namespace

pid_t BoxBoot::Start(const BootPlan &plan)
{
    Stop(false);
    std::vector<char> stack(1 << 20);
    init_ = clone(BoxInit, stack.data() + stack.size(),
                  CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWNS | SIGCHLD, const_cast<BootPlan *>(&plan));
    if (init_ < 0)
        perror("boxsim: cannot start the box's init");
    return init_;
}

bool BoxBoot::Ended()
{
    if (init_ < 0)
        return true;
    if (waitpid(init_, nullptr, WNOHANG) != init_)
        return false;
    init_ = -1;
    return true;
}

void BoxBoot::Stop(bool orderly)
{
    if (init_ < 0)
        return;
    if (orderly) {
        kill(init_, SIGTERM);
        const double until = Monotonic() + kOrderlyEndMs / 1000.0 + 2;
        while (Monotonic() < until && !Ended())
            usleep(20 * 1000);
        if (init_ < 0)
            return;
    }
    // The namespace's processes all end with its init.
    kill(init_, SIGKILL);
    waitpid(init_, nullptr, 0);
    init_ = -1;
}
