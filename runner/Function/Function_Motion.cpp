/*
 * Carries out the script calls for placing and moving instances, measuring distances, following
 * and planning paths, querying collisions and testing simple shapes. A binding typically reads its
 * arguments into locals in script order, resolves the target or path, hands the work to a Command_
 * function, an instance method, a planner hook or a geometry helper here, and writes a number to
 * the result. Placement tests may move the calling instance, so they run under PlaceGuard, which
 * puts it back. Planning goes through the hooks in g_planner; where a hook is null the built-in
 * does nothing or answers false or -1. Three tables at the end feed the three registration calls.
 */
#include "Function/Function_Motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Code/Code_Args.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Function/Function_Args.h"
#include "Motion/Motion_PlanningServices.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Object/Object_Motion.h"
#include "Room/Room_Run.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Support/Support_DSCommon.h"

namespace {

// move_random gives up after this many occupied places and leaves the instance where it was.
constexpr int kRandomAttempts = 100;
// The answer of distance_to_object when nothing matches. It is also that call's ceiling, because
// the search starts from it and takes minimums: an instance 2000000 away still reads 1000000.
constexpr double kFarAway = 1000000.0;
constexpr char kNoPath[] = "Trying to assign to a non-existing path.";

MotionPlanningServices g_planner;

// The padded argument reader every binding shares.
using Args = BuiltinArgs;

// The bindings may be called with a null result, so results are written through this helper and
// its two companions below, which skip the write in that case.
void SetReal(RValue* result, double d)
{
    if (result) RValue_SetReal(result, d);
}
void SetTest(RValue* result, bool b) { SetReal(result, b ? 1.0 : 0.0); }
// No instance is reported as TARGET_NOONE, so a script can compare the answer with that value.
void SetInstance(RValue* result, const CInstance* instance)
{
    SetReal(result, instance ? instance->id : TARGET_NOONE);
}

bool SameBox(const CollisionBox& a, const CollisionBox& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The bbox_ fields are meaningful once this has run; code below that reads them calls it first. It
// costs one test when the box is current.
void UpdateBox(CInstance* instance)
{
    if (Collision_BoxStale(instance)) Compute_BoundingBox(instance, true);
}

// Self as it stands, put back when the guard ends: a test at another
// position leaves the position, the box and its dirty flag as they were
// (and the tree entry of a box that was up to date).
class PlaceGuard {
public:
    // A null self is accepted: the saved values are then zeros and the destructor returns at once.
    // The box is saved as stored, even when it is stale, because the destructor has to restore
    // that very state.
    explicit PlaceGuard(CInstance* self)
        : m_self(self), m_x(self ? self->x : 0.0f), m_y(self ? self->y : 0.0f),
          m_box(self ? Instance_Box(self) : CollisionBox{}), m_dirty(self && Collision_BoxStale(self))
    {
    }
    ~PlaceGuard()
    {
        if (!m_self) return;
        m_self->SetPosition(m_x, m_y);
        // Taken after the position goes back but before the box does, so it holds the box the test
        // left behind. Collision_UpdateEntry needs it below, once the instance no longer carries
        // it.
        const CollisionBox now = Instance_Box(m_self);
        // A box that was stale on entry gets its old numbers and its flag back, and the tree is
        // left alone; the next UpdateBox recomputes it from the restored position.
        if (m_dirty) {
            Instance_SetBox(m_self, m_box);
            m_self->bboxDirty = true;
            return;
        }
        // The test left the box current and unchanged, so there is nothing to undo and the tree
        // update is saved.
        if (!Collision_BoxStale(m_self) && SameBox(now, m_box)) return;
        // The box and flag are restored ahead of the tree call, so that it sees the instance as it
        // was, with now naming the box being replaced.
        Instance_SetBox(m_self, m_box);
        m_self->bboxDirty = false;
        Collision_UpdateEntry(m_self, now);
    }
    // A copy would restore the same instance a second time, possibly after it had been moved on
    // purpose.
    PlaceGuard(const PlaceGuard&) = delete;
    PlaceGuard& operator=(const PlaceGuard&) = delete;

private:
    CInstance* m_self;
    float m_x;
    float m_y;
    // The box on entry, with m_dirty recording whether it was out of date at that moment.
    CollisionBox m_box;
    bool m_dirty;
};

bool IsFreeAt(CInstance* self, float x, float y)
{
    // The return value is computed before the guard is destroyed, so the answer belongs to the
    // tested place while the caller finds self back at its own.
    PlaceGuard guard(self);
    return Command_IsFree(self, x, y);
}

// A number in [0, |n|) from the shared random generator; 0 for an empty
// range, where there is nothing to draw.
int64_t RandomBelow(int64_t n)
{
    // The sign is dropped, so a range turned inside out, as for an instance larger than the room,
    // still draws: -5 gives 0 to 4. The cap keeps the value within the 32-bit argument of
    // DS_RandomInt. A zero range draws nothing and so does not advance the shared generator.
    const int64_t range = std::min<int64_t>(std::llabs(n), INT32_MAX);
    return range == 0 ? 0 : DS_RandomInt(static_cast<int32_t>(range));
}

// hsnap x floor(v / hsnap), the quotient in single precision.
float SnapDown(float v, int32_t snap)
{
    // A snap of zero or less means no grid on this axis.
    if (snap <= 0) return v;
    const float q = v / static_cast<float>(snap);
    // Floor, not truncation, keeps the step going down for negative places. With a snap of 16, 37
    // gives 2.3125, then 2, then 32; -5 gives -0.3125, then -1, then -16. The 64-bit n keeps the
    // multiplication below from overflowing.
    const int64_t n = Real_ToInt32(std::floor(static_cast<double>(q)));
    return static_cast<float>(n * snap);
}

// ---- geometry -----------------------------------------------------------------------------------

bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    // Expresses the point as corner 1 plus a times the side to corner 2 plus b times the side to
    // corner 3, solving for a and b with dot products. The winding of the corners therefore does
    // not matter.
    const float ux = x2 - x1, uy = y2 - y1;
    const float vx = x3 - x1, vy = y3 - y1;
    const float wx = px - x1, wy = py - y1;
    const float uu = ux * ux + uy * uy;
    const float vv = vx * vx + vy * vy;
    const float uv = ux * vx + uy * vy;
    const float wu = wx * ux + wy * uy;
    const float wv = wx * vx + wy * vy;
    // In exact arithmetic this is the square of twice the triangle's area, so it is zero when the
    // corners lie on one line. For (0, 0), (10, 0), (0, 10) it is 100 * 100 - 0 = 10000. The
    // negated test below also turns away NaN.
    const float d = uu * vv - uv * uv;
    // A degenerate triangle contains nothing (and is never divided by).
    if (!(d != 0.0f)) return false;
    const float b = (uu * wv - wu * uv) / d;
    const float a = (wu * vv - wv * uv) / d;
    // The two sides that meet at corner 1 belong to the triangle and the side opposite does not.
    // For (0, 0), (10, 0), (0, 10) the point (5, 0) has a = 0.5 and b = 0 and is inside, while (5,
    // 5) has a + b = 1 and is outside.
    return b >= 0.0f && a >= 0.0f && a + b < 1.0f;
}

// Both ends count as inside. If lo is greater than hi, or a value is NaN, the answer is false.
bool Within(float v, float lo, float hi) { return lo <= v && v <= hi; }

// Contains needs x1 <= x2 and y1 <= y2; Normalised builds a Rect that way from corners in any
// order.
struct Rect {
    float x1, y1, x2, y2;
    bool Contains(float x, float y) const { return Within(x, x1, x2) && Within(y, y1, y2); }
};

Rect Normalised(float x1, float y1, float x2, float y2)
{
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Gives 1 when the source lies wholly in the destination, 2 when they merely overlap or touch, and
// 0 when they are apart. Both must be normalised. Swapping the arguments can change the answer,
// since containment is tested one way.
int RectangleInRectangle(const Rect& s, const Rect& d)
{
    const float sc[4][2] = {{s.x1, s.y1}, {s.x2, s.y1}, {s.x2, s.y2}, {s.x1, s.y2}};
    int inside = 0;
    for (const auto& c : sc) inside += d.Contains(c[0], c[1]) ? 1 : 0;
    if (inside == 4) return 1;
    if (inside > 0) return 2;
    // Covers overlaps in which no source corner is inside, such as a destination within the source
    // or two bars that cross. For a source of (0, 4) to (10, 6) and a destination of (4, 0) to (6,
    // 10), the point (4, 4) made of d.x1 and s.y1 lies in both, so the answer is 2.
    const float others[12][2] = {
        {d.x1, d.y1}, {d.x2, d.y1}, {d.x2, d.y2}, {d.x1, d.y2},  // destination corners
        {d.x1, s.y1}, {d.x1, s.y2}, {d.x2, s.y1}, {d.x2, s.y2},  // its sides across the source's
        {s.x1, d.y1}, {s.x1, d.y2}, {s.x2, d.y1}, {s.x2, d.y2},  // the source's across its
    };
    // The listed points are combinations of side coordinates and may lie in neither rectangle, so
    // a point counts when both contain it.
    for (const auto& c : others)
        if (s.Contains(c[0], c[1]) && d.Contains(c[0], c[1])) return 2;
    return 0;
}

float Squared(float dx, float dy) { return dx * dx + dy * dy; }

int RectangleInCircle(float x1, float y1, float x2, float y2, float cx, float cy, float r)
{
    // Clamping the centre to the rectangle gives its nearest point; if that is beyond the radius,
    // nothing touches. For (0, 0) to (10, 10) with centre (12, 5) and radius 3, the nearest point
    // is (10, 5) and 4 <= 9, so they meet.
    const float nx = std::min(x2, std::max(x1, cx));
    const float ny = std::min(y2, std::max(y1, cy));
    const float r2 = r * r;
    if (!(Squared(nx - cx, ny - cy) <= r2)) return 0;
    const float corners[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    // A circle is convex, so four corners inside mean the whole rectangle is inside, answer 1. One
    // corner outside makes it a partial overlap, answer 2.
    for (const auto& c : corners)
        if (!(Squared(c[0] - cx, c[1] - cy) <= r2)) return 2;
    return 1;
}

// ---- distances ----------------------------------------------------------------------------------

// The gap between two boxes (0 when they overlap), in single precision.
float Instance_BBoxDistance(const CInstance* self, const CInstance* other)
{
    // The edges are 32-bit, so the differences are taken in 64 bits to avoid overflow. An axis on
    // which the boxes overlap stays 0, and signs vanish in the squares. With self ending at (10,
    // 10) and the other starting at (14, 13), the gaps are 4 and 3 and the distance is 5. Both
    // boxes must be up to date before the call.
    int64_t dx = 0, dy = 0;
    if (static_cast<int64_t>(other->bbox_left) - self->bbox_right > 0)
        dx = static_cast<int64_t>(other->bbox_left) - self->bbox_right;
    else if (other->bbox_right < self->bbox_left)
        dx = static_cast<int64_t>(other->bbox_right) - self->bbox_left;
    if (static_cast<int64_t>(other->bbox_top) - self->bbox_bottom > 0)
        dy = static_cast<int64_t>(other->bbox_top) - self->bbox_bottom;
    else if (other->bbox_bottom < self->bbox_top)
        dy = static_cast<int64_t>(other->bbox_bottom) - self->bbox_top;
    return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}

// ---- planning -----------------------------------------------------------------------------------

// The path argument of a planning entry; reports and gives null when the
// path does not exist.
IPath* PlanningPath(int32_t path)
{
    IPath* p = Motion_GetPath(path);
    if (!p) Error_ReportRuntime(kNoPath, false);
    return p;
}

}  // namespace

// The struct is copied, so the caller need not keep its own. The bindings fetch a hook from
// g_planner when they are called, so a new set takes effect from the next call on.
void MotionPlanning_SetServices(const MotionPlanningServices& services) { g_planner = services; }
const MotionPlanningServices& MotionPlanning_GetServices() { return g_planner; }

// ---- typed cores --------------------------------------------------------------------------------

void Motion_Set(CInstance* self, float direction, float speed)
{
    if (!self) return;
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

// A typed caller has just floats, so the whole-number point for the tree search is derived here.
// F_PositionMeeting takes it from the integer argument reader instead and calls the command
// directly.
bool Collision_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t target)
{
    return Command_PositionMeetingTarget(self, other, x, y, Real_ToInt32(x), Real_ToInt32(y),
                                         target);
}

// ---- placement ----------------------------------------------------------------------------------

void Motion_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap, int attempts)
{
    // The room supplies the range to draw from, so without one there is nothing to do.
    if (!self || !RunRoom) return;
    const float width = static_cast<float>(RunRoom->width);
    const float height = static_cast<float>(RunRoom->height);
    int64_t left = 0, top = 0;
    int64_t right = RunRoom->width, bottom = RunRoom->height;
    SpriteCollisionInfo info;
    // The sprite is tried first, then the mask. With neither there is no box to keep inside, and
    // the position is drawn from the whole room.
    if (Collision_GetSprite(self->sprite_index, &info) ||
        Collision_GetSprite(self->mask_index, &info)) {
        // Bounds for the position that keep the box inside the room.
        UpdateBox(self);
        // The offset from the box edge to the position gives the limits. With x = 100, a box from
        // 92 to 107 and a room 640 wide, left is 8 and right is 633. The upper limit is not drawn,
        // so x is at most 632, which puts the right edge at 639.
        left = Real_RoundInt32(self->x - static_cast<float>(self->bbox_left));
        right = Real_RoundInt32(width + self->x - static_cast<float>(self->bbox_right));
        top = Real_RoundInt32(self->y - static_cast<float>(self->bbox_top));
        bottom = Real_RoundInt32(height + self->y - static_cast<float>(self->bbox_bottom));
    }
    // Each try leaves self where it stands, because IsFreeAt restores it; the move happens once a
    // free place is found. If every try fails, or attempts is zero or less, self has not moved.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // The x draw comes first. An empty range gives its start.
        const float x = SnapDown(static_cast<float>(left + RandomBelow(right - left)), hsnap);
        const float y = SnapDown(static_cast<float>(top + RandomBelow(bottom - top)), vsnap);
        // The test uses the snapped position, so the place that was found free is the one self
        // moves to.
        if (IsFreeAt(self, x, y)) {
            self->SetPosition(x, y);
            return;
        }
    }
}

