/*
 * Basic types of the media library interface: integer names, the status word and
 * its error codes, module ids, the channel-port address of a hardware stage, and
 * the picture descriptions (pixel formats, rectangles) that several stages share.
 *
 * Plain C so that C and C++ callers see the same records. The target is 32-bit
 * ARM; records that carry data hold native pointers.
 */
#ifndef KES_MI_TYPES_H
#define KES_MI_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
#define MI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define MI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

typedef uint8_t MI_U8;
typedef uint16_t MI_U16;
typedef uint32_t MI_U32;
typedef uint64_t MI_U64;
typedef int8_t MI_S8;
typedef int16_t MI_S16;
typedef int32_t MI_S32;
typedef int64_t MI_S64;
/* One byte, so records keep the same layout in C and C++. */
typedef uint8_t MI_BOOL;
#define MI_FALSE ((MI_BOOL)0)
#define MI_TRUE ((MI_BOOL)1)

/* ---- Status ----------------------------------------------------------------
 * Every operation returns an MI status: 0 on success, otherwise
 * 0xA0000000 | module id << 16 | level << 12 | error number. As an MI_S32 every
 * error is negative, so "result < 0" is a valid failure test.
 */
#define MI_SUCCESS 0
#define MI_ERR_BASE 0xA0000000u
#define MI_DEF_ERR(mod, level, num)                                           \
    ((MI_S32)(MI_ERR_BASE | ((MI_U32)(mod) << 16) | ((MI_U32)(level) << 12) | \
              (MI_U32)(num)))
#define MI_ERR_MODULE(err) ((MI_U32)(((MI_U32)(err) >> 16) & 0xFFu))
#define MI_ERR_LEVEL(err) ((MI_U32)(((MI_U32)(err) >> 12) & 0xFu))
#define MI_ERR_NUMBER(err) ((MI_U32)((MI_U32)(err) & 0xFFFu))

typedef enum {
    MI_ERR_LEVEL_INFO = 1,
    MI_ERR_LEVEL_WARNING = 2,
    MI_ERR_LEVEL_ERROR = 3,
} MI_ErrLevel_e;

typedef enum {
    MI_ERR_INVALID_DEVID = 1,  /* device id out of range */
    MI_ERR_INVALID_CHNID = 2,  /* channel or port id out of range */
    MI_ERR_ILLEGAL_PARAM = 3,  /* a value outside what the stage accepts */
    MI_ERR_EXIST = 4,          /* created, enabled or bound already */
    MI_ERR_UNEXIST = 5,        /* not created, not enabled or not bound */
    MI_ERR_NULL_PTR = 6,       /* a required pointer is null */
    MI_ERR_NOT_CONFIG = 7,     /* attributes missing for this step */
    MI_ERR_NOT_SUPPORT = 8,    /* valid request the stage cannot do */
    MI_ERR_NOT_PERM = 9,       /* not allowed in the current state */
    MI_ERR_NOMEM = 10,         /* out of memory */
    MI_ERR_NOBUF = 11,         /* no free buffer, or the caller's table is too small */
    MI_ERR_BUF_EMPTY = 12,     /* nothing waiting (time-out elapsed) */
    MI_ERR_BUF_FULL = 13,      /* queue full */
    MI_ERR_SYS_NOTREADY = 14,  /* the media system is not initialised */
    MI_ERR_BUSY = 15,          /* resource in use */
    MI_ERR_FAILED = 16,        /* the stage failed for an inner reason */
} MI_ErrNumber_e;

/* ---- Modules ---------------------------------------------------------------
 * The library's module ids; the framework also uses them as its own module ids
 * (video encoder 2, audio input 4, audio output 5, video input 6, processing 7,
 * sensor 27). SYS is the library core.
 */
typedef enum {
    MI_MODULE_ID_SYS = 0,
    MI_MODULE_ID_VENC = 2,
    MI_MODULE_ID_AI = 4,
    MI_MODULE_ID_AO = 5,
    MI_MODULE_ID_VIF = 6,
    MI_MODULE_ID_VPE = 7,
    MI_MODULE_ID_SNR = 27,
} MI_ModuleId_e;

/* One port of one channel of one device of a module: the address of a stage's
 * input or output in binds, depth settings and buffer operations. */
typedef struct {
    MI_ModuleId_e eModId;
    MI_U32 u32DevId;
    MI_U32 u32ChnId;
    MI_U32 u32PortId;
} MI_SYS_ChnPort_t;

/* ---- Binds -----------------------------------------------------------------
 * How a hardware bind hands pictures from source to destination. Every type
 * except the ring hands over whole frames. The ring shares a buffer of picture
 * lines between the two stages; its bind parameter is the ring height in lines
 * (the picture height for a one-frame ring, less for a part-frame ring).
 * Type 0 is taken as frame mode.
 */
typedef enum {
    MI_SYS_BIND_TYPE_FRAME_BASE = 0x01,
    MI_SYS_BIND_TYPE_SW_LOW_LATENCY = 0x02,
    MI_SYS_BIND_TYPE_REALTIME = 0x04,
    MI_SYS_BIND_TYPE_HW_AUTOSYNC = 0x08,
    MI_SYS_BIND_TYPE_HW_RING = 0x10,
} MI_SYS_BindType_e;

/* ---- Pictures --------------------------------------------------------------
 * Pixel formats of raw pictures. Planes are stored without row padding: the
 * stride of a plane is its width times its bytes per pixel, and a semi-planar
 * 4:2:0 picture has a chroma plane of half the luma plane's size.
 */
