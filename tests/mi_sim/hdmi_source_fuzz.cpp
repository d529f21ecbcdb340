// Control files of any content: the parser never fails in a bad way, and
// whatever it accepts it writes out so that it reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/front/hdmi_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    misim::HdmiSourceState state;
    if (!misim::HdmiSourceParse(text, &state))
        return 0;
    misim::HdmiSourceState again;
    if (!misim::HdmiSourceParse(misim::HdmiSourceFormat(state), &again) || again != state)
        abort();
    return 0;
}
