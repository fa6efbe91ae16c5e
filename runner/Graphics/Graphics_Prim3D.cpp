/*
 * Collects 3D vertices in one static store and hands them on as a primitive, to the sink if one is
 * set and to the vertex batch otherwise. Begin picks the kind, texture and capacity, each writer
 * passes through Put, and End sends what is left. When a primitive outgrows the store, Put sends
 * the full store and carries over the vertices that join the two parts. The shape functions run
 * the same path inside a guard that turns texture repeat on, so they overwrite any primitive still
 * being collected.
 */
#include "Graphics/Graphics_Prim3D.h"

#include <algorithm>
#include <cmath>

#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"

namespace {

int32_t g_kind = 0;
int32_t g_count = 0;
int32_t g_capacity = kPrimStoreSize;
VertexPNCT g_store[kPrimStoreSize];
// Stays -1 when Begin is given neither a page entry nor an id found in the texture table.
int32_t g_texture = -1;
// Borrowed from the caller's TextureRef and read again for each mapped vertex, so it must stay
// valid until the last one is added.
const TPAG_ENTRY* g_entry = nullptr;
float g_pageWidth = 1, g_pageHeight = 1;
PrimitiveSink g_sink = nullptr;

int32_t CapacityOf(int32_t kind)
{
    // 999 is a multiple of 3, so a full store ends on a whole triangle and the default case of
    // Restart can begin again from zero. Line lists get the same from the even 1000. An unknown
    // kind gets 0, which makes Put drop its vertices.
    if (kind == PR_TRIANGLELIST) return 999;
    return kind >= PR_POINTLIST && kind <= PR_TRIANGLEFAN ? kPrimStoreSize : 0;
}

uint32_t DrawColour() { return GR_PackColourAlpha(Draw_GetColour(), Draw_GetAlpha()) & ~1u; }

// Alpha is clamped and then truncated to a byte: 0.5 gives 127.5, stored as 0x7F. Bits above the
// low 24 of the given colour are discarded.
uint32_t Given(uint32_t colour, float alpha)
{
    const float a = std::clamp(alpha, 0.0f, 1.0f);
    return (colour & 0xFFFFFF) | 1u | static_cast<uint32_t>(a * 255.0f) << 24;
}

// Leaves g_count and the store untouched, because Restart still needs the old vertices and
// GR_Prim_Count and GR_Prim_Vertices can be read after End.
void Send()
{
    if (g_kind < PR_POINTLIST || g_kind > PR_TRIANGLEFAN || g_count == 0) return;
    if (g_sink) {
        // The sink gets a pointer into the static store, which later vertices overwrite, so it
        // must copy what it wants to keep. A primitive longer than the store reaches it in several
        // calls.
        g_sink(g_kind, g_count, g_store);
        return;
    }
    CTexture* texture = GR_Texture_GetTexture(g_texture);
    if (auto* v = static_cast<VertexPNCT*>(VertexBuilder_Alloc(g_kind, texture, kVertexFormatPNCT, g_count)))
        std::copy(g_store, g_store + g_count, v);
}

// Sends a full store and starts it again with what the primitive needs.
void Restart()
{
    Send();
    const int32_t n = g_count;
    switch (g_kind) {
    case PR_LINESTRIP:
        g_store[0] = g_store[n - 1];
        g_count = 1;
        break;
    case PR_TRIANGLESTRIP:
        // After an even count the next triangle has even parity, so the last two vertices can
        // start a new strip with the same winding. This is the branch taken with a store of 1000.
        if (n % 2 == 0) {
            g_store[0] = g_store[n - 2];
            g_store[1] = g_store[n - 1];
            g_count = 2;
        } else {
            // After an odd count the next triangle has odd parity. Storing a, a, b makes an empty
            // first triangle, so the next real one, a, b and the new vertex, falls on the odd
            // place and keeps its winding. Both are copied first, as the writes could overlap
            // their sources in a very short store.
            const VertexPNCT a = g_store[n - 2], b = g_store[n - 1];
            g_store[0] = g_store[1] = a;
            g_store[2] = b;
            g_count = 3;
        }
        break;
    case PR_TRIANGLEFAN:
        // The hub of the fan is already in slot 0, so just the last rim vertex has to move.
        g_store[1] = g_store[n - 1];
        g_count = 2;
        break;
    default:
        g_count = 0;
        break;
    }
}

// Turns coordinates relative to the entry into page coordinates. With targetWidth 64, sourceX 128
// and a page 256 wide, u = 0.5 becomes (32 + 128) / 256 = 0.625. Without an entry the coordinates
// already refer to the whole texture and stay as they are.
void Map(float& u, float& v)
{
    if (!g_entry) return;
    u = (static_cast<float>(g_entry->targetWidth) * u + static_cast<float>(g_entry->sourceX)) / g_pageWidth;
    v = (static_cast<float>(g_entry->targetHeight) * v + static_cast<float>(g_entry->sourceY)) / g_pageHeight;
}

void Put(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v, bool mapped)
{
    if (g_capacity <= 0) return;
    // The store is sent when one more vertex arrives, not at the moment it fills. A primitive of
    // exactly 1000 points therefore goes out once, from End.
    if (g_count >= g_capacity) Restart();
    if (mapped) Map(u, v);
    g_store[g_count++] = VertexPNCT{x, y, z, nx, ny, nz, colour, u, v};
}

// Every shape draws with texture repeat on, then puts it back.
struct RepeatOn {
    bool saved;
    RepeatOn() : saved(GPUState_GetTexRepeat())
    {
        // Vertices batched earlier must be drawn before the state changes, or they would be drawn
        // with repeat on.
        VertexBuilder_Flush();
        GPUState_SetTexRepeatAll(true);
    }
    ~RepeatOn()
    {
        // The shape's own vertices have to leave the batch while repeat is still on.
        VertexBuilder_Flush();
        GPUState_SetTexRepeatAll(saved);
    }
};

// Unit circle shared by the round shapes. The entry at index steps repeats the start angle a full
// turn later, which closes the ring, so 128 steps need 129 entries. Fewer than 3 steps are raised
// to 3.
struct Circle {
    int32_t steps;
    float c[129], s[129];
    explicit Circle(int32_t n) : steps(std::clamp(n, 3, 128))
    {
        for (int32_t j = 0; j <= steps; ++j) {
            const float a = static_cast<float>(j) * 2.0f * 3.1415927f / static_cast<float>(steps);
            c[j] = std::cos(a);
            s[j] = std::sin(a);
        }
    }
};

void BottomFan(const Circle& k, float cx, float cy, float z1, float rx, float ry, TextureRef texture)
{
    const uint32_t colour = DrawColour();
    GR_Prim_Begin(PR_TRIANGLEFAN, texture);
    Put(cx, cy, z1, 0, 0, -1, colour, 0, 0, true);
    // Runs round the circle backwards, so the winding is opposite to that of the top cap and
    // matches the normal pointing to -z.
    for (int32_t j = k.steps; j >= 0; --j) Put(cx + k.c[j] * rx, cy + k.s[j] * ry, z1, 0, 0, -1, colour, 0, 0, true);
    GR_Prim_End();
}

}  // namespace

