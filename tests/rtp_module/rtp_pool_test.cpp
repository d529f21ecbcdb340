// The pools between the receiver and the senders: order, overflow, truncation,
// end markers, readers.
#include <gtest/gtest.h>

#include <thread>

#include "rtp.h"
#include "rtp_pool.h"
#include "rtp_records.h"

namespace {

const uint32_t kVideoPort = 0;
const uint32_t kAudioPort = 1;

// Runs the pool functions directly, without a pipeline or sockets. Each test gets newly opened
// video and audio pools of 60, with one reader per pool, so a single Take is enough to remove an
// entry.
class RtpPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        stRtpGlobal_t &g = RtpGlobal();
        g.settings = stRtpSettings_t{};
        stRtpInfo_t info{};
        info.uintVideoType = MI_STREAM_FORMAT_H265;
        info.uintVideoInPortId = kVideoPort;
        info.intHasPcmData = 1;
        info.uintAuidioInPortId = kAudioPort;
        g.streams[kRtpMainStream] = info;
        // Points into the global stream table, so the entry has to be stored there first; TearDown
        // clears the table last.
        reader_ = {&g.streams[kRtpMainStream], 0};
        RtpMuxCreate();
        Rtp::OpenBufPool(kVideoPort, 60);
        Rtp::OpenBufPool(kAudioPort, 60);
        RtpPoolSetReaders(kVideoPort, 1);
        RtpPoolSetReaders(kAudioPort, 1);
    }
    void TearDown() override
    {
        Rtp::CloseBufPool(kVideoPort);
        Rtp::CloseBufPool(kAudioPort);
        RtpMuxDestroy();
        RtpGlobal().streams.clear();
    }

    // A one-pack H.265 frame whose bytes carry n.
    static void Feed(uint32_t port, uint8_t n)
    {
        // n goes in twice, as byte 5 and in the presentation time, so that Take can check that
        // both belong to the same entry: n = 7 gives a time of 1007.
        VideoRecord rec(MI_STREAM_FORMAT_H265, {{0, 0, 0, 1, 0x26, n}}, {true}, 1000u + n);
        Rtp::DataReceiver(&rec.record, sizeof(rec.record), nullptr, uint8_t(port));
    }
    // The frame number of the next entry, or -1 when nothing was taken.
    int Take(uint32_t port)
    {
        uint8_t buf[64];
        bool end = false;
        uint64_t pts = 0;
        uint32_t n = Rtp::DequeueBufPool(port, buf, sizeof(buf), &end, 0, &pts, &reader_);
        if (n == 0)
            return -1;
        // The 6 bytes of the pack and 8 more that the receiver appends as end tag.
        EXPECT_EQ(n, 14u);
        EXPECT_TRUE(end);
        EXPECT_EQ(pts, 1000u + buf[5]);
        return buf[5];
    }

    // Passed to every dequeue by Take, because it carries what this reader has already had from
    // one call to the next.
    stRtpRefInfo_t reader_;
};

TEST_F(RtpPool, OldestFirstThenNothing)
{
    for (uint8_t i = 1; i <= 3; ++i)
        Feed(kVideoPort, i);
    EXPECT_EQ(Take(kVideoPort), 1);
    EXPECT_EQ(Take(kVideoPort), 2);
    EXPECT_EQ(Take(kVideoPort), 3);
    EXPECT_EQ(RtpPoolTotal(kVideoPort), 0);
    // The audio pool still holds an entry, so the wait does not block.
    AudioRecord pcm(kRtpFormatPcm, {1, 2}, 5);
    Rtp::DataReceiver(&pcm.record, sizeof(pcm.record), nullptr, kAudioPort);
    EXPECT_EQ(Take(kVideoPort), -1);
}

TEST_F(RtpPool, AStalledConsumerLosesTheBacklogAtThe62ndPacket)
{
    for (int i = 1; i <= 61; ++i)
        Feed(kVideoPort, uint8_t(i));
    EXPECT_EQ(RtpPoolTotal(kVideoPort), 61);
    // A pool of 60 still accepts the 61st entry. The next one finds it over the limit: the 61
    // waiting are dropped and only the newcomer stays.
    Feed(kVideoPort, 62);
    EXPECT_EQ(RtpPoolTotal(kVideoPort), 1);
    EXPECT_EQ(Take(kVideoPort), 62);
}

