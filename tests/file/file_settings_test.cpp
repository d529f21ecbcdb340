// The file module's settings: what an output's keys make of its stream
// description, the sender period its frame rate gives, and the settings it
// cannot play.
#include "file_test_support.h"

#include <unistd.h>

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

struct PeriodCase {
    unsigned int fps;
    unsigned int periodMs;
};

// 1000 / 30 is 33.3 and gives 33, while 1000 / 60 is 16.7 and gives 17. Of the rates listed, 1996
// is the highest that still has a period of 1 ms; those above it give 0, up to the largest
// unsigned value.
TEST(FileSettingsTest, FrameRateGivesTheNearestWholeMillisecondPeriod)
{
    const PeriodCase cases[] = {{1, 1000}, {25, 40},  {30, 33},   {60, 17},         {120, 8},
                                {1996, 1}, {1997, 0}, {5000, 0}, {0xFFFFFFFF, 0}};
    for (const PeriodCase &c : cases)
        EXPECT_EQ(FramePeriodMs(c.fps), c.periodMs) << c.fps << " fps";
}

// The description is asked of the sink's input, not of the file module, so this covers the way
// from the FILE_OUT_0 keys across the PREV link. Load alone is enough; the pipeline is never
// begun.
TEST(FileSettingsTest, OutputKeysDescribeTheStreamTheReceiverGets)
{
    FileBox box;
    testing::internal::CaptureStdout();
    box.Load(PlayerIni("/customer/no_signal.stream", 1, 13, 1920, 1080, 30));
    fflush(stdout);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("file mod out file pth=/customer/no_signal.stream, data type=1 ata_fmt=13\n"));
    stStreamInfo_t info = {};
    Sink *sink = FileBox::Find<Sink>("RTP");
    ASSERT_NE(sink, nullptr);
    ASSERT_EQ(sink->GetInputStreamInfo(0, info), 0);
    EXPECT_EQ(info.streamType, 1u);
    EXPECT_EQ(info.format, 13u);
    EXPECT_EQ(info.width, 1920u);
    EXPECT_EQ(info.height, 1080u);
}

// The description file does give 1920 and 1080, but for stream type 2 they must not reach the
// receiver, which sees 0 for both.
TEST(FileSettingsTest, AudioOutputsKeepNoPictureSize)
{
    FileBox box;
    box.Load(PlayerIni("/customer/tone.pcm", 2, 0, 1920, 1080, 30));
    stStreamInfo_t info = {};
    ASSERT_EQ(FileBox::Find<Sink>("RTP")->GetInputStreamInfo(0, info), 0);
    EXPECT_EQ(info.streamType, 2u);
    EXPECT_EQ(info.width, 0u);
    EXPECT_EQ(info.height, 0u);
}

// The chain is complete and bound except for the missing FILE_READ_PATH. At 200 fps a period is 5
// ms, so the wait of 100 ms leaves room for about 20 records that must not come.
TEST(FileSettingsTest, OutputWithoutAFileSendsNothing)
{
    FileBox box;
    box.Load("[ROOT]\nCOUNT = 1\nNAME_0 = RTP\n"
             "[FILE]\nMOD = FILE\nIN_CNT = 0\nOUT_CNT = 1\nOUT_0 = FILE_OUT_0\n"
             "[FILE_OUT_0]\nPORT = 0\nFPS = 200\nDATA_TYPE = 1\nDATA_FMT = 13\nVID_W = 64\nVID_H = 32\n"
             "[RTP]\nMOD = RTP\nIN_CNT = 1\nOUT_CNT = 0\nIN_0 = RTP_IN_0\n"
             "[RTP_IN_0]\nPREV = FILE:OUT_0\nPORT = 0\nFPS = 200\n");
    box.Begin();
    usleep(100 * 1000);
    EXPECT_TRUE(FileBox::Find<Sink>("RTP")->Records().empty());
}

TEST(FileSettingsDeathTest, StreamTypeOutsideZeroToTwoEndsTheProcessAtLoad)
{
    TempBoxRoot outer;  // the dying child's root goes inside it, and with it
    // The settings line stands before the assertion in the expected text, so the type is refused
    // after it has been printed and still inside Load.
    EXPECT_DEATH(
        {
            // The messages go to the console; the death test reads the error stream.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            FileBox box;
            box.Load(PlayerIni("/customer/x.stream", 3, 13, 64, 32, 30));
        },
        "file mod out file pth=/customer/x.stream, data type=3 ata_fmt=13\n.*"
        "ASSERT FAIL: [^ ]*file\\.cpp virtual void File::LoadDb\\(\\) [0-9]+\n");
}

}  // namespace
