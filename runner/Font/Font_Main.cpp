/*
 * Builds fonts from archive records, sprites, font files or debug rectangles, and keeps those
 * loaded or added in an indexed table. Each loader clears the font first and then leaves a pointer
 * table sorted by character, which FindGlyph searches; measuring goes through it, and for font
 * files it also brings the glyph into the cache. Glyph records are either used in place from the
 * archive or owned by the font through AdoptGlyphs. Font_Load fills the table from the chunk, and
 * the add and replace calls build a font before storing it. The character table read with the
 * chunk supplies the characters for Font_AddSprite.
 */
#include "Font/Font_Main.h"

#include <algorithm>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Resources.h"
#include "Asset/Asset_Table.h"
#include "Asset/Asset_Validate.h"
#include "Font/Font_File.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_Utf8.h"

namespace {

// Record fields.
constexpr uint32_t kName = 0;
constexpr uint32_t kFaceName = 4;
constexpr uint32_t kSize = 8;
constexpr uint32_t kBold = 12;
constexpr uint32_t kItalic = 16;
constexpr uint32_t kFirstWord = 20;
constexpr uint32_t kLast = 24;
constexpr uint32_t kEntry = 28;
constexpr uint32_t kXScale = 32;
constexpr uint32_t kYScale = 36;
constexpr uint32_t kGlyphCount = 40;
constexpr uint32_t kGlyphs = 44;
constexpr uint32_t kCharacterTableSize = 512;
constexpr int32_t kCharacterTableLength = 256;
// The most frames a sprite font's map is built for.
constexpr int32_t kMaxSpriteFontGlyphs = 0x10000;

AssetTable<CFontZR> g_fonts;
uint16_t g_characterTable[kCharacterTableLength];
bool g_characterTableSet = false;
int32_t (*g_frameSource)() = nullptr;

// The table of an archive without one: the identity for 0 to 127, '?' above.
void DefaultCharacterTable()
{
    for (int32_t i = 0; i < kCharacterTableLength; ++i) g_characterTable[i] = static_cast<uint16_t>(i < 128 ? i : '?');
    g_characterTableSet = true;
}

bool ByCharacter(const GlyphRecord* a, const GlyphRecord* b) { return a->character < b->character; }

}  // namespace

