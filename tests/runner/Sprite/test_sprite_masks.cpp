/*
 * Checks the collision masks of a CSprite fed from two sources: small text pictures turned into
 * bitmaps, and archive entries whose bytes are assembled in memory. The tests read masks, boxes
 * and cull radii back, then put point, rectangle, ellipse, line and sprite-against-sprite
 * questions to them. Positions in those questions are world coordinates; a frame pixel is the
 * point minus the sprite's position, with scale and rotation undone, plus the origin. Where an
 * archive is used it is declared before the sprites loaded from it, so they are destroyed before
 * its bytes are released.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Sprite/Sprite_Main.h"
#include "runner/archive_bytes.h"
#include "sprite_fixtures.h"

namespace {

// A sprite of one frame drawn as rows of text (kept alpha, precise).
void Make(CSprite& s, const std::vector<std::string>& rows, int32_t xo = 0, int32_t yo = 0)
{
    // The bitmap stays the caller's: the sprite is built from it and it is deleted at once, so
    // nothing later in a test may reach for it.
    TBitmap* b = BitmapOf(rows);
    s.CreateFromBitmap(b, true, true, false, false, xo, yo, true);
    Mem_Delete(b);
}

// Turns a mask of one byte per pixel, stored row after row, back into the notation the tests draw
// in. A null mask reads as all dots, so a missing mask shows up as a failed comparison instead of
// a crash.
std::vector<std::string> MaskRows(const CSprite& s, int32_t mask)
{
    std::vector<std::string> rows;
    const uint8_t* m = s.Mask(mask);
    for (int32_t y = 0; y < s.GetHeight(); ++y) {
        std::string row;
        for (int32_t x = 0; x < s.GetWidth(); ++x) row += m && m[y * s.GetWidth() + x] ? 'X' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(SpriteMasks, ImagesGiveAlphaMasksAndBoxes)
{
    // Collects the textures made for the sprite. It is declared first so that it outlives the
    // sprite.
    RecordingQuads quads;
    CSprite s;
    Make(s, {"....", ".XX.", ".X..", "...."}, 1, 1);
    EXPECT_EQ(s.GetFrameCount(), 1);
    EXPECT_EQ(s.MaskCount(), 1);
    EXPECT_EQ(MaskRows(s, 0), (std::vector<std::string>{"....", ".XX.", ".X..", "...."}));
    // Box edges are inclusive pixel positions: the solid pixels lie in columns 1 to 2 and rows 1
    // to 2, so right and bottom are 2 and not 3.
    EXPECT_EQ(s.GetBox().left, 1);
    EXPECT_EQ(s.GetBox().top, 1);
    EXPECT_EQ(s.GetBox().right, 2);
    EXPECT_EQ(s.GetBox().bottom, 2);
    // The farthest corner (4, 4) from the origin (1, 1): ceil(sqrt(18)).
    EXPECT_EQ(s.GetCullRadius(), 5);
    // Its texture and page entry.
    ASSERT_EQ(quads.textures.size(), 1u);
    ASSERT_NE(s.FrameEntry(0), nullptr);
    EXPECT_EQ(s.FrameEntry(0)->texturePage, 0);
    EXPECT_EQ(s.FrameEntry(0)->boundingWidth, 4);
}

TEST(SpriteMasks, ShapeKindsFillTheBox)
{
    CSprite s;
    // Every pixel is transparent on purpose. Whatever the masks below contain must come from the
    // shape and the box, not from alpha.
    Make(s, {
                "..........",
                "..........",
                "..........",
                "..........",
                "..........",
            });
    // A rectangle over the whole frame, then shapes in it.
    s.CollisionMask(true, SPRITE_BOX_FULL, {}, SPRITE_MASK_RECTANGLE, 0);
    EXPECT_EQ(MaskRows(s, 0), std::vector<std::string>(5, "XXXXXXXXXX"));
    // A box 10 pixels wide: centre left + 4 and half-width 4.5.
    s.CollisionMask(true, SPRITE_BOX_FULL, {}, SPRITE_MASK_ELLIPSE, 0);
    // Column 9 stays empty because it lies 5 from the centre column 4, past the half-width of 4.5,
    // while column 0 lies only 4 away. The shape is therefore one pixel narrower than its box.
    EXPECT_EQ(MaskRows(s, 0), (std::vector<std::string>{
                                  "..XXXXX...",
                                  "XXXXXXXXX.",
                                  "XXXXXXXXX.",
                                  "XXXXXXXXX.",
                                  "..XXXXX...",
                              }));
    s.CollisionMask(true, SPRITE_BOX_FULL, {}, SPRITE_MASK_DIAMOND, 0);
    // The rows narrow evenly with the distance from the middle row: 9 pixels at distance 0, 5 at
    // distance 1 and 1 at distance 2.
    EXPECT_EQ(MaskRows(s, 0), (std::vector<std::string>{
                                  "....X.....",
                                  "..XXXXX...",
                                  "XXXXXXXXX.",
                                  "..XXXXX...",
                                  "....X.....",
                              }));
    // A manual box is clamped to the frame.
    s.CollisionMask(true, SPRITE_BOX_MANUAL, {-4, 1, 2, 99}, SPRITE_MASK_RECTANGLE, 0);
    // The box is given as left, top, right, bottom. Left -4 rises to 0 and bottom 99 drops to the
    // last row, 4; top 1 leaves row 0 empty and right 2 keeps three columns.
    EXPECT_EQ(s.GetBox().left, 0);
    EXPECT_EQ(s.GetBox().bottom, 4);
    EXPECT_EQ(MaskRows(s, 0)[0], "..........");
    EXPECT_EQ(MaskRows(s, 0)[4], "XXX.......");
}

TEST(SpriteMasks, ToleranceComparesTheAlphaByte)
{
    CSprite s;
    Make(s, {"09X", "5.1"});  // alphas 0, 252, 255 / 140, 0, 28
    struct Case {
        int32_t tolerance;
        std::vector<std::string> mask;
    };
    // A pixel is solid when its alpha is strictly above the tolerance: 140 passes 128, 252 fails
    // 254, and at 255 even an opaque pixel fails. Tolerance 0 still leaves out alpha 0.
    const Case cases[] = {
        {0, {".XX", "X.X"}},
        {128, {".XX", "X.."}},
        {254, {"..X", "..."}},
        {255, {"...", "..."}},
    };
    for (const Case& c : cases) {
        s.CollisionMask(true, SPRITE_BOX_AUTOMATIC, {}, SPRITE_MASK_PRECISE, c.tolerance);
        EXPECT_EQ(MaskRows(s, 0), c.mask) << c.tolerance;
    }
    // The automatic box follows the pixels that pass; none passing gives (0, 0, 0, 0).
    s.CollisionMask(true, SPRITE_BOX_AUTOMATIC, {}, SPRITE_MASK_RECTANGLE, 128);
    EXPECT_EQ(s.GetBox().left, 0);
    EXPECT_EQ(s.GetBox().right, 2);
    EXPECT_EQ(s.GetBox().bottom, 1);
    s.CollisionMask(true, SPRITE_BOX_AUTOMATIC, {}, SPRITE_MASK_RECTANGLE, 255);
    EXPECT_EQ(s.GetBox().right, 0);
    EXPECT_EQ(s.GetBox().bottom, 0);
}

TEST(SpriteMasks, JoinedMasksOrTheFirstFrameIn)
{
    CSprite s;
    Make(s, {"X.", ".."});
    for (const std::vector<std::string>& rows : {std::vector<std::string>{"..", ".X"}, std::vector<std::string>{"..", "X."}}) {
        TBitmap* frame = BitmapOf(rows);
        s.AddFrameFromBitmap(frame, true, false, true);
        Mem_Delete(frame);
    }
    ASSERT_EQ(s.GetFrameCount(), 3);
    s.CollisionMask(false, SPRITE_BOX_FULL, {}, SPRITE_MASK_PRECISE, 0);
    // Each joined mask is the first frame plus its own frame, not a union of them all: mask 2
    // lacks the pixel (1, 1) that only frame 1 has.
    EXPECT_EQ(MaskRows(s, 1), (std::vector<std::string>{"X.", ".X"}));
    EXPECT_EQ(MaskRows(s, 2), (std::vector<std::string>{"X.", "X."}));
    s.CollisionMask(true, SPRITE_BOX_FULL, {}, SPRITE_MASK_PRECISE, 0);
    // Going back to separate masks works from the frames' pixels again, so the first frame's pixel
    // (0, 0) disappears from mask 2.
    EXPECT_EQ(MaskRows(s, 2), (std::vector<std::string>{"..", "X."}));
}

TEST(SpriteMasks, StripsSplitIntoEqualFrames)
{
    CSprite s;
    std::vector<std::string> rows(2, std::string(100, 'X'));
    TBitmap* b = BitmapOf(rows);
    // The loader wants bare pixels, so the header at the front of the bitmap's block is stepped
    // over.
    BitmapLoader loader(reinterpret_cast<const uint8_t*>(b->Block()) + kBitmapHeaderSize, 100, 2, PixelOrder::BGRA);
    Mem_Delete(b);
    s.LoadStrip(&loader, false, false, 3, true);
    // 100 columns over 3 frames give 33 each; the one column left over belongs to no frame.
    EXPECT_EQ(s.GetFrameCount(), 3);
    EXPECT_EQ(s.GetWidth(), 33);
}

// ---- archive entries ----------------------------------------------------------------------------

// An archive holding two texture-page entries and one sprite entry of the
// extended layout, version 1, kind 0, with its packed masks.
struct SpriteArchive {
    // The archive grows here first, because offsets must be known before the final block exists.
    // The vector is kept unchanged afterwards, since Available() still takes the total size from
    // it.
    ArchiveBytes a;
    uint32_t entry = 0;
    uint8_t* base = nullptr;

    // Puts the origin in the middle, (5, 1) for a 10 x 2 sprite. Placed at (5, 1) unscaled, such a
    // sprite has its frame pixels at the same numbers as the world points.
    SpriteArchive(int32_t w, int32_t h, int32_t frames, const std::vector<std::vector<std::string>>& masks)
        : SpriteArchive(w, h, frames, masks, w / 2, h / 2)
    {
    }
    SpriteArchive(int32_t w, int32_t h, int32_t frames, const std::vector<std::vector<std::string>>& masks,
                  int32_t xOrigin, int32_t yOrigin)
    {
        a.U32(0x4D524F46);
        // Holds the place of the length, which is patched in at offset 4 once everything is
        // written; it counts the bytes after these first 8.
        a.U32(0);
        std::vector<uint32_t> pages;
        for (int f = 0; f < 2; ++f) {
            pages.push_back(a.Here());
            for (int k = 0; k < 11; ++k) {
                // A page entry is eleven 16-bit values, low byte first. That makes 22 bytes, which
                // the padding below brings to 24 so that the next entry starts on a multiple of 4.
                const uint16_t v = static_cast<uint16_t>(k == 10 ? 7 : w);
                a.b.push_back(static_cast<uint8_t>(v));
                a.b.push_back(static_cast<uint8_t>(v >> 8));
            }
            while (a.b.size() % 4) a.b.push_back(0);
        }
        const uint32_t name = a.Str("spr_test");
        entry = a.Here();
        a.U32(name);
        a.I32(w), a.I32(h);
        // The right edge is w - 2, one column short of the frame, so a box read from the entry (8
        // for a width of 10) can be told from one computed over the full frame (9).
        a.I32(1), a.I32(w - 2), a.I32(h - 1), a.I32(0);  // box left, right, bottom, top
        a.U32(1), a.U32(0), a.U32(1);                     // transparent, smooth, preload
        a.I32(2), a.U32(1);                               // box mode manual, precise
        a.I32(xOrigin), a.I32(yOrigin);
        a.I32(-1), a.U32(1), a.U32(0);                    // extended form v1, kind 0
        a.F32(15.0f), a.U32(0);
        a.U32(static_cast<uint32_t>(frames));
        for (int32_t f = 0; f < frames; ++f) a.U32(pages[static_cast<size_t>(f) % 2]);
        a.U32(static_cast<uint32_t>(masks.size()));
        for (const auto& mask : masks) {
            for (const std::string& row : mask) {
                // Eight pixels go into a byte, leftmost in the highest bit, and each row starts a
                // new byte. "XXXXXXXXX." becomes FF 80 and ".........X" becomes 00 40.
                for (size_t x = 0; x < row.size(); x += 8) {
                    uint8_t byte = 0;
                    for (size_t k = 0; k < 8 && x + k < row.size(); ++k)
                        if (row[x + k] == 'X') byte |= static_cast<uint8_t>(0x80 >> k);
                    a.b.push_back(byte);
                }
            }
        }
        while (a.b.size() % 4) a.b.push_back(0);
        a.Patch(4, a.Here() - 8);
        // The block is handed over to GameData_Adopt and is not freed here; the destructor's
        // GameData_Free gives it up. That call takes no handle, so the tests keep one archive
        // alive at a time.
        auto* block = static_cast<uint8_t*>(MEM_ALLOC(a.b.size()));
        memcpy(block, a.b.data(), a.b.size());
        base = GameData_Adopt(block, a.b.size());
    }
    ~SpriteArchive() { GameData_Free(); }
    const uint8_t* Entry() const { return base + entry; }
    uint64_t Available() const { return a.b.size() - entry; }
};

const std::vector<std::string> kTenWide = {"XXXXXXXXX.", ".........X"};

TEST(SpriteEntries, ExtendedLayoutWithOneMaskForEveryFrame)
{
    SpriteArchive archive(10, 2, 3, {kTenWide});
    CSprite s;
    ASSERT_TRUE(s.LoadFromChunk(archive.Entry(), archive.Available(), 2, true));
    EXPECT_EQ(s.GetFrameCount(), 3);
    EXPECT_EQ(s.GetSpeed(), 15.0f);
    EXPECT_EQ(s.GetBoxMode(), 2);
    EXPECT_EQ(s.GetBox().right, 8);
    EXPECT_EQ(s.GetBox().bottom, 1);
    EXPECT_TRUE(s.HasArchiveEntries());
    EXPECT_FALSE(s.MasksPerFrame());
    ASSERT_NE(s.FrameEntry(1), nullptr);
    EXPECT_EQ(s.GetTexture(-1).entry, s.FrameEntry(2));  // -1 wraps to the last frame
    EXPECT_EQ(s.GetTexture(3).entry, s.FrameEntry(0));
    s.UnpackMasks();
    ASSERT_EQ(s.MaskCount(), 1);
    EXPECT_EQ(MaskRows(s, 0), kTenWide);
    // Every frame tests against that one mask.
    const CollisionBox box{0, 0, 9, 1};
    for (int32_t frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(s.CollisionPoint(frame, 5, 1, 1, 1, 0, 0, 0)) << frame;   // frame pixel (0, 0)
        EXPECT_FALSE(s.CollisionPoint(frame, 5, 1, 1, 1, 0, 9, 0)) << frame;  // frame pixel (9, 0)
    }
    // The lone pixel (9, 1) is hit because the box passed in spans the whole frame, past the
    // entry's own right edge of 8.
    EXPECT_TRUE(s.CollisionRectangle(0, box, 5, 1, 1, 1, 0, {9, 1, 9, 1}));
}

TEST(SpriteEntries, OneMaskPerFrameAndNoMasks)
{
    SpriteArchive perFrame(10, 2, 2, {kTenWide, {"..........", "X........."}});
    CSprite s;
    s.LoadFromChunk(perFrame.Entry(), perFrame.Available(), 2, true);
    EXPECT_TRUE(s.MasksPerFrame());
    // UnpackMasks is not called first: the query reaches the packed masks by itself. With the
    // origin at (5, 1), the point (-5, 0) becomes the pixel (-5 + 5, 0 + 1).
    EXPECT_TRUE(s.CollisionPoint(1, 0, 0, 1, 1, 0, -5, 0));  // frame pixel (0, 1) of the second mask
    EXPECT_FALSE(s.CollisionPoint(0, 0, 0, 1, 1, 0, -5, 0));
}

TEST(SpriteEntries, WithoutMasksTheBoxDecides)
{
    SpriteArchive archive(10, 2, 1, {});
    CSprite s;
    s.LoadFromChunk(archive.Entry(), archive.Available(), 2, true);
    s.UnpackMasks();
    EXPECT_EQ(s.MaskCount(), 0);
    // Even a point far outside the frame gives true. CollisionPoint receives no box, so without a
    // mask it has nothing to refuse with and the caller's box test must come first.
    EXPECT_TRUE(s.CollisionPoint(0, 0, 0, 1, 1, 0, 100, 100));
}

// The cull radius of origins anywhere in 32 bits, from the archive and from
// game code (sprite_set_offset): corner minus origin in 64 bits, and a
// distance past the 32-bit range at its largest value (before, 16 -
// -2147483646 overflowed and the float's cast was undefined).
TEST(SpriteEntries, FarOriginsGiveTheLargestCullRadius)
{
    struct Case {
        int32_t x, y, radius;
    };
    const Case cases[] = {
        {5, 1, 6},                      // ceil(sqrt(26)) from (0, 0) and (10, 2)
        {-2147483646, 0, INT32_MAX},    // 10 + 2147483646 to the far corner
        {2147483647, 2147483647, INT32_MAX},
        {INT32_MIN, INT32_MIN, INT32_MAX},
        {0, -2000000000, 2000000000},   // 2 + 2000000000 is 2000000000 in single precision
    };
    for (const Case& c : cases) {
        SpriteArchive archive(10, 2, 1, {}, c.x, c.y);
        CSprite s;
        ASSERT_TRUE(s.LoadFromChunk(archive.Entry(), archive.Available(), 2, true));
        EXPECT_EQ(s.GetCullRadius(), c.radius) << c.x << " " << c.y;
        CSprite moved;
        ASSERT_TRUE(moved.LoadFromChunk(archive.Entry(), archive.Available(), 2, true));
        // Going through an ordinary origin first makes the radius 6, so the far value checked next
        // must come from SetOrigin and cannot be left over from loading.
        moved.SetOrigin(5, 1);
        EXPECT_EQ(moved.GetCullRadius(), 6);
        moved.SetOrigin(c.x, c.y);
        EXPECT_EQ(moved.GetCullRadius(), c.radius) << c.x << " " << c.y;
    }
}

TEST(SpriteEntries, LayoutsThatDoNotFitAreRefused)
{
    SpriteArchive archive(10, 2, 3, {kTenWide});
    SpriteEntryLayout layout;
    EXPECT_TRUE(Sprite_EntryLayout(archive.Entry(), archive.Available(), 2, true, &layout));
    EXPECT_EQ(layout.maskSize, 4u);  // 2 rows of ceil(10 / 8) bytes
    // One byte less than the layout needs is refused, and so are 20 bytes, which end after the
    // fifth 32-bit field. The size limit is read from the layout before the call can overwrite it.
    EXPECT_FALSE(Sprite_EntryLayout(archive.Entry(), layout.end - 1, 2, true, &layout));
    EXPECT_FALSE(Sprite_EntryLayout(archive.Entry(), 20, 2, true, &layout));
}

// ---- sprite against sprite ------------------------------------------------------------------------

TEST(SpriteCollision, MasksMeetOnlyWhereBothAreSolid)
{
    CSprite a, b;
    Make(a, {"XX..", "XX..", "....", "...."});
    Make(b, {"....", "....", "..XX", "..XX"});
    const CollisionBox boxA{0, 0, 3, 3};
    const CollisionBox boxB{0, 0, 3, 3};
    // The same place: the solid parts do not overlap.
    EXPECT_FALSE(a.CollisionSprite(0, boxA, 0, 0, 1, 1, 0, &b, 0, boxB, 0, 0, 1, 1, 0));
    // b two pixels up and left: its solid square lies over a's.
    const CollisionBox movedB{-2, -2, 1, 1};
    EXPECT_TRUE(a.CollisionSprite(0, boxA, 0, 0, 1, 1, 0, &b, 0, movedB, -2, -2, 1, 1, 0));
    // Scaled: a doubled covers (0..3, 0..3) with its solid quarter.
    const CollisionBox bigA{0, 0, 7, 7};
    EXPECT_TRUE(a.CollisionSprite(0, bigA, 0, 0, 2, 2, 0, &b, 0, boxB, 0, 0, 1, 1, 0));
    // Rotated by 180 about the origin, a's square lies at (-2..-1, -2..-1).
    const CollisionBox turned{-4, -4, 0, 0};
    const CollisionBox farB{-4, -4, -1, -1};
    EXPECT_TRUE(a.CollisionSprite(0, turned, 0, 0, 1, 1, 180, &b, 0, farB, -4, -4, 1, 1, 0));
    // Without a second sprite the answer is false, although the boxes overlap just as in the line
    // above.
    EXPECT_FALSE(a.CollisionSprite(0, turned, 0, 0, 1, 1, 180, nullptr, 0, farB, -4, -4, 1, 1, 0));
}

TEST(SpriteCollision, ShapesAndLines)
{
    CSprite s;
    Make(s, {"....", ".X..", "....", "...."});
    const CollisionBox box{0, 0, 3, 3};
    EXPECT_TRUE(s.CollisionPoint(0, 0, 0, 1, 1, 0, 1, 1));
    EXPECT_FALSE(s.CollisionPoint(0, 0, 0, 1, 1, 0, 2, 1));
    EXPECT_TRUE(s.CollisionPoint(0, 0, 0, 2, 2, 0, 3, 3));  // the pixel doubled covers (2..3, 2..3)
    EXPECT_TRUE(s.CollisionEllipse(0, box, 0, 0, 1, 1, 0, {0, 0, 2, 2}));
    EXPECT_FALSE(s.CollisionEllipse(0, box, 0, 0, 1, 1, 0, {2, 2, 3, 3}));
    // A horizontal line right to left tests the same pixels as left to right.
    EXPECT_TRUE(s.CollisionLine(0, box, 0, 0, 1, 1, 0, 3, 1, 0, 1));
    EXPECT_TRUE(s.CollisionLine(0, box, 0, 0, 1, 1, 0, 0, 1, 3, 1));
    EXPECT_FALSE(s.CollisionLine(0, box, 0, 0, 1, 1, 0, 3, 2, 0, 2));
    EXPECT_TRUE(s.CollisionLine(0, box, 0, 0, 1, 1, 0, 0, 0, 3, 3));  // the diagonal crosses (1, 1)
}

}  // namespace
