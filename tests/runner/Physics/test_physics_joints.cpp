// Joints: value codes with their conversions, springs kept as frequency and
// ratio, the rope emulation, and the inputs Box2D would abort on.
#include <gmock/gmock.h>

#include <cmath>

#include "runner/Physics/physics_world.h"

namespace {

// Sets up two dynamic boxes 100 pixels apart in a world without gravity, so that nothing moves
// them but a joint or a velocity the test gives. Tests create joints by id, where -1 means
// refused, and turn the id into the joint with PhysicsJoint_Find. Values then go in and out
// through SetValue and GetValue by a number code, in room units or in the units of that code.
// Deleting a joint or freeing a body makes the id find nothing.
struct JointTest : PhysicsWorldTest {
    CInstance* a = nullptr;
    CInstance* b = nullptr;
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        world->SetGravity(0, 0);
        CObject* o = Def();
        a = BoxAt(o, 100, 100, 5, 5, 1);
        b = BoxAt(o, 200, 100, 5, 5, 1);
    }
    CPhysicsObject* A() { return a->physicsObject; }
    CPhysicsObject* B() { return b->physicsObject; }
};

}  // namespace

TEST_F(JointTest, IdsStartAfterTheLastAndAreNeverReused)
{
    const int32_t first = Physics_CreateDistanceJoint(world, A(), B(), 100, 100, 200, 100, false);
    EXPECT_EQ(first, PhysicsJoint_LastId());
    EXPECT_TRUE(PhysicsJoint_Delete(world, first));
    EXPECT_FALSE(PhysicsJoint_Delete(world, first));
    // The deleted id was the last one given out, and still the next joint gets first + 1. A script
    // that kept the old id can't reach the new joint by mistake.
    EXPECT_EQ(Physics_CreateDistanceJoint(world, A(), B(), 100, 100, 200, 100, false), first + 1);
}

TEST_F(JointTest, EveryValueCodeReadsAndWritesInItsUnits)
{
    const int32_t d = Physics_CreateDistanceJoint(world, A(), B(), 100, 100, 200, 100, false);
    const int32_t r = Physics_CreateRevoluteJoint(world, A(), B(), 150, 100, -45, 45, true, 5, 2, true, false);
    const int32_t p = Physics_CreatePrismaticJoint(world, A(), B(), 150, 100, 1, 0, -10, 10, true, 7, 3, true, false);
    const int32_t w = Physics_CreateWheelJoint(world, A(), B(), 150, 100, 0, 1, true, 4, 6, 2, 0.5f, false);
    // The weld takes its reference angle in degrees and gives it back on code 8 in radians with
    // the sign turned: 90 goes in, -pi/2 comes out.
    const int32_t weld = Physics_CreateWeldJoint(world, A(), B(), 150, 100, 90, 0, 0, false);
    const int32_t f = Physics_CreateFrictionJoint(world, A(), B(), 150, 100, 8, 9, false);
    const int32_t rope = Physics_CreateRopeJoint(world, A(), B(), 100, 100, 200, 100, 150, false);
    // The ground anchors lie at y 0 and the boxes at y 100 straight below them, so codes 15 and 16
    // both read a segment of 100 pixels.
    const int32_t pulley =
        Physics_CreatePulleyJoint(world, A(), B(), 100, 0, 200, 0, 0, 0, 0, 0, 1.0f, false);
    for (int32_t id : {d, r, p, w, weld, f, rope, pulley}) ASSERT_GT(id, 0);
    auto get = [](int32_t id, int32_t code) { return PhysicsJoint_Find(id)->GetValue(code); };
    auto set = [](int32_t id, int32_t code, float v) { PhysicsJoint_Find(id)->SetValue(code, v); };

    struct Row {
        int32_t joint;
        int32_t code;
        double expected;
    };
    // Lengths and positions read in pixels: the two anchors of d are 10 m apart in the world,
    // which is 100 at scale 0.1. The limits of r come back in degrees, as they were given. The
    // last row asks for a code that d doesn't know and expects 0.
    const Row reads[] = {
        {d, 0, 100},    {d, 1, 100},  {d, 2, 200},  {d, 3, 100},  {d, 15, 100},
        {r, 7, 2},      {r, 10, 5},   {r, 19, -45}, {r, 20, 45},  {r, 21, 1},
        {r, 14, 0},     {p, 7, 3},    {p, 14, 7},   {p, 11, 0},   {w, 10, 4},
        {w, 7, 6},      {w, 18, 2},   {w, 17, 0.5}, {weld, 8, -kPhysicsPi / 2},
        {f, 24, 8},     {f, 23, 9},   {rope, 22, 150}, {pulley, 15, 100}, {pulley, 16, 100},
        {d, 99, 0},
    };
    for (const Row& row : reads) EXPECT_NEAR(get(row.joint, row.code), row.expected, 1e-3) << row.joint << ":" << row.code;

    const Row writes[] = {
        {r, 7, 9},  {r, 10, 11}, {r, 19, -30}, {r, 20, 60}, {r, 21, 0}, {p, 14, 12}, {w, 10, 13},
        {d, 15, 50}, {rope, 22, 75}, {f, 24, 3}, {f, 23, 4}, {d, 17, 0.25}, {d, 18, 3},
    };
    // Each value is read back straight after its write, because the rows share joints. The order
    // of the limits matters too: -30 is written under the old upper limit of 45, and 60 then goes
    // above the new lower one, so the limits are never reversed on the way.
    for (const Row& row : writes) {
        set(row.joint, row.code, static_cast<float>(row.expected));
        EXPECT_NEAR(get(row.joint, row.code), row.expected, 1e-3) << row.joint << ":" << row.code;
    }
    // A code of another kind does nothing and reads 0.
    set(r, 14, 5);
    EXPECT_EQ(get(r, 14), 0.0);
    // The revolute angle reads in radians.
    EXPECT_NEAR(get(r, 8), 0.0, 1e-4);
}

