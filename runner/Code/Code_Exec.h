// The interface between the runner and the compiled game code.
//
// Every code unit of the game (script, object event, room and instance
// creation code, global-init code) is a native function listed in the
// compiled-code table of the link record. Compiled code calls back into the
// runner only through the entry points below, the variable accessors by id
// and target, and the runtime error entry VM_ScriptError. The three steps
// of a `with` statement are in Code/Code_With.h.
//
// Calling conventions (both sides rely on them):
//   built-in:  void fn(RValue* result, CInstance* self, CInstance* other,
//                      int argc, RValue* args)            args contiguous
//   script:    RValue* fn(CInstance* self, CInstance* other, RValue* result,
//                         int argc, RValue** args)        returns result
//   event, room and instance creation code, global init:
//              void fn(CInstance* self, CInstance* other)
//
// Contract on the compiled side:
//  - Each compile unit owns one static result value (KslUnitResult in
//    Code/Code_Compiled.h): undefined at program start, released at exit, and
//    undefined again between statements. A built-in call passes it to
//    VM_CallBuiltin, copies it where the statement needs it (or drops it)
//    and releases it back to undefined.
//  - Arguments passed to a built-in or a script keep their owner; the callee
//    reads but never frees them. A script may read as many arguments as the
//    caller passed.
//  - A script stores its return value into result and returns result.
//  - Built-in indexes come from the built-in index cells and script indexes
//    from the game's own tables: they are trusted (checked by asserts in
//    debug builds only; a release build turns a bad one into a call that
//    does nothing).
//
// Main thread only: the current built-in record and the current argument
// list are single global state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"

class CInstance;
struct SCRIPT_FRAME;

using CompiledEventFn = void (*)(CInstance* self, CInstance* other);
using CompiledScriptFn = RValue* (*)(CInstance* self, CInstance* other, RValue* result, int argc,
                                     RValue** args);

// One entry of the compiled-code table: a code name and its function. A
// script's entry holds the script form, every other unit's the event form;
// the runner calls whichever the entry holds, so a unit is never called
// through a signature it does not have.
struct COMPILED_CODE_ENTRY {
    const char* name;
    CompiledEventFn event;
    CompiledScriptFn script;

    constexpr COMPILED_CODE_ENTRY() : name(nullptr), event(nullptr), script(nullptr) {}
    constexpr COMPILED_CODE_ENTRY(const char* codeName, CompiledEventFn fn)
        : name(codeName), event(fn), script(nullptr) {}
    constexpr COMPILED_CODE_ENTRY(const char* codeName, CompiledScriptFn fn)
        : name(codeName), event(nullptr), script(fn) {}
};

// A built-in index cell: the compiled game keeps one per built-in name it
// calls; the loader fills the index from the registry, and compiled code
// reads it at every call.
struct BUILTIN_LINK_ENTRY {
    const char* name;
    int32_t index;
};

// A variable name of the compiled game and its slot (-1: a built-in
// variable); the loader turns the slot into the variable's id.
struct VARIABLE_LINK_ENTRY {
    const char* name;
    int32_t slot;
};

// The record by which the compiled game hands its tables to the runner
// (64-bit form: addresses are pointers, the archive length a size).
struct COMPILED_CODE_LINK {
    uint8_t* archive;        // the linked archive ("FORM" header), null for none
    size_t archiveLength;    // header included
    int32_t globalVariableCount;
    int32_t instanceVariableCount;
    int32_t codeCount;       // entries of the code table
    VARIABLE_LINK_ENTRY** variables;  // null-terminated
    BUILTIN_LINK_ENTRY** builtins;    // null-terminated
    const COMPILED_CODE_ENTRY* code;  // codeCount entries
    SCRIPT_FRAME** frameHead;         // head cell of the frame chain (&g_pCurrentFrame)
};

