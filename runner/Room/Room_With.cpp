// The `with` statement and the collection list of Code/Code_With.h: compiled
// code declares them with the values, while the walk reads the instances of
// the run room and of the object definitions, so it is defined here.
#include "Code/Code_With.h"

#include "Memory/Memory_Manager.h"
#include "Object/Object_InstanceState.h"
#include "Room/Room_Run.h"

CInstance* g_WithEndMark[1] = {nullptr};

namespace {

// The ring's sentinel: its own neighbours when the list is empty. It is the
// owner of every link in the ring and carries no instance.
CInstanceLink g_withList = {&g_withList, &g_withList, nullptr, nullptr};

CInstance** AllocSnapshot(int32_t entries)
{
    return static_cast<CInstance**>(
        MEM_ALLOC_NOCLEAR(sizeof(CInstance*) * static_cast<size_t>(entries)));
}

void Start(WITH_ITERATOR* it, CInstance** self, CInstance** other)
{
    it->savedSelf = *self;
    it->savedOther = *other;
    it->snapshot = nullptr;
    it->cursor = nullptr;
}

// One instance to visit: the shared snapshot holding only the end mark.
int32_t Single(WITH_ITERATOR* it, CInstance** self, CInstance** other, CInstance* visit)
{
    if (!visit) return 0;
    it->snapshot = g_WithEndMark;
    it->cursor = g_WithEndMark + 1;
    *other = it->savedSelf;
    *self = visit;
    return 1;
}

int32_t BeginAll(WITH_ITERATOR* it, CInstance** self, CInstance** other)
{
    if (!RunRoom) return 0;
    int32_t count = 0;
    for (CInstance* i = RunRoom->instances.head; i; i = i->listNext)
        if (Instance_IsLive(i)) ++count;
    if (count == 0) return 0;
    CInstance** snapshot = AllocSnapshot(count);
    if (!snapshot) return 0;
    CInstance* previous = nullptr;
    CInstance** entry = snapshot;
    for (CInstance* i = RunRoom->instances.head; i; i = i->listNext) {
        if (!Instance_IsLive(i)) continue;
        *entry++ = previous;
        previous = i;
    }
    it->snapshot = snapshot;
    it->cursor = entry;
    *other = it->savedSelf;
    *self = previous;
    return count;
}

void LinkAtTail(CInstanceLink* link)
{
    link->LinkAfter(g_withList.prev, &g_withList);
}

bool AnyLivePending(const List<CInstance>& list, int32_t objectIndex)
{
    for (int i = 0; i < list.Count(); ++i) {
        const CInstance* instance = list[i];
        if (instance && instance->object_index == objectIndex && Instance_IsLive(instance)) return true;
    }
    return false;
}

// The walk finds each node only once the one before it has been read, and
// the nodes sit inside their instances, which lie evenly spaced in the
// record pool when made one after another: the node as many places ahead as
// the step from this node to the next, repeated, would put it starts
// loading now, with the flags the walk reads at the same distance from it
// (a wrong guess costs only the load; nothing is read through it).
constexpr intptr_t kPrefetchAhead = 8;

[[gnu::always_inline]] inline void PrefetchAhead(const CObjectInstanceNode* node)
{
    const CObjectInstanceNode* next = node->next;
    if (!next || !node->instance) return;
    const auto from = reinterpret_cast<uintptr_t>(node);
    const auto to = reinterpret_cast<uintptr_t>(next);
    const uintptr_t guess = to + static_cast<uintptr_t>(kPrefetchAhead - 1) * (to - from);
    __builtin_prefetch(reinterpret_cast<const void*>(guess), 0, 3);
    const auto flags = reinterpret_cast<uintptr_t>(&node->instance->markedDestroyed);
    __builtin_prefetch(reinterpret_cast<const void*>(guess - (from - flags)), 0, 3);
}

// The snapshot of the live instances of a definition's list, in list order,
// as the collection ring gives it when no pending instance joins it (each
// instance is once in the list, so the ring would only copy the list). Null
// when the list holds more nodes than it counts (the ring then decides).
CInstance** ListSnapshot(const CObjectInstanceList& list, int32_t* count, CInstance** last)
{
    CInstance** snapshot = AllocSnapshot(list.count > 0 ? list.count : 1);
    if (!snapshot) return nullptr;
    CInstance* previous = nullptr;
    CInstance** entry = snapshot;
    CInstance** const end = snapshot + list.count;
    for (CObjectInstanceNode* node = list.first; node; node = node->next) {
        PrefetchAhead(node);
        if (!node->instance || !Instance_IsLive(node->instance)) continue;
        if (entry == end) {
            MEM_FREE(snapshot);
            return nullptr;
        }
        *entry++ = previous;
        previous = node->instance;
    }
    *count = static_cast<int32_t>(entry - snapshot);
    *last = previous;
    return snapshot;
}

void AppendLivePending(const List<CInstance>& list, int32_t objectIndex)
{
    for (int i = 0; i < list.Count(); ++i) {
        CInstance* instance = list[i];
        if (instance && instance->object_index == objectIndex && Instance_IsLive(instance))
            WithList_Append(instance);
    }
}

}  // namespace

