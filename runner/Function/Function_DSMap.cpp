// ds_map_*: the map family (the secure map files are in Function_DSSecure.cpp).
#include "Function/Function_Data_Structures.h"

#include <cstdarg>

#include "Code/Code_Args.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_DSFamily.h"
#include "Function/Function_DSSecure.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPoolSlots.h"

using namespace DSBuiltins;

namespace {

// ---- map (every one under "DsMutex" from its first step to its last) ----

DS_BUILTIN(F_DsMapCreate)
{
    // The guard holds the lock until the function ends, so each early return below releases it
    // too.
    DSLockGuard lock;
    // With no arguments there is nothing to read, so args is touched only when argc and the
    // pointer both allow it. The 0 used otherwise just passes the range test.
    const int32_t buckets = argc >= 1 && args ? KQGI32(args, 0) : 0;
    if (buckets < 0 || buckets > kDSMaxElements) {
        DS_ReportError(buckets < 0 ? "ds_map_create: the bucket count must not be negative"
                                   : "ds_map_create: the bucket count is larger than a map may have");
        RValue_SetReal(result, -1);
        return;
    }
    // The argument test is repeated because buckets cannot tell the cases apart: an explicit 0
    // goes to CreateSized(0), while a call without arguments makes a default map.
    CDS_Map* map = argc >= 1 && args ? CDS_Map::CreateSized(buckets) : Mem_New<CDS_Map>();
    // A map object may exist while its table could not be allocated. Both cases count as out of
    // memory, and a half-built map is released before -1 is returned.
    if (!map || !map->table) {
        Mem_Delete(map);
        DS_ReportError("ds_map_create: there is not enough memory for the map");
        RValue_SetReal(result, -1);
        return;
    }
    const int32_t index = g_maps.Add(map);
    // A map that got no slot still belongs to this function and is destroyed here; the script then
    // receives the negative index.
    if (index < 0) DestroyMap(map);
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsMapDestroy)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    // The index is passed on unchecked, since DSMap_Destroy takes an index and not a map pointer;
    // DSMap_Clear below is used the same way.
    DSMap_Destroy(a.Index(0));
}

DS_BUILTIN(F_DsMapClear)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    DSMap_Clear(a.Index(0));
}

DS_BUILTIN(F_DsMapCopy)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    CDS_Map* to = g_maps.Get(a.Index(0));
    CDS_Map* from = g_maps.Get(a.Index(1));
    // Both maps are checked before anything is copied, with one message however many are missing.
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsMapSize)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) RValue_SetReal(result, map->Size());
}

DS_BUILTIN(F_DsMapEmpty)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) SetBool(result, map->Empty());
}

DS_BUILTIN(F_DsMapAdd)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    // The outcome of the add reaches the script as 1 or 0.
    SetBool(result, DSMap_AddValue(a.Index(0), a.At(1), a.At(2)));
}

DS_BUILTIN(F_DsMapSet)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    if (CDS_Map* map = Lookup(g_maps, a)) map->Set(a.At(1), a.At(2), nullptr);
}

DS_BUILTIN(F_DsMapSetPre)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    // The value is returned before the map is looked up, so the script gets it even when the map
    // is missing. ds_list_set_pre and ds_grid_set_pre leave the result alone in that case.
    RValue::Assign(result, a.At(2));
    if (CDS_Map* map = Lookup(g_maps, a)) map->Set(a.At(1), a.At(2), nullptr);
}

DS_BUILTIN(F_DsMapSetPost)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    // Set fills the result itself through its third argument, which ds_map_set leaves null.
    if (CDS_Map* map = Lookup(g_maps, a)) map->Set(a.At(1), a.At(2), result);
}

// ds_map_add_list / _add_map / _replace_list / _replace_map (DSMap_AddOwned):
// the caller's argument keeps its plain number.
void AddOwned(RValue* result, int argc, RValue* args, uint32_t mark, bool replace)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    // The mark says whether the value is the index of a list or of a map, and replace separates
    // the two replace built-ins from the two add ones. All four return 1 or 0.
    SetBool(result, DSMap_AddOwned(a.Index(0), a.At(1), a.At(2), mark, replace));
}

DS_BUILTIN(F_DsMapAddList) { AddOwned(result, argc, args, KIND_MARK_LIST, false); }
DS_BUILTIN(F_DsMapAddMap) { AddOwned(result, argc, args, KIND_MARK_MAP, false); }
DS_BUILTIN(F_DsMapReplaceList) { AddOwned(result, argc, args, KIND_MARK_LIST, true); }
DS_BUILTIN(F_DsMapReplaceMap) { AddOwned(result, argc, args, KIND_MARK_MAP, true); }

