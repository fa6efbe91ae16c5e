#include "Assets_Art.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "Assets_Font.h"

namespace assets {

namespace {

using archive::WriterError;

struct Colour {
    float r, g, b, a;
};

// A canvas of straight (not premultiplied) colour, blended "over".
class Canvas {
public:
    Canvas(int32_t w, int32_t h) : m_w(w), m_h(h), m_px(static_cast<size_t>(w) * h, Colour{0, 0, 0, 0}) {}

    void Over(int32_t x, int32_t y, Colour c)
    {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h || c.a <= 0) return;
        Colour& d = m_px[static_cast<size_t>(y) * m_w + x];
        const float a = std::min(1.0f, c.a);
        const float out = a + d.a * (1 - a);
        if (out <= 0) return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
        d.a = out;
    }

    Frame ToFrame() const
    {
        Frame f;
        f.width = m_w;
        f.height = m_h;
        f.rgba.resize(m_px.size() * 4);
        auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
        for (size_t i = 0; i < m_px.size(); ++i) {
            f.rgba[i * 4 + 0] = byte(m_px[i].r);
            f.rgba[i * 4 + 1] = byte(m_px[i].g);
            f.rgba[i * 4 + 2] = byte(m_px[i].b);
            f.rgba[i * 4 + 3] = byte(m_px[i].a);
        }
        return f;
    }

    int32_t Width() const { return m_w; }
    int32_t Height() const { return m_h; }

private:
    int32_t m_w, m_h;
    std::vector<Colour> m_px;
};

struct Box {
    int32_t left, top, right, bottom;  // inclusive
    float Cx() const { return (left + right) * 0.5f; }
    float Cy() const { return (top + bottom) * 0.5f; }
    float W() const { return static_cast<float>(right - left + 1); }
    float H() const { return static_cast<float>(bottom - top + 1); }
};

Colour Mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Colour FromRgb(Rgb c, float a = 1) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, a}; }

// A small deterministic hash, so that a sprite's look follows from its name.
uint32_t Hash(const std::string& text)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    return h;
}

float KeyReal(const ArtSpec& art, const char* key, float fallback)
{
    auto it = art.keys.find(key);
    if (it == art.keys.end()) return fallback;
    try {
        return std::stof(it->second);
    } catch (const std::exception&) {
        throw WriterError(std::string("art key ") + key + " is no number: " + it->second);
    }
}

Colour BaseColour(const SpriteEntry& s)
{
    auto it = s.art.keys.find("colour");
    if (it != s.art.keys.end()) return FromRgb(ColourByName(it->second));
    // No colour given: a hue from the name, kept soft.
    const float hue = static_cast<float>(Hash(s.name) % 360) / 60.0f;
    const float x = 1 - std::fabs(std::fmod(hue, 2.0f) - 1);
    Colour c{0, 0, 0, 1};
    switch (static_cast<int>(hue)) {
    case 0: c = {1, x, 0, 1}; break;
    case 1: c = {x, 1, 0, 1}; break;
    case 2: c = {0, 1, x, 1}; break;
    case 3: c = {0, x, 1, 1}; break;
    case 4: c = {x, 0, 1, 1}; break;
    default: c = {1, 0, x, 1}; break;
    }
    return Mix(c, Colour{0.6f, 0.6f, 0.7f, 1}, 0.35f);
}

// The animation phase of frame i of n, in 0..1.
float Phase(int32_t i, int32_t n) { return n <= 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n); }

void DrawPanel(Canvas& c, const Box& box, Colour base, float phase)
{
    const float radius = std::max(1.0f, std::min(box.W(), box.H()) * 0.18f);
    const float light = 0.85f + 0.15f * std::cos(phase * 2 * std::numbers::pi_v<float>);
    for (int32_t y = box.top; y <= box.bottom; ++y) {
        for (int32_t x = box.left; x <= box.right; ++x) {
            // Distance outside the rounded corner, for a soft edge.
            const float dx = std::max({0.0f, box.left + radius - x - 0.5f, x + 0.5f - (box.right + 1 - radius)});
            const float dy = std::max({0.0f, box.top + radius - y - 0.5f, y + 0.5f - (box.bottom + 1 - radius)});
            const float d = std::sqrt(dx * dx + dy * dy) - radius;
            if (d > 0.5f) continue;
            const float edge = std::clamp(0.5f - d, 0.0f, 1.0f);
            const float v = (y - box.top) / std::max(1.0f, box.H() - 1);
            Colour col = Mix(Mix(base, Colour{1, 1, 1, 1}, 0.35f), Mix(base, Colour{0, 0, 0, 1}, 0.45f), v);
            col = {col.r * light, col.g * light, col.b * light, edge};
            // A thin bright rim.
            if (d > -1.5f) col = Mix(col, Colour{1, 1, 1, edge}, 0.5f);
            c.Over(x, y, col);
        }
    }
}

