// The player ship in the game program, driven by harness scenarios: a
// harness-made ship, health bar and laser bar in the survival room entered
// empty, the ten key bindings at their defaults, and keys, pads and placed
// instances doing the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "Harness_TestSupport.h"

using namespace harness_test;

namespace {

// Frame 1: the survival room without its own instances (a ship its creation
// code makes is destroyed), the bindings of a fresh "controls.dat", then
// the ship d, the health bar h and the laser bar b.
const std::string kPrelude = "at 0 seed 7\nat 1 room rm_Survival empty\nat 1 call instance_destroy args obj_Daz\n" +
                             DefaultBindings(1) +
                             "at 1 create obj_Daz 0 0 as d\nat 1 create obj_Healthbar 0 0 as h\n"
                             "at 1 create obj_Laserbar 0 0 as b\n";

// Answers a test's questions from the text a finished run printed. Each query scans `lines` again
// and picks by frame and name, so a test may ask in any order and repeat itself. If a frame has
// two matching lines, Got keeps the last one, while Values and Dump return the first.
struct ShipRun : ScenarioRun {
    // The value of every "get" of that target.variable, by frame, as its
    // JSON text ("3.5", "\"Idle\"", "null").
    std::map<int, std::string> Got(const std::string& what) const
    {
        std::map<int, std::string> found;
        // The whole line has to match, and the value group runs up to the final brace. A line
        // {"frame":13,"get":"d.bt_state","value":"Laser"} therefore yields the text "Laser" with
        // its quotes, which is why the tests compare strings with escaped quotes.
        const std::regex get(R"re(^\{"frame":(\d+),"get":")re" + what + R"re(","value":(.*)\}$)re");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, get)) found[std::stoi(m[1])] = m[2];
        return found;
    }
    // The value has to be numeric text: std::stod throws on null or on a quoted string. Use Got
    // for those.
    double Number(const std::string& what, int frame) const
    {
        const auto all = Got(what);
        const auto it = all.find(frame);
        if (it == all.end()) {
            // A missing read is recorded as a failure but does not stop the test. The huge
            // negative number returned next equals none of the expected values, so the comparison
            // fails too.
            ADD_FAILURE() << "no get of " << what << " at frame " << frame;
            return -1e300;
        }
        return std::stod(it->second);
    }
    // The frames at which the numeric value rose from the frame before.
    std::vector<int> Rises(const std::string& what) const
    {
        std::vector<int> frames;
        double last = 0;
        bool first = true;
        // The map hands out frames in ascending order, whatever order the lines had. The first
        // value only sets the baseline: reads of 0, 1, 1 at frames 10, 11, 12 give {11}, and a
        // counter already at 1 on its first read gives no rise.
        for (const auto& [frame, text] : Got(what)) {
            const double value = std::stod(text);
            if (!first && value > last) frames.push_back(frame);
            last = value;
            first = false;
        }
        return frames;
    }
    // The values of a "get" through an object at that frame, as JSON text.
    std::string Values(const std::string& what, int frame) const
    {
        // The head matches the line's beginning exactly, and the extra 1 taken off the length
        // drops the object's closing brace. What remains is the bare array, such as [-10] for one
        // instance.
        const std::string head = "{\"frame\":" + std::to_string(frame) + ",\"get\":\"" + what + "\",\"values\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) return line.substr(head.size(), line.size() - head.size() - 1);
        return "";
    }
    // The dump line of that kind at that frame ("" when none).
    std::string Dump(const std::string& kind, int frame) const
    {
        const std::string head = "{\"frame\":" + std::to_string(frame) + ",\"" + kind + "\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) return line;
        return "";
    }
    // An object's count in the counts dump at that frame.
    int CountOf(const std::string& object, int frame) const
    {
        const std::string line = Dump("counts", frame);
        // An object missing from the dump counts as 0, so a missing dump must fail here. Otherwise
        // a test expecting 0 would pass without having looked at anything.
        EXPECT_FALSE(line.empty()) << "no counts at frame " << frame;
        // The closing quote and colon belong to the key, so a longer object name that starts the
        // same way cannot match. std::stoi then stops at the first character after the digits.
        const std::string key = "\"" + object + "\":";
        const size_t at = line.find(key);
        return at == std::string::npos ? 0 : std::stoi(line.substr(at + key.size()));
    }
};

class ShipGame : public GameHarness {
protected:
    // The prelude, then the lines; the game must end normally, reporting no error.
    ShipRun Run(const std::string& body, const std::string& prelude = kPrelude)
    {
        ShipRun r;
        // Only the base part is assigned, which is enough because ShipRun adds no fields. The null
        // driver of OpenAL Soft lets the game mix and report its voices on a machine without a
        // sound device.
        static_cast<ScenarioRun&>(r) = RunScenario(PYREL_EXE_PATH, {}, folder, prelude + body, {"ALSOFT_DRIVERS=null"});
        // These are expectations, not assertions, so the run is returned even after a failure and
        // the test's own checks still report. Many tests rely on the search for ERROR to notice a
        // script error that leaves the tested values unchanged.
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(r.run.output.find("ERROR"), std::string::npos) << r.run.output;
        return r;
    }
};