DS_BUILTIN(F_DsMapReplace)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    // The 0 set first makes a missing map read as a failed replace; ds_map_exists has no such
    // default and leaves the result as it was.
    RValue_SetReal(result, 0);
    if (CDS_Map* map = Lookup(g_maps, a)) SetBool(result, map->Replace(a.At(1), a.At(2)));
}

DS_BUILTIN(F_DsMapDelete)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    if (CDS_Map* map = Lookup(g_maps, a)) map->Delete(a.At(1));
}

DS_BUILTIN(F_DsMapExists)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    if (CDS_Map* map = Lookup(g_maps, a)) SetBool(result, map->Exists(a.At(1)));
}

DS_BUILTIN(F_DsMapFindValue)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    CDS_Map* map = Lookup(g_maps, a);
    if (!map) return;
    // The entry pointer leads into the map, so the value is copied out while the lock is still
    // held. A key that is not found gives undefined.
    if (CDS_MapEntry* e = map->Find(a.At(1))) {
        DS_CopyPlain(result, &e->value);
    } else {
        RValue_SetUndefined(result);
    }
}

// Turns the key found by the four walking built-ins into their result; a null key, meaning there
// is none to give, becomes undefined. It takes no lock itself and relies on its callers to hold
// theirs until the copy is done.
void KeyResult(RValue* result, const RValue* key)
{
    if (key) {
        DS_CopyPlain(result, key);
    } else {
        RValue_SetUndefined(result);
    }
}

DS_BUILTIN(F_DsMapFindPrevious)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    if (CDS_Map* map = Lookup(g_maps, a)) KeyResult(result, map->FindPrevious(a.At(1)));
}

DS_BUILTIN(F_DsMapFindNext)
{
    DSLockGuard lock;
    ArgView a(argc, args, 2);
    if (CDS_Map* map = Lookup(g_maps, a)) KeyResult(result, map->FindNext(a.At(1)));
}

DS_BUILTIN(F_DsMapFindFirst)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) KeyResult(result, map->FindFirst());
}

DS_BUILTIN(F_DsMapFindLast)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    if (CDS_Map* map = Lookup(g_maps, a)) KeyResult(result, map->FindLast());
}

DS_BUILTIN(F_DsMapWrite)
{
    DSLockGuard lock;
    ArgView a(argc, args, 1);
    // The lock covers both building the text and copying it into the result, so other users of the
    // same lock cannot change the map halfway through.
    if (CDS_Map* map = Lookup(g_maps, a)) WriteText(result, map);
}

DS_BUILTIN(F_DsMapRead)
{
    DSLockGuard lock;
    ArgView a(argc, args, 3);
    // The flag depends on the real argc, because the padded view always spans three arguments:
    // with two the flag is false, with three it is true only above 0.
    if (CDS_Map* map = Lookup(g_maps, a)) map->ReadFromString(a.S(1), ReadFlag(argc, a, false));
}

// The secure map file built-ins (ds_map_secure_*) are in Function_DSSecure.cpp,
// registered after these rows.

const BuiltinRow kRows[] = {
    {"ds_map_create", F_DsMapCreate, BuiltinArity(0).Or(1)},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", F_DsMapClear, 1},
    {"ds_map_copy", F_DsMapCopy, 2},
    {"ds_map_size", F_DsMapSize, 1},
    {"ds_map_empty", F_DsMapEmpty, 1},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_add_list", F_DsMapAddList, 3},
    {"ds_map_add_map", F_DsMapAddMap, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_replace_list", F_DsMapReplaceList, 3},
    {"ds_map_replace_map", F_DsMapReplaceMap, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2},
    {"ds_map_find_next", F_DsMapFindNext, 2},
    {"ds_map_find_first", F_DsMapFindFirst, 1},
    {"ds_map_find_last", F_DsMapFindLast, 1},
    {"ds_map_write", F_DsMapWrite, 1},
    {"ds_map_read", F_DsMapRead, BuiltinArity(2).Or(3)},
};

}  // namespace

void DSBuiltins::RegisterMap()
{
    // The plain map rows must go in before the secure ones, as the registry keeps the order of
    // registration.
    RegisterRows(kRows, sizeof kRows / sizeof kRows[0]);
    RegisterMapSecure();
}
