// The sound the simulated audio input captures: a WAV file from the box root
// when one of the device's format lies there, else a 1 kHz tone; silence while
// no HDMI source is connected.
//
// File: <box root>/sim/audio.wav (BOX_ROOT; else relative to the working
// directory), 16- or 24-bit integer PCM, played in a loop when its rate, width
// and channel count match the device's.
#pragma once

#include <string>
#include <vector>

#include "mi_types.h"

namespace misim {

struct PcmFormat {
    MI_U32 rate = 48000;
    MI_U32 bytesPerSample = 2;  // 2 (16-bit) or 3 (24-bit, packed little-endian)
    MI_U32 channels = 2;
};

// The samples of a WAV file (interleaved, little-endian); false when the file
// is missing, is not integer PCM of 16 or 24 bits, or holds no samples.
bool LoadWav(const std::string &path, PcmFormat *format, std::vector<MI_U8> *samples);

std::string AudioWavPath();

class AudioSource {
public:
    explicit AudioSource(const PcmFormat &format);

    // Fills bytes (a whole number of sample frames) with the next stretch of
    // sound at a gain in dB.
    void Fill(MI_U8 *out, size_t bytes, bool connected, int gainDb);

private:
    void PutSample(MI_U8 *out, double value) const;

    PcmFormat format_;
    std::vector<MI_U8> wav_;  // empty: the tone
    size_t wavPos_ = 0;
    MI_U64 toneSample_ = 0;
};

}  // namespace misim
