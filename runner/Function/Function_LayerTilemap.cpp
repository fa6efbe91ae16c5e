// The tilemap element built-ins (type 5) and the tile data word.
//
// Tile data word: bits 0-18 the tile index (0: empty), 28 mirror, 29 flip,
// 30 rotate; the other bits are kept as written. A cell stores the word
// exactly as written; the tilemap's own mask AND the global mask apply only
// where a word is used (drawn, or its index tested against the tile set).
//
// A room position maps to a cell in single precision from the tilemap's
// position plus its layer's offsets: column = floor(px x (1 / tile width)),
// outside when px < 0 or px >= width x tile width (rows alike).
#include <cmath>
#include <cstdint>

#include "Background/Background_Main.h"
#include "Code/Code_Error.h"
#include "Function/Function_LayerShared.h"
#include "Graphics/Graphics_Viewport.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Layer.h"
#include "Run/Run_Tilemap.h"

using namespace LayerBuiltin;

namespace {

// Nineteen set bits, so the highest index a word can hold is 524287.
constexpr uint32_t kIndexMask = 0x7ffff;
// The exact complement of kIndexMask; the two have to change together. It keeps bits 19 to 31,
// including those without a meaning of their own.
constexpr uint32_t kKeepFlags = 0xfff80000;
// These three bits lie inside kKeepFlags, so tile_set_empty and tile_set_index carry them over
// from the old word.
constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kRotate = 1u << 30;

// The pixel members ask for the layer as well, because its offsets are part of where the map
// stands in the room; the others leave it null.
CLayerTilemapElement* TilemapArg(RValue* args, CLayer** layer = nullptr)
{
    return ElementOf<CLayerTilemapElement>(Room(), args, 0, LAYER_ELEMENT_TILEMAP, layer);
}

// A bit has to be set in both masks to count. With an own mask of 0x7ffff and a global mask of
// 0xffffffff the index survives while mirror, flip and rotate are dropped. The global mask is read
// at each use, so a change to it needs no update of the elements.
uint32_t EffectiveMask(const CLayerTilemapElement* e) { return e->mask & Layer_TilemapGlobalMask(); }

// The word argument: KQGI32 (a real truncated toward zero) as its bits.
uint32_t Word(RValue* args, int index) { return static_cast<uint32_t>(KQGI32(args, index)); }

// A word with bit 31 set goes back to the script as a negative number: 0x80000000 becomes
// -2147483648. The bits are unchanged, and Word turns that number into the same word again.
void ResultSigned(RValue* result, uint32_t word) { RValue_SetReal(result, static_cast<int32_t>(word)); }

// ---- room positions to cells

// The failure texts of one pixel member.
struct PixelTexts {
    // Used when the element has no cell array, which is also the state of a map created with a
    // width or height that is not positive.
    const char* corrupted;  // error
    const char* noTileset;  // error
    const char* missing;    // debug console
};

// Failed means a message has already been given; Outside is silent. The callers go on for Inside
// and otherwise leave their default result.
enum class PixelResult { Failed, Outside, Inside };

// Filled by FindPixelCell. Element and tile set are set for Outside as well, but column and row
// have a meaning for Inside alone. Both pointers are borrowed, and nothing here frees them.
struct PixelCell {
    CLayerTilemapElement* element = nullptr;
    const CBackground* tileset = nullptr;
    int32_t column = 0, row = 0;
};

// Expects the tilemap, x and y at args[0], args[1] and args[2]; a member with another argument
// order has to rearrange them first. The tests run in the order element, cells, tile set, and the
// first that fails picks the message.
PixelResult FindPixelCell(RValue* args, const PixelTexts& texts, PixelCell* out)
{
    CLayer* layer = nullptr;
    CLayerTilemapElement* e = TilemapArg(args, &layer);
    if (!e || !layer) {
        Report(texts.missing);
        return PixelResult::Failed;
    }
    if (!e->cells) {
        Error_Show(texts.corrupted, false);
        return PixelResult::Failed;
    }
    // The cell size belongs to the tile set and not to the map, so without a tile set a position
    // cannot be turned into a cell.
    const CBackground* tileset = Background_Get(e->tileSet);
    if (!tileset) {
        Error_Show(texts.noTileset, false);
        return PixelResult::Failed;
    }
    out->element = e;
    out->tileset = tileset;
    const TileSet& t = tileset->GetTileSet();
    // Keeps a size of 0 out of the divisions below.
    if (t.tileWidth <= 0 || t.tileHeight <= 0) return PixelResult::Outside;
    // The layer's offsets move the map together with its layer, so a script passes plain room
    // positions. With the map at x 100 and a layer offset of 20, room position 200 becomes 80
    // inside the map; at a tile width of 32 that is 2.5, hence column 2.
    const float ox = e->x + layer->xoffset, oy = e->y + layer->yoffset;
    const float px = KQGF(args, 1) - ox, py = KQGF(args, 2) - oy;
    // The product is formed in 64 bits, since width times tile width may not fit in 32.
    const float right = static_cast<float>(int64_t{e->width} * t.tileWidth);
    const float bottom = static_cast<float>(int64_t{e->height} * t.tileHeight);
    // Also false for NaN.
    if (!(px >= 0 && px < right && py >= 0 && py < bottom)) return PixelResult::Outside;
    // Multiplying by the reciprocal can round differently from a division, so a position just left
    // of the right edge may give exactly the map's width. ClampedCell brings such a value back to
    // the last column.
    const float cx = (1.0f / static_cast<float>(t.tileWidth)) * px;
    const float cy = (1.0f / static_cast<float>(t.tileHeight)) * py;
    // The position is at least 0 here, so the floor cannot give a negative column.
    out->column = static_cast<int32_t>(std::floor(static_cast<double>(cx)));
    out->row = static_cast<int32_t>(std::floor(static_cast<double>(cy)));
    return PixelResult::Inside;
}

// The cell a pixel member reads or writes, the column and row kept inside
// the map (a float product may reach one past the last).
uint32_t& ClampedCell(const PixelCell& c)
{
    // Relies on an Inside result, which guarantees an element with cells. The limit itself needs a
    // width and height of at least 1.
    const CLayerTilemapElement* e = c.element;
    // In a map 10 wide, column 10 becomes 9, while columns 0 to 9 pass unchanged.
    const int64_t cx = c.column < 0 ? 0 : (c.column >= e->width ? e->width - 1 : c.column);
    const int64_t cy = c.row < 0 ? 0 : (c.row >= e->height ? e->height - 1 : c.row);
    // Cells are stored row by row: in a map 10 wide, column 3 of row 2 is cell 23. The reference
    // lets one function serve both the reading and the writing member.
    return e->cells[cy * e->width + cx];
}

bool IndexFits(uint32_t word, const CLayerTilemapElement* e, const CBackground* tileset)
{
    // The masks come first because the masked index is the one used for drawing. With 64 tiles,
    // word 100 is refused under a full mask, but under a mask of 0x3f it counts as 36 and fits.
    // The cast makes the comparison a signed 64-bit one.
    return static_cast<int64_t>(word & EffectiveMask(e) & kIndexMask) < tileset->GetTileSet().tileCount;
}

}  // namespace

