// A recording stand-in for the media library, linked instead of the simulated SoC
// where a test wants to see exactly which calls the framework makes.
//
// System calls (init, exit, clock, binds, output depths, input buffers, audio input
// set-up, audio output, encoder stream release) are recorded as text lines in call
// order; the polling calls of sender threads (descriptors, queries) are not. Outputs deliver what the test
// queues: encoded streams per encoder channel, audio frames per (device, channel)
// and raw pictures per output port, each with a descriptor that select sees
// readable while something waits.
#pragma once

#include "mi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirec {

// Forgets the recorded calls and everything queued; only while no sender thread
// runs.
void Reset();
// Forgets the recorded calls only.
void ClearCalls();
std::vector<std::string> Calls();
// Records a line of the test's own among the calls (what a test module did).
void Note(const std::string &line);
// The recorded calls that start with prefix.
std::vector<std::string> CallsStartingWith(const std::string &prefix);

// "mod/dev/chn/port", as ports appear in the recorded lines.
std::string PortText(const MI_SYS_ChnPort_t &port);

// One encoded frame of an encoder channel: its packs, the first pack's time stamp.
void PushVencStream(MI_U32 chn, const std::vector<std::string> &packs, uint64_t pts);
void PushAiFrame(MI_U32 dev, MI_U32 chn, const std::string &samples, uint64_t pts);
// A picture of an output port whose plane 0 starts with the bytes given.
void PushFrame(const MI_SYS_ChnPort_t &port, MI_SYS_PixelFormat_e format, MI_U16 width,
               MI_U16 height, const std::string &head);
// The pictures submitted to inputs, plane 0 of each as bytes.
std::vector<std::string> SubmittedFrames();

}  // namespace mirec
