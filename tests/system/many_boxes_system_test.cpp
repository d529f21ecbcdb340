// An installation of three boxes on one LAN, each under the box simulator on a
// host of its own. Given their own ports (a port file each), a receiver on the LAN
// decodes every box's picture on that box's port while the others stream, with
// none of another box's packets among them; each box's RTSP server and web server
// answer for that box; and the finder lists all three from their heartbeats. With
// the port file as shipped the boxes are still found and answer apart, but their
// pictures all reach a receiver on the same port.
#include "owned_dir.h"
#include "box_on_lan.h"
#include "capture_fields.h"
#include "h264_box.h"
#include "lan_capture.h"
#include "run_command.h"
#include "test_lan.h"

#include "annex_b.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using kes::test::LanCapture;
using kes::test::Split;
using kes::test::TestLan;
using kes::test::WallSeconds;

namespace {

constexpr int kWidth = 64, kHeight = 36;   // decoded pictures, only counted

// How an installer gives box i (from 0) its own ports: the picture and sound go
// to the shipped ports plus 10 i; the box's own session ports and its control
// ports stay as shipped, so that one finder hears every box.
int VideoPort(int i)
{
    return 6254 + 10 * i;
}

std::string PortFile(int i)
{
    return "{\"dev_config\":{\"media_agreement\":\"2\",\"server_port\":\"6252--6257\","
           "\"client_port\":\"" + std::to_string(VideoPort(i)) + "--" +
           std::to_string(VideoPort(i) + 5) +
           "\",\"heart_port\":\"2020--2021\",\"ins_port\":\"4321\"}}";
}

struct Receiver {
    const char *caps;     // what a user gives udpsrc for the box's picture
    const char *decode;   // GStreamer's default depayloader, parser and decoder
};
const Receiver kH265 = {"encoding-name=H265,payload=97", "rtph265depay ! h265parse ! avdec_h265"};
const Receiver kH264 = {"encoding-name=H264,payload=96", "rtph264depay ! h264parse ! avdec_h264"};

struct Found {
    std::string mac, status, player;  // player: the URL it gives players
    bool web = false, media = false;
    int mode = 0;
};

// finder --once --json on host as an installer types it: the boxes it listed, by
// address, and how long it took.
std::map<std::string, Found> Find(const TestLan &lan, const std::string &host, double *took,
                                  std::string *json)
{
    const double start = WallSeconds();
    lan.Run(host, {FINDER_PROGRAM, "--once", "--json"}, json);
    *took = WallSeconds() - start;
    std::map<std::string, Found> found;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(json->c_str()), cJSON_Delete);
    const cJSON *box = nullptr;
    cJSON_ArrayForEach(box, cJSON_GetObjectItem(doc.get(), "boxes"))
    {
        auto text = [&](const char *key) {
            const cJSON *item = cJSON_GetObjectItem(box, key);
            return cJSON_IsString(item) ? std::string(item->valuestring) : std::string();
        };
        Found f;
        f.mac = text("mac");
        f.status = text("status");
        f.player = text("rtsp_standard");
        f.web = cJSON_IsTrue(cJSON_GetObjectItem(box, "web"));
        f.media = cJSON_IsTrue(cJSON_GetObjectItem(box, "media"));
        const cJSON *mode = cJSON_GetObjectItem(box, "mode");
        f.mode = cJSON_IsNumber(mode) ? mode->valueint : 0;
        found[text("address")] = f;
    }
    return found;
}

// The hardware address a box's flash gives its eth0, as the finder writes it.
std::string FlashedMac(const BoxOnLan &box)
{
    const std::string config = BoxOnLan::Read(box.Root() + "/customer/device_config.ini");
    const size_t at = config.find("\"mac\":\"");
    std::string mac = at == std::string::npos ? "" : config.substr(at + 7, 17);
    std::transform(mac.begin(), mac.end(), mac.begin(), [](char c) { return char(tolower(c)); });
    return mac;
}

// RTSP's DESCRIBE to the box at address, from host, as a player sends it.
std::string Describe(const TestLan &lan, const std::string &host, const std::string &address)
{
    std::string answer;
    lan.Run(host, {"sh", "-c",
                   "printf 'DESCRIBE rtsp://%s:6554/main_stream/ RTSP/1.0\\r\\nCSeq: 2\\r\\n\\r\\n' "
                   "\"$1\" | socat -t 2 - TCP:\"$1\":6554",
                   "sh", address},
            &answer);
    return answer;
}

