// The creatures of the art: the player's ship (a body with an eye; its
// tentacles and bubbles are layers of their own, drawn around it), the
// enemy kinds and the boss, each with a silhouette of its own, their eyes,
// and the tentacles.
#include <cmath>
#include <numbers>

#include "Archive_Text.h"
#include "Assets_Paint.h"

namespace assets {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Signed distances in the box's own units: (u, v) runs from -1 to 1 across
// the box, so one shape fits boxes of any size.
float Circle(float u, float v, float cx, float cy, float r) { return std::hypot(u - cx, v - cy) - r; }

float Ellipse(float u, float v, float cx, float cy, float a, float b)
{
    return (std::hypot((u - cx) / a, (v - cy) / b) - 1) * std::min(a, b);
}

float Capsule(float u, float v, float ax, float ay, float bx, float by, float r)
{
    const float px = u - ax, py = v - ay, dx = bx - ax, dy = by - ay;
    const float h = std::clamp((px * dx + py * dy) / std::max(1e-6f, dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - dx * h, py - dy * h) - r;
}

// The distance to a closed polygon (negative inside).
float Polygon(float u, float v, std::initializer_list<std::pair<float, float>> points)
{
    const std::pair<float, float>* p = points.begin();
    const size_t n = points.size();
    float d = 1e9f, sign = 1;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float ex = p[j].first - p[i].first, ey = p[j].second - p[i].second;
        const float wx = u - p[i].first, wy = v - p[i].second;
        const float h = std::clamp((wx * ex + wy * ey) / std::max(1e-6f, ex * ex + ey * ey), 0.0f, 1.0f);
        d = std::min(d, std::hypot(wx - ex * h, wy - ey * h));
        const bool a = v >= p[i].second, b = v < p[j].second, c = ex * wy > ey * wx;
        if ((a && b && c) || (!a && !b && !c)) sign = -sign;
    }
    return sign * d;
}

float Union(float a, float b) { return std::min(a, b); }
float Cut(float a, float b) { return std::max(a, -b); }

// The silhouette of an enemy kind at (u, v), swaying with the phase.
float EnemyShape(const std::string& kind, float u, float v, float phase)
{
    const float sway = std::sin(phase * 2 * kPi);
    if (kind == "jelly") {
        // A dome with five hanging tentacles.
        float d = std::max(Ellipse(u, v, 0, -0.2f, 0.95f, 0.75f), v - 0.2f);
        for (int i = 0; i < 5; ++i) {
            const float x = -0.64f + 0.32f * i;
            d = Union(d, Capsule(u, v, x, 0.1f, x + 0.1f * std::sin(phase * 2 * kPi + i), 0.94f, 0.085f));
        }
        return d;
    }
    if (kind == "saucer") {
        // A flat disc under a glass dome, with a keel fin below.
        float d = Ellipse(u, v, 0, 0.3f, 0.98f, 0.36f);
        d = Union(d, std::max(Ellipse(u, v, 0.05f, 0.05f, 0.48f, 0.9f), v - 0.3f));
        return Union(d, Polygon(u, v, {{-0.2f, 0.5f}, {0.25f, 0.5f}, {0.05f, 0.97f}}));
    }
    if (kind == "crab") {
        // A round body, two pincers reaching forward (left), legs behind.
        float d = Ellipse(u, v, 0.08f, 0.05f, 0.62f, 0.62f);
        const float open = 0.14f + 0.06f * sway;
        for (float side : {-1.0f, 1.0f}) {
            const float cy = side * 0.6f;
            d = Union(d, Cut(Circle(u, v, -0.62f, cy, 0.33f), Circle(u, v, -0.98f, cy, open + 0.1f)));
            d = Union(d, Capsule(u, v, 0.0f, side * 0.25f, -0.5f, cy, 0.12f));
            for (float leg : {0.35f, 0.7f})
                d = Union(d, Capsule(u, v, leg, side * 0.4f, leg + 0.25f, side * 0.95f, 0.07f));
        }
        return d;
    }
    if (kind == "arrow") {
        // A chevron pointing at the player with a round core.
        const float d = Polygon(u, v, {{-0.98f, 0}, {0.75f, -0.95f}, {0.3f, 0}, {0.75f, 0.95f}});
        return Union(d, Circle(u, v, 0.15f, 0, 0.38f));
    }
    if (kind == "puffer") {
        // A round body bristling with twelve spikes, breathing with the phase.
        const float angle = std::atan2(v, u);
        const float spikes = std::pow(std::max(0.0f, std::cos(6 * angle)), 3.0f);
        return std::hypot(u, v) - (0.6f + 0.06f * sway + 0.36f * spikes);
    }
    if (kind == "squid") {
        // A pointed mantle on top, four arms trailing down.
        float d = Union(Ellipse(u, v, 0, -0.3f, 0.7f, 0.55f),
                        Polygon(u, v, {{0, -0.99f}, {-0.62f, -0.42f}, {0.62f, -0.42f}}));
        for (int i = 0; i < 4; ++i) {
            const float x = -0.42f + 0.28f * i;
            d = Union(d, Capsule(u, v, x, 0.1f, x * 1.7f + 0.12f * std::sin(phase * 2 * kPi + i), 0.93f, 0.1f));
        }
        return d;
    }
    if (kind == "twin") {
        // Two orbs joined at a waist, with a fin on its back.
        float d = Union(Circle(u, v, 0, -0.52f, 0.46f), Circle(u, v, 0, 0.52f, 0.46f));
        d = Union(d, Capsule(u, v, 0, -0.5f, 0, 0.5f, 0.2f));
        return Union(d, Polygon(u, v, {{0.25f, -0.25f}, {0.98f, 0.05f * sway}, {0.25f, 0.25f}}));
    }
    if (kind == "mothership") {
        // A six-sided hull with a bridge on top and a cannon forward.
        float d = Polygon(u, v, {{-0.95f, 0}, {-0.5f, -0.62f}, {0.6f, -0.62f}, {0.98f, 0}, {0.6f, 0.7f}, {-0.5f, 0.7f}});
        d = Union(d, Polygon(u, v, {{-0.05f, -0.55f}, {0.1f, -0.97f}, {0.5f, -0.97f}, {0.55f, -0.55f}}));
        return Union(d, Capsule(u, v, -0.4f, 0.4f, -0.99f, 0.4f, 0.11f));
    }
    if (kind == "torpedo") {
        // A long round-nosed hull with a forked tail.
        const float d = Capsule(u, v, -0.58f, 0, 0.45f, 0, 0.4f);
        return Union(d, Polygon(u, v, {{0.35f, -0.25f}, {0.99f, -0.97f}, {0.8f, 0}, {0.99f, 0.97f}, {0.35f, 0.25f}}));
    }
    if (kind == "turret") {
        // A dome on a foot, its barrel aimed at the player.
        float d = Union(Circle(u, v, 0.2f, 0, 0.62f), Capsule(u, v, 0, 0, -0.96f, 0, 0.2f));
        return Union(d, Polygon(u, v, {{-0.2f, 0.5f}, {0.7f, 0.5f}, {0.95f, 0.97f}, {-0.4f, 0.97f}}));
    }
    if (kind == "boss") {
        // A carapace of eight great horns around a hollow for the eye.
        const float angle = std::atan2(v, u) + 0.1f * sway;
        const float horns = std::pow(std::max(0.0f, std::cos(4 * angle)), 2.0f);
        return Cut(std::hypot(u, v) - (0.68f + 0.3f * horns), Circle(u, v, 0, 0, 0.3f));
    }
    throw archive::WriterError("unknown enemy kind \"" + kind + "\"");
}

// Where an enemy kind has its eye, in the box's units (its face is to the left).
std::pair<float, float> EnemyEye(const std::string& kind)
{
    if (kind == "jelly") return {-0.2f, -0.35f};
    if (kind == "saucer") return {-0.1f, -0.05f};
    if (kind == "squid") return {0, -0.35f};
    if (kind == "twin") return {0, -0.52f};
    if (kind == "boss") return {0, 0};
    if (kind == "puffer") return {-0.2f, -0.1f};
    return {-0.15f, -0.08f};
}

// One eye: a white almond with an iris and pupil looking at dx, a highlight,
// and lids closed to open (1 open, 0 shut).
void DrawEye(Canvas& c, float cx, float cy, float rx, float ry, Colour iris, float open, float look)
{
    const float s = std::min(rx, ry);
    const Box area{static_cast<int32_t>(cx - rx) - 1, static_cast<int32_t>(cy - ry) - 1, static_cast<int32_t>(cx + rx) + 1,
                   static_cast<int32_t>(cy + ry) + 1};
    // A shut eye still shows its lids' line, a pixel or more thick.
    const float lid = std::max({0.08f, 1.2f / std::max(1.0f, ry), open});
    auto almond = [&](float x, float y) {
        // The lens where two circles overlap, squashed by the lids.
        const float u = (x - cx) / rx, v = (y - cy) / (ry * lid) * 0.45f;
        return (std::max(std::hypot(u, v - 0.9f), std::hypot(u, v + 0.9f)) - 1.35f) * s;
    };
    // A dark rim, then the white of the eye.
    FillShape(c, area, [&](float x, float y) { return almond(x, y) - std::max(1.0f, s * 0.12f); },
              [](float, float, float) { return Colour{0.08f, 0.02f, 0.08f, 1}; });
    const float ix = cx + look * rx * 0.3f, ir = s * 0.62f;
    FillShape(c, area, almond, [&](float x, float y, float) {
        // Shut: only the line where the lids meet.
        if (open <= 0.05f) return Colour{0.3f, 0.12f, 0.18f, 1};
        const float d = std::hypot(x - ix, y - cy);
        if (d < ir * 0.45f) return Colour{0.02f, 0.02f, 0.03f, 1};
        if (d < ir) return Mix(Mix(iris, kWhite, 0.3f), Mix(iris, kBlack, 0.35f), d / ir);
        return Mix(Colour{0.97f, 0.97f, 1, 1}, Colour{0.75f, 0.75f, 0.82f, 1}, std::clamp((y - cy) / ry + 0.5f, 0.0f, 1.0f));
    });
    if (open > 0.3f) DrawOrb(c, ix - ir * 0.35f, cy - ir * 0.35f, std::max(0.8f, ir * 0.22f), kWhite, 0.3f, 0);
}

}  // namespace

