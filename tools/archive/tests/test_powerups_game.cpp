// The power-ups in the game program, driven by harness scenarios: rm_Survival
// entered empty with a harness-made ship, health bar and laser bar, the
// running list con_PowerUp and the HUD obj_PowerUpUI, one statistics
// controller (survival play) and a stage controller as the carrier of the
// drop rolls; the bindings at their defaults. Random rolls are forced by a
// seed line just before the call; "customization.dat" is written by the
// scenario with ds_map_secure_save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "Harness_TestSupport.h"

using namespace harness_test;

namespace {

// Object indexes of the game's data, as the HUD's `object` holds them.
constexpr double kObjRapidFire = 109;
constexpr double kObjBomb = 184;
constexpr double kObjShield = 186;  // obj_Invulnerable

std::string At(int frame, const std::string& command) { return "at " + std::to_string(frame) + " " + command + "\n"; }
// Both ends belong to the range: Every(8, 260, "get o.x") yields a value for frame 8 and for frame
// 260, and the tests below read both.
std::string Every(int first, int last, const std::string& command)
{
    return "from " + std::to_string(first) + " to " + std::to_string(last) + " " + command + "\n";
}

// The ship d sits at (50, 50); the list p, the HUD u, the statistics s and
// the carrier c.
std::string Prelude(bool survival = true)
{
    // A ship that is already there is destroyed before d is made, so one ship takes the touches
    // and keys. The carrier is moved to (400, 200) by hand, the place where the drop test expects
    // its pick-ups. Names bound with "as" must come before the lines that use them, so a test's
    // own commands go after this text.
    std::string p = "at 0 seed 7\nat 1 room rm_Survival empty\nat 1 call instance_destroy args obj_Daz\n" +
                    DefaultBindings(1) +
                    "at 1 create obj_Daz 0 0 as d\nat 1 create obj_Healthbar 0 0 as h\n"
                    "at 1 create obj_Laserbar 0 0 as b\n"
                    "at 1 create con_PowerUp 0 0 as p\nat 1 create obj_PowerUpUI 0 0 as u\n"
                    "at 1 set obj_Scoreboard.playerScore 0\n"
                    "at 1 create par_stageController 0 0 as c\nat 1 set c.x 400\nat 1 set c.y 200\n";
    // With survival false the room is still rm_Survival and just the statistics controller s is
    // left out. The autofire test relies on that single difference to get the longer and stronger
    // effect, so nothing else should depend on this flag.
    if (survival) {
        p += "at 1 create con_SurvivalStats 0 0 as s\nat 1 set s.enemiesKilled 0\n";
        // The counters start at a known zero, so a number read later is absolute: three enemies
        // cleared by the Bomb read as enemiesKilled 3.
        for (const char* counter : {"purpleKilled", "yellowKilled", "redKilled", "greyKilled", "blueKilled",
                                    "cyanKilled", "orangeKilled", "pyrelsCreated", "white_pyrelsCreated",
                                    "green_pyrelsCreated", "yellow_pyrelsCreated", "red_pyrelsCreated", "shotsFired"})
            p += std::string("at 1 set s.") + counter + " 0\n";
    }
    return p;
}

// A "customization.dat" with the one slot set, written at frame 1.
std::string Loadout(const std::string& slot, const std::string& module)
{
    // All three slots are added as empty strings first and then one is replaced, so slot has to be
    // "Utility", "Offense" or "Defense". The map is destroyed in the same frame it is made. The
    // loadout test compares the live maps later, and a map left here would belong to the scenario
    // and not to the game. The effects start at frame 5 or later, when the file is already
    // written.
    return "at 1 call ds_map_create as m\nat 1 call ds_map_add args m \"Utility\" \"\"\n"
           "at 1 call ds_map_add args m \"Offense\" \"\"\nat 1 call ds_map_add args m \"Defense\" \"\"\n"
           "at 1 call ds_map_replace args m \"" + slot + "\" \"" + module + "\"\n"
           "at 1 call ds_map_secure_save args m \"customization.dat\"\nat 1 call ds_map_destroy args m\n";
}

using Vars = std::map<std::string, double>;

// Adds queries to a finished run. They search the output lines by frame number and by the text of
// the command, so a test can read just what its scenario asked for with a get, a dump or a call.
struct PowerUpRun : ScenarioRun {
    // Matches the start of the line, with the comma after the frame number and the quotes round
    // the kind included. Frame 4 therefore cannot match frame 42, nor one kind another that begins
    // the same. The results keep the order of the output, which is what nth counts in the callers.
    std::vector<std::string> Dumps(const std::string& kind, int frame) const
    {
        std::vector<std::string> found;
        const std::string head = "{\"frame\":" + std::to_string(frame) + ",\"" + kind + "\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) found.push_back(line);
        return found;
    }
    // Gives an empty string when there is no nth dump, so a caller has to check for it or search
    // the text in a way that fails on an empty line.
    std::string Dump(const std::string& kind, int frame, size_t nth = 0) const
    {
        const auto all = Dumps(kind, frame);
        return nth < all.size() ? all[nth] : "";
    }
    // Reads the first get of that name in the frame: {"frame":9,"get":"u.size","value":1} gives 1.
    // A null comes back as -1e300, which no expected value equals, so the comparison fails without
    // an exception. A get the scenario never asked for is reported as a failure of its own, which
    // separates a mistake in the script from a wrong value.
    double Number(const std::string& what, int frame) const
    {
        const std::regex get(R"re(^\{"frame":)re" + std::to_string(frame) + R"re(,"get":")re" + what +
                             R"re(","value":(.*)\}$)re");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, get)) return m[1] == "null" ? -1e300 : std::stod(m[1]);
        ADD_FAILURE() << "no get of " << what << " at frame " << frame;
        return -1e300;
    }
    // The object's count in the nth counts dump of that frame.
    int CountOf(const std::string& object, int frame, size_t nth = 0) const
    {
        // An object that is not listed counts as 0. A dump that was never made would look the same
        // and let a check for "gone" pass, hence the failure on an empty line.
        const std::string line = Dump("counts", frame, nth);
        EXPECT_FALSE(line.empty()) << "no counts at frame " << frame;
        // The closing quote and colon are part of the key, so obj_Bomb does not pick up the count
        // of obj_Bomb_Wave or obj_Bomb_PickUp.
        const std::string key = "\"" + object + "\":";
        const size_t at = line.find(key);
        return at == std::string::npos ? 0 : std::stoi(line.substr(at + key.size()));
    }
    // The numeric fields of the object's instances in the nth vars dump of that frame.
    std::vector<Vars> Of(const std::string& object, int frame, size_t nth = 0) const
    {
        std::vector<Vars> out;
        // Takes just values written as bare numbers. A text field such as type is skipped and is
        // absent from the map, so at() on it throws; Bars() below reads that one from the raw
        // line.
        const std::regex field(R"re("(\w+)":(-?[0-9.eE+-]+))re");
        const std::string line = Dump("vars", frame, nth);
        for (size_t at = line.find("{\"id\""); at != std::string::npos; at = line.find("{\"id\"", at + 1)) {
            // An item runs from its {"id" to the next closing brace, which holds as long as an
            // instance's fields contain no nested object.
            const std::string item = line.substr(at, line.find('}', at) - at);
            if (item.find("\"object\":\"" + object + "\"") == std::string::npos) continue;
            Vars v;
            // For a name that occurs twice, emplace keeps the first value.
            for (std::sregex_iterator it(item.begin(), item.end(), field), end; it != end; ++it)
                v.emplace((*it)[1], std::stod((*it)[2]));
            out.push_back(v);
        }
        return out;
    }
    // Collects the numeric results of one function over the whole run, whatever the frame, in
    // output order. SeedFor() depends on that order to pair up the two rolls of each seed.
    std::vector<double> Results(const std::string& call) const
    {
        std::vector<double> out;
        const std::regex result(R"re(^\{"frame":\d+,"call":")re" + call + R"re(","result":(-?[0-9.eE+-]+)\}$)re");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, result)) out.push_back(std::stod(m[1]));
        return out;
    }
};

