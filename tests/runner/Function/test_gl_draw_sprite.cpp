// The sprite drawing built-ins through OpenGL (Xvfb and llvmpipe under
// test), on a 16 x 16 sprite of four solid quadrants (red, green on top;
// blue, white below): a stretched frame, a part of a frame and the draw
// alpha of the short forms, each checked inside and one pixel outside.
//
// Without a display these tests are skipped, except under CI=true.
#include <vector>

#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Readback.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "runner/Function/library_calls.h"
#include "runner/Graphics/gl_quads_fixture.h"

namespace {

struct GLDrawSprite : GLQuads {
    int32_t sprite = -1;

    void SetUp() override
    {
        GLQuads::SetUp();
        if (IsSkipped()) return;
        Builtin_FreeAll();
        InitGraphicsFunctions();
        std::vector<uint32_t> pixels(16 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                pixels[y * 16 + x] = y < 8 ? (x < 8 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 8 ? 0xFF0000FFu : 0xFFFFFFFFu);
        // Bitmap words are 0xAARRGGBB.
        TBitmap* b = GR_BitmapFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 16, 16);
        sprite = Sprite_CreateEmpty();
        Sprite_Get(sprite)->CreateFromBitmap(b, false, false, false, true, 0, 0, true);
        Mem_Delete(b);
    }
    void TearDown() override
    {
        Sprite_Clear();
        Builtin_FreeAll();
        GLQuads::TearDown();
    }
    void Call(const char* name, std::vector<double> args)
    {
        std::vector<Val> values{Real(sprite)};
        for (double a : args) values.push_back(Real(a));
        CallBuiltin(name, values);
    }
};

TEST_F(GLDrawSprite, StretchedPartAndHalfTransparentFrames)
{
    Call("draw_sprite_stretched", {0, 10, 10, 32, 32});  // 10..42 on both axes
    Call("draw_sprite_part", {0, 8, 0, 8, 8, 60, 10});   // the green quadrant at 60..68, 10..18
    CallBuiltin("draw_set_alpha", {Real(0.5)});
    Call("draw_sprite", {0, 90, 50});                     // untinted, half transparent
    CallBuiltin("draw_set_alpha", {Real(1)});
    const std::vector<uint8_t> p = Show();
    Expect(p, 18, 18, 255, 0, 0);
    Expect(p, 34, 18, 0, 255, 0);
    Expect(p, 18, 34, 0, 0, 255);
    Expect(p, 34, 34, 255, 255, 255);
    Expect(p, 9, 20, 0, 0, 0);
    Expect(p, 42, 20, 0, 0, 0);
    Expect(p, 20, 42, 0, 0, 0);
    Expect(p, 64, 14, 0, 255, 0);
    Expect(p, 59, 14, 0, 0, 0);
    Expect(p, 68, 14, 0, 0, 0);
    Expect(p, 64, 18, 0, 0, 0);
    Expect(p, 94, 54, 128, 0, 0);
    Expect(p, 102, 62, 128, 128, 128);
}

}  // namespace
