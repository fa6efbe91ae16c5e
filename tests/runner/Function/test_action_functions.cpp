// The action library: its registry against the system's table, the relative
// flag over the actions that honour it, and the motion, instance, score,
// question and game actions on a small compiled game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Action.h"
#include "Function/Function_Interaction.h"
#include "IO/IO_InputQuery.h"
#include "Input/Input_State.h"
#include "Process/Platform_Process.h"
#include "Support/Support_Random.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Runner.h"
#include "runner/Function/library_calls.h"
#include "runner/Run/event_game.h"

namespace {

// The family in its registration order.
const std::vector<RegistryRow> kActionTable = {
    {"action_move", 2, 0}, {"action_set_motion", 2, 0}, {"action_set_hspeed", 1, 0},
    {"action_set_vspeed", 1, 0}, {"action_set_gravity", 2, 0}, {"action_set_friction", 1, 0},
    {"action_move_point", 3, 0}, {"action_move_to", 2, 0}, {"action_move_start", 0, 0},
    {"action_move_random", 2, 0}, {"action_snap", 2, 0}, {"action_wrap", 1, 0},
    {"action_reverse_xdir", 0, 0}, {"action_reverse_ydir", 0, 0}, {"action_move_contact", 3, 0},
    {"action_bounce", 2, 0}, {"action_path", 4, 0}, {"action_path_end", 0, 0},
    {"action_path_position", 1, 0}, {"action_path_speed", 1, 0}, {"action_linear_step", 4, 0},
    {"action_potential_step", 4, 0}, {"action_create_object", 3, 0}, {"action_create_object_motion", 5, 0},
    {"action_create_object_random", 6, 0}, {"action_change_object", 2, 0}, {"action_kill_object", 0, 0},
    {"action_kill_position", 2, 0}, {"action_set_sprite", 2, 0}, {"action_sprite_set", 3, 0},
    {"action_sprite_transform", 4, 0}, {"action_sprite_colour", 2, 0}, {"action_sprite_color", 2, 0},
    {"action_another_room", 1, 0}, {"action_current_room", 0, 0}, {"action_previous_room", 0, 0},
    {"action_next_room", 0, 0}, {"action_if_previous_room", 0, 0}, {"action_if_next_room", 0, 0},
    {"action_set_alarm", 2, 0}, {"action_sleep", 2, 0}, {"action_set_timeline", 2, 0},
    {"action_set_timeline_position", 1, 0}, {"action_set_timeline_speed", 1, 0}, {"action_timeline_set", 4, 0},
    {"action_timeline_start", 0, 0}, {"action_timeline_pause", 0, 0}, {"action_timeline_stop", 0, 0},
    {"action_if_empty", 3, 0}, {"action_if_collision", 3, 0}, {"action_if_object", 3, 0},
    {"action_if_number", 3, 0}, {"action_if_dice", 1, 0}, {"action_if_question", 1, 0},
    {"action_if_mouse", 1, 0}, {"action_if_aligned", 2, 0}, {"action_if", 1, 0},
    {"action_if_variable", 3, 0}, {"action_if_score", 2, 0}, {"action_if_life", 2, 0},
    {"action_if_health", 2, 0}, {"action_execute_script", 6, 0}, {"action_inherited", 0, 0},
    {"action_set_score", 1, 0}, {"action_set_life", 1, 0}, {"action_set_health", 1, 0},
    {"action_set_caption", 6, 0}, {"action_highscore_clear", 0, 0}, {"action_highscore_show", 11, 0},
    {"action_message", 1, 0}, {"action_show_info", 0, 0}, {"action_end_game", 0, 0},
    {"action_restart_game", 0, 0}, {"action_save_game", 1, 0}, {"action_load_game", 1, 0},
    {"action_set_cursor", 2, 0}, {"action_webpage", 1, 0}, {"action_fullscreen", 1, 0},
    {"action_set_relative", 1, 0},
    {"action_draw_sprite", 4, 0}, {"action_draw_background", 4, 0}, {"action_draw_text", 3, 0},
    {"action_draw_text_transformed", 6, 0}, {"action_draw_variable", 3, 0}, {"action_draw_score", 3, 0},
    {"action_draw_life", 3, 0}, {"action_draw_life_images", 3, 0}, {"action_draw_health", 6, 0},
    {"action_draw_rectangle", 5, 0}, {"action_draw_gradient_hor", 6, 0}, {"action_draw_gradient_vert", 6, 0},
    {"action_draw_ellipse", 5, 0}, {"action_draw_ellipse_gradient", 6, 0}, {"action_draw_line", 4, 0},
    {"action_draw_arrow", 5, 0}, {"action_colour", 1, 0}, {"action_color", 1, 0}, {"action_font", 2, 0},
    {"action_effect", 6, 0}, {"action_snapshot", 1, 0}, {"action_partsyst_create", 1, 0},
    {"action_partsyst_destroy", 0, 0}, {"action_partsyst_clear", 0, 0}, {"action_parttype_create", 6, 0},
    {"action_parttype_create_old", 6, 0}, {"action_parttype_colour", 6, 0}, {"action_parttype_color", 6, 0},
    {"action_parttype_life", 3, 0}, {"action_parttype_speed", 6, 0}, {"action_parttype_gravity", 3, 0},
    {"action_parttype_secondary", 5, 0}, {"action_partemit_create", 6, 0}, {"action_partemit_destroy", 1, 0},
    {"action_partemit_burst", 3, 0}, {"action_partemit_stream", 3, 0}, {"action_sound", 2, 0},
    {"action_end_sound", 1, 0}, {"action_if_sound", 1, 0}, {"action_cd_play", 2, 0}, {"action_cd_stop", 0, 0},
    {"action_cd_pause", 0, 0}, {"action_cd_resume", 0, 0}, {"action_cd_present", 0, 0},
    {"action_cd_playing", 0, 0}, {"action_show_video", 3, 0}, {"action_replace_sprite", 3, 0},
    {"action_replace_sound", 2, 0}, {"action_replace_background", 2, 0},
    // The old names, all on one function that does nothing.
    {"action_path_old", 3, 0}, {"action_draw_font", 1, 0}, {"action_draw_font_old", 6, 0},
    {"action_fill_color", 1, 0}, {"action_fill_colour", 1, 0}, {"action_line_color", 1, 0},
    {"action_line_colour", 1, 0}, {"action_highscore", 0, 0},
};

// Frees the registry first so that the family's rows start at index 0. ExpectRegistry then
// compares name, argument count and flag row by row, which makes the order of the table part of
// the test.
TEST(ActionRegistry, NamesAndCountsInOrder)
{
    Builtin_FreeAll();
    InitActionFunctions();
    ASSERT_EQ(kActionTable.size(), 136u);
    ExpectRegistry(kActionTable);
    BuiltinFn first = nullptr;
    // The last 8 of the 136 rows, 128 to 135, are the old names. The first one's function is taken
    // as the reference for the rest.
    for (int i = 128; i < 136; ++i) {
        BuiltinFn fn = Builtin_Record(i)->function;
        if (!first) first = fn;
        EXPECT_EQ(fn, first) << Builtin_Record(i)->name;
    }
    const ActionParticleState& state = Action_ParticleState();
    EXPECT_EQ(state.system, -1);
    // The OR of the two is 0 just when both are 0. Slots therefore start at 0, unlike the system,
    // which starts at -1.
    for (int i = 0; i < kActionParticleSlots; ++i) EXPECT_EQ(state.types[i] | state.emitters[i], 0);
    Builtin_FreeAll();
}

// Object 0 is the caller's; object 1 "made" records its Create event
// (unit 1); object 0 has "no more lives" (unit 2) and "no more health"
// (unit 3) handlers.
struct Actions : EventGame {
    // Lives as long as the fixture, so a fatal script error in any action is collected instead of
    // ending the run.
    FatalErrorCollector fatal;
    // The instance the actions run on. Instance_DeleteAll leaves this pointer stale, so a test
    // that calls it has to make a new caller.
    CInstance* self = nullptr;

