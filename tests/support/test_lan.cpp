/*
 * Turns operations on a LAN into runs of the testlan program with the LAN's name among the
 * arguments; the object itself keeps just that name, a slot number and whether creation worked. A
 * process-wide slot table links the objects to the signal handler. The constructor fills a slot
 * before it creates the LAN, the destructor frees it after destroying the LAN, and the handler
 * destroys whatever is still marked used.
 */
#include "test_lan.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

#include "run_command.h"

extern char **environ;

namespace kes::test {
namespace {

// LANs alive in this process, for the signal handler. Each slot holds a ready
// argument vector for "testlan destroy NAME", so that the handler itself only has
// to vfork, exec and wait.
constexpr int kSlots = 16;
constexpr size_t kNameMax = 16;

// argv[2] points at this slot's own name buffer, so a slot must stay where it is while used.
struct Slot {
    std::atomic<bool> used{false};
    char name[kNameMax];
    char *argv[4];
};

Slot g_slots[kSlots];
std::mutex g_slotsLock;
std::atomic<unsigned> g_counter{0};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

char g_tool[] = KES_TESTLAN;
char g_destroy[] = "destroy";

// Takes no lock and builds no strings, since the signal may have interrupted code holding either
// the mutex or the heap. With the default action restored, the raised signal stays blocked until
// the handler returns and then ends the process, so its parent sees the real signal.
void DestroyAllThenDie(int sig)
{
    for (Slot &s : g_slots) {
        if (!s.used.load())
            continue;
        pid_t pid = vfork();
        if (pid == 0) {
            execve(s.argv[0], s.argv, environ);
            _exit(127);
        }
        if (pid > 0) {
            int status;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void InstallHandlersOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = DestroyAllThenDie;
        sigemptyset(&sa.sa_mask);
        // Blocking all five during the handler keeps a second Ctrl-C from cutting the removal
        // short.
        for (int sig : kSignals)
            sigaddset(&sa.sa_mask, sig);
        for (int sig : kSignals)
            sigaction(sig, &sa, nullptr);
    });
}

int TakeSlot(const std::string &name)
{
    std::lock_guard<std::mutex> lock(g_slotsLock);
    for (int i = 0; i < kSlots; ++i) {
        Slot &s = g_slots[i];
        if (s.used.load())
            continue;
        snprintf(s.name, sizeof(s.name), "%s", name.c_str());
        s.argv[0] = g_tool;
        s.argv[1] = g_destroy;
        s.argv[2] = s.name;
        s.argv[3] = nullptr;
        // Set last: the handler reads slots without the mutex and must not find one marked used
        // with a half-written argv.
        s.used.store(true);
        return i;
    }
    return -1;
}

// Short, and unique among the processes on this machine: "t<pid>x<count>".
std::string NewName()
{
    char buf[kNameMax];
    // Pid 4321 at count 10 gives "t4321xa". The mask limits the count to three hex digits, so even
    // a seven-digit pid needs 12 characters, within kNameMax.
    snprintf(buf, sizeof(buf), "t%dx%x", static_cast<int>(getpid()), g_counter++ & 0xfffu);
    return buf;
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

}  // namespace

bool TestLan::Available()
{
    return geteuid() == 0 && access(KES_TESTLAN, X_OK) == 0;
}

TestLan::TestLan(const std::vector<std::string> &hosts) : name_(NewName())
{
    InstallHandlersOnce();
    // Registered before it exists, so that a signal during creation removes it too.
    slot_ = TakeSlot(name_);
    // ok_ stays false and the destructor does nothing.
    if (slot_ < 0) {
        fprintf(stderr, "TestLan: more than %d LANs at once\n", kSlots);
        return;
    }
    std::vector<std::string> argv = {KES_TESTLAN, "create", "--owner",
                                     std::to_string(getpid()), name_};
    argv.insert(argv.end(), hosts.begin(), hosts.end());
    ok_ = RunCommand(argv) == 0;
}

TestLan::~TestLan()
{
    if (slot_ < 0)
        return;
    // Also runs after a failed creation, to clear what that left. The slot is freed afterwards, so
    // a signal arriving meanwhile still finds the LAN.
    RunCommand({KES_TESTLAN, "destroy", name_});
    g_slots[slot_].used.store(false);
}

std::string TestLan::Query(const std::vector<std::string> &args) const
{
    std::vector<std::string> argv = {KES_TESTLAN};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    // A failed query and an empty answer look the same to the caller.
    if (RunCommand(argv, &out) != 0)
        return "";
    return Trimmed(out);
}

std::string TestLan::Addr(const std::string &host) const
{
    return Query({"addr", name_, host});
}

std::string TestLan::Broadcast() const
{
    return Query({"bcast", name_});
}

std::string TestLan::Netns(const std::string &host) const
{
    return Query({"ns", name_, host});
}

std::vector<std::string> TestLan::ExecArgv(const std::string &host,
                                           const std::vector<std::string> &argv) const
{
    std::vector<std::string> full = {KES_TESTLAN, "exec", name_, host};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

int TestLan::Run(const std::string &host, const std::vector<std::string> &argv,
                 std::string *out) const
{
    return RunCommand(ExecArgv(host, argv), out);
}

int TestLan::Spawn(const std::string &host, const std::vector<std::string> &argv) const
{
    return SpawnCommand(ExecArgv(host, argv));
}

int TestLan::SetLink(const std::string &host, bool up) const
{
    return RunCommand({KES_TESTLAN, "link", name_, host, up ? "up" : "down"});
}

int TestLan::SetRate(const std::string &host, const std::string &rate) const
{
    return RunCommand({KES_TESTLAN, "rate", name_, host, rate});
}

}  // namespace kes::test
