// The story intro, the stage 1 controller and boss 1 in the game program,
// driven by harness scenarios. The story room is entered by a room line at
// frame 1, so its step n runs in frame n. The stage controller, the boss
// and its warning are made by the harness at the start of a frame, so
// their step n runs in frame n + (creation frame) - 1 and what a step makes
// is seen at the start of the next frame.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Game_Assets.h"
#include "Harness_TestSupport.h"

using namespace harness_test;

namespace {

std::string F(int frame) { return std::to_string(frame); }

struct GameRun : ScenarioRun {
    // The JSON text of a get at the frame ("values":[v] of an object: v).
    std::string Got(const std::string& what, int frame) const
    {
        const std::regex get("^\\{\"frame\":" + F(frame) + ",\"get\":\"" + std::regex_replace(what, std::regex("\\."), "\\.") +
                             "\",\"values?\":\\[?(.*?)\\]?\\}$");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, get)) return m[1];
        return "(none)";
    }
    double Number(const std::string& what, int frame) const
    {
        const std::string text = Got(what, frame);
        if (text == "(none)" || text.empty() || text[0] == '"' || text == "null") {
            ADD_FAILURE() << "no number for " << what << " at frame " << frame << ": " << text;
            return -1e300;
        }
        return std::stod(text);
    }
    // The results of the frame's calls, in the order the scenario makes them.
    // The last call's result at the frame, "(none)" without one.
    std::string LastCall(int frame) const
    {
        const std::vector<std::string> all = Calls(frame);
        return all.empty() ? "(none)" : all.back();
    }
    std::vector<std::string> Calls(int frame) const
    {
        std::vector<std::string> results;
        const std::string head = "{\"frame\":" + F(frame) + ",\"call\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) {
                const size_t at = line.find("\"result\":");
                results.push_back(line.substr(at + 9, line.size() - at - 10));
            }
        return results;
    }
    std::string Dump(const std::string& kind, int frame) const
    {
        const std::string head = "{\"frame\":" + F(frame) + ",\"" + kind + "\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) return line;
        return "";
    }
    int CountOf(const std::string& object, int frame) const
    {
        const std::string line = Dump("counts", frame);
        EXPECT_FALSE(line.empty()) << "no counts at frame " << frame;
        const std::string key = "\"" + object + "\":";
        const size_t at = line.find(key);
        return at == std::string::npos ? 0 : std::stoi(line.substr(at + key.size()));
    }
};

class StoryStageGame : public GameHarness {
protected:
    // The scenario's run (the stage's 14700 frames take a time-out of their
    // own, tests/test_timeouts.cmake).
    GameRun Play(const std::string& scenario)
    {
        GameRun r;
        const std::string out = folder.File("dumps.jsonl");
        r.run = program_test::Finish(program_test::Spawn(PYREL_EXE_PATH, {}, folder, "",
                                                         {"RUNNER_SCENARIO=" + folder.WriteText("scenario.txt", scenario),
                                                          "RUNNER_SCENARIO_OUTPUT=" + out, "ALSOFT_DRIVERS=null"}));
        std::istringstream in(program_test::ReadAll(out));
        for (std::string line; std::getline(in, line);) r.lines.push_back(line);
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(r.run.output.find("ERROR"), std::string::npos) << r.run.output;
        return r;
    }
};

// ---- story intro ------------------------------------------------------------------------

const std::string kStory = "at 1 room rm_Story_1\n";

std::string SectionAt(int frame) { return "at " + F(frame) + " get con_Story_1.section\n"; }

