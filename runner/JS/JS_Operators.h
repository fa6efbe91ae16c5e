// The interpreter's operator, comparison and conversion forms under the
// object runtime's rules (the instruction's mode bits): the operands as
// script values, the result a number, a bool or (add) a string. An unset
// operand throws ReferenceError and a failed conversion TypeError, each with
// the form's own text.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "JS/JS_Value.h"

// The form of the instruction word on left and right (null for a unary
// form); out is the result. False when an exception was thrown.
bool JS_Operate(uint32_t word, const RValue* left, const RValue* right, RValue* out);
