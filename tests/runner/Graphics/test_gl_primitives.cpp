// The 2D shape builders drawn through OpenGL (Xvfb and llvmpipe under
// test): exact colours inside the shapes at computed pixels and the clear
// colour just outside, a clear, a health bar's colours, and the blend modes.
//
// Without a display these tests are skipped, except under CI=true.
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Primitive.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "gl_quads_fixture.h"

namespace {

struct GLPrimitives : GLQuads {
    void TearDown() override
    {
        GPUState_SetBlendMode(0);
        GPUState_SetAlphaTest(false);
        GLQuads::TearDown();
    }
};

TEST_F(GLPrimitives, AFilledRectangleCoversItsCornersInclusive)
{
    Draw_SetColour(0x0000FF);
    Draw_Rectangle(10, 10, 20, 20, false);  // pixels 10..20 on both axes
    Draw_SetColour(0x00FF00);
    Draw_Circle(80, 40, 10, false);
    const std::vector<uint8_t> p = Show();
    Expect(p, 10, 10, 255, 0, 0);
    Expect(p, 20, 20, 255, 0, 0);
    Expect(p, 9, 15, 0, 0, 0);
    Expect(p, 21, 15, 0, 0, 0);
    Expect(p, 15, 21, 0, 0, 0);
    Expect(p, 15, 9, 0, 0, 0);
    // The circle is centred on the offset centre (81, 41).
    Expect(p, 81, 41, 0, 255, 0);
    Expect(p, 81, 33, 0, 255, 0);
    Expect(p, 81, 29, 0, 0, 0);
    Expect(p, 93, 41, 0, 0, 0);
}

TEST_F(GLPrimitives, AClearReplacesEveryPixel)
{
    Draw_SetColour(0xFFFFFF);
    Draw_Rectangle(0, 0, 50, 50, false);
    Draw_Clear(0xFF00FF00);  // what is batched before is drawn first, then cleared
    const std::vector<uint8_t> p = Show();
    Expect(p, 10, 10, 0, 255, 0);
    Expect(p, W - 1, H - 1, 0, 255, 0);
}

TEST_F(GLPrimitives, AHealthBarAtHalfIsTheMiddleColour)
{
    const uint32_t red = 0x0000FF, blue = 0xFF0000;
    Draw_Healthbar(0, 0, 100, 20, 50, 0x808080, red, Colour_Merge(red, blue, 0.5f), blue, 0, true, false);
    const std::vector<uint8_t> p = Show();
    Expect(p, 20, 10, 128, 0, 128);   // the bar: half-way between red and blue
    Expect(p, 80, 10, 128, 128, 128); // the background beyond it
    Expect(p, 20, 30, 0, 0, 0);
}

TEST_F(GLPrimitives, BlendModesCombineWithWhatIsThere)
{
    Draw_SetColour(0x0000FF);
    Draw_Rectangle(0, 0, 30, 30, false);
    Draw_SetColour(0xFFFFFF);
    Draw_Rectangle(60, 0, 90, 30, false);
    GPUState_SetBlendMode(1);  // add: green onto red gives yellow
    Draw_SetColour(0x00FF00);
    Draw_Rectangle(0, 0, 30, 30, false);
    GPUState_SetBlendMode(3);  // subtract: white minus red leaves cyan
    Draw_SetColour(0x0000FF);
    Draw_Rectangle(60, 0, 90, 30, false);
    VertexBuilder_Flush();
    GPUState_SetBlendMode(0);
    const std::vector<uint8_t> p = Show();
    Expect(p, 15, 15, 255, 255, 0);
    Expect(p, 75, 15, 0, 255, 255);
}

TEST_F(GLPrimitives, TheAlphaTestDropsFaintPixelsOnlyWhileItIsOn)
{
    Draw_SetColour(0xFFFFFF);
    Draw_SetAlpha(0.25f);
    Draw_Rectangle(0, 0, 20, 20, false);  // drawn: the test is off
    VertexBuilder_Flush();
    GPUState_SetAlphaTest(true);
    GPUState_SetAlphaTestRef(128);
    Draw_Rectangle(40, 0, 60, 20, false);  // faint: dropped
    Draw_SetAlpha(1);
    Draw_Rectangle(80, 0, 100, 20, false);  // opaque: kept
    VertexBuilder_Flush();
    GPUState_SetAlphaTest(false);
    const std::vector<uint8_t> p = Show();
    Expect(p, 10, 10, 63, 63, 63);
    Expect(p, 50, 10, 0, 0, 0);
    Expect(p, 90, 10, 255, 255, 255);
}

}  // namespace
