#include "network_mode.h"

#include "board.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The marker's path on this board, or empty for an unknown mode.
std::string MarkerPath(int mode)
{
    if (mode == NETWORK_MODE_150)
        return BoardPath("/customer/network_mod_150.ini");
    if (mode == NETWORK_MODE_200)
        return BoardPath("/customer/network_mod_200.ini");
    return std::string();
}

} // namespace

bool NetworkModeMarkerExists(int mode)
{
    std::string path = MarkerPath(mode);
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

int CurrentNetworkMode(void)
{
    if (NetworkModeMarkerExists(NETWORK_MODE_200) && !NetworkModeMarkerExists(NETWORK_MODE_150))
        return NETWORK_MODE_200;
    return NETWORK_MODE_150;
}

int NetworkModeMarkerCreate(int mode)
{
    std::string path = MarkerPath(mode);
    if (path.empty())
        return -1;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    // Like touch, an existing marker keeps its content and gets the current time.
    int rc = futimens(fd, nullptr);
    close(fd);
    return rc == 0 ? 0 : -1;
}

int NetworkModeMarkerMove(int from, int to)
{
    std::string source = MarkerPath(from);
    std::string target = MarkerPath(to);
    if (source.empty() || target.empty())
        return -1;
    return rename(source.c_str(), target.c_str()) == 0 ? 0 : -1;
}
