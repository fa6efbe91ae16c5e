/*
 * Stores the variables of script objects and marks what is reachable from them for the collector.
 * An object keeps numbered variables either in a flat slots array or in a SlotHashMap, whose cells
 * lie in the map's own block or come from the shared value pool; names without a usable number go
 * to a property list. FindOrAllocCell and FindOrAllocProperty pick the place, and the Add
 * functions write through them. Objects made by KQObjectBase_AllocPooled are entered in the object
 * table, whose index is also their place in the mark array, and plain ones return to a free list
 * for reuse.
 */
#include "Object/Object_Base.h"

#include <cstring>
#include <new>

#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"

uint32_t g_ObjectCollectionNumber = 0;
RValuePool g_RValuePool;
ObjectSlotTable g_ObjectSlotTable;

namespace {

// Free list of plain objects, linked through nextFree. They keep their slots array and their
// emptied property list for the next use.
KQObjectBase* g_objectPool = nullptr;
int32_t g_pooledObjects = 0;
KQObjectServices g_services;

// Overwrites without releasing, so it is meant for a value that holds nothing yet.
void SetUndefined(RValue* value)
{
    value->v64 = 0;
    value->flags = 0;
    value->kind = VALUE_UNDEFINED;
}

// Changes only the kind and leaves payload and flags as they are, so the cells must already be
// zeroed or cleared.
void SetKinds(RValue* slots, int32_t count, uint32_t kind)
{
    for (int32_t i = 0; i < count; ++i) slots[i].kind = kind;
}

// Default property read: own named properties only, there being no
// prototype chain without the script object runtime.
void DefaultGetProperty(KQObjectBase* object, RValue* out, const char* name)
{
    // VALUE_UNSET is the answer for a property that is not found; IsExtensible relies on telling
    // it from a stored value.
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNSET;
    if (!object->properties) return;
    if (CVariableListNode* node = object->properties->Find(name)) RValue::Assign(out, &node->value);
}

// Cells of the pool lie between a block's first cell and its end.
uintptr_t FirstCell(uintptr_t block) { return (block + 20) & ~static_cast<uintptr_t>(15); }

void AddPoolBlock()
{
    auto* block = static_cast<unsigned char*>(
        MemoryManager::Alloc(RVALUE_POOL_BLOCK_BYTES, __FILE__, __LINE__, false));
    memset(block + sizeof(void*), 0x78, RVALUE_POOL_BLOCK_BYTES - sizeof(void*));
    *reinterpret_cast<void**>(block) = g_RValuePool.blocks;
    g_RValuePool.blocks = block;
    // Skips the link to the next block and lands on a multiple of 16: a block at 0x1000 has its
    // first cell at 0x1010, and so has one at 0x1008.
    auto* cell = reinterpret_cast<RValue*>(FirstCell(reinterpret_cast<uintptr_t>(block)));
    for (int32_t i = 0; i < RVALUE_POOL_BLOCK_CELLS; ++i, ++cell) {
        // A free cell's ptr field holds the link to the next free one. Cells are pushed in rising
        // order, so the last cell of the block is handed out first.
        cell->ptr = g_RValuePool.freeList;
        g_RValuePool.freeList = cell;
        ++g_RValuePool.free;
    }
}

// Keeps the path of arrays being walked so that an array holding itself is
// not walked without end.
struct ArrayPath {
    const CSharedArray* record;
    const ArrayPath* parent;
};
// Head of a list whose nodes live on the stack of the running GC_MarkRValue calls, innermost array
// first.
thread_local const ArrayPath* t_arrayPath = nullptr;

}  // namespace

// ---- value cell pool --------------------------------------------------------

RValue* RValuePool_Alloc()
{
    // The cell returned still holds the free-list link and old bytes; the caller must set payload,
    // flags and kind, as FindOrAllocCell does.
    if (!g_RValuePool.freeList) AddPoolBlock();
    RValue* cell = g_RValuePool.freeList;
    g_RValuePool.freeList = static_cast<RValue*>(cell->ptr);
    ++g_RValuePool.used;
    --g_RValuePool.free;
    return cell;
}

