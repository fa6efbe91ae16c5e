// The textured-quad family: a quad from a texture id or a texture-page
// entry, placed by a pivot, scale and rotation (radians), coloured and
// clipped or tiled, written as VertexPCT triangles (or fans, for tiles of
// a texture id) into the vertex batcher at the current 2D depth.
//
// A corner at (px, py) from the pivot (x, y) lands at
// (x + px cos a + py sin a, y - px sin a + py cos a); below a small angle
// the unrotated form is used, so an unrotated sprite keeps exact pixels.
#include <cmath>
#include <cstdint>

#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_VertexBuilder.h"

namespace {

// Radians: 0.001 is about 0.057 degrees. The general draws use a limit ten times smaller, so they
// still rotate by angles the other draws treat as zero.
constexpr float kAngleThreshold = 0.001f;
constexpr float kGeneralAngleThreshold = 0.0001f;

// Clockwise on screen from the top left, with y pointing down. Arrays of four corner positions or
// colours in this code follow this order.
enum Corner { TL = 0, TR = 1, BR = 2, BL = 3 };
// Each order splits the quad into two triangles. A shares the diagonal from TL to BR, while B and
// C share the one from TR to BL and differ only in the vertex they start from. With different
// corner colours the diagonal changes how they blend across the quad.
constexpr int kOrderA[6] = {TL, TR, BR, BR, BL, TL};
constexpr int kOrderB[6] = {TL, TR, BL, TR, BR, BL};
constexpr int kOrderC[6] = {BL, TL, TR, TR, BR, BL};

struct QuadCorner {
    float x, y, u, v;
    uint32_t colour;
};

// Low red and blue bits name the corner: TL 0 0, TR 1 0, BR 0 1, BL 1 1.
uint32_t WithCornerId(uint32_t colour, int corner)
{
    // Only the lowest bit of red and of blue is replaced, so the colour shifts by one step at
    // most: 0xFFFFFFFF becomes 0xFFFEFFFE at TL and 0xFFFEFFFF at TR.
    static constexpr uint32_t kIds[4] = {0x000000u, 0x000001u, 0x010000u, 0x010001u};
    return (colour & ~0x010001u) | kIds[corner];
}

bool CornerIdsOn()
{
    const CullServices& cull = GR_GetCullServices();
    // Either the draw state or the cull service can ask for ids; the service's function is
    // optional, so it is tested before the call.
    return Draw_CornerIds() || (cull.cornerIds && cull.cornerIds());
}

// Reserves six vertices in the batch and expands the four corners into them in the given order.
// The corners must have position, texture coordinates and colour set beforehand, because nothing
// here fills them in.
bool Emit(CTexture* texture, QuadCorner (&c)[4], const int (&order)[6], bool cornerIds)
{
    auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, texture, kVertexFormatPCT, 6));
    // Without room in the batch nothing is written, and callers pass the false on.
    if (!v) return false;
    const float z = GR_GetDepth();
    const bool ids = cornerIds && CornerIdsOn();
    for (int i = 0; i < 6; ++i) {
        const QuadCorner& k = c[order[i]];
        // The id follows the corner and not the vertex index, so both vertices made from a shared
        // corner carry the same id.
        v[i] = VertexPCT{k.u, k.v, ids ? WithCornerId(k.colour, order[i]) : k.colour, k.x, k.y, z};
    }
    return true;
}

// The four corners of the local rectangle (x0, y0)-(x1, y1) about the pivot.
void Place(QuadCorner (&c)[4], float px, float py, float x0, float y0, float x1, float y1, float angle,
           float threshold)
{
    const float lx[4] = {x0, x1, x1, x0};
    const float ly[4] = {y0, y0, y1, y1};
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) c[i].x = px + lx[i], c[i].y = py + ly[i];
        return;
    }
    // With y pointing down a positive angle turns counterclockwise on screen: at a quarter turn
    // cos is 0 and sin is 1, so the local point (10, 0) lands at (px, py - 10), straight above the
    // pivot.
    const float cs = std::cos(angle), sn = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        c[i].x = px + lx[i] * cs + ly[i] * sn;
        c[i].y = py - lx[i] * sn + ly[i] * cs;
    }
}

