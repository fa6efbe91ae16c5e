#include "Support/Support_DSCommon.h"

#include <cstring>

#include "Memory/Memory_Manager.h"
#include "Support/Support_Random.h"
#include "Thread/Platform_Thread.h"

// ---- "DsMutex" --------------------------------------------------------------

namespace {
CMutex& DsMutex() { return CMUTEX_ON_FIRST_USE("DsMutex"); }
}  // namespace

void DS_Lock() { DsMutex().Lock(); }
void DS_Unlock() { DsMutex().Unlock(); }

// ---- random numbers ---------------------------------------------------------

namespace {

// The runner's shared generator, so shuffles follow the game's seed.
int32_t DefaultRandomInt(int32_t range) { return static_cast<int32_t>(Random_Int(range)); }

}  // namespace

DSRandomIntFn DS_RandomHook = DefaultRandomInt;

void DS_SetRandomHook(DSRandomIntFn fn) { DS_RandomHook = fn ? fn : DefaultRandomInt; }

int32_t DS_RandomInt(int32_t range)
{
    if (range <= 0) return 0;
    // A generator handing back something out of range must not index past
    // an array.
    DSRandomIntFn fn = DS_RandomHook ? DS_RandomHook : DefaultRandomInt;
    int32_t r = fn(range) % range;
    if (r < 0) r += range;
    return r;
}

// ---- slot moves ---------------------------------------------------------------

namespace {
CSharedArray* ArrayOf(const RValue* v)
{
    return v->Kind() == VALUE_ARRAY ? v->pArr : nullptr;
}
}  // namespace

void DS_MoveSlots(RValue* to, RValue* from, size_t count)
{
    if (to == from || count == 0) return;
    memmove(static_cast<void*>(to), from, count * sizeof(RValue));
    // Element k moved from from + k to to + k. After its owner link is set to
    // to + k, that address is the old place of element k + (to - from); the
    // walk runs so that element is done first and cannot take the link over.
    const uintptr_t oldBase = reinterpret_cast<uintptr_t>(from);
    auto fix = [&](size_t k) {
        CSharedArray* record = ArrayOf(&to[k]);
        if (record && reinterpret_cast<uintptr_t>(record->owner) == oldBase + k * sizeof(RValue))
            record->owner = &to[k];
    };
    if (to > from) {
        for (size_t k = count; k-- > 0;) fix(k);
    } else {
        for (size_t k = 0; k < count; ++k) fix(k);
    }
}

void DS_SwapSlots(RValue* a, RValue* b)
{
    if (a == b) return;
    RValue t = *a;
    *a = *b;
    *b = t;
    CSharedArray* movedToB = ArrayOf(b);  // was a's
    CSharedArray* movedToA = ArrayOf(a);  // was b's
    if (movedToB && movedToB == movedToA) {
        if (movedToB->owner == a) {
            movedToB->owner = b;
        } else if (movedToB->owner == b) {
            movedToB->owner = a;
        }
        return;
    }
    if (movedToB && movedToB->owner == a) movedToB->owner = b;
    if (movedToA && movedToA->owner == b) movedToA->owner = a;
}

bool DS_GrowSlots(RValue** items, int32_t oldCapacity, int32_t newCapacity)
{
    if (newCapacity <= oldCapacity) return true;
    const uintptr_t oldBase = reinterpret_cast<uintptr_t>(*items);
    // With room to spare: an array grown a step at a time moves only a
    // logarithmic number of times.
    void* grown = MEM_REALLOC_SPARE(*items, static_cast<size_t>(newCapacity) * sizeof(RValue));
    if (!grown) return false;
    auto* slots = static_cast<RValue*>(grown);
    if (oldBase && reinterpret_cast<uintptr_t>(grown) != oldBase)
        RValue_RebaseOwners(oldBase, slots, static_cast<size_t>(oldCapacity));
    // A block that already had room comes back as it is: the new slots are
    // cleared here so they always read as the number 0.
    memset(static_cast<void*>(&slots[oldCapacity]), 0,
           static_cast<size_t>(newCapacity - oldCapacity) * sizeof(RValue));
    *items = slots;
    return true;
}

void DS_ReleaseSlots(RValue* items, int32_t count)
{
    if (!items) return;
    for (int32_t i = 0; i < count; ++i) {
        RValue::Free(&items[i]);
        items[i].v64 = 0;
        items[i].flags = 0;
        items[i].kind = VALUE_REAL;
    }
}

DSHeldValue::DSHeldValue(const RValue* value) : v(RValue_Undefined())
{
    if (value) RValue::Assign(&v, value);
}

DSHeldValue::~DSHeldValue() { RValue::Free(&v); }

void DSHeldValue::PlaceInto(RValue* slot)
{
    RValue::Free(slot);
    DS_MoveSlots(slot, &v, 1);
    v = RValue_Undefined();
}

// ---- owned marks ------------------------------------------------------------------

void DS_CopyPlain(RValue* out, const RValue* stored)
{
    RValue::Assign(out, stored);
    if (out->kind & KIND_MARKS) {
        if (out->Kind() == VALUE_REAL) out->flags = 0;
        out->kind &= KIND_MASK;
    }
}
