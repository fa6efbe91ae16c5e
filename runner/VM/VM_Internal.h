// What the interpreter's source files share: the pre-decoded instruction,
// the call record, the typed pushes and pops of the value stack, the string
// handles of ".s" values and the handlers' entry points. Not for use outside
// runner/VM/.
#pragma once

#include <cstdint>
#include <cstring>

#include "Code/Code_Exec.h"
#include "Code/Code_Main.h"
#include "Code/Code_Value.h"
#include "VM/VM_Exec.h"
#include "VM/VM_Format.h"
#include "VM/VM_Verify.h"

class CScript;

// A handler runs one instruction and gives the next one to run (null ends
// the run).
using VMHandlerFn = const VMInsn* (*)(VM_FRAME* f, const VMInsn* in);

// One pre-decoded instruction.
struct VMInsn {
    VMHandlerFn fn;
    uint32_t word;
    int32_t pc;               // byte offset of the instruction
    const VMInsn* jump;       // the branch target's entry
    union {
        double d;
        int64_t l;
        int32_t i;
        uint32_t u;
        float f;
    } op;                     // the operand (0 without one)
    int32_t a;                // decoded fields; their meaning is the handler's
    int32_t b;
    union {
        const void* p;        // a string push's text
        double k;             // a fused run's constant
    };
    VMHandlerFn plain;        // the instruction's own handler (fn may stand for a fused run)
    const void* label;        // the threaded dispatch's place for fn (VM_Dispatch.cpp)
};
static_assert(sizeof(VMInsn) == 64, "an entry is one cache line");

// The pre-decoded form of a buffer: its entries (count of them, then the
// end entry) and what the verifier found.
struct VMDecoded {
    uint32_t magic;
    int32_t count;
    int32_t maxDepth;   // bytes
    int32_t localSlots; // the local slots the code names
    bool debugPrepared; // VM_PrepareDebugInfo has run for the unit
    int32_t start;      // entry offset
    int32_t codeSize;
    const VMInsn* entry;
    VMInsn* insns;      // count + 1 entries
};
constexpr uint32_t VM_DECODED_MAGIC = 0x564d4443u;
// VM_Decoded inline, for the call path.
inline const VMDecoded* VM_DecodedOf(const VMBuffer* buffer)
{
    const auto* d = buffer ? static_cast<const VMDecoded*>(buffer->handlers) : nullptr;
    return d && d->magic == VM_DECODED_MAGIC ? d : nullptr;
}

// A try record of the object runtime (VM_PushTry), in a list from the call
// record's tryRecord, innermost first.
struct VMTryRecord {
    VMTryRecord* next;
    const VMBuffer* buffer;  // the code the positions lie in
    int32_t catchPc;         // -1: none, or spent
    int32_t finallyPc;
};
// Frees a call record's try records.
void VM_FreeTryRecords(VMCallRecord* record);

// The record of one bytecode call, on the value stack below the call's
// arguments (at a 16-byte boundary); the arguments' pointer list follows it.
// It keeps what the return gives back to the caller; whatever the frame
// knows of the caller's code it reads from the code again.
struct VMCallRecord {
    const VMInsn* savedNext;       // where the caller goes on, after its call instruction
    CCode* savedCode;
    VMCallRecord* savedFrameBase;  // null for the record a run starts with
    SCRIPT_ARGUMENTS savedArgs;    // the caller's argument list
    CInstance* savedSelf;
    CInstance* savedOther;
    KQObjectBase* savedLocals;
    uint8_t* argsEnd;              // end of the arguments as the caller pushed them
    int32_t argc;
    uint8_t shift;                 // 4 when the arguments were moved down to align them
    uint8_t savedLocalsPassed;
    KQObjectBase* thisObject;      // the object runtime's this object, and its
    void* tryRecord;               // handler records (VMTryRecord)

    RValue** Arguments() { return reinterpret_cast<RValue**>(this + 1); }
    // The caller's call instruction, null for the record a run starts with.
    const VMInsn* SavedCall() const { return savedNext ? savedNext - 1 : nullptr; }
};
static_assert(sizeof(VMCallRecord) % 16 == 0, "call records keep the stack aligned");

// ---- typed stack access ------------------------------------------------------------
// Stack slots are only 4-byte aligned: every access copies.

