/*
 * Turns code indexes into runnable units and runs them under a shared error flag. Code comes from
 * an installed link record of native functions or, without one, from a bytecode chunk that is
 * bounds-checked before use; that source must be set before Code_Add makes units, since a unit
 * binds to its code when constructed. The Code_Run functions all go through RunGuarded, which
 * keeps g_RuntimeError and g_runDepth right when one unit runs inside another. Units point into
 * the link record or the archive without copying, so these must outlive them.
 */
#include "Code/Code_Main.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"

CCode* g_CodeUnits = nullptr;
int32_t g_CodeUnitCount = 0;

CCode** g_CodeList = nullptr;
int32_t g_CodeListCount = 0;
int32_t g_CodeListCapacity = 0;

namespace {

const COMPILED_CODE_LINK* g_link = nullptr;
bool g_runSwitch = true;

bool NoInterpreter(CInstance*, CInstance*, CCode*, RValue*, int) { return false; }
VMExecuteFn g_execute = NoInterpreter;

// The "CODE" chunk as the pre-pass found it.
struct BytecodeChunk {
    const uint8_t* archive = nullptr;
    size_t archiveSize = 0;
    size_t start = 0;   // archive offset of the chunk body
    size_t length = 0;  // body length
    uint32_t count = 0;
    bool newerForm = false;
};
BytecodeChunk g_chunk;

constexpr size_t kEntrySizeNewer = 20;
constexpr size_t kEntrySizeOlder = 8;

// Built byte by byte, so the address needs no alignment and the host's byte order does not matter:
// bytes 2C 01 00 00 give 300.
uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Whether [offset, offset + size) lies inside the chunk body (archive offsets).
bool InChunk(uint64_t offset, uint64_t size)
{
    // size is compared with what is left after offset, so no sum of the two can wrap. With a body
    // from 100 to 150, offset 140 takes size 10 and refuses 11.
    const uint64_t end = static_cast<uint64_t>(g_chunk.start) + g_chunk.length;
    return offset >= g_chunk.start && offset <= end && size <= end - offset;
}

}  // namespace

// ---- buffers and units ------------------------------------------------------------

void* VMBuffer::operator new(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, true); }
void VMBuffer::operator delete(void* block) { MemoryManager::Free(block); }

VMBuffer::~VMBuffer()
{
    MEM_FREE(handlers);
    MEM_FREE(offsetMap);
    if (ownsWords) MEM_FREE(const_cast<uint8_t*>(words));
    handlers = offsetMap = nullptr;
    words = nullptr;
}

void* CCode::operator new(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, true); }
void CCode::operator delete(void* block) { MemoryManager::Free(block); }

// Binds the unit to its code once; a link or chunk set later does not reach it. The link record
// wins over bytecode when both are there. A refused entry is logged and the unit still exists, so
// its place in the code list is kept.
CCode::CCode(int32_t codeIndex, int unitFlag) : index(codeIndex)
{
    value = RValue_Undefined();
    if (Code_IsCompiled()) {
        compiledEntry = Code_CompiledEntry(codeIndex);
        if (compiledEntry) name = compiledEntry->name;
    } else if (Code_HasBytecode()) {
        CODE_ENTRY_INFO info;
        const char* why = nullptr;
        if (Code_ReadBytecodeEntry(codeIndex, &info, &why)) {
            name = info.name;
            code = new VMBuffer();
            code->words = info.words;
            code->size = static_cast<int32_t>(info.length);
            code->localsCount = info.localsCount;
            code->argumentsCount = info.argumentsCount;
            localsCount = info.localsCount;
            argumentsCount = info.argumentsCount;
            parentOffset = info.parentOffset;
        } else if (codeIndex >= 0) {
            Console_Release()->Output("Code unit %d refused: %s\n", codeIndex, why);
        }
    }
    textCopy = text;
    flag = 1;
    kind = unitFlag == 1 ? CODE_KIND_WATCH : CODE_KIND_NORMAL;
    // New units go to the front of the chain; a unit with a negative index stays out, and
    // notListed tells the destructor not to unlink it.
    if (codeIndex >= 0) {
        next = g_CodeUnits;
        if (next) next->previous = this;
        g_CodeUnits = this;
        ++g_CodeUnitCount;
        notListed = false;
    }
}

