// A recorder in the place of the board's recovery: what the daemon sets in motion,
// in order, instead of reboots, program starts and pauses.
#pragma once

#include "recovery.h"

#include <algorithm>
#include <string>
#include <vector>

// Notes what the monitor sets in motion, box paths shown without the box root:
// "reboot", "pause 10", "start /tmp/app/boa -c /tmp/app/web/", "run ...".
class RecordingRecovery : public Recovery {
public:
    explicit RecordingRecovery(std::string root = "") : root_(std::move(root)) {}
    std::vector<std::string> events;

    int Count(const std::string &what) const
    {
        return (int)std::count(events.begin(), events.end(), what);
    }

    void Reboot() override { events.push_back("reboot"); }
    void Start(const char *const argv[]) override { events.push_back("start" + Line(argv)); }
    int Run(const char *const argv[]) override
    {
        events.push_back("run" + Line(argv));
        return 0;
    }
    void Pause(unsigned seconds) override
    {
        events.push_back("pause " + std::to_string(seconds));
    }

private:
    std::string Line(const char *const argv[]) const
    {
        std::string line;
        for (int i = 0; argv[i] != nullptr; i++) {
            std::string arg = argv[i];
            if (arg.compare(0, root_.size(), root_) == 0)
                arg.erase(0, root_.size());
            line += " " + arg;
        }
        return line;
    }
    std::string root_;
};
