/*
 * Tests how mouse input turns into tap, double tap, drag and flick events. Down, Move and Up fill
 * the pending input, and Step moves a made-up clock on, commits the input and lets the gesture
 * code look at it. The code then fires global events on a watcher object, whose handlers write a
 * name to the game log that the tests compare. Time and screen density come from the fixture, so
 * the results do not depend on the speed or screen of the machine.
 */
#include <string>
#include <vector>

#include "Object/Object_Def.h"
#include "Function/Function_Data_Structures.h"
#include "Input/Input_Gesture.h"
#include "Input/Input_State.h"
#include "Input/Input_Views.h"
#include "Input/Input_VirtualKeys.h"
#include "Support/Support_DSPool.h"
#include "Variable/Variable_Instance.h"
#include "runner/Run/event_game.h"

namespace {

// Microseconds; read by the gesture code through its clock service and moved on only by the tests.
int64_t g_clock = 0;

// The global gesture events (64 + type), each logging its name.
std::vector<EventSpec> GlobalGestures()
{
    std::vector<EventSpec> events;
    for (int t = 0; t <= 5; ++t) events.push_back({kEventGesture, 64 + t, t});
    return events;
}

struct Gestures : EventGame {
    void SetUp() override
    {
        EventGame::SetUp();
        // Gestures are given only with this flag set, as the test that turns it off shows.
        g_Version2 = true;
        IO_InputState = InputState{};
        IO_PendingInput = PendingInput{};
        IO_PendingInput.seed = false;
        IO_SetViewServices({});
        g_clock = 1000000;
        GestureServices s;
        s.now = [] { return g_clock; };
        s.dpi = [](float* x, float* y) { *x = *y = 100.0f; };  // 10 pixels = 0.1 inch
        Gesture_SetServices(s);
        Gesture_Reset();
        // In the order of the event types 0 to 5, since the handler for type t logs entry t.
        static const char* const kNames[] = {"tap", "double", "start", "dragging", "end", "flick"};
        for (int t = 0; t <= 5; ++t) {
            On(t, [t](CInstance*, CInstance*) {
                EXPECT_GE(g_EventData, 0) << "the event's map is event_data while it runs";
                GameLog().push_back(kNames[t]);
            });
        }
        Game({Obj("watcher", GlobalGestures())});
        Make(0);
    }
    void TearDown() override
    {
        Gesture_Reset();
        Gesture_SetServices({});
        g_Version2 = false;
        EventGame::TearDown();
    }
    // One step: the pending input committed, then the gestures, 1/60 s on.
    static void Step(int64_t micros = 16667)
    {
        // The clock moves before the gestures are processed, so input set since the last step is
        // seen at the new time.
        g_clock += micros;
        IO_CommitPending();
        Gesture_ProcessTouches();
        // The edges are wiped by hand after processing, so one press or release is seen by a
        // single step.
        memset(IO_InputState.mousePressed, 0, sizeof IO_InputState.mousePressed);
        memset(IO_InputState.mouseReleased, 0, sizeof IO_InputState.mouseReleased);
    }
    static void Down(int x, int y)
    {
        IO_OnMouseMove(x, y);
        IO_OnMouseDown(1, x, y);
    }
    static void Up(int x, int y)
    {
        IO_OnMouseMove(x, y);
        IO_OnMouseUp(1, x, y);
    }
    static void Move(int x, int y) { IO_OnMouseMove(x, y); }
};

}  // namespace

TEST_F(Gestures, ClickGivesATapOnceTheDoubleTapTimeHasPassed)
{
    Down(50, 50);
    Step();
    Up(50, 50);
    Step();
    Step();
    EXPECT_TRUE(GameLog().empty()) << "not at the release";
    // Twelve more steps are 0.2 s, enough for the wait for a second click to run out.
    for (int i = 0; i < 12; ++i) Step();
    EXPECT_EQ(GameLog(), std::vector<std::string>{"tap"});
    EXPECT_EQ(Gesture_LiveCount(), 0);
}

