#include "Support/Support_JSON.h"

#include <json-c/json.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "Code/Code_Args.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPool.h"

namespace {

// ---------------------------------------------------------------------------
// Tokenizer

enum TokState : uint8_t {
    TS_EATWS,
    TS_START,
    TS_COMMENT_START,
    TS_COMMENT,
    TS_COMMENT_EOL,
    TS_COMMENT_END,
    TS_LITERAL,
    TS_STRING,
    TS_STRING_ESCAPE,
    TS_ESCAPE_UNICODE,
    TS_NUMBER,
    TS_ARRAY,
    TS_ARRAY_ADD,
    TS_ARRAY_SEP,
    TS_OBJECT_FIELD_START,
    TS_OBJECT_FIELD,
    TS_OBJECT_FIELD_END,
    TS_OBJECT_VALUE,
    TS_OBJECT_VALUE_ADD,
    TS_OBJECT_SEP,
};

// What the step over one character asks of the loop.
enum Action { ACT_NEXT, ACT_REDO, ACT_DONE_NEXT, ACT_DONE_REDO, ACT_FAIL };

constexpr uint32_t kNotACharacter = 0xFFFD;

// One character of the input: its length in bytes (0 at the end of the text)
// and its code point. Well-formed one- to three-byte sequences decode as
// such. A lead byte announces three bytes when its bit 0x20 is set, else two;
// when fewer bytes remain before the end (or a zero byte), the text ends at
// the lead byte. Any other malformed sequence (a stray continuation byte, a
// four-byte lead, a bad continuation, an overlong form) is one byte that is
// no character: it never reads as a quote, a backslash or white space, and a
// string keeps it as it is.
int ReadChar(const unsigned char* p, size_t avail, uint32_t* cp)
{
    if (avail == 0 || p[0] == 0) return 0;
    const unsigned b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    const size_t need = (b & 0x20) ? 3 : 2;
    for (size_t i = 1; i < need; ++i)
        if (i >= avail || p[i] == 0) return 0;
    *cp = kNotACharacter;
    if (need == 2) {
        if (b < 0xC2 || b > 0xDF || (p[1] & 0xC0) != 0x80) return 1;
        *cp = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        return 2;
    }
    if (b < 0xE0 || b > 0xEF || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 1;
    const uint32_t v = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (v < 0x800) return 1;
    *cp = v;
    return 3;
}

bool IsSpace(uint32_t c) { return c < 0x80 && isspace(static_cast<int>(c)); }

bool TextAppend(JSON_TOKENER* t, const void* bytes, size_t n)
{
    if (t->textLength + n + 1 > t->textCapacity) {
        size_t capacity = t->textCapacity ? t->textCapacity * 2 : 64;
        while (capacity < t->textLength + n + 1) capacity *= 2;
        char* grown = static_cast<char*>(MEM_REALLOC(t->text, capacity));
        if (!grown) return false;
        t->text = grown;
        t->textCapacity = capacity;
    }
    memcpy(t->text + t->textLength, bytes, n);
    t->textLength += n;
    t->text[t->textLength] = '\0';
    return true;
}

void TextReset(JSON_TOKENER* t)
{
    t->textLength = 0;
    if (t->text) t->text[0] = '\0';
}

bool AppendUTF8(JSON_TOKENER* t, uint32_t cp)
{
    unsigned char out[4];
    size_t n;
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    return TextAppend(t, out, n);
}

// A high surrogate escape not followed by its low half is written alone.
bool FlushHighSurrogate(JSON_TOKENER* t)
{
    if (!t->highSurrogate) return true;
    const uint32_t cp = t->highSurrogate;
    t->highSurrogate = 0;
    return AppendUTF8(t, cp);
}

int HexValue(uint32_t c)
{
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

bool IsNumberChar(uint32_t c) { return c < 0x80 && c != 0 && strchr("0123456789.+-eE", static_cast<int>(c)); }

locale_t CLocale()
{
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return s_locale;
}

// The number run in t->text: a real when it holds ".", "e" or "E", else a
// 32-bit integer; either scans the longest prefix it can. Integers beyond
// 32 bits become reals. Null with JSON_ERR_NUMBER when nothing scans.
json_object* ScanNumber(JSON_TOKENER* t)
{
    const char* s = t->text ? t->text : "";
    const char* end = s + t->textLength;
    if (!t->isReal) {
        int64_t v = 0;
        auto [ptr, ec] = std::from_chars(s, end, v);
        if (ec == std::errc() && v >= INT32_MIN && v <= INT32_MAX)
            return json_object_new_int(static_cast<int32_t>(v));
        // Integers of 64 bits are kept whole (a real would lose the low
        // digits of a 64-bit id the printer wrote).
        if (ec == std::errc()) return json_object_new_int64(v);
        if (ec != std::errc() && ec != std::errc::result_out_of_range) {
            t->error = JSON_ERR_NUMBER;
            return nullptr;
        }
        (void)ptr;
    }
    char* stop = nullptr;
    const locale_t c = CLocale();
    const double d = c ? strtod_l(s, &stop, c) : strtod(s, &stop);
    if (stop == s) {
        t->error = JSON_ERR_NUMBER;
        return nullptr;
    }
    return json_object_new_double(d);
}

void ResetLevel(JSON_TOKENER* t, int depth)
{
    JSON_TOKENER_LEVEL& level = t->stack[depth];
    level.state = TS_EATWS;
    level.savedState = TS_START;
    level.value = nullptr;
    level.current = nullptr;
    level.fieldName = nullptr;
}

void ReleaseLevels(JSON_TOKENER* t)
{
    for (int i = 0; i < kJSONMaxDepth; ++i) {
        JSON_TOKENER_LEVEL& level = t->stack[i];
        if (level.value) json_object_put(level.value);
        if (level.current) json_object_put(level.current);
        MEM_FREE(level.fieldName);
        level.value = nullptr;
        level.current = nullptr;
        level.fieldName = nullptr;
    }
    t->depth = 0;
}

char* CopyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(MEM_ALLOC_NOCLEAR(length + 1));
    if (!copy) return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The value at the current level is complete. At the top level the parse is
// over; otherwise the value goes up into the array or object that holds it.
bool PopValue(JSON_TOKENER* t)
{
    json_object* child = t->stack[t->depth].value;
    t->stack[t->depth].value = nullptr;
    --t->depth;
    JSON_TOKENER_LEVEL& level = t->stack[t->depth];
    if (level.state == TS_ARRAY_ADD) {
        if (json_object_array_add(level.value, child) != 0) {
            json_object_put(child);
            t->error = JSON_ERR_MEMORY;
            return false;
        }
        level.savedState = TS_ARRAY_SEP;
    } else {
        JSON_ObjectSet(level.value, level.fieldName ? level.fieldName : "", child);
        MEM_FREE(level.fieldName);
        level.fieldName = nullptr;
        level.savedState = TS_OBJECT_SEP;
    }
    level.state = TS_EATWS;
    return true;
}

// The value of the current level was completed by this character (consumed)
// or by the one before it (the character is read again).
Action ValueDone(JSON_TOKENER* t, bool consumed)
{
    if (t->depth == 0) return consumed ? ACT_DONE_NEXT : ACT_DONE_REDO;
    if (!PopValue(t)) return ACT_FAIL;
    return consumed ? ACT_NEXT : ACT_REDO;
}

Action Fail(JSON_TOKENER* t, JSONTokenError error)
{
    t->error = error;
    return ACT_FAIL;
}

Action PushLevel(JSON_TOKENER* t, uint8_t waitState)
{
    if (t->depth + 1 >= t->maxDepth) return Fail(t, JSON_ERR_DEPTH);
    t->stack[t->depth].state = waitState;
    ++t->depth;
    ResetLevel(t, t->depth);
    return ACT_REDO;
}

// One character c, whose bytes are raw[0 .. n - 1], in the current state.
Action Step(JSON_TOKENER* t, uint32_t c, const unsigned char* raw, int n)
{
    JSON_TOKENER_LEVEL& level = t->stack[t->depth];
    switch (level.state) {
    case TS_EATWS:
        if (IsSpace(c)) return ACT_NEXT;
        if (c == '/') {
            level.state = TS_COMMENT_START;
            return ACT_NEXT;
        }
        level.state = level.savedState;
        return ACT_REDO;

    case TS_COMMENT_START:
        if (c == '*') level.state = TS_COMMENT;
        else if (c == '/') level.state = TS_COMMENT_EOL;
        else return Fail(t, JSON_ERR_COMMENT);
        return ACT_NEXT;
    case TS_COMMENT:
        if (c == '*') level.state = TS_COMMENT_END;
        return ACT_NEXT;
    case TS_COMMENT_END:
        if (c == '/') level.state = TS_EATWS;
        else if (c != '*') level.state = TS_COMMENT;
        return ACT_NEXT;
    case TS_COMMENT_EOL:
        if (c == '\n') level.state = TS_EATWS;
        return ACT_NEXT;

    case TS_START:
        switch (c) {
        case '{':
            level.value = json_object_new_object();
            if (!level.value) return Fail(t, JSON_ERR_MEMORY);
            level.state = TS_EATWS;
            level.savedState = TS_OBJECT_FIELD_START;
            return ACT_NEXT;
        case '[':
            level.value = json_object_new_array();
            if (!level.value) return Fail(t, JSON_ERR_MEMORY);
            level.state = TS_EATWS;
            level.savedState = TS_ARRAY;
            return ACT_NEXT;
        case 'N': case 'n': case 'T': case 't': case 'F': case 'f': case 'I': case 'i':
            level.state = TS_LITERAL;
            t->position = 0;
            t->negative = false;
            TextReset(t);
            return ACT_REDO;
        case '"': case '\'':
            level.state = TS_STRING;
            t->quote = static_cast<char>(c);
            t->highSurrogate = 0;
            TextReset(t);
            return ACT_NEXT;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                level.state = TS_NUMBER;
                t->isReal = false;
                TextReset(t);
                return ACT_REDO;
            }
            return Fail(t, JSON_ERR_UNEXPECTED);
        }

    case TS_LITERAL: {
        // The first character chose the word ("n" then "a" chooses nan); the
        // rest must follow it in any case. "inf" and "nan" are what the
        // printer writes for infinite and undefined reals, so they read back.
        if (t->position == 0) t->quote = static_cast<char>(c | 0x20);
        if (t->position == 1 && t->quote == 'n' && (c | 0x20) == 'a') t->quote = 'N';
        const char first = t->quote;
        const char* word = first == 'n'   ? "null"
                           : first == 'N' ? "nan"
                           : first == 'i' ? "inf"
                           : first == 't' ? "true"
                                          : "false";
        const JSONTokenError error = first == 'n'                   ? JSON_ERR_NULL
                                     : first == 'N' || first == 'i' ? JSON_ERR_NUMBER
                                                                    : JSON_ERR_BOOLEAN;
        if (c >= 0x80 || tolower(static_cast<int>(c)) != word[t->position]) return Fail(t, error);
        if (word[++t->position] != '\0') return ACT_NEXT;
        if (first == 'N' || first == 'i') {
            const double magnitude = first == 'i' ? HUGE_VAL : std::nan("");
            level.value = json_object_new_double(t->negative ? -magnitude : magnitude);
        } else if (t->negative) {
            return Fail(t, JSON_ERR_NUMBER);
        } else {
            level.value = first == 'n' ? nullptr : json_object_new_boolean(first == 't');
        }
        if (first != 'n' && !level.value) return Fail(t, JSON_ERR_MEMORY);
        return ValueDone(t, true);
    }

    case TS_STRING:
    case TS_OBJECT_FIELD:
        if (c != '\\' && !FlushHighSurrogate(t)) return Fail(t, JSON_ERR_MEMORY);
        if (c == static_cast<unsigned char>(t->quote)) {
            if (level.state == TS_OBJECT_FIELD) {
                level.fieldName = CopyText(t->text ? t->text : "", t->textLength);
                if (!level.fieldName) return Fail(t, JSON_ERR_MEMORY);
                level.state = TS_EATWS;
                level.savedState = TS_OBJECT_FIELD_END;
                return ACT_NEXT;
            }
            level.value = json_object_new_string_len(t->text ? t->text : "", static_cast<int>(t->textLength));
            if (!level.value) return Fail(t, JSON_ERR_MEMORY);
            return ValueDone(t, true);
        }
        if (c == '\\') {
            level.savedState = level.state;
            level.state = TS_STRING_ESCAPE;
            return ACT_NEXT;
        }
        if (!TextAppend(t, raw, static_cast<size_t>(n))) return Fail(t, JSON_ERR_MEMORY);
        return ACT_NEXT;

    case TS_STRING_ESCAPE: {
        if (c != 'u' && !FlushHighSurrogate(t)) return Fail(t, JSON_ERR_MEMORY);
        char out;
        switch (c) {
        case '"': case '\\': case '/': out = static_cast<char>(c); break;
        case 'b': out = '\b'; break;
        case 'n': out = '\n'; break;
        case 'r': out = '\r'; break;
        case 't': out = '\t'; break;
        case 'u':
            t->position = 0;
            t->codePoint = 0;
            level.state = TS_ESCAPE_UNICODE;
            return ACT_NEXT;
        default:
            return Fail(t, JSON_ERR_STRING);
        }
        if (!TextAppend(t, &out, 1)) return Fail(t, JSON_ERR_MEMORY);
        level.state = level.savedState;
        return ACT_NEXT;
    }

    case TS_ESCAPE_UNICODE: {
        const int digit = HexValue(c);
        if (digit < 0) return Fail(t, JSON_ERR_STRING);
        t->codePoint = (t->codePoint << 4) | static_cast<uint32_t>(digit);
        if (++t->position < 4) return ACT_NEXT;
        level.state = level.savedState;
        const uint32_t cp = t->codePoint;
        bool ok = true;
        if (t->highSurrogate && cp >= 0xDC00 && cp <= 0xDFFF) {
            // A complete pair is one character above U+FFFF.
            ok = AppendUTF8(t, 0x10000 + ((t->highSurrogate - 0xD800) << 10) + (cp - 0xDC00));
            t->highSurrogate = 0;
        } else {
            ok = FlushHighSurrogate(t);
            if (cp >= 0xD800 && cp <= 0xDBFF) t->highSurrogate = cp;
            else if (ok) ok = AppendUTF8(t, cp);
        }
        if (!ok) return Fail(t, JSON_ERR_MEMORY);
        return ACT_NEXT;
    }

    case TS_NUMBER:
        if ((c | 0x20) == 'i' || (c | 0x20) == 'n') {
            // "-inf", "-nan": a literal after the minus sign.
            if (t->textLength != 1 || t->text[0] != '-') return Fail(t, JSON_ERR_NUMBER);
            level.state = TS_LITERAL;
            t->position = 0;
            t->negative = true;
            return ACT_REDO;
        }
        if (IsNumberChar(c)) {
            if (c == '.' || c == 'e' || c == 'E') t->isReal = true;
            if (!TextAppend(t, raw, 1)) return Fail(t, JSON_ERR_MEMORY);
            return ACT_NEXT;
        }
        level.value = ScanNumber(t);
        if (!level.value) return Fail(t, t->error ? t->error : JSON_ERR_MEMORY);
        return ValueDone(t, false);

    case TS_ARRAY:
        if (c == ']') return ValueDone(t, true);
        return PushLevel(t, TS_ARRAY_ADD);
    case TS_ARRAY_SEP:
        if (c == ']') return ValueDone(t, true);
        if (c != ',') return Fail(t, JSON_ERR_ARRAY);
        level.state = TS_EATWS;
        level.savedState = TS_ARRAY;
        return ACT_NEXT;

    case TS_OBJECT_FIELD_START:
        if (c == '}') return ValueDone(t, true);
        if (c != '"' && c != '\'') return Fail(t, JSON_ERR_KEY_NAME);
        level.state = TS_OBJECT_FIELD;
        t->quote = static_cast<char>(c);
        t->highSurrogate = 0;
        TextReset(t);
        return ACT_NEXT;
    case TS_OBJECT_FIELD_END:
        if (c != ':') return Fail(t, JSON_ERR_KEY_SEPARATOR);
        level.state = TS_EATWS;
        level.savedState = TS_OBJECT_VALUE;
        return ACT_NEXT;
    case TS_OBJECT_VALUE:
        return PushLevel(t, TS_OBJECT_VALUE_ADD);
    case TS_OBJECT_SEP:
        if (c == '}') return ValueDone(t, true);
        if (c != ',') return Fail(t, JSON_ERR_VALUE_SEPARATOR);
        level.state = TS_EATWS;
        level.savedState = TS_OBJECT_FIELD_START;
        return ACT_NEXT;

    default:
        // TS_ARRAY_ADD and TS_OBJECT_VALUE_ADD wait on a level below.
        return Fail(t, JSON_ERR_UNEXPECTED);
    }
}

}  // namespace

const char* JSON_ErrorText(JSONTokenError error)
{
    switch (error) {
    case JSON_ERR_NONE: return "success";
    case JSON_ERR_DEPTH: return "nesting too deep";
    case JSON_ERR_EOF: return "unexpected end of data";
    case JSON_ERR_UNEXPECTED: return "unexpected character";
    case JSON_ERR_NULL: return "null expected";
    case JSON_ERR_BOOLEAN: return "boolean expected";
    case JSON_ERR_NUMBER: return "number expected";
    case JSON_ERR_ARRAY: return "array value separator ',' expected";
    case JSON_ERR_KEY_NAME: return "quoted object property name expected";
    case JSON_ERR_KEY_SEPARATOR: return "object property name separator ':' expected";
    case JSON_ERR_VALUE_SEPARATOR: return "object value separator ',' expected";
    case JSON_ERR_STRING: return "invalid string sequence";
    case JSON_ERR_COMMENT: return "expected comment";
    case JSON_ERR_MEMORY: return "out of memory";
    }
    return "unknown error";
}

JSON_TOKENER* JSON_TokenerNew()
{
    JSON_TOKENER* t = Mem_New<JSON_TOKENER>();
    if (!t) return nullptr;
    t->maxDepth = kJSONMaxDepth;
    return t;
}

void JSON_TokenerFree(JSON_TOKENER* t)
{
    if (!t) return;
    ReleaseLevels(t);
    MEM_FREE(t->text);
    Mem_Delete(t);
}

json_object* JSON_Tokenize(JSON_TOKENER* t, const char* text, int64_t length)
{
    ReleaseLevels(t);
    if (t->maxDepth < 1 || t->maxDepth > kJSONMaxDepth) t->maxDepth = kJSONMaxDepth;
    ResetLevel(t, 0);
    TextReset(t);
    t->offset = 0;
    t->position = 0;
    t->codePoint = 0;
    t->highSurrogate = 0;
    t->isReal = false;
    t->quote = 0;
    t->error = JSON_ERR_NONE;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const size_t avail = !p ? 0 : length < 0 ? SIZE_MAX : static_cast<size_t>(length);
    bool done = false;
    while (!done) {
        uint32_t c = 0;
        const size_t at = static_cast<size_t>(t->offset);
        const int n = ReadChar(p + at, avail - at, &c);
        if (n == 0) break;
        Action action;
        do action = Step(t, c, p + at, n);
        while (action == ACT_REDO);
        switch (action) {
        case ACT_FAIL:
            ReleaseLevels(t);
            return nullptr;
        case ACT_DONE_NEXT:
            t->offset += n;
            done = true;
            break;
        case ACT_DONE_REDO:
            done = true;
            break;
        default:
            t->offset += n;
            break;
        }
    }
    if (!done) {
        // The end of the text finishes a number run; anything else still
        // open is cut short.
        if (t->depth == 0 && t->stack[0].state == TS_NUMBER) {
            t->stack[0].value = ScanNumber(t);
            if (!t->stack[0].value) {
                if (!t->error) t->error = JSON_ERR_MEMORY;
                ReleaseLevels(t);
                return nullptr;
            }
        } else {
            t->error = JSON_ERR_EOF;
            ReleaseLevels(t);
            return nullptr;
        }
    }
    json_object* result = t->stack[0].value;
    t->stack[0].value = nullptr;
    ReleaseLevels(t);
    return result;
}

json_object* JSON_Parse(const char* text, JSONTokenError* error)
{
    JSON_TOKENER* t = JSON_TokenerNew();
    if (!t) {
        if (error) *error = JSON_ERR_MEMORY;
        return nullptr;
    }
    json_object* result = JSON_Tokenize(t, text, -1);
    if (error) *error = t->error;
    JSON_TokenerFree(t);
    return result;
}

bool JSON_RestIsBlank(const char* text)
{
    if (!text) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        if (*p < 0x80 && isspace(*p)) {
            ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = strstr(reinterpret_cast<const char*>(p + 2), "*/");
            if (!end) return false;
            p = reinterpret_cast<const unsigned char*>(end + 2);
        } else if (p[0] == '/' && p[1] == '/') {
            const char* end = strchr(reinterpret_cast<const char*>(p + 2), '\n');
            if (!end) return false;
            p = reinterpret_cast<const unsigned char*>(end + 1);
        } else {
            return false;
        }
    }
    return true;
}

