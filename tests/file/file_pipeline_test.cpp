// The file module inside a pipeline built from its description: its outputs
// play on threads named after their port sections at the port's frame rate, the
// first record of each start goes through the first-data handling, and what one
// file module plays another writes back into a file that a decoder accepts.
#include "file_test_support.h"
#include "stored_records.h"
#include "test_modules.h"

#include "run_command.h"

#include <sys/stat.h>

#include <gmock/gmock.h>

#include <sstream>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Picture i is filled with i in its luma and 100 + i in its chroma, so the first byte of each
// plane tells a receiver which picture it got. At 64x32 one picture is 2048 luma bytes and 1024
// chroma bytes, 3072 in the file.
std::string Nv12Pictures(int width, int height, int n)
{
    const size_t luma = static_cast<size_t>(width) * height;
    std::string file;
    for (int i = 1; i <= n; i++)
        file += std::string(luma, static_cast<char>(i)) + std::string(luma / 2, static_cast<char>(100 + i));
    return file;
}

TEST(FilePipelineTest, PlaysAtTheFrameRateOnAThreadNamedAfterThePort)
{
    // The box is declared first because its destructor ends a pipeline still begun and destroys
    // the modules, so a failed ASSERT that leaves the test early still tears the chain down.
    FileBox box;
    box.Write("/customer/three.raw", Nv12Pictures(64, 32, 3));
    box.Load(PlayerIni("/customer/three.raw", 0, 11, 64, 32, 25));
    // The capture spans Begin alone, so the period line has to be printed by the time Begin
    // returns. 1000 ms / 25 fps gives the 40 it names.
    testing::internal::CaptureStdout();
    box.Begin();
    // The capture reads what reached the descriptor, so text still held in the stdio buffer has to
    // be pushed out first.
    fflush(stdout);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("SenderMonitor time is 40\n"));
    EXPECT_TRUE(Eventually([] { return HasThread("FILE_OUT_0"); }));

    Sink *sink = FileBox::Find<Sink>("RTP");
    ASSERT_NE(sink, nullptr);
    // 26 records enclose 25 periods, and records[25] below exists only because this wait is an
    // ASSERT.
    ASSERT_TRUE(sink->WaitFor(26, 5000));
    box.End();
    EXPECT_TRUE(Eventually([] { return !HasThread("FILE_OUT_0"); }));

    std::vector<SeenRecord> records = sink->Records();
    // The three pictures loop: records 0, 1 and 2 carry 1, 2 and 3 in luma, record 3 carries 1
    // again, and the chroma byte is 100 higher each time.
    for (size_t i = 0; i < records.size(); i++) {
        EXPECT_EQ(records[i].plane0First, static_cast<int>(i % 3) + 1) << "record " << i;
        EXPECT_EQ(records[i].plane1First, static_cast<int>(i % 3) + 101) << "record " << i;
    }
    // 25 periods of 40 ms: never faster, and late by no more than a loaded
    // machine makes it.
    double spanMs = std::chrono::duration<double, std::milli>(records[25].at - records[0].at).count();
    // With a nominal span of 1000 ms the bounds are 950 and 1500 ms. The times are taken in
    // Sink::Receive, so they include the delivery to the sink.
    EXPECT_GE(spanMs, 25 * 40 * 0.95);
    EXPECT_LE(spanMs, 25 * 40 * 1.5);
    // The sink notes how many records it held at each first-data handling. A single 0 means it ran
    // once, before the first record was stored, and not again when the file looped.
    EXPECT_THAT(sink->FirstData(), ElementsAre(0u));
}

TEST(FilePipelineTest, EachStartOfTheChainPlaysFromTheBeginningWithFirstDataAgain)
{
    FileBox box;
    box.Write("/customer/three.raw", Nv12Pictures(64, 32, 3));
    box.Load(PlayerIni("/customer/three.raw", 0, 11, 64, 32, 100));
    box.Begin();
    Sink *sink = FileBox::Find<Sink>("RTP");
    ASSERT_NE(sink, nullptr);
    // The list names the file module alone; the sink object lives on, so its records and
    // first-data notes from before the stop are still there afterwards.
    std::vector<Sys *> chain = {Sys::FindObj("FILE")};
    // Two records put the player past the first picture before it is stopped.
    ASSERT_TRUE(sink->WaitFor(2, 5000));

    Sys::StopPipeline(&chain);
    EXPECT_TRUE(ThreadGone("FILE_OUT_0"));
    // Counted after the sender thread is gone and before the restart, so this number is also the
    // index of the first record of the second start.
    size_t before = sink->Records().size();
    Sys::StartPipeline(&chain);
    ASSERT_TRUE(sink->WaitFor(before + 1, 5000));
    std::vector<SeenRecord> records = sink->Records();
    EXPECT_EQ(records[before].plane0First, 1);
    // The second entry equals the count at the stop: the handling ran again ahead of the first
    // record of the new start.
    EXPECT_THAT(sink->FirstData(), ElementsAre(0u, before));
}

