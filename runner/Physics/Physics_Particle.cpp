/*
 * Keeps particles as parallel arrays sharing one index, and moves them with its own small solver
 * instead of as Box2D bodies. Groups are slots, each describing one contiguous range of those
 * arrays, and each particle names its slot or -1. Destroying only marks a particle; the next Step
 * first compacts the arrays, which shifts indices and rebuilds the ranges, then applies gravity,
 * pair pushes and movement against the fixtures. Fixtures stop particles but get no force back.
 */
#include "Physics/Physics_Particle.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Value.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_World.h"

namespace {

// Particle spacing of a filled shape, in particle diameters.
constexpr float kLatticeStride = 0.75f;
// How hard overlapping particles push apart, per step.
constexpr float kPressure = 0.05f;

float Cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }

}  // namespace

// Keeps the low three bytes of the colour in place and puts alpha in the top byte: alpha 0.5 gives
// 127.5, cut to 127. Alpha outside 0 to 1 wraps through the mask, so 2.0 gives 510 and then 254.
uint32_t Physics_ParticleColour(int32_t colour, float alpha)
{
    const auto c = static_cast<uint32_t>(colour);
    const float scaled = alpha * 255.0f;
    // As a float, 2147483647 rounds up to 2^31, so the comparison has to be strict to keep the
    // cast to int32_t defined. NaN and out-of-range values give alpha 0.
    const uint32_t a = Physics_Finite(scaled) && scaled > -2147483648.0f && scaled < 2147483647.0f
                           ? static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFu
                           : 0u;
    return (c & 0xFFu) | (((c >> 8) & 0xFFu) << 8) | (((c >> 16) & 0xFFu) << 16) | (a << 24);
}

// ---- particles ------------------------------------------------------------------------------------

int32_t CPhysicsParticles::Append(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour,
                                  int32_t category, int32_t group)
{
    // A maxCount of 0 or less means no limit of its own; kMaxPhysicsParticles holds either way.
    // Marked particles still count until they are compacted.
    if ((maxCount > 0 && Count() >= maxCount) || Count() >= kMaxPhysicsParticles) return -1;
    // All seven arrays grow together, since one index reads them all. A new per-particle array has
    // to be added here, in Reorder and in Clear.
    m_flags.push_back(flags);
    m_position.push_back(position);
    m_velocity.push_back(velocity);
    m_colour.push_back(colour);
    m_category.push_back(category);
    m_group.push_back(group);
    m_destroyed.push_back(0);
    return Count() - 1;
}

// Adds one particle outside any group. Values that are not finite are refused because Step turns
// positions into integer cells, and a NaN would pass through its clamp into the cast.
int32_t CPhysicsParticles::Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour,
                                  int32_t category)
{
    if (!Physics_Finite(position) || !Physics_Finite(velocity)) return Physics_Refuse("p.IsValid()"), -1;
    return Append(flags, position, velocity, colour, category, -1);
}

// Marks only, so indices and group ranges hold still while callers loop. The particle stays in
// Count and in the group sums until Compact runs.
void CPhysicsParticles::Destroy(int32_t index)
{
    if (index < 0 || index >= Count()) return;
    m_destroyed[static_cast<size_t>(index)] = 1;
    m_anyDestroyed = true;
}

// Tests the particle's centre, not its radius. Edge and chain shapes contain no points in Box2D,
// so they destroy nothing.
void CPhysicsParticles::DestroyInShape(const b2Shape& shape, const b2Transform& xf)
{
    for (int32_t i = 0; i < Count(); ++i) {
        if (shape.TestPoint(xf, m_position[static_cast<size_t>(i)])) Destroy(i);
    }
}

void CPhysicsParticles::SetFlags(int32_t index, uint32_t flags)
{
    if (index >= 0 && index < Count()) m_flags[static_cast<size_t>(index)] = flags;
}

void CPhysicsParticles::SetCategoryFlags(int32_t category, uint32_t flags)
{
    for (int32_t i = 0; i < Count(); ++i) {
        // Category 0 selects every particle. The flags are replaced, not combined with the old
        // ones.
        if (category == 0 || m_category[static_cast<size_t>(i)] == category) m_flags[static_cast<size_t>(i)] = flags;
    }
}

// ---- groups ---------------------------------------------------------------------------------------

