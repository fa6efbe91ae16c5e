// Drawing one line of text: glyph quads of a texture font (its page, its
// own texture or its glyph cache) or frames of a sprite font, plain, with
// four corner colours spread across the line, transformed, or both.
//
// The line's pen starts at (x, y), the top-left of the line, and advances
// by each glyph's shift times the x scale along the line's direction. The
// colour spread measures the line in unscaled shifts throughout, so its
// last glyph's right edge takes colours 2 and 3 whatever the font kind, and
// a line whose width is 0 takes colours 1 and 4 instead of dividing by it.
#include <algorithm>
#include <cmath>

#include "Font/Font_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kAngleEpsilon = 0.001f;

uint32_t AlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
    if (!(a >= 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return static_cast<uint32_t>(a);
}

// The channels of a and b blended by f (0: a, 1: b).
uint32_t MergeColour(uint32_t a, uint32_t b, float f)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        const float c = std::clamp(ca + (cb - ca) * f, 0.0f, 255.0f);
        out |= static_cast<uint32_t>(c) << shift;
    }
    return out;
}

// Corner ids in bit 0 and bit 16: TL 0/0, TR 1/0, BR 0/1, BL 1/1.
void MarkCorners(uint32_t colours[4])
{
    static const uint32_t kIds[4] = {0x000000u, 0x000001u, 0x010000u, 0x010001u};
    for (int i = 0; i < 4; ++i) colours[i] = (colours[i] & ~0x010001u) | kIds[i];
}

}  // namespace

void CFontZR::DrawLine(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                       const uint32_t* colours, float alpha, bool spread)
{
    if (!text || !*text) return;
    const bool rotated = std::fabs(angle) >= kAngleEpsilon;
    const float a = rotated ? angle * kDegreesToRadians : 0.0f;
    const float c = rotated ? std::cos(a) : 1.0f;
    const float s = rotated ? std::sin(a) : 0.0f;
    const uint32_t alphaWord = AlphaByte(alpha) << 24;
    const float total = spread ? static_cast<float>(TextWidth(text)) : 0.0f;
    float sum = 0.0f;

    // The colours of a glyph covering [sum, sum + shift) of the line.
    auto glyphColours = [&](float shift, uint32_t out[4]) {
        if (!spread) {
            for (int i = 0; i < 4; ++i) out[i] = colours[0];
            return;
        }
        const float f0 = total != 0.0f ? sum / total : 0.0f;
        const float f1 = total != 0.0f ? (sum + shift) / total : 0.0f;
        out[0] = MergeColour(colours[0], colours[1], f0);
        out[1] = MergeColour(colours[0], colours[1], f1);
        out[2] = MergeColour(colours[3], colours[2], f1);
        out[3] = MergeColour(colours[3], colours[2], f0);
    };

    if (m_sprite >= 0) {
        CSprite* sprite = Sprite_Get(m_sprite);
        if (!sprite) return;
        for (const uint16_t* p = text; *p; ++p) {
            const GlyphRecord* g = FindGlyph(*p);
            if (!g) continue;
            const float offset = g->offset * xscale;
            if (g->character != ' ') {
                uint32_t corner[4];
                glyphColours(g->shift, corner);
                const float gx = x + offset * c;
                const float gy = y - offset * s;
                if (spread)
                    sprite->DrawGeneral(g->width, 0.0f, 0.0f, static_cast<float>(sprite->GetWidth()),
                                        static_cast<float>(sprite->GetHeight()), gx, gy, xscale, yscale, angle,
                                        corner[0], corner[1], corner[2], corner[3], alpha);
                else
                    sprite->DrawExt(g->width, gx, gy, xscale, yscale, angle, corner[0] & 0xFFFFFF, alpha);
            }
            sum += g->shift;
            x += g->shift * xscale * c;
            y -= g->shift * xscale * s;
        }
        return;
    }

    const int32_t texture = FontTexture();
    if (texture < 0) return;
    float tw, th;
    GR_Texture_TexelSize(texture, &tw, &th);
    const float m = m_margin;
    const float sx = m_entry ? m_entry->sourceX : 0.0f;
    const float sy = m_entry ? m_entry->sourceY : 0.0f;
    const bool cornerIds = GR_GetCullServices().cornerIds && GR_GetCullServices().cornerIds();
    for (const uint16_t* p = text; *p; ++p) {
        const GlyphRecord* g = FindGlyph(*p);
        if (!g) continue;
        const float o = g->offset * xscale;
        const float w = g->width * xscale;
        const float h = g->height * yscale;
        float corners[8];
        if (!rotated) {
            const float left = x + o;
            corners[0] = left - m, corners[1] = y - m;
            corners[2] = left + w + m, corners[3] = y - m;
            corners[4] = left + w + m, corners[5] = y + h + m;
            corners[6] = left - m, corners[7] = y + h + m;
        } else {
            corners[0] = x + o * c - m, corners[1] = y - o * s - m;
            corners[2] = x + (o + w) * c - m, corners[3] = y - (o + w) * s - m;
            corners[4] = x + (o + w) * c + h * s + m, corners[5] = y - (o + w) * s + h * c + m;
            corners[6] = x + o * c + h * s + m, corners[7] = y - o * s + h * c + m;
        }
        const float u0 = (sx + g->x - m) * tw;
        const float v0 = (sy + g->y - m) * th;
        const float u1 = (sx + g->x + g->width + m) * tw;
        const float v1 = (sy + g->y + g->height + m) * th;
        uint32_t corner[4];
        glyphColours(g->shift, corner);
        for (uint32_t& colour : corner) colour = (colour & 0xFFFFFF) | alphaWord;
        if (cornerIds) MarkCorners(corner);
        GR_GlyphQuad(texture, corners, u0, v0, u1, v1, corner);
        sum += g->shift;
        x += g->shift * xscale * c;
        y -= g->shift * xscale * s;
    }
}

void CFontZR::DrawText(float x, float y, const uint16_t* text, uint32_t colour, float alpha)
{
    const uint32_t colours[4] = {colour, colour, colour, colour};
    DrawLine(x, y, text, m_xScale, m_yScale, 0.0f, colours, alpha, false);
}

void CFontZR::DrawTextColour(float x, float y, const uint16_t* text, uint32_t c1, uint32_t c2, uint32_t c3,
                             uint32_t c4, float alpha)
{
    const uint32_t colours[4] = {c1, c2, c3, c4};
    DrawLine(x, y, text, m_xScale, m_yScale, 0.0f, colours, alpha, true);
}

void CFontZR::DrawTextTransformed(float x, float y, const uint16_t* text, float xscale, float yscale, float angle,
                                  uint32_t colour, float alpha)
{
    const uint32_t colours[4] = {colour, colour, colour, colour};
    DrawLine(x, y, text, xscale, yscale, angle, colours, alpha, false);
}

void CFontZR::DrawTextTransformedColour(float x, float y, const uint16_t* text, float xscale, float yscale,
                                        float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const uint32_t colours[4] = {c1, c2, c3, c4};
    DrawLine(x, y, text, xscale, yscale, angle, colours, alpha, true);
}
