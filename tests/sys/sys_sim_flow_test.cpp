// Software data flow over the simulated SoC: pictures published by two
// processing outputs reach software receivers through the framework's sender
// threads, and a running receiver moves between the two without a picture lost
// or repeated.
#include "test_modules.h"

#include "mi.h"
#include "sim/core/buffer.h"
#include "sim/core/soc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

namespace {

using testing::HasSubstr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Two processing channels; the destination takes channel 0 now and channel 1
// later, the watcher stays on channel 0 all along.
const char SwitchIni[] = R"(
[ROOT]
COUNT = 3
NAME_0 = DST
NAME_1 = WATCH
NAME_2 = SRC_1

[SRC_0]
MOD = VPE
CHN = 0
DEV = 0
IN_CNT = 0
OUT_CNT = 1
OUT_0 = SRC_0_OUT
[SRC_0_OUT]
PORT = 0
FPS = 30

[SRC_1]
MOD = VPE
CHN = 1
DEV = 0
IN_CNT = 0
OUT_CNT = 1
OUT_0 = SRC_1_OUT
[SRC_1_OUT]
PORT = 0
FPS = 25

[DST]
MOD = RTP
CHN = 0
DEV = 0
IN_CNT = 1
OUT_CNT = 0
IN_0 = DST_IN_0
[DST_IN_0]
PREV = SRC_0:OUT_0
PORT = 0
FPS = 30

[WATCH]
MOD = FILE
CHN = 0
DEV = 0
IN_CNT = 1
OUT_CNT = 0
IN_0 = WATCH_IN_0
[WATCH_IN_0]
PREV = SRC_0:OUT_0
PORT = 0
FPS = 30
)";

// A processing channel whose outputs keep pictures for software receivers.
class FrameSource : public TestModule {
public:
    // The base step runs first, then each output gets a queue depth of 32. Pictures come about
    // every 5 ms, so 32 of them cover roughly 160 ms, longer than the 100 ms in which a test below
    // leaves them waiting.
    void Init() override
    {
        TestModule::Init();
        for (auto &out : mapModOutputInfo) {
            MI_SYS_ChnPort_t port = {static_cast<MI_ModuleId_e>(stModDesc.modId), stModDesc.devId,
                                     stModDesc.chnId, out.first};
            MiSysSetOutputDepth(&port, 32, 32);
        }
    }
};

// Registers its receiver itself and keeps it from Init to Deinit, as the RTP
// module does; BindBlock joins nothing.
class OwnReceiver : public Catcher {
public:
    // Noting the step without joining anything leaves the receiver that Init registers as the sole
    // one for this input.
    void BindBlock(stModInputInfo_t &stIn) override { NoteStep("BindBlock " + stIn.name); }
    void UnBindBlock(stModInputInfo_t &stIn) override { NoteStep("UnBindBlock " + stIn.name); }
    // The four steps pair up: Init with Deinit, Start with Stop. Pictures arrive between Start and
    // Stop; the registration itself outlasts a stop.
    void Init() override { CreateReceiver(0, Callback(), this); }
    void Start() override { StartReceiver(0); }
    void Stop() override { StopReceiver(0); }
    void Deinit() override { DestroyReceiver(0); }
};

// Publishes numbered pictures on processing outputs every few milliseconds: the
// channel in the first four bytes of plane 0, the number in the next four.
class Publisher {
public:
    // The thread is started in the body, when the members it reads, the channels and the running
    // flag, are already set up.
    explicit Publisher(std::vector<MI_U32> channels) : channels_(std::move(channels))
    {
        thread_ = std::thread([this] { Run(); });
    }
    // The flag must fall before the join, or the join would wait forever. Once the destructor
    // returns, no further picture is published, so tests reset the publisher before they compare
    // records.
    ~Publisher()
    {
        running_ = false;
        thread_.join();
    }

private:
    void Run()
    {
        // One number is used for every channel in a round, and the flag is looked at between
        // rounds, so the channels always end on the same number.
        for (uint32_t seq = 0; running_; seq++) {
            for (MI_U32 chn : channels_) {
                // Each picture gets a buffer of its own, since earlier ones may still be queued or
                // in a receiver's hands when the next is written.
                std::shared_ptr<misim::Buffer> buf =
                    misim::Buffer::Frame(MI_SYS_PIXEL_FRAME_YUV422_YUYV, 16, 8);
                // Channel and number travel in the pixels, so they reach the receiver only if the
                // picture's content does; Tags reads them back from the same eight bytes.
                memcpy(buf->info.stFrameData.pVirAddr[0], &chn, 4);
                memcpy(static_cast<MI_U8 *>(buf->info.stFrameData.pVirAddr[0]) + 4, &seq, 4);
                buf->info.u32Seq = seq;
                misim::PortKey key{MI_MODULE_ID_VPE, 0, chn, 0};
                misim::Soc::Get().Publish(key, buf);
            }
            usleep(5000);
        }
    }

