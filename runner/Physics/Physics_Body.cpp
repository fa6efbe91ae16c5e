/*
 * Gives instances Box2D bodies and passes forces, materials and movement on to them. Binding a
 * fixture leads to CreateBody, which makes a body on an instance's first fixture and adds to that
 * body afterwards; the instance's CPhysicsObject numbers the fixtures for later calls. Values
 * Box2D would stop the process over are tested beforehand and refused with a report, leaving the
 * body as it was. Changes to the world's structure also need it unlocked, that is, outside a step.
 * Freeing runs from the instance down: joints first, then the body, then the object.
 */
#include "Physics/Physics_Body.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "Code/Code_Error.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_World.h"

inline constexpr const char kNoShapeData[] = "No fixture shape data present for %s\n";
inline constexpr const char kNoFixture[] = "The physics fixture does not exist";
inline constexpr const char kBindWithoutWorld[] = "Cannot bind a fixture if no physics world exists for the current room";

// ---- mass -----------------------------------------------------------------------------------------

namespace {

// The shape is only borrowed, so a list of parts must not outlive the fixtures or definition it
// was made from.
struct MassPart {
    const b2Shape* shape;
    float density;
};

// Box2D sums a dynamic body's mass and rotational inertia in float and stops
// the process when the inertia about the centre is no positive number: a
// density near the float range, or a small shape far from the body's origin,
// whose inertia about the centre cancels away. The sums in double tell the
// body's true mass; Box2D's own float steps, repeated, tell whether it would
// stop. False (reported) when the parts would make no sound body.
bool MassAcceptable(const MassPart* parts, int32_t count, bool fixedRotation)
{
    double mass = 0.0, cx = 0.0, cy = 0.0, inertia = 0.0;
    float fMass = 0.0f, fInertia = 0.0f;
    b2Vec2 fCenter(0.0f, 0.0f);
    for (int32_t i = 0; i < count; ++i) {
        // Box2D leaves fixtures of density 0 out of its sums as well.
        if (parts[i].density == 0.0f) continue;
        b2MassData unit;
        // Asking for density 1 and multiplying in double keeps a huge density from overflowing
        // float inside the shape's own calculation.
        parts[i].shape->ComputeMass(&unit, 1.0f);
        const double m = static_cast<double>(parts[i].density) * unit.mass;
        mass += m;
        cx += m * unit.center.x;
        cy += m * unit.center.y;
        inertia += static_cast<double>(parts[i].density) * unit.I;
        b2MassData made;
        parts[i].shape->ComputeMass(&made, parts[i].density);
        fMass += made.mass;
        fCenter += made.mass * made.center;
        fInertia += made.I;
    }
    if (!(mass > 0.0)) return true;  // Box2D gives a body without mass a mass of 1
    cx /= mass;
    cy /= mass;
    // Moves the inertia from the body's origin to its centre of mass. With mass 2, inertia 20 and
    // the centre at (3, 0) it is 20 - 2 * 9 = 2.
    const double about = inertia - mass * (cx * cx + cy * cy);
    constexpr double kFloatMax = 3.4028234663852886e38;
    // Negated comparisons, so that NaN is refused along with values too large for a float.
    if (!(mass < kFloatMax) || !(inertia < kFloatMax)) return Physics_Refuse("m_mass > 0.0f && b2IsValid(m_mass)");
    // With fixed rotation Box2D sets the inertia to 0 and never tests it.
    if (fixedRotation) return true;
    if (!(about > 0.0)) return Physics_Refuse("m_I > 0.0f");
    if (fMass > 0.0f) fCenter *= 1.0f / fMass;
    // The true value may be positive and still vanish in float. A mass of 1 at distance 10000 has
    // an inertia near 1e8, where floats lie 8 apart, so a shape's own inertia of 1 is lost and the
    // difference comes out as 0.
    if (fInertia > 0.0f && !(fInertia - fMass * b2Dot(fCenter, fCenter) > 0.0f)) return Physics_Refuse("m_I > 0.0f");
    return true;
}

// The fixtures of a dynamic body as they would be with `extra` added and
// `changed` at `density`.
bool BodyMassAcceptable(const b2Body* body, const b2FixtureDef* extra, const b2Fixture* changed, float density,
                        bool fixedRotation)
{
    // Box2D computes mass from fixtures only for dynamic bodies, so the others cannot fail.
    if (body->GetType() != b2_dynamicBody) return true;
    std::vector<MassPart> parts;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        parts.push_back({f->GetShape(), f == changed ? density : f->GetDensity()});
    if (extra) parts.push_back({extra->shape, extra->density});
    return MassAcceptable(parts.data(), static_cast<int32_t>(parts.size()), fixedRotation);
}

bool BodyMassAcceptable(const b2Body* body, const b2FixtureDef* extra, const b2Fixture* changed, float density)
{
    return BodyMassAcceptable(body, extra, changed, density, body->IsFixedRotation());
}

}  // namespace

