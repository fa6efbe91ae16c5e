#include "Assets_Screens.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "Archive_Text.h"

namespace assets {

namespace {

constexpr float kTau = 2 * std::numbers::pi_v<float>;
constexpr int32_t kScreenWidth = 960, kScreenHeight = 480;

float Smooth(float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The numbers of a comma-separated key ("4,8"); fewer when the key is short.
std::vector<float> Numbers(const ArtSpec& art, const char* key)
{
    std::vector<float> out;
    const std::string text = KeyText(art, key);
    for (size_t at = 0; at < text.size();) {
        const size_t comma = std::min(text.find(',', at), text.size());
        try {
            out.push_back(std::stof(text.substr(at, comma - at)));
        } catch (const std::exception&) {
            throw archive::WriterError(std::string("art key ") + key + " holds no numbers: " + text);
        }
        at = comma + 1;
    }
    return out;
}

// ---- overlays ------------------------------------------------------------------------------

// A glow along the screen's edges, fading to nothing within `reach` pixels;
// the screen is 960 x 480 from the sprite's origin.
void DrawVignette(Canvas& c, const SpriteEntry& s, Colour base)
{
    const float reach = KeyReal(s.art, "reach", 100), strength = KeyReal(s.art, "strength", 0.5f);
    const bool streaks = KeyReal(s.art, "streaks", 0) != 0;
    const float left = static_cast<float>(s.xOrigin), top = static_cast<float>(s.yOrigin);
    const float right = left + kScreenWidth, bottom = top + kScreenHeight;
    const float seed = static_cast<float>(Hash(s.name) % 1000) / 1000.0f;
    for (int32_t y = 0; y < c.Height(); ++y)
        for (int32_t x = 0; x < c.Width(); ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // Inside the screen: the distance to its nearest edge, the corners
            // rounded so the glow thickens into them.
            const float dx = std::min(px - left, right - px), dy = std::min(py - top, bottom - py);
            const float inner = reach * 0.5f;
            const float d = std::min(dx, dy) < inner
                                ? inner - std::hypot(std::max(0.0f, inner - dx), std::max(0.0f, inner - dy))
                                : std::min(dx, dy);
            // The edge breathes a little along its length.
            const float along = dx < dy ? py / kScreenHeight : px / kScreenWidth;
            const float wobble = 1 + 0.18f * std::sin((along * 3 + seed) * kTau) + 0.08f * std::sin((along * 11 + seed) * kTau);
            const float t = 1 - std::max(0.0f, d) / (reach * wobble);
            if (t <= 0) continue;
            float a = strength * t * t;
            if (streaks) {
                // Thin light streaks across the glow, as light rushing past.
                const float line = std::sin((dx < dy ? px : py) * 0.9f + std::sin((dx < dy ? py : px) * 0.013f + seed * kTau) * 6);
                a *= 0.7f + 0.3f * line * line;
            }
            c.Over(x, y, WithAlpha(Mix(base, kWhite, 0.25f * t * t), a));
        }
}

// ---- the electric arc ---------------------------------------------------------------------

struct Point {
    float x, y;
};

// A jagged line from a to b: each middle pushed aside by up to `rough` of the
// segment's length, recursively.
void Jag(std::vector<Point>& out, Point a, Point b, float rough, int depth, Random& random)
{
    if (depth == 0) {
        out.push_back(b);
        return;
    }
    const float dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    const float push = (random.Real() - 0.5f) * 2 * rough * length;
    const Point mid{(a.x + b.x) * 0.5f - dy / std::max(1.0f, length) * push, (a.y + b.y) * 0.5f + dx / std::max(1.0f, length) * push};
    Jag(out, a, mid, rough, depth - 1, random);
    Jag(out, mid, b, rough, depth - 1, random);
}

// A bolt: a wide faint glow, a bright body and a white core.
void DrawBolt(Canvas& c, const std::vector<Point>& points, Colour base, float width)
{
    struct Pass {
        float radius;
        Colour colour;
    };
    const Pass passes[] = {{width * 3.2f, WithAlpha(base, 0.22f)},
                           {width * 1.5f, WithAlpha(Mix(base, kWhite, 0.4f), 0.75f)},
                           {width * 0.6f, kWhite}};
    for (const Pass& pass : passes) {
        std::vector<StrokePoint> stroke;
        for (size_t i = 0; i < points.size(); ++i) {
            // Thinner toward the far end.
            const float t = static_cast<float>(i) / std::max<size_t>(1, points.size() - 1);
            stroke.push_back({points[i].x, points[i].y, std::max(0.6f, pass.radius * (1 - 0.55f * t))});
        }
        DrawStroke(c, stroke, [&](float) { return pass.colour; });
    }
}

// Bolts leave the button's edges (the button covers the middle of the
// frame) and reach out left and right, a branch or two forking off each.
void DrawArc(Canvas& c, const SpriteEntry& s, const Box& box, Colour base)
{
    Random random(Hash(s.name));
    const float cx = box.Cx() + 0.5f, cy = box.Cy() + 0.5f, halfW = box.W() * 0.5f, halfH = box.H() * 0.5f;
    constexpr int kBolts = 8;
    for (int k = 0; k < kBolts; ++k) {
        const float side = k % 2 == 0 ? 1.0f : -1.0f;
        const Point from{cx + side * halfW * (0.36f + 0.1f * random.Real()), cy + (random.Real() - 0.5f) * halfH * 0.3f};
        const float spread = (static_cast<float>(k / 2) / (kBolts / 2 - 1) - 0.5f) * 1.7f + (random.Real() - 0.5f) * 0.3f;
        const Point to{cx + side * halfW * (0.78f + 0.18f * random.Real()), cy + spread * halfH * 0.85f};
        std::vector<Point> points{from};
        Jag(points, from, to, 0.3f, 4, random);
        DrawBolt(c, points, base, 1.6f);
        // A branch from somewhere along the first half.
        const Point& fork = points[points.size() / 4 + random.Next() % (points.size() / 4)];
        const Point end{fork.x + side * halfW * (0.15f + 0.15f * random.Real()), fork.y + (random.Real() - 0.5f) * halfH * 0.6f};
        std::vector<Point> branch{fork};
        Jag(branch, fork, end, 0.3f, 3, random);
        DrawBolt(c, branch, base, 0.9f);
        DrawOrb(c, to.x, to.y, 2.5f, Mix(base, kWhite, 0.5f), 1.5f, 0);
    }
}

// ---- the enemy pyrels ---------------------------------------------------------------------

// Frame f: an orb, a four-pointed star, a ring round a core, a six-sided gem,
// each in a grey of its own, with a soft halo and a lit rim.
void DrawEnemyPyrel(Canvas& c, const Box& box, int32_t frame)
{
    const float cx = box.Cx() + 0.5f, cy = box.Cy() + 0.5f;
    const float r = std::min(box.W(), box.H()) * 0.5f * 0.72f;
    static constexpr float kShade[] = {0.92f, 0.62f, 0.78f, 0.48f};
    const float shade = kShade[frame % 4];
    const Colour grey{shade, shade, shade, 1};
    auto shape = [&](float x, float y) {
        const float u = x - cx, v = y - cy, d = std::hypot(u, v), angle = std::atan2(v, u);
        switch (frame % 4) {
        case 0: return d - r * 0.66f;
        case 1: return d - r * (0.45f + 0.55f * std::pow(std::fabs(std::cos(2 * angle)), 6.0f));
        case 2: return std::min(std::fabs(d - r * 0.72f) - r * 0.2f, d - r * 0.28f);
        default: {
            // A hexagon: the distance to its nearest side.
            const float sector = std::fmod(angle + kTau, kTau / 6) - kTau / 12;
            return d * std::cos(sector) - r * 0.8f;
        }
        }
    };
    // A soft halo first, then the body over it.
    const float reach = std::min(box.W(), box.H()) * 0.5f;
    for (int32_t y = box.top; y <= box.bottom; ++y)
        for (int32_t x = box.left; x <= box.right; ++x) {
            const float t = 1 - std::hypot(x + 0.5f - cx, y + 0.5f - cy) / reach;
            if (t > 0) c.Over(x, y, WithAlpha(grey, 0.45f * t * t));
        }
    FillShape(c, box, shape, [&](float x, float y, float d) {
        const float t = std::clamp(std::hypot(x - cx + r * 0.25f, y - cy + r * 0.25f) / (r * 1.3f), 0.0f, 1.0f);
        const Colour body = Mix(Mix(grey, kWhite, 0.6f), Mix(grey, kBlack, 0.55f), t);
        return Mix(body, Mix(grey, kWhite, 0.3f), std::clamp((d + 1.5f) / 1.5f, 0.0f, 1.0f) * 0.8f);
    });
}

// ---- the name entry's banner ---------------------------------------------------------------

void DrawBanner(Canvas& c, const SpriteEntry& s, const Box& box, Colour base)
{
    DrawPanel(c, box, base, 0);
    const std::vector<float> band = Numbers(s.art, "band");
    const std::vector<float> slot = Numbers(s.art, "slot");
    if (band.size() != 2 || slot.size() != 4) throw archive::WriterError(s.name + ": a banner needs band t,b and slot l,t,r,b");
    // The window: a dark recess with a lit lower lip.
    const Box window{static_cast<int32_t>(slot[0]), static_cast<int32_t>(slot[1]), static_cast<int32_t>(slot[2]),
                     static_cast<int32_t>(slot[3])};
    const float radius = window.H() * 0.3f;
    FillShape(
        c, window,
        [&](float x, float y) {
            const float qx = std::max(0.0f, std::fabs(x - window.Cx() - 0.5f) - window.W() * 0.5f + radius);
            const float qy = std::max(0.0f, std::fabs(y - window.Cy() - 0.5f) - window.H() * 0.5f + radius);
            return std::hypot(qx, qy) - radius;
        },
        [&](float, float y, float d) {
            const Colour deep = Mix(base, kBlack, 0.75f);
            return d > -1.5f && y > window.Cy() ? Mix(base, kWhite, 0.45f) : deep;
        });
    const int32_t top = static_cast<int32_t>(band[0]), bottom = static_cast<int32_t>(band[1]);
    DrawText(c, Box{box.left, top, box.right, bottom}, KeyText(s.art, "text"), kWhite, bottom - top + 1);
}

// ---- scenes --------------------------------------------------------------------------------

Colour Hex(uint32_t rgb) { return FromRgb(Rgb{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)}); }
Colour Named(const char* name) { return FromRgb(ColourByName(name)); }

// What is drawn into a layer of its own shows through at `alpha`.
void Blend(Canvas& into, const Canvas& layer, float alpha)
{
    const Frame f = layer.ToFrame();
    for (int32_t y = 0; y < f.height; ++y)
        for (int32_t x = 0; x < f.width; ++x) {
            const uint8_t* p = &f.rgba[(static_cast<size_t>(y) * f.width + x) * 4];
            if (p[3]) into.Over(x, y, Colour{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f * alpha});
        }
}

Box Around(float cx, float cy, float w, float h)
{
    return Box{static_cast<int32_t>(cx - w * 0.5f), static_cast<int32_t>(cy - h * 0.5f),
               static_cast<int32_t>(cx + w * 0.5f), static_cast<int32_t>(cy + h * 0.5f)};
}

// Glass: a faint fill, a rim and a glint.
void DrawGlass(Canvas& c, float cx, float cy, float r, Colour tint)
{
    FillShape(c, Around(cx, cy, 2 * r + 2, 2 * r + 2), [&](float x, float y) { return std::hypot(x - cx, y - cy) - r; },
              [&](float x, float y, float) {
                  const float d = std::hypot(x - cx, y - cy) / r;
                  return WithAlpha(tint, 0.05f + 0.3f * std::pow(d, 6.0f));
              });
    DrawRing(c, cx, cy, r - 1, std::max(1.2f, r * 0.03f), Mix(tint, kWhite, 0.5f));
    DrawOrb(c, cx - r * 0.5f, cy - r * 0.55f, std::max(1.0f, r * 0.09f), Colour{1, 1, 1, 0.7f}, 1.2f, 0);
}

// The player's ship as the game draws it: tentacles behind, its bubble, the
// body with its eye, tentacles in front; k scales the game's 41-pixel body.
void DrawDaz(Canvas& c, float cx, float cy, float k, float phase)
{
    const Colour back = Hex(0x3090b0), front = Hex(0x40a8c8);
    auto tentacle = [&](float l, float t, float r, float b, float ox, float oy, Colour col, uint32_t seed) {
        DrawTentacle(c, Box{static_cast<int32_t>(cx + l * k), static_cast<int32_t>(cy + t * k), static_cast<int32_t>(cx + r * k),
                            static_cast<int32_t>(cy + b * k)},
                     col, phase, seed, static_cast<int32_t>(cx + ox * k), static_cast<int32_t>(cy + oy * k));
    };
    tentacle(-2, -44, 48, 6, 0, 0, back, 11);
    tentacle(-4, 0, 46, 50, 0, 0, back, 12);
    DrawGlass(c, cx, cy, 48 * k, Hex(0xa0e8ff));
    DrawShip(c, Around(cx, cy, 41 * k, 41 * k), Named("Cyan"), phase, "");
    tentacle(-6, -47, 44, 3, 0, 0, front, 13);
    tentacle(-7, -7, 43, 43, 0, 0, front, 14);
}

// A pyrel in flight to the right (or left), with its streak.
void DrawShot(Canvas& c, float x, float y, float r, Colour colour, float direction = 1)
{
    for (float t = r * 3; t > 0; t -= 0.5f) {
        const float fade = 1 - t / (r * 3);
        const float half = std::max(0.5f, r * 0.6f * fade);
        for (int32_t py = static_cast<int32_t>(y - half); py <= static_cast<int32_t>(y + half); ++py)
            c.Over(static_cast<int32_t>(x - direction * t), py, WithAlpha(colour, 0.6f * fade));
    }
    DrawOrb(c, x, y, r, colour, 0.6f, 0);
}

// An enemy pyrel: one grey image turning about its place.
void DrawEnemyShot(Canvas& c, float x, float y, float r, int32_t shape)
{
    DrawEnemyPyrel(c, Around(x, y, 2 * r + 3, 2 * r + 3), shape);
}

// A burst: a hot core, a ring and sparks.
void DrawBurst(Canvas& c, float x, float y, float r, Colour colour, Random& random)
{
    DrawOrb(c, x, y, r, colour, 1.0f, 0);
    DrawRing(c, x, y, r * 1.4f, std::max(1.0f, r * 0.1f), WithAlpha(Mix(colour, kWhite, 0.4f), 0.8f));
    for (int i = 0; i < 14; ++i) {
        const float a = random.Real() * kTau, d = r * (1.2f + random.Real());
        DrawOrb(c, x + std::cos(a) * d, y + std::sin(a) * d, 1.5f + random.Real() * 1.5f, Mix(colour, kWhite, 0.5f), 1, 0);
    }
}

void DrawBubbles(Canvas& c, Random& random, int count, const Box& area)
{
    for (int i = 0; i < count; ++i) {
        const float x = area.left + random.Real() * area.W(), y = area.top + random.Real() * area.H();
        const float r = 2 + 6 * random.Real() * random.Real();
        DrawRing(c, x, y, r, std::max(1.0f, r * 0.15f), Colour{0.7f, 0.9f, 1, 0.6f});
        DrawOrb(c, x - r * 0.4f, y - r * 0.4f, std::max(0.6f, r * 0.2f), Colour{1, 1, 1, 0.8f}, 0.5f, 0);
    }
}

void Enemy(Canvas& c, const char* kind, float cx, float cy, float w, float h, Colour colour, float phase, bool eye = true)
{
    DrawEnemy(c, Around(cx, cy, w, h), colour, phase, kind, eye);
}

// A story slide's caption, on a dark strip along its bottom.
void Caption(Canvas& c, const std::string& text)
{
    const int32_t top = c.Height() - 44;
    for (int32_t y = top; y < c.Height(); ++y)
        for (int32_t x = 0; x < c.Width(); ++x)
            c.Over(x, y, Colour{0, 0, 0.02f, 0.55f * Smooth(static_cast<float>(y - top) / 12)});
    DrawText(c, Box{20, top + 4, c.Width() - 21, c.Height() - 5}, text, Colour{0.93f, 0.96f, 1, 1}, 26);
}

// Deep in the circuit sea, the ship among its four pyrels.
void StoryHome(Canvas& c, Random& random, float phase)
{
    DrawBubbles(c, random, 26, Box{0, 0, c.Width() - 1, c.Height() - 50});
    const float cx = 420, cy = 100;
    const char* colours[] = {"White", "Green", "Yellow", "Red"};
    for (int i = 0; i < 4; ++i) {
        const float a = kTau * (i / 4.0f + 0.125f);
        DrawOrb(c, cx + 20 + std::cos(a) * 120, cy + std::sin(a) * 62, 9, Named(colours[i]), 0.9f, 0);
    }
    DrawDaz(c, cx, cy, 1.4f, phase);
    Caption(c, "Deep in the circuit sea, Daz keeps the four pyrels: white, green, yellow and red.");
}

// Then the invaders came, from the right, their mothership behind them.
void StoryInvaders(Canvas& c, float phase)
{
    Canvas far(c.Width(), c.Height());
    Enemy(far, "mothership", 790, 92, 300, 170, Hex(0x505068), phase);
    Blend(c, far, 0.45f);
    Enemy(c, "jelly", 600, 66, 80, 76, Named("Gray"), phase);
    Enemy(c, "saucer", 730, 40, 90, 42, Named("Blue"), phase);
    Enemy(c, "crab", 690, 140, 96, 62, Named("Orange"), phase);
    Enemy(c, "arrow", 540, 150, 70, 46, Named("Purple"), phase);
    Enemy(c, "puffer", 860, 150, 76, 72, Named("Red"), phase);
    Enemy(c, "squid", 900, 56, 54, 70, Hex(0x40c0ff), phase);
    Enemy(c, "twin", 470, 70, 52, 52, Named("Yellow"), phase);
    DrawDaz(c, 90, 104, 0.9f, phase);
    Caption(c, "Then the invaders came.");
}

// The ship fires its pyrels; two of them merge into a combo.
void StoryCombat(Canvas& c, Random& random, float phase)
{
    DrawDaz(c, 120, 100, 1.0f, phase);
    const char* colours[] = {"White", "Green", "Yellow", "Red"};
    for (int i = 0; i < 4; ++i) DrawShot(c, 210 + i * 62.0f, 100 + (i % 2 ? 14.0f : -14.0f), 6, Named(colours[i]));
    DrawBurst(c, 520, 100, 16, Named("Green"), random);
    DrawTextAt(c, 520, 62, "COMBO!", Mix(Named("Green"), kWhite, 0.5f), 22, true);
    for (int i = 0; i < 5; ++i) {
        const float a = (i - 2) * 0.22f;
        DrawShot(c, 560 + std::cos(a) * 70, 100 + std::sin(a) * 70, 5, Named("Green"));
    }
    Enemy(c, "crab", 820, 70, 96, 62, Named("Orange"), phase);
    Enemy(c, "saucer", 850, 150, 90, 42, Named("Blue"), phase);
    DrawBurst(c, 720, 120, 14, Named("Orange"), random);
    DrawEnemyShot(c, 680, 60, 6, 0);
    DrawEnemyShot(c, 610, 160, 6, 2);
    Caption(c, "Daz fires pyrels at them and merges their colours into combos.");
}

// The mothership of the invaders waits at the end of the deep.
void StoryBoss(Canvas& c, float phase)
{
    DrawEnemy(c, Around(700, 98, 250, 190), Named("Purple"), phase, "boss", true);
    for (int i = 0; i < 6; ++i) DrawEnemyShot(c, 540 - i * 60.0f, 98 + std::sin(i * 1.3f) * 40, 6, i % 4);
    DrawDaz(c, 130, 104, 0.9f, phase);
    Caption(c, "Beyond the last wave their mothership waits. Good luck, Daz!");
}

// The heading of a mode's picture and the line under it, between the back
// button (x 4 to 60) and the right of the box, whose top stands below the
// work-in-progress banner (y 8 to 32, over every room).
void Heading(Canvas& c, const Box& box, const std::string& title, const std::string& line, Colour colour)
{
    DrawText(c, Box{box.left, box.top, box.right, box.bottom - 34}, title, Mix(colour, kWhite, 0.55f), 96);
    DrawText(c, Box{box.left, box.bottom - 34, box.right, box.bottom}, line, Colour{0.93f, 0.96f, 1, 1}, 24);
}

// Survival: waves from the right, the three lead enemies where the room
// places their eyes (their faces are left to those overlays), the ship's
// pyrels against the enemies' own.
void PictureSurvival(Canvas& c, Random& random, float phase)
{
    Heading(c, Box{80, 17, 630, 151}, "SURVIVAL", "SURVIVE AN ENDLESS WAVE OF ENEMIES", Named("Red"));
    // The wave behind the leaders, dimmer.
    Canvas far(c.Width(), c.Height());
    Enemy(far, "jelly", 850, 200, 84, 80, Named("Gray"), phase);
    Enemy(far, "saucer", 800, 370, 90, 42, Named("Blue"), phase);
    Enemy(far, "squid", 900, 290, 56, 72, Hex(0x40c0ff), phase);
    Enemy(far, "crab", 780, 160, 80, 52, Named("Orange"), phase);
    Enemy(far, "arrow", 880, 110, 60, 40, Named("Purple"), phase);
    Blend(c, far, 0.7f);
    // The leaders: the enemy sprites' boxes at the eye overlays' places.
    DrawEnemy(c, Box{666, 78, 738, 143}, Named("Red"), phase, "puffer", false);
    DrawEnemy(c, Box{629, 199, 689, 237}, Named("Purple"), phase, "arrow", false);
    DrawEnemy(c, Box{631, 267, 678, 338}, Named("Yellow"), phase, "twin", false);
    // Their pyrels fly at the ship, the ship's at them.
    for (int i = 0; i < 5; ++i) DrawEnemyShot(c, 590 - i * 70.0f, 222 + i * 5.0f, 6, i % 4);
    for (int i = 0; i < 3; ++i) DrawEnemyShot(c, 620 - i * 80.0f, 120 + i * 30.0f, 6, (i + 1) % 4);
    const char* colours[] = {"White", "Green", "Yellow", "Red"};
    for (int i = 0; i < 6; ++i) DrawShot(c, 150 + i * 66.0f, 262 + (i % 2) * 12.0f, 6, Named(colours[i % 4]));
    DrawBurst(c, 600, 300, 12, Named("Yellow"), random);
}

// Puzzles: the ship's pyrel threads coloured gates, bounces off a wall and
// meets its target.
void PicturePuzzles(Canvas& c, float phase)
{
    Heading(c, Box{170, 17, 790, 151}, "PUZZLES", "SOLVE INCREASINGLY DIFFICULT PUZZLES", Named("Purple"));
    (void)phase;
    // A wall along the top of the play area and one on the right.
    const Colour wall = Hex(0x4a5878);
    auto plate = [&](int32_t l, int32_t t, int32_t r, int32_t b) { DrawPanel(c, Box{l, t, r, b}, wall, 0); };
    // (Nothing below y 350 left of x 600: the check box's caption lies
    // there, as wide as the font the menu left in force.)
    plate(330, 160, 900, 174);
    plate(886, 160, 900, 350);
    // Gates of colour: only a pyrel of that colour passes.
    const char* gates[] = {"Green", "Yellow", "Red"};
    for (int i = 0; i < 3; ++i) {
        const int32_t x = 420 + i * 120;
        plate(x - 6, 318, x + 6, 346);
        for (int32_t y = 192; y < 314; y += 12) DrawPanel(c, Box{x - 4, y, x + 4, y + 8}, Named(gates[i]), 0);
    }
    // The pyrel's path: a dotted line from the ship, up to the wall, down to the target.
    const Point path[] = {{110, 240}, {360, 240}, {600, 178}, {840, 300}};
    for (size_t k = 0; k + 1 < std::size(path); ++k)
        for (float t = 0; t < 1; t += 0.04f)
            DrawOrb(c, path[k].x + (path[k + 1].x - path[k].x) * t, path[k].y + (path[k + 1].y - path[k].y) * t, 1.6f,
                    Colour{0.9f, 0.95f, 1, 0.8f}, 0.5f, 0);
    DrawShot(c, 360, 240, 7, Named("Yellow"));
    // The target: rings round a bright eye.
    for (int i = 0; i < 3; ++i)
        DrawRing(c, 840, 300, 30 - i * 9.0f, 3.5f, i % 2 ? Named("White") : Named("Red"));
    DrawOrb(c, 840, 300, 6, Named("White"), 1, 0);
}

}  // namespace

bool ScreenStyleLeftClear(const SpriteEntry& s) { return s.art.style == "vignette"; }

bool DrawScreenStyle(Canvas& c, const SpriteEntry& s, const Box& box, Colour base, float phase, int32_t frame)
{
    const std::string& style = s.art.style;
    if (style == "vignette") {
        DrawVignette(c, s, base);
    } else if (style == "arc") {
        DrawArc(c, s, box, base);
    } else if (style == "enemypyrel") {
        DrawEnemyPyrel(c, box, frame);
    } else if (style == "banner") {
        DrawBanner(c, s, box, base);
    } else if (style == "scene") {
        const std::string scene = KeyText(s.art, "scene");
        Random random(Hash(s.name));
        if (scene.rfind("story", 0) == 0) DrawBackdrop(c, s, base, phase);
        if (scene == "story1") StoryHome(c, random, phase);
        else if (scene == "story2") StoryInvaders(c, phase);
        else if (scene == "story3") StoryCombat(c, random, phase);
        else if (scene == "story4") StoryBoss(c, phase);
        else if (scene == "survival") PictureSurvival(c, random, phase);
        else if (scene == "puzzles") PicturePuzzles(c, phase);
        else throw archive::WriterError(s.name + ": unknown scene \"" + scene + "\"");
    } else {
        return false;
    }
    return true;
}

}  // namespace assets
