// The monitor thread: watches the HDMI bridge twice a second and switches the RTP
// stream between the stored pictures and the live encoded picture.
#pragma once

#include "segments.h"
#include "sys.h"

#include <cstdint>
#include <vector>

class Rtp;

// Which picture feeds the Rtp input; while a stored picture plays, also the File
// output port that carries it.
enum PlayState {
    PLAY_NOSIGNAL = 0,
    PLAY_UNSUPPORTED = 1,
    PLAY_VIDEO = 2,
};

// The monitor thread's user buffer (TEM keeps a private copy for its callbacks).
typedef struct {
    std::vector<Sys *> *videoChain;  // VIF, VPE, VENC in this order
    std::vector<Sys *> *fileChain;   // FILE
    Rtp *rtp;
    uint32_t lastLock;               // lock state of the previous pass; 2 = locked
    uint16_t width;                  // HDMI size handled last
    uint16_t height;
} stMonitorCtx_t;
static_assert(sizeof(stMonitorCtx_t) == 3 * sizeof(void *) + 8, "stMonitorCtx_t layout");

constexpr const char kMonitorName[] = "mediacast_monitor";

// Commands of the monitor thread's event callback.
enum MonitorCmd {
    MONITOR_CMD_START = 0,
    MONITOR_CMD_RELEASE = 1,
};

// Process state the monitor reads; set before the thread starts.
void MediacastSetFixedRes(uint8_t fixed);
void MediacastSetHdcpSegment(HdcpStatusSegment *segment);
PlayState MediacastPlayState(void);

void *MediacastSensorMonitor(ST_TEM_BUFFER stBuf);
void *MediacastDoCmd(ST_TEM_BUFFER stBuf, ST_TEM_USER_DATA stData);

// Opens the monitor thread over the chains, sends the start command and starts
// monitoring. 0, or -1.
int MediacastStartMonitor(std::vector<Sys *> *videoChain, std::vector<Sys *> *fileChain,
                          Rtp *rtp);
// Stops monitoring, releases whichever chain ran last and ends the thread.
void MediacastStopMonitor(void);