// ---- making and finding tilemaps

KSL_BUILTIN(F_LayerTilemapCreate)
{
    CRoom* room = nullptr;
    CLayer* layer = CreateTarget(result, argc, args, 6, "layer_tilemap_create() - wrong number of arguments",
                                 "layer_tilemap_create() - could not find specified layer in current room\n", &room);
    if (!layer) return;
    // The arguments come as layer, x, y, tile set, width, height, with the size counted in cells.
    const int32_t width = KQGI32(args, 4), height = KQGI32(args, 5);
    // A size that is not positive makes a map without cells; one too large
    // to hold is refused.
    if (width > 0 && height > 0 && int64_t{width} * height > kMaxTilemapCells) {
        // Nothing has been allocated yet, so there is nothing to give back; the result stays the
        // -1 that CreateTarget set.
        Error_Show("layer_tilemap_create() - tilemap too large", false);
        return;
    }
    CLayerTilemapElement* e = CLayerManager::AllocTilemapElement();
    // Unlike the sprite and tile create members, this one reports the lack of memory itself and
    // does not call AddToLayer; the result stays -1.
    if (!e) {
        Error_ReportOutOfMemory();
        return;
    }
    // The tile set is stored without a lookup. A number that names no tile set shows up later,
    // when a member such as tilemap_get_tile_width needs it.
    e->tileSet = KQGIndex(args, 3);
    e->x = KQGF(args, 1);
    e->y = KQGF(args, 2);
    if (width > 0 && height > 0 && !CLayerManager::AllocTilemapCells(e, width, height)) {
        // The element is not on a layer yet, so it has to be handed back before leaving.
        CLayerManager::ReturnElement(e);
        Error_Show("layer_tilemap_create() - tilemap too large", false);
        return;
    }
    RValue_SetReal(result, AddToLayer(room, layer, e));
}

