/*
 * Builds the results of the string built-ins by walking a text code point by code point and
 * appending what is wanted to the caller's TextBuilder, which may already hold other text.
 * Functions that work on characters find their place by decoding from the start, while the byte
 * functions index the text directly. Loops that append piece by piece stop at the first refused
 * append. Nothing is kept between calls.
 */
#include "Support/Support_String.h"

#include <wctype.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Locale.h"
#include "Support/Support_Utf8.h"

namespace {

const char* OrEmpty(const char* text) { return text ? text : ""; }

// False once the builder refuses (the producers then stop: see TextBuilder).
bool AppendChar(TextBuilder* out, uint32_t codePoint)
{
    // Three bytes are enough because Utf8_EncodeChar keeps only the low 16 bits of a code point.
    char bytes[3];
    char* cursor = bytes;
    Utf8_EncodeChar(&cursor, codePoint);
    return TextBuilder_Append(out, bytes, static_cast<size_t>(cursor - bytes));
}

// The position of code point `index` (from 0), or null when the text ends
// before it.
const char* CharAt(const char* s, int32_t index)
{
    const char* p = OrEmpty(s);
    for (int32_t i = 0; i < index; ++i)
        if (Utf8_DecodeChar(&p) == 0) return nullptr;
    // The loop may stop exactly on the end, so the character itself is tested too: index 2 in "ab"
    // decodes both letters, then finds the terminator and gives null.
    return Utf8_PeekChar(p) != 0 ? p : nullptr;
}

// Appends code points from p to the end of the text, re-encoded.
void AppendRest(TextBuilder* out, const char* p)
{
    for (uint32_t c; (c = Utf8_DecodeChar(&p)) != 0;)
        if (!AppendChar(out, c)) return;
}

constexpr int32_t kFormatLimit = 1000000;

}  // namespace

void String_CharAt(TextBuilder* out, const char* s, int32_t n)
{
    // The maximum is taken before the subtraction, so the smallest int32_t cannot overflow; n = 3
    // becomes index 2.
    const char* p = CharAt(s, std::max(n, 1) - 1);
    if (p) AppendChar(out, Utf8_PeekChar(p));
}

int32_t String_OrdAt(const char* s, int32_t n)
{
    const char* p = CharAt(s, std::max(n, 1) - 1);
    return p ? static_cast<int32_t>(Utf8_PeekChar(p)) : -1;
}

int32_t String_ByteAt(const char* s, int32_t n)
{
    const char* text = OrEmpty(s);
    const size_t length = strlen(text);
    if (length == 0) return 0;
    size_t at = static_cast<size_t>(std::max(n, 1)) - 1;
    // For "abc" and n = 9, at is 8 and drops to 2, the last byte.
    if (at >= length) at = length - 1;
    // The cast makes bytes from 0x80 up negative whatever the sign of plain char: 0xC3 gives -61.
    return static_cast<signed char>(text[at]);
}

bool String_SetByteAt(TextBuilder* out, const char* s, int32_t n, int32_t b)
{
    const char* text = OrEmpty(s);
    const size_t length = strlen(text);
    // Byte n counts from where this text begins in the builder, not from the builder's own start.
    const size_t start = TextBuilder_Length(out);
    if (!TextBuilder_Append(out, text, length)) return true;  // refused: the caller reports that
    // An empty text leaves here for every n, before out->start is used, which is null in a builder
    // that has taken nothing yet.
    if (n < 1 || static_cast<size_t>(n) > length) return false;
    out->start[start + static_cast<size_t>(n) - 1] = static_cast<char>(b & 0xFF);
    return true;
}

void String_Copy(TextBuilder* out, const char* s, int32_t index, int32_t count)
{
    const char* from = CharAt(s, std::max(index, 1) - 1);
    if (!from || count <= 0) return;
    // Decoding only measures the range; the bytes are then copied as they are. A count past the
    // end stops at the end, as the cursor no longer moves there.
    const char* to = from;
    for (int32_t i = 0; i < count; ++i)
        if (Utf8_DecodeChar(&to) == 0) break;
    TextBuilder_Append(out, from, static_cast<size_t>(to - from));
}

