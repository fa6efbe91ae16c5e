// Each game mode entered from the menu and left again, ten times over, by
// the buttons and keys a player uses (pause and Quit, a death and the name
// entry's Escape, a puzzle's Escape and the level select's Back): after every
// round the menu holds the particle systems and types, the data structures
// (each list and map of the same size) and the instances it held before the
// first round, and beside them only what the modes keep for their next run
// on purpose (named below, by the globals that hold it): made in the first
// round, taken again by every later one.
//
// Long scenarios (thousands of frames): run in the test tree without the
// sanitizers.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>

#include "Harness_TestSupport.h"

using namespace harness_test;

namespace {

#if defined(ARCHIVE_TESTS_SANITIZED)
#define SKIP_LONG_SCENARIO_UNDER_SANITIZERS() GTEST_SKIP() << "run in the test tree without the sanitizers"
#else
#define SKIP_LONG_SCENARIO_UNDER_SANITIZERS() (void)0
#endif

constexpr int kRounds = 10;

// What the modes keep for their next run, by the globals that hold it: the
// particles of the ship, its laser and shield, the enemies and the puzzle
// pieces (made once: a system per room entry would pile up, still stepped
// and drawn), the ship's and the power-ups' lists, and the super combos'
// pool of burst sets (per combo object a row: a count, then that many
// system, emitter and type triples).
const char* const kKeptSystems[] = {"ship_partFire_sys",    "ship_partLight_sys",    "enemy_partSmoke_sys",
                                    "puzzle_partSmoke_sys", "puzzle_partBounce_sys", "laser_system",
                                    "laser_system2",        "bubble_system"};
const char* const kKeptTypes[] = {"ship_partFire",   "ship_partCinder",   "ship_partSmoke", "ship_partLight",
                                  "enemy_partSmoke", "puzzle_partSmoke",  "puzzle_partBounce", "laser_type",
                                  "laser_type2",     "laser_type3",       "bubble_pt_1",    "bubble_pt_2",
                                  "bubble_pt_3",     "bubble_pt_4",       "bubble_pt_5"};
const char* const kKeptLists[] = {"ship_tentacle_list", "powerup_held_list", "powerup_active_list",
                                  "powerup_timer_list"};
const char kBurstPool[] = "superComboBursts";
// Persistent instances that the modes' rooms place: once made they stay.
const char* const kKeptInstances[] = {"obj_Scoreboard", "con_LevelSelect"};

std::string Click(const std::string& room, int frame, int x, int y)
{
    return "in " + room + " at " + std::to_string(frame) + " mouse move " + std::to_string(x) + " " +
           std::to_string(y) + "\nin " + room + " at " + std::to_string(frame + 1) + " mouse press left\n";
}

// The menu's state 20 frames after each entry, the mouse off the buttons
// (a hovered one shows its arc) and the kept globals read, then the Play
// button and the mode's button (positions as the menu tests name them).
std::string MenuSnapshot()
{
    std::string lines = "in rm_Menu at 10 mouse move 0 0\n";
    auto read = [&](const char* name) { lines += std::string("in rm_Menu at 20 get global.") + name + "\n"; };
    for (const char* name : kKeptSystems) read(name);
    for (const char* name : kKeptTypes) read(name);
    for (const char* name : kKeptLists) read(name);
    read(kBurstPool);
    return lines + "in rm_Menu at 20 dump particles\nin rm_Menu at 20 dump containers\nin rm_Menu at 20 dump counts\n";
}

std::string FromTheMenu(int modeX, int modeY)
{
    return DefaultBindings(0) + NoClientTraffic() + "at 0 room rm_Menu\n" + MenuSnapshot() +
           Click("rm_Menu", 25, 864, 112) + Click("rm_Menu", 40, modeX, modeY);
}

// The mode's introduction room, met in the first round: its "skip" box
// ticked (the later rounds go straight to the mode, as for a player who
// ticked it), then its start button.
std::string SkipTheIntroduction(const std::string& room, int boxX, int boxY, int goX, int goY)
{
    return Click(room, 120, boxX, boxY) + Click(room, 200, goX, goY);
}

// A pause and its Quit button, once the curtain has come to rest.
std::string PauseAndQuit(const std::string& room, int frame)
{
    return "in " + room + " at " + std::to_string(frame) + " key press vk_escape\n" +
           Click(room, frame + 170, 480, 290);
}

// The menu's state at one entry: its live particle systems and types, its
// containers by index with their sizes, its instances by object, and the
// indexes the kept globals hold.
struct Snapshot {
    std::set<int> systems, types;
    std::map<int, int> lists, maps, buffers;
    std::map<std::string, int> counts;
    std::set<int> keptSystems, keptTypes, keptLists;
};

bool Named(const char* const* begin, const char* const* end, const std::string& name)
{
    return std::find_if(begin, end, [&](const char* n) { return name == n; }) != end;
}

void AddIndexes(json_object* value, std::set<int>& into)
{
    if (value && json_object_is_type(value, json_type_array)) {
        for (size_t i = 0; i < json_object_array_length(value); ++i)
            AddIndexes(json_object_array_get_idx(value, i), into);
    } else if (value && (json_object_is_type(value, json_type_int) || json_object_is_type(value, json_type_double))) {
        if (json_object_get_double(value) >= 0) into.insert(json_object_get_int(value));
    }
}

// The pool's rows: a count, then (system, emitter, type) that many times.
void AddPool(json_object* rows, Snapshot& shot)
{
    if (!rows || !json_object_is_type(rows, json_type_array)) return;
    for (size_t r = 0; r < json_object_array_length(rows); ++r) {
        json_object* row = json_object_array_get_idx(rows, r);
        if (!json_object_is_type(row, json_type_array) || json_object_array_length(row) == 0) continue;
        const size_t count = static_cast<size_t>(json_object_get_int(json_object_array_get_idx(row, 0)));
        for (size_t k = 0; k < count && 3 + 3 * k < json_object_array_length(row); ++k) {
            shot.keptSystems.insert(json_object_get_int(json_object_array_get_idx(row, 1 + 3 * k)));
            shot.keptTypes.insert(json_object_get_int(json_object_array_get_idx(row, 3 + 3 * k)));
        }
    }
}

std::map<int, int> Sizes(json_object* list)
{
    std::map<int, int> sizes;
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
        json_object* item = json_object_array_get_idx(list, i);
        json_object *index = nullptr, *size = nullptr;
        json_object_object_get_ex(item, "index", &index);
        json_object_object_get_ex(item, "size", &size);
        sizes[json_object_get_int(index)] = json_object_get_int(size);
    }
    return sizes;
}

