// The fast parts of the frequent handlers, inline: the threaded dispatch
// (VM_Dispatch.cpp) runs them in its own body, and each handler function
// runs its fast part before its full form. A fast part either does the
// instruction exactly as its handler would and gives the next entry, or
// changes nothing and gives VMF_NotHandled(), and the handler's full form
// runs. No fast part calls out, raises an error or stops the run, so the
// dispatch tests the stop flag only after what may set it: the full forms,
// calls and returns. Not for use outside runner/VM/.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Code/Code_Compare.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Operators.h"
#include "Code/Code_Variable.h"
#include "Code/Code_Main.h"
#include "Object/Object_Base.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Global.h"
#include "VM/VM_Internal.h"

// The entry a fast part gives when it leaves the instruction to the full form.
[[gnu::always_inline]] inline const VMInsn* VMF_NotHandled()
{
    static const VMInsn none{};
    return &none;
}

// A handler made of a fast part and the full form that takes what it leaves.
using VMFastFn = const VMInsn* (*)(VM_FRAME* f, const VMInsn* in);
template <VMFastFn Fast, VMFastFn Full>
[[gnu::always_inline]] inline const VMInsn* VMF_ThenFull(VM_FRAME* f, const VMInsn* in)
{
    const VMInsn* next = Fast(f, in);
    return next != VMF_NotHandled() ? next : Full(f, in);
}

// Every 4096th branch runs the pump (VM_CountBranch), which the full forms do.
[[gnu::always_inline]] inline bool VMF_BranchWithoutPump()
{
    if ((g_VMBranches & 0xfff) == 0xfff) return false;
    ++g_VMBranches;
    return true;
}

// ---- values on the stack -------------------------------------------------------------

[[gnu::always_inline]] inline bool VMF_PlainKind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
           kind == VALUE_UNDEFINED || kind == VALUE_UNSET;
}

// A number operand of an operator: a real script value, a .d or a .i.
[[gnu::always_inline]] inline bool VMF_Number(const uint8_t* at, int type, double* out, bool* isValue)
{
    switch (type) {
    case VMT_VAR: {
        uint32_t kind;
        memcpy(&kind, at + 12, 4);
        if (kind != VALUE_REAL) return false;
        memcpy(out, at, 8);
        *isValue = true;
        return true;
    }
    case VMT_DOUBLE: memcpy(out, at, 8); return true;
    case VMT_INT: {
        int32_t i;
        memcpy(&i, at, 4);
        *out = i;
        return true;
    }
    default: return false;
    }
}

// ---- locals and arguments --------------------------------------------------------------

// The slot of local id (one the code names) in the locals the run made for
// the code; null while it has none (VM_FRAME::localSlots).
[[gnu::always_inline]] inline RValue* VMF_LocalCell(VM_FRAME* f, int32_t id)
{
    RValue* slots = f->localSlots;
    return slots ? slots + (id - kVariableIdBase) : nullptr;
}

// push.l.v of a number.
[[gnu::always_inline]] inline const VMInsn* VMF_PushLocal(VM_FRAME* f, const VMInsn* in)
{
    const RValue* slot = VMF_LocalCell(f, in->a);
    if (!slot) return VMF_NotHandled();
    switch (slot->kind) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: VM_PushValue(f, *slot); return in + 1;
    default: return VMF_NotHandled();
    }
}

// push.v local.name of a number: the local's bits, with the read's flags
// cleared as the read through the reference clears them.
[[gnu::always_inline]] inline const VMInsn* VMF_PushLocalRead(VM_FRAME* f, const VMInsn* in)
{
    const RValue* slot = VMF_LocalCell(f, in->a);
    if (!slot) return VMF_NotHandled();
    const uint32_t kind = slot->Kind();
    if (kind != VALUE_REAL && kind != VALUE_INT64 && kind != VALUE_BOOL) return VMF_NotHandled();
    g_ArrayAccessFailure.failed = 0;
    Variable_ClearTargetNotFound();
    VM_PushValue(f, *slot);
    return in + 1;
}

// The cell of global id in the global scope's own slots (null when the scope
// keeps its variables otherwise).
[[gnu::always_inline]] inline const RValue* VMF_GlobalCell(int32_t id)
{
    const KQObjectBase* g = Variable_GlobalScope();
    const int32_t index = id - kVariableIdBase;
    if (!g || !g->slots || index < 0 || index >= g->length) return nullptr;
    return &g->slots[index];
}

// push.g.v name (Read false) and push.v global.name (Read true, the read's
// flags cleared) of a number: the global's bits.
template <bool Read>
[[gnu::always_inline]] inline const VMInsn* VMF_PushGlobal(VM_FRAME* f, const VMInsn* in)
{
    const RValue* cell = VMF_GlobalCell(in->a);
    if (!cell) return VMF_NotHandled();
    const uint32_t kind = cell->Kind();
    if (kind != VALUE_REAL && kind != VALUE_INT64 && kind != VALUE_BOOL) return VMF_NotHandled();
    if constexpr (Read) {
        g_ArrayAccessFailure.failed = 0;
        Variable_ClearTargetNotFound();
    }
    VM_PushValue(f, *cell);
    return in + 1;
}

