// ds_list_*: the list family.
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

// ---- list ----

DS_BUILTIN(F_DsListCreate)
{
    CDS_List* list = Mem_New<CDS_List>();
    // Failing to allocate the list and failing to get a slot both end as index -1, which is what
    // the script receives.
    const int32_t index = list ? g_lists.Add(list) : -1;
    // A list the pool did not take has no other owner, so it is destroyed here or it would leak.
    if (list && index < 0) DestroyList(list);
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsListDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.Index(0);
    // The range is tested apart from the slot, so only an index outside the pool gives the
    // message. Destroying list 2 twice is silent the second time.
    if (!g_lists.InRange(index)) return ReportMissing();
    // A slot in range that is already free is passed over quietly.
    if (CDS_List* list = g_lists.Take(index)) DestroyList(list);
}

DS_BUILTIN(F_DsListClear)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) list->Clear();
}

DS_BUILTIN(F_DsListCopy)
{
    ArgView a(argc, args, 2);
    CDS_List* to = g_lists.Get(a.Index(0));
    CDS_List* from = g_lists.Get(a.Index(1));
    // One message covers either list missing or both, and the target is left unchanged.
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsListSize)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) RValue_SetReal(result, list->Size());
}

DS_BUILTIN(F_DsListEmpty)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) SetBool(result, list->Empty());
}

DS_BUILTIN(F_DsListAdd)
{
    // Behaviour kept on purpose: only the id (no value) reports the
    // missing-index message even for a valid id.
    CDS_List* list = argc >= 2 ? g_lists.Get(KQGIndex(args, 0)) : nullptr;
    // The id is read straight from args, not through a padded view, because the number of
    // arguments varies. The argc test before it keeps that read from happening when no argument
    // was passed.
    if (!list) return ReportMissing();
    // Values are appended in argument order: a call with an id, 4 and 5 has argc 3, so the loop
    // adds args[1] and then args[2].
    for (int i = 1; i < argc; ++i) list->Add(&args[i]);
}

DS_BUILTIN(F_DsListInsert)
{
    ArgView a(argc, args, 3);
    if (CDS_List* list = Lookup(g_lists, a)) list->Insert(a.I32(1), a.At(2));
}

DS_BUILTIN(F_DsListReplace)
{
    ArgView a(argc, args, 3);
    if (CDS_List* list = Lookup(g_lists, a)) list->Replace(a.I32(1), a.At(2));
}

DS_BUILTIN(F_DsListDelete)
{
    ArgView a(argc, args, 2);
    if (CDS_List* list = Lookup(g_lists, a)) list->Remove(a.I32(1));
}

DS_BUILTIN(F_DsListFindIndex)
{
    ArgView a(argc, args, 2);
    if (CDS_List* list = Lookup(g_lists, a)) RValue_SetReal(result, list->FindIndex(a.At(1)));
}

DS_BUILTIN(F_DsListFindValue)
{
    ArgView a(argc, args, 2);
    CDS_List* list = Lookup(g_lists, a);
    if (!list) return;
    if (RValue* e = list->Get(a.I32(1))) {
        // Elements are read through DS_CopyPlain and not RValue::Assign, since a stored element
        // may carry a list or map mark set by MarkListElement.
        DS_CopyPlain(result, e);
    } else {
        RValue_SetUndefined(result);
    }
}

// Marks an element as holding a list or a map and returns a copy of it. A position without an
// element gives undefined and marks nothing.
void MarkListElement(RValue* result, int argc, RValue* args, uint32_t mark)
{
    ArgView a(argc, args, 2);
    CDS_List* list = Lookup(g_lists, a);
    if (!list) return;
    RValue* e = list->Get(a.I32(1));
    if (!e) {
        RValue_SetUndefined(result);
        return;
    }
    // The mark goes on the element inside the list, through the pointer from Get, so it outlasts
    // this call; the script gets only the copy made afterwards.
    MarkStored(e, mark);
    DS_CopyPlain(result, e);
}

