// Which HDMI picture sizes the live chain takes.
#pragma once

#include <cstdint>

// 0: the live picture can be streamed at this size; -1: a size the bridge
// recognises that the box does not stream; -2: any other size.
int MediacastCheckRes(uint16_t width, uint16_t height);
