// Rtp: the module's life from the pipeline file to the end of the pipeline.
#include "rtp.h"

#include <cstdio>
#include <cstring>

#include "ai.h"
#include "board.h"
#include "debug_log.h"
#include "kes_macros.h"
#include "mi.h"
#include "module_table.h"
#include "net_if.h"
#include "net_socket.h"
#include "rtp_param_sets.h"
#include "rtp_pool.h"
#include "rtp_senders.h"
#include "rtp_settings.h"
#include "rtsp_server.h"
#include "rtsp_std_server.h"
#include "sdp.h"

namespace {

const uint32_t kPoolMax = 60;
const double kVideoClock = 90000;
const uint8_t kVideoPayloadType = 97;
const uint32_t kVideoTimestampInc = 1500;
// The same number as H.264's payload type; sound runs in a session of its own, so the two do not
// meet there.
const uint8_t kAudioPayloadType = 96;
const char kSaveFile[] = "/home/pcm_265/save_stream_res.h265";

const char kThreadAccept[] = "RtpSessionAccept";
const char kThreadVideo[] = "RtpSendMedia";
const char kThreadAudio[] = "RtpSendMediaAudio";

// Opens and starts one periodic thread. The name is also the handle by which CloseThreads closes
// it, and reader is passed on as a bare pointer, so it has to outlive the thread; StartThreads
// passes elements of the process-wide state.
void OpenThread(const char *name, uint32_t periodMs, TemMonitorFunc work, stRtpRefInfo_t *reader)
{
    ST_TEM_ATTR attr;
    memset(&attr, 0, sizeof(attr));
    PTHREAD_CHECK(pthread_attr_init(&attr.thread_attr));
    attr.u32MonitorPeriodMs = periodMs;
    attr.fpMonitor = work;
    attr.stUserBuffer.pTemBuffer = reader;
    attr.stUserBuffer.u32TemBufferSize = 0;
    TemOpen(name, attr);
    TemStartMonitor(name);
    PTHREAD_CHECK(pthread_attr_destroy(&attr.thread_attr));
}

}  // namespace

Rtp::Rtp()
{
    printf("file(%s),func(%s),line[%d]\n", __FILE__, "Rtp", __LINE__);
}

Rtp::~Rtp()
{
    printf("file(%s),func(%s),line[%d]\n", __FILE__, "~Rtp", __LINE__);
    mapPortName.clear();
}

void Rtp::BindBlock(stModInputInfo_t &stIn)
{
    (void)stIn;
    printf("file(%s),func(%s),line[%d]\n", __FILE__, __func__, __LINE__);
}

void Rtp::UnBindBlock(stModInputInfo_t &stIn)
{
    (void)stIn;
    printf("file(%s),func(%s),line[%d]\n", __FILE__, __func__, __LINE__);
}

// This and the three sender methods below log and report success, as the module has no output to
// create or start.
int Rtp::CreateSender(unsigned int port)
{
    (void)port;
    printf("file(%s),func(%s),line[%d]\n", __FILE__, __func__, __LINE__);
    return 0;
}

int Rtp::DestroySender(unsigned int port)
{
    (void)port;
    printf("file(%s),func(%s),line[%d]\n", __FILE__, __func__, __LINE__);
    return 0;
}

int Rtp::StartSender(unsigned int port)
{
    (void)port;
    printf("file(%s),func(%s),line[%d]\n", __FILE__, __func__, __LINE__);
    return 0;
}

int Rtp::StopSender(unsigned int port)
{
    (void)port;
    printf("file(%s),func(%s),line[%d]\n", __FILE__, __func__, __LINE__);
    return 0;
}

// Settings and ports are read first, then each input adds its part to the stream its section
// names. The results stay in the process-wide state until Init builds the sessions from them.
void Rtp::LoadDb()
{
    printf("file(%s),func(%s),line[%d]\n", __FILE__, "LoadDb", __LINE__);
    stRtpGlobal_t &g = RtpGlobal();
    RtpReadSettings(stModDesc.name, &g.settings);
    RtpLoadPorts(&g.ports);
    for (const auto &input : mapModInputInfo)
        LoadInput(input.second);
}

