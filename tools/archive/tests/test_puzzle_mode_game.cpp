// The puzzle mode in the game program, driven by harness scenarios: the
// level select and its "Furthest Level", the entry screen and its skip box,
// the rule of a puzzle room (the lock, the 420-step cap, PASSED and FAILED),
// the backdrop's flashes, puzzle 11's hidden word and the hidden platformer.
// A room entered by a room line at frame 0 runs its step n in frame n - 1;
// the menu panel of the select and the entry screen rests from frame 116.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <algorithm>
#include <map>
#include <set>

#include "Harness_TestSupport.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Base64.h"
#include "Support/Support_DSSecure.h"

using namespace harness_test;

namespace {

std::string F(int frame) { return std::to_string(frame); }

constexpr int kReady = 130;  // the panel rests and the buttons have faded in

// A closed loopback port: no server answers.
constexpr const char* kNoServer = "PYREL_BACKEND_URL=http://127.0.0.1:9";

// A click at a room position (the window shows the room one to one): the
// press lands in frame + 1, so a room it chooses is entered at frame + 2.
std::string ClickAt(int frame, int x, int y)
{
    return "at " + F(frame) + " mouse move " + F(x) + " " + F(y) + "\nat " + F(frame + 1) + " mouse press left\n";
}

// The room's first n targets destroyed at the frame, as if shot.
std::string DestroyTargets(int frame, int n)
{
    std::string lines;
    for (int i = 0; i < n; ++i) lines += "at " + F(frame) + " call instance_destroy self obj_Target\n";
    return lines;
}

const char* const kHints[] = {
    "Hint: Don't Suck.",
    "Hint: You can only shoot red Pyrels through red gates.",
    "Hint: Try different colored combos to shoot more bullets.",
    "Hint: Let's pretend that didn't happen.",
    "Hint: Don't quit your dayjob... Seriously. Don't.",
    "Hint: If you pet your dog in the right spot it will shake its leg.",
    "Hint: You have to hit ALL the targets.",
    "Hint: Once you hit the first target you can't shoot again.",
    "Hint: In most puzzles, timing is everything.",
    "Hint: Try harder.",
    "Hint: Try looking up the answer online.",
    "Hint: Showering once a day is a good way to keep your body clean.",
    "Hint: There are multiple ways of solving each puzzle, be creative!.",
    "Hint: Invest money early.",
    "Hint: People like you better if you are nice to them.",
    "Hint: Certain color combinations are built for some puzzles.",
    "Hint: Timing is everything... At least that's what my ex told me ={",
    "Hint: Have you tried pressing the Any Key.",
    "Hint: Be careful what you wish for.",
    "Hint: You can do a lot of your Holiday shopping online!",
};

struct PuzzleRun : ScenarioRun {
    // The line of a dump kind at that frame ("" when none).
    std::string Dump(const std::string& kind, int frame) const
    {
        const std::string head = "{\"frame\":" + F(frame) + ",\"" + kind + "\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) return line;
        return "";
    }
    // What a get or call dumped at that frame, as JSON text ("(none)").
    std::string At(const std::string& what, int frame) const
    {
        const std::regex get(R"re(^\{"frame":)re" + F(frame) + R"re(,"(?:get|call)":")re" + what +
                             R"re(","(?:values?|result)":\[?(.*?)\]?\}$)re");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, get)) return m[1];
        return "(none)";
    }
    double Number(const std::string& what, int frame) const
    {
        const std::string text = At(what, frame);
        return text == "(none)" || text.empty() || text[0] == '"' || text == "null" ? NAN : std::stod(text);
    }
    std::string Room(int frame) const
    {
        std::smatch m;
        const std::string line = Dump("room", frame);
        return std::regex_search(line, m, std::regex(R"re("name":"([^"]*)")re")) ? m[1].str() : "";
    }
    int Count(const std::string& object, int frame) const
    {
        std::smatch m;
        const std::string line = Dump("counts", frame);
        return std::regex_search(line, m, std::regex("\"" + object + "\":(\\d+)")) ? std::stoi(m[1]) : 0;
    }
    // The frame each drawn sprite of the name pattern was drawn with, by name.
    std::map<std::string, int> SpriteFrames(int frame, const std::string& pattern) const
    {
        std::map<std::string, int> frames;
        const std::string line = Dump("draws", frame);
        const std::regex entry("\"sprite\":\"(" + pattern + ")\",\"frame\":(\\d+)");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), entry); it != std::sregex_iterator(); ++it)
            frames[(*it)[1]] = std::stoi((*it)[2]);
        return frames;
    }
    bool Drew(int frame, const std::string& sprite) const
    {
        return Dump("draws", frame).find("\"sprite\":\"" + sprite + "\"") != std::string::npos;
    }
};

