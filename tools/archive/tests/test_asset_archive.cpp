// The asset chunks a description writes ("SPRT", "BGND", "FONT", "PATH",
// "TMLN" with their "TPAG" entries and "TXTR" page) read back through the
// runner's readers and checks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Archive_Description.h"
#include "Archive_TestSupport.h"
#include "Archive_Vector.h"
#include "Asset/Asset_Game.h"
#include "Asset/Asset_Resources.h"
#include "Background/Background_Main.h"
#include "Font/Font_Main.h"
#include "Game_TestSupport.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "Path/Path_Main.h"
#include "Skeleton/Fake/Skeleton_Fake.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Sprite/Sprite_Vector.h"
#include "Sprite/Sprite_Table.h"
#include "TimeLine/TimeLine_Main.h"

namespace {

using namespace archive;
using namespace archive_test;

// An 8 x 4 page: the left half opaque red, the right half clear.
std::string g_pagePath;
// Stands in for the save path resolver while the page is written: it ignores the name it is asked
// about and answers with g_pagePath, so that must be set first. snprintf keeps the copy within
// size and always ends it with a null.
bool PagePath(const char*, char* path, size_t size)
{
    snprintf(path, size, "%s", g_pagePath.c_str());
    return true;
}

// Only columns 0 to 3 are painted, so columns 4 to 7 keep their zero alpha and stay clear. The
// resolver is swapped in around the one save and the previous one put back afterwards.
void WritePage(const std::string& path)
{
    std::vector<uint8_t> rgba(8 * 4 * 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Four bytes a pixel, eight pixels a row: (3, 2) starts at byte (2 * 8 + 3) * 4 = 76.
            uint8_t* p = &rgba[(y * 8 + x) * 4];
            p[0] = 255;
            p[3] = 255;
        }
    g_pagePath = path;
    const SavePathResolver previous = Image_SetSavePathResolver(PagePath);
    ASSERT_TRUE(write_png_file("page.png", rgba.data(), 8, 4, PixelOrder::RGBA));
    Image_SetSavePathResolver(previous);
}

// The first entry covers the red half of the page and the second the clear half, which lets the
// pixel checks tell them apart. An "empty" record takes up an index without an asset, so spr_plain
// gets sprite index 2. The glyphs and the moments are deliberately listed out of ascending order.
constexpr char kAssets[] = R"(
header version 15
header major 2
entry 0 0 4 4 0 0 4 4 4 4 0
entry 4 0 4 4 0 0 4 4 4 4 0
page 1 page.png
sprite spr_block 4 4 xorigin 2 yorigin 2 precise 1 speed 12.5
spriteframes 0 1 none
spritemask X... .... .... ...X
sprite empty
sprite spr_plain 4 4 plain 1
spriteframes 1
background bg_tiles entry 0 transparent 1 tileversion 2 tilewidth 2 tileheight 2 columns 2 framespertile 2 tilecount 2 frametime 250000
backgroundtiles 0 1 1 0
background empty
font fnt_small Arial 12 first 32 last 126 entry 0 antialias 1
glyph 66 2 0 2 4 3 0
glyph 65 0 0 2 4 3 1 66 -1
glyph 32 0 0 0 0 2 0
fontcharacter 130 65
path pth_curve kind 1 closed 0 precision 12
pathpoint 0 0 100
pathpoint 30 0 50
path empty
timeline tl_waves
moment 30 0
moment 10 1
)";

// Loads archives with the runner's own chunk readers registered. Those readers fill global asset
// tables, so each test has to leave the tables empty and the readers unregistered for the next
// one.
class AssetArchive : public game_test::GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        RunnerGame_RegisterChunkReaders();
    }
    void TearDown() override
    {
        Sprite_Clear();
        Background_Clear();
        Font_Clear();
        Path_Clear();
        TimeLine_Clear();
        RunnerGame_UnregisterChunkReaders();
        GameLoadTest::TearDown();
    }
    // The page has to be on disk before the description is turned into an archive, because the
    // "page" and "image" records name page.png relative to this folder.
    Bytes Write(const std::string& text)
    {
        WritePage(m_folder.File("page.png"));
        return BuildArchive(ParseDescription(text, m_folder.Path()));
    }
    game_test::ScratchFolder m_folder;
};

