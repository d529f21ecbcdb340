/*
 * Converts stage addresses between the MI call structure and PortKey, orders them for use as map
 * keys and checks them against the SoC's limits; conversion copies the numbers unchecked, so a key
 * from Of() may name nothing until CheckPortKey() accepts it.
 */
#include "sim/core/port_key.h"

#include <tuple>

#include "sim/core/error.h"

namespace misim {

PortKey PortKey::Of(const MI_SYS_ChnPort_t &chnPort) {
    return PortKey{chnPort.eModId, chnPort.u32DevId, chnPort.u32ChnId, chnPort.u32PortId};
}

MI_SYS_ChnPort_t PortKey::ToChnPort() const {
    MI_SYS_ChnPort_t chnPort{};
    chnPort.eModId = mod;
    chnPort.u32DevId = dev;
    chnPort.u32ChnId = chn;
    chnPort.u32PortId = port;
    return chnPort;
}

std::string PortKey::ToString() const {
    return std::to_string(static_cast<int>(mod)) + "/" + std::to_string(dev) + "/" +
           std::to_string(chn) + "/" + std::to_string(port);
}

// Module decides first, then device, channel and port: 1/0/2/9 comes before 1/0/3/0 because the
// channels already differ.
bool PortKey::operator<(const PortKey &other) const {
    return std::make_tuple(static_cast<int>(mod), dev, chn, port) <
           std::make_tuple(static_cast<int>(other.mod), other.dev, other.chn, other.port);
}

bool PortKey::operator==(const PortKey &other) const {
    return mod == other.mod && dev == other.dev && chn == other.chn && port == other.port;
}

MI_S32 CheckPortKey(const PortKey &key) {
    switch (key.mod) {
    case MI_MODULE_ID_VENC:
    case MI_MODULE_ID_AI:
    case MI_MODULE_ID_AO:
    case MI_MODULE_ID_VIF:
    case MI_MODULE_ID_VPE:
        break;
    default:
        return Err(MI_MODULE_ID_SYS, MI_ERR_ILLEGAL_PARAM);
    }
    if (key.dev >= kMaxDevices)
        return Err(MI_MODULE_ID_SYS, MI_ERR_INVALID_DEVID);
    // The limits are exclusive: channel 63 passes, 64 does not. A port out of range gets the
    // channel error too.
    if (key.chn >= kMaxChannels || key.port >= kMaxPorts)
        return Err(MI_MODULE_ID_SYS, MI_ERR_INVALID_CHNID);
    return MI_SUCCESS;
}

}  // namespace misim
