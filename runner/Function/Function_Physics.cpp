/*
 * Lets scripts control the physics simulation: the world of the running room, fixtures, bodies and
 * joints. A script makes a world, which the room holds, then creates a fixture, sets it up through
 * its id and binds it to instances; joints connect two instances that already have physics
 * objects. Small lookup helpers report a missing object and return null, and their callers then
 * stop. Shape sizes and points of application arrive in room units and are multiplied by the
 * world's scale, so those calls need a world first. The init function at the end registers
 * everything, including the physics particle built-ins.
 */
#include "Function/Function_Physics.h"

#include <cstdio>

#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Asset/Asset_Header.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Physics/Physics_Body.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Run.h"
#include "Support/Support_Clock.h"

namespace {

constexpr char kNoRoom[] = "No room is available to create a physics world for";
constexpr char kNoBody[] = "The instance does not have an associated physics representation";
constexpr char kNoFixture[] = "The physics fixture does not exist";
constexpr char kNoJoint[] = "A joint does not exist";
constexpr char kBindWithoutWorld[] = "Cannot bind a fixture if no physics world exists for the current room";
// A format string, not finished text: JointSides fills in the instance number before reporting it.
constexpr char kNoInstance[] = "Unable to find instance: %d";
// Starts with a colon because JointSides puts the name of the joint built-in in front of it.
constexpr char kJointNoBody[] = ": An instance does not have an associated physics representation";
constexpr char kBadPoint[] =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";

void Report(const char* text) { Error_ReportRuntime(text, false); }

// Guards the world built-ins that depend on the running room. It has already reported when it
// returns false, so callers only return.
bool HaveRoom()
{
    if (RunRoom) return true;
    Report(kNoRoom);
    return false;
}

// Null means the message has already been given, so callers must not report again. Code that wants
// a different message calls Physics_CurrentWorld directly.
CPhysicsWorld* World()
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) Report(kPhysicsNoWorld);
    return w;
}

// Accepts a null instance. A result that is not null has its body as well, so callers may use the
// body without a check of their own.
CPhysicsObject* Body(CInstance* self)
{
    CPhysicsObject* p = self ? self->physicsObject : nullptr;
    if (!p || !p->body) {
        Report(kNoBody);
        return nullptr;
    }
    return p;
}

CPhysicsFixture* Fixture(int32_t id)
{
    CPhysicsFixture* f = PhysicsFixture_Find(id);
    if (!f) Report(kNoFixture);
    return f;
}

CPhysicsJoint* Joint(int32_t id)
{
    CPhysicsJoint* j = PhysicsJoint_Find(id);
    if (!j) Report(kNoJoint);
    return j;
}

// The world's update speed for a world made now.
int32_t NewWorldSpeed()
{
    // In layer mode the speed comes from the game timer, otherwise from the room. With a game
    // timer at 60 FPS, a new world is set to 60 steps a second. F_WorldCreate has already checked
    // the room, so the 0 for a missing room is only a fallback.
    if (Header_LayerMode()) return Real_ToInt32(Timing_GameTimer().GetFPS());
    return RunRoom ? RunRoom->speed : 0;
}

// Gives every built-in here the same signature and fixes the parameter names that the bodies and
// the other macros rely on.
#define PHYSICS_FN(name) void name(RValue* result, CInstance* self, CInstance* other, int argc, RValue* argv)
// Marks the parameters as used, since many bodies need only some of them. It is a plain expression
// and can stand ahead of code that does use them.
#define UNUSED_CALL (void)result, (void)self, (void)other

// ---- world ------------------------------------------------------------------------------------------

PHYSICS_FN(F_WorldCreate)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    if (!HaveRoom()) return;
    // The test below is written as "not greater than zero" so that NaN fails it along with 0 and
    // negative numbers; infinity is caught by the finite check. A refused scale leaves an existing
    // world as it was.
    const float scale = a.F(0);
    // Every conversion divides by the scale.
    if (!Physics_Finite(scale) || !(scale > 0.0f)) {
        Physics_Refuse("scale > 0.0f");
        return;
    }
    // A second call keeps the existing world and only changes its scale and speed. Replacing the
    // object instead would lose the first world and leave whatever points to it dangling.
    if (RunRoom->physicsWorld) {
        RunRoom->physicsWorld->SetScale(scale);
        RunRoom->physicsWorld->SetUpdateSpeed(NewWorldSpeed());
        return;
    }
    RunRoom->physicsWorld = new CPhysicsWorld(scale, NewWorldSpeed());
}

