/*
 * Checks the image code end to end: the fixtures encode small PNG, JPEG and GIF files in memory,
 * the decoders turn them into a PixelBlock, and the tests compare its pixels, order and size with
 * hand-worked values. Broken input is made by cutting or patching bytes of a valid file, usually
 * next to a decode of the intact file, so that the refusal can be laid to the change. The global
 * scale, the side limit, the console stream and the save path resolver are settings shared by the
 * whole process, so a test that changes one has to put it back before the next test runs.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Code/Code_Console.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "runner/Graphics/image_fixtures.h"

using fixtures::Bytes;

namespace {

// The four bytes of pixel (x, y) of a decoded block, as one RGBA-ordered word
// 0xRRGGBBAA whatever the block's own order, so tests read the same way.
uint32_t RGBAAt(const PixelBlock& block, int x, int y)
{
    const uint8_t* p = block.At(x, y);
    const bool bgra = block.Order() == PixelOrder::BGRA;
    // Only red and blue change places between the two orders. BGRA bytes 3, 2, 1, 4 and RGBA bytes
    // 1, 2, 3, 4 both give 0x01020304.
    const uint32_t r = bgra ? p[2] : p[0];
    const uint32_t b = bgra ? p[0] : p[2];
    return r << 24 | uint32_t{p[1]} << 16 | b << 8 | p[3];
}

// Collects what the consoles write to standard output.
class ConsoleCapture {
public:
    // The setter returns the stream it replaces, which is kept for the destructor. m_file is
    // declared before m_previous, so it is already open when the body runs.
    ConsoleCapture() : m_file(tmpfile()) { m_previous = Console_SetStandardStream(m_file); }
    ~ConsoleCapture()
    {
        // The old stream goes back before the file is closed, so the consoles are never left
        // holding a closed stream.
        Console_SetStandardStream(m_previous);
        fclose(m_file);
    }
    // Returns everything written since construction, not since the last call. Reading to the end
    // leaves the position there, so later output is appended.
    std::string Text()
    {
        // A stream open for both writing and reading needs a flush or a reposition between the
        // two, and buffered text would otherwise be missed.
        fflush(m_file);
        std::string text;
        rewind(m_file);
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, m_file)) > 0) text.append(buffer, n);
        return text;
    }

private:
    FILE* m_file;
    FILE* m_previous;
};

// Restores the global scale a test changes.
struct ScaleGuard {
    // The old scale is saved in the initializer list, which runs before the body sets the new one.
    explicit ScaleGuard(int32_t scale) : previous(Image_GlobalScale()) { Image_SetGlobalScale(scale); }
    ~ScaleGuard() { Image_SetGlobalScale(previous); }
    int32_t previous;
};

// Opaque RGBA with red = x, green = y and blue = x + y, so a swapped, shifted or transposed pixel
// shows up. Values wrap at 256, and pixels stay distinct while both sides are at most 256.
Bytes Gradient(int width, int height)
{
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<uint8_t>(x));
            pixels.push_back(static_cast<uint8_t>(y));
            pixels.push_back(static_cast<uint8_t>(x + y));
            pixels.push_back(0xFF);
        }
    return pixels;
}

// ---------------------------------------------------------------- PNG

struct PngCase {
    const char* name;
    fixtures::PngLayout layout;
    // Indexed as y * width + x, so it needs width * height entries.
    std::vector<uint32_t> expected;  // RGBA words, row by row
};

std::vector<PngCase> PngCases()
{
    std::vector<PngCase> cases;
    {
        PngCase c{"rgba8", {}, {0x11223344, 0x55667788}};
        c.layout.width = 2;
        // Two pixels of four bytes each. Only the width is set here; the layout's defaults supply
        // the height, colour type and bit depth.
        c.layout.rows = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        cases.push_back(c);
    }
    {
        // 16-bit samples keep their high byte; no alpha channel -> 0xFF.
        PngCase c{"rgb16", {}, {0x123456FF, 0xFF0080FF}};
        c.layout.width = 2;
        c.layout.colourType = PNG_COLOR_TYPE_RGB;
        c.layout.bitDepth = 16;
        // Samples are big-endian pairs: 12FF, 3400, 5680, then FFFF, 0001, 807F. The low bytes
        // tell truncation from rounding: 12FF must give 0x12, where rounding would give 0x13.
        c.layout.rows = {0x12, 0xFF, 0x34, 0x00, 0x56, 0x80, 0xFF, 0xFF, 0x00, 0x01, 0x80, 0x7F};
        cases.push_back(c);
    }
    {
        // Palette with a transparency chunk covering the first two entries only.
        PngCase c{"palette_trns", {}, {0xFF000080, 0x00FF0000, 0x0000FFFF}};
        c.layout.width = 3;
        c.layout.colourType = PNG_COLOR_TYPE_PALETTE;
        c.layout.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        // Two alphas for three entries: the third falls back to 0xFF. Entry 1 has alpha 0 but
        // keeps its green, hence 0x00FF0000 and not 0.
        c.layout.paletteAlpha = {0x80, 0x00};
        c.layout.rows = {0, 1, 2};
        cases.push_back(c);
    }
    {
        // Palette without transparency: opaque.
        PngCase c{"palette_4bit", {}, {0x0A0B0CFF, 0xFFFFFFFF, 0x0A0B0CFF}};
        c.layout.width = 3;
        c.layout.colourType = PNG_COLOR_TYPE_PALETTE;
        c.layout.bitDepth = 4;
        c.layout.palette = {{10, 11, 12}, {255, 255, 255}};
        // Indexes are packed high nibble first: 0x01 holds pixels 0 and 1, and the high nibble of
        // 0x00 is pixel 2. Three pixels take 12 bits, so the last nibble is padding.
        c.layout.rows = {0x01, 0x00};
        cases.push_back(c);
    }
    {
        // 1-bit grey, 10 pixels wide: the row is rounded up to 2 bytes.
        PngCase c{"grey1", {}, {}};
        c.layout.width = 10;
        c.layout.colourType = PNG_COLOR_TYPE_GRAY;
        c.layout.bitDepth = 1;
        c.layout.rows = {0xA0, 0x40};  // 1010000001
        for (int x = 0; x < 10; ++x) {
            const bool on = x == 0 || x == 2 || x == 9;
            // A set bit has to be stretched to the full range, 255 and not 1.
            c.expected.push_back(on ? 0xFFFFFFFF : 0x000000FF);
        }
        cases.push_back(c);
    }
    {
        // Grey with a colour key: the key becomes transparent.
        PngCase c{"grey8_key", {}, {0x40404000, 0x808080FF}};
        c.layout.width = 2;
        c.layout.colourType = PNG_COLOR_TYPE_GRAY;
        c.layout.rows = {0x40, 0x80};
        c.layout.greyKey = true;
        // The key is a grey sample value. The matching pixel keeps its grey and loses only its
        // alpha, giving 0x40404000.
        c.layout.greyKeyValue = 0x40;
        cases.push_back(c);
    }
    {
        PngCase c{"grey_alpha16", {}, {0xABABAB12}};
        c.layout.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        c.layout.bitDepth = 16;
        // One pixel: grey ABCD keeps AB, which is repeated in red, green and blue, and alpha 1234
        // keeps 12.
        c.layout.rows = {0xAB, 0xCD, 0x12, 0x34};
        cases.push_back(c);
    }
    {
        // Interlaced 5 x 5: every pass has to land in its place.
        PngCase c{"interlaced", {}, {}};
        c.layout.width = 5;
        c.layout.height = 5;
        c.layout.colourType = PNG_COLOR_TYPE_RGB;
        // The rows below are in normal top-to-bottom order. Five is the smallest side at which
        // none of the seven Adam7 passes is empty, since pass 2 starts at column 4 and pass 3 at
        // row 4.
        c.layout.interlace = true;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                c.layout.rows.insert(c.layout.rows.end(), {static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 40),
                                                       static_cast<uint8_t>(7)});
                c.expected.push_back(static_cast<uint32_t>(x * 40) << 24 | static_cast<uint32_t>(y * 40) << 16 |
                                     7u << 8 | 0xFF);
            }
        cases.push_back(c);
    }
    return cases;
}

TEST(PngDecode, EveryColourTypeBecomesEightBitRGBA)
{
    for (const PngCase& c : PngCases()) {
        SCOPED_TRACE(c.name);
        const Bytes png = fixtures::EncodePNG(c.layout);
        ASSERT_FALSE(png.empty());
        // The last argument turns the global scale off, so the sides must equal those that were
        // encoded.
        PixelBlock block = PNG_Decode(png.data(), png.size(), false);
        ASSERT_TRUE(block);
        EXPECT_EQ(block.Order(), PixelOrder::RGBA);
        // The sides are asserted, not just expected, because the loops below use the layout's size
        // to index both the block and the expected words.
        ASSERT_EQ(block.Width(), c.layout.width);
        ASSERT_EQ(block.Height(), c.layout.height);
        ASSERT_EQ(block.Size(), static_cast<size_t>(c.layout.width) * c.layout.height * 4);
        for (int y = 0; y < c.layout.height; ++y)
            for (int x = 0; x < c.layout.width; ++x)
                EXPECT_EQ(RGBAAt(block, x, y), c.expected[y * c.layout.width + x]) << x << "," << y;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(PNG_GetSize(png.data(), png.size(), &w, &h, false));
        EXPECT_EQ(w, c.layout.width);
        EXPECT_EQ(h, c.layout.height);
    }
}

TEST(PngDecode, FailuresGiveNoPixelsAndTheirMessage)
{
    const Bytes good = fixtures::EncodeRGBA(4, 4, Gradient(4, 4));
    struct Case {
        const char* name;
        Bytes data;
        const char* message;
    };
    // The first two inputs fail the signature check and give one message; the others pass its 8
    // bytes and fail later with the other. The IEND chunk alone takes 12 bytes, so dropping 20
    // from the end also cuts into the chunk before it.
    std::vector<Case> cases = {
        {"empty", {}, "Not a PNG\n"},
        {"jpeg signature", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0}, "Not a PNG\n"},
        {"signature only", Bytes(good.begin(), good.begin() + 8), "ReadPNG :: a PNG error occured\n"},
        {"truncated header", Bytes(good.begin(), good.begin() + 20), "ReadPNG :: a PNG error occured\n"},
        {"truncated pixels", Bytes(good.begin(), good.end() - 20), "ReadPNG :: a PNG error occured\n"},
    };
    Bytes corrupt = good;
    // Signature 8, header chunk 25, then length and type 8 make 41, so index 43 is the third data
    // byte of the chunk after the header.
    corrupt[43] ^= 0xFF;  // inside the image data: its CRC no longer matches
    cases.push_back({"bad crc", corrupt, "ReadPNG :: a PNG error occured\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        PixelBlock block = PNG_Decode(c.data.data(), c.data.size(), false);
        EXPECT_FALSE(block);
        // An empty block reports -1 for its sides, not 0.
        EXPECT_EQ(block.Width(), -1);
        EXPECT_EQ(block.Height(), -1);
        // The whole text is compared, so a message printed twice or an extra line fails as well.
        EXPECT_EQ(console.Text(), c.message);
    }
    ConsoleCapture console;
    // The sizes start at 0 so that the -1 found afterwards proves the failed call wrote them.
    int32_t w = 0, h = 0;
    // Twelve bytes cover the signature and the length field of the header chunk, which stops short
    // of the width and height.
    EXPECT_FALSE(PNG_GetSize(good.data(), 12, &w, &h, false));
    EXPECT_EQ(console.Text(), "ReadPNG :: a PNG error occured\n");
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
}

TEST(PngDecode, RefusesImagesAboveTheSizeLimitBeforeReadingPixels)
{
    fixtures::PngLayout layout;
    layout.width = 40;
    layout.height = 2;
    const Bytes png = fixtures::EncodePNG(layout);
    // The limit is restored by hand, so the checks before that use EXPECT: a failing ASSERT would
    // leave the test with the limit still at 32. The width of 40 is over it, the height of 2 is
    // not.
    const int32_t previous = Image_SetMaxSide(32);
    ConsoleCapture console;
    EXPECT_FALSE(PNG_Decode(png.data(), png.size(), false));
    int32_t w = 0, h = 0;
    EXPECT_FALSE(PNG_GetSize(png.data(), png.size(), &w, &h, false));
    Image_SetMaxSide(previous);
    // The same bytes decode once the limit is back, so the refusals came from the limit and not
    // from the file.
    EXPECT_TRUE(PNG_Decode(png.data(), png.size(), false));
}

TEST(PngDecode, ASizeTheDataCannotHoldIsRefused)
{
    // 16384 x 16384 RGBA rows need at least a megabyte of deflate data.
    fixtures::PngLayout layout;
    layout.width = 4;
    layout.height = 4;
    Bytes png = fixtures::EncodePNG(layout);
    ASSERT_TRUE(PNG_Decode(png.data(), png.size(), false));
    // Signature 8, chunk length 4 and chunk type 4 put the width at 16 and the height at 20. Both
    // are big-endian, so 00 00 40 00 is 16384.
    for (size_t at : {size_t{16}, size_t{20}}) {  // IHDR width and height
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = 0x40;
        png[at + 3] = 0;
    }
    // The header's CRC follows its 13 bytes.
    const uint32_t crc = static_cast<uint32_t>(::crc32(0, png.data() + 12, 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    int32_t w = 0, h = 0;
    // Reading only the header still succeeds, which shows the patched header is accepted and the
    // refusal below depends on the amount of data.
    ASSERT_TRUE(PNG_GetSize(png.data(), png.size(), &w, &h, false));
    EXPECT_EQ(w, 16384);
    ConsoleCapture console;
    // The pixels would take 16384 * 16384 * 4 bytes, 1 GiB, and deflate expands by about 1032 to 1
    // at best.
    EXPECT_FALSE(PNG_Decode(png.data(), png.size(), false));
}

TEST(PngDecode, EachCallOwnsItsImage)
{
    const Bytes red = fixtures::EncodeRGBA(1, 1, {255, 0, 0, 255});
    const Bytes blue = fixtures::EncodeRGBA(2, 1, {0, 0, 255, 255, 0, 0, 255, 128});
    PixelBlock first = PNG_Decode(red.data(), red.size(), false);
    PixelBlock second = PNG_Decode(blue.data(), blue.size(), false);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Both blocks are alive here, so equal pointers would mean a buffer shared between calls.
    EXPECT_NE(first.Data(), second.Data());
    EXPECT_EQ(first.Width(), 1);
    EXPECT_EQ(RGBAAt(first, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(second.Width(), 2);
    EXPECT_EQ(RGBAAt(second, 1, 0), 0x0000FF80u);
    // A header read between decodes takes nothing away from either.
    int32_t w = 0, h = 0;
    EXPECT_TRUE(PNG_GetSize(red.data(), red.size(), &w, &h, false));
    EXPECT_EQ(RGBAAt(second, 0, 0), 0x0000FFFFu);
    // Release hands the buffer to the caller and leaves the block empty, so from here on the test
    // has to free it with MEM_FREE.
    uint8_t* owned = first.Release();
    EXPECT_FALSE(first);
    MEM_FREE(owned);
}

TEST(PngDecode, GlobalScaleHalvesWhileBothSidesAllow)
{
    // Each halving divides the scale and both sides by two, dropping remainders, and goes on while
    // all three are at least 2. For scale 4 and 256 x 128: scale 2 at 128 x 64, then scale 1 at 64
    // x 32, and stop.
    struct Case {
        int32_t scale;
        int width, height;
        int32_t expectW, expectH;
        bool apply;
    } cases[] = {
        {4, 256, 128, 64, 32, true},
        {4, 3, 1, 3, 1, true},     // one side below 2: delivered unchanged
        {8, 6, 3, 3, 1, true},      // 3 x 1 after one halving, then stop
        {3, 8, 8, 4, 4, true},      // 3 halves once, then 1 remains
        {4, 256, 128, 256, 128, false},
        {1, 5, 5, 5, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.width << "x" << c.height);
        // Made anew in each pass, so the scale is restored before the next case saves and sets it.
        ScaleGuard guard(c.scale);
        const Bytes png = fixtures::EncodeRGBA(c.width, c.height, Gradient(c.width, c.height));
        PixelBlock block = PNG_Decode(png.data(), png.size(), c.apply);
        ASSERT_TRUE(block);
        EXPECT_EQ(block.Width(), c.expectW);
        EXPECT_EQ(block.Height(), c.expectH);
        // The header-only size agrees with what the decode delivers.
        int32_t w = 0, h = 0;
        EXPECT_TRUE(PNG_GetSize(png.data(), png.size(), &w, &h, c.apply));
        EXPECT_EQ(w, c.expectW);
        EXPECT_EQ(h, c.expectH);
    }
}

TEST(PngDecode, HalvingAveragesTwoByTwoAndTruncates)
{
    ScaleGuard guard(2);
    // The lower two pixels have alpha 0 yet count in full: red comes out as 11, where leaving them
    // out would give 10. Alpha is averaged like the colours and does not weight them.
    const Bytes pixels = {10, 0, 255, 255, 11, 0, 255, 255, 12, 4, 255, 0, 13, 3, 254, 0};
    const Bytes png = fixtures::EncodeRGBA(2, 2, pixels);
    PixelBlock block = PNG_Decode(png.data(), png.size(), true);
    ASSERT_TRUE(block);
    ASSERT_EQ(block.Width(), 1);
    // (10+11+12+13)/4 = 11.5 -> 11; (0+0+4+3)/4 -> 1; (255*3+254)/4 -> 254; alpha 510/4 -> 127.
    EXPECT_EQ(RGBAAt(block, 0, 0), 0x0B01FE7Fu);
}

TEST(PngHalve, InPlaceMatchesSeparateOutput)
{
    const int w = 7, h = 5;
    Bytes input = Gradient(w, h);
    // 7 x 5 halves to 3 x 2, since the odd column and row have no partner, and each pixel takes 4
    // bytes.
    Bytes separate(static_cast<size_t>(3) * 2 * 4);
    // This call has to come first: the one below overwrites the input both of them read.
    PNG_HalveRGBA(3, 2, separate.data(), w, h, input.data());
    PNG_HalveRGBA(3, 2, input.data(), w, h, input.data());
    // Only the first 24 bytes are the result; what the in-place call leaves behind them is not
    // checked.
    EXPECT_EQ(Bytes(input.begin(), input.begin() + separate.size()), separate);
}

// ---------------------------------------------------------------- JPEG

Bytes Flat(int width, int height, std::initializer_list<uint8_t> pixel)
{
    Bytes out;
    // The list's length is the number of bytes per pixel, so it has to match the component count
    // given to the encoder.
    for (int i = 0; i < width * height; ++i) out.insert(out.end(), pixel);
    return out;
}

// Compares channel by channel, because JPEG does not return exact values. Assert the block first:
// an empty one has sides of -1, so the loops would run zero times and nothing would fail. A failed
// ASSERT here leaves only this helper, not the calling test.
void ExpectNear(const PixelBlock& block, uint32_t rgba, int tolerance)
{
    for (int y = 0; y < block.Height(); ++y)
        for (int x = 0; x < block.Width(); ++x) {
            const uint32_t got = RGBAAt(block, x, y);
            for (int shift = 0; shift < 32; shift += 8) {
                // Held as signed ints so the difference may go negative before abs.
                const int a = (got >> shift) & 0xFF;
                const int b = (rgba >> shift) & 0xFF;
                ASSERT_LE(std::abs(a - b), tolerance) << std::hex << got << " vs " << rgba << " at " << x << "," << y;
            }
        }
}

TEST(JpegDecode, GreyColourAndCmykBecomeOpaqueRGBA)
{
    struct Case {
        const char* name;
        int components;
        // The list does not own its values. They live as long as the table because it is
        // initialized in place; a list assigned to a case later would point at values already
        // gone.
        std::initializer_list<uint8_t> pixel;
        uint32_t expected;
        bool progressive;
    } cases[] = {
        {"grey", 1, {0x60}, 0x606060FF, false},
        {"rgb", 3, {200, 40, 90}, 0xC8285AFF, false},
        {"rgb progressive", 3, {20, 140, 250}, 0x148CFAFF, true},
        // Adobe CMYK is stored inverted: 255 = no ink. Full magenta and yellow ink: red.
        {"cmyk", 4, {255, 0, 0, 255}, 0xFF0000FF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = fixtures::EncodeJPEG(16, 8, c.components, Flat(16, 8, c.pixel), 100, c.progressive);
        ASSERT_FALSE(jpeg.empty());
        PixelBlock block = JPEG_Decode(jpeg.data(), jpeg.size());
        ASSERT_TRUE(block);
        EXPECT_EQ(block.Order(), PixelOrder::RGBA);
        EXPECT_EQ(block.Width(), 16);
        EXPECT_EQ(block.Height(), 8);
        // Flat colour at quality 100 leaves little more than the rounding of the colour
        // conversion, so 3 steps per channel are enough.
        ExpectNear(block, c.expected, 3);
    }
}

TEST(JpegDecode, TruncatedOrBrokenDataEndsWithNoPixels)
{
    Bytes pixels;
    // Values wrap at 256, and the steps of 1, 3 and 7 make busy content, so there is enough scan
    // data for the later cuts to fall inside it.
    for (int i = 0; i < 32 * 32; ++i) pixels.insert(pixels.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7)});
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const Bytes jpeg = fixtures::EncodeJPEG(32, 32, 3, pixels, 90, progressive);
        // The uncut file must decode, or the failures below would prove nothing.
        ASSERT_TRUE(JPEG_Decode(jpeg.data(), jpeg.size()));
        // Cut anywhere before the end of the last scan: an error, never grey rows.
        for (size_t cut : {size_t{0}, size_t{2}, size_t{3}, size_t{20}, size_t{200}, jpeg.size() / 2,
                           jpeg.size() - 10}) {
            SCOPED_TRACE(cut);
            // Only the length shrinks; the rest of the file is still in the buffer. A decoder that
            // read past its length would therefore succeed, and fail this check.
            EXPECT_FALSE(JPEG_Decode(jpeg.data(), cut));
        }
    }
    const Bytes png = fixtures::EncodeRGBA(2, 2, Gradient(2, 2));
    EXPECT_FALSE(JPEG_Decode(png.data(), png.size()));
    EXPECT_FALSE(JPEG_Decode(nullptr, 10));
}

// The offset of the first byte after a marker segment (FF xx, length)
// of the given kind, or 0.
size_t AfterSegment(const Bytes& jpeg, uint8_t kind)
{
    // Starts after the 2-byte start marker. The big-endian length counts its own two bytes but not
    // the marker, so a segment at 100 with length 17 ends at 119. Ask only for segments up to the
    // first scan, as the coded data after it has no such structure.
    for (size_t i = 2; i + 4 <= jpeg.size();) {
        // Zero is free to mean not found, because a found segment ends at offset 4 or later.
        if (jpeg[i] != 0xFF) return 0;
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == kind) return i + 2 + length;
        i += 2 + length;
    }
    return 0;
}

TEST(JpegDecode, AScanCutShortByAnEarlyEndMarkerIsAnError)
{
    Bytes pixels;
    for (int i = 0; i < 64 * 64; ++i) pixels.insert(pixels.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 5)});
    const Bytes jpeg = fixtures::EncodeJPEG(64, 64, 3, pixels, 90);
    const size_t scan = AfterSegment(jpeg, 0xDA);  // the scan data starts after the SOS segment
    ASSERT_GT(scan, 0u);
    // Keeps the headers and the first third of what follows them: of 3000 bytes, 1000 stay.
    Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan + (jpeg.size() - scan) / 3));
    // The end marker makes the file look properly finished, so the decoder has to notice the
    // missing rows itself instead of running out of input.
    cut.insert(cut.end(), {0xFF, 0xD9});
    EXPECT_FALSE(JPEG_Decode(cut.data(), cut.size()));
    EXPECT_TRUE(JPEG_Decode(jpeg.data(), jpeg.size()));
}

TEST(JpegDecode, ASizeTheDataCannotHoldIsRefused)
{
    // A small image whose frame header claims 16384 x 16384: 256 M pixels
    // cannot come out of a few hundred bytes.
    Bytes jpeg = fixtures::EncodeJPEG(8, 8, 1, Flat(8, 8, {9}));
    const size_t frame = AfterSegment(jpeg, 0xC0);
    // Proves a baseline frame header exists, which the search loop below relies on: it has no
    // other end.
    ASSERT_GT(frame, 0u);
    size_t sof = 2;
    while (jpeg[sof + 1] != 0xC0) sof += 2 + (size_t{jpeg[sof + 2]} << 8 | jpeg[sof + 3]);
    // After the marker (2), the length (2) and the precision (1) come the height at +5 and the
    // width at +7. Big-endian 40 00 is 16384, and JPEG headers carry no checksum to renew.
    for (size_t at : {sof + 5, sof + 7}) {  // height, then width
        jpeg[at] = 0x40;
        jpeg[at + 1] = 0x00;
    }
    EXPECT_FALSE(JPEG_Decode(jpeg.data(), jpeg.size()));
}

TEST(JpegDecode, RefusesImagesAboveTheSizeLimit)
{
    const Bytes jpeg = fixtures::EncodeJPEG(40, 8, 1, Flat(40, 8, {9}));
    // Only the width of 40 breaks this limit; the height of 8 is within it. The old value is put
    // back before the file is decoded again.
    const int32_t previous = Image_SetMaxSide(32);
    EXPECT_FALSE(JPEG_Decode(jpeg.data(), jpeg.size()));
    Image_SetMaxSide(previous);
    EXPECT_TRUE(JPEG_Decode(jpeg.data(), jpeg.size()));
}

// ---------------------------------------------------------------- GIF

const std::vector<GifColorType> kFourColours = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};

TEST(GifDecode, FrameWithLocalMapOnlyLandsAtItsRectangle)
{
    fixtures::GifSpec s;
    s.screenWidth = 4;
    s.screenHeight = 3;
    s.left = 1;
    s.top = 1;
    s.width = 2;
    s.height = 2;
    s.localMap = kFourColours;
    // Row by row within the frame, whose corner is at (1, 1): index 1 goes to (1, 1), 2 to (2, 1),
    // 3 to (1, 2) and 0 to (2, 2).
    s.raster = {1, 2, 3, 0};
    const Bytes gif = fixtures::EncodeGIF(s);
    ASSERT_FALSE(gif.empty());
    PixelBlock block = GIF_Decode(gif.data(), gif.size());
    ASSERT_TRUE(block);
    EXPECT_EQ(block.Order(), PixelOrder::BGRA);
    ASSERT_EQ(block.Width(), 4);
    ASSERT_EQ(block.Height(), 3);
    // Bytes in memory: blue, green, red, alpha.
    EXPECT_EQ(block.At(1, 1)[0], 0);
    EXPECT_EQ(block.At(1, 1)[2], 200);
    EXPECT_EQ(RGBAAt(block, 1, 1), 0xC80000FFu);
    EXPECT_EQ(RGBAAt(block, 2, 1), 0x00C800FFu);
    EXPECT_EQ(RGBAAt(block, 1, 2), 0x0000C8FFu);
    EXPECT_EQ(RGBAAt(block, 2, 2), 0x0A141EFFu);
    // Outside the frame: transparent.
    EXPECT_EQ(RGBAAt(block, 0, 0), 0u);
    EXPECT_EQ(RGBAAt(block, 3, 2), 0u);
}

TEST(GifDecode, ALocalMapWinsOverTheGlobalOne)
{
    fixtures::GifSpec s;
    s.screenWidth = s.width = 2;
    s.globalMap = {{1, 2, 3}, {4, 5, 6}};
    s.localMap = kFourColours;
    // Both indexes tell the maps apart: 1 is {4, 5, 6} in the global map, and 3 exists only in the
    // local one.
    s.raster = {1, 3};
    const Bytes gif = fixtures::EncodeGIF(s);
    PixelBlock block = GIF_Decode(gif.data(), gif.size());
    ASSERT_TRUE(block);
    EXPECT_EQ(RGBAAt(block, 0, 0), 0xC80000FFu);
    EXPECT_EQ(RGBAAt(block, 1, 0), 0x0000C8FFu);
}

TEST(GifDecode, AScreenOrFrameTheDataCannotHoldIsRefused)
{
    // A 1 x 1 image on a 16384 x 16384 screen: a few dozen bytes asking for
    // a gigabyte.
    fixtures::GifSpec s;
    s.screenWidth = s.screenHeight = 16384;
    s.globalMap = {{1, 2, 3}, {4, 5, 6}};
    s.raster = {1};
    Bytes gif = fixtures::EncodeGIF(s);
    ASSERT_LT(gif.size(), 64u);
    EXPECT_FALSE(GIF_Decode(gif.data(), gif.size()));

    // A frame as large, its raster cut short.
    s.screenWidth = s.screenHeight = 64;
    s.width = s.height = 64;
    s.raster.assign(64 * 64, 1);
    gif = fixtures::EncodeGIF(s);
    // The file must decode before it is patched, so the refusal below comes from the enlarged
    // sizes.
    ASSERT_TRUE(GIF_Decode(gif.data(), gif.size()));
    // Signature and screen descriptor take 13 bytes and the 2-entry map 6. The assert on 0x2C, the
    // image separator, guards this sum against a block written in between.
    const size_t descriptor = 13 + 6;
    ASSERT_EQ(gif[descriptor], 0x2C);
    // GIF sizes are little-endian, so 00 40 is 16384. In the image descriptor the separator, left
    // and top take 5 bytes, which puts the width at +5 and the height at +7.
    for (size_t at : {size_t{6}, size_t{8}, descriptor + 5, descriptor + 7}) {  // screen and frame sizes
        gif[at] = 0x00;
        gif[at + 1] = 0x40;
    }
    EXPECT_FALSE(GIF_Decode(gif.data(), gif.size()));
}

TEST(GifDecode, TransparentIndexFollowsTheControlBlock)
{
    fixtures::GifSpec s;
    s.screenWidth = s.width = 4;
    s.globalMap = kFourColours;
    // Index 1 sits at x = 1 and x = 3, so these are the pixels that lose their alpha when 1 is the
    // transparent index.
    s.raster = {0, 1, 2, 1};
    struct Case {
        bool control;
        int transparent;
        std::vector<uint8_t> alpha;
    } cases[] = {
        {true, 1, {0xFF, 0, 0xFF, 0}},
        {true, NO_TRANSPARENT_COLOR, {0xFF, 0xFF, 0xFF, 0xFF}},  // bit 0 clear
        {false, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transparent);
        // The spec is reused between cases, so both fields are set each time.
        s.control = c.control;
        s.transparent = c.transparent;
        const Bytes gif = fixtures::EncodeGIF(s);
        PixelBlock block = GIF_Decode(gif.data(), gif.size());
        ASSERT_TRUE(block);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(block.At(x, 0)[3], c.alpha[x]) << x;
        // The transparent pixel keeps its colour bytes.
        EXPECT_EQ(block.At(1, 0)[2], 200);
    }
}

TEST(GifDecode, FrameIsClippedAndIndexesPastTheMapAreTransparent)
{
    fixtures::GifSpec s;
    s.screenWidth = 3;
    s.screenHeight = 2;
    s.left = 2;
    s.top = 1;
    s.width = 3;
    s.height = 2;
    s.globalMap = {{1, 2, 3}, {4, 5, 6}};
    // The frame covers columns 2 to 4 and rows 1 to 2 of a 3 x 2 screen, so only its first index
    // is visible, at (2, 1).
    s.raster = {1, 1, 1, 0, 0, 0};
    Bytes gif = fixtures::EncodeGIF(s);
    PixelBlock block = GIF_Decode(gif.data(), gif.size());
    ASSERT_TRUE(block);
    EXPECT_EQ(RGBAAt(block, 2, 1), 0x040506FFu);
    EXPECT_EQ(RGBAAt(block, 1, 1), 0u);

    // A 2-entry map with an index of 3 in the raster.
    s = {};
    s.screenWidth = s.width = 2;
    s.globalMap = {{1, 2, 3}, {4, 5, 6}};
    s.localMap = kFourColours;  // written for the encoder's sake, dropped below
    s.raster = {3, 1};
    gif = fixtures::EncodeGIF(s);
    // Clear the local-map flag of the image descriptor so the raster (coded
    // for 4 colours) is read through the 2-entry global map.
    const size_t descriptor = 13 + 6;
    ASSERT_EQ(gif[descriptor], 0x2C);
    // Bit 7 of the descriptor's flag byte announces a local map; the other bits stay as they are.
    gif[descriptor + 9] &= 0x7F;
    // The map of 4 * 3 = 12 bytes follows the 10-byte descriptor. It has to go together with the
    // flag, or its bytes would be read as raster data.
    gif.erase(gif.begin() + descriptor + 10, gif.begin() + descriptor + 10 + 12);
    block = GIF_Decode(gif.data(), gif.size());
    ASSERT_TRUE(block);
    EXPECT_EQ(RGBAAt(block, 0, 0), 0u);
    EXPECT_EQ(RGBAAt(block, 1, 0), 0x040506FFu);
}

TEST(GifDecode, InterlacedRowsLandInOrder)
{
    fixtures::GifSpec s;
    s.screenWidth = s.width = 1;
    s.screenHeight = s.height = 11;
    s.interlace = true;
    // GIF maps hold a power of two of entries, and 16 is the smallest that covers 11 rows.
    s.globalMap.resize(16);
    for (int i = 0; i < 16; ++i) s.globalMap[i] = {static_cast<GifByteType>(i * 10), 0, 0};
    // Row y holds index y, whose red is y * 10, so a misplaced row names itself. Interlaced
    // storage of 11 rows runs 0, 8, then 4, then 2, 6, 10, then 1, 3, 5, 7, 9, so each pass has at
    // least one row.
    for (int y = 0; y < 11; ++y) s.raster.push_back(static_cast<uint8_t>(y));
    const Bytes gif = fixtures::EncodeGIF(s);
    PixelBlock block = GIF_Decode(gif.data(), gif.size());
    ASSERT_TRUE(block);
    for (int y = 0; y < 11; ++y) EXPECT_EQ(block.At(0, y)[2], y * 10) << y;
}

TEST(GifDecode, FrameLargerThanTheLimitIsRefused)
{
    fixtures::GifSpec s;
    s.screenWidth = 4;
    s.screenHeight = 4;
    s.width = 2;
    s.height = 20;  // taller than the screen: clipped when allowed
    s.globalMap = kFourColours;
    s.raster.assign(40, 1);
    const Bytes gif = fixtures::EncodeGIF(s);
    PixelBlock block = GIF_Decode(gif.data(), gif.size());
    ASSERT_TRUE(block);
    EXPECT_EQ(RGBAAt(block, 1, 3), 0xC80000FFu);
    // The 4 x 4 screen is within 8; only the frame's height of 20 is over it, although clipping
    // would discard those rows.
    const int32_t previous = Image_SetMaxSide(8);
    EXPECT_FALSE(GIF_Decode(gif.data(), gif.size()));
    Image_SetMaxSide(previous);
}

TEST(GifDecode, NoColourMapOrBrokenDataGivesNoPixels)
{
    fixtures::GifSpec s;
    s.screenWidth = s.width = 2;
    s.raster = {0, 1};
    s.globalMap = kFourColours;
    const Bytes good = fixtures::EncodeGIF(s);
    ASSERT_TRUE(GIF_Decode(good.data(), good.size()));

    // The same file with its global map taken out (the encoder will not
    // write an image without any map).
    Bytes noMap = good;
    ASSERT_EQ(noMap[10] & 0x80, 0x80);
    // Clears bit 7, which announces the global map, and the low three bits, which give its size;
    // the four bits between them are kept.
    noMap[10] &= 0x78;
    // The map starts right after the 13-byte header and holds 4 entries of 3 bytes. Leaving it in
    // would make its colours read as blocks.
    noMap.erase(noMap.begin() + 13, noMap.begin() + 13 + 12);
    EXPECT_FALSE(GIF_Decode(noMap.data(), noMap.size()));
    for (size_t cut : {size_t{0}, size_t{6}, size_t{13}, size_t{30}, good.size() - 3}) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(GIF_Decode(good.data(), cut));
    }
    const int32_t previous = Image_SetMaxSide(1);
    EXPECT_FALSE(GIF_Decode(good.data(), good.size()));
    Image_SetMaxSide(previous);
}

// ---------------------------------------------------------------- PNG files

class PngFileTest : public ::testing::Test {
protected:
    // Static because Resolve is installed as a plain callback and has no test object to ask for
    // the folder.
    static std::string& Root()
    {
        static std::string root;
        return root;
    }
    // Names resolve inside a folder of this test under the temporary folder.
    static bool Resolve(const char* name, char* path, size_t size)
    {
        char relative[1024];
        // The default rules run first, so names they refuse are refused here too, and the rest
        // arrive with forward slashes.
        if (!Image_DefaultSavePath(name, relative, sizeof relative)) return false;
        const int n = snprintf(path, size, "%s/%s", Root().c_str(), relative);
        // snprintf returns the length it needed, so a value of size or more means the path was
        // cut; it is refused rather than used to write somewhere else.
        return n > 0 && static_cast<size_t>(n) < size;
    }
    void SetUp() override
    {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        Root() = (std::filesystem::path(testing::TempDir()) /
                  ("png_files_" + std::to_string(getpid()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name()))
                     .string();
        std::filesystem::remove_all(Root());
        std::filesystem::create_directories(Root());
        // Installed last, once the folder that Resolve points into is set and exists.
        m_previous = Image_SetSavePathResolver(Resolve);
    }
    void TearDown() override
    {
        // The resolver is restored before the folder is deleted, so no save can be sent to a
        // folder that is gone.
        Image_SetSavePathResolver(m_previous);
        std::filesystem::remove_all(Root());
    }
    static Bytes ReadFile(const std::string& name)
    {
        Bytes data;
        FILE* f = fopen((Root() + "/" + name).c_str(), "rb");
        // A missing file gives empty data, which PNG_Decode refuses, so the calling test still
        // fails.
        if (!f) return data;
        // An int, because a char could not tell a 0xFF byte from EOF.
        int c;
        while ((c = fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
        fclose(f);
        return data;
    }
    SavePathResolver m_previous = nullptr;
};

TEST_F(PngFileTest, WriteThenReadGivesTheSamePixelsInEitherOrder)
{
    const Bytes rgba = Gradient(5, 3);
    // Mixes both separators and names folders that do not exist yet: the writer has to create
    // them, and the file is read back as shots/deep/rgba.png.
    ASSERT_TRUE(write_png_file("shots\\deep/rgba.png", rgba.data(), 5, 3, PixelOrder::RGBA));
    Bytes bgra = rgba;
    // The count is in pixels, 5 * 3, not in bytes.
    Pixels_Convert(bgra.data(), 15, PixelOrder::RGBA, PixelOrder::BGRA);
    ASSERT_TRUE(write_png_file("bgra.png", bgra.data(), 5, 3, PixelOrder::BGRA));
    for (const char* name : {"shots/deep/rgba.png", "bgra.png"}) {
        SCOPED_TRACE(name);
        const Bytes file = ReadFile(name);
        PixelBlock block = PNG_Decode(file.data(), file.size(), false);
        ASSERT_TRUE(block);
        ASSERT_EQ(block.Width(), 5);
        ASSERT_EQ(block.Height(), 3);
        // Both files are compared with the RGBA original, since PNG_Decode delivers RGBA whatever
        // order the writer was given.
        EXPECT_EQ(Bytes(block.Data(), block.Data() + block.Size()), rgba);
    }
    // The caller's BGRA pixels are not touched by the writer.
    Bytes again = rgba;
    Pixels_Convert(again.data(), 15, PixelOrder::RGBA, PixelOrder::BGRA);
    EXPECT_EQ(bgra, again);
}

TEST_F(PngFileTest, RefusedNamesAndMissingPixelsWriteNothing)
{
    const Bytes rgba = Gradient(2, 2);
    EXPECT_FALSE(write_png_file("../escape.png", rgba.data(), 2, 2, PixelOrder::RGBA));
    EXPECT_FALSE(write_png_file("/tmp/absolute.png", rgba.data(), 2, 2, PixelOrder::RGBA));
    EXPECT_FALSE(write_png_file("a.png", nullptr, 2, 2, PixelOrder::RGBA));
    EXPECT_FALSE(write_png_file("b.png", rgba.data(), 0, 2, PixelOrder::RGBA));
    EXPECT_FALSE(write_png_file(nullptr, rgba.data(), 2, 2, PixelOrder::RGBA));
    // Checked before the first valid write, and it also catches folders left behind by a refused
    // call.
    EXPECT_TRUE(std::filesystem::is_empty(Root()));
    // A path whose folder is a file cannot be opened.
    ASSERT_TRUE(write_png_file("file.png", rgba.data(), 2, 2, PixelOrder::RGBA));
    EXPECT_FALSE(write_png_file("file.png/inner.png", rgba.data(), 2, 2, PixelOrder::RGBA));
}

TEST(SaveNames, GameNamesStayInsideTheSaveArea)
{
    // Both slashes separate parts. A part that is exactly \"..\" is refused even where it would
    // not leave the area, as in a/.., while ..a and ..b are ordinary names. A leading slash of
    // either kind or a drive letter is refused as well.
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"shot.png", true},        {"a/b/c.png", true},     {"a\\b.png", true},
        {"..a/b.png", true},       {"a/..b", true},         {"./x.png", true},
        {"", false},               {"/etc/x.png", false},   {"\\x.png", false},
        {"C:x.png", false},        {"c:\\x.png", false},    {"..", false},
        {"../x.png", false},       {"a/../../x", false},    {"a\\..\\x", false},
        {"a/..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Image_IsSafeSaveName(c.name), c.safe) << c.name;
    EXPECT_FALSE(Image_IsSafeSaveName(nullptr));
    // Room for 15 characters and the terminator: a/b/c.png needs 10 bytes, while the 26-character
    // name below has to be refused, not shortened.
    char path[16];
    ASSERT_TRUE(Image_DefaultSavePath("a\\b\\c.png", path, sizeof path));
    EXPECT_STREQ(path, "a/b/c.png");
    EXPECT_FALSE(Image_DefaultSavePath("a-name-too-long-for-it.png", path, sizeof path));
}

TEST(PixelOrder, ConvertSwapsRedAndBlueOnly)
{
    Bytes p = {1, 2, 3, 4, 5, 6, 7, 8};
    Pixels_Convert(p.data(), 2, PixelOrder::RGBA, PixelOrder::BGRA);
    EXPECT_EQ(p, (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
    // Converting to the same order must leave the bytes alone; a swap made regardless would bring
    // back 1, 2, 3.
    Pixels_Convert(p.data(), 2, PixelOrder::BGRA, PixelOrder::BGRA);
    EXPECT_EQ(p, (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));
    PixelBlock block = PixelBlock::Allocate(2, 1, PixelOrder::BGRA, true);
    ASSERT_TRUE(block);
    memcpy(block.Data(), p.data(), 8);
    // Has to change the bytes and the recorded order together. RGBAAt trusts Order(), so changing
    // just one of them would read back as 0x03020104.
    block.ConvertTo(PixelOrder::RGBA);
    EXPECT_EQ(block.Order(), PixelOrder::RGBA);
    EXPECT_EQ(RGBAAt(block, 0, 0), 0x01020304u);
    EXPECT_FALSE(PixelBlock::Allocate(0, 5, PixelOrder::RGBA, true));
    // One past the limit on a single side is enough, although the block would be only one pixel
    // high.
    EXPECT_FALSE(PixelBlock::Allocate(kImageMaxSide + 1, 1, PixelOrder::RGBA, true));
}

}  // namespace