int32_t WStr_Length(const uint16_t* text)
{
    int32_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

// ---- CFontZR ----------------------------------------------------------------------------------

CFontZR::CFontZR() { Clear(); }
CFontZR::~CFontZR() { Clear(); }

// Runs in the constructor, the destructor and at the start of each loader. It frees through the
// current pointers, so members need their initial values from the class definition.
void CFontZR::Clear()
{
    MEM_FREE(m_faceName);
    m_faceName = nullptr;
    m_size = 12;
    m_bold = m_italic = false;
    m_charset = 0;
    m_antialias = 0;
    m_first = 32;
    m_last = 128;
    m_sprite = -1;
    m_textureWidth = m_textureHeight = 0;
    m_lineHeight = 0;
    FontFile_Free(m_file);
    m_file = nullptr;
    MEM_FREE(m_alphaImage);
    m_alphaImage = nullptr;
    FreeTexture();
    // InitDebug makes an entry of its own; one set by LoadFromChunk is not the font's to free, so
    // the flag decides.
    if (m_ownsEntry) {
        TextureHandle_Forget(m_entry);
        MEM_FREE(m_entry);
    }
    m_entry = nullptr;
    m_ownsEntry = false;
    MEM_FREE(m_glyphs);
    MEM_FREE(m_ownGlyphs);
    m_glyphs = nullptr;
    m_ownGlyphs = nullptr;
    m_glyphCount = 0;
    m_xScale = m_yScale = 1.0f;
    m_margin = 0.0f;
}

bool CFontZR::LoadFromChunk(const uint8_t* record)
{
    Clear();
    m_entry = TPAG_FromOffset(Archive_U32(record + kEntry));
    m_size = Archive_I32(record + kSize);
    m_bold = Archive_U32(record + kBold) != 0;
    m_italic = Archive_U32(record + kItalic) != 0;
    // Three values share this word: 0x04010020 gives first character 32, character set 1 and
    // antialias 4 - 1 = 3. A zero upper byte leaves the value set by Clear, so antialias does not
    // become -1.
    const uint32_t word = Archive_U32(record + kFirstWord);
    m_first = static_cast<int32_t>(word & 0xFFFF);
    if ((word >> 16) & 0xFF) m_charset = static_cast<int32_t>((word >> 16) & 0xFF);
    if (word > 0xFFFFFF) m_antialias = static_cast<int32_t>(word >> 24) - 1;
    m_last = Archive_I32(record + kLast);
    if (m_entry) {
        m_textureWidth = m_entry->sourceWidth;
        m_textureHeight = m_entry->sourceHeight;
    }
    m_xScale = Archive_F32(record + kXScale);
    m_yScale = Archive_F32(record + kYScale);
    const uint32_t count = Archive_U32(record + kGlyphCount);
    if (count > 0) {
        m_glyphs = static_cast<GlyphRecord**>(MEM_ALLOC(sizeof(GlyphRecord*) * count));
        if (!m_glyphs) return true;
        for (uint32_t i = 0; i < count; ++i) {
            // The pointers lead straight into the archive, which must outlive the font. Empty
            // slots are skipped, so m_glyphCount may end below the record's count.
            auto* glyph = reinterpret_cast<GlyphRecord*>(Archive_Pointer(Archive_U32(record + kGlyphs + 4 * i),
                                                                         sizeof(GlyphRecord)));
            if (!glyph) continue;  // an empty slot holds no glyph
            m_glyphs[m_glyphCount++] = glyph;
            m_lineHeight = std::max<int32_t>(m_lineHeight, glyph->height);
        }
        // The records come sorted; the look-up relies on it, so it is made sure of.
        std::stable_sort(m_glyphs, m_glyphs + m_glyphCount, ByCharacter);
    }
    m_faceName = Archive_StringCopy(Archive_U32(record + kFaceName));
    return true;
}

// Takes ownership before any check, so the caller must not free the records even when no table can
// be built. The count is raised last: if the pointer array cannot be allocated, it stays 0 and
// look-ups do not reach the null table.
void CFontZR::AdoptGlyphs(GlyphRecord* records, int32_t count)
{
    MEM_FREE(m_glyphs);
    MEM_FREE(m_ownGlyphs);
    m_glyphs = nullptr;
    m_ownGlyphs = records;
    m_glyphCount = 0;
    if (!records || count <= 0) return;
    std::stable_sort(records, records + count,
                     [](const GlyphRecord& a, const GlyphRecord& b) { return a.character < b.character; });
    m_glyphs = static_cast<GlyphRecord**>(MEM_ALLOC(sizeof(GlyphRecord*) * static_cast<size_t>(count)));
    if (!m_glyphs) return;
    for (int32_t i = 0; i < count; ++i) m_glyphs[i] = &records[i];
    m_glyphCount = count;
}

// Makes one record for each map character that has a frame, then sorts them. The frame number sits
// in the record's width field, so it stays with its character through the sort. A missing sprite
// or map leaves an empty font.
void CFontZR::FromSprite(int32_t spriteIndex, const char* map, bool proportional, int32_t separation)
{
    Clear();
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (!sprite || !map) return;
    // The map's characters, as many as the sprite has frames.
    const int32_t frames = std::min(sprite->GetFrameCount(), kMaxSpriteFontGlyphs);
    const int32_t mapLength = static_cast<int32_t>(strlen(map));
    auto* characters = static_cast<uint16_t*>(MEM_ALLOC(sizeof(uint16_t) * static_cast<size_t>(mapLength + 1)));
    if (!characters) return;
    int32_t n = 0;
    for (const char* p = map; n < frames;) {
        const uint32_t c = Utf8_DecodeChar(&p);
        if (c == 0) break;
        characters[n++] = static_cast<uint16_t>(c);
    }
    bool hasSpace = false;
    for (int32_t j = 0; j < n; ++j) hasSpace = hasSpace || characters[j] == ' ';
    const int32_t count = n + (hasSpace ? 0 : 1);
    auto* records = static_cast<GlyphRecord*>(MEM_ALLOC(sizeof(GlyphRecord) * static_cast<size_t>(count)));
    if (!records) {
        MEM_FREE(characters);
        return;
    }
    int32_t widest = 0;
    // Without proportional spacing a glyph spans the whole sprite width. With it, archive frames
    // use the target rectangle of their page entry and other frames their bounds; a frame with
    // empty bounds keeps the full width.
    for (int32_t j = 0; j < n; ++j) {
        int32_t left = 0, right = sprite->GetWidth();
        if (proportional && j < sprite->GetFrameCount()) {
            if (const TPAG_ENTRY* e = sprite->HasArchiveEntries() ? sprite->FrameEntry(j) : nullptr) {
                left = e->targetX;
                right = e->targetX + e->targetWidth;
            } else {
                const BitmapRect r = sprite->GetFrameBounds(j);
                if (r.left <= r.right) {
                    left = r.left;
                    right = r.right + 1;  // the bounds are inclusive
                }
            }
        }
        // For left 3, right 11 and separation 2 the advance is 2 + 11 - 3 = 10, and the offset of
        // -3 brings the visible part to the pen.
        GlyphRecord& g = records[j];
        g = GlyphRecord{characters[j], 0, 0, static_cast<uint16_t>(j), static_cast<uint16_t>(sprite->GetHeight()),
                        static_cast<int16_t>(separation + right - left), static_cast<int16_t>(-left), 0};
        widest = std::max<int32_t>(widest, g.shift);
    }
    // The added space advances as far as the widest glyph, separation included, or 0 when the map
    // gave no characters.
    if (!hasSpace) records[n] = GlyphRecord{' ', 0, 0, 0, static_cast<uint16_t>(sprite->GetHeight()),
                                            static_cast<int16_t>(widest), 0, 0};
    MEM_FREE(characters);
    m_sprite = spriteIndex;
    AdoptGlyphs(records, count);
    m_lineHeight = sprite->GetHeight();
    if (m_glyphCount > 0) {
        m_first = m_glyphs[0]->character;
        // The largest character: the map need not be contiguous.
        m_last = m_glyphs[m_glyphCount - 1]->character;
    }
}

// A character's rectangle width is also its advance. The range 32 to 127 reads 96 quadruples; a
// last below first gives no glyphs.
void CFontZR::InitDebug(const uint16_t* rectangles, int32_t first, int32_t last, int32_t texture)
{
    Clear();
    m_faceName = Mem_CopyText("debug");
    m_size = 10;
    m_antialias = 3;
    m_margin = 0.5f;
    m_first = first;
    m_last = last;
    const int32_t count = last >= first ? last - first + 1 : 0;
    auto* records = count > 0 ? static_cast<GlyphRecord*>(MEM_ALLOC(sizeof(GlyphRecord) * static_cast<size_t>(count)))
                              : nullptr;
    for (int32_t i = 0; records && i < count; ++i) {
        const uint16_t* r = rectangles + 4 * i;
        records[i] = GlyphRecord{static_cast<uint16_t>(first + i), r[0], r[1], r[2], r[3], static_cast<int16_t>(r[2]),
                                 0, 0};
        m_lineHeight = std::max<int32_t>(m_lineHeight, r[3]);
    }
    AdoptGlyphs(records, records ? count : 0);
    m_entry = static_cast<TPAG_ENTRY*>(MEM_ALLOC(sizeof(TPAG_ENTRY)));
    if (m_entry) {
        *m_entry = TPAG_ENTRY{0, 0, 256, 128, 0, 0, 256, 128, 256, 128, static_cast<uint16_t>(texture)};
        m_ownsEntry = true;
    }
    m_textureWidth = 256;
    m_textureHeight = 128;
}

// The range is cut to 0 and 255 at its ends, so 20 to 1000 is stored as 20 to 255. FontFile_Open
// is given neither the range nor bold and italic, so they do not change which glyphs exist.
void CFontZR::FromFile(const char* faceName, int32_t size, bool bold, bool italic, int32_t first, int32_t last)
{
    Clear();
    m_faceName = Mem_CopyText(faceName ? faceName : "");
    m_size = size;
    m_bold = bold;
    m_italic = italic;
    m_first = std::max(first, 0);
    m_last = std::min(last, 255);
    // Fills this font through AdoptGlyphs and SetLineHeight, so nothing may clear the font after
    // this call.
    m_file = FontFile_Open(this, faceName, size);
    if (m_file) {
        m_texture = FontFile_Texture(m_file);
        // Has to match kCacheSize in Font_File.cpp, the side of the glyph cache's texture.
        m_textureWidth = m_textureHeight = 1024;
    }
}

// Binary search; an empty table starts with hi = -1 and skips the loop. A miss, or a character
// above 0xFFFF, tries the replacement glyph once, and null for that one ends the recursion.
GlyphRecord* CFontZR::FindGlyph(uint32_t character)
{
    GlyphRecord* found = nullptr;
    if (character <= 0xFFFF) {
        int32_t lo = 0, hi = m_glyphCount - 1;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const uint16_t c = m_glyphs[mid]->character;
            if (c == character) {
                found = m_glyphs[mid];
                break;
            }
            if (character < c) hi = mid - 1;
            else lo = mid + 1;
        }
    }
    if (!found) return character == kReplacementGlyph ? nullptr : FindGlyph(kReplacementGlyph);
    // Measuring comes through here too, so TextWidth on a font file can rasterise glyphs and evict
    // others.
    if (m_file) FontFile_Touch(m_file, this, found);
    return found;
}

