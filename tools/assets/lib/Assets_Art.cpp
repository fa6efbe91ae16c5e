#include "Assets_Art.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "Assets_Paint.h"
#include "Assets_Screens.h"
#include "Assets_Puzzle.h"

namespace assets {

namespace {

using archive::WriterError;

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

void DrawBar(Canvas& c, const Box& box, Colour base, float fill)
{
    DrawPanel(c, box, Mix(base, Colour{0.1f, 0.1f, 0.15f, 1}, 0.7f), 0);
    Box inner{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    if (inner.right < inner.left || inner.bottom < inner.top) return;
    inner.right = inner.left + static_cast<int32_t>((inner.right - inner.left) * fill);
    DrawPanel(c, inner, base, 0);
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

namespace {

// The words of a comma-separated list ("Gray,Orange,Blue,Purple").
std::vector<std::string> List(const std::string& list)
{
    std::vector<std::string> names;
    if (list.empty()) return names;
    for (size_t at = 0; at <= list.size();) {
        const size_t comma = std::min(list.find(',', at), list.size());
        names.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return names;
}

std::vector<std::string> ColourList(const ArtSpec& art) { return List(KeyText(art, "colours")); }

}  // namespace

bool FrameLeftClear(const SpriteEntry& s, int32_t frame)
{
    if (ScreenStyleLeftClear(s)) return true;
    if (s.art.style != "fill") return false;
    if (KeyReal(s.art, "alpha", 1.0f) < 1.0f) return true;
    const std::vector<std::string> names = ColourList(s.art);
    return !names.empty() && names[static_cast<size_t>(frame) % names.size()] == "clear";
}

std::vector<Frame> DrawSprite(const SpriteEntry& s)
{
    const Box box{s.left >= 0 ? s.left : 0, s.top >= 0 ? s.top : 0, s.right >= 0 ? s.right : s.width - 1,
                  s.bottom >= 0 ? s.bottom : s.height - 1};
    if (box.left > box.right || box.top > box.bottom || box.right >= s.width || box.bottom >= s.height)
        throw WriterError(s.name + ": the box lies outside the frame");
    const std::vector<std::string> names = ColourList(s.art);
    std::vector<Frame> frames;
    for (int32_t i = 0; i < s.frames; ++i) {
        Canvas c(s.width, s.height);
        const float phase = Phase(i, s.frames);
        const std::string& style = s.art.style;
        // Key colours gives each frame its own colour, in frame order.
        const std::string& name = names.empty() ? std::string() : names[static_cast<size_t>(i) % names.size()];
        const bool clear = name == "clear";
        const Colour base = name.empty() || clear ? BaseColour(s) : FromRgb(ColourByName(name));
        if (style == "panel") {
            DrawPanel(c, box, base, phase);
        } else if (style == "orb" || style == "ring" || style == "bubble") {
            // On the origin when it lies well inside the box, else on the box's
            // centre (an origin on an edge would leave no room to draw).
            auto room = [&box](float x, float y) {
                return std::min({x - box.left, box.right + 1 - x, y - box.top, box.bottom + 1 - y});
            };
            // Key onorigin: on the origin wherever it lies (a bubble's arc).
            const bool onOrigin = KeyReal(s.art, "onorigin", 0) != 0 ||
                                  (s.xOrigin >= box.left && s.xOrigin <= box.right && s.yOrigin >= box.top &&
                                   s.yOrigin <= box.bottom &&
                                   room(s.xOrigin + 0.5f, s.yOrigin + 0.5f) >= std::min(box.W(), box.H()) * 0.25f);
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
            else if (style == "bubble") {
                // Glass: a faint fill, a thin bright rim and a glint, wobbling
                // a little over the frames.
                const float r = radius * (1 + 0.03f * std::sin(phase * 2 * std::numbers::pi_v<float>));
                // A bubble cut by its frame (an arc over the others) has no fill,
                // whose cut edge would show.
                const bool whole = cx - r >= 0 && cy - r >= 0 && cx + r <= s.width && cy + r <= s.height;
                if (whole)
                    FillShape(c, Box{0, 0, s.width - 1, s.height - 1}, [&](float x, float y) { return std::hypot(x - cx, y - cy) - r; },
                          [&](float x, float y, float) {
                              const float d = std::hypot(x - cx, y - cy) / r;
                              return WithAlpha(base, 0.06f + 0.3f * d * d * d * d * d * d);
                          });
                DrawRing(c, cx, cy, r - 1, std::max(1.2f, r * 0.025f), Mix(base, kWhite, 0.5f));
                DrawOrb(c, cx - r * 0.5f, cy - r * 0.55f, std::max(1.0f, r * 0.09f), Colour{1, 1, 1, 0.7f}, 1.2f, 0);
            } else {
                // A ring grows over its frames (key pulse: by how much of its radius).
                const float pulse = KeyReal(s.art, "pulse", 0.3f);
                DrawRing(c, cx, cy, radius * (1 - pulse + pulse * phase), std::max(1.0f, radius * 0.15f), base);
            }
        } else if (style == "bar") {
            DrawBar(c, box, base, s.frames <= 1 ? 1.0f : 1.0f - phase);
        } else if (style == "ship") {
            DrawShip(c, box, base, phase, KeyText(s.art, "pose"));
        } else if (style == "backdrop") {
            DrawBackdrop(c, s, base, phase);
        } else if (style == "traces") {
            DrawTraces(c, s, base, phase);
        } else if (style == "snowy") {
            DrawSnowy(c, s, base, phase);
        } else if (style == "tentacle") {
            DrawTentacle(c, box, base, phase, Hash(s.name), s.xOrigin, s.yOrigin);
        } else if (style == "enemy") {
            DrawEnemy(c, box, base, phase, KeyText(s.art, "kind"), KeyReal(s.art, "eye", 1) != 0);
        } else if (style == "eyes") {
            std::vector<float> places;
            for (const std::string& v : List(KeyText(s.art, "places"))) places.push_back(std::stof(v));
            DrawEyes(c, box, base, phase, i, s.frames, places, KeyReal(s.art, "radius", 6));
        } else if (style == "beam") {
            DrawBeam(c, box, base, phase);
        } else if (style == "cursor") {
            DrawCursor(c, base);
        } else if (style == "label") {
            // A button or banner: a plate with its words; later frames (hover,
            // pressed) are lighter. Key width: the plate fills only that many
            // columns from the box's left.
            Box plate = box;
            if (const float w = KeyReal(s.art, "width", 0); w >= 1)
                plate.right = std::min(box.right, box.left + static_cast<int32_t>(w) - 1);
            DrawPanel(c, plate, i == 0 ? base : Mix(base, kWhite, 0.25f * i), 0);
            DrawText(c, plate, KeyText(s.art, "text"), kWhite, static_cast<int32_t>(box.H() * 0.6f));
        } else if (style == "reveal") {
            DrawReveal(c, box, KeyText(s.art, "text"), base, s.frames <= 1 ? 1.0f : static_cast<float>(i) / (s.frames - 1));
        } else if (style == "captions") {
            DrawCaptions(c, s, base);
        } else if (style == "title") {
            // A full-screen picture: a backdrop with its heading; with key
            // ground clear only the heading, over what the room shows.
            if (KeyText(s.art, "ground") != "clear") DrawBackdrop(c, s, base, phase);
            DrawText(c, Box{box.left, box.top, box.right, box.top + c.Height() / 3}, KeyText(s.art, "text"),
                     Mix(base, kWhite, 0.6f), 96);
        } else if (style == "fill") {
            // One flat colour per frame over the box; "clear" leaves a frame
            // transparent on purpose (an empty toggle, a spacer), key alpha
            // makes it see-through (a dimming panel).
            const Colour fill = WithAlpha(base, KeyReal(s.art, "alpha", 1.0f));
            if (!clear)
                for (int32_t y = box.top; y <= box.bottom; ++y)
                    for (int32_t x = box.left; x <= box.right; ++x) c.Over(x, y, fill);
        } else if (style == "optionsback") {
            DrawOptionsBack(c);
        } else if (DrawScreenStyle(c, s, box, base, phase, i)) {
            // the screens' pictures and overlays (Assets_Screens.h)
        } else if (DrawPuzzleStyle(c, s, box, base, i, phase)) {
        } else {
            throw WriterError(s.name + ": unknown art style \"" + style + "\"");
        }
        if (style == "backdrop" && !KeyText(s.art, "text").empty())
            DrawText(c, box, KeyText(s.art, "text"), kWhite, 72);
        frames.push_back(c.ToFrame());
    }
    return frames;
}

std::vector<Frame> DrawMasks(const SpriteEntry& s)
{
    std::vector<Frame> masks = DrawPuzzleMasks(s);
    return masks.empty() ? DrawSprite(s) : masks;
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
