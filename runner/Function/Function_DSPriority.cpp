// ds_priority_*: the priority family.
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

// ---- priority ----

DS_BUILTIN(F_DsPriorityCreate)
{
    // If the allocation fails, nothing is added and the script gets -1, the same kind of negative
    // answer as when the pool refuses the object.
    CDS_Priority* p = Mem_New<CDS_Priority>();
    const int32_t index = p ? g_priorities.Add(p) : -1;
    // A negative index from Add means the pool did not take the object. It has to be destroyed
    // here, because nothing else holds a pointer to it once this function returns.
    if (p && index < 0) DestroyPriority(p);
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsPriorityDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.Index(0);
    // The index is read once and checked through Lookup before Take is called on it. The pointer
    // Take gives back goes straight to DestroyPriority, so no other use of it may be added after
    // this line.
    if (Lookup(g_priorities, index)) DestroyPriority(g_priorities.Take(index));
}

DS_BUILTIN(F_DsPriorityClear)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->Clear();
}

DS_BUILTIN(F_DsPriorityCopy)
{
    ArgView a(argc, args, 2);
    // Argument 0 is the destination and argument 1 the source. Swapping them would overwrite the
    // container the script wants to copy from.
    CDS_Priority* to = g_priorities.Get(a.Index(0));
    CDS_Priority* from = g_priorities.Get(a.Index(1));
    // One report covers either or both ids being missing, and nothing is copied unless both exist.
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsPrioritySize)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) RValue_SetReal(result, p->Size());
}

DS_BUILTIN(F_DsPriorityEmpty)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) SetBool(result, p->Empty());
}

DS_BUILTIN(F_DsPriorityAdd)
{
    ArgView a(argc, args, 3);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->Add(a.At(1), a.At(2));
}

DS_BUILTIN(F_DsPriorityChangePriority)
{
    ArgView a(argc, args, 3);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->ChangePriority(a.At(1), a.At(2));
}

DS_BUILTIN(F_DsPriorityFindPriority)
{
    ArgView a(argc, args, 2);
    // FindPriority only looks the value up. Its answer goes through CopyOrUndefined, which fills
    // result, so the call leaves the container as it was.
    if (CDS_Priority* p = Lookup(g_priorities, a)) CopyOrUndefined(result, p->FindPriority(a.At(1)));
}

DS_BUILTIN(F_DsPriorityDeleteValue)
{
    ArgView a(argc, args, 2);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->DeleteValue(a.At(1));
}

DS_BUILTIN(F_DsPriorityDeleteMin)
{
    ArgView a(argc, args, 1);
    // DeleteMin is handed result and fills it itself, so there is no CopyOrUndefined step here as
    // there is in F_DsPriorityFindMin.
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->DeleteMin(result);
}

DS_BUILTIN(F_DsPriorityDeleteMax)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->DeleteMax(result);
}

DS_BUILTIN(F_DsPriorityFindMin)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) CopyOrUndefined(result, p->FindMin());
}

DS_BUILTIN(F_DsPriorityFindMax)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) CopyOrUndefined(result, p->FindMax());
}

DS_BUILTIN(F_DsPriorityWrite)
{
    ArgView a(argc, args, 1);
    if (CDS_Priority* p = Lookup(g_priorities, a)) WriteText(result, p);
}

DS_BUILTIN(F_DsPriorityRead)
{
    ArgView a(argc, args, 3);
    // The view is made for three arguments although the script may pass two. ReadFlag also gets
    // the real argc, and with it the default for an omitted flag, which is true here but false for
    // queues and stacks.
    if (CDS_Priority* p = Lookup(g_priorities, a)) p->ReadFromString(a.S(1), ReadFlag(argc, a, true));
}

// Each row gives the script name, the function and the argument counts it accepts. The counts must
// agree with the ArgView size in the function; the read row accepts 2 or 3.
const BuiltinRow kRows[] = {
    {"ds_priority_create", F_DsPriorityCreate, 0},
    {"ds_priority_destroy", F_DsPriorityDestroy, 1},
    {"ds_priority_clear", F_DsPriorityClear, 1},
    {"ds_priority_copy", F_DsPriorityCopy, 2},
    {"ds_priority_size", F_DsPrioritySize, 1},
    {"ds_priority_empty", F_DsPriorityEmpty, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_write", F_DsPriorityWrite, 1},
    {"ds_priority_read", F_DsPriorityRead, BuiltinArity(2).Or(3)},
};

}  // namespace

// The row count is worked out from the array, 16 at present, so a new row needs no other change.
void DSBuiltins::RegisterPriority() { RegisterRows(kRows, sizeof kRows / sizeof kRows[0]); }