// The box's web server, from host (a box that boots on a busy machine may need
// more than one try, within a minute).
std::string Fetch(const TestLan &lan, const std::string &host, const std::string &url)
{
    std::string body;
    for (const double until = WallSeconds() + 60;
         lan.Run(host, {"curl", "-s", "-f", "-m", "5", url}, &body) != 0 && WallSeconds() < until;)
        usleep(500 * 1000);
    return body;
}

// The receiver's errors in its log: the decoder's (ERROR lines) and the packets
// its depayloader could not take (a warning, the reason three lines on). The
// H.264 box ends every picture with its end tag, a NAL unit of type 30 that
// GStreamer's depayloader has no use for: that one is said, not counted.
size_t DecodeErrors(const std::string &log)
{
    const std::vector<std::string> lines = Split(log, '\n');
    size_t errors = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("ERROR") != std::string::npos)
            ++errors;
        else if (lines[i].find("Could not decode stream") != std::string::npos)
            errors += !(lines[i].find("rtph264depay") != std::string::npos && i + 3 < lines.size() &&
                        lines[i + 3] == "Undefined packet type");
    }
    return errors;
}

bool Rebooted(const BoxOnLan &box)
{
    return BoxOnLan::Read(box.Root() + "/console/boxsim.log").find(" reboot ") != std::string::npos;
}

