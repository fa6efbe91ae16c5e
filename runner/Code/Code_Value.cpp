#include "Code/Code_Value.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_CRC32.h"
#include "Memory/Memory_Manager.h"

ArrayAccessFailure g_ArrayAccessFailure = {0, 0, 0, 0, -1};
bool ObjectRuntimeEnabled = false;

namespace {

bool IsReleasable(uint32_t kind) { return kind >= VALUE_STRING && kind <= VALUE_VEC3; }

// Moves the bits of a value into its final place; an array that `from` owned
// is told its owner's new address.
void MoveValue(RValue* to, RValue* from)
{
    *to = *from;
    if (to->Kind() == VALUE_ARRAY && to->pArr && to->pArr->owner == from) to->pArr->owner = to;
    from->v64 = 0;
    from->flags = 0;
    from->kind = VALUE_UNDEFINED;
}

// Copies a value into a slot that holds nothing (adds references, takes
// ownership of an ownerless array). An owned pointer is only borrowed by the
// copy: one value deletes it.
void CopyInto(RValue* dst, const RValue* src)
{
    dst->kind = src->kind;
    dst->flags = src->flags;
    switch (src->Kind()) {
    case VALUE_REAL:
    case VALUE_INT64:
    case VALUE_BOOL:
        dst->v64 = src->v64;
        break;
    case VALUE_STRING:
        dst->pStr = src->pStr;
        if (dst->pStr) ++dst->pStr->refCount;
        break;
    case VALUE_ARRAY:
        dst->pArr = src->pArr;
        if (dst->pArr) {
            ++dst->pArr->refCount;
            if (!dst->pArr->owner) dst->pArr->owner = dst;
        }
        break;
    case VALUE_PTR:
        dst->ptr = src->ptr;
        dst->flags &= ~RV_FLAG_OWNED;
        break;
    case VALUE_OBJECT:
    case VALUE_ITERATOR:
        dst->ptr = src->ptr;
        break;
    case VALUE_INT32:
        dst->v64 = 0;
        dst->v32 = src->v32;
        break;
    default:
        dst->v64 = 0;
        break;
    }
}

// Makes the value an array whose record it may write into in place.
// Returns the record, or null when memory runs out.
CSharedArray* MakeWritable(RValue* value)
{
    if (value->Kind() != VALUE_ARRAY || !value->pArr) {
        RValue_SetNewArray(value);
        return value->pArr;
    }
    CSharedArray* record = value->pArr;
    if (record->owner == value) return record;
    if (record->refCount == 1) {
        record->owner = value;
        return record;
    }
    CSharedArray* copy = CSharedArray_Copy(record, value);
    if (!copy) return nullptr;
    CSharedArray_Release(record, value);
    value->pArr = copy;
    return copy;
}

// The elements and rows a record holds.
int64_t HeldCount(const CSharedArray* record)
{
    int64_t held = record->rowCount;
    for (int32_t k = 0; k < record->rowCount; ++k) held += record->rows[k].length;
    return held;
}

// Slot [i][j] of a writable record, grown as needed; null for a negative
// index, for a write that would grow the record past ARRAY_MAX_ELEMENTS
// and when memory runs out (both reported; the game goes on).
RValue* GrowToElement(CSharedArray* record, int32_t i, int32_t j)
{
    if (i < 0 || j < 0) return nullptr;
    const int64_t rowsAdded = i < record->rowCount ? 0 : int64_t{i} + 1 - record->rowCount;
    const int64_t length = i < record->rowCount ? record->rows[i].length : 0;
    const int64_t grown = rowsAdded + std::max<int64_t>(0, int64_t{j} + 1 - length);
    if (grown > 0) {
        // The bound only grows here; elements removed since are found by
        // counting again, which happens only near the cap.
        if (record->heldBound + grown > ARRAY_MAX_ELEMENTS) record->heldBound = HeldCount(record);
        if (record->heldBound + grown > ARRAY_MAX_ELEMENTS) {
            char message[160];
            snprintf(message, sizeof message, "Array index [%d,%d] is past the largest array (%lld elements)", i, j,
                     static_cast<long long>(ARRAY_MAX_ELEMENTS));
            Error_ReportRuntime(message, false);
            return nullptr;
        }
    }
    if (!CSharedArray_EnsureRows(record, i + 1) || !CSharedArray_EnsureRowLength(&record->rows[i], j + 1)) {
        char message[160];
        snprintf(message, sizeof message, "Array index [%d,%d]: out of memory for the array", i, j);
        Error_ReportRuntime(message, false);
        return nullptr;
    }
    record->heldBound += grown;
    return &record->rows[i].items[j];
}

// Grows a memory-manager block to hold at least `need` bytes. Growth at
// least doubles the block, so appending one element at a time costs
// amortised constant time (the row's length stays exact; the spare part of
// the block is zero).
bool GrowBlock(void** block, size_t need)
{
    const size_t capacity = MemoryManager::Capacity(*block);
    if (need <= capacity) return true;
    size_t size = capacity * 2;
    if (size < need) size = need;
    void* grown = MEM_REALLOC(*block, size);
    if (!grown) {
        grown = MEM_REALLOC(*block, need);
        if (!grown) return false;
    }
    *block = grown;
    return true;
}

// Element [0][0] of an array value, read in place: a conversion never writes
// (built-ins receive bit copies of their arguments that hold no reference, so
// the write path would detach or drop a reference that is not theirs). Null
// when the array has no such element.
const RValue* FirstElement(const RValue* value)
{
    const CSharedArray* record = value->pArr;
    if (!record || record->rowCount < 1 || record->rows[0].length < 1) return nullptr;
    return &record->rows[0].items[0];
}

// Follows [0][0] of [0][0] ... down to the first value that is not an array,
// without recursion, however deep. Null for an array without that element
// (it converts as 0); *cycle is set when the chain comes back to an array it
// passed (found by a second walker at half the speed).
const RValue* ArrayLeaf(const RValue* value, bool* cycle)
{
    *cycle = false;
    const RValue* slow = value;
    for (uint64_t step = 1;; ++step) {
        value = FirstElement(value);
        if (!value || value->Kind() != VALUE_ARRAY) return value;
        if (step % 2 == 0) slow = FirstElement(slow);
        if (value->pArr && value->pArr == slow->pArr) {
            *cycle = true;
            return nullptr;
        }
    }
}

// The conversions of an array: those of its leaf; a cycle converts nothing
// and reports the array's kind.
template <class Convert>
bool ConvertArray(const RValue* value, Convert convert, bool* refused)
{
    bool cycle = false;
    const RValue* leaf = ArrayLeaf(value, &cycle);
    *refused = cycle;
    if (cycle) return false;
    if (leaf) convert(const_cast<RValue*>(leaf));  // a leaf is no array: it is only read
    return leaf != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Owned pointers

void* IOwnedPtr::operator new(size_t size)
{
    void* block = MEM_ALLOC(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void IOwnedPtr::operator delete(void* block) { MEM_FREE(block); }

// ---------------------------------------------------------------------------
// Strings

namespace {

// A record of count 1 with room for length bytes and a closing zero after
// it, in one block; null when memory runs out.
CSharedString* NewRecord(size_t length)
{
    void* block = MEM_ALLOC_NOCLEAR(sizeof(CSharedString) + length + 1);
    if (!block) return nullptr;
    auto* record = new (block) CSharedString;
    record->text = record->InlineText();
    record->refCount = 1;
    record->length = static_cast<int32_t>(length);
    record->text[length] = '\0';
    return record;
}

// A record without text, for a null text or one memory cannot hold.
CSharedString* NewEmptyRecord()
{
    void* block = MEM_ALLOC(sizeof(CSharedString));
    if (!block) return nullptr;
    auto* record = new (block) CSharedString;
    record->text = nullptr;
    record->refCount = 1;
    record->length = 0;
    return record;
}

}  // namespace

namespace {

// A string New cannot make, reported as the joins report theirs, naming the
// built-in being called. The report makes a string of its own: one it
// cannot make is not reported again.
thread_local bool t_reportingString = false;
void ReportString(bool tooLong, size_t length)
{
    if (t_reportingString) return;
    t_reportingString = true;
    char message[160];
    if (tooLong)
        snprintf(message, sizeof message, "%s : the result of %zu bytes is longer than a string may be (%zu bytes)",
                 Builtin_GetCurrentName(), length, kStringMaxLength);
    else
        snprintf(message, sizeof message, "%s : out of memory for a string of %zu bytes", Builtin_GetCurrentName(),
                 length);
    Error_ReportRuntime(message, false);
    t_reportingString = false;
}

}  // namespace

CSharedString* CSharedString::New(const char* text, size_t length)
{
    if (!text) return NewEmptyRecord();
    // A text too long for a string, or one memory cannot hold, is a runtime
    // error the game goes on from, and the string is empty, never cut.
    if (length > kStringMaxLength) {
        ReportString(true, length);
        return NewEmptyRecord();
    }
    CSharedString* record = NewRecord(length);
    if (!record) {
        ReportString(false, length);
        return NewEmptyRecord();
    }
    memcpy(record->text, text, length);
    return record;
}

CSharedString* CSharedString::NewJoined(const char* what, const char* a, size_t la, const char* b, size_t lb)
{
    if (!a) la = 0;
    if (!b) lb = 0;
    char message[160];
    if (la > kStringMaxLength || lb > kStringMaxLength - la) {
        snprintf(message, sizeof message, "%s : the result of %zu bytes is longer than a string may be (%zu bytes)",
                 what, la + lb, kStringMaxLength);
        Error_ReportRuntime(message, false);
        return New("", 0);
    }
    // Filled in place: the result may be the largest block the memory holds.
    CSharedString* record = NewRecord(la + lb);
    if (!record) {
        snprintf(message, sizeof message, "%s : out of memory for a string of %zu bytes", what, la + lb);
        Error_ReportRuntime(message, false);
        return New("", 0);
    }
    if (la) memcpy(record->text, a, la);
    if (lb) memcpy(record->text + la, b, lb);
    return record;
}

CSharedString* CSharedString::New(const char* text)
{
    return New(text, text ? strlen(text) : 0);
}

void CSharedString::Release(CSharedString* record)
{
    if (!record) return;
    if (--record->refCount > 0) return;
    Mem_Delete(record);
}

const char* RValue_StringText(const RValue* value)
{
    if (value->Kind() != VALUE_STRING || !value->pStr) return nullptr;
    return value->pStr->text;
}

// ---------------------------------------------------------------------------
// Copying and releasing

void RValue::AssignAny(RValue* dst, const RValue* src)
{
    if (dst == src) return;
    // Take the copy first: the source may live inside what the destination
    // releases (an element of its array, the same string record).
    RValue copy;
    CopyInto(&copy, src);
    if (IsReleasable(dst->Kind())) Free(dst);
    MoveValue(dst, &copy);
}

void RValue::Free(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_STRING:
        CSharedString::Release(value->pStr);
        value->pStr = nullptr;
        break;
    case VALUE_ARRAY:
        CSharedArray_Release(value->pArr, value);
        value->pArr = nullptr;
        break;
    case VALUE_PTR:
        if ((value->flags & RV_FLAG_OWNED) && value->ptr) {
            delete static_cast<IOwnedPtr*>(value->ptr);
            value->ptr = nullptr;
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Setters

namespace {
void ReleaseForSet(RValue* value, uint32_t kind)
{
    if (IsReleasable(value->Kind())) RValue::Free(value);
    value->flags &= ~RV_FLAG_OWNED;
    value->kind = kind;
    value->v64 = 0;
}
}  // namespace

void RValue_SetReal(RValue* value, double d)
{
    ReleaseForSet(value, VALUE_REAL);
    value->val = d;
}

void RValue_SetBool(RValue* value, bool b)
{
    ReleaseForSet(value, VALUE_BOOL);
    value->val = b ? 1.0 : 0.0;
}

void RValue_SetInt32(RValue* value, int32_t i)
{
    ReleaseForSet(value, VALUE_INT32);
    value->v32 = i;
}

void RValue_SetInt64(RValue* value, int64_t i)
{
    ReleaseForSet(value, VALUE_INT64);
    value->v64 = i;
}

void RValue_SetUndefined(RValue* value)
{
    ReleaseForSet(value, VALUE_UNDEFINED);
}

void RValue_SetStringLen(RValue* value, const char* text, size_t length)
{
    // Copy before releasing: the text may belong to the value itself.
    MemoryManager::PushContext("string copy");
    CSharedString* record = CSharedString::New(text, length);
    MemoryManager::PopContext();
    ReleaseForSet(value, VALUE_STRING);
    value->pStr = record;
}

void RValue_SetString(RValue* value, const char* text)
{
    RValue_SetStringLen(value, text, text ? strlen(text) : 0);
}

void RValue_SetNewArray(RValue* value)
{
    ReleaseForSet(value, VALUE_ARRAY);
    value->pArr = CSharedArray_New(value);
}

// ---------------------------------------------------------------------------
// Arrays

CSharedArray* CSharedArray_New(RValue* owner)
{
    CSharedArray* record = Mem_New<CSharedArray>();
    if (!record) return nullptr;
    record->refCount = 1;
    record->rows = nullptr;
    record->owner = owner;
    record->visitMark = 0;
    record->rowCount = 0;
    record->heldBound = 0;
    return record;
}

void CSharedArray_Release(CSharedArray* record, const RValue* holder)
{
    if (!record) return;
    if (record->owner == holder) record->owner = nullptr;
    if (record->refCount-- > 1) return;
    record->nextDying = nullptr;
    for (CSharedArray* dying = record; dying;) {
        CSharedArray* current = dying;
        dying = current->nextDying;
        for (int32_t i = 0; i < current->rowCount; ++i) {
            CSharedArrayRow& row = current->rows[i];
            for (int32_t j = 0; j < row.length; ++j) {
                RValue* item = &row.items[j];
                CSharedArray* inner = item->Kind() == VALUE_ARRAY ? item->pArr : nullptr;
                if (inner) {
                    // Its last reference goes: it joins the records to free.
                    if (inner->owner == item) inner->owner = nullptr;
                    if (inner->refCount-- <= 1) {
                        inner->nextDying = dying;
                        dying = inner;
                    }
                    item->pArr = nullptr;
                }
                RValue::Clear(item);
            }
            MEM_FREE(row.items);
        }
        MEM_FREE(current->rows);
        MEM_FREE(current);
    }
}

CSharedArray* CSharedArray_Copy(const CSharedArray* record, RValue* newOwner)
{
    if (!record) return nullptr;
    CSharedArray* copy = CSharedArray_New(newOwner);
    if (!copy) return nullptr;
    if (record->rowCount > 0 && !CSharedArray_EnsureRows(copy, record->rowCount)) {
        CSharedArray_Release(copy, newOwner);
        return nullptr;
    }
    for (int32_t i = 0; i < record->rowCount; ++i) {
        const CSharedArrayRow& from = record->rows[i];
        CSharedArrayRow& to = copy->rows[i];
        if (from.length <= 0) continue;
        if (!CSharedArray_EnsureRowLength(&to, from.length)) {
            CSharedArray_Release(copy, newOwner);
            return nullptr;
        }
        for (int32_t j = 0; j < from.length; ++j) CopyInto(&to.items[j], &from.items[j]);
    }
    copy->heldBound = HeldCount(copy);
    return copy;
}

bool CSharedArray_EnsureRows(CSharedArray* record, int32_t rows)
{
    if (rows <= record->rowCount) return true;
    void* block = record->rows;
    if (!GrowBlock(&block, static_cast<size_t>(rows) * sizeof(CSharedArrayRow))) return false;
    record->rows = static_cast<CSharedArrayRow*>(block);
    memset(&record->rows[record->rowCount], 0,
           static_cast<size_t>(rows - record->rowCount) * sizeof(CSharedArrayRow));
    record->rowCount = rows;
    return true;
}

bool CSharedArray_EnsureRowLength(CSharedArrayRow* row, int32_t length)
{
    if (length <= row->length) return true;
    const uintptr_t oldBase = reinterpret_cast<uintptr_t>(row->items);
    void* block = row->items;
    if (!GrowBlock(&block, static_cast<size_t>(length) * sizeof(RValue))) return false;
    row->items = static_cast<RValue*>(block);
    if (reinterpret_cast<uintptr_t>(block) != oldBase && oldBase != 0)
        RValue_RebaseOwners(oldBase, row->items, static_cast<size_t>(row->length));
    memset(static_cast<void*>(&row->items[row->length]), 0,
           static_cast<size_t>(length - row->length) * sizeof(RValue));
    row->length = length;
    return true;
}

void RValue_RebaseOwners(uintptr_t oldBase, RValue* newBase, size_t count)
{
    for (size_t k = 0; k < count; ++k) {
        RValue* value = &newBase[k];
        if (value->Kind() != VALUE_ARRAY || !value->pArr) continue;
        // Compared as numbers only: the old block is gone.
        if (reinterpret_cast<uintptr_t>(value->pArr->owner) == oldBase + k * sizeof(RValue))
            value->pArr->owner = value;
    }
}

void ArrayAccess_RecordFailure(const RValue* arrayValue, int32_t first, int32_t second)
{
    const CSharedArray* record =
        arrayValue && arrayValue->Kind() == VALUE_ARRAY ? arrayValue->pArr : nullptr;
    g_ArrayAccessFailure.failed = 1;
    g_ArrayAccessFailure.first = first;
    g_ArrayAccessFailure.second = second;
    g_ArrayAccessFailure.rowCount = record ? record->rowCount : 0;
    g_ArrayAccessFailure.rowLength =
        record && first >= 0 && first < record->rowCount ? record->rows[first].length : -1;
}

RValue* RValue_ArrayElementForWrite(RValue* value, int32_t packed)
{
    CSharedArray* record = MakeWritable(value);
    if (!record) return nullptr;
    return GrowToElement(record, ArrayIndex_First(packed), ArrayIndex_Second(packed));
}

RValue* RValue_AsArray(RValue* value, int32_t packed)
{
    if (value->Kind() == VALUE_UNSET) {
        VM_ScriptError("ARRAY argument is unset");
        return nullptr;
    }
    if (value->Kind() != VALUE_ARRAY || !value->pArr) return nullptr;
    const CSharedArray* record = value->pArr;
    const int32_t i = ArrayIndex_First(packed);
    const int32_t j = ArrayIndex_Second(packed);
    if (i < 0 || i >= record->rowCount || j < 0 || j >= record->rows[i].length) return nullptr;
    return &record->rows[i].items[j];
}

void CSharedArray::SetElement(RValue* arrayValue, const RValue* source, int32_t packed)
{
    const int32_t i = ArrayIndex_First(packed);
    const int32_t j = ArrayIndex_Second(packed);
    if (i < 0 || j < 0) {
        ArrayAccess_RecordFailure(arrayValue, i, j);
        char message[96];
        snprintf(message, sizeof message, "Array index [%d,%d] is negative: nothing is written", i, j);
        Error_ReportRuntime(message, false);
        return;
    }
    MemoryManager::PushContext("Array Set Value");
    CSharedArray* record = MakeWritable(arrayValue);
    if (record) CSharedArray_StoreInPlace(record, source, i, j);
    MemoryManager::PopContext();
}

bool CSharedArray_StoreInPlace(CSharedArray* record, const RValue* source, int32_t i, int32_t j)
{
    if (!record) return false;
    // The source may be an element of this very array: copy it before the
    // row grows and its items move. The array itself (a[i] = a) is stored as
    // it was before this write, a copy of its own: a record that held itself
    // could never be released, and every walk over it would loop.
    RValue copy;
    if (source->Kind() == VALUE_ARRAY && source->pArr == record) {
        copy.kind = source->kind;
        copy.flags = source->flags;
        copy.pArr = CSharedArray_Copy(record, &copy);
        if (!copy.pArr) return false;
    } else {
        CopyInto(&copy, source);
    }
    RValue* slot = GrowToElement(record, i, j);
    if (!slot) {
        RValue::Free(&copy);
        return false;
    }
    RValue::Free(slot);
    MoveValue(slot, &copy);
    return true;
}

RValue* RValue::ArrayElement(RValue* value, int32_t packed)
{
    if (value->Kind() != VALUE_ARRAY || !value->pArr) {
        VM_ScriptError("trying to index variable that is not an array");
        return value;
    }
    CSharedArray* record = value->pArr;
    if (!record->owner) record->owner = value;
    const int32_t i = ArrayIndex_First(packed);
    const int32_t j = ArrayIndex_Second(packed);
    if (i < 0 || i >= record->rowCount) {
        VM_ScriptError("first index out of bounds request %d maximum size is %d", i, record->rowCount);
        return nullptr;
    }
    const CSharedArrayRow& row = record->rows[i];
    if (j < 0 || j >= row.length) {
        VM_ScriptError("second index out of bounds request %d,%d maximum size is %d", i, j,
                       record->rowCount);
        return nullptr;
    }
    return &row.items[j];
}

// ---------------------------------------------------------------------------
// Conversions

namespace {

int32_t ParseInt32(const char* text)
{
    // Saturates as a 32-bit strtol does.
    const long long v = strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

double RValue_AsReal(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return value->val;
    case VALUE_STRING: {
        const char* text = RValue_StringText(value);
        return text ? strtod(text, nullptr) : 0.0;
    }
    case VALUE_ARRAY: {
        double result = 0.0;
        bool refused = false;
        ConvertArray(value, [&](RValue* leaf) { result = RValue_AsReal(leaf); }, &refused);
        if (!refused) return result;
        break;
    }
    case VALUE_UNDEFINED:
        return 0.0;
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        return static_cast<double>(value->v64);
    case VALUE_UNSET:
        VM_ScriptError("REAL argument is unset");
        return 0.0;
    default:
        break;
    }
    VM_ScriptError("REAL argument incorrect type %d", static_cast<int>(value->Kind()));
    return 0.0;
}

int32_t RValue_AsInt32(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Real_ToInt32(value->val);
    case VALUE_STRING: {
        const char* text = RValue_StringText(value);
        return text ? ParseInt32(text) : 0;
    }
    case VALUE_ARRAY: {
        int32_t result = 0;
        bool refused = false;
        ConvertArray(value, [&](RValue* leaf) { result = RValue_AsInt32(leaf); }, &refused);
        if (!refused) return result;
        break;
    }
    case VALUE_PTR:
        return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value->ptr)));
    case VALUE_UNDEFINED:
        return 0;
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        return static_cast<int32_t>(static_cast<uint32_t>(value->v64));
    case VALUE_UNSET:
        VM_ScriptError("I32 argument is unset");
        return 0;
    default:
        break;
    }
    VM_ScriptError("I32 argument incorrect type %d", static_cast<int>(value->Kind()));
    return 0;
}

int64_t RValue_AsInt64(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return Real_ToInt64(value->val);
    case VALUE_STRING: {
        const char* text = RValue_StringText(value);
        return text ? static_cast<int64_t>(strtoll(text, nullptr, 10)) : 0;
    }
    case VALUE_ARRAY: {
        int64_t result = 0;
        bool refused = false;
        ConvertArray(value, [&](RValue* leaf) { result = RValue_AsInt64(leaf); }, &refused);
        if (!refused) return result;
        break;
    }
    case VALUE_PTR:
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(value->ptr));
    case VALUE_UNDEFINED:
        return 0;
    case VALUE_INT32:
        return value->v32;
    case VALUE_INT64:
        return value->v64;
    case VALUE_UNSET:
        VM_ScriptError("I64 argument is unset");
        return 0;
    default:
        break;
    }
    VM_ScriptError("I64 argument incorrect type %d", static_cast<int>(value->Kind()));
    return 0;
}

void* RValue_AsPtr(RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        return reinterpret_cast<void*>(static_cast<intptr_t>(Real_ToInt64(value->val)));
    case VALUE_STRING: {
        const char* text = RValue_StringText(value);
        return text ? reinterpret_cast<void*>(static_cast<uintptr_t>(strtoull(text, nullptr, 16)))
                    : nullptr;
    }
    case VALUE_ARRAY: {
        void* result = nullptr;
        bool refused = false;
        ConvertArray(value, [&](RValue* leaf) { result = RValue_AsPtr(leaf); }, &refused);
        if (!refused) return result;
        break;
    }
    case VALUE_PTR:
        return value->ptr;
    case VALUE_UNDEFINED:
        return nullptr;
    case VALUE_INT32:
        return reinterpret_cast<void*>(static_cast<intptr_t>(value->v32));
    case VALUE_INT64:
        return reinterpret_cast<void*>(static_cast<intptr_t>(value->v64));
    case VALUE_UNSET:
        VM_ScriptError("PTR argument is unset");
        return nullptr;
    default:
        break;
    }
    VM_ScriptError("PTR argument incorrect type %d", static_cast<int>(value->Kind()));
    return nullptr;
}

