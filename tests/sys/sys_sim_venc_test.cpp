// Encoded streams over the simulated SoC: the encoder channel's sender thread
// hands every stream to two software receivers, and the first-data handling runs
// before the first stream each time the encoder's chain starts.
#include "encoder_pipeline.h"
#include "test_modules.h"

#include "mi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using testing::ElementsAre;

// Both the channel attributes and the fed pictures use this size, so each submitted buffer fits
// the channel.
const MI_U16 Width = 160;
const MI_U16 Height = 96;

// An H.264 encoder channel from Init to Deinit.
class Encoder : public TestModule {
public:
    // The receivers' records are later checked for kind 1 and H.264, the same values as given
    // here.
    void LoadDb() override
    {
        mapModOutputInfo[0].streamInfo = {1, MI_STREAM_FORMAT_H264, Width, Height, 0};
    }
    void Init() override
    {
        // Zeroed first, so every attribute not set below reaches the driver as 0.
        MI_VENC_ChnAttr_t attr = {};
        attr.stVeAttr.eType = MI_VENC_MODTYPE_H264E;
        attr.stVeAttr.u32MaxPicWidth = attr.stVeAttr.u32PicWidth = Width;
        attr.stVeAttr.u32MaxPicHeight = attr.stVeAttr.u32PicHeight = Height;
        attr.stVeAttr.bByFrame = MI_TRUE;
        attr.stRcAttr.eRcMode = MI_VENC_RC_MODE_H264CBR;
        attr.stRcAttr.u32Gop = 10;
        attr.stRcAttr.u32SrcFrmRateNum = 30;
        attr.stRcAttr.u32SrcFrmRateDen = 1;
        attr.stRcAttr.u32BitRate = 200000;
        // A failed ASSERT only leaves Init; the test body goes on and then fails on its waits for
        // streams.
        ASSERT_EQ(MiVencCreateChannel(stModDesc.chnId, &attr), MI_SUCCESS);
        ASSERT_EQ(MiVencStartReceiving(stModDesc.chnId), MI_SUCCESS);
    }
    // Undoes Init in reverse: the channel stops receiving before it is destroyed.
    void Deinit() override
    {
        MiVencStopReceiving(stModDesc.chnId);
        MiVencDestroyChannel(stModDesc.chnId);
    }
};

// Notes the first-data handling together with how many streams the receiver
// already had.
class FirstDataCatcher : public Catcher {
public:
    // The count is read at the moment of the call, so "after 0" in the note proves that no stream
    // had reached this receiver yet.
    void OnFirstData(void *data) override
    {
        NoteStep("OnFirstData " + Name() + " kind " +
                 std::to_string(static_cast<stStreamData_t *>(data)->streamType) + " after " +
                 std::to_string(Count()));
    }
};

// Pictures into the encoder's input every 10 ms while it accepts them.
class Feeder {
public:
    Feeder() : thread_([this] { Run(); }) {}
    // The flag ends the loop after its current round, and the join must follow, since destroying a
    // joinable std::thread terminates the process.
    ~Feeder()
    {
        running_ = false;
        thread_.join();
    }

private:
    void Run()
    {
        MI_SYS_ChnPort_t port = {MI_MODULE_ID_VENC, 0, 0, 0};
        for (int n = 0; running_; n++) {
            MI_SYS_BufConf_t conf = {};
            conf.eBufType = MI_SYS_BUFDATA_FRAME;
            MiSysGetPts(&conf.u64TargetPts);
            conf.stFrameCfg.ePixelFormat = MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420;
            conf.stFrameCfg.u16Width = Width;
            conf.stFrameCfg.u16Height = Height;
            MI_SYS_BufInfo_t info;
            MI_SYS_BufHandle handle;
            // A refused buffer is no error: the round is skipped and the next one tries again, so
            // feeding needs no exact timing against the chain's start.
            if (MiSysGetInputBuffer(&port, &conf, &info, &handle) == MI_SUCCESS) {
                // The luma changes with each picture; memset keeps the low byte, so picture 37
                // gets 259 - 256 = 3. Chroma 128 is neutral, which makes the pictures plain grey.
                memset(info.stFrameData.pVirAddr[0], n * 7, info.stFrameData.u32PlaneSize[0]);
                memset(info.stFrameData.pVirAddr[1], 128, info.stFrameData.u32PlaneSize[1]);
                MiSysSubmitInputBuffer(handle, &info, MI_FALSE);
            }
            usleep(10 * 1000);
        }
    }

