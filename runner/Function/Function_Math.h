// The math family of built-ins: random numbers, arithmetic, trigonometry and
// geometry, the comparison epsilon, then kind tests, conversions, arrays and
// strings (Function_Array.h and Function_String.h hold those rows and
// bodies). Each body reads its arguments with the typed readers and calls a
// typed core (Support_Random.h, Support_Math.h, Support_String.h) that
// compiled code may call directly.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Function/Function_Args.h"

// Registers the family in its fixed order with its argument counts and flag
// bytes (clamp and lerp with 1, every other with 0).
void InitMathFunctions();

// randomize and randomise: reseeds the shared generator from the clock
// reading (microseconds since the timer started plus the timer's raw start
// count) and returns the seed.
uint32_t Math_Randomize();
// Where Math_Randomize reads its clock; tests and input playback install a
// fixed source so runs stay deterministic. Null restores the runner's clock.
// Returns the previous source (null for the runner's clock).
using RandomizeClockFn = uint64_t (*)();
RandomizeClockFn Math_SetRandomizeClock(RandomizeClockFn fn);
