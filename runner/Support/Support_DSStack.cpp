#include "Support/Support_DSStack.h"

#include <climits>

#include "Code/Code_Collect.h"
#include "Code/Code_Compare.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSCommon.h"

namespace {

constexpr int32_t kGrowStep = 16;

void SetZeroBits(RValue* v)
{
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_REAL;
}

// Makes *items a copy of the source array of sourceCapacity slots: grown
// when smaller, the slots past the source's released, and every slot
// released and then given a copy of the source's (leftovers included).
// False when memory runs out (nothing changed).
bool CopySlots(RValue** items, int32_t* capacity, const RValue* source, int32_t sourceCapacity)
{
    if (sourceCapacity > *capacity && !DS_GrowSlots(items, *capacity, sourceCapacity)) return false;
    for (int32_t i = sourceCapacity; i < *capacity; ++i) {
        RValue::Free(&(*items)[i]);
        SetZeroBits(&(*items)[i]);
    }
    for (int32_t i = 0; i < sourceCapacity; ++i) RValue::Assign(&(*items)[i], &source[i]);
    *capacity = sourceCapacity;
    return true;
}

// Room for one more value at slot `used`: the array grows to used + 16.
bool MakeRoom(RValue** items, int32_t* capacity, int32_t used)
{
    if (used < *capacity) return true;
    if (used > INT32_MAX - kGrowStep) return false;
    if (!DS_GrowSlots(items, *capacity, used + kGrowStep)) return false;
    *capacity = used + kGrowStep;
    return true;
}

}  // namespace

// ---- stack --------------------------------------------------------------------------

void CDS_Stack::Delete(uint32_t flags)
{
    if (flags & 1u) {
        Mem_Delete(this);
        return;
    }
    Clear();
}

void CDS_Stack::Push(const RValue* value)
{
    DSHeldValue copy(value);
    if (!MakeRoom(&items, &capacity, count)) return;
    // The slot may hold a popped value: PlaceInto releases it first.
    copy.PlaceInto(&items[count]);
    ++count;
}

RValue* CDS_Stack::Pop()
{
    if (count <= 0) return nullptr;
    --count;
    return &items[count];
}

RValue* CDS_Stack::Top() { return count > 0 ? &items[count - 1] : nullptr; }

void CDS_Stack::Copy(const CDS_Stack* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this) return;
    if (!CopySlots(&items, &capacity, source->items, source->capacity)) return;
    count = source->count;
}

void CDS_Stack::Clear()
{
    // Popped values above the top are still referenced: every slot goes.
    DS_ReleaseSlots(items, capacity);
    MEM_FREE(items);
    items = nullptr;
    count = 0;
    capacity = 0;
}

void CDS_Stack::MarkValues(uint8_t* marks, int32_t length)
{
    for (int32_t i = 0; i < count; ++i) GC_MarkRValue(&items[i], marks, length);
}

// ---- queue --------------------------------------------------------------------------

CDS_Queue::~CDS_Queue()
{
    Clear();
    MEM_FREE(items);
    items = nullptr;
}

void CDS_Queue::Delete(uint32_t flags)
{
    if (flags & 1u) {
        Mem_Delete(this);
        return;
    }
    Clear();
}

void CDS_Queue::Enqueue(const RValue* value)
{
    DSHeldValue copy(value);
    if (!MakeRoom(&items, &capacity, tail)) return;
    copy.PlaceInto(&items[tail]);
    ++tail;
}

RValue* CDS_Queue::Dequeue()
{
    if (head == tail) return nullptr;
    const int32_t h = head + 1;
    head = h;
    RValue* result = &items[h - 1];
    if (h > 16 && h > tail / 2) {
        // Compaction copies the live part down; it writes only slots below
        // h - 1 (the live part is shorter than the dead prefix), so the
        // result stays valid. The old slots keep their references until
        // they are overwritten or cleared.
        for (int32_t i = 0; i < tail - h; ++i) RValue::Assign(&items[i], &items[h + i]);
        tail -= h;
        head = 0;
    }
    return result;
}

RValue* CDS_Queue::Head() { return head != tail ? &items[head] : nullptr; }
RValue* CDS_Queue::Tail() { return head != tail ? &items[tail - 1] : nullptr; }

void CDS_Queue::Copy(const CDS_Queue* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this) return;
    if (!CopySlots(&items, &capacity, source->items, source->capacity)) return;
    tail = source->tail;
    head = source->head;
}

void CDS_Queue::Clear()
{
    // The array stays for reuse; its slots are left as the number 0.
    DS_ReleaseSlots(items, capacity);
    head = 0;
    tail = 0;
    capacity = 0;
}

void CDS_Queue::MarkValues(uint8_t* marks, int32_t length)
{
    for (int32_t i = 0; i < capacity; ++i) GC_MarkRValue(&items[i], marks, length);
}