bool RValuePool_Owns(const RValue* cell)
{
    // Walks every block, so the cost grows with the pool. It proves only that the address lies
    // among the cells, not that the cell is in use.
    const auto address = reinterpret_cast<uintptr_t>(cell);
    for (void* block = g_RValuePool.blocks; block; block = *static_cast<void**>(block)) {
        const uintptr_t first = FirstCell(reinterpret_cast<uintptr_t>(block));
        const uintptr_t end = first + sizeof(RValue) * RVALUE_POOL_BLOCK_CELLS;
        if (address >= first && address < end) return true;
    }
    return false;
}

bool RValuePool_Free(RValue* cell)
{
    // The value must have been cleared before, because the link overwrites its payload, and a cell
    // may be given back only once, as nothing in it says that it is free.
    if (!cell || !RValuePool_Owns(cell)) return false;
    cell->ptr = g_RValuePool.freeList;
    g_RValuePool.freeList = cell;
    ++g_RValuePool.free;
    --g_RValuePool.used;
    return true;
}

// ---- cell layouts --------------------------------------------------------------

VarLayout* VarLayout::New(int32_t span)
{
    if (span < 0) span = 0;
    auto* layout = static_cast<VarLayout*>(MemoryManager::Alloc(sizeof(VarLayout), __FILE__, __LINE__, true));
    // The creator holds the first reference; each SlotHashMap built on the layout adds its own.
    layout->refs = 1;
    layout->count = 0;
    layout->span = span;
    // One byte per slot number, so this size is right only while VarCellIndex is one byte wide. A
    // span of 0 still gets a one-byte table.
    layout->cellOf = static_cast<VarCellIndex*>(
        MemoryManager::Alloc(static_cast<size_t>(span > 0 ? span : 1), __FILE__, __LINE__, false));
    memset(layout->cellOf, VAR_LAYOUT_NO_CELL, static_cast<size_t>(span));
    return layout;
}

void VarLayout::Release(VarLayout* layout)
{
    if (!layout || --layout->refs > 0) return;
    MemoryManager::Free(layout->cellOf);
    MemoryManager::Free(layout);
}

// ---- slot map -----------------------------------------------------------------

SlotHashMap* SlotHashMap::New(VarLayout* layout, int32_t cells)
{
    // Map and cells share one allocation, with the cells behind the map. Without a layout there
    // are no block cells, and each variable takes a pool cell.
    if (!layout || cells < 0) cells = 0;
    void* block = MemoryManager::Alloc(sizeof(SlotHashMap) + sizeof(RValue) * static_cast<size_t>(cells),
                                       __FILE__, __LINE__, false);
    auto* map = ::new (block) SlotHashMap();
    if (layout) {
        VarLayout::Retain(layout);
        map->layout = layout;
        // Copies of the layout's table pointer and span; they stay valid because the map holds a
        // reference to the layout until Release.
        map->cellOf = layout->cellOf;
        map->cellSpan = layout->span;
        map->blockCells = cells;
        RValue* cell = map->Block();
        // The block is not zero-filled, so each cell is marked absent until FindOrAllocCell takes
        // it and writes the default kind over the mark.
        for (int32_t i = 0; i < cells; ++i) cell[i].kind = VALUE_CELL_ABSENT;
    }
    return map;
}

RValue* SlotHashMap::TakeCell(int32_t slot, bool layOut)
{
    if (layout && slot >= 0 && slot < cellSpan) {
        uint32_t index = static_cast<uint32_t>(layout->cellOf[slot]);
        if (index == VAR_LAYOUT_NO_CELL && layOut && layout->count < VAR_LAYOUT_MAX_CELLS) {
            // Naming a cell changes the layout for all instances that share it: maps made later
            // are sized by the new count, while this map keeps its blockCells.
            index = static_cast<uint32_t>(layout->count++);
            layout->cellOf[slot] = static_cast<VarCellIndex>(index);
        }
        // The layout names each index for one slot number only, so the
        // block cell of a slot the map lacks was never taken.
        if (index < static_cast<uint32_t>(blockCells)) return Block() + index;
    }
    return RValuePool_Alloc();
}

