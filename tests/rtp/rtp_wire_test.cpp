// The session's building blocks: the RTP header, the RTCP packets (read back
// with the tests' own reader), the compound reader and the RTCP interval.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rtcp_interval.h"
#include "rtcp_packets.h"
#include "rtcp_parse.h"
#include "rtp_header.h"

using namespace kes::rtp;

namespace {

// Checks the byte-level parts of a session without sockets or clocks. The writers' output is
// compared with fixed bytes or read back through ParseRtcp. Each append function adds one packet
// to the end of the same vector, so a compound is built by calling them in sending order, the
// report first. RtcpReadCompound gets one such compound and several broken ones, and the interval
// functions are compared with results worked out by hand.
TEST(RtpHeader, FieldsSitWhereRfc3550PutsThem)
{
    uint8_t h[12];
    RtpWriteHeader(h, {97, true, 0xBEEF, 0x01020304, 0xA1B2C3D4});
    // 0xE1 is the marker bit 0x80 over payload type 97 (0x61). The larger fields follow with their
    // highest byte first.
    const uint8_t want[12] = {0x80, 0xE1, 0xBE, 0xEF, 1, 2, 3, 4, 0xA1, 0xB2, 0xC3, 0xD4};
    EXPECT_EQ(memcmp(h, want, 12), 0);
    RtpWriteHeader(h, {96, false, 0, 0, 0});
    EXPECT_EQ(h[0], 0x80);
    EXPECT_EQ(h[1], 0x60);
}

TEST(RtcpPackets, SenderReportSdesAndByeReadBack)
{
    std::vector<uint8_t> c;
    RtcpAppendSenderReport(c, 0x11223344, {0xE0000001, 0x80000000, 12345, 7, 7000});
    RtcpAppendSdesCname(c, 0x11223344, "root@box", 8);
    RtcpAppendBye(c, 0x11223344, reinterpret_cast<const uint8_t *>("bye"), 3);
    // 28 bytes of sender report, 20 of SDES and 12 of BYE make 60.
    ASSERT_EQ(c.size() % 4, 0u);
    ParsedRtcp r = ParseRtcp(c);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.types, (std::vector<int>{200, 202, 203}));
    EXPECT_EQ(r.report_ssrc, 0x11223344u);
    EXPECT_EQ(r.ntp_msw, 0xE0000001u);
    EXPECT_EQ(r.ntp_lsw, 0x80000000u);
    EXPECT_EQ(r.rtp_ts, 12345u);
    EXPECT_EQ(r.packets, 7u);
    EXPECT_EQ(r.octets, 7000u);
    EXPECT_EQ(r.cname, "root@box");
    EXPECT_EQ(r.bye_ssrc, 0x11223344u);
    EXPECT_EQ(r.bye_reason, "bye");
    // SR: 7 words; SDES: header, SSRC, 2 + 8 item bytes, a null and padding.
    EXPECT_EQ(c[2] << 8 | c[3], 6);
    // Length fields hold the number of words less one, so 7 words give 6. The SDES packet has 18
    // bytes before its nulls and 20 with them: 5 words, written as 4.
    EXPECT_EQ(c[28 + 3], 4);
}

TEST(RtcpPackets, CnameLengthsPadToWholeWords)
{
    // Every length keeps at least one null octet after the items (RFC 3550 6.5).
    for (size_t len = 0; len < 12; ++len) {
        // With 1 character the packet has 11 bytes and one null fills the word. With 2 it already
        // ends on a word at 12, yet nulls must follow, so it grows to 16.
        std::vector<uint8_t> c;
        RtcpAppendEmptyReceiverReport(c, 1);
        std::string cname(len, 'x');
        RtcpAppendSdesCname(c, 1, cname.data(), len);
        ParsedRtcp r = ParseRtcp(c);
        ASSERT_TRUE(r.ok) << len;
        EXPECT_EQ(r.cname, cname);
        EXPECT_EQ(r.types, (std::vector<int>{201, 202}));
    }
}

TEST(RtcpPackets, ByeWithoutReasonIsTwoWords)
{
    std::vector<uint8_t> c;
    RtcpAppendBye(c, 0xCAFEBABE, nullptr, 0);
    // 0x81 is version 2 with a count of one source, and length 1 stands for two words.
    EXPECT_EQ(c, (std::vector<uint8_t>{0x81, 203, 0, 1, 0xCA, 0xFE, 0xBA, 0xBE}));
}

