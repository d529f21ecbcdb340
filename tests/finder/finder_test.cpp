// The finder's reading of what crosses the cable (an IPv4 packet, the control
// message in it, the ARP table) and the list of boxes it keeps and shows.
#include "box_list.h"
#include "listener.h"
#include "own_namespace.h"
#include "sighting.h"

#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A box's heartbeat: 10.0.0.9, mode 150, status 0x00DD, sequence 0x0102.
const std::vector<uint8_t> kHeartbeat = {0x01, 0x09, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 10,
                                         0,    0,    9,    0x07, 0xE6, 0x96, 0x00, 0xDD};

// An IPv4 packet from 10.0.0.9 to the broadcast address carrying payload in UDP to
// port, with options words of IP options.
std::vector<uint8_t> Packet(const std::vector<uint8_t> &payload, int port, int options = 0)
{
    // Lengths nest: the UDP length counts its own 8-byte header and the IP total counts both
    // headers. The 17-byte heartbeat without options gives udp = 25 and total = 45; two option
    // words make ip = 28 and total = 53.
    const size_t ip = 20 + 4 * (size_t)options, udp = 8 + payload.size(), total = ip + udp;
    std::vector<uint8_t> p(total, 0);
    // High nibble is the version, low nibble the header length in 32-bit words: 0x45 without
    // options, 0x47 with two words. The nibble ends at 15, so options may be at most 10.
    p[0] = (uint8_t)(0x40 | (5 + options));
    p[2] = (uint8_t)(total >> 8);
    p[3] = (uint8_t)total;
    p[8] = 64;
    // 17 is UDP. Both checksums stay zero, so the cases that expect a packet to be taken rely on a
    // reader that does not verify them.
    p[9] = 17;
    const uint8_t from[4] = {10, 0, 0, 9}, to[4] = {10, 0, 0, 255};
    std::copy(from, from + 4, p.begin() + 12);
    std::copy(to, to + 4, p.begin() + 16);
    p[ip + 0] = 0x07;  // source port 2020
    p[ip + 1] = 0xE4;
    p[ip + 2] = (uint8_t)(port >> 8);
    p[ip + 3] = (uint8_t)port;
    p[ip + 4] = (uint8_t)(udp >> 8);
    p[ip + 5] = (uint8_t)udp;
    std::copy(payload.begin(), payload.end(), p.begin() + (long)ip + 8);
    return p;
}

// Each refused case but the other port and the cut one differs from the good packet in a single
// header byte, so a wrong result points at one check. Offsets count from the IP header: 0 version,
// 3 low byte of the total length, 6 and 7 fragment flags and offset, 9 protocol, 25 low byte of
// the UDP length.
TEST(Finder, TheControlMessageIsTakenOnlyFromWholeUdpDatagramsToTheGivenPorts)
{
    const std::set<int> ports = {2021, 3021};
    // Takes the packet by value, so good stays intact for the cases after it.
    auto changed = [](std::vector<uint8_t> p, size_t at, uint8_t value) {
        p[at] = value;
        return p;
    };
    // 45 bytes long. The length cases claim one byte too many: 46 for the IP total, and 26 for UDP
    // where 25 remain after the IP header.
    const std::vector<uint8_t> good = Packet(kHeartbeat, 2021);
    const struct {
        const char *what;
        std::vector<uint8_t> packet;
        bool taken;
    } cases[] = {
        {"to the control port", good, true},
        {"to the second port given", Packet(kHeartbeat, 3021), true},
        {"with IP options", Packet(kHeartbeat, 2021, 2), true},
        {"to another port", Packet(kHeartbeat, 6254), false},
        {"TCP", changed(good, 9, 6), false},
        {"IPv6", changed(good, 0, 0x65), false},
        {"a first fragment", changed(good, 6, 0x20), false},
        {"a later fragment", changed(good, 7, 0x01), false},
        {"an IP length beyond what came", changed(good, 3, (uint8_t)(good.size() + 1)), false},
        {"a UDP length beyond the IP length", changed(good, 20 + 5, (uint8_t)(8 + kHeartbeat.size() + 1)), false},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 19), false},
    };
    for (const auto &c : cases) {
        std::string source;
        const uint8_t *payload = nullptr;
        size_t size = 0;
        const int result = UdpPayloadTo(c.packet.data(), c.packet.size(), ports, &source, &payload, &size);
        EXPECT_EQ(result, c.taken ? 0 : -1) << c.what;
        // The outputs are compared only when the packet was both expected and accepted; a wrong
        // result is already reported above, and the loop goes on to the other cases.
        if (result == 0 && c.taken) {
            EXPECT_EQ(source, "10.0.0.9") << c.what;
            EXPECT_EQ(std::vector<uint8_t>(payload, payload + size), kHeartbeat) << c.what;
        }
    }
}

