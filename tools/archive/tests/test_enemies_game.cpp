// The enemies in the game program, driven by harness scenarios: rm_Survival
// entered empty with a harness-made ship, health bar and laser bar, the
// scoreboard carried over from the first room, harness-made statistics
// controllers at 0 and a stage controller as the survival spawner's carrier.
// Random rolls are forced by a seed line just before the call; the seeds
// come from a search scenario that makes the same first draw after each
// candidate seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "Harness_TestSupport.h"

using namespace harness_test;

namespace {

constexpr double kWidth = 960;  // rm_Survival

// Set to 0 on both statistics controllers before each scenario, so a test can expect an exact
// count after a kill.
const char* const kCounters[] = {"purpleKilled",        "yellowKilled",        "redKilled",
                                 "greyKilled",          "blueKilled",          "cyanKilled",
                                 "orangeKilled",        "pyrelsCreated",       "white_pyrelsCreated",
                                 "green_pyrelsCreated", "yellow_pyrelsCreated", "red_pyrelsCreated",
                                 "shotsFired"};

// The lines in front of each scenario body. They use frames 0 and 1, so the bodies start at frame
// 2, and they define the labels the bodies rely on: d, h, b, s, t and c.
std::string Prelude()
{
    // The fixed seed makes a scenario repeatable. A ship already in the room is destroyed before
    // the labelled one is created, so d is the only ship.
    std::string p = R"(at 0 seed 7
at 1 room rm_Survival empty
at 1 call instance_destroy args obj_Daz
at 1 set global.white_button "32"
at 1 set global.green_button "97"
at 1 set global.yellow_button "98"
at 1 set global.red_button "99"
at 1 set global.up_button "87"
at 1 set global.down_button "83"
at 1 set global.left_button "65"
at 1 set global.right_button "68"
at 1 set global.laser_button "70"
at 1 set global.powerup_button "101"
at 1 create obj_Daz 0 0 as d
at 1 create obj_Healthbar 0 0 as h
at 1 create obj_Laserbar 0 0 as b
at 1 create con_SurvivalStats 0 0 as s
at 1 create con_StoryStats 0 0 as t
at 1 set obj_Scoreboard.playerScore 0
at 1 set s.enemiesKilled 0
at 1 create par_stageController 0 0 as c
at 1 set c.Timer 0
at 1 set c.spawned 0
at 1 set c.resetTimer 0
at 1 set c.resetTime 0
)";
    for (const char* counter : kCounters) {
        p += std::string("at 1 set s.") + counter + " 0\n";
        p += std::string("at 1 set t.") + counter + " 0\n";
    }
    return p;
}

using Vars = std::map<std::string, double>;

// Reads the output lines of one run, each a JSON object that starts with its frame. The lines are
// searched as text, so the helpers depend on the order of the fields as the harness prints them.
struct EnemyRun : ScenarioRun {
    // Lines of that dump kind at that frame.
    std::vector<std::string> Dumps(const std::string& kind, int frame) const
    {
        std::vector<std::string> found;
        // For frame 2 and counts this is {"frame":2,"counts": and the comma after the number keeps
        // frame 20 out.
        const std::string head = "{\"frame\":" + std::to_string(frame) + ",\"" + kind + "\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) found.push_back(line);
        return found;
    }
    std::string Dump(const std::string& kind, int frame) const
    {
        const auto all = Dumps(kind, frame);
        // Empty text when that frame has no such dump, which callers can test for.
        return all.empty() ? "" : all.front();
    }
    // The value of "get <what>" at that frame.
    double Number(const std::string& what, int frame) const
    {
        // The name goes into the pattern as it is, so a dot in it matches any character. The whole
        // line has to match, and the first such line gives the value.
        const std::regex get(R"re(^\{"frame":)re" + std::to_string(frame) + R"re(,"get":")re" + what +
                             R"re(","value":(.*)\}$)re");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, get)) return std::stod(m[1]);
        ADD_FAILURE() << "no get of " << what << " at frame " << frame;
        // A number no test expects, so the comparison in the caller fails as well.
        return -1e300;
    }
    // The values of "get <object>.<var>" at that frame.
    std::vector<double> Values(const std::string& what, int frame) const
    {
        // For a line ending in "values":[1,2]} the items are "1" and "2]}"; stod stops at the
        // bracket and gives 2. An empty list starts with the bracket and adds nothing. No line at
        // all gives an empty result without a failure.
        std::vector<double> out;
        const std::string head = "{\"frame\":" + std::to_string(frame) + ",\"get\":\"" + what + "\",\"values\":[";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) {
                std::stringstream in(line.substr(head.size()));
                std::string item;
                while (std::getline(in, item, ',') && !item.empty() && item[0] != ']') out.push_back(std::stod(item));
            }
        return out;
    }
    // playerScore of the scoreboard at that frame (a get through its object).
    double Score(int frame) const
    {
        const auto values = Values("obj_Scoreboard.playerScore", frame);
        // Reading through the object gives one value per instance, so this also checks that there
        // is a single scoreboard.
        EXPECT_EQ(values.size(), 1u) << "frame " << frame;
        return values.empty() ? -1e300 : values.front();
    }
    int CountOf(const std::string& object, int frame) const
    {
        const std::string line = Dump("counts", frame);
        EXPECT_FALSE(line.empty()) << "no counts at frame " << frame;
        // The quotes on both sides make the name match in full. An object that is not listed
        // counts as 0, while a frame with no counts dump is a failure.
        const std::string key = "\"" + object + "\":";
        const size_t at = line.find(key);
        return at == std::string::npos ? 0 : std::stoi(line.substr(at + key.size()));
    }
    // The numeric fields of every instance in the vars dumps at that frame.
    std::vector<Vars> VarsAt(int frame) const
    {
        std::vector<Vars> out;
        // Takes numbers only; text fields such as the object's name do not match.
        const std::regex field(R"re("(\w+)":(-?[0-9.eE+-]+))re");
        for (const std::string& line : Dumps("vars", frame)) {
            for (size_t at = line.find("{\"id\""); at != std::string::npos; at = line.find("{\"id\"", at + 1)) {
                // An instance runs from its {"id" to the next closing brace, so its fields must
                // not hold braces of their own.
                const std::string item = line.substr(at, line.find('}', at) - at);
                Vars v;
                for (std::sregex_iterator it(item.begin(), item.end(), field), end; it != end; ++it)
                    v.emplace((*it)[1], std::stod((*it)[2]));
                const size_t o = item.find("\"object\":\"");
                // Stores the object's name as a key with value 1, since Vars holds only numbers:
                // "object":"obj_Turret" becomes the key object:obj_Turret. The 10 is the length of
                // the text in front of the name.
                if (o != std::string::npos) v["object:" + item.substr(o + 10, item.find('"', o + 10) - o - 10)] = 1;
                out.push_back(v);
            }
        }
        return out;
    }
    // The instances of the object in the vars dumps at that frame.
    std::vector<Vars> Of(const std::string& object, int frame) const
    {
        std::vector<Vars> out;
        for (const Vars& v : VarsAt(frame))
            if (v.count("object:" + object)) out.push_back(v);
        return out;
    }
    // The frames in [first, last] at which the object's count rose.
    std::vector<int> Rises(const std::string& object, int first, int last) const
    {
        // Needs a counts dump at each frame of the range. Several instances made at once are one
        // rise, and a frame in which as many go as come shows none. The first frame serves only as
        // the starting count.
        std::vector<int> frames;
        int before = CountOf(object, first);
        for (int f = first + 1; f <= last; ++f) {
            const int now = CountOf(object, f);
            if (now > before) frames.push_back(f);
            before = now;
        }
        return frames;
    }
    std::vector<double> Results(const std::string& call) const
    {
        // The results keep the order of the calls, which lets callers match them to their inputs
        // by index.
        std::vector<double> out;
        const std::regex result(R"re(^\{"frame":\d+,"call":")re" + call + R"re(","result":(-?[0-9.eE+-]+)\}$)re");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, result)) out.push_back(std::stod(m[1]));
        return out;
    }
};

