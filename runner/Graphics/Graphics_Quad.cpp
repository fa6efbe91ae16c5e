/*
 * Forwards texture, quad and readback requests to function pointers kept in tables that start out
 * empty and are filled by the setters. A request passes through one thin wrapper, which tests that
 * its pointer is set and then hands the arguments on, so callers need no test of their own for a
 * renderer. The cull table is only stored and handed out, so its readers must test its pointers
 * themselves. An answer of -1, false or null can mean that no routine is installed or that the
 * routine itself gave that answer.
 */
#include "Graphics/Graphics_Quad.h"

namespace {
// A setter replaces a whole table: a pointer left unset in the new one becomes null here, even if
// the former table had it. Installing a default-made table therefore turns those services off
// again.
QuadServices g_quads;
CullServices g_cull;
ReadbackServices g_readback;
}  // namespace

void GR_SetQuadServices(const QuadServices& services) { g_quads = services; }
// The reference is to the live table, so a holder sees a later installation without asking again.
const QuadServices& GR_GetQuadServices() { return g_quads; }
void GR_SetCullServices(const CullServices& services) { g_cull = services; }
const CullServices& GR_GetCullServices() { return g_cull; }

int32_t GR_Texture_AddFromBitmap(const CBitmap32* bitmap)
{
    return bitmap && g_quads.addFromBitmap ? g_quads.addFromBitmap(bitmap) : -1;
}

// Unlike the bitmap maker above, this does not test its pointer: a null alpha plane or a zero size
// goes on to the routine as given.
int32_t GR_Texture_AddFromAlpha(int32_t width, int32_t height, const uint8_t* alpha)
{
    return g_quads.addFromAlpha ? g_quads.addFromAlpha(width, height, alpha) : -1;
}

int32_t GR_Texture_AddWithCpuCopy(int32_t width, int32_t height)
{
    return g_quads.addWithCpuCopy ? g_quads.addWithCpuCopy(width, height) : -1;
}

// A negative id stands for no texture, so an owner that never got one may call this without a
// test. The caller's own copy of the id is not reset.
void GR_Texture_Free(int32_t id)
{
    if (id >= 0 && g_quads.free) g_quads.free(id);
}

bool GR_Texture_Exists(int32_t id) { return id >= 0 && g_quads.exists && g_quads.exists(id); }

void GR_Texture_Preload(int32_t id)
{
    if (id >= 0 && g_quads.preload) g_quads.preload(id);
}

void GR_Texture_Prepare(int32_t id)
{
    if (id >= 0 && g_quads.prepare) g_quads.prepare(id);
}

void GR_Texture_Flush(int32_t id)
{
    if (id >= 0 && g_quads.flush) g_quads.flush(id);
}

// When the guard fails, pitch is not written, so test the returned pointer before using it. Rows
// are pitch words apart: with a pitch of 256, pixel (3, 2) is word 2 x 256 + 3 = 515.
uint32_t* GR_Texture_CpuPixels(int32_t id, int32_t* pitch)
{
    return id >= 0 && g_quads.cpuPixels ? g_quads.cpuPixels(id, pitch) : nullptr;
}

bool GR_Texture_UpdateRegion(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    return id >= 0 && g_quads.updateRegion && g_quads.updateRegion(id, x, y, width, height);
}

void GR_Texture_TexelSize(int32_t id, float* u, float* v)
{
    // Only a success reported by the routine ends the call here. Otherwise both outputs are
    // overwritten with 1, whatever a failed call left in them, so u and v must both point to
    // storage.
    if (id >= 0 && g_quads.texelSize && g_quads.texelSize(id, u, v)) return;
    *u = 1.0f;
    *v = 1.0f;
}

// The draw calls that take an id do not test its sign, unlike the table calls above: -1 reaches
// the installed routine, which has to answer for it.
bool GR_Texture_Draw(int32_t id, float x, float y)
{
    return g_quads.textureDraw && g_quads.textureDraw(id, x, y);
}

