// The text form of values: the growable text, numbers as string() prints
// them, arrays and objects with their visit marks.
#include "Code/Code_Value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"

bool TextBuilder_Append(TextBuilder* builder, const char* text, size_t length)
{
    if (builder->refused != TEXT_BUILDING) return false;
    if (!text) length = 0;
    const size_t used = TextBuilder_Length(builder);
    if (length > kStringMaxLength - used) {
        builder->refused = TEXT_TOO_LONG;
        return false;
    }
    const size_t need = used + length + 1;
    if (need > builder->capacity) {
        constexpr size_t kMostBytes = kStringMaxLength + 1;
        const size_t twice = std::min(std::max(builder->capacity * 2, need), kMostBytes);
        const size_t halfAgain = std::min(std::max(builder->capacity + builder->capacity / 2, need), kMostBytes);
        size_t capacity = twice;
        char* grown = static_cast<char*>(MEM_REALLOC(builder->start, capacity));
        if (!grown && halfAgain < twice) grown = static_cast<char*>(MEM_REALLOC(builder->start, capacity = halfAgain));
        if (!grown) {
            builder->refused = TEXT_NO_MEMORY;
            return false;
        }
        builder->start = grown;
        builder->capacity = capacity;
        builder->cursor = grown + used;
    }
    if (length) memcpy(builder->cursor, text, length);
    builder->cursor += length;
    *builder->cursor = '\0';
    return true;
}

bool TextBuilder_Append(TextBuilder* builder, const char* text)
{
    return !text || TextBuilder_Append(builder, text, strlen(text));
}

bool TextBuilder_Reserve(TextBuilder* builder, size_t more)
{
    if (builder->refused != TEXT_BUILDING) return false;
    const size_t used = TextBuilder_Length(builder);
    if (more > kStringMaxLength - used) {
        builder->refused = TEXT_TOO_LONG;
        return false;
    }
    if (used + more + 1 <= builder->capacity) return true;
    char* grown = static_cast<char*>(MEM_REALLOC(builder->start, used + more + 1));
    if (!grown) {
        builder->refused = TEXT_NO_MEMORY;
        return false;
    }
    builder->start = grown;
    builder->capacity = used + more + 1;
    builder->cursor = grown + used;
    *builder->cursor = '\0';
    return true;
}

void TextBuilder_Free(TextBuilder* builder)
{
    MEM_FREE(builder->start);
    *builder = TextBuilder{};
}

bool TextBuilder_ReportRefusal(const TextBuilder* builder, const char* what)
{
    if (builder->refused == TEXT_BUILDING) return false;
    if (!what) what = Builtin_GetCurrentName();
    char message[160];
    if (builder->refused == TEXT_TOO_LONG)
        snprintf(message, sizeof message, "%s : the result is longer than a string may be (%zu bytes)", what,
                 kStringMaxLength);
    else
        snprintf(message, sizeof message, "%s : out of memory for the result", what);
    Error_ReportRuntime(message, false);
    return true;
}

void RValue_SetBuiltText(RValue* value, const TextBuilder* builder, const char* what)
{
    if (TextBuilder_ReportRefusal(builder, what)) RValue_SetStringLen(value, "", 0);
    else RValue_SetStringLen(value, TextBuilder_Text(builder), TextBuilder_Length(builder));
}

namespace {

// Writes the digits of v (at most 20, with a sign); returns the position
// after them.
char* Digits(char* out, uint64_t v) { return std::to_chars(out, out + 20, v).ptr; }
char* SignedDigits(char* out, int64_t v) { return std::to_chars(out, out + 20, v).ptr; }

// "%.2f" of a real with a fraction below 2^52 in magnitude, exactly: the
// value is m * 2^-s (s >= 1), so its hundredths are m * 100 / 2^s rounded
// to nearest with ties to even, in 64-bit integers (m * 100 < 2^60).
size_t TwoDecimals(char* out, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    const int exponent = static_cast<int>(bits >> 52 & 0x7ff);
    const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    const uint64_t m = exponent ? mantissa | uint64_t{1} << 52 : mantissa;
    const int s = exponent ? 1075 - exponent : 1074;
    uint64_t hundredths = 0;
    // Past 2^-61 shifts the value is below a quarter of a hundredth.
    if (s <= 61) {
        const uint64_t scaled = m * 100;
        hundredths = scaled >> s;
        const uint64_t rest = scaled & ((uint64_t{1} << s) - 1);
        const uint64_t half = uint64_t{1} << (s - 1);
        if (rest > half || (rest == half && (hundredths & 1))) ++hundredths;
    }
    char* p = out;
    if (bits >> 63) *p++ = '-';
    p = Digits(p, hundredths / 100);
    *p++ = '.';
    *p++ = static_cast<char>('0' + hundredths / 10 % 10);
    *p++ = static_cast<char>('0' + hundredths % 10);
    return static_cast<size_t>(p - out);
}

}  // namespace

size_t RValue_NumberText(char* out, double d)
{
    if (std::isnan(d)) {
        memcpy(out, "NaN", 3);
        return 3;
    }
    const int64_t whole = Real_ToInt64(d);
    if (static_cast<double>(whole) == d) {
        // -0 is whole too and prints as 0.
        return static_cast<size_t>(SignedDigits(out, whole) - out);
    }
    if (std::fabs(d) < 4503599627370496.0) return TwoDecimals(out, d);
    // Infinities and whole numbers past 64 bits.
    const int n = snprintf(out, kNumberTextMax, "%.2f", d);
    return n > 0 ? std::min(static_cast<size_t>(n), kNumberTextMax - 1) : 0;
}