// Both ends are included: from 2 to 9 also runs in frame 9.
std::string Every(int first, int last, const std::string& command)
{
    return "from " + std::to_string(first) + " to " + std::to_string(last) + " " + command + "\n";
}

// Lines of one frame take effect in the order written, so a seed line has to stand directly before
// the call it is meant for.
std::string At(int frame, const std::string& command) { return "at " + std::to_string(frame) + " " + command + "\n"; }

// The ship kept at full health (enemy pyrels and rams would end the run).
std::string KeepShip(int last) { return Every(2, last, "set h.hp 3"); }

// Runs each body behind the common prelude in the real game program and finds seeds for forced
// rolls.
class EnemiesGame : public GameHarness {
protected:
    EnemyRun Run(const std::string& body)
    {
        EnemyRun r;
        // RunScenario returns the base type, so its result is assigned to the base part; EnemyRun
        // adds methods but no data. The environment setting gives OpenAL Soft its null output, so
        // no sound device is needed.
        static_cast<ScenarioRun&>(r) =
            RunScenario(PYREL_EXE_PATH, {}, folder, Prelude() + body, {"ALSOFT_DRIVERS=null"});
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        // A script error need not change the exit code, so the output is searched as well.
        EXPECT_EQ(r.run.output.find("ERROR"), std::string::npos) << r.run.output;
        return r;
    }

    // A seed after which irandom_range(0, 99) first gives each roll.
    int SeedFor(int roll)
    {
        // Searched on the first request and kept for the rest of the test. GoogleTest makes a new
        // fixture for each test, so each test that forces a roll searches once.
        if (m_seeds.empty()) {
            std::string search;
            // Far more seeds than the 100 possible rolls, so that each roll is likely to turn up.
            for (int seed = 0; seed < 1500; ++seed)
                search += At(2, "seed " + std::to_string(seed)) + At(2, "call irandom_range args 0 99");
            const EnemyRun r = Run(search);
            const std::vector<double> rolls = r.Results("irandom_range");
            // The position of a result is its seed, because the calls were made in that order from
            // 0. emplace keeps the first seed found for a roll.
            for (size_t seed = 0; seed < rolls.size(); ++seed)
                m_seeds.emplace(static_cast<int>(rolls[seed]), static_cast<int>(seed));
        }
        const auto it = m_seeds.find(roll);
        if (it == m_seeds.end()) {
            ADD_FAILURE() << "no seed gives " << roll;
            return 0;
        }
        return it->second;
    }

private:
    std::map<int, int> m_seeds;  // roll -> the first seed giving it
};

const char* const kRegulars[] = {"obj_enemy4", "obj_Enemy1", "obj_enemy3", "obj_enemy7", "obj_enemy5"};

// Adds up the five regular kinds and, when asked, collects which of them are present.
int Regulars(const EnemyRun& r, int frame, std::set<std::string>* kinds = nullptr)
{
    int n = 0;
    for (const char* kind : kRegulars) {
        const int c = r.CountOf(kind, frame);
        if (c && kinds) kinds->insert(kind);
        n += c;
    }
    return n;
}
int Kamikazes(const EnemyRun& r, int frame) { return r.CountOf("obj_enemy2", frame) + r.CountOf("obj_enemy6", frame); }

// ---- the survival spawner -------------------------------------------------------------------

TEST_F(EnemiesGame, AWaveComesAtOnceThenTheLockOutHoldsFor180Steps)
{
    // The spawner is called in each frame, so only its own lock-out can hold back the second wave.
    const EnemyRun r = Run(Every(2, 184, "call SpawnEnemies self c args 1 7 1 35 8 8 14 35 80 20") +
                           Every(2, 184, "dump counts"));
    EXPECT_EQ(Regulars(r, 2), 1);
    const int kamikazes = Kamikazes(r, 2);
    EXPECT_GE(kamikazes, 1);
    EXPECT_LE(kamikazes, 3);
    // Frames 3 to 182 are the 180 steps in which the counts may not move; the next wave shows at
    // 183.
    for (int f = 3; f <= 182; ++f) {
        ASSERT_EQ(Regulars(r, f), 1) << "frame " << f;
        ASSERT_EQ(Kamikazes(r, f), kamikazes) << "frame " << f;
    }
    EXPECT_EQ(Regulars(r, 183), 2);
    // The size of the second group is random, so only growth can be expected.
    EXPECT_GT(Kamikazes(r, 183), kamikazes);
}

TEST_F(EnemiesGame, ALevelThreeWaveIsTwoOfOneKindAndAnEvenKamikazeGroup)
{
    // One call is enough, as the first wave comes without a wait. The set of kinds tells two of
    // one kind from one each of two kinds.
    const EnemyRun r = Run(At(2, "call SpawnEnemies self c args 3 5 2 28 15 15 17 25 70 30") + At(2, "dump counts"));
    std::set<std::string> kinds;
    EXPECT_EQ(Regulars(r, 2, &kinds), 2);
    EXPECT_EQ(kinds.size(), 1u);
    const int kamikazes = Kamikazes(r, 2);
    EXPECT_TRUE(kamikazes == 2 || kamikazes == 4 || kamikazes == 6) << kamikazes;
}

TEST_F(EnemiesGame, ForcedRollsPickTheKindsAtTheBandEdges)
{
    // The first and last roll of each band for the weights 35 8 8 14 35. A roll belongs to the
    // first kind whose running sum it does not exceed: 43 is within 35 + 8 and gives 158, 44 is
    // past it and gives 162. As rolls start at 0, the first band holds 36 rolls and the last 34.
    const std::pair<int, double> bands[] = {{0, 164},  {35, 164}, {36, 158}, {43, 158}, {44, 162},
                                            {51, 162}, {52, 170}, {65, 170}, {66, 166}, {99, 166}};
    std::string body;
    for (const auto& [roll, kind] : bands)
        body += At(2, "seed " + std::to_string(SeedFor(roll))) + At(2, "call Choose self c args 35 8 8 14 35");
    // The same rule for 80 and 20: roll 80 still gives obj_enemy2, roll 81 gives obj_enemy6.
    // Separate frames keep the two results apart in the counts.
    body += At(3, "seed " + std::to_string(SeedFor(80))) + At(3, "call SpawnKamikaze self c args 1 1 80 20") +
            At(3, "dump counts") + At(4, "seed " + std::to_string(SeedFor(81))) +
            At(4, "call SpawnKamikaze self c args 1 1 80 20") + At(4, "dump counts");
    const EnemyRun r = Run(body);
    const std::vector<double> kinds = r.Results("Choose");
    ASSERT_EQ(kinds.size(), std::size(bands));
    for (size_t i = 0; i < std::size(bands); ++i) EXPECT_EQ(kinds[i], bands[i].second) << "roll " << bands[i].first;
    EXPECT_EQ(r.CountOf("obj_enemy2", 3), 1);
    EXPECT_EQ(r.CountOf("obj_enemy6", 3), 0);
    EXPECT_EQ(r.CountOf("obj_enemy6", 4), 1);
}