// Writes the pattern once for each frame from first to last, both included, and puts the frame
// number in place of every {F}. A pattern may hold several statements separated by newlines.
// Lines("at {F} get d.x", 10, 12) gives three lines, for frames 10, 11 and 12.
std::string Lines(const std::string& pattern, int first, int last)
{
    std::string text;
    for (int f = first; f <= last; ++f) {
        std::string line = pattern;
        for (size_t at; (at = line.find("{F}")) != std::string::npos;) line.replace(at, 3, std::to_string(f));
        text += line + "\n";
    }
    return text;
}

// ---- movement ---------------------------------------------------------------------------

TEST_F(ShipGame, KeysMoveTheShipWithinThirtyPixelsOfTheEdges)
{
    // A get shows the state before that frame's own step: a key held at 310 has moved nothing in
    // the read at 310, and the read at 312 shows two steps. The other tests count their frames the
    // same way.
    const ShipRun r = Run("at 2 key hold D\n"
                          "at 302 get d.x\n"
                          "at 302 key release D\n"
                          // Up and down together: up only.
                          "at 310 key hold W\nat 310 key hold S\n"
                          "at 310 get d.y\nat 312 get d.y\nat 330 get d.y\n"
                          "at 331 key release S\nat 331 key release W\n"
                          // From 32 one step up reaches 28.5, and no further.
                          "at 340 set d.y 32\nat 341 key hold W\nat 342 get d.y\nat 346 get d.y\n"
                          // Left and right together: right only.
                          "at 350 set d.x 500\nat 350 key hold A\nat 350 key hold D\nat 352 get d.x\n");
    // The ship starts at 50 and moves 3.5 a step, so 932 is 50 plus 252 steps. The 300 steps
    // available would have led to 1100. At 928.5 another step was still allowed, at 932 it was
    // not.
    EXPECT_EQ(r.Number("d.x", 302), 932);
    EXPECT_EQ(r.Number("d.y", 310), 50);
    EXPECT_EQ(r.Number("d.y", 312), 43);
    // Six steps of 3.5 lead from 50 to 29, and there the ship stays. The limit is tested on the
    // position before the step: 32 still permits one, ending at 28.5, while 29 permits none. The
    // ship can therefore rest slightly past the limit.
    EXPECT_EQ(r.Number("d.y", 330), 29);
    EXPECT_EQ(r.Number("d.y", 342), 28.5);
    EXPECT_EQ(r.Number("d.y", 346), 28.5);
    EXPECT_EQ(r.Number("d.x", 352), 507);
}

TEST_F(ShipGame, APuzzleRoomHoldsTheShipAtItsColumn)
{
    // Free movement would show clearly here: 17 steps to the left are 59.5 pixels and 19 to the
    // right are 66.5. Both reads give 150 instead, although the ship starts at 50 elsewhere.
    const ShipRun r = Run("at 2 create con_PuzzleController 0 0\n"
                          "at 3 key hold A\nat 20 get d.x\nat 20 key release A\n"
                          "at 21 key hold D\nat 40 get d.x\nat 40 get d.whiteCD\n");
    EXPECT_EQ(r.Number("d.x", 20), 150);
    EXPECT_EQ(r.Number("d.x", 40), 150);
    EXPECT_EQ(r.Number("d.whiteCD", 40), 5);
}

TEST_F(ShipGame, AConnectedPadAloneMovesTheShipBeyondItsDeadZone)
{
    // The stick acts as a switch, not as a scale. At -0.5 and at -0.201 the ship climbs the same 7
    // pixels in two steps, and at -0.199 it stays. Setting y back to 50 at frame 20 gives it room
    // to climb again after the first push.
    const ShipRun r = Run("at 2 pad plug p controller\n"
                          "at 3 set global.dvc 0\n"
                          // what the gamepad controller sets for a pad on device 0
                          "at 3 set global.gp_white_button gp_face1\nat 3 set global.gp_green_button gp_face2\n"
                          "at 3 set global.gp_yellow_button gp_face3\nat 3 set global.gp_red_button gp_face4\n"
                          // The stick at rest: W moves nothing.
                          "at 4 key hold W\nat 4 get d.y\nat 8 get d.y\nat 8 key release W\n"
                          "at 10 pad axis p lefty -0.5\nat 10 get d.y\nat 12 get d.y\n"
                          "at 20 set d.y 50\nat 20 pad axis p lefty -0.199\nat 21 get d.y\nat 23 get d.y\n"
                          "at 30 pad axis p lefty -0.201\nat 30 get d.y\nat 32 get d.y\n");
    // With the pad plugged in, four steps of W would have made a difference of 14 pixels if the
    // keyboard still counted.
    EXPECT_EQ(r.Number("d.y", 4), r.Number("d.y", 8));
    EXPECT_EQ(r.Number("d.y", 10) - r.Number("d.y", 12), 7);
    EXPECT_EQ(r.Number("d.y", 21), r.Number("d.y", 23));
    EXPECT_EQ(r.Number("d.y", 30) - r.Number("d.y", 32), 7);
}

// ---- firing -----------------------------------------------------------------------------

// A statistics controller counts the shots: its rises are the shots' frames.
// What the pyrels count in it is set first.
const std::string kStats = "at 1 create con_SurvivalStats 0 0 as s\nat 1 set s.shotsFired 0\n"
                           "at 1 set s.pyrelsCreated 0\nat 1 set s.white_pyrelsCreated 0\n"
                           "at 1 set s.green_pyrelsCreated 0\nat 1 set s.yellow_pyrelsCreated 0\n"
                           "at 1 set s.red_pyrelsCreated 0\n";

