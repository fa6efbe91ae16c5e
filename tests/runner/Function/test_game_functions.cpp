/*
 * Calls the runner's game built-ins by their registered names and checks what they return, what
 * events they run and what they do to the shared instance, room and error state. Most tests set up
 * objects with Game, hook event handlers with On or Logs, place instances with Make or At, and
 * then go through Call or Real; a few use the Command_ and KSL_ entries directly. The third number
 * of an event entry is the number that On or Logs takes for its handler. Activation, deactivation
 * and object changes show on the instance at once, while the lists move in UpdateActiveLists, so
 * several tests check both before and after that call.
 */
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Run/command_game.h"
#include "runner/console_capture.h"

namespace {

using GameFunctions = CommandGame;

// One expected registry entry. The position in kFamily matters as much as the values, since the
// registry test compares entry i with row i.
struct Row {
    const char* name;
    // -1 stands for a variable count: instance_destroy is called below with no argument, with one
    // and with two.
    int argc;
    int flag;
};

// The family's registration, in order.
const std::vector<Row> kFamily = {
    {"move_random", 2, 0},
    {"place_free", 2, 0},
    {"place_empty", 2, 0},
    {"place_meeting", 3, 0},
    {"place_snapped", 2, 0},
    {"move_snap", 2, 0},
    {"move_towards_point", 3, 0},
    {"move_contact", 1, 0},
    {"move_contact_solid", 2, 0},
    {"move_contact_all", 2, 0},
    {"move_outside_solid", 2, 0},
    {"move_outside_all", 2, 0},
    {"move_bounce", 1, 0},
    {"move_bounce_solid", 1, 0},
    {"move_bounce_all", 1, 0},
    {"move_wrap", 3, 0},
    {"motion_set", 2, 0},
    {"motion_add", 2, 0},
    {"distance_to_point", 2, 0},
    {"distance_to_object", 1, 0},
    {"path_start", 4, 0},
    {"path_end", 0, 0},
    {"mp_linear_step", 4, 0},
    {"mp_linear_path", 5, 1},
    {"mp_linear_step_object", 4, 0},
    {"mp_linear_path_object", 5, 1},
    {"mp_potential_settings", 4, 0},
    {"mp_potential_step", 4, 0},
    {"mp_potential_path", 6, 1},
    {"mp_potential_step_object", 4, 0},
    {"mp_potential_path_object", 6, 1},
    {"mp_grid_create", 6, 1},
    {"mp_grid_destroy", 1, 1},
    {"mp_grid_clear_all", 1, 1},
    {"mp_grid_clear_cell", 3, 1},
    {"mp_grid_clear_rectangle", 5, 1},
    {"mp_grid_add_cell", 3, 1},
    {"mp_grid_get_cell", 3, 1},
    {"mp_grid_add_rectangle", 5, 1},
    {"mp_grid_add_instances", 3, 1},
    {"mp_grid_path", 7, 1},
    {"mp_grid_draw", 1, 1},
    {"mp_grid_to_ds_grid", 1, 1},
    {"collision_point", 5, 0},
    {"collision_rectangle", 7, 0},
    {"collision_circle", 6, 0},
    {"collision_ellipse", 7, 0},
    {"collision_line", 7, 0},
    {"instance_find", 2, 0},
    {"instance_exists", 1, 0},
    {"instance_number", 1, 0},
    {"instance_position", 3, 0},
    {"instance_nearest", 3, 0},
    {"instance_furthest", 3, 0},
    {"instance_place", 3, 0},
    {"instance_create", 3, 0},
    {"instance_create_depth", 4, 0},
    {"instance_create_layer", 4, 0},
    {"instance_copy", 1, 0},
    {"instance_change", 2, 0},
    {"instance_destroy", -1, 0},
    {"instance_sprite", 1, 0},
    {"position_empty", 2, 0},
    {"position_meeting", 3, 0},
    {"position_destroy", 2, 0},
    {"position_change", 4, 0},
    {"instance_id_get", 1, 0},
    {"instance_deactivate_all", 1, 0},
    {"instance_deactivate_object", 1, 0},
    {"instance_deactivate_region", 6, 0},
    {"instance_activate_all", 0, 0},
    {"instance_activate_object", 1, 0},
    {"instance_activate_region", 5, 0},
    {"room_goto", 1, 0},
    {"room_goto_previous", 0, 0},
    {"room_goto_next", 0, 0},
    {"room_previous", 1, 0},
    {"room_next", 1, 0},
    {"room_restart", 0, 0},
    {"game_end", 0, 0},
    {"game_restart", 0, 0},
    {"game_load", 1, 0},
    {"game_save", 1, 0},
    {"game_save_buffer", 1, 0},
    {"game_load_buffer", 1, 0},
    {"transition_define", 2, 1},
    {"transition_exists", 1, 1},
    {"sleep", 1, 0},
    {"point_in_rectangle", 6, 1},
    {"point_in_triangle", 8, 1},
    {"point_in_circle", 5, 1},
    {"rectangle_in_rectangle", 8, 1},
    {"rectangle_in_triangle", 10, 1},
    {"rectangle_in_circle", 7, 1},
};

// Looks a built-in up by name and returns its function, or null when the name is not registered.
// The id is used only after a successful find, and the outputs not wanted here are passed as null.
BuiltinFn FunctionOf(const char* name)
{
    int id = -1;
    BuiltinFn fn = nullptr;
    if (Builtin_Find(name, &id)) Builtin_Get(id, nullptr, &fn, nullptr, nullptr);
    return fn;
}

TEST_F(GameFunctions, RegistryHoldsTheWholeFamilyInOrderAndLeavesInstanceCreateOutOfVersion2)
{
    // Each round empties the registry and fills it again, so ids start from 0 and can serve as
    // indexes into the expected rows. The version must be set before InitGameFunctions, because it
    // decides whether instance_create is registered.
    for (bool version2 : {false, true}) {
        SCOPED_TRACE(version2 ? "version 2" : "version 1");
        Builtin_FreeAll();
        g_Version2 = version2;
        InitGameFunctions();
        std::vector<Row> expected;
        for (const Row& row : kFamily)
            if (!(version2 && strcmp(row.name, "instance_create") == 0)) expected.push_back(row);
        // Asserted rather than expected: the loop below indexes the expected rows by registry id,
        // so a larger registry would read past their end. Version 1 holds all 94 rows, version 2
        // holds 93.
        ASSERT_EQ(g_BuiltinCount, static_cast<int>(expected.size()));
        for (int i = 0; i < g_BuiltinCount; ++i) {
            const char* name = nullptr;
            BuiltinFn fn = nullptr;
            int argc = 0;
            int flag = 0;
            ASSERT_TRUE(Builtin_Get(i, &name, &fn, &argc, &flag));
            EXPECT_STREQ(name, expected[i].name) << "row " << i;
            EXPECT_EQ(argc, expected[i].argc) << name;
            EXPECT_EQ(flag, expected[i].flag) << name;
            EXPECT_NE(fn, nullptr) << name;
        }
    }
    EXPECT_EQ(kFamily.size(), 94u);
    // The registry left by the loop is the version 2 one, which still has the bounce functions.
    // The plain and the solid form share one function, so a change to either changes both.
    EXPECT_EQ(FunctionOf("move_bounce"), FunctionOf("move_bounce_solid"));
    EXPECT_NE(FunctionOf("move_bounce"), FunctionOf("move_bounce_all"));
}

// ---- creating ----------------------------------------------------------------------------------

TEST_F(GameFunctions, InstanceCreateDepthRunsCreateAtOnceAndReturnsTheNewId)
{
    Game({Sprited("thing", {{EVENT_CREATE, 0, 0}}), Obj("other", {})});
    CInstance* older = Make(1, -10.0f);
    Make(1, 10.0f);
    std::vector<std::string> seen;
    // The handler records what the instance looks like while its Create event is running. The
    // casts drop the fraction, so y 30 prints as 30, x 12.5 as 12, and a depth of -5.9 prints the
    // same as -5; this text alone does not show whether the fraction of the depth was kept.
    On(0, [&](CInstance* self, CInstance* other) {
        seen.push_back(std::to_string(self->id) + " at " + std::to_string(static_cast<int>(self->x)) +
                       "," + std::to_string(static_cast<int>(self->y)) + " depth " +
                       std::to_string(static_cast<int>(self->depth)) +
                       (self == other ? " self=other" : "") + (self->created ? " created" : "") +
                       (Instance_FindById(self->id) == self ? " found" : ""));
    });
    EXPECT_EQ(Real("instance_create_depth", {N(12.5), N(30), N(-5.9), N(0)}), kFirstNewId);
    ASSERT_EQ(seen.size(), 1u);
    // The text ends in "found" without "created": the id already resolves during Create, but the
    // created flag is set only after the event has run.
    EXPECT_EQ(seen[0], std::to_string(kFirstNewId) + " at 12,30 depth -5 self=other found");
    CInstance* made = Instance_FindById(kFirstNewId);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->created);
    EXPECT_FLOAT_EQ(made->x, 12.5f);
    // Sorted in by its depth, between the two others, and listed by its object.
    EXPECT_EQ(RoomList()[1], made);
    // The room list runs from the lowest depth to the highest: the older instance at -10, then the
    // new one near -5, then the one at 10.
    EXPECT_EQ(RoomList()[0], older);
    EXPECT_EQ(Walk(Object_FindByIndex(0)->instances), std::vector<CInstance*>{made});