    std::vector<MI_U32> channels_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

struct Tag {
    uint32_t chn;
    uint32_t seq;
    // Ordering by channel and then number lets std::set treat two tags as equal exactly when both
    // fields match.
    bool operator<(const Tag &other) const
    {
        return chn != other.chn ? chn < other.chn : seq < other.seq;
    }
};

std::vector<Tag> Tags(Catcher *catcher)
{
    std::vector<Tag> tags;
    for (const Catcher::Caught &caught : catcher->Records()) {
        Tag tag;
        // The bytes are copied out because a string's data need not be aligned for a 32-bit read.
        // Each caught record must hold at least eight bytes.
        memcpy(&tag.chn, caught.bytes.data(), 4);
        memcpy(&tag.seq, caught.bytes.data() + 4, 4);
        tags.push_back(tag);
    }
    return tags;
}

// Every picture at most once, and within each run from one source every picture
// that source published, in order. Returns the runs' sources.
std::vector<uint32_t> CheckRuns(const std::vector<Tag> &tags)
{
    // Take the tags (0,4) (0,5) (1,5) (1,6) (0,8): the result is 0, 1, 0. The step from 5 to 8 on
    // channel 0 passes because another source lies between; (0,4) followed directly by (0,6) would
    // be reported as a gap.
    std::vector<uint32_t> runs;
    std::set<Tag> seen;
    for (size_t i = 0; i < tags.size(); i++) {
        // The set spans all runs, so a picture delivered before a switch and again after switching
        // back is caught too.
        EXPECT_TRUE(seen.insert(tags[i]).second) << "picture " << tags[i].seq << " of channel "
                                                 << tags[i].chn << " twice";
        if (i == 0 || tags[i].chn != tags[i - 1].chn)
            runs.push_back(tags[i].chn);
        else
            EXPECT_EQ(tags[i].seq, tags[i - 1].seq + 1) << "gap in channel " << tags[i].chn;
    }
    return runs;
}

class SysSimFlowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Sys::SetModuleClass(7, &Sys::MakeModule<FrameSource>);
        Sys::SetModuleClass(38, &Sys::MakeModule<OwnReceiver>);
        Sys::SetModuleClass(42, &Sys::MakeModule<Catcher>);
        Sys::SetModuleClass(2, &Sys::MakeModule<TestModule>);
    }
    void Load(const char *ini)
    {
        pipeline_.reset(new LoadedPipeline(ini));
    }
    // Publishing stops first, then the modules, and the graph is destroyed last. End is called
    // just for tests that went through Begin; the others stop what they started themselves.
    void TearDown() override
    {
        publisher_.reset();
        if (begun_)
            Sys::End({});
        pipeline_.reset();
    }
    // The publisher comes last, after Begin has started the receivers, so they are running before
    // the first picture exists. Both channels are published from then on, whether or not anything
    // receives them.
    void BeginSwitchPipeline()
    {
        Load(SwitchIni);
        src0_ = Sys::FindObj("SRC_0");
        src1_ = Sys::FindObj("SRC_1");
        dst_ = LoadedPipeline::Find<Catcher>("DST");
        watch_ = LoadedPipeline::Find<Catcher>("WATCH");
        ASSERT_TRUE(src0_ && src1_ && dst_ && watch_);
        Sys::Begin({});
        begun_ = true;
        publisher_.reset(new Publisher({0, 1}));
    }

    std::unique_ptr<LoadedPipeline> pipeline_;
    std::unique_ptr<Publisher> publisher_;
    bool begun_ = false;
    Sys *src0_ = nullptr;
    Sys *src1_ = nullptr;
    Catcher *dst_ = nullptr;
    Catcher *watch_ = nullptr;
};

