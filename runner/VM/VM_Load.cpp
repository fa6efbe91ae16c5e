/*
 * Connects bytecode in the game archive to the running game. Each VARI or FUNC entry names a
 * variable or function and heads a chain through the instructions that use it, where every operand
 * holds the distance to the next use. The check functions walk these chains without changing
 * anything, and the readers then walk them again through Patch, replacing each distance with the
 * resolved id. In the newer form PrePassVari must have defined the variable names before ReadVari,
 * which only computes their ids. VM_Install registers all this together with the execute hook, and
 * VM_VerifyArchive runs the verifier over each code entry against the limits of the loaded game.
 */
#include "VM/VM_Load.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Format.h"
#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Exec.h"
#include "VM/VM_Format.h"

namespace {

constexpr uint32_t kVariHeaderSize = 12;
// Five words: name, kind, id, number of occurrences, first occurrence. The 12-byte entry has no
// kind and id.
constexpr uint32_t kVariEntrySize = 20;
constexpr uint32_t kReferenceEntrySize = 12;
constexpr int32_t kRequestEndGame = -100;
constexpr size_t kMessageSize = 1024;

// The local variable count from the VARI header; it stays 0 for an archive of the older form,
// which has no such header.
int32_t g_localCount = 0;

// Reads the low bits of value as a two's complement number; bits must lie between 1 and 31. With
// 28 bits, 0x0ffffffc has bit 27 set and becomes 0x0ffffffc - 0x10000000 = -4.
int32_t SignExtend(uint32_t value, int bits)
{
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t v = value & mask;
    return (v & (1u << (bits - 1))) ? static_cast<int32_t>(v) - static_cast<int32_t>(1u << bits)
                                    : static_cast<int32_t>(v);
}

bool NewerForm(int version) { return version >= kCodeNewFormVersion; }

// The entries of a chunk of references.
struct ReferenceTable {
    uint32_t first = 0;      // body offset of the first entry
    uint32_t count = 0;
    uint32_t entrySize = 0;
    uint32_t nameField = 0;  // offsets inside an entry
    uint32_t occurrencesField = 0;
    uint32_t firstField = 0;
};

ReferenceTable VariTable(uint32_t length, int version)
{
    ReferenceTable t;
    if (NewerForm(version)) {
        // A chunk shorter than its header gives first = length and so a count of 0; otherwise the
        // unsigned subtraction below would wrap.
        t.first = length >= kVariHeaderSize ? kVariHeaderSize : length;
        t.entrySize = kVariEntrySize;
        t.occurrencesField = 12;
        t.firstField = 16;
    } else {
        t.entrySize = kReferenceEntrySize;
        t.occurrencesField = 4;
        t.firstField = 8;
    }
    // Bytes that make no whole entry are ignored: a newer chunk of 55 bytes gives (55 - 12) / 20 =
    // 2 entries.
    t.count = (length - t.first) / t.entrySize;
    return t;
}

// FUNC of the newer form: the count word, else entries to the end.
ReferenceTable FuncTable(const uint8_t* body, uint32_t length, int version)
{
    ReferenceTable t;
    t.entrySize = kReferenceEntrySize;
    t.occurrencesField = 4;
    t.firstField = 8;
    if (NewerForm(version)) {
        t.first = 4;
        // This count is taken as the file states it; CheckTable is what compares it with the
        // chunk's length.
        t.count = length >= 4 ? Archive_U32(body) : 0;
    } else {
        t.count = length / kReferenceEntrySize;
    }
    return t;
}

// Whether the instruction word may carry a reference of the kind.
bool Fits(uint32_t word, bool function, int version)
{
    const int handler = NewerForm(version) ? VM_HandlerOf(word) : VM_LegacyHandlerOf(VM_OpcodeOf(word));
    if (!VM_HasOperand(word)) return false;
    // A function reference is a call with an int operand, while a variable reference is a push or
    // pop. The scoped pushes count only in the newer form.
    if (function) return handler == VMH_CALL && VM_Type1(word) == VMT_INT;
    switch (handler) {
    case VMH_PUSH: return VM_Type1(word) == VMT_VAR;
    case VMH_PUSH_LOCAL:
    case VMH_PUSH_GLOBAL:
    case VMH_PUSH_BUILTIN: return NewerForm(version) && VM_Type1(word) == VMT_VAR;
    case VMH_POP: return VM_Type1(word) == VMT_VAR || VM_Type1(word) == VMT_INT;
    default: return false;
    }
}

// The signed byte distance from one occurrence's instruction word to the next one's. A function
// operand is all distance; a variable operand keeps its top bits for other use, four in the newer
// form and three in the older, and Patch preserves exactly those.
int32_t Distance(uint32_t operand, bool function, int version)
{
    if (function) return static_cast<int32_t>(operand);
    return SignExtend(operand, NewerForm(version) ? 28 : 29);
}

// ---- the chain check --------------------------------------------------------------

// The instruction starts of "CODE", by word of the archive.
class CodeStarts {
public:
    ~CodeStarts()
    {
        MEM_FREE(m_starts);
        MEM_FREE(m_visited);
    }
    bool Build(ArchiveCheck& check)
    {
        uint32_t body = 0, length = 0;
        if (!check.FindChunk(Archive_Tag("CODE"), &body, &length)) return true;  // no code, no occurrence fits
        m_first = body;
        m_words = length / 4;
        m_starts = static_cast<uint8_t*>(MEM_ALLOC(m_words + 1));
        m_visited = static_cast<uint8_t*>(MEM_ALLOC(m_words + 1));
        if (!m_starts || !m_visited) return check.Fail("out of memory");
        const uint8_t* base = check.Base();
        const uint64_t end = uint64_t{body} + length;
        if (length < 4) return true;
        const uint32_t count = Archive_U32(base + body);
        if (uint64_t{count} * 4 > length - 4) return true;  // the CODE check refuses it
        const bool newer = NewerForm(check.Version());
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t entry = Archive_U32(base + body + 4 + uint64_t{i} * 4);
            const uint64_t header = newer ? kCodeEntrySize : kCodeEntryOldSize;
            // A bad entry is skipped here, not refused. Its instructions stay unmarked, so a chain
            // that leads into it fails in CheckTable.
            if (entry == 0 || entry < body || entry + header > end) continue;
            const uint64_t size = Archive_U32(base + entry + 4);
            int64_t start = static_cast<int64_t>(entry) + kCodeEntryOldSize;
            // The newer form stores the start of the bytecode as a signed distance from the field
            // itself; in the older form the bytecode follows the entry's header directly.
            if (newer) start = static_cast<int64_t>(entry) + kCodeBytecodeField +
                               static_cast<int32_t>(Archive_U32(base + entry + kCodeBytecodeField));
            if (start < body || static_cast<uint64_t>(start) + size > end || (start - body) % 4 != 0) continue;
            for (uint64_t o = 0; o + 4 <= size;) {
                const uint64_t at = static_cast<uint64_t>(start) + o;
                m_starts[(at - body) / 4] = 1;
                // Stepping by whole instructions keeps operand words unmarked, so a chain cannot
                // land on data that merely looks like an instruction.
                o += VM_InstructionSize(Archive_U32(base + at));
            }
        }
        return true;
    }
    // An instruction start with its operand word inside the chunk.
    bool IsStart(uint64_t offset) const
    {
        if (!m_starts || offset < m_first || (offset - m_first) % 4 != 0) return false;
        const uint64_t word = (offset - m_first) / 4;
        // With a chunk of 10 words, word 8 can still have its operand in word 9, but word 9 is
        // refused because its operand would lie outside.
        return word + 1 < m_words && m_starts[word];
    }
    // Marks the operand word of the instruction; false when it was met before.
    bool Visit(uint64_t offset)
    {
        // The index is not checked here, so IsStart must have accepted the offset first.
        const uint64_t word = (offset - m_first) / 4 + 1;
        if (m_visited[word]) return false;
        m_visited[word] = 1;
        return true;
    }

private:
    uint8_t* m_starts = nullptr;
    uint8_t* m_visited = nullptr;
    uint64_t m_first = 0;
    uint64_t m_words = 0;
};