// Weights that do not sum to 100 choose no kind ("Not 100"): the choice
// gives no value to the spawner, which then makes nothing; and a spawner
// asked for a kind not its own (object 0, the music controller) makes none.
TEST_F(EnemiesGame, AChoiceOfNoKindSpawnsNothing)
{
    // The kamikaze weights add up to 70 and the wave's to 50. The counts at frame 2 are the
    // baseline, since some of these objects exist before the calls.
    const EnemyRun r = Run(At(2, "dump counts") + At(3, "call SpawnKamikaze self c args 1 2 50 20") +
                           At(3, "call SpawnEnemies self c args 1 7 1 10 10 10 10 10 80 20") +
                           At(3, "call Spawn self c args 1 1 0") + At(3, "call Spawn self c args 1 1 obj_Daz") +
                           At(4, "dump counts") + At(4, "dump dialogs"));
    // SpawnEnemies' own kamikaze weights do sum to 100: those it makes.
    for (const char* kind : {"con_Music", "obj_Daz", "obj_enemy4", "obj_Enemy1", "obj_enemy3", "obj_enemy7", "obj_enemy5"})
        EXPECT_EQ(r.CountOf(kind, 4), r.CountOf(kind, 2)) << kind;
    const std::string dialogs = r.Dump("dialogs", 4);
    size_t shown = 0;
    // Counts the occurrences in the one dump line, because several dialogs are listed there
    // together.
    for (size_t at = dialogs.find("Not 100"); at != std::string::npos; at = dialogs.find("Not 100", at + 1)) ++shown;
    EXPECT_EQ(shown, 3u) << dialogs;  // two kamikazes, one wave
}

// Makes one enemy for each kind and level, in a frame of its own, and compares its stats with the
// table.
TEST_F(EnemiesGame, LevelBuffsScaleTheNewEnemysStats)
{
    struct Row {
        const char* kind;
        double values[3][4];  // hp, enemySpeed, bulletNumber, rateOfFire at levels 1-3
    };
    const Row rows[] = {
        {"obj_enemy4", {{1, 3, 2, 30}, {1, 3, 3, 31}, {2, 4, 4, 31}}},
        {"obj_Enemy1", {{4, 2, 2, 180}, {7, 2, 2, 181}, {11, 3, 2, 181}}},
        {"obj_enemy3", {{2, 1, 6, 300}, {4, 2, 7, 301}, {6, 2, 8, 301}}},
        {"obj_enemy7", {{2, 3, 0, 60}, {3, 3, 1, 61}, {5, 4, 2, 61}}},
        {"obj_enemy5", {{1, 2, 2, 240}, {2, 2, 3, 241}, {3, 3, 4, 241}}},
    };
    struct Kamikaze {
        const char* kind;
        int roll;
        double values[3][2];  // hp, enemySpeed
    };
    // With the weights 80 and 20, roll 0 forces obj_enemy2 and roll 99 obj_enemy6.
    const Kamikaze kamikazes[] = {{"obj_enemy2", 0, {{1, 5}, {1, 6}, {2, 7}}},
                                  {"obj_enemy6", 99, {{1, 3}, {2, 4}, {3, 5}}}};
    std::string body;
    // The frame number links the two halves of the test: 2 to 16 for the regular kinds, 17 to 22
    // for the kamikazes. The loops that read the values have to run in the same order as the ones
    // that build the scenario.
    int frame = 2;
    for (const Row& row : rows)
        for (int level = 1; level <= 3; ++level, ++frame)
            body += At(frame, "call Spawn self c args " + std::to_string(level) + " 1 " + row.kind) +
                    At(frame, std::string("dump vars ") + row.kind + " hp enemySpeed bulletNumber rateOfFire");
    for (const Kamikaze& k : kamikazes)
        for (int level = 1; level <= 3; ++level, ++frame)
            body += At(frame, "seed " + std::to_string(SeedFor(k.roll))) +
                    At(frame, "call SpawnKamikaze self c args " + std::to_string(level) + " 1 80 20") +
                    At(frame, std::string("dump vars ") + k.kind + " hp enemySpeed");
    const EnemyRun r = Run(body);
    // The newest instance of the kind at that frame.
    auto newest = [&](const char* kind, int at) {
        auto all = r.Of(kind, at);
        EXPECT_FALSE(all.empty()) << kind << " at " << at;
        if (all.empty()) return Vars{};
        // The enemies of the lower levels are still in the room, so the highest id marks the one
        // just made.
        return *std::max_element(all.begin(), all.end(), [](const Vars& a, const Vars& b) { return a.at("id") < b.at("id"); });
    };
    frame = 2;
    for (const Row& row : rows)
        for (int level = 1; level <= 3; ++level, ++frame) {
            const Vars v = newest(row.kind, frame);
            const char* names[] = {"hp", "enemySpeed", "bulletNumber", "rateOfFire"};
            // A field that is not in the dump reads as -1, which no row expects, so it fails
            // without an exception.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(v.count(names[i]) ? v.at(names[i]) : -1, row.values[level - 1][i])
                    << row.kind << " level " << level << " " << names[i];
        }
    for (const Kamikaze& k : kamikazes)
        for (int level = 1; level <= 3; ++level, ++frame) {
            const Vars v = newest(k.kind, frame);
            EXPECT_EQ(v.count("hp") ? v.at("hp") : -1, k.values[level - 1][0]) << k.kind << " level " << level;
            EXPECT_EQ(v.count("enemySpeed") ? v.at("enemySpeed") : -1, k.values[level - 1][1])
                << k.kind << " level " << level;
        }
}

// ---- the kinds ------------------------------------------------------------------------------

struct Start {
    const char* kind;
    // Limits of the random start position, both included.
    double xMin, xMax, yMin, yMax;
    const char* distance;  // entry: covered, per step, end ("" when none)
    const char* speed;
    const char* end;
};
// With a width of 960, Enemy1 starts between x 1010 and 1210, right of the room. obj_enemy3 and
// obj_enemy7 start at x 660 to 910 but above it, at y -250 to -25. Empty names mark kinds without
// a measured entry.
const Start kStarts[] = {
    {"obj_Enemy1", kWidth + 50, kWidth + 250, 15, 465, "dropDistance", "dropSpeed", "dropEndDistance"},
    {"obj_enemy2", kWidth + 50, kWidth + 750, 15, 465, "", "", ""},
    {"obj_enemy3", kWidth - 300, kWidth - 50, -250, -25, "dropDistance", "dropSpeed", "dropEndDistance"},
    {"obj_enemy4", kWidth + 50, kWidth + 750, 15, 465, "spinDistance", "spinSpeed", "spinEndDistance"},
    {"obj_enemy5", kWidth + 50, kWidth + 750, 15, 465, "spinDistance", "spinSpeed", "spinEndDistance"},
    {"obj_enemy6", kWidth + 50, kWidth + 750, 15, 465, "", "", ""},
    {"obj_enemy7", kWidth - 300, kWidth - 50, -250, -25, "dropDistance", "dropSpeed", "dropEndDistance"},
    {"obj_enemy8", kWidth + 50, kWidth + 100, 15, 465, "", "", ""},
};

