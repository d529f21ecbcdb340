// The box's video pipeline in small, for the video module tests: the bridge
// (SNR), capture (VIF), processing (VPE) and encoder (VENC) sections, and a
// consumer SINK fed by the encoder. Each test gives the keys it cares about;
// the rest are those of the box's own description.
#pragma once

#include "module_classes.h"
#include "test_modules.h"

#include <string>
#include <vector>

namespace videotest {

struct VideoKeys {
    std::string snr = "HDR_TYPE = 0\nSNR_ID = 0\nSNR_RES = 0\n";
    std::string vif = "HDR_TYPE = 0\nSNR_ID = 0\nWORK_MOD = 0\n";
    std::string vifOut = "USE_SNR_FMT = 1\n";
    std::string vpe = "HDR_TYPE = 0\nIS_USE_SNR_FMT = 1\nROT = 0\n3DNR_LV = 0\nR_MOD = 2\n"
                      "CHN_PORT_MOD = 0\nSNR_ID = 0\nVID_W = 1920\nVID_H = 1080\n";
    // One section body per processing output, ports 0, 1, ...
    std::vector<std::string> vpeOuts = {"VID_FMT = 11\nVID_W = 1920\nVID_H = 1080\n"};
    std::string venc = "STREAM_W = 1920\nSTREAM_H = 1080\nBIT_RATE = 4\nEN_TYPE = 12\nEN_FPS = 30\n"
                       "GOP = 60\nRC_MOD = 1\nMULTI_SLICE = 0\nSLICE_ROW_CNT = 0\n";
    std::string vencIn = "BIND_TYPE = 16\nBIND_PARAM = 1080\n";
    // A second encoder on processing port 1 when not empty.
    std::string venc1;
};

inline std::string VideoIni(const VideoKeys &k)
{
    std::string ini = "[ROOT]\nCOUNT = " + std::string(k.venc1.empty() ? "2" : "3") +
                      "\nNAME_0 = SNR\nNAME_1 = SINK\nNAME_2 = VENC_CH1_DEV0\n"
                      "[SNR]\nMOD = SNR\nCHN = 0\nDEV = 0\nIN_CNT = 0\nOUT_CNT = 0\n" + k.snr +
                      "[VIF_CH0_DEV0]\nMOD = VIF\nCHN = 0\nDEV = 0\nIN_CNT = 0\nOUT_CNT = 1\n"
                      "OUT_0 = VIF_OUT_0\n" + k.vif +
                      "[VIF_OUT_0]\nPORT = 0\nFPS = 30\n" + k.vifOut +
                      "[VPE_CH0_DEV0]\nMOD = VPE\nCHN = 0\nDEV = 0\nIN_CNT = 1\nOUT_CNT = " +
                      std::to_string(k.vpeOuts.size()) + "\nIN_0 = VPE_IN_0\n";
    for (size_t i = 0; i < k.vpeOuts.size(); i++)
        ini += "OUT_" + std::to_string(i) + " = VPE_OUT_" + std::to_string(i) + "\n";
    ini += k.vpe + "[VPE_IN_0]\nPREV = VIF_CH0_DEV0:OUT_0\nPORT = 0\nFPS = 30\n";
    for (size_t i = 0; i < k.vpeOuts.size(); i++)
        ini += "[VPE_OUT_" + std::to_string(i) + "]\nPORT = " + std::to_string(i) +
               "\nFPS = 30\n" + k.vpeOuts[i];
    ini += "[VENC_CH0_DEV0]\nMOD = VENC\nCHN = 0\nDEV = 0\nIN_CNT = 1\nOUT_CNT = 1\n"
           "IN_0 = VENC_IN_0\nOUT_0 = VENC_OUT_0\n" + k.venc +
           "[VENC_IN_0]\nPREV = VPE_CH0_DEV0:OUT_0\nPORT = 0\nFPS = 30\n" + k.vencIn +
           "[VENC_OUT_0]\nPORT = 0\nFPS = 30\n"
           "[SINK]\nMOD = FILE\nCHN = 0\nDEV = 0\nIN_CNT = 1\nOUT_CNT = 0\nIN_0 = SINK_IN_0\n"
           "[SINK_IN_0]\nPREV = VENC_CH0_DEV0:OUT_0\nPORT = 0\nFPS = 30\n";
    if (!k.venc1.empty())
        ini += "[VENC_CH1_DEV0]\nMOD = VENC\nCHN = 1\nDEV = 0\nIN_CNT = 1\nOUT_CNT = 1\n"
               "IN_0 = VENC1_IN_0\nOUT_0 = VENC1_OUT_0\n" + k.venc1 +
               "[VENC1_IN_0]\nPREV = VPE_CH0_DEV0:OUT_1\nPORT = 0\nFPS = 30\n"
               "[VENC1_OUT_0]\nPORT = 0\nFPS = 30\n";
    return ini;
}

// The video chain as the application drives it, first to last.
inline std::vector<Sys *> VideoChain()
{
    return {Sys::FindObj("VIF_CH0_DEV0"), Sys::FindObj("VPE_CH0_DEV0"),
            Sys::FindObj("VENC_CH0_DEV0")};
}

inline std::map<std::string, Sys *> Excluded(const std::vector<Sys *> &chain)
{
    std::map<std::string, Sys *> excluded;
    for (Sys *module : chain)
        excluded[module->GetModDesc().name] = module;
    return excluded;
}

}  // namespace videotest