void F_MoveRandom(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const int32_t hsnap = a.I32(0);
    const int32_t vsnap = a.I32(1);
    Motion_MoveRandom(self, hsnap, vsnap, kRandomAttempts);
}

void F_PlaceFree(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const float x = a.F(0);
    const float y = a.F(1);
    SetTest(result, IsFreeAt(self, x, y));
}

void F_PlaceEmpty(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const float x = a.F(0);
    const float y = a.F(1);
    // The guard lasts to the end of the function, so self is back in place before the script
    // continues, whatever the test did to its position and box.
    PlaceGuard guard(self);
    SetTest(result, Command_IsEmpty(self, x, y));
}

void F_PlaceMeeting(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Args a(argc, args, 3);
    const float x = a.F(0);
    const float y = a.F(1);
    // Self and other are passed along so that a target defined relative to the caller can be
    // turned into one that stands alone. The default of the reader is TARGET_NOONE.
    const int32_t target = Instance_TargetId(a.Index(2, TARGET_NOONE), self, other);
    // With no target or no instance the answer is already known, and no guard is set up.
    if (target == TARGET_NOONE || !self) {
        SetTest(result, false);
        return;
    }
    PlaceGuard guard(self);
    SetTest(result, Command_PlaceMeeting(self, x, y, target));
}