class PowerUpsGame : public GameHarness {
protected:
    // The prelude goes before the body, so the instances it names exist when the test's commands
    // use them. A test that needs another room or no helpers passes its own prelude in place of
    // the default one. The checks are EXPECT, since ASSERT cannot be used in a function that
    // returns a value.
    PowerUpRun Run(const std::string& body, const std::string& prelude = Prelude())
    {
        PowerUpRun r;
        // The assignment fills just the ScenarioRun part of r, which is where the queries find
        // their lines. The environment setting selects OpenAL Soft's null driver, so the run needs
        // no sound device.
        static_cast<ScenarioRun&>(r) = RunScenario(PYREL_EXE_PATH, {}, folder, prelude + body, {"ALSOFT_DRIVERS=null"});
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        // A run that prints ERROR fails even when its exit code is 0.
        EXPECT_EQ(r.run.output.find("ERROR"), std::string::npos) << r.run.output;
        return r;
    }

    // A seed after which irandom_range(0, 99) gives first the choice, then a
    // drop roll that passes (or is) the given one.
    int SeedFor(int choice, int drop, bool exact)
    {
        // The table is filled once per fixture object by a single extra run that seeds and rolls
        // twice for each of 4000 seeds. One given choice together with a drop roll of at most 30
        // has a chance of 0.01 * 0.31, so about 12 seeds should fit; an exact drop roll with any
        // choice should find about 40.
        if (m_rolls.empty()) {
            std::string search;
            for (int seed = 0; seed < 4000; ++seed)
                search += At(2, "seed " + std::to_string(seed)) + At(2, "call irandom_range args 0 99") +
                          At(2, "call irandom_range args 0 99");
            const PowerUpRun r = Run(search);
            const std::vector<double> rolls = r.Results("irandom_range");
            // Seed n owns results 2n and 2n + 1, so seed 3 has rolls 6 and 7. The bound drops a
            // half pair if the results end early.
            for (size_t seed = 0; 2 * seed + 1 < rolls.size(); ++seed)
                m_rolls.push_back({static_cast<int>(rolls[2 * seed]), static_cast<int>(rolls[2 * seed + 1])});
        }
        // The lowest fitting seed wins. A negative choice accepts any first roll. SeedFor(25, 30,
        // false) asks for 25 and then at most 30, while SeedFor(-1, 31, true) asks for anything
        // and then exactly 31.
        for (size_t seed = 0; seed < m_rolls.size(); ++seed) {
            const auto [c, d] = m_rolls[seed];
            if ((choice < 0 || c == choice) && (exact ? d == drop : d <= drop)) return static_cast<int>(seed);
        }
        ADD_FAILURE() << "no seed gives " << choice << ", " << drop;
        return 0;
    }

    std::vector<std::pair<int, int>> m_rolls;  // by seed: the first two rolls
};

// ---- drops and choice -------------------------------------------------------------------

TEST_F(PowerUpsGame, ADropFollowsTheChoiceAndTheDropRoll)
{
    // Both ends of each range of the choice roll: 0 to 25, 26 to 45, 46 to 60, 61 to 85 and 86 to
    // 99. A limit shifted by one in the game turns one of these cases into the neighbouring
    // pick-up.
    const struct {
        int choice;
        const char* object;
    } kCases[] = {{0, "obj_RapidFire_PickUp"},    {25, "obj_RapidFire_PickUp"},    {26, "obj_Invulnerable_PickUp"},
                  {45, "obj_Invulnerable_PickUp"}, {46, "obj_TripleShot_PickUp"},  {60, "obj_TripleShot_PickUp"},
                  {61, "obj_SpeedUp_PickUp"},      {85, "obj_SpeedUp_PickUp"},     {86, "obj_Bomb_PickUp"},
                  {99, "obj_Bomb_PickUp"}};
    std::string body;
    int frame = 3;
    for (const auto& c : kCases) {
        // Each case has a frame of its own, and the order inside it matters. The seed comes
        // directly before the call, because a roll in between would use up the forced numbers. The
        // dumps come before the destroy, and the destroy leaves the next case with an empty room,
        // so a count of 1 means this call made it.
        body += At(frame, "seed " + std::to_string(SeedFor(c.choice, 30, false))) +
                At(frame, "call SpawnPowerUp self c args 30") + At(frame, "dump counts") +
                At(frame, std::string("dump vars ") + c.object + " depth") +
                At(frame, std::string("call instance_destroy args ") + c.object + " 0");
        ++frame;
    }
    // A drop roll equal to the argument still drops. The kind is left open here, so the check adds
    // up all five pick-up objects.
    body += At(frame, "seed " + std::to_string(SeedFor(-1, 30, true))) + At(frame, "call SpawnPowerUp self c args 30") +
            At(frame, "dump counts");
    // Whatever roll 30 dropped is removed, or it would be counted again in the next frame, where
    // 31 must give nothing.
    for (const char* o : {"obj_RapidFire_PickUp", "obj_Invulnerable_PickUp", "obj_TripleShot_PickUp",
                          "obj_SpeedUp_PickUp", "obj_Bomb_PickUp"})
        body += At(frame, std::string("call instance_destroy args ") + o + " 0");
    body += At(frame + 1, "seed " + std::to_string(SeedFor(-1, 31, true))) +
            At(frame + 1, "call SpawnPowerUp self c args 30") + At(frame + 1, "dump counts");
    const PowerUpRun r = Run(body);
    // Walks the same frames as the script: the ten cases take 3 to 12, which leaves 13 for roll 30
    // and 14 for roll 31.
    frame = 3;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.choice);
        EXPECT_EQ(r.CountOf(c.object, frame), 1);
        const auto made = r.Of(c.object, frame);
        ASSERT_EQ(made.size(), 1u);
        // The carrier's own place from the prelude: the pick-up appears where the carrier is.
        EXPECT_EQ(made[0].at("x"), 400);
        EXPECT_EQ(made[0].at("y"), 200);
        EXPECT_EQ(made[0].at("depth"), 0);
        ++frame;
    }
    int dropped = 0;
    for (const char* o : {"obj_RapidFire_PickUp", "obj_Invulnerable_PickUp", "obj_TripleShot_PickUp",
                          "obj_SpeedUp_PickUp", "obj_Bomb_PickUp"})
        dropped += r.CountOf(o, frame);
    EXPECT_EQ(dropped, 1) << "drop roll 30";
    dropped = 0;
    for (const char* o : {"obj_RapidFire_PickUp", "obj_Invulnerable_PickUp", "obj_TripleShot_PickUp",
                          "obj_SpeedUp_PickUp", "obj_Bomb_PickUp"})
        dropped += r.CountOf(o, frame + 1);
    EXPECT_EQ(dropped, 0) << "drop roll 31";
}