void RValue_SetNumberText(RValue* value, double d)
{
    char text[kNumberTextMax];
    RValue_SetStringLen(value, text, RValue_NumberText(text, d));
}

namespace {

RValueObjectTextFn g_objectText = nullptr;
RValueObjectMarkFn g_objectMark = nullptr;

// Visit marks: every call takes a new pass number; a record counts as printed
// in this pass when its mark lies in [pass start, pass counter]. The numbers
// are compared modulo 2^32 and 0 is never handed out, so fresh records (mark
// 0) and marks left from before a wrap of the counter read as not printed.
uint32_t g_passCounter = 0;
uint32_t g_passStart = 0;
int g_textDepth = 0;

// Records being printed on the way down: a record that holds itself is not
// printed inside itself, whatever the marks say.
constexpr int kMaxTextDepth = 128;
const void* g_textOpen[kMaxTextDepth];

bool PrintedThisPass(uint32_t mark)
{
    return mark != 0 && mark - g_passStart <= g_passCounter - g_passStart;
}

// True when the record may be printed now; marks it and opens it.
bool EnterRecord(const void* record, uint32_t* mark)
{
    if (g_textDepth > kMaxTextDepth) return false;
    for (int k = 0; k < g_textDepth - 1; ++k)
        if (g_textOpen[k] == record) return false;
    if (mark) {
        if (PrintedThisPass(*mark)) return false;
        *mark = g_passCounter;
    }
    g_textOpen[g_textDepth - 1] = record;
    return true;
}

void LeaveRecord() { g_textOpen[g_textDepth - 1] = nullptr; }

void AppendFormatted(TextBuilder* builder, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormatted(TextBuilder* builder, const char* format, ...)
{
    char scratch[256];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (n > 0) TextBuilder_Append(builder, scratch, std::min(static_cast<size_t>(n), sizeof scratch - 1));
}

void AppendNumber(TextBuilder* builder, double d)
{
    char text[kNumberTextMax];
    TextBuilder_Append(builder, text, RValue_NumberText(text, d));
}

void AppendArray(TextBuilder* builder, CSharedArray* record)
{
    TextBuilder_Append(builder, "{ ", 2);
    if (record && EnterRecord(record, &record->visitMark)) {
        // An object's text runs script code, which may change or drop this
        // array: hold a reference and look the rows up afresh each time.
        ++record->refCount;
        for (int32_t i = 0; i < record->rowCount; ++i) {
            TextBuilder_Append(builder, "{ ", 2);
            for (int32_t j = 0; j < record->rows[i].length; ++j) {
                if (j > 0) {
                    TextBuilder_Append(builder, ",", 1);
                    g_passStart = g_passCounter;
                }
                RValue_GetText(builder, &record->rows[i].items[j]);
            }
            TextBuilder_Append(builder, " }, ", 4);
        }
        LeaveRecord();
        CSharedArray_Release(record, nullptr);
    }
    TextBuilder_Append(builder, " }", 2);
}

void AppendObject(TextBuilder* builder, KQObjectBase* object)
{
    if (!object) {
        TextBuilder_Append(builder, "null", 4);
        return;
    }
    if (!g_objectText) return;
    if (!EnterRecord(object, g_objectMark ? g_objectMark(object) : nullptr)) return;
    g_objectText(builder, object);
    LeaveRecord();
}

}  // namespace

void RValue_SetObjectTextHook(RValueObjectTextFn fn) { g_objectText = fn; }
void RValue_SetObjectMarkHook(RValueObjectMarkFn fn) { g_objectMark = fn; }

void RValue_GetText(TextBuilder* builder, RValue* value)
{
    if (++g_passCounter == 0) g_passCounter = 1;
    if (g_textDepth == 0) g_passStart = g_passCounter;
    ++g_textDepth;
    switch (value->Kind()) {
    case VALUE_REAL:
        AppendNumber(builder, value->val);
        break;
    case VALUE_BOOL:
        TextBuilder_Append(builder, value->val == 0.0 ? "0" : "1", 1);
        break;
    case VALUE_STRING:
        TextBuilder_Append(builder, RValue_StringText(value));
        break;
    case VALUE_ARRAY:
        AppendArray(builder, value->pArr);
        break;
    case VALUE_PTR:
        AppendFormatted(builder, "%p", value->ptr);
        break;
    case VALUE_UNDEFINED:
        TextBuilder_Append(builder, "undefined", 9);
        break;
    case VALUE_OBJECT:
        AppendObject(builder, value->pObj);
        break;
    case VALUE_INT32:
    case VALUE_INT64: {
        char text[24];
        const char* end = SignedDigits(text, value->Kind() == VALUE_INT32 ? value->v32 : value->v64);
        TextBuilder_Append(builder, text, static_cast<size_t>(end - text));
        break;
    }
    case VALUE_UNSET:
        VM_ScriptError("STRING argument is unset");
        break;
    default:
        break;
    }
    --g_textDepth;
}