void F_PlaceSnapped(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const double hsnap = a.R(0);
    const double vsnap = a.R(1);
    if (!self) {
        SetReal(result, 0.0);
        return;
    }
    // An axis with a snap of zero or less counts as aligned. Otherwise the distance to the nearest
    // multiple must be below 0.001, which allows for rounding in stored positions: with a snap of
    // 16, 32.0005 passes and 33 does not.
    auto snapped = [](double v, double snap) {
        if (!(snap > 0.0)) return true;
        const double n = std::round(v / snap);
        return std::fabs(v - n * snap) < 0.001;
    };
    SetTest(result, snapped(self->x, hsnap) && snapped(self->y, vsnap));
}

// ---- moving -------------------------------------------------------------------------------------

void F_MoveSnap(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const float hsnap = a.F(0);
    const float vsnap = a.F(1);
    if (self) Command_MoveSnap(self, hsnap, vsnap);
}

void F_MoveTowardsPoint(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 3);
    const float x = a.F(0);
    const float y = a.F(1);
    const float speed = a.F(2);
    if (self) Command_MoveTowardsPoint(self, x, y, speed);
}

void F_MoveContact(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 1);
    const float direction = a.F(0);
    if (!self) return;
    // From a free place self moves up to the first contact; from an occupied one it moves out
    // instead. The place tested is the one self already has, so no guard is used. The final false
    // matches the solid forms below, and -1 stands where those forms pass the script's maximum.
    if (Command_IsFree(self, self->x, self->y)) Command_MoveContact(self, direction, -1.0f, false);
    else Command_MoveOutside(self, direction, -1.0f, false);
}

