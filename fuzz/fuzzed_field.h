// A field of what a camera or its driver says, as the harnesses make one up.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

// Mostly values a camera might give, up to `usual`, now and then any 32 bits.
inline uint32_t FuzzedField(FuzzedDataProvider& input, uint32_t usual) {
    return input.ConsumeBool() ? input.ConsumeIntegralInRange<uint32_t>(0, usual)
                               : input.ConsumeIntegral<uint32_t>();
}