void String_Delete(TextBuilder* out, const char* s, int32_t index, int32_t count)
{
    const size_t start = TextBuilder_Length(out);
    if (!TextBuilder_Append(out, OrEmpty(s)) || !out->start) return;
    Utf8_DeleteChars(out->start + start, index, count);
    // Utf8_DeleteChars shortens the text in place without knowing the builder, so the cursor is
    // set back to the new terminator; otherwise the builder would still count the removed bytes.
    out->cursor = out->start + start + strlen(out->start + start);
}

void String_Insert(TextBuilder* out, const char* sub, const char* s, int32_t index)
{
    // A result past the longest string is refused before it is built.
    if (strlen(OrEmpty(s)) > kStringMaxLength - strlen(OrEmpty(sub))) {
        TextBuilder_RefuseTooLong(out);
        return;
    }
    const int32_t length = Utf8_Length(s);
    // With "ab", index 2 keeps one character in front of sub, and index 9 keeps both, so sub goes
    // to the end.
    const int32_t keep = std::clamp(index - 1, 0, length);
    const char* p = OrEmpty(s);
    for (int32_t i = 0; i < keep; ++i)
        if (!AppendChar(out, Utf8_DecodeChar(&p))) return;
    // The loop has left p on the first character behind the kept ones, where the rest begins.
    if (TextBuilder_Append(out, OrEmpty(sub))) AppendRest(out, p);
}

// Utf8_Find answers from 0, or -1 when nothing is found, so adding 1 also turns absence into 0.
int32_t String_Pos(const char* sub, const char* s) { return Utf8_Find(sub, s) + 1; }

int32_t String_Count(const char* sub, const char* s)
{
    // A null s peeks as 0 and leaves here, so strlen below gets a real text. A null sub must be
    // caught before the test for an empty one, which would count bytes.
    if (!sub || Utf8_PeekChar(s) == 0) return 0;
    // An empty substring matches at every byte.
    if (Utf8_PeekChar(sub) == 0) return static_cast<int32_t>(strlen(s));
    // Overlapping occurrences count too, and a multi-byte match never leaves
    // the search inside a character.
    return Utf8_Count(sub, s);
}

void String_ChangeCase(TextBuilder* out, const char* s, bool toUpper)
{
    // When there is no locale object, characters keep their case and are only re-encoded.
    const locale_t locale = Locale_User();
    const char* p = OrEmpty(s);
    for (uint32_t c; (c = Utf8_DecodeChar(&p)) != 0;) {
        const wint_t w = static_cast<wint_t>(c);
        wint_t mapped = w;
        if (locale) {
            if (toUpper && iswlower_l(w, locale)) mapped = towupper_l(w, locale);
            if (!toUpper && iswupper_l(w, locale)) mapped = towlower_l(w, locale);
        }
        // The model has no code point above 0xFFFF.
        if (!AppendChar(out, mapped <= 0xFFFF ? static_cast<uint32_t>(mapped) : c)) return;
    }
}

void String_Filter(TextBuilder* out, const char* s, bool letters, bool digits)
{
    // This goes by bytes: those of 0x80 and above fall in none of the ranges, so accented letters
    // are dropped.
    for (const char* p = OrEmpty(s); *p; ++p) {
        const char c = *p;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (((letters && letter) || (digits && digit)) && !TextBuilder_Append(out, p, 1)) return;
    }
}

bool String_Repeat(TextBuilder* out, const char* s, int32_t n)
{
    const char* text = OrEmpty(s);
    const size_t length = strlen(text);
    // This comes before the cast to size_t, which would turn a negative n into a huge count.
    if (n <= 0 || length == 0) return true;
    // The whole text first, so a limit refuses it at once instead of after
    // most of the copies.
    const size_t total = length * static_cast<size_t>(n);
    if (!TextBuilder_Reserve(out, total)) return false;
    // The copies made so far are copied again, doubling them: the room is
    // already there, so the text being read does not move.
    const size_t start = TextBuilder_Length(out);
    TextBuilder_Append(out, text, length);
    // For 3 bytes and n = 5, made runs 3, 6, 12, 15; the last step copies only the 3 bytes still
    // needed.
    for (size_t made = length; made < total;) {
        const size_t more = std::min(made, total - made);
        TextBuilder_Append(out, out->start + start, more);
        made += more;
    }
    return true;
}