void JSON_ObjectSet(json_object* object, const char* name, json_object* value)
{
    if (!name) name = "";
    json_object_object_del(object, name);
    if (json_object_object_add(object, name, value) != 0) json_object_put(value);
}

// ---------------------------------------------------------------------------
// Printer

namespace {

void AppendEscaped(TextBuilder* b, const char* s, size_t length)
{
    static const char kHex[] = "0123456789abcdef";
    size_t run = 0;  // start of the bytes that need no escape
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char escape[7];
        size_t n = 2;
        switch (c) {
        case '"': memcpy(escape, "\\\"", 2); break;
        case '\\': memcpy(escape, "\\\\", 2); break;
        case '/': memcpy(escape, "\\/", 2); break;
        case '\b': memcpy(escape, "\\b", 2); break;
        case '\t': memcpy(escape, "\\t", 2); break;
        case '\n': memcpy(escape, "\\n", 2); break;
        case '\r': memcpy(escape, "\\r", 2); break;
        default:
            if (c >= 0x20) continue;
            memcpy(escape, "\\u00", 4);
            escape[4] = kHex[c >> 4];
            escape[5] = kHex[c & 15];
            n = 6;
            break;
        }
        TextBuilder_Append(b, s + run, i - run);
        TextBuilder_Append(b, escape, n);
        run = i + 1;
    }
    TextBuilder_Append(b, s + run, length - run);
}

