/*
 * Decides whether placed sprites, skeletons and plain shapes touch, and keeps the bounding boxes
 * those decisions start from. An instance-level test brings the box up to date, rejects by box,
 * and then, if precise testing applies, passes a placement either to the per-pixel sprite tests or
 * to a skeleton hook. Boxes are inclusive integer rectangles cached in the instance, and
 * Collision_BoxStale tells when a cached one must be computed again. The sprite, skeleton, physics
 * and tree hooks are shared state that has to be set before use; a missing skeleton test hook
 * counts as a miss. CreatePhysicsBody stands apart and turns an object's physics settings into a
 * body through the physics hooks.
 */
#include "Object/Object_Collision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Profiler/Profiler_Main.h"

// Changes arithmetic as well as the mode: RoundBox and the placements in Collision_Instance depend
// on it. Nothing here marks cached boxes stale when it is switched, so boxes computed earlier keep
// their old rounding until they are recomputed.
bool g_CollisionSpatialTree = false;
// Has an effect only together with g_CollisionSpatialTree: a box edge at 10.7 then becomes 11
// instead of 10.
bool g_CollisionRoundBoxesInTree = false;

namespace {

CollisionTreeEntryFn g_treeEntry = nullptr;

// The new box must already be stored in the instance when this runs, because the hook gets the old
// one as a separate argument and can read the new one from the instance.
void UpdateTreeEntry(CInstance* instance, const CollisionBox& previous)
{
    if (g_treeEntry) g_treeEntry(instance, previous);
}

// The service tables are held by value, so a later change to the caller's own table has no effect
// until it is set again. Their hooks may be null and are tested before use.
CollisionSpriteServices g_sprites;
CollisionSkeletonServices g_skeletons;
PhysicsBodyServices g_physics;

constexpr float kPi = 3.1415927f;
// Angles below this count as none in the shape tests.
constexpr float kAngleEpsilon = 0.0001f;

// Rounding of box coordinates: nearest with ties to even, or toward zero in
// tree mode unless the archive asks for rounding.
int32_t RoundBox(float v)
{
    if (g_CollisionSpatialTree && !g_CollisionRoundBoxesInTree) return Real_ToInt32(v);
    return Real_RoundInt32(v);
}

// One less, staying in range.
int32_t Dec(int32_t v) { return v == INT32_MIN ? v : v - 1; }

// Subtracts in 64 bits, because two int32 coordinates far apart could overflow; the result is then
// rounded to single precision.
float Diff(int32_t a, int32_t b) { return static_cast<float>(static_cast<int64_t>(a) - b); }

bool HasFrames(const SpriteCollisionInfo& s) { return s.frameCount > 0; }

// Keeps the fractional position, unlike RoundedPlace, which the pixel tests use.
SkeletonPlacement SkeletonPlace(const CInstance* instance)
{
    return {instance->image_index, instance->x, instance->y, instance->image_xscale,
            instance->image_yscale, instance->image_angle};
}

SpritePlacement RoundedPlace(const CInstance* instance)
{
    return {instance->image_index, Real_RoundInt32(instance->x), Real_RoundInt32(instance->y),
            instance->image_xscale, instance->image_yscale, instance->image_angle};
}

// The instance has (or now gets) a skeleton instance.
CSkeletonInstance* SkeletonOf(CInstance* instance)
{
    // An existing skeleton is returned without a sprite lookup. Otherwise the drawn sprite
    // decides, not the mask sprite, and the call may create the skeleton, which is why the
    // instance is not const.
    if (instance->skeleton) return instance->skeleton;
    SpriteCollisionInfo sprite;
    if (Collision_GetSprite(instance->sprite_index, &sprite) && sprite.kind == SPRITE_KIND_SKELETON)
        return instance->GetSkeletonInstance();
    return nullptr;
}

// A box that covers no pixel (an image scaled to 0 on a side: right below
// left, or bottom above top) meets nothing, as its point test already says.
bool BoxIsEmpty(const CInstance* s) { return s->bbox_right < s->bbox_left || s->bbox_bottom < s->bbox_top; }

// The inclusive box meets the rectangle spanned by the two corners.
bool BoxMeetsRect(const CInstance* s, float x1, float y1, float x2, float y2)
{
    // The far edges are tested against right + 1 and bottom + 1, since the last pixel covers a
    // whole unit: a box with columns 10 to 19 is met by a rectangle starting at 19.9 but not by
    // one starting at 20. Adding in double keeps the sum exact even for the largest int32.
    return !BoxIsEmpty(s) && std::min(x1, x2) < static_cast<double>(s->bbox_right) + 1.0 &&
           std::max(x1, x2) >= s->bbox_left &&
           std::min(y1, y2) < static_cast<double>(s->bbox_bottom) + 1.0 &&
           std::max(y1, y2) >= s->bbox_top;
}

bool AnyNaN(float a, float b, float c = 0.0f, float d = 0.0f)
{
    // Comparisons with a NaN are false, and std::min and std::max then depend on argument order,
    // so the shape tests turn NaN away before they compare corners. The defaults serve callers
    // with two values.
    return std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d);
}

// The rectangle of the corners, each rounded to the nearest integer.
CollisionBox RoundedRect(float x1, float y1, float x2, float y2)
{
    // Accepts the corners in either order; both edges of the result are inclusive.
    return {Real_RoundInt32(std::min(x1, x2)), Real_RoundInt32(std::min(y1, y2)),
            Real_RoundInt32(std::max(x1, x2)), Real_RoundInt32(std::max(y1, y2))};
}

