// Runs, calls and returns: the frame and its value stack, the two loops,
// bytecode-to-bytecode calls, stack growth and the limits that end a run.
#include "VM/VM_Exec.h"

#include <algorithm>
#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "IO/IO_InputQuery.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Script/Script_Main.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Fast.h"
#include "VM/VM_Internal.h"
#include "VM/VM_Listing.h"
#include "VM/VM_Load.h"

namespace {

VM_FRAME* g_current = nullptr;
int32_t g_nested = 0;
bool g_listing = false;
VMObjectRuntime g_runtime;

int64_t RoundUp16(int64_t n) { return (n + 15) & ~int64_t{15}; }
uint8_t* AlignDown16(uint8_t* p)
{
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{15});
}

// A report of the dialog layer: scripted answers (and a scenario's) answer
// it, so an unattended run never waits on it.
void DefaultOverflow(const char* codeName)
{
    Console_Release()->Output("Stack overflow... %s\n", codeName);
    if (g_ErrorOptions.headless) return;
    InputQuery_ShowReport("Stack overflow...", codeName);
}

void ReportOverflow(const char* codeName) { VM_ReportOverflow(codeName); }

// A locals object, every slot unset, with the slots the archive declares,
// the unit declares and the unit's code names (so every local it names by
// id has a slot).
KQObjectBase* MakeLocals(const CCode* code)
{
    const VMDecoded* decoded = VM_Decoded(code->code);
    const int32_t count = std::max({VM_ArchiveLocalCount(), static_cast<int32_t>(code->localsCount),
                                    decoded ? decoded->localSlots : 0, 1});
    return KQObjectBase_New(count);
}

void PutThisObject(KQObjectBase* locals, KQObjectBase* thisObject)
{
    if (!ObjectRuntimeEnabled || !locals || locals->length < 1 || !locals->slots) return;
    RValue::Free(&locals->slots[0]);
    locals->slots[0].pObj = thisObject;
    locals->slots[0].flags = 5;
    locals->slots[0].kind = VALUE_OBJECT;
}

bool Inside(const void* p, const uint8_t* from, const uint8_t* to)
{
    const auto a = reinterpret_cast<uintptr_t>(p);
    return a >= reinterpret_cast<uintptr_t>(from) && a <= reinterpret_cast<uintptr_t>(to);
}

template <class T>
void Rebase(T*& p, const uint8_t* from, const uint8_t* to, ptrdiff_t d)
{
    if (p && Inside(p, from, to)) p = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + d);
}

// Makes room for `need` bytes below the stack pointer: a larger block with
// the stack at its top. The block doubles, so a deep recursion copies its
// stack a logarithmic number of times (growing by a fixed step would copy
// it once per step). False past the stack limit.
bool GrowStack(VM_FRAME* f, int64_t need)
{
    const int64_t used = f->top - f->sp;
    const int64_t least = RoundUp16(used + need + kVMSlack + 16);
    if (least > VM_STACK_LIMIT) return false;
    const int64_t size = std::min(VM_STACK_LIMIT, std::max({f->stackSize * 2, f->stackSize + VM_STACK_GROW, least}));
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(size)));
    if (!block) return false;
    uint8_t* top = AlignDown16(block + size);
    memcpy(top - used, f->sp, static_cast<size_t>(used));
    const ptrdiff_t d = top - f->top;
    uint8_t* oldStack = f->stack;
    uint8_t* oldTop = f->top;
    f->sp += d;
    Rebase(f->frameBase, oldStack, oldTop, d);
    // Call records keep pointers into the stack: their chain, their
    // argument lists and the argument lists they saved.
    for (VMCallRecord* rec = f->frameBase; rec; rec = rec->savedFrameBase) {
        Rebase(rec->savedFrameBase, oldStack, oldTop, d);
        Rebase(rec->argsEnd, oldStack, oldTop, d);
        Rebase(rec->savedArgs.values, oldStack, oldTop, d);
        RValue** list = rec->Arguments();
        for (int32_t i = 0; i < rec->argc; ++i) Rebase(list[i], oldStack, oldTop, d);
    }
    Rebase(g_ScriptArguments.values, oldStack, oldTop, d);
    MEM_FREE(oldStack);
    f->stack = block;
    f->top = top;
    f->stackSize = size;
    return true;
}

// The same, giving a copy of the record; its arguments are not released.
VMCallRecord PopRecord(VM_FRAME* f)
{
    const VMCallRecord* rec = f->frameBase;
    VM_RestoreCaller(f);
    return *rec;
}

