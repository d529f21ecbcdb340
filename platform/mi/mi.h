/*
 * The media library interface of mediacast: system core (SYS), sensor pads
 * (SNR), video input (VIF), video processing (VPE), video encoder (VENC), audio
 * input (AI) and audio output (AO).
 *
 * Every operation returns an MI status (mi_types.h): 0 on success, else an error
 * built with MI_DEF_ERR. Out-records are written only on success. Time-outs are
 * in milliseconds: -1 waits without limit, 0 returns at once.
 *
 * Addresses in the records point into buffers that the library owns; they stay
 * valid until the buffer, stream or frame is given back.
 */
#ifndef KES_MI_H
#define KES_MI_H

#include "mi_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ======================================================================= SYS */

#define MI_SYS_VERSION_LEN 128
typedef struct {
    MI_U8 u8Version[MI_SYS_VERSION_LEN]; /* zero-terminated text */
} MI_SYS_Version_t;

/* A buffer taken from an output or lent for input; 0 is never a valid handle. */
typedef MI_U64 MI_SYS_BufHandle;
#define MI_SYS_BUF_HANDLE_INVALID ((MI_SYS_BufHandle)0)

typedef enum {
    MI_SYS_BUFDATA_RAW = 0,   /* bytes without picture layout (audio, streams) */
    MI_SYS_BUFDATA_FRAME = 1, /* a raw picture */
} MI_SYS_BufDataType_e;

#define MI_SYS_MAX_PLANES 3

typedef struct {
    MI_SYS_PixelFormat_e ePixelFormat;
    MI_U16 u16Width;
    MI_U16 u16Height;
    MI_U32 u32PlaneNum;                      /* planes in use */
    void *pVirAddr[MI_SYS_MAX_PLANES];       /* start of each plane */
    MI_U32 u32Stride[MI_SYS_MAX_PLANES];     /* bytes per row of each plane */
    MI_U32 u32PlaneSize[MI_SYS_MAX_PLANES];  /* bytes of each plane */
    MI_U32 u32BufSize;                       /* bytes of all planes */
} MI_SYS_FrameData_t;

typedef struct {
    void *pVirAddr;
    MI_U32 u32BufSize;     /* capacity */
    MI_U32 u32ContentSize; /* bytes filled */
} MI_SYS_RawData_t;

/* What an output buffer holds, or what an input buffer offers to be filled. */
typedef struct {
    MI_SYS_BufDataType_e eBufType;
    MI_U64 u64Pts;     /* time stamp, microseconds of the SYS clock */
    MI_U32 u32Seq;     /* per-port sequence number of produced buffers */
    MI_BOOL bEndOfStream;
    MI_SYS_FrameData_t stFrameData; /* eBufType FRAME */
    MI_SYS_RawData_t stRawData;     /* eBufType RAW */
} MI_SYS_BufInfo_t;

/* The buffer asked for with MiSysGetInputBuffer. */
typedef struct {
    MI_SYS_BufDataType_e eBufType;
    MI_U64 u64TargetPts; /* time stamp the buffer will carry */
    struct {
        MI_SYS_PixelFormat_e ePixelFormat;
        MI_U16 u16Width;
        MI_U16 u16Height;
    } stFrameCfg; /* eBufType FRAME */
    struct {
        MI_U32 u32Size;
    } stRawCfg; /* eBufType RAW */
} MI_SYS_BufConf_t;

MI_S32 MiSysInit(void);
MI_S32 MiSysExit(void);
MI_S32 MiSysGetVersion(MI_SYS_Version_t *pstVersion);
/* The SYS clock: 64-bit microseconds, counting from the base last set. */
MI_S32 MiSysGetPts(MI_U64 *pu64Pts);
/* Make the clock read u64PtsBase now. */
MI_S32 MiSysSetPtsBase(MI_U64 u64PtsBase);
/* Re-align the running clock so that it reads u64Pts now. */
MI_S32 MiSysSyncPts(MI_U64 u64Pts);

