// The base of every script-visible object (instances, the global scope and
// the plain objects of the script object runtime) and its variable storage:
// a dense array of value slots, or an id-keyed open-addressing slot map whose
// cells come from a pool of 1 MiB blocks, plus an optional named property
// list. Plain objects are recycled through a free list; every object is
// registered in one global object table that the collector walks.
//
// Main thread only: nothing here takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Collect.h"
#include "Code/Code_Value.h"
#include "Object/Object_VarList.h"

class KQObjectBase;

// Object kinds.
constexpr int32_t OBJECT_KIND_PLAIN = 0;
constexpr int32_t OBJECT_KIND_INSTANCE = 1;
constexpr int32_t OBJECT_KIND_ACCESSOR = 2;

// ---- slot map -------------------------------------------------------------

// Robin-Hood open-addressing map from slot number to value cell. An entry's
// hash is (key + 1) & 0x7fffffff (never 0 for a live entry); 0 marks an
// empty entry.
struct SlotHashEntry {
    int32_t key;
    RValue* cell;
    int32_t hash;
};

struct SlotHashMap {
    int32_t capacity = 0;   // power of two
    int32_t count = 0;      // inserts since the last rebuild
    int32_t mask = 0;
    int32_t threshold = 0;  // capacity x 0.8, truncated
    SlotHashEntry* entries = nullptr;

    static int32_t HashOf(int32_t key);
    // A zero-filled entry array of that capacity; count 0.
    void Init(int32_t newCapacity);
    // Index of the key's entry, or -1.
    int32_t Find(int32_t key) const;
    RValue* FindCell(int32_t key) const;
    void Insert(int32_t key, RValue* cell);
    void Grow();
    int32_t ProbeDistance(int32_t index) const;
    // Frees the entry array (the cells are the caller's).
    void Release();

    static void* operator new(size_t size);
    static void operator delete(void* block);
};

// ---- value cell pool ------------------------------------------------------

constexpr size_t RVALUE_POOL_BLOCK_BYTES = 1024 * 1024 + 20;
constexpr int32_t RVALUE_POOL_BLOCK_CELLS = 65535;

struct RValuePool {
    void* blocks = nullptr;       // first word of a block links the next one
    RValue* freeList = nullptr;   // first word of a free cell links the next one
    int32_t used = 0;
    int32_t free = 0;
};
extern RValuePool g_RValuePool;

// A cell (contents not set); adds a block when none is free.
RValue* RValuePool_Alloc();
// Whether the cell lies inside one of the pool's blocks.
bool RValuePool_Owns(const RValue* cell);
// Returns a pool cell to the free list; false (and nothing done) for a cell
// that is not the pool's.
bool RValuePool_Free(RValue* cell);

// ---- object table ---------------------------------------------------------

struct ObjectSlotTable {
    KQObjectBase** entries = nullptr;
    int32_t capacity = 0;  // 128 once first used
    int32_t count = 0;
    int32_t hint = 0;
};
extern ObjectSlotTable g_ObjectSlotTable;
constexpr int32_t OBJECT_TABLE_START_CAPACITY = 128;

// Registers the object at the first free entry from the search hint on and
// returns its index (the object's tableIndex is the caller's to set).
int32_t ObjectSlotTable_Add(KQObjectBase* object);
// Unregisters a registered object: entry null, count - 1, hint = its index,
// tableIndex -1. Nothing for an unregistered one.
void ObjectSlotTable_Remove(KQObjectBase* object);
KQObjectBase* ObjectSlotTable_Get(int32_t index);
// Back to the start state, forgetting every entry (end of the run).
void ObjectSlotTable_Reset();

// ---- the objects ----------------------------------------------------------

// Number of the running collection; the collector raises it at the start of
// every pass and marking stamps visited objects with it.
extern uint32_t g_ObjectCollectionNumber;

