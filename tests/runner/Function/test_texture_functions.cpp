// Texture values as game code passes them back: ids up to the table length,
// handles of page entries, and every other number refused; UV arrays of
// plain, placed and trimmed images; the global texture scale; surfaces whose
// texture the device cannot make.
#include <gmock/gmock.h>

#include "Function/Function_Graphics.h"
#include "Function/Function_TextureValue.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "Graphics/Graphics_TextureTable.h"
#include "library_calls.h"
#include "runner/Graphics/gpu_fixture.h"

namespace {

// Each test starts from a cleared texture table holding one opaque white page of 256 by 128
// texels, and from a built-in table refilled with the texture functions. The error options are
// global, so they are copied on entry and put back at the end.
struct TextureFunctions : RecordingGraphics {
    ErrorOptions savedOptions;
    // Table index of the page, or -1 until SetUp has added it. Tests narrow it to 16 bits when
    // they store it in a page entry.
    int32_t page = -1;

    void SetUp() override
    {
        // The base is set up first and torn down last, so all table work in this fixture happens
        // inside its lifetime.
        RecordingGraphics::SetUp();
        // Copied before ClearErrors switches headless on; a later copy would carry that change
        // into other tests.
        savedOptions = g_ErrorOptions;
        ClearErrors();
        GR_Texture_ClearTable();
        GR_InstallTextureServices();
        Builtin_FreeAll();
        RegisterTextureFunctions();
        std::vector<uint32_t> pixels(256 * 128, 0xFFFFFFFFu);
        // The size is in bytes: 32768 pixels of 4 bytes make 131072.
        page = GR_Texture_AddFromPixels(256, 128, pixels.data(), pixels.size() * 4);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_GE(page, 0);
    }
    void TearDown() override
    {
        // The entries behind the handles are locals of the test body and are already gone here, so
        // no handle may be left pointing at them.
        TextureHandle_Clear();
        Builtin_FreeAll();
        GR_Texture_FreeAll();
        // A default-built set of services goes in, so that later tests do not inherit one from
        // this fixture.
        GR_SetQuadServices(QuadServices{});
        Error_Reset();
        g_ErrorOptions = savedOptions;
        RecordingGraphics::TearDown();
    }
    // A pointer-kind texture value.
    static Val Texture(int64_t value)
    {
        // An empty reference gives the value the kind that the runner uses for textures; only the
        // pointer is then replaced by the wanted number.
        TextureRef none;
        Val v;
        Texture_SetResult(v.p(), none);
        // Widening through intptr_t keeps the sign, so -1 and -2 arrive as such. The test itself
        // never reads through this pointer.
        v.v.ptr = reinterpret_cast<void*>(static_cast<intptr_t>(value));
        return v;
    }
    // Copies the first row of an array result. Anything else gives an empty vector, so a refused
    // call fails the matcher instead of being read as an array.
    static std::vector<double> Reals(const Val& v)
    {
        std::vector<double> out;
        if (v.v.Kind() != VALUE_ARRAY || !v.v.pArr || v.v.pArr->rowCount < 1) return out;
        const CSharedArrayRow& row = v.v.pArr->rows[0];
        for (int32_t i = 0; i < row.length; ++i) out.push_back(row.items[i].val);
        return out;
    }
    static void ClearErrors()
    {
        Error_Reset();
        g_ErrorOptions.headless = true;
    }
    // A null text becomes an empty string, because building a std::string from null is undefined;
    // tests can then compare with "".
    static std::string LastError() { return Error_GetLastErrorText() ? Error_GetLastErrorText() : ""; }
};

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(TextureFunctions, UVArraysOfPlacedAndTrimmedEntries)
{
    // A 16 by 16 image at (64, 32). On the 256 by 128 page its UVs are 64/256 = 0.25, 32/128 =
    // 0.25, 80/256 = 0.3125 and 48/128 = 0.375.
    TPAG_ENTRY placed{64, 32, 16, 16, 0, 0, 16, 16, 16, 16, static_cast<uint16_t>(page)};
    // Only 10 by 12 pixels are stored of a 16 by 16 image, set in by 3 and 2. The last four
    // numbers are thus 3, 2, 10/16 = 0.625 and 12/16 = 0.75.
    TPAG_ENTRY trimmed{0, 0, 10, 12, 3, 2, 10, 12, 16, 16, static_cast<uint16_t>(page)};
    const int64_t a = TextureHandle_ForEntry(&placed);
    const int64_t b = TextureHandle_ForEntry(&trimmed);
    // Handles must lie above the table length, or a handle could be mistaken for a table index.
    EXPECT_GT(a, GR_Texture_TableLength());
    EXPECT_EQ(TextureHandle_ForEntry(&placed), a) << "one handle per entry";
    EXPECT_THAT(Reals(CallBuiltin("texture_get_uvs", {Texture(a)})),
                ElementsAre(0.25, 0.25, 0.3125, 0.375, 0, 0, 1, 1));
    const std::vector<double> t = Reals(CallBuiltin("texture_get_uvs", {Texture(b)}));
    // Stops the test before a short result is indexed past its end.
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[4], 3);
    EXPECT_EQ(t[5], 2);
    EXPECT_EQ(t[6], 0.625);
    EXPECT_EQ(t[7], 0.75);
    // The width is a share of the page and not a pixel count: 16/256 = 0.0625.
    EXPECT_DOUBLE_EQ(CallReal("texture_get_width", {Texture(a)}), 16.0 / 256);
    EXPECT_EQ(CallReal("texture_exists", {Texture(a)}), 0) << "an entry is not a table index";
}

