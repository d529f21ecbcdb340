// A box under boxsim in the "box" host of a test LAN, with "rx" as the receiver, for
// the tests of its supervision: programs that stand in for the box's own tools
// (a slow pstree, a cat that hangs) are put ahead on the box's PATH, the HDMI cable
// is tools/hdmi_source, and what the receiver decodes tells which stored picture the
// box streams.
#pragma once

#include "box_sim_test.h"
#include "run_command.h"
#include "text_picture.h"

#include <climits>
#include <dirent.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace kes::test {

// How often text occurs in a log.
inline int Occurrences(const std::string &log, const std::string &text)
{
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        n++;
    return n;
}

// The descriptors 3 and up of a process.
inline std::vector<int> Descriptors(int pid)
{
    std::vector<int> fds;
    DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (d == nullptr)
        return fds;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.' && atoi(e->d_name) > 2)
            fds.push_back(atoi(e->d_name));
    closedir(d);
    return fds;
}

// What a descriptor of a process is open on (socket:[...], a path), for messages.
inline std::string DescriptorTarget(int pid, int fd)
{
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
    return n > 0 ? std::string(target, (size_t)n) : "?";
}

// The descriptors of pid that are one open file (the same description, offset
// and all) with a descriptor of other: what pid inherited from other, not a file
// both opened on their own.
inline std::vector<std::string> SharedOpenFiles(int pid, int other)
{
    std::vector<std::string> shared;
    const std::vector<int> others = Descriptors(other);
    for (int fd : Descriptors(pid))
        for (int theirs : others)
            if (syscall(SYS_kcmp, pid, other, KCMP_FILE, fd, theirs) == 0) {
                shared.push_back(std::to_string(fd) + " " + DescriptorTarget(pid, fd));
                break;
            }
    return shared;
}

class SupervisedBox : public BoxSimTest {
protected:
    void SetUp() override
    {
        BoxSimTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        bin_ = root_ + "-bin";
        ASSERT_EQ(mkdir(bin_.c_str(), 0755), 0);
        OwnFolder(bin_);
        // The source starts unplugged.
        ASSERT_EQ(Hdmi({"remove"}), 0);
    }
    void TearDown() override
    {
        BoxSimTest::TearDown();
        if (!bin_.empty())
            RemoveOwnedDir(bin_);
    }

    // A program of the box's PATH replaced by a shell script.
    void StandIn(const std::string &name, const std::string &script)
    {
        const std::string path = bin_ + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << script;
        chmod(path.c_str(), 0755);
    }
    // boxsim run with options, the stand-ins first on the box's PATH.
    void Start(const std::vector<std::string> &options)
    {
        const char *path = getenv("PATH");
        BoxSimTest::Start(options, {"PATH=" + bin_ + ":" + (path ? path : "/usr/bin:/bin")});
    }
    int Hdmi(const std::vector<std::string> &args) const
    {
        std::vector<std::string> argv = {HDMI_SOURCE_PROGRAM, "-r", root_};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv);
    }

    // Whether boxsim's log names a reboot, of any cause ("") or of the one given.
    bool Rebooted(const std::string &reason = "") const
    {
        return Console("boxsim").find("reboot (" + reason) != std::string::npos;
    }
    bool BootNoticeSent() const
    {
        return Console("linkagent").find("sendto server boot!") != std::string::npos;
    }

    // Which stored picture the receiver on rx decodes now: "No signal",
    // "Unsupported signal", or "" when its first pictures show neither.
    std::string StoredPictureSeen() const
    {
        const std::string got = root_ + "-seen.hevc";
        remove(got.c_str());
        lan_->Run("rx", {"timeout", "-s", "INT", "4", "gst-launch-1.0", "-e", "udpsrc", "port=6254",
                         "caps=application/x-rtp,media=video,clock-rate=90000,"
                         "encoding-name=H265,payload=97",
                         "!", "rtph265depay", "!", "h265parse", "!",
                         "video/x-h265,stream-format=byte-stream,alignment=au", "!", "filesink",
                         "location=" + got});
        std::string gray;
        RunCommand({"ffmpeg", "-v", "error", "-i", got, "-frames:v", "3", "-f", "rawvideo",
                    "-pix_fmt", "gray", "-"},
                   &gray);
        remove(got.c_str());
        const size_t pixels = 1920 * 1080;
        if (gray.size() != 3 * pixels)
            return "";
        for (const char *text : {"No signal", "Unsupported signal"}) {
            std::vector<uint8_t> picture = storedstream::TextPicture(text, 1920, 1080);
            bool all = true;
            for (size_t frame = 0; frame < 3 && all; frame++) {
                size_t wrong = 0;
                for (size_t i = 0; i < pixels; i++) {
                    bool bright = static_cast<uint8_t>(gray[frame * pixels + i]) > 128;
                    wrong += bright != (picture[i] == storedstream::TextLuma);
                }
                all = wrong < pixels / 200;
            }
            if (all)
                return text;
        }
        return "";
    }

    std::string bin_;
};

} // namespace kes::test