DS_BUILTIN(F_DsListMarkAsList) { MarkListElement(result, argc, args, KIND_MARK_LIST); }
DS_BUILTIN(F_DsListMarkAsMap) { MarkListElement(result, argc, args, KIND_MARK_MAP); }

DS_BUILTIN(F_DsListSort)
{
    ArgView a(argc, args, 2);
    // The direction is passed as a bool here, unlike the 1 or -1 that the grid's Sort takes.
    if (CDS_List* list = Lookup(g_lists, a)) list->Sort(a.B(1));
}

DS_BUILTIN(F_DsListShuffle)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) list->Shuffle();
}

DS_BUILTIN(F_DsListWrite)
{
    ArgView a(argc, args, 1);
    if (CDS_List* list = Lookup(g_lists, a)) WriteText(result, list);
}

DS_BUILTIN(F_DsListRead)
{
    ArgView a(argc, args, 3);
    CDS_List* list = Lookup(g_lists, a);
    if (!list) return;
    const char* text = a.S(1);
    // Without text the list is never handed to ReadFromString, so its contents stay as they are.
    if (!text) return;
    list->ReadFromString(text, ReadFlag(argc, a, false));
}

// An index a set may grow the list to (a runtime error the game goes on
// from when it is not).
bool SetIndexAllowed(const char* name, ArgView& a)
{
    // The index is read as a real so that a huge one, such as 1e10, is compared with the limit at
    // its true size before the callers read it as a 32-bit integer. A full list ends at
    // kDSMaxElements - 1, so the limit itself is already refused.
    const double wanted = a.R(1);
    if (!(wanted >= kDSMaxElements)) return true;  // below the limit; negatives and NaN set nothing
    DS_ReportErrorFormat("%s: index %.0f is past the largest list of %d elements", name, wanted, kDSMaxElements);
    return false;
}

DS_BUILTIN(F_DsListSet)
{
    ArgView a(argc, args, 3);
    CDS_List* list = Lookup(g_lists, a);
    // The list is tested first, so a missing list gives only the message from Lookup and never the
    // one about the index as well.
    if (list && SetIndexAllowed("ds_list_set", a)) list->Set(a.I32(1), a.At(2), nullptr);
}

DS_BUILTIN(F_DsListSetPost)
{
    ArgView a(argc, args, 3);
    CDS_List* list = Lookup(g_lists, a);
    // Set receives result as its third argument and fills it itself, where the other two variants
    // pass null.
    if (list && SetIndexAllowed("ds_list_set_post", a)) list->Set(a.I32(1), a.At(2), result);
}

DS_BUILTIN(F_DsListSetPre)
{
    ArgView a(argc, args, 3);
    CDS_List* list = Lookup(g_lists, a);
    if (!list || !SetIndexAllowed("ds_list_set_pre", a)) return;
    // The result is given only after both checks, so a missing list or a refused index leaves it
    // untouched.
    list->Set(a.I32(1), a.At(2), nullptr);
    RValue::Assign(result, a.At(2));
}

// ds_list_add is registered with -1 because it takes a varying number of values and goes by argc
// itself.
const BuiltinRow kRows[] = {
    {"ds_list_create", F_DsListCreate, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", F_DsListClear, 1},
    {"ds_list_copy", F_DsListCopy, 2},
    {"ds_list_size", F_DsListSize, 1},
    {"ds_list_empty", F_DsListEmpty, 1},
    {"ds_list_add", F_DsListAdd, -1},
    {"ds_list_insert", F_DsListInsert, 3},
    {"ds_list_replace", F_DsListReplace, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", F_DsListFindValue, 2},
    {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
    {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", F_DsListWrite, 1},
    {"ds_list_read", F_DsListRead, BuiltinArity(2).Or(3)},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsListSetPost, 3},
    {"ds_list_set_pre", F_DsListSetPre, 3},
};

}  // namespace

void DSBuiltins::RegisterList() { RegisterRows(kRows, sizeof kRows / sizeof kRows[0]); }
