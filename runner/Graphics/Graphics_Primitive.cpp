/*
 * Draws the 2D shapes and the primitive a caller builds vertex by vertex. The public shape
 * functions settle the colours, then pass the geometry to a shared core or write it themselves,
 * straight into space taken from the vertex batch; when no space is given, that piece is not
 * drawn. Round shapes read cosine and sine tables that are filled on first use or when the
 * precision is set. The user primitive is different: its vertices gather in a static store between
 * begin and end, and are copied to the batch at the end.
 */
#include "Graphics/Graphics_Primitive.h"

#include <algorithm>
#include <cmath>

#include "Graphics/Graphics_Clear.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"

namespace {

// Shift added to shape coordinates on their way to the batch. The cores add it themselves, so
// callers must pass unshifted values. Filled rectangles apply it to the right and bottom edges
// alone, and user vertices do not get it.
constexpr float kOffsetX = 1.0f;
constexpr float kOffsetY = 1.0f;
constexpr float kPi = 3.1415927f;

int32_t g_precision = 24;
// Index g_precision is used too, to close the circle, so the largest precision of 64 needs at
// least 65 entries.
float g_cos[66];
float g_sin[66];

// State of the primitive between Draw_PrimitiveBegin and Draw_PrimitiveEnd. Texture coordinates
// are stored already mapped to the page, so entry and the page size matter while vertices are
// added and not at the end.
struct UserPrimitive {
    VertexPCT vertices[kUserPrimitiveSize];
    int32_t count = 0;
    int32_t kind = 0;
    int32_t texture = -1;
    const TPAG_ENTRY* entry = nullptr;
    float pageWidth = 1.0f, pageHeight = 1.0f;
};
UserPrimitive g_user;

bool g_tablesReady = false;

void EnsureTables()
{
    // Without this the tables would still hold zeros and round shapes would collapse to points. A
    // precision set earlier has already marked the tables ready, so the default does not replace
    // it.
    if (!g_tablesReady) Draw_SetCirclePrecisionDefault();
}

// The caller has to fill all of the count vertices it asks for and must check for null first.
VertexPC* AllocPC(int32_t kind, int32_t count)
{
    return static_cast<VertexPC*>(VertexBuilder_Alloc(kind, nullptr, kVertexFormatPC, count));
}

VertexPCT* AllocPCT(int32_t kind, int32_t count)
{
    return static_cast<VertexPCT*>(VertexBuilder_Alloc(kind, nullptr, kVertexFormatPCT, count));
}

// Depth is read when the vertex is written, so a shape takes the depth current at the time of the
// draw call.
void Put(VertexPC& v, float x, float y, uint32_t colour) { v = VertexPC{x, y, GR_GetDepth(), colour}; }

// Untextured layout on the white texture: u and v have no effect, but are
// written (0) so no stale bytes of the staging area reach the sampler.
void Put(VertexPCT& v, float x, float y, uint32_t colour)
{
    v.u = v.v = 0;
    v.colour = colour;
    v.x = x;
    v.y = y;
    v.z = GR_GetDepth();
}

// Gives a caller's colour the alpha byte of the current draw colour, as the colour variants of the
// shapes have no alpha argument.
uint32_t WithDrawAlpha(uint32_t colour)
{
    return Colour_MergeAlpha(colour, Draw_GetColourWord() >> 24);
}

bool IsWhole(float f) { return f == std::trunc(f); }

// Fits the ellipse into the box of the two corners, which may come in either order because the
// radii use fabs. For (0, 0) to (10, 6) the shifted centre is (6, 4) and the radii are 5 and 3. An
// outline ignores the centre colour.
void EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    EnsureTables();
    const float X1 = x1 + kOffsetX, Y1 = y1 + kOffsetY, X2 = x2 + kOffsetX, Y2 = y2 + kOffsetY;
    const float cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
    const float rx = std::fabs(X1 - X2) / 2, ry = std::fabs(Y1 - Y2) / 2;
    const int32_t p = g_precision;
    if (outline) {
        // One point more than the precision, so the strip returns to its start.
        VertexPC* v = AllocPC(PR_LINESTRIP, p + 1);
        if (!v) return;
        for (int32_t i = 0; i <= p; ++i) Put(v[i], g_cos[i] * rx + cx, g_sin[i] * ry + cy, edge);
        return;
    }
    // Separate triangles from the centre to each edge segment: 72 vertices at precision 24.
    VertexPC* v = AllocPC(PR_TRIANGLELIST, 3 * p);
    if (!v) return;
    for (int32_t i = 0; i < p; ++i) {
        Put(v[3 * i], cx, cy, centre);
        Put(v[3 * i + 1], g_cos[i] * rx + cx, g_sin[i] * ry + cy, edge);
        Put(v[3 * i + 2], g_cos[i + 1] * rx + cx, g_sin[i + 1] * ry + cy, edge);
    }
}

