/*
 * Loads the script table and the list of global-init code units from an archive, binds each script
 * to compiled code or bytecode, and runs scripts by index. Loading comes first, then
 * Script_Prepare, which binds every script before any global-init unit runs. Afterwards Script_Run
 * and VM_CallScript do the calls: the first consumes its argument values, the second leaves them
 * to its caller. Both save the current script arguments and put them back, so a nested call does
 * not disturb the script that made it.
 */
#include "Script/Script_Main.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Memory/Memory_Manager.h"

// The three arrays run in parallel and have g_ScriptCount slots. A slot the archive leaves empty
// is null here, so that the later scripts keep their indexes.
CScript** g_Scripts = nullptr;
char** g_ScriptNames = nullptr;
int32_t g_ScriptCount = 0;
// Filled by CScript::SetCompiledEntry; null for a script without a compiled script function.
CompiledScriptFn* g_ScriptFunctions = nullptr;

namespace {

// Code unit indexes, loaded apart from the script table and kept when that table is emptied.
int32_t* g_globalInit = nullptr;
int32_t g_globalInitCount = 0;

// Script calls with up to this many arguments keep their pointer array on
// the stack.
constexpr int kStackArguments = 16;

// Reads little-endian byte by byte, so p needs no alignment: bytes 10 02 00 00 (hex) give 528.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The NUL-terminated text at an archive offset, null when it does not lie
// wholly inside the archive.
const char* ArchiveText(const uint8_t* archive, size_t archiveSize, uint32_t offset)
{
    // The offset is tested first, so the subtraction cannot wrap and memchr stays inside the
    // archive.
    if (offset >= archiveSize || !memchr(archive + offset, 0, archiveSize - offset)) return nullptr;
    return reinterpret_cast<const char*>(archive + offset);
}

// Always returns false, so a loader can report and fail in one statement. A slot below 0 means the
// chunk as a whole.
bool Refuse(const char* chunk, int32_t slot, const char* why)
{
    if (slot >= 0) Console_Release()->Output("%s chunk refused: entry %d: %s\n", chunk, slot, why);
    else Console_Release()->Output("%s chunk refused: %s\n", chunk, why);
    return false;
}

// Whether [body, body + length) lies inside the archive.
bool BodyInArchive(const uint8_t* body, size_t length, const uint8_t* archive, size_t archiveSize)
{
    if (!body || !archive) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(archive);
    const uintptr_t at = reinterpret_cast<uintptr_t>(body);
    // Compares by subtraction, since adding a huge length could wrap. In an archive of 1000 bytes
    // a body at 900 passes with up to 100 bytes.
    return at >= base && at - base <= archiveSize && length <= archiveSize - (at - base);
}

// Empties the script table (the global-init list stays).
void FreeTable()
{
    // Before the first load the count is 0, so the null arrays are not indexed. Deleting a script
    // also frees its code and source text.
    for (int32_t i = 0; i < g_ScriptCount; ++i) {
        delete g_Scripts[i];
        MEM_FREE(g_ScriptNames[i]);
    }
    MEM_FREE(g_Scripts);
    MEM_FREE(g_ScriptNames);
    MEM_FREE(g_ScriptFunctions);
    g_Scripts = nullptr;
    g_ScriptNames = nullptr;
    g_ScriptFunctions = nullptr;
    g_ScriptCount = 0;
}

bool BindFailed(const CScript* script, const char* why)
{
    char text[1024];
    snprintf(text, sizeof text, "COMPILATION ERROR in Script: %s\n%s",
             script->name ? script->name : "<undefined>", why ? why : "");
    Error_Show(text, true);
    return false;
}

// Attaches the code a script runs. A compiled script without a code unit passes, as there is
// nothing to find; with bytecode the unit is checked before the old CCode is replaced, so a
// failure leaves the script as it was.
bool Bind(CScript* script)
{
    if (Code_IsCompiled()) {
        if (script->codeIndex < 0) return true;
        script->SetCompiledEntry(Code_CompiledEntry(script->codeIndex));
        if (!script->CompiledEntry())
            return BindFailed(script, "its code unit lies outside the compiled-code table");
        return true;
    }
    if (!Code_HasBytecode()) return BindFailed(script, "the game has no code");
    const char* why = nullptr;
    if (script->codeIndex >= 0 && !Code_ReadBytecodeEntry(script->codeIndex, nullptr, &why))
        return BindFailed(script, why);
    delete script->code;
    script->code = new CCode(script->codeIndex, 0);
    return true;
}

}  // namespace