PHYSICS_FN(F_WorldGravity)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 2);
    if (!HaveRoom()) return;
    // The gravity values are handed over as the script gave them, with no scaling at this point.
    if (CPhysicsWorld* w = World()) w->SetGravity(a.F(0), a.F(1));
}

PHYSICS_FN(F_WorldUpdateSpeed)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    if (!HaveRoom()) return;
    const int32_t speed = a.I32(0);
    // A speed above the limit is refused, not clamped, so the world keeps the speed it had; a
    // speed equal to the limit is accepted. Only the upper end is checked here, and smaller values
    // go on to SetUpdateSpeed. The message goes to the release console rather than the error
    // report.
    if (speed > kMaxPhysicsUpdateSpeed) {
        Console_Release()->Output("physics_world_update_speed: a world takes at most %d steps a second; %d is refused\n",
                                  kMaxPhysicsUpdateSpeed, speed);
        return;
    }
    if (CPhysicsWorld* w = World()) w->SetUpdateSpeed(speed);
}

PHYSICS_FN(F_WorldUpdateIterations)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    if (!HaveRoom()) return;
    const int32_t iterations = a.I32(0);
    // Same rule as for the update speed: too many iterations are refused and the old number stays
    // in force.
    if (iterations > kMaxPhysicsIterations) {
        Console_Release()->Output(
            "physics_world_update_iterations: a world takes at most %d iterations a step; %d is refused\n",
            kMaxPhysicsIterations, iterations);
        return;
    }
    if (CPhysicsWorld* w = World()) w->SetIterations(iterations);
}

PHYSICS_FN(F_WorldDrawDebug)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    if (CPhysicsWorld* w = World()) w->DrawDebug(a.U32(0));
}

PHYSICS_FN(F_PauseEnable)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    // Asks for the world directly instead of through World(), because this built-in reports a
    // message of its own that starts with its name.
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) {
        char text[256];
        // The size limit makes snprintf cut an overlong message instead of writing past the
        // buffer.
        snprintf(text, sizeof text, "physics_pause_enable%s", kPhysicsNoWorldParticle);
        Report(text);
        return;
    }
    w->SetPaused(a.B(0));
}

// ---- fixtures -----------------------------------------------------------------------------------------

PHYSICS_FN(F_FixtureCreate)
{
    UNUSED_CALL;
    (void)argc, (void)argv;
    // The script receives only the id. The other fixture built-ins take it as their first argument
    // and find the object again through Fixture().
    RValue_SetReal(result, PhysicsFixture_Create()->id);
}

// Common body of the fixture setters that need no world. Apply runs only when the fixture exists,
// so the small functions below can use the pointer unchecked. Both parameters are fixed at compile
// time, which gives each table row its own plain function.
template <void (*Apply)(CPhysicsFixture*, BuiltinArgs&), int Need>
PHYSICS_FN(F_FixtureSet)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, BuiltinArgs::Need::Of<Need>());
    if (CPhysicsFixture* f = Fixture(a.Index(0))) Apply(f, a);
}

// Takes no flag and only switches on: nothing among these setters makes a fixture non-kinematic
// again.
void SetKinematic(CPhysicsFixture* f, BuiltinArgs&) { f->kinematic = true; }
// Kept on the fixture object itself, like the two damping values. In Box2D these are properties of
// a body, so the fixture definition def, which receives density, friction and the like, has no
// place for them.
void SetAwake(CPhysicsFixture* f, BuiltinArgs& a) { f->awake = a.B(1); }
void SetDensity(CPhysicsFixture* f, BuiltinArgs& a) { f->def.density = a.F(1); }
void SetRestitution(CPhysicsFixture* f, BuiltinArgs& a) { f->def.restitution = a.F(1); }
void SetFriction(CPhysicsFixture* f, BuiltinArgs& a) { f->def.friction = a.F(1); }
// Box2D stores the group as a 16-bit integer, so values should stay within -32768 to 32767. For
// example, 40000 wraps to -25536, and the sign matters: fixtures sharing a positive group always
// collide, while those sharing a negative group never do.
void SetGroup(CPhysicsFixture* f, BuiltinArgs& a) { f->def.filter.groupIndex = static_cast<int16_t>(a.I32(1)); }
void SetSensor(CPhysicsFixture* f, BuiltinArgs& a) { f->def.isSensor = a.B(1); }
void SetLinearDamping(CPhysicsFixture* f, BuiltinArgs& a) { f->linearDamping = a.F(1); }
void SetAngularDamping(CPhysicsFixture* f, BuiltinArgs& a) { f->angularDamping = a.F(1); }
// Needs no scale because it carries no sizes. The corners come in through
// physics_fixture_add_point, which scales them one by one; chains work the same way.
void SetPolygon(CPhysicsFixture* f, BuiltinArgs&) { f->SetPolygonShape(); }
void SetChain(CPhysicsFixture* f, BuiltinArgs& a) { f->SetChainShape(a.B(1)); }

