// Sensor pad 0 of the simulated SoC: the HDMI-to-CSI-2 bridge in front of the
// virtual HDMI source. While the pad is enabled and a source is connected, the
// pad's thread delivers the source's pictures (packed 4:2:2, the source's size)
// at the source's frame rate to the consumer that the video input installs.
// Each picture carries its frame number (counting up for the life of the
// process) as sequence number and its capture time as time stamp.
#pragma once

#include <functional>

#include "mi.h"
#include "sim/core/buffer.h"

namespace misim {

constexpr MI_U32 kSensorPadCount = 1;
constexpr MI_SYS_PixelFormat_e kSensorPixelFormat = MI_SYS_PIXEL_FRAME_YUV422_YUYV;
constexpr MI_U32 kSensorMipiLanes = 4;

using SensorConsumer = std::function<void(const BufferRef &picture)>;

// Installs the consumer of pad's pictures, or removes it (empty function).
// Returns only when a delivery to a previous consumer has finished.
void SensorSetConsumer(MI_U32 pad, SensorConsumer consumer);

}  // namespace misim
