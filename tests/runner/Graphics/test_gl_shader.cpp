// User shaders drawn through OpenGL (Xvfb and llvmpipe under test), from
// "SHDR" chunks the archive writer makes: a uniform colour reaches the
// pixels (also when both stages declare it), a sampler found by name
// samples the texture bound at its stage, zr_Matrices places a quad where
// the world matrix says, the light uniforms hold what the light built-ins
// set (as draw_light_get reads them back), and bytecode fails with its text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Archive_Shaders.h"
#include "Archive_Writer.h"
#include "Asset/Asset_Header.h"
#include "Code/Code_Error.h"
#include "Function/Function_3D.h"
#include "Function/Function_Shader.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Model.h"
#include "Graphics/Graphics_Primitive.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "runner/Function/library_calls.h"
#include "runner/Graphics/gl_quads_fixture.h"

namespace {

using archive::ShaderDesc;
using archive::ShaderStageDesc;

// The bytes of s without a terminating zero, so the length of a stage's code has to come from the
// vector's size.
std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// The quad is placed by zr_Matrices[4] alone. v_tint carries this stage's own copy of u_colour to
// kPixel, which takes its blue from it.
const char* const kVertex = R"(#version 330 core
layout(std140) uniform VSConstants { mat4 zr_Matrices[5]; vec4 u_colour; } vsc;
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TexCoord;
out vec4 v_tint;
out vec2 v_uv;
void main() {
    gl_Position = vsc.zr_Matrices[4] * vec4(in_Position, 1.0);
    v_tint = vsc.u_colour;
    v_uv = in_TexCoord;
}
)";

// Red and green from the pixel stage's copy, blue from the vertex stage's:
// both copies must hold the value for all three to show.
const char* const kPixel = R"(#version 330 core
layout(std140) uniform PSConstants { vec4 u_colour; } psc;
uniform sampler2D u_texture;
in vec4 v_tint;
in vec2 v_uv;
out vec4 outColour;
void main() {
    vec4 t = texture(u_texture, v_uv);
    outColour = psc.u_colour.a > 1.5 ? t : vec4(psc.u_colour.r, psc.u_colour.g, v_tint.b, 1.0);
}
)";

// The header side of the kVertex and kPixel program. The vertex code is a parameter so that a test
// can put something other than GLSL under an otherwise valid header; the pixel stage stays the
// same.
ShaderDesc Pair(std::vector<uint8_t> vertexCode)
{
    ShaderDesc d;
    d.name = "sh_test";
    d.attributes = {"in_Position", "in_Colour", "in_TexCoord"};
    ShaderStageDesc vs;
    vs.code = std::move(vertexCode);
    // The uniforms stand in the order of the std140 block in kVertex, because a header that
    // disagrees with the program fails the build. Five mat4 take 5 x 64 = 320 bytes, so u_colour
    // lies at offset 320. A count of 0 marks a single value, not an array.
    vs.blocks = {{"VSConstants", 0, {{"zr_Matrices", "mat4", 5, {}}, {"u_colour", "vec4", 0, {}}}}};
    vs.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"texcoord", 0}};
    ShaderStageDesc ps;
    ps.code = Text(kPixel);
    ps.blocks = {{"PSConstants", 1, {{"u_colour", "vec4", 0, {}}}}};
    // This stage number is what shader_get_sampler_index has to give back for u_texture, and where
    // the sampler test then binds its texture.
    ps.samplers = {{"u_texture", 2}};
    d.vertex = vs;
    d.pixel = ps;
    return d;
}

struct GLShader : GLQuads {
    // A member and not a local of Load, because Shader_Load is handed pointers into these bytes.
    // It shares its name with the namespace, but a lookup before :: passes over objects, so
    // archive::Writer still finds the namespace.
    std::vector<uint8_t> archive;
    FatalErrorCollector errors;

