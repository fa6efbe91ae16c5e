/*
 * Answers script calls that test a value's kind, convert it to another kind, or create, read,
 * compare and change arrays. Array calls first get the record out of their argument; a value that
 * is not an array gives a null record, which some calls report as an error and others answer with
 * 0 or nothing. Element reads go through one bounds-checked lookup, while the set and copy calls
 * turn an index into a checked row and column before storing. The table at the end ties script
 * names to the bodies and fixes the order in which they are registered.
 */
#include "Function/Function_Array.h"

#include <algorithm>
#include <vector>

#include "Code/Code_Compare.h"
#include "Code/Code_Error.h"
#include "Support/Support_String.h"

namespace {

// ---- kind tests and conversions -----------------------------------------------------------

template <uint32_t Kind>
KSL_BUILTIN(F_IsKind)
{
    BuiltinArgs a(argc, args, 1);
    // The answer is the number 1 or 0, not a bool value, so is_bool(is_real(x)) gives 0.
    Result_Real(result, a.At(0)->kind == Kind ? 1.0 : 0.0);
}

// ---- arrays ---------------------------------------------------------------------------------

constexpr int32_t kStride = ARRAY_INDEX_STRIDE;

// Null stands for "not an array". The callers test for null alone, so an array value whose record
// pointer is null is treated the same way.
CSharedArray* ArrayOf(const RValue* value)
{
    return value->Kind() == VALUE_ARRAY ? value->pArr : nullptr;
}

// Returns a pointer into the row itself, not a copy, or null when there is no such element.
// Callers use the null to choose between an error and silence.
const RValue* ElementOf(const CSharedArray* record, int64_t row, int64_t column)
{
    // The row has to be checked before rows[row] is read. The column's upper end can only be
    // checked afterwards, because each row has its own length.
    if (!record || row < 0 || row >= record->rowCount || column < 0) return nullptr;
    const CSharedArrayRow& r = record->rows[row];
    return column < r.length ? &r.items[column] : nullptr;
}

// A place an array built-in writes: row and column both in 0..31999.
struct Place {
    int32_t row;
    int32_t column;
};

// Writes to place only on success, so a caller that gets false must not read it. The range check
// comes before the casts, which therefore lose nothing.
bool PlaceOf(int64_t row, int64_t column, Place* place)
{
    if (row < 0 || row >= kStride || column < 0 || column >= kStride) return false;
    *place = {static_cast<int32_t>(row), static_cast<int32_t>(column)};
    return true;
}

// With a stride of 32000, 64005 becomes row 2, column 5. The largest index accepted is 1023999999,
// which is row 31999, column 31999.
bool PlaceOfPacked(int64_t packed, Place* place)
{
    // Division truncates toward zero: a negative packed index has a negative
    // column (or row) and is refused.
    return packed >= 0 && PlaceOf(packed / kStride, packed % kStride, place);
}

// The checks shared by array_set* and array_set_2D* (twoD); false after
// the runtime error.
bool CheckSet(int argc, RValue* args, bool twoD)
{
    // The _pre and _post forms come through here too, so their errors carry the plain name.
    const char* name = twoD ? "array_set_2d" : "array_set";
    const int need = twoD ? 4 : 3;
    // The count is tested before anything reads args[0], and it must match exactly.
    if (argc != need || !args) {
        VM_ScriptError("%s :: takes %d arguments", name, need);
        return false;
    }
    if (!ArrayOf(&args[0])) {
        VM_ScriptError("%s :: argument 0 is not an array", name);
        return false;
    }
    return true;
}

// What the call hands back: nothing, the value just given (the _pre forms), or the element as it
// was before the store (the _post forms).
enum class SetResult { None, Value, Previous };

// array_set and its 2D, _pre and _post forms.
template <bool TwoD, SetResult Returns>
KSL_BUILTIN(F_ArraySetAny)
{
    if (!CheckSet(argc, args, TwoD)) return;
    CSharedArray* record = ArrayOf(&args[0]);
    Place place;
    const bool placed = TwoD ? PlaceOf(KQGI32(args, 1), KQGI32(args, 2), &place)
                             : PlaceOfPacked(KQGI32(args, 1), &place);
    if (!placed) {
        // place is not filled in after a refusal, so row and column are worked out again for the
        // message. A packed index of -1 prints as [0,-1].
        const int64_t row = TwoD ? KQGI32(args, 1) : KQGI32(args, 1) / kStride;
        const int64_t column = TwoD ? KQGI32(args, 2) : KQGI32(args, 1) % kStride;
        VM_ScriptError("%s :: Index [%lld,%lld] out of range", TwoD ? "array_set_2d" : "array_set",
                       static_cast<long long>(row), static_cast<long long>(column));
        return;
    }
    RValue* value = &args[TwoD ? 3 : 2];
    // The old element must be copied out before the store below overwrites it. If there was no
    // element at that place, the result is left as it came in.
    if (Returns == SetResult::Previous) {
        if (const RValue* old = ElementOf(record, place.row, place.column)) RValue::Assign(result, old);
    }
    CSharedArray_StoreInPlace(record, value, place.row, place.column);
    // Taken from the argument, not read back from the array.
    if (Returns == SetResult::Value) RValue::Assign(result, value);
}

}  // namespace