/* Link an output of one stage to the input of another. The frame rates give the
 * rate conversion (the destination gets u32DstFrmRate of every u32SrcFrmRate
 * frames; 0 or a destination rate not below the source's passes every frame).
 * u32BindType is an MI_SYS_BindType_e; u32BindParam is the ring height for
 * MI_SYS_BIND_TYPE_HW_RING and unused otherwise. An input has at most one
 * source. */
MI_S32 MiSysBindPorts(const MI_SYS_ChnPort_t *pstSrcChnPort, const MI_SYS_ChnPort_t *pstDstChnPort,
                      MI_U32 u32SrcFrmRate, MI_U32 u32DstFrmRate, MI_U32 u32BindType,
                      MI_U32 u32BindParam);
MI_S32 MiSysUnbindPorts(const MI_SYS_ChnPort_t *pstSrcChnPort, const MI_SYS_ChnPort_t *pstDstChnPort);

/* Keep up to u32UserDepth produced buffers of an output for the application to
 * take, with at most u32QueueDepth held by the application and the queue
 * together; the oldest waiting buffer gives way to a new one. Depth 0 (the
 * default) keeps none: frames then only travel through binds. */
MI_S32 MiSysSetOutputDepth(const MI_SYS_ChnPort_t *pstChnPort, MI_U32 u32UserDepth,
                           MI_U32 u32QueueDepth);

/* A descriptor of an output that select/poll see readable while buffers wait
 * for the application. Give it back with MiSysCloseFd, never close(). */
MI_S32 MI_SYS_GetFd(const MI_SYS_ChnPort_t *pstChnPort, MI_S32 *ps32Fd);
MI_S32 MiSysCloseFd(MI_S32 s32Fd);

/* Take the oldest waiting buffer of an output (MI_ERR_BUF_EMPTY when none
 * waits); give it back with MiSysReturnOutputBuffer. */
MI_S32 MiSysTakeOutputBuffer(const MI_SYS_ChnPort_t *pstChnPort, MI_SYS_BufInfo_t *pstBufInfo,
                             MI_SYS_BufHandle *phBuf);
MI_S32 MiSysReturnOutputBuffer(MI_SYS_BufHandle hBuf);

/* Borrow an empty buffer for an input of a stage, fill it, and hand it to the
 * stage with MiSysSubmitInputBuffer (or give it back unused with bDrop set). */
MI_S32 MiSysGetInputBuffer(const MI_SYS_ChnPort_t *pstChnPort, const MI_SYS_BufConf_t *pstBufConf,
                           MI_SYS_BufInfo_t *pstBufInfo, MI_SYS_BufHandle *phBuf);
MI_S32 MiSysSubmitInputBuffer(MI_SYS_BufHandle hBuf, const MI_SYS_BufInfo_t *pstBufInfo,
                              MI_BOOL bDrop);

/* ======================================================================= SNR */

#define MI_SNR_RES_DESC_LEN 32

/* One resolution a sensor pad offers. */
typedef struct {
    MI_SYS_WindowRect_t stCropRect;
    MI_SYS_WindowSize_t stOutputSize;
    MI_U32 u32MaxFps;
    MI_U32 u32MinFps;
    char strResDesc[MI_SNR_RES_DESC_LEN]; /* zero-terminated text */
} MI_SNR_Res_t;

typedef struct {
    MI_U32 u32LaneNum;    /* MIPI CSI-2 data lanes */
    MI_U32 u32DataFormat; /* 0 YUV 4:2:2 8-bit, 1 RAW */
} MI_SNR_MipiAttr_t;

typedef struct {
    MI_SYS_ClkEdge_e eClkEdge;
    MI_SYS_Bt656SyncCode_t stSyncCode;
} MI_SNR_Bt656Attr_t;

/* The physical side of a pad; the attribute record of its interface mode is
 * filled, the other is zero. */
typedef struct {
    MI_U32 u32PlaneCount;
    MI_SYS_IntfMode_e eIntfMode;
    MI_S32 s32HdrMode;
    MI_SNR_MipiAttr_t stMipiAttr;
    MI_SNR_Bt656Attr_t stBt656Attr;
} MI_SNR_PadInfo_t;

#define MI_SNR_NAME_LEN 32

