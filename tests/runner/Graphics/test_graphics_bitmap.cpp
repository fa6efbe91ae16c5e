/*
 * Checks CBitmap32 and TBitmap through small images whose results can be worked out by hand. BMP
 * bytes or decoder pixels become a TBitmap, which hands out its rows through Lock. A conversion
 * then makes a CBitmap32, an image of 0xAARRGGBB words that the gradient, background, smoothing,
 * alpha and resize tests work on, and ToTBitmap leads back. Refused input gives an invalid image
 * or a failed load, so the tests check IsValid or the returned pointer before they read pixels.
 * Heap objects are held in smart pointers that release them through the memory manager.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "Graphics/Graphics_Bitmap.h"
#include "Memory/Memory_Manager.h"
#include "runner/Graphics/image_fixtures.h"

using fixtures::Bytes;

namespace {

// Objects that come from the memory manager have to go back to it, so the smart pointers below
// cannot use their default delete.
template <class T>
struct MemDeleter {
    void operator()(T* p) const { Mem_Delete(p); }
};
using Image = std::unique_ptr<CBitmap32, MemDeleter<CBitmap32>>;
using Bitmap = std::unique_ptr<TBitmap, MemDeleter<TBitmap>>;

// An image of the given words, row by row.
Image Make(int32_t width, int32_t height, const std::vector<uint32_t>& words)
{
    // The copy length comes from the list and not from the image, so words must hold exactly width
    // * height entries.
    Image image(Mem_New<CBitmap32>(width, height, 0u));
    memcpy(image->GetData(), words.data(), words.size() * 4);
    return image;
}

std::vector<uint32_t> Words(const CBitmap32& image)
{
    // Takes the pixels as one run with no gap between rows, which lets a test compare a whole
    // image in one check.
    return std::vector<uint32_t>(image.GetData(), image.GetData() + image.GetWidth() * image.GetHeight());
}

// An opaque grey with v in all three colour channels; v must be at most 255. Grey(64) is
// 0xFF404040.
uint32_t Grey(uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }

// ---------------------------------------------------------------- gradients

TEST(Gradient, HorizontalStopsShortOfTheSecondColour)
{
    Image image(CBitmap32::CreateGradient(4, 2, 0x000000, 0xFFFFFF, kGradientHorizontal));
    ASSERT_TRUE(image->IsValid());
    // t is x / width, so four columns get 0, 0.25, 0.5 and 0.75 of 255: 0, 63.75, 127.5 and
    // 191.25, each rounded. White itself would need x = 4.
    const uint32_t expected[] = {Grey(0), Grey(64), Grey(128), Grey(191)};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(image->Pixel(x, y), expected[x]) << x;
}

TEST(Gradient, ScriptColoursBecomeRedGreenBlueWords)
{
    // Script colours are 0x00BBGGRR: pure red in, word 0xFFFF0000 out.
    Image image(CBitmap32::CreateGradient(2, 1, 0x0000FF, 0xFF0000, kGradientHorizontal));
    EXPECT_EQ(image->Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image->Pixel(1, 0), 0xFF800080u);  // halfway: 127.5 -> 128 each
    // The filling constructor takes a script colour too, and a height of 0 counts as 1.
    CBitmap32 filled(3, 0, 0x00FF00);
    EXPECT_EQ(filled.GetWidth(), 3);
    EXPECT_EQ(filled.GetHeight(), 1);
    EXPECT_EQ(filled.Pixel(2, 0), 0xFF00FF00u);
}

TEST(Gradient, ShapesFromTheBorders)
{
    // Vertical, rectangle and the double shapes on small sizes: the t of
    // each row or column, and colour2 never reached at a border.
    Image vertical(CBitmap32::CreateGradient(1, 4, 0x000000, 0xFFFFFF, kGradientVertical));
    EXPECT_EQ(Words(*vertical), (std::vector<uint32_t>{Grey(0), Grey(64), Grey(128), Grey(191)}));

    Image doubleH(CBitmap32::CreateGradient(5, 1, 0x000000, 0xFFFFFF, kGradientDoubleHorizontal));
    // The values fit the distance to the nearer border over half the size, rounded down: 0, 1, 2,
    // 1, 0 over 2. An odd size thus reaches the second colour in its middle pixel.
    EXPECT_EQ(Words(*doubleH), (std::vector<uint32_t>{Grey(0), Grey(128), Grey(255), Grey(128), Grey(0)}));

    Image doubleV(CBitmap32::CreateGradient(1, 4, 0x000000, 0xFFFFFF, kGradientDoubleVertical));
    // With four rows the distances are 0, 1, 1, 0 over 2, so an even size stops halfway here and
    // never shows the second colour.
    EXPECT_EQ(Words(*doubleV), (std::vector<uint32_t>{Grey(0), Grey(128), Grey(128), Grey(0)}));

    // 4 x 4 rectangle: border t 0, inner ring t 1 / 2.
    Image rect(CBitmap32::CreateGradient(4, 4, 0x000000, 0xFFFFFF, kGradientRectangle));
    EXPECT_EQ(rect->Pixel(0, 2), Grey(0));
    EXPECT_EQ(rect->Pixel(1, 1), Grey(128));
    EXPECT_EQ(rect->Pixel(2, 2), Grey(128));
}

TEST(Gradient, OnePixelSidesDoNotDivideByZero)
{
    // Half of a side of 1 rounds down to 0, which a shape measured from its borders would divide
    // by. All the kinds run with one side or both at 1.
    for (int32_t kind = 0; kind <= 5; ++kind)
        for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 7}, std::pair{7, 1}}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " " << w << "x" << h);
            Image image(CBitmap32::CreateGradient(w, h, 0x102030, 0xFFFFFF, kind));
            ASSERT_TRUE(image->IsValid());
            EXPECT_EQ(image->Pixel(0, 0), 0xFF302010u);  // colour1 at a corner
        }
    // Sides of 0 count as 1.
    Image zero(CBitmap32::CreateGradient(0, -3, 0, 0xFFFFFF, kGradientRectangle));
    EXPECT_EQ(zero->GetWidth(), 1);
    EXPECT_EQ(zero->GetHeight(), 1);
}

TEST(Gradient, UnknownKindIsOpaqueBlack)
{
    // Both colours are white, so the black cannot have come from either of them.
    Image image(CBitmap32::CreateGradient(3, 2, 0xFFFFFF, 0xFFFFFF, 9));
    for (uint32_t w : Words(*image)) EXPECT_EQ(w, 0xFF000000u);
}

// The ellipse painted ring by ring, as the shape is defined.
std::vector<uint32_t> PaintedEllipse(int w, int h, uint32_t c1, uint32_t c2)
{
    // Blends two script colours and gives an image word. Channel i moves from bits 8i to bits 16 -
    // 8i, which swaps red and blue.
    auto colour = [&](double t) {
        uint32_t out = 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
            const double a = (c1 >> (8 * i)) & 0xFF, b = (c2 >> (8 * i)) & 0xFF;
            // nearbyint rounds halves to the even number in the default rounding mode: 127.5 gives
            // 128 and 229.5 gives 230. Exact comparison with the gradient depends on this.
            out |= static_cast<uint32_t>(std::nearbyint(a * (1 - t) + b * t)) << (16 - 8 * i);
        }
        return out;
    };
    // Everything starts as the first colour, and the corners that no ring covers keep it.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, colour(0));
    const int rings = std::min(w, h) / 2;
    // Rings go from the outside in and each paints over the one before, so a pixel ends with the
    // colour of the innermost ring that contains it.
    for (int k = 0; k < rings; ++k) {
        const uint32_t c = colour(static_cast<double>(k) / rings);
        for (int y = k; y <= h - 1 - k; ++y)
            for (int x = k; x <= w - 1 - k; ++x) {
                // k stays below half the shorter side, so w - 2k is at least 2 and the division
                // has no zero. The centre is w / 2 in pixel indexes, not pixel middles: for w = 20
                // it is column 10.
                const double dx = (x - w / 2.0) / ((w - 2.0 * k) / 2.0);
                const double dy = (y - h / 2.0) / ((h - 2.0 * k) / 2.0);
                if (dx * dx + dy * dy <= 1.0) px[static_cast<size_t>(y) * w + x] = c;
            }
    }
    return px;
}

TEST(Gradient, EllipseMatchesRingByRingPainting)
{
    // Even, odd, wide, tall and very narrow sizes, since halving the sides and choosing the
    // shorter one are where a faster method could differ from the painting.
    for (auto [w, h] : {std::pair{2, 2}, std::pair{5, 5}, std::pair{16, 9}, std::pair{9, 16}, std::pair{33, 20},
                        std::pair{64, 64}, std::pair{3, 40}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Image image(CBitmap32::CreateGradient(w, h, 0x0000FF, 0xFF8000, kGradientEllipse));
        EXPECT_EQ(Words(*image), PaintedEllipse(w, h, 0x0000FF, 0xFF8000));
    }
    // The centre ends nearest colour2, the corners keep colour1.
    Image image(CBitmap32::CreateGradient(20, 20, 0x000000, 0xFFFFFF, kGradientEllipse));
    // At (0, 0) dx and dy are both -1, and their squares add up to 2, so even the outermost ring
    // misses the corner.
    EXPECT_EQ(image->Pixel(0, 0), Grey(0));
    EXPECT_EQ(image->Pixel(10, 10), Grey(230));  // ring 9 of 10: 229.5 -> 230
}

// ---------------------------------------------------------------- pixel operations

constexpr uint32_t kMagenta = 0x00FF00FF;

TEST(RemoveBackground, KeyColourGoesTransparentWhateverItsAlpha)
{
    // Bottom-left pixel is magenta; the others: magenta with other alphas,
    // and colours that must stay.
    Image image = Make(3, 2, {0x80000000u | kMagenta, 0xFF123456u, 0x10000000u | kMagenta,  //
                              0xFF000000u | kMagenta, 0xFF00FF00u, 0xFF654321u});
    // The key is taken from the bottom-left pixel, here (0, 1), and compared without its alpha
    // byte.
    image->RemoveBackground();
    EXPECT_EQ(image->Pixel(1, 0), 0xFF123456u);
    EXPECT_EQ(image->Pixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(image->Pixel(2, 1), 0xFF654321u);
    // Only alpha is checked, because the colour of a removed pixel may have been replaced by a
    // neighbour's.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{2, 0}, std::pair{0, 1}})
        EXPECT_EQ(image->Pixel(x, y) >> 24, 0u) << x << "," << y;
}

TEST(RemoveBackground, EdgesBleedOnePixelFromTheFirstOpaqueNeighbour)
{
    const uint32_t k = 0xFF000000u | kMagenta;
    // Row 0: key, key, A ; row 1: key, B, key (bottom-left is the key).
    const uint32_t a = 0xFF0000AAu, b = 0xFF0000BBu;
    Image image = Make(3, 2, {k, k, a, k, b, k});
    // Bleeding changes the colour and leaves alpha at 0. Only opaque pixels serve as sources: (0,
    // 0) stays magenta although both its neighbours receive a new colour in the same call.
    image->RemoveBackground();
    // (0,0): left none, right (1,0) transparent, up none, down (0,1) transparent -> stays magenta.
    EXPECT_EQ(image->Pixel(0, 0), kMagenta);
    // (1,0): right is A.
    EXPECT_EQ(image->Pixel(1, 0), 0x000000AAu);
    // (0,1): right is B.
    EXPECT_EQ(image->Pixel(0, 1), 0x000000BBu);
    // (2,1): left is B before up (A).
    EXPECT_EQ(image->Pixel(2, 1), 0x000000BBu);
}

TEST(SmoothEdges, PixelsNextToHolesLoseThirtyTwoEach)
{
    // Row: hole, 31, hole | second row: 32, 64, 255.
    Image image = Make(3, 2, {0x00000000u, 0x1F112233u, 0x00000000u,  //
                              0x20112233u, 0x40112233u, 0xFF112233u});
    // Each hole among the neighbours takes 32 off the alpha, and diagonal neighbours count: the
    // two holes that cost (1, 1) its 64 touch it only at the corners.
    image->SmoothEdges();
    // This pixel has a hole on either side, yet 31 is less than one step and is left as it was
    // instead of going to 0.
    EXPECT_EQ(image->Pixel(1, 0), 0x1F112233u);  // below 32: unchanged
    EXPECT_EQ(image->Pixel(0, 1), 0x00112233u);  // 32 -> 0
    EXPECT_EQ(image->Pixel(1, 1), 0x00112233u);  // two holes: 64 -> 0
    EXPECT_EQ(image->Pixel(2, 1), 0xDF112233u);  // one hole: 255 -> 223
}

TEST(SmoothEdges, NewlyTransparentPixelsDoNotSpreadTheEdge)
{
    // hole, 32, 64, 96: only the direct neighbour of the hole changes.
    Image image = Make(4, 1, {0x00000000u, 0x20000000u, 0x40000000u, 0x60000000u});
    image->SmoothEdges();
    // Holes are judged by the alphas from before the call. If the second pixel's new 0 counted,
    // the third would drop from 0x40 to 0x20.
    EXPECT_EQ(Words(*image), (std::vector<uint32_t>{0, 0, 0x40000000u, 0x60000000u}));
}

TEST(SetAlphaFrom, AlphaLimitedByTheOthersBrightnessWhereBothHavePixels)
{
    Image image = Make(3, 1, {0xFF112233u, 0x10445566u, 0xFFABCDEFu});
    Image other = Make(2, 1, {0xFF0A141Eu, 0xFFFFFFFFu});  // brightness (10+20+30)/3 = 20, then 255
    // The result is the lower of the pixel's own alpha and the other image's brightness: 255
    // against 20 gives 0x14, while 0x10 against 255 stays. Colours are untouched.
    image->SetAlphaFrom(*other);
    EXPECT_EQ(image->Pixel(0, 0), 0x14112233u);
    EXPECT_EQ(image->Pixel(1, 0), 0x10445566u);  // own alpha is lower
    EXPECT_EQ(image->Pixel(2, 0), 0xFFABCDEFu);  // outside the other
}

TEST(Resize, NearestNeighbourAndInvalidSizesLeftAlone)
{
    Image image = Make(2, 2, {1, 2, 3, 4});
    image->Resize(4, 3);
    ASSERT_EQ(image->GetWidth(), 4);
    ASSERT_EQ(image->GetHeight(), 3);
    // The source column is x * 2 / 4 and the source row y * 2 / 3, both rounded down, so rows 0
    // and 1 come from source row 0 and row 2 from row 1.
    EXPECT_EQ(Words(*image), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4}));
    uint32_t size = 0;
    image->GetData(&size);
    // The size is in bytes: 4 * 3 pixels of 4 bytes.
    EXPECT_EQ(size, 48u);
    image->Resize(1, 1);
    EXPECT_EQ(Words(*image), (std::vector<uint32_t>{1}));
    // A side of 0 is refused and the image stays 1 x 1, pixels included.
    image->Resize(0, 4);
    EXPECT_EQ(image->GetWidth(), 1);
    CBitmap32 invalid;
    // An image without pixels has nothing to scale, so it stays invalid.
    invalid.Resize(5, 5);
    EXPECT_FALSE(invalid.IsValid());
}

TEST(CBitmap32Copies, RegionsCopiesAndBounds)
{
    Image image = Make(3, 3, {0, 0, 0, 0, 0x01000005u, 0xFF000006u, 0, 0, 0});
    Image region(CBitmap32::FromRegion(*image, 1, 1, 2, 2));
    ASSERT_TRUE(region->IsValid());
    EXPECT_EQ(Words(*region), (std::vector<uint32_t>{0x01000005u, 0xFF000006u, 0, 0}));
    // In turn: past the right edge, past the bottom, a negative start, an empty width, and a width
    // for which x + w would overflow 32 bits and could slip past a check on the sum.
    for (auto [x, y, w, h] : {std::tuple{2, 0, 2, 1}, std::tuple{0, 2, 1, 2}, std::tuple{-1, 0, 1, 1},
                              std::tuple{0, 0, 0, 1}, std::tuple{1, 1, INT32_MAX, 1}}) {
        Image bad(CBitmap32::FromRegion(*image, x, y, w, h));
        EXPECT_FALSE(bad->IsValid()) << x << "," << y << " " << w << "x" << h;
    }

    // The edges are inclusive, and any alpha above 0 counts: the pixel with alpha 1 sets the left
    // edge at 1.
    BitmapRect r = image->GetOpaqueBounds();
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 1);
    Image clear = Make(3, 2, {0, 0, 0, 0, 0, 0});
    // With no visible pixel the edges stay crossed, left at width - 1 and right at 0. A caller can
    // tell an empty result by left > right; for a 1 x 1 image the two are equal.
    r = clear->GetOpaqueBounds();
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(r.bottom, 0);
    CBitmap32 invalid;
    r = invalid.GetOpaqueBounds();
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);

    Image copy(CBitmap32::CopyFrom(*image));
    EXPECT_EQ(Words(*copy), Words(*image));
    EXPECT_NE(copy->GetData(), image->GetData());
    // Assigning an image to itself must keep its pixels, so the old data may not be released
    // before it has been copied.
    copy->Assign(*copy);
    EXPECT_EQ(Words(*copy), Words(*image));
    // Assigning an invalid image drops the pixels the target had.
    copy->Assign(invalid);
    EXPECT_FALSE(copy->IsValid());
    EXPECT_EQ(copy->GetData(), nullptr);
}

// ---------------------------------------------------------------- TBitmap

TEST(TBitmapFormat, CodesAndPitches)
{
    // The last two depths, 0 and 12, match no format and fall back to the 32-bit code 7.
    const int32_t bits[] = {1, 4, 8, 15, 16, 24, 32, 0, 12};
    const int32_t codes[] = {1, 2, 3, 4, 5, 6, 7, 7, 7};
    for (size_t i = 0; i < std::size(bits); ++i) EXPECT_EQ(TBitmap_FormatFromBits(bits[i]), codes[i]) << bits[i];
    // 9 pixels wide: the 1- and 4-bit rows are rounded up.
    const int32_t pitches[] = {2, 5, 9, 18, 18, 27, 36};
    for (int32_t f = 1; f <= 7; ++f) EXPECT_EQ(TBitmap_PitchOf(f, 9), pitches[f - 1]) << f;
}

TEST(TBitmapLock, AllocatesOnceAndGrowsWhenTheSizeChanges)
{
    Bitmap bitmap(TBitmap_Create());
    EXPECT_EQ(bitmap->GetFormat(), kBitmap32);
    EXPECT_EQ(bitmap->GetWidth(), 0);
    EXPECT_EQ(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->ChangeCount(), -1);
    // Both output pointers may be null when the caller wants only the start of the pixels.
    EXPECT_EQ(bitmap->Lock(0, nullptr, nullptr), nullptr);  // 0 x 0 is not an image

    bitmap->SetWidth(3);
    bitmap->SetHeight(2);
    // The count has gone from -1 to 1 over the two size changes.
    EXPECT_EQ(bitmap->ChangeCount(), 1);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* pixels = bitmap->Lock(1, &row, &pitch);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pitch, 12);
    EXPECT_EQ(row, pixels + 12);
    // The block holds the header and then the pixels, 2 rows of 12 bytes, so its size covers both
    // parts.
    EXPECT_EQ(bitmap->BlockSize(), kBitmapHeaderSize + 24);
    EXPECT_EQ(pixels, bitmap->Block() + kBitmapHeaderSize);
    EXPECT_EQ(bitmap->Lock(0, nullptr, nullptr), pixels);  // same block again
    // Row 2 is past the last row. The row pointer, still set from the earlier lock, is cleared, so
    // a caller can test it before writing.
    bitmap->Lock(2, &row, nullptr);
    EXPECT_EQ(row, nullptr);

    // A larger size after the block was made: a new block that holds it.
    bitmap->SetHeight(50);
    // Pointers from earlier locks belong to the old block, so pixels, row and pitch are all
    // fetched again.
    pixels = bitmap->Lock(49, &row, &pitch);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(bitmap->BlockSize(), kBitmapHeaderSize + 12 * 50);
    // Row 49 starts 588 bytes into the pixels and ends at 600, the exact end of the block.
    memset(row, 0xAB, pitch);  // the last row is inside the block
    bitmap->FreeData();
    EXPECT_EQ(bitmap->Block(), nullptr);
    EXPECT_EQ(bitmap->ChangeCount(), 3);
}

TEST(TBitmapCopy, CopyKeepsPixelsAtTheirPlace)
{
    Bitmap source(TBitmap_Create());
    source->SetFormat(kBitmap24);
    source->SetWidth(2);
    source->SetHeight(2);
    uint8_t* pixels = source->Lock(0, nullptr, nullptr);
    // Two rows of 2 * 3 = 6 bytes, each byte different, so a shifted or swapped row would show in
    // the copy.
    for (int i = 0; i < 12; ++i) pixels[i] = static_cast<uint8_t>(i + 1);
    Bitmap copy(TBitmap_Create());
    copy->CopyFrom(*source);
    EXPECT_EQ(copy->GetFormat(), kBitmap24);
    EXPECT_EQ(copy->GetPitch(), 6);
    const uint8_t* copied = copy->Lock(0, nullptr, nullptr);
    ASSERT_NE(copied, nullptr);
    // The copy has its own block; sharing one would make both owners release it.
    EXPECT_NE(copied, pixels);
    EXPECT_EQ(Bytes(copied, copied + 12), Bytes(pixels, pixels + 12));
    // A file made of "BM" and the block is a bitmap file of the same image.
    Bytes file = {'B', 'M'};
    file.insert(file.end(), copy->Block(), copy->Block() + copy->BlockSize());
    Bitmap loaded(TBitmap_Create());
    // A BMP row of 6 bytes takes 8 in a file, so the loader finds fewer bytes than the header
    // promises.
    ASSERT_FALSE(loaded->Load(file.data(), file.size()));  // 6-byte rows are not padded to 4
    // Four 32-bit pixels make 16 bytes a row, a multiple of 4, so block and file layout agree and
    // the load succeeds.
    source->SetWidth(4);
    source->SetFormat(kBitmap32);
    // The image grew from 12 to 32 bytes, so the old pixel pointer no longer applies.
    pixels = source->Lock(0, nullptr, nullptr);
    for (int i = 0; i < 32; ++i) pixels[i] = static_cast<uint8_t>(i);
    file = {'B', 'M'};
    file.insert(file.end(), source->Block(), source->Block() + source->BlockSize());
    ASSERT_TRUE(loaded->Load(file.data(), file.size()));
    EXPECT_EQ(Bytes(loaded->Lock(0, nullptr, nullptr), loaded->Lock(0, nullptr, nullptr) + 32),
              Bytes(pixels, pixels + 32));
}

// ---------------------------------------------------------------- BMP files

Bitmap Load(const Bytes& file)
{
    Bitmap bitmap(TBitmap_Create());
    // A refused file gives a null pointer, which lets the tests check a load as a condition. The
    // half-made bitmap is released on return.
    if (!bitmap->Load(file.data(), file.size())) return nullptr;
    return bitmap;
}

uint32_t Word32(IBitmap& bitmap, int x, int y)
{
    // Expects a 32-bit bitmap and a row inside it, since the row pointer is used unchecked. The
    // bytes lie blue first, so on a little-endian machine the word reads 0xAARRGGBB.
    uint8_t* row = nullptr;
    bitmap.Lock(y, &row, nullptr);
    uint32_t w;
    memcpy(&w, row + 4 * x, 4);
    return w;
}

TEST(BmpLoad, EightBitPaletteBecomesOpaqueThirtyTwoBit)
{
    fixtures::BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.bits = 8;
    s.palette.assign(256, 0x00000000);
    // Palette entries are 0x00RRGGBB with a top byte of 0. The loader has to put in the alpha of
    // 0xFF itself.
    s.palette[200] = 0x00FF0000;  // red
    s.palette[7] = 0x00123456;
    s.rows = {{200, 200, 7}, {7, 200, 200}};  // bottom row first
    Bitmap bitmap = Load(fixtures::EncodeBMP(s));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetFormat(), kBitmap32);
    ASSERT_EQ(bitmap->GetWidth(), 3);
    ASSERT_EQ(bitmap->GetHeight(), 2);
    EXPECT_EQ(Word32(*bitmap, 0, 0), 0xFF123456u);  // top row is the file's last
    EXPECT_EQ(Word32(*bitmap, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(Word32(*bitmap, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(Word32(*bitmap, 2, 1), 0xFF123456u);
    Image image(CBitmap32::FromBitmapOpaque(bitmap.get(), false, false));
    ASSERT_TRUE(image->IsValid());
    EXPECT_EQ(image->Pixel(1, 0), 0xFFFF0000u);
}

TEST(BmpLoad, PaddedRowsLowDepthsAndBadIndexes)
{
    {
        // 24-bit, 3 wide: 9 bytes a row padded to 12 (padding bytes 0xEE).
        fixtures::BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};
        Bitmap bitmap = Load(fixtures::EncodeBMP(s));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->GetFormat(), kBitmap24);
        uint8_t* row = nullptr;
        bitmap->Lock(0, &row, nullptr);
        // Three bytes for each of three pixels; a loader that kept the file's padding in its step
        // would return 0xEE bytes or a shifted row.
        EXPECT_EQ(Bytes(row, row + 9), (Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18}));
        bitmap->Lock(1, &row, nullptr);
        EXPECT_EQ(Bytes(row, row + 9), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        Image image(CBitmap32::FromBitmap(bitmap.get(), false, false));
        // Bytes 10, 11, 12 are blue, green and red, which gives 0x0C0B0A under full alpha.
        EXPECT_EQ(image->Pixel(0, 0), 0xFF0C0B0Au);
    }
    {
        // 1-bit, 10 wide (2 bytes, rounded up), top-down, two palette entries.
        fixtures::BmpSpec s;
        s.width = 10;
        // A negative height marks a file stored top row first; the image itself is one row high.
        s.height = -1;
        s.bits = 1;
        s.palette = {0x00000000, 0x00FFFFFF};
        // The highest bit is the leftmost pixel: 0x80 sets x = 0, and 0x40 in the second byte sets
        // x = 8 + 1 = 9.
        s.rows = {{0x80, 0x40}};
        Bitmap bitmap = Load(fixtures::EncodeBMP(s));
        ASSERT_TRUE(bitmap);
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(Word32(*bitmap, x, 0), x == 0 || x == 9 ? 0xFFFFFFFFu : 0xFF000000u) << x;
    }
    {
        // 4-bit, 3 wide, palette of 2 used entries: index 5 is past it.
        fixtures::BmpSpec s;
        s.width = 3;
        s.bits = 4;
        s.coloursUsed = 2;
        s.palette = {0x00010203, 0x00A0B0C0};
        // The high half of a byte comes first, so the indexes are 1, 5, 1, and the last half byte
        // is only filling. Index 5 turns into opaque black instead of reading past the palette.
        s.rows = {{0x15, 0x10}};
        Bitmap bitmap = Load(fixtures::EncodeBMP(s));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(Word32(*bitmap, 0, 0), 0xFFA0B0C0u);
        EXPECT_EQ(Word32(*bitmap, 1, 0), 0xFF000000u);
        EXPECT_EQ(Word32(*bitmap, 2, 0), 0xFFA0B0C0u);
    }
    {
        // 16-bit 5-5-5: pure red and a grey.
        fixtures::BmpSpec s;
        s.width = 2;
        s.bits = 16;
        // The words are 0x7C00 and 0x4210, low byte first. Each channel of the second is 16 of 31,
        // widened as 16 << 3 | 16 >> 2 = 132, or 0x84; 31 becomes 255 the same way.
        s.rows = {{0x00, 0x7C, 0x10, 0x42}};
        Bitmap bitmap = Load(fixtures::EncodeBMP(s));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(Word32(*bitmap, 0, 0), 0xFFFF0000u);
        EXPECT_EQ(Word32(*bitmap, 1, 0), 0xFF848484u);
    }
}

TEST(BmpLoad, RefusesWhatItCannotRead)
{
    fixtures::BmpSpec s;
    s.width = 4;
    s.height = 4;
    s.bits = 32;
    s.rows.assign(4, Bytes(16, 0x55));
    const Bytes good = fixtures::EncodeBMP(s);
    ASSERT_TRUE(Load(good));
    // The last row may lack nothing but its padding.
    EXPECT_FALSE(Load(Bytes(good.begin(), good.end() - 1)));
    EXPECT_FALSE(Load({}));
    // Forty bytes end inside the two headers, which take 14 + 40.
    EXPECT_FALSE(Load(Bytes(good.begin(), good.begin() + 40)));
    Bytes wrongSig = good;
    wrongSig[0] = 'X';
    EXPECT_FALSE(Load(wrongSig));
    // Each entry spoils one header field of a good file, so a refusal can come only from that
    // field. The huge width overflows a 32-bit row size, and the lowest height has no positive
    // counterpart in 32 bits.
    struct Patch {
        const char* name;
        size_t at;
        uint32_t value;
    } patches[] = {
        {"compression", 30, 1},       {"bits", 28, 12},         {"width", 18, 0},
        {"huge width", 18, 0x7FFFFFFF}, {"lowest height", 22, 0x80000000}, {"offset past end", 10, 0xFFFFFFF0},
        {"offset into header", 10, 20}, {"info size", 14, 0xFFFFFF00},
    };
    for (const Patch& p : patches) {
        Bytes bad = good;
        fixtures::PutU32(bad, p.at, p.value);
        if (p.at == 28) fixtures::PutU16(bad, p.at, p.value);
        EXPECT_FALSE(Load(bad)) << p.name;
    }
    // A failed load leaves no data behind.
    Bitmap bitmap = Load(good);
    // The bitmap already holds a good image; the failed load drops that too, so callers cannot go
    // on with the old pixels.
    EXPECT_FALSE(bitmap->Load(wrongSig.data(), wrongSig.size()));
    EXPECT_EQ(bitmap->Block(), nullptr);
}

// ---------------------------------------------------------------- conversions

TEST(BitmapLoader, DecoderPixelsKeepTheirColoursThroughTheChain)
{
    // RGBA pixels from a PNG-like producer: red, then half-transparent blue.
    const Bytes rgba = {255, 0, 0, 255, 0, 0, 255, 128};
    BitmapLoader loader(rgba.data(), 2, 1, PixelOrder::RGBA);
    EXPECT_FALSE(loader.IsAnimated());
    EXPECT_EQ(loader.GetFrameCount(), 1);
    // There is one frame, index 0; an index past it gives null.
    EXPECT_EQ(loader.GetFrame(1), nullptr);
    // The caller owns the frame, hence the smart pointer.
    Bitmap frame(loader.GetFrame(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetFormat(), kBitmap32);
    EXPECT_EQ(frame->GetWidth(), 2);
    // The last argument chooses whether alpha is kept: the blue pixel is 0x800000FF with it and
    // 0xFF0000FF without.
    Image alpha(CBitmap32::FromImage(frame.get(), false, false, true));
    ASSERT_TRUE(alpha->IsValid());
    EXPECT_EQ(alpha->Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(alpha->Pixel(1, 0), 0x800000FFu);
    Image opaque(CBitmap32::FromImage(frame.get(), false, false, false));
    EXPECT_EQ(opaque->Pixel(1, 0), 0xFF0000FFu);

    // Back out as a bitmap: the same bytes, blue first.
    Bitmap back(alpha->ToTBitmap());
    ASSERT_TRUE(back);
    EXPECT_EQ(Word32(*back, 1, 0), 0x800000FFu);
    const uint8_t* bytes = back->Lock(0, nullptr, nullptr);
    // The decoder's red 255, 0, 0, 255 comes out as 0, 0, 255, 255: red and blue have changed
    // places and alpha has stayed last.
    EXPECT_EQ(Bytes(bytes, bytes + 8), (Bytes{0, 0, 255, 255, 255, 0, 0, 128}));

    // BGRA pixels (a GIF) need no swap.
    const Bytes bgra = {0, 0, 255, 255};
    BitmapLoader gifLoader(bgra.data(), 1, 1, PixelOrder::BGRA);
    Bitmap gifFrame(gifLoader.GetFrame(0));
    Image gifImage(CBitmap32::FromBitmapAlpha(gifFrame.get(), false, false));
    EXPECT_EQ(gifImage->Pixel(0, 0), 0xFFFF0000u);

    // Without pixels there are no frames, whatever size was given.
    BitmapLoader empty(nullptr, 2, 2, PixelOrder::RGBA);
    EXPECT_EQ(empty.GetFrameCount(), 0);
    EXPECT_EQ(empty.GetFrame(0), nullptr);
}

TEST(FromBitmap, FormatsItTakesAndTheOnesItRefuses)
{
    // Makes a bitmap of one row. The copy is not measured against the row, so bytes may not be
    // longer than the pitch of the format and width.
    auto make = [](int32_t format, int32_t width, std::initializer_list<uint8_t> bytes) {
        Bitmap bitmap(TBitmap_Create());
        bitmap->SetFormat(format);
        bitmap->SetWidth(width);
        bitmap->SetHeight(1);
        uint8_t* pixels = bitmap->Lock(0, nullptr, nullptr);
        std::copy(bytes.begin(), bytes.end(), pixels);
        return bitmap;
    };
    Bitmap b32 = make(kBitmap32, 1, {1, 2, 3, 0});
    Image opaque(CBitmap32::FromBitmap(b32.get(), false, false));
    EXPECT_EQ(opaque->Pixel(0, 0), 0xFF030201u);  // the fourth byte is ignored
    // The bytes form 0xF81F: five red bits set, six green clear, five blue set. FromBitmap refuses
    // this format, while FromBitmapOpaque converts it.
    Bitmap b16 = make(kBitmap16, 1, {0x1F, 0xF8});  // 5-6-5: red and blue full
    EXPECT_FALSE(Image(CBitmap32::FromBitmap(b16.get(), false, false))->IsValid());
    Image converted(CBitmap32::FromBitmapOpaque(b16.get(), false, false));
    EXPECT_EQ(converted->Pixel(0, 0), 0xFFFF00FFu);
    Bitmap b24 = make(kBitmap24, 1, {1, 2, 3});
    // A 24-bit bitmap has no alpha to take, so the alpha conversion refuses it.
    EXPECT_FALSE(Image(CBitmap32::FromBitmapAlpha(b24.get(), false, false))->IsValid());
    Bitmap b8 = make(kBitmap8, 4, {1, 2, 3, 4});
    EXPECT_FALSE(Image(CBitmap32::FromBitmapOpaque(b8.get(), false, false))->IsValid());
    // A null bitmap still gives an image object, only an invalid one, so the result can be asked
    // without a null check.
    EXPECT_FALSE(Image(CBitmap32::FromBitmap(nullptr, false, false))->IsValid());

    // Background removal and smoothing run when asked.
    Bitmap keyed = make(kBitmap32, 3, {255, 0, 255, 255, 9, 9, 9, 255, 255, 0, 255, 255});
    // Removal comes before smoothing: the two magenta pixels become holes first, and only then
    // does the middle one lose 2 * 32, from 255 to 191, or 0xBF.
    Image removed(CBitmap32::FromBitmapOpaque(keyed.get(), true, true));
    EXPECT_EQ(removed->Pixel(0, 0), 0x00090909u);     // bled from its neighbour
    EXPECT_EQ(removed->Pixel(1, 0), 0xBF090909u);     // two holes beside it
}

}  // namespace