    // Must stay declared before thread_: members are initialised in this order, and the new thread
    // reads the flag at once.
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Guards notes, as steps may be reported from pipeline threads while the test thread collects
// them.
std::mutex notesMutex;
std::vector<std::string> notes;

void KeepNote(const std::string &line)
{
    std::lock_guard<std::mutex> lock(notesMutex);
    notes.push_back(line);
}

// Swapping empties the shared list under the lock, so each call returns just the notes made since
// the previous one.
std::vector<std::string> TakeNotes()
{
    std::lock_guard<std::mutex> lock(notesMutex);
    std::vector<std::string> taken;
    taken.swap(notes);
    return taken;
}

// Accepts both Annex B forms, 00 00 00 01 and 00 00 01. The explicit lengths keep the leading zero
// bytes in the literals, and bytes that are too short simply compare unequal.
bool StartsWithStartCode(const std::string &bytes)
{
    return bytes.compare(0, 4, std::string("\0\0\0\1", 4)) == 0 ||
           bytes.compare(0, 3, std::string("\0\0\1", 3)) == 0;
}

TEST(SysSimVencTest, StreamsReachBothReceiversAndEachStartHandlesFirstDataAgain)
{
    Sys::SetModuleClass(2, &Sys::MakeModule<Encoder>);
    Sys::SetModuleClass(42, &Sys::MakeModule<FirstDataCatcher>);
    Sys::SetModuleClass(38, &Sys::MakeModule<SelfBinding>);
    LoadedPipeline pipeline(EncoderIni);
    auto *a = LoadedPipeline::Find<Catcher>("REC_A");
    auto *b = LoadedPipeline::Find<Catcher>("REC_B");
    // The chain holds the encoder alone, so the receivers stay up over both runs and keep their
    // counts until Clear.
    std::vector<Sys *> chain = {Sys::FindObj("VENC_CH0_DEV0")};
    ASSERT_TRUE(a && b && chain[0]);
    TakeNotes();
    NoteTo() = KeepNote;

    // Everything but the encoder first, then the encoder's chain, as the
    // application starts the live picture.
    Sys::Begin({{"VENC_CH0_DEV0", chain[0]}});
    // Receiver A's first data is handled between the unbinding and rebinding of DOWN_IN_0,
    // receiver B's after it. The comparison is exact, so a repeated or reordered step fails.
    const std::vector<std::string> firstData = {
        "UnBindBlock DOWN_IN_0", "OnFirstData REC_A kind 1 after 0", "BindBlock DOWN_IN_0",
        "OnFirstData REC_B kind 1 after 0"};
    // The second run shows that the first-data handling belongs to each start of the chain, not
    // just to the first.
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        TakeNotes();
        size_t aBefore = a->Count();
        size_t bBefore = b->Count();
        Sys::StartPipeline(&chain);
        // Held by pointer so that feeding can end before the chain stops; an ASSERT that leaves
        // the test early still joins the thread.
        std::unique_ptr<Feeder> feeder(new Feeder());
        ASSERT_TRUE(a->WaitFor(aBefore + 10, 10000));
        ASSERT_TRUE(b->WaitFor(bBefore + 10, 10000));
        EXPECT_TRUE(HasThread("VENC_OUT_0"));
        feeder.reset();
        Sys::StopPipeline(&chain);
        EXPECT_TRUE(ThreadGone("VENC_OUT_0"));

        std::vector<std::string> steps = TakeNotes();
        std::vector<std::string> handled;
        for (const std::string &step : steps)
            if (step.find("DOWN_IN_0") != std::string::npos || step.rfind("OnFirstData", 0) == 0)
                handled.push_back(step);
        EXPECT_EQ(handled, firstData);
        std::vector<Catcher::Caught> fromA = a->Records();
        std::vector<Catcher::Caught> fromB = b->Records();
        for (const auto &caught : fromA) {
            EXPECT_EQ(caught.kind, 1u);
            EXPECT_EQ(caught.format, (uint32_t)MI_STREAM_FORMAT_H264);
            EXPECT_TRUE(StartsWithStartCode(caught.bytes));
        }
        // Both receivers were handed the same streams, in the same order; a stream
        // arriving while the chain stops may reach only the receiver stopped last.
        size_t common = std::min(fromA.size(), fromB.size());
        // With 12 and 11 streams the difference of 1 passes; 12 and 10 would mean a lost stream.
        EXPECT_LE(std::max(fromA.size(), fromB.size()) - common, 1u);
        for (size_t i = 0; i < common; i++)
            EXPECT_EQ(fromA[i].bytes, fromB[i].bytes) << "stream " << i;
        // Without this the next run's notes would not read "after 0".
        a->Clear();
        b->Clear();
    }
    NoteTo() = nullptr;
    Sys::End({{"VENC_CH0_DEV0", chain[0]}});
}

}  // namespace