void Read(json_object* line, Snapshot& shot)
{
    json_object* member = nullptr;
    if (json_object_object_get_ex(line, "get", &member)) {
        const std::string name = std::string(json_object_get_string(member)).substr(7);  // after "global."
        json_object* value = nullptr;
        json_object_object_get_ex(line, "value", &value);
        if (name == kBurstPool) AddPool(value, shot);
        else if (Named(std::begin(kKeptSystems), std::end(kKeptSystems), name)) AddIndexes(value, shot.keptSystems);
        else if (Named(std::begin(kKeptTypes), std::end(kKeptTypes), name)) AddIndexes(value, shot.keptTypes);
        else AddIndexes(value, shot.keptLists);
    } else if (json_object_object_get_ex(line, "particles", &member)) {
        json_object *systems = nullptr, *types = nullptr;
        json_object_object_get_ex(member, "systems", &systems);
        json_object_object_get_ex(member, "types", &types);
        for (const auto& [index, unused] : Sizes(systems)) shot.systems.insert(index);
        AddIndexes(types, shot.types);
    } else if (json_object_object_get_ex(line, "containers", &member)) {
        json_object* part = nullptr;
        if (json_object_object_get_ex(member, "lists", &part)) shot.lists = Sizes(part);
        if (json_object_object_get_ex(member, "maps", &part)) shot.maps = Sizes(part);
        if (json_object_object_get_ex(member, "buffers", &part)) shot.buffers = Sizes(part);
    } else if (json_object_object_get_ex(line, "counts", &member)) {
        json_object_object_foreach(member, name, count) shot.counts[name] = json_object_get_int(count);
    }
}

