
/*
 * Collects the contacts Box2D reports and later turns them into collision events for the instances
 * on both sides. The listener hands contacts to PushContact, which keeps one record per fixture
 * pair and adds further manifolds to it. ProcessContacts then pops the records, last one first,
 * and raises an event for each of the two instances. While those events run, m_currentContact
 * points to the record, and the point and normal queries read from it. Records hold bare fixture
 * pointers, so a fixture has to pass through ForgetFixture before it is destroyed.
 */
#include "Code/Code_Console.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_World.h"
#include "Run/Run_Event.h"

namespace {

// Not null after Physics_SetCollisionEventHook either, so ProcessContacts calls it without a test.
PhysicsEventFn g_performEvent = Perform_Event;

// One key per fixture pair, whichever order the contact names them in.
uint64_t PairKey(const b2Fixture* a, const b2Fixture* b)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    const uint64_t lo = x < y ? x : y;
    const uint64_t hi = x < y ? y : x;
    // Different pairs can still mix to one key, so a hit in m_contactIndex has to be confirmed
    // with SamePair.
    return lo * 0x9E3779B97F4A7C15ull ^ (hi + 0x632BE59BD9B4E019ull + (lo << 6) + (lo >> 2));
}

bool SamePair(const PHYSICS_CONTACT& c, const b2Fixture* a, const b2Fixture* b)
{
    return (c.fixtureA == a && c.fixtureB == b) || (c.fixtureA == b && c.fixtureB == a);
}

}  // namespace

void Physics_SetCollisionEventHook(PhysicsEventFn hook) { g_performEvent = hook ? hook : Perform_Event; }

void CRunnerContactListener::BeginContact(b2Contact* contact)
{
    // Box2D does not solve sensor contacts, so PostSolve never comes for them and the start of the
    // overlap is where they are recorded. Solid contacts wait for PostSolve; pushing them here as
    // well would add an extra manifold.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) m_world->PushContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { m_world->PushContact(contact); }

void CPhysicsWorld::PushContact(b2Contact* contact)
{
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    b2WorldManifold world;
    // The manifold is in body coordinates, so the world points are worked out now, with the
    // transforms of this moment.
    world.Initialize(contact->GetManifold(), a->GetBody()->GetTransform(), a->GetShape()->m_radius,
                     b->GetBody()->GetTransform(), b->GetShape()->m_radius);
    // The first record of the pair in the stack; a pair that was blanked out
    // (a fixture forgotten) no longer matches, as in a search of the records.
    const uint64_t key = PairKey(a, b);
    int32_t at = -1;
    auto found = m_contactIndex.find(key);
    if (found != m_contactIndex.end()) {
        if (found->second < m_contactCount && SamePair(m_contacts[found->second], a, b)) {
            at = found->second;
        } else {
            // Two pairs with one key: the records are searched.
            for (int32_t i = 0; i < m_contactCount && at < 0; ++i) {
                if (SamePair(m_contacts[i], a, b)) at = i;
            }
        }
    }
    if (at >= 0) {
        PHYSICS_CONTACT& record = m_contacts[at];
        // A full record drops the extra manifold with a warning; the pair keeps its record and so
        // still gets its events.
        if (record.manifoldCount >= kPhysicsMaxManifolds) {
            Console_Release()->Output(kPhysicsManifoldWarning);
            return;
        }
        record.manifolds[record.manifoldCount] = *contact->GetManifold();
        record.worldManifolds[record.manifoldCount] = world;
        ++record.manifoldCount;
        return;
    }
    if (m_contactCount >= m_contactCapacity) {
        const int32_t capacity = m_contactCapacity + 10;
        auto grown = std::make_unique<PHYSICS_CONTACT[]>(static_cast<size_t>(capacity));
        for (int32_t i = 0; i < m_contactCount; ++i) grown[i] = m_contacts[i];
        // This frees the old array, so pointers to records taken before a push may dangle; the
        // reference to the new record is taken only afterwards.
        m_contacts = std::move(grown);
        m_contactCapacity = capacity;
    }
    PHYSICS_CONTACT& record = m_contacts[m_contactCount];
    // The slot may hold a popped record, so the count restarts at 1 and older manifolds beyond it
    // are ignored.
    record.manifoldCount = 1;
    record.fixtureA = a;
    record.fixtureB = b;
    record.manifolds[0] = *contact->GetManifold();
    record.worldManifolds[0] = world;
    // With a shared key the newest pair takes the entry; the displaced one is still found by the
    // search above.
    m_contactIndex[key] = m_contactCount;
    ++m_contactCount;
}

PHYSICS_CONTACT* CPhysicsWorld::PopContact()
{
    if (m_contactCount <= 0) return nullptr;
    --m_contactCount;
    return &m_contacts[m_contactCount];
}

void CPhysicsWorld::ProcessContacts()
{
    // The index holds positions in the stack, which mean nothing once the records are popped.
    m_contactIndex.clear();
    while (PHYSICS_CONTACT* record = PopContact()) {
        if (!record->fixtureA || !record->fixtureB) continue;
        b2Body* bodyA = record->fixtureA->GetBody();
        b2Body* bodyB = record->fixtureB->GetBody();
        CInstance* a = Physics_BodyInstance(bodyA);
        CInstance* b = Physics_BodyInstance(bodyB);
        if (!a || !b) continue;
        // A popped record stays valid until the next push: events cannot step.
        m_currentContact = record;
        // Both object indices are read before any event runs, so the second event does not depend
        // on what the first did to the instances.
        const int32_t objectA = a->object_index;
        const int32_t objectB = b->object_index;
        g_performEvent(a, b, EVENT_COLLISION, objectB);
        // The first event may have removed the pair's fixtures or bodies.
        if (record->fixtureA && record->fixtureB) g_performEvent(b, a, EVENT_COLLISION, objectA);
        m_currentContact = nullptr;
    }
}

void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture)
{
    for (int32_t i = 0; i < m_contactCount; ++i) {
        // Blanking instead of removing keeps the other records at the positions stored in
        // m_contactIndex.
        if (m_contacts[i].fixtureA == fixture) m_contacts[i].fixtureA = nullptr;
        if (m_contacts[i].fixtureB == fixture) m_contacts[i].fixtureB = nullptr;
    }
    // The record being reported too: its events must not read a freed fixture.
    if (m_currentContact) {
        // Popping left this record beyond m_contactCount, where the loop above does not reach.
        if (m_currentContact->fixtureA == fixture) m_currentContact->fixtureA = nullptr;
        if (m_currentContact->fixtureB == fixture) m_currentContact->fixtureB = nullptr;
    }
}

