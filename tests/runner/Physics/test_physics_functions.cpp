// The physics built-ins: registration, their reports, particles and debug
// drawing through a recording primitive layer.
#include <gmock/gmock.h>

#include <cmath>

#include "runner/Physics/physics_world.h"
#include "runner/Function/library_calls.h"
#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Function/Function_Physics.h"
#include "Physics/Physics_Draw.h"
#include "Run/Run_Modules.h"

using ::testing::HasSubstr;

namespace {

Val R(double d) { return Real(d); }

// The rows stand in registration order. One test walks them by index from the first row's position
// in the full registry, so a built-in added in the middle needs its row at the same place here,
// and the expected row count has to change with it.
const std::vector<RegistryRow> kPhysicsRows = {
    {"physics_world_create", 1, 1}, {"physics_world_gravity", 2, 1}, {"physics_world_update_speed", 1, 1},
    {"physics_world_update_iterations", 1, 1}, {"physics_world_draw_debug", 1, 1}, {"physics_pause_enable", 1, 1},
    {"physics_fixture_create", 0, 1}, {"physics_fixture_set_kinematic", 1, 1}, {"physics_fixture_set_awake", 2, 1},
    {"physics_fixture_set_density", 2, 1}, {"physics_fixture_set_restitution", 2, 1},
    {"physics_fixture_set_friction", 2, 1}, {"physics_fixture_set_collision_group", 2, 1},
    {"physics_fixture_set_sensor", 2, 1}, {"physics_fixture_set_linear_damping", 2, 1},
    {"physics_fixture_set_angular_damping", 2, 1}, {"physics_fixture_set_circle_shape", 2, 1},
    {"physics_fixture_set_box_shape", 3, 1}, {"physics_fixture_set_edge_shape", 5, 1},
    {"physics_fixture_set_polygon_shape", 1, 1}, {"physics_fixture_set_chain_shape", 2, 1},
    {"physics_fixture_add_point", 3, 1}, {"physics_fixture_bind", 2, 1}, {"physics_fixture_bind_ext", 4, 1},
    {"physics_fixture_delete", 1, 1}, {"physics_apply_force", 4, 1}, {"physics_apply_impulse", 4, 1},
    {"physics_apply_angular_impulse", 1, 1}, {"physics_apply_local_force", 4, 1},
    {"physics_apply_local_impulse", 4, 1}, {"physics_apply_torque", 1, 1}, {"physics_mass_properties", 4, 1},
    {"physics_draw_debug", 0, 1}, {"physics_test_overlap", 4, 1}, {"physics_remove_fixture", 2, 1},
    {"physics_get_friction", 1, 1}, {"physics_get_density", 1, 1}, {"physics_get_restitution", 1, 1},
    {"physics_set_friction", 2, 1}, {"physics_set_density", 2, 1}, {"physics_set_restitution", 2, 1},
    {"physics_joint_distance_create", 7, 1}, {"physics_joint_rope_create", 8, 1},
    {"physics_joint_revolute_create", 11, 1}, {"physics_joint_prismatic_create", 13, 1},
    {"physics_joint_pulley_create", 12, 1}, {"physics_joint_wheel_create", 12, 1},
    {"physics_joint_gear_create", 5, 1}, {"physics_joint_weld_create", 8, 1},
    {"physics_joint_friction_create", 7, 0}, {"physics_joint_enable_motor", 2, 1},
    {"physics_joint_get_value", 2, 1}, {"physics_joint_set_value", 3, 1}, {"physics_joint_delete", 1, 1},
    {"physics_particle_create", 8, 1}, {"physics_particle_delete", 1, 1},
    {"physics_particle_delete_region_circle", 3, 0}, {"physics_particle_delete_region_box", 4, 0},
    {"physics_particle_delete_region_poly", 1, 0}, {"physics_particle_set_flags", 2, 0},
    {"physics_particle_set_category_flags", 2, 0}, {"physics_particle_draw", 4, 1},
    {"physics_particle_draw_ext", 9, 1}, {"physics_particle_count", 0, 1}, {"physics_particle_get_data", 2, 1},
    {"physics_particle_get_data_particle", 3, 1}, {"physics_particle_group_begin", 12, 1},
    {"physics_particle_group_circle", 2, 1}, {"physics_particle_group_box", 3, 1},
    {"physics_particle_group_polygon", 1, 1}, {"physics_particle_group_add_point", 3, 1},
    {"physics_particle_group_end", 0, 1}, {"physics_particle_group_join", 2, 1},
    {"physics_particle_group_delete", 1, 1}, {"physics_particle_group_count", 1, 1},
    {"physics_particle_group_get_data", 3, 1}, {"physics_particle_group_get_mass", 1, 0},
    {"physics_particle_group_get_inertia", 1, 0}, {"physics_particle_group_get_centre_x", 1, 0},
    {"physics_particle_group_get_centre_y", 1, 0}, {"physics_particle_group_get_vel_x", 1, 0},
    {"physics_particle_group_get_vel_y", 1, 0}, {"physics_particle_group_get_ang_vel", 1, 0},
    {"physics_particle_group_get_x", 1, 0}, {"physics_particle_group_get_y", 1, 0},
    {"physics_particle_group_get_angle", 1, 0}, {"physics_particle_set_group_flags", 2, 0},
    {"physics_particle_get_group_flags", 1, 0}, {"physics_particle_get_max_count", 0, 0},
    {"physics_particle_get_radius", 0, 0}, {"physics_particle_get_density", 0, 0},
    {"physics_particle_get_damping", 0, 0}, {"physics_particle_get_gravity_scale", 0, 0},
    {"physics_particle_set_max_count", 1, 0}, {"physics_particle_set_radius", 1, 0},
    {"physics_particle_set_density", 1, 0}, {"physics_particle_set_damping", 1, 0},
    {"physics_particle_set_gravity_scale", 1, 0},
};

// Runs the built-ins by name against the world of the base fixture. The registry is emptied before
// the family is registered, so nothing registered earlier stands beside its rows, and it is
// emptied again before the base takes the world down.
struct PhysicsFunctions : PhysicsWorldTest {
    void SetUp() override
    {
        PhysicsWorldTest::SetUp();
        Builtin_FreeAll();
        Function_Physics_Init();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        PhysicsWorldTest::TearDown();
    }
    // self is the instance the built-in runs for. It stays null for calls that act on the room's
    // world or on an id passed as an argument.
    double Num(const char* name, std::vector<Val> args, CInstance* self = nullptr)
    {
        return CallReal(name, std::move(args), self);
    }
    void Run(const char* name, std::vector<Val> args, CInstance* self = nullptr)
    {
        CallBuiltin(name, std::move(args), self);
    }
    // The report a call leaves ("" for none).
    std::string ReportOf(const char* name, std::vector<Val> args, CInstance* self = nullptr)
    {
        // The last error outlives the call that set it, so it is cleared first. Otherwise a silent
        // call would appear to leave the report of an earlier one.
        Error_SetLastError(nullptr);
        CallBuiltin(name, std::move(args), self);
        return LastError();
    }
};

}  // namespace