void DrawEnemy(Canvas& c, const Box& box, Colour base, float phase, const std::string& kind, bool eye)
{
    const float cx = box.Cx() + 0.5f, cy = box.Cy() + 0.5f, rx = box.W() * 0.5f, ry = box.H() * 0.5f;
    const float scale = std::min(rx, ry);
    const Colour light = Mix(base, kWhite, 0.4f), dark = Mix(base, kBlack, 0.6f);
    FillShape(
        c, box, [&](float x, float y) { return EnemyShape(kind, (x - cx) / rx, (y - cy) / ry, phase) * scale; },
        [&](float x, float y, float d) {
            const float u = (x - cx) / rx, v = (y - cy) / ry;
            Colour col = Mix(light, dark, std::clamp((v + 1) * 0.5f + u * 0.15f, 0.0f, 1.0f));
            // A dark rim and a sheen toward the top left give it volume.
            col = Mix(col, Mix(base, kBlack, 0.8f), std::clamp((d + 2.5f) / 2.5f, 0.0f, 1.0f) * 0.7f);
            const float sheen = std::max(0.0f, 1 - std::hypot(u + 0.35f, v + 0.45f) * 2.2f);
            return Mix(col, kWhite, sheen * 0.35f);
        });
    // Kinds whose eyes are an overlay of their own leave the face to it.
    if (!eye) return;
    const auto [eu, ev] = EnemyEye(kind);
    const float er = std::max(1.5f, scale * (kind == "boss" ? 0.26f : 0.2f));
    DrawEye(c, cx + eu * rx, cy + ev * ry, er * 1.25f, er, Colour{1, 0.2f, 0.1f, 1},
            0.75f + 0.25f * std::cos(phase * 2 * kPi), -1);
}