// inPosition turns 1 in the first entry step k with speed x k > end.
TEST_F(EnemiesGame, KindsStartOutsideTheRoomAndEnterByTheirEndDistance)
{
    std::string body;
    for (const Start& s : kStarts) {
        body += At(2, std::string("create ") + s.kind + " 0 0 as " + s.kind) +
                At(2, std::string("dump vars ") + s.kind + " inPosition " + s.speed + " " + s.end);
        // The distance name serves only as a flag here: when it is empty, the kind's entry is not
        // followed.
        if (*s.distance) body += Every(2, 700, std::string("get ") + s.kind + ".inPosition");
    }
    const EnemyRun r = Run(KeepShip(700) + body);
    for (const Start& s : kStarts) {
        const auto made = r.Of(s.kind, 2);
        ASSERT_EQ(made.size(), 1u) << s.kind;
        const Vars& v = made.front();
        EXPECT_GE(v.at("x"), s.xMin) << s.kind;
        EXPECT_LE(v.at("x"), s.xMax) << s.kind;
        EXPECT_GE(v.at("y"), s.yMin) << s.kind;
        EXPECT_LE(v.at("y"), s.yMax) << s.kind;
        if (!*s.distance) continue;
        const double speed = v.at(s.speed), end = v.at(s.end);
        int k = 0;
        for (int f = 3; f <= 700 && !k; ++f)
            if (r.Number(std::string(s.kind) + ".inPosition", f) == 1) k = f - 2;
        ASSERT_GT(k, 0) << s.kind << " never entered";
        // Together these two lines pin down k. With 3 per step and an end of 10, k must be 4: 12
        // is past the end, 9 is not.
        EXPECT_GT(speed * k, end) << s.kind;
        EXPECT_LE(speed * (k - 1), end) << s.kind;
    }
    // The carrier has no entry, so it is in position from the frame it is made.
    EXPECT_EQ(r.Of("obj_enemy8", 2).front().at("inPosition"), 1);
}

// Active from their first step (entry and appear done): the steps in which
// each kind's pyrels appear.
TEST_F(EnemiesGame, ActiveKindsFireTheirPatternsOnTheirSteps)
{
    // The steps are those in which a new shot appears; perShot is how many pyrels come in one of
    // them.
    struct Shots {
        const char* kind;
        const char* pyrel;
        int perShot;
        std::vector<int> steps;
    };
    const Shots all[] = {
        {"obj_Enemy1", "obj_Pyrel_Purple", 1, {180, 360, 680, 860}},
        {"obj_enemy3", "obj_Pyrel_Orange", 6, {60, 120, 180, 541}},
        {"obj_enemy4", "obj_Pyrel_Gray", 1, {30, 60, 121}},
        {"obj_enemy5", "obj_Pyrel_Blue", 1, {120, 240, 601}},
        {"obj_enemy7", "obj_Pyrel_Orange", 1, {60, 120, 180, 240, 300, 360, 420, 480, 560}},
    };
    for (const Shots& s : all) {
        // A shot of the last step shows two frames later, and one more frame is kept behind it.
        const int last = s.steps.back() + 3;
        // Made in frame 2, its step of frame 2 is step 1; a shot of step n
        // is counted at the start of frame n + 2.
        const EnemyRun r = Run(KeepShip(last) + At(2, std::string("create ") + s.kind + " 0 0 as e") +
                               At(2, "set e.x 700") + At(2, "set e.y 240") + At(2, "set e.inPosition 1") +
                               At(2, "set e.animationCompleted 1") + At(2, "set d.y 240") +
                               Every(2, last, "dump counts"));
        std::vector<int> steps;
        for (int f : r.Rises(s.pyrel, 2, last)) steps.push_back(f - 2);
        // Compares the whole list, so an extra shot between the listed steps fails too.
        EXPECT_EQ(steps, s.steps) << s.kind;
        // A volley of six is a single rise, so its size is checked apart, at the first shot.
        EXPECT_EQ(r.CountOf(s.pyrel, s.steps.front() + 2), s.perShot) << s.kind;
    }
}

TEST_F(EnemiesGame, AShootingKamikazeFiresAMiniAtOnceThenEvery180Steps)
{
    // With seeking and speed off, the kamikaze stays at x 700, so neither its flight nor the ship
    // can end the run before the third shot.
    const EnemyRun r = Run(KeepShip(370) + At(2, "create obj_enemy2 0 0 as k") + At(2, "set k.shooting 1") +
                           At(2, "set k.seeking 0") + At(2, "set k.enemySpeed 0") + At(2, "set k.x 700") +
                           Every(2, 370, "dump counts"));
    std::vector<int> steps;
    for (int f : r.Rises("obj_Pyrel_Mini", 2, 370)) steps.push_back(f - 2);
    // The first shot comes in its first step, then one every 180 steps.
    EXPECT_EQ(steps, (std::vector<int>{1, 181, 361}));
}

