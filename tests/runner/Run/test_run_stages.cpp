/*
 * Checks the event stages of a game step, from the object lists and collision pairs they draw on
 * to the full sequence run by Run_EventStages. A test describes its objects with Game, binds
 * handlers to unit numbers with On or Logs, creates instances with Make, calls one stage and
 * compares what the handlers left in GameLog. Input, motion, time lines and the remaining stages
 * are replaced by small callbacks that read static state, so that state outlives a single test and
 * has to be reset around each use. The StepGame tests at the end put one logging handler or hook
 * on each stage, which makes the log the exact order of the step.
 */
#include <map>
#include <set>
#include <sstream>

#include "Object/Object_Def.h"
#include "event_game.h"

namespace {

using EventStages = EventGame;

// Copies a list so that it can be compared by value. A null list and a list with no entries both
// come back as an empty vector, so a test that must tell them apart calls ObjectLists_Get itself.
std::vector<int32_t> ListOf(int type, int sub)
{
    std::vector<int32_t> out;
    if (const ObjectEventList* list = ObjectLists_Get(type, sub))
        out.assign(list->objects, list->objects + list->count);
    return out;
}

// ---- object event lists ---------------------------------------------------------------

TEST_F(EventStages, ListsHoldTheObjectsThatFindTheEventInAscendingOrder)
{
    // Objects are numbered in the order given, each event is type, sub-event and unit, and the
    // last argument of Obj is the parent's number. Child is therefore 2 under 0, and grandchild is
    // 3 under 2 with no events of its own.
    Game({Obj("parent", {{EVENT_STEP, 0, 0}, {EVENT_ALARM, 3, 1}, {EVENT_KEYPRESS, 160, 2}}),
          Obj("unrelated", {{EVENT_STEP, 0, 3}, {EVENT_OTHER, 200, 4}, {EVENT_CLEANUP, 0, 5}}),
          Obj("child", {{EVENT_DRAW, 0, 6}, {EVENT_COLLISION, 1, 7}}, 0),
          Obj("grandchild", {}, 2)});
    EXPECT_EQ(ListOf(EVENT_STEP, 0), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(ListOf(EVENT_ALARM, 3), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(ListOf(EVENT_KEYPRESS, 160), (std::vector<int32_t>{0, 2, 3}));
    // Inheritance runs downwards only: 2 has the Draw event and 3 gets it from 2, while 0, the
    // parent of 2, stays out of the list.
    EXPECT_EQ(ListOf(EVENT_DRAW, 0), (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(ListOf(EVENT_STEP, 1).empty());
    EXPECT_TRUE(ListOf(EVENT_COLLISION, 1).empty());  // pairs serve collisions
    EXPECT_TRUE(ListOf(EVENT_OTHER, 200).empty());    // other events are listed to 128
    EXPECT_TRUE(ListOf(EVENT_CLEANUP, 0).empty());    // runs through dispatch only
    // A sub-event or type outside the table is answered rather than indexed: the getter gives null
    // and the count gives 0.
    EXPECT_EQ(ObjectLists_Get(EVENT_STEP, 256), nullptr);
    EXPECT_EQ(ObjectLists_Count(-1, 0), 0);

    // A later build after a parent change sees the new tree.
    Object_FindByIndex(2)->parentIndex = 1;
    // The changed parentIndex has to be turned into parent links before the lists are built again.
    // With 1 as its new parent, 2 loses Alarm 3 and so does its child 3, but both still find a
    // Step event through 1.
    Object_LinkParents();
    ObjectLists_Build();
    EXPECT_EQ(ListOf(EVENT_ALARM, 3), (std::vector<int32_t>{0}));
    EXPECT_EQ(ListOf(EVENT_STEP, 0), (std::vector<int32_t>{0, 1, 2, 3}));
}

// Adds enough objects to force the list to grow several entries at a time, then checks that the
// entries written before each growth are still there and in order.
TEST_F(EventStages, ListsGrowPastTheirFirstBlocks)
{
    std::vector<ObjSpec> objects;
    for (int i = 0; i < 23; ++i) objects.push_back(Obj("o", {{EVENT_STEP, 2, 0}}));
    Game(objects);
    const ObjectEventList* list = ObjectLists_Get(EVENT_STEP, 2);
    // Stops the test on a wrong count, since the loop below reads 23 entries by index.
    ASSERT_EQ(list->count, 23);
    // Pins the growth policy as well as the content: another block size would fail here even with
    // all 23 entries right.
    EXPECT_EQ(list->capacity, 25);
    for (int32_t i = 0; i < 23; ++i) EXPECT_EQ(list->objects[i], i);
}

TEST_F(EventStages, CollisionPairsAreListedOnceAndMarkBothObjects)
{
    // 0 and 1 collide both ways; 2 against 3's parent 4; 5 none.
    const std::vector<ObjSpec> objects = {
        Obj("a", {{EVENT_COLLISION, 1, 0}}), Obj("b", {{EVENT_COLLISION, 0, 1}}),
        Obj("c", {{EVENT_COLLISION, 4, 2}}), Obj("d", {}, 4), Obj("e", {}), Obj("f", {})};
    Game(objects);
    // A set drops duplicates, so a pair listed twice would go unseen in it; the separate check of
    // g_CollisionPairCount is what proves that each pair is listed once.
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (int32_t k = 0; k < g_CollisionPairCount; ++k) {
        const CollisionPair& p = g_CollisionPairs[k];
        // Each pair carries object pointers next to the indices, and the two must name the same
        // objects.
        EXPECT_EQ(p.firstObject, Object_FindByIndex(p.first));
        EXPECT_EQ(p.secondObject, Object_FindByIndex(p.second));
        EXPECT_EQ(p.flag, 1);
        pairs.insert({p.first, p.second});
    }
    // 0 and 1 name each other but give one pair with the smaller index first. The event of 2
    // against 4 also covers 3, because 3 is a child of 4, so it yields both {2, 3} and {2, 4}.
    const std::set<std::pair<int32_t, int32_t>> expected = {{0, 1}, {2, 3}, {2, 4}};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(g_CollisionPairCount, 3);
    auto marked = [] {
        std::vector<bool> out;
        for (int32_t i = 0; i < 6; ++i)
            out.push_back((Object_FindByIndex(i)->flags & OBJECT_FLAG_COLLISION_EVENTS) != 0);
        return out;
    };
    // The mark goes to both sides of a collision: 4 has no event but is named by 2, and 3 is
    // reached through its parent 4. Object 5 is on neither side.
    EXPECT_EQ(marked(), (std::vector<bool>{true, true, true, true, true, false}));

    // With the spatial tree the marks stay but no pairs are listed...
    g_CollisionSpatialTree = true;
    ObjectLists_BuildCollisionPairs();
    EXPECT_EQ(g_CollisionPairCount, 0);
    EXPECT_EQ(marked(), (std::vector<bool>{true, true, true, true, true, false}));
    // ...unless every object uses physics.
    for (int32_t i = 0; i < 6; ++i) Object_FindByIndex(i)->usesPhysics = true;
    // The tree switch is still on here, so it is the physics setting of all six objects that
    // brings the three pairs back.
    ObjectLists_BuildCollisionPairs();
    EXPECT_EQ(g_CollisionPairCount, 3);

    // Marks are rebuilt, not only added.
    g_CollisionSpatialTree = false;
    // Cutting the parent link takes 3 out of reach of the event against 4. Its mark must
    // disappear, while 4 keeps its own because 2 still names it.
    Object_FindByIndex(3)->parent = nullptr;
    ObjectLists_BuildCollisionPairs();
    EXPECT_EQ(marked(), (std::vector<bool>{true, true, true, false, true, false}));
}

// ---- stage stamps --------------------------------------------------------------------

TEST_F(EventStages, InstanceMadeInAStageWaitsForTheNextStage)
{
    // Sub-event 1 is Begin Step, 0 is Step and 2 is End Step, so the units 0, 1 and 2 follow the
    // running order although the sub-event numbers do not.
    Game({Obj("maker", {{EVENT_STEP, 1, 0}, {EVENT_STEP, 0, 1}, {EVENT_STEP, 2, 2}})});
    std::map<CInstance*, std::string> names;
    CInstance* first = Make(0);
    names[first] = "first";
    auto record = [&](const char* stage) {
        // The stage name is captured by value because it is a parameter of record, which has
        // returned by the time the handler runs; the map and the first instance live in the test
        // body and can be held by reference.
        return [&, stage](CInstance* self, CInstance*) {
            GameLog().push_back(std::string(stage) + " " + names[self]);
            // The first instance makes one more in Begin Step and in Step.
            if (self == first && std::string(stage) != "end")
                names[Make(0)] = std::string("made in ") + stage;
        };
    };
    On(0, record("begin"));
    On(1, record("step"));
    On(2, record("end"));
    HandleStep(1);
    HandleStep(0);
    HandleStep(2);
    // An instance created during a stage is not run by that stage. The one made in Begin Step
    // first appears in Step, and the one made in Step first appears in End Step.
    const std::vector<std::string> expected = {
        "begin first",
        "step first", "step made in begin",
        "end first", "end made in begin", "end made in step"};
    EXPECT_EQ(GameLog(), expected);
}

TEST_F(EventStages, StagesSkipDestroyedAndDeactivatedInstances)
{
    Game({Obj("o", {{EVENT_STEP, 0, 0}})});
    std::vector<CInstance*> ran;
    // Records the instance itself, since all three share one object and a text log could not tell
    // which of them ran.
    On(0, [&](CInstance* self, CInstance*) { ran.push_back(self); });
    CInstance* live = Make(0);
    Make(0)->markedDestroyed = true;
    Make(0)->deactivated = true;
    HandleStep(0);
    EXPECT_EQ(ran, std::vector<CInstance*>{live});
}

// ---- alarms --------------------------------------------------------------------------

TEST_F(EventStages, AlarmsCountDownAndRunOnceAtZero)
{
    // Object 0 has Alarm 0 and Alarm 11; object 1 inherits them; object 2
    // has none, so its alarms do not count.
    Game({Obj("timer", {{EVENT_ALARM, 0, 0}, {EVENT_ALARM, 11, 1}}), Obj("child", {}, 0),
          Obj("none", {})});
    Logs(0, "alarm0");
    Logs(1, "alarm11");
    struct Case {
        int32_t object;
        int alarm;
        int32_t start;
        std::vector<int32_t> values;  // after each of four stages
        std::vector<int> firesAt;     // stage numbers (1-based) that ran the event
    };
    // The event belongs to the change from 1 to 0, not to the value 0. A start of 3 gives 2, 1, 0
    // and runs at stage 3, then rests at -1; a start of 0 goes straight to -1 without running.
    const Case cases[] = {
        {0, 0, 1, {0, -1, -1, -1}, {1}},
        {0, 0, 3, {2, 1, 0, -1}, {3}},
        {0, 0, 0, {-1, -1, -1, -1}, {}},  // 0 counts down without running
        {0, 0, -1, {-1, -1, -1, -1}, {}},
        {1, 11, 2, {1, 0, -1, -1}, {2}},  // inherited handler
        {2, 0, 2, {2, 2, 2, 2}, {}},      // no handler: no countdown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "object " << c.object << " alarm " << c.alarm
                                        << " start " << c.start);
        CInstance* instance = Make(c.object);
        instance->alarm[c.alarm] = c.start;
        std::vector<int> fired;
        for (int stage = 1; stage <= 4; ++stage) {
            GameLog().clear();
            HandleAlarm();
            EXPECT_EQ(instance->alarm[c.alarm], c.values[stage - 1]);
            // The log is cleared before each stage, so any entry means that the event ran in this
            // stage.
            if (!GameLog().empty()) fired.push_back(stage);
            EXPECT_LE(GameLog().size(), 1u);
        }
        EXPECT_EQ(fired, c.firesAt);
        // The log does not say which instance ran, so the instance of a finished case is taken out
        // before the next case starts.
        instance->markedDestroyed = true;
    }
}

TEST_F(EventStages, AlarmSetAgainInItsEventRepeats)
{
    Game({Obj("o", {{EVENT_ALARM, 0, 0}})});
    CInstance* instance = Make(0);
    int runs = 0;
    On(0, [&](CInstance* self, CInstance*) {
        ++runs;
        // The countdown happens before the event runs, so a value set here is kept whole. Stage 1
        // sets 2, stage 2 makes it 1, and stage 3 makes it 0 and runs the event again.
        self->alarm[0] = 2;
    });
    instance->alarm[0] = 1;
    for (int i = 0; i < 5; ++i) HandleAlarm();
    EXPECT_EQ(runs, 3);  // stages 1, 3 and 5
}

// ---- time lines ----------------------------------------------------------------------------

// A fake time line table: time line 0 with the moments of the test, each
// running an event that records its time.
struct TimeLineFake {
    // The moments are kept in function-local statics because the callbacks given to
    // TimeLine_SetMoments capture nothing and need a place they can reach at any time.
    static std::vector<int32_t>& Times()
    {
        static std::vector<int32_t> times;
        return times;
    }
    static std::vector<CEvent*>& Events()
    {
        static std::vector<CEvent*> events;
        return events;
    }
    // Replaces the previous moments and makes one event for each time, all bound to the same unit.
    // One handler therefore serves the whole time line and has to tell the moments apart by the
    // current event number.
    static void Install(std::vector<int32_t> times, int unit)
    {
        Clear();
        Times() = std::move(times);
        for (size_t i = 0; i < Times().size(); ++i) {
            CEvent* event = new CEvent();
            event->name = "";
            event->code = new CCode(unit, 0);
            Events().push_back(event);
        }
        TimeLineMoments m;
        m.count = [](int32_t tl) { return tl == 0 ? static_cast<int32_t>(Times().size()) : -1; };
        m.time = [](int32_t tl, int32_t i) {
            return tl == 0 && i >= 0 && i < static_cast<int32_t>(Times().size()) ? Times()[i] : 0;
        };
        // Returns false and leaves the output untouched for an unknown time line or an index past
        // the end; otherwise it lends the event, which stays owned by the fake.
        m.action = [](int32_t tl, int32_t i, TimeLineAction* out) {
            if (tl != 0 || i < 0 || i >= static_cast<int32_t>(Events().size())) return false;
            *out = {};
            out->event = Events()[i];
            return true;
        };
        TimeLine_SetMoments(m);
    }
    // Deletes the events and empties both vectors together, so the callbacks that remain installed
    // report no moments and hand out no action. Install calls it first, and a test calls it again
    // when it is done.
    static void Clear()
    {
        for (CEvent* e : Events()) delete e;
        Events().clear();
        Times().clear();
    }
};

TEST_F(EventStages, TimeLineStageRunsTheMomentsItCrosses)
{
    Game({Obj("o", {})});
    // While a moment runs, the event number is the time of the moment, not its index.
    On(9, [](CInstance*, CInstance*) {
        GameLog().push_back(std::to_string(Event_GetCurrent().eventNumber));
    });
    struct Case {
        const char* what;
        std::vector<int32_t> times;
        float position;
        float speed;
        bool loop;
        std::vector<std::string> perStep;  // moments run at each stage, and the position after
    };
    // A step covers the start position but not the end position. Forward from 0 at speed 2 it runs
    // 0 and 1 and stops at 2; backward from 3 at speed -1 it runs 3 and stops at 2. At speed 0.5
    // the step from 0.5 to 1 therefore runs nothing, and moment 1 waits for the step that starts
    // on it. Looping moves a position past the last moment to 0, and one below 0 to the last
    // moment.
    const Case cases[] = {
        {"one per step", {0, 1, 2}, 0, 1, false, {"0 @1", "1 @2", "2 @3", "@4"}},
        {"looping wraps once past the last", {0, 1, 2}, 0, 1, true,
         {"0 @1", "1 @2", "2 @0", "0 @1"}},
        {"two per step", {0, 1, 2, 3}, 0, 2, false, {"0,1 @2", "2,3 @4", "@6"}},
        {"half speed", {0, 1}, 0, 0.5f, false, {"0 @0.5", "@1", "1 @1.5", "@2"}},
        {"backward", {0, 1, 2, 3}, 3, -1, false, {"3 @2", "2 @1", "1 @0", "0 @-1", "@-2"}},
        {"backward looping", {0, 1, 2}, 1, -1, true, {"1 @0", "0 @2", "2 @1"}},
        // Every moment runs at a fractional backward speed too.
        {"backward half speed", {0, 1, 2}, 2, -0.5f, false,
         {"2 @1.5", "@1", "1 @0.5", "@0", "0 @-0.5"}},
        {"stopped", {0, 1}, 0, 0, false, {"@0", "@0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeLineFake::Install(c.times, 9);
        CInstance* instance = Make(0);
        instance->timeline_index = 0;
        instance->timeline_running = true;
        // Both positions start equal. If they differed, the stage would take the gap for a move
        // made by game code and could run the moments inside it.
        instance->timeline_position = instance->timelinePrevPosition = c.position;
        instance->timeline_speed = c.speed;
        instance->timeline_loop = c.loop;
        std::vector<std::string> seen;
        for (size_t step = 0; step < c.perStep.size(); ++step) {
            GameLog().clear();
            HandleTimeLines();
            std::string text;
            for (const std::string& m : GameLog()) text += (text.empty() ? "" : ",") + m;
            std::ostringstream pos;
            // Streaming prints 0.5 as "0.5" and 1 as "1", where std::to_string would add trailing
            // zeros and not match the table.
            pos << instance->timeline_position;
            seen.push_back(text + (text.empty() ? "@" : " @") + pos.str());
        }
        EXPECT_EQ(seen, c.perStep);
        // Retires the instance before the next case installs other moments, or it would add its
        // own entries to the log.
        instance->markedDestroyed = true;
    }
    TimeLineFake::Clear();
}

// Follows one instance through moves, pauses and a handler that sets the position. The checks
// build on each other, because each stage call leaves behind the position that the next one
// compares with.
TEST_F(EventStages, TimeLinePositionMovedByGameCode)
{
    Game({Obj("o", {})});
    On(9, [](CInstance*, CInstance*) {
        GameLog().push_back(std::to_string(Event_GetCurrent().eventNumber));
    });
    TimeLineFake::Install({0, 2, 5, 7}, 9);
    CInstance* instance = Make(0);
    instance->timeline_index = 0;
    instance->timeline_running = true;
    instance->timeline_speed = 0;
    // Standing on moment 0 at speed 0 crosses nothing, so the moment does not run.
    HandleTimeLines();
    EXPECT_TRUE(GameLog().empty());
    // Moved from 0 to 5 at speed 0: the moments from 0 up to, not including, 5.
    instance->timeline_position = 5;
    HandleTimeLines();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"0", "2"}));
    GameLog().clear();
    // The previous stage has taken 5 as the last position seen, so the same move is not counted
    // twice.
    HandleTimeLines();
    EXPECT_TRUE(GameLog().empty());

    // A time line paused after a step does not run that step's moments again.
    instance->timeline_speed = 1;
    HandleTimeLines();  // runs 5, position 6
    instance->timeline_speed = 0;
    HandleTimeLines();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"5"}));
    EXPECT_EQ(instance->timeline_position, 6.0f);