void Rtp::LoadInput(const stModInputInfo_t &in)
{
    stRtpGlobal_t &g = RtpGlobal();
    // The upstream module is looked up by name, so it must already exist when this module loads
    // its inputs.
    Sys *prev = FindObj(in.prev.name);
    KES_ASSERT(prev);
    const char *name = GetIniString(in.name, "STREAM_NAME", nullptr);
    KES_ASSERT(name);
    printf("file(%s),func(%s),line[%d],stream Name= %s\n", __FILE__, "LoadDb", __LINE__, name);

    // The record is filled as a local copy and stored at the end. Starting from a known record
    // lets a picture input and a sound input with the same STREAM_NAME add up to one stream, in
    // whichever order they come.
    stRtpInfo_t info{};
    auto known = g.streams.find(name);
    if (known != g.streams.end()) {
        printf("func(%s),line[%d],rtp info is have!!\n", "LoadDb", __LINE__);
        info = known->second;
    } else {
        printf("func(%s),line[%d],rtp info is no have,intHasPcmData=0!!\n", "LoadDb", __LINE__);
    }
    // A non-null owner marks a record that a real input stands behind; OpenPools, Start and Deinit
    // pass over records without one.
    info.owner = this;

    const int modId = prev->GetModDesc().modId;
    stStreamInfo_t stream{};
    // The kind of upstream module decides which half of the record is filled: an encoder or a file
    // gives the picture fields, the audio input gives the sound fields.
    switch (modId) {
    case MI_MODULE_ID_VENC:
        printf("file(%s),func(%s),line[%d],modId= %d,venc\n", __FILE__, "LoadDb", __LINE__, modId);
        // The encoder describes its output when it reads its own settings.
        KES_ASSERT(GetInputStreamInfo(in.port, stream) == 0);
        info.uintVideoType = stream.format;
        info.uintVideoInPortId = in.port;
        info.uintVideoInFps = in.frameRate;
        break;
    case MI_MODULE_ID_AI: {
        printf("file(%s),(%s),line[%d],modId= %d,AI\n", __FILE__, "LoadDb", __LINE__, modId);
        // The module number alone does not prove the class; the cast does, before the settings are
        // read through it.
        Ai *ai = dynamic_cast<Ai *>(prev);
        KES_ASSERT(ai);
        stAiSettings_t audio;
        ai->GetSettings(audio);
        // From here on this flag decides whether the stream's sound port gets a pool and a
        // receiver, and whether StartFlow starts it.
        info.intHasPcmData = 1;
        info.uintAuidioInPortId = in.port;
        printf("file(%s),func(%s),line[%d],curPortId=%d,AI\n", __FILE__, "LoadDb", __LINE__,
               in.port);
        info.uintAudioSampleRate = uint32_t(audio.sampleRate);
        info.uintAudioChannel = uint32_t(audio.chnCnt);
        info.uintAudioSoundMode = uint32_t(audio.soundMode);
        info.uintAudioBitWidth = uint32_t(audio.bitWidth);
        printf("file(%s),func(%s),line[%d],uintAudioSampleRate=%d,AI\n", __FILE__, "LoadDb",
               __LINE__, info.uintAudioSampleRate);
        printf("file(%s),func(%s),line[%d],uintAudioChannel=%d,AI\n", __FILE__, "LoadDb",
               __LINE__, info.uintAudioChannel);
        printf("file(%s),func(%s),line[%d],uintAudioSoundMode=%d,AI\n", __FILE__, "LoadDb",
               __LINE__, info.uintAudioSoundMode);
        printf("file(%s),func(%s),line[%d],uintAudioBitWidth=%d,AI\n", __FILE__, "LoadDb",
               __LINE__, info.uintAudioBitWidth);
        // Init runs a sound session only when this rate is not 0. With several sound inputs the
        // last one loaded sets it.
        g.audioSampleRate = info.uintAudioSampleRate;
        break;
    }
    case MODULE_ID_FILE:
        printf("file(%s),func(%s),line[%d],modId= %d,rtp prev FILE\n", __FILE__, "LoadDb",
               __LINE__, modId);
        // Unlike the encoder case, a file without a description is tolerated: returning here skips
        // the store below, so this input adds nothing to the stream.
        if (GetInputStreamInfo(in.port, stream) != 0)
            return;
        if (stream.format != MI_STREAM_FORMAT_H264 && stream.format != MI_STREAM_FORMAT_H265 &&
            stream.format != MI_STREAM_FORMAT_JPEG) {
            LogWrite(4, "Rtsp not support current type of file.\n");
            KES_ASSERT(0);
        }
        info.uintVideoType = stream.format;
        info.uintVideoInPortId = in.port;
        info.uintVideoInFps = in.frameRate;
        break;
    default:
        KES_ASSERT(0);
    }
    // Only now does the input take effect; until this store the changes live in the local copy.
    g.streams[name] = info;
    mapPortName[in.port] = name;
}