void GR_Prim_SetSink(PrimitiveSink sink) { g_sink = sink; }

void GR_Prim_Begin(int32_t kind, TextureRef texture)
{
    // Vertices of a primitive that was begun but not ended are discarded here.
    g_count = 0;
    g_kind = kind;
    g_texture = -1;
    g_entry = nullptr;
    g_pageWidth = g_pageHeight = 1;
    // A page entry wins over an id, and just the entry causes coordinates to be mapped.
    if (texture.entry) {
        g_entry = texture.entry;
        g_texture = texture.entry->texturePage;
        if (const CTexture* t = GR_Texture_GetTexture(g_texture)) {
            g_pageWidth = static_cast<float>(t->width);
            g_pageHeight = static_cast<float>(t->height);
        }
        // Map divides by the page size, so a missing or empty size falls back to 1.
        if (g_pageWidth <= 0 || g_pageHeight <= 0) g_pageWidth = g_pageHeight = 1;
    } else if (GR_Texture_Entry(texture.id)) {
        g_texture = texture.id;
    }
    g_capacity = CapacityOf(kind);
}

// The draw colour is read for each vertex, so changing it between two calls gives them different
// colours.
void GR_Prim_Vertex(float x, float y, float z) { Put(x, y, z, 0, 0, 0, DrawColour(), 0, 0, false); }

void GR_Prim_VertexColour(float x, float y, float z, uint32_t colour, float alpha)
{
    Put(x, y, z, 0, 0, 0, Given(colour, alpha), 0, 0, false);
}

void GR_Prim_VertexNormal(float x, float y, float z, float nx, float ny, float nz)
{
    Put(x, y, z, nx, ny, nz, DrawColour(), 0, 0, false);
}

void GR_Prim_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float alpha)
{
    Put(x, y, z, nx, ny, nz, Given(colour, alpha), 0, 0, false);
}

