// The built-in lit and fogged drawing under OpenGL (Xvfb and llvmpipe under
// test), through the light table and the fog switch: a face turned to a
// directional light is lit, the opposite one is not; fog reaches its colour
// past its end and leaves a quad before its start alone; a frozen vertex
// buffer draws the pixels of its copied submit.
#include <gtest/gtest.h>

#include "Function/Function_Shader.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Model.h"
#include "Graphics/Graphics_Prim3D.h"
#include "Graphics/Graphics_Primitive.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_VertexBuffer.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "runner/Graphics/gl_quads_fixture.h"

namespace {

struct GLLighting : GLQuads {
    void BeforeDevice() override { Shader_InstallDrawHooks(); }
    void TearDown() override
    {
        GPUState_SetLighting(false);
        GPUState_SetFog(false, 0, 0, 1);
        CStateManager::Light off;
        for (int i = 0; i < 8; ++i) StateManager_Get().SetLight(i, off);
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        VertexBuilder_SetHooks(VertexBuilderHooks{});
        GLQuads::TearDown();
    }
    // A 32 x 32 square at (x, y) whose normal is (0, 0, nz).
    static void Face(float x, float y, float nz)
    {
        GR_Prim_Begin(PR_TRIANGLELIST, TextureRef{});
        const float xs[6] = {x, x + 32, x, x + 32, x + 32, x}, ys[6] = {y, y, y + 32, y, y + 32, y + 32};
        for (int i = 0; i < 6; ++i) GR_Prim_VertexNormal(xs[i], ys[i], 0, 0, 0, nz);
        GR_Prim_End();
    }
};

TEST_F(GLLighting, AFaceTurnedToTheLightIsBrighterThanTheOpposite)
{
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1);
    Light_DefineDirection(0, 0, 0, 1, 0xFFFFFF);
    Light_Enable(0, true);
    GPUState_SetLighting(true);
    Face(16, 16, -1);
    Face(64, 16, 1);
    const std::vector<uint8_t> p = Show();
    Expect(p, 32, 32, 255, 255, 255);
    Expect(p, 80, 32, 0, 0, 0);
}

TEST_F(GLLighting, FogReachesItsColourPastItsEnd)
{
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(1);
    // The 2D view's eye is 16000 in front of z 0.
    GPUState_SetFog(true, 0xFF0000, 1000, 2000);
    Draw_Rectangle(16, 16, 47, 47, false);
    VertexBuilder_Flush();
    GPUState_SetFog(true, 0xFF0000, 20000, 30000);
    Draw_Rectangle(64, 16, 95, 47, false);
    const std::vector<uint8_t> p = Show();
    Expect(p, 32, 32, 0, 0, 255);
    Expect(p, 80, 32, 255, 255, 255);
}

TEST_F(GLLighting, AFrozenBufferDrawsThePixelsOfItsCopiedSubmit)
{
    VertexFormat_Begin();
    VertexFormat_Add(2, 1);
    VertexFormat_Add(5, 2);
    const uint32_t format = VertexFormat_End();
    const int32_t copied = VertexBuffer_Create(256), frozen = VertexBuffer_Create(256);
    for (int32_t index : {copied, frozen}) {
        CVertexBuffer* b = VertexBuffer_Get(index);
        const float x = index == copied ? 16 : 64;
        const float xs[3] = {x, x + 32, x}, ys[3] = {16, 16, 48};
        b->data.resize(36);
        for (int i = 0; i < 3; ++i) {
            memcpy(&b->data[i * 12], &xs[i], 4);
            memcpy(&b->data[i * 12 + 4], &ys[i], 4);
            const uint32_t colour = 0xFF00FF00u;
            memcpy(&b->data[i * 12 + 8], &colour, 4);
        }
        b->vertexCount = 3;
        b->finishedFormat = format;
    }
    VertexBuffer_Freeze(VertexBuffer_Get(frozen));
    const char* error = nullptr;
    EXPECT_TRUE(VertexBuffer_Submit(VertexBuffer_Get(copied), PR_TRIANGLELIST, nullptr, &error));
    EXPECT_TRUE(VertexBuffer_Submit(VertexBuffer_Get(frozen), PR_TRIANGLELIST, nullptr, &error));
    const std::vector<uint8_t> p = Show();
    for (int y = 18; y < 46; y += 6)
        for (int x = 0; x < 30; x += 6) {
            const uint8_t* a = p.data() + (static_cast<size_t>(y) * W + 16 + x) * 4;
            const uint8_t* b = p.data() + (static_cast<size_t>(y) * W + 64 + x) * 4;
            EXPECT_EQ(memcmp(a, b, 3), 0) << x << "," << y;
        }
    Expect(p, 20, 20, 0, 255, 0);
}

}  // namespace