TEST_F(ShipGame, HeldWhiteFiresEveryTwentySixStepsFromTheMuzzle)
{
    const ShipRun r = Run(kStats + "at 2 set d.autoMode 1\n"
                          "at 10 key hold vk_space\n" +
                          Lines("at {F} get s.shotsFired", 10, 271) + "at 270 key release vk_space\n"
                          "at 11 get d.xx\nat 11 get d.yy\nat 11 get d.angle\n");
    // The key goes down at 10, so the first shot shows in the read at 11 and the tenth at 11 + 9 *
    // 26 = 245. An eleventh would show at 271, the last frame read, but the key is released at 270
    // before that step runs. Exactly ten rises must remain.
    std::vector<int> expected;
    for (int shot = 0; shot < 10; ++shot) expected.push_back(11 + shot * 26);
    EXPECT_EQ(r.Rises("s.shotsFired"), expected);
    EXPECT_EQ(r.Number("d.xx", 11), 95);
    EXPECT_EQ(r.Number("d.yy", 11), 64);
    EXPECT_EQ(r.Number("d.angle", 11), 0);
}

TEST_F(ShipGame, TappedRedOutrunsItsCooldown)
{
    std::string taps;
    // Taps come every second frame, 25 in all, and five of them fire. After the tap at 10, the one
    // at 20 is still refused and the one at 22 is taken, which shows in the read at 23. The
    // interval is thus measured only to within two steps.
    for (int f = 10; f < 60; f += 2) taps += "at " + std::to_string(f) + " key press 99\n";
    const ShipRun r = Run(kStats + taps + Lines("at {F} get s.shotsFired", 10, 60));
    EXPECT_EQ(r.Rises("s.shotsFired"), (std::vector<int>{11, 23, 35, 47, 59}));
}

TEST_F(ShipGame, AfterAWhiteTapRedFiresFromTheNinthStepNotTheEighth)
{
    // Each case needs its own run, because a shot in the first would change the cooldown for the
    // second. The refused tap is dropped, not saved up: the count is still 1 at frame 25, seven
    // steps later.
    const ShipRun eighth = Run(kStats + "at 10 key press vk_space\nat 18 key press 99\nat 25 get s.shotsFired\n");
    EXPECT_EQ(eighth.Number("s.shotsFired", 25), 1);
    const ShipRun ninth = Run(kStats + "at 10 key press vk_space\nat 19 key press 99\nat 25 get s.shotsFired\n");
    EXPECT_EQ(ninth.Number("s.shotsFired", 25), 2);
}

TEST_F(ShipGame, ATripleShotWithClonesFiresFivePyrelsInOrder)
{
    // The red key is pressed at 3, so the dumps at 4 see the pyrels one step after the shot. Both
    // power-ups are set directly on the ship, which leaves out the objects that would otherwise
    // grant them.
    const ShipRun r = Run("at 2 set d.tripleShot 1\nat 2 set d.clone 1\nat 3 key press 99\n"
                          "at 4 dump counts\nat 4 dump vars obj_Pyrel_Red direction\n");
    EXPECT_EQ(r.CountOf("obj_Pyrel_Red", 4), 5);
    const std::string vars = r.Dump("vars", 4);
    std::vector<std::string> directions;
    const std::regex dir(R"re("direction":([-0-9.e]+))re");
    for (std::sregex_iterator it(vars.begin(), vars.end(), dir), end; it != end; ++it) directions.push_back((*it)[1]);
    // The order is the main shot, the two slanted ones of the triple shot, then the two from the
    // clones. The clones fire straight ahead only, so the triple shot adds two pyrels and not six.
    EXPECT_EQ(directions, (std::vector<std::string>{"0", "45", "315", "0", "0"})) << vars;
    // main and triple from (95, 64), clones from (84, 21) and (84, 99), one step on
    const std::regex ys(R"re("y":([-0-9.e]+))re");
    std::vector<double> y;
    for (std::sregex_iterator it(vars.begin(), vars.end(), ys), end; it != end; ++it) y.push_back(std::stod((*it)[1]));
    ASSERT_EQ(y.size(), 5u) << vars;
    EXPECT_EQ(y[0], 64);
    // Directions turn counter-clockwise while y grows downward, so the pyrel at 45 degrees has a
    // smaller y than the muzzle and the one at 315 a larger y. Those flying at 0 keep the y they
    // started with.
    EXPECT_LT(y[1], 64);
    EXPECT_GT(y[2], 64);
    EXPECT_EQ(y[3], 21);
    EXPECT_EQ(y[4], 99);
}

TEST_F(ShipGame, TwoColoursInOneStepCountTwoShotsAndTheVoiceFadesIn)
{
    const ShipRun r = Run(kStats + "at 10 key press vk_space\nat 10 key press 97\n"
                          "at 11 get s.shotsFired\nat 16 dump voices\n");
    EXPECT_EQ(r.Number("s.shotsFired", 11), 2);
    // Faded in to a tenth, at the default effects volume (0.75).
    const std::string voices = r.Dump("voices", 16);
    // The gain is 0.1 * 0.75. The searched text ends at the last digit, so further digits of a
    // rounded float would still match.
    EXPECT_NE(voices.find(R"("sound":"snd_Pyrel_White_1","gain":0.075)"), std::string::npos) << voices;
    EXPECT_NE(voices.find(R"("sound":"snd_Pyrel_Green_1","gain":0.075)"), std::string::npos) << voices;
}

