// Scripts and the script table.
//
// The archive's "SCPT" chunk lists the game's scripts by script index; each
// names the code unit of its body. In compiled mode a script is bound to the
// compiled-code table's entry of that code unit, in bytecode mode it gets a
// code unit (CCode) of its own. Script calls, script_execute and the script
// built-ins go through this table. The table also answers the script part
// of Builtin_Find (installed when the chunk is read).
//
// The archive's "GLOB" chunk lists the global-init code units, which
// Script_Prepare runs once when the game is prepared.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Exec.h"
#include "Code/Code_Value.h"

class CCode;
class CInstance;
class CStream;

class CScript {
public:
    CScript() = default;
    virtual ~CScript();  // deletes its code unit and its text copy
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // The script's source text (script_get_text): the copied text of the
    // oldest archive form, else the empty text.
    const char* GetText() const;

    CStream* textStream = nullptr;  // stored text of the oldest form (not read)
    CCode* code = nullptr;          // bytecode mode, made by Script_Prepare
    int32_t codeIndex = -1;     // the code unit of the body (negative: none)
    char* sourceText = nullptr; // oldest form: a memory-manager copy of the text
    const char* name = nullptr; // points into the archive's string data
    int32_t index = 0;          // its script index

    // Compiled mode: the compiled-code table entry of the body (null until
    // bound). Setting it keeps the script's slot of g_ScriptFunctions in
    // step (codeIndex is set before).
    const COMPILED_CODE_ENTRY* CompiledEntry() const { return m_compiledEntry; }
    void SetCompiledEntry(const COMPILED_CODE_ENTRY* entry);

private:
    const COMPILED_CODE_ENTRY* m_compiledEntry = nullptr;
};

// The script table: g_ScriptCount slots of a script (null for an empty slot)
// and a private copy of its name (null for an empty slot).
extern CScript** g_Scripts;
extern char** g_ScriptNames;
extern int32_t g_ScriptCount;

// The compiled function of each script by script index, g_ScriptCount
// slots: the entry's script function of a script with a code unit, null
// for every other slot (no entry, an event-form unit, no code unit, an
// empty slot). What compiled code's script calls read instead of the script
// record; everything else goes through the record.
extern CompiledScriptFn* g_ScriptFunctions;
inline CompiledScriptFn Script_CompiledFunction(int32_t index)
{
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(g_ScriptCount) ? g_ScriptFunctions[index]
                                                                                : nullptr;
}

// The arguments of a Script_Run call: count values, owned by the caller
// until the call releases them.
struct RValueArray {
    int32_t count;
    RValue* values;
};

// Reads the "SCPT" chunk (body, its length, and the archive it lies in) into
// the script table, replacing what was there: a u32 count n, n u32 archive
// offsets of entries (0: an empty slot), each entry {u32 name offset, u32
// code index, or in the oldest form the offset of its source text}. Every
// entry must lie inside the chunk and every name and text inside the
// archive; otherwise the chunk is refused: an error line goes to the release
// console, the table stays empty and the result is false.
bool Script_Load(const uint8_t* body, size_t length, const uint8_t* archive, size_t archiveSize);

// Reads the "GLOB" chunk: a u32 count, then count u32 code unit indexes (the
// global-init units). A count longer than the chunk is refused (error line,
// list empty, false). The indexes are copied.
bool Script_LoadGlobalInit(const uint8_t* body, size_t length);
int32_t Script_GlobalInitCount();
int32_t Script_GlobalInitUnit(int32_t i);  // -1 outside

// Binds every script (compiled entry, or a code unit of its own), then runs
// each global-init unit once on the global instance (as self and other)
// with Code_RunOrReport, and, with the script object runtime on, every
// top-level bytecode script once. A script that cannot be bound shows
// "COMPILATION ERROR in Script: %s\n%s" as a fatal error and gives false.
bool Script_Prepare(CInstance* globalInstance);

// Runs a script with argc of the given arguments (cut to their count), each
// released (made undefined) when the call ends, on every path. The current
// argument list is the call's while it runs and the caller's again after.
// False for an index outside the table or an empty slot (result untouched),
// and for a bytecode script whose run raised an error (the last error then
// reads "In script <name>:\n<error>" and result is the string "ERROR").
bool Script_Run(int32_t index, CInstance* self, CInstance* other, int argc, RValue* result,
                RValueArray* arguments);

CScript* Script_Get(int32_t index);  // null outside the table
bool Script_IsValid(int32_t index);  // in range and present
// The highest index whose name equals the name exactly, -1 when none.
int32_t Script_FindByName(const char* name);
// The script's name; "<undefined>" outside the table, for an empty slot or
// a script without a name.
const char* Script_NameOf(int32_t index);
int32_t Script_Count();

// Deletes every script, frees the names, both arrays and the global-init list.
void Script_FreeAll();
