// The RTSP answers: what each method is told, and the description's length.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "mi_types.h"
#include "rtp_param_sets.h"
#include "rtp_state.h"
#include "rtsp_answers.h"
#include "rtsp_connections.h"
#include "rtsp_server.h"
#include "sdp.h"

namespace {

// The leading space is deliberate: RtspDate produces one too, and together with the space after
// the header's colon it gives the two spaces in the expected answers.
const char kDate[] = " Mon, Dec 21 2026 09:48:05 GMT";

stRtspAnswerInfo_t Info(const char *own, const char *brd, int video, int audio, uint32_t rate,
                        uint32_t videoType = MI_STREAM_FORMAT_H265)
{
    return {own, brd, video, audio, rate, 0x1234ABCD, videoType};
}

TEST(RtspAnswers, OptionsSetupPlayTeardown)
{
    char out[kRtspAnswerSize];
    const stRtspAnswerInfo_t info = Info("10.0.0.5", "10.0.0.255", 6254, 6258, 48000);
    RtspOptionsAnswer(out, 2, kDate);
    EXPECT_STREQ(out, "RTSP/1.0 200 OK\r\nCSeq: 2\r\nDate:  Mon, Dec 21 2026 09:48:05 GMT\r\n"
                      "Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n");
    // The last argument chooses the port pair: true gives the audio port and the one after it,
    // 6258-6259, and false gives the video pair, 6254-6255.
    RtspSetupAnswer(out, 15, kDate, info, true);
    EXPECT_STREQ(out, "RTSP/1.0 200 OK\r\nCSeq: 15\r\nDate:  Mon, Dec 21 2026 09:48:05 GMT\r\n"
                      "Transport: RTP/AVP;broadcast;destination=10.0.0.255;source=10.0.0.5;"
                      "port=6258-6259\r\nSession: 1234ABCD;timeout=65\r\n\r\n");
    RtspSetupAnswer(out, 3, kDate, info, false);
    EXPECT_NE(strstr(out, ";port=6254-6255\r\n"), nullptr);
    RtspPlayAnswer(out, 4, kDate, info);
    EXPECT_STREQ(out, "RTSP/1.0 200 OK\r\nCSeq: 4\r\nDate:  Mon, Dec 21 2026 09:48:05 GMT\r\n"
                      "Range: npt=0.000-\r\nSession: 1234ABCD\r\n"
                      "RTP-Info: url=rtsp://192.168.101.110:6554/main_stream/track1;seq=0;"
                      "rtptime=0,url=rtsp://192.168.101.110:6554/main_stream/track2;seq=0;"
                      "rtptime=0\r\n\r\n");
    RtspTeardownAnswer(out, 5, kDate);
    EXPECT_STREQ(out, "RTSP/1.0 200 OK\r\nCSeq: 5\r\nDate:  Mon, Dec 21 2026 09:48:05 GMT\r\n\r\n");
}

TEST(RtspAnswers, DescribeLengthIsTheBodyAfterTheHeaders)
{
    const stRtspAnswerInfo_t cases[] = {
        Info("10.0.0.5", "10.0.0.255", 6254, 6258, 48000),
        Info("192.168.101.110", "192.168.101.255", 7000, 7004, 44100),
        Info("1.2.3.4", "255.255.255.255", 1, 65535, 8000),
    };
    for (const stRtspAnswerInfo_t &info : cases) {
        char out[kRtspAnswerSize];
        int len = RtspDescribeAnswer(out, 7, kDate, info);
        std::string answer(out, size_t(len));
        size_t blank = answer.find("\r\n\r\n");
        ASSERT_NE(blank, std::string::npos);
        std::string body = answer.substr(blank + 4);
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(body.size()) + "\r\n"),
                  std::string::npos)
            << info.ownAddr;
        EXPECT_NE(answer.find(std::string("Content-Base: rtsp://") + info.ownAddr +
                              ":6554/main_stream/\r\n"),
                  std::string::npos);
        EXPECT_EQ(body.rfind("v=0\r\no=- 7211797 1 IN IP4 " + std::string(info.ownAddr), 0), 0u);
        EXPECT_NE(body.find("m=audio " + std::to_string(info.clientAudioRtpPort) +
                            " RTP/AVP 96\r\nc=IN IP4 " + info.broadcastAddr),
                  std::string::npos);
        EXPECT_NE(body.find("a=rtpmap:96 L16/" + std::to_string(info.audioSampleRate) + "/2\r\n"),
                  std::string::npos);
        EXPECT_NE(body.find("m=video " + std::to_string(info.clientVideoRtpPort) +
                            " RTP/AVP 97\r\nc=IN IP4 " + info.broadcastAddr),
                  std::string::npos);
        // A description ends with its last attribute line: an empty line after it
        // is no SDP line, and players that parse strictly refuse the whole.
        EXPECT_EQ(body.substr(body.size() - 20), "\r\na=control:track2\r\n");
    }
}