// The application's file chain: output 0 plays the no-signal stream, output 1
// the unsupported-signal stream, and the receiver is moved between them while
// the chain is stopped.
TEST(FilePipelineTest, SwitchBetweenTheTwoStoredStreamsMovesTheReceiverToTheOtherThread)
{
    FileBox box;
    box.Write("/customer/no_signal.stream", StoredRecords({"no-1", "no-2"}));
    box.Write("/customer/unsupported_signal.stream", StoredRecords({"unsupported-1"}));
    // Both outputs are configured, but RTP_IN_0 names FILE:OUT_0 as its PREV, so at load output 1
    // has no receiver.
    box.Load("[ROOT]\nCOUNT = 1\nNAME_0 = RTP\n"
             "[FILE]\nMOD = FILE\nCHN = 0\nDEV = 0\nIN_CNT = 0\nOUT_CNT = 2\n"
             "OUT_0 = FILE_OUT_0\nOUT_1 = FILE_OUT_1\n"
             "[FILE_OUT_0]\nPORT = 0\nFPS = 50\nFILE_READ_PATH = /customer/no_signal.stream\n"
             "DATA_TYPE = 1\nDATA_FMT = 13\nVID_W = 1920\nVID_H = 1080\n"
             "[FILE_OUT_1]\nPORT = 1\nFPS = 50\nFILE_READ_PATH = /customer/unsupported_signal.stream\n"
             "DATA_TYPE = 1\nDATA_FMT = 13\nVID_W = 1920\nVID_H = 1080\n"
             "[RTP]\nMOD = RTP\nCHN = 0\nDEV = 0\nIN_CNT = 1\nOUT_CNT = 0\nIN_0 = RTP_IN_0\n"
             "[RTP_IN_0]\nPREV = FILE:OUT_0\nPORT = 0\nFPS = 50\n");
    box.Begin();
    Sink *sink = FileBox::Find<Sink>("RTP");
    Sys *file = Sys::FindObj("FILE");
    ASSERT_TRUE(sink != nullptr && file != nullptr);
    std::vector<Sys *> chain = {file};
    // Three records cover no-1, no-2 and the loop back to no-1.
    ASSERT_TRUE(sink->WaitFor(3, 5000));
    EXPECT_TRUE(HasThread("FILE_OUT_0"));
    // An output without a receiver gets no sender thread, although its file and rate are set.
    EXPECT_FALSE(HasThread("FILE_OUT_1"));

    Sys::StopPipeline(&chain);
    // The arguments run from the old source and its port, through the new source and its port, to
    // the receiver and its port: FILE 0 to FILE 1 for input 0 of the sink.
    Sys::SwtichSrc(file, 0, file, 1, sink, 0);
    // Taken between stop and start, this count divides the records of the first stream from those
    // of the second.
    size_t before = sink->Records().size();
    Sys::StartPipeline(&chain);
    ASSERT_TRUE(sink->WaitFor(before + 2, 5000));
    EXPECT_TRUE(HasThread("FILE_OUT_1"));
    EXPECT_TRUE(ThreadGone("FILE_OUT_0"));

    std::vector<SeenRecord> records = sink->Records();
    for (size_t i = 0; i < records.size(); i++) {
        // Before the switch even records are no-1 and odd ones no-2. From index before onwards the
        // one-record stream repeats, so the same bytes are expected each time.
        const char *expected = i >= before ? "unsupported-1" : i % 2 == 0 ? "no-1" : "no-2";
        EXPECT_EQ(records[i].bytes, expected) << "record " << i;
    }
    EXPECT_THAT(sink->FirstData(), ElementsAre(0u, before));
}

// PLAYER and REC are two modules of the same class, told apart by section name. The directory of
// REC's output file does not exist, so opening it during Begin fails, and the failure must leave
// the process running with the player idle.
TEST(FilePipelineTest, InputWhoseFileCannotBeCreatedStaysUnbound)
{
    FileBox box;
    box.Write("/customer/one.stream", StoredRecords({"frame"}));
    box.Load("[ROOT]\nCOUNT = 1\nNAME_0 = REC\n"
             "[PLAYER]\nMOD = FILE\nIN_CNT = 0\nOUT_CNT = 1\nOUT_0 = PLAYER_OUT_0\n"
             "[PLAYER_OUT_0]\nPORT = 0\nFPS = 30\nFILE_READ_PATH = /customer/one.stream\n"
             "DATA_TYPE = 1\nDATA_FMT = 13\nVID_W = 64\nVID_H = 32\n"
             "[REC]\nMOD = FILE\nIN_CNT = 1\nOUT_CNT = 0\nIN_0 = REC_IN_0\n"
             "[REC_IN_0]\nPREV = PLAYER:OUT_0\nPORT = 0\nFPS = 30\n"
             "FILE_WRITE_PATH = /customer/no/such/dir/copy.h265\n");
    // Both streams are captured because the path is announced on stdout while the reason for the
    // failure goes to stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    box.Begin();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(out, HasSubstr("dest_file: /customer/no/such/dir/copy.h265.\n"));
    EXPECT_THAT(err, HasSubstr("open: No such file or directory\n"));
    // Nothing receives from the player, so it has no sender thread.
    EXPECT_FALSE(HasThread("PLAYER_OUT_0"));
}