/* The picture one plane of a pad delivers. A Bayer id of MI_SYS_BAYER_ID_NONE
 * means ePixel is the format of the picture; otherwise the format is
 * MI_SYS_PIXEL_BAYER_FORMAT(ePrecision, eBayerId). */
typedef struct {
    MI_U32 u32PlaneId;
    char strSensorName[MI_SNR_NAME_LEN];
    MI_SYS_WindowRect_t stCapRect; /* capture rectangle: the picture size */
    MI_SYS_BayerId_e eBayerId;
    MI_SYS_DataPrecision_e ePrecision;
    MI_SYS_PixelFormat_e ePixel;
} MI_SNR_PlaneInfo_t;

/* Direction of a driver command's data. */
typedef enum {
    MI_SNR_CMD_DIR_TO_USER = 0,   /* the driver fills the data */
    MI_SNR_CMD_DIR_TO_DRIVER = 1, /* the driver reads the data */
} MI_SNR_CmdDir_e;

/* Commands of the HDMI-to-CSI-2 bridge driver behind sensor pad 0. */
typedef enum {
    MI_SNR_BRIDGE_CMD_GET_LOCK = 0,       /* to user, 4 bytes: MI_SNR_BridgeLock_e */
    MI_SNR_BRIDGE_CMD_GET_SIGNAL = 1,     /* to user, 12 bytes: MI_SNR_BridgeSignal_t */
    MI_SNR_BRIDGE_CMD_SET_AUDIO_FMT = 2,  /* to driver, 4 bytes: audio serial format, 0 = I2S */
    MI_SNR_BRIDGE_CMD_GET_HDCP = 3,       /* to user, 1 byte: 0 = source not encrypted,
                                             else the bridge's HDCP state code */
} MI_SNR_BridgeCmd_e;

typedef enum {
    MI_SNR_BRIDGE_LOCK_NONE = 0,     /* no source, or no picture */
    MI_SNR_BRIDGE_LOCK_UNSTABLE = 1, /* a source, the picture not yet stable */
    MI_SNR_BRIDGE_LOCK_LOCKED = 2,   /* a stable picture at the capture size */
} MI_SNR_BridgeLock_e;

/* Signal and audio description of the bridge (driver record, fixed layout). */
typedef struct {
    MI_U32 u32Format;     /* signal format code of the bridge, reported as it is */
    MI_U8 u8Channels;     /* audio channels */
    MI_U8 u8BitWidth;     /* audio bits per sample */
    MI_U8 au8Reserved[2];
    MI_U32 u32SampleRate; /* audio samples per second */
} MI_SNR_BridgeSignal_t;
MI_STATIC_ASSERT(sizeof(MI_SNR_BridgeSignal_t) == 12, "bridge signal record is 12 bytes");

MI_S32 MiSnrSetPlaneMode(MI_U32 u32Pad, MI_BOOL bEnableHdr);
MI_S32 MiSnrGetResCount(MI_U32 u32Pad, MI_U32 *pu32ResCount);
MI_S32 MiSnrGetRes(MI_U32 u32Pad, MI_U32 u32ResIdx, MI_SNR_Res_t *pstRes);
MI_S32 MiSnrSetRes(MI_U32 u32Pad, MI_U8 u8ResIdx);
MI_S32 MiSnrEnable(MI_U32 u32Pad);
MI_S32 MiSnrDisable(MI_U32 u32Pad);
MI_S32 MiSnrGetPadInfo(MI_U32 u32Pad, MI_SNR_PadInfo_t *pstPadInfo);
MI_S32 MiSnrGetPlaneInfo(MI_U32 u32Pad, MI_U32 u32PlaneId, MI_SNR_PlaneInfo_t *pstPlaneInfo);
MI_S32 MiSnrSetOrientation(MI_U32 u32Pad, MI_BOOL bMirror, MI_BOOL bFlip);
/* A command of the pad's sensor driver: u32DataSize bytes at pData travel in
 * the direction eDir. */
MI_S32 MiSnrDriverCommand(MI_U32 u32Pad, MI_U32 u32CmdId, MI_U32 u32DataSize, void *pData,
                          MI_SNR_CmdDir_e eDir);