    void BeforeDevice() override
    {
        // The built-in table is emptied before the shader functions are registered; the other way
        // round they would be lost. A derived fixture must add its own built-ins after this
        // method, for the same reason.
        Shader_InstallDrawHooks();
        Builtin_FreeAll();
        InitShaderFunctions();
        Error_Reset();
        g_ErrorOptions.headless = true;
    }
    void TearDown() override
    {
        // The shaders go and the draw hooks are replaced by empty ones before the base teardown
        // runs, so nothing of this fixture is left for a later test.
        Shader_Clear();
        VertexBuilder_SetHooks(VertexBuilderHooks{});
        Builtin_FreeAll();
        Error_Reset();
        GLQuads::TearDown();
    }
    // Loads one shader from a written chunk.
    void Load(const ShaderDesc& d)
    {
        archive::Writer w;
        // Here() must be read before WriteShaders moves it on. The body begins 8 bytes later, past
        // the head of the chunk.
        const uint32_t body = w.Here() + 8;
        archive::WriteShaders(w, {d});
        w.WriteStringTable();
        archive = w.Finish();
        const uint32_t length = static_cast<uint32_t>(archive.size()) - body;  // the chunk and the strings after it
        // Takes the start of the body and also that of the whole archive. A failed ASSERT leaves
        // only Load, and the calling test runs on.
        ASSERT_TRUE(Shader_Load(archive.data() + body, length, archive.data()));
        ASSERT_EQ(Shader_Count(), 1);
    }
    // A 32 x 32 quad at (x, y) of texture-coordinate (u, v).
    static void Quad(float x, float y, float u = 0.25f, float v = 0.25f)
    {
        // All six vertices get the same (u, v), so interpolation changes nothing: the whole quad
        // samples one point of a texture or, in the lights test, picks one uniform.
        auto* q = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, nullptr, kVertexFormatPCT, 6));
        ASSERT_NE(q, nullptr);
        // Two triangles sharing the diagonal from top right to bottom left. For (16, 16) they
        // cover 16 to 48 on both axes, so the tests look at pixel (32, 32), the middle.
        const float xs[6] = {x, x + 32, x, x + 32, x + 32, x}, ys[6] = {y, y, y + 32, y, y + 32, y + 32};
        for (int i = 0; i < 6; ++i) q[i] = VertexPCT{u, v, 0xFFFFFFFFu, xs[i], ys[i], 0.0f};
    }
};

TEST_F(GLShader, AUniformColourReachesThePixelsOfBothStages)
{
    Load(Pair(Text(kVertex)));
    ASSERT_EQ(CallReal("shader_is_compiled", {Real(0)}), 1);
    CallBuiltin("shader_set", {Real(0)});
    const double handle = CallReal("shader_get_uniform", {Real(0), Str("u_colour")});
    ASSERT_GE(handle, 0);
    // Alpha 1 is below the 1.5 tested in kPixel, so the uniform colour is shown and not the
    // texture. One call has to fill both stages' copies: 1.0 and 0.5 reach red and green through
    // the pixel block, 0.25 reaches blue through the vertex block, giving 255, 128, 64.
    CallBuiltin("shader_set_uniform_f", {Real(handle), Real(1.0), Real(0.5), Real(0.25), Real(1.0)});
    Quad(16, 16);
    const std::vector<uint8_t> p = Show();
    Expect(p, 32, 32, 255, 128, 64);
    Expect(p, 80, 32, 0, 0, 0);
}

TEST_F(GLShader, ASamplerFoundByNameSamplesTheTextureAtItsStage)
{
    Load(Pair(Text(kVertex)));
    CallBuiltin("shader_set", {Real(0)});
    const double slot = CallReal("shader_get_sampler_index", {Real(0), Str("u_texture")});
    ASSERT_EQ(slot, 2);
    CallBuiltin("texture_set_stage", {Real(slot), Real(entry.texturePage)});
    const double handle = CallReal("shader_get_uniform", {Real(0), Str("u_colour")});
    // Alpha 2 exceeds the 1.5 in kPixel, so the output is the sampled texel and the zero colour
    // does not show.
    CallBuiltin("shader_set_uniform_f", {Real(handle), Real(0), Real(0), Real(0), Real(2.0)});
    Quad(16, 16, 0.75f, 0.25f);  // the green quadrant
    Quad(64, 16, 0.25f, 0.75f);  // the blue one
    const std::vector<uint8_t> p = Show();
    Expect(p, 32, 32, 0, 255, 0);
    Expect(p, 80, 32, 0, 0, 255);
}