// A White on an entering Enemy1 does nothing; active, two Reds kill it.
TEST_F(EnemiesGame, PlayerPyrelsHitActiveEnemiesAndAKillPaysOnce)
{
    // Three parts in one run: a White on an enemy still entering, two Reds on the same enemy once
    // active, and a later enemy with a fixed pick-up. Speeds are set to 0 and positions set again
    // before a shot, so that each pyrel lies on its target. The lines need not stand in frame
    // order.
    const EnemyRun r = Run(KeepShip(140) +
                           At(2, "create obj_Enemy1 0 0 as e") + At(2, "set e.x 600") + At(2, "set e.y 240") +
                           At(2, "set e.dropSpeed 0") + At(2, "create obj_Pyrel_White 600 240 as w") +
                           At(2, "set w.speed 0") + At(4, "get e.hp") + At(4, "dump counts") +
                           At(5, "call instance_destroy self w") + At(5, "set e.inPosition 1") +
                           At(5, "set e.animationCompleted 1") + At(5, "set e.enemySpeed 0") + At(5, "set e.hSpeed 0") +
                           At(6, "set e.x 600") + At(6, "set e.y 240") +
                           At(6, "create obj_Pyrel_Red 600 240 as r1") + At(6, "set r1.speed 0") + At(7, "get e.hp") +
                           Every(7, 22, "dump counts") + At(10, "set e.x 600") + At(10, "set e.y 240") +
                           At(10, "create obj_Pyrel_Red 600 240 as r2") + At(10, "set r2.speed 0") +
                           At(11, "get obj_Scoreboard.playerScore") + At(11, "get s.purpleKilled") +
                           At(11, "get t.purpleKilled") + At(11, "get s.enemiesKilled") + At(11, "get s.greyKilled") +
                           At(11, "dump vars obj_explosion depth") + At(11, "dump voices") +
                           Every(130, 133, "dump counts") +
                           // a fixed pick-up instead of the survival count (the
                           // first kill's own survival drop, if any, goes first)
                           At(29, "call instance_destroy args obj_RapidFire_PickUp") +
                           At(30, "create obj_Enemy1 0 0 as f") + At(30, "set f.inPosition 1") +
                           At(30, "set f.animationCompleted 1") + At(30, "set f.hp 1") + At(30, "set f.spawnPU 1") +
                           At(30, "set f.PU obj_RapidFire_PickUp") + At(32, "set f.x 500") + At(32, "set f.y 240") +
                           At(32, "set f.enemySpeed 0") + At(32, "set f.hSpeed 0") +
                           At(32, "create obj_Pyrel_Red 500 240 as r3") + At(32, "set r3.speed 0") +
                           At(33, "dump counts") + At(33, "get s.enemiesKilled"));
    EXPECT_EQ(r.Number("e.hp", 4), 7);
    // The White is still there, so an entering enemy neither takes damage nor uses up the pyrel.
    EXPECT_EQ(r.CountOf("obj_Pyrel_White", 4), 1);
    EXPECT_EQ(r.CountOf("obj_Enemy1_Damage", 4), 0);
    // A Red takes 4: 7 becomes 3, and the second one brings it below 0. Unlike the White, the Red
    // is used up.
    EXPECT_EQ(r.Number("e.hp", 7), 3);
    EXPECT_EQ(r.CountOf("obj_Pyrel_Red", 7), 0);
    // One flash per hit, each for 10 frames.
    EXPECT_EQ(r.CountOf("obj_Enemy1_Damage", 7), 1);
    // The first flash is there from frame 7 to 16 and the second from 11 to 20, so they overlap
    // from 11 to 16.
    EXPECT_EQ(r.CountOf("obj_Enemy1_Damage", 11), 2);
    EXPECT_EQ(r.CountOf("obj_Enemy1_Damage", 16), 2);
    EXPECT_EQ(r.CountOf("obj_Enemy1_Damage", 17), 1);
    EXPECT_EQ(r.CountOf("obj_Enemy1_Damage", 20), 1);
    EXPECT_EQ(r.CountOf("obj_Enemy1_Damage", 21), 0);
    EXPECT_EQ(r.CountOf("obj_Enemy1", 11), 0);
    EXPECT_EQ(r.Score(11), 50000);
    EXPECT_EQ(r.Number("s.purpleKilled", 11), 1);
    // Both controllers count the kill, while the counter of another kind stays at 0.
    EXPECT_EQ(r.Number("t.purpleKilled", 11), 1);
    EXPECT_EQ(r.Number("s.greyKilled", 11), 0);
    EXPECT_EQ(r.Number("s.enemiesKilled", 11), 1);
    const auto explosions = r.Of("obj_explosion", 11);
    ASSERT_EQ(explosions.size(), 1u);
    EXPECT_EQ(explosions.front().at("depth"), -255);
    EXPECT_NE(r.Dump("voices", 11).find("snd_Explosion"), std::string::npos) << r.Dump("voices", 11);
    // The first explosion lives 121 frames; the pick-up's one still lives.
    EXPECT_EQ(r.CountOf("obj_explosion", 131), 2);
    // The first explosion appears at frame 11, so its 121 frames end with 131; the second one,
    // from frame 33, is still running.
    EXPECT_EQ(r.CountOf("obj_explosion", 132), 1);
    EXPECT_EQ(r.CountOf("obj_RapidFire_PickUp", 33), 1);
    // Still 1 after the second kill: an enemy with a fixed pick-up does not add to the survival
    // count.
    EXPECT_EQ(r.Number("s.enemiesKilled", 33), 1);
}

TEST_F(EnemiesGame, KamikazesStepTowardTheShipAndLeaveOnTheLeft)
{
    // The ship is 200 pixels below the kamikaze, so y has to grow. At frame 20 the kamikaze is
    // moved close to the left limit to check where it is removed.
    const EnemyRun r = Run(KeepShip(60) + At(2, "set d.y 300") + At(2, "create obj_enemy2 0 0 as k") +
                           At(2, "set k.x 800") + At(2, "set k.y 100") + Every(2, 9, "get k.y") +
                           At(20, "set k.x -140") + At(20, "set k.y 100") + Every(20, 24, "dump counts") +
                           At(24, "dump vars obj_explosion depth"));
    // Values for frames 2 to 9: y changes by 2 in every second step, not by 1 in each.
    const double ys[] = {100, 100, 102, 102, 104, 104, 106, 106};
    for (int f = 2; f <= 9; ++f) EXPECT_EQ(r.Number("k.y", f), ys[f - 2]) << "frame " << f;
    EXPECT_EQ(r.CountOf("obj_enemy2", 21), 1);  // -145
    EXPECT_EQ(r.CountOf("obj_enemy2", 22), 1);  // -150 stays
    EXPECT_EQ(r.CountOf("obj_enemy2", 23), 0);
    // The order of the instances does not matter here, but their number does, so the depths go
    // into a multiset.
    std::multiset<double> depths;
    for (const Vars& v : r.Of("obj_explosion", 24)) depths.insert(v.at("depth"));
    EXPECT_EQ(depths, (std::multiset<double>{-255, -250}));
}

TEST_F(EnemiesGame, AKilledBlueKamikazeLeavesARingOfSixBlues)
{
    // Setting hp to 0 lets the enemy die in its own step of frame 2, so frame 3 already shows the
    // ring.
    const EnemyRun r = Run(KeepShip(4) + At(2, "create obj_enemy6 0 0 as k") + At(2, "set k.x 600") +
                           At(2, "set k.y 240") + At(2, "set k.hp 0") + At(3, "dump vars obj_Pyrel_Blue direction speed") +
                           At(3, "get s.cyanKilled") + At(3, "get obj_Scoreboard.playerScore"));
    std::multiset<double> directions;
    for (const Vars& v : r.Of("obj_Pyrel_Blue", 3)) {
        directions.insert(v.at("direction"));
        EXPECT_EQ(v.at("speed"), 2.5);
    }
    // Six directions 360 / 6 = 60 degrees apart. A missing or doubled one would show.
    EXPECT_EQ(directions, (std::multiset<double>{0, 60, 120, 180, 240, 300}));
    EXPECT_EQ(r.Number("s.cyanKilled", 3), 1);
    EXPECT_EQ(r.Score(3), 25000);
}

TEST_F(EnemiesGame, AnEnemyMovedOntoTheShipGoesWithoutScore)
{
    // The first enemy is destroyed by a direct call, the second is put exactly on the ship's
    // position, 100, 240.
    const EnemyRun r = Run(KeepShip(8) + At(2, "set d.x 100") + At(2, "set d.y 240") +
                           At(2, "create obj_enemy4 0 0 as e") + At(2, "set e.spinSpeed 0") +
                           At(4, "get d.x") + At(4, "get d.y") + At(5, "dump counts") + At(5, "call instance_destroy self e") +
                           // the ship's own position, read back
                           At(6, "create obj_enemy4 0 0 as g") + At(6, "set g.spinSpeed 0") +
                           At(7, "set g.x 100") + At(7, "set g.y 240") + At(8, "dump counts") +
                           At(8, "get s.enemiesKilled") + At(8, "get obj_Scoreboard.playerScore") +
                           At(8, "get s.greyKilled"));
    EXPECT_EQ(r.CountOf("obj_enemy4", 8), 0);
    // Both enemies are counted as gone, but neither pays score nor raises the counter of its kind.
    EXPECT_EQ(r.Number("s.enemiesKilled", 8), 2);
    EXPECT_EQ(r.Score(8), 0);
    EXPECT_EQ(r.Number("s.greyKilled", 8), 0);
}