int32_t CPhysicsParticles::FreeSlot()
{
    // The lowest free slot is reused, so a deleted group's number can come back for a new group.
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i]) return static_cast<int32_t>(i);
    }
    const size_t n = m_slots.size();
    // Grows by about half and also works from empty: 0, 1, 3, 6, 10. The old size is then the
    // first new slot. Nothing is reserved: the slot counts as free until EndGroup stores a group
    // in it.
    const size_t grown = (n * 3 + 3) / 2;
    m_slots.resize(grown);
    return static_cast<int32_t>(n);
}

int32_t CPhysicsParticles::EndGroup()
{
    const b2Shape* shape = m_pending.shape.get();
    if (!shape) return -1;
    if (shape->GetType() == b2Shape::e_polygon) {
        auto* polygon = static_cast<b2PolygonShape*>(m_pending.shape.get());
        // The points added one by one become a proper polygon now.
        if (!Physics_PolygonAcceptable(polygon->m_vertices, polygon->m_count)) return -1;
        b2Vec2 points[b2_maxPolygonVertices];
        std::copy(polygon->m_vertices, polygon->m_vertices + polygon->m_count, points);
        // Set works out the hull and normals that TestPoint relies on. It overwrites m_vertices,
        // so it is given a copy of the points.
        polygon->Set(points, polygon->m_count);
    }
    // With a radius of 2 the stride is 3, closer than the diameter of 4, so a filled shape starts
    // with its neighbours already pushing. The negated comparison below also catches NaN.
    const float stride = kLatticeStride * 2.0f * radius;
    if (!(stride > 0.0f) || !Physics_Finite(stride) || !Physics_Finite(m_pending.position) ||
        !Physics_Finite(m_pending.angle) || !Physics_Finite(m_pending.linearVelocity) ||
        !Physics_Finite(m_pending.angularVelocity))
        return Physics_Refuse("stride > 0.0f && def.position.IsValid()"), -1;
    b2AABB box;
    b2Transform identity;
    identity.SetIdentity();
    // The box is taken in the shape's own frame, so the lattice is laid out unrotated and turns
    // with the group when xf is applied.
    shape->ComputeAABB(&box, identity, 0);
    // A lattice far finer than the shape would never end: refused.
    const double cells = (static_cast<double>(box.upperBound.x - box.lowerBound.x) / stride + 1.0) *
                         (static_cast<double>(box.upperBound.y - box.lowerBound.y) / stride + 1.0);
    // A box of 30 by 15 with stride 3 counts 11 * 6 = 66 cells. The check comes before a slot or
    // particle is taken, so a refusal leaves nothing to undo.
    if (!(cells < 1.0e7)) return Physics_Refuse("particle count"), -1;

    const int32_t slot = FreeSlot();
    auto group = std::make_unique<PhysicsParticleGroup>();
    group->groupFlags = m_pending.groupFlags;
    group->position = m_pending.position;
    group->angle = m_pending.angle;
    const b2Transform xf(m_pending.position, b2Rot(m_pending.angle));
    group->first = Count();
    bool full = false;
    // Rounding down to a multiple of the stride lines the lattice up with the shape's origin: a
    // lower bound of -4 with stride 3 starts at -6. Points outside the shape are dropped by
    // TestPoint.
    for (float y = std::floor(box.lowerBound.y / stride) * stride; y <= box.upperBound.y && !full; y += stride) {
        for (float x = std::floor(box.lowerBound.x / stride) * stride; x <= box.upperBound.x; x += stride) {
            const b2Vec2 local(x, y);
            if (!shape->TestPoint(identity, local)) continue;
            const b2Vec2 p = b2Mul(xf, local);
            // Velocity of a point on a turning rigid body: the linear part plus the spin times the
            // offset from the group's position, both in world axes.
            const b2Vec2 v = m_pending.linearVelocity + b2Cross(m_pending.angularVelocity, p - m_pending.position);
            if (Append(m_pending.flags, p, v, m_pending.colour, m_pending.category, slot) < 0) {
                // At the limit the group keeps the particles it already has; the flag ends the
                // outer loop, which break alone would not.
                full = true;
                break;
            }
        }
    }
    // Appending at the end makes the new range contiguous. It may be empty if no lattice point
    // fell inside the shape, and the group still gets its slot.
    group->count = Count() - group->first;
    m_slots[static_cast<size_t>(slot)] = std::move(group);
    return slot;
}

