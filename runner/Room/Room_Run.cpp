#include "Room/Room_Run.h"

#include <initializer_list>

#include "Memory/Memory_Manager.h"

CRoom* RunRoom = nullptr;
List<CInstance> PendingObjectChangeList;
List<CInstance> PendingActivationList;
List<CInstance> PendingDepthChangeList;

void* CRoom::operator new(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}
void CRoom::operator delete(void* block) { MemoryManager::Free(block); }

void CRoom::ApplyActivation()
{
    for (CInstance* instance = deactivated.head; instance;) {
        CInstance* next = instance->listNext;
        if (!instance->deactivated) {
            deactivated.Remove(instance);
            instances.AddByDepth(instance);
            instance->JoinObjectLists(instance->object);
        }
        instance = next;
    }
    for (CInstance* instance = instances.head; instance;) {
        CInstance* next = instance->listNext;
        if (instance->deactivated) {
            instances.Remove(instance);
            deactivated.Append(instance);
            instance->LeaveObjectLists();
        }
        instance = next;
    }
}

void UpdateActiveLists()
{
    if (PendingActivationList.Count() > 0) {
        if (RunRoom) RunRoom->ApplyActivation();
        PendingActivationList.Clear();
    }
    if (PendingObjectChangeList.Count() > 0) Run_ApplyObjectChanges();
    if (PendingDepthChangeList.Count() > 0) Run_ApplyDepthChanges();
}

void Run_ApplyObjectChanges()
{
    for (int32_t i = 0; i < PendingObjectChangeList.Count(); ++i)
        PendingObjectChangeList[i]->ApplyObjectChange();
    PendingObjectChangeList.Clear();
}

void Run_ApplyDepthChanges()
{
    CInstance** items = PendingDepthChangeList.Items();
    const int32_t count = PendingDepthChangeList.Count();
    // First take every moved instance out, so that each is placed among the
    // others by its new depth; entries that stay where they are are dropped.
    for (int32_t i = 0; i < count; ++i) {
        CInstance* instance = items[i];
        if (!instance->deactivated && RunRoom && RunRoom->instances.Contains(instance))
            RunRoom->instances.Remove(instance);
        else items[i] = nullptr;
    }
    for (int32_t i = 0; i < count; ++i)
        if (items[i]) RunRoom->instances.AddByDepth(items[i]);
    PendingDepthChangeList.Clear();
}

void Run_ClearPendingLists()
{
    PendingObjectChangeList.Clear();
    PendingActivationList.Clear();
    PendingDepthChangeList.Clear();
}

void Run_ForgetPending(CInstance* instance)
{
    for (List<CInstance>* list :
         {&PendingObjectChangeList, &PendingActivationList, &PendingDepthChangeList}) {
        for (int32_t i = list->Count() - 1; i >= 0; --i)
            if ((*list)[i] == instance) list->Remove(i);
    }
}