// pop.v.v global.name of a number into a set cell of the global scope's own
// slots that holds nothing to release: the bits, with the cell's flags kept
// as the global write keeps them.
[[gnu::always_inline]] inline const VMInsn* VMF_PopGlobal(VM_FRAME* f, const VMInsn* in)
{
    auto* cell = const_cast<RValue*>(VMF_GlobalCell(in->a));
    const RValue value = VM_PeekValue(f->sp);
    if (!cell || !VMF_PlainKind(value.kind) || value.kind == VALUE_UNSET || cell->Kind() == VALUE_UNSET ||
        RValue_HoldsReference(cell))
        return VMF_NotHandled();
    f->sp += 16;
    g_ArrayAccessFailure.failed = 0;
    const uint32_t flags = cell->flags;
    *cell = value;
    cell->flags = flags;
    return in + 1;
}

// pop.v.v local.name of a number into a cell that holds none.
[[gnu::always_inline]] inline const VMInsn* VMF_PopLocal(VM_FRAME* f, const VMInsn* in)
{
    RValue* slot = VMF_LocalCell(f, in->a);
    const RValue value = VM_PeekValue(f->sp);
    if (!slot || !VMF_PlainKind(value.kind) || !VMF_PlainKind(slot->kind)) return VMF_NotHandled();
    f->sp += 16;
    *slot = value;
    return in + 1;
}

// push.b.v argumentN (in->b) of a number.
[[gnu::always_inline]] inline const VMInsn* VMF_PushArgument(VM_FRAME* f, const VMInsn* in)
{
    if (in->b >= g_ScriptArguments.count) return VMF_NotHandled();
    const RValue* argument = g_ScriptArguments.values[in->b];
    const uint32_t kind = argument->Kind();
    if (kind != VALUE_REAL && kind != VALUE_INT64 && kind != VALUE_BOOL) return VMF_NotHandled();
    VM_PushValue(f, *argument);
    return in + 1;
}

// The number element [packed] in range of local id's array, with what the
// element's read does besides (the flags cleared, an ownerless record given
// the local as its owner); null, with nothing done, otherwise.
[[gnu::always_inline]] inline const RValue* VMF_ReadLocalElement(VM_FRAME* f, int32_t id, int32_t packed)
{
    RValue* slot = VMF_LocalCell(f, id);
    if (!slot) return nullptr;
    CSharedArray* record = slot->Kind() == VALUE_ARRAY ? slot->pArr : nullptr;
    int32_t i, j;
    Variable_SplitIndex(packed, &i, &j);
    if (!record || i < 0 || i >= record->rowCount || j < 0 || j >= record->rows[i].length) return nullptr;
    const RValue& element = record->rows[i].items[j];
    const uint32_t kind = element.Kind();
    if (kind != VALUE_REAL && kind != VALUE_INT64 && kind != VALUE_BOOL) return nullptr;
    g_ArrayAccessFailure.failed = 0;
    Variable_ClearTargetNotFound();
    if (!record->owner) record->owner = slot;
    return &element;
}

// push.v local.name[i] of a number element in range.
[[gnu::always_inline]] inline const VMInsn* VMF_PushLocalElement(VM_FRAME* f, const VMInsn* in)
{
    const RValue* element = VMF_ReadLocalElement(f, VM_RefId(in->op.u), VM_PeekI32(f->sp));
    if (!element) return VMF_NotHandled();
    f->sp += 4;
    VM_PushValue(f, *element);
    return in + 1;
}

// pop.i.v local.name[i] of a number into a number element of the local's own
// array: the element takes the value's bits, as the write through the
// reference stores a number.
[[gnu::always_inline]] inline const VMInsn* VMF_PopLocalElement(VM_FRAME* f, const VMInsn* in)
{
    RValue* slot = VMF_LocalCell(f, in->a);
    const RValue value = VM_PeekValue(f->sp);
    const uint32_t kind = value.Kind();
    if (!slot || (kind != VALUE_REAL && kind != VALUE_INT64 && kind != VALUE_BOOL)) return VMF_NotHandled();
    RValue* element = Variable_OwnedNumberElement(slot, VM_PeekI32(f->sp + 16));
    if (!element) return VMF_NotHandled();
    f->sp += 20;
    g_ArrayAccessFailure.failed = 0;
    *element = value;
    return in + 1;
}

// ---- self ---------------------------------------------------------------------------------

[[gnu::always_inline]] inline bool VMF_PlainNumber(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL; }

// push.v self.name of a number in self's block of cells: the cell's bits,
// with the read's flags cleared as a read clears them.
[[gnu::always_inline]] inline const VMInsn* VMF_PushSelf(VM_FRAME* f, const VMInsn* in)
{
    auto* self = reinterpret_cast<KQObjectBase*>(f->self);
    if (!self || self->properties) return VMF_NotHandled();
    const RValue* cell = self->KnownCell(in->a - kVariableIdBase);
    if (!cell || !VMF_PlainNumber(cell->Kind())) return VMF_NotHandled();
    g_ArrayAccessFailure.failed = 0;
    Variable_ClearTargetNotFound();
    VM_PushValue(f, *cell);
    return in + 1;
}

