/*
 * Maps script variable names to numeric ids and back. Ids below kVariableIdBase go to installed
 * built-in callbacks; higher ones are a slot plus that base. Depending on the archive's bytecode
 * version, Variable_NameOf reads a slot from one flat name list or, by scope, from the global or
 * instance table or the per-code local lists. Look-ups in the tables go through hashed indexes
 * that share one generation counter, so code that frees or replaces a table name must call
 * TablesChanged. The names are owned copies, freed by a resize, an overwrite, Variable_ResetNames
 * or a static destructor at exit.
 */
#include "Code/Code_Variable.h"

#include <climits>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

#include "Memory/Memory_Manager.h"

// Name i of this list has the id kVariableIdBase + i, so entries are appended and not moved while
// ids are in use. The allocated size is kept apart in g_nameListCapacity.
char** g_VariableNames = nullptr;
int g_VariableNameCount = 0;
cARRAY_CLASS<char> g_GlobalVariableNames(kNameTableInitialCapacity);
cARRAY_CLASS<char> g_InstanceVariableNames(kNameTableInitialCapacity);
cARRAY_CLASS<char> g_LocalVariableNames(kNameTableInitialCapacity);
CODE_LOCALS* g_CodeLocals = nullptr;
int g_CodeLocalsCount = 0;