KSL_BUILTIN(F_IsReal) { F_IsKind<VALUE_REAL>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsString) { F_IsKind<VALUE_STRING>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsArray) { F_IsKind<VALUE_ARRAY>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsPtr) { F_IsKind<VALUE_PTR>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsVec3) { F_IsKind<VALUE_VEC3>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsUndefined) { F_IsKind<VALUE_UNDEFINED>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsInt32) { F_IsKind<VALUE_INT32>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsVec4) { F_IsKind<VALUE_VEC4>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsMatrix) { F_IsKind<VALUE_VEC44>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsInt64) { F_IsKind<VALUE_INT64>(result, self, other, argc, args); }
KSL_BUILTIN(F_IsBool) { F_IsKind<VALUE_BOOL>(result, self, other, argc, args); }

KSL_BUILTIN(F_TypeOf)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, RValue_KindName(a.At(0)));
}

KSL_BUILTIN(F_Real)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, RValue_AsReal(a.At(0)));
}

KSL_BUILTIN(F_String)
{
    BuiltinArgs a(argc, args, 1);
    RValue* value = a.At(0);
    // The common case without the growable text.
    if (value->Kind() == VALUE_REAL) {
        RValue_SetNumberText(result, value->val);
        return;
    }
    TextBuilder text;
    RValue_GetText(&text, value);
    Result_Text(result, text);
    // Freed only after Result_Text has taken the text out of the builder.
    TextBuilder_Free(&text);
}

KSL_BUILTIN(F_Int64)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetInt64(result, RValue_AsInt64(a.At(0)));
}

KSL_BUILTIN(F_Ptr)
{
    BuiltinArgs a(argc, args, 1);
    void* pointer = RValue_AsPtr(a.At(0));
    // The pointer has been read by now, so the result can be cleared. Payload and kind are then
    // written by hand and must stay in step, as the kind tells readers which member holds the
    // value.
    RValue_SetUndefined(result);
    result->ptr = pointer;
    result->kind = VALUE_PTR;
}


// Makes a one-row array with all elements in row 0. A size of 0 or less is no error and gives the
// new array as it is. After a reported error the result is still an array, not undefined.
KSL_BUILTIN(F_ArrayCreate)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t size = a.I32(0);
    RValue_SetNewArray(result);
    CSharedArray* record = result->pArr;
    if (size <= 0 || !record) return;
    // Tested before any row is sized, so an oversized request allocates no elements.
    if (size > ARRAY_MAX_ELEMENTS) {
        Error_ReportRuntime("array_create : the size is past the largest array", false);
        return;
    }
    // New elements read as the number 0; an array there is no memory for is
    // an error, never an array shorter than asked.
    if (!CSharedArray_EnsureRows(record, 1) || !CSharedArray_EnsureRowLength(&record->rows[0], size)) {
        Error_ReportRuntime("array_create : out of memory for the array", false);
        return;
    }
    // The sum is done in 64 bits, so adding one cannot overflow.
    record->heldBound = int64_t{size} + 1;
    // Without a second argument the elements stay as they were made. Arguments past the second are
    // accepted but not read.
    if (argc < 2) return;
    // Size 3 stores at columns 2, 1 and 0. A store that returns false ends the fill, and the lower
    // columns keep reading as 0.
    for (int32_t k = size - 1; k >= 0; --k)
        if (!CSharedArray_StoreInPlace(record, &args[1], 0, k)) break;
}

KSL_BUILTIN(F_ArrayLength1D)
{
    BuiltinArgs a(argc, args, 1);
    const CSharedArray* record = ArrayOf(a.At(0));
    // Counts row 0 only. A value that is not an array and an array without rows both give 0, with
    // no error.
    Result_Real(result, record && record->rows && record->rowCount > 0 ? record->rows[0].length : 0);
}

KSL_BUILTIN(F_ArrayLength2D)
{
    BuiltinArgs a(argc, args, 2);
    const CSharedArray* record = ArrayOf(a.At(0));
    const int32_t row = a.I32(1);
    // The row is tested before its length is read; a missing row gives 0, not an error.
    const bool has = record && record->rows && row >= 0 && row < record->rowCount;
    Result_Real(result, has ? record->rows[row].length : 0);
}