int32_t SlotHashMap::HashOf(int32_t key)
{
    // Slot numbers 0 to 2^31 - 2 map one to one; the two keys whose hash
    // would be 0 (the empty mark) take 1 instead, keys being compared too.
    const int32_t hash = static_cast<int32_t>((static_cast<uint32_t>(key) + 1u) & 0x7fffffffu);
    return hash ? hash : 1;
}

void SlotHashMap::Init(int32_t newCapacity)
{
    // The capacity must be a power of two, since mask replaces a division; it starts at 8 and
    // doubles. The zero-filled entries have hash 0 and so count as empty. The old entries pointer
    // is overwritten, so Grow saves it first.
    capacity = newCapacity;
    mask = newCapacity - 1;
    count = 0;
    threshold = static_cast<int32_t>(static_cast<float>(newCapacity) * 0.8f);
    entries = static_cast<SlotHashEntry*>(
        MemoryManager::Alloc(sizeof(SlotHashEntry) * static_cast<size_t>(newCapacity), __FILE__,
                             __LINE__, true));
}

int32_t SlotHashMap::ProbeDistance(int32_t index) const
{
    // How far the entry sits from its home index, counted round the end. With capacity 8, an entry
    // of hash 7 at index 1 gives 7 & (8 + 1 - 7) = 2.
    return mask & (capacity + index - (mask & entries[index].hash));
}

int32_t SlotHashMap::Find(int32_t key) const
{
    if (!entries) return -1;
    const int32_t hash = HashOf(key);
    int32_t index = hash & mask;
    for (int32_t distance = 0; distance <= capacity; ++distance) {
        const SlotHashEntry& entry = entries[index];
        // Insert never leaves an entry nearer to its home than one it pushed past, so meeting a
        // nearer one than the search has come proves the key absent without going on to an empty
        // entry.
        if (entry.hash == 0 || ProbeDistance(index) < distance) return -1;
        if (entry.hash == hash && entry.key == key) return index;
        index = (index + 1) & mask;
    }
    return -1;
}

RValue* SlotHashMap::FindCell(int32_t key) const
{
    const int32_t index = Find(key);
    return index < 0 ? nullptr : entries[index].cell;
}

void SlotHashMap::Insert(int32_t key, RValue* cell)
{
    // Capacity 8 gives threshold 6, so the table grows at the eighth insert, when count is 7. At
    // least one entry stays empty, which ends the probe loop.
    if (threshold < count) Grow();
    // The key is counted before the probe, so callers must know it is absent; FindOrAllocCell
    // looks it up first.
    ++count;
    SlotHashEntry carried{key, cell, HashOf(key)};
    int32_t distance = 0;
    for (int32_t index = carried.hash;; ++index) {
        index &= mask;
        SlotHashEntry& entry = entries[index];
        if (entry.hash == 0) {
            entry = carried;
            return;
        }
        const int32_t existing = ProbeDistance(index);
        // The entry that is further from home takes the place and the other is carried on. If the
        // new key is at distance 2 and meets an entry at distance 0, they swap, and the displaced
        // one goes on with distance 1.
        if (existing < distance) {
            SlotHashEntry displaced = entry;
            entry = carried;
            carried = displaced;
            distance = existing + 1;
        } else if (existing == distance && entry.hash == carried.hash && entry.key == carried.key) {
            entry.cell = carried.cell;
            return;
        } else {
            ++distance;
        }
    }
}

void SlotHashMap::Grow()
{
    SlotHashEntry* old = entries;
    const int32_t oldCapacity = capacity;
    // Only the entries are laid out anew. The cells stay where they are, so RValue pointers handed
    // out earlier remain valid across a growth.
    Init(oldCapacity * 2);
    for (int32_t i = 0; i < oldCapacity; ++i) {
        if (old[i].hash > 0) Insert(old[i].key, old[i].cell);
    }
    MemoryManager::Free(old);
}

void SlotHashMap::Release()
{
    // Frees the index and the layout reference but not the values in the cells; ReleaseSlotMap
    // clears those beforehand.
    MemoryManager::Free(entries);
    entries = nullptr;
    capacity = count = mask = threshold = 0;
    VarLayout::Release(layout);
    layout = nullptr;
    cellOf = nullptr;
    cellSpan = blockCells = 0;
}