CCode::~CCode()
{
    if (!notListed) {
        if (previous) previous->next = next;
        else g_CodeUnits = next;
        if (next) next->previous = previous;
        --g_CodeUnitCount;
    }
    RValue::Clear(&value);
    delete code;
    delete lineTable;
    code = lineTable = nullptr;
}

// ---- code mode --------------------------------------------------------------------

void Code_InstallLink(const COMPILED_CODE_LINK* link)
{
    // The record is kept by address, not copied. One without a code table counts as none, so
    // Code_IsCompiled() also promises a code table.
    g_link = (link && link->code) ? link : nullptr;
}

bool Code_IsCompiled() { return g_link != nullptr; }
const COMPILED_CODE_LINK* Code_Link() { return g_link; }

const COMPILED_CODE_ENTRY* Code_CompiledEntry(int32_t index)
{
    if (!g_link || index < 0 || index >= g_link->codeCount) return nullptr;
    return &g_link->code[index];
}

bool Code_SetBytecodeChunk(const uint8_t* archive, size_t archiveSize, const uint8_t* body,
                           size_t length, bool newerForm)
{
    // Cleared first, so a refused chunk leaves no bytecode at all rather than the previous one. A
    // null archive just clears and succeeds.
    g_chunk = BytecodeChunk();
    if (!archive) return true;
    const char* why = nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(archive);
    const uintptr_t at = reinterpret_cast<uintptr_t>(body);
    if (!body || at < base || at - base > archiveSize || length > archiveSize - (at - base)) {
        why = "the chunk lies outside the archive";
    } else if (length < 4) {
        why = "the chunk has no entry count";
    } else if (static_cast<uint64_t>(ReadU32(body)) * 4 > length - 4 || ReadU32(body) > INT32_MAX) {
        // The product is 64-bit, so a count of 0x40000000 is not taken for a table of 0 bytes; 10
        // entries need a chunk of at least 44.
        why = "the entry table is longer than the chunk";
    }
    if (why) {
        Console_Release()->Output("CODE chunk refused: %s\n", why);
        return false;
    }
    g_chunk.archive = archive;
    g_chunk.archiveSize = archiveSize;
    g_chunk.start = at - base;
    g_chunk.length = length;
    g_chunk.count = ReadU32(body);
    g_chunk.newerForm = newerForm;
    return true;
}

bool Code_HasBytecode() { return g_chunk.archive != nullptr; }
bool Code_IsAvailable() { return Code_IsCompiled() || Code_HasBytecode(); }

int32_t Code_ArchiveCount()
{
    if (g_link) return std::max(g_link->codeCount, 0);
    return static_cast<int32_t>(g_chunk.count);
}

// The first fault found is the one given in *why, and *info is written only on success, so a
// caller never sees a half-read entry. name and words point into the archive.
bool Code_ReadBytecodeEntry(int32_t index, CODE_ENTRY_INFO* info, const char** why)
{
    const char* fault = nullptr;
    const uint8_t* a = g_chunk.archive;
    if (!a) {
        fault = "no bytecode";
    } else if (index < 0 || static_cast<uint32_t>(index) >= g_chunk.count) {
        fault = "the index lies outside the CODE chunk's entries";
    }
    uint32_t offset = 0;
    if (!fault) {
        // This read stays inside the chunk because Code_SetBytecodeChunk checked the table's size
        // against the count.
        offset = ReadU32(a + g_chunk.start + 4 + 4 * static_cast<size_t>(index));
        const size_t header = g_chunk.newerForm ? kEntrySizeNewer : kEntrySizeOlder;
        if (offset == 0) fault = "the entry is empty";
        else if (!InChunk(offset, header)) fault = "the entry lies outside the CODE chunk";
    }
    // All zero: the older form has no locals, argument or parent fields, so they stay 0.
    CODE_ENTRY_INFO out = {};
    if (!fault) {
        const uint8_t* entry = a + offset;
        const uint32_t nameOffset = ReadU32(entry);
        out.length = ReadU32(entry + 4);
        uint64_t wordsAt = static_cast<uint64_t>(offset) + kEntrySizeOlder;
        if (g_chunk.newerForm) {
            out.localsCount = ReadU16(entry + 8);
            out.argumentsCount = ReadU16(entry + 10);
            const int32_t relative = static_cast<int32_t>(ReadU32(entry + 12));
            // The offset is relative to its own field at entry + 12 and may be negative: an entry
            // at 200 holding -60 has its words at 200 + 12 - 60 = 152.
            const int64_t position = static_cast<int64_t>(offset) + 12 + relative;
            const uint32_t parent = ReadU32(entry + 16);
            // A negative position becomes the largest value, which InChunk refuses.
            wordsAt = position < 0 ? UINT64_MAX : static_cast<uint64_t>(position);
            if (parent > INT32_MAX || !InChunk(wordsAt, parent))
                fault = "the parent offset lies outside the CODE chunk";
            out.parentOffset = static_cast<int32_t>(parent);
        }
        if (!fault && (out.length > INT32_MAX || !InChunk(wordsAt, out.length)))
            fault = "the bytecode lies outside the CODE chunk";
        if (!fault && nameOffset != 0) {
            // Name offsets count from the start of the archive, not the chunk. A zero byte must
            // follow inside the archive, or reading the name as text would run past its end.
            if (nameOffset >= g_chunk.archiveSize ||
                !memchr(a + nameOffset, 0, g_chunk.archiveSize - nameOffset))
                fault = "the name lies outside the archive";
            else
                out.name = reinterpret_cast<const char*>(a + nameOffset);
        }
        if (!fault) out.words = a + wordsAt;
    }
    if (fault) {
        if (why) *why = fault;
        return false;
    }
    if (info) *info = out;
    return true;
}