bool RValue_AsBool(RValue* value) { return RValue_AsInt32(value) > 0; }

uint32_t RValue_AsHash(const RValue* value)
{
    switch (value->Kind()) {
    case VALUE_REAL:
        return static_cast<uint32_t>(Real_ToInt32(value->val));
    case VALUE_STRING:
        if (!value->pStr) return 0;
        return CRC32_String(value->pStr->text ? value->pStr->text : "");
    case VALUE_ARRAY: {
        // The record's address: the array's identity for its whole life
        // (its rows block moves as it grows).
        const uintptr_t addr = reinterpret_cast<uintptr_t>(value->pArr);
        return static_cast<uint32_t>(addr ^ (static_cast<uint64_t>(addr) >> 32));
    }
    case VALUE_UNDEFINED:
        return 0;
    case VALUE_INT32:
        return static_cast<uint32_t>(value->v32);
    case VALUE_UNSET:
        VM_ScriptError("HASH argument is unset");
        break;
    default:
        break;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(value->v64));
}

const char* RValue_KindName(uint32_t kind)
{
    static const char* const kNames[] = {"number", "string", "array",  "ptr",     "vec3",
                                         "undefined", "object", "int32", "vec4",  "vec44",
                                         "int64",  "accessor", "null",  "bool",   "iterator"};
    kind &= KIND_MASK;
    return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "unknown";
}

