/*
 * Compares configurations, maps a codec to its encoder, counts usable CPUs and rewrites encoded
 * units to 4-byte start codes. The H.264 and H.265 encoders run that rewrite as the last step of
 * Encode, each with a store of its own that the returned units then point into.
 */
#include "sim/encoders/encoder.h"

#include <sched.h>

#include <cstring>
#include <tuple>

namespace misim {

namespace {

auto Fields(const EncoderConfig &c) {
    return std::make_tuple(c.codec, c.width, c.height, c.fpsNum, c.fpsDen, c.rcMode, c.gop,
                           c.bitRate, c.maxQp, c.minQp, c.qfactor, c.sliceRows, c.threads,
                           c.effort);
}

}  // namespace

bool EncoderConfig::operator==(const EncoderConfig &o) const {
    return Fields(*this) == Fields(o);
}

std::unique_ptr<Encoder> NewEncoder(const EncoderConfig &cfg) {
    switch (cfg.codec) {
    case MI_VENC_MODTYPE_H264E:
        return NewX264Encoder(cfg);
    case MI_VENC_MODTYPE_H265E:
        return NewX265Encoder(cfg);
    case MI_VENC_MODTYPE_JPEGE:
        return NewJpegEncoder(cfg);
    }
    return nullptr;
}

void WithLongStartCodes(std::vector<EncodedUnit> *units, std::vector<MI_U8> *store) {
    // 00 00 01 becomes 00 00 00 01 by one zero byte in front.
    auto zeroInFront = [](const EncodedUnit &u) {
        // Only a 3-byte start code matches: a unit that already begins 00 00 00 01 has 0 as its
        // third byte.
        return u.length >= 3 && u.data[0] == 0 && u.data[1] == 0 && u.data[2] == 1 ? 1u : 0u;
    };
    size_t total = 0;
    for (const EncodedUnit &u : *units)
        total += u.length + zeroInFront(u);
    // Sized once, so the units' pointers stay valid.
    store->resize(total);
    MI_U8 *at = store->data();
    for (EncodedUnit &u : *units) {
        const MI_U32 zero = zeroInFront(u);
        at[0] = 0;
        memcpy(at + zero, u.data, u.length);
        u.data = at;
        // A 10-byte unit given a zero becomes 11 bytes long, and the next unit follows directly.
        u.length += zero;
        at += u.length;
    }
}

int CpuBudget() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

}  // namespace misim
