// A box root for the health monitor's tests: "pstree" on PATH is a stand-in that
// prints the box root's listing.txt and notes its arguments in pstree.calls, and a
// recorder stands in for reboots, program starts and pauses.
#pragma once

#include "recording_recovery.h"
#include "temp_box_root.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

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
