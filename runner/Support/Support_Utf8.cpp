#include "Support/Support_Utf8.h"

#include <cstring>
#include <vector>

#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"

namespace {

const char* OrEmpty(const char* text) { return text ? text : ""; }

// The builder's text as a block of its own ("" when nothing was appended).
char* TakeText(TextBuilder* builder)
{
    if (!builder->start) return Mem_CopyText("");
    char* text = builder->start;
    *builder = TextBuilder{};
    return text;
}

bool AppendChar(TextBuilder* builder, uint32_t codePoint)
{
    char bytes[3];
    char* cursor = bytes;
    Utf8_EncodeChar(&cursor, codePoint);
    return TextBuilder_Append(builder, bytes, static_cast<size_t>(cursor - bytes));
}

// Appends the code points from text up to (not including) end, re-encoded;
// a null end means the end of the text. Stops once the builder refuses.
void AppendReencoded(TextBuilder* builder, const char* text, const char* end)
{
    while (!end || text < end) {
        const uint32_t c = Utf8_DecodeChar(&text);
        if (c == 0 || !AppendChar(builder, c)) break;
    }
}

// Byte position of the first occurrence of a non-empty substring, at a
// character boundary of the text; null when absent.
// A substring found in linear time (Knuth-Morris-Pratt over the decoded
// code points): the same matches as comparing the substring's code points at
// every character start of the text, without going back over the text.
class CodePointMatcher {
public:
    explicit CodePointMatcher(const char* substring)
    {
        const char* p = OrEmpty(substring);
        for (uint32_t c; (c = Utf8_DecodeChar(&p)) != 0;) m_pattern.push_back(c);
        m_fail.assign(m_pattern.size(), 0);
        for (size_t i = 1, k = 0; i < m_pattern.size(); ++i) {
            while (k > 0 && m_pattern[i] != m_pattern[k]) k = m_fail[k - 1];
            if (m_pattern[i] == m_pattern[k]) ++k;
            m_fail[i] = k;
        }
        m_starts.assign(m_pattern.size(), nullptr);
    }

    bool Empty() const { return m_pattern.empty(); }
    int32_t Length() const { return static_cast<int32_t>(m_pattern.size()); }

    // The start of the first match from text on, null when there is none;
    // *position (when given) its index in code points from text.
    const char* Find(const char* text, int32_t* position = nullptr)
    {
        const char* found = nullptr;
        Scan(text, [&](const char* start, int32_t at) {
            found = start;
            if (position) *position = at;
            return false;
        });
        return found;
    }

    // Matches from text on, overlapping ones included.
    int32_t Count(const char* text)
    {
        int32_t n = 0;
        Scan(text, [&](const char*, int32_t) {
            ++n;
            return true;
        });
        return n;
    }

private:
    // Calls found(start, index) for each match until it answers false.
    template <class Found>
    void Scan(const char* text, Found found)
    {
        if (m_pattern.empty()) return;
        const size_t m = m_pattern.size();
        size_t k = 0;
        int32_t index = 0;
        const char* p = OrEmpty(text);
        for (;; ++index) {
            const char* start = p;
            const uint32_t c = Utf8_DecodeChar(&p);
            if (c == 0) return;
            m_starts[static_cast<size_t>(index) % m] = start;
            while (k > 0 && m_pattern[k] != c) k = m_fail[k - 1];
            if (m_pattern[k] == c) ++k;
            if (k < m) continue;
            const int32_t first = index + 1 - static_cast<int32_t>(m);
            if (!found(m_starts[static_cast<size_t>(first) % m], first)) return;
            k = m_fail[m - 1];
        }
    }

    std::vector<uint32_t> m_pattern;
    std::vector<size_t> m_fail;
    std::vector<const char*> m_starts;  // where the last m code points start, by index modulo m
};

// The position count code points on (stopping at the terminator).
const char* Skip(const char* text, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (Utf8_DecodeChar(&text) == 0) break;
    return text;
}

}  // namespace

