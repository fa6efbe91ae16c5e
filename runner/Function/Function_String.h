// The string built-ins of the math family (registered by
// InitMathFunctions, Function_Math.h): thin bindings over the cores of
// Support_String.h. Texts are read with KQGS (a missing text reads as
// empty), numbers with KQGI32 or KQGR.
//
// Main thread only.
#pragma once

#include "Function/Function_Args.h"

BuiltinBody F_StringLength, F_StringByteLength, F_StringCharAt, F_StringOrdAt, F_StringByteAt,
    F_StringSetByteAt, F_StringCopy, F_StringDelete, F_StringInsert, F_StringPos, F_StringCount,
    F_StringReplace, F_StringReplaceAll, F_StringLower, F_StringUpper, F_StringLetters,
    F_StringDigits, F_StringLettersDigits, F_StringRepeat, F_StringFormat, F_StringHashToNewline,
    F_Chr, F_AnsiChar, F_Ord;