int32_t CFontZR::GetCharShift(uint32_t character)
{
    const GlyphRecord* glyph = FindGlyph(character);
    return glyph ? glyph->shift : 0;
}

// Null or empty text gives 0. A character the font lacks adds the replacement glyph's advance when
// there is one.
int32_t CFontZR::TextWidth(const uint16_t* text)
{
    int32_t width = 0;
    for (const uint16_t* p = text; p && *p; ++p) width += GetCharShift(*p);
    return width;
}

void CFontZR::CreateTexture()
{
    if (!m_alphaImage) return;
    FreeTexture();
    if (m_sprite < 0 && m_faceName && *m_faceName)
        m_texture = GR_Texture_AddFromAlpha(m_textureWidth, m_textureHeight, m_alphaImage);
}

void CFontZR::FreeTexture()
{
    // The glyph cache owns its texture.
    if (!m_file) GR_Texture_Free(m_texture);
    m_texture = -1;
}

TextureRef CFontZR::GetTexture() const
{
    TextureRef ref;
    if (m_entry) ref.entry = m_entry;
    else ref.id = m_texture;
    return ref;
}

int32_t CFontZR::FontTexture() const { return m_entry ? m_entry->texturePage : m_texture; }

// ---- "FONT" ------------------------------------------------------------------------------------

