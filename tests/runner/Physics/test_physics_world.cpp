// The world's frame (sub-steps, copy-back), categories, bodies, the phy_*
// rows and the contact stack.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

#include "runner/Physics/physics_world.h"
#include "runner/console_capture.h"
#include "Physics/Physics_Install.h"

using ::testing::HasSubstr;

TEST(PhysicsSubSteps, FrameIsCutIntoStepsOfTheUpdateSpeed)
{
    struct Case {
        int32_t speed, rate;
        std::vector<float> steps;
    };
    // The speed is the number of steps a second and the rate the number of frames a second, so a
    // frame holds speed / rate steps. At 50 and 30 that is 1.667: one full step of 1/50 s and a
    // rest of 0.667/50 s, together the frame's 1/30 s. At 45 and 60 the frame is shorter than a
    // step and gets one step of 1/60 s. A rate of 0 gives no steps instead of a division by zero.
    const Case cases[] = {
        {60, 60, {1.0f / 60}},
        {60, 20, {1.0f / 60, 1.0f / 60, 1.0f / 60}},
        {45, 60, {0.75f / 45}},
        {60, 30, {1.0f / 60, 1.0f / 60}},
        {50, 30, {1.0f / 50, (50.0f / 30 - 1.0f) / 50}},
        {60, 0, {}},
    };
    for (const Case& c : cases) {
        float lengths[8] = {};
        const int n = CPhysicsWorld::SubSteps(c.speed, c.rate, lengths, 8);
        ASSERT_EQ(n, static_cast<int>(c.steps.size())) << c.speed << "/" << c.rate;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(lengths[i], c.steps[static_cast<size_t>(i)], 1e-6f) << c.speed << "/" << c.rate;
    }
}

// A world made at a room speed past the most steps a second steps at the
// most, in fewer and longer sub-steps of the same frame time; iterations are
// held the same way.
TEST(PhysicsSubSteps, SpeedAndIterationsStayWithinTheirMost)
{
    CPhysicsWorld world(0.1f, 1000000000);
    EXPECT_EQ(world.UpdateSpeed(), kMaxPhysicsUpdateSpeed);
    world.SetUpdateSpeed(2147483647);
    EXPECT_EQ(world.UpdateSpeed(), kMaxPhysicsUpdateSpeed);
    world.SetIterations(1000000000);
    EXPECT_EQ(world.Iterations(), kMaxPhysicsIterations);
    // The copy has to carry the held values over, not the ones first asked for.
    CPhysicsWorld copy(world);
    EXPECT_EQ(copy.UpdateSpeed(), kMaxPhysicsUpdateSpeed);
    EXPECT_EQ(copy.Iterations(), kMaxPhysicsIterations);
    // A room of that speed: one sub-step a frame still, of the frame's time.
    float lengths[4] = {};
    // The held speed is far below the rate of 1000000000, so the frame is less than one step long
    // and the single sub-step is cut to the frame's 1e-9 s.
    EXPECT_EQ(CPhysicsWorld::SubSteps(world.UpdateSpeed(), 1000000000, lengths, 4), 1);
    EXPECT_NEAR(lengths[0], 1e-9f, 1e-15f);
}

// ---- categories --------------------------------------------------------------------------------

TEST_F(PhysicsWorldTest, CategoriesComeFromTheCollisionPairs)
{
    CObject* a = Def();
    CObject* b = Def();
    CObject* lonely = Def();
    CObject* child = Def(a->index);
    // The child has the same single pair as its parent.
    SetPairs({{a->index, b->index}, {child->index, b->index}});

    const int32_t ca = world->AssignCollisionCategory(a->index);
    const int32_t cb = world->AssignCollisionCategory(b->index);
    EXPECT_EQ(ca, 0);
    EXPECT_EQ(cb, 1);
    // One pair works both ways: each side's mask holds the other side's bit. Box2D lets two
    // fixtures touch only if both masks agree, so a one-sided mask would lose the contact.
    EXPECT_EQ(world->Category(ca).mask, world->Category(cb).bit);
    EXPECT_EQ(world->Category(cb).mask, world->Category(ca).bit);
    // An object without pairs takes no slot, which matters as there are only 32 of them.
    EXPECT_EQ(world->AssignCollisionCategory(lonely->index), -1);
    EXPECT_EQ(world->AssignCollisionCategory(child->index), ca);
    // Asking again gives the same slot, so later instances of an object don't use up more.
    EXPECT_EQ(world->AssignCollisionCategory(a->index), ca);
}

