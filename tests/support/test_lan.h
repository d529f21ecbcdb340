// A throw-away LAN for system tests, over tools/testlan.
//
// Each TestLan creates a LAN of its own (a bridge in a switch namespace and one
// network namespace per host, the host's side of the cable named eth0, a private
// 10.77.X.0/24) and removes it, with every process still running inside, when it
// goes out of scope, or when the test process gets SIGINT, SIGTERM, SIGHUP, SIGQUIT
// or SIGABRT. A LAN whose test process was killed outright is removed by the next
// TestLan created anywhere on the machine.
//
//   TestLan lan({"box", "rx"});
//   ASSERT_TRUE(lan.ok());
//   lan.Run("rx", {"ping", "-c1", lan.Addr("box")});
#pragma once

#include <string>
#include <vector>

namespace kes::test {

// The line rate of the box's Ethernet port (100 Mbit/s full duplex; 10 Mbit/s is
// its long-distance mode): a test LAN's "box" host gets it, so that what the box
// sends reaches the LAN as it would from the box.
inline constexpr char kBoxLineRate[] = "100mbit";

class TestLan {
public:
    // hosts: testlan's HOST[=OCTET|=-] words, e.g. {"box", "rx", "pc=20", "bare=-"}.
    explicit TestLan(const std::vector<std::string> &hosts);
    ~TestLan();
    TestLan(const TestLan &) = delete;
    TestLan &operator=(const TestLan &) = delete;

    // Whether this process may create LANs at all (root).
    static bool Available();

    bool ok() const { return ok_; }
    const std::string &name() const { return name_; }

    std::string Addr(const std::string &host) const;   // "" for a host without one
    std::string Broadcast() const;
    std::string Netns(const std::string &host) const;  // the name ip netns knows

    // Runs argv inside host and waits; the exit status, or -1. Stdout to *out.
    int Run(const std::string &host, const std::vector<std::string> &argv,
            std::string *out = nullptr) const;
    // Starts argv inside host; its pid or -1, for the caller to reap. The LAN's
    // removal ends it (SIGTERM, then SIGKILL after a second).
    int Spawn(const std::string &host, const std::vector<std::string> &argv) const;
    // Plugs or unplugs the host's cable at the switch (its eth0 loses carrier).
    int SetLink(const std::string &host, bool up) const;
    // Gives the host's cable a line rate both ways ("100mbit", "10mbit"; "off": as
    // fast as the machine goes), as the Ethernet port of a real box has.
    int SetRate(const std::string &host, const std::string &rate) const;

private:
    std::string Query(const std::vector<std::string> &args) const;
    std::vector<std::string> ExecArgv(const std::string &host,
                                      const std::vector<std::string> &argv) const;

    std::string name_;
    int slot_ = -1;
    bool ok_ = false;
};

}  // namespace kes::test
