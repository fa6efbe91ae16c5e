/*
 * Turns pixel and degree arguments into Box2D joints and keeps a record of each under a
 * program-wide id. A creation function scales its values, has them checked, fills a Box2D
 * definition, wakes the two bodies and hands over to Create, which stores the record in the map
 * and a pointer to it in the joint; a refusal gives -1. GetValue and SetValue then reach the joint
 * through the record, choosing the Box2D class by the kind noted at creation. Deletion removes the
 * gears built over a joint before the joint itself.
 */
#include "Physics/Physics_Joint.h"

#include <cfloat>
#include <memory>
#include <unordered_map>

#include "Physics/Physics_Body.h"
#include "Physics/Physics_World.h"

namespace {

std::unordered_map<int32_t, std::unique_ptr<CPhysicsJoint>>& Joints()
{
    static std::unordered_map<int32_t, std::unique_ptr<CPhysicsJoint>> map(512);
    return map;
}
// Incremented before use, so ids start at 1. PhysicsJoint_ClearAll does not reset it, so ids are
// not handed out twice.
int32_t g_jointCounter = 0;
// Gear joints alive: only then must a deleted joint look for gears over it.
int32_t g_gearCount = 0;

void WakeBody(b2Body* body)
{
    // Asking first leaves the sleep timer of an awake body running, since SetAwake(true) would
    // restart it.
    if (!body->IsAwake()) body->SetAwake(true);
}

bool Finite(std::initializer_list<float> values)
{
    for (float v : values) {
        if (!Physics_Finite(v)) return false;
    }
    return true;
}

// The checks every creation shares: two different bodies, usable values,
// a world that is not stepping. Reported when refused.
bool CanJoin(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, std::initializer_list<float> values)
{
    // Missing pieces are turned down without a report; the two checks after it do report.
    if (!w || !a || !b || !a->body || !b->body) return false;
    if (a->body == b->body) return Physics_Refuse("def->bodyA != def->bodyB");
    // The callers pass lengths already multiplied by the scale, so a product that overflows is
    // caught too.
    if (!Finite(values)) return Physics_Refuse("b2IsValid(value)");
    return Physics_Unlocked(w->World());
}

int32_t Create(CPhysicsWorld* w, const b2JointDef& def, int32_t kind, float frequency = 0.0f, float ratio = 0.0f)
{
    b2Joint* joint = w->World()->CreateJoint(&def);
    const int32_t id = ++g_jointCounter;
    auto record = std::make_unique<CPhysicsJoint>();
    record->world = w;
    record->joint = joint;
    record->id = id;
    record->kind = kind;
    // Box2D 2.4 joints hold stiffness and damping, from which these cannot be read back, so the
    // record keeps them for GetValue and later changes.
    record->frequency = frequency;
    record->dampingRatio = ratio;
    if (kind == PHYSICS_JOINT_GEAR) ++g_gearCount;
    // Set before the move, which empties record. The object's address does not change with it, so
    // the pointer stays good in the map.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record.get());
    Joints()[id] = std::move(record);
    return id;
}

void Prepare(b2JointDef* def, CPhysicsObject* a, CPhysicsObject* b, bool collide)
{
    // CreateJoint does not wake bodies; a sleeping pair would ignore the new joint until something
    // else stirred it.
    WakeBody(a->body);
    WakeBody(b->body);
    def->bodyA = a->body;
    def->bodyB = b->body;
    def->collideConnected = collide;
}

// A distance joint: rigid at its length without a spring; with one, free to
// stretch and shrink around it as the older soft distance joint was.
void ApplyDistanceSpring(b2DistanceJoint* j, float frequency, float ratio)
{
    float stiffness = 0.0f;
    float damping = 0.0f;
    // The spring depends on the masses of the two bodies at this moment: stiffness is m * (2 pi
    // f)^2 and damping 2m * ratio * 2 pi f. With an effective mass of 1 kg, 2 Hz and a ratio of
    // 0.5 that is about 158 and 12.6.
    if (frequency > 0.0f) b2LinearStiffness(stiffness, damping, frequency, ratio, j->GetBodyA(), j->GetBodyB());
    j->SetStiffness(stiffness);
    j->SetDamping(damping);
    if (frequency > 0.0f) {
        // With equal limits Box2D would hold the length fixed and the spring would have no play.
        j->SetMinLength(0.0f);
        j->SetMaxLength(FLT_MAX);
    } else {
        j->SetMinLength(j->GetLength());
        j->SetMaxLength(j->GetLength());
    }
}

}  // namespace

