/*
 * Checks how an event reaches its handler: the search through an object's ancestors, the gate that
 * holds events back, the nesting limit, and the context a handler sees. A test builds its object
 * table with Game first, then makes instances with Make and binds lambdas to code units with On,
 * and finally fires events. The handlers write to GameLog, often with the text from Context, so
 * one comparison covers both the order of the runs and the definition each ran as. The event
 * context, g_EventDepth, RoomChangeRequest and g_RuntimeError are globals shared by dispatcher and
 * tests; many tests set them by hand and check that a dispatch leaves them as it should.
 */
#include "Object/Object_Def.h"
#include "runner/console_capture.h"
#include "Script/Script_Main.h"
#include "event_game.h"
#include "runner/Code/archive_builder.h"

namespace {

using EventDispatch = EventGame;

// Gives the current context as object/type/number. Inside a handler the object is the definition
// that holds the handler, not the instance's own: a Step handler inherited from object 0 gives
// "0/3/0".
std::string Context()
{
    const EventContext c = Event_GetCurrent();
    return std::to_string(c.objectIndex) + "/" + std::to_string(c.eventType) + "/" +
           std::to_string(c.eventNumber);
}

// ---- finding the handler ----------------------------------------------------------

TEST_F(EventDispatch, InheritedHandlerRunsAsItsDefinitionAndTheContextComesBack)
{
    // Each event is written as type, subtype and the code unit that On binds a handler to; the
    // last argument of Obj is the parent's index. Child 2 therefore climbs to parent 1 and then to
    // grand 0.
    Game({Obj("grand", {{EVENT_STEP, 0, 0}, {EVENT_OTHER, 10, 3}}),
          Obj("parent", {{EVENT_CREATE, 0, 1}}, 0),
          Obj("child", {{EVENT_OTHER, 10, 2}}, 1)});
    CInstance* child = Make(2);
    CInstance* other = Make(0);
    On(0, [&](CInstance* self, CInstance* o) {
        EXPECT_EQ(self, child);
        EXPECT_EQ(o, other);
        GameLog().push_back("grand step " + Context());
    });
    On(2, [](CInstance*, CInstance*) { GameLog().push_back("child user0 " + Context()); });
    On(3, [](CInstance*, CInstance*) { GameLog().push_back("grand user0"); });

    // A marker context that none of the handlers runs with, so finding it again at the end proves
    // it was restored.
    Event_SetCurrent(77, 5, 6);
    Perform_Event(child, other, EVENT_STEP, 0);    // two levels up
    Perform_Event(child, other, EVENT_OTHER, 10);  // its own wins over the ancestor's
    Perform_Event(child, other, EVENT_DRAW, 0);    // nobody has one: nothing
    // PerformEvent is told which object to search from. Self is still the child, but the search
    // begins at object 1 and ends at grand, so the same "0/3/0" is logged.
    PerformEvent(child, other, 1, EVENT_STEP, 0);  // from the parent, explicitly
    const std::vector<std::string> expected = {"grand step 0/3/0", "child user0 2/7/10",
                                               "grand step 0/3/0"};
    EXPECT_EQ(GameLog(), expected);
    EXPECT_EQ(Context(), "77/5/6");
    EXPECT_EQ(g_EventDepth, 0);
}

// A collision's subtype is the other object's index, and a handler declared against one of that
// object's ancestors matches too. C climbs to P and then G, so object 8, which declares against
// both, answers with unit 15 for P and not with unit 14 for G.
TEST_F(EventDispatch, CollisionHandlersMatchTheOtherObjectsAncestors)
{
    // 0 G <- 1 P <- 2 C (the other side); 3 U unrelated.
    // 4 declares against P; 5 against P and C; 6 inherits 4's;
    // 7 against G; 8 against G and P.
    Game({Obj("G", {}), Obj("P", {}, 0), Obj("C", {}, 1), Obj("U", {}),
          Obj("vsP", {{EVENT_COLLISION, 1, 10}}),
          Obj("vsPandC", {{EVENT_COLLISION, 1, 11}, {EVENT_COLLISION, 2, 12}}),
          Obj("childOfvsP", {}, 4),
          Obj("vsG", {{EVENT_COLLISION, 0, 13}}),
          Obj("vsGandP", {{EVENT_COLLISION, 0, 14}, {EVENT_COLLISION, 1, 15}})});
    struct Case {
        int32_t object;
        int32_t otherObject;
        int32_t unit;   // -1: none
        int32_t found;  // definition holding it
    };
    // Matching climbs from the other object and never descends: object 4 declares against P, so C
    // and P match it, while P's parent G and the unrelated U do not.
    const Case cases[] = {
        {4, 2, 10, 4}, {4, 1, 10, 4}, {4, 0, -1, -1}, {4, 3, -1, -1},
        {5, 2, 12, 5},  // declared against C itself wins
        {6, 2, 10, 4}, {7, 2, 13, 7}, {8, 2, 15, 8},  // the nearest ancestor first
    };
    for (const Case& c : cases) {
        int32_t found = -1;
        CEvent* event = Event_FindHandler(c.object, EVENT_COLLISION, c.otherObject, &found);
        SCOPED_TRACE(std::to_string(c.object) + " vs " + std::to_string(c.otherObject));
        if (c.unit < 0) {
            EXPECT_EQ(event, nullptr);
            continue;
        }
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->codeIndex, c.unit);
        EXPECT_EQ(found, c.found);
    }
    // Dispatch runs it with the context of the definition that holds it.
    CInstance* a = Make(6);
    CInstance* b = Make(2);
    On(10, [&](CInstance* self, CInstance* other) {
        EXPECT_EQ(self, a);
        EXPECT_EQ(other, b);
        GameLog().push_back(Context());
    });
    // Object 6 inherits the handler from 4, which declares it against P, index 1. The context
    // names the holder but keeps the number that was dispatched, so it reads 4/4/2, not 6/4/2 or
    // 4/4/1.
    Perform_Event(a, b, EVENT_COLLISION, 2);
    // The same from a definition without a parent: the match against the
    // other object's ancestors is still looked for.
    CInstance* noParent = Make(4);
    // Unit 10 is bound again because the first lambda insists on a as self.
    On(10, [&](CInstance* self, CInstance* other) {
        EXPECT_EQ(self, noParent);
        EXPECT_EQ(other, b);
        GameLog().push_back(Context());
    });
    Perform_Event(noParent, b, EVENT_COLLISION, 2);
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"4/4/2", "4/4/2"}));
}

