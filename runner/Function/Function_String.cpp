/*
 * Exposes text operations to scripts as thin bindings over the string and UTF-8 cores. A typical
 * built-in wraps its arguments in BuiltinArgs, passes them to one core and stores a number or a
 * text as the result. Texts are built in a ResultText, which hands its buffer to the result
 * through Into and frees what it holds when the function returns. The table near the end ties
 * script names to these functions, and String_RegisterFunctions passes its rows on in table order.
 */
#include "Function/Function_String.h"

#include <cstring>

#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_String.h"
#include "Support/Support_Utf8.h"

namespace {

// A result text built by a core, moved into the result value.
class ResultText {
public:
    ResultText() = default;
    // Runs on each way out of a built-in, also after Into, so Result_Text has to leave m_text in a
    // state that TextBuilder_Free accepts.
    ~ResultText() { TextBuilder_Free(&m_text); }
    // Copying is barred because two objects holding the same buffer would both free it.
    ResultText(const ResultText&) = delete;
    ResultText& operator=(const ResultText&) = delete;

    TextBuilder* out() { return &m_text; }
    // Call it after the core has written through out(); nothing reaches the script before that.
    void Into(RValue* result) { Result_Text(result, m_text); }

private:
    TextBuilder m_text;
};

}  // namespace

KSL_BUILTIN(F_StringLength)
{
    // The number given to BuiltinArgs equals the argument count in the function's row of
    // kStringRows, here and in the other built-ins; change both together.
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, Utf8_Length(a.S(0)));
}

KSL_BUILTIN(F_StringByteLength)
{
    BuiltinArgs a(argc, args, 1);
    const char* s = a.S(0);
    // Counts bytes up to the terminator, so a UTF-8 "é" gives 2. A null text gives 0 without
    // reaching strlen, which may not be called on null.
    Result_Real(result, s ? static_cast<double>(strlen(s)) : 0.0);
}

KSL_BUILTIN(F_StringCharAt)
{
    BuiltinArgs a(argc, args, 2);
    // Reading the text in its own statement puts it before the index; inside one call C++ leaves
    // the order of the arguments open.
    const char* s = a.S(0);
    ResultText text;
    String_CharAt(text.out(), s, a.I32(1));
    text.Into(result);
}

KSL_BUILTIN(F_StringOrdAt)
{
    BuiltinArgs a(argc, args, 2);
    const char* s = a.S(0);
    Result_Real(result, String_OrdAt(s, a.I32(1)));
}

KSL_BUILTIN(F_StringByteAt)
{
    BuiltinArgs a(argc, args, 2);
    const char* s = a.S(0);
    Result_Real(result, String_ByteAt(s, a.I32(1)));
}

KSL_BUILTIN(F_StringSetByteAt)
{
    BuiltinArgs a(argc, args, 3);
    const char* s = a.S(0);
    const int32_t n = a.I32(1);
    const int32_t b = a.I32(2);
    ResultText text;
    // A failed write is reported, but the function goes on: whatever the core left in the builder
    // still becomes the result.
    if (!String_SetByteAt(text.out(), s, n, b))
        Error_ReportRuntime("string_set_byte_at : index beyond end of string", false);
    text.Into(result);
}

KSL_BUILTIN(F_StringCopy)
{
    BuiltinArgs a(argc, args, 3);
    const char* s = a.S(0);
    const int32_t index = a.I32(1);
    ResultText text;
    String_Copy(text.out(), s, index, a.I32(2));
    text.Into(result);
}

KSL_BUILTIN(F_StringDelete)
{
    BuiltinArgs a(argc, args, 3);
    const char* s = a.S(0);
    const int32_t index = a.I32(1);
    ResultText text;
    String_Delete(text.out(), s, index, a.I32(2));
    text.Into(result);
}

KSL_BUILTIN(F_StringInsert)
{
    BuiltinArgs a(argc, args, 3);
    const char* sub = a.S(0);
    const char* s = a.S(1);
    ResultText text;
    String_Insert(text.out(), sub, s, a.I32(2));
    text.Into(result);
}

KSL_BUILTIN(F_StringPos)
{
    BuiltinArgs a(argc, args, 2);
    const char* sub = a.S(0);
    Result_Real(result, String_Pos(sub, a.S(1)));
}

KSL_BUILTIN(F_StringCount)
{
    BuiltinArgs a(argc, args, 2);
    const char* sub = a.S(0);
    Result_Real(result, String_Count(sub, a.S(1)));
}

// All becomes the last argument of String_Replace, so both replace built-ins share one body and
// read their arguments alike.
template <bool All>
KSL_BUILTIN(F_StringReplaceAny)
{
    BuiltinArgs a(argc, args, 3);
    const char* s = a.S(0);
    const char* sub = a.S(1);
    ResultText text;
    String_Replace(text.out(), s, sub, a.S(2), All);
    text.Into(result);
}

KSL_BUILTIN(F_StringReplace) { F_StringReplaceAny<false>(result, self, other, argc, args); }
KSL_BUILTIN(F_StringReplaceAll) { F_StringReplaceAny<true>(result, self, other, argc, args); }