typedef enum {
    MI_SYS_PIXEL_FRAME_YUV422_YUYV = 0,      /* packed 4:2:2, 2 bytes a pixel */
    MI_SYS_PIXEL_FRAME_ARGB8888 = 1,         /* 4 bytes a pixel */
    MI_SYS_PIXEL_FRAME_ABGR8888 = 2,         /* 4 bytes a pixel */
    MI_SYS_PIXEL_FRAME_BGRA8888 = 3,         /* 4 bytes a pixel */
    MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420 = 11, /* NV12: Y plane, then CbCr plane */
    MI_SYS_PIXEL_FRAME_YUV422_UYVY = 14,     /* packed 4:2:2, 2 bytes a pixel */
    MI_SYS_PIXEL_FRAME_YUV422_YVYU = 15,     /* packed 4:2:2, 2 bytes a pixel */
    MI_SYS_PIXEL_FRAME_YUV422_VYUY = 16,     /* packed 4:2:2, 2 bytes a pixel */
    MI_SYS_PIXEL_FRAME_RGB_BAYER_BASE = 20,  /* 20 + precision * 12 + Bayer id */
    MI_SYS_PIXEL_FRAME_RGB_BAYER_END = 79,   /* last Bayer code */
    MI_SYS_PIXEL_FRAME_FORMAT_MAX = 80,
} MI_SYS_PixelFormat_e;

/* Bayer sample precision as a sensor pad reports it. */
typedef enum {
    MI_SYS_DATA_PRECISION_8BPP = 0,
    MI_SYS_DATA_PRECISION_10BPP = 1,
    MI_SYS_DATA_PRECISION_12BPP = 2,
    MI_SYS_DATA_PRECISION_14BPP = 3,
    MI_SYS_DATA_PRECISION_16BPP = 4,
    MI_SYS_DATA_PRECISION_MAX = 5,
} MI_SYS_DataPrecision_e;

/* Bayer id of a sensor pad: the colour order of the mosaic (ids 4 to 11 are
 * mosaic variants with infrared samples); MI_SYS_BAYER_ID_NONE marks a pad that
 * delivers a finished (YUV or RGB) picture in the pad's own pixel format. */
typedef enum {
    MI_SYS_BAYER_ID_RG = 0,
    MI_SYS_BAYER_ID_GR = 1,
    MI_SYS_BAYER_ID_BG = 2,
    MI_SYS_BAYER_ID_GB = 3,
    MI_SYS_BAYER_ID_NONE = 12,
} MI_SYS_BayerId_e;

/* Pixel format of a Bayer picture with the given precision and Bayer id. */
#define MI_SYS_PIXEL_BAYER_FORMAT(precision, bayerId) \
    ((MI_SYS_PixelFormat_e)(MI_SYS_PIXEL_FRAME_RGB_BAYER_BASE + (precision) * 12 + (bayerId)))

/* Compression of a processing port's output; the framework always asks for none. */
typedef enum {
    MI_SYS_COMPRESS_MODE_NONE = 0,
} MI_SYS_CompressMode_e;

/* Picture rotation of a processing channel. */
typedef enum {
    MI_SYS_ROTATE_NONE = 0,
    MI_SYS_ROTATE_90 = 1,
    MI_SYS_ROTATE_180 = 2,
    MI_SYS_ROTATE_270 = 3,
} MI_SYS_Rotate_e;

/* HDR mode of a pad, a capture device or a processing channel; 0 is off. */
typedef enum {
    MI_SYS_HDR_TYPE_OFF = 0,
} MI_SYS_HdrType_e;

typedef struct {
    MI_U16 u16X;
    MI_U16 u16Y;
    MI_U16 u16Width;
    MI_U16 u16Height;
} MI_SYS_WindowRect_t;

typedef struct {
    MI_U16 u16Width;
    MI_U16 u16Height;
} MI_SYS_WindowSize_t;

/* Physical interface between a sensor pad and the video input. */
typedef enum {
    MI_SYS_INTF_MODE_BT656 = 0,
    MI_SYS_INTF_MODE_BT1120_STANDARD = 2,
    MI_SYS_INTF_MODE_MIPI = 4, /* MIPI CSI-2 */
} MI_SYS_IntfMode_e;

/* BT.656 embedded synchronisation: the clock edge samples are taken on and the
 * six timing-reference words (start and end of active video, start and end of
 * vertical blanking, start and end of the second field). */
typedef enum {
    MI_SYS_CLK_EDGE_SINGLE_UP = 0,
    MI_SYS_CLK_EDGE_SINGLE_DOWN = 1,
    MI_SYS_CLK_EDGE_DOUBLE = 2,
} MI_SYS_ClkEdge_e;

typedef struct {
    MI_U32 u32ActiveSav;
    MI_U32 u32ActiveEav;
    MI_U32 u32BlankSav;
    MI_U32 u32BlankEav;
    MI_U32 u32Field2Sav;
    MI_U32 u32Field2Eav;
} MI_SYS_Bt656SyncCode_t;

/* Format word of encoded video in stream descriptions and data records. */
typedef enum {
    MI_STREAM_FORMAT_H264 = 12,
    MI_STREAM_FORMAT_H265 = 13,
    MI_STREAM_FORMAT_JPEG = 14,
} MI_StreamFormat_e;

#endif /* KES_MI_TYPES_H */