void AppendQuoted(TextBuilder* b, const char* s, size_t length)
{
    TextBuilder_Append(b, "\"", 1);
    AppendEscaped(b, s, length);
    TextBuilder_Append(b, "\"", 1);
}

}  // namespace

size_t JSON_FormatFixed(char* buffer, size_t size, double d, int decimals)
{
    if (!buffer || size == 0) return 0;
    auto [end, ec] = std::to_chars(buffer, buffer + size - 1, d, std::chars_format::fixed, decimals);
    if (ec != std::errc()) {
        buffer[0] = '\0';
        return 0;
    }
    *end = '\0';
    return static_cast<size_t>(end - buffer);
}

void JSON_AppendText(TextBuilder* b, json_object* o)
{
    switch (json_object_get_type(o)) {
    case json_type_null:
        TextBuilder_Append(b, "null", 4);
        return;
    case json_type_boolean:
        if (json_object_get_boolean(o)) TextBuilder_Append(b, "true", 4);
        else TextBuilder_Append(b, "false", 5);
        return;
    case json_type_double: {
        char text[kJSONNumberTextSize];
        const size_t n = JSON_FormatFixed(text, sizeof text, json_object_get_double(o), 6);
        TextBuilder_Append(b, text, n);
        return;
    }
    case json_type_int: {
        char text[24];
        auto [end, ec] = std::to_chars(text, text + sizeof text, json_object_get_int64(o));
        if (ec == std::errc()) TextBuilder_Append(b, text, static_cast<size_t>(end - text));
        return;
    }
    case json_type_string:
        AppendQuoted(b, json_object_get_string(o), static_cast<size_t>(json_object_get_string_len(o)));
        return;
    case json_type_object: {
        TextBuilder_Append(b, "{", 1);
        bool first = true;
        json_object_iterator it = json_object_iter_begin(o);
        const json_object_iterator itEnd = json_object_iter_end(o);
        while (!json_object_iter_equal(&it, &itEnd)) {
            TextBuilder_Append(b, first ? " " : ", ", first ? 1 : 2);
            first = false;
            const char* name = json_object_iter_peek_name(&it);
            AppendQuoted(b, name, strlen(name));
            TextBuilder_Append(b, ": ", 2);
            JSON_AppendText(b, json_object_iter_peek_value(&it));
            json_object_iter_next(&it);
        }
        TextBuilder_Append(b, " }", 2);
        return;
    }
    case json_type_array: {
        TextBuilder_Append(b, "[", 1);
        const size_t count = json_object_array_length(o);
        for (size_t i = 0; i < count; ++i) {
            TextBuilder_Append(b, i == 0 ? " " : ", ", i == 0 ? 1 : 2);
            JSON_AppendText(b, json_object_array_get_idx(o, i));
        }
        TextBuilder_Append(b, " ]", 2);
        return;
    }
    }
}

