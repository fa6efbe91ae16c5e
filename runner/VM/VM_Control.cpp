// The handlers that steer: branches, calls of built-ins, scripts, extension
// functions and function values, with-blocks, ret, exit and break.
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Frame.h"
#include "Code/Code_Function.h"
#include "Code/Code_With.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Script/Script_Main.h"
#include "VM/VM_Fast.h"
#include "VM/VM_Internal.h"

static_assert(sizeof(WITH_ITERATOR) == VM_WITH_RECORD_SIZE, "a with-record is one WITH_ITERATOR");

namespace {

// The arguments of a call lie at the stack pointer; a callee reads them as
// script values, which need 8-byte alignment, so a run of them that lies
// 4 bytes off moves down by 4 (the verified depth leaves room for it).
RValue* AlignArguments(VM_FRAME* f, int32_t argc)
{
    if (reinterpret_cast<uintptr_t>(f->sp) & 7) {
        memmove(f->sp - 4, f->sp, static_cast<size_t>(argc) * 16);
        f->sp -= 4;
    }
    return reinterpret_cast<RValue*>(f->sp);
}

// What RValue::Free releases (strings, arrays, pointers), tested before the
// call: most arguments are numbers.
inline void FreeHeld(RValue* value)
{
    const uint32_t kind = value->Kind();
    if (kind >= VALUE_STRING && kind <= VALUE_PTR) RValue::Free(value);
}

void ReleaseArguments(RValue* args, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i) FreeHeld(&args[i]);
}

// Ends a call that ran natively: the arguments are released and the result
// takes the top 16 bytes of their area.
const VMInsn* FinishNativeCall(VM_FRAME* f, const VMInsn* in, uint8_t* argsEnd, RValue* args, int32_t argc,
                               const RValue& result)
{
    ReleaseArguments(args, argc);
    f->sp = argsEnd - 16;
    VM_StoreValue(f->sp, result);
    return in + 1;
}

const VMInsn* CallBuiltin(VM_FRAME* f, const VMInsn* in, int32_t id, int32_t argc)
{
    uint8_t* argsEnd = f->sp + static_cast<size_t>(argc) * 16;
    RValue* args = AlignArguments(f, argc);
    RValue result = RValue_Real(0.0);
    BUILTIN_FUNCTION* record = Builtin_Record(id);
    if (record && record->function) {
        const VMServices& services = VM_GetServices();
        const bool profiling = VM_ProfilingNow();
        if (profiling && services.profilerPush) services.profilerPush(0, id);
        BUILTIN_FUNCTION* savedRecord = g_CurrentBuiltin;
        const char* savedName = Builtin_GetCurrentName();
        // While the built-in runs, its name heads the call stack of error reports.
        ScriptFrameScope entry(record->name);
        g_CurrentBuiltin = record;
        Builtin_SetCurrentName(record->name);
        // A body reads its fixed arguments without testing argc: below what
        // it may read it gets a copy with undefined values after them, never
        // the stack beneath.
        const int reads = Builtin_ReadCount(record);
        if (argc < reads) {
            RValue padded[BuiltinArgs::kMax];
            memcpy(static_cast<void*>(padded), args, static_cast<size_t>(argc) * sizeof(RValue));
            for (int i = argc; i < reads; ++i) padded[i] = RValue_Undefined();
            Builtin_Run(record, &result, f->self, f->other, argc, padded);
            memcpy(static_cast<void*>(args), padded, static_cast<size_t>(argc) * sizeof(RValue));
            for (int i = argc; i < reads; ++i) FreeHeld(&padded[i]);
        } else {
            Builtin_Run(record, &result, f->self, f->other, argc, args);
        }
        g_CurrentBuiltin = savedRecord;
        Builtin_SetCurrentName(savedName);
        if (profiling && services.profilerPop) services.profilerPop();
    }
    return FinishNativeCall(f, in, argsEnd, args, argc, result);
}

const VMInsn* CallExtension(VM_FRAME* f, const VMInsn* in, int32_t index, int32_t argc)
{
    uint8_t* argsEnd = f->sp + static_cast<size_t>(argc) * 16;
    RValue* args = AlignArguments(f, argc);
    RValue result;
    memset(&result, 0, sizeof result);
    const VMServices& services = VM_GetServices();
    if (services.extensionCall) services.extensionCall(index, argc, args, &result);
    return FinishNativeCall(f, in, argsEnd, args, argc, result);
}