// push.v self.name of a built-in variable kept in a float field.
[[gnu::always_inline]] inline const VMInsn* VMF_PushSelfField(VM_FRAME* f, const VMInsn* in)
{
    const BUILTIN_VARIABLE* entry = Variable_FieldOf(reinterpret_cast<KQObjectBase*>(f->self), in->a);
    if (!entry) return VMF_NotHandled();
    g_ArrayAccessFailure.failed = 0;
    Variable_ClearTargetNotFound();
    VM_PushValue(f, RValue_Real(f->self->*entry->field));
    return in + 1;
}

// pop.v.v self.name of a number into a block cell that holds nothing to
// release: the write's copy of its bits, and nothing of the popped value
// left to free.
[[gnu::always_inline]] inline const VMInsn* VMF_PopSelf(VM_FRAME* f, const VMInsn* in)
{
    auto* self = reinterpret_cast<KQObjectBase*>(f->self);
    if (!self || self->properties) return VMF_NotHandled();
    RValue* cell = self->KnownCell(in->a - kVariableIdBase);
    const RValue value = VM_PeekValue(f->sp);
    if (!cell || !VMF_PlainNumber(value.Kind()) || RValue_HoldsReference(cell)) return VMF_NotHandled();
    f->sp += 16;
    g_ArrayAccessFailure.failed = 0;
    *cell = value;
    return in + 1;
}

// pop.v.v self.name of a real into a built-in variable kept in a float
// field whose setter only stores it (Variable_StoreField). The position's
// store may queue the instance for the collision structures: the service
// it calls keeps only the instance.
[[gnu::always_inline]] inline const VMInsn* VMF_PopSelfField(VM_FRAME* f, const VMInsn* in)
{
    const BUILTIN_VARIABLE* entry = Variable_FieldOf(reinterpret_cast<KQObjectBase*>(f->self), in->a);
    RValue value = VM_PeekValue(f->sp);
    if (!entry || entry->fieldStore == BUILTIN_STORE_SETTER || value.Kind() != VALUE_REAL) return VMF_NotHandled();
    f->sp += 16;
    g_ArrayAccessFailure.failed = 0;
    Variable_StoreField(f->self, entry, &value);
    return in + 1;
}

// ---- conversions, operators and comparisons -----------------------------------------

[[gnu::always_inline]] inline const VMInsn* VMF_ConvIntToVar(VM_FRAME* f, const VMInsn* in)
{
    const int32_t v = VM_PopI32(f);
    VM_PushValue(f, RValue_Real(v));
    return in + 1;
}

// conv.v.i of a real, as an index is converted.
[[gnu::always_inline]] inline const VMInsn* VMF_ConvVarToInt(VM_FRAME* f, const VMInsn* in)
{
    uint32_t kind;
    memcpy(&kind, f->sp + 12, 4);
    if ((kind & KIND_MASK) != VALUE_REAL) return VMF_NotHandled();
    double d;
    memcpy(&d, f->sp, 8);
    f->sp += 16;
    VM_PushI32(f, Real_ToElementIndex(d));
    return in + 1;
}

// add, sub, mul, div and mod of numbers where one operand is a double: the
// result is a double (a script value when an operand was one).
[[gnu::always_inline]] inline const VMInsn* VMF_Binary(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    const int handler = VM_HandlerOf(w);
    if ((w & 0x0f00) != 0 || !(handler == VMH_ADD || handler == VMH_SUB || handler == VMH_MUL ||
                               handler == VMH_DIV || handler == VMH_MOD))
        return VMF_NotHandled();
    const int t1 = VM_Type1(w), t2 = VM_Type2(w);
    const int32_t rightSize = VM_StackSize(t1);
    double a = 0, b = 0;
    bool av = false, bv = false;
    if (!VMF_Number(f->sp, t1, &b, &bv) || !VMF_Number(f->sp + rightSize, t2, &a, &av) ||
        !(av || bv || t1 == VMT_DOUBLE || t2 == VMT_DOUBLE) || (handler == VMH_MOD && std::fabs(b) < 1e-10))
        return VMF_NotHandled();
    double r;
    switch (handler) {
    case VMH_ADD: r = a + b; break;
    case VMH_SUB: r = a - b; break;
    case VMH_MUL: r = a * b; break;
    case VMH_DIV: r = a / b; break;
    default: r = Script_Remainder(a, b); break;
    }
    f->sp += rightSize + VM_StackSize(t2);
    if (av || bv) VM_PushValue(f, RValue_Real(r));
    else VM_PushF64(f, r);
    return in + 1;
}

