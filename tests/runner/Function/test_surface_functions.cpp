// The surface and capture built-ins on OpenGL (Xvfb and llvmpipe under
// test): pixels read back at known places (rows the right way up), PNG files
// written through the save area and clipped to their source, alpha kept for
// surfaces and made opaque for the screen, copies, the target stack and the
// reports for surfaces that do not exist.
#include <gmock/gmock.h>

#include <cmath>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "File/Platform_File.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Clear.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_RenderTarget.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "library_calls.h"
#include "runner/Graphics/gl_quads_fixture.h"

namespace {

namespace fs = std::filesystem;

// Exercises the surface, screen capture and copy built-ins on a real GL device and judges them by
// the pixels, files and error texts they produce. The fixture registers the built-ins and
// redirects the save area to a temporary directory, so saved images can be decoded and compared.
// Most tests draw the fixture's four coloured quadrants into a surface, call a built-in and read
// known places back. Error state, the registry, the environment and the save folder are global, so
// TearDown puts them back in order.
struct SurfaceFunctions : GLQuads {
    ErrorOptions savedOptions;
    std::string root, save;

    void BeforeDevice() override
    {
        // Copied before ClearErrors, which changes the headless option; TearDown restores this
        // copy.
        savedOptions = g_ErrorOptions;
        ClearErrors();
        InstallSurfaceTargets();
        Builtin_FreeAll();
        RegisterScreenCaptureFunctions();
        RegisterTextureFunctions();
        RegisterSurfaceFunctions();
        RegisterSurfaceCaptureFunctions();
        RegisterSurfaceCopyFunctions();
        // A writable array rather than a literal pointer, since mkdtemp replaces the X characters
        // in place.
        char tmpl[] = "/tmp/surfacefns.XXXXXX";
        // On failure this returns with root still empty, a case TearDown has to cope with.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // Matches the data directory and folder name set below, so ReadPng and Saved look where
        // the built-ins write.
        save = root + "/xdg/Pyrel";
        fs::create_directories(save);
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        Platform_SetSaveFolderName("Pyrel");
        // Follows the changes to the variable and the folder name, so that a folder settled
        // earlier isn't used for this test.
        Platform_ResetSaveFolder();
    }
    void TearDown() override
    {
        // The device goes first; the surface targets and texture handles installed for it are
        // removed after that.
        GLQuads::TearDown();
        RemoveSurfaceTargets();
        TextureHandle_Clear();
        Builtin_FreeAll();
        Error_Reset();
        g_ErrorOptions = savedOptions;
        unsetenv("XDG_DATA_HOME");
        Platform_ResetSaveFolder();
        std::error_code ec;
        // Skipped when no directory was made. The error_code form doesn't throw, so a failed
        // clean-up can't abort the run.
        if (!root.empty()) fs::remove_all(root, ec);
    }
    static void ClearErrors()
    {
        Error_Reset();
        g_ErrorOptions.headless = true;
    }
    static std::string LastError() { return Error_GetLastErrorText() ? Error_GetLastErrorText() : ""; }
    // A surface holding the four quadrants (16 x 16) at its top-left on black.
    int32_t QuadrantSurface(int32_t w, int32_t h)
    {
        // Clears to opaque black and draws at (0, 0), so pixels beyond 16 in either direction read
        // as 0. The target is reset before returning, which leaves the stack as it was found.
        const double s = CallReal("surface_create", {Real(w), Real(h)});
        EXPECT_EQ(CallReal("surface_set_target", {Real(s)}), 1);
        GR_Clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        EXPECT_TRUE(GR_TPage_DrawExt(&entry, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
        EXPECT_EQ(CallReal("surface_reset_target", {}), 1);
        return static_cast<int32_t>(s);
    }
    PixelBlock ReadPng(const std::string& name) const
    {
        std::ifstream in(save + "/" + name, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A missing
        // file yields no bytes, so tests check the decoded block before relying on its pixels.
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return PNG_Decode(bytes.data(), bytes.size(), false);
    }
    bool Saved(const std::string& name) const { return fs::exists(save + "/" + name); }
};

using ::testing::HasSubstr;

// Each quadrant is 8 x 8 and has its own colour, so flipped rows or swapped axes change at least
// one reading.
TEST_F(SurfaceFunctions, PixelsAreReadAtTheirPlacesTopRowFirst)
{
    const int32_t s = QuadrantSurface(32, 24);
    struct Case {
        int x, y;
        // Red sits in the low byte: 0x0000FF is the red top-left quadrant and 0xFF0000 the blue
        // bottom-left one.
        double colour;
    } cases[] = {{1, 1, 0x0000FF}, {12, 2, 0x00FF00}, {2, 12, 0xFF0000}, {12, 12, 0xFFFFFF}, {20, 20, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("surface_getpixel", {Real(s), Real(c.x), Real(c.y)}), c.colour) << c.x << "," << c.y;
    // The extended form adds alpha in the top byte, so opaque red reads as 0xFF0000FF.
    EXPECT_EQ(CallReal("surface_getpixel_ext", {Real(s), Real(1), Real(1)}), 0xFF0000FFu);
    EXPECT_EQ(CallReal("surface_getpixel_ext", {Real(s), Real(40), Real(1)}), 0) << "outside the surface";
}

TEST_F(SurfaceFunctions, SavedPngsAreClippedAndKeepTheSurfaceAlpha)
{
    const int32_t s = QuadrantSurface(32, 24);
    // Only the overlap with the surface is saved: x runs from -4 to 8 and keeps 0 to 8, y from -2
    // to 4 and keeps 0 to 4, giving an 8 x 4 image.
    CallBuiltin("surface_save_part", {Real(s), Str("part.png"), Real(-4), Real(-2), Real(12), Real(6)});
    PixelBlock part = ReadPng("part.png");
    ASSERT_TRUE(part);
    EXPECT_EQ(part.Width(), 8);
    EXPECT_EQ(part.Height(), 4);
    EXPECT_EQ(part.At(0, 0)[0], 255);
    // Clipped on the far side this time: 28 to 32 and 20 to 24 remain of the 50 x 50 request.
    CallBuiltin("surface_save_part", {Real(s), Str("edge.png"), Real(28), Real(20), Real(50), Real(50)});
    PixelBlock edge = ReadPng("edge.png");
    EXPECT_EQ(edge.Width(), 4);
    EXPECT_EQ(edge.Height(), 4);
    // Starts at x 40 on a surface 32 wide, so nothing overlaps and no file may be written.
    CallBuiltin("surface_save_part", {Real(s), Str("none.png"), Real(40), Real(0), Real(5), Real(5)});
    EXPECT_FALSE(Saved("none.png"));

    const double clear = CallReal("surface_create", {Real(8), Real(8)});
    CallReal("surface_set_target", {Real(clear)});
    GR_Clear(0x00000000u, 1.0f, 0, CLEAR_COLOUR);
    CallReal("surface_reset_target", {});
    // The fixture never creates the sub folder, so the save has to make it.
    CallBuiltin("surface_save", {Real(clear), Str("sub/clear.png")});
    PixelBlock transparent = ReadPng("sub/clear.png");
    ASSERT_TRUE(transparent);
    EXPECT_EQ(transparent.Width(), 8);
    EXPECT_EQ(transparent.At(3, 3)[3], 0) << "the surface's alpha is kept";
}

TEST_F(SurfaceFunctions, ScreenSavesAreOpaqueClippedAndStayInTheSaveArea)
{
    // Half alpha gives the screen a blended colour: full red at 0.5 over a zero channel is 127.5,
    // hence the check for 128 give or take 3.
    ASSERT_TRUE(GR_TPage_DrawExt(&entry, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0.5f));
    // x runs from -10 to 20, of which 0 to 20 is on the screen.
    CallBuiltin("screen_save_part", {Str("screen.png"), Real(-10), Real(0), Real(30), Real(8)});
    PixelBlock shot = ReadPng("screen.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot.Width(), 20);
    EXPECT_EQ(shot.Height(), 8);
    EXPECT_EQ(shot.At(1, 1)[3], 255) << "screen images are opaque";
    EXPECT_NEAR(shot.At(1, 1)[0], 128, 3);
    CallBuiltin("screen_save_part", {Str("outside.png"), Real(W + 5), Real(0), Real(10), Real(10)});
    EXPECT_FALSE(Saved("outside.png"));
    CallBuiltin("screen_save", {Str("whole.png")});
    EXPECT_EQ(ReadPng("whole.png").Width(), W);
    // Lies inside the test's own root but outside the save folder, so a stray write would be seen
    // and still be cleaned up.
    const std::string outside = root + "/escaped.png";
    CallBuiltin("screen_save", {Str(outside.c_str())});
    // From the save folder this path leads to xdg/escaped.png under the root, which is why two
    // places are checked.
    CallBuiltin("screen_save", {Str("../escaped.png")});
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(root + "/xdg/escaped.png"));
}

// Uses the id of a surface that was created and then freed, so the number is plausible but no
// longer valid.
TEST_F(SurfaceFunctions, MissingSurfacesAreReported)
{
    const double s = CallReal("surface_create", {Real(8), Real(8)});
    CallBuiltin("surface_free", {Real(s)});
    EXPECT_EQ(CallReal("surface_exists", {Real(s)}), 0);
    EXPECT_EQ(CallReal("surface_getpixel", {Real(s), Real(0), Real(0)}), 0);
    EXPECT_THAT(LastError(), HasSubstr("Trying to use non-existing surface."));
    // The plain query answers 0 for a missing surface, whereas the extended one leaves its result
    // undefined.
    EXPECT_EQ(CallBuiltin("surface_getpixel_ext", {Real(s), Real(0), Real(0)}).v.Kind(), VALUE_UNDEFINED);
    for (const char* draw : {"draw_surface", "draw_surface_part"}) {
        ClearErrors();
        // Seven arguments are enough for either draw call, so one list serves both names.
        CallBuiltin(draw, {Real(s), Real(0), Real(0), Real(4), Real(4), Real(0), Real(0)});
        EXPECT_THAT(LastError(), HasSubstr("Trying to use non-existing surface.")) << draw;
    }
    ClearErrors();
    CallBuiltin("surface_save", {Real(s), Str("freed.png")});
    EXPECT_THAT(LastError(), HasSubstr("Trying to use non-existing surface."));
    EXPECT_FALSE(Saved("freed.png"));
    const double t = CallReal("surface_create", {Real(8), Real(8)});
    EXPECT_GT(t, s) << "ids are not reused";
}

// Sizes the GPU cannot make give no surface, so nothing draws onto the
// window or reads it back through one; a free refused because the surface
// is a target deeper in the stack keeps the surface and its texture.
TEST_F(SurfaceFunctions, SizesTheGPUCannotMakeGiveNoSurfaceAndARefusedFreeKeepsIt)
{
    // Zero, negative, not a number and far too large: each must give -1 and no usable surface.
    for (double side : {0.0, -5.0, std::nan(""), 100000.0}) {
        const double s = CallReal("surface_create", {Real(side), Real(side)});
        EXPECT_EQ(s, -1) << side;
        EXPECT_EQ(CallReal("surface_exists", {Real(s)}), 0) << side;
    }
    const double under = CallReal("surface_create", {Real(4), Real(4)});
    const double over = CallReal("surface_create", {Real(4), Real(4)});
    ASSERT_EQ(CallReal("surface_set_target", {Real(under)}), 1);
    // Now under is covered by over on the stack: still a target, though not the current one.
    ASSERT_EQ(CallReal("surface_set_target", {Real(over)}), 1);
    ClearErrors();
    CallBuiltin("surface_free", {Real(under)});
    EXPECT_THAT(LastError(), HasSubstr("Cannot free this surface"));
    EXPECT_EQ(CallReal("surface_exists", {Real(under)}), 1);
    EXPECT_EQ(CallReal("surface_reset_target", {}), 1);
    EXPECT_EQ(CallReal("surface_reset_target", {}), 1);
    // Succeeds only now that both targets have been unwound, which shows that the refusal above
    // was temporary.
    CallBuiltin("surface_free", {Real(under)});
    EXPECT_EQ(CallReal("surface_exists", {Real(under)}), 0);
    CallBuiltin("surface_free", {Real(over)});
}

TEST_F(SurfaceFunctions, ResizeChecksSizesAndTheSurface)
{
    const double s = CallReal("surface_create", {Real(8), Real(8)});
    // The height of 10 is valid in both calls, so the refusal is due to the width.
    for (double w : {0.0, 8193.0}) {
        ClearErrors();
        EXPECT_EQ(CallBuiltin("surface_resize", {Real(s), Real(w), Real(10)}).v.Kind(), VALUE_UNDEFINED);
        EXPECT_THAT(LastError(), HasSubstr("Invalid surface dimensions")) << w;
    }
    ClearErrors();
    // An id never handed out here. The size is valid, so the message has to be about the surface
    // and not its dimensions.
    EXPECT_EQ(CallBuiltin("surface_resize", {Real(s + 50), Real(4), Real(4)}).v.Kind(), VALUE_UNDEFINED);
    EXPECT_THAT(LastError(), HasSubstr("Surface does not exist"));
    EXPECT_EQ(CallReal("surface_resize", {Real(s), Real(20), Real(10)}), 1);
    EXPECT_EQ(CallReal("surface_get_width", {Real(s)}), 20);
    EXPECT_EQ(CallReal("surface_get_height", {Real(s)}), 10);
    // The texture comes back as a pointer value and is passed on unchanged to the texture queries.
    const Val texture = CallBuiltin("surface_get_texture", {Real(s)});
    EXPECT_EQ(texture.v.Kind(), VALUE_PTR);
    EXPECT_EQ(CallReal("texture_exists", {texture}), 1);
    EXPECT_GT(CallReal("texture_get_width", {texture}), 0);
    ClearErrors();
    EXPECT_EQ(CallReal("surface_create_ext", {Real(1), Real(2), Real(3)}), -1);
    EXPECT_THAT(LastError(), HasSubstr("surface_create_ext() not supported"));
}

TEST_F(SurfaceFunctions, TargetsNestUpToTheStackAndUnwindInOrder)
{
    EXPECT_EQ(CallReal("surface_reset_target", {}), 0) << "nothing set";
    std::vector<double> ids;
    for (int i = 0; i < kRenderTargetLevels; ++i) ids.push_back(CallReal("surface_create", {Real(4), Real(4)}));
    // One fewer than kRenderTargetLevels can be set; the last surface is kept back to show the
    // refusal.
    for (int i = 0; i < kRenderTargetLevels - 1; ++i) EXPECT_EQ(CallReal("surface_set_target", {Real(ids[i])}), 1) << i;
    EXPECT_EQ(CallReal("surface_set_target", {Real(ids.back())}), 0) << "the stack is full";
    EXPECT_EQ(CallReal("surface_set_target_ext", {Real(4), Real(ids[0])}), 0) << "slots run 0 to 3";
    for (int i = 0; i < kRenderTargetLevels - 1; ++i) EXPECT_EQ(CallReal("surface_reset_target", {}), 1) << i;
    // The refused calls must not have pushed anything, so the stack is empty after as many resets
    // as successful sets.
    EXPECT_EQ(CallReal("surface_reset_target", {}), 0);
}

TEST_F(SurfaceFunctions, CopiesPlaceTheSourceRegionAtTheDestination)
{
    const int32_t a = QuadrantSurface(32, 32);
    const double b = CallReal("surface_create", {Real(24), Real(24)});
    CallReal("surface_set_target", {Real(b)});
    GR_Clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    CallReal("surface_reset_target", {});
    // Copies the white quadrant, (8, 8) to (16, 16) of the source, to (2, 4) to (10, 12). So (5,
    // 7) is white, while (1, 3) and (11, 12) lie just outside and stay black.
    CallBuiltin("surface_copy_part", {Real(b), Real(2), Real(4), Real(a), Real(8), Real(8), Real(8), Real(8)});
    EXPECT_EQ(CallReal("surface_getpixel", {Real(b), Real(5), Real(7)}), 0xFFFFFF);
    EXPECT_EQ(CallReal("surface_getpixel", {Real(b), Real(1), Real(3)}), 0);
    EXPECT_EQ(CallReal("surface_getpixel", {Real(b), Real(11), Real(12)}), 0);
    // The source is 32 x 32 and the destination 24 x 24. The green quadrant at (12, 2) must land
    // unscaled, replacing the earlier copy.
    CallBuiltin("surface_copy", {Real(b), Real(0), Real(0), Real(a)});
    EXPECT_EQ(CallReal("surface_getpixel", {Real(b), Real(12), Real(2)}), 0x00FF00);
    ClearErrors();
    CallBuiltin("surface_copy", {Real(b), Real(0), Real(0), Real(b + 40)});
    EXPECT_THAT(LastError(), HasSubstr("Trying to use non-existing surface."));
}

}  // namespace