    // The next one gets the next id; a missing object gives -1 and a report.
    EXPECT_EQ(Real("instance_create_depth", {N(0), N(0), N(0), N(0)}), kFirstNewId + 1);
    EXPECT_EQ(Real("instance_create_depth", {N(0), N(0), N(0), N(9)}), -1.0);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Creating instance for non-existing object: 9"),
              std::string::npos);
    // Two instances from Make and two from successful calls. The failed call for object 9 adds
    // nothing.
    EXPECT_EQ(RunRoom->instances.count, 4);
}

// Made from inside another instance's Create event, an instance of an object
// with a parent is whole before its own Create runs: bound, listed by its
// object and every ancestor, in the room list and the id table.
TEST_F(GameFunctions, InstanceCreatedInsideACreateEventIsWholeBeforeItsOwnCreate)
{
    Game({Sprited("spawner", {{EVENT_CREATE, 0, 0}}), Obj("base", {}),
          Sprited("child", {{EVENT_CREATE, 0, 1}}, true, 1)});
    // The inner creation runs to its end inside the spawner's handler, so the expected order is
    // the spawner's line, the child's line, then the "back" line.
    std::vector<std::string> seen;
    CInstance* inner = nullptr;
    On(0, [&](CInstance* self, CInstance*) {
        seen.push_back("spawner " + std::to_string(self->id));
        // The arguments are x, y, depth and object index, the same order as the built-in's. The
        // child gets the second new id because the spawner took the first before its Create began.
        inner = Command_InstanceCreateDepth(5.0f, 6.0f, -3, 2);
        seen.push_back(std::string("back, child ") + (inner && inner->created ? "created" : "not created"));
    });
    On(1, [&](CInstance* self, CInstance*) {
        const CObject* base = Object_FindByIndex(1);
        const CObject* child = Object_FindByIndex(2);
        // instancesAll holds the instances of an object and of its descendants, while instances
        // holds the object's own only. That is why the child is looked for here under base, yet
        // base->instances is expected to be empty at the end.
        const auto all = Walk(base->instancesAll);
        seen.push_back("child " + std::to_string(self->id) + " object " + std::to_string(self->object_index) +
                       (self->object == child ? " bound" : "") + (self->solid ? " solid" : "") +
                       (self->sprite_index == kSprite8 ? " sprite" : "") + " depth " +
                       std::to_string(static_cast<int>(self->depth)) +
                       (Walk(child->instances) == std::vector<CInstance*>{self} ? " listed" : "") +
                       (std::find(all.begin(), all.end(), self) != all.end() ? " under base" : "") +
                       (Instance_FindById(self->id) == self ? " found" : "") +
                       (RunRoom->instances.Contains(self) ? " in room" : "") +
                       (self->created ? " created" : ""));
    });
    CInstance* outer = Command_InstanceCreateDepth(1.0f, 2.0f, 4, 0);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "spawner " + std::to_string(kFirstNewId),
                        "child " + std::to_string(kFirstNewId + 1) +
                            " object 2 bound solid sprite depth -3 listed under base found in room",
                        "back, child created",
                    }));
    EXPECT_TRUE(outer->created);
    // Depth decides the order, not creation: the child at -3 comes before the spawner at 4,
    // although the spawner was made first.
    EXPECT_EQ(RoomList(), (std::vector<CInstance*>{inner, outer}));
    EXPECT_EQ(Walk(Object_FindByIndex(1)->instances), std::vector<CInstance*>{});
}