// ---- pick-ups and the HUD ---------------------------------------------------------------

TEST_F(PowerUpsGame, TheShipsTouchCollectsAPickUpIntoTheHud)
{
    // The pick-up is made away from the ship and then moved onto it, so it is the touch that
    // collects it. The Bomb later is made right on the ship while the slot is full; the size stays
    // 1 and just the held object changes.
    const PowerUpRun r = Run("at 5 create obj_RapidFire_PickUp 300 300 as k\n"
                             "at 6 set k.x 50\nat 6 set k.y 50\nat 7 dump counts\n"
                             "at 8 get u.size\nat 9 get u.size\nat 9 get u.object\n"
                             // A second one replaces the held one.
                             "at 20 create obj_Bomb_PickUp 50 50\nat 23 get u.size\nat 23 get u.object\n");
    EXPECT_EQ(r.CountOf("obj_RapidFire_PickUp", 7), 0);
    // Ten specks are the full burst of a collected pick-up when few others are flying.
    EXPECT_EQ(r.CountOf("obj_atom_dust", 7), 10);
    EXPECT_EQ(r.Number("u.size", 9), 1);
    EXPECT_EQ(r.Number("u.object", 9), kObjRapidFire);
    EXPECT_EQ(r.Number("u.size", 23), 1);
    EXPECT_EQ(r.Number("u.object", 23), kObjBomb);
}

TEST_F(PowerUpsGame, ThreePlayerPyrelsCollectAPickUpTwoAreSpent)
{
    // The pick-up drifts to the left, so its x is put back to 400 each time a pyrel is made there;
    // otherwise the later pyrels could miss it.
    std::string body = "at 5 create obj_TripleShot_PickUp 400 300 as k\n";
    for (int f : {6, 8, 10}) body += At(f, "set k.x 400") + At(f, "create obj_Pyrel_White 400 300");
    body += "at 7 dump counts\nat 9 dump counts\nat 10 get k.hp\nat 11 dump counts\nat 14 get u.size\n";
    const PowerUpRun r = Run(body);
    EXPECT_EQ(r.CountOf("obj_Pyrel_White", 7), 0);
    EXPECT_EQ(r.CountOf("obj_TripleShot_PickUp", 9), 1);
    // This get follows the third pyrel's creation in the same frame, but the collision has not run
    // yet. It shows what two hits left, and the third hit takes the pick-up away by frame 11.
    EXPECT_EQ(r.Number("k.hp", 10), 1);
    EXPECT_EQ(r.CountOf("obj_TripleShot_PickUp", 11), 0);
    EXPECT_EQ(r.CountOf("obj_atom_dust", 11), 10);
    EXPECT_EQ(r.Number("u.size", 14), 1);
}

TEST_F(PowerUpsGame, AnUncollectedPickUpGoesPastTheLeftEdgeWithoutAHandOver)
{
    const PowerUpRun r = Run("at 5 create obj_SpeedUp_PickUp 100 400 as k\n" + Every(80, 95, "dump counts") +
                             "at 95 get u.size\n");
    // Finds the first frame without the pick-up; -1 stays if it never leaves. A pick-up that goes
    // too early is caught as well, because the search starts at 80, well before the expected
    // frame. After 87 steps it is at -74 and still counts, after 88 it is at -76.
    int goneAt = -1;
    for (int f = 80; f <= 95 && goneAt < 0; ++f)
        if (r.CountOf("obj_SpeedUp_PickUp", f) == 0) goneAt = f;
    // 100 - 2 n < -75 first at the 88th step, frame 92.
    EXPECT_EQ(goneAt, 93);
    // No specks and an empty HUD tell this end from a collection, which leaves ten specks and a
    // held power-up.
    EXPECT_EQ(r.CountOf("obj_atom_dust", 95), 0);
    EXPECT_EQ(r.Number("u.size", 95), 0);
}

TEST_F(PowerUpsGame, TheAutofirePickUpOutsideSurvivalFloatsTheKeysName)
{
    // The prelude is replaced as a whole, so this run has no power-up list, HUD or survival
    // statistics. The pick-up still bursts into its ten specks, and a warning object appears.
    const PowerUpRun r = Run("at 1 room rm_Tutorial empty\nat 2 create obj_Daz 0 0\n"
                             "at 5 create obj_RapidFire_PickUp 50 50\nat 7 dump counts\n",
                             "at 0 seed 7\n" + DefaultBindings(1));
    EXPECT_EQ(r.CountOf("obj_button_warning", 7), 1);
    EXPECT_EQ(r.CountOf("obj_atom_dust", 7), 10);
}