// Code name prefixes of the compiled units.
inline constexpr const char kCodePrefixScript[] = "ksl_Script_";
inline constexpr const char kCodePrefixObject[] = "ksl_Object_";
inline constexpr const char kCodePrefixRoom[] = "ksl_Room_";
inline constexpr const char kCodePrefixRoomInstance[] = "ksl_RoomCC_";
inline constexpr const char kCodePrefixGlobalInit[] = "ksl_GlobalScript_";

// ---- the current built-in -------------------------------------------------

// The registry record of the built-in being called (null outside a call).
// VM_CallBuiltin saves it, sets it for the call and restores it afterwards,
// and keeps the argument readers' current name (Builtin_SetCurrentName) in
// step with it.
extern BUILTIN_FUNCTION* g_CurrentBuiltin;

// ---- the current argument list ----------------------------------------------

// The running script's arguments: what argument, argument0..15 and
// argument_count read. Every script call sets it to the callee's arguments
// and restores the caller's afterwards: VM_CallScript, Script_Run and, for
// direct calls, Ksl_CallScriptDirect of Code/Code_Compiled.h.
struct SCRIPT_ARGUMENTS {
    int32_t count;
    RValue** values;  // count pointers; null when count is 0
};
extern SCRIPT_ARGUMENTS g_ScriptArguments;

// Makes (count, values) current and returns the list it replaced. A negative
// count is taken as 0.
inline SCRIPT_ARGUMENTS VM_SetArguments(int count, RValue** values)
{
    const SCRIPT_ARGUMENTS saved = g_ScriptArguments;
    g_ScriptArguments.count = count > 0 ? count : 0;
    g_ScriptArguments.values = count > 0 ? values : nullptr;
    return saved;
}
inline void VM_RestoreArguments(SCRIPT_ARGUMENTS saved) { g_ScriptArguments = saved; }

// VM_SetArguments and VM_RestoreArguments with the list moved as one
// 16-byte value: one load and one store each way, and a list stored whole
// is read back whole without waiting on its parts (compiled script calls).
#if defined(__SSE2__)
struct SCRIPT_ARGUMENTS_SAVED {
    __m128i bits;
};
inline SCRIPT_ARGUMENTS_SAVED VM_SwapArguments(int count, RValue** values)
{
    static_assert(sizeof(SCRIPT_ARGUMENTS) == sizeof(__m128i) && offsetof(SCRIPT_ARGUMENTS, values) == 8);
    auto* list = reinterpret_cast<__m128i*>(&g_ScriptArguments);
    const SCRIPT_ARGUMENTS_SAVED saved{_mm_loadu_si128(list)};
    const int64_t n = count > 0 ? count : 0;
    _mm_storeu_si128(list, _mm_set_epi64x(n > 0 ? reinterpret_cast<int64_t>(values) : 0, n));
    return saved;
}
inline void VM_RestoreArguments(SCRIPT_ARGUMENTS_SAVED saved)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&g_ScriptArguments), saved.bits);
}
#else
using SCRIPT_ARGUMENTS_SAVED = SCRIPT_ARGUMENTS;
inline SCRIPT_ARGUMENTS VM_SwapArguments(int count, RValue** values) { return VM_SetArguments(count, values); }
#endif

// A list made current for the length of a scope (VM_SwapArguments): the
// one it replaced is current again when the scope ends, also when an
// exception leaves it.
class ScriptArgumentsScope {
public:
    ScriptArgumentsScope(int count, RValue** values) : m_saved(VM_SwapArguments(count, values)) {}
    ~ScriptArgumentsScope() { VM_RestoreArguments(m_saved); }
    ScriptArgumentsScope(const ScriptArgumentsScope&) = delete;
    ScriptArgumentsScope& operator=(const ScriptArgumentsScope&) = delete;

private:
    SCRIPT_ARGUMENTS_SAVED m_saved;
};

// argument_count of the running script.
inline int Script_ArgumentCount() { return g_ScriptArguments.count; }
// Argument i of the running script, null outside 0..count-1.
inline RValue* Script_Argument(int i)
{
    return (i >= 0 && i < g_ScriptArguments.count) ? g_ScriptArguments.values[i] : nullptr;
}