TEST_F(GameFunctions, InstanceCreateAndTheObjectReferenceResults)
{
    Game({Obj("thing", {})});
    EXPECT_EQ(Real("instance_create", {N(1), N(2), N(0)}), kFirstNewId);
    EXPECT_EQ(Real("instance_create", {N(1), N(2), N(5)}), -1.0);

    // With this switch on, the creating and finding built-ins return an object value in place of a
    // numeric id. Failure changes too: the missing object 5 gives an object value with a null
    // pointer, not -1.
    ObjectRuntimeEnabled = true;
    RValue made = Call("instance_create_depth", {N(0), N(0), N(0), N(0)});
    EXPECT_EQ(made.Kind(), VALUE_OBJECT);
    EXPECT_EQ(made.pObj, Instance_FindById(kFirstNewId + 1));
    RValue none = Call("instance_create_depth", {N(0), N(0), N(0), N(5)});
    EXPECT_EQ(none.Kind(), VALUE_OBJECT);
    EXPECT_EQ(none.pObj, nullptr);
    // Positions count from 0, so 1 asks for the second instance of object 0, the one just made.
    RValue found = Call("instance_find", {N(0), N(1)});
    EXPECT_EQ(found.Kind(), VALUE_OBJECT);
    EXPECT_EQ(found.pObj, made.pObj);
}

TEST_F(GameFunctions, InstanceCreateLayerTakesALayerByNameOrId)
{
    Game({Obj("thing", {{EVENT_CREATE, 0, 0}})});
    CLayer* instancesLayer = CLayerManager::CreateLayer(RunRoom, 100, "Instances");
    CLayer* front = CLayerManager::CreateLayer(RunRoom, -50, "Front");
    if (!instancesLayer || !front) GTEST_SKIP() << "the layer manager makes no layers yet";
    // Depths are recorded inside Create, which shows that the layer's depth is already on the
    // instance when the event runs, not assigned afterwards.
    std::vector<float> depths;
    On(0, [&](CInstance* self, CInstance*) { depths.push_back(self->depth); });

    RValue name;
    // The layer was made as "Instances" and is asked for in lower case, so the lookup by name must
    // ignore case. The string belongs to the test, which frees it after the call.
    RValue_InitString(&name, "instances");
    EXPECT_EQ(Real("instance_create_layer", {N(0), N(0), name, N(0)}), kFirstNewId);
    RValue::Free(&name);
    // A number names a layer by id.
    EXPECT_EQ(Real("instance_create_layer", {N(0), N(0), N(front->id), N(0)}), kFirstNewId + 1);
    EXPECT_EQ(depths, (std::vector<float>{100.0f, -50.0f}));
    EXPECT_EQ(Instance_FindById(kFirstNewId)->layer, instancesLayer->id);
    // The second instance took depth -50 from the front layer, so it precedes the first one at
    // depth 100.
    EXPECT_EQ(RoomList().front(), Instance_FindById(kFirstNewId + 1));

    {
        ConsoleCapture console;
        // One above the larger of the two ids, so neither layer made here can match it.
        const int32_t missing = std::max(instancesLayer->id, front->id) + 1;
        EXPECT_EQ(Real("instance_create_layer", {N(0), N(0), N(missing), N(0)}), -4.0);
        EXPECT_NE(console.Text().find("Specified layer does not exist"), std::string::npos);
    }
    {
        ErrorCapture errors;
        RValue missing;
        // A missing layer gives -4 by name as well as by id, but the reports go different ways: a
        // number leaves a line on the console, while a name goes through the error handler and is
        // quoted in the message.
        RValue_InitString(&missing, "Nope");
        EXPECT_EQ(Real("instance_create_layer", {N(0), N(0), missing, N(0)}), -4.0);
        RValue::Free(&missing);
        EXPECT_EQ(errors.Messages(),
                  std::vector<std::string>{"instance_create_layer :: specified layer \"Nope\" does not exist"});
    }
    EXPECT_EQ(RunRoom->instances.count, 2);
}

