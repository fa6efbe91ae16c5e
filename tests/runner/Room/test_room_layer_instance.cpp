#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"
#include "Variable/Variable_Instance.h"
#include "layer_world.h"
#include "runner/console_capture.h"

namespace {

using LayerInstances = LayerWorld;

// ---- placement by depth ------------------------------------------------------------------

TEST_F(LayerInstances, AnInstanceGetsADynamicLayerOfItsDepthThatGoesWithItsLastInstance)
{
    CLayer* fixed = CLayerManager::CreateLayer(room, 50, "fixed");
    CInstance* a = Spawn(50.7f);
    CLayerManager::AddInstance(room, a);
    ASSERT_TRUE(a->onLayer);
    CLayer* dyn = CLayerManager::GetLayerFromID(room, a->layer);
    ASSERT_NE(dyn, nullptr);
    EXPECT_TRUE(dyn->dynamic);
    EXPECT_EQ(fixed->next, dyn);  // after the layer of the same depth
    EXPECT_EQ(a->depth, 50.0f);   // the layer's depth
    CInstance* b = Spawn(50.0f);
    CLayerManager::AddInstance(room, b);
    EXPECT_EQ(b->layer, dyn->id);
    EXPECT_EQ(InstanceIds(dyn), (std::vector<int32_t>{b->id, a->id}));
    CLayerManager::AddInstance(room, b);  // already on a layer: nothing
    EXPECT_EQ(dyn->elements.count, 2);

    const int32_t dynId = dyn->id;
    CLayerManager::RemoveInstance(room, a);
    EXPECT_FALSE(a->onLayer);
    EXPECT_EQ(a->layer, -1);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, dynId), dyn);
    CLayerManager::RemoveInstance(room, b);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, dynId), nullptr);
    EXPECT_EQ(room->instanceElementMap.Count(), 0);
    EXPECT_EQ(room->elementMap.Count(), 0);

    // A layer that is not dynamic stays when its last instance leaves.
    CLayerManager::AddInstanceToLayer(room, fixed, a);
    EXPECT_EQ(a->layer, fixed->id);
    CLayerManager::RemoveInstance(room, a);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, fixed->id), fixed);
    EXPECT_EQ(fixed->elements.count, 0);

    // An instance's own layer id is used when that layer exists.
    a->layer = fixed->id;
    CLayerManager::AddInstance(room, a);
    EXPECT_EQ(fixed->elements.count, 1);
}

TEST_F(LayerInstances, NothingIsPlacedOutsideLayerMode)
{
    Header_SetLayerMode(false);
    CInstance* a = Spawn(5.0f);
    CLayerManager::AddInstance(room, a);
    CLayerManager::RoomStart(room);
    EXPECT_FALSE(a->onLayer);
    EXPECT_EQ(room->layers.count, 0);
    EXPECT_EQ(CLayerManager::ScriptInstance(), nullptr);
}

// ---- depth changes -----------------------------------------------------------------------

