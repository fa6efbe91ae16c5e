// Every puzzle room is solvable with the game's own data: one kept solution
// per room (tests/game/Puzzle/solutions/rm_puzzle<N>.txt, input lines from
// the room's first step, found by the tools in tools/puzzle/) is played from
// the level select under eight seeds and must pass the room and lead on;
// then all twenty are played in a row from a fresh save, from the logo by
// input alone, by the game's own road.
//
// A solution file: "# the next room at step D" (the step the next room
// starts in, counted like the lines), then "<step> <harness command>". A
// room's outcome follows from the input alone, so every run must reach the
// next room in exactly that step.
// Thousands of frames each: these run in the tree without the sanitizers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "PuzzlePieces_TestSupport.h"

#ifndef PUZZLE_SOLUTIONS_DIR
#error "the build names the folder of the kept solutions"
#endif

using namespace harness_test;
using namespace puzzle_test;

namespace {

struct Solution {
    bool found = false;
    int leaves = -1;                                   // the step the next room starts in
    std::vector<std::pair<int, std::string>> lines;  // (step, command)
};

std::string Room(int level) { return "rm_puzzle" + std::to_string(level); }

Solution LoadSolution(int level)
{
    Solution s;
    std::ifstream in(std::string(PUZZLE_SOLUTIONS_DIR) + "/" + Room(level) + ".txt");
    if (!in) return s;
    s.found = true;
    const std::regex leaves(R"(^# the next room at step (\d+)$)"), line(R"(^(\d+) (.+)$)");
    std::smatch m;
    for (std::string text; std::getline(in, text);) {
        if (std::regex_match(text, m, leaves)) s.leaves = std::stoi(m[1]);
        else if (std::regex_match(text, m, line)) s.lines.push_back({std::stoi(m[1]), m[2]});
    }
    return s;
}

// The level buttons' places in rm_puzzleselect.
constexpr int kButtons[20][2] = {{336, 117}, {410, 117}, {485, 117}, {558, 117}, {633, 117}, {335, 192}, {410, 192},
                                 {483, 192}, {558, 192}, {632, 192}, {336, 264}, {411, 266}, {484, 265}, {558, 265},
                                 {633, 264}, {336, 339}, {411, 339}, {485, 339}, {558, 338}, {633, 339}};
// The select is entered in its frame F; its panel rests and the buttons
// have faded in well before F + 188, when the button is clicked; the room
// starts in the next frame.
constexpr int kPointAt = 148, kClickAt = 188;

// The runs from the select: a seed each, and a pyrel drawn in the select
// first whose pickers put one layer on spr_1_bullet, the sprite whose mask
// every player pyrel collides through, with one of the origins the shade
// layers draw with (the last run draws none: the sprite's own origin).
struct Variant {
    int seed;
    const char* pyrel;  // nullptr: none drawn
    std::vector<int> pickers;
    const char* origin;
};
const Variant kVariants[] = {
    {1, "obj_Pyrel_Green", {0, 1}, "17,4"},          {2, "obj_Pyrel_Green", {1, 0}, "20,8"},
    {3, "obj_Pyrel_Yellow", {0, 1, 1}, "21,8"},      {4, "obj_Pyrel_Yellow", {1, 0, 1}, "16,6"},
    {5, "obj_Pyrel_Yellow", {1, 1, 0}, "21,3"},      {6, "obj_Pyrel_Red", {1, 1, 0, 1}, "21,4"},
    {7, "obj_Pyrel_Red", {1, 1, 1, 0}, "24,6"},      {8, nullptr, {}, "19,6"},
};

// The pyrel of the variant, standing in the select from the frame and gone
// two frames later, drawn in between.
std::string DrawShade(const Variant& v, int frame)
{
    if (!v.pyrel) return "";
    static const char* const kPickers[] = {"shadePicker", "shadePicker2", "shadePicker3", "shadePicker4"};
    const std::string at = "at " + F(frame) + " ";
    std::string lines = at + "create " + v.pyrel + " 100 440 as shade\n" + at + "set shade.speed 0\n";
    for (size_t k = 0; k < v.pickers.size(); ++k)
        lines += at + "set shade." + kPickers[k] + " " + F(v.pickers[k]) + "\n";
    return lines + "at " + F(frame + 2) + " call instance_destroy self shade\n";
}

class PuzzleSolutions : public GameHarness {
protected:
    void SetUp() override
    {
        GameHarness::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "thousands of frames: runs in the release test tree";
#endif
    }
    std::filesystem::path SaveArea() const { return folder.Path() / "save" / "Pyrel"; }