void DrawOrb(Canvas& c, float cx, float cy, float radius, Colour base, float glow, float phase)
{
    const float pulse = 1 + 0.12f * std::sin(phase * 2 * std::numbers::pi_v<float>);
    const float core = radius * 0.55f * pulse;
    const float reach = radius * (1 + glow);
    for (int32_t y = static_cast<int32_t>(cy - reach) - 1; y <= static_cast<int32_t>(cy + reach) + 1; ++y) {
        for (int32_t x = static_cast<int32_t>(cx - reach) - 1; x <= static_cast<int32_t>(cx + reach) + 1; ++x) {
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d > reach) continue;
            if (d <= core) {
                c.Over(x, y, Mix(Colour{1, 1, 1, 1}, base, d / core));
            } else {
                const float t = (d - core) / std::max(0.5f, reach - core);
                const float a = (1 - t) * (1 - t);
                Colour col = base;
                col.a = a;
                c.Over(x, y, col);
            }
        }
    }
}

void DrawRing(Canvas& c, float cx, float cy, float radius, float width, Colour base)
{
    for (int32_t y = static_cast<int32_t>(cy - radius - width) - 1; y <= static_cast<int32_t>(cy + radius + width) + 1; ++y)
        for (int32_t x = static_cast<int32_t>(cx - radius - width) - 1; x <= static_cast<int32_t>(cx + radius + width) + 1; ++x) {
            const float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - radius);
            if (d > width) continue;
            Colour col = base;
            // Full strength over the middle of the stroke, soft at its edges.
            col.a = std::min(1.0f, 1.5f * (1 - (d / width) * (d / width)));
            c.Over(x, y, col);
        }
}

void DrawBar(Canvas& c, const Box& box, Colour base, float fill)
{
    DrawPanel(c, box, Mix(base, Colour{0.1f, 0.1f, 0.15f, 1}, 0.7f), 0);
    Box inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    if (inner.right < inner.left || inner.bottom < inner.top) return;
    inner.right = inner.left + static_cast<int32_t>((inner.right - inner.left) * fill);
    DrawPanel(c, inner, base, 0);
}

void DrawShip(Canvas& c, const Box& box, Colour base, float phase)
{
    const float cx = box.Cx() + 0.5f, cy = box.Cy() + 0.5f;
    const float rx = box.W() * 0.5f, ry = box.H() * 0.5f;
    for (int32_t y = box.top; y <= box.bottom; ++y)
        for (int32_t x = box.left; x <= box.right; ++x) {
            const float u = (x + 0.5f - cx) / rx, v = (y + 0.5f - cy) / ry;
            const float d = u * u + v * v;
            if (d > 1) continue;
            Colour col = Mix(Mix(base, Colour{1, 1, 1, 1}, 0.4f), Mix(base, Colour{0, 0, 0, 1}, 0.5f), (v + 1) * 0.5f);
            col.a = std::clamp((1 - d) * rx, 0.0f, 1.0f);
            c.Over(x, y, col);
        }
    // The eye, looking ahead (to the right) and blinking with the phase.
    const float open = 0.6f + 0.4f * std::cos(phase * 2 * std::numbers::pi_v<float>);
    DrawOrb(c, cx + rx * 0.3f, cy - ry * 0.1f, std::max(1.0f, std::min(rx, ry) * 0.28f * open), Colour{0.2f, 0.9f, 1, 1},
            0.2f, 0);
}