TEST_F(LayerInstances, DepthChangesMoveTheInstanceOrItsWholeLayer)
{
    // Through the depth variable's service.
    auto depthChanged = InstanceVar_GetServices().layerChangeInstanceDepth;
    ASSERT_NE(depthChanged, nullptr);

    CInstance* a = Spawn(10.0f);
    CInstance* b = Spawn(10.0f);
    CLayerManager::AddInstance(room, a);
    CLayerManager::AddInstance(room, b);
    CLayer* shared = CLayerManager::GetLayerFromID(room, a->layer);
    // Sharing its layer: the instance moves to a dynamic layer of the new depth.
    a->depth = 30.0f;
    depthChanged(a);
    CLayer* moved = CLayerManager::GetLayerFromID(room, a->layer);
    ASSERT_NE(moved, shared);
    EXPECT_EQ(moved->depth, 30);
    EXPECT_EQ(InstanceIds(shared), (std::vector<int32_t>{b->id}));

    // Alone on its layer: the layer moves; to a greater depth it merges.
    CInstance* c = Spawn(20.0f);
    CLayerManager::AddInstance(room, c);
    CLayer* cLayer = CLayerManager::GetLayerFromID(room, c->layer);
    const int32_t cLayerId = cLayer->id;
    c->depth = 30.0f;
    depthChanged(c);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, cLayerId), nullptr);
    EXPECT_EQ(c->layer, moved->id);
    EXPECT_EQ(InstanceIds(moved), (std::vector<int32_t>{a->id, c->id}));  // at the back

    // To a smaller depth it never merges: b's layer moves to depth 5 beside d's.
    CInstance* d = Spawn(5.0f);
    CLayerManager::AddInstance(room, d);
    b->depth = 5.0f;
    depthChanged(b);
    EXPECT_EQ(b->layer, shared->id);
    EXPECT_EQ(shared->depth, 5);
    EXPECT_NE(d->layer, b->layer);
    EXPECT_EQ(Depths(room), (std::vector<int32_t>{5, 5, 30}));
    EXPECT_EQ(room->layers.head, shared);

    // The same depth after truncation: nothing.
    b->depth = 5.9f;
    depthChanged(b);
    EXPECT_EQ(b->layer, shared->id);
}

TEST_F(LayerInstances, LayerVariableServicesActOnTheRunRoom)
{
    const InstanceVarServices& vars = InstanceVar_GetServices();
    CLayer* target = CLayerManager::CreateLayer(room, 70, "target");
    CInstance* a = Spawn(3.0f);
    CLayerManager::AddInstance(room, a);
    bool dynamic = false;
    ASSERT_TRUE(vars.layerFind(a->layer, &dynamic));
    EXPECT_TRUE(dynamic);
    EXPECT_FALSE(vars.layerFind(123456, &dynamic));
    vars.layerRemoveInstance(a);
    EXPECT_FALSE(a->onLayer);
    vars.layerAddInstance(a, target->id);
    EXPECT_EQ(a->layer, target->id);
    EXPECT_EQ(a->depth, 70.0f);
}

// ---- activation --------------------------------------------------------------------------

TEST_F(LayerInstances, DeactivatedInstancesSitAtTheBackAndComeToTheFrontAgain)
{
    CLayer* layer = CLayerManager::CreateLayer(room, 0, nullptr);
    CInstance* a = Spawn();
    CInstance* b = Spawn();
    CInstance* c = Spawn();
    for (CInstance* i : {a, b, c}) CLayerManager::AddInstanceToLayer(room, layer, i);
    EXPECT_EQ(InstanceIds(layer), (std::vector<int32_t>{c->id, b->id, a->id}));
    c->SetDeactivated(true);
    EXPECT_EQ(InstanceIds(layer), (std::vector<int32_t>{b->id, a->id, c->id}));
    c->SetDeactivated(false);
    EXPECT_EQ(InstanceIds(layer), (std::vector<int32_t>{c->id, b->id, a->id}));

    // A deactivated instance added later goes to the back; room start sorts
    // every deactivated instance behind the others.
    CInstance* d = Spawn();
    d->deactivated = true;
    CLayerManager::AddInstanceToLayer(room, layer, d);
    EXPECT_EQ(layer->elements.tail, room->instanceElementMap.Get(d->id));
    b->deactivated = true;  // flag changed without the layer hearing of it
    CLayerManager::RoomStart(room);
    EXPECT_EQ(InstanceIds(layer), (std::vector<int32_t>{c->id, a->id, b->id, d->id}));
}

TEST_F(LayerInstances, MoveElementTakesTheInstanceAlong)
{
    CLayer* from = CLayerManager::CreateLayer(room, 0, nullptr);
    CLayer* to = CLayerManager::CreateLayer(room, 10, nullptr);
    CInstance* a = Spawn();
    CLayerManager::AddInstanceToLayer(room, from, a);
    CLayerManager::AddInstanceToLayer(room, to, Spawn());
    CLayerElementBase* e = room->instanceElementMap.Get(a->id);
    CLayerManager::MoveElement(room, e, to);
    EXPECT_EQ(a->layer, to->id);
    EXPECT_EQ(to->elements.head, e);
    EXPECT_EQ(to->elements.count, 2);
    EXPECT_EQ(from->elements.count, 0);
    EXPECT_EQ(CLayerManager::GetLayerOfInstance(room, a->id), to->id);
}

