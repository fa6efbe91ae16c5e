// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding), one encoder
// and one decoder for the whole runner.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes 4 characters per 3 bytes, the last group padded with "=", no line
// breaks, then a zero byte: 4 * ceil(count / 3) + 1 bytes of output, which
// the caller provides (Base64_EncodedSize).
void Base64_Encode(const void* bytes, size_t count, char* output);

// Decodes the zero-terminated text into output, which holds capacity bytes.
// Decoding stops at the first "=" and at the first character outside the
// alphabet (a blank or a line break ends the text there). Each full group of
// 4 characters gives 3 bytes, a final group of 2 or 3 characters 1 or 2
// bytes, a final single character nothing. At most capacity - 1 bytes are
// written; with terminate, a zero byte follows when fewer than capacity - 1
// were written. Returns the number of decoded bytes written.
size_t Base64_Decode(const char* text, size_t capacity, uint8_t* output, bool terminate);

// Output bytes Base64_Encode writes for count bytes, the zero byte included.
constexpr size_t Base64_EncodedSize(size_t count) { return (count + 2) / 3 * 4 + 1; }

// Output size that always holds the decoded bytes of a text of that length
// and the zero byte: length * 3 / 4 + 4.
constexpr size_t Base64_DecodedCapacity(size_t textLength)
{
    return textLength / 4 * 3 + textLength % 4 * 3 / 4 + 4;  // no overflow for long texts
}