TEST_F(StoryStageGame, WithoutInputTheSlidesLast540240660And540StepsThenTheFadeIsAsked)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "thousands of frames: runs in the release test tree";
#endif
    // The section after step s is read at frame s + 1.
    const int changes[] = {541, 781, 1441, 1981};
    std::string s = kStory + "at 2 dump draws\n";
    for (int step : changes) s += SectionAt(step) + SectionAt(step + 1);
    s += "at 1981 call instance_number args obj_Fade\nat 1982 call instance_number args obj_Fade\n"
         "at 2030 dump room\n";
    const GameRun r = Play(s);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.Number("con_Story_1.section", changes[k]), k) << changes[k];
        EXPECT_EQ(r.Number("con_Story_1.section", changes[k] + 1), k + 1) << changes[k];
    }
    EXPECT_EQ(r.Calls(1981), std::vector<std::string>{"0"});
    EXPECT_EQ(r.Calls(1982), std::vector<std::string>{"1"});
    EXPECT_NE(r.Dump("room", 2030).find("\"rm_Menu\""), std::string::npos) << r.Dump("room", 2030);
    // The first picture across the upper half: its bottom middle at the room's centre.
    const std::string draws = r.Dump("draws", 2);
    EXPECT_NE(draws.find(R"("sprite":"spr_Story_1","frame":0,"x":480,"y":240)"), std::string::npos) << draws;
}

TEST_F(StoryStageGame, AnyKeyOrButtonPressAdvancesOneSlideAStep)
{
    const GameRun r = Play(kStory +
                           // a key in the room's first step: spr_Story_1 is never drawn
                           "at 1 key press vk_space\nat 1 dump draws\n" + SectionAt(2) +
                           // a held key: once
                           "at 5 key hold A\n" + SectionAt(20) + "at 20 key release A\n" +
                           // a key and a click in one step: once
                           "at 22 key press B\nat 22 mouse press left\n" + SectionAt(24) +
                           // the fourth slide: the fade at once, then later inputs count on
                           "at 26 mouse press right\n" + SectionAt(27) +
                           "at 27 call instance_number args obj_Fade\n"
                           "at 28 key press vk_enter\nat 30 key press C\n" + SectionAt(31) +
                           "at 31 get con_Story_1.spriteIndex\nat 31 get obj_StoryFrame.spriteIndex\n"
                           "at 31 call instance_number args obj_Fade\nat 70 dump room\n");
    const std::string first = r.Dump("draws", 1);
    EXPECT_NE(first.find("\"spr_Story_2\""), std::string::npos) << first;
    EXPECT_EQ(first.find("\"spr_Story_1\""), std::string::npos) << first;
    EXPECT_EQ(r.Number("con_Story_1.section", 2), 1);
    EXPECT_EQ(r.Number("con_Story_1.section", 20), 2);
    EXPECT_EQ(r.Number("con_Story_1.section", 24), 3);
    EXPECT_EQ(r.Number("con_Story_1.section", 27), 4);
    EXPECT_EQ(r.Calls(27), std::vector<std::string>{"1"});
    EXPECT_EQ(r.Number("con_Story_1.section", 31), 6);
    const std::string story4 = F(assets::sprite::spr_Story_4);
    EXPECT_EQ(r.Got("con_Story_1.spriteIndex", 31), story4);
    EXPECT_EQ(r.Got("obj_StoryFrame.spriteIndex", 31), story4);
    EXPECT_EQ(r.Calls(31), std::vector<std::string>{"1"});
    EXPECT_NE(r.Dump("room", 70).find("\"rm_Menu\""), std::string::npos) << r.Dump("room", 70);
}