// ---- per-pixel helpers ---------------------------------------------------------------------

// The mask serving the frame, null when the sprite has no masks.
const uint8_t* MaskFor(const SpriteCollisionInfo& s, float frame)
{
    // A null result is not a miss: Solid takes it to mean that every pixel inside the frame is
    // solid.
    if (s.maskCount <= 0 || !s.masks) return nullptr;
    // Wraps the frame number in both directions. With 4 masks, frame 5 uses mask 1, and frame -1
    // leaves the remainder -1, which the next line turns into 3.
    int32_t m = Real_ToInt32(frame) % s.maskCount;
    if (m < 0) m += s.maskCount;
    return s.masks[m];
}

// The frame pixel is inside the frame and solid (every pixel is without masks).
bool Solid(const SpriteCollisionInfo& s, const uint8_t* mask, int64_t u, int64_t v)
{
    // The mask holds one byte per pixel, row after row, width bytes to a row. The range check has
    // to come first, as it is what keeps the index inside the mask.
    if (u < 0 || v < 0 || u >= s.width || v >= s.height) return false;
    return !mask || mask[v * s.width + u] != 0;
}

// Maps room points into a placed frame: rotated by minus the angle, divided
// by the scales, plus the origin, all single precision.
struct FrameMap {
    // Cosine and sine of minus the placement angle.
    float c = 1.0f;
    float s = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float sx = 1.0f;
    float sy = 1.0f;
    // The sprite origin, the frame pixel that lies on the placement position.
    float ox = 0.0f;
    float oy = 0.0f;

    FrameMap(const SpriteCollisionInfo& sprite, const SpritePlacement& place)
    {
        // Turning by minus the angle undoes the rotation of the image. At angle 90, c is about 0
        // and s is -1, so a room point 5 above the position (dy = -5) maps to 5 pixels right of
        // the origin in the frame.
        const float theta = -place.angle * kPi / 180.0f;
        c = static_cast<float>(std::cos(static_cast<double>(theta)));
        s = static_cast<float>(std::sin(static_cast<double>(theta)));
        x = static_cast<float>(place.x);
        y = static_cast<float>(place.y);
        sx = place.xscale;
        sy = place.yscale;
        ox = static_cast<float>(sprite.originX);
        oy = static_cast<float>(sprite.originY);
    }
    // A zero scale leaves no pixel of the frame in the room.
    bool Degenerate() const { return sx == 0.0f || sy == 0.0f; }
    // Divides by both scales, so callers check Degenerate before they map a point.
    void Rotated(float px, float py, float* u, float* v) const
    {
        const float dx = px - x;
        const float dy = py - y;
        *u = (dx * c + dy * s) / sx + ox;
        *v = (dy * c - dx * s) / sy + oy;
    }
};

// Frame pixel coordinates; values out of range count as outside the frame.
int64_t Trunc(float v) { return Real_ToInt<int64_t>(v, -1); }
// Differs from Trunc just below zero: -0.5 truncates to 0, a pixel of the frame, but floors to -1,
// which is outside. Swapping the two would move the left and top edges of a shape.
int64_t Floor(float v) { return Real_ToInt<int64_t>(std::floor(v), -1); }

// The pixel (i, j) of a shape test: the integer fast path when unscaled and
// unrotated, else the rotated mapping with floors.
bool ShapePixel(const SpriteCollisionInfo& s, const SpritePlacement& place, const FrameMap& map,
                const uint8_t* mask, bool fast, int64_t i, int64_t j)
{
    // With origin 8 and position 100, room column 95 is frame column 3.
    if (fast) return Solid(s, mask, s.originX + i - place.x, s.originY + j - place.y);
    float u, v;
    map.Rotated(static_cast<float>(i), static_cast<float>(j), &u, &v);
    return Solid(s, mask, Floor(u), Floor(v));
}

bool FastPath(const SpritePlacement& place)
{
    // The scales must be exactly 1, so a mirrored image at -1 takes the mapping. So does an angle
    // of 360, because the angle is not reduced first.
    return place.xscale == 1.0f && place.yscale == 1.0f && std::fabs(place.angle) < kAngleEpsilon;
}

// The scan range of two inclusive intervals; empty when lo > hi.
void Intersect(int32_t aLo, int32_t aHi, int32_t bLo, int32_t bHi, int64_t* lo, int64_t* hi)
{
    *lo = std::max(aLo, bLo);
    *hi = std::min(aHi, bHi);
}

}  // namespace

// ---- services ----------------------------------------------------------------------------------

void Collision_SetSpriteServices(const CollisionSpriteServices& services) { g_sprites = services; }
void Collision_SetSkeletonServices(const CollisionSkeletonServices& services)
{
    g_skeletons = services;
}
void Collision_SetPhysicsServices(const PhysicsBodyServices& services) { g_physics = services; }

bool Collision_GetSprite(int32_t sprite, SpriteCollisionInfo* out)
{
    *out = SpriteCollisionInfo{};
    // Without a hook this is a failed lookup, and out keeps the default values set above.
    return g_sprites.get && g_sprites.get(sprite, out);
}

namespace {

// A negative mask_index means that the instance collides with the sprite it draws.
int32_t MaskSprite(const CInstance* instance)
{
    return instance->mask_index >= 0 ? instance->mask_index : instance->sprite_index;
}

// Without a generation hook this is constantly 0, so once a box has been computed under that
// number, bboxDirty alone can make it stale.
uint32_t MaskGeneration(const CInstance* instance)
{
    return g_sprites.generation ? g_sprites.generation(MaskSprite(instance)) : 0;
}

}  // namespace