bool Font_Load(uint8_t* body, uint32_t length, uint8_t*)
{
    // Must come before the character table is read, as it also resets that table to the default.
    Font_Clear();
    const uint32_t count = Archive_ListCount(body);
    // The table is read only if the count, the offsets and 512 more bytes fit: 3 fonts need 4 + 12
    // + 512 = 528 bytes. The sum is done in 64 bits so that a huge count cannot wrap.
    if (length >= uint64_t{4} + 4 * uint64_t{count} + kCharacterTableSize) {
        const uint8_t* table = body + length - kCharacterTableSize;
        for (int32_t i = 0; i < kCharacterTableLength; ++i) g_characterTable[i] = Archive_U16(table + 2 * i);
        g_characterTableSet = true;
    }
    if (!g_fonts.Resize(static_cast<int32_t>(count))) return true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = Archive_ListEntry(body, i, kGlyphs);
        // The slot stays empty, which keeps later fonts at their index in the list.
        if (!record) continue;
        auto* font = Mem_New<CFontZR>();
        if (!font) continue;
        font->LoadFromChunk(record);
        g_fonts.Set(static_cast<int32_t>(i), font);
        g_fonts.SetName(static_cast<int32_t>(i), Archive_String(Archive_U32(record + kName)));
    }
    return true;
}