// Shape setters with sizes also need the world's scale.
template <void (*Apply)(CPhysicsFixture*, BuiltinArgs&, float), int Need>
PHYSICS_FN(F_FixtureShape)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, BuiltinArgs::Need::Of<Need>());
    // The fixture is checked before the world, so when both are missing only the fixture is
    // reported.
    CPhysicsFixture* f = Fixture(a.Index(0));
    if (!f) return;
    // The scale is read at the moment of the call, so the fixture receives sizes for the scale
    // then in force. A script has to set the final scale before it describes shapes.
    if (CPhysicsWorld* w = World()) Apply(f, a, w->Scale());
}

// With a scale of 0.1, a radius of 32 is stored as 3.2.
void SetCircle(CPhysicsFixture* f, BuiltinArgs& a, float s) { f->SetCircleShape(a.F(1) * s); }
void SetBox(CPhysicsFixture* f, BuiltinArgs& a, float s) { f->SetBoxShape(a.F(1) * s, a.F(2) * s); }
void SetEdge(CPhysicsFixture* f, BuiltinArgs& a, float s)
{
    // Two end points, x and y for each, so all four values are lengths and are scaled.
    f->SetEdgeShape(a.F(1) * s, a.F(2) * s, a.F(3) * s, a.F(4) * s);
}
void AddPoint(CPhysicsFixture* f, BuiltinArgs& a, float s)
{
    // The fixture itself decides whether a point is acceptable. A refusal is reported, and the
    // script gets no result to test.
    if (!f->AddPoint(a.F(1) * s, a.F(2) * s)) Report(kBadPoint);
}

PHYSICS_FN(F_FixtureBind)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 2);
    // The same as the extended version with an offset of 0, 0. The calling instance is passed
    // along with the target so that the target can be resolved relative to it.
    RValue_SetReal(result, PhysicsFixture_Bind(self, a.Index(0), a.Index(1, TARGET_NOONE), 0.0f, 0.0f));
}

PHYSICS_FN(F_FixtureBindExt)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 4);
    // The two offsets are passed unscaled, unlike the sizes of the shape setters.
    RValue_SetReal(result, PhysicsFixture_Bind(self, a.Index(0), a.Index(1, TARGET_NOONE), a.F(2), a.F(3)));
}

PHYSICS_FN(F_FixtureDelete)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    // Goes straight to the delete function without Fixture(), so a missing id is not reported from
    // here.
    PhysicsFixture_Delete(a.Index(0));
}

// ---- bodies -----------------------------------------------------------------------------------------

// Point and vector built-ins: NB, NW, then the call with the point scaled.
template <void (CPhysicsObject::*Apply)(b2Vec2, b2Vec2)>
PHYSICS_FN(F_ApplyVector)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 4);
    // The body is checked before the world, so a call that lacks both gives one message, about the
    // body.
    CPhysicsObject* p = Body(self);
    if (!p) return;
    CPhysicsWorld* w = World();
    if (!w) return;
    // Only the point of application is a position in room units, so only arguments 0 and 1 are
    // scaled. With a scale of 0.1 the point 100, 50 becomes 10, 5, while the vector 0, 20 goes in
    // unchanged.
    const float s = w->Scale();
    (p->*Apply)(b2Vec2(a.F(0) * s, a.F(1) * s), b2Vec2(a.F(2), a.F(3)));
}