    void SetUp() override
    {
        EventGame::SetUp();
        Builtin_FreeAll();
        InitActionFunctions();
        Game({Obj("caller", {{EVENT_OTHER, 6, 2}, {EVENT_OTHER, 9, 3}}), Obj("made", {{EVENT_CREATE, 0, 1}})});
        self = Make(0);
        // These globals outlive a test, so TearDown writes the same start values back, along with
        // the relative flag.
        g_Score = 0;
        g_Lives = -1;
        g_Health = 100;
    }
    void TearDown() override
    {
        g_ActionRelative = false;
        g_Score = 0;
        g_Lives = -1;
        g_Health = 100;
        Builtin_FreeAll();
        EventGame::TearDown();
    }
    // The caller is passed as both self and other.
    Val Act(const char* name, std::vector<Val> args) { return CallBuiltin(name, std::move(args), self, self); }
    // For actions that answer a number. A result of another kind is recorded as a failure, but the
    // test goes on.
    double Test(const char* name, std::vector<Val> args)
    {
        const Val r = Act(name, std::move(args));
        EXPECT_EQ(r.v.Kind(), VALUE_REAL) << name;
        return r.v.val;
    }
    static std::string LastError() { return Error_GetLastErrorText(); }
    // Instances of object 1 alone, so the caller is not counted.
    std::vector<CInstance*> Made() { return Iterate(1); }
};

// ---- relative and absolute ------------------------------------------------------------------------

TEST_F(Actions, RelativeFlagAddsTheCurrentValues)
{
    using Read = std::function<std::vector<double>(Actions&)>;
    // One set of arguments with two expected results: with the relative flag off the arguments
    // replace the current values, with it on they are added to them.
    struct Case {
        const char* name;
        std::vector<double> args;
        Read read;
        std::vector<double> absolute;
        std::vector<double> relative;
    };
    // The readers go through t.self instead of holding on to a pointer, because the loop makes a
    // new caller for each run.
    const Read position = [](Actions& t) { return std::vector<double>{t.self->x, t.self->y}; };
    // The relative column is the start value set in the loop plus the argument: (100, 50) + (10,
    // 0) = (110, 50), alarm 0 goes 6 + 4 = 10, health 100 - 10 = 90. Gravity adds its direction as
    // well, 270 + 90 = 360, and does not wrap to 0. The vertical speed starts at 0, so both of its
    // columns are -1.
    const Case cases[] = {
        {"action_move_to", {10, 0}, position, {10, 0}, {110, 50}},
        {"action_set_hspeed", {3}, [](Actions& t) { return std::vector<double>{t.self->hspeed}; }, {3}, {5}},
        {"action_set_vspeed", {-1}, [](Actions& t) { return std::vector<double>{t.self->vspeed}; }, {-1}, {-1}},
        {"action_set_friction", {0.5}, [](Actions& t) { return std::vector<double>{t.self->friction}; }, {0.5}, {0.75}},
        {"action_set_gravity", {90, 1},
         [](Actions& t) { return std::vector<double>{t.self->gravity_direction, t.self->gravity}; }, {90, 1},
         {360, 1.5}},
        {"action_set_motion", {90, 2},
         [](Actions& t) { return std::vector<double>{std::round(t.self->hspeed), std::round(t.self->vspeed)}; },
         {0, -2}, {2, -2}},
        {"action_path_speed", {2}, [](Actions& t) { return std::vector<double>{t.self->path_speed}; }, {2}, {3}},
        {"action_set_timeline_position", {5},
         [](Actions& t) { return std::vector<double>{t.self->timeline_position}; }, {5}, {7}},
        {"action_set_alarm", {4, 0}, [](Actions& t) { return std::vector<double>{double(t.self->alarm[0])}; }, {4},
         {10}},
        // An alarm that is off is not added to.
        {"action_set_alarm", {4, 1}, [](Actions& t) { return std::vector<double>{double(t.self->alarm[1])}; }, {4},
         {4}},
        {"action_set_score", {5}, [](Actions&) { return std::vector<double>{double(g_Score)}; }, {5}, {15}},
        {"action_set_life", {2}, [](Actions&) { return std::vector<double>{double(g_Lives)}; }, {2}, {5}},
        {"action_set_health", {-10}, [](Actions&) { return std::vector<double>{g_Health}; }, {-10}, {90}},
        {"action_create_object", {1, 10, 20},
         [](Actions& t) {
             const std::vector<CInstance*> made = t.Made();
             // Any count other than one gives an empty list, which matches neither expectation,
             // and made[0] is not read.
             return made.size() == 1 ? std::vector<double>{made[0]->x, made[0]->y} : std::vector<double>{};
         },
         {10, 20}, {110, 70}},
    };
    for (const Case& c : cases) {
        for (bool relative : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (relative ? " relative" : " absolute"));
            // Clears what the previous run created; otherwise action_create_object would find more
            // than one instance of object 1.
            Instance_DeleteAll();
            self = Make(0);
            self->SetPosition(100, 50);
            self->SetHspeed(2);
            self->friction = 0.25f;
            self->gravity = 0.5f;
            self->alarm[0] = 6;
            self->alarm[1] = -1;
            self->path_speed = 1;
            self->timeline_position = 2;
            g_Score = 10;
            g_Lives = 3;
            g_Health = 100;
            g_ActionRelative = relative;
            std::vector<Val> args;
            for (double a : c.args) args.push_back(Real(a));
            Act(c.name, args);
            // Cleared before the result is read, so the flag does not reach later calls.
            g_ActionRelative = false;
            EXPECT_EQ(c.read(*this), relative ? c.relative : c.absolute);
        }
    }
}

