// A layer's shader in the draw pass of the plain runner, on a window
// (Xvfb and llvmpipe under test): a room of three instance layers whose
// middle one has a user shader that swaps red and green. The middle
// layer's square comes out green; the squares of the layers drawn before
// and after it stay red, drawn by the built-in shaders. The frame is read
// back with screen_save from the Draw GUI event, which then ends the game.
//
// Without a display the test is skipped, except under CI=true.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Archive_Description.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "Program_TestSupport.h"

using namespace archive;
using namespace program_test;

namespace {

#ifndef RUNNER_EXE_PATH
#error "the build names the program under test"
#endif

const char* const kVertex = R"(#version 330 core
layout(std140) uniform VSConstants { mat4 zr_Matrices[5]; } vsc;
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TexCoord;
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = vsc.zr_Matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TexCoord;
}
)";

const char* const kPixel = R"(#version 330 core
uniform sampler2D zr_BaseTexture;
in vec4 v_colour;
in vec2 v_uv;
out vec4 outColour;
void main() {
    vec4 t = texture(zr_BaseTexture, v_uv) * v_colour;
    outColour = vec4(t.g, t.r, t.b, t.a);
}
)";

// Room 96 x 32, black; red 16 x 16 squares at x 0 (layer "back", drawn
// first), 32 ("shaded", its shader set by the room's creation code) and 64
// ("front", drawn last, with the controller whose Draw GUI saves the frame).
constexpr const char* kGame = R"(header version 15
header project LayerShader
header width 96
header height 32
header room 0
options layout current
image red red.png
sprite spr_red 16 16
spriteframes red
shader sh_swap swap.vsh swap.fsh
shaderattribute in_Position POSITION 0
shaderattribute in_Colour COLOR 0
shaderattribute in_TexCoord TEXCOORD 0
shaderblock vertex VSConstants 0
shaderuniform vertex mat4 zr_Matrices 5
shadersampler pixel zr_BaseTexture 0
object obj_square sprite 0
object obj_shot
event 8 64 1
room rm_start width 96 height 32 colour 0 code 0
instance 0 8 0 100001
instance 32 8 0 100002
instance 64 8 0 100003
instance 0 0 1 100004
layer front 1 instances 100
layerinstances 100003 100004
layer shaded 2 instances 200
layerinstances 100002
layer back 3 instances 300
layerinstances 100001
code gml_RoomCC_rm_start
asm
    push.i.e 0
    conv.i.v
    push.s "shaded"
    conv.s.v
    call.i layer_get_id 1
    call.i layer_shader 2
    popz.v
end
code gml_Object_obj_shot_Draw_64
asm
    push.s "shot.png"
    conv.s.v
    call.i screen_save 1
    popz.v
    call.i game_end 0
    popz.v
end
)";

void WriteRedPng(const ScratchFolder& folder)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16 * 16; ++i) pixels.insert(pixels.end(), {255, 0, 0, 255});
    size_t size = 0;
    uint8_t* png = PNG_Encode(pixels.data(), 16, 16, PixelOrder::RGBA, &size);
    ASSERT_NE(png, nullptr);
    folder.Write("red.png", std::vector<uint8_t>(png, png + size));
    MEM_FREE(png);
}

TEST(LayerShaderGame, TheLayersInstancesDrawThroughItsShaderAndLaterLayersDoNot)
{
    const char* display = getenv("DISPLAY");
    if (!display || !*display) {
        const char* ci = getenv("CI");
        if (ci && strcmp(ci, "true") == 0) FAIL() << "no display under CI";
        GTEST_SKIP() << "no display: the windowed run is skipped";
    }
    ScratchFolder folder;
    WriteRedPng(folder);
    folder.WriteText("swap.vsh", kVertex);
    folder.WriteText("swap.fsh", kPixel);
    const std::string game = folder.Write("game.win", BuildArchive(ParseDescription(kGame, folder.Path())));

    const ProgramRun run = Start(RUNNER_EXE_PATH, {"-game", game}, folder, 30, {std::string("DISPLAY=") + display});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("Shader"), std::string::npos) << run.output;  // it built and applied
    const std::string shot = ReadAll(folder.File("save/LayerShader/shot.png"));
    ASSERT_FALSE(shot.empty()) << run.output;
    PixelBlock image = PNG_Decode(shot.data(), shot.size(), false);
    ASSERT_TRUE(image);
    image.ConvertTo(PixelOrder::RGBA);
    ASSERT_EQ(image.Width(), 96);
    ASSERT_EQ(image.Height(), 32);
    const auto at = [&](int x, int y) {
        const uint8_t* p = image.At(x, y);
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> red = {255, 0, 0}, green = {0, 255, 0}, black = {0, 0, 0};
    // Every pixel of each square (and the gaps between them) exactly.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x) {
            const bool inSquare = y >= 8 && y < 24 && x % 32 < 16;
            const std::vector<int>& want = !inSquare ? black : x / 32 == 1 ? green : red;
            ASSERT_EQ(at(x, y), want) << "at " << x << "," << y;
        }
}

}  // namespace
