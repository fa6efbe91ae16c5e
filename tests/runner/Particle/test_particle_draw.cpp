// Particle drawing on the recording device: the quad of a shape particle
// (centre, size, turn, texture coordinates, colour word, depth), the wobble
// of the size, the draw order, additive blending switched on and back, the
// end of a system's drawing at a bad shape, and the legacy depth services.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Format.h"
#include "Graphics/Graphics_BuiltinImages.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Readback.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "particle_fixture.h"
#include "runner/Graphics/gpu_fixture.h"

namespace {

// Draws particle systems on a recording device and checks the vertices, blend states and textures
// it was handed. The fixture sets up the texture table, the built-in images and one particle type
// with one system, then empties the device log. Tests add a particle, overwrite its fields or its
// type's settings, and call Draw, which draws the system, flushes the batch and decodes the
// recorded buffers into vertices. Draw empties the log again, so two calls in one test don't mix.
// Tests that need the bound texture, or that draw by depth, flush and read the device themselves.
struct ParticleSystemDraw : RecordingGraphics {
    int32_t type = -1, system = -1;
    void SetUp() override
    {
        RecordingGraphics::SetUp();
        GR_Texture_ClearTable();
        GR_InstallTextureServices();
        GR_SetBuiltinImages(kBuiltinImageTable);
        GR_Matrix_Reset();
        DrawState_Reset();
        Header_SetLayerMode(false);
        Particle_ClearAll();
        Particle_CreateTextures();
        type = ParticleType_Create();
        system = ParticleSystem_Create(-1, true);
        // Whatever the set-up logged is dropped here, so a test's first look at the device finds
        // just its own draws.
        device.ClearLog();
    }
    void TearDown() override
    {
        // The particle textures go first, then the texture table, and the device last, since both
        // still belong to it.
        Particle_Shutdown();
        GR_Texture_FreeAll();
        GR_SetQuadServices(QuadServices{});
        RecordingGraphics::TearDown();
    }
    // The reference points into the system's particle vector, so it must not be used after another
    // birth or an update. The birth has to succeed, as back() on an empty vector is undefined.
    CParticle& Add(float x, float y)
    {
        ParticleSystem_CreateParticles(system, x, y, type, 1);
        return ParticleSystem_Get(system)->particles.back();
    }
    struct Drawn {
        std::vector<VertexPCT> vertices;
        std::vector<bool> additive;  // per draw
    };
    Drawn Draw()
    {
        ParticleSystem_DrawIt(system);
        // Quads are gathered in the vertex builder; without the flush the last batch would not yet
        // show among the device's draws.
        VertexBuilder_Flush();
        Drawn out;
        for (const auto& d : device.Draws()) {
            const std::vector<uint8_t>* bytes = device.BufferBytes(d.vertexBuffer);
            for (uint32_t i = 0; i < d.count; ++i) {
                VertexPCT v;
                // The draw's offset counts bytes while i counts vertices. Copying out avoids
                // reading a VertexPCT from a byte address that may not be aligned for it.
                memcpy(&v, bytes->data() + d.offset + i * sizeof(VertexPCT), sizeof v);
                out.vertices.push_back(v);
            }
        }
        // Blend states are replaced as they change, so each draw's is read
        // from the log: the last one made before it.
        unsigned dst = 0;
        for (const std::string& line : device.Log()) {
            unsigned h, e, src;
            // The fourth conversion is what writes dst, so a line that doesn't match leaves it
            // alone and it carries over to the draws that follow. A draw logged before any blend
            // state sees 0 and counts as not additive.
            if (sscanf(line.c_str(), "CreateBlendState %u enable %u %u %u", &h, &e, &src, &dst) == 4) continue;
            if (line.rfind("Draw ", 0) == 0) out.additive.push_back(dst == 2);
        }
        device.ClearLog();
        return out;
    }
};

TEST_F(ParticleSystemDraw, AShapeParticleIsOneQuadCentredOnItsTruncatedPosition)
{
    ParticleType_SetShape(type, 1);
    ParticleType_SetSize(type, 0.5f, 0.5f, 0, 0);
    // The fractions show the truncation: the quad is 64 x 0.5 = 32 wide, so its left edge is 10 -
    // 16 = -6, where an untruncated centre would give -5.3.
    CParticle& p = Add(10.7f, 20.3f);
    // Colour and alpha are set on the particle after its birth, so the type's own values don't
    // matter here.
    p.colour = 0x336699;
    p.alpha = 0.5f;
    GR_SetDepth(7);
    const Drawn d = Draw();
    ASSERT_EQ(d.vertices.size(), 6u);
    // TL, TR, BR, BR, BL, TL of a 32 x 32 quad about (10, 20).
    const float xs[6] = {-6, 26, 26, 26, -6, -6}, ys[6] = {4, 4, 36, 36, 36, 4};
    const float us[6] = {0, 1, 1, 1, 0, 0}, vs[6] = {0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(d.vertices[i].x, xs[i]) << i;
        EXPECT_FLOAT_EQ(d.vertices[i].y, ys[i]) << i;
        EXPECT_FLOAT_EQ(d.vertices[i].u, us[i]) << i;
        EXPECT_FLOAT_EQ(d.vertices[i].v, vs[i]) << i;
        EXPECT_FLOAT_EQ(d.vertices[i].z, 7) << i;
        // Alpha 0.5 x 255 is 127.5, cut to 127 or 0x7F, and sits in the top byte above the colour.
        EXPECT_EQ(d.vertices[i].colour, 0x7F336699u) << i;
    }
}

TEST_F(ParticleSystemDraw, TheTurnAddsTheDirectionWhenRelative)
{
    ParticleType_SetShape(type, 1);
    ParticleType_SetOrientation(type, 45, 45, 0, 0, true);
    ParticleType_SetDirection(type, 90, 90, 0, 0);
    Add(0, 0);
    const Drawn d = Draw();
    ASSERT_EQ(d.vertices.size(), 6u);
    // The top-left corner (-32, -32) turned 135 degrees counter-clockwise.
    const float a = 135.0f * 3.14159274f / 180.0f;
    // At 135 degrees the cosine is -0.7071 and the sine 0.7071, so x comes to 0 and y to about
    // 45.25: the corner that was up and left of the centre now lies straight below it, as y grows
    // downwards.
    EXPECT_NEAR(d.vertices[0].x, std::cos(a) * -32 + std::sin(a) * -32, 1e-4);
    EXPECT_NEAR(d.vertices[0].y, -std::sin(a) * -32 + std::cos(a) * -32, 1e-4);
}

TEST_F(ParticleSystemDraw, TheSizeWobblesWithTheSeedsPhase)
{
    ParticleType_SetShape(type, 2);
    ParticleType_SetSize(type, 1, 1, 0, 0.2f);
    CParticle& p = Add(0, 0);
    p.seed = 3;
    float smallest = 10, largest = 0;
    for (int32_t age = 0; age < 16; ++age) {
        // The age is set by hand instead of by updates, so nothing but the wobble can change the
        // size and the particle can't die.
        ParticleSystem_Get(system)->particles[0].age = age;
        const Drawn d = Draw();
        ASSERT_EQ(d.vertices.size(), 6u);
        const float w = (d.vertices[1].x - d.vertices[0].x) / 64.0f;
        // The phase runs 0 to 3.75 and folds back at 2. With seed 3, age 13 gives 0 and the
        // smallest size 0.8, age 5 gives 2 and the largest 1.2, and age 0 gives 0.75 and 0.95.
        // Sixteen ages cover the whole period, so both extremes are met.
        const float u = static_cast<float>((age + 3) % 16) / 4.0f;
        EXPECT_NEAR(w, 1 + 0.2f * ((u > 2 ? 4 - u : u) - 1), 1e-5) << age;
        smallest = std::min(smallest, w), largest = std::max(largest, w);
    }
    EXPECT_NEAR(smallest, 0.8f, 1e-5);
    EXPECT_NEAR(largest, 1.2f, 1e-5);
}

TEST_F(ParticleSystemDraw, OrderBlendingAndTheEndOfASystemsDrawing)
{
    ParticleType_SetShape(type, 1);
    ParticleType_SetBlend(type, true);
    const int32_t normal = ParticleType_Create();
    ParticleType_SetShape(normal, 1);
    Add(100, 0);
    ParticleSystem_CreateParticles(system, 200, 0, normal, 1);
    Drawn d = Draw();
    ASSERT_EQ(d.vertices.size(), 12u);
    EXPECT_FLOAT_EQ(d.vertices[0].x, 68);  // oldest first
    // The two particles differ in blend mode, so they can't share a batch and come out as two
    // draws.
    ASSERT_EQ(d.additive.size(), 2u);
    EXPECT_TRUE(d.additive[0]);
    EXPECT_FALSE(d.additive[1]);

    ParticleSystem_SetDrawOrder(system, false);
    d = Draw();
    ASSERT_EQ(d.vertices.size(), 12u);
    EXPECT_FLOAT_EQ(d.vertices[0].x, 168);  // newest first

    // A shape outside 0..13 ends the drawing at that particle.
    ParticleSystem_SetDrawOrder(system, true);
    ParticleType_SetShape(normal, 20);
    // This third particle has a valid shape. If the bad one were merely skipped, 12 vertices would
    // come out instead of the first particle's 6.
    Add(300, 0);
    d = Draw();
    EXPECT_EQ(d.vertices.size(), 6u);
    // Whatever ended it, the blend mode is normal again.
    ParticleType_SetBlend(normal, false);
    ParticleType_SetShape(normal, 1);
    ParticleType_SetBlend(type, false);
    d = Draw();
    for (bool additive : d.additive) EXPECT_FALSE(additive);
}

TEST_F(ParticleSystemDraw, LegacyDepthServices)
{
    const int32_t b = ParticleSystem_Create(-1, true), c = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(system, 50);
    ParticleSystem_SetDepth(b, -10);
    // The depths 50 and 50.005 lie closer than the 0.01 that drawing allows, yet the searches
    // below must still tell them apart: they compare exactly.
    ParticleSystem_SetDepth(c, 50.005f);
    EXPECT_FLOAT_EQ(ParticleSystem_GetMaxDepth(), 50.005f);
    EXPECT_FLOAT_EQ(ParticleSystem_GetNextDepth(50.005f), 50);
    EXPECT_FLOAT_EQ(ParticleSystem_GetNextDepth(50), -10);
    EXPECT_EQ(ParticleSystem_GetNextDepth(-10), kParticleNoDepth);
    // A system that isn't drawn automatically drops out of the depth search, so the maximum falls
    // back to 50.
    ParticleSystem_SetAutoDraw(c, false);
    EXPECT_FLOAT_EQ(ParticleSystem_GetMaxDepth(), 50);

    ParticleType_SetShape(type, 1);
    ParticleSystem_CreateParticles(c, 1, 0, type, 1);
    ParticleSystem_CreateParticles(system, 2, 0, type, 1);
    ParticleSystem_CreateParticles(b, 3, 0, type, 1);
    ParticleSystem_SetAutoDraw(c, true);
    ParticleSystem_DrawAtDepth(50);
    VertexBuilder_Flush();
    int32_t vertices = 0;
    for (const auto& d : device.Draws()) vertices += static_cast<int32_t>(d.count);
    EXPECT_EQ(vertices, 12);  // the two within 0.01 of 50, not the one at -10
    ParticleSystem_Destroy(system);
    ParticleSystem_Destroy(b);
    ParticleSystem_Destroy(c);
    EXPECT_EQ(ParticleSystem_GetMaxDepth(), kParticleNoDepth);
}

TEST_F(ParticleSystemDraw, AnEmbeddedImageWhoseNameHoldsAShapesNameReplacesIt)
{
    // An archive of one string, one page entry on a texture of its own and
    // an "EMBI" body naming them.
    std::vector<uint32_t> white(16 * 16, 0xFFFFFFFFu);
    const int32_t page = GR_Texture_AddFromPixels(16, 16, white.data(), white.size() * 4);
    const char name[] = "my_pt_shape_star_big";
    std::vector<uint8_t> blob(128, 0);
    // The stored length leaves out the terminating zero, but the copy below includes it.
    const uint32_t length = sizeof name - 1;
    memcpy(&blob[4], &length, 4);
    memcpy(&blob[8], name, sizeof name);
    const TPAG_ENTRY entry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, static_cast<uint16_t>(page)};
    memcpy(&blob[40], &entry, sizeof entry);
    // The offsets count from the start of the archive, and the name's offset 8 points at its
    // characters, past the length at 4.
    const uint32_t body[4] = {1, 1, 8, 40};  // version, count, {name, entry}
    memcpy(&blob[64], body, sizeof body);
    uint8_t* archive = GameData_TakeCopy(blob.data(), blob.size());
    ASSERT_NE(archive, nullptr);
    // The hook has to be in place before the load, which is what sets off the search for shape
    // names.
    GR_SetEmbeddedImagesHook(Particle_FindShapeImages);
    ASSERT_TRUE(EMBI_Load(archive + 64, sizeof body));
    EXPECT_EQ(Particle_ShapeImage(4), reinterpret_cast<TPAG_ENTRY*>(archive + 40));
    EXPECT_EQ(Particle_ShapeImage(3), nullptr);

