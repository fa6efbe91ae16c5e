#include "Function/Function_Data_Structures.h"


#include <cstdarg>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Collect.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_DSSecure.h"
#include "Memory/Memory_Manager.h"

const char* const kDSMissingIndexMessage = "Data structure with index does not exist.";

// ---- error reports ----------------------------------------------------------------

namespace {
void DefaultErrorReporter(const char* message) { Error_ReportRuntime(message, false); }
DSErrorFn g_errorReporter = DefaultErrorReporter;
}  // namespace

void DS_SetErrorReporter(DSErrorFn fn) { g_errorReporter = fn ? fn : DefaultErrorReporter; }
void DS_ReportError(const char* message) { g_errorReporter(message); }

namespace {
void ReportMissing() { DS_ReportError(kDSMissingIndexMessage); }
}  // namespace

// ---- pools --------------------------------------------------------------------------

namespace {

constexpr int32_t kPoolStep = 16;

// Per slot: how many containers it has held (the generation a marked value
// records) and whether it is reserved for a container not stored yet.
struct SlotMeta {
    uint32_t generation;
    uint32_t reserved;
};

// The free slots below count, lowest first: a binary min-heap of indexes.
// A slot is pushed when it becomes free; one that was filled again in the
// meantime (a store into a slot that was never reserved) is skipped when it
// comes up. queued[i] marks the slots the heap holds, so none is held twice.
struct FreeSlots {
    int32_t* heap = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    uint8_t* queued = nullptr;  // one byte per pool slot

    bool Reserve(int32_t slots)
    {
        void* q = MEM_REALLOC_SPARE(queued, static_cast<size_t>(slots));
        if (!q) return false;
        queued = static_cast<uint8_t*>(q);
        return true;
    }
    void Push(int32_t index)
    {
        if (queued[index]) return;
        if (count == capacity) {
            const int32_t grown = capacity ? capacity * 2 : 16;
            void* h = MEM_REALLOC(heap, static_cast<size_t>(grown) * sizeof(int32_t));
            // Without room the slot is simply not reused.
            if (!h) return;
            heap = static_cast<int32_t*>(h);
            capacity = grown;
        }
        queued[index] = 1;
        int32_t i = count++;
        while (i > 0) {
            const int32_t parent = (i - 1) / 2;
            if (heap[parent] <= index) break;
            heap[i] = heap[parent];
            i = parent;
        }
        heap[i] = index;
    }
    int32_t Top() const { return heap[0]; }
    void Pop()
    {
        queued[heap[0]] = 0;
        const int32_t last = heap[--count];
        int32_t i = 0;
        for (;;) {
            int32_t child = 2 * i + 1;
            if (child >= count) break;
            if (child + 1 < count && heap[child + 1] < heap[child]) ++child;
            if (heap[child] >= last) break;
            heap[i] = heap[child];
            i = child;
        }
        if (count > 0) heap[i] = last;
    }
    void Free()
    {
        MEM_FREE(heap);
        MEM_FREE(queued);
        *this = FreeSlots{};
    }
};

template <class T>
struct Pool {
    T** slots = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    SlotMeta* meta = nullptr;
    FreeSlots free;

    bool InRange(int32_t i) const { return i >= 0 && i < count; }
    T* Get(int32_t i) const { return InRange(i) ? slots[i] : nullptr; }
    bool IsFree(int32_t i) const { return !slots[i] && !meta[i].reserved; }

    // The lowest slot that is neither used nor reserved, reserved now; -1
    // when memory runs out. The free slots are kept in order, so this costs
    // no walk over the pool.
    int32_t Reserve()
    {
        while (free.count > 0) {
            const int32_t i = free.Top();
            free.Pop();
            if (IsFree(i)) {
                meta[i].reserved = 1;
                return i;
            }
        }
        if (count >= capacity) {
            if (count > INT32_MAX - kPoolStep) return -1;
            const int32_t grown = count + kPoolStep;
            // The pool's capacity grows by 16 slots at a time; its blocks
            // grow with room to spare, so the slots move only a logarithmic
            // number of times however many containers are made.
            void* s = MEM_REALLOC_SPARE(slots, static_cast<size_t>(grown) * sizeof(T*));
            if (!s) return -1;
            slots = static_cast<T**>(s);
            void* m = MEM_REALLOC_SPARE(meta, static_cast<size_t>(grown) * sizeof(SlotMeta));
            if (!m) return -1;
            meta = static_cast<SlotMeta*>(m);
            if (!free.Reserve(grown)) return -1;
            capacity = grown;
        }
        meta[count].reserved = 1;
        return count++;
    }

    void Store(int32_t i, T* container)
    {
        if (!InRange(i)) return;
        slots[i] = container;
        meta[i].reserved = 0;
        if (container && ++meta[i].generation == 0) meta[i].generation = 1;
        if (!container) free.Push(i);
    }

    int32_t Add(T* container)
    {
        const int32_t i = Reserve();
        if (i >= 0) Store(i, container);
        return i;
    }

    // Takes the container out of its slot (the slot is free again).
    T* Take(int32_t i)
    {
        T* container = Get(i);
        if (container) {
            slots[i] = nullptr;
            if (!meta[i].reserved) free.Push(i);
        }
        return container;
    }

    uint32_t Generation(int32_t i) const { return InRange(i) && slots[i] ? meta[i].generation : 0; }

    template <class D>
    void FreeAll(D destroy)
    {
        for (int32_t i = 0; i < count; ++i)
            if (T* container = Take(i)) destroy(container);
        MEM_FREE(slots);
        MEM_FREE(meta);
        free.Free();
        slots = nullptr;
        meta = nullptr;
        count = 0;
        capacity = 0;
    }
};

Pool<CDS_Map> g_maps;
Pool<CDS_List> g_lists;
Pool<CDS_Stack> g_stacks;
Pool<CDS_Queue> g_queues;
Pool<CDS_Grid> g_grids;
Pool<CDS_Priority> g_priorities;

void DestroyMap(CDS_Map* map) { Mem_Delete(map); }
void DestroyList(CDS_List* list) { list->Delete(1); }
void DestroyStack(CDS_Stack* stack) { stack->Delete(1); }
void DestroyQueue(CDS_Queue* queue) { queue->Delete(1); }
void DestroyGrid(CDS_Grid* grid) { Mem_Delete(grid); }
void DestroyPriority(CDS_Priority* priority) { priority->Delete(1); }

}  // namespace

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

