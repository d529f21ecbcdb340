// Rtp: the module that puts the encoded picture and the PCM sound on the network.
// One or two inputs, no outputs. The upstream sender threads hand every record to
// DataReceiver, which copies it into the port's pool; the threads "RtpSendMedia"
// and "RtpSendMediaAudio" send the pooled frames as RTP to the subnet's broadcast
// address, and "RtpSessionAccept" answers RTSP players on TCP port 6554.
//
// Section keys (all mandatory, kept in 8 bits, so a missing one reads 255):
// KEEP_AlIVE, KEEP_AlIVE_IDLE, KEEP_AlIVE_INTV, PLAY_SEND, SAVE_VIDEO, DEBUG_RTP.
// Each input's section names its stream (STREAM_NAME); the sessions serve the
// stream "rtp_main_stream". Ports come from customer/dev_port_config.ini.
// The system runs one Rtp object; its working state is process-wide (rtp_state.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "jrtp_server.h"
#include "rtp_state.h"
#include "sys.h"

class Rtp : public Sys {
public:
    Rtp();
    ~Rtp() override;
    void BindBlock(stModInputInfo_t &stIn) override;
    void UnBindBlock(stModInputInfo_t &stIn) override;
    void LoadDb() override;
    void Init() override;
    void Deinit() override;
    void Start() override;
    void Stop() override;
    int CreateSender(unsigned int port) override;
    int DestroySender(unsigned int port) override;
    int StartSender(unsigned int port) override;
    int StopSender(unsigned int port) override;

    // The receiver of every input; user is unused.
    static void DataReceiver(void *data, unsigned int size, void *user, unsigned char port);
    static int OpenBufPool(uint32_t port, uint32_t maxCount);
    static int CloseBufPool(uint32_t port);
    // Ends every pool of the streams with an end marker: what is queued before it is
    // still handed out, later records are dropped.
    static int TermBufPool(void);
    // Takes the port's oldest entry for reader: the bytes copied (at most capacity),
    // 0 when nothing was taken. Blocks until some pool holds an entry or one
    // wake-up came. timeOut is unused.
    static uint32_t DequeueBufPool(uint32_t port, void *buffer, uint32_t capacity, bool *frameEnd,
                                   int timeOut, uint64_t *pts, stRtpRefInfo_t *reader);
    // Starts the media flow of a stream: its receivers, the last presentation times
    // from the media clock and the play reference time.
    static void StartFlow(const stRtpInfo_t &info);

private:
    void LoadInput(const stModInputInfo_t &in);
    void OpenPools(void);
    void StartThreads(void);
    void CloseThreads(void);

    std::unique_ptr<JRTPServer> videoServer;
    std::unique_ptr<JRTPServer> audioServer;
    std::map<uint32_t, std::string> mapPortName;
    bool threadsOpen = false;
};
