// The running room's instance bookkeeping: its active and deactivated
// instance lists, the room-change request, the pending object-change,
// activation-change and depth-change lists that a step fills, and the
// update that applies them after every stage.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Code/Code_Error.h"
#include "Memory/Memory_Templates.h"
#include "Object/Object_Instance.h"
#include "Room/Room_IdMap.h"
#include "Room/Room_Layer.h"

class CRoom {
public:
    CRoom() = default;
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Moves instances between the lists after activation changes: each
    // deactivated-list instance whose flag is now clear goes into the active
    // list by depth and back into its definition's lists; then each active
    // instance whose flag is set is appended to the deactivated list and
    // taken out of its definition's lists.
    void ApplyActivation();

    // A new instance of the object at (x, y) with a new id, made for this
    // room: its physics body in this room's world when its object uses
    // physics, a layer (the layer of its depth, or the given one, whose depth
    // it takes), the depth-ordered list, the id table, its definition's lists
    // and the spatial tree. No event is performed. The caller checks that the
    // object exists.
    CInstance* AddInstance(float x, float y, int32_t objectIndex);
    // The same with the depth set before the instance is placed.
    CInstance* AddInstanceAtDepth(float x, float y, float depth, int32_t objectIndex);
    // The same on the layer; null (nothing made) for a null layer.
    CInstance* AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);

    bool persistent = false;
    // Size in pixels.
    int32_t width = 0;
    int32_t height = 0;
    // Live instances in depth order.
    CInstanceList instances;
    // Deactivated instances in the order of deactivation.
    CInstanceList deactivated;

    // Layers in ascending depth, and the room's three id maps: layer id to
    // layer, element id to element, instance id to its instance element.
    CLayerList layers;
    IdMap<CLayer> layerMap;
    IdMap<CLayerElementBase> elementMap;
    IdMap<CLayerInstanceElement> instanceElementMap;
    // The element the last lookup by id found; cleared when that element goes.
    CLayerElementBase* lastFoundElement = nullptr;
};

// The instance id counter: a new id is the counter raised by one. The
// archive header sets it; it starts at 100000, so that the first id made
// is 100001.
void Room_SetInstanceIdCounter(int32_t value);
int32_t Room_GetInstanceIdCounter();
int32_t Room_NewInstanceId();

// What the rooms ask of the layer manager. Each member left null does
// nothing (or finds no layer): without a layer manager no room has layers.
struct RoomLayerServices {
    // CLayerManager::GetLayerFromID and GetLayerFromName (case-insensitive):
    // the room's layer, null when it has none of that id or name.
    CLayer* (*fromId)(CRoom* room, int32_t id) = nullptr;
    CLayer* (*fromName)(CRoom* room, const char* name) = nullptr;
    // CLayerManager::AddInstance: the instance goes on the layer of its
    // layer id, else on a layer of its depth.
    void (*addInstance)(CRoom* room, CInstance* instance) = nullptr;
    // CLayerManager::AddInstanceToLayer: the instance goes on the layer and
    // takes its id (layer, onLayer) and its depth.
    void (*addInstanceToLayer)(CRoom* room, CLayer* layer, CInstance* instance) = nullptr;
};
void Room_SetLayerServices(const RoomLayerServices& services);
CLayer* Room_LayerFromId(CRoom* room, int32_t id);
CLayer* Room_LayerFromName(CRoom* room, const char* name);

// The room being run, null when none.
extern CRoom* RunRoom;
// Values of RoomChangeRequest (defined with the error report, which writes
// it too): -1 nothing pending, a room index, -100 end the game, -200
// restart, -400 quit.
constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;
constexpr int32_t ROOM_CHANGE_RESTART = -200;
constexpr int32_t ROOM_CHANGE_QUIT = -400;

// Instances whose object changed during the step (still in the old
// definition's lists), whose deactivated flag changed, and whose depth changed.
extern List<CInstance> PendingObjectChangeList;
extern List<CInstance> PendingActivationList;
extern List<CInstance> PendingDepthChangeList;

// Applies the pending lists: activation changes, then object changes, then
// depth changes; each list is emptied.
void UpdateActiveLists();
// CInstance::ApplyObjectChange for each listed instance in order; empties the list.
void Run_ApplyObjectChanges();
// Takes each listed active instance out of the run room's list, then inserts
// them again by depth; deactivated ones stay. Empties the list.
void Run_ApplyDepthChanges();
// Empties the three lists.
void Run_ClearPendingLists();
// Takes an instance out of the three lists (an instance being deleted).
void Run_ForgetPending(CInstance* instance);
