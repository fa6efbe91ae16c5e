/*
 * Splits UTF-8 text into UTF-16 lines and places each one for the current font under shared
 * alignment settings. A draw call first reports itself to the draw log, then takes the font from
 * GR_Text_CurrentFont, splits the text through GR_Text_SplitLines and hands the non-empty lines to
 * that font. The measuring calls use the same splitting, so sizes agree with what is drawn for
 * equal wrap widths. Font index, alignments and the lazily built built-in font are file-wide state
 * that stays until it is set, reset or shut down.
 */
#include "Font/Font_Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Font/Font_Main.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_DrawLog.h"
#include "Graphics/Graphics_DrawState.h"
#include "Object/Object_Def.h"
#include "Support/Support_Utf8.h"

namespace {

// Bytes of the UTF-8 character at p (1 to 4), never past a zero byte; a
// stray continuation byte counts as one character.
int CharLength(const unsigned char* p)
{
    int length = 1;
    // The lead byte alone decides the expected length; 0x80 to 0xBF and 0xF8 upward keep the 1.
    if (*p >= 0xC0 && *p < 0xE0) length = 2;
    else if (*p >= 0xE0 && *p < 0xF0) length = 3;
    else if (*p >= 0xF0 && *p < 0xF8) length = 4;
    // A character cut off by the end of the text is shortened: 0xE2 0x82 0x00 gives 2, so callers
    // stepping by the result land on the zero byte.
    for (int k = 1; k < length; ++k) {
        if (p[k] == 0) return k;
    }
    return length;
}

constexpr int32_t kNoWrap = 10000000;

// -1 stands for the built-in font.
int32_t g_font = -1;
int32_t g_halign = 0, g_valign = 0;
// Owned here: made on first need by GR_Text_EnsureBuiltinFont and deleted when its image changes
// or at shutdown.
CFontZR* g_builtin = nullptr;
// Only the pointer is kept, and it is read when the font is built, so the table must still exist
// then.
const uint16_t* g_builtinRects = nullptr;
int32_t g_builtinFirst = 32, g_builtinLast = 136, g_builtinTexture = -1;

int32_t Separation(CFontZR* font, int32_t separation)
{
    static const uint16_t kM[] = {'M', 0};
    // Any negative separation, not just -1, selects the height of "M" in this font.
    return separation < 0 ? font->TextHeight(kM) : separation;
}

int32_t TopOffset(int32_t lines, int32_t separation)
{
    // The block counts as lines times separation, and the division drops the fraction: 3 lines at
    // 15 give -22.
    if (g_valign == 1) return -(lines * separation) / 2;
    if (g_valign == 2) return -lines * separation;
    return 0;
}

int32_t LineOffset(int32_t width)
{
    if (g_halign == 1) return -(width / 2);
    if (g_halign == 2) return -width;
    return 0;
}

// The lines split from one UTF-16 buffer as the splitting rules say.
std::vector<std::u16string> Split(CFontZR* font, std::u16string buffer, int32_t width)
{
    std::vector<std::u16string> lines;
    const bool wrap = width >= 0;
    if (!wrap) width = kNoWrap;
    size_t start = 0;
    const size_t npos = std::u16string::npos;
    while (start < buffer.size()) {
        if (!wrap) {
            // Without wrapping only breaks end a line, and empty lines are kept: "A", CR, CR, "B"
            // gives "A", "" and "B". A break at the very end adds no further line.
            size_t end = start;
            while (end < buffer.size() && buffer[end] != 13 && buffer[end] != 10) ++end;
            lines.push_back(buffer.substr(start, end - start));
            if (end >= buffer.size()) break;
            // CR LF or LF CR is one break.
            size_t next = end + 1;
            if (next < buffer.size() && (buffer[next] == 13 || buffer[next] == 10) && buffer[next] != buffer[end]) ++next;
            start = next;
            continue;
        }
        size_t pos = start;
        while (pos < buffer.size() && buffer[pos] == ' ') ++pos;
        // Characters are added until the sum reaches the width, so the last one may overshoot it.
        int32_t sum = 0;
        while (pos < buffer.size() && buffer[pos] != 13 && sum < width) sum += font->GetCharShift(buffer[pos++]);
        // The overshooting character goes back. With 10-wide characters and width 25 the sum stops
        // at 30 and two characters stay; at width 20 it stops at exactly 20 and nothing is taken
        // back.
        if (sum > width) --pos;
        // Tested after the step back, so a return is seen only when all characters before it
        // fitted. It also lets an empty line through the test below.
        bool atReturn = pos < buffer.size() && buffer[pos] == 13;
        if (pos <= start && !atReturn) break;  // nothing fits: the text ends here
        size_t end = pos;
        // The line stopped inside a word, so look back for a space to break at. "ab cd" with
        // 10-wide characters and width 45 stops at "d", finds the space at index 2 and yields
        // "ab", then "cd".
        if (!atReturn && pos < buffer.size() && buffer[pos] != ' ') {
            size_t space = npos;
            for (size_t i = pos; i > start; --i)
                if (buffer[i] == ' ') {
                    space = i;
                    break;
                }
            if (space != npos) {
                end = space;
            } else {
                // The step past the line end below drops one character, and this space is the one
                // it drops. "abcdef" at width 25 becomes "ab cdef", so no letter is lost.
                buffer.insert(pos, 1, u' ');  // the long word goes on on the next line
                end = pos;
            }
        }
        // Spaces before a wrap or the end of the text are trimmed; those before a carriage return
        // stay.
        if (!atReturn)
            while (end > start && buffer[end - 1] == ' ') --end;
        // A line left empty by trimming is dropped, while an empty line ended by a return is kept
        // as a blank one.
        if (end > start || atReturn) lines.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A text ready to place: its lines, and the separation with a negative request already turned into
// pixels.
struct Placed {
    std::vector<std::u16string> lines;
    int32_t separation = 0;
};

Placed Prepare(CFontZR* font, const char* text, int32_t separation, int32_t width)
{
    // The font must not be null here, since a negative separation is measured with it.
    Placed p;
    p.lines = GR_Text_SplitLines(font, text, width);
    p.separation = Separation(font, separation);
    return p;
}

}  // namespace

int32_t Text_HashToNewline(char* text)
{
    if (!text) return 0;
    auto* r = reinterpret_cast<unsigned char*>(text);
    int32_t count = 0;
    // Only the counting is done in this mode, so callers can use the result as a character count
    // either way.
    if (g_Version2) {
        while (*r) {
            r += CharLength(r);
            ++count;
        }
        return count;
    }
    // The write position never passes the read position, because each step writes at most as many
    // bytes as it reads. That is what makes the rewrite in place possible.
    unsigned char* w = r;
    bool afterBackslash = false;
    while (*r) {
        const int length = CharLength(r);
        if (length == 1 && *r == '#') {
            ++r;
            // The backslash was already written and counted, so it is overwritten and the count
            // stays: "a\#b" becomes "a#b" with count 3.
            if (afterBackslash) {
                w[-1] = '#';  // "\#" is a plain "#"
            } else {
                *w++ = '\r';
                ++count;
            }
            afterBackslash = false;
            continue;
        }
        afterBackslash = length == 1 && *r == '\\';
        // Source and target can overlap once a "\#" has shortened the text, hence memmove.
        memmove(w, r, static_cast<size_t>(length));
        w += length;
        r += length;
        ++count;
    }
    *w = '\0';
    return count;
}

std::vector<std::u16string> GR_Text_SplitLines(CFontZR* font, const char* text, int32_t width)
{
    if (!text || !font) return {};
    // The rewrite happens in a copy, so the caller's text is untouched.
    std::string copy(text);
    const int32_t count = Text_HashToNewline(copy.data());
    std::u16string buffer;
    const char* cursor = copy.c_str();
    for (int32_t i = 0; i < count && *cursor; ++i) {
        uint32_t c = Utf8_DecodeChar(&cursor);
        // Such a character would need two UTF-16 units, while widths are summed per unit; the
        // replacement character keeps it to one.
        if (c > 0xFFFF) c = 0xFFFD;
        buffer.push_back(static_cast<char16_t>(c));
    }
    return Split(font, std::move(buffer), width);
}

CFontZR* GR_Text_EnsureBuiltinFont()
{
    if (!g_builtin) {
        g_builtin = new CFontZR;
        // Without an image the font still exists, so callers get a usable pointer.
        if (g_builtinRects) g_builtin->InitDebug(g_builtinRects, g_builtinFirst, g_builtinLast, g_builtinTexture);
    }
    return g_builtin;
}

CFontZR* GR_Text_CurrentFont()
{
    // The index is looked up on each call; when it yields no font the built-in one steps in and
    // g_font keeps its value.
    if (CFontZR* font = Font_Get(g_font)) return font;
    return GR_Text_EnsureBuiltinFont();
}

void GR_Text_SetBuiltinFontImage(const uint16_t* rectangles, int32_t first, int32_t last, int32_t texture)
{
    g_builtinRects = rectangles;
    g_builtinFirst = first;
    g_builtinLast = last;
    g_builtinTexture = texture;
    // The old font was built from the old image. Deleting it makes the next request build a new
    // one, and pointers obtained earlier become invalid.
    delete g_builtin;
    g_builtin = nullptr;
}

namespace {

// The text as one entry of the draw log: the call's position, before
// alignment, with the alignment, separation and lines it is set in.
void LogText(const char* text, int32_t separation, int32_t width, float x, float y, float xscale, float yscale,
             float angle, uint32_t colour, float alpha)
{
    DrawLogFn log = GR_DrawLog();
    // Leaving first saves the splitting and measuring when no log is set.
    if (!log || !text) return;
    const Placed p = Prepare(GR_Text_CurrentFont(), text, separation, width);
    std::vector<std::string> lines;
    for (const std::u16string& line : p.lines) {
        // One UTF-16 unit needs at most 3 bytes in UTF-8; the resize below cuts the unused rest.
        std::string utf8(line.size() * 3, '\0');
        char* cursor = utf8.data();
        for (char16_t c : line) Utf8_EncodeChar(&cursor, c);
        utf8.resize(static_cast<size_t>(cursor - utf8.data()));
        lines.push_back(std::move(utf8));
    }
    // Pointers are taken only once the vector is complete, since its growth could move the
    // strings. They last only until this function returns.
    std::vector<const char*> texts;
    for (const std::string& line : lines) texts.push_back(line.c_str());
    CFontZR* font = GR_Text_CurrentFont();
    static const uint16_t kM[] = {'M', 0};
    int32_t widest = 0;
    for (const std::u16string& line : p.lines)
        widest = std::max(widest, font->TextWidth(reinterpret_cast<const uint16_t*>(line.c_str())));
    const int32_t count = static_cast<int32_t>(p.lines.size());
    const float cell = static_cast<float>(font->TextHeight(kM));
    // The box is set by the widest line and is scaled but not rotated; the angle goes to the entry
    // separately.
    const float left = static_cast<float>(LineOffset(widest)) * xscale;
    const float top = static_cast<float>(TopOffset(count, p.separation)) * yscale;
    DrawLogEntry entry;
    entry.left = x + left;
    entry.right = x + left + static_cast<float>(widest) * xscale;
    entry.top = y + top;
    // The last line adds its own height rather than a separation: 3 lines at 20 with height 16
    // span 56 before scaling.
    entry.bottom = y + top + (count > 0 ? static_cast<float>((count - 1) * p.separation) + cell : 0.0f) * yscale;
    entry.lineHeight = cell * yscale;
    entry.kind = DrawLogEntry::Text;
    entry.font = g_font;
    entry.Place(x, y, xscale, yscale, angle, colour, alpha);
    entry.text = text;
    entry.halign = g_halign;
    entry.valign = g_valign;
    entry.separation = p.separation;
    entry.lineCount = static_cast<int32_t>(texts.size());
    entry.lines = texts.data();
    log(entry);
}

}  // namespace

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width)
{
    // Has to be paired with the EndTiming call at the end, so an early return between them would
    // leave the timing open.
    DebugOverlay_BeginTiming(0x00FFFF00u, "Text");
    LogText(text, separation, width, x, y, 1.0f, 1.0f, 0.0f, Draw_GetColour(), Draw_GetAlpha());
    CFontZR* font = GR_Text_CurrentFont();
    const Placed p = Prepare(font, text, separation, width);
    float ly = y + static_cast<float>(TopOffset(static_cast<int32_t>(p.lines.size()), p.separation));
    for (const std::u16string& line : p.lines) {
        if (!line.empty()) {
            const auto* l = reinterpret_cast<const uint16_t*>(line.c_str());
            font->DrawText(x + static_cast<float>(LineOffset(font->TextWidth(l))), ly, l, Draw_GetColour(),
                           Draw_GetAlpha());
        }
        // Empty lines advance too, so blank lines keep their space.
        ly += static_cast<float>(p.separation);
    }
    DebugOverlay_EndTiming();
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    // The log entry holds a single colour, so the first of the four stands for them.
    LogText(text, separation, width, x, y, 1.0f, 1.0f, 0.0f, c1, alpha);
    CFontZR* font = GR_Text_CurrentFont();
    const Placed p = Prepare(font, text, separation, width);
    float ly = y + static_cast<float>(TopOffset(static_cast<int32_t>(p.lines.size()), p.separation));
    for (const std::u16string& line : p.lines) {
        if (!line.empty()) {
            const auto* l = reinterpret_cast<const uint16_t*>(line.c_str());
            font->DrawTextColour(x + static_cast<float>(LineOffset(font->TextWidth(l))), ly, l, c1, c2, c3, c4, alpha);
        }
        ly += static_cast<float>(p.separation);
    }
}

namespace {

// Places the lines of a scaled and rotated text and calls draw once for each non-empty one with
// its start point; the callers differ only in the font call they make there.
template <class DrawLine>
void Transformed(const char* text, int32_t separation, int32_t width, float x, float y, float xscale, float yscale,
                 float angle, DrawLine draw)
{
    CFontZR* font = GR_Text_CurrentFont();
    const Placed p = Prepare(font, text, separation, width);
    const float a = angle * 3.14159265f / 180.0f;
    const float s = static_cast<float>(p.separation);
    // The step from one line to the next, turned with the text: at separation 20, yscale 1 and
    // angle 90 it is 20 to the right and about 0 down.
    const float dx = std::sin(a) * yscale * s, dy = std::cos(a) * yscale * s;
    const float n = static_cast<float>(p.lines.size());
    // The block shifts along the line step, not straight up, and keeps fractions: 3 lines at 15
    // centred move by 22.5.
    if (g_valign == 1) x -= n * dx / 2, y -= n * dy / 2;
    else if (g_valign == 2) x -= n * dx, y -= n * dy;
    for (const std::u16string& line : p.lines) {
        if (!line.empty()) {
            const auto* l = reinterpret_cast<const uint16_t*>(line.c_str());
            const float w = static_cast<float>(font->TextWidth(l)) * xscale;
            const float o = g_halign == 1 ? -(w / 2) : g_halign == 2 ? -w : 0.0f;
            draw(font, x + o * std::cos(a), y - o * std::sin(a), l);
        }
        x += dx;
        y += dy;
    }
}

}  // namespace

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                             float yscale, float angle)
{
    DebugOverlay_BeginTiming(0x00FFFF00u, "Text");
    LogText(text, separation, width, x, y, xscale, yscale, angle, Draw_GetColour(), Draw_GetAlpha());
    // The lambda captures by reference, which holds because Transformed calls it before returning.
    Transformed(text, separation, width, x, y, xscale, yscale, angle,
                [&](CFontZR* font, float lx, float ly, const uint16_t* l) {
                    font->DrawTextTransformed(lx, ly, l, xscale, yscale, angle, Draw_GetColour(), Draw_GetAlpha());
                });
    DebugOverlay_EndTiming();
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha)
{
    LogText(text, separation, width, x, y, xscale, yscale, angle, c1, alpha);
    Transformed(text, separation, width, x, y, xscale, yscale, angle,
                [&](CFontZR* font, float lx, float ly, const uint16_t* l) {
                    font->DrawTextTransformedColour(lx, ly, l, xscale, yscale, angle, c1, c2, c3, c4, alpha);
                });
}

