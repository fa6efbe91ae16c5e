/*
 * Turns packed tile words into textured quads, either for a whole tile map element or for a single
 * tile. A word is masked, its index and the frame are looked up in the tile set's id table, and
 * the id found there gives a column and row in the tile set image. Tileset_GetDrawInfo decides how
 * that cell is drawn: with evenly spaced texture coordinates the quad goes straight into the
 * vertex builder, otherwise through the background's DrawGeneral. Both routes read the same
 * mirror, flip and rotate bits and must place a tile identically.
 */
#include "Run/Run_Tilemap.h"

#include <algorithm>
#include <utility>

#include "Asset/Asset_Format.h"
#include "Background/Background_Main.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"
#include "Room/Room_Layer.h"

namespace {

// The low 19 bits hold the tile index, 0 to 524287. Bits 28 to 30 are independent orientation
// flags, so they can be combined freely.
constexpr uint32_t kIndexBits = 0x7FFFF;
constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kRotate = 1u << 30;

}  // namespace

// Returns false when there is nothing to draw, and then leaves column and row unset, so callers
// must skip the tile.
bool Tilemap_TilePosition(const TileSet& t, uint32_t word, int64_t frame, bool frameFirst, int64_t* column, int64_t* row)
{
    const int64_t index = word & kIndexBits;
    if (index == 0 || t.framesPerTile <= 0 || t.columns <= 0 || !t.tileIds) return false;
    // Widened to 64 bits because a large index times the frames per tile can exceed 32 bits.
    const int64_t fpt = t.framesPerTile;
    // The table holds framesPerTile ids in a row for each index. With frameFirst the frame wraps,
    // negatives included: with 4 frames, index 3 and frame -1 give 3 + 12 = entry 15. Otherwise
    // the frame is added as it is, and frame 4 of index 3 reads entry 16, the first one of index
    // 4.
    const int64_t entry = frameFirst ? ((frame % fpt) + fpt) % fpt + fpt * index : index * fpt + frame;
    if (entry < 0 || entry >= static_cast<int64_t>(t.tileCount) * fpt) return false;
    // Ids are 4 bytes each. Id 0 also means an empty tile, so a nonzero index can still draw
    // nothing. With 4 columns, id 10 lies in column 2, row 2.
    const uint32_t id = Archive_U32(t.tileIds + entry * 4);
    if (id == 0) return false;
    *column = id % static_cast<uint32_t>(t.columns);
    *row = id / static_cast<uint32_t>(t.columns);
    return true;
}