[[gnu::always_inline]] inline bool VMF_CompareHolds(int kind, double diff, double e)
{
    switch (kind) {
    case 1: return diff < -e;
    case 2: return diff <= e;
    case 3: return std::fabs(diff) <= e;
    case 4: return std::fabs(diff) > e;
    case 5: return diff >= -e;
    case 6: return diff > e;
    default: return false;
    }
}

// A comparison of two numbers: their difference against the epsilon.
[[gnu::always_inline]] inline const VMInsn* VMF_Set(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    const int kind = VM_SubField(w) & 0x0f;
    if (kind < 1 || kind > 6) return VMF_NotHandled();
    const int t1 = VM_Type1(w), t2 = VM_Type2(w);
    const int32_t rightSize = VM_StackSize(t1);
    double a = 0, b = 0;
    bool av = false, bv = false;
    if (!VMF_Number(f->sp, t1, &b, &bv) || !VMF_Number(f->sp + rightSize, t2, &a, &av)) return VMF_NotHandled();
    f->sp += rightSize + VM_StackSize(t2);
    VM_PushI32(f, VMF_CompareHolds(kind, a - b, g_MathEpsilon) ? 1 : 0);
    return in + 1;
}


// ---- calls and returns ---------------------------------------------------------------

extern bool g_VMTrace;
extern VMServices g_VMServices;

// The profiler samples (its flag, or its question when it gives none).
inline bool VM_ProfilingNow()
{
    const VMServices& s = g_VMServices;
    if (s.profilingFlag) return *s.profilingFlag;
    return s.profiling && s.profiling();
}

// Room kept beyond a unit's verified depth: the 4-byte move that aligns
// call arguments, and a returned value that becomes 16 bytes.
constexpr int64_t kVMSlack = 64;

// The bytes a call record with argc argument pointers takes.
inline int64_t VM_RecordBytes(int32_t argc) { return static_cast<int64_t>(sizeof(VMCallRecord)) + int64_t{argc} * 8 + 16; }

// Places a call record below argc arguments at the stack pointer (moving
// them down 4 bytes first when they lie off 8-byte alignment), fills in the
// caller's state and makes the arguments the current argument list.
[[gnu::always_inline]] inline VMCallRecord* VM_PushRecord(VM_FRAME* f, int32_t argc, const VMInsn* call)
{
    uint8_t* argsEnd = f->sp + static_cast<size_t>(argc) * 16;
    int32_t shift = 0;
    if (reinterpret_cast<uintptr_t>(f->sp) & 7) {
        memmove(f->sp - 4, f->sp, static_cast<size_t>(argc) * 16);
        f->sp -= 4;
        shift = 4;
    }
    auto* args = reinterpret_cast<RValue*>(f->sp);
    auto* rec = reinterpret_cast<VMCallRecord*>(
        reinterpret_cast<uintptr_t>(f->sp - sizeof(VMCallRecord) - static_cast<size_t>(argc) * 8) & ~uintptr_t{15});
    // Every field is written; the last two have no caller's state.
    rec->savedNext = call ? call + 1 : nullptr;
    rec->savedCode = f->code;
    rec->savedFrameBase = f->frameBase;
    rec->savedArgs = g_ScriptArguments;
    rec->savedSelf = f->self;
    rec->savedOther = f->other;
    rec->savedLocals = f->locals;
    rec->argsEnd = argsEnd;
    rec->argc = argc;
    rec->shift = static_cast<uint8_t>(shift);
    rec->savedLocalsPassed = static_cast<uint8_t>(f->localsPassed);
    rec->thisObject = nullptr;
    rec->tryRecord = nullptr;
    RValue** list = rec->Arguments();
    if (argc == 1) list[0] = args;  // the most frequent count, without the loop
    else
        for (int32_t i = 0; i < argc; ++i) list[i] = &args[i];
    g_ScriptArguments.count = argc;
    g_ScriptArguments.values = argc > 0 ? list : nullptr;
    f->frameBase = rec;
    f->sp = reinterpret_cast<uint8_t*>(rec);
    return rec;
}

// Leaves the innermost record: the callee's locals and try records go, the
// caller's state comes back from the record (which stays where it is on the
// stack).
[[gnu::always_inline]] inline void VM_RestoreCaller(VM_FRAME* f)
{
    VMCallRecord& rec = *f->frameBase;
    if (rec.tryRecord) VM_FreeTryRecords(&rec);
    if (!f->localsPassed && f->locals) KQObjectBase_Free(f->locals);
    f->code = rec.savedCode;
    f->self = rec.savedSelf;
    f->other = rec.savedOther;
    f->locals = rec.savedLocals;
    f->localsPassed = rec.savedLocalsPassed;
    f->localSlots = !rec.savedLocalsPassed && rec.savedLocals ? rec.savedLocals->slots : nullptr;
    f->frameBase = rec.savedFrameBase;
    g_ScriptArguments = rec.savedArgs;
}