namespace {
// Variable_NameOf reads kScopeInstanceA and kScopeInstanceB like kScopeSelf, and kScopeLocalB like
// kScopeLocal. Variable_SetName stores names only for kScopeSelf and kScopeGlobal.
constexpr int kScopeSelf = -1;
constexpr int kScopeGlobal = -5;
constexpr int kScopeBuiltin = -6;
constexpr int kScopeLocal = -7;
constexpr int kScopeInstanceA = -9;
constexpr int kScopeInstanceB = -11;
constexpr int kScopeLocalB = -12;
// The highest slot whose id, slot + kVariableIdBase, still fits an int.
constexpr int kLargestSlot = INT_MAX - kVariableIdBase;
const char kUnknownVariable[] = "<unknown variable>";

int g_nameListCapacity = 0;
bool g_useNameTables = false;

int NoBuiltinIndex(const char*) { return -1; }
const char* NoBuiltinName(int) { return kUnknownBuiltinVariable; }
// Constant-initialised, so it is usable even from the dynamic initialisers of other globals.
constinit BuiltinVariableNames g_builtinNames{NoBuiltinIndex, NoBuiltinName};

bool NoGlobalNames(const KQObjectBase*) { return false; }
VariableUsesGlobalNamesFn g_usesGlobalNames = NoGlobalNames;


cARRAY_CLASS<char>& TableFor(const KQObjectBase* object)
{
    return g_usesGlobalNames(object) ? g_GlobalVariableNames : g_InstanceVariableNames;
}

// Name look-ups are hashed: the object runtime asks for every property
// access by name. Each table keeps an index of its names (the lowest slot of
// a name wins), rebuilt on the first look-up after a change of any table.
struct NameIndex {
    const cARRAY_CLASS<char>* table = nullptr;
    // Starts below g_tableGeneration, which begins at 1, so the first look-up builds the index.
    // The keys are views of the table's own name copies and dangle once a name is freed; a
    // generation mismatch keeps such keys from being searched.
    uint64_t generation = 0;
    std::unordered_map<std::string_view, int> slots;
};
uint64_t g_tableGeneration = 1;
NameIndex g_nameIndexes[3];

// One counter serves all tables: changing one makes the others rebuild at their next look-up too,
// which costs time but gives the same answers.
void TablesChanged() { ++g_tableGeneration; }

// Finds the index by the table's address, or claims the first free entry for a table not seen
// before.
NameIndex& IndexOf(const cARRAY_CLASS<char>& table)
{
    for (NameIndex& index : g_nameIndexes) {
        if (index.table == &table) return index;
    }
    for (NameIndex& index : g_nameIndexes) {
        if (!index.table) {
            index.table = &table;
            return index;
        }
    }
    return g_nameIndexes[0];  // not reached: there are three tables
}

NameIndex& CurrentIndex(const cARRAY_CLASS<char>& table)
{
    NameIndex& index = IndexOf(table);
    if (index.table == &table && index.generation == g_tableGeneration) return index;
    index.table = &table;
    index.slots.clear();
    // Bounded by the capacity as well as the length, so a length above the capacity never leads
    // past the array. Null slots, such as gaps left by Variable_SetName, get no entry.
    for (int i = 0; i < table.length && i < table.capacity; ++i) {
        // emplace leaves an existing key alone: a name in slots 2 and 7 stays mapped to 2.
        if (table.items[i]) index.slots.emplace(table.items[i], i);
    }
    index.generation = g_tableGeneration;
    return index;
}

int FindInTable(const cARRAY_CLASS<char>& table, const char* name)
{
    if (!name) return -1;
    const NameIndex& index = CurrentIndex(table);
    const auto found = index.slots.find(std::string_view(name));
    return found == index.slots.end() ? -1 : found->second;
}

// Checks only the upper bounds; the slot must not be negative, which Variable_NameOf ensures by
// sending ids below kVariableIdBase to the built-ins first.
const char* TableName(const cARRAY_CLASS<char>& table, int slot)
{
    if (slot >= table.length || slot >= table.capacity || !table.items[slot])
        return kUnknownVariable;
    return table.items[slot];
}

// Runs to the capacity, not the length, and nulls each freed slot, so a second call over the same
// range frees nothing twice.
void FreeTableNames(cARRAY_CLASS<char>& table, int from)
{
    TablesChanged();
    for (int i = from < 0 ? 0 : from; i < table.capacity; ++i) {
        MEM_FREE(table.items[i]);
        table.items[i] = nullptr;
    }
}

void ResizeTable(cARRAY_CLASS<char>& table, int capacity)
{
    if (capacity < 0) capacity = 0;
    if (capacity == table.capacity) return;
    // Names beyond the new size are freed first, while the array still reaches them: going from
    // 100 to 40 frees slots 40 to 99. When growing, the loop has nothing to do.
    FreeTableNames(table, capacity);
    table.SetLength(capacity);
    TablesChanged();
}

void FreeCodeLocals()
{
    for (int i = 0; i < g_CodeLocalsCount; ++i) {
        CODE_LOCALS& entry = g_CodeLocals[i];
        for (int k = 0; k < entry.count; ++k) MEM_FREE(entry.names[k]);
        MEM_FREE(entry.names);
        MEM_FREE(entry.codeName);
    }
    MEM_FREE(g_CodeLocals);
    g_CodeLocals = nullptr;
    g_CodeLocalsCount = 0;
}

void FreeNameList()
{
    for (int i = 0; i < g_VariableNameCount; ++i) MEM_FREE(g_VariableNames[i]);
    MEM_FREE(g_VariableNames);
    g_VariableNames = nullptr;
    g_VariableNameCount = 0;
    g_nameListCapacity = 0;
}

void FreeEverything()
{
    FreeNameList();
    FreeTableNames(g_GlobalVariableNames, 0);
    FreeTableNames(g_InstanceVariableNames, 0);
    FreeTableNames(g_LocalVariableNames, 0);
    FreeCodeLocals();
}

// Constructed after the tables, so destroyed before them: frees the names
// the tables point to before the tables free their arrays.
struct NameCopiesAtExit {
    ~NameCopiesAtExit() { FreeEverything(); }
} g_nameCopiesAtExit;

// Reads little-endian words of a block without stepping past its end.
struct BlockReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool ReadU32(uint32_t* out)
    {
        // pos never passes size, so the subtraction cannot wrap, whereas pos + 4 could overflow. A
        // failed read leaves pos and the output unchanged.
        if (size - pos < 4) return false;
        *out = static_cast<uint32_t>(data[pos]) | static_cast<uint32_t>(data[pos + 1]) << 8 |
               static_cast<uint32_t>(data[pos + 2]) << 16 |
               static_cast<uint32_t>(data[pos + 3]) << 24;
        pos += 4;
        return true;
    }
    size_t Remaining() const { return size - pos; }
};

// A copy of the NUL-terminated archive text at offset; null for offset 0 or
// for an offset that does not lead to a terminated text inside the archive.
char* ArchiveText(const uint8_t* archive, size_t archiveSize, uint32_t offset, bool* bad)
{
    if (offset == 0) return nullptr;
    if (!archive || offset >= archiveSize) {
        *bad = true;
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(archive + offset);
    // The search is limited to the bytes left in the archive, so an unterminated text is reported
    // through bad instead of being read past the end. bad is only ever set, never cleared, so one
    // flag can gather the result of several calls.
    const void* end = memchr(text, 0, archiveSize - offset);
    if (!end) {
        *bad = true;
        return nullptr;
    }
    char* copy = Mem_CopyBytes(text, static_cast<size_t>(static_cast<const char*>(end) - text));
    if (!copy) *bad = true;
    return copy;
}
}  // namespace