void Map(QuadCorner (&c)[4], float u0, float v0, float u1, float v1)
{
    c[TL].u = u0, c[TL].v = v0;
    c[TR].u = u1, c[TR].v = v0;
    c[BR].u = u1, c[BR].v = v1;
    c[BL].u = u0, c[BL].v = v1;
}

void Colour(QuadCorner (&c)[4], uint32_t colour)
{
    for (QuadCorner& k : c) k.colour = colour;
}

// White under the current draw alpha, for the plain draws that take no colour of their own.
uint32_t DrawWhite() { return GR_PackColourAlpha(0xFFFFFF, Draw_GetAlpha()); }

// The page entry's table row, or null when its page is not a texture.
CTextureEntry* PageOf(const TPAG_ENTRY* entry) { return entry ? GR_Texture_Entry(entry->texturePage) : nullptr; }

// A zero target side would collapse the quad to a line. The change is written into the page entry
// itself, so later draws of that entry see the repaired size too.
void RepairTarget(TPAG_ENTRY* e)
{
    if (e->targetWidth == 0) e->targetWidth = 1;
    if (e->targetHeight == 0) e->targetHeight = 1;
}

void MapSource(QuadCorner (&c)[4], const TPAG_ENTRY* e, const CTextureEntry* t)
{
    // Source pixels times texel size: a source at x 64, 32 wide, on a 256-pixel page maps to u
    // from 0.25 to 0.375.
    Map(c, e->sourceX * t->texelWidth, e->sourceY * t->texelHeight, (e->sourceX + e->sourceWidth) * t->texelWidth,
        (e->sourceY + e->sourceHeight) * t->texelHeight);
}

void MapImage(QuadCorner (&c)[4], const CTextureEntry* t)
{
    // Stops at the image's edge and not at the texture's, which leaves the padding out: 100 pixels
    // of a 128-pixel texture end at u = 0.78125.
    Map(c, 0, 0, t->imageWidth * t->texelWidth, t->imageHeight * t->texelHeight);
}

// ---- by texture id

bool TextureDraw(int32_t id, float x, float y)
{
    CTextureEntry* t = GR_Texture_Entry(id);
    if (!t) return false;
    QuadCorner c[4];
    Place(c, x, y, 0, 0, t->imageWidth, t->imageHeight, 0, kAngleThreshold);
    MapImage(c, t);
    Colour(c, DrawWhite());
    return Emit(t->texture, c, kOrderA, true);
}

bool TextureDrawExt(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha)
{
    CTextureEntry* t = GR_Texture_Entry(id);
    if (!t) return false;
    // An image without a size is taken as 8 x 8 with texel size 1/8, so the quad has an area and
    // its coordinates run from 0 to 1. This is stored in the table row and so stays for later
    // draws by this id.
    if (t->imageWidth == 0 || t->imageHeight == 0) {
        t->imageWidth = t->imageHeight = 8;
        t->texelWidth = t->texelHeight = 0.125f;
    }
    QuadCorner c[4];
    // The origin is scaled with the image, which keeps it on the pivot: 32 pixels wide with xorig
    // 16 and xscale 2 runs from -32 to 32 around x.
    Place(c, x, y, -xorig * xscale, -yorig * yscale, (t->imageWidth - xorig) * xscale,
          (t->imageHeight - yorig) * yscale, angle, kAngleThreshold);
    MapImage(c, t);
    Colour(c, GR_PackColourAlpha(colour, alpha));
    return Emit(t->texture, c, kOrderA, false);
}

// Shared by the part and general draws by id. The part's own top left corner sits on (x, y) and is
// the pivot; left and top choose only what is sampled. The part is not limited to the image, so
// the caller picks a rectangle inside it.
bool TexturePart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                 float yscale, float angle, const uint32_t colours[4], float threshold)
{
    CTextureEntry* t = GR_Texture_Entry(id);
    if (!t) return false;
    QuadCorner c[4];
    Place(c, x, y, 0, 0, width * xscale, height * yscale, angle, threshold);
    Map(c, left * t->texelWidth, top * t->texelHeight, (left + width) * t->texelWidth,
        (top + height) * t->texelHeight);
    for (int i = 0; i < 4; ++i) c[i].colour = colours[i];
    return Emit(t->texture, c, kOrderA, false);
}

bool TextureDrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    // One packed colour is repeated for the four corners, so the shared routine needs no separate
    // path for a single colour.
    const uint32_t k = GR_PackColourAlpha(colour, alpha);
    const uint32_t colours[4] = {k, k, k, k};
    return TexturePart(id, left, top, width, height, x, y, xscale, yscale, angle, colours, kAngleThreshold);
}