int32_t VM_WithBegin(WITH_ITERATOR* it, CInstance** self, CInstance** other, int32_t target)
{
    Start(it, self, other);
    switch (target) {
    case TARGET_SELF:
    case TARGET_BUILTIN:
        return Single(it, self, other, it->savedSelf);
    case TARGET_OTHER:
        return Single(it, self, other, it->savedOther);
    case TARGET_ALL:
        return BeginAll(it, self, other);
    case TARGET_NOONE:
    case TARGET_GLOBAL:
    case TARGET_LOCAL:
        return -1;
    default:
        break;
    }
    if (target < 0) return 0;
    if (target < INSTANCE_ID_FIRST) return VM_WithBeginObject(it, self, other, target);
    CInstance* instance = Instance_FindById(target);
    if (!instance || !Instance_IsLive(instance)) return 0;
    return Single(it, self, other, instance);
}

int32_t VM_WithBeginObject(WITH_ITERATOR* it, CInstance** self, CInstance** other,
                           int32_t objectIndex)
{
    Start(it, self, other);
    CObject* def = Object_FindByIndex(objectIndex);
    if (!def) return 0;
    WithList_Clear();
    if (!AnyLivePending(PendingObjectChangeList, objectIndex) && !AnyLivePending(PendingActivationList, objectIndex)) {
        int32_t count = 0;
        CInstance* last = nullptr;
        if (CInstance** snapshot = ListSnapshot(def->instancesAll, &count, &last)) {
            if (count == 0) {
                MEM_FREE(snapshot);
                return 0;
            }
            it->snapshot = snapshot;
            it->cursor = snapshot + count;
            *other = it->savedSelf;
            *self = last;
            return count;
        }
    }
    for (CObjectInstanceNode* node = def->instancesAll.first; node; node = node->next)
        if (node->instance && Instance_IsLive(node->instance)) WithList_Append(node->instance);
    AppendLivePending(PendingObjectChangeList, objectIndex);
    AppendLivePending(PendingActivationList, objectIndex);

    const int32_t count = WithList_Count();
    if (count == 0) return 0;
    CInstance** snapshot = AllocSnapshot(count);
    if (!snapshot) {
        WithList_Clear();
        return 0;
    }
    CInstance* last = WithList_Drain(snapshot);
    it->snapshot = snapshot;
    it->cursor = snapshot + count;
    *other = it->savedSelf;
    *self = last;
    return count;
}

void VM_WithEnd(WITH_ITERATOR* it, CInstance** self, CInstance** other)
{
    if (it->snapshot != g_WithEndMark) MEM_FREE(it->snapshot);
    it->snapshot = nullptr;
    it->cursor = nullptr;
    *self = it->savedSelf;
    *other = it->savedOther;
}

// ---- the collection list ------------------------------------------------------

void WithList_Clear()
{
    while (g_withList.next != &g_withList) g_withList.next->Unlink();
}

bool WithList_AppendChecked(CInstance* instance)
{
    CInstanceLink* link = &instance->envLink;
    const bool listed = link->owner == &g_withList;
    // A link is in one ring at a time.
    link->Unlink();
    LinkAtTail(link);
    return listed;
}

void WithList_Append(CInstance* instance) { WithList_AppendChecked(instance); }

int32_t WithList_Count()
{
    int32_t count = 0;
    for (const CInstanceLink* link = g_withList.next; link != &g_withList; link = link->next) ++count;
    return count;
}

CInstance* WithList_Drain(CInstance** entries)
{
    CInstance* previous = nullptr;
    while (g_withList.next != &g_withList) {
        CInstanceLink* link = g_withList.next;
        *entries++ = previous;
        previous = link->instance;
        link->Unlink();
    }
    return previous;
}
