// The signal monitor's decisions, pass by pass, over the recording media library:
// the box's pipeline description and video modules on a bridge whose answers each
// step sets, a file module and an RTP module that note what reaches them, the DAC
// on the box root's stand-in bus and the HDCP segment in an IPC namespace of the
// case's own. Every case runs in a child of its own, so the process-wide play state
// starts afresh.
#include "i2c_adapter.h"
#include "mi_recorder.h"
#include "mi_recorder_video.h"
#include "module_classes.h"
#include "own_namespace.h"
#include "rtp.h"
#include "segments.h"
#include "signal_monitor.h"
#include "temp_box_root.h"
#include "test_modules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::ElementsAreArray;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

typedef std::vector<std::string> Lines;

const std::map<std::string, int> kModuleTypes = {
    {"SNR", 27}, {"RTP", 38}, {"VENC", 2}, {"VPE", 7}, {"VIF", 6}, {"AI", 4}, {"FILE", 42},
};

// The RTP module as the monitor sees it, noting which source each bind of its input
// comes from; it reads no settings and sends nothing.
class NotingRtp : public Rtp {
public:
    void LoadDb() override {}
    void BindBlock(stModInputInfo_t &stIn) override
    {
        NoteStep("BindBlock RTP " + stIn.prev.name + ":" + std::to_string(stIn.prev.port));
    }
    void UnBindBlock(stModInputInfo_t &) override {}
};

// The steps of a pass worth comparing, in a word each: the chains starting and
// stopping, the RTP input's binds, the bridge re-initialised, the audio format sent.
Lines Outline(const Lines &calls)
{
    static const std::vector<std::pair<std::string, std::string>> kWords = {
        {"MiVencStartReceiving", "video start"},
        {"MiVencDestroyChannel", "video stop"},
        {"Start FILE", "file start"},
        {"Stop FILE", "file stop"},
        {"MiSnrDisable", "bridge off"},
        {"MiSnrEnable", "bridge on"},
        {"MiSnrDriverCommand 0 cmd 2 size 4 value 0", "audio format 0"},
    };
    Lines outline;
    for (const std::string &call : calls) {
        if (call.compare(0, 14, "BindBlock RTP ") == 0) {
            outline.push_back("rtp " + call.substr(14));
            continue;
        }
        for (const auto &word : kWords)
            if (call.compare(0, word.first.size(), word.first) == 0)
                outline.push_back(word.second);
    }
    return outline;
}

// Which source feeds the RTP input: a stored picture's port, or the encoder.
std::string RtpSource()
{
    TestModule *file = dynamic_cast<TestModule *>(Sys::FindObj("FILE"));
    for (auto &out : file->Outputs())
        for (const stModInfo_t &next : out.second.next)
            if (next.name == "RTP")
                return "FILE:" + std::to_string(out.first);
    return "VENC";
}

// The last recorded call starting with prefix, or "".
std::string LastCall(const std::string &prefix)
{
    Lines calls = mirec::CallsStartingWith(prefix);
    return calls.empty() ? "" : calls.back();
}

const MI_U32 kNone = MI_SNR_BRIDGE_LOCK_NONE;
const MI_U32 kUnstable = MI_SNR_BRIDGE_LOCK_UNSTABLE;
const MI_U32 kLocked = MI_SNR_BRIDGE_LOCK_LOCKED;
const int kPass = -1;  // a monitor pass rather than a command

// One monitor pass over what the bridge reports, or one command of the event
// callback, and what must follow.
struct Step {
    int command;        // kPass, or the command sent
    MI_U32 lock;        // the bridge's answers
    MI_U16 width;
    MI_U16 height;
    MI_U8 hdcp;
    Lines outline;      // the steps taken, as Outline words
    Lines texts;        // console lines that must appear, in this order
    PlayState state;    // the play state after it
    std::string source; // what feeds the RTP input after it
    std::string size;   // "WxH" the video chain was set up at in this step, "" for none
};

struct MonitorCase {
    const char *name;
    bool fixedRes;
    std::vector<Step> steps;
    HdcpStatusSegment hdcp;  // the segment at the end
};

void PrintTo(const MonitorCase &c, std::ostream *os)
{
    *os << c.name;
}

bool ContainsInOrder(const std::string &text, const Lines &lines, std::string *missing)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = text.find(line, at);
        if (found == std::string::npos) {
            *missing = line;
            return false;
        }
        at = found + line.size();
    }
    return true;
}

