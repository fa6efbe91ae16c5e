// The bytecode interpreter: runs the code units of an archive that carries
// its scripts as bytecode (Code/Code_Main.h hands such units over through
// VM_SetExecuteHook, which VM_Install fills).
//
// A run (VM_ExecuteBytecode) owns one value stack and one frame (VM_FRAME).
// The unit's buffer is verified and pre-decoded once (VM_Verify.h,
// VM_Predecode): every instruction becomes an entry that holds its handler
// and its resolved operand, so the loop makes one indirect call per
// instruction. Script calls made by bytecode stay in the frame and its stack:
// a call record below the arguments keeps the caller's state, a return pops
// it. Values on the stack have the sizes of the bytecode types (4 bytes for
// .f .i .b .s .e, 8 for .d .l, 16 for .v); a ".s" value is a 32-bit handle
// of a string record (VM_Strings), so no address is ever kept in a slot an
// instruction sizes. Call and with records, which no instruction sizes,
// hold pointers.
//
// Limits: 256 runs nested inside one another (built-ins that run code) and
// 64 MiB of value stack per run; past either "Stack overflow..." is shown
// (on the console when headless) and that run ends: everything it left on
// its stack is released and the caller continues. Each run and each call
// reserves the deepest stack its unit can reach, so no push passes the block.
//
// Everything here runs on the main thread; the current frame, the string
// handles and the settings are global state without locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Exec.h"

class CCode;
class CInstance;
class KQObjectBase;
class VMBuffer;
struct RValue;
struct VMInsn;
struct VMDecoded;
struct VMCallRecord;

constexpr int32_t VM_STACK_INITIAL = 16384;
constexpr int32_t VM_STACK_GROW = 16384;
constexpr int64_t VM_STACK_LIMIT = 64 * 1024 * 1024;
constexpr int32_t VM_MAX_NESTED_RUNS = 256;

// The state of one run, linked to the runs it was started from and starts.
struct VM_FRAME {
    VM_FRAME* next = nullptr;      // a run started from inside this one
    VM_FRAME* previous = nullptr;  // the run that was current when this one started
    uint8_t* stack = nullptr;      // the value-stack block
    uint8_t* top = nullptr;        // its end, aligned to 16
    int64_t stackSize = 0;
    uint8_t* sp = nullptr;         // the top value
    int32_t localsPassed = 0;      // 1: the caller gave the locals object
    KQObjectBase* locals = nullptr;
    // The dense slots of a locals object the run made itself for the code
    // (null for none or one the caller gave): they hold a slot for every
    // local the code names, as the verifier counted them, so a local's id
    // addresses its slot without a test.
    RValue* localSlots = nullptr;
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    CCode* code = nullptr;              // the code being run
    VMCallRecord* frameBase = nullptr;  // the innermost call record
    int32_t depth = 0;     // bytecode calls in progress inside this run
    const VMInsn* current = nullptr;  // the instruction being executed
    bool stop = false;     // a watch error asked the run to end, or an exception leaves it
    bool unwinding = false;  // with stop: an exception resumes at a handler of this run
    bool watch = false;    // the debugger's watch evaluation

    // What the frame reads from its code when asked (a call keeps only the
    // code): its buffer, the buffer's pre-decoded form, its name
    // ("<unknown>" without one), line table, source text (null when empty)
    // and size in bytes.
    VMBuffer* Buffer() const;
    const VMDecoded* Decoded() const;
    const char* Name() const;
    const VMBuffer* LineTable() const;
    const char* Source() const;
    int32_t CodeSize() const;
};

// The innermost run, null while no bytecode runs.
VM_FRAME* VM_CurrentFrame();
// Byte offset of the instruction the frame executes (-1 for none).
int32_t VM_FramePc(const VM_FRAME* frame);

// Runs a unit's bytecode to its end. result (may be null) receives the
// value left on top of the stack, if any; locals (may be null: the
// interpreter makes and frees one), and argc arguments (copied; null keeps
// the current argument list, as the code runner wants for Script_Run's
// arguments), and the object runtime's this object. False when the unit was
// refused, a limit ended the run, or the run raised a runtime error.
bool VM_ExecuteBytecode(CCode* code, CInstance* self, CInstance* other, RValue* result,
                        KQObjectBase* locals = nullptr, int argc = 0, RValue* args = nullptr,
                        KQObjectBase* thisObject = nullptr, bool watch = false);

// Verifies and pre-decodes a unit's buffer once (a second call does
// nothing); start is the unit's entry offset; code from the debugger may use
// its own strings (type 7). False, with the refusal in VM_LastRefusal(), when
// the buffer does not verify.
bool VM_Predecode(VMBuffer* buffer, int32_t start, const char* name, bool debuggerCode = false);
const char* VM_LastRefusal();
// The pre-decoded form of a buffer (null before VM_Predecode) and its parts.
const VMDecoded* VM_Decoded(const VMBuffer* buffer);
int32_t VM_DecodedCount(const VMDecoded* decoded);
int32_t VM_DecodedMaxDepth(const VMDecoded* decoded);
// The instruction index at a byte offset of the buffer, -1 inside an
// operand or outside.
int32_t VM_InstructionIndexAt(const VMBuffer* buffer, int32_t offset);

// ---- settings and services -----------------------------------------------------

