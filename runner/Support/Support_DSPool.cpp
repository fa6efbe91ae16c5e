/*
 * Keeps maps, lists, stacks, queues, grids and priorities in one pool per kind, each container
 * reached by an integer index. Creating one builds the container, adds it to its pool and hands
 * back the index, or -1 on failure; a lookup turns the index back into a pointer, or null. A
 * stored value can own a map or list: it carries a mark and the generation of the container at its
 * index, and both must fit before that container is destroyed through it. Map lookups and changes
 * run under a lock that one thread must be able to take again, since marking and nested
 * destruction re-enter it.
 */
#include "Support/Support_DSPool.h"

#include <cstdarg>
#include <cstdio>

#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPoolSlots.h"

using namespace DSPool;

const char* const kDSMissingIndexMessage = "Data structure with index does not exist.";

// ---- error reports ----------------------------------------------------------------

namespace {
void DefaultErrorReporter(const char* message) { Error_ReportRuntime(message, false); }
// Not null at any time: DS_SetErrorReporter swaps null for the default, so the reporting functions
// call it unchecked.
DSErrorFn g_errorReporter = DefaultErrorReporter;
}  // namespace

void DS_SetErrorReporter(DSErrorFn fn) { g_errorReporter = fn ? fn : DefaultErrorReporter; }
void DS_ReportError(const char* message) { g_errorReporter(message); }

void DS_ReportErrorFormat(const char* format, ...)
{
    // vsnprintf cuts longer messages to 511 characters and a terminator. The buffer ends with this
    // call, so a reporter that keeps the text must copy it.
    char message[512];
    va_list list;
    va_start(list, format);
    vsnprintf(message, sizeof message, format, list);
    va_end(list);
    g_errorReporter(message);
}

// ---- pools --------------------------------------------------------------------------

namespace DSPool {

Pool<CDS_Map> g_maps;
Pool<CDS_List> g_lists;
Pool<CDS_Stack> g_stacks;
Pool<CDS_Queue> g_queues;
Pool<CDS_Grid> g_grids;
Pool<CDS_Priority> g_priorities;

}  // namespace DSPool

namespace {

// Indexes of event maps the runner destroyed itself, held back from reuse
// (reserved, reading as no map) until this many more have been destroyed
// the same way: a script that kept one finds no map, never an unrelated one.
constexpr int32_t kHeldBackMaps = 256;
int32_t g_heldBack[kHeldBackMaps];
int32_t g_heldBackNext = 0, g_heldBackCount = 0;

}  // namespace

// Sets an index aside before its map exists, so the caller can pass the number on while the map is
// still being prepared; DS_StoreMap fills the slot later.
int32_t DS_NewMapIndex()
{
    DSLockGuard lock;
    return g_maps.Reserve();
}

void DS_StoreMap(int32_t index, CDS_Map* map)
{
    DSLockGuard lock;
    g_maps.Store(index, map);
}

int32_t DS_AddMap(CDS_Map* map)
{
    DSLockGuard lock;
    return g_maps.Add(map);
}

int32_t DS_NewListIndex() { return g_lists.Reserve(); }
void DS_StoreList(int32_t index, CDS_List* list) { g_lists.Store(index, list); }
int32_t DS_AddList(CDS_List* list) { return g_lists.Add(list); }

int32_t DS_CreateGrid(int32_t width, int32_t height)
{
    // The sizes are checked by the grid: a refused size gives an empty grid.
    CDS_Grid* grid = Mem_New<CDS_Grid>(width, height);
    if (!grid) return -1;
    const int32_t index = g_grids.Add(grid);
    // A full pool leaves the grid without an index, so nothing else could reach it to free it.
    if (index < 0) Mem_Delete(grid);
    return index;
}

int32_t DS_CreateStack()
{
    CDS_Stack* stack = Mem_New<CDS_Stack>();
    if (!stack) return -1;
    const int32_t index = g_stacks.Add(stack);
    if (index < 0) stack->Delete(1);
    return index;
}

// The lock covers only the slot read and is gone on return. A caller that goes on to use the map
// while workers may touch it must hold the lock around both the lookup and the use.
CDS_Map* DSMap_Get(int32_t index)
{
    DSLockGuard lock;
    return g_maps.Get(index);
}

CDS_List* DSList_Get(int32_t index) { return g_lists.Get(index); }
CDS_Stack* DSStack_Get(int32_t index) { return g_stacks.Get(index); }
CDS_Queue* DSQueue_Get(int32_t index) { return g_queues.Get(index); }
CDS_Grid* DSGrid_Get(int32_t index) { return g_grids.Get(index); }
CDS_Priority* DSPriority_Get(int32_t index) { return g_priorities.Get(index); }

