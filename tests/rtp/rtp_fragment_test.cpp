// NAL units into single NAL unit packets and fragmentation units (RFC 6184 FU-A,
// RFC 7798 FU), checked byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "recording_sink.h"
#include "rtp_fragment.h"

namespace {

// A buffer holding one spare byte and then the NAL unit: header bytes, then a
// payload that counts up so that every fragment's place can be checked.
std::vector<uint8_t> NalBuffer(std::vector<uint8_t> header, uint32_t len)
{
    std::vector<uint8_t> buf(1 + len);
    buf[0] = 0xEE;
    for (uint32_t i = 0; i < len; ++i)
        buf[1 + i] = i < header.size() ? header[i] : uint8_t(i * 7 + 3);
    return buf;
}

TEST(RtpFragment, H264FuaHeadersReadLikeRfc6184)
{
    // IDR slice: F=0, NRI=3, type 5, in three fragments.
    std::vector<uint8_t> buf = NalBuffer({0x65}, 1 + 1442 + 1442 + 10);
    std::vector<uint8_t> orig = buf;
    RecordingSink sink;
    ASSERT_EQ(rtp_split_packet_send(&sink, buf.data(), uint32_t(buf.size() - 1), 96, 3000, true),
              0);
    ASSERT_EQ(sink.Sizes(), (std::vector<uint32_t>{1444, 1444, 12}));
    //                 FU indicator      FU header
    //                 F NRI Type=28     S E R Type=5
    const uint8_t heads[3][2] = {{0x7C, 0x85}, {0x7C, 0x05}, {0x7C, 0x45}};
    std::vector<uint8_t> payload;
    for (int k = 0; k < 3; ++k) {
        const SentPacket &p = sink.packets[k];
        EXPECT_EQ(p.bytes[0], heads[k][0]) << "packet " << k;
        EXPECT_EQ(p.bytes[1], heads[k][1]) << "packet " << k;
        EXPECT_EQ(p.pt, 96);
        payload.insert(payload.end(), p.bytes.begin() + 2, p.bytes.end());
    }
    // The fragments' payloads are the NAL unit without its header, in order.
    EXPECT_EQ(payload, std::vector<uint8_t>(orig.begin() + 2, orig.end()));
    // Written in place: the first packet starts at the byte before the NAL unit.
    EXPECT_EQ(sink.packets[0].where, buf.data());
}

TEST(RtpFragment, H265FuHeadersReadLikeRfc7798)
{
    // IDR_W_RADL (type 19), LayerId 0, TID 1: NAL header 26 01.
    std::vector<uint8_t> buf = NalBuffer({0x26, 0x01}, 2 + 1441 + 1441 + 7);
    std::vector<uint8_t> orig = buf;
    RecordingSink sink;
    ASSERT_EQ(rtp_split_packet_send(&sink, buf.data(), uint32_t(buf.size() - 1), 97, 1500, false),
              0);
    ASSERT_EQ(sink.Sizes(), (std::vector<uint32_t>{1444, 1444, 10}));
    //                 payload header        FU header
    //                 F Type=49 LayerId TID S E FuType=19
    const uint8_t heads[3][3] = {{0x62, 0x01, 0x93}, {0x62, 0x01, 0x13}, {0x62, 0x01, 0x53}};
    std::vector<uint8_t> payload;
    for (int k = 0; k < 3; ++k) {
        const SentPacket &p = sink.packets[k];
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(p.bytes[b], heads[k][b]) << "packet " << k << " byte " << b;
        EXPECT_EQ(p.pt, 97);
        payload.insert(payload.end(), p.bytes.begin() + 3, p.bytes.end());
    }
    EXPECT_EQ(payload, std::vector<uint8_t>(orig.begin() + 3, orig.end()));
    EXPECT_EQ(sink.packets[0].where, buf.data());
}

TEST(RtpFragment, ForbiddenBitAndLayerBitsCarryOver)
{
    // H.264: F and NRI go into the FU indicator. H.265: F and the top LayerId bit
    // stay in the payload header, TID stays in the second byte.
    std::vector<uint8_t> avc = NalBuffer({0xC1}, 2000);
    std::vector<uint8_t> hevc = NalBuffer({0x83, 0x07}, 2000);
    RecordingSink a, h;
    rtp_split_packet_send(&a, avc.data(), 2000, 96, 0, false);
    rtp_split_packet_send(&h, hevc.data(), 2000, 97, 0, false);
    EXPECT_EQ(a.packets[0].bytes[0], 0xDC);
    EXPECT_EQ(a.packets[0].bytes[1], 0x81);
    EXPECT_EQ(h.packets[0].bytes[0], 0xE3);
    EXPECT_EQ(h.packets[0].bytes[1], 0x07);
    EXPECT_EQ(h.packets[0].bytes[2], 0x81);
}

struct SplitCase {
    const char *name;
    uint8_t pt;
    uint32_t len;
    std::vector<uint32_t> sizes;
};

class RtpSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RtpSplit, PacketSizesAndWhereMarkerAndIncrementGo)
{
    const SplitCase &c = GetParam();
    std::vector<uint8_t> buf =
        NalBuffer(c.pt == 96 ? std::vector<uint8_t>{0x41} : std::vector<uint8_t>{0x02, 0x01},
                  c.len);
    std::vector<uint8_t> orig = buf;
    RecordingSink sink;
    ASSERT_EQ(rtp_split_packet_send(&sink, buf.data(), c.len, c.pt, 2999, true), 0);
    ASSERT_EQ(sink.Sizes(), c.sizes);
    size_t n = sink.packets.size();
    for (size_t k = 0; k < n; ++k) {
        bool last = k + 1 == n;
        EXPECT_EQ(sink.packets[k].mark, last) << "packet " << k;
        EXPECT_EQ(sink.packets[k].inc, last ? 2999u : 0u) << "packet " << k;
    }
    if (n == 1) {
        // A single NAL unit packet is the NAL unit itself, untouched.
        EXPECT_EQ(sink.packets[0].bytes, std::vector<uint8_t>(orig.begin() + 1, orig.end()));
        EXPECT_EQ(buf, orig);
        return;
    }
    size_t fu = c.pt == 96 ? 1 : 2;   // index of the FU header
    for (size_t k = 0; k < n; ++k) {
        uint8_t flags = sink.packets[k].bytes[fu] & 0xC0;
        EXPECT_EQ(flags, (k == 0 ? 0x80 : 0) | (k + 1 == n ? 0x40 : 0)) << "packet " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtpSplit,
    ::testing::Values(
        SplitCase{"H265_1444_Single", 97, 1444, {1444}},
        SplitCase{"H265_1445_OneFullAndFive", 97, 1445, {1444, 5}},
        SplitCase{"H265_5000", 97, 5000, {1444, 1444, 1444, 678}},
        SplitCase{"H264_1444_Single", 96, 1444, {1444}},
        SplitCase{"H264_1445_OneFullAndFour", 96, 1445, {1444, 4}},
        SplitCase{"H264_2885_TwoFullNoRest", 96, 2885, {1444, 1444}},
        SplitCase{"H264_1_Single", 96, 1, {1}}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

TEST(RtpFragment, RefusesNoSinkNoBufferOrEmptyNal)
{
    uint8_t buf[8] = {};
    RecordingSink sink;
    EXPECT_EQ(rtp_split_packet_send(nullptr, buf, 4, 96, 0, false), -1);
    EXPECT_EQ(rtp_split_packet_send(&sink, nullptr, 4, 96, 0, false), -1);
    EXPECT_EQ(rtp_split_packet_send(&sink, buf, 0, 96, 0, false), -1);
    EXPECT_TRUE(sink.packets.empty());
}

}  // namespace
