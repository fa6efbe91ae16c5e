// The puzzle pieces in the game program, seen in their rooms through
// harness scenarios: the moving targets' paths and turns, the colour gates
// and the sliding gate, the switch, the blockers, the coils' reflections
// and the particle systems kept over a room's retries.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "PuzzlePieces_TestSupport.h"

using namespace harness_test;
using namespace puzzle_test;

namespace {

class PuzzlePieces : public GameHarness {
protected:
    ScenarioRun Play(const std::string& scenario)
    {
        ScenarioRun r = RunScenario(PYREL_EXE_PATH, {}, folder, "at 0 seed 7\n" + DefaultBindings(1) + scenario,
                                    {"ALSOFT_DRIVERS=null"});
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(r.run.output.find("ERROR"), std::string::npos) << r.run.output;
        return r;
    }
};

// ---- targets ----------------------------------------------------------------------------

// The room is entered at frame 1, so frame 1 + n shows it after n steps.
// Every vertical target of rm_puzzle20 moves 2 px down a step, turns in
// step 100 (moving up in that step already), then every 100 steps, and
// stays from 2 px above to 198 px below its place.
TEST_F(PuzzlePieces, TheVerticalTargetsOfTheLastRoomTurnEveryHundredSteps)
{
    const ScenarioRun run = Play("at 1 room rm_puzzle20\nfrom 1 to 302 get obj_Target_Moving_Vertical.y\n");
    const PuzzleDumps d(run.lines);
    const std::vector<double> placed = d.GotAll("obj_Target_Moving_Vertical.y", 1);
    ASSERT_EQ(placed.size(), 25u);
    const std::map<int, double> offsets = {{1, 2}, {99, 198}, {100, 196}, {199, -2}, {200, 0}, {299, 198}, {300, 196}};
    for (const auto& [steps, offset] : offsets) {
        const std::vector<double> now = d.GotAll("obj_Target_Moving_Vertical.y", 1 + steps);
        ASSERT_EQ(now.size(), 25u);
        for (size_t k = 0; k < now.size(); ++k) EXPECT_EQ(now[k] - placed[k], offset) << "after " << steps << " steps";
    }
    for (int f = 1; f <= 302; ++f) {
        const std::vector<double> now = d.GotAll("obj_Target_Moving_Vertical.y", f);
        for (size_t k = 0; k < now.size(); ++k) {
            EXPECT_GE(now[k] - placed[k], -2);
            EXPECT_LE(now[k] - placed[k], 198);
        }
    }
}

// A circling target is at its origin + radius (cos, sin) of its angle (as
// near as the instance's single-precision position holds it),
// never at the placed point; the angle is reset (not advanced) in step 181
// at the default speed and in step 241 at rm_puzzle7's 1.5 degrees a step.
TEST_F(PuzzlePieces, CirclingTargetsGoRoundTheirPlaceAndResetAfterAFullTurn)
{
    struct Case {
        const char* room;
        double x0, y0, radius, speed;
        int resetStep;
    };
    for (const Case& c : {Case{"rm_puzzle17", 320, 96, 100, 0.0349065850398866, 181},
                          Case{"rm_puzzle7", 420, 186, 150, 0.0261799387799149, 241}}) {
        SCOPED_TRACE(c.room);
        const int last = c.resetStep + 6;
        const ScenarioRun run = Play(std::string("at 1 room ") + c.room + "\nfrom 2 to " + F(1 + last) +
                                     " get obj_Target_Moving_Circular.x\nfrom 2 to " + F(1 + last) +
                                     " get obj_Target_Moving_Circular.y\n");
        const PuzzleDumps d(run.lines);
        double theta = 0;
        for (int n = 1; n <= last; ++n) {
            if (n == c.resetStep) theta = 0;
            else theta += c.speed;
            const std::vector<double> xs = d.GotAll("obj_Target_Moving_Circular.x", 1 + n);
            const std::vector<double> ys = d.GotAll("obj_Target_Moving_Circular.y", 1 + n);
            ASSERT_FALSE(xs.empty());
            ASSERT_EQ(xs.size(), ys.size());
            EXPECT_NEAR(xs[0], c.x0 + c.radius * std::cos(theta), 1e-3) << "after " << n << " steps";
            EXPECT_NEAR(ys[0], c.y0 + c.radius * std::sin(theta), 1e-3) << "after " << n << " steps";
            EXPECT_FALSE(xs[0] == c.x0 && ys[0] == c.y0);
        }
        // The reset step stands on the start of the circle.
        EXPECT_EQ(d.GotAll("obj_Target_Moving_Circular.x", 1 + c.resetStep)[0], c.x0 + c.radius);
        EXPECT_EQ(d.GotAll("obj_Target_Moving_Circular.y", 1 + c.resetStep)[0], c.y0);
    }
}

// ---- gates, switches, blockers ----------------------------------------------------------

// rm_puzzle3's gates at x 650 (Green at y 240, White at 120, Yellow at 360,
// 100 long): a pyrel of the gate's colour passes, another is destroyed;
// one in the gaps between the spans passes whatever its colour.
TEST_F(PuzzlePieces, ClosedGatesPassOnlyTheirColourWithinTheirSpan)
{
    struct Case {
        const char* pyrel;
        double speed;
        int y;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"obj_Pyrel_Green", 5, 240, true},    {"obj_Pyrel_White", 10, 240, false}, {"obj_Pyrel_Yellow", 2.5, 360, true},
        {"obj_Pyrel_Red", 1.25, 360, false},  {"obj_Pyrel_White", 10, 120, true},  {"obj_Pyrel_Yellow", 2.5, 120, false},
        {"obj_Pyrel_White", 10, 180, true},   {"obj_Pyrel_Red", 1.25, 300, true},
    };
    std::string s;
    std::vector<int> checks;
    int frame = 1;
    for (const Case& c : cases) {
        // Past the gate's test band (x + speed from 645 to 690) from x 640,
        // short of the targets at x 832.
        const int after = frame + static_cast<int>(std::ceil(60 / c.speed)) + 2;
        s += "at " + F(frame) + " room rm_puzzle3\nat " + F(frame) + " create " + c.pyrel + " 640 " + F(c.y) +
             "\nat " + F(after) + " dump counts\n";
        checks.push_back(after);
        frame = after + 1;
    }
    const ScenarioRun run = Play(s);
    const PuzzleDumps d(run.lines);
    for (size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(d.Count(checks[k], cases[k].pyrel), cases[k].passes ? 1 : 0)
            << cases[k].pyrel << " at y " << cases[k].y;
}

// rm_puzzle2's moving gate starts 30 px beyond the right edge, slides in
// to x 300 (2 px a step, the last 6 px one at a time), then sways from 298
// to 498, always at y 240.
TEST_F(PuzzlePieces, TheMovingGateSlidesInAndSways)
{
    const ScenarioRun run = Play("at 1 room rm_puzzle2\nfrom 2 to 900 get obj_Barrier.x\nfrom 2 to 900 get obj_Barrier.y\n");
    const PuzzleDumps d(run.lines);
    EXPECT_EQ(d.GotAll("obj_Barrier.x", 2), std::vector<double>{988});
    int arrived = -1;
    double low = 1e9, high = -1e9, last = 990;
    for (int f = 2; f <= 900; ++f) {
        const std::vector<double> x = d.GotAll("obj_Barrier.x", f);
        ASSERT_EQ(x.size(), 1u) << f;
        EXPECT_EQ(d.GotAll("obj_Barrier.y", f), std::vector<double>{240}) << f;
        if (arrived < 0) {
            EXPECT_LE(last - x[0], 2) << f;
            EXPECT_GE(last - x[0], 1) << f;
            if (x[0] == 300) arrived = f;
        } else {
            low = std::min(low, x[0]);
            high = std::max(high, x[0]);
        }
        last = x[0];
    }
    ASSERT_GT(arrived, 0);
    EXPECT_EQ(low, 298);
    EXPECT_EQ(high, 498);
}

// rm_puzzle14's Yellow switch, touched by a White pyrel: gate 0 opens for
// good, the switch goes, the pyrel flies on.
TEST_F(PuzzlePieces, AnyPyrelOpensTheSwitchsGateForGoodAndFliesOn)
{
    const ScenarioRun run = Play("at 1 room rm_puzzle14\nat 2 dump counts\nat 2 dump vars obj_Barrier active\n"
                                 "at 2 create obj_Pyrel_White 452 96\n"
                                 "at 6 dump counts\nat 6 dump vars obj_Barrier active\nat 6 get obj_Pyrel_White.x\n"
                                 "at 80 dump vars obj_Barrier active\n");
    const PuzzleDumps d(run.lines);
    EXPECT_EQ(d.Count(2, "obj_Switch"), 1);
    ASSERT_EQ(d.Vars(2).size(), 1u);
    EXPECT_EQ(d.Vars(2)[0]["active"], 1);
    EXPECT_EQ(d.Count(6, "obj_Switch"), 0);
    EXPECT_EQ(d.Count(6, "obj_Pyrel_White"), 1);
    EXPECT_GT(d.GotAll("obj_Pyrel_White.x", 6).at(0), 480);
    EXPECT_EQ(d.Vars(6).at(0)["active"], 0);
    EXPECT_EQ(d.Vars(80).at(0)["active"], 0);
}

// The gate tests the point one step of the pyrel's own speed to its right
// whichever way it flies: a White flying left in rm_puzzle3 (the Green gate
// at x 650, its band from 645 to 690) is destroyed at x 638, already past
// the bar, and passes at x 633; one flying right at 633 is destroyed a step
// later, at 643.
TEST_F(PuzzlePieces, AGateTestsThePointToTheRightOfAPyrelFlyingLeftToo)
{
    struct Case {
        int x;
        double direction;
        bool passes;
    };
    const std::vector<Case> cases = {{638, 180, false}, {633, 180, true}, {633, 0, false}};
    std::string s;
    int frame = 1;
    for (const Case& c : cases) {
        // The gate stands at its place from the room's second step.
        const std::string at = "at " + F(frame + 1) + " ";
        s += "at " + F(frame) + " room rm_puzzle3\n" + at + "create obj_Pyrel_White " + F(c.x) + " 240 as p" + F(frame) + "\n" + at +
             "set p" + F(frame) + ".direction " + F(static_cast<int>(c.direction)) + "\n" + at + "set p" + F(frame) +
             ".bulletAngle " + F(static_cast<int>(c.direction)) + "\nat " + F(frame + 3) + " dump counts\n";
        frame += 4;
    }
    const ScenarioRun run = Play(s);
    const PuzzleDumps d(run.lines);
    frame = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(d.Count(frame + 3, "obj_Pyrel_White"), c.passes ? 1 : 0) << "x " << c.x << " direction " << c.direction;
        frame += 4;
    }
}

