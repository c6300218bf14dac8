// What an interposed syscall(2) was given after the call's number: the six words a system call
// can take, read whether or not the call uses them all, as the C library passes them on.
#pragma once

#include <array>
#include <cstdarg>

namespace morvala::fixtures {

inline std::array<long, 6> SyscallArguments(va_list arguments) {
    std::array<long, 6> words;
    for (long& word : words) {
        word = va_arg(arguments, long);
    }
    return words;
}

}  // namespace morvala::fixtures