TEST_F(PhysicsWorldTest, TheThirtyThirdCategoryErrorsOncePerBodyAndCollidesWithNothing)
{
    std::vector<CObject*> objects;
    for (int i = 0; i < 34; ++i) objects.push_back(Def());
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // Objects 0 to 32 each have the same single pair, with object 33. They still take a slot
    // apiece, because none is the child of another; only then can the slots run out.
    for (int i = 0; i < 33; ++i) pairs.push_back({objects[static_cast<size_t>(i)]->index, objects[33]->index});
    SetPairs(pairs);
    // The partner takes slot 0; objects 0 to 30 the other 31.
    for (int i = 0; i < 31; ++i) EXPECT_GE(world->AssignCollisionCategory(objects[static_cast<size_t>(i)]->index), 0);
    EXPECT_GE(world->AssignCollisionCategory(objects[33]->index), 0);
    // Clearing the message first makes sure that the one read next was raised by this body.
    Error_SetLastError(nullptr);
    CInstance* first = BoxAt(objects[32], 0, 0, 5, 5, 1);
    EXPECT_THAT(LastError(), HasSubstr("Unable to assign a collision category for object"));
    Error_SetLastError(nullptr);
    // The failure is raised again for a second instance of the same object, not just for the
    // first.
    CInstance* second = BoxAt(objects[32], 50, 0, 5, 5, 1);
    EXPECT_THAT(LastError(), HasSubstr("Consider using parenting"));
    EXPECT_EQ(first->physicsObject->category, -1);
    // The body is still made, but its mask is 0, so its fixture passes no filter test.
    EXPECT_EQ(Physics_FilterMask(second->physicsObject->body->GetFixtureList()), 0u);
}

TEST_F(PhysicsWorldTest, MasksThatGrowReachBodiesMadeBefore)
{
    CObject* a = Def();
    CObject* b = Def();
    SetPairs({{a->index, b->index}});
    CInstance* ia = BoxAt(a, 0, 0, 5, 5, 1);
    // a's mask holds no category yet: b has none.
    EXPECT_EQ(Physics_FilterMask(ia->physicsObject->body->GetFixtureList()), 0u);
    // Making b's body gives b a category, and that must also be written into the fixture a already
    // has. Otherwise contacts would depend on which instance was created first.
    CInstance* ib = BoxAt(b, 100, 0, 5, 5, 1);
    EXPECT_EQ(Physics_FilterMask(ia->physicsObject->body->GetFixtureList()),
              Physics_FilterCategory(ib->physicsObject->body->GetFixtureList()));
}

// ---- bodies --------------------------------------------------------------------------------------

TEST_F(PhysicsWorldTest, BodyTypeFollowsDensityAndTheKinematicFlag)
{
    CObject* o = Def();
    struct Case {
        float density;
        bool kinematic;
        b2BodyType type;
    };
    // The kinematic flag counts only at density 0; a body with density is dynamic either way, as
    // the last case shows.
    const Case cases[] = {{0, false, b2_staticBody}, {0, true, b2_kinematicBody}, {1, false, b2_dynamicBody},
                          {1, true, b2_dynamicBody}};
    for (const Case& c : cases) {
        CInstance* i = BoxAt(o, 0, 0, 5, 5, c.density, c.kinematic);
        EXPECT_EQ(i->physicsObject->body->GetType(), c.type) << c.density << c.kinematic;
    }
}