void DrawEyes(Canvas& c, const Box& box, Colour iris, float phase, int32_t frame, int32_t frames,
              const std::vector<float>& places, float radius)
{
    // A blink in the middle of the loop, the gaze wandering the rest of it.
    const int32_t middle = frames / 2;
    const int32_t from = std::abs(frame - middle);
    const float open = frames < 5 ? 1.0f : from == 0 ? 0.0f : from == 1 ? 0.45f : 1.0f;
    const float look = std::sin(phase * 2 * kPi) * 0.8f;
    if (!places.empty()) {
        // Where the enemy's head lies under the overlay, eyes of the given size.
        for (size_t i = 0; i + 1 < places.size(); i += 2)
            DrawEye(c, places[i] + 0.5f, places[i + 1] + 0.5f, radius, radius * 0.8f, iris, open, look);
        return;
    }
    const bool pair = box.W() > box.H() * 1.5f;
    if (pair) {
        const float rx = box.W() * 0.22f, ry = std::min(box.H() * 0.46f, rx * 0.75f);
        for (float at : {0.27f, 0.73f})
            DrawEye(c, box.left + box.W() * at, box.Cy() + 0.5f, rx, ry, iris, open, look);
    } else {
        const float rx = box.W() * 0.46f, ry = std::min(box.H() * 0.46f, rx * 0.9f);
        DrawEye(c, box.Cx() + 0.5f, box.Cy() + 0.5f, rx, ry, iris, open, look);
    }
}