TEST_F(Gestures, TwoQuickClicksGiveOneDoubleTap)
{
    Down(50, 50);
    Step();
    Up(50, 50);
    Step();
    Step();
    // Two steps after the release and about 0.02 inch away, this still counts as the second click
    // of a pair.
    Down(52, 51);
    Step();
    Up(52, 51);
    Step();
    // Time enough for a single tap to come late, if the double tap had not used up both clicks.
    for (int i = 0; i < 15; ++i) Step();
    EXPECT_EQ(GameLog(), std::vector<std::string>{"double"});
}

TEST_F(Gestures, HoldingStartsADragThatEndsOnRelease)
{
    Down(10, 10);
    Step();
    // The press is seen by the step above; eleven more make 0.183 s.
    for (int i = 0; i < 11; ++i) Step();  // past 0.16 s
    EXPECT_EQ(GameLog(), std::vector<std::string>{"start"});
    Step();
    EXPECT_EQ(GameLog().size(), 1u) << "no movement, no dragging event";
    Move(12, 10);
    Step();
    Move(13, 10);
    Step();
    // The last position is held into the release, so the speed is too low for a flick and only the
    // end is logged.
    Up(13, 10);
    Step();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"start", "dragging", "dragging", "end"}));
}

TEST_F(Gestures, FastReleaseIsAFlick)
{
    Down(10, 10);
    Step();
    Move(40, 10);  // 0.3 inch in one step: a drag at once
    Step();
    // The step that starts the drag logs no dragging of its own; this second move does. The last
    // move comes with the release and gives the end and the flick instead.
    Move(80, 10);
    Step();
    Up(120, 10);  // 40 pixels in 1/60 s: 24 inches per second
    Step();
    EXPECT_EQ(GameLog(), (std::vector<std::string>{"start", "dragging", "end", "flick"}));
}

TEST_F(Gestures, NoGesturesBeforeVersion2)
{
    g_Version2 = false;
    Down(10, 10);
    Step();
    Up(10, 10);
    // Twenty steps are 0.33 s, longer than a tap needs to show in the tests above.
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_TRUE(GameLog().empty());
    EXPECT_EQ(Gesture_LiveCount(), 0);
}

TEST_F(Gestures, AKeptEventMapIndexNamesNoMapOnceTheEventIsOver)
{
    // Static, so that the handlers can write them without a capture and they outlast the event.
    static int32_t kept = -1;
    static int32_t made = -1;
    On(0, [](CInstance*, CInstance*) {
        kept = g_EventData;
        // A script that destroys the event's map and makes one of its own in
        // its place keeps that one.
        DSMap_Destroy(g_EventData);
        made = DSMap_Create();
    });
    Down(50, 50);
    Step();
    Up(50, 50);
    for (int i = 0; i < 15; ++i) Step();
    ASSERT_GE(kept, 0);
    EXPECT_EQ(made, kept) << "the lowest free index";
    EXPECT_NE(DSMap_Get(made), nullptr) << "the script's own map is not the runner's to destroy";
    // The runner left this map alone, so the test has to free it.
    DSMap_Destroy(made);

    // A second tap: its map is freed after the step, and its index is not
    // handed out again at once.
    On(0, [](CInstance*, CInstance*) { kept = g_EventData; });
    Down(50, 50);
    Step();
    Up(50, 50);
    for (int i = 0; i < 15; ++i) Step();
    EXPECT_EQ(DSMap_Get(kept), nullptr);
    const int32_t fresh = DSMap_Create();
    // If the index came back at once, a script still holding the old number would reach a map that
    // is not its own.
    EXPECT_NE(fresh, kept);
    EXPECT_FALSE(DS_Exists(kept, DS_TYPE_MAP));
    DSMap_Destroy(fresh);
}