TEST_F(SysSimFlowTest, PicturesReachBothReceiversOfAnOutput)
{
    BeginSwitchPipeline();
    ASSERT_TRUE(dst_->WaitFor(30, 5000));
    ASSERT_TRUE(watch_->WaitFor(30, 5000));
    EXPECT_TRUE(HasThread("SRC_0_OUT"));
    // Channel 1 is published as well, but without a receiver no sender thread may exist for it.
    EXPECT_FALSE(HasThread("SRC_1_OUT"));
    Catcher::Caught first = dst_->Records().front();
    EXPECT_EQ(first.kind, 0u);
    EXPECT_EQ(first.format, (uint32_t)MI_SYS_PIXEL_FRAME_YUV422_YUYV);
    // A single run of channel 0 means 30 or more pictures without a gap, a repeat or a stray from
    // channel 1.
    EXPECT_EQ(CheckRuns(Tags(dst_)), std::vector<uint32_t>{0});
    EXPECT_EQ(CheckRuns(Tags(watch_)), std::vector<uint32_t>{0});
}

// The receivers are driven by hand here, without Begin, so that creating, starting, stopping and
// destroying can be checked one at a time.
TEST_F(SysSimFlowTest, TheSenderRunsFromTheFirstStartToTheLastStop)
{
    Load(SwitchIni);
    src0_ = Sys::FindObj("SRC_0");
    dst_ = LoadedPipeline::Find<Catcher>("DST");
    watch_ = LoadedPipeline::Find<Catcher>("WATCH");
    ASSERT_TRUE(src0_ && dst_ && watch_);
    // The source alone is set up, because its Init gives the outputs the depth they need to hold
    // pictures.
    src0_->Init();
    std::shared_ptr<misim::PortQueue> queue =
        misim::Soc::Get().Queue(misim::PortKey{MI_MODULE_ID_VPE, 0, 0, 0});
    // Counts what has been taken out of the output's queue, which shows whether the sender is at
    // work without asking a receiver.
    auto taken = [&] { return queue->Stats().taken; };

    ASSERT_EQ(dst_->CreateReceiver(0, Catcher::Callback(), dst_), 0);
    ASSERT_EQ(watch_->CreateReceiver(0, Catcher::Callback(), watch_), 0);
    EXPECT_TRUE(Eventually([] { return HasThread("SRC_0_OUT"); }));
    publisher_.reset(new Publisher({0}));
    // Created, not started: the pictures wait in the library.
    usleep(100 * 1000);
    EXPECT_EQ(taken(), 0u);

    ASSERT_EQ(dst_->StartReceiver(0), 0);
    ASSERT_TRUE(dst_->WaitFor(10, 5000));
    // The watcher starts before the destination stops, so at least one receiver is started
    // throughout and the sender has no reason to pause.
    ASSERT_EQ(watch_->StartReceiver(0), 0);
    ASSERT_EQ(dst_->StopReceiver(0), 0);
    ASSERT_TRUE(watch_->WaitFor(10, 5000));
    ASSERT_EQ(watch_->StopReceiver(0), 0);
    usleep(300 * 1000);  // a pass under way ends, then the thread idles
    // Read after the wait, because a pass still under way at the stop may take one more picture;
    // from here the number must stand still.
    MI_U64 stopped = taken();
    usleep(100 * 1000);
    EXPECT_EQ(taken(), stopped);
    publisher_.reset();

    ASSERT_EQ(dst_->DestroyReceiver(0), 0);
    EXPECT_TRUE(HasThread("SRC_0_OUT"));
    // Destroying the first receiver left the thread alive; destroying the last one ends it, and a
    // receiver created later brings up a new one.
    ASSERT_EQ(watch_->DestroyReceiver(0), 0);
    EXPECT_TRUE(ThreadGone("SRC_0_OUT"));
    ASSERT_EQ(watch_->CreateReceiver(0, Catcher::Callback(), watch_), 0);
    EXPECT_TRUE(Eventually([] { return HasThread("SRC_0_OUT"); }));
    ASSERT_EQ(watch_->DestroyReceiver(0), 0);
    // The destination was stopped in mid-stream and the watcher joined late, yet what each did
    // receive has to be one unbroken run.
    EXPECT_EQ(CheckRuns(Tags(dst_)), std::vector<uint32_t>{0});
    EXPECT_EQ(CheckRuns(Tags(watch_)), std::vector<uint32_t>{0});
}

