// The Rtp module in a pipeline of its own: an encoder and an audio input that
// hand records over when the test says so, in a network namespace whose eth0 is
// one end of a veth pair (10.9.8.7/24) and an IPC namespace for the client table.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ai.h"
#include "rtp.h"
#include "run_command.h"
#include "sys.h"
#include "temp_box_root.h"
#include "test_modules.h"

constexpr char kBoxAddr[] = "10.9.8.7";
constexpr char kBoxBroadcast[] = "10.9.8.255";

// Output port 0 described as H.265 when the settings are read, as the encoder
// does; records go out only when the test pushes them.
class PushedEncoder : public TestModule {
public:
    void LoadDb() override
    {
        stStreamInfo_t &info = mapModOutputInfo[0].streamInfo;
        info.streamType = E_STREAM_VIDEO_CODEC;
        info.format = 13;
    }
    int CreateSender(unsigned int) override { return 0; }
    int DestroySender(unsigned int) override { return 0; }
    int StartSender(unsigned int) override { return 0; }
    int StopSender(unsigned int) override { return 0; }
    void Push(stStreamData_t &record) { DeliverData(mapSenders[0], &record, sizeof(record)); }
};

// The audio input's settings, without the device.
class PushedAudio : public Ai {
public:
    void Init() override {}
    void Deinit() override {}
    int CreateSender(unsigned int) override { return 0; }
    int DestroySender(unsigned int) override { return 0; }
    int StartSender(unsigned int) override { return 0; }
    int StopSender(unsigned int) override { return 0; }
    void Push(stStreamData_t &record) { DeliverData(mapSenders[0], &record, sizeof(record)); }
};

inline std::string RtpPipelineIni(int playSend, int keepAlive, int saveVideo = 0)
{
    return "[ROOT]\nCOUNT = 1\nNAME_0 = RTP\n\n"
           "[VENC]\nMOD = VENC\nDEV = 0\nCHN = 0\nIN_CNT = 0\nOUT_CNT = 1\nOUT_0 = VENC_OUT_0\n"
           "[VENC_OUT_0]\nPORT = 0\nFPS = 30\n\n"
           "[AI]\nMOD = AI\nDEV = 0\nCHN = 0\nIN_CNT = 0\nOUT_CNT = 1\nOUT_0 = AI_OUT_0\n"
           "SAMPLE_RATE = 48000\nBIT_WIDTH = 16\nWORK_MOD = 0\nSND_MOD = 1\nCHN_CNT = 2\n"
           "VOLUME = 0\n[AI_OUT_0]\nPORT = 0\nFPS = 32\n\n"
           "[RTP]\nMOD = RTP\nDEV = 0\nCHN = 0\nIN_CNT = 2\nOUT_CNT = 0\n"
           "IN_0 = RTP_IN_0\nIN_1 = RTP_IN_1\n"
           "KEEP_AlIVE = " + std::to_string(keepAlive) +
           "\nKEEP_AlIVE_IDLE = 5\nKEEP_AlIVE_INTV = 1\nPLAY_SEND = " + std::to_string(playSend) +
           "\nSAVE_VIDEO = " + std::to_string(saveVideo) + "\nDEBUG_RTP = 0\n"
           "[RTP_IN_0]\nPREV = VENC:OUT_0\nPORT = 0\nFPS = 30\nSTREAM_NAME = rtp_main_stream\n"
           "[RTP_IN_1]\nPREV = AI:OUT_0\nPORT = 1\nFPS = 32\nSTREAM_NAME = rtp_main_stream\n";
}

// eth0 of the namespace the calling process is in.
inline bool MakeEth0()
{
    using kes::test::RunCommand;
    return RunCommand({"ip", "link", "add", "eth0", "type", "veth", "peer", "name", "peer0"}) == 0 &&
           RunCommand({"ip", "addr", "add", std::string(kBoxAddr) + "/24", "brd", "+", "dev",
                       "eth0"}) == 0 &&
           RunCommand({"ip", "link", "set", "peer0", "up"}) == 0 &&
           RunCommand({"ip", "link", "set", "eth0", "up"}) == 0 &&
           RunCommand({"ip", "link", "set", "lo", "up"}) == 0;
}

// The loaded and running pipeline, in the box root as working directory.
class RtpPipeline {
public:
    RtpPipeline(int playSend, int keepAlive, int saveVideo = 0) : box_(TempBoxRoot::Enter)
    {
        Sys::SetModuleClass(2, &Sys::MakeModule<PushedEncoder>);
        Sys::SetModuleClass(4, &Sys::MakeModule<PushedAudio>);
        Sys::SetModuleClass(38, &Sys::MakeModule<Rtp>);
        box_.Write("/config/pipe.ini", RtpPipelineIni(playSend, keepAlive, saveVideo));
        box_.Path(kSavePath);
        Sys::CreateObj("/config/pipe.ini", TestModuleTypes());
        Sys::Begin({});
    }
    ~RtpPipeline() { Finish(); }
    // Stops and destroys the pipeline; the box root stays until the object goes.
    void Finish()
    {
        if (finished_)
            return;
        finished_ = true;
        Sys::End({});
        Sys::DestroyObj();
    }
    RtpPipeline(const RtpPipeline &) = delete;
    RtpPipeline &operator=(const RtpPipeline &) = delete;

    PushedEncoder *Encoder() { return dynamic_cast<PushedEncoder *>(Sys::FindObj("VENC")); }
    PushedAudio *Audio() { return dynamic_cast<PushedAudio *>(Sys::FindObj("AI")); }
    const TempBoxRoot &Box() const { return box_; }

    static constexpr const char *kSavePath = "/home/pcm_265/save_stream_res.h265";

private:
    TempBoxRoot box_;
    bool finished_ = false;
};

// A UDP socket on any address that collects the broadcast packets of one port.
class BroadcastCatcher {
public:
    explicit BroadcastCatcher(uint16_t port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
    }
    ~BroadcastCatcher() { close(fd_); }
    BroadcastCatcher(const BroadcastCatcher &) = delete;
    BroadcastCatcher &operator=(const BroadcastCatcher &) = delete;
    bool ok() const { return ok_; }

    // One datagram, or an empty one when none came within timeoutMs.
    std::vector<uint8_t> Next(int timeoutMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1)
            return {};
        std::vector<uint8_t> packet(65536);
        ssize_t got = recv(fd_, packet.data(), packet.size(), 0);
        packet.resize(got > 0 ? size_t(got) : 0);
        return packet;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// The fields of an RTP packet that the tests look at.
struct RtpPacket {
    bool marker;
    uint8_t payloadType;
    uint16_t sequence;
    uint32_t timestamp;
    std::vector<uint8_t> payload;
};

inline RtpPacket ParseRtp(const std::vector<uint8_t> &packet)
{
    RtpPacket rtp{};
    if (packet.size() < 12)
        return rtp;
    rtp.marker = (packet[1] & 0x80) != 0;
    rtp.payloadType = packet[1] & 0x7F;
    rtp.sequence = uint16_t(packet[2] << 8 | packet[3]);
    rtp.timestamp = uint32_t(packet[4]) << 24 | uint32_t(packet[5]) << 16 |
                    uint32_t(packet[6]) << 8 | packet[7];
    rtp.payload.assign(packet.begin() + 12, packet.end());
    return rtp;
}