bool Physics_RotationAcceptable(const b2Body* body)
{
    // Passing false tests the inertia as if the body could turn, even while its rotation is fixed.
    // This answers whether the rotation may be released.
    return BodyMassAcceptable(body, nullptr, nullptr, 0.0f, false);
}

// ---- creation -------------------------------------------------------------------------------------

int32_t CPhysicsWorld::CreateBody(CPhysicsFixture* fixture, CInstance* instance, float ox, float oy)
{
    // Box2D does not allow bodies or fixtures to be made while the world is stepping, so a locked
    // world yields -1.
    if (!fixture || !instance || !Physics_Unlocked(m_world.get())) return -1;
    if (!fixture->PrepareShape(instance)) return -1;
    if (!fixture->def.shape) {
        char text[512];
        snprintf(text, sizeof text, kNoShapeData, Object_GetName(instance->object_index));
        Error_Show(text, true);
        return -1;
    }
    const int32_t category = AssignCollisionCategory(instance->object_index);
    // A copy, because the fixture may be bound to several instances and the user data set below
    // belongs to this one.
    b2FixtureDef def = fixture->def;
    // Without a category both values are 0.
    const uint32_t bits = category >= 0 ? m_categories[category].bit : 0;
    const uint32_t mask = category >= 0 ? m_categories[category].mask : 0;
    def.userData.pointer = Physics_PackFilter(bits, mask);

    if (CPhysicsObject* existing = instance->physicsObject) {
        // Tested before CreateFixture, which recomputes the body's mass at once when the density
        // is positive. On this path the body keeps its type, damping and place, and ox and oy are
        // not used.
        if (def.density > 0.0f && !BodyMassAcceptable(existing->body, &def, nullptr, 0.0f)) return -1;
        return existing->AddFixture(existing->body->CreateFixture(&def));
    }

    if (!Physics_Finite(fixture->linearDamping) || fixture->linearDamping < 0.0f ||
        !Physics_Finite(fixture->angularDamping) || fixture->angularDamping < 0.0f) {
        Physics_Refuse("b2IsValid(bd->linearDamping) && bd->linearDamping >= 0.0f");
        return -1;
    }
    b2BodyDef body;
    // The density decides first: a positive one makes the body dynamic whatever the kinematic flag
    // says.
    if (def.density > 0.0f) body.type = b2_dynamicBody;
    else body.type = fixture->kinematic ? b2_kinematicBody : b2_staticBody;
    body.linearDamping = fixture->linearDamping;
    body.angularDamping = fixture->angularDamping;
    body.awake = fixture->awake;
    body.allowSleep = true;
    body.fixedRotation = false;
    body.bullet = false;
    body.enabled = true;
    body.gravityScale = 1.0f;
    body.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    // Degrees become radians with the sign turned, so an image_angle of 90 gives about -1.571.
    const float angle = instance->image_angle * -kPhysicsPi / 180.0f;
    float rx = 0.0f;
    float ry = 0.0f;
    // The offset turns with the body before it is taken off. With ox = 10, oy = 0 and image_angle
    // 90, (rx, ry) is (0, -10), so an instance at (100, 50) and a scale of 0.1 puts the body at
    // (10, 6).
    if (ox != 0.0f || oy != 0.0f) {
        rx = ox * std::cos(angle) - oy * std::sin(angle);
        ry = ox * std::sin(angle) + oy * std::cos(angle);
    }
    body.angle = angle;
    body.position.Set((instance->x - rx) * m_scale, (instance->y - ry) * m_scale);
    // Tested after scaling and turning, so an overflow in those steps is caught as well.
    if (!Physics_Finite(body.position) || !Physics_Finite(body.angle)) {
        Physics_Refuse("bd->position.IsValid() && b2IsValid(bd->angle)");
        return -1;
    }

    // The new body will have this one fixture, so its mass can be judged before anything is made
    // that would have to be taken back.
    const MassPart part{def.shape, def.density};
    if (body.type == b2_dynamicBody && !MassAcceptable(&part, 1, body.fixedRotation)) return -1;
    b2Body* made = m_world->CreateBody(&body);
    b2Fixture* first = made->CreateFixture(&def);
    // Held by the instance from the next line on, and deleted in Physics_FreeInstanceBody.
    auto* object = new CPhysicsObject(this, made, ox, oy, category);
    instance->physicsObject = object;
    const int32_t index = object->AddFixture(first);
    RefreshCollisionFilters();
    return index;
}