TEST(ManyBoxes, OnTheirOwnPortsEachBoxIsDecodedApartAnswersForItselfAndIsFound)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    const std::vector<std::string> hosts = {"box1", "box2", "box3"};
    TestLan lan({"box1", "box2", "box3", "rx", "pc"});
    ASSERT_TRUE(lan.ok());
    const std::string dir = kes::test::MakeOwnedDir("many-boxes.");
    ASSERT_FALSE(dir.empty());

    // The receivers listen before the boxes boot, so they see every picture sent;
    // the capture tells which box sent each packet.
    LanCapture capture(lan, "rx", "udp dst port 6254 or udp dst port 6264 or udp dst port 6274");
    ASSERT_TRUE(capture.Start()) << capture.Log();
    std::vector<int> receivers;
    for (int i = 0; i < 3; ++i) {
        const Receiver &r = i == 1 ? kH264 : kH265;
        const std::string n = std::to_string(i);
        receivers.push_back(StartGstReceiver(
            lan, "rx",
            "-v udpsrc port=" + std::to_string(VideoPort(i)) +
                " caps=application/x-rtp,media=video,clock-rate=90000," + r.caps + " ! " +
                r.decode + " ! videoconvert ! videoscale ! video/x-raw,format=GRAY8,width=" +
                std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
                " ! filesink location=" + dir + "/pictures" + n + ".gray",
            dir + "/gst" + n + ".log", 240));
        ASSERT_TRUE(WriteFile(dir + "/ports" + n + ".ini", PortFile(i)));
    }
    // The boxes as they ship but for their ports, the second one encoding H.264.
    std::vector<std::unique_ptr<BoxOnLan>> boxes;
    for (int i = 0; i < 3; ++i) {
        boxes.emplace_back(new BoxOnLan(lan, 180, i == 1 ? BoxOnLan::Flash(H264Box) : BoxOnLan::Flash(),
                                        "", hosts[i], dir + "/ports" + std::to_string(i) + ".ini"));
        ASSERT_TRUE(boxes.back()->ok());
    }
    // All within two minutes of a busy machine.
    const double booted = WallSeconds() + 120;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(BoxOnLan::WaitFor(dir + "/gst" + std::to_string(i) + ".log",
                                      "width=(int)1920, height=(int)1080",
                                      std::max(1.0, booted - WallSeconds())))
            << "no picture from " << hosts[i];

    // Once each box has announced itself (its network judged ready), the finder,
    // as an installer runs it, lists the three within its five seconds, each with
    // the address and hardware address the box has.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(BoxOnLan::WaitFor(boxes[i]->Root() + "/console/linkagent.log", "sendto server boot!", 60))
            << hosts[i] << " sent no boot notice";
    double took = 0;
    std::string json;
    std::map<std::string, Found> found = Find(lan, "pc", &took, &json);
    // Its listening takes the five seconds; the rest is starting it on a busy
    // machine.
    EXPECT_LE(took, 15.0);
    EXPECT_EQ(found.size(), 3u) << json;
    for (int i = 0; i < 3; ++i) {
        const std::string address = lan.Addr(hosts[i]);
        ASSERT_EQ(found.count(address), 1u) << hosts[i] << " not found:\n" << json;
        EXPECT_EQ(found[address].mac, FlashedMac(*boxes[i])) << json;
        EXPECT_EQ(found[address].mode, 150) << json;
    }
    // Their status once linkagent's process scan has seen each box's web server
    // and media path (a scan every 30 s).
    for (const double until = WallSeconds() + 70;; found = Find(lan, "pc", &took, &json)) {
        bool all = found.size() == 3;
        for (const auto &box : found)
            all = all && box.second.web && box.second.media;
        if (all || WallSeconds() > until)
            break;
    }
    for (const std::string &host : hosts)
        EXPECT_EQ(found[lan.Addr(host)].status, "0x00DD") << json;

    // Each box's RTSP server and web server answer with that box's address and
    // ports; the description on the web server is DESCRIBE's.
    for (int i = 0; i < 3; ++i) {
        const std::string address = lan.Addr(hosts[i]);
        const std::string answer = Describe(lan, "pc", address);
        EXPECT_NE(answer.find("Content-Base: rtsp://" + address + ":6554/main_stream/\r\n"),
                  std::string::npos)
            << answer;
        EXPECT_NE(answer.find("o=- 7211797 1 IN IP4 " + address + "\r\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("m=video " + std::to_string(VideoPort(i)) + " RTP/AVP"), std::string::npos)
            << answer;
        EXPECT_NE(answer.find("m=audio " + std::to_string(VideoPort(i) + 4) + " RTP/AVP"),
                  std::string::npos)
            << answer;
        const size_t body = answer.find("\r\n\r\n");
        EXPECT_EQ(Fetch(lan, "pc", "http://" + address + "/main_stream.sdp"),
                  body == std::string::npos ? "?" : answer.substr(body + 4));
        const std::string settings =
            Fetch(lan, "pc", "http://" + address + "/cgi-bin/webconf.cgi?info_select_idx=0");
        EXPECT_NE(settings.find("\"ip\":\"" + address + "\""), std::string::npos) << settings;
        // The URL the finder gives players is the one a player opens that box's
        // picture at.
        std::string probed;
        lan.Run("pc", {"timeout", "30", "ffprobe", "-v", "error", "-show_entries",
                       "stream=codec_type", "-of", "csv=p=0", found[address].player},
                &probed);
        EXPECT_NE(probed.find("video"), std::string::npos)
            << hosts[i] << " " << found[address].player << ": " << probed;
    }

    // A player told only the box (its stream description on its web server) plays
    // that box's picture on that box's ports, beside the receiver of the others.
    std::string frames;
    lan.Run("pc", {"timeout", "40", "ffmpeg", "-v", "error", "-i",
                   "http://" + lan.Addr("box3") + "/main_stream.sdp", "-map", "0:v", "-t", "4",
                   "-f", "framecrc", "-"},
            &frames);
    size_t played = 0;
    for (const std::string &line : Split(frames, '\n'))
        played += !line.empty() && line[0] != '#';
    EXPECT_GE(played, 60u) << frames.substr(0, 2000);

    sleep(2);
    for (auto &box : boxes)
        box->Stop();
    std::string fields;
    EXPECT_EQ(capture.Finish({"-d", "udp.port==6254,rtp", "-d", "udp.port==6264,rtp", "-d",
                              "udp.port==6274,rtp", "-T", "fields", "-e", "ip.src", "-e",
                              "udp.dstport", "-e", "rtp.timestamp", "-e", "rtp.p_type"},
                             &fields),
              0)
        << capture.Log();
    WriteFile(dir + "/sent.txt", fields);   // for a look when the test fails
    std::map<int, std::set<std::string>> senders, pictures, types;
    for (const std::string &line : Split(fields, '\n')) {
        const std::vector<std::string> f = Split(line, '\t');
        if (f.size() == 4) {
            const int port = atoi(f[1].c_str());
            senders[port].insert(f[0]);
            pictures[port].insert(f[2]);
            types[port].insert(f[3]);
        }
    }
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i), got = dir + "/pictures" + n + ".gray";
        const int port = VideoPort(i);
        const size_t sent = pictures[port].size();
        EXPECT_EQ(senders[port], std::set<std::string>{lan.Addr(hosts[i])})
            << "who sent to port " << port;
        EXPECT_EQ(types[port], std::set<std::string>{i == 1 ? "96" : "97"}) << "payload types on port " << port;
        EXPECT_GE(sent, 100u) << hosts[i] << " sent too little to judge";
        StopGstReceiver(receivers[i], got, off_t(sent) * kWidth * kHeight);
        EXPECT_EQ(BoxOnLan::Read(got).size() / (kWidth * kHeight), sent)
            << "pictures of " << hosts[i] << " decoded against those sent";
        const std::string log = BoxOnLan::Read(dir + "/gst" + n + ".log");
        const size_t errors = DecodeErrors(log);
        EXPECT_EQ(errors, 0u) << "decoder errors for " << hosts[i] << ":\n" << log.substr(0, 3000);
        EXPECT_FALSE(Rebooted(*boxes[i])) << hosts[i] << " rebooted during the run";
    }
    if (!HasFailure())
        kes::test::RemoveOwnedDir(dir);
    else
        kes::test::KeepOwnedDir(dir);
}

