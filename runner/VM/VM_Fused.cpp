// Fused runs: sequences the compiler emits for loops over locals, done in
// one handler while their values are plain numbers. Each gives exactly what
// its instructions give one by one (the same values, branch counts and
// stack), and hands over to the first instruction's own handler otherwise.
//
//   push.l.v a; push c; op.t.v                 a op c on the stack
//   push.l.v a; push c; op.t.v; pop.v.v b      b = a op c
//   push.l.v a; push c; op.t.v; call.i f n     a op c on the stack, then the call
//   push.l.v a; push c; set.t.v k; bt/bf       compare a with c and branch
//   op.v.v; pop.v.v b                          b = (top two) op
// where an index k (j, i) is pushed by push.l.v k or by push.v local.k,
// self.k or global.k or push.g.v k;
//   push.l.v k; conv.v.i                       the index k on the stack
//   push.l.v k; conv.v.i; push.v local.a[]     a[k] on the stack
//   push.l.v j; conv.v.i; push.l.v k; conv.v.i; push.v local.a[]
//                                              the index j and a[k] on the stack
//   push.l.v i; conv.v.i; push.l.v j; conv.v.i; push.v local.a[]; push.l.v k; conv.v.i;
//   push.v local.b[]; op.v.v; pop.i.v local.c[]
//                                              c[i] = a[j] op b[k] (c[i] += b[k] and its kin)
//   push.l.v k; conv.v.i; push.v local.a[]; op.v.v; pop.i.v local.b[]
//                                              b[i] = (the value on top) op a[k]
//   push.l.v k; conv.v.i; push.v local.a[]; push c; set.t.v k; bt/bf
//                                              compare a[k] with c and branch
//   op.v.v; pop.i.v local.a[]                  a[i] = (top two) op
//   push c; op.t.v                             (the value on top) op c
//   op.v.v; ret.v and push.b.v a; ret.v        the return of the number
//   push c; set.t.v k; bt/bf                   compare the value on top with c and branch
// and a b whose target is the compare-and-branch of a local, the two at once;
// with op one of add, sub, mul, div, mod, c a .i, .e or .d constant and a
// local a of the first four runs also argument0 to argument15 (push.b.v a).
#include "VM/VM_Fast.h"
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
// A push a fused run takes an index from (push.l.v, push.v local, self or
// global, push.g.v; VMIndexFrom).
bool IsIndexPush(const VMInsn& in) { return in.b != kVMIndexNone && VM_HandlerOf(in.word) != VMH_PUSH_BUILTIN; }
bool IsFastPop(const VMInsn& in) { return in.plain == VM_PopLocalFast; }

// A fused run's handler: its fast part (VM_Fast.h), else the run's first
// instruction on its own.
template <const VMInsn* (*Fast)(VM_FRAME*, const VMInsn*)>
const VMInsn* Fused(VM_FRAME* f, const VMInsn* in)
{
    const VMInsn* next = Fast(f, in);
    return next != VMF_NotHandled() ? next : in->plain(f, in);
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
    // op.v.v of two values, and push c; set.t.v k; bt/bf (its constant in *k).
    auto binaryOfValues = [&](const VMInsn& op) {
        return Arithmetic(VM_HandlerOf(op.word)) && (op.word & 0x0f00) == 0 && VM_Type1(op.word) == VMT_VAR &&
               VM_Type2(op.word) == VMT_VAR;
    };
    auto constBranch = [&](const VMInsn* at, double* k) {
        if (end - at < 3) return false;
        const int kind = VM_SubField(at[1].word) & 0x0f;
        const int branch = VM_HandlerOf(at[2].word);
        return consumer(at[1], VMH_SET) && kind >= 1 && kind <= 6 && (branch == VMH_BT || branch == VMH_BF) &&
               Constant(at[0], VM_Type1(at[1].word), k);
    };
    const bool local = IsPushLocal(in[0]);
    if (left >= 2 && IsIndexPush(in[0]) && in[1].plain == VM_ConvVarToIntFast) {
        if (left >= 5 && IsIndexPush(in[2]) && in[3].plain == VM_ConvVarToIntFast &&
            in[4].plain == VM_PushLocalElementFast) {
            if (left >= 10 && IsIndexPush(in[5]) && in[6].plain == VM_ConvVarToIntFast &&
                in[7].plain == VM_PushLocalElementFast && binaryOfValues(in[8]) && in[9].plain == VM_PopLocalElementFast)
                return VM_FusedElementCompound;
            return VM_FusedIndexAndElement;
        }
        if (left < 3 || in[2].plain != VM_PushLocalElementFast) return VM_FusedLocalIndexPush;
        double k = 0;
        if (left >= 5 && binaryOfValues(in[3]) && in[4].plain == VM_PopLocalElementFast)
            return VM_FusedElementOpPopElement;
        if (constBranch(in + 3, &k)) {
            in->k = k;
            return VM_FusedElementConstBranch;
        }
        return VM_FusedLocalElementAt;
    }
    if (left >= 2 && binaryOfValues(in[0]) && in[1].plain == VM_PopLocalElementFast)
        return VM_FusedBinaryPopLocalElement;
    const bool returnOfValue = left >= 2 && VM_HandlerOf(in[1].word) == VMH_RET && VM_Type1(in[1].word) == VMT_VAR;
    if (returnOfValue && binaryOfValues(in[0])) return VM_FusedBinaryReturn;
    if (returnOfValue && IsPushArgument(in[0])) return VM_FusedArgumentReturn;
    if (left >= 2 && !local && !IsPushArgument(in[0])) {
        const int handler = VM_HandlerOf(in[1].word);
        double k = 0;
        if (handler == VMH_SET && constBranch(in, &k)) {
            in->k = k;
            return VM_FusedTopConstBranch;
        }
        if (Arithmetic(handler) && consumer(in[1], handler) && Constant(in[0], VM_Type1(in[1].word), &k)) {
            in->k = k;
            return VM_FusedTopConstOp;
        }
    }
    if (left >= 3 && (local || IsPushArgument(in[0]))) {
        const int handler = VM_HandlerOf(in[2].word);
        const int type = VM_Type1(in[2].word);
        double k = 0;
        if (handler == VMH_SET && consumer(in[2], VMH_SET) && left >= 4 &&
            (VM_SubField(in[2].word) & 0x0f) >= 1 && (VM_SubField(in[2].word) & 0x0f) <= 6 &&
            (VM_HandlerOf(in[3].word) == VMH_BT || VM_HandlerOf(in[3].word) == VMH_BF) && Constant(in[1], type, &k)) {
            in->k = k;
            return local ? VM_FusedConstBranch<VMFSource::Local> : VM_FusedConstBranch<VMFSource::Argument>;
        }
        if (Arithmetic(handler) && consumer(in[2], handler) && Constant(in[1], type, &k)) {
            in->k = k;
            if (left >= 4 && IsFastPop(in[3]))
                return local ? VM_FusedAssignConstOp<VMFSource::Local> : VM_FusedAssignConstOp<VMFSource::Argument>;
            if (left >= 4 && in[3].plain == VM_CallScriptFast)
                return local ? VM_FusedConstOpCall<VMFSource::Local> : VM_FusedConstOpCall<VMFSource::Argument>;
            return local ? VM_FusedConstOp<VMFSource::Local> : VM_FusedConstOp<VMFSource::Argument>;
        }
    }
    if (left >= 2 && Arithmetic(VM_HandlerOf(in->word)) && (in->word & 0x0f00) == 0 &&
        VM_Type1(in->word) == VMT_VAR && VM_Type2(in->word) == VMT_VAR && IsFastPop(in[1]))
        return VM_FusedBinaryPopLocal;
    return nullptr;
}