// A switch's link that names no gate of the room is passed over: in
// rm_puzzle14 with its one gate gone before the first step, the switch
// linked to gate 0, touched by a White, goes without an error and the
// pyrel flies on.
TEST_F(PuzzlePieces, ASwitchLinkNamingNoGateIsPassedOver)
{
    const ScenarioRun run = Play("at 1 room rm_puzzle14\nat 1 call instance_destroy self obj_Barrier\n"
                                 "at 2 dump counts\nat 2 get obj_Switch.links\nat 2 create obj_Pyrel_White 452 96\n"
                                 "at 6 dump counts\nat 6 get obj_Pyrel_White.x\n");
    const PuzzleDumps d(run.lines);
    EXPECT_EQ(d.Count(2, "obj_Barrier"), 0);
    EXPECT_EQ(d.Count(2, "obj_Switch"), 1);
    EXPECT_EQ(d.Got("obj_Switch.links", 2), 0);
    EXPECT_EQ(d.Count(6, "obj_Switch"), 0);
    EXPECT_EQ(d.Count(6, "obj_Pyrel_White"), 1);
    EXPECT_GT(d.GotAll("obj_Pyrel_White.x", 6).at(0), 480);
}

// Two pyrels in one blocker (rm_puzzle1's at (896, 128)): one is gone in
// that step, the other in the next.
TEST_F(PuzzlePieces, ABlockerAbsorbsOnePyrelAStep)
{
    const ScenarioRun run = Play("at 1 room rm_puzzle1\nat 2 create obj_Pyrel_White 888 128\n"
                                 "at 2 create obj_Pyrel_White 892 128\nat 3 dump counts\nat 4 dump counts\n");
    const PuzzleDumps d(run.lines);
    EXPECT_EQ(d.Count(3, "obj_Pyrel_White"), 1);
    EXPECT_EQ(d.Count(4, "obj_Pyrel_White"), 0);
}