bool CheckTable(ArchiveCheck& check, const ReferenceTable& t, bool function)
{
    const uint64_t bodyOffset = check.BodyOffset();
    // The sum is made in 64 bits, since a large count from the file would wrap in 32 and pass.
    if (uint64_t{t.first} + uint64_t{t.count} * t.entrySize > check.Length())
        return check.Fail("%u entries run past the chunk", t.count);
    // One set of marks serves the whole table, so an instruction can belong to one name only, and
    // a chain that loops is caught as well.
    CodeStarts starts;
    if (!starts.Build(check)) return false;
    const uint8_t* base = check.Base();
    const int version = check.Version();
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint64_t entry = bodyOffset + t.first + uint64_t{i} * t.entrySize;
        if (!check.StringAt(entry + t.nameField, function ? "function name" : "variable name")) return false;
        const char* name = check.U32(entry) ? reinterpret_cast<const char*>(base + check.U32(entry)) : "";
        const uint32_t occurrences = check.U32(entry + t.occurrencesField);
        uint64_t at = check.U32(entry + t.firstField);
        for (uint32_t k = 0; k < occurrences; ++k) {
            // The order matters: IsStart proves that the word and its operand can be read, Fits
            // looks at the word, and Visit relies on the index being in range.
            if (!starts.IsStart(at))
                return check.Fail("the reference chain of \"%.64s\" reaches offset %llu, no instruction of CODE",
                                  name, static_cast<unsigned long long>(at));
            const uint32_t word = Archive_U32(base + at);
            if (!Fits(word, function, version))
                return check.Fail("the reference chain of \"%.64s\" reaches offset %llu, which refers to no %s",
                                  name, static_cast<unsigned long long>(at), function ? "function" : "variable");
            // Patch overwrites the distance with an id, so a second visit would follow that id as
            // if it were a distance.
            if (!starts.Visit(at))
                return check.Fail("the reference chain of \"%.64s\" meets offset %llu twice", name,
                                  static_cast<unsigned long long>(at));
            // If the first use is at 1000 and its operand holds 24, the next instruction is at
            // 1024. The operand of the last use is read too, but its result is not followed.
            const int64_t next = static_cast<int64_t>(at) + Distance(Archive_U32(base + at + 4), function, version);
            // A distance that leads below the archive's start becomes offset 0, which IsStart
            // refuses if the chain goes on.
            at = next < 0 ? 0 : static_cast<uint64_t>(next);
        }
    }
    return true;
}

