// The layer built-ins on a run room and on a room definition: the registry
// against the family's table; layers found by name (ignoring case) and by
// id, made, listed, moved in depth and destroyed; instances on layers; the
// target room and the forced draw depth; background, sprite and tile
// elements with their settings, wrong element types, missing elements and
// the reports of each.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Object/Object_Instance.h"
#include "Room/Room_Def.h"
#include "Room/Room_Run.h"
#include "Run/Run_Draw.h"
#include "Graphics/Graphics_Viewport.h"
#include "layer_calls.h"

namespace {

using LayerFunctions = LayerCalls;

// The family's table: names in registration order, registered counts, flag 1.
const std::vector<RegistryRow> kFamily = {
    {"layer_get_id", 1, 1}, {"layer_get_id_at_depth", 1, 1}, {"layer_get_depth", 1, 1},
    {"layer_create", 2, 1}, {"layer_destroy", 1, 1}, {"layer_destroy_instances", 1, 1},
    {"layer_add_instance", 2, 1}, {"layer_has_instance", 2, 1}, {"layer_set_visible", 2, 1},
    {"layer_get_visible", 1, 1}, {"layer_exists", 1, 1}, {"layer_x", 2, 1}, {"layer_y", 2, 1},
    {"layer_get_x", 1, 1}, {"layer_get_y", 1, 1}, {"layer_hspeed", 2, 1}, {"layer_vspeed", 2, 1},
    {"layer_get_hspeed", 1, 1}, {"layer_get_vspeed", 1, 1}, {"layer_script_begin", 2, 1},
    {"layer_script_end", 2, 1}, {"layer_shader", 2, 1}, {"layer_get_script_begin", 1, 1},
    {"layer_get_script_end", 1, 1}, {"layer_get_shader", 1, 1}, {"layer_set_target_room", 1, 1},
    {"layer_get_target_room", 0, 1}, {"layer_reset_target_room", 0, 1}, {"layer_get_all", 0, 1},
    {"layer_get_all_elements", 1, 1}, {"layer_get_name", 1, 1}, {"layer_depth", 2, 1},
    {"layer_get_element_layer", 1, 1}, {"layer_get_element_type", 1, 1}, {"layer_element_move", 2, 1},
    {"layer_force_draw_depth", 2, 1}, {"layer_is_draw_depth_forced", 0, 1}, {"layer_get_forced_depth", 0, 1},
    {"layer_background_get_id", 1, 1}, {"layer_background_exists", 2, 1}, {"layer_background_create", 2, 1},
    {"layer_background_destroy", 1, 1}, {"layer_background_visible", 2, 1}, {"layer_background_change", 2, 1},
    {"layer_background_htiled", 2, 1}, {"layer_background_vtiled", 2, 1}, {"layer_background_xscale", 2, 1},
    {"layer_background_yscale", 2, 1}, {"layer_background_blend", 2, 1}, {"layer_background_alpha", 2, 1},
    {"layer_background_index", 2, 1}, {"layer_background_speed", 2, 1},
    {"layer_background_get_visible", 1, 1}, {"layer_background_get_sprite", 1, 1},
    {"layer_background_get_htiled", 1, 1}, {"layer_background_get_vtiled", 1, 1},
    {"layer_background_get_xscale", 1, 1}, {"layer_background_get_yscale", 1, 1},
    {"layer_background_get_blend", 1, 1}, {"layer_background_get_alpha", 1, 1},
    {"layer_background_get_index", 1, 1}, {"layer_background_get_speed", 1, 1}, {"layer_sprite_get_id", 2, 1},
    {"layer_sprite_exists", 2, 1}, {"layer_sprite_create", 4, 1}, {"layer_sprite_destroy", 1, 1},
    {"layer_sprite_change", 2, 1}, {"layer_sprite_index", 2, 1}, {"layer_sprite_speed", 2, 1},
    {"layer_sprite_xscale", 2, 1}, {"layer_sprite_yscale", 2, 1}, {"layer_sprite_angle", 2, 1},
    {"layer_sprite_blend", 2, 1}, {"layer_sprite_alpha", 2, 1}, {"layer_sprite_x", 2, 1},
    {"layer_sprite_y", 2, 1}, {"layer_sprite_get_sprite", 1, 1}, {"layer_sprite_get_index", 1, 1},
    {"layer_sprite_get_speed", 1, 1}, {"layer_sprite_get_xscale", 1, 1}, {"layer_sprite_get_yscale", 1, 1},
    {"layer_sprite_get_angle", 1, 1}, {"layer_sprite_get_blend", 1, 1}, {"layer_sprite_get_alpha", 1, 1},
    {"layer_sprite_get_x", 1, 1}, {"layer_sprite_get_y", 1, 1}, {"instance_activate_layer", 1, 1},
    {"instance_deactivate_layer", 1, 1}, {"layer_tilemap_get_id", 1, 1}, {"layer_tilemap_exists", 2, 1},
    {"layer_tilemap_create", 6, 1}, {"layer_tilemap_destroy", 1, 1}, {"tilemap_tileset", 2, 1},
    {"tilemap_x", 2, 1}, {"tilemap_y", 2, 1}, {"tilemap_set", 4, 1}, {"tilemap_set_at_pixel", 4, 1},
    {"tilemap_get_tileset", 1, 1}, {"tilemap_get_tile_width", 1, 1}, {"tilemap_get_tile_height", 1, 1},
    {"tilemap_get_width", 1, 1}, {"tilemap_get_height", 1, 1}, {"tilemap_get_x", 1, 1},
    {"tilemap_get_y", 1, 1}, {"tilemap_get", 3, 1}, {"tilemap_get_at_pixel", 3, 1},
    {"tilemap_get_cell_x_at_pixel", 3, 1}, {"tilemap_get_cell_y_at_pixel", 3, 1}, {"tilemap_clear", 2, 1},
    {"draw_tilemap", 3, 1}, {"draw_tile", 5, 1}, {"tilemap_set_global_mask", 1, 1},
    {"tilemap_get_global_mask", 0, 1}, {"tilemap_set_mask", 2, 1}, {"tilemap_get_mask", 1, 1},
    {"tilemap_get_frame", 1, 1}, {"tile_set_empty", 1, 1}, {"tile_set_index", 2, 1}, {"tile_set_flip", 2, 1},
    {"tile_set_mirror", 2, 1}, {"tile_set_rotate", 2, 1}, {"tile_get_empty", 1, 1}, {"tile_get_index", 1, 1},
    {"tile_get_flip", 1, 1}, {"tile_get_mirror", 1, 1}, {"tile_get_rotate", 1, 1},
    {"layer_tile_exists", 2, 1}, {"layer_tile_create", 8, 1}, {"layer_tile_destroy", 1, 1},
    {"layer_tile_change", 2, 1}, {"layer_tile_xscale", 2, 1}, {"layer_tile_yscale", 2, 1},
    {"layer_tile_blend", 2, 1}, {"layer_tile_alpha", 2, 1}, {"layer_tile_x", 2, 1}, {"layer_tile_y", 2, 1},
    {"layer_tile_region", 5, 1}, {"layer_tile_visible", 2, 1}, {"layer_tile_get_sprite", 1, 1},
    {"layer_tile_get_xscale", 1, 1}, {"layer_tile_get_yscale", 1, 1}, {"layer_tile_get_blend", 1, 1},
    {"layer_tile_get_alpha", 1, 1}, {"layer_tile_get_x", 1, 1}, {"layer_tile_get_y", 1, 1},
    {"layer_tile_get_region", 1, 1}, {"layer_tile_get_visible", 1, 1}, {"layer_instance_get_instance", 1, 1},
};

TEST_F(LayerFunctions, RegistryHoldsTheFamilyInItsOrder)
{
    // The size is fixed apart from the comparison, so that a row dropped from both the table and
    // the registration is still noticed.
    ASSERT_EQ(kFamily.size(), 148u);
    ExpectRegistry(kFamily);
}

// ---- layers ----------------------------------------------------------------------------

TEST_F(LayerFunctions, LayersAreFoundByNameIgnoringCaseAndByIdAndDestroyed)
{
    // The depth comes first and the name second. The mixed case matters: the lookups below spell
    // the name in two other ways, while layer_get_name must give back the stored spelling.
    const double id = R("layer_create", {N(100), Str("Background")});
    // A layer whose name is a digit. Asked for with the string "5" it must answer with its own
    // depth of 50, so a string is matched against names even when it could be read as a number.
    const double named5 = R("layer_create", {N(50), Str("5")});
    ASSERT_GE(id, 0);
    EXPECT_EQ(R("layer_get_id", {Str("bACKGROUND")}), id);
    EXPECT_EQ(R("layer_get_depth", {Str("background")}), 100);
    EXPECT_EQ(R("layer_get_depth", {N(id)}), 100);
    EXPECT_EQ(CallText("layer_get_name", {N(id)}), "Background");
    // A number is an id, even where a layer bears it as its name.
    EXPECT_EQ(R("layer_get_depth", {Str("5")}), 50);
    EXPECT_EQ(R("layer_exists", {N(named5)}), 1);
    // The name may be left out although the registered count is 2; the layer then has the empty
    // string as its name.
    const double unnamed = R("layer_create", {N(7)});
    EXPECT_EQ(CallText("layer_get_name", {N(unnamed)}), "");
    EXPECT_EQ(R("layer_get_id", {Str("nothing")}), -1);  // silent

    // Capturing starts only here, so the text compared at the end comes from the calls that follow
    // and not from the silent lookup above.
    ConsoleCapture console;
    // The result is -1 on success too, the same value as the failing second destroy below. Only
    // layer_exists and the console text tell the two apart.
    EXPECT_EQ(R("layer_destroy", {Str("BACKGROUND")}), -1);
    EXPECT_EQ(R("layer_exists", {N(id)}), 0);
    EXPECT_EQ(R("layer_get_depth", {N(id)}), -1);
    // For a missing layer the result is the number -1 and not a string, which is why it is read as
    // a real here.
    EXPECT_EQ(R("layer_get_name", {N(id)}), -1);
    EXPECT_EQ(R("layer_destroy", {N(id)}), -1);
    // Exactly two reports are expected, in call order. layer_exists and layer_get_name also met
    // the missing layer but print nothing.
    EXPECT_EQ(console.Text(), "layer_get_depth() - layer not found in current room\n"
                              "layer_destroy() - layer not found in current room\n");
}

// Calls members with argument lists of the wrong length. Each must return its own fallback value
// and raise its own message, and both are held word for word.
TEST_F(LayerFunctions, AWrongArgumentCountIsANonFatalErrorAndReadsNoArgument)
{
    struct Case {
        const char* name;
        std::vector<Val> args;
        double result;
        const char* error;
    };
    // The fallback is not the same everywhere: the two yes-or-no questions give 0,
    // layer_instance_get_instance gives -4 and the others give -1. The wording differs as well,
    // and layer_tile_x puts its name in quotes, so a shared message helper would break these rows.
    const std::vector<Case> cases = {
        {"layer_get_depth", {}, -1, "layer_get_depth() - wrong number of arguments"},
        {"layer_create", {}, -1, "layer_create() - must have at least 1 argument"},
        {"layer_get_visible", {N(1), N(2)}, 0, "layer_get_visible() - wrong number of arguments"},
        {"layer_get_all", {N(1)}, -1, "layer_get_all() - doesn't take any arguments"},
        {"layer_depth", {N(1)}, -1, "layer_depth() - wrong number of parameters"},
        {"layer_sprite_get_x", {}, -1, "layer_sprite_get_x() - wrong number of arguments"},
        {"layer_tile_x", {N(1)}, -1, "\"layer_tile_x\"() - wrong number of arguments"},
        {"layer_tile_region", {N(1)}, -1, "layer_tile_region() - wrong number of arguments"},
        {"layer_tile_exists", {}, 0, "layer_tile_exists() - takes one or two parameters"},
        {"layer_instance_get_instance", {}, -4, "layer_instance_get_instance() - wrong number of arguments"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(R(c.name, c.args), c.result) << c.name;
        // The error is taken after each call, so a message is matched with the call that raised
        // it.
        EXPECT_EQ(TakeError(), c.error);
    }
    // The array member gives its one-element default array.
    EXPECT_EQ(Numbers(CallBuiltin("layer_get_id_at_depth", {})), (std::vector<double>{-1}));
    EXPECT_EQ(TakeError(), "layer_get_id_at_depth() - takes a single argument");
}

TEST_F(LayerFunctions, ListsOfLayersAndElements)
{
    // A room without layers gives an empty array, unlike layer_get_id_at_depth, which gives one
    // element of -1 when it finds nothing.
    EXPECT_EQ(Numbers(CallBuiltin("layer_get_all", {})), (std::vector<double>{}));
    const double a = R("layer_create", {N(10), Str("a")});
    // A layer made for a depth, at the same depth 10 as the named layer. It lets the test show
    // that layer_get_all and layer_get_id_at_depth treat such layers differently.
    CLayer* dynamic = CLayerManager::CreateLayerForDepth(room, 10);
    // Made last but with the lowest depth, so it has to be listed before layer a: the order comes
    // from depth, not from creation.
    const double b = R("layer_create", {N(-5), Str("b")});
    // In list order (by depth); layers made for a depth are left out.
    EXPECT_EQ(Numbers(CallBuiltin("layer_get_all", {})), (std::vector<double>{b, a}));
    // Here the layer made for a depth is included. Of two layers at depth 10 the one created first
    // comes first.
    EXPECT_EQ(Numbers(CallBuiltin("layer_get_id_at_depth", {N(10)})), (std::vector<double>{a, double(dynamic->id)}));
    EXPECT_EQ(Numbers(CallBuiltin("layer_get_id_at_depth", {N(11)})), (std::vector<double>{-1}));

    const double s1 = R("layer_sprite_create", {N(a), N(0), N(0), N(3)});
    const double s2 = R("layer_background_create", {N(a), N(4)});
    // A new element goes to the front of its layer, so s2, made after s1, is listed first. Other
    // tests in this file depend on the same order when they predict how a layer is walked.
    EXPECT_EQ(Numbers(CallBuiltin("layer_get_all_elements", {Str("A")})), (std::vector<double>{s2, s1}));
    EXPECT_EQ(R("layer_get_element_type", {N(s1)}), LAYER_ELEMENT_SPRITE);
    EXPECT_EQ(R("layer_get_element_layer", {N(s2)}), a);

    ConsoleCapture console;
    EXPECT_EQ(R("layer_get_element_type", {N(9999)}), -1);
    EXPECT_EQ(R("layer_get_element_layer", {N(9999)}), -1);
    // With no layer to list, the result is the plain number -1 instead of an array.
    EXPECT_EQ(R("layer_get_all_elements", {Str("none")}), -1);
    EXPECT_EQ(console.Text(), "layer_get_element_type() - can't find specified element\n"
                              "layer_get_element_layer() - can't find specified element\n"
                              "layer_get_all_elements() - can't find specified layer\n");
}

// Writes each layer setting through its setter and reads it back through its getter, first on a
// real layer and then on an id that has none.
TEST_F(LayerFunctions, LayerFieldsRoundTripAndMissingLayersGiveTheDefaults)
{
    const double id = R("layer_create", {N(0), Str("l")});
    // One setter and getter pair, with the value to store and what the getter gives when the layer
    // does not exist.
    struct Field {
        const char* setter;
        const char* getter;
        double value;
        double missing;
    };
    // The answer for a missing layer depends on the kind of setting: positions and speeds give 0,
    // scripts and the shader give -1.
    const Field fields[] = {
        {"layer_x", "layer_get_x", 12.5, 0},          {"layer_y", "layer_get_y", -3, 0},
        {"layer_hspeed", "layer_get_hspeed", 1.5, 0}, {"layer_vspeed", "layer_get_vspeed", -2, 0},
        {"layer_script_begin", "layer_get_script_begin", 7, -1},
        {"layer_script_end", "layer_get_script_end", 8, -1},
        {"layer_shader", "layer_get_shader", 9, -1},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(R(f.setter, {N(id), N(f.value)}), -1) << f.setter;
        // The setter went by id and the getter goes by name in the other case, so both ways must
        // reach the same layer.
        EXPECT_EQ(R(f.getter, {Str("L")}), f.value) << f.getter;
        // Only one layer was made, so an id 100 higher belongs to none.
        EXPECT_EQ(R(f.getter, {N(id + 100)}), f.missing) << f.getter;
    }
    EXPECT_EQ(R("layer_get_visible", {N(id)}), 1);
    R("layer_set_visible", {N(id), N(0.3)});  // not above 0.5: hidden
    EXPECT_EQ(R("layer_get_visible", {N(id)}), 0);
    // Reading settings of a missing layer is not an error; the default value is the whole answer.
    EXPECT_EQ(TakeError(), "");
}

TEST_F(LayerFunctions, LayerDepthMovesTheLayerAndItsInstances)
{
    // The room starts with depths 0 and 50. Moving the first layer to 100 has to change its place
    // in the list as well as its number, giving 50, 100.
    const double id = R("layer_create", {N(0), Str("l")});
    R("layer_create", {N(50), Str("m")});
    CInstance* a = Spawn();
    CInstance* b = Spawn();
    for (const Val& i : {N(a->id), N(b->id)}) R("layer_add_instance", {N(id), i});
    // The setup may itself have queued depth changes. Emptying the lists first means that what is
    // counted below comes from layer_depth alone.
    Run_ClearPendingLists();
    // The same depth changes nothing and queues nothing.
    R("layer_depth", {N(id), N(0)});
    EXPECT_EQ(PendingDepthChangeList.Count(), 0);
    R("layer_depth", {N(id), N(100)});
    EXPECT_EQ(Depths(room), (std::vector<int32_t>{50, 100}));
    // The instances take the new depth at once, and both are also put on the pending list so that
    // the change is dealt with later.
    EXPECT_EQ(a->depth, 100.0f);
    EXPECT_EQ(b->depth, 100.0f);
    EXPECT_TRUE(PendingDepthChangeList.Holds(a));
    EXPECT_TRUE(PendingDepthChangeList.Holds(b));
}

// ---- instances on layers ---------------------------------------------------------------

TEST_F(LayerFunctions, InstancesMoveBetweenLayersAndAreFoundByIdOrObject)
{
    // The last argument makes object 0 the parent of the child at index 1. The third object is
    // unrelated and serves for the case that must not match.
    Game({Obj("parent", {}), Obj("child", {}, 0), Obj("other", {})});
    const double l1 = R("layer_create", {N(0), Str("one")});
    const double l2 = R("layer_create", {N(20), Str("two")});
    CInstance* child = Make(1);
    // Puts the instance on a layer made for its depth, so that the move below takes away that
    // layer's last instance.
    CLayerManager::AddInstance(room, child);
    // The id is kept because the move overwrites child->layer and the layer itself disappears.
    const int32_t dynamicId = child->layer;
    EXPECT_EQ(R("layer_add_instance", {N(l2), N(child->id)}), -1);
    EXPECT_EQ(child->layer, l2);
    EXPECT_EQ(child->depth, 20.0f);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, dynamicId), nullptr);  // went with its last instance
    // Adding it where it already is changes nothing.
    R("layer_add_instance", {N(l2), N(child->id)});
    // One entry and not two: adding the instance to the layer it is already on must not create a
    // second element.
    EXPECT_EQ(InstanceIds(CLayerManager::GetLayerFromID(room, int32_t(l2))), (std::vector<int32_t>{child->id}));

