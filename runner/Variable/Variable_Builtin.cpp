/*
 * Keeps the table of built-in variables that BuiltinVar_Add fills in order, so that an entry's
 * position becomes its id for the look-ups by name and by id. Each addition also mirrors the field
 * and its store kind into two side arrays and recomputes the limit that opens them to inline
 * access. The same code owns the global flag bytes, which are resized on their own but released
 * together with the table.
 */
#include "Variable/Variable_Builtin.h"

#include <cstdio>
#include <cstring>

#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "IO/IO_InputQuery.h"
#include "Memory/Memory_Manager.h"

BUILTIN_VARIABLE g_BuiltinVariables[kBuiltinVarMax];
int g_BuiltinVariableCount = 0;
float CInstance::* g_BuiltinVariableFields[kBuiltinVarMax] = {};
BuiltinFieldStore g_BuiltinFieldStores[kBuiltinVarMax] = {};
int g_BuiltinFieldLimit = 0;
uint8_t* g_GlobalFlags = nullptr;
int g_GlobalFlagCount = 0;

namespace {
// Standard error, and a message box unless the runner runs headless.
void DefaultMessage(const char* text)
{
    fprintf(stderr, "%s\n", text);
    if (g_ErrorOptions.headless) return;
    InputQuery_ShowReport("", text);
}
BuiltinVarMessageFn g_message = DefaultMessage;
bool g_fieldsInline = true;

// Must run after each change to the count or to the switch: with 40 entries the limit is 40 while
// inline access is open and 0 while it is closed.
void RefreshFieldLimit() { g_BuiltinFieldLimit = g_fieldsInline ? g_BuiltinVariableCount : 0; }

char* CopyName(const char* name)
{
    MemoryManager::PushContext("string copy");
    char* copy = Mem_CopyText(name ? name : "");
    MemoryManager::PopContext();
    return copy;
}
}  // namespace

void BuiltinVar_SetMessageHook(BuiltinVarMessageFn fn) { g_message = fn ? fn : DefaultMessage; }

void BuiltinVar_SetFieldsInline(bool open)
{
    g_fieldsInline = open;
    RefreshFieldLimit();
}

int BuiltinVar_Add(const char* name, BuiltinVarGetFn getter, BuiltinVarSetFn setter, float CInstance::* field,
                   BuiltinFieldStore store)
{
    if (g_BuiltinVariableCount >= kBuiltinVarMax) {
        g_message("INTERNAL ERROR: Adding too many variables");
        return -1;
    }
    const int index = g_BuiltinVariableCount;
    BUILTIN_VARIABLE& entry = g_BuiltinVariables[index];
    MEM_FREE(entry.name);
    entry.name = CopyName(name);
    entry.getter = getter;
    entry.setter = setter;
    entry.canSet = setter != nullptr;
    entry.field = field;
    // Without a field there is nothing to store into directly, so the caller's store kind is
    // dropped and writes stay with the setter.
    entry.fieldStore = field ? store : BUILTIN_STORE_SETTER;
    g_BuiltinVariableFields[index] = field;
    g_BuiltinFieldStores[index] = entry.fieldStore;
    g_BuiltinVariableCount = index + 1;
    RefreshFieldLimit();
    // From the first entry on, the code's variable names know the table.
    Variable_SetBuiltinNames({BuiltinVar_Find, BuiltinVar_NameOf});
    return index;
}

int BuiltinVar_Find(const char* name)
{
    if (!name) return -1;
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
        if (g_BuiltinVariables[i].name && strcmp(g_BuiltinVariables[i].name, name) == 0) return i;
    return -1;
}

const BUILTIN_VARIABLE* BuiltinVar_Get(int id)
{
    return (id >= 0 && id < g_BuiltinVariableCount) ? &g_BuiltinVariables[id] : nullptr;
}

const char* BuiltinVar_NameOf(int id)
{
    const BUILTIN_VARIABLE* entry = BuiltinVar_Get(id);
    return (entry && entry->name) ? entry->name : kUnknownBuiltinVariable;
}

bool BuiltinVar_CanSet(int id)
{
    const BUILTIN_VARIABLE* entry = BuiltinVar_Get(id);
    return entry && entry->canSet;
}

void BuiltinVar_FreeAll()
{
    // Covers the whole array, not just the entries in use. The side arrays keep their old
    // contents; the limit of 0 set below closes them until BuiltinVar_Add overwrites them.
    for (BUILTIN_VARIABLE& entry : g_BuiltinVariables) {
        MEM_FREE(entry.name);
        entry = BUILTIN_VARIABLE{};
    }
    g_BuiltinVariableCount = 0;
    RefreshFieldLimit();
    GlobalFlags_SetLength(0);
}

void GlobalFlags_SetLength(int n)
{
    if (n <= 0) {
        MEM_FREE(g_GlobalFlags);
        g_GlobalFlags = nullptr;
        g_GlobalFlagCount = 0;
        return;
    }
    g_GlobalFlags = static_cast<uint8_t*>(MEM_REALLOC(g_GlobalFlags, static_cast<size_t>(n)));
    // Only the added tail is cleared: growing from 10000 to 12000 zeroes 2000 bytes from offset
    // 10000, and earlier flags survive.
    if (n > g_GlobalFlagCount)
        memset(g_GlobalFlags + g_GlobalFlagCount, 0, static_cast<size_t>(n - g_GlobalFlagCount));
    g_GlobalFlagCount = n;
}

void GlobalFlags_Init()
{
    GlobalFlags_SetLength(kGlobalFlagsInitial);
    // Needed when an array already exists, since resizing keeps its old flags.
    memset(g_GlobalFlags, 0, kGlobalFlagsInitial);
}

int GlobalFlag_Get(int id)
{
    // Rejecting smaller ids first keeps the slot from going negative; id 100007 reads slot 7.
    // After a release the count is 0, so the null array is not read.
    if (id < 100000) return 0;
    const int slot = id - 100000;
    return slot < g_GlobalFlagCount ? g_GlobalFlags[slot] : 0;
}