// Marks a stored value as owning the map or list its number names. One
// value owns one container: a new mark replaces the other one.
void MarkStored(RValue* value, uint32_t mark)
{
    const uint32_t generation = MarkGeneration(mark, value);
    value->kind = (value->kind & ~KIND_MARKS) | mark;
    if (value->Kind() == VALUE_REAL) value->flags = generation;
}

}  // namespace

void DS_SetOwnedIndex(RValue* value, uint32_t mark, int32_t index)
{
    RValue_SetReal(value, index);
    value->flags = 0;
    MarkStored(value, mark & KIND_MARKS);
}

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

void DS_DestroyOwned(const RValue* value)
{
    if (!DS_IsOwnedMark(value)) return;
    DSLockGuard lock;
    const int32_t index = Real_ToInt32(value->val);
    // The slot is freed before the container goes, so a cycle of owners
    // that leads back here finds nothing to destroy twice.
    if ((value->kind & KIND_MARK_MAP) && g_maps.Get(index) &&
        g_maps.meta[index].generation == value->flags) {
        DestroyMap(g_maps.Take(index));
    }
    if ((value->kind & KIND_MARK_LIST) && g_lists.Get(index) &&
        g_lists.meta[index].generation == value->flags) {
        DestroyList(g_lists.Take(index));
    }
}

void DS_FreeAllPools()
{
    DSLockGuard lock;
    g_maps.FreeAll(DestroyMap);
    g_lists.FreeAll(DestroyList);
    g_stacks.FreeAll(DestroyStack);
    g_queues.FreeAll(DestroyQueue);
    g_grids.FreeAll(DestroyGrid);
    g_priorities.FreeAll(DestroyPriority);
}

// ---- built-ins -------------------------------------------------------------------------