    // A moment that sets the position keeps it: no advance on top.
    GameLog().clear();
    instance->timeline_speed = 1;
    // Moving from 6 to 7 and stepping on from there crosses the moment at 7, which makes sure that
    // the handler below is called.
    instance->timeline_position = 7;
    On(9, [](CInstance* self, CInstance*) { self->timeline_position = 0.5f; });
    HandleTimeLines();
    EXPECT_EQ(instance->timeline_position, 0.5f);
    TimeLineFake::Clear();
}

TEST_F(EventStages, TimeLineStageSkipsInstancesThatDoNotRunOne)
{
    Game({Obj("o", {})});
    Logs(9, "moment");
    TimeLineFake::Install({0}, 9);
    struct Case {
        int32_t index;
        bool running;
    };
    for (const Case c : {Case{0, false}, Case{-1, true}, Case{3, true}}) {
        CInstance* instance = Make(0);
        instance->timeline_index = c.index;
        instance->timeline_running = c.running;
    }
    TimeLineFake::Install({}, 9);  // time line 0 without moments
    CInstance* empty = Make(0);
    empty->timeline_index = 0;
    empty->timeline_running = true;
    HandleTimeLines();
    EXPECT_TRUE(GameLog().empty());
    EXPECT_EQ(empty->timeline_position, 0.0f);
    TimeLineFake::Clear();
}

