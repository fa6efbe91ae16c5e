/*
 * Builds script arrays and text buffers for the built-ins and reads a matrix back out of an array.
 * Each array builder turns the result into a new array, makes its single row and fills the items
 * in place; matrices take the same path as plain reals. The text conversion instead gives its
 * caller a block from the memory manager.
 */
#include "Function/Function_Values.h"

#include "Code/Code_Args.h"
#include "Code/Code_Value.h"
#include "Graphics/Graphics_Matrix.h"
#include "Memory/Memory_Manager.h"

void Array_CreateReals(RValue* result, std::initializer_list<double> reals)
{
    Array_CreateReals(result, static_cast<int>(reals.size()), reals.begin());
}

void Array_CreateReals(RValue* result, int n, const double* reals)
{
    RValue_SetNewArray(result);
    CSharedArray* record = result->pArr;
    if (!record || !CSharedArray_EnsureRows(record, 1)) return;
    // The row already exists at this point, so n = 0 leaves one empty row.
    if (n <= 0 || !CSharedArray_EnsureRowLength(&record->rows[0], n)) return;
    for (int i = 0; i < n; ++i) {
        RValue* item = &record->rows[0].items[i];
        item->val = reals[i];
        item->flags = 0;
        item->kind = VALUE_REAL;
    }
}

void Array_CreateMatrix(RValue* result, const Matrix44& m)
{
    double v[16];
    for (int i = 0; i < 16; ++i) v[i] = m.m[i];
    Array_CreateReals(result, 16, v);
}

bool Array_ReadMatrix(RValue* value, float out[16], bool* isArray)
{
    const bool array = value->Kind() == VALUE_ARRAY && value->pArr;
    if (isArray) *isArray = array;
    // isArray is set before this test, so a caller can tell an array of the wrong length from a
    // value that is no array.
    if (!array || value->pArr->rowCount < 1 || value->pArr->rows[0].length != 16) return false;
    for (int i = 0; i < 16; ++i) out[i] = KQGF(value->pArr->rows[0].items, i);
    return true;
}

void Array_CreateMixed(RValue* result, std::initializer_list<MixedElement> elements)
{
    const int n = static_cast<int>(elements.size());
    RValue_SetNewArray(result);
    CSharedArray* record = result->pArr;
    if (!record || !CSharedArray_EnsureRows(record, 1)) return;
    if (n <= 0 || !CSharedArray_EnsureRowLength(&record->rows[0], n)) return;
    int i = 0;
    for (const MixedElement& e : elements) {
        RValue* item = &record->rows[0].items[i++];
        // Only a null text selects the real; an empty text still makes a string.
        if (e.text) RValue_SetString(item, e.text);
        else *item = RValue_Real(e.real);
    }
}

char* Value_ToTextBuffer(RValue* value, size_t startSize)
{
    TextBuilder text;
    text.capacity = startSize > 0 ? startSize : 1;
    text.start = static_cast<char*>(MEM_ALLOC(text.capacity));
    text.cursor = text.start;
    if (text.start) *text.start = '\0';
    else text.capacity = 0;
    RValue_GetText(&text, value);
    // Measured after the conversion, since growing may have moved the block.
    const size_t length = text.start ? static_cast<size_t>(text.cursor - text.start) : 0;
    char* out = static_cast<char*>(MEM_REALLOC(text.start, length + 1));
    if (out) return out;
    // Shrinking failed: hand out the larger block as it is.
    if (text.start) return text.start;
    out = static_cast<char*>(MEM_ALLOC(1));
    if (out) *out = '\0';
    return out;
}