// ---- the map ------------------------------------------------------------------------------------

CPhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    auto it = Joints().find(id);
    return it == Joints().end() ? nullptr : it->second.get();
}

// Follows the pointer Create left in the joint, then asks the map for the same id. A joint being
// deleted has already left the map, so it yields null.
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint)
{
    if (!joint) return nullptr;
    auto* record = reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
    return record && PhysicsJoint_Find(record->id) == record ? record : nullptr;
}

bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id)
{
    auto it = Joints().find(id);
    if (it == Joints().end() || !it->second) return false;
    // Taken out of the map first: the record outlives the erase, and the deletions below cannot
    // come upon the same id again.
    std::unique_ptr<CPhysicsJoint> record = std::move(it->second);
    Joints().erase(it);
    // Counted down before the walk, so deleting the last gear skips it.
    if (record->kind == PHYSICS_JOINT_GEAR) --g_gearCount;
    // A joint lives in the world it was made in; deleting it from another
    // would corrupt both.
    CPhysicsWorld* home = record->world ? record->world : world;
    if (home && record->joint && Physics_Unlocked(home->World())) {
        // A gear over this joint would keep a freed joint: it goes first.
        for (b2Joint* j = g_gearCount > 0 ? home->World()->GetJointList() : nullptr; j;) {
            // Read now, because j may be destroyed below.
            b2Joint* next = j->GetNext();
            if (j->GetType() == e_gearJoint) {
                auto* gear = static_cast<b2GearJoint*>(j);
                if (gear->GetJoint1() == record->joint || gear->GetJoint2() == record->joint) {
                    if (CPhysicsJoint* g = PhysicsJoint_FindByJoint(j)) {
                        PhysicsJoint_Delete(home, g->id);
                        // The nested call has destroyed j and altered the list, so the walk starts
                        // over from its head. Each restart has one gear fewer, which ends it.
                        next = home->World()->GetJointList();
                    }
                }
            }
            j = next;
        }
        home->World()->DestroyJoint(record->joint);
    }
    return true;
}

void PhysicsJoint_ClearAll()
{
    Joints().clear();
    // Reset with the map; a stale count would make later deletions walk the joint list for
    // nothing.
    g_gearCount = 0;
}

int32_t PhysicsJoint_LastId() { return g_jointCounter; }

// ---- creation -------------------------------------------------------------------------------------

int32_t Physics_CreateDistanceJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                    float x2, float y2, bool collide)
{
    const float s = w ? w->Scale() : 0.0f;
    if (!CanJoin(w, a, b, {x1 * s, y1 * s, x2 * s, y2 * s})) return -1;
    b2DistanceJointDef def;
    // Takes the length from the two anchors as they stand: (0,0) and (30,40) pixels at scale 0.1
    // are 3 m and 4 m apart along the axes, so 5 m. The limits are set to the same length, which
    // with no spring makes the joint rigid.
    def.Initialize(a->body, b->body, b2Vec2(x1 * s, y1 * s), b2Vec2(x2 * s, y2 * s));
    Prepare(&def, a, b, collide);
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    return Create(w, def, PHYSICS_JOINT_DISTANCE);
}

int32_t Physics_CreateRopeJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                float x2, float y2, float maxLength, bool collide)
{
    const float s = w ? w->Scale() : 0.0f;
    if (!CanJoin(w, a, b, {x1 * s, y1 * s, x2 * s, y2 * s, maxLength * s})) return -1;
    b2DistanceJointDef def;
    Prepare(&def, a, b, collide);
    // The anchors are set by hand, because Initialize would fix the limits at the present
    // distance. That distance may be shorter than the rope.
    def.localAnchorA = a->body->GetLocalPoint(b2Vec2(x1 * s, y1 * s));
    def.localAnchorB = b->body->GetLocalPoint(b2Vec2(x2 * s, y2 * s));
    // A rope: slack up to its maximum length, no spring.
    def.length = maxLength * s;
    def.minLength = 0.0f;
    def.maxLength = maxLength * s;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    return Create(w, def, PHYSICS_JOINT_ROPE);
}

