/*
 * Loads port files through both overloads of get_dev_port_config_init and checks return code,
 * ports and console text. The type of the struct passed in selects the overload: three ports for
 * the link struct, an agreement and eight ports for the media struct. Each test writes its file
 * into the box root, captures standard output around the call and then looks at the struct. The
 * common rule is that the struct ends up with usable values whatever the file holds, while the
 * return code tells only whether a document could be read and parsed.
 */
#include "port_config.h"

#include "box_root.h"

#include <fcntl.h>

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const char kPortFile[] = "customer/dev_port_config.ini";

class PortConfigTest : public BoxRootTest {
protected:
    // A port file holding one "dev_config" object with the given members.
    void WriteConfig(const std::string &members)
    {
        // The members go in as raw JSON text, so callers write the quotes and commas themselves.
        Write(kPortFile, "{\"dev_config\":{" + members + "}}");
    }
};

// A valid document padded with blanks to size bytes.
std::string Padded(size_t size)
{
    // The document itself has 42 characters, so size must be at least that or resize would cut it.
    // Blanks after the closing brace leave the JSON valid, which makes the length the only thing
    // that varies.
    std::string doc = "{\"dev_config\":{\"heart_port\":\"3000--3001\"}}";
    doc.resize(size, ' ');
    return doc;
}

TEST_F(PortConfigTest, LinkagentPortsAndTheirDefaults)
{
    // A missing, empty or unparsable file gives -1; a parsed one gives 0 even if no member is
    // usable. Defaults apply to each port alone: "3000" sets the local port and leaves 2021 for
    // the other, and in "0--70000" both numbers fall outside 1 to 65535, so both defaults stay.
    struct Case {
        const char *name;
        const char *file;  // null: no file
        int rc, local, dest, ins;
    } cases[] = {
        {"no file", nullptr, -1, 2020, 2021, 4321},
        {"both members", "{\"dev_config\":{\"heart_port\":\"3000--3001\",\"ins_port\":\"5000\"}}",
         0, 3000, 3001, 5000},
        {"not JSON", "heart_port=3000--3001", -1, 2020, 2021, 4321},
        {"empty", "", -1, 2020, 2021, 4321},
        {"no dev_config", "{\"heart_port\":\"3000--3001\"}", 0, 2020, 2021, 4321},
        {"numbers, not texts", "{\"dev_config\":{\"heart_port\":3000,\"ins_port\":5000}}", 0,
         2020, 2021, 4321},
        {"one number of the range", "{\"dev_config\":{\"heart_port\":\"3000\"}}", 0, 3000, 2021,
         4321},
        {"ports out of range", "{\"dev_config\":{\"heart_port\":\"0--70000\",\"ins_port\":\"-1\"}}",
         0, 2020, 2021, 4321},
        {"highest port", "{\"dev_config\":{\"heart_port\":\"65535--1\",\"ins_port\":\"65535\"}}",
         0, 65535, 1, 65535},
    };
    for (const Case &c : cases) {
        // Without this the "no file" case would depend on its place in the table.
        unlink(Path(kPortFile).c_str());
        if (c.file != nullptr)
            Write(kPortFile, c.file);
        // -7 is neither a default nor a valid port, so a field the loader skips shows up in the
        // checks.
        stLinkPortConfig_t ports = {-7, -7, -7};
        CaptureStdout();
        EXPECT_EQ(get_dev_port_config_init(&ports), c.rc) << c.name;
        // The text is dropped, but the call is needed: it ends the capture, and googletest allows
        // only one capture of standard output at a time.
        GetCapturedStdout();
        EXPECT_EQ(ports.heartLocalPort, c.local) << c.name;
        EXPECT_EQ(ports.heartDestPort, c.dest) << c.name;
        EXPECT_EQ(ports.insPort, c.ins) << c.name;
    }
}

TEST_F(PortConfigTest, ReadsOnlyFilesShorterThanItsBuffer)
{
    stLinkPortConfig_t ports;
    // 1023 bytes is the longest file accepted.
    Write(kPortFile, Padded(1023));
    CaptureStdout();
    EXPECT_EQ(get_dev_port_config_init(&ports), 0);
    GetCapturedStdout();
    EXPECT_EQ(ports.heartLocalPort, 3000);

    // ports still holds 3000 and 3001 from the good read, so the defaults seen below must have
    // been written by the failing call itself.
    for (size_t size : {1024, 1025, 4096}) {
        Write(kPortFile, Padded(size));
        CaptureStdout();
        EXPECT_EQ(get_dev_port_config_init(&ports), -1) << size;
        EXPECT_NE(GetCapturedStdout().find("read config.ini is failed"), std::string::npos);
        EXPECT_EQ(ports.heartLocalPort, 2020) << size;
        EXPECT_EQ(ports.heartDestPort, 2021) << size;
    }
}

