// Venc: turns the processing module's scaled picture into an H.264, H.265 or
// JPEG elementary stream. Its input is hardware-bound to a processing port,
// frame by frame or through a shared ring of picture lines as the input's bind
// settings choose; the framework's sender thread fetches the encoded packs of
// output port 0 for the RTP and file modules.
#pragma once

#include "mi.h"
#include "sys.h"

// The module's own settings, in the order GetSettings hands them out.
typedef struct {
    int intStreamWidth;   // STREAM_W
    int intStreamHeight;  // STREAM_H
    int intBitRate;       // BIT_RATE, in units of 1 048 576 bit/s
    int intEncodeType;    // EN_TYPE: 12 H.264, 13 H.265, 14 JPEG
    int intFps;           // EN_FPS; -1 means 30
    int intMultiSlice;    // MULTI_SLICE: -1 or 0 one slice a picture, else split on
    int intSliceRowCnt;   // SLICE_ROW_CNT: rows a slice while split
} stVencSettings_t;

class Venc : public Sys {
public:
    ~Venc() override;
    void LoadDb() override;
    // Creates, configures and starts the encoder channel. An encoder type other
    // than H.264, H.265 or JPEG ends the process.
    void Init() override;
    void Deinit() override;
    // Re-creates the encoder for a new picture size and codec, and asks the
    // feeding processing port for the same size.
    void ResetOut(unsigned int port, stStreamInfo_t &stStreamInfo) override;

    void GetSettings(stVencSettings_t &setting) const;
    // Replaces the settings and describes output port 0 with the new codec and
    // size; they apply from the next Init.
    void SetSettings(const stVencSettings_t &setting);

    // Channel helpers: 0, or the library's error of the step that failed.
    static int Venc_CreateChannel(MI_U32 chn, MI_VENC_ChnAttr_t *pstAttr);
    static int Venc_StartChannel(MI_U32 chn);
    static int Venc_StopChannel(MI_U32 chn);
    // Destroys the channel only when stopping it succeeded.
    static int Venc_DestoryChannel(MI_U32 chn);

private:
    MI_VENC_ChnAttr_t ChannelAttr() const;
    bool MultiSliceOn() const;
    void SetSliceSplit(MI_U32 chn);
    void SetInputSource(MI_U32 chn);

    stVencSettings_t stSetting = {};
    // Shared by every encoder of the process; the last LoadDb sets them.
    static int intGop;     // GOP: H.265 group-of-pictures length
    static int intRcMode;  // RC_MOD: H.265 only, 0 variable, else constant bit rate
};