// ---- destroying ---------------------------------------------------------------------------------

RValue* Ptrs(std::vector<RValue>& values, std::vector<RValue*>& out)
{
    // The pointers lead into the storage of values, so values must not grow or go away while they
    // are in use. The return value is the first pointer, or null for an empty list.
    for (RValue& v : values) out.push_back(&v);
    return out.empty() ? nullptr : out[0];
}

TEST_F(GameFunctions, InstanceDestroyRunsItsEventsOncePerInstance)
{
    // Object 1 has no events of its own and object 0 as its parent. The last part of the test
    // relies on it inheriting both handlers.
    Game({Obj("thing", {{EVENT_DESTROY, 0, 0}, {EVENT_CLEANUP, 0, 1}}),
          Obj("child", {}, 0)});
    On(0, [](CInstance* self, CInstance*) { GameLog().push_back("destroy " + std::to_string(self->id)); });
    On(1, [](CInstance* self, CInstance*) { GameLog().push_back("cleanup " + std::to_string(self->id)); });
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    const std::string ida = std::to_string(a->id);

    EXPECT_EQ(Real("instance_number", {N(-1)}, a), 1.0);
    Call("instance_destroy", {}, a);
    Call("instance_destroy", {}, a);  // the second call does nothing
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"destroy " + ida, "cleanup " + ida}));
    EXPECT_TRUE(a->markedDestroyed);
    EXPECT_TRUE(a->destroyEventsDone);
    // Two calls on the same instance count as one destruction. The instance is also out of the
    // numbers and no longer exists for lookups, although no list update has been run.
    EXPECT_EQ(Instance_DestroyedCount, 1);
    EXPECT_EQ(Real("instance_number", {N(-1)}, a), 0.0);
    EXPECT_EQ(Real("instance_exists", {N(a->id)}), 0.0);

    // Without events only Clean Up runs; noone does nothing.
    GameLog().clear();
    // The second argument switches the Destroy event. At 0 the instance is still marked and
    // counted, but destroyEventsDone stays false.
    Call("instance_destroy", {N(b->id), N(0)});
    Call("instance_destroy", {N(-4)});
    EXPECT_EQ(GameLog(), std::vector<std::string>{"cleanup " + std::to_string(b->id)});
    EXPECT_TRUE(b->markedDestroyed);
    EXPECT_FALSE(b->destroyEventsDone);
    EXPECT_EQ(Instance_DestroyedCount, 2);

    // An object target takes its descendants' instances too.
    CInstance* c = Make(1);
    CInstance* d = Make(0);
    GameLog().clear();
    Call("instance_destroy", {N(0)});
    // Destroy and Clean Up for each of two instances: d of object 0 and c of the child object,
    // whose events come from its parent. The earlier a and b are already marked, so they log
    // nothing more.
    EXPECT_EQ(GameLog().size(), 4u);
    EXPECT_TRUE(c->markedDestroyed && d->markedDestroyed);
}

TEST_F(GameFunctions, DirectDestroyEntryReadsItsFlagAsAnIntegerAboveZero)
{
    Game({Obj("thing", {{EVENT_DESTROY, 0, 0}, {EVENT_CLEANUP, 0, 1}})});
    Logs(0, "destroy");
    Logs(1, "cleanup");
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    CInstance* c = Make(0);

    std::vector<RValue> values = {N(a->id), N(0.7)};
    // KSL_instance_destroy takes an array of pointers to values, not an array of values, hence the
    // second vector.
    std::vector<RValue*> ptrs;
    Ptrs(values, ptrs);
    // The entry turns 0.7 into the integer 0, which is not above zero, so Destroy is skipped. The
    // built-in below takes the same 0.7 as true and runs both events; the two must not be merged
    // into one conversion.
    KSL_instance_destroy(nullptr, nullptr, 2, ptrs.data());
    EXPECT_EQ(GameLog(), std::vector<std::string>{"cleanup"});

    GameLog().clear();
    Call("instance_destroy", {N(b->id), N(0.7)});
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"destroy", "cleanup"}));

    // No arguments: the caller, with its events.
    GameLog().clear();
    KSL_instance_destroy(c, nullptr, 0, nullptr);
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"destroy", "cleanup"}));
    EXPECT_TRUE(c->markedDestroyed);
}

// ---- changing and copying -------------------------------------------------------------------------