namespace {
// Hands out the pool's own slot array, not a copy. Entries below the count can be null, so a walk
// has to test each one.
template <class T>
T** PoolSlots(const Pool<T>& pool, int32_t* count)
{
    if (count) *count = pool.count;
    return pool.slots;
}
}  // namespace

CDS_Grid** DS_GetGridPool(int32_t* count) { return PoolSlots(g_grids, count); }
CDS_Priority** DS_GetPriorityPool(int32_t* count) { return PoolSlots(g_priorities, count); }
CDS_Queue** DS_GetQueuePool(int32_t* count) { return PoolSlots(g_queues, count); }
CDS_Stack** DS_GetStackPool(int32_t* count) { return PoolSlots(g_stacks, count); }
CDS_List** DS_GetListPool(int32_t* count) { return PoolSlots(g_lists, count); }
CDS_Map** DS_GetMapPool(int32_t* count) { return PoolSlots(g_maps, count); }

int32_t DS_PoolCapacity(int32_t kind)
{
    switch (kind) {
    case DS_TYPE_MAP: {
        DSLockGuard lock;
        return g_maps.capacity;
    }
    case DS_TYPE_LIST: return g_lists.capacity;
    case DS_TYPE_STACK: return g_stacks.capacity;
    case DS_TYPE_QUEUE: return g_queues.capacity;
    case DS_TYPE_GRID: return g_grids.capacity;
    case DS_TYPE_PRIORITY: return g_priorities.capacity;
    default: return 0;
    }
}

// An index that is only reserved, or held back after its map was destroyed, counts as not
// existing. An unknown kind gives false.
bool DS_Exists(int32_t index, int32_t kind)
{
    DSLockGuard lock;
    switch (kind) {
    case DS_TYPE_MAP: return g_maps.Get(index) != nullptr;
    case DS_TYPE_LIST: return g_lists.Get(index) != nullptr;
    case DS_TYPE_STACK: return g_stacks.Get(index) != nullptr;
    case DS_TYPE_QUEUE: return g_queues.Get(index) != nullptr;
    case DS_TYPE_GRID: return g_grids.Get(index) != nullptr;
    case DS_TYPE_PRIORITY: return g_priorities.Get(index) != nullptr;
    default: return false;
    }
}

// ---- owned nested containers ---------------------------------------------------------

namespace {

// The generation a mark records: that of the container now at the index
// the value holds, 0 (never matching) when there is none.
uint32_t MarkGeneration(uint32_t mark, const RValue* value)
{
    if (value->Kind() != VALUE_REAL) return 0;
    const int32_t index = Real_ToInt32(value->val);
    if (mark != KIND_MARK_MAP) return g_lists.Generation(index);
    DSLockGuard lock;
    return g_maps.Generation(index);
}

}  // namespace

// Replaces whatever marks the value had, leaving the rest of its kind alone. Only a real gets the
// generation written into flags; on other kinds flags stay untouched.
void DSPool::MarkStored(RValue* value, uint32_t mark)
{
    const uint32_t generation = MarkGeneration(mark, value);
    value->kind = (value->kind & ~KIND_MARKS) | mark;
    if (value->Kind() == VALUE_REAL) value->flags = generation;
}

void DS_SetOwnedIndex(RValue* value, uint32_t mark, int32_t index)
{
    RValue_SetReal(value, index);
    value->flags = 0;
    MarkStored(value, mark & KIND_MARKS);
}

// Gives the map only while the slot still holds the one that was marked. A value marked at index 5
// with generation 3 finds nothing once slot 5 holds a map of generation 4, so a reused index is
// not mistaken for the owned map. The generation is read only after Get has found a map, which
// keeps the index within the pool.
CDS_Map* DS_OwnedMap(const RValue* value)
{
    if (!DS_IsOwnedMark(value) || !(value->kind & KIND_MARK_MAP)) return nullptr;
    DSLockGuard lock;
    const int32_t index = Real_ToInt32(value->val);
    CDS_Map* map = g_maps.Get(index);
    return map && g_maps.meta[index].generation == value->flags ? map : nullptr;
}

CDS_List* DS_OwnedList(const RValue* value)
{
    if (!DS_IsOwnedMark(value) || !(value->kind & KIND_MARK_LIST)) return nullptr;
    const int32_t index = Real_ToInt32(value->val);
    CDS_List* list = g_lists.Get(index);
    return list && g_lists.meta[index].generation == value->flags ? list : nullptr;
}