// ---- scripts ------------------------------------------------------------------------

void* CScript::operator new(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, true); }
void CScript::operator delete(void* block) { MemoryManager::Free(block); }

// The name is not freed: Script_Load points it into the archive, which must therefore outlive the
// script. The copy in g_ScriptNames belongs to the table.
CScript::~CScript()
{
    delete code;
    code = nullptr;
    MEM_FREE(sourceText);
    sourceText = nullptr;
}

const char* CScript::GetText() const { return sourceText ? sourceText : ""; }

void CScript::SetCompiledEntry(const COMPILED_CODE_ENTRY* entry)
{
    m_compiledEntry = entry;
    // Only the script that occupies its slot may write the function table, which keeps a CScript
    // outside the table from changing another's entry.
    if (index >= 0 && index < g_ScriptCount && g_Scripts[index] == this)
        g_ScriptFunctions[index] = codeIndex >= 0 && entry ? entry->script : nullptr;
}

// ---- the table ----------------------------------------------------------------------

bool Script_Load(const uint8_t* body, size_t length, const uint8_t* archive, size_t archiveSize)
{
    // The old table goes before anything is checked, so a refused chunk leaves an empty table, not
    // the previous scripts.
    FreeTable();
    Builtin_SetScriptLookup(Script_FindByName);
    if (!BodyInArchive(body, length, archive, archiveSize))
        return Refuse("SCPT", -1, "the chunk lies outside the archive");
    if (length < 4) return Refuse("SCPT", -1, "the chunk has no script count");
    const uint32_t count = ReadU32(body);
    // Multiplied in 64 bits so the size cannot wrap: 10 entries need 40 bytes after the 4 of the
    // count.
    if (count > INT32_MAX || static_cast<uint64_t>(count) * 4 > length - 4)
        return Refuse("SCPT", -1, "the entry table is longer than the chunk");

    // Entry offsets count from the archive's start, so the chunk's limits are brought to the same
    // base.
    const uint64_t start = static_cast<uint64_t>(body - archive);
    const uint64_t end = start + length;
    // Decides how an entry's second word is read: as a code unit index when the game has code,
    // otherwise as the offset of source text.
    const bool codeIndexes = Code_IsCompiled() || Code_HasBytecode();

    g_Scripts = static_cast<CScript**>(MEM_ALLOC(sizeof(CScript*) * std::max<size_t>(count, 1)));
    g_ScriptNames = static_cast<char**>(MEM_ALLOC(sizeof(char*) * std::max<size_t>(count, 1)));
    g_ScriptFunctions =
        static_cast<CompiledScriptFn*>(MEM_ALLOC(sizeof(CompiledScriptFn) * std::max<size_t>(count, 1)));
    // Set before the slots are filled, so that FreeTable can release a half-built table when an
    // entry is refused.
    g_ScriptCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t slot = static_cast<int32_t>(i);
        const uint32_t offset = ReadU32(body + 4 + 4 * static_cast<size_t>(i));
        if (offset == 0) continue;
        // An entry needs 8 bytes for its two words. With the chunk ending at 500, offset 492
        // passes and 493 is refused; testing against end first keeps the subtraction from
        // wrapping.
        if (offset < start || offset > end || end - offset < 8) {
            FreeTable();
            return Refuse("SCPT", slot, "the entry lies outside the chunk");
        }
        const uint8_t* entry = archive + offset;
        const uint32_t nameOffset = ReadU32(entry);
        const uint32_t second = ReadU32(entry + 4);
        const char* name = nullptr;
        // A name offset of 0 is allowed: the script runs by index but cannot be found by name.
        if (nameOffset != 0 && !(name = ArchiveText(archive, archiveSize, nameOffset))) {
            FreeTable();
            return Refuse("SCPT", slot, "the name lies outside the archive");
        }
        const char* text = nullptr;
        if (!codeIndexes && second != 0 && !(text = ArchiveText(archive, archiveSize, second))) {
            FreeTable();
            return Refuse("SCPT", slot, "the source text lies outside the archive");
        }
        CScript* script = new CScript();
        script->name = name;
        script->index = slot;
        // The word is taken as signed, so 0xFFFFFFFF becomes -1, a script without a code unit.
        if (codeIndexes) script->codeIndex = static_cast<int32_t>(second);
        else if (text) script->sourceText = Mem_CopyText(text);
        g_Scripts[i] = script;
        if (name) g_ScriptNames[i] = Mem_CopyText(name);
    }
    return true;
}

