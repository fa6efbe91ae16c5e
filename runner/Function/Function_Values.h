// Values the built-in families build and read: a one-row array of reals, a
// one-row array of strings and reals, a matrix as an array of 16, and the
// text of any value in a buffer of its own.
#pragma once

#include <cstddef>
#include <initializer_list>

struct Matrix44;
struct RValue;

// The result becomes a new array (reference count 1, owned by the result)
// of one row holding the reals in order; no reals give one empty row. The
// result's old content is released.
void Array_CreateReals(RValue* result, std::initializer_list<double> reals);
void Array_CreateReals(RValue* result, int n, const double* reals);

// A matrix as a one-row array of its 16 numbers, in the order it keeps them.
void Array_CreateMatrix(RValue* result, const Matrix44& m);
// The 16 numbers of a value's first row into out; false when the value is
// not an array (*isArray, when given, says whether it is one) or its first
// row does not hold exactly 16.
bool Array_ReadMatrix(RValue* value, float out[16], bool* isArray = nullptr);

// One element of a mixed array: the string when text is set, else the real.
struct MixedElement {
    const char* text;
    double real;
};
// The same with string elements (new strings copied from the texts) where
// a text is given.
void Array_CreateMixed(RValue* result, std::initializer_list<MixedElement> elements);

// The value's text (as the value-to-text conversion gives it) in a buffer
// that starts at startSize bytes, grows as needed and is shrunk to the text
// and its terminator at the end; never null. The caller frees it with
// MEM_FREE.
char* Value_ToTextBuffer(RValue* value, size_t startSize);
