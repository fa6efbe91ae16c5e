/*
 * Reads JSON text into values and prints json-c objects back as text. JSON_TokenizeInto takes
 * characters from ReadChar and passes them to Step, a state machine over a stack of levels: an
 * array or object waits on its level while an element is read one level deeper. Finished values go
 * to a JSONValueSink, and PopValue has the sink attach each nested one to its holder.
 * JsonObjectSink keeps json-c objects in the tokenizer's own levels, where JSON_Tokenize picks up
 * the root. Printing is separate: JSON_AppendText walks an object recursively into a TextBuilder.
 */
#include "Support/Support_JSON.h"

#include <json-c/json.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPool.h"

namespace {

// ---------------------------------------------------------------------------
// Tokenizer

enum TokState : uint8_t {
    // Skips white space and comments, then goes on in the level's savedState. Setting the pair
    // (TS_EATWS, next state) is how blanks are allowed between tokens.
    TS_EATWS,
    TS_START,
    // The comment states leave savedState alone and end in TS_EATWS, so a comment may stand
    // wherever white space is skipped.
    TS_COMMENT_START,
    TS_COMMENT,
    TS_COMMENT_EOL,
    TS_COMMENT_END,
    TS_LITERAL,
    TS_STRING,
    // While an escape is read, savedState holds TS_STRING or TS_OBJECT_FIELD, the state to return
    // to.
    TS_STRING_ESCAPE,
    TS_ESCAPE_UNICODE,
    TS_NUMBER,
    TS_ARRAY,
    // Waiting states: this one and TS_OBJECT_VALUE_ADD mark a container whose element is being
    // read one level deeper. PopValue tells arrays from objects by them.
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

// Stands for a malformed byte. It is above the ASCII range, so it matches no token, and strings
// store the raw bytes instead of this value.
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
    // Returning 0 ends the text for the caller, so a zero byte ends it even when more bytes are
    // available.
    if (avail == 0 || p[0] == 0) return 0;
    const unsigned b = p[0];
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    // 0xC3 asks for two bytes and 0xE2 for three. 0xF0 also asks for three, but is then taken as a
    // single byte below.
    const size_t need = (b & 0x20) ? 3 : 2;
    for (size_t i = 1; i < need; ++i)
        if (i >= avail || p[i] == 0) return 0;
    *cp = kNotACharacter;
    if (need == 2) {
        // Leads 0xC0 and 0xC1 could only encode values below 0x80, so they count as overlong.
        if (b < 0xC2 || b > 0xDF || (p[1] & 0xC0) != 0x80) return 1;
        *cp = ((b & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        return 2;
    }
    if (b < 0xE0 || b > 0xEF || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 1;
    const uint32_t v = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    // Three bytes for a value below 0x800 are overlong. Surrogate values pass, and AppendUTF8
    // writes a lone surrogate in that same form.
    if (v < 0x800) return 1;
    *cp = v;
    return 3;
}

// The range test comes first because isspace accepts only unsigned char values and EOF, and code
// points can be larger.
bool IsSpace(uint32_t c) { return c < 0x80 && isspace(static_cast<int>(c)); }

// Appends to the tokenizer's shared text buffer and keeps it zero-terminated, which strtod in
// ScanNumber needs. When growing fails, the recorded text, length and capacity stay as they were.
bool TextAppend(JSON_TOKENER* t, const void* bytes, size_t n)
{
    if (t->textLength + n + 1 > t->textCapacity) {
        // The extra byte is for the terminator: 60 bytes held plus 10 new ones need 71, so a
        // capacity of 64 doubles to 128.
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

// Keeps the allocation for the next token. The pointer is null until the first append, so readers
// of t->text put "" in its place.
void TextReset(JSON_TOKENER* t)
{
    t->textLength = 0;
    if (t->text) t->text[0] = '\0';
}

// Takes any code point up to 0x10FFFF, including lone surrogates, which become three bytes: U+D83D
// gives ED A0 BD.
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
    // Cleared once taken, so the surrogate is written a single time.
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

// strchr would also find the terminator for 0, and would cut a larger code point down to a char,
// so both are excluded first.
bool IsNumberChar(uint32_t c) { return c < 0x80 && c != 0 && strchr("0123456789.+-eE", static_cast<int>(c)); }

// Gives strtod_l a "C" locale, so "." is the decimal point whatever the process locale says. It is
// created on first use and kept; when creation fails, ScanNumber falls back to plain strtod.
locale_t CLocale()
{
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return s_locale;
}

// The number run in t->text: a real when it holds ".", "e" or "E", else a
// 32-bit integer; either scans the longest prefix it can. Integers beyond
// 64 bits become reals. False with JSON_ERR_NUMBER when nothing scans.
bool ScanNumber(JSON_TOKENER* t, JSONScalar* out)
{
    const char* s = t->text ? t->text : "";
    const char* end = s + t->textLength;
    if (!t->isReal) {
        int64_t v = 0;
        // from_chars stops at the first character that does not fit, so a run such as "12-3" gives
        // 12. A "-" alone scans nothing and is an error.
        auto [ptr, ec] = std::from_chars(s, end, v);
        (void)ptr;
        if (ec == std::errc()) {
            // Integers of 64 bits are kept whole (a real would lose the low
            // digits of a 64-bit id the printer wrote).
            out->kind = v >= INT32_MIN && v <= INT32_MAX ? JSONScalar::INT32 : JSONScalar::INT64;
            out->integer = v;
            return true;
        }
        // A number that is merely too large falls through to the real scan: 9223372036854775808
        // becomes a real, not an error.
        if (ec != std::errc::result_out_of_range) {
            t->error = JSON_ERR_NUMBER;
            return false;
        }
    }
    char* stop = nullptr;
    const locale_t c = CLocale();
    const double d = c ? strtod_l(s, &stop, c) : strtod(s, &stop);
    // Nothing scanned: the run "-e5", for example, holds no digit before the exponent.
    if (stop == s) {
        t->error = JSON_ERR_NUMBER;
        return false;
    }
    out->kind = JSONScalar::REAL;
    out->real = d;
    return true;
}

// Prepares a level for a new value, with leading blanks allowed. The pointers are overwritten
// without a release, so the level must not own anything at this point; ReleaseLevels or the sink's
// Attach has emptied it before.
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
    // Goes over the whole stack, not just up to depth. The pointers are nulled after release, so
    // repeated calls do not release anything twice.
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


// The value at the current level is complete. At the top level the parse is
// over; otherwise the value goes up into the array or object that holds it.
bool PopValue(JSON_TOKENER* t, JSONValueSink* sink)
{
    // The depth drops first: Attach is given the holder's depth and finds the finished value one
    // level below it.
    --t->depth;
    JSON_TOKENER_LEVEL& level = t->stack[t->depth];
    if (!sink->Attach(t->depth)) {
        t->error = JSON_ERR_MEMORY;
        return false;
    }
    // The waiting state tells which container this is, and so which separator or closing bracket
    // must follow.
    level.savedState = level.state == TS_ARRAY_ADD ? TS_ARRAY_SEP : TS_OBJECT_SEP;
    level.state = TS_EATWS;
    return true;
}

// The value of the current level was completed by this character (consumed)
// or by the one before it (the character is read again).
Action ValueDone(JSON_TOKENER* t, JSONValueSink* sink, bool consumed)
{
    // A number ends at a character that is not part of it, so consumed is false there. In "[1,2]"
    // the first comma ends the 1 and is then read again as the separator.
    if (t->depth == 0) return consumed ? ACT_DONE_NEXT : ACT_DONE_REDO;
    if (!PopValue(t, sink)) return ACT_FAIL;
    return consumed ? ACT_NEXT : ACT_REDO;
}

Action Fail(JSON_TOKENER* t, JSONTokenError error)
{
    t->error = error;
    return ACT_FAIL;
}

Action PushLevel(JSON_TOKENER* t, uint8_t waitState)
{
    // Levels 0 to maxDepth - 1 may be used. An empty array or object needs no further level, as
    // its closing bracket is seen before a push.
    if (t->depth + 1 >= t->maxDepth) return Fail(t, JSON_ERR_DEPTH);
    t->stack[t->depth].state = waitState;
    ++t->depth;
    // The new level starts in TS_EATWS, and the redo hands it the current character, which is the
    // first one of the element.
    ResetLevel(t, t->depth);
    return ACT_REDO;
}

// One character c, whose bytes are raw[0 .. n - 1], in the current state.
Action Step(JSON_TOKENER* t, JSONValueSink* sink, uint32_t c, const unsigned char* raw, int n)
{
    // The depth can change inside this call; this reference stays on the level that was current
    // when the character came in.
    JSON_TOKENER_LEVEL& level = t->stack[t->depth];
    switch (level.state) {
    case TS_EATWS:
        if (IsSpace(c)) return ACT_NEXT;
        if (c == '/') {
            level.state = TS_COMMENT_START;
            return ACT_NEXT;
        }
        // The character belongs to the next token, so it is read again in the state that was
        // waiting.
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
        // A line comment ends only at a newline. One that the text's end cuts off before a value
        // leaves the parse incomplete, giving JSON_ERR_EOF.
        if (c == '\n') level.state = TS_EATWS;
        return ACT_NEXT;

    case TS_START:
        switch (c) {
        case '{':
            // The container is created at its opening bracket, before its contents are known, so
            // that elements can be attached as they finish.
            if (!sink->Object(t->depth)) return Fail(t, JSON_ERR_MEMORY);
            level.state = TS_EATWS;
            level.savedState = TS_OBJECT_FIELD_START;
            return ACT_NEXT;
        case '[':
            if (!sink->Array(t->depth)) return Fail(t, JSON_ERR_MEMORY);
            level.state = TS_EATWS;
            level.savedState = TS_ARRAY;
            return ACT_NEXT;
        case 'N': case 'n': case 'T': case 't': case 'F': case 'f': case 'I': case 'i':
            level.state = TS_LITERAL;
            t->position = 0;
            // Must be reset here, because the TS_NUMBER state sets it to true when a minus sign
            // comes before a literal.
            t->negative = false;
            TextReset(t);
            // The first letter is read again so that TS_LITERAL matches it like the others.
            return ACT_REDO;
        case '"': case '\'':
            level.state = TS_STRING;
            // Either quote may open a string, and the same one must close it; the other is then an
            // ordinary character.
            t->quote = static_cast<char>(c);
            t->highSurrogate = 0;
            TextReset(t);
            return ACT_NEXT;
        default:
            // A number must start with a digit or "-". A leading "+" or "." is refused here,
            // although both may occur later in a run.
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
        // quote serves here as the word selector, and capital "N" marks nan. Both words start with
        // "n", so the choice can be made only at the second letter: "na" moves from "null" to
        // "nan", and the match below then uses the new word.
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
        // The word is complete at its last letter without a look at what follows. In "nullx" the
        // null is finished, and the x is left to the holding container or, at the top level,
        // unread.
        if (word[++t->position] != '\0') return ACT_NEXT;
        // For null nothing is set below, so the scalar goes to the sink with its default kind.
        JSONScalar value;
        if (first == 'N' || first == 'i') {
            const double magnitude = first == 'i' ? HUGE_VAL : std::nan("");
            value.kind = JSONScalar::REAL;
            value.real = t->negative ? -magnitude : magnitude;
        } else if (t->negative) {
            // A minus sign may stand before inf and nan only, so "-null" fails once the word is
            // complete.
            return Fail(t, JSON_ERR_NUMBER);
        } else if (first != 'n') {
            value.kind = JSONScalar::BOOLEAN;
            value.boolean = first == 't';
        }
        if (!sink->Scalar(t->depth, value)) return Fail(t, JSON_ERR_MEMORY);
        return ValueDone(t, sink, true);
    }

    case TS_STRING:
    case TS_OBJECT_FIELD:
        // A pending high surrogate can pair only with an escape that follows at once, so any other
        // character, the closing quote included, writes it out first. A backslash may still bring
        // the low half, so TS_STRING_ESCAPE decides then.
        if (c != '\\' && !FlushHighSurrogate(t)) return Fail(t, JSON_ERR_MEMORY);
        if (c == static_cast<unsigned char>(t->quote)) {
            if (level.state == TS_OBJECT_FIELD) {
                // The text lies in a buffer that the next string or number overwrites, so a sink
                // that needs the name later must copy it.
                if (!sink->Name(t->depth, t->text ? t->text : "", t->textLength)) return Fail(t, JSON_ERR_MEMORY);
                level.state = TS_EATWS;
                level.savedState = TS_OBJECT_FIELD_END;
                return ACT_NEXT;
            }
            JSONScalar value;
            value.kind = JSONScalar::STRING;
            // As with names, this pointer is good only during the Scalar call.
            value.text = t->text ? t->text : "";
            value.length = t->textLength;
            if (!sink->Scalar(t->depth, value)) return Fail(t, JSON_ERR_MEMORY);
            return ValueDone(t, sink, true);
        }
        if (c == '\\') {
            level.savedState = level.state;
            level.state = TS_STRING_ESCAPE;
            return ACT_NEXT;
        }
        // The bytes are stored as they came, not re-encoded from c, so malformed bytes survive
        // unchanged.
        if (!TextAppend(t, raw, static_cast<size_t>(n))) return Fail(t, JSON_ERR_MEMORY);
        return ACT_NEXT;

    case TS_STRING_ESCAPE: {
        // Only a "u" escape can still be the low half; for any other one the pending surrogate is
        // written first, which keeps the order.
        if (c != 'u' && !FlushHighSurrogate(t)) return Fail(t, JSON_ERR_MEMORY);
        char out;
        switch (c) {
        // These stand for themselves. A single quote is not among them, so \' fails even in a
        // single-quoted string.
        case '"': case '\\': case '/': out = static_cast<char>(c); break;
        case 'b': out = '\b'; break;
        case 'f': out = '\f'; break;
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
        // Each digit shifts in four bits: "00e9" runs through 0, 0, 0xe and 0xe9. Exactly four
        // digits are taken, and what follows is ordinary text again.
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
            // No pair: the earlier high surrogate goes out before this character. A new high
            // surrogate is held back in case its low half follows, while a lone low one is written
            // at once.
            ok = FlushHighSurrogate(t);
            if (cp >= 0xD800 && cp <= 0xDBFF) t->highSurrogate = cp;
            else if (ok) ok = AppendUTF8(t, cp);
        }
        if (!ok) return Fail(t, JSON_ERR_MEMORY);
        return ACT_NEXT;
    }

    case TS_NUMBER: {
        if ((c | 0x20) == 'i' || (c | 0x20) == 'n') {
            // "-inf", "-nan": a literal after the minus sign.
            if (t->textLength != 1 || t->text[0] != '-') return Fail(t, JSON_ERR_NUMBER);
            level.state = TS_LITERAL;
            t->position = 0;
            // The minus sign is carried over as a flag, since the literal is matched by position
            // and does not use the text buffer.
            t->negative = true;
            return ACT_REDO;
        }
        // The run is gathered without checking the order of its characters; ScanNumber judges it
        // at the end.
        if (IsNumberChar(c)) {
            if (c == '.' || c == 'e' || c == 'E') t->isReal = true;
            if (!TextAppend(t, raw, 1)) return Fail(t, JSON_ERR_MEMORY);
            return ACT_NEXT;
        }
        // The first character outside the run ends the number. It is not consumed, so the
        // container or the top level sees it next.
        JSONScalar value;
        if (!ScanNumber(t, &value)) return Fail(t, t->error);
        if (!sink->Scalar(t->depth, value)) return Fail(t, JSON_ERR_MEMORY);
        return ValueDone(t, sink, false);
    }

    case TS_ARRAY:
        // This state also follows a comma, so a trailing one is accepted: "[1,]" is an array of
        // one element.
        if (c == ']') return ValueDone(t, sink, true);
        return PushLevel(t, TS_ARRAY_ADD);
    case TS_ARRAY_SEP:
        if (c == ']') return ValueDone(t, sink, true);
        if (c != ',') return Fail(t, JSON_ERR_ARRAY);
        level.state = TS_EATWS;
        level.savedState = TS_ARRAY;
        return ACT_NEXT;

    case TS_OBJECT_FIELD_START:
        // Also reached after a comma, so {"a":1,} is accepted like a trailing comma in an array.
        if (c == '}') return ValueDone(t, sink, true);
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
        // Pushes on any character. If it cannot start a value, TS_START on the new level refuses
        // it.
        return PushLevel(t, TS_OBJECT_VALUE_ADD);
    case TS_OBJECT_SEP:
        if (c == '}') return ValueDone(t, sink, true);
        if (c != ',') return Fail(t, JSON_ERR_VALUE_SEPARATOR);
        level.state = TS_EATWS;
        level.savedState = TS_OBJECT_FIELD_START;
        return ACT_NEXT;

    default:
        // TS_ARRAY_ADD and TS_OBJECT_VALUE_ADD wait on a level below.
        return Fail(t, JSON_ERR_UNEXPECTED);
    }
}

// json-c objects, kept in the tokenizer's own levels.
class JsonObjectSink final : public JSONValueSink {
public:
    explicit JsonObjectSink(JSON_TOKENER* t) : m_t(t) {}

    // The new container belongs to the level until Attach or JSON_Tokenize takes it out; a null
    // from json-c makes the parse fail with JSON_ERR_MEMORY.
    bool Object(int depth) override { return (Level(depth).value = json_object_new_object()) != nullptr; }
    bool Array(int depth) override { return (Level(depth).value = json_object_new_array()) != nullptr; }
    bool Scalar(int depth, const JSONScalar& v) override
    {
        json_object*& value = Level(depth).value;
        switch (v.kind) {
        // json-c represents JSON null as a null pointer, so this case must return before the null
        // test below would take it for a failed allocation.
        case JSONScalar::NUL: value = nullptr; return true;
        case JSONScalar::BOOLEAN: value = json_object_new_boolean(v.boolean); break;
        case JSONScalar::INT32: value = json_object_new_int(static_cast<int32_t>(v.integer)); break;
        case JSONScalar::INT64: value = json_object_new_int64(v.integer); break;
        case JSONScalar::REAL: value = json_object_new_double(v.real); break;
        case JSONScalar::STRING: value = json_object_new_string_len(v.text, static_cast<int>(v.length)); break;
        }
        return value != nullptr;
    }
    bool Name(int depth, const char* text, size_t length) override
    {
        // Copied because the token buffer is reused by the value that follows the name.
        return (Level(depth).fieldName = Mem_CopyBytes(text, length)) != nullptr;
    }
    bool Attach(int depth) override
    {
        json_object* child = Level(depth + 1).value;
        // The child leaves its level before it is handed on, so ReleaseLevels cannot release it a
        // second time.
        Level(depth + 1).value = nullptr;
        JSON_TOKENER_LEVEL& level = Level(depth);
        if (json_object_get_type(level.value) == json_type_array) {
            // json-c takes over the child's reference only when the call succeeds; after a failure
            // it is still held here and must be released.
            if (json_object_array_add(level.value, child) == 0) return true;
            json_object_put(child);
            return false;
        }
        JSON_ObjectSet(level.value, level.fieldName ? level.fieldName : "", child);
        // The name is freed and nulled before the next member, whose Name call overwrites the
        // pointer without freeing it.
        MEM_FREE(level.fieldName);
        level.fieldName = nullptr;
        return true;
    }
    void Release() override { ReleaseLevels(m_t); }

private:
    JSON_TOKENER_LEVEL& Level(int depth) { return m_t->stack[depth]; }
    JSON_TOKENER* m_t;
};

}  // namespace

// The results are string literals, so the caller must not free them.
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
    // Values left from a parse that was not collected are released along with the tokenizer.
    ReleaseLevels(t);
    MEM_FREE(t->text);
    Mem_Delete(t);
}

// A null result can mean the text "null" as well as a failure; t->error tells them apart, being
// JSON_ERR_NONE after a success.
json_object* JSON_Tokenize(JSON_TOKENER* t, const char* text, int64_t length)
{
    ReleaseLevels(t);
    JsonObjectSink sink(t);
    if (!JSON_TokenizeInto(t, &sink, text, length)) return nullptr;
    json_object* result = t->stack[0].value;
    // Taking the root out of its level passes the reference to the caller; otherwise ReleaseLevels
    // would release the object being returned.
    t->stack[0].value = nullptr;
    ReleaseLevels(t);
    return result;
}

bool JSON_TokenizeInto(JSON_TOKENER* t, JSONValueSink* sink, const char* text, int64_t length)
{
    ReleaseLevels(t);
    // A depth limit outside 1 to kJSONMaxDepth is replaced by the maximum, so the stack index
    // stays within the levels that ReleaseLevels covers.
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
    // A negative length means the text runs to its zero byte. A null text has no bytes and ends in
    // JSON_ERR_EOF.
    const size_t avail = !p ? 0 : length < 0 ? SIZE_MAX : static_cast<size_t>(length);
    bool done = false;
    while (!done) {
        uint32_t c = 0;
        const size_t at = static_cast<size_t>(t->offset);
        const int n = ReadChar(p + at, avail - at, &c);
        if (n == 0) break;
        Action action;
        // One character may pass through several states before it is consumed. After "[" a "1"
        // goes through TS_EATWS, TS_ARRAY, then on the new level TS_EATWS, TS_START and TS_NUMBER,
        // where it is stored.
        do action = Step(t, sink, c, p + at, n);
        while (action == ACT_REDO);
        switch (action) {
        case ACT_FAIL:
            // The sink drops its partial values first, then the levels are emptied; t->error keeps
            // the reason.
            sink->Release();
            ReleaseLevels(t);
            return false;
        case ACT_DONE_NEXT:
            // The offset now points just past the value, so a caller can examine what follows.
            t->offset += n;
            done = true;
            break;
        case ACT_DONE_REDO:
            // A top-level number was ended by this character, so the offset stays on it.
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
        JSONScalar value;
        // A top-level "42" has no following character to end it, so it is scanned here. At any
        // other depth or state the text is incomplete.
        if (t->depth != 0 || t->stack[0].state != TS_NUMBER) t->error = JSON_ERR_EOF;
        else if (ScanNumber(t, &value) && !sink->Scalar(0, value)) t->error = JSON_ERR_MEMORY;
        // Also covers a failed ScanNumber, which has set the error itself.
        if (t->error != JSON_ERR_NONE) {
            sink->Release();
            ReleaseLevels(t);
            return false;
        }
    }
    return true;
}

// One-shot form with its own tokenizer. It stops after the first value and does not examine the
// text behind it.
json_object* JSON_Parse(const char* text, JSONTokenError* error)
{
    JSON_TOKENER* t = JSON_TokenerNew();
    if (!t) {
        if (error) *error = JSON_ERR_MEMORY;
        return nullptr;
    }
    json_object* result = JSON_Tokenize(t, text, -1);
    // The error must be read before the tokenizer that holds it is freed.
    if (error) *error = t->error;
    JSON_TokenerFree(t);
    return result;
}

// Accepts the blanks and comments that the tokenizer skips. A null text counts as blank.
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
            // A line comment must end in a newline, as in the tokenizer: "// x" without one gives
            // false.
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
    // Removing the old member first releases its value and puts the new one at the end of the
    // iteration order, instead of in the old one's place.
    json_object_object_del(object, name);
    // The value's reference is consumed either way: by the object on success, or released here on
    // failure.
    if (json_object_object_add(object, name, value) != 0) json_object_put(value);
}

// ---------------------------------------------------------------------------
// Printer

namespace {

// Copies unescaped stretches in one piece: run marks where the pending stretch starts, and it is
// appended when an escape is met or the text ends.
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
        // The slash is escaped too; TS_STRING_ESCAPE reads "\/" back as "/".
        case '/': memcpy(escape, "\\/", 2); break;
        case '\b': memcpy(escape, "\\b", 2); break;
        case '\t': memcpy(escape, "\\t", 2); break;
        case '\n': memcpy(escape, "\\n", 2); break;
        case '\r': memcpy(escape, "\\r", 2); break;
        default:
            // Bytes from 0x20 up, UTF-8 sequences included, stay in the run and are printed as
            // they are.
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

void JSON_AppendQuoted(TextBuilder* builder, const char* text, size_t length) { AppendQuoted(builder, text, length); }

size_t JSON_FormatFixed(char* buffer, size_t size, double d, int decimals)
{
    if (!buffer || size == 0) return 0;
    // to_chars ignores the locale, so the decimal point is always ".". One byte is held back for
    // the terminator, which to_chars does not write. With 6 decimals 0.1 becomes "0.100000".
    auto [end, ec] = std::to_chars(buffer, buffer + size - 1, d, std::chars_format::fixed, decimals);
    // A number too long for the buffer gives an empty text and length 0, not a cut-off number.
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
    // json-c reports a null pointer as this type, so a null object prints as "null".
    case json_type_null:
        TextBuilder_Append(b, "null", 4);
        return;
    case json_type_boolean:
        if (json_object_get_boolean(o)) TextBuilder_Append(b, "true", 4);
        else TextBuilder_Append(b, "false", 5);
        return;
    case json_type_double: {
        char text[kJSONNumberTextSize];
        // Six decimals are kept, so 1e-7 prints as 0.000000. Infinite and undefined reals print as
        // "inf" and "nan", which TS_LITERAL accepts.
        const size_t n = JSON_FormatFixed(text, sizeof text, json_object_get_double(o), 6);
        TextBuilder_Append(b, text, n);
        return;
    }
    case json_type_int: {
        char text[24];
        // The longest 64-bit value takes 20 characters with its sign, so 24 are enough. No
        // terminator is written; the length is passed on instead.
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
            // A space follows the opening brace and ", " stands between members, giving { "a": 1,
            // "b": 2 }; an empty object prints as "{ }".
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
            // Same spacing as for objects: [ 1, 2 ], and "[ ]" when empty.
            TextBuilder_Append(b, i == 0 ? " " : ", ", i == 0 ? 1 : 2);
            JSON_AppendText(b, json_object_array_get_idx(o, i));
        }
        TextBuilder_Append(b, " ]", 2);
        return;
    }
    }
}

// Prints into a local builder and returns that builder's own buffer, not a copy.
char* JSON_ToText(json_object* object)
{
    TextBuilder b;
    JSON_AppendText(&b, object);
    // A text the builder refused is reported, and no text is given.
    if (TextBuilder_ReportRefusal(&b)) TextBuilder_Free(&b);
    return b.start;
}