TEST_F(ShipGame, ZAndXStartEffectsAndThePowerUpKeyUsesTheQueuedOne)
{
    // Statements need not stand in frame order: the press at 21 is written before the read at 20.
    // The item is queued by setting the HUD's fields at 18, so the read at 20 shows it waiting
    // before the key takes it.
    const ShipRun r = Run("at 10 key press Z\nat 12 key press X\n"
                          "at 18 create obj_PowerUpUI 0 0 as q\nat 18 set q.powerup_to_add \"Bomb\"\n"
                          "at 18 set q.add_to_list 1\nat 21 key press 101\n"
                          "at 20 get q.size\nat 23 dump counts\nat 23 get q.size\n");
    EXPECT_EQ(r.CountOf("obj_TripleShot", 23), 1);
    EXPECT_EQ(r.CountOf("obj_SpeedUp", 23), 1);
    EXPECT_EQ(r.CountOf("obj_Bomb", 23), 1);
    // The HUD held it, and the key took it from the HUD.
    EXPECT_EQ(r.Number("q.size", 20), 1);
    EXPECT_EQ(r.Number("q.size", 23), 0);
}

TEST_F(ShipGame, TheClonesDrawTwoSmallTranslucentBodies)
{
    const ShipRun r = Run("at 10 set d.clone 1\nat 10 create con_TripleDaz 0 0\nat 11 dump draws\n");
    std::vector<std::string> clones;
    // The copies are 40 pixels above and below the ship at y 50. Only y is captured, and the
    // trailing digits allowed after 0.4 absorb float rounding in the alpha. The full-size body has
    // other scales and does not match.
    const std::regex copy(R"re(\{"sprite":"spr_Daz","frame":0,"x":50,"y":(10|90),"xscale":0.75,"yscale":0.75,"angle":0,"colour":16777215,"alpha":0.4[0-9]*\})re");
    const std::string draws = r.Dump("draws", 11);
    for (std::sregex_iterator it(draws.begin(), draws.end(), copy), end; it != end; ++it) clones.push_back((*it)[1]);
    EXPECT_EQ(clones, (std::vector<std::string>{"10", "90"})) << draws;
}

// ---- hits -------------------------------------------------------------------------------

