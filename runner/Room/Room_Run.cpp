#include "Room/Room_Run.h"

#include <initializer_list>

#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "Run/Run_Collision.h"

CRoom* RunRoom = nullptr;
List<CInstance> PendingObjectChangeList;
List<CInstance> PendingActivationList;
List<CInstance> PendingDepthChangeList;

namespace {

int32_t g_instanceIdCounter = INSTANCE_ID_FIRST;
RoomLayerServices g_layers;

}  // namespace

void Room_SetInstanceIdCounter(int32_t value) { g_instanceIdCounter = value; }
int32_t Room_GetInstanceIdCounter() { return g_instanceIdCounter; }
int32_t Room_NewInstanceId() { return ++g_instanceIdCounter; }

void Room_SetLayerServices(const RoomLayerServices& services) { g_layers = services; }

CLayer* Room_LayerFromId(CRoom* room, int32_t id)
{
    return g_layers.fromId ? g_layers.fromId(room, id) : nullptr;
}

CLayer* Room_LayerFromName(CRoom* room, const char* name)
{
    return g_layers.fromName && name ? g_layers.fromName(room, name) : nullptr;
}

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

namespace {

// The common part of the three ways to add an instance; a layer, when given,
// sets the depth before the instance is sorted in.
CInstance* MakeInstance(CRoom* room, float x, float y, int32_t objectIndex, const float* depth,
                        CLayer* layer)
{
    auto* instance = new CInstance(x, y, Room_NewInstanceId(), objectIndex, true);
    if (depth) instance->depth = *depth;
    instance->InitPhysicsInRoom(room);
    if (layer) {
        if (g_layers.addInstanceToLayer) g_layers.addInstanceToLayer(room, layer, instance);
    } else if (g_layers.addInstance) {
        g_layers.addInstance(room, instance);
    }
    room->instances.AddByDepth(instance);
    Instance_IdMapAdd(instance->id, instance);
    Collision_AddInstance(instance);
    return instance;
}

}  // namespace

CInstance* CRoom::AddInstance(float x, float y, int32_t objectIndex)
{
    return MakeInstance(this, x, y, objectIndex, nullptr, nullptr);
}

CInstance* CRoom::AddInstanceAtDepth(float x, float y, float depth, int32_t objectIndex)
{
    return MakeInstance(this, x, y, objectIndex, &depth, nullptr);
}

CInstance* CRoom::AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex)
{
    if (!layer) return nullptr;
    return MakeInstance(this, x, y, objectIndex, nullptr, layer);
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