int32_t GR_Text_GetWidth(const char* text, int32_t width)
{
    CFontZR* font = GR_Text_CurrentFont();
    int32_t widest = 0;
    for (const std::u16string& line : GR_Text_SplitLines(font, text, width)) {
        const int32_t w = font->TextWidth(reinterpret_cast<const uint16_t*>(line.c_str()));
        if (w > widest) widest = w;
    }
    // Unscaled pixels; a null or empty text has no lines and gives 0.
    return widest;
}

int32_t GR_Text_GetHeight(const char* text, int32_t separation, int32_t width)
{
    CFontZR* font = GR_Text_CurrentFont();
    const size_t n = GR_Text_SplitLines(font, text, width).size();
    // Also keeps n - 1 below from wrapping round, as n is unsigned.
    if (n == 0) return 0;
    static const uint16_t kM[] = {'M', 0};
    // Separations lie between lines only: 3 lines with "M" 16 high and separation 20 give 56, and
    // with separation -1 give 48.
    return font->TextHeight(kM) + Separation(font, separation) * static_cast<int32_t>(n - 1);
}

void GR_Text_SetFont(int32_t index)
{
    if (Font_Exists(index)) {
        g_font = index;
        return;
    }
    // An unknown index is not stored; the built-in font is built at once instead of at the first
    // draw.
    GR_Text_EnsureBuiltinFont();
    g_font = -1;
}

int32_t GR_Text_GetFont() { return g_font; }
// Other values become 0, so the offset code meets only 0, 1 or 2.
void GR_Text_SetHAlign(int32_t align) { g_halign = align == 1 || align == 2 ? align : 0; }
void GR_Text_SetVAlign(int32_t align) { g_valign = align == 1 || align == 2 ? align : 0; }
int32_t GR_Text_GetHAlign() { return g_halign; }
int32_t GR_Text_GetVAlign() { return g_valign; }

void GR_Text_ResetState()
{
    g_font = -1;
    g_halign = g_valign = 0;
    Draw_SetColour(0);
    Draw_SetAlpha(1.0f);
}

void GR_Text_Shutdown()
{
    delete g_builtin;
    g_builtin = nullptr;
    // Forgetting the table keeps a later request from building a font out of rectangles that may
    // be gone.
    g_builtinRects = nullptr;
    g_builtinTexture = -1;
    GR_Text_ResetState();
}
