#include "Function/Function_Values.h"

#include "Code/Code_Value.h"

void Array_CreateReals(RValue* result, std::initializer_list<double> reals)
{
    Array_CreateReals(result, static_cast<int>(reals.size()), reals.begin());
}

void Array_CreateReals(RValue* result, int n, const double* reals)
{
    RValue_SetNewArray(result);
    CSharedArray* record = result->pArr;
    if (!record || !CSharedArray_EnsureRows(record, 1)) return;
    if (n <= 0 || !CSharedArray_EnsureRowLength(&record->rows[0], n)) return;
    for (int i = 0; i < n; ++i) {
        RValue* item = &record->rows[0].items[i];
        item->val = reals[i];
        item->flags = 0;
        item->kind = VALUE_REAL;
    }
}