    EXPECT_EQ(R("layer_has_instance", {N(l2), N(child->id)}), 1);
    // Not found is -1, so a caller that tests the result for being non-zero would take it for a
    // yes.
    EXPECT_EQ(R("layer_has_instance", {N(l1), N(child->id)}), -1);  // not 0
    EXPECT_EQ(R("layer_has_instance", {N(l2), N(0)}), 1);           // an ancestor's index
    EXPECT_EQ(R("layer_has_instance", {N(l2), N(1)}), 1);
    // Object 2 is neither the child's own object nor its ancestor, so it does not match.
    EXPECT_EQ(R("layer_has_instance", {N(l2), N(2)}), -1);

    // Takes the element id from the room's map and then looks that id up in the second layer,
    // which ties the map and the layer's own list together. The result is dereferenced at once, so
    // both lookups must succeed.
    const double element = CLayerManager::FindElementInLayer(CLayerManager::GetLayerFromID(room, int32_t(l2)),
                                                             room->instanceElementMap.Get(child->id)->id)->id;
    EXPECT_EQ(R("layer_instance_get_instance", {N(element)}), child->id);

    // A missing instance and a missing layer are raised as errors here, whereas layer_has_instance
    // below only prints a console line for a missing instance.
    EXPECT_EQ(R("layer_add_instance", {N(l1), N(999999)}), -1);
    EXPECT_EQ(TakeError(), "layer_add_instance() - could not find specified instance");
    EXPECT_EQ(R("layer_add_instance", {Str("none"), N(child->id)}), -1);
    EXPECT_EQ(TakeError(), "layer_add_instance() - could not find specified layer in current room");
    ConsoleCapture console;
    EXPECT_EQ(R("layer_has_instance", {N(l1), N(999999)}), -1);
    EXPECT_EQ(console.Text(), "layer_has_instance() - could not find specified instance\n");
}