TEST_F(Actions, SetRelativeIsWhatArgumentRelativeReads)
{
    Act("action_set_relative", {Real(1)});
    EXPECT_TRUE(g_ActionRelative);
    // 0.4 is not zero and still counts as false, so the flag is not a plain test for nonzero.
    Act("action_set_relative", {Real(0.4)});
    EXPECT_FALSE(g_ActionRelative);
}

// ---- motion -------------------------------------------------------------------------------------

TEST_F(Actions, MoveDrawsAMarkedCell)
{
    // Only the middle cell: the speed is set, then the stop makes it 0.
    self->SetSpeed(1);
    // The string marks cells of a 3 x 3 grid, starting at the bottom left and going up row by row.
    // Index 0 is down-left (225 degrees), index 4 is the middle, which stops the instance, and
    // index 7 is straight up (90).
    Act("action_move", {Str("000010000"), Real(4)});
    EXPECT_EQ(self->speed, 0.0f);
    EXPECT_EQ(self->direction, 0.0f);
    Act("action_move", {Str("100000000"), Real(3)});
    EXPECT_EQ(self->speed, 3.0f);
    EXPECT_EQ(self->direction, 225.0f);
    g_ActionRelative = true;
    // Relative adds to the speed, 3 + 2 = 5, but the direction is replaced by the new one.
    Act("action_move", {Str("000000010"), Real(2)});
    EXPECT_EQ(self->speed, 5.0f);
    EXPECT_EQ(self->direction, 90.0f);
    g_ActionRelative = false;
    // Nothing marked: nothing changes.
    Act("action_move", {Str("000000000"), Real(9)});
    EXPECT_EQ(self->speed, 5.0f);
    // Too short, too long and empty: the string must have nine characters. A wrong one is reported
    // and the motion stays as it was.
    for (const char* wrong : {"0000", "0000100001", ""}) {
        // Starts from a clean error text, so a message left by the previous string cannot pass for
        // this one's.
        Error_Reset();
        g_ErrorOptions.headless = true;
        Act("action_move", {Str(wrong), Real(9)});
        EXPECT_NE(LastError().find("Wrong argument to action_move()."), std::string::npos) << wrong;
        EXPECT_EQ(self->speed, 5.0f);
    }
}