KSL_BUILTIN(F_StringLower)
{
    BuiltinArgs a(argc, args, 1);
    ResultText text;
    // The flag picks the direction: false for string_lower, true for string_upper.
    String_ChangeCase(text.out(), a.S(0), false);
    text.Into(result);
}

KSL_BUILTIN(F_StringUpper)
{
    BuiltinArgs a(argc, args, 1);
    ResultText text;
    String_ChangeCase(text.out(), a.S(0), true);
    text.Into(result);
}

// The two flags go straight to String_Filter: <true, false> serves string_letters, <false, true>
// string_digits and <true, true> string_lettersdigits.
template <bool Letters, bool Digits>
KSL_BUILTIN(F_StringFilter)
{
    BuiltinArgs a(argc, args, 1);
    ResultText text;
    String_Filter(text.out(), a.S(0), Letters, Digits);
    text.Into(result);
}

KSL_BUILTIN(F_StringLetters) { F_StringFilter<true, false>(result, self, other, argc, args); }
KSL_BUILTIN(F_StringDigits) { F_StringFilter<false, true>(result, self, other, argc, args); }
KSL_BUILTIN(F_StringLettersDigits) { F_StringFilter<true, true>(result, self, other, argc, args); }

KSL_BUILTIN(F_StringRepeat)
{
    BuiltinArgs a(argc, args, 2);
    const char* s = a.S(0);
    ResultText text;
    const int32_t n = a.I32(1);
    // Neither too long nor made: refused whole, never cut short.
    String_Repeat(text.out(), s, n);
    text.Into(result);
}

KSL_BUILTIN(F_StringFormat)
{
    BuiltinArgs a(argc, args, 3);
    // A value that is already a string is returned as it is and the other two arguments are never
    // read: string_format("abc", 8, 2) gives "abc", without padding.
    if (a.At(0)->kind == VALUE_STRING) {
        RValue::Assign(result, a.At(0));
        return;
    }
    const double x = a.R(0);
    const int32_t total = a.I32(1);
    ResultText text;
    String_Format(text.out(), x, total, a.I32(2));
    text.Into(result);
}

KSL_BUILTIN(F_StringHashToNewline)
{
    BuiltinArgs a(argc, args, 1);
    // Fetched as a raw value, not with S(), because values other than strings are accepted and
    // converted below.
    RValue* value = a.At(0);
    ResultText text;
    if (value->Kind() == VALUE_STRING) {
        // The text still belongs to the value here, so there is nothing to free.
        String_HashToNewline(text.out(), RValue_StringText(value));
    } else {
        // The converted text is a buffer this function owns. It must outlive the core call that
        // reads it and be freed afterwards.
        char* own = String_FromValue(value);
        String_HashToNewline(text.out(), own);
        MEM_FREE(own);
    }
    text.Into(result);
}

KSL_BUILTIN(F_Chr)
{
    BuiltinArgs a(argc, args, 1);
    ResultText text;
    String_Chr(text.out(), a.I32(0));
    text.Into(result);
}

KSL_BUILTIN(F_AnsiChar)
{
    BuiltinArgs a(argc, args, 1);
    ResultText text;
    String_AnsiChar(text.out(), a.I32(0));
    text.Into(result);
}

KSL_BUILTIN(F_Ord)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, String_Ord(a.S(0)));
}

namespace {

// Each row holds the script name, the function, its argument count and the flag. Rows are
// registered from top to bottom, so moving one changes the registration order.
const BuiltinRow kStringRows[] = {
    {"string_length", F_StringLength, 1, 0},
    {"string_byte_length", F_StringByteLength, 1, 0},
    {"string_char_at", F_StringCharAt, 2, 0},
    {"string_ord_at", F_StringOrdAt, 2, 0},
    {"string_byte_at", F_StringByteAt, 2, 0},
    {"string_set_byte_at", F_StringSetByteAt, 3, 0},
    {"string_copy", F_StringCopy, 3, 0},
    {"string_delete", F_StringDelete, 3, 0},
    {"string_insert", F_StringInsert, 3, 0},
    {"string_pos", F_StringPos, 2, 0},
    {"string_count", F_StringCount, 2, 0},
    {"string_replace", F_StringReplace, 3, 0},
    {"string_replace_all", F_StringReplaceAll, 3, 0},
    {"string_lower", F_StringLower, 1, 0},
    {"string_upper", F_StringUpper, 1, 0},
    {"string_letters", F_StringLetters, 1, 0},
    {"string_digits", F_StringDigits, 1, 0},
    {"string_lettersdigits", F_StringLettersDigits, 1, 0},
    {"string_repeat", F_StringRepeat, 2, 0},
    {"string_format", F_StringFormat, 3, 0},
    {"string_hash_to_newline", F_StringHashToNewline, 1, 0},
    {"chr", F_Chr, 1, 0},
    {"ansi_char", F_AnsiChar, 1, 0},
    {"ord", F_Ord, 1, 0},
};

}  // namespace

void String_RegisterFunctions()
{
    for (const BuiltinRow& row : kStringRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