void* SlotHashMap::operator new(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}
// Frees the block cells along with the map, since New placed both in one allocation.
void SlotHashMap::operator delete(void* block) { MemoryManager::Free(block); }

// ---- object table ---------------------------------------------------------------

int32_t ObjectSlotTable_Add(KQObjectBase* object)
{
    ObjectSlotTable& table = g_ObjectSlotTable;
    // Memory that runs out leaves the object out of the table (-1).
    if (!table.entries) {
        table.entries = static_cast<KQObjectBase**>(MemoryManager::Alloc(
            sizeof(KQObjectBase*) * OBJECT_TABLE_START_CAPACITY, __FILE__, __LINE__, true));
        if (!table.entries) return -1;
        table.capacity = OBJECT_TABLE_START_CAPACITY;
        table.hint = 0;
    }
    if (table.count >= table.capacity) {
        // Grows by half, for instance from 100 to 150 entries. A size that does not rise, as 1 * 3
        // / 2 = 1, is treated like memory that ran out.
        const int32_t grown = table.capacity * 3 / 2;
        // The memory manager zero-fills the grown part.
        auto* entries = grown > table.capacity ? static_cast<KQObjectBase**>(MemoryManager::ReAlloc(
                                                     table.entries, sizeof(KQObjectBase*) * static_cast<size_t>(grown),
                                                     __FILE__, __LINE__))
                                               : nullptr;
        if (!entries) return -1;
        table.entries = entries;
        table.capacity = grown;
    }
    // The first free entry from the hint on, wrapping round once. (The hint
    // is always an index of the table: the capacity never shrinks.)
    const int32_t hint = table.hint < table.capacity ? table.hint : 0;
    int32_t index = hint;
    while (index < table.capacity && table.entries[index]) ++index;
    if (index == table.capacity) {
        index = 0;
        while (index < hint && table.entries[index]) ++index;
        if (index == hint) {
            ++table.count;
            return -1;
        }
    }
    table.entries[index] = object;
    ++table.count;
    // The next search starts at the entry just filled and steps on from there, so adding many
    // objects in a row does not scan the table from its start.
    table.hint = index;
    return index;
}

void ObjectSlotTable_Remove(KQObjectBase* object)
{
    ObjectSlotTable& table = g_ObjectSlotTable;
    const int32_t index = object->tableIndex;
    if (index < 0) return;
    // The entry is emptied only if it still points to this object, so a stale index cannot evict
    // another one.
    if (index < table.capacity && table.entries[index] == object) {
        table.entries[index] = nullptr;
        --table.count;
        // The freed index is the first one tried by the next add.
        table.hint = index;
    }
    object->tableIndex = -1;
}

KQObjectBase* ObjectSlotTable_Get(int32_t index)
{
    const ObjectSlotTable& table = g_ObjectSlotTable;
    return index >= 0 && index < table.capacity ? table.entries[index] : nullptr;
}

void ObjectSlotTable_Reset()
{
    for (int32_t i = 0; i < g_ObjectSlotTable.capacity; ++i) {
        // The objects outlive the table. Without the -1 a later removal would look up their old
        // index in a new table.
        if (KQObjectBase* object = g_ObjectSlotTable.entries[i]) object->tableIndex = -1;
    }
    MemoryManager::Free(g_ObjectSlotTable.entries);
    g_ObjectSlotTable = ObjectSlotTable{};
}

// ---- objects --------------------------------------------------------------------

void* CInstanceBase::operator new(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}
void CInstanceBase::operator delete(void* block) { MemoryManager::Free(block); }

KQObjectBase::KQObjectBase(int32_t len, uint32_t defKind)
    : length(len), capacity(len), defaultKind(defKind)
{
    // Without the object runtime the list is made by FindOrAllocProperty when a named property is
    // first needed.
    if (ObjectRuntimeEnabled) properties = new CVariableList();
}