// The slides listen to device 4 with the bottom button the pad controller
// chose at the room's start: a plain joystick's second button when it is
// the only pad, a controller's first when a controller sits in slot 0.
TEST_F(StoryStageGame, OnlyAJoystickAtSlotFourAdvancesTheSlides)
{
    struct Row {
        const char* name;
        std::string pads;   // plugged before the room starts
        std::string press;  // at frame 5
        int section;        // at frame 8
    };
    const std::vector<Row> rows = {
        {"controller alone, face1", "at 0 pad plug 0 controller\n", "at 5 pad button 0 a down\n", 0},
        {"joystick alone, second button", "at 0 pad plug 0 joystick\n", "at 5 pad button 0 1 down\n", 1},
        {"joystick alone, first button", "at 0 pad plug 0 joystick\n", "at 5 pad button 0 0 down\n", 0},
        {"both, the joystick's first button", "at 0 pad plug 0 controller\nat 0 pad plug 1 joystick\n",
         "at 5 pad button 1 0 down\n", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const GameRun r = Play(row.pads + kStory + row.press + SectionAt(8) + "at 8 get global.dvc\n");
        EXPECT_EQ(r.Number("con_Story_1.section", 8), row.section);
        EXPECT_EQ(r.Got("global.dvc", 8), "4");
    }
}

// ---- stage 1 ------------------------------------------------------------------------------

const std::string kStage = "at 0 seed 7\nat 0 room rm_Stage1\n" + DefaultBindings(0);

// What a key's calls make, by kind.
struct Key {
    int time;
    int pods, clusters, enemy5, enemy8, warning, boss;
};
// The 37 keys in order.
const std::vector<Key> kKeys = {
    {1, 2, 0, 0, 0, 0, 0},   {8, 2, 0, 0, 0, 0, 0},   {13, 2, 0, 0, 0, 0, 0},  {18, 2, 0, 0, 0, 0, 0},
    {23, 2, 0, 1, 0, 0, 0},  {35, 0, 1, 0, 0, 0, 0},  {52, 2, 0, 0, 0, 0, 0},  {55, 2, 0, 0, 0, 0, 0},
    {58, 2, 0, 0, 0, 0, 0},  {61, 1, 0, 0, 0, 0, 0},  {64, 1, 0, 0, 0, 0, 0},  {69, 4, 0, 0, 0, 0, 0},
    {71, 0, 0, 2, 0, 0, 0},  {78, 1, 0, 0, 0, 0, 0},  {84, 1, 0, 0, 0, 0, 0},  {95, 2, 0, 0, 0, 0, 0},
    {105, 2, 0, 0, 0, 0, 0}, {115, 1, 0, 1, 0, 0, 0}, {127, 0, 1, 0, 0, 0, 0}, {140, 1, 0, 0, 1, 0, 0},
    {155, 1, 0, 0, 1, 0, 0}, {170, 1, 0, 0, 1, 0, 0}, {185, 1, 0, 0, 1, 0, 0}, {200, 0, 1, 0, 0, 0, 0},
    {204, 0, 1, 0, 0, 0, 0}, {210, 3, 0, 0, 0, 0, 0}, {226, 1, 0, 0, 0, 0, 0}, {228, 1, 0, 0, 0, 0, 0},
    {230, 1, 0, 0, 0, 0, 0}, {232, 1, 0, 0, 0, 0, 0}, {236, 1, 0, 1, 1, 0, 0}, {244, 0, 0, 1, 2, 0, 0},
    {256, 0, 1, 0, 0, 0, 0}, {260, 0, 1, 0, 0, 0, 0}, {264, 0, 1, 0, 0, 0, 0}, {268, 0, 0, 0, 0, 1, 0},
    {280, 0, 0, 0, 0, 0, 1},
};
// The kinds whose instances a key makes, in the order the scenario counts them.
const char* const kKinds[] = {"obj_pod_enemy2", "obj_cluster_enemy2", "obj_enemy5",
                              "obj_enemy8",     "obj_boss1_warning",  "con_boss1"};

std::string CountKinds(int first, int last)
{
    std::string s;
    for (const char* kind : kKinds)
        s += "from " + F(first) + " to " + F(last) + " call instance_number args " + kind + "\n";
    return s;
}

// The rise of each kind's count from the frame before (0 for a fall).
std::vector<int> Rises(const GameRun& r, int frame)
{
    const std::vector<std::string> now = r.Calls(frame), before = r.Calls(frame - 1);
    std::vector<int> rises;
    for (size_t k = 0; k < now.size() && k < before.size(); ++k)
        rises.push_back(std::max(0, std::stoi(now[k]) - std::stoi(before[k])));
    return rises;
}

// One run from a fresh start to the boss and the ship's death (its health
// bar refilled every frame until then, so no enemy ends the run early).
// The stage's step s runs in frame s - 1, so what it makes is counted at
// frame s.
TEST_F(StoryStageGame, TheStageRunsEachKeyOnItsStepBringsOnTheBossAndKeepsItOnDeath)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "thousands of frames: runs in the release test tree";
#endif
    constexpr int kLast = 14660;
    const GameRun r = Play(kStage + "at 0 create con_stage1 0 0 as s\nat 0 create obj_Daz 0 0 as d\n"
                           "at 0 create obj_Healthbar 0 0 as h\nfrom 0 to 14649 set h.hp 100\n" +
                           CountKinds(0, kLast) + "at 14639 get s.checkpoint\nat 14640 get s.checkpoint\n"
                           "at 14650 set h.hp 0\n"
                           "at 14652 call instance_number args con_stage1\n"
                           "at 14699 call ds_map_secure_load args \"campaign.dat\" as c\n"
                           "at 14699 call ds_map_find_value args c \"Checkpoint\"\nat 14700 end\n");
    std::map<int, std::vector<int>> expected;
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const Key& k = kKeys[i];
        expected[60 * (k.time - static_cast<int>(i))] = {k.pods, k.clusters, k.enemy5, k.enemy8, k.warning, k.boss};
    }
    EXPECT_EQ(expected.begin()->first, 60);
    EXPECT_EQ(expected.count(420), 1u);
    EXPECT_EQ(expected.count(13980), 1u);
    EXPECT_EQ(expected.count(14640), 1u);
    const std::vector<int> none(6, 0);
    for (int frame = 1; frame <= kLast; ++frame) {
        const auto it = expected.find(frame);
        ASSERT_EQ(Rises(r, frame), it == expected.end() ? none : it->second) << "step " << frame;
    }
    EXPECT_EQ(r.Got("s.checkpoint", 14639), "\"\"");
    EXPECT_EQ(r.Got("s.checkpoint", 14640), "\"Boss 1\"");
    EXPECT_EQ(r.LastCall(14652), "0");
    EXPECT_EQ(r.LastCall(14699), "\"Boss 1\"");
}

