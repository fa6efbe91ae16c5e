// The physics world of a room: one Box2D world with the runner's units around
// it (a pixel-to-metre scale, degrees on the script side), the frame step cut
// into sub-steps of the update speed, a pause switch, 32 collision categories
// made from the objects' collision events, the contact stack that turns
// contacts into collision events, debug drawing and the particle system.
//
// A room that switches physics on owns one CPhysicsWorld (made, copied and
// deleted through the room services). Bodies belong to instances
// (CPhysicsObject, Physics_Body.h); fixtures and joints are kept by id in
// program-wide maps (Physics_Fixture.h, Physics_Joint.h).
//
// Box2D checks its inputs with assert(), which ends the program. Every value
// that can reach such a check is checked here first: a refused call makes
// nothing and, while the assertion report is on ("-debug", "Debug" of
// options.ini), reports the failed check as a runtime error (not fatal).
// Nothing touches a world while it is locked inside its step.
//
// Collision filters: Box2D's filter holds 16-bit categories. The runner's
// 32-bit category and mask of a fixture live in its user data and a contact
// filter of our own reads them, keeping the group-index rule.
//
// Main thread only; the contact listener runs inside b2World::Step.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

class CInstance;
class CPhysicsObject;
class CPhysicsFixture;
class CPhysicsParticles;
class CRoom;

// π as the runner uses it (single precision).
constexpr float kPhysicsPi = 3.1415927f;
constexpr int kPhysicsCategories = 32;
constexpr int kPhysicsMaxManifolds = 8;

// Report texts.
inline constexpr const char kPhysicsCategoryError[] =
    "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
    "overheads where possible.";
inline constexpr const char kPhysicsManifoldWarning[] = "WARNING: Too many manifolds in collision\n";

struct PHYSICS_CATEGORY {
    int32_t object = -1;  // -1: free
    uint32_t bit = 0;
    uint32_t mask = 0;
};

// One fixture pair's contact reports of a frame.
struct PHYSICS_CONTACT {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;  // null once forgotten
    b2Fixture* fixtureB = nullptr;
    b2Manifold manifolds[kPhysicsMaxManifolds];
    b2WorldManifold worldManifolds[kPhysicsMaxManifolds];
};

// The fixture user data: the runner's category bits (low word) and mask.
inline uintptr_t Physics_PackFilter(uint32_t category, uint32_t mask)
{
    return static_cast<uintptr_t>((static_cast<uint64_t>(mask) << 32) | category);
}
inline uint32_t Physics_FilterCategory(const b2Fixture* f)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(const_cast<b2Fixture*>(f)->GetUserData().pointer) & 0xFFFFFFFFu);
}
inline uint32_t Physics_FilterMask(const b2Fixture* f)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(const_cast<b2Fixture*>(f)->GetUserData().pointer) >> 32);
}
inline CInstance* Physics_BodyInstance(const b2Body* body)
{
    return body ? reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

class CPhysicsWorld;

class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse*) override;

private:
    CPhysicsWorld* m_world;
};

class CRunnerContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* world) : m_world(world) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;

private:
    float K() const;
    CPhysicsWorld* m_world;
};

