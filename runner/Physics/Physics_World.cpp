/*
 * Runs a Box2D world in step with the room's instances. A frame moves path followers, notes where
 * the bodies stand, steps bodies and particles in slices of the update speed, copies the results
 * back and then handles the gathered contacts; later stages read what earlier ones stored, so the
 * order matters. Instances use pixels and degrees, Box2D metres and radians with the opposite
 * turn, and values are converted between the two here. A second part gives objects collision
 * categories from their event pairs and refreshes the packed filters that the contact filter
 * reads.
 */
#include "Physics/Physics_World.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_Body.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_Particle.h"
#include "Profiler/Profiler_Main.h"
#include "Room/Room_Run.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Event.h"
#include "Run/Run_Stages.h"

namespace {

bool (*g_assertReportOn)() = nullptr;
// The assertion context: emptied at start-up, written nowhere else.
char g_assertContext[256] = "";

}  // namespace

// ---- refused inputs ---------------------------------------------------------------------------

void Physics_InstallAssertHandler(bool (*reportOn)())
{
    g_assertReportOn = reportOn;
    g_assertContext[0] = '\0';
}

bool Physics_Refuse(const char* check)
{
    if (g_assertReportOn && g_assertReportOn()) {
        char text[1024];
        snprintf(text, sizeof text, "%s %s", check, g_assertContext);
        Error_ReportRuntime(text, false);
    }
    return false;
}

bool Physics_Unlocked(const b2World* world)
{
    // A null world gives false silently; a locked one goes through the report and gives false too,
    // because that is what Physics_Refuse returns.
    return world && (!world->IsLocked() || Physics_Refuse("IsLocked() == false"));
}

// ---- the contact filter ----------------------------------------------------------------------

bool CRunnerContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b)
{
    const b2Filter& fa = a->GetFilterData();
    const b2Filter& fb = b->GetFilterData();
    // A shared non-zero group index settles the matter before the masks: a positive one lets the
    // pair collide, a negative one keeps it apart. Otherwise both fixtures must accept each other,
    // so one mask lacking the other's bit is enough to stop the contact.
    if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
    return (Physics_FilterCategory(a) & Physics_FilterMask(b)) != 0 &&
           (Physics_FilterCategory(b) & Physics_FilterMask(a)) != 0;
}

// ---- life -------------------------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float scale, int32_t updateSpeed)
{
    Construct(scale, updateSpeed, 10, b2Vec2(0.0f, 10.0f));
}

CPhysicsWorld::CPhysicsWorld(const CPhysicsWorld& source)
{
    Construct(source.m_scale, source.m_updateSpeed, source.m_iterations, source.m_world->GetGravity());
}

void CPhysicsWorld::Construct(float scale, int32_t updateSpeed, int32_t iterations, b2Vec2 gravity)
{
    m_contactCapacity = 10;
    m_contacts = std::make_unique<PHYSICS_CONTACT[]>(static_cast<size_t>(m_contactCapacity));
    m_world = std::make_unique<b2World>(gravity);
    // Forces stay over the sub-steps of a frame and are cleared after them.
    m_world->SetAutoClearForces(false);
    m_particles = std::make_unique<CPhysicsParticles>(this);
    SetIterations(iterations);
    SetUpdateSpeed(updateSpeed);
    m_scale = scale;
    m_listener = std::make_unique<CRunnerContactListener>(this);
    m_world->SetContactListener(m_listener.get());
    m_world->SetContactFilter(&m_filter);
    m_debug = std::make_unique<CPhysicsDebugRender>(this);
    m_world->SetDebugDraw(m_debug.get());
}

CPhysicsWorld::~CPhysicsWorld()
{
    m_particles->Clear();
    m_world->SetContactListener(nullptr);
    // Every body of this world goes with it, whichever room is current, so
    // no instance keeps a body in a deleted world.
    DetachInstances();
    for (b2Joint* j = m_world->GetJointList(); j;) {
        b2Joint* next = j->GetNext();
        if (CPhysicsJoint* record = PhysicsJoint_FindByJoint(j)) PhysicsJoint_Delete(this, record->id);
        j = next;
    }
    m_world->SetDebugDraw(nullptr);
    // Reset by hand because members are destroyed in reverse order of declaration: the filter,
    // listener and debug renderer would otherwise go before the world, which holds bare pointers
    // to them.
    m_world.reset();
}