namespace {

// Owned containers already out of their pools, waiting to be destroyed.
// Destroying a container destroys what it owns, which may own more: the
// first owned container met destroys the ones its destruction takes out in
// turn, from this stack, so a chain of owners of any length costs no stack
// depth. Under "DsMutex".
struct OwnedInWaiting {
    CDS_Map* map;
    CDS_List* list;
};
OwnedInWaiting* g_waiting = nullptr;
int32_t g_waitingCount = 0;
int32_t g_waitingCapacity = 0;
bool g_destroyingOwned = false;

// By value: destroying pushes onto the stack the container came from.
void DestroyNow(OwnedInWaiting owned)
{
    if (owned.map) DestroyMap(owned.map);
    if (owned.list) DestroyList(owned.list);
}

// Grows by doubling: 64 entries at first, then 128 when the 65th arrives. The old pointer is
// replaced only after the allocation succeeded, so a failure leaves the waiting entries as they
// were and returns false.
bool Wait(const OwnedInWaiting& owned)
{
    if (g_waitingCount == g_waitingCapacity) {
        const int32_t capacity = g_waitingCapacity ? g_waitingCapacity * 2 : 64;
        auto* grown = static_cast<OwnedInWaiting*>(
            MEM_REALLOC(g_waiting, sizeof(OwnedInWaiting) * static_cast<size_t>(capacity)));
        if (!grown) return false;
        g_waiting = grown;
        g_waitingCapacity = capacity;
    }
    g_waiting[g_waitingCount++] = owned;
    return true;
}

// For a chain where A owns B and B owns C, the outer call destroys A, which re-enters here and
// puts B on the stack. The loop then pops B, whose destruction pushes C, and pops C. Each nested
// call returns at once while the flag is set, so the depth stays the same however long the chain
// is.
void DestroyOwnedContainer(OwnedInWaiting owned)
{
    if (g_destroyingOwned) {
        // No memory to keep it waiting: it goes at once, one level deeper.
        if (!Wait(owned)) DestroyNow(owned);
        return;
    }
    g_destroyingOwned = true;
    DestroyNow(owned);
    while (g_waitingCount > 0) DestroyNow(g_waiting[--g_waitingCount]);
    // The count is already 0 here. The capacity must be reset together with the pointer, or the
    // next Wait would believe there is room in a null array.
    MEM_FREE(g_waiting);
    g_waiting = nullptr;
    g_waitingCapacity = 0;
    g_destroyingOwned = false;
}

}  // namespace

// Copies of a marked value name the same container. The first one destroyed takes it out of the
// pool, and later ones fail the slot or generation test and do nothing.
void DS_DestroyOwned(const RValue* value)
{
    if (!DS_IsOwnedMark(value)) return;
    DSLockGuard lock;
    const int32_t index = Real_ToInt32(value->val);
    // The slot is freed before the container goes, so a cycle of owners
    // that leads back here finds nothing to destroy twice.
    OwnedInWaiting owned = {nullptr, nullptr};
    if ((value->kind & KIND_MARK_MAP) && g_maps.Get(index) && g_maps.meta[index].generation == value->flags)
        owned.map = g_maps.Take(index);
    if ((value->kind & KIND_MARK_LIST) && g_lists.Get(index) && g_lists.meta[index].generation == value->flags)
        owned.list = g_lists.Take(index);
    if (owned.map || owned.list) DestroyOwnedContainer(owned);
}

void DS_FreeAllPools()
{
    DSLockGuard lock;
    // The ring has to be forgotten with the pools. Old entries left in it would later make
    // DSMap_DestroyHeldBack store null over an index that a new map may be using by then.
    g_heldBackNext = g_heldBackCount = 0;
    g_maps.FreeAll(DestroyMap);
    g_lists.FreeAll(DestroyList);
    g_stacks.FreeAll(DestroyStack);
    g_queues.FreeAll(DestroyQueue);
    g_grids.FreeAll(DestroyGrid);
    g_priorities.FreeAll(DestroyPriority);
}

