/*
 * Joins the physics world to the runner through tables of callbacks and serves the phy_*
 * variables. Physics_Install mostly fetches a table, fills in its physics members and stores it
 * back; from then on rooms make and free worlds, the motion stage steps them, and object settings
 * become fixtures and bodies. Physics_GetVariable and Physics_SetVariable are reached the same way
 * and translate between a body in metres and scripts in pixels, dividing lengths by the world's
 * scale to read and multiplying by it to write.
 */
#include "Physics/Physics_Install.h"

#include <cmath>

#include "Asset/Asset_Header.h"
#include "Code/Code_Convert.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_Body.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Stages.h"
#include "Support/Support_Clock.h"
#include "Variable/Variable_Instance.h"

namespace {

// The frames per second the world steps against: the game timer's in the
// frame-timer mode, else the room's speed.
int32_t FrameRate()
{
    if (Header_LayerMode()) return Real_ToInt32(Timing_GameTimer().GetFPS());
    return RunRoom ? RunRoom->speed : 0;
}

// The rate of the speed rows: the game timer's with the version-2 flag.
double SpeedRate()
{
    if (g_Version2) return Timing_GameTimer().GetFPS();
    return RunRoom ? static_cast<double>(RunRoom->speed) : 0.0;
}

// False tells the caller that there was no current world and nothing was stepped.
bool PhysicsStep(bool anyPath)
{
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) return false;
    PhysicsWorldUpdate(world, FrameRate(), anyPath);
    return true;
}

}  // namespace

void Physics_Install(bool (*reportOn)())
{
    Physics_InstallAssertHandler(reportOn);

    // Read, changed and written back: starting from an empty table would drop the members set
    // elsewhere.
    RoomServices rooms = Room_GetServices();
    rooms.physicsCreate = [](float scale, int32_t rate, float gx, float gy) -> CPhysicsWorld* {
        auto* world = new CPhysicsWorld(scale, rate);
        world->SetGravity(gx, gy);
        return world;
    };
    rooms.physicsCopy = [](const CPhysicsWorld* source) -> CPhysicsWorld* {
        return source ? new CPhysicsWorld(*source) : nullptr;
    };
    rooms.physicsFree = [](CPhysicsWorld* world) { delete world; };
    Room_SetServices(rooms);

    StageMotion motion = Stage_GetMotion();
    motion.physicsStep = PhysicsStep;
    Stage_SetMotion(motion);

    PhysicsBodyServices bodies;
    bodies.worldScale = [](CRoom* room, float* scale) {
        if (!room || !room->physicsWorld) return false;
        *scale = room->physicsWorld->Scale();
        return true;
    };
    bodies.fixtureCreate = PhysicsFixture_Create;
    bodies.fixtureDelete = [](CPhysicsFixture* f) {
        // Goes through the map, which owns the fixture; deleting the pointer here would free it
        // twice.
        if (f) PhysicsFixture_Delete(f->id);
    };
    bodies.setCircleShape = [](CPhysicsFixture* f, float radius) { f->SetCircleShape(radius); };
    bodies.setPolygonShape = [](CPhysicsFixture* f) { f->SetPolygonShape(); };
    // AddPoint's result is dropped; CheckConvex has already reported a concave outline by then.
    bodies.addPoint = [](CPhysicsFixture* f, float x, float y) { f->AddPoint(x, y); };
    // Material, filter and sensor go into the Box2D definition. Damping, awake and kinematic
    // belong to a body, which b2FixtureDef cannot describe, so the fixture carries them itself.
    bodies.setSettings = [](CPhysicsFixture* f, const PhysicsFixtureSettings& s) {
        f->def.density = s.density;
        f->def.restitution = s.restitution;
        f->def.filter.groupIndex = s.group;
        f->def.friction = s.friction;
        f->linearDamping = s.linearDamping;
        f->angularDamping = s.angularDamping;
        f->def.isSensor = s.sensor;
        f->awake = s.awake;
        f->kinematic = s.kinematic;
    };
    bodies.createBody = [](CRoom* room, CPhysicsFixture* f, CInstance* instance, float ox, float oy) {
        if (room && room->physicsWorld) room->physicsWorld->CreateBody(f, instance, ox, oy);
    };
    Collision_SetPhysicsServices(bodies);

    CInstanceServices instances = Instance_GetServices();
    instances.physicsDestroyBody = Physics_FreeInstanceBody;
    instances.physicsFree = Physics_FreeInstanceBody;
    Instance_SetServices(instances);

    InstanceVarServices variables = InstanceVar_GetServices();
    variables.physicsGet = Physics_GetVariable;
    variables.physicsSet = Physics_SetVariable;
    InstanceVar_SetServices(variables);
}

void Physics_FreeAll()
{
    PhysicsJoint_ClearAll();
    PhysicsFixture_ClearAll();
}

// ---- the phy_* rows -------------------------------------------------------------------------------