class PuzzleGame : public GameHarness {
protected:
    std::filesystem::path SaveFile(const std::string& name) const { return folder.Path() / "save" / "Pyrel" / name; }
    // A save file holding the JSON object, in the secure form of this machine.
    void WriteSave(const std::string& name, const std::string& json) const
    {
        std::filesystem::create_directories(SaveFile(name).parent_path());
        char* header = DSMap_SecureHeader();
        ASSERT_NE(header, nullptr);
        std::vector<char> body(Base64_EncodedSize(json.size() + 1));
        Base64_Encode(json.c_str(), json.size() + 1, body.data());
        std::ofstream(SaveFile(name), std::ios::binary) << header << body.data();
        MEM_FREE(header);
    }
    std::string ReadSave(const std::string& name) const
    {
        const std::string text = program_test::ReadAll(SaveFile(name).string());
        if (text.size() < kSecureHeaderLength || !DSMap_CheckSecureHeader(text.c_str())) return "";
        std::vector<uint8_t> out(Base64_DecodedCapacity(text.size()));
        const size_t n = Base64_Decode(text.c_str() + kSecureHeaderLength, out.size(), out.data(), true);
        return std::string(reinterpret_cast<const char*>(out.data()), n > 0 && out[n - 1] == 0 ? n - 1 : n);
    }
    double StoredNumber(const std::string& name, const std::string& key) const
    {
        std::smatch m;
        const std::string json = ReadSave(name);
        return std::regex_search(json, m, std::regex("\"" + key + R"re("\s*:\s*([-0-9.eE]+))re")) ? std::stod(m[1])
                                                                                                : NAN;
    }
    PuzzleRun Run(const std::string& scenario)
    {
        PuzzleRun r;
        static_cast<ScenarioRun&>(r) = RunScenario(PYREL_EXE_PATH, {}, folder, scenario, {"ALSOFT_DRIVERS=null", kNoServer});
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(r.run.output.find("ERROR!!!"), std::string::npos) << r.run.output;
        return r;
    }
};

// ---- the level select ---------------------------------------------------------------------------

TEST_F(PuzzleGame, AFreshSaveOpensPuzzleOneAloneAndOnlyAnUnlockedRestingButtonChooses)
{
    const PuzzleRun r = Run("at 0 room rm_puzzleselect\nat 3 get obj_mouse.mouse_x\nat 3 get obj_mouse.mouse_y\n" +
                            ClickAt(60, 336, 117) + "at 63 dump room\nat 63 get obj_puzzle1select.alpha\n" +
                            "at " + F(kReady) + " dump draws\n" + ClickAt(kReady + 2, 410, 117) +
                            ClickAt(kReady + 4, 633, 339) + "at " + F(kReady + 7) + " dump room\n" +
                            ClickAt(kReady + 8, 336, 117) + "at " + F(kReady + 10) + " dump room\n" +
                            "at " + F(kReady + 10) + " get con_LevelSelect.currentLevel\n");
    // The pad controller puts the pointer on the first button.
    EXPECT_EQ(r.Number("obj_mouse.mouse_x", 3), 336);
    EXPECT_EQ(r.Number("obj_mouse.mouse_y", 3), 117);
    EXPECT_EQ(r.Room(63), "rm_puzzleselect");
    EXPECT_EQ(r.Number("obj_puzzle1select.alpha", 63), 0);
    const auto frames = r.SpriteFrames(kReady, "spr_level\\d+");
    ASSERT_EQ(frames.size(), 20u) << r.Dump("draws", kReady);
    for (const auto& [sprite, frame] : frames) EXPECT_EQ(frame, sprite == "spr_level1" ? 1 : 0) << sprite;
    EXPECT_EQ(r.Room(kReady + 7), "rm_puzzleselect");
    EXPECT_EQ(r.Room(kReady + 10), "rm_puzzle1");
    EXPECT_EQ(r.Number("con_LevelSelect.currentLevel", kReady + 10), 1);
}

// Where two buttons' boxes overlap both take the click: the room and the
// level are those of the request made last, which the runner's event order
// decides (the first button's here).
TEST_F(PuzzleGame, EveryButtonLeadsToItsRoomAndAnOverlapIsTakenByBoth)
{
    WriteSave("puzzles.dat", R"({"Furthest Level":20.0})");
    struct Case {
        int x, y;
        const char* room;
        int level;
    };
    const Case cases[] = {{558, 265, "rm_puzzle14", 14}, {633, 339, "rm_puzzle20", 20}, {373, 117, "rm_puzzle1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        const PuzzleRun r = Run("at 0 room rm_puzzleselect\n" + ClickAt(kReady, c.x, c.y) + "at " + F(kReady + 1) +
                                " get obj_puzzle2select.mouse_collision\nat " + F(kReady + 2) + " dump room\nat " +
                                F(kReady + 2) + " get con_LevelSelect.currentLevel\n");
        EXPECT_EQ(r.Room(kReady + 2), c.room);
        EXPECT_EQ(r.Number("con_LevelSelect.currentLevel", kReady + 2), c.level);
        if (c.level == 1) {
            EXPECT_EQ(r.Number("obj_puzzle2select.mouse_collision", kReady + 1), 1);
        }
    }
}

TEST_F(PuzzleGame, ThePadsConfirmButtonChoosesTheButtonUnderThePointerOnly)
{
    const std::string pad = "at 0 room rm_puzzleselect\nat 1 pad plug 0 controller\nat 1 set global.dvc 0\n";
    const PuzzleRun on = Run(pad + "at " + F(kReady) + " pad button 0 a down\nat " + F(kReady + 1) +
                             " pad button 0 a up\nat " + F(kReady + 2) + " dump room\n");
    EXPECT_EQ(on.Room(kReady + 2), "rm_puzzle1");
    const PuzzleRun off = Run(pad + "at " + F(kReady - 2) + " mouse move 150 420\nat " + F(kReady) +
                              " pad button 0 a down\nat " + F(kReady + 1) + " pad button 0 a up\nat " + F(kReady + 3) +
                              " dump room\n");
    EXPECT_EQ(off.Room(kReady + 3), "rm_puzzleselect");
}

// A raised level is stored at the controller's next step, never lowered;
// 21 is stored and the run goes on with 20; a stored 21 opens every button.
TEST_F(PuzzleGame, FurthestLevelIsStoredWhenRaisedAndTwentyOneComesBackToTwenty)
{
    PuzzleRun r = Run("at 0 room rm_puzzleselect\nat 2 set con_LevelSelect.currentLevel 5\n"
                      "at 3 get con_LevelSelect.furthestLevel\nat 3 end\n");
    EXPECT_EQ(r.Number("con_LevelSelect.furthestLevel", 3), 5);
    EXPECT_EQ(StoredNumber("puzzles.dat", "Furthest Level"), 5);

    r = Run("at 0 room rm_puzzleselect\nat 1 get con_LevelSelect.furthestLevel\n"
            "at 2 set con_LevelSelect.currentLevel 3\nat 4 set con_LevelSelect.currentLevel 21\n"
            "at 5 get con_LevelSelect.currentLevel\nat 5 get con_LevelSelect.furthestLevel\nat 5 end\n");
    EXPECT_EQ(r.Number("con_LevelSelect.furthestLevel", 1), 5);
    EXPECT_EQ(r.Number("con_LevelSelect.currentLevel", 5), 20);
    EXPECT_EQ(r.Number("con_LevelSelect.furthestLevel", 5), 20);
    EXPECT_EQ(StoredNumber("puzzles.dat", "Furthest Level"), 21);

    r = Run("at 0 room rm_puzzleselect\nat 1 get con_LevelSelect.furthestLevel\nat " + F(kReady) + " dump draws\n");
    EXPECT_EQ(r.Number("con_LevelSelect.furthestLevel", 1), 21);
    const auto frames = r.SpriteFrames(kReady, "spr_level\\d+");
    ASSERT_EQ(frames.size(), 20u);
    for (const auto& [sprite, frame] : frames) EXPECT_EQ(frame, 1) << sprite;
}

// A file that cannot be read, or a key missing or holding no number, reads
// as 1; the next raise is saved into a map of its own. No map is kept.
TEST_F(PuzzleGame, AnUnreadableOrIncompleteFileReadsOneAndTheNextPassIsKept)
{
    std::string raise = NoClientTraffic() + "at 0 room rm_puzzleselect\nat 1 get con_LevelSelect.furthestLevel\nat 59 dump containers\n";
    for (int level = 2; level <= 11; ++level) raise += "at " + F(58 + level) + " set con_LevelSelect.currentLevel " + F(level) + "\n";
    raise += "at 71 dump containers\n";
    const auto maps = [](const std::string& line) {
        const size_t at = line.find("\"maps\":");
        return line.substr(at, line.find("\"buffers\"") - at);
    };
    for (const std::string& json : {std::string(R"({"Other":1.0})"), std::string(R"({"Furthest Level":"x"})"),
                                    std::string("(not a map)")}) {
        SCOPED_TRACE(json);
        if (json[0] == '{') {
            WriteSave("puzzles.dat", json);
        } else {
            std::ofstream(SaveFile("puzzles.dat"), std::ios::binary) << json;
        }
        const PuzzleRun r = Run(raise);
        EXPECT_EQ(r.Number("con_LevelSelect.furthestLevel", 1), 1);
        EXPECT_EQ(StoredNumber("puzzles.dat", "Furthest Level"), 11);
        EXPECT_EQ(maps(r.Dump("containers", 59)), maps(r.Dump("containers", 71)));
    }
}

// A stored value that is no level reached reads as 1 (a fraction once
// locked the mode for good, a negative number for one run, a nested list
// opened as many puzzles as its index); a whole level, and the 21 of the
// last pass, are taken as they are.
// Each stored value is a program run of its own, so the rows run side by side.
struct StoredFurthest {
    const char* name;
    const char* stored;
    double reads;
};

class StoredFurthestLevel : public PuzzleGame, public ::testing::WithParamInterface<StoredFurthest> {};

TEST_P(StoredFurthestLevel, ReadsAsAWholeLevelOrOne)
{
    const StoredFurthest& row = GetParam();
    WriteSave("puzzles.dat", std::string(R"({"Furthest Level":)") + row.stored + "}");
    const PuzzleRun r = Run(NoClientTraffic() + "at 0 room rm_puzzleselect\n"
                            "at 1 get con_LevelSelect.furthestLevel\nat 1 end\n");
    EXPECT_EQ(r.Number("con_LevelSelect.furthestLevel", 1), row.reads);
}

INSTANTIATE_TEST_SUITE_P(
    PuzzleGame, StoredFurthestLevel,
    ::testing::Values(StoredFurthest{"zero", "0", 1}, StoredFurthest{"half", "0.5", 1},
                      StoredFurthest{"negative", "-5", 1}, StoredFurthest{"fraction", "7.25", 1},
                      StoredFurthest{"past_the_last", "22", 1}, StoredFurthest{"huge", "1e9", 1},
                      StoredFurthest{"text", "\"12\"", 1}, StoredFurthest{"boolean", "true", 1},
                      StoredFurthest{"null", "null", 1}, StoredFurthest{"list", "[1,2,3,4,5,6,7]", 1},
                      StoredFurthest{"map", "{\"a\":12}", 1}, StoredFurthest{"first", "1", 1},
                      StoredFurthest{"seventh", "7", 7}, StoredFurthest{"seventh_as_real", "7.0", 7},
                      StoredFurthest{"last", "20", 20}, StoredFurthest{"all_passed", "21", 21}),
    [](const ::testing::TestParamInfo<StoredFurthest>& info) { return std::string(info.param.name); });

// The carried controller takes the placed one's place: no second Create, no
// second read of the file.
TEST_F(PuzzleGame, ReEnteringTheSelectKeepsTheControllerAndReadsNoFile)
{
    const PuzzleRun r = Run("at 0 room rm_puzzleselect\nat 5 call ds_map_create as m\n"
                            "at 5 call ds_map_add args m \"Furthest Level\" 9\n"
                            "at 5 call ds_map_secure_save args m \"puzzles.dat\"\n"
                            "at 6 room rm_Menu\nat 8 room rm_puzzleselect\nat 9 dump counts\n"
                            "at 9 get con_LevelSelect.furthestLevel\nat 9 get obj_puzzle1select.alpha\n");
    EXPECT_EQ(r.Count("con_LevelSelect", 9), 1);
    EXPECT_EQ(r.Number("con_LevelSelect.furthestLevel", 9), 1);
    EXPECT_EQ(r.Number("obj_puzzle1select.alpha", 9), 0);
}

// ---- the entry screen ---------------------------------------------------------------------------

// Each tick writes the flag at once (read back in the same run); the start
// button fades to the select; the menu's Puzzles then skips the screen.
TEST_F(PuzzleGame, TheSkipBoxWritesOnEachClickAndBothRoadsLeadToTheSelect)
{
    auto readBack = [](int frame) {
        return "at " + F(frame) + " call ds_map_secure_load args \"metadata.dat\" as m" + F(frame) + "\nat " +
               F(frame) + " call ds_map_find_value args m" + F(frame) + " \"Skip Puzzles\"\nat " + F(frame) +
               " call ds_map_destroy args m" + F(frame) + "\n";
    };
    const int box = kReady, go = kReady + 10;
    const PuzzleRun r = Run("at 0 room rm_Pre_Puzzles\n" + ClickAt(60, 34, 385) + readBack(63) +
                            ClickAt(box, 34, 385) + readBack(box + 2) + "at " + F(box + 2) +
                            " get obj_skip_pre_puzzles.selected\n" + "at " + F(box + 3) + " mouse press left\n" +
                            readBack(box + 4) + "at " + F(box + 5) + " mouse press left\n" + readBack(box + 6) +
                            ClickAt(go, 880, 400) + "at " + F(go + 2) + " dump counts\nat " + F(go + 2) +
                            " dump room\nat " + F(go + 25) + " dump room\n");
    EXPECT_EQ(r.Number("ds_map_find_value", 63), 0);  // before the panel rests: nothing
    EXPECT_EQ(r.Number("obj_skip_pre_puzzles.selected", box + 2), 1);
    EXPECT_EQ(r.Number("ds_map_find_value", box + 2), 1);
    EXPECT_EQ(r.Number("ds_map_find_value", box + 4), 0);
    EXPECT_EQ(r.Number("ds_map_find_value", box + 6), 1);
    EXPECT_EQ(r.Count("obj_Fade", go + 2), 1);
    EXPECT_EQ(r.Room(go + 2), "rm_Pre_Puzzles");
    EXPECT_EQ(r.Room(go + 25), "rm_puzzleselect");

    const PuzzleRun menu = Run(DefaultBindings(0) + "at 0 room rm_Menu\nat 0 set con_GamePad.selectPressed 0\n" +
                               ClickAt(25, 864, 112) + ClickAt(30, 848, 240) + "at 55 dump room\n");
    EXPECT_EQ(menu.Room(55), "rm_puzzleselect");
}

// The hover sound once per visit of the pointer onto the resting button,
// none while the panel slides.
TEST_F(PuzzleGame, TheStartButtonsHoverSoundPlaysOncePerVisit)
{
    std::string s = "at 0 room rm_Pre_Puzzles\nat 60 mouse move 880 400\nat 70 mouse move 600 200\n"
                    "at " + F(kReady) + " mouse move 880 400\nat " + F(kReady + 12) + " mouse move 600 200\nat " +
                    F(kReady + 14) + " mouse move 882 402\n";
    for (int f = 61; f <= kReady + 20; ++f) s += "at " + F(f) + " dump voices\n";
    const PuzzleRun r = Run(s);
    std::set<std::string> voices;
    std::map<std::string, int> firstHeard;
    for (const std::string& line : With(r, "voices")) {
        const int frame = std::stoi(line.substr(9));
        const std::regex voice(R"re(\{"id":(\d+),"sound":"snd_Menu_Scroll")re");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), voice); it != std::sregex_iterator(); ++it)
            if (voices.insert((*it)[1]).second) firstHeard[(*it)[1]] = frame;
    }
    ASSERT_EQ(voices.size(), 2u);
    std::vector<int> frames;
    for (const auto& [id, frame] : firstHeard) frames.push_back(frame);
    std::sort(frames.begin(), frames.end());
    EXPECT_GT(frames[0], kReady);
    EXPECT_LE(frames[0], kReady + 2);
    EXPECT_GT(frames[1], kReady + 14);
}

