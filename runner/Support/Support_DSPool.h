// The container pools: one per kind, and the ids game code holds.
//
// Game code holds a container as an index into one pool per kind. A pool is
// an array of container pointers (null = free), the count of slots handed
// out so far (it never shrinks) and the capacity (grown by 16 slots). An
// index is valid when 0 <= index < count and its slot holds a container.
// Freed indexes are reused lowest first. A reserved index whose container is
// not stored yet reads as null but is not handed out again.
//
// Locking: the map pool and maps are shared with asynchronous work and are
// only touched under "DsMutex" (DS_Lock, re-entrant); the list, stack,
// queue, grid and priority pools are main-thread only and take no lock.
#pragma once

#include <cstdint>

#include "Support/Support_DSCommon.h"
#include "Support/Support_DSGrid.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSStack.h"

// Container kinds (the script constants ds_type_*).
constexpr int32_t DS_TYPE_MAP = 1;
constexpr int32_t DS_TYPE_LIST = 2;
constexpr int32_t DS_TYPE_STACK = 3;
constexpr int32_t DS_TYPE_QUEUE = 4;
constexpr int32_t DS_TYPE_GRID = 5;
constexpr int32_t DS_TYPE_PRIORITY = 6;

extern const char* const kDSMissingIndexMessage;  // "Data structure with index does not exist."

// ---- pools --------------------------------------------------------------------

// Reserves the lowest free map index under "DsMutex". The slot stays reserved
// (never handed out twice) until DS_StoreMap fills or gives it back.
int32_t DS_NewMapIndex();
// Puts a map (or null, giving a reservation back) into a reserved slot,
// under "DsMutex".
void DS_StoreMap(int32_t index, CDS_Map* map);
// Reserves and stores in one step under "DsMutex"; returns the index.
int32_t DS_AddMap(CDS_Map* map);
// The same for the list pool (no lock).
int32_t DS_NewListIndex();
void DS_StoreList(int32_t index, CDS_List* list);
int32_t DS_AddList(CDS_List* list);
// A new grid / stack in its pool; the index.
int32_t DS_CreateGrid(int32_t width, int32_t height);
int32_t DS_CreateStack();

// The map or list of an index; null when the index is not valid. DSMap_Get
// reads the slot under "DsMutex" (callers that use the map hold it too).
CDS_Map* DSMap_Get(int32_t index);
CDS_List* DSList_Get(int32_t index);
CDS_Stack* DSStack_Get(int32_t index);
CDS_Queue* DSQueue_Get(int32_t index);
CDS_Grid* DSGrid_Get(int32_t index);
CDS_Priority* DSPriority_Get(int32_t index);

// Slot arrays for walkers (debugger, collector, load_csv); *count receives
// the pool's count. Reserved slots read as null.
CDS_Grid** DS_GetGridPool(int32_t* count);
CDS_Priority** DS_GetPriorityPool(int32_t* count);
CDS_Queue** DS_GetQueuePool(int32_t* count);
CDS_Stack** DS_GetStackPool(int32_t* count);
CDS_List** DS_GetListPool(int32_t* count);
CDS_Map** DS_GetMapPool(int32_t* count);  // hold "DsMutex" while walking it
int32_t DS_PoolCapacity(int32_t kind);    // 0 for an unknown kind

// Whether index is valid in the pool of kind (1..6); false for other kinds.
// Takes "DsMutex".
bool DS_Exists(int32_t index, int32_t kind);

// Makes value the real `index` marked as an owned map (KIND_MARK_MAP) or
// list (KIND_MARK_LIST) of the container it is stored in, recording which
// container sits at that index now. Store the container in its pool first.
void DS_SetOwnedIndex(RValue* value, uint32_t mark, int32_t index);
// The map or list an owned mark names, as destruction finds it: null unless
// the container at the index is still the one the mark was made for (the
// owned one may be gone and its index given to an unrelated container).
CDS_Map* DS_OwnedMap(const RValue* value);
CDS_List* DS_OwnedList(const RValue* value);