/* ======================================================================= VIF */

/* How many sources share one capture device. */
typedef enum {
    MI_VIF_WORK_MODE_1MULTIPLEX = 0,
    MI_VIF_WORK_MODE_2MULTIPLEX = 1,
    MI_VIF_WORK_MODE_4MULTIPLEX = 2,
} MI_VIF_WorkMode_e;

typedef struct {
    MI_SYS_IntfMode_e eIntfMode;
    MI_S32 s32WorkMode; /* MI_VIF_WorkMode_e */
    MI_S32 s32HdrType;  /* MI_SYS_HdrType_e */
    MI_SYS_ClkEdge_e eClkEdge;         /* BT.656 only */
    MI_SYS_Bt656SyncCode_t stSyncCode; /* BT.656 only */
    MI_U32 u32BitOrder;                /* 0 normal, 1 reversed */
} MI_VIF_DevAttr_t;

#define MI_VIF_FRAMERATE_FULL 0

typedef enum {
    MI_VIF_CAPSEL_NONE = 0, /* progressive source */
    MI_VIF_CAPSEL_TOP = 1,
    MI_VIF_CAPSEL_BOTTOM = 2,
    MI_VIF_CAPSEL_BOTH = 3,
} MI_VIF_CapSel_e;

typedef enum {
    MI_VIF_SCAN_PROGRESSIVE = 0,
    MI_VIF_SCAN_INTERLACED = 1,
} MI_VIF_ScanMode_e;

/* One output port of a capture channel: the captured window and the picture
 * the port delivers. */
typedef struct {
    MI_SYS_WindowRect_t stCapRect;
    MI_SYS_WindowSize_t stDestSize;
    MI_SYS_PixelFormat_e ePixFormat;
    MI_U32 u32FrameRate; /* MI_VIF_FRAMERATE_FULL: every captured frame */
    MI_VIF_CapSel_e eCapSel;
    MI_VIF_ScanMode_e eScanMode;
} MI_VIF_PortAttr_t;

MI_S32 MiVifSetDevAttr(MI_U32 u32Dev, const MI_VIF_DevAttr_t *pstDevAttr);
MI_S32 MiVifEnableDev(MI_U32 u32Dev);
MI_S32 MiVifDisableDev(MI_U32 u32Dev);
MI_S32 MiVifSetPortAttr(MI_U32 u32Chn, MI_U32 u32Port, const MI_VIF_PortAttr_t *pstPortAttr);
MI_S32 MiVifEnablePort(MI_U32 u32Chn, MI_U32 u32Port);
MI_S32 MiVifDisablePort(MI_U32 u32Chn, MI_U32 u32Port);

/* ======================================================================= VPE */

typedef struct {
    MI_U16 u16MaxW; /* input picture size */
    MI_U16 u16MaxH;
    MI_SYS_PixelFormat_e ePixFmt; /* input pixel format */
    MI_S32 s32HdrType;            /* MI_SYS_HdrType_e */
    MI_U32 u32SensorBindId;       /* 0: none; else the sensor pad + 1 */
    MI_S32 s32RunningMode;        /* the channel's running mode */
    MI_S32 s32ChnPortMode;        /* the channel's port mode */
} MI_VPE_ChannelAttr_t;

typedef struct {
    MI_S32 s32HdrType;
    MI_U32 u32NrLevel; /* 3D noise reduction, 0 off */
} MI_VPE_ChannelParam_t;

/* The picture an output port of a processing channel delivers. */
typedef struct {
    MI_U16 u16Width;
    MI_U16 u16Height;
    MI_SYS_PixelFormat_e ePixelFormat;
    MI_SYS_CompressMode_e eCompressMode;
} MI_VPE_PortMode_t;