void SetSource(const Step &step)
{
    mirec::SetSensorPad(mirec::YuvBridge(step.width, step.height, 1));
    mirec::BridgeAnswers bridge = {};
    bridge.lock = step.lock;
    bridge.signal.u32Format = 3;
    bridge.signal.u8Channels = 2;
    bridge.signal.u8BitWidth = 16;
    bridge.signal.u32SampleRate = 48000;
    bridge.hdcp = step.hdcp;
    mirec::SetBridge(bridge);
}

// The pipeline loaded in a box root of its own, the file chain playing as at
// start-up; torn down again with the chain that last ran.
class MonitorBox {
public:
    // False after a failed check.
    bool Load(const Step &first)
    {
        // The DAC on its bus: identification 0x81 0x55.
        std::string map(I2cStandInMapSize, '\0');
        map[0xFE] = '\x81';
        map[0xFD] = '\x55';
        box_.Write("/dev/i2c-1", map);
        // The box's own pipeline description.
        std::ifstream ini(PIPELINE_INI);
        std::stringstream text;
        text << ini.rdbuf();
        box_.Write("/config/pipe.ini", text.str());

        CaptureStdout();
        hdcp = HdcpStatusSegmentAttach();
        RegisterModuleClasses();
        Sys::SetModuleClass(38, &Sys::MakeModule<NotingRtp>);
        Sys::SetModuleClass(42, &Sys::MakeModule<TestModule>);
        mirec::Reset();
        mirec::ResetVideo();
        SetSource(first);
        NoteTo() = mirec::Note;
        Sys::CreateObj("/config/pipe.ini", kModuleTypes);
        loaded_ = true;
        video = {Sys::FindObj("VIF_CH0_DEV0"), Sys::FindObj("VPE_CH0_DEV0"),
                 Sys::FindObj("VENC_CH0_DEV0")};
        file = {Sys::FindObj("FILE")};
        rtp = dynamic_cast<Rtp *>(Sys::FindObj("RTP"));
        bool found = rtp != nullptr && file[0] != nullptr &&
                     std::find(video.begin(), video.end(), nullptr) == video.end();
        if (found)
            Sys::StartPipeline(&file);
        GetCapturedStdout();
        EXPECT_TRUE(found) << "a module of the pipeline is missing";
        EXPECT_NE(hdcp, nullptr);
        if (!found || hdcp == nullptr)
            return false;
        *hdcp = HdcpStatusSegment{};
        MediacastSetHdcpSegment(hdcp);
        return true;
    }
    // The chain that last ran stops, unless a release already stopped it.
    void Unload(bool released)
    {
        CaptureStdout();
        if (!released)
            Sys::StopPipeline(MediacastPlayState() == PLAY_VIDEO ? &video : &file);
        Sys::DestroyObj();
        GetCapturedStdout();
        loaded_ = false;
    }
    ~MonitorBox()
    {
        if (loaded_)
            Unload(false);
        NoteTo() = nullptr;
        MediacastSetHdcpSegment(nullptr);
        if (hdcp != nullptr)
            SegmentDetach(hdcp);
    }

    HdcpStatusSegment *hdcp = nullptr;
    std::vector<Sys *> video;
    std::vector<Sys *> file;
    Rtp *rtp = nullptr;

private:
    TempBoxRoot box_;
    bool loaded_ = false;
};

void RunCase(const MonitorCase &c)
{
    MonitorBox box;
    if (!box.Load(c.steps.front()))
        return;
    MediacastSetFixedRes(c.fixedRes ? 1 : 0);
    stMonitorCtx_t ctx = {};
    ctx.videoChain = &box.video;
    ctx.fileChain = &box.file;
    ctx.rtp = box.rtp;
    ST_TEM_BUFFER buffer = {&ctx, sizeof(ctx)};

    for (size_t i = 0; i < c.steps.size(); i++) {
        const Step &step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        SetSource(step);
        mirec::ClearCalls();
        CaptureStdout();
        if (step.command == kPass) {
            MediacastSensorMonitor(buffer);
        } else {
            int command = step.command;
            ST_TEM_USER_DATA data = {&command, sizeof(command), 0};
            MediacastDoCmd(buffer, data);
        }
        std::string console = GetCapturedStdout();
        EXPECT_THAT(Outline(mirec::Calls()), ElementsAreArray(step.outline));
        std::string missing;
        EXPECT_TRUE(ContainsInOrder(console, step.texts, &missing))
            << "missing or out of order: " << missing << "\nconsole:\n" << console;
        EXPECT_EQ(MediacastPlayState(), step.state);
        EXPECT_EQ(RtpSource(), step.source);
        if (step.size.empty())
            continue;
        // The new size reaches the processing output, the encoder's picture and the
        // encoder input's bind.
        EXPECT_THAT(LastCall("MiVpeSetPortMode 0 0 "), testing::HasSubstr(" " + step.size + " "));
        EXPECT_THAT(LastCall("MiVencCreateChannel 0 "), testing::HasSubstr(" pic " + step.size + " "));
        std::string height = step.size.substr(step.size.find('x') + 1);
        EXPECT_THAT(LastCall("MiSysBindPorts 7/"), testing::EndsWith(" " + height));
    }
    EXPECT_EQ(box.hdcp->changed, c.hdcp.changed);
    EXPECT_EQ(box.hdcp->status, c.hdcp.status);
    box.Unload(c.steps.back().command != kPass);
}

