/*
 * Opens descriptors for the calling thread's own network namespace and the host's, enters the
 * second and returns through the first on destruction, so one thread must both create and destroy
 * the object.
 */
#include "in_netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace kes::test {

InNetns::InNetns(const TestLan &lan, const std::string &host)
{
    const std::string ns = lan.Netns(host);
    if (ns.empty())
        return;
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = home_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        close(target);
}

InNetns::~InNetns()
{
    if (ok_)
        setns(home_, CLONE_NEWNET);
    if (home_ >= 0)
        close(home_);
}

}  // namespace kes::test