bool Collision_GetMaskSprite(const CInstance* instance, SpriteCollisionInfo* out)
{
    return Collision_GetSprite(MaskSprite(instance), out);
}

// Compares with the generation that Compute_BoundingBox stored, so both places must take it from
// MaskGeneration. A changed mask sprite is noticed this way without the instance having been
// flagged.
bool Collision_BoxStale(const CInstance* instance)
{
    return instance->bboxDirty || instance->bboxGeneration != MaskGeneration(instance);
}

// ---- per-pixel tests ----------------------------------------------------------------------------

bool Sprite_CollisionSprite(const SpriteCollisionInfo& a, const SpritePlacement& placeA,
                            const CollisionBox& boxA, const SpriteCollisionInfo& b,
                            const SpritePlacement& placeB, const CollisionBox& boxB)
{
    const ProfileSection section(PROFILE_PRECISE_COLLISION);
    // A sprite without frames has no pixels to meet, even where the boxes overlap.
    if (!HasFrames(a) || !HasFrames(b)) return false;
    const uint8_t* maskA = MaskFor(a, placeA.frame);
    const uint8_t* maskB = MaskFor(b, placeB.frame);
    int64_t i0, i1, j0, j1;
    // Only room pixels inside both boxes are scanned: columns 10 to 20 against 15 to 30 leave 15
    // to 20. The boxes must therefore belong to the same placements that are passed in, or pixels
    // are left out.
    Intersect(boxA.left, boxA.right, boxB.left, boxB.right, &i0, &i1);
    Intersect(boxA.top, boxA.bottom, boxB.top, boxB.bottom, &j0, &j1);
    if (i0 > i1 || j0 > j1) return false;

    const bool unscaled = placeA.xscale == 1.0f && placeA.yscale == 1.0f &&
                          placeB.xscale == 1.0f && placeB.yscale == 1.0f;
    // Compares with exactly 0, without the tolerance the shape tests use, so the smallest angle
    // already selects the rotated mapping.
    const bool rotated = placeA.angle != 0.0f || placeB.angle != 0.0f;
    if (unscaled && !rotated) {
        // Whole-number offsets are enough here, so no float rounding enters. The scan ends at the
        // first pixel solid in both frames.
        for (int64_t j = j0; j <= j1; ++j)
            for (int64_t i = i0; i <= i1; ++i)
                if (Solid(a, maskA, a.originX + i - placeA.x, a.originY + j - placeA.y) &&
                    Solid(b, maskB, b.originX + i - placeB.x, b.originY + j - placeB.y))
                    return true;
        return false;
    }
    const FrameMap mapA(a, placeA);
    const FrameMap mapB(b, placeB);
    if (mapA.Degenerate() || mapB.Degenerate()) return false;
    for (int64_t j = j0; j <= j1; ++j) {
        for (int64_t i = i0; i <= i1; ++i) {
            const float fi = static_cast<float>(i);
            const float fj = static_cast<float>(j);
            float ua, va, ub, vb;
            // One rotated sprite is enough to send both through the rotated mapping; for the
            // unrotated one, cosine 1 and sine 0 leave just the scaling.
            if (rotated) {
                mapA.Rotated(fi, fj, &ua, &va);
                mapB.Rotated(fi, fj, &ub, &vb);
            } else {
                // Multiplies by the reciprocal, which can differ from a division in the last bit
                // and so move a pixel on an edge. At scale 2, position 100 and origin 0, room
                // column 103 gives 1.5, which is frame column 1.
                ua = (fi - mapA.x) * (1.0f / mapA.sx) + mapA.ox;
                va = (fj - mapA.y) * (1.0f / mapA.sy) + mapA.oy;
                ub = (fi - mapB.x) * (1.0f / mapB.sx) + mapB.ox;
                vb = (fj - mapB.y) * (1.0f / mapB.sy) + mapB.oy;
            }
            // Truncates where the shape tests floor, so a coordinate between -1 and 0 still counts
            // as the first column or row.
            if (Solid(a, maskA, Trunc(ua), Trunc(va)) && Solid(b, maskB, Trunc(ub), Trunc(vb)))
                return true;
        }
    }
    return false;
}

bool Sprite_CollisionPoint(const SpriteCollisionInfo& s, const SpritePlacement& place, int32_t px,
                           int32_t py)
{
    const uint8_t* mask = MaskFor(s, place.frame);
    // Without masks the answer is a hit with no look at the point, so the caller must have tested
    // the bounding box already, as Collision_Point does.
    if (!mask) return true;
    if (!HasFrames(s)) return false;
    const FrameMap map(s, place);
    if (map.Degenerate()) return false;
    float u, v;
    if (std::fabs(place.angle) < kAngleEpsilon) {
        // Leaves out the rotation but not the scale: with position 100, origin 8 and scale 2,
        // point 103 gives 1.5 + 8 = 9.5, which is frame column 9.
        u = Diff(px, place.x) / place.xscale + map.ox;
        v = Diff(py, place.y) / place.yscale + map.oy;
    } else {
        map.Rotated(static_cast<float>(px), static_cast<float>(py), &u, &v);
    }
    return Solid(s, mask, Floor(u), Floor(v));
}