PHYSICS_FN(F_ApplyAngularImpulse)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    CPhysicsObject* p = Body(self);
    // World() is called here just for its check and its report. The short circuit skips it when
    // the body is missing, so there is one message at most.
    if (p && World()) p->ApplyAngularImpulse(a.F(0));
}

PHYSICS_FN(F_ApplyTorque)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    // Unlike the angular impulse, this asks only for a body and does not check for a world.
    if (CPhysicsObject* p = Body(self)) p->ApplyTorque(a.F(0));
}

PHYSICS_FN(F_MassProperties)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 4);
    CPhysicsObject* p = Body(self);
    if (!p) return;
    CPhysicsWorld* w = World();
    if (!w) return;
    // Arguments 1 and 2 are multiplied by the scale, while the first and the last pass through as
    // given.
    p->SetMassProperties(a.F(0), a.F(1) * w->Scale(), a.F(2) * w->Scale(), a.F(3));
}

PHYSICS_FN(F_DrawDebug)
{
    UNUSED_CALL;
    (void)argc, (void)argv;
    CPhysicsWorld* w = World();
    // A missing world has been reported by now, but an instance without a physics object is
    // skipped silently.
    if (!w || !self || !self->physicsObject) return;
    // Drawing goes from world units back to room units, so it uses the inverse: a scale of 0.1
    // gives a factor of 10. F_WorldCreate refuses a scale of 0, which keeps this division valid.
    self->physicsObject->DebugDraw(1.0f / w->Scale());
}

PHYSICS_FN(F_TestOverlap)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 4);
    // Set first so that each early return below, and a loop without a hit, reads as no overlap.
    RValue_SetReal(result, 0);
    if (!Body(self)) return;
    CPhysicsWorld* w = World();
    if (!w) return;
    const float s = w->Scale();
    int32_t target = a.I32(3);
    // -1 usually means the calling instance itself. Here it is replaced by the caller's object
    // index, so the test runs against the instances of its own object.
    if (target == -1) target = self->object_index;
    const float x = a.F(0) * s;
    const float y = a.F(1) * s;
    // Degrees to radians: 90 becomes about 1.5708.
    const float angle = a.F(2) * kPhysicsPi / 180.0f;
    CInstanceIterator it;
    it.Begin(target, self, other);
    for (CInstance* instance; (instance = it.Current()) != nullptr; it.Advance()) {
        if (!Instance_IsLive(instance)) continue;
        // The first overlap settles the answer and ends the loop, so the remaining instances are
        // not tested.
        if (w->TestOverlap(self, instance, x, y, angle)) {
            RValue_SetReal(result, 1);
            return;
        }
    }
}

PHYSICS_FN(F_RemoveFixture)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 2);
    // Stays -1 when no live instance with a physics object matches the target, which keeps that
    // case apart from 0, where an instance was reached but had nothing removed.
    RValue_SetReal(result, -1);
    if (!Physics_CurrentWorld()) {
        Report(kBindWithoutWorld);
        return;
    }
    const int32_t index = a.Index(1);
    CInstanceIterator it;
    // The caller stands for both self and other here, while F_TestOverlap passes the real other
    // instance.
    it.Begin(a.Index(0, TARGET_NOONE), self, self);
    for (CInstance* instance; (instance = it.Current()) != nullptr; it.Advance()) {
        if (!Instance_IsLive(instance) || !instance->physicsObject) continue;
        // The loop goes on after a success, so the fixture is removed from every matching
        // instance. The result is overwritten each time and reflects the last one: a removal
        // followed by a miss gives 0.
        RValue_SetReal(result, instance->physicsObject->RemoveFixture(index) ? 1 : 0);
    }
}

// Reads one property of a fixture on the caller's body through a member pointer, for friction,
// density and restitution. A missing body leaves the -1 set beforehand.
template <float (CPhysicsObject::*Get)(int32_t) const>
PHYSICS_FN(F_BodyGet)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    RValue_SetReal(result, -1);
    if (CPhysicsObject* p = Body(self)) RValue_SetReal(result, (p->*Get)(a.Index(0)));
}

template <void (CPhysicsObject::*Set)(int32_t, float)>
PHYSICS_FN(F_BodySet)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 2);
    // The result is 0 whether or not the body exists, so it says nothing about success.
    RValue_SetReal(result, 0);
    if (CPhysicsObject* p = Body(self)) (p->*Set)(a.Index(0), a.F(1));
}