TEST_F(EnemiesGame, TheCarrierKeepsItsTurretsBesideItAndGoesWithThem)
{
    // Covers both directions in one run: the first carrier loses its turrets, the second is killed
    // while it still has them. Setting hp through obj_Turret reaches both turrets.
    const EnemyRun r = Run(KeepShip(20) + At(2, "create obj_enemy8 0 0 as e") + At(2, "dump vars obj_Turret depth") +
                           At(4, "dump vars e") + At(4, "dump vars obj_Turret") +
                           // both turrets destroyed: it goes without score
                           At(5, "set obj_Turret.hp 0") + At(7, "dump counts") +
                           At(7, "get obj_Scoreboard.playerScore") +
                           // destroyed, it removes its turrets first
                           At(10, "create obj_enemy8 0 0 as f") + At(11, "set f.hp 0") + At(12, "dump counts") +
                           At(12, "get obj_Scoreboard.playerScore") + At(12, "get s.purpleKilled"));
    const auto turrets = r.Of("obj_Turret", 2);
    ASSERT_EQ(turrets.size(), 2u);
    for (const Vars& t : turrets) EXPECT_EQ(t.at("depth"), -1);
    // Put beside the carrier in its step of frame 3; its own Movement then
    // moved it by less than a pixel.
    const auto carrier = r.Of("obj_enemy8", 4);
    ASSERT_EQ(carrier.size(), 1u);
    const double cx = carrier.front().at("x"), cy = carrier.front().at("y");
    std::vector<Vars> beside = r.Of("obj_Turret", 4);
    ASSERT_EQ(beside.size(), 2u);
    // Sorted from top to bottom, so the first is the turret 30 above the carrier and the second
    // the one 30 below.
    std::sort(beside.begin(), beside.end(), [](const Vars& a, const Vars& b) { return a.at("y") < b.at("y"); });
    EXPECT_NEAR(beside[0].at("x"), cx - 6, 1);
    EXPECT_NEAR(beside[0].at("y"), cy - 30, 1);
    EXPECT_NEAR(beside[1].at("x"), cx - 6, 1);
    EXPECT_NEAR(beside[1].at("y"), cy + 30, 1);
    EXPECT_EQ(r.CountOf("obj_enemy8", 7), 0);
    // No score when the turrets go first; the killed carrier below pays 50000 and is counted under
    // purpleKilled.
    EXPECT_EQ(r.Score(7), 0);
    EXPECT_EQ(r.CountOf("obj_enemy8", 12), 0);
    EXPECT_EQ(r.CountOf("obj_Turret", 12), 0);
    EXPECT_EQ(r.Score(12), 50000);
    EXPECT_EQ(r.Number("s.purpleKilled", 12), 1);
}

// The carrier's turrets wind up for 240 + 14 steps, then fire
// "Gray into Orange": the Orange 14 calls later, the Gray 59.
TEST_F(EnemiesGame, TheCarriersTurretsFireOrangeThenGray)
{
    // With hSpeed 0 the carrier holds its place at x 800 for the whole wind-up.
    const EnemyRun r = Run(KeepShip(320) + At(2, "create obj_enemy8 0 0 as e") + At(2, "set e.x 800") +
                           At(2, "set e.hSpeed 0") + Every(2, 320, "dump counts"));
    std::vector<int> orange, gray;
    for (int f : r.Rises("obj_Pyrel_Orange", 2, 320)) orange.push_back(f - 2);
    for (int f : r.Rises("obj_Pyrel_Gray", 2, 320)) gray.push_back(f - 2);
    // 240 + 14 + 14 = 268, and the Gray below is 240 + 14 + 59 = 313.
    EXPECT_EQ(orange, std::vector<int>{268});
    EXPECT_EQ(gray, std::vector<int>{313});
    // Both turrets fire in the same step, which is one rise but two pyrels. Step 268 shows at
    // frame 270.
    EXPECT_EQ(r.CountOf("obj_Pyrel_Orange", 270), 2);
}

// ---- the turret -----------------------------------------------------------------------------

TEST_F(EnemiesGame, ATurretGlidesInFiresEvery194StepsAndTakesPower)
{
    // One turret is followed from its entry to its end. The early Red at x 936 lies in its path;
    // the later one is placed at x 800, where the turret has come to rest.
    const EnemyRun r = Run(KeepShip(420) + At(2, "call initTurret self c args 800 240 180 \"Gray\" 0 180 as u") +
                           Every(2, 30, "get u.x") + Every(2, 400, "dump counts") +
                           // before its first wind-up it has no sprite: a Red on it passes
                           At(10, "create obj_Pyrel_Red 936 240 as early") + At(10, "set early.speed 0") +
                           At(12, "get u.hp") +
                           At(400, "create obj_Pyrel_Red 800 240 as p") + At(400, "set p.speed 0") +
                           At(401, "get u.hp") + At(401, "dump counts") + At(410, "set u.hp 0.5") +
                           At(411, "dump counts") + At(411, "dump vars obj_explosion depth") +
                           At(411, "get obj_Scoreboard.playerScore"));
    EXPECT_EQ(r.Number("u.x", 2), kWidth);
    // Moves 3 a frame from the right edge and reaches 897 at frame 23, since 960 - 3 * 21 = 897.
    // From then on it moves 1 a frame, so frame 24 shows 896.
    for (int f = 3; f <= 23; ++f) EXPECT_EQ(r.Number("u.x", f), kWidth - 3 * (f - 2)) << "frame " << f;
    for (int f = 24; f <= 30; ++f) EXPECT_EQ(r.Number("u.x", f), 897 - (f - 23)) << "frame " << f;
    std::vector<int> steps;
    for (int f : r.Rises("obj_Pyrel_Gray", 2, 400)) steps.push_back(f - 2);
    // The second shot is at 2 * 194 = 388, so the wait does not change after the first.
    EXPECT_EQ(steps, (std::vector<int>{194, 388}));
    EXPECT_EQ(r.Number("u.hp", 12), 100);
    // The Red is still there and hp is untouched, so the shot went through.
    EXPECT_EQ(r.CountOf("obj_Pyrel_Red", 12), 1);
    EXPECT_EQ(r.CountOf("obj_Turret_Damage", 12), 0);
    // 100 - 4, the same power a Red has against Enemy1.
    EXPECT_EQ(r.Number("u.hp", 401), 96);
    EXPECT_EQ(r.CountOf("obj_Turret_Damage", 401), 1);
    // The turret was left with 0.5 and is gone one frame later, so it does not have to reach 0 to
    // be destroyed.
    EXPECT_EQ(r.CountOf("obj_Turret", 411), 0);
    const auto explosions = r.Of("obj_explosion", 411);
    ASSERT_EQ(explosions.size(), 1u);
    EXPECT_EQ(explosions.front().at("depth"), -250);
    EXPECT_EQ(r.Score(411), 0);
}

// ---- the stage spawners ---------------------------------------------------------------------