// Walks the records the way LoadFromChunk reads them, since that routine uses the glyph records in
// place. Zero glyph offsets pass, as the loader skips them.
bool Font_CheckChunk(ArchiveCheck& check)
{
    static const uint32_t kNames[] = {kName, kFaceName};
    const uint64_t body = check.BodyOffset();
    if (!check.ListOfEntries(body, kGlyphs, "font", 4, kNames, 2)) return false;
    uint32_t count = 0;
    check.List(body, "font list", &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(body, i);
        if (entry == 0) continue;
        if (!AssetCheck_PageEntry(check, check.U32(uint64_t{entry} + kEntry), "font", i)) return false;
        // Held in 64 bits: with a count of 0x40000000, n * 4 would wrap to 0 in 32 bits and pass
        // the check.
        const uint64_t n = check.U32(uint64_t{entry} + kGlyphCount);
        if (!check.InChunk(uint64_t{entry} + kGlyphs, n * 4, "font glyph list")) return false;
        for (uint64_t g = 0; g < n; ++g) {
            const uint32_t glyph = check.U32(uint64_t{entry} + kGlyphs + 4 * g);
            if (glyph == 0) continue;
            if (!check.InChunk(glyph, sizeof(GlyphRecord), "glyph") || !check.Aligned(glyph, 2, "glyph"))
                return false;
            // The word at byte 12 holds the glyph's offset in its low half and the kerning count
            // in its high half: 0x00020001 means 2 pairs, 8 bytes after the record.
            const uint64_t kerning = check.U32(uint64_t{glyph} + 12) >> 16;
            if (!check.InChunk(uint64_t{glyph} + sizeof(GlyphRecord), kerning * 4, "glyph kerning pairs"))
                return false;
        }
    }
    return true;
}

ChunkReader Font_ChunkReader()
{
    ChunkReader reader;
    reader.tag = "FONT";
    reader.read = Font_Load;
    reader.check = Font_CheckChunk;
    reader.reset = Font_Clear;
    return reader;
}

// ---- the table ---------------------------------------------------------------------------------

namespace {

// Owns the font from here on and deletes one that gets no slot. Null gives -1, so callers can pass
// on a failed allocation unchecked.
int32_t Append(CFontZR* font)
{
    if (!font) return -1;
    const int32_t index = g_fonts.Append(font, "__newfont");
    if (index < 0) Mem_Delete(font);
    return index;
}

// The map of table characters first, first + 1, ... for each frame.
char* TableMap(int32_t sprite, int32_t first)
{
    const CSprite* s = Sprite_Get(sprite);
    const int32_t frames = s ? std::min(s->GetFrameCount(), kMaxSpriteFontGlyphs) : 0;
    // A character up to 0xFFFF takes at most three bytes in UTF-8, and one byte ends the text. A
    // missing sprite counts as no frames and gives an empty map, not null.
    auto* map = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(frames) * 3 + 1));
    if (!map) return nullptr;
    char* cursor = map;
    // With the default table, first = 48 yields the digits from 0 on; positions past 255 yield
    // '?'.
    for (int32_t i = 0; i < frames; ++i) Utf8_EncodeChar(&cursor, Font_TableCharacter(first + i));
    *cursor = '\0';
    return map;
}