int32_t Physics_CreateRevoluteJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float lowerDegrees, float upperDegrees, bool limit, float maxTorque,
                                    float speed, bool motor, bool collide)
{
    const float s = w ? w->Scale() : 0.0f;
    const float lower = lowerDegrees * kPhysicsPi / 180.0f;
    const float upper = upperDegrees * kPhysicsPi / 180.0f;
    if (!CanJoin(w, a, b, {x * s, y * s, lower, upper, maxTorque, speed})) return -1;
    // The comma keeps the return value at -1; the false from Physics_Refuse would turn into id 0.
    // The order is checked even when limit is off.
    if (lower > upper) return Physics_Refuse("lower <= upper"), -1;
    b2RevoluteJointDef def;
    // Records the present angle between the bodies as the zero from which both limits and the
    // joint angle count.
    def.Initialize(a->body, b->body, b2Vec2(x * s, y * s));
    Prepare(&def, a, b, collide);
    def.lowerAngle = lower;
    def.upperAngle = upper;
    def.enableLimit = limit;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    return Create(w, def, PHYSICS_JOINT_REVOLUTE);
}

int32_t Physics_CreatePrismaticJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                     float axisX, float axisY, float lower, float upper, bool limit,
                                     float maxForce, float speed, bool motor, bool collide)
{
    const float s = w ? w->Scale() : 0.0f;
    if (!CanJoin(w, a, b, {x * s, y * s, axisX, axisY, lower * s, upper * s, maxForce, speed})) return -1;
    if (lower * s > upper * s) return Physics_Refuse("lower <= upper"), -1;
    b2PrismaticJointDef def;
    // The axis is a direction, so it is not scaled. Initialize turns it into the frame of the
    // first body, and it rotates with that body afterwards.
    def.Initialize(a->body, b->body, b2Vec2(x * s, y * s), b2Vec2(axisX, axisY));
    Prepare(&def, a, b, collide);
    def.lowerTranslation = lower * s;
    def.upperTranslation = upper * s;
    def.enableLimit = limit;
    def.maxMotorForce = maxForce;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    return Create(w, def, PHYSICS_JOINT_PRISMATIC);
}

int32_t Physics_CreatePulleyJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float gx1, float gy1,
                                  float gx2, float gy2, float ax1, float ay1, float ax2, float ay2, float ratio,
                                  bool collide)
{
    const float s = w ? w->Scale() : 0.0f;
    if (!CanJoin(w, a, b, {gx1 * s, gy1 * s, gx2 * s, gy2 * s, ax1 * s, ay1 * s, ax2 * s, ay2 * s, ratio})) return -1;
    if (!(ratio > b2_epsilon)) return Physics_Refuse("ratio > b2_epsilon"), -1;
    // The body anchors are local points in pixels, converted like the
    // ground anchors.
    const b2Vec2 anchorA = a->body->GetWorldPoint(b2Vec2(ax1 * s, ay1 * s));
    // Initialize expects world points and converts them to local ones itself, so the local anchors
    // are taken to world space first.
    const b2Vec2 anchorB = b->body->GetWorldPoint(b2Vec2(ax2 * s, ay2 * s));
    const b2Vec2 groundA(gx1 * s, gy1 * s);
    const b2Vec2 groundB(gx2 * s, gy2 * s);
    // Box2D needs both sides longer than zero to find their directions.
    if ((anchorA - groundA).LengthSquared() <= b2_epsilon * b2_epsilon ||
        (anchorB - groundB).LengthSquared() <= b2_epsilon * b2_epsilon)
        return Physics_Refuse("lengthA > b2_epsilon && lengthB > b2_epsilon"), -1;
    b2PulleyJointDef def;
    // The present lengths fix the sum the pulley keeps, lengthA + ratio * lengthB. Sides of 10 m
    // and 5 m with ratio 2 keep 20 m, so shortening B by 1 m lets A out by 2 m.
    def.Initialize(a->body, b->body, groundA, groundB, anchorA, anchorB, ratio);
    Prepare(&def, a, b, collide);
    return Create(w, def, PHYSICS_JOINT_PULLEY);
}

