// A field of an enum type that a file or another program filled holds whatever number it was
// given, and reading it as the enum is undefined when that number is none of the enum's: such a
// field is read as the number it holds, to be checked before it is taken.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace morvala::drivers {

template <typename Enum>
int64_t NumberIn(const Enum& field) {
    std::underlying_type_t<Enum> number;
    std::memcpy(&number, &field, sizeof number);
    return static_cast<int64_t>(number);
}

}  // namespace morvala::drivers
