/*
 * Reads the pad number, resolution index and HDR choice from the module's settings, then sets up
 * the sensor pad with them. LoadDb must come before Init, which uses what it stored, and Deinit
 * switches the same pad off.
 */
#include "snr.h"

#include "kes_macros.h"
#include "mi.h"

#include <cstdio>
#include <cstdlib>

Snr::~Snr() {}

void Snr::LoadDb()
{
    intHdrType = GetIniInt(stModDesc.name, "HDR_TYPE", -1);
    intSensorPad = GetIniInt(stModDesc.name, "SNR_ID", -1);
    intSensorRes = GetIniInt(stModDesc.name, "SNR_RES", -1);
}

void Snr::Init()
{
    MI_U32 pad = (MI_U32)intSensorPad;
    MiSnrSetPlaneMode(pad, intHdrType > 0 ? MI_TRUE : MI_FALSE);
    MI_U32 count = 0;
    // A failed query counts as no resolutions.
    if (MiSnrGetResCount(pad, &count) != MI_SUCCESS)
        count = 0;
    for (MI_U32 index = 0; index < count; index++) {
        MI_SNR_Res_t res = {};
        MiSnrGetRes(pad, index, &res);
        // Ends the driver's text inside its array before %s reads it.
        res.strResDesc[sizeof(res.strResDesc) - 1] = '\0';
        KES_INFO("Snr index %d, Crop(%d,%d,%d,%d), outputsize(%d,%d), maxfps %d, minfps %d, "
                 "ResDesc %s\n",
                 (int)index, res.stCropRect.u16X, res.stCropRect.u16Y, res.stCropRect.u16Width,
                 res.stCropRect.u16Height, res.stOutputSize.u16Width, res.stOutputSize.u16Height,
                 (int)res.u32MaxFps, (int)res.u32MinFps, res.strResDesc);
    }
    // With 4 resolutions, 3 is the last index taken; 4 goes on to the abort.
    if (intSensorRes < (int)count) {
        KES_INFO("Snr You choose sensor res is %d\n", intSensorRes);
        MiSnrSetRes(pad, (MI_U8)intSensorRes);
        MiSnrEnable(pad);
        return;
    }
    KES_ERR("Snr choice err res %d > =cnt %d\n", intSensorRes, (int)count);
    // abort does not flush stdio, so the message could be lost without this.
    fflush(stdout);
    abort();
}

void Snr::Deinit()
{
    KES_INFO("Snr delinit %d\n", intSensorRes);
    MiSnrDisable((MI_U32)intSensorPad);
}
