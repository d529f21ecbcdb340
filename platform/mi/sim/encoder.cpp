/*
 * Compares encoder settings field by field, picks the encoder implementation for a codec and
 * counts the CPUs the process may run on.
 */
#include "sim/encoder.h"

#include <sched.h>

#include <tuple>

namespace misim {

namespace {

// A field left out of this tuple takes no part in the comparison, so configurations differing only
// there would pass as equal.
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

int CpuBudget() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

}  // namespace misim