void CPhysicsWorld::DetachInstances()
{
    for (b2Body* body = m_world->GetBodyList(); body;) {
        b2Body* next = body->GetNext();
        // The instance must also point back at this very body; freeing through one that holds
        // another body would free the wrong one.
        CInstance* instance = Physics_BodyInstance(body);
        // Freeing a body deletes its joints, never another body.
        if (instance && instance->physicsObject && instance->physicsObject->body == body)
            Physics_FreeInstanceBody(instance);
        body = next;
    }
}

void CPhysicsWorld::SetGravity(float x, float y)
{
    if (!Physics_Finite(b2Vec2(x, y))) {
        Physics_Refuse("gravity.IsValid()");
        return;
    }
    m_world->SetGravity(b2Vec2(x, y));
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
        // Box2D does not simulate sleeping bodies, so one resting under the old gravity would stay
        // put until something else woke it. Static and kinematic bodies ignore gravity.
        if (body->GetType() == b2_dynamicBody && !body->IsAwake()) body->SetAwake(true);
    }
}

CPhysicsWorld* Physics_CurrentWorld() { return RunRoom ? RunRoom->physicsWorld : nullptr; }

// ---- the frame ---------------------------------------------------------------------------------

int CPhysicsWorld::SubSteps(int32_t updateSpeed, int32_t rate, float* lengths, int capacity)
{
    if (rate <= 0 || updateSpeed <= 0) return 0;
    float f = static_cast<float>(updateSpeed) / static_cast<float>(rate);
    const float dt = 1.0f / static_cast<float>(updateSpeed);
    int n = 0;
    // With update speed 60 and rate 24, f starts at 2.5 and gives lengths of 1/60, 1/60 and
    // 0.5/60, together 1/24 second. n goes on counting past capacity, so the result can be larger
    // than the number of lengths written.
    while (f > 0.0f) {
        if (n < capacity) lengths[n] = f > 1.0f ? dt : f * dt;
        ++n;
        f -= 1.0f;
    }
    return n;
}

void CPhysicsWorld::Update(int32_t rate, bool anyPath)
{
    if (rate <= 0) return;
    if (anyPath) SyncInstancePositions();
    // Paths have already advanced here, so a pause stops the simulation but not the path
    // followers. Forces applied before or during it are kept, since ClearForces is not reached.
    if (m_paused) return;
    StoreBodyPositions();
    if (m_updateSpeed > 0) {
        float f = static_cast<float>(m_updateSpeed) / static_cast<float>(rate);
        const float dt = 1.0f / static_cast<float>(m_updateSpeed);
        // The same cut as in SubSteps: whole slices while f is above 1, then the rest scaled by f.
        // Particles follow the bodies slice by slice, so both cover the same time.
        while (f > 0.0f) {
            m_world->Step(f > 1.0f ? dt : f * dt, m_iterations, m_iterations);
            m_particles->Step(f > 1.0f ? dt : f * dt);
            f -= 1.0f;
        }
    }
    m_world->ClearForces();
    // Instances get their new places before the contacts are processed, so collision events see
    // where the step left them.
    UpdateInstancesFromBodies();
    ProcessContacts();
}

void PhysicsWorldUpdate(CPhysicsWorld* world, int32_t rate, bool anyPath)
{
    const ProfileSection section(PROFILE_PHYSICS_WORLD_UPDATE);
    if (world) world->Update(rate, anyPath);
}

void CPhysicsWorld::SyncInstancePositions()
{
    if (!RunRoom) return;
    for (CInstance* instance = RunRoom->instances.head; instance;) {
        CInstance* next = instance->listNext;
        if (instance->path_index >= 0) {
            if (instance->StepPath()) Perform_Event(instance, instance, EVENT_OTHER, 8);
            CPhysicsObject* p = instance->physicsObject;
            // Dynamic bodies are left to the solver; only static and kinematic ones follow the
            // path. The world check is needed because the instance list is the current room's,
            // while this world may belong to another.
            if (p && p->world == this && p->body->GetType() != b2_dynamicBody)
                p->SetPosition(instance->x * m_scale, instance->y * m_scale);
        }
        instance = next;
    }
}

