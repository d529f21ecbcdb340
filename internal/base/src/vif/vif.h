// Vif: the video-input device and one channel port per output port. The captured
// frames leave through hardware binds to the processing module; each port gives
// either the sensor's own picture or a user format within a size limit.
#pragma once

#include "sys.h"

#include <map>

class Vif : public Sys {
public:
    // One output port's picture.
    typedef struct {
        int intWidth;         // VID_W: largest width wanted
        int intHeight;        // VID_H: largest height wanted
        int intUseSnrFormat;  // USE_SNR_FMT: non-zero outputs the sensor's format and size
        int intUserFormat;    // USER_FMT, or 0 when the sensor's format is used
    } stVifPortSetting_t;

    ~Vif() override;
    void LoadDb() override;
    // Configures the device for the pad's interface and enables every port. A pad
    // interface the video input cannot take ends the process.
    void Init() override;
    void Deinit() override;

private:
    int intSensorPad = 0;  // SNR_ID
    int intHdrType = 0;    // HDR_TYPE
    int intWorkMode = 0;   // WORK_MOD: the library's multiplex work mode
    std::map<unsigned int, stVifPortSetting_t> mapPortSetting;
};