bool TextureDrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha)
{
    const uint32_t colours[4] = {GR_PackColourAlpha(c1, alpha), GR_PackColourAlpha(c2, alpha),
                                 GR_PackColourAlpha(c3, alpha), GR_PackColourAlpha(c4, alpha)};
    // The smaller threshold lets a slow rotation start earlier than in TextureDrawPart.
    return TexturePart(id, left, top, width, height, x, y, xscale, yscale, angle, colours,
                       kGeneralAngleThreshold);
}

// Whole tiles from the first start at or before the region's near edge:
// the start lands in (-tile, 0] of the origin, then moves on to the tile
// that reaches into the region (computed, not stepped, so a far-off
// position costs nothing).
double FirstTile(double start, double tile, double regionStart)
{
    // fmod keeps the sign of start, hence the shift below for positive results. With start 70,
    // tile 32 and a region from 100: 6 becomes -26, then ceil(126 / 32 - 1) = 3 tiles move it to
    // 70, whose tile ends at 102 and so reaches into the region.
    double s = std::fmod(start, tile);
    if (s > 0) s -= tile;
    if (regionStart > s + tile) s += std::ceil((regionStart - s) / tile - 1.0) * tile;
    while (regionStart > s + tile) s += tile;  // rounding of the division
    return s;
}

bool TextureDrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                      bool htiled, bool vtiled, float left, float top, float width, float height, uint32_t colour,
                      float alpha)
{
    CTextureEntry* t = GR_Texture_Entry(id);
    if (!t) return false;
    // Tiles advance by whole pixels while the quads keep their exact size: 10 pixels at scale 1.25
    // step by 12 and are drawn 12.5 wide, so neighbours overlap slightly and leave no gap.
    const double tw = std::trunc(t->imageWidth * static_cast<double>(xscale));
    const double th = std::trunc(t->imageHeight * static_cast<double>(yscale));
    // Written as a negated test so that NaN is refused along with zero and negative steps, which
    // would keep the loops below from ending.
    if (!(tw > 0) || !(th > 0)) return false;
    double cx = std::nearbyint(static_cast<double>(x));
    double cy = std::nearbyint(static_cast<double>(y));
    // Along an axis that is not tiled there is a single position. If that tile ends before the
    // region, there is nothing to draw, which counts as success.
    if (htiled) cx = FirstTile(cx, tw, left);
    else if (left > cx + tw) return true;
    if (vtiled) cy = FirstTile(cy, th, top);
    else if (top > cy + th) return true;
    const float w = t->imageWidth * xscale, h = t->imageHeight * yscale;
    const float ox = xorig * xscale, oy = yorig * yscale;
    // Rounded here, where the other draws by id cut off: alpha 0.5 gives 128 and not 127.
    const uint32_t k = GR_PackColourAlphaRounded(colour, alpha);
    const float u1 = t->imageWidth * t->texelWidth, v1 = t->imageHeight * t->texelHeight;
    const double right = static_cast<double>(left) + width, bottom = static_cast<double>(top) + height;
    for (double col = cx; col < right; col += tw) {
        for (double row = cy; row < bottom; row += th) {
            auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLEFAN, t->texture, kVertexFormatPCT, 4));
            // Tiles written before this one stay in the batch, so false can also mean a partly
            // drawn region.
            if (!v) return false;
            const float x0 = static_cast<float>(col) - ox, y0 = static_cast<float>(row) - oy;
            const float z = GR_GetDepth();
            v[0] = VertexPCT{0, 0, k, x0, y0, z};
            v[1] = VertexPCT{u1, 0, k, x0 + w, y0, z};
            v[2] = VertexPCT{u1, v1, k, x0 + w, y0 + h, z};
            v[3] = VertexPCT{0, v1, k, x0, y0 + h, z};
            // The loop bounds still apply to a single tile: one that starts at or beyond the far
            // edge is not drawn at all.
            if (!vtiled) break;
        }
        if (!htiled) break;
    }
    return true;
}

// ---- by texture-page entry

