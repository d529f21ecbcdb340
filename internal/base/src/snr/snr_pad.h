// What the video stages learn from a sensor pad: its interface and the picture
// of its first plane, and the pixel format that picture arrives in.
#pragma once

#include "mi.h"

// The pad's interface and plane 0. A pad that fails to answer leaves its record
// zero, so callers go on with zero sizes rather than stale ones.
void SnrReadPad(MI_U32 pad, MI_SNR_PadInfo_t &padInfo, MI_SNR_PlaneInfo_t &planeInfo);

// A finished picture (Bayer id 12) comes in the format the plane reports; a
// Bayer mosaic in the Bayer code of its precision and colour order.
MI_SYS_PixelFormat_e SnrPlaneFormat(const MI_SNR_PlaneInfo_t &planeInfo);

// The capture stages handle BT.656, BT.1120 standard and MIPI CSI-2 only.
bool SnrIntfSupported(MI_SYS_IntfMode_e mode);
