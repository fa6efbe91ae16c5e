/*
 * Keeps the built-ins in one growing array and turns names into call numbers. Registration appends
 * to the array, and a record's position is its index. Name look-ups scan it from the front, after
 * asking the script and extension hooks where those count too. Records can move when the array
 * grows, so an index stays valid across registrations while a record pointer may not.
 */
#include "Code/Code_Function.h"

#include <cstdio>
#include <cstring>

#include "Memory/Memory_Manager.h"

BUILTIN_FUNCTION* g_BuiltinFunctions = nullptr;
int g_BuiltinCount = 0;
int g_BuiltinCapacity = 0;

namespace {
// Defaults for the hooks below: the setters put them back when given null, so the look-ups can
// call a hook without testing it.
int NoLookup(const char*) { return -1; }
bool CompiledGame() { return false; }
bool NoExtensionCall(int32_t, int32_t, RValue*, RValue*) { return false; }

BuiltinNameLookupFn g_scriptLookup = NoLookup;
BuiltinNameLookupFn g_extensionLookup = NoLookup;
BuiltinGameTestFn g_bytecodeGame = CompiledGame;
BuiltinExtensionCallFn g_extensionCall = NoExtensionCall;

// Scans from the front, so of duplicate names the earliest registered wins; name must not be null.
int FindRecord(const char* name)
{
    for (int i = 0; i < g_BuiltinCount; ++i)
        if (strcmp(g_BuiltinFunctions[i].name, name) == 0) return i;
    return -1;
}
}  // namespace

void Builtin_SetScriptLookup(BuiltinNameLookupFn fn) { g_scriptLookup = fn ? fn : NoLookup; }
void Builtin_SetExtensionLookup(BuiltinNameLookupFn fn) { g_extensionLookup = fn ? fn : NoLookup; }
void Builtin_SetBytecodeGameTest(BuiltinGameTestFn fn) { g_bytecodeGame = fn ? fn : CompiledGame; }
void Builtin_SetExtensionCall(BuiltinExtensionCallFn fn) { g_extensionCall = fn ? fn : NoExtensionCall; }

bool Builtin_CallExtension(int32_t callableId, int32_t argc, RValue* args, RValue* result)
{
    return g_extensionCall(callableId, argc, args, result);
}

void Builtin_DescribeCounts(const BuiltinArity& arity, char* out, size_t size)
{
    if (!out || size == 0) return;
    // The listed counts as runs: "4 to 10" for three or more in a row.
    int runs[BuiltinArity::kCountBits][2];
    int count = 0;
    for (int n = 0; n < BuiltinArity::kCountBits; ++n) {
        // Counts at or above From() are left to the closing "at least" part, so none is named
        // twice.
        if (!(arity.Counts() >> n & 1u) || (arity.From() >= 0 && n >= arity.From())) continue;
        if (count > 0 && runs[count - 1][1] == n - 1) {
            runs[count - 1][1] = n;
        } else {
            runs[count][0] = runs[count][1] = n;
            ++count;
        }
    }
    size_t used = 0;
    // snprintf returns the length it wanted to write, so used can pass size once the text is cut;
    // the test then stops further writing and keeps size - used from wrapping.
    auto put = [&](const char* format, int a, int b) {
        if (used < size) used += static_cast<size_t>(snprintf(out + used, size - used, format, a, b));
    };
    const int parts = count + (arity.From() >= 0 ? 1 : 0);
    int part = 0;
    out[0] = '\0';
    for (int i = 0; i < count; ++i, ++part) {
        if (part > 0) put(part + 1 == parts ? " or " : ", ", 0, 0);
        const int lo = runs[i][0], hi = runs[i][1];
        // A lone run of two reads "2 or 3"; beside other parts it takes a comma, so counts 2, 3
        // and 7 give "2, 3 or 7".
        if (hi - lo >= 2) put("%d to %d", lo, hi);
        else if (hi == lo + 1) put(parts == 1 ? "%d or %d" : "%d, %d", lo, hi);
        else put("%d", lo, 0);
    }
    if (arity.From() >= 0) {
        if (part > 0) put(" or ", 0, 0);
        put("at least %d", arity.From(), 0);
    }
}

void Builtin_Register(const char* name, BuiltinFn function, BuiltinArity arity, int flag)
{
    const int argumentCount = arity.Registered();
    // The 501st record takes the capacity from 500 to 1000, and the block may move then.
    if (g_BuiltinCount >= g_BuiltinCapacity) {
        const int capacity = g_BuiltinCapacity + kBuiltinGrowStep;
        g_BuiltinFunctions = static_cast<BUILTIN_FUNCTION*>(MEM_REALLOC(
            g_BuiltinFunctions, sizeof(BUILTIN_FUNCTION) * static_cast<size_t>(capacity)));
        memset(static_cast<void*>(g_BuiltinFunctions + g_BuiltinCapacity), 0,
               sizeof(BUILTIN_FUNCTION) * kBuiltinGrowStep);
        g_BuiltinCapacity = capacity;
    }
    BUILTIN_FUNCTION& record = g_BuiltinFunctions[g_BuiltinCount];
    memset(record.name, 0, sizeof record.name);
    if (name) memcpy(record.name, name, strnlen(name, sizeof record.name - 1));
    record.function = function;
    record.argumentCount = argumentCount;
    record.flag = static_cast<uint8_t>(flag);
    record.nameId = -1;
    record.arity = arity;
    ++g_BuiltinCount;
}

// The first match wins, so a script hides an extension function or built-in of the same name:
// script index 12 gives 100012 even when the registry has that name.
bool Builtin_Find(const char* name, int* id)
{
    int found = -1;
    if (name && *name) {
        int index;
        if ((index = g_scriptLookup(name)) >= 0) {
            found = index + kScriptIdBase;
        } else if ((index = g_extensionLookup(name)) >= 0) {
            found = index + kExtensionIdBase;
        } else if (g_bytecodeGame() && strcmp(name, "script_execute") == 0) {
            found = kScriptExecuteId;
        } else {
            found = FindRecord(name);
        }
    }
    if (id) *id = found;
    return found >= 0;
}

int Builtin_FindRegistered(const char* name) { return name && *name ? FindRecord(name) : -1; }

int Builtin_FindExtension(const char* name)
{
    const int index = name && *name ? g_extensionLookup(name) : -1;
    return index >= 0 ? index + kExtensionIdBase : -1;
}

BUILTIN_FUNCTION* Builtin_Record(int index)
{
    return (index >= 0 && index < g_BuiltinCount) ? &g_BuiltinFunctions[index] : nullptr;
}

// *name points into the record itself, so it can go stale when the array grows or is freed.
bool Builtin_Get(int index, const char** name, BuiltinFn* function, int* argumentCount, int* flag)
{
    const BUILTIN_FUNCTION* record = Builtin_Record(index);
    if (!record) return false;
    if (name) *name = record->name;
    if (function) *function = record->function;
    if (argumentCount) *argumentCount = record->argumentCount;
    if (flag) *flag = record->flag;
    return true;
}

// Only the function changes; the arity stays, so the new body must read its arguments within the
// old one's counts.
void Builtin_ReplaceFunction(const char* name, BuiltinFn function)
{
    if (!name) return;
    const int index = FindRecord(name);
    if (index >= 0) g_BuiltinFunctions[index].function = function;
}

void Builtin_FreeAll()
{
    MEM_FREE(g_BuiltinFunctions);
    g_BuiltinFunctions = nullptr;
    g_BuiltinCount = 0;
    g_BuiltinCapacity = 0;
}
