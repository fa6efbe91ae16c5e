#include "Assets_Art.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
            col.a = 1 - (d / width) * (d / width);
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
            // On the origin when it lies in the box, else on the box's centre.
            const bool onOrigin = s.xOrigin >= box.left && s.xOrigin <= box.right && s.yOrigin >= box.top &&
                                  s.yOrigin <= box.bottom;
            const float cx = onOrigin ? s.xOrigin + 0.5f : box.Cx() + 0.5f;
            const float cy = onOrigin ? s.yOrigin + 0.5f : box.Cy() + 0.5f;
            const float fit = std::min({cx - box.left, box.right + 1 - cx, cy - box.top, box.bottom + 1 - cy});
            const float radius = KeyReal(s.art, "radius", std::max(1.0f, fit));
            if (style == "orb") DrawOrb(c, cx, cy, radius, base, KeyReal(s.art, "glow", 0.0f), phase);
            else DrawRing(c, cx, cy, radius * (0.7f + 0.3f * phase), std::max(1.0f, radius * 0.15f), base);
        } else if (style == "bar") {
            DrawBar(c, box, base, s.frames <= 1 ? 1.0f : 1.0f - phase);
        } else if (style == "ship") {
            DrawShip(c, box, base, phase);
        } else if (style == "backdrop") {
            DrawBackdrop(c, s, base, phase);
        } else {
            throw WriterError(s.name + ": unknown art style \"" + style + "\"");
        }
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