// The characters first, first + 1, ... for each frame.
char* DirectMap(int32_t sprite, int32_t first)
{
    const CSprite* s = Sprite_Get(sprite);
    const int32_t frames = s ? std::min(s->GetFrameCount(), kMaxSpriteFontGlyphs) : 0;
    auto* map = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(frames) * 3 + 1));
    if (!map) return nullptr;
    char* cursor = map;
    for (int32_t i = 0; i < frames; ++i) {
        // The sum is 64-bit so that a first near the int32_t limit cannot overflow. From first =
        // 65534 the frames get 0xFFFE, 0xFFFF and then '?'.
        const int64_t c = int64_t{first} + i;
        // Code points outside 1 .. 0xFFFF would end or wrap the map.
        Utf8_EncodeChar(&cursor, c >= 1 && c <= 0xFFFF ? static_cast<uint32_t>(c) : '?');
    }
    *cursor = '\0';
    return map;
}

CFontZR* SpriteFont(int32_t sprite, const char* map, bool proportional, int32_t separation)
{
    auto* font = Mem_New<CFontZR>();
    if (font) font->FromSprite(sprite, map, proportional, separation);
    return font;
}

}  // namespace

uint16_t Font_TableCharacter(int32_t position)
{
    if (!g_characterTableSet) DefaultCharacterTable();
    if (position < 0 || position >= kCharacterTableLength) return '?';
    return g_characterTable[position];
}

void Font_Clear()
{
    g_fonts.Clear();
    DefaultCharacterTable();
}

void Font_InitTextures()
{
    for (int32_t i = 0; i < g_fonts.Count(); ++i)
        if (CFontZR* font = g_fonts.Get(i)) font->CreateTexture();
}

// A file that cannot be opened still gets an index, for a font without glyphs, so -1 does not
// report a bad file.
int32_t Font_Add(const char* faceName, int32_t size, bool bold, bool italic, int32_t first, int32_t last)
{
    auto* font = Mem_New<CFontZR>();
    if (font) font->FromFile(faceName, size, bold, italic, first, last);
    return Append(font);
}

// Here first is a position in the character table, whereas Font_ReplaceSprite takes it as a code
// point.
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    char* map = TableMap(sprite, first);
    const int32_t index = map ? Append(SpriteFont(sprite, map, proportional, separation)) : -1;
    MEM_FREE(map);
    return index;
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation)
{
    return Append(SpriteFont(sprite, map ? map : "", proportional, separation));
}

// The new font is built before the slot changes, so a failed allocation keeps the old one. A file
// that cannot be opened does replace it, with a font without glyphs.
bool Font_Replace(int32_t index, const char* faceName, int32_t size, bool bold, bool italic, int32_t first,
                  int32_t last)
{
    if (!g_fonts.InRange(index)) return false;
    auto* font = Mem_New<CFontZR>();
    if (!font) return false;
    font->FromFile(faceName, size, bold, italic, first, last);
    g_fonts.Set(index, font);
    return true;
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    if (!g_fonts.InRange(index)) return false;
    char* map = DirectMap(sprite, first);
    if (!map) return false;
    // The map can be freed right after this, because FromSprite has decoded it into records.
    g_fonts.Set(index, SpriteFont(sprite, map, proportional, separation));
    MEM_FREE(map);
    return true;
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation)
{
    if (!g_fonts.InRange(index)) return false;
    g_fonts.Set(index, SpriteFont(sprite, map ? map : "", proportional, separation));
    return true;
}

bool Font_Delete(int32_t index) { return g_fonts.Delete(index); }
CFontZR* Font_Get(int32_t index) { return g_fonts.Get(index); }
bool Font_Exists(int32_t index) { return g_fonts.Exists(index); }
int32_t Font_Find(const char* name) { return g_fonts.Find(name); }
const char* Font_GetName(int32_t index) { return g_fonts.GetName(index); }
int32_t Font_Count() { return g_fonts.Count(); }

// Fonts go first: freeing one closes its FreeType face, which has to happen while the library
// still exists.
void Font_Shutdown()
{
    g_fonts.Clear();
    FontFile_Shutdown();
}

void Font_SetFrameSource(int32_t (*frameNumber)()) { g_frameSource = frameNumber; }
// Without a source the frame is always 0, so any cell used before counts as used in this frame and
// its reuse flushes the batch.
int32_t Font_CurrentFrame() { return g_frameSource ? g_frameSource() : 0; }