bool CheckVari(ArchiveCheck& check)
{
    const ReferenceTable t = VariTable(check.Length(), check.Version());
    if (NewerForm(check.Version())) {
        if (check.Length() < kVariHeaderSize) return check.Fail("the header is cut short");
        // The counts size tables and objects: no more slots than the entries
        // that name them (two instance slots at least), and no more locals
        // than a unit may have.
        const uint32_t globals = check.U32(check.BodyOffset());
        const uint32_t instances = check.U32(check.BodyOffset() + 4);
        const uint32_t locals = check.U32(check.BodyOffset() + 8);
        // With 5 entries, up to 5 globals and 7 instance variables pass. The counts are compared
        // unsigned, so a negative one looks huge and is refused.
        if (globals > t.count || instances > t.count + 2 || locals > static_cast<uint32_t>(VM_MAX_LOCAL_SLOTS))
            return check.Fail("the header declares %u global, %u instance and %u local variables for %u entries",
                              globals, instances, locals, t.count);
    }
    return CheckTable(check, t, false);
}

bool CheckFunc(ArchiveCheck& check)
{
    if (NewerForm(check.Version()) && check.Length() < 4) return check.Fail("the count is cut short");
    return CheckTable(check, FuncTable(check.Body(), check.Length(), check.Version()), true);
}

// ---- reading and patching ------------------------------------------------------------

// The fatal load error of a name that does not resolve: the game ends (or,
// with a game to return to, its end is requested and loading goes on).
void Unresolved(const char* format, const char* name)
{
    char text[kMessageSize];
    snprintf(text, sizeof text, format, name ? name : "");
    Error_Show(text, true);
    // With a return target this function returns, and the caller goes on to patch or skip the
    // unresolved name.
    if (g_ErrorOptions.hasReturnTarget) RoomChangeRequest = kRequestEndGame;
    else Error_Exit(1);
}

void Patch(uint8_t* base, const uint8_t* entry, const ReferenceTable& t, int32_t id, bool function, int version)
{
    const uint32_t occurrences = Archive_U32(entry + t.occurrencesField);
    uint64_t at = Archive_U32(entry + t.firstField);
    const size_t size = GameData_Size();
    // The bound covers the instruction word and its operand, 8 bytes from at. Whether the word is
    // a fitting instruction is not tested again here; that is CheckTable's part.
    for (uint32_t k = 0; k < occurrences && at + 8 <= size; ++k) {
        uint8_t* operand = base + at + 4;
        const uint32_t old = Archive_U32(operand);
        // The distance has to be taken before the operand is overwritten, or the rest of the chain
        // is lost.
        const int32_t distance = Distance(old, function, version);
        if (function) Archive_PutU32(operand, static_cast<uint32_t>(id));
        else if (NewerForm(version)) Archive_PutU32(operand, (old & 0xf0000000u) | (static_cast<uint32_t>(id) & VM_REF_ID_MASK));
        else Archive_PutU32(operand, (old & 0xe0000000u) | (static_cast<uint32_t>(id) & VM_REF_ID_MASK));
        const int64_t next = static_cast<int64_t>(at) + distance;
        if (next < 0) break;
        at = static_cast<uint64_t>(next);
    }
}