const char* RValue_KindName(const RValue* value) { return RValue_KindName(value->kind); }

const uint8_t* RValue_FromTypedSlot(RValue* value, int dataType, const uint8_t* source)
{
    switch (dataType) {
    case 0: {
        double d;
        memcpy(&d, source, sizeof d);
        value->val = d;
        value->kind = VALUE_REAL;
        return source + 8;
    }
    case 1: {
        float f;
        memcpy(&f, source, sizeof f);
        value->val = f;
        value->kind = VALUE_REAL;
        return source + 4;
    }
    case 2:
    case 4: {
        int32_t i;
        memcpy(&i, source, sizeof i);
        value->val = i;
        value->kind = dataType == 2 ? VALUE_REAL : VALUE_BOOL;
        return source + 4;
    }
    case 3: {
        int64_t i;
        memcpy(&i, source, sizeof i);
        value->val = static_cast<double>(i);
        value->kind = VALUE_REAL;
        return source + 8;
    }
    case 5:
        memcpy(static_cast<void*>(value), source, sizeof(RValue));
        return source + 16;
    case 6: {
        CSharedString* record;
        memcpy(&record, source, sizeof record);
        value->pStr = record;
        value->kind = VALUE_STRING;
        return source + sizeof record;
    }
    case 9:
        value->v64 = 0;
        value->kind = VALUE_UNDEFINED;
        return source;
    default:
        return source;
    }
}