// ---- joints -----------------------------------------------------------------------------------------

// The instance a joint argument names: -1 self, -2 other, an object index
// its first instance, else the instance of that id.
CInstance* JointInstance(int32_t value, CInstance* self, CInstance* other)
{
    if (value == TARGET_SELF) return self;
    if (value == TARGET_OTHER) return other;
    // Numbers below the first instance id are object indices, so the range alone decides which
    // lookup is used. The self and other values must be tested earlier, or they would be taken for
    // object indices.
    if (value < INSTANCE_ID_FIRST) {
        CObject* object = Object_FindByIndex(value);
        // An object that exists but has no instances gives null, just like an unknown object.
        return object && object->instances.first ? object->instances.first->instance : nullptr;
    }
    return Instance_FindById(value);
}

// The checks of the creation built-ins; true with both bodies and the world.
bool JointSides(const char* name, BuiltinArgs& a, CInstance* self, CInstance* other, CPhysicsObject** first,
                CPhysicsObject** second, CPhysicsWorld** world, bool gear)
{
    // The checks run in a fixed order and stop at the first failure with a single message: first
    // instance, second instance, then physics objects, gear joints and world. The three output
    // pointers are written only on success.
    CInstance* one = JointInstance(a.Index(0, TARGET_NOONE), self, other);
    char text[256];
    if (!one) {
        snprintf(text, sizeof text, kNoInstance, a.I32(0));
        Report(text);
        return false;
    }
    CInstance* two = JointInstance(a.Index(1, TARGET_NOONE), self, other);
    if (!two) {
        snprintf(text, sizeof text, kNoInstance, a.I32(1));
        Report(text);
        return false;
    }
    // Fetched without a report, because the right message depends on the checks that follow.
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (one->physicsObject && two->physicsObject) {
        // Gear joints are built on two existing joints, named by arguments 2 and 3. F_JointGear
        // looks them up again and passes them on unchecked, so this test is what keeps null from
        // reaching it.
        if (gear && (!PhysicsJoint_Find(a.Index(2)) || !PhysicsJoint_Find(a.Index(3)))) {
            Report(kNoJoint);
            return false;
        }
        if (!w) {
            Report(kPhysicsNoWorld);
            return false;
        }
        *first = one->physicsObject;
        *second = two->physicsObject;
        *world = w;
        return true;
    }
    // Reached when at least one side has no physics object. With a world present the message names
    // the built-in and the missing representation; without one, the missing world is reported
    // instead.
    if (w) {
        snprintf(text, sizeof text, "%s%s", name, kJointNoBody);
        Report(text);
    } else {
        Report(kPhysicsNoWorld);
    }
    return false;
}

// The call text is pasted in after the JointSides check, so it can name W, A, B and a, and its
// arguments are read only once both sides are known to be valid. On any failure the script gets
// the -1 set at the start; otherwise it gets the result of the create call.
#define JOINT_FN(fname, label, need, gear, call)                                      \
    PHYSICS_FN(fname)                                                                 \
    {                                                                                 \
        BuiltinArgs a(argc, argv, need);                                              \
        RValue_SetReal(result, -1);                                                   \
        CPhysicsObject* A = nullptr;                                                  \
        CPhysicsObject* B = nullptr;                                                  \
        CPhysicsWorld* W = nullptr;                                                   \
        if (!JointSides(label, a, self, other, &A, &B, &W, gear)) return;             \
        RValue_SetReal(result, call);                                                 \
    }

// Arguments 0 and 1 are the two instances, so each joint's own settings start at 2. The count is
// the last index read plus one: the distance joint reads up to argument 6 and needs 7, the
// prismatic joint reads up to 12 and needs 13. Values are passed unscaled together with the world.
// Only the gear joint turns on the extra check of arguments 2 and 3.
JOINT_FN(F_JointDistance, "physics_joint_distance_create", 7, false,
         Physics_CreateDistanceJoint(W, A, B, a.F(2), a.F(3), a.F(4), a.F(5), a.B(6)))
JOINT_FN(F_JointRope, "physics_rope_distance_create", 8, false,
         Physics_CreateRopeJoint(W, A, B, a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.B(7)))