// The return into the caller with the value (16 bytes, taken over) as the
// call's result, after the profiler's section ended: the caller's state
// comes back, the arguments are released, the value takes their place.
[[gnu::always_inline]] inline const VMInsn* VMF_ReturnFromCall(VM_FRAME* f, const RValue& value)
{
    --f->depth;
    // What the return needs of the record, read before the caller's state
    // comes back from it; the record lies below the arguments, so nothing
    // here writes over it.
    const VMCallRecord& rec = *f->frameBase;
    uint8_t* argsEnd = rec.argsEnd;
    const int32_t argc = rec.argc;
    const VMInsn* next = rec.savedNext;
    auto* args = reinterpret_cast<RValue*>(argsEnd - static_cast<size_t>(argc) * 16 - rec.shift);
    VM_RestoreCaller(f);
    if (argc == 1) {
        const uint32_t kind = args[0].Kind();
        if (kind >= VALUE_STRING && kind <= VALUE_PTR) RValue::Free(&args[0]);
    } else {
        for (int32_t i = 0; i < argc; ++i) {
            const uint32_t kind = args[i].Kind();
            if (kind >= VALUE_STRING && kind <= VALUE_PTR) RValue::Free(&args[i]);
        }
    }
    f->sp = argsEnd - 16;
    VM_StoreValue(f->sp, value);
    return next;
}

// call.i of a script (in->op.i its id, in->a the argument count) whose code
// is pre-decoded and prepared, with room on the stack, while no trace, no
// profiler and no object runtime asks for more: VM_CallScriptCode's call.
[[gnu::always_inline]] inline const VMInsn* VMF_CallScript(VM_FRAME* f, const VMInsn* in)
{
    const int32_t index = in->op.i - kScriptIdBase;
    if (index < 0 || index >= g_ScriptCount || ObjectRuntimeEnabled || g_VMTrace || VM_ProfilingNow())
        return VMF_NotHandled();
    CScript* script = g_Scripts[index];
    CCode* code = script ? script->code : nullptr;
    VMBuffer* buffer = code ? code->code : nullptr;
    const VMDecoded* decoded = VM_DecodedOf(buffer);
    if (!decoded || buffer->size == 0 || (!decoded->debugPrepared && !code->lineTable)) return VMF_NotHandled();
    const int32_t argc = in->a;
    if (f->sp - f->stack < VM_RecordBytes(argc) + decoded->maxDepth + kVMSlack) return VMF_NotHandled();
    VM_PushRecord(f, argc, in);
    f->code = code;
    f->localsPassed = 0;
    f->locals = nullptr;
    f->localSlots = nullptr;
    ++f->depth;
    return decoded->entry;
}

// The value ret.v returns inside a call while the profiler does not sample,
// popped; false, with nothing done, otherwise. The dispatch then returns it
// (VMF_ReturnFromCall) at one place for every form of the return.
[[gnu::always_inline]] inline bool VMF_ReturnValue(VM_FRAME* f, const VMInsn* in, RValue* out)
{
    if (f->depth == 0 || VM_Type1(in->word) != VMT_VAR || VM_ProfilingNow()) return false;
    *out = VM_PopValue(f);
    return true;
}
[[gnu::always_inline]] inline const VMInsn* VMF_Return(VM_FRAME* f, const VMInsn* in)
{
    RValue value;
    return VMF_ReturnValue(f, in, &value) ? VMF_ReturnFromCall(f, value) : VMF_NotHandled();
}

// ---- branches ---------------------------------------------------------------------------

[[gnu::always_inline]] inline const VMInsn* VMF_Branch(VM_FRAME*, const VMInsn* in)
{
    return VMF_BranchWithoutPump() ? in->jump : VMF_NotHandled();
}
[[gnu::always_inline]] inline const VMInsn* VMF_BranchTrue(VM_FRAME* f, const VMInsn* in)
{
    if (!VMF_BranchWithoutPump()) return VMF_NotHandled();
    return VM_PopI32(f) != 0 ? in->jump : in + 1;
}
[[gnu::always_inline]] inline const VMInsn* VMF_BranchFalse(VM_FRAME* f, const VMInsn* in)
{
    if (!VMF_BranchWithoutPump()) return VMF_NotHandled();
    return VM_PopI32(f) == 0 ? in->jump : in + 1;
}

// ---- fused runs (VM_Fused.cpp) ---------------------------------------------------------
// Each takes its run whole while its values are plain numbers; otherwise
// the full form runs the run's first instruction on its own.

template <VMFSource S>
[[gnu::always_inline]] inline const RValue* VMF_SourceCell(VM_FRAME* f, const VMInsn* in)
{
    if constexpr (S == VMFSource::Argument)
        return in->b < g_ScriptArguments.count ? g_ScriptArguments.values[in->b] : nullptr;
    else
        return VMF_LocalCell(f, in->a);
}

// The arithmetic of a fused run (add, sub, mul, div or mod of reals); false
// for a divisor of mod that the full handler reports.
[[gnu::always_inline]] inline bool VMF_Compute(int handler, double a, double b, double* r)
{
    switch (handler) {
    case VMH_ADD: *r = a + b; return true;
    case VMH_SUB: *r = a - b; return true;
    case VMH_MUL: *r = a * b; return true;
    case VMH_DIV: *r = a / b; return true;
    default:
        if (std::fabs(b) < 1e-10) return false;
        *r = Script_Remainder(a, b);
        return true;
    }
}

