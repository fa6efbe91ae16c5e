// builtin_tool <face.ttf> <out.cpp>: writes the runner's built-in image
// table (u32 count, then {u32 size, u32 offset from the table start} per
// image, then the images) and the overlay font's glyph table as C++ data.
//
// Images 0 to 14: 64 x 64 "RAW " particle shapes, white with the shape in
// the alpha; 15: the 256 x 128 "RAW " overlay character image (characters
// 32 to 136 in 16 x 16 cells, white glyphs whose alpha is their coverage);
// 16: the 512 x 384 PNG splash.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 105 characters at 16 cells a row fill seven rows, 112 of the 128 pixel rows; a larger kLast has
// room for only one row more.
constexpr int kFirst = 32, kLast = 136;
constexpr int kFontW = 256, kFontH = 128, kCell = 16;

// Pixels start as transparent black, so whatever is not set stays clear. Set does not check its
// coordinates; callers keep them inside the image.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}
    void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
};

// Writes the low byte first whatever the host's byte order, as the table and the RAW headers need.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The header is 16 bytes, so a 64 x 64 shape takes 16 + 16384 = 16400 bytes.
std::vector<uint8_t> Raw(const Image& image)
{
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    Put32(out, static_cast<uint32_t>(image.width));
    Put32(out, static_cast<uint32_t>(image.height));
    Put32(out, 0);  // 32-bit RGBA
    out.insert(out.end(), image.rgba.begin(), image.rgba.end());
    return out;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

std::vector<uint8_t> Png(const Image& image)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here instead of returning. The empty vector is the
    // failure sign that main tests for.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWrite, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(&image.rgba[static_cast<size_t>(y) * image.width * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Adding 0.5 before the cut rounds to the nearest step: 0.5 gives 128, and 1 gives 255.
uint8_t Alpha(double a) { return static_cast<uint8_t>(std::clamp(a, 0.0, 1.0) * 255.0 + 0.5); }

// A small deterministic noise for the soft shapes.
double Noise(int x, int y, int seed)
{
    // Hashes the cell and the seed in unsigned arithmetic, where overflow wraps by definition; the
    // low 16 bits of the mix become a value from 0 to 1.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// The shape's coverage at a pixel, from its distance to the centre.
double Shape(int shape, int x, int y)
{
    // Distances run from the pixel's middle to the corner shared by the four central pixels, so
    // columns 31 and 32 lie at -0.5 and 0.5 and the shapes centre evenly.
    const double dx = x + 0.5 - 32, dy = y + 0.5 - 32, r = std::sqrt(dx * dx + dy * dy);
    const double angle = std::atan2(dy, dx);
    switch (shape) {
    // Only offsets of -0.5 and 0.5 pass, which leaves a block of 2 x 2 pixels.
    case 1: return std::abs(dx) < 1.5 && std::abs(dy) < 1.5 ? 1 : 0;        // pixel
    case 2: return std::clamp(31.5 - r, 0.0, 1.0);                          // disk
    case 3: return std::abs(dx) < 30 && std::abs(dy) < 30 ? 1 : 0;          // square
    case 4: return std::abs(dy) < 2 && std::abs(dx) < 31 ? 1 : 0;           // line
    case 5: {                                                               // star
        // The cosine's absolute value peaks every 72 degrees, giving five arms. The sixth power
        // narrows them: the edge lies at radius 31 on a tip and at 10 between two.
        const double arm = 10 + 21 * std::pow(std::abs(std::cos(angle * 2.5)), 6);
        return std::clamp(arm - r, 0.0, 1.0);
    }
    case 6: return std::clamp(1.0 - r / 31.5, 0.0, 1.0);                    // circle: soft
    // Full at radius 26, fading to nothing at 22 and 30.
    case 7: return std::clamp(1.0 - std::abs(r - 26) / 4, 0.0, 1.0);        // ring
    case 8: return r < 31.5 ? std::sqrt(1 - (r / 31.5) * (r / 31.5)) : 0;   // sphere
    // The cube keeps its negative sign beyond radius 31.5, so the clamp clears the corners. The
    // second term adds a cross two pixels wide along the axes.
    case 9: return std::clamp(std::pow(1.0 - r / 31.5, 3) + (std::abs(dx) < 1 || std::abs(dy) < 1 ? 0.5 * (1 - r / 32) : 0), 0.0, 1.0);  // flare
    // Eight rays, from a cosine that peaks every 45 degrees, plus a bright core that ends at
    // radius 10.
    case 10: return std::clamp((1.0 - r / 31.5) * std::pow(std::abs(std::cos(angle * 4)), 8) + std::pow(std::max(0.0, 1 - r / 10), 2), 0.0, 1.0);  // pyrel: a spark
    // The integer division gives each block of 4 x 4 pixels one noise value, which scales the soft
    // disk by 0.6 to 1. The next two shapes do the same with blocks of 8 and 6.
    case 11: return std::clamp((1.0 - r / 31.5) * (0.6 + 0.4 * Noise(x / 4, y / 4, 11)), 0.0, 1.0);  // explosion
    case 12: return std::clamp((1.0 - r / 31.5) * (0.4 + 0.6 * Noise(x / 8, y / 8, 12)), 0.0, 1.0);  // cloud
    // The max must come before the square: squaring a negative value would light the corners
    // outside the radius again.
    case 13: return std::clamp(std::pow(std::max(0.0, 1.0 - r / 31.5), 2) * (0.5 + 0.5 * Noise(x / 6, y / 6, 13)), 0.0, 1.0);  // smoke
    case 14: {                                                              // snow: six arms
        // The sine is zero along six directions. Multiplying by r keeps each arm about equally
        // wide along its length, where the angle alone would give wedges.
        const double arm = std::abs(std::sin(angle * 3)) * r;
        return r < 30 && arm < 2 ? 1 : std::clamp(4 - r, 0.0, 1.0);
    }
    // Shape 0 lands here and gets the same disk as shape 2.
    default: return std::clamp(31.5 - r, 0.0, 1.0);
    }
}

Image ParticleShape(int shape)
{
    Image image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) image.Set(x, y, 255, 255, 255, Alpha(Shape(shape, x, y)));
    return image;
}

// Draws each character into its cell and appends four numbers for it: cell left, cell top, advance
// and a height of 14. A character that fails to load still gets its entry, with an advance of 0,
// so the entries stay in step with the character codes.
bool OverlayFont(const char* face, Image& image, std::vector<uint16_t>& glyphs)
{
    FT_Library lib = nullptr;
    FT_Face ft = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return false;
    // Closing the library also frees a face that opened but refused the size.
    if (FT_New_Face(lib, face, 0, &ft) != 0 || FT_Set_Pixel_Sizes(ft, 0, 12) != 0) {
        FT_Done_FreeType(lib);
        return false;
    }
    // FreeType's metrics count in 64ths of a pixel, hence the shift here and on the advance.
    const int ascender = static_cast<int>(ft->size->metrics.ascender >> 6);
    for (int c = kFirst; c <= kLast; ++c) {
        const int i = c - kFirst;
        // Character 65 is cell 33: column 1 and row 2, so u is 16 and v is 32.
        const int u = (i % (kFontW / kCell)) * kCell, v = (i / (kFontW / kCell)) * kCell;
        int advance = 0;
        if (c < 127 && FT_Load_Char(ft, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
            const FT_GlyphSlot g = ft->glyph;
            advance = std::min(kCell, static_cast<int>(g->advance.x >> 6));
            for (unsigned row = 0; row < g->bitmap.rows; ++row)
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int x = u + g->bitmap_left + static_cast<int>(col);
                    // The baseline lies ascender rows below the cell's top, and bitmap_top counts
                    // upwards from it: an ascender of 11 and a top of 8 put the first row 3 pixels
                    // down.
                    const int y = v + ascender - g->bitmap_top + static_cast<int>(row);
                    // Clips the glyph to its cell, so that it cannot spill into a neighbour or
                    // write outside the image.
                    if (x < u || x >= u + kCell || y < v || y >= v + kCell) continue;
                    image.Set(x, y, 255, 255, 255, g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col]);
                }
        } else if (c >= 127) {
            // Above the ASCII range the image holds solid blocks of falling height
            // (bars for the overlay's figures).
            advance = 8;
            // The height falls from 14 at character 127 through 7 at 132 to 2 at 136. All blocks
            // end on row 13, so they share a foot.
            const int h = std::max(1, 14 - (c - 127) * 14 / 10);
            for (int y = 14 - h; y < 14; ++y)
                for (int x = 1; x < 7; ++x) image.Set(u + x, v + y, 255, 255, 255, 255);
        }
        glyphs.insert(glyphs.end(), {static_cast<uint16_t>(u), static_cast<uint16_t>(v), static_cast<uint16_t>(advance), 14});
    }
    FT_Done_Face(ft);
    FT_Done_FreeType(lib);
    return true;
}