TEST_F(PowerUpsGame, ManySpecksFlyingMakeAPickUpBurstSmaller)
{
    // Setting destroy bursts a pick-up without a touch. With 51 specks in the air it adds 5,
    // making 56. Another 50 bring that to 106, and the second burst then adds just 3. The checks
    // follow closely on each burst, so the earlier specks are still counted.
    std::string body;
    for (int k = 0; k < 51; ++k) body += At(5, "create obj_atom_dust 500 300");
    body += "at 6 create obj_Bomb_PickUp 500 300 as k\nat 6 set k.destroy 1\nat 7 dump counts\n";
    for (int k = 0; k < 50; ++k) body += At(8, "create obj_atom_dust 500 300");
    body += "at 9 create obj_Bomb_PickUp 500 300 as l\nat 9 set l.destroy 1\nat 10 dump counts\n";
    const PowerUpRun r = Run(body);
    EXPECT_EQ(r.CountOf("obj_atom_dust", 7), 51 + 5);
    EXPECT_EQ(r.CountOf("obj_atom_dust", 10), 106 + 3);
}

// A use and a hand-over in one step: a held power-up is replaced and then
// used up; an empty slot keeps the new one.
TEST_F(PowerUpsGame, AUseAndAHandOverInOneStepEmptyOnlyAFullSlot)
{
    // Frames 10 and 20 set the same three fields in the same way; the one difference is whether
    // the slot was full before. With the Bomb held the result is empty, with nothing held the
    // Shield stays.
    const PowerUpRun r = Run("at 5 set u.powerup_to_add \"Bomb\"\nat 5 set u.add_to_list 1\nat 8 get u.size\n"
                             "at 10 set u.add_to_list 1\nat 10 set u.powerup_to_add \"Shield\"\n"
                             "at 10 set u.remove_from_list 1\nat 13 get u.size\n"
                             "at 20 set u.add_to_list 1\nat 20 set u.powerup_to_add \"Shield\"\n"
                             "at 20 set u.remove_from_list 1\nat 23 get u.size\nat 23 get u.object\n");
    EXPECT_EQ(r.Number("u.size", 8), 1);
    EXPECT_EQ(r.Number("u.size", 13), 0);
    EXPECT_EQ(r.Number("u.size", 23), 1);
    EXPECT_EQ(r.Number("u.object", 23), kObjShield);
}

TEST_F(PowerUpsGame, ThePowerUpKeyStartsTheHeldEffectAtTheShip)
{
    // The pick-up has to be in the HUD before the key is pressed, which the size at frame 10
    // confirms. One frame later the effect stands at the ship's place, and by frame 13 the slot is
    // empty.
    const PowerUpRun r = Run("at 5 create obj_Invulnerable_PickUp 50 50\nat 10 get u.size\n"
                             "at 10 key press 101\nat 11 dump vars obj_Invulnerable\nat 12 get u.size\n"
                             "at 13 get u.size\n");
    EXPECT_EQ(r.Number("u.size", 10), 1);
    const auto effect = r.Of("obj_Invulnerable", 11);
    ASSERT_EQ(effect.size(), 1u);
    EXPECT_EQ(effect[0].at("x"), 50);
    EXPECT_EQ(effect[0].at("y"), 50);
    EXPECT_EQ(r.Number("u.size", 13), 0);
}


// ---- SpeedUp and the loadout ------------------------------------------------------------

// The frames in [first, last] whose "get" of what gave the value.
int FramesWith(const PowerUpRun& r, const std::string& what, int first, int last, double value)
{
    int n = 0;
    // Counting matches in a window that straddles the end of an effect tests the length without
    // fixing each frame by hand. The scenario must get the value in all frames of the window,
    // since a missing one is a failure in Number().
    for (int f = first; f <= last; ++f)
        if (std::abs(r.Number(what, f) - value) < 1e-9) ++n;
    return n;
}

TEST_F(PowerUpsGame, SpeedUpRunsTheShipAtSixForItsTimeARestartFromItsStart)
{
    // 480 frames from frame 5: 10 of the 20 frames from 475.
    const PowerUpRun once = Run("at 5 create obj_SpeedUp 50 50\nat 5 get d.moveSpeed\n" + Every(475, 494, "get d.moveSpeed"));
    EXPECT_EQ(once.Number("d.moveSpeed", 5), 6);
    EXPECT_EQ(FramesWith(once, "d.moveSpeed", 475, 494, 6), 10);
    EXPECT_EQ(once.Number("d.moveSpeed", 494), 3.5);
    const PowerUpRun twice = Run("at 5 create obj_SpeedUp 50 50\nat 105 create obj_SpeedUp 50 50\n" +
                                 Every(475, 494, "get d.moveSpeed") + Every(575, 594, "get d.moveSpeed") +
                                 "at 594 get d.thrustSpeed\nat 594 get d.downSpeed\n");
    // The restart at 105 moves the end to frame 584. The first effect's end at 485 must not show,
    // so the early window is at 6 throughout and the late one for ten frames.
    EXPECT_EQ(FramesWith(twice, "d.moveSpeed", 475, 494, 6), 20);
    EXPECT_EQ(FramesWith(twice, "d.moveSpeed", 575, 594, 6), 10);
    EXPECT_EQ(twice.Number("d.moveSpeed", 594), 3.5);
    // All three speeds must return to 3.5. A restart that took the raised speed for the ship's own
    // would leave 6 here.
    EXPECT_EQ(twice.Number("d.thrustSpeed", 594), 3.5);
    EXPECT_EQ(twice.Number("d.downSpeed", 594), 3.5);
}

TEST_F(PowerUpsGame, CryoChamberSlowsTheEnemyPyrelsNotTheShip)
{
    // The pyrel flies left at 5 a frame in an open part of the room, and the difference between
    // neighbouring x values is its real speed. It starts at 900 and covers roughly 142 pixels
    // slowed and 265 at full speed in the measured frames, so it stays in the room.
    const PowerUpRun r = Run(Loadout("Defense", "Cryo Chamber") +
                             "at 5 create obj_Pyrel_Orange 900 300 as o\nat 5 set o.bulletAngle 180\n"
                             "at 5 set o.bulletSpeed 5\nat 5 call motion_set self o args 180 5\n"
                             // Used from the HUD, as a player starts it.
                             "at 5 set u.powerup_to_add \"SpeedUp\"\nat 5 set u.add_to_list 1\n"
                             "at 10 key press 101\n" + Every(8, 260, "get o.x") +
                             "at 100 get d.moveSpeed\nat 260 get d.moveSpeed\n");
    int slow = 0, full = 0;
    for (int f = 9; f <= 260; ++f) {
        const double step = r.Number("o.x", f - 1) - r.Number("o.x", f);
        if (std::abs(step - 5.0 / 7) < 1e-3) ++slow;  // x is a float
        if (std::abs(step - 5) < 1e-3) ++full;
    }
    // The effect's first Step is the frame after its start and its alarm
    // ends it before the 200th Step: 199 slowed moves.
    EXPECT_EQ(slow, 199);
    // Frames 9 to 260 give 252 moves, and all of them must be one of the two speeds: 199 slow and
    // 53 full. A skipped move or a speed in between breaks the sum.
    EXPECT_EQ(slow + full, 252);
    // Frame 100 is inside the effect, where the plain SpeedUp would give 6.
    EXPECT_EQ(r.Number("d.moveSpeed", 100), 3.5);
    EXPECT_EQ(r.Number("d.moveSpeed", 260), 3.5);
}