TEST_F(Actions, MoveRandomOverAnEmptyRangeTakesItsOnePosition)
{
    // With no width or height there is nothing to choose from, and the action has to settle on 0
    // instead of drawing from an empty range.
    room->width = 0;
    room->height = 0;
    self->SetPosition(50, 60);
    Act("action_move_random", {Real(0), Real(0)});
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_EQ(self->y, 0.0f);
    // A room of one row: x drawn in range, y the row.
    room->width = 64;
    // A width of 64 with a snap of 16 allows x to be 0, 16, 32 or 48.
    Act("action_move_random", {Real(16), Real(0)});
    EXPECT_EQ(std::fmod(self->x, 16.0f), 0.0f);
    EXPECT_LT(self->x, 64.0f);
    EXPECT_EQ(self->y, 0.0f);
}

// ---- instances ----------------------------------------------------------------------------------

TEST_F(Actions, CreateObjectMotionSetsTheMotionBeforeCreate)
{
    float seenSpeed = -1, seenDirection = -1;
    // Stands in for the Create event of object 1. It notes the motion it finds and then sets its
    // own speed, so the test can tell whether the action set the motion before the event and left
    // it alone afterwards.
    On(1, [&](CInstance* made, CInstance*) {
        seenSpeed = made->speed;
        seenDirection = made->direction;
        made->SetSpeed(7);
    });
    Act("action_create_object_motion", {Real(1), Real(5), Real(6), Real(3), Real(45)});
    EXPECT_FLOAT_EQ(seenSpeed, 3);
    EXPECT_FLOAT_EQ(seenDirection, 45);
    const std::vector<CInstance*> made = Made();
    ASSERT_EQ(made.size(), 1u);
    // The 7 set inside Create survives; a motion applied after the event would have put 3 back.
    EXPECT_FLOAT_EQ(made[0]->speed, 7);
    EXPECT_TRUE(made[0]->created);
    EXPECT_EQ(made[0]->x, 5.0f);

    // Object 9 does not exist: the error names it, and the count stays at the one instance made
    // above.
    Act("action_create_object_motion", {Real(9), Real(5), Real(6), Real(3), Real(45)});
    EXPECT_NE(LastError().find("Creating instance for non-existing object: 9"), std::string::npos);
    EXPECT_EQ(Made().size(), 1u);
}