namespace {

#define DS_BUILTIN(name)                                                                  \
    void name([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)

constexpr int kMaxFixedArgs = 8;

// The arguments a built-in reads, padded with undefined when the call gave
// fewer (the registered counts are not enforced), so no read runs past the
// caller's array.
struct ArgView {
    RValue* p;
    RValue local[kMaxFixedArgs];
    ArgView(int argc, RValue* args, int need)
    {
        if (argc >= need && args) {
            p = args;
            return;
        }
        for (int i = 0; i < need && i < kMaxFixedArgs; ++i)
            local[i] = (args && i < argc) ? args[i] : RValue_Undefined();
        p = local;
    }
    RValue* operator[](int i) { return &p[i]; }
    int32_t I32(int i) { return KQGI32(p, i); }
    double Real(int i) { return KQGR(p, i); }
    bool Bool(int i) { return KQGB(p, i); }
    const char* Text(int i) { return KQGS(p, i); }
};

template <class T>
T* Lookup(const Pool<T>& pool, int32_t index)
{
    T* container = pool.Get(index);
    if (!container) ReportMissing();
    return container;
}

template <class T>
T* Lookup(const Pool<T>& pool, ArgView& a)
{
    return Lookup(pool, a.I32(0));
}

void SetBool(RValue* result, bool b) { RValue_SetReal(result, b ? 1.0 : 0.0); }

// The string result of a _write built-in.
template <class T>
void WriteText(RValue* result, T* container)
{
    char* text = nullptr;
    container->WriteToString(&text);
    if (!text) return;
    RValue_SetString(result, text);
    MEM_FREE(text);
}

// The format flag of a _read built-in: with exactly three arguments an
// integer above 0 (or, reading it as a bool, true).
bool ReadFlag(int argc, ArgView& a, bool asBool)
{
    if (argc != 3) return false;
    return asBool ? a.Bool(2) : a.I32(2) > 0;
}

// ---- general ----

DS_BUILTIN(F_DsSetPrecision)
{
    ArgView a(argc, args, 1);
    DS_SetPrecision(a.Real(0));
}

DS_BUILTIN(F_DsExists)
{
    ArgView a(argc, args, 2);
    SetBool(result, DS_Exists(a.I32(0), a.I32(1)));
}

// ---- stack ----

DS_BUILTIN(F_DsStackCreate) { RValue_SetReal(result, DS_CreateStack()); }

DS_BUILTIN(F_DsStackDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.I32(0);
    if (Lookup(g_stacks, index)) DestroyStack(g_stacks.Take(index));
}

DS_BUILTIN(F_DsStackClear)
{
    ArgView a(argc, args, 1);
    if (CDS_Stack* s = Lookup(g_stacks, a)) s->Clear();
}

DS_BUILTIN(F_DsStackCopy)
{
    ArgView a(argc, args, 2);
    CDS_Stack* to = g_stacks.Get(a.I32(0));
    CDS_Stack* from = g_stacks.Get(a.I32(1));
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsStackSize)
{
    ArgView a(argc, args, 1);
    if (CDS_Stack* s = Lookup(g_stacks, a)) RValue_SetReal(result, s->Size());
}

DS_BUILTIN(F_DsStackEmpty)
{
    ArgView a(argc, args, 1);
    if (CDS_Stack* s = Lookup(g_stacks, a)) SetBool(result, s->Empty());
}

DS_BUILTIN(F_DsStackPush)
{
    // Behaviour kept on purpose: a call with only the id reports the
    // missing-index message even when the id is valid.
    CDS_Stack* s = argc >= 2 ? g_stacks.Get(KQGI32(args, 0)) : nullptr;
    if (!s) return ReportMissing();
    for (int i = 1; i < argc; ++i) s->Push(&args[i]);
}

DS_BUILTIN(F_DsStackPop)
{
    ArgView a(argc, args, 1);
    CDS_Stack* s = Lookup(g_stacks, a);
    if (!s) return;
    if (RValue* v = s->Pop()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsStackTop)
{
    ArgView a(argc, args, 1);
    CDS_Stack* s = Lookup(g_stacks, a);
    if (!s) return;
    if (RValue* v = s->Top()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsStackWrite)
{
    ArgView a(argc, args, 1);
    if (CDS_Stack* s = Lookup(g_stacks, a)) WriteText(result, s);
}

DS_BUILTIN(F_DsStackRead)
{
    ArgView a(argc, args, 3);
    if (CDS_Stack* s = Lookup(g_stacks, a)) s->ReadFromString(a.Text(1), ReadFlag(argc, a, false));
}

// ---- queue ----

DS_BUILTIN(F_DsQueueCreate)
{
    CDS_Queue* q = Mem_New<CDS_Queue>();
    const int32_t index = q ? g_queues.Add(q) : -1;
    if (q && index < 0) DestroyQueue(q);
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsQueueDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.I32(0);
    if (Lookup(g_queues, index)) DestroyQueue(g_queues.Take(index));
}

DS_BUILTIN(F_DsQueueClear)
{
    ArgView a(argc, args, 1);
    if (CDS_Queue* q = Lookup(g_queues, a)) q->Clear();
}

DS_BUILTIN(F_DsQueueCopy)
{
    ArgView a(argc, args, 2);
    CDS_Queue* to = g_queues.Get(a.I32(0));
    CDS_Queue* from = g_queues.Get(a.I32(1));
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsQueueSize)
{
    ArgView a(argc, args, 1);
    if (CDS_Queue* q = Lookup(g_queues, a)) RValue_SetReal(result, q->Size());
}

DS_BUILTIN(F_DsQueueEmpty)
{
    ArgView a(argc, args, 1);
    if (CDS_Queue* q = Lookup(g_queues, a)) SetBool(result, q->Empty());
}

DS_BUILTIN(F_DsQueueEnqueue)
{
    // Unlike ds_stack_push, only the id with no value does nothing quietly.
    ArgView a(argc, args, 1);
    CDS_Queue* q = Lookup(g_queues, a);
    if (!q) return;
    for (int i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

DS_BUILTIN(F_DsQueueDequeue)
{
    ArgView a(argc, args, 1);
    CDS_Queue* q = Lookup(g_queues, a);
    if (!q) return;
    if (RValue* v = q->Dequeue()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsQueueHead)
{
    ArgView a(argc, args, 1);
    CDS_Queue* q = Lookup(g_queues, a);
    if (!q) return;
    if (RValue* v = q->Head()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsQueueTail)
{
    ArgView a(argc, args, 1);
    CDS_Queue* q = Lookup(g_queues, a);
    if (!q) return;
    if (RValue* v = q->Tail()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsQueueWrite)
{
    ArgView a(argc, args, 1);
    if (CDS_Queue* q = Lookup(g_queues, a)) WriteText(result, q);
}

DS_BUILTIN(F_DsQueueRead)
{
    ArgView a(argc, args, 3);
    if (CDS_Queue* q = Lookup(g_queues, a)) q->ReadFromString(a.Text(1), ReadFlag(argc, a, false));
}

// ---- list ----

DS_BUILTIN(F_DsListCreate)
{
    CDS_List* list = Mem_New<CDS_List>();
    const int32_t index = list ? g_lists.Add(list) : -1;
    if (list && index < 0) DestroyList(list);
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsListDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.I32(0);
    if (!g_lists.InRange(index)) return ReportMissing();
    // A slot in range that is already free is passed over quietly.
    if (CDS_List* list = g_lists.Take(index)) DestroyList(list);
}

DS_BUILTIN(F_DsListClear)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) list->Clear();
}

DS_BUILTIN(F_DsListCopy)
{
    ArgView a(argc, args, 2);
    CDS_List* to = g_lists.Get(a.I32(0));
    CDS_List* from = g_lists.Get(a.I32(1));
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsListSize)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) RValue_SetReal(result, list->Size());
}

DS_BUILTIN(F_DsListEmpty)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) SetBool(result, list->Empty());
}

DS_BUILTIN(F_DsListAdd)
{
    // Behaviour kept on purpose: only the id (no value) reports the
    // missing-index message even for a valid id.
    CDS_List* list = argc >= 2 ? g_lists.Get(KQGI32(args, 0)) : nullptr;
    if (!list) return ReportMissing();
    for (int i = 1; i < argc; ++i) list->Add(&args[i]);
}

DS_BUILTIN(F_DsListInsert)
{
    ArgView a(argc, args, 3);
    if (CDS_List* list = Lookup(g_lists, a)) list->Insert(a.I32(1), a[2]);
}

DS_BUILTIN(F_DsListReplace)
{
    ArgView a(argc, args, 3);
    if (CDS_List* list = Lookup(g_lists, a)) list->Replace(a.I32(1), a[2]);
}

DS_BUILTIN(F_DsListDelete)
{
    ArgView a(argc, args, 2);
    if (CDS_List* list = Lookup(g_lists, a)) list->Remove(a.I32(1));
}

DS_BUILTIN(F_DsListFindIndex)
{
    ArgView a(argc, args, 2);
    if (CDS_List* list = Lookup(g_lists, a)) RValue_SetReal(result, list->FindIndex(a[1]));
}

DS_BUILTIN(F_DsListFindValue)
{
    ArgView a(argc, args, 2);
    CDS_List* list = Lookup(g_lists, a);
    if (!list) return;
    if (RValue* e = list->Get(a.I32(1))) {
        DS_CopyPlain(result, e);
    } else {
        RValue_SetUndefined(result);
    }
}

void MarkListElement(RValue* result, int argc, RValue* args, uint32_t mark)
{
    ArgView a(argc, args, 2);
    CDS_List* list = Lookup(g_lists, a);
    if (!list) return;
    RValue* e = list->Get(a.I32(1));
    if (!e) {
        RValue_SetUndefined(result);
        return;
    }
    MarkStored(e, mark);
    DS_CopyPlain(result, e);
}

DS_BUILTIN(F_DsListMarkAsList) { MarkListElement(result, argc, args, KIND_MARK_LIST); }
DS_BUILTIN(F_DsListMarkAsMap) { MarkListElement(result, argc, args, KIND_MARK_MAP); }

DS_BUILTIN(F_DsListSort)
{
    ArgView a(argc, args, 2);
    if (CDS_List* list = Lookup(g_lists, a)) list->Sort(a.Bool(1));
}

DS_BUILTIN(F_DsListShuffle)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) list->Shuffle();
}

DS_BUILTIN(F_DsListWrite)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) WriteText(result, list);
}

DS_BUILTIN(F_DsListRead)
{
    ArgView a(argc, args, 3);
    CDS_List* list = Lookup(g_lists, a);
    if (!list) return;
    const char* text = a.Text(1);
    if (!text) return;
    list->ReadFromString(text, ReadFlag(argc, a, false));
}

// An index a set may grow the list to (a runtime error when it is not).
bool SetIndexAllowed(const char* name, ArgView& a)
{
    const double wanted = a.Real(1);
    if (!(wanted >= kDSMaxElements)) return true;  // below the limit; negatives and NaN set nothing
    VM_ScriptError("%s: index %.0f is past the largest list of %d elements", name, wanted, kDSMaxElements);
    return false;
}

