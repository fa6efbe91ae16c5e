// The drawing entry points of sprites: a frame placed by position, scale,
// angle, colour and alpha, handed to the textured-quad routines of the
// renderer (Graphics_Quad.h) from its page entry (archive or owned) or its
// texture id, after the sprites that lie wholly outside the view are culled.
#include <algorithm>
#include <cmath>

#include "Code/Code_Console.h"
#include "Graphics/Graphics_DrawLog.h"
#include "Profiler/Profiler_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Skeleton.h"

namespace {

// The quad routines are handed radians, so angles in degrees go through this factor first: 90
// becomes about 1.5708. The skeleton and vector branches pass the angle on in degrees.
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

// A sprite without a name is reported with an empty text, because a null pointer for %s is
// undefined behaviour.
void ReportFailure(const CSprite* sprite)
{
    Console_Debug()->Output("Error attempting to draw sprite %s\n", sprite->m_name ? sprite->m_name : "");
}

// A drawn frame to the draw log, or the failure to the console.
void Drawn(bool drawn, const CSprite* sprite, int32_t frame, float x, float y, float xscale = 1.0f,
           float yscale = 1.0f, float angle = 0.0f, uint32_t colour = 0xFFFFFF, float alpha = 1.0f)
{
    // A failed draw returns before the log is reached, so a log entry stands for a frame the
    // renderer reported as drawn.
    if (!drawn) {
        ReportFailure(sprite);
        return;
    }
    if (DrawLogFn log = GR_DrawLog()) {
        DrawLogEntry entry;
        entry.sprite = sprite->m_index;
        // Callers pass the wrapped frame, so frame 7 of a three-frame sprite is logged as 1.
        entry.frame = frame;
        entry.Place(x, y, xscale, yscale, angle, colour, alpha);
        log(entry);
    }
}

}  // namespace

// True when the sprite may be skipped: its circle of radius r about (cx, cy)
// lies wholly outside the view (a NaN value culls too).
bool CSprite::CullTest(float cx, float cy, float r) const
{
    const CullServices& cull = GR_GetCullServices();
    // Skeletons are not culled: their loaders leave m_cullRadius at the 0 set by Clear, which says
    // nothing of their size. Without a bounds service there is no view to compare with.
    if (m_kind == SPRITE_KIND_SKELETON || !cull.bounds) return false;
    if (cull.projectionOverride && cull.projectionOverride()) return false;
    int32_t left, top, right, bottom;
    if (!cull.bounds(&left, &top, &right, &bottom)) return false;
    // The circle is tested through its enclosing square, so one just beyond a corner of the view
    // is kept. Touching counts as inside: with left at 0 and r at 10, cx = -10 is kept and cx =
    // -11 is not. Because the test asks for inside, one NaN makes it false.
    const bool inside = cy + r >= static_cast<float>(top) && cy - r <= static_cast<float>(bottom) &&
                        cx + r >= static_cast<float>(left) && cx - r <= static_cast<float>(right);
    if (inside) return false;
    // A perspective or rotated camera may still show it.
    return !(cull.cameraNot2D && cull.cameraNot2D());
}

void CSprite::Draw(int32_t frame, float x, float y)
{
    const ProfileSection section(PROFILE_SPRITE_DRAW_SIMPLE);
    if (m_frameCount < 1) return;
    // This entry point has no scale, so the stored radius serves unchanged. It reaches from the
    // origin, which lands on (x, y), to the farthest corner.
    if (CullTest(x, y, static_cast<float>(m_cullRadius))) return;
    if (m_kind == SPRITE_KIND_SKELETON) {
        // The frame goes on unwrapped here and for vectors; these methods apply WrapFrame to
        // bitmaps alone.
        if (m_skeleton) m_skeleton->DrawSprite(frame, x, y, 1, 1, 0, 0xFFFFFF, 1);
        return;
    }
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVector(frame, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y, 1, 1, 0, 0xFFFFFF, 1);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    // The plain draw routines take no origin, so it is subtracted here: x = 100 with an origin of
    // 16 puts the left edge at 84. DrawExt hands the origin on instead, since scale and rotation
    // turn about it.
    const float px = x - static_cast<float>(m_xOrigin);
    const float py = y - static_cast<float>(m_yOrigin);
    // m_entries is null when BuildPageEntries could not allocate its arrays; the frame's texture
    // is then drawn by its id.
    const bool drawn = m_entries ? GR_TPage_Draw(FrameEntry(f), px, py)
                                 : GR_Texture_Draw(GetTexture(f).id, px, py);
    // The log gets the caller's position, not the one shifted by the origin.
    Drawn(drawn, this, f, x, y);
}