void CPhysicsWorld::StoreBodyPositions()
{
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        if (!instance || !instance->physicsObject) continue;
        instance->physicsObject->previousX = body->GetPosition().x;
        instance->physicsObject->previousY = body->GetPosition().y;
    }
}

namespace {

bool BodyFinite(const b2Body* body)
{
    return Physics_Finite(body->GetPosition()) && Physics_Finite(body->GetAngle()) &&
           Physics_Finite(body->GetLinearVelocity()) && Physics_Finite(body->GetAngularVelocity());
}

}  // namespace

// A step that gave a body no finite position or velocity (a force or a size
// past the float range) is reported, and the body goes back to where it was
// before the step, at rest; its instance keeps its place.
void CPhysicsWorld::StopBody(b2Body* body, CInstance* instance)
{
    Console_Release()->Output("Physics: the step gave instance %d of %s no finite position or speed; its body "
                              "is stopped\n",
                              static_cast<int>(instance->id), Object_GetName(instance->object_index));
    // Three places are tried in turn: the stored position, the instance's own place in metres, and
    // the world's origin. SetTransform below thus gets finite values whichever of them was broken.
    const CPhysicsObject* p = instance->physicsObject;
    b2Vec2 at(p->previousX, p->previousY);
    if (!Physics_Finite(at)) at.Set(instance->x * m_scale, instance->y * m_scale);
    // Degrees to radians with the sign turned, the reverse of UpdateInstancesFromBodies: 90
    // degrees becomes about -1.571.
    float angle = instance->image_angle * -kPhysicsPi / 180.0f;
    if (!Physics_Finite(at)) at.SetZero();
    if (!Physics_Finite(angle)) angle = 0.0f;
    body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    body->SetAngularVelocity(0.0f);
    body->SetTransform(at, angle);
}

void CPhysicsWorld::UpdateInstancesFromBodies()
{
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        if (!instance || !instance->physicsObject) continue;
        if (!BodyFinite(body)) {
            StopBody(body, instance);
            continue;
        }
        const float a = body->GetAngle();
        float ox = instance->physicsObject->offsetX;
        float oy = instance->physicsObject->offsetY;
        // The offset is in pixels in the body's own frame and turns with it: at a quarter turn (4,
        // 0) becomes (0, 4). rx holds the new x back because the line for oy still needs the old
        // ox.
        if (ox != 0.0f || oy != 0.0f) {
            const float c = std::cos(a);
            const float s = std::sin(a);
            const float rx = ox * c - oy * s;
            oy = ox * s + oy * c;
            ox = rx;
        }
        const float x = body->GetPosition().x / m_scale + ox;
        const float y = body->GetPosition().y / m_scale + oy;
        const float angle = a * -180.0f / kPhysicsPi;
        // A body at rest leaves its instance as it is: nothing to mark.
        if (x == instance->x && y == instance->y && angle == instance->image_angle) continue;
        instance->x = x;
        instance->y = y;
        instance->SetImageAngle(angle);
        instance->bboxDirty = true;
        Collision_MarkDirty(instance);
    }
}

// ---- categories --------------------------------------------------------------------------------

int32_t CPhysicsWorld::Partners(int32_t objectIndex, int32_t* out, int32_t capacity) const
{
    int32_t n = 0;
    // Counts beyond capacity without writing, so a null buffer with capacity 0 just yields the
    // number of partners. An object paired with itself matches the first branch alone and is
    // counted once.
    auto take = [&](int32_t a, int32_t b) {
        int32_t partner = -2;
        if (a == objectIndex) partner = b;
        else if (b == objectIndex) partner = a;
        if (partner == -2 || partner == -1) return;
        if (n < capacity) out[n] = partner;
        ++n;
    };
    if (g_CollisionPairCount > 0 || !g_CollisionSpatialTree) {
        for (int32_t i = 0; i < g_CollisionPairCount; ++i) take(g_CollisionPairs[i].first, g_CollisionPairs[i].second);
        return n;
    }
    // With the spatial tree serving collisions no pairs are listed: the same
    // pairs in the same order (ascending first, then second), found here.
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        // Starting at i visits each unordered pair once, an object with itself included; a handler
        // on either side makes the pair.
        for (int32_t j = i; j < g_ObjectCount; ++j) {
            if (!Object_Exists(i) || !Object_Exists(j)) continue;
            if (Event_FindHandler(i, EVENT_COLLISION, j, nullptr) || Event_FindHandler(j, EVENT_COLLISION, i, nullptr))
                take(i, j);
        }
    }
    return n;
}

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex)
{
    // Every body of an object gets the same answer while the pairs stay as
    // they are (a failed assignment is made, and reported, again each time).
    if (m_categoryPairs != g_CollisionPairs || m_categoryPairCount != g_CollisionPairCount) {
        // The answers depend on the pairs, so a new list address or length drops them. The slots
        // in m_categories stay, and an owner that has one finds it again.
        m_objectCategories.clear();
        m_categoryPairs = g_CollisionPairs;
        m_categoryPairCount = g_CollisionPairCount;
    }
    if (auto known = m_objectCategories.find(objectIndex); known != m_objectCategories.end()) return known->second;
    const int32_t slot = AssignCategorySlot(objectIndex);
    if (slot >= 0 || m_lastHadNoPartner) m_objectCategories[objectIndex] = slot;
    return slot;
}