KQObjectBase::~KQObjectBase()
{
    // A plain object deleted while registered must not stay in the table.
    ObjectSlotTable_Remove(this);
    ReleaseSlotMap();
    if (slots) {
        // Runs to capacity, not length, as an object reused from the pool can be shorter than the
        // storage it kept.
        for (int32_t i = 0; i < capacity; ++i) RValue::Clear(&slots[i]);
        MemoryManager::Free(slots);
        slots = nullptr;
    }
    delete properties;
    properties = nullptr;
    length = 0;
}

void KQObjectBase::ReleaseSlotMap()
{
    if (!slotMap) return;
    for (int32_t i = 0; i < slotMap->capacity; ++i) {
        SlotHashEntry& entry = slotMap->entries[i];
        if (entry.hash <= 0) continue;
        RValue::Clear(entry.cell);
        // Block cells go with the map's own allocation, so only cells from the pool are given back
        // one by one. The value is cleared in both cases.
        if (!slotMap->InBlock(entry.cell)) RValuePool_Free(entry.cell);
    }
    slotMap->Release();
    delete slotMap;
    slotMap = nullptr;
}

SlotHashMap* KQObjectBase::MakeSlotMap()
{
    VarLayout* layout = CellLayout();
    // A layout that names no cell yet is being laid out by this instance.
    const int32_t cells = !layout ? 0 : layout->count > 0 ? layout->count : VAR_LAYOUT_FIRST_CELLS;
    slotMap = SlotHashMap::New(layout, cells);
    // New leaves the entries unset; Insert needs them, so the map is not ready before this call.
    slotMap->Init(8);
    return slotMap;
}

RValue* KQObjectBase::FindOrAllocSlot(int32_t slot) { return FindOrAllocCell(slot, true); }

RValue* KQObjectBase::FindOrAllocCell(int32_t slot, bool layOut)
{
    // Tries KnownCell, then the hash, and only then takes a cell, so asking for a missing slot
    // creates it with the object's default kind. The pointer stays good until the slot map is
    // released.
    if (RValue* known = KnownCell(slot)) return known;
    if (!slotMap) MakeSlotMap();
    if (RValue* cell = slotMap->FindCell(slot)) return cell;
    RValue* cell = slotMap->TakeCell(slot, layOut);
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = defaultKind;
    slotMap->Insert(slot, cell);
    return cell;
}

RValue* KQObjectBase::FindOrAllocProperty(const char* name)
{
    KQObjectBase* global = g_services.globalScope ? g_services.globalScope() : nullptr;
    // The global object and the others look names up in separate numberings, so the same name can
    // have a different number in each.
    const int32_t number = global && global == this ? Variable_FindGlobalName(name)
                                                    : Variable_FindInstanceName(name);
    // The bound also protects the slots array below. With length 4, number 2 is a numbered slot,
    // while number 6 falls back to the named list.
    if (number < 0 || number >= length) {
        // Named properties need the list; make it when the object has none.
        if (!properties) properties = new CVariableList();
        CVariableListNode* node = properties->Find(name);
        if (!node) {
            node = CVariableList_NewNameNode(name);
            properties->InsertNode(node);
        }
        return &node->value;
    }
    return slots ? &slots[number] : FindOrAllocSlot(number);
}

bool KQObjectBase::IsExtensible()
{
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.kind = VALUE_UNSET;
    (g_services.getProperty ? g_services.getProperty : DefaultGetProperty)(this, &value,
                                                                           "[[Extensible]]");
    // An object without the property counts as extensible; only a stored value equal to zero
    // forbids new properties.
    if (value.Kind() == VALUE_UNSET) return true;
    const bool extensible = RValue_AsReal(&value) != 0.0;
    RValue::Free(&value);
    return extensible;
}

// The cell of a named-property setter, or null on a non-extensible object.
RValue* KQObjectBase::SetProperty(const char* name)
{
    if (!IsExtensible()) return nullptr;
    return FindOrAllocProperty(name);
}