bool TPageDraw(TPAG_ENTRY* e, float x, float y)
{
    CTextureEntry* t = PageOf(e);
    if (!t) return false;
    RepairTarget(e);
    QuadCorner c[4];
    // The target offset puts the stored pixels at their place inside the sprite's full image, so
    // an entry with targetX 4 starts 4 pixels to the right of x.
    Place(c, x, y, e->targetX, e->targetY, e->targetX + e->targetWidth, e->targetY + e->targetHeight, 0,
          kAngleThreshold);
    MapSource(c, e, t);
    Colour(c, DrawWhite());
    return Emit(t->texture, c, kOrderA, true);
}

bool TPageDrawExt(TPAG_ENTRY* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha)
{
    CTextureEntry* t = PageOf(e);
    if (!t) return false;
    RepairTarget(e);
    // Offset and origin are combined before scaling: targetX 4 with xorig 16 and xscale 2 starts
    // 24 pixels left of the pivot.
    const float x0 = (e->targetX - xorig) * xscale, y0 = (e->targetY - yorig) * yscale;
    QuadCorner c[4];
    Place(c, x, y, x0, y0, x0 + e->targetWidth * xscale, y0 + e->targetHeight * yscale, angle, kAngleThreshold);
    MapSource(c, e, t);
    Colour(c, GR_PackColourAlpha(colour, alpha));
    return Emit(t->texture, c, kOrderA, true);
}

// Cuts the part's trimmed-away margin off: the pivot moves by the whole
// pixels cut, and (left, top) become offsets into the kept rectangle.
void ClipToTarget(const TPAG_ENTRY* e, float& left, float& top, float& width, float& height, float& x, float& y,
                  float xscale, float yscale, float angle)
{
    const float cs = std::cos(angle), sn = std::sin(angle);
    // With targetX 5, left 2, angle 0 and xscale 2, three pixels are cut: x moves by 6, width
    // shrinks by 3 and left becomes 0. A left of 10 lies inside the kept pixels and only becomes
    // 5. The width can fall to zero or below when the part lies wholly in the margin.
    if (left < e->targetX) {
        const float d = e->targetX - left;
        x += std::trunc(d * cs * xscale);
        y -= std::trunc(d * sn * yscale);
        width -= d;
        left = 0;
    } else {
        left -= e->targetX;
    }
    if (top < e->targetY) {
        const float d = e->targetY - top;
        x += std::trunc(d * sn * xscale);
        y += std::trunc(d * cs * yscale);
        height -= d;
        top = 0;
    } else {
        top -= e->targetY;
    }
}

bool TPageDrawPart(TPAG_ENTRY* e, float left, float top, float width, float height, float x, float y,
                   float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    CTextureEntry* t = PageOf(e);
    if (!t) return false;
    ClipToTarget(e, left, top, width, height, x, y, xscale, yscale, angle);
    // The far side is limited after the near one, since left now counts from the kept rectangle:
    // with targetWidth 20, left 15 and width 10 only 5 pixels remain.
    if (left + width > e->targetWidth) width = e->targetWidth - left;
    if (top + height > e->targetHeight) height = e->targetHeight - top;
    // A part that covers no kept pixels is a finished draw, not a failure. The target sizes are
    // tested here too because they are divisors just below.
    if (width <= 0 || height <= 0 || e->targetWidth == 0 || e->targetHeight == 0) return true;
    QuadCorner c[4];
    Place(c, x, y, 0, 0, width * xscale, height * yscale, angle, kAngleThreshold);
    // Source pixels per target pixel, for pages that store an image at another size than it is
    // drawn: 64 source pixels for 128 target pixels give 0.5, so a left of 20 samples from 10
    // pixels into the source.
    const float kx = static_cast<float>(e->sourceWidth) / e->targetWidth;
    const float ky = static_cast<float>(e->sourceHeight) / e->targetHeight;
    Map(c, (e->sourceX + kx * left) * t->texelWidth, (e->sourceY + ky * top) * t->texelHeight,
        (e->sourceX + kx * (left + width)) * t->texelWidth, (e->sourceY + ky * (top + height)) * t->texelHeight);
    Colour(c, GR_PackColourAlpha(colour, alpha));
    return Emit(t->texture, c, kOrderB, true);
}