TEST_F(GameFunctions, InstanceChangeWithAndWithoutEvents)
{
    Game({Obj("a", {{EVENT_DESTROY, 0, 0}, {EVENT_CLEANUP, 0, 1}}), Obj("b", {{EVENT_CREATE, 0, 2}})});
    Logs(0, "a destroy");
    Logs(1, "a cleanup");
    Logs(2, "b create");
    CInstance* i = Make(0);

    // The first argument is the new object, the second whether to run events. The old object's
    // Destroy and Clean Up come first, then the new object's Create, all on the same instance,
    // which must not end up marked as destroyed.
    Call("instance_change", {N(1), N(1)}, i);
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"a destroy", "a cleanup", "b create"}));
    EXPECT_EQ(i->object_index, 1);
    EXPECT_FALSE(i->markedDestroyed);
    // Counted under its new object at once, though its lists move later.
    EXPECT_EQ(Real("instance_number", {N(1)}), 1.0);
    EXPECT_TRUE(Walk(Object_FindByIndex(1)->instances).empty());
    // Moves the instance from the old object's list to the new one's. The number is 1 before and
    // after, so an instance with a pending change is counted once, not in both places.
    UpdateActiveLists();
    EXPECT_EQ(Walk(Object_FindByIndex(1)->instances), std::vector<CInstance*>{i});
    EXPECT_TRUE(Walk(Object_FindByIndex(0)->instances).empty());
    EXPECT_EQ(Real("instance_number", {N(1)}), 1.0);

    // Without events nothing runs; into the same object nothing happens.
    GameLog().clear();
    CInstance* j = Make(0);
    // This call already makes j an instance of object 1. The next one asks for events but names
    // the same object, so it must stay silent as well.
    Call("instance_change", {N(1), N(0)}, j);
    Call("instance_change", {N(1), N(1)}, j);
    EXPECT_TRUE(GameLog().empty());
    EXPECT_EQ(j->object_index, 1);

    // Destroyed this step: only the new object's Create runs.
    CInstance* k = Make(0);
    k->Destroy();
    // Drops whatever Destroy logged, so that the check below sees only what the change itself
    // runs.
    GameLog().clear();
    Call("instance_change", {N(1), N(1)}, k);
    EXPECT_EQ(GameLog(), std::vector<std::string>{"b create"});

    // A missing object is reported and changes nothing.
    CInstance* m = Make(0);
    Call("instance_change", {N(8), N(1)}, m);
    EXPECT_EQ(m->object_index, 0);
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Asking to change into non-existing object: 8"),
              std::string::npos);
}

TEST_F(GameFunctions, InstanceCopyKeepsItsOwnIdAndRunsCreateOnlyWhenAsked)
{
    Game({Obj("thing", {{EVENT_CREATE, 0, 0}})});
    On(0, [](CInstance* self, CInstance*) { GameLog().push_back("create " + std::to_string(self->id)); });
    CInstance* front = Make(0, -100.0f);
    CInstance* source = Make(0, 0.0f);
    source->x = 3.0f;
    source->y = 4.0f;
    // Writing the field directly leaves the instance at its old place in the room list, which was
    // chosen for depth 0. The copy takes the 50 and must be placed by it.
    source->depth = 50.0f;  // not yet re-sorted
    // A value in slot 3 stands for the instance's own variables; the copy must carry it over.
    source->FindOrAllocSlot(3)->kind = VALUE_REAL;
    source->FindOrAllocSlot(3)->val = 42.0;

    EXPECT_EQ(Real("instance_copy", {N(0)}, source), kFirstNewId);
    CInstance* copy = Instance_FindById(kFirstNewId);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(GameLog().empty());
    EXPECT_FALSE(copy->created);
    EXPECT_EQ(copy->id, kFirstNewId);
    // The copy takes over the fields but not the id. If it did, the table entry of the source
    // would lead to the copy.
    EXPECT_EQ(Instance_FindById(source->id), source);
    EXPECT_FLOAT_EQ(copy->x, 3.0f);
    EXPECT_FLOAT_EQ(copy->depth, 50.0f);
    EXPECT_EQ(copy->FindOrAllocSlot(3)->val, 42.0);
    EXPECT_EQ(Walk(Object_FindByIndex(0)->instances).back(), copy);
    // Re-sorted by its copied depth when the stage ends.
    UpdateActiveLists();
    EXPECT_EQ(RoomList().back(), copy);
    // By depth the list is now front at -100, then the source and its copy, both at 50.
    EXPECT_EQ(RoomList().front(), front);

    // With 1 as the argument Create runs on the copy, under the copy's own new id, and its created
    // flag is set.
    EXPECT_EQ(Real("instance_copy", {N(1)}, source), kFirstNewId + 1);
    EXPECT_EQ(GameLog(), std::vector<std::string>{"create " + std::to_string(kFirstNewId + 1)});
    EXPECT_TRUE(Instance_FindById(kFirstNewId + 1)->created);
}

// ---- finding and counting -----------------------------------------------------------------------------

TEST_F(GameFunctions, FindingAndCountingSkipDestroyedAndDeactivatedInstances)
{
    Game({Obj("parent", {}), Obj("child", {}, 0), Obj("loner", {})});
    CInstance* p = Make(0);
    CInstance* c = Make(1);
    CInstance* gone = Make(1);
    CInstance* l = Make(2);
    // Set by hand, so no events run and no counter moves; the instance stays in its lists and each
    // lookup has to pass over it.
    gone->markedDestroyed = true;
    p->x = 10.0f;
    c->x = -10.0f;  // as near to 0 as p: the first met wins
    l->x = 100.0f;

    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
    };
    // Object 0 covers p and c, since object 1 is its child, so its number is 2 with the destroyed
    // one left out. From x 95 the nearest of object 0 is p at distance 85, against 105 for c; the
    // caller at 100 is closer but of another object. The factor 1.0 turns ids into doubles, as
    // braces do not allow a narrowing conversion from a variable integer.
    const Case cases[] = {
        {"instance_number", {0}, 2},        {"instance_number", {1}, 1},
        {"instance_number", {-3}, 3},       {"instance_number", {-4}, 0},
        {"instance_number", {9}, 0},        {"instance_exists", {0}, 1},
        {"instance_exists", {1.0 * gone->id}, 0},
        {"instance_exists", {-4}, 0},       {"instance_find", {0, 0}, 1.0 * p->id},
        {"instance_find", {0, 1}, 1.0 * c->id},
        {"instance_find", {0, 2}, -4},      {"instance_find", {-3, 2}, 1.0 * l->id},
        {"instance_nearest", {0, 0, -3}, 1.0 * p->id},
        {"instance_nearest", {95, 0, 0}, 1.0 * p->id},
        {"instance_furthest", {0, 0, -3}, 1.0 * l->id},
        {"instance_furthest", {0, 0, 1.0 * l->id}, -4},
        {"instance_nearest", {0, 0, 9}, -4},
        {"instance_id_get", {0}, 1.0 * p->id},
        {"instance_id_get", {3}, 1.0 * l->id},
        {"instance_id_get", {4}, -4},       {"instance_id_get", {-1}, -4},
    };
    for (const Case& k : cases) {
        // Reads the first argument without a check, so each case needs at least one.
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.args[0]));
        RValue r;
        // The arguments are written out in braces, so each length needs its own call. The default
        // branch reads three values; a longer case would lose the rest.
        switch (k.args.size()) {
        case 1:
            r = Call(k.name, {N(k.args[0])}, l);
            break;
        case 2:
            r = Call(k.name, {N(k.args[0]), N(k.args[1])}, l);
            break;
        default:
            r = Call(k.name, {N(k.args[0]), N(k.args[1]), N(k.args[2])}, l);
            break;
        }
        EXPECT_EQ(r.Kind(), VALUE_REAL);
        EXPECT_EQ(r.val, k.result);
    }
    // self and other.
    EXPECT_EQ(Real("instance_number", {N(-2)}, l, p), 1.0);
    // -2 means the other instance. With none given the result is 0, not an error.
    EXPECT_EQ(Real("instance_number", {N(-2)}, l, nullptr), 0.0);
    EXPECT_EQ(Real("instance_exists", {N(-1)}, gone), 0.0);
    // The direct entries work without a calling instance as long as the target does not need one:
    // here the target is other, and below it is object 0.
    EXPECT_TRUE(KSL_instance_exists(nullptr, p, TARGET_OTHER));
    EXPECT_EQ(KSL_instance_number(nullptr, nullptr, 0), 2);
}

