// Joints between the bodies of two instances, kept by id (from 1, never
// reused) in one program-wide map, read and written through value codes.
//
// Box2D 2.4 forms: springs take a stiffness and damping where scripts give a
// frequency in hertz and a damping ratio; both are kept so that reading gives
// back what was set. The rope joint is a distance joint held between length 0
// and its maximum length without a spring, and keeps the rope's kind (10) for
// the value codes and the gear test.
//
// Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CPhysicsWorld;
class CPhysicsObject;

// Joint kinds by the numbers of the value codes.
enum : int32_t {
    PHYSICS_JOINT_REVOLUTE = 1,
    PHYSICS_JOINT_PRISMATIC = 2,
    PHYSICS_JOINT_DISTANCE = 3,
    PHYSICS_JOINT_PULLEY = 4,
    PHYSICS_JOINT_GEAR = 6,
    PHYSICS_JOINT_WHEEL = 7,
    PHYSICS_JOINT_WELD = 8,
    PHYSICS_JOINT_FRICTION = 9,
    PHYSICS_JOINT_ROPE = 10,
};

struct CPhysicsJoint {
    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    float frequency = 0.0f;     // hertz (distance, wheel, weld)
    float dampingRatio = 0.0f;  // (distance, wheel, weld)

    double GetValue(int32_t code) const;
    void SetValue(int32_t code, float value);
    void EnableMotor(bool on);
};

CPhysicsJoint* PhysicsJoint_Find(int32_t id);
CPhysicsJoint* PhysicsJoint_FindByJoint(const b2Joint* joint);
bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id);
void PhysicsJoint_ClearAll();
int32_t PhysicsJoint_LastId();

// The creation calls: positions in pixels, converted with the world's scale;
// the new id, or -1 when refused (reported).
int32_t Physics_CreateDistanceJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                    float x2, float y2, bool collide);
int32_t Physics_CreateRopeJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x1, float y1,
                                float x2, float y2, float maxLength, bool collide);
int32_t Physics_CreateRevoluteJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float lowerDegrees, float upperDegrees, bool limit, float maxTorque,
                                    float speed, bool motor, bool collide);
int32_t Physics_CreatePrismaticJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                     float axisX, float axisY, float lower, float upper, bool limit,
                                     float maxForce, float speed, bool motor, bool collide);
int32_t Physics_CreatePulleyJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float gx1, float gy1,
                                  float gx2, float gy2, float ax1, float ay1, float ax2, float ay2, float ratio,
                                  bool collide);
int32_t Physics_CreateWheelJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                 float axisX, float axisY, bool motor, float maxTorque, float speed,
                                 float frequency, float dampingRatio, bool collide);
int32_t Physics_CreateWeldJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                float referenceDegrees, float frequency, float dampingRatio, bool collide);
int32_t Physics_CreateFrictionJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                    float maxForce, float maxTorque, bool collide);
// Refused (-1, no report) unless both joints are revolute or prismatic.
int32_t Physics_CreateGearJoint(CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1,
                                CPhysicsJoint* j2, float ratio);