TEST_F(ShipGame, AHitCostsOneCellThenFortyFiveStepsOfInvulnerability)
{
    // The second pyrel arrives at 20, inside the window, and must survive its contact with the
    // ship at no cost. It is destroyed at 22, so the reads that follow show the effects of the
    // first hit alone.
    const ShipRun r = Run("at 10 create obj_Pyrel_Gray 50 50\n"
                          "at 11 get h.hp\nat 11 dump counts\n"
                          "at 20 create obj_Pyrel_Gray 50 50\nat 21 get h.hp\nat 21 dump counts\n"
                          "at 22 call instance_destroy args obj_Pyrel_Gray\n" +
                          Lines("at {F} get d.damage", 10, 42) + Lines("at {F} get h.subImage3", 10, 130) +
                          "at 55 get d.invulnerable\nat 56 get d.invulnerable\n");
    EXPECT_EQ(r.Number("h.hp", 11), 2);
    EXPECT_EQ(r.CountOf("obj_Pyrel_Gray", 11), 0);
    EXPECT_EQ(r.Number("h.hp", 21), 2);
    EXPECT_EQ(r.CountOf("obj_Pyrel_Gray", 21), 1);
    // The flag reads 1 from frame 11 to frame 40, which makes 30 reads. Invulnerability is counted
    // likewise: frames 11 to 55 are the 45 steps of the title, and 56 is the first read without
    // it.
    int damaged = 0;
    for (const auto& [frame, value] : r.Got("d.damage")) damaged += value == "1";
    EXPECT_EQ(damaged, 30);
    EXPECT_EQ(r.Got("d.damage").at(40), "1");
    EXPECT_EQ(r.Got("d.damage").at(41), "0");
    // The lost cell: empty one step in ten, ten times, then for good.
    std::vector<int> empty;
    // The reads go on to 130, but the filter ends at 120. From there the cell stays empty, and
    // each later frame would add an entry. The list holds the ten blinks from 20 to 110 and then
    // the start of the lasting state.
    for (const auto& [frame, value] : r.Got("h.subImage3"))
        if (value == "1" && frame <= 120) empty.push_back(frame);
    EXPECT_EQ(empty, (std::vector<int>{20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
    EXPECT_EQ(r.Number("d.invulnerable", 55), 1);
    EXPECT_EQ(r.Number("d.invulnerable", 56), 0);
}

TEST_F(ShipGame, AShieldKeepsTheShipInvulnerablePastTheHitsWindow)
{
    // The hit's own window would be over at frame 56, as the test above shows. At 80 only the
    // shield can still hold the flag, so the end of the hit must not clear it.
    const ShipRun r = Run("at 5 create obj_Invulnerable 0 0\n"
                          "at 10 create obj_Pyrel_Gray 50 50\nat 80 get d.invulnerable\n");
    EXPECT_EQ(r.Number("d.invulnerable", 80), 1);
}

TEST_F(ShipGame, AnEnemyTouchedCostsOneCellAndGoes)
{
    // An enemy's Create places it at its entry; the test puts it on the ship.
    const ShipRun r = Run("at 10 create obj_enemy4 50 50 as e\nat 10 set e.x 50\nat 10 set e.y 50\n"
                          "at 11 get h.hp\nat 11 dump counts\n");
    EXPECT_EQ(r.Number("h.hp", 11), 2);
    EXPECT_EQ(r.CountOf("obj_enemy4", 11), 0);
}

TEST_F(ShipGame, TheThirdHitEndsASurvivalRunInTheNameEntry)
{
    // The hits lie 50 steps apart, more than the 45 of invulnerability, so each one costs a cell
    // and three bring the bar from 3 to 0. The room does not change in the same step: frame 111 is
    // still in the survival room.
    const ShipRun r = Run("at 10 create obj_Pyrel_Gray 50 50\nat 60 create obj_Pyrel_Gray 50 50\n"
                          "at 110 create obj_Pyrel_Gray 50 50\nat 111 get h.hp\nat 111 dump room\n"
                          "at 200 dump room\n");
    EXPECT_EQ(r.Number("h.hp", 111), 0);
    EXPECT_NE(r.Dump("room", 111).find("rm_Survival"), std::string::npos);
    EXPECT_NE(r.Dump("room", 200).find("rm_NameEnter"), std::string::npos) << r.Dump("room", 200);
}

TEST_F(ShipGame, AnEmptyBarEndsNothingInTheTutorial)
{
    std::string prelude = kPrelude;
    // The prelude is copied because the shared one is const. The 11 is the length of
    // "rm_Survival"; std::string::replace throws if the name is no longer in the prelude.
    prelude.replace(prelude.find("rm_Survival"), 11, "rm_Tutorial");
    const ShipRun r = Run("at 10 create obj_Pyrel_Gray 50 50\nat 60 create obj_Pyrel_Gray 50 50\n"
                          "at 110 create obj_Pyrel_Gray 50 50\nat 160 create obj_Pyrel_Gray 50 50\n"
                          "at 161 get h.hp\nat 220 dump room\n",
                          prelude);
    // Four counted hits take the bar from 3 to -1. It is not held at zero, so nothing may assume
    // that an empty bar reads exactly 0.
    EXPECT_EQ(r.Number("h.hp", 161), -1);
    EXPECT_NE(r.Dump("room", 220).find("rm_Tutorial"), std::string::npos) << r.Dump("room", 220);
}

TEST_F(ShipGame, APuzzleRoomsBarsWorkUnseen)
{
    std::string prelude = kPrelude;
    prelude.replace(prelude.find("rm_Survival"), 11, "rm_puzzle7");
    const ShipRun r = Run("at 2 get h.visible\nat 2 get b.visible\n"
                          "at 10 create obj_Pyrel_Gray 50 50\nat 11 get h.hp\n"
                          "at 12 set b.charge 500\nat 13 dump counts\n",
                          prelude);
    // Hidden instances still run: the health bar loses its cell, and the laser bar still produces
    // the key hint once its charge reaches 500.
    EXPECT_EQ(r.Number("h.visible", 2), 0);
    EXPECT_EQ(r.Number("b.visible", 2), 0);
    EXPECT_EQ(r.Number("h.hp", 11), 2);
    EXPECT_EQ(r.CountOf("obj_button_warning", 13), 1);
}

// ---- laser ------------------------------------------------------------------------------

TEST_F(ShipGame, AFullBarFloatsTheKeyHintAboveTheShipFor150Steps)
{
    const ShipRun r = Run("at 10 set b.charge 500\n"
                          "at 11 dump counts\nat 12 get obj_button_warning.y\nat 12 get obj_button_warning.x\n"
                          "at 160 dump counts\nat 161 dump counts\n");
    // The hint is present in the reads from 11 to 160, which are 150 frames, and gone at 161.
    EXPECT_EQ(r.CountOf("obj_button_warning", 11), 1);
    // From its first step it floats 60 px above the ship.
    EXPECT_EQ(r.Values("obj_button_warning.y", 12), "[-10]");
    EXPECT_EQ(r.Values("obj_button_warning.x", 12), "[50]");
    EXPECT_EQ(r.CountOf("obj_button_warning", 160), 1);
    EXPECT_EQ(r.CountOf("obj_button_warning", 161), 0);
}

// The claws (whose Create leaves `active` and `hp` unset) at the beam's
// start (their idle mask, whose origin is its top-left corner, covers
// (150, 50) from there), an active target on the line and one behind it;
// the bar full at frame 10 and the beam started at 12.
constexpr const char* kBeamLine = "at 5 create obj_boss1_Claws 130 34 as c\n"
                                  "at 5 create obj_Target 400 50 as t\nat 5 set t.active 1\nat 5 set t.hp 10\n"
                                  "at 5 create obj_Target 600 50 as t2\nat 5 set t2.active 1\nat 5 set t2.hp 10\n"
                                  "at 10 set b.charge 500\nat 12 key press F\n";

TEST_F(ShipGame, TheBeamHitsTheFirstActiveTargetUntilTheBarRunsOut)
{
    const ShipRun r = Run(std::string(kBeamLine) +
                          // the claws are on the line, before the target
                          "at 6 call instance_position args 150 50 obj_Laser_Parent as found\n"
                          "at 13 dump counts\nat 13 get d.canShoot\n"
                          "at 13 get d.bt_state\nat 13 get d.bb_state\nat 13 get d.ft_state\nat 13 get d.fb_state\n"
                          "at 14 get t.hp\nat 18 get t.hp\nat 18 get t2.hp\n"
                          "at 30 dump voices\n"
                          "at 262 dump counts\nat 263 dump counts\nat 263 get b.charge\nat 263 get d.canShoot\n"
                          "at 263 get d.bt_state\nat 263 get d.fb_state\nat 264 dump voices\n");
    // This proves that the claws really stand in the beam's way. Damage reaching t further along
    // then shows that the beam passes over a target whose `active` is unset, instead of stopping
    // at it.
    EXPECT_NE(std::find_if(r.lines.begin(), r.lines.end(),
                           [](const std::string& l) {
                               return l.rfind(R"({"frame":6,"call":"instance_position","result":1)", 0) == 0;
                           }),
              r.lines.end());
    EXPECT_EQ(r.CountOf("obj_LaserSight", 13), 1);
    EXPECT_EQ(r.Number("d.canShoot", 13), 0);
    for (const char* state : {"d.bt_state", "d.bb_state", "d.ft_state", "d.fb_state"})
        EXPECT_EQ(r.Got(state).at(13), "\"Laser\"") << state;
    // A quarter a step off the first active target, nothing off the one behind.
    EXPECT_EQ(r.Number("t.hp", 14) - r.Number("t.hp", 18), 1);
    EXPECT_EQ(r.Number("t2.hp", 18), 10);
    // snd_Laser from 0.25 s: 18 frames of sound since the beam began.
    const std::string voices = r.Dump("voices", 30);
    const std::regex laser(R"re("sound":"snd_Laser","gain":[-0-9.e]+,"position":([-0-9.e]+))re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(voices, m, laser)) << voices;
    // The beam starts at 12 and the dump is taken at 30, so 18 frames at 60 a second add 0.3 s and
    // the expected position is 0.55 s.
    EXPECT_NEAR(std::stod(m[1]), 0.25 + 18.0 / 60, 1e-6) << voices;
    // 251 of the bar's steps from the beam's first.
    EXPECT_EQ(r.CountOf("obj_LaserSight", 262), 1);
    EXPECT_EQ(r.CountOf("obj_LaserSight", 263), 0);
    EXPECT_EQ(r.Number("b.charge", 263), 0);
    EXPECT_EQ(r.Number("d.canShoot", 263), 1);
    EXPECT_EQ(r.Got("d.bt_state").at(263), "\"Idle\"");
    EXPECT_EQ(r.Got("d.fb_state").at(263), "\"Idle\"");
    // The beam's sound has ended (the logo room's music may still play).
    EXPECT_EQ(r.Dump("voices", 264).find("snd_Laser"), std::string::npos) << r.Dump("voices", 264);
}

TEST_F(ShipGame, ASecondLaserPressEndsTheBeamAndBringsTheHintBack)
{
    // The second press comes eight steps into a beam that could last 251, so its end at 21 is the
    // key's doing and not that of an empty bar.
    const ShipRun r = Run("at 10 set b.charge 500\nat 12 key press F\nat 20 key press F\n"
                          "at 20 dump counts\nat 21 dump counts\nat 21 get b.reminder\nat 21 get d.canShoot\n");
    EXPECT_EQ(r.CountOf("obj_LaserSight", 20), 1);
    EXPECT_EQ(r.CountOf("obj_LaserSight", 21), 0);
    EXPECT_EQ(r.Number("b.reminder", 21), 1);
    EXPECT_EQ(r.Number("d.canShoot", 21), 1);
}

TEST_F(ShipGame, WithoutABarTheLaserKeyDoesNothingAndDustGoesAtOnce)
{
    // The bar is removed before the key is pressed, and canShoot staying 1 shows that no beam was
    // even begun. The dust is gone after a single step here; in the next test, with a bar present,
    // all three pieces outlast their first step.
    const ShipRun r = Run("at 5 call instance_destroy args obj_Laserbar\n"
                          "at 10 key press F\nat 11 dump counts\nat 11 get d.canShoot\n"
                          "at 20 create obj_laser_dust 300 100\nat 21 dump counts\n");
    EXPECT_EQ(r.CountOf("obj_LaserSight", 11), 0);
    EXPECT_EQ(r.Number("d.canShoot", 11), 1);
    EXPECT_EQ(r.CountOf("obj_laser_dust", 21), 0);
}

TEST_F(ShipGame, DustDriftsThenFliesIntoTheBar)
{
    const ShipRun r = Run("at 10 create obj_laser_dust 470 90\nat 10 create obj_laser_dust 480 95\n"
                          "at 10 create obj_laser_dust 490 90\nat 11 dump counts\nat 70 dump counts\n");
    EXPECT_EQ(r.CountOf("obj_laser_dust", 11), 3);
    EXPECT_EQ(r.CountOf("obj_laser_dust", 70), 0);
}

// ---- tentacles and the idle animation ---------------------------------------------------

TEST_F(ShipGame, AWhiteShotWhipsOneTentacleARedShotAllFour)
{
    const ShipRun r = Run("at 10 key press vk_space\nat 40 key press 99\n" +
                          Lines("at {F} get d.bt_state\nat {F} get d.bb_state\nat {F} get d.ft_state\n"
                                "at {F} get d.fb_state",
                                10, 42));
    // Counts how many of the four tentacles are whipping, without saying which. The frame must be
    // one of those read, 10 to 42, because at() throws for any other.
    auto firing = [&](int frame) {
        int n = 0;
        for (const char* state : {"d.bt_state", "d.bb_state", "d.ft_state", "d.fb_state"})
            n += r.Got(state).at(frame) == "\"Firing\"";
        return n;
    };
    EXPECT_EQ(firing(10), 0);
    // The shot's step and the 25 after it: 26 updates of the whip.
    for (int f = 11; f <= 35; ++f) EXPECT_EQ(firing(f), 1) << "frame " << f;
    EXPECT_EQ(firing(36), 0);
    EXPECT_EQ(firing(41), 4);
}

TEST_F(ShipGame, TheBodyPlaysAnIdleAnimationOnceAfterOneToTenSeconds)
{
    // Reading to 700 is long enough for the latest case: a start at 601 plus the longest animation
    // of 70 steps ends at 671.
    const ShipRun r = Run(Lines("at {F} get d.dazSpriteIndex", 2, 700));
    constexpr int kDaz = 93;
    int start = -1, end = -1, sprite = -1;
    for (const auto& [frame, value] : r.Got("d.dazSpriteIndex")) {
        const int s = std::stoi(value);
        // The change happened in the step before the read that shows it, hence frame - 1. If
        // sprite 88 is first seen at 101, start is 100, and the return to 93 must be read at 127.
        // Testing end < 0 keeps the first animation only, so a later one cannot overwrite the
        // result.
        if (start < 0 && s != kDaz) start = frame - 1, sprite = s;
        else if (start >= 0 && end < 0 && s == kDaz) end = frame;
    }
    ASSERT_GE(start, 0);
    ASSERT_GE(end, 0);
    // The alarm's frame: 60 to 600 steps after the ship's first.
    EXPECT_GE(start - 1, 60);
    EXPECT_LE(start - 1, 600);
    // 27 steps for the 8-frame animations, 30 for the 9-frame one, 70 for the 21-frame one.
    const std::map<int, int> lasts = {{88, 27}, {89, 70}, {90, 27}, {91, 27}, {92, 30}};
    ASSERT_TRUE(lasts.count(sprite)) << sprite;
    EXPECT_EQ(end - start, lasts.at(sprite)) << "sprite " << sprite;
}

// ---- drawing ----------------------------------------------------------------------------

struct Draw {
    std::string sprite;
    double frame, x, y, alpha;
};

// The sprite draws of a draws dump, in order.
std::vector<Draw> Draws(const std::string& line)
{
    std::vector<Draw> draws;
    // The part between y and alpha may hold any fields but no closing brace, so a match never runs
    // from one draw into the next. Alpha has to be the last field of its object.
    const std::regex one(
        R"re(\{"sprite":"([^"]+)","frame":([-0-9.e]+),"x":([-0-9.e]+),"y":([-0-9.e]+),[^}]*"alpha":([-0-9.e]+)\})re");
    for (std::sregex_iterator it(line.begin(), line.end(), one), end; it != end; ++it)
        draws.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5])});
    return draws;
}