void RoundRectCore(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t centre,
                   uint32_t edge, bool outline)
{
    EnsureTables();
    const float X1 = x1 + kOffsetX, Y1 = y1 + kOffsetY, X2 = x2 + kOffsetX, Y2 = y2 + kOffsetY;
    const float w = std::fabs(X2 - X1), h = std::fabs(Y2 - Y1);
    const float cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
    // The radius arguments span both corners of a side, so each corner gets half. With a width of
    // 100 and xradius 10, a is 5 and the corner centres lie 45 from the middle. Limiting to the
    // width keeps dx from going below zero; a larger radius just makes that side fully round.
    const float a = std::min(w, xradius) / 2, b = std::min(h, yradius) / 2;
    const float dx = w / 2 - a, dy = h / 2 - b;
    const int32_t p = g_precision;
    // The centre, four quarter arcs of p / 4 + 1 points and one closing point make p + 6. At
    // precision 24 that is 1 + 28 + 1 = 30.
    VertexPCT* v = AllocPCT(outline ? PR_LINESTRIP : PR_TRIANGLEFAN, p + 6);
    if (!v) return;
    Put(v[0], cx, cy, centre);
    // Corner centres in the order in which the table angles pass them: both offsets positive, then
    // x negative, both negative, and y negative.
    const float kx[4] = {cx + dx, cx - dx, cx - dx, cx + dx};
    const float ky[4] = {cy + dy, cy + dy, cy - dy, cy - dy};
    int32_t n = 1;
    for (int32_t q = 0; q < 4; ++q)
        for (int32_t i = q * p / 4; i <= (q + 1) * p / 4; ++i)
            Put(v[n++], kx[q] + g_cos[i] * a, ky[q] + g_sin[i] * b, edge);
    v[n] = v[1];
    // An outline must not start with a line from the centre, so the first point is doubled
    // instead.
    if (outline) v[0] = v[1];
}

void SortedRoundRect(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t centre,
                     uint32_t edge, bool outline)
{
    const float left = std::min(x1, x2), top = std::min(y1, y2);
    float right = std::max(x1, x2), bottom = std::max(y1, y2);
    // Whole right and bottom edges move outwards by a hundredth, so 20 becomes 20.01 before the
    // core adds its shift. The corners must be sorted first, or the wrong edge would be moved.
    if (IsWhole(right)) right += 0.01f;
    if (IsWhole(bottom)) bottom += 0.01f;
    RoundRectCore(left, top, right, bottom, xradius, yradius, centre, edge, outline);
}

void TriangleCore(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                  uint32_t c3, bool outline)
{
    x1 += kOffsetX, x2 += kOffsetX, x3 += kOffsetX;
    y1 += kOffsetY, y2 += kOffsetY, y3 += kOffsetY;
    VertexPCT* v = AllocPCT(outline ? PR_LINESTRIP : PR_TRIANGLELIST, outline ? 4 : 3);
    if (!v) return;
    Put(v[0], x1, y1, c1);
    Put(v[1], x2, y2, c2);
    Put(v[2], x3, y3, c3);
    // A line strip does not close itself, so the first corner is repeated.
    if (outline) Put(v[3], x1, y1, c1);
}

// Draws a thick line as a quad whose colour runs from c1 at the start to c2 at the end.
void LineWidthCore(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // The perpendicular is found by dividing by the length, so a line without length draws
    // nothing, whatever its width.
    if (length == 0.0f) return;
    x1 += kOffsetX, x2 += kOffsetX, y1 += kOffsetY, y2 += kOffsetY;
    const float half = width * 0.5f;
    // Half the width, turned at right angles to the line. For (0, 0) to (10, 0) with width 4, px
    // is 0 and py is 2, so the shifted quad spans x 1 to 11 and y -1 to 3.
    const float px = (y2 - y1) * half / length, py = (x2 - x1) * half / length;
    VertexPC* v = AllocPC(PR_TRIANGLEFAN, 4);
    if (!v) return;
    Put(v[0], x1 - px, y1 + py, c1);
    Put(v[1], x2 - px, y2 + py, c2);
    Put(v[2], x2 + px, y2 - py, c2);
    Put(v[3], x1 + px, y1 - py, c1);
}