const VMInsn* CallScriptExecute(VM_FRAME* f, const VMInsn* in, int32_t argc)
{
    if (argc < 1) return VM_CallScriptCode(f, in, nullptr, 0, nullptr, nullptr);
    RValue first = VM_PeekValue(f->sp);
    CScript* script = Script_Get(KQGIndex(&first, 0));
    // Room first: a run the stack limit ends sees the arguments as pushed.
    if (!VM_ReserveCall(f, in, script, argc - 1)) return nullptr;
    VM_DropItem(f, VMI_VALUE);
    return VM_CallScriptCode(f, in, script, argc - 1, nullptr, nullptr);
}

const VMInsn* CallValue(VM_FRAME* f, const VMInsn* in, int32_t argc)
{
    RValue function = VM_PopValue(f);
    RValue thisValue = VM_PopValue(f);
    uint8_t* argsEnd = f->sp + static_cast<size_t>(argc) * 16;
    RValue* args = AlignArguments(f, argc);
    RValue result = RValue_Undefined();
    const VMObjectRuntime& rt = VM_Runtime();
    if (rt.callValue) rt.callValue(f, &function, &thisValue, argc, args, &result);
    else VM_RuntimeMissing(f);
    RValue::Free(&function);
    RValue::Free(&thisValue);
    return FinishNativeCall(f, in, argsEnd, args, argc, result);
}

}  // namespace

// ---- branches ---------------------------------------------------------------------

const VMInsn* VM_DoBranch(VM_FRAME* f, const VMInsn* in)
{
    if (!VM_CountBranch()) return VM_BranchBudgetSpent(f, in->jump);
    return in->jump;
}

const VMInsn* VM_DoBranchTrue(VM_FRAME* f, const VMInsn* in)
{
    const bool counted = VM_CountBranch();
    const VMInsn* next = VM_PopI32(f) != 0 ? in->jump : in + 1;
    return counted ? next : VM_BranchBudgetSpent(f, next);
}

const VMInsn* VM_DoBranchFalse(VM_FRAME* f, const VMInsn* in)
{
    const bool counted = VM_CountBranch();
    const VMInsn* next = VM_PopI32(f) == 0 ? in->jump : in + 1;
    return counted ? next : VM_BranchBudgetSpent(f, next);
}

// ---- calls ------------------------------------------------------------------------

const VMInsn* VM_DoCall(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    const int32_t argc = static_cast<int32_t>(w & 0xffff);
    const int type = VM_Type1(w);
    if (VM_HasOperand(w) && type == VMT_INT) {
        const int32_t id = in->op.i;
        if (id >= 0 && id < kScriptIdBase) return CallBuiltin(f, in, id, argc);
        if (id == kScriptExecuteId) return CallScriptExecute(f, in, argc);
        if (id >= kScriptIdBase && id < kExtensionIdBase)
            return VM_CallScriptCode(f, in, Script_Get(id - kScriptIdBase), argc, nullptr, nullptr);
        if (id >= kExtensionIdBase) return CallExtension(f, in, id - kExtensionIdBase, argc);
        return VM_CallScriptCode(f, in, nullptr, argc, nullptr, nullptr);
    }
    if (!VM_HasOperand(w) && type == VMT_VAR) return CallValue(f, in, argc);
    VM_ExecError(f, "DoCall :: Execution Engine type error");
    return in + 1;
}

const VMInsn* VM_CallBuiltinFast(VM_FRAME* f, const VMInsn* in) { return CallBuiltin(f, in, in->op.i, in->a); }

const VMInsn* VM_CallScriptFast(VM_FRAME* f, const VMInsn* in)
{
    const VMInsn* next = VMF_CallScript(f, in);
    if (next != VMF_NotHandled()) return next;
    return VM_CallScriptCode(f, in, Script_Get(in->op.i - kScriptIdBase), in->a, nullptr, nullptr);
}

// ---- with-blocks ------------------------------------------------------------------

