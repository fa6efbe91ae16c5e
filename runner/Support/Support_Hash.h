// MD5 (RFC 1321) and SHA-1 (FIPS 180-1) digests, and a UTF-16 to UTF-8 copy.
//
// Both digests take their input in any number of pieces. The text forms are
// lower-case hexadecimal: MD5 as its 16 digest bytes in order, SHA-1 as
// "%08x" of each of H0..H4.
#pragma once

#include <cstdint>

struct MD5_CTX {
    uint32_t count[2];   // bits fed so far, low word first
    uint32_t state[4];   // A, B, C, D
    uint8_t buffer[64];  // the block being filled
    uint8_t digest[16];  // set by MD5_Final
};

void MD5_Init(MD5_CTX* context);
void MD5_Update(MD5_CTX* context, const void* bytes, uint32_t length);
// Pads, compresses the last block(s) and stores the digest in context->digest.
void MD5_Final(MD5_CTX* context);
// One compression of the state by a block of sixteen little-endian words.
void MD5_Transform(uint32_t state[4], const uint32_t block[16]);
// 32 hexadecimal digits and a terminator.
void MD5_DigestText(const MD5_CTX* context, char text[33]);

struct SHA1Context {
    uint32_t intermediateHash[5];  // H0..H4; the digest once computed
    uint32_t lengthLow;            // message length in bits, low word
    uint32_t lengthHigh;
    uint8_t messageBlock[64];
    int32_t messageBlockIndex;     // bytes used in messageBlock
    int computed;                  // the digest is final
    int corrupted;                 // too long, or input after the result
};

void SHA1_Reset(SHA1Context* context);
// Adds bytes; input after SHA1_Result, or past 2^64 - 1 bits, corrupts the
// context instead.
void SHA1_Input(SHA1Context* context, const void* bytes, int32_t length);
// False for a corrupted context. Pads on the first call; later calls keep the
// same digest in intermediateHash.
bool SHA1_Result(SHA1Context* context);
void SHA1_PadMessage(SHA1Context* context);
void SHA1_ProcessBlock(SHA1Context* context);
// 40 hexadecimal digits and a terminator, from intermediateHash.
void SHA1_DigestText(const SHA1Context* context, char text[41]);

// A new memory-manager block holding the UTF-8 form of a zero-terminated
// UTF-16 text; the caller frees it with MEM_FREE. A lone surrogate becomes
// U+FFFD. Null for a null text.
char* Common_WideToNarrow(const char16_t* text);
