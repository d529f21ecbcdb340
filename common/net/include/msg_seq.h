// The process-wide 16-bit sequence number of outgoing control messages.
//
// Values run 0, 1, ..., 0xFFFE and then start again at 0; 0xFFFF is never handed
// out. MsgSeqNext is meant for one thread; MsgSeqCurrent may be read from others.
#pragma once

#include <stdint.h>

// Hands out the next value.
uint16_t MsgSeqNext(void);

// How many values were handed out since the last wrap.
uint16_t MsgSeqCurrent(void);