DS_BUILTIN(F_DsListSet)
{
    ArgView a(argc, args, 3);
    CDS_List* list = Lookup(g_lists, a);
    if (list && SetIndexAllowed("ds_list_set", a)) list->Set(a.I32(1), a[2], nullptr);
}

DS_BUILTIN(F_DsListSetPost)
{
    ArgView a(argc, args, 3);
    CDS_List* list = Lookup(g_lists, a);
    if (list && SetIndexAllowed("ds_list_set_post", a)) list->Set(a.I32(1), a[2], result);
}

DS_BUILTIN(F_DsListSetPre)
{
    ArgView a(argc, args, 3);
    CDS_List* list = Lookup(g_lists, a);
    if (!list || !SetIndexAllowed("ds_list_set_pre", a)) return;
    list->Set(a.I32(1), a[2], nullptr);
    RValue::Assign(result, a[2]);
}

// ---- map (every one under "DsMutex" from its first step to its last) ----

DS_BUILTIN(F_DsMapCreate)
{
    DSLockGuard lock;
    const int32_t buckets = argc >= 1 && args ? KQGI32(args, 0) : 0;
    if (buckets < 0 || buckets > kDSMaxElements) {
        DS_ReportError(buckets < 0 ? "ds_map_create: the bucket count must not be negative"
                                   : "ds_map_create: the bucket count is larger than a map may have");
        RValue_SetReal(result, -1);
        return;
    }
    CDS_Map* map = argc >= 1 && args ? CDS_Map::CreateSized(buckets) : Mem_New<CDS_Map>();
    if (!map || !map->table) {
        Mem_Delete(map);
        DS_ReportError("ds_map_create: there is not enough memory for the map");
        RValue_SetReal(result, -1);
        return;
    }
    const int32_t index = g_maps.Add(map);
    if (index < 0) DestroyMap(map);
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsMapDestroy)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    const int32_t index = a.I32(0);
    if (!g_maps.InRange(index)) return ReportMissing();
    // A slot in range that is already free is passed over quietly.
    if (CDS_Map* map = g_maps.Take(index)) DestroyMap(map);
}

DS_BUILTIN(F_DsMapClear)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) map->Clear();
}

DS_BUILTIN(F_DsMapCopy)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    CDS_Map* to = g_maps.Get(a.I32(0));
    CDS_Map* from = g_maps.Get(a.I32(1));
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsMapSize)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) RValue_SetReal(result, map->Size());
}

DS_BUILTIN(F_DsMapEmpty)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) SetBool(result, map->Empty());
}

DS_BUILTIN(F_DsMapAdd)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    RValue_SetReal(result, 0);
    if (CDS_Map* map = Lookup(g_maps, a)) SetBool(result, map->Add(a[1], a[2]));
}

DS_BUILTIN(F_DsMapSet)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    if (CDS_Map* map = Lookup(g_maps, a)) map->Set(a[1], a[2], nullptr);
}

DS_BUILTIN(F_DsMapSetPre)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    RValue::Assign(result, a[2]);
    if (CDS_Map* map = Lookup(g_maps, a)) map->Set(a[1], a[2], nullptr);
}

DS_BUILTIN(F_DsMapSetPost)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    if (CDS_Map* map = Lookup(g_maps, a)) map->Set(a[1], a[2], result);
}

// ds_map_add_list / _add_map / _replace_list / _replace_map. The value must
// name an existing container of the kind; a marked copy of it is stored
// (the caller's argument keeps its plain number).
void AddOwned(RValue* result, int argc, RValue* args, uint32_t mark, bool replace)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    RValue_SetReal(result, 0);
    CDS_Map* map = Lookup(g_maps, a);
    if (!map) return;
    const RValue* value = a[2];
    const bool isMap = mark == KIND_MARK_MAP;
    const bool valid = value->Kind() == VALUE_REAL &&
                       (isMap ? g_maps.Get(Real_ToInt32(value->val)) != nullptr
                              : g_lists.Get(Real_ToInt32(value->val)) != nullptr);
    if (!valid) {
        DS_ReportError(isMap ? "Invalid map index for value" : "Invalid list index for value");
        return;
    }
    RValue owned = RValue_Real(value->val);
    MarkStored(&owned, mark);
    SetBool(result, replace ? map->Replace(a[1], &owned) : map->Add(a[1], &owned));
}

DS_BUILTIN(F_DsMapAddList) { AddOwned(result, argc, args, KIND_MARK_LIST, false); }
DS_BUILTIN(F_DsMapAddMap) { AddOwned(result, argc, args, KIND_MARK_MAP, false); }
DS_BUILTIN(F_DsMapReplaceList) { AddOwned(result, argc, args, KIND_MARK_LIST, true); }
DS_BUILTIN(F_DsMapReplaceMap) { AddOwned(result, argc, args, KIND_MARK_MAP, true); }

DS_BUILTIN(F_DsMapReplace)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    RValue_SetReal(result, 0);
    if (CDS_Map* map = Lookup(g_maps, a)) SetBool(result, map->Replace(a[1], a[2]));
}

DS_BUILTIN(F_DsMapDelete)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    if (CDS_Map* map = Lookup(g_maps, a)) map->Delete(a[1]);
}

DS_BUILTIN(F_DsMapExists)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    if (CDS_Map* map = Lookup(g_maps, a)) SetBool(result, map->Exists(a[1]));
}

DS_BUILTIN(F_DsMapFindValue)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    CDS_Map* map = Lookup(g_maps, a);
    if (!map) return;
    if (CDS_MapEntry* e = map->Find(a[1])) {
        DS_CopyPlain(result, &e->value);
    } else {
        RValue_SetUndefined(result);
    }
}

void KeyResult(RValue* result, const RValue* key)
{
    if (key) {
        DS_CopyPlain(result, key);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsMapFindPrevious)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    if (CDS_Map* map = Lookup(g_maps, a)) KeyResult(result, map->FindPrevious(a[1]));
}

DS_BUILTIN(F_DsMapFindNext)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    if (CDS_Map* map = Lookup(g_maps, a)) KeyResult(result, map->FindNext(a[1]));
}

DS_BUILTIN(F_DsMapFindFirst)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) KeyResult(result, map->FindFirst());
}

DS_BUILTIN(F_DsMapFindLast)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) KeyResult(result, map->FindLast());
}

DS_BUILTIN(F_DsMapWrite)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) WriteText(result, map);
}