bool TPageDrawGeneral(TPAG_ENTRY* e, float left, float top, float width, float height, float x, float y,
                      float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                      float alpha)
{
    CTextureEntry* t = PageOf(e);
    if (!t) return false;
    ClipToTarget(e, left, top, width, height, x, y, xscale, yscale, angle);
    width = std::fmin(static_cast<float>(e->targetWidth), width);
    height = std::fmin(static_cast<float>(e->targetHeight), height);
    QuadCorner c[4];
    Place(c, x, y, 0, 0, width * xscale, height * yscale, angle, kGeneralAngleThreshold);
    Map(c, (e->sourceX + left) * t->texelWidth, (e->sourceY + top) * t->texelHeight,
        (e->sourceX + left + width) * t->texelWidth, (e->sourceY + top + height) * t->texelHeight);
    // The four colours follow corner order, TL, TR, BR, BL, and share one alpha, which is rounded
    // here and not cut off.
    const uint32_t colours[4] = {c1, c2, c3, c4};
    for (int i = 0; i < 4; ++i) c[i].colour = GR_PackColourAlphaRounded(colours[i], alpha);
    return Emit(t->texture, c, kOrderA, true);
}

// The caller gives the final corner positions, clockwise from the top left, and the whole source
// rectangle is stretched over them. Target offset and size play no part, so the entry needs no
// repair here.
bool TPageDrawPos(TPAG_ENTRY* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                  uint32_t colour, float alpha)
{
    CTextureEntry* t = PageOf(e);
    if (!t) return false;
    QuadCorner c[4];
    c[TL].x = x1, c[TL].y = y1;
    c[TR].x = x2, c[TR].y = y2;
    c[BR].x = x3, c[BR].y = y3;
    c[BL].x = x4, c[BL].y = y4;
    MapSource(c, e, t);
    Colour(c, GR_PackColourAlpha(colour, alpha));
    return Emit(t->texture, c, kOrderA, true);
}

// The most tiles one call writes; beyond it the region is not a drawing.
constexpr int64_t kMaxTiles = int64_t{1} << 24;

int64_t TileCount(double extent, double step)
{
    // Two tiles more than the extent needs, because the first one may start almost two steps
    // before the edge. For extent 640 and step 64 this is trunc(703 / 64 + 2) = 12 tiles, 768
    // pixels, which still reaches 640 from a start near -128.
    const double n = std::trunc((extent + step - 1.0) / step + 2.0);
    // NaN fails the comparison and gives one tile instead of reaching the conversion to an
    // integer.
    if (!(n >= 1.0)) return 1;
    // Capped at one above the limit, so a count that is too large still fails the caller's test,
    // while the product of two capped counts fits easily in 64 bits.
    return n > static_cast<double>(kMaxTiles) ? kMaxTiles + 1 : static_cast<int64_t>(n);
}

