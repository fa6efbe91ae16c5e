/*
 * Answers questions about code points, digit characters, reserved names and the bits of a double.
 * Category and case look-ups first pass JS_IsAssignedUnicode8, which checks the range and reads a
 * bit table, and only then ask utf8proc, so its newer data does not show through. The bit table
 * and the sorted name list are each built on first use and only read afterwards, so callers need
 * no set-up call.
 */
#include "JS/JS_Chars.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utf8proc.h>

namespace {

constexpr int32_t kLastCodePoint = 0x10FFFF;

// Both ends belong to the range.
struct CodeRange {
    int32_t first;
    int32_t last;
};

// Built from the Unicode database at build time (tools/unicode).
constexpr CodeRange kAssignedByUnicode8[] = {
#include "JS_UnicodeAge.inc"
};

// One bit per code point, made from the ranges on first use: a membership
// test is a single table read.
class AssignmentBits {
public:
    AssignmentBits()
    {
        for (const CodeRange& r : kAssignedByUnicode8) {
            // The second limit keeps the write inside words even if a range runs past the last
            // code point.
            for (int32_t c = r.first; c <= r.last && c <= kLastCodePoint; ++c)
                words[c >> 6] |= uint64_t{1} << (c & 63);
        }
    }
    // No range check here: c must lie in 0..kLastCodePoint, which JS_IsAssignedUnicode8 tests
    // first. For example U+0041 (65) is bit 1 of word 1.
    bool Has(int32_t c) const { return (words[c >> 6] >> (c & 63)) & 1u; }

private:
    // 17408 words, 136 KiB, which is why the one instance is a static and not a local.
    uint64_t words[(kLastCodePoint >> 6) + 1] = {};
};

const AssignmentBits& Assigned()
{
    static const AssignmentBits bits;
    return bits;
}

// A mapping counts only when both ends were in Unicode 8.0.
int32_t Mapping(int32_t c, int32_t mapped)
{
    // utf8proc returns its input when there is no mapping, so an unchanged code point becomes -1:
    // lower-casing 'A' gives 0x61, lower-casing '1' gives -1.
    if (!JS_IsAssignedUnicode8(c) || mapped == c || !JS_IsAssignedUnicode8(mapped)) return -1;
    return mapped;
}

// The built-in variables reached through the global object; kept sorted for
// the look-up (the order of the table does not matter).
const char* const kReservedWords[] = {
    "application_surface", "argument", "argument0", "argument1", "argument10", "argument11",
    "argument12", "argument13", "argument14", "argument15", "argument2", "argument3", "argument4",
    "argument5", "argument6", "argument7", "argument8", "argument9", "argument_count",
    "argument_relative", "async_load", "background_alpha", "background_blend", "background_color",
    "background_colour", "background_foreground", "background_height", "background_hspeed",
    "background_htiled", "background_index", "background_showcolor", "background_showcolour",
    "background_visible", "background_vspeed", "background_vtiled", "background_width",
    "background_x", "background_xscale", "background_y", "background_yscale", "browser_height",
    "browser_width", "caption_health", "caption_lives", "caption_score", "current_day",
    "current_hour", "current_minute", "current_month", "current_second", "current_time",
    "current_weekday", "current_year", "cursor_sprite", "debug_mode", "delta_time", "display_aa",
    "error_last", "error_occurred", "event_action", "event_number", "event_object", "event_type",
    "fps", "fps_real", "game_display_name", "game_id", "game_project_name", "game_save_id",
    "orvanta_version", "health", "iap_data", "instance_count", "instance_id", "keyboard_key",
    "keyboard_lastchar", "keyboard_lastkey", "keyboard_string", "lives", "mouse_button",
    "mouse_lastbutton", "mouse_x", "mouse_y", "os_browser", "os_device", "os_type", "os_version",
    "pointer_invalid", "pointer_null", "program_directory", "room", "room_caption", "room_first",
    "room_height", "room_last", "room_persistent", "room_speed", "room_width", "score",
    "secure_mode", "show_health", "show_lives", "show_score", "temp_directory",
    "transition_color", "transition_kind", "transition_steps", "undefined", "view_angle",
    "view_current", "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview",
    "view_object", "view_surface_id", "view_camera", "view_vborder", "view_visible",
    "view_vspeed", "view_wport", "view_wview", "view_xport", "view_xview", "view_yport",
    "view_yview",
};
constexpr int kReservedWordCount = static_cast<int>(std::size(kReservedWords));

// Sorts a copy of the pointers, so JS_ReservedWord still returns names in table order. The
// comparison must stay the same as in JS_IsReservedWord, or the binary search misses names.
struct SortedWords {
    const char* words[kReservedWordCount];
    SortedWords()
    {
        std::copy(std::begin(kReservedWords), std::end(kReservedWords), words);
        std::sort(std::begin(words), std::end(words),
                  [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    }
};

const SortedWords& Sorted()
{
    static const SortedWords sorted;
    return sorted;
}

// The sign, the 11 exponent bits and the top 20 fraction bits; 1.0 gives 0x3FF00000. memcpy reads
// the bits without breaking the aliasing rules.
uint32_t HighWord(const double* p)
{
    uint64_t bits;
    memcpy(&bits, p, sizeof bits);
    return static_cast<uint32_t>(bits >> 32);
}

}  // namespace

const char kJSDigitsLower[37] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kJSDigitsUpper[37] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool JS_IsAssignedUnicode8(int32_t c)
{
    return c >= 0 && c <= kLastCodePoint && Assigned().Has(c);
}

int JS_CharCategory(int32_t c)
{
    if (!JS_IsAssignedUnicode8(c)) return JS_CAT_CN;
    return static_cast<int>(utf8proc_category(c));
}

int32_t JS_CharUpper(int32_t c)
{
    if (!JS_IsAssignedUnicode8(c)) return -1;
    // utf8proc maps the sharp s to U+1E9E, which Unicode's simple upper-case
    // mapping does not.
    if (c == 0xDF) return -1;
    return Mapping(c, utf8proc_toupper(c));
}

int32_t JS_CharLower(int32_t c)
{
    if (!JS_IsAssignedUnicode8(c)) return -1;
    return Mapping(c, utf8proc_tolower(c));
}

bool JS_IsWhiteSpace(int32_t c)
{
    switch (c) {
    case 0x20: case 0x09: case 0x0A: case 0x0D: case 0x0B: case 0xA0: case 0x0C: case 0x2028:
        return true;
    default:
        break;
    }
    // Without this cut, control characters such as U+0000 (category Cc) would be accepted by the
    // category range below.
    if (c <= 0xA0) return false;
    const int category = JS_CharCategory(c);
    // Relies on utf8proc's numbering, where Zs to Co are the consecutive values 23 to 29.
    // Unassigned code points come back as Cn, 0, and so fail.
    return category == JS_CAT_MC || (category >= JS_CAT_ZS && category <= JS_CAT_CO);
}

// The radix limits the search, so 'f' is 15 in radix 16 but 'g' is -1. A radix of 0 or less has no
// digits, and one above 36 acts as 36.
int JS_DigitValue(char ch, int radix)
{
    for (int i = 0; i < radix && i < 36; ++i) {
        if (ch == kJSDigitsLower[i] || ch == kJSDigitsUpper[i]) return i;
    }
    return -1;
}

bool JS_IsRadixDigit(char ch, int radix) { return JS_DigitValue(ch, radix) >= 0; }

bool JS_IsReservedWord(const char* name)
{
    if (!name) return false;
    const SortedWords& s = Sorted();
    return std::binary_search(std::begin(s.words), std::end(s.words), name,
                              [](const char* a, const char* b) { return strcmp(a, b) < 0; });
}

int JS_ReservedWordCount() { return kReservedWordCount; }
const char* JS_ReservedWord(int i)
{
    return i >= 0 && i < kReservedWordCount ? kReservedWords[i] : nullptr;
}

// The mask drops the sign and the fraction, so both infinities and every NaN match.
bool Real_ExponentBits(const double* p) { return (HighWord(p) & 0x7FF00000u) == 0x7FF00000u; }

// Reads the bit instead of comparing, because -0 < 0 is false although its sign bit is set.
bool Real_SignBitClear(double x) { return (HighWord(&x) & 0x80000000u) == 0; }
