// The audio input feeding a software receiver, as a pipeline description with the
// audio settings filled in.
#pragma once

#include <string>

struct AiKeys {
    int sampleRate;
    int bitWidth;
    int workMode;
    int soundMode;
    int chnCnt;
    int volume;
};

// The audio input (device dev, channel chn) and a file module receiving its port 0
// in software; keys null leaves the six audio keys out.
inline std::string AiPipelineIni(int dev, int chn, const AiKeys *keys)
{
    std::string ini = "[ROOT]\nCOUNT = 1\nNAME_0 = SINK\n\n"
                      "[AI]\nMOD = AI\nDEV = " + std::to_string(dev) + "\nCHN = " +
                      std::to_string(chn) + "\nIN_CNT = 0\nOUT_CNT = 1\nOUT_0 = AI_OUT_0\n";
    if (keys != nullptr)
        ini += "SAMPLE_RATE = " + std::to_string(keys->sampleRate) +
               "\nBIT_WIDTH = " + std::to_string(keys->bitWidth) +
               "\nWORK_MOD = " + std::to_string(keys->workMode) +
               "\nSND_MOD = " + std::to_string(keys->soundMode) +
               "\nCHN_CNT = " + std::to_string(keys->chnCnt) +
               "\nVOLUME = " + std::to_string(keys->volume) + "\n";
    ini += "[AI_OUT_0]\nPORT = 0\nFPS = 32\n\n"
           "[SINK]\nMOD = FILE\nCHN = 0\nDEV = 0\nIN_CNT = 1\nOUT_CNT = 0\nIN_0 = SINK_IN_0\n"
           "[SINK_IN_0]\nPREV = AI:OUT_0\nPORT = 0\nFPS = 32\n";
    return ini;
}
