// ds_stack_*: the stack family.
#include "Function/Function_Data_Structures.h"

#include "Code/Code_Args.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_DSFamily.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPoolSlots.h"

using namespace DSBuiltins;

namespace {

// ---- stack ----

DS_BUILTIN(F_DsStackCreate) { RValue_SetReal(result, DS_CreateStack()); }

DS_BUILTIN(F_DsStackDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.Index(0);
    // The id is checked before Take, and the stack that Take returns is destroyed at once.
    if (Lookup(g_stacks, index)) DestroyStack(g_stacks.Take(index));
}

DS_BUILTIN(F_DsStackClear)
{
    ArgView a(argc, args, 1);
    if (CDS_Stack* s = Lookup(g_stacks, a)) s->Clear();
}

DS_BUILTIN(F_DsStackCopy)
{
    ArgView a(argc, args, 2);
    CDS_Stack* to = g_stacks.Get(a.Index(0));
    CDS_Stack* from = g_stacks.Get(a.Index(1));
    // Argument 0 is the destination. Both stacks must exist before Copy runs, and one report
    // serves for either being missing.
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsStackSize)
{
    ArgView a(argc, args, 1);
    if (CDS_Stack* s = Lookup(g_stacks, a)) RValue_SetReal(result, s->Size());
}

DS_BUILTIN(F_DsStackEmpty)
{
    ArgView a(argc, args, 1);
    if (CDS_Stack* s = Lookup(g_stacks, a)) SetBool(result, s->Empty());
}

DS_BUILTIN(F_DsStackPush)
{
    // Behaviour kept on purpose: a call with only the id reports the
    // missing-index message even when the id is valid.
    CDS_Stack* s = argc >= 2 ? g_stacks.Get(KQGIndex(args, 0)) : nullptr;
    if (!s) return ReportMissing();
    // Values go on in argument order, so the last argument is pushed last. After pushing 1, 2 and
    // 3 in one call, the next pop gives 3.
    for (int i = 1; i < argc; ++i) s->Push(&args[i]);
}

DS_BUILTIN(F_DsStackPop)
{
    ArgView a(argc, args, 1);
    CDS_Stack* s = Lookup(g_stacks, a);
    if (!s) return;
    // Null stands for no value, which the script sees as undefined.
    if (RValue* v = s->Pop()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsStackTop)
{
    ArgView a(argc, args, 1);
    CDS_Stack* s = Lookup(g_stacks, a);
    if (!s) return;
    // Top leaves the value on the stack, so repeated calls give the same answer until the next
    // push, pop or other change.
    if (RValue* v = s->Top()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsStackWrite)
{
    ArgView a(argc, args, 1);
    if (CDS_Stack* s = Lookup(g_stacks, a)) WriteText(result, s);
}

DS_BUILTIN(F_DsStackRead)
{
    ArgView a(argc, args, 3);
    // An omitted third argument counts as false.
    if (CDS_Stack* s = Lookup(g_stacks, a)) s->ReadFromString(a.S(1), ReadFlag(argc, a, false));
}

// The push row has -1 with no lower limit, unlike ds_queue_enqueue, so calls that are too short
// reach F_DsStackPush and are handled there.
const BuiltinRow kRows[] = {
    {"ds_stack_create", F_DsStackCreate, 0},
    {"ds_stack_destroy", F_DsStackDestroy, 1},
    {"ds_stack_clear", F_DsStackClear, 1},
    {"ds_stack_copy", F_DsStackCopy, 2},
    {"ds_stack_size", F_DsStackSize, 1},
    {"ds_stack_empty", F_DsStackEmpty, 1},
    {"ds_stack_push", F_DsStackPush, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", F_DsStackWrite, 1},
    {"ds_stack_read", F_DsStackRead, BuiltinArity(2).Or(3)},
};

}  // namespace

// The count follows the array, so adding a row to the table is enough to register it.
void DSBuiltins::RegisterStack() { RegisterRows(kRows, sizeof kRows / sizeof kRows[0]); }