TEST_F(ShipGame, TheShipIsDrawnInLayersTranslucentUnderShiftWithTheDamageOnTop)
{
    // Unlike a get, the draws dump includes the frame's own effect: the dump at 10 is already
    // translucent although shift goes down at 10. Shift is still held at 20, so the hit adds its
    // draws to the same nine layers.
    const ShipRun r = Run("at 10 key hold vk_shift\nat 10 dump draws\n"
                          "at 20 create obj_Pyrel_Gray 50 50\nat 20 dump draws\n");
    const std::vector<std::string> layers = {"spr_Back_Top_Tentacle", "spr_Back_Bottom_Tentacle", "spr_Back_Bubble",
                                             "spr_Daz",  "spr_Daz_Bubble", "spr_Front_Top_Tentacle",
                                             "spr_Front_Bottom_Tentacle", "spr_Front_Bubble", "spr_Bubble_Shift"};
    // Keeps the ship's own draws in their order. The health bar's sprite also has "Bubble" in its
    // name and must be excluded by its full name, or it would shift the indices checked below.
    auto ship = [&](int frame) {
        std::vector<Draw> found;
        for (const Draw& d : Draws(r.Dump("draws", frame)))
            if (d.sprite != "spr_New_Bubble_Health_Bar" &&
                (d.sprite.find("Tentacle") != std::string::npos || d.sprite.find("Bubble") != std::string::npos ||
                 d.sprite == "spr_Daz" || d.sprite == "spr_Damage"))
                found.push_back(d);
        return found;
    };
    const std::vector<Draw> shifted = ship(10);
    ASSERT_EQ(shifted.size(), layers.size()) << r.Dump("draws", 10);
    for (size_t i = 0; i < layers.size(); ++i) {
        EXPECT_EQ(shifted[i].sprite, layers[i]);
        EXPECT_EQ(shifted[i].x, 50);
        EXPECT_EQ(shifted[i].y, 50);
        const bool opaque = layers[i] == "spr_Daz_Bubble" || layers[i] == "spr_Bubble_Shift";
        EXPECT_FLOAT_EQ(shifted[i].alpha, opaque ? 1 : 0.3) << layers[i];
    }
    EXPECT_EQ(shifted[2].frame, shifted[7].frame);  // the bubbles share a frame

    const std::vector<Draw> hit = ship(20);
    ASSERT_EQ(hit.size(), layers.size() + 2) << r.Dump("draws", 20);
    // The nine layers take indices 0 to 8, so the two damage draws come after them. The first is
    // placed at the room's corner, the second on the ship.
    EXPECT_EQ(hit[9].sprite, "spr_Damage");
    EXPECT_EQ(hit[9].x, 0);
    EXPECT_EQ(hit[9].y, 0);
    EXPECT_EQ(hit[10].sprite, "spr_Bubble_Damage");
    EXPECT_EQ(hit[10].x, 50);
}

