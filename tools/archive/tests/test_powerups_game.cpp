// The power-ups in the game program, driven by harness scenarios: rm_Survival
// entered empty with a harness-made ship, health bar and laser bar, the
// running list con_PowerUp and the HUD obj_PowerUpUI, one statistics
// controller (survival play) and a stage controller as the carrier of the
// drop rolls; the bindings at their defaults. Random rolls are forced by a
// seed line just before the call; "customization.dat" is written by the
// scenario with ds_map_secure_save.
#include <gtest/gtest.h>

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

std::string At(int frame, const std::string& command) { return "at " + std::to_string(frame) + " " + command + "\n"; }
std::string Every(int first, int last, const std::string& command)
{
    return "from " + std::to_string(first) + " to " + std::to_string(last) + " " + command + "\n";
}

// The ship d sits at (50, 50); the list p, the HUD u, the statistics s and
// the carrier c.
std::string Prelude(bool survival = true)
{
    std::string p = "at 0 seed 7\nat 1 room rm_Survival empty\nat 1 call instance_destroy args obj_Daz\n" +
                    DefaultBindings(1) +
                    "at 1 create obj_Daz 0 0 as d\nat 1 create obj_Healthbar 0 0 as h\n"
                    "at 1 create obj_Laserbar 0 0 as b\n"
                    "at 1 create con_PowerUp 0 0 as p\nat 1 create obj_PowerUpUI 0 0 as u\n"
                    "at 1 set obj_Scoreboard.playerScore 0\n"
                    "at 1 create par_stageController 0 0 as c\nat 1 set c.x 400\nat 1 set c.y 200\n";
    if (survival) {
        p += "at 1 create con_SurvivalStats 0 0 as s\nat 1 set s.enemiesKilled 0\n";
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
    return "at 1 call ds_map_create as m\nat 1 call ds_map_add args m \"Utility\" \"\"\n"
           "at 1 call ds_map_add args m \"Offense\" \"\"\nat 1 call ds_map_add args m \"Defense\" \"\"\n"
           "at 1 call ds_map_replace args m \"" + slot + "\" \"" + module + "\"\n"
           "at 1 call ds_map_secure_save args m \"customization.dat\"\nat 1 call ds_map_destroy args m\n";
}

using Vars = std::map<std::string, double>;

struct PowerUpRun : ScenarioRun {
    std::vector<std::string> Dumps(const std::string& kind, int frame) const
    {
        std::vector<std::string> found;
        const std::string head = "{\"frame\":" + std::to_string(frame) + ",\"" + kind + "\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) found.push_back(line);
        return found;
    }
    std::string Dump(const std::string& kind, int frame, size_t nth = 0) const
    {
        const auto all = Dumps(kind, frame);
        return nth < all.size() ? all[nth] : "";
    }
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
        const std::string line = Dump("counts", frame, nth);
        EXPECT_FALSE(line.empty()) << "no counts at frame " << frame;
        const std::string key = "\"" + object + "\":";
        const size_t at = line.find(key);
        return at == std::string::npos ? 0 : std::stoi(line.substr(at + key.size()));
    }
    // The numeric fields of the object's instances in the nth vars dump of that frame.
    std::vector<Vars> Of(const std::string& object, int frame, size_t nth = 0) const
    {
        std::vector<Vars> out;
        const std::regex field(R"re("(\w+)":(-?[0-9.eE+-]+))re");
        const std::string line = Dump("vars", frame, nth);
        for (size_t at = line.find("{\"id\""); at != std::string::npos; at = line.find("{\"id\"", at + 1)) {
            const std::string item = line.substr(at, line.find('}', at) - at);
            if (item.find("\"object\":\"" + object + "\"") == std::string::npos) continue;
            Vars v;
            for (std::sregex_iterator it(item.begin(), item.end(), field), end; it != end; ++it)
                v.emplace((*it)[1], std::stod((*it)[2]));
            out.push_back(v);
        }
        return out;
    }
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
    PowerUpRun Run(const std::string& body, const std::string& prelude = Prelude())
    {
        PowerUpRun r;
        static_cast<ScenarioRun&>(r) = RunScenario(PYREL_EXE_PATH, {}, folder, prelude + body, {"ALSOFT_DRIVERS=null"});
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(r.run.output.find("ERROR"), std::string::npos) << r.run.output;
        return r;
    }

    // A seed after which irandom_range(0, 99) gives first the choice, then a
    // drop roll that passes (or is) the given one.
    int SeedFor(int choice, int drop, bool exact)
    {
        if (m_rolls.empty()) {
            std::string search;
            for (int seed = 0; seed < 4000; ++seed)
                search += At(2, "seed " + std::to_string(seed)) + At(2, "call irandom_range args 0 99") +
                          At(2, "call irandom_range args 0 99");
            const PowerUpRun r = Run(search);
            const std::vector<double> rolls = r.Results("irandom_range");
            for (size_t seed = 0; 2 * seed + 1 < rolls.size(); ++seed)
                m_rolls.push_back({static_cast<int>(rolls[2 * seed]), static_cast<int>(rolls[2 * seed + 1])});
        }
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
        body += At(frame, "seed " + std::to_string(SeedFor(c.choice, 30, false))) +
                At(frame, "call SpawnPowerUp self c args 30") + At(frame, "dump counts") +
                At(frame, std::string("dump vars ") + c.object + " depth") +
                At(frame, std::string("call instance_destroy args ") + c.object + " 0");
        ++frame;
    }
    body += At(frame, "seed " + std::to_string(SeedFor(-1, 30, true))) + At(frame, "call SpawnPowerUp self c args 30") +
            At(frame, "dump counts");
    for (const char* o : {"obj_RapidFire_PickUp", "obj_Invulnerable_PickUp", "obj_TripleShot_PickUp",
                          "obj_SpeedUp_PickUp", "obj_Bomb_PickUp"})
        body += At(frame, std::string("call instance_destroy args ") + o + " 0");
    body += At(frame + 1, "seed " + std::to_string(SeedFor(-1, 31, true))) +
            At(frame + 1, "call SpawnPowerUp self c args 30") + At(frame + 1, "dump counts");
    const PowerUpRun r = Run(body);
    frame = 3;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.choice);
        EXPECT_EQ(r.CountOf(c.object, frame), 1);
        const auto made = r.Of(c.object, frame);
        ASSERT_EQ(made.size(), 1u);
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
    const PowerUpRun r = Run("at 5 create obj_RapidFire_PickUp 300 300 as k\n"
                             "at 6 set k.x 50\nat 6 set k.y 50\nat 7 dump counts\n"
                             "at 8 get u.size\nat 9 get u.size\nat 9 get u.object\n"
                             // A second one replaces the held one.
                             "at 20 create obj_Bomb_PickUp 50 50\nat 23 get u.size\nat 23 get u.object\n");
    EXPECT_EQ(r.CountOf("obj_RapidFire_PickUp", 7), 0);
    EXPECT_EQ(r.CountOf("obj_atom_dust", 7), 10);
    EXPECT_EQ(r.Number("u.size", 9), 1);
    EXPECT_EQ(r.Number("u.object", 9), kObjRapidFire);
    EXPECT_EQ(r.Number("u.size", 23), 1);
    EXPECT_EQ(r.Number("u.object", 23), kObjBomb);
}

