// Fonts: glyph tables with their metrics, and the font table.
//
// A font maps characters (16-bit code points) to glyphs: rectangles of a
// texture (a font of the "FONT" chunk, whose glyph image lies on a texture
// page; a font made from a font file, whose glyphs are rasterised on demand
// into a glyph cache, Font_File.cpp; the built-in debug font) or frames of a
// sprite (a sprite font). Text layout (lines, alignment, wrapping) is the
// text drawer's; these routines answer glyph advances, the line height and
// the width of a line, and draw one line at the pen position (Font_Draw.cpp).
//
// Glyph record (16 bytes, the same in the archive and in memory): u16
// character, u16 x and y of its rectangle in the font image (relative to
// the font's page entry; 0xffff for a font-file glyph not in the cache), u16
// width (a sprite font: the frame that draws it), u16 height, i16 shift (the
// advance), i16 offset (from the pen), u16 kerning pair count, then the
// pairs {u16 other character, i16 amount}, which drawing does not use.
//
// "FONT" chunk: a list of font records {asset name, face name, i32 size, u32
// bold, u32 italic, u32 first character (bits 0-15) with the character set
// (bits 16-23, taken when not 0) and antialias level + 1 (bits 24-31), u32
// last character, u32 page entry offset, f32 x scale, f32 y scale, u32 glyph
// count n, n glyph record offsets in ascending character order}, the glyph
// records, and as the chunk's last 512 bytes the character table of sprite
// fonts (256 u16 characters by position).
//
// Font files are FreeType faces (Font_File.cpp): FreeType is set up at the
// first font file and released at shutdown (Font_Shutdown).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Format.h"
#include "Graphics/Graphics_Quad.h"

class ArchiveCheck;
struct ChunkReader;
struct FontFile;

struct GlyphRecord {
    uint16_t character;
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    int16_t shift;
    int16_t offset;
    uint16_t kerningCount;
};
static_assert(sizeof(GlyphRecord) == 16);

constexpr uint16_t kGlyphNotCached = 0xFFFF;
constexpr uint16_t kReplacementGlyph = 9647;  // U+25AF, drawn for characters a font lacks

class CFontZR {
public:
    CFontZR();
    virtual ~CFontZR();
    CFontZR(const CFontZR&) = delete;
    CFontZR& operator=(const CFontZR&) = delete;

    // Everything owned freed; size 12, characters 32 to 128, scales 1, no
    // sprite, no glyphs.
    void Clear();
    bool LoadFromChunk(const uint8_t* record);
    // A sprite font over the characters of the UTF-8 map (sprite frame j
    // draws character j); a space is added when the map has none.
    void FromSprite(int32_t sprite, const char* map, bool proportional, int32_t separation);
    // The built-in debug font: {x, y, width, height} 16-bit quadruples for
    // the characters first .. last on a 256 x 128 texture.
    void InitDebug(const uint16_t* rectangles, int32_t first, int32_t last, int32_t texture);
    // A font from a font file of the bundle or the save area (Font_File.cpp);
    // a file that cannot be read or opened leaves a font without glyphs.
    void FromFile(const char* faceName, int32_t size, bool bold, bool italic, int32_t first, int32_t last);

    // The glyph of a character, or of U+25AF for one the font lacks; null
    // when neither exists. A font-file glyph is rasterised into the glyph
    // cache first.
    GlyphRecord* FindGlyph(uint32_t character);
    int32_t GetCharShift(uint32_t character);
    // Sum of the shifts (unscaled); characters without a glyph add 0.
    int32_t TextWidth(const uint16_t* text);
    int32_t TextHeight(const uint16_t*) const { return m_lineHeight; }

    // Nothing for archive and sprite fonts: their glyphs lie on a page, in a
    // sprite or in the glyph cache. Only a font with an alpha image of its
    // own gets a texture made from it.
    void CreateTexture();
    void FreeTexture();
    TextureRef GetTexture() const;