// Writes exactly six vertices, so v must have room for them. Orientation changes just the texture
// coordinates; the quad on screen stays x, y, w, h.
void Tilemap_TileVertices(VertexPCT* v, const TileDrawInfo& info, int64_t column, int64_t row, float x, float y, float w, float h,
               float depth, uint32_t word)
{
    float l = static_cast<float>(column) * info.strideU + info.firstU, r = l + info.sizeU;
    float t = static_cast<float>(row) * info.strideV + info.firstV, b = t + info.sizeV;
    // Mirror and flip must come before the rotation, which moves the corners they have already
    // exchanged. Swapping the order would turn a mirrored, rotated tile the wrong way.
    if (word & kMirror) std::swap(l, r);
    if (word & kFlip) std::swap(t, b);
    // Corner coordinates: top-left, top-right, bottom-right, bottom-left.
    float uv[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    // Each corner takes the coordinates of its neighbour, top-left those of the old bottom-left
    // and so on round, which turns the picture a quarter clockwise.
    if (word & kRotate) {
        const float tl[2] = {uv[0][0], uv[0][1]};
        uv[0][0] = uv[3][0], uv[0][1] = uv[3][1];
        uv[3][0] = uv[2][0], uv[3][1] = uv[2][1];
        uv[2][0] = uv[1][0], uv[2][1] = uv[1][1];
        uv[1][0] = tl[0], uv[1][1] = tl[1];
    }
    const float pos[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    // Two triangles that share the diagonal from top-right (1) to bottom-left (3).
    const int order[6] = {0, 1, 3, 3, 1, 2};
    for (int i = 0; i < 6; ++i) {
        const int c = order[i];
        v[i] = VertexPCT{uv[c][0], uv[c][1], 0xFFFFFFFFu, pos[c][0], pos[c][1], depth};
    }
}

namespace {

void DrawOneGeneral(CBackground* bg, const TileSet& t, const TileDrawInfo& info, int64_t column, int64_t row, float x,
                    float y, uint32_t word)
{
    const float sx = info.xscale, sy = info.yscale;
    const float tw = static_cast<float>(t.tileWidth), th = static_cast<float>(t.tileHeight);
    const float bx = static_cast<float>(t.borderX), by = static_cast<float>(t.borderY);
    const float mirror = (word & kMirror) ? 1.0f : 0.0f, flip = (word & kFlip) ? 1.0f : 0.0f;
    const bool rotate = (word & kRotate) != 0;
    // A negative scale or a rotation draws away from the origin in another direction, so the
    // origin moves to keep the tile in its cell. A mirrored tile 16 wide starts at x + 16 and runs
    // back to x. Rotated, the image's height runs leftwards, so the origin starts th to the right
    // unless flip reverses it.
    const float ox = rotate ? th * (1 - flip) : tw * mirror, oy = rotate ? tw * mirror : th * flip;
    // The source rectangle is in scaled image pixels, with a border on both sides of each tile:
    // width 16, border 2, scale 0.5 and column 3 give 3 * (2 + 8) + 1 = 31. Dividing the draw
    // scale by sx and sy brings the tile back to its full size.
    bg->DrawGeneral(static_cast<float>(column) * (2 * bx * sx + tw * sx) + bx * sx,
                    static_cast<float>(row) * (2 * by * sy + th * sy) + by * sy, tw * sx, th * sy, x + ox, y + oy,
                    (1 - 2 * mirror) / sx, (1 - 2 * flip) / sy, rotate ? -90.0f : 0.0f, 0xFFFFFF, 0xFFFFFF,
                    0xFFFFFF, 0xFFFFFF, 1.0f);
}

}  // namespace

// Callers test two results in turn: a texture below 0 means draw nothing, and batchable tells
// whether the size, first and stride values were filled in.
TileDrawInfo Tileset_GetDrawInfo(const CBackground* tileset)
{
    TileDrawInfo info;
    if (!tileset) return info;
    const TileSet& t = tileset->GetTileSet();
    const TextureRef ref = tileset->GetTexture();
    const float tw = static_cast<float>(t.tileWidth), th = static_cast<float>(t.tileHeight);
    const float bx = static_cast<float>(t.borderX), by = static_cast<float>(t.borderY);
    // A texture without a page entry is the whole image, so coordinates are pixels over its size.
    // With tiles of 16, a border of 2 and a width of 256, the first tile starts at 2/256 and the
    // next one 20/256 further on.
    if (!ref.entry && ref.id >= 0) {
        const CTexture* texture = GR_Texture_GetTexture(ref.id);
        if (!texture || texture->width <= 0 || texture->height <= 0) return info;
        const float W = static_cast<float>(texture->width), H = static_cast<float>(texture->height);
        info.texture = ref.id;
        info.sizeU = tw / W, info.sizeV = th / H;
        info.firstU = bx / W, info.firstV = by / H;
        info.strideU = 2 * info.firstU + info.sizeU, info.strideV = 2 * info.firstV + info.sizeV;
        info.batchable = true;
        return info;
    }
    const TPAG_ENTRY* e = ref.entry;
    const CTextureEntry* page = e ? GR_Texture_Entry(e->texturePage) : nullptr;
    if (!page || e->boundingWidth == 0 || e->boundingHeight == 0) return info;
    info.texture = e->texturePage;
    // Below 1 when the image is stored smaller than its nominal size: 512 stored for 1024 gives
    // 0.5. It is set before the next test because the general route needs it too.
    info.xscale = static_cast<float>(e->sourceWidth) / static_cast<float>(e->boundingWidth);
    info.yscale = static_cast<float>(e->sourceHeight) / static_cast<float>(e->boundingHeight);
    // The stride arithmetic needs an image that fills its bounding box. A trimmed or shifted one
    // returns with its texture and scale set but not batchable, which sends it to DrawGeneral.
    if (e->targetX != 0 || e->targetY != 0 || e->targetWidth != e->boundingWidth || e->targetHeight != e->boundingHeight)
        return info;
    const float tx = page->texelWidth, ty = page->texelHeight;
    info.sizeU = tw * tx * info.xscale, info.sizeV = th * ty * info.yscale;
    info.firstU = static_cast<float>(e->sourceX) * tx + bx * tx * info.xscale;
    info.firstV = static_cast<float>(e->sourceY) * ty + by * ty * info.yscale;
    info.strideU = 2 * bx * tx * info.xscale + info.sizeU;
    info.strideV = 2 * by * ty * info.yscale + info.sizeV;
    info.batchable = true;
    return info;
}

void DrawRoom_DrawTilemap(const IntBounds& view, const CLayer* layer, const CLayerTilemapElement* element, float x,
                          float y, float depth)
{
    if (!element || !element->cells || element->width <= 0 || element->height <= 0) return;
    CBackground* bg = Background_Get(element->tileSet);
    if (!bg) return;
    const TileSet& t = bg->GetTileSet();
    const TileDrawInfo info = Tileset_GetDrawInfo(bg);
    if (info.texture < 0 || t.tileWidth <= 0 || t.tileHeight <= 0) return;
    // With a layer, the position comes from the element plus the layer offset and the depth from
    // the graphics state; the x, y and depth arguments then count for nothing. Without one, the
    // arguments are used and the element's own position is ignored.
    const float X = layer ? element->x + layer->xoffset : x, Y = layer ? element->y + layer->yoffset : y;
    const float z = layer ? GR_GetDepth() : depth;
    // Applied before decoding, so a cleared bit 28 turns mirroring off and cleared index bits can
    // change or empty a tile.
    const uint32_t mask = element->mask & Layer_TilemapGlobalMask();
    const int64_t frame = static_cast<int64_t>(element->frame);
    const int64_t tw = t.tileWidth, th = t.tileHeight, width = element->width, height = element->height;
    // This route walks the whole map and does not use the view.
    if (!info.batchable) {
        for (int64_t row = 0; row < height; ++row)
            for (int64_t col = 0; col < width; ++col) {
                const uint32_t word = element->cells[row * width + col] & mask;
                int64_t ic, ir;
                if (!Tilemap_TilePosition(t, word, frame, false, &ic, &ir)) continue;
                DrawOneGeneral(bg, t, info, ic, ir, static_cast<float>(col * tw) + X, static_cast<float>(row * th) + Y,
                               word);
            }
        return;
    }
    const int64_t ix = static_cast<int64_t>(X), iy = static_cast<int64_t>(Y);
    // Range of cells touching the view, end exclusive and clamped to the map. For a view from 100
    // to 420, tiles of 32 and a map at 0, c0 is 3 and c1 is 452 / 32 = 14, so column 13, starting
    // at 416, is still drawn.
    const int64_t c0 = std::max<int64_t>(0, (view.left - ix) / tw), c1 = std::min(width, (view.right + tw - ix) / tw);
    const int64_t r0 = std::max<int64_t>(0, (view.top - iy) / th), r1 = std::min(height, (view.bottom + th - iy) / th);
    if (c0 >= c1 || r0 >= r1) return;
    CTexture* texture = GR_Texture_GetTexture(info.texture);
    const int64_t perBatch = VertexBuilder_GetMaxBatch() / 6;
    // Cells not yet visited, the current one included. The loop header lowers it for skipped cells
    // too, so it remains an upper limit on the tiles still to come.
    int64_t left = (c1 - c0) * (r1 - r0);
    VertexPCT* v = nullptr;
    int64_t room = 0, written = 0;
    for (int64_t row = r0; row < r1; ++row)
        for (int64_t col = c0; col < c1; ++col, --left) {
            const uint32_t word = element->cells[row * width + col] & mask;
            int64_t ic, ir;
            if (!Tilemap_TilePosition(t, word, frame, false, &ic, &ir)) continue;
            // Also true at the first drawn tile, when both are 0, so a map with no visible tiles
            // allocates nothing. Later it means the block is full: 2500 filled cells at 1000 per
            // batch take blocks of 1000, 1000 and 500.
            if (written == room) {
                room = std::min(left, perBatch);
                written = 0;
                v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, texture, kVertexFormatPCT,
                                                                static_cast<int32_t>(room * 6)));
                // Earlier blocks are already full here, so stopping leaves no unwritten vertices
                // behind.
                if (!v) return;
            }
            Tilemap_TileVertices(v + written * 6, info, ic, ir, static_cast<float>(col * tw) + X, static_cast<float>(row * th) + Y,
                      static_cast<float>(tw), static_cast<float>(th), z, word);
            ++written;
        }
    // Empty cells leave the last block partly unused. Its tail must be returned, or unwritten
    // vertices would stay in the batch.
    if (v && written < room) VertexBuilder_GiveBack(static_cast<int32_t>((room - written) * 6));
}

