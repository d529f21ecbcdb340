/*
 * Converts pictures between packed 4:2:2 and NV12 and splits interleaved chroma into two planes.
 * The packed conversions first turn the format into byte positions and two flags, and return false
 * before writing anything if it is not a packed one. With SSE2 each row runs 16 samples at a time
 * and a scalar loop finishes it from the same x, so both loops must produce the same bytes. NV12
 * has half the chroma rows: going there averages row pairs, and coming back repeats each chroma
 * row, so a round trip loses vertical colour detail.
 */
#include "sim/core/pixel_convert.h"

#include "sim/core/packed_order.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace misim {

namespace {

// A packed order as the vector code sees it: luma on the odd bytes (UYVY,
// VYUY) or the even ones, and Cr before Cb in each group (YVYU, VYUY).
struct Packing {
    bool lumaOdd;
    bool crFirst;
};

bool PackingOf(MI_SYS_PixelFormat_e format, Packing *packing, PackedOrder *order) {
    if (!PackedOrderOf(format, order))
        return false;
    packing->lumaOdd = order->y0 == 1;
    // YVYU has v = 1 and u = 3, so Cr comes first; YUYV has u = 1 and v = 3, so it does not.
    packing->crFirst = order->v < order->u;
    return true;
}

#if defined(__SSE2__)
constexpr MI_U32 kStep = 16;  // pixels a vector step

// The unaligned forms are used, so neither the planes nor their strides need 16-byte alignment.
inline __m128i Load(const MI_U8 *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void Store(MI_U8 *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
// A 16-bit lane holds its even byte in the low half. This mask and the shift in OddBytes both
// leave values from 0 to 255, so the saturating pack that follows never alters one.
inline __m128i EvenBytes(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
inline __m128i OddBytes(__m128i v) { return _mm_srli_epi16(v, 8); }
inline __m128i SwapPairs(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

// 16 luma and 8 chroma pairs (in stored order) of 32 packed bytes.
inline void SplitPacked(const MI_U8 *p, bool lumaOdd, __m128i *luma, __m128i *chroma) {
    // a holds pixels 0 to 7 and b pixels 8 to 15; packing a first keeps them in order.
    const __m128i a = Load(p), b = Load(p + 16);
    if (lumaOdd) {
        *luma = _mm_packus_epi16(OddBytes(a), OddBytes(b));
        *chroma = _mm_packus_epi16(EvenBytes(a), EvenBytes(b));
    } else {
        *luma = _mm_packus_epi16(EvenBytes(a), EvenBytes(b));
        *chroma = _mm_packus_epi16(OddBytes(a), OddBytes(b));
    }
}
#endif

}  // namespace

// Both loops work on whole pixel pairs, so w is expected to be even; an odd w touches one pixel
// beyond it in each row.
bool PackedToNv12(MI_SYS_PixelFormat_e format, const MI_U8 *src, MI_U32 srcStride, MI_U32 w, MI_U32 h,
                  MI_U8 *luma, MI_U32 lumaStride, MI_U8 *chroma, MI_U32 chromaStride) {
    Packing packing;
    PackedOrder o;
    if (!PackingOf(format, &packing, &o))
        return false;
    for (MI_U32 y = 0; y < h; y += 2) {
        const MI_U8 *top = src + y * srcStride;
        // The last row of an odd height is paired with itself: with h = 5, y = 4 uses row 4 twice.
        // The average then equals the row's own chroma, and the luma row is simply written twice.
        const MI_U8 *bottom = y + 1 < h ? top + srcStride : top;
        MI_U8 *ly0 = luma + y * lumaStride;
        MI_U8 *ly1 = y + 1 < h ? ly0 + lumaStride : ly0;
        MI_U8 *uv = chroma + (y / 2) * chromaStride;
        MI_U32 x = 0;
#if defined(__SSE2__)
        // For w = 1366 this covers pixels 0 to 1359 and leaves three pairs to the scalar loop.
        for (; x + kStep <= w; x += kStep) {
            __m128i l0, c0, l1, c1;
            SplitPacked(top + 2 * x, packing.lumaOdd, &l0, &c0);
            SplitPacked(bottom + 2 * x, packing.lumaOdd, &l1, &c1);
            // Rounds halves up like the + 1 in the scalar loop: 100 and 101 give 101 in both.
            __m128i c = _mm_avg_epu8(c0, c1);
            if (packing.crFirst)
                c = SwapPairs(c);
            Store(ly0 + x, l0);
            Store(ly1 + x, l1);
            // Eight Cb/Cr pairs fill 16 bytes and serve 16 pixels, so x is also the byte offset in
            // the chroma row.
            Store(uv + x, c);
        }
#endif
        for (; x < w; x += 2) {
            const MI_U8 *a = top + 2 * x, *b = bottom + 2 * x;
            ly0[x] = a[o.y0];
            ly0[x + 1] = a[o.y1];
            ly1[x] = b[o.y0];
            ly1[x + 1] = b[o.y1];
            uv[x] = static_cast<MI_U8>((a[o.u] + b[o.u] + 1) / 2);
            uv[x + 1] = static_cast<MI_U8>((a[o.v] + b[o.v] + 1) / 2);
        }
    }
    return true;
}

bool Nv12ToPacked(const MI_U8 *luma, MI_U32 lumaStride, const MI_U8 *chroma, MI_U32 chromaStride, MI_U32 w,
                  MI_U32 h, MI_SYS_PixelFormat_e format, MI_U8 *dst, MI_U32 dstStride) {
    Packing packing;
    PackedOrder o;
    if (!PackingOf(format, &packing, &o))
        return false;
    for (MI_U32 y = 0; y < h; ++y) {
        const MI_U8 *ly = luma + y * lumaStride;
        // Luma rows 0 and 1 both read chroma row 0, rows 2 and 3 read row 1, and so on.
        const MI_U8 *uv = chroma + (y / 2) * chromaStride;
        MI_U8 *out = dst + y * dstStride;
        MI_U32 x = 0;
#if defined(__SSE2__)
        for (; x + kStep <= w; x += kStep) {
            const __m128i l = Load(ly + x);
            __m128i c = Load(uv + x);
            if (packing.crFirst)
                c = SwapPairs(c);
            // Interleaving puts first on the even bytes, so chroma leads when luma is odd. The low
            // halves make pixels 0 to 7 and the high halves pixels 8 to 15, 16 bytes each.
            const __m128i first = packing.lumaOdd ? c : l, second = packing.lumaOdd ? l : c;
            Store(out + 2 * x, _mm_unpacklo_epi8(first, second));
            Store(out + 2 * x + 16, _mm_unpackhi_epi8(first, second));
        }
#endif
        for (; x < w; x += 2) {
            MI_U8 *g = out + 2 * x;
            g[o.y0] = ly[x];
            g[o.y1] = ly[x + 1];
            g[o.u] = uv[x];
            g[o.v] = uv[x + 1];
        }
    }
    return true;
}

// cw counts samples per output plane, so a source row holds 2 * cw bytes and one vector step reads
// 32 of them. Unlike the packed loops, the scalar loop here moves by one, so an odd cw is handled
// exactly.
void SplitChroma(const MI_U8 *cbcr, MI_U32 stride, MI_U32 cw, MI_U32 ch, MI_U8 *cb, MI_U8 *cr,
                 MI_U32 outStride) {
    for (MI_U32 y = 0; y < ch; ++y) {
        const MI_U8 *src = cbcr + y * stride;
        MI_U8 *dcb = cb + y * outStride;
        MI_U8 *dcr = cr + y * outStride;
        MI_U32 x = 0;
#if defined(__SSE2__)
        for (; x + kStep <= cw; x += kStep) {
            const __m128i a = Load(src + 2 * x), b = Load(src + 2 * x + 16);
            Store(dcb + x, _mm_packus_epi16(EvenBytes(a), EvenBytes(b)));
            Store(dcr + x, _mm_packus_epi16(OddBytes(a), OddBytes(b)));
        }
#endif
        for (; x < cw; ++x) {
            dcb[x] = src[2 * x];
            dcr[x] = src[2 * x + 1];
        }
    }
}

}  // namespace misim