inline void VM_PushI32(VM_FRAME* f, int32_t v) { f->sp -= 4; memcpy(f->sp, &v, 4); }
inline void VM_PushU32(VM_FRAME* f, uint32_t v) { f->sp -= 4; memcpy(f->sp, &v, 4); }
inline void VM_PushF32(VM_FRAME* f, float v) { f->sp -= 4; memcpy(f->sp, &v, 4); }
inline void VM_PushF64(VM_FRAME* f, double v) { f->sp -= 8; memcpy(f->sp, &v, 8); }
inline void VM_PushI64(VM_FRAME* f, int64_t v) { f->sp -= 8; memcpy(f->sp, &v, 8); }
// A value moves in two 8-byte halves (the payload; the flags and kind): the
// processor forwards neither a 16-byte load from two 8-byte stores nor parts
// of one 16-byte store to the narrower loads that read a value's kind.
inline void VM_StoreValue(uint8_t* at, const RValue& v)
{
    memcpy(at, &v, 8);
    memcpy(at + 8, reinterpret_cast<const uint8_t*>(&v) + 8, 8);
}
inline RValue VM_PeekValue(const uint8_t* at)
{
    uint64_t low, high;
    memcpy(&low, at, 8);
    memcpy(&high, at + 8, 8);
    // An empty barrier on one half keeps the compiler from joining the two
    // loads into one wide load again.
    __asm__("" : "+r"(high));
    RValue v;
    memcpy(&v, &low, 8);
    memcpy(reinterpret_cast<uint8_t*>(&v) + 8, &high, 8);
    return v;
}
inline void VM_PushValue(VM_FRAME* f, const RValue& v) { f->sp -= 16; VM_StoreValue(f->sp, v); }
inline int32_t VM_PopI32(VM_FRAME* f) { int32_t v; memcpy(&v, f->sp, 4); f->sp += 4; return v; }
inline uint32_t VM_PopU32(VM_FRAME* f) { uint32_t v; memcpy(&v, f->sp, 4); f->sp += 4; return v; }
inline float VM_PopF32(VM_FRAME* f) { float v; memcpy(&v, f->sp, 4); f->sp += 4; return v; }
inline double VM_PopF64(VM_FRAME* f) { double v; memcpy(&v, f->sp, 8); f->sp += 8; return v; }
inline int64_t VM_PopI64(VM_FRAME* f) { int64_t v; memcpy(&v, f->sp, 8); f->sp += 8; return v; }
inline RValue VM_PopValue(VM_FRAME* f) { RValue v = VM_PeekValue(f->sp); f->sp += 16; return v; }
inline int32_t VM_PeekI32(const uint8_t* at) { int32_t v; memcpy(&v, at, 4); return v; }

// ---- string handles ---------------------------------------------------------------
// A ".s" stack value is a handle: 0 stands for an absent string, any other
// value for one live string record the handle holds one reference of.

// A handle that takes over one reference of the record (null gives 0).
uint32_t VMStr_Adopt(CSharedString* record);
// A handle of a new record holding a copy of the text.
uint32_t VMStr_New(const char* text, size_t length);
CSharedString* VMStr_Get(uint32_t handle);
// The handle's record with its reference; the handle is freed.
CSharedString* VMStr_Take(uint32_t handle);
// Drops the reference and frees the handle.
void VMStr_Release(uint32_t handle);
// The text of a handle ("" for an absent string) and its length.
const char* VMStr_Text(uint32_t handle, int32_t* length = nullptr);
// Live handles (tests).
int32_t VMStr_LiveCount();

// ---- what the handlers share ----------------------------------------------------

// Pops a value of the type as a script value (the caller owns it): .d .f .i
// as numbers, .l as a number (or, with keepLong, as an int64), .b as a bool,
// .s as a string that takes the handle's reference, .v as it is.
RValue VM_PopAsValue(VM_FRAME* f, int type, bool keepLong);
// Pushes a script value (taken over) as a value of the type, converted as
// conv does (to .s a new string record).
void VM_PushConverted(VM_FRAME* f, int type, RValue* value);
// Releases one value of the item kind at the top of the stack.
void VM_DropItem(VM_FRAME* f, uint8_t item);

// The running code's locals object, made when first needed (a unit whose
// code names no locals never makes one).
KQObjectBase* VM_MakeLocals(VM_FRAME* f);
inline KQObjectBase* VM_Locals(VM_FRAME* f) { return f->locals ? f->locals : VM_MakeLocals(f); }

// Whether a comparison of kind 1 to 6 (<, <=, ==, !=, >=, >) holds for the
// difference left - right, within e.
bool VM_CompareHolds(int kind, double diff, double e);

