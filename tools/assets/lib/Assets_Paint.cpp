/*
 * Paints in floating-point straight colour on a Canvas and turns the result into a Frame of bytes.
 * The shape routines measure each pixel's centre against a geometric distance, turn that into
 * opacity and hand the colour to Canvas::Over, which drops pixels off the canvas. Later calls lie
 * over earlier ones, so callers paint from back to front and call ToFrame last. Text takes its
 * glyphs from a cache of rasterised faces, the only state kept between calls, and both text entry
 * points end in the same line painter.
 */
#include "Assets_Paint.h"

#include <cmath>
#include <map>
#include <numbers>

#include "Archive_Text.h"
#include "Assets_Font.h"

namespace assets {

Frame Canvas::ToFrame() const
{
    Frame f;
    f.width = m_w;
    f.height = m_h;
    f.rgba.resize(m_px.size() * 4);
    // Clamping comes before the cast because shading can push a channel outside 0 to 1, and a
    // float outside the byte's range has no defined conversion. Adding 0.5 rounds to nearest: 0.5
    // becomes 127.5, then 128.
    auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
    for (size_t i = 0; i < m_px.size(); ++i) {
        f.rgba[i * 4 + 0] = byte(m_px[i].r);
        f.rgba[i * 4 + 1] = byte(m_px[i].g);
        f.rgba[i * 4 + 2] = byte(m_px[i].b);
        f.rgba[i * 4 + 3] = byte(m_px[i].a);
    }
    return f;
}

// 32-bit FNV-1a: xor the byte in, then multiply, wrapping modulo 2^32. Looks derived from a name
// change if the constants or the order of the two steps change.
uint32_t Hash(const std::string& text)
{
    uint32_t h = 2166136261u;
    // Reading the bytes as unsigned keeps the result the same whether or not plain char is signed.
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

// The fallback serves only a missing key. A key that is present but empty throws, since stof finds
// no number in it.
float KeyReal(const ArtSpec& art, const char* key, float fallback)
{
    auto it = art.keys.find(key);
    if (it == art.keys.end()) return fallback;
    try {
        return std::stof(it->second);
    } catch (const std::exception&) {
        // Values too large for a float arrive here too, as stof's out_of_range is also a
        // std::exception.
        throw archive::WriterError(std::string("art key ") + key + " is no number: " + it->second);
    }
}

// A missing key and an empty value both give an empty string, so callers cannot tell them apart.
std::string KeyText(const ArtSpec& art, const char* key)
{
    auto it = art.keys.find(key);
    return it == art.keys.end() ? std::string() : it->second;
}

// The base's alpha is not used: opacity comes from the edge coverage alone. Phase dims the whole
// panel, from full light at 0 down to 0.7 at 0.5 and back.
void DrawPanel(Canvas& c, const Box& box, Colour base, float phase)
{
    const float radius = std::max(1.0f, std::min(box.W(), box.H()) * 0.18f);
    const float light = 0.85f + 0.15f * std::cos(phase * 2 * std::numbers::pi_v<float>);
    for (int32_t y = box.top; y <= box.bottom; ++y) {
        for (int32_t x = box.left; x <= box.right; ++x) {
            // Distance outside the rounded corner, for a soft edge.
            const float dx = std::max({0.0f, box.left + radius - x - 0.5f, x + 0.5f - (box.right + 1 - radius)});
            const float dy = std::max({0.0f, box.top + radius - y - 0.5f, y + 0.5f - (box.bottom + 1 - radius)});
            // Negative inside. Along a straight side the outermost pixel's centre lies half a
            // pixel in, so d is -0.5 and coverage is full; only the corners get soft pixels.
            const float d = std::sqrt(dx * dx + dy * dy) - radius;
            if (d > 0.5f) continue;
            const float edge = std::clamp(0.5f - d, 0.0f, 1.0f);
            // Runs from 0 on the top row to 1 on the bottom row, for a light-to-dark gradient; the
            // max avoids dividing by zero in a box one row high.
            const float v = (y - box.top) / std::max(1.0f, box.H() - 1);
            Colour col = Mix(Mix(base, kWhite, 0.35f), Mix(base, kBlack, 0.45f), v);
            col = {col.r * light, col.g * light, col.b * light, edge};
            // A thin bright rim.
            if (d > -1.5f) col = Mix(col, Colour{1, 1, 1, edge}, 0.5f);
            c.Over(x, y, col);
        }
    }
}

// A core fading from white at the centre to the base colour, then a halo that falls to nothing at
// reach. Phase swells only the core, by up to 12 percent, so the outer limit stays put between
// frames.
void DrawOrb(Canvas& c, float cx, float cy, float radius, Colour base, float glow, float phase)
{
    const float pulse = 1 + 0.12f * std::sin(phase * 2 * std::numbers::pi_v<float>);
    const float core = radius * 0.55f * pulse;
    // A glow of 0 still leaves a halo: at phase 0 a radius of 10 has a core of 5.5 and a halo from
    // there to 10.
    const float reach = radius * (1 + glow);
    for (int32_t y = static_cast<int32_t>(cy - reach) - 1; y <= static_cast<int32_t>(cy + reach) + 1; ++y) {
        for (int32_t x = static_cast<int32_t>(cx - reach) - 1; x <= static_cast<int32_t>(cx + reach) + 1; ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > reach) continue;
            if (d <= core) {
                c.Over(x, y, Mix(kWhite, base, d / core));
            } else {
                const float t = (d - core) / std::max(0.5f, reach - core);
                // Squaring makes the halo drop quickly: halfway out, a quarter of the base's alpha
                // is left.
                c.Over(x, y, WithAlpha(base, (1 - t) * (1 - t) * base.a));
            }
        }
    }
}

void DrawRing(Canvas& c, float cx, float cy, float radius, float width, Colour base)
{
    for (int32_t y = static_cast<int32_t>(cy - radius - width) - 1; y <= static_cast<int32_t>(cy + radius + width) + 1; ++y)
        for (int32_t x = static_cast<int32_t>(cx - radius - width) - 1; x <= static_cast<int32_t>(cx + radius + width) + 1; ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // Distance from the circle's line, inward or outward, so width is half the stroke's
            // thickness: radius 10 and width 2 cover 8 to 12.
            const float d = std::fabs(std::sqrt(dx * dx + dy * dy) - radius);
            if (d > width) continue;
            // Full strength over the middle of the stroke, soft at its edges.
            c.Over(x, y, WithAlpha(base, std::min(1.0f, 1.5f * (1 - (d / width) * (d / width)))));
        }
}

void FillShape(Canvas& c, const Box& area, const std::function<float(float x, float y)>& distance,
               const std::function<Colour(float x, float y, float d)>& shade)
{
    // The area is cut to the canvas first, so the two callbacks are not run for pixels that could
    // not show.
    for (int32_t y = std::max(0, area.top); y <= std::min(c.Height() - 1, area.bottom); ++y)
        for (int32_t x = std::max(0, area.left); x <= std::min(c.Width() - 1, area.right); ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float d = distance(px, py);
            if (d >= 0.5f) continue;
            Colour col = shade(px, py, d);
            // The coverage ramp assumes distance in true pixels: -0.5 gives full alpha, 0 half and
            // 0.5 none. A function scaled differently would widen or narrow the soft edge.
            col.a *= std::clamp(0.5f - d, 0.0f, 1.0f);
            c.Over(x, y, col);
        }
}

void DrawStroke(Canvas& c, const std::vector<StrokePoint>& points, const std::function<Colour(float t)>& colour)
{
    if (points.empty()) return;
    // The coverage each pixel has got so far: a pixel takes the colour of the
    // disc that covers it most, so overlapping discs do not darken the edge.
    float left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (const StrokePoint& p : points) {
        left = std::min(left, p.x - p.r), right = std::max(right, p.x + p.r);
        top = std::min(top, p.y - p.r), bottom = std::max(bottom, p.y + p.r);
    }
    // The casts round towards zero, so the extra pixel on each side keeps edge pixels in: a left
    // of 5.7 starts at 4.
    const int32_t x0 = std::max(0, static_cast<int32_t>(left) - 1), x1 = std::min(c.Width() - 1, static_cast<int32_t>(right) + 1);
    const int32_t y0 = std::max(0, static_cast<int32_t>(top) - 1), y1 = std::min(c.Height() - 1, static_cast<int32_t>(bottom) + 1);
    if (x0 > x1 || y0 > y1) return;
    const int32_t w = x1 - x0 + 1;
    std::vector<float> cover(static_cast<size_t>(w) * (y1 - y0 + 1), 0.0f);
    std::vector<Colour> ink(cover.size(), Colour{0, 0, 0, 0});
    // Walk the points, adding in-between discs so that neighbours stay within
    // a quarter radius of each other.
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const StrokePoint& a = points[i];
        const StrokePoint& b = i + 1 < n ? points[i + 1] : a;
        const float gap = std::hypot(b.x - a.x, b.y - a.y);
        // Two points of radius 4 that lie 10 apart get a spacing of 1, so 10 steps. The floor of
        // 0.4 bounds the number of discs when radii are near zero.
        const int steps = std::max(1, static_cast<int>(std::ceil(gap / std::max(0.4f, std::min(a.r, b.r) * 0.25f))));
        for (int k = 0; k < steps; ++k) {
            const float s = static_cast<float>(k) / static_cast<float>(steps);
            const float x = a.x + (b.x - a.x) * s, y = a.y + (b.y - a.y) * s, r = a.r + (b.r - a.r) * s;
            // Place goes by point index, not by length, so unevenly spaced points stretch the
            // colours. The max keeps a single point at 0 instead of dividing by zero.
            const float t = (static_cast<float>(i) + s) / static_cast<float>(std::max<size_t>(1, n - 1));
            const Colour col = colour(std::min(1.0f, t));
            for (int32_t py = std::max(y0, static_cast<int32_t>(y - r) - 1); py <= std::min(y1, static_cast<int32_t>(y + r) + 1); ++py)
                for (int32_t px = std::max(x0, static_cast<int32_t>(x - r) - 1); px <= std::min(x1, static_cast<int32_t>(x + r) + 1); ++px) {
                    const float dx = px + 0.5f - x, dy = py + 0.5f - y;
                    // Full one pixel or more inside the disc's rim, none at the rim: radius 3 at
                    // distance 2.4 gives 0.6.
                    const float cov = std::clamp(r - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
                    const size_t at = static_cast<size_t>(py - y0) * w + (px - x0);
                    // Among discs that cover a pixel fully the latest wins, so the stroke's later
                    // part lies over the earlier where it crosses itself.
                    if (cov > cover[at] || (cov >= 1 && cover[at] >= 1)) {
                        cover[at] = cov;
                        ink[at] = col;
                    }
                }
            if (i + 1 >= n) break;
        }
    }
    for (int32_t py = y0; py <= y1; ++py)
        for (int32_t px = x0; px <= x1; ++px) {
            const size_t at = static_cast<size_t>(py - y0) * w + (px - x0);
            // Each pixel is blended once, after all discs are settled, so a translucent stroke
            // does not grow denser where discs overlap.
            if (cover[at] > 0) c.Over(px, py, WithAlpha(ink[at], ink[at].a * cover[at]));
        }
}

namespace {

// byChar points into this object's own font.glyphs, so a copy would still refer to the original's
// glyphs.
struct TextFace {
    RasterFont font;
    int32_t capBottom = 0;  // the last row of a capital, from the cell's top
    std::vector<const GlyphCell*> byChar = std::vector<const GlyphCell*>(128, nullptr);
};

// The face text is drawn with, rasterised once per size.
const TextFace& Face(int32_t pixels)
{
    static std::map<int32_t, TextFace> faces;
    auto it = faces.find(pixels);
    if (it != faces.end()) return it->second;
    // Filled in place: map entries do not move when others are added, so returned references and
    // the glyph pointers stay valid.
    TextFace& f = faces[pixels];
    f.font = RasteriseFont(LiberationFace(true, false), pixels, 32, 126, true);
    for (const GlyphCell& g : f.font.glyphs)
        if (g.character < 128) f.byChar[g.character] = &g;
    // Stands only if there is no H or it has no ink; otherwise the scan up from the cell's bottom
    // finds the H's lowest inked row.
    f.capBottom = f.font.lineHeight - 1;
    if (const GlyphCell* h = f.byChar['H']) {
        for (int32_t y = h->height - 1; y >= 0; --y) {
            bool ink = false;
            for (int32_t x = 0; x < h->width && !ink; ++x)
                ink = f.font.atlas.rgba[(static_cast<size_t>(h->y + y) * f.font.atlas.width + h->x + x) * 4 + 3] > 0;
            if (ink) {
                f.capBottom = y;
                break;
            }
        }
    }
    return f;
}

// Draws the text with its cells' top at top, clipped to the box.
void DrawLine(Canvas& c, const TextFace& face, int32_t pen, int32_t top, const Box& clip, const std::string& text,
              Colour ink)
{
    const RasterFont& font = face.font;
    auto coverage = [&font](const GlyphCell& g, int32_t gx, int32_t gy) -> float {
        if (gx < 0 || gy < 0 || gx >= g.width || gy >= g.height) return 0;
        return font.atlas.rgba[(static_cast<size_t>(g.y + gy) * font.atlas.width + g.x + gx) * 4 + 3] / 255.0f;
    };
    for (unsigned char ch : text) {
        const GlyphCell* glyph = ch < 128 ? face.byChar[ch] : nullptr;
        // Characters without a glyph, including all bytes above 127, are skipped and take up no
        // width.
        if (!glyph) continue;
        const int32_t gx0 = pen + glyph->offset;
        // Starts one pixel outside the cell and ends one past it, where the outline of ink
        // touching the cell's border falls.
        for (int32_t gy = -1; gy <= glyph->height; ++gy)
            for (int32_t gx = -1; gx <= glyph->width; ++gx) {
                const int32_t x = gx0 + gx, y = top + gy;
                if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) continue;
                float outline = 0;
                for (int32_t oy = -1; oy <= 1; ++oy)
                    for (int32_t ox = -1; ox <= 1; ++ox) outline = std::max(outline, coverage(*glyph, gx + ox, gy + oy));
                // The outline is the strongest coverage among the pixel and its eight neighbours.
                // It goes down before the ink so that the letter stays on top.
                if (outline > 0) c.Over(x, y, Colour{0.02f, 0.02f, 0.05f, outline * 0.8f * ink.a});
                const float a = coverage(*glyph, gx, gy);
                if (a > 0) c.Over(x, y, Colour{ink.r, ink.g, ink.b, a * ink.a});
            }
        pen += glyph->shift;
    }
}

}  // namespace