TEST_F(PowerUpsGame, AnyOtherLoadoutGivesThePlainEffectAndLeavesNoMap)
{
    // The module name has to match exactly: another case or a trailing space counts as a different
    // module. The empty name stands for no file at all and comes first, before this test has
    // written one.
    for (const char* module : {"", "cryo chamber", "Cryo Chamber "}) {
        SCOPED_TRACE(module);
        const std::string file = *module ? Loadout("Defense", module) : "";
        // Fifty effects start one after another, so a map left behind at each start would show up
        // many times over between the dumps at frame 4 and frame 60.
        const PowerUpRun r = Run(NoClientTraffic() + file + "at 4 dump containers\n" + Every(5, 54, "create obj_SpeedUp 50 50") +
                                 "at 20 get d.moveSpeed\nat 60 dump containers\n");
        EXPECT_EQ(r.Number("d.moveSpeed", 20), 6);
        // Cuts out the list of live maps, up to its closing bracket, so changes elsewhere in the
        // containers dump do not matter.
        const auto maps = [](const std::string& line) {
            const size_t at = line.find("\"maps\":");
            return line.substr(at, line.find(']', at) - at);
        };
        EXPECT_EQ(maps(r.Dump("containers", 60)), maps(r.Dump("containers", 4)));
    }
}

// ---- timer bars -------------------------------------------------------------------------

// The (type, y) of every bar in the vars dump of that frame.
std::vector<std::pair<std::string, double>> Bars(const PowerUpRun& r, int frame)
{
    std::vector<std::pair<std::string, double>> out;
    const std::string line = r.Dump("vars", frame);
    // The pattern needs type directly after y, so the dump must ask for type as its first field.
    // The type is text, which Of() leaves out.
    const std::regex bar(R"re("object":"obj_PowerUpTimer","x":[-0-9.e+]+,"y":([-0-9.e+]+),"type":"(\w+)")re");
    for (std::sregex_iterator it(line.begin(), line.end(), bar), end; it != end; ++it)
        out.push_back({(*it)[2], std::stod((*it)[1])});
    return out;
}

TEST_F(PowerUpsGame, ABarShrinksOverItsTimeAndGoesAfterIt)
{
    const PowerUpRun r = Run("at 5 create obj_SpeedUp 50 50\n" +
                             Every(6, 8, "dump vars obj_PowerUpTimer text_timer text_adjusted_width") +
                             Every(470, 480, "dump vars obj_PowerUpTimer text_timer") + Every(470, 480, "dump counts") +
                             "at 600 create obj_Bomb 50 50\n" + Every(600, 603, "dump counts"));
    // The frame in which the bar has counted one step. It is searched for in 6 to 8, and the later
    // frames are worked out from it, so the test does not fix when the first step falls. After
    // that step the width is 87 - 87/470, about 86.81.
    int first = -1;
    for (int f = 6; f <= 8 && first < 0; ++f) {
        const auto bar = r.Of("obj_PowerUpTimer", f);
        if (bar.size() == 1 && bar[0].at("text_timer") == 1) {
            first = f;
            EXPECT_DOUBLE_EQ(bar[0].at("text_adjusted_width"), 87 - 87.0 / 470);
        }
    }
    ASSERT_GT(first, 0) << "no bar after its first step";
    // The bar lasts 470 counted steps. If the first is seen in frame 6, the 470th is seen in 475
    // and the bar is gone in 476. The dumps run to 480 to leave room for a later first frame.
    EXPECT_EQ(r.CountOf("obj_PowerUpTimer", first + 469), 1);
    EXPECT_EQ(r.Of("obj_PowerUpTimer", first + 469).at(0).at("text_timer"), 470);
    EXPECT_EQ(r.CountOf("obj_PowerUpTimer", first + 470), 0);
    // The Bomb's bar ends at its first step: it never counts two steps.
    EXPECT_EQ(r.CountOf("obj_PowerUpTimer", first + 1 - 6 + 600 + 1), 0);
    EXPECT_EQ(r.CountOf("obj_PowerUpTimer", 603), 0);
}

TEST_F(PowerUpsGame, ARestartedEffectKeepsOneBarAtTheBottom)
{
    // The Speed bar is made first and would stand above the TripleShot bar. Its restart at 20 must
    // leave two bars and not three, with Speed now below: y 57 against 44.
    const PowerUpRun r = Run("at 5 create obj_SpeedUp 50 50\nat 10 create obj_TripleShot 50 50\n"
                             "at 20 create obj_SpeedUp 50 50\nat 25 dump vars obj_PowerUpTimer type\n");
    const auto bars = Bars(r, 25);
    ASSERT_EQ(bars.size(), 2u) << r.Dump("vars", 25);
    // The order of the bars in the dump is not part of the check, so they are told apart by type.
    const auto speed = bars[0].first == "Speed" ? bars[0] : bars[1];
    const auto triple = bars[0].first == "Speed" ? bars[1] : bars[0];
    EXPECT_EQ(speed.first, "Speed");
    EXPECT_EQ(triple.first, "TripleShot");
    EXPECT_EQ(triple.second, 44);
    EXPECT_EQ(speed.second, 57);
}

// ---- Bomb -------------------------------------------------------------------------------

