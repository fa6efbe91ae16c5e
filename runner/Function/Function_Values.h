// Result values the built-in families build: a one-row array of reals.
#pragma once

#include <initializer_list>

struct RValue;

// The result becomes a new array (reference count 1, owned by the result)
// of one row holding the reals in order; no reals give one empty row. The
// result's old content is released.
void Array_CreateReals(RValue* result, std::initializer_list<double> reals);
void Array_CreateReals(RValue* result, int n, const double* reals);