TEST_F(PhysicsFunctions, TheFamilyRegistersItsTableInOrder)
{
    // The count is asserted before the comparison, so a row dropped from the table above is
    // noticed as such.
    ASSERT_EQ(kPhysicsRows.size(), 98u);
    ExpectRegistry(kPhysicsRows);
}

TEST_F(PhysicsFunctions, TheProgramRegistersTheFamilyAfterTheSoundBuiltIns)
{
    // SetUp has already registered the family alone. That copy has to go, or the search below
    // could find it instead of the one the whole program registers.
    Builtin_FreeAll();
    InitKSLFunctions();
    const int first = Builtin_FindRegistered("physics_world_create");
    // Zero is refused too, because the last check reads the record at first - 1 and needs one to
    // exist.
    ASSERT_GT(first, 0);
    for (size_t i = 0; i < kPhysicsRows.size(); ++i)
        EXPECT_STREQ(Builtin_Record(first + static_cast<int>(i))->name, kPhysicsRows[i].name);
    EXPECT_THAT(Builtin_Record(first - 1)->name, HasSubstr("audio"));
}

TEST_F(PhysicsFunctions, MissingRoomsWorldsBodiesFixturesAndJointsAreReported)
{
    CObject* o = Def();
    // No fixture is bound to this instance, so it has no body. The calls that need one must report
    // that instead of using a null physicsObject.
    CInstance* bare = Make(o);
    const int32_t fixture = static_cast<int32_t>(Num("physics_fixture_create", {}));
    struct Case {
        const char* name;
        std::vector<Val> args;
        const char* report;
    };
    // The expected texts are matched as the built-ins write them, even where the name inside
    // differs from the one called: the rope joint reports as physics_rope_distance_create. The
    // fixture in the last row was never given a shape, so it can't take points.
    const std::vector<Case> cases = {
        {"physics_apply_torque", {R(1.0)}, "The instance does not have an associated physics representation"},
        {"physics_fixture_set_density", {R(99999.0), R(1.0)}, "The physics fixture does not exist"},
        {"physics_joint_enable_motor", {R(99999.0), R(1.0)}, "A joint does not exist"},
        {"physics_joint_revolute_create",
         {R(-1.0), R(100500.0), R(0.0), R(0.0), R(0.0), R(0.0), R(0.0), R(0.0), R(0.0), R(0.0),
          R(0.0)},
         "Unable to find instance: 100500"},
        {"physics_joint_rope_create",
         {R(-1.0), R(-1.0), R(0.0), R(0.0), R(0.0), R(0.0), R(10.0), R(0.0)},
         "physics_rope_distance_create: An instance does not have an associated physics representation"},
        {"physics_particle_get_max_count", {}, ""},
        {"physics_fixture_add_point", {R(static_cast<double>(fixture)), R(1.0), R(1.0)},
         "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points"},
    };
    for (const Case& c : cases) {
        std::vector<Val> args = c.args;
        const std::string report = ReportOf(c.name, args, bare);
        // An empty expectation means no report at all. It needs its own equality check, since
        // every string contains the empty string and HasSubstr would accept any report.
        if (*c.report) EXPECT_THAT(report, HasSubstr(c.report)) << c.name;
        else EXPECT_EQ(report, "") << c.name;
    }

    // Without a world.
    room->physicsWorld = nullptr;
    // The world is only detached from the room here. The fixture's world member still holds it,
    // and it is put back afterwards because TearDown deletes it through room->physicsWorld.
    EXPECT_THAT(ReportOf("physics_world_gravity", {R(0.0), R(1.0)}),
                HasSubstr("The current room does not have a physics world representation"));
    EXPECT_THAT(ReportOf("physics_particle_draw", {R(0.0), R(0.0), R(0.0), R(0.0)}),
                HasSubstr("physics_particles_draw() The current room does not have a physics world"));
    EXPECT_THAT(ReportOf("physics_particle_get_radius", {}), HasSubstr("physics_particle_radius()"));
    EXPECT_THAT(ReportOf("physics_fixture_bind", {R(static_cast<double>(fixture)), R(-1.0)}, bare),
                HasSubstr("Cannot bind a fixture if no physics world exists for the current room"));
    EXPECT_THAT(ReportOf("physics_apply_torque", {R(1.0)}, bare), HasSubstr("does not have an associated"));
    room->physicsWorld = world;
    // Without a room.
    CRoom* saved = RunRoom;
    // Having no room is told apart from having a room without a world, and the text differs.
    // RunRoom is restored straight after this one call.
    RunRoom = nullptr;
    EXPECT_THAT(ReportOf("physics_world_gravity", {R(0.0), R(1.0)}),
                HasSubstr("No room is available to create a physics world for"));
    RunRoom = saved;
    // Reading a value from a joint that doesn't exist answers 0.
    EXPECT_EQ(Num("physics_joint_get_value", {R(99999.0), R(0.0)}), 0.0);
}