char* JSON_ToText(json_object* object)
{
    TextBuilder b;
    JSON_AppendText(&b, object);
    return b.start;
}

// ---------------------------------------------------------------------------
// Script values and containers

namespace {

// The containers open on the way down from the top-level one.
struct EncodePath {
    const void* open[kJSONMaxDepth];
    int depth = 0;

    // Opens a container; false when it is open already (it holds itself).
    bool Push(const void* container)
    {
        for (int i = 0; i < depth; ++i)
            if (open[i] == container) return false;
        open[depth++] = container;
        return true;
    }
    void Pop() { --depth; }
    // Whether the container just opened may hold values: one on the last
    // level stays empty, since its values would be too deep to read back.
    bool RoomForValues() const { return depth < kJSONMaxDepth; }
};

json_object* ValueToObject(const RValue* value, EncodePath& path);

bool MemberName(const RValue* key, char* buffer, size_t size, const char** name)
{
    int64_t n;
    switch (key->Kind()) {
    case VALUE_STRING:
        *name = key->pStr && key->pStr->text ? key->pStr->text : "";
        return true;
    case VALUE_REAL:
    case VALUE_BOOL:
        n = Real_ToInt64(key->val);
        break;
    case VALUE_INT32:
        n = key->v32;
        break;
    case VALUE_INT64:
        n = key->v64;
        break;
    default:
        return false;
    }
    auto [end, ec] = std::to_chars(buffer, buffer + size - 1, n);
    if (ec != std::errc()) return false;
    *end = '\0';
    *name = buffer;
    return true;
}

json_object* MapToObject(CDS_Map* map, EncodePath& path)
{
    if (!path.Push(map)) return nullptr;
    json_object* object = json_object_new_object();
    if (object && path.RoomForValues()) {
        map->ForEach([&](CDS_MapEntry* entry) {
            char number[24];
            const char* name;
            if (MemberName(&entry->key, number, sizeof number, &name))
                JSON_ObjectSet(object, name, ValueToObject(&entry->value, path));
        });
    }
    path.Pop();
    return object;
}

json_object* ListToObject(CDS_List* list, EncodePath& path)
{
    if (!path.Push(list)) return nullptr;
    json_object* array = json_object_new_array();
    if (array && path.RoomForValues()) {
        for (int32_t i = 0; i < list->count; ++i) {
            json_object* element = ValueToObject(&list->items[i], path);
            if (json_object_array_add(array, element) != 0) json_object_put(element);
        }
    }
    path.Pop();
    return array;
}

json_object* ArrayToObject(const RValue* arrayValue, EncodePath& path)
{
    const CSharedArray* record = arrayValue->pArr;
    if (!path.Push(record)) return nullptr;
    json_object* array = json_object_new_array();
    if (array && record && path.RoomForValues()) {
        for (int32_t r = 0; r < record->rowCount; ++r) {
            const CSharedArrayRow& row = record->rows[r];
            for (int32_t i = 0; i < row.length; ++i) {
                json_object* element = ValueToObject(&row.items[i], path);
                if (json_object_array_add(array, element) != 0) json_object_put(element);
            }
        }
    }
    path.Pop();
    return array;
}

json_object* ValueToObject(const RValue* value, EncodePath& path)
{
    if (DS_IsOwnedMark(value)) {
        // Only the container the mark was made for: an owned one that was
        // destroyed may have left its index to an unrelated one.
        if (value->kind & KIND_MARK_MAP) {
            CDS_Map* map = DS_OwnedMap(value);
            return map ? MapToObject(map, path) : nullptr;
        }
        CDS_List* list = DS_OwnedList(value);
        return list ? ListToObject(list, path) : nullptr;
    }
    switch (value->Kind()) {
    case VALUE_REAL:
        return json_object_new_double(value->val);
    case VALUE_STRING:
        if (!value->pStr || !value->pStr->text) return json_object_new_string("");
        return json_object_new_string_len(value->pStr->text, value->pStr->length);
    case VALUE_ARRAY:
        return ArrayToObject(value, path);
    case VALUE_UNDEFINED:
        return json_object_new_object();
    case VALUE_INT32:
        return json_object_new_int(value->v32);
    case VALUE_INT64:
        return json_object_new_int64(value->v64);  // whole: 64-bit ids must survive a save
    case VALUE_BOOL:
        return json_object_new_boolean(value->val != 0.0);
    default:
        return nullptr;
    }
}

// A JSON object or array as a new container held by a marked value; any
// other JSON value as a plain one.
void MemberToValue(json_object* member, RValue* out)
{
    switch (json_object_get_type(member)) {
    case json_type_object:
        DS_SetOwnedIndex(out, KIND_MARK_MAP, JSON_ToDSMap(member));
        return;
    case json_type_array:
        DS_SetOwnedIndex(out, KIND_MARK_LIST, JSON_ToDSList(member));
        return;
    default:
        JSON_ObjectToValue(member, out);
        return;
    }
}

}  // namespace

