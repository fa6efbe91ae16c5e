// The game's enemy pyrels, turret patterns, super-combo chains and effects,
// driven in the real program (pyrel, unpaced) through harness scenarios in
// an emptied rm_Survival: what the dumps show of the pyrels made, where,
// when, and what is left of the particle systems.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "Harness_TestSupport.h"

using namespace harness_test;

namespace {

// One instance of a "vars" dump: its numbers by name (NaN for null).
struct Inst {
    int64_t id = 0;
    std::string object;
    std::map<std::string, double> n;
    double operator[](const std::string& name) const
    {
        auto it = n.find(name);
        return it == n.end() ? NAN : it->second;
    }
};

struct Dump {
    int frame = -1;
    json_object* root = nullptr;  // owned
};

class Dumps {
public:
    explicit Dumps(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) {
            json_object* root = json_tokener_parse(line.c_str());
            if (!root) continue;
            json_object* frame = nullptr;
            json_object_object_get_ex(root, "frame", &frame);
            m_dumps.push_back({json_object_get_int(frame), root});
        }
    }
    ~Dumps()
    {
        for (Dump& d : m_dumps) json_object_put(d.root);
    }
    Dumps(const Dumps&) = delete;
    Dumps& operator=(const Dumps&) = delete;

    // The members of the lines holding key, in order.
    std::vector<std::pair<int, json_object*>> All(const char* key) const
    {
        std::vector<std::pair<int, json_object*>> found;
        for (const Dump& d : m_dumps) {
            json_object* member = nullptr;
            if (json_object_object_get_ex(d.root, key, &member)) found.push_back({d.frame, member});
        }
        return found;
    }
    // The instances of every "vars" line, by frame (the last line of a frame wins).
    std::map<int, std::vector<Inst>> Vars() const
    {
        std::map<int, std::vector<Inst>> byFrame;
        for (const auto& [frame, list] : All("vars")) byFrame[frame] = Instances(list);
        return byFrame;
    }
    // Instances per object of the "counts" line of the frame (0 for none).
    int Count(int frame, const std::string& object) const
    {
        for (const auto& [f, counts] : All("counts")) {
            if (f != frame) continue;
            json_object* n = nullptr;
            return json_object_object_get_ex(counts, object.c_str(), &n) ? json_object_get_int(n) : 0;
        }
        ADD_FAILURE() << "no counts at frame " << frame;
        return -1;
    }

    static std::vector<Inst> Instances(json_object* list)
    {
        std::vector<Inst> out;
        for (size_t k = 0; k < json_object_array_length(list); ++k) {
            json_object* item = json_object_array_get_idx(list, k);
            Inst inst;
            json_object_object_foreach(item, key, value)
            {
                const std::string name = key;
                if (name == "id") inst.id = json_object_get_int64(value);
                else if (name == "object") inst.object = json_object_get_string(value);
                else inst.n[name] = json_object_get_type(value) == json_type_null ? NAN : json_object_get_double(value);
            }
            out.push_back(inst);
        }
        return out;
    }

private:
    std::vector<Dump> m_dumps;
};

class PyrelCombos : public GameHarness {
protected:
    // The scenario after rm_Survival was entered empty at frame 1, with the
    // ship its creation code makes (if any) gone.
    ScenarioRun Play(const std::string& scenario)
    {
        return Run("at 1 room rm_Survival empty\nat 1 call instance_destroy args obj_Daz\n" + DefaultBindings(1) +
                   scenario);
    }
};

std::string Line(const std::string& text) { return text + "\n"; }
std::string Num(double d)
{
    std::ostringstream s;
    s << d;
    return s.str();
}

// ---- enemy merges -----------------------------------------------------------------------

struct MergeRow {
    const char* higher;
    double higherSpeed;
    const char* partner;
    const char* fanObject;
    std::vector<double> directions;  // NAN: the standing member
};

