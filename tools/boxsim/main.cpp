// boxsim: the whole box on a PC. It makes a box root, boots the box's programs in
// it inside namespaces of their own, and reboots the box when the box asks for it
// or its watchdog goes unfed, as the box's hardware would.
//
//   boxsim run [--boots N] [--seconds N] [--agent H,C,I,D,P] [--port-file FILE] ROOT
//       Runs one box in the network namespace boxsim is started in, which must be
//       one made with ip netns, such as a test LAN host's (tools/testlan exec LAN
//       HOST boxsim run ...): boxsim refuses to run in the machine's own network. ROOT is made a box root when
//       it is new, empty or holds only the HDMI source's control (sim/): the
//       box's files from rootfs/, the stored streams, the device stand-ins, the
//       network settings of eth0 here. A box root made before is booted as it
//       stands, like a box with its flash. Ending a boot signals only the boot's
//       own processes (its PID namespace).
//       Each boot: tmp/ and proc/ are emptied, tmp/app/ is shipped again, eth0 is
//       taken down and cleared as a power cycle leaves a card (no addresses, routes
//       or neighbours, its own hardware address back), then netinit, linkagent,
//       customer/app_run.sh (mediacast) and tmp/app/boa start
//       (tools/boxsim/box_boot.h); the end of the run powers the box off, eth0
//       cleared the same way. The box reboots when ROOT/.reboot-request
//       appears (orderly: SIGTERM first) or when an enabled watchdog (dev/watchdog)
//       has not been fed for its time-out (6 s; a reset: everything is killed).
//       --boots N    stop instead of starting boot N+1
//       --seconds N  stop after N seconds in all
//       --agent ...  linkagent's five arguments (default 1,1,1,0,3: heartbeats,
//                    media checks, infrared relay, no relay debug, probe limit 3)
//       --port-file FILE  the port file (customer/dev_port_config.ini) a new box
//                    root gets instead of the shipped one: an installation's own
//                    ports for this box; a box root made before keeps its own
//       Stops on SIGINT, SIGTERM or SIGHUP too, ending the box first; exit 0.
//       Logs, in ROOT/console/: boxsim.log (boots and reboots with their reasons,
//       each line stamped with seconds since the epoch), netinit.log,
//       linkagent.log, mediacast.log, boa.log (each program's console, a
//       "--- boot N ---" line at each boot), ttyS0.log (the bytes that reach the
//       serial port, in hexadecimal).
//
//   boxsim button ROOT SECONDS
//       Holds the box's reset button for SECONDS (e.g. 0.5 or 6): code 1 on
//       release for a short press, code 5 at 4.9 s for a long one (up to 60 s).
//
// The world outside the box works on the same root: tools/hdmi_source -r ROOT plug
// 1280x720@30 (and unplug) is the HDMI cable, tools/testlan the LAN cable.
//
// Exit status: 0, 1 when the box cannot be set up, 2 for a wrong command line.
#include "box_files.h"
#include "box_run.h"
#include "button_press.h"
#include "file_ops.h"
#include "usage.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kUsage[] = "usage: boxsim run [--boots N] [--seconds N] [--agent H,C,I,D,P] "
                      "[--port-file FILE] ROOT\n"
                      "       boxsim button ROOT SECONDS\n";

int UsageError(const std::string &what)
{
    return kestool::UsageError("boxsim", kUsage, "%s", what.c_str());
}

bool Number(const char *text, double max, double *out)
{
    char *end = nullptr;
    double value = strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0 && value <= max))
        return false;
    *out = value;
    return true;
}

// Five whole numbers of 0 to 255, separated by commas.
bool AgentArgs(const std::string &text, std::vector<std::string> *out)
{
    out->clear();
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string word = text.substr(start, comma == std::string::npos ? comma : comma - start);
        if (word.empty() || word.size() > 3 || word.find_first_not_of("0123456789") != std::string::npos ||
            atoi(word.c_str()) > 255)
            return false;
        out->push_back(word);
        if (comma == std::string::npos)
            return out->size() == 5;
        start = comma + 1;
    }
}

// A file that is there, as an absolute path (boxsim works from the box root).
bool FilePath(const char *given, std::string *out)
{
    char real[PATH_MAX];
    if (!Exists(given) || IsDirectory(given) || realpath(given, real) == nullptr)
        return false;
    *out = real;
    return true;
}

// The box root as an absolute path, made when missing.
bool RootPath(const char *given, std::string *out)
{
    if (given[0] == '\0' || MakeDirs(given[0] == '/' ? given : std::string("./") + given) != 0)
        return false;
    char real[PATH_MAX];
    if (realpath(given, real) == nullptr || strcmp(real, "/") == 0)
        return false;
    *out = real;
    return true;
}

int Run(int argc, char **argv)
{
    RunLimits limits;
    BoxSources sources = BuiltSources();
    std::vector<std::string> agent = {"1", "1", "1", "0", "3"};
    int i = 2;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        const std::string option = argv[i];
        if (option != "--boots" && option != "--seconds" && option != "--agent" &&
            option != "--port-file")
            return UsageError("unknown option '" + option + "'");
        if (i + 1 >= argc)
            return UsageError("'" + option + "' needs a value");
        const char *given = argv[i + 1];
        double value = 0;
        const double max = option == "--boots" ? 1e6 : 1e7;
        const bool good = option == "--port-file" ? FilePath(given, &sources.portFile)
                          : option == "--agent"   ? AgentArgs(given, &agent)
                                                  : Number(given, max, &value);
        if (!good)
            return UsageError("bad value '" + std::string(given) + "' for " + option);
        if (option == "--boots")
            limits.boots = int(value);
        else if (option == "--seconds")
            limits.seconds = value;
    }
    std::string root;
    if (i >= argc)
        return UsageError("no box root");
    if (i + 1 != argc)
        return UsageError("one word too many: '" + std::string(argv[i + 1]) + "'");
    if (!InNamedNetns()) {
        fprintf(stderr, "boxsim: refusing to run a box in this machine's own network; run it "
                        "in a test LAN host (tools/testlan exec LAN HOST boxsim run ...)\n");
        return 1;
    }
    if (!RootPath(argv[i], &root)) {
        fprintf(stderr, "boxsim: cannot use %s as a box root\n", argv[i]);
        return 1;
    }
    return RunBox(root, sources, agent, limits);
}

} // namespace

int main(int argc, char **argv)
{
    if (kestool::AsksForHelp(argc, argv))
        return kestool::PrintUsage(kUsage);
    if (argc < 2)
        return UsageError("no command");
    const std::string command = argv[1];
    if (command == "run")
        return Run(argc, argv);
    if (command != "button")
        return UsageError("unknown command '" + command + "'");
    if (argc != 4)
        return UsageError("'button' needs ROOT and SECONDS");
    double seconds = 0;
    if (!Number(argv[3], 60, &seconds))
        return UsageError("bad time '" + std::string(argv[3]) + "' (0 to 60 seconds)");
    return PressButton(argv[2], seconds) == 0 ? 0 : 1;
}