// The call trace ("-trace", or "Trace" of options.ini): "script = %s\n" at
// each run and "script call = %s\n" at each call, on the debug console.
void VM_SetTrace(bool on);
bool VM_Trace();
// The listing switch: each run first lists its code on the debug console.
void VM_SetListing(bool on);

// What the interpreter calls in modules above it; a null member has the
// default noted beside it.
struct VMServices {
    void (*processMessages)() = nullptr;    // every 4096th branch (default: nothing)
    int32_t (*extensionCount)() = nullptr;  // extension functions (default: 0)
    // Calls extension function index; false when there is none.
    bool (*extensionCall)(int32_t index, int argc, RValue* args, RValue* result) = nullptr;
    // The profiler: whether it samples, and its sections (kind 0 a built-in
    // by id, kind 1 a code unit by index). A profiler that keeps its state in
    // a flag gives it as profilingFlag, which is then read instead of
    // calling profiling (at every call and return).
    bool (*profiling)() = nullptr;
    const bool* profilingFlag = nullptr;
    void (*profilerPush)(int kind, int id) = nullptr;
    void (*profilerPop)() = nullptr;
    void (*profilerSuspend)() = nullptr;    // the breakpoint trap pauses sampling
    // Shows "Stack overflow..." for the code's name (default: a message box,
    // the console when headless).
    void (*reportOverflow)(const char* codeName) = nullptr;
};
void VM_SetServices(const VMServices& services);
const VMServices& VM_GetServices();
// Shows "Stack overflow..." for the code's name as the services say (also
// for compiled script calls past their depth bound: VM_Install hands it to
// ScriptDepth_SetReport).
void VM_ReportOverflow(const char* codeName);

// The forms of the object runtime (runner/JS/ fills them; a verified unit
// uses them only when the archive enables the runtime). Each null member
// reports "The object runtime is not available" and gives undefined (or
// false). Values handed in are the callee's to read, not to release; out
// values are unset or undefined on entry and the caller's afterwards.
struct VMObjectRuntime {
    // push.v and pop of targets -8 to -14; object and key are the values the
    // form took from the stack (null when it takes none). A write of a null
    // value is a delete (true when it happened).
    bool (*read)(VM_FRAME* frame, int32_t target, int32_t id, int32_t packed, RValue* object,
                 RValue* key, RValue* out) = nullptr;
    bool (*write)(VM_FRAME* frame, int32_t target, int32_t id, int32_t packed, RValue* object,
                  RValue* key, RValue* value) = nullptr;
    // The operator, comparison and conversion modes, by handler and the
    // instruction word; right is null for a unary operator.
    bool (*operate)(VM_FRAME* frame, uint32_t word, RValue* left, RValue* right, RValue* out) = nullptr;
    // call.v: a function value with its this value and arguments.
    bool (*callValue)(VM_FRAME* frame, RValue* function, RValue* thisValue, int argc, RValue* args,
                      RValue* out) = nullptr;
    // pushenv over an object value: the object that becomes self, null for none.
    KQObjectBase* (*withObject)(VM_FRAME* frame, RValue* value) = nullptr;
    // An error of the runtime's rules, thrown as a script exception.
    void (*throwError)(VM_FRAME* frame, bool typeError, const char* message) = nullptr;
    // The interpreter resumed at the handler VM_ArrangeUnwind chose, with
    // the thrown value pushed (catch) or not (finally).
    void (*exceptionResumed)() = nullptr;
};
void VM_SetObjectRuntime(const VMObjectRuntime& runtime);

// ---- try blocks and unwinding (object runtime) -----------------------------------
// A try record {catch position, finally position} (-1: none) belongs to the
// call record that was innermost when it was pushed, innermost on top, and
// goes with that call record. A throw leaves the script calls and runs
// inside the try block: each handler finishes its instruction, each run in
// between is ended (its stack released, as a limit ends it), and the run
// that holds the try record resumes at its catch position with the thrown
// value on top, or at its finally position. The stack at the resume
// position is the stack at the try hook (the verifier proved the position
// reachable with it); what lies above it is released.

// Pushes a try record on the innermost run's innermost call record; nothing
// without a running run.
void VM_PushTry(int32_t catchPosition, int32_t finallyPosition);
// Pops the top try record of the innermost call record, when there is one.
void VM_PopTry();
// Finds the innermost try record that still has a position, from the
// innermost call record of the innermost run outwards, and arranges the
// unwinding to it; value (copied) is what a catch position receives. A
// record becomes spent position by position: a throw inside a catch block
// goes to the finally position of the same try, one inside the finally
// block past it. False when no run has such a record.
bool VM_ArrangeUnwind(const RValue* value);
// The try records of the innermost call record (tests).
int32_t VM_TryDepth();

// Branch instructions counted since start-up (the pump runs on every 4096th).
uint32_t VM_BranchCount();
void VM_SetBranchCount(uint32_t count);
// A budget of branches from now for every run, nested ones included (the
// debugger's watches run under one), tested with the pump (every 4096th
// branch): once it is spent, every branch of every run ends that run with a
// runtime error. 0 lifts it.
void VM_SetBranchBudget(uint32_t branches);

// The number of runs in progress.
int32_t VM_NestedRuns();

// Installs the interpreter into the code runner, the error reports, the
// built-in look-up and the archive loader (the "VARI" and "FUNC" readers).
// Runner start-up calls it once per run of the restart loop.
void VM_Install();
