// The indexes that name no element of the array [1, 2, 3], one table for the
// interpreter's tests and the compiled form's: the runtime's "no index" mark
// as the game's own index, reals that truncate to it, NaN, the infinities, a
// number outside 32 bits, -1 and the length. A read at each is out of range
// as at -1, and so is a write, which leaves the array as it was; but a write
// at the length, which grows the array by the element.
#pragma once

#include <limits>

namespace outside_index {

struct Case {
    const char* text;  // as the assembler reads it
    double value;
    bool growsOnWrite;
};

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline const Case kCases[] = {
    {"-2147483648", -2147483648.0, false},
    {"-2147483648.5", -2147483648.5, false},
    {"-2147483648.9999", -2147483648.9999, false},
    {"nan", std::numeric_limits<double>::quiet_NaN(), false},
    {"inf", kInfinity, false},
    {"-inf", -kInfinity, false},
    {"1e10", 1e10, false},
    {"-1e10", -1e10, false},
    {"-1", -1.0, false},
    {"3", 3.0, true},
};

}  // namespace outside_index
