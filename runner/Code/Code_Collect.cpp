/*
 * Finds which script objects are still reached and frees the others. A pass takes one mark byte
 * per slot of the object table and lets the roots and the registered markers set them; it then
 * either answers a query from the marks or sweeps the unmarked slots. Marking must be complete
 * before the sweep, since an object missed by its marker is freed while still in use.
 */
#include "Code/Code_Collect.h"

#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"
#include "Variable/Variable_Global.h"

namespace {

struct RootMarker {
    GCRootMarker fn;
    void* context;
};

RootMarker g_markers[GC_ROOT_MARKER_MAX];
int g_markerCount = 0;

int FindMarker(GCRootMarker fn, void* context)
{
    for (int i = 0; i < g_markerCount; ++i)
        if (g_markers[i].fn == fn && g_markers[i].context == context) return i;
    return -1;
}

void MarkRoots(uint8_t* marks, int32_t length)
{
    GC_MarkObject(Variable_GlobalScope(), marks, length);
    if (RunRoom) {
        GC_MarkInstanceList(&RunRoom->instances, marks, length);
        GC_MarkInstanceList(&RunRoom->deactivated, marks, length);
    }
    // A marker must not remove entries while this loop runs: the later ones would move down and
    // one would be skipped.
    for (int i = 0; i < g_markerCount; ++i) g_markers[i].fn(g_markers[i].context, marks, length);
}

}  // namespace

bool GC_AddRootMarker(GCRootMarker fn, void* context)
{
    if (!fn) return false;
    // Comes before the capacity test, so adding a pair again succeeds even when the list is full.
    if (FindMarker(fn, context) >= 0) return true;
    if (g_markerCount == GC_ROOT_MARKER_MAX) return false;
    g_markers[g_markerCount++] = {fn, context};
    return true;
}

bool GC_RemoveRootMarker(GCRootMarker fn, void* context)
{
    const int at = FindMarker(fn, context);
    if (at < 0) return false;
    // Closing the gap keeps the markers in the order they were added.
    for (int i = at + 1; i < g_markerCount; ++i) g_markers[i - 1] = g_markers[i];
    g_markers[--g_markerCount] = {};
    return true;
}

int GC_RootMarkerCount() { return g_markerCount; }

void GC_MarkObject(KQObjectBase* object, uint8_t* marks, int32_t length)
{
    if (object) object->Mark(marks, length);
}

void GC_MarkInstanceList(const CInstanceList* list, uint8_t* marks, int32_t length)
{
    if (!list) return;
    for (CInstance* instance = list->head; instance; instance = instance->listNext)
        instance->Mark(marks, length);
}

bool VM_CollectGarbage(KQObjectBase* query)
{
    if (!ObjectRuntimeEnabled) return false;

    // Raised before marking, so that a stamp left by an earlier pass does not count as a visit in
    // this one.
    ++g_ObjectCollectionNumber;
    const int32_t length = g_ObjectSlotTable.capacity;
    // With an empty table marks is null and length is 0, so marking code must check an index
    // against length before writing.
    uint8_t* marks = length > 0 ? static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(length)))
                                : nullptr;
    MarkRoots(marks, length);

    bool result = false;
    if (query) {
        const int32_t index = query->tableIndex;
        // An object outside the table has no byte; its visit stamp tells.
        result = (index >= 0 && index < length && marks) ? marks[index] == 0
                                                         : query->markStamp != g_ObjectCollectionNumber;
    } else {
        for (int32_t i = 0; i < length; ++i) {
            if (marks[i]) continue;
            // Freeing an object touches only its own table entry.
            if (KQObjectBase* object = ObjectSlotTable_Get(i)) KQObjectBase_Free(object);
        }
    }
    MEM_FREE(marks);
    return result;
}