// Destroys every container of every pool and frees the pools (end of the run,
// tests). Index counting starts again from 0.
void DS_FreeAllPools();

// Root marker of the collector: under "DsMutex", the values held by every
// list, then every map, stack, queue, grid and priority of the pools.
void DS_MarkContainers(void* context, uint8_t* marks, int32_t length);

// Non-fatal runtime errors of the ds_* built-ins ("Data structure with index
// does not exist." and the like): the error report without ending the game
// (Error_ReportRuntime) unless a test installs its own reporter.
using DSErrorFn = void (*)(const char* message);
void DS_SetErrorReporter(DSErrorFn fn);  // null restores the default
void DS_ReportError(const char* message);
// The same for a message formatted printf-style (cut at 512 bytes).
void DS_ReportErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- helpers for other subsystems ----------------------------------------------------

// Maps built from {key text, real, value text or null} triples (a string
// value when the text is given, else the real), in argument order, a repeated
// key keeping its first value; stored under a new map index.
int32_t DSMap_CreateFromPairs(int32_t count, ...);
// Adds a string key and a real to the map of an index. False when the text is
// null or the index names no map; true otherwise, new key or not.
bool DSMap_AddRealByIndex(int32_t index, const char* key, double real);
void DSMap_Destroy(int32_t index);   // ds_map_destroy (the built-in's own work)
void DSGrid_Destroy(int32_t index);  // ds_grid_destroy, silent for a missing index
// Which map an index holds now (0 for none): a destruction made later can
// tell the map it was given from one that reuses its index.
uint32_t DSMap_Generation(int32_t index);
// Destroys a map the runner handed to an event (a gesture's), when the index
// still holds that map, and holds its index back from reuse for the next
// 256 such destructions, so a script that kept the index is told the map
// does not exist rather than given another one.
void DSMap_DestroyHeldBack(int32_t index, uint32_t generation);

int32_t DSMap_Create();   // new empty map in the pool, under "DsMutex"
int32_t DSList_Create();  // new empty list in the pool
void DSMap_Clear(int32_t index);     // ds_map_clear (likewise)
// Under "DsMutex", Add of a string key to a map that must exist (an index
// that names no map does nothing and gives false); whether the key was new.
bool DSMap_AddStringLocked(int32_t index, const char* key, const char* text);
bool DSMap_AddRealLocked(int32_t index, const char* key, double real);
// ds_map_add's work: under "DsMutex", adds the key and value to the map of
// the index (the missing-index message when there is none); whether the key
// was new.
bool DSMap_AddValue(int32_t index, const RValue* key, const RValue* value);
// ds_map_add_list / _add_map / _replace_list / _replace_map's work (mark
// KIND_MARK_LIST or KIND_MARK_MAP): the value must be a number naming an
// existing container of the kind ("Invalid list index for value" or "Invalid
// map index for value" otherwise); a marked copy of it is stored. Whether the
// key was new (for a replace, what the map's Replace answers).
bool DSMap_AddOwned(int32_t index, const RValue* key, const RValue* value, uint32_t mark, bool replace);
// DSMap_AddValue with a string key, and DSMap_AddOwned of a list.
void DSMap_AddReal(int32_t index, const char* key, double real);
void DSMap_AddInt(int32_t index, const char* key, int32_t value);
void DSMap_AddInt64(int32_t index, const char* key, int64_t value);
void DSMap_AddString(int32_t index, const char* key, const char* text);
void DSMap_AddList(int32_t index, const char* key, int32_t list);
// List helpers; the missing-index message when the list does not exist.
void DSList_AddInt64(int32_t index, int64_t value);
// Adds the map index and marks it as a map the list owns.
void DSList_AddMap(int32_t index, int32_t map);
void DSList_Clear(int32_t index);