// A context that accepts every index: the stack walk of an abandoned run
// needs the items, not the checks that were made when the unit was accepted.
VMVerifyContext PermissiveContext()
{
    VMVerifyContext c;
    c.archiveCode = false;
    c.objectRuntime = true;
    c.stringCount = c.debugStringCount = UINT32_MAX;
    c.builtinVariableCount = 10000;
    c.globalCount = c.instanceCount = INT32_MAX;
    c.builtinCount = 100000;
    c.scriptCount = 400000;
    c.extensionCount = INT32_MAX - 500000;
    c.tryHookId = VM_GameVerifyContext().tryHookId;
    return c;
}

}  // namespace

VMBuffer* VM_FRAME::Buffer() const { return code ? code->code : nullptr; }
const VMDecoded* VM_FRAME::Decoded() const { return VM_DecodedOf(Buffer()); }
const char* VM_FRAME::Name() const { return code && code->name ? code->name : "<unknown>"; }
const VMBuffer* VM_FRAME::LineTable() const { return code ? code->lineTable : nullptr; }
const char* VM_FRAME::Source() const { return code && code->text && *code->text ? code->text : nullptr; }
int32_t VM_FRAME::CodeSize() const { return code && code->code ? code->code->size : 0; }

uint32_t g_VMBranches = 0;

namespace {
bool g_budgetSet = false;
uint32_t g_budgetEnd = 0;  // g_VMBranches where the budget is spent
uint32_t g_budget = 0;
}  // namespace

bool g_VMTrace = false;
VMServices g_VMServices;

KQObjectBase* VM_MakeLocals(VM_FRAME* f)
{
    f->locals = MakeLocals(f->code);
    f->localsPassed = 0;
    f->localSlots = f->locals->slots;
    return f->locals;
}

// ---- settings and services ---------------------------------------------------------

void VM_SetTrace(bool on) { g_VMTrace = on; }
bool VM_Trace() { return g_VMTrace; }
void VM_SetListing(bool on) { g_listing = on; }
void VM_SetServices(const VMServices& services) { g_VMServices = services; }
const VMServices& VM_GetServices() { return g_VMServices; }
void VM_SetObjectRuntime(const VMObjectRuntime& runtime) { g_runtime = runtime; }
const VMObjectRuntime& VM_Runtime() { return g_runtime; }
void VM_RuntimeMissing(VM_FRAME* f) { VM_ExecError(f, "The object runtime is not available"); }
uint32_t VM_BranchCount() { return g_VMBranches; }
void VM_SetBranchCount(uint32_t count) { g_VMBranches = count; }
int32_t VM_NestedRuns() { return g_nested; }
VM_FRAME* VM_CurrentFrame() { return g_current; }
int32_t VM_FramePc(const VM_FRAME* frame) { return frame && frame->current ? frame->current->pc : -1; }

void VM_SetBranchBudget(uint32_t branches)
{
    g_budgetSet = branches != 0;
    g_budget = branches;
    g_budgetEnd = g_VMBranches + branches;
}

bool VM_CountBranch()
{
    if ((g_VMBranches & 0xfff) != 0xfff) {
        ++g_VMBranches;
        return true;
    }
    // A spent budget keeps the count where it is, on a pump's branch, so
    // that every later branch (the fast parts' too) comes here and fails:
    // a run nested in a loop cannot leave its caller's branches between the
    // tests. The count wraps at 32 bits: what is left is the difference.
    if (g_budgetSet && static_cast<int32_t>(g_budgetEnd - g_VMBranches) <= 0) return false;
    ++g_VMBranches;
    // Every 4096th branch lets the window system run during a long loop.
    if (g_VMServices.processMessages) g_VMServices.processMessages();
    return true;
}

const VMInsn* VM_BranchBudgetSpent(VM_FRAME* f, const VMInsn* next)
{
    VM_ExecError(f, "Code ran past its budget of %u branches", g_budget);
    // The run ends here whatever the error's handler did.
    f->stop = true;
    return next;
}

void VM_ReportOverflow(const char* codeName)
{
    (g_VMServices.reportOverflow ? g_VMServices.reportOverflow : DefaultOverflow)(codeName ? codeName : "<unknown>");
}

// ---- runs --------------------------------------------------------------------------