// push a; push c; op  ->  a op c on the stack
template <VMFSource S>
[[gnu::always_inline]] inline const VMInsn* VMF_LocalConstOp(VM_FRAME* f, const VMInsn* in)
{
    const RValue* a = VMF_SourceCell<S>(f, in);
    double r;
    if (!a || a->kind != VALUE_REAL || !VMF_Compute(VM_HandlerOf(in[2].word), a->val, in->k, &r))
        return VMF_NotHandled();
    VM_PushValue(f, RValue_Real(r));
    return in + 3;
}

// push a; push c; op; pop b  ->  b = a op c
template <VMFSource S>
[[gnu::always_inline]] inline const VMInsn* VMF_LocalAssignConstOp(VM_FRAME* f, const VMInsn* in)
{
    const RValue* a = VMF_SourceCell<S>(f, in);
    RValue* b = VMF_LocalCell(f, in[3].a);
    double r;
    if (!a || !b || a->kind != VALUE_REAL || !VMF_PlainKind(b->kind) ||
        !VMF_Compute(VM_HandlerOf(in[2].word), a->val, in->k, &r))
        return VMF_NotHandled();
    *b = RValue_Real(r);
    return in + 4;
}

// push a; push c; set k; bt/bf  ->  the comparison's branch
template <VMFSource S>
[[gnu::always_inline]] inline const VMInsn* VMF_LocalConstBranch(VM_FRAME* f, const VMInsn* in)
{
    const RValue* a = VMF_SourceCell<S>(f, in);
    if (!a || a->kind != VALUE_REAL || !VMF_BranchWithoutPump()) return VMF_NotHandled();
    const bool holds = VMF_CompareHolds(VM_SubField(in[2].word) & 0x0f, a->val - in->k, g_MathEpsilon);
    const bool branchIfTrue = VM_HandlerOf(in[3].word) == VMH_BT;
    return holds == branchIfTrue ? in[3].jump : in + 4;
}

// The variable an index of a fused run comes from, by the push that reads
// it (VMInsn::b of the push, set by the pre-decoder): push.l.v k, push.v
// local.k, push.v self.k, push.v global.k and push.g.v k.
enum VMIndexFrom : int32_t {
    kVMIndexNone = 0,
    kVMIndexLocal,       // push.l.v
    kVMIndexLocalRead,   // push.v local.name
    kVMIndexSelf,        // push.v self.name of a game variable
    kVMIndexGlobalRead,  // push.v global.name
    kVMIndexGlobal,      // push.g.v
};

// The cell the index push `from` reads, with what its read does besides (the
// reads through a reference clear their flags); null, with nothing done,
// when the push's own handler is to read it.
[[gnu::always_inline]] inline const RValue* VMF_IndexCell(VM_FRAME* f, const VMInsn& from)
{
    const RValue* cell;
    switch (from.b) {
    case kVMIndexLocal: return VMF_LocalCell(f, from.a);
    case kVMIndexGlobal: return VMF_GlobalCell(from.a);
    case kVMIndexLocalRead: cell = VMF_LocalCell(f, from.a); break;
    case kVMIndexGlobalRead: cell = VMF_GlobalCell(from.a); break;
    case kVMIndexSelf: {
        const auto* self = reinterpret_cast<const KQObjectBase*>(f->self);
        cell = self && !self->properties ? self->KnownCell(from.a - kVariableIdBase) : nullptr;
        break;
    }
    default: return nullptr;
    }
    if (!cell || cell->kind != VALUE_REAL) return nullptr;
    g_ArrayAccessFailure.failed = 0;
    Variable_ClearTargetNotFound();
    return cell;
}

// The index the push `from` gives with conv.v.i after it, while its
// variable holds a real.
[[gnu::always_inline]] inline bool VMF_LocalIndex(VM_FRAME* f, const VMInsn& from, int32_t* out)
{
    const RValue* slot = VMF_IndexCell(f, from);
    if (!slot || slot->kind != VALUE_REAL) return false;
    *out = Real_ToElementIndex(slot->val);
    return true;
}

// Whether two index pushes read the same variable (one conversion serves both).
[[gnu::always_inline]] inline bool VMF_SameIndex(const VMInsn& a, const VMInsn& b) { return a.a == b.a && a.b == b.b; }

// push.l.v k; conv.v.i  ->  the index k on the stack
[[gnu::always_inline]] inline const VMInsn* VMF_LocalIndexPush(VM_FRAME* f, const VMInsn* in)
{
    int32_t index;
    if (!VMF_LocalIndex(f, in[0], &index)) return VMF_NotHandled();
    VM_PushI32(f, index);
    return in + 2;
}

// push.l.v k; conv.v.i; push.v local.a[]  ->  a[k] on the stack
[[gnu::always_inline]] inline const VMInsn* VMF_LocalElementAt(VM_FRAME* f, const VMInsn* in)
{
    int32_t index;
    const RValue* element = VMF_LocalIndex(f, in[0], &index) ? VMF_ReadLocalElement(f, in[2].a, index) : nullptr;
    if (!element) return VMF_NotHandled();
    VM_PushValue(f, *element);
    return in + 3;
}