void Rtp::Init()
{
    printf("func(%s),line[%d]\n", "Init", __LINE__);
    stRtpGlobal_t &g = RtpGlobal();
    if (RtspOpenListener() != 0)
        return;
    if (NetGetIfBroadcast("eth0", g.broadcastAddr) != 0) {
        LogWrite(4, "get brdcast ip is failed!!!\n");
        return;
    }
    if (NetGetIfAddr("eth0", g.ownAddr) != 0) {
        LogWrite(4, "get ip is failed!!!\n");
        return;
    }

    uint8_t ip[4] = {0, 0, 0, 0};
    sscanf(g.broadcastAddr, "%hhu.%hhu.%hhu.%hhu", &ip[0], &ip[1], &ip[2], &ip[3]);
    LogWrite(2, "file(%s),func(%s),line[%d],broadcast ip=%d.%d.%d.%d!!\n", __FILE__, "Init",
             __LINE__, ip[0], ip[1], ip[2], ip[3]);
    videoServer.reset(new JRTPServer());
    videoServer->jrtp_init_server(g.ports.mediaAgreement, uint16_t(g.ports.serverVideoRtpPort), ip,
                                  kVideoClock, uint16_t(g.ports.clientVideoRtpPort),
                                  kVideoPayloadType, false, kVideoTimestampInc);
    // A pipeline without sound has no sample rate to run a sound session on.
    if (g.audioSampleRate != 0) {
        audioServer.reset(new JRTPServer());
        audioServer->jrtp_init_server(g.ports.mediaAgreement, uint16_t(g.ports.serverAudioRtpPort),
                                      ip, double(g.audioSampleRate),
                                      uint16_t(g.ports.clientAudioRtpPort), kAudioPayloadType,
                                      false, g.audioSampleRate * 30000u / 1000000u);
    }
    // After the broadcast's sessions, whose ports the port file fixes: the
    // standard server's UDP ports are the first free ones beside them.
    RtspStdOpen();
    g.sessionId = uint32_t(videoServer->JrtpGetLocalSSRC());
    RtpForgetParamSets();
    g.describedParamSets = RtpParamSetsGeneration();
    RtpWriteSdpFile(RtspAnswerInfo());

    stRtpInfo_t &main = g.streams[kRtpMainStream];
    main.videoServer = videoServer.get();
    main.audioServer = audioServer.get();
    g.readers[0] = {&main, 0};
    g.readers[1] = {&main, 0};
    // Init runs once a program; the flow has not started yet.
    g.play.playRefUs = 0;
    g.play.videoStarted = false;
    g.play.audioStarted = false;
    g.play.lastVideoPts = 0;
    g.play.lastAudioPts = 0;
    g.play.audioTickCarry = 0;
    rtp_init_net_power();

    if (!mapModInputInfo.empty()) {
        RtpMuxCreate();
        OpenPools();
    }
    if (g.settings.saveVideo) {
        g.saveFile = fopen(BoardPath(kSaveFile).c_str(), "we");
        if (g.saveFile == nullptr)
            printf("----fopen name %s is failed-----\n", kSaveFile);
        printf("----fopen name /home/pcm_265/save_stream_0.265 is ok-----\n");
    }
    g.savedFrames = 0;
    // Not cleared: the count an earlier run left stays.
    g.conn.clients = ClientTableSegmentAttach();
}

// Gives each port its pool before the receiver that fills it. Streams without an owner are
// skipped, and the sound port is touched only when the stream has PCM sound, since otherwise its
// number was never loaded.
void Rtp::OpenPools(void)
{
    for (auto &stream : RtpGlobal().streams) {
        stRtpInfo_t &info = stream.second;
        if (info.owner == nullptr)
            continue;
        printf("file(%s),func(%s),line[%d],OpenBufPool,CreateReceiver,uintVideoInPortId=%d\n",
               __FILE__, "Init", __LINE__, info.uintVideoInPortId);
        OpenBufPool(info.uintVideoInPortId, kPoolMax);
        CreateReceiver(info.uintVideoInPortId, DataReceiver, nullptr);
        if (info.intHasPcmData) {
            printf("file(%s),func(%s),line[%d],OpenBufPool,CreateReceiver,uintAuidioInPortId=%d\n",
                   __FILE__, "Init", __LINE__, info.uintAuidioInPortId);
            OpenBufPool(info.uintAuidioInPortId, kPoolMax);
            CreateReceiver(info.uintAuidioInPortId, DataReceiver, nullptr);
        }
    }
}