class SignalMonitorTest : public testing::TestWithParam<MonitorCase> {};

TEST_P(SignalMonitorTest, Passes)
{
    InOwnNamespaces(CLONE_NEWIPC, [] { RunCase(GetParam()); });
}

// What each kind of pass looks like.
const Lines kGoLive = {"video start", "rtp VENC_CH0_DEV0:0", "file stop"};
const Lines kLiveToStored0 = {"file start", "rtp FILE:0", "video stop"};
const Lines kLiveToStored1 = {"file start", "rtp FILE:1", "video stop"};
// The restarted file chain binds its receivers again before it starts.
const Lines kStored0To1 = {"file stop", "rtp FILE:1", "rtp FILE:1", "file start"};
const Lines kStored1To0 = {"file stop", "rtp FILE:0", "rtp FILE:0", "file start"};

Step Quiet(MI_U32 lock, MI_U16 w, MI_U16 h, PlayState state, const std::string &source,
           Lines texts = {})
{
    return Step{kPass, lock, w, h, 0, {}, texts, state, source, ""};
}

Lines Concat(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Step Connect(MI_U16 w, MI_U16 h, MI_U8 hdcp, bool resized, unsigned lastLock = 0)
{
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    return Step{kPass, kLocked, w, h, hdcp, Concat({"audio format 0"}, kGoLive),
                {"---encurstate=" + std::to_string(lastLock) +
                     ",Signal lock 2 fmt 3 audio sample rate 48000 audio bit width 16 "
                     "channels 2---\n",
                 "Init ES8156 success.", "---res is " + std::to_string(w) + " X " +
                                             std::to_string(h) + "---\n",
                 "Release file done !\n",
                 "main,get hdmi hdcp status=" + std::to_string(hdcp) + "\n"},
                PLAY_VIDEO, "VENC", resized ? size : ""};
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, SignalMonitorTest,
    testing::Values(
        MonitorCase{"NoSourceNothingHappens",
                    false,
                    {Quiet(kNone, 0, 0, PLAY_NOSIGNAL, "FILE:0"),
                     Quiet(kUnstable, 1920, 1080, PLAY_NOSIGNAL, "FILE:0"),
                     Quiet(kNone, 0, 0, PLAY_NOSIGNAL, "FILE:0")},
                    {0, 0}},
        MonitorCase{"LockGoesLiveAndUnplugBringsBackNoSignal",
                    false,
                    {Connect(1920, 1080, 1, true),
                     Quiet(kLocked, 1920, 1080, PLAY_VIDEO, "VENC"),
                     Step{kPass, kNone, 0, 0, 1, kLiveToStored0,
                          {"Deinit ES8156 success.", "---Signal unlock 0---\n",
                           "---last is singnal is venc---\n", "Release video done !\n"},
                          PLAY_NOSIGNAL, "FILE:0", ""}},
                    // The status stays published when the signal goes.
                    {1, 1}},
        MonitorCase{"LostWhileUnstableCountsAsLost",
                    false,
                    {Connect(1280, 720, 0, true),
                     Step{kPass, kUnstable, 1280, 720, 0, kLiveToStored0,
                          {"---Signal unlock 1---\n"}, PLAY_NOSIGNAL, "FILE:0", ""},
                     // A new lock after the loss starts the live picture again.
                     Connect(1280, 720, 0, true, 1)},
                    {1, 0}},
        MonitorCase{"RecognisedSizeNotAcceptedKeepsTheBridge",
                    false,
                    {Step{kPass, kLocked, 800, 600, 1, kStored0To1,
                          {"---select res is failed,800 X 600---\n",
                           "---check res is error! last singnal is nosignal---\n"},
                          PLAY_UNSUPPORTED, "FILE:1", ""},
                     Quiet(kLocked, 800, 600, PLAY_UNSUPPORTED, "FILE:1"),
                     Step{kPass, kNone, 0, 0, 0, kStored1To0,
                          {"---Signal unlock 0---\n", "---last is singnal is not supported---\n"},
                          PLAY_NOSIGNAL, "FILE:0", ""}},
                    {0, 0}},
        // Gone before the pass after the one that put the unsupported picture up:
        // the no-signal picture returns all the same.
        MonitorCase{"UnplugRightAfterAnUnsupportedLock",
                    false,
                    {Step{kPass, kLocked, 800, 600, 0, kStored0To1, {}, PLAY_UNSUPPORTED,
                          "FILE:1", ""},
                     Step{kPass, kNone, 0, 0, 0, kStored1To0,
                          {"---Signal unlock 0---\n", "---last is singnal is not supported---\n"},
                          PLAY_NOSIGNAL, "FILE:0", ""},
                     Quiet(kNone, 0, 0, PLAY_NOSIGNAL, "FILE:0")},
                    {0, 0}},
        MonitorCase{"UnplugRightAfterTheSizeBecameAccepted",
                    false,
                    {Step{kPass, kLocked, 800, 600, 0, kStored0To1, {}, PLAY_UNSUPPORTED,
                          "FILE:1", ""},
                     Quiet(kLocked, 800, 600, PLAY_UNSUPPORTED, "FILE:1"),
                     Quiet(kLocked, 1280, 720, PLAY_UNSUPPORTED, "FILE:1"),
                     Step{kPass, kNone, 0, 0, 0, kStored1To0, {"---Signal unlock 0---\n"},
                          PLAY_NOSIGNAL, "FILE:0", ""}},
                    {0, 0}},
        MonitorCase{"OtherSizeReinitialisesTheBridge",
                    false,
                    {Step{kPass, kLocked, 1024, 600, 0,
                          Concat(Concat({"bridge off"}, kStored0To1), {"bridge on"}),
                          {"---select res is failed,1024 X 600---\n",
                           "---check res is error! last singnal is nosignal---\n"},
                          PLAY_UNSUPPORTED, "FILE:1", ""},
                     // Another size not accepted: logged only, bridge again for -2.
                     Step{kPass, kLocked, 640, 480, 0, {},
                          {"---select res is failed,640 X 480---\n",
                           "---check res is error! last singnal is not supported---\n"},
                          PLAY_UNSUPPORTED, "FILE:1", ""},
                     Step{kPass, kLocked, 1000, 500, 0, {"bridge off", "bridge on"},
                          {"---check res is error! last singnal is not supported---\n"},
                          PLAY_UNSUPPORTED, "FILE:1", ""}},
                    {0, 0}},
        // The same size not accepted, plugged in again after an unplug, is a new
        // source: the unsupported picture comes back, for each kind of size.
        MonitorCase{"SameUnsupportedSizePluggedInAgain",
                    false,
                    {Step{kPass, kLocked, 1024, 600, 0,
                          Concat(Concat({"bridge off"}, kStored0To1), {"bridge on"}), {},
                          PLAY_UNSUPPORTED, "FILE:1", ""},
                     Quiet(kLocked, 1024, 600, PLAY_UNSUPPORTED, "FILE:1"),
                     Step{kPass, kNone, 0, 0, 0, kStored1To0, {}, PLAY_NOSIGNAL, "FILE:0", ""},
                     Step{kPass, kLocked, 1024, 600, 0,
                          Concat(Concat({"bridge off"}, kStored0To1), {"bridge on"}),
                          {"---check res is error! last singnal is nosignal---\n"},
                          PLAY_UNSUPPORTED, "FILE:1", ""},
                     Quiet(kLocked, 1024, 600, PLAY_UNSUPPORTED, "FILE:1"),
                     Step{kPass, kNone, 0, 0, 0, kStored1To0, {}, PLAY_NOSIGNAL, "FILE:0", ""},
                     Step{kPass, kLocked, 800, 600, 0, kStored0To1, {}, PLAY_UNSUPPORTED,
                          "FILE:1", ""},
                     Quiet(kLocked, 800, 600, PLAY_UNSUPPORTED, "FILE:1"),
                     Step{kPass, kNone, 0, 0, 0, kStored1To0, {}, PLAY_NOSIGNAL, "FILE:0", ""},
                     Step{kPass, kLocked, 800, 600, 0, kStored0To1, {}, PLAY_UNSUPPORTED,
                          "FILE:1", ""}},
                    {0, 0}},
        MonitorCase{"UnsupportedBecomesAcceptedOnePassLater",
                    false,
                    {Step{kPass, kLocked, 800, 600, 0, kStored0To1, {}, PLAY_UNSUPPORTED,
                          "FILE:1", ""},
                     Quiet(kLocked, 800, 600, PLAY_UNSUPPORTED, "FILE:1"),
                     Quiet(kLocked, 1280, 720, PLAY_UNSUPPORTED, "FILE:1",
                           {"---check res is ok, last signed is not supported ---\n"}),
                     Connect(1280, 720, 1, true)},
                    {1, 1}},
        MonitorCase{"LiveSizeChangeRestartsTheVideoResized",
                    false,
                    {Connect(1920, 1080, 0, true),
                     Step{kPass, kLocked, 1280, 720, 0,
                          {"video stop", "video start", "rtp VENC_CH0_DEV0:0"},
                          {"---select res is ok,1280 X 720---\n", "---res direct---\n"},
                          PLAY_VIDEO, "VENC", "1280x720"}},
                    {1, 0}},
        MonitorCase{"FixedResolutionKeepsTheDescribedSizes",
                    true,
                    {Connect(1280, 720, 0, false),
                     Step{kPass, kLocked, 1024, 768, 0,
                          {"video stop", "video start", "rtp VENC_CH0_DEV0:0"},
                          {"---select res is ok,1024 X 768---\n"}, PLAY_VIDEO, "VENC",
                          "1920x1080"}},
                    {1, 0}},
        MonitorCase{"LiveToNotAcceptedAndUnplug",
                    false,
                    {Connect(1920, 1080, 1, true),
                     Step{kPass, kLocked, 720, 576, 1, kLiveToStored1,
                          {"Deinit ES8156 success.", "---select res is failed,720 X 576---\n",
                           "---check res is error! last is singnal is venc 2,1---\n"},
                          PLAY_UNSUPPORTED, "FILE:1", ""},
                     Step{kPass, kNone, 0, 0, 1, kStored1To0,
                          {"---last is singnal is not supported---\n"}, PLAY_NOSIGNAL,
                          "FILE:0", ""}},
                    {1, 1}},
        MonitorCase{"ReleaseStopsTheLiveChain",
                    false,
                    {Connect(1920, 1080, 0, true),
                     Step{MONITOR_CMD_RELEASE, kLocked, 1920, 1080, 0, {"video stop"},
                          {"Deinit ES8156 success.", "Signal lock need release!\n",
                           "MediacastDoCmd Release video done !\n"},
                          PLAY_VIDEO, "VENC", ""}},
                    {1, 0}},
        MonitorCase{"ReleaseStopsTheStoredChain",
                    false,
                    {Step{MONITOR_CMD_START, kNone, 0, 0, 0, {},
                          {"MediacastDoCmd Nothing to do !\n"}, PLAY_NOSIGNAL, "FILE:0", ""},
                     Step{MONITOR_CMD_RELEASE, kNone, 0, 0, 0, {"file stop"},
                          {"MediacastDoCmd Release File done !\n"}, PLAY_NOSIGNAL, "FILE:0",
                          ""}},
                    {0, 0}}),
    [](const testing::TestParamInfo<MonitorCase> &info) { return info.param.name; });

// The monitor on its own thread: the start command, a lock seen within a few
// periods, and the release when it stops, which ends the live chain it started.
TEST(SignalMonitorThreadTest, FollowsTheBridgeAndReleasesOnStop)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        MonitorBox box;
        Step live = Quiet(kLocked, 1920, 1080, PLAY_VIDEO, "VENC");
        live.hdcp = 1;
        if (!box.Load(live))
            return;
        MediacastSetFixedRes(0);
        CaptureStdout();
        ASSERT_EQ(MediacastStartMonitor(&box.video, &box.file, box.rtp), 0);
        // Twice a second: well within three seconds even on a loaded machine.
        bool wentLive = Eventually([] { return MediacastPlayState() == PLAY_VIDEO; }, 3000);
        mirec::ClearCalls();
        MediacastStopMonitor();
        std::string console = GetCapturedStdout();
        EXPECT_TRUE(wentLive);
        std::string missing;
        EXPECT_TRUE(ContainsInOrder(console,
                                    {"MediacastDoCmd Nothing to do !\n",
                                     "main,get hdmi hdcp status=1\n",
                                     "Signal lock need release!\n",
                                     "MediacastDoCmd Release video done !\n"},
                                    &missing))
            << "missing or out of order: " << missing << "\nconsole:\n" << console;
        EXPECT_THAT(Outline(mirec::Calls()), ElementsAreArray(Lines{"video stop"}));
        EXPECT_EQ(box.hdcp->changed, 1);
        EXPECT_EQ(box.hdcp->status, 1);
        box.Unload(true);
    });
}

} // namespace