bool Physics_GetVariable(CInstance* instance, int row, int arrayIndex, double* out)
{
    CPhysicsObject* p = instance ? instance->physicsObject : nullptr;
    // Without a body there is nothing to read: false, and *out keeps its old value.
    if (!p || !p->body) return false;
    b2Body* b = p->body;
    CPhysicsWorld* world = Physics_CurrentWorld();
    // The 0 is never divided by: both helpers below return false without a world.
    const float s = world ? world->Scale() : 0.0f;
    // Scale is metres per pixel: at 0.1 a position of 5 m reads as 50.
    auto scaled = [&](float metres) {
        if (!world) return false;
        *out = metres / s;
        return true;
    };
    // Pixels per step instead of per second. 3 m/s at scale 0.1 is 30 pixels a second, and 0.5 a
    // step at a rate of 60.
    auto speed = [&](float metres, double* value) {
        if (!world) return false;
        const double rate = SpeedRate();
        // A rate of 0 (a room of speed 0) reads no speed.
        *value = rate != 0.0 ? static_cast<double>(metres / s) / rate : 0.0;
        return true;
    };
    const float pi = kPhysicsPi;
    switch (row) {
    case 54: *out = b->GetAngle() * 180.0f / pi; return true;
    case 55: return scaled(b->GetPosition().x);
    case 56: return scaled(b->GetPosition().y);
    case 57: *out = b->GetAngularVelocity() * 180.0f / pi; return true;
    case 58: return scaled(b->GetLinearVelocity().x);
    case 59: return scaled(b->GetLinearVelocity().y);
    case 60: return speed(b->GetLinearVelocity().x, out);
    case 61: return speed(b->GetLinearVelocity().y, out);
    case 62: *out = b->GetAngularDamping(); return true;
    case 63: *out = b->GetLinearDamping(); return true;
    case 64: *out = b->IsBullet() ? 1.0 : 0.0; return true;
    case 65: *out = b->IsFixedRotation() ? 1.0 : 0.0; return true;
    case 66: *out = b->IsEnabled() ? 1.0 : 0.0; return true;
    case 67: *out = b->GetMass(); return true;
    case 68: *out = b->GetInertia(); return true;
    case 69: return scaled(b->GetWorldCenter().x);
    case 70: return scaled(b->GetWorldCenter().y);
    case 71: {
        double vx = 0.0;
        double vy = 0.0;
        if (!speed(b->GetLinearVelocity().x, &vx) || !speed(b->GetLinearVelocity().y, &vy)) return false;
        const float fx = static_cast<float>(vx);
        const float fy = static_cast<float>(vy);
        *out = std::sqrt(fx * fx + fy * fy);
        return true;
    }
    case 72: *out = b->GetType() == b2_dynamicBody ? 1.0 : 0.0; return true;
    case 73: *out = b->GetType() == b2_kinematicBody ? 1.0 : 0.0; return true;
    case 74: *out = b->IsAwake() ? 0.0 : 1.0; return true;
    case 75: return scaled(p->previousX);
    case 76: return scaled(p->previousY);
    case 77:
        if (!world) return false;
        *out = world->GetContactPointCount(instance);
        return true;
    case 78:
    case 79:
    case 80:
    case 81: {
        if (!world) return false;
        float x = 0.0f;
        float y = 0.0f;
        // Rows 78 and 79 are x and y of a contact point, 80 and 81 of its normal. The values are
        // passed on without a division by the scale.
        const bool found = row < 80 ? world->GetContactPoint(instance, arrayIndex, &x, &y)
                                    : world->GetContactNormal(instance, arrayIndex, &x, &y);
        if (!found) return false;
        *out = (row == 78 || row == 80) ? x : y;
        return true;
    }
    default:
        return false;
    }
}

bool Physics_SetVariable(CInstance* instance, int row, int, double value)
{
    CPhysicsObject* p = instance ? instance->physicsObject : nullptr;
    if (!p || !p->body) return false;
    b2Body* b = p->body;
    CPhysicsWorld* world = Physics_CurrentWorld();
    const float v = Real_ToSingle(value);
    const bool on = value > 0.5;
    // Rows 55 to 61 are refused as a group without a world; with s at 0 the lengths among them
    // would be written as 0.
    if (row >= 55 && row <= 61 && !world) return false;
    const float s = world ? world->Scale() : 0.0f;
    switch (row) {
    case 54: p->SetRotation(v); return true;
    // One axis is written at a time. The other is read back from the body, already in metres, and
    // so takes no scaling.
    case 55: p->SetPosition(v * s, b->GetPosition().y); return true;
    case 56: p->SetPosition(b->GetPosition().x, v * s); return true;
    case 57: p->SetAngularVelocity(v); return true;
    case 58: p->SetLinearVelocity(v * s, b->GetLinearVelocity().y); return true;
    case 59: p->SetLinearVelocity(b->GetLinearVelocity().x, v * s); return true;
    case 60:
    case 61: {
        const float metres = v * s;
        // The reverse of reading: 0.5 pixels a step at scale 0.1 and rate 60 is 3 m/s. A rate of 0
        // stops the body on this axis.
        const float velocity = static_cast<float>(metres * SpeedRate());
        if (row == 60) p->SetLinearVelocity(velocity, b->GetLinearVelocity().y);
        else p->SetLinearVelocity(b->GetLinearVelocity().x, velocity);
        return true;
    }
    case 62:
        if (Physics_Finite(v) && v >= 0.0f) b->SetAngularDamping(v);
        else Physics_Refuse("b2IsValid(angularDamping) && angularDamping >= 0.0f");
        // True even when the value was refused: the row is known, and the old damping stays.
        return true;
    case 63:
        if (Physics_Finite(v) && v >= 0.0f) b->SetLinearDamping(v);
        else Physics_Refuse("b2IsValid(linearDamping) && linearDamping >= 0.0f");
        return true;
    case 64: b->SetBullet(on); return true;
    case 65:
        // Letting a body turn again makes Box2D work out its inertia, which must come out
        // positive, so the extra check runs for that direction only.
        if (Physics_Unlocked(p->world->World()) && (on || Physics_RotationAcceptable(b))) b->SetFixedRotation(on);
        return true;
    case 66:
        // Enabling or disabling adds or removes broad-phase proxies, which Box2D does not allow
        // during a step.
        if (Physics_Unlocked(p->world->World())) b->SetEnabled(on);
        return true;
    // Measured rows such as mass (67) and contact data end here: they can be read but not written.
    default:
        return false;
    }
}