VMHandlerFn VM_FuseBranch(const VMInsn* in)
{
    const bool toCompare = in->jump && in->jump->fn == VM_FusedConstBranch<VMFSource::Local>;
    return in->fn == VM_DoBranch && toCompare ? VM_FusedBranchToConstBranch : nullptr;
}

const VMInsn* VM_FusedBranchToConstBranch(VM_FRAME* f, const VMInsn* in)
{
    return Fused<VMF_BranchToConstBranch>(f, in);
}

template <VMFSource S>
const VMInsn* VM_FusedConstOp(VM_FRAME* f, const VMInsn* in)
{
    return Fused<VMF_LocalConstOp<S>>(f, in);
}
template <VMFSource S>
const VMInsn* VM_FusedConstOpCall(VM_FRAME* f, const VMInsn* in)
{
    return Fused<VMF_LocalConstOp<S>>(f, in);
}
template <VMFSource S>
const VMInsn* VM_FusedAssignConstOp(VM_FRAME* f, const VMInsn* in)
{
    return Fused<VMF_LocalAssignConstOp<S>>(f, in);
}
template <VMFSource S>
const VMInsn* VM_FusedConstBranch(VM_FRAME* f, const VMInsn* in)
{
    return Fused<VMF_LocalConstBranch<S>>(f, in);
}
const VMInsn* VM_FusedBinaryPopLocal(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_BinaryPopLocal>(f, in); }
const VMInsn* VM_FusedLocalIndexPush(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_LocalIndexPush>(f, in); }
const VMInsn* VM_FusedElementCompound(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_ElementCompound>(f, in); }
const VMInsn* VM_FusedIndexAndElement(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_IndexAndElement>(f, in); }
const VMInsn* VM_FusedLocalElementAt(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_LocalElementAt>(f, in); }
const VMInsn* VM_FusedBinaryPopLocalElement(VM_FRAME* f, const VMInsn* in)
{
    return Fused<VMF_BinaryPopLocalElement>(f, in);
}
const VMInsn* VM_FusedElementOpPopElement(VM_FRAME* f, const VMInsn* in)
{
    return Fused<VMF_ElementOpPopElement>(f, in);
}
const VMInsn* VM_FusedElementConstBranch(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_ElementConstBranch>(f, in); }
const VMInsn* VM_FusedBinaryReturn(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_BinaryReturn>(f, in); }
const VMInsn* VM_FusedArgumentReturn(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_ArgumentReturn>(f, in); }
const VMInsn* VM_FusedTopConstOp(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_TopConstOp>(f, in); }
const VMInsn* VM_FusedTopConstBranch(VM_FRAME* f, const VMInsn* in) { return Fused<VMF_TopConstBranch>(f, in); }

template const VMInsn* VM_FusedConstOp<VMFSource::Local>(VM_FRAME*, const VMInsn*);
template const VMInsn* VM_FusedConstOp<VMFSource::Argument>(VM_FRAME*, const VMInsn*);
template const VMInsn* VM_FusedConstOpCall<VMFSource::Local>(VM_FRAME*, const VMInsn*);
template const VMInsn* VM_FusedConstOpCall<VMFSource::Argument>(VM_FRAME*, const VMInsn*);
template const VMInsn* VM_FusedAssignConstOp<VMFSource::Local>(VM_FRAME*, const VMInsn*);
template const VMInsn* VM_FusedAssignConstOp<VMFSource::Argument>(VM_FRAME*, const VMInsn*);
template const VMInsn* VM_FusedConstBranch<VMFSource::Local>(VM_FRAME*, const VMInsn*);
template const VMInsn* VM_FusedConstBranch<VMFSource::Argument>(VM_FRAME*, const VMInsn*);