void LineCore(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    VertexPC* v = AllocPC(PR_LINELIST, 2);
    if (!v) return;
    Put(v[0], x1 + kOffsetX, y1 + kOffsetY, c1);
    Put(v[1], x2 + kOffsetX, y2 + kOffsetY, c2);
}

void UserVertex(float x, float y, float u, float v, uint32_t colour, bool mapped)
{
    // Vertices beyond the store are dropped silently; unlike the 3D builder, this one does not
    // send a part and go on.
    if (g_user.count >= kUserPrimitiveSize) return;
    if (mapped && g_user.entry) {
        const TPAG_ENTRY* e = g_user.entry;
        // The entry's fields are read as signed 16-bit values. For a region 32 wide at sourceX 64
        // on a page of 128, u = 0.5 becomes (16 + 64) / 128 = 0.625.
        u = (u * static_cast<float>(static_cast<int16_t>(e->targetWidth)) +
             static_cast<float>(static_cast<int16_t>(e->sourceX))) / g_user.pageWidth;
        v = (v * static_cast<float>(static_cast<int16_t>(e->targetHeight)) +
             static_cast<float>(static_cast<int16_t>(e->sourceY))) / g_user.pageHeight;
    }
    g_user.vertices[g_user.count++] = VertexPCT{u, v, colour, x, y, GR_GetDepth()};
}

// Vertices of the whole primitives among n of a kind; 0 for an unknown kind.
int32_t WholeVertices(int32_t kind, int32_t n)
{
    switch (kind) {
    case PR_POINTLIST: return n;
    case PR_LINELIST: return n / 2 * 2;
    case PR_LINESTRIP: return n >= 2 ? n : 0;
    case PR_TRIANGLELIST: return n / 3 * 3;
    case PR_TRIANGLESTRIP:
    case PR_TRIANGLEFAN: return n >= 3 ? n : 0;
    default: return 0;
    }
}

}  // namespace

// ---- circle precision ---------------------------------------------------------------------

void Draw_SetCirclePrecision(int32_t count)
{
    // Limited to 4 to 64, then rounded down to a multiple of 4, which the quarter arcs of the
    // rounded rectangle need: 30 becomes 28 and 100 becomes 64.
    g_precision = std::clamp(count, 4, 64) / 4 * 4;
    // The last entry is a full turn, so shapes can read index i + 1 without wrapping.
    for (int32_t i = 0; i <= g_precision; ++i) {
        const float angle = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(g_precision);
        g_cos[i] = static_cast<float>(std::cos(static_cast<double>(angle)));
        g_sin[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
    }
    g_tablesReady = true;
}

void Draw_SetCirclePrecisionDefault() { Draw_SetCirclePrecision(24); }
int32_t Draw_GetCirclePrecision() { return g_precision; }

// ---- colours ------------------------------------------------------------------------------

uint32_t Colour_AlphaToByte(float alpha) { return GR_PackColourAlpha(0, alpha) >> 24; }

uint32_t Colour_Lerp(uint32_t a, uint32_t b, float amount)
{
    // The same arithmetic as the merge of two colours: one home for it.
    return Colour_Merge(a, b, amount);
}

// ---- clears -------------------------------------------------------------------------------

void Draw_Clear(uint32_t colourWord)
{
    // Shapes still waiting in the batch belong before the clear; left there, they would appear on
    // top of it.
    VertexBuilder_Flush();
    GR_Clear(colourWord, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH_STENCIL);
}

// The alpha byte is combined with OR, so colour must come with its top byte zero.
void Draw_ClearAlpha(uint32_t colour, float alpha) { Draw_Clear(colour | (Colour_AlphaToByte(alpha) << 24)); }

// ---- shapes -------------------------------------------------------------------------------

void Draw_Point(float x, float y) { Draw_PointColour(x, y, Draw_GetColour()); }

void Draw_PointColour(float x, float y, uint32_t colour)
{
    if (VertexPC* v = AllocPC(PR_POINTLIST, 1)) Put(v[0], x + kOffsetX, y + kOffsetY, WithDrawAlpha(colour));
}

void Draw_Line(float x1, float y1, float x2, float y2)
{
    const uint32_t c = Draw_GetColourWord();
    LineCore(x1, y1, x2, y2, c, c);
}

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    LineCore(x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    const uint32_t c = Draw_GetColourWord();
    LineWidthCore(x1, y1, x2, y2, width, c, c);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    LineWidthCore(x1, y1, x2, y2, width, WithDrawAlpha(c1), WithDrawAlpha(c2));
}

void Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    if (length == 0.0f) return;
    // The head is never longer than the line itself.
    const float s = std::min(size, length);
    const float g = (x2 - x1) * s / length, h = (y2 - y1) * s / length;
    const uint32_t c = Draw_GetColourWord();
    // LineCore adds the shift on its own, so x2 and y2 are shifted for the head after this call.
    LineCore(x1, y1, x2, y2, c, c);
    x2 += kOffsetX, y2 += kOffsetY;
    VertexPCT* v = AllocPCT(PR_TRIANGLELIST, 3);
    if (!v) return;
    // The base of the head lies s behind the tip and reaches s / 3 to either side. For (0, 0) to
    // (30, 0) with size 9, the tip is at (31, 1) and the base corners are at (22, 4) and (22, -2).
    Put(v[0], x2 - g - h / 3, y2 - h + g / 3, c);
    Put(v[1], x2, y2, c);
    Put(v[2], x2 - g + h / 3, y2 - h - g / 3, c);
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const uint32_t c = Draw_GetColourWord();
    TriangleCore(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline)
{
    TriangleCore(x1, y1, x2, y2, x3, y3, WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3), outline);
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    // Sorting comes first so that the shift below goes to the true right and bottom edges.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const uint32_t c = Draw_GetColourWord();
    // Makes the second corner inclusive for a fill: 0 to 9 covers 0 to 10, ten units. An outline
    // shifts the left and top edges as well.
    const float r = x2 + kOffsetX, b = y2 + kOffsetY;
    if (outline) {
        const float l = x1 + kOffsetX, t = y1 + kOffsetY;
        VertexPCT* v = AllocPCT(PR_LINESTRIP, 5);
        if (!v) return;
        Put(v[0], l, t, c);
        Put(v[1], r, t, c);
        Put(v[2], r, b, c);
        Put(v[3], l, b, c);
        Put(v[4], l, t, c);
        // The corners are drawn again as points, so they do not depend on how the ends of lines
        // are rasterised.
        VertexPCT* p = AllocPCT(PR_POINTLIST, 4);
        if (!p) return;
        Put(p[0], l, t, c);
        Put(p[1], r, t, c);
        Put(p[2], r, b, c);
        Put(p[3], l, b, c);
        return;
    }
    VertexPCT* v = AllocPCT(PR_TRIANGLELIST, 6);
    if (!v) return;
    Put(v[0], x1, y1, c);
    Put(v[1], r, y1, c);
    Put(v[2], r, b, c);
    Put(v[3], r, b, c);
    Put(v[4], x1, b, c);
    Put(v[5], x1, y1, c);
}