TEST_F(LayerFunctions, DestroyInstancesRunsTheirEventsAndKeepsOtherElements)
{
    Game({Obj("o", {{EVENT_DESTROY, 0, 0}})});
    const double id = R("layer_create", {N(0), Str("l")});
    // This element is not an instance and must still be on the layer when the instances are gone.
    const double sprite = R("layer_sprite_create", {N(id), N(0), N(0), N(0)});
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    CInstance* c = Make(0);
    // Each instance goes to the front, so adding a, b, c gives the walking order c, b, a.
    for (CInstance* i : {a, b, c}) R("layer_add_instance", {N(id), N(i->id)});
    // The first Destroy event takes the next instance's element away.
    bool first = true;
    // The first event is that of c, and it removes b, the element that comes next. A walk that had
    // stored its next element before running the event would then follow one that is no longer in
    // the list. The flag keeps the removal to a single time.
    On(0, [&](CInstance* self, CInstance*) {
        GameLog().push_back(std::to_string(self->id));
        if (!first) return;
        first = false;
        CLayerManager::RemoveInstance(room, b);
    });
    R("layer_destroy_instances", {N(id)});
    // Only c and a ran their Destroy event. b left the layer before its turn, so it is skipped
    // and, as checked below, not marked destroyed.
    EXPECT_EQ(GameLog(), (std::vector<std::string>{std::to_string(c->id), std::to_string(a->id)}));
    EXPECT_TRUE(a->markedDestroyed);
    EXPECT_FALSE(b->markedDestroyed);
    EXPECT_EQ(ElementIds(CLayerManager::GetLayerFromID(room, int32_t(id))), (std::vector<int32_t>{int32_t(sprite)}));
}

