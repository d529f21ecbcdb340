// Senders and receivers on the encoder's output, against the recording media
// library: one thread per output port, running while any receiver is started,
// the first-data handling before the first stream of every start, and the
// default receiver's copy of raw pictures.
#include "mi_recorder.h"
#include "encoder_pipeline.h"
#include "test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The encoder describes its output as H.265.
class H265Encoder : public TestModule {
public:
    void LoadDb() override
    {
        TestModule::LoadDb();
        mapModOutputInfo[0].streamInfo = {1, 13, 1920, 1080, 0};
    }
};

int CountThreads(const std::string &name)
{
    std::vector<std::string> names = ThreadNames();
    return (int)std::count(names.begin(), names.end(), name);
}

class SysSenderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Sys::SetModuleClass(2, &Sys::MakeModule<H265Encoder>);
        Sys::SetModuleClass(42, &Sys::MakeModule<Catcher>);
        Sys::SetModuleClass(38, &Sys::MakeModule<SelfBinding>);
    }
    void SetUp() override
    {
        mirec::Reset();
        pipeline_.reset(new LoadedPipeline(EncoderIni));
        a_ = LoadedPipeline::Find<Catcher>("REC_A");
        b_ = LoadedPipeline::Find<Catcher>("REC_B");
        ASSERT_NE(a_, nullptr);
        ASSERT_NE(b_, nullptr);
        mirec::ClearCalls();
        NoteTo() = mirec::Note;
    }
    void TearDown() override
    {
        NoteTo() = nullptr;
        for (Catcher *receiver : {a_, b_}) {
            if (receiver == nullptr)
                continue;
            receiver->StopReceiver(0);
            receiver->DestroyReceiver(0);
        }
        pipeline_.reset();
    }
    static size_t Released() { return mirec::CallsStartingWith("MI_VENC_ReleaseStream").size(); }
    // Queues one encoded frame and waits until the sender gave it back.
    static void SendAndWait(const std::string &payload)
    {
        size_t before = Released();
        mirec::PushVencStream(0, {"nal:" + payload, "|tail"}, 1234);
        ASSERT_TRUE(Eventually([&] { return Released() > before; }));
    }
    // What the framework and the modules did, without the library's releases.
    static std::vector<std::string> Steps()
    {
        std::vector<std::string> steps;
        for (const std::string &call : mirec::Calls())
            if (call.rfind("MI_VENC_ReleaseStream", 0) != 0)
                steps.push_back(call);
        mirec::ClearCalls();
        return steps;
    }

    std::unique_ptr<LoadedPipeline> pipeline_;
    Catcher *a_ = nullptr;
    Catcher *b_ = nullptr;
};

TEST_F(SysSenderTest, OneThreadServesThePortWhileAnyReceiverIsStarted)
{
    ASSERT_EQ(a_->CreateReceiver(0, Catcher::Callback(), a_), 0);
    ASSERT_EQ(b_->CreateReceiver(0, Catcher::Callback(), b_), 0);
    ASSERT_TRUE(Eventually([] { return HasThread("VENC_OUT_0"); }));
    EXPECT_EQ(CountThreads("VENC_OUT_0"), 1);

    // Created but not started: the thread idles and leaves the stream waiting.
    mirec::PushVencStream(0, {"early"}, 1);
    usleep(100 * 1000);
    EXPECT_EQ(Released(), 0u);

    ASSERT_EQ(a_->StartReceiver(0), 0);
    ASSERT_TRUE(a_->WaitFor(1, 2000));
    // The stream is given back after the receiver has it; the next count starts
    // from there.
    ASSERT_TRUE(Eventually([] { return Released() == 1; }));
    ASSERT_EQ(b_->StartReceiver(0), 0);
    SendAndWait("both");
    ASSERT_EQ(b_->Count(), 1u);
    EXPECT_EQ(a_->Records().back().bytes, "nal:both|tail");
    EXPECT_EQ(b_->Records().back().bytes, "nal:both|tail");
    EXPECT_EQ(b_->Records().back().kind, 1u);
    EXPECT_EQ(b_->Records().back().format, 13u);
    EXPECT_EQ(b_->Records().back().pts, 1234u);

    // One receiver still started keeps the thread going for it alone.
    ASSERT_EQ(a_->StopReceiver(0), 0);
    SendAndWait("b only");
    EXPECT_EQ(a_->Count(), 2u);
    EXPECT_EQ(b_->Count(), 2u);

    ASSERT_EQ(b_->StopReceiver(0), 0);
    // A pass already under way when the stop arrives may still take one stream;
    // a pass waits at most 10 ms for one, and the thread then goes idle.
    usleep(300 * 1000);
    size_t before = Released();
    mirec::PushVencStream(0, {"late"}, 2);
    usleep(100 * 1000);
    EXPECT_EQ(Released(), before);

    // The last receiver gone, the thread is joined; a new receiver gets a new one.
    ASSERT_EQ(a_->DestroyReceiver(0), 0);
    EXPECT_TRUE(HasThread("VENC_OUT_0"));
    ASSERT_EQ(b_->DestroyReceiver(0), 0);
    EXPECT_TRUE(ThreadGone("VENC_OUT_0"));
    EXPECT_TRUE(static_cast<TestModule *>(Sys::FindObj("VENC_CH0_DEV0"))->Senders().empty());
    ASSERT_EQ(a_->CreateReceiver(0, Catcher::Callback(), a_), 0);
    EXPECT_TRUE(Eventually([] { return HasThread("VENC_OUT_0"); }));
}

