// Code units and the runner's code list.
//
// A code unit (CCode) is one runnable piece of game code: a script body, an
// object event, a time-line moment, room or instance creation code, or the
// global-init code. In compiled mode (the program carries the compiled-code
// link record) it runs the function of its entry in the compiled-code table;
// otherwise it holds the bytecode of its entry in the archive's "CODE" chunk,
// which the interpreter runs through the VM_ExecuteCode hook.
//
// Code units with an index of 0 or more are kept on one global list (newest
// first). The code list is a separate array of units addressed by position:
// rooms keep the positions that Code_Add returns.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Exec.h"
#include "Code/Code_Value.h"

class CInstance;

// Kinds of code unit.
constexpr int32_t CODE_KIND_NORMAL = 1;
constexpr int32_t CODE_KIND_WATCH = 2;     // made with the "watch" flag
constexpr int32_t CODE_KIND_CONSTANT = 3;  // its run yields the stored value

// The bytecode of one unit. The words normally lie inside the archive and are
// not the buffer's; a buffer made over words it owns (ownsWords) frees them.
// The pre-decoded handler table and the offset map are the interpreter's
// memory-manager blocks and are freed with the buffer.
class VMBuffer {
public:
    VMBuffer() = default;
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    int32_t size = 0;  // bytes
    int32_t localsCount = 0;
    int32_t argumentsCount = 0;
    const uint8_t* words = nullptr;
    void* handlers = nullptr;   // made on the first run
    void* offsetMap = nullptr;  // instruction index by word offset
    bool ownsWords = false;
};

class CCode {
public:
    // Builds the unit of a code index: in compiled mode bound to entry index
    // of the compiled-code table (no entry when the index lies outside it);
    // in bytecode mode reading entry index of the "CODE" chunk (no name and
    // no buffer when the index lies outside, or when the entry is refused).
    // flag 1 makes a watch unit. Units with an index of 0 or more go on the
    // global list.
    CCode(int32_t codeIndex, int flag);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    CCode* next = nullptr;  // global list, newest first
    int32_t kind = CODE_KIND_NORMAL;
    uint8_t flag = 1;
    const char* text = "";  // source text from debug information, else ""
    RValue value;           // the stored value of a constant unit (kind 3)
    VMBuffer* code = nullptr;       // bytecode, owned by the unit
    VMBuffer* lineTable = nullptr;  // per-code line table, owned by the unit
    const char* textCopy = "";
    const char* name = nullptr;  // the code name (compiled entry or archive)
    int32_t index = -1;
    const COMPILED_CODE_ENTRY* compiledEntry = nullptr;
    // Set by the constructor when the unit is not on the global list (index
    // below 0); the destructor then leaves the list alone.
    bool notListed = true;
    int32_t parentOffset = 0;  // offset inside the parent's bytecode (newer form)
    uint16_t localsCount = 0;
    uint16_t argumentsCount = 0;
    // The unit before it on the global list (the next newer one; null for
    // the head), so that a unit leaves the list without a walk of it.
    CCode* previous = nullptr;
};

// The global list of code units and its count.
extern CCode* g_CodeUnits;
extern int32_t g_CodeUnitCount;

// ---- code mode ----------------------------------------------------------------

// Compiled mode: binds the link record's code table (null leaves compiled
// mode). The table's entry count becomes the archive's code count. The
// record and its table must outlive the code units.
void Code_InstallLink(const COMPILED_CODE_LINK* link);
bool Code_IsCompiled();
const COMPILED_CODE_LINK* Code_Link();
// Entry i of the compiled-code table, null outside it or without a link.
const COMPILED_CODE_ENTRY* Code_CompiledEntry(int32_t index);

// Bytecode mode: remembers the archive's "CODE" chunk (body and length, as
// the pre-pass finds it) for the code units to read. The chunk must lie
// inside the archive and its offset table inside the chunk, else it is
// refused: an error line goes to the release console, no bytecode is
// remembered and the result is false. newerForm: archive bytecode version 15
// and above. A null archive forgets the chunk.
bool Code_SetBytecodeChunk(const uint8_t* archive, size_t archiveSize, const uint8_t* body,
                           size_t length, bool newerForm);
