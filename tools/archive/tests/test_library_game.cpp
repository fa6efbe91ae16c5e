// The function library in a whole run, from a writer-made archive: an
// instance's Create event calls random, string, date, alarm, event, speed,
// variable and debug built-ins through the link record's bound indexes, as
// compiled game code does; the run then ends by itself.
#include <stdlib.h>

#include <string>
#include <vector>

#include "Archive_Objects.h"
#include "Archive_Rooms.h"
#include "Code/Code_Compiled.h"
#include "Game_TestSupport.h"
#include "Object/Object_Instance.h"
#include "Run/Run_Main.h"
#include "Run/Run_Timing.h"
#include "Support/Support_Random.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

// The header's last id, the placed instance and the layer's list share this value, so the room and
// its layer refer to the same instance.
constexpr int32_t kInstanceId = 100001;

// Create copies its results here because its locals are gone by the time the test checks them,
// after Runner_Main has returned. The -1 and empty defaults differ from the expected values, so a
// step that never ran fails its check.
struct Seen {
    double firstDraw = -1;
    double range = -1;
    std::string upper;
    std::string formatted;
    double year = -1;
    double hpByName = -1;
    double hpById = -1;
    double alarm = -1;
    int userEvents = 0;
    double speed = -1;
};
Seen g_seen;

VARIABLE_LINK_ENTRY g_varHp = {"hp", 0};
VARIABLE_LINK_ENTRY* g_variables[] = {&g_varHp, nullptr};

// An index of -1 means not bound yet. The run has to replace it, and the test then expects 0 or
// more in all of these records.
BUILTIN_LINK_ENTRY g_fnSetSeed = {"random_set_seed", -1};
BUILTIN_LINK_ENTRY g_fnRandom = {"random", -1};
BUILTIN_LINK_ENTRY g_fnIRandomRange = {"irandom_range", -1};
BUILTIN_LINK_ENTRY g_fnUpper = {"string_upper", -1};
BUILTIN_LINK_ENTRY g_fnFormat = {"string_format", -1};
BUILTIN_LINK_ENTRY g_fnDate = {"date_create_datetime", -1};
BUILTIN_LINK_ENTRY g_fnYear = {"date_get_year", -1};
BUILTIN_LINK_ENTRY g_fnVarSet = {"variable_instance_set", -1};
BUILTIN_LINK_ENTRY g_fnVarGet = {"variable_instance_get", -1};
BUILTIN_LINK_ENTRY g_fnAlarmSet = {"alarm_set", -1};
BUILTIN_LINK_ENTRY g_fnAlarmGet = {"alarm_get", -1};
BUILTIN_LINK_ENTRY g_fnEventUser = {"event_user", -1};
BUILTIN_LINK_ENTRY g_fnSetSpeed = {"game_set_speed", -1};
BUILTIN_LINK_ENTRY g_fnGetSpeed = {"game_get_speed", -1};
BUILTIN_LINK_ENTRY g_fnDebug = {"show_debug_message", -1};
// The reset in SetUp and the check in the test both walk this list up to nullptr, so a new record
// belongs before the terminator.
BUILTIN_LINK_ENTRY* g_builtins[] = {
    &g_fnSetSeed, &g_fnRandom,   &g_fnIRandomRange, &g_fnUpper,    &g_fnFormat,
    &g_fnDate,    &g_fnYear,     &g_fnVarSet,       &g_fnVarGet,   &g_fnAlarmSet,
    &g_fnAlarmGet, &g_fnEventUser, &g_fnSetSpeed,   &g_fnGetSpeed, &g_fnDebug,
    nullptr};
constinit KslUnitResult s_result;

// The kind is checked before the text is read, so a result of the wrong kind shows up as a
// readable mismatch in the test.
std::string TextOf(RValue* value)
{
    const char* t = value->Kind() == VALUE_STRING ? RValue_StringText(value) : nullptr;
    return t ? t : "<not a string>";
}