// Passes over null slots, which free, reserved and held-back indexes leave below the count. A
// container kind left out here would have the values that it alone holds go unmarked.
void DS_MarkContainers(void*, uint8_t* marks, int32_t length)
{
    DSLockGuard lock;
    for (int32_t i = 0; i < g_lists.count; ++i)
        if (CDS_List* c = g_lists.slots[i]) c->MarkValues(marks, length);
    for (int32_t i = 0; i < g_maps.count; ++i)
        if (CDS_Map* c = g_maps.slots[i]) c->MarkValues(marks, length);
    for (int32_t i = 0; i < g_stacks.count; ++i)
        if (CDS_Stack* c = g_stacks.slots[i]) c->MarkValues(marks, length);
    for (int32_t i = 0; i < g_queues.count; ++i)
        if (CDS_Queue* c = g_queues.slots[i]) c->MarkValues(marks, length);
    for (int32_t i = 0; i < g_grids.count; ++i)
        if (CDS_Grid* c = g_grids.slots[i]) c->MarkValues(marks, length);
    for (int32_t i = 0; i < g_priorities.count; ++i)
        if (CDS_Priority* c = g_priorities.slots[i]) c->MarkValues(marks, length);
}

// ---- helpers for other subsystems ----------------------------------------------------

int32_t DSMap_CreateFromPairs(int32_t count, ...)
{
    // Built outside the lock, published through the pool.
    CDS_Map* map = Mem_New<CDS_Map>();
    va_list list;
    va_start(list, count);
    // The arguments are read even when the map could not be allocated; only the adding is skipped.
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(list, const char*);
        const double real = va_arg(list, double);
        const char* text = va_arg(list, const char*);
        if (map) map->AddPair(key, real, text);
    }
    va_end(list);
    if (!map) return -1;
    const int32_t index = DS_AddMap(map);
    if (index < 0) DestroyMap(map);
    return index;
}

// True means that the map exists, not that the pair went in: a key already present keeps its value
// and still gives true. DSMap_AddRealLocked reports the add itself.
bool DSMap_AddRealByIndex(int32_t index, const char* key, double real)
{
    if (!key) return false;
    // The map is shared with asynchronous work, so the add happens under
    // the lock too, not only the read of the slot.
    DSLockGuard lock;
    CDS_Map* map = g_maps.Get(index);
    if (!map) return false;
    map->AddPair(key, real, nullptr);
    return true;
}

void DSMap_Destroy(int32_t index)
{
    DSLockGuard lock;
    if (!g_maps.InRange(index)) return ReportMissing();
    // A slot in range that is already free is passed over quietly.
    if (CDS_Map* map = g_maps.Take(index)) DestroyMap(map);
}

// A caller keeps this number beside the index and passes both to DSMap_DestroyHeldBack, which then
// destroys the map only if it is still the same one.
uint32_t DSMap_Generation(int32_t index)
{
    DSLockGuard lock;
    return g_maps.Generation(index);
}

void DSMap_DestroyHeldBack(int32_t index, uint32_t generation)
{
    DSLockGuard lock;
    CDS_Map* map = g_maps.Get(index);
    if (!map || g_maps.Generation(index) != generation) return;
    // The slot is emptied and reserved before the map is destroyed, so destruction that leads back
    // to this index finds no map, and the index is not given out meanwhile.
    g_maps.slots[index] = nullptr;
    g_maps.meta[index].reserved = 1;
    DestroyMap(map);
    // Once the ring is full, the next position holds the oldest index. The first 256 calls fill
    // positions 0 to 255 and wrap to 0; call 257 releases the index at position 0 and then writes
    // its own there.
    if (g_heldBackCount == kHeldBackMaps) g_maps.Store(g_heldBack[g_heldBackNext], nullptr);  // the oldest, free again
    else ++g_heldBackCount;
    g_heldBack[g_heldBackNext] = index;
    g_heldBackNext = (g_heldBackNext + 1) % kHeldBackMaps;
}

void DSGrid_Destroy(int32_t index)
{
    if (CDS_Grid* grid = g_grids.Take(index)) DestroyGrid(grid);
}

int32_t DSMap_Create()
{
    DSLockGuard lock;
    CDS_Map* map = Mem_New<CDS_Map>();
    if (!map) return -1;
    const int32_t index = g_maps.Add(map);
    if (index < 0) DestroyMap(map);
    return index;
}

int32_t DSList_Create()
{
    CDS_List* list = Mem_New<CDS_List>();
    if (!list) return -1;
    const int32_t index = g_lists.Add(list);
    if (index < 0) DestroyList(list);
    return index;
}

void DSMap_Clear(int32_t index)
{
    DSLockGuard lock;
    CDS_Map* map = g_maps.Get(index);
    if (!map) return ReportMissing();
    map->Clear();
}