bool VM_ExecuteBytecode(CCode* code, CInstance* self, CInstance* other, RValue* result, KQObjectBase* locals,
                        int argc, RValue* args, KQObjectBase* thisObject, bool watch)
{
    if (!code || !code->code) return true;
    const char* name = code->name ? code->name : "<unknown>";
    if (g_nested >= VM_MAX_NESTED_RUNS) {
        ReportOverflow(name);
        return false;
    }
    if (!VM_Predecode(code->code, code->parentOffset, name, watch)) {
        VM_ExecError(g_current, "%s", VM_LastRefusal());
        return false;
    }
    VM_PrepareDebugInfo(code);
    if (g_VMTrace) Console_Debug()->Output("script = %s\n", name);
    if (g_listing) VM_ListCode(name, code->code, Console_Debug());

    if (argc < 0 || !args) argc = 0;
    const VMDecoded* decoded = VM_Decoded(code->code);
    const int64_t need = int64_t{argc} * 16 + VM_RecordBytes(argc) + decoded->maxDepth + kVMSlack;
    const int64_t size = RoundUp16(std::max<int64_t>(VM_STACK_INITIAL, need + 16));
    if (size > VM_STACK_LIMIT) {
        ReportOverflow(name);
        return false;
    }

    VM_FRAME frame;
    frame.stack = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(size)));
    if (!frame.stack) return false;
    frame.stackSize = size;
    frame.top = AlignDown16(frame.stack + size);
    frame.sp = frame.top;
    frame.self = self;
    frame.other = other;
    frame.watch = watch;
    frame.code = code;
    // The arguments go to the top of the block, the run's first record below
    // them. Without arguments the current list stays (Script_Run's).
    if (argc > 0) {
        frame.sp -= static_cast<size_t>(argc) * 16;
        memcpy(frame.sp, args, static_cast<size_t>(argc) * 16);
    }
    const SCRIPT_ARGUMENTS savedArgs = g_ScriptArguments;
    VM_PushRecord(&frame, argc, nullptr);
    if (argc == 0) g_ScriptArguments = savedArgs;

    frame.previous = g_current;
    if (g_current) g_current->next = &frame;
    g_current = &frame;
    ++g_nested;

    frame.localsPassed = locals ? 1 : 0;
    frame.locals = locals;
    if (ObjectRuntimeEnabled && !locals) frame.locals = MakeLocals(code);
    frame.localSlots = !locals && frame.locals ? frame.locals->slots : nullptr;
    PutThisObject(frame.locals, thisObject);

    const bool errorBefore = g_RuntimeError;
    g_RuntimeError = false;
    const VMInsn* first = decoded->entry;
    if (VM_DebuggerConnected()) VM_DispatchDebug(&frame, first);
    else VM_RunThreaded(&frame, first);
    const bool failed = g_RuntimeError;
    g_RuntimeError = errorBefore || failed;

    // A value left on top is the run's result.
    auto* base = reinterpret_cast<uint8_t*>(frame.frameBase);
    if (frame.sp < base) {
        RValue value = VM_PopValue(&frame);
        if (result) {
            RValue::Free(result);
            *result = value;
        } else {
            RValue::Free(&value);
        }
    }
    if (!frame.localsPassed || frame.watch) KQObjectBase_Free(frame.locals);
    VM_FreeTryRecords(frame.frameBase);
    g_ScriptArguments = frame.frameBase->savedArgs;
    MEM_FREE(frame.stack);
    --g_nested;
    g_current = frame.previous;
    if (g_current) g_current->next = nullptr;
    return !failed && !frame.stop;
}

// ---- calls -------------------------------------------------------------------------

bool VM_ReserveCall(VM_FRAME* f, const VMInsn* in, CScript* script, int32_t argc)
{
    CCode* code = script ? script->code : nullptr;
    if (!code || !code->code) return true;
    const char* name = code->name ? code->name : script->name;
    if (!VM_Predecode(code->code, code->parentOffset, name)) return true;  // refused at the call
    const int64_t need = VM_RecordBytes(argc) + VM_Decoded(code->code)->maxDepth + kVMSlack;
    if (f->sp - f->stack >= need || GrowStack(f, need)) return true;
    ReportOverflow(name);
    VM_AbandonRun(f, in);
    return false;
}