// Destroys the Box2D body but not the object, which belongs to the instance. The null body left
// behind makes a second call do nothing.
void CPhysicsWorld::DestroyBody(CPhysicsObject* object)
{
    if (!object || !object->body) return;
    // Contact records of this frame must not keep the body's fixtures.
    for (b2Fixture* f = object->body->GetFixtureList(); f; f = f->GetNext()) ForgetFixture(f);
    m_world->DestroyBody(object->body);
    object->body = nullptr;
}

CPhysicsObject::CPhysicsObject(CPhysicsWorld* w, b2Body* b, float ox, float oy, int32_t c)
    : world(w), body(b), offsetX(ox), offsetY(oy), previousX(b->GetPosition().x), previousY(b->GetPosition().y),
      category(c)
{
}

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture)
{
    // Removing a fixture does not lower the counter, so an old index cannot come to mean another
    // fixture: after 0, 1, 2 and the removal of 1, the next is 3.
    const int32_t index = fixtureCounter++;
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        if (f == fixture) {
            fixtures[index] = fixture;
            break;
        }
    }
    return index;
}

b2Fixture* CPhysicsObject::Fixture(int32_t index) const
{
    auto it = fixtures.find(index);
    return it == fixtures.end() ? nullptr : it->second;
}

bool CPhysicsObject::RemoveFixture(int32_t index)
{
    b2Fixture* f = Fixture(index);
    if (!f || !Physics_Unlocked(world->World())) return false;
    // The contact records and the map both hold this pointer. The records are cleared while the
    // fixture still exists, since DestroyFixture releases its memory.
    world->ForgetFixture(f);
    body->DestroyFixture(f);
    fixtures.erase(index);
    return true;
}

void CPhysicsObject::Free()
{
    if (body && world && Physics_Unlocked(world->World())) {
        for (b2JointEdge* e = body->GetJointList(); e;) {
            // The edge is part of its joint and goes with it, so the next one is read before
            // anything is deleted.
            b2JointEdge* next = e->next;
            if (CPhysicsJoint* record = PhysicsJoint_FindByJoint(e->joint)) {
                // Deleting it unlinks the edge; the list is read again.
                PhysicsJoint_Delete(world, record->id);
                next = body->GetJointList();
            }
            e = next;
        }
        // Comes after the joints: Box2D destroys the joints still attached to a body, which would
        // leave their records pointing at freed memory.
        world->DestroyBody(this);
    }
    fixtures.clear();
}

void Physics_FreeInstanceBody(CInstance* instance)
{
    if (!instance || !instance->physicsObject) return;
    CPhysicsObject* object = instance->physicsObject;
    // Cleared first, so that code reached during the freeing no longer finds the object through
    // the instance.
    instance->physicsObject = nullptr;
    object->Free();
    delete object;
}

// ---- forces ---------------------------------------------------------------------------------------

void CPhysicsObject::Wake()
{
    // Box2D restarts the sleep timer on SetAwake(true), so a body already awake is left alone and
    // can still come to rest.
    if (!body->IsAwake()) body->SetAwake(true);
}

void CPhysicsObject::ApplyForce(b2Vec2 p, b2Vec2 force)
{
    // The type is tested before the values, so a body that takes no force ignores even NaN without
    // a report. The point is in world coordinates, and a force off the centre of mass also turns
    // the body.
    if (body->GetType() != b2_dynamicBody) return;
    if (!Physics_Finite(p) || !Physics_Finite(force)) {
        Physics_Refuse("force.IsValid()");
        return;
    }
    body->ApplyForce(force, p, true);
}