// ---- the depth of compiled script calls ------------------------------------------
// Compiled scripts call each other on the machine stack. A script call whose
// frame would lie in the last part of the main thread's stack (kept for what
// the deepest script still calls: built-ins, events, the error report) is
// not made: "Stack overflow..." is reported for the script, as the
// interpreter reports its own overflow, the call gives no value, and every
// further compiled script call of that run is refused the same way without
// a word, so the recursion comes back at once, until the outermost code
// unit the runner ran returns. The game goes on.

// The refused part of the stack: frames whose address lies less than
// `window` bytes above `low` (a frame of another thread's stack never does).
struct ScriptDepthGuard {
    uintptr_t low;
    uintptr_t window;
};
extern ScriptDepthGuard g_ScriptDepthGuard;

// Whether a script call made from the caller's frame is refused. The stack
// pointer is read as it is: asking for the frame's address would make the
// calling function keep a frame pointer.
[[gnu::always_inline]] inline bool ScriptDepth_Refuses()
{
#if defined(__x86_64__)
    uintptr_t here;
    __asm__("mov %%rsp, %0" : "=r"(here));
#else
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
    return here - g_ScriptDepthGuard.low < g_ScriptDepthGuard.window;
}
// Refuses the call of the code unit (null: unknown): the first refusal of
// a run reports it and makes every later call of the run refused.
[[gnu::cold, gnu::noinline]] void ScriptDepth_Refuse(const char* codeName);
// The outermost run ended: script calls are made again.
void ScriptDepth_EndOfRun();
// Whether a refusal stands: the run's script calls are all refused.
bool ScriptDepth_Overflowed();
// Where "Stack overflow..." goes (the interpreter's report, VM_Install);
// null: the release console.
void ScriptDepth_SetReport(void (*report)(const char* codeName));

// ---- calls --------------------------------------------------------------------

// Calls the built-in at the registry index: the argc values that args points
// to are copied bit for bit into a contiguous array (no reference changes),
// result is released and made undefined, and the built-in is called with the
// current built-in set to its record; when argc is below what the built-in
// may read (Builtin_ReadCount) undefined values follow the arguments. An
// index of 500000 or more is the
// callable id of an extension function, called through the registry's
// extension hook (result the real 0 when it names none). Returns result.
RValue* VM_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argc, int index,
                       RValue** args);
// The same with the argc values contiguous at args: bit copies of the
// caller's values, the call's own, handed to the built-in as they are. args
// has room for `room` values; the undefined values a built-in may read past
// argc go there when they fit, else the arguments are copied first.
// kBuiltinReadRoom is room for every padding (the most a built-in reads).
inline constexpr int kBuiltinReadRoom = 16;
RValue* VM_CallBuiltinValues(CInstance* self, CInstance* other, RValue* result, int argc, int index,
                             RValue* args, int room);

// How many argument values a built-in body may read whatever argc it gets:
// its fixed count, and BuiltinArgs::kMax for one that accepts several; 0
// for a body that reads only what it is given (BuiltinArity::ReadsGiven).
// A call path that has fewer hands it undefined values after its arguments.
inline int Builtin_ReadCount(const BUILTIN_FUNCTION* record)
{
    if (record->arity.ReadsOnlyGiven()) return 0;
    // A body that takes more than one count tests argc, but may still read
    // past what it was given before it does: it sees undefined values up to
    // the largest count it takes.
    const int largest = record->arity.Largest();
    return largest >= 0 && largest <= kBuiltinReadRoom ? largest : kBuiltinReadRoom;
}

// What a built-in body's std::bad_alloc leaves: the result undefined and a
// runtime error naming the built-in, which the game goes on from.
[[gnu::cold]] void Builtin_ReportOutOfMemory(const BUILTIN_FUNCTION* record, RValue* result);