TEST_F(Actions, CreateObjectRandomPicksAnExistingObject)
{
    // None of the four choices exists, so nothing is created.
    Act("action_create_object_random", {Real(7), Real(8), Real(9), Real(-1), Real(0), Real(0)});
    EXPECT_EQ(Made().size(), 0u);
    // Object 1 is the one choice of four that exists. A pick that could land on a missing object
    // would make all five only about once in 1024 runs, so five instances show that missing ones
    // are left out before the draw.
    for (int i = 0; i < 5; ++i)
        Act("action_create_object_random", {Real(7), Real(1), Real(9), Real(-1), Real(0), Real(0)});
    EXPECT_EQ(Made().size(), 5u);
}

TEST_F(Actions, IfNumberComparesTheCount)
{
    Make(1);
    // The last argument is the comparison code: 0 equal, 1 less, 2 greater, with the count on the
    // left. With one instance 1 < 2 and 1 = 1 hold; with two, 2 < 2 fails and 2 > 1 holds.
    EXPECT_EQ(Test("action_if_number", {Real(1), Real(2), Real(1)}), 1);
    EXPECT_EQ(Test("action_if_number", {Real(1), Real(1), Real(0)}), 1);
    Make(1);
    EXPECT_EQ(Test("action_if_number", {Real(1), Real(2), Real(1)}), 0);
    EXPECT_EQ(Test("action_if_number", {Real(1), Real(1), Real(2)}), 1);
}

// ---- scores, lives and health ----------------------------------------------------------------------