namespace {
// Shared by the _solid and _all built-ins, which differ just in the last argument; MoveOutside and
// Bounce follow the same pattern.
void MoveContact(CInstance* self, int argc, RValue* args, bool all)
{
    Args a(argc, args, 2);
    const float direction = a.F(0);
    const float maximum = a.F(1);
    if (self) Command_MoveContact(self, direction, maximum, all);
}
void MoveOutside(CInstance* self, int argc, RValue* args, bool all)
{
    Args a(argc, args, 2);
    const float direction = a.F(0);
    const float maximum = a.F(1);
    if (self) Command_MoveOutside(self, direction, maximum, all);
}
void Bounce(CInstance* self, int argc, RValue* args, bool all)
{
    Args a(argc, args, 1);
    const bool advanced = a.B(0);
    if (self) Command_Bounce(self, advanced, all);
}
}  // namespace

void F_MoveContactSolid(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    MoveContact(self, argc, args, false);
}
void F_MoveContactAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    MoveContact(self, argc, args, true);
}
void F_MoveOutsideSolid(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    MoveOutside(self, argc, args, false);
}
void F_MoveOutsideAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    MoveOutside(self, argc, args, true);
}
void F_MoveBounceSolid(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Bounce(self, argc, args, false);
}
void F_MoveBounceAll(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Bounce(self, argc, args, true);
}

void F_MoveWrap(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 3);
    const bool horizontal = a.B(0);
    const bool vertical = a.B(1);
    const float margin = a.F(2);
    if (!self || !RunRoom) return;
    const float width = static_cast<float>(RunRoom->width);
    const float height = static_cast<float>(RunRoom->height);
    if (horizontal) {
        // The jump spans the room plus both margins. With a width of 640 and a margin of 16, x =
        // -20 becomes 652, which is not beyond 656, so the next test does not send it back. One
        // call moves by one span at most: from -2000 self reaches -1328 and is still outside.
        if (self->x < -margin) self->SetPosition(self->x + width + 2.0f * margin, self->y);
        if (self->x > width + margin) self->SetPosition(self->x - width - 2.0f * margin, self->y);
    }
    if (vertical) {
        // self->x is read again here, so a horizontal wrap made just above is kept when the
        // vertical one sets both coordinates.
        if (self->y < -margin) self->SetPosition(self->x, self->y + height + 2.0f * margin);
        if (self->y > height + margin) self->SetPosition(self->x, self->y - height - 2.0f * margin);
    }
}

void F_MotionSet(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const float direction = a.F(0);
    const float speed = a.F(1);
    Motion_Set(self, direction, speed);
}

void F_MotionAdd(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const float direction = a.F(0);
    const float speed = a.F(1);
    if (self) self->AddMotion(direction, speed);
}

// ---- distances ----------------------------------------------------------------------------------