// Byte order differs within the message: the bytes 0x02, 0x01 ahead of the type byte read as
// sequence 0x0102, low byte first, while the status bytes 0x00, 0xDD read high byte first.
TEST(Finder, AStatusMessageTellsTheBoxAndOthersAreNotBoxes)
{
    Sighting s;
    ASSERT_EQ(ReadStatusMessage(kHeartbeat.data(), kHeartbeat.size(), &s), 0);
    EXPECT_EQ(s.address, "10.0.0.9");
    EXPECT_EQ(s.type, 1);
    EXPECT_EQ(s.sequence, 0x0102);
    EXPECT_EQ(s.mode, 150);
    EXPECT_EQ(s.status, 0x00DD);
    EXPECT_EQ(StatusText(s.status), "0x00DD web media hdcp-off");
    // 0x0002 sets a bit that is clear in 0x00DD and clears the others, so all three words flip
    // between the two checks.
    EXPECT_EQ(StatusText(0x0002), "0x0002 no-web no-media hdcp-on");

    std::vector<uint8_t> other = kHeartbeat;
    other[7] = 3;  // no type the box sends
    EXPECT_EQ(ReadStatusMessage(other.data(), other.size(), &s), -1);
    // The type byte is a valid 1 and byte 1 matches the three bytes after the first eight, as 9
    // does in the heartbeat. What is wrong is the size: the payload ends inside the four-byte
    // address.
    const uint8_t shortPayload[11] = {1, 3, 0, 0, 0, 0, 0, 1, 10, 0, 0};
    EXPECT_EQ(ReadStatusMessage(shortPayload, sizeof(shortPayload), &s), -1);
}

// The Flags column decides: 0x2 marks a completed entry, 0x0 one still unresolved, whose zero
// hardware address must not be passed on as real.
TEST(Finder, TheArpTableGivesResolvedHardwareAddressesOnly)
{
    const std::string table =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "10.0.0.9         0x1         0x2         02:4b:45:00:00:09     *        eth0\n"
        "10.0.0.19        0x1         0x0         00:00:00:00:00:00     *        eth0\n";
    EXPECT_EQ(ArpMac(table, "10.0.0.9"), "02:4b:45:00:00:09");
    EXPECT_EQ(ArpMac(table, "10.0.0.19"), "");   // asked, not answered
    EXPECT_EQ(ArpMac(table, "10.0.0.1"), "");    // not in it ("10.0.0.19" does not match)
    EXPECT_EQ(ArpMac("", "10.0.0.9"), "");
}

// Makes a sighting whose sender and announced address agree. Type 1 is a heartbeat and type 2
// counts as a boot notice; at is in seconds, on the same clock as the time given to Json and
// Table.
Sighting Seen(const std::string &address, const std::string &mac, int type, double at,
              uint16_t status = 0x00DD)
{
    Sighting s;
    s.address = s.sender = address;
    s.mac = mac;
    s.type = type;
    s.mode = 150;
    s.status = status;
    s.at = at;
    return s;
}