// ---- the rule of a puzzle room ------------------------------------------------------------------

// PASSED from the select's road: the pass picture, the level raised and
// stored once, the next room; puzzle 2 stays open in the next run.
TEST_F(PuzzleGame, PassingPuzzleOneShowsPassedRaisesTheLevelAndLeadsToPuzzleTwo)
{
    const int in = kReady + 2;  // the first frame in rm_puzzle1
    const PuzzleRun r = Run("at 0 room rm_puzzleselect\n" + ClickAt(kReady, 336, 117) + DestroyTargets(in + 2, 1) + "at " + F(in + 4) + " dump counts\nat " +
                            F(in + 4) + " dump draws\nat " + F(in + 4) + " get con_PuzzleBackground.puzzleStatus\nat " +
                            F(in + 4) + " get obj_Daz.canShoot\nat " + F(in + 125) + " get con_LevelSelect.currentLevel\n" +
                            "at " + F(in + 127) + " get con_LevelSelect.furthestLevel\nat " + F(in + 150) +
                            " dump room\nat " + F(in + 150) + " get con_LevelSelect.currentLevel\n");
    EXPECT_EQ(r.Count("obj_PassedText", in + 4), 1);
    EXPECT_EQ(r.Count("obj_blackboxpuz", in + 4), 1);
    EXPECT_EQ(r.Count("obj_FailedText", in + 4), 0);
    EXPECT_EQ(r.Number("con_PuzzleBackground.puzzleStatus", in + 4), 2);
    EXPECT_EQ(r.Number("obj_Daz.canShoot", in + 4), 0);
    EXPECT_TRUE(r.Drew(in + 4, "bg_Puzzle_Pass")) << r.Dump("draws", in + 4);
    EXPECT_TRUE(r.Drew(in + 4, "spr_passed"));
    EXPECT_EQ(r.Number("con_LevelSelect.currentLevel", in + 125), 2);
    EXPECT_EQ(r.Number("con_LevelSelect.furthestLevel", in + 127), 2);
    EXPECT_EQ(r.Room(in + 150), "rm_puzzle2");
    EXPECT_EQ(r.Number("con_LevelSelect.currentLevel", in + 150), 2);
    EXPECT_EQ(StoredNumber("puzzles.dat", "Furthest Level"), 2);

    const PuzzleRun again = Run("at 0 room rm_puzzleselect\nat " + F(kReady) + " dump draws\n");
    EXPECT_EQ(again.SpriteFrames(kReady, "spr_level2")["spr_level2"], 1);
    EXPECT_EQ(again.SpriteFrames(kReady, "spr_level3")["spr_level3"], 0);
}