TEST(ManyBoxes, WithTheShippedPortsTheyAreFoundAndAnswerApartButShareTheReceiversPort)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    const std::vector<std::string> hosts = {"box1", "box2", "box3"};
    TestLan lan({"box1", "box2", "box3", "rx", "pc"});
    ASSERT_TRUE(lan.ok());
    std::vector<std::unique_ptr<BoxOnLan>> boxes;
    for (const std::string &host : hosts) {
        boxes.emplace_back(new BoxOnLan(lan, 150, {}, "", host));
        ASSERT_TRUE(boxes.back()->ok());
    }
    // Heartbeats to one port stay apart: each box is listed once, by its address.
    double took = 0;
    std::string json;
    std::map<std::string, Found> found;
    for (const double until = WallSeconds() + 120; found.size() < 3 && WallSeconds() < until;)
        found = Find(lan, "pc", &took, &json);
    EXPECT_EQ(found.size(), 3u) << json;
    for (int i = 0; i < 3; ++i) {
        const std::string address = lan.Addr(hosts[i]);
        EXPECT_EQ(found[address].mac, FlashedMac(*boxes[i])) << json;
        // Each RTSP server describes its own box, on the same ports as the others.
        const std::string answer = Describe(lan, "rx", address);
        EXPECT_NE(answer.find("o=- 7211797 1 IN IP4 " + address + "\r\n"), std::string::npos) << answer;
        EXPECT_NE(answer.find("m=video 6254 RTP/AVP 97"), std::string::npos) << answer;
    }
    // A receiver's port gets every box's picture.
    const double until = WallSeconds() + 60;
    std::set<std::string> senders;
    while (senders.size() < 3 && WallSeconds() < until) {
        sleep(3);
        std::string fields;
        LanCapture look(lan, "rx", "udp dst port 6254");
        ASSERT_TRUE(look.Start()) << look.Log();
        sleep(2);
        look.Finish({"-T", "fields", "-e", "ip.src"}, &fields);
        for (const std::string &line : Split(fields, '\n'))
            if (!line.empty())
                senders.insert(line);
    }
    EXPECT_EQ(senders, (std::set<std::string>{lan.Addr("box1"), lan.Addr("box2"), lan.Addr("box3")}));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Rebooted(*boxes[i])) << hosts[i] << " rebooted during the run";
}

// A box set to an address outside the LAN's subnet (one the installer forgot) is
// still found by its own messages, and reached once the installer's PC takes an
// address of that subnet.
TEST(ManyBoxes, ABoxAtAForgottenAddressIsFoundAndReachedAgain)
{
    if (!TestLan::Available())
        GTEST_SKIP() << "needs root for network namespaces";
    TestLan lan({"box=-", "pc"});
    ASSERT_TRUE(lan.ok());
    const std::string forgotten = "192.168.1.20";
    ASSERT_EQ(lan.Run("box", {"ip", "addr", "add", forgotten + "/24", "brd", "+", "dev", "eth0"}), 0);
    BoxOnLan box(lan, 90);
    ASSERT_TRUE(box.ok());
    double took = 0;
    std::string json;
    std::map<std::string, Found> found;
    for (const double until = WallSeconds() + 60; found.empty() && WallSeconds() < until;)
        found = Find(lan, "pc", &took, &json);
    ASSERT_EQ(found.size(), 1u) << json;
    EXPECT_EQ(found.begin()->first, forgotten) << json;
    EXPECT_EQ(found.begin()->second.mac, FlashedMac(box)) << json;
    ASSERT_EQ(lan.Run("pc", {"ip", "addr", "add", "192.168.1.50/24", "dev", "eth0"}), 0);
    const std::string settings =
        Fetch(lan, "pc", "http://" + forgotten + "/cgi-bin/webconf.cgi?info_select_idx=0");
    EXPECT_NE(settings.find("\"ip\":\"" + forgotten + "\""), std::string::npos) << settings;
    EXPECT_FALSE(Rebooted(box));
}

}  // namespace
