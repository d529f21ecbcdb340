/*
 * Supplies the PCM bytes of the simulated audio input. The constructor loads the WAV file once and
 * keeps its samples only when the format equals the device's; Fill then loops over them, or
 * computes a sine when wav_ is empty. The two play positions live in the object and carry over
 * between calls, so successive blocks join without a jump. Nothing here locks, so calls to Fill on
 * one object must not overlap.
 */
#include "sim/audio/audio_source.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace misim {

namespace {

constexpr double kToneHz = 1000.0;
constexpr double kToneLevel = 0.25;  // of full scale: -12 dBFS

// Builds the value from the highest byte down, for at most 4 bytes: 0x80 0xBB with bytes = 2 gives
// 0xBB80, which is 48000.
MI_U32 Le(const MI_U8 *p, int bytes) {
    MI_U32 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

std::string AudioWavPath() {
    const char *root = getenv("BOX_ROOT");
    const std::string base = root && root[0] ? std::string(root) + "/" : std::string();
    return base + "sim/audio.wav";
}

// Walks the RIFF chunks, which start at byte 12. Both outputs are written only just before the
// successful return, so a refused file leaves them as they were.
bool LoadWav(const std::string &path, PcmFormat *format, std::vector<MI_U8> *samples) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::vector<MI_U8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    PcmFormat f;
    for (size_t pos = 12; pos + 8 <= file.size();) {
        const MI_U8 *chunk = file.data() + pos;
        const size_t size = Le(chunk + 4, 4);
        // The loop condition guarantees that pos + 8 fits in the file, so the subtraction cannot
        // wrap; adding size to pos instead could overflow a 32-bit size_t.
        if (size > file.size() - pos - 8)
            return false;
        const MI_U8 *body = chunk + 8;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || Le(body, 2) != 1)  // integer PCM only
                return false;
            f.channels = Le(body + 2, 2);
            f.rate = Le(body + 4, 4);
            const MI_U32 bits = Le(body + 14, 2);
            if ((bits != 16 && bits != 24) || f.channels == 0 || f.channels > 8 || f.rate == 0)
                return false;
            f.bytesPerSample = bits / 8;
            // A data chunk met before this is set is skipped like an unknown chunk, because its
            // frame size is not known yet.
            haveFormat = true;
        } else if (memcmp(chunk, "data", 4) == 0 && haveFormat) {
            const size_t frame = f.bytesPerSample * f.channels;
            // Cuts a partial frame off the end: 1003 bytes of 16-bit stereo, at 4 bytes a frame,
            // keep 1000. Looping over the result therefore never shifts the channels.
            const size_t whole = size / frame * frame;
            if (whole == 0)
                return false;
            samples->assign(body, body + whole);
            *format = f;
            return true;
        }
        // RIFF pads chunks to an even length without counting the pad byte: a size of 5 moves on
        // by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    return false;
}

AudioSource::AudioSource(const PcmFormat &format) : format_(format) {
    PcmFormat wavFormat;
    std::vector<MI_U8> wav;
    if (LoadWav(AudioWavPath(), &wavFormat, &wav) && wavFormat.rate == format.rate &&
        wavFormat.bytesPerSample == format.bytesPerSample && wavFormat.channels == format.channels)
        wav_.swap(wav);
}

void AudioSource::PutSample(MI_U8 *out, double value) const {
    const double full = format_.bytesPerSample == 2 ? 32767.0 : 8388607.0;
    // Gain can push a sample past full scale, where it would wrap to the opposite sign once cut to
    // 16 or 24 bits. The tone's 0.25 at +20 dB becomes 2.5 and is held at 1.0.
    const double clipped = std::fmax(-1.0, std::fmin(1.0, value));
    // The unsigned copy keeps the two's complement bits, so in 16 bits -2 is stored as FE FF.
    const MI_U32 v = static_cast<MI_U32>(static_cast<MI_S32>(std::lround(clipped * full)));
    for (MI_U32 i = 0; i < format_.bytesPerSample; ++i)
        out[i] = static_cast<MI_U8>(v >> (8 * i));
}

void AudioSource::Fill(MI_U8 *out, size_t bytes, bool connected, int gainDb) {
    const size_t sampleBytes = format_.bytesPerSample;
    const size_t frameBytes = sampleBytes * format_.channels;
    if (!connected) {
        // Returns before either play position moves, so the sound resumes where it stopped once a
        // source is connected again.
        memset(out, 0, bytes);
        return;
    }
    const double gain = std::pow(10.0, gainDb / 20.0);
    if (!wav_.empty()) {
        for (size_t done = 0; done < bytes; done += sampleBytes) {
            const MI_U8 *in = &wav_[wavPos_];
            // wav_ holds whole frames, so the position lands exactly on 0 at the end and a sample
            // is never split.
            wavPos_ = (wavPos_ + sampleBytes) % wav_.size();
            // At 0 dB the file's bytes go out unchanged, without rounding through floating point.
            if (gainDb == 0) {
                memcpy(out + done, in, sampleBytes);
                continue;
            }
            const MI_U32 signBit = 1u << (8 * sampleBytes - 1);
            const double full = static_cast<double>(signBit);
            // Flipping the sign bit turns two's complement into an offset value, which spares a
            // sign extension for 24 bits. For 16 bits, 0xC000 becomes 0x4000 = 16384, and (16384 -
            // 32768) / 32768 = -0.5.
            const double v = (static_cast<double>(Le(in, static_cast<int>(sampleBytes)) ^ signBit) - full) / full;
            PutSample(out + done, v * gain);
        }
        return;
    }
    for (size_t done = 0; done + frameBytes <= bytes; done += frameBytes) {
        // toneSample_ counts frames, not samples, so all channels of a frame share one phase; at
        // 48000 Hz a period takes 48 frames.
        const double phase = 2.0 * M_PI * kToneHz * static_cast<double>(toneSample_++) / format_.rate;
        const double v = kToneLevel * gain * std::sin(phase);
        for (MI_U32 c = 0; c < format_.channels; ++c)
            PutSample(out + done + c * sampleBytes, v);
    }
}

}  // namespace misim