bool Sprite_CollisionRectangle(const SpriteCollisionInfo& s, const SpritePlacement& place,
                               const CollisionBox& box, const CollisionBox& rect)
{
    const uint8_t* mask = MaskFor(s, place.frame);
    // As in the point test, the box test of the caller is the whole answer for a sprite without
    // masks.
    if (!mask) return true;
    if (!HasFrames(s)) return false;
    const FrameMap map(s, place);
    const bool fast = FastPath(place);
    // The fast path needs no such check, because both of its scales are 1.
    if (!fast && map.Degenerate()) return false;
    int64_t i0, i1, j0, j1;
    // If the box and the rectangle share no pixel, lo is above hi, the loops do not run and the
    // result is a miss.
    Intersect(box.left, box.right, rect.left, rect.right, &i0, &i1);
    Intersect(box.top, box.bottom, rect.top, rect.bottom, &j0, &j1);
    for (int64_t j = j0; j <= j1; ++j)
        for (int64_t i = i0; i <= i1; ++i)
            if (ShapePixel(s, place, map, mask, fast, i, j)) return true;
    return false;
}

// Takes no box and has no shortcut for missing masks: such a sprite is solid just inside its
// frame. The point keeps its fraction and the result is truncated, not floored.
bool Sprite_FramePixelSolid(const SpriteCollisionInfo& s, const SpritePlacement& place, float px, float py)
{
    if (!HasFrames(s)) return false;
    const FrameMap map(s, place);
    if (map.Degenerate()) return false;
    float u, v;
    map.Rotated(px, py, &u, &v);
    return Solid(s, MaskFor(s, place.frame), Trunc(u), Trunc(v));
}

bool Sprite_CollisionEllipse(const SpriteCollisionInfo& s, const SpritePlacement& place,
                             const CollisionBox& box, const CollisionBox& rect)
{
    const uint8_t* mask = MaskFor(s, place.frame);
    if (!mask) return true;
    if (!HasFrames(s)) return false;
    const FrameMap map(s, place);
    const bool fast = FastPath(place);
    if (!fast && map.Degenerate()) return false;
    // Whole-number halves drop the remainder. For columns 0 to 9 both the centre and the half-axis
    // are 4, so on the centre row column 8 gives 1 and is inside, while column 9 gives 25/16 and
    // is outside.
    const int64_t cx = (static_cast<int64_t>(rect.left) + rect.right) / 2;
    const int64_t cy = (static_cast<int64_t>(rect.top) + rect.bottom) / 2;
    const int64_t hx = (static_cast<int64_t>(rect.right) - rect.left) / 2;
    const int64_t hy = (static_cast<int64_t>(rect.bottom) - rect.top) / 2;
    // One term of the ellipse equation; a zero half-axis keeps only its
    // centre line.
    auto term = [](int64_t d, int64_t h) {
        // Avoids a division by zero. The value 2 is above the limit of 1 by itself, so pixels off
        // the centre line fail whatever the other term is.
        if (h == 0) return d == 0 ? 0.0 : 2.0;
        const double r = static_cast<double>(d) / static_cast<double>(h);
        return r * r;
    };
    int64_t i0, i1, j0, j1;
    Intersect(box.left, box.right, rect.left, rect.right, &i0, &i1);
    Intersect(box.top, box.bottom, rect.top, rect.bottom, &j0, &j1);
    // The ellipse equation is checked before the pixel, so the mask is not read for the corners of
    // the rectangle.
    for (int64_t j = j0; j <= j1; ++j)
        for (int64_t i = i0; i <= i1; ++i)
            if (term(i - cx, hx) + term(j - cy, hy) <= 1.0 &&
                ShapePixel(s, place, map, mask, fast, i, j))
                return true;
    return false;
}

bool Sprite_CollisionLine(const SpriteCollisionInfo& s, const SpritePlacement& place,
                          const CollisionBox& box, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // A horizontal or vertical line is a rectangle one pixel thick. Handling it here also means
    // that both differences are non-zero below, so neither slope divides by zero.
    if (x1 == x2 || y1 == y2) {
        const CollisionBox rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                std::max(y1, y2)};
        return Sprite_CollisionRectangle(s, place, box, rect);
    }
    const uint8_t* mask = MaskFor(s, place.frame);
    if (!mask) return true;
    if (!HasFrames(s)) return false;
    const FrameMap map(s, place);
    if (map.Degenerate()) return false;
    // One coordinate of the point may be fractional; it goes through the mapping as it is and is
    // floored only in the frame.
    auto test = [&](float px, float py) {
        float u, v;
        map.Rotated(px, py, &u, &v);
        return Solid(s, mask, Floor(u), Floor(v));
    };
    const int64_t dx = static_cast<int64_t>(x2) - x1;
    const int64_t dy = static_cast<int64_t>(y2) - y1;
    // Steps along the longer axis so that no pixel of it is skipped. From (0, 0) to (10, 4) the
    // columns are walked with slope 0.4, and column 5 is tested at height 2.
    if ((dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy)) {
        // The loop counts upward, so the ends are exchanged as pairs, which leaves the slope the
        // same.
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = Diff(y2, y1) / Diff(x2, x1);
        // The box limits the walk along this axis alone. Points beyond it on the other axis need
        // no check, because Solid rejects what falls outside the frame.
        for (int64_t i = std::max(x1, box.left); i <= std::min(x2, box.right); ++i)
            if (test(static_cast<float>(i),
                     static_cast<float>(y1) + slope * static_cast<float>(i - x1)))
                return true;
    } else {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = Diff(x2, x1) / Diff(y2, y1);
        for (int64_t j = std::max(y1, box.top); j <= std::min(y2, box.bottom); ++j)
            if (test(static_cast<float>(x1) + slope * static_cast<float>(j - y1),
                     static_cast<float>(j)))
                return true;
    }
    return false;
}

