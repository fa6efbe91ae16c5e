// The threaded dispatch: one function whose body holds the fast part of
// every frequent handler (VM_Fast.h) at a place of its own, each entry
// naming its place (VMInsn::label), so that one instruction jumps straight
// to the next one's place. An instruction its fast part leaves, and every
// other handler, goes through its entry's function at the general place,
// which then tests the stop flag as the plain loop did. The fast parts
// cannot set it (a script call's and a return's only enter and leave the
// code, the locals they free run no code), so the flag is tested after
// everything that may set it: the handler functions, among them every
// built-in call and every branch that runs the pump.
#include "VM/VM_Fast.h"
#include "VM/VM_Internal.h"

namespace {

// The places, in the order of the table below.
enum Place : uint8_t {
    kGeneral,
    kPushLocal,
    kPopLocal,
    kPushArgument,
    kPushLocalElement,
    kPushSelf,
    kPushSelfField,
    kPopSelf,
    kPopSelfField,
    kPushDouble,
    kPushLong,
    kPushWord,
    kPushImmediate,
    kConvIntToVar,
    kConvVarToInt,
    kBinary,
    kSet,
    kBranch,
    kBranchTrue,
    kBranchFalse,
    kConstOpLocal,
    kConstOpArgument,
    kAssignConstOpLocal,
    kAssignConstOpArgument,
    kConstBranchLocal,
    kConstBranchArgument,
    kBinaryPopLocal,
    kCallScript,
    kReturn,
    kPopLocalElement,
    kLocalIndexPush,
    kLocalElementAt,
    kBinaryPopLocalElement,
    kTopConstOp,
    kTopConstBranch,
    kElementOpPopElement,
    kElementConstBranch,
    kIndexAndElement,
    kBranchToConstBranch,
    kBinaryReturn,
    kArgumentReturn,
    kElementCompound,
    kConstOpCallLocal,
    kConstOpCallArgument,
    kPushLocalRead,
    kPushGlobal,
    kPushGlobalRead,
    kPopGlobal,
    kPlaces
};

const void* const* g_places = nullptr;

// The handler functions that have a place of their own.
struct Handled {
    VMHandlerFn fn;
    Place place;
};
const Handled kHandled[] = {
    {VM_DoPushLocal, kPushLocal},
    {VM_PopLocalFast, kPopLocal},
    {VM_PushArgumentFast, kPushArgument},
    {VM_PushLocalElementFast, kPushLocalElement},
    {VM_PushSelfFast, kPushSelf},
    {VM_PushSelfFieldFast, kPushSelfField},
    {VM_PopSelfFast, kPopSelf},
    {VM_PopSelfFieldFast, kPopSelfField},
    {VM_PushDouble, kPushDouble},
    {VM_PushLong, kPushLong},
    {VM_PushWord, kPushWord},
    {VM_DoPushImmediate, kPushImmediate},
    {VM_ConvIntToVarFast, kConvIntToVar},
    {VM_ConvVarToIntFast, kConvVarToInt},
    {VM_DoBinary, kBinary},
    {VM_DoSet, kSet},
    {VM_DoBranch, kBranch},
    {VM_DoBranchTrue, kBranchTrue},
    {VM_DoBranchFalse, kBranchFalse},
    {VM_FusedConstOp<VMFSource::Local>, kConstOpLocal},
    {VM_FusedConstOp<VMFSource::Argument>, kConstOpArgument},
    {VM_FusedAssignConstOp<VMFSource::Local>, kAssignConstOpLocal},
    {VM_FusedAssignConstOp<VMFSource::Argument>, kAssignConstOpArgument},
    {VM_FusedConstBranch<VMFSource::Local>, kConstBranchLocal},
    {VM_FusedConstBranch<VMFSource::Argument>, kConstBranchArgument},
    {VM_FusedBinaryPopLocal, kBinaryPopLocal},
    {VM_CallScriptFast, kCallScript},
    {VM_DoRet, kReturn},
    {VM_PopLocalElementFast, kPopLocalElement},
    {VM_FusedLocalIndexPush, kLocalIndexPush},
    {VM_FusedLocalElementAt, kLocalElementAt},
    {VM_FusedBinaryPopLocalElement, kBinaryPopLocalElement},
    {VM_FusedTopConstOp, kTopConstOp},
    {VM_FusedTopConstBranch, kTopConstBranch},
    {VM_FusedElementOpPopElement, kElementOpPopElement},
    {VM_FusedElementConstBranch, kElementConstBranch},
    {VM_FusedIndexAndElement, kIndexAndElement},
    {VM_FusedBranchToConstBranch, kBranchToConstBranch},
    {VM_FusedBinaryReturn, kBinaryReturn},
    {VM_FusedArgumentReturn, kArgumentReturn},
    {VM_FusedElementCompound, kElementCompound},
    {VM_FusedConstOpCall<VMFSource::Local>, kConstOpCallLocal},
    {VM_FusedConstOpCall<VMFSource::Argument>, kConstOpCallArgument},
    {VM_PushLocalReadFast, kPushLocalRead},
    {VM_PushGlobalFast, kPushGlobal},
    {VM_PushGlobalReadFast, kPushGlobalRead},
    {VM_PopGlobalFast, kPopGlobal},
};

// The dispatch itself; called with a null frame it only hands out its places.
void Run(VM_FRAME* f, const VMInsn* in)
{
    static const void* const places[kPlaces] = {
        &&general,         &&pushLocal,         &&popLocal,           &&pushArgument,
        &&pushLocalElement, &&pushSelf,          &&pushSelfField,      &&popSelf,
        &&popSelfField,    &&pushDouble,        &&pushLong,           &&pushWord,
        &&pushImmediate,   &&convIntToVar,      &&convVarToInt,       &&binary,
        &&set,             &&branch,            &&branchTrue,         &&branchFalse,
        &&constOpLocal,    &&constOpArgument,   &&assignConstOpLocal, &&assignConstOpArgument,
        &&constBranchLocal, &&constBranchArgument, &&binaryPopLocal, &&callScript,
        &&ret,             &&popLocalElement,   &&localIndexPush,     &&localElementAt,
        &&binaryPopLocalElement, &&topConstOp,  &&topConstBranch,    &&elementOpPopElement,
        &&elementConstBranch, &&indexAndElement,    &&branchToConstBranch, &&binaryReturn,
        &&argumentReturn,    &&elementCompound,    &&constOpCallLocal,    &&constOpCallArgument,
        &&pushLocalRead,     &&pushGlobal,         &&pushGlobalRead,      &&popGlobal,
    };
    if (!f) {
        g_places = places;
        return;
    }
    const VMInsn* next;
    RValue returned;
#define VM_NEXT() goto* in->label
// A place whose fast part runs the instruction, or leaves it to the general place.
#define VM_PLACE(place, fast)                 \
    place:                                    \
    next = fast(f, in);                       \
    if (next == VMF_NotHandled()) goto general; \
    in = next;                                \
    VM_NEXT();

    if (!in) return;
    VM_NEXT();

general:
    f->current = in;
    in = in->fn(f, in);
    if (__builtin_expect(f->stop, 0)) {
        if (!f->unwinding) {
            VM_AbandonRun(f, in);
            return;
        }
        in = VM_ResumeAtHandler(f, in);  // null: the run was ended
    }
    if (!in) return;
    VM_NEXT();

pushDouble:
    VM_PushF64(f, in->op.d);
    ++in;
    VM_NEXT();
pushLong:
    VM_PushI64(f, in->op.l);
    ++in;
    VM_NEXT();
pushWord:
    VM_PushU32(f, in->op.u);
    ++in;
    VM_NEXT();
pushImmediate:
    VM_PushI32(f, VM_Immediate(in->word));
    ++in;
    VM_NEXT();
convIntToVar:
    in = VMF_ConvIntToVar(f, in);
    VM_NEXT();

    VM_PLACE(pushLocal, VMF_PushLocal)
    VM_PLACE(popLocal, VMF_PopLocal)
    VM_PLACE(pushArgument, VMF_PushArgument)
    VM_PLACE(pushLocalElement, VMF_PushLocalElement)
    VM_PLACE(pushSelf, VMF_PushSelf)
    VM_PLACE(pushSelfField, VMF_PushSelfField)
    VM_PLACE(popSelf, VMF_PopSelf)
    VM_PLACE(popSelfField, VMF_PopSelfField)
    VM_PLACE(convVarToInt, VMF_ConvVarToInt)
    VM_PLACE(binary, VMF_Binary)
    VM_PLACE(set, VMF_Set)
    VM_PLACE(branch, VMF_Branch)
    VM_PLACE(branchTrue, VMF_BranchTrue)
    VM_PLACE(branchFalse, VMF_BranchFalse)
    VM_PLACE(constOpLocal, VMF_LocalConstOp<VMFSource::Local>)
    VM_PLACE(constOpArgument, VMF_LocalConstOp<VMFSource::Argument>)
    VM_PLACE(assignConstOpLocal, VMF_LocalAssignConstOp<VMFSource::Local>)
    VM_PLACE(assignConstOpArgument, VMF_LocalAssignConstOp<VMFSource::Argument>)
    VM_PLACE(constBranchLocal, VMF_LocalConstBranch<VMFSource::Local>)
    VM_PLACE(constBranchArgument, VMF_LocalConstBranch<VMFSource::Argument>)
    VM_PLACE(binaryPopLocal, VMF_BinaryPopLocal)
    VM_PLACE(callScript, VMF_CallScript)
    VM_PLACE(popLocalElement, VMF_PopLocalElement)
    VM_PLACE(localIndexPush, VMF_LocalIndexPush)
    VM_PLACE(localElementAt, VMF_LocalElementAt)
    VM_PLACE(binaryPopLocalElement, VMF_BinaryPopLocalElement)
    VM_PLACE(topConstOp, VMF_TopConstOp)
    VM_PLACE(topConstBranch, VMF_TopConstBranch)
    VM_PLACE(elementOpPopElement, VMF_ElementOpPopElement)
    VM_PLACE(elementConstBranch, VMF_ElementConstBranch)
    VM_PLACE(indexAndElement, VMF_IndexAndElement)
    VM_PLACE(branchToConstBranch, VMF_BranchToConstBranch)
    VM_PLACE(elementCompound, VMF_ElementCompound)
    VM_PLACE(pushLocalRead, VMF_PushLocalRead)
    VM_PLACE(pushGlobal, VMF_PushGlobal<false>)
    VM_PLACE(pushGlobalRead, VMF_PushGlobal<true>)
    VM_PLACE(popGlobal, VMF_PopGlobal)

// A constant op whose value a script call takes: the op, then the call's place.
constOpCallLocal:
    next = VMF_LocalConstOp<VMFSource::Local>(f, in);
    if (next == VMF_NotHandled()) goto general;
    in = next;
    goto callScript;
constOpCallArgument:
    next = VMF_LocalConstOp<VMFSource::Argument>(f, in);
    if (next == VMF_NotHandled()) goto general;
    in = next;
    goto callScript;

// The returns: each form gives the value, one place returns it.
binaryReturn:
    if (!VMF_BinaryReturnValue(f, in, &returned)) goto general;
    goto returnValue;
argumentReturn:
    if (!VMF_ArgumentReturnValue(f, in, &returned)) goto general;
    goto returnValue;
ret:
    if (!VMF_ReturnValue(f, in, &returned)) goto general;
returnValue:
    in = VMF_ReturnFromCall(f, returned);
    VM_NEXT();
#undef VM_PLACE
#undef VM_NEXT
}

}  // namespace

void VM_RunThreaded(VM_FRAME* f, const VMInsn* in) { Run(f, in); }

const void* VM_ThreadedLabel(VMHandlerFn fn)
{
    if (!g_places) Run(nullptr, nullptr);
    for (const Handled& h : kHandled)
        if (h.fn == fn) return g_places[h.place];
    return g_places[kGeneral];
}
