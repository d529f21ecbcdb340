// The client list written from a real neighbour table, judged by the arp tool.
#include "client_list.h"

#include "box_root.h"
#include "own_namespace.h"

#include <cstdio>
#include <set>

namespace {

const char kList[] = "customer/client_ip_list.ini";

// What arp prints for the network namespace the caller is in, as the reference for the written
// list. Lines longer than the buffer arrive in pieces and are joined again by the appending.
std::string ArpListing()
{
    std::string text;
    FILE *arp = popen("arp -a -n", "r");
    if (arp == nullptr)
        return text;
    char buf[512];
    while (fgets(buf, sizeof(buf), arp) != nullptr)
        text += buf;
    EXPECT_EQ(pclose(arp), 0);
    return text;
}

class ClientListWriteTest : public BoxRootTest {};

TEST_F(ClientListWriteTest, ListsTheNeighboursAsArpDoes)
{
    // A network namespace of its own keeps the host's neighbours out of the list and the
    // interfaces added below off the host.
    InOwnNamespaces(CLONE_NEWNET, [this] {
        ASSERT_EQ(WriteClientList(), 0);
        EXPECT_EQ(Read(kList), "");  // a fresh namespace knows no neighbours

        // The three neighbours cover a fixed entry, an ageing one and one without a hardware
        // address, which arp lists as well.
        ASSERT_EQ(system("ip link add v0 type veth peer name v1"
                         " && ip addr add 10.9.8.1/24 dev v0"
                         " && ip link set v0 up && ip link set v1 up"
                         " && ip neigh add 10.9.8.7 lladdr 02:00:00:00:00:07 dev v0 nud permanent"
                         " && ip neigh add 10.9.8.8 lladdr 02:00:00:00:00:08 dev v0 nud stale"
                         " && ip neigh add 10.9.8.9 dev v0 nud incomplete"),
                  0);
        ASSERT_EQ(WriteClientList(), 0);
        std::string listing = Read(kList);
        EXPECT_EQ(listing, ArpListing());

        char table[CLIENT_LIST_MAX][CLIENT_IP_SIZE];
        testing::internal::CaptureStdout();
        ASSERT_EQ(ReadClientList(table), 3) << listing;
        testing::internal::GetCapturedStdout();
        // Compared as a set because the order of the neighbours is not fixed; a duplicate would
        // still show, as a missing address.
        std::set<std::string> got(table, table + 3);
        EXPECT_EQ(got, (std::set<std::string>{"10.9.8.7", "10.9.8.8", "10.9.8.9"}));
    });
}

} // namespace