// ---- keyboard and mouse ------------------------------------------------------------------

std::set<int>& KeysHeld()
{
    // Static so that the input callbacks can read it without a capture. Its content survives the
    // test, which is why the test sets all three key sets at the start and clears them at the end.
    static std::set<int> s;
    return s;
}
std::set<int>& KeysPressed()
{
    static std::set<int> s;
    return s;
}
std::set<int>& KeysReleased()
{
    static std::set<int> s;
    return s;
}

// Registers the same six keys for three event types and names each handler "type:key", so the log
// shows both which rows ran and in what order.
TEST_F(EventStages, KeyboardStageRunsPerKeyThenTheAnyAndNoKeyRows)
{
    std::vector<EventSpec> events;
    int unit = 0;
    for (int type : {EVENT_KEYBOARD, EVENT_KEYPRESS, EVENT_KEYRELEASE}) {
        for (int key : {0, 1, 7, 65, 66, 160}) {
            events.push_back({type, key, unit});
            Logs(unit++, std::to_string(type) + ":" + std::to_string(key));
        }
    }
    Game({Obj("o", events)});
    Make(0);
    StageInput input;
    input.keyHeld = [](int k) { return KeysHeld().count(k) > 0; };
    input.keyPressed = [](int k) { return KeysPressed().count(k) > 0; };
    input.keyReleased = [](int k) { return KeysReleased().count(k) > 0; };
    Stage_SetInput(input);

    KeysHeld() = {};
    KeysPressed() = {};
    KeysReleased() = {};
    HandleKeyboard();
    // With no key active, the rows for key 0 run, one for each of the three types.
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"5:0", "9:0", "10:0"}));

    // 65 tapped between two steps, 160 held, 66 released, 7 held (no events).
    GameLog().clear();
    KeysHeld() = {7, 160};
    KeysPressed() = {65};
    KeysReleased() = {65, 66};
    HandleKeyboard();
    // Keys are taken in ascending order, and within a key held comes before pressed and released.
    // Key 65 is not in the held set, yet 5:65 runs because a tap counts as held for that step.
    // Handlers for key 7 are registered but do not run. The rows for key 1 close the stage, and
    // those for key 0 stay silent.
    const std::vector<std::string> expected = {"5:65", "9:65", "10:65", "10:66", "5:160",
                                               "5:1",  "9:1",  "10:1"};
    EXPECT_EQ(GameLog(), expected);
    KeysHeld().clear();
    KeysPressed().clear();
    KeysReleased().clear();
}