// ---- running ------------------------------------------------------------------------

void Code_SetRunSwitch(bool on) { g_runSwitch = on; }
bool Code_RunSwitch() { return g_runSwitch; }

void VM_SetExecuteHook(VMExecuteFn fn) { g_execute = fn ? fn : NoInterpreter; }

bool VM_ExecuteCode(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    return g_execute(self, other, code, result, flag);
}

namespace {

int g_runDepth = 0;  // code runs under way, one inside another

// Runs body as one unit's run; true when it raised no runtime error. A run
// inside another (a Create event run by a unit that makes an instance)
// starts with a clear flag and, when it ends, gives the outer run its flag
// back, so the outer unit's own error is still seen: *outer is what the
// flag was before.
template <class Body>
inline bool RunGuarded(bool* outer, Body&& body)
{
    *outer = g_runDepth > 0 && g_RuntimeError;
    g_RuntimeError = false;
    ++g_runDepth;
    body();
    --g_runDepth;
    // Only the outermost run lifts a stack overflow refusal; lifting it in a nested run would let
    // the outer recursion go on.
    if (g_runDepth == 0 && ScriptDepth_Overflowed()) ScriptDepth_EndOfRun();
    const bool failed = g_RuntimeError;
    // An error in either run leaves the flag set: after an outer error and a good inner run this
    // returns true while the flag stays true.
    g_RuntimeError = *outer || failed;
    return !failed;
}

// The compiled event function of a unit that calls one (kinds 1 and 2), else
// null: what nearly every event handler runs.
inline CompiledEventFn EventFunctionOf(const CCode* code)
{
    if (!code || (code->kind != CODE_KIND_NORMAL && code->kind != CODE_KIND_WATCH)) return nullptr;
    const COMPILED_CODE_ENTRY* entry = code->compiledEntry;
    return entry ? entry->event : nullptr;
}

bool RunUnit(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag, bool* outer)
{
    return RunGuarded(outer, [&] {
        // Running nothing is success: a null code, a unit without code and an unhandled kind all
        // return true.
        if (!code) return;
        switch (code->kind) {
        case CODE_KIND_NORMAL:
        case CODE_KIND_WATCH:
            if (const COMPILED_CODE_ENTRY* entry = code->compiledEntry) {
                if (entry->event) {
                    entry->event(self, other);
                } else if (entry->script) {
                    // A script unit run as code: no arguments, its result copied out.
                    RValue scratch = RValue_Undefined();
                    // The caller may itself be a script, so its argument list is put aside; the
                    // unit reads argument_count as 0 meanwhile.
                    const SCRIPT_ARGUMENTS saved = VM_SetArguments(0, nullptr);
                    entry->script(self, other, &scratch, 0, nullptr);
                    VM_RestoreArguments(saved);
                    if (result) RValue::Assign(result, &scratch);
                    RValue::Clear(&scratch);
                }
            } else if (code->code && code->code->size > 0) {
                VM_ExecuteCode(self, other, code, result, flag);
            }
            break;
        case CODE_KIND_CONSTANT:
            if (result) RValue::Assign(result, &code->value);
            break;
        default:
            break;
        }
    });
}

// Reports the error of a unit's run that failed; the flag goes back to what
// the outer run had (this unit's error is reported, an outer one stands).
[[gnu::noinline, gnu::cold]] void ReportFailedRun(bool outer)
{
    // A copy: showing the report replaces the last error it was read from.
    char message[1024];
    snprintf(message, sizeof message, "%s", Error_GetLastErrorText());
    Error_ReportRuntime(message, false);
    // Set after the report, so the flag ends as the outer run left it, whatever the reporting did
    // to it.
    g_RuntimeError = outer;
}

// Code_RunOrReport with a scratch result released after the run.
[[gnu::noinline]] bool RunOrReportWithScratch(CInstance* self, CInstance* other, CCode* code)
{
    RValue scratch = RValue_Undefined();
    const bool ok = Code_RunOrReport(self, other, code, &scratch);
    RValue::Free(&scratch);
    return ok;
}

}  // namespace