// The layer update passes over a layer of instance elements alone, so each
// list keeps count of its other elements through every way in and out.
TEST_F(LayerInstances, ListsCountTheirElementsOtherThanInstances)
{
    CLayer* a = CLayerManager::CreateLayer(room, 0, nullptr);
    CLayer* b = CLayerManager::CreateLayer(room, 10, nullptr);
    CLayerManager::AddInstanceToLayer(room, a, Spawn());
    CLayerManager::AddInstanceToLayer(room, a, Spawn());
    EXPECT_EQ(a->elements.others, 0);
    auto* sprite = CLayerManager::AllocSpriteElement();
    const int32_t id = CLayerManager::AddElement(room, a, sprite, false);
    EXPECT_EQ(a->elements.others, 1);
    CLayerManager::MoveElement(room, sprite, b);
    EXPECT_EQ(a->elements.others, 0);
    EXPECT_EQ(b->elements.others, 1);
    CLayerManager::RemoveElement(room, id, false, false);
    EXPECT_EQ(b->elements.others, 0);
    EXPECT_EQ(a->elements.count, 2);
}

// ---- room start and end ------------------------------------------------------------------

TEST_F(LayerInstances, RoomStartBindsTheCopiedElementsAndPlacesEveryOtherInstance)
{
    CRoom* def = NewRoom();
    CLayer* defLayer = CLayerManager::CreateLayer(def, 100, "Instances");
    AddIdElement(def, defLayer, 100501);
    AddIdElement(def, defLayer, 100500);
    AddIdElement(def, defLayer, 100599);  // no such instance: stays unbound
    CLayerManager::CopyLayers(room, def);
    CLayer* layer = CLayerManager::GetLayerFromID(room, defLayer->id);

    CInstance* first = SpawnWithId(100500, 1.0f);
    CInstance* second = SpawnWithId(100501, 2.0f);
    CInstance* loose = SpawnWithId(100502, 7.0f);
    // Already on a layer through an element of its own there: that element
    // goes when the copied one is bound.
    CLayer* stray = CLayerManager::CreateLayer(room, 300, nullptr);
    AddIdElement(room, stray, 100501);
    CLayerManager::AddInstanceToLayer(room, stray, second);
    ASSERT_EQ(second->layer, stray->id);
    CLayerManager::RoomStart(room);

    EXPECT_EQ(first->layer, layer->id);
    EXPECT_EQ(second->layer, layer->id);
    EXPECT_TRUE(second->onLayer);
    EXPECT_EQ(stray->elements.count, 0);
    EXPECT_EQ(room->instanceElementMap.Get(100501)->layer, layer);
    EXPECT_EQ(room->instanceElementMap.Get(100501)->instance, second);
    EXPECT_FALSE(room->instanceElementMap.Get(100599)->prepared);
    EXPECT_EQ(first->depth, 1.0f);  // binding keeps the depth
    CLayer* looseLayer = CLayerManager::GetLayerFromID(room, loose->layer);
    ASSERT_NE(looseLayer, nullptr);
    EXPECT_TRUE(looseLayer->dynamic);
    EXPECT_EQ(looseLayer->depth, 7);
    CInstance* script = CLayerManager::ScriptInstance();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->id, 0);
    CLayerManager::RoomStart(room);  // a second start makes no second one
    EXPECT_EQ(CLayerManager::ScriptInstance(), script);
    // The definition's own elements were never bound.
    EXPECT_EQ(def->instanceElementMap.Get(100500)->instance, nullptr);

    CLayerManager::RoomEnd(room);
    EXPECT_FALSE(first->onLayer);
    EXPECT_EQ(first->layer, -1);
    EXPECT_FALSE(loose->onLayer);
    CLayerInstanceElement* e = room->instanceElementMap.Get(100500);
    ASSERT_NE(e, nullptr);  // the elements stay in the room
    EXPECT_EQ(e->instance, nullptr);
    EXPECT_FALSE(e->prepared);
    EXPECT_EQ(CLayerManager::ScriptInstance(), nullptr);

    // Freeing the definition's layers leaves the live instances alone.
    CLayerManager::AddInstance(room, first);
    CLayerManager::DestroyLayer(def, defLayer->id);
    EXPECT_TRUE(first->onLayer);
    EXPECT_FALSE(first->markedDestroyed);
}