// Each higher colour, still and active, meets a still partner in its
// look-behind at frame 6: that frame's step replaces both by the fan, at
// depth -50, one generation above the higher pyrel (combo 2 -> 3).
TEST_F(PyrelCombos, EnemyMergesBurstIntoTheirFans)
{
    const std::vector<MergeRow> rows = {
        {"obj_Pyrel_Orange", 5, "obj_Pyrel_Gray", "obj_Pyrel_Gray", {161.25, 180, 198.75}},
        {"obj_Pyrel_Blue", 2.5, "obj_Pyrel_Gray", "obj_Pyrel_Orange", {90, 270, 0, 180}},
        {"obj_Pyrel_Blue", 2.5, "obj_Pyrel_Orange", "obj_Pyrel_Gray", {37.5, 18.75, 0, 341.25, 322.5}},
        {"obj_Pyrel_Purple", 1.25, "obj_Pyrel_Gray", "obj_Pyrel_Blue", {135, 45, NAN, 225, 315}},
        {"obj_Pyrel_Purple", 1.25, "obj_Pyrel_Orange", "obj_Pyrel_Orange", {120, 90, 60, 240, 270, 300}},
        {"obj_Pyrel_Purple", 1.25, "obj_Pyrel_Blue", "obj_Pyrel_Gray", {142.5, 155, 167.5, 180, 192.5, 205, 217.5}},
    };
    std::string s;
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string y = Num(60 + 60.0 * r), h = "h" + std::to_string(r), p = "p" + std::to_string(r);
        s += Line("at 1 create " + std::string(rows[r].higher) + " 400 " + y + " as " + h);
        s += Line("at 1 set " + h + ".speed 0");
        s += Line("at 1 set " + h + ".combo 2");
        s += Line("at 6 create " + std::string(rows[r].partner) + " " + Num(400 + rows[r].higherSpeed) + " " + y +
                  " as " + p);
        s += Line("at 6 set " + p + ".speed 0");
    }
    // The Orange's two sub-images and the Gray's one carry over, with the
    // Orange's spin (100 + its step's 2.5).
    s += "at 6 set h0.color 2\nat 6 set h0.color2 3\nat 6 set h0.rot 100\nat 6 set p0.color 1\n";
    // Enemy and player pyrels pass through each other.
    s += "at 1 create obj_Pyrel_Orange 400 420 as lone\nat 1 set lone.speed 0\n"
         "at 6 create obj_Pyrel_White 405 420 as shot\nat 6 set shot.speed 0\n"
         "at 7 dump vars obj_EnemyPyrel direction speed depth combo color rot\n"
         "at 7 dump vars obj_Pyrel\n";
    const ScenarioRun run = Play(s);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
    const Dumps dumps(run.lines);
    const auto lists = dumps.All("vars");
    ASSERT_EQ(lists.size(), 2u) << run.run.output;
    const std::vector<Inst> enemies = Dumps::Instances(lists[0].second);
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(std::string(rows[r].higher) + " meets " + rows[r].partner);
        const double y = 60 + 60.0 * r;
        std::vector<Inst> fan;
        for (const Inst& i : enemies)
            if (std::fabs(i["y"] - y) < 20) fan.push_back(i);
        ASSERT_EQ(fan.size(), rows[r].directions.size());
        for (size_t k = 0; k < fan.size(); ++k) {
            EXPECT_EQ(fan[k].object, rows[r].fanObject);
            EXPECT_EQ(fan[k]["depth"], -50);
            EXPECT_EQ(fan[k]["combo"], 3);
            if (std::isnan(rows[r].directions[k])) {
                EXPECT_EQ(fan[k]["speed"], 0);
                EXPECT_EQ(fan[k]["x"], 400);
            } else {
                EXPECT_NEAR(fan[k]["direction"], rows[r].directions[k], 1e-9) << k;
            }
        }
        if (r == 0) {
            EXPECT_EQ(fan[0]["color"], 2);
            EXPECT_EQ(fan[1]["color"], 3);
            EXPECT_EQ(fan[2]["color"], 1);
            for (const Inst& i : fan) EXPECT_EQ(i["rot"], 102.5);
        }
    }
    // The Orange ignored the White in its look-behind; both fly on.
    int lone = 0;
    for (const Inst& i : enemies) lone += std::fabs(i["y"] - 420) < 1 && i.object == "obj_Pyrel_Orange";
    EXPECT_EQ(lone, 1);
    const std::vector<Inst> players = Dumps::Instances(lists[1].second);
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].object, "obj_Pyrel_White");
}