// Takes the start times from the media clock right after each receiver starts, so the first
// timestamp increment covers only the time since the flow began. The play reference comes from
// RtpNowUs, a separate reading from the media clock's.
void Rtp::StartFlow(const stRtpInfo_t &info)
{
    stRtpPlayState_t &play = RtpGlobal().play;
    MI_U64 now = 0;
    if (info.intHasPcmData) {
        info.owner->StartReceiver(info.uintAuidioInPortId);
        MiSysGetPts(&now);
        play.lastAudioPts = now;
    }
    info.owner->StartReceiver(info.uintVideoInPortId);
    MiSysGetPts(&now);
    play.lastVideoPts = now;
    play.playRefUs = RtpNowUs();
}

// The threads are opened before the flow, so the senders are there when the first records arrive.
// With PLAY_SEND set the receivers are not started here.
void Rtp::Start()
{
    stRtpGlobal_t &g = RtpGlobal();
    LogWrite(2, "func(%s),line[%d],rtp start,sock fd=%d\n", "Start", __LINE__, g.conn.listenFd);
    StartThreads();
    auto main = g.streams.find(kRtpMainStream);
    if (!g.settings.playSend && main != g.streams.end() && main->second.owner != nullptr)
        StartFlow(main->second);
}

// A second call does nothing while the threads are open. The accept and picture threads share the
// first reader and the sound thread has the second; both readers name the main stream.
void Rtp::StartThreads(void)
{
    stRtpGlobal_t &g = RtpGlobal();
    if (threadsOpen || g.readers[0].info == nullptr)
        return;
    const stRtpInfo_t &main = *g.readers[0].info;
    OpenThread(kThreadAccept, 20, Sesseion_AcceptMonitor, &g.readers[0]);
    OpenThread(kThreadVideo, 2, RtpSendVideoMonitor, &g.readers[0]);
    RtpPoolSetReaders(main.uintVideoInPortId, 1);
    // This thread is opened even for a stream without sound, which lets CloseThreads close the
    // same three names in every case.
    OpenThread(kThreadAudio, 2, RtpSendAudioMonitor, &g.readers[1]);
    if (main.intHasPcmData)
        RtpPoolSetReaders(main.uintAuidioInPortId, 1);
    threadsOpen = true;
}

void Rtp::CloseThreads(void)
{
    if (!threadsOpen)
        return;
    // The senders must not stay blocked in the pools while they are joined.
    RtpPoolsRelease();
    TemClose(kThreadAccept);
    TemClose(kThreadVideo);
    TemClose(kThreadAudio);
    threadsOpen = false;
}

// Ends the pools but leaves the threads running; they are closed in Deinit.
void Rtp::Stop()
{
    LogWrite(2, "func(%s),line[%d],rtp stop\n", "Stop", __LINE__);
    if (!mapModInputInfo.empty())
        TermBufPool();
}

void Rtp::Deinit()
{
    stRtpGlobal_t &g = RtpGlobal();
    LogWrite(2, "func(%s),line[%d],rtp deinit\n", "Deinit", __LINE__);
    // The threads use the pools and sessions freed below.
    CloseThreads();
    rtp_det_net_power();
    if (!mapModInputInfo.empty()) {
        videoServer.reset();
        audioServer.reset();
        for (auto &stream : g.streams) {
            stRtpInfo_t &info = stream.second;
            info.videoServer = nullptr;
            info.audioServer = nullptr;
            if (info.owner == nullptr)
                continue;
            DestroyReceiver(info.uintVideoInPortId);
            CloseBufPool(info.uintVideoInPortId);
            if (info.intHasPcmData) {
                DestroyReceiver(info.uintAuidioInPortId);
                CloseBufPool(info.uintAuidioInPortId);
            }
        }
    }
    if (g.settings.saveVideo && g.saveFile != nullptr) {
        fclose(g.saveFile);
        g.saveFile = nullptr;
    }
    RtspCloseConnections();
    RtspStdClose();
    RtpMuxDestroy();
    g.streams.clear();
    g.readers[0] = {nullptr, 0};
    g.readers[1] = {nullptr, 0};
}