MI_S32 MiVpeCreateChannel(MI_U32 u32Chn, const MI_VPE_ChannelAttr_t *pstAttr);
MI_S32 MiVpeSetChannelParam(MI_U32 u32Chn, const MI_VPE_ChannelParam_t *pstParam);
MI_S32 MiVpeSetChannelRotation(MI_U32 u32Chn, MI_SYS_Rotate_e eRotation);
/* An all-zero rectangle takes the whole input. */
MI_S32 MiVpeSetChannelCrop(MI_U32 u32Chn, const MI_SYS_WindowRect_t *pstCrop);
MI_S32 MiVpeStartChannel(MI_U32 u32Chn);
MI_S32 MiVpeStopChannel(MI_U32 u32Chn);
MI_S32 MiVpeDestroyChannel(MI_U32 u32Chn);
MI_S32 MiVpeSetPortCrop(MI_U32 u32Chn, MI_U32 u32Port, const MI_SYS_WindowRect_t *pstCrop);
MI_S32 MiVpeGetPortMode(MI_U32 u32Chn, MI_U32 u32Port, MI_VPE_PortMode_t *pstMode);
MI_S32 MiVpeSetPortMode(MI_U32 u32Chn, MI_U32 u32Port, const MI_VPE_PortMode_t *pstMode);
MI_S32 MiVpeEnablePort(MI_U32 u32Chn, MI_U32 u32Port);
MI_S32 MiVpeDisablePort(MI_U32 u32Chn, MI_U32 u32Port);

/* ====================================================================== VENC */

typedef enum {
    MI_VENC_MODTYPE_H264E = 2,
    MI_VENC_MODTYPE_H265E = 3,
    MI_VENC_MODTYPE_JPEGE = 4,
} MI_VENC_ModType_e;

typedef enum {
    MI_VENC_RC_MODE_H264CBR = 1,
    MI_VENC_RC_MODE_H264VBR = 2,
    MI_VENC_RC_MODE_H264ABR = 3,
    MI_VENC_RC_MODE_H264FIXQP = 4,
    MI_VENC_RC_MODE_MJPEGCBR = 5,
    MI_VENC_RC_MODE_MJPEGVBR = 6,
    MI_VENC_RC_MODE_MJPEGFIXQP = 7, /* fixed quality: u32Qfactor */
    MI_VENC_RC_MODE_H265CBR = 8,
    MI_VENC_RC_MODE_H265VBR = 9,
    MI_VENC_RC_MODE_H265ABR = 10,
    MI_VENC_RC_MODE_H265FIXQP = 11,
} MI_VENC_RcMode_e;

typedef struct {
    MI_VENC_ModType_e eType;
    MI_U32 u32MaxPicWidth;
    MI_U32 u32MaxPicHeight;
    MI_U32 u32PicWidth;
    MI_U32 u32PicHeight;
    /* MI_TRUE: a stream holds a whole picture; MI_FALSE: a stream may end after
     * any slice (the end-of-frame flag marks the picture's last pack). */
    MI_BOOL bByFrame;
    MI_U32 u32BufSize; /* 0: the library's choice */
    MI_U32 u32Profile;
    MI_U32 u32BFrameNum;
    MI_U32 u32RefNum;
} MI_VENC_Attr_t;

/* Rate control; which fields count depends on eRcMode:
 *   CBR:   u32Gop, frame rate, u32BitRate, u32FluctuateLevel
 *   VBR:   u32Gop, frame rate, u32MaxBitRate, u32MaxQp, u32MinQp
 *   MJPEG fixed quality: frame rate, u32Qfactor (1 to 100)
 * Frame rate = u32SrcFrmRateNum / u32SrcFrmRateDen; bit rates in bit/s. */
typedef struct {
    MI_VENC_RcMode_e eRcMode;
    MI_U32 u32Gop;
    MI_U32 u32SrcFrmRateNum;
    MI_U32 u32SrcFrmRateDen;
    MI_U32 u32BitRate;
    MI_U32 u32MaxBitRate;
    MI_U32 u32FluctuateLevel;
    MI_U32 u32MaxQp;
    MI_U32 u32MinQp;
    MI_U32 u32Qfactor;
    MI_U32 u32StatTime;
} MI_VENC_RcAttr_t;

typedef struct {
    MI_VENC_Attr_t stVeAttr;
    MI_VENC_RcAttr_t stRcAttr;
} MI_VENC_ChnAttr_t;

typedef struct {
    MI_U32 u32Qfactor; /* 1 to 100 */
} MI_VENC_ParamJpeg_t;