TEST_F(PhysicsFunctions, BindingThroughTheBuiltInsMakesBodiesAndTheirMaterials)
{
    CObject* o = Def();
    CInstance* i = Make(o);
    i->x = 100;
    i->y = 100;
    const double f = Num("physics_fixture_create", {});
    Run("physics_fixture_set_box_shape", {R(f), R(5.0), R(5.0)});
    Run("physics_fixture_set_density", {R(f), R(2.0)});
    // The target is an object index, and the live instance of that object gets the body. The
    // returned 0 is the id of the bound fixture, which the material calls below pass back.
    EXPECT_EQ(Num("physics_fixture_bind_ext", {R(f), R(static_cast<double>(o->index)), R(0.0), R(-16.0)}), 0);
    ASSERT_NE(i->physicsObject, nullptr);
    // The offset counts against the instance's position: 100 - (-16) = 116. Box2D holds metres, so
    // the body's y of 11.6 is divided by the scale of 0.1 to get pixels.
    EXPECT_NEAR(i->physicsObject->body->GetPosition().y / world->Scale(), 116.0f, 1e-3f);
    EXPECT_EQ(Num("physics_get_density", {R(0.0)}, i), 2.0);
    // An id with no fixture behind it reads as 0. The negative density after it is refused, and
    // the 2 set before binding stays.
    EXPECT_EQ(Num("physics_get_density", {R(7.0)}, i), 0.0);
    EXPECT_EQ(Num("physics_set_density", {R(0.0), R(-1.0)}, i), 0.0);
    EXPECT_EQ(Num("physics_get_density", {R(0.0)}, i), 2.0);
    // The place tested is where the offset put the body, y 116, and not the 100 given to the
    // instance.
    EXPECT_EQ(Num("physics_test_overlap", {R(100.0), R(116.0), R(0.0), R(-1.0)}, i), 1.0);
    // No live instance: -1 without a report.
    EXPECT_EQ(ReportOf("physics_fixture_bind", {R(f), R(static_cast<double>(Def()->index))}), "");
    EXPECT_EQ(Num("physics_remove_fixture", {R(static_cast<double>(o->index)), R(0.0)}, i), 1.0);
}