// Colours go clockwise from the top left corner and take the draw alpha. For x from 0 to 9 the
// right edge becomes 10 and, being whole, then 10.01.
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, bool outline)
{
    x2 += kOffsetX;
    y2 += kOffsetY;
    const float left = std::min(x1, x2), top = std::min(y1, y2);
    float right = std::max(x1, x2), bottom = std::max(y1, y2);
    if (IsWhole(right)) right += 0.01f;
    if (IsWhole(bottom)) bottom += 0.01f;
    // Both kinds use the same five vertices. The last closes the outline; in the fan it adds a
    // triangle with no area.
    VertexPCT* v = AllocPCT(outline ? PR_LINESTRIP : PR_TRIANGLEFAN, 5);
    if (!v) return;
    Put(v[0], left, top, WithDrawAlpha(c1));
    Put(v[1], right, top, WithDrawAlpha(c2));
    Put(v[2], right, bottom, WithDrawAlpha(c3));
    Put(v[3], left, bottom, WithDrawAlpha(c4));
    Put(v[4], left, top, WithDrawAlpha(c1));
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    const uint32_t c = Draw_GetColourWord();
    EllipseCore(x1, y1, x2, y2, c, c, outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    EllipseCore(x1, y1, x2, y2, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

void Draw_Circle(float x, float y, float radius, bool outline)
{
    const uint32_t c = Draw_GetColourWord();
    // Passes the box around the circle, so after the core's shift the centre is drawn at (x + 1, y
    // + 1).
    EllipseCore(x - radius, y - radius, x + radius, y + radius, c, c, outline);
}

void Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline)
{
    EllipseCore(x - radius, y - radius, x + radius, y + radius, WithDrawAlpha(centre), WithDrawAlpha(edge),
                outline);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float xradius, float yradius, bool outline)
{
    const uint32_t c = Draw_GetColourWord();
    SortedRoundRect(x1, y1, x2, y2, xradius, yradius, c, c, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xradius, float yradius, uint32_t centre,
                          uint32_t edge, bool outline)
{
    SortedRoundRect(x1, y1, x2, y2, xradius, yradius, WithDrawAlpha(centre), WithDrawAlpha(edge), outline);
}

// Amount is a percentage and is clamped to 0 to 100. Directions 1, 2 and 3 fill from the right,
// top and bottom; other values fill from the left.
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder)
{
    if (showBack) Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
    // Drawn before the early return, so an empty bar still has its border. It is drawn again at
    // the end because the bar covers part of it.
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
    amount = std::clamp(amount, 0.0f, 100.0f);
    if (amount == 0.0f) return;
    const float f = amount / 100.0f;
    float bx1 = x1, by1 = y1, bx2 = x2, by2 = y2;
    switch (direction) {
    // Moves the edge opposite the one the bar grows from. For x from 0 to 100 and an amount of 25,
    // direction 1 gives a bar from 75 to 100.
    case 1: bx1 = x2 - (x2 - x1) * f; break;
    case 2: by2 = y1 + (y2 - y1) * f; break;
    case 3: by1 = y2 - (y2 - y1) * f; break;
    default: bx2 = x1 + (x2 - x1) * f; break;
    }
    // Two blends meet at 50, where the bar has exactly the middle colour's weight: 25 is halfway
    // from minimum to middle and 75 halfway from middle to maximum.
    const uint32_t bar = amount > 50.0f ? Colour_Lerp(midColour, maxColour, (amount - 50.0f) / 50.0f)
                                        : Colour_Lerp(minColour, midColour, amount / 50.0f);
    Draw_RectangleColour(bx1, by1, bx2, by2, bar, bar, bar, bar, false);
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void Draw_Button(float x1, float y1, float x2, float y2, int32_t up)
{
    // Just the value 1 counts as raised; others swap the light and dark edges.
    const uint32_t light = up == 1 ? 0xFFFFFF : 0x808080;
    const uint32_t dark = up == 1 ? 0x808080 : 0xFFFFFF;
    Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, false);
    Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, false);
    // The face goes on last, in the draw colour, and leaves a border of the two triangles visible
    // around it.
    Draw_Rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, false);
}