// Passing 19 returns to the select (the test is strictly below 20); 20
// leaves 21 in the file and 20 in memory.
TEST_F(PuzzleGame, PassingNineteenOrTwentyReturnsToTheSelect)
{
    WriteSave("puzzles.dat", R"({"Furthest Level":20.0})");
    struct Case {
        int x, y;
        const char* room;
        double stored;
        int targets;
    };
    for (const Case& c : {Case{558, 338, "rm_puzzle19", 20, 2}, Case{633, 339, "rm_puzzle20", 21, 25}}) {
        SCOPED_TRACE(c.room);
        const int in = kReady + 2;
        const PuzzleRun r = Run("at 0 room rm_puzzleselect\n" + ClickAt(kReady, c.x, c.y) + "at " + F(in) +
                                " dump room\n" + DestroyTargets(in + 2, c.targets) + "at " + F(in + 190) +
                                " dump room\nat " + F(in + 190) + " get con_LevelSelect.currentLevel\n");
        EXPECT_EQ(r.Room(in), c.room);
        EXPECT_EQ(r.Room(in + 190), "rm_puzzleselect");
        EXPECT_EQ(r.Number("con_LevelSelect.currentLevel", in + 190), 20);
        EXPECT_EQ(StoredNumber("puzzles.dat", "Furthest Level"), c.stored);
    }
}

