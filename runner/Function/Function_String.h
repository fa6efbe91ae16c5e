// The string built-ins, which the math family registers after its own rows
// and the arrays' (InitMathFunctions, Function_Math.h): thin bindings over
// the cores of Support_String.h. Texts are read with KQGS (a missing text
// reads as empty), numbers with KQGI32 or KQGR.
//
// Main thread only.
#pragma once

#include "Function/Function_Args.h"

// Registers string_length ... ord in their fixed order (flag byte 0).
void String_RegisterFunctions();

BuiltinBody F_StringLength, F_StringByteLength, F_StringCharAt, F_StringOrdAt, F_StringByteAt,
    F_StringSetByteAt, F_StringCopy, F_StringDelete, F_StringInsert, F_StringPos, F_StringCount,
    F_StringReplace, F_StringReplaceAll, F_StringLower, F_StringUpper, F_StringLetters,
    F_StringDigits, F_StringLettersDigits, F_StringRepeat, F_StringFormat, F_StringHashToNewline,
    F_Chr, F_AnsiChar, F_Ord;