// Covers a type just below and just above the valid range, a negative subtype, and object indices
// with no definition. The last argument is null throughout, so a caller that does not need the
// holder may leave it out. The two dispatches with a null instance pass simply by returning.
TEST_F(EventDispatch, BadArgumentsFindNothing)
{
    Game({Obj("a", {{EVENT_STEP, 0, 0}})});
    EXPECT_EQ(Event_FindHandler(0, -1, 0, nullptr), nullptr);
    EXPECT_EQ(Event_FindHandler(0, EVENT_TYPE_COUNT, 0, nullptr), nullptr);
    EXPECT_EQ(Event_FindHandler(0, EVENT_STEP, -1, nullptr), nullptr);
    EXPECT_EQ(Event_FindHandler(5, EVENT_STEP, 0, nullptr), nullptr);
    EXPECT_EQ(Event_FindHandler(-1, EVENT_STEP, 0, nullptr), nullptr);
    Perform_Event(nullptr, nullptr, EVENT_STEP, 0);
    Perform_Event_Object(nullptr, nullptr, 0, EVENT_STEP, 0);
}

// With a and b as each other's parent, a climb that waits for a null parent would never end. The
// collision lookup meets the loop on both sides, in its own ancestors and in those of the other
// object.
TEST_F(EventDispatch, ParentLoopMadeAfterLoadingDoesNotHang)
{
    Game({Obj("a", {}), Obj("b", {})});
    // Links set by hand into a loop, past the check made at load.
    CObject* a = Object_FindByIndex(0);
    CObject* b = Object_FindByIndex(1);
    a->parent = b;
    b->parent = a;
    EXPECT_EQ(Event_FindHandler(0, EVENT_STEP, 0, nullptr), nullptr);
    EXPECT_EQ(Event_FindHandler(0, EVENT_COLLISION, 1, nullptr), nullptr);
    // The loop is taken apart again so that it does not outlive the test.
    a->parent = b->parent = nullptr;
}