void DrawBackdrop(Canvas& c, const SpriteEntry& s, Colour base, float phase)
{
    const Colour top = Mix(base, Colour{0.02f, 0.02f, 0.06f, 1}, 0.75f);
    const Colour bottom = Mix(base, Colour{0, 0, 0, 1}, 0.9f);
    for (int32_t y = 0; y < c.Height(); ++y)
        for (int32_t x = 0; x < c.Width(); ++x)
            c.Over(x, y, Mix(top, bottom, static_cast<float>(y) / std::max(1, c.Height() - 1)));
    // Circuit traces: straight runs with right-angle turns and a node at each end.
    uint32_t seed = Hash(s.name);
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    const int traces = std::max(4, c.Width() * c.Height() / 9000);
    Colour line = Mix(base, Colour{1, 1, 1, 1}, 0.2f);
    line.a = 0.55f + 0.3f * std::sin(phase * 2 * std::numbers::pi_v<float>);
    for (int i = 0; i < traces; ++i) {
        int32_t x = static_cast<int32_t>(next() % static_cast<uint32_t>(c.Width()));
        int32_t y = static_cast<int32_t>(next() % static_cast<uint32_t>(c.Height()));
        DrawOrb(c, x + 0.5f, y + 0.5f, 2.5f, line, 0.5f, 0);
        for (int seg = 0; seg < 3; ++seg) {
            const bool across = (next() & 1) != 0;
            const int32_t len = 10 + static_cast<int32_t>(next() % 60);
            const int32_t dir = (next() & 1) ? 1 : -1;
            for (int32_t k = 0; k < len; ++k) {
                (across ? x : y) += dir;
                c.Over(x, y, line);
            }
        }
        DrawOrb(c, x + 0.5f, y + 0.5f, 2.0f, line, 0.5f, 0);
    }
}


// A tapering tentacle: a chain of discs along a curve from the origin side
// of the frame to the far side, swaying with the phase.
void DrawTentacle(Canvas& c, const Box& box, Colour base, float phase, uint32_t seed)
{
    const float sway = std::sin(phase * 2 * std::numbers::pi_v<float> + static_cast<float>(seed % 7));
    const int steps = static_cast<int>(box.W() + box.H());
    const float thick = std::max(1.5f, std::min(box.W(), box.H()) * 0.16f);
    const bool down = (seed & 1) != 0;
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const float x = box.left + 0.5f + t * (box.W() - 1);
        const float bend = std::sin(t * std::numbers::pi_v<float>) * (0.25f + 0.15f * sway);
        const float y0 = down ? box.top + box.H() * 0.2f : box.bottom + 1 - box.H() * 0.2f;
        const float y = std::clamp(y0 + (down ? 1 : -1) * (t * 0.5f + bend) * box.H() * 0.6f, box.top + 0.5f,
                                   box.bottom + 0.5f);
        const float r = std::max(0.8f, thick * (1 - 0.75f * t));
        Colour col = Mix(Mix(base, Colour{1, 1, 1, 1}, 0.3f * (1 - t)), Mix(base, Colour{0, 0, 0, 1}, 0.3f), t);
        for (int32_t py = static_cast<int32_t>(y - r) - 1; py <= static_cast<int32_t>(y + r) + 1; ++py)
            for (int32_t px = static_cast<int32_t>(x - r) - 1; px <= static_cast<int32_t>(x + r) + 1; ++px) {
                if (px < box.left || px > box.right || py < box.top || py > box.bottom) continue;
                const float d = std::hypot(px + 0.5f - x, py + 0.5f - y);
                if (d > r) continue;
                col.a = std::clamp(r - d, 0.0f, 1.0f);
                c.Over(px, py, col);
            }
    }
}

// An enemy: a spiked, armoured body facing left (toward the player) with a
// glowing eye; its spikes pulse with the phase. The number of spikes follows
// from the name, so every kind looks its own.
void DrawEnemy(Canvas& c, const Box& box, Colour base, float phase, uint32_t seed)
{
    const float cx = box.Cx() + 0.5f, cy = box.Cy() + 0.5f;
    const float rx = box.W() * 0.5f, ry = box.H() * 0.5f;
    const int spikes = 5 + static_cast<int>(seed % 4);
    const float pulse = 0.1f * std::sin(phase * 2 * std::numbers::pi_v<float>);
    for (int32_t y = box.top; y <= box.bottom; ++y)
        for (int32_t x = box.left; x <= box.right; ++x) {
            const float u = (x + 0.5f - cx) / rx, v = (y + 0.5f - cy) / ry;
            const float angle = std::atan2(v, u);
            // The outline: a core ellipse with spikes on its back half.
            const float spike = std::pow(std::fabs(std::cos(angle * spikes * 0.5f)), 6.0f);
            const float back = std::clamp(std::cos(angle) + 0.3f, 0.0f, 1.0f);
            const float reach = 0.72f + (0.28f + pulse) * spike * back;
            const float d = std::hypot(u, v) / std::max(0.2f, reach);
            if (d > 1) continue;
            Colour col = Mix(Mix(base, Colour{1, 1, 1, 1}, 0.35f), Mix(base, Colour{0, 0, 0, 1}, 0.6f), (v + 1) * 0.5f);
            // Armour bands.
            if (std::fabs(std::fmod(d * 4.0f, 1.0f) - 0.5f) < 0.06f) col = Mix(col, Colour{0, 0, 0, 1}, 0.35f);
            col.a = std::clamp((1 - d) * std::min(rx, ry), 0.0f, 1.0f);
            c.Over(x, y, col);
        }
    const float eye = std::max(1.0f, std::min(rx, ry) * 0.26f);
    DrawOrb(c, cx - rx * 0.3f, cy - ry * 0.05f, eye, Colour{1, 0.25f, 0.1f, 1}, 0.3f, phase);
}