// What the fake mouse reports. The callbacks read it at call time, so a test changes a field
// between stages without installing the input again.
struct MouseState {
    std::set<int> held, pressed, released;
    bool visible = true;
    bool wheelUp = false;
    int32_t x = 0, y = 0;
    std::set<CInstance*> under;  // instances the pointer touches
};
MouseState& Mouse()
{
    static MouseState m;
    return m;
}

// Starts from a fresh MouseState, since the static one still holds what the last test left, then
// installs callbacks that read it.
void InstallMouse()
{
    Mouse() = MouseState{};
    StageInput input;
    input.buttonHeld = [](int b) { return Mouse().held.count(b) > 0; };
    input.buttonPressed = [](int b) { return Mouse().pressed.count(b) > 0; };
    input.buttonReleased = [](int b) { return Mouse().released.count(b) > 0; };
    input.windowVisible = [] { return Mouse().visible; };
    input.wheelUp = [] { return Mouse().wheelUp; };
    input.pointerInRoom = [](int32_t* x, int32_t* y) {
        *x = Mouse().x;
        *y = Mouse().y;
        return true;
    };
    // Besides answering the hit test, it checks that the stage passes on the pointer position it
    // was given by pointerInRoom.
    input.pointOnInstance = [](CInstance* i, float x, float y) {
        EXPECT_EQ(x, static_cast<float>(Mouse().x));
        EXPECT_EQ(y, static_cast<float>(Mouse().y));
        return Mouse().under.count(i) > 0;
    };
    input.processGestures = [] { GameLog().push_back("gestures"); };
    Stage_SetInput(input);
}