DS_BUILTIN(F_DsMapRead)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    if (CDS_Map* map = Lookup(g_maps, a)) map->ReadFromString(a.Text(1), ReadFlag(argc, a, false));
}

// The secure map file built-ins (ds_map_secure_*) are in Function_DSSecure.cpp.

// ---- priority ----

DS_BUILTIN(F_DsPriorityCreate)
{
    CDS_Priority* p = Mem_New<CDS_Priority>();
    const int32_t index = p ? g_priorities.Add(p) : -1;
    if (p && index < 0) DestroyPriority(p);
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsPriorityDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.I32(0);
    if (Lookup(g_priorities, index)) DestroyPriority(g_priorities.Take(index));
}

DS_BUILTIN(F_DsPriorityClear)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->Clear();
}

DS_BUILTIN(F_DsPriorityCopy)
{
    ArgView a(argc, args, 2);
    CDS_Priority* to = g_priorities.Get(a.I32(0));
    CDS_Priority* from = g_priorities.Get(a.I32(1));
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsPrioritySize)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) RValue_SetReal(result, p->Size());
}

DS_BUILTIN(F_DsPriorityEmpty)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) SetBool(result, p->Empty());
}

DS_BUILTIN(F_DsPriorityAdd)
{
    ArgView a(argc, args, 3);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->Add(a[1], a[2]);
}

DS_BUILTIN(F_DsPriorityChangePriority)
{
    ArgView a(argc, args, 3);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->ChangePriority(a[1], a[2]);
}

void CopyOrUndefined(RValue* result, const RValue* v)
{
    if (v) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsPriorityFindPriority)
{
    ArgView a(argc, args, 2);
    if (CDS_Priority* p = Lookup(g_priorities, a)) CopyOrUndefined(result, p->FindPriority(a[1]));
}

DS_BUILTIN(F_DsPriorityDeleteValue)
{
    ArgView a(argc, args, 2);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->DeleteValue(a[1]);
}

DS_BUILTIN(F_DsPriorityDeleteMin)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->DeleteMin(result);
}

DS_BUILTIN(F_DsPriorityDeleteMax)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->DeleteMax(result);
}

DS_BUILTIN(F_DsPriorityFindMin)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) CopyOrUndefined(result, p->FindMin());
}

DS_BUILTIN(F_DsPriorityFindMax)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) CopyOrUndefined(result, p->FindMax());
}

DS_BUILTIN(F_DsPriorityWrite)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) WriteText(result, p);
}

DS_BUILTIN(F_DsPriorityRead)
{
    ArgView a(argc, args, 3);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->ReadFromString(a.Text(1), ReadFlag(argc, a, true));
}

// ---- grid ----

DS_BUILTIN(F_DsGridCreate)
{
    ArgView a(argc, args, 2);
    const int32_t w = a.I32(0);
    const int32_t h = a.I32(1);
    RValue_SetReal(result, -1);
    if (!CDS_Grid::ValidSize(w, h)) {
        VM_ScriptError("ds_grid_create: a grid of %d x %d cells is refused (at most %d cells, no side below 0)", w, h,
                       kDSMaxElements);
        return;
    }
    const int32_t index = DS_CreateGrid(w, h);
    CDS_Grid* grid = index >= 0 ? g_grids.Get(index) : nullptr;
    if (grid && (grid->width != w || grid->height != h)) {
        DestroyGrid(g_grids.Take(index));  // memory ran out
        grid = nullptr;
    }
    if (!grid) {
        VM_ScriptError("ds_grid_create: there is not enough memory for a grid of %d x %d cells", w, h);
        return;
    }
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsGridDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.I32(0);
    if (Lookup(g_grids, index)) DestroyGrid(g_grids.Take(index));
}

DS_BUILTIN(F_DsGridCopy)
{
    ArgView a(argc, args, 2);
    CDS_Grid* to = g_grids.Get(a.I32(0));
    CDS_Grid* from = g_grids.Get(a.I32(1));
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsGridResize)
{
    ArgView a(argc, args, 3);
    CDS_Grid* grid = Lookup(g_grids, a);
    if (!grid) return;
    const int32_t w = a.I32(1);
    const int32_t h = a.I32(2);
    if (w <= 0 || h <= 0) {
        VM_ScriptError("%s", "Error: Can not resize a grid with a dimension of <=0\n");
        return;
    }
    if (!CDS_Grid::ValidSize(w, h)) {
        VM_ScriptError("ds_grid_resize: a grid of %d x %d cells is refused (at most %d cells)", w, h, kDSMaxElements);
        return;
    }
    if (!grid->Resize(w, h))
        VM_ScriptError("ds_grid_resize: there is not enough memory for a grid of %d x %d cells", w, h);
}

DS_BUILTIN(F_DsGridWidth)
{
    ArgView a(argc, args, 1);
    RValue_SetReal(result, 0);
    if (CDS_Grid* grid = Lookup(g_grids, a)) RValue_SetReal(result, grid->width);
}

DS_BUILTIN(F_DsGridHeight)
{
    ArgView a(argc, args, 1);
    RValue_SetReal(result, 0);
    if (CDS_Grid* grid = Lookup(g_grids, a)) RValue_SetReal(result, grid->height);
}

DS_BUILTIN(F_DsGridClear)
{
    ArgView a(argc, args, 2);
    if (CDS_Grid* grid = Lookup(g_grids, a)) grid->Clear(a[1]);
}

void OutOfBoundsWrite(int32_t index, int32_t x, int32_t y, const CDS_Grid* grid)
{
    Console_Release()->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n",
                              index, x, y, grid->width, grid->height);
}

enum class SetResult { None, Pre, Post };

void GridSet(RValue* result, int argc, RValue* args, SetResult what)
{
    ArgView a(argc, args, 4);
    const int32_t index = a.I32(0);
    CDS_Grid* grid = Lookup(g_grids, index);
    if (!grid) return;
    const int32_t x = a.I32(1);
    const int32_t y = a.I32(2);
    RValue* cell = grid->Cell(x, y);
    if (!cell) return OutOfBoundsWrite(index, x, y, grid);
    if (what == SetResult::Post) RValue::Assign(result, cell);
    RValue::Assign(cell, a[3]);
    if (what == SetResult::Pre) RValue::Assign(result, a[3]);
}

DS_BUILTIN(F_DsGridSet) { GridSet(result, argc, args, SetResult::None); }
DS_BUILTIN(F_DsGridSetPre) { GridSet(result, argc, args, SetResult::Pre); }
DS_BUILTIN(F_DsGridSetPost) { GridSet(result, argc, args, SetResult::Post); }