// ---- the gate -----------------------------------------------------------------------

TEST_F(EventDispatch, GateWhileARoomChangeIsPendingAndAfterAnError)
{
    // All the events share unit 0, so one counter sees a run whichever type was dispatched.
    Game({Obj("o", {{EVENT_CREATE, 0, 0}, {EVENT_DESTROY, 0, 0}, {EVENT_ALARM, 0, 0},
                    {EVENT_STEP, 0, 0}, {EVENT_KEYBOARD, 0, 0}, {EVENT_OTHER, 10, 0},
                    {EVENT_DRAW, 0, 0}, {EVENT_CLEANUP, 0, 0}, {EVENT_GESTURE, 0, 0}})});
    int runs = 0;
    On(0, [&](CInstance*, CInstance*) { ++runs; });
    CInstance* instance = Make(0);
    // One gate situation: the four flags are applied to the globals, the instance and the room,
    // and runs is the answer wanted from the gate.
    struct Case {
        bool pending;
        bool persistentInstance;
        bool persistentRoom;
        bool error;
        int type;
        int sub;
        bool runs;
    };
    const Case cases[] = {
        // Nothing pending: everything runs.
        {false, false, false, false, EVENT_STEP, 0, true},
        {false, false, false, false, EVENT_DRAW, 0, true},
        {false, false, false, false, EVENT_GESTURE, 0, true},
        {false, false, false, false, EVENT_CLEANUP, 0, true},
        // Pending, nothing persistent: nothing but Clean Up.
        {true, false, false, false, EVENT_CREATE, 0, false},
        {true, false, false, false, EVENT_DESTROY, 0, false},
        {true, false, false, false, EVENT_ALARM, 0, false},
        {true, false, false, false, EVENT_OTHER, 10, false},
        {true, false, false, false, EVENT_STEP, 0, false},
        {true, false, false, false, EVENT_CLEANUP, 0, true},
        // Pending, a persistent instance: Create, Destroy, Alarm and Other.
        {true, true, false, false, EVENT_CREATE, 0, true},
        {true, true, false, false, EVENT_DESTROY, 0, true},
        {true, true, false, false, EVENT_ALARM, 0, true},
        {true, true, false, false, EVENT_OTHER, 10, true},
        {true, true, false, false, EVENT_STEP, 0, false},
        {true, true, false, false, EVENT_KEYBOARD, 0, false},
        {true, true, false, false, EVENT_DRAW, 0, false},
        {true, true, false, false, EVENT_GESTURE, 0, false},
        // Pending, a persistent room: the same.
        {true, false, true, false, EVENT_ALARM, 0, true},
        {true, false, true, false, EVENT_OTHER, 10, true},
        {true, false, true, false, EVENT_STEP, 0, false},
        // The runtime-error flag holds back Clean Up alone.
        {false, false, false, true, EVENT_CLEANUP, 0, false},
        {true, true, true, true, EVENT_CLEANUP, 0, false},
        {false, false, false, true, EVENT_STEP, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pending " << c.pending << " instance "
                                        << c.persistentInstance << " room " << c.persistentRoom
                                        << " error " << c.error << " type " << c.type);
        // Every part of the gate's input is written anew for each row, so no row depends on the
        // one before it.
        RoomChangeRequest = c.pending ? 3 : ROOM_CHANGE_NONE;
        instance->persistent = c.persistentInstance;
        room->persistent = c.persistentRoom;
        g_RuntimeError = c.error;
        EXPECT_EQ(Event_MayRun(instance, c.type), c.runs);
        runs = 0;
        Perform_Event(instance, instance, c.type, c.sub);
        g_RuntimeError = c.error;  // a handler's run clears the flag
        Perform_Event_Object(instance, instance, 0, c.type, c.sub);
        // Two gated routes have been tried, so an allowed event counts 2 and a refused one 0. The
        // ungated call that follows adds one in either case, giving 3 or 1.
        EXPECT_EQ(runs, c.runs ? 2 : 0);
        // The ungated routine runs it anyway.
        PerformEvent(instance, instance, 0, c.type, c.sub);
        EXPECT_EQ(runs, c.runs ? 3 : 1);
    }
}

