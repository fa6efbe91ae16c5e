// An instance's body: the Box2D body it owns in the world of the room that
// was current when it was made, where the instance sits relative to the body
// origin, the previous position and the fixtures bound to it by per-instance
// index (from 0 in binding order, never reused).
//
// Forces, impulses and torque act on dynamic bodies only; static and
// kinematic ones are neither moved nor woken. Positions are metres, angles
// of the setters degrees.
//
// Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <map>

class CInstance;
class CPhysicsWorld;

// Whether Box2D can give the dynamic body rotation (its inertia about the
// centre a positive float); false is reported.
bool Physics_RotationAcceptable(const b2Body* body);

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, float offsetX, float offsetY, int32_t category);

    int32_t AddFixture(b2Fixture* fixture);
    bool RemoveFixture(int32_t index);
    b2Fixture* Fixture(int32_t index) const;
    // Deletes the body's joints and the body; empties the fixture map.
    void Free();

    void ApplyForce(b2Vec2 point, b2Vec2 force);
    void ApplyImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyLocalForce(b2Vec2 point, b2Vec2 force);
    void ApplyLocalImpulse(b2Vec2 point, b2Vec2 impulse);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    // Refused (reported) when Box2D could not take the values.
    bool SetMassProperties(float mass, float centreX, float centreY, float inertia);

    float GetDensity(int32_t index) const;
    float GetFriction(int32_t index) const;
    float GetRestitution(int32_t index) const;
    void SetDensity(int32_t index, float density);
    void SetFriction(int32_t index, float friction);
    void SetRestitution(int32_t index, float restitution);

    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetAngularVelocity(float degreesPerSecond);
    void SetLinearVelocity(float x, float y);
    void Wake();

    // Draws its fixtures and joints in room pixels (k = 1 / scale).
    void DebugDraw(float k);

    CPhysicsWorld* world;
    b2Body* body;
    float offsetX;
    float offsetY;
    float previousX;
    float previousY;
    int32_t category;
    int32_t fixtureCounter = 0;
    std::map<int32_t, b2Fixture*> fixtures;
};

// Binds the fixture to every live instance of the target (self as both self
// and other); the fixture index of the last one bound, or -1.
int32_t PhysicsFixture_Bind(CInstance* self, int32_t fixtureId, int32_t target, float offsetX, float offsetY);

// The instance services: the body freed in its own world, the pointer cleared.
void Physics_FreeInstanceBody(CInstance* instance);