// Each colour starts flying left at its own speed; a mini flies at speed 1
// toward where the ship is when it is made.
TEST_F(PyrelCombos, EnemyPyrelsFlyLeftAndAMiniAtTheShip)
{
    // The ship's Create puts it at its start; the test moves it to (100, 0).
    const ScenarioRun run = Play("at 1 create obj_Daz 100 0 as d\nat 1 set d.x 100\nat 1 set d.y 0\n"
                            "at 1 create obj_Pyrel_Gray 500 100\nat 1 create obj_Pyrel_Orange 500 150\n"
                            "at 1 create obj_Pyrel_Blue 500 200\nat 1 create obj_Pyrel_Purple 500 250\n"
                            "at 1 create obj_Pyrel_Mini 500 300\n"
                            "at 1 dump vars obj_EnemyPyrel direction speed\n");
    ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
    const Dumps dumps(run.lines);
    const auto vars = dumps.Vars();
    ASSERT_EQ(vars.count(1), 1u) << run.run.output;
    const std::vector<Inst>& made = vars.at(1);
    ASSERT_EQ(made.size(), 5u);
    const double speeds[] = {9, 5, 2.5, 1.25};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(made[k]["direction"], 180) << made[k].object;
        EXPECT_EQ(made[k]["speed"], speeds[k]) << made[k].object;
    }
    EXPECT_EQ(made[4].object, "obj_Pyrel_Mini");
    EXPECT_NEAR(made[4]["direction"], 180 - std::atan2(300, 400) * 180 / M_PI, 1e-4);
    EXPECT_EQ(made[4]["speed"], 1);
}

// ---- turret patterns --------------------------------------------------------------------

// A harness-made carrier at (x, 240) with the turret's Create values,
// aiming at aim, calling fireCombo with the name once a frame over the
// frames given.
std::string Turret(const std::string& name, double aim, int calls, double x = 900)
{
    return "at 1 create par_stageController " + Num(x) + " 240 as t\n"
           "at 1 set t.scriptTimer 0\nat 1 set t.firing 0\nat 1 set t.timer 0\nat 1 set t.angle 0\n"
           "at 1 set t.animationCompleted 0\nat 1 set t.subImage 0\nat 1 set t.spriteIndex spr_Turret_Gray\n"
           "at 1 set t.turretRot " +
           Num(aim) + "\nfrom 1 to " + std::to_string(calls) + " call fireCombo self t args " + name + "\n";
}

// Frames at whose start the count of enemy pyrels of the object rose.
std::vector<int> Rises(const Dumps& dumps, const std::string& object, int first, int last)
{
    std::vector<int> frames;
    int before = 0;
    for (int f = first; f <= last; ++f) {
        const int now = dumps.Count(f, object);
        for (int k = before; k < now; ++k) frames.push_back(f);
        before = now;
    }
    return frames;
}

// The Orange leaves on call 15 and the Gray on call 60 along the Orange's
// line; the Gray catches it up and they merge into three Grays.
TEST_F(PyrelCombos, GrayIntoOrangeFiresTwoShotsThatMerge)
{
    const ScenarioRun run = Play(Turret("\"Gray into Orange\"", 180, 60) +
                         "from 1 to 61 dump counts\nat 60 dump vars t scriptTimer firing timer\n"
                         "at 120 dump vars obj_EnemyPyrel direction combo\n");
    ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
    const Dumps dumps(run.lines);
    EXPECT_EQ(Rises(dumps, "obj_Pyrel_Orange", 1, 61), std::vector<int>{15});
    EXPECT_EQ(Rises(dumps, "obj_Pyrel_Gray", 1, 61), std::vector<int>{60});
    const auto vars = dumps.Vars();
    ASSERT_EQ(vars.count(60), 1u) << run.run.output;
    const Inst& turret = vars.at(60).at(0);
    EXPECT_EQ(turret["scriptTimer"], 0);
    EXPECT_EQ(turret["firing"], 0);
    ASSERT_EQ(vars.count(120), 1u);
    const std::vector<Inst>& fan = vars.at(120);
    ASSERT_EQ(fan.size(), 3u) << run.run.output;
    const double directions[] = {161.25, 180, 198.75};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(fan[k].object, "obj_Pyrel_Gray");
        EXPECT_NEAR(fan[k]["direction"], directions[k], 1e-9);
        EXPECT_EQ(fan[k]["combo"], 1);
    }
}