TEST_F(EventDispatch, DestroyRunsDestroyAndCleanUpThroughTheGate)
{
    Game({Obj("o", {{EVENT_DESTROY, 0, 0}, {EVENT_CLEANUP, 0, 1}}),
          Obj("cleanUpOnly", {{EVENT_CLEANUP, 0, 1}})});
    Logs(0, "destroy");
    Logs(1, "clean up");
    Make(0)->Destroy();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"destroy", "clean up"}));
    GameLog().clear();
    g_RuntimeError = true;  // destroyed by code that has just failed
    // This object has no Destroy handler. One that ran would clear the error flag, and Clean Up
    // would then no longer be held back.
    CInstance* instance = Make(1);
    instance->Destroy();
    EXPECT_TRUE(GameLog().empty());
    EXPECT_TRUE(instance->markedDestroyed);
}

// Destroy and Clean Up are looked up separately, so they can come from different definitions:
// object 3 runs its own Destroy as 3/1/0 and inherits Clean Up as 2/12/0. Whatever the gate
// refuses, the instance must end up marked destroyed and the outer context must return.
TEST_F(EventDispatch, DestroyFindsItsEventsOwnOrInheritedAndHonoursTheGate)
{
    // 0 both; 1 inherits both from 0; 2 Clean Up only; 3 its own Destroy and
    // 2's Clean Up; 4 none; 5 nests user event 0.
    Game({Obj("both", {{EVENT_DESTROY, 0, 0}, {EVENT_CLEANUP, 0, 1}}), Obj("child", {}, 0),
          Obj("cleanUpOnly", {{EVENT_CLEANUP, 0, 1}}), Obj("destroyOnly", {{EVENT_DESTROY, 0, 0}}, 2),
          Obj("none", {}), Obj("nest", {{EVENT_OTHER, 10, 2}})});
    On(0, [](CInstance*, CInstance*) { GameLog().push_back("destroy " + Context()); });
    On(1, [](CInstance*, CInstance*) { GameLog().push_back("clean up " + Context()); });
    using Log = std::vector<std::string>;
    struct Case {
        int32_t object;
        bool pending;  // a room change is pending
        bool persistent;
        Log expected;
    };
    const Case cases[] = {
        {0, false, false, {"destroy 0/1/0", "clean up 0/12/0"}},
        {1, false, false, {"destroy 0/1/0", "clean up 0/12/0"}},
        {2, false, false, {"clean up 2/12/0"}},
        {3, false, false, {"destroy 3/1/0", "clean up 2/12/0"}},
        {4, false, false, {}},
        // A pending room change holds back Destroy, not Clean Up, unless the
        // instance is persistent.
        {0, true, false, {"clean up 0/12/0"}},
        {1, true, false, {"clean up 0/12/0"}},
        {3, true, false, {"clean up 2/12/0"}},
        {1, true, true, {"destroy 0/1/0", "clean up 0/12/0"}},
        {3, true, true, {"destroy 3/1/0", "clean up 2/12/0"}},
    };
    // A marker context, checked again after each row to show that Destroy puts it back.
    Event_SetCurrent(9, 8, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "object " << c.object << " pending " << c.pending
                                        << " persistent " << c.persistent);
        GameLog().clear();
        CInstance* instance = Make(c.object);
        instance->persistent = c.persistent;
        RoomChangeRequest = c.pending ? 3 : ROOM_CHANGE_NONE;
        instance->Destroy();
        RoomChangeRequest = ROOM_CHANGE_NONE;
        EXPECT_EQ(GameLog(), c.expected);
        EXPECT_TRUE(instance->markedDestroyed);
        EXPECT_EQ(Context(), "9/8/7");
        EXPECT_EQ(g_EventDepth, 0);
    }

    // Clean Up is found from the object the Destroy event changed to.
    GameLog().clear();
    On(0, [](CInstance* self, CInstance*) {
        GameLog().push_back("destroy " + Context());
        // Object 0 has a Clean Up of its own that would log 0/12/0. The change takes effect before
        // that lookup, which then starts at object 2.
        self->ChangeObject(2);
    });
    Make(0)->Destroy();
    EXPECT_EQ(GameLog(), (Log{"destroy 0/1/0", "clean up 2/12/0"}));

    // Destroyed by the thirty-second nested handler: Destroy is refused, and
    // the error that raises holds back Clean Up.
    GameLog().clear();
    ErrorCapture errors;
    CInstance* doomed = Make(0);
    // Unit 2 dispatches itself until g_EventDepth reaches the limit of 32, and only there destroys
    // the other instance. Its Destroy event would be the thirty-third level, so it is refused with
    // the depth message. Clean Up is then stopped by the error flag and not by the depth, which is
    // why a single message is expected.
    On(2, [&](CInstance* self, CInstance*) {
        if (g_EventDepth < EVENT_DEPTH_LIMIT) Perform_Event(self, self, EVENT_OTHER, 10);
        else doomed->Destroy();
    });
    Perform_Event(Make(5), nullptr, EVENT_OTHER, 10);
    EXPECT_TRUE(GameLog().empty());
    EXPECT_EQ(ErrorCapture::Messages(), Log{kEventDepthMessage});
    // Refusing the events does not cancel the destruction itself.
    EXPECT_TRUE(doomed->markedDestroyed);
    EXPECT_EQ(g_EventDepth, 0);
}

