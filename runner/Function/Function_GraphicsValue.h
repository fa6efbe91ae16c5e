// Result values the graphics built-ins share.
#pragma once

#include <cstdint>

#include "Function/Function_Args.h"

// The result becomes a new array of one row holding the n reals (n = 0: one
// empty row).
void Array_CreateReals(RValue* result, int32_t n, const double* reals);
template <int32_t N>
inline void Array_CreateReals(RValue* result, const double (&reals)[N])
{
    Array_CreateReals(result, N, reals);
}

// A yes-or-no answer as the real 1 or 0 (what these built-ins return).
inline void Result_Truth(RValue* result, bool yes) { RValue_SetReal(result, yes ? 1 : 0); }
