// The Rtp module's buffer pools: one FIFO of entries per input port, filled by
// the receiver callback and emptied by the sender threads (Rtp::DequeueBufPool).
// One mutex and one condition variable (stDataMuxCond) guard every pool, the pool
// map and the stream records; they are leaf locks: nothing else is taken while
// they are held, and no network send happens under them.
#pragma once

#include <cstdint>

#include "rtp_entry.h"

// Creates stDataMuxCond (the condition variable on CLOCK_MONOTONIC).
void RtpMuxCreate(void);
// Destroys stDataMuxCond and every pool left.
void RtpMuxDestroy(void);
// From now on no consumer waits for data; the waiting ones are woken. Cleared by
// RtpMuxCreate.
void RtpPoolsRelease(void);

// The consumers each entry of the port's pool will wait for from now on.
void RtpPoolSetReaders(uint32_t port, uint32_t readers);
// Queues a built entry at the port's tail (DataReceiver's steps under the lock).
void RtpPoolEnqueue(uint32_t port, stRtpEntry_t &&entry);
// The port's totalCount, or -1 without a pool.
int RtpPoolTotal(uint32_t port);