bool Code_HasBytecode();

// Whether code units can be made at all: a bytecode chunk was read, or the
// game runs compiled code.
bool Code_IsAvailable();
// The archive's code count: the compiled table's entries, else the count of
// the "CODE" chunk, else 0.
int32_t Code_ArchiveCount();

// A bytecode entry as the code units read it, after every check against the
// chunk and the archive.
struct CODE_ENTRY_INFO {
    const char* name;       // null for none
    const uint8_t* words;   // the bytecode
    uint32_t length;        // bytes
    uint16_t localsCount;   // newer form, else 0
    uint16_t argumentsCount;
    int32_t parentOffset;
};
// Reads entry index of the "CODE" chunk. False when there is no chunk, the
// index lies outside it, or the entry, its bytecode or its name lie outside
// the chunk or the archive; *why (when given) then names the fault.
bool Code_ReadBytecodeEntry(int32_t index, CODE_ENTRY_INFO* info, const char** why);

// ---- running --------------------------------------------------------------------

// The run switch, on at start ("-oldexec" turns it off): while off, every run
// does nothing and reports success.
void Code_SetRunSwitch(bool on);
bool Code_RunSwitch();

// The bytecode interpreter: runs a unit's buffer with self, other and the
// result value; returns what the interpreter reports. The default runs
// nothing and returns false.
using VMExecuteFn = bool (*)(CInstance* self, CInstance* other, CCode* code, RValue* result,
                             int flag);
void VM_SetExecuteHook(VMExecuteFn fn);  // null restores the default
bool VM_ExecuteCode(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);

// Runs a unit: with the run switch off nothing happens (true). Otherwise the
// runtime-error flag is cleared and the kind decides: kinds 1 and 2 call the
// compiled function with (self, other) (a script entry gets argc 0 and a
// scratch result) or hand a non-empty bytecode buffer to VM_ExecuteCode;
// kind 3 copies the stored value into result (old content released); other
// kinds do nothing. A null unit does nothing. Returns false when the run
// raised a runtime error (the flag is set at its end), else true. A run
// inside another unit's run leaves the flag as the outer run had it, or set
// when it failed itself, so the outer unit's error is never lost.
bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
// Runs of units under way, one inside another (0 outside every run).
int Code_RunDepth();
// Code_Run; on failure reports the last error through Error_ReportRuntime
// (not fatal) and clears this run's error from the flag (an outer run's
// stands). Used by events, room and instance creation code and the
// global-init code.
bool Code_RunOrReport(CInstance* self, CInstance* other, CCode* code, RValue* result = nullptr,
                      int flag = 0);
// Code_RunOrReport with a scratch result that is released after the run (an
// event handler's run): a unit calling a compiled event function, which
// yields nothing, runs without one.
bool Code_RunHandlerOrReport(CInstance* self, CInstance* other, CCode* code);
// Code_Run; on failure result (when given) becomes the string "ERROR".
// Used by Script_Run.
bool Code_RunReleasingResult(CInstance* self, CInstance* other, CCode* code, RValue* result,
                             int flag = 0);

// ---- the code list ----------------------------------------------------------------

extern CCode** g_CodeList;
extern int32_t g_CodeListCount;
extern int32_t g_CodeListCapacity;

// Appends the unit of a code index (null for -1, or when no code is
// available) and returns its position. When full the list grows to
// max((capacity * 3 + 1) / 2, the archive's code count, count + 1).
int32_t Code_Add(int32_t codeIndex, int flag = 0);
// The entry at a position, null outside 0..count-1.
CCode* Code_Get(int32_t position);
// Deletes every unit of the list and frees it (count and capacity 0).
void Code_FreeAll();

// The memory manager's allocate, free and resize, tagged with this module.
void* Code_Alloc(size_t size);
void Code_Free(void* block);
void* Code_ReAlloc(void* block, size_t size);
