// Character classes and digit tables of the script object runtime: pure
// tests on a code point, a digit character, a name or the bits of a double.
//
// Character data is Unicode 8.0: utf8proc's tables (a newer Unicode) held to
// the code points that Unicode 8.0 had assigned. A later code point reads as
// unassigned (category Cn) without case mappings, and a mapping whose target
// came later counts as none, so scripts see the same classes and case
// conversions whatever utf8proc the build has.
#pragma once

#include <cstdint>

// General categories, numbered as utf8proc numbers them.
enum JSCategory : int {
    JS_CAT_CN = 0, JS_CAT_LU, JS_CAT_LL, JS_CAT_LT, JS_CAT_LM, JS_CAT_LO, JS_CAT_MN, JS_CAT_MC,
    JS_CAT_ME, JS_CAT_ND, JS_CAT_NL, JS_CAT_NO, JS_CAT_PC, JS_CAT_PD, JS_CAT_PS, JS_CAT_PE,
    JS_CAT_PI, JS_CAT_PF, JS_CAT_PO, JS_CAT_SM, JS_CAT_SC, JS_CAT_SK, JS_CAT_SO, JS_CAT_ZS,
    JS_CAT_ZL, JS_CAT_ZP, JS_CAT_CC, JS_CAT_CF, JS_CAT_CS, JS_CAT_CO,
};

// Whether Unicode 8.0 had assigned the code point (negative and values above
// U+10FFFF: no).
bool JS_IsAssignedUnicode8(int32_t c);
// The general category; Cn outside Unicode 8.0's assignments.
int JS_CharCategory(int32_t c);
// The simple upper-case and lower-case mappings, -1 when there is none.
int32_t JS_CharUpper(int32_t c);
int32_t JS_CharLower(int32_t c);

// White space of the number grammar: the eight blanks U+0020, U+0009,
// U+000A, U+000D, U+000B, U+00A0, U+000C, U+2028; nothing else up to U+00A0;
// above it the categories Mc, Zs, Zl, Zp, Cc, Cf, Cs and Co.
bool JS_IsWhiteSpace(int32_t c);

// The digit tables, lower case then upper case, 36 characters each.
extern const char kJSDigitsLower[37];
extern const char kJSDigitsUpper[37];
// The value of a digit character in a radix of at most 36, -1 for none.
int JS_DigitValue(char ch, int radix);
bool JS_IsRadixDigit(char ch, int radix);

// Whether the name is one of the 127 built-in variables that live on the
// global object (on its "zr" object) rather than on every instance.
bool JS_IsReservedWord(const char* name);
// The table itself, for tests.
int JS_ReservedWordCount();
const char* JS_ReservedWord(int i);

// The exponent bits of the double are all ones: an infinity or a NaN.
bool Real_ExponentBits(const double* p);
// The sign bit is clear (+0, positives, +Infinity, NaNs without sign).
bool Real_SignBitClear(double x);
