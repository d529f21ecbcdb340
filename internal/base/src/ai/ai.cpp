// Ai: audio capture set-up over the media library. The library's results are not
// checked: a device it refuses simply delivers no frames.
#include "ai.h"

#include "mi.h"

namespace {

// Frames the device buffers while nobody takes them.
const MI_U32 BufferedFrames = 6;
// One frame is 1/32 s of sound.
const int FramesPerSecond = 32;
// Frames the library keeps for the sender thread.
const MI_U32 OutputDepth = 8;

} // namespace

Ai::~Ai() {}

void Ai::LoadDb()
{
    const std::string &section = stModDesc.name;
    settings.sampleRate = GetIniInt(section, "SAMPLE_RATE", -1);
    settings.bitWidth = GetIniInt(section, "BIT_WIDTH", -1);
    settings.workMode = GetIniInt(section, "WORK_MOD", -1);
    settings.soundMode = GetIniInt(section, "SND_MOD", -1);
    settings.chnCnt = GetIniInt(section, "CHN_CNT", -1);
    settings.volume = GetIniInt(section, "VOLUME", -1);
}

void Ai::Init()
{
    const MI_U32 dev = stModDesc.devId;
    const MI_U32 chn = stModDesc.chnId;

    MI_AUDIO_Attr_t attr = {};
    attr.u32SampleRate = (MI_U32)settings.sampleRate;
    attr.eBitwidth = settings.bitWidth == 16 ? MI_AUDIO_BIT_WIDTH_16 : MI_AUDIO_BIT_WIDTH_24;
    attr.s32WorkMode = settings.workMode;
    attr.s32SoundMode = settings.soundMode;
    attr.u32FrmNum = BufferedFrames;
    attr.u32PtNumPerFrm = (MI_U32)(settings.sampleRate / FramesPerSecond);
    attr.u32CodecChnCnt = 0;
    attr.u32ChnCnt = (MI_U32)settings.chnCnt;
    attr.stI2sConfig.s32Fmt = 0;
    attr.stI2sConfig.s32Mclk = 0;
    attr.stI2sConfig.bSyncClock = MI_TRUE;
    MI_AI_SetPubAttr(dev, &attr);
    MI_AI_Enable(dev);
    MI_AI_EnableChn(dev, chn);

    MI_AI_ChnParam_t param = {};
    param.stChnGain.bEnableGainSet = MI_TRUE;
    param.stChnGain.s16FrontGain = 0;
    param.stChnGain.s16RearGain = (MI_S16)settings.volume;
    MI_AI_SetChnParam(dev, chn, &param);

    MI_SYS_ChnPort_t port = {MI_MODULE_ID_AI, dev, chn, 0};
    MiSysSetOutputDepth(&port, OutputDepth, OutputDepth);

    stModOutputInfo_t &out = mapModOutputInfo[0];
    out.port = 0;
    out.streamInfo.streamType = E_STREAM_AUDIO;
    out.streamInfo.format = 0;
    out.streamInfo.width = (uint32_t)settings.sampleRate;
    out.streamInfo.height = (uint32_t)settings.bitWidth;
    out.streamInfo.channels = (uint32_t)settings.chnCnt;
}

void Ai::Deinit()
{
    MI_AI_DisableChn(stModDesc.devId, stModDesc.chnId);
    MI_AI_Disable(stModDesc.devId);
}

void Ai::GetSettings(stAiSettings_t &out) const
{
    out = settings;
}