DS_BUILTIN(F_DsGridGet)
{
    ArgView a(argc, args, 3);
    const int32_t index = a.I32(0);
    CDS_Grid* grid = Lookup(g_grids, index);
    if (!grid) return;
    const int32_t x = a.I32(1);
    const int32_t y = a.I32(2);
    if (RValue* cell = grid->Cell(x, y)) {
        RValue::Assign(result, cell);
        return;
    }
    RValue_SetUndefined(result);
    Console_Release()->Output("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n",
                              index, x, y, grid->width, grid->height);
}

// Release-mode variants: the same work without messages or console lines.
// They still check the grid and the cell (an invalid one reads undefined
// and writes nothing), so a wrong index never reaches memory.
DS_BUILTIN(F_DsGridSetRelease)
{
    ArgView a(argc, args, 4);
    CDS_Grid* grid = g_grids.Get(a.I32(0));
    RValue* cell = grid ? grid->Cell(a.I32(1), a.I32(2)) : nullptr;
    if (cell) RValue::Assign(cell, a[3]);
}

DS_BUILTIN(F_DsGridGetRelease)
{
    ArgView a(argc, args, 3);
    CDS_Grid* grid = g_grids.Get(a.I32(0));
    RValue* cell = grid ? grid->Cell(a.I32(1), a.I32(2)) : nullptr;
    CopyOrUndefined(result, cell);
}

void GridOperateCell(int argc, RValue* args, int operation)
{
    ArgView a(argc, args, 4);
    const int32_t index = a.I32(0);
    if (CDS_Grid* grid = Lookup(g_grids, index))
        grid->OperateCell(index, operation, a.I32(1), a.I32(2), a[3]);
}

DS_BUILTIN(F_DsGridAdd) { GridOperateCell(argc, args, DS_GRID_OP_ADD); }
DS_BUILTIN(F_DsGridMultiply) { GridOperateCell(argc, args, DS_GRID_OP_MULTIPLY); }

void GridOperateRegion(int argc, RValue* args, int operation)
{
    ArgView a(argc, args, 6);
    if (CDS_Grid* grid = Lookup(g_grids, a))
        grid->OperateRegion(operation, a.I32(1), a.I32(2), a.I32(3), a.I32(4), a[5]);
}

DS_BUILTIN(F_DsGridSetRegion) { GridOperateRegion(argc, args, DS_GRID_OP_SET); }
DS_BUILTIN(F_DsGridAddRegion) { GridOperateRegion(argc, args, DS_GRID_OP_ADD); }
DS_BUILTIN(F_DsGridMultiplyRegion) { GridOperateRegion(argc, args, DS_GRID_OP_MULTIPLY); }

void GridOperateDisk(int argc, RValue* args, int operation)
{
    ArgView a(argc, args, 5);
    if (CDS_Grid* grid = Lookup(g_grids, a))
        grid->OperateDisk(operation, a.Real(1), a.Real(2), a.Real(3), a[4]);
}

DS_BUILTIN(F_DsGridSetDisk) { GridOperateDisk(argc, args, DS_GRID_OP_SET); }
DS_BUILTIN(F_DsGridAddDisk) { GridOperateDisk(argc, args, DS_GRID_OP_ADD); }
DS_BUILTIN(F_DsGridMultiplyDisk) { GridOperateDisk(argc, args, DS_GRID_OP_MULTIPLY); }

void GridOperateGridRegion(int argc, RValue* args, int operation)
{
    ArgView a(argc, args, 8);
    CDS_Grid* to = g_grids.Get(a.I32(0));
    CDS_Grid* from = g_grids.Get(a.I32(1));
    if (!to || !from) return ReportMissing();
    to->OperateGridRegion(operation, from, a.I32(2), a.I32(3), a.I32(4), a.I32(5), a.I32(6), a.I32(7));
}

DS_BUILTIN(F_DsGridSetGridRegion) { GridOperateGridRegion(argc, args, DS_GRID_OP_SET); }
DS_BUILTIN(F_DsGridAddGridRegion) { GridOperateGridRegion(argc, args, DS_GRID_OP_ADD); }
DS_BUILTIN(F_DsGridMultiplyGridRegion) { GridOperateGridRegion(argc, args, DS_GRID_OP_MULTIPLY); }

using RegionStat = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t);
using DiskStat = void (CDS_Grid::*)(RValue*, double, double, double);
using RegionSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*);
using DiskSearch = void (CDS_Grid::*)(RValue*, double, double, double, const RValue*);

void GridRegionStat(RValue* result, int argc, RValue* args, RegionStat stat)
{
    ArgView a(argc, args, 5);
    if (CDS_Grid* grid = Lookup(g_grids, a)) (grid->*stat)(result, a.I32(1), a.I32(2), a.I32(3), a.I32(4));
}

void GridDiskStat(RValue* result, int argc, RValue* args, DiskStat stat)
{
    ArgView a(argc, args, 4);
    if (CDS_Grid* grid = Lookup(g_grids, a)) (grid->*stat)(result, a.Real(1), a.Real(2), a.Real(3));
}

void GridRegionSearch(RValue* result, int argc, RValue* args, RegionSearch search)
{
    ArgView a(argc, args, 6);
    if (CDS_Grid* grid = Lookup(g_grids, a))
        (grid->*search)(result, a.I32(1), a.I32(2), a.I32(3), a.I32(4), a[5]);
}

void GridDiskSearch(RValue* result, int argc, RValue* args, DiskSearch search)
{
    ArgView a(argc, args, 5);
    if (CDS_Grid* grid = Lookup(g_grids, a))
        (grid->*search)(result, a.Real(1), a.Real(2), a.Real(3), a[4]);
}

