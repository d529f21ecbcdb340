// The whole box under the box simulator on a host of a test LAN ("box" unless
// told), in a box root of its own, which stays for a look when the test failed.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "capture_fields.h"
#include "run_command.h"
#include "test_lan.h"

class BoxOnLan {
public:
    // What goes into the box's flash before its first boot, as for a box of
    // another make-up: given the box root, which holds the box's own files by
    // then; false when it could not be done.
    using Flash = std::function<bool(const std::string &root)>;

    // Boots the box for at most seconds, with the HDMI source unplugged; agent,
    // when given, is linkagent's five arguments (boxsim's --agent); portFile, when
    // given, the box's own port file (boxsim's --port-file), as an installation
    // of several boxes sets it.
    BoxOnLan(const kes::test::TestLan &lan, int seconds, const Flash &flash = {},
             const std::string &agent = "", const std::string &host = "box",
             const std::string &portFile = "")
    {
        char tmpl[] = "/tmp/box-on-lan.XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return;
        root_ = tmpl;
        if (lan.SetRate(host, kes::test::kBoxLineRate) != 0 || Hdmi("remove") != 0)
            return;
        std::vector<std::string> ports;
        if (!portFile.empty())
            ports = {"--port-file", portFile};
        // boxsim makes the box root; a time that is up at once boots nothing.
        std::vector<std::string> make = {BOXSIM_PROGRAM, "run", "--seconds", "0.000001"};
        make.insert(make.end(), ports.begin(), ports.end());
        make.push_back(root_);
        if (flash && (lan.Run(host, make) != 0 || !flash(root_)))
            return;
        std::vector<std::string> run = {BOXSIM_PROGRAM, "run", "--seconds", std::to_string(seconds)};
        if (!agent.empty())
            run.insert(run.end(), {"--agent", agent});
        run.insert(run.end(), ports.begin(), ports.end());
        run.push_back(root_);
        pid_ = lan.Spawn(host, run);
    }
    ~BoxOnLan()
    {
        Stop();
        if (root_.empty())
            return;
        if (::testing::Test::HasFailure())
            printf("the box root stays for a look: %s\n", root_.c_str());
        else
            nftw(root_.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
    }
    BoxOnLan(const BoxOnLan &) = delete;
    BoxOnLan &operator=(const BoxOnLan &) = delete;

    bool ok() const { return pid_ > 0; }
    const std::string &Root() const { return root_; }
    // hdmi_source with the arguments ("plug 1280x720@30", "unplug"); its status.
    int Hdmi(const std::string &args) const
    {
        std::vector<std::string> argv = {HDMI_SOURCE_PROGRAM, "-r", root_};
        for (const std::string &a : kes::test::Split(args, ' '))
            argv.push_back(a);
        return kes::test::RunCommand(argv);
    }
    // The box's mediacast process, or -1 while there is none.
    int Mediacast() const
    {
        DIR *proc = opendir("/proc");
        int found = -1;
        for (dirent *e; proc != nullptr && found < 0 && (e = readdir(proc)) != nullptr;) {
            const int pid = atoi(e->d_name);
            if (pid > 0 && Read("/proc/" + std::to_string(pid) + "/comm") == "mediacast\n" &&
                Read("/proc/" + std::to_string(pid) + "/environ")
                        .find(std::string("BOX_ROOT=") + root_ + '\0') != std::string::npos)
                found = pid;
        }
        if (proc != nullptr)
            closedir(proc);
        return found;
    }
    // SIGTERM to the simulator, as a person's Ctrl-C, and its end.
    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits up to the given seconds until the file holds what is asked.
    static bool WaitFor(const std::string &path, const std::string &what, double seconds)
    {
        for (const double until = kes::test::WallSeconds() + seconds;
             kes::test::WallSeconds() < until; usleep(100 * 1000))
            if (Read(path).find(what) != std::string::npos)
                return true;
        return false;
    }

private:
    static int Remove(const char *path, const struct stat *, int, struct FTW *)
    {
        return remove(path);
    }
    std::string root_;
    int pid_ = -1;
};