typedef struct {
    MI_BOOL bSplitEnable;
    MI_U32 u32SliceRowCount; /* macroblock (H.264) or CTU (H.265) rows a slice */
} MI_VENC_SliceSplit_t;

/* How the channel's input is fed: whole frames, or a ring of picture lines
 * shared with the processing port (the bind of type MI_SYS_BIND_TYPE_HW_RING). */
typedef enum {
    MI_VENC_INPUT_SRC_FRAME = 0,
    MI_VENC_INPUT_SRC_RING_ONE_FRAME = 1,
    MI_VENC_INPUT_SRC_RING_HALF_FRAME = 2,
} MI_VENC_InputSrc_e;

typedef struct {
    MI_U32 u32LeftPics;         /* pictures waiting to be encoded */
    MI_U32 u32LeftStreamBytes;  /* encoded bytes waiting to be fetched */
    MI_U32 u32LeftStreamFrames; /* encoded streams waiting to be fetched */
    MI_U32 u32CurPacks;         /* packs of the next stream MiVencGetStream gives */
} MI_VENC_ChnStat_t;

/* One pack: one NAL unit (H.264/H.265, start code included) or one JPEG
 * picture. */
typedef struct {
    MI_U8 *pu8Addr;
    MI_U32 u32Len;
    MI_U64 u64PTS;       /* time stamp of the picture */
    MI_BOOL bFrameEnd;   /* the last pack of its picture */
    MI_U32 u32DataType;  /* NAL unit type; 0 for JPEG */
} MI_VENC_Pack_t;

/* One encoded stream. The caller points pstPack at a table of u32PackCount
 * entries (the count from MiVencQuery); MiVencGetStream fills it and sets
 * u32PackCount to the packs it holds. */
typedef struct {
    MI_VENC_Pack_t *pstPack;
    MI_U32 u32PackCount;
    MI_U32 u32Seq; /* per-channel stream number */
} MI_VENC_Stream_t;

MI_S32 MiVencCreateChannel(MI_U32 u32Chn, const MI_VENC_ChnAttr_t *pstAttr);
MI_S32 MiVencDestroyChannel(MI_U32 u32Chn);
MI_S32 MiVencGetJpegParam(MI_U32 u32Chn, MI_VENC_ParamJpeg_t *pstParam);
MI_S32 MiVencSetJpegParam(MI_U32 u32Chn, const MI_VENC_ParamJpeg_t *pstParam);
/* The device that holds the channel: the u32DevId of its channel-port. */
MI_S32 MiVencGetDeviceId(MI_U32 u32Chn, MI_U32 *pu32DevId);
MI_S32 MiVencSetH264SliceSplit(MI_U32 u32Chn, const MI_VENC_SliceSplit_t *pstSliceSplit);
MI_S32 MiVencSetH265SliceSplit(MI_U32 u32Chn, const MI_VENC_SliceSplit_t *pstSliceSplit);
MI_S32 MiVencSetInputSource(MI_U32 u32Chn, MI_VENC_InputSrc_e eInputSrc);
MI_S32 MiVencStartReceiving(MI_U32 u32Chn);
/* Stopping a stopped channel succeeds. */
MI_S32 MiVencStopReceiving(MI_U32 u32Chn);
/* A descriptor readable while encoded streams wait; give it back with
 * MiVencCloseFd, never close(). */
MI_S32 MiVencGetFd(MI_U32 u32Chn, MI_S32 *ps32Fd);
MI_S32 MiVencCloseFd(MI_U32 u32Chn);
MI_S32 MiVencQuery(MI_U32 u32Chn, MI_VENC_ChnStat_t *pstStat);
/* MI_ERR_BUF_EMPTY when no stream came within the time-out; MI_ERR_NOBUF
 * (stream left waiting) when the pack table is smaller than the stream. */
MI_S32 MiVencGetStream(MI_U32 u32Chn, MI_VENC_Stream_t *pstStream, MI_S32 s32TimeoutMs);
MI_S32 MI_VENC_ReleaseStream(MI_U32 u32Chn, MI_VENC_Stream_t *pstStream);

