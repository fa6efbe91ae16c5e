// The main loop as a player runs it, on writer-made games with compiled
// code and an injected clock: every frame waits for its period in layer and
// legacy mode, the timing variables read what the loop measured, a quit
// signal ends the game through its end events, and a fatal runtime error
// fails an unattended run on standard error.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Archive_Objects.h"
#include "Archive_Rooms.h"
#include "Code/Code_Compiled.h"
#include "Game_TestSupport.h"
#include "Object/Object_Def.h"
#include "Room/Room_Run.h"
#include "Run/Run_Main.h"
#include "Run/Run_Timing.h"
#include "Window/Platform_Quit.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

constexpr int32_t kClockId = 100001;
constexpr int64_t kStepWork = 4000;  // microseconds each Step takes on the fake clock
constexpr int kOtherGameEnd = 3;
constexpr int kOtherRoomEnd = 5;

// ---- the fake clock ----------------------------------------------------------------

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }
void FakeSleep(int64_t us) { g_now += us; }
void FakePump() { g_now += 1; }

// ---- what the game's code saw ------------------------------------------------------------

struct StepSeen {
    int64_t at;  // the clock when the Step ran
    double fps, fpsReal, roomSpeed, deltaTime;
};
struct Seen {
    std::vector<StepSeen> steps;
    int roomEnds = 0;
    int gameEnds = 0;
    int setSpeedAt = 0;     // the step that assigns newSpeed to room_speed (0: none)
    double newSpeed = 0;
    int endAt = 0;          // the step that calls game_end (0: none)
    int signalAt = 0;       // the step that sends signalNumber to the process (0: none)
    int signalNumber = 0;
    int badRoomAt = 0;      // the step that goes to a room that does not exist (0: none)
};
Seen g_seen;

VARIABLE_LINK_ENTRY g_varFps = {"fps", -1};
VARIABLE_LINK_ENTRY g_varFpsReal = {"fps_real", -1};
VARIABLE_LINK_ENTRY g_varRoomSpeed = {"room_speed", -1};
VARIABLE_LINK_ENTRY g_varDeltaTime = {"delta_time", -1};
VARIABLE_LINK_ENTRY* g_variables[] = {&g_varFps, &g_varFpsReal, &g_varRoomSpeed, &g_varDeltaTime, nullptr};
BUILTIN_LINK_ENTRY g_fnGameEnd = {"game_end", -1};
BUILTIN_LINK_ENTRY g_fnRoomGoto = {"room_goto", -1};
BUILTIN_LINK_ENTRY* g_builtins[] = {&g_fnGameEnd, &g_fnRoomGoto, nullptr};
constinit KslUnitResult s_result;

double Read(CInstance* self, const VARIABLE_LINK_ENTRY& variable)
{
    RValue value = RValue_Undefined();
    Ksl_GetVar(self, variable.slot, &value);
    const double d = RValue_AsReal(&value);
    RValue::Free(&value);
    return d;
}

void ksl_Object_obj_clock_Step_0(CInstance* self, CInstance* other)
{
    g_seen.steps.push_back(StepSeen{Timing_Time(), Read(self, g_varFps), Read(self, g_varFpsReal),
                                    Read(self, g_varRoomSpeed), Read(self, g_varDeltaTime)});
    g_now += kStepWork;
    const int step = static_cast<int>(g_seen.steps.size());
    if (step == g_seen.setSpeedAt) {
        RValue speed = RValue_Real(g_seen.newSpeed);
        Ksl_SetVar(self, g_varRoomSpeed.slot, &speed);
    }
    if (step == g_seen.signalAt) raise(g_seen.signalNumber);
    if (step == g_seen.badRoomAt) {
        KslValue room(99.0);
        Ksl_CallBuiltin(g_fnRoomGoto, self, other, s_result, nullptr, room);
    }
    if (step == g_seen.endAt) Ksl_CallBuiltin(g_fnGameEnd, self, other, s_result, nullptr);
}
void ksl_Object_obj_clock_Other_5(CInstance*, CInstance*) { ++g_seen.roomEnds; }
void ksl_Object_obj_clock_Other_3(CInstance*, CInstance*) { ++g_seen.gameEnds; }