TEST_F(SysSimFlowTest, SwitchMovesARunningReceiverWithoutLosingPictures)
{
    BeginSwitchPipeline();
    ASSERT_TRUE(dst_->WaitFor(20, 5000));
    // The arguments are the old source and its port, the new source and its port, then the
    // receiver and its input port.
    Sys::SwtichSrc(src0_, 0, src1_, 0, dst_, 0);
    stModInputInfo_t moved;
    dst_->GetInputPortInfo(0, moved);
    EXPECT_EQ(moved.prev.name, "SRC_1");
    // Rate 25 is that of SRC_1_OUT; the input was loaded with 30, so the switch has to carry over
    // the new source's rate.
    EXPECT_EQ(moved.prev.frameRate, 25u);
    // The watcher keeps channel 0 and its thread; channel 1 gets a thread now.
    EXPECT_TRUE(Eventually([] { return HasThread("SRC_1_OUT"); }));
    // Counting from here on proves that pictures still flow after the switch, not merely that
    // enough had come before it.
    size_t before = dst_->Count();
    ASSERT_TRUE(dst_->WaitFor(before + 20, 5000));
    Sys::SwtichSrc(src1_, 0, src0_, 0, dst_, 0);
    before = dst_->Count();
    ASSERT_TRUE(dst_->WaitFor(before + 20, 5000));
    // Nothing receives from channel 1 any more: its thread is gone.
    EXPECT_FALSE(HasThread("SRC_1_OUT"));

    publisher_.reset();
    // One run per source in switching order: any picture from the old source arriving after the
    // new one's first would add a run.
    EXPECT_EQ(CheckRuns(Tags(dst_)), (std::vector<uint32_t>{0, 1, 0}));
    // The watcher shares channel 0's sender with the moving receiver, and both switches must leave
    // its run without a gap.
    EXPECT_EQ(CheckRuns(Tags(watch_)), std::vector<uint32_t>{0});
    stModInputInfo_t in;
    dst_->GetInputPortInfo(0, in);
    EXPECT_EQ(in.prev.name, "SRC_0");
    EXPECT_EQ(in.prev.frameRate, 30u);
    // The links follow the input: back on channel 0, none left on channel 1.
    EXPECT_EQ(static_cast<TestModule *>(src0_)->Outputs()[0].next.size(), 2u);
    EXPECT_TRUE(static_cast<TestModule *>(src1_)->Outputs()[0].next.empty());
}

TEST_F(SysSimFlowTest, SwitchOfAConnectionThatDoesNotExistChangesNothing)
{
    BeginSwitchPipeline();
    ASSERT_TRUE(dst_->WaitFor(10, 5000));
    CaptureStdout();
    // The destination is fed by SRC_0, so naming SRC_1 as the old source describes a link that
    // isn't there. The call must refuse before touching the input, the links or the threads, and
    // the pictures must keep coming.
    Sys::SwtichSrc(src1_, 0, src0_, 0, dst_, 0);
    std::string console = GetCapturedStdout();
    EXPECT_THAT(console, HasSubstr("Not found connection!\n"));

    stModInputInfo_t in;
    dst_->GetInputPortInfo(0, in);
    EXPECT_EQ(in.prev.name, "SRC_0");
    EXPECT_EQ(in.prev.frameRate, 30u);
    EXPECT_EQ(static_cast<TestModule *>(src0_)->Outputs()[0].next.size(), 2u);
    EXPECT_TRUE(static_cast<TestModule *>(src1_)->Outputs()[0].next.empty());
    size_t before = dst_->Count();
    ASSERT_TRUE(dst_->WaitFor(before + 10, 5000));
    EXPECT_FALSE(HasThread("SRC_1_OUT"));
    publisher_.reset();
    EXPECT_EQ(CheckRuns(Tags(dst_)), std::vector<uint32_t>{0});
}

TEST_F(SysSimFlowTest, RepeatedSwitchesWhileSendersRun)
{
    BeginSwitchPipeline();
    ASSERT_TRUE(dst_->WaitFor(5, 5000));
    // Starts with the run before any switch. Twenty switches add one run each, so 21 are expected,
    // alternating and ending on channel 0.
    std::vector<uint32_t> expected = {0};
    for (int i = 0; i < 20; i++) {
        Sys *from = i % 2 == 0 ? src0_ : src1_;
        Sys *to = i % 2 == 0 ? src1_ : src0_;
        const uint32_t next = i % 2 == 0 ? 1 : 0;
        Sys::SwtichSrc(from, 0, to, 0, dst_, 0);
        expected.push_back(next);
        // Pictures queued before the switch may still arrive; the run of the new
        // source has begun once one of its pictures is in.
        ASSERT_TRUE(Eventually(
            [&] {
                std::vector<Tag> tags = Tags(dst_);
                return !tags.empty() && tags.back().chn == next;
            },
            5000));
    }
    publisher_.reset();
    EXPECT_EQ(CheckRuns(Tags(dst_)), expected);
    EXPECT_EQ(CheckRuns(Tags(watch_)), std::vector<uint32_t>{0});
}