// ---- the depth limit -------------------------------------------------------------------

TEST_F(EventDispatch, ThirtyTwoNestedHandlersRunAndTheThirtyThirdIsRefused)
{
    Game({Obj("o", {{EVENT_OTHER, 10, 0}})});
    ErrorCapture errors;
    int runs = 0;
    int deepest = 0;
    // The handler nests without any condition of its own, so the limit alone ends the recursion.
    // The call made at depth 32 is refused, and the 32 handlers then return one by one, bringing
    // the depth back to 0.
    On(0, [&](CInstance* self, CInstance*) {
        ++runs;
        if (g_EventDepth > deepest) deepest = g_EventDepth;
        Perform_Event(self, self, EVENT_OTHER, 10);  // event_user(0) on itself
    });
    Event_SetCurrent(-1, 0, 0);
    Perform_Event(Make(0), nullptr, EVENT_OTHER, 10);
    EXPECT_EQ(runs, 32);
    EXPECT_EQ(deepest, 32);
    // The refusal is reported once, although 32 handlers are still unwinding when it happens.
    ASSERT_EQ(ErrorCapture::Messages().size(), 1u);
    EXPECT_EQ(ErrorCapture::Messages()[0], kEventDepthMessage);
    EXPECT_EQ(g_EventDepth, 0);
    EXPECT_EQ(Context(), "-1/0/0");

    // The depth is balanced again: the next dispatch runs in full.
    runs = 0;
    ErrorCapture::Messages().clear();
    // Bound to a handler that does not nest, so one dispatch must give exactly one run.
    On(0, [&](CInstance*, CInstance*) { ++runs; });
    Perform_Event(Make(0), nullptr, EVENT_OTHER, 10);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ErrorCapture::Messages().empty());
}

// ---- every instance -----------------------------------------------------------------