void F_DistanceToPoint(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const double x = a.R(0);
    const double y = a.R(1);
    // Without an instance the result is left as it came in, not set to 0.
    if (!self) return;
    UpdateBox(self);
    // Measures from the nearest edge and gives 0 between the edges, so a point inside the box is
    // at distance 0. For a box from 10 to 20, 25 gives 5 and 7 gives -3; the sign disappears in
    // the square.
    auto gap = [](double v, int32_t lo, int32_t hi) {
        if (v < lo) return v - lo;
        if (v > hi) return v - hi;
        return 0.0;
    };
    const double dx = gap(x, self->bbox_left, self->bbox_right);
    const double dy = gap(y, self->bbox_top, self->bbox_bottom);
    SetReal(result, std::sqrt(dx * dx + dy * dy));
}

void F_DistanceToObject(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Args a(argc, args, 1);
    const int32_t target = a.Index(0, TARGET_NOONE);
    double best = kFarAway;
    if (self) {
        // The iterator gets self and other so that targets relative to the caller work. Self is
        // skipped, as it would otherwise give 0 whenever the target includes it, and so are
        // instances that are no longer live.
        CInstanceIterator it;
        it.Begin(target, self, other);
        for (CInstance* i; (i = it.Current()) != nullptr; it.Advance()) {
            if (i == self || !Instance_IsLive(i)) continue;
            // Refreshing inside the loop means self's box is computed when there is something to
            // compare with; later rounds find it current.
            UpdateBox(self);
            UpdateBox(i);
            best = std::min(best, static_cast<double>(Instance_BBoxDistance(self, i)));
        }
    }
    SetReal(result, best);
}

// ---- paths --------------------------------------------------------------------------------------

void F_PathStart(RValue*, CInstance* self, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 4);
    const int32_t path = a.Index(0);
    const float speed = a.F(1);
    const int32_t endAction = a.I32(2);
    const bool absolute = a.B(3);
    // The script says whether the path is absolute while StartPath wants the opposite, hence the
    // negation. The end action moves from third place in the script to last here.
    if (self) self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void F_PathEnd(RValue*, CInstance* self, CInstance*, int, RValue*)
{
    // Ending a path is a start with index -1 and speed 0, so both go through the same instance
    // method.
    if (self) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// ---- motion planning ----------------------------------------------------------------------------

namespace {
using StepFn = bool (*)(CInstance*, float, float, float, int32_t, bool);

// mp_*_step(x, y, step, check all) and mp_*_step_object(x, y, step, object).
void PlanStep(RValue* result, CInstance* self, int argc, RValue* args, StepFn fn, bool byObject)
{
    // The fourth argument has two readings: an object to avoid in the _object forms, otherwise the
    // check-all flag. The value that is not read keeps its default, TARGET_ALL or true.
    Args a(argc, args, 4);
    const float x = a.F(0);
    const float y = a.F(1);
    const float step = a.F(2);
    int32_t target = TARGET_ALL;
    bool checkAll = true;
    if (byObject) target = a.Index(3, TARGET_NOONE);
    else checkAll = a.B(3);
    // The chain stops at a null instance or hook, so either one answers false without a call.
    SetTest(result, self && fn && fn(self, x, y, step, target, checkAll));
}

// mp_linear_path(path, x, y, step, check all) and the _object form: the
// path is read and checked before the rest.
void LinearPath(RValue* result, CInstance* self, int argc, RValue* args, bool byObject)
{
    Args a(argc, args, 5);
    IPath* path = PlanningPath(a.Index(0));
    // The missing path has been reported by now; the result is not written and the remaining
    // arguments are not read.
    if (!path) return;
    const float x = a.F(1);
    const float y = a.F(2);
    const float step = a.F(3);
    int32_t target = TARGET_ALL;
    bool checkAll = true;
    if (byObject) target = a.Index(4, TARGET_NOONE);
    else checkAll = a.B(4);
    SetTest(result, self && g_planner.linearPath &&
                        g_planner.linearPath(self, path, x, y, step, target, checkAll));
}

// Follows LinearPath with one more number, the factor in slot 4, which moves the object or
// check-all argument to slot 5.
void PotentialPath(RValue* result, CInstance* self, int argc, RValue* args, bool byObject)
{
    Args a(argc, args, 6);
    IPath* path = PlanningPath(a.Index(0));
    if (!path) return;
    const float x = a.F(1);
    const float y = a.F(2);
    const float step = a.F(3);
    const float factor = a.F(4);
    int32_t target = TARGET_ALL;
    bool checkAll = true;
    if (byObject) target = a.Index(5, TARGET_NOONE);
    else checkAll = a.B(5);
    SetTest(result, self && g_planner.potentialPath &&
                        g_planner.potentialPath(self, path, x, y, step, factor, target, checkAll));
}

// The grid built-ins taking (grid, a, b) and (grid, x1, y1, x2, y2).
using CellFn = void (*)(int32_t, int32_t, int32_t);
using RectFn = void (*)(int32_t, int32_t, int32_t, int32_t, int32_t);
// The hook is checked after the arguments are read, so with no planner installed the built-in
// simply does nothing. GridRect and GridOnly work the same way for their argument counts.
void GridCell(int argc, RValue* args, CellFn fn)
{
    Args a(argc, args, 3);
    const int32_t grid = a.Index(0);
    const int32_t cx = a.I32(1);
    const int32_t cy = a.I32(2);
    if (fn) fn(grid, cx, cy);
}
void GridRect(int argc, RValue* args, RectFn fn)
{
    Args a(argc, args, 5);
    const int32_t grid = a.Index(0);
    const int32_t x1 = a.I32(1);
    const int32_t y1 = a.I32(2);
    const int32_t x2 = a.I32(3);
    const int32_t y2 = a.I32(4);
    if (fn) fn(grid, x1, y1, x2, y2);
}
void GridOnly(int argc, RValue* args, void (*fn)(int32_t))
{
    Args a(argc, args, 1);
    const int32_t grid = a.Index(0);
    if (fn) fn(grid);
}
}  // namespace

void F_MpLinearStep(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanStep(result, self, argc, args, g_planner.linearStep, false);
}
void F_MpLinearStepObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanStep(result, self, argc, args, g_planner.linearStep, true);
}
void F_MpPotentialStep(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanStep(result, self, argc, args, g_planner.potentialStep, false);
}
void F_MpPotentialStepObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PlanStep(result, self, argc, args, g_planner.potentialStep, true);
}
void F_MpLinearPath(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    LinearPath(result, self, argc, args, false);
}
void F_MpLinearPathObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    LinearPath(result, self, argc, args, true);
}
void F_MpPotentialPath(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PotentialPath(result, self, argc, args, false);
}
void F_MpPotentialPathObject(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    PotentialPath(result, self, argc, args, true);
}

