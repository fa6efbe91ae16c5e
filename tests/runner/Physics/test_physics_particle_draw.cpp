// Particles drawn as quads through the vertex batcher on the recording
// device: the selection by type mask, the turn threshold of draw_ext and
// pieces of at most one batch.
#include <cstddef>
#include <cstring>

#include "runner/Graphics/gpu_fixture.h"
#include "Physics/Physics_Particle.h"
#include "Physics/Physics_ParticleDraw.h"
#include "Physics/Physics_World.h"

namespace {

// Puts particles into a small world and reads back the vertices that the draw code sends to the
// recording device. The frame is an 8 by 8 piece of a 16 by 16 texture with its origin in the
// middle, so a quad reaches 4 pixels to each side of its particle. Each particle costs 6 vertices,
// and the draw counts rest on that.
struct ParticleDraw : RecordingGraphics {
    CPhysicsWorld world{0.1f, 60};
    PhysicsParticleFrame frame;

    void SetUp() override
    {
        RecordingGraphics::SetUp();
        frame.texture = Texture_Create(16, 16, 0, TEXTURE_FORMAT_RGBA8);
        frame.sourceWidth = frame.sourceHeight = 8;
        frame.targetWidth = frame.targetHeight = 8;
        frame.texelWidth = frame.texelHeight = 1.0f / 16;
        frame.xOrigin = frame.yOrigin = 4;
    }
    void Add(int n, uint32_t flags)
    {
        // Positions are in metres: particle i stands at (i, 2), which is (10 * i, 20) in pixels.
        for (int i = 0; i < n; ++i)
            world.Particles().Create(flags, b2Vec2(1.0f * i, 2.0f), b2Vec2(0, 0), 0xFF0000FFu, 0);
    }
    // Vertices drawn, per draw.
    std::vector<uint32_t> Counts()
    {
        // Quads wait in the builder until it is flushed; before that the device has no draw to
        // count.
        VertexBuilder_Flush();
        std::vector<uint32_t> counts;
        for (const auto& d : device.Draws()) counts.push_back(d.count);
        return counts;
    }
    VertexPCT Vertex(size_t draw, size_t i)
    {
        const auto& d = device.Draws()[draw];
        VertexPCT v;
        memcpy(&v, device.BufferBytes(d.vertexBuffer)->data() + d.offset + i * sizeof(VertexPCT), sizeof v);
        return v;
    }
};

}  // namespace

TEST_F(ParticleDraw, TypeMaskZeroDrawsOnlyParticlesWithoutFlags)
{
    Add(3, 0);
    Add(2, 4);
    Physics_DrawParticlesWith(&world, 0, 0, frame, nullptr);
    EXPECT_EQ(Counts(), std::vector<uint32_t>{18});
    device.ClearLog();
    // Mask 4 adds the flagged particles to the plain ones rather than replacing them: 5 particles
    // give 30 vertices.
    Physics_DrawParticlesWith(&world, 4, 0, frame, nullptr);
    EXPECT_EQ(Counts(), std::vector<uint32_t>{30});
    // The first corner: particle 0 at (0, 20) pixels, less the origin.
    const VertexPCT v = Vertex(0, 0);
    EXPECT_EQ(v.x, -4.0f);
    EXPECT_EQ(v.y, 16.0f);
    EXPECT_EQ(v.colour, 0xFF0000FFu);
}

TEST_F(ParticleDraw, ATurnBelowAThousandthOfARadianIsNotApplied)
{
    Add(1, 0);
    PhysicsParticleLook look;
    look.angle = 0.0001f;
    look.colour = 0x00FF00;
    look.alpha = 0.5f;
    Physics_DrawParticlesWith(&world, 0, 0, frame, &look);
    ASSERT_EQ(Counts(), std::vector<uint32_t>{6});
    const VertexPCT corner = Vertex(0, 1);
    EXPECT_EQ(corner.x, 4.0f);
    EXPECT_EQ(corner.y, 16.0f);
    // Alpha 0.5 becomes 0x7F, since 127.5 is cut down, and sits in the top byte.
    EXPECT_EQ(corner.colour, 0x7F00FF00u);
    device.ClearLog();
    look.angle = 90.0f;
    Physics_DrawParticlesWith(&world, 0, 0, frame, &look);
    // Called for its flush alone, so that Vertex finds the new draw.
    Counts();
    // The angle is in degrees. A quarter turn takes the corner offset (4, -4) to (-4, -4), and y
    // stays at 16.
    EXPECT_NEAR(Vertex(0, 1).x, -4.0f, 1e-4f);
    EXPECT_NEAR(Vertex(0, 1).y, 16.0f, 1e-4f);
}

TEST_F(ParticleDraw, ManyParticlesAreDrawnInPiecesOfOneBatch)
{
    // A batch holds whole quads only, so a particle is never split between two draws.
    const uint32_t perBatch = static_cast<uint32_t>(kMaxBatch / 6);
    Add(static_cast<int32_t>(perBatch) + 270, 0);
    PhysicsParticleLook look;
    Physics_DrawParticlesWith(&world, 0, 0, frame, &look);
    const std::vector<uint32_t> counts = Counts();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], perBatch * 6);
    EXPECT_EQ(counts[1], 270u * 6);
}