KSL_BUILTIN(F_LayerTilemapDestroy)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_tilemap_destroy() - wrong number of arguments")) return;
    if (CRoom* room = Room()) DestroyTyped(room, KQGIndex(args, 0), LAYER_ELEMENT_TILEMAP);
}

KSL_BUILTIN(F_LayerTilemapExists)
{
    RValue_SetReal(result, 0);
    if (!Count(argc, 2, "layer_tilemap_exists() - wrong number of arguments")) return;
    // A missing layer gives a line on the debug console here, which the background and sprite
    // versions do not. An element that is not on the layer just gives 0.
    if (const CLayer* layer = LayerArg(Room(), args, 0))
        RValue_SetReal(result, LayerHolds(layer, KQGIndex(args, 1), LAYER_ELEMENT_TILEMAP) ? 1 : 0);
    else
        Report("layer_tilemap_exists() - specified tilemap not found\n");
}

KSL_BUILTIN(F_LayerTilemapGetId)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_tilemap_get_id() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(Room(), args, 0);
    if (!layer) {
        // Printed when the layer is not found. A layer that exists but holds no tilemap under its
        // own name gives -1 in silence.
        Report("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // Finds the tilemap by the layer's own name, in the same way as layer_background_get_id.
    const CLayerElementBase* e = CLayerManager::FindElementInLayerByName(layer, layer->name);
    if (e && e->type == LAYER_ELEMENT_TILEMAP) RValue_SetReal(result, e->id);
}

// ---- fields

#define TILEMAP_SETTER(name, text, statement)                          \
    KSL_BUILTIN(name)                                                  \
    {                                                                  \
        Minus1(result);                                                \
        if (!Count(argc, 2, text "() - wrong number of arguments")) return; \
        if (CLayerTilemapElement* e = TilemapArg(args)) { statement; } \
    }
// As in the setters, a tilemap that is not found leaves -1 without a message. Tile size, frame and
// cells have bodies of their own below, since they need a tile set or report a failure.
#define TILEMAP_GETTER(name, text, expression)                         \
    KSL_BUILTIN(name)                                                  \
    {                                                                  \
        Minus1(result);                                                \
        if (!Count(argc, 1, text "() - wrong number of arguments")) return; \
        if (const CLayerTilemapElement* e = TilemapArg(args)) RValue_SetReal(result, (expression)); \
    }

// Changing the tile set leaves the cells as they are and does not test their indices again;
// tilemap_set tests new words against the new set.
TILEMAP_SETTER(F_TilemapTileset, "tilemap_tileset", e->tileSet = KQGIndex(args, 1))
TILEMAP_SETTER(F_TilemapX, "tilemap_x", e->x = KQGF(args, 1))
TILEMAP_SETTER(F_TilemapY, "tilemap_y", e->y = KQGF(args, 1))
TILEMAP_GETTER(F_TilemapGetTileset, "tilemap_get_tileset", e->tileSet)
TILEMAP_GETTER(F_TilemapGetWidth, "tilemap_get_width", e->width)
TILEMAP_GETTER(F_TilemapGetHeight, "tilemap_get_height", e->height)
TILEMAP_GETTER(F_TilemapGetX, "tilemap_get_x", e->x)
TILEMAP_GETTER(F_TilemapGetY, "tilemap_get_y", e->y)
TILEMAP_GETTER(F_TilemapGetMask, "tilemap_get_mask", static_cast<double>(e->mask))

namespace {

// Shared body of the two tile size members; the flag picks the width when true, otherwise the
// height.
void TileSize(RValue* result, int argc, RValue* args, const char* countText, const char* noTileset, bool width)
{
    Minus1(result);
    if (!Count(argc, 1, countText)) return;
    const CLayerTilemapElement* e = TilemapArg(args);
    if (!e) return;
    // Looked up at each call, so the answer follows a change made with tilemap_tileset at once.
    const CBackground* tileset = Background_Get(e->tileSet);
    if (!tileset) {
        // A missing tilemap is silent, but a map whose tile set cannot be found is an error, since
        // the size then has no source.
        Error_Show(noTileset, false);
        return;
    }
    const TileSet& t = tileset->GetTileSet();
    RValue_SetReal(result, width ? t.tileWidth : t.tileHeight);
}

}  // namespace

KSL_BUILTIN(F_TilemapGetTileWidth)
{
    TileSize(result, argc, args, "tilemap_get_tile_width() - wrong number of arguments",
             "tilemap_get_tile_width() - could not find tileset for this map", true);
}

KSL_BUILTIN(F_TilemapGetTileHeight)
{
    TileSize(result, argc, args, "tilemap_get_tile_height() - wrong number of arguments",
             "tilemap_get_tile_height() - could not find tileset for this map", false);
}

KSL_BUILTIN(F_TilemapGetFrame)
{
    Minus1(result);
    if (!Count(argc, 1, "tilemap_get_frame() - wrong number of arguments")) return;
    if (const CLayerTilemapElement* e = TilemapArg(args)) RValue_SetReal(result, e->frame);
    else Report("tilemap_get_frame() - couldn't find specified tilemap\n");
}

KSL_BUILTIN(F_TilemapSetMask)
{
    Minus1(result);
    if (!Count(argc, 2, "tilemap_set_mask() - wrong number of arguments")) return;
    // Changes how the words are used and not the words themselves, so widening the mask again
    // brings hidden bits back. It is read as unsigned because a mask with bit 31 set does not fit
    // a signed 32-bit integer.
    if (CLayerTilemapElement* e = TilemapArg(args)) e->mask = KQGU32(args, 1);
    else Report("tilemap_set_mask() - couldn't find specified tilemap\n");
}

KSL_BUILTIN(F_TilemapSetGlobalMask)
{
    Minus1(result);
    if (!Count(argc, 1, "tilemap_set_global_mask() - wrong number of arguments")) return;
    // Takes no tilemap: this one value is combined with the own mask of whichever tilemap is being
    // used.
    Layer_SetTilemapGlobalMask(KQGU32(args, 0));
}

// Makes no argument check, so the result is the mask whatever is passed. It is returned unsigned:
// 0xffffffff reads as 4294967295.
KSL_BUILTIN(F_TilemapGetGlobalMask) { RValue_SetReal(result, static_cast<double>(Layer_TilemapGlobalMask())); }

// ---- cells

KSL_BUILTIN(F_TilemapGet)
{
    Minus1(result);
    if (!Count(argc, 3, "tilemap_get() - wrong number of arguments")) return;
    const CLayerTilemapElement* e = TilemapArg(args);
    if (!e) {
        Report("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (!e->cells) {
        Error_Show("tilemap_get() - tilemap element corrupted", false);
        return;
    }
    const int32_t cx = KQGI32(args, 1), cy = KQGI32(args, 2);
    // A cell outside the map is not an error; the result stays -1 without a message.
    if (cx < 0 || cx >= e->width || cy < 0 || cy >= e->height) return;
    // The word is returned unsigned and without the masks. Even a word with all bits set reads as
    // 4294967295, so -1 always means that no cell was read.
    RValue_SetReal(result, static_cast<double>(e->cells[int64_t{cy} * e->width + cx]));
}

KSL_BUILTIN(F_TilemapSet)
{
    // The two writing members answer true or false, so every early return below means that nothing
    // was stored.
    RValue_SetBool(result, false);
    if (!Count(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
    CLayerTilemapElement* e = TilemapArg(args);
    if (!e) {
        Report("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    // Gives a console line where tilemap_get shows an error; the cell pointer is tested before the
    // position either way.
    if (!e->cells) {
        Report("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    // The word comes before the column and row in the argument list.
    const uint32_t word = Word(args, 1);
    const int32_t cx = KQGI32(args, 2), cy = KQGI32(args, 3);
    if (cx < 0 || cx >= e->width || cy < 0 || cy >= e->height) return;
    // Without a tile set the word is stored untested.
    if (const CBackground* tileset = Background_Get(e->tileSet); tileset && !IndexFits(word, e, tileset)) {
        Report("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    // Stored without the masks, although the test above used them, so bits hidden now are still
    // there if a mask changes later.
    e->cells[int64_t{cy} * e->width + cx] = word;
    RValue_SetBool(result, true);
}

KSL_BUILTIN(F_TilemapGetAtPixel)
{
    Minus1(result);
    if (!Count(argc, 3, "tilemap_get_at_pixel() - wrong number of arguments")) return;
    static constexpr PixelTexts kTexts{"tilemap_get_at_pixel() - tilemap element corrupted",
                                       "tilemap_get_at_pixel() - could not find tileset for this map",
                                       "tilemap_get_at_pixel() - couldn't find specified tilemap\n"};
    PixelCell cell;
    // Positions outside the map leave -1 in silence; the failures with a text have been reported
    // by FindPixelCell.
    if (FindPixelCell(args, kTexts, &cell) == PixelResult::Inside)
        RValue_SetReal(result, static_cast<double>(ClampedCell(cell)));
}

KSL_BUILTIN(F_TilemapSetAtPixel)
{
    RValue_SetBool(result, false);
    if (!Count(argc, 4, "tilemap_set_at_pixel() - wrong number of arguments")) return;
    static constexpr PixelTexts kTexts{"tilemap_set_at_pixel() - tilemap element corrupted\n",
                                       "tilemap_set_at_pixel() - could not find tileset for this map\n",
                                       "tilemap_set_at_pixel() - couldn't find specified tilemap\n"};
    // The word is the first argument after the tilemap; the position follows.
    RValue position[3] = {args[0], args[2], args[3]};
    PixelCell cell;
    // The three entries of position match the places FindPixelCell reads: tilemap, x, y.
    if (FindPixelCell(position, kTexts, &cell) != PixelResult::Inside) return;
    const uint32_t word = Word(args, 1);
    // An Inside result guarantees a tile set, so the index is always tested here, whereas
    // tilemap_set skips the test when there is none.
    if (!IndexFits(word, cell.element, cell.tileset)) {
        Report("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    // Writes through the reference into the map's cell array.
    ClampedCell(cell) = word;
    RValue_SetBool(result, true);
}

namespace {

// Shared body of the two cell position members. It goes through the same lookup as reading a cell,
// so a map without cells or without a tile set fails here too, although no cell is read.
void CellAtPixel(RValue* result, int argc, RValue* args, const char* countText, const PixelTexts& texts, bool column)
{
    Minus1(result);
    if (!Count(argc, 3, countText)) return;
    PixelCell cell;
    if (FindPixelCell(args, texts, &cell) == PixelResult::Inside)
        RValue_SetReal(result, column ? cell.column : cell.row);
}

}  // namespace

KSL_BUILTIN(F_TilemapGetCellXAtPixel)
{
    static constexpr PixelTexts kTexts{"tilemap_get_cell_x_at_pixel() - tilemap element corrupted",
                                       "tilemap_get_cell_x_at_pixel() - could not find tileset for this map",
                                       "tilemap_get_cell_x_at_pixel() - couldn't find specified tilemap\n"};
    CellAtPixel(result, argc, args, "tilemap_get_cell_x_at_pixel() - wrong number of arguments", kTexts, true);
}

KSL_BUILTIN(F_TilemapGetCellYAtPixel)
{
    static constexpr PixelTexts kTexts{"tilemap_get_cell_y_at_pixel() - tilemap element corrupted",
                                       "tilemap_get_cell_y_at_pixel() - could not find tileset for this map",
                                       "tilemap_get_cell_y_at_pixel() - couldn't find specified tilemap\n"};
    CellAtPixel(result, argc, args, "tilemap_get_cell_y_at_pixel() - wrong number of arguments", kTexts, false);
}

KSL_BUILTIN(F_TilemapClear)
{
    Minus1(result);
    if (!Count(argc, 2, "tilemap_clear() - wrong number of arguments")) return;
    CLayerTilemapElement* e = TilemapArg(args);
    if (!e) return;
    if (!e->cells) {
        Error_Show("tilemap_clear() - tilemap element corrupted", false);
        return;
    }
    // The word is not tested against the tile set, unlike in tilemap_set, and goes into each cell
    // as given.
    const uint32_t word = Word(args, 1);
    // Widened before multiplying, so the count of a large map does not overflow 32 bits.
    const int64_t count = int64_t{e->width} * e->height;
    for (int64_t i = 0; i < count; ++i) e->cells[i] = word;
}

// ---- drawing

KSL_BUILTIN(F_DrawTilemap)
{
    Minus1(result);
    if (!Count(argc, 3, "draw_tilemap() - wrong number of arguments")) return;
    const CLayerTilemapElement* e = TilemapArg(args);
    if (!e) {
        Report("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (!e->cells) {
        Error_Show("draw_tilemap() - tilemap element corrupted", false);
        return;
    }
    // The map is drawn at the position passed in the arguments, not at its own x and y. The depth
    // comes from the calling instance, or is 0 when there is none.
    DrawRoom_DrawTilemap(GR_GetViewBounds(), nullptr, e, KQGF(args, 1), KQGF(args, 2), self ? self->depth : 0.0f);
}

KSL_BUILTIN(F_DrawTile)
{
    Minus1(result);
    if (!Count(argc, 5, "draw_tile() - wrong number of arguments")) return;
    // The first argument is a tile set index and not a tilemap, so this member needs no layer or
    // element.
    const int32_t index = KQGI32(args, 0);
    const CBackground* tileset = Background_Get(index);
    if (!tileset) {
        Report("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t word = Word(args, 1);
    // The masks play no part in this test.
    if (static_cast<int64_t>(word & kIndexMask) >= tileset->GetTileSet().tileCount) {
        Report("draw_tile() - tile index outside tile set count\n");
        return;
    }
    const IntBounds view = GR_GetViewBounds();
    // The third argument is cut to a whole number before it becomes a float again, so 2.7 is
    // passed as 2, while the two after it keep their fractions.
    DrawRoom_DrawTile(&view, index, word, static_cast<float>(KQGI32(args, 2)), KQGF(args, 3), KQGF(args, 4),
                      self ? self->depth : 0.0f);
}

// ---- the tile data word

namespace {

// Shared body of the mirror, flip and rotate setters. It works on a plain number: the changed word
// is the result, and no cell is touched until a script writes it back with a member such as
// tilemap_set.
void SetBit(RValue* result, int argc, RValue* args, const char* countText, uint32_t bit)
{
    Minus1(result);
    if (!Count(argc, 2, countText)) return;
    const uint32_t word = Word(args, 0);
    // A value above 0.5 sets the bit; 0.5 itself, smaller values and NaN clear it. Setting mirror
    // on word 5 gives 0x10000005, or 268435461, and the other bits stay as they were.
    ResultSigned(result, KQGF(args, 1) > 0.5f ? word | bit : word & ~bit);
}

void GetBit(RValue* result, int argc, RValue* args, const char* countText, uint32_t bit)
{
    Minus1(result);
    if (!Count(argc, 1, countText)) return;
    // The bit is turned into 1 or 0, so a script never sees its place value. A result of -1 means
    // a wrong argument count.
    RValue_SetReal(result, (Word(args, 0) & bit) ? 1 : 0);
}

}  // namespace

KSL_BUILTIN(F_TileSetEmpty)
{
    Minus1(result);
    if (!Count(argc, 1, "tile_set_empty() - wrong number of arguments")) return;
    // Clears the index and keeps the rest: 0x10000005 becomes 0x10000000, an empty tile that still
    // carries its mirror bit.
    ResultSigned(result, Word(args, 0) & kKeepFlags);
}

// The old index is cleared before the new one is put in, since combining the two directly would
// mix their bits. Word 0x20000007 with index 12 gives 0x2000000c, still flipped.
KSL_BUILTIN(F_TileSetIndex)
{
    Minus1(result);
    if (!Count(argc, 2, "tile_set_index() - wrong number of arguments")) return;
    // The index is not masked: bits above bit 18 of it reach the flags.
    ResultSigned(result, (Word(args, 0) & kKeepFlags) | Word(args, 1));
}

KSL_BUILTIN(F_TileSetMirror) { SetBit(result, argc, args, "tile_set_mirror() - wrong number of arguments", kMirror); }
KSL_BUILTIN(F_TileSetFlip) { SetBit(result, argc, args, "tile_set_flip() - wrong number of arguments", kFlip); }
KSL_BUILTIN(F_TileSetRotate) { SetBit(result, argc, args, "tile_set_rotate() - wrong number of arguments", kRotate); }

KSL_BUILTIN(F_TileGetEmpty)
{
    Minus1(result);
    if (!Count(argc, 1, "tilemap_tile_get_empty() - wrong number of arguments")) return;
    // Looks at the index bits alone, so a word such as 0x10000000, with mirror set and index 0,
    // counts as empty.
    RValue_SetReal(result, (Word(args, 0) & kIndexMask) == 0 ? 1 : 0);
}

KSL_BUILTIN(F_TileGetIndex)
{
    Minus1(result);
    if (!Count(argc, 1, "tilemap_tile_get_index() - wrong number of arguments")) return;
    // The mask leaves a value from 0 to 524287, so the result cannot be negative unless the
    // argument count was wrong.
    RValue_SetReal(result, Word(args, 0) & kIndexMask);
}

// Reads the word as given and applies neither mask, so the answer can differ from what is drawn
// when a mask hides the bit.
KSL_BUILTIN(F_TileGetMirror)
{
    GetBit(result, argc, args, "tilemap_tile_get_mirror() - wrong number of arguments", kMirror);
}
KSL_BUILTIN(F_TileGetFlip) { GetBit(result, argc, args, "tilemap_tile_get_flip() - wrong number of arguments", kFlip); }
KSL_BUILTIN(F_TileGetRotate)
{
    GetBit(result, argc, args, "tilemap_tile_get_rotate() - wrong number of arguments", kRotate);
}