const VMInsn* VM_DoPushEnv(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    WITH_ITERATOR it{f->self, f->other, nullptr, nullptr};
    int32_t count = 0;
    if (w & VM_PUSHENV_OBJECT) {
        RValue value = VM_PopValue(f);
        const VMObjectRuntime& rt = VM_Runtime();
        KQObjectBase* object = nullptr;
        if (rt.withObject) object = rt.withObject(f, &value);
        else VM_RuntimeMissing(f);
        RValue::Free(&value);
        if (object) {
            // One visit: the shared snapshot of only the end mark, as VM_WithBegin gives.
            it.snapshot = g_WithEndMark;
            it.cursor = g_WithEndMark + 1;
            f->other = f->self;
            f->self = reinterpret_cast<CInstance*>(object);  // self may be any script object
            count = 1;
        } else {
            VM_ExecError(f, "FOo");
        }
    } else {
        const int32_t target = VM_PopI32(f);
        if (target == TARGET_LOCAL) {
            VM_ExecError(f, "Cannot use local in with statement");
        } else if (target == TARGET_GLOBAL) {
            VM_ExecError(f, "Cannot use global in with statement");
        } else {
            count = VM_WithBegin(&it, &f->self, &f->other, target);
            if (count == 2) {
                // Two instances run in list order (more run from the last back).
                CInstance* first = it.snapshot[1];
                it.snapshot[1] = f->self;
                f->self = first;
            }
        }
    }
    f->sp -= VM_WITH_RECORD_SIZE;
    memcpy(f->sp, &it, VM_WITH_RECORD_SIZE);
    // With nothing to visit the body is skipped; its popenv ends the block.
    return count > 0 ? in + 1 : in->jump;
}

const VMInsn* VM_DoPopEnv(VM_FRAME* f, const VMInsn* in)
{
    if (VM_TypeByte(in->word) == VM_POPENV_DROP) {
        VM_DropItem(f, VMI_WITH);
        return in + 1;
    }
    WITH_ITERATOR it;
    memcpy(&it, f->sp, VM_WITH_RECORD_SIZE);
    if (VM_WithNext(&it, &f->self)) {
        memcpy(f->sp, &it, VM_WITH_RECORD_SIZE);
        return in->jump;
    }
    f->sp += VM_WITH_RECORD_SIZE;
    VM_WithEnd(&it, &f->self, &f->other);
    return in + 1;
}

// ---- ret, exit, break, the end ------------------------------------------------------

const VMInsn* VM_DoRet(VM_FRAME* f, const VMInsn* in)
{
    const VMInsn* next = VMF_Return(f, in);
    if (next != VMF_NotHandled()) return next;
    const int type = VM_Type1(in->word);
    const RValue value = type == VMT_VAR         ? VM_PopValue(f)
                         : type == VMT_IMMEDIATE ? RValue_Undefined()
                                                 : VM_PopAsValue(f, type, true);
    if (f->depth == 0) {
        // The run ends; the value stays on top for its result.
        VM_PushValue(f, value);
        return nullptr;
    }
    return VM_ReturnFromCall(f, value);
}

const VMInsn* VM_DoExit(VM_FRAME* f, const VMInsn*)
{
    if (f->depth == 0) return nullptr;
    return VM_ReturnFromCall(f, RValue_Real(0.0));
}

const VMInsn* VM_DoBreak(VM_FRAME* f, const VMInsn* in)
{
    if (VM_Immediate(in->word) == -1) {
        // The array-index check: the index stays on the stack.
        const int32_t index = VM_PeekI32(f->sp);
        if (index < 0) VM_ExecError(f, "Array index must be positive");
        else if (index > 31999) VM_ExecError(f, "Array index must be < %d", 32000);
    }
    // Code 0 (the breakpoint trap) acts in the debugger's loop only.
    return in + 1;
}

const VMInsn* VM_EndOfCode(VM_FRAME* f, const VMInsn*)
{
    if (f->depth == 0) return nullptr;
    // A called script that runs off its end gives 0; a value it left goes.
    if (f->sp < reinterpret_cast<uint8_t*>(f->frameBase)) VM_DropItem(f, VMI_VALUE);
    return VM_ReturnFromCall(f, RValue_Real(0.0));
}