void DrawShip(Canvas& c, const Box& box, Colour base, float phase, const std::string& pose)
{
    const float s = std::min(box.W(), box.H());
    const float cx = box.Cx() + 0.5f, cy = box.Cy() + 0.5f;
    const float swing = std::sin(phase * 2 * kPi);
    const bool walking = pose == "walk", jumping = pose == "jump", falling = pose == "fall";
    const bool upright = walking || jumping || falling;
    // The body sits ahead of the centre in flight; on foot it stands where
    // its tentacles' tips (their legs) reach the frame's bottom row, which
    // the figure's mask stands on the floor with.
    const float br = s * (upright ? 0.26f : 0.4f);
    const float reach = s * 0.3f, tip = std::max(0.8f, s * 0.07f * 0.4f);
    const float bx = upright ? cx : cx + s * 0.02f;
    const float by = upright ? box.bottom + 1 - tip - reach - br * 0.6f : cy;

    // On foot the figure is one picture: its tentacles are its legs. In
    // flight the tentacles and the bubble are layers of their own.
    const Colour tint = Mix(base, kBlack, 0.25f);
    for (int i = 0; i < 3 && upright; ++i) {
        const float lane = static_cast<float>(i - 1);
        std::vector<StrokePoint> points;
        for (int k = 0; k <= 8; ++k) {
            const float t = static_cast<float>(k) / 8;
            const float stride = walking ? std::sin(phase * 2 * kPi + i * 2.1f) * 0.14f : 0;
            float x = bx + lane * br * 0.6f + (stride + lane * (falling ? 0.18f : jumping ? 0.04f : 0.08f)) * s * t;
            float y = by + br * 0.6f + t * reach;
            if (falling) y -= t * t * s * (0.18f + 0.04f * swing);
            points.push_back({x, y, std::max(0.8f, s * 0.07f * (1 - 0.6f * t))});
        }
        DrawStroke(c, points, [&](float t) { return Mix(Mix(tint, kWhite, 0.2f), Mix(tint, kBlack, 0.35f), t); });
    }

    // The body: a rounded drop pointing ahead, lit from above.
    const float lean = upright ? 0 : 1;
    FillShape(
        c, box,
        [&](float x, float y) {
            const float u = (x - bx) / br, v = (y - by) / br;
            const float nose = lean * std::max(0.0f, u) * 0.25f;
            return (std::hypot(u * (1 - nose), v * (1 + nose * 0.4f)) - 1) * br;
        },
        [&](float, float y, float d) {
            const float v = (y - by) / br;
            Colour col = Mix(Mix(base, kWhite, 0.45f), Mix(base, kBlack, 0.45f), std::clamp((v + 1) * 0.5f, 0.0f, 1.0f));
            return Mix(col, Mix(base, kBlack, 0.7f), std::clamp((d + 1.5f) / 1.5f, 0.0f, 1.0f) * 0.6f);
        });
    // Its eye, looking ahead (to the right), blinking once in the loop.
    const float open = 0.7f + 0.3f * std::cos(phase * 2 * kPi);
    DrawEye(c, bx + br * (upright ? 0.25f : 0.35f), by - br * 0.15f, br * 0.5f, br * 0.42f, Colour{0.1f, 0.35f, 0.9f, 1},
            open, upright ? 0.3f : 1);
}

