// The puzzle mode's own art: coils that show which way they face, switches
// shaped apart from the round targets, level buttons whose locked and
// unlocked frames are told apart at a glance, the entry screen's check box
// and the hidden platformer's ledges where its ground masks are.
#include <cmath>
#include <numbers>
#include <sstream>

#include "Assets_Paint.h"
#include "Assets_Puzzle.h"

namespace assets {

namespace {

using archive::WriterError;

constexpr float kPi = std::numbers::pi_v<float>;

// The core of a coil: the glowing ball its collision mask is made of.
void DrawCoilCore(Canvas& c, float cx, float cy, float radius, Colour base, float phase)
{
    DrawOrb(c, cx, cy, radius, base, 0.0f, phase);
}

// A coil facing +x (the game turns it to its facing): a dark housing round
// the back of the core (pyrels from behind are absorbed), a bright mirror
// plate across its face and a chevron pointing where it faces. `grow` (0 to
// 1) builds the housing and the plate up while it activates.
void DrawCoil(Canvas& c, float cx, float cy, float radius, Colour base, float phase, float grow)
{
    const Box all{0, 0, c.Width() - 1, c.Height() - 1};
    const float back = radius + 3.5f;
    const Colour metal{0.15f, 0.17f, 0.23f, 1.0f};
    const Colour rim = Mix(base, kBlack, 0.25f);
    FillShape(
        c, all, [&](float x, float y) { return std::max(std::hypot(x - cx, y - cy) - back, x - cx); },
        [&](float, float, float d) { return WithAlpha(d > -1.6f ? rim : metal, grow); });
    // The plate: 2.5 px across, as long as the reach of a pyrel touching the
    // core, just outside it.
    const float half = 9.5f * grow, mid = cx + radius + 0.75f;
    FillShape(
        c, all, [&](float x, float y) { return std::hypot(x - mid, std::max(std::fabs(y - cy) - half, 0.0f)) - 1.25f; },
        [&](float, float, float) { return Mix(base, kWhite, 0.65f); });
    DrawCoilCore(c, cx, cy, radius, base, phase);
    if (grow < 1) return;
    // The chevron, pulsing with the frames.
    const float tip = cx + radius + 11.0f, pulse = 0.8f + 0.2f * std::cos(phase * 2 * kPi);
    const Colour ink = WithAlpha(Mix(base, kWhite, 0.3f), pulse);
    DrawStroke(c, {{tip - 5, cy - 5.5f, 1.2f}, {tip, cy, 1.2f}, {tip - 5, cy + 5.5f, 1.2f}},
               [&](float) { return ink; });
}

// A switch: a diamond plate with a coloured rim and a light at its heart,
// straight-edged where the targets are rings.
void DrawSwitch(Canvas& c, Colour base, float phase)
{
    const float cx = c.Width() * 0.5f, cy = c.Height() * 0.5f;
    const float r = std::min(c.Width(), c.Height()) * 0.5f - 0.5f;
    const float rim = std::max(1.5f, r * 0.2f);
    const Box all{0, 0, c.Width() - 1, c.Height() - 1};
    const auto diamond = [&](float x, float y, float size) {
        return (std::fabs(x - cx) + std::fabs(y - cy) - size) / std::numbers::sqrt2_v<float>;
    };
    FillShape(
        c, all, [&](float x, float y) { return diamond(x, y, r); },
        [&](float, float, float d) { return d > -rim ? Mix(base, kWhite, 0.2f) : Colour{0.1f, 0.1f, 0.14f, 1}; });
    const float glow = 0.6f + 0.4f * std::cos(phase * 2 * kPi);
    FillShape(
        c, all, [&](float x, float y) { return diamond(x, y, r * 0.42f); },
        [&](float, float, float) { return Mix(Mix(base, kBlack, 0.4f), Mix(base, kWhite, 0.5f), glow); });
}

// A level button: unlocked, a bright blue plate and a white number; locked,
// a dark plate, the number dimmed and a padlock.
void DrawLevelButton(Canvas& c, const Box& box, const std::string& text, bool unlocked)
{
    if (unlocked) {
        DrawPanel(c, box, Colour{0.25f, 0.7f, 1.0f, 1}, 0);
        DrawText(c, box, text, kWhite, static_cast<int32_t>(box.H() * 0.6f));
        return;
    }
    DrawPanel(c, box, Colour{0.17f, 0.18f, 0.22f, 1}, 0);
    DrawText(c, box, text, Colour{0.5f, 0.52f, 0.56f, 1}, static_cast<int32_t>(box.H() * 0.5f));
    // The padlock in the lower right corner: a shackle over a body.
    const float w = box.W() * 0.2f, h = box.H() * 0.15f;
    const float x0 = box.right - w - box.W() * 0.1f, y0 = box.bottom - h - box.H() * 0.1f;
    const Colour steel{0.82f, 0.84f, 0.88f, 1};
    DrawRing(c, x0 + w * 0.5f, y0, w * 0.32f, 1.2f, steel);
    FillShape(
        c, box,
        [&](float x, float y) {
            return std::max({x0 - x, x - (x0 + w), y0 - y, y - (y0 + h)});
        },
        [&](float x, float y, float) {
            const bool hole = std::hypot(x - (x0 + w * 0.5f), y - (y0 + h * 0.45f)) < 1.3f;
            return hole ? Colour{0.2f, 0.2f, 0.24f, 1} : steel;
        });
}

// The entry screen's check box, drawn in the frame's lower left so that the
// caption above it stays clear: frame 0 empty, 1 ticked, 2 under the pointer.
void DrawCheckBox(Canvas& c, int32_t frame)
{
    // Centred in the frame: in the options' box round it, and on the line
    // of the caption the entry screens write right of it.
    const Box square{4, 4, 19, 19};
    const Colour line = frame == 2 ? Colour{1, 1, 0.63f, 1} : Colour{0.92f, 0.92f, 0.97f, 1};
    const Colour fill = frame == 2 ? Colour{1, 1, 0.63f, 0.35f} : Colour{0.02f, 0.02f, 0.06f, 0.55f};
    for (int32_t y = square.top; y <= square.bottom; ++y)
        for (int32_t x = square.left; x <= square.right; ++x) {
            const bool edge = x - square.left < 2 || square.right - x < 2 || y - square.top < 2 || square.bottom - y < 2;
            c.Over(x, y, edge ? line : fill);
        }
    if (frame == 1) {
        const Colour tick{0.3f, 0.92f, 0.42f, 1};
        DrawStroke(c, {{7.5f, 11.5f, 1.5f}, {10.5f, 15, 1.5f}, {16.5f, 7, 1.5f}}, [&](float) { return tick; });
    }
}

// The numbers of a key's comma-separated list, in fours (x, y, width, height).
std::vector<Box> Boxes(const SpriteEntry& s, const char* key)
{
    std::vector<float> v;
    std::stringstream in(KeyText(s.art, key));
    for (std::string item; std::getline(in, item, ',');) {
        try {
            v.push_back(std::stof(item));
        } catch (const std::exception&) {
            throw WriterError(s.name + ": art key " + key + " holds no number: " + item);
        }
    }
    if (v.size() % 4 != 0) throw WriterError(s.name + ": art key " + key + " needs x,y,width,height in fours");
    std::vector<Box> boxes;
    for (size_t k = 0; k < v.size(); k += 4) {
        const int32_t x = static_cast<int32_t>(std::lround(v[k])), y = static_cast<int32_t>(std::lround(v[k + 1]));
        boxes.push_back(Box{x, y, x + static_cast<int32_t>(std::lround(v[k + 2])) - 1,
                            y + static_cast<int32_t>(std::lround(v[k + 3])) - 1});
    }
    return boxes;
}

}  // namespace

bool DrawPuzzleStyle(Canvas& c, const SpriteEntry& s, const Box& box, Colour base, int32_t frame, float phase)
{
    const std::string& style = s.art.style;
    if (style == "coil") {
        const float radius = KeyReal(s.art, "radius", 5.5f);
        // Activation builds the coil up over the frames; idle it stands whole.
        const bool activating = KeyReal(s.art, "activate", 0) != 0;
        const float grow = activating ? static_cast<float>(frame + 1) / static_cast<float>(s.frames) : 1.0f;
        if (activating) {
            const float t = static_cast<float>(frame) / static_cast<float>(std::max(1, s.frames - 1));
            DrawRing(c, s.xOrigin + 0.5f, s.yOrigin + 0.5f, radius + 2 + 10 * t, 1.5f, WithAlpha(base, 1 - t));
        }
        DrawCoil(c, s.xOrigin + 0.5f, s.yOrigin + 0.5f, radius, base, phase, grow);
    } else if (style == "switch") {
        DrawSwitch(c, base, phase);
    } else if (style == "levelbutton") {
        DrawLevelButton(c, box, KeyText(s.art, "text"), frame > 0);
    } else if (style == "checkbox") {
        DrawCheckBox(c, frame);
    } else {
        return false;
    }
    return true;
}

std::vector<Frame> DrawPuzzleMasks(const SpriteEntry& s)
{
    std::vector<Frame> frames;
    if (s.art.style != "coil") return frames;
    const Colour base = FromRgb(ColourByName(KeyText(s.art, "colour").empty() ? "White" : KeyText(s.art, "colour")));
    for (int32_t i = 0; i < s.frames; ++i) {
        Canvas c(s.width, s.height);
        DrawCoilCore(c, s.xOrigin + 0.5f, s.yOrigin + 0.5f, KeyReal(s.art, "radius", 5.5f), base, Phase(i, s.frames));
        frames.push_back(c.ToFrame());
    }
    return frames;
}

void DrawLedges(Canvas& c, const SpriteEntry& s)
{
    // Rock under the floors: blocks from their top down, snow on their tops.
    for (const Box& b : Boxes(s, "blocks"))
        for (int32_t y = std::max(0, b.top); y <= std::min(c.Height() - 1, b.bottom); ++y)
            for (int32_t x = std::max(0, b.left); x <= std::min(c.Width() - 1, b.right); ++x) {
                const float depth = std::clamp((y - b.top) / 160.0f, 0.0f, 1.0f);
                const float strata = 0.04f * std::sin(y * 0.45f + std::sin(x * 0.07f) * 2.0f);
                Colour rock = Mix(Colour{0.36f, 0.41f, 0.5f, 1}, Colour{0.2f, 0.23f, 0.3f, 1}, depth);
                rock = {rock.r + strata, rock.g + strata, rock.b + strata, 1};
                c.Over(x, y, y - b.top < 5 ? Colour{0.93f, 0.96f, 1, 1} : rock);
            }
    // The floors the figure stands on: an edged snow cap on an icy ledge,
    // its top row the mask's, its ends rounded.
    for (const Box& f : Boxes(s, "floors")) {
        const float h = f.H();
        FillShape(
            c, Box{f.left, f.top, f.right, f.bottom + 3},
            [&](float x, float y) {
                const float r = std::min(5.0f, h * 0.4f);
                const float dx = std::max({f.left + r - x, x - (f.right + 1 - r), 0.0f});
                const float dy = std::max(f.top + r - y, 0.0f);
                const float corner = dx > 0 && dy > 0 ? std::hypot(dx, dy) - r : std::max(f.left - x, x - (f.right + 1));
                return std::max({corner, f.top - y, y - (f.bottom + 1.0f + 3.0f * std::sin((x - f.left) * 0.3f))});
            },
            [&](float, float y, float) {
                // A blue-grey edge sets the snow off from any snow behind it.
                if (y - f.top < 1) return Colour{0.42f, 0.5f, 0.64f, 1};
                if (y - f.top < 6) return Colour{0.95f, 0.97f, 1, 1};
                return Mix(Colour{0.55f, 0.64f, 0.76f, 1}, Colour{0.32f, 0.38f, 0.5f, 1}, (y - f.top - 6) / h);
            });
        // A thin shadow under the snow's lip.
        for (int32_t x = std::max(0, f.left + 2); x <= std::min(c.Width() - 1, f.right - 2); ++x)
            c.Over(x, f.top + 6, Colour{0.25f, 0.3f, 0.42f, 0.6f});
    }
}

}  // namespace assets