// ---- priority -----------------------------------------------------------------------

void CDS_Priority::Delete(uint32_t flags)
{
    if (flags & 1u) {
        Mem_Delete(this);
        return;
    }
    Clear();
}

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    DSHeldValue v(value);
    DSHeldValue p(priority);
    if (count >= valuesCapacity || count >= prioritiesCapacity) {
        // Both arrays grow to count + 16 together.
        if (count > INT32_MAX - kGrowStep) return;
        const int32_t grown = count + kGrowStep;
        if (!DS_GrowSlots(&values, valuesCapacity, grown)) return;
        if (grown > valuesCapacity) valuesCapacity = grown;
        if (!DS_GrowSlots(&priorities, prioritiesCapacity, grown)) return;
        if (grown > prioritiesCapacity) prioritiesCapacity = grown;
    }
    v.PlaceInto(&values[count]);
    p.PlaceInto(&priorities[count]);
    ++count;
}

int32_t CDS_Priority::Select(bool highest) const
{
    int32_t best = 0;
    for (int32_t i = 1; i < count; ++i) {
        const int32_t c = RValue_Compare(&priorities[i], &priorities[best], g_DSPrecision);
        if (highest ? c > 0 : c < 0) best = i;
    }
    return best;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    for (int32_t i = 0; i < count; ++i) {
        if (RValue_Compare(&values[i], value, g_DSPrecision) == 0) {
            RValue::Assign(&priorities[i], priority);
            return;
        }
    }
}

RValue* CDS_Priority::FindPriority(const RValue* value)
{
    for (int32_t i = 0; i < count; ++i)
        if (RValue_Compare(&values[i], value, g_DSPrecision) == 0) return &priorities[i];
    return nullptr;
}

RValue* CDS_Priority::FindMax() { return count > 0 ? &values[Select(true)] : nullptr; }
RValue* CDS_Priority::FindMin() { return count > 0 ? &values[Select(false)] : nullptr; }

void CDS_Priority::RemovePair(int32_t position)
{
    const int32_t last = count - 1;
    RValue::Free(&values[position]);
    RValue::Free(&priorities[position]);
    if (position != last) {
        // The last pair moves into the hole; its old slots are left as the
        // number 0, so nothing is released twice later.
        DS_MoveSlots(&values[position], &values[last], 1);
        DS_MoveSlots(&priorities[position], &priorities[last], 1);
    }
    SetZeroBits(&values[last]);
    SetZeroBits(&priorities[last]);
    count = last;
}

void CDS_Priority::DeleteMax(RValue* out)
{
    RValue_SetReal(out, 0.0);
    if (count <= 0) return;
    const int32_t best = Select(true);
    RValue::Assign(out, &values[best]);
    RemovePair(best);
}

void CDS_Priority::DeleteMin(RValue* out)
{
    RValue_SetReal(out, 0.0);
    if (count <= 0) return;
    const int32_t best = Select(false);
    RValue::Assign(out, &values[best]);
    RemovePair(best);
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    for (int32_t i = 0; i < count; ++i) {
        if (RValue_Compare(&values[i], value, g_DSPrecision) != 0) continue;
        const int32_t last = count - 1;
        if (i == last) {
            RValue::Free(&values[i]);
            RValue::Free(&priorities[i]);
            SetZeroBits(&values[i]);
            SetZeroBits(&priorities[i]);
        } else {
            // Pair i becomes a copy of the last pair, which stays behind as a
            // leftover (released when overwritten or cleared).
            RValue::Assign(&values[i], &values[last]);
            RValue::Assign(&priorities[i], &priorities[last]);
        }
        count = last;
        return;
    }
}

void CDS_Priority::Copy(const CDS_Priority* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (source == this) return;
    if (!CopySlots(&values, &valuesCapacity, source->values, source->valuesCapacity)) return;
    if (!CopySlots(&priorities, &prioritiesCapacity, source->priorities, source->prioritiesCapacity))
        return;
    count = source->count;
}

void CDS_Priority::Clear()
{
    DS_ReleaseSlots(values, valuesCapacity);
    DS_ReleaseSlots(priorities, prioritiesCapacity);
    MEM_FREE(values);
    MEM_FREE(priorities);
    values = nullptr;
    priorities = nullptr;
    count = 0;
    valuesCapacity = 0;
    prioritiesCapacity = 0;
}

void CDS_Priority::MarkValues(uint8_t* marks, int32_t length)
{
    for (int32_t i = 0; i < valuesCapacity; ++i) GC_MarkRValue(&values[i], marks, length);
    for (int32_t i = 0; i < prioritiesCapacity; ++i) GC_MarkRValue(&priorities[i], marks, length);
}