/* ================================================================= AI and AO */

typedef enum {
    MI_AUDIO_BIT_WIDTH_16 = 0,
    MI_AUDIO_BIT_WIDTH_24 = 1,
} MI_AUDIO_BitWidth_e;

typedef enum {
    MI_AUDIO_SOUND_MODE_MONO = 0,
    MI_AUDIO_SOUND_MODE_STEREO = 1,
} MI_AUDIO_SoundMode_e;

typedef enum {
    MI_AUDIO_MODE_I2S_MASTER = 0,
    MI_AUDIO_MODE_I2S_SLAVE = 1,
    MI_AUDIO_MODE_TDM_MASTER = 2,
} MI_AUDIO_Mode_e;

typedef struct {
    MI_S32 s32Fmt;  /* serial format, 0 I2S */
    MI_S32 s32Mclk; /* master clock, 0 none */
    MI_BOOL bSyncClock;
} MI_AUDIO_I2sConfig_t;

/* Public attributes of an audio device. */
typedef struct {
    MI_U32 u32SampleRate; /* Hz */
    MI_AUDIO_BitWidth_e eBitwidth;
    MI_S32 s32WorkMode;  /* MI_AUDIO_Mode_e */
    MI_S32 s32SoundMode; /* MI_AUDIO_SoundMode_e */
    MI_U32 u32FrmNum;      /* frames the device buffers */
    MI_U32 u32PtNumPerFrm; /* samples (per channel) in one frame */
    MI_U32 u32CodecChnCnt;
    MI_U32 u32ChnCnt;
    MI_AUDIO_I2sConfig_t stI2sConfig;
} MI_AUDIO_Attr_t;

typedef struct {
    MI_BOOL bEnableGainSet;
    MI_S16 s16FrontGain; /* dB */
    MI_S16 s16RearGain;  /* dB, -60 to 30 */
} MI_AI_ChnGain_t;

typedef struct {
    MI_AI_ChnGain_t stChnGain;
} MI_AI_ChnParam_t;

/* One frame of PCM: samples of all channels interleaved, little-endian. */
typedef struct {
    MI_AUDIO_BitWidth_e eBitwidth;
    MI_S32 s32SoundMode; /* MI_AUDIO_SoundMode_e */
    void *pVirAddr;
    MI_U32 u32Len; /* bytes */
    MI_U64 u64TimeStamp; /* microseconds of the SYS clock */
    MI_U32 u32Seq;
} MI_AUDIO_Frame_t;

/* Echo-cancellation reference that comes with a captured frame. */
typedef struct {
    MI_AUDIO_Frame_t stRefFrame;
    MI_BOOL bValid;
} MI_AUDIO_AecFrame_t;

MI_S32 MI_AI_SetPubAttr(MI_U32 u32Dev, const MI_AUDIO_Attr_t *pstAttr);
MI_S32 MI_AI_Enable(MI_U32 u32Dev);
MI_S32 MI_AI_Disable(MI_U32 u32Dev);
MI_S32 MI_AI_EnableChn(MI_U32 u32Dev, MI_U32 u32Chn);
MI_S32 MI_AI_DisableChn(MI_U32 u32Dev, MI_U32 u32Chn);
MI_S32 MI_AI_SetChnParam(MI_U32 u32Dev, MI_U32 u32Chn, const MI_AI_ChnParam_t *pstParam);
/* pstAecFrame may be null. */
MI_S32 MI_AI_GetFrame(MI_U32 u32Dev, MI_U32 u32Chn, MI_AUDIO_Frame_t *pstFrame,
                      MI_AUDIO_AecFrame_t *pstAecFrame, MI_S32 s32TimeoutMs);
MI_S32 MI_AI_ReleaseFrame(MI_U32 u32Dev, MI_U32 u32Chn, const MI_AUDIO_Frame_t *pstFrame,
                          const MI_AUDIO_AecFrame_t *pstAecFrame);

MI_S32 MI_AO_SendFrame(MI_U32 u32Dev, MI_U32 u32Chn, const MI_AUDIO_Frame_t *pstFrame,
                       MI_S32 s32TimeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* KES_MI_H */