// Returns ffprobe's key=value lines as a map, or an empty map if the command does not return 0;
// the caller's lookups then yield empty strings and its comparisons fail. The format is passed
// explicitly instead of being guessed from the content, and -count_frames makes ffprobe decode the
// stream to fill in nb_read_frames.
std::map<std::string, std::string> Probe(const std::string &format, const std::string &path)
{
    std::string out;
    std::map<std::string, std::string> fields;
    if (kes::test::RunCommand({"ffprobe", "-v", "error", "-f", format, "-i", path, "-count_frames",
                               "-select_streams", "v:0", "-show_entries",
                               "stream=codec_name,width,height,nb_read_frames", "-of",
                               "default=noprint_wrappers=1"},
                              &out) != 0)
        return fields;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first equals sign, so "width=160" becomes the key width with the value
        // 160; a line without one is passed over.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// The codec used to make the stream and the DATA_FMT given to the player must agree: 13 goes with
// H265 and 12 with H264. The last two fields are the format name passed to ffprobe and the codec
// name it should report.
struct CopyCase {
    const char *name;
    MI_VENC_ModType_e codec;
    int format;
    const char *probeFormat;
    const char *codecName;
};

class FileCopyTest : public testing::TestWithParam<CopyCase> {};

// One file module plays a stored stream made by the box's encoder, another
// writes what it receives; the copy is the stream's pictures in a loop, each
// whole, and ffprobe decodes every one of them.
TEST_P(FileCopyTest, WrittenStreamIsThePlayedPicturesAndDecodes)
{
    const CopyCase &c = GetParam();
    FileBox box;
    ASSERT_EQ(MakeNoSignalStream(c.codec, 160, 96, 10, box.Path("/customer/no_signal.stream")), 0);
    std::vector<std::string> payloads;
    ASSERT_TRUE(StoredPayloads(box.Read("/customer/no_signal.stream"), &payloads));
    ASSERT_EQ(payloads.size(), 10u);
    // Payload bytes only: the copy holds no record headers, so the size of the stored file would
    // be too large a measure.
    size_t loopBytes = 0;
    for (const std::string &payload : payloads)
        loopBytes += payload.size();

    box.Load("[ROOT]\nCOUNT = 1\nNAME_0 = REC\n"
             "[PLAYER]\nMOD = FILE\nIN_CNT = 0\nOUT_CNT = 1\nOUT_0 = PLAYER_OUT_0\n"
             "[PLAYER_OUT_0]\nPORT = 0\nFPS = 100\nFILE_READ_PATH = /customer/no_signal.stream\n"
             "DATA_TYPE = 1\nDATA_FMT = " + std::to_string(c.format) + "\nVID_W = 160\nVID_H = 96\n"
             "[REC]\nMOD = FILE\nIN_CNT = 1\nOUT_CNT = 0\nIN_0 = REC_IN_0\n"
             "[REC_IN_0]\nPREV = PLAYER:OUT_0\nPORT = 0\nFPS = 100\n"
             "FILE_WRITE_PATH = /customer/copy.es\n");
    box.Begin();
    const std::string copyPath = box.Path("/customer/copy.es");
    // Waits until the copy exceeds two loops of ten pictures. At 100 fps that is a little over 200
    // ms of play, well inside the 10 s limit.
    EXPECT_TRUE(Eventually(
        [&] {
            struct stat st;
            return stat(copyPath.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) > 2 * loopBytes;
        },
        10000));
    // The pipeline ends before the copy is read, so the file no longer grows and its last picture
    // is finished.
    box.End();

    std::string copy = box.Read("/customer/copy.es");
    size_t at = 0;
    size_t pictures = 0;
    // Walks the copy one payload at a time, picture 10 being compared with payload 0 again. Near
    // the end compare sees fewer bytes than the payload has, so a picture cut short fails here
    // too.
    while (at < copy.size()) {
        const std::string &payload = payloads[pictures % payloads.size()];
        ASSERT_EQ(copy.compare(at, payload.size(), payload), 0) << "picture " << pictures;
        at += payload.size();
        pictures++;
    }
    EXPECT_EQ(at, copy.size());
    // More than two loops of ten pictures were waited for, so at least 21 must have been counted.
    EXPECT_GT(pictures, 20u);

    auto probe = Probe(c.probeFormat, copyPath);
    EXPECT_EQ(probe["codec_name"], c.codecName);
    EXPECT_EQ(probe["width"], "160");
    EXPECT_EQ(probe["height"], "96");
    // ffprobe must count as many decoded frames as the walk above found payloads.
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(pictures));
}

INSTANTIATE_TEST_SUITE_P(Codecs, FileCopyTest,
                         testing::Values(CopyCase{"H265", MI_VENC_MODTYPE_H265E, 13, "hevc", "hevc"},
                                         CopyCase{"H264", MI_VENC_MODTYPE_H264E, 12, "h264", "h264"}),
                         [](const testing::TestParamInfo<CopyCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