TEST_F(EventDispatch, PerformEventAllStopsOrdinaryEventsAfterARoomChangeRequest)
{
    Game({Obj("o", {{EVENT_STEP, 0, 0}, {EVENT_OTHER, 10, 0}})});
    CInstance* first = Make(0, 1);
    CInstance* second = Make(0, 2);
    CInstance* persistent = Make(0, 3);
    CInstance* destroyed = Make(0, 4);
    CInstance* deactivated = Make(0, 5);
    // The marked-destroyed and the deactivated instance must stay out of every pass below, whether
    // or not a request is pending.
    persistent->persistent = true;
    destroyed->markedDestroyed = true;
    deactivated->deactivated = true;
    std::vector<CInstance*> ran;
    On(0, [&](CInstance* self, CInstance* other) {
        EXPECT_EQ(self, other);
        ran.push_back(self);
        // The request appears in the middle of the pass. In the Step pass it stops both second and
        // persistent; in the Other pass it stops only second, because the gate lets Other events
        // through for a persistent instance.
        if (self == first) RoomChangeRequest = 2;  // room_goto
    });

    Perform_Event_All(EVENT_STEP, 0);
    EXPECT_EQ(ran, std::vector<CInstance*>{first});

    // Other events of the persistent instance still run after the request...
    RoomChangeRequest = ROOM_CHANGE_NONE;
    ran.clear();
    Perform_Event_All(EVENT_OTHER, 10);
    EXPECT_EQ(ran, (std::vector<CInstance*>{first, persistent}));

    // ...but with the request already pending nothing starts.
    ran.clear();
    // The gate alone would let the persistent instance run this event, so an empty result shows
    // that the pass itself declines to start.
    Perform_Event_All(EVENT_OTHER, 10);
    EXPECT_TRUE(ran.empty());

    // Without a request every live instance runs, in list order.
    RoomChangeRequest = ROOM_CHANGE_NONE;
    On(0, [&](CInstance* self, CInstance*) { ran.push_back(self); });
    Perform_Event_All(EVENT_STEP, 0);
    EXPECT_EQ(ran, (std::vector<CInstance*>{first, second, persistent}));
}

// ---- inherited events ---------------------------------------------------------------------

TEST_F(EventDispatch, InheritedEventClimbsOneLevelFromTheRunningHandler)
{
    // grand has Create; parent has none; child calls event_inherited.
    Game({Obj("grand", {{EVENT_CREATE, 0, 0}}), Obj("parent", {}, 0),
          Obj("child", {{EVENT_CREATE, 0, 1}, {EVENT_STEP, 0, 2}}, 1)});
    // The climb goes by the running handler's context, not by self's object. Self is still the
    // child here, but the search starts above object 0 and finds nothing; starting from the child
    // each time would reach this same handler again without end.
    On(0, [](CInstance* self, CInstance* other) {
        GameLog().push_back("grand " + Context());
        Event_PerformInherited(self, other);  // no parent: nothing
    });
    On(1, [](CInstance* self, CInstance* other) {
        GameLog().push_back("child " + Context());
        Event_PerformInherited(self, other);
        GameLog().push_back("child again " + Context());
    });
    // Only the child has a Step event, so its inherited call has nothing to find and adds nothing
    // to the log.
    On(2, [](CInstance* self, CInstance* other) { Event_PerformInherited(self, other); });
    CInstance* child = Make(2);
    Perform_Event(child, child, EVENT_CREATE, 0);
    Perform_Event(child, child, EVENT_STEP, 0);  // no step above: nothing
    const std::vector<std::string> expected = {"child 2/0/0", "grand 0/0/0",
                                               "child again 2/0/0"};
    EXPECT_EQ(GameLog(), expected);
}