TEST_F(EnemiesGame, APodPlacesItsLineInOneStepAndAClusterStreamsItsCount)
{
    // The second pod is given a count of 2.5, to see that a pod with a fraction also finishes and
    // removes itself.
    const EnemyRun r = Run(KeepShip(600) + At(2, "call spawn_pod self c args 5 30 230 20 -20 2 0 obj_enemy2 0") +
                           At(3, "dump vars obj_enemy2") + At(3, "dump counts") +
                           At(4, "call spawn_pod self c args 2.5 30 100 20 20 0 0 obj_enemy2 0") +
                           At(5, "dump counts") +
                           At(10, "call spawn_cluster self c args 50 380 100 10 4 0 obj_enemy2 0") +
                           Every(10, 600, "get obj_cluster_enemy2.spawned"));
    auto pod = r.Of("obj_enemy2", 3);
    ASSERT_EQ(pod.size(), 5u);
    std::sort(pod.begin(), pod.end(), [](const Vars& a, const Vars& b) { return a.at("x") < b.at("x"); });
    for (int i = 0; i < 5; ++i) {
        // The first enemy is already one spacing away from the given start: 30 + 20 = 50 right of
        // the room and 230 - 20 = 210 down. The fifth is at x 1090, y 130.
        EXPECT_EQ(pod[i].at("x"), kWidth + 50 + 20 * i) << i;
        EXPECT_EQ(pod[i].at("y"), 210 - 20 * i) << i;
    }
    EXPECT_EQ(r.CountOf("obj_pod_enemy2", 3), 0);
    EXPECT_EQ(r.CountOf("obj_pod_enemy2", 5), 0);
    // The cluster's count rises every 12 steps, the last 588 after the first.
    std::vector<int> rises;
    double before = 0;
    int gone = 0;
    for (int f = 11; f <= 600 && !gone; ++f) {
        const auto now = r.Values("obj_cluster_enemy2.spawned", f);
        // No value means the cluster has removed itself; this is how its last step is found.
        if (now.empty()) {
            gone = f;
            break;
        }
        if (now.front() > before) rises.push_back(f);
        before = now.front();
    }
    ASSERT_EQ(rises.size(), 49u);  // the 50th comes in the step the cluster goes
    // Even spacing of 12 steps through the whole stream.
    for (size_t i = 1; i < rises.size(); ++i) EXPECT_EQ(rises[i] - rises[i - 1], 12);
    // 50 enemies have 49 gaps between them, and 49 * 12 = 588.
    EXPECT_EQ(gone - rises.front(), 588);
}

TEST_F(EnemiesGame, SingleStageEnemiesTakeTheirStatsAndFixedPickUp)
{
    // Both calls pass the pick-up by name. The second also labels its result, which lets the
    // carrier be dumped by that label.
    const EnemyRun r = Run(KeepShip(3) +
                           At(2, "call initEnemy5 self c args 0.1 4 30 200 1 obj_RapidFire_PickUp 60") +
                           At(2, "call initEnemy8 self c args 0.2 15 55 300 1 obj_RapidFire_PickUp as e8") +
                           At(2, "dump vars obj_enemy5 hSpeed hp spawnPU PU rateOfFire spinEndDistance") +
                           At(2, "dump vars e8 hSpeed hp spawnPU PU") + At(2, "dump counts"));
    const auto five = r.Of("obj_enemy5", 2);
    ASSERT_EQ(five.size(), 1u);
    // PU reads back as 108, the index behind the pick-up's name. The start offset is added to the
    // room's width, so 30 gives x 990.
    const Vars expected5 = {{"x", kWidth + 30}, {"y", 200}, {"hSpeed", 0.1}, {"hp", 4}, {"spawnPU", 1},
                            {"PU", 108},        {"rateOfFire", 60}, {"spinEndDistance", 45}};
    for (const auto& [name, value] : expected5) EXPECT_EQ(five.front().at(name), value) << name;
    const auto eight = r.Of("obj_enemy8", 2);
    ASSERT_EQ(eight.size(), 1u);
    const Vars expected8 = {{"x", kWidth + 55}, {"y", 300}, {"hSpeed", 0.2}, {"hp", 15}, {"spawnPU", 1}, {"PU", 108}};
    for (const auto& [name, value] : expected8) EXPECT_EQ(eight.front().at(name), value) << name;
    EXPECT_EQ(r.Results("initEnemy8").size(), 1u);
    // The call returns the id of the instance it made.
    EXPECT_EQ(r.Results("initEnemy8").front(), eight.front().at("id"));
    // The carrier brings its two turrets in the same frame.
    EXPECT_EQ(r.CountOf("obj_Turret", 2), 2);
}

// An overlapping flash stays put once its target has gone and ends after
// its own life (15 steps for obj_enemy4's); a nearest flash follows.
TEST_F(EnemiesGame, FlashesFollowTheirTargetsForTheirLife)
{
    // Two separate trials share the run: e with a flash made by a real hit, and g with one made by
    // hand 50 pixels away from it in x and y.
    const EnemyRun r = Run(KeepShip(30) + At(2, "create obj_enemy4 0 0 as e") + At(2, "set e.x 600") +
                           At(2, "set e.y 240") + At(2, "set e.inPosition 1") + At(2, "set e.spinSpeed 0") +
                           At(2, "set e.hp 5") + At(2, "set e.enemySpeed 0") + At(2, "set e.hSpeed 0") +
                           At(3, "create obj_Pyrel_White 600 240 as w") + At(3, "set w.speed 0") +
                           At(5, "set e.x 610") + At(6, "dump vars obj_Enemy4_Damage") +
                           At(8, "call instance_destroy self e") + At(9, "set obj_Enemy4_Damage.x 200") +
                           At(11, "dump vars obj_Enemy4_Damage") + Every(17, 20, "dump counts") +
                           At(2, "create obj_Enemy1 0 0 as g") + At(2, "set g.x 300") + At(2, "set g.y 100") +
                           At(2, "set g.dropSpeed 0") + At(3, "create obj_Enemy1_Damage 250 150 depth -75") +
                           At(5, "dump vars obj_Enemy1_Damage"));
    const auto following = r.Of("obj_Enemy4_Damage", 6);
    ASSERT_EQ(following.size(), 1u);
    // The enemy was moved to 610 after the hit and the flash went with it.
    EXPECT_EQ(following.front().at("x"), 610);
    const auto left = r.Of("obj_Enemy4_Damage", 11);
    ASSERT_EQ(left.size(), 1u);
    // With the enemy gone, nothing pulls the flash back from where it was put.
    EXPECT_EQ(left.front().at("x"), 200);
    // Made in the enemy's step of frame 3: alive through frame 18.
    EXPECT_EQ(r.CountOf("obj_Enemy4_Damage", 18), 1);
    // Seen from frame 4 to frame 18, which is 15 frames.
    EXPECT_EQ(r.CountOf("obj_Enemy4_Damage", 19), 0);
    const auto nearest = r.Of("obj_Enemy1_Damage", 5);
    ASSERT_EQ(nearest.size(), 1u);
    // The flash has moved from 250, 150 onto g, though nothing tied the two together when it was
    // made.
    EXPECT_EQ(nearest.front().at("x"), 300);
    EXPECT_EQ(nearest.front().at("y"), 100);
}

// ---- leaks and determinism ------------------------------------------------------------------

