// The runner's one pseudo-random generator: WELL512a over 16 words, seeded
// through a linear congruential recurrence. Every part that draws random
// numbers uses it (the random built-ins, particles and effects, the action
// library, container shuffles, random motion), so a run is reproducible from
// its seed.
//
// The generator is seeded with 0 when the program loads and is reseeded only
// by Random_SetSeed (random_set_seed, randomize). Start-up and restarts seed
// the C library's rand() instead, which this generator never uses.
//
// Main thread only; the state is not locked.
#pragma once

#include <cstdint>

constexpr int kRandomWords = 16;
constexpr uint32_t kRandomMask = 0xDA442D24u;     // the mask word at load
constexpr uint32_t kRandomMaskOld = 0xDA442D20u;  // after random_use_old_version(1)

// Fills the 16 words from the seed, starts at word 0 and remembers the seed.
// Returns the seed.
uint32_t Random_SetSeed(uint32_t seed);
// The seed last given to Random_SetSeed (0 after load).
uint32_t Random_GetSeed();
// One draw.
uint32_t Random_Next();
// A draw modulo |n| (unsigned division): 0 .. |n| - 1. One draw; n must not
// be 0 (0 gives 0 after the draw).
uint32_t Random_Int(int32_t n);
// A draw times 2^-32 times x: [0, x) for x > 0. One draw.
double Random_Real(double x);
// A 63-bit value (two draws: low word first) modulo |n|, with the sign of n.
// n is never 0 in the runner (0 gives the unreduced 63-bit draw).
int64_t Random_Int64Below(int64_t n);
// The same two draws reduced modulo a magnitude given unsigned, so spans up
// to 2^64 - 1 are expressed without overflow; 0 means the full range.
uint64_t Random_Below(uint64_t magnitude);
// random_use_old_version: mask word kRandomMaskOld when set, else kRandomMask.
// The two masks differ only in bit 2, which the masked term never has, so
// the draws are the same either way.
void Random_SelectVariant(bool oldVersion);
uint32_t Random_MaskWord();

// The seed randomize derives from a 64-bit clock reading t (microseconds
// since the timer started plus the timer's raw start count): lo and hi are
// its halves, seed = (lo + hi) ^ (lo >> 16) ^ (lo << 16).
uint32_t Random_SeedFromClock(uint64_t t);

// The generator's state, for tests that check the seeding.
uint32_t Random_Word(int index);
int Random_Index();