// ---- the user primitive -------------------------------------------------------------------

void Draw_PrimitiveBegin(int32_t kind, TextureRef texture)
{
    // Starting again discards vertices that were never ended.
    g_user.count = 0;
    g_user.kind = kind;
    g_user.texture = -1;
    g_user.entry = nullptr;
    g_user.pageWidth = g_user.pageHeight = 1.0f;
    // An entry takes priority over an id. If neither is usable the texture stays -1 and
    // coordinates are not mapped.
    if (texture.entry) {
        g_user.entry = texture.entry;
        g_user.texture = texture.entry->texturePage;
        if (const CTexture* t = GR_Texture_GetTexture(g_user.texture)) {
            g_user.pageWidth = static_cast<float>(t->width);
            g_user.pageHeight = static_cast<float>(t->height);
        }
        // UserVertex divides by these, so they must not be zero.
        if (g_user.pageWidth <= 0 || g_user.pageHeight <= 0) g_user.pageWidth = g_user.pageHeight = 1.0f;
    } else if (GR_Texture_Entry(texture.id)) {
        g_user.texture = texture.id;
    }
}

void Draw_Vertex(float x, float y) { UserVertex(x, y, 0, 0, Draw_GetColourWord(), false); }

void Draw_VertexColour(float x, float y, uint32_t colour, float alpha)
{
    // Uses the alpha given here and not the draw alpha, unlike the colour variants of the shapes.
    UserVertex(x, y, 0, 0, Colour_MergeAlpha(colour, Colour_AlphaToByte(alpha)), false);
}

void Draw_VertexTexture(float x, float y, float u, float v) { UserVertex(x, y, u, v, Draw_GetColourWord(), true); }

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha)
{
    UserVertex(x, y, u, v, Colour_MergeAlpha(colour, Colour_AlphaToByte(alpha)), true);
}

// Sends the whole primitives and leaves out trailing vertices that do not complete one. False
// means that nothing was sent: an unknown kind, too few vertices or no space in the batch. The
// store is kept, so the count stays readable until the next begin.
bool Draw_PrimitiveEnd()
{
    const int32_t n = WholeVertices(g_user.kind, g_user.count);
    if (n < 1) return false;
    auto* v = static_cast<VertexPCT*>(
        VertexBuilder_Alloc(g_user.kind, GR_Texture_GetTexture(g_user.texture), kVertexFormatPCT, n));
    if (!v) return false;
    std::copy(g_user.vertices, g_user.vertices + n, v);
    return true;
}

// Counts the vertices stored, including those that Draw_PrimitiveEnd leaves out as incomplete.
int32_t Draw_PrimitiveCount() { return g_user.count; }