KSL_BUILTIN(F_ArrayHeight2D)
{
    // A wrong argument count is answered with 0, like a value that is not an array.
    const CSharedArray* record = argc == 1 && args ? ArrayOf(&args[0]) : nullptr;
    Result_Real(result, record ? record->rowCount : 0);
}

KSL_BUILTIN(F_ArrayGet)
{
    BuiltinArgs a(argc, args, 2);
    const CSharedArray* record = ArrayOf(a.At(0));
    const int32_t packed = a.I32(1);
    // No error here: a value that is not an array, or an array with no rows, leaves the result
    // undefined. Only a bad index into an array that has rows is reported below.
    if (!record || !record->rows || record->rowCount == 0) return;
    // 40000 splits into row 1, column 8000. Division truncates toward zero, so -1 becomes row 0,
    // column -1, which ElementOf refuses.
    const int32_t row = packed / kStride;
    const int32_t column = packed % kStride;
    if (const RValue* element = ElementOf(record, row, column)) {
        RValue::Assign(result, element);
        return;
    }
    // A length of -1 in the message means the row itself does not exist. Reading index 5 of a
    // single row of 3 elements reports [0,5] out of range [1,3].
    const int32_t length = row >= 0 && row < record->rowCount ? record->rows[row].length : -1;
    VM_ScriptError("array_get :: Index [%d,%d] out of range [%d,%d]", row, column, record->rowCount,
                   length);
}

KSL_BUILTIN(F_ArrayGet2D)
{
    if (argc != 3 || !args) return;
    const CSharedArray* record = ArrayOf(&args[0]);
    const int32_t row = KQGI32(args, 1);
    const int32_t column = KQGI32(args, 2);
    // Unlike array_get, a missing element is not reported; the result just stays undefined.
    if (const RValue* element = ElementOf(record, row, column)) RValue::Assign(result, element);
}

KSL_BUILTIN(F_ArraySet) { F_ArraySetAny<false, SetResult::None>(result, self, other, argc, args); }
KSL_BUILTIN(F_ArraySetPre) { F_ArraySetAny<false, SetResult::Value>(result, self, other, argc, args); }
KSL_BUILTIN(F_ArraySetPost) { F_ArraySetAny<false, SetResult::Previous>(result, self, other, argc, args); }
KSL_BUILTIN(F_ArraySet2D) { F_ArraySetAny<true, SetResult::None>(result, self, other, argc, args); }
KSL_BUILTIN(F_ArraySet2DPre) { F_ArraySetAny<true, SetResult::Value>(result, self, other, argc, args); }
KSL_BUILTIN(F_ArraySet2DPost) { F_ArraySetAny<true, SetResult::Previous>(result, self, other, argc, args); }

KSL_BUILTIN(F_ArrayEquals)
{
    if (argc != 2 || !args) {
        VM_ScriptError("array_equals :: takes 2 arguments");
        return;
    }
    const CSharedArray* x = ArrayOf(&args[0]);
    const CSharedArray* y = ArrayOf(&args[1]);
    if (!x) {
        VM_ScriptError("array_equals :: argument 0 is not an array");
        return;
    }
    if (!y) {
        VM_ScriptError("array_equals :: argument 1 is not an array");
        return;
    }
    // Equal row counts are what make y->rows[i] valid in the loop. Two arrays without rows are
    // equal.
    bool equal = x->rowCount == y->rowCount;
    for (int32_t i = 0; equal && i < x->rowCount; ++i) {
        const CSharedArrayRow& rx = x->rows[i];
        const CSharedArrayRow& ry = y->rows[i];
        // Lengths are compared before any item, so index j exists in both rows. The first
        // difference ends both loops.
        equal = rx.length == ry.length;
        for (int32_t j = 0; equal && j < rx.length; ++j)
            equal = RValue_Compare(&rx.items[j], &ry.items[j], g_MathEpsilon) == 0;
    }
    Result_Bool(result, equal);
}