TEST_F(PowerUpsGame, TheBombsWaveClearsTheRoomAndTheViewComesToRest)
{
    // An enemy's Create sends it to its entry beyond the right edge: each is
    // put back in the room until the wave comes.
    std::string body = "at 5 create obj_Enemy1 0 0 as e1\nat 5 create obj_Enemy1 0 0 as e2\n"
                       "at 5 create obj_Enemy1 0 0 as e3\n" +
                       Every(6, 10, "set e1.x 500") + Every(6, 10, "set e1.y 100") + Every(6, 10, "set e2.x 650") +
                       Every(6, 10, "set e2.y 240") + Every(6, 10, "set e3.x 800") + Every(6, 10, "set e3.y 380");
    // Ten pyrels on a diagonal from (250, 60) to (790, 420), so the wave has to reach well across
    // the room to clear them.
    for (int k = 0; k < 10; ++k)
        body += At(5, "create obj_Pyrel_Gray " + std::to_string(250 + 60 * k) + " " + std::to_string(60 + 40 * k));
    // The health is put back to 3 each frame, so hits during the wait cannot add up and end the
    // run's premise of a living ship.
    body += Every(2, 120, "set h.hp 3") + "at 10 create obj_Bomb 50 50\n" + Every(10, 80, "dump counts") +
            Every(30, 45, "get d.view_xview") + Every(30, 45, "get d.view_yview") + "at 80 get s.enemiesKilled\n" +
            "at 80 get obj_Scoreboard.playerScore\n";
    const PowerUpRun r = Run(body);
    // The wave outlives the Bomb that started it: the Bomb made at frame 10 is gone at 40, its
    // wave at 77.
    EXPECT_EQ(r.CountOf("obj_Bomb_Wave", 76), 1);
    EXPECT_EQ(r.CountOf("obj_Bomb_Wave", 77), 0);
    EXPECT_EQ(r.CountOf("obj_Bomb", 39), 1);
    EXPECT_EQ(r.CountOf("obj_Bomb", 40), 0);
    EXPECT_EQ(r.CountOf("obj_Pyrel_Gray", 80), 0);
    EXPECT_EQ(r.CountOf("obj_Enemy1", 80), 0);
    // Just the three enemies count; the ten grey pyrels cleared with them do not.
    EXPECT_EQ(r.Number("s.enemiesKilled", 80), 3);
    // Each kill paid its score (the scoreboard started at 0).
    const std::string score = "\"get\":\"obj_Scoreboard.playerScore\",\"values\":[";
    // A get by object name answers with a list under "values", which Number() does not read, so
    // the raw line is searched. It is the second get of frame 80, after enemiesKilled, hence the
    // index 1.
    const std::string line = r.Dump("get", 80).empty() ? "" : r.Dump("get", 80, 1);
    EXPECT_NE(line.find(score), std::string::npos) << line;
    // Rules out a score that is exactly 0. A score such as 150 passes, because the pattern needs
    // the 0 right after the opening bracket.
    EXPECT_EQ(line.find(score + "0]"), std::string::npos) << line;
    // At rest from 20 steps after the Bomb.
    for (int f = 30; f <= 45; ++f) {
        EXPECT_EQ(r.Number("d.view_xview", f), 0) << f;
        EXPECT_EQ(r.Number("d.view_yview", f), 0) << f;
    }
}

// ---- TripleShot -------------------------------------------------------------------------

// The directions of the white pyrels in the vars dump of that frame, sorted.
std::vector<double> Directions(const PowerUpRun& r, int frame, const char* field = "direction")
{
    std::vector<double> out;
    // The field must be one the dump asked for, as at() throws on a missing one.
    for (const Vars& v : r.Of("obj_Pyrel_White", frame)) out.push_back(v.at(field));
    std::sort(out.begin(), out.end());
    return out;
}

// One shot during the effect and one after it, each read two frames after its key press. The
// pyrels of the first shot are destroyed at 300, so the second dump can hold just the second shot.
const std::string kShots = "at 10 key press vk_space\nat 12 dump vars obj_Pyrel_White direction\n"
                           "at 300 call instance_destroy args obj_Pyrel_White 0\n"
                           "at 320 key press vk_space\nat 322 dump vars obj_Pyrel_White direction\n"
                           "at 322 get d.tAngleUp\nat 322 get d.tAngleDown\n";

TEST_F(PowerUpsGame, TripleShotAddsSidePyrelsForItsTime)
{
    const PowerUpRun plain = Run("at 5 create obj_TripleShot 50 50\n" + kShots);
    // The side pyrels leave at 45 degrees to both sides of the middle one, 315 being -45. The
    // quantum run narrows that to 25 degrees, and 335 is -25.
    EXPECT_EQ(Directions(plain, 12), (std::vector<double>{0, 45, 315}));
    EXPECT_EQ(Directions(plain, 322), (std::vector<double>{0}));
    const PowerUpRun quantum = Run(Loadout("Offense", "Quantum Module") + "at 5 create obj_TripleShot 50 50\n" + kShots);
    EXPECT_EQ(Directions(quantum, 12), (std::vector<double>{0, 25, 335}));
    EXPECT_EQ(Directions(quantum, 322), (std::vector<double>{0}));
    // The module changes angles stored on the ship, so they have to be back at 45 and 315 for the
    // next plain TripleShot.
    EXPECT_EQ(quantum.Number("d.tAngleUp", 322), 45);
    EXPECT_EQ(quantum.Number("d.tAngleDown", 322), 315);
}

TEST_F(PowerUpsGame, CloneModuleFiresFromBesideTwoCopiesForItsTime)
{
    const PowerUpRun r = Run(Loadout("Offense", "Clone Module") + "at 5 create obj_TripleShot 50 50\n"
                             "at 6 dump counts\nat 10 key press vk_space\nat 12 dump vars obj_Pyrel_White direction\n"
                             "at 250 dump counts\nat 250 get d.clone\n");
    EXPECT_EQ(r.CountOf("con_TripleDaz", 6), 1);
    // The three pyrels are told apart by height: the middle one at 64, the others 43 above and 35
    // below it. The order in the dump is not checked, hence the sort.
    std::vector<double> ys;
    for (const Vars& v : r.Of("obj_Pyrel_White", 12)) ys.push_back(v.at("y"));
    std::sort(ys.begin(), ys.end());
    EXPECT_EQ(ys, (std::vector<double>{21, 64, 99}));
    EXPECT_EQ(r.CountOf("con_TripleDaz", 250), 0);
    EXPECT_EQ(r.Number("d.clone", 250), 0);
}

// ---- Shield -----------------------------------------------------------------------------