// Passing null turns the tree updates off.
void Collision_SetTreeEntryHook(CollisionTreeEntryFn update) { g_treeEntry = update; }

// ---- the bounding box ---------------------------------------------------------------------------

void Compute_BoundingBox(CInstance* instance, bool updateTree)
{
    const ProfileSection section(PROFILE_COMPUTE_BOUNDING_BOX);
    // Must be read before any branch below overwrites the box, since the tree hook is given the
    // old one.
    const CollisionBox previous = Instance_Box(instance);
    SpriteCollisionInfo s;
    const bool haveSprite = Collision_GetMaskSprite(instance, &s);
    if (!haveSprite) {
        // Without a sprite the box is the single pixel at the position, truncated in both rounding
        // modes, and precise testing is off.
        instance->preciseCollision = false;
        instance->bbox_left = instance->bbox_right = Real_ToInt32(instance->x);
        instance->bbox_top = instance->bbox_bottom = Real_ToInt32(instance->y);
    } else if (instance->image_angle == 0.0f) {
        const float xs = instance->image_xscale;
        const float ys = instance->image_yscale;
        // The sprite's box is inclusive, so its width is the difference plus one: columns 0 to 15
        // are 16 wide.
        const float w = static_cast<float>(static_cast<int64_t>(s.bbox.right) - s.bbox.left + 1);
        const float h = static_cast<float>(static_cast<int64_t>(s.bbox.bottom) - s.bbox.top + 1);
        // With sprite columns 0 to 15, origin 8, scale 1 and x 100, left is 92 and right is 92 +
        // 16 = 108, stored as 107. At scale -1, left starts as 108 and right as 92, and the swap
        // leads to the same 92 to 107.
        int32_t left = RoundBox(Diff(s.bbox.left, s.originX) * xs + instance->x);
        // Starts from the rounded left edge, so a whole scaled width stays the same as the
        // instance moves by fractions of a pixel.
        int32_t right = RoundBox(w * xs + static_cast<float>(left));
        if (right < left) std::swap(left, right);
        int32_t top = RoundBox(Diff(s.bbox.top, s.originY) * ys + instance->y);
        int32_t bottom = RoundBox(h * ys + static_cast<float>(top));
        if (bottom < top) std::swap(top, bottom);
        // The edges turn from exclusive to inclusive after the swaps, because the subtraction
        // belongs to the larger edge. A scale of 0 gives equal edges, so right ends one below
        // left, which BoxIsEmpty recognises.
        Instance_SetBox(instance, {left, top, Dec(right), Dec(bottom)});
    } else {
        const float xs = instance->image_xscale;
        const float ys = instance->image_yscale;
        // The angle-0 branch sorts its edges at the end; here the sprite's box is sorted first, so
        // that the added 1 falls on the far side.
        const int32_t l = std::min(s.bbox.left, s.bbox.right);
        const int32_t r = std::max(s.bbox.left, s.bbox.right);
        const int32_t t = std::min(s.bbox.top, s.bbox.bottom);
        const int32_t b = std::max(s.bbox.top, s.bbox.bottom);
        const float x0 = Diff(l, s.originX) * xs;
        const float x1 = static_cast<float>(static_cast<int64_t>(r) - s.originX + 1) * xs;
        const float y0 = Diff(t, s.originY) * ys;
        const float y1 = static_cast<float>(static_cast<int64_t>(b) - s.originY + 1) * ys;
        const float a = instance->image_angle * kPi / 180.0f;
        const float c = static_cast<float>(std::cos(static_cast<double>(a)));
        const float sn = static_cast<float>(std::sin(static_cast<double>(a)));
        const float x = instance->x;
        const float y = instance->y;
        // A corner lands at x + c * dx + sn * dy and y + c * dy - sn * dx. The two offsets vary
        // independently, so the extremes of each product can be added without visiting four
        // corners. With x0..x1 = 0..16, y0..y1 = 0..8, angle 90 and position (100, 100), the
        // stored box is columns 100 to 107 and rows 84 to 99.
        const int32_t left = RoundBox(x + std::min(c * x0, c * x1) + std::min(sn * y0, sn * y1));
        const int32_t right = RoundBox(x + std::max(c * x0, c * x1) + std::max(sn * y0, sn * y1));
        const int32_t top = RoundBox(y + std::min(c * y0, c * y1) - std::max(sn * x0, sn * x1));
        const int32_t bottom = RoundBox(y + std::max(c * y0, c * y1) - std::min(sn * x0, sn * x1));
        Instance_SetBox(instance, {left, top, Dec(right), Dec(bottom)});
    }
    // The flag comes from the mask sprite; the branch without a sprite has already cleared it.
    if (haveSprite) instance->preciseCollision = s.precise;
    instance->bboxDirty = false;
    // Recorded together with the cleared dirty flag, so Collision_BoxStale stays false until one
    // of the two changes.
    instance->bboxGeneration = MaskGeneration(instance);
    if (updateTree) UpdateTreeEntry(instance, previous);
}

void Collision_PrepareInstance(CInstance* instance)
{
    // The skeleton is asked for its box on each call, with no staleness check, so a box that moves
    // with the skeleton is picked up. If the hook returns false, the cached box stays and the
    // stale check below still applies.
    if (CSkeletonInstance* skeleton = SkeletonOf(instance); skeleton && g_skeletons.boundingBox) {
        CollisionBox box;
        const CollisionBox previous = Instance_Box(instance);
        if (g_skeletons.boundingBox(skeleton, instance, SkeletonPlace(instance), &box)) {
            Instance_SetBox(instance, box);
            instance->bboxDirty = false;
            instance->preciseCollision = true;
            // The tree must see the skeleton's box too.
            UpdateTreeEntry(instance, previous);
        }
    }
    if (Collision_BoxStale(instance)) Compute_BoundingBox(instance, true);
}