const VMInsn* VM_CallScriptCode(VM_FRAME* f, const VMInsn* in, CScript* script, int32_t argc,
                                KQObjectBase* locals, KQObjectBase* thisObject)
{
    auto giveZero = [&]() {
        // No call: the arguments go and the number 0 is the result.
        uint8_t* argsEnd = f->sp + static_cast<size_t>(argc) * 16;
        for (int32_t i = 0; i < argc; ++i) VM_DropItem(f, VMI_VALUE);
        f->sp = argsEnd - 16;
        const RValue zero = RValue_Real(0.0);
        memcpy(f->sp, &zero, 16);
        return in + 1;
    };
    if (!script) {
        VM_ExecError(f, "call to non-existent script\n");
        return giveZero();
    }
    CCode* code = script->code;
    if (!code || !code->code || code->code->size == 0) return giveZero();
    // A unit already decoded, with its debug information prepared and room on
    // the stack, is called without the checks made at its first call.
    const VMDecoded* decoded = VM_DecodedOf(code->code);
    if (!decoded) {
        const char* name = code->name ? code->name : script->name;
        if (!VM_Predecode(code->code, code->parentOffset, name)) {
            VM_ExecError(f, "%s", VM_LastRefusal());
            return giveZero();
        }
        decoded = VM_Decoded(code->code);
    }
    if (!decoded->debugPrepared && !code->lineTable) VM_PrepareDebugInfo(code);
    if (g_VMTrace) Console_Debug()->Output("script call = %s\n", script->name ? script->name : "<unknown>");

    const int64_t need = VM_RecordBytes(argc) + decoded->maxDepth + kVMSlack;
    if (f->sp - f->stack < need && !VM_ReserveCall(f, in, script, argc)) return nullptr;
    VM_PushRecord(f, argc, in);
    f->frameBase->thisObject = thisObject;
    f->code = code;
    f->localsPassed = locals ? 1 : 0;
    f->locals = locals;
    f->localSlots = nullptr;
    if (ObjectRuntimeEnabled) {
        if (!locals) f->locals = MakeLocals(code);
        f->localSlots = !locals && f->locals ? f->locals->slots : nullptr;
        PutThisObject(f->locals, thisObject);
    }
    ++f->depth;
    if (VM_ProfilingNow() && g_VMServices.profilerPush) g_VMServices.profilerPush(1, code->index);
    return decoded->entry;
}

const VMInsn* VM_ReturnFromCall(VM_FRAME* f, const RValue& value)
{
    if (VM_ProfilingNow() && g_VMServices.profilerPop) g_VMServices.profilerPop();
    return VMF_ReturnFromCall(f, value);
}

// ---- ending a run early -----------------------------------------------------------

VMStackItems::~VMStackItems() { MEM_FREE(m_items); }

const uint8_t* VMStackItems::Items(const VM_FRAME* f, const VMInsn* at, int32_t* count)
{
    if (at != m_at) {
        MEM_FREE(m_items);
        m_items = nullptr;
        m_count = 0;
        VMVerifyContext context = PermissiveContext();
        if (m_strict) {
            context = VM_GameVerifyContext();
            context.archiveCode = !f->watch;
        }
        const bool armed = VM_BreakpointsArmed();
        if (armed) VM_DisarmBreakpoints();
        m_items = VM_StackItemsAt(f->Buffer()->words, f->Buffer()->size, f->Decoded()->start, context, at->pc, &m_count);
        if (armed) Debug_ArmBreakpoints();
        m_at = at;
    }
    *count = m_count;
    return m_items;
}

void VM_ReleaseLevel(VM_FRAME* f, const VMInsn* at, VMStackItems& items)
{
    const VMDecoded* decoded = f->Decoded();
    auto* base = reinterpret_cast<uint8_t*>(f->frameBase);
    const bool atEnd = !at || !decoded || at == decoded->insns + decoded->count;
    if (atEnd) {
        if (f->sp < base) VM_DropItem(f, VMI_VALUE);
    } else {
        int32_t count = 0;
        const uint8_t* list = items.Items(f, at, &count);
        for (int32_t i = count - 1; list && i >= 0 && f->sp < base; --i) VM_DropItem(f, list[i]);
    }
    f->sp = base;
}

const VMInsn* VM_LeaveCall(VM_FRAME* f)
{
    // Back to the caller, its arguments where it pushed them: the caller's
    // stack at its call instruction holds them on top.
    --f->depth;
    if (VM_ProfilingNow() && g_VMServices.profilerPop) g_VMServices.profilerPop();
    const VMCallRecord rec = PopRecord(f);
    uint8_t* argsStart = rec.argsEnd - static_cast<size_t>(rec.argc) * 16;
    if (rec.shift) memmove(argsStart, argsStart - rec.shift, static_cast<size_t>(rec.argc) * 16);
    f->sp = argsStart;
    const VMInsn* at = rec.SavedCall();
    // script_execute dropped its first argument (the script index) before
    // the call: a number stands in for it.
    if (at && VM_HandlerOf(at->word) == VMH_CALL && VM_HasOperand(at->word) && at->op.i == 499999)
        VM_PushValue(f, RValue_Real(0.0));
    return at;
}

void VM_AbandonRun(VM_FRAME* f, const VMInsn* at)
{
    // A deep recursion stands at the same call in every level: its items are
    // worked out once.
    VMStackItems items;
    for (;;) {
        VM_ReleaseLevel(f, at, items);
        if (f->depth == 0) break;
        at = VM_LeaveCall(f);
    }
    f->sp = reinterpret_cast<uint8_t*>(f->frameBase);
    f->stop = true;
    f->unwinding = false;
}