TEST_F(PowerUpsGame, NineEnemyPyrelsBurstTheBubbleAndEndTheShield)
{
    std::string body = "at 5 create obj_Invulnerable 50 50\n";
    // One pyrel a frame, from 10 to 18, each made right on the ship.
    for (int f = 10; f < 19; ++f) body += At(f, "create obj_Pyrel_Gray 50 50");
    body += Every(18, 45, "dump counts") + Every(18, 45, "dump particles") + "at 45 get d.invulnerable\n" +
            "at 45 get global.bubble_system\n";
    const PowerUpRun r = Run(body);
    int burst = -1;
    // The first frame without the bubble. An undisturbed Shield lasts 300 frames, as the restart
    // test shows, so an end by frame 45 comes from the hits.
    for (int f = 19; f <= 45 && burst < 0; ++f)
        if (r.CountOf("obj_Invul_Shield", f) == 0) burst = f;
    ASSERT_GT(burst, 0) << "the bubble held";
    EXPECT_EQ(r.CountOf("obj_Invulnerable", burst), 0);
    EXPECT_EQ(r.Number("d.invulnerable", 45), 0);
    // The index of the particle system is known just at run time, so it is read from the game and
    // built into the text to look for: that system must hold 19 particles in the very frame the
    // bubble goes.
    const std::string system = "{\"index\":" + std::to_string(static_cast<int>(r.Number("global.bubble_system", 45))) +
                               ",\"particles\":19}";
    EXPECT_NE(r.Dump("particles", burst).find(system), std::string::npos) << r.Dump("particles", burst);
}

TEST_F(PowerUpsGame, StasisChamberHoldsTheShipStillAndSilent)
{
    // D and S stay held to the end of the run. The move seen by frame 200 proves that the keys
    // were working, so standing at (50, 50) until 184 is the effect's doing and not a missing
    // input.
    const PowerUpRun r = Run(Loadout("Defense", "Stasis Chamber") + "at 5 create obj_Invulnerable 50 50\n"
                             "at 6 key hold D\nat 6 key hold S\nat 20 key press vk_space\nat 6 get d.x\n"
                             "at 184 get d.x\nat 184 get d.y\nat 184 dump counts\nat 200 get d.x\n");
    EXPECT_EQ(r.Number("d.x", 184), 50);
    EXPECT_EQ(r.Number("d.y", 184), 50);
    EXPECT_EQ(r.CountOf("obj_Pyrel_White", 184), 0);
    EXPECT_EQ(r.CountOf("obj_Invul_Shield", 184), 0);
    EXPECT_GT(r.Number("d.x", 200), 50);
}

TEST_F(PowerUpsGame, AShieldOverAShieldLeavesOneBubbleAndEndsOnTime)
{
    // The second Shield starts at 105 and its 300 frames cover 105 to 404, so 405 is the first
    // frame without invulnerability. The first Shield alone would have ended at 305.
    const PowerUpRun r = Run("at 5 create obj_Invulnerable 50 50\nat 105 create obj_Invulnerable 50 50\n"
                             "at 106 dump counts\n" + Every(400, 410, "get d.invulnerable") + "at 420 dump counts\n");
    EXPECT_EQ(r.CountOf("obj_Invul_Shield", 106), 1);
    EXPECT_EQ(r.CountOf("obj_Invulnerable", 106), 1);
    EXPECT_EQ(r.Number("d.invulnerable", 404), 1);
    EXPECT_EQ(r.Number("d.invulnerable", 405), 0);
    EXPECT_EQ(r.CountOf("obj_Invul_Shield", 420), 0);
}

TEST_F(PowerUpsGame, AHitJustBeforeAShieldDoesNotEndItsInvulnerability)
{
    const PowerUpRun r = Run("at 20 create obj_Pyrel_Gray 50 50\nat 22 get h.hp\nat 30 create obj_Invulnerable 50 50\n"
                             "at 75 get d.invulnerable\nat 340 get d.invulnerable\n");
    // Proves that the hit landed before the Shield; without it the two checks below would say
    // nothing about a hit.
    EXPECT_EQ(r.Number("h.hp", 22), 2);
    // Frame 75 lies well inside the Shield's 300 frames from 30 on, and 340 just after them, so
    // both a cut short and a never-ending invulnerability are caught.
    EXPECT_EQ(r.Number("d.invulnerable", 75), 1);
    EXPECT_EQ(r.Number("d.invulnerable", 340), 0);
}

// ---- Autofire ---------------------------------------------------------------------------

const char* const kCooldowns[] = {"d.whiteCD", "d.greenCD", "d.yellowCD", "d.redCD"};

// Asks for the same four names that the tests pass to Number(), so the script and the checks
// cannot drift apart.
std::string CooldownGets(int first, int last)
{
    std::string body;
    for (const char* cd : kCooldowns) body += Every(first, last, std::string("get ") + cd);
    return body;
}

TEST_F(PowerUpsGame, AutofireCutsTheCooldownsForItsTimeThenGivesThemBack)
{
    // Cut from the start (frame 5) for 210 frames: 10 of the 20 frames from 205.
    const PowerUpRun survival = Run("at 5 create obj_RapidFire 50 50\n" + CooldownGets(5, 5) +
                                    CooldownGets(205, 224) + "at 300 get d.autoMode\n");
    for (int k = 0; k < 4; ++k) {
        // The ship's own cooldowns are 25, 50, 75 and 100, in the order of kCooldowns. In survival
        // they are halved, so k = 2 gives 37.5 of 75. The effect covers frames 5 to 214, ten of
        // which are in the window.
        EXPECT_EQ(survival.Number(kCooldowns[k], 5), 12.5 * (k + 1)) << kCooldowns[k];
        EXPECT_EQ(FramesWith(survival, kCooldowns[k], 205, 224, 12.5 * (k + 1)), 10) << kCooldowns[k];
        EXPECT_EQ(survival.Number(kCooldowns[k], 224), 25 * (k + 1));
    }
    EXPECT_EQ(survival.Number("d.autoMode", 300), 0);
    const PowerUpRun elsewhere =
        Run("at 5 create obj_RapidFire 50 50\n" + CooldownGets(5, 5) + CooldownGets(595, 614), Prelude(false));
    for (int k = 0; k < 4; ++k) {
        // Without the statistics controller the cooldowns fall to a quarter, 6.25 of 25, and the
        // effect lasts 600 frames, 5 to 604.
        EXPECT_EQ(elsewhere.Number(kCooldowns[k], 5), 6.25 * (k + 1)) << kCooldowns[k];
        EXPECT_EQ(FramesWith(elsewhere, kCooldowns[k], 595, 614, 6.25 * (k + 1)), 10) << kCooldowns[k];
        EXPECT_EQ(elsewhere.Number(kCooldowns[k], 614), 25 * (k + 1));
    }
}