// A key picture as the encoder hands it in: start codes, the parameter sets,
// then a slice.
std::string Frame(const std::vector<std::string> &units)
{
    std::string frame;
    for (const std::string &u : units)
        frame += std::string("\0\0\0\1", 4) + u;
    return frame;
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out += char(b);
    return out;
}

TEST(RtspAnswers, DescriptionNamesTheCodecSentAndTheEncodersParameterSets)
{
    // The parameter sets the box's fixed H.265 text carried, and an H.264 pair.
    const std::string vps = Bytes({0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00,
                                   0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03,
                                   0x00, 0x96, 0xAC, 0x09});
    const std::string sps265 = Bytes({0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x00,
                                      0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x96, 0xA0,
                                      0x03, 0xC0, 0x80, 0x10, 0xE5, 0x8D, 0xAE, 0x49, 0x32, 0x6B,
                                      0x96, 0x70, 0x08, 0x00, 0x00, 0x1F, 0x48, 0x00, 0x07, 0x54,
                                      0xE0, 0x40});
    const std::string pps265 = Bytes({0x44, 0x01, 0xE0, 0x76, 0xB0, 0x26, 0x40});
    const std::string sps264 = Bytes({0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0x50});
    const std::string pps264 = Bytes({0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0});
    const struct {
        uint32_t type;
        std::string key;            // a key picture with its parameter sets
        std::string before, after;  // the picture's lines before and after it went out
    } cases[] = {
        {MI_STREAM_FORMAT_H265, Frame({vps, sps265, pps265, Bytes({0x26, 0x01, 0xAF, 0x00})}),
         "m=video 6254 RTP/AVP 97\r\nc=IN IP4 10.0.0.255\r\nb=AS:2048\r\n"
         "a=rtpmap:97 H265/90000\r\na=control:track2\r\n",
         "a=rtpmap:97 H265/90000\r\na=fmtp:97 profile-space=0;profile-id=1;tier-flag=0;"
         "level-id=150;interop-constraints=000000000000;"
         "sprop-vps=QAEMAf//AWAAAAMAAAMAAAMAAAMAlqwJ;"
         "sprop-sps=QgEBAWAAAAMAAAMAAAMAAAMAlqADwIAQ5Y2uSTJrlnAIAAAfSAAHVOBA;"
         "sprop-pps=RAHgdrAmQA==\r\na=control:track2\r\n"},
        {MI_STREAM_FORMAT_H264, Frame({sps264, pps264, Bytes({0x65, 0x88, 0x84, 0x00})}),
         "m=video 6254 RTP/AVP 96\r\nc=IN IP4 10.0.0.255\r\nb=AS:2048\r\n"
         "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\na=control:track2\r\n",
         "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1;profile-level-id=64001F;"
         "sprop-parameter-sets=Z2QAH6zZQFA=,aOvjyyLA\r\na=control:track2\r\n"},
    };
    for (const auto &k : cases) {
        RtpForgetParamSets();
        const stRtspAnswerInfo_t info = Info("10.0.0.5", "10.0.0.255", 6254, 6258, 48000, k.type);
        char out[kRtspAnswerSize];
        RtpSdpBody(out, sizeof(out), info);
        EXPECT_NE(std::string(out).find(k.before), std::string::npos) << out;
        const std::string slice = Frame({Bytes({0x02, 0x01, 0xD0}), Bytes({0x41, 0x9A})});
        EXPECT_FALSE(RtpNoteParamSets(k.type, reinterpret_cast<const uint8_t *>(slice.data()),
                                      uint32_t(slice.size())));
        const uint32_t generation = RtpParamSetsGeneration();
        EXPECT_TRUE(RtpNoteParamSets(k.type, reinterpret_cast<const uint8_t *>(k.key.data()),
                                     uint32_t(k.key.size())));
        EXPECT_NE(RtpParamSetsGeneration(), generation);
        RtpSdpBody(out, sizeof(out), info);
        EXPECT_NE(std::string(out).find(k.after), std::string::npos) << out;
        // The same sets again change nothing the descriptions hold.
        const uint32_t same = RtpParamSetsGeneration();
        RtpNoteParamSets(k.type, reinterpret_cast<const uint8_t *>(k.key.data()),
                         uint32_t(k.key.size()));
        EXPECT_EQ(RtpParamSetsGeneration(), same);
        // The standard server's description: the same picture lines, no address.
        const std::string standard = RtspStdSdpBody(info);
        EXPECT_NE(standard.find(k.after), std::string::npos) << standard;
        EXPECT_NE(standard.find("m=video 0 RTP/AVP " +
                                std::to_string(k.type == MI_STREAM_FORMAT_H264 ? 96 : 97)),
                  std::string::npos);
        EXPECT_EQ(standard.find("10.0.0.255"), std::string::npos);
    }
    RtpForgetParamSets();
}