void ksl_Object_obj_user_Create_0(CInstance* self, CInstance* other)
{
    KslValue seed(12345.0), one(1.0), three(3.0), seven(7.0);
    // The seed comes before both draws; without it the exact value expected of the first draw
    // would not repeat.
    Ksl_CallBuiltin(g_fnSetSeed, self, other, s_result, nullptr, seed);
    KslValue draw, range;
    Ksl_CallBuiltin(g_fnRandom, self, other, s_result, draw, one);
    // The bounds go in reversed, 7 before 3, and the test still expects a number from 3 to 7.
    Ksl_CallBuiltin(g_fnIRandomRange, self, other, s_result, range, seven, three);
    g_seen.firstDraw = RValue_AsReal(draw);
    g_seen.range = RValue_AsReal(range);

    KslValue name("pyrel"), upper, pi(3.14159), two(2.0), formatted;
    Ksl_CallBuiltin(g_fnUpper, self, other, s_result, upper, name);
    // The expected text is " 3.14", five characters, so the 3 passed here is not the width of the
    // whole text; the 2 matches its two decimals.
    Ksl_CallBuiltin(g_fnFormat, self, other, s_result, formatted, pi, three, two);
    g_seen.upper = TextOf(upper);
    g_seen.formatted = TextOf(formatted);

    KslValue y(2017.0), mo(6.0), d(1.0), h(12.0), zero(0.0), date, year;
    Ksl_CallBuiltin(g_fnDate, self, other, s_result, date, y, mo, d, h, zero, zero);
    Ksl_CallBuiltin(g_fnYear, self, other, s_result, year, date);
    g_seen.year = RValue_AsReal(year);

    KslValue id(static_cast<double>(self->id)), hpName("hp"), five(5.0), hp;
    // Script numbers are doubles, so the id is converted first; 100001 is held exactly.
    Ksl_CallBuiltin(g_fnVarSet, self, other, s_result, nullptr, id, hpName, five);
    Ksl_CallBuiltin(g_fnVarGet, self, other, s_result, hp, id, hpName);
    g_seen.hpByName = RValue_AsReal(hp);
    KslValue bound;
    Ksl_GetVar(self, g_varHp.slot, bound);  // the name reached the variable game code uses
    g_seen.hpById = RValue_AsReal(bound);

    KslValue alarm;
    Ksl_CallBuiltin(g_fnAlarmSet, self, other, s_result, nullptr, zero, three);
    // Read back within the same event, before a later step could count the alarm down, so exactly
    // 3 is expected.
    Ksl_CallBuiltin(g_fnAlarmGet, self, other, s_result, alarm, zero);
    g_seen.alarm = RValue_AsReal(alarm);
    // User event 0 is event number 10 of the Other group, so this call leads to
    // ksl_Object_obj_user_Other_10 on the same instance.
    Ksl_CallBuiltin(g_fnEventUser, self, other, s_result, nullptr, zero);

    KslValue fortyFive(45.0), speed;
    Ksl_CallBuiltin(g_fnSetSpeed, self, other, s_result, nullptr, fortyFive, zero);
    Ksl_CallBuiltin(g_fnGetSpeed, self, other, s_result, speed, zero);
    g_seen.speed = RValue_AsReal(speed);

    KslValue message("library ready");
    Ksl_CallBuiltin(g_fnDebug, self, other, s_result, nullptr, message);
}

void ksl_Object_obj_user_Other_10(CInstance*, CInstance*) { ++g_seen.userEvents; }

// The order matches the last number of each event in LibraryGame: Create has 0, Other 10 has 1.
// codeCount in SetUp must equal the number of rows.
const COMPILED_CODE_ENTRY g_codeTable[] = {
    {"ksl_Object_obj_user_Create_0", ksl_Object_obj_user_Create_0},
    {"ksl_Object_obj_user_Other_10", ksl_Object_obj_user_Other_10},
};