// ---- reports -----------------------------------------------------------------------------

TEST_F(LayerInstances, ABoundInstanceIsNotAddedTwiceAndAWrongLayerIsReported)
{
    CLayer* layer = CLayerManager::CreateLayer(room, 0, nullptr);
    CLayer* other = CLayerManager::CreateLayer(room, 5, nullptr);
    CInstance* a = Spawn();
    CLayerManager::AddInstanceToLayer(room, layer, a);
    ConsoleCapture console;
    a->onLayer = false;  // its element is still bound
    CLayerManager::AddInstanceToLayer(room, other, a);
    a->onLayer = true;
    EXPECT_EQ(layer->elements.count, 1);
    EXPECT_EQ(other->elements.count, 0);
    EXPECT_EQ(CLayerManager::RemoveInstanceElement(room, other, a), -1);
    EXPECT_TRUE(a->onLayer);
    EXPECT_EQ(layer->elements.count, 1);
    const std::string expected = "Attempting to add instance " + std::to_string(a->id) +
                                 " multiple times to a layer\n" +
                                 "Layer system integrity compromised, instance " + std::to_string(a->id) +
                                 " not on layer " + std::to_string(other->id) + "\n";
    EXPECT_EQ(console.Text(), expected);
}

// ---- destroying layers with instances ----------------------------------------------------

TEST_F(LayerInstances, DestroyLayerRunsTheDestroyAndCleanUpEventsOfItsInstances)
{
    Game({Obj("o", {{EVENT_DESTROY, 0, 0}, {EVENT_CLEANUP, 0, 1}})});
    CLayer* layer = CLayerManager::CreateLayer(room, 0, nullptr);
    const int32_t layerId = layer->id;
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    CInstance* c = Make(0);
    for (CInstance* i : {a, b, c}) CLayerManager::AddInstanceToLayer(room, layer, i);
    // The first Destroy event destroys the layer again and takes the next
    // instance off it: neither may reach freed nodes.
    bool first = true;
    On(0, [&](CInstance* self, CInstance*) {
        GameLog().push_back("destroy " + std::to_string(self->id));
        if (!first) return;
        first = false;
        CLayerManager::DestroyLayer(room, layerId);
        CLayerManager::RemoveInstance(room, b);
    });
    On(1, [](CInstance* self, CInstance*) { GameLog().push_back("clean up " + std::to_string(self->id)); });
    const int32_t pooled = Layer_PoolInfo(LAYER_POOL_LAYERS).available;
    CLayerManager::DestroyLayer(room, layerId);
    EXPECT_EQ(Layer_PoolInfo(LAYER_POOL_LAYERS).available, pooled + 1);  // given back once

    const std::string ids[] = {std::to_string(c->id), std::to_string(b->id), std::to_string(a->id)};
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"destroy " + ids[0], "clean up " + ids[0],
                                                    "destroy " + ids[1], "clean up " + ids[1],
                                                    "destroy " + ids[2], "clean up " + ids[2]}));
    for (CInstance* i : {a, b, c}) {
        EXPECT_TRUE(i->markedDestroyed);
        EXPECT_FALSE(i->onLayer);
    }
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, layerId), nullptr);
    EXPECT_EQ(room->layers.count, 0);
    EXPECT_EQ(room->elementMap.Count(), 0);
    EXPECT_EQ(room->instanceElementMap.Count(), 0);
}

}  // namespace