void F_MpPotentialSettings(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 4);
    const float maxRotation = a.F(0);
    const float rotationStep = a.F(1);
    const float ahead = a.F(2);
    const bool onTheSpot = a.B(3);
    if (g_planner.potentialSettings)
        g_planner.potentialSettings(maxRotation, rotationStep, ahead, onTheSpot);
}

void F_MpGridCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 6);
    int32_t v[6];
    for (int i = 0; i < 6; ++i) v[i] = a.I32(i);
    // The script gets the planner's grid number, or -1 when no planner is installed. That number
    // is what the other mp_grid calls pass back as their first argument.
    SetReal(result,
            g_planner.gridCreate ? g_planner.gridCreate(v[0], v[1], v[2], v[3], v[4], v[5]) : -1);
}

void F_MpGridDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    GridOnly(argc, args, g_planner.gridDestroy);
}
void F_MpGridClearAll(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    GridOnly(argc, args, g_planner.gridClearAll);
}
void F_MpGridDraw(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    GridOnly(argc, args, g_planner.gridDraw);
}
void F_MpGridClearCell(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    GridCell(argc, args, g_planner.gridClearCell);
}
void F_MpGridAddCell(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    GridCell(argc, args, g_planner.gridAddCell);
}
void F_MpGridClearRectangle(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    GridRect(argc, args, g_planner.gridClearRectangle);
}
void F_MpGridAddRectangle(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    GridRect(argc, args, g_planner.gridAddRectangle);
}

void F_MpGridGetCell(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 3);
    const int32_t grid = a.Index(0);
    const int32_t cx = a.I32(1);
    const int32_t cy = a.I32(2);
    // Only a free cell of an existing grid reads 0.
    const int32_t cell = g_planner.gridGetCell ? g_planner.gridGetCell(grid, cx, cy) : -1;
    // Whatever the hook reports other than -1 is flattened to 0, so scripts see two values.
    SetReal(result, cell == -1 ? -1 : 0);
}

void F_MpGridAddInstances(RValue*, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Args a(argc, args, 3);
    const int32_t grid = a.Index(0);
    const int32_t target = a.Index(1, TARGET_NOONE);
    const bool precise = a.B(2);
    // Leaving here saves walking the instances when there is no hook to give them to.
    if (!g_planner.gridAddInstance) return;
    CInstanceIterator it;
    it.Begin(target, self, other);
    for (CInstance* i; (i = it.Current()) != nullptr; it.Advance())
        if (Instance_IsLive(i)) g_planner.gridAddInstance(grid, i, precise);
}

void F_MpGridPath(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 7);
    const int32_t grid = a.Index(0);
    const int32_t path = a.Index(1);
    int32_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = a.I32(2 + i);
    const bool diagonal = a.B(6);
    // The path is looked up after the other arguments have been read, unlike in LinearPath, which
    // checks it first. A missing path is reported and leaves the result unwritten.
    IPath* p = PlanningPath(path);
    if (!p) return;
    SetTest(result,
            g_planner.gridPath && g_planner.gridPath(grid, p, v[0], v[1], v[2], v[3], diagonal));
}

void F_MpGridToDsGrid(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const int32_t grid = a.Index(0);
    const int32_t dsGrid = a.Index(1);
    if (g_planner.gridToDsGrid) g_planner.gridToDsGrid(grid, dsGrid);
}

// ---- shape queries ------------------------------------------------------------------------------