// A glowing band along the longer side of the box, flickering with the phase.
void DrawBeam(Canvas& c, const Box& box, Colour base, float phase)
{
    const bool across = box.W() >= box.H();
    const float half = (across ? box.H() : box.W()) * 0.5f;
    const float centre = across ? box.Cy() + 0.5f : box.Cx() + 0.5f;
    for (int32_t y = box.top; y <= box.bottom; ++y)
        for (int32_t x = box.left; x <= box.right; ++x) {
            const float along = across ? static_cast<float>(x) : static_cast<float>(y);
            const float wobble = 0.15f * std::sin(along * 0.07f + phase * 2 * std::numbers::pi_v<float>);
            const float d = std::fabs((across ? y + 0.5f : x + 0.5f) - centre) / std::max(0.5f, half);
            const float core = std::clamp(1.25f - d * (2.2f + wobble), 0.0f, 1.0f);
            const float a = std::max(core, 0.25f * (1 - d));
            if (a <= 0) continue;
            Colour col = Mix(base, Colour{1, 1, 1, 1}, core * 0.8f);
            col.a = a;
            c.Over(x, y, col);
        }
}

// The pointer: an arrow from the frame's top left corner.
void DrawCursor(Canvas& c, Colour base)
{
    const int32_t n = std::min(c.Width(), c.Height());
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x <= y * 2 / 3; ++x) {
            const bool rim = x == 0 || x == y * 2 / 3 || y == n - 1;
            c.Over(x, y, rim ? Colour{0, 0, 0, 1} : base);
        }
}

// The fonts text is drawn with, rasterised once per size.
const RasterFont& TextFont(int32_t pixels)
{
    static std::map<int32_t, RasterFont> fonts;
    auto it = fonts.find(pixels);
    if (it == fonts.end())
        it = fonts.emplace(pixels, RasteriseFont(LiberationFace(true, false), pixels, 32, 126, true)).first;
    return it->second;
}

// Draws text centred in the box at the largest size up to maxPixels that fits
// its width, with a dark outline so it reads over any art.
void DrawText(Canvas& c, const Box& box, const std::string& text, Colour ink, int32_t maxPixels)
{
    int32_t pixels = std::max(6, maxPixels);
    while (pixels > 6 && TextWidth(TextFont(pixels), text) > box.W() * 0.9f) --pixels;
    const RasterFont& font = TextFont(pixels);
    const int32_t width = TextWidth(font, text);
    int32_t pen = box.left + static_cast<int32_t>((box.W() - width) / 2);
    const int32_t top = box.top + static_cast<int32_t>((box.H() - font.lineHeight) / 2);
    auto coverage = [&font](const GlyphCell& g, int32_t gx, int32_t gy) -> float {
        if (gx < 0 || gy < 0 || gx >= g.width || gy >= g.height) return 0;
        return font.atlas.rgba[(static_cast<size_t>(g.y + gy) * font.atlas.width + g.x + gx) * 4 + 3] / 255.0f;
    };
    for (unsigned char ch : text) {
        const GlyphCell* glyph = nullptr;
        for (const GlyphCell& g : font.glyphs)
            if (g.character == ch) glyph = &g;
        if (!glyph) continue;
        const int32_t gx0 = pen + glyph->offset;
        for (int32_t gy = -1; gy <= glyph->height; ++gy)
            for (int32_t gx = -1; gx <= glyph->width; ++gx) {
                float outline = 0;
                for (int32_t oy = -1; oy <= 1; ++oy)
                    for (int32_t ox = -1; ox <= 1; ++ox) outline = std::max(outline, coverage(*glyph, gx + ox, gy + oy));
                const int32_t x = gx0 + gx, y = top + gy;
                if (x < box.left || x > box.right || y < box.top || y > box.bottom) continue;
                if (outline > 0) c.Over(x, y, Colour{0.02f, 0.02f, 0.05f, outline * 0.8f});
                const float a = coverage(*glyph, gx, gy);
                if (a > 0) c.Over(x, y, Colour{ink.r, ink.g, ink.b, a});
            }
        pen += glyph->shift;
    }
}