// ---- activation ----------------------------------------------------------------------------------------

TEST_F(GameFunctions, DeactivationSkipsAtOnceAndMovesTheListsWhenTheStageEnds)
{
    Game({Obj("a", {}), Obj("b", {})});
    CInstance* a1 = Make(0);
    CInstance* a2 = Make(0);
    CInstance* b = Make(1);

    // The flag takes effect for lookups at once, while the room list keeps its three entries. Code
    // that walks the lists before the update must therefore check the flag itself.
    Call("instance_deactivate_object", {N(0)}, b);
    EXPECT_TRUE(a1->deactivated && a2->deactivated);
    EXPECT_EQ(RoomList(), (std::vector<CInstance*>{a1, a2, b}));  // lists change later
    EXPECT_EQ(Real("instance_exists", {N(0)}), 0.0);
    EXPECT_EQ(Real("instance_number", {N(-3)}), 1.0);
    EXPECT_EQ(Real("instance_find", {N(-3), N(0)}), b->id);
    // Each changed instance waits here, in the order it was met, until UpdateActiveLists moves it.
    ASSERT_EQ(PendingActivationList.Count(), 2);
    EXPECT_EQ(PendingActivationList[0], a1);

    UpdateActiveLists();
    EXPECT_EQ(RoomList(), std::vector<CInstance*>{b});
    EXPECT_EQ(DeactivatedList(), (std::vector<CInstance*>{a1, a2}));
    // Deactivated instances also leave their object's lists, not just the room list.
    EXPECT_TRUE(Walk(Object_FindByIndex(0)->instancesAll).empty());

    // Activated this step: found by the iteration, not yet counted by number.
    Call("instance_activate_object", {N(0)});
    EXPECT_FALSE(a1->deactivated || a2->deactivated);
    EXPECT_EQ(Real("instance_exists", {N(0)}), 1.0);
    EXPECT_EQ(Real("instance_number", {N(0)}), 0.0);
    UpdateActiveLists();
    // Back by depth, after the instance of equal depth that stayed.
    EXPECT_EQ(RoomList(), (std::vector<CInstance*>{b, a1, a2}));
    EXPECT_EQ(Real("instance_number", {N(0)}), 2.0);
    EXPECT_TRUE(DeactivatedList().empty());
}

TEST_F(GameFunctions, ActivateAndDeactivateAllAndByTarget)
{
    Game({Obj("a", {}), Obj("b", {}, 0)});
    CInstance* a = Make(0);
    CInstance* b = Make(1);
    CInstance* caller = Make(0);

    Call("instance_deactivate_all", {N(1)}, caller);
    EXPECT_TRUE(a->deactivated && b->deactivated);
    EXPECT_FALSE(caller->deactivated);
    UpdateActiveLists();
    EXPECT_EQ(RoomList(), std::vector<CInstance*>{caller});

    // An instance can be brought back by its id while it is in the deactivated list; only that one
    // returns.
    Call("instance_activate_object", {N(b->id)});
    EXPECT_FALSE(b->deactivated);
    EXPECT_TRUE(a->deactivated);
    Call("instance_activate_all", {});
    EXPECT_FALSE(a->deactivated);
    UpdateActiveLists();
    // b was activated by id and then covered by the call for all. Three entries show that it was
    // put back once.
    EXPECT_EQ(RoomList().size(), 3u);

    // Without "not me" the caller goes too; self comes back by -1.
    Call("instance_deactivate_all", {N(0)}, caller);
    EXPECT_TRUE(caller->deactivated);
    // The caller can name itself although it is deactivated, so -1 does not depend on its being
    // active.
    Call("instance_activate_object", {N(-1)}, caller);
    EXPECT_FALSE(caller->deactivated);
    // An object index takes its descendants.
    Call("instance_activate_object", {N(0)});
    EXPECT_FALSE(a->deactivated || b->deactivated);
    // Descent works one way: object 1 takes b only, while object 0 above took a and b.
    Call("instance_deactivate_object", {N(1)});
    EXPECT_TRUE(b->deactivated);
    EXPECT_FALSE(a->deactivated);
    Call("instance_activate_object", {N(-3)});
    EXPECT_FALSE(b->deactivated);
}