// ---- coils ------------------------------------------------------------------------------

// A coil at (480, 240) in the empty-handed rm_puzzle5 and a pyrel inside it
// travelling `d`: the new pyrel's direction, or none when absorbed. The
// flash burst (10) comes with every reflection.
TEST_F(PuzzlePieces, DeflectionMirrorsThePyrelsPathAboutTheCoilsFacing)
{
    enum Outcome { Reflected, Absorbed, Untouched };
    struct Case {
        double facing;
        int coilType;
        const char* pyrel;
        double d;
        Outcome outcome;
        double r;
    };
    const std::vector<Case> cases = {
        {135, 0, "obj_Pyrel_White", 0, Reflected, 90},   {180, 0, "obj_Pyrel_White", 0, Reflected, 180},
        {180, 0, "obj_Pyrel_White", 180, Absorbed, 0},   {0, 0, "obj_Pyrel_White", 260, Reflected, -80},
        {270, 0, "obj_Pyrel_White", 0, Reflected, 360},  {270, 0, "obj_Pyrel_White", 180, Reflected, 180},
        {90, 0, "obj_Pyrel_White", 0, Reflected, 0},     {90, 0, "obj_Pyrel_White", 180, Reflected, 180},
        {-45, 0, "obj_Pyrel_White", 100, Reflected, -10}, {-45, 0, "obj_Pyrel_White", 30, Absorbed, 0},
        {-45, 0, "obj_Pyrel_White", 225, Absorbed, 0},   {315, 0, "obj_Pyrel_White", 100, Reflected, 350},
        {135, 0, "obj_Pyrel_Green", 0, Untouched, 0},    {225, 2, "obj_Pyrel_Yellow", 0, Reflected, 270},
    };
    std::string s;
    int frame = 2;
    for (size_t k = 0; k < cases.size(); ++k, frame += 20) {
        const Case& c = cases[k];
        const std::string coil = "c" + F(static_cast<int>(k)), pyrel = "p" + F(static_cast<int>(k));
        s += "at " + F(frame) + " room rm_puzzle5\nat " + F(frame) + " create obj_Coil 480 240 as " + coil + "\nat " +
             F(frame) + " set " + coil + ".type " + F(c.coilType) + "\nat " + F(frame) + " set " + coil + ".angle " +
             std::to_string(c.facing) + "\nat " + F(frame) + " create " + c.pyrel + " 480 240 as " + pyrel +
             "\nat " + F(frame) + " set " + pyrel + ".bulletAngle " + std::to_string(c.d) + "\nat " + F(frame + 1) +
             " dump vars obj_Pyrel bulletAngle deflected\nat " + F(frame + 1) + " dump particles\nat " +
             F(frame + 1) + " get global.puzzle_partBounce_sys\n";
    }
    const ScenarioRun run = Play(s);
    const PuzzleDumps d(run.lines);
    frame = 2;
    for (size_t k = 0; k < cases.size(); ++k, frame += 20) {
        const Case& c = cases[k];
        SCOPED_TRACE("coil " + std::to_string(c.facing) + ", " + c.pyrel + " travelling " + std::to_string(c.d));
        const std::vector<Inst> pyrels = d.Vars(frame + 1);
        const int flashes = d.Particles(frame + 1, static_cast<int>(d.Got("global.puzzle_partBounce_sys", frame + 1)));
        switch (c.outcome) {
        case Reflected:
            ASSERT_EQ(pyrels.size(), 1u);
            EXPECT_EQ(pyrels[0].object, c.pyrel);
            EXPECT_NEAR(pyrels[0]["bulletAngle"], c.r, 1e-9);
            EXPECT_EQ(pyrels[0]["deflected"], 1);
            EXPECT_EQ(flashes, 10);
            break;
        case Absorbed:
            EXPECT_TRUE(pyrels.empty());
            EXPECT_EQ(flashes, 10);
            break;
        case Untouched:
            ASSERT_EQ(pyrels.size(), 1u);
            EXPECT_EQ(pyrels[0]["bulletAngle"], c.d);
            EXPECT_EQ(pyrels[0]["deflected"], 0);
            EXPECT_EQ(flashes, 0);
            break;
        }
    }
}