json_object* JSON_ValueToObject(const RValue* value)
{
    if (!value) return nullptr;
    DSLockGuard lock;
    EncodePath path;
    return ValueToObject(value, path);
}

json_object* JSON_FromDSMap(CDS_Map* map)
{
    if (!map) return nullptr;
    DSLockGuard lock;
    EncodePath path;
    return MapToObject(map, path);
}

json_object* JSON_FromDSList(CDS_List* list)
{
    if (!list) return nullptr;
    DSLockGuard lock;
    EncodePath path;
    return ListToObject(list, path);
}

json_object* JSON_FromArray(const RValue* arrayValue)
{
    if (!arrayValue || arrayValue->Kind() != VALUE_ARRAY) return nullptr;
    DSLockGuard lock;
    EncodePath path;
    return ArrayToObject(arrayValue, path);
}

void JSON_ObjectToValue(json_object* object, RValue* out)
{
    switch (json_object_get_type(object)) {
    case json_type_boolean:
        RValue_SetReal(out, json_object_get_boolean(object) ? 1.0 : 0.0);
        return;
    case json_type_double:
        RValue_SetReal(out, json_object_get_double(object));
        return;
    case json_type_int: {
        // A real when it holds the integer exactly, else the 64-bit integer.
        const int64_t v = json_object_get_int64(object);
        if (v >= -kJSONExactIntegerLimit && v <= kJSONExactIntegerLimit) RValue_SetReal(out, static_cast<double>(v));
        else RValue_SetInt64(out, v);
        return;
    }
    case json_type_string:
        RValue_SetStringLen(out, json_object_get_string(object),
                            static_cast<size_t>(json_object_get_string_len(object)));
        return;
    default:
        RValue_SetUndefined(out);
        return;
    }
}

