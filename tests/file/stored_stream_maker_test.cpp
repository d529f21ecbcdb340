// The stored streams the maker writes: records the file module can play, whose
// pictures decode in ffmpeg to the text picture, starting with a key frame and
// its parameter sets so that every loop of the player starts cleanly.
#include "stored_records.h"
#include "text_picture.h"

#include "run_command.h"
#include "temp_box_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// The NAL unit types of an Annex-B picture, in order.
std::vector<int> NalTypes(const std::string &picture, bool h265)
{
    std::vector<int> types;
    for (size_t at = picture.find(std::string("\0\0\1", 3)); at != std::string::npos;
         at = picture.find(std::string("\0\0\1", 3), at + 3)) {
        if (at + 3 >= picture.size())
            break;
        uint8_t head = static_cast<uint8_t>(picture[at + 3]);
        types.push_back(h265 ? (head >> 1) & 0x3F : head & 0x1F);
    }
    return types;
}

struct MakerCase {
    const char *name;
    MI_VENC_ModType_e codec;
    const char *format;  // as ffmpeg names the elementary stream
    std::vector<int> keyStart;  // NAL types the first picture starts with
};

class StoredStreamMakerTest : public testing::TestWithParam<MakerCase> {};

TEST_P(StoredStreamMakerTest, RecordsDecodeToTheTextPicture)
{
    const MakerCase &c = GetParam();
    TempBoxRoot box;
    ASSERT_EQ(MakeNoSignalStream(c.codec, 320, 192, 8, box.Path("/customer/no_signal.stream")), 0);

    std::vector<std::string> payloads;
    ASSERT_TRUE(StoredPayloads(box.Read("/customer/no_signal.stream"), &payloads));
    ASSERT_EQ(payloads.size(), 8u);
    const bool h265 = c.codec == MI_VENC_MODTYPE_H265E;
    std::vector<int> first = NalTypes(payloads[0], h265);
    ASSERT_GE(first.size(), c.keyStart.size());
    EXPECT_TRUE(std::equal(c.keyStart.begin(), c.keyStart.end(), first.begin()));

    std::string elementary;
    for (const std::string &payload : payloads)
        elementary += payload;
    box.Write("/customer/no_signal.es", elementary);
    std::string gray;
    ASSERT_EQ(kes::test::RunCommand({"ffmpeg", "-v", "error", "-f", c.format, "-i",
                                     box.Path("/customer/no_signal.es"), "-f", "rawvideo",
                                     "-pix_fmt", "gray", "-"},
                                    &gray),
              0);
    const size_t pixels = 320 * 192;
    ASSERT_EQ(gray.size(), pixels * 8);
    std::vector<uint8_t> picture = storedstream::TextPicture("No signal", 320, 192);
    size_t textPixels = 0;
    for (size_t i = 0; i < pixels; i++)
        textPixels += picture[i] == storedstream::TextLuma;
    EXPECT_GT(textPixels, pixels / 50) << "the text takes a visible part of the picture";
    for (size_t frame = 0; frame < 8; frame++) {
        // Text pixels decode bright, background pixels dark.
        size_t wrong = 0;
        for (size_t i = 0; i < pixels; i++) {
            bool bright = static_cast<uint8_t>(gray[frame * pixels + i]) > 128;
            wrong += bright != (picture[i] == storedstream::TextLuma);
        }
        EXPECT_LT(wrong, pixels / 200) << "picture " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, StoredStreamMakerTest,
    testing::Values(MakerCase{"H265", MI_VENC_MODTYPE_H265E, "hevc", {32, 33, 34}},
                    MakerCase{"H264", MI_VENC_MODTYPE_H264E, "h264", {7, 8}}),
    [](const testing::TestParamInfo<MakerCase> &info) { return std::string(info.param.name); });

// The streams the build makes for the box: a second of 1920x1080 H.265 each.
TEST(StoredStreamMakerTest, BoxStreamsAreMadeIntoTheBuildTree)
{
    for (const char *name : {"no_signal.stream", "unsupported_signal.stream"}) {
        std::string path = std::string(KES_STORED_DIR) + "/" + name;
        std::string out;
        ASSERT_EQ(kes::test::RunCommand({"cat", path}, &out), 0) << path;
        std::vector<std::string> payloads;
        ASSERT_TRUE(StoredPayloads(out, &payloads)) << path;
        EXPECT_EQ(payloads.size(), 30u) << path;
        std::vector<int> first = NalTypes(payloads[0], true);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first[0], 32) << path << " starts with its parameter sets";
    }
}

}  // namespace