KSL_BUILTIN(F_ArrayCopy)
{
    if (argc != 5 || !args) {
        VM_ScriptError("array_copy :: takes 5 arguments");
        return;
    }
    CSharedArray* dest = ArrayOf(&args[0]);
    if (!dest) {
        VM_ScriptError("array_copy :: argument 0 is not an array");
        return;
    }
    const CSharedArray* src = ArrayOf(&args[2]);
    if (!src) {
        VM_ScriptError("array_copy :: argument 2 is not an array");
        return;
    }
    // Held in 64 bits so that adding the count to an index near the 32-bit limit cannot overflow.
    const int64_t destIndex = KQGI32(args, 1);
    const int64_t srcIndex = KQGI32(args, 3);
    const int64_t length = KQGI32(args, 4);
    if (srcIndex < 0 || destIndex < 0) {
        VM_ScriptError("array_copy :: Index out of range");
        return;
    }
    // Source elements that do not exist leave their destination as it is:
    // nothing past the source's last element is visited.
    if (length <= 0 || src->rowCount == 0) return;
    // The packed index one past the last element of the last row. Two rows, the second with 3
    // elements, give 32000 + 3 = 32003; a copy of 10 from index 32001 is then cut to 2.
    const int64_t srcEnd = int64_t{src->rowCount - 1} * kStride + src->rows[src->rowCount - 1].length;
    const int64_t count = std::min(length, srcEnd - srcIndex);
    if (count <= 0) return;
    Place last;
    // Destinations rise from destIndex, which is not negative, so if the last one fits they all
    // do. Checking here, before the first store, means a refused copy changes nothing.
    if (!PlaceOfPacked(destIndex + count - 1, &last)) {
        VM_ScriptError("array_copy :: Index out of range");
        return;
    }
    // Row by row, visiting only the elements each source row has (a sparse
    // source costs its elements, not its packed range); last to first, so a
    // copy to a higher index within one array moves every element intact.
    // The row lengths are taken first: the copy may lengthen them.
    const int64_t end = srcIndex + count;
    const int64_t firstRow = srcIndex / kStride;
    // Uses end - 1 because end is exclusive: a range ending at exactly 32000 stays within row 0.
    const int64_t lastRow = (end - 1) / kStride;
    std::vector<int32_t> lengths;
    for (int64_t r = firstRow; r <= lastRow; ++r) lengths.push_back(src->rows[r].length);
    for (int64_t r = lastRow; r >= firstRow; --r) {
        const int64_t rowStart = r * kStride;
        const int64_t lo = std::max(srcIndex, rowStart);
        // Cuts the range to what this row holds. Copying 5 from index 31998 with a row 0 of 31999
        // elements gives lo 31998 and hi 31999, so one element. A row that ends at or before lo
        // gives none.
        const int64_t hi = std::min(end, rowStart + lengths[static_cast<size_t>(r - firstRow)]);
        for (int64_t from = hi - 1; from >= lo; --from) {
            const RValue* element = ElementOf(src, r, from - rowStart);
            if (!element) continue;
            // The distance from srcIndex is kept, so gaps in the source keep their width. Rows
            // need not line up: with srcIndex 0 and destIndex 31999, source element 1 lands at
            // 32000, which is row 1, column 0.
            const int64_t to = destIndex + (from - srcIndex);
            CSharedArray_StoreInPlace(dest, element, static_cast<int32_t>(to / kStride),
                                      static_cast<int32_t>(to % kStride));
        }
    }
}

namespace {

// Registered from top to bottom. Where a body tests argc itself, as the set forms and array_copy
// do, the count here and the one in the body have to change together.
const BuiltinRow kArrayRows[] = {
    {"is_real", F_IsReal, 1, 0},
    {"is_string", F_IsString, 1, 0},
    {"is_array", F_IsArray, 1, 0},
    {"is_ptr", F_IsPtr, 1, 0},
    {"is_vec3", F_IsVec3, 1, 0},
    {"is_undefined", F_IsUndefined, 1, 0},
    {"is_int32", F_IsInt32, 1, 0},
    {"is_vec4", F_IsVec4, 1, 0},
    {"is_matrix", F_IsMatrix, 1, 0},
    {"is_int64", F_IsInt64, 1, 0},
    {"is_bool", F_IsBool, 1, 0},
    {"typeof", F_TypeOf, 1, 0},
    {"real", F_Real, 1, 0},
    {"string", F_String, 1, 0},
    {"int64", F_Int64, 1, 0},
    {"ptr", F_Ptr, 1, 0},
    {"array_create", F_ArrayCreate, BuiltinArity(kBuiltinAnyArgs).AtLeast(1), 0},  // a size, then anything
    {"array_length_1d", F_ArrayLength1D, 1, 0},
    {"array_length_2d", F_ArrayLength2D, 2, 0},
    {"array_height_2d", F_ArrayHeight2D, 1, 0},
    {"array_get", F_ArrayGet, 2, 0},
    {"array_get_2D", F_ArrayGet2D, 3, 0},
    {"array_set", F_ArraySet, 3, 0},
    {"array_set_pre", F_ArraySetPre, 3, 0},
    {"array_set_post", F_ArraySetPost, 3, 0},
    {"array_set_2D", F_ArraySet2D, 4, 0},
    {"array_set_2D_pre", F_ArraySet2DPre, 4, 0},
    {"array_set_2D_post", F_ArraySet2DPost, 4, 0},
    {"array_equals", F_ArrayEquals, 2, 0},
    {"array_copy", F_ArrayCopy, 5, 0},
};

}  // namespace

void Array_RegisterFunctions()
{
    for (const BuiltinRow& row : kArrayRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
