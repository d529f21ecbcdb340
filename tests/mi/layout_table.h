/* The records whose layout C and C++ callers must agree on: one entry per
 * (record, last field), so both the size and the position of the tail count. */
#ifndef KES_TESTS_MI_LAYOUT_TABLE_H
#define KES_TESTS_MI_LAYOUT_TABLE_H

#include <stddef.h>

/* Holds the single list from which a C and a C++ compilation each build an array of these entries,
   so that a test can compare them. Each side passes its own macro to MI_LAYOUT_RECORDS, and the C
   side hands its array over through MiLayoutFromC. */
typedef struct {
    const char *name;
    size_t size;
    size_t offset;
} MiLayoutEntry;

/* X must expand to an initializer with its own trailing comma, since the rows have no separators.
   MI_SYS_BufInfo_t has two rows, which pin the offsets of two of its fields. */
#define MI_LAYOUT_RECORDS(X)                       \
    X(MI_SYS_ChnPort_t, u32PortId)                 \
    X(MI_SYS_Version_t, u8Version)                 \
    X(MI_SYS_FrameData_t, u32BufSize)              \
    X(MI_SYS_BufInfo_t, bEndOfStream)              \
    X(MI_SYS_BufInfo_t, stRawData)                 \
    X(MI_SYS_BufConf_t, stRawCfg)                  \
    X(MI_SNR_Res_t, strResDesc)                    \
    X(MI_SNR_PadInfo_t, stBt656Attr)               \
    X(MI_SNR_PlaneInfo_t, ePixel)                  \
    X(MI_SNR_BridgeSignal_t, u32SampleRate)        \
    X(MI_VIF_DevAttr_t, u32BitOrder)               \
    X(MI_VIF_PortAttr_t, eScanMode)                \
    X(MI_VPE_ChannelAttr_t, s32ChnPortMode)        \
    X(MI_VPE_PortMode_t, eCompressMode)            \
    X(MI_VENC_ChnAttr_t, stRcAttr)                 \
    X(MI_VENC_Attr_t, u32RefNum)                   \
    X(MI_VENC_SliceSplit_t, u32SliceRowCount)      \
    X(MI_VENC_ChnStat_t, u32CurPacks)              \
    X(MI_VENC_Pack_t, u32DataType)                 \
    X(MI_VENC_Stream_t, u32Seq)                    \
    X(MI_AUDIO_Attr_t, stI2sConfig)                \
    X(MI_AI_ChnParam_t, stChnGain)                 \
    X(MI_AUDIO_Frame_t, u32Seq)                    \
    X(MI_AUDIO_AecFrame_t, bValid)

#ifdef __cplusplus
extern "C" {
#endif
/* Returns a static array that the caller must not free. count is written unconditionally, so it
   may not be null. */
const MiLayoutEntry *MiLayoutFromC(size_t *count);
#ifdef __cplusplus
}
#endif

#endif