TEST_F(PhysicsFunctions, ShapesBox2DCannotTakeAreRefusedWithoutEndingTheGame)
{
    CObject* o = Def();
    CInstance* i = Make(o);
    // Gathers the fatal errors raised while it is in scope, so the test can show that a refused
    // shape leaves an ordinary report and raises none.
    FatalErrorCollector fatal;
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> points;
        bool box;
    };
    const Case cases[] = {
        {"collinear", {{0, 0}, {10, 0}, {20, 0}}, false},
        {"all one point", {{5, 5}, {5, 5}, {5, 5}}, false},
        {"NaN", {{0, 0}, {NAN, 0}, {10, 10}}, false},
        {"flat box", {{10, 0}}, true},
        {"inside-out box", {{-10, -10}}, true},
    };
    // One instance serves all the cases. That works only because each refusal leaves physicsObject
    // null, which the last check of the loop confirms, so no case starts with a body from the one
    // before.
    for (const Case& c : cases) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        if (c.box) {
            // For a box, the single pair holds the half width and half height, so {10, 0} has no
            // area and {-10, -10} has its sides swapped over.
            f->SetBoxShape(c.points[0].first, c.points[0].second);
        } else {
            f->SetPolygonShape();
            // The results of AddPoint are ignored on purpose: what is tested is that CreateBody
            // turns the finished shape down, whatever was said about single points.
            for (auto [x, y] : c.points) f->AddPoint(x, y);
        }
        f->def.density = 1;
        Error_SetLastError(nullptr);
        EXPECT_EQ(world->CreateBody(f, i, 0, 0), -1) << c.what;
        EXPECT_NE(LastError(), "") << c.what;
        EXPECT_EQ(i->physicsObject, nullptr) << c.what;
    }
    // The two chain points lie 0.001 apart, closer than Box2D's default linear slop of 0.005, and
    // it asserts on chain vertices that near to each other.
    CPhysicsFixture* chain = PhysicsFixture_Create();
    chain->SetChainShape(false);
    chain->AddPoint(0, 0);
    chain->AddPoint(0, 0.001f);
    EXPECT_EQ(world->CreateBody(chain, i, 0, 0), -1);
    // The circle itself is valid, so only the density of -1 can be the cause of the refusal.
    CPhysicsFixture* negative = PhysicsFixture_Create();
    negative->SetCircleShape(1);
    negative->def.density = -1;
    EXPECT_EQ(world->CreateBody(negative, i, 0, 0), -1);
    EXPECT_TRUE(FatalErrorCollector::Take().empty());

    // Fewer than three polygon points stay the fatal error they always were.
    CPhysicsFixture* two = PhysicsFixture_Create();
    // Two points can't enclose an area. This case is kept apart from the loop because it does
    // raise a fatal error, so it comes after the check that none had been collected.
    two->SetPolygonShape();
    two->AddPoint(0, 0);
    two->AddPoint(1, 0);
    Error_SetLastError(nullptr);
    EXPECT_EQ(world->CreateBody(two, i, 0, 0), -1);
    EXPECT_THAT(LastError(), HasSubstr("Too few vertices in polygon shape fixture for"));
    // Clears what the fatal error left behind. The headless option is set after the reset, in the
    // same order as in the fixture's SetUp.
    Error_Reset();
    g_ErrorOptions.headless = true;
}