TEST_F(Actions, LivesAndHealthRunTheirEventsOnceWhenTheyRunOut)
{
    Logs(2, "no more lives");
    Logs(3, "no more health");
    g_Lives = 3;
    Act("action_set_life", {Real(0)});
    // Lives are already 0, so the event must not run a second time: it belongs to the step from
    // above zero to zero or below.
    Act("action_set_life", {Real(0)});
    EXPECT_EQ(GameLog(), std::vector<std::string>{"no more lives"});
    GameLog().clear();
    g_Health = 5;
    g_ActionRelative = true;
    // Health goes 5, 3, 0, -3. The event runs at the second step, where it reaches 0, and not at
    // the third. The value is not held at 0.
    Act("action_set_health", {Real(-2)});
    Act("action_set_health", {Real(-3)});
    Act("action_set_health", {Real(-3)});
    g_ActionRelative = false;
    EXPECT_EQ(GameLog(), std::vector<std::string>{"no more health"});
    EXPECT_EQ(g_Health, -3.0);
}

TEST_F(Actions, ValueTestsUseTheirComparisonCodes)
{
    g_Score = 10;
    g_Lives = 2;
    g_Health = 50;
    struct Case {
        const char* name;
        std::vector<Val> args;
        double want;
    };
    // The current value is on the left: a score of 10 is less than 11 (code 1) and greater than 9
    // (code 2). Code 3 also accepts equal values, and code 4 refuses a smaller left side. Strings
    // are compared too, "b" being greater than "a". action_if hands its argument back unchanged,
    // 0.25 here, not a 0 or 1.
    const Case cases[] = {
        {"action_if_score", {Real(10), Real(0)}, 1}, {"action_if_score", {Real(11), Real(1)}, 1},
        {"action_if_score", {Real(9), Real(2)}, 1},  {"action_if_score", {Real(10), Real(2)}, 0},
        {"action_if_life", {Real(2), Real(0)}, 1},   {"action_if_life", {Real(2), Real(1)}, 0},
        {"action_if_health", {Real(49.5), Real(2)}, 1},
        {"action_if_variable", {Real(1), Real(2), Real(1)}, 1},
        {"action_if_variable", {Real(1), Real(1 + 1e-12), Real(0)}, 1},  // within the epsilon
        {"action_if_variable", {Real(2), Real(2), Real(3)}, 1},
        {"action_if_variable", {Real(2), Real(3), Real(4)}, 0},
        {"action_if_variable", {Str("b"), Str("a"), Real(2)}, 1},
        {"action_if", {Real(0.25)}, 0.25},
    };
    for (const Case& c : cases) EXPECT_EQ(Test(c.name, c.args), c.want) << c.name;
}

TEST_F(Actions, AlignedWithinATolerance)
{
    // 32.0005 is 0.0005 away from 2 * 16 and still counts as aligned, and 48 is 3 * 16.
    self->SetPosition(32.0005f, 48);
    EXPECT_EQ(Test("action_if_aligned", {Real(16), Real(16)}), 1);
    // A snap of 0 leaves that axis out of the test.
    EXPECT_EQ(Test("action_if_aligned", {Real(0), Real(0)}), 1);
    // 48 is not a multiple of 32, so y fails although x passes.
    EXPECT_EQ(Test("action_if_aligned", {Real(16), Real(32)}), 0);
    self->SetPosition(33, 48);
    // One whole pixel off is past the tolerance, and y with its snap of 0 does not take part.
    EXPECT_EQ(Test("action_if_aligned", {Real(16), Real(0)}), 0);
}