const COMPILED_CODE_ENTRY g_codeTable[] = {
    {"ksl_Object_obj_clock_Step_0", ksl_Object_obj_clock_Step_0},
    {"ksl_Object_obj_clock_Other_5", ksl_Object_obj_clock_Other_5},
    {"ksl_Object_obj_clock_Other_3", ksl_Object_obj_clock_Other_3},
};

// One room of the given speed holding one instance of obj_clock; layer mode
// when major is 2 or more, at the given game speed.
Bytes ClockGame(uint32_t major, float gameSpeed, int32_t roomSpeed)
{
    return Build([&](Writer& w) {
        HeaderDesc h;
        h.projectName = "ClockGame";
        h.major = major;
        h.gameSpeed = gameSpeed;
        h.lastInstanceId = kClockId;
        h.roomOrder = {0};
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        ObjectDesc clock;
        clock.name = "obj_clock";
        clock.events = {ObjectEventDesc{EVENT_STEP, 0, 0}, ObjectEventDesc{EVENT_OTHER, kOtherRoomEnd, 1},
                        ObjectEventDesc{EVENT_OTHER, kOtherGameEnd, 2}};
        WriteObjects(w, {clock}, h.version);
        RoomDesc room;
        room.name = "rm_clock";
        room.speed = roomSpeed;
        RoomInstanceDesc placed;
        placed.object = 0;
        placed.id = kClockId;
        room.instances = {placed};
        RoomLayerDesc layer;
        layer.name = "Instances";
        layer.id = 1;
        layer.instances = {kClockId};
        room.layers = {layer};
        WriteRooms(w, {room}, h.version);
        WriteCode(w, std::vector<std::optional<CodeDesc>>{}, true);
    });
}

class PacedGame : public GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        unsetenv("RUNNER_FRAMES");  // paced: the frame limit would turn pacing off
        g_seen = Seen{};
        for (VARIABLE_LINK_ENTRY* v : g_variables)
            if (v) v->slot = -1;
        g_fnGameEnd.index = g_fnRoomGoto.index = -1;
        COMPILED_CODE_LINK& link = TestLink();
        link.codeCount = 3;
        link.variables = g_variables;
        link.builtins = g_builtins;
        link.code = g_codeTable;
        link.frameHead = &g_pCurrentFrame;
        g_now = 1000000;
        Timing_SetClockHook(FakeClock);
        Timing_SetSleepHook(FakeSleep);
        Timing_SetMessagePump(FakePump);
    }
    void TearDown() override
    {
        Timing_SetClockHook(nullptr);
        Timing_SetSleepHook(nullptr);
        Timing_SetMessagePump(nullptr);
        Timing_GameTimer().SetFPS(0);
        GameLoadTest::TearDown();
    }
    // Runs the game file headless; the exit code.
    static int Run(const std::string& game, std::vector<std::string> more = {})
    {
        std::vector<std::string> args = {"runner", "-game", game, "-headless"};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        int code = -1;
        Captured([&] { code = Runner_Main(static_cast<int>(argv.size()), argv.data()); });
        return code;
    }
};