// Returns null for a number out of range or a free slot. The slot owns the group, so the pointer
// ends with DeleteGroup, Clear, or a join that absorbs the group.
const PhysicsParticleGroup* CPhysicsParticles::Group(int32_t group) const
{
    if (group < 0 || group >= GroupSlotCount()) return nullptr;
    return m_slots[static_cast<size_t>(group)].get();
}

void CPhysicsParticles::SetGroupFlags(int32_t group, uint32_t flags)
{
    if (group >= 0 && group < GroupSlotCount() && m_slots[static_cast<size_t>(group)])
        m_slots[static_cast<size_t>(group)]->groupFlags = flags;
}

void CPhysicsParticles::JoinGroups(int32_t a, int32_t b)
{
    if (!Group(a) || !Group(b) || a == b) return;
    const PhysicsParticleGroup& ga = *m_slots[static_cast<size_t>(a)];
    const PhysicsParticleGroup& gb = *m_slots[static_cast<size_t>(b)];
    // b's range moves to just after a's.
    std::vector<int32_t> rest;
    rest.reserve(static_cast<size_t>(Count()));
    for (int32_t i = 0; i < Count(); ++i) {
        if (i < gb.first || i >= gb.first + gb.count) rest.push_back(i);
    }
    // rest is ascending, so the search finds where a's range ends once b is taken out. With a at 0
    // to 1, b at 3 to 4 and six particles, rest is 0 1 2 5 and the order becomes 0 1 3 4 2 5. It
    // also works when b lies before a.
    const auto at = std::lower_bound(rest.begin(), rest.end(), ga.first + ga.count) - rest.begin();
    std::vector<int32_t> order(rest.begin(), rest.begin() + at);
    for (int32_t k = gb.first; k < gb.first + gb.count; ++k) order.push_back(k);
    order.insert(order.end(), rest.begin() + at, rest.end());
    // Relabelling uses the old indices, so it comes before Reorder, and it reads gb, which the
    // reset below frees. Rebuild then counts the moved particles for a.
    for (int32_t k = gb.first; k < gb.first + gb.count; ++k) m_group[static_cast<size_t>(k)] = a;
    m_slots[static_cast<size_t>(b)].reset();
    Reorder(order);
}

void CPhysicsParticles::DeleteGroup(int32_t group)
{
    const PhysicsParticleGroup* g = Group(group);
    if (!g) return;
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
        Destroy(i);
        // The slot is free at once, while the marked particles remain until Compact. Without the
        // -1, a new group in the same slot would have them counted as its own.
        m_group[static_cast<size_t>(i)] = -1;
    }
    m_slots[static_cast<size_t>(group)].reset();
}

// Each particle weighs density times the area of one lattice cell: radius 2 and density 1 give 9
// each, so ten particles weigh 90.
float CPhysicsParticles::GroupMass(int32_t group) const
{
    const PhysicsParticleGroup* g = Group(group);
    const float stride = kLatticeStride * 2.0f * radius;
    return g ? static_cast<float>(g->count) * density * stride * stride : 0.0f;
}

// All particles of a group weigh the same, so the plain mean is the centre of mass. It follows the
// current positions, unlike the position stored when the group was made.
b2Vec2 CPhysicsParticles::GroupCentre(int32_t group) const
{
    const PhysicsParticleGroup* g = Group(group);
    if (!g || g->count == 0) return b2Vec2(0.0f, 0.0f);
    b2Vec2 sum(0.0f, 0.0f);
    for (int32_t i = g->first; i < g->first + g->count; ++i) sum += m_position[static_cast<size_t>(i)];
    return (1.0f / static_cast<float>(g->count)) * sum;
}

b2Vec2 CPhysicsParticles::GroupVelocity(int32_t group) const
{
    const PhysicsParticleGroup* g = Group(group);
    if (!g || g->count == 0) return b2Vec2(0.0f, 0.0f);
    b2Vec2 sum(0.0f, 0.0f);
    for (int32_t i = g->first; i < g->first + g->count; ++i) sum += m_velocity[static_cast<size_t>(i)];
    return (1.0f / static_cast<float>(g->count)) * sum;
}

