/*
 * Each function finds its object by name, reads the current settings, changes the size and writes
 * the whole set back, so the other settings survive. If the object is missing or of another type,
 * it prints a message and changes nothing.
 */
#include "video_resize.h"

#include "venc.h"
#include "vpe.h"

#include <cstdio>
#include <vector>

namespace {

const char kVpeName[] = "VPE_CH0_DEV0";
const char kVencName[] = "VENC_CH0_DEV0";

} // namespace

void MediacastSetVpeRes(uint16_t width, uint16_t height)
{
    Vpe *vpe = dynamic_cast<Vpe *>(Sys::FindObj(kVpeName));
    if (!vpe) {
        printf("%s: Obj error!\n", kVpeName);
        return;
    }
    stVpeSettings_t setting;
    std::vector<stVpeOutSetting_t> outList;
    vpe->GetSettings(setting, outList);
    // Only the first entry for port 0 changes; without one, the list goes back as it was read.
    for (stVpeOutSetting_t &out : outList) {
        if (out.intPort == 0) {
            out.intWidth = width;
            out.intHeight = height;
            break;
        }
    }
    vpe->SetSettings(setting, outList);
}

void MediacastSetVencRes(uint16_t width, uint16_t height)
{
    Venc *venc = dynamic_cast<Venc *>(Sys::FindObj(kVencName));
    if (!venc) {
        printf("%s: Obj error!\n", kVencName);
        return;
    }
    stVencSettings_t setting;
    venc->GetSettings(setting);
    setting.intStreamWidth = width;
    setting.intStreamHeight = height;
    venc->SetSettings(setting);

    stModInputInfo_t in;
    venc->GetInputPortInfo(0, in);
    // The bind parameter is the picture height, 720 for 1280 x 720, and must follow the stream
    // size.
    in.bindParam = height;
    venc->UpdateInputPortInfo(0, in);
}