bool TPageDrawTiled(TPAG_ENTRY* e, float xorig, float yorig, float x, float y, float xscale, float yscale,
                    bool htiled, bool vtiled, uint32_t colour, float alpha)
{
    // Refuses negative, tiny and NaN scales, so the steps cannot become so small that the tile
    // count explodes.
    if (!(xscale >= 0.0001f) || !(yscale >= 0.0001f)) return false;
    CTextureEntry* t = PageOf(e);
    if (!t) return false;
    const CullServices& cull = GR_GetCullServices();
    // With a camera that the cull service reports as not 2D, or with no tiling asked for, a single
    // ordinary quad is drawn in place of a pattern.
    if ((cull.cameraNot2D && cull.cameraNot2D()) || (!htiled && !vtiled))
        return TPageDrawExt(e, xorig, yorig, x, y, xscale, yscale, 0, colour, alpha);
    // Must come before the bounds are read, since the tiling below covers exactly the rectangle
    // they describe.
    GR_UpdateCullBounds();
    const IntBounds b = GR_GetCullBounds();
    // Tiles step by the bounding size, not by the smaller target size, so margins trimmed off the
    // image stay as gaps between the tiles.
    const double sw = static_cast<double>(e->boundingWidth) * xscale;
    const double sh = static_cast<double>(e->boundingHeight) * yscale;
    if (!(sw > 0) || !(sh > 0)) return true;
    double x0 = x, y0 = y;
    int64_t columns = 1, rows = 1;
    if (htiled) {
        // Keeps the phase of x but starts before the left edge: with x 100, left 0 and a step of
        // 64, fmod gives 36 and the start is -28. A negative remainder gives an earlier start,
        // never as much as two steps before the edge.
        x0 = std::fmod(x0 - b.left, sw) + b.left - sw;
        columns = TileCount(static_cast<double>(b.right) - b.left, sw);
    }
    if (vtiled) {
        y0 = std::fmod(y0 - b.top, sh) + b.top - sh;
        rows = TileCount(static_cast<double>(b.bottom) - b.top, sh);
    }
    if (columns * rows > kMaxTiles) return false;
    const float tw = e->targetWidth * xscale, th = e->targetHeight * yscale;
    const float ox = (e->targetX - xorig) * xscale, oy = (e->targetY - yorig) * yscale;
    const float u0 = e->sourceX * t->texelWidth, v0 = e->sourceY * t->texelHeight;
    const float u1 = (e->sourceX + e->sourceWidth) * t->texelWidth;
    const float v1 = (e->sourceY + e->sourceHeight) * t->texelHeight;
    const uint32_t k = GR_PackColourAlpha(colour, alpha);
    // Ids and depth are read once, since they hold for the whole pattern and the loop may run
    // millions of times.
    const bool ids = CornerIdsOn();
    const float z = GR_GetDepth();
    // Reserved in runs of whole quads that one batch can hold, so a row
    // wider than a batch is split too and every run makes progress.
    const int64_t perRun = VertexBuilder_GetMaxBatch() / 6;
    const int64_t total = columns * rows;
    VertexPCT* v = nullptr;
    int64_t left = 0;
    for (int64_t n = 0; n < total; ++n) {
        // With room for 1000 quads in a batch, 2500 tiles are reserved as 1000, 1000 and 500. The
        // vertex pointer is valid only for its own run, so each run gets a new one.
        if (left == 0) {
            left = total - n < perRun ? total - n : perRun;
            v = static_cast<VertexPCT*>(
                VertexBuilder_Alloc(PR_TRIANGLELIST, t->texture, kVertexFormatPCT, static_cast<int32_t>(left * 6)));
            if (!v) return false;
        }
        // Tiles are numbered row by row: with 12 columns, tile 27 is row 2, column 3.
        const int64_t i = n / columns, j = n % columns;
        QuadCorner c[4];
        // Computed from the tile's index in double precision, not by adding steps, so rounding
        // errors do not build up across a wide region.
        const float px = static_cast<float>(x0 + static_cast<double>(j) * sw) + ox;
        const float py = static_cast<float>(y0 + static_cast<double>(i) * sh) + oy;
        Place(c, px, py, 0, 0, tw, th, 0, kAngleThreshold);
        Map(c, u0, v0, u1, v1);
        for (int q = 0; q < 6; ++q) {
            const QuadCorner& p = c[kOrderC[q]];
            *v++ = VertexPCT{p.u, p.v, ids ? WithCornerId(k, kOrderC[q]) : k, p.x, p.y, z};
        }
        --left;
    }
    return true;
}

// Takes finished values: corners are x, y pairs in the order TL, TR, BR, BL, u and v are texture
// fractions and not pixels, and the colours already carry their alpha. Corner ids are left out.
bool GlyphQuad(int32_t id, const float corners[8], float u0, float v0, float u1, float v1,
               const uint32_t colours[4])
{
    CTextureEntry* t = GR_Texture_Entry(id);
    if (!t) return false;
    QuadCorner c[4];
    for (int i = 0; i < 4; ++i) c[i].x = corners[2 * i], c[i].y = corners[2 * i + 1], c[i].colour = colours[i];
    Map(c, u0, v0, u1, v1);
    return Emit(t->texture, c, kOrderA, false);
}

}  // namespace

// Sets only the drawing members and leaves the others alone, so the caller can fill in the table's
// functions in the same struct before this call.
void TexturedQuad_FillServices(QuadServices& s)
{
    s.textureDraw = TextureDraw;
    s.tpageDraw = TPageDraw;
    s.textureDrawExt = TextureDrawExt;
    s.tpageDrawExt = TPageDrawExt;
    s.textureDrawPart = TextureDrawPart;
    s.tpageDrawPart = TPageDrawPart;
    s.textureDrawGeneral = TextureDrawGeneral;
    s.tpageDrawGeneral = TPageDrawGeneral;
    s.tpageDrawPos = TPageDrawPos;
    s.textureDrawTiled = TextureDrawTiled;
    s.tpageDrawTiled = TPageDrawTiled;
    s.glyphQuad = GlyphQuad;
}