TEST_F(PhysicsFunctions, MassDataWithoutAPositiveInertiaAboutTheCentreIsRefused)
{
    CInstance* i = BoxAt(Def(), 0, 0, 5, 5, 1);
    // The box is 10 by 10 pixels, which is 1 by 1 metre, so at density 1 its mass is 1. That
    // differs from the 2 passed below, so a call that was wrongly accepted would show.
    const float mass = i->physicsObject->body->GetMass();
    // The centre lies 10 pixels, or 1 metre, from the body's origin, so m * d^2 = 2 * 1 = 2.
    // Moving the inertia of 0.5 to the centre would leave 0.5 - 2 = -1.5, which is not positive.
    Run("physics_mass_properties", {R(2.0), R(10.0), R(0.0), R(0.5)}, i);  // I below m * d^2
    EXPECT_THAT(LastError(), HasSubstr("m_I > 0.0f"));
    EXPECT_EQ(i->physicsObject->body->GetMass(), mass);
    Run("physics_mass_properties", {R(2.0), R(0.0), R(0.0), R(NAN)}, i);
    EXPECT_EQ(i->physicsObject->body->GetMass(), mass);
    // Here d is 0.1 metre and m * d^2 is 0.02, far below the inertia of 5, so the new mass is
    // taken.
    Run("physics_mass_properties", {R(2.0), R(1.0), R(0.0), R(5.0)}, i);
    EXPECT_EQ(i->physicsObject->body->GetMass(), 2.0f);
}

TEST_F(PhysicsFunctions, PolygonPointsAreCheckedForConvexityAndChainsGrow)
{
    FatalErrorCollector fatal;
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetPolygonShape();
    // These points turn clockwise on a screen whose y grows downwards. The edges (10, 0) and (0,
    // 10) have a cross product of +100, the sign that is accepted.
    EXPECT_TRUE(f->AddPoint(0, 0));
    EXPECT_TRUE(f->AddPoint(10, 0));
    EXPECT_TRUE(f->AddPoint(10, 10));
    EXPECT_TRUE(f->AddPoint(0, 10));
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
    CPhysicsFixture* reversed = PhysicsFixture_Create();
    reversed->SetPolygonShape();
    EXPECT_TRUE(reversed->AddPoint(0, 10));
    EXPECT_TRUE(reversed->AddPoint(10, 10));
    // The third point is the first that makes a turn. The edges (10, 0) and (0, -10) give -100, so
    // it is refused with one fatal error.
    EXPECT_FALSE(reversed->AddPoint(10, 0));
    EXPECT_EQ(FatalErrorCollector::Take().size(), 1u);
    CPhysicsFixture* line = PhysicsFixture_Create();
    line->SetPolygonShape();
    // Points on one line have a cross product of 0 and are let in here; a body made from such a
    // shape is refused later. The eight points stored are the polygon's maximum, so the ninth is
    // turned away.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(line->AddPoint(static_cast<float>(k), 0));
    for (int k = 3; k < 8; ++k) line->AddPoint(static_cast<float>(k), 0);
    EXPECT_FALSE(line->AddPoint(9, 0));
    EXPECT_EQ(line->PointCount(), 8);

    CPhysicsFixture* chain = PhysicsFixture_Create();
    chain->SetChainShape(false);
    std::vector<int32_t> capacities;
    // Entry k holds the capacity after k + 1 points. The room grows by half when it is full: the
    // ninth point takes it from 8 to 12 and the thirteenth from 12 to 18.
    for (int k = 0; k < 13; ++k) {
        chain->AddPoint(static_cast<float>(k), 0);
        capacities.push_back(chain->PointCapacity());
    }
    EXPECT_EQ(capacities[7], 8);
    EXPECT_EQ(capacities[8], 12);
    EXPECT_EQ(capacities[12], 18);
    // A box is defined by its half sizes alone, so it takes no points.
    CPhysicsFixture* box = PhysicsFixture_Create();
    box->SetBoxShape(1, 1);
    EXPECT_FALSE(box->AddPoint(0, 0));
}