void CSprite::DrawExt(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha)
{
    const ProfileSection section(PROFILE_SPRITE_DRAW);
    if (m_frameCount < 1) return;
    const CullServices& cull = GR_GetCullServices();
    // The test compares flat x and y with the view rectangle, so it is left out while the 3D mode
    // is on.
    if (!(cull.mode3D && cull.mode3D())) {
        const float radius = static_cast<float>(m_cullRadius);
        // The larger absolute scale keeps the circle around the sprite at each rotation about its
        // origin: a radius of 50 with scales -3 and 1 gives 150.
        const float r = std::max(std::fabs(radius * xscale), std::fabs(radius * yscale));
        if (CullTest(x, y, r)) return;
    }
    if (m_kind == SPRITE_KIND_SKELETON) {
        if (m_skeleton) m_skeleton->DrawSprite(frame, x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVector(frame, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin), x, y, xscale, yscale, angle,
                   colour, alpha);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    const float a = angle * kDegreesToRadians;
    const auto ox = static_cast<float>(m_xOrigin);
    const auto oy = static_cast<float>(m_yOrigin);
    const bool drawn = m_entries ? GR_TPage_DrawExt(FrameEntry(f), ox, oy, x, y, xscale, yscale, a, colour, alpha)
                                 : GR_Texture_DrawExt(GetTexture(f).id, ox, oy, x, y, xscale, yscale, a, colour,
                                                      alpha);
    Drawn(drawn, this, f, x, y, xscale, yscale, angle, colour, alpha);
}

// Draws a part of a bitmap frame with four colours. The origin plays no role: the part hangs from
// (x, y), so the cull circle is built around the centre of the part and not from m_cullRadius.
void CSprite::DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                          float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4, float alpha)
{
    if (m_frameCount < 1 || m_kind != SPRITE_KIND_BITMAP) return;
    const float a = angle * kDegreesToRadians;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // The larger absolute scale: a mirrored sprite is as large as the other.
    const float m = std::max(std::fabs(xscale), std::fabs(yscale));
    // The centre is half the size away from (x, y), scaled and turned with y pointing down. A part
    // of 40 by 20 at scale 1 has its centre at (x + 20, y + 10) for angle 0, and at (x + 10, y -
    // 20) for 90 degrees.
    const float cx = x + (c * width / 2.0f + s * height / 2.0f) * m;
    const float cy = y - (s * width / 2.0f - c * height / 2.0f) * m;
    // Half the scaled diagonal reaches the corners from the centre: 40 by 20 at scale 2 gives
    // about 44.7.
    const float r = std::sqrt(width * width + height * height) * m / 2.0f;
    if (CullTest(cx, cy, r)) return;
    const int32_t f = WrapFrame(frame);
    const bool drawn = m_entries ? GR_TPage_DrawGeneral(FrameEntry(f), left, top, width, height, x, y, xscale,
                                                        yscale, a, c1, c2, c3, c4, alpha)
                                 : GR_Texture_DrawGeneral(GetTexture(f).id, left, top, width, height, x, y, xscale,
                                                          yscale, a, c1, c2, c3, c4, alpha);
    // A log entry holds one colour, so the first of the four stands for them.
    Drawn(drawn, this, f, x, y, xscale, yscale, angle, c1, alpha);
}

void CSprite::DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, uint32_t colour, float alpha)
{
    if (m_frameCount < 1 || m_kind != SPRITE_KIND_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    const bool drawn = m_entries ? GR_TPage_DrawPart(FrameEntry(f), left, top, width, height, x, y, xscale, yscale,
                                                     0.0f, colour, alpha)
                                 : GR_Texture_DrawPart(GetTexture(f).id, left, top, width, height, x, y, xscale,
                                                       yscale, 0.0f, colour, alpha);
    Drawn(drawn, this, f, x, y, xscale, yscale, 0.0f, colour, alpha);
}

void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, uint32_t colour, float alpha)
{
    // There is no texture-id fallback here: a bitmap without page entries draws nothing and
    // reports nothing.
    if (m_frameCount < 1 || m_kind != SPRITE_KIND_BITMAP || !m_entries) return;
    const int32_t f = WrapFrame(frame);
    // Free corners have no scale or angle, so the log gets the first corner with neutral values.
    Drawn(GR_TPage_DrawPos(FrameEntry(f), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha), this, f, x1, y1, 1.0f,
          1.0f, 0.0f, colour, alpha);
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour,
                            float alpha)
{
    // Written as !(width > 0) so that NaN is refused along with zero and negative sizes. The
    // checks on m_width and m_height protect the divisions below.
    if (m_frameCount < 1 || !(width > 0.0f) || !(height > 0.0f) || m_width <= 0 || m_height <= 0) return;
    // The wanted size becomes a scale: a sprite 64 wide stretched to 160 gets 2.5. The origin is
    // passed as 0, so (x, y) is the top left corner.
    const float xscale = width / static_cast<float>(m_width);
    const float yscale = height / static_cast<float>(m_height);
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVector(frame, 0, 0, x, y, xscale, yscale, 0, colour, alpha);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    const bool drawn = m_entries
                           ? GR_TPage_DrawExt(FrameEntry(f), 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha)
                           : GR_Texture_DrawExt(GetTexture(f).id, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour,
                                                alpha);
    Drawn(drawn, this, f, x, y, xscale, yscale, 0.0f, colour, alpha);
}

// No cull test is made, because a tile whose own position is outside the view can repeat into it.
void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                        float areaX, float areaY, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    if (m_frameCount < 1) return;
    if (m_kind == SPRITE_KIND_VECTOR) {
        DrawVectorTiled(frame, x, y, xscale, yscale, htiled, vtiled, areaX, areaY, areaWidth, areaHeight, colour, alpha);
        return;
    }
    if (m_kind != SPRITE_KIND_BITMAP) return;
    const int32_t f = WrapFrame(frame);
    const auto ox = static_cast<float>(m_xOrigin);
    const auto oy = static_cast<float>(m_yOrigin);
    const bool drawn = m_entries ? GR_TPage_DrawTiled(FrameEntry(f), ox, oy, x, y, xscale, yscale, htiled, vtiled,
                                                      colour, alpha)
                                 : GR_Texture_DrawTiled(GetTexture(f).id, ox, oy, x, y, xscale, yscale, htiled,
                                                        vtiled, areaX, areaY, areaWidth, areaHeight, colour, alpha);
    // One log entry covers the whole tiling, however many tiles were laid.
    Drawn(drawn, this, f, x, y, xscale, yscale, 0.0f, colour, alpha);
}