Bytes LibraryGame()
{
    return Build([](Writer& w) {
        HeaderDesc h;
        h.projectName = "LibraryGame";
        h.lastInstanceId = kInstanceId;
        h.roomOrder = {0};
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        ObjectDesc user;
        user.name = "obj_user";
        user.events = {ObjectEventDesc{EVENT_CREATE, 0, 0}, ObjectEventDesc{EVENT_OTHER, 10, 1}};
        WriteObjects(w, {user}, h.version);

        RoomLayerDesc layer;
        layer.name = "Instances";
        layer.id = 1;
        RoomDesc room;
        room.name = "rm_library";
        RoomInstanceDesc placed;
        placed.object = 0;
        placed.id = kInstanceId;
        room.instances = {placed};
        // The instance is described once in the room and listed again by id in its layer.
        layer.instances = {kInstanceId};
        room.layers = {layer};
        WriteRooms(w, {room}, h.version);
        WriteCode(w, std::vector<std::optional<CodeDesc>>{}, true);
    });
}

class LibraryGameRun : public GameLoadTest {
protected:
    double savedSpeed = 0;

    void SetUp() override
    {
        GameLoadTest::SetUp();
        // The Create event sets the timer, which outlives the run, to 45; the old speed is kept so
        // that TearDown can put it back.
        savedSpeed = Timing_GameTimer().targetFPS;
        g_seen = Seen{};
        g_varHp.slot = 0;
        // The records are globals, so indexes bound by an earlier run would otherwise satisfy the
        // test's check.
        for (BUILTIN_LINK_ENTRY** f = g_builtins; *f; ++f) (*f)->index = -1;
        COMPILED_CODE_LINK& link = TestLink();
        link.instanceVariableCount = 1;
        link.codeCount = 2;
        link.variables = g_variables;
        link.builtins = g_builtins;
        link.code = g_codeTable;
        link.frameHead = &g_pCurrentFrame;
    }
    void TearDown() override
    {
        // Undone here and not in the test body, so the frame limit is also lifted when a check
        // fails.
        unsetenv("RUNNER_FRAMES");
        Timing_GameTimer().SetFPS(savedSpeed);
        Random_SetSeed(0);
        GameLoadTest::TearDown();
    }
};

TEST_F(LibraryGameRun, CompiledCodeReachesTheLibraryThroughItsBoundIndexes)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", LibraryGame());
    setenv("RUNNER_FRAMES", "3", 1);
    // argv needs writable characters, so the arguments live in local strings that outlast the
    // call.
    std::string name = "runner", option = "-game";
    std::string file = game;
    char* argv[] = {name.data(), option.data(), file.data()};
    int code = -1;
    const std::string out = Captured([&] { code = Runner_Main(3, argv); });
    EXPECT_EQ(code, 0) << out;
    for (BUILTIN_LINK_ENTRY** f = g_builtins; *f; ++f) EXPECT_GE((*f)->index, 0) << (*f)->name;
    // random(1) is a 32-bit draw divided by 2 to the 32nd: 1715860630 / 4294967296 is about
    // 0.3995.
    EXPECT_DOUBLE_EQ(g_seen.firstDraw, 1715860630.0 / 4294967296.0);
    EXPECT_TRUE(g_seen.range >= 3 && g_seen.range <= 7) << g_seen.range;
    EXPECT_EQ(g_seen.upper, "PYREL");
    EXPECT_EQ(g_seen.formatted, " 3.14");
    EXPECT_EQ(g_seen.year, 2017);
    EXPECT_EQ(g_seen.hpByName, 5);
    EXPECT_EQ(g_seen.hpById, 5);
    EXPECT_EQ(g_seen.alarm, 3);
    EXPECT_EQ(g_seen.userEvents, 1);
    EXPECT_EQ(g_seen.speed, 45);
    EXPECT_NE(out.find("library ready\n"), std::string::npos) << out;
}

}  // namespace
