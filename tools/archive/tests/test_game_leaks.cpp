// Each game mode entered from the menu and left again, ten times over, by
// the buttons and keys a player uses (pause and Quit, a death and the name
// entry's Escape, a puzzle's Escape and the level select's Back): after every
// round the menu holds the same particle systems and types, the same data
// structures (each list and map of the same size) and the same instances as
// after the first. Resources a mode keeps for its next run (the ship's
// particles, held in globals) are made in the first round and used again.
//
// Long scenarios (thousands of frames): run in the test tree without the
// sanitizers.
#include <gtest/gtest.h>

#include <regex>

#include "Harness_TestSupport.h"

using namespace harness_test;

namespace {

#if defined(ARCHIVE_TESTS_SANITIZED)
#define SKIP_LONG_SCENARIO_UNDER_SANITIZERS() GTEST_SKIP() << "run in the test tree without the sanitizers"
#else
#define SKIP_LONG_SCENARIO_UNDER_SANITIZERS() (void)0
#endif

constexpr int kRounds = 10;

std::string Click(const std::string& room, int frame, int x, int y)
{
    return "in " + room + " at " + std::to_string(frame) + " mouse move " + std::to_string(x) + " " +
           std::to_string(y) + "\nin " + room + " at " + std::to_string(frame + 1) + " mouse press left\n";
}

// The menu's state 20 frames after each entry, then the Play button and
// the mode's button (positions as the menu tests name them).
std::string FromTheMenu(int modeX, int modeY)
{
    return DefaultBindings(0) + NoClientTraffic() + "at 0 room rm_Menu\n" +
           "in rm_Menu at 20 dump particles\nin rm_Menu at 20 dump containers\nin rm_Menu at 20 dump counts\n" +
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

struct Snapshot {
    std::string particles, containers, counts;
    bool operator==(const Snapshot&) const = default;
};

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
        // The live particles of a system come and go; its systems and types
        // are what would pile up.
        const std::regex frame(R"re(^\{"frame":\d+,)re"), live(R"re(,"particles":\d+)re");
        std::vector<Snapshot> shots;
        for (const std::string& line : r.lines) {
            const std::string body = std::regex_replace(std::regex_replace(line, frame, "{"), live, "");
            if (body.rfind("{\"particles\":", 0) == 0) shots.push_back({body, "", ""});
            else if (!shots.empty() && body.rfind("{\"containers\":", 0) == 0) shots.back().containers = body;
            else if (!shots.empty() && body.rfind("{\"counts\":", 0) == 0) shots.back().counts = body;
        }
        return shots;
    }

    void ExpectUnchanged(const std::vector<Snapshot>& shots)
    {
        ASSERT_GE(shots.size(), static_cast<size_t>(kRounds + 1)) << "the menu was entered " << shots.size() << " times";
        for (int round = 2; round <= kRounds; ++round) {
            SCOPED_TRACE("after round " + std::to_string(round));
            EXPECT_EQ(shots[static_cast<size_t>(round)].particles, shots[1].particles);
            EXPECT_EQ(shots[static_cast<size_t>(round)].containers, shots[1].containers);
            EXPECT_EQ(shots[static_cast<size_t>(round)].counts, shots[1].counts);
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
    const std::string scenario = DefaultBindings(0) + NoClientTraffic() + "at 0 room rm_Menu\n" +
                                 "in rm_Menu at 20 dump particles\nin rm_Menu at 20 dump containers\n"
                                 "in rm_Menu at 20 dump counts\nin rm_Menu at 25 room rm_Stage1\n"
                                 "in rm_Stage1 at 1 create con_boss1 700 384\n"
                                 "in rm_Stage1 at 10 key press m\nin rm_Stage1 at 60 room rm_Menu\n";
    ExpectUnchanged(Rounds(scenario, "rm_Stage1", kRounds * 100 + 100));
}

}  // namespace
