// Fonts of the game's archive rasterised with FreeType from the Liberation
// faces (metric matches of the faces the game names): one atlas image per
// font, white glyphs whose alpha is their coverage, each glyph a cell of the
// font's line height with the baseline at the ascender.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Assets_Art.h"

namespace assets {

struct GlyphCell {
    uint32_t character = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;  // in the atlas
    int32_t shift = 0;                            // the advance
    int32_t offset = 0;                           // left bearing
};

struct RasterFont {
    Frame atlas;
    std::vector<GlyphCell> glyphs;
    int32_t lineHeight = 0;
};

// The face file: Liberation Sans (Bold, Italic) from fonts-liberation.
std::filesystem::path LiberationFace(bool bold, bool italic);

// Rasterises the characters first..last of the face at pixelSize pixels
// (anti-aliased unless antialias is false). Throws archive::WriterError when
// FreeType cannot read the face.
RasterFont RasteriseFont(const std::filesystem::path& face, int32_t pixelSize, uint32_t first, uint32_t last,
                         bool antialias);

// The width in pixels of a line of text in the font (the sum of the advances).
int32_t TextWidth(const RasterFont& font, const std::string& text);

}  // namespace assets