// The most steps a second and solver iterations a step a world takes (the
// update speed and iterations game code asks for past them are refused):
// one frame of a billion sub-steps or iterations would never end. A world
// made at a faster room speed steps at the most; a frame simulates the same
// time either way, in fewer, longer sub-steps.
constexpr int32_t kMaxPhysicsUpdateSpeed = 1200;
constexpr int32_t kMaxPhysicsIterations = 100;

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    // Scale, update speed, iterations and gravity of the source; nothing else.
    explicit CPhysicsWorld(const CPhysicsWorld& source);
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
    ~CPhysicsWorld();

    b2World* World() { return m_world.get(); }
    const b2World* World() const { return m_world.get(); }
    float Scale() const { return m_scale; }
    void SetScale(float scale) { m_scale = scale; }
    int32_t UpdateSpeed() const { return m_updateSpeed; }
    // At most kMaxPhysicsUpdateSpeed (a faster speed steps at that).
    void SetUpdateSpeed(int32_t speed) { m_updateSpeed = speed < kMaxPhysicsUpdateSpeed ? speed : kMaxPhysicsUpdateSpeed; }
    int32_t Iterations() const { return m_iterations; }
    // At most kMaxPhysicsIterations.
    void SetIterations(int32_t iterations)
    {
        m_iterations = iterations < kMaxPhysicsIterations ? iterations : kMaxPhysicsIterations;
    }
    bool Paused() const { return m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }
    // Wakes the sleeping dynamic bodies when the gravity is not zero.
    void SetGravity(float x, float y);

    // One frame: path sync, sub-steps, copy-back and collision events.
    void Update(int32_t rate, bool anyPath);
    // The sub-step lengths one frame at this rate would take (tests).
    static int SubSteps(int32_t updateSpeed, int32_t rate, float* lengths, int capacity);

    // ---- categories ----
    int32_t AssignCollisionCategory(int32_t objectIndex);
    // Re-applies every categorised body's filter when masks grew since the
    // last time.
    void RefreshCollisionFilters();
    const PHYSICS_CATEGORY& Category(int i) const { return m_categories[i]; }

    // ---- bodies (Physics_Body.cpp) ----
    // The fixture index on the instance, or -1.
    int32_t CreateBody(CPhysicsFixture* fixture, CInstance* instance, float offsetX, float offsetY);
    void DestroyBody(CPhysicsObject* object);
    // Frees every body of this world and clears its instance's pointer.
    void DetachInstances();
    bool TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle);

    // ---- contacts (Physics_Contact.cpp) ----
    void PushContact(b2Contact* contact);
    PHYSICS_CONTACT* PopContact();
    void ProcessContacts();
    void ForgetFixture(const b2Fixture* fixture);
    int32_t ContactCount() const { return m_contactCount; }
    const PHYSICS_CONTACT* Contact(int32_t i) const { return i >= 0 && i < m_contactCount ? &m_contacts[i] : nullptr; }
    const PHYSICS_CONTACT* CurrentContact() const { return m_currentContact; }
    void SetCurrentContact(PHYSICS_CONTACT* contact) { m_currentContact = contact; }
    int32_t GetContactPointCount(CInstance* instance) const;
    bool GetContactPoint(CInstance* instance, int32_t n, float* x, float* y) const;
    bool GetContactNormal(CInstance* instance, int32_t n, float* x, float* y) const;

    // ---- drawing (Physics_Debug.cpp) ----
    void DrawDebug(uint32_t scriptFlags);

    // ---- particles (Physics_Particle.cpp) ----
    CPhysicsParticles& Particles() { return *m_particles; }

private:
    void Construct(float scale, int32_t updateSpeed, int32_t iterations, b2Vec2 gravity);
    void SyncInstancePositions();
    void StoreBodyPositions();
    void UpdateInstancesFromBodies();
    void StopBody(b2Body* body, CInstance* instance);
    // The partners of an object in collision-pair order.
    int32_t Partners(int32_t objectIndex, int32_t* out, int32_t capacity) const;
    int32_t AssignCategorySlot(int32_t objectIndex);

    std::unique_ptr<PHYSICS_CONTACT[]> m_contacts;
    int32_t m_contactCount = 0;
    int32_t m_contactCapacity = 0;
    PHYSICS_CONTACT* m_currentContact = nullptr;
    // Which record holds a fixture pair this frame (the stack's search).
    std::unordered_map<uint64_t, int32_t> m_contactIndex;
    std::unique_ptr<b2World> m_world;
    std::unique_ptr<CPhysicsParticles> m_particles;
    std::unique_ptr<CPhysicsDebugRender> m_debug;
    std::unique_ptr<CRunnerContactListener> m_listener;
    CRunnerContactFilter m_filter;
    int32_t m_updateSpeed = 0;
    int32_t m_iterations = 10;
    float m_scale = 0.0f;
    bool m_paused = false;
    bool m_filtersStale = false;
    PHYSICS_CATEGORY m_categories[kPhysicsCategories];
    // The category each object got, for the pair list it was found in.
    std::unordered_map<int32_t, int32_t> m_objectCategories;
    const void* m_categoryPairs = nullptr;
    int32_t m_categoryPairCount = -1;
    bool m_lastHadNoPartner = false;
};

// The run room's world, null when it has none.
CPhysicsWorld* Physics_CurrentWorld();

// How the contacts' collision events are performed (Perform_Event; tests
// record them). Null puts Perform_Event back.
using PhysicsEventFn = void (*)(CInstance* self, CInstance* other, int type, int subEvent);
void Physics_SetCollisionEventHook(PhysicsEventFn hook);

// One frame of the room's world: rate is the frames per second of the game.
void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t rate, bool anyPath);

// ---- refused inputs -------------------------------------------------------------------

// The assertion report: on while the answer of the installed test is true.
void Physics_InstallAssertHandler(bool (*reportOn)());
// A check that Box2D would make failed: reported as "<check> <context>" (not
// fatal) while the report is on. Always false, for "return Physics_Refuse(...)".
bool Physics_Refuse(const char* check);
inline bool Physics_Finite(float v) { return v == v && v - v == 0.0f; }
inline bool Physics_Finite(b2Vec2 v) { return Physics_Finite(v.x) && Physics_Finite(v.y); }
// False (reported) while the world is inside its step.
bool Physics_Unlocked(const b2World* world);