// ---- contact point queries ----------------------------------------------------------------------

namespace {

bool InContact(const PHYSICS_CONTACT* c, const CInstance* instance)
{
    // Only the two instances of the reported pair get an answer, and neither does once one of its
    // fixtures is forgotten.
    if (!c || !instance || !c->fixtureA || !c->fixtureB) return false;
    return Physics_BodyInstance(c->fixtureA->GetBody()) == instance ||
           Physics_BodyInstance(c->fixtureB->GetBody()) == instance;
}

// The manifold holding point n and the point's index in it; -1 when none.
int32_t ManifoldOf(const PHYSICS_CONTACT* c, int32_t n, int32_t* point)
{
    // Points are numbered across the manifolds in order. With manifolds of 2 and 1 points, n = 2
    // gives manifold 1, point 0; n = 3 or a negative n gives -1.
    int32_t before = 0;
    for (int32_t i = 0; i < c->manifoldCount; ++i) {
        const int32_t count = c->manifolds[i].pointCount;
        if (n >= before && n < before + count) {
            *point = n - before;
            return i;
        }
        before += count;
    }
    return -1;
}

}  // namespace

int32_t CPhysicsWorld::GetContactPointCount(CInstance* instance) const
{
    if (!InContact(m_currentContact, instance)) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < m_currentContact->manifoldCount; ++i) n += m_currentContact->manifolds[i].pointCount;
    return n;
}

// Dividing by the scale turns metres into room pixels: at 0.1, a point at 3 m is at 30. On false,
// x and y are left as they were.
bool CPhysicsWorld::GetContactPoint(CInstance* instance, int32_t n, float* x, float* y) const
{
    if (!InContact(m_currentContact, instance)) return false;
    int32_t point = 0;
    const int32_t i = ManifoldOf(m_currentContact, n, &point);
    if (i < 0) return false;
    *x = m_currentContact->worldManifolds[i].points[point].x / m_scale;
    *y = m_currentContact->worldManifolds[i].points[point].y / m_scale;
    return true;
}

// The normal is a direction, so it is not scaled. The points of one manifold share it, and it runs
// from the contact's fixture A to B whichever instance asks.
bool CPhysicsWorld::GetContactNormal(CInstance* instance, int32_t n, float* x, float* y) const
{
    if (!InContact(m_currentContact, instance)) return false;
    int32_t point = 0;
    const int32_t i = ManifoldOf(m_currentContact, n, &point);
    if (i < 0) return false;
    *x = m_currentContact->worldManifolds[i].normal.x;
    *y = m_currentContact->worldManifolds[i].normal.y;
    return true;
}