// The calls that take an entry stop a null one here and answer false, so the installed routine
// does not see it.
bool GR_TPage_Draw(TPAG_ENTRY* entry, float x, float y)
{
    return entry && g_quads.tpageDraw && g_quads.tpageDraw(entry, x, y);
}

bool GR_Texture_DrawExt(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                        float angle, uint32_t colour, float alpha)
{
    return g_quads.textureDrawExt &&
           g_quads.textureDrawExt(id, xorig, yorig, x, y, xscale, yscale, angle, colour, alpha);
}

bool GR_TPage_DrawExt(TPAG_ENTRY* entry, float xorig, float yorig, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha)
{
    return entry && g_quads.tpageDrawExt &&
           g_quads.tpageDrawExt(entry, xorig, yorig, x, y, xscale, yscale, angle, colour, alpha);
}

bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    return g_quads.textureDrawPart &&
           g_quads.textureDrawPart(id, left, top, width, height, x, y, xscale, yscale, angle, colour, alpha);
}

bool GR_TPage_DrawPart(TPAG_ENTRY* entry, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    return entry && g_quads.tpageDrawPart &&
           g_quads.tpageDrawPart(entry, left, top, width, height, x, y, xscale, yscale, angle, colour, alpha);
}

bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    return g_quads.textureDrawGeneral && g_quads.textureDrawGeneral(id, left, top, width, height, x, y, xscale,
                                                                   yscale, angle, c1, c2, c3, c4, alpha);
}

bool GR_TPage_DrawGeneral(TPAG_ENTRY* entry, float left, float top, float width, float height, float x,
                          float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2,
                          uint32_t c3, uint32_t c4, float alpha)
{
    return entry && g_quads.tpageDrawGeneral &&
           g_quads.tpageDrawGeneral(entry, left, top, width, height, x, y, xscale, yscale, angle, c1, c2, c3,
                                    c4, alpha);
}

bool GR_TPage_DrawPos(TPAG_ENTRY* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, uint32_t colour, float alpha)
{
    return entry && g_quads.tpageDrawPos &&
           g_quads.tpageDrawPos(entry, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha);
}

bool GR_Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          bool htiled, bool vtiled, float left, float top, float width, float height,
                          uint32_t colour, float alpha)
{
    return g_quads.textureDrawTiled && g_quads.textureDrawTiled(id, xorig, yorig, x, y, xscale, yscale, htiled,
                                                               vtiled, left, top, width, height, colour, alpha);
}

bool GR_TPage_DrawTiled(TPAG_ENTRY* entry, float xorig, float yorig, float x, float y, float xscale,
                        float yscale, bool htiled, bool vtiled, uint32_t colour, float alpha)
{
    return entry && g_quads.tpageDrawTiled &&
           g_quads.tpageDrawTiled(entry, xorig, yorig, x, y, xscale, yscale, htiled, vtiled, colour, alpha);
}

// The array sizes in the parameter list are not enforced by the language: the caller must really
// supply eight floats (four x, y pairs) and four colour words.
bool GR_GlyphQuad(int32_t id, const float corners[8], float u0, float v0, float u1, float v1,
                  const uint32_t colours[4])
{
    return g_quads.glyphQuad && g_quads.glyphQuad(id, corners, u0, v0, u1, v1, colours);
}

void GR_FlushBatch()
{
    if (g_quads.flushBatch) g_quads.flushBatch();
}

// The two readers are tested separately, so one may be installed without the other.
void GR_SetReadbackServices(const ReadbackServices& services) { g_readback = services; }

TBitmap* GR_GrabScreenToBitmap(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return g_readback.grabScreen ? g_readback.grabScreen(x, y, width, height) : nullptr;
}

TBitmap* GR_Surface_ReadToBitmap(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height)
{
    return g_readback.readSurface ? g_readback.readSurface(surface, x, y, width, height) : nullptr;
}
