// Fused runs: sequences the compiler emits for loops over locals, done in
// one handler while their values are plain numbers. Each gives exactly what
// its instructions give one by one (the same values, branch counts and
// stack), and hands over to the first instruction's own handler otherwise.
//
//   push.l.v a; push c; op.t.v                 a op c on the stack
//   push.l.v a; push c; op.t.v; pop.v.v b      b = a op c
//   push.l.v a; push c; set.t.v k; bt/bf       compare a with c and branch
//   op.v.v; pop.v.v b                          b = (top two) op
// with op one of add, sub, mul, div, mod, c a .i, .e or .d constant and a
// local a also argument0 to argument15 (push.b.v a).
#include <cmath>
#include <cstring>

#include "Code/Code_Compare.h"
#include "Code/Code_Operators.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "VM/VM_Internal.h"

namespace {

bool Arithmetic(int handler)
{
    return handler == VMH_ADD || handler == VMH_SUB || handler == VMH_MUL || handler == VMH_DIV ||
           handler == VMH_MOD;
}

// The constant of a push the fused runs take, and the type its consumer
// reads it as.
bool Constant(const VMInsn& push, int consumerType, double* out)
{
    const uint32_t w = push.word;
    const uint8_t opcode = VM_OpcodeOf(w);
    const bool word = opcode == VMOP_PUSH_IMMEDIATE || (opcode == VMOP_PUSH && VM_Type1(w) == VMT_IMMEDIATE);
    if (consumerType == VMT_INT) {
        if (word) *out = VM_Immediate(w);
        else if (opcode == VMOP_PUSH && VM_Type1(w) == VMT_INT) *out = push.op.i;
        else return false;
        return true;
    }
    if (consumerType == VMT_DOUBLE && opcode == VMOP_PUSH && VM_Type1(w) == VMT_DOUBLE) {
        *out = push.op.d;
        return true;
    }
    return false;
}

bool IsPushLocal(const VMInsn& in) { return VM_OpcodeOf(in.word) == VMOP_PUSH_LOCAL; }
bool IsPushArgument(const VMInsn& in) { return in.plain == VM_PushArgumentFast; }
bool IsFastPop(const VMInsn& in) { return in.plain == VM_PopLocalFast; }

// The local slot of id, when the locals object has it as a plain number
// cell (else null).
inline RValue* LocalCell(VM_FRAME* f, int32_t id)
{
    KQObjectBase* locals = VM_Locals(f);
    const int32_t index = id - 100000;
    if (!locals->slots || index < 0 || index >= locals->length) return nullptr;
    return &locals->slots[index];
}

// The cell a run's first push reads: a local's slot (push.l.v) or one of
// argument0 to argument15 (push.b.v), null when there is none.
enum class Source { Local, Argument };
template <Source S>
inline const RValue* SourceCell(VM_FRAME* f, const VMInsn* in)
{
    if constexpr (S == Source::Argument)
        return in->b < g_ScriptArguments.count ? g_ScriptArguments.values[in->b] : nullptr;
    else
        return LocalCell(f, in->a);
}

inline bool PlainKind(uint32_t kind)
{
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
           kind == VALUE_UNDEFINED || kind == VALUE_UNSET;
}

inline bool Compute(int handler, double a, double b, double* r)
{
    switch (handler) {
    case VMH_ADD: *r = a + b; return true;
    case VMH_SUB: *r = a - b; return true;
    case VMH_MUL: *r = a * b; return true;
    case VMH_DIV: *r = a / b; return true;
    default:
        if (std::fabs(b) < 1e-10) return false;  // the full handler reports it
        *r = Script_Remainder(a, b);
        return true;
    }
}

template <Source S>
const VMInsn* LocalConstOp(VM_FRAME* f, const VMInsn* in)
{
    const RValue* a = SourceCell<S>(f, in);
    double r;
    if (!a || a->kind != VALUE_REAL || !Compute(VM_HandlerOf(in[2].word), a->val, in->k, &r)) return in->plain(f, in);
    VM_PushValue(f, RValue_Real(r));
    return in + 3;
}

template <Source S>
const VMInsn* LocalAssignConstOp(VM_FRAME* f, const VMInsn* in)
{
    const RValue* a = SourceCell<S>(f, in);
    RValue* b = LocalCell(f, in[3].a);
    double r;
    if (!a || !b || a->kind != VALUE_REAL || !PlainKind(b->kind) ||
        !Compute(VM_HandlerOf(in[2].word), a->val, in->k, &r))
        return in->plain(f, in);
    *b = RValue_Real(r);
    return in + 4;
}

template <Source S>
const VMInsn* LocalConstBranch(VM_FRAME* f, const VMInsn* in)
{
    const RValue* a = SourceCell<S>(f, in);
    if (!a || a->kind != VALUE_REAL) return in->plain(f, in);
    const bool holds = VM_CompareHolds(VM_SubField(in[2].word) & 0x0f, a->val - in->k, g_MathEpsilon);
    VM_CountBranch();
    const bool branchIfTrue = VM_HandlerOf(in[3].word) == VMH_BT;
    return holds == branchIfTrue ? in[3].jump : in + 4;
}

const VMInsn* BinaryPopLocal(VM_FRAME* f, const VMInsn* in)
{
    RValue right = VM_PeekValue(f->sp);
    RValue left = VM_PeekValue(f->sp + 16);
    RValue* b = LocalCell(f, in[1].a);
    double r;
    if (right.kind != VALUE_REAL || left.kind != VALUE_REAL || !b || !PlainKind(b->kind) ||
        !Compute(VM_HandlerOf(in->word), left.val, right.val, &r))
        return in->plain(f, in);
    f->sp += 32;
    *b = RValue_Real(r);
    return in + 2;
}

}  // namespace