bool Collision_BoxesOverlap(const CInstance* a, const CInstance* b)
{
    // Both boxes are inclusive: columns 0 to 9 overlap a box that starts at 9 but not one that
    // starts at 10. The sums are 64-bit because an edge may be the largest int32.
    return !BoxIsEmpty(a) && !BoxIsEmpty(b) && static_cast<int64_t>(b->bbox_left) < static_cast<int64_t>(a->bbox_right) + 1 &&
           b->bbox_right >= a->bbox_left &&
           static_cast<int64_t>(b->bbox_top) < static_cast<int64_t>(a->bbox_bottom) + 1 &&
           b->bbox_bottom >= a->bbox_top;
}

// ---- instance against instance ------------------------------------------------------------------

bool Collision_Instance(CInstance* self, CInstance* other, bool precise)
{
    const ProfileSection section(PROFILE_COLLISION_INSTANCE);
    // Self is tested for null before anything is read from it. An instance does not collide with
    // itself, and destroyed ones take no part.
    if (!self || !other || other == self || self->markedDestroyed || other->markedDestroyed)
        return false;
    if (SkeletonOf(self)) return Collision_Skeleton(self, other, precise);
    // Collision_Skeleton expects the skeleton as its first argument, so the pair is exchanged; the
    // test itself has no direction.
    if (other->skeleton) return Collision_Skeleton(other, self, precise);

    // Both boxes must be current before they are compared, and refreshing them also updates their
    // tree entries.
    if (Collision_BoxStale(other)) Compute_BoundingBox(other, true);
    if (Collision_BoxStale(self)) Compute_BoundingBox(self, true);
    if (!Collision_BoxesOverlap(self, other)) return false;

    SpriteCollisionInfo p, q;
    // Overlapping boxes are not enough: both instances need a mask sprite with frames, so the
    // one-pixel box of an instance without a sprite does not count here.
    if (!Collision_GetMaskSprite(self, &p) || !HasFrames(p)) return false;
    if (!Collision_GetMaskSprite(other, &q) || !HasFrames(q)) return false;
    // One precise sprite is enough to go on to pixels; the other is then tested by its own mask,
    // or as a solid frame if it has none.
    if (!precise || (!p.precise && !q.precise)) return true;

    // The tree keeps positions as they are; the whole-number placement then
    // truncates them. Without it they are rounded first.
    auto place = [](const CInstance* i) {
        SpritePlacement out = RoundedPlace(i);
        if (g_CollisionSpatialTree) {
            out.x = Real_ToInt32(i->x);
            out.y = Real_ToInt32(i->y);
        }
        return out;
    };
    return Sprite_CollisionSprite(p, place(self), Instance_Box(self), q, place(other), Instance_Box(other));
}

bool Collision_Skeleton(CInstance* self, CInstance* other, bool precise)
{
    // Preparing the instances may create their skeletons, so the skeleton pointers are read after
    // this.
    Collision_PrepareInstance(self);
    Collision_PrepareInstance(other);
    if (!Collision_BoxesOverlap(self, other)) return false;
    SpriteCollisionInfo q;
    if (!Collision_GetMaskSprite(other, &q) || !HasFrames(q)) return false;
    SpriteCollisionInfo own;
    // Self's precision is read from the sprite it draws, while other's comes from its mask sprite.
    const bool ownPrecise = Collision_GetSprite(self->sprite_index, &own) && own.precise;
    if (!precise || (!ownPrecise && !q.precise)) return true;
    // The hooks below are given this pointer, so a precise test without a skeleton ends as a miss.
    if (!self->skeleton) return false;
    if (other->skeleton) {
        return g_skeletons.skeleton &&
               g_skeletons.skeleton(self->skeleton, self, SkeletonPlace(self), other->skeleton,
                                    other, SkeletonPlace(other));
    }
    // Other is tested as a sprite, with its fractional position, whereas Collision_Sprite's pixel
    // path gets whole positions.
    return g_skeletons.sprite &&
           g_skeletons.sprite(self->skeleton, self, SkeletonPlace(self), q, SkeletonPlace(other),
                              Instance_Box(other));
}

// ---- shapes -------------------------------------------------------------------------------------

bool Collision_Point(CInstance* self, float px, float py, bool precise)
{
    // Self must not be null here or in the other shape tests, as it is used without a check.
    Collision_PrepareInstance(self);
    if (AnyNaN(px, py) || self->markedDestroyed) return false;
    // The last pixel counts in full: with columns 10 to 19 the point 19.9 is inside and 20 is not.
    if (!(px >= self->bbox_left && px < static_cast<double>(self->bbox_right) + 1.0 &&
          py >= self->bbox_top && py < static_cast<double>(self->bbox_bottom) + 1.0))
        return false;
    SpriteCollisionInfo q;
    // Unlike the rectangle and line tests, this needs a sprite with frames even when the box alone
    // decides.
    if (!Collision_GetMaskSprite(self, &q) || !HasFrames(q)) return false;
    if (!precise || !q.precise) return true;
    if (self->skeleton)
        return g_skeletons.point &&
               g_skeletons.point(self->skeleton, self, SkeletonPlace(self), px, py);
    return Sprite_CollisionPoint(q, RoundedPlace(self), Real_RoundInt32(px), Real_RoundInt32(py));
}