// ---- particles --------------------------------------------------------------------------------------

TEST_F(PhysicsFunctions, ParticlesLeaveAtTheNextStepAndTheRestCloseUp)
{
    CPhysicsParticles& p = world->Particles();
    // The last argument is the category. It is used as a label from 1 to 4, so the checks after
    // the step can tell which particles remained and in what order.
    for (int k = 0; k < 4; ++k) p.Create(0, b2Vec2(static_cast<float>(k), 0), b2Vec2(0, 0), 0, k + 1);
    // Destroying only marks the particle, and the count stays at 4 until a step. Indexes held by a
    // caller therefore don't shift in between.
    p.Destroy(1);
    EXPECT_EQ(p.Count(), 4);
    // A step of zero time is enough to remove the marked particle. Those behind it move down one
    // place in their old order: 1, 3, 4.
    p.Step(0.0f);
    ASSERT_EQ(p.Count(), 3);
    EXPECT_EQ(p.Category(0), 1);
    EXPECT_EQ(p.Category(1), 3);
    EXPECT_EQ(p.Category(2), 4);
    // With three particles alive and a maximum of 3 there is no room left, so Create answers -1.
    p.maxCount = 3;
    EXPECT_EQ(p.Create(0, b2Vec2(0, 0), b2Vec2(0, 0), 0, 0), -1);
}

// Groups of a huge box, one after another: the world holds at most
// kMaxPhysicsParticles whatever the game's own maximum (no maximum here).
TEST_F(PhysicsFunctions, AWorldHoldsAtMostItsMostParticles)
{
    CPhysicsParticles& p = world->Particles();
    for (int i = 0; i < 4; ++i) {
        Run("physics_particle_group_begin", {R(0.0), R(0.0), R(0.0), R(0.0), R(0.0), R(0.0), R(0.0), R(0.0),
                                             R(0.0), R(1.0), R(1.0), R(0.0)});
        Run("physics_particle_group_box", {R(3000.0), R(3000.0)});
        Num("physics_particle_group_end", {});
    }
    // The count lands exactly on the limit, so a group that doesn't fit is cut short there and not
    // refused whole. A single Create then meets the same limit.
    EXPECT_EQ(p.Count(), kMaxPhysicsParticles);
    EXPECT_EQ(p.Create(0, b2Vec2(0, 0), b2Vec2(0, 0), 0, 0), -1);
}

// The most particles a world holds, all on one point: each meets a bounded
// number of the others in a step (every pair of them took billions of
// checks a step, and the frame never ended).
TEST_F(PhysicsFunctions, AStackOfParticlesOnOnePointSteps)
{
    CPhysicsParticles& p = world->Particles();
    for (int32_t k = 0; k < kMaxPhysicsParticles; ++k) p.Create(0, b2Vec2(1, 1), b2Vec2(0, 0), 0, 0);
    ASSERT_EQ(p.Count(), kMaxPhysicsParticles);
    p.Step(1.0f / 60);
    EXPECT_EQ(p.Count(), kMaxPhysicsParticles);
    // Particles on the same point have no direction between them, and dividing by their zero
    // distance would give NaN positions that spread in later steps. Every 4096th particle is
    // sampled to keep the check short.
    for (int32_t k = 0; k < p.Count(); k += 4096) EXPECT_TRUE(Physics_Finite(p.Position(k))) << k;
}