int32_t Physics_CreateWheelJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                 float axisX, float axisY, bool motor, float maxTorque, float speed,
                                 float frequency, float dampingRatio, bool collide)
{
    const float s = w ? w->Scale() : 0.0f;
    if (!CanJoin(w, a, b, {x * s, y * s, axisX, axisY, maxTorque, speed, frequency, dampingRatio})) return -1;
    b2WheelJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * s, y * s), b2Vec2(axisX, axisY));
    Prepare(&def, a, b, collide);
    def.enableMotor = motor;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    // Without a frequency both stay 0 and the wheel slides freely along its axis.
    if (frequency > 0.0f) b2LinearStiffness(def.stiffness, def.damping, frequency, dampingRatio, a->body, b->body);
    return Create(w, def, PHYSICS_JOINT_WHEEL, frequency, dampingRatio);
}

int32_t Physics_CreateWeldJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                float referenceDegrees, float frequency, float dampingRatio, bool collide)
{
    const float s = w ? w->Scale() : 0.0f;
    // The sign is turned round here, so 90 degrees becomes about -1.571; the limits of a revolute
    // joint keep theirs.
    const float reference = referenceDegrees * -kPhysicsPi / 180.0f;
    if (!CanJoin(w, a, b, {x * s, y * s, reference, frequency, dampingRatio})) return -1;
    b2WeldJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * s, y * s));
    Prepare(&def, a, b, collide);
    // Must follow Initialize, which writes the bodies' present angle into the same field. The weld
    // then pulls them to the angle asked for.
    def.referenceAngle = reference;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    // Springs the rotation only; the anchor point stays rigid.
    if (frequency > 0.0f) b2AngularStiffness(def.stiffness, def.damping, frequency, dampingRatio, a->body, b->body);
    return Create(w, def, PHYSICS_JOINT_WELD, frequency, dampingRatio);
}

int32_t Physics_CreateFrictionJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float maxForce, float maxTorque, bool collide)
{
    const float s = w ? w->Scale() : 0.0f;
    if (!CanJoin(w, a, b, {x * s, y * s, maxForce, maxTorque})) return -1;
    if (maxForce < 0.0f || maxTorque < 0.0f) return Physics_Refuse("force >= 0.0f && torque >= 0.0f"), -1;
    b2FrictionJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * s, y * s));
    Prepare(&def, a, b, collide);
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    return Create(w, def, PHYSICS_JOINT_FRICTION);
}

int32_t Physics_CreateGearJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1,
                                CPhysicsJoint* j2, float ratio)
{
    if (!w || !a || !b || !j1 || !j2 || !j1->joint || !j2->joint) return -1;
    auto gearable = [](const CPhysicsJoint* j) {
        return j->kind == PHYSICS_JOINT_REVOLUTE || j->kind == PHYSICS_JOINT_PRISMATIC;
    };
    // Box2D needs both joints revolute or prismatic.
    if (!gearable(j1) || !gearable(j2)) return -1;
    // Box2D solves one world at a time, and a gear ties together the bodies of both joints.
    if (j1->world != w || j2->world != w) return -1;
    if (!Physics_Finite(ratio)) return Physics_Refuse("b2IsValid(ratio)"), -1;
    if (!Physics_Unlocked(w->World())) return -1;
    b2GearJointDef def;
    WakeBody(a->body);
    WakeBody(b->body);
    // Box2D's gear replaces these with the second body of each joint.
    def.bodyA = a->body;
    def.bodyB = b->body;
    def.joint1 = j1->joint;
    def.joint2 = j2->joint;
    // The gear keeps coordinate1 + ratio * coordinate2 constant: at ratio 2, a turn of 0.1 in the
    // second joint turns the first by -0.2.
    def.ratio = ratio;
    def.collideConnected = false;
    return Create(w, def, PHYSICS_JOINT_GEAR);
}

// ---- values ---------------------------------------------------------------------------------------