void JSON_FillDSMap(json_object* object, CDS_Map* map)
{
    if (!map || json_object_get_type(object) != json_type_object) return;
    DSLockGuard lock;
    json_object_iterator it = json_object_iter_begin(object);
    const json_object_iterator itEnd = json_object_iter_end(object);
    for (; !json_object_iter_equal(&it, &itEnd); json_object_iter_next(&it)) {
        json_object* member = json_object_iter_peek_value(&it);
        if (!member) continue;
        RValue key = RValue_Undefined();
        RValue value = RValue_Undefined();
        RValue_SetString(&key, json_object_iter_peek_name(&it));
        MemberToValue(member, &value);
        // A key already there keeps its value; a container made for the
        // refused value would be left in its pool with no holder.
        if (!map->Add(&key, &value) && DS_IsOwnedMark(&value)) DS_DestroyOwned(&value);
        RValue_SetUndefined(&key);
        RValue_SetUndefined(&value);
    }
}

void JSON_FillDSList(json_object* array, CDS_List* list)
{
    if (!list || json_object_get_type(array) != json_type_array) return;
    DSLockGuard lock;
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        RValue value = RValue_Undefined();
        if (element) MemberToValue(element, &value);
        else RValue_SetReal(&value, 0.0);
        list->Add(&value);
        RValue_SetUndefined(&value);
    }
}