void Variable_SetArchiveVersion(int bytecodeVersion)
{
    // The choice affects only how Variable_NameOf resolves ids; the list and the tables can be
    // filled either way.
    g_useNameTables = bytecodeVersion >= kNameTablesMinVersion;
}

bool Variable_UsesNameTables() { return g_useNameTables; }

void Variable_SetBuiltinNames(const BuiltinVariableNames& names)
{
    g_builtinNames.find = names.find ? names.find : NoBuiltinIndex;
    g_builtinNames.nameOf = names.nameOf ? names.nameOf : NoBuiltinName;
}

void Variable_SetGlobalNamesTest(VariableUsesGlobalNamesFn fn)
{
    g_usesGlobalNames = fn ? fn : NoGlobalNames;
}

// A linear search that never adds, unlike Variable_IdByName, which appends an unknown name.
int Variable_FindListedId(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < g_VariableNameCount; ++i)
        if (strcmp(g_VariableNames[i], name) == 0) return i + kVariableIdBase;
    return -1;
}

int Variable_IdByName(const char* name)
{
    if (!name) return -1;
    // Built-ins are asked first, so a built-in name never gets a list entry of its own here.
    const int builtin = g_builtinNames.find(name);
    if (builtin >= 0) return builtin;
    const int listed = Variable_FindListedId(name);
    if (listed >= 0) return listed;
    if (g_VariableNameCount > kLargestSlot) return -1;
    if (g_VariableNameCount == g_nameListCapacity) {
        // Room for 64 names at first, then doubled: 64, 128, 256.
        const int capacity = g_nameListCapacity ? g_nameListCapacity * 2 : 64;
        g_VariableNames = static_cast<char**>(
            MEM_REALLOC(g_VariableNames, sizeof(char*) * static_cast<size_t>(capacity)));
        g_nameListCapacity = capacity;
    }
    char* copy = Mem_CopyText(name);
    if (!copy) return -1;
    g_VariableNames[g_VariableNameCount] = copy;
    // The id uses the count before the increment: the first name gets kVariableIdBase + 0.
    return kVariableIdBase + g_VariableNameCount++;
}

int Variable_FindGlobalName(const char* name) { return FindInTable(g_GlobalVariableNames, name); }
int Variable_FindInstanceName(const char* name) { return FindInTable(g_InstanceVariableNames, name); }

int Variable_FindIndex(const KQObjectBase* object, const char* name)
{
    return FindInTable(TableFor(object), name);
}

// Returns a bare slot of the object's table, without kVariableIdBase added, or -1 for a null name
// or when the name cannot be stored.
int Variable_FindOrAddName(const KQObjectBase* object, const char* name)
{
    if (!name) return -1;
    cARRAY_CLASS<char>& table = TableFor(object);
    const int found = FindInTable(table, name);
    if (found >= 0) return found;
    const int index = table.length;
    if (index >= table.capacity) table.SetLength(table.capacity + table.growStep);
    // Checked again because the growth may not have made room; the table's length is then
    // unchanged.
    if (index >= table.capacity) return -1;
    char* copy = Mem_CopyText(name);
    if (!copy) return -1;
    table.items[index] = copy;
    table.length = index + 1;
    // An append keeps the index current rather than rebuilding it.
    NameIndex& names = CurrentIndex(table);
    // FindInTable above already brought this index up to date, so no rebuild happens here. The key
    // must view the table's copy, since the caller's text may not outlive the call.
    names.slots.emplace(table.items[index], index);
    return index;
}

int Variable_SetName(const char* name, int scope, int index)
{
    // For built-ins the index is ignored and the callback alone decides the id.
    if (scope == kScopeBuiltin) return g_builtinNames.find(name);
    if (index < 0 || index > kLargestSlot) return -1;
    if (scope == kScopeGlobal || scope == kScopeSelf) {
        cARRAY_CLASS<char>& table =
            scope == kScopeGlobal ? g_GlobalVariableNames : g_InstanceVariableNames;
        // The table is not grown here, so Variable_ResizeNameTables has to make room before names
        // are set by index.
        if (index >= table.capacity) return -1;
        MEM_FREE(table.items[index]);
        table.items[index] = Mem_CopyText(name);
        // Setting slot 5 of an empty table makes its length 6; slots without a name read as
        // kUnknownVariable.
        if (table.length < index + 1) table.length = index + 1;
        TablesChanged();
    }
    // Scopes other than global and self store nothing but still get their id.
    return index + kVariableIdBase;
}

void Variable_ResizeNameTables(int globalCount, int instanceCount, int localCount)
{
    ResizeTable(g_GlobalVariableNames, globalCount);
    ResizeTable(g_InstanceVariableNames, instanceCount);
    // A negative local count leaves that table as it is, while a negative global or instance count
    // empties its table.
    if (localCount >= 0) ResizeTable(g_LocalVariableNames, localCount);
}