TEST_F(PhysicsFunctions, GroupsTakeFreeSlotsJoinAndDelete)
{
    // Makes a box of particles at x pixels and returns its group id. The callers keep the groups
    // 1000 pixels apart, so they don't overlap.
    auto group = [&](float x) {
        Run("physics_particle_group_begin", {R(0.0), R(0.0), R(static_cast<double>(x)), R(0.0), R(0.0),
                                             R(0.0), R(0.0), R(0.0), R(0.0), R(1.0), R(1.0), R(0.0)});
        Run("physics_particle_group_box", {R(30.0), R(30.0)});
        return static_cast<int32_t>(Num("physics_particle_group_end", {}));
    };
    // No shape yet: nothing made.
    EXPECT_EQ(Num("physics_particle_group_end", {}), -1);
    EXPECT_EQ(group(0), 0);
    EXPECT_EQ(group(1000), 1);
    EXPECT_EQ(group(2000), 2);
    CPhysicsParticles& p = world->Particles();
    EXPECT_EQ(p.GroupSlotCount(), 3);
    // All the groups have the same shape and so the same number of particles, which lets the
    // ranges below be written as multiples of this count.
    const int32_t each = p.Group(0)->count;
    EXPECT_GT(each, 0);
    // The id is free as soon as the group is deleted, without a step, and the next group takes it.
    // The step that follows drops the particles of the deleted group.
    Run("physics_particle_group_delete", {R(1.0)});
    EXPECT_EQ(group(3000), 1);
    p.Step(0.0f);
    // Joining 2 into 0 moves 2's range right after 0's.
    Run("physics_particle_group_join", {R(0.0), R(2.0)});
    EXPECT_EQ(p.Group(2), nullptr);
    EXPECT_EQ(p.Group(0)->first, 0);
    EXPECT_EQ(p.Group(0)->count, 2 * each);
    EXPECT_EQ(p.Group(1)->first, 2 * each);
    // Index each is now the first particle that came from group 2, so it must lie 2000 pixels to
    // the right of group 0's first one. Dividing by the scale turns metres back into pixels.
    EXPECT_NEAR(p.Position(each).x / world->Scale(), p.Position(0).x / world->Scale() + 2000, 1e-2);
    EXPECT_EQ(Num("physics_particle_group_count", {R(0.0)}), 2 * each);
    EXPECT_EQ(Num("physics_particle_group_count", {R(7.0)}), 0);
    // The join emptied slot 2, so this group fills it and the table stays at 3.
    EXPECT_EQ(group(4000), 2);
    EXPECT_EQ(p.GroupSlotCount(), 3);
    // With slots 0 to 2 all in use the table has to grow, and it goes from 3 to 6. GroupSlotCount
    // therefore counts slots and not live groups, of which there are four.
    EXPECT_EQ(group(5000), 3);
    EXPECT_EQ(p.GroupSlotCount(), 6);
}

TEST_F(PhysicsFunctions, RegionsAndCategoriesSelectParticles)
{
    // The particles stand at x = 0, 10, 20, 30 and 40. The first three have category 1 and the
    // last two category 2.
    for (int k = 0; k < 5; ++k)
        Run("physics_particle_create", {R(0.0), R(10.0 * k), R(0.0), R(0.0), R(0.0), R(0.0), R(1.0),
                                        R(k < 3 ? 1.0 : 2.0)});
    Run("physics_particle_set_category_flags", {R(2.0), R(8.0)});
    EXPECT_EQ(world->Particles().Flags(4), 8u);
    EXPECT_EQ(world->Particles().Flags(0), 0u);
    // Particle 0 has category 1 and is still changed, so a category of 0 does not filter it out.
    Run("physics_particle_set_category_flags", {R(0.0), R(4.0)});
    EXPECT_EQ(world->Particles().Flags(0), 4u);
    // The circle of radius 15 takes the particles at 0 and 10, and the box takes the one at 40.
    // Those at 20 and 30 remain, but the count drops to 2 only after the step.
    Run("physics_particle_delete_region_circle", {R(0.0), R(0.0), R(15.0)});
    Run("physics_particle_delete_region_box", {R(40.0), R(0.0), R(2.0), R(2.0)});
    world->Particles().Step(0.0f);
    EXPECT_EQ(Num("physics_particle_count", {}), 2);
}