TEST_F(EventStages, MouseClickOnAnInstance)
{
    std::vector<EventSpec> events;
    int unit = 0;
    for (int sub : {0, 3, 4, 7, 12, 13, 50, 53, 56, 60}) {
        events.push_back({EVENT_MOUSE, sub, unit});
        Logs(unit++, std::to_string(sub));
    }
    Game({Obj("button", events)});
    CInstance* button = Make(0);
    InstallMouse();
    Mouse().under = {button};
    Mouse().x = 12;
    Mouse().y = 34;

    // Layer mode: the held-button events come after the presses.
    g_Version2 = true;
    // Button 1 is pressed but not in the held set, and the held events 0 and 50 are still
    // expected: a press counts as held in the same stage.
    Mouse().pressed = {1};
    HandleMouse();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"gestures", "4", "12", "53", "0", "50"}));
    EXPECT_EQ(g_StagePointer.x, 12);
    EXPECT_EQ(g_StagePointer.y, 34);

    GameLog().clear();
    Mouse().pressed = {};
    Mouse().released = {1};
    Mouse().wheelUp = true;
    // Moves the pointer between two stages so that the old position, 12, must turn up as
    // previousX.
    Mouse().x = 40;
    HandleMouse();
    // Sub-event 3 runs when no button is down, even in the stage where button 1 is released, and
    // it comes before the release events.
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"gestures", "3", "7", "13", "56", "60"}));
    EXPECT_EQ(g_StagePointer.previousX, 12);
    EXPECT_EQ(g_StagePointer.x, 40);

    // Without layer mode the held buttons come first.
    GameLog().clear();
    g_Version2 = false;
    Mouse().released = {};
    Mouse().wheelUp = false;
    Mouse().pressed = {1};
    HandleMouse();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"gestures", "0", "50", "4", "12", "53"}));

    // Off the instance only the global events run.
    GameLog().clear();
    Mouse().under = {};
    HandleMouse();
    // 0 and 4 need the pointer on the instance and drop out; 50, 12 and 53 do not and keep their
    // order.
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"gestures", "50", "12", "53"}));

    // A hidden window raises nothing at all.
    GameLog().clear();
    // Even the gesture callback, which otherwise comes first, must not be called.
    Mouse().visible = false;
    HandleMouse();
    EXPECT_TRUE(GameLog().empty());
}

