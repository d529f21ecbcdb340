// What an input of the file module writes for each record it receives: planes
// one after the other, packs back to back, samples as they come, and nothing for
// what it does not keep.
#include "file.h"

#include "mi.h"
#include "temp_box_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;

// A record and the bytes it points at, kept alive together.
struct RecordBytes {
    stStreamData_t record = {};
    // The record holds raw pointers into these vectors. Moving a RecordBytes keeps their storage
    // and so the pointers, whereas a copy would still point into the object it was copied from.
    std::vector<std::string> buffers;
    std::vector<stStreamPack_t> packs;
};

// Both planes are set whatever the format, luma filled with Y and chroma with C, so it is the
// writer's own choice by format that decides which of them appear in the file.
RecordBytes Picture(uint32_t format, uint32_t width, uint32_t height)
{
    RecordBytes r;
    r.record.streamType = 0;
    r.record.format = format;
    r.record.width = width;
    r.record.height = height;
    // Both planes as large as a 32-bit picture, so that a wrong size shows as
    // wrong bytes rather than a fault.
    r.buffers = {std::string(width * height * 4, 'Y'), std::string(width * height * 4, 'C')};
    r.record.plane0 = &r.buffers[0][0];
    r.record.plane1 = &r.buffers[1][0];
    return r;
}

RecordBytes Packs(uint32_t format, const std::vector<std::string> &packs)
{
    RecordBytes r;
    r.record.streamType = 1;
    r.record.format = format;
    r.buffers = packs;
    // The packs point into the record's own copies of the strings, which are in place before this
    // loop and do not move after it.
    for (std::string &bytes : r.buffers)
        r.packs.push_back({static_cast<uint32_t>(bytes.size()), 0,
                           reinterpret_cast<uint8_t *>(&bytes[0])});
    // The last pack alone ends the frame. The check is needed because back() on an empty vector is
    // undefined.
    if (!r.packs.empty())
        r.packs.back().endOfFrame = 1;
    // The count and the pointer are taken after the last push_back, since growing the vector could
    // move the packs.
    r.record.packCount = static_cast<uint32_t>(r.packs.size());
    r.record.packs = r.packs.data();
    return r;
}

// Audio travels through audioData and dataLength; the planes and packs stay null and empty.
RecordBytes Samples(uint32_t format, const std::string &samples)
{
    RecordBytes r;
    r.record.streamType = 2;
    r.record.format = format;
    r.record.width = 48000;
    r.record.height = 16;
    r.buffers = {samples};
    r.record.dataLength = static_cast<uint32_t>(samples.size());
    r.record.audioData = &r.buffers[0][0];
    return r;
}

// One-byte packs that run through A to Z and begin again, pack 26 being an A. With 300 of them a
// dropped stretch or a count held in eight bits shows in the joined text.
std::vector<std::string> ManyPacks(int n)
{
    std::vector<std::string> packs;
    for (int i = 0; i < n; i++)
        packs.push_back(std::string(1, static_cast<char>('A' + i % 26)));
    return packs;
}

std::string Joined(const std::vector<std::string> &parts)
{
    std::string all;
    for (const std::string &part : parts)
        all += part;
    return all;
}

// Both members are functions, so the large pictures and the expected bytes are made only while
// their own case runs.
struct WriteCase {
    const char *name;
    std::function<RecordBytes()> record;
    std::function<std::string()> written;
};

class FileWriterTest : public testing::TestWithParam<WriteCase> {};