std::string KeyText(const ArtSpec& art, const char* key)
{
    auto it = art.keys.find(key);
    return it == art.keys.end() ? std::string() : it->second;
}

// The options backdrop: a translucent black panel with the two volume tracks
// and the empty box of the full-screen toggle.
void DrawOptionsBack(Canvas& c)
{
    for (int32_t y = 48; y <= std::min(431, c.Height() - 1); ++y)
        for (int32_t x = 0; x < c.Width(); ++x) c.Over(x, y, Colour{0, 0, 0, 191 / 255.0f});
    for (int32_t row : {249, 334})
        for (int32_t y = row; y < row + 4; ++y)
            for (int32_t x = 662; x <= 928; ++x) c.Over(x, y, Colour{0.85f, 0.85f, 0.9f, 1});
    for (int32_t y = 119; y <= 147; ++y)
        for (int32_t x = 902; x <= 930; ++x)
            if (x - 902 < 2 || 930 - x < 2 || y - 119 < 2 || 147 - y < 2) c.Over(x, y, Colour{0.85f, 0.85f, 0.9f, 1});
    const Colour ink{1, 1, 1, 1};
    DrawText(c, Box{662, 200, 928, 240}, "MUSIC", ink, 24);
    DrawText(c, Box{662, 285, 928, 325}, "SOUND EFFECTS", ink, 24);
    DrawText(c, Box{662, 100, 890, 160}, "FULL SCREEN", ink, 24);
    DrawText(c, Box{40, 60, 600, 110}, "CONTROLS", ink, 32);
}

}  // namespace

Rgb ColourByName(const std::string& name)
{
    struct Named {
        const char* name;
        Rgb rgb;
    };
    // The pyrel colours: the player's four and the enemy's four, each of a
    // hue of its own.
    static constexpr Named kPalette[] = {
        {"White", {235, 240, 255}}, {"Green", {0, 184, 60}},   {"Yellow", {255, 197, 18}}, {"Red", {220, 20, 60}},
        {"Gray", {128, 128, 136}},  {"Orange", {255, 70, 0}}, {"Blue", {0, 120, 255}},    {"Purple", {150, 40, 220}},
        {"Cyan", {0, 180, 224}},    {"Magenta", {255, 0, 255}}, {"Black", {0, 0, 0}},
    };
    for (const Named& n : kPalette)
        if (name == n.name) return n.rgb;
    if (name.size() == 8 && name[0] == '0' && name[1] == 'x') {
        try {
            const unsigned long v = std::stoul(name.substr(2), nullptr, 16);
            return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        } catch (const std::exception&) {
        }
    }
    throw WriterError("unknown colour \"" + name + "\"");
}