TEST_F(LayerFunctions, InstancesOfALayerAreDeactivatedAndActivatedTogether)
{
    const double id = R("layer_create", {N(0), Str("l")});
    CInstance* a = Spawn();
    CInstance* b = Spawn();
    CInstance* outside = Spawn();
    for (CInstance* i : {a, b}) R("layer_add_instance", {N(id), N(i->id)});
    // The third instance goes on a layer of its own depth, to show that the call touches only the
    // instances of the layer it was given.
    CLayerManager::AddInstance(room, outside);
    R("layer_sprite_create", {N(id), N(0), N(0), N(0)});
    // The result is 0 here, while most layer members in this file return -1 after doing their
    // work.
    EXPECT_EQ(R("instance_deactivate_layer", {N(id)}), 0);
    EXPECT_TRUE(a->deactivated);
    EXPECT_TRUE(b->deactivated);
    EXPECT_FALSE(outside->deactivated);
    EXPECT_TRUE(PendingActivationList.Holds(a));
    const CLayer* layer = CLayerManager::GetLayerFromID(room, int32_t(id));
    EXPECT_EQ(layer->elements.head->type, LAYER_ELEMENT_SPRITE);  // deactivated ones at the back
    R("instance_activate_layer", {N(id)});
    EXPECT_FALSE(a->deactivated);
    EXPECT_FALSE(b->deactivated);
    // The sprite was added last and so began at the front. Being last now shows that activation
    // put both instances back ahead of it.
    EXPECT_EQ(layer->elements.tail->type, LAYER_ELEMENT_SPRITE);
}