int32_t CPhysicsWorld::AssignCategorySlot(int32_t objectIndex)
{
    m_lastHadNoPartner = false;
    std::vector<int32_t> partners(64);
    int32_t count = Partners(objectIndex, partners.data(), static_cast<int32_t>(partners.size()));
    if (count > static_cast<int32_t>(partners.size())) {
        partners.resize(static_cast<size_t>(count));
        count = Partners(objectIndex, partners.data(), count);
    }
    if (count == 0) {
        m_lastHadNoPartner = true;
        return -1;
    }
    // Children that share all their parent's pairs share its category.
    int32_t owner = objectIndex;
    // Climbs while the parent has the same number of partners. With 3 for the child, 3 for its
    // parent and 2 for the grandparent, the parent becomes the owner. The bound ends the walk even
    // if the parent links form a ring.
    for (int guard = 0; guard < 1 << 16; ++guard) {
        CObject* object = Object_FindByIndex(owner);
        if (!object || !object->parent || !Object_Exists(object->parent->index)) break;
        if (Partners(object->parent->index, nullptr, 0) != count) break;
        owner = object->parent->index;
    }
    int slot = -1;
    for (int i = 0; i < kPhysicsCategories && slot < 0; ++i) {
        if (m_categories[i].object == owner) return i;
    }
    for (int i = 0; i < kPhysicsCategories; ++i) {
        if (m_categories[i].object == -1) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        char text[512];
        snprintf(text, sizeof text, kPhysicsCategoryError, Object_GetName(owner));
        Error_ReportRuntime(text, false);
        return -1;
    }
    PHYSICS_CATEGORY& c = m_categories[slot];
    c.object = owner;
    c.bit = 1u << slot;
    c.mask = 0;
    // The link is written on both sides, because ShouldCollide asks both masks. If the partner
    // holds slot 0 and the new category takes slot 1, the new bit is 2, its mask becomes 1 and
    // slot 0's mask gains 2. object and bit are set beforehand so that an owner paired with itself
    // finds its own slot.
    for (int32_t p = 0; p < count; ++p) {
        for (PHYSICS_CATEGORY& s : m_categories) {
            if (s.object != partners[static_cast<size_t>(p)] || s.object == -1) continue;
            c.mask |= s.bit;
            s.mask |= c.bit;
        }
    }
    // Bodies made earlier may still carry masks without the new bit until RefreshCollisionFilters
    // runs.
    m_filtersStale = true;
    return slot;
}

void CPhysicsWorld::RefreshCollisionFilters()
{
    // Masks only change when a category is made: bodies made since then
    // already carry the current masks.
    if (!m_filtersStale) return;
    m_filtersStale = false;
    for (b2Body* body = m_world->GetBodyList(); body; body = body->GetNext()) {
        CInstance* instance = Physics_BodyInstance(body);
        if (!instance || !instance->physicsObject || instance->physicsObject->category < 0) continue;
        const PHYSICS_CATEGORY& c = m_categories[instance->physicsObject->category];
        const uintptr_t packed = Physics_PackFilter(c.bit, c.mask);
        for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
            if (f->GetUserData().pointer == packed) continue;
            f->GetUserData().pointer = packed;
            // Box2D does not notice a change of user data, so it has to be told to filter the
            // fixture's contacts again. Fixtures whose packed value is unchanged were skipped
            // above to spare that work.
            f->Refilter();
        }
    }
}
