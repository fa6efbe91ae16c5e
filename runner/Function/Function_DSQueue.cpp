// ds_queue_*: the queue family, and the queue helpers that call through it.
#include "Function/Function_Data_Structures.h"

#include <cstdarg>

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

// ---- queue ----

DS_BUILTIN(F_DsQueueCreate)
{
    CDS_Queue* q = Mem_New<CDS_Queue>();
    const int32_t index = q ? g_queues.Add(q) : -1;
    // When the pool refuses the queue it is still owned here and has to be destroyed. The script
    // then receives the negative index.
    if (q && index < 0) DestroyQueue(q);
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsQueueDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.Index(0);
    // Lookup comes first so that Take is only called for an id that names a queue.
    if (Lookup(g_queues, index)) DestroyQueue(g_queues.Take(index));
}

DS_BUILTIN(F_DsQueueClear)
{
    ArgView a(argc, args, 1);
    if (CDS_Queue* q = Lookup(g_queues, a)) q->Clear();
}

DS_BUILTIN(F_DsQueueCopy)
{
    ArgView a(argc, args, 2);
    CDS_Queue* to = g_queues.Get(a.Index(0));
    CDS_Queue* from = g_queues.Get(a.Index(1));
    // Destination and source are fetched separately and tested together, so a missing one gives a
    // single report and leaves the other queue unchanged.
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsQueueSize)
{
    ArgView a(argc, args, 1);
    if (CDS_Queue* q = Lookup(g_queues, a)) RValue_SetReal(result, q->Size());
}

DS_BUILTIN(F_DsQueueEmpty)
{
    ArgView a(argc, args, 1);
    if (CDS_Queue* q = Lookup(g_queues, a)) SetBool(result, q->Empty());
}

DS_BUILTIN(F_DsQueueEnqueue)
{
    // Unlike ds_stack_push, only the id with no value does nothing quietly.
    ArgView a(argc, args, 1);
    CDS_Queue* q = Lookup(g_queues, a);
    if (!q) return;
    // The loop runs over the real argc and reads args directly, because the view only covers the
    // id. With argc 4, args[1], args[2] and args[3] are enqueued in that order; with argc 1 the
    // loop body does not run.
    for (int i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

DS_BUILTIN(F_DsQueueDequeue)
{
    ArgView a(argc, args, 1);
    CDS_Queue* q = Lookup(g_queues, a);
    if (!q) return;
    // A null pointer means there is no value to give, and the script then gets undefined instead
    // of whatever result held before the call.
    if (RValue* v = q->Dequeue()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsQueueHead)
{
    ArgView a(argc, args, 1);
    CDS_Queue* q = Lookup(g_queues, a);
    if (!q) return;
    // Same handling as in F_DsQueueDequeue, but through Head, which leaves the value in the queue.
    if (RValue* v = q->Head()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsQueueTail)
{
    ArgView a(argc, args, 1);
    CDS_Queue* q = Lookup(g_queues, a);
    if (!q) return;
    if (RValue* v = q->Tail()) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsQueueWrite)
{
    ArgView a(argc, args, 1);
    if (CDS_Queue* q = Lookup(g_queues, a)) WriteText(result, q);
}

DS_BUILTIN(F_DsQueueRead)
{
    ArgView a(argc, args, 3);
    // The false is the flag's default when the script leaves out the third argument;
    // F_DsPriorityRead passes true.
    if (CDS_Queue* q = Lookup(g_queues, a)) q->ReadFromString(a.S(1), ReadFlag(argc, a, false));
}

const BuiltinRow kRows[] = {
    {"ds_queue_create", F_DsQueueCreate, 0},
    {"ds_queue_destroy", F_DsQueueDestroy, 1},
    {"ds_queue_clear", F_DsQueueClear, 1},
    {"ds_queue_copy", F_DsQueueCopy, 2},
    {"ds_queue_size", F_DsQueueSize, 1},
    {"ds_queue_empty", F_DsQueueEmpty, 1},
    {"ds_queue_enqueue", F_DsQueueEnqueue, BuiltinArity(-1).AtLeast(1)},  // the queue, then the values
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},
    {"ds_queue_write", F_DsQueueWrite, 1},
    {"ds_queue_read", F_DsQueueRead, BuiltinArity(2).Or(3)},
};

}  // namespace

void DSBuiltins::RegisterQueue() { RegisterRows(kRows, sizeof kRows / sizeof kRows[0]); }

// ---- helpers through the built-ins ---------------------------------------------------

int32_t DSQueue_Create()
{
    // The result must be a valid value before the call, since the built-in writes into it, and it
    // is freed only after the index has been read out.
    RValue result = RValue_Undefined();
    CallBuiltin(F_DsQueueCreate, &result, 0, nullptr);
    // A failed creation arrives here as a negative index. The other helpers return early on a
    // negative index, so callers can pass it on without a check.
    const int32_t index = RValue_AsInt32(&result);
    RValue::Free(&result);
    return index;
}

void DSQueue_Enqueue(int32_t index, int32_t n, ...)
{
    // Variadic arguments are not converted to the types read below, so callers must pass a real
    // double and a real pointer for each pair. A plain 0 in either place is an int and would be
    // misread. For n = 2 there are four arguments after n.
    if (index < 0) return;
    va_list list;
    va_start(list, n);
    for (int32_t i = 0; i < n; ++i) {
        // Both halves of the pair are fetched each time, even when only one is used, to keep the
        // list in step with the next pair.
        const double real = va_arg(list, double);
        void* pointer = va_arg(list, void*);
        RValue args[2] = {RValue_Real(index), RValue_Real(real)};
        // The element starts as a real and becomes a pointer only when one was given. The kind has
        // to change together with ptr, or the value would still be read as a real.
        if (pointer) {
            args[1].ptr = pointer;
            args[1].kind = VALUE_PTR;
        }
        RValue result = RValue_Undefined();
        CallBuiltin(F_DsQueueEnqueue, &result, 2, args);
        RValue::Free(&result);
    }
    va_end(list);
}

void DSQueue_Dequeue(int32_t index, RValue* out)
{
    // For a negative index out is not touched, so the caller has to give it a value beforehand if
    // it reads it afterwards.
    if (index < 0) return;
    CallWithIndex(F_DsQueueDequeue, index, out);
}

int32_t DSQueue_Size(int32_t index)
{
    if (index < 0) return 0;
    RValue result = RValue_Undefined();
    CallWithIndex(F_DsQueueSize, index, &result);
    // When the index names no queue, F_DsQueueSize does not set result. It then keeps the kind
    // undefined, and the size is given as 0.
    const int32_t size = result.Kind() == VALUE_REAL ? Real_ToInt32(result.val) : 0;
    RValue::Free(&result);
    return size;
}

void DSQueue_Clear(int32_t index)
{
    if (index < 0) return;
    // The cleared queue has no answer to give, but the built-in still takes a result to write to.
    RValue result = RValue_Undefined();
    CallWithIndex(F_DsQueueClear, index, &result);
    RValue::Free(&result);
}