bool Script_LoadGlobalInit(const uint8_t* body, size_t length)
{
    MEM_FREE(g_globalInit);
    g_globalInit = nullptr;
    g_globalInitCount = 0;
    if (!body || length < 4) return Refuse("GLOB", -1, "the chunk has no count");
    const uint32_t count = ReadU32(body);
    if (count > INT32_MAX || static_cast<uint64_t>(count) * 4 > length - 4)
        return Refuse("GLOB", -1, "the list is longer than the chunk");
    // An empty list is a success and leaves the pointer null with a count of 0.
    if (count == 0) return true;
    g_globalInit = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * count));
    for (uint32_t i = 0; i < count; ++i)
        g_globalInit[i] = static_cast<int32_t>(ReadU32(body + 4 + 4 * static_cast<size_t>(i)));
    g_globalInitCount = static_cast<int32_t>(count);
    return true;
}

int32_t Script_GlobalInitCount() { return g_globalInitCount; }
int32_t Script_GlobalInitUnit(int32_t i)
{
    return (i >= 0 && i < g_globalInitCount) ? g_globalInit[i] : -1;
}

bool Script_Prepare(CInstance* globalInstance)
{
    // All scripts are bound first because a global-init unit may call any of them. The first
    // failure stops the preparation before any unit has run.
    for (int32_t i = 0; i < g_ScriptCount; ++i)
        if (g_Scripts[i] && !Bind(g_Scripts[i])) return false;

    for (int32_t i = 0; i < g_globalInitCount; ++i) {
        CCode* unit = new CCode(g_globalInit[i], 0);
        Code_RunOrReport(globalInstance, globalInstance, unit);
        delete unit;
    }

    // Runs each script that has bytecode and a parentOffset of 0 once, without arguments. Bind
    // makes no CCode for a compiled game, so its scripts are passed over here.
    if (ObjectRuntimeEnabled) {
        for (int32_t i = 0; i < g_ScriptCount; ++i) {
            const CScript* script = g_Scripts[i];
            if (!script || !script->code || script->code->parentOffset != 0) continue;
            RValue result = RValue_Undefined();
            Script_Run(i, globalInstance, globalInstance, 0, &result, nullptr);
            RValue::Clear(&result);
        }
    }
    return true;
}