// Calls the receiver directly, with no pipeline around it, and compares the file it leaves with
// the expected bytes.
TEST_P(FileWriterTest, WritesWhatTheRecordCarries)
{
    const WriteCase &c = GetParam();
    TempBoxRoot box;
    const std::string path = box.Path("/customer/out.bin");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    RecordBytes r = c.record();
    // The user pointer carries the file descriptor itself, not an address; going through intptr_t
    // gives the integer the width of a pointer before the cast.
    File::DataReceiver(&r.record, sizeof(r.record), reinterpret_cast<void *>(static_cast<intptr_t>(fd)), 0);
    close(fd);
    std::string expected = c.written();
    std::string got = box.Read("/customer/out.bin");
    // Sizes are compared on their own for a readable message, since the comparison below reports
    // just true or false instead of printing up to 1.8 MB.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

// The lengths are written out because each literal begins with zero bytes and would otherwise
// become an empty string. The first is 4 + 2 + 3 = 9 bytes, the last 4 + 2 + 9 = 15.
const std::vector<std::string> H265Packs = {std::string("\0\0\0\1\x40\x01vps", 9),
                                            std::string("\0\0\0\1\x42\x01sps", 9),
                                            std::string("\0\0\0\1\x26\x01idr-slice", 15)};

// The buffers hold four bytes a pixel, so the sizes in the file come from the format: 1280 x 720 x
// 2 = 1843200 for packed YUV, and 921600 plus half of that, 460800, for NV12. The formats that are
// not kept still carry data, so an empty file means the writer skipped them.
INSTANTIATE_TEST_SUITE_P(
    Records, FileWriterTest,
    testing::Values(
        WriteCase{"PackedYuv720pIsOnePlaneOfTwoBytesAPixel", [] { return Picture(14, 1280, 720); },
                  [] { return std::string(1843200, 'Y'); }},
        WriteCase{"Yuyv", [] { return Picture(0, 64, 32); }, [] { return std::string(64 * 32 * 2, 'Y'); }},
        WriteCase{"Nv12720pIsLumaThenChroma", [] { return Picture(11, 1280, 720); },
                  [] { return std::string(921600, 'Y') + std::string(460800, 'C'); }},
        WriteCase{"RgbPicturesAreNotWritten", [] { return Picture(1, 64, 32); }, [] { return ""; }},
        WriteCase{"H265PacksOfOnePictureBackToBack", [] { return Packs(13, H265Packs); },
                  [] { return Joined(H265Packs); }},
        WriteCase{"H264Packs", [] { return Packs(12, {"ab", "cde"}); }, [] { return "abcde"; }},
        WriteCase{"MoreThan255PacksAllWritten", [] { return Packs(13, ManyPacks(300)); },
                  [] { return Joined(ManyPacks(300)); }},
        WriteCase{"JpegPacksAreNotWritten", [] { return Packs(14, {"\xff\xd8jpeg\xff\xd9"}); },
                  [] { return ""; }},
        WriteCase{"PcmAsItComes", [] { return Samples(0, "pcm-samples"); }, [] { return "pcm-samples"; }},
        WriteCase{"OtherAudioFormatsAreNotWritten", [] { return Samples(3, "coded"); }, [] { return ""; }}),
    [](const testing::TestParamInfo<WriteCase> &info) { return std::string(info.param.name); });

// A failed luma write must not keep the chroma from being tried: each plane has its own message,
// luma first.
TEST(FileWriterErrorsTest, ShortPictureWritesAreReportedPlaneByPlane)
{
    TempBoxRoot box;
    box.Write("/customer/ro.bin", "");
    // Writes to a descriptor opened for reading fail.
    int fd = open(box.Path("/customer/ro.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    RecordBytes r = Picture(11, 64, 32);
    testing::internal::CaptureStdout();
    File::DataReceiver(&r.record, sizeof(r.record), reinterpret_cast<void *>(static_cast<intptr_t>(fd)), 0);
    // The picture has been handled by now, so r can be reused for a pack record that goes to the
    // same read-only descriptor.
    r = Packs(13, {"pack"});
    File::DataReceiver(&r.record, sizeof(r.record), reinterpret_cast<void *>(static_cast<intptr_t>(fd)), 0);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    close(fd);
    EXPECT_THAT(out, HasSubstr("write yuv data err!\n"));
    EXPECT_THAT(out, HasSubstr("write uvdata err!\n"));
    EXPECT_LT(out.find("write yuv data err!"), out.find("write uvdata err!"));
    // Failed pack writes go unreported: two lines, both of the picture.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

// The size passed is four bytes less than the record's, and the check on it must end the process
// inside the receiver's own source file, as the expected text requires.
TEST(FileWriterErrorsDeathTest, RecordOfAnotherSizeEndsTheProcess)
{
    RecordBytes r = Packs(13, {"pack"});
    EXPECT_DEATH(
        {
            // The check reports on the console; the death test reads the error stream.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            File::DataReceiver(&r.record, sizeof(r.record) - 4, nullptr, 0);
        },
        "ASSERT FAIL: [^ ]*file_write\\.cpp");
}

}  // namespace