void KQObjectBase::AddString(const char* name, const char* text, uint32_t flags)
{
    RValue* cell = SetProperty(name);
    if (!cell) return;
    // The new string is made before the old value goes, as the text may be
    // the old value's own.
    RValue fresh;
    SetUndefined(&fresh);
    RValue_SetString(&fresh, text ? text : "");
    // The plain copy below hands the new string over to the cell, so fresh must not be freed
    // afterwards.
    RValue::Clear(cell);
    *cell = fresh;
    // Set last, because the copy brought along the flags of fresh, which are 0.
    cell->flags = flags;
}

void KQObjectBase::AddRValue(const char* name, const RValue* value, uint32_t flags)
{
    RValue* cell = SetProperty(name);
    if (!cell) return;
    RValue::Assign(cell, value);
    cell->flags = flags;
}

void KQObjectBase::AddInt(const char* name, int32_t value, uint32_t flags)
{
    // Stored as a double, so the value is read back as a real and not as an integer kind.
    AddReal(name, static_cast<double>(value), flags);
}

void KQObjectBase::AddReal(const char* name, double value, uint32_t flags)
{
    RValue* cell = SetProperty(name);
    if (!cell) return;
    RValue_SetReal(cell, value);
    cell->flags = flags;
}

void KQObjectBase::AddObject(const char* name, KQObjectBase* object, uint32_t flags)
{
    RValue* cell = SetProperty(name);
    if (!cell) return;
    RValue::Clear(cell);
    // Only the pointer is stored. A null object still gets kind VALUE_OBJECT, and GC_MarkRValue
    // tests for that.
    cell->pObj = object;
    cell->kind = VALUE_OBJECT;
    cell->flags = flags;
}

void KQObjectBase::AddPtr(const char* name, void* pointer, uint32_t flags)
{
    RValue* cell = SetProperty(name);
    if (!cell) return;
    RValue::Clear(cell);
    // The collector does not look behind a VALUE_PTR, so whoever passes the pointer must keep its
    // target alive.
    cell->ptr = pointer;
    cell->kind = VALUE_PTR;
    cell->flags = flags;
}

void KQObjectBase::AddBool(const char* name, bool value, uint32_t flags)
{
    AddReal(name, value ? 1.0 : 0.0, flags);
}

void KQObjectBase::AddNull(const char* name, uint32_t flags)
{
    RValue* cell = SetProperty(name);
    if (!cell) return;
    RValue::Clear(cell);
    cell->kind = VALUE_NULL;
    cell->flags = flags;
}

void KQObjectBase::Mark(uint8_t* marks, int32_t markLength)
{
    // The stamp is set before anything is followed, so objects that refer to each other end the
    // walk. The collection number must rise before each collection: at number 7 an object stamped
    // 6 is walked and one stamped 7 is skipped.
    if (markStamp >= g_ObjectCollectionNumber) return;
    markStamp = g_ObjectCollectionNumber;
    // An object outside the mark array, or outside the table, gets no mark of its own, but what it
    // holds is still marked.
    if (tableIndex >= 0 && tableIndex < markLength) marks[tableIndex] = 1;
    if (slotMap) {
        // Stops once all counted entries were seen, which spares the empty tail of the table.
        for (int32_t i = 0, seen = 0; i < slotMap->capacity && seen < slotMap->count; ++i) {
            SlotHashEntry& entry = slotMap->entries[i];
            if (entry.hash <= 0) continue;
            ++seen;
            GC_MarkRValue(entry.cell, marks, markLength);
        }
    }
    if (properties) {
        for (CVariableListIterator it(*properties); !it.Done(); it.Next()) {
            GC_MarkRValue(&it.Node()->key, marks, markLength);
            GC_MarkRValue(&it.Node()->value, marks, markLength);
        }
    }
    if (slots) {
        for (int32_t i = 0; i < length; ++i) GC_MarkRValue(&slots[i], marks, markLength);
    }
    // A captured activation keeps the one it was called in.
    if (scope) scope->Mark(marks, markLength);
}