TEST_F(GLShader, TheWorldMatrixPlacesTheQuadThroughZrMatrices)
{
    Load(Pair(Text(kVertex)));
    CallBuiltin("shader_set", {Real(0)});
    const double handle = CallReal("shader_get_uniform", {Real(0), Str("u_colour")});
    CallBuiltin("shader_set_uniform_f", {Real(handle), Real(1), Real(1), Real(1), Real(1)});
    Matrix44 world;
    world.SetIdentity();
    // The translation sits in row 3 of the matrix. The quad at 0 to 32 moves to 64..96 by 40..72,
    // with its middle at (80, 56); pixel (16, 16), where it would be without the move, stays
    // black.
    world(3, 0) = 64;
    world(3, 1) = 40;
    GR_Matrix_Set(MATRIX_WORLD, world);
    Quad(0, 0);
    const std::vector<uint8_t> p = Show();
    Expect(p, 80, 56, 255, 255, 255);
    Expect(p, 16, 16, 0, 0, 0);
    // The world matrix is not part of the fixture, so the identity is put back for the tests that
    // follow.
    world.SetIdentity();
    GR_Matrix_Set(MATRIX_WORLD, world);
}

// Each quad shows one of the built-in light uniforms as a colour, picked by
// its texture coordinate u (0 to 5), so that one batch shows them all.
const char* const kLightsVertex = R"(#version 330 core
layout(std140) uniform VSLights {
    mat4 zr_Matrices[5];
    vec4 zr_Lights_Direction[8];
    vec4 zr_Lights_PosRange[8];
    vec4 zr_Lights_Colour[8];
    vec4 zr_AmbientColour;
    float zr_LightingEnabled;
} zr;
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TexCoord;
out vec4 v_colour;
void main() {
    gl_Position = zr.zr_Matrices[4] * vec4(in_Position, 1.0);
    int pick = int(in_TexCoord.x + 0.5);
    vec3 c = vec3(0.0);
    if (pick == 0) c = zr.zr_AmbientColour.rgb;
    else if (pick == 1) c = zr.zr_Lights_Colour[2].rgb;
    else if (pick == 2) c = zr.zr_Lights_Direction[2].xyz * 0.5 + 0.5;
    else if (pick == 3) c = zr.zr_Lights_PosRange[5].xyz / 255.0;
    else if (pick == 4) c = vec3(zr.zr_Lights_PosRange[5].w / 255.0, zr.zr_Lights_Direction[2].w, zr.zr_LightingEnabled);
    else c = zr.zr_Lights_Colour[5].rgb;
    v_colour = vec4(c, 1.0);
}
)";

// Hands on the colour chosen in the vertex stage. It has no uniforms, so LightsPair gives this
// stage neither blocks nor samplers.
const char* const kLightsPixel = R"(#version 330 core
in vec4 v_colour;
out vec4 outColour;
void main() { outColour = v_colour; }
)";

ShaderDesc LightsPair()
{
    ShaderDesc d;
    d.name = "sh_lights";
    d.attributes = {"in_Position", "in_Colour", "in_TexCoord"};
    ShaderStageDesc vs;
    vs.code = Text(kLightsVertex);
    // Has to follow VSLights member by member. Under std140 the matrices take 320 bytes and each
    // array of eight vec4 takes 128, so the directions start at 320, the positions at 448, the
    // colours at 576, the ambient colour at 704 and the lighting flag at 720.
    vs.blocks = {{"VSLights",
                  0,
                  {{"zr_Matrices", "mat4", 5, {}},
                   {"zr_Lights_Direction", "vec4", 8, {}},
                   {"zr_Lights_PosRange", "vec4", 8, {}},
                   {"zr_Lights_Colour", "vec4", 8, {}},
                   {"zr_AmbientColour", "vec4", 0, {}},
                   {"zr_LightingEnabled", "float", 0, {}}}}};
    vs.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    ShaderStageDesc ps;
    ps.code = Text(kLightsPixel);
    d.vertex = vs;
    d.pixel = ps;
    return d;
}

// With the layer-mode light built-ins (draw_light_*) registered too.
struct GLShaderLights : GLShader {
    // Read when the fixture is constructed, before BeforeDevice changes the mode, so that TearDown
    // can restore it.
    bool layerMode = Header_LayerMode();

    void BeforeDevice() override
    {
        // The base comes first because it empties the built-in table. Layer mode must be on before
        // D3D_RegisterBuiltins, since the draw_light_* names are registered only for that mode.
        GLShader::BeforeDevice();
        Header_SetLayerMode(true);
        D3D_RegisterBuiltins();
    }
    void TearDown() override
    {
        GPUState_SetLighting(false);
        Light_Reset();
        Header_SetLayerMode(layerMode);
        GLShader::TearDown();
    }
    // Colours hold red in the lowest byte: 0x604020 gives 0x20 at shift 0, 0x40 at 8 and 0x60 at
    // 16. The word must not be negative, or the cast to unsigned is undefined.
    static int Byte(double word, int shift) { return static_cast<int>((static_cast<uint32_t>(word) >> shift) & 0xFF); }
    static int Unit(double v) { return static_cast<int>(std::lround(v * 255)); }
};