TEST_F(EventStages, MouseEnterAndLeaveOnceEach)
{
    // Object 0 has both events, object 1 only Leave.
    Game({Obj("both", {{EVENT_MOUSE, 10, 0}, {EVENT_MOUSE, 11, 1}}),
          Obj("leave", {{EVENT_MOUSE, 11, 2}})});
    Logs(0, "enter both");
    Logs(1, "leave both");
    Logs(2, "leave other");
    CInstance* both = Make(0);
    CInstance* other = Make(1);
    InstallMouse();
    // Runs one mouse stage on an empty log and leaves out the gesture entry, so that "no enter or
    // leave" is simply an empty result.
    auto step = [] {
        GameLog().clear();
        HandleMouse();
        std::vector<std::string> out;
        for (const std::string& s : GameLog())
            if (s != "gestures") out.push_back(s);
        return out;
    };
    EXPECT_TRUE(step().empty());  // a new instance starts outside
    Mouse().under = {both, other};
    // The second instance has no Enter event, but its entry must still be noted, or its Leave
    // event could not run two stages later.
    EXPECT_EQ(step(), std::vector<std::string>{"enter both"});
    EXPECT_TRUE(step().empty());
    Mouse().under = {};
    EXPECT_EQ(step(), (std::vector<std::string>{"leave both", "leave other"}));
    EXPECT_TRUE(step().empty());
    // After the leave and one more quiet stage, the hover state rests at 2.
    EXPECT_EQ(both->hoverState, 2);
}

// ---- movement --------------------------------------------------------------------------

