// Makes a stored stream for the file module: a still picture with a line of text
// ("No signal"), encoded by the simulated SoC's encoder as the box's encoder
// module sets it up, each encoded picture written as one stored record.
#pragma once

#include <string>

#include "mi.h"

namespace storedstream {

struct StoredStreamSettings {
    std::string text;
    MI_VENC_ModType_e codec = MI_VENC_MODTYPE_H265E;
    int width = 1920;
    int height = 1080;
    int fps = 30;
    // One group of pictures: the stream starts with a key frame and its parameter
    // sets, so every loop of the player starts with one too.
    int frames = 30;
};

// 0, or -1 after saying why on stderr. The file is replaced only when the whole
// stream was made.
int MakeStoredStream(const StoredStreamSettings &settings, const std::string &outPath);

}  // namespace storedstream
