// The scenes of the art: full-frame backdrops, the see-through layers that
// scroll over them (circuit traces; the snowy landscape's mountains, trees,
// fog, ground and snowfall), and the pictures whose captions the screens'
// numbers stand under.
#include <cmath>
#include <numbers>

#include "Archive_Text.h"
#include "Assets_Paint.h"
#include "Assets_Puzzle.h"

namespace assets {

namespace {

constexpr float kTau = 2 * std::numbers::pi_v<float>;

// A wave that repeats every width pixels, so a layer tiled across the room
// meets itself at its seams.
float Wave(float x, float width, float cycles, float shift)
{
    return std::sin((x / width * cycles + shift) * kTau);
}

// One circuit trace: a run with right-angle turns, a pad at each end.
void DrawTrace(Canvas& c, Random& random, Colour line, int32_t width, int32_t length)
{
    int32_t x = static_cast<int32_t>(random.Next() % static_cast<uint32_t>(c.Width()));
    int32_t y = static_cast<int32_t>(random.Next() % static_cast<uint32_t>(c.Height()));
    auto dot = [&](int32_t px, int32_t py, Colour col) {
        for (int32_t dy = 0; dy < width; ++dy)
            for (int32_t dx = 0; dx < width; ++dx)
                c.Over(((px + dx) % c.Width() + c.Width()) % c.Width(), py + dy, col);
    };
    const float pad = 1.5f + width;
    DrawOrb(c, x + 0.5f, y + 0.5f, pad, line, 0.6f, 0);
    for (int seg = 0; seg < 3; ++seg) {
        const bool across = (random.Next() & 1) != 0;
        const int32_t len = length / 6 + static_cast<int32_t>(random.Next() % static_cast<uint32_t>(length));
        const int32_t dir = (random.Next() & 1) ? 1 : -1;
        for (int32_t k = 0; k < len; ++k) {
            (across ? x : y) += dir;
            dot(x, y, line);
        }
    }
    // The far end: a ringed via.
    DrawRing(c, x + 0.5f, y + 0.5f, pad + 1, std::max(1.0f, width * 0.6f), line);
}

}  // namespace

void DrawBackdrop(Canvas& c, const SpriteEntry& s, Colour base, float phase)
{
    const Colour top = Mix(base, Colour{0.02f, 0.02f, 0.06f, 1}, 0.75f);
    const Colour bottom = Mix(base, kBlack, 0.9f);
    for (int32_t y = 0; y < c.Height(); ++y) {
        const Colour row = Mix(top, bottom, static_cast<float>(y) / std::max(1, c.Height() - 1));
        for (int32_t x = 0; x < c.Width(); ++x) c.Over(x, y, row);
    }
    Random random(Hash(s.name));
    const int traces = std::max(4, c.Width() * c.Height() / 9000);
    Colour line = Mix(base, kWhite, 0.2f);
    line.a = 0.55f + 0.3f * std::sin(phase * kTau);
    for (int i = 0; i < traces; ++i) DrawTrace(c, random, line, 1, 60);
}

void DrawTraces(Canvas& c, const SpriteEntry& s, Colour base, float phase)
{
    // Nearer layers (key width) have thicker, brighter, fewer traces.
    const int32_t width = std::max(1, static_cast<int32_t>(KeyReal(s.art, "width", 1)));
    const int traces = std::max(4, static_cast<int>(c.Width() * c.Height() / (20000 * width)));
    Random random(Hash(s.name));
    Colour line = Mix(base, kWhite, 0.1f * width);
    line.a = std::min(1.0f, 0.45f + 0.15f * width + 0.1f * std::sin(phase * kTau));
    for (int i = 0; i < traces; ++i) DrawTrace(c, random, line, width, 50 + 30 * width);
    // A few chips where the traces meet.
    for (int i = 0; i < traces / 8; ++i) {
        const int32_t x = static_cast<int32_t>(random.Next() % static_cast<uint32_t>(c.Width()));
        const int32_t y = static_cast<int32_t>(random.Next() % static_cast<uint32_t>(c.Height()));
        const int32_t w = 8 * width + static_cast<int32_t>(random.Next() % 12u), h = 6 * width;
        // A dark package with a rim of the traces' colour.
        const int32_t r = std::min(c.Width() - 1, x + w), b = std::min(c.Height() - 1, y + h);
        for (int32_t py = y; py <= b; ++py)
            for (int32_t px = x; px <= r; ++px) {
                const bool rim = px == x || px == r || py == y || py == b;
                c.Over(px, py, rim ? line : Colour{0.03f, 0.04f, 0.07f, 1});
            }
    }
}

void DrawSnowy(Canvas& c, const SpriteEntry& s, Colour base, float)
{
    const std::string layer = KeyText(s.art, "layer");
    const float W = static_cast<float>(c.Width());
    const int32_t H = c.Height();
    const float seed = static_cast<float>(Hash(s.name) % 1000) / 1000.0f;
    Random random(Hash(s.name));
    // Ledges where a room's ground masks are, behind the layer's own art.
    if (!KeyText(s.art, "floors").empty() || !KeyText(s.art, "blocks").empty()) DrawLedges(c, s);
    if (layer == "ground") {
        // A snow bank along the bottom, its top edge rolling gently.
        for (int32_t x = 0; x < c.Width(); ++x) {
            // The bank slopes away at its left end, where a copy placed further
            // right begins in front of another.
            const float edge = H - 70 + 10 * Wave(x, W, 3, seed) + 5 * Wave(x, W, 7, seed * 2) +
                               0.6f * std::max(0.0f, 48.0f - x);
            for (int32_t y = std::max(0, static_cast<int32_t>(edge) - 1); y < H; ++y) {
                const float cover = std::clamp(y + 1 - edge, 0.0f, 1.0f);
                const float depth = std::clamp((y - edge) / 70.0f, 0.0f, 1.0f);
                Colour col = Mix(Mix(base, kWhite, 0.3f), Mix(base, Colour{0.45f, 0.55f, 0.75f, 1}, 0.5f), depth);
                c.Over(x, y, WithAlpha(col, cover));
            }
        }
    } else if (layer == "mountains") {
        // Peaks against the sky, snow on their tops.
        for (int32_t x = 0; x < c.Width(); ++x) {
            const float ridge = H * 0.42f - 60 * std::fabs(Wave(x, W, 2, seed)) - 35 * std::fabs(Wave(x, W, 5, seed * 3)) +
                                8 * Wave(x, W, 17, seed);
            const float snowLine = ridge + 22 + 10 * Wave(x, W, 23, seed);
            for (int32_t y = std::max(0, static_cast<int32_t>(ridge) - 1); y < H; ++y) {
                const float cover = std::clamp(y + 1 - ridge, 0.0f, 1.0f);
                const float t = std::clamp((y - ridge) / (H - ridge), 0.0f, 1.0f);
                Colour col = Mix(Mix(base, kWhite, 0.15f), Mix(base, kBlack, 0.35f), t);
                if (y < snowLine) col = Mix(Colour{0.93f, 0.96f, 1, 1}, col, std::clamp((y - snowLine + 4) / 4, 0.0f, 1.0f));
                c.Over(x, y, WithAlpha(col, cover));
            }
        }
    } else if (layer == "trees" || layer == "trees2") {
        // A row of pines standing on a line; the far row (trees2) is smaller
        // and leaves the bottom rows clear, since it tiles downwards too.
        const bool far = layer == "trees2";
        const float foot = far ? H - 40.0f : H - 20.0f;
        const float spacing = far ? 26.0f : 40.0f;
        const int count = static_cast<int>(W / spacing);
        for (int i = 0; i < count; ++i) {
            const float x = (i + 0.5f) * (W / count) + (random.Real() - 0.5f) * spacing * 0.4f;
            const float height = (far ? 70.0f : 110.0f) * (0.75f + 0.5f * random.Real());
            const float half = height * 0.32f;
            const Colour shade = Mix(base, kBlack, 0.25f * random.Real());
            const Box area{static_cast<int32_t>(x - half) - 2, static_cast<int32_t>(foot - height) - 2,
                           static_cast<int32_t>(x + half) + 2, static_cast<int32_t>(foot) + 1};
            for (int32_t wrap : {-c.Width(), 0, c.Width()}) {
                const float tx = x + static_cast<float>(wrap);
                const Box at{area.left + wrap, area.top, area.right + wrap, area.bottom};
                FillShape(
                    c, at,
                    [&](float px, float py) {
                        // Three tiers of a pine, and its trunk.
                        const float up = (foot - py) / height;
                        if (up < 0) return 1.0f;
                        if (up < 0.12f) return std::fabs(px - tx) - half * 0.12f;
                        const float tier = std::fmod((up - 0.12f) * 3.2f, 1.0f);
                        const float reach = half * (1 - up) * (1.1f - 0.5f * tier);
                        return std::fabs(px - tx) - reach;
                    },
                    [&](float px, float py, float) {
                        const float up = (foot - py) / height;
                        if (up < 0.12f) return Mix(Colour{0.3f, 0.2f, 0.12f, 1}, shade, 0.3f);
                        // Snow on the left of each tier.
                        const bool snow = std::fmod((up - 0.12f) * 3.2f, 1.0f) > 0.82f && px < tx;
                        return snow ? Colour{0.9f, 0.94f, 1, 1} : shade;
                    });
            }
        }
        // The near row stands on a bank of its own colour.
        if (!far)
            for (int32_t y = static_cast<int32_t>(foot); y < H; ++y)
                for (int32_t x = 0; x < c.Width(); ++x) c.Over(x, y, Mix(base, kBlack, 0.4f));
    } else if (layer == "fog") {
        // Drifting mist, thickest low down, quite clear above.
        for (int32_t y = H / 3; y < H; ++y)
            for (int32_t x = 0; x < c.Width(); ++x) {
                const float mid = H * 0.7f + 18 * Wave(x, W, 2, seed) + 9 * Wave(x, W, 5, seed);
                const float t = (y - mid) / 55.0f;
                float a = 0.45f * std::exp(-t * t) * (0.8f + 0.2f * Wave(x, W, 9, seed * 5));
                if (y >= H - 8) a = 1;  // the floor, under the ground layers
                c.Over(x, y, WithAlpha(base, a));
            }
    } else if (layer == "snowfall") {
        // Flakes, larger and brighter nearer.
        const int flakes = c.Width() * H / 900;
        for (int i = 0; i < flakes; ++i) {
            const float x = random.Real() * W, y = random.Real() * H;
            const float r = 0.8f + 2.2f * random.Real() * random.Real();
            DrawOrb(c, x, y, r, WithAlpha(base, 0.6f + 0.4f * r / 3), 0.8f, 0);
        }
    } else {
        throw archive::WriterError(s.name + ": unknown snowy layer \"" + layer + "\"");
    }
}

// A header word revealed left to right over the frames, a bright edge
// sweeping ahead of it; the last frame shows it whole.
void DrawReveal(Canvas& c, const Box& box, const std::string& text, Colour base, float phase)
{
    Canvas word(c.Width(), c.Height());
    DrawText(word, box, text, Mix(base, kWhite, 0.7f), static_cast<int32_t>(box.H() * 0.85f));
    const Frame drawn = word.ToFrame();
    const float edge = box.left + (box.W() + 16) * std::min(1.0f, phase + 1.0f / 16) - 8;
    for (int32_t y = box.top; y <= box.bottom; ++y)
        for (int32_t x = box.left; x <= box.right; ++x) {
            const uint8_t* p = &drawn.rgba[(static_cast<size_t>(y) * drawn.width + x) * 4];
            const float behind = std::clamp((edge - x) / 6, 0.0f, 1.0f);
            if (p[3] > 0 && behind > 0)
                c.Over(x, y, Colour{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f * behind});
            const float glint = 1 - std::fabs(x + 0.5f - edge) / 2.5f;
            if (glint > 0) c.Over(x, y, Colour{1, 1, 1, std::min(1.0f, glint * 1.6f)});
        }
}

void DrawCaptions(Canvas& c, const SpriteEntry& s, Colour base)
{
    // Captions are placed in room coordinates: the sprite is drawn with its
    // origin at the object's place, so a room point is that point plus the
    // origin minus the object's place (key at: "x,y").
    const std::string at = KeyText(s.art, "at");
    const size_t comma = at.find(',');
    if (comma == std::string::npos) throw archive::WriterError(s.name + ": art key at needs x,y");
    const float dx = s.xOrigin - std::stof(at.substr(0, comma)), dy = s.yOrigin - std::stof(at.substr(comma + 1));
    const int32_t ox = static_cast<int32_t>(dx), oy = static_cast<int32_t>(dy);
    const Colour ink{0.92f, 0.95f, 1, 1};
    const Colour accent = Mix(base, kWhite, 0.55f);
    auto panel = [&](int32_t l, int32_t t, int32_t r, int32_t b, float alpha) {
        FillShape(
            c, Box{l + ox, t + oy, r + ox, b + oy},
            [&](float x, float y) {
                const float qx = std::max(0.0f, std::fabs(x - (l + r + 1) * 0.5f - dx) - (r - l + 1) * 0.5f + 12);
                const float qy = std::max(0.0f, std::fabs(y - (t + b + 1) * 0.5f - dy) - (b - t + 1) * 0.5f + 12);
                return std::hypot(qx, qy) - 12;
            },
            [&](float, float, float d) {
                return d > -2 ? WithAlpha(accent, 0.7f) : WithAlpha(Mix(base, kBlack, 0.5f), alpha);
            });
    };
    auto caption = [&](float x, int32_t baseline, const char* text, int32_t pixels, bool centred, Colour col) {
        DrawTextAt(c, x + dx, baseline + oy, text, col, pixels, centred);
    };
    const std::string layout = KeyText(s.art, "layout");
    if (layout == "stats") {
        // The career statistics: three columns of captions from x 15, 345 and
        // 668, rows ending at y 136, 218, 302 and 387; the numbers stand
        // below them, 110 pixels in.
        // The heading stands left of the work-in-progress banner (x 549 to
        // 800, y 8 to 32, over every room).
        caption(300, 44, "PLAYER STATISTICS", 30, true, ink);
        panel(4, 104, 948, 420, 0.55f);
        static const char* const kCaptions[3][4] = {
            {"TOTAL TIME PLAYED", "TIME SPENT IN STORY", "TIME SPENT IN SURVIVAL", "TIME SPENT IN PUZZLES"},
            {"TOTAL ENEMIES KILLED", "TOTAL PYRELS FIRED", "TOTAL COMBOS", "TOTAL SUPER COMBOS"},
            {"TOTAL DEATHS", "TOTAL POWER-UPS USED", "TIME SPENT USING THE LASER", "GAME COMPLETION"}};
        const int32_t columns[3] = {15, 345, 668}, rows[4] = {136, 218, 302, 387};
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 4; ++row) caption(columns[col], rows[row], kCaptions[col][row], 16, false, accent);
        for (int32_t x : {335, 658})
            for (int32_t y = 118; y <= 410; ++y) c.Over(x + ox, y + oy, WithAlpha(accent, 0.35f));
    } else if (layout == "gameover") {
        // The run's end: seven kill counts in a row at y 195 from x 151 to
        // 751 (yellow, cyan, grey, red, orange, blue, purple enemies), the
        // total at (476, 270), the time at (244, 340), the pyrels at (716, 340).
        // Nothing above the panel: the name entry's banner lies there, and
        // anything under it would show through both while they fade in.
        panel(90, 120, 870, 385, 0.6f);
        caption(451, 152, "ENEMIES DESTROYED", 20, true, ink);
        static const char* const kKinds[7] = {"Yellow", "Cyan", "Gray", "Red", "Orange", "Blue", "Purple"};
        for (int i = 0; i < 7; ++i)
            DrawOrb(c, 151 + 100 * i + dx, 177 + dy, 8, FromRgb(ColourByName(kKinds[i])), 0.5f, 0);
        caption(476, 262, "TOTAL", 20, true, ink);
        caption(244, 332, "TIME", 20, true, ink);
        caption(716, 332, "PYRELS FIRED", 20, true, ink);
    } else if (layout == "leaderboard") {
        // Ten ranks in two columns, rows from y 127, 40 apart; rank, name and
        // score centred at x 87.5, 146.9, 304 (left) and 616, 688, 845.1.
        caption(480, 62, "ALL-TIME LEADERBOARD", 40, true, ink);
        panel(40, 84, 440, 330, 0.6f);
        panel(560, 84, 920, 330, 0.6f);
        const float heads[2][3] = {{87.5f, 146.9f, 304}, {616, 688, 845.1f}};
        for (const auto& h : heads) {
            caption(h[0], 112, "RANK", 13, true, accent);
            caption(h[1], 112, "NAME", 13, true, accent);
            caption(h[2], 112, "SCORE", 13, true, accent);
        }
        for (int row = 0; row < 5; ++row)
            for (const auto& [l, r] : {std::pair{50, 430}, std::pair{570, 910}})
                for (int32_t y = 124 + 40 * row; y < 156 + 40 * row; ++y)
                    for (int32_t x = l; x <= r; ++x) c.Over(x + ox, y + oy, WithAlpha(accent, row % 2 ? 0.05f : 0.12f));
    } else {
        throw archive::WriterError(s.name + ": unknown caption layout \"" + layout + "\"");
    }
}

}  // namespace assets