VMHandlerFn VM_Fuse(VMInsn* in, const VMInsn* end)
{
    const auto left = end - in;
    // The consumer of a run: a set keeps its comparison kind in the low
    // nibble of the sub-field, arithmetic has none.
    auto consumer = [&](const VMInsn& op, int handler) {
        const uint32_t sub = handler == VMH_SET ? 0xf000u : 0x0f00u;
        return VM_HandlerOf(op.word) == handler && (op.word & sub) == 0 && VM_Type2(op.word) == VMT_VAR &&
               !VM_HasOperand(op.word);
    };
    const bool local = IsPushLocal(in[0]);
    if (left >= 3 && (local || IsPushArgument(in[0]))) {
        const int handler = VM_HandlerOf(in[2].word);
        const int type = VM_Type1(in[2].word);
        double k = 0;
        if (handler == VMH_SET && consumer(in[2], VMH_SET) && left >= 4 &&
            (VM_SubField(in[2].word) & 0x0f) >= 1 && (VM_SubField(in[2].word) & 0x0f) <= 6 &&
            (VM_HandlerOf(in[3].word) == VMH_BT || VM_HandlerOf(in[3].word) == VMH_BF) && Constant(in[1], type, &k)) {
            in->k = k;
            return local ? LocalConstBranch<Source::Local> : LocalConstBranch<Source::Argument>;
        }
        if (Arithmetic(handler) && consumer(in[2], handler) && Constant(in[1], type, &k)) {
            in->k = k;
            if (left >= 4 && IsFastPop(in[3]))
                return local ? LocalAssignConstOp<Source::Local> : LocalAssignConstOp<Source::Argument>;
            return local ? LocalConstOp<Source::Local> : LocalConstOp<Source::Argument>;
        }
    }
    if (left >= 2 && Arithmetic(VM_HandlerOf(in->word)) && (in->word & 0x0f00) == 0 &&
        VM_Type1(in->word) == VMT_VAR && VM_Type2(in->word) == VMT_VAR && IsFastPop(in[1]))
        return BinaryPopLocal;
    return nullptr;
}