TEST_F(EventStages, MovementAppliesMotionPathsAndEndOfPath)
{
    Game({Obj("mover", {{EVENT_OTHER, EVENT_OTHER_END_OF_PATH, 0}})});
    CInstance* a = Make(0);
    a->x = 10;
    a->hspeed = 2;
    a->vspeed = -1;
    CInstance* b = Make(0);
    Logs(0, "end of path");
    StageMotion motion;
    // Raises hspeed so that the order shows in the result: a ends at 10 + 3 = 13, which needs the
    // callback to run before the position is moved.
    motion.applyFrictionGravity = [](CInstance* i) {
        GameLog().push_back("friction");
        i->hspeed += 1;
    };
    // A true result means that the path has ended. With hspeed 3 after the friction callback this
    // holds for a but not for b, which has 1, so End of Path runs once.
    motion.stepPath = [](CInstance* i) {
        GameLog().push_back("path");
        return i->hspeed > 2;
    };
    Stage_SetMotion(motion);
    EXPECT_FALSE(HandleInstanceMovement(false));
    EXPECT_EQ(a->x, 13.0f);
    EXPECT_EQ(a->y, -1.0f);
    EXPECT_TRUE(a->bboxDirty);
    EXPECT_EQ(b->x, 1.0f);
    // Each instance goes through friction, path and its event before the next one begins; the
    // stage does not make one pass per kind of work.
    const std::vector<std::string> expected = {"friction", "path", "end of path", "friction",
                                               "path"};
    EXPECT_EQ(GameLog(), expected);

    // With a physics world the world steps instead.
    GameLog().clear();
    // The friction and path callbacks stay set, so their absence from the log and the unchanged x
    // of 13 show that the world step replaces the work on single instances. Its result is also
    // what the stage returns.
    motion.physicsStep = [](bool anyPath) {
        GameLog().push_back(anyPath ? "world, paths" : "world");
        return true;
    };
    Stage_SetMotion(motion);
    EXPECT_TRUE(HandleInstanceMovement(true));
    EXPECT_EQ(GameLog(), std::vector<std::string>{"world, paths"});
    EXPECT_EQ(a->x, 13.0f);
}

TEST_F(EventStages, MovementPassesOverDestroyedInstances)
{
    // Destroyed in the step before (Destroy and Clean Up have run): no
    // motion, no path, no End of Path after its Clean Up.
    Game({Obj("mover", {{EVENT_OTHER, EVENT_OTHER_END_OF_PATH, 0}})});
    CInstance* gone = Make(0);
    gone->x = 10;
    gone->hspeed = 5;
    gone->markedDestroyed = true;
    CInstance* live = Make(0);
    live->hspeed = 1;
    Logs(0, "end of path");
    StageMotion motion;
    // Reports the end of a path for whatever instance is asked about, so visiting the destroyed
    // one would add a second "path" and "end of path" to the log.
    motion.stepPath = [](CInstance*) {
        GameLog().push_back("path");
        return true;
    };
    Stage_SetMotion(motion);
    HandleInstanceMovement(false);
    EXPECT_EQ(gone->x, 10.0f);
    EXPECT_EQ(live->x, 1.0f);
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"path", "end of path"}));
}

// ---- one step ------------------------------------------------------------------------------

struct StepGame : EventGame {
    // The instance that carries a handler for each stage that raises object events; the other
    // stages are logged by hooks and the motion callback.
    CInstance* actor = nullptr;

    // Prepares one step in which each stage has something to log. Tests may replace hooks, motion
    // or handlers afterwards, since each Set call and each On takes the place of what was set
    // here.
    void SetUp() override
    {
        EventGame::SetUp();
        Game({Obj("actor", {{EVENT_STEP, 1, 0}, {EVENT_ALARM, 0, 1}, {EVENT_KEYBOARD, 0, 2},
                            {EVENT_MOUSE, 3, 3}, {EVENT_STEP, 0, 4}, {EVENT_STEP, 2, 5}})});
        Logs(0, "begin step");
        Logs(1, "alarm");
        Logs(2, "keyboard");
        Logs(3, "mouse");
        Logs(4, "step");
        Logs(5, "end step");
        Logs(9, "time line");
        TimeLineFake::Install({0}, 9);
        actor = Make(0);
        // An alarm of 1 reaches 0 in the first alarm stage, so its event belongs to the very first
        // step.
        actor->alarm[0] = 1;
        actor->timeline_index = 0;
        actor->timeline_running = true;

        StageHooks hooks;
        hooks.networkPoll = [] { GameLog().push_back("network"); };
        hooks.joystick = [] { GameLog().push_back("joystick"); };
        hooks.boundary = [] { GameLog().push_back("boundary"); };
        hooks.async = [] { GameLog().push_back("async"); };
        hooks.collision = [] { GameLog().push_back("collision"); };
        Stage_SetHooks(hooks);
        StageInput input;
        // The mouse handler is on sub-event 3, which needs no button but does need the pointer on
        // the instance.
        input.pointOnInstance = [](CInstance*, float, float) { return true; };
        Stage_SetInput(input);
        StageMotion motion;
        // Called for each instance that is moved; with a single actor this gives one "movement"
        // entry per step.
        motion.setPosition = [](CInstance*, float, float) { GameLog().push_back("movement"); };
        Stage_SetMotion(motion);
    }
    void TearDown() override
    {
        // The moment events belong to the fake, so they are released here before the base fixture
        // shuts down.
        TimeLineFake::Clear();
        EventGame::TearDown();
    }
};

TEST_F(StepGame, StagesRunInTheirOrder)
{
    // The first argument lets the time line stage run; the result is true when the step got to its
    // end without a room change.
    EXPECT_TRUE(Run_EventStages(true, false));
    const std::vector<std::string> expected = {
        "begin step", "network", "time line", "alarm",    "keyboard", "joystick", "mouse",
        "step",       "movement", "boundary", "async", "collision", "end step"};
    EXPECT_EQ(GameLog(), expected);
}

