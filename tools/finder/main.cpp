// finder: the boxes on this LAN, from the boot notices and heartbeats that every
// box's linkagent broadcasts (every 2 s, and at once on an HDCP change). Each box
// is listed with the address its messages carry (also when it is one that the
// installer did not expect or has forgotten), its hardware address, network mode
// and status, when it was last heard, and the URLs of its page and its stream.
//
//   finder [--once] [--json] [--seconds N] [--port P]... [--interface IF]
//       Live: the list again every second until Ctrl-C (or N seconds), the screen
//       redrawn when it is a terminal. --once: listens N seconds (default 5, two
//       heartbeats and a margin), prints the list once and exits.
//       --json       the list as one JSON document a line ({"boxes":[...]})
//       --port P     the control messages' destination port ("heart_port"'s
//                    second number; default 2021); give it again for more ports
//                    (up to 16)
//       --interface  listen on that interface only (default: every one)
//       Run as root (CAP_NET_RAW) it hears boxes of any subnet on the cable and
//       reads their hardware addresses from the frames; otherwise it says so and
//       hears those of this host's subnets through UDP.
//
// Exit status: 0 (--once: at least one box seen), 1 when no box was seen or it
// cannot listen, 2 for a wrong command line.
#include "box_list.h"
#include "listener.h"
#include "usage.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/time.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: finder [--once] [--json] [--seconds N] [--port P]... [--interface IF]\n";

volatile sig_atomic_t stopped = 0;

void Stop(int)
{
    stopped = 1;
}

double Now()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return (double)tv.tv_sec + (double)tv.tv_usec / 1e6;
}

int UsageError(const std::string &what)
{
    return kestool::UsageError("finder", kUsage, "%s", what.c_str());
}

bool Whole(const char *text, long min, long max, long *out)
{
    char *end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || value < min || value > max)
        return false;
    *out = value;
    return true;
}

struct Options {
    bool once = false, json = false;
    double seconds = 0;  // 0: the default (5 with --once, no end live)
    std::set<int> ports;
    std::string interface;
};

int Parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--once" || word == "--json") {
            (word == "--once" ? o->once : o->json) = true;
            continue;
        }
        if (word != "--seconds" && word != "--port" && word != "--interface")
            return UsageError(word[0] == '-' ? "unknown option '" + word + "'"
                                             : "one word too many: '" + word + "'");
        if (i + 1 >= argc)
            return UsageError("'" + word + "' needs a value");
        const char *value = argv[++i];
        long number = 0;
        if (word == "--seconds" && Whole(value, 1, 86400, &number))
            o->seconds = (double)number;
        else if (word == "--port" && o->ports.size() >= 16)
            return UsageError("at most 16 ports, not '" + std::string(value) + "' too");
        else if (word == "--port" && Whole(value, 1, 65535, &number))
            o->ports.insert((int)number);
        else if (word == "--interface" && value[0] != '\0' && strlen(value) < 16)
            o->interface = value;
        else
            return UsageError("bad value '" + std::string(value) + "' for " + word);
    }
    if (o->ports.empty())
        o->ports.insert(2021);
    if (o->once && o->seconds == 0)
        o->seconds = 5;
    return 0;
}

void Show(const BoxList &boxes, const Options &o, bool redraw)
{
    const std::string text = o.json ? boxes.Json(Now()) : boxes.Table(Now());
    if (redraw)
        fputs("\033[H\033[J", stdout);
    fputs(text.c_str(), stdout);
    // Live into a file or a pipe: one list after the other, a blank line apart.
    if (!o.json && !o.once && !redraw)
        fputs("\n", stdout);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (kestool::AsksForHelp(argc, argv))
        return kestool::PrintUsage(kUsage);
    Options o;
    if (const int bad = Parse(argc, argv, &o))
        return bad;
    Listener listener;
    std::string error, note;
    if (listener.Open(o.ports, o.interface, &error, &note) != 0) {
        fprintf(stderr, "finder: cannot listen: %s\n", error.c_str());
        return 1;
    }
    if (!note.empty())
        fprintf(stderr, "finder: %s\n", note.c_str());
    signal(SIGINT, Stop);
    signal(SIGTERM, Stop);
    signal(SIGPIPE, SIG_IGN);

    BoxList boxes;
    const double start = Now(), end = o.seconds > 0 ? start + o.seconds : 0;
    const bool redraw = !o.once && !o.json && isatty(STDOUT_FILENO);
    double nextShow = start + 1;
    std::vector<Sighting> heard;
    while (!stopped) {
        const double now = Now();
        if (end > 0 && now >= end)
            break;
        if (!o.once && now >= nextShow) {
            Show(boxes, o, redraw);
            nextShow = now + 1;
        }
        const double until = o.once ? end : (end > 0 && end < nextShow ? end : nextShow);
        heard.clear();
        listener.Wait((int)((until - now) * 1000) + 1, &heard);
        const size_t known = boxes.Boxes().size();
        for (const Sighting &s : heard)
            boxes.Add(s);
        // Live, a box heard for the first time is shown at once.
        if (!o.once && boxes.Boxes().size() > known)
            nextShow = 0;
    }
    Show(boxes, o, false);
    return boxes.Boxes().empty() ? 1 : 0;
}