// The pyrel a coil sends out takes the direction stored in the coil
// nearest to the point it leaves from, not always the reflecting coil's: a
// White coil at (480, 240) facing 135 turns a White flying right to 90,
// but with a Green coil (which ignores Whites) standing on the pyrel's
// point, the new pyrel leaves along the Green coil's stored direction.
TEST_F(PuzzlePieces, ASentPyrelTakesTheDirectionOfTheCoilNearestItsPoint)
{
    struct Case {
        bool otherCoil;
        double direction;
    };
    const std::vector<Case> cases = {{false, 90}, {true, 200}};
    std::string s;
    int frame = 2;
    for (const Case& c : cases) {
        const std::string at = "at " + F(frame) + " ";
        s += at + "room rm_puzzle5\n" + at + "create obj_Coil 480 240 as a" + F(frame) + "\n" + at + "set a" + F(frame) +
             ".angle 135\n";
        if (c.otherCoil)
            s += at + "create obj_Coil 476 240 as b" + F(frame) + "\n" + at + "set b" + F(frame) + ".type 1\n" + at +
                 "set b" + F(frame) + ".angleArg 200\n";
        s += at + "create obj_Pyrel_White 476 240\nat " + F(frame + 1) + " dump vars obj_Pyrel bulletAngle direction\n";
        frame += 20;
    }
    const ScenarioRun run = Play(s);
    const PuzzleDumps d(run.lines);
    frame = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.otherCoil ? "a Green coil on the point" : "the coil alone");
        const std::vector<Inst> pyrels = d.Vars(frame + 1);
        ASSERT_EQ(pyrels.size(), 1u);
        EXPECT_EQ(pyrels[0].object, "obj_Pyrel_White");
        EXPECT_NEAR(pyrels[0]["bulletAngle"], c.direction, 1e-9);
        EXPECT_NEAR(pyrels[0]["direction"], c.direction, 1e-9);
        frame += 20;
    }
}

// The targets' smoke and the coils' flashes each keep one system and one
// type however often a room is entered again.
TEST_F(PuzzlePieces, RetriesOfARoomLeaveTheParticleSystemsFlat)
{
    std::string s;
    for (int k = 0; k < 20; ++k) s += "at " + F(2 + 5 * k) + " room rm_puzzle10\n";
    s += "at 5 dump particles\nat 100 dump particles\n";
    const ScenarioRun run = Play(s);
    const PuzzleDumps d(run.lines);
    EXPECT_FALSE(d.ParticlesText(5).empty());
    EXPECT_EQ(d.ParticlesText(100), d.ParticlesText(5));
}

}  // namespace
