// The running-key scrambling of the skeleton texts of a kind-2 "SPRT"
// record. Each text starts from kSkeletonScrambleSeed; after every byte the
// key steps by key = key * kSkeletonScrambleMultiplier + kSkeletonScrambleIncrement
// (mod 256). The archive writer adds the key to each byte, the runner
// subtracts it. This hides the texts from a casual look only; it protects
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kSkeletonScrambleSeed = 0x5B;
constexpr uint8_t kSkeletonScrambleMultiplier = 0x1D;
constexpr uint8_t kSkeletonScrambleIncrement = 0x3B;

inline uint8_t SkeletonScramble_Step(uint8_t key)
{
    return static_cast<uint8_t>(key * kSkeletonScrambleMultiplier + kSkeletonScrambleIncrement);
}

inline void SkeletonScramble_Descramble(uint8_t* text, size_t length)
{
    uint8_t key = kSkeletonScrambleSeed;
    for (size_t i = 0; i < length; ++i) {
        text[i] = static_cast<uint8_t>(text[i] - key);
        key = SkeletonScramble_Step(key);
    }
}

inline void SkeletonScramble_Scramble(uint8_t* text, size_t length)
{
    uint8_t key = kSkeletonScrambleSeed;
    for (size_t i = 0; i < length; ++i) {
        text[i] = static_cast<uint8_t>(text[i] + key);
        key = SkeletonScramble_Step(key);
    }
}