TEST_F(PowerUpsGame, AnAutofireOverAnAutofireEndsAtTheShipsOwnCooldowns)
{
    const PowerUpRun r = Run("at 5 create obj_RapidFire 50 50\nat 105 create obj_RapidFire 50 50\n" +
                             CooldownGets(105, 105) + CooldownGets(305, 324) + CooldownGets(400, 400) +
                             "at 400 get d.autoMode\n");
    for (int k = 0; k < 4; ++k) {
        // Still half and not a quarter: the second Autofire must cut the ship's own cooldowns and
        // not the ones already cut. It runs its own 210 frames, 105 to 314, and by frame 400 the
        // full values are back.
        EXPECT_EQ(r.Number(kCooldowns[k], 105), 12.5 * (k + 1)) << kCooldowns[k];
        EXPECT_EQ(FramesWith(r, kCooldowns[k], 305, 324, 12.5 * (k + 1)), 10) << kCooldowns[k];
        EXPECT_EQ(r.Number(kCooldowns[k], 400), 25 * (k + 1));
    }
    EXPECT_EQ(r.Number("d.autoMode", 400), 0);
}

TEST_F(PowerUpsGame, TwisterDecalHomesThePyrelsUntilItEnds)
{
    // The enemy gets 1000 hp so that it outlasts the shots and remains a target. The first pyrel
    // is fired during the effect. Leftover ones are removed at 290, long after its end, so the
    // dumps at 310 and 320 can hold just the pyrel fired at 295.
    const PowerUpRun r = Run(Loadout("Offense", "Twister Decal") + Every(2, 400, "set h.hp 3") +
                             "at 5 create obj_Enemy1 700 400 as e\nat 5 set e.hp 1000\n"
                             "at 6 create obj_RapidFire 50 50\nat 8 key press vk_space\n"
                             "at 30 dump vars obj_Pyrel_White direction seeking\n"
                             "at 290 call instance_destroy args obj_Pyrel_White 0\n"
                             "at 295 key press vk_space\nat 303 dump vars obj_Pyrel_White direction seeking\n"
                             "at 310 dump vars obj_Pyrel_White direction seeking bulletAngle\n"
                             "at 320 dump vars obj_Pyrel_White direction seeking bulletAngle\n");
    const auto homing = r.Of("obj_Pyrel_White", 30);
    ASSERT_EQ(homing.size(), 1u) << r.Dump("vars", 30);
    EXPECT_EQ(homing[0].at("seeking"), 1);
    // The clone test shows 64 as the height of the middle pyrel, so a larger y means that this one
    // has turned downwards.
    EXPECT_GT(homing[0].at("y"), 64) << "towards the enemy below";
    const auto late = r.Of("obj_Pyrel_White", 310);
    ASSERT_EQ(late.size(), 1u) << r.Dump("vars", 310);
    EXPECT_EQ(late[0].at("seeking"), 0);
    // Straight on along its own angle: no more turning.
    EXPECT_EQ(late[0].at("direction"), late[0].at("bulletAngle"));
    const auto later = r.Of("obj_Pyrel_White", 320);
    ASSERT_EQ(later.size(), 1u) << r.Dump("vars", 320);
    // Ten frames later the direction has not changed, although the enemy is still meant to be
    // there as a target.
    EXPECT_EQ(later[0].at("direction"), late[0].at("direction"));
}

// ---- what entering the room again leaves --------------------------------------------------

// The survival room with its own instances (the list, the HUD) entered 20
// times, a Shield in the first and the last: the live lists, maps, particle
// systems and types after the 20th entry are those after the 1st. Each
// entry's wave spawner is removed at once: the enemies' explosions, whose
// particles come and go with the fights, are the enemies tests' to check.
TEST_F(PowerUpsGame, EnteringSurvivalAgainLeavesNoListsOrParticlesBehind)
{
    const std::string noWaves = "call instance_destroy args obj_SpawnController";
    // The health is held at 3 through the whole run, so the ship survives to the last dump.
    std::string body = NoClientTraffic() + DefaultBindings(1) + Every(3, 641, "set obj_Healthbar.hp 3");
    body += "at 2 room rm_Survival\n" + At(2, noWaves) +
            "at 3 create obj_Invulnerable 50 50\nat 4 dump containers\nat 4 dump particles\n"
            "at 303 dump particles\nat 303 dump containers\n";
    // The entry at frame 2 and these nineteen, two frames apart from 304 to 340, make twenty. The
    // dumps sit at equal distances from their entries: 4 is two frames after 2 as 342 is after
    // 340, and 303 and 641 are both 301 frames after. Shifting one side would compare different
    // moments.
    for (int k = 2; k <= 20; ++k) body += At(300 + 2 * k, "room rm_Survival") + At(300 + 2 * k, noWaves);
    body += "at 341 create obj_Invulnerable 50 50\nat 342 dump containers\nat 342 dump particles\n"
            "at 641 dump particles\nat 641 dump containers\n";
    const PowerUpRun r = Run(body, "at 0 seed 7\n");
    // Returns the text from the key to the next closing bracket, or "?" when the key is missing.
    const auto part = [](const std::string& line, const char* key) {
        const size_t at = line.find(key);
        return at == std::string::npos ? std::string("?") : line.substr(at, line.find(']', at) - at);
    };
    // Compares just the indexes of the systems and leaves out their particle counts, which differ
    // from moment to moment.
    const auto systems = [](const std::string& line) {
        std::string indexes;
        const std::regex system(R"re(\{"index":(\d+),)re");
        for (std::sregex_iterator it(line.begin(), line.end(), system), end; it != end; ++it) indexes += (*it)[1].str() + " ";
        return indexes;
    };
    // Two missing sections would both read "?" and compare as equal, so their presence is checked
    // first.
    for (int f : {4, 303, 342, 641}) {
        ASSERT_NE(part(r.Dump("containers", f), "\"lists\""), "?") << f;
        ASSERT_NE(part(r.Dump("particles", f), "\"types\""), "?") << f;
    }
    EXPECT_EQ(part(r.Dump("containers", 342), "\"lists\""), part(r.Dump("containers", 4), "\"lists\""));
    EXPECT_EQ(part(r.Dump("containers", 342), "\"maps\""), part(r.Dump("containers", 4), "\"maps\""));
    EXPECT_EQ(part(r.Dump("particles", 342), "\"types\""), part(r.Dump("particles", 4), "\"types\""));
    EXPECT_EQ(systems(r.Dump("particles", 342)), systems(r.Dump("particles", 4)));
    // Compared again 300 frames after each Shield began, when its time is over, so what the effect
    // should have given back at its end is covered too.
    EXPECT_EQ(part(r.Dump("particles", 641), "\"types\""), part(r.Dump("particles", 303), "\"types\""));
    EXPECT_EQ(systems(r.Dump("particles", 641)), systems(r.Dump("particles", 303)));
    EXPECT_EQ(part(r.Dump("containers", 641), "\"lists\""), part(r.Dump("containers", 303), "\"lists\""));
}

}  // namespace