TEST_F(TextureFunctions, ValuesThatNameNoTextureAreRefusedNeverFollowed)
{
    const int32_t count = GR_Texture_TableLength();
    // Accepted values run from -1 up to and including the table length, one past the last index.
    // Both ends get the UVs of a whole image, yet texture_exists answers 0 for them. The last two
    // cases lie in the handle range but belong to no entry.
    struct Case {
        int64_t value;
        bool accepted;
        double exists;
    } cases[] = {{-1, true, 0},        {page, true, 1},       {count, true, 0},
                 {count + 1, false, 0}, {99999, false, 0},    {-2, false, 0},
                 {kTextureHandleBase, false, 0}, {kTextureHandleBase + 12345, false, 0}};
    for (const Case& c : cases) {
        // Without this, the text left by a refused case would fail the empty-error check of an
        // accepted one.
        ClearErrors();
        const Val uvs = CallBuiltin("texture_get_uvs", {Texture(c.value)});
        if (c.accepted) {
            EXPECT_THAT(Reals(uvs), ElementsAre(0, 0, 1, 1, 0, 0, 1, 1)) << c.value;
            EXPECT_EQ(LastError(), "") << c.value;
        } else {
            EXPECT_EQ(uvs.v.Kind(), VALUE_UNDEFINED) << c.value;
            EXPECT_THAT(LastError(), HasSubstr("Illegal texture supplied.")) << c.value;
        }
        // Asked for refused values too: they get a plain 0 here, not undefined.
        EXPECT_EQ(CallReal("texture_exists", {Texture(c.value)}), c.exists) << c.value;
    }
    // A plain number is accepted as a texture value too.
    EXPECT_EQ(CallReal("texture_exists", {Real(page)}), 1);
}

TEST_F(TextureFunctions, AForgottenEntryNamesNothing)
{
    TPAG_ENTRY e{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, static_cast<uint16_t>(page)};
    const int64_t h = TextureHandle_ForEntry(&e);
    TextureRef back;
    ASSERT_TRUE(TextureHandle_Resolve(h, &back));
    EXPECT_EQ(back.entry, &e);
    // The entry itself is still alive on the stack, so the refusal below has to come from the
    // handle table and not from the memory behind it.
    TextureHandle_Forget(&e);
    EXPECT_FALSE(TextureHandle_Resolve(h, &back));
    EXPECT_EQ(CallBuiltin("texture_get_width", {Texture(h)}).v.Kind(), VALUE_UNDEFINED);
    EXPECT_THAT(LastError(), HasSubstr("Illegal texture supplied."));
    // A new handle for the same address is a new number: an old copy stays dead.
    EXPECT_NE(TextureHandle_ForEntry(&e), h);
}