TEST_F(SysSenderTest, UnpairedCallsKeepTheSenderInStep)
{
    ASSERT_EQ(a_->CreateReceiver(0, Catcher::Callback(), a_), 0);
    ASSERT_EQ(b_->CreateReceiver(0, Catcher::Callback(), b_), 0);
    // A second start of one receiver does not count as a second receiver, and a
    // stop of a receiver never started does not count as a stop.
    ASSERT_EQ(a_->StartReceiver(0), 0);
    ASSERT_EQ(a_->StartReceiver(0), 0);
    ASSERT_EQ(b_->StopReceiver(0), 0);
    ASSERT_EQ(a_->StopReceiver(0), 0);
    usleep(300 * 1000);  // for a pass already under way
    mirec::PushVencStream(0, {"stopped"}, 1);
    usleep(100 * 1000);
    EXPECT_EQ(Released(), 0u);
    ASSERT_EQ(b_->StartReceiver(0), 0);
    ASSERT_TRUE(b_->WaitFor(1, 2000));
    EXPECT_EQ(a_->Count(), 0u);
}

TEST_F(SysSenderTest, FirstDataIsHandledBeforeTheFirstStreamOfEveryStart)
{
    ASSERT_EQ(a_->CreateReceiver(0, Catcher::Callback(), a_), 0);
    ASSERT_EQ(b_->CreateReceiver(0, Catcher::Callback(), b_), 0);
    ASSERT_EQ(a_->StartReceiver(0), 0);
    ASSERT_EQ(b_->StartReceiver(0), 0);

    // Every receiver, in the order of their input sections; only the first one
    // feeds anything.
    const std::vector<std::string> firstData = {"UnBindBlock DOWN_IN_0",
                                                "OnFirstData REC_A kind 1",
                                                "BindBlock DOWN_IN_0",
                                                "OnFirstData REC_B kind 1"};
    SendAndWait("one");
    EXPECT_EQ(Steps(), firstData);
    EXPECT_EQ(a_->Count(), 1u);
    SendAndWait("two");
    EXPECT_THAT(Steps(), IsEmpty());

    ASSERT_EQ(a_->StopReceiver(0), 0);
    ASSERT_EQ(b_->StopReceiver(0), 0);
    ASSERT_EQ(a_->StartReceiver(0), 0);
    ASSERT_EQ(b_->StartReceiver(0), 0);
    SendAndWait("three");
    EXPECT_EQ(Steps(), firstData);
    EXPECT_EQ(a_->Count(), 3u);
    EXPECT_EQ(b_->Count(), 3u);
}

TEST_F(SysSenderTest, ReceiverOperationsReportWhatIsMissing)
{
    CaptureStdout();
    EXPECT_EQ(a_->CreateReceiver(0, nullptr, a_), -1);
    EXPECT_EQ(a_->CreateReceiver(3, Catcher::Callback(), a_), -1);
    EXPECT_EQ(a_->StartReceiver(0), -1);
    EXPECT_EQ(a_->DestroyReceiver(0), 0);
    std::string console = GetCapturedStdout();
    EXPECT_THAT(console, HasSubstr("funcRecFp is null!\n"));
    EXPECT_THAT(console, HasSubstr("Can not find input port 3\n"));
    EXPECT_THAT(console,
                HasSubstr("Receiver did not create. inpot id 0 current REC_A_IN_0 prev VENC_CH0_DEV0\n"));
    EXPECT_FALSE(HasThread("VENC_OUT_0"));
}

}  // namespace