void WriteCheckpoint(std::string* s, const char* value)
{
    *s += std::string("at 0 call ds_map_create as m\nat 0 call ds_map_replace args m \"Checkpoint\" \"") + value +
          "\"\nat 0 call ds_map_secure_save args m \"campaign.dat\"\nat 0 call ds_map_destroy args m\n";
}

TEST_F(StoryStageGame, ContinueResumesFromTheBossCheckpointOnly)
{
    {
        SCOPED_TRACE("Boss 1");
        std::string s = kStage;
        WriteCheckpoint(&s, "Boss 1");
        s += "at 0 set global.Continue 1\nat 0 create con_stage1 0 0 as s\nat 1 get s.timer\nat 1 get s.cont\n" +
             CountKinds(1, 721);
        const GameRun r = Play(s);
        EXPECT_EQ(r.Number("s.timer", 1), 16021);
        EXPECT_EQ(r.Number("s.cont", 1), 0);
        // Warning on the stage's step 60, boss on 720, nothing else at all.
        for (int frame = 2; frame <= 721; ++frame) {
            std::vector<int> rises(6, 0);
            if (frame == 60) rises[4] = 1;
            if (frame == 720) rises[5] = 1;
            EXPECT_EQ(Rises(r, frame), rises) << "step " << frame;
            const std::vector<std::string> counts = r.Calls(frame);
            ASSERT_EQ(counts.size(), 6u) << "step " << frame;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(counts[k], "0") << kKinds[k] << " step " << frame;
        }
    }
    {
        SCOPED_TRACE("empty checkpoint");
        std::string s = kStage;
        WriteCheckpoint(&s, "");
        s += "at 0 set global.Continue 1\nat 0 create con_stage1 0 0 as s\nat 1 get s.timer\nat 1 get s.cont\n"
             "at 59 call instance_number args obj_pod_enemy2\nat 60 call instance_number args obj_pod_enemy2\n";
        const GameRun r = Play(s);
        EXPECT_EQ(r.Number("s.timer", 1), 1);
        EXPECT_EQ(r.Number("s.cont", 1), 0);
        EXPECT_EQ(r.Calls(59), std::vector<std::string>{"0"});
        EXPECT_EQ(r.Calls(60), std::vector<std::string>{"2"});
    }
    {
        // Nothing is looked up in a map that could not be loaded (no
        // error), and the death's save makes the file anew.
        SCOPED_TRACE("no campaign.dat");
        const GameRun r = Play(kStage + "at 0 call file_delete args \"campaign.dat\"\nat 0 set global.Continue 1\n"
                                        "at 0 create con_stage1 0 0 as s\nat 1 get s.timer\nat 1 get s.checkpoint\n"
                                        "at 2 call instance_destroy args s\n"
                                        "at 3 call ds_map_secure_load args \"campaign.dat\" as c\n"
                                        "at 3 call ds_map_find_value args c \"Checkpoint\"\nat 4 end\n");
        EXPECT_EQ(r.Number("s.timer", 1), 1);
        EXPECT_EQ(r.Got("s.checkpoint", 1), "\"\"");
        EXPECT_EQ(r.LastCall(3), "\"\"");
    }
}