bool DSMap_AddStringLocked(int32_t index, const char* key, const char* text)
{
    DSLockGuard lock;
    CDS_Map* map = g_maps.Get(index);
    // A null text is swapped for a literal, since null would tell AddPair to store the real
    // instead.
    return map && map->AddPair(key, 0.0, text ? text : "");
}

bool DSMap_AddRealLocked(int32_t index, const char* key, double real)
{
    DSLockGuard lock;
    CDS_Map* map = g_maps.Get(index);
    return map && map->AddPair(key, real, nullptr);
}

bool DSMap_AddValue(int32_t index, const RValue* key, const RValue* value)
{
    DSLockGuard lock;
    CDS_Map* map = g_maps.Get(index);
    if (!map) {
        ReportMissing();
        return false;
    }
    return map->Add(key, value);
}

// Stores the index of an existing map or list as a marked value, so that clearing this map also
// destroys that container. With replace, false can mean that the key was new and the pair was
// added, as Replace reports only whether the key was present. A container whose mark is replaced
// is not destroyed. Without replace, a key already present leaves the new container unowned.
bool DSMap_AddOwned(int32_t index, const RValue* key, const RValue* value, uint32_t mark, bool replace)
{
    DSLockGuard lock;
    CDS_Map* map = g_maps.Get(index);
    if (!map) {
        ReportMissing();
        return false;
    }
    const bool isMap = mark == KIND_MARK_MAP;
    const bool valid = value->Kind() == VALUE_REAL &&
                       (isMap ? g_maps.Get(Real_ToInt32(value->val)) != nullptr
                              : g_lists.Get(Real_ToInt32(value->val)) != nullptr);
    if (!valid) {
        DS_ReportError(isMap ? "Invalid map index for value" : "Invalid list index for value");
        return false;
    }
    // Rebuilt as a plain real, so that flags and marks on the caller's value do not carry over and
    // the caller's value stays unmarked.
    RValue owned = RValue_Real(value->val);
    MarkStored(&owned, mark);
    return replace ? map->Replace(key, &owned) : map->Add(key, &owned);
}

namespace {
// The helpers' string key, released after the add.
struct TextKey {
    RValue value = RValue_Undefined();
    explicit TextKey(const char* text) { RValue_SetString(&value, text); }
    ~TextKey() { RValue::Free(&value); }
    TextKey(const TextKey&) = delete;
    TextKey& operator=(const TextKey&) = delete;
};
}  // namespace

void DSMap_AddReal(int32_t index, const char* key, double real)
{
    const RValue v = RValue_Real(real);
    const TextKey k(key);
    DSMap_AddValue(index, &k.value, &v);
}

void DSMap_AddInt(int32_t index, const char* key, int32_t value)
{
    const RValue v = RValue_Real(value);
    const TextKey k(key);
    DSMap_AddValue(index, &k.value, &v);
}

// Kept as a 64-bit integer because a double is exact only up to 2^53: 9007199254740993 would turn
// into 9007199254740992.
void DSMap_AddInt64(int32_t index, const char* key, int64_t value)
{
    RValue v = RValue_Undefined();
    RValue_SetInt64(&v, value);
    const TextKey k(key);
    DSMap_AddValue(index, &k.value, &v);
}

void DSMap_AddString(int32_t index, const char* key, const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    const TextKey k(key);
    DSMap_AddValue(index, &k.value, &v);
    RValue::Free(&v);
}

// The map becomes the owner only if the add succeeds. If the key is already present, the list
// stays with the caller.
void DSMap_AddList(int32_t index, const char* key, int32_t list)
{
    const RValue v = RValue_Real(list);
    const TextKey k(key);
    DSMap_AddOwned(index, &k.value, &v, KIND_MARK_LIST, false);
}

void DSList_AddInt64(int32_t index, int64_t value)
{
    CDS_List* list = g_lists.Get(index);
    if (!list) return ReportMissing();
    RValue v = RValue_Undefined();
    RValue_SetInt64(&v, value);
    list->Add(&v);
}

void DSList_AddMap(int32_t index, int32_t map)
{
    CDS_List* list = g_lists.Get(index);
    if (!list) return ReportMissing();
    const RValue v = RValue_Real(map);
    list->Add(&v);
    // The mark goes on the element inside the list, not on the local value. If no map lives at the
    // index, the recorded generation is 0 and the mark matches nothing.
    if (RValue* last = list->Get(list->Size() - 1)) MarkStored(last, KIND_MARK_MAP);
}

void DSList_Clear(int32_t index)
{
    CDS_List* list = g_lists.Get(index);
    if (!list) return ReportMissing();
    list->Clear();
}