int32_t JSON_ToDSMap(json_object* object)
{
    if (json_object_get_type(object) != json_type_object) return -1;
    DSLockGuard lock;
    CDS_Map* map = Mem_New<CDS_Map>();
    if (!map) return -1;
    JSON_FillDSMap(object, map);
    const int32_t index = DS_AddMap(map);
    if (index < 0) Mem_Delete(map);
    return index;
}

int32_t JSON_ToDSList(json_object* array)
{
    if (json_object_get_type(array) != json_type_array) return -1;
    DSLockGuard lock;
    CDS_List* list = Mem_New<CDS_List>();
    if (!list) return -1;
    JSON_FillDSList(array, list);
    const int32_t index = DS_AddList(list);
    if (index < 0) list->Delete(1);
    return index;
}

void DSMap_ToJSONText(int32_t index, char** text)
{
    if (!text) return;
    DSLockGuard lock;
    CDS_Map* map = DSMap_Get(index);
    if (!map) return;
    json_object* object = JSON_FromDSMap(map);
    MEM_FREE(*text);
    *text = JSON_ToText(object);
    json_object_put(object);
}

int32_t DSMap_FromJSONText(const char* text, int32_t index)
{
    JSONTokenError error;
    json_object* object = JSON_Parse(text, &error);
    if (error != JSON_ERR_NONE || json_object_get_type(object) != json_type_object) {
        json_object_put(object);
        return -1;
    }
    int32_t result = -1;
    {
        DSLockGuard lock;
        if (index < 0) {
            result = JSON_ToDSMap(object);
        } else if (CDS_Map* map = DSMap_Get(index)) {
            JSON_FillDSMap(object, map);
        }
    }
    json_object_put(object);
    return result;
}