// Each death restarts the room with the fade; the controller's Create and
// Destroy load "campaign.dat" and leave no map behind.
TEST_F(StoryStageGame, TwentyStageDeathsLeaveNoMoreMapsOrParticleSystemsThanOne)
{
    constexpr int kCycle = 30;
    std::string s = NoClientTraffic() + kStage;
    for (int d = 0; d < 20; ++d) {
        const int at = 1 + kCycle * d;
        s += "at " + F(at) + " create con_stage1 0 0 as s" + F(d) + "\nat " + F(at) + " create obj_Daz 0 0\nat " +
             F(at) + " create obj_Healthbar 0 0 as h" + F(d) + "\nat " + F(at + 4) + " set h" + F(d) + ".hp 0\n";
    }
    const int afterFirst = kCycle, afterLast = kCycle * 20;
    for (int frame : {afterFirst, afterLast})
        s += "at " + F(frame) + " dump containers\nat " + F(frame) + " dump particles\nat " + F(frame) +
             " call instance_number args con_stage1\n";
    const GameRun r = Play(s);
    const std::regex maps(R"re("maps":\[(.*?)\])re"), systems(R"re("systems":\[(.*?)\])re");
    std::smatch a, b;
    const std::string c1 = r.Dump("containers", afterFirst), c20 = r.Dump("containers", afterLast);
    ASSERT_TRUE(std::regex_search(c1, a, maps)) << c1;
    ASSERT_TRUE(std::regex_search(c20, b, maps)) << c20;
    EXPECT_EQ(a[1], b[1]);
    const std::string p1 = r.Dump("particles", afterFirst), p20 = r.Dump("particles", afterLast);
    ASSERT_TRUE(std::regex_search(p1, a, systems)) << p1;
    ASSERT_TRUE(std::regex_search(p20, b, systems)) << p20;
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(r.Calls(afterFirst), std::vector<std::string>{"0"});
    EXPECT_EQ(r.Calls(afterLast), std::vector<std::string>{"0"});
}

// ---- boss 1 -------------------------------------------------------------------------------

// The boss made at frame 1 off the room's right edge; the lines move the
// parts they test into view (the fight moves nothing itself).
const std::string kBoss = "at 0 seed 7\nat 0 room rm_Stage1\nat 1 create con_boss1 0 0 as b\n";