// Runs a script with values the call takes over: they are cleared on every path, even for an
// unknown index, so the caller must not use them afterwards. False means no such script or a
// failed bytecode run.
bool Script_Run(int32_t index, CInstance* self, CInstance* other, int argc, RValue* result,
                RValueArray* arguments)
{
    const int available = (arguments && arguments->values) ? std::max(arguments->count, 0) : 0;
    // Never more arguments than there are values: argc 5 with 3 values passes 3, and a null array
    // passes none.
    const int n = std::clamp(argc, 0, available);
    RValue* local[kStackArguments];
    RValue** pointers = local;
    if (n > kStackArguments)
        pointers = static_cast<RValue**>(MEM_ALLOC_NOCLEAR(sizeof(RValue*) * static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i) pointers[i] = &arguments->values[i];

    const SCRIPT_ARGUMENTS saved = g_ScriptArguments;
    bool ok = true;
    CScript* script = Script_Get(index);
    if (!script) {
        ok = false;
    } else if (Code_IsCompiled()) {
        const COMPILED_CODE_ENTRY* entry = script->CompiledEntry();
        // Covers a script whose entry has not been bound yet.
        if (!entry && script->codeIndex >= 0) entry = Code_CompiledEntry(script->codeIndex);
        VM_SetArguments(n, pointers);
        // A call refused for its depth runs nothing, yet still returns true and has its arguments
        // cleared.
        if (entry && ScriptDepth_Refuses()) ScriptDepth_Refuse(entry->name);
        else if (entry && entry->script) entry->script(self, other, result, n, pointers);
        else if (entry && entry->event) entry->event(self, other);
        // At depth 0 no other run encloses this call, so an overflow noted on the way is settled
        // here.
        if (Code_RunDepth() == 0 && ScriptDepth_Overflowed()) ScriptDepth_EndOfRun();
    } else if (script->code && script->code->code && script->code->code->size > 0) {
        VM_SetArguments(n, pointers);
        // The script's name is put in front of the error text already recorded. When scripts call
        // each other this way, each level adds its line, so the outermost script is named first.
        if (!Code_RunReleasingResult(self, other, script->code, result)) {
            char text[1024];
            snprintf(text, sizeof text, "In script %s:\n%s", Script_NameOf(index),
                     Error_GetLastErrorText());
            CSharedString* record = CSharedString::New(text);
            Error_SetLastError(record);
            CSharedString::Release(record);
            ok = false;
        }
    }

    for (int i = 0; i < n; ++i) RValue::Clear(pointers[i]);
    VM_RestoreArguments(saved);
    if (pointers != local) MEM_FREE(pointers);
    return ok;
}

// The call with arguments already given as pointers. They stay the caller's and are not cleared
// here, unlike in Script_Run.
RValue* VM_CallScript(CInstance* self, CInstance* other, RValue* result, int argc, int index,
                      RValue** args)
{
    CScript* script = Script_Get(index);
    assert(script && "script index outside the script table");
    // Real 0 is the answer whenever nothing runs or the code sets no result. The old value is
    // overwritten without being released, so result must not own anything on entry.
    result->val = 0.0;
    result->flags = 0;
    result->kind = VALUE_REAL;
    // The assert disappears in builds with NDEBUG, so a missing script is also handled here.
    if (!script || script->codeIndex < 0) return result;

    const COMPILED_CODE_ENTRY* entry =
        script->CompiledEntry() ? script->CompiledEntry() : Code_CompiledEntry(script->codeIndex);
    if (!entry) return result;
    if (ScriptDepth_Refuses()) {
        ScriptDepth_Refuse(entry->name);
        return result;
    }
    // Set only after the depth check, so a refused call leaves the current arguments untouched.
    const SCRIPT_ARGUMENTS saved = VM_SetArguments(argc, args);
    if (entry->script) entry->script(self, other, result, argc, args);
    else if (entry->event) entry->event(self, other);
    VM_RestoreArguments(saved);
    // A call from outside every run (a built-in of no unit's) is a run of its own.
    if (Code_RunDepth() == 0 && ScriptDepth_Overflowed()) ScriptDepth_EndOfRun();
    return result;
}

CScript* Script_Get(int32_t index)
{
    // Null for an index out of range and for an empty slot alike.
    return (index >= 0 && index < g_ScriptCount) ? g_Scripts[index] : nullptr;
}

bool Script_IsValid(int32_t index) { return Script_Get(index) != nullptr; }

int32_t Script_FindByName(const char* name)
{
    if (!name) return -1;
    // Searches from the end, so of two scripts with the same name the later one wins: slots 2 and
    // 7 give 7.
    for (int32_t i = g_ScriptCount - 1; i >= 0; --i)
        if (g_ScriptNames[i] && strcmp(g_ScriptNames[i], name) == 0) return i;
    return -1;
}

// Always gives printable text, which the error messages rely on for empty slots and nameless
// scripts.
const char* Script_NameOf(int32_t index)
{
    if (index < 0 || index >= g_ScriptCount || !g_Scripts[index] || !g_ScriptNames[index])
        return "<undefined>";
    return g_ScriptNames[index];
}

int32_t Script_Count() { return g_ScriptCount; }

void Script_FreeAll()
{
    // FreeTable leaves the global-init list alone, so it is released separately; with its count at
    // 0, Script_GlobalInitUnit answers -1.
    FreeTable();
    MEM_FREE(g_globalInit);
    g_globalInit = nullptr;
    g_globalInitCount = 0;
}
