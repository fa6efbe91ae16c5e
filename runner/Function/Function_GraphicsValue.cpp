/*
 * Turns a plain array of doubles into a script array, sizing the row before filling its items in
 * place.
 */
#include "Function/Function_GraphicsValue.h"

void Array_CreateReals(RValue* result, int32_t n, const double* reals)
{
    RValue_SetNewArray(result);
    CSharedArray* record = result->pArr;
    if (!record || !CSharedArray_EnsureRows(record, 1)) return;
    // With n at 0 or below, the row stays empty.
    if (n <= 0 || !CSharedArray_EnsureRowLength(&record->rows[0], n)) return;
    for (int32_t i = 0; i < n; ++i) {
        RValue* item = &record->rows[0].items[i];
        item->val = reals[i];
        item->flags = 0;
        item->kind = VALUE_REAL;
    }
}
