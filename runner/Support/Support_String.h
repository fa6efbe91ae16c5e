// Typed cores of the string built-ins, over the UTF-8 model of
// Support_Utf8.h. Positions and lengths count code points from 1 (the byte
// operations count bytes from 1); a null text is a missing text and reads
// as empty. Results are appended to a TextBuilder.
//
// Characters taken from a text argument are decoded and re-encoded where a
// built-in rebuilds text (char_at, delete, insert, lower, upper,
// hash_to_newline), so malformed input comes out in the canonical form;
// copy, repeat, set_byte_at, inserted texts and the part in front of a
// deletion are copied byte for byte.
//
// Case mapping uses the user's locale object (Support_Locale.h); number text
// is in the "C" locale. Any thread may call these.
#pragma once

#include <cstdint>

struct RValue;
struct TextBuilder;

// The character at position max(n, 1); nothing past the end.
void String_CharAt(TextBuilder* out, const char* s, int32_t n);
// The code point at position max(n, 1); -1 past the end.
int32_t String_OrdAt(const char* s, int32_t n);
// The byte at position max(n, 1) as a signed 8-bit number; a position past
// the end reads the last byte; 0 for an empty text.
int32_t String_ByteAt(const char* s, int32_t n);
// The text with byte n (from 1) replaced by the low 8 bits of b. False, with
// the text unchanged, when n lies outside 1 .. byte length.
bool String_SetByteAt(TextBuilder* out, const char* s, int32_t n, int32_t b);
// Up to max(count, 0) code points from position index (index <= 1 is the
// start); nothing when index lies past the end.
void String_Copy(TextBuilder* out, const char* s, int32_t index, int32_t count);
// The text without count code points from position index; unchanged when
// index is outside the text or count <= 0.
void String_Delete(TextBuilder* out, const char* s, int32_t index, int32_t count);
// The first clamp(index - 1, 0, length) code points of s, then sub, then the
// rest of s.
void String_Insert(TextBuilder* out, const char* sub, const char* s, int32_t index);
// 1-based position of the first occurrence; 0 when absent or either is empty.
int32_t String_Pos(const char* sub, const char* s);
// Occurrences of sub in s, overlapping ones included (the search goes on one
// character after each match's start); an empty sub matches at every byte.
// 0 for an empty s or a missing sub.
int32_t String_Count(const char* sub, const char* s);
// Each code point the user's locale classes as lower (upper) case mapped to
// upper (lower) case.
void String_ChangeCase(TextBuilder* out, const char* s, bool toUpper);
// Only the bytes A-Z and a-z (letters) and 0-9 (digits), in order.
void String_Filter(TextBuilder* out, const char* s, bool letters, bool digits);
// n copies of s; nothing for n <= 0. False (nothing appended) when the
// result would not fit a string (2^31 - 1 bytes).
bool String_Repeat(TextBuilder* out, const char* s, int32_t n);
// x printed as "%W.Df" with W = total + dec and D = dec, in a buffer sized
// for the result. A negative dec prints no decimals; width and precision
// are held within +-1,000,000.
void String_Format(TextBuilder* out, double x, int32_t total, int32_t dec);
// Each "#" becomes carriage return and line feed unless a backslash comes
// right before it (the backslash stays).
void String_HashToNewline(TextBuilder* out, const char* s);
// chr: below 128 (negatives too) the byte code & 0x7F, below 2048 two bytes,
// else three bytes of the low 16 bits; nothing for a zero byte.
void String_Chr(TextBuilder* out, int32_t code);
// ansi_char: the byte code & 0xFF as it is; nothing for 0.
void String_AnsiChar(TextBuilder* out, int32_t code);
// The first code point; 0 for an empty text.
uint32_t String_Ord(const char* s);

// The text of any value as string() writes it, as a new memory-manager text
// (MEM_FREE) trimmed to its length.
char* String_FromValue(RValue* value);