TEST_F(AssetArchive, EveryAssetReadsBack)
{
    const Bytes bytes = Write(kAssets);
    ASSERT_EQ(ValidationMessage(bytes), "");
    ASSERT_TRUE(Load(bytes).processed);

    // Sprites.
    ASSERT_EQ(Sprite_GetCount(), 3);
    // Index 1 is the "sprite empty" record: it counts towards the three but holds no sprite.
    EXPECT_FALSE(Sprite_Exists(1));
    const int32_t block = Sprite_Find("spr_block");
    ASSERT_EQ(block, 0);
    CSprite* s = Sprite_Get(block);
    EXPECT_EQ(s->GetFrameCount(), 3);
    EXPECT_EQ(s->GetSpeed(), 12.5f);
    EXPECT_EQ(s->GetXOrigin(), 2);
    EXPECT_EQ(s->FrameEntry(0), TPAG_Get(0));
    EXPECT_EQ(s->FrameEntry(1), TPAG_Get(1));
    EXPECT_EQ(s->FrameEntry(2), nullptr);
    // The mask is read cell by cell once unpacked: cell 15 is row 3, column 3 (3 * 4 + 3), the
    // last X of the four rows, and cell 0 is the first.
    s->UnpackMasks();
    ASSERT_EQ(s->MaskCount(), 1);
    EXPECT_EQ(s->Mask(0)[0], 1);
    EXPECT_EQ(s->Mask(0)[15], 1);
    EXPECT_EQ(s->Mask(0)[1], 0);
    const CSprite* plain = Sprite_Get(Sprite_Find("spr_plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetFrameCount(), 1);
    EXPECT_EQ(plain->GetSpeed(), 30.0f);  // the plain form keeps the default

    // A duplicate reads its frames from the page.
    const int32_t copy = Sprite_Duplicate(block);
    // The copy is appended after the three slots already there; it does not fill the empty slot 1.
    ASSERT_EQ(copy, 3);
    const CSprite* c = Sprite_Get(copy);
    ASSERT_TRUE(c->OwnsImages());
    EXPECT_EQ(c->FrameImage(0)->Pixel(0, 0), 0xFFFF0000u);  // red, opaque
    EXPECT_EQ(c->FrameImage(1)->Pixel(0, 0) >> 24, 0u);      // the clear half
    EXPECT_EQ(c->FrameImage(2)->GetWidth(), 4);              // no entry: a clear frame

    // Backgrounds.
    ASSERT_EQ(Background_Count(), 2);
    const CBackground* b = Background_Get(Background_Find("bg_tiles"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetWidth(), 4);
    EXPECT_TRUE(b->GetTransparent());
    EXPECT_EQ(b->GetTileSet().frameTime, 250000);
    EXPECT_EQ(b->GetTileSet().tileCount, 2);
    ASSERT_NE(b->GetTileSet().tileIds, nullptr);
    // Tile ids are 4-byte words, so byte 4 is the second of the ids 0 1 1 0.
    EXPECT_EQ(Archive_U32(b->GetTileSet().tileIds + 4), 1u);
    const int32_t duplicate = Background_Duplicate(0);
    ASSERT_NE(Background_Get(duplicate)->Bitmap(), nullptr);
    // Pixel (3, 3) is the far corner of the 4 x 4 entry, so red here shows the whole area was
    // copied from the page.
    EXPECT_EQ(Background_Get(duplicate)->Bitmap()->Pixel(3, 3), 0xFFFF0000u);

    // Fonts.
    CFontZR* f = Font_Get(Font_Find("fnt_small"));
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->GetName(), "Arial");
    EXPECT_EQ(f->GlyphCount(), 3);
    EXPECT_EQ(f->Antialias(), 1);
    EXPECT_EQ(f->GetLast(), 126);
    ASSERT_NE(f->FindGlyph('A'), nullptr);
    EXPECT_EQ(f->FindGlyph('A')->offset, 1);
    EXPECT_EQ(f->FindGlyph('A')->kerningCount, 1);
    EXPECT_EQ(f->FindGlyph('Z'), nullptr);
    const uint16_t text[] = {'A', 'B', ' ', 'Q', 0};
    // The advances 3 for 'A', 3 for 'B' and 2 for the space already make 8, so 'Q', which has no
    // glyph, adds nothing.
    EXPECT_EQ(f->TextWidth(text), 8);
    EXPECT_EQ(f->LineHeight(), 4);
    // 130 is mapped to 65 by the fontcharacter record; 129 has no mapping and 300 lies beyond a
    // byte, and both fall back to '?'.
    EXPECT_EQ(Font_TableCharacter(130), 'A');
    EXPECT_EQ(Font_TableCharacter(129), '?');
    EXPECT_EQ(Font_TableCharacter(300), '?');

    // Paths and time lines.
    const CPath* p = Path_Get(Path_Find("pth_curve"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPrecision(), 12);
    EXPECT_EQ(p->GetKind(), 1);
    EXPECT_EQ(p->GetPoint(1).speed, 50.0f);
    EXPECT_FALSE(Path_Exists(1));
    const CTimeLine* t = TimeLine_Get(TimeLine_Find("tl_waves"));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetCount(), 2);
    // The description gives step 30 before step 10, but the moments read back in ascending step
    // order.
    EXPECT_EQ(t->GetMomentTime(0), 10);
    EXPECT_NE(t->GetMomentAction(0).event, nullptr);
}

// Both corruptions hit the first sprite's record, each on a fresh copy of the good archive, so one
// refusal cannot hide the other.
TEST_F(AssetArchive, RecordsThatLeaveTheirChunkAreRefused)
{
    // Every count, offset and reference of the asset chunks corrupted in
    // turn: the validator refuses each archive, or it reads without error.
    WritePage(m_folder.File("page.png"));
    const Bytes good = BuildArchive(ParseDescription(kAssets, m_folder.Path()));
    uint32_t spritesAt = 0;
    // Steps from chunk to chunk, starting after the 8 bytes of the "FORM" header. Each step is the
    // 8 bytes of tag and length plus the length itself, and the condition keeps the header read
    // inside the archive.
    for (size_t pos = 8; pos + 8 <= good.size(); pos += 8 + Archive_U32(good.data() + pos + 4))
        if (memcmp(good.data() + pos, "SPRT", 4) == 0) spritesAt = static_cast<uint32_t>(pos);
    ASSERT_NE(spritesAt, 0u);
    // The sprite's frame count made huge.
    Bytes bad = good;
    // From the chunk's start come the tag, the length and the list count, 4 bytes each, so the
    // first record's offset is at 12. It counts from the start of the archive, not of the chunk.
    const uint32_t entry = Archive_U32(bad.data() + spritesAt + 12);
    // With 4 bytes per frame, 0x40000000 frames need 2^32 bytes, which wraps to 0 in 32-bit
    // arithmetic. A bounds check that multiplied in 32 bits would let this count through.
    Archive_PutU32(bad.data() + entry + 0x4C, 0x40000000u);
    ArchiveVerdict verdict;
    EXPECT_NE(ValidationMessage(bad, &verdict), "");
    EXPECT_EQ(verdict, ARCHIVE_REFUSED);
    // A frame that points outside "TPAG".
    bad = good;
    // The first frame reference follows the count. Offset 9 is inside the archive, but it falls in
    // the first chunk's header rather than on a page entry.
    Archive_PutU32(bad.data() + entry + 0x50, 9);
    EXPECT_NE(ValidationMessage(bad, &verdict), "");
    EXPECT_EQ(verdict, ARCHIVE_REFUSED);
}

// A frame or background can refer to an image by name in place of an entry number. The image gets
// an entry of its own, numbered after the typed ones, so "red" becomes entry 1 and "0" still means
// the typed entry.
TEST_F(AssetArchive, FramesMayNameTheImagesPackedOntoPages)
{
    WritePage(m_folder.File("page.png"));
    const Bytes bytes = BuildArchive(ParseDescription(R"(
header version 15
header major 2
entry 0 0 4 4 0 0 4 4 4 4 0
image red page.png
sprite spr_red 8 4
spriteframes red 0
background bg_red entry red
)",
                                                      m_folder.Path()));
    ASSERT_TRUE(Load(bytes).processed);
    const CSprite* s = Sprite_Get(Sprite_Find("spr_red"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(TPAG_Count(), 2u);
    EXPECT_EQ(s->FrameEntry(0), TPAG_Get(1));  // the image's entry follows the typed one
    EXPECT_EQ(s->FrameEntry(1), TPAG_Get(0));
    EXPECT_EQ(TPAG_Get(1)->sourceWidth, 8);
    EXPECT_EQ(Background_Get(0)->GetTexture().entry, TPAG_Get(1));
    std::string error;
    try {
        // Parsing and building are both inside the try, so the test does not depend on which of
        // them notices the unknown name.
        BuildArchive(ParseDescription("sprite s 1 1\nspriteframes blue\n", m_folder.Path()));
    } catch (const WriterError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("there is no image \"blue\""), std::string::npos) << error;
}

TEST_F(AssetArchive, DescriptionErrors)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // Each text breaks one rule. The mask, for instance, has one row for a sprite 2 high, and the
    // background calls for 2 x 1 = 2 tile ids but lists none.
    const Case cases[] = {
        {"spriteframes 0\n", "line 1: spriteframes needs a sprite above it"},
        {"sprite s 4 4\nspriteframes 3\n", "no page entry 3"},
        {"sprite s 2 2\nspritemask XX\n", "a mask needs 2 rows"},
        {"font f Arial 10\nglyph 65 0 0 1 1 1 0\nglyph 65 0 0 1 1 1 0\n", "character 65 has two glyphs"},
        {"timeline t\nmoment 5 0\nmoment 5 1\n", "step 5 has two moments"},
        {"background b tileversion 2 tilecount 2 framespertile 1\n", "tile count x frames per tile"},
    };
    // If nothing is thrown, error stays empty and the search fails, so a description that is
    // wrongly accepted is reported as well.
    for (const Case& c : cases) {
        std::string error;
        try {
            BuildArchive(ParseDescription(c.text, m_folder.Path()));
        } catch (const WriterError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
    }
}

}  // namespace

namespace {

// A kind-2 sprite: the texts are stored scrambled and read back as written
// (the fake runtime reads them), the page keeps the record's size.
TEST_F(AssetArchive, SkeletonSpriteTextsRoundTripScrambled)
{
    Description d = ParseDescription("header version 15\nheader major 2\nsprite spr_figure 64 64 kind 2\n",
                                     m_folder.Path());
    // The sprite list and each slot in it can be absent, so both are checked before the
    // dereference below.
    ASSERT_TRUE(d.assets.sprites && d.assets.sprites->size() == 1 && (*d.assets.sprites)[0]);
    SpriteDesc& s = *(*d.assets.sprites)[0];
    s.skeletonJson = "bone root - 0 0 0 1 1 0\nslot body root body\nregion body body 0 0 0 8 8\nanimation idle 1\n";
    s.skeletonAtlas = "page figure.png 32 16\nregion body 0 0 8 8\n";
    const std::vector<uint32_t> pixels(4 * 4, 0xFFFFFFFFu);
    size_t size = 0;
    uint8_t* png = PNG_Encode(pixels.data(), 4, 4, PixelOrder::RGBA, &size);
    // The record takes its own copy of the PNG, after which the encoder's buffer has to be
    // released with MEM_FREE.
    s.skeletonPage.assign(png, png + size);
    MEM_FREE(png);
    // The size differs on purpose from the 4 x 4 PNG: it is the one the atlas text gives for its
    // page.
    s.pageWidth = 32;
    s.pageHeight = 16;
    const Bytes bytes = BuildArchive(d);
    // Neither text is stored as written.
    const std::string all(bytes.begin(), bytes.end());
    EXPECT_EQ(all.find("bone root"), std::string::npos);
    EXPECT_EQ(all.find("page figure.png"), std::string::npos);

    ASSERT_EQ(ValidationMessage(bytes), "");
    // The runtime must be in place before the load, because the sprite's skeleton is read through
    // it.
    Skeleton_SetRuntime(Skeleton_FakeRuntime());
    ASSERT_TRUE(Load(bytes).processed);
    CSprite* figure = Sprite_Get(Sprite_Find("spr_figure"));
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->GetKind(), SPRITE_KIND_SKELETON);
    ASSERT_TRUE(figure->HasValidSkeleton());
    const SkSkeletonData* data = figure->GetSkeleton()->Data();
    ASSERT_EQ(data->animations.size(), 1u);
    EXPECT_EQ(data->animations[0]->name, "idle");
    // The sprites go first, while the runtime that read their skeleton data is still set; leaving
    // it to TearDown would reverse that order.
    Sprite_Clear();
    Skeleton_SetRuntime(nullptr);
}

}  // namespace

namespace {

// A kind-1 sprite whose data comes from a ".kqs" file the writer made.
TEST_F(AssetArchive, VectorSpriteFromAKqsFile)
{
    // The smallest useful shape: one entry with one sub-shape, one fill and one mesh, spread over
    // three frames.
    VectorDesc v;
    VectorEntryDesc shape;
    VectorSubShapeDesc sub;
    sub.fills.push_back(VectorFillDesc{});
    VectorMeshDesc mesh;
    mesh.fillStyle = 0;
    // The vertices are x, y pairs, here (0, 0), (200, 0) and (0, 200), and the three indices join
    // them into a single triangle.
    mesh.fillVertices = {0, 0, 200, 0, 0, 200};
    mesh.fillTriangles = {0, 1, 2};
    sub.meshes.push_back(mesh);
    shape.subShapes.push_back(sub);
    v.entries.push_back(shape);
    v.bounds[1] = v.bounds[3] = 200;
    v.frames.resize(3);
    // The file has to exist before the description that names it is parsed and built.
    WriteKqsFile(m_folder.File("shape.kqs"), v);
    const Description d = ParseDescription(
        "header version 15\nheader major 2\nsprite spr_shape 10 10 kind 1\nspritevector shape.kqs\n", m_folder.Path());
    const Bytes bytes = BuildArchive(d);
    ASSERT_EQ(ValidationMessage(bytes), "");
    ASSERT_TRUE(Load(bytes).processed);
    CSprite* s = Sprite_Get(Sprite_Find("spr_shape"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetKind(), SPRITE_KIND_VECTOR);
    ASSERT_NE(s->GetVector(), nullptr);
    // The three frames come from the .kqs data; the description itself gives no frames.
    EXPECT_EQ(s->GetFrameCount(), 3);
    EXPECT_EQ(s->GetVector()->entries[0].subShapes[0].meshes[0].fillTriangles.size(), 3u);
}

}  // namespace