// The first frame at or after from whose get of the member reads value.
int FirstFrame(const PuzzleRun& r, const std::string& what, double value, int from, int to)
{
    for (int f = from; f <= to; ++f)
        if (r.Number(what, f) == value) return f;
    return -1;
}

// rm_puzzle3: gates at x 650 (White over y 70-170, Green 190-290, Yellow
// 310-410), targets at x 832, y 128, 224 and 320. The ship starts at y 50,
// moves 3.5 px a step and fires 14 px below itself.
TEST_F(PuzzleGame, AFailedPuzzleLocksTheShipShowsAHintAndRestartsTheSameLevel)
{
    WriteSave("puzzles.dat", R"({"Furthest Level":20.0})");
    const int in = kReady + 2;  // the room's first step runs in this frame
    std::string s = "at 0 room rm_puzzleselect\n" + ClickAt(kReady, 485, 117) + "at " + F(in) + " dump room\n";
    // A miss first (over the White gate's span), gone before the next shot.
    s += "at " + F(in + 1) + " key press vk_space\n";
    s += "at " + F(in + 2) + " key hold S\nat " + F(in + 20) + " key release S\n";  // y 113
    s += "at " + F(in + 100) + " key press vk_space\n";
    for (int f = in + 166; f <= in + 172; f += 2) s += "at " + F(f) + " key press vk_space\n";
    for (int f = in + 1; f <= in + 320; ++f)
        for (const char* what : {"con_PuzzleController.targets", "con_PuzzleController.bulletsInRoom",
                                 "con_PuzzleController.cannotShoot", "obj_Daz.canShoot",
                                 "con_PuzzleBackground.puzzleStatus"})
            s += "at " + F(f) + " get " + what + "\n";
    for (int f = in + 155; f <= in + 175; ++f) s += "at " + F(f) + " dump draws\n";
    s += "at " + F(in + 320) + " get con_LevelSelect.currentLevel\n";
    const PuzzleRun r = Run(s);
    ASSERT_EQ(r.Room(in), "rm_puzzle3");

    // The miss locked nothing.
    EXPECT_EQ(r.Number("con_PuzzleController.bulletsInRoom", in + 5), 1);
    EXPECT_EQ(r.Number("con_PuzzleController.bulletsInRoom", in + 95), 0);
    for (int f = in + 1; f <= in + 95; ++f) ASSERT_EQ(r.Number("con_PuzzleController.cannotShoot", f), 0) << f;

    // The top target falls: locked from the controller's next step, decided
    // in it (the pyrel went with the target), and no later press fires.
    const int fell = FirstFrame(r, "con_PuzzleController.targets", 2, in + 100, in + 175);
    ASSERT_GT(fell, 0);
    ASSERT_LE(fell, in + 165);
    EXPECT_EQ(r.Number("con_PuzzleController.cannotShoot", fell), 1);
    EXPECT_EQ(r.Number("con_PuzzleBackground.puzzleStatus", fell), 1);
    for (int f = fell; f <= in + 200; ++f) {
        EXPECT_EQ(r.Number("obj_Daz.canShoot", f), 0) << f;
        EXPECT_EQ(r.Number("con_PuzzleController.bulletsInRoom", f), 0) << f;
    }
    // The fail picture from the decision's frame, the hint one of the twenty.
    EXPECT_TRUE(r.Drew(fell - 2, "bg_Puzzle_Default"));
    EXPECT_FALSE(r.Drew(fell - 2, "bg_Puzzle_Fail"));
    EXPECT_TRUE(r.Drew(fell - 1, "bg_Puzzle_Fail")) << r.Dump("draws", fell - 1);
    EXPECT_TRUE(r.Drew(fell - 1, "spr_FailedText"));
    std::smatch m;
    const std::string draws = r.Dump("draws", fell + 1);
    ASSERT_TRUE(std::regex_search(draws, m, std::regex(R"re("text":"(Hint: [^"]*)","font":"fnt_Hints2")re"))) << draws;
    std::string hint = std::regex_replace(m[1].str(), std::regex(R"(\\(.))"), "$1");
    EXPECT_NE(std::find(std::begin(kHints), std::end(kHints), hint), std::end(kHints)) << hint;

    // 121 banner steps and 20 of the fade after the deciding step.
    EXPECT_EQ(r.Number("con_PuzzleController.targets", fell + 140), 2);
    EXPECT_EQ(r.Number("con_PuzzleController.targets", fell + 142), 3);
    EXPECT_EQ(r.Number("con_PuzzleBackground.puzzleStatus", fell + 142), 0);
    EXPECT_EQ(r.Number("obj_Daz.canShoot", fell + 142), 1);
    EXPECT_EQ(r.Number("con_LevelSelect.currentLevel", in + 320), 3);
}

// A Red fired first flies on when a White fells the top target; it is
// still flying in the chain's 420th counted step, all pyrels are gone in
// the 421st and the room is decided in the next.
TEST_F(PuzzleGame, AChainIsCutInIts421stStepAndDecidedInTheNext)
{
    std::string s = "at 0 room rm_puzzle3\nat 1 key hold S\nat 68 key release S\nat 68 key press 99\n"  // y 298.5
                    "at 70 key hold W\nat 119 key release W\nat 120 key press vk_space\n";               // y 127
    for (int f = 1; f <= 640; ++f)
        for (const char* what : {"con_PuzzleController.targets", "con_PuzzleController.timer",
                                 "con_PuzzleController.bulletsInRoom", "obj_Pyrel_Red.x", "obj_FailedText.timer"})
            s += "at " + F(f) + " get " + what + "\n";
    const PuzzleRun r = Run(s);
    const int fell = FirstFrame(r, "con_PuzzleController.targets", 2, 120, 640);
    ASSERT_GT(fell, 0);
    EXPECT_EQ(r.Number("con_PuzzleController.timer", fell), 1);
    const int last = fell + 419;  // after the 420th counted step
    EXPECT_EQ(r.Number("con_PuzzleController.timer", last), 420);
    EXPECT_FALSE(std::isnan(r.Number("obj_Pyrel_Red.x", last)));
    EXPECT_LT(r.Number("obj_Pyrel_Red.x", last), 960);
    EXPECT_EQ(r.At("obj_FailedText.timer", last), "");
    // The 421st: the Red destroyed (the step's count was taken before).
    EXPECT_EQ(r.Number("con_PuzzleController.timer", last + 1), 421);
    EXPECT_EQ(r.At("obj_Pyrel_Red.x", last + 1), "");
    EXPECT_EQ(r.Number("con_PuzzleController.bulletsInRoom", last + 1), 1);
    EXPECT_EQ(r.At("obj_FailedText.timer", last + 1), "");
    // Decided in the next.
    EXPECT_EQ(r.Number("con_PuzzleController.bulletsInRoom", last + 2), 0);
    EXPECT_EQ(r.Number("obj_FailedText.timer", last + 3), 1);
}

// Twenty failed tries of puzzle 10 (a target count the controller never
// reaches, written every frame) keep the particle systems, types and maps
// of the first.
TEST_F(PuzzleGame, TwentyRetriesOfAPuzzleLeaveNothingBehind)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "thousands of frames: runs in the release test tree";
#endif
    constexpr int kCycle = 142;  // the decision in step 1, 121 banner steps, 20 of the fade
    const int first = 1 + kCycle + 5, twentieth = 1 + 20 * kCycle + 5;
    const PuzzleRun r = Run(NoClientTraffic() + "at 0 room rm_puzzle10\nfrom 1 to " + F(twentieth) +
                            " set con_PuzzleController.numOfTargets 99\n" + "at " + F(first) +
                            " dump particles\nat " + F(first) + " dump containers\nat " + F(first) +
                            " get con_PuzzleController.timer\nat " + F(twentieth) + " dump particles\nat " +
                            F(twentieth) + " dump containers\nat " + F(twentieth) + " get con_PuzzleController.timer\n");
    // Both five steps into a fresh try.
    EXPECT_EQ(r.Number("con_PuzzleController.timer", first), 5);
    EXPECT_EQ(r.Number("con_PuzzleController.timer", twentieth), 5);
    EXPECT_EQ(r.Dump("particles", first).substr(r.Dump("particles", first).find("\"particles\":")),
              r.Dump("particles", twentieth).substr(r.Dump("particles", twentieth).find("\"particles\":")));
    const auto maps = [](const std::string& line) {
        const size_t at = line.find("\"maps\":");
        return line.substr(at, line.find("\"buffers\"") - at);
    };
    EXPECT_EQ(maps(r.Dump("containers", first)), maps(r.Dump("containers", twentieth)));
}

// The controller's loadout on the ship; the level label (none in puzzle 10).
TEST_F(PuzzleGame, TheLoadoutAndTheLevelLabel)
{
    WriteSave("puzzles.dat", R"({"Furthest Level":2.0})");
    const PuzzleRun r = Run("at 0 room rm_puzzleselect\n" + ClickAt(kReady, 410, 117) + "at " + F(kReady + 4) +
                            " get obj_Daz.rof\nat " + F(kReady + 4) + " get obj_Daz.hp\nat " + F(kReady + 4) +
                            " get obj_Daz.moveSpeed\nat " + F(kReady + 4) + " dump draws\nat " + F(kReady + 6) +
                            " room rm_puzzle10\nat " + F(kReady + 8) + " dump draws\n");
    EXPECT_EQ(r.Number("obj_Daz.rof", kReady + 4), 40);
    EXPECT_EQ(r.Number("obj_Daz.hp", kReady + 4), 3);
    EXPECT_EQ(r.Number("obj_Daz.moveSpeed", kReady + 4), 3.5);
    // A black copy and the white one 2 px lower.
    const std::string draws = r.Dump("draws", kReady + 4);
    const auto count = [&draws](const std::string& text) {
        int n = 0;
        for (size_t at = draws.find(text); at != std::string::npos; at = draws.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\"text\":\"Level\""), 2) << draws;
    EXPECT_EQ(count("\"text\":\"2\""), 2) << draws;
    EXPECT_EQ(r.Dump("draws", kReady + 8).find("\"text\":\"Level\""), std::string::npos);
}

// ---- the road a player takes -------------------------------------------------------------------

// Input only, from a fresh save: the menu's Puzzles, the entry screen, the
// select with puzzle 1 open, puzzle 1 played (its target moves up and down
// at x 672 and takes two hits: Whites fired every 6 steps along y 179.5)
// and passed, then puzzle 2; puzzle 2 is open in the next run.
TEST_F(PuzzleGame, AFreshSavesRoadFromTheMenuThroughPuzzleOneToPuzzleTwo)
{
    const int start = 190, choose = 360, in = choose + 2;
    std::string s = DefaultBindings(0) + "at 0 room rm_Menu\nat 0 set con_GamePad.selectPressed 0\n" +
                    ClickAt(25, 864, 112) + ClickAt(30, 848, 240) + "at 60 dump room\n" + "at " + F(start - 1) +
                    " call screen_save args \"entry.png\"\n" + ClickAt(start, 880, 400) + "at " + F(choose - 1) +
                    " dump room\nat " + F(choose - 1) + " dump draws\n" + ClickAt(choose, 336, 117) + "at " + F(in) +
                    " dump room\nat " + F(in + 1) + " key hold S\nat " + F(in + 34) + " key release S\n";
    for (int f = in + 40; f <= in + 300; f += 6) s += "at " + F(f) + " key press vk_space\n";
    s += "at " + F(in + 250) + " dump draws\nat " + F(in + 250) + " dump counts\nat " + F(in + 250) +
         " call screen_save args \"passed.png\"\nat " + F(in + 400) + " dump room\nat " + F(in + 400) +
         " get con_LevelSelect.currentLevel\n";
    const PuzzleRun r = Run(s);
    EXPECT_EQ(r.Room(60), "rm_Pre_Puzzles");
    EXPECT_EQ(r.Room(choose - 1), "rm_puzzleselect");
    const auto buttons = r.SpriteFrames(choose - 1, "spr_level\\d+");
    ASSERT_EQ(buttons.size(), 20u);
    for (const auto& [sprite, frame] : buttons) EXPECT_EQ(frame, sprite == "spr_level1" ? 1 : 0) << sprite;
    EXPECT_EQ(r.Room(in), "rm_puzzle1");
    EXPECT_EQ(r.Count("obj_PassedText", in + 250), 1);
    EXPECT_TRUE(r.Drew(in + 250, "bg_Puzzle_Pass"));
    EXPECT_TRUE(r.Drew(in + 250, "spr_passed"));
    EXPECT_EQ(r.Room(in + 400), "rm_puzzle2");
    EXPECT_EQ(r.Number("con_LevelSelect.currentLevel", in + 400), 2);
    EXPECT_EQ(StoredNumber("puzzles.dat", "Furthest Level"), 2);
    for (const char* picture : {"entry.png", "passed.png"})
        EXPECT_GT(std::filesystem::file_size(SaveFile(picture)), 1000u) << picture;

    const PuzzleRun again = Run("at 0 room rm_puzzleselect\nat " + F(kReady) + " dump draws\n");
    EXPECT_EQ(again.SpriteFrames(kReady, "spr_level2")["spr_level2"], 1);
}

// ---- puzzle 11's hidden word --------------------------------------------------------------------

// The window opens at a whole second from 3 to 20; here Alarm 0 is moved to
// step 11 (frame 10) and Alarm 1 to 600 steps later as the alarm sets it.
TEST_F(PuzzleGame, TheHiddenWordCountsOnlyInsideItsWindow)
{
    const std::string open = "at 0 room rm_puzzle11\nat 1 call alarm_get self obj_Puzzle11EasterEgg args 0\n"
                             "at 1 call alarm_set self obj_Puzzle11EasterEgg args 0 10\n";
    struct Case {
        const char* name;
        std::string input;
        const char* room;  // at frame 60
        const char* typed;  // keyboard_string at frame 40 when the room stays
    };
    const Case cases[] = {
        {"before the window", "at 5 text \"pyr\"\n", "rm_puzzle11", ""},
        {"the code as keys type it", "at 15 key press P\nat 17 key press Y\nat 19 key press R\n", "rm_EasterEgg11", "pyr"},
        {"upper case", "at 15 text \"PYR\"\n", "rm_EasterEgg11", "PYR"},
        {"a fourth character dropped", "at 15 text \"py\"\nat 17 text \"xr\"\n", "rm_puzzle11", "pyx"},
        {"a wrong one erased", "at 15 text \"pq\"\nat 17 key press vk_backspace\nat 19 text \"yr\"\n",
         "rm_EasterEgg11", "pyr"},
        {"after the window", "at 12 call alarm_set self obj_Puzzle11EasterEgg args 1 2\nat 20 text \"pyr\"\n",
         "rm_puzzle11", "pyr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PuzzleRun r = Run(open + c.input + "at 16 dump vars obj_Puzzle11EasterEgg opt1 opt2 opt3 active\n"
                                "at 16 dump draws\nat 40 get obj_Puzzle11EasterEgg.keyboard_string\nat 60 dump room\n");
        // Set at creation, counted down once by frame 1.
        const double alarm = r.Number("alarm_get", 1) + 1;
        EXPECT_TRUE(alarm >= 180 && alarm <= 1200 && std::fmod(alarm, 60) == 0) << alarm;
        EXPECT_EQ(r.Room(60), c.room);
        if (std::string(c.room) == "rm_puzzle11") {
            EXPECT_EQ(r.At("obj_Puzzle11EasterEgg.keyboard_string", 40), "\"" + std::string(c.typed) + "\"");
        }
    }
    // One character typed: the first box judges it, the others show nothing.
    const PuzzleRun one = Run(open + "at 15 text \"q\"\nat 16 dump vars obj_Puzzle11EasterEgg opt1 opt2 opt3\n"
                                     "at 16 dump draws\n");
    const std::string vars = one.Dump("vars", 16);
    EXPECT_NE(vars.find("\"opt1\":1,\"opt2\":0,\"opt3\":0"), std::string::npos) << vars;
    EXPECT_EQ(one.SpriteFrames(16, "spr_EE_Box").size(), 1u);  // one name, three draws
    EXPECT_NE(one.Dump("draws", 16).find("\"sprite\":\"spr_EE_Box\",\"frame\":1,\"x\":777"), std::string::npos);
}

// ---- the hidden platformer ----------------------------------------------------------------------

// The figure falls onto the strip whose top is y 255 and stands flush on it
// (its box 20 px below its y).
TEST_F(PuzzleGame, TheFigureJumpsTwiceFallsAtMostTenAndStopsFlush)
{
    const PuzzleRun r = Run("at 0 room rm_EasterEgg11\nat 1 set obj_Player1.y -400\n"
                            "from 45 to 56 get obj_Player1.vsp\nat 120 get obj_Player1.y\nat 120 get obj_Player1.vsp\n"
                            "at 121 key press W\nat 122 get obj_Player1.vsp\nat 125 key press W\n"
                            "at 126 get obj_Player1.vsp\nat 128 key press W\nat 127 get obj_Player1.vsp\n"
                            "at 129 get obj_Player1.vsp\n"
                            // the wall beyond the right edge
                            "at 200 set obj_Player1.x 930\nat 200 set obj_Player1.y 347\nat 201 key hold D\n"
                            "at 215 get obj_Player1.x\nat 215 get obj_Player1.y\nat 216 key release D\n");
    EXPECT_EQ(r.Number("obj_Player1.vsp", 56), 9.999999999999996);
    double fastest = 0;
    for (int f = 45; f <= 56; ++f) fastest = std::max(fastest, r.Number("obj_Player1.vsp", f));
    EXPECT_EQ(fastest, 9.999999999999996);
    EXPECT_GT(r.Number("obj_Player1.y", 120), 234);
    EXPECT_LE(r.Number("obj_Player1.y", 120), 235);
    EXPECT_EQ(r.Number("obj_Player1.vsp", 120), 0);
    EXPECT_EQ(r.Number("obj_Player1.vsp", 122), -6);           // from the floor
    EXPECT_NEAR(r.Number("obj_Player1.vsp", 126), -5 + 0.2, 1e-12);  // the air jump, then gravity
    EXPECT_NEAR(r.Number("obj_Player1.vsp", 129), r.Number("obj_Player1.vsp", 127) + 0.4, 1e-9);  // no third
    EXPECT_EQ(r.Number("obj_Player1.x", 215), 940);
    EXPECT_EQ(r.Number("obj_Player1.y", 215), 347);
}

// The platform starts at x 456 and turns in its 180th step; a figure on it
// moves with it one pixel a step except in that step.
TEST_F(PuzzleGame, ThePlatformCarriesTheFigureExceptInTheStepItTurns)
{
    std::string s = "at 0 room rm_EasterEgg11\nat 1 set obj_Player1.x 512\nat 1 set obj_Player1.y 375\n";
    for (int f = 170; f <= 190; ++f)
        s += "at " + F(f) + " get obj_Player1.x\nat " + F(f) + " get obj_Ground_HorizontalPlatform.x\n";
    const PuzzleRun r = Run(s);
    int turns = 0;
    for (int f = 171; f <= 190; ++f) {
        const double moved = r.Number("obj_Player1.x", f) - r.Number("obj_Player1.x", f - 1);
        const double platform =
            r.Number("obj_Ground_HorizontalPlatform.x", f) - r.Number("obj_Ground_HorizontalPlatform.x", f - 1);
        ASSERT_EQ(std::fabs(platform), 1) << f;
        if (moved == 0) ++turns;
        else EXPECT_EQ(moved, platform) << f;
    }
    EXPECT_EQ(turns, 1);
}

TEST_F(PuzzleGame, FallingOutOrEscapeLeadsBackAndCoinsComeBack)
{
    const PuzzleRun fall = Run("at 0 room rm_EasterEgg11\nat 1 set obj_Player1.x 650\nat 1 set obj_Player1.y 470\n"
                               "at 12 dump room\n");
    EXPECT_EQ(fall.Room(12), "rm_puzzle11");
    const PuzzleRun escape = Run("at 0 room rm_EasterEgg11\nat 5 dump room\nat 5 key hold vk_escape\nat 6 dump room\n");
    EXPECT_EQ(escape.Room(5), "rm_EasterEgg11");
    EXPECT_EQ(escape.Room(6), "rm_puzzle11");
    const PuzzleRun coin = Run("at 0 room rm_EasterEgg11\nat 1 dump counts\nat 1 set obj_Player1.x 91\n"
                               "at 1 set obj_Player1.y 225\nat 2 dump counts\nat 2 dump voices\n"
                               "at 3 room rm_EasterEgg11\nat 4 dump counts\n");
    EXPECT_EQ(coin.Count("obj_Coin", 1), 14);
    EXPECT_EQ(coin.Count("obj_Coin", 2), 13);
    const std::string voices = coin.Dump("voices", 2);
    EXPECT_EQ(voices.find("snd_Coin"), voices.rfind("snd_Coin")) << voices;
    EXPECT_NE(voices.find("snd_Coin"), std::string::npos) << voices;
    EXPECT_EQ(coin.Count("obj_Coin", 4), 14);
}

// ---- the backdrop -------------------------------------------------------------------------------

// After its run a bolt waits 180-1200 steps, a glint 60-120 (the alarm as
// first read after its run, the step that set it); a bolt is never opaque
// before its first alarm.
TEST_F(PuzzleGame, BoltsAndGlintsWaitTheirRandomTimesAfterEachRun)
{
    const char* bolts[] = {"obj_Bolt_A", "obj_Bolt_B", "obj_Bolt_C", "obj_Bolt_D", "obj_Bolt_E"};
    std::string s = "at 0 room rm_puzzleselect\n";
    auto watch = [&s](const std::string& self, int from, int to) {
        for (int f = from; f <= to; ++f) s += "at " + F(f) + " call alarm_get self " + self + " args 0 as a\n";
    };
    for (int f = 2; f <= 100; f += 7) s += "at " + F(f) + " get obj_Bolt_A.alpha\n";
    for (const char* bolt : bolts) watch(bolt, 20, 60);
    // A flash of one bolt, its second run and its next wait.
    s += "at 61 call alarm_set self obj_Bolt_C args 0 1\nat 62 get obj_Bolt_C.alpha\n";
    watch("obj_Bolt_C", 63, 110);
    // A glint's first run once the panel rests, then a flash and its run.
    watch("obj_Puzzle_Effect1", 116, 190);
    s += "at 191 call alarm_set self obj_Puzzle_Effect1 args 0 1\n";
    watch("obj_Puzzle_Effect1", 192, 240);
    s += "at 240 dump draws\n";
    const PuzzleRun r = Run(s);
    for (int f = 2; f <= 100; f += 7) EXPECT_LT(r.Number("obj_Bolt_A.alpha", f), 0.8) << f;
    EXPECT_EQ(r.Number("obj_Bolt_C.alpha", 62), 1);
    // The alarms read in each frame, in the order of the lines.
    std::map<int, std::vector<double>> read;
    for (const std::string& line : With(r, "call")) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex(R"re("frame":(\d+),"call":"alarm_get","result":([-0-9.]+))re")))
            read[std::stoi(m[1])].push_back(std::stod(m[2]));
    }
    // The longest wait read in a window of frames: the one its run set.
    auto longestOf = [&read](int from, int to, size_t which) {
        double most = -1;
        for (int f = from; f <= to; ++f)
            if (read[f].size() > which) most = std::max(most, read[f][which]);
        return most;
    };
    std::vector<double> longest;
    for (size_t b = 0; b < 5; ++b) longest.push_back(longestOf(20, 60, b));
    longest.push_back(longestOf(63, 110, 0));
    longest.push_back(longestOf(116, 190, 0));
    longest.push_back(longestOf(192, 240, 0));
    ASSERT_EQ(longest.size(), 8u);
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(longest[i] >= 180 && longest[i] <= 1200) << i << ": " << longest[i];
    for (size_t i = 6; i < 8; ++i) EXPECT_TRUE(longest[i] >= 60 && longest[i] <= 120) << i << ": " << longest[i];
    // The select's picture over the default backdrop, which stays.
    EXPECT_TRUE(r.Drew(240, "bg_Puzzle_Default"));
    EXPECT_TRUE(r.Drew(240, "bg_PuzzleSelect"));
}

}  // namespace
