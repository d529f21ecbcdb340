// A capture on one host of a test LAN that is known to be running before the test
// makes the traffic it looks for, and that ends when the test says so: dumpcap
// writes what passes the filter to a file from the moment Start returns until
// Finish, which has tshark decode the file.
//
//   LanCapture capture(lan, "rx", "udp dst port 3021");
//   ASSERT_TRUE(capture.Start());
//   ... the box sends ...
//   std::string fields;
//   ASSERT_EQ(capture.Finish({"-T", "fields", "-e", "data.data"}, &fields), 0);
#pragma once

#include "test_lan.h"

#include <string>
#include <vector>

namespace kes::test {

class LanCapture {
public:
    LanCapture(const TestLan &lan, std::string host, std::string filter);
    ~LanCapture();
    LanCapture(const LanCapture &) = delete;
    LanCapture &operator=(const LanCapture &) = delete;

    // Starts dumpcap on the host's eth0 and waits, up to the given seconds, until
    // it captures; false when it did not.
    bool Start(int seconds = 60);
    // Stops the capture a second after the call, so that what was sent just before
    // is in it, and decodes it with tshark and the given options (a -T
    // fields list, -d decode-as rules); tshark's exit status, or -1 when the
    // capture did not end cleanly. Its output goes to *out.
    int Finish(const std::vector<std::string> &decode, std::string *out);
    // What dumpcap printed, for a failure message.
    std::string Log() const;

private:
    const TestLan &lan_;
    std::string host_, filter_, file_;
    int pid_ = -1;
};

}  // namespace kes::test
