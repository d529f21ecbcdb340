// The address of one stage input or output (module, device, channel, port) as a
// value the simulated SoC can order and look up.
#pragma once

#include <string>

#include "mi_types.h"

namespace misim {

// Limits of the simulated SoC; addresses beyond them are refused.
constexpr MI_U32 kMaxDevices = 16;
constexpr MI_U32 kMaxChannels = 64;
constexpr MI_U32 kMaxPorts = 16;

struct PortKey {
    MI_ModuleId_e mod = MI_MODULE_ID_SYS;
    MI_U32 dev = 0;
    MI_U32 chn = 0;
    MI_U32 port = 0;

    static PortKey Of(const MI_SYS_ChnPort_t &chnPort);
    MI_SYS_ChnPort_t ToChnPort() const;
    std::string ToString() const;  // "mod/dev/chn/port", for messages

    bool operator<(const PortKey &other) const;
    bool operator==(const PortKey &other) const;
    bool operator!=(const PortKey &other) const { return !(*this == other); }
};

// MI_SUCCESS when the address names a stage of the simulated SoC, else the SYS
// error that says why not.
MI_S32 CheckPortKey(const PortKey &key);

}  // namespace misim