TEST_F(TextureFunctions, GlobalScaleMustBeAPowerOfTwo)
{
    FatalErrorCollector fatal;
    // Starting from 1 makes the 4 below a real change.
    Image_SetGlobalScale(1);
    CallBuiltin("texture_global_scale", {Real(4)});
    EXPECT_EQ(Image_GlobalScale(), 4);
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
    // One value for each part of the rule: 3 is positive but no power of two, 0 is neither, and -2
    // is negative.
    for (double bad : {3.0, 0.0, -2.0}) {
        CallBuiltin("texture_global_scale", {Real(bad)});
        // Take also empties the collector, so exactly one message is expected per bad value.
        EXPECT_THAT(FatalErrorCollector::Take(),
                    ElementsAre(HasSubstr("texture global scale needs to be a positive power of 2 integer")))
            << bad;
        EXPECT_EQ(Image_GlobalScale(), 4) << "the previous scale stays after " << bad;
    }
    // The scale is global and TearDown leaves it alone, so the test has to put it back.
    Image_SetGlobalScale(1);
}

TEST_F(TextureFunctions, MissingAssetsAreReportedAndGiveNothing)
{
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {{"sprite_get_texture", "Trying to get texture from non-existing sprite."},
                 {"sprite_get_uvs", "Trying to get texture from non-existing sprite."},
                 {"background_get_texture", "Trying to get texture from non-existing background."},
                 {"background_get_uvs", "Trying to get texture from non-existing background."},
                 {"font_get_texture", "trying to get texture from non-existing font"},
                 {"font_get_uvs", "trying to get texture from non-existing font"}};
    // Index 7 exists in none of the three asset kinds here. The match is case-sensitive, and the
    // font texts begin with a small letter.
    for (const Case& c : cases) {
        ClearErrors();
        EXPECT_EQ(CallBuiltin(c.name, {Real(7), Real(0)}).v.Kind(), VALUE_UNDEFINED) << c.name;
        EXPECT_THAT(LastError(), HasSubstr(c.message)) << c.name;
    }
}

// A surface's texture is made on the device when the surface is: one the
// device cannot make (its memory ran out) gives no surface and keeps no
// texture; before, the surface had an id and every draw into it was lost.
TEST_F(TextureFunctions, ASurfaceWhoseTextureTheDeviceCannotMakeIsNone)
{
    // The baseline for the two later counts; a texture kept after a failure or after the free
    // would show as a difference.
    const int32_t textures = Texture_Count();
    device.SetFailTextures(true);
    EXPECT_EQ(GR_Surface_Create(64, 64, -1), -1);
    EXPECT_EQ(GR_Surface_CreateSpecial(64, 64, -1, 1), -1);
    EXPECT_EQ(Texture_Count(), textures);
    device.SetFailTextures(false);
    // Drops the failed attempts from the log, so the count of 2 belongs to the next surface alone.
    device.ClearLog();
    const int32_t s = GR_Surface_Create(64, 32, -1);
    ASSERT_GE(s, 0);
    EXPECT_EQ(device.Count("CreateTexture"), 2);  // its colour and depth, made now
    int32_t targets = 0;
    // Of the two creations, exactly one must be a 64x32 render target. The uneven size makes a
    // swap of width and height show up.
    for (const std::string& line : device.Log())
        if (line.find("CreateTexture") == 0 && line.find(" 64x32 ") != std::string::npos &&
            line.find(" target") != std::string::npos)
            ++targets;
    EXPECT_EQ(targets, 1);
    // A resize the device cannot make leaves the surface without a texture.
    device.SetFailTextures(true);
    // The surface keeps its id after the failure, so the later resize of the same id can give it a
    // texture again.
    EXPECT_FALSE(GR_Surface_Resize(s, 128, 128));
    EXPECT_LT(GR_Surface_GetTexture(s), 0);
    device.SetFailTextures(false);
    EXPECT_TRUE(GR_Surface_Resize(s, 16, 16));
    EXPECT_GE(GR_Surface_GetTexture(s), 0);
    GR_Surface_Free(s, true);
    EXPECT_FALSE(GR_Surface_Exists(s));
    EXPECT_EQ(Texture_Count(), textures);
}

}  // namespace