DS_BUILTIN(F_DsGridGetSum) { GridRegionStat(result, argc, args, &CDS_Grid::GetSum); }
DS_BUILTIN(F_DsGridGetMax) { GridRegionStat(result, argc, args, &CDS_Grid::GetMax); }
DS_BUILTIN(F_DsGridGetMin) { GridRegionStat(result, argc, args, &CDS_Grid::GetMin); }
DS_BUILTIN(F_DsGridGetMean) { GridRegionStat(result, argc, args, &CDS_Grid::GetMean); }
DS_BUILTIN(F_DsGridGetDiskSum) { GridDiskStat(result, argc, args, &CDS_Grid::GetDiskSum); }
DS_BUILTIN(F_DsGridGetDiskMax) { GridDiskStat(result, argc, args, &CDS_Grid::GetDiskMax); }
DS_BUILTIN(F_DsGridGetDiskMin) { GridDiskStat(result, argc, args, &CDS_Grid::GetDiskMin); }
DS_BUILTIN(F_DsGridGetDiskMean) { GridDiskStat(result, argc, args, &CDS_Grid::GetDiskMean); }
DS_BUILTIN(F_DsGridValueExists) { GridRegionSearch(result, argc, args, &CDS_Grid::ValueExists); }
DS_BUILTIN(F_DsGridValueX) { GridRegionSearch(result, argc, args, &CDS_Grid::ValueX); }
DS_BUILTIN(F_DsGridValueY) { GridRegionSearch(result, argc, args, &CDS_Grid::ValueY); }
DS_BUILTIN(F_DsGridValueDiskExists) { GridDiskSearch(result, argc, args, &CDS_Grid::ValueDiskExists); }
DS_BUILTIN(F_DsGridValueDiskX) { GridDiskSearch(result, argc, args, &CDS_Grid::ValueDiskX); }
DS_BUILTIN(F_DsGridValueDiskY) { GridDiskSearch(result, argc, args, &CDS_Grid::ValueDiskY); }

DS_BUILTIN(F_DsGridShuffle)
{
    ArgView a(argc, args, 1);
    if (CDS_Grid* grid = Lookup(g_grids, a)) grid->Shuffle();
}

DS_BUILTIN(F_DsGridWrite)
{
    ArgView a(argc, args, 1);
    if (CDS_Grid* grid = Lookup(g_grids, a)) WriteText(result, grid);
}

DS_BUILTIN(F_DsGridRead)
{
    ArgView a(argc, args, 3);
    if (CDS_Grid* grid = Lookup(g_grids, a)) grid->ReadFromString(a.Text(1), ReadFlag(argc, a, false));
}

DS_BUILTIN(F_DsGridSort)
{
    ArgView a(argc, args, 3);
    if (CDS_Grid* grid = Lookup(g_grids, a)) grid->Sort(a.I32(1), a.Bool(2) ? 1 : -1);
}

#undef DS_BUILTIN

struct BuiltinRow {
    const char* name;
    BuiltinFn function;
    int argc;
};