// The view is just tested for null and clips nothing. Unlike the map route, the frame wraps within
// the tile's frames and only the global mask applies.
void DrawRoom_DrawTile(const IntBounds* view, int32_t tileset, uint32_t word, float frame, float x, float y,
                       float depth)
{
    CBackground* bg = view ? Background_Get(tileset) : nullptr;
    if (!bg) return;
    const TileSet& t = bg->GetTileSet();
    const TileDrawInfo info = Tileset_GetDrawInfo(bg);
    if (info.texture < 0 || t.tileWidth <= 0 || t.tileHeight <= 0) return;
    word &= Layer_TilemapGlobalMask();
    int64_t ic, ir;
    if (!Tilemap_TilePosition(t, word, static_cast<int64_t>(frame), true, &ic, &ir)) return;
    if (!info.batchable) {
        DrawOneGeneral(bg, t, info, ic, ir, x, y, word);
        return;
    }
    // A failed allocation skips the tile.
    if (auto* v = static_cast<VertexPCT*>(
            VertexBuilder_Alloc(PR_TRIANGLELIST, GR_Texture_GetTexture(info.texture), kVertexFormatPCT, 6)))
        Tilemap_TileVertices(v, info, ic, ir, x, y, static_cast<float>(t.tileWidth), static_cast<float>(t.tileHeight), depth, word);
}
