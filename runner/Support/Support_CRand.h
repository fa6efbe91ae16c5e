// The C run time's 15-bit pseudo-random generator as the system was built
// with it (the linear congruential x = x * 214013 + 2531011, bits 16 to 30),
// kept here so that its sequence does not depend on the C library of the
// build: glibc's rand() has another algorithm and range. Start-up and
// restarts seed it with the C run time's seed; the script object runtime's
// Math.random draws from it.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kCRandMax = 32767;

void CRand_Seed(uint32_t seed);
// The next value, 0 .. 32767.
int32_t CRand_Next();