// Runs the record's body with it as the current built-in (g_CurrentBuiltin
// and the argument readers' name saved, set and restored), its
// std::bad_alloc reported (Builtin_Run).
[[gnu::always_inline]] inline void Builtin_RunAsCurrent(BUILTIN_FUNCTION* record, RValue* result, CInstance* self,
                                                        CInstance* other, int argc, RValue* args)
{
    BUILTIN_FUNCTION* const savedRecord = g_CurrentBuiltin;
    const char* const savedName = g_BuiltinCurrentName;
    g_CurrentBuiltin = record;
    g_BuiltinCurrentName = record->name;
    try {
        record->function(result, self, other, argc, args);
    } catch (const std::bad_alloc&) {
        Builtin_ReportOutOfMemory(record, result);
    }
    g_CurrentBuiltin = savedRecord;
    g_BuiltinCurrentName = savedName;
}

// The record of a call VM_CallBuiltinValues runs at once, on the values as
// they are: a registry built-in with a body that reads no more than argc.
// Null for every other call (an extension function, a record without a
// body, one that reads past argc).
[[gnu::always_inline]] inline BUILTIN_FUNCTION* Builtin_DirectRecord(int index, int argc)
{
    if (argc < 0 || index < 0 || index >= kExtensionIdBase || index >= g_BuiltinCount) return nullptr;
    BUILTIN_FUNCTION* record = &g_BuiltinFunctions[index];
    return record->function && Builtin_ReadCount(record) <= argc ? record : nullptr;
}

// VM_CallBuiltinValues for compiled code, its usual call (a direct record)
// inline; every other call goes through VM_CallBuiltinValues.
[[gnu::always_inline]] inline RValue* VM_CallBuiltinInline(CInstance* self, CInstance* other, RValue* result,
                                                           int argc, int index, RValue* args, int room)
{
    if (BUILTIN_FUNCTION* record = Builtin_DirectRecord(index, argc)) {
        RValue::Clear(result);
        Builtin_RunAsCurrent(record, result, self, other, argc, args);
        return result;
    }
    return VM_CallBuiltinValues(self, other, result, argc, index, args, room);
}

// Runs a built-in's body. Memory the body cannot get (std::bad_alloc from a
// container it grows) is a runtime error naming the built-in that the game
// goes on from, never the end of the process; the result is then undefined.
void Builtin_Run(const BUILTIN_FUNCTION* record, RValue* result, CInstance* self, CInstance* other, int argc,
                 RValue* args);

// Calls a script by index: result becomes the number 0 (its old content is
// not released: callers pass a value without content), the arguments become
// current, and the compiled function of the script's code unit runs, unless
// the script's code index is negative. Returns result. The script table is
// the script module's, so the body is there (Script/Script_Main.cpp).
RValue* VM_CallScript(CInstance* self, CInstance* other, RValue* result, int argc, int index,
                      RValue** args);

// ---- value and string helpers ---------------------------------------------------

// RValue_SetString (Code/Code_Value.h) releases the old content, then makes
// the value a new string holding a copy of the text.

// As RValue_SetString for a value whose content is not initialised: nothing
// is released.
void RValue_InitString(RValue* value, const char* text);
// Releases the old content, then makes the value a string sharing the record
// (its reference count goes up by one). A null record gives a string
// without a record (no text).
void RValue_SetStringShared(RValue* value, CSharedString* record);

// A new memory-manager block holding a followed by b; a copy of the other
// when one is null; null when both are.
char* VM_ConcatStrings(const char* a, const char* b);
// A memory-manager copy of the text (context "string copy"); null for null.
char* VM_StrDup(const char* text);
// Frees a memory-manager block (null is fine).
void VM_Free(void* block);
// Frees *owned, then stores a copy of text without its leading and trailing
// bytes whose signed value is at most 32 (so bytes 128-255 count as blanks):
// all blanks give the empty text, a null text gives null.
void String_DupTrimmed(char** owned, const char* text);
