// Vpe: the scaler and pixel-format converter between the video input and the
// encoder. One processing channel takes the captured picture; each output port
// gives its own size and pixel format. Input and outputs are normally joined to
// the neighbouring modules by hardware binds.
//
// Init and Deinit run at every start and stop of the video chain, always from the
// stored settings (the sensor's values refreshed when its format is used); the
// application changes those settings between runs with GetSettings/SetSettings.
#pragma once

#include "sys.h"

#include <cstdint>
#include <vector>

// The module's own settings, in the order GetSettings hands them out.
typedef struct {
    int intHdrType;         // HDR_TYPE: channel attribute and parameter
    int intUseSnrFormat;    // IS_USE_SNR_FMT: input size and format from the pad
    int intSensorPad;       // SNR_ID
    int intInputFormat;     // VID_FMT of the module section, or the sensor's format
    int intRotation;        // ROT: 0 none, 1 90, 2 180, 3 270 degrees
    int int3dnrLevel;       // 3DNR_LV
    int intRunningMode;     // R_MOD
    int intChnPortMode;     // CHN_PORT_MOD
    int intInputWidth;      // VID_W of the module section
    int intInputHeight;     // VID_H of the module section
} stVpeSettings_t;

// One output port as configured: VID_FMT, VID_W and VID_H of its section.
typedef struct {
    int intPort;
    int intFormat;
    int intWidth;
    int intHeight;
} stVpeOutSetting_t;

// What Vpe_StartPort gives a port.
typedef struct {
    unsigned int chn;
    uint16_t width;
    uint16_t height;
    int format;
} stVpePortRequest_t;

class Vpe : public Sys {
public:
    ~Vpe() override;
    void LoadDb() override;
    // Creates and starts the channel and starts every listed port. With the
    // sensor's format, a pad interface the channel cannot take ends the process.
    void Init() override;
    void Deinit() override;
    // Restarts one port at the new size and format; the output list keeps the
    // configured values for the next Init.
    void ResetOut(unsigned int port, stStreamInfo_t &stStreamInfo) override;

    // Configures and enables one output port.
    void Vpe_StartPort(unsigned int port, const stVpePortRequest_t &request);

    void GetSettings(stVpeSettings_t &setting, std::vector<stVpeOutSetting_t> &outList) const;
    // Replaces the settings and the output list, and describes every listed port
    // the module has with the entry's format and size; they apply from the next
    // Init.
    void SetSettings(const stVpeSettings_t &setting, const std::vector<stVpeOutSetting_t> &outList);

private:
    stVpeSettings_t stSetting = {};
    std::vector<stVpeOutSetting_t> vectOut;
};