template <typename T>
std::string Text(const T& items)
{
    std::ostringstream out;
    for (const auto& item : items) {
        if constexpr (std::is_same_v<T, std::set<int>>) out << item << " ";
        else out << item.first << ":" << item.second << " ";
    }
    return out.str();
}

// What is left when the kept ones are taken out.
std::set<int> Without(std::set<int> all, const std::set<int>& kept)
{
    for (int k : kept) all.erase(k);
    return all;
}
std::map<int, int> Without(std::map<int, int> all, const std::set<int>& kept)
{
    for (int k : kept) all.erase(k);
    return all;
}
std::map<std::string, int> Unkept(std::map<std::string, int> counts)
{
    for (const char* name : kKeptInstances) counts.erase(name);
    return counts;
}
std::map<std::string, int> Kept(const std::map<std::string, int>& counts)
{
    std::map<std::string, int> kept;
    for (const char* name : kKeptInstances)
        if (counts.count(name)) kept[name] = counts.at(name);
    return kept;
}

class GameLeaks : public GameHarness {
protected:
    // Runs the scenario until the menu has been entered kRounds + 1 times,
    // the mode's room (`mode`) entered in each round; the menu's snapshots
    // in order.
    std::vector<Snapshot> Rounds(const std::string& scenario, const std::string& mode, int frames)
    {
        const ScenarioRun r =
            RunScenario(PYREL_EXE_PATH, {}, folder,
                        scenario + "in " + mode + " at 1 dump room\nat " + std::to_string(frames) + " end\n",
                        {"ALSOFT_DRIVERS=null"});
        size_t entries = 0;
        for (const std::string& line : r.lines) entries += line.find("\"name\":\"" + mode + "\"") != std::string::npos;
        EXPECT_GE(entries, static_cast<size_t>(kRounds)) << mode << " entered " << entries << " times";
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(r.run.output.find("ERROR"), std::string::npos) << r.run.output;
        // The menu's lines of one entry share its frame.
        std::map<int, Snapshot> byFrame;
        for (const std::string& line : r.lines) {
            json_object* root = json_tokener_parse(line.c_str());
            json_object* frame = nullptr;
            if (root && json_object_object_get_ex(root, "frame", &frame) && !json_object_object_get_ex(root, "room", nullptr))
                Read(root, byFrame[json_object_get_int(frame)]);
            json_object_put(root);
        }
        std::vector<Snapshot> shots;
        for (auto& [frame, shot] : byFrame) shots.push_back(std::move(shot));
        return shots;
    }

    // Every round's menu against the menu of before the first: the same
    // once the kept things are taken out, and the kept things the first
    // round's, taken again.
    void ExpectUnchanged(const std::vector<Snapshot>& shots)
    {
        ASSERT_GE(shots.size(), static_cast<size_t>(kRounds + 1)) << "the menu was entered " << shots.size() << " times";
        const Snapshot& before = shots[0];
        for (int round = 1; round <= kRounds; ++round) {
            SCOPED_TRACE("after round " + std::to_string(round));
            const Snapshot& now = shots[static_cast<size_t>(round)];
            EXPECT_EQ(Text(Without(now.systems, now.keptSystems)), Text(Without(before.systems, before.keptSystems)))
                << "particle systems";
            EXPECT_EQ(Text(Without(now.types, now.keptTypes)), Text(Without(before.types, before.keptTypes)))
                << "particle types";
            EXPECT_EQ(Text(Without(now.lists, now.keptLists)), Text(Without(before.lists, before.keptLists)))
                << "lists";
            EXPECT_EQ(Text(now.maps), Text(before.maps)) << "maps";
            EXPECT_EQ(Text(now.buffers), Text(before.buffers)) << "buffers";
            EXPECT_EQ(Text(Unkept(now.counts)), Text(Unkept(before.counts))) << "instances";
            // Everything kept lives, and a later round takes the first one's again.
            for (int kept : now.keptSystems) EXPECT_TRUE(now.systems.count(kept)) << "kept system " << kept;
            for (int kept : now.keptTypes) EXPECT_TRUE(now.types.count(kept)) << "kept type " << kept;
            for (int kept : now.keptLists) EXPECT_TRUE(now.lists.count(kept)) << "kept list " << kept;
            const Snapshot& first = shots[1];
            EXPECT_EQ(Text(now.keptSystems), Text(first.keptSystems));
            EXPECT_EQ(Text(now.keptTypes), Text(first.keptTypes));
            EXPECT_EQ(Text(now.keptLists), Text(first.keptLists));
            EXPECT_EQ(Text(Kept(now.counts)), Text(Kept(first.counts)));
        }
    }
};