TEST_F(JointTest, SpringsKeepFrequencyAndRatioAndTurnThemIntoStiffness)
{
    const int32_t d = Physics_CreateDistanceJoint(world, A(), B(), 100, 100, 200, 100, false);
    CPhysicsJoint* j = PhysicsJoint_Find(d);
    auto* distance = static_cast<b2DistanceJoint*>(j->joint);
    // A new distance joint is a stiff rod, which Box2D expresses as stiffness 0.
    EXPECT_EQ(distance->GetStiffness(), 0.0f);
    j->SetValue(18, 4.0f);
    j->SetValue(17, 0.5f);
    EXPECT_EQ(j->GetValue(18), 4.0);
    EXPECT_EQ(j->GetValue(17), 0.5);
    float stiffness = 0, damping = 0;
    // The expected numbers come from Box2D's own conversion. It needs the masses of both bodies,
    // and the damping depends on frequency and ratio together, so the check waits until both are
    // set.
    b2LinearStiffness(stiffness, damping, 4.0f, 0.5f, A()->body, B()->body);
    EXPECT_FLOAT_EQ(distance->GetStiffness(), stiffness);
    EXPECT_FLOAT_EQ(distance->GetDamping(), damping);
    j->SetValue(18, 0.0f);
    EXPECT_EQ(distance->GetStiffness(), 0.0f);
    // With stiffness 0 Box2D keeps the rod rigid only if both lengths are equal; if they differed,
    // the bodies could drift freely between them.
    EXPECT_EQ(distance->GetMinLength(), distance->GetMaxLength());
}

TEST_F(JointTest, TheRopeHoldsItsMaximumLength)
{
    const int32_t rope = Physics_CreateRopeJoint(world, A(), B(), 100, 100, 200, 100, 120, false);
    EXPECT_EQ(PhysicsJoint_Find(rope)->kind, PHYSICS_JOINT_ROPE);
    // The boxes start 100 apart on a rope of 120, so B flies through 20 pixels of slack before the
    // rope catches it. Two seconds of frames leave time for that, and the bound of 121 gives the
    // solver one pixel.
    B()->SetLinearVelocity(50, 0);
    for (int i = 0; i < 120; ++i) world->Update(60, false);
    const float dx = b->x - a->x;
    const float dy = b->y - a->y;
    EXPECT_LE(std::sqrt(dx * dx + dy * dy), 121.0f);
    // Slack: closer than the length is allowed.
    PhysicsJoint_Find(rope)->SetValue(22, 500);
    EXPECT_NEAR(PhysicsJoint_Find(rope)->GetValue(22), 500, 1e-3);
}

