#include "sim/venc_fault.h"

namespace misim {

// No fault source is wired in yet: the encoders run clean.
VencFault CurrentVencFault() {
    return VencFault::kNone;
}

}  // namespace misim
