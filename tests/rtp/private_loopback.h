// Puts the test process into a network namespace of its own with only its
// loopback up, so that the sessions under test bind and send where nothing else
// on this machine can see them.
#pragma once

#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

inline bool EnterPrivateLoopback()
{
    static int entered = -1;
    if (entered >= 0)
        return entered == 1;
    entered = 0;
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP) &&
              ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    entered = up ? 1 : 0;
    return up;
}

#define REQUIRE_PRIVATE_LOOPBACK()                                              \
    do {                                                                        \
        if (!EnterPrivateLoopback())                                            \
            GTEST_SKIP() << "needs a network namespace of its own (root)";      \
    } while (0)
