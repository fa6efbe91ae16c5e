// The particles of a physics world (Box2D 2.4 has none): a store of flags,
// position, velocity, colour and category by index, groups as contiguous
// index ranges held in reusable slots, and a simple motion: gravity times the
// gravity scale, damping, a pressure push between particles closer than a
// diameter and a push-out from fixtures. Flags only select particles and are
// copied; they give no behaviour.
//
// Indexes: a destroyed particle stays until the next step, then the rest
// close up in order. Positions and velocities are metres.
//
// Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

class CPhysicsWorld;
class IBuffer;

struct PhysicsParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    uint32_t colour = 0;  // red in the low byte, then green, blue, alpha
    float strength = 1.0f;
    int32_t category = 0;
    std::unique_ptr<b2Shape> shape;
};

struct PhysicsParticleGroup {
    int32_t first = 0;
    int32_t count = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
};

// The most particles a world holds, whatever the game's maximum: a group of
// a huge shape, or many groups, would otherwise take gigabytes and each
// sub-step time in proportion.
constexpr int32_t kMaxPhysicsParticles = 65536;

class CPhysicsParticles {
public:
    explicit CPhysicsParticles(CPhysicsWorld* world) : m_world(world) {}

    // The index, or -1 at the maximum count.
    int32_t Create(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, int32_t category);
    void Destroy(int32_t index);
    void DestroyInShape(const b2Shape& shape, const b2Transform& xf);
    void SetFlags(int32_t index, uint32_t flags);
    // Every particle of the category, every particle for category 0.
    void SetCategoryFlags(int32_t category, uint32_t flags);

    PhysicsParticleGroupDef& PendingGroup() { return m_pending; }
    // The group's slot from the pending definition; -1 without a shape.
    int32_t EndGroup();
    void JoinGroups(int32_t a, int32_t b);
    void DeleteGroup(int32_t group);
    const PhysicsParticleGroup* Group(int32_t group) const;
    void SetGroupFlags(int32_t group, uint32_t flags);
    int32_t GroupSlotCount() const { return static_cast<int32_t>(m_slots.size()); }
    float GroupMass(int32_t group) const;
    float GroupInertia(int32_t group) const;
    b2Vec2 GroupCentre(int32_t group) const;
    b2Vec2 GroupVelocity(int32_t group) const;
    float GroupAngularVelocity(int32_t group) const;

    // Writes the selected parts of particles [first, end) and puts the
    // buffer's position back; nothing for a range outside the particles.
    void CopyData(IBuffer* buffer, uint32_t selection, int32_t first, int32_t end, float scale) const;

    // Compacts, then moves every particle by dt seconds.
    void Step(float dt);
    void Clear();

    int32_t Count() const { return static_cast<int32_t>(m_flags.size()); }
    uint32_t Flags(int32_t i) const { return m_flags[static_cast<size_t>(i)]; }
    b2Vec2 Position(int32_t i) const { return m_position[static_cast<size_t>(i)]; }
    b2Vec2 Velocity(int32_t i) const { return m_velocity[static_cast<size_t>(i)]; }
    uint32_t Colour(int32_t i) const { return m_colour[static_cast<size_t>(i)]; }
    int32_t Category(int32_t i) const { return m_category[static_cast<size_t>(i)]; }
    bool Destroyed(int32_t i) const { return m_destroyed[static_cast<size_t>(i)] != 0; }

    int32_t maxCount = 0;  // 0: no limit of the game's own (kMaxPhysicsParticles holds)
    float radius = 1.0f;
    float density = 1.0f;
    float damping = 1.0f;
    float gravityScale = 1.0f;

private:
    int32_t Append(uint32_t flags, b2Vec2 position, b2Vec2 velocity, uint32_t colour, int32_t category,
                   int32_t group);
    // Puts the particles in the order given (old indexes) and finds the
    // group ranges again.
    void Reorder(const std::vector<int32_t>& order);
    void Compact();
    void Rebuild();
    int32_t FreeSlot();

    CPhysicsWorld* m_world;
    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_position;
    std::vector<b2Vec2> m_velocity;
    std::vector<uint32_t> m_colour;
    std::vector<int32_t> m_category;
    std::vector<int32_t> m_group;
    std::vector<uint8_t> m_destroyed;
    bool m_anyDestroyed = false;
    std::vector<std::unique_ptr<PhysicsParticleGroup>> m_slots;
    PhysicsParticleGroupDef m_pending;
};

// A script colour (0xBBGGRR) and alpha as a particle colour.
uint32_t Physics_ParticleColour(int32_t colour, float alpha);