void GR_Prim_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    Put(x, y, z, nx, ny, nz, DrawColour(), u, v, true);
}

void GR_Prim_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                       uint32_t colour, float alpha)
{
    Put(x, y, z, nx, ny, nz, Given(colour, alpha), u, v, true);
}

void GR_Prim_VertexTexture(float x, float y, float z, float u, float v)
{
    Put(x, y, z, 0, 0, 0, DrawColour(), u, v, true);
}

void GR_Prim_VertexTextureColour(float x, float y, float z, float u, float v, uint32_t colour, float alpha)
{
    Put(x, y, z, 0, 0, 0, Given(colour, alpha), u, v, true);
}

void GR_Prim_End() { Send(); }
int32_t GR_Prim_Count() { return g_count; }
const VertexPNCT* GR_Prim_Vertices() { return g_store; }

// Sends 36 vertices, six for each face, so that each face has its own flat normal. The normals are
// constants and point outwards when x1 < x2, y1 < y2 and z1 < z2.
void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr, float vr)
{
    RepeatOn repeat;
    GR_Prim_Begin(PR_TRIANGLELIST, texture);
    const uint32_t colour = DrawColour();
    struct Face {
        float n[3];
        float c[4][3];
        float t[4][2];
    };
    // Corner coordinates in the order of the face table. The second corner of most faces moves
    // along y or z, which is v; the second corner of the z2 face moves along x, so that face needs
    // table b, where u changes first.
    const float a[4][2] = {{0, 0}, {0, vr}, {hr, vr}, {hr, 0}};
    const float b[4][2] = {{0, 0}, {hr, 0}, {hr, vr}, {0, vr}};
    const Face faces[6] = {
        {{0, 0, -1}, {{x1, y1, z1}, {x1, y2, z1}, {x2, y2, z1}, {x2, y1, z1}}, {}},
        {{0, 0, 1}, {{x1, y1, z2}, {x2, y1, z2}, {x2, y2, z2}, {x1, y2, z2}}, {}},
        {{0, 1, 0}, {{x1, y2, z1}, {x1, y2, z2}, {x2, y2, z2}, {x2, y2, z1}}, {}},
        {{1, 0, 0}, {{x2, y2, z1}, {x2, y2, z2}, {x2, y1, z2}, {x2, y1, z1}}, {}},
        {{0, -1, 0}, {{x2, y1, z1}, {x2, y1, z2}, {x1, y1, z2}, {x1, y1, z1}}, {}},
        {{-1, 0, 0}, {{x1, y1, z1}, {x1, y1, z2}, {x1, y2, z2}, {x1, y2, z1}}, {}},
    };
    // Splits the quad 0-1-2-3 along its diagonal from 0 to 2, with both halves wound the same way.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int f = 0; f < 6; ++f) {
        const auto& t = f == 1 ? b : a;
        for (int k : order)
            Put(faces[f].c[k][0], faces[f].c[k][1], faces[f].c[k][2], faces[f].n[0], faces[f].n[1], faces[f].n[2],
                colour, t[k][0], t[k][1], true);
    }
    GR_Prim_End();
}

void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr, float vr)
{
    const float L = std::sqrt((z2 - z1) * (z2 - z1) + (x2 - x1) * (x2 - x1));
    // Without extent in x and z there is no normal, and the division below would be by zero.
    // Returning before the guard also avoids two flushes.
    if (L == 0) return;
    RepeatOn repeat;
    // The slope runs in the xz plane and the normal is perpendicular to it. For x going 0 to 3 and
    // z going 0 to 4, L is 5 and the normal is (-0.8, 0, 0.6); a level floor with x1 < x2 gets z =
    // 1.
    const float nx = -(z2 - z1) / L, nz = (x2 - x1) / L;
    GR_Prim_Begin(PR_TRIANGLEFAN, texture);
    GR_Prim_VertexNormalTexture(x1, y1, z1, nx, 0, nz, 0, 0);
    GR_Prim_VertexNormalTexture(x1, y2, z1, nx, 0, nz, 0, vr);
    GR_Prim_VertexNormalTexture(x2, y2, z2, nx, 0, nz, hr, vr);
    GR_Prim_VertexNormalTexture(x2, y1, z2, nx, 0, nz, hr, 0);
    GR_Prim_End();
}

