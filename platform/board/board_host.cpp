// The host board: the box's files live under the box root, and a reboot is a
// request to the box simulator.
#include "board.h"
#include "box_paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char BoardRootMarker[] = ".box-root";
const char BoardRebootRequest[] = ".reboot-request";
const char *const BoardProcessList[] = {"pstree", "-p", "-t", "-l", nullptr};

namespace {

// Without a box root the host board has nowhere safe to put the box's files; the
// machine's own /customer or /tmp must never be written instead.
std::string Root()
{
    const char *root = getenv("BOX_ROOT");
    if (root == nullptr || root[0] == '\0') {
        fprintf(stderr, "BOX_ROOT is not set: host-board code runs only inside a box root\n");
        abort();
    }
    std::string r(root);
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r == "/" ? std::string() : r;
}

bool StartsPath(const std::string &text, size_t at)
{
    return at == 0 || strchr(" \t\n\"'=<>", text[at - 1]) != nullptr;
}

} // namespace

std::string BoardPath(const std::string &boxPath)
{
    if (BoxPathLength(boxPath.c_str()) == 0)
        return boxPath;
    return Root() + boxPath;
}

std::string BoardCommand(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + 64);
    for (size_t i = 0; i < text.size();) {
        size_t len = StartsPath(text, i) ? BoxPathLength(text.c_str() + i) : 0;
        if (len > 0) {
            out += Root();
            out.append(text, i, len);
            i += len;
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool BoardInstallerMayRun(void)
{
    // The machine's first PID namespace has a number the kernel fixes; the box's
    // namespaces come with a mount namespace of their own as well.
    char ns[64] = "";
    ssize_t n = readlink("/proc/self/ns/pid_for_children", ns, sizeof(ns) - 1);
    if (n > 0 && strncmp(ns, "pid:[4026531836]", static_cast<size_t>(n)) != 0)
        return true;
    fprintf(stderr, "an upgrade's installer runs only in the box's own namespaces, never in the machine's\n");
    return false;
}

int BoardReboot(void)
{
    std::string request = Root() + "/" + BoardRebootRequest;
    int fd = open(request.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    char pid[32];
    int n = snprintf(pid, sizeof(pid), "%d\n", (int)getpid());
    ssize_t written = write(fd, pid, (size_t)n);
    close(fd);
    return written == n ? 0 : -1;
}

int BoardEnter(const char *program)
{
    const char *root = getenv("BOX_ROOT");
    if (root == nullptr || root[0] == '\0') {
        fprintf(stderr, "%s: BOX_ROOT is not set; on a PC the box's programs run only "
                        "inside a box root (see tools/)\n", program);
        return -1;
    }
    struct stat st;
    std::string marker = std::string(root) + "/" + BoardRootMarker;
    if (stat(marker.c_str(), &st) != 0) {
        fprintf(stderr, "%s: BOX_ROOT=%s is not a box root (no %s in it)\n", program, root,
                BoardRootMarker);
        return -1;
    }
    if (chdir(root) != 0) {
        fprintf(stderr, "%s: cannot enter box root %s\n", program, root);
        return -1;
    }
    return 0;
}