void DrawText(Canvas& c, const Box& box, const std::string& text, Colour ink, int32_t maxPixels)
{
    // The width grows with the size, so one measure at the largest size gives
    // the size that fits; a step or two down mends the rounding.
    int32_t pixels = std::max(6, maxPixels);
    // Leaves a twentieth of the box free on either side. Only the width is measured, so callers
    // bound the height through maxPixels.
    const float room = box.W() * 0.9f;
    const int32_t widest = TextWidth(Face(pixels).font, text);
    // With room for 90, text 120 wide at size 40 drops to 30. Text too wide even at size 6 is
    // drawn at 6 and clipped to the box.
    if (widest > room) pixels = std::max(6, static_cast<int32_t>(pixels * room / widest));
    while (pixels > 6 && TextWidth(Face(pixels).font, text) > room) --pixels;
    const TextFace& face = Face(pixels);
    const int32_t width = TextWidth(face.font, text);
    const int32_t pen = box.left + static_cast<int32_t>((box.W() - width) / 2);
    const int32_t top = box.top + static_cast<int32_t>((box.H() - face.font.lineHeight) / 2);
    DrawLine(c, face, pen, top, box, text, ink);
}

// The size is used as given, without shrinking to fit; what runs over is clipped at the canvas.
void DrawTextAt(Canvas& c, float x, int32_t baseline, const std::string& text, Colour ink, int32_t pixels, bool centred)
{
    const TextFace& face = Face(pixels);
    const int32_t width = TextWidth(face.font, text);
    const int32_t pen = static_cast<int32_t>(std::lround(centred ? x - width * 0.5f : x));
    // capBottom counts rows from the cell's top, so with capBottom 14 and baseline 100 the cell
    // starts at 86 and an H ends on row 100.
    DrawLine(c, face, pen, baseline - face.capBottom, Box{0, 0, c.Width() - 1, c.Height() - 1}, text, ink);
}

}  // namespace assets