TEST(Finder, EachBoxIsListedOnceByAddressOrderWithItsNewestMessage)
{
    BoxList boxes;
    boxes.Add(Seen("10.0.0.10", "02:00:00:00:00:0a", 2, 100));
    boxes.Add(Seen("10.0.0.9", "02:00:00:00:00:09", 2, 101, 0x0001));
    boxes.Add(Seen("10.0.0.10", "02:00:00:00:00:0a", 1, 102));
    boxes.Add(Seen("10.0.0.9", "02:00:00:00:00:09", 1, 103));
    // A box that took another address is the same box; one heard without its
    // hardware address is told apart by its address.
    boxes.Add(Seen("192.168.1.20", "02:00:00:00:00:0a", 1, 104));
    boxes.Add(Seen("10.0.0.30", "", 1, 104));
    boxes.Add(Seen("10.0.0.30", "", 1, 105));

    const std::vector<SeenBox> list = boxes.Boxes();
    // Fatal on a mismatch, because the checks below index the list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].last.address, "10.0.0.9");
    EXPECT_EQ(list[0].last.status, 0x00DD);
    EXPECT_EQ(list[0].messages, 2);
    EXPECT_EQ(list[0].bootNotices, 1);
    EXPECT_EQ(list[1].last.address, "10.0.0.30");
    EXPECT_EQ(list[1].messages, 2);
    EXPECT_EQ(list[2].last.address, "192.168.1.20");
    EXPECT_EQ(list[2].messages, 3);
    EXPECT_EQ(list[2].first, 100);

    // The document owns every item looked up below, and the deleter frees it even when an ASSERT
    // leaves the test early.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(boxes.Json(106.04).c_str()),
                                                        cJSON_Delete);
    ASSERT_TRUE(doc);
    const cJSON *array = cJSON_GetObjectItem(doc.get(), "boxes");
    ASSERT_EQ(cJSON_GetArraySize(array), 3);
    const cJSON *first = cJSON_GetArrayItem(array, 0);
    // A missing or non-string item becomes "?", so it fails the comparison instead of
    // dereferencing a null pointer.
    auto text = [](const cJSON *o, const char *key) {
        const cJSON *item = cJSON_GetObjectItem(o, key);
        return cJSON_IsString(item) ? std::string(item->valuestring) : std::string("?");
    };
    EXPECT_EQ(text(first, "address"), "10.0.0.9");
    EXPECT_EQ(text(first, "mac"), "02:00:00:00:00:09");
    EXPECT_EQ(text(first, "status"), "0x00DD");
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(first, "web")));
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(first, "media")));
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(first, "hdcp")));
    EXPECT_EQ(text(first, "last_message"), "heartbeat");
    // Last heard at 103 and asked at 106.04, the age is 3.04 s; the exact comparison holds only if
    // it is rounded to tenths.
    EXPECT_EQ(cJSON_GetObjectItem(first, "seen_ago_s")->valuedouble, 3.0);
    EXPECT_EQ(text(first, "page"), "http://10.0.0.9/");
    EXPECT_EQ(text(first, "stream"), "http://10.0.0.9/main_stream.sdp");
    EXPECT_EQ(text(first, "rtsp"), "rtsp://10.0.0.9:6554/main_stream/");
    EXPECT_EQ(text(first, "rtsp_standard"), "rtsp://10.0.0.9/main_stream");
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(cJSON_GetArrayItem(array, 1), "mac")));

    const std::string table = boxes.Table(106);
    EXPECT_NE(table.find("10.0.0.9         02:00:00:00:00:09  150   0x00DD web media hdcp-off  3.0 s ago"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("http://10.0.0.9/ http://10.0.0.9/main_stream.sdp rtsp://10.0.0.9/main_stream\n"),
              std::string::npos)
        << table;
    EXPECT_EQ(BoxList().Table(0), "no box seen\n");
    EXPECT_EQ(BoxList().Json(0), "{\"boxes\":[]}\n");
}

// A new network namespace starts with its loopback down, and nothing can be sent over it until
// this has run. The flags are read first so that setting IFF_UP keeps the others.
void LoopbackUp()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &ifr), 0);
    ifr.ifr_flags |= IFF_UP;
    ASSERT_EQ(ioctl(fd, SIOCSIFFLAGS, &ifr), 0);
    close(fd);
}

void SendTo(int port, const std::vector<uint8_t> &data)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)),
              (ssize_t)data.size());
    close(fd);
}

// On a network of its own: the finder hears every box message sent to its port
// once, with the sender's address and hardware address, and nothing else.
TEST(Finder, TheListenerHearsEachBoxMessageToItsPortOnce)
{
    // The interface must be up before the listener opens on it, and the listener open before
    // anything is sent.
    InOwnNamespaces(CLONE_NEWNET, [] {
        LoopbackUp();
        Listener listener;
        std::string error, note;
        ASSERT_EQ(listener.Open({2021}, "lo", &error, &note), 0) << error;
        EXPECT_EQ(note, "");
        // The two messages to be ignored, one to another port and one too short, go first, so they
        // are already past when the heartbeat is heard.
        SendTo(2022, kHeartbeat);
        SendTo(2021, {1, 2, 3});
        SendTo(2021, kHeartbeat);
        std::vector<Sighting> heard;
        for (int i = 0; i < 10 && heard.empty(); ++i)
            listener.Wait(100, &heard);
        // The loop above stops at the first sighting; this further wait gives a duplicate or a
        // wrongly accepted message time to show up before the count.
        listener.Wait(200, &heard);
        ASSERT_EQ(heard.size(), 1u);
        // The address comes from inside the message, the sender from the packet that carried it,
        // so here they differ.
        EXPECT_EQ(heard[0].address, "10.0.0.9");
        EXPECT_EQ(heard[0].sender, "127.0.0.1");
        EXPECT_EQ(heard[0].mac, "00:00:00:00:00:00");   // the loopback's
        EXPECT_EQ(heard[0].status, 0x00DD);
        EXPECT_GT(heard[0].at, 0);
    });
}

}  // namespace