double CPhysicsJoint::GetValue(int32_t code) const
{
    if (!joint || !world) return 0.0;
    const float s = world->Scale();
    const float invDt = world->UpdateSpeed() != 0 ? 1.0f / static_cast<float>(world->UpdateSpeed()) : 0.0f;
    // At most one of these pointers is set, the one that fits kind, so the cases below can test
    // them in turn. kind must match the real joint, as static_cast does not check. Distance and
    // rope share a Box2D class, hence the extra kind tests in their cases.
    auto* revolute = kind == PHYSICS_JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* prismatic = kind == PHYSICS_JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* wheel = kind == PHYSICS_JOINT_WHEEL ? static_cast<b2WheelJoint*>(joint) : nullptr;
    auto* distance = kind == PHYSICS_JOINT_DISTANCE || kind == PHYSICS_JOINT_ROPE
                         ? static_cast<b2DistanceJoint*>(joint)
                         : nullptr;
    auto* pulley = kind == PHYSICS_JOINT_PULLEY ? static_cast<b2PulleyJoint*>(joint) : nullptr;
    auto* weld = kind == PHYSICS_JOINT_WELD ? static_cast<b2WeldJoint*>(joint) : nullptr;
    auto* friction = kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(joint) : nullptr;
    switch (code) {
    case 0: return joint->GetAnchorA().x / s;
    case 1: return joint->GetAnchorA().y / s;
    case 2: return joint->GetAnchorB().x / s;
    case 3: return joint->GetAnchorB().y / s;
    case 4: return joint->GetReactionForce(invDt).x;
    case 5: return joint->GetReactionForce(invDt).y;
    case 6: return joint->GetReactionTorque(invDt);
    case 7:
        if (revolute) return revolute->GetMotorSpeed();
        if (prismatic) return prismatic->GetMotorSpeed();
        if (wheel) return wheel->GetMotorSpeed();
        return 0.0;
    case 8:
        // In radians, unlike the limits under 19 and 20.
        if (revolute) return revolute->GetJointAngle();
        if (weld) return weld->GetReferenceAngle();
        return 0.0;
    case 9:
        if (revolute) return revolute->GetMotorTorque(invDt);
        if (wheel) return wheel->GetMotorTorque(invDt);
        return 0.0;
    case 10:
        if (revolute) return revolute->GetMaxMotorTorque();
        if (wheel) return wheel->GetMaxMotorTorque();
        return 0.0;
    case 11:
        if (prismatic) return prismatic->GetJointTranslation() / s;
        if (wheel) return wheel->GetJointTranslation() / s;
        return 0.0;
    case 12:
        if (prismatic) return prismatic->GetJointSpeed();
        if (wheel) return wheel->GetJointAngularSpeed();
        return 0.0;
    case 13: return prismatic ? prismatic->GetMotorForce(invDt) : 0.0;
    case 14: return prismatic ? prismatic->GetMaxMotorForce() : 0.0;
    case 15:
        // The rest length, not the distance at this moment.
        if (distance && kind == PHYSICS_JOINT_DISTANCE) return distance->GetLength() / s;
        if (pulley) return pulley->GetLengthA() / s;
        return 0.0;
    case 16: return pulley ? pulley->GetLengthB() / s : 0.0;
    // Answered from the record. A rope reads 0, though it is a distance joint to Box2D.
    case 17: return kind == PHYSICS_JOINT_DISTANCE || wheel || weld ? dampingRatio : 0.0f;
    case 18: return kind == PHYSICS_JOINT_DISTANCE || wheel || weld ? frequency : 0.0f;
    case 19: return revolute ? revolute->GetLowerLimit() * 180.0f / kPhysicsPi : 0.0;
    case 20: return revolute ? revolute->GetUpperLimit() * 180.0f / kPhysicsPi : 0.0;
    case 21: return revolute ? (revolute->IsLimitEnabled() ? 1.0 : 0.0) : 0.0;
    case 22: return distance && kind == PHYSICS_JOINT_ROPE ? distance->GetMaxLength() / s : 0.0;
    case 23: return friction ? friction->GetMaxTorque() : 0.0;
    case 24: return friction ? friction->GetMaxForce() : 0.0;
    // A code that does not suit the joint's kind also reads 0, so a caller cannot tell it from a
    // real zero.
    default: return 0.0;
    }
}

