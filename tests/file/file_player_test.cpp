// One period of an output at a time: what each call of the sender's monitor
// hands to a receiver for the files an output may be given, whole, cut short or
// damaged, and how the file starts over at its end.
#include "direct_sender.h"
#include "file_test_support.h"
#include "stored_records.h"

#include <gmock/gmock.h>

#include <functional>

namespace {

using testing::ElementsAreArray;
using testing::HasSubstr;

// The file module alone with one output; no thread plays it, the test calls
// the monitor once per period instead.
std::string LonePlayerIni(const std::string &path, int type, int format, int width, int height)
{
    // ROOT names the file module itself and no section refers to it through PREV, so nothing else
    // advances the file position between two calls of the test.
    return "[ROOT]\nCOUNT = 1\nNAME_0 = FILE\n"
           "[FILE]\nMOD = FILE\nCHN = 0\nDEV = 0\nIN_CNT = 0\nOUT_CNT = 1\nOUT_0 = FILE_OUT_0\n"
           "[FILE_OUT_0]\nPORT = 0\nFPS = 30\nFILE_READ_PATH = " + path +
           "\nDATA_TYPE = " + std::to_string(type) + "\nDATA_FMT = " + std::to_string(format) +
           "\nVID_W = " + std::to_string(width) + "\nVID_H = " + std::to_string(height) + "\n";
}

// n NV12 pictures whose luma bytes are all 1, 2, ... and chroma bytes 101, 102, ...
std::string Nv12Pictures(int width, int height, int n)
{
    // The width is widened before multiplying, so the product is computed in size_t. A 1920x1080
    // picture is 2073600 luma and 1036800 chroma bytes.
    const size_t luma = static_cast<size_t>(width) * height;
    std::string file;
    for (int i = 1; i <= n; i++) {
        file.append(luma, static_cast<char>(i));
        file.append(luma / 2, static_cast<char>(100 + i));
    }
    return file;
}

// One repeated byte is enough for Token to recognise a payload by its first byte and its length.
std::string Payload(char fill, size_t length)
{
    return std::string(length, fill);
}

// The file is a function so that its bytes are built when the case runs rather than when the cases
// are listed; three 1920x1080 pictures take over 9 MB. The length of periods also sets how many
// periods the test plays.
struct PlayCase {
    const char *name;
    std::function<std::string()> file;
    int type;
    int format;
    int width;
    int height;
    // What each period sends: the picture's luma value, the payload's fill byte
    // and length ("a4096"), or "-" for nothing.
    std::vector<std::string> periods;
};

// Turns a record into the notation of PlayCase::periods: a raw picture of luma 2 becomes "2", a
// payload of ten b's becomes "b10". A record without bytes reads "empty", which keeps it apart
// from the "-" of a period that sent no record.
std::string Token(const SeenRecord &seen)
{
    if (seen.kind == 0)
        return std::to_string(seen.plane0First);
    if (seen.bytes.empty())
        return "empty";
    return seen.bytes.substr(0, 1) + std::to_string(seen.bytes.size());
}

class FilePlayerTest : public testing::TestWithParam<PlayCase> {};

TEST_P(FilePlayerTest, EachPeriodSendsTheNextFrameAndStartsOverAtTheEnd)
{
    const PlayCase &c = GetParam();
    FileBox box;
    box.Write("/customer/play.bin", c.file());
    box.Load(LonePlayerIni("/customer/play.bin", c.type, c.format, c.width, c.height));
    box.Begin();
    Sink sink;
    // The monitor delivers straight to Sink::Receive in the calling thread, so the records can be
    // counted as soon as Period returns, without waiting.
    DirectSender sender(Sys::FindObj("FILE"), 0, Sink::Receive, &sink);

    std::vector<std::string> periods;
    for (size_t i = 0; i < c.periods.size(); i++) {
        // The count before and after the call tells whether the period sent anything: unchanged
        // means "-", one more means the new last record is described, and two more stop the test.
        size_t before = sink.Records().size();
        sender.Period();
        std::vector<SeenRecord> records = sink.Records();
        ASSERT_LE(records.size(), before + 1) << "one frame a period at most";
        periods.push_back(records.size() == before ? "-" : Token(records.back()));
    }
    EXPECT_THAT(periods, ElementsAreArray(c.periods));

    for (const SeenRecord &seen : sink.Records()) {
        EXPECT_EQ(seen.kind, static_cast<uint32_t>(c.type));
        EXPECT_EQ(seen.format, static_cast<uint32_t>(c.format));
        EXPECT_EQ(seen.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(seen.height, static_cast<uint32_t>(c.height));
        // In format 11 the chroma plane must belong to the same picture as the luma, for example 2
        // with 102. The other raw formats here are a single plane, which the sink shows as -1 for
        // the missing second one.
        if (c.type == 0 && c.format == 11) {
            EXPECT_EQ(seen.plane1First, seen.plane0First + 100) << "chroma of the same picture";
        } else if (c.type == 0) {
            EXPECT_EQ(seen.plane1First, -1);
        } else {
            // An encoded frame travels as one pack that holds the whole payload and is itself
            // marked as the end of the frame.
            EXPECT_THAT(seen.packLengths, ElementsAreArray({static_cast<uint32_t>(seen.bytes.size())}));
            EXPECT_THAT(seen.endOfFrame, ElementsAreArray({1}));
            EXPECT_NE(seen.pts, 0u);
        }
    }
    // The first record went through the first-data handling, the others not.
    if (!sink.Records().empty()) {
        // Cases in which nothing is sent have no first record, hence the check for an empty list
        // around this.
        EXPECT_THAT(sink.FirstData(), ElementsAreArray({0u}));
    }
}

// A picture file with a tail too short for a picture loses a period: 1000 bytes after picture 3
// give "-", then picture 1. A stored stream does not: five stray bytes are too few for a 16-byte
// header, and the same period goes on to send a100. The cut stream keeps 116 + 16 + 20 bytes, that
// is the first record, the second header and 20 of its 50 payload bytes, hence b20. The unplayed
// formats get files with enough data, so their "-" comes from the format alone.
INSTANTIATE_TEST_SUITE_P(
    Files, FilePlayerTest,
    testing::Values(
        PlayCase{"Nv12ThreeWholePicturesLoopWithoutGap",
                 [] { return Nv12Pictures(1920, 1080, 3); }, 0, 11, 1920, 1080,
                 {"1", "2", "3", "1", "2", "3", "1"}},
        PlayCase{"Nv12TrailingPartPictureCostsOnePeriod",
                 [] { return Nv12Pictures(1920, 1080, 3) + std::string(1000, 'x'); }, 0, 11, 1920,
                 1080, {"1", "2", "3", "-", "1", "2", "3", "-", "1"}},
        PlayCase{"PackedYuvOnePlane", [] { return std::string(64 * 32 * 2, 7) + std::string(64 * 32 * 2, 8); },
                 0, 14, 64, 32, {"7", "8", "7"}},
        PlayCase{"BayerOneBytePerPixel", [] { return std::string(64 * 32, 9); }, 0, 32, 64, 32,
                 {"9", "9"}},
        PlayCase{"FileShorterThanOnePicture", [] { return std::string(64 * 32, 1); }, 0, 11, 64, 32,
                 {"-", "-", "-"}},
        PlayCase{"EmptyPictureFile", [] { return std::string(); }, 0, 0, 64, 32, {"-", "-"}},
        PlayCase{"PixelFormatNotPlayed", [] { return std::string(64 * 32 * 4, 1); }, 0, 12, 64, 32,
                 {"-", "-"}},
        PlayCase{"RecordsOfEncodedFramesRewindAtTheEnd",
                 [] {
                     // After c3 the file is at its end, and the very next period must send a4096
                     // again without an empty one between.
                     return StoredRecords({Payload('a', 4096), Payload('b', 10), Payload('c', 3)});
                 },
                 1, 13, 1920, 1080, {"a4096", "b10", "c3", "a4096", "b10"}},
        PlayCase{"HeaderBytesFourToSevenGiveTheLength",
                 [] {
                     // Bytes 4 to 7 are 00 00 10 00, most significant first, which is 0x1000 or
                     // 4096. The bytes around them are not zero, so a length read from another
                     // place would show. The explicit 16 is needed because the literal contains
                     // zero bytes, at the first of which std::string would otherwise stop.
                     std::string header("\xde\xad\xbe\xef\x00\x00\x10\x00 reserved", 16);
                     return header + Payload('h', 4096);
                 },
                 1, 12, 1280, 720, {"h4096", "h4096"}},
        PlayCase{"JpegRecordsPlayToo", [] { return StoredRecords({Payload('j', 50)}); }, 1, 14, 64,
                 32, {"j50", "j50"}},
        PlayCase{"LastPayloadCutShortIsSentAsFarAsItGoes",
                 [] { return StoredRecords({Payload('a', 100), Payload('b', 50)}).substr(0, 116 + 16 + 20); },
                 1, 13, 64, 32, {"a100", "b20", "a100", "b20"}},
        PlayCase{"PartHeaderAtTheEndStartsOver",
                 [] { return StoredRecords({Payload('a', 100), Payload('b', 7)}) + std::string(5, '\0'); },
                 1, 13, 64, 32, {"a100", "b7", "a100", "b7"}},
        PlayCase{"LengthBeyondTheFileSendsWhatIsThere",
                 [] {
                     // The length field claims 0xffffffff bytes while 30 follow the header; the
                     // record sent must carry those 30, and the next period must start over.
                     std::string header("\0\0\0\0\xff\xff\xff\xff\0\0\0\0\0\0\0\0", 16);
                     return header + Payload('z', 30);
                 },
                 1, 13, 64, 32, {"z30", "z30"}},
        PlayCase{"EmptyStoredStream", [] { return std::string(); }, 1, 13, 64, 32, {"-", "-"}},
        PlayCase{"EncodedFormatNotPlayed", [] { return StoredRecords({Payload('a', 10)}); }, 1, 11,
                 64, 32, {"-", "-"}}),
    [](const testing::TestParamInfo<PlayCase> &info) { return std::string(info.param.name); });

// Returns what the given number of periods print and nothing from before them. The flush moves
// text from the stdio buffer to the descriptor before the capture is read.
std::string CapturedPeriods(DirectSender &sender, int periods)
{
    testing::internal::CaptureStdout();
    for (int i = 0; i < periods; i++)
        sender.Period();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A file that is not there does not stop the module from starting: the two init messages appear
// once Begin has run, and the output can still be asked for periods, each of which complains and
// sends nothing.
TEST(FilePlayerMessagesTest, MissingFileIsReportedAtInitAndAtEveryPeriod)
{
    FileBox box;
    box.Load(LonePlayerIni("/customer/missing.stream", 1, 13, 64, 32));
    testing::internal::CaptureStdout();
    box.Begin();
    fflush(stdout);
    std::string init = testing::internal::GetCapturedStdout();
    EXPECT_THAT(init, HasSubstr("not access /customer/missing.stream file!\n"));
    EXPECT_THAT(init, HasSubstr("read_file: /customer/missing.stream. open fail\n"));

    Sink sink;
    DirectSender sender(Sys::FindObj("FILE"), 0, Sink::Receive, &sink);
    std::string periods = CapturedPeriods(sender, 3);
    const std::string line = "File[/customer/missing.stream] send file handle is null!\n";
    // The lines are counted because a substring match would be content with one. Each search
    // resumes one character past the last hit, so no occurrence is counted twice.
    size_t count = 0;
    for (size_t at = periods.find(line); at != std::string::npos; at = periods.find(line, at + 1))
        count++;
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(sink.Records().empty());
}

TEST(FilePlayerMessagesTest, EmptyStoredStreamSaysSoEachPeriod)
{
    FileBox box;
    box.Write("/customer/empty.stream", "");
    box.Load(LonePlayerIni("/customer/empty.stream", 1, 13, 64, 32));
    box.Begin();
    Sink sink;
    DirectSender sender(Sys::FindObj("FILE"), 0, Sink::Receive, &sink);
    // The whole output is compared, so a period may print this line once and nothing else.
    EXPECT_EQ(CapturedPeriods(sender, 2), "515,read 265 file!!!,len <=0 so seek set 0\n"
                                          "515,read 265 file!!!,len <=0 so seek set 0\n");
}

// The first header gives a length of 0. The period that meets it reports it and returns to the
// start of the file without going on to the five-byte record behind it, so the sink stays empty.
TEST(FilePlayerMessagesTest, RecordWithoutPayloadRewinds)
{
    FileBox box;
    box.Write("/customer/zero.stream", StoredRecords({"", Payload('a', 5)}));
    box.Load(LonePlayerIni("/customer/zero.stream", 1, 13, 64, 32));
    box.Begin();
    Sink sink;
    DirectSender sender(Sys::FindObj("FILE"), 0, Sink::Receive, &sink);
    EXPECT_EQ(CapturedPeriods(sender, 1),
              "536,read 265 file!!!,len <=0 so seek set 0,u32FrameLen=0,s32Len=0\n");
    EXPECT_TRUE(sink.Records().empty());
}

TEST(FilePlayerMessagesTest, EachInitPlaysFromTheBeginning)
{
    FileBox box;
    box.Write("/customer/three.raw", Nv12Pictures(64, 32, 3));
    box.Load(LonePlayerIni("/customer/three.raw", 0, 11, 64, 32));
    box.Begin();
    Sink sink;
    DirectSender sender(Sys::FindObj("FILE"), 0, Sink::Receive, &sink);
    sender.Period();
    sender.Period();
    // Two periods have sent pictures 1 and 2. Without a fresh start the third would send picture
    // 3, so the 1 expected below shows that Begin went back to the beginning.
    box.End();
    box.Begin();
    sender.Period();
    std::vector<SeenRecord> records = sink.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].plane0First, 1);
}

}  // namespace