const char* NameAt(const uint8_t* entry) { return Archive_String(Archive_U32(entry)); }

// The id of a newer VARI entry.
int32_t VariableId(const uint8_t* entry, bool defineNames)
{
    const char* name = NameAt(entry);
    int32_t kind = static_cast<int32_t>(Archive_U32(entry + 4));
    const int32_t id = static_cast<int32_t>(Archive_U32(entry + 8));
    // A -6 in either the kind or the id field marks a built-in variable, which is found by name
    // whatever defineNames says.
    if (id == -6) kind = -6;
    if (kind == -6) return BuiltinVar_Find(name);
    if (defineNames) return Variable_SetName(name, kind, id);
    // Id 5 becomes 100005. The upper bound keeps the sum below 0x0fffffff, so it fits in 28 bits;
    // a negative or larger id gives -1.
    return id >= 0 && id < 0x0fffffff - 100000 ? id + 100000 : -1;
}

bool PrePassVari(uint8_t* body, uint32_t length, uint8_t*)
{
    const int version = GameHeader_Get().version;
    if (!NewerForm(version) || length < kVariHeaderSize) return true;
    const int32_t globals = static_cast<int32_t>(Archive_U32(body));
    uint32_t instances = Archive_U32(body + 4);
    if (instances == 0) instances = 2;
    const int32_t locals = static_cast<int32_t>(Archive_U32(body + 8));
    Console_Progress()->Output("got %d global variables\n", globals);
    Console_Progress()->Output("got %d instance variables\n", static_cast<int32_t>(instances));
    Console_Progress()->Output("got %d local variables\n", locals);
    // The tables get their size before the loop below enters names into them. Counts are clamped
    // to the range from 0 to INT32_MAX.
    Variable_ResizeNameTables(std::max(globals, 0), static_cast<int32_t>(std::min<uint32_t>(instances, INT32_MAX)),
                              std::max(locals, 0));
    g_localCount = std::max(locals, 0);
    const ReferenceTable t = VariTable(length, version);
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint8_t* entry = body + t.first + size_t{i} * t.entrySize;
        // For the newer form this is the one place that reports an unresolved variable; ReadVari
        // takes the id without testing it.
        if (VariableId(entry, true) < 0) Unresolved("Error on load\nUnable to find variable %s\n", NameAt(entry));
    }
    return true;
}

bool ReadVari(uint8_t* body, uint32_t length, uint8_t* base)
{
    const int version = GameHeader_Get().version;
    const ReferenceTable t = VariTable(length, version);
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint8_t* entry = body + t.first + size_t{i} * t.entrySize;
        int32_t id;
        if (NewerForm(version)) {
            id = VariableId(entry, false);
        } else {
            // The older form has no ids in its entries and no pre-pass work, so the name is
            // resolved here.
            id = Variable_IdByName(NameAt(entry));
            if (id < 0) Unresolved("Error on load\nUnable to find variable %s\n", NameAt(entry));
        }
        Patch(base, entry, t, id, false, version);
    }
    return true;
}

bool ReadFunc(uint8_t* body, uint32_t length, uint8_t* base)
{
    const int version = GameHeader_Get().version;
    const ReferenceTable t = FuncTable(body, length, version);
    for (uint32_t i = 0; i < t.count; ++i) {
        const uint8_t* entry = body + t.first + size_t{i} * t.entrySize;
        int id = -1;
        // The id stays at its initial -1 if the search fails without setting it, and Patch then
        // writes that when loading goes on.
        if (!Builtin_Find(NameAt(entry), &id))
            Unresolved("Error on load\nUnable to find function %s\n", NameAt(entry));
        Patch(base, entry, t, id, true, version);
    }
    if (NewerForm(version)) {
        // In the newer form the bytes behind the table describe the code units' locals. With 10
        // entries the table ends at 4 + 10 * 12 = 124, and whatever follows is handed over; a
        // chunk that ends there has none.
        const size_t tableEnd = t.first + size_t{t.count} * t.entrySize;
        if (tableEnd < length)
            Variable_LoadCodeLocals(body + tableEnd, length - tableEnd, base, GameData_Size());
    }
    return true;
}

}  // namespace