// Survival left by the pause's Quit while a super combo's stream runs: the
// pause freezes it, and the fade must still end it.
TEST_F(GameLeaks, SurvivalLeftByThePausesQuit)
{
    SKIP_LONG_SCENARIO_UNDER_SANITIZERS();
    const std::string scenario = FromTheMenu(864, 176) + SkipTheIntroduction("rm_Pre_Survival", 30, 405, 832, 432) +
                                 "in rm_Survival at 10 create obj_SC_RRY 100 240\n" + PauseAndQuit("rm_Survival", 30);
    ExpectUnchanged(Rounds(scenario, "rm_Survival", kRounds * 320 + 500));
}

// Survival lost: the empty health bar ends the run, and the name entry's
// Escape leads back to the menu.
TEST_F(GameLeaks, SurvivalLeftByDeathAndTheNameEntry)
{
    SKIP_LONG_SCENARIO_UNDER_SANITIZERS();
    const std::string scenario = FromTheMenu(864, 176) + SkipTheIntroduction("rm_Pre_Survival", 30, 405, 832, 432) +
                                 "in rm_Survival at 60 set obj_Healthbar.hp 0\n"
                                 "in rm_NameEnter at 150 key press vk_escape\n";
    ExpectUnchanged(Rounds(scenario, "rm_NameEnter", kRounds * 380 + 500));
}

// A puzzle chosen on the level select, left by Escape, then the select's
// Back. The select is entered twice a round, so its clicks count from the
// rooms entered once: the level's from the menu (from the introduction in
// the first round), the Back from the puzzle.
TEST_F(GameLeaks, PuzzlesLeftByEscapeAndTheLevelSelectsBack)
{
    SKIP_LONG_SCENARIO_UNDER_SANITIZERS();
    const std::string scenario = FromTheMenu(848, 240) + SkipTheIntroduction("rm_Pre_Puzzles", 30, 382, 880, 400) +
                                 Click("rm_Pre_Puzzles", 370, 336, 117) + Click("rm_Menu", 210, 336, 117) +
                                 "in rm_puzzle1 at 60 key press vk_escape\n" + Click("rm_puzzle1", 230, 48, 48);
    ExpectUnchanged(Rounds(scenario, "rm_puzzle1", kRounds * 520 + 700));
}

// The tutorial has no pause: its one way out is its end, reached here by
// its last section's own ending (the whole tutorial played by input alone is
// TutorialGame's test).
TEST_F(GameLeaks, TheTutorialLeftByItsEnd)
{
    SKIP_LONG_SCENARIO_UNDER_SANITIZERS();
    const std::string scenario = FromTheMenu(848, 304) +
                                 "in rm_Tutorial at 100 set con_Tutorial.tutorialSection 3\n"
                                 "in rm_Tutorial at 100 set con_Tutorial.section 6\n"
                                 "in rm_Tutorial at 100 set con_Tutorial.timer 0\n";
    ExpectUnchanged(Rounds(scenario, "rm_Tutorial", kRounds * 380 + 300));
}

// Stage 1 and its boss (no menu button leads there yet: the room is entered
// and ended as the story's run would): the claws attack with their energy
// and particle ball, then the room ends during the attack.
TEST_F(GameLeaks, TheBossesAttackThenTheRoomsEnd)
{
    SKIP_LONG_SCENARIO_UNDER_SANITIZERS();
    const std::string scenario = DefaultBindings(0) + NoClientTraffic() + "at 0 room rm_Menu\n" + MenuSnapshot() +
                                 "in rm_Menu at 25 room rm_Stage1\n"
                                 "in rm_Stage1 at 1 create con_boss1 700 384\n"
                                 "in rm_Stage1 at 10 key press m\nin rm_Stage1 at 60 room rm_Menu\n";
    ExpectUnchanged(Rounds(scenario, "rm_Stage1", kRounds * 100 + 100));
}

}  // namespace