// A tapering tentacle growing from the sprite's origin (where the ship's
// body is when the layers are drawn at its position) to the far side of the
// frame, curling and swaying with the phase.
void DrawTentacle(Canvas& c, const Box& box, Colour base, float phase, uint32_t seed, int32_t xOrigin, int32_t yOrigin)
{
    const float sway = std::sin(phase * 2 * kPi + static_cast<float>(seed % 7));
    const float thick = std::max(1.5f, std::min(box.W(), box.H()) * 0.14f);
    const float margin = thick * 0.8f;
    const float ax = std::clamp(xOrigin + 0.5f, box.left + margin, box.right + 1 - margin);
    const float ay = std::clamp(yOrigin + 0.5f, box.top + margin, box.bottom + 1 - margin);
    // The far end: across the frame from the origin on each axis, the middle
    // when the origin lies near it.
    auto far = [margin](float at, float lo, float hi) {
        const float t = (at - lo) / std::max(1.0f, hi - lo);
        return t < 0.4f ? hi - margin * 1.5f : t > 0.6f ? lo + margin * 1.5f : (lo + hi) * 0.5f;
    };
    float bx = far(ax, static_cast<float>(box.left), box.right + 1.0f);
    float by = far(ay, static_cast<float>(box.top), box.bottom + 1.0f);
    if (std::fabs(bx - ax) < 1 && std::fabs(by - ay) < 1) bx = box.right + 1 - margin;
    const float dx = bx - ax, dy = by - ay, length = std::hypot(dx, dy);
    const float nx = -dy / length, ny = dx / length;  // across the tentacle
    const float curl = ((seed & 1) ? 1.0f : -1.0f) * (0.18f + 0.1f * sway);
    std::vector<StrokePoint> points;
    constexpr int kSteps = 40;
    for (int i = 0; i <= kSteps; ++i) {
        const float t = static_cast<float>(i) / kSteps;
        const float bend = std::sin(t * kPi) * curl * length + std::sin(t * 2 * kPi + phase * 2 * kPi) * 0.05f * length * t;
        const float x = ax + dx * t + nx * bend, y = ay + dy * t + ny * bend;
        const float r = std::max(0.8f, thick * (1 - 0.75f * t));
        // Keep the stroke inside the box: its edge is the sprite's box.
        const float room = std::min({x - box.left, box.right + 1 - x, y - box.top, box.bottom + 1 - y});
        points.push_back({x, y, std::max(0.5f, std::min(r, room))});
    }
    DrawStroke(c, points, [&](float t) { return Mix(Mix(base, kWhite, 0.3f * (1 - t)), Mix(base, kBlack, 0.3f), t); });
    // Suckers along one side of the thick part.
    for (int i = 4; i < kSteps * 2 / 3; i += 5) {
        const StrokePoint& p = points[static_cast<size_t>(i)];
        DrawOrb(c, p.x + nx * p.r * 0.45f, p.y + ny * p.r * 0.45f, std::max(0.6f, p.r * 0.22f), Mix(base, kWhite, 0.6f), 0, 0);
    }
}

}  // namespace assets
