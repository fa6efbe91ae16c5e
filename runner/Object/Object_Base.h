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

// ---- cell layouts -----------------------------------------------------------

// The instances of one object mostly hold the same variables. An object's
// cell layout gives each slot number its instances have made a cell for an
// index of its own (in the order the first instance made them, at most
// VAR_LAYOUT_MAX_CELLS), and the slot map of each instance made after that
// carries a block of cells in that layout right behind its header. The map
// still holds every variable (its storage order is the order the variables
// are listed and saved in), but a cell the layout names is reached by one
// table read instead of the hash probe (KQObjectBase::KnownCell). A block
// cell not yet in the map has the kind VALUE_CELL_ABSENT.
constexpr int32_t VAR_LAYOUT_MAX_CELLS = 128;
constexpr uint8_t VAR_LAYOUT_NO_CELL = 0xff;
// A cell index of a layout's table. A type of its own, not a character
// type: a read of the table then cannot be changed by a store to a value,
// so compiled code that writes an element reads the table once.
enum class VarCellIndex : uint8_t {};
// The cells a map's block has when its layout names none yet: the first
// instance of an object lays its variables out as it makes them.
constexpr int32_t VAR_LAYOUT_FIRST_CELLS = 16;
constexpr uint32_t VALUE_CELL_ABSENT = 0x00fffffeu;

struct VarLayout {
    int32_t refs = 1;        // the object's, and one per map laid out by it
    int32_t count = 0;       // cell indexes given out
    int32_t span = 0;        // slot numbers cellOf covers
    VarCellIndex* cellOf = nullptr;  // slot number -> cell index or VAR_LAYOUT_NO_CELL

    // A layout for slot numbers below span, naming no cell.
    static VarLayout* New(int32_t span);
    static void Retain(VarLayout* layout) { ++layout->refs; }
    static void Release(VarLayout* layout);
};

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
    // The block of cells behind the header (see VarLayout): the layout, its
    // table and the slot numbers it covers (0 without a layout), and the
    // cells of the block.
    VarLayout* layout = nullptr;
    const VarCellIndex* cellOf = nullptr;
    int32_t cellSpan = 0;
    int32_t blockCells = 0;

    // A map with a block of cells laid out by layout (null: no block), made
    // by the memory manager; the entry array is the caller's to Init.
    static SlotHashMap* New(VarLayout* layout, int32_t cells);
    RValue* Block() { return reinterpret_cast<RValue*>(this + 1); }
    const RValue* Block() const { return reinterpret_cast<const RValue*>(this + 1); }
    bool InBlock(const RValue* cell) const { return cell >= Block() && cell < Block() + blockCells; }
    // A cell for a slot number the map does not hold yet: its block cell
    // (the layout names one for it; with layOut, newly when the layout has
    // room), else a pool cell. The contents are not set.
    RValue* TakeCell(int32_t slot, bool layOut = true);

    static int32_t HashOf(int32_t key);
    // A zero-filled entry array of that capacity; count 0.
    void Init(int32_t newCapacity);
    // Index of the key's entry, or -1.
    int32_t Find(int32_t key) const;
    RValue* FindCell(int32_t key) const;
    void Insert(int32_t key, RValue* cell);
    void Grow();
    int32_t ProbeDistance(int32_t index) const;
    // Frees the entry array (the cells are the caller's) and lets go of the
    // layout.
    void Release();

    static void* operator new(size_t size);
    static void operator delete(void* block);
};
static_assert(sizeof(SlotHashMap) % 16 == 0, "the block's cells follow the header aligned");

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
    // The same; without layOut a cell it makes gives the slot no place in the
    // object's cell layout (a saved game's load makes every slot, most of
    // them unset, and they should not crowd out the variables in use).
    RValue* FindOrAllocCell(int32_t slot, bool layOut);

    KQObjectBase(const KQObjectBase&) = delete;
    KQObjectBase& operator=(const KQObjectBase&) = delete;

    // The slot of a slot number: dense element when the object has a dense
    // array, else get-or-create through the virtual operation.
    RValue* GetSlot(int32_t slot) { return slots ? &slots[slot] : FindOrAllocSlot(slot); }

    // The slot map's cell of a slot number when it is a block cell the map
    // holds already (see VarLayout), else null: what FindOrAllocSlot would
    // give, without the hash probe.
    RValue* KnownCell(int32_t slot) const
    {
        RValue* cell = BlockCell(slot);
        return cell && cell->kind != VALUE_CELL_ABSENT ? cell : nullptr;
    }
    // The block cell the layout gives a slot number, held by the map or not
    // (VALUE_CELL_ABSENT), else null: for a caller that tests the cell's
    // kind for one the absent mark is not (an array's).
    RValue* BlockCell(int32_t slot) const
    {
        SlotHashMap* map = slotMap;
        if (!map || static_cast<uint32_t>(slot) >= static_cast<uint32_t>(map->cellSpan)) return nullptr;
        const uint32_t index = static_cast<uint32_t>(map->cellOf[static_cast<uint32_t>(slot)]);
        if (index >= static_cast<uint32_t>(map->blockCells)) return nullptr;
        return map->Block() + index;
    }
    // The layout a new slot map of this object follows: its object's for an
    // instance that keeps its variables in the map, else null
    // (Object_Instance.cpp).
    VarLayout* CellLayout();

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
    // An empty slot map (entry capacity 8) with the block of cells
    // CellLayout gives; the object must have none.
    SlotHashMap* MakeSlotMap();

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
