// What the receiver queues for a record: packs joined with end tags, samples in
// network order.
#include <gtest/gtest.h>

#include "rtp_entry.h"
#include "rtp_records.h"

namespace {

// Builds records from short byte lists, passes them to RtpBuildEntry and compares the entry it
// fills with bytes written out by hand. Video cases are rows of a table and also check the
// frame-end flag and count; audio cases check byte order and time. The last test gives it records
// it must not accept and expects the process to end.
typedef std::vector<uint8_t> Bytes;

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Both end tags are 8 bytes long.
const Bytes kH265Tag(kRtpH265EndTag, kRtpH265EndTag + 8);
const Bytes kH264Tag(kRtpH264EndTag, kRtpH264EndTag + 8);

struct VideoCase {
    const char *name;
    uint32_t format;
    std::vector<Bytes> packs;
    // Runs parallel to packs: ends[i] tells whether pack i closes a frame.
    std::vector<bool> ends;
    Bytes expected;
    bool frameEnd;
    uint32_t frameEnds;
};

TEST(RtpEntry, VideoPacksAndEndTags)
{
    const Bytes a = {0, 0, 0, 1, 0x40, 1, 2};
    const Bytes b = {0, 0, 0, 1, 0x42, 3};
    const Bytes c = {0, 0, 0, 1, 0x26, 1, 0xAA, 0xBB};
    // In the overwriting case the size counts both tags, 7 + 8 + 8 + 8 = 31 bytes, but only 23 are
    // written, which leaves 8 zeros at the end.
    const VideoCase cases[] = {
        {"h265 tag behind the last pack", MI_STREAM_FORMAT_H265, {a, b, c}, {false, false, true},
         Join({a, b, c, kH265Tag}), true, 1},
        {"h264 tag", MI_STREAM_FORMAT_H264, {a}, {true}, Join({a, kH264Tag}), true, 1},
        // The second pack takes the first tag's place; its 8 counted bytes stay zero.
        {"earlier tag overwritten", MI_STREAM_FORMAT_H265, {a, c}, {true, true},
         Join({a, c, kH265Tag, Bytes(8, 0)}), true, 2},
        {"frame not ended", MI_STREAM_FORMAT_H264, {a, b}, {false, false}, Join({a, b}), false, 0},
        {"jpeg without tags", MI_STREAM_FORMAT_JPEG, {a, b}, {false, true}, Join({a, b}), false, 0},
    };
    for (const VideoCase &k : cases) {
        VideoRecord rec(k.format, k.packs, k.ends, 1234);
        stRtpEntry_t entry;
        // Starts at a value no case expects, so a count of 0 must really have been written.
        uint32_t frameEnds = 99;
        RtpBuildEntry(rec.record, &entry, &frameEnds);
        EXPECT_EQ(entry.data, k.expected) << k.name;
        EXPECT_EQ(entry.frameEnd, k.frameEnd) << k.name;
        EXPECT_EQ(frameEnds, k.frameEnds) << k.name;
        // JPEG entries carry no time, whatever the record says.
        EXPECT_EQ(entry.pts, k.format == MI_STREAM_FORMAT_JPEG ? 0u : 1234u) << k.name;
        EXPECT_FALSE(entry.end) << k.name;
    }
}

TEST(RtpEntry, PcmSamplesInNetworkOrderOtherAudioAsItCame)
{
    AudioRecord pcm(kRtpFormatPcm, {1, 2, 3, 4, 5}, 77);
    stRtpEntry_t entry;
    uint32_t frameEnds = 0;
    RtpBuildEntry(pcm.record, &entry, &frameEnds);
    // Samples are two bytes and get swapped in pairs; the odd fifth byte stays as it is.
    EXPECT_EQ(entry.data, (Bytes{2, 1, 4, 3, 5}));
    EXPECT_EQ(entry.pts, 77u);

    AudioRecord raw(kRtpFormatAudioRaw, {1, 2, 3, 4}, 78);
    // The entry is used again, so the result must replace the five bytes from before, not follow
    // them.
    RtpBuildEntry(raw.record, &entry, &frameEnds);
    EXPECT_EQ(entry.data, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(entry.pts, 78u);
}

// KES_ASSERT reports on standard output, which death tests do not see.
TEST(RtpEntryDeath, ImpossibleRecordsEndTheProcess)
{
    // The records are built outside EXPECT_DEATH, so only RtpBuildEntry can cause the death. Each
    // death happens in a child process, and the empty pattern accepts any error output.
    VideoRecord emptyPack(MI_STREAM_FORMAT_H265, {{}}, {true}, 1);
    stRtpEntry_t entry;
    uint32_t frameEnds = 0;
    EXPECT_DEATH(RtpBuildEntry(emptyPack.record, &entry, &frameEnds), "");
    VideoRecord raw(7, {{1}}, {true}, 1);
    EXPECT_DEATH(RtpBuildEntry(raw.record, &entry, &frameEnds), "");
    AudioRecord aac(5, {1, 2}, 1);
    EXPECT_DEATH(RtpBuildEntry(aac.record, &entry, &frameEnds), "");
}

}  // namespace