TEST_F(PacedGame, EveryFrameWaitsItsPeriodAndTheTimingVariablesReadTheLoop)
{
    struct Case {
        const char* mode;
        uint32_t major;
        float gameSpeed;
        int32_t roomSpeed;
        double rate;      // frames per second before the change
        double newRate;   // what the game assigns to room_speed at step 150
    };
    const Case cases[] = {
        {"layer mode: the game speed", 2, 60.0f, 30, 60, 30},
        {"legacy mode: the room speed", 1, 0.0f, 30, 30, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_seen = Seen{};
        g_seen.setSpeedAt = 150;
        g_seen.newSpeed = c.newRate;
        g_seen.endAt = 300;  // two whole seconds and more at the new rate
        g_now = 1234567;
        ScratchFolder folder;
        const std::string game = folder.Write("clock.win", ClockGame(c.major, c.gameSpeed, c.roomSpeed));
        ASSERT_EQ(Run(game), 0) << (Startup().messages.empty() ? "" : Startup().messages[0]);
        ASSERT_EQ(g_seen.steps.size(), 300u);
        EXPECT_EQ(g_seen.roomEnds, 1);
        EXPECT_EQ(g_seen.gameEnds, 1);

        const auto period = [](double rate) { return FrameTiming_WaitFor(static_cast<int32_t>(rate), 0); };
        for (size_t i = 1; i < g_seen.steps.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const StepSeen& s = g_seen.steps[i];
            // From the step after the change on, the new rate paces.
            const double rate = static_cast<int>(i) + 1 > g_seen.setSpeedAt ? c.newRate : c.rate;
            // The frame's work counts towards its period: the step begins one
            // period after the one before, whatever the work took.
            EXPECT_EQ(s.at - g_seen.steps[i - 1].at, period(rate));
            EXPECT_EQ(s.roomSpeed, rate);
            EXPECT_EQ(s.deltaTime, static_cast<double>(period(rate)));
            EXPECT_EQ(s.fpsReal, 1000000.0 / kStepWork);  // the last frame without its wait
        }
        EXPECT_EQ(g_seen.steps[0].fpsReal, 0.0);  // nothing measured before the first frame
        EXPECT_EQ(g_seen.steps[0].fps, 0.0);      // nor counted
        // The frames begun in the last whole second of the clock: once a
        // whole second has passed at the first rate, and at the second.
        const StepSeen& atFirst = g_seen.steps[static_cast<size_t>(c.rate * 2.2)];
        EXPECT_GE(atFirst.fps, c.rate);
        EXPECT_LE(atFirst.fps, c.rate + 1);
        const StepSeen& atLast = g_seen.steps.back();
        EXPECT_GE(atLast.fps, c.newRate);
        EXPECT_LE(atLast.fps, c.newRate + 1);
    }
}

TEST_F(PacedGame, AQuitSignalEndsTheGameAfterItsFrame)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        g_seen = Seen{};
        g_seen.signalAt = 3;
        g_seen.signalNumber = signal;
        ScratchFolder folder;
        const std::string game = folder.Write("clock.win", ClockGame(2, 60.0f, 30));
        // Not even a game to return to runs after it.
        EXPECT_EQ(Run(game, {"-exit", game}), 0);
        EXPECT_EQ(g_seen.steps.size(), 3u);
        EXPECT_EQ(g_seen.roomEnds, 1);
        EXPECT_EQ(g_seen.gameEnds, 1);
        EXPECT_EQ(Platform_QuitSignal(), signal);
        Platform_ClearQuitSignal();
    }
}

// What fd 2 received while fn ran.
std::string StandardError(const std::function<void()>& fn)
{
    fflush(stderr);
    FILE* capture = tmpfile();
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    fn();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    rewind(capture);
    for (int c; (c = fgetc(capture)) != EOF;) text += static_cast<char>(c);
    fclose(capture);
    return text;
}

TEST_F(PacedGame, AFatalErrorFailsTheUnattendedRunOnStandardError)
{
    g_seen.badRoomAt = 2;
    g_seen.endAt = 10;  // not reached
    ScratchFolder folder;
    const std::string game = folder.Write("clock.win", ClockGame(2, 60.0f, 30));
    int code = -1;
    const std::string errors = StandardError([&] { code = Run(game); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(g_seen.steps.size(), 2u);
    EXPECT_NE(errors.find("ERROR!!! :: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("Unexisting room number: 99"), std::string::npos) << errors;
}

}  // namespace
