// A box root for the health monitor's tests: "pstree" on PATH is a stand-in that
// prints the box root's listing.txt and notes its arguments in pstree.calls, and a
// recorder stands in for reboots, program starts and pauses.
#pragma once

#include "recovery.h"
#include "temp_box_root.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

// Notes what the monitor sets in motion, box paths shown without the box root:
// "reboot", "pause 10", "start /tmp/app/boa -c /tmp/app/web/", "run ...".
class RecordingRecovery : public Recovery {
public:
    explicit RecordingRecovery(std::string root) : root_(std::move(root)) {}
    std::vector<std::string> events;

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

class HealthBox {
public:
    HealthBox() : recovery(root.Root())
    {
        const char *path = getenv("PATH");
        path_ = path != nullptr ? path : "/usr/bin:/bin";
        root.Write("bin/pstree", "#!/bin/sh\n"
                                 "echo \"$*\" >> \"$BOX_ROOT/pstree.calls\"\n"
                                 "exec cat \"$BOX_ROOT/listing.txt\" 2>/dev/null\n");
        chmod(root.Path("bin/pstree").c_str(), 0755);
        setenv("PATH", (root.Path("bin") + ":" + path_).c_str(), 1);
        SetHealthRecovery(&recovery);
    }
    ~HealthBox()
    {
        SetHealthRecovery(nullptr);
        setenv("PATH", path_.c_str(), 1);
    }
    HealthBox(const HealthBox &) = delete;
    HealthBox &operator=(const HealthBox &) = delete;

    void Listing(const std::string &text) { root.Write("listing.txt", text); }
    // No program named pstree can be found (nor cat: only the empty bin folder).
    void NoListing()
    {
        remove(root.Path("bin/pstree").c_str());
        setenv("PATH", root.Path("bin").c_str(), 1);
    }
    // The listing program dies by a signal after its output.
    void KilledListing()
    {
        root.Write("bin/pstree", "#!/bin/sh\ncat \"$BOX_ROOT/listing.txt\"\nkill -9 $$\n");
    }

    TempBoxRoot root{TempBoxRoot::Enter};
    RecordingRecovery recovery;

private:
    std::string path_;
};