TEST_F(GLShaderLights, TheLightUniformsHoldWhatTheLightBuiltInsSet)
{
    Load(LightsPair());
    ASSERT_EQ(CallReal("shader_is_compiled", {Real(0)}), 1);
    CallBuiltin("shader_set", {Real(0)});
    // Set after the shader: the uniforms are brought up to date before the draw.
    CallBuiltin("draw_light_define_ambient", {Real(0x604020)});
    // (1, -2, 2) has length 3. The light is kept normalised and reversed, as (-1/3, 2/3, -2/3),
    // which the shader's * 0.5 + 0.5 brings into the range a colour can show.
    CallBuiltin("draw_light_define_direction", {Real(2), Real(1), Real(-2), Real(2), Real(0x4080C0)});
    CallBuiltin("draw_light_enable", {Real(2), Real(1)});
    // Position and range stay below 255, so that the shader's division by 255 makes each a channel
    // that reads back as the same number. This light is never enabled.
    CallBuiltin("draw_light_define_point", {Real(5), Real(51), Real(102), Real(153), Real(204), Real(0xFFFFFF)});
    CallBuiltin("draw_set_lighting", {Real(1)});
    // Three quads in each of two rows, with k as the texture coordinate that picks the uniform.
    // For k = 4 the corner is (40, 52), so its middle is the pixel (56, 68) checked below.
    for (int k = 0; k < 6; ++k) Quad(static_cast<float>(k % 3 * 40), static_cast<float>(8 + k / 3 * 44), k, 0);
    const std::vector<uint8_t> p = Show();

    const double ambient = CallReal("draw_light_get_ambient", {});
    // Seven values: enabled, kind, three of direction or position, then the range (w for a
    // directional light) and the colour. The pixels are compared with these, and these with the
    // given numbers at the end.
    const std::vector<double> l2 = ArrayReals(CallBuiltin("draw_light_get", {Real(2)}));
    const std::vector<double> l5 = ArrayReals(CallBuiltin("draw_light_get", {Real(5)}));
    ASSERT_EQ(l2.size(), 7u);
    ASSERT_EQ(l5.size(), 7u);
    EXPECT_EQ(l2[0], 1);  // enabled
    EXPECT_EQ(l2[1], 0);  // directional
    EXPECT_EQ(l5[0], 0);
    EXPECT_EQ(l5[1], 1);  // point
    const int lighting = Unit(CallReal("draw_get_lighting", {}));
    {
        SCOPED_TRACE("ambient");
        Expect(p, 16, 24, Byte(ambient, 0), Byte(ambient, 8), Byte(ambient, 16));
    }
    {
        SCOPED_TRACE("light 2's colour, enabled");
        Expect(p, 56, 24, Byte(l2[6], 0), Byte(l2[6], 8), Byte(l2[6], 16));
    }
    {
        SCOPED_TRACE("light 2's direction");
        Expect(p, 96, 24, Unit(l2[2] * 0.5 + 0.5), Unit(l2[3] * 0.5 + 0.5), Unit(l2[4] * 0.5 + 0.5));
    }
    {
        SCOPED_TRACE("light 5's position");
        Expect(p, 16, 68, static_cast<int>(l5[2]), static_cast<int>(l5[3]), static_cast<int>(l5[4]));
    }
    {
        SCOPED_TRACE("light 5's range, light 2's w, the lighting flag");
        Expect(p, 56, 68, static_cast<int>(l5[5]), Unit(l2[5]), lighting);
    }
    {
        SCOPED_TRACE("light 5's colour, disabled");
        // Defined as white but not enabled, light 5 must reach the shader as black, while its
        // position and range are still passed.
        Expect(p, 96, 68, 0, 0, 0);
    }
    // And what that means in numbers, as the light built-ins were given them.
    EXPECT_EQ(ambient, 0x604020);
    EXPECT_NEAR(l2[2], -1 / 3.0, 1e-6);
    EXPECT_NEAR(l2[3], 2 / 3.0, 1e-6);
    EXPECT_NEAR(l2[4], -2 / 3.0, 1e-6);
    EXPECT_EQ(Byte(l2[6], 0), 0xC0);
    EXPECT_EQ(l5[5], 204);
    EXPECT_EQ(lighting, 255);
}