void GC_MarkRValue(RValue* value, uint8_t* marks, int32_t length)
{
    switch (value->Kind()) {
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
        if (value->pObj) value->pObj->Mark(marks, length);
        break;
    case VALUE_ARRAY: {
        // An object kept only in an array must survive too.
        const CSharedArray* record = value->pArr;
        if (!record) break;
        // Only a loop is cut short: if A holds B and B holds A, the second A is found on the path.
        // An array reached by two separate routes is walked twice.
        for (const ArrayPath* p = t_arrayPath; p; p = p->parent) {
            if (p->record == record) return;
        }
        const ArrayPath here{record, t_arrayPath};
        t_arrayPath = &here;
        for (int32_t r = 0; r < record->rowCount; ++r) {
            const CSharedArrayRow& row = record->rows[r];
            for (int32_t e = 0; e < row.length; ++e) GC_MarkRValue(&row.items[e], marks, length);
        }
        // The node lives on this call's stack, so it must be unlinked before the function returns.
        t_arrayPath = here.parent;
        break;
    }
    default:
        break;
    }
}

KQObjectBase* KQObjectBase_AllocPooled(int32_t count, uint32_t defKind, bool allocSlots)
{
    if (count < 0) count = 0;
    KQObjectBase* object = g_objectPool;
    if (object) {
        g_objectPool = object->nextFree;
        --g_pooledObjects;
        object->nextFree = nullptr;
        if (object->capacity < count) {
            // Capacity is never raised without the storage behind it.
            if (object->slots)
                object->slots = static_cast<RValue*>(MemoryManager::ReAlloc(
                    object->slots, sizeof(RValue) * static_cast<size_t>(count), __FILE__, __LINE__));
            object->capacity = count;
        }
        object->length = count;
        object->defaultKind = defKind;
        if (defKind != VALUE_UNDEFINED && object->slots) SetKinds(object->slots, count, defKind);
    } else {
        object = new KQObjectBase(count, defKind);
    }
    if (allocSlots && !object->slots && count > 0) {
        object->slots = static_cast<RValue*>(MemoryManager::Alloc(
            sizeof(RValue) * static_cast<size_t>(count), __FILE__, __LINE__, true));
        // Set to the size really allocated. A pooled object without slots may carry capacity 10;
        // reused for 4 cells, it would otherwise be cleared past the end of its array.
        object->capacity = count;
        if (defKind != VALUE_UNDEFINED) SetKinds(object->slots, count, defKind);
    }
    // Done for new and reused objects alike, because KQObjectBase_Free took a reused one out of
    // the table. The index is -1 if the table had no room.
    object->tableIndex = ObjectSlotTable_Add(object);
    return object;
}

KQObjectBase* KQObjectBase_New(int32_t count)
{
    KQObjectBase* object = KQObjectBase_AllocPooled(count, VALUE_UNSET, true);
    object->scope = nullptr;
    return object;
}

void KQObjectBase_Free(KQObjectBase* object)
{
    if (!object) return;
    // Leaves the table first, so the index can be used again. The destructor's own removal then
    // finds -1 and does nothing.
    ObjectSlotTable_Remove(object);
    // Only plain objects are pooled, since the pool hands them out again as bare KQObjectBase.
    if (object->kind != OBJECT_KIND_PLAIN) {
        delete object;
        return;
    }
    if (object->slots) {
        for (int32_t i = 0; i < object->capacity; ++i) RValue::Clear(&object->slots[i]);
    }
    object->ReleaseSlotMap();
    if (object->properties && object->properties->count > 0) object->properties->Clear();
    // An object must be freed only once: a second push would link it to itself or into the list
    // twice.
    object->nextFree = g_objectPool;
    g_objectPool = object;
    ++g_pooledObjects;
    object->scope = nullptr;
}

void KQObjectBase_FreePool()
{
    while (KQObjectBase* object = g_objectPool) {
        // The link is read before the object is deleted. The destructor then frees the slots and
        // property list that the pool had kept.
        g_objectPool = object->nextFree;
        object->nextFree = nullptr;
        delete object;
    }
    g_pooledObjects = 0;
}

int32_t KQObjectBase_PooledCount() { return g_pooledObjects; }

// Replaces all hooks at once. With no globalScope no object counts as the global one, and with no
// getProperty IsExtensible uses DefaultGetProperty.
void KQObjectBase_SetServices(const KQObjectServices& services) { g_services = services; }
const KQObjectServices& KQObjectBase_GetServices() { return g_services; }