TEST_F(PhysicsFunctions, ParticleDataIsCopiedAndTheBufferPositionRestored)
{
    for (int k = 0; k < 3; ++k)
        Run("physics_particle_create", {R(0.0), R(10.0 * k), R(5.0), R(0.0), R(0.0),
                                        R(static_cast<double>(0x0000FF)), R(1.0), R(0.0)});
    const int32_t buffer = Buffer_Create(64, BUFFER_GROW, 1);
    IBuffer* b = Buffer_Get(buffer);
    ASSERT_NE(b, nullptr);
    // Starting at byte 4 instead of 0 shows that the data is written from the current position,
    // and that this position is what gets restored.
    b->Seek(0, 4);
    // Ten particles are asked for and only three exist, so the copy has to stop at the third.
    EXPECT_EQ(Num("physics_particle_get_data", {R(static_cast<double>(buffer)), R(10.0)}),
              -1);
    // A relative seek of 0 moves nothing and returns the current position.
    EXPECT_EQ(b->Seek(1, 0), 4);
    RValue v;
    // Each particle takes 12 bytes: x, y and the colour. The second one's x is thus at 4 + 12, and
    // the first one's colour at 4 + 8.
    b->Peek(4 + 12, BUFFER_F32, &v);
    EXPECT_NEAR(v.val, 10.0, 1e-4);
    b->Peek(4 + 8, BUFFER_U32, &v);
    // The colour went in as 0x0000FF with red in the lowest byte. It comes out with red in the
    // third byte and the alpha of 1 as 0xFF on top.
    EXPECT_EQ(static_cast<uint32_t>(v.val), 0xFFFF0000u);  // alpha, red
    // Three records fill 36 bytes, so this is the first word after them.
    b->Peek(4 + 36, BUFFER_U32, &v);
    EXPECT_EQ(v.val, 0.0);  // nothing past the third particle
    EXPECT_THAT(ReportOf("physics_particle_get_data", {R(9999.0), R(2.0)}), HasSubstr("Illegal Buffer Index"));
    Buffer_Free(buffer);
}

// ---- drawing -------------------------------------------------------------------------------------

namespace {

// The list lives outside the recorder because the drawing lambdas capture nothing and can only
// reach something with static storage.
std::vector<std::string>& Drawn()
{
    static std::vector<std::string> calls;
    return calls;
}

// Replaces the drawing primitives for as long as it lives and logs the name of each shape drawn.
// The destructor puts empty services back, so later tests don't keep drawing into the list.
struct RecordingPrimitives {
    RecordingPrimitives()
    {
        Drawn().clear();
        PhysicsDrawServices s;
        s.setColour = [](uint32_t) {};
        s.line = [](float, float, float, float) { Drawn().push_back("line"); };
        s.triangle = [](float, float, float, float, float, float) { Drawn().push_back("triangle"); };
        s.ellipse = [](float, float, float, float, bool outline) {
            // Outlined and filled ellipses get different names, so a test can tell them apart.
            Drawn().push_back(outline ? "ellipse" : "disc");
        };
        Physics_SetDrawServices(s);
    }
    ~RecordingPrimitives() { Physics_SetDrawServices({}); }
};

}  // namespace

TEST_F(PhysicsFunctions, DebugDrawingGoesThroughThePrimitives)
{
    RecordingPrimitives recorder;
    CObject* o = Def();
    CInstance* a = BoxAt(o, 100, 100, 5, 5, 1);
    CInstance* b = BoxAt(o, 200, 100, 5, 5, 1);
    // The joint is anchored at (150, 100), halfway between the two boxes, so the scene has two
    // bodies and one joint to draw.
    Physics_CreateRevoluteJoint(world, a->physicsObject, b->physicsObject, 150, 100, 0, 0, false, 0, 0, false, false);
    // The argument is a set of bits. With only 16 and 32 set this scene reaches no primitive,
    // while 1 and 2 below produce both triangles and lines.
    Run("physics_world_draw_debug", {R(16.0 + 32.0)});
    EXPECT_TRUE(Drawn().empty());
    Run("physics_world_draw_debug", {R(1.0 + 2.0)});
    EXPECT_THAT(Drawn(), ::testing::Contains("triangle"));
    EXPECT_THAT(Drawn(), ::testing::Contains("line"));
    // Emptied so that the count below covers only the next call.
    Drawn().clear();
    Run("physics_draw_debug", {}, a);
    // Four box sides and the revolute cross.
    EXPECT_EQ(Drawn().size(), 6u);
}