// Sums mass times squared distance from the centre, treating particles as points, so a group of
// one has no inertia.
float CPhysicsParticles::GroupInertia(int32_t group) const
{
    const PhysicsParticleGroup* g = Group(group);
    if (!g || g->count == 0) return 0.0f;
    const float m = GroupMass(group) / static_cast<float>(g->count);
    const b2Vec2 c = GroupCentre(group);
    float inertia = 0.0f;
    for (int32_t i = g->first; i < g->first + g->count; ++i)
        inertia += m * (m_position[static_cast<size_t>(i)] - c).LengthSquared();
    return inertia;
}

// Angular momentum about the centre, relative to the mean velocity, divided by the inertia. Two
// particles at x = 1 and -1 with vertical speeds 2 and -2 give 4m / 2m = 2 radians per second.
float CPhysicsParticles::GroupAngularVelocity(int32_t group) const
{
    const float inertia = GroupInertia(group);
    // Inertia is 0 for a missing or empty group too, so past this line g is not null and its count
    // is not zero.
    if (!(inertia > 0.0f)) return 0.0f;
    const PhysicsParticleGroup* g = Group(group);
    const float m = GroupMass(group) / static_cast<float>(g->count);
    const b2Vec2 c = GroupCentre(group);
    const b2Vec2 v = GroupVelocity(group);
    float l = 0.0f;
    for (int32_t i = g->first; i < g->first + g->count; ++i)
        l += m * Cross(m_position[static_cast<size_t>(i)] - c, m_velocity[static_cast<size_t>(i)] - v);
    return l / inertia;
}

// ---- order --------------------------------------------------------------------------------------

void CPhysicsParticles::Reorder(const std::vector<int32_t>& order)
{
    // order lists old indices in their new sequence; an index left out is dropped. Every array
    // goes through the same order, or particles would swap attributes.
    auto apply = [&order](auto& v) {
        std::remove_reference_t<decltype(v)> out;
        out.reserve(order.size());
        for (int32_t i : order) out.push_back(v[static_cast<size_t>(i)]);
        v.swap(out);
    };
    apply(m_flags);
    apply(m_position);
    apply(m_velocity);
    apply(m_colour);
    apply(m_category);
    apply(m_group);
    apply(m_destroyed);
    Rebuild();
}

void CPhysicsParticles::Rebuild()
{
    for (auto& g : m_slots) {
        if (g) g->count = 0;
    }
    // Walking backwards leaves first at the lowest index of each group. Only the count and the
    // lowest index are kept, so a group's particles must already lie side by side.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        const int32_t s = m_group[static_cast<size_t>(i)];
        if (s < 0 || s >= GroupSlotCount() || !m_slots[static_cast<size_t>(s)]) continue;
        m_slots[static_cast<size_t>(s)]->first = i;
        ++m_slots[static_cast<size_t>(s)]->count;
    }
}

void CPhysicsParticles::Compact()
{
    if (!m_anyDestroyed) return;
    m_anyDestroyed = false;
    // Group ranges keep their first index where they lost all particles.
    std::vector<int32_t> order;
    order.reserve(static_cast<size_t>(Count()));
    for (int32_t i = 0; i < Count(); ++i) {
        if (!m_destroyed[static_cast<size_t>(i)]) order.push_back(i);
    }
    // Worked out before Reorder, while first still refers to old indices. If 1 and 2 of six
    // particles go, the survivors are 0 3 4 5, and an emptied group that began at 1 stays at 1,
    // where its particles would have been.
    std::vector<int32_t> firstAfter(m_slots.size(), 0);
    for (size_t s = 0; s < m_slots.size(); ++s) {
        if (!m_slots[s]) continue;
        const int32_t first = m_slots[s]->first;
        firstAfter[s] = static_cast<int32_t>(std::lower_bound(order.begin(), order.end(), first) - order.begin());
    }
    Reorder(order);
    for (size_t s = 0; s < m_slots.size(); ++s) {
        if (m_slots[s] && m_slots[s]->count == 0) m_slots[s]->first = firstAfter[s];
    }
}