// ---- what stays behind ------------------------------------------------------------------

// The particles dump without the live particle counts: its systems and types.
std::string Resources(const ShipRun& r, int frame)
{
    // The frame number is cut from the containers dump only. The particles dump still begins with
    // its own, so callers compare from the first comma on; otherwise two frames could never be
    // equal.
    return std::regex_replace(r.Dump("particles", frame), std::regex(R"re(,"particles":\d+)re"), "") + " " +
           std::regex_replace(r.Dump("containers", frame), std::regex(R"re(^\{"frame":\d+,)re"), "");
}

TEST_F(ShipGame, RoomEntriesAndBeamsLeaveNoListsSystemsOrTypesBehind)
{
    std::string body = NoClientTraffic() + "at 2 dump particles\nat 2 dump containers\n";
    // With the prelude's entry this makes 20, three frames apart from 6 to 60. Each one creates
    // the ship and both bars again, as the prelude does, so that frames 2 and 61 have the same
    // instances to compare.
    for (int entry = 2; entry <= 20; ++entry) {
        const std::string f = std::to_string(entry * 3);
        body += "at " + f + " room rm_Survival empty\nat " + f + " create obj_Daz 0 0 as d\nat " + f +
                " create obj_Healthbar 0 0 as h\nat " + f + " create obj_Laserbar 0 0 as b\n";
    }
    body += "at 61 dump particles\nat 61 dump containers\n";
    for (int beam = 0; beam < 20; ++beam) {
        const int f = 70 + beam * 6;
        body += "at " + std::to_string(f) + " set b.charge 500\nat " + std::to_string(f + 1) + " key press F\nat " +
                std::to_string(f + 3) + " key press F\n";
        // The first beam starts at 71 and ends at 73, and the next begins at 77, so the dump at 75
        // falls between them. Taking the baseline after one whole beam keeps anything set up once
        // from being counted as left over. The last beam ends at 187, before the dump at 190.
        if (beam == 0) body += "at 75 dump particles\nat 75 dump containers\nat 75 dump counts\n";
    }
    body += "at 190 dump particles\nat 190 dump containers\nat 190 dump counts\n";
    const ShipRun r = Run(body);
    // Without this check two dumps listing no systems would compare equal and the test would prove
    // nothing.
    ASSERT_NE(Resources(r, 2).find("\"systems\":[{"), std::string::npos) << Resources(r, 2);
    EXPECT_EQ(Resources(r, 2).substr(Resources(r, 2).find(',')), Resources(r, 61).substr(Resources(r, 61).find(',')));
    EXPECT_EQ(r.CountOf("obj_LaserSight", 75), 0);
    EXPECT_EQ(r.CountOf("obj_LaserSight", 190), 0);
    EXPECT_EQ(Resources(r, 75).substr(Resources(r, 75).find(',')), Resources(r, 190).substr(Resources(r, 190).find(',')));
}