void String_Format(TextBuilder* out, double x, int32_t total, int32_t dec)
{
    // The sum is made in 64 bits because total + dec can exceed an int32_t. With total 5 and dec 2
    // the width is 7, and 3.14159 prints as 3.14 behind three spaces.
    const int64_t width64 = static_cast<int64_t>(total) + std::max(dec, 0);
    const int width = static_cast<int>(std::clamp<int64_t>(width64, -kFormatLimit, kFormatLimit));
    const int precision = std::clamp(dec, 0, kFormatLimit);
    char scratch[256];
    // A negative width makes printf align to the left within its absolute value.
    const int n = snprintf(scratch, sizeof scratch, "%*.*f", width, precision, x);
    if (n < 0) return;
    // snprintf returns the full length even when it cuts the output, so 255 characters still fit
    // with the terminator, and 256 need a block of n + 1 bytes.
    if (static_cast<size_t>(n) < sizeof scratch) {
        TextBuilder_Append(out, scratch, static_cast<size_t>(n));
        return;
    }
    char* text = static_cast<char*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(n) + 1));
    if (!text) return;
    snprintf(text, static_cast<size_t>(n) + 1, "%*.*f", width, precision, x);
    TextBuilder_Append(out, text, static_cast<size_t>(n));
    MEM_FREE(text);
}

void String_HashToNewline(TextBuilder* out, const char* s)
{
    bool escaped = false;
    const char* p = OrEmpty(s);
    for (uint32_t c; (c = Utf8_DecodeChar(&p)) != 0;) {
        const bool appended = c == '#' && !escaped ? TextBuilder_Append(out, "\r\n", 2) : AppendChar(out, c);
        if (!appended) return;
        // Only the character right before counts; backslashes are not paired, so a "#" after two
        // of them is kept as well.
        escaped = c == '\\';
    }
}

void String_Chr(TextBuilder* out, int32_t code)
{
    if (code < 128) {
        const char byte = static_cast<char>(code & 0x7F);
        // A zero byte would end the text, so codes such as 0 and -128 append nothing.
        if (byte) TextBuilder_Append(out, &byte, 1);
        return;
    }
    // Codes of 2048 and above keep their low 16 bits and are always written
    // as three bytes.
    char bytes[3];
    const uint32_t c = static_cast<uint32_t>(code) & 0xFFFFu;
    if (code < 2048) {
        char* cursor = bytes;
        Utf8_EncodeChar(&cursor, c);
        TextBuilder_Append(out, bytes, static_cast<size_t>(cursor - bytes));
        return;
    }
    // Written by hand because Utf8_EncodeChar would pick a shorter form once the high bits are
    // gone: 65600 masks to 64, which it writes as one byte, while here it becomes E0 81 80.
    bytes[0] = static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    TextBuilder_Append(out, bytes, 3);
}

void String_AnsiChar(TextBuilder* out, int32_t code)
{
    // From 0x80 up the byte is a lead byte to the decoder: 233 alone reads as a cut-short
    // sequence, and so as the end of the text, until more bytes follow.
    const char byte = static_cast<char>(code & 0xFF);
    if (byte) TextBuilder_Append(out, &byte, 1);
}

uint32_t String_Ord(const char* s) { return Utf8_PeekChar(s); }

char* String_FromValue(RValue* value)
{
    TextBuilder text;
    RValue_GetText(&text, value);
    // The copy is made before the builder gives up its block, and it belongs to the caller.
    char* copy = Mem_CopyText(TextBuilder_Text(&text));
    TextBuilder_Free(&text);
    return copy;
}
