// Feeding and fetching a VENC channel in tests: pattern pictures through the
// input-buffer path, streams copied out of the pack tables.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "mi.h"
#include "stream_run.h"
#include "sim/front/test_pattern.h"

namespace ventest {

inline MI_SYS_ChnPort_t VencPort(MI_U32 chn) {
    MI_SYS_ChnPort_t port{};
    port.eModId = MI_MODULE_ID_VENC;
    port.u32ChnId = chn;
    return port;
}

inline MI_U32 ErrNumber(MI_S32 rc) {
    return rc == MI_SUCCESS ? 0 : MI_ERR_NUMBER(rc);
}

// Submits the test picture of `frame` (where the format can be drawn) of the given format and size with time stamp pts.
inline MI_S32 Submit(MI_U32 chn, int w, int h, uint32_t frame, MI_U64 pts,
                     MI_SYS_PixelFormat_e format = MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420) {
    const MI_SYS_ChnPort_t port = VencPort(chn);
    MI_SYS_BufConf_t conf{};
    conf.eBufType = MI_SYS_BUFDATA_FRAME;
    conf.u64TargetPts = pts;
    conf.stFrameCfg.ePixelFormat = format;
    conf.stFrameCfg.u16Width = static_cast<MI_U16>(w);
    conf.stFrameCfg.u16Height = static_cast<MI_U16>(h);
    MI_SYS_BufInfo_t info{};
    MI_SYS_BufHandle handle = MI_SYS_BUF_HANDLE_INVALID;
    MI_S32 rc = MiSysGetInputBuffer(&port, &conf, &info, &handle);
    if (rc != MI_SUCCESS)
        return rc;
    misim::TestPatternStamp stamp;
    stamp.frame = frame;
    stamp.pts = pts;
    misim::DrawTestPattern(stamp, info.stFrameData);
    return MiSysSubmitInputBuffer(handle, &info, MI_FALSE);
}

struct Pack {
    std::vector<MI_U8> bytes;
    MI_U64 pts = 0;
    bool frameEnd = false;
    MI_U32 type = 0;
};

// Takes one stream (waiting up to timeoutMs), copies its packs and releases it.
inline MI_S32 Fetch(MI_U32 chn, std::vector<Pack> *packs, MI_S32 timeoutMs = 2000) {
    std::vector<MI_VENC_Pack_t> table(256);
    MI_VENC_Stream_t stream{};
    stream.pstPack = table.data();
    stream.u32PackCount = static_cast<MI_U32>(table.size());
    MI_S32 rc = MiVencGetStream(chn, &stream, timeoutMs);
    if (rc != MI_SUCCESS)
        return rc;
    packs->clear();
    for (MI_U32 i = 0; i < stream.u32PackCount; ++i) {
        const MI_VENC_Pack_t &p = stream.pstPack[i];
        Pack pack;
        pack.bytes.assign(p.pu8Addr, p.pu8Addr + p.u32Len);
        pack.pts = p.u64PTS;
        pack.frameEnd = p.bFrameEnd != MI_FALSE;
        pack.type = p.u32DataType;
        packs->push_back(pack);
    }
    return MI_VENC_ReleaseStream(chn, &stream);
}

}  // namespace ventest