// Five pyrels in four calls, each Gray turned from the shot before it,
// the directions kept in [0, 360).
TEST_F(PyrelCombos, ComplexGrayIntoBlueTurnsEachShotFromTheLast)
{
    const ScenarioRun run = Play(Turret("\"Complex Gray into Blue\"", 358, 102, 100) +
                         "from 1 to 103 dump counts\nat 103 dump vars obj_EnemyPyrel bulletAngle\n");
    ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
    const Dumps dumps(run.lines);
    EXPECT_EQ(Rises(dumps, "obj_Pyrel_Blue", 1, 103), std::vector<int>{15});
    EXPECT_EQ(Rises(dumps, "obj_Pyrel_Gray", 1, 103), (std::vector<int>{90, 94, 94, 102}));
    const auto vars = dumps.Vars();
    ASSERT_EQ(vars.count(103), 1u) << run.run.output;
    std::vector<double> angles;
    for (const Inst& i : vars.at(103)) angles.push_back(i["bulletAngle"]);
    EXPECT_EQ(angles, (std::vector<double>{358, 358, 2, 354, 358}));
}

// A name differing in case, or no string at all, fires nothing and leaves
// the volley's counter alone.
TEST_F(PyrelCombos, AnUnknownPatternNameFiresNothing)
{
    const ScenarioRun run = Play(Turret("\"gray\"", 180, 20) + "from 1 to 20 call fireCombo self t args 5\n"
                                                       "at 21 dump counts\nat 21 dump vars t scriptTimer timer\n");
    ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
    const Dumps dumps(run.lines);
    EXPECT_EQ(dumps.Count(21, "obj_Pyrel_Gray"), 0);
    const auto vars = dumps.Vars();
    ASSERT_EQ(vars.count(21), 1u) << run.run.output;
    EXPECT_EQ(vars.at(21).at(0)["scriptTimer"], 0);
}

// ---- chains -----------------------------------------------------------------------------

