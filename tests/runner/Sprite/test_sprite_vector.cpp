// Vector sprites: blocks made by the archive writer read back, refused when
// hostile, turned into masks, gradients and bitmaps, and drawn through the
// recording GPU device (fringes, clip layers through the stencil).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <cstring>
#include <string>
#include <vector>

#include "Archive_Vector.h"
#include "File/Platform_File.h"
#include "runner/Graphics/gpu_fixture.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Collision.h"
#include "Asset/Asset_Files.h"
#include "Graphics/Graphics_Image.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Sprite/Sprite_Vector.h"

namespace {

using namespace archive;

// A 20 x 20 pixel square (400 twips) of one colour, with a fringe on its outline.
VectorMeshDesc Square(int32_t fillStyle)
{
    VectorMeshDesc m;
    m.fillStyle = fillStyle;
    // Four corners as x, y pairs, at 20 twips to the pixel. The index lists below count corners,
    // not single coordinates, so valid indices are 0 to 3.
    m.fillVertices = {0, 0, 400, 0, 400, 400, 0, 400};
    m.edges = {0, 1, 1, 2, 2, 3, 3, 0};
    m.fillTriangles = {0, 1, 2, 2, 3, 0};
    m.fillFringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    // One x, y pair per corner, pointing diagonally outwards: corner 0 at (0, 0) has (-1, -1),
    // corner 2 at (400, 400) has (1, 1).
    m.fillFringeNormals = {-1, -1, 1, -1, 1, 1, -1, 1};
    return m;
}

// The mesh refers to fill 0, so the sub-shape must hold at least the one fill pushed here. Type 1
// marks a shape; the bitmap entries in later tests use type 2.
VectorEntryDesc SolidShape(int32_t id, uint32_t colour)
{
    VectorEntryDesc e;
    e.type = 1;
    e.id = id;
    VectorSubShapeDesc s;
    VectorFillDesc f;
    f.colour = colour;
    s.fills.push_back(f);
    s.meshes.push_back(Square(0));
    e.subShapes.push_back(s);
    return e;
}

// The smallest drawable block, which the other tests change one part at a time. Objects name a
// shape by its position in the entries, not by its id, so with a single entry 0 is the one valid
// value.
VectorDesc OneSquare(uint32_t version)
{
    VectorDesc d;
    d.version = version;
    d.entries.push_back(SolidShape(1, 0xFF0000FFu));  // red, opaque
    d.bounds[1] = d.bounds[3] = 400;                    // right, bottom: 20 px
    VectorFrameDesc f;
    VectorObjectDesc o;
    o.depth = 1;
    f.objects.push_back(o);
    d.frames.push_back(f);
    return d;
}

// Drawing goes to a device that logs its calls, so tests check vertex counts and states rather
// than pixels. Anti-aliasing is a global setting: it is on for these tests and switched off again
// so that later fixtures do not inherit it.
struct VectorSprites : RecordingGraphics {
    void SetUp() override
    {
        RecordingGraphics::SetUp();
        Draw_SetVectorAntiAlias(true);
    }
    void TearDown() override
    {
        Draw_SetVectorAntiAlias(false);
        // The pending batch and the textures are dropped before the base fixture is torn down, and
        // the base is set up first for the same reason of nesting.
        VertexBuilder_ResetBatch();
        GR_Texture_FreeAll();
        RecordingGraphics::TearDown();
    }
    // Vertices drawn since the log was cleared, per draw.
    std::vector<uint32_t> DrawCounts()
    {
        // Vertices wait in a batch until flushed; without this the last draw would be absent from
        // the log.
        VertexBuilder_Flush();
        std::vector<uint32_t> counts;
        for (const auto& d : device.Draws()) counts.push_back(d.count);
        return counts;
    }
    // The encoded bytes live only for this call, while callers go on using the sprite, so
    // LoadVector must not leave it pointing into them.
    static bool Load(CSprite& s, const VectorDesc& d)
    {
        const std::vector<uint8_t> bytes = EncodeVector(d);
        return s.LoadVector(bytes.data(), bytes.size(), 0, 0);
    }
};

// The same description is written for each version, but a version 4 block yields no fill fringes.
// From version 5 the 8 indices make 4 edges, each drawn as two triangles: 6 + 4 x 6 = 30 vertices.
TEST_F(VectorSprites, VersionsDecideWhichFringesAreRead)
{
    struct Case {
        uint32_t version;
        size_t fillFringes;
        uint32_t vertices;  // two triangles, plus two per fringe edge
    };
    for (const Case& c : {Case{4, 0, 6}, Case{5, 8, 6 + 4 * 6}, Case{6, 8, 6 + 4 * 6}}) {
        CSprite s;
        ASSERT_TRUE(Load(s, OneSquare(c.version))) << c.version;
        const VectorData* v = s.GetVector();
        EXPECT_EQ(v->version, c.version);
        EXPECT_EQ(v->entries[0].subShapes[0].meshes[0].fillFringeEdges.size(), c.fillFringes) << c.version;
        EXPECT_EQ(s.GetWidth(), 20);
        EXPECT_EQ(s.GetFrameCount(), 1);
        device.ClearLog();
        s.DrawVector(0, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
        const std::vector<uint32_t> counts = DrawCounts();
        // Fill and fringe share one batch, so even 30 vertices are a single draw.
        ASSERT_EQ(counts.size(), 1u) << c.version;
        EXPECT_EQ(counts[0], c.vertices) << c.version;
    }
}

TEST_F(VectorSprites, SolidFillsGoTexturedOnTheWhiteTextureWhileAUserShaderIsSet)
{
    CSprite s;
    ASSERT_TRUE(Load(s, OneSquare(6)));
    CShader shader;
    // The null pass comes first and shows the plain layout with position and colour only; the
    // second pass needs texture coordinates as well. The geometry, 30 vertices, is the same in
    // both.
    for (CShader* current : {static_cast<CShader*>(nullptr), &shader}) {
        Shader_SetCurrent(current);
        device.ClearLog();
        s.DrawVector(0, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
        // The flush has to come while the shader is still current, since the batch is drawn here
        // and not in DrawVector.
        VertexBuilder_Flush();
        // Cleared before the assertions because a failing ASSERT returns at once, which would
        // leave the global pointer on a destroyed local shader.
        Shader_SetCurrent(nullptr);
        ASSERT_EQ(device.Draws().size(), 1u);
        const auto& d = device.Draws()[0];
        EXPECT_EQ(d.count, 6u + 4 * 6);
        if (current) {
            EXPECT_EQ(d.stride, sizeof(VertexPCT));
            ASSERT_NE(Texture_White(), nullptr);
            EXPECT_EQ(d.texture0, Texture_White()->gpu->texture);
        } else {
            EXPECT_EQ(d.stride, sizeof(VertexPC));
        }
    }
}

TEST_F(VectorSprites, GradientTexelsFollowTheStops)
{
    VectorFill flat;
    // A single stop has no neighbour to blend with, so its colour is returned unchanged on either
    // side of its position.
    flat.stops = {{128, 0x80402010u}};
    for (int32_t p : {0, 100, 128, 200, 255}) EXPECT_EQ(VectorFill_GradientColour(flat, p), 0x80402010u) << p;
    VectorFill ramp;
    // Positions outside 0 to 255 take the nearer end stop. At 128, t is 32768 / 255 = 128, so the
    // low byte is 128 x 255 >> 8 = 127 (0x7F). Alpha is cut twice, 127 + 127 = 254 (0xFE),
    // although both stops are opaque. At 255, t is 256 and the last stop comes out exactly.
    ramp.stops = {{0, 0xFF000000u}, {255, 0xFF0000FFu}};
    struct Case {
        int32_t position;
        uint32_t colour;
    };
    // t = p x 256 / 255; each byte (t x b1 >> 8) + (b0 x (256 - t) >> 8): at 128 alpha 127 + 127.
    for (const Case& c : {Case{-5, 0xFF000000u}, Case{0, 0xFF000000u}, Case{128, 0xFE00007Fu},
                          Case{255, 0xFF0000FFu}, Case{300, 0xFF0000FFu}})
        EXPECT_EQ(VectorFill_GradientColour(ramp, c.position), c.colour) << c.position;
    // Equal ratios: t is 0, so the earlier stop's colour.
    VectorFill step;
    step.stops = {{0, 0xFF000000u}, {100, 0xFF0000FFu}, {100, 0xFF00FF00u}, {255, 0xFFFF0000u}};
    // Position 100 lies on both middle stops, whose distance is 0, so the blend must avoid
    // dividing by it.
    EXPECT_EQ(VectorFill_GradientColour(step, 100), 0xFF0000FFu);
}

// A pixel word is p3 << 24 | p0 << 16 | p1 << 8 | p2, whether its bytes come from a palette or
// straight from the data. Bytes 1, 2, 3, 4 therefore give 0x04010203, and 10, 20, 30, 40 give
// 0x280A141E.
TEST_F(VectorSprites, RawBitmapKindsGiveTheirPixelWords)
{
    VectorDesc d = OneSquare(6);
    VectorEntryDesc pal;
    pal.type = 2;
    pal.id = 7;
    pal.width = 2;
    pal.height = 2;
    // With the two padding bytes of each row skipped, the indices read 1, 0 and then 0, 1, which
    // is the order of the expected words.
    pal.data = {1, 0, 0, 0, 0, 1, 0, 0};       // rows padded to 4
    pal.palette = {1, 2, 3, 4, 10, 20, 30, 40};  // p0 p1 p2 p3
    VectorEntryDesc raw = pal;
    // Without a palette a pixel takes 4 bytes, so 2 x 2 needs these 16. The last pixel, 13, 14,
    // 15, 16, becomes 0x100D0E0F.
    raw.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    raw.palette.clear();
    for (uint32_t kind : {5u, 8u}) {
        pal.bitmapKind = kind;
        // The frame's object still names entry 0, which is now a bitmap and not a shape; loading
        // succeeds all the same.
        d.entries = {pal};
        CSprite s;
        ASSERT_TRUE(Load(s, d)) << kind;
        const std::vector<uint32_t> w = Vector_RawBitmapPixels(*s.GetVector(), s.GetVector()->entries[0]);
        EXPECT_EQ(w, (std::vector<uint32_t>{0x280A141Eu, 0x04010203u, 0x04010203u, 0x280A141Eu})) << kind;
    }
    for (uint32_t kind : {6u, 7u, 9u}) {
        raw.bitmapKind = kind;
        d.entries = {raw};
        CSprite s;
        ASSERT_TRUE(Load(s, d)) << kind;
        const std::vector<uint32_t> w = Vector_RawBitmapPixels(*s.GetVector(), s.GetVector()->entries[0]);
        ASSERT_EQ(w.size(), 4u);
        EXPECT_EQ(w[0], 0x04010203u) << kind;
        EXPECT_EQ(w[3], 0x100D0E0Fu) << kind;
    }
}

// A fill stores the bitmap's id, and reading turns it into a position by looking at entries that
// came before. Here id 7 sits at position 1, after the shape at 0, so the lookup gives -1. The
// block is still accepted, but the mesh is skipped.
TEST_F(VectorSprites, ABitmapFillNamingALaterEntryDrawsNothing)
{
    VectorDesc d = OneSquare(6);
    d.entries[0].subShapes[0].fills[0].kind = 3;
    d.entries[0].subShapes[0].fills[0].bitmapId = 7;
    VectorEntryDesc bitmap;
    bitmap.type = 2;
    bitmap.id = 7;
    bitmap.bitmapKind = 6;
    bitmap.width = bitmap.height = 1;
    bitmap.data = {1, 2, 3, 4};
    d.entries.push_back(bitmap);
    CSprite s;
    ASSERT_TRUE(Load(s, d));
    EXPECT_EQ(s.GetVector()->entries[0].subShapes[0].fills[0].bitmapIndex, -1);
    device.ClearLog();
    s.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    // Anti-aliasing is on and the square has a fringe, so an empty log means the fringe was
    // skipped along with the fill.
    EXPECT_TRUE(DrawCounts().empty());
    // Named from after the bitmap it is found.
    std::swap(d.entries[0], d.entries[1]);
    // The swap moved the shape to position 1, and the object must follow it or it would name the
    // bitmap.
    d.frames[0].objects[0].shape = 1;
    CSprite t;
    ASSERT_TRUE(Load(t, d));
    EXPECT_EQ(t.GetVector()->entries[1].subShapes[0].fills[0].bitmapIndex, 0);
    device.ClearLog();
    t.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(DrawCounts().size(), 1u);
}

TEST_F(VectorSprites, FrameMinusOneDrawsTheLastFrame)
{
    VectorDesc d = OneSquare(4);
    d.entries.push_back(SolidShape(2, 0xFFFFFFFFu));
    // One triangle instead of two tells the frames apart: 3 vertices for the last frame, 6 for the
    // first. Version 4 has no fill fringes that would add to the count.
    d.entries[1].subShapes[0].meshes[0].fillTriangles = {0, 1, 2};  // one triangle
    VectorFrameDesc second;
    VectorObjectDesc o;
    o.shape = 1;
    second.objects.push_back(o);
    d.frames.push_back(second);
    CSprite s;
    ASSERT_TRUE(Load(s, d));
    device.ClearLog();
    s.DrawVector(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(DrawCounts(), std::vector<uint32_t>{3});
}

// A clip layer covers objects from its own depth up to and including clipDepth. The two objects
// share a shape and differ in depth alone: 5 is still clipped, while 6 is past the limit and makes
// the mask go first.
TEST_F(VectorSprites, AClipLayerClipsUpToItsDepthAndGoesBeforeTheNext)
{
    VectorDesc d = OneSquare(4);
    d.entries.push_back(SolidShape(2, 0xFF00FF00u));
    VectorFrameDesc& f = d.frames[0];
    f.objects.clear();
    VectorObjectDesc clip;
    clip.shape = 0;
    clip.depth = 1;
    clip.clipDepth = 5;
    VectorObjectDesc inside;
    inside.shape = 1;
    inside.depth = 5;
    VectorObjectDesc outside = inside;
    outside.depth = 6;
    f.objects = {clip, inside, outside};
    CSprite s;
    ASSERT_TRUE(Load(s, d));
    // Fringes are switched off so that the log holds just the fills and the mask draws.
    Draw_SetVectorAntiAlias(false);
    device.ClearLog();
    s.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    // The depth-stencil and blend states each draw was made with, from the
    // log (state objects are made again on every change).
    std::vector<std::string> seen;
    // States stay in force until replaced, so these hold the latest ones seen while the log is
    // walked. The starting values stand for a draw made before any state object was created.
    std::string stencil = "stencil 0", mask = "mask 15";
    for (const std::string& line : device.Log()) {
        // rfind with position 0 tests for a prefix; the rest of the line from the word "stencil"
        // is kept as the state's description.
        if (line.rfind("CreateDepthStencilState", 0) == 0) stencil = line.substr(line.find("stencil"));
        if (line.rfind("CreateBlendState", 0) == 0) mask = line.substr(line.find("mask"));
        if (line.rfind("Draw ", 0) == 0) seen.push_back(stencil + " " + mask);
    }
    // Mask in (always, increment, no colour), clipped (equal, keep), mask
    // out (always, decrement, no colour), then unclipped with the stencil off.
    EXPECT_EQ(seen, (std::vector<std::string>{"stencil 1 pass 7 cmp 8 mask 0", "stencil 1 pass 1 cmp 3 mask 15",
                                              "stencil 1 pass 8 cmp 8 mask 0", "stencil 0 pass 1 cmp 3 mask 15"}));
}

// In a run byte the high bit means solid and the low seven bits hold the length less one: 0x81 is
// 2 solid pixels, 0x04 is 5 clear ones. Runs ignore row ends, so the last one covers the end of
// row 0 and the whole of row 1: 1 + 2 + 5 = 8 = 4 x 2.
TEST_F(VectorSprites, MasksFromRunsDrivePreciseCollisions)
{
    VectorDesc d = OneSquare(4);
    d.width = 4;
    d.height = 2;
    // Row 0 ". X X ." row 1 ". . . .": 1 clear, 2 solid, 5 clear.
    d.masks = {{0x00, 0x81, 0x04}};
    CSprite s;
    ASSERT_TRUE(Load(s, d));
    EXPECT_TRUE(s.GetPrecise()) << "a file with masks is precise";
    ASSERT_EQ(s.MaskCount(), 1);
    const uint8_t* m = s.Mask(0);
    EXPECT_EQ(std::vector<uint8_t>(m, m + 8), (std::vector<uint8_t>{0, 1, 1, 0, 0, 0, 0, 0}));
    SpriteCollisionInfo info;
    s.CollisionInfo(&info);
    // With the instance at the origin, unscaled and unrotated, the points fall directly on mask
    // pixels: (1, 0) is solid and (0, 0) is clear.
    EXPECT_TRUE(Sprite_CollisionPoint(info, {0, 0, 0, 1, 1, 0}, 1, 0));
    EXPECT_FALSE(Sprite_CollisionPoint(info, {0, 0, 0, 1, 1, 0}, 0, 0));

    // Runs past width x height stop at its end; a short block leaves zeros.
    const std::vector<uint8_t> longRuns(40, 0xFF);
    // Forty runs of 128 solid pixels ask for 5120 bytes where the mask has 8. The returned buffer
    // belongs to the caller, which frees it with MEM_FREE.
    uint8_t* full = Vector_MaskFromRuns(longRuns.data(), longRuns.size(), 4, 2);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(full, full + 8), std::vector<uint8_t>(8, 1));
    MEM_FREE(full);
    const uint8_t shortRuns[] = {0x80};
    uint8_t* part = Vector_MaskFromRuns(shortRuns, 1, 4, 2);
    EXPECT_EQ(std::vector<uint8_t>(part, part + 8), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    MEM_FREE(part);
}

// Each case breaks one thing in a block that otherwise loads, so a refusal can be put down to that
// change. Indices are tested at or just beyond the first bad value, where an off-by-one check
// would let them through.
TEST_F(VectorSprites, HostileBlocksAreRefused)
{
    struct Case {
        const char* what;
        VectorDesc desc;
    };
    std::vector<Case> cases;
    // A generic lambda, because each change passed in has its own type. The altered description is
    // copied into the list and encoded later.
    auto add = [&](const char* what, auto change) {
        VectorDesc d = OneSquare(6);
        change(d);
        cases.push_back({what, d});
    };
    add("triangle index past the vertices", [](VectorDesc& d) { d.entries[0].subShapes[0].meshes[0].fillTriangles[2] = 4; });
    add("edge index past the vertices", [](VectorDesc& d) { d.entries[0].subShapes[0].meshes[0].edges[0] = 9; });
    add("fringe edge past the vertices", [](VectorDesc& d) { d.entries[0].subShapes[0].meshes[0].fillFringeEdges[1] = 4; });
    add("fill style past the fills", [](VectorDesc& d) { d.entries[0].subShapes[0].meshes[0].fillStyle = 1; });
    // The square has no line styles, so even 0 is out of range.
    add("line style past the line styles", [](VectorDesc& d) { d.entries[0].subShapes[0].meshes[0].lineStyle = 0; });
    add("object past the shape table", [](VectorDesc& d) { d.frames[0].objects[0].shape = 1; });
    add("palette index past the palette", [](VectorDesc& d) {
        VectorEntryDesc b;
        b.type = 2;
        b.bitmapKind = 5;
        b.width = b.height = 1;
        // The palette's 4 bytes make one entry, so index 2 is past it; the other three bytes pad
        // the row.
        b.data = {2, 0, 0, 0};
        b.palette = {1, 2, 3, 4};
        d.entries.push_back(b);
    });
    add("raw bitmap shorter than its image", [](VectorDesc& d) {
        VectorEntryDesc b;
        b.type = 2;
        b.bitmapKind = 6;
        b.width = b.height = 2;
        // A 2 x 2 image needs 16 bytes and gets 4.
        b.data = {1, 2, 3, 4};
        d.entries.push_back(b);
    });
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = EncodeVector(c.desc);
        VectorData v;
        std::string why;
        EXPECT_FALSE(Vector_Read(bytes.data(), bytes.size(), &v, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // Every cut of a good block is refused, never read past.
    const std::vector<uint8_t> good = EncodeVector(OneSquare(6));
    for (size_t n = 0; n < good.size(); ++n) {
        // The cut is a separate vector, so a read past n would leave its storage instead of
        // landing quietly in the rest of the good block. Length 0 is included. The reason argument
        // may be null, as it is here.
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
        VectorData v;
        EXPECT_FALSE(Vector_Read(cut.data(), cut.size(), &v, nullptr)) << n;
    }
    // A huge count is refused before anything is made for it.
    std::vector<uint8_t> huge = good;
    // The largest positive 32-bit signed value: a test for negative counts would pass it, so it
    // has to be compared with the bytes that remain.
    const uint32_t big = 0x7FFFFFFFu;
    memcpy(huge.data() + 8, &big, 4);  // the shape-table count after header and version
    VectorData v;
    EXPECT_FALSE(Vector_Read(huge.data(), huge.size(), &v, nullptr));
    // A refused block leaves the sprite without vector data.
    CSprite s;
    EXPECT_FALSE(s.LoadVector(huge.data(), huge.size(), 0, 0));
    EXPECT_EQ(s.GetVector(), nullptr);
}

// Files in a fresh save area: a ".kqs" loads as a vector sprite, a ".json"
// that the (null) skeleton runtime cannot read loads as the image it holds.
struct SpriteFiles : VectorSprites {
    std::string root;
    // Optional, so that a variable that was unset can be told from one set to an empty string and
    // be unset again afterwards.
    std::optional<std::string> oldXdg;
    char oldCwd[4096] = {};

    // The order matters: the old directory and variable are recorded before they are changed, and
    // the save folder is reset after the new variable and folder name are in place. The working
    // directory becomes the root, while the test files lie deeper under xdg/Pyrel, so a relative
    // name is found through the save area.
    void SetUp() override
    {
        VectorSprites::SetUp();
        // An array and not a pointer to a literal, since mkdtemp writes the final name over the X
        // characters.
        char tmpl[] = "/tmp/sprite_files.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = std::filesystem::canonical(tmpl).string();
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        if (const char* v = getenv("XDG_DATA_HOME")) oldXdg = v;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        Platform_SetSaveFolderName("Pyrel");
        Platform_ResetSaveFolder();
        std::filesystem::create_directories(root + "/xdg/Pyrel/figures");
        ASSERT_EQ(chdir(root.c_str()), 0);
        Sprite_Clear();
    }
    // Sprites go first, then the working directory is left before it is deleted. The save folder
    // is reset once the variable has its old value back, so that later tests do not use the
    // removed path.
    void TearDown() override
    {
        Sprite_FreeAll();
        EXPECT_EQ(chdir(oldCwd), 0);
        if (oldXdg) setenv("XDG_DATA_HOME", oldXdg->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        Platform_ResetSaveFolder();
        std::error_code ec;
        // The error_code form reports a failed removal without throwing, so the base TearDown
        // still runs.
        std::filesystem::remove_all(root, ec);
        VectorSprites::TearDown();
    }
    // Gives the full path for direct file access; Sprite_Add and Asset_SavePng take the name
    // relative to the save area.
    std::string Save(const char* name) const { return root + "/xdg/Pyrel/" + name; }
};

TEST_F(SpriteFiles, KqsLoadsAsAVectorSpriteAndJsonFallsBackToItsImage)
{
    WriteKqsFile(Save("figures/square.kqs"), OneSquare(6));
    // The backslash must find a file that was written with a forward slash.
    const int32_t vector = Sprite_Add("figures\\square.kqs", 1, false, false, false, false, 3, 4);
    ASSERT_GE(vector, 0);
    const CSprite* v = Sprite_Get(vector);
    EXPECT_EQ(v->GetKind(), SPRITE_KIND_VECTOR);
    EXPECT_EQ(v->GetWidth(), 20);
    EXPECT_EQ(v->GetXOrigin(), 3);
    EXPECT_FALSE(v->GetPrecise()) << "no masks";

    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the next line loads it.
    std::ofstream(Save("figures/bad.kqs"), std::ios::binary) << "not vector data";
    EXPECT_EQ(Sprite_Add("figures/bad.kqs", 1, false, false, false, false, 0, 0), -1);

    const std::vector<uint32_t> pixels(6 * 3, 0xFF00FF00u);
    ASSERT_TRUE(Asset_SavePng("figures/hero.png", pixels.data(), 6, 3, PixelOrder::RGBA));
    // The content stays a PNG and only the extension changes, so the loader first treats it as a
    // skeleton and must then recognise the image by its bytes. The width of 6 shows that the
    // picture itself was decoded.
    std::filesystem::rename(Save("figures/hero.png"), Save("figures/hero.json"));
    const int32_t image = Sprite_Add("figures/hero.json", 1, false, false, false, false, 0, 0);
    ASSERT_GE(image, 0);
    EXPECT_EQ(Sprite_Get(image)->GetKind(), SPRITE_KIND_BITMAP);
    EXPECT_EQ(Sprite_Get(image)->GetWidth(), 6);
}

}  // namespace