// Destroys layers and removes elements from inside Draw events while the room is being drawn. The
// pass must go on with what is left and draw nothing that was taken away.
TEST_F(LayerFunctions, DrawEventsThatDestroyOrMoveLayersLeaveTheDrawPassOnWhatIsStillThere)
{
    Game({Obj("o", {{EVENT_DRAW, 0, 0}})});
    // Drawing goes from the greatest depth to the lowest, so the layers are reached in the order a
    // (10), c (5), b (0).
    const double a = R("layer_create", {N(10), Str("a")});
    const double c = R("layer_create", {N(5), Str("c")});
    const double b = R("layer_create", {N(0), Str("b")});
    std::vector<CInstance*> in(6);
    // Made one after the other so that the ids are consecutive, which lets the event log an
    // instance as its position 0 to 5 by subtracting the first id.
    for (CInstance*& i : in) i = Make(0);
    // a holds in[0], in[1], in[2] from the front; c holds in[3]; b holds in[4], in[5].
    for (int k : {2, 1, 0}) R("layer_add_instance", {N(a), N(in[k]->id)});
    R("layer_add_instance", {N(c), N(in[3]->id)});
    for (int k : {5, 4}) R("layer_add_instance", {N(b), N(in[k]->id)});
    // Three cases in one pass: a later layer goes, the current layer goes during its own walk, and
    // the element after the current one goes.
    On(0, [&](CInstance* self, CInstance*) {
        GameLog().push_back(std::to_string(self->id - in[0]->id));
        if (self == in[0]) R("layer_destroy", {N(c)});  // a layer the walk has not reached
        if (self == in[1]) R("layer_destroy", {N(a)});  // the layer being walked
        if (self == in[4]) CLayerManager::RemoveInstance(room, in[5]);  // the next element goes
    });
    DrawTheRoom(IntBounds{0, 0, 640, 480});
    // Instance 0 destroys c, so 3 is not drawn. Instance 1 destroys its own layer, so 2 is not
    // drawn. The walk still goes on to b, where 4 draws and removes 5.
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"0", "1", "4"}));
    // Destroying a layer also marks the instances on it, including those whose Draw event had not
    // run.
    EXPECT_TRUE(in[2]->markedDestroyed);
    EXPECT_TRUE(in[3]->markedDestroyed);
    EXPECT_EQ(R("layer_exists", {N(b)}), 1);
}

// ---- the target room and the forced depth ----------------------------------------------