// True when a draw below round(sides * 1000) is below 1001; no draw at all
// for one side or fewer.
TEST_F(Actions, DiceFollowsItsFormula)
{
    for (double sides : {0.0, 0.5, 1.0, 2.0, 6.0}) {
        SCOPED_TRACE(sides);
        // Both passes start from the same seed, so the formula below sees the same random numbers
        // as the action did.
        Random_SetSeed(1234);
        std::vector<double> got;
        for (int i = 0; i < 300; ++i) got.push_back(Test("action_if_dice", {Real(sides)}));
        // Taken right after the rolls: it shows how far they moved the generator.
        const uint32_t next = Random_Next();
        Random_SetSeed(1234);
        int hits = 0;
        for (int i = 0; i < 300; ++i) {
            // With 6 sides the draw is below 6000 and 1001 of those values win, a little over one
            // in six. With one side or fewer the answer is 1 without a draw, and this loop does
            // not draw either.
            const double want = sides <= 1 ? 1 : (Random_Int(static_cast<int32_t>(sides * 1000)) < 1001 ? 1 : 0);
            EXPECT_EQ(got[i], want) << i;
            hits += want > 0.5;
        }
        if (sides <= 1) {
            // The generator was seeded again and not used since, so this is the first number of
            // the sequence. It equals the one taken after the rolls only if those drew nothing.
            EXPECT_EQ(next, Random_Next());  // nothing was drawn
        }
        if (sides == 6) {
            // 300 rolls at about one in six give about 50 hits; the seed is fixed, so the result
            // does not vary between runs.
            EXPECT_NEAR(hits, 50, 20);
        }
    }
}

// ---- questions, messages and the web page -------------------------------------------------------------

struct ScriptedAnswers {
    // Supplies the dialog answers, separated by semicolons, through the environment while it
    // lives. The reader is reset after the variable is set and again after it is removed, so
    // answers do not carry over from one test to the next.
    explicit ScriptedAnswers(const char* answers)
    {
        setenv("RUNNER_DIALOG_ANSWERS", answers, 1);
        InputQuery_ResetScriptedAnswers();
    }
    ~ScriptedAnswers()
    {
        unsetenv("RUNNER_DIALOG_ANSWERS");
        InputQuery_ResetScriptedAnswers();
    }
};

TEST_F(Actions, QuestionsAndMessagesTakeTheScriptedAnswersAndClearInput)
{
    // Used in order: "yes" and "no" for the first two questions, "ok" for the message. The last
    // question finds none left.
    ScriptedAnswers answers("yes;no;ok");
    // A key that is down when the dialog opens. The call has to clear it, or the game would still
    // see it as held afterwards.
    IO_InputState.keyHeld[65] = 1;
    EXPECT_EQ(Test("action_if_question", {Str("Sure?")}), 1);
    EXPECT_EQ(IO_InputState.keyHeld[65], 0);
    EXPECT_EQ(Test("action_if_question", {Str("Really#sure?")}), 0);
    IO_InputState.keyHeld[65] = 1;
    Act("action_message", {Str("Hello")});
    EXPECT_EQ(IO_InputState.keyHeld[65], 0);
    // The answers ran out: questions answer No.
    EXPECT_EQ(Test("action_if_question", {Str("Again?")}), 0);
}

// Kept in a function static because RecordSpawn is passed as a plain function pointer and cannot
// capture a test's local list.
std::vector<std::string>& Spawned()
{
    static std::vector<std::string> args;
    return args;
}

// Takes the place of the real process start: it copies the arguments up to the closing null and
// reports success without starting anything.
int RecordSpawn(pid_t* pid, const char*, const char*, char* const argv[])
{
    for (int i = 0; argv[i]; ++i) Spawned().emplace_back(argv[i]);
    *pid = 0;
    return 0;
}

TEST_F(Actions, WebpageOpensOnlyWebAddressesWithoutAShell)
{
    const PlatformSpawnFn previous = Platform_SetSpawnFunction(RecordSpawn);
    Spawned().clear();
    Act("action_webpage", {Str("https://example.com/a?b=1")});
    // The address is an argument of its own next to the program name, so no shell gets to
    // interpret characters such as "?" or "&".
    EXPECT_EQ(Spawned(), (std::vector<std::string>{"xdg-open", "https://example.com/a?b=1"}));
    EXPECT_EQ(LastError(), "");
    // Refused in turn: a file address, a local path, a script address, an address with a space, an
    // empty string and a number. Nothing may be started for any of them, and the failure is
    // reported.
    for (Val address : {Str("file:///etc/passwd"), Str("/usr/bin/xterm"), Str("javascript:alert(1)"),
                        Str("https://a b"), Str(""), Real(3)}) {
        Spawned().clear();
        Error_Reset();
        g_ErrorOptions.headless = true;
        Act("action_webpage", {address});
        EXPECT_TRUE(Spawned().empty()) << Show(address);
        EXPECT_NE(LastError().find("Failed to open the webpage."), std::string::npos) << Show(address);
    }
    // Puts the previous function back, since the replacement is shared by the whole program.
    Platform_SetSpawnFunction(previous);
}