TEST_F(RtpPool, ASmallBufferTakesTheFirstBytesAndConsumesTheEntry)
{
    VideoRecord rec(MI_STREAM_FORMAT_H265, {{0, 0, 0, 1, 0x26, 1, 2, 3, 4, 5}}, {true}, 9);
    Rtp::DataReceiver(&rec.record, sizeof(rec.record), nullptr, kVideoPort);
    Feed(kVideoPort, 7);
    uint8_t buf[6] = {};
    bool end = false;
    uint64_t pts = 0;
    // The rest of the pack and its end tag are lost, not kept for the next call: the Take below
    // gets frame 7.
    EXPECT_EQ(Rtp::DequeueBufPool(kVideoPort, buf, sizeof(buf), &end, 0, &pts, &reader_), 6u);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6), (std::vector<uint8_t>{0, 0, 0, 1, 0x26, 1}));
    EXPECT_EQ(pts, 9u);
    EXPECT_EQ(Take(kVideoPort), 7);
}

TEST_F(RtpPool, EndMarkerHandsOutWhatCameBeforeAndDropsWhatComesAfter)
{
    Feed(kVideoPort, 1);
    Feed(kVideoPort, 2);
    Rtp::TermBufPool();
    Feed(kVideoPort, 3);
    EXPECT_EQ(Take(kVideoPort), 1);
    EXPECT_EQ(Take(kVideoPort), 2);
    // The marker is not used up by the first reader that meets it: each further call returns at
    // once with nothing instead of waiting.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Take(kVideoPort), -1);
    EXPECT_EQ(RtpPoolTotal(kVideoPort), 0);
    // One call ends all pools, so the audio side, which was never fed, does not block either.
    EXPECT_EQ(Take(kAudioPort), -1);
}

TEST_F(RtpPool, AReaderTakesAnEntryOnce)
{
    RtpPoolSetReaders(kVideoPort, 2);
    Feed(kVideoPort, 1);
    Feed(kVideoPort, 2);
    EXPECT_EQ(Take(kVideoPort), 1);
    // The entry waits for its second reader; this one has had it.
    AudioRecord pcm(kRtpFormatPcm, {1, 2}, 5);
    Rtp::DataReceiver(&pcm.record, sizeof(pcm.record), nullptr, kAudioPort);
    // Frame 2 is waiting too, but a reader cannot skip past an entry that another reader still
    // needs.
    EXPECT_EQ(Take(kVideoPort), -1);
    stRtpRefInfo_t other = {reader_.info, 0};
    uint8_t buf[64];
    bool end = false;
    uint64_t pts = 0;
    EXPECT_EQ(Rtp::DequeueBufPool(kVideoPort, buf, sizeof(buf), &end, 0, &pts, &other), 14u);
    EXPECT_EQ(buf[5], 1);
    // Both readers have now had frame 1, which frees it; frame 2 remains.
    EXPECT_EQ(RtpPoolTotal(kVideoPort), 1);
}

TEST_F(RtpPool, AWaitingConsumerWakesForData)
{
    int got = -2;
    std::thread consumer([&] {
        // Take may come back empty-handed, so only a frame number ends the loop; -2 lets it start.
        while (got < 0)
            got = Take(kVideoPort);
    });
    usleep(20 * 1000);
    Feed(kVideoPort, 5);
    consumer.join();
    EXPECT_EQ(got, 5);
}

TEST_F(RtpPool, ReleasedPoolsNoLongerBlock)
{
    std::thread consumer([&] { EXPECT_EQ(Take(kVideoPort), -1); });
    // Time for the consumer to reach the wait. Both pools are empty, so without the release join
    // would hang.
    usleep(20 * 1000);
    RtpPoolsRelease();
    consumer.join();
}

TEST_F(RtpPool, RecordsForPortsWithoutAPoolAreDropped)
{
    Feed(5, 1);
    // -1 stands for no pool at all, unlike the 0 of an open but empty one.
    EXPECT_EQ(RtpPoolTotal(5), -1);
    EXPECT_EQ(RtpPoolTotal(kVideoPort), 0);
}

}  // namespace
