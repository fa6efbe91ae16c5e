// Fonts made from font files: the FreeType face, the glyph records of every
// character of the face, and the glyph cache, a 1024 x 1024 texture of
// equal cells into which glyphs are rasterised when first drawn and which
// are reused least recently used first.
//
// Every character of the face's Unicode map becomes a glyph (characters
// above U+FFFF are left out: no text of this runner can name them).
// Kerning pairs are not recorded for font files (drawing never reads them,
// and a face's thousands of characters would need millions of queries).
// Glyph bitmaps are clipped to their cell, so a wide or tall glyph never
// draws into a neighbour's cell.
//
// Main thread only.
#pragma once

#include <cstdint>

class CFontZR;
struct FontFile;
struct GlyphRecord;

// The cache's geometry, for tests.
struct GlyphCacheInfo {
    int32_t texture = -1;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t slotCount = 0;
};

// Loads the face into the font (its glyph table and line height); null when
// the file is missing or FreeType refuses it (the line is logged).
FontFile* FontFile_Open(CFontZR* font, const char* faceName, int32_t size);
void FontFile_Free(FontFile* file);
// Makes sure the glyph is in the cache (rasterising it into the least
// recently used cell) and stamps its cell with the current frame.
void FontFile_Touch(FontFile* file, CFontZR* font, GlyphRecord* glyph);
int32_t FontFile_Texture(const FontFile* file);
GlyphCacheInfo FontFile_CacheInfo(const FontFile* file);
// Releases FreeType (shutdown); the next font file sets it up again.
void FontFile_Shutdown();
