/*
 * Turns a captured frame into the 4:2:0 planes an encoder reads. Semiplanar input is passed
 * through or has only its chroma split; packed 4:2:2 input is unpacked in full. The view owns
 * nothing: it points into the frame or into scratch_, so it holds only while the frame lives and
 * until the next Convert on the same converter.
 */
#include "sim/encoders/yuv420.h"

#include "sim/core/packed_order.h"
#include "sim/core/pixel_convert.h"

namespace misim {

bool Yuv420Converter::Convert(const MI_SYS_FrameData_t &frame, bool nv12Ok, Yuv420View *view) {
    const int w = frame.u16Width;
    const int h = frame.u16Height;
    // One chroma sample covers a 2x2 block, so both sizes must be even; this also keeps the row
    // pairs below inside the picture.
    if (w == 0 || h == 0 || (w & 1) || (h & 1))
        return false;
    const int cw = w / 2;
    const int ch = h / 2;
    *view = Yuv420View{};

    if (frame.ePixelFormat == MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420) {
        if (frame.u32PlaneNum < 2 || !frame.pVirAddr[0] || !frame.pVirAddr[1])
            return false;
        const MI_U8 *luma = static_cast<const MI_U8 *>(frame.pVirAddr[0]);
        const MI_U8 *cbcr = static_cast<const MI_U8 *>(frame.pVirAddr[1]);
        const int lumaStride = static_cast<int>(frame.u32Stride[0]);
        const int chromaStride = static_cast<int>(frame.u32Stride[1]);
        view->plane[0] = luma;
        view->stride[0] = lumaStride;
        // No copy at all: both planes stay in the frame, with the strides of the source.
        if (nv12Ok) {
            view->plane[1] = cbcr;
            view->stride[1] = chromaStride;
            view->nv12 = true;
            return true;
        }
        // Luma stays in the frame; only chroma needs room. At 1920x1080 each plane is 960x540, so
        // cr starts 518400 bytes after cb.
        scratch_.resize(static_cast<size_t>(cw) * ch * 2);
        MI_U8 *cb = scratch_.data();
        MI_U8 *cr = cb + static_cast<size_t>(cw) * ch;
        SplitChroma(cbcr, static_cast<MI_U32>(chromaStride), static_cast<MI_U32>(cw), static_cast<MI_U32>(ch), cb,
                    cr, static_cast<MI_U32>(cw));
        view->plane[1] = cb;
        view->plane[2] = cr;
        view->stride[1] = view->stride[2] = cw;
        return true;
    }

    PackedOrder order;
    if (!PackedOrderOf(frame.ePixelFormat, &order) || frame.u32PlaneNum < 1 || !frame.pVirAddr[0])
        return false;
    const MI_U8 *packed = static_cast<const MI_U8 *>(frame.pVirAddr[0]);
    const size_t stride = frame.u32Stride[0];
    // One block holds all three planes without padding: a 4x4 picture takes 16 bytes of luma and 4
    // each of cb and cr.
    scratch_.resize(static_cast<size_t>(w) * h + static_cast<size_t>(cw) * ch * 2);
    MI_U8 *luma = scratch_.data();
    MI_U8 *cb = luma + static_cast<size_t>(w) * h;
    MI_U8 *cr = cb + static_cast<size_t>(cw) * ch;
    // Chroma of a 2x2 block: the average of the two rows' 4:2:2 samples.
    for (int y = 0; y < h; y += 2) {
        const MI_U8 *r0 = packed + y * stride;
        const MI_U8 *r1 = r0 + stride;
        MI_U8 *l0 = luma + static_cast<size_t>(y) * w;
        MI_U8 *l1 = l0 + w;
        MI_U8 *dcb = cb + static_cast<size_t>(y / 2) * cw;
        MI_U8 *dcr = cr + static_cast<size_t>(y / 2) * cw;
        for (int x = 0; x < cw; ++x) {
            // Four bytes carry two pixels that share one u and one v, with luma in every second
            // byte: y0 of 1 means bytes 1 and 3.
            const MI_U8 *p0 = r0 + 4 * x;
            const MI_U8 *p1 = r1 + 4 * x;
            l0[2 * x] = p0[order.y0];
            l0[2 * x + 1] = p0[order.y0 + 2];
            l1[2 * x] = p1[order.y0];
            l1[2 * x + 1] = p1[order.y0 + 2];
            // The added 1 rounds halves up: 100 and 101 give 101. The sum is computed as int, so
            // two values of 255 do not overflow.
            dcb[x] = static_cast<MI_U8>((p0[order.u] + p1[order.u] + 1) / 2);
            dcr[x] = static_cast<MI_U8>((p0[order.v] + p1[order.v] + 1) / 2);
        }
    }
    view->plane[0] = luma;
    view->plane[1] = cb;
    view->plane[2] = cr;
    view->stride[0] = w;
    view->stride[1] = view->stride[2] = cw;
    return true;
}

}  // namespace misim