void F_CollisionPoint(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Args a(argc, args, 5);
    const float x = a.F(0);
    const float y = a.F(1);
    // The target is resolved before the query, as in F_PlaceMeeting, but TARGET_NOONE is not
    // singled out here and goes on to the command.
    const int32_t target = Instance_TargetId(a.Index(2, TARGET_NOONE), self, other);
    const bool precise = a.B(3);
    const bool notMe = a.B(4);
    SetInstance(result, Command_CollisionPoint(self, x, y, target, precise, notMe));
}

namespace {
using ShapeFn = CInstance* (*)(CInstance*, float, float, float, float, int32_t, bool, bool);
// collision_rectangle, collision_ellipse and collision_line: (x1, y1, x2,
// y2, target, precise, not me).
void Shape(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args, ShapeFn fn)
{
    Args a(argc, args, 7);
    float c[4];
    // The corners are passed in the order given, without sorting. The three commands share the
    // ShapeFn signature, which lets one body serve them.
    for (int i = 0; i < 4; ++i) c[i] = a.F(i);
    const int32_t target = Instance_TargetId(a.Index(4, TARGET_NOONE), self, other);
    const bool precise = a.B(5);
    const bool notMe = a.B(6);
    SetInstance(result, fn(self, c[0], c[1], c[2], c[3], target, precise, notMe));
}
}  // namespace

void F_CollisionRectangle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Shape(result, self, other, argc, args, Command_CollisionRectangle);
}
void F_CollisionEllipse(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Shape(result, self, other, argc, args, Command_CollisionEllipse);
}
void F_CollisionLine(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Shape(result, self, other, argc, args, Command_CollisionLine);
}

void F_CollisionCircle(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Args a(argc, args, 6);
    const float x = a.F(0);
    const float y = a.F(1);
    const float r = a.F(2);
    const int32_t target = Instance_TargetId(a.Index(3, TARGET_NOONE), self, other);
    const bool precise = a.B(4);
    const bool notMe = a.B(5);
    // A circle is an ellipse in its bounding square: centre (50, 50) with radius 10 becomes (40,
    // 40) to (60, 60).
    SetInstance(result,
                Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, target, precise, notMe));
}

// ---- point queries ------------------------------------------------------------------------------

void F_PositionEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const float x = a.F(0);
    const float y = a.F(1);
    // The position is empty when no instance at all is found there. The calling instance is not
    // passed in, so it is not left out of the search.
    SetTest(result, Command_InstancePosition(x, y, TARGET_ALL) == nullptr);
}

void F_PositionMeeting(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    Args a(argc, args, 3);
    // A scan tests the point as given; the tree search takes it as whole
    // numbers, as the integer reader gives them.
    const float x = a.F(0);
    const float y = a.F(1);
    const int32_t treeX = a.I32(0);
    const int32_t treeY = a.I32(1);
    const int32_t target = a.Index(2, TARGET_NOONE);
    const bool hit = Command_PositionMeetingTarget(self, other, x, y, treeX, treeY, target);
    // Stores a bool value, where the neighbouring tests store 1.0 or 0.0 through SetTest.
    if (result) RValue_SetBool(result, hit);
}

void F_PositionDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 2);
    const float x = a.F(0);
    const float y = a.F(1);
    Command_PositionDestroy(x, y);
}

void F_PositionChange(RValue*, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 4);
    const float x = a.F(0);
    const float y = a.F(1);
    const int32_t object = a.Index(2);
    const bool performEvents = a.B(3);
    Command_PositionChange(x, y, object, performEvents);
}

// ---- geometry -----------------------------------------------------------------------------------

void F_PointInRectangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 6);
    float v[6];
    for (int i = 0; i < 6; ++i) v[i] = a.F(i);
    // The corners as passed: x1 > x2 contains nothing.
    SetTest(result, Within(v[0], v[2], v[4]) && Within(v[1], v[3], v[5]));
}

void F_PointInTriangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 8);
    float v[8];
    for (int i = 0; i < 8; ++i) v[i] = a.F(i);
    SetTest(result, PointInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

void F_PointInCircle(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 5);
    float v[5];
    for (int i = 0; i < 5; ++i) v[i] = a.F(i);
    // Compares true distances, so a point on the rim is inside: (3, 4) around (0, 0) with radius 5
    // gives 5 <= 5. A negative radius contains nothing, which comparing squares would not ensure.
    SetTest(result, std::sqrt(Squared(v[0] - v[2], v[1] - v[3])) <= v[4]);
}

void F_RectangleInRectangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 8);
    float v[8];
    for (int i = 0; i < 8; ++i) v[i] = a.F(i);
    // Both rectangles are put in order first, so the script may name any two opposite corners.
    SetReal(result, RectangleInRectangle(Normalised(v[0], v[1], v[2], v[3]),
                                         Normalised(v[4], v[5], v[6], v[7])));
}

void F_RectangleInTriangle(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 10);
    float v[10];
    for (int i = 0; i < 10; ++i) v[i] = a.F(i);
    // The answer rests on the rectangle's four corners alone: four inside the triangle give 1, one
    // to three give 2 and none gives 0. Their order does not matter, as they are just counted.
    const float corners[4][2] = {{v[0], v[1]}, {v[2], v[1]}, {v[0], v[3]}, {v[2], v[3]}};
    int inside = 0;
    for (const auto& c : corners)
        inside += PointInTriangle(c[0], c[1], v[4], v[5], v[6], v[7], v[8], v[9]) ? 1 : 0;
    SetReal(result, inside == 4 ? 1 : inside > 0 ? 2 : 0);
}

