/*
 * Decodes UTF-8 into code points and offers them as UTF-16 units in two ways: free functions that
 * walk the text anew on each call, and an object that decodes once into an array it owns. All of
 * them read through Utf8Cursor::Next and stop at its 0, so lengths, indices and copied units
 * agree. The way back joins surrogate pairs and encodes them with Utf8_Put.
 */
#include "JS/JS_UTF16.h"

#include <cstring>

#include "JS/JS_Value.h"
#include "Memory/Memory_Manager.h"

uint32_t Utf8Cursor::Next()
{
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const unsigned lead = s[0];
    if (lead == 0) return 0;
    int extra = 0;
    uint32_t c = lead;
    if (lead >= 0xF0) {
        extra = 3;
        c = lead & 0x07u;
    } else if (lead >= 0xE0) {
        extra = 2;
        c = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
        extra = 1;
        c = lead & 0x1Fu;
    }
    // Each continuation byte shifts in six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    // The terminator is checked before each byte, so the cursor can't run past it.
    for (int i = 1; i <= extra; ++i) {
        if (s[i] == 0) {
            // Cut short by the terminator: the text ends here.
            p += i;
            return 0;
        }
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    p += 1 + extra;
    return c;
}

int Utf8_Put(char* out, uint32_t c)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | ((c >> 18) & 0x07));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

int32_t Utf8_UTF16Length(const char* text)
{
    int32_t n = 0;
    Utf8Cursor cursor(text);
    while (const uint32_t c = cursor.Next()) n += c > 0xFFFF ? 2 : 1;
    return n;
}

uint16_t Utf8_CodeUnitAt(const char* text, int32_t index)
{
    if (index < 0) return 0;
    int32_t at = 0;
    Utf8Cursor cursor(text);
    while (const uint32_t c = cursor.Next()) {
        if (c > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600, which gives 0xD83D here and 0xDE00 below. The low
            // half can mask c itself, since 0x10000 has no bits in the low ten.
            if (index == at) return static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
            if (index == at + 1) return static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
            at += 2;
        } else {
            if (index == at) return static_cast<uint16_t>(c);
            ++at;
        }
    }
    return 0;
}

size_t Text_AppendTerminated(char* buffer, const char* text)
{
    // The buffer must already hold a terminated string; its old terminator is overwritten, so
    // repeated calls join up.
    const size_t n = strlen(text);
    memcpy(buffer + strlen(buffer), text, n + 1);
    return n + 1;
}

C_UTF16String::C_UTF16String(const char* utf8)
{
    // Counting first gives the exact size for the filling loop; the extra unit keeps the request
    // above zero bytes for an empty text.
    count = Utf8_UTF16Length(utf8);
    units = static_cast<uint16_t*>(MEM_ALLOC(sizeof(uint16_t) * static_cast<size_t>(count + 1)));
    int32_t i = 0;
    Utf8Cursor cursor(utf8);
    while (const uint32_t c = cursor.Next()) {
        if (c > 0xFFFF) {
            units[i++] = static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10));
            units[i++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
        } else {
            units[i++] = static_cast<uint16_t>(c);
        }
    }
}

C_UTF16String::~C_UTF16String() { MEM_FREE(units); }

bool C_UTF16String::MatchesAt(const C_UTF16String& needle, int32_t i) const
{
    // Comparing with count - i, once i is known not to be negative, avoids the overflow that i +
    // needle.count could have.
    if (i < 0 || needle.count > count - i) return false;
    return memcmp(units + i, needle.units, sizeof(uint16_t) * static_cast<size_t>(needle.count)) == 0;
}

int32_t C_UTF16String::IndexOf(const C_UTF16String& needle, int32_t start) const
{
    if (needle.count == 0) return start < count ? start : count;
    if (start < 0) start = 0;
    if (start >= count) return -1;
    for (int32_t i = start; i + needle.count <= count; ++i) {
        if (MatchesAt(needle, i)) return i;
    }
    return -1;
}

void C_UTF16String::ToUTF8Value(RValue* out, int32_t start, int32_t n) const
{
    // A negative start becomes 0 without shortening n; a start past the end makes n negative,
    // which then gives an empty string.
    if (start < 0) start = 0;
    if (n > count - start) n = count - start;
    if (n < 0) n = 0;
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(n) * 6 + 1));
    char* p = text;
    for (int32_t i = start; i < start + n; ++i) {
        uint32_t c = units[i];
        if (c == 0) break;
        // A high half that is the last unit of the range skips this branch and is written alone as
        // three bytes, which Next reads back as the same unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < start + n) {
            const uint32_t low = units[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                // A high half without its low half is dropped.
                c = low;
                ++i;
                if (c == 0) break;
            }
        }
        p += Utf8_Put(p, c);
    }
    *p = '\0';
    JSV_SetStringLen(out, text, static_cast<size_t>(p - text));
    MEM_FREE(text);
}
