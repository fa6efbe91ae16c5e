#include "Support/Support_DSList.h"

#include <climits>
#include <cstring>

#include "Code/Code_Collect.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSCommon.h"

namespace {

constexpr int32_t kInsertStep = 16;

void SetUndefinedBits(RValue* v)
{
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

void SetZeroBits(RValue* v)
{
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_REAL;
}

}  // namespace

CDS_List::~CDS_List()
{
    Clear();
    MEM_FREE(items);
    items = nullptr;
    capacity = 0;
}

void CDS_List::Delete(uint32_t flags)
{
    if (flags & 1u) {
        Mem_Delete(this);
        return;
    }
    Clear();
    MEM_FREE(items);
    items = nullptr;
    capacity = 0;
}

bool CDS_List::GrowTo(int32_t newCapacity)
{
    if (!DS_GrowSlots(&items, capacity, newCapacity)) return false;
    if (newCapacity > capacity) capacity = newCapacity;
    return true;
}

void CDS_List::Add(const RValue* value)
{
    DSHeldValue copy(value);
    if (count >= capacity) {
        const int32_t step = capacity < 128 ? 16 : capacity / 8;
        if (count > INT32_MAX - step) return;
        if (!GrowTo(count + step)) {
            Error_ReportOutOfMemory();
            return;
        }
    }
    copy.PlaceInto(&items[count]);
    ++count;
}

void CDS_List::Insert(int32_t position, const RValue* value)
{
    if (position < 0 || position > count) return;
    DSHeldValue copy(value);
    if (count >= capacity) {
        if (count > INT32_MAX - kInsertStep) return;
        if (!GrowTo(count + kInsertStep)) {
            Error_ReportOutOfMemory();
            return;
        }
    }
    DS_MoveSlots(&items[position + 1], &items[position], static_cast<size_t>(count - position));
    SetZeroBits(&items[position]);
    copy.PlaceInto(&items[position]);
    ++count;
}

RValue* CDS_List::Set(int32_t position, const RValue* value, RValue* previous)
{
    if (position < 0 || position > INT32_MAX - 1 - kInsertStep) return nullptr;
    DSHeldValue copy(value);
    const int32_t newCount = position >= count ? position + 1 : count;
    if (newCount >= capacity && !GrowTo(newCount + kInsertStep)) {
        Error_ReportOutOfMemory();
        return nullptr;
    }
    // Leftovers between the old count and the position become elements as
    // they are (the number 0, or undefined where a clear emptied them).
    count = newCount;
    RValue* element = &items[position];
    if (previous) RValue::Assign(previous, element);
    copy.PlaceInto(element);
    return element;
}

void CDS_List::Replace(int32_t position, const RValue* value)
{
    if (position < 0 || position >= count) return;
    RValue::Assign(&items[position], value);
}

void CDS_List::Remove(int32_t position)
{
    if (position < 0 || position >= count) return;
    // Plain release: a container the element owns stays in its pool.
    RValue::Free(&items[position]);
    DS_MoveSlots(&items[position], &items[position + 1], static_cast<size_t>(count - 1 - position));
    SetZeroBits(&items[count - 1]);
    --count;
}

RValue* CDS_List::Get(int32_t position)
{
    if (position < 0 || position >= count) return nullptr;
    return &items[position];
}

int32_t CDS_List::FindIndex(const RValue* value)
{
    for (int32_t i = 0; i < count; ++i)
        if (RValue_Compare(&items[i], value, g_DSPrecision) == 0) return i;
    return -1;
}

void CDS_List::Sort(bool ascending)
{
    // Insertion sort: it needs nothing of the comparison (which is not a
    // consistent order across kinds or with NaN) and ends in a fixed number
    // of steps. Ascending swaps only when the earlier element is strictly
    // greater, so it is stable; descending swaps whenever the earlier one is
    // less or equal, so runs of equal elements end reversed.
    for (int32_t i = 1; i < count; ++i) {
        for (int32_t j = i; j >= 1; --j) {
            const int32_t c = RValue_Compare(&items[j - 1], &items[j], g_DSPrecision);
            if ((c > 0) != ascending) break;
            DS_SwapSlots(&items[j - 1], &items[j]);
        }
    }
}

void CDS_List::Shuffle()
{
    const int64_t rounds = 8 * static_cast<int64_t>(count);
    for (int64_t k = 0; k < rounds; ++k) {
        const int32_t a = DS_RandomInt(count);
        const int32_t b = DS_RandomInt(count);
        DS_SwapSlots(&items[a], &items[b]);
    }
}

void CDS_List::Copy(const CDS_List* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this) return;
    if (source->capacity > capacity && !DS_GrowSlots(&items, capacity, source->capacity)) return;
    // Slots the source does not have: the old elements there are released
    // too, and the slots left as the number 0.
    const int32_t oldCapacity = capacity;
    for (int32_t i = source->capacity; i < oldCapacity; ++i) {
        RValue::Free(&items[i]);
        SetZeroBits(&items[i]);
    }
    // Kind words travel whole (marks included); previous elements go by the
    // plain release rules.
    for (int32_t i = 0; i < source->capacity; ++i) RValue::Assign(&items[i], &source->items[i]);
    capacity = source->capacity;
    count = source->count;
}

void CDS_List::Clear()
{
    DSLockGuard lock;
    const int32_t n = count;
    if (n <= 0) {
        count = 0;
        return;
    }
    // The elements are taken out first and the list is left empty, so that
    // destroying an owned container that leads back to this list (or
    // destroys it) never meets half-released elements.
    auto* held = static_cast<RValue*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(n) * sizeof(RValue)));
    if (!held) {
        // No memory to hold them aside: release them in place.
        count = 0;
        for (int32_t i = 0; i < n; ++i) {
            RValue* e = &items[i];
            if (DS_IsOwnedMark(e)) DS_DestroyOwned(e);
            e->kind &= KIND_MASK;
            RValue::Free(e);
            SetUndefinedBits(e);
        }
        return;
    }
    DS_MoveSlots(held, items, static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) SetUndefinedBits(&items[i]);
    count = 0;
    // From here on `this` may be gone.
    for (int32_t i = 0; i < n; ++i) {
        RValue* e = &held[i];
        if (DS_IsOwnedMark(e)) DS_DestroyOwned(e);
        e->kind &= KIND_MASK;
        RValue::Free(e);
    }
    MEM_FREE(held);
}

void CDS_List::MarkValues(uint8_t* marks, int32_t length)
{
    for (int32_t i = 0; i < count; ++i) GC_MarkRValue(&items[i], marks, length);
}