void Utf8_EncodeChar(char** cursor, uint32_t codePoint)
{
    const uint32_t c = codePoint & 0xFFFFu;
    unsigned char* out = reinterpret_cast<unsigned char*>(*cursor);
    if (c < 0x80) {
        *out++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<unsigned char>(0xC0 | ((c >> 6) & 0x1F));
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<unsigned char>(0xE0 | ((c >> 12) & 0x0F));
        *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    *cursor = reinterpret_cast<char*>(out);
}

int Utf8_CharLength(uint32_t codePoint)
{
    const uint32_t c = codePoint & 0xFFFFu;
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

uint32_t Utf8_DecodeChar(const char** cursor)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    const uint32_t b0 = p[0];
    uint32_t c;
    int length;
    if (b0 < 0x80) {
        c = b0;
        length = 1;
    } else if (b0 & 0x20) {
        if (!p[1] || !p[2]) return 0;
        c = ((b0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        length = 3;
    } else {
        if (!p[1]) return 0;
        c = ((b0 & 0x1F) << 6) | (p[1] & 0x3Fu);
        length = 2;
    }
    // A code point 0 ends the text: the cursor stays where the end is.
    if (c != 0) *cursor += length;
    return c;
}

uint32_t Utf8_DecodeChar(char** cursor)
{
    const char* p = *cursor;
    const uint32_t c = Utf8_DecodeChar(&p);
    *cursor += p - *cursor;
    return c;
}

uint32_t Utf8_PeekChar(const char* text)
{
    const char* p = OrEmpty(text);
    return Utf8_DecodeChar(&p);
}

const char* Utf8_Next(const char* text)
{
    const char* p = text;
    Utf8_DecodeChar(&p);
    return p;
}

int32_t Utf8_Length(const char* text)
{
    const char* p = OrEmpty(text);
    int32_t n = 0;
    while (Utf8_DecodeChar(&p) != 0) ++n;
    return n;
}

int32_t Utf8_CompareN(const char* a, const char* b, int32_t n)
{
    const char* pa = OrEmpty(a);
    const char* pb = OrEmpty(b);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t ca = Utf8_DecodeChar(&pa);
        const uint32_t cb = Utf8_DecodeChar(&pb);
        if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
        if (ca == 0) break;
    }
    return 0;
}

int32_t Utf8_CompareNoCase(const char* a, const char* b)
{
    const char* pa = OrEmpty(a);
    const char* pb = OrEmpty(b);
    for (;;) {
        uint32_t ca = Utf8_DecodeChar(&pa);
        uint32_t cb = Utf8_DecodeChar(&pb);
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return static_cast<int32_t>(ca) - static_cast<int32_t>(cb);
        if (ca == 0) return 0;
    }
}

int32_t Utf8_Find(const char* substring, const char* text)
{
    if (Utf8_PeekChar(substring) == 0 || Utf8_PeekChar(text) == 0) return -1;
    CodePointMatcher matcher(substring);
    int32_t position = -1;
    return matcher.Find(text, &position) ? position : -1;
}

int32_t Utf8_Count(const char* substring, const char* text)
{
    CodePointMatcher matcher(substring);
    return matcher.Count(text);
}

char* Utf8_Substring(const char* text, int32_t start, int32_t count)
{
    TextBuilder out;
    const char* from = Skip(OrEmpty(text), start < 0 ? 0 : start);
    if (count > 0) AppendReencoded(&out, from, Skip(from, count));
    return TakeText(&out);
}

void Utf8_DeleteChars(char* text, int32_t index, int32_t count)
{
    if (!text || count <= 0) return;
    const int32_t start = index - 1;
    if (start < 0 || start >= Utf8_Length(text)) return;
    char* write = const_cast<char*>(Skip(text, start));
    const char* read = Skip(write, count);
    // Each character re-encodes into no more bytes than it was read from,
    // so the writer never overtakes the reader.
    for (uint32_t c; (c = Utf8_DecodeChar(&read)) != 0;) Utf8_EncodeChar(&write, c);
    *write = '\0';
}

void String_Replace(TextBuilder* out, const char* text, const char* substring, const char* replacement, bool all)
{
    const char* rest = OrEmpty(text);
    const size_t textBytes = strlen(rest);
    // Empty means no code point: bytes that decode to none would match
    // everywhere without moving on.
    if (Utf8_PeekChar(substring) == 0) {
        TextBuilder_Append(out, rest, textBytes);
        return;
    }
    CodePointMatcher matcher(substring);
    const int32_t length = matcher.Length();
    const char* found = matcher.Find(rest);
    if (!found) {
        TextBuilder_Append(out, rest, textBytes);
        return;
    }
    // What the result takes: the text less what is replaced, plus a
    // replacement for each occurrence (re-encoding keeps a character's bytes
    // or makes them fewer).
    const size_t with = strlen(OrEmpty(replacement));
    uint64_t bytes = textBytes;
    for (const char* at = found; at; at = all ? matcher.Find(Skip(at, length)) : nullptr)
        bytes = bytes - static_cast<uint64_t>(Skip(at, length) - at) + with;
    if (bytes > kStringMaxLength) {
        TextBuilder_RefuseTooLong(out);
        return;
    }
    if (!TextBuilder_Reserve(out, static_cast<size_t>(bytes))) return;
    while (found) {
        AppendReencoded(out, rest, found);
        if (!TextBuilder_Append(out, OrEmpty(replacement))) return;
        rest = Skip(found, length);
        found = all ? matcher.Find(rest) : nullptr;
    }
    AppendReencoded(out, rest, nullptr);
}

char* String_Append(char* owned, const char* text)
{
    TextBuilder out;
    TextBuilder_Append(&out, OrEmpty(owned));
    TextBuilder_Append(&out, OrEmpty(text));
    MEM_FREE(owned);
    return TakeText(&out);
}
