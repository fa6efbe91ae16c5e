// What the script containers (list, map, grid, stack, queue, priority) share:
// the lock "DsMutex", the random numbers of their shuffles, bitwise slot moves
// that keep arrays' owner links right, and the owned-container marks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Value.h"

// The most elements a list may reach through an index, cells a grid may
// have and buckets a map may be made with: sizes that game code passes as
// numbers, refused beyond this with a runtime error rather than taken as
// gigabytes (16 M values are 256 MiB).
constexpr int32_t kDSMaxElements = int32_t{1} << 24;

// ---- "DsMutex" --------------------------------------------------------------

// One process-wide re-entrant lock, made on first use. It guards the map pool
// and every structure that asynchronous work shares with the main thread; it
// is held by the map built-ins, ds_exists, the making of map indexes and the
// clearing of maps and lists (which destroys the containers they own).
void DS_Lock();
void DS_Unlock();

struct DSLockGuard {
    DSLockGuard() { DS_Lock(); }
    ~DSLockGuard() { DS_Unlock(); }
    DSLockGuard(const DSLockGuard&) = delete;
    DSLockGuard& operator=(const DSLockGuard&) = delete;
};

// ---- random numbers ---------------------------------------------------------

// A number in [0, range) for range > 0 (0 otherwise): the shuffles' draws,
// taken from DS_RandomHook, by default one draw of the runner's generator
// (Random_Int, Support_Random.h). Tests may script the draws.
using DSRandomIntFn = int32_t (*)(int32_t range);
extern DSRandomIntFn DS_RandomHook;  // null means the runner's generator
// Sets DS_RandomHook; null puts the runner's generator back.
void DS_SetRandomHook(DSRandomIntFn fn);
int32_t DS_RandomInt(int32_t range);

// ---- slot moves ---------------------------------------------------------------

// Moves `count` values bitwise (the ranges may overlap) without touching
// reference counts. An array whose owner link named a moved slot follows it.
// The source slots keep their bits: the caller overwrites or forgets them.
void DS_MoveSlots(RValue* to, RValue* from, size_t count);
// Swaps two slots bitwise, owner links included.
void DS_SwapSlots(RValue* a, RValue* b);
// Grows a value array from oldCapacity to newCapacity slots (the new slots
// read as the number 0), keeping owner links right when the block moves.
// False when memory runs out (nothing changed).
bool DS_GrowSlots(RValue** items, int32_t oldCapacity, int32_t newCapacity);
// Releases every slot of a value array and leaves it all zero (the number 0).
void DS_ReleaseSlots(RValue* items, int32_t count);

// A copy of a value held aside while a container grows or shifts its slots,
// so the source may be one of those slots. PlaceInto releases the slot and
// moves the copy in; what is not placed is released at the end.
struct DSHeldValue {
    RValue v;
    explicit DSHeldValue(const RValue* value);
    ~DSHeldValue();
    void PlaceInto(RValue* slot);
    DSHeldValue(const DSHeldValue&) = delete;
    DSHeldValue& operator=(const DSHeldValue&) = delete;
};

// ---- owned nested containers ----------------------------------------------------

// A number kept in a list or map whose kind word carries KIND_MARK_MAP or
// KIND_MARK_LIST is the index of a map or list that its holder owns: clearing
// or destroying the holder destroys it. The flags word of such a value
// records which container sat at the index when it was marked, so a holder
// never destroys a container made later at a reused index.
inline bool DS_IsOwnedMark(const RValue* value)
{
    return (value->kind & KIND_MASK) == VALUE_REAL && (value->kind & KIND_MARKS) != 0;
}

// Destroys the container that a marked value owns, when it still exists and
// is the one that was marked; its pool slot becomes free at once. Anything
// else is passed over. What a container owns is destroyed one after another,
// never by recursion, so a chain of any depth is safe; the order in which the
// memory goes back is not the nesting order. Takes "DsMutex". (Defined with
// the pools.)
void DS_DestroyOwned(const RValue* value);

// out = a copy of a stored value as game code sees it: marks cleared (and
// the record of the marked container with them).
void DS_CopyPlain(RValue* out, const RValue* stored);