TEST_F(JointTest, JointsGoWithTheirInstanceAndGearsWithTheirJoints)
{
    const int32_t r1 = Physics_CreateRevoluteJoint(world, A(), B(), 150, 100, 0, 0, false, 0, 0, false, false);
    const int32_t r2 = Physics_CreateRevoluteJoint(world, A(), B(), 160, 100, 0, 0, false, 0, 0, false, false);
    const int32_t gear = Physics_CreateGearJoint(world, A(), B(), PhysicsJoint_Find(r1), PhysicsJoint_Find(r2), 1);
    ASSERT_GT(gear, 0);
    const int32_t d = Physics_CreateDistanceJoint(world, A(), B(), 100, 100, 200, 100, false);
    // A gear over a distance joint is refused.
    EXPECT_EQ(Physics_CreateGearJoint(world, A(), B(), PhysicsJoint_Find(r1), PhysicsJoint_Find(d), 1), -1);
    // Freeing one body has to take all four joints with it. A Box2D gear joint keeps pointers to
    // the two joints it couples, so it must not outlive either of them.
    Physics_FreeInstanceBody(a);
    for (int32_t id : {r1, r2, gear, d}) EXPECT_EQ(PhysicsJoint_Find(id), nullptr) << id;
    EXPECT_EQ(world->World()->GetJointCount(), 0);
}

TEST_F(JointTest, InputsBox2DWouldAbortOnAreReportedAndMakeNothing)
{
    const int32_t before = world->World()->GetJointCount();
    struct Case {
        const char* what;
        int32_t id;
    };
    // A braced list is evaluated in order, so all the joints are tried here, before the first
    // check. The error read below therefore belongs to the last case, the negative friction force.
    const Case cases[] = {
        {"same body", Physics_CreateDistanceJoint(world, A(), A(), 0, 0, 10, 10, false)},
        {"limits reversed", Physics_CreateRevoluteJoint(world, A(), B(), 0, 0, 10, -10, true, 0, 0, false, false)},
        {"translation reversed",
         Physics_CreatePrismaticJoint(world, A(), B(), 0, 0, 1, 0, 10, -10, true, 0, 0, false, false)},
        {"pulley ratio 0", Physics_CreatePulleyJoint(world, A(), B(), 0, 0, 10, 0, 0, 0, 0, 0, 0.0f, false)},
        {"pulley ratio negative", Physics_CreatePulleyJoint(world, A(), B(), 0, 0, 10, 0, 0, 0, 0, 0, -1.0f, false)},
        {"NaN anchor", Physics_CreateDistanceJoint(world, A(), B(), NAN, 0, 10, 10, false)},
        {"infinite torque",
         Physics_CreateRevoluteJoint(world, A(), B(), 0, 0, 0, 0, false, INFINITY, 0, false, false)},
        {"negative friction", Physics_CreateFrictionJoint(world, A(), B(), 0, 0, -1, 1, false)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.id, -1) << c.what;
    EXPECT_EQ(world->World()->GetJointCount(), before);
    EXPECT_THAT(LastError(), ::testing::HasSubstr("force >= 0.0f"));

    const int32_t r = Physics_CreateRevoluteJoint(world, A(), B(), 150, 100, -10, 10, true, 0, 0, false, false);
    // The setter holds the same rules as the constructors: 20 is above the upper limit of 10, so
    // the old -10 stays. The NaN below is dropped in the same way and leaves the speed at 0.
    PhysicsJoint_Find(r)->SetValue(19, 20);  // lower above upper
    EXPECT_NEAR(PhysicsJoint_Find(r)->GetValue(19), -10, 1e-4);
    PhysicsJoint_Find(r)->SetValue(7, NAN);
    EXPECT_EQ(PhysicsJoint_Find(r)->GetValue(7), 0.0);
}
