// The painting the generated art is made of: a canvas of straight colour
// blended "over", boxes, the shared strokes (panels, orbs, rings, shapes
// given by a distance function) and text in the game's face. Used only by
// the art's styles (Assets_Art.cpp, Assets_Creatures.cpp, Assets_Scenes.cpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Assets_Art.h"

namespace assets {

struct Colour {
    float r, g, b, a;
};

inline Colour Mix(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

inline Colour FromRgb(Rgb c, float a = 1) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, a}; }

inline Colour WithAlpha(Colour c, float a) { return {c.r, c.g, c.b, a}; }

constexpr Colour kWhite{1, 1, 1, 1};
constexpr Colour kBlack{0, 0, 0, 1};

class Canvas {
public:
    Canvas(int32_t w, int32_t h) : m_w(w), m_h(h), m_px(static_cast<size_t>(w) * h, Colour{0, 0, 0, 0}) {}

    void Over(int32_t x, int32_t y, Colour c)
    {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h || c.a <= 0) return;
        Colour& d = m_px[static_cast<size_t>(y) * m_w + x];
        const float a = std::min(1.0f, c.a);
        if (a >= 1 || d.a <= 0) {
            d = {c.r, c.g, c.b, a >= 1 ? 1.0f : a};
            return;
        }
        const float out = a + d.a * (1 - a);
        d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
        d.a = out;
    }

    Frame ToFrame() const;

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

// A small deterministic hash, so that a sprite's look follows from its name.
uint32_t Hash(const std::string& text);

// A deterministic stream of numbers from a seed.
class Random {
public:
    explicit Random(uint32_t seed) : m_seed(seed) {}
    uint32_t Next() { return m_seed = m_seed * 1664525u + 1013904223u; }
    // In [0, 1).
    float Real() { return static_cast<float>(Next() >> 8) / 16777216.0f; }

private:
    uint32_t m_seed;
};

// The animation phase of frame i of n, in 0..1.
inline float Phase(int32_t i, int32_t n) { return n <= 1 ? 0.0f : static_cast<float>(i) / static_cast<float>(n); }

// Throws archive::WriterError for a value that is no number.
float KeyReal(const ArtSpec& art, const char* key, float fallback);
std::string KeyText(const ArtSpec& art, const char* key);

void DrawPanel(Canvas& c, const Box& box, Colour base, float phase);
void DrawOrb(Canvas& c, float cx, float cy, float radius, Colour base, float glow, float phase);
void DrawRing(Canvas& c, float cx, float cy, float radius, float width, Colour base);

// Fills the shape whose signed distance (in pixels, below 0 inside) the
// function gives at a pixel's centre, over the area, with a soft one-pixel
// edge; shade gives the colour at a point inside.
void FillShape(Canvas& c, const Box& area, const std::function<float(float x, float y)>& distance,
               const std::function<Colour(float x, float y, float d)>& shade);

// A round stroke along points (x, y, radius), drawn as the union of its
// discs, each point coloured by the colour function of its place (0..1) on
// the stroke. Points closer than a quarter of their radius are enough for a
// smooth edge.
struct StrokePoint {
    float x, y, r;
};
void DrawStroke(Canvas& c, const std::vector<StrokePoint>& points, const std::function<Colour(float t)>& colour);

// Text in the game's face (Liberation Sans Bold) with a dark outline so it
// reads over any art. DrawText centres it in the box at the largest size up
// to maxPixels that fits; DrawTextAt puts its left end (or its centre) at x,
// with the capitals' bottom on baseline.
void DrawText(Canvas& c, const Box& box, const std::string& text, Colour ink, int32_t maxPixels);
void DrawTextAt(Canvas& c, float x, int32_t baseline, const std::string& text, Colour ink, int32_t pixels,
                bool centred);

}  // namespace assets

namespace assets {

// The styles drawn outside Assets_Art.cpp (see Assets_Art.h for their keys).
void DrawShip(Canvas& c, const Box& box, Colour base, float phase, const std::string& pose);
void DrawEnemy(Canvas& c, const Box& box, Colour base, float phase, const std::string& kind, bool eye);
void DrawEyes(Canvas& c, const Box& box, Colour iris, float phase, int32_t frame, int32_t frames,
              const std::vector<float>& places, float radius);
void DrawTentacle(Canvas& c, const Box& box, Colour base, float phase, uint32_t seed, int32_t xOrigin,
                  int32_t yOrigin);

void DrawBackdrop(Canvas& c, const SpriteEntry& s, Colour base, float phase);
void DrawTraces(Canvas& c, const SpriteEntry& s, Colour base, float phase);
void DrawSnowy(Canvas& c, const SpriteEntry& s, Colour base, float phase);
void DrawCaptions(Canvas& c, const SpriteEntry& s, Colour base);
void DrawReveal(Canvas& c, const Box& box, const std::string& text, Colour base, float phase);

}  // namespace assets
