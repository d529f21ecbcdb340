// Picture frames into NAL units, sound blocks into chunks, and the timestamp
// increments between their presentation times.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "recording_sink.h"
#include "rtp_audio_block.h"
#include "rtp_pts.h"
#include "rtp_video_frame.h"

namespace {

// Times are in microseconds, rate and ticks in units per second and whole units: 33333 us at 90000
// is 2999.97 ticks, and the fraction is cut off, not rounded.
struct PtsCase {
    uint64_t now, previous;
    uint32_t rate, ticks;
};

TEST(RtpPts, TicksBetweenPresentationTimes)
{
    // Too large for 32 bits, so the plain cases also run with the high halves of both times set.
    const uint64_t base = 1700000000000000ull;
    // In the first wrapping row the low half of the earlier time is 10 below the wrap, so 33323 +
    // 10 gives 33333 us. In the second the full times lie 5 x 2^32 + 33333 us apart, and still
    // just the 33333 counts.
    const PtsCase cases[] = {
        {base + 33333, base, 90000, 2999},        // 30 frames a second
        {base + 21334, base, 48000, 1024},        // 1024 samples at 48 kHz
        {base + 21333, base, 48000, 1023},        // rounded down
        {base + 33333, 0, 90000, 0},              // nothing to measure from
        {0, base, 90000, 0},
        {base + 33333, base, 0, 0},               // no rate
        // The low 32 bits wrap between the frames: only they count.
        {(5ull << 32) + 33323, (4ull << 32) + 0xFFFFFFF6ull, 90000, 2999},
        {(9ull << 32) + 1000, (4ull << 32) + 1000 - 33333, 90000, 2999},
    };
    for (const PtsCase &c : cases)
        EXPECT_EQ(rtp_Calculation_pts(c.now, c.previous, c.rate), c.ticks)
            << c.now << " - " << c.previous << " at " << c.rate;
}

// A frame built from NAL units, each after a 4-byte start code.
std::vector<uint8_t> Frame(const std::vector<std::vector<uint8_t>> &nals)
{
    // The start codes count towards the frame's length: an 8-byte NAL unit makes a 12-byte frame.
    std::vector<uint8_t> f;
    for (const auto &n : nals) {
        f.insert(f.end(), {0, 0, 0, 1});
        f.insert(f.end(), n.begin(), n.end());
    }
    return f;
}

std::vector<uint8_t> Nal(std::vector<uint8_t> head, size_t len)
{
    // The filler must not be zero, or the padding could form a start code and split the unit. A
    // len shorter than head would cut the head off.
    head.resize(len, 0x5A);
    return head;
}

// The two tags meet opposite fates at the end of a frame: the H.264 one goes out as a packet of
// its own, the H.265 one is left out.
const std::vector<uint8_t> kH264Tag = {0x1E, 0x00, 0x53, 0x53};
const std::vector<uint8_t> kH265Tag = {0x3C, 0x00, 0x53, 0x53};
constexpr uint64_t kPts = 1700000000000000ull;

TEST(RtpVideoFrame, H264FrameEndsWithItsTagCarryingMarkerAndIncrement)
{
    std::vector<uint8_t> frame =
        Frame({Nal({0x67}, 10), Nal({0x68}, 5), Nal({0x65}, 3000), kH264Tag});
    // 33333 us before the frame, which makes the expected increment 2999 at the 90000 Hz video
    // clock.
    uint64_t last = kPts - 33333;
    RecordingSink sink;
    ASSERT_EQ(rtp_send_video_frame(&sink, frame.data(), uint32_t(frame.size()), true, kPts, &last,
                                   96),
              0);
    // SPS, PPS, the IDR slice in three FU-A (2999 = 2 x 1442 + 115), the tag.
    ASSERT_EQ(sink.Sizes(), (std::vector<uint32_t>{10, 5, 1444, 1444, 117, 4}));
    for (size_t k = 0; k + 1 < sink.packets.size(); ++k) {
        EXPECT_FALSE(sink.packets[k].mark) << k;
        EXPECT_EQ(sink.packets[k].inc, 0u) << k;
    }
    EXPECT_EQ(sink.packets.back().bytes, kH264Tag);
    EXPECT_TRUE(sink.packets.back().mark);
    EXPECT_EQ(sink.packets.back().inc, 2999u);
    // A frame that ends moves the stored time to its own, so the next one is measured from here.
    EXPECT_EQ(last, kPts);
    EXPECT_EQ(sink.packets[0].bytes[0], 0x67);
    // First fragment of the slice: the top three bits of 0x65 (0x60) joined with FU-A type 28
    // (0x1C) give 0x7C.
    EXPECT_EQ(sink.packets[2].bytes[0], 0x7C);
}

TEST(RtpVideoFrame, H265EndTagIsDroppedAndTheSliceCarriesTheMarker)
{
    // The slice loses its 2-byte header, and the other 1443 bytes split into 1441 and 2. With 3
    // header bytes on each fragment that makes packets of 1444 and 5.
    std::vector<uint8_t> frame = Frame({Nal({0x40, 0x01}, 20), Nal({0x02, 0x01}, 1445), kH265Tag});
    uint64_t last = kPts - 33333;
    RecordingSink sink;
    rtp_send_video_frame(&sink, frame.data(), uint32_t(frame.size()), true, kPts, &last, 97);
    ASSERT_EQ(sink.Sizes(), (std::vector<uint32_t>{20, 1444, 5}));
    EXPECT_TRUE(sink.packets[2].mark);
    EXPECT_EQ(sink.packets[2].inc, 2999u);
    EXPECT_EQ(sink.packets[2].bytes[2], 0x41);   // end bit, type 1
    EXPECT_FALSE(sink.packets[1].mark);
}

TEST(RtpVideoFrame, FrameEndClearSendsMarkerAndIncrementZero)
{
    // The first unit fits one packet. The second leaves 2998 bytes after its header, 2 x 1441 +
    // 116, hence three fragments and four packets in all.
    std::vector<uint8_t> frame = Frame({Nal({0x02, 0x01}, 100), Nal({0x02, 0x01}, 3000)});
    uint64_t last = kPts - 33333;
    RecordingSink sink;
    rtp_send_video_frame(&sink, frame.data(), uint32_t(frame.size()), false, kPts, &last, 97);
    ASSERT_EQ(sink.packets.size(), 4u);
    for (const SentPacket &p : sink.packets) {
        EXPECT_FALSE(p.mark);
        EXPECT_EQ(p.inc, 0u);
    }
    // The stored time must stay put while the frame is still open. Were it moved here, the call
    // that ends the frame would measure too short a step.
    EXPECT_EQ(last, kPts - 33333);
}

TEST(RtpVideoFrame, TwelveBytesAreNotSentThirteenAre)
{
    RecordingSink sink;
    uint64_t last = kPts;
    // 4 bytes of start code and 8 of NAL unit. A frame this short is skipped with 0, not refused
    // with -1.
    std::vector<uint8_t> twelve = Frame({Nal({0x02, 0x01}, 8)});
    std::vector<uint8_t> thirteen = Frame({Nal({0x02, 0x01}, 9)});
    EXPECT_EQ(rtp_send_video_frame(&sink, twelve.data(), 12, true, kPts, &last, 97), 0);
    EXPECT_TRUE(sink.packets.empty());
    rtp_send_video_frame(&sink, thirteen.data(), 13, true, kPts + 40000, &last, 97);
    EXPECT_EQ(sink.Sizes(), (std::vector<uint32_t>{9}));
    // 40000 us at 90000 Hz is exactly 3600 ticks.
    EXPECT_EQ(sink.packets[0].inc, 3600u);
}

TEST(RtpVideoFrame, StartCodesOfEitherLengthSplitNalUnits)
{
    // As x265 writes a key picture: 4-byte start codes before the parameter
    // sets, 3-byte ones after them; zero bytes before a start code belong to no
    // NAL unit.
    std::vector<uint8_t> frame = {0, 0, 0, 1, 0x40, 0x01, 0xAA, 0, 0, 0, 1, 0x42, 0x01, 0xBB,
                                  0, 0, 1, 0x44, 0x01, 0xCC, 0, 0, 0, 0, 1, 0x26, 0x01, 0xDD};
    uint64_t last = kPts;
    RecordingSink sink;
    rtp_send_video_frame(&sink, frame.data(), uint32_t(frame.size()), true, kPts + 1, &last, 97);
    ASSERT_EQ(sink.packets.size(), 4u);
    EXPECT_EQ(sink.packets[0].bytes, (std::vector<uint8_t>{0x40, 0x01, 0xAA}));
    EXPECT_EQ(sink.packets[1].bytes, (std::vector<uint8_t>{0x42, 0x01, 0xBB}));
    EXPECT_EQ(sink.packets[2].bytes, (std::vector<uint8_t>{0x44, 0x01, 0xCC}));
    EXPECT_EQ(sink.packets[3].bytes, (std::vector<uint8_t>{0x26, 0x01, 0xDD}));
    EXPECT_TRUE(sink.packets[3].mark);
    EXPECT_FALSE(sink.packets[2].mark);

    // A leading 3-byte start code, then a 3-byte one.
    std::vector<uint8_t> shortCodes = {0, 0, 1, 0x02, 0x01, 0xAA, 0xAB, 0, 0, 1, 0xBB, 0xCC, 0xCD};
    // The 13 bytes of shortCodes are the shortest length that is still sent, so taking a byte out
    // of that frame would leave this sink empty.
    RecordingSink sink2;
    rtp_send_video_frame(&sink2, shortCodes.data(), uint32_t(shortCodes.size()), true, kPts + 2,
                         &last, 97);
    EXPECT_EQ(sink2.Sizes(), (std::vector<uint32_t>{4, 3}));
}

TEST(RtpVideoFrame, NoLastNalWhenAStartCodeEndsTheData)
{
    std::vector<uint8_t> frame = Frame({Nal({0x02, 0x01}, 30)});
    // The closing start code opens an empty unit, which becomes the last one. The 30-byte unit
    // before it is therefore sent as a middle unit, without the marker.
    frame.insert(frame.end(), {0, 0, 0, 1});
    uint64_t last = kPts - 33333;
    RecordingSink sink;
    rtp_send_video_frame(&sink, frame.data(), uint32_t(frame.size()), true, kPts, &last, 97);
    ASSERT_EQ(sink.Sizes(), (std::vector<uint32_t>{30}));
    EXPECT_FALSE(sink.packets[0].mark);
}

TEST(RtpVideoFrame, FrameWithoutLeadingStartCodeIsDropped)
{
    std::vector<uint8_t> frame = Frame({Nal({0x02, 0x01}, 30), Nal({0x02, 0x01}, 30)});
    // Only the first start code goes. The second unit still has its own, yet nothing of the frame
    // is sent.
    frame.erase(frame.begin(), frame.begin() + 4);
    uint64_t last = kPts - 33333;
    RecordingSink sink;
    EXPECT_EQ(rtp_send_video_frame(&sink, frame.data(), uint32_t(frame.size()), true, kPts, &last,
                                   97),
              -1);
    EXPECT_TRUE(sink.packets.empty());
}

TEST(RtpVideoFrame, PayloadTypeFollowsTheVideoType)
{
    EXPECT_EQ(rtp_video_payload_type(12), 96);
    EXPECT_EQ(rtp_video_payload_type(13), 97);
    EXPECT_EQ(rtp_video_payload_type(14), 97);
}

// sizes and incs run in parallel, one entry for each packet expected.
struct AudioCase {
    uint32_t len;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> incs;
};

// Each chunk is stamped with its first sample's time: 1444 bytes are 361
// stereo samples.
TEST(RtpAudioBlock, ChunksOf1444EachSteppingTheClockByItsSamples)
{
    // The increments of a block add up to the time since the previous one, here 1024 ticks,
    // whatever its length. Each chunk but the last takes its own 361 samples and the last takes
    // what remains: 1024 - 361 = 663 for 2888 bytes, and all 1024 for a lone chunk.
    const AudioCase cases[] = {
        {4096, {1444, 1444, 1208}, {361, 361, 302}},
        {2888, {1444, 1444}, {361, 663}},
        {1444, {1444}, {1024}},
        {100, {100}, {1024}},
        {0, {}, {}},
    };
    for (const AudioCase &c : cases) {
        std::vector<uint8_t> data(c.len);
        for (uint32_t i = 0; i < c.len; ++i)
            data[i] = uint8_t(i);
        uint64_t last = kPts - 21334;
        uint32_t carry = 0;
        // Already started, so no packet of these blocks may carry the marker.
        bool started = true;
        RecordingSink sink;
        rtp_send_audio_block(&sink, data.data(), c.len, kPts, &last, &carry, 48000, &started);
        EXPECT_EQ(sink.Sizes(), c.sizes) << c.len;
        std::vector<uint32_t> incs;
        std::vector<uint8_t> joined;
        for (const SentPacket &p : sink.packets) {
            incs.push_back(p.inc);
            EXPECT_EQ(p.pt, 96);
            EXPECT_FALSE(p.mark);
            joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
        }
        EXPECT_EQ(incs, c.incs) << c.len;
        EXPECT_EQ(joined, data) << c.len;
        // An empty block leaves the stored time alone, so the time it stood for is not lost to the
        // next block.
        EXPECT_EQ(last, c.len > 0 ? kPts : kPts - 21334) << c.len;
    }
}

TEST(RtpAudioBlock, OnlyTheVeryFirstPacketCarriesTheMarker)
{
    std::vector<uint8_t> data(3000);
    // Zero means no earlier block. The time, the carry and the started flag belong to the stream
    // and must pass unchanged from one call to the next.
    uint64_t last = 0;
    uint32_t carry = 0;
    bool started = false;
    RecordingSink sink;
    rtp_send_audio_block(&sink, data.data(), 3000, kPts, &last, &carry, 48000, &started);
    rtp_send_audio_block(&sink, data.data(), 3000, kPts + 21334, &last, &carry, 48000, &started);
    ASSERT_EQ(sink.packets.size(), 6u);
    EXPECT_TRUE(started);
    for (size_t k = 0; k < 6; ++k)
        EXPECT_EQ(sink.packets[k].mark, k == 0) << k;
    // The first block has nothing to measure from.
    EXPECT_EQ(sink.packets[0].inc + sink.packets[1].inc + sink.packets[2].inc, 0u);
    // Just the sum is checked: 21334 us give 1024 ticks, although 3000 bytes hold only 750 stereo
    // samples.
    EXPECT_EQ(sink.packets[3].inc + sink.packets[4].inc + sink.packets[5].inc, 1024u);
}

struct SoundClockCase {
    const char *name;
    uint32_t rate, samples;   // per second, per block
    uint32_t jitter_us;       // how far a block's stamp may stray from its samples' time
};

TEST(RtpAudioBlock, TicksKeepPaceWithTheSamplesOverTenMinutes)
{
    // Blocks stamped in whole microseconds by the capture clock, some late, some
    // early: over ten minutes the increments add up to the samples sent after
    // the first block, within one block.
    const SoundClockCase cases[] = {
        {"48 kHz, 1024 samples", 48000, 1024, 0},
        {"48 kHz, stamps astray", 48000, 1024, 3000},
        {"44.1 kHz, 1024 samples", 44100, 1024, 0},
        {"8 kHz, 160 samples", 8000, 160, 500},
    };
    for (const SoundClockCase &c : cases) {
        // Ten minutes in whole blocks: 600 x 48000 / 1024 = 28125.
        const uint64_t blocks = 600ull * c.rate / c.samples;
        std::vector<uint8_t> data(c.samples * 4);
        uint64_t last = 0, ticks = 0;
        // The carry is what this test depends on. 1024 samples at 48 kHz last 21333.33 us, so two
        // stamps in three step by 21333 us, which is 1023 ticks rounded down. Dropping the rest
        // each time would lose about 18700 ticks over the run, far beyond the one block allowed.
        uint32_t carry = 0;
        bool started = false;
        RecordingSink sink;
        for (uint64_t b = 0; b < blocks; ++b) {
            // Worked out afresh from the block number, so the rounding to whole microseconds does
            // not build up in the stamps themselves.
            const uint64_t at = kPts + b * c.samples * 1000000 / c.rate;
            // A repeatable scatter from 0 to 2 x jitter_us - 1, centred on zero by the subtraction
            // below. Block 1 with 3000 gives 7919 % 6000 = 1919, so it comes 1081 us early. The
            // test for zero also avoids a division by zero.
            const uint64_t stray = c.jitter_us ? (b * 7919) % (2 * c.jitter_us) : 0;
            // The last block is stamped exactly, so only the first block's stray is left in the
            // total: 3000 us, or 144 ticks at 48 kHz.
            const uint64_t pts = b + 1 == blocks ? at : at + stray - c.jitter_us;
            rtp_send_audio_block(&sink, data.data(), uint32_t(data.size()), pts, &last, &carry,
                                 c.rate, &started);
            for (const SentPacket &p : sink.packets)
                ticks += p.inc;
            // Without this the packets of earlier blocks would be counted again on each pass.
            sink.packets.clear();
        }
        // One block fewer than was sent, since the first has no earlier time and adds no ticks.
        const int64_t samples = int64_t(blocks - 1) * c.samples;
        EXPECT_LE(std::llabs(int64_t(ticks) - samples), int64_t(c.samples))
            << c.name << ": " << ticks << " ticks for " << samples << " samples";
    }
}

}  // namespace
