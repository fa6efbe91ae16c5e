// The pyrels and the shared screens of the game itself, driven by
// scenarios in the test build's pyrel: merges of the player's colours,
// homing, dust and clean-up, the shared scripts, fades, the curtain, the
// cursor and the work-in-progress mark. Unless a test says otherwise it
// plays in rm_Survival entered empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Harness_TestSupport.h"

using namespace harness_test;

namespace {

// Counts of one object in a dumps line ("obj_X":n), 0 when absent.
int CountOf(const std::string& line, const std::string& object)
{
    const std::string key = "\"" + object + "\":";
    const size_t at = line.find(key);
    return at == std::string::npos ? 0 : std::stoi(line.substr(at + key.size()));
}

// How often the text occurs in the line.
int Occurrences(const std::string& line, const std::string& text)
{
    int n = 0;
    for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++n;
    return n;
}

// The values of one member of every entry of a vars line, in order.
std::vector<std::string> Members(const std::string& line, const std::string& member)
{
    std::vector<std::string> values;
    const std::string key = "\"" + member + "\":";
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
        const size_t start = at + key.size();
        values.push_back(line.substr(start, line.find_first_of(",}", start) - start));
    }
    return values;
}

const char* const kSurvival = "at 0 room rm_Survival empty\n";

// A still pyrel at (x, y) with a label.
std::string StillPyrel(const std::string& object, double x, double y, const std::string& label)
{
    return "at 0 create " + object + " " + std::to_string(x) + " " + std::to_string(y) + " as " + label +
           "\nat 0 set " + label + ".speed 0\n";
}

// ---- merges ---------------------------------------------------------------------------------

struct MergeRow {
    const char* higher;
    const char* lower;
    double lookAhead;  // the higher colour's speed
    const char* fanObject;
    std::vector<std::string> directions;  // in creation order
    int charge;
    int specks;
    int standing = 0;  // members of combo 2: the standing Yellow
};

TEST_F(GameHarness, EachPlayerMergeRuleFiresItsFanChargeAndDust)
{
    const std::vector<MergeRow> rows = {
        {"obj_Pyrel_Green", "obj_Pyrel_White", 5, "obj_Pyrel_White", {"18.75", "0", "341.25"}, 6, 1},
        {"obj_Pyrel_Yellow", "obj_Pyrel_White", 2.5, "obj_Pyrel_Green", {"90", "270", "0", "180"}, 6, 1},
        // The third Yellow stands still (direction 0, speed 0).
        {"obj_Pyrel_Red", "obj_Pyrel_White", 1.25, "obj_Pyrel_Yellow", {"135", "45", "0", "225", "315"}, 6, 2, 1},
        {"obj_Pyrel_Yellow", "obj_Pyrel_Green", 2.5, "obj_Pyrel_White",
         {"142.5", "161.25", "180", "198.75", "217.5"}, 10, 2},
        {"obj_Pyrel_Red", "obj_Pyrel_Green", 1.25, "obj_Pyrel_Green", {"120", "90", "60", "240", "270", "300"}, 10, 3},
        {"obj_Pyrel_Red", "obj_Pyrel_Yellow", 1.25, "obj_Pyrel_White",
         {"37.5", "25", "12.5", "0", "347.5", "335", "322.5"}, 14, 3},
    };
    for (const MergeRow& row : rows) {
        SCOPED_TRACE(std::string(row.lower) + " into " + row.higher);
        // An active higher pyrel, a lower shot in its look-ahead, a bar.
        const std::string scenario = std::string(kSurvival) + "at 0 create obj_Laserbar 0 0 as bar\n" +
                                     "at 0 set bar.charge 0\n" + StillPyrel(row.higher, 300, 200, "hi") +
                                     "at 0 set hi.active 1\n" + StillPyrel(row.lower, 300 + row.lookAhead, 200, "lo") +
                                     "at 1 dump counts\n"
                                     "at 1 dump vars obj_Pyrel direction xstart ystart combo cp\n"
                                     "at 1 get bar.charge\n";
        const ScenarioRun r = Run(scenario);
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        ASSERT_EQ(r.lines.size(), 3u) << r.run.output;
        const std::string& counts = r.lines[0];
        // Only the fan is left: both originals are gone.
        EXPECT_EQ(CountOf(counts, row.fanObject), static_cast<int>(row.directions.size())) << counts;
        if (std::string(row.fanObject) != row.higher) {
            EXPECT_EQ(CountOf(counts, row.higher), 0) << counts;
        }
        if (std::string(row.fanObject) != row.lower) {
            EXPECT_EQ(CountOf(counts, row.lower), 0) << counts;
        }
        EXPECT_EQ(CountOf(counts, "obj_laser_dust"), row.specks) << counts;
        const std::string& vars = r.lines[1];
        EXPECT_EQ(Occurrences(vars, "\"object\":"), static_cast<int>(row.directions.size())) << vars;
        EXPECT_EQ(Members(vars, "direction"), row.directions) << vars;
        // Every member starts at the merger's place, a merge product (the
        // standing Yellow's combo is 2).
        for (const std::string& x : Members(vars, "xstart")) EXPECT_EQ(x, "300");
        for (const std::string& y : Members(vars, "ystart")) EXPECT_EQ(y, "200");
        for (const std::string& cp : Members(vars, "cp")) EXPECT_EQ(cp, "0");
        EXPECT_EQ(Occurrences(vars, "\"combo\":2"), row.standing) << vars;
        EXPECT_EQ(Occurrences(vars, "\"combo\":1"), static_cast<int>(row.directions.size()) - row.standing) << vars;
        EXPECT_EQ(r.lines[2], R"({"frame":1,"get":"bar.charge","value":)" + std::to_string(row.charge) + "}");
    }
}