TEST_F(PhysicsWorldTest, FixtureIndexesCountUpAndAreNotReused)
{
    CInstance* i = BoxAt(Def(), 0, 0, 5, 5, 1);
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetCircleShape(1.0f);
    // BoxAt has already bound index 0. Binding to an instance that has a body adds a fixture to
    // that body and returns the next index, here 1.
    EXPECT_EQ(world->CreateBody(f, i, 0, 0), 1);
    EXPECT_TRUE(i->physicsObject->RemoveFixture(0));
    EXPECT_FALSE(i->physicsObject->RemoveFixture(0));
    // Index 0 is free again by now, but the answer is 2. An index that a script kept after
    // removing its fixture can't come to mean another one.
    EXPECT_EQ(world->CreateBody(f, i, 0, 0), 2);
}

TEST_F(PhysicsWorldTest, FixtureIdsStartAtOneAndAreNeverReused)
{
    // The ids run on for the whole process, so the test counts from the last one given out instead
    // of from a fixed number.
    const int32_t before = PhysicsFixture_LastId();
    CPhysicsFixture* f = PhysicsFixture_Create();
    EXPECT_EQ(f->id, before + 1);
    const int32_t id = f->id;
    EXPECT_TRUE(PhysicsFixture_Delete(id));
    EXPECT_FALSE(PhysicsFixture_Delete(id));
    EXPECT_EQ(PhysicsFixture_Create()->id, before + 2);
}

TEST_F(PhysicsWorldTest, OffsetsPlaceTheBodyAndComeBackWhenTurned)
{
    CInstance* i = Make(Def());
    i->x = 100;
    i->y = 100;
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetCircleShape(0.5f);
    f->def.density = 1;
    // The offset leads from the body to the instance: the instance stands at y 100 with offset
    // -16, so the body goes to y 116.
    ASSERT_EQ(world->CreateBody(f, i, 0.0f, -16.0f), 0);
    const b2Vec2 p = i->physicsObject->body->GetPosition();
    EXPECT_NEAR(p.x / world->Scale(), 100.0f, 1e-3f);
    EXPECT_NEAR(p.y / world->Scale(), 116.0f, 1e-3f);

    // Offset (10, 0) on a body turned by pi/2 puts the instance 10 px below.
    i->physicsObject->offsetX = 10;
    i->physicsObject->offsetY = 0;
    // The transform is in metres, so (5, 5) is pixel (50, 50). Turning the offset (10, 0) by pi/2
    // gives (0, 10), and the copy-back puts the instance at (50, 60). Its image_angle is the
    // body's angle in degrees with the sign turned, hence -90.
    i->physicsObject->body->SetTransform(b2Vec2(5.0f, 5.0f), kPhysicsPi / 2);
    // Without gravity the step leaves the body in place, and only the copy-back changes the
    // instance.
    world->SetGravity(0, 0);
    world->Update(60, false);
    EXPECT_NEAR(i->x, 50.0f, 1e-3f);
    EXPECT_NEAR(i->y, 60.0f, 1e-3f);
    EXPECT_NEAR(i->image_angle, -90.0f, 1e-3f);
}

TEST_F(PhysicsWorldTest, VelocityOnAStaticBodyMakesItKinematicAndForceLeavesAKinematicOneAlone)
{
    CObject* o = Def();
    CInstance* ground = BoxAt(o, 0, 0, 5, 5, 0);
    double v = 0;
    // Box2D ignores a velocity set on a static body, so the write has to change the type first or
    // the value would be lost without a word.
    ASSERT_TRUE(Physics_SetVariable(ground, 58, 0, 5.0));
    EXPECT_EQ(ground->physicsObject->body->GetType(), b2_kinematicBody);
    ASSERT_TRUE(Physics_GetVariable(ground, 58, 0, &v));
    EXPECT_NEAR(v, 5.0, 1e-5);

    CInstance* k = BoxAt(o, 100, 0, 5, 5, 0, true);
    // The body is put to sleep beforehand so that even a wake-up without movement would show.
    k->physicsObject->body->SetAwake(false);
    k->physicsObject->ApplyForce(b2Vec2(10, 0), b2Vec2(100, 0));
    k->physicsObject->ApplyImpulse(b2Vec2(10, 0), b2Vec2(100, 0));
    EXPECT_FALSE(k->physicsObject->body->IsAwake());
    EXPECT_EQ(k->physicsObject->body->GetLinearVelocity().x, 0.0f);
}