bool Collision_Rectangle(CInstance* self, float x1, float y1, float x2, float y2, bool precise)
{
    Collision_PrepareInstance(self);
    if (AnyNaN(x1, y1, x2, y2) || self->markedDestroyed || !BoxMeetsRect(self, x1, y1, x2, y2))
        return false;
    // Comes before the sprite lookup, so an instance without a sprite can be hit through its
    // one-pixel box.
    if (!precise || !self->preciseCollision) return true;
    SpriteCollisionInfo q;
    if (!Collision_GetMaskSprite(self, &q) || !HasFrames(q)) return false;
    if (self->skeleton) {
        // The hook gets the corners in order but not rounded, while the pixel test below gets
        // whole ones.
        return g_skeletons.rectangle &&
               g_skeletons.rectangle(self->skeleton, self, SkeletonPlace(self), std::min(x1, x2),
                                     std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    }
    return Sprite_CollisionRectangle(q, RoundedPlace(self), Instance_Box(self),
                                     RoundedRect(x1, y1, x2, y2));
}

bool Collision_Line(CInstance* self, float x1, float y1, float x2, float y2, bool precise)
{
    Collision_PrepareInstance(self);
    if (AnyNaN(x1, y1, x2, y2) || self->markedDestroyed || !BoxMeetsRect(self, x1, y1, x2, y2))
        return false;
    // With the ends ordered left to right, the first end alone can need the left clip and the
    // second alone the right clip.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clip to the box's columns [left, right + 1). The box test above already
    // keeps a vertical segment from needing a clip.
    const float left = static_cast<float>(self->bbox_left);
    const float right1 = static_cast<float>(static_cast<int64_t>(self->bbox_right) + 1);
    if (x1 < left && x2 != x1) {
        // For (0, 0) to (20, 10) and left 10, y1 becomes 0 + 10 * 10 / 20 = 5. It has to be
        // computed before x1 is overwritten.
        y1 += (left - x1) * (y2 - y1) / (x2 - x1);
        x1 = left;
    }
    if (x2 > right1 && x2 != x1) {
        // Works from the first end as already clipped, which has kept the slope. Continuing the
        // example with right1 16, y2 becomes 10 + (-4) * 5 / 10 = 8.
        y2 += (right1 - x2) * (y2 - y1) / (x2 - x1);
        x2 = right1;
    }
    const float top = static_cast<float>(self->bbox_top);
    const float bottom1 = static_cast<float>(static_cast<int64_t>(self->bbox_bottom) + 1);
    // After the column clip, a segment with both ends above or both below the box misses it; in
    // other cases it crosses the box's rows within its columns.
    if ((y1 < top && y2 < top) || (y1 >= bottom1 && y2 >= bottom1)) return false;
    if (!precise || !self->preciseCollision) return true;
    SpriteCollisionInfo q;
    if (!Collision_GetMaskSprite(self, &q) || !HasFrames(q)) return false;
    if (self->skeleton)
        return g_skeletons.line &&
               g_skeletons.line(self->skeleton, self, SkeletonPlace(self), x1, y1, x2, y2);
    return Sprite_CollisionLine(q, RoundedPlace(self), Instance_Box(self), Real_RoundInt32(x1),
                                Real_RoundInt32(y1), Real_RoundInt32(x2), Real_RoundInt32(y2));
}

bool Collision_Ellipse(CInstance* self, float x1, float y1, float x2, float y2, bool precise)
{
    Collision_PrepareInstance(self);
    if (AnyNaN(x1, y1, x2, y2) || self->markedDestroyed || !BoxMeetsRect(self, x1, y1, x2, y2))
        return false;
    // Corners that round to the same column or row leave no area for an ellipse, so the flat
    // rectangle test takes over.
    if (Real_RoundInt32(x1) == Real_RoundInt32(x2) || Real_RoundInt32(y1) == Real_RoundInt32(y2))
        return Collision_Rectangle(self, x1, y1, x2, y2, precise);

    const CollisionBox e = RoundedRect(x1, y1, x2, y2);
    const int64_t cx = (static_cast<int64_t>(e.left) + e.right) / 2;
    const int64_t cy = (static_cast<int64_t>(e.top) + e.bottom) / 2;
    const int64_t hx = (static_cast<int64_t>(e.right) - e.left) / 2;
    const int64_t hy = (static_cast<int64_t>(e.bottom) - e.top) / 2;
    // An ellipse one pixel across has a half-axis of 0: it is the segment
    // along its other axis.
    if (hx == 0) {
        const float mx = (x1 + x2) / 2.0f;
        return Collision_Line(self, mx, y1, mx, y2, precise);
    }
    if (hy == 0) {
        const float my = (y1 + y2) / 2.0f;
        return Collision_Line(self, x1, my, x2, my, precise);
    }
    // Relies on the two returns above: by now both half-axes are non-zero, so the divisions are
    // valid.
    auto inside = [&](int32_t px, int32_t py) {
        const double u = static_cast<double>(px - cx) / static_cast<double>(hx);
        const double v = static_cast<double>(py - cy) / static_cast<double>(hy);
        return u * u + v * v <= 1.0;
    };
    const float mx = (x1 + x2) / 2.0f;
    const float my = (y1 + y2) / 2.0f;
    // The box is known to meet the ellipse's bounding rectangle. If it also spans the centre
    // column or the centre row, it reaches one of the axes and so the ellipse. Otherwise it lies
    // within one quarter, where its nearest corner decides.
    const bool centreColumn = mx >= self->bbox_left && mx <= self->bbox_right;
    const bool centreRow = my >= self->bbox_top && my <= self->bbox_bottom;
    const bool corner = inside(self->bbox_left, self->bbox_top) ||
                        inside(self->bbox_right, self->bbox_top) ||
                        inside(self->bbox_right, self->bbox_bottom) ||
                        inside(self->bbox_left, self->bbox_bottom);
    if (!centreColumn && !centreRow && !corner) return false;
    if (!precise || !self->preciseCollision) return true;
    if (self->skeleton) {
        SkeletonPlacement place = SkeletonPlace(self);
        // The ellipse handed over has whole coordinates, so the skeleton's position is rounded as
        // well; the other skeleton tests keep the fraction.
        place.x = static_cast<float>(Real_RoundInt32(self->x));
        place.y = static_cast<float>(Real_RoundInt32(self->y));
        return g_skeletons.ellipse && g_skeletons.ellipse(self->skeleton, self, place, e);
    }
    SpriteCollisionInfo q;
    if (!Collision_GetMaskSprite(self, &q) || !HasFrames(q)) return false;
    return Sprite_CollisionEllipse(q, RoundedPlace(self), Instance_Box(self), e);
}

// ---- physics body -------------------------------------------------------------------------------

void CreatePhysicsBody(CInstance* instance, CRoom* room)
{
    // A null instance is accepted and does nothing. The returns up to the fixture's creation have
    // nothing to free.
    CObject* object = instance ? instance->object : nullptr;
    if (!object || !object->usesPhysics) return;
    SpriteCollisionInfo sprite;
    // Only the existence of the drawn sprite matters; none of its data is used for the body.
    if (!Collision_GetSprite(instance->sprite_index, &sprite)) return;
    float k = 0.0f;
    // The scale k turns room lengths into physics lengths. Without it no shape can be sized, so
    // this stops before a fixture is made.
    if (!g_physics.worldScale || !g_physics.worldScale(room, &k) || !g_physics.fixtureCreate)
        return;
    // The fixture belongs to this function from here on, and both later exits hand it to
    // fixtureDelete.
    CPhysicsFixture* fixture = g_physics.fixtureCreate();
    if (!fixture) return;

    char text[512];
    const char* name = Object_GetName(object->index);
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    switch (object->physicsShape) {
    case 0: {
        if (object->physicsPointCount < 2 || !object->physicsPoints) {
            // Without its centre and radius there is no circle to make.
            snprintf(text, sizeof text, kPhysicsCorruptShape, name);
            Error_Show(text, false);
            if (g_physics.fixtureDelete) g_physics.fixtureDelete(fixture);
            return;
        }
        float s = instance->image_xscale;
        // One radius cannot follow two different scales, so an uneven scale is reported and the
        // circle is made at scale 1.
        if (std::fabs(instance->image_xscale - instance->image_yscale) >= 0.0001f) {
            snprintf(text, sizeof text, kPhysicsCircleScale, name);
            Error_Show(text, false);
            s = 1.0f;
        }
        // For a circle, point 0 is the centre and the x of point 1 is the radius.
        const CPhysicsPoint centre = object->physicsPoints[0];
        const float radius = object->physicsPoints[1].x;
        if (g_physics.setCircleShape) g_physics.setCircleShape(fixture, radius * k * s);
        // Moves the circle's centre to the body's origin. The offset is passed on without the
        // factor k, unlike the radius.
        offsetX = -s * centre.x;
        offsetY = -s * centre.y;
        break;
    }
    case 1:
    case 2: {
        // The shape type is set before its points are added. Without a point list none are added,
        // but the body is still created.
        if (g_physics.setPolygonShape) g_physics.setPolygonShape(fixture);
        const int32_t n = object->physicsPoints ? object->physicsPointCount : 0;
        const float xs = instance->image_xscale;
        const float ys = instance->image_yscale;
        // A mirrored instance adds the points backwards to keep the winding.
        const bool forward = xs * ys >= 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            // With scales -1 and 1 and four points the order is 3, 2, 1, 0. When both scales are
            // negative the image is turned, not mirrored, so the order stays forward.
            const CPhysicsPoint& p = object->physicsPoints[forward ? i : n - 1 - i];
            if (g_physics.addPoint) g_physics.addPoint(fixture, p.x * k * xs, p.y * k * ys);
        }
        break;
    }
    default:
        // Other shape numbers set no shape, yet the fixture still gets its settings and is used
        // for a body.
        break;
    }

    PhysicsFixtureSettings settings;
    settings.density = object->physicsDensity;
    settings.restitution = object->physicsRestitution;
    settings.friction = object->physicsFriction;
    // Narrows to 16 bits, so a group outside that range does not keep its value.
    settings.group = static_cast<int16_t>(object->physicsGroup);
    settings.sensor = object->physicsSensor;
    settings.linearDamping = object->physicsLinearDamping;
    settings.angularDamping = object->physicsAngularDamping;
    settings.awake = object->physicsAwake;
    settings.kinematic = object->physicsKinematic;
    // The settings go into the fixture before createBody receives it, and the fixture is deleted
    // after that call.
    if (g_physics.setSettings) g_physics.setSettings(fixture, settings);
    if (g_physics.createBody) g_physics.createBody(room, fixture, instance, offsetX, offsetY);
    if (g_physics.fixtureDelete) g_physics.fixtureDelete(fixture);
}