TEST_F(PowerUpsGame, ThreePlayerPyrelsCollectAPickUpTwoAreSpent)
{
    std::string body = "at 5 create obj_TripleShot_PickUp 400 300 as k\n";
    for (int f : {6, 8, 10}) body += At(f, "set k.x 400") + At(f, "create obj_Pyrel_White 400 300");
    body += "at 7 dump counts\nat 9 dump counts\nat 10 get k.hp\nat 11 dump counts\nat 14 get u.size\n";
    const PowerUpRun r = Run(body);
    EXPECT_EQ(r.CountOf("obj_Pyrel_White", 7), 0);
    EXPECT_EQ(r.CountOf("obj_TripleShot_PickUp", 9), 1);
    EXPECT_EQ(r.Number("k.hp", 10), 1);
    EXPECT_EQ(r.CountOf("obj_TripleShot_PickUp", 11), 0);
    EXPECT_EQ(r.CountOf("obj_atom_dust", 11), 10);
    EXPECT_EQ(r.Number("u.size", 14), 1);
}

TEST_F(PowerUpsGame, AnUncollectedPickUpGoesPastTheLeftEdgeWithoutAHandOver)
{
    const PowerUpRun r = Run("at 5 create obj_SpeedUp_PickUp 100 400 as k\n" + Every(80, 95, "dump counts") +
                             "at 95 get u.size\n");
    int goneAt = -1;
    for (int f = 80; f <= 95 && goneAt < 0; ++f)
        if (r.CountOf("obj_SpeedUp_PickUp", f) == 0) goneAt = f;
    // 100 - 2 n < -75 first at the 88th step, frame 92.
    EXPECT_EQ(goneAt, 93);
    EXPECT_EQ(r.CountOf("obj_atom_dust", 95), 0);
    EXPECT_EQ(r.Number("u.size", 95), 0);
}