// A static list for the same reason as Spawned: the sleep function below captures nothing.
std::vector<int64_t>& Slept()
{
    static std::vector<int64_t> micros;
    return micros;
}

TEST_F(Actions, SleepRoundsToWholeMicrosecondsUpToThreeSeconds)
{
    // The recorder replaces the real sleep, so the long values cost no time.
    const SleepFn previous = Game_SetSleep([](int64_t micros) { Slept().push_back(micros); });
    Slept().clear();
    // Eight calls leave five entries: 2.5 ms is 2500, 0.0025 ms is 2.5 and rounds to 2, 0.0015 ms
    // gives 2, and the two long ones are held to 3000000. The values that come to 0 or less do not
    // reach the sleep function at all.
    for (double ms : {2.5, 0.0025, 0.0005, 0.0015, 0.0, -4.0, 5000.0, 1e300})
        Act("action_sleep", {Real(ms), Real(0)});
    Game_SetSleep(previous);
    // Halves go to even: 0.5 to 0, 1.5 to 2.
    EXPECT_EQ(Slept(), (std::vector<int64_t>{2500, 2, 2, 3000000, 3000000}));
}

TEST_F(Actions, MissingResourcesAreReported)
{
    struct Case {
        const char* name;
        std::vector<Val> args;
        const char* report;
    };
    // Resource 40 does not exist in this small game, so each action has to report it in its own
    // words.
    const Case cases[] = {
        {"action_draw_sprite", {Real(40), Real(0), Real(0), Real(-1)}, "Trying to draw a non-existing sprite."},
        {"action_draw_background", {Real(40), Real(0), Real(0), Real(0)}, "Trying to draw a non-existing background."},
        {"action_replace_sprite", {Real(40), Str("a.png"), Real(1)}, "Trying to replace non-existing resource."},
        {"action_replace_background", {Real(40), Str("a.png")}, "Trying to replace non-existing resource."},
        {"action_replace_sound", {Real(40), Str("a.wav")}, "Trying to replace non-existing resource."},
        {"action_set_sprite", {Real(40), Real(2)}, "Setting instance to non-existing sprite: 40"},
    };
    for (const Case& c : cases) {
        // Three rows share one message, so without this reset a text left by one of them could
        // hide a missing report in the next.
        Error_Reset();
        g_ErrorOptions.headless = true;
        Act(c.name, c.args);
        EXPECT_NE(LastError().find(c.report), std::string::npos) << c.name;
    }
    EXPECT_EQ(self->image_xscale, 1.0f);  // the failed set_sprite scales nothing
}

TEST_F(Actions, CaptionActionSetsTheShowFlagsAndCaptions)
{
    // The built-in variables are registered before they get their start values, and the end of the
    // test undoes the two in the opposite order.
    BuiltinVar_RegisterAll();
    RunnerVar_SetStartValues();
    // Three pairs of show flag and caption, for score, lives and health. Score is switched off,
    // yet its caption is stored all the same.
    Act("action_set_caption", {Real(0), Str("Points: "), Real(1), Str("Ships: "), Real(1), Str("Shield: ")});
    EXPECT_FALSE(g_ShowScore);
    EXPECT_TRUE(g_ShowLives);
    EXPECT_TRUE(g_ShowHealth);
    EXPECT_STREQ(g_CaptionScore->text, "Points: ");
    EXPECT_STREQ(g_CaptionLives->text, "Ships: ");
    EXPECT_STREQ(g_CaptionHealth->text, "Shield: ");
    RunnerVar_Free();
    BuiltinVar_FreeAll();
}

}  // namespace