std::vector<Frame> DrawSprite(const SpriteEntry& s)
{
    const Box box{s.left >= 0 ? s.left : 0, s.top >= 0 ? s.top : 0, s.right >= 0 ? s.right : s.width - 1,
                  s.bottom >= 0 ? s.bottom : s.height - 1};
    if (box.left > box.right || box.top > box.bottom || box.right >= s.width || box.bottom >= s.height)
        throw WriterError(s.name + ": the box lies outside the frame");
    const Colour base = BaseColour(s);
    std::vector<Frame> frames;
    for (int32_t i = 0; i < s.frames; ++i) {
        Canvas c(s.width, s.height);
        const float phase = Phase(i, s.frames);
        const std::string& style = s.art.style;
        if (style == "panel") {
            DrawPanel(c, box, base, phase);
        } else if (style == "orb" || style == "ring") {
            // On the origin when it lies well inside the box, else on the box's
            // centre (an origin on an edge would leave no room to draw).
            auto room = [&box](float x, float y) {
                return std::min({x - box.left, box.right + 1 - x, y - box.top, box.bottom + 1 - y});
            };
            const bool onOrigin = s.xOrigin >= box.left && s.xOrigin <= box.right && s.yOrigin >= box.top &&
                                  s.yOrigin <= box.bottom &&
                                  room(s.xOrigin + 0.5f, s.yOrigin + 0.5f) >= std::min(box.W(), box.H()) * 0.25f;
            const float cx = onOrigin ? s.xOrigin + 0.5f : box.Cx() + 0.5f;
            const float cy = onOrigin ? s.yOrigin + 0.5f : box.Cy() + 0.5f;
            const float fit = room(cx, cy);
            const float radius = KeyReal(s.art, "radius", std::max(1.0f, fit));
            if (style == "orb") {
                // A pyrel in flight trails a fading streak behind it (key tail:
                // its length in radii), drawn first so the ball covers its head.
                const float tail = KeyReal(s.art, "tail", 0.0f);
                for (float t = tail * radius; t > 0; t -= 0.5f) {
                    Colour streak = base;
                    streak.a = 0.6f * (1 - t / (tail * radius));
                    const float r = std::max(0.5f, radius * 0.6f * (1 - t / (tail * radius)));
                    for (int32_t y = static_cast<int32_t>(cy - r); y <= static_cast<int32_t>(cy + r); ++y)
                        c.Over(static_cast<int32_t>(cx - t), y, streak);
                }
                DrawOrb(c, cx, cy, radius, base, KeyReal(s.art, "glow", 0.0f), phase);
            }
            else DrawRing(c, cx, cy, radius * (0.7f + 0.3f * phase), std::max(1.0f, radius * 0.15f), base);
        } else if (style == "bar") {
            DrawBar(c, box, base, s.frames <= 1 ? 1.0f : 1.0f - phase);
        } else if (style == "ship") {
            DrawShip(c, box, base, phase);
        } else if (style == "backdrop") {
            DrawBackdrop(c, s, base, phase);
        } else if (style == "tentacle") {
            DrawTentacle(c, box, base, phase, Hash(s.name));
        } else if (style == "enemy") {
            DrawEnemy(c, box, base, phase, Hash(s.name));
        } else if (style == "beam") {
            DrawBeam(c, box, base, phase);
        } else if (style == "cursor") {
            DrawCursor(c, base);
        } else if (style == "label") {
            // A button or banner: a plate with its words; later frames (hover,
            // pressed) are lighter.
            DrawPanel(c, box, i == 0 ? base : Mix(base, Colour{1, 1, 1, 1}, 0.25f * i), 0);
            DrawText(c, box, KeyText(s.art, "text"), Colour{1, 1, 1, 1}, static_cast<int32_t>(box.H() * 0.6f));
        } else if (style == "title") {
            // A full-screen picture: a backdrop with its heading.
            DrawBackdrop(c, s, base, phase);
            DrawText(c, Box{box.left, box.top, box.right, box.top + c.Height() / 3}, KeyText(s.art, "text"),
                     Mix(base, Colour{1, 1, 1, 1}, 0.6f), 96);
        } else if (style == "fill") {
            // One flat colour per frame over the box: colours c0,c1,...
            const std::string list = KeyText(s.art, "colours");
            std::vector<std::string> names;
            for (size_t at = 0; at <= list.size();) {
                const size_t comma = std::min(list.find(',', at), list.size());
                names.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
            const std::string& name = names[static_cast<size_t>(i) % names.size()];
            // "clear": a frame left transparent on purpose (an empty toggle).
            const Colour col = list.empty() ? base : name == "clear" ? Colour{0, 0, 0, 0} : FromRgb(ColourByName(name));
            for (int32_t y = box.top; y <= box.bottom; ++y)
                for (int32_t x = box.left; x <= box.right; ++x) c.Over(x, y, col);
        } else if (style == "optionsback") {
            DrawOptionsBack(c);
        } else {
            throw WriterError(s.name + ": unknown art style \"" + style + "\"");
        }
        if (style == "backdrop" && !KeyText(s.art, "text").empty())
            DrawText(c, box, KeyText(s.art, "text"), Colour{1, 1, 1, 1}, 72);
        frames.push_back(c.ToFrame());
    }
    return frames;
}

std::vector<std::string> MaskRows(const Frame& frame)
{
    std::vector<std::string> rows(static_cast<size_t>(frame.height), std::string(static_cast<size_t>(frame.width), '.'));
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.width; ++x)
            if (frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4 + 3] > 0) rows[y][x] = 'X';
    return rows;
}

}  // namespace assets
