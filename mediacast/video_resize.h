// Gives the video chain a new picture size; it applies from the chain's next start.
#pragma once

#include <cstdint>

// Output port 0 of "VPE_CH0_DEV0" becomes width x height.
void MediacastSetVpeRes(uint16_t width, uint16_t height);
// The stream of "VENC_CH0_DEV0" becomes width x height, and its input binds with
// the new height.
void MediacastSetVencRes(uint16_t width, uint16_t height);