// Registry order: the general two, then the stack, queue, list, map,
// priority and grid families.
const BuiltinRow kBuiltins[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},

    {"ds_stack_create", F_DsStackCreate, 0},
    {"ds_stack_destroy", F_DsStackDestroy, 1},
    {"ds_stack_clear", F_DsStackClear, 1},
    {"ds_stack_copy", F_DsStackCopy, 2},
    {"ds_stack_size", F_DsStackSize, 1},
    {"ds_stack_empty", F_DsStackEmpty, 1},
    {"ds_stack_push", F_DsStackPush, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", F_DsStackWrite, 1},
    {"ds_stack_read", F_DsStackRead, 2},

    {"ds_queue_create", F_DsQueueCreate, 0},
    {"ds_queue_destroy", F_DsQueueDestroy, 1},
    {"ds_queue_clear", F_DsQueueClear, 1},
    {"ds_queue_copy", F_DsQueueCopy, 2},
    {"ds_queue_size", F_DsQueueSize, 1},
    {"ds_queue_empty", F_DsQueueEmpty, 1},
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},
    {"ds_queue_write", F_DsQueueWrite, 1},
    {"ds_queue_read", F_DsQueueRead, 2},

    {"ds_list_create", F_DsListCreate, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", F_DsListClear, 1},
    {"ds_list_copy", F_DsListCopy, 2},
    {"ds_list_size", F_DsListSize, 1},
    {"ds_list_empty", F_DsListEmpty, 1},
    {"ds_list_add", F_DsListAdd, -1},
    {"ds_list_insert", F_DsListInsert, 3},
    {"ds_list_replace", F_DsListReplace, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", F_DsListFindValue, 2},
    {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
    {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", F_DsListWrite, 1},
    {"ds_list_read", F_DsListRead, 2},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsListSetPost, 3},
    {"ds_list_set_pre", F_DsListSetPre, 3},

    {"ds_map_create", F_DsMapCreate, 0},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", F_DsMapClear, 1},
    {"ds_map_copy", F_DsMapCopy, 2},
    {"ds_map_size", F_DsMapSize, 1},
    {"ds_map_empty", F_DsMapEmpty, 1},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_add_list", F_DsMapAddList, 3},
    {"ds_map_add_map", F_DsMapAddMap, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_replace_list", F_DsMapReplaceList, 3},
    {"ds_map_replace_map", F_DsMapReplaceMap, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2},
    {"ds_map_find_next", F_DsMapFindNext, 2},
    {"ds_map_find_first", F_DsMapFindFirst, 1},
    {"ds_map_find_last", F_DsMapFindLast, 1},
    {"ds_map_write", F_DsMapWrite, 1},
    {"ds_map_read", F_DsMapRead, 2},
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
    {"ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1},
    {"ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2},

    {"ds_priority_create", F_DsPriorityCreate, 0},
    {"ds_priority_destroy", F_DsPriorityDestroy, 1},
    {"ds_priority_clear", F_DsPriorityClear, 1},
    {"ds_priority_copy", F_DsPriorityCopy, 2},
    {"ds_priority_size", F_DsPrioritySize, 1},
    {"ds_priority_empty", F_DsPriorityEmpty, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_write", F_DsPriorityWrite, 1},
    {"ds_priority_read", F_DsPriorityRead, 2},

    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", F_DsGridDestroy, 1},
    {"ds_grid_copy", F_DsGridCopy, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridWidth, 1},
    {"ds_grid_height", F_DsGridHeight, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_set", F_DsGridSet, 4},
    {"ds_grid_set_pre", F_DsGridSetPre, 4},
    {"ds_grid_set_post", F_DsGridSetPost, 4},
    {"ds_grid_add", F_DsGridAdd, 4},
    {"ds_grid_multiply", F_DsGridMultiply, 4},
    {"ds_grid_set_region", F_DsGridSetRegion, 6},
    {"ds_grid_add_region", F_DsGridAddRegion, 6},
    {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6},
    {"ds_grid_set_disk", F_DsGridSetDisk, 5},
    {"ds_grid_add_disk", F_DsGridAddDisk, 5},
    {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5},
    {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8},
    {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8},
    {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8},
    {"ds_grid_get", F_DsGridGet, 3},
    {"ds_grid_get_sum", F_DsGridGetSum, 5},
    {"ds_grid_get_max", F_DsGridGetMax, 5},
    {"ds_grid_get_min", F_DsGridGetMin, 5},
    {"ds_grid_get_mean", F_DsGridGetMean, 5},
    {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4},
    {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4},
    {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4},
    {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4},
    {"ds_grid_value_exists", F_DsGridValueExists, 6},
    {"ds_grid_value_x", F_DsGridValueX, 6},
    {"ds_grid_value_y", F_DsGridValueY, 6},
    {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5},
    {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5},
    {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_write", F_DsGridWrite, 1},
    {"ds_grid_read", F_DsGridRead, 2},
    {"ds_grid_sort", F_DsGridSort, 3},
};

constexpr int kRegistryFlag = 1;

// Calls a built-in with a few arguments made here (for the helpers).
void CallBuiltin(BuiltinFn fn, RValue* result, int argc, RValue* args)
{
    fn(result, nullptr, nullptr, argc, args);
}

// The helpers' key and value arguments, released after the call.
struct TempArgs {
    RValue v[3];
    TempArgs() { v[0] = v[1] = v[2] = RValue_Undefined(); }
    ~TempArgs()
    {
        for (RValue& x : v) RValue::Free(&x);
    }
    TempArgs(const TempArgs&) = delete;
    TempArgs& operator=(const TempArgs&) = delete;
};

void MapAddVia(BuiltinFn fn, int32_t index, const char* key, const RValue* value)
{
    TempArgs t;
    RValue_SetReal(&t.v[0], index);
    RValue_SetString(&t.v[1], key);
    RValue::Assign(&t.v[2], value);
    RValue result = RValue_Undefined();
    CallBuiltin(fn, &result, 3, t.v);
    RValue::Free(&result);
}

void CallWithIndex(BuiltinFn fn, int32_t index, RValue* result)
{
    RValue arg = RValue_Real(index);
    CallBuiltin(fn, result, 1, &arg);
}

}  // namespace

void InitDataStructureFunctions()
{
    for (const BuiltinRow& row : kBuiltins) Builtin_Register(row.name, row.function, row.argc, kRegistryFlag);
    GC_AddRootMarker(DS_MarkContainers);
}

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

void DS_SetGridAccessMode(bool withChecks)
{
    g_DSGridReleaseMode = !withChecks;
    Builtin_ReplaceFunction("ds_grid_get", withChecks ? F_DsGridGet : F_DsGridGetRelease);
    Builtin_ReplaceFunction("ds_grid_set", withChecks ? F_DsGridSet : F_DsGridSetRelease);
}

// ---- helpers for other subsystems ----------------------------------------------------

int32_t DSMap_CreateFromPairs(int32_t count, ...)
{
    // Built outside the lock, published through the pool.
    CDS_Map* map = Mem_New<CDS_Map>();
    va_list list;
    va_start(list, count);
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
    RValue result = RValue_Undefined();
    CallWithIndex(F_DsMapDestroy, index, &result);
    RValue::Free(&result);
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

void DSMap_AddReal(int32_t index, const char* key, double real)
{
    const RValue v = RValue_Real(real);
    MapAddVia(F_DsMapAdd, index, key, &v);
}

void DSMap_AddInt(int32_t index, const char* key, int32_t value)
{
    const RValue v = RValue_Real(value);
    MapAddVia(F_DsMapAdd, index, key, &v);
}

void DSMap_AddInt64(int32_t index, const char* key, int64_t value)
{
    RValue v = RValue_Undefined();
    RValue_SetInt64(&v, value);
    MapAddVia(F_DsMapAdd, index, key, &v);
}

void DSMap_AddString(int32_t index, const char* key, const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    MapAddVia(F_DsMapAdd, index, key, &v);
    RValue::Free(&v);
}

void DSMap_AddList(int32_t index, const char* key, int32_t list)
{
    const RValue v = RValue_Real(list);
    MapAddVia(F_DsMapAddList, index, key, &v);
}

void DSMap_Clear(int32_t index)
{
    RValue result = RValue_Undefined();
    CallWithIndex(F_DsMapClear, index, &result);
    RValue::Free(&result);
}

bool DSMap_AddStringLocked(int32_t index, const char* key, const char* text)
{
    DSLockGuard lock;
    CDS_Map* map = g_maps.Get(index);
    return map && map->AddPair(key, 0.0, text ? text : "");
}

bool DSMap_AddRealLocked(int32_t index, const char* key, double real)
{
    DSLockGuard lock;
    CDS_Map* map = g_maps.Get(index);
    return map && map->AddPair(key, real, nullptr);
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
    if (RValue* last = list->Get(list->Size() - 1)) MarkStored(last, KIND_MARK_MAP);
}

void DSList_Clear(int32_t index)
{
    CDS_List* list = g_lists.Get(index);
    if (!list) return ReportMissing();
    list->Clear();
}

int32_t DSQueue_Create()
{
    RValue result = RValue_Undefined();
    CallBuiltin(F_DsQueueCreate, &result, 0, nullptr);
    const int32_t index = RValue_AsInt32(&result);
    RValue::Free(&result);
    return index;
}

void DSQueue_Enqueue(int32_t index, int32_t n, ...)
{
    if (index < 0) return;
    va_list list;
    va_start(list, n);
    for (int32_t i = 0; i < n; ++i) {
        const double real = va_arg(list, double);
        void* pointer = va_arg(list, void*);
        RValue args[2] = {RValue_Real(index), RValue_Real(real)};
        if (pointer) {
            args[1].ptr = pointer;
            args[1].kind = VALUE_PTR;
        }
        RValue result = RValue_Undefined();
        CallBuiltin(F_DsQueueEnqueue, &result, 2, args);
        RValue::Free(&result);
    }
    va_end(list);
}

void DSQueue_Dequeue(int32_t index, RValue* out)
{
    if (index < 0) return;
    CallWithIndex(F_DsQueueDequeue, index, out);
}

int32_t DSQueue_Size(int32_t index)
{
    if (index < 0) return 0;
    RValue result = RValue_Undefined();
    CallWithIndex(F_DsQueueSize, index, &result);
    const int32_t size = result.Kind() == VALUE_REAL ? Real_ToInt32(result.val) : 0;
    RValue::Free(&result);
    return size;
}

void DSQueue_Clear(int32_t index)
{
    if (index < 0) return;
    RValue result = RValue_Undefined();
    CallWithIndex(F_DsQueueClear, index, &result);
    RValue::Free(&result);
}
