#include "Function/Function_Values.h"

#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"

namespace {

// The result as an array of one row of n elements (numbers 0 to begin with).
CSharedArrayRow* NewRow(RValue* result, int n)
{
    RValue_SetNewArray(result);
    CSharedArray* a = result->pArr;
    if (!a || !CSharedArray_EnsureRows(a, 1)) return nullptr;
    if (n > 0 && !CSharedArray_EnsureRowLength(&a->rows[0], n)) return nullptr;
    return &a->rows[0];
}

}  // namespace

void Array_CreateReals(RValue* result, int n, const double* reals)
{
    CSharedArrayRow* row = NewRow(result, n);
    if (!row) return;
    for (int i = 0; i < n; ++i) row->items[i] = RValue_Real(reals[i]);
}

void Array_CreateReals(RValue* result, std::initializer_list<double> reals)
{
    Array_CreateReals(result, static_cast<int>(reals.size()), reals.begin());
}

void Array_CreateMixed(RValue* result, std::initializer_list<MixedElement> elements)
{
    CSharedArrayRow* row = NewRow(result, static_cast<int>(elements.size()));
    if (!row) return;
    int i = 0;
    for (const MixedElement& e : elements) {
        if (e.text) RValue_SetString(&row->items[i], e.text);
        else row->items[i] = RValue_Real(e.real);
        ++i;
    }
}

char* Value_ToTextBuffer(RValue* value, size_t startSize)
{
    TextBuilder text;
    text.start = static_cast<char*>(MEM_ALLOC(startSize > 0 ? startSize : 1));
    text.cursor = text.start;
    text.capacity = startSize > 0 ? startSize : 1;
    if (text.start) *text.start = '\0';
    RValue_GetText(&text, value);
    const size_t length = text.start ? static_cast<size_t>(text.cursor - text.start) : 0;
    char* out = static_cast<char*>(MEM_REALLOC(text.start, length + 1));
    if (!out) {
        // Shrinking failed: hand out the larger block as it is.
        if (text.start) return text.start;
        out = static_cast<char*>(MEM_ALLOC(1));
        if (out) *out = '\0';
    }
    return out;
}