TEST_F(LayerFunctions, TheTargetRoomSendsMembersToARoomDefinition)
{
    Room_Init();
    const int32_t index = Room_Add();
    CRoom* definition = Room_FindByIndex(index);
    ASSERT_NE(definition, nullptr);
    // With no target room set the answer is -1.
    EXPECT_EQ(R("layer_get_target_room"), -1);
    // The setter gives back undefined, not the -1 returned by most other members here, so the kind
    // of the value is checked instead of a number.
    Val none = CallBuiltin("layer_set_target_room", {N(index)});
    EXPECT_EQ(none.v.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(R("layer_get_target_room"), index);
    const double id = R("layer_create", {N(0), Str("def")});
    // The layer must be in the definition and not in the running room as well; either check alone
    // would miss a layer made in the wrong place or in both.
    EXPECT_NE(CLayerManager::GetLayerFromID(definition, int32_t(id)), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, int32_t(id)), nullptr);
    // A definition's elements are not prepared; instance ids are not looked up.
    const double sprite = R("layer_sprite_create", {N(id), N(0), N(0), N(0)});
    // An element made in the running room is prepared on creation, as a later test checks; this
    // one must stay unprepared.
    EXPECT_FALSE(CLayerManager::FindElement(definition, int32_t(sprite), nullptr)->prepared);
    R("layer_add_instance", {N(id), N(123456)});
    // The id 123456 belongs to no instance, and the definition stores it all the same. In the
    // running room an unknown id raises an error and is not added.
    EXPECT_EQ(CLayerManager::GetLayerOfInstance(definition, 123456), id);

    CallBuiltin("layer_reset_target_room", {});
    // Once the target is reset, the same id is looked up in the running room, which has no such
    // layer.
    EXPECT_EQ(R("layer_exists", {N(id)}), 0);
    // An index that names no room falls back to the current room.
    CallBuiltin("layer_set_target_room", {N(index + 10)});
    const double here = R("layer_create", {N(0)});
    EXPECT_NE(CLayerManager::GetLayerFromID(room, int32_t(here)), nullptr);
    // The target is global state. Left set, it could send the layer calls of a later test to
    // another room.
    CLayerManager::SetTargetRoom(-1);
    Room_Init();
}