// A new Green cannot merge in its first four steps; in its fifth it does.
TEST_F(GameHarness, ANewPyrelMergesFromItsFifthStep)
{
    const ScenarioRun r = Run(std::string(kSurvival) + StillPyrel("obj_Pyrel_Green", 300, 200, "g") +
                              StillPyrel("obj_Pyrel_White", 305, 200, "w") + "from 1 to 5 dump counts\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 5u) << r.run.output;
    for (int frame = 1; frame <= 4; ++frame) {
        EXPECT_EQ(CountOf(r.lines[frame - 1], "obj_Pyrel_Green"), 1) << r.lines[frame - 1];
        EXPECT_EQ(CountOf(r.lines[frame - 1], "obj_Pyrel_White"), 1) << r.lines[frame - 1];
    }
    EXPECT_EQ(CountOf(r.lines[4], "obj_Pyrel_Green"), 0) << r.lines[4];
    EXPECT_EQ(CountOf(r.lines[4], "obj_Pyrel_White"), 3) << r.lines[4];
}

// A Yellow whose look-ahead holds a White and a Green runs both rules: two
// fans, both charges; only the partner it found goes with it.
TEST_F(GameHarness, AYellowMeetingTwoColoursRunsBothRules)
{
    const ScenarioRun r = Run(std::string(kSurvival) + "at 0 create obj_Laserbar 0 0 as bar\nat 0 set bar.charge 0\n" +
                              StillPyrel("obj_Pyrel_Yellow", 300, 200, "y") + "at 0 set y.active 1\n" +
                              StillPyrel("obj_Pyrel_White", 302.5, 200, "w") +
                              StillPyrel("obj_Pyrel_Green", 302.5, 200, "g") +
                              "at 1 dump vars obj_Pyrel_Green speed\nat 1 dump vars obj_Pyrel_White speed\n"
                              "at 1 get bar.charge\nat 1 dump counts\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 4u) << r.run.output;
    EXPECT_EQ(Occurrences(r.lines[0], "\"speed\":5"), 4) << r.lines[0];
    EXPECT_EQ(Occurrences(r.lines[1], "\"speed\":10"), 5) << r.lines[1];
    EXPECT_EQ(r.lines[2], R"({"frame":1,"get":"bar.charge","value":16})");
    // One of the two originals flies on (stands, here).
    EXPECT_EQ(CountOf(r.lines[3], "obj_Pyrel_Green") + CountOf(r.lines[3], "obj_Pyrel_White"), 10) << r.lines[3];
    EXPECT_EQ(CountOf(r.lines[3], "obj_Pyrel_Yellow"), 0) << r.lines[3];
}

// White into Red leaves a standing Yellow of combo 2 that goes 300 steps on.
TEST_F(GameHarness, TheStandingYellowOfWhiteIntoRedGoesAfter300Steps)
{
    const ScenarioRun r = Run(std::string(kSurvival) + StillPyrel("obj_Pyrel_Red", 300, 200, "r") +
                              "at 0 set r.active 1\n" + StillPyrel("obj_Pyrel_White", 301.25, 200, "w") +
                              "at 1 dump vars obj_Pyrel_Yellow combo speed\n"
                              "at 300 dump vars obj_Pyrel_Yellow combo speed\n"
                              "at 301 dump vars obj_Pyrel_Yellow combo speed\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 3u) << r.run.output;
    EXPECT_EQ(Occurrences(r.lines[0], "\"combo\":2,\"speed\":0"), 1) << r.lines[0];
    // The four flying ones have left the room by then.
    EXPECT_EQ(Members(r.lines[1], "combo"), std::vector<std::string>{"2"}) << r.lines[1];
    EXPECT_EQ(r.lines[2], R"({"frame":301,"vars":[]})");
}

TEST_F(GameHarness, OneColourNeverMergesWithItself)
{
    const ScenarioRun r = Run(std::string(kSurvival) + StillPyrel("obj_Pyrel_Green", 300, 200, "a") +
                              "at 0 set a.active 1\n" + StillPyrel("obj_Pyrel_Green", 305, 200, "b") +
                              "at 0 set b.active 1\nat 8 dump counts\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 1u) << r.run.output;
    EXPECT_EQ(CountOf(r.lines[0], "obj_Pyrel_Green"), 2) << r.lines[0];
}

// ---- creation ---------------------------------------------------------------------------

// initPyrel: the colour's speed in the given direction; a player's shot has
// combo 0 and cp 1, a merge product combo 1 and cp 0 (tested against 0.5).
// The caller's type becomes the object passed.
TEST_F(GameHarness, InitPyrelFiresAtTheColoursSpeed)
{
    std::string scenario = std::string(kSurvival) + "at 0 create par_Enemy -500 -500 as caller\n";
    const char* const colours[] = {"obj_Pyrel_White", "obj_Pyrel_Green", "obj_Pyrel_Yellow", "obj_Pyrel_Red"};
    for (const char* colour : colours)
        scenario += std::string("at 0 call initPyrel self caller args 100 200 ") + colour + " 90 0 1 0\n";
    scenario += "at 0 call initPyrel self caller args 100 200 obj_Pyrel_White 0 0.6 0.4 0\n"
                "at 0 dump vars obj_Pyrel speed direction combo cp\nat 0 get caller.type\n";
    const ScenarioRun r = Run(scenario);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> vars = With(r, "vars");
    ASSERT_EQ(vars.size(), 1u) << r.run.output;
    EXPECT_EQ(Members(vars[0], "speed"), (std::vector<std::string>{"10", "5", "2.5", "1.25", "10"})) << vars[0];
    EXPECT_EQ(Members(vars[0], "direction"), (std::vector<std::string>{"90", "90", "90", "90", "0"})) << vars[0];
    EXPECT_EQ(Members(vars[0], "combo"), (std::vector<std::string>{"0", "0", "0", "0", "1"})) << vars[0];
    EXPECT_EQ(Members(vars[0], "cp"), (std::vector<std::string>{"1", "1", "1", "1", "0"})) << vars[0];
    EXPECT_EQ(With(r, "get").back(), R"({"frame":0,"get":"caller.type","value":129})");
}

// Every pyrel collides through its sprite's mask, placed by that sprite's
// origin, and the layers of the Green, Yellow and Red (on the five shades)
// and of the Orange, Blue and Purple are drawn with other origins: each
// layer is drawn at its own origin (where the log shows it) and the
// sprite's origin is its own again at once, so a White and a Gray keep their
// boxes whatever was drawn. Every picker here draws on spr_1_bullet, the
// player's mask.
TEST_F(GameHarness, ShadeLayersLeaveEveryPyrelMaskWhereTheSpriteDataPutsIt)
{
    std::string scenario = std::string(kSurvival) + StillPyrel("obj_Pyrel_White", 300, 100, "w") +
                           StillPyrel("obj_Pyrel_Gray", 300, 400, "gray");
    const char* const drawers[][2] = {{"obj_Pyrel_Green", "g"},  {"obj_Pyrel_Yellow", "y"}, {"obj_Pyrel_Red", "r"},
                                      {"obj_Pyrel_Orange", "o"}, {"obj_Pyrel_Blue", "b"},   {"obj_Pyrel_Purple", "p"}};
    double x = 400;
    for (const auto& [object, label] : drawers) {
        scenario += StillPyrel(object, x, 200, label);
        x += 60;
    }
    for (const char* label : {"w", "g", "y", "r"})
        for (const char* picker : {"shadePicker", "shadePicker2", "shadePicker3", "shadePicker4"})
            scenario += std::string("at 0 set ") + label + "." + picker + " 0\n";
    scenario += "at 0 dump draws\n";
    for (const char* sprite : {"spr_1_bullet", "spr_2_bullet", "spr_5_bullet", "spr_Enemy_Bullet1"})
        for (const char* call : {"sprite_get_xoffset", "sprite_get_yoffset"})
            scenario += std::string("at 1 call ") + call + " args " + sprite + "\n";
    scenario += "at 2 get w.bbox_left\nat 2 get w.bbox_top\nat 2 get gray.bbox_left\nat 2 get gray.bbox_top\n";
    const ScenarioRun r = Run(scenario);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    // The Red's four layers, at their places around it (x 520).
    const std::string draws = With(r, "draws").front();
    EXPECT_EQ(Occurrences(draws, "\"sprite\":\"spr_1_bullet\""), 1 + 2 + 3 + 4) << draws;
    for (const char* place : {"\"x\":517.5,\"y\":197.5", "\"x\":522.5,\"y\":200", "\"x\":517.5,\"y\":202.5",
                              "\"x\":515,\"y\":200"})
        EXPECT_EQ(Occurrences(draws, place), 1) << place;
    std::vector<std::string> results;
    for (const std::string& line : With(r, "call")) results.push_back(line.substr(line.find("\"result\":")));
    EXPECT_EQ(results, (std::vector<std::string>{"\"result\":19}", "\"result\":6}", "\"result\":19}", "\"result\":6}",
                                                "\"result\":19}", "\"result\":6}", "\"result\":12}",
                                                "\"result\":12}"}));
    // spr_1_bullet's box from (15, 2), spr_Enemy_Bullet1's the whole frame.
    const std::vector<std::string> got = With(r, "get");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[0].find("\"value\":296"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("\"value\":96"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("\"value\":288"), std::string::npos) << got[2];
    EXPECT_NE(got[3].find("\"value\":388"), std::string::npos) << got[3];
}

// ---- homing, dust, clean-up ---------------------------------------------------------------

TEST_F(GameHarness, HomingNotchesTowardTheEnemyEverySecondStep)
{
    const std::string white = "at 0 create obj_Pyrel_White 100 200 as w\nat 0 set w.seeking 1\n"
                              "from 1 to 4 dump vars w\n";
    const ScenarioRun homing = Run(std::string(kSurvival) + "at 0 create par_Enemy 800 100\n" + white);
    EXPECT_EQ(homing.run.exitCode, 0) << homing.run.output;
    ASSERT_EQ(homing.lines.size(), 4u) << homing.run.output;
    // 10 a step of its motion and 10 / 3 of its own; 3 up every second step.
    const std::vector<std::pair<std::string, std::string>> places = {
        {"113.333336", "200"}, {"126.666672", "197"}, {"140", "197"}, {"153.333328", "194"}};
    for (size_t k = 0; k < places.size(); ++k) {
        EXPECT_EQ(Members(homing.lines[k], "x"), std::vector<std::string>{places[k].first}) << homing.lines[k];
        EXPECT_EQ(Members(homing.lines[k], "y"), std::vector<std::string>{places[k].second}) << homing.lines[k];
    }
    const ScenarioRun straight = Run(std::string(kSurvival) + white);
    ASSERT_EQ(straight.lines.size(), 4u) << straight.run.output;
    EXPECT_EQ(Members(straight.lines[3], "x"), std::vector<std::string>{"140"}) << straight.lines[3];
    EXPECT_EQ(Members(straight.lines[3], "y"), std::vector<std::string>{"200"}) << straight.lines[3];
}

// Under accelerate: the pyrel's own speed once more each step, a notch of
// chaseSpeed (2) in the 13th step, once the timer exceeds updateTime (12).
TEST_F(GameHarness, AcceleratedPyrelsDoubleTheirSpeedAndNotchRarely)
{
    const ScenarioRun r = Run(std::string(kSurvival) + "at 0 create par_Enemy 900 100\n"
                                                       "at 0 create obj_Pyrel_White 100 200 as w\n"
                                                       "at 0 set w.accelerate 1\n"
                                                       "at 1 dump vars w\nat 12 dump vars w\nat 13 dump vars w\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 3u) << r.run.output;
    EXPECT_EQ(Members(r.lines[0], "x"), std::vector<std::string>{"120"}) << r.lines[0];
    EXPECT_EQ(Members(r.lines[1], "y"), std::vector<std::string>{"200"}) << r.lines[1];
    EXPECT_EQ(Members(r.lines[2], "x"), std::vector<std::string>{"360"}) << r.lines[2];
    EXPECT_EQ(Members(r.lines[2], "y"), std::vector<std::string>{"198"}) << r.lines[2];
}

// Gone once more than 50 pixels outside the room, on each side.
TEST_F(GameHarness, APyrelLeavesTheGameFiftyPixelsOutsideTheRoom)
{
    struct Place {
        double x, y;
        bool stays;
    };
    const std::vector<Place> places = {{1010, 200, true},  {1010.5, 200, false}, {-50, 200, true},
                                       {-50.5, 200, false}, {300, 530, true},     {300, 530.5, false},
                                       {300, -50, true},    {300, -50.5, false}};
    for (const Place& p : places) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        const ScenarioRun r = Run(std::string(kSurvival) + StillPyrel("obj_Pyrel_Green", p.x, p.y, "g") +
                                  "at 1 dump counts\n");
        ASSERT_EQ(r.lines.size(), 1u) << r.run.output;
        EXPECT_EQ(CountOf(r.lines[0], "obj_Pyrel_Green"), p.stays ? 1 : 0) << r.lines[0];
    }
}

// More than 50 specks on screen: half as many, rounded to even.
TEST_F(GameHarness, DustIsHalvedAboveFiftySpecks)
{
    std::string scenario = std::string(kSurvival) + "at 0 create par_Enemy 300 200 as at\n";
    for (int i = 0; i < 60; ++i) scenario += "at 0 create obj_laser_dust 10 10\n";
    for (int n = 1; n <= 3; ++n)
        scenario += "at 0 call createDust self at args " + std::to_string(n) + "\nat 0 dump counts\n";
    const ScenarioRun r = Run(scenario);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> counts = With(r, "counts");
    ASSERT_EQ(counts.size(), 3u) << r.run.output;
    EXPECT_EQ(CountOf(counts[0], "obj_laser_dust"), 60);
    EXPECT_EQ(CountOf(counts[1], "obj_laser_dust"), 61);
    EXPECT_EQ(CountOf(counts[2], "obj_laser_dust"), 63);
}

// ---- shared scripts -------------------------------------------------------------------------

// The scripts are called through script_execute: the runner's built-ins of
// the same names come first by name. The objFlox the game's start-up made
// is destroyed first, so that the one made here is the only one.
TEST_F(GameHarness, SharedScriptsAnswerAsTheGameNeeds)
{
    const ScenarioRun r = Run("at 0 call flox_get as started\nat 0 call instance_destroy self started\n"
                              "at 0 call script_execute args object_get_depth objFlox\n"
                              "at 0 call script_execute args object_get_depth obj_Fade\n"
                              "at 0 call script_execute args object_get_depth -1\n"
                              "at 0 call script_execute args object_get_depth 100000\n"
                              "at 0 call script_execute args instance_create 5 6 objFlox as flox\n"
                              "at 0 get flox.depth\n"
                              "at 0 call script_execute args Choose 20 20 20 20 19\n"
                              "at 0 call script_execute args CalculateBounds -30\n"
                              "at 0 call script_execute args CalculateBounds 720\n"
                              "at 0 call script_execute args CalculateBounds 359.5\n"
                              "at 1 dump dialogs\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    std::vector<std::string> results;
    for (const std::string& line : With(r, "result"))
        if (line.find(R"("call":"script_execute")") != std::string::npos) results.push_back(line);
    ASSERT_EQ(results.size(), 9u) << r.run.output;
    const std::vector<std::string> expected = {"999999", "0", "0", "0", "", "null", "330", "0", "359.5"};
    for (size_t k = 0; k < expected.size(); ++k) {
        if (expected[k].empty()) continue;
        EXPECT_EQ(results[k], R"({"frame":0,"call":"script_execute","result":)" + expected[k] + "}") << k;
    }
    EXPECT_EQ(With(r, "get").front(), R"({"frame":0,"get":"flox.depth","value":999999})");
    EXPECT_EQ(With(r, "dialogs").front(),
              R"({"frame":1,"dialogs":[{"kind":"message","caption":"Pyrel | Duskwright Games","text":"Not 100",)"
              R"("answer":"ok"}]})");
}

// Animate on a four-frame sprite: a loop restarts at 0 exactly (the
// overshoot dropped); without looping it falls back to the last frame, completed.
TEST_F(GameHarness, AnimateLoopsOrStopsOnTheLastFrame)
{
    for (const char* loop : {"1", "0"}) {
        SCOPED_TRACE(loop);
        std::string scenario = std::string(kSurvival) + "at 0 create par_Enemy 0 0 as a\nat 0 set a.subImage 0\n";
        for (int k = 0; k < 7; ++k)
            scenario += std::string("at 0 call Animate self a args spr_Pyrel_Mini 0.75 ") + loop + "\nat 0 get a.subImage\n";
        scenario += "at 0 get a.animationCompleted\nat 0 get a.spriteIndex\n";
        const ScenarioRun r = Run(scenario);
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        std::vector<std::string> positions;
        for (const std::string& line : With(r, "get")) positions.push_back(line.substr(line.find("\"value\":") + 8));
        ASSERT_EQ(positions.size(), 9u) << r.run.output;
        const std::vector<std::string> looping = {"0.75}", "1.5}", "2.25}", "3}", "3.75}", "0}", "0.75}", "null}", "6}"};
        // Past the end it falls back to the last frame, then creeps on again.
        const std::vector<std::string> once = {"0.75}", "1.5}", "2.25}", "3}", "3.75}", "3}", "3.75}", "1}", "6}"};
        EXPECT_EQ(positions, std::string(loop) == "1" ? looping : once);
    }
}

// A shake of 12 steps: 11 random-walk steps of the port, the 12th puts it
// back and clears the caller's flag. Magnitude 1 never moves it vertically
// (both bounds truncate to 0) and moves it at most a pixel a step across.
TEST_F(GameHarness, AScreenShakeWalksThePortAndEndsAtZero)
{
    std::string scenario = std::string(kSurvival) + "at 0 seed 5\nat 0 create par_Enemy 0 0 as a\n"
                                                    "at 0 set a.shakeTimer 0\nat 0 set a.shake 1\n";
    for (int k = 0; k < 12; ++k)
        scenario += "at 0 call screenShake self a args 12 1\nat 0 call view_get_xport args 0\n"
                    "at 0 call view_get_yport args 0\n";
    scenario += "at 0 get a.shake\nat 0 get a.shakeTimer\n";
    const ScenarioRun r = Run(scenario);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    std::vector<int> across, down;
    for (const std::string& line : With(r, "call")) {
        if (line.find("view_get_") == std::string::npos) continue;
        const int value = std::stoi(line.substr(line.find("\"result\":") + 9));
        (line.find("xport") != std::string::npos ? across : down).push_back(value);
    }
    ASSERT_EQ(across.size(), 12u) << r.run.output;
    ASSERT_EQ(down.size(), 12u);
    for (size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(down[k], 0) << k;
        const int before = k == 0 ? 0 : across[k - 1];
        if (k < 11) {
            EXPECT_LE(std::abs(across[k] - before), 1) << k;
        }
    }
    EXPECT_EQ(across[11], 0);
    EXPECT_EQ(With(r, "get"), (std::vector<std::string>{R"({"frame":0,"get":"a.shake","value":0})",
                                                        R"({"frame":0,"get":"a.shakeTimer","value":0})"}));
}

// ---- fades, curtain, cursor, mark -------------------------------------------------------------

TEST_F(GameHarness, AFadeDarkensChangesTheRoomAndClears)
{
    const ScenarioRun r = Run("at 0 call script_execute args fadeTransition rm_Menu 0\n"
                              "at 0 call script_execute args fadeTransition rm_Survival 0\n"
                              "at 1 dump counts\n"
                              "at 19 dump room\nat 20 dump room\n"
                              "at 20 get obj_Fade.a\n"
                              "at 39 dump counts\nat 40 dump counts\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 8u) << r.run.output;
    // Two calls in a frame: one fade, to the first call's room.
    EXPECT_EQ(CountOf(r.lines[2], "obj_Fade"), 1) << r.lines[2];
    EXPECT_EQ(r.lines[3], R"({"frame":19,"room":{"index":0,"name":"rm_DuskwrightIntro"}})");
    EXPECT_EQ(r.lines[4], R"({"frame":20,"room":{"index":1,"name":"rm_Menu"}})");
    EXPECT_EQ(r.lines[5], R"({"frame":20,"get":"obj_Fade.a","values":[1]})");
    EXPECT_EQ(CountOf(r.lines[6], "obj_Fade"), 1) << r.lines[6];
    EXPECT_EQ(CountOf(r.lines[7], "obj_Fade"), 0) << r.lines[7];
}

// A fade ends every super combo first.
TEST_F(GameHarness, AFadeEndsEverySuperCombo)
{
    const ScenarioRun r = Run(std::string(kSurvival) + "at 0 create par_SuperCombo 100 100\n"
                                                       "at 0 create obj_SC_GGW 200 100\n"
                                                       "at 0 create obj_SC_RRY 300 100\n"
                                                       "at 1 call script_execute args fadeTransition rm_Menu 0\n"
                                                       "at 2 dump counts\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> counts = With(r, "counts");
    ASSERT_EQ(counts.size(), 1u) << r.run.output;
    for (const char* effect : {"par_SuperCombo", "obj_SC_GGW", "obj_SC_RRY"})
        EXPECT_EQ(CountOf(counts[0], effect), 0) << effect << " " << counts[0];
    EXPECT_EQ(CountOf(counts[0], "obj_Fade"), 1) << counts[0];
}

TEST_F(GameHarness, AFadeWithRestartEntersTheSameRoomAgain)
{
    const ScenarioRun r = Run(std::string(kSurvival) + DefaultBindings(0) + "at 0 create par_Enemy 0 0\n"
                                                       "at 0 call script_execute args fadeTransition rm_Menu 1\n"
                                                       "at 20 dump room\nat 20 dump counts\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 3u) << r.run.output;
    EXPECT_EQ(r.lines[1], R"({"frame":20,"room":{"index":3,"name":"rm_Survival"}})");
    // The room started afresh with its own instances: the marker is gone,
    // the persistent fade clears in it.
    EXPECT_EQ(CountOf(r.lines[2], "par_Enemy"), 0) << r.lines[2];
    EXPECT_EQ(CountOf(r.lines[2], "obj_Daz"), 1) << r.lines[2];
    EXPECT_EQ(CountOf(r.lines[2], "obj_Fade"), 1) << r.lines[2];
}

// 38 pixels in its first step (4 % of the way), the last pixels one at a
// time; it arrives at the centre and knows it one step later.
TEST_F(GameHarness, TheCurtainSlidesToTheCentreAndStops)
{
    const ScenarioRun r = Run("at 0 room rm_Menu empty\nat 0 create obj_blackbox 100 100 as box\n"
                              "at 0 dump vars box\nat 1 dump vars box\n"
                              "from 114 to 116 dump vars box inFinalPosition\nat 170 dump vars box inFinalPosition\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    ASSERT_EQ(r.lines.size(), 6u) << r.run.output;
    EXPECT_EQ(Members(r.lines[0], "x"), std::vector<std::string>{"-480"});
    EXPECT_EQ(Members(r.lines[0], "y"), std::vector<std::string>{"240"});
    EXPECT_EQ(Members(r.lines[1], "x"), std::vector<std::string>{"-442"});
    const std::vector<std::pair<std::string, std::string>> end = {{"479", "0"}, {"480", "0"}, {"480", "1"}, {"480", "1"}};
    for (size_t k = 0; k < end.size(); ++k) {
        EXPECT_EQ(Members(r.lines[2 + k], "x"), std::vector<std::string>{end[k].first}) << r.lines[2 + k];
        EXPECT_EQ(Members(r.lines[2 + k], "inFinalPosition"), std::vector<std::string>{end[k].second})
            << r.lines[2 + k];
    }
}

// The work-in-progress mark from the first frame on, in the logo room and
// in the menu entered from it; the game's cursor in place of the system's.
TEST_F(GameHarness, TheMarkAndTheCursorShowInTheScreens)
{
    const std::string mark = R"({"sprite":"spr_Work_In_Progress","frame":0,"x":674,"y":20,"xscale":1,"yscale":1,)"
                             R"("angle":0,"colour":16777215,"alpha":0.600000024})";
    const ScenarioRun r = Run("at 0 dump draws\nat 1 room rm_Menu\nat 1 mouse move 100 120\nat 2 dump draws\n"
                              "at 3 dump vars obj_mouse depth\nat 3 call window_get_cursor\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> draws = With(r, "draws");
    ASSERT_EQ(draws.size(), 2u) << r.run.output;
    EXPECT_NE(draws[0].find(mark), std::string::npos) << draws[0];
    EXPECT_NE(draws[1].find(mark), std::string::npos) << draws[1];
    EXPECT_NE(draws[1].find(R"({"sprite":"spr_mouse")"), std::string::npos) << draws[1];
    const std::vector<std::string> vars = With(r, "vars");
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_NE(vars[0].find(R"("x":100,"y":120,"depth":-9999)"), std::string::npos) << vars[0];
    EXPECT_EQ(With(r, "call").back(), R"({"frame":3,"call":"window_get_cursor","result":-1})");
}

}  // namespace