void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr, float vr)
{
    const float L = std::sqrt((y2 - y1) * (y2 - y1) + (x2 - x1) * (x2 - x1));
    if (L == 0) return;
    RepeatOn repeat;
    // The wall stands along the line from (x1, y1) to (x2, y2), and swapping its ends turns the
    // normal round. For a run of 3 in x and 4 in y the normal is (0.8, -0.6, 0).
    const float nx = (y2 - y1) / L, ny = -(x2 - x1) / L;
    GR_Prim_Begin(PR_TRIANGLEFAN, texture);
    GR_Prim_VertexNormalTexture(x1, y1, z1, nx, ny, 0, 0, 0);
    GR_Prim_VertexNormalTexture(x2, y2, z1, nx, ny, 0, hr, 0);
    GR_Prim_VertexNormalTexture(x2, y2, z2, nx, ny, 0, hr, vr);
    GR_Prim_VertexNormalTexture(x1, y1, z2, nx, ny, 0, 0, vr);
    GR_Prim_End();
}

void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr,
                        float vr, bool closed, int32_t steps)
{
    RepeatOn repeat;
    const Circle k(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    const uint32_t colour = DrawColour();
    const float n = static_cast<float>(k.steps);
    if (closed) {
        GR_Prim_Begin(PR_TRIANGLEFAN, texture);
        Put(cx, cy, z2, 0, 0, 1, colour, 0, vr, true);
        for (int32_t j = 0; j <= k.steps; ++j) Put(cx + k.c[j] * rx, cy + k.s[j] * ry, z2, 0, 0, 1, colour, 0, vr, true);
        GR_Prim_End();
    }
    // The side takes two vertices for each of steps + 1 columns. The extra column sits on the
    // first one but has u = hr, so the texture ends there instead of running back to 0. At 128
    // steps this is 258 vertices, well within the store.
    GR_Prim_Begin(PR_TRIANGLESTRIP, texture);
    for (int32_t j = 0; j <= k.steps; ++j) {
        const float px = cx + k.c[j] * rx, py = cy + k.s[j] * ry, u = static_cast<float>(j) * hr / n;
        Put(px, py, z2, k.c[j], k.s[j], 0, colour, u, vr, true);
        Put(px, py, z1, k.c[j], k.s[j], 0, colour, u, 0, true);
    }
    GR_Prim_End();
    if (closed) BottomFan(k, cx, cy, z1, rx, ry, texture);
}

void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr, float vr,
                    bool closed, int32_t steps)
{
    RepeatOn repeat;
    const Circle k(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
    const uint32_t colour = DrawColour();
    const float n = static_cast<float>(k.steps);
    GR_Prim_Begin(PR_TRIANGLESTRIP, texture);
    for (int32_t j = 0; j <= k.steps; ++j) {
        const float u = static_cast<float>(j) * hr / n;
        // The tip is repeated for each column because each needs its own u.
        Put(cx, cy, z2, 0, 0, 1, colour, u, vr, true);
        Put(cx + k.c[j] * rx, cy + k.s[j] * ry, z1, k.c[j], k.s[j], 0, colour, u, 0, true);
    }
    GR_Prim_End();
    if (closed) BottomFan(k, cx, cy, z1, rx, ry, texture);
}

void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, TextureRef texture, float hr,
                         float vr, int32_t steps)
{
    RepeatOn repeat;
    const Circle k(steps);
    const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, cz = (z1 + z2) / 2;
    const float rx = (x2 - x1) / 2, ry = (y2 - y1) / 2, rz = (z2 - z1) / 2;
    const uint32_t colour = DrawColour();
    // Half as many rings as steps, rounded up: 24 steps give 12 rings and 3 give 2.
    const int32_t rings = (k.steps + 1) / 2;
    const float n = static_cast<float>(k.steps), r = static_cast<float>(rings);
    for (int32_t i = 0; i < rings; ++i) {
        // Angles from the z2 pole, where a is 0, to the z1 pole at half a turn. With 2 rings the
        // first spans from z2 to the middle height and the second from there to z1.
        const float a0 = static_cast<float>(i) * 3.1415927f / r, a1 = static_cast<float>(i + 1) * 3.1415927f / r;
        // Each ring is a primitive of its own, so a sink is called once per ring.
        GR_Prim_Begin(PR_TRIANGLESTRIP, texture);
        for (int32_t j = 0; j <= k.steps; ++j) {
            const float u = static_cast<float>(j) * hr / n;
            for (int e = 0; e < 2; ++e) {
                const float a = e ? a1 : a0;
                const float sa = std::sin(a), ca = std::cos(a);
                Put(cx + sa * rx * k.c[j], cy + sa * ry * k.s[j], cz + ca * rz, k.c[j] * sa, k.s[j] * sa, ca, colour, u,
                    static_cast<float>(i + e) * vr / r, true);
            }
        }
        GR_Prim_End();
    }
}