void F_RectangleInCircle(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    Args a(argc, args, 7);
    float v[7];
    for (int i = 0; i < 7; ++i) v[i] = a.F(i);
    SetReal(result, RectangleInCircle(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
}

// ---- registration ---------------------------------------------------------------------------

namespace {

// A row is name, body, argument count and flag, registered from top to bottom. The count should
// follow the number the body gives its argument reader. move_bounce and move_bounce_solid are two
// names for one body.
const BuiltinRow kMoveRows[] = {
    {"move_random", F_MoveRandom, 2, 0},
    {"place_free", F_PlaceFree, 2, 0},
    {"place_empty", F_PlaceEmpty, 2, 0},
    {"place_meeting", F_PlaceMeeting, 3, 0},
    {"place_snapped", F_PlaceSnapped, 2, 0},
    {"move_snap", F_MoveSnap, 2, 0},
    {"move_towards_point", F_MoveTowardsPoint, 3, 0},
    {"move_contact", F_MoveContact, 1, 0},
    {"move_contact_solid", F_MoveContactSolid, 2, 0},
    {"move_contact_all", F_MoveContactAll, 2, 0},
    {"move_outside_solid", F_MoveOutsideSolid, 2, 0},
    {"move_outside_all", F_MoveOutsideAll, 2, 0},
    {"move_bounce", F_MoveBounceSolid, 1, 0},
    {"move_bounce_solid", F_MoveBounceSolid, 1, 0},
    {"move_bounce_all", F_MoveBounceAll, 1, 0},
    {"move_wrap", F_MoveWrap, 3, 0},
    {"motion_set", F_MotionSet, 2, 0},
    {"motion_add", F_MotionAdd, 2, 0},
    {"distance_to_point", F_DistanceToPoint, 2, 0},
    {"distance_to_object", F_DistanceToObject, 1, 0},
    {"path_start", F_PathStart, 4, 0},
    {"path_end", F_PathEnd, 0, 0},
    {"mp_linear_step", F_MpLinearStep, 4, 0},
    {"mp_linear_path", F_MpLinearPath, 5, 1},
    {"mp_linear_step_object", F_MpLinearStepObject, 4, 0},
    {"mp_linear_path_object", F_MpLinearPathObject, 5, 1},
    {"mp_potential_settings", F_MpPotentialSettings, 4, 0},
    {"mp_potential_step", F_MpPotentialStep, 4, 0},
    {"mp_potential_path", F_MpPotentialPath, 6, 1},
    {"mp_potential_step_object", F_MpPotentialStepObject, 4, 0},
    {"mp_potential_path_object", F_MpPotentialPathObject, 6, 1},
    {"mp_grid_create", F_MpGridCreate, 6, 1},
    {"mp_grid_destroy", F_MpGridDestroy, 1, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1, 1},
    {"mp_grid_clear_cell", F_MpGridClearCell, 3, 1},
    {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5, 1},
    {"mp_grid_add_cell", F_MpGridAddCell, 3, 1},
    {"mp_grid_get_cell", F_MpGridGetCell, 3, 1},
    {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5, 1},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3, 1},
    {"mp_grid_path", F_MpGridPath, 7, 1},
    {"mp_grid_draw", F_MpGridDraw, 1, 1},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, BuiltinArity(1).Only(2), 1},  // registered with 1, reads 2
    {"collision_point", F_CollisionPoint, 5, 0},
    {"collision_rectangle", F_CollisionRectangle, 7, 0},
    {"collision_circle", F_CollisionCircle, 6, 0},
    {"collision_ellipse", F_CollisionEllipse, 7, 0},
    {"collision_line", F_CollisionLine, 7, 0},
};

const BuiltinRow kPositionRows[] = {
    {"position_empty", F_PositionEmpty, 2, 0},
    {"position_meeting", F_PositionMeeting, 3, 0},
    {"position_destroy", F_PositionDestroy, 2, 0},
    {"position_change", F_PositionChange, 4, 0},
};

const BuiltinRow kPointTestRows[] = {
    {"point_in_rectangle", F_PointInRectangle, 6, 1},
    {"point_in_triangle", F_PointInTriangle, 8, 1},
    {"point_in_circle", F_PointInCircle, 5, 1},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8, 1},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10, 1},
    {"rectangle_in_circle", F_RectangleInCircle, 7, 1},
};

// The array is taken by reference so that its length N is deduced from the type; a pointer
// parameter would lose it. Rows can be added to a table without touching a count.
template <size_t N>
void RegisterRows(const BuiltinRow (&rows)[N])
{
    for (const BuiltinRow& row : rows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

}  // namespace

// The tables have separate entry points, so a caller can put each block at its own place in the
// overall registration order.
void Motion_RegisterMoves() { RegisterRows(kMoveRows); }
void Motion_RegisterPositions() { RegisterRows(kPositionRows); }
void Motion_RegisterPointTests() { RegisterRows(kPointTestRows); }