TEST_F(PhysicsWorldTest, VariablesConvertMetresAndRadiansToRoomUnits)
{
    CInstance* i = BoxAt(Def(), 0, 0, 5, 5, 1);
    b2Body* b = i->physicsObject->body;
    // At scale 0.1, (3, 4) metres reads as (30, 40) pixels and pi as 180. The variable keeps the
    // sign of the body's angle, unlike image_angle in the copy-back.
    b->SetTransform(b2Vec2(3, 4), kPhysicsPi);
    double x = 0, y = 0, angle = 0;
    ASSERT_TRUE(Physics_GetVariable(i, 55, 0, &x));
    ASSERT_TRUE(Physics_GetVariable(i, 56, 0, &y));
    ASSERT_TRUE(Physics_GetVariable(i, 54, 0, &angle));
    EXPECT_NEAR(x, 30.0, 1e-4);
    EXPECT_NEAR(y, 40.0, 1e-4);
    EXPECT_NEAR(angle, 180.0, 1e-4);

    // Writing phy_speed_x = 2 at room speed 30 moves at 60 pixels a second.
    room->speed = 30;
    // This row counts pixels per room step, so it needs the room speed in both directions: 2
    // pixels times 30 steps is 60 pixels a second, or 6 m/s on the body.
    ASSERT_TRUE(Physics_SetVariable(i, 60, 0, 2.0));
    EXPECT_NEAR(b->GetLinearVelocity().x / world->Scale(), 60.0f, 1e-3f);
    double speed = 0;
    ASSERT_TRUE(Physics_GetVariable(i, 60, 0, &speed));
    EXPECT_NEAR(speed, 2.0, 1e-5);
    // A room of speed 0 reads no speed.
    room->speed = 0;
    // Reading divides by the room speed, so speed 0 needs an answer of its own: the call succeeds
    // and gives 0, not infinity or NaN.
    ASSERT_TRUE(Physics_GetVariable(i, 60, 0, &speed));
    EXPECT_EQ(speed, 0.0);
    ASSERT_TRUE(Physics_GetVariable(i, 71, 0, &speed));
    EXPECT_EQ(speed, 0.0);

    // Rows that convert by the scale fail without a world; flags do not.
    room->physicsWorld = nullptr;
    EXPECT_FALSE(Physics_GetVariable(i, 55, 0, &x));
    double dynamic = 0;
    EXPECT_TRUE(Physics_GetVariable(i, 72, 0, &dynamic));
    EXPECT_EQ(dynamic, 1.0);
    room->physicsWorld = world;
    // No body: every row fails.
    CInstance* none = Make(Def());
    EXPECT_FALSE(Physics_GetVariable(none, 67, 0, &x));
    EXPECT_FALSE(Physics_SetVariable(none, 54, 0, 1.0));
}

