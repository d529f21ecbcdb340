// The number an application stored in an enumeration field of a record, read
// without assuming it is one of the enumeration's values (callers pass
// whatever their configuration holds, and loading an out-of-range value as
// the enumeration type is undefined).
#pragma once

#include <cstring>
#include <type_traits>

namespace misim {

template <typename E>
long long EnumValue(const E &field) {
    static_assert(std::is_enum<E>::value, "an enumeration field");
    std::underlying_type_t<E> raw;
    static_assert(sizeof(raw) == sizeof(field), "same size");
    std::memcpy(&raw, &field, sizeof(raw));
    return static_cast<long long>(raw);
}

}  // namespace misim