TEST_F(PortConfigTest, LinkagentTexts)
{
    CaptureStdout();
    stLinkPortConfig_t ports;
    get_dev_port_config_init(&ports);
    std::string out = GetCapturedStdout();
    // rfind with position 0 tests for a prefix. The line number that follows is left out of the
    // comparison, so moving code in the loader does not break the test.
    EXPECT_EQ(out.rfind("func(get_dev_port_config_init),line[", 0), 0u) << out;
    EXPECT_NE(out.find("],open dev port config.ini is failed\n"), std::string::npos) << out;

    // An opened but never closed object makes the parser fail, which has its own message, apart
    // from that of a file that cannot be opened.
    Write(kPortFile, "{");
    CaptureStdout();
    get_dev_port_config_init(&ports);
    EXPECT_NE(GetCapturedStdout().find("],cjson pares is failed\n"), std::string::npos);

    WriteConfig("\"heart_port\":\"3000--3001\",\"ins_port\":\"4000\"");
    CaptureStdout();
    get_dev_port_config_init(&ports);
    out = GetCapturedStdout();
    EXPECT_NE(out.find("],cjson pares heart_port=3000,3001\n"), std::string::npos) << out;
    EXPECT_NE(out.find("],cjson pares ins_port=4000\n"), std::string::npos) << out;
}

// A program started with its standard input closed gets descriptor 0 for the file;
// that is a good descriptor.
TEST_F(PortConfigTest, DescriptorZeroIsAFile)
{
    WriteConfig("\"heart_port\":\"3000--3001\"");
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    stLinkPortConfig_t ports;
    CaptureStdout();
    int rc = get_dev_port_config_init(&ports);
    GetCapturedStdout();
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ports.heartLocalPort, 3000);
}

TEST_F(PortConfigTest, MediacastPortsAndTheirDefaults)
{
    // The first number of a range is the video RTP port and the last one the audio RTCP port;
    // their partners are counted from them. "7000--7005" gives 7000 and 7001 for video, 7004 and
    // 7005 for audio. "65535--1" would need 65536 and 0, so the defaults stay, while "65534--2"
    // just fits with 65534, 65535, 1 and 2. An agreement of 257 keeps its low 8 bits, which is 1.
    struct Case {
        const char *name;
        const char *members;  // null: no file
        int rc, agreement;
        int server[4], client[4];
    } cases[] = {
        {"no file", nullptr, -1, 2, {6252, 6253, 6256, 6257}, {6254, 6255, 6258, 6259}},
        {"server ports", "\"server_port\":\"7000--7005\"", 0, 2, {7000, 7001, 7004, 7005},
         {6254, 6255, 6258, 6259}},
        {"all members",
         "\"media_agreement\":\"1\",\"server_port\":\"7000--7005\",\"client_port\":\"8000--8009\"",
         0, 1, {7000, 7001, 7004, 7005}, {8000, 8001, 8008, 8009}},
        {"agreement kept in 8 bits", "\"media_agreement\":\"257\"", 0, 1,
         {6252, 6253, 6256, 6257}, {6254, 6255, 6258, 6259}},
        {"pairs that leave the port range", "\"server_port\":\"65535--1\"", 0, 2,
         {6252, 6253, 6256, 6257}, {6254, 6255, 6258, 6259}},
        {"pairs at the ends of the range", "\"client_port\":\"65534--2\"", 0, 2,
         {6252, 6253, 6256, 6257}, {65534, 65535, 1, 2}},
        {"not a range", "\"server_port\":\"x--y\",\"client_port\":7000", 0, 2,
         {6252, 6253, 6256, 6257}, {6254, 6255, 6258, 6259}},
    };
    for (const Case &c : cases) {
        unlink(Path(kPortFile).c_str());
        if (c.members != nullptr)
            WriteConfig(c.members);
        stMediaPortConfig_t p;
        // Fills the struct with a pattern that matches none of the expected values, so a field
        // left unwritten fails the checks, also in the case without a file.
        memset(&p, 0x55, sizeof(p));
        CaptureStdout();
        EXPECT_EQ(get_dev_port_config_init(&p), c.rc) << c.name;
        GetCapturedStdout();
        EXPECT_EQ(p.mediaAgreement, c.agreement) << c.name;
        // Order matters here: video RTP, video RTCP, audio RTP, audio RTCP, as in the arrays of
        // the table.
        int server[4] = {p.serverVideoRtpPort, p.serverVideoRtcpPort, p.serverAudioRtpPort,
                         p.serverAudioRtcpPort};
        int client[4] = {p.clientVideoRtpPort, p.clientVideoRtcpPort, p.clientAudioRtpPort,
                         p.clientAudioRtcpPort};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(server[i], c.server[i]) << c.name << " server " << i;
            EXPECT_EQ(client[i], c.client[i]) << c.name << " client " << i;
        }
    }
}

TEST_F(PortConfigTest, MediacastTexts)
{
    WriteConfig("\"media_agreement\":\"1\",\"server_port\":\"7000--7005\"");
    stMediaPortConfig_t ports;
    CaptureStdout();
    get_dev_port_config_init(&ports);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("],cjson pares agreement=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("],cjson pares server_video_port=7000,7001. server_audio_port=7004,7005\n"),
              std::string::npos) << out;
    // The file has no client_port, yet the line is printed with the default client ports.
    EXPECT_NE(out.find("],cjson pares client_video_port=6254,6255. client_audio_port=6258,6259\n"),
              std::string::npos) << out;
}

} // namespace