// 200 enemies killed one after another leave the particle systems and types
// as they were 121 frames after the first kill (whose explosion was then
// the only one); run twice, the dumps are the same.
TEST_F(EnemiesGame, KillsLeaveNoParticleSystemsOrTypesBehind)
{
    // Makes an enemy that dies in its first step. The number gives it a label of its own and its
    // kind: odd ones are Enemy1, even ones obj_enemy4.
    auto kill = [](int i, int frame) {
        const std::string kind = i % 2 ? "obj_Enemy1" : "obj_enemy4";
        const std::string label = "e" + std::to_string(i);
        return At(frame, "create " + kind + " 0 0 as " + label) + At(frame, "set " + label + ".hp 0");
    };
    // Frame 124 for the first dump, 323 for the last kill and 445 for the last dump. Both dumps
    // come 122 frames after a kill, when its explosion is over.
    constexpr int kFirstAfter = 2 + 122, kLastKill = kFirstAfter + 199, kLastAfter = kLastKill + 122;
    std::string body = KeepShip(kLastAfter) + kill(0, 2) + At(kFirstAfter, "dump particles");
    // One kill a frame, so many explosions overlap before the last dump.
    for (int i = 1; i < 200; ++i) body += kill(i, kFirstAfter + i);
    body += At(kLastAfter, "dump particles") + At(kLastAfter, "dump counts") +
            At(kLastAfter, "get obj_Scoreboard.playerScore");
    const EnemyRun first = Run(body);
    const EnemyRun second = Run(body);
    // Both runs start from the prelude's seed, so any difference comes from state that is not
    // repeatable.
    EXPECT_EQ(first.lines, second.lines);
    const std::string after1 = first.Dump("particles", kFirstAfter), after200 = first.Dump("particles", kLastAfter);
    ASSERT_FALSE(after1.empty());
    // Cut at the first comma, because the frame numbers in front of it differ.
    EXPECT_EQ(after1.substr(after1.find(',')), after200.substr(after200.find(',')));
    EXPECT_EQ(first.CountOf("obj_explosion", kLastAfter), 0);
    // Half of the 200 are Enemy1 at 50000 and half obj_enemy4 at 25000, so no kill was lost or
    // paid twice.
    EXPECT_EQ(first.Score(kLastAfter), 100 * 50000 + 100 * 25000);
}

// An explosion whose room ends under it: carried into another room it goes
// in its first step there, with its system and types; carried into the same
// room again it runs its own 121 steps. Against the same run without the
// kill, the particle systems and types are the same (particle counts left
// out: the living enemy smokes).
TEST_F(EnemiesGame, AnExplosionLeftByARoomChangeLeavesNothingBehind)
{
    struct Row {
        const char* room;
        int check, explosions;
    };
    // Removes the frame number and the particle counts, and leaves the systems and types to
    // compare.
    const auto systemsAndTypes = [](const std::string& line) {
        return std::regex_replace(line.substr(line.find(',')), std::regex(R"re(,"particles":\d+)re"), "");
    };
    // The room changes at frame 12. Frame 130 lies past 2 + 121 but before 12 + 121, so an
    // explosion that started its life again in the new room would still be there.
    for (const Row& row : {Row{"rm_Menu", 14, 0}, Row{"rm_Survival empty", 14, 1}, Row{"rm_Survival empty", 130, 0}}) {
        SCOPED_TRACE(std::string(row.room) + " " + std::to_string(row.check));
        std::string runs[2];
        for (const bool kill : {false, true}) {
            // The two runs differ in one line, the one that kills the enemy. The health bar is set
            // up to frame 11 only, as the room is left at 12.
            const std::string body = KeepShip(11) + At(2, "create obj_enemy4 0 0 as e") +
                                     (kill ? At(2, "set e.hp 0") : "") + At(12, std::string("room ") + row.room) +
                                     At(row.check, "dump particles") + At(row.check, "dump counts");
            const EnemyRun r = Run(body);
            if (kill) {
                EXPECT_EQ(r.CountOf("obj_explosion", row.check), row.explosions);
            }
            // While the explosion still lives, its own system and types are there too, so for that
            // row only the number of explosions is compared and both texts stay empty.
            runs[kill] = row.explosions ? "" : systemsAndTypes(r.Dump("particles", row.check));
        }
        EXPECT_EQ(runs[true], runs[false]);
    }
}

// ---- without a ship, and as a player sees it --------------------------------------------------

// With no ship the movement scripts skip their aims and the aimed shots
// fire nothing; nothing reports an error.
TEST_F(EnemiesGame, WithoutAShipEnemiesMoveOnAndHoldTheirAimedFire)
{
    // The ship goes at frame 2, before the enemies are made, so they have no ship to aim at in any
    // of their steps.
    std::string body = At(2, "call instance_destroy self d");
    for (const char* kind : {"obj_Enemy1", "obj_enemy7", "obj_enemy4", "obj_enemy2", "obj_enemy6"})
        body += At(3, std::string("create ") + kind + " 0 0 as " + kind) + At(3, std::string("set ") + kind + ".x 700") +
                At(3, std::string("set ") + kind + ".inPosition 1") +
                At(3, std::string("set ") + kind + ".animationCompleted 1");
    body += At(3, "dump counts") + At(400, "dump counts") + At(400, "dump vars obj_enemy4 x");
    const EnemyRun r = Run(body);
    EXPECT_EQ(r.CountOf("obj_Daz", 3), 0);
    // Purple and Orange are the aimed shots of Enemy1 and obj_enemy7, and almost 400 steps is
    // several times their firing interval.
    EXPECT_EQ(r.CountOf("obj_Pyrel_Purple", 400), 0);
    EXPECT_EQ(r.CountOf("obj_Pyrel_Orange", 400), 0);
    EXPECT_GT(r.CountOf("obj_Pyrel_Gray", 400) + r.CountOf("obj_explosion", 400), 0);
    EXPECT_EQ(r.CountOf("obj_enemy2", 400), 0);  // flown out on the left
    const auto drifted = r.Of("obj_enemy4", 400);
    ASSERT_EQ(drifted.size(), 1u);
    // It still moves to the left without a ship.
    EXPECT_LT(drifted.front().at("x"), 700);
}

// A survival spawner on a carrier every frame, the ship steered and firing
// by keys: waves come, hit enemies flash and explode, and are drawn.
TEST_F(EnemiesGame, ASteeredShipMeetsSurvivalWaves)
{
    // The keys are held over many frames, up and down in turn, with fire held throughout, so the
    // ship sweeps across the waves.
    const EnemyRun r = Run(KeepShip(900) + At(2, "set d.autoMode 1") +
                           Every(2, 900, "call SpawnEnemies self c args 1 7 1 35 8 8 14 35 80 20") +
                           At(5, "key hold vk_space") + At(10, "key hold W") + At(120, "key release W") +
                           At(121, "key hold S") + At(300, "key release S") + At(301, "key hold W") +
                           At(420, "key release W") + At(700, "key hold S") + At(780, "key release S") +
                           Every(2, 900, "dump counts") + At(800, "dump draws") + At(900, "end"));
    int flashes = 0, explosions = 0;
    for (int f = 2; f <= 900; ++f) {
        // Adds up the counts of each frame, so one flash adds once for each frame it lives. The
        // sums are not numbers of hits; only whether they are above 0 means something.
        for (const char* flash : {"obj_Enemy1_Damage", "obj_Enemy2_Damage", "obj_Enemy3_Damage", "obj_Enemy4_Damage",
                                  "obj_Enemy5_Damage", "obj_Enemy6_Damage", "obj_Enemy7_Damage"})
            flashes += r.CountOf(flash, f);
        explosions += r.CountOf("obj_explosion", f);
    }
    EXPECT_GT(flashes, 0);
    EXPECT_GT(explosions, 0);
    EXPECT_GT(r.CountOf("obj_enemy4", 800) + r.CountOf("obj_enemy5", 800) + r.CountOf("obj_Enemy1", 800), 0);
    const std::string draws = r.Dump("draws", 800);
    // Any enemy sprite will do, since which kinds are in the room at frame 800 depends on the
    // waves.
    EXPECT_NE(draws.find("\"sprite\":\"spr_Enemy_"), std::string::npos);
}

}  // namespace