// Empties the slot table as well, so group numbers start again from 0.
void CPhysicsParticles::Clear()
{
    m_flags.clear();
    m_position.clear();
    m_velocity.clear();
    m_colour.clear();
    m_category.clear();
    m_group.clear();
    m_destroyed.clear();
    m_slots.clear();
    m_anyDestroyed = false;
}

// ---- data -----------------------------------------------------------------------------------------

void CPhysicsParticles::CopyData(IBuffer* buffer, uint32_t selection, int32_t first, int32_t end, float scale) const
{
    // end is exclusive and may equal Count; first has to be an existing particle, so an empty
    // store copies nothing.
    if (!buffer || first < 0 || first >= Count() || end < first || end > Count()) return;
    const int32_t at = buffer->Seek(1, 0);
    auto put = [buffer](int type, double value) {
        RValue v = RValue_Real(value);
        buffer->Write(type, &v);
    };
    for (int32_t i = first; i < end; ++i) {
        const size_t k = static_cast<size_t>(i);
        // Fields go out particle by particle in a fixed order whatever the selection: flags,
        // position, velocity, colour, category. Selection 10 writes two floats for position and
        // then the colour.
        if (selection & 1) put(BUFFER_U32, m_flags[k]);
        if (selection & 2) {
            put(BUFFER_F32, m_position[k].x / scale);
            put(BUFFER_F32, m_position[k].y / scale);
        }
        if (selection & 4) {
            put(BUFFER_F32, m_velocity[k].x / scale);
            put(BUFFER_F32, m_velocity[k].y / scale);
        }
        if (selection & 8) {
            const uint32_t c = m_colour[k];
            const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
            // Swaps the lowest and third bytes of the stored colour and keeps alpha on top:
            // 0xFF0000FF is written as 0xFFFF0000.
            put(BUFFER_U32, (a << 24) | (r << 16) | (g << 8) | b);
        }
        if (selection & 16) put(BUFFER_S32, m_category[k]);
    }
    buffer->Seek(0, at);
}

// ---- motion ---------------------------------------------------------------------------------------

