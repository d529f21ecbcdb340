// Moves the calling thread into a test LAN host's network namespace for the
// lifetime of the object, so that sockets it opens belong to that host. Sockets
// keep their namespace after the thread has moved back.
#pragma once

#include <string>

#include "test_lan.h"

namespace kes::test {

class InNetns {
public:
    InNetns(const TestLan &lan, const std::string &host);
    ~InNetns();
    InNetns(const InNetns &) = delete;
    InNetns &operator=(const InNetns &) = delete;

    bool ok() const { return ok_; }

private:
    int home_ = -1;
    bool ok_ = false;
};

}  // namespace kes::test