TEST(RtspAnswers, SequenceNumberAndDate)
{
    EXPECT_EQ(RtspCSeq("OPTIONS * RTSP/1.0\r\nCSeq:    15\r\n\r\n"), 15);
    // A request without the header counts as number 0 and is not an error.
    EXPECT_EQ(RtspCSeq("OPTIONS * RTSP/1.0\r\n\r\n"), 0);
    // The clock decides the rest of the text, so only the leading space and the ending are
    // checked.
    char date[64];
    RtspDate(date, sizeof(date));
    EXPECT_EQ(date[0], ' ');
    EXPECT_EQ(std::string(date).substr(strlen(date) - 4), " GMT");
}

// rtp_pease_msg on one end of a socket pair.
class PeaseMsg : public ::testing::Test {
protected:
    // The first descriptor is the server's end, handed to rtp_pease_msg; the second plays the
    // client. The connection count is global and is reset so that earlier tests leave no trace.
    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
        RtpGlobal().conn.count = 0;
    }
    void TearDown() override
    {
        if (RtpGlobal().conn.count == 0)
            close(fds_[0]);
        RtpGlobal().conn.count = 0;
        close(fds_[1]);
    }
    // The answer has been sent by the time rtp_pease_msg returns, so no waiting is needed, and an
    // empty string means none was sent. Reading it also empties the socket for the next case.
    std::string Answer()
    {
        char buf[kRtspAnswerSize + 1];
        ssize_t n = recv(fds_[1], buf, kRtspAnswerSize, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, size_t(n)) : "";
    }
    int fds_[2];
};

TEST_F(PeaseMsg, MethodsFoundAnywhereInTheText)
{
    // Result 0 stands both for OPTIONS and for a method that is not known, so the number alone
    // cannot tell them apart. The answer does: a null answerHas means that nothing may have been
    // sent.
    const struct {
        const char *request;
        int result;
        const char *answerHas;
    } cases[] = {
        {"OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n", 0, "Public: "},
        {"DESCRIBE rtsp://a/ RTSP/1.0\r\nCSeq: 3\r\n\r\n", 1, "Content-Type: application/sdp"},
        {"SETUP rtsp://a/track2 RTSP/1.0\r\nCSeq: 4\r\n\r\n", 2, "Transport: RTP/AVP;broadcast"},
        {"PLAY rtsp://a/ RTSP/1.0\r\nCSeq: 5\r\n\r\n", 3, "RTP-Info: "},
        // The first name in the search order decides, wherever it stands.
        {"PLAY rtsp://a/ RTSP/1.0\r\nX-Note: SETUP\r\nCSeq: 6\r\n\r\n", 2, "Transport: "},
        {"GET_PARAMETER rtsp://a/ RTSP/1.0\r\nCSeq: 7\r\n\r\n", 0, nullptr},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(rtp_pease_msg(k.request, fds_[0]), k.result) << k.request;
        std::string answer = Answer();
        if (k.answerHas == nullptr)
            EXPECT_EQ(answer, "") << k.request;
        else
            EXPECT_NE(answer.find(k.answerHas), std::string::npos) << k.request << answer;
    }
    EXPECT_EQ(rtp_pease_msg(nullptr, fds_[0]), -1);
}

TEST_F(PeaseMsg, TeardownClosesTheConnection)
{
    stRtspConnState_t &conn = RtpGlobal().conn;
    // Registered first so that TEARDOWN has an entry to remove, which brings the count from 1 back
    // to 0.
    ASSERT_EQ(RtspAddConnection(fds_[0], 0), 0);
    EXPECT_EQ(rtp_pease_msg("TEARDOWN rtsp://a/ RTSP/1.0\r\nCSeq: 8\r\n\r\n", fds_[0]), 4);
    // The answer can still be read after the server's end is closed, because bytes sent before a
    // close stay queued for the peer.
    EXPECT_EQ(Answer().rfind("RTSP/1.0 200 OK\r\nCSeq: 8\r\n", 0), 0u);
    EXPECT_EQ(conn.count, 0);
    char byte;
    // This read blocks, so it would hang if the server's end were still open; 0 is the end of the
    // stream.
    EXPECT_EQ(recv(fds_[1], &byte, 1, 0), 0) << "the box's end is closed";
}

TEST(KeepAlive, FailsAtTheFirstOption)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // A Unix socket takes SO_KEEPALIVE but no TCP option.
    testing::internal::CaptureStderr();
    EXPECT_EQ(SetTcpKeepAlive(fds[0], 5, 1, 3), -1);
    // Only the start of the message is compared. Its naming the idle time shows that SO_KEEPALIVE
    // itself had passed.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Set keepalive idle fail", 0), 0u);
    close(fds[0]);
    close(fds[1]);
    // An unconnected TCP socket already accepts these options, so no peer is needed for the
    // success case.
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(SetTcpKeepAlive(tcp, 5, 1, 3), 0);
    close(tcp);
}

}  // namespace