    ParticleType_SetShape(type, 4);
    Add(50, 50);
    ParticleSystem_DrawIt(system);
    VertexBuilder_Flush();
    ASSERT_EQ(device.Draws().size(), 1u);
    CTexture* expected = GR_Texture_GetTexture(page);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(expected->gpu, nullptr);
    EXPECT_EQ(device.Draws()[0].texture0, expected->gpu->texture);

    // This runs while the hook is still installed, so the shapes let go of their entries inside
    // the archive before GameData_Free.
    EMBI_Load(nullptr, 0);  // an empty table: the shapes are their own again
    EXPECT_EQ(Particle_ShapeImage(4), nullptr);
    GR_SetEmbeddedImagesHook(nullptr);
    GameData_Free();
}

TEST_F(ParticleSystemDraw, SpriteParticlesPickTheirFrameByAge)
{
    // Four frames of four colours, each on a texture of its own.
    Sprite_Clear();
    const int32_t sprite = Sprite_CreateEmpty();
    CSprite* spr = Sprite_Get(sprite);
    GpuTexture frames[4];
    for (int f = 0; f < 4; ++f) {
        // Frames 0 and 3 use the same colour channel; the frame number in the low bits keeps them
        // apart.
        std::vector<uint32_t> pixels(8 * 8, 0xFF000000u | (0x40u << (8 * (f % 3))) | static_cast<uint32_t>(f));
        TBitmap* b = GR_BitmapFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 8, 8);
        if (f == 0) spr->CreateFromBitmap(b, false, false, false, true, 4, 4, true);
        else spr->AddFrameFromBitmap(b, false, false, true);
        Mem_Delete(b);
    }
    ASSERT_EQ(spr->GetFrameCount(), 4);
    for (int f = 0; f < 4; ++f) {
        // The reference names its texture either through a page entry or by an id, and the entry
        // is preferred when there is one.
        const TextureRef ref = spr->GetTexture(f);
        CTexture* t = GR_Texture_GetTexture(ref.entry ? ref.entry->texturePage : ref.id);
        Texture_Prepare(t);
        frames[f] = t && t->gpu ? t->gpu->texture : GpuTexture::None;
    }
    struct Case {
        bool animate, stretch;
        int32_t age, image;
        int frame;
    };
    // In the second case 0 + 5 wraps to frame 1 of 4. In the last, 7 x 4 / 8 is 3.5, cut to 3; the
    // start image 1 makes it 4, which wraps to 0.
    const Case cases[] = {
        {false, false, 5, 1, 1},  // the start frame only
        {true, false, 5, 0, 1},   // image + age, reduced by the sprite
        {true, true, 4, 0, 2},    // spread over the life of 8: 4 x 4 / 8
        {true, true, 7, 1, 0},    // 1 + 3, reduced
    };
    for (const Case& c : cases) {
        ParticleType_SetSprite(type, sprite, c.animate, c.stretch, false);
        // The life is fixed at birth, so it must be set before Add; equal bounds make it exactly
        // 8.
        ParticleType_SetLife(type, 8, 8);
        ParticleSystem_ClearParticles(system);
        CParticle& p = Add(20, 20);
        p.age = c.age;
        p.image = c.image;
        device.ClearLog();
        ParticleSystem_DrawIt(system);
        VertexBuilder_Flush();
        ASSERT_EQ(device.Draws().size(), 1u);
        EXPECT_EQ(device.Draws()[0].texture0, frames[c.frame]) << c.animate << c.stretch << " age " << c.age;
    }
    Sprite_Clear();
}

}  // namespace
