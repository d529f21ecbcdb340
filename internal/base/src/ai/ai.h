// Ai: the SoC's audio input. One device and one capture channel, set up from the
// module's section, whose PCM frames (1/32 s each) leave output port 0 through the
// framework's sender thread for software receivers.
//
// Section keys, all mandatory: SAMPLE_RATE (Hz), BIT_WIDTH (16 captures 16-bit
// samples, anything else 24-bit), WORK_MOD (the library's interface work mode),
// SND_MOD (the library's sound mode), CHN_CNT (channels captured), VOLUME (channel
// gain in dB, -60 to 30); DEV and CHN give the device and the channel. A missing
// key is -1 and reaches the library as it is.
#pragma once

#include "sys.h"

// The module's settings, in the order of the keys above.
typedef struct {
    int sampleRate;
    int bitWidth;
    int workMode;
    int soundMode;
    int chnCnt;
    int volume;
} stAiSettings_t;

class Ai : public Sys {
public:
    ~Ai() override;
    void LoadDb() override;
    // Sets the device up, starts the channel capturing and describes output port 0
    // as (audio, PCM, sample rate, bit width, channel count).
    void Init() override;
    void Deinit() override;

    void GetSettings(stAiSettings_t &settings) const;

private:
    stAiSettings_t settings = {-1, -1, -1, -1, -1, -1};
};
