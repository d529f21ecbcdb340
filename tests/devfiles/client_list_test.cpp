#include "client_list.h"

#include "box_root.h"
#include "debug_log.h"

#include <cstring>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const char kList[] = "customer/client_ip_list.ini";

class ClientListTest : public BoxRootTest {
protected:
    // Reads the list into a table first filled with junk, so that entries the reader
    // leaves empty show.
    int ReadList(std::string *printed = nullptr)
    {
        memset(table_, 'x', sizeof(table_));
        CaptureStdout();
        int n = ReadClientList(table_);
        std::string out = GetCapturedStdout();
        if (printed != nullptr)
            *printed = out;
        return n;
    }
    char table_[CLIENT_LIST_MAX][CLIENT_IP_SIZE];
};

TEST_F(ClientListTest, TakesTheAddressInParenthesesOfEachLine)
{
    Write(kList,
          "? (192.168.1.7) at 00:11:22:33:44:55 [ether]  on eth0\n"
          "IP address       HW type     Flags\n"          // no '(': no entry
          "? (10.0.0.1 at <incomplete>  on eth0\n"       // no ')': empty entry
          "? (not-an-ip) at 00:11:22:33:44:55\n"         // empty entry
          "? (192.168.100.1234) at 00:11:22:33:44:55\n"  // too long: empty entry
          ") before (10.1.2.3) the address\n"
          "? (255.255.255.255) at * PUB on eth0");      // no line feed at the end
    std::string out;
    ASSERT_EQ(ReadList(&out), 6);
    const char *want[] = {"192.168.1.7", "", "", "", "10.1.2.3", "255.255.255.255"};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(table_[i], want[i]) << i;
    for (int i = 6; i < CLIENT_LIST_MAX; i++)
        EXPECT_STREQ(table_[i], "") << i;
    EXPECT_EQ(out, "get arp ip is:\n192.168.1.7\n\n\n\n10.1.2.3\n255.255.255.255\n");
}

TEST_F(ClientListTest, StopsAfterAFullTable)
{
    std::string text;
    for (int i = 0; i < 200; i++)
        text += "? (10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
                ") at 00:11:22:33:44:55 [ether]  on eth0\n";
    Write(kList, text);
    ASSERT_EQ(ReadList(), CLIENT_LIST_MAX);
    EXPECT_STREQ(table_[CLIENT_LIST_MAX - 1], "10.0.0.149");
}

TEST_F(ClientListTest, EmptyAndMissingLists)
{
    Write(kList, "IP address       HW type     Flags       HW address\n");
    std::string out;
    EXPECT_EQ(ReadList(&out), 0);
    EXPECT_EQ(out, "");
    EXPECT_STREQ(table_[0], "");

    // A missing list is a notice of the daemon's debug log, not of the console only.
    unlink(Path(kList).c_str());
    Write("customer/debug_log_1.txt", "");
    ASSERT_NE(LogFileOpen(LogProgram::Linkagent), nullptr);
    EXPECT_EQ(ReadList(&out), -1);
    LogFileClose();
    EXPECT_EQ(out, "fopen /customer/client_ip_list.ini is failed!!!\n");
    EXPECT_EQ(Read("customer/debug_log_1.txt"), "fopen /customer/client_ip_list.ini is failed!!!\n");
}

} // namespace