void CPhysicsJoint::SetValue(int32_t code, float value)
{
    if (!joint || !world) return;
    // Stops NaN and infinity before a case can pass them to Box2D.
    if (!Physics_Finite(value)) {
        Physics_Refuse("b2IsValid(value)");
        return;
    }
    const float s = world->Scale();
    auto* revolute = kind == PHYSICS_JOINT_REVOLUTE ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* prismatic = kind == PHYSICS_JOINT_PRISMATIC ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* wheel = kind == PHYSICS_JOINT_WHEEL ? static_cast<b2WheelJoint*>(joint) : nullptr;
    auto* distance = kind == PHYSICS_JOINT_DISTANCE || kind == PHYSICS_JOINT_ROPE
                         ? static_cast<b2DistanceJoint*>(joint)
                         : nullptr;
    auto* weld = kind == PHYSICS_JOINT_WELD ? static_cast<b2WeldJoint*>(joint) : nullptr;
    auto* friction = kind == PHYSICS_JOINT_FRICTION ? static_cast<b2FrictionJoint*>(joint) : nullptr;
    // Works the spring out again from the record, so the cases below store the new value before
    // calling it. A frequency of 0 leaves both figures at 0 and so removes the spring.
    auto respring = [&] {
        float stiffness = 0.0f;
        float damping = 0.0f;
        if (kind == PHYSICS_JOINT_DISTANCE) {
            // A distance joint also needs its limits changed, which the shared path below does not
            // do.
            ApplyDistanceSpring(distance, frequency, dampingRatio);
            return;
        }
        if (frequency > 0.0f) {
            if (weld) b2AngularStiffness(stiffness, damping, frequency, dampingRatio, joint->GetBodyA(), joint->GetBodyB());
            else b2LinearStiffness(stiffness, damping, frequency, dampingRatio, joint->GetBodyA(), joint->GetBodyB());
        }
        if (wheel) {
            wheel->SetStiffness(stiffness);
            wheel->SetDamping(damping);
        }
        if (weld) {
            weld->SetStiffness(stiffness);
            weld->SetDamping(damping);
        }
    };
    switch (code) {
    case 7:
        if (revolute) revolute->SetMotorSpeed(value);
        if (prismatic) prismatic->SetMotorSpeed(value);
        if (wheel) wheel->SetMotorSpeed(value);
        break;
    case 10:
        if (revolute) revolute->SetMaxMotorTorque(value);
        if (wheel) wheel->SetMaxMotorTorque(value);
        break;
    case 14:
        if (prismatic) prismatic->SetMaxMotorForce(value);
        break;
    case 15:
        // The length is given in pixels, as reading gives it.
        if (distance && kind == PHYSICS_JOINT_DISTANCE) {
            distance->SetLength(value * s);
            ApplyDistanceSpring(distance, frequency, dampingRatio);
        }
        break;
    case 17:
        if (kind == PHYSICS_JOINT_DISTANCE || wheel || weld) {
            dampingRatio = value;
            respring();
        }
        break;
    case 18:
        if (kind == PHYSICS_JOINT_DISTANCE || wheel || weld) {
            frequency = value;
            respring();
        }
        break;
    case 19:
    case 20:
        if (revolute) {
            // One limit changes and the other is read back in radians. With limits of -45 and 45
            // degrees, a new lower limit of 60 is refused (1.047 > 0.785), so a range that moves
            // up past its old end needs its upper limit set first.
            const float lower = code == 19 ? value * kPhysicsPi / 180.0f : revolute->GetLowerLimit();
            const float upper = code == 20 ? value * kPhysicsPi / 180.0f : revolute->GetUpperLimit();
            if (lower > upper) {
                Physics_Refuse("lower <= upper");
                return;
            }
            revolute->SetLimits(lower, upper);
        }
        break;
    case 21:
        if (revolute) revolute->EnableLimit(value > 0.5f);
        break;
    case 22:
        // Pixels, as reading gives it and as the rope was made.
        if (distance && kind == PHYSICS_JOINT_ROPE) {
            distance->SetMaxLength(value * s);
            distance->SetLength(value * s);
            distance->SetMinLength(0.0f);
        }
        break;
    case 23:
        if (friction) {
            if (value < 0.0f) Physics_Refuse("b2IsValid(torque) && torque >= 0.0f");
            else friction->SetMaxTorque(value);
        }
        break;
    case 24:
        if (friction) {
            if (value < 0.0f) Physics_Refuse("b2IsValid(force) && force >= 0.0f");
            else friction->SetMaxForce(value);
        }
        break;
    default:
        break;
    }
}

void CPhysicsJoint::EnableMotor(bool on)
{
    // No scale is needed, so the world is not checked. Kinds without a motor ignore the call.
    if (!joint) return;
    if (kind == PHYSICS_JOINT_REVOLUTE) static_cast<b2RevoluteJoint*>(joint)->EnableMotor(on);
    else if (kind == PHYSICS_JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(joint)->EnableMotor(on);
    else if (kind == PHYSICS_JOINT_WHEEL) static_cast<b2WheelJoint*>(joint)->EnableMotor(on);
}
