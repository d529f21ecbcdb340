// The default receiver callback against the recording media library: what it
// copies of a picture into the receiving stage's input buffer, and what it
// refuses.
#include "mi_recorder.h"
#include "test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Channel 3 and device 1 differ from each other and from the module id 7, so swapped fields would
// show up in the recorded port 7/1/3/2. The stage has no inputs or outputs; the tests call the
// callback directly.
const char ReceiverIni[] = "[ROOT]\nCOUNT = 1\nNAME_0 = VPE\n"
                           "[VPE]\nMOD = VPE\nCHN = 3\nDEV = 1\nIN_CNT = 0\nOUT_CNT = 0\n";

class SysDataReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The class for module id 7 has to be registered before the description is loaded, since
        // loading creates the object that Find then casts to TestModule.
        Sys::SetModuleClass(7, &Sys::MakeModule<TestModule>);
        pipeline_.reset(new LoadedPipeline(ReceiverIni));
        module_ = LoadedPipeline::Find<TestModule>("VPE");
        ASSERT_NE(module_, nullptr);
        // Loading makes library calls of its own; dropping them lets the tests compare the
        // complete call list.
        mirec::ClearCalls();
    }
    void TearDown() override { pipeline_.reset(); }

    std::unique_ptr<LoadedPipeline> pipeline_;
    TestModule *module_ = nullptr;
};

// Planes of a 4x2 picture in a recognisable pattern.
struct SourcePicture {
    // Lower case fills plane 0 and upper case plane 1, so bytes taken from the wrong plane are
    // visible. At 64 bytes each, the planes exceed the largest copy expected here, 32 bytes.
    SourcePicture()
    {
        for (size_t i = 0; i < sizeof(plane0); i++)
            plane0[i] = (char)('a' + i % 26);
        for (size_t i = 0; i < sizeof(plane1); i++)
            plane1[i] = (char)('A' + i % 26);
    }
    // The record points into this object's planes and owns nothing, so the picture must outlive
    // it.
    stStreamData_t Record(uint32_t format)
    {
        stStreamData_t record = {};
        record.streamType = 0;
        record.format = format;
        record.width = 4;
        record.height = 2;
        record.plane0 = plane0;
        record.plane1 = plane1;
        return record;
    }
    char plane0[64];
    char plane1[64];
};

TEST_F(SysDataReceiverTest, CopiesEachPixelFormatIntoTheStageInput)
{
    // A 4x2 picture has 8 pixels: 2 bytes each give 16, 4 bytes give 32, and 1 byte gives 8. NV12
    // adds a chroma plane of half the luma size, 8 + 4.
    struct {
        uint32_t format;
        size_t plane0Bytes;
        size_t plane1Bytes;
    } cases[] = {
        {0, 16, 0}, {14, 16, 0}, {16, 16, 0},  // packed 4:2:2
        {1, 32, 0}, {3, 32, 0},                // 32-bit RGB
        {11, 8, 4},                            // NV12: luma, then half as much chroma
        {20, 8, 0}, {79, 8, 0},                // Bayer
    };
    SourcePicture source;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // Each case starts from an empty recording; otherwise the exact list below would also hold
        // the earlier cases.
        mirec::Reset();
        stStreamData_t record = source.Record(c.format);
        // The last argument, 2, is the input port and comes back as the last number of 7/1/3/2.
        Sys::DataReceiver(&record, sizeof(record), module_, 2);
        EXPECT_THAT(mirec::Calls(),
                    ElementsAre("MiSysGetInputBuffer 7/1/3/2 " + std::to_string(c.format) + " 4x2",
                                "MiSysSubmitInputBuffer drop 0"));
        // Both planes are expected back to back in one string, with nothing from plane 1 when its
        // count is 0.
        std::string expected = std::string(source.plane0, c.plane0Bytes) +
                               std::string(source.plane1, c.plane1Bytes);
        EXPECT_THAT(mirec::SubmittedFrames(), ElementsAre(expected));
    }
}

// Neither record may cause a library call or end the process. The module is a VPE; an audio output
// does get audio records sent on.
TEST_F(SysDataReceiverTest, LeavesEncodedVideoAndForeignAudioAlone)
{
    stStreamData_t encoded = {};
    encoded.streamType = 1;
    encoded.format = 13;
    Sys::DataReceiver(&encoded, sizeof(encoded), module_, 0);
    stStreamData_t audio = {};
    audio.streamType = 2;
    audio.height = 16;
    Sys::DataReceiver(&audio, sizeof(audio), module_, 0);
    EXPECT_THAT(mirec::Calls(), IsEmpty());
}

// Format 0 is copied when the module runs, so the empty call list can only come from the pause.
TEST_F(SysDataReceiverTest, APausedReceiverSkipsTheRecord)
{
    SourcePicture source;
    stStreamData_t record = source.Record(0);
    module_->SetPaused(true);
    Sys::DataReceiver(&record, sizeof(record), module_, 0);
    module_->SetPaused(false);
    EXPECT_THAT(mirec::Calls(), IsEmpty());
}

TEST_F(SysDataReceiverTest, RecordsItCannotHandleEndTheProcess)
{
    // In this style the child process runs the test binary afresh up to the death statement, SetUp
    // included, instead of continuing from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SourcePicture source;
    struct {
        uint32_t kind;
        uint32_t format;
        unsigned int size;
        const char *says;
    } cases[] = {
        {0, 12, sizeof(stStreamData_t), "Not support!!\n"},
        {1, 99, sizeof(stStreamData_t), "Not support!!\n"},
        {2, 1, sizeof(stStreamData_t), "Not support!!\n"},
        {7, 0, sizeof(stStreamData_t), "Not support!!\n"},
        {0, 0, 40, "ASSERT FAIL: .*DataReceiver"},
    };
    // The first four cases have a kind or format that is refused; the last has an accepted pair
    // and passes 40 as the size instead of the record's own.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind * 1000 + c.format);
        stStreamData_t record = source.Record(c.format);
        record.streamType = c.kind;
        // EXPECT_DEATH matches what the child writes to stderr, so the child first points its
        // stdout there to have console messages checked as well.
        EXPECT_DEATH(
            {
                dup2(2, 1);
                Sys::DataReceiver(&record, c.size, module_, 0);
            },
            c.says);
    }
}

}  // namespace