TEST_F(PhysicsWorldTest, OneWorldRunTwiceGivesTheSamePositionsBitForBit)
{
    auto run = [this](std::vector<float>* out) {
        CObject* o = Def();
        BoxAt(o, 100, 300, 200, 10, 0);
        std::vector<CInstance*> boxes;
        // The boxes are staggered in x and y, so they fall at different times and hit the ground
        // and one another. That gives the solver many contacts, where a change of order would show
        // in the last bits.
        for (int k = 0; k < 20; ++k) boxes.push_back(BoxAt(o, 60.0f + 7.0f * k, 100.0f - 13.0f * k, 4, 4, 1));
        for (int frame = 0; frame < 120; ++frame) world->Update(60, false);
        for (CInstance* b : boxes) {
            out->push_back(b->x);
            out->push_back(b->y);
            out->push_back(b->image_angle);
        }
        // The results are copied out before this point, as the bodies go with their world. The
        // second run then starts in an empty world and makes its bodies in the same order.
        delete world;
        world = new CPhysicsWorld(0.1f, 60);
        room->physicsWorld = world;
    };
    std::vector<float> first;
    std::vector<float> second;
    run(&first);
    run(&second);
    ASSERT_EQ(first.size(), second.size());
    // Comparing bytes is stricter than comparing floats, where 0 and -0 count as equal.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

TEST_F(PhysicsWorldTest, PausedWorldNeitherStepsNorCopiesBack)
{
    CInstance* i = BoxAt(Def(), 0, 0, 5, 5, 1);
    world->SetPaused(true);
    world->Update(60, false);
    // Gravity is on, so a single step would already have moved the body off 0.
    EXPECT_EQ(i->physicsObject->body->GetPosition().y, 0.0f);
    world->SetPaused(false);
    world->Update(60, false);
    EXPECT_GT(i->y, 0.0f);
}

// ---- contacts --------------------------------------------------------------------------------------

TEST_F(PhysicsWorldTest, ARestingBoxSteppedTwiceGivesOneRecordOfTwoManifoldsAndOneEventEachWay)
{
    CObject* floorObject = Def();
    CObject* boxObject = Def();
    SetPairs({{floorObject->index, boxObject->index}});
    CInstance* floor = BoxAt(floorObject, 100, 100, 100, 5, 0);
    CInstance* box = BoxAt(boxObject, 100, 90, 5, 5, 1);
    // Ten frames let the box come to rest on the floor. The floor's top and the box's bottom both
    // lie at y 95, as the sizes are half extents.
    for (int f = 0; f < 10; ++f) world->Update(60, false);
    RecordedCollisions().clear();
    // At 30 frames a second and 60 steps a second the frame holds two sub-steps. Both report the
    // same pair, and the world gathers them in one record with two manifolds, so the events are
    // sent once a frame and not once a step.
    world->Update(30, false);  // two sub-steps
    ASSERT_EQ(RecordedCollisions().size(), 2u);
    const CollisionRecord& first = RecordedCollisions()[0];
    const CollisionRecord& second = RecordedCollisions()[1];
    EXPECT_EQ(first.manifolds, 2);
    // Which of the two comes first is left open; the second event only has to be the first one
    // turned round.
    EXPECT_EQ(first.other, first.self == floor ? box : floor);
    EXPECT_EQ(second.self, first.other);
    EXPECT_EQ(second.other, first.self);
    EXPECT_EQ(first.subEvent, first.other->object_index);
    // The records are used up within the frame, so none is handled again in the next one.
    EXPECT_EQ(world->ContactCount(), 0);
}

TEST_F(PhysicsWorldTest, PointsAreNumberedAcrossTheManifolds)
{
    CInstance* a = BoxAt(Def(), 0, 0, 5, 5, 1);
    CInstance* b = BoxAt(Def(), 100, 0, 5, 5, 1);
    CInstance* stranger = BoxAt(Def(), 300, 0, 5, 5, 1);
    // The record is built by hand to get manifolds with different numbers of points: indexes 0 and
    // 1 lie in the first, index 2 in the second.
    PHYSICS_CONTACT c;
    c.fixtureA = a->physicsObject->body->GetFixtureList();
    c.fixtureB = b->physicsObject->body->GetFixtureList();
    c.manifoldCount = 2;
    c.manifolds[0].pointCount = 2;
    c.manifolds[1].pointCount = 1;
    c.worldManifolds[0].points[0].Set(1, 2);
    c.worldManifolds[0].points[1].Set(3, 4);
    c.worldManifolds[0].normal.Set(0, 1);
    c.worldManifolds[1].points[0].Set(5, 6);
    c.worldManifolds[1].normal.Set(1, 0);
    world->SetCurrentContact(&c);
    float x = 0, y = 0;
    EXPECT_EQ(world->GetContactPointCount(a), 3);
    // Point 1 is (3, 4) in metres and comes out as (30, 40) in pixels. It may be asked through
    // either instance of the pair.
    ASSERT_TRUE(world->GetContactPoint(b, 1, &x, &y));
    EXPECT_NEAR(x, 30.0f, 1e-4f);
    EXPECT_NEAR(y, 40.0f, 1e-4f);
    ASSERT_TRUE(world->GetContactPoint(a, 2, &x, &y));
    EXPECT_NEAR(x, 50.0f, 1e-4f);
    // Index 2 picks the second manifold, so its normal (1, 0) comes back. A normal is a direction
    // and isn't scaled.
    ASSERT_TRUE(world->GetContactNormal(a, 2, &x, &y));
    EXPECT_EQ(x, 1.0f);
    EXPECT_FALSE(world->GetContactPoint(a, 3, &x, &y));
    // An instance outside the current pair gets no point, even for an index that exists.
    EXPECT_FALSE(world->GetContactPoint(stranger, 0, &x, &y));
    EXPECT_EQ(world->GetContactPointCount(stranger), 0);
    // The world holds only a pointer to c, which ends with this test, so it must be let go first.
    world->SetCurrentContact(nullptr);
    EXPECT_EQ(world->GetContactPointCount(a), 0);
}

TEST_F(PhysicsWorldTest, ASensorIsReportedOnceWhenTheOverlapBegins)
{
    CObject* zoneObject = Def();
    CObject* boxObject = Def();
    SetPairs({{zoneObject->index, boxObject->index}});
    CInstance* zone = Make(zoneObject);
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetBoxShape(5, 5);
    f->def.isSensor = true;
    ASSERT_EQ(world->CreateBody(f, zone, 0, 0), 0);
    world->SetGravity(0, 0);
    BoxAt(boxObject, 0, 0, 1, 1, 1);
    world->Update(60, false);
    // Both bodies start at the same place, so the overlap begins in the first step and gives one
    // event to each side.
    EXPECT_EQ(RecordedCollisions().size(), 2u);
    RecordedCollisions().clear();
    // The overlap goes on through these frames, yet nothing more is sent: a sensor reports the
    // beginning, while a solid contact reports in every frame that it lasts.
    for (int i = 0; i < 5; ++i) world->Update(60, false);
    EXPECT_TRUE(RecordedCollisions().empty());
}

TEST_F(PhysicsWorldTest, TheNinthReportOfAPairWarns)
{
    CObject* floorObject = Def();
    CObject* boxObject = Def();
    SetPairs({{floorObject->index, boxObject->index}});
    BoxAt(floorObject, 100, 100, 100, 5, 0);
    BoxAt(boxObject, 100, 90, 5, 5, 1);
    for (int f = 0; f < 10; ++f) world->Update(60, false);
    ConsoleCapture console;
    // 540 steps a second at 60 frames a second make 9 sub-steps in one frame, one more than the 8
    // manifolds that a record keeps. The ninth is dropped with a warning. The speed is raised only
    // now, so the settling frames before it can't set the warning off.
    world->SetUpdateSpeed(60 * 9);
    world->Update(60, false);
    EXPECT_THAT(console.Text(), HasSubstr("WARNING: Too many manifolds in collision"));
    EXPECT_EQ(RecordedCollisions().back().manifolds, 8);
}

TEST_F(PhysicsWorldTest, AFixtureRemovedInAnEventLeavesItsOtherRecordsUnprocessed)
{
    CObject* floorObject = Def();
    CObject* boxObject = Def();
    SetPairs({{floorObject->index, boxObject->index}});
    CInstance* floor = BoxAt(floorObject, 100, 100, 100, 5, 0);
    BoxAt(boxObject, 60, 90, 5, 5, 1);
    BoxAt(boxObject, 140, 90, 5, 5, 1);
    for (int f = 0; f < 10; ++f) world->Update(60, false);
    // The hook's lambda captures nothing, so it reaches the floor through a static variable.
    static CInstance* s_floor;
    s_floor = floor;
    Physics_SetCollisionEventHook([](CInstance* self, CInstance* other, int, int) {
        RecordedCollisions().push_back({self, other, 0, 0});
        // The floor's only fixture is part of both pairs. Two boxes with an event each way would
        // make four events; after the first one, the other three name a fixture that is gone and
        // must be skipped.
        if (s_floor->physicsObject) s_floor->physicsObject->RemoveFixture(0);
    });
    RecordedCollisions().clear();
    world->Update(60, false);
    // The first event removes the floor's fixture: nothing else runs.
    EXPECT_EQ(RecordedCollisions().size(), 1u);
}

TEST_F(PhysicsWorldTest, DestroyingAWorldFreesTheBodiesOfItsInstances)
{
    CInstance* i = BoxAt(Def(), 0, 0, 5, 5, 1);
    delete world;
    world = room->physicsWorld = nullptr;
    // The instance outlives its world here, so its pointer has to be cleared, or later code would
    // use a freed body.
    EXPECT_EQ(i->physicsObject, nullptr);
    world = room->physicsWorld = new CPhysicsWorld(0.1f, 60);
}

namespace {

// A dynamic body of one fixture of the shape and density, made by Box2D
// alone: it stops the process when its mass sums fail.
void BindInBox2DAlone(const b2Shape& shape, float density)
{
    b2World alone(b2Vec2(0.0f, 0.0f));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* body = alone.CreateBody(&def);
    b2FixtureDef fixture;
    fixture.shape = &shape;
    fixture.density = density;
    body->CreateFixture(&fixture);
}

}  // namespace

// The runner refuses exactly the bodies Box2D alone would stop on: small
// squares ever farther from the body's origin (the inertia about the centre
// cancels away in float) and circles ever denser (the sums leave the float
// range).
TEST_F(PhysicsWorldTest, BindsAreRefusedWhereBox2DAloneWouldStop)
{
    // In this style each death test runs the test program again as a child process, which repeats
    // this test up to the statement in question.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // For the 0.05 square at distance 100, the inertia about the origin is about 20000 times the
    // mass and the part about its own centre only about 0.0017 times. The ratio is near the last
    // bit of a float, so the subtraction can leave zero or less. For the circle of radius 2,
    // density 3e38 still fits a float, but times the area of 12.57 the mass doesn't.
    struct Case {
        float half;      // the square's half side, metres (0: a circle of radius 2)
        float distance;  // of the square's centre from the origin
        float density;
    } cases[] = {
        {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1e30f}, {0.0f, 0.0f, 3e38f},
        {0.05f, 1.0f, 1.0f}, {0.05f, 10.0f, 1.0f}, {0.05f, 30.0f, 1.0f}, {0.05f, 100.0f, 1.0f},
        {0.05f, 300.0f, 1.0f}, {1.0f, 1000.0f, 1.0f},
    };
    CObject* o = Def();
    size_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "half " << c.half << ", distance " << c.distance << ", density " << c.density);
        CPhysicsFixture* f = PhysicsFixture_Create();
        b2CircleShape circle;
        b2PolygonShape square;
        const b2Shape* shape = &circle;
        if (c.half == 0.0f) {
            f->SetCircleShape(2.0f);
            circle.m_radius = 2.0f;
        } else {
            const float d = c.distance, h = c.half;
            // The same corners go to the runner's fixture and to the plain Box2D shape, so both
            // sides judge the same numbers.
            const b2Vec2 corners[4] = {{d - h, d - h}, {d + h, d - h}, {d + h, d + h}, {d - h, d + h}};
            f->SetPolygonShape();
            for (const b2Vec2& p : corners) f->AddPoint(p.x, p.y);
            square.Set(corners, 4);
            shape = &square;
        }
        f->def.density = c.density;
        // Each case binds to a new instance, so its mass sums hold this one fixture and nothing
        // from earlier cases.
        const bool accepted = world->CreateBody(f, Make(o), 0.0f, 0.0f) >= 0;
        PhysicsFixture_Delete(f->id);
        refused += accepted ? 0 : 1;
        // The two answers must agree: after an accepted bind the child has to reach exit code 0,
        // after a refused one it has to die. The extra brackets keep the macro from splitting the
        // statement at its comma.
        if (accepted) EXPECT_EXIT((BindInBox2DAlone(*shape, c.density), std::exit(0)), testing::ExitedWithCode(0), "");
        else EXPECT_DEATH(BindInBox2DAlone(*shape, c.density), "");
    }
    // Both answers occur among the cases.
    EXPECT_GT(refused, 1u);
    // With nine cases, at least two have to be refused and at least two accepted. Without this, a
    // runner that refused everything or nothing could go unnoticed if the cases were changed.
    EXPECT_LT(refused, std::size(cases) - 1);
}