TEST_F(StepGame, TimeLinesOnlyWhenOneRunsAndNoCollisionsAfterAPhysicsWorld)
{
    StageMotion motion;
    motion.physicsStep = [](bool) {
        GameLog().push_back("physics world");
        return true;
    };
    Stage_SetMotion(motion);
    // The actor still has a running time line, but false as the first argument leaves that stage
    // out. The world step returns true, and this alone removes the collision stage; boundary and
    // async still follow.
    EXPECT_TRUE(Run_EventStages(false, false));
    const std::vector<std::string> expected = {
        "begin step", "network", "alarm", "keyboard", "joystick", "mouse",
        "step",       "physics world", "boundary", "async", "end step"};
    EXPECT_EQ(GameLog(), expected);
}

TEST_F(StepGame, RoomChangeEndsTheStepAfterTheStageThatAskedForIt)
{
    // Every stage in its order; the one named asks for a room change, and
    // nothing after it runs.
    const std::vector<std::string> order = {
        "begin step", "network", "time line", "alarm", "keyboard", "joystick", "mouse",
        "step",       "movement", "boundary", "async", "collision", "end step"};
    // The hooks capture nothing, so the name of the stage to stop at and the function that
    // compares it are both static.
    static std::string s_stopAt;
    static const auto log = [](const char* stage) {
        GameLog().push_back(stage);
        if (s_stopAt == stage) RoomChangeRequest = 1;
    };
    const std::pair<int, const char*> units[] = {{0, "begin step"}, {1, "alarm"},  {2, "keyboard"},
                                                 {3, "mouse"},      {4, "step"},   {5, "end step"},
                                                 {9, "time line"}};
    // Binds the units again, replacing the plain loggers from SetUp with ones that can also ask
    // for a room change.
    for (const auto& [unit, stage] : units) On(unit, [stage](CInstance*, CInstance*) { log(stage); });
    StageHooks hooks;
    hooks.networkPoll = [] { log("network"); };
    hooks.joystick = [] { log("joystick"); };
    hooks.boundary = [] { log("boundary"); };
    hooks.async = [] { log("async"); };
    hooks.collision = [] { log("collision"); };
    Stage_SetHooks(hooks);
    StageMotion motion;
    motion.setPosition = [](CInstance*, float, float) { log("movement"); };
    Stage_SetMotion(motion);

    for (size_t stop = 0; stop < order.size(); ++stop) {
        s_stopAt = order[stop];
        SCOPED_TRACE(s_stopAt);
        GameLog().clear();
        RoomChangeRequest = ROOM_CHANGE_NONE;
        // The alarm and the time line use themselves up in a pass that reaches them. Without this
        // reset they would be missing from the next pass and the expected order would no longer
        // match.
        actor->alarm[0] = 1;
        actor->timeline_position = actor->timelinePrevPosition = 0;
        // False is expected for all stages, even when End Step asks and nothing was left to cut
        // off.
        EXPECT_FALSE(Run_EventStages(true, false));
        // The stage that asks is itself part of the result: stop 2 expects the first three names,
        // up to and including "time line".
        const std::vector<std::string> ran(order.begin(), order.begin() + static_cast<long>(stop) + 1);
        EXPECT_EQ(GameLog(), ran);
    }
    // The request is global and would still be pending for the next test.
    RoomChangeRequest = ROOM_CHANGE_NONE;
}

TEST_F(StepGame, PendingChangesAreAppliedAfterEachStage)
{
    // The Step handler lowers the actor's depth below another instance; the
    // movement stage after it already sees the new order.
    CInstance* front = Make(0, 5);
    // The list runs from low to high depth, so the actor at 1 must come before the other instance
    // at 5. The check on the head makes sure of that starting order; without it the final order
    // would prove nothing.
    actor->depth = 1;
    room->instances.AddByDepth(actor);
    ASSERT_EQ(room->instances.head, actor);
    // Both instances share the object and run this handler, but only the actor moves. The change
    // is queued instead of relinking the list from inside the Step stage, and it takes effect once
    // that stage is over.
    On(4, [this](CInstance* self, CInstance*) {
        if (self != actor) return;
        self->depth = 10;
        PendingDepthChangeList.AddUnique(self);
    });
    // Static so that the callback can reach it without a capture, and cleared because a repeated
    // run in the same process would find the old entries.
    static std::vector<CInstance*> order;
    order.clear();
    StageMotion motion;
    motion.setPosition = [](CInstance* i, float, float) { order.push_back(i); };
    Stage_SetMotion(motion);
    EXPECT_TRUE(Run_EventStages(false, false));
    // At depth 10 the actor now comes after the other instance at 5. The old order here would mean
    // that the queued change was applied too late for the movement stage.
    EXPECT_EQ(order, (std::vector<CInstance*>{front, actor}));
}

}  // namespace
