/*
 * Turns a range of characters of one face into a single atlas image plus a cell for each glyph.
 * FreeType renders into one slot that the next character overwrites, so a first pass copies
 * coverage and metrics out of it; a second pass places the cells left to right in rows, and the
 * atlas is allocated and filled only once the last row is known. TextWidth then measures text from
 * the advances stored with the cells.
 */
#include "Assets_Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>

#include "Archive_Writer.h"

namespace assets {

namespace {

using archive::WriterError;

// Releases FreeType on every exit, thrown errors included. The face goes first because
// FT_Done_FreeType also destroys the library's faces, which would leave the pointer dangling.
struct Library {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~Library()
    {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

}  // namespace

std::filesystem::path LiberationFace(bool bold, bool italic)
{
    const char* style = bold ? (italic ? "BoldItalic" : "Bold") : (italic ? "Italic" : "Regular");
    return std::filesystem::path("/usr/share/fonts/truetype/liberation") /
           (std::string("LiberationSans-") + style + ".ttf");
}

RasterFont RasteriseFont(const std::filesystem::path& file, int32_t pixelSize, uint32_t first, uint32_t last,
                         bool antialias)
{
    Library ft;
    if (FT_Init_FreeType(&ft.lib) != 0) throw WriterError("FreeType does not start");
    if (FT_New_Face(ft.lib, file.c_str(), 0, &ft.face) != 0)
        throw WriterError("FreeType cannot read " + file.string() + " (fonts-liberation)");
    if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
        throw WriterError("FreeType cannot size " + file.string());
    // Metrics are in 64ths of a pixel and are rounded up so that no part of a row is lost: 905
    // gives (905 + 63) >> 6 = 15. The descender is negative below the baseline, hence the sign
    // change.
    const int32_t ascender = static_cast<int32_t>((ft.face->size->metrics.ascender + 63) >> 6);
    const int32_t descender = static_cast<int32_t>((-ft.face->size->metrics.descender + 63) >> 6);
    RasterFont font;
    font.lineHeight = ascender + descender;

    // Render every glyph first, then lay the cells out in rows.
    struct Rendered {
        GlyphCell cell;
        int32_t top = 0;
        std::vector<uint8_t> coverage;
        int32_t bitmapWidth = 0, bitmapRows = 0;
    };
    std::vector<Rendered> rendered;
    const FT_Int32 flags = FT_LOAD_RENDER | (antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    for (uint32_t c = first; c <= last; ++c) {
        if (FT_Load_Char(ft.face, c, flags) != 0) continue;
        const FT_GlyphSlot g = ft.face->glyph;
        Rendered r;
        r.cell.character = c;
        // The advance is rounded to the nearest pixel: 600 gives 632 >> 6 = 9.
        r.cell.shift = static_cast<int32_t>((g->advance.x + 32) >> 6);
        r.cell.offset = g->bitmap_left;
        r.top = g->bitmap_top;
        r.bitmapWidth = static_cast<int32_t>(g->bitmap.width);
        r.bitmapRows = static_cast<int32_t>(g->bitmap.rows);
        r.coverage.resize(static_cast<size_t>(r.bitmapWidth) * r.bitmapRows);
        for (int32_t y = 0; y < r.bitmapRows; ++y)
            for (int32_t x = 0; x < r.bitmapWidth; ++x) {
                const uint8_t* row = g->bitmap.buffer + static_cast<ptrdiff_t>(y) * g->bitmap.pitch;
                // Monochrome rows pack eight pixels to a byte, leftmost in the highest bit: x = 10
                // reads bit 5 of byte 1. Both modes end up as 0 to 255.
                const uint8_t v = g->bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                                                              : row[x];
                r.coverage[static_cast<size_t>(y) * r.bitmapWidth + x] = v;
            }
        // A blank glyph such as the space has no bitmap but still gets a cell one pixel wide.
        r.cell.width = std::max(1, r.bitmapWidth);
        r.cell.height = font.lineHeight;
        rendered.push_back(std::move(r));
    }
    constexpr int32_t kAtlasWidth = 512, kGap = 1;
    int32_t x = 0, y = 0;
    for (Rendered& r : rendered) {
        if (x + r.cell.width > kAtlasWidth) x = 0, y += font.lineHeight + kGap;
        r.cell.x = x;
        r.cell.y = y;
        x += r.cell.width + kGap;
    }
    font.atlas.width = kAtlasWidth;
    font.atlas.height = std::max(1, y + font.lineHeight);
    font.atlas.rgba.assign(static_cast<size_t>(font.atlas.width) * font.atlas.height * 4, 0);
    for (const Rendered& r : rendered) {
        for (int32_t by = 0; by < r.bitmapRows; ++by) {
            // Puts the baseline ascender rows below the cell's top: with ascender 15 and top 11
            // the bitmap starts at row 4. Rows outside the cell are dropped, so they cannot spill
            // into another row of cells.
            const int32_t ay = r.cell.y + ascender - r.top + by;
            if (ay < r.cell.y || ay >= r.cell.y + font.lineHeight) continue;
            for (int32_t bx = 0; bx < r.bitmapWidth; ++bx) {
                uint8_t* p = &font.atlas.rgba[(static_cast<size_t>(ay) * font.atlas.width + r.cell.x + bx) * 4];
                p[0] = p[1] = p[2] = 255;
                p[3] = r.coverage[static_cast<size_t>(by) * r.bitmapWidth + bx];
            }
        }
        font.glyphs.push_back(r.cell);
    }
    return font;
}

int32_t TextWidth(const RasterFont& font, const std::string& text)
{
    int32_t width = 0;
    // Text is matched byte by byte, without UTF-8 decoding. Unsigned bytes keep 0xE9 equal to
    // character 233; a byte without a glyph adds nothing.
    for (unsigned char c : text)
        for (const GlyphCell& g : font.glyphs)
            if (g.character == c) width += g.shift;
    return width;
}

}  // namespace assets
