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
    Loaded(const std::string &ini, const char *portFile) : box_(TempBoxRoot::Enter)
    {
        Sys::SetModuleClass(2, &Sys::MakeModule<PushedEncoder>);
        Sys::SetModuleClass(4, &Sys::MakeModule<PushedAudio>);
        Sys::SetModuleClass(38, &Sys::MakeModule<Rtp>);
        if (portFile != nullptr)
            box_.Write("/customer/dev_port_config.ini", portFile);
        box_.Write("/config/pipe.ini", ini);
        CaptureStdout();
        Sys::CreateObj("/config/pipe.ini", TestModuleTypes());
        console = GetCapturedStdout();
    }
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
    EXPECT_NE(loaded.console.find(",CHECK_KEEP_AlIVE= 1,RTP_PLAY_SEND=0\n"), std::string::npos);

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
    for (const char *key : {"PLAY_SEND = 0\n", "DEBUG_RTP = 0\n"})
        ini.erase(ini.find(key), strlen(key));
    Loaded loaded(ini, nullptr);
    EXPECT_EQ(RtpGlobal().settings.playSend, 255);
    EXPECT_EQ(RtpGlobal().settings.debugRtp, 255);
    EXPECT_NE(loaded.console.find("Get SECTION: RTP KEY PLAY_SEND error!"), std::string::npos)
        << loaded.console;
}

}  // namespace