// push.l.v j; conv.v.i; push.l.v k; conv.v.i; push.v local.a[]  ->  the
// index j and a[k] on the stack
[[gnu::always_inline]] inline const VMInsn* VMF_IndexAndElement(VM_FRAME* f, const VMInsn* in)
{
    int32_t first, index;
    const RValue* element = VMF_LocalIndex(f, in[0], &first) && VMF_LocalIndex(f, in[2], &index)
                                ? VMF_ReadLocalElement(f, in[4].a, index)
                                : nullptr;
    if (!element) return VMF_NotHandled();
    VM_PushI32(f, first);
    VM_PushValue(f, *element);
    return in + 5;
}

// push.l.v i; conv.v.i; push.l.v j; conv.v.i; push.v local.a[]; push.l.v k;
// conv.v.i; push.v local.b[]; op.v.v; pop.i.v local.c[]  ->  c[i] = a[j] op
// b[k], of reals, into a number element of c's own array
[[gnu::always_inline]] inline const VMInsn* VMF_ElementCompound(VM_FRAME* f, const VMInsn* in)
{
    // One local's index is converted once (c[i] = c[i] op b[i] and the like).
    int32_t i, j, k;
    if (!VMF_LocalIndex(f, in[0], &i)) return VMF_NotHandled();
    if (VMF_SameIndex(in[2], in[0])) j = i;
    else if (!VMF_LocalIndex(f, in[2], &j)) return VMF_NotHandled();
    if (VMF_SameIndex(in[5], in[2])) k = j;
    else if (!VMF_LocalIndex(f, in[5], &k)) return VMF_NotHandled();
    const RValue* a = VMF_ReadLocalElement(f, in[4].a, j);
    const RValue* b = a ? VMF_ReadLocalElement(f, in[7].a, k) : nullptr;
    double r;
    if (!b || a->kind != VALUE_REAL || b->kind != VALUE_REAL ||
        !VMF_Compute(VM_HandlerOf(in[8].word), a->val, b->val, &r))
        return VMF_NotHandled();
    // The store goes to the element just read when it is the same one of an
    // array its local owns (the read gave an ownerless record its local).
    RValue* element;
    RValue* slot = VMF_LocalCell(f, in[9].a);
    if (in[9].a == in[4].a && i == j) element = slot->pArr->owner == slot ? const_cast<RValue*>(a) : nullptr;
    else element = slot ? Variable_OwnedNumberElement(slot, i) : nullptr;
    if (!element) return VMF_NotHandled();
    *element = RValue_Real(r);
    return in + 10;
}

// op.v.v; pop.i.v local.a[]  ->  a[i] = (top two) op, into a number element
// of the local's own array (the index below the operands)
[[gnu::always_inline]] inline const VMInsn* VMF_BinaryPopLocalElement(VM_FRAME* f, const VMInsn* in)
{
    const RValue right = VM_PeekValue(f->sp);
    const RValue left = VM_PeekValue(f->sp + 16);
    RValue* slot = VMF_LocalCell(f, in[1].a);
    double r;
    if (right.kind != VALUE_REAL || left.kind != VALUE_REAL || !slot ||
        !VMF_Compute(VM_HandlerOf(in->word), left.val, right.val, &r))
        return VMF_NotHandled();
    RValue* element = Variable_OwnedNumberElement(slot, VM_PeekI32(f->sp + 32));
    if (!element) return VMF_NotHandled();
    f->sp += 36;
    g_ArrayAccessFailure.failed = 0;
    *element = RValue_Real(r);
    return in + 2;
}

// push.l.v k; conv.v.i; push.v local.a[]; op.v.v; pop.i.v local.b[]  ->
// b[i] = (the real on top) op a[k], into a number element of b's own array
// (the index below the real)
[[gnu::always_inline]] inline const VMInsn* VMF_ElementOpPopElement(VM_FRAME* f, const VMInsn* in)
{
    const RValue left = VM_PeekValue(f->sp);
    int32_t index;
    RValue* slot = VMF_LocalCell(f, in[4].a);
    if (left.kind != VALUE_REAL || !slot || !VMF_LocalIndex(f, in[0], &index)) return VMF_NotHandled();
    const RValue* right = VMF_ReadLocalElement(f, in[2].a, index);
    double r;
    if (!right || right->kind != VALUE_REAL || !VMF_Compute(VM_HandlerOf(in[3].word), left.val, right->val, &r))
        return VMF_NotHandled();
    RValue* element = Variable_OwnedNumberElement(slot, VM_PeekI32(f->sp + 16));
    if (!element) return VMF_NotHandled();
    f->sp += 20;
    *element = RValue_Real(r);
    return in + 5;
}