void CPhysicsObject::ApplyImpulse(b2Vec2 p, b2Vec2 impulse)
{
    if (body->GetType() != b2_dynamicBody) return;
    if (!Physics_Finite(p) || !Physics_Finite(impulse)) {
        Physics_Refuse("impulse.IsValid()");
        return;
    }
    // Unlike a force, which acts over the next step, an impulse changes the velocity at once: 10
    // on a mass of 2 adds 5.
    body->ApplyLinearImpulse(impulse, p, true);
}

void CPhysicsObject::ApplyLocalForce(b2Vec2 p, b2Vec2 force)
{
    // The point is turned and moved, the force only turned. The converted values are then tested
    // in ApplyForce.
    ApplyForce(body->GetWorldPoint(p), body->GetWorldVector(force));
}

void CPhysicsObject::ApplyLocalImpulse(b2Vec2 p, b2Vec2 impulse)
{
    ApplyImpulse(body->GetWorldPoint(p), body->GetWorldVector(impulse));
}

void CPhysicsObject::ApplyTorque(float torque)
{
    if (body->GetType() != b2_dynamicBody) return;
    if (!Physics_Finite(torque)) {
        Physics_Refuse("b2IsValid(torque)");
        return;
    }
    body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse)
{
    if (body->GetType() != b2_dynamicBody) return;
    if (!Physics_Finite(impulse)) {
        Physics_Refuse("b2IsValid(impulse)");
        return;
    }
    body->ApplyAngularImpulse(impulse, true);
}

bool CPhysicsObject::SetMassProperties(float mass, float cx, float cy, float inertia)
{
    if (!Physics_Unlocked(world->World())) return false;
    if (!Physics_Finite(mass) || !Physics_Finite(cx) || !Physics_Finite(cy) || !Physics_Finite(inertia))
        return Physics_Refuse("massData->center.IsValid()");
    // Box2D turns a mass of 0 or less into 1, then asserts a positive
    // inertia about the centre.
    const float m = mass > 0.0f ? mass : 1.0f;
    // The inertia is about the body's origin, so it must exceed mass times squared distance: mass
    // 2 with its centre at (1, 0) needs more than 2. An inertia of 0 or less passes, because Box2D
    // then leaves the rotational inertia at 0.
    if (body->GetType() == b2_dynamicBody && inertia > 0.0f && !body->IsFixedRotation() &&
        !(inertia - m * (cx * cx + cy * cy) > 0.0f))
        return Physics_Refuse("m_I > 0.0f");
    b2MassData data;
    data.mass = mass;
    data.center.Set(cx, cy);
    data.I = inertia;
    // Lasts only until Box2D sums the fixtures again, as happens in SetDensity or when a fixture
    // with a positive density is added.
    body->SetMassData(&data);
    return true;
}

// ---- materials ------------------------------------------------------------------------------------

float CPhysicsObject::GetDensity(int32_t index) const
{
    // The result 0 also stands for an index without a fixture, so it does not prove that the
    // fixture exists. The two getters below answer alike.
    b2Fixture* f = Fixture(index);
    return f ? f->GetDensity() : 0.0f;
}

float CPhysicsObject::GetFriction(int32_t index) const
{
    b2Fixture* f = Fixture(index);
    return f ? f->GetFriction() : 0.0f;
}

float CPhysicsObject::GetRestitution(int32_t index) const
{
    b2Fixture* f = Fixture(index);
    return f ? f->GetRestitution() : 0.0f;
}

void CPhysicsObject::SetDensity(int32_t index, float density)
{
    b2Fixture* f = Fixture(index);
    if (!f) return;
    if (!Physics_Finite(density) || density < 0.0f) {
        Physics_Refuse("b2IsValid(density) && density >= 0.0f");
        return;
    }
    if (!Physics_Unlocked(world->World())) return;
    // Judges the body with the new density in place of the old one while the fixture itself is
    // still unchanged.
    if (!BodyMassAcceptable(body, nullptr, f, density)) return;
    f->SetDensity(density);
    // Box2D's SetDensity only stores the number; the body's mass changes here.
    body->ResetMassData();
}

void CPhysicsObject::SetFriction(int32_t index, float friction)
{
    if (b2Fixture* f = Fixture(index)) {
        // Contacts that already exist keep the friction they were made with.
        if (Physics_Finite(friction)) f->SetFriction(friction);
        else Physics_Refuse("b2IsValid(friction)");
    }
}

