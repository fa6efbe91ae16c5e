// The one checked conversion from double to integer. Truncates toward zero;
// NaN and values outside the target range give the caller's default (0
// unless given), never undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

template <class I>
constexpr I Real_ToInt(double d, I fallback = 0) noexcept
{
    static_assert(std::numeric_limits<I>::is_integer);
    if (!(d == d)) return fallback;  // NaN
    // Compare against the powers of two that bound the range exactly.
    constexpr double lo = std::numeric_limits<I>::is_signed
                              ? -static_cast<double>(std::numeric_limits<I>::max()) - 1.0
                              : 0.0;
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
    const bool lowOk = std::numeric_limits<I>::is_signed ? (d >= lo || d > lo - 1.0) : d > -1.0;
    if (!lowOk) return fallback;
    if (!(d < hi)) return fallback;
    return static_cast<I>(d);
}

inline int32_t Real_ToInt32(double d) noexcept { return Real_ToInt<int32_t>(d); }

// An index of a table (a resource, an instance, a container, a buffer): a
// finite whole number inside 32 bits, else `missing`. Never 0, which names
// the table's first entry.
inline int32_t Real_ToIndex(double d, int32_t missing = -1) noexcept
{
    if (!(d == std::trunc(d))) return missing;  // NaN, infinities and fractions
    return Real_ToInt<int32_t>(d, missing);
}
// A real as an array index, as the interpreter's conversion to a 32-bit
// integer makes it: truncated toward zero; NaN, the infinities and values
// whose truncation lies outside 32 bits give the smallest 32-bit integer (as
// the processor's own truncation does), which names no element, never 0.
inline int32_t Real_ToElementIndex(double d) noexcept
{
#if defined(__SSE2__)
    // The processor's truncation is this conversion, in one instruction.
    return _mm_cvttsd_si32(_mm_set_sd(d));
#else
    return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
#endif
}
inline int64_t Real_ToInt64(double d) noexcept { return Real_ToInt<int64_t>(d); }
inline uint32_t Real_ToUInt32(double d) noexcept { return Real_ToInt<uint32_t>(d); }

// Nearest integer, ties to even; NaN, infinities and values outside the
// 32-bit range give 0 (integer-valued built-in variables).
inline int32_t Real_RoundInt32(double d) noexcept
{
    if (!(d == d) || !(d >= -2147483648.5) || !(d < 2147483647.5)) return 0;
    return Real_ToInt32(std::nearbyint(d));
}

// Narrows a real to single precision, rounding to nearest; values beyond the
// float range give the infinity of their sign (the cast alone is undefined
// there).
inline float Real_ToSingle(double d) noexcept
{
    // The midpoint between the largest float and the next power of two: from
    // there on, rounding to nearest gives infinity.
    constexpr double overflow = 0x1.ffffffp+127;
    // Both ends on one test; a NaN fails it and narrows to a NaN.
    if (std::fabs(d) >= overflow) [[unlikely]]
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Real_RoundInt32 of the real narrowed to single precision first (integer
// built-in variables kept as single-precision values).
inline int32_t Real_RoundInt32Single(double d) noexcept
{
    return Real_RoundInt32(static_cast<double>(Real_ToSingle(d)));
}
