// The integer a caller put into an enum-typed argument or record field.
//
// Callers may hand values outside an enum's named range (a missing INI key
// reaches the library as -1, a rotation of 7 as 7); in C++ reading such a value
// as the enum type is undefined, so stages look at the integer first and use
// the enum only once the value is known to be valid.
#pragma once

#include <cstring>

#include "mi_types.h"

namespace misim {

template <typename Enum>
MI_S32 RawEnum(const Enum &value) {
    static_assert(sizeof(Enum) == sizeof(MI_S32), "an MI enum is 32 bits wide");
    MI_S32 raw;
    memcpy(&raw, &value, sizeof(raw));
    return raw;
}

}  // namespace misim