// A single Create on the child covers three nested cases: an event nobody handles, an event on
// another instance, and the inherited event on the same one. The nested handlers run at depth 2,
// and the child's second note shows depth 1 and its own context again.
TEST_F(EventDispatch, NestedEventsSeeTheirOwnContextAndGiveTheOuterOneBack)
{
    // parent: Create and Destroy; child (of parent): Create; plain: none.
    Game({Obj("parent", {{EVENT_CREATE, 0, 0}, {EVENT_DESTROY, 0, 1}}),
          Obj("child", {{EVENT_CREATE, 0, 2}}, 0), Obj("plain", {})});
    CInstance* child = Make(1);
    CInstance* plain = Make(2);
    CInstance* parent = Make(0);
    auto name = [&](CInstance* i) { return i == child ? "child" : i == parent ? "parent" : "plain"; };
    // Puts handler, context, both instances and depth into one string, so comparing the log checks
    // all of them together.
    auto note = [&](const std::string& what, CInstance* self, CInstance* other) {
        GameLog().push_back(what + " " + Context() + " " + name(self) + "/" + name(other) + " depth " +
                            std::to_string(g_EventDepth));
    };
    On(0, [&](CInstance* self, CInstance* other) { note("parent create", self, other); });
    On(1, [&](CInstance* self, CInstance* other) {
        note("parent destroy", self, other);
        // Only the nested run on parent fails. When the child is destroyed later, the same handler
        // runs with the child as self and leaves the flag alone.
        if (self == parent) g_RuntimeError = true;  // this run fails
    });
    On(2, [&](CInstance* self, CInstance* other) {
        note("child create", self, other);
        Perform_Event(plain, self, EVENT_CREATE, 0);    // no handler anywhere: nothing
        Perform_Event(parent, self, EVENT_DESTROY, 0);  // another instance's own, failing
        Event_PerformInherited(self, other);            // the parent's Create on self
        note("child create again", self, other);
    });

    Event_SetCurrent(9, 8, 7);
    {
        // The capture spans both the Create and the Destroy, so a second report from either would
        // be seen.
        ConsoleCapture console;
        Perform_Event(child, plain, EVENT_CREATE, 0);
        child->Destroy();  // Destroy inherited from the parent, then Clean Up (none)
        // The failure is reported once, from inside its handler's context.
        const std::string text = console.Text();
        EXPECT_NE(text.find("of Destroy Event"), std::string::npos) << text;
        // First and last occurrence at the same position mean that the text appears only once.
        EXPECT_EQ(text.find("of Destroy Event"), text.rfind("of Destroy Event")) << text;
    }
    // The last entry reads child/child because Destroy passes the instance as its own other.
    const std::vector<std::string> expected = {
        "child create 1/0/0 child/plain depth 1",
        "parent destroy 0/1/0 parent/child depth 2",
        "parent create 0/0/0 child/plain depth 2",
        "child create again 1/0/0 child/plain depth 1",
        "parent destroy 0/1/0 child/child depth 1",
    };
    EXPECT_EQ(GameLog(), expected);
    EXPECT_EQ(Context(), "9/8/7");
    EXPECT_EQ(g_EventDepth, 0);
    EXPECT_FALSE(g_RuntimeError);  // the failed run was reported
}

TEST_F(EventDispatch, HandlerRunsWithTheRelativeFlagClear)
{
    Game({Obj("o", {{EVENT_STEP, 0, 0}})});
    // Starts as true so that the check also fails if the handler does not run at all.
    bool seen = true;
    On(0, [&](CInstance*, CInstance*) {
        seen = g_ActionRelative;
        g_ActionRelative = true;  // action_set_relative inside the event
    });
    g_ActionRelative = true;
    Perform_Event(Make(0), nullptr, EVENT_STEP, 0);
    EXPECT_FALSE(seen);
    EXPECT_TRUE(g_ActionRelative);
    // In the first half the handler's own write could account for the flag being true afterwards.
    // Starting from false rules that out: the flag can be false at the end only if the caller's
    // value was put back.
    g_ActionRelative = false;
    Perform_Event(Make(0), nullptr, EVENT_STEP, 0);
    EXPECT_FALSE(g_ActionRelative);
}

// ---- time-line moments ---------------------------------------------------------------------

// Time line 4 with two moments: an event at time 10 and script 0 at time 20.
struct MomentFake {
    // The lambdas in Moments capture nothing, so the event for moment 0 is handed to them through
    // this static.
    static CEvent*& Event()
    {
        static CEvent* event = nullptr;
        return event;
    }
    static TimeLineMoments Moments()
    {
        TimeLineMoments m;
        // A count of -1 means that there is no such time line, as opposed to one without moments.
        m.count = [](int32_t tl) { return tl == 4 ? 2 : -1; };
        // Moment 0 is at 10 * 1 = 10 and moment 1 at 10 * 2 = 20; anything out of range gives 0.
        m.time = [](int32_t tl, int32_t i) { return tl == 4 && i >= 0 && i < 2 ? 10 * (i + 1) : 0; };
        // Returns false for a moment that does not exist and leaves the output alone. Otherwise
        // the output is reset first, and then just one of event and script is filled in.
        m.action = [](int32_t tl, int32_t i, TimeLineAction* out) {
            if (tl != 4 || i < 0 || i > 1) return false;
            *out = {};
            if (i == 0) out->event = Event();
            else out->script = 0;
            return true;
        };
        return m;
    }
};