JOINT_FN(F_JointRevolute, "physics_joint_revolute_create", 11, false,
         Physics_CreateRevoluteJoint(W, A, B, a.F(2), a.F(3), a.F(4), a.F(5), a.B(6), a.F(7), a.F(8), a.B(9),
                                     a.B(10)))
JOINT_FN(F_JointPrismatic, "physics_joint_prismatic_create", 13, false,
         Physics_CreatePrismaticJoint(W, A, B, a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.B(8), a.F(9),
                                      a.F(10), a.B(11), a.B(12)))
JOINT_FN(F_JointPulley, "physics_joint_pulley_create", 12, false,
         Physics_CreatePulleyJoint(W, A, B, a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.F(9),
                                   a.F(10), a.B(11)))
JOINT_FN(F_JointWheel, "physics_joint_wheel_create", 12, false,
         Physics_CreateWheelJoint(W, A, B, a.F(2), a.F(3), a.F(4), a.F(5), a.B(6), a.F(7), a.F(8), a.F(9),
                                  a.F(10), a.B(11)))
JOINT_FN(F_JointGear, "physics_joint_gear_create", 5, true,
         Physics_CreateGearJoint(W, A, B, PhysicsJoint_Find(a.Index(2)), PhysicsJoint_Find(a.Index(3)), a.F(4)))
JOINT_FN(F_JointWeld, "physics_joint_weld_create", 8, false,
         Physics_CreateWeldJoint(W, A, B, a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.B(7)))
JOINT_FN(F_JointFriction, "physics_joint_friction_create", 7, false,
         Physics_CreateFrictionJoint(W, A, B, a.F(2), a.F(3), a.F(4), a.F(5), a.B(6)))

PHYSICS_FN(F_JointEnableMotor)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 2);
    if (CPhysicsJoint* j = Joint(a.Index(0))) j->EnableMotor(a.B(1));
}

PHYSICS_FN(F_JointGetValue)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 2);
    // A missing joint reads 0.
    RValue_SetReal(result, 0);
    // Argument 1 is a number that selects which value of the joint to read; F_JointSetValue uses
    // the same position for its selector.
    if (CPhysicsJoint* j = Joint(a.Index(0))) RValue_SetReal(result, j->GetValue(a.I32(1)));
}

PHYSICS_FN(F_JointSetValue)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 3);
    if (CPhysicsJoint* j = Joint(a.Index(0))) j->SetValue(a.I32(1), a.F(2));
}

PHYSICS_FN(F_JointDelete)
{
    UNUSED_CALL;
    BuiltinArgs a(argc, argv, 1);
    // The world is required because the delete call works on it. A missing joint id is not
    // reported from here.
    if (CPhysicsWorld* w = World()) PhysicsJoint_Delete(w, a.Index(0));
}