TEST_F(StoryStageGame, TheEyesFlashForAPyrelOfTheBossColourAndThePartsAbsorbPyrels)
{
    struct Row {
        const char* name;
        std::string part;    // moved to x 700 (y 384)
        std::string pyrels;  // made at frame 5 at the point
        std::string point;   // on the part's mask
        int left6;           // pyrels left at frame 6
        int flashes;         // flashes at frames 6 to 15, none at 16
        int hits;            // hitCounter at frame 6
    };
    const std::vector<Row> rows = {
        {"a white on the eyes", "obj_boss1_Head", "obj_Pyrel_White", "700 384", 0, 1, 1},
        {"a green on the eyes", "obj_boss1_Head", "obj_Pyrel_Green", "700 384", 0, 0, 0},
        {"two whites on the body: one a step", "obj_boss1_Front", "obj_Pyrel_White obj_Pyrel_White", "700 384", 1, 0, 0},
        {"two whites on the claws: all at once", "obj_boss1_Claws", "obj_Pyrel_White obj_Pyrel_White", "720 420", 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string s = kBoss + "at 2 set " + row.part + ".x 700\n";
        std::string kinds = row.pyrels;
        for (size_t at = 0; at != std::string::npos;) {
            const size_t end = kinds.find(' ', at);
            s += "at 5 create " + kinds.substr(at, end - at) + " " + row.point + "\n";
            at = end == std::string::npos ? end : end + 1;
        }
        s += "at 6 dump counts\nat 6 get b.hitCounter\nat 15 dump counts\nat 16 dump counts\nat 16 end\n";
        const GameRun r = Play(s);
        EXPECT_EQ(r.CountOf("obj_Pyrel_White", 6) + r.CountOf("obj_Pyrel_Green", 6), row.left6);
        EXPECT_EQ(r.CountOf("obj_boss1_Head_Damage", 6), row.flashes);
        EXPECT_EQ(r.CountOf("obj_boss1_Head_Damage", 15), row.flashes);
        EXPECT_EQ(r.CountOf("obj_boss1_Head_Damage", 16), 0);
        EXPECT_EQ(r.Number("b.hitCounter", 6), row.hits);
    }
}

// After a key press (its step the first) the frame runs 0.47 a step: an
// attack holds frame 5 from the 12th step, a defence frame 4 from the 10th.
// Defending removes the energy and its particle ball with the ball's
// system and types, so attacks again and again leave nothing behind.
TEST_F(StoryStageGame, TheClawsToggleAttackOnMAndDefendOnN)
{
    const std::string claws = "obj_boss1_Claws";
    const GameRun r = Play(kBoss + "at 2 set obj_boss1_Claws.x 700\nat 10 key press M\n"
                           "at 11 dump vars obj_boss1_energy x y\nat 11 dump counts\nat 15 dump draws\n"
                           "at 21 get obj_boss1_Claws.subImage\nat 22 get obj_boss1_Claws.subImage\n"
                           "at 12 dump particles\nat 30 key press N\nat 31 dump counts\nat 31 dump particles\n"
                           "at 39 get obj_boss1_Claws.subImage\nat 40 get obj_boss1_Claws.subImage\n"
                           "at 50 key press M\nat 60 key press M\nat 61 dump counts\n"
                           "at 61 get obj_boss1_Claws.attack\nat 61 get obj_boss1_Claws.defend\nat 62 end\n");
    EXPECT_NE(r.Dump("vars", 11).find(R"("object":"obj_boss1_energy","x":425,"y":384)"), std::string::npos)
        << r.Dump("vars", 11);
    EXPECT_EQ(r.CountOf("obj_boss1_ball", 11), 1);
    // The energy has no sprite and draws nothing.
    EXPECT_EQ(r.Dump("draws", 15).find("\"x\":425,"), std::string::npos) << r.Dump("draws", 15);
    EXPECT_NEAR(r.Number(claws + ".subImage", 21), 5.17, 1e-9);
    EXPECT_EQ(r.Number(claws + ".subImage", 22), 5);
    EXPECT_EQ(r.CountOf("obj_boss1_energy", 31), 0);
    EXPECT_EQ(r.CountOf("obj_boss1_ball", 31), 0);
    // The ball's burst has its own system and two types, gone with it.
    EXPECT_NE(r.Dump("particles", 12).find(R"("particles":20}],"types":[)"), std::string::npos)
        << r.Dump("particles", 12);
    EXPECT_EQ(r.Dump("particles", 31), R"({"frame":31,"particles":{"systems":[],"types":[]}})");
    EXPECT_NEAR(r.Number(claws + ".subImage", 39), 4.23, 1e-9);
    EXPECT_EQ(r.Number(claws + ".subImage", 40), 4);
    // M into attack, M back to idle: the energy stays.
    EXPECT_EQ(r.Number(claws + ".attack", 61), 0);
    EXPECT_EQ(r.Number(claws + ".defend", 61), 0);
    EXPECT_EQ(r.CountOf("obj_boss1_energy", 61), 1);
}

// A menu track plays when the warning comes (made at frame 3, its step n in
// frame n + 2): it hands the music over, plays its intro and ends on its
// first step past 10 s of it, or on the step after the intro stopped. Its
// Destroy stops every voice; the music controller then rotates to a track.
TEST_F(StoryStageGame, TheWarningEndsPastTenSecondsOrWhenItsVoiceStops)
{
    const std::string music = "at 1 set con_Music.song_to_play msc_SlimyPickle\nat 1 set con_Music.play_song 1\n"
                              "at 3 create obj_boss1_warning 724 384 as w\n";
    {
        SCOPED_TRACE("played out");
        const GameRun r = Play(kBoss + music + "at 4 dump vars con_Music stop_song\nat 4 dump voices\n"
                               "at 604 get w.position\nat 604 call instance_number args obj_boss1_warning\n"
                               "at 605 call instance_number args obj_boss1_warning\nat 605 dump voices\n"
                               "at 607 dump voices\nat 608 end\n");
        EXPECT_NE(r.Dump("vars", 4).find("\"stop_song\":1"), std::string::npos) << r.Dump("vars", 4);
        EXPECT_NE(r.Dump("voices", 4).find("\"snd_Boss1_Intro\""), std::string::npos) << r.Dump("voices", 4);
        EXPECT_LE(r.Number("w.position", 604), 10);
        EXPECT_EQ(r.LastCall(604), "1");
        EXPECT_EQ(r.LastCall(605), "0");
        EXPECT_EQ(r.Dump("voices", 605), "{\"frame\":605,\"voices\":[]}");
        const std::string later = r.Dump("voices", 607);
        EXPECT_TRUE(later.find("msc_Main_DatDoe") != std::string::npos ||
                    later.find("msc_Main_Cocktail") != std::string::npos ||
                    later.find("msc_Main_PreciseAim") != std::string::npos)
            << later;
    }
    {
        SCOPED_TRACE("stopped at 5 s");
        const GameRun r = Play(kBoss + music + "at 303 call audio_stop_sound args snd_Boss1_Intro\n"
                               "at 303 call instance_number args obj_boss1_warning\n"
                               "at 304 call instance_number args obj_boss1_warning\nat 305 end\n");
        EXPECT_EQ(r.LastCall(303), "1");
        EXPECT_EQ(r.LastCall(304), "0");
    }
}

// The track playing when the warning comes nears its end under the intro:
// the music controller starts no track beside the intro while the warning
// lives (it had started a menu track at full gain before), only after it.
TEST_F(StoryStageGame, NoMenuTrackStartsUnderTheBossWarning)
{
    const GameRun r = Play(kBoss + "at 0 call audio_sound_set_track_position args msc_Main_Cocktail 27\n"
                           "at 1 set con_Music.song_to_play msc_Main_Cocktail\nat 1 set con_Music.play_song 1\n"
                           "at 3 create obj_boss1_warning 724 384 as w\n"
                           "from 10 to 600 dump voices\nat 600 call instance_number args obj_boss1_warning\n"
                           "at 620 dump voices\nat 621 end\n");
    EXPECT_EQ(r.LastCall(600), "1");
    for (int f = 10; f <= 600; ++f) {
        const std::string voices = r.Dump("voices", f);
        size_t tracks = 0;
        for (size_t at = voices.find("\"sound\":\"msc_"); at != std::string::npos; at = voices.find("\"sound\":\"msc_", at + 1))
            ++tracks;
        ASSERT_LE(tracks, 1u) << voices;  // the one fading out
        ASSERT_NE(voices.find("snd_Boss1_Intro"), std::string::npos) << voices;
    }
    EXPECT_NE(r.Dump("voices", 620).find("\"sound\":\"msc_"), std::string::npos) << r.Dump("voices", 620);
}

}  // namespace