// The vertex text compiled straight through the device: the user's lines
// keep their numbers in the compiler's messages (the wrapper adds lines of
// its own), and comments may come before the #version line.
TEST_F(GLShader, VertexTextKeepsItsLineNumbersAndMayStartWithComments)
{
    const std::string pixel = "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const char* const names[1] = {"in_Position"};
    const struct {
        const char* text;
        GpuUserShaderResult result;
        const char* where;  // in the message
    } cases[] = {
        {"#version 330 core\nin vec3 in_Position;\nvoid main() {\n    gl_Position = vec4(nowhere, 1.0);\n}\n",
         GpuUserShaderResult::VertexFailed, "0:4("},
        {"in vec3 in_Position;\nvoid main() {\n    gl_Position = vec4(nowhere, 1.0);\n}\n",
         GpuUserShaderResult::VertexFailed, "0:3("},
        {"\n// made by hand\n/* two\n   lines */\n#version 330 core\nin vec3 in_Position;\nvoid main() {\n"
         "    gl_Position = vec4(nowhere, 1.0);\n}\n",
         GpuUserShaderResult::VertexFailed, "0:8("},
        {"// made by hand\n#version 330 core\nin vec3 in_Position;\n"
         "void main() { gl_Position = vec4(in_Position, 1.0); }\n",
         GpuUserShaderResult::Ok, ""},
    };
    for (const auto& c : cases) {
        const std::string vertex = c.text;
        GpuUserShaderDesc d;
        d.vertexCode = vertex.data();
        d.vertexLength = vertex.size();
        d.pixelCode = pixel.data();
        d.pixelLength = pixel.size();
        d.attributes = names;
        d.attributeCount = 1;
        // Zeroed, so that it reads as an empty string when nothing is written to it.
        char message[1024] = {};
        GpuShader vs = GpuShader::None, ps = GpuShader::None;
        EXPECT_EQ(GR_Device()->CreateUserShaders(d, &vs, &ps, message, sizeof(message)), c.result) << c.text << message;
        // An empty text is found in any message, so for the case that compiles only the result
        // counts.
        EXPECT_NE(std::string(message).find(c.where), std::string::npos) << c.text << message;
        // Both handles start as None, so only a stage that was really created is destroyed.
        if (vs != GpuShader::None) GR_Device()->DestroyShader(vs);
        if (ps != GpuShader::None) GR_Device()->DestroyShader(ps);
    }
}

TEST_F(GLShader, BytecodeFailsWithItsTextAndIsRaisedWhenApplied)
{
    std::vector<uint8_t> bytecode = Text("DXBC");
    bytecode.insert(bytecode.end(), {0x01, 0x00, 0x02, 0x00, 0x7f, 0x03});
    // A shader that fails to build still loads and keeps its place: Load expects a count of 1, and
    // the error text is read from entry 0.
    Load(Pair(bytecode));
    EXPECT_EQ(CallReal("shader_is_compiled", {Real(0)}), 0);
    EXPECT_STREQ(Shader_Get(0)->errorText, "Vertex shader not compatible with this device");
    CallBuiltin("shader_set", {Real(0)});
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Vertex shader not compatible with this device"),
              std::string::npos);
    EXPECT_EQ(CallReal("shader_current", {}), 0);
    // Only handle 0 exists, so 3 is out of range. The error text read next is that of this call,
    // no longer that of the failed build.
    CallBuiltin("shader_set", {Real(3)});
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Illegal shader handle"), std::string::npos);
}

TEST_F(GLShader, AHeaderOffsetThatDisagreesWithTheProgramFailsTheBuild)
{
    ShaderDesc d = Pair(Text(kVertex));
    // The header says the colour comes first; the program has the matrices first.
    d.vertex->blocks[0].uniforms = {{"u_colour", "vec4", 0, {}}, {"zr_Matrices", "mat4", 5, {}}};
    // The header now puts u_colour at 0 and the matrices at 16, where the program has them at 320
    // and 0. Loading succeeds all the same; the mismatch shows as a shader that is not compiled
    // and has no native index.
    Load(d);
    EXPECT_EQ(CallReal("shader_is_compiled", {Real(0)}), 0);
    EXPECT_EQ(Shader_Get(0)->nativeIndex, -1);
}

}  // namespace