void CPhysicsObject::SetRestitution(int32_t index, float restitution)
{
    if (b2Fixture* f = Fixture(index)) {
        if (Physics_Finite(restitution)) f->SetRestitution(restitution);
        else Physics_Refuse("b2IsValid(restitution)");
    }
}

// ---- placing and moving -------------------------------------------------------------------------

void CPhysicsObject::SetPosition(float x, float y)
{
    // The coordinates are in the world's own units: CreateBody multiplies by m_scale, this does
    // not.
    if (!Physics_Finite(b2Vec2(x, y))) {
        Physics_Refuse("position.IsValid()");
        return;
    }
    if (!Physics_Unlocked(world->World())) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    Wake();
}

void CPhysicsObject::SetRotation(float degrees)
{
    // The sign is kept, unlike the image_angle conversion in CreateBody.
    const float angle = degrees * kPhysicsPi / 180.0f;
    if (!Physics_Finite(angle)) {
        Physics_Refuse("b2IsValid(angle)");
        return;
    }
    if (!Physics_Unlocked(world->World())) return;
    body->SetTransform(body->GetPosition(), angle);
    Wake();
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond)
{
    const float w = degreesPerSecond * kPhysicsPi / 180.0f;
    if (!Physics_Finite(w)) {
        Physics_Refuse("b2IsValid(w)");
        return;
    }
    if (body->GetType() != b2_staticBody) {
        // A static body does not turn, so its velocity is not set. The Wake after the block means
        // that a velocity of 0 wakes a sleeping body too.
        if (w * w > 0.0f) Wake();
        body->SetAngularVelocity(w);
    }
    Wake();
}

void CPhysicsObject::SetLinearVelocity(float x, float y)
{
    const b2Vec2 v(x, y);
    if (!Physics_Finite(v)) {
        Physics_Refuse("v.IsValid()");
        return;
    }
    // Box2D ignores velocities on static bodies, so a non-zero one first makes the body kinematic,
    // and it stays so when the velocity returns to 0. Changing the type needs an unlocked world.
    if (v.LengthSquared() > 0.0f && body->GetType() == b2_staticBody) {
        if (!Physics_Unlocked(world->World())) return;
        body->SetType(b2_kinematicBody);
    }
    if (body->GetType() != b2_staticBody) {
        if (v.LengthSquared() > 0.0f) Wake();
        body->SetLinearVelocity(v);
    }
    Wake();
}

// ---- binding and overlap ----------------------------------------------------------------------------

int32_t PhysicsFixture_Bind(CInstance* self, int32_t fixtureId, int32_t target, float ox, float oy)
{
    CPhysicsFixture* fixture = PhysicsFixture_Find(fixtureId);
    if (!fixture) {
        Error_ReportRuntime(kNoFixture, false);
        return -1;
    }
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (!world) {
        Error_ReportRuntime(kBindWithoutWorld, false);
        return -1;
    }
    // Ends up as the fixture index from the last live instance, even if an earlier one failed, and
    // stays -1 when the target matches none.
    int32_t result = -1;
    CInstanceIterator it;
    it.Begin(target, self, self);
    for (CInstance* instance; (instance = it.Current()) != nullptr; it.Advance()) {
        if (!Instance_IsLive(instance)) continue;
        result = world->CreateBody(fixture, instance, ox, oy);
    }
    return result;
}

bool CPhysicsWorld::TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle)
{
    if (!a || !b || !a->physicsObject || !b->physicsObject) return false;
    if (!Physics_Finite(b2Vec2(x, y)) || !Physics_Finite(angle)) return Physics_Refuse("xf.IsValid()");
    // Places a's shapes at the given position and angle (in radians) instead of where a stands,
    // while b is tested where it is. Neither body is moved, and the first pair that overlaps ends
    // the search.
    b2Transform t(b2Vec2(x, y), b2Rot(angle));
    b2Body* other = b->physicsObject->body;
    for (b2Fixture* fa = a->physicsObject->body->GetFixtureList(); fa; fa = fa->GetNext()) {
        for (b2Fixture* fb = other->GetFixtureList(); fb; fb = fb->GetNext()) {
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, t, other->GetTransform())) return true;
        }
    }
    return false;
}
