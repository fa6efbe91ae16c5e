// Three-way comparison of two script values of any kinds, with an epsilon
// for reals, and the two epsilons its callers pass.
#pragma once

#include <cmath>
#include <cstdint>

#include "Code/Code_Value.h"

// Tolerance of the comparisons of compiled code (math_set_epsilon changes it).
extern double g_MathEpsilon;            // 1e-10 at start
// Tolerance of the containers' comparisons (ds_set_precision changes it).
extern double g_DSPrecision;            // 1e-8 at start

// Stores abs(x) as the container precision.
void DS_SetPrecision(double x);

// Gives -1, 0 or 1. Only the kind (low 24 bits of the kind word) and the
// payload are read. Numbers compare across their kinds (reals and bools in
// double precision within epsilon, an int32 against a real in single
// precision, against int64 by truncation); strings byte-wise; pointers by
// address (the lower address is the greater); an array equals only the same
// record; undefined equals undefined. Every other pair gives -1 when the
// first value is a real and 1 otherwise, in both argument orders.
//
// This is NOT a strict weak ordering: two values of different non-number
// kinds give 1 both ways, a NaN difference gives 1, and an unset value is not
// equal to itself. Never hand it (or a less-than built on it) to std::sort,
// std::map, std::set or any other algorithm that needs a consistent order.
int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon);

// Two reals as RValue_Compare takes them: 0 within epsilon, otherwise by the
// sign of a - b, a NaN difference counting as 1.
inline int32_t RValue_CompareReals(double a, double b, double epsilon)
{
    const double d = a - b;
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}
