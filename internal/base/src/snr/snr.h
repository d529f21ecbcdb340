// Snr: the HDMI-to-CSI-2 bridge on its sensor pad. It picks the bridge's output
// resolution among those the sensor driver offers and starts or stops the pad;
// it has no data ports. Init must run before the capture and processing modules
// initialise, as they read the pad's state.
#pragma once

#include "sys.h"

class Snr : public Sys {
public:
    ~Snr() override;
    void LoadDb() override;
    // Lists the pad's resolutions, selects the configured one and enables the
    // pad. An index the pad does not offer ends the process: nothing can be
    // captured without a resolution.
    void Init() override;
    void Deinit() override;

private:
    int intHdrType = 0;    // HDR_TYPE: above 0 turns the pad's HDR plane mode on
    int intSensorPad = 0;  // SNR_ID
    int intSensorRes = 0;  // SNR_RES: index into the pad's resolution list
};