void CPhysicsParticles::Step(float dt)
{
    // Has to come first: the count and grid below take in every stored particle, marked or not.
    Compact();
    const int32_t n = Count();
    if (n == 0 || !(dt > 0.0f)) return;
    const float diameter = 2.0f * radius;
    if (!(diameter > 0.0f) || !Physics_Finite(diameter)) return;
    const b2Vec2 gravity = gravityScale * m_world->World()->GetGravity();
    for (int32_t i = 0; i < n; ++i) {
        b2Vec2& v = m_velocity[static_cast<size_t>(i)];
        v += dt * gravity;
    }
    // Neighbours closer than a diameter push apart and lose their closing
    // speed, found through a grid of diameter-sized cells.
    std::unordered_map<int64_t, std::vector<int32_t>> cells;
    cells.reserve(static_cast<size_t>(n));
    auto cellOf = [diameter](b2Vec2 p) {
        const double cx = std::floor(static_cast<double>(p.x) / diameter);
        const double cy = std::floor(static_cast<double>(p.y) / diameter);
        // The clamp keeps the cast defined for positions very far out.
        const auto ix = static_cast<int64_t>(std::clamp(cx, -1.0e9, 1.0e9));
        const auto iy = static_cast<int64_t>(std::clamp(cy, -1.0e9, 1.0e9));
        return std::pair<int64_t, int64_t>(ix, iy);
    };
    // Cell numbers, neighbours included, stay within about 1e9 either way. The multiplier is
    // larger than the whole span of y, so no two cells share a key, and the product stays near
    // 4e18, inside int64_t.
    auto key = [](int64_t x, int64_t y) { return x * 4000000007LL + y; };
    for (int32_t i = 0; i < n; ++i) {
        const auto c = cellOf(m_position[static_cast<size_t>(i)]);
        // Indices go in ascending, which the upper_bound search below needs.
        cells[key(c.first, c.second)].push_back(i);
    }
    // A particle meets at most kMaxNeighbours others a step: particles a
    // diameter apart fill a cell with a few, but a game may stack thousands
    // on one point, whose pairs would grow with the square of their number.
    constexpr int32_t kMaxNeighbours = 64;
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 pi = m_position[static_cast<size_t>(i)];
        const auto c = cellOf(pi);
        int32_t met = 0;
        // Cells are one diameter wide, so anything closer than a diameter lies in this cell or one
        // of the eight around it. Positions stay fixed during the pair loop, so the grid remains
        // valid.
        for (int64_t dx = -1; dx <= 1 && met < kMaxNeighbours; ++dx) {
            for (int64_t dy = -1; dy <= 1 && met < kMaxNeighbours; ++dy) {
                auto it = cells.find(key(c.first + dx, c.second + dy));
                if (it == cells.end()) continue;
                // Each cell lists its particles in order: the pairs with
                // the later ones begin after i.
                const std::vector<int32_t>& inCell = it->second;
                for (auto k = std::upper_bound(inCell.begin(), inCell.end(), i); k != inCell.end(); ++k) {
                    const int32_t j = *k;
                    // Counts candidates with a higher index, whether or not they turn out near
                    // enough. Pairs opened by earlier particles are not in this count.
                    if (++met > kMaxNeighbours) break;
                    const b2Vec2 d = m_position[static_cast<size_t>(j)] - pi;
                    const float dist = d.Length();
                    // Particles on exactly the same point have no direction to part in, and
                    // normalising would divide by zero.
                    if (!(dist < diameter) || !(dist > b2_epsilon)) continue;
                    const b2Vec2 normal = (1.0f / dist) * d;
                    const float w = 1.0f - dist / diameter;
                    // Dividing by dt makes the parting per step independent of the step length.
                    // With diameter 4 and distance 2, w is 0.5 and the pair gains 0.05 * 0.5 * 4 =
                    // 0.1 of separation per step, half from each.
                    b2Vec2 push = (kPressure * w * diameter / dt) * normal;
                    const float closing = b2Dot(m_velocity[static_cast<size_t>(j)] - m_velocity[static_cast<size_t>(i)], normal);
                    // closing is negative while the two approach, so this adds to the push. With
                    // damping 1, w 0.5 and closing -4 it adds 1, leaving -3 before the pressure
                    // part. The cap on damping keeps it to half the closing speed at most.
                    if (closing < 0.0f) push += (-0.5f * std::min(damping, 1.0f) * w * closing) * normal;
                    // Equal and opposite halves leave the pair's summed velocity unchanged.
                    m_velocity[static_cast<size_t>(i)] -= 0.5f * push;
                    m_velocity[static_cast<size_t>(j)] += 0.5f * push;
                }
            }
        }
    }
    // Moves, pushed out of the fixtures they would enter: each axis on its
    // own, so a particle on a floor slides along it.
    b2World* world = m_world->World();
    for (int32_t i = 0; i < n; ++i) {
        b2Vec2& p = m_position[static_cast<size_t>(i)];
        b2Vec2& v = m_velocity[static_cast<size_t>(i)];
        auto blocked = [world](b2Vec2 at) {
            struct Query : b2QueryCallback {
                b2Vec2 point;
                bool hit = false;
                bool ReportFixture(b2Fixture* f) override
                {
                    // Returning true continues the query and false ends it at the first solid hit.
                    // Sensors do not block.
                    if (f->IsSensor() || !f->TestPoint(point)) return true;
                    hit = true;
                    return false;
                }
            } q;
            q.point = at;
            b2AABB box;
            // The query needs a box, so the point gets a tiny one; TestPoint still decides on the
            // exact point.
            box.lowerBound = at - b2Vec2(b2_linearSlop, b2_linearSlop);
            box.upperBound = at + b2Vec2(b2_linearSlop, b2_linearSlop);
            world->QueryAABB(&q, box);
            return q.hit;
        };
        const b2Vec2 moved = p + dt * v;
        // A velocity that has overflowed is dropped and the old position kept, so the next step
        // starts from finite values.
        if (!Physics_Finite(moved)) {
            v.SetZero();
            continue;
        }
        if (!blocked(moved)) {
            p = moved;
            continue;
        }
        // x is tried first, so where either axis alone would be free the particle keeps its x
        // motion and loses its y speed. With both blocked it stays put and stops.
        if (!blocked(b2Vec2(moved.x, p.y))) {
            p.x = moved.x;
            v.y = 0.0f;
        } else if (!blocked(b2Vec2(p.x, moved.y))) {
            p.y = moved.y;
            v.x = 0.0f;
        } else {
            v.SetZero();
        }
    }
}
