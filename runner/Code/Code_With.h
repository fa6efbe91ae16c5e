// The `with` statement of compiled code, and the collection list that gathers
// the instances of an object index for it and for the bytecode interpreter.
//
// Compiled code keeps a WITH_ITERATOR in its own stack frame:
//
//   WITH_ITERATOR it;
//   if (VM_WithBegin(&it, &self, &other, target) > 0) {
//       do { body } while (VM_WithNext(&it, &self));
//   }
//   VM_WithEnd(&it, &self, &other);   // always, whatever VM_WithBegin returned
//
// VM_WithBegin makes the first instance self at once and takes a snapshot of
// the rest, so instances made by the body are not visited; instances that an
// earlier visit destroyed are only marked and are still visited. Instances
// are visited from the last collected to the first. The snapshot is the one
// memory-manager block a statement allocates; a single target takes none
// (its snapshot is g_WithEndMark).
//
// Main thread only: the collection list is one global ring, empty between
// operations, so `with` statements nest freely.
//
// Defined at the level of the rooms (Room/Room_With.cpp), which owns the
// instance lists the walk reads; calls stay direct, with no indirection per
// statement or instance.
#pragma once

#include <cstdint>

class CInstance;

// The state of one `with` statement (fields in this order).
struct WITH_ITERATOR {
    CInstance* savedSelf;
    CInstance* savedOther;
    // Memory-manager block: a null end mark, then the instances still to
    // visit in collection order (the last collected one became self at
    // once and is not stored); g_WithEndMark for a single visit. Null when
    // there is nothing to visit.
    CInstance** snapshot;
    // One past the next entry to visit.
    CInstance** cursor;
};

// The snapshot of every statement with one instance to visit: only the end
// mark, never written and never freed (VM_WithEnd skips it).
extern CInstance* g_WithEndMark[1];

// Begins a `with` over the target (a number truncated toward zero):
//  -1 self, -6 built-in: self unchanged, other := self; 1.
//  -2 other: self and other swap; 1.
//  -3 all: the live instances of the room (neither marked destroyed nor
//     deactivated), head to tail; other := self, self := the last; the count,
//     0 when there is none.
//  -4 noone, -5 global, -7 local: -1 (the target cannot be iterated).
//  other negative values: 0.
//  0 to 99999: VM_WithBeginObject.
//  100000 and above: the instance of that id when it exists and is live;
//     other := self, self := it; 1, else 0.
// Self and other change only when the result is above 0; a self or other
// target that is null gives 0.
int32_t VM_WithBegin(WITH_ITERATOR* it, CInstance** self, CInstance** other, int32_t target);

// The object index form: the live instances of the object's list (its own and
// its descendants'), then the live instances of the pending object-change and
// activation lists whose object index is exactly the index, each instance
// once at its last place. 0 for an object that does not exist or no instance.
int32_t VM_WithBeginObject(WITH_ITERATOR* it, CInstance** self, CInstance** other,
                           int32_t objectIndex);

// Makes the next instance self; false at the end (self is then unchanged).
// Inline: it runs once per instance visited.
inline bool VM_WithNext(WITH_ITERATOR* it, CInstance** self)
{
    if (!it->snapshot || it->cursor <= it->snapshot) return false;
    CInstance* next = *--it->cursor;
    if (!next) return false;
    *self = next;
    return true;
}

// Frees the snapshot and restores self and other.
void VM_WithEnd(WITH_ITERATOR* it, CInstance** self, CInstance** other);

// ---- the collection list ------------------------------------------------------
// A ring through each instance's envLink. The bytecode interpreter's
// environment push fills and drains it as VM_WithBeginObject does.

// Unlinks every instance.
void WithList_Clear();
// Links the instance at the tail, first taking it out when it is listed
// already, so that an instance met twice is listed once, at its last place.
void WithList_Append(CInstance* instance);
// The same; true when the instance was listed already.
bool WithList_AppendChecked(CInstance* instance);
int32_t WithList_Count();
// Empties the list into entries (room for WithList_Count() pointers): a null
// first, then every instance but the last in list order. Returns the last
// instance, null for an empty list.
CInstance* WithList_Drain(CInstance** entries);
