// Request framing: whole requests out of whatever TCP delivered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtsp_request.h"

namespace {

const std::string kOptions = "OPTIONS * RTSP/1.0\r\nCSeq: 2\r\n\r\n";
// The body is five bytes, a, b, CR, LF and c, so framing has to count them rather than look for a
// line end. The lower-case name and double space must not hide the length.
const std::string kAnnounce =
    "SET_PARAMETER rtsp://a/ RTSP/1.0\r\nCSeq: 3\r\ncontent-length:  5\r\n\r\nab\r\nc";

// Feeds the text in pieces of the given size and collects what was framed.
std::vector<std::string> Framed(const std::string &text, size_t piece, RtspFraming *last)
{
    std::vector<std::string> out;
    // What a piece leaves unfinished stays in input until the next piece completes it.
    std::string input, request;
    *last = kRtspNeedMore;
    for (size_t at = 0; at < text.size(); at += piece) {
        input += text.substr(at, piece);
        // One piece may complete several requests, so this runs until the result is zero or less,
        // as kRtspNeedMore and kRtspTooLong must both be.
        while ((*last = RtspTakeRequest(&input, &request)) > 0)
            out.push_back(request);
        if (*last == kRtspTooLong)
            break;
    }
    return out;
}

TEST(RtspRequest, WholeRequestsHoweverTheBytesCame)
{
    // The stray empty line before the last request must neither be framed by itself nor stick to
    // what follows.
    const std::string three = kOptions + kAnnounce + "\r\n" + kOptions;
    for (size_t piece : {size_t(1), size_t(7), size_t(30), three.size()}) {
        RtspFraming last;
        const std::vector<std::string> got = Framed(three, piece, &last);
        ASSERT_EQ(got.size(), 3u) << piece;
        EXPECT_EQ(got[0], kOptions);
        EXPECT_EQ(got[1], kAnnounce) << "the body belongs to its request";
        EXPECT_EQ(got[2], kOptions);
        EXPECT_EQ(last, kRtspNeedMore);
    }
}

TEST(RtspRequest, InterleavedFramesAndTooLongRequests)
{
    RtspFraming last;
    // The length is spelled out because the text holds a zero byte: four bytes of prefix, the last
    // two saying 4, then abcd. Pieces of 3 cut inside that length.
    const std::string rr = std::string("$\1\0\4abcd", 8);
    std::vector<std::string> got = Framed(rr + kOptions, 3, &last);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], rr);
    EXPECT_EQ(got[1], kOptions);

    const struct {
        const char *what;
        std::string text;
    } tooLong[] = {
        {"endless header", "OPTIONS * RTSP/1.0\r\nX: " + std::string(kRtspMaxRequest, 'a')},
        {"huge body", "OPTIONS * RTSP/1.0\r\nContent-Length: 99999999\r\n\r\n"},
        {"negative body", "OPTIONS * RTSP/1.0\r\nContent-Length: -1\r\n\r\n"},
        {"bad length", "OPTIONS * RTSP/1.0\r\nContent-Length: 5x\r\n\r\n"},
    };
    for (const auto &k : tooLong) {
        got = Framed(k.text, 100, &last);
        EXPECT_TRUE(got.empty()) << k.what;
        EXPECT_EQ(last, kRtspTooLong) << k.what;
    }
}

TEST(RtspRequest, HeaderValues)
{
    const std::string r = "SETUP rtsp://a/track1 RTSP/1.0\r\nCSeq: 4\r\n"
                          "transport:  RTP/AVP;unicast;client_port=5000-5001 \r\n\r\n";
    EXPECT_EQ(RtspHeader(r, "Transport"), "RTP/AVP;unicast;client_port=5000-5001");
    EXPECT_EQ(RtspHeader(r, "CSeq"), "4");
    EXPECT_EQ(RtspHeader(r, "Session"), "");
    // The request line has a colon too, right after this text, but is no header.
    EXPECT_EQ(RtspHeader(r, "SETUP rtsp"), "");
}

}  // namespace