TEST(RtcpReadCompound, NotesReportsAndByesOfWellFormedPackets)
{
    std::vector<uint8_t> c;
    RtcpAppendSenderReport(c, 5, {});
    RtcpAppendSdesCname(c, 5, "a", 1);
    RtcpAppendBye(c, 6, nullptr, 0);
    std::vector<std::pair<uint32_t, int>> notes;
    auto note = [&](uint32_t ssrc, RtcpSourceNote::Kind k) { notes.push_back({ssrc, k}); };
    ASSERT_TRUE(RtcpReadCompound(c.data(), c.size(), note));
    // The SDES packet between the two leaves no note.
    EXPECT_EQ(notes, (std::vector<std::pair<uint32_t, int>>{{5, RtcpSourceNote::SenderReport},
                                                            {6, RtcpSourceNote::Bye}}));

    // Each entry breaks one rule. A length of 5 claims 24 bytes where 8 are given; 0xA0 is version
    // 2 with the padding bit set; 0x83 announces three sources in a BYE that has room for one.
    struct Bad {
        const char *why;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"empty", {}},
        {"not a word multiple", {0x80, 201, 0, 1, 0, 0, 0, 1, 0}},
        {"version 1", {0x40, 201, 0, 1, 0, 0, 0, 1}},
        {"starts with SDES", {0x81, 202, 0, 1, 0, 0, 0, 1}},
        {"first packet padded", {0xA0, 201, 0, 1, 0, 0, 0, 1}},
        {"length beyond the data", {0x80, 201, 0, 5, 0, 0, 0, 1}},
        {"BYE count beyond its length", {0x80, 201, 0, 1, 0, 0, 0, 1, 0x83, 203, 0, 1, 0, 0, 0, 2}},
    };
    for (const Bad &b : bad)
        EXPECT_FALSE(RtcpReadCompound(b.bytes.data(), b.bytes.size(), note)) << b.why;
}

TEST(RtcpInterval, MinimumShareAndSpread)
{
    RtcpIntervalInput in{};
    in.members = 1;
    in.senders = 1;
    in.we_sent = true;
    in.rtcp_bandwidth = 500;   // 5 % of 10000 bytes/s
    in.avg_rtcp_size = 100;
    in.min_interval = 5;
    in.initial = false;
    // The share alone gives 1 * 100 / 500 = 0.2 s, so the minimum decides.
    EXPECT_DOUBLE_EQ(RtcpDeterministicInterval(in), 5);
    in.initial = true;
    // The first interval uses half the minimum.
    EXPECT_DOUBLE_EQ(RtcpDeterministicInterval(in), 2.5);
    in.initial = false;
    // 200 members, 1 sender: the receivers share 3/4 of the bandwidth, the
    // sender a quarter on its own.
    in.members = 200;
    EXPECT_DOUBLE_EQ(RtcpDeterministicInterval(in), 5);   // 1 * 100 / 125 = 0.8
    in.we_sent = false;
    in.senders = 0;
    // About 53.3 s, now above the minimum: 200 members share 375 bytes a second.
    EXPECT_DOUBLE_EQ(RtcpDeterministicInterval(in), 200 * 100 / 375.0);
    // Many senders: everyone shares the whole RTCP bandwidth.
    in.senders = 100;
    in.we_sent = true;
    // 100 senders are more than a quarter of 200 members, so the split is dropped and the result
    // is 40 s.
    EXPECT_DOUBLE_EQ(RtcpDeterministicInterval(in), 200 * 100 / 500.0);

    // The second argument, from 0 up to but not including 1, is added to 0.5 as a factor. The
    // division by e - 3/2 = 1.21828 turns 5 s into 2.05 s at 0 and 4.10 s at 0.5.
    EXPECT_NEAR(RtcpRandomizedInterval(5, 0), 2.5 / 1.21828, 1e-9);
    EXPECT_NEAR(RtcpRandomizedInterval(5, 0.5), 5 / 1.21828, 1e-9);
    EXPECT_LT(RtcpRandomizedInterval(5, 0.999999), 7.5 / 1.21828);
}

}  // namespace