    const char* GetName() const { return m_faceName ? m_faceName : ""; }
    int32_t GetSize() const { return m_size; }
    bool GetBold() const { return m_bold; }
    bool GetItalic() const { return m_italic; }
    int32_t GetFirst() const { return m_first; }
    int32_t GetLast() const { return m_last; }
    int32_t GetSprite() const { return m_sprite; }
    int32_t GlyphCount() const { return m_glyphCount; }
    const GlyphRecord* Glyph(int32_t index) const { return index >= 0 && index < m_glyphCount ? m_glyphs[index] : nullptr; }
    int32_t LineHeight() const { return m_lineHeight; }
    float XScale() const { return m_xScale; }
    float YScale() const { return m_yScale; }
    int32_t Charset() const { return m_charset; }
    int32_t Antialias() const { return m_antialias; }
    FontFile* File() const { return m_file; }

    // ---- drawing one line (Font_Draw.cpp); colours 0xBBGGRR, alpha 0..1,
    // angles in degrees. Colours 1 to 4: top-left, top-right, bottom-right,
    // bottom-left, spread across the whole line.
    void DrawText(float x, float y, const uint16_t* text, uint32_t colour, float alpha);
    void DrawTextColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
    void DrawTextTransformed(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                             uint32_t colour, float alpha);
    void DrawTextTransformedColour(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                                   uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    // Takes a heap glyph table of count records (sorted here) and the line
    // height (the font-file loader).
    void AdoptGlyphs(GlyphRecord* records, int32_t count);
    void SetLineHeight(int32_t height) { m_lineHeight = height; }

private:
    int32_t FontTexture() const;
    void DrawLine(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                  const uint32_t* colours, float alpha, bool spread);

    char* m_faceName = nullptr;
    int32_t m_size = 12;
    bool m_bold = false;
    bool m_italic = false;
    int32_t m_charset = 0;
    int32_t m_antialias = 0;
    int32_t m_first = 32;
    int32_t m_last = 128;
    int32_t m_sprite = -1;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    int32_t m_lineHeight = 0;
    uint8_t* m_alphaImage = nullptr;  // textureWidth x textureHeight, owned
    int32_t m_texture = -1;
    TPAG_ENTRY* m_entry = nullptr;
    bool m_ownsEntry = false;
    int32_t m_glyphCount = 0;
    GlyphRecord** m_glyphs = nullptr;  // sorted by character
    GlyphRecord* m_ownGlyphs = nullptr;  // the heap records (null for archive fonts)
    float m_xScale = 1.0f;
    float m_yScale = 1.0f;
    float m_margin = 0.0f;
    FontFile* m_file = nullptr;
};

// A UTF-16 line's length in code units.
int32_t WStr_Length(const uint16_t* text);

// ---- the table ---------------------------------------------------------------------------

bool Font_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Font_CheckChunk(ArchiveCheck& check);
ChunkReader Font_ChunkReader();

// Every font freed; no slots (before the chunks are read).
void Font_Clear();
void Font_InitTextures();
// "__newfont<index>" fonts; their index.
int32_t Font_Add(const char* faceName, int32_t size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation);
// False outside the table; otherwise a new font replaces the slot's.
bool Font_Replace(int32_t index, const char* faceName, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation);
bool Font_Delete(int32_t index);
CFontZR* Font_Get(int32_t index);
bool Font_Exists(int32_t index);
int32_t Font_Find(const char* name);
const char* Font_GetName(int32_t index);
int32_t Font_Count();
// The character of a position of the sprite-font table ('?' from 256 on).
uint16_t Font_TableCharacter(int32_t position);
// Shutdown: every font freed, FreeType released.
void Font_Shutdown();

// The frame number glyph-cache slots are stamped with (a slot used in the
// current frame flushes the batch before its cell is overwritten).
void Font_SetFrameSource(int32_t (*frameNumber)());
int32_t Font_CurrentFrame();
