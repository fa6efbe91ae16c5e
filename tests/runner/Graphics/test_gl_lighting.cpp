// The built-in lit and fogged drawing under OpenGL (Xvfb and llvmpipe under
// test), through the light table and the fog switch: a face turned to a
// directional light is lit, the opposite one is not; each visible face of a
// turned cube drawn through the d3d_* built-ins has the colour its normal,
// the light and the ambient colour give; fog reaches its colour past its
// end and leaves a quad before its start alone; a frozen vertex buffer
// draws the pixels of its copied submit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Asset/Asset_Header.h"
#include "Code/Code_Error.h"
#include "Function/Function_3D.h"
#include "Function/Function_Shader.h"
#include "Function/Function_Values.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Model.h"
#include "Graphics/Graphics_Prim3D.h"
#include "Graphics/Graphics_Primitive.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Transform.h"
#include "Graphics/Graphics_VertexBuffer.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "runner/Function/library_calls.h"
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

// The "3D.." family as a game outside layer mode has it (the d3d_* names).
struct GLLitCube : GLLighting {
    FatalErrorCollector errors;
    bool layerMode = Header_LayerMode();

    void BeforeDevice() override
    {
        GLLighting::BeforeDevice();
        Builtin_FreeAll();
        Error_Reset();
        g_ErrorOptions.headless = true;
        Header_SetLayerMode(false);
        D3D_RegisterBuiltins();
    }
    void TearDown() override
    {
        Matrix44 identity;
        identity.SetIdentity();
        GR_Matrix_Set(MATRIX_WORLD, identity);
        GPUState_SetHidden(false);
        GR_Set3DMode(false);
        Light_Reset();
        Builtin_FreeAll();
        Header_SetLayerMode(layerMode);
        Error_Reset();
        GLLighting::TearDown();
    }
};

TEST_F(GLLitCube, EachVisibleFaceHasTheColourOfItsNormalUnderTheLight)
{
    Draw_SetColour(0xFFFFFF);  // the vertex colour the light multiplies
    Draw_SetAlpha(1);
    GR_Device()->ClearDepthStencil(true, 1.0f, false, 0);
    // 3D mode, seen straight along +z as the 2D view is: faces hide those behind them.
    CallBuiltin("d3d_start", {});
    CallBuiltin("d3d_set_projection_ortho", {Real(0), Real(0), Real(W), Real(H), Real(0)});
    CallBuiltin("d3d_set_hidden", {Real(1)});
    CallBuiltin("d3d_set_lighting", {Real(1)});
    CallBuiltin("d3d_light_define_ambient", {Real(0x102030)});  // red 48, green 32, blue 16
    CallBuiltin("d3d_light_define_direction", {Real(0), Real(0.2), Real(0.4), Real(1), Real(0x80C0FF)});
    CallBuiltin("d3d_light_enable", {Real(0), Real(1)});
    CallBuiltin("d3d_transform_set_rotation_x", {Real(30)});
    CallBuiltin("d3d_transform_add_rotation_y", {Real(40)});
    CallBuiltin("d3d_transform_add_translation", {Real(64), Real(48), Real(0)});
    CallBuiltin("d3d_draw_block", {Real(-16), Real(-16), Real(-16), Real(16), Real(16), Real(16), Real(-1), Real(1),
                                   Real(1)});
    ASSERT_TRUE(FatalErrorCollector::Take().empty());
    const std::vector<uint8_t> p = Show();

    // Where the world matrix puts each face's centre, and how it turns its
    // normal (the same matrix without its translation).
    const Val world = CallBuiltin("matrix_get", {Real(MATRIX_WORLD)});
    std::vector<double> turn = ArrayReals(world);
    ASSERT_EQ(turn.size(), 16u);
    turn[12] = turn[13] = turn[14] = 0;
    Val turnValue;
    Array_CreateReals(turnValue.p(), 16, turn.data());
    const double length = std::sqrt(0.2 * 0.2 + 0.4 * 0.4 + 1.0);
    const double light[3] = {0.2 / length, 0.4 / length, 1 / length};
    const double lightColour[3] = {255 / 255.0, 192 / 255.0, 128 / 255.0};
    const double ambient[3] = {48 / 255.0, 32 / 255.0, 16 / 255.0};
    const double normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    int visible = 0;
    for (const auto& n0 : normals) {
        const std::vector<double> n =
            ArrayReals(CallBuiltin("matrix_transform_vertex", {turnValue, Real(n0[0]), Real(n0[1]), Real(n0[2])}));
        ASSERT_EQ(n.size(), 3u);
        if (n[2] > -0.2) continue;  // turned away from the eye, which looks along +z (or nearly edge-on)
        ++visible;
        const std::vector<double> centre = ArrayReals(
            CallBuiltin("matrix_transform_vertex", {world, Real(16 * n0[0]), Real(16 * n0[1]), Real(16 * n0[2])}));
        const double lit = std::max(0.0, -(n[0] * light[0] + n[1] * light[1] + n[2] * light[2]));
        int want[3];
        for (int c = 0; c < 3; ++c)
            want[c] = static_cast<int>(std::lround(std::min(1.0, lit * lightColour[c] + ambient[c]) * 255));
        SCOPED_TRACE("face of normal " + std::to_string(n0[0]) + "," + std::to_string(n0[1]) + "," +
                     std::to_string(n0[2]));
        Expect(p, static_cast<int32_t>(std::lround(centre[0])), static_cast<int32_t>(std::lround(centre[1])), want[0],
               want[1], want[2]);
    }
    EXPECT_EQ(visible, 3);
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