// push.l.v k; conv.v.i; push.v local.a[]; push c; set.t.v k; bt/bf  ->
// compare the real a[k] with c and branch
[[gnu::always_inline]] inline const VMInsn* VMF_ElementConstBranch(VM_FRAME* f, const VMInsn* in)
{
    int32_t index;
    const RValue* element = VMF_LocalIndex(f, in[0], &index) ? VMF_ReadLocalElement(f, in[2].a, index) : nullptr;
    if (!element || element->kind != VALUE_REAL || !VMF_BranchWithoutPump()) return VMF_NotHandled();
    const bool holds = VMF_CompareHolds(VM_SubField(in[4].word) & 0x0f, element->val - in->k, g_MathEpsilon);
    return holds == (VM_HandlerOf(in[5].word) == VMH_BT) ? in[5].jump : in + 6;
}

// push c; op.t.v  ->  (a real on top) op c in its place
[[gnu::always_inline]] inline const VMInsn* VMF_TopConstOp(VM_FRAME* f, const VMInsn* in)
{
    const RValue a = VM_PeekValue(f->sp);
    double r;
    if (a.kind != VALUE_REAL || !VMF_Compute(VM_HandlerOf(in[1].word), a.val, in->k, &r)) return VMF_NotHandled();
    VM_StoreValue(f->sp, RValue_Real(r));
    return in + 2;
}

// push c; set.t.v k; bt/bf  ->  compare the real on top with c and branch
[[gnu::always_inline]] inline const VMInsn* VMF_TopConstBranch(VM_FRAME* f, const VMInsn* in)
{
    const RValue a = VM_PeekValue(f->sp);
    if (a.kind != VALUE_REAL || !VMF_BranchWithoutPump()) return VMF_NotHandled();
    const bool holds = VMF_CompareHolds(VM_SubField(in[1].word) & 0x0f, a.val - in->k, g_MathEpsilon);
    f->sp += 16;
    return holds == (VM_HandlerOf(in[2].word) == VMH_BT) ? in[2].jump : in + 3;
}

// b to push.l.v a; push c; set k; bt/bf  ->  the branch, counted, then the
// comparison's (the target on its own when its values are not plain)
[[gnu::always_inline]] inline const VMInsn* VMF_BranchToConstBranch(VM_FRAME* f, const VMInsn* in)
{
    if (!VMF_BranchWithoutPump()) return VMF_NotHandled();
    const VMInsn* next = VMF_LocalConstBranch<VMFSource::Local>(f, in->jump);
    return next != VMF_NotHandled() ? next : in->jump;
}

// op.v.v; pop b  ->  b = (top two) op
[[gnu::always_inline]] inline const VMInsn* VMF_BinaryPopLocal(VM_FRAME* f, const VMInsn* in)
{
    const RValue right = VM_PeekValue(f->sp);
    const RValue left = VM_PeekValue(f->sp + 16);
    RValue* b = VMF_LocalCell(f, in[1].a);
    double r;
    if (right.kind != VALUE_REAL || left.kind != VALUE_REAL || !b || !VMF_PlainKind(b->kind) ||
        !VMF_Compute(VM_HandlerOf(in->word), left.val, right.val, &r))
        return VMF_NotHandled();
    f->sp += 32;
    *b = RValue_Real(r);
    return in + 2;
}

// op.v.v; ret.v  ->  the return of (top two) op, inside a call
[[gnu::always_inline]] inline bool VMF_BinaryReturnValue(VM_FRAME* f, const VMInsn* in, RValue* out)
{
    const RValue right = VM_PeekValue(f->sp);
    const RValue left = VM_PeekValue(f->sp + 16);
    double r;
    if (f->depth == 0 || right.kind != VALUE_REAL || left.kind != VALUE_REAL || VM_ProfilingNow() ||
        !VMF_Compute(VM_HandlerOf(in->word), left.val, right.val, &r))
        return false;
    *out = RValue_Real(r);
    return true;
}
[[gnu::always_inline]] inline const VMInsn* VMF_BinaryReturn(VM_FRAME* f, const VMInsn* in)
{
    RValue value;
    return VMF_BinaryReturnValue(f, in, &value) ? VMF_ReturnFromCall(f, value) : VMF_NotHandled();
}

// push.b.v argumentN; ret.v  ->  the return of the argument, a number, inside a call
[[gnu::always_inline]] inline bool VMF_ArgumentReturnValue(VM_FRAME* f, const VMInsn* in, RValue* out)
{
    if (f->depth == 0 || in->b >= g_ScriptArguments.count || VM_ProfilingNow()) return false;
    const RValue argument = *g_ScriptArguments.values[in->b];
    const uint32_t kind = argument.Kind();
    if (kind != VALUE_REAL && kind != VALUE_INT64 && kind != VALUE_BOOL) return false;
    *out = argument;
    return true;
}
[[gnu::always_inline]] inline const VMInsn* VMF_ArgumentReturn(VM_FRAME* f, const VMInsn* in)
{
    RValue value;
    return VMF_ArgumentReturnValue(f, in, &value) ? VMF_ReturnFromCall(f, value) : VMF_NotHandled();
}