Image Splash()
{
    Image image(512, 384);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 512; ++x) {
            const double dx = (x - 256) / 256.0, dy = (y - 192) / 192.0;
            // 1 at the centre and 0 from the inscribed ellipse outwards, so the corners keep the
            // plain base colour.
            const double glow = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy));
            image.Set(x, y, static_cast<uint8_t>(16 + 60 * glow), static_cast<uint8_t>(12 + 30 * glow),
                      static_cast<uint8_t>(40 + 120 * glow), 255);
        }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: builtin_tool <face.ttf> <out.cpp>\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> images;
    // The position in this list is the image's number in the table, so the order of the pushes
    // matters.
    for (int s = 0; s < 15; ++s) images.push_back(Raw(ParticleShape(s)));
    Image font(kFontW, kFontH);
    std::vector<uint16_t> glyphs;
    if (!OverlayFont(argv[1], font, glyphs)) {
        std::fprintf(stderr, "builtin_tool: cannot read the face %s\n", argv[1]);
        return 1;
    }
    images.push_back(Raw(font));
    images.push_back(Png(Splash()));
    if (images.back().empty()) return 1;

    std::vector<uint8_t> table;
    Put32(table, static_cast<uint32_t>(images.size()));
    // With 17 images the first offset is 4 + 136 = 140 and the second 140 + 16400 = 16540. The RAW
    // sizes are multiples of four, so each image starts on such an offset as long as the PNG,
    // whose size can be anything, comes last.
    uint32_t offset = static_cast<uint32_t>(4 + 8 * images.size());
    for (const auto& image : images) {
        Put32(table, static_cast<uint32_t>(image.size()));
        Put32(table, offset);
        offset += static_cast<uint32_t>(image.size());
    }
    // Must follow the same order as the loop above, with no padding, or the offsets point at the
    // wrong bytes.
    for (const auto& image : images) table.insert(table.end(), image.begin(), image.end());

    std::ofstream out(argv[2], std::ios::binary);
    out << "// Generated by builtin_tool: the runner's built-in images.\n"
           "#include \"Graphics/Graphics_BuiltinImages.h\"\n\n"
           "alignas(4) const uint8_t kBuiltinImageTable[] = {\n";
    // Without the cast the stream would write each byte as a character instead of a number.
    for (size_t i = 0; i < table.size(); ++i) out << static_cast<int>(table[i]) << ((i % 32 == 31) ? ",\n" : ",");
    out << "};\n\nconst uint16_t kOverlayGlyphs[] = {\n";
    for (size_t i = 0; i < glyphs.size(); ++i) out << glyphs[i] << ((i % 16 == 15) ? ",\n" : ",");
    out << "};\n";
    return out ? 0 : 1;
}