namespace {

// A new map whose one member "default" is the value (taken over).
int32_t DefaultMap(json_object* value)
{
    json_object* wrapper = json_object_new_object();
    if (!wrapper) {
        json_object_put(value);
        return -1;
    }
    JSON_ObjectSet(wrapper, "default", value);
    const int32_t index = JSON_ToDSMap(wrapper);
    json_object_put(wrapper);
    return index;
}

int32_t DefaultMapOfText(const char* text)
{
    json_object* value = json_object_new_string(text);
    return value ? DefaultMap(value) : -1;
}

int32_t DecodeText(const char* text)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    const size_t length = strlen(text);
    size_t first = 0;
    while (first < length && isspace(s[first])) ++first;
    size_t last = length;
    while (last > first && isspace(s[last - 1])) --last;
    if (first == last) return DefaultMapOfText(text);

    if (s[first] == '{' && s[last - 1] == '}') {
        // An object: its members (what follows it is not read).
        JSONTokenError error;
        json_object* object = JSON_Parse(text, &error);
        if (error == JSON_ERR_NONE && json_object_get_type(object) == json_type_object) {
            const int32_t index = JSON_ToDSMap(object);
            json_object_put(object);
            return index;
        }
        json_object_put(object);
    } else if (s[first] == '[' && s[last - 1] == ']') {
        // An array, as if it stood as the value of "default" in an object:
        // one level less for its own nesting, and only white space or
        // comments after it.
        JSON_TOKENER* t = JSON_TokenerNew();
        if (t) {
            t->maxDepth = kJSONMaxDepth - 1;
            json_object* array = JSON_Tokenize(t, text, -1);
            const bool whole = t->error == JSON_ERR_NONE && json_object_get_type(array) == json_type_array &&
                               JSON_RestIsBlank(text + t->offset);
            JSON_TokenerFree(t);
            if (whole) return DefaultMap(array);
            json_object_put(array);
        }
    }
    // Any other text is the string under "default", as it is.
    return DefaultMapOfText(text);
}

}  // namespace

void F_JSONEncode(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    char* text = nullptr;
    if (argc >= 1) DSMap_ToJSONText(KQGI32(args, 0), &text);
    RValue_SetString(result, text ? text : "");
    MEM_FREE(text);
}

void F_JSONDecode(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t index = -1;
    if (argc >= 1) {
        const RValue* argument = &args[0];
        if (argument->Kind() == VALUE_STRING && argument->pStr && argument->pStr->text) {
            index = DecodeText(argument->pStr->text);
        } else {
            // A number: its text with two decimals, as a string.
            char text[kJSONNumberTextSize];
            JSON_FormatFixed(text, sizeof text, KQGR(args, 0), 2);
            index = DefaultMapOfText(text);
        }
    }
    RValue_SetReal(result, index);
}

void JSON_RegisterFunctions()
{
    Builtin_Register("json_encode", F_JSONEncode, 1, 1);
    Builtin_Register("json_decode", F_JSONDecode, 1, 1);
}
