// The script-object collector: a mark-and-sweep pass over the object table
// that frees the objects nothing reaches any more. It works only while the
// script object runtime is on; otherwise it returns at once.
//
// Roots: the global scope object, the run room's active and deactivated
// instances, and whatever the registered root markers mark. Modules that hold
// objects or instances outside those add a marker for themselves when they
// start: the dummy instances of layer and camera scripts, the containers
// (which mark under their own lock, "DsMutex"), the instances of persistent
// rooms, the instances carried to the next room, the asynchronous result maps
// and the deferred-call queue. The order of the roots does not change what is
// reached.
//
// Main thread only; no code may run while a pass marks and sweeps.
#pragma once

#include <cstdint>

class KQObjectBase;
struct RValue;
struct CInstanceList;

// Marks what the module holds: each object through GC_MarkObject, each value
// through GC_MarkRValue, with the marks and length it
// is given. context is the pointer the marker was added with.
using GCRootMarker = void (*)(void* context, uint8_t* marks, int32_t length);

// Room for this many markers; they are kept without allocating, so a module
// may add its marker from a static constructor.
constexpr int GC_ROOT_MARKER_MAX = 32;

// Adds a marker, run after the markers added before it. True when the pair
// (fn, context) is in the list afterwards; false for a null fn or a full list.
bool GC_AddRootMarker(GCRootMarker fn, void* context = nullptr);
// Removes the pair; false when it was not in the list.
bool GC_RemoveRootMarker(GCRootMarker fn, void* context = nullptr);
int GC_RootMarkerCount();

// Helpers for markers: an object (null is fine) and every instance of an
// instance list, head to tail.
void GC_MarkObject(KQObjectBase* object, uint8_t* marks, int32_t length);
void GC_MarkInstanceList(const CInstanceList* list, uint8_t* marks, int32_t length);
// Marks the object held by an object or accessor value, and the objects held
// by the elements of an array value (the object module's, Object_Base.cpp).
void GC_MarkRValue(RValue* value, uint8_t* marks, int32_t length);

// With a null query, a full collection: every registered object that no root
// reaches is freed (KQObjectBase_Free); the result is false. With a query,
// only whether that object is unreachable (true) or reached (false); nothing
// is freed. False at once, and nothing changed, while the script object
// runtime is off.
bool VM_CollectGarbage(KQObjectBase* query);
