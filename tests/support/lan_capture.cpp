#include "owned_dir.h"
#include "lan_capture.h"

#include "run_command.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace kes::test {

LanCapture::LanCapture(const TestLan &lan, std::string host, std::string filter)
    : lan_(lan), host_(std::move(host)), filter_(std::move(filter))
{
    const std::string dir = MakeOwnedDir("kes-capture-");
    if (!dir.empty())
        file_ = dir + "/capture.pcapng";
}

LanCapture::~LanCapture()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (file_.empty())
        return;
    const std::string dir = file_.substr(0, file_.rfind('/'));
    RemoveOwnedDir(dir);
}

std::string LanCapture::Log() const
{
    if (file_.empty())
        return "";
    std::ifstream in(file_.substr(0, file_.rfind('/')) + "/dumpcap.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool LanCapture::Start(int seconds)
{
    if (file_.empty() || pid_ > 0)
        return false;
    const std::string log = file_.substr(0, file_.rfind('/')) + "/dumpcap.log";
    // dumpcap names its file once the interface is open and the filter set.
    pid_ = lan_.Spawn(host_, {"sh", "-c", "exec dumpcap -i eth0 -f \"$1\" -w \"$2\" 2>\"$3\"",
                              "sh", filter_, file_, log});
    if (pid_ <= 0)
        return false;
    for (int i = 0; i < seconds * 20; i++) {
        if (Log().find("File: " + file_) != std::string::npos)
            return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        usleep(50 * 1000);
    }
    return false;
}

int LanCapture::Finish(const std::vector<std::string> &decode, std::string *out)
{
    if (pid_ <= 0)
        return -1;
    // What was sent a moment ago is still on its way through the LAN, the kernel's
    // capture buffer and dumpcap's read timeout; a stop now would lose it.
    sleep(1);
    kill(pid_, SIGINT);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    std::vector<std::string> argv = {"tshark", "-Q", "-r", file_};
    argv.insert(argv.end(), decode.begin(), decode.end());
    return RunCommand(argv, out);
}

}  // namespace kes::test