int Code_RunDepth() { return g_runDepth; }

// A failure is left to the caller: the flag stays set and nothing is shown here. With the run
// switch off nothing runs, result stays as it was and the answer is true.
bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    if (!g_runSwitch) return true;
    bool outer = false;
    return RunUnit(self, other, code, result, flag, &outer);
}

// Unlike Code_Run it reports the error here and takes it out of the flag, so a failed nested unit
// does not fail the outer one.
bool Code_RunOrReport(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    if (!g_runSwitch) return true;
    bool outer = false;
    if (RunUnit(self, other, code, result, flag, &outer)) return true;
    ReportFailedRun(outer);
    return false;
}

bool Code_RunHandlerOrReport(CInstance* self, CInstance* other, CCode* code)
{
    if (!g_runSwitch) return true;
    const CompiledEventFn event = EventFunctionOf(code);
    if (!event) return RunOrReportWithScratch(self, other, code);
    // Such a function yields no result: no scratch value to make and free.
    bool outer = false;
    if (RunGuarded(&outer, [&] { event(self, other); })) return true;
    ReportFailedRun(outer);
    return false;
}

bool Code_RunReleasingResult(CInstance* self, CInstance* other, CCode* code, RValue* result,
                             int flag)
{
    if (Code_Run(self, other, code, result, flag)) return true;
    // RValue_SetString releases what the failed run left in result, so result must hold an
    // initialised value even before the run.
    if (result) RValue_SetString(result, "ERROR");
    return false;
}

// ---- the code list --------------------------------------------------------------------

int32_t Code_Add(int32_t codeIndex, int flag)
{
    if (g_CodeListCapacity < g_CodeListCount + 1) {
        // Grows by half, but at least to the archive's unit count, so adding each archive unit
        // once allocates once: with 120 units the capacity goes from 0 to 120, and a further unit
        // takes it to (360 + 1) / 2 = 180.
        const int64_t grown = (static_cast<int64_t>(g_CodeListCapacity) * 3 + 1) / 2;
        const int64_t capacity = std::max({grown, static_cast<int64_t>(Code_ArchiveCount()),
                                           static_cast<int64_t>(g_CodeListCount) + 1});
        g_CodeList = static_cast<CCode**>(
            MEM_REALLOC(g_CodeList, sizeof(CCode*) * static_cast<size_t>(capacity)));
        g_CodeListCapacity = static_cast<int32_t>(capacity);
    }
    // Index -1, or no code source at all, gives a null entry that still takes a position, so
    // positions stay in step with the calls that made them.
    CCode* unit = (Code_IsAvailable() && codeIndex != -1) ? new CCode(codeIndex, flag) : nullptr;
    g_CodeList[g_CodeListCount] = unit;
    return g_CodeListCount++;
}

CCode* Code_Get(int32_t position)
{
    return (position >= 0 && position < g_CodeListCount) ? g_CodeList[position] : nullptr;
}

void Code_FreeAll()
{
    // The list owns its units; deleting a null entry does nothing, and each unit unlinks itself
    // from the chain.
    for (int32_t i = 0; i < g_CodeListCount; ++i) delete g_CodeList[i];
    MEM_FREE(g_CodeList);
    g_CodeList = nullptr;
    g_CodeListCount = 0;
    g_CodeListCapacity = 0;
}

void* Code_Alloc(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, true); }
void Code_Free(void* block) { MemoryManager::Free(block); }
void* Code_ReAlloc(void* block, size_t size)
{
    return MemoryManager::ReAlloc(block, size, __FILE__, __LINE__);
}
