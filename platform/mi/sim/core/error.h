// Status words of the simulated SoC: every failure is reported at error level
// under the module that refused the request.
#pragma once

#include "mi_types.h"

namespace misim {

constexpr MI_S32 Err(MI_ModuleId_e mod, MI_ErrNumber_e num) {
    return MI_DEF_ERR(mod, MI_ERR_LEVEL_ERROR, num);
}

}  // namespace misim