TEST_F(GameFunctions, AnInstanceDeactivatedAndActivatedInOneStageIsFoundOnce)
{
    // "Deactivate all, activate the view region" in one step: the instance
    // is still in its object's list and in the pending activations.
    Game({Obj("dot", {}), Obj("camera", {})});
    CInstance* only = At(0, 50, 50);
    CInstance* caller = At(1, 500, 500);  // of another object
    Call("instance_deactivate_all", {N(1)}, caller);
    // The region starts at 0,0 and is 100 wide and 100 high. It holds the instance at 50,50 but
    // not the caller at 500,500, which was never deactivated.
    Call("instance_activate_region", {N(0), N(0), N(100), N(100), N(1)}, caller);
    EXPECT_FALSE(only->deactivated);
    EXPECT_EQ(Real("instance_find", {N(0), N(0)}), only->id);
    // A second match here would be the same instance met twice, once in its object's list and once
    // among the pending ones.
    EXPECT_EQ(Real("instance_find", {N(0), N(1)}), -4.0);
    EXPECT_EQ(Real("instance_number", {N(0)}), 1.0);
    UpdateActiveLists();
    EXPECT_EQ(Real("instance_find", {N(0), N(1)}), -4.0);
}

TEST_F(GameFunctions, RegionFormsTestTheBoundingBoxOrThePositionAndTouchingIsInside)
{
    Game({Obj("dot", {}), Sprited("box")});
    CInstance* caller = At(0, 500, 500);
    CInstance* inside = At(0, 50, 50);
    CInstance* onEdge = At(0, 100, 0);
    CInstance* outside = At(0, 101, 50);
    CInstance* boxTouching = At(1, -7, 10);  // box -7..0
    CInstance* boxOutside = At(1, -9, 10);   // box -9..-2

    // The last two arguments are 0 for "deactivate what lies outside" and 1 for "not me", which
    // saves the caller at 500,500. Of the dots, x 100 lies on the border and stays, x 101 goes. Of
    // the boxes, right edge 0 touches and stays, right edge -2 goes.
    Call("instance_deactivate_region", {N(0), N(0), N(100), N(100), N(0), N(1)}, caller);
    EXPECT_FALSE(caller->deactivated);
    EXPECT_FALSE(inside->deactivated);
    EXPECT_FALSE(onEdge->deactivated);
    EXPECT_FALSE(boxTouching->deactivated);
    EXPECT_TRUE(outside->deactivated);
    EXPECT_TRUE(boxOutside->deactivated);
    UpdateActiveLists();
    EXPECT_EQ(DeactivatedList(), (std::vector<CInstance*>{outside, boxOutside}));

    // Activation of what lies inside another region.
    Call("instance_activate_region", {N(90), N(0), N(20), N(100), N(1)});
    // The third argument is a width, not a right edge: 90 plus 20 reaches to 110, which takes in x
    // 101. Read as an edge, 20 would lie left of the start.
    EXPECT_FALSE(outside->deactivated);
    EXPECT_TRUE(boxOutside->deactivated);
    // Deactivation of what lies inside: the caller is in it and goes too.
    Call("instance_deactivate_region", {N(0), N(0), N(1000), N(1000), N(1), N(0)}, caller);
    EXPECT_TRUE(caller->deactivated && inside->deactivated && outside->deactivated);
    EXPECT_TRUE(boxTouching->deactivated);  // its box -7..0 touches the region: inside
}

// ---- rooms and the game ----------------------------------------------------------------------------------

int32_t g_currentRoom = 0;

TEST_F(GameFunctions, RoomCommandsSetTheRequestAndResetTheTransition)
{
    RunnerVarServices rooms;
    rooms.roomIndex = [] { return g_currentRoom; };
    rooms.roomFirst = [] { return 0; };
    rooms.roomLast = [] { return 3; };
    rooms.roomExists = [](int32_t r) { return r >= 0 && r <= 3; };
    struct Case {
        const char* name;
        std::vector<double> args;
        int32_t current;
        int32_t request;
        const char* fatal;  // null: no report
    };
    // Valid moves request the target room, and ending and restarting the game request the negative
    // codes shown. A move that cannot be made requests -400 and raises a fatal report, so going on
    // from room 3 or back from room 0 never wraps around.
    const Case cases[] = {
        {"room_goto", {2}, 0, 2, nullptr},
        {"room_goto", {7}, 0, -400, "Unexisting room number: 7"},
        {"room_restart", {}, 1, 1, nullptr},
        {"room_goto_next", {}, 1, 2, nullptr},
        {"room_goto_next", {}, 3, -400, "Moving to next room after the last room."},
        {"room_goto_previous", {}, 1, 0, nullptr},
        {"room_goto_previous", {}, 0, -400, "Moving to previous room before the first room."},
        {"game_end", {}, 1, -100, nullptr},
        {"game_restart", {}, 1, -200, nullptr},
    };
    ConsoleCapture console;  // the fatal reports' lines
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " from " + std::to_string(k.current));
        // A failing case leaves the fatal state set, which would spoil the next case's check that
        // no error occurred. The options and services are set again after each reset.
        Error_Reset();
        g_ErrorOptions.headless = true;
        RunnerVar_SetServices(rooms);
        g_currentRoom = k.current;
        // Any value but 0 would do; it shows that the command itself resets the transition, even
        // when the move fails.
        g_TransitionKind = 5;
        RValue r = k.args.empty() ? Call(k.name, {}) : Call(k.name, {N(k.args[0])});
        EXPECT_EQ(r.Kind(), VALUE_UNDEFINED);  // no result
        EXPECT_EQ(RoomChangeRequest, k.request);
        EXPECT_EQ(g_TransitionKind, 0);
        if (k.fatal) {
            EXPECT_TRUE(g_FatalErrorInProgress);
            EXPECT_NE(std::string(Error_GetLastErrorText()).find(k.fatal), std::string::npos);
        } else {
            EXPECT_FALSE(g_ErrorOccurred);
        }
    }
    Error_Reset();
    // The last case left a request of -200, so -100 must come from this direct call.
    KSL_game_end();
    EXPECT_EQ(RoomChangeRequest, -100);

    Error_Reset();
    RunnerVar_SetServices(rooms);
    EXPECT_EQ(Real("room_next", {N(1)}), 2.0);
    EXPECT_EQ(Real("room_next", {N(3)}), -1.0);
    EXPECT_EQ(Real("room_next", {N(9)}), -1.0);
    EXPECT_EQ(Real("room_previous", {N(2)}), 1.0);
    EXPECT_EQ(Real("room_previous", {N(0)}), -1.0);
    EXPECT_EQ(Real("room_previous", {N(-1)}), -1.0);
    // room_next and room_previous only answer a question. At the ends or for a room that does not
    // exist they return -1, without a fatal report or a room change request.
    EXPECT_EQ(RoomChangeRequest, -1);
}