TEST_F(PowerUpsGame, TheAutofirePickUpOutsideSurvivalFloatsTheKeysName)
{
    const PowerUpRun r = Run("at 1 room rm_Tutorial empty\nat 2 create obj_Daz 0 0\n"
                             "at 5 create obj_RapidFire_PickUp 50 50\nat 7 dump counts\n",
                             "at 0 seed 7\n" + DefaultBindings(1));
    EXPECT_EQ(r.CountOf("obj_button_warning", 7), 1);
    EXPECT_EQ(r.CountOf("obj_atom_dust", 7), 10);
}

TEST_F(PowerUpsGame, ThePowerUpKeyStartsTheHeldEffectAtTheShip)
{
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
    for (int f = first; f <= last; ++f)
        if (std::abs(r.Number(what, f) - value) < 1e-9) ++n;
    return n;
}

TEST_F(PowerUpsGame, SpeedUpRunsTheShipAtSixForItsTimeARestartFromItsStart)
{
    const PowerUpRun once = Run("at 5 create obj_SpeedUp 50 50\n" + Every(5, 600, "get d.moveSpeed"));
    EXPECT_EQ(FramesWith(once, "d.moveSpeed", 5, 600, 6), 480);
    EXPECT_EQ(once.Number("d.moveSpeed", 600), 3.5);
    const PowerUpRun twice = Run("at 5 create obj_SpeedUp 50 50\nat 105 create obj_SpeedUp 50 50\n" +
                                 Every(5, 700, "get d.moveSpeed") + "at 700 get d.thrustSpeed\nat 700 get d.downSpeed\n");
    EXPECT_EQ(FramesWith(twice, "d.moveSpeed", 5, 700, 6), 580);
    EXPECT_EQ(twice.Number("d.moveSpeed", 700), 3.5);
    EXPECT_EQ(twice.Number("d.thrustSpeed", 700), 3.5);
    EXPECT_EQ(twice.Number("d.downSpeed", 700), 3.5);
}

TEST_F(PowerUpsGame, CryoChamberSlowsTheEnemyPyrelsNotTheShip)
{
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
    EXPECT_EQ(slow + full, 252);
    EXPECT_EQ(r.Number("d.moveSpeed", 100), 3.5);
    EXPECT_EQ(r.Number("d.moveSpeed", 260), 3.5);
}

TEST_F(PowerUpsGame, AnyOtherLoadoutGivesThePlainEffectAndLeavesNoMap)
{
    for (const char* module : {"", "cryo chamber", "Cryo Chamber "}) {
        SCOPED_TRACE(module);
        const std::string file = *module ? Loadout("Defense", module) : "";
        const PowerUpRun r = Run(file + "at 4 dump containers\n" + Every(5, 54, "create obj_SpeedUp 50 50") +
                                 "at 20 get d.moveSpeed\nat 60 dump containers\n");
        EXPECT_EQ(r.Number("d.moveSpeed", 20), 6);
        const auto maps = [](const std::string& line) {
            const size_t at = line.find("\"maps\":");
            return line.substr(at, line.find(']', at) - at);
        };
        EXPECT_EQ(maps(r.Dump("containers", 60)), maps(r.Dump("containers", 4)));
    }
}

}  // namespace
