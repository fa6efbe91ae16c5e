// Kind tests, conversions and array built-ins, which the math family
// registers after its own rows (InitMathFunctions, Function_Math.h).
//
// Kind tests compare the argument's whole kind word, so a number marked as
// a container's index tests false for every kind. The array built-ins write
// into the record the argument refers to, without the copy-on-write step of
// assignment: every holder of the array sees the change. Element indexes
// are packed (row x 32000 + column); a negative index, a column of 32000 or
// more and a row of 32000 or more are runtime errors, never reads or writes
// outside the array.
//
// Main thread only.
#pragma once

#include "Function/Function_Args.h"

// Registers is_real ... array_copy in their fixed order (flag byte 0).
void Array_RegisterFunctions();

// Kind tests and conversions.
BuiltinBody F_IsReal, F_IsString, F_IsArray, F_IsPtr, F_IsVec3, F_IsUndefined, F_IsInt32, F_IsVec4,
    F_IsMatrix, F_IsInt64, F_IsBool, F_TypeOf, F_Real, F_String, F_Int64, F_Ptr;
// Arrays.
BuiltinBody F_ArrayCreate, F_ArrayLength1D, F_ArrayLength2D, F_ArrayHeight2D, F_ArrayGet,
    F_ArrayGet2D, F_ArraySet, F_ArraySetPre, F_ArraySetPost, F_ArraySet2D, F_ArraySet2DPre,
    F_ArraySet2DPost, F_ArrayEquals, F_ArrayCopy;
