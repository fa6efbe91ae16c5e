// Particles through OpenGL (Xvfb and llvmpipe under test): each of the 14
// shape textures drawn as a particle, its colour at a pixel the shape
// covers and black beyond its quad; and additive blending over a particle
// drawn before it.
//
// Without a display these tests are skipped, except under CI=true.
#include "Asset/Asset_Header.h"
#include "Graphics/Graphics_BuiltinImages.h"
#include "Graphics/Graphics_Texture.h"
#include "Particle/Particle_Main.h"
#include "runner/Graphics/gl_quads_fixture.h"

namespace {

struct GLParticles : GLQuads {
    int32_t system = -1;
    void SetUp() override
    {
        GLQuads::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        GR_SetBuiltinImages(kBuiltinImageTable);
        Header_SetLayerMode(false);
        Particle_ClearAll();
        Particle_CreateTextures();
        system = ParticleSystem_Create(-1, true);
    }
    void TearDown() override
    {
        Particle_Shutdown();
        GLQuads::TearDown();
    }
    void Frame()
    {
        ASSERT_TRUE(Start_Frame());
        GR_SetViewport(0, 0, W, H);
        GR_SetViewProjection(0, 0, W, H, 0);
        const float black[4] = {0, 0, 0, 1};
        GR_Device()->ClearColour(black);
    }
    static void Red(const std::vector<uint8_t>& p, int32_t x, int32_t y, int32_t shape)
    {
        const uint8_t* q = p.data() + (static_cast<size_t>(y) * W + x) * 4;
        EXPECT_GT(q[0], 60) << "shape " << shape;
        EXPECT_LT(q[1], 8) << "shape " << shape;
        EXPECT_LT(q[2], 8) << "shape " << shape;
    }
};

TEST_F(GLParticles, EachShapeCoversItsPixelsInTheParticlesColour)
{
    const int32_t type = ParticleType_Create();
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) {
        if (shape > 0) Frame();
        ParticleType_SetShape(type, shape);
        ParticleSystem_ClearParticles(system);
        ParticleSystem_CreateParticlesColour(system, 64.6f, 48.2f, type, 0x0000FF, 1);
        ParticleSystem_DrawIt(system);
        const std::vector<uint8_t> p = Show();
        // The ring has a hole; its band lies 26 pixels out at size 1.
        Red(p, shape == 6 ? 90 : 64, 48, shape);
        Expect(p, 97, 48, 0, 0, 0);  // the quad spans 32..96
        Expect(p, 64, 15, 0, 0, 0);
    }
}

TEST_F(GLParticles, AdditiveParticlesAddTheirColour)
{
    const int32_t green = ParticleType_Create(), red = ParticleType_Create();
    ParticleType_SetShape(green, 2);
    ParticleType_SetColour1(green, 0x00FF00);
    ParticleType_SetShape(red, 2);
    ParticleType_SetColour1(red, 0x0000FF);
    ParticleType_SetBlend(red, true);
    ParticleType_SetSize(green, 0.5f, 0.5f, 0, 0);
    ParticleType_SetSize(red, 0.5f, 0.5f, 0, 0);
    ParticleSystem_CreateParticles(system, 40, 48, green, 1);
    ParticleSystem_CreateParticles(system, 40, 48, red, 1);   // added over the green
    ParticleSystem_CreateParticles(system, 90, 48, green, 1);
    ParticleSystem_CreateParticles(system, 90, 48, green, 1);
    ParticleSystem_CreateParticles(system, 90, 48, red, 1);
    ParticleSystem_CreateParticles(system, 90, 48, green, 1);  // normal again: covers it
    ParticleSystem_DrawIt(system);
    const std::vector<uint8_t> p = Show();
    Expect(p, 40, 48, 255, 255, 0);
    Expect(p, 90, 48, 0, 255, 0);
}

}  // namespace
