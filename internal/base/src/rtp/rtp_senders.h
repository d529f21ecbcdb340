// The two sender threads' work functions and the send lock they share. Each takes
// one pooled frame (or sound block) per call and sends its packets in batches
// (RtpServerSink), the send lock held around every batch so that picture and
// sound packets never go out at the same time.
#pragma once

#include "tem.h"

// Sets up (and tears down) the send lock; 0.
int rtp_init_net_power(void);
int rtp_det_net_power(void);

// TEM monitors of "RtpSendMedia" and "RtpSendMediaAudio"; the buffer is the
// thread's stRtpRefInfo_t.
void *RtpSendVideoMonitor(ST_TEM_BUFFER stBuf);
void *RtpSendAudioMonitor(ST_TEM_BUFFER stBuf);