// The object runtime's seam, with its defaults.
const VMObjectRuntime& VM_Runtime();
void VM_RuntimeMissing(VM_FRAME* f);

// Ends the run at once, releasing what every level left on the stack; at is
// the instruction whose start the innermost level's stack stands at (null:
// at its end).
void VM_AbandonRun(VM_FRAME* f, const VMInsn* at);

// The stack items of the innermost level standing at the start of `at` (the
// verifier's view), kept for the next question at the same place. Items()
// is null for a place the verifier does not reach. The view is the one of a
// walk that accepts every index, enough for a place that was reached; with
// strict, the walk the unit was accepted by, so a place is only given when
// that walk reached it.
class VMStackItems {
public:
    explicit VMStackItems(bool strict = false) : m_strict(strict) {}
    ~VMStackItems();
    VMStackItems(const VMStackItems&) = delete;
    VMStackItems& operator=(const VMStackItems&) = delete;
    const uint8_t* Items(const VM_FRAME* f, const VMInsn* at, int32_t* count);

private:
    bool m_strict;
    const VMInsn* m_at = nullptr;
    uint8_t* m_items = nullptr;
    int32_t m_count = 0;
};
// Releases the innermost level's items above its base, from the start of at.
void VM_ReleaseLevel(VM_FRAME* f, const VMInsn* at, VMStackItems& items);
// Leaves the innermost call of a run early: the callee's locals and try
// records go, and the caller stands at its call instruction with the
// arguments on top as they were pushed. Gives that call instruction.
const VMInsn* VM_LeaveCall(VM_FRAME* f);
// The run's resumption after VM_ArrangeUnwind chose it (f->unwinding): the
// entry to go on at, or null when the run cannot resume (it is ended then).
const VMInsn* VM_ResumeAtHandler(VM_FRAME* f, const VMInsn* at);
// What a run does once a handler set its stop flag, the handler having given
// next: without an exception to resume from, the run ends (null); with one,
// where it resumes (null when it cannot).
inline const VMInsn* VM_AfterStop(VM_FRAME* f, const VMInsn* next)
{
    if (f->unwinding) return VM_ResumeAtHandler(f, next);
    VM_AbandonRun(f, next);
    return nullptr;
}

// The handler of an instruction word, and the specialised forms the
// pre-decoder chooses.
VMHandlerFn VM_HandlerFor(const VMInsn& in);