TEST_F(LayerFunctions, TheForcedDrawDepthIsKeptUntilChanged)
{
    EXPECT_EQ(R("layer_is_draw_depth_forced"), 0);
    Val none = CallBuiltin("layer_force_draw_depth", {N(1), N(-300)});
    EXPECT_EQ(none.v.Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(R("layer_is_draw_depth_forced"), 1);
    EXPECT_EQ(R("layer_get_forced_depth"), -300);
    // The function used by the C++ side must report the same state that the built-in has set.
    EXPECT_TRUE(Layer_DrawDepthForced());
    // Switching the forcing off still stores the depth that came with it, so the flag reads 0 and
    // the depth 5.
    CallBuiltin("layer_force_draw_depth", {N(0), N(5)});
    EXPECT_EQ(R("layer_is_draw_depth_forced"), 0);
    EXPECT_EQ(R("layer_get_forced_depth"), 5);
    CallBuiltin("layer_force_draw_depth", {N(1)});
    EXPECT_EQ(TakeError(), "layer_force_draw_depth() - takes two parameters");
    // The rejected call passed 1 as its first argument, so a flag still at 0 shows that the
    // arguments were not applied.
    EXPECT_EQ(R("layer_is_draw_depth_forced"), 0);
}

// ---- background and sprite elements ---------------------------------------------------

TEST_F(LayerFunctions, BackgroundAndSpriteElementsStartWithTheirDefaultsAndRoundTrip)
{
    const double id = R("layer_create", {N(0), Str("Sky")});
    // The layer is given by name in another case here and by id for the sprite, so both ways of
    // naming a layer are used for creation.
    const double bg = R("layer_background_create", {Str("sky"), N(4)});
    const double sp = R("layer_sprite_create", {N(id), N(10), N(20), N(5)});
    ASSERT_GE(bg, 0);
    EXPECT_TRUE(CLayerManager::FindElement(room, int32_t(bg), nullptr)->prepared);
    EXPECT_EQ(R("layer_background_get_visible", {N(bg)}), 1);
    EXPECT_EQ(R("layer_background_get_sprite", {N(bg)}), 4);
    // Both kinds start with a blend of 32 set bits. The background getter reads it as signed,
    // giving -1, and the sprite getter as unsigned, giving 4294967295.
    EXPECT_EQ(R("layer_background_get_blend", {N(bg)}), -1);  // signed
    EXPECT_EQ(R("layer_background_get_alpha", {N(bg)}), 1);
    EXPECT_EQ(R("layer_background_get_speed", {N(bg)}), 1);
    EXPECT_EQ(R("layer_sprite_get_blend", {N(sp)}), 4294967295.0);  // unsigned
    EXPECT_EQ(R("layer_sprite_get_x", {N(sp)}), 10);
    EXPECT_EQ(R("layer_sprite_get_y", {N(sp)}), 20);
    EXPECT_EQ(R("layer_sprite_get_sprite", {N(sp)}), 5);

    // The value to store and the value expected back are kept apart because some setters convert:
    // 0.7 for layer_background_vtiled comes back as 1.
    struct Field {
        const char* setter;
        const char* getter;
        double value;
        double back;
    };
    const Field background[] = {
        {"layer_background_visible", "layer_background_get_visible", 0, 0},
        {"layer_background_change", "layer_background_get_sprite", 9, 9},
        {"layer_background_htiled", "layer_background_get_htiled", 1, 1},
        {"layer_background_vtiled", "layer_background_get_vtiled", 0.7, 1},
        {"layer_background_xscale", "layer_background_get_xscale", -2, -2},
        {"layer_background_yscale", "layer_background_get_yscale", 3, 3},
        {"layer_background_blend", "layer_background_get_blend", 0xff00ff, 0xff00ff},
        {"layer_background_alpha", "layer_background_get_alpha", 1.5, 1.5},  // not clamped
        {"layer_background_index", "layer_background_get_index", 99, 99},
        {"layer_background_speed", "layer_background_get_speed", 0.25, 0.25},
    };
    // The blend is given as -1 and read as 4294967295, which is 2 to the 32nd minus 1, the same
    // bits seen as unsigned.
    const Field sprite[] = {
        {"layer_sprite_change", "layer_sprite_get_sprite", 77, 77},
        {"layer_sprite_index", "layer_sprite_get_index", 2.5, 2.5},
        {"layer_sprite_speed", "layer_sprite_get_speed", 0.5, 0.5},
        {"layer_sprite_xscale", "layer_sprite_get_xscale", 2, 2},
        {"layer_sprite_yscale", "layer_sprite_get_yscale", -1, -1},
        {"layer_sprite_angle", "layer_sprite_get_angle", 45, 45},
        {"layer_sprite_blend", "layer_sprite_get_blend", -1, 4294967295.0},
        {"layer_sprite_alpha", "layer_sprite_get_alpha", 0.5, 0.5},
        {"layer_sprite_x", "layer_sprite_get_x", -7.5, -7.5},
        {"layer_sprite_y", "layer_sprite_get_y", 8, 8},
    };
    for (const Field& f : background) {
        EXPECT_EQ(R(f.setter, {N(bg), N(f.value)}), -1) << f.setter;
        EXPECT_EQ(R(f.getter, {N(bg)}), f.back) << f.getter;
        // An element of the other type counts as missing: nothing changes.
        EXPECT_EQ(R(f.setter, {N(sp), N(f.value)}), -1);
        // Setters return -1 whether or not they stored anything, so the wrong type shows only in
        // the getter's result.
        EXPECT_EQ(R(f.getter, {N(sp)}), -1) << f.getter;
    }
    for (const Field& f : sprite) {
        EXPECT_EQ(R(f.setter, {N(sp), N(f.value)}), -1) << f.setter;
        EXPECT_EQ(R(f.getter, {N(sp)}), f.back) << f.getter;
        EXPECT_EQ(R(f.getter, {N(bg)}), -1) << f.getter;
        EXPECT_EQ(R(f.getter, {N(12345)}), -1) << f.getter;  // missing: -1, not 0
    }
    // Still the sprite stored by layer_background_change, after both loops have run.
    EXPECT_EQ(R("layer_background_get_sprite", {N(bg)}), 9);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(LayerFunctions, ElementsAreFoundByNameAndTestedByTypeInTheirLayer)
{
    const double id = R("layer_create", {N(0), Str("Clouds")});
    const double bg = R("layer_background_create", {N(id), N(1)});
    const double sp = R("layer_sprite_create", {N(id), N(0), N(0), N(2)});
    // A background element found by its layer's name needs that name.
    EXPECT_EQ(R("layer_background_get_id", {N(id)}), -1);
    // The create calls take no element name, so the names are set directly on the elements, in a
    // different case from the one searched for.
    CLayerManager::FindElement(room, int32_t(bg), nullptr)->name = "CLOUDS";
    CLayerManager::FindElement(room, int32_t(sp), nullptr)->name = "bird";
    // One string does two jobs: it finds the layer, and the background element inside it must bear
    // the layer's name, again ignoring case.
    EXPECT_EQ(R("layer_background_get_id", {Str("clouds")}), bg);
    EXPECT_EQ(R("layer_sprite_get_id", {N(id), Str("BIRD")}), sp);
    EXPECT_EQ(R("layer_sprite_get_id", {N(id), Str("clouds")}), -1);  // not a sprite
    // The exists members answer 0 for an element of the wrong type and for a layer that is not
    // there, not the -1 of most lookups.
    EXPECT_EQ(R("layer_background_exists", {N(id), N(bg)}), 1);
    EXPECT_EQ(R("layer_background_exists", {N(id), N(sp)}), 0);
    EXPECT_EQ(R("layer_sprite_exists", {N(id), N(sp)}), 1);
    EXPECT_EQ(R("layer_sprite_exists", {Str("none"), N(sp)}), 0);

    ConsoleCapture console;
    EXPECT_EQ(R("layer_background_create", {Str("none"), N(1)}), -1);
    EXPECT_EQ(R("layer_sprite_create", {Str("none"), N(0), N(0), N(1)}), -1);
    // The first report has no line end and the second has one, so the two run together in the
    // captured text.
    EXPECT_EQ(console.Text(), "layer_background_create() - could not find specified layer in current room"
                              "layer_sprite_create() - could not find specified layer in current room\n");
}

TEST_F(LayerFunctions, DestroyMembersRemoveOnlyElementsOfTheirOwnType)
{
    const double id = R("layer_create", {N(0), Str("l")});
    const double bg = R("layer_background_create", {N(id), N(1)});
    const double sp = R("layer_sprite_create", {N(id), N(0), N(0), N(2)});
    // After the layer come x, y, the tile set and then the region as left, top, width and height.
    const double tile = R("layer_tile_create", {N(id), N(0), N(0), N(0), N(0), N(0), N(8), N(8)});
    CInstance* a = Spawn();
    R("layer_add_instance", {N(id), N(a->id)});
    // An instance has an element id of its own, different in meaning from the instance id. The map
    // leads from one to the other.
    const int32_t instanceElement = room->instanceElementMap.Get(a->id)->id;
    // Given an instance element, none of them takes the instance off its layer.
    for (const char* destroy : {"layer_background_destroy", "layer_sprite_destroy", "layer_tile_destroy",
                                "layer_tilemap_destroy"})
        EXPECT_EQ(R(destroy, {N(instanceElement)}), -1);
    // The destroy members return -1 in any case, so the instance's own state is what shows that it
    // stayed on the layer.
    EXPECT_TRUE(a->onLayer);
    EXPECT_EQ(R("layer_sprite_destroy", {N(bg)}), -1);
    EXPECT_EQ(R("layer_get_element_type", {N(bg)}), LAYER_ELEMENT_BACKGROUND);
    R("layer_background_destroy", {N(bg)});
    R("layer_sprite_destroy", {N(sp)});
    R("layer_tile_destroy", {N(tile)});
    EXPECT_EQ(ElementIds(CLayerManager::GetLayerFromID(room, int32_t(id))), (std::vector<int32_t>{instanceElement}));
    // An element on a dynamic layer takes the layer with it.
    CLayerSpriteElement* e = CLayerManager::AllocSpriteElement();
    // No layer was made at depth 300, so adding the element there creates one for it.
    const int32_t onDynamic = CLayerManager::AddElementAtDepth(room, 300, e, true, true);
    // Read before the destroy call, because the element must not be used once it has been
    // destroyed.
    const int32_t dynamicLayer = e->layer->id;
    R("layer_sprite_destroy", {N(onDynamic)});
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, dynamicLayer), nullptr);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(LayerFunctions, ElementsMoveBetweenLayersById)
{
    const double one = R("layer_create", {N(0), Str("one")});
    const double two = R("layer_create", {N(10), Str("two")});
    const double tile = R("layer_tile_create", {N(one), N(1), N(2), N(3), N(16), N(32), N(8), N(8)});
    // Takes the element id and then the id of the target layer. The exists checks below make sure
    // the tile left the first layer and was not merely added to the second.
    R("layer_element_move", {N(tile), N(two)});
    EXPECT_EQ(R("layer_get_element_layer", {N(tile)}), two);
    EXPECT_EQ(R("layer_tile_exists", {N(two), N(tile)}), 1);
    EXPECT_EQ(R("layer_tile_exists", {N(one), N(tile)}), 0);
    // The region is the one given at creation, so moving an element keeps its settings.
    EXPECT_EQ(Numbers(CallBuiltin("layer_tile_get_region", {N(tile)})), (std::vector<double>{16, 32, 8, 8}));
    // The target is an id only: a name is converted like any value.
    ConsoleCapture console;
    R("layer_element_move", {N(tile), Str("one")});
    EXPECT_EQ(R("layer_get_element_layer", {N(tile)}), two);
    // The target layer exists this time, so the report is about the element and not the layer.
    R("layer_element_move", {N(99999), N(one)});
    EXPECT_EQ(console.Text(), "layer_element_move() - can't find target layer\n"
                              "layer_element_move() - can't find specified element\n");
}

// ---- tile elements ---------------------------------------------------------------------

TEST_F(LayerFunctions, TileElementSettingsRoundTrip)
{
    const double id = R("layer_create", {N(0), Str("tiles")});
    const double tile = R("layer_tile_create", {N(id), N(4), N(5), N(6), N(16), N(32), N(8), N(9)});
    const double sprite = R("layer_sprite_create", {N(id), N(0), N(0), N(1)});
    EXPECT_EQ(R("layer_tile_get_visible", {N(tile)}), 1);
    EXPECT_EQ(R("layer_tile_get_sprite", {N(tile)}), 6);
    EXPECT_EQ(R("layer_tile_get_x", {N(tile)}), 4);
    EXPECT_EQ(R("layer_tile_get_y", {N(tile)}), 5);
    struct Field {
        const char* setter;
        const char* getter;
        double value;
        double back;
    };
    // Rows run in order on the same tile. The blend is written as 4294967295 and as -1, and both
    // read back as 4294967295. Visibility is set to 0 first, so the 1 read after 0.3 must come
    // from that last write. layer_set_visible differs: there 0.3 hides the layer.
    const Field fields[] = {
        {"layer_tile_change", "layer_tile_get_sprite", 99, 99},  // no such tile set: stored
        {"layer_tile_x", "layer_tile_get_x", -1.5, -1.5},
        {"layer_tile_y", "layer_tile_get_y", 2, 2},
        {"layer_tile_xscale", "layer_tile_get_xscale", 2, 2},
        {"layer_tile_yscale", "layer_tile_get_yscale", 0.5, 0.5},
        {"layer_tile_alpha", "layer_tile_get_alpha", 0.25, 0.25},
        {"layer_tile_blend", "layer_tile_get_blend", 4294967295.0, 4294967295.0},
        {"layer_tile_blend", "layer_tile_get_blend", -1, 4294967295.0},
        {"layer_tile_visible", "layer_tile_get_visible", 0, 0},
        {"layer_tile_visible", "layer_tile_get_visible", 0.3, 1},  // any value but 0
    };
    for (const Field& f : fields) {
        EXPECT_EQ(R(f.setter, {N(tile), N(f.value)}), -1) << f.setter;
        EXPECT_EQ(R(f.getter, {N(tile)}), f.back) << f.getter;
        // The sprite element shares the layer but has the wrong type, so each tile getter treats
        // it as missing.
        EXPECT_EQ(R(f.getter, {N(sprite)}), -1) << f.getter;
    }
    R("layer_tile_region", {N(tile), N(1), N(2), N(3), N(4)});
    EXPECT_EQ(Numbers(CallBuiltin("layer_tile_get_region", {N(tile)})), (std::vector<double>{1, 2, 3, 4}));
    // For an element that is not a tile the result is the number -1 and not an array of four.
    EXPECT_EQ(R("layer_tile_get_region", {N(sprite)}), -1);
    // One argument: any element of the id; two: a tile element in that layer.
    EXPECT_EQ(R("layer_tile_exists", {N(sprite)}), 1);
    EXPECT_EQ(R("layer_tile_exists", {N(id), N(sprite)}), 0);
    EXPECT_EQ(R("layer_tile_exists", {N(id), N(tile)}), 1);
    EXPECT_EQ(R("layer_tile_exists", {N(77777)}), 0);
    // Wrong types and missing ids have been used above without raising an error.
    EXPECT_EQ(TakeError(), "");
}

}  // namespace