// Abstract root of the object classes. Its virtual operations keep this
// order in every class below it.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    virtual RValue* FindOrAllocSlot(int32_t slot) = 0;

    // Objects live in memory-manager blocks.
    static void* operator new(size_t size);
    static void operator delete(void* block);
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

class KQObjectBase : public CInstanceBase {
public:
    KQObjectBase(int32_t length, uint32_t defaultKind);
    ~KQObjectBase() override;
    // The slot map's cell for a slot number, created with defaultKind on first use.
    RValue* FindOrAllocSlot(int32_t slot) override;

    KQObjectBase(const KQObjectBase&) = delete;
    KQObjectBase& operator=(const KQObjectBase&) = delete;

    // The slot of a slot number: dense element when the object has a dense
    // array, else get-or-create through the virtual operation.
    RValue* GetSlot(int32_t slot) { return slots ? &slots[slot] : FindOrAllocSlot(slot); }

    // The value of a variable or property by name: a slot when the name has
    // a slot number below length, else the named property (made when absent).
    RValue* FindOrAllocProperty(const char* name);
    // False only when "[[Extensible]]" (own or inherited) is set and reads as 0.
    bool IsExtensible();

    // Named-property setters; each does nothing on a non-extensible object
    // and sets the stored value's flags word to flags.
    void AddString(const char* name, const char* text, uint32_t flags);
    void AddRValue(const char* name, const RValue* value, uint32_t flags);
    void AddInt(const char* name, int32_t value, uint32_t flags);
    void AddReal(const char* name, double value, uint32_t flags);
    void AddObject(const char* name, KQObjectBase* object, uint32_t flags);
    void AddPtr(const char* name, void* pointer, uint32_t flags);
    void AddBool(const char* name, bool value, uint32_t flags);
    void AddNull(const char* name, uint32_t flags);

    // The collector's mark: sets marks[tableIndex] and marks what the object's
    // values hold; each object is visited once per collection.
    void Mark(uint8_t* marks, int32_t length);

    RValue* slots = nullptr;
    KQObjectBase* nextFree = nullptr;
    KQObjectBase* scope = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    CVariableList* properties = nullptr;
    uint32_t markStamp = 0;
    int32_t tableIndex = -1;
    int32_t kind = OBJECT_KIND_PLAIN;
    uint32_t defaultKind = VALUE_UNSET;
    SlotHashMap* slotMap = nullptr;

    // Releases the slot map's values, returns its pool cells, frees the map.
    void ReleaseSlotMap();

private:
    RValue* SetProperty(const char* name);
};

// A plain object from the pool (or a new one) with count slots; with
// allocSlots it has a dense array of at least count slots. A default kind of
// 5 (undefined) leaves the slot kinds as they are. The object is registered.
KQObjectBase* KQObjectBase_AllocPooled(int32_t count, uint32_t defaultKind, bool allocSlots);
// A pooled object with count unset dense slots and no enclosing scope.
KQObjectBase* KQObjectBase_New(int32_t count);
// Unregisters the object; instances and accessor objects are deleted, plain
// objects are emptied and go back to the pool.
void KQObjectBase_Free(KQObjectBase* object);
// Deletes every pooled object (end of the run).
void KQObjectBase_FreePool();
// Objects waiting in the pool.
int32_t KQObjectBase_PooledCount();

// GC_MarkRValue, the collector's marker of a value, is declared with the
// collector's other helpers (Code/Code_Collect.h).

// Services of the script object runtime and of the owner of the global scope
// that objects call. Each hook left null uses the default noted beside it.
struct KQObjectServices {
    // Property read along the prototype chain: out receives a copy (the
    // caller releases it), unset when absent (default: own properties only).
    void (*getProperty)(KQObjectBase* object, RValue* out, const char* name) = nullptr;
    // The global scope object, whose names are looked up in the global name
    // table (default: none).
    KQObjectBase* (*globalScope)() = nullptr;
};
void KQObjectBase_SetServices(const KQObjectServices& services);
// The services in use, so that one module can set its own hook alone.
const KQObjectServices& KQObjectBase_GetServices();
