/*
 * Turns a font file into a glyph table for a CFontZR and keeps the glyphs in use rasterised in one
 * texture. FontFile_Open sets up the FreeType face and hands the font records that hold metrics
 * but no cell position yet. A later look-up calls FontFile_Touch, which has Insert rasterise a
 * glyph that is not cached and then marks its cell as newest. The font frees the records, while
 * this code writes their x and y. Glyph indices and cell pointers lie in arrays parallel to the
 * records, so a record must keep its position after opening.
 */
#include "Font/Font_File.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "Asset/Asset_Files.h"
#include "Code/Code_Console.h"
#include "Font/Font_Main.h"
#include "Graphics/Graphics_Quad.h"
#include "Memory/Memory_Manager.h"

namespace {

constexpr int32_t kCacheSize = 1024;
constexpr int32_t kSpacing = 2;
constexpr uint32_t kCellClear = 0x00FFFFFFu;  // white, alpha 0

FT_Library g_library = nullptr;

// 26.6 fixed point rounded up to whole pixels.
int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// Sets FreeType up on first use. After a failure the handle is null again, so the next font file
// retries.
bool Library()
{
    if (g_library) return true;
    const FT_Error error = FT_Init_FreeType(&g_library);
    if (error) {
        Console_Release()->Output("Error while initialising FreeType %d\n", error);
        g_library = nullptr;
        return false;
    }
    return true;
}

// The cells live in one array and do not move; only the links change. A filled cell's glyph and
// FontFile::slotOf refer to each other, so Insert changes both together.
struct CacheSlot {
    CacheSlot* next;
    CacheSlot* previous;
    int32_t glyph;  // index into the font's glyph records, -1 when empty
    int32_t x;
    int32_t y;
    int32_t frame;  // of last use, -1 never used
};

}  // namespace

struct FontFile {
    uint8_t* bytes = nullptr;
    FT_Face face = nullptr;
    int32_t size = 0;
    GlyphRecord* records = nullptr;  // the font's own records (the font owns them)
    int32_t count = 0;
    FT_UInt* glyphIndex = nullptr;   // the face's glyph of each record
    CacheSlot** slotOf = nullptr;    // the cell holding each record, or null
    // The cache: slots most recently used first.
    CacheSlot* slots = nullptr;
    int32_t slotCount = 0;
    CacheSlot* head = nullptr;
    // Insert takes this cell next. Cells not yet filled stay behind the used ones, so they run out
    // before any glyph is evicted.
    CacheSlot* tail = nullptr;
    int32_t texture = -1;
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t ascender = 0;  // pixels, rounded up

    void MoveToFront(CacheSlot* slot);
    bool InitCache();
    void Insert(CFontZR* font, int32_t record);
};

// Unlinks the cell and relinks it at the head. The early return also covers a cache of a single
// cell.
void FontFile::MoveToFront(CacheSlot* slot)
{
    if (slot == head) return;
    if (slot->previous) slot->previous->next = slot->next;
    if (slot->next) slot->next->previous = slot->previous;
    if (slot == tail) tail = slot->previous;
    slot->previous = nullptr;
    slot->next = head;
    if (head) head->previous = slot;
    head = slot;
    if (!tail) tail = slot;
}

bool FontFile::InitCache()
{
    cellWidth = std::max(Ceil26(face->size->metrics.max_advance), 1);
    cellHeight = std::max(Ceil26(face->size->metrics.height), 1);
    // A cell takes its size plus a two-pixel gap. Cells of 30 x 40 give 1020 / 42 = 24 rows and
    // 1020 / 32 = 31 columns, 744 cells; a side above 1018 gives none and the cache is refused.
    const int32_t rows = (kCacheSize - 4) / (cellHeight + kSpacing);
    const int32_t columns = (kCacheSize - 4) / (cellWidth + kSpacing);
    if (rows <= 0 || columns <= 0) return false;
    texture = GR_Texture_AddWithCpuCopy(kCacheSize, kCacheSize);
    slotCount = rows * columns;
    slots = static_cast<CacheSlot*>(MEM_ALLOC(sizeof(CacheSlot) * static_cast<size_t>(slotCount)));
    if (!slots) return false;
    int32_t x = kSpacing, y = kSpacing;
    for (int32_t i = 0; i < slotCount; ++i) {
        if (x + cellWidth > kCacheSize - kSpacing) {
            x = kSpacing;
            y += cellHeight + kSpacing;
        }
        slots[i] = CacheSlot{i + 1 < slotCount ? &slots[i + 1] : nullptr, i > 0 ? &slots[i - 1] : nullptr, -1, x, y, -1};
        x += cellWidth + kSpacing;
    }
    head = &slots[0];
    tail = &slots[slotCount - 1];
    return true;
}