// Handler entry points by file.
const VMInsn* VM_DoPush(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoPushLocal(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoPushGlobal(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoPushBuiltin(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoPushImmediate(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoPop(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_PopLocalFast(VM_FRAME* f, const VMInsn* in);
// push.b.v of argument0 to argument15 (in->b): a number is copied straight
// from the argument list, anything else goes through the variable's getter.
const VMInsn* VM_PushArgumentFast(VM_FRAME* f, const VMInsn* in);
// push.v local.name, push.g.v name and push.v global.name of a number
// straight from the variable's cell, anything else through VM_DoPush (or
// VM_DoPushGlobal).
const VMInsn* VM_PushLocalReadFast(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_PushGlobalFast(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_PushGlobalReadFast(VM_FRAME* f, const VMInsn* in);
// pop.v.v global.name of a number into a set global that holds none, in
// place; anything else through VM_DoPop.
const VMInsn* VM_PopGlobalFast(VM_FRAME* f, const VMInsn* in);
// push.v local.name[i] (index on the stack): a number element straight from
// the local's array, anything else through VM_DoPush.
const VMInsn* VM_PushLocalElementFast(VM_FRAME* f, const VMInsn* in);
// push.v self.name and pop.v.v self.name (in->a the id): a game variable
// in self's block of cells (KQObjectBase::KnownCell) that holds a number, or
// a built-in variable kept in a float field (Variable_FieldOf), is read or
// written in place; anything else through VM_DoPush and VM_DoPop.
const VMInsn* VM_PushSelfFast(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_PushSelfFieldFast(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_PopSelfFast(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_PopSelfFieldFast(VM_FRAME* f, const VMInsn* in);
// pop.i.v local.name[i] (index and value on the stack): a number into a
// number element of the local's own array in place, anything else through
// VM_DoPop.
const VMInsn* VM_PopLocalElementFast(VM_FRAME* f, const VMInsn* in);
// conv.v.i of a real; anything else goes through VM_DoConv.
const VMInsn* VM_ConvVarToIntFast(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoDup(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoPopNull(VM_FRAME* f, const VMInsn* in);

const VMInsn* VM_DoConv(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_ConvIntToVarFast(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoBinary(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoNeg(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoNot(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoSet(VM_FRAME* f, const VMInsn* in);

const VMInsn* VM_DoBranch(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoBranchTrue(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoBranchFalse(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoCall(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_CallBuiltinFast(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_CallScriptFast(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoPushEnv(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoPopEnv(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoRet(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoExit(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_DoBreak(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_EndOfCode(VM_FRAME* f, const VMInsn* in);

// Fused runs of frequent instructions (VM_Fused.cpp). VM_Fuse gives the
// fused handler for the run that starts at in (null for none); the run's
// first entry takes it, and the others keep their own handlers, so a jump
// into the run and the fused handler's way back (the first instruction's
// own handler, when the values are not the plain numbers it is made for)
// both behave as without fusion.
VMHandlerFn VM_Fuse(VMInsn* in, const VMInsn* end);
// The fused handlers, by where the run's first value comes from: a local
// (push.l.v) or one of argument0 to argument15 (push.b.v).
enum class VMFSource { Local, Argument };
template <VMFSource S>
const VMInsn* VM_FusedConstOp(VM_FRAME* f, const VMInsn* in);
// The same as VM_FusedConstOp where a script call follows (the dispatch goes
// on straight into the call).
template <VMFSource S>
const VMInsn* VM_FusedConstOpCall(VM_FRAME* f, const VMInsn* in);
template <VMFSource S>
const VMInsn* VM_FusedAssignConstOp(VM_FRAME* f, const VMInsn* in);
template <VMFSource S>
const VMInsn* VM_FusedConstBranch(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedBinaryPopLocal(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedLocalIndexPush(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedIndexAndElement(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedElementCompound(VM_FRAME* f, const VMInsn* in);
// A b to the fused compare-and-branch of a local runs both (VM_FuseBranch
// gives its handler once every run is fused, null for another entry).
VMHandlerFn VM_FuseBranch(const VMInsn* in);
const VMInsn* VM_FusedBranchToConstBranch(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedLocalElementAt(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedBinaryPopLocalElement(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedElementOpPopElement(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedElementConstBranch(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedBinaryReturn(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedArgumentReturn(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedTopConstOp(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_FusedTopConstBranch(VM_FRAME* f, const VMInsn* in);

// Calls and returns (VM_Exec.cpp).
// Starts a bytecode call of the script with the argc arguments at the stack
// pointer; gives the callee's first entry (or the next one of the caller when
// no call was made).
const VMInsn* VM_CallScriptCode(VM_FRAME* f, const VMInsn* in, CScript* script, int32_t argc,
                                KQObjectBase* locals, KQObjectBase* thisObject);
// Makes room on the stack for a call of the script with argc arguments, as
// the call instruction `in` starts. False when the stack limit ended the run
// (everything on the stack is released then).
bool VM_ReserveCall(VM_FRAME* f, const VMInsn* in, CScript* script, int32_t argc);
// Pops the innermost call record; the returned value (16 bytes, taken over)
// becomes the caller's result. Gives the caller's next entry.
const VMInsn* VM_ReturnFromCall(VM_FRAME* f, const RValue& value);

// The pump every 4096th branch, counted in g_VMBranches since start-up;
// false once a branch budget (VM_SetBranchBudget) is spent.
bool VM_CountBranch();
// A branch past the budget: the run's runtime error; gives the next entry.
const VMInsn* VM_BranchBudgetSpent(VM_FRAME* f, const VMInsn* next);
extern uint32_t g_VMBranches;

// Runs a frame from an entry to the end of its run with threaded dispatch
// (VM_Dispatch.cpp): the fast parts of the frequent handlers (VM_Fast.h)
// in its own body, every other handler through its entry's function.
void VM_RunThreaded(VM_FRAME* f, const VMInsn* in);
// The dispatch's place for an entry whose handler is fn.
const void* VM_ThreadedLabel(VMHandlerFn fn);

// The handlers of constant pushes (VM_Predecode.cpp).
const VMInsn* VM_PushDouble(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_PushLong(VM_FRAME* f, const VMInsn* in);
const VMInsn* VM_PushWord(VM_FRAME* f, const VMInsn* in);

// The debugger link's part of the dispatch loop (VM_Debug.cpp): the loop
// that honours breakpoints and stepping.
void VM_DispatchDebug(VM_FRAME* f, const VMInsn* in);
bool VM_DebuggerConnected();
