// Fixture of the layer tests: the event test game (objects, instances, a run
// room) in layer mode with the layer services installed, and helpers that
// read a room's layers and a layer's elements back. Every room a test makes
// with NewRoom, and the run room, lose their layers afterwards.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Asset/Asset_Header.h"
#include "Object/Object_Def.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"
#include "Variable/Variable_Instance.h"
#include "runner/Run/event_game.h"

struct LayerWorld : EventGame {
    InstanceVarServices savedVars;
    std::vector<CRoom*> rooms;

    void SetUp() override
    {
        EventGame::SetUp();
        Header_SetLayerMode(true);
        g_Version2 = true;
        savedVars = InstanceVar_GetServices();
        Layer_InstallServices();
        room->width = 640;
        room->height = 480;
    }
    void TearDown() override
    {
        for (CRoom* r : rooms) {
            CLayerManager::DestroyAllLayers(r);
            delete r;
        }
        CLayerManager::DestroyAllLayers(room);
        CLayerManager::RoomEnd(nullptr);
        InstanceVar_SetServices(savedVars);
        Header_SetLayerMode(false);
        EventGame::TearDown();
    }

    CRoom* NewRoom()
    {
        rooms.push_back(new CRoom());
        return rooms.back();
    }
    // An instance without an object, in the run room list and the id table.
    CInstance* Spawn(float depth = 0.0f) { return ObjectWorld::Make(nullptr, depth); }
    // The same with a chosen id.
    CInstance* SpawnWithId(int32_t id, float depth = 0.0f)
    {
        auto* instance = new CInstance(0, 0, id, -1, true);
        instance->depth = depth;
        Instance_IdMapAdd(id, instance);
        room->instances.AddByDepth(instance);
        return instance;
    }
    // An unprepared instance element holding an id, added to the layer.
    static CLayerInstanceElement* AddIdElement(CRoom* r, CLayer* layer, int32_t instanceId)
    {
        CLayerInstanceElement* e = CLayerManager::AllocInstanceElement();
        e->instanceId = instanceId;
        CLayerManager::AddElement(r, layer, e, false);
        return e;
    }
};

inline std::vector<int32_t> Depths(const CRoom* r)
{
    std::vector<int32_t> out;
    for (const CLayer* l = r->layers.head; l; l = l->next) out.push_back(l->depth);
    return out;
}

inline std::vector<const CLayer*> Layers(const CRoom* r)
{
    std::vector<const CLayer*> out;
    for (const CLayer* l = r->layers.head; l; l = l->next) out.push_back(l);
    return out;
}

inline std::vector<int32_t> ElementIds(const CLayer* layer)
{
    std::vector<int32_t> out;
    for (const CLayerElementBase* e = layer->elements.head; e; e = e->next) out.push_back(e->id);
    return out;
}

// The instance ids of a layer's instance elements, front to back.
inline std::vector<int32_t> InstanceIds(const CLayer* layer)
{
    std::vector<int32_t> out;
    for (const CLayerElementBase* e = layer->elements.head; e; e = e->next)
        if (e->type == LAYER_ELEMENT_INSTANCE)
            out.push_back(static_cast<const CLayerInstanceElement*>(e)->instanceId);
    return out;
}