// Reuses the least recently used cell. The slots must exist, which FontFile_Touch checks first; it
// also stamps the frame afterwards.
void FontFile::Insert(CFontZR*, int32_t record)
{
    CacheSlot* slot = tail;
    MoveToFront(slot);
    if (slot->glyph >= 0) {
        // Quads queued this frame may still sample the old glyph.
        if (slot->frame == Font_CurrentFrame()) GR_FlushBatch();
        // The evicted record returns to the not-cached mark, so its next look-up rasterises it
        // again instead of showing the new glyph's cell.
        records[slot->glyph].x = kGlyphNotCached;
        records[slot->glyph].y = kGlyphNotCached;
        slotOf[slot->glyph] = nullptr;
    }
    slot->glyph = record;
    slotOf[record] = slot;
    GlyphRecord& g = records[record];
    g.x = static_cast<uint16_t>(slot->x);
    g.y = static_cast<uint16_t>(slot->y);

    int32_t pitch = 0;
    uint32_t* pixels = GR_Texture_CpuPixels(texture, &pitch);
    // The pitch counts pixels, as it is added to a uint32_t pointer. The whole cell is wiped
    // because a smaller glyph would leave parts of the old one around it.
    if (pixels && pitch >= kCacheSize) {
        for (int32_t row = 0; row < cellHeight; ++row)
            std::fill_n(pixels + static_cast<size_t>(slot->y + row) * pitch + slot->x, cellWidth, kCellClear);
    }
    if (FT_Load_Glyph(face, glyphIndex[record], 0) == 0 && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0 &&
        pixels && pitch >= kCacheSize) {
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // Cell rows count down from the ascender line. An ascender of 1280 and a bearing of 896 in
        // 26.6 units leave 384, so the bitmap starts at cell row 6.
        const int32_t top = Ceil26(face->size->metrics.ascender - face->glyph->metrics.horiBearingY);
        // Clipped to the cell: a glyph wider or taller than it (italics,
        // large bearings) never reaches a neighbour's cell.
        const auto rows = static_cast<int32_t>(bitmap.rows);
        const int32_t width = std::min<int32_t>(static_cast<int32_t>(bitmap.width), cellWidth);
        for (int32_t row = 0; row < rows; ++row) {
            const int32_t cellRow = top + row;
            if (cellRow < 0 || cellRow >= cellHeight) continue;
            const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            uint32_t* target = pixels + static_cast<size_t>(slot->y + cellRow) * pitch + slot->x;
            for (int32_t x = 0; x < width; ++x) {
                uint32_t alpha = 0;
                // Mono bitmaps pack eight pixels to a byte, highest bit first: x = 10 reads bit 5
                // of byte 1.
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) alpha = (source[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
                else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) alpha = source[x];
                target[x] = (alpha << 24) | 0x00FFFFFFu;
            }
        }
    }
    // Done even when FreeType could not load the glyph, so that the wiped cell replaces the
    // evicted glyph's image.
    GR_Texture_UpdateRegion(texture, slot->x, slot->y, cellWidth, cellHeight);
}