// ---- the rest ------------------------------------------------------------------------------------------------

std::vector<std::string>& SaveLog()
{
    // A function-level static can be reached from lambdas that capture nothing. It outlives a
    // test, so its user clears it first.
    static std::vector<std::string> log;
    return log;
}

TEST_F(GameFunctions, SavedGameCallsGoToTheSavedGameService)
{
    SaveLog().clear();
    GameSaveServices s;
    s.save = [](const char* name) { SaveLog().push_back(std::string("save ") + name); };
    s.load = [](const char* name) { SaveLog().push_back(std::string("load ") + name); };
    s.saveBuffer = [](int32_t b) { SaveLog().push_back("save buffer " + std::to_string(b)); };
    s.loadBuffer = [](int32_t b) { SaveLog().push_back("load buffer " + std::to_string(b)); };
    RValue name;
    RValue_InitString(&name, "slot1.sav");
    Call("game_save", {name});
    Call("game_load", {name});  // nothing without a service
    // The two calls above ran with no service set and must leave no trace: the log below has four
    // entries, not six.
    Game_SetSaveServices(s);
    Call("game_save", {name});
    Call("game_load", {name});
    Call("game_save_buffer", {N(3)});
    Call("game_load_buffer", {N(4)});
    RValue::Free(&name);
    EXPECT_EQ(SaveLog(), (std::vector<std::string>{"save slot1.sav", "load slot1.sav", "save buffer 3",
                                                   "load buffer 4"}));
    EXPECT_EQ(RoomChangeRequest, -1);  // a load is queued, not requested as a room change
    // The transition functions are registered but answer -1 whatever they are given here.
    EXPECT_EQ(Real("transition_define", {N(1), N(2)}), -1.0);
    EXPECT_EQ(Real("transition_exists", {N(1)}), -1.0);
}

std::vector<int64_t>& Sleeps()
{
    static std::vector<int64_t> sleeps;
    return sleeps;
}

TEST_F(GameFunctions, SleepWaitsItsMillisecondsAsSixtyFourBitMicroseconds)
{
    Sleeps().clear();
    // Replaces the actual waiting, so the test sees the requested time and does not sleep.
    Game_SetSleep([](int64_t micros) { Sleeps().push_back(micros); });
    Call("sleep", {N(20)});
    Call("sleep", {N(3000000)});  // beyond 32 bits once in microseconds
    // The hook gets the negative time as it is, -2 times 1000. Turning it into no wait is left to
    // Game_SleepMicros, checked below.
    Call("sleep", {N(-2)});
    EXPECT_EQ(Sleeps(), (std::vector<int64_t>{20000, 3000000000LL, -2000}));

    EXPECT_EQ(Game_SleepMicros(-2000), 0);
    EXPECT_EQ(Game_SleepMicros(0), 0);
    EXPECT_EQ(Game_SleepMicros(20000), 20000);
    // The long request comes back as 3000000, while 20000 passes unchanged and zero or less gives
    // 0.
    EXPECT_EQ(Game_SleepMicros(3000000000LL), 3000000);
    // The default returns at once for nothing to wait.
    Game_SetSleep(nullptr);
    Call("sleep", {N(0)});
    Call("sleep", {N(-100)});
}

TEST_F(GameFunctions, TooFewArgumentsAreReportedNotReadPastTheCall)
{
    Game({Obj("thing", {})});
    ErrorCapture errors;
    // A single value, not an array: reading a second argument would run past it.
    RValue one = N(0);
    BuiltinFn create = FunctionOf("instance_create_depth");
    // Starts as undefined, so a real at the end shows that the function wrote a result even though
    // it refused the call.
    RValue result = RValue_Undefined();
    // Calls the function pointer directly with a count of 1 where four are registered. The
    // function has to check the count itself before it reads its arguments.
    create(&result, nullptr, nullptr, 1, &one);
    EXPECT_FALSE(errors.Messages().empty());
    EXPECT_EQ(result.Kind(), VALUE_REAL);
}

}  // namespace