bool Variable_LoadCodeLocals(const uint8_t* block, size_t blockSize, const uint8_t* archive,
                             size_t archiveSize)
{
    // The old entries go first, so they are lost even when the new block is null or too short.
    FreeCodeLocals();
    if (!block) return false;
    BlockReader reader{block, blockSize};
    uint32_t count;
    if (!reader.ReadU32(&count)) return false;
    // Every entry needs at least its 8-byte header: never allocate for more
    // entries than the block can hold.
    const size_t fit = reader.Remaining() / 8;
    // A block of 20 bytes has 16 left after the count, room for 2 headers; a count of 5 then loads
    // at most 2 entries and the result is false.
    const size_t entries = count < fit ? count : fit;
    bool ok = entries == count;
    if (entries == 0) return ok;
    g_CodeLocals = static_cast<CODE_LOCALS*>(MEM_ALLOC(sizeof(CODE_LOCALS) * entries));
    for (size_t e = 0; e < entries; ++e) {
        uint32_t localCount = 0, nameOffset = 0;
        // Can still fail, because the locals of earlier entries use up bytes that the entry limit
        // counted as headers.
        if (!reader.ReadU32(&localCount) || !reader.ReadU32(&nameOffset)) {
            ok = false;
            break;
        }
        bool bad = false;
        // Counted as soon as it is begun, so FreeCodeLocals also covers an entry whose texts turn
        // out bad.
        CODE_LOCALS& entry = g_CodeLocals[g_CodeLocalsCount++];
        entry.codeName = ArchiveText(archive, archiveSize, nameOffset, &bad);
        const size_t localFit = reader.Remaining() / 8;
        const size_t locals = localCount < localFit ? localCount : localFit;
        if (locals != localCount) ok = false;
        if (locals > 0) {
            entry.names = static_cast<char**>(MEM_ALLOC(sizeof(char*) * locals));
            for (size_t k = 0; k < locals; ++k) {
                uint32_t slotIndex = 0, localName = 0;
                // Read only to step over it. Neither read can fail, as locals was limited to the
                // pairs that remain.
                reader.ReadU32(&slotIndex);  // the position names the slot
                reader.ReadU32(&localName);
                entry.names[k] = ArchiveText(archive, archiveSize, localName, &bad);
            }
            entry.count = static_cast<int>(locals);
        }
        if (bad) ok = false;
        // A cut local list has used up the block to within 8 bytes, so no further header can
        // follow. A bad text alone only makes the result false and loading goes on.
        if (locals != localCount) break;
    }
    return ok;
}

const char* Variable_NameOf(const char* codeName, int scope, int id)
{
    if (id < kVariableIdBase) return g_builtinNames.nameOf(id);
    const int slot = id - kVariableIdBase;
    if (!g_useNameTables)
        return slot < g_VariableNameCount ? g_VariableNames[slot] : kUnknownVariable;
    if (scope == kScopeGlobal) return TableName(g_GlobalVariableNames, slot);
    if (scope == kScopeLocal || scope == kScopeLocalB) {
        if (!codeName) return kUnknownVariable;
        // Local names come from the entry of the named code, not from g_LocalVariableNames. The
        // first entry with that code name decides, even when it lacks the slot.
        for (int i = 0; i < g_CodeLocalsCount; ++i) {
            const CODE_LOCALS& entry = g_CodeLocals[i];
            if (!entry.codeName || strcmp(entry.codeName, codeName) != 0) continue;
            if (slot >= entry.count || !entry.names[slot]) return kUnknownVariable;
            return entry.names[slot];
        }
        return kUnknownVariable;
    }
    if (scope == kScopeSelf || scope == kScopeInstanceA || scope == kScopeInstanceB ||
        scope > kVariableIdBase)
        return TableName(g_InstanceVariableNames, slot);
    return kUnknownVariable;
}

void Variable_FreeNames() {}

void Variable_ResetNames()
{
    // Must precede SetLength(0), since the name copies are reached through the arrays. The
    // installed callbacks are kept.
    FreeEverything();
    g_useNameTables = false;
    for (cARRAY_CLASS<char>* table :
         {&g_GlobalVariableNames, &g_InstanceVariableNames, &g_LocalVariableNames}) {
        table->SetLength(0);
        table->SetLength(kNameTableInitialCapacity);
        // New names are appended at length, so the next one added to each table takes slot 0.
        table->length = 0;
    }
    TablesChanged();
}
