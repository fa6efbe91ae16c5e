// The runner's UTF-8 model, shared by the string built-ins, text drawing,
// input, file reading and the JSON reader.
//
// - A code point is a 16-bit number; nothing above 0xFFFF exists.
// - Decoding looks only at the lead byte: below 0x80 one byte; otherwise bit
//   0x20 of the lead set means three bytes, clear means two. Continuation
//   bytes are not checked, and a four-byte lead reads as three bytes.
// - Encoding writes 1 to 3 bytes.
// - A text ends at its first 0 byte, and a decoded code point 0 ends it too.
//   A sequence cut short by the terminating 0 decodes as 0: it ends the
//   text, and no operation here reads past the terminator. (A two-byte
//   encoded 0 ends a text the same way.)
//
// Texts returned as char* are memory-manager blocks the caller frees with
// MEM_FREE. Null texts count as empty, and so do texts whose first bytes
// decode to code point 0.
#pragma once

#include <cstdint>

struct TextBuilder;

// Writes 1 to 3 bytes of the code point's low 16 bits and advances the cursor.
void Utf8_EncodeChar(char** cursor, uint32_t codePoint);
// 1, 2 or 3.
int Utf8_CharLength(uint32_t codePoint);
// The code point at the cursor, which moves past it; 0 at the end of the
// text (the terminator, a sequence it cuts short, an encoded 0), where the
// cursor does not move.
uint32_t Utf8_DecodeChar(const char** cursor);
uint32_t Utf8_DecodeChar(char** cursor);
// The code point at the pointer, without moving.
uint32_t Utf8_PeekChar(const char* text);
// The position after the character at the pointer (the pointer itself at
// the end of the text).
const char* Utf8_Next(const char* text);
// Number of code points.
int32_t Utf8_Length(const char* text);
// 0 when the first n code points are equal (a text that ends gives code
// point 0 from there on), else the first difference a - b.
int32_t Utf8_CompareN(const char* a, const char* b, int32_t n);
// A full comparison with each code point passed through the C library's
// tolower in the "C" locale (only A-Z change).
int32_t Utf8_CompareNoCase(const char* a, const char* b);
// 0-based code-point position of the first occurrence of the substring; -1
// when absent or when either text is empty.
int32_t Utf8_Find(const char* substring, const char* text);
// Occurrences of a non-empty substring, overlapping ones included (0 for an
// empty one). Both searches take time linear in the two lengths.
int32_t Utf8_Count(const char* substring, const char* text);
// New text of count code points from code point start, re-encoded; clipped
// to the text, empty when start is at or past the end (or count <= 0).
char* Utf8_Substring(const char* text, int32_t start, int32_t count);
// Removes count code points at the 1-based index, in place: nothing when the
// index is outside the text or count <= 0; count is clipped to the text. The
// characters after the removed ones are re-encoded over them (never longer
// than they were), and the text ends after them.
void Utf8_DeleteChars(char* text, int32_t index, int32_t count);
// The text with the first (or, with all, every) occurrence of the substring
// replaced, appended to out; occurrences never overlap and a replacement is
// never searched. The characters taken from the text are re-encoded, the
// replacement copied byte for byte. With an empty substring or no
// occurrence, the text as it is. The result's size is counted first: one
// past the longest string is refused before anything is built, and the
// room for it is taken at once (TextBuilder_Reserve).
void String_Replace(TextBuilder* out, const char* text, const char* substring, const char* replacement, bool all);
// The owned text (freed here) followed by the text, in a new block.
char* String_Append(char* owned, const char* text);