// Green, Green, White shots fired one look-ahead apart in the same frame
// (so none is active yet) link up in that frame's step (the front one steps
// first, before its link is made) and become obj_SC_GGW at the White's
// place in the next frame's step. Still shots Green, Yellow, White, each
// only in the look-ahead of the one behind it, and three Reds link as well
// but are no listed triple, and stay.
TEST_F(PyrelCombos, AChainOfThreeShotsBecomesItsEffect)
{
    auto shot = [](const char* object, double x, double y, const char* still = nullptr) {
        std::string s = "at 3 call initPyrel self t args " + Num(x) + " " + Num(y) + " " + object + " 0 0 1 0";
        if (!still) return s + "\n";
        return s + " as " + still + "\nat 3 set " + still + ".speed 0\n";
    };
    const ScenarioRun run = Play("at 3 create par_stageController 0 0 as t\n" + shot("obj_Pyrel_Green", 200, 100) +
                            shot("obj_Pyrel_Green", 205, 100) + shot("obj_Pyrel_White", 210, 100) +
                            shot("obj_Pyrel_Green", 200, 200, "g") + shot("obj_Pyrel_Yellow", 210, 200, "y") +
                            shot("obj_Pyrel_White", 218, 200, "w") + shot("obj_Pyrel_Red", 200, 300) +
                            shot("obj_Pyrel_Red", 201.25, 300) + shot("obj_Pyrel_Red", 202.5, 300) +
                            "at 4 dump counts\nat 5 dump counts\nat 5 dump vars par_SuperCombo\n"
                            "at 5 dump vars obj_Pyrel comboParent\n");
    ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
    const Dumps dumps(run.lines);
    EXPECT_EQ(dumps.Count(4, "obj_SC_GGW"), 0);
    EXPECT_EQ(dumps.Count(5, "obj_SC_GGW"), 1);
    const auto lists = dumps.All("vars");
    ASSERT_EQ(lists.size(), 2u) << run.run.output;
    const std::vector<Inst> effects = Dumps::Instances(lists[0].second);
    ASSERT_EQ(effects.size(), 1u) << run.run.output;
    EXPECT_EQ(effects[0].object, "obj_SC_GGW");
    EXPECT_EQ(effects[0]["x"], 220);
    EXPECT_EQ(effects[0]["y"], 100);
    // Left: the two unlisted chains, their front pyrels linked; nothing at
    // y 100 (the effect fires nothing before its step 36).
    std::multiset<std::string> left;
    for (const Inst& i : Dumps::Instances(lists[1].second)) {
        EXPECT_NE(i["y"], 100) << i.object;
        left.insert(i.object);
        if (i.object == "obj_Pyrel_White") {
            EXPECT_NE(i["comboParent"], -4);
        }
    }
    EXPECT_EQ(left, (std::multiset<std::string>{"obj_Pyrel_Green", "obj_Pyrel_Yellow", "obj_Pyrel_White",
                                                "obj_Pyrel_Red", "obj_Pyrel_Red", "obj_Pyrel_Red"}));
}

// ---- super-combo effects ----------------------------------------------------------------

struct Volley {
    int frame;  // the first frame whose dump shows it
    std::map<std::string, int> pyrels;
};
struct EffectRow {
    const char* object;
    int end;  // the effect's last step, its timer then
    std::vector<Volley> volleys;
};

// Made directly at frame 1 (timer 1 at that frame's step): each effect
// fires exactly its volleys (an opening volley shows at frame 1, one of
// step N at frame N + 1) from its own place, and is gone after step `end`.
TEST_F(PyrelCombos, EachEffectFiresItsVolleysAndEndsAtItsStep)
{
    const std::string R = "obj_Pyrel_Red", Y = "obj_Pyrel_Yellow", G = "obj_Pyrel_Green", W = "obj_Pyrel_White";
    std::vector<Volley> yyw;
    for (int k = 0; k < 12; ++k) yyw.push_back({16 + 15 * k, {{R, 1}}});
    for (int k = 0; k < 12; ++k) yyw.push_back({232 + 21 * k, {{G, 1}}});
    const std::vector<EffectRow> rows = {
        {"obj_SC_RRY", 75, {{1, {{R, 6}}}, {76, {{Y, 6}}}}},
        {"obj_SC_RRG", 46, {{1, {{R, 10}}}, {47, {{G, 10}}}}},
        {"obj_SC_RRW", 120, {{1, {{R, 4}}}, {76, {{W, 4}}}, {101, {{W, 4}}}, {121, {{W, 4}}}}},
        {"obj_SC_RYG", 21, {{1, {{G, 18}}}, {22, {{W, 18}}}}},
        {"obj_SC_YYG", 26, {{1, {{Y, 4}}}, {27, {{G, 4}}}}},
        {"obj_SC_YYW", 462, yyw},
        {"obj_SC_YGW", 41, {{1, {{Y, 3}, {R, 4}}}, {42, {{G, 3}, {Y, 4}}}}},
        {"obj_SC_GGW", 103,
         {{37, {{W, 6}}}, {46, {{G, 6}}}, {55, {{W, 6}}}, {61, {{G, 6}}}, {73, {{W, 6}}}, {76, {{G, 6}}},
          {91, {{G, 6}, {W, 6}}}}},
    };
    for (const EffectRow& row : rows) {
        SCOPED_TRACE(row.object);
        const std::string last = std::to_string(row.end + 1);
        const ScenarioRun run = Play(std::string("at 1 create ") + row.object + " 480 240\nfrom 1 to " + last +
                             " dump vars obj_Pyrel\nat " + std::to_string(row.end) + " dump counts\nat " + last +
                             " dump counts\n");
        ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
        const Dumps dumps(run.lines);
        EXPECT_EQ(dumps.Count(row.end, row.object), 1);
        EXPECT_EQ(dumps.Count(row.end + 1, row.object), 0);
        // New pyrels within one step of the effect's place, by the frame
        // first seen: the effect's own (merge fans start elsewhere).
        std::map<int, std::map<std::string, int>> fired;
        std::set<int64_t> seen;
        for (const auto& [frame, list] : dumps.Vars())
            for (const Inst& i : list)
                if (seen.insert(i.id).second && std::hypot(i["x"] - 480, i["y"] - 240) <= 10.01)
                    ++fired[frame][i.object];
        std::map<int, std::map<std::string, int>> expected;
        for (const Volley& v : row.volleys)
            for (const auto& [object, n] : v.pyrels) expected[v.frame][object] += n;
        EXPECT_EQ(fired, expected);
    }
}