int32_t VM_ArchiveLocalCount() { return g_localCount; }

void VM_RegisterChunkReaders()
{
    // Clears the count of an earlier archive, which an older-form archive would otherwise leave in
    // place.
    g_localCount = 0;
    GameData_RegisterChunk(ChunkReader{"VARI", ReadVari, CheckVari, CHUNK_ALWAYS, PrePassVari, nullptr});
    GameData_RegisterChunk(ChunkReader{"FUNC", ReadFunc, CheckFunc, CHUNK_ALWAYS, nullptr, nullptr});
}

// Collects the limits that the verifier holds indices against. They are read from the live tables
// at each call, so the result describes the game only once its chunks have been read.
VMVerifyContext VM_GameVerifyContext()
{
    VMVerifyContext c;
    c.archiveCode = true;
    c.objectRuntime = GameHeader_Get().scriptObjects || ObjectRuntimeEnabled;
    c.stringCount = STRG_Count();
    c.debugStringCount = VM_DebugStringCount();
    c.builtinVariableCount = g_BuiltinVariableCount;
    const KQObjectBase* global = Variable_GlobalScope();
    // The global scope's own length counts once its slots exist; until then the capacity of the
    // name table stands in.
    c.globalCount = global && global->slots ? global->length : g_GlobalVariableNames.capacity;
    c.instanceCount = g_InstanceVariableNames.capacity;
    c.builtinCount = g_BuiltinCount;
    c.builtinCounts = [](int32_t id, const char** name, BuiltinArity* arity) {
        // An id without a record leaves name and arity as the caller set them.
        if (const BUILTIN_FUNCTION* record = Builtin_Record(id)) {
            *name = record->name;
            *arity = record->arity;
        }
    };
    c.scriptCount = Script_Count();
    c.scriptExists = [](int32_t index) { return Script_IsValid(index); };
    const VMServices& services = VM_GetServices();
    c.extensionCount = services.extensionCount ? services.extensionCount() : 0;
    // Without the object runtime the id is -1, so no function is named as the try hook.
    c.tryHookId = c.objectRuntime ? Builtin_FindRegistered("@@try_hook@@") : -1;
    return c;
}

// Verifies the archive's code entries in order and stops at the first refusal, which goes to the
// console and to the player as a message. A game without bytecode passes at once.
bool VM_VerifyArchive()
{
    if (!Code_HasBytecode()) return true;
    const int32_t count = Code_ArchiveCount();
    for (int32_t i = 0; i < count; ++i) {
        CODE_ENTRY_INFO info;
        if (!Code_ReadBytecodeEntry(i, &info, nullptr)) continue;  // an empty slot
        VMVerifyResult result;
        if (VM_Verify(info.words, static_cast<int32_t>(info.length), info.parentOffset, VM_GameVerifyContext(),
                      &result))
            continue;
        char text[kMessageSize];
        // An entry without a name is reported by its index, such as "code 12".
        char fallback[32];
        snprintf(fallback, sizeof fallback, "code %d", i);
        snprintf(text, sizeof text, "Bytecode of %s refused at offset %d: %s", info.name ? info.name : fallback,
                 result.offset, result.message);
        Console_Release()->Output("%s\n", text);
        RunnerGame_Message(text);
        return false;
    }
    return true;
}

namespace {

// Adapts VM_ExecuteBytecode to the hook's signature: code moves to the front and the trailing int
// is dropped.
bool ExecuteHook(CInstance* self, CInstance* other, CCode* code, RValue* result, int)
{
    return VM_ExecuteBytecode(code, self, other, result);
}

}  // namespace

// Has to run before the archive is loaded, because the readers that check and patch the bytecode
// are registered here.
void VM_Install()
{
    VM_SetExecuteHook(ExecuteHook);
    // Builtin_Find answers 499999 for script_execute in a bytecode game.
    Builtin_SetBytecodeGameTest([] { return Code_HasBytecode(); });
    VM_InstallErrorHooks();
    VM_RegisterChunkReaders();
    ScriptDepth_SetReport(VM_ReportOverflow);
}
