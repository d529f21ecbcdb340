// The module's settings as LoadDb reads them: its keys, the port file, the stream
// records of its inputs.
#include <gtest/gtest.h>

#include <string>

#include "rtp_pipeline.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The pipeline loaded (LoadDb run, nothing initialised) in a box root of its own.
class Loaded {
public:
    // The box root is entered before the body runs, and the classes are registered before
    // CreateObj, which builds the pipeline from them.
    Loaded(const std::string &ini, const char *portFile) : box_(TempBoxRoot::Enter)
    {
        Sys::SetModuleClass(2, &Sys::MakeModule<PushedEncoder>);
        Sys::SetModuleClass(4, &Sys::MakeModule<PushedAudio>);
        Sys::SetModuleClass(38, &Sys::MakeModule<Rtp>);
        // A null portFile leaves the file out, which is how a test asks for the default ports.
        if (portFile != nullptr)
            box_.Write("/customer/dev_port_config.ini", portFile);
        box_.Write("/config/pipe.ini", ini);
        // Capturing starts just before the load, so console holds only what loading prints.
        CaptureStdout();
        Sys::CreateObj("/config/pipe.ini", TestModuleTypes());
        console = GetCapturedStdout();
    }
    // The global state outlives this object, so stream entries are cleared here; otherwise the
    // next test would find them. The box root is a member and goes after this body, when the
    // modules are already destroyed.
    ~Loaded()
    {
        Sys::DestroyObj();
        RtpGlobal().streams.clear();
    }
    std::string console;

private:
    TempBoxRoot box_;
};

TEST(RtpSettings, WithoutAPortFileTheDefaultsAreSaid)
{
    Loaded loaded(RtpPipelineIni(0, 0), nullptr);
    EXPECT_NE(loaded.console.find("get dev port default: server 6252-6253-6256-6257,client "
                                  "6254-6255-6258-6259\n"),
              std::string::npos);
    const stMediaPortConfig_t &p = RtpGlobal().ports;
    EXPECT_EQ(p.mediaAgreement, 2);
    EXPECT_EQ(p.serverVideoRtpPort, 6252);
    EXPECT_EQ(p.clientAudioRtpPort, 6258);
}

TEST(RtpSettings, PortFileGivesTheSessionAndDestinationPorts)
{
    // The video pair comes from the start of each range and the audio pair from its end. With 7000
    // to 7005, video gets 7000 and 7001 and audio gets 7004 and 7005; with 8000 to 8009, client
    // audio starts at 8008.
    Loaded loaded(RtpPipelineIni(0, 0),
                  "{\"dev_config\":{\"media_agreement\":\"1\",\"server_port\":\"7000--7005\","
                  "\"client_port\":\"8000--8009\"}}");
    EXPECT_EQ(loaded.console.find("get dev port default"), std::string::npos);
    const stMediaPortConfig_t &p = RtpGlobal().ports;
    EXPECT_EQ(p.mediaAgreement, 1);
    EXPECT_EQ(p.serverVideoRtpPort, 7000);
    EXPECT_EQ(p.serverVideoRtcpPort, 7001);
    EXPECT_EQ(p.serverAudioRtpPort, 7004);
    EXPECT_EQ(p.serverAudioRtcpPort, 7005);
    EXPECT_EQ(p.clientVideoRtpPort, 8000);
    EXPECT_EQ(p.clientAudioRtpPort, 8008);
}

TEST(RtpSettings, KeysAndStreamRecords)
{
    Loaded loaded(RtpPipelineIni(0, 1), nullptr);
    const stRtpSettings_t &s = RtpGlobal().settings;
    EXPECT_EQ(s.keepAlive, 1);
    EXPECT_EQ(s.keepAliveIdle, 5);
    EXPECT_EQ(s.keepAliveIntv, 1);
    EXPECT_EQ(s.playSend, 0);
    // The lower-case l in the key is part of the printed text, so the match must keep it.
    EXPECT_NE(loaded.console.find(",CHECK_KEEP_AlIVE= 1,RTP_PLAY_SEND=0\n"), std::string::npos);

    // Checked before the lookup below, because operator[] would quietly create an empty entry for
    // a missing name.
    ASSERT_EQ(RtpGlobal().streams.count(kRtpMainStream), 1u);
    const stRtpInfo_t &info = RtpGlobal().streams[kRtpMainStream];
    EXPECT_EQ(info.uintVideoType, 13u);
    EXPECT_EQ(info.uintVideoInPortId, 0u);
    EXPECT_EQ(info.uintVideoInFps, 30u);
    EXPECT_EQ(info.intHasPcmData, 1);
    EXPECT_EQ(info.uintAuidioInPortId, 1u);
    EXPECT_EQ(info.uintAudioSampleRate, 48000u);
    EXPECT_EQ(info.uintAudioChannel, 2u);
    EXPECT_EQ(info.uintAudioBitWidth, 16u);
    EXPECT_EQ(RtpGlobal().audioSampleRate, 48000u);
}