// A processing output that its module does not offer (it dropped it while loading
// its settings) and one that it does, both feeding the encoder in hardware.
const char StreamInfoIni[] = R"(
[ROOT]
COUNT = 1
NAME_0 = ENC

[VPE]
MOD = VPE
CHN = 0
DEV = 0
IN_CNT = 0
OUT_CNT = 2
OUT_0 = VPE_OUT_0
OUT_1 = VPE_OUT_1
[VPE_OUT_0]
PORT = 0
FPS = 30
[VPE_OUT_1]
PORT = 1
FPS = 30

[ENC]
MOD = VENC
CHN = 0
DEV = 0
IN_CNT = 2
OUT_CNT = 0
IN_0 = ENC_IN_0
IN_1 = ENC_IN_1
[ENC_IN_0]
PREV = VPE:OUT_0
PORT = 0
FPS = 30
[ENC_IN_1]
PREV = VPE:OUT_1
PORT = 1
FPS = 30
)";

class DroppingOutput : public TestModule {
public:
    // Output 1 is in the description but removed here, so the encoder's second input names an
    // output that its source no longer has.
    void LoadDb() override { mapModOutputInfo.erase(1); }
    void ResetOut(unsigned int port, stStreamInfo_t &info) override
    {
        // Packs port and width into one number: port 0 with width 1280 gives 1280, while port 1
        // would give 11280.
        resets.push_back(port * 10000 + info.width);
    }
    std::vector<unsigned int> resets;
};

TEST_F(SysSimFlowTest, StreamUpdateRebindsOnlyWhenTheFeedingOutputExists)
{
    // The class is swapped for this one load and put back at once, because registrations outlive
    // the test and the rest of the suite needs FrameSource for id 7.
    Sys::SetModuleClass(7, &Sys::MakeModule<DroppingOutput>);
    Load(StreamInfoIni);
    Sys::SetModuleClass(7, &Sys::MakeModule<FrameSource>);
    auto *vpe = LoadedPipeline::Find<DroppingOutput>("VPE");
    Sys *enc = Sys::FindObj("ENC");
    ASSERT_TRUE(vpe && enc);
    std::vector<Sys *> chain = {vpe, enc};
    // This makes both hardware binds, including the one from the dropped output, as the check at
    // the top of the loop confirms.
    Sys::StartPipeline(&chain);

    // On port 0 the update succeeds and the bind is there again afterwards. On port 1 it returns
    // -1 and the bind that existed before is gone: it has been undone, and without the output it
    // is not made again.
    struct {
        unsigned int port;
        int result;
        bool boundAfter;
    } cases[] = {{0, 0, true}, {1, -1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        misim::PortKey input{MI_MODULE_ID_VENC, 0, 0, c.port};
        misim::BindRecord bind;
        ASSERT_TRUE(misim::Soc::Get().FindBind(input, &bind));
        stStreamInfo_t info = {0, 11, 1280, 720, 0};
        CaptureStdout();
        EXPECT_EQ(enc->UpdateInputStreamInfo(c.port, info), c.result);
        std::string console = GetCapturedStdout();
        EXPECT_EQ(misim::Soc::Get().FindBind(input, &bind), c.boundAfter);
        if (c.result == -1) {
            EXPECT_THAT(console, HasSubstr("Output port 1 not found!!!\n"));
        }
    }
    // A single entry shows that the source was told of the new size once, for port 0, and not for
    // the output it lacks.
    EXPECT_EQ(vpe->resets, std::vector<unsigned int>{1280});
    stStreamInfo_t stored;
    ASSERT_EQ(enc->GetInputStreamInfo(0, stored), 0);
    EXPECT_EQ(stored.width, 1280u);
    EXPECT_EQ(stored.format, 11u);
    // After the failed update there is no stream description to read for input 1.
    EXPECT_EQ(enc->GetInputStreamInfo(1, stored), -1);
    // The chain was started by hand and begun_ is still false, so TearDown won't stop it.
    Sys::StopPipeline(&chain);
}

}  // namespace