// What follows or draws on the ship, and what the ship takes from its health
// bar, reads nothing through one that is not there (the ship dead, a room
// without a health bar): each is placed alone and lives through its alarms'
// and draws; the ship takes its hits with no bar to mark them on.
TEST_F(ShipGame, ReadsThroughAMissingShipOrHealthBarAreChecked)
{
    const char* const alone[] = {"obj_button_warning", "con_TripleDaz", "obj_SpeedUp",  "obj_Invulnerable",
                                 "obj_TripleShot",     "obj_RapidFire", "obj_LaserSight", "obj_Pyrel_Mini"};
    std::string body = NoClientTraffic() + "at 2 call instance_destroy args obj_Daz\nat 2 call instance_destroy args obj_Healthbar\n";
    for (const char* object : alone) body += std::string("at 3 create ") + object + " 200 200\n";
    body += "at 3 dump counts\nat 60 dump draws\n";
    const ShipRun lone = Run(body + "at 61 end\n");
    // The counts only show that each object was really created. The actual check is in Run, which
    // fails on an error printed during the frames up to 60.
    for (const char* object : alone) EXPECT_EQ(lone.CountOf(object, 3), 1) << object;
    EXPECT_FALSE(lone.Dump("draws", 60).empty());

    const ShipRun hit = Run(NoClientTraffic() + "at 2 call instance_destroy args obj_Healthbar\nat 2 set d.x 50\nat 2 set d.y 50\n"
                            "at 3 create obj_Pyrel_Gray 50 50\nat 5 get d.invulnerable\nat 5 dump counts\nat 6 end\n");
    // The hit still runs its full course without a bar: the pyrel is used up and the ship becomes
    // invulnerable.
    EXPECT_EQ(hit.Number("d.invulnerable", 5), 1);
    EXPECT_EQ(hit.CountOf("obj_Pyrel_Gray", 5), 0);
}

}  // namespace