TEST(RtpSettings, MissingKeysReadAsOn)
{
    std::string ini = RtpPipelineIni(0, 0);
    // Each key must appear in the ini exactly as written here: if find misses, erase throws
    // out_of_range.
    for (const char *key : {"PLAY_SEND = 0\n", "DEBUG_RTP = 0\n"})
        ini.erase(ini.find(key), strlen(key));
    Loaded loaded(ini, nullptr);
    // A key that is absent leaves 255 in the setting, not 0, so code testing for nonzero takes it
    // as on.
    EXPECT_EQ(RtpGlobal().settings.playSend, 255);
    EXPECT_EQ(RtpGlobal().settings.debugRtp, 255);
    EXPECT_NE(loaded.console.find("Get SECTION: RTP KEY PLAY_SEND error!"), std::string::npos)
        << loaded.console;
}

// A file module whose output port 0 plays a stored stream of the format set here.
uint32_t storedFormat = 13;
// MakeModule is given only a type, so the format reaches the instance through the variable above.
// It has to be set before CreateObj, which runs LoadDb.
class StoredStream : public TestModule {
public:
    void LoadDb() override
    {
        stStreamInfo_t &info = mapModOutputInfo[0].streamInfo;
        info.streamType = E_STREAM_VIDEO_CODEC;
        info.format = storedFormat;
    }
};

// The module fed by one output (PREV of its only input).
std::string SingleInputIni(const char *prevModule, const char *prev)
{
    // The root lists RTP alone; the SRC section joins the pipeline through PREV. That value pairs
    // a section with one of its output keys, as in SRC:OUT_0.
    return std::string("[ROOT]\nCOUNT = 1\nNAME_0 = RTP\n\n[SRC]\nMOD = ") + prevModule +
           "\nDEV = 0\nCHN = 0\nIN_CNT = 0\nOUT_CNT = 1\nOUT_0 = SRC_OUT_0\n"
           "[SRC_OUT_0]\nPORT = 0\nFPS = 25\n\n"
           "[RTP]\nMOD = RTP\nDEV = 0\nCHN = 0\nIN_CNT = 1\nOUT_CNT = 0\nIN_0 = RTP_IN_0\n"
           "KEEP_AlIVE = 0\nKEEP_AlIVE_IDLE = 0\nKEEP_AlIVE_INTV = 0\nPLAY_SEND = 0\n"
           "SAVE_VIDEO = 0\nDEBUG_RTP = 0\n"
           "[RTP_IN_0]\nPREV = " + prev + "\nPORT = 0\nFPS = 25\nSTREAM_NAME = rtp_main_stream\n";
}

TEST(RtpSettings, StoredStreamsOfTheFileModule)
{
    // Once is enough, since Loaded registers other class numbers and leaves this one alone.
    Sys::SetModuleClass(42, &Sys::MakeModule<StoredStream>);
    // Each pass loads and destroys a whole pipeline, so the single stream found belongs to the
    // format of that pass.
    for (uint32_t format : {12u, 13u, 14u}) {
        storedFormat = format;
        Loaded loaded(SingleInputIni("FILE", "SRC:OUT_0"), nullptr);
        ASSERT_EQ(RtpGlobal().streams.count(kRtpMainStream), 1u);
        const stRtpInfo_t &info = RtpGlobal().streams[kRtpMainStream];
        EXPECT_EQ(info.uintVideoType, format);
        EXPECT_EQ(info.uintVideoInFps, 25u);
        EXPECT_EQ(info.intHasPcmData, 0);
    }
}

// KES_ASSERT reports on standard output, which death tests do not see. The box
// root is the parent's, so that it goes even though the child does not return.
TEST(RtpSettingsDeath, SourcesTheModuleCannotSend)
{
    // Loaded is not used here because its constructor would run the failing CreateObj in the
    // parent, outside EXPECT_DEATH.
    Sys::SetModuleClass(42, &Sys::MakeModule<StoredStream>);
    Sys::SetModuleClass(7, &Sys::MakeModule<TestModule>);
    Sys::SetModuleClass(38, &Sys::MakeModule<Rtp>);
    TempBoxRoot box(TempBoxRoot::Enter);
    // Zero is none of the formats 12, 13 and 14 that the test above loads successfully.
    storedFormat = 0;
    box.Write("/config/file.ini", SingleInputIni("FILE", "SRC:OUT_0"));
    // The empty pattern matches whatever the child writes, so only its death is checked.
    EXPECT_DEATH(Sys::CreateObj("/config/file.ini", TestModuleTypes()), "");
    box.Write("/config/vpe.ini", SingleInputIni("VPE", "SRC:OUT_0"));
    EXPECT_DEATH(Sys::CreateObj("/config/vpe.ini", TestModuleTypes()), "");
}

}  // namespace