TEST_F(EventDispatch, TimeLineMomentRunsAnEventOrAScriptWithTheTimeLineContext)
{
    Game({Obj("o", {})});
    // Script 0 "moment_script" is unit 6.
    ArchiveBuilder a;
    // The name is written before the list body, so it lies outside the range that starts at body.
    // Script_Load is therefore given the whole archive as well as the body.
    const uint32_t name = a.String("moment_script");
    const uint32_t body = a.Here();
    const uint32_t slots = a.List(1);
    // The list's one slot is patched to point at the entry, which begins right after the list and
    // holds the name and the unit number.
    a.Patch32(slots, a.Here());
    a.U32(name);
    a.U32(6);
    ASSERT_TRUE(Script_Load(a.At(body), a.Size() - body, a.Data(), a.Size()));
    ASSERT_TRUE(Script_Prepare(nullptr));

    // The event behind moment 0, running unit 5. The test owns it and deletes it at the end.
    CEvent* event = new CEvent();
    event->name = "";
    event->code = new CCode(5, 0);
    MomentFake::Event() = event;
    TimeLine_SetMoments(MomentFake::Moments());

    CInstance* self = Make(0);
    On(5, [&](CInstance* s, CInstance*) {
        EXPECT_EQ(s, self);
        GameLog().push_back("event " + Context());
    });
    On(6, [&](CInstance* s, CInstance*) {
        EXPECT_EQ(s, self);
        GameLog().push_back("script " + Context() + " args " +
                            std::to_string(Script_ArgumentCount()));
    });
    Event_SetCurrent(1, 2, 3);
    Perform_TimeLineMoment(self, self, 4, 0);
    Perform_TimeLineMoment(self, self, 4, 1);
    Perform_TimeLineMoment(self, self, 4, 2);  // no such moment
    Perform_TimeLineMoment(self, self, 3, 0);  // no such time line
    RoomChangeRequest = 1;
    Perform_TimeLineMoment(self, self, 4, 0);  // held back by the pending change
    // The context of a moment is the time line's index, 100000 and the moment's time, not its
    // position in the list: moment 1 gives 4/100000/20. The script runs with no arguments.
    const std::vector<std::string> expected = {"event 4/100000/10", "script 4/100000/20 args 0"};
    EXPECT_EQ(GameLog(), expected);
    EXPECT_EQ(Context(), "1/2/3");
    EXPECT_EQ(g_EventDepth, 0);

    // Cleared before the delete, so the static does not hold on to a freed event.
    MomentFake::Event() = nullptr;
    delete event;
    Script_FreeAll();
}

// The first search gives the earliest moment not before the position, the second the latest one
// not after it. Position 10 hits moment 0 exactly, 10.5 moves on to moment 1, and 19.9 still
// belongs to moment 0 when searching backwards.
TEST_F(EventDispatch, MomentSearchesOverTheMomentTimes)
{
    TimeLine_SetMoments(MomentFake::Moments());  // times 10, 20
    EXPECT_EQ(TimeLine_FindMomentAtOrAfter(4, 9.5), 0);
    EXPECT_EQ(TimeLine_FindMomentAtOrAfter(4, 10), 0);
    EXPECT_EQ(TimeLine_FindMomentAtOrAfter(4, 10.5), 1);
    EXPECT_EQ(TimeLine_FindMomentAtOrAfter(4, 20.5), 2);  // past the last: the count
    EXPECT_EQ(TimeLine_FindMomentAtOrBefore(4, 9.9), -1);
    EXPECT_EQ(TimeLine_FindMomentAtOrBefore(4, 19.9), 0);
    EXPECT_EQ(TimeLine_FindMomentAtOrBefore(4, 25), 1);
    // An unknown time line has a count of -1, yet the searches answer 0 and -1, the latter being
    // the same as for a position before the first moment.
    EXPECT_EQ(TimeLine_FindMomentAtOrAfter(3, 0), 0);  // no time line
    EXPECT_EQ(TimeLine_FindMomentAtOrBefore(3, 0), -1);
    EXPECT_EQ(TimeLine_MomentCount(3), -1);
}

}  // namespace