FontFile* FontFile_Open(CFontZR* font, const char* faceName, int32_t size)
{
    int32_t length = 0;
    uint8_t* bytes = Asset_ReadFile(faceName, &length);
    if (!bytes) {
        Console_Release()->Output("FreeType :: unable to find font file %s\n", faceName ? faceName : "");
        return nullptr;
    }
    if (!Library()) {
        MEM_FREE(bytes);
        return nullptr;
    }
    FT_Face face = nullptr;
    // FreeType reads from this buffer for as long as the face lives, so the FontFile keeps the
    // bytes instead of freeing them after loading.
    FT_Error error = FT_New_Memory_Face(g_library, bytes, length, 0, &face);
    if (error) {
        Console_Release()->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error,
                                  faceName);
        MEM_FREE(bytes);
        return nullptr;
    }
    const char* failure = nullptr;
    // A zero height means the same as the width and a zero resolution means 72 dpi, so size 12
    // becomes 768 in 26.6 units, an em of 12 pixels.
    if ((error = FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(size) * 64, 0, 0, 0)) != 0)
        failure = "Unable to set font pixel size";
    else if ((error = FT_Select_Charmap(face, FT_ENCODING_UNICODE)) != 0)
        failure = "Unable to select unicode font character map";
    if (failure) {
        Console_Release()->Output("FreeType :: error = %08x(%d) :: %s\n", error, error, failure);
        FT_Done_Face(face);
        MEM_FREE(bytes);
        return nullptr;
    }

    auto* file = Mem_New<FontFile>();
    file->bytes = bytes;
    file->face = face;
    file->size = size;
    // The characters of the map (those above U+FFFF are left out).
    int32_t count = 0;
    FT_UInt index = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
        if (c <= 0xFFFF) ++count;
    auto* records = static_cast<GlyphRecord*>(MEM_ALLOC(sizeof(GlyphRecord) * static_cast<size_t>(std::max(count, 1))));
    file->glyphIndex = static_cast<FT_UInt*>(MEM_ALLOC(sizeof(FT_UInt) * static_cast<size_t>(std::max(count, 1))));
    file->slotOf = static_cast<CacheSlot**>(MEM_ALLOC(sizeof(CacheSlot*) * static_cast<size_t>(std::max(count, 1))));
    if (!records || !file->glyphIndex || !file->slotOf) {
        MEM_FREE(records);
        FontFile_Free(file);
        return nullptr;
    }
    const FT_Pos ascender = face->size->metrics.ascender;
    int32_t n = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0 && n < count; c = FT_Get_Next_Char(face, c, &index)) {
        if (c > 0xFFFF) continue;
        GlyphRecord g{static_cast<uint16_t>(c), kGlyphNotCached, kGlyphNotCached, 0, 0, 0, 0, 0};
        // A glyph that fails to load keeps a record with zero size and advance: the character is
        // found but takes no room.
        if (FT_Load_Glyph(face, index, 0) == 0) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            g.width = static_cast<uint16_t>(std::clamp(Ceil26(m.width), 0, 0xFFFF));
            // Height runs from the top of the line to the glyph's bottom, matching where Insert
            // puts the bitmap in its cell: 1280 + 640 - 896 = 1024, or 16 pixels.
            g.height = static_cast<uint16_t>(std::clamp(Ceil26(ascender + m.height - m.horiBearingY), 0, 0xFFFF));
            g.shift = static_cast<int16_t>(std::clamp(Ceil26(m.horiAdvance), -32768, 32767));
            g.offset = static_cast<int16_t>(std::clamp(Ceil26(m.horiBearingX), -32768, 32767));
        }
        records[n] = g;
        file->glyphIndex[n] = index;
        ++n;
    }
    // The font sorts the records: the face's indices go with them.
    struct Pair {
        GlyphRecord record;
        FT_UInt index;
    };
    auto* pairs = static_cast<Pair*>(MEM_ALLOC(sizeof(Pair) * static_cast<size_t>(std::max(n, 1))));
    if (pairs) {
        for (int32_t i = 0; i < n; ++i) pairs[i] = {records[i], file->glyphIndex[i]};
        // With the records in order here, the font's own stable sort in AdoptGlyphs moves none of
        // them, which keeps glyphIndex in step.
        std::stable_sort(pairs, pairs + n, [](const Pair& a, const Pair& b) { return a.record.character < b.record.character; });
        for (int32_t i = 0; i < n; ++i) {
            records[i] = pairs[i].record;
            file->glyphIndex[i] = pairs[i].index;
        }
        MEM_FREE(pairs);
    }
    file->count = n;
    file->records = records;
    font->AdoptGlyphs(records, n);
    font->SetLineHeight(Ceil26(face->size->metrics.height));
    // A failed cache does not fail the font: text can still be measured, and FontFile_Touch
    // returns early while slots is null.
    if (!file->InitCache()) {
        Console_Release()->Output("FreeType :: %s has no glyph cell that fits the cache\n", faceName);
    }
    return file;
}

// The face is closed before the bytes it reads from are freed. The glyph records are left alone,
// as the font owns them.
void FontFile_Free(FontFile* file)
{
    if (!file) return;
    GR_Texture_Free(file->texture);
    if (file->face) FT_Done_Face(file->face);
    MEM_FREE(file->bytes);
    MEM_FREE(file->glyphIndex);
    MEM_FREE(file->slotOf);
    MEM_FREE(file->slots);
    Mem_Delete(file);
}

// Pointers outside this font's records are ignored. Cell positions stay below 1024, so they cannot
// be mistaken for the 0xFFFF mark. The x and y hold only until a later call evicts the glyph.
void FontFile_Touch(FontFile* file, CFontZR* font, GlyphRecord* glyph)
{
    if (!file->slots || glyph < file->records || glyph >= file->records + file->count) return;
    const auto record = static_cast<int32_t>(glyph - file->records);
    if (glyph->x == kGlyphNotCached && glyph->y == kGlyphNotCached) file->Insert(font, record);
    if (CacheSlot* slot = file->slotOf[record]) {
        slot->frame = Font_CurrentFrame();
        file->MoveToFront(slot);
    }
}

int32_t FontFile_Texture(const FontFile* file) { return file ? file->texture : -1; }

GlyphCacheInfo FontFile_CacheInfo(const FontFile* file)
{
    GlyphCacheInfo info;
    if (!file) return info;
    info.texture = file->texture;
    info.cellWidth = file->cellWidth;
    info.cellHeight = file->cellHeight;
    info.slotCount = file->slotCount;
    return info;
}

// Destroying the library destroys its faces too, so the font files have to be freed before this
// runs.
void FontFile_Shutdown()
{
    if (g_library) FT_Done_FreeType(g_library);
    g_library = nullptr;
}