    void WriteSave(const std::string& name, const std::string& json) const { WriteSecureSave(SaveArea() / name, json); }
    ScenarioRun Play(const std::string& scenario)
    {
        ScenarioRun r = RunScenario(PYREL_EXE_PATH, {}, folder, scenario, {"ALSOFT_DRIVERS=null"});
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(r.run.output.find("ERROR"), std::string::npos) << r.run.output;
        return r;
    }
    // The select entered at frame `select` and the level's button clicked:
    // the lines, and the frame the level's room starts in.
    static std::string Choose(int select, int level, int* start)
    {
        const int* b = kButtons[level - 1];
        *start = select + kClickAt + 1;
        return "at " + F(select + kPointAt) + " mouse move " + F(b[0]) + " " + F(b[1]) + "\nat " +
               F(select + kClickAt) + " mouse press left\n";
    }
    // The solution's lines from the room's first frame, with the dumps of
    // every frame until the step after the next room starts.
    static std::string Solve(const Solution& s, int start)
    {
        std::string text;
        for (const auto& [step, command] : s.lines) text += "at " + F(start + step) + " " + command + "\n";
        const std::string range = "from " + F(start) + " to " + F(start + s.leaves + 1) + " ";
        text += range + "dump room\n" + range + "dump counts\n" + range + "get con_PuzzleBackground.puzzleStatus\n" +
                range + "get con_LevelSelect.currentLevel\n";
        // The pass backdrop shows while the fade covers the room.
        text += "at " + F(start + s.leaves - 12) + " dump draws\n";
        return text;
    }
    // Solve's lines and the read of "puzzles.dat" in the first step of the
    // next room, counted from the room's entry.
    static std::string SolveIn(const Solution& s, int level)
    {
        const std::string in = "in " + Room(level) + " ", label = " as m" + F(level) + "\n";
        std::string text;
        for (const auto& [step, command] : s.lines) text += in + "at " + F(step) + " " + command + "\n";
        const std::string range = in + "from 0 to " + F(s.leaves + 1) + " ";
        text += range + "dump room\n" + range + "dump counts\n" + range + "get con_PuzzleBackground.puzzleStatus\n" +
                range + "get con_LevelSelect.currentLevel\n";
        text += in + "at " + F(s.leaves - 12) + " dump draws\n";
        const std::string at = in + "at " + F(s.leaves) + " call ";
        text += at + "ds_map_secure_load args \"puzzles.dat\"" + label + at + "ds_map_find_value args m" + F(level) +
                " \"Furthest Level\"\n" + at + "ds_map_destroy args m" + F(level) + "\n";
        return text;
    }
    // The "Furthest Level" of "puzzles.dat" as the game reads it at the frame.
    static std::string ReadFurthest(int frame)
    {
        return "at " + F(frame) + " call ds_map_secure_load args \"puzzles.dat\" as m" + F(frame) + "\nat " +
               F(frame) + " call ds_map_find_value args m" + F(frame) + " \"Furthest Level\"\nat " + F(frame) +
               " call ds_map_destroy args m" + F(frame) + "\n";
    }
};

// The result of the frame's call of that built-in (NaN when none).
double CallResult(const ScenarioRun& run, int frame, const std::string& name)
{
    const std::regex call("^\\{\"frame\":" + F(frame) + ",\"call\":\"" + name + "\",\"result\":([-0-9.eE]+)\\}$");
    std::smatch m;
    for (const std::string& line : run.lines)
        if (std::regex_match(line, m, call)) return std::stod(m[1]);
    return NAN;
}

// What a solved room shows from its start until the next room: PASSED on
// the pass backdrop with no target left, the level raised once, no FAILED,
// then the next room (to the select after 19 and 20) in the kept step.
void ExpectPassed(const PuzzleDumps& d, int level, int start, const Solution& s)
{
    SCOPED_TRACE(Room(level));
    EXPECT_EQ(d.Room(start), Room(level));
    const std::string next = level >= 19 ? "rm_puzzleselect" : Room(level + 1);
    int passed = -1, left = -1;
    double highest = 0;
    for (int f = start; f <= start + s.leaves + 1 && left < 0; ++f) {
        if (d.Room(f) != Room(level)) {
            left = f;
            break;
        }
        EXPECT_EQ(d.Count(f, "obj_FailedText"), 0) << f;
        if (passed < 0 && d.Count(f, "obj_PassedText") == 1) passed = f;
        highest = std::max(highest, d.Got("con_LevelSelect.currentLevel", f));
    }
    ASSERT_GT(passed, 0) << "never PASSED";
    EXPECT_EQ(d.Targets(passed), 0);
    EXPECT_EQ(d.Got("con_PuzzleBackground.puzzleStatus", passed), 2);
    EXPECT_EQ(highest, level + 1);
    EXPECT_EQ(left, start + s.leaves) << "the next room in step " << left - start;
    EXPECT_EQ(d.Room(left), next);
    const auto draws = d.Of("draws");
    const auto it = draws.find(start + s.leaves - 12);
    ASSERT_NE(it, draws.end());
    bool pass = false;
    for (size_t k = 0; k < json_object_array_length(it->second); ++k) {
        json_object* sprite = nullptr;
        if (json_object_object_get_ex(json_object_array_get_idx(it->second, k), "sprite", &sprite))
            pass = pass || std::string(json_object_get_string(sprite)) == "bg_Puzzle_Pass";
    }
    EXPECT_TRUE(pass) << "bg_Puzzle_Pass not drawn";
}

// A room and one of the runs from the select.
struct RoomRun {
    int level;
    size_t variant;
};
void PrintTo(const RoomRun& r, std::ostream* os) { *os << Room(r.level) << ", run " << r.variant + 1; }

class PuzzleSolution : public PuzzleSolutions, public ::testing::WithParamInterface<RoomRun> {};

// Entered from the select as the furthest puzzle reached: the pass stores
// the next level in "puzzles.dat" (21 after the last).
TEST_P(PuzzleSolution, PassesFromTheSelect)
{
    const int level = GetParam().level;
    const Variant& v = kVariants[GetParam().variant];
    SCOPED_TRACE("seed " + F(v.seed) + ", spr_1_bullet drawn at origin " + v.origin);
    const Solution s = LoadSolution(level);
    ASSERT_TRUE(s.found) << "no solution kept for " << Room(level);
    ASSERT_GT(s.leaves, 0);
    WriteSave("puzzles.dat", "{\"Furthest Level\":" + F(level) + "}");
    int start = 0;
    std::string text = "at 0 seed " + F(v.seed) + "\n" + DefaultBindings(1) + "at 2 room rm_puzzleselect\n" +
                       DrawShade(v, 10) + Choose(2, level, &start);
    const int after = start + s.leaves + 2;
    text += Solve(s, start) + ReadFurthest(after) + "at " + F(after + 1) + " end\n";
    const ScenarioRun run = Play(text);
    const PuzzleDumps d(run.lines);
    ExpectPassed(d, level, start, s);
    EXPECT_EQ(CallResult(run, after, "ds_map_find_value"), level + 1);
}

std::vector<RoomRun> AllRuns()
{
    std::vector<RoomRun> runs;
    for (int level = 1; level <= 20; ++level)
        for (size_t k = 0; k < std::size(kVariants); ++k) runs.push_back({level, k});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Rooms, PuzzleSolution, ::testing::ValuesIn(AllRuns()),
                         [](const ::testing::TestParamInfo<RoomRun>& info) {
                             return Room(info.param.level) + "_seed" + F(kVariants[info.param.variant].seed);
                         });

// From a fresh save, the logo skipped, the story slides pressed through,
// the menu's Play and Puzzles, the entry screen's start button and the
// first button of the select, then the twenty by the game's road: each
// pass stores the next level and leads into its room; 19 returns to the
// select, where 20 is open; after 20 the file holds 21, the run 20, and
// every button shows its unlocked frame.
TEST_F(PuzzleSolutions, TheTwentyInARowFromTheLogoByInputAlone)
{
    std::vector<Solution> all;
    for (int level = 1; level <= 20; ++level) {
        all.push_back(LoadSolution(level));
        ASSERT_TRUE(all.back().found) << "no solution kept for " << Room(level);
    }
    // Lines of rooms entered once count from their entries: the select
    // first shows 172 frames after the entry screen (its start button's
    // fade), again after 19 and 20.
    const int selectAfterEntry = 172;
    std::string text = "at 1 key press vk_space\n";
    for (int step : {2, 4, 6, 8}) text += "in rm_Story_1 at " + F(step) + " key press vk_space\n";
    text += "in rm_Menu at 25 mouse move 864 112\nin rm_Menu at 26 mouse press left\n"
            "in rm_Menu at 30 mouse move 848 240\nin rm_Menu at 31 mouse press left\n"
            "in rm_Pre_Puzzles at 150 mouse move 880 400\nin rm_Pre_Puzzles at 151 mouse press left\n"
            "in rm_Pre_Puzzles at " +
            F(selectAfterEntry + kPointAt) + " mouse move " + F(kButtons[0][0]) + " " + F(kButtons[0][1]) +
            "\nin rm_Pre_Puzzles at " + F(selectAfterEntry + kClickAt) + " mouse press left\n";
    int bound = 400 + selectAfterEntry + kClickAt;
    for (int level = 1; level <= 20; ++level) {
        text += SolveIn(all[level - 1], level);
        bound += all[level - 1].leaves + 1;
    }
    const std::string after19 = "in rm_puzzle19 at ";
    const int leaves19 = all[18].leaves;
    text += after19 + F(leaves19 + kPointAt) + " mouse move " + F(kButtons[19][0]) + " " + F(kButtons[19][1]) + "\n" +
            after19 + F(leaves19 + kClickAt) + " mouse press left\n";
    const int shown = all[19].leaves + kClickAt;
    const std::string look = "in rm_puzzle20 at " + F(shown) + " ";
    text += look + "dump draws\n" + look + "get con_LevelSelect.currentLevel\n" + look +
            "get con_LevelSelect.furthestLevel\n" + "in rm_puzzle20 at " + F(shown + 1) + " end\n";
    // A bound for a run that goes wrong.
    text += "at " + F(bound + 2 * kClickAt + shown) + " end\n";
    const ScenarioRun run = Play(text);
    const PuzzleDumps d(run.lines);
    const auto& rooms = d.Of("room");
    int start = 0, entered20 = -1;
    for (int level = 1; level <= 20; ++level) {
        // The room's entry: the first frame from the last room's start that shows it.
        auto it = rooms.lower_bound(start);
        while (it != rooms.end() && d.Room(it->first) != Room(level)) ++it;
        ASSERT_NE(it, rooms.end()) << Room(level) << " never entered";
        start = it->first;
        if (level == 20) entered20 = start;
        ExpectPassed(d, level, start, all[level - 1]);
        EXPECT_EQ(CallResult(run, start + all[level - 1].leaves, "ds_map_find_value"), level + 1)
            << "after " << Room(level);
    }
    EXPECT_EQ(d.Got("con_LevelSelect.currentLevel", entered20 + shown), 20);
    EXPECT_EQ(d.Got("con_LevelSelect.furthestLevel", entered20 + shown), 20);
    const auto& draws = d.Of("draws");
    ASSERT_EQ(draws.count(entered20 + shown), 1u);
    std::map<std::string, int> frames;  // each button sprite's drawn frame
    json_object* list = draws.at(entered20 + shown);
    for (size_t k = 0; k < json_object_array_length(list); ++k) {
        json_object *item = json_object_array_get_idx(list, k), *sprite = nullptr, *frame = nullptr;
        if (json_object_object_get_ex(item, "sprite", &sprite) && json_object_object_get_ex(item, "frame", &frame))
            frames[json_object_get_string(sprite)] = json_object_get_int(frame);
    }
    for (int level = 1; level <= 20; ++level) {
        const std::string sprite = "spr_level" + std::to_string(level);
        ASSERT_EQ(frames.count(sprite), 1u) << sprite;
        EXPECT_EQ(frames[sprite], 1) << sprite;
    }
}

}  // namespace