// The first number is the argument count and has to agree with the one inside the function or its
// template: F_FixtureShape<SetEdge, 5> has 5 in both places. The second is the registry flag,
// which is 1 on every row except physics_joint_friction_create.
constexpr PhysicsBuiltinRow kBuiltins[] = {
    {"physics_world_create", F_WorldCreate, 1, 1},
    {"physics_world_gravity", F_WorldGravity, 2, 1},
    {"physics_world_update_speed", F_WorldUpdateSpeed, 1, 1},
    {"physics_world_update_iterations", F_WorldUpdateIterations, 1, 1},
    {"physics_world_draw_debug", F_WorldDrawDebug, 1, 1},
    {"physics_pause_enable", F_PauseEnable, 1, 1},
    {"physics_fixture_create", F_FixtureCreate, 0, 1},
    {"physics_fixture_set_kinematic", F_FixtureSet<SetKinematic, 1>, 1, 1},
    {"physics_fixture_set_awake", F_FixtureSet<SetAwake, 2>, 2, 1},
    {"physics_fixture_set_density", F_FixtureSet<SetDensity, 2>, 2, 1},
    {"physics_fixture_set_restitution", F_FixtureSet<SetRestitution, 2>, 2, 1},
    {"physics_fixture_set_friction", F_FixtureSet<SetFriction, 2>, 2, 1},
    {"physics_fixture_set_collision_group", F_FixtureSet<SetGroup, 2>, 2, 1},
    {"physics_fixture_set_sensor", F_FixtureSet<SetSensor, 2>, 2, 1},
    {"physics_fixture_set_linear_damping", F_FixtureSet<SetLinearDamping, 2>, 2, 1},
    {"physics_fixture_set_angular_damping", F_FixtureSet<SetAngularDamping, 2>, 2, 1},
    {"physics_fixture_set_circle_shape", F_FixtureShape<SetCircle, 2>, 2, 1},
    {"physics_fixture_set_box_shape", F_FixtureShape<SetBox, 3>, 3, 1},
    {"physics_fixture_set_edge_shape", F_FixtureShape<SetEdge, 5>, 5, 1},
    {"physics_fixture_set_polygon_shape", F_FixtureSet<SetPolygon, 1>, 1, 1},
    {"physics_fixture_set_chain_shape", F_FixtureSet<SetChain, 2>, 2, 1},
    {"physics_fixture_add_point", F_FixtureShape<AddPoint, 3>, 3, 1},
    {"physics_fixture_bind", F_FixtureBind, 2, 1},
    {"physics_fixture_bind_ext", F_FixtureBindExt, 4, 1},
    {"physics_fixture_delete", F_FixtureDelete, 1, 1},
    {"physics_apply_force", F_ApplyVector<&CPhysicsObject::ApplyForce>, 4, 1},
    {"physics_apply_impulse", F_ApplyVector<&CPhysicsObject::ApplyImpulse>, 4, 1},
    {"physics_apply_angular_impulse", F_ApplyAngularImpulse, 1, 1},
    {"physics_apply_local_force", F_ApplyVector<&CPhysicsObject::ApplyLocalForce>, 4, 1},
    {"physics_apply_local_impulse", F_ApplyVector<&CPhysicsObject::ApplyLocalImpulse>, 4, 1},
    {"physics_apply_torque", F_ApplyTorque, 1, 1},
    {"physics_mass_properties", F_MassProperties, 4, 1},
    {"physics_draw_debug", F_DrawDebug, 0, 1},
    {"physics_test_overlap", F_TestOverlap, 4, 1},
    {"physics_remove_fixture", F_RemoveFixture, 2, 1},
    {"physics_get_friction", F_BodyGet<&CPhysicsObject::GetFriction>, 1, 1},
    {"physics_get_density", F_BodyGet<&CPhysicsObject::GetDensity>, 1, 1},
    {"physics_get_restitution", F_BodyGet<&CPhysicsObject::GetRestitution>, 1, 1},
    {"physics_set_friction", F_BodySet<&CPhysicsObject::SetFriction>, 2, 1},
    {"physics_set_density", F_BodySet<&CPhysicsObject::SetDensity>, 2, 1},
    {"physics_set_restitution", F_BodySet<&CPhysicsObject::SetRestitution>, 2, 1},
    {"physics_joint_distance_create", F_JointDistance, 7, 1},
    {"physics_joint_rope_create", F_JointRope, 8, 1},
    {"physics_joint_revolute_create", F_JointRevolute, 11, 1},
    {"physics_joint_prismatic_create", F_JointPrismatic, 13, 1},
    {"physics_joint_pulley_create", F_JointPulley, 12, 1},
    {"physics_joint_wheel_create", F_JointWheel, 12, 1},
    {"physics_joint_gear_create", F_JointGear, 5, 1},
    {"physics_joint_weld_create", F_JointWeld, 8, 1},
    {"physics_joint_friction_create", F_JointFriction, 7, 0},
    {"physics_joint_enable_motor", F_JointEnableMotor, 2, 1},
    {"physics_joint_get_value", F_JointGetValue, 2, 1},
    {"physics_joint_set_value", F_JointSetValue, 3, 1},
    {"physics_joint_delete", F_JointDelete, 1, 1},
};

}  // namespace

// Registers this table first and the physics particle built-ins after it, so one call covers both
// groups.
void Function_Physics_Init()
{
    for (const PhysicsBuiltinRow& row : kBuiltins) Builtin_Register(row.name, row.function, row.argc, row.flag);
    int count = 0;
    // Fills in count through the pointer, so it must run before the loop. The rows have the same
    // type as those above and are registered in the same way; a count of 0 registers nothing.
    const PhysicsBuiltinRow* particles = PhysicsParticle_Builtins(&count);
    for (int i = 0; i < count; ++i) Builtin_Register(particles[i].name, particles[i].function, particles[i].argc, particles[i].flag);
}