// A fade transition destroys a running effect at once.
TEST_F(PyrelCombos, AFadeEndsARunningEffect)
{
    const ScenarioRun run = Play("at 1 create obj_SC_RRW 480 240\nat 10 call fadeTransition args rm_Menu 0\n"
                         "at 10 dump counts\nat 11 dump counts\n");
    ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
    const Dumps dumps(run.lines);
    EXPECT_EQ(dumps.Count(10, "obj_SC_RRW"), 0);
    EXPECT_EQ(dumps.Count(11, "obj_SC_RRW"), 0);
}

// Fifty effects one after another leave the particle systems and types
// that the first left: its burst system and type, taken again by each next
// effect. The scenario repeats exactly.
TEST_F(PyrelCombos, FiftyEffectsInARowLeakNoParticleSystems)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "thousands of frames: runs in the release test tree";
#endif
    // Before the first effect: what the room entry made (the run's ship's
    // game-wide systems and types).
    std::string s = "at 1 dump particles\n";
    for (int k = 0; k < 50; ++k) s += "at " + std::to_string(1 + 27 * k) + " create obj_SC_YYG 480 240\n";
    const int afterFirst = 1 + 26, afterLast = 1 + 27 * 49 + 26;
    s += "at " + std::to_string(afterFirst) + " dump particles\nat " + std::to_string(afterLast) +
         " dump particles\nat " + std::to_string(afterLast) + " dump counts\n";
    const ScenarioRun a = Play(s);
    ASSERT_EQ(a.run.exitCode, 0) << a.run.output;
    const Dumps dumps(a.lines);
    EXPECT_EQ(dumps.Count(afterLast, "obj_SC_YYG"), 0);
    const auto particles = dumps.All("particles");
    ASSERT_EQ(particles.size(), 3u) << a.run.output;
    auto live = [](json_object* p) {
        std::vector<int> systems, types;
        json_object *s = nullptr, *t = nullptr;
        json_object_object_get_ex(p, "systems", &s);
        json_object_object_get_ex(p, "types", &t);
        for (size_t k = 0; k < json_object_array_length(s); ++k) {
            json_object* index = nullptr;
            json_object_object_get_ex(json_object_array_get_idx(s, k), "index", &index);
            systems.push_back(json_object_get_int(index));
        }
        for (size_t k = 0; k < json_object_array_length(t); ++k)
            types.push_back(json_object_get_int(json_object_array_get_idx(t, k)));
        return std::pair{systems, types};
    };
    const auto before = live(particles[0].second), first = live(particles[1].second);
    EXPECT_EQ(first.first.size(), before.first.size() + 1);
    EXPECT_EQ(first.second.size(), before.second.size() + 1);
    EXPECT_EQ(live(particles[2].second), first);
    const ScenarioRun b = Play(s);
    EXPECT_EQ(b.lines, a.lines);
}

}  // namespace
