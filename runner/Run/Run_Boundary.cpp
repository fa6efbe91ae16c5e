/*
 * Raises the room and view boundary events for instances, testing a bounding box where there is a
 * sprite or mask and the bare position otherwise. HandleOther drives it: two walks over the room
 * tests come first, then the visible views are turned into areas, and two rounds of walks test
 * instances against those areas. Boundary_ComputeView builds an area either from the camera's
 * matrix or from the view's own position, size and angle, and FinishQuad derives the edges that
 * the rotated tests rely on. The view callbacks sit in one shared table that
 * Boundary_SetViewServices replaces as a whole.
 */
#include "Run/Run_Boundary.h"

#include <algorithm>
#include <cmath>

#include "Code/Code_Convert.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Profiler/Profiler_Main.h"
#include "Room/Room_Run.h"
#include "Run/Run_Event.h"
#include "Run/Run_Stages.h"

namespace {

// Callbacks are tested for null before they are called, so a partly filled table is allowed.
BoundaryViewServices g_views;

// Views turned by at most this many degrees count as unrotated.
constexpr float kUnrotatedAngle = 0.0001f;
constexpr float kRadiansPerDegree = 0.017453292f;

enum Corner { kA = 0, kB = 1, kC = 2, kD = 3 };

bool HasShape(const CInstance* instance)
{
    SpriteCollisionInfo sprite;
    // Either index is enough. The sprite details are fetched only because the lookup needs
    // somewhere to write them; the answer is whether the lookup succeeds.
    return Collision_GetSprite(instance->sprite_index, &sprite) ||
           Collision_GetSprite(instance->mask_index, &sprite);
}

// The instance's box, recomputed when dirty.
CollisionBox BoxOf(CInstance* instance)
{
    if (Collision_BoxStale(instance)) Compute_BoundingBox(instance, true);
    return Instance_Box(instance);
}

int32_t RoomWidth() { return RunRoom ? RunRoom->width : 0; }
int32_t RoomHeight() { return RunRoom ? RunRoom->height : 0; }

// The rectangle around the corners, truncated, and the edges between them.
void FinishQuad(BoundaryViewArea* area)
{
    const float* x = area->cornerX;
    const float* y = area->cornerY;
    area->rect.left = Real_ToInt32(std::min({x[0], x[1], x[2], x[3]}));
    area->rect.top = Real_ToInt32(std::min({y[0], y[1], y[2], y[3]}));
    area->rect.right = Real_ToInt32(std::max({x[0], x[1], x[2], x[3]}));
    area->rect.bottom = Real_ToInt32(std::max({y[0], y[1], y[2], y[3]}));
    // The order walks round the outline in one direction, which gives the four edges the same
    // inner side. For an upright 100 by 100 view at the origin, edge B->A starts at (0,100) with
    // direction (100,0), so the point (50,50) yields 100 * (50 - 100) = -5000, negative as inside
    // requires. Swapping two corners would flip signs.
    static constexpr int kEdges[4][2] = {{kB, kA}, {kA, kC}, {kC, kD}, {kD, kB}};
    for (int e = 0; e < 4; ++e) {
        const int from = kEdges[e][0];
        const int to = kEdges[e][1];
        area->edgeStartX[e] = x[from];
        area->edgeStartY[e] = y[from];
        area->edgeDirX[e] = x[to] - x[from];
        area->edgeDirY[e] = y[to] - y[from];
    }
    area->rotated = true;
}

// Some edge has every corner of the box on its outer side (or on it).
bool BoxOutsideQuad(const BoundaryViewArea& v, const CollisionBox& b)
{
    const float l = static_cast<float>(b.left);
    const float t = static_cast<float>(b.top);
    const float r = static_cast<float>(b.right);
    const float bt = static_cast<float>(b.bottom);
    // This tries only the quad's edges as dividing lines. A box beside a quad's tip can be clear
    // of the quad without being beyond one edge, so callers test BoxMissesRect first.
    for (int e = 0; e < 4; ++e)
        if (v.EdgeValue(e, l, t) >= 0.0f && v.EdgeValue(e, r, t) >= 0.0f &&
            v.EdgeValue(e, r, bt) >= 0.0f && v.EdgeValue(e, l, bt) >= 0.0f)
            return true;
    return false;
}

// Some corner of the box lies beyond some edge.
bool BoxCornerBeyondEdge(const BoundaryViewArea& v, const CollisionBox& b)
{
    const float xs[4] = {static_cast<float>(b.left), static_cast<float>(b.right),
                         static_cast<float>(b.right), static_cast<float>(b.left)};
    const float ys[4] = {static_cast<float>(b.top), static_cast<float>(b.top),
                         static_cast<float>(b.bottom), static_cast<float>(b.bottom)};
    // The comparison is strict: a corner lying exactly on an edge is not beyond it, whereas
    // BoxOutsideQuad counts that as outer.
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 4; ++c)
            if (v.EdgeValue(e, xs[c], ys[c]) > 0.0f) return true;
    return false;
}

bool BoxMissesRect(const CollisionBox& b, const CollisionBox& r)
{
    // Borders are inclusive, so a box whose right equals the rectangle's left still meets it.
    return b.right < r.left || b.left > r.right || b.bottom < r.top || b.top > r.bottom;
}

// ---- the walks ------------------------------------------------------------------------------

void OutsideRoom(CInstance* instance, int type, int subEvent, void*)
{
    const float w = static_cast<float>(RoomWidth());
    const float h = static_cast<float>(RoomHeight());
    bool inside;
    if (HasShape(instance)) {
        const CollisionBox b = BoxOf(instance);
        // Touching the border is still inside: in a room 640 wide, a box with left 640 is inside
        // and one with left 641 is out.
        inside = b.right >= 0 && b.left <= RoomWidth() && b.bottom >= 0 && b.top <= RoomHeight();
    } else {
        inside = instance->x >= 0.0f && instance->x <= w && instance->y >= 0.0f &&
                 instance->y <= h;
    }
    if (inside) {
        // Coming back in rearms the event for the next time the instance leaves.
        instance->outsideRoom = false;
    } else if (!instance->outsideRoom) {
        // Raised once on leaving; not again while the instance stays out.
        Perform_Event(instance, instance, type, subEvent);
        instance->outsideRoom = true;
    }
}

// Every step while the instance is not wholly inside the room: also while it
// is wholly outside, which the outside-room event reports only once.
void IntersectBoundary(CInstance* instance, int type, int subEvent, void*)
{
    bool crosses;
    if (HasShape(instance)) {
        const CollisionBox b = BoxOf(instance);
        // One pixel over is enough: with a width of 640, right 640 does not cross and right 641
        // does.
        crosses = b.left < 0 || b.right > RoomWidth() || b.top < 0 || b.bottom > RoomHeight();
    } else {
        const float w = static_cast<float>(RoomWidth());
        const float h = static_cast<float>(RoomHeight());
        // Written as a negated inside test, so a NaN coordinate counts as crossing.
        crosses = !(instance->x >= 0.0f && instance->x <= w && instance->y >= 0.0f &&
                    instance->y <= h);
    }
    if (crosses) Perform_Event(instance, instance, type, subEvent);
}

void OutsideView(CInstance* instance, int type, int subEvent, void* context)
{
    const BoundaryViewArea& v = *static_cast<const BoundaryViewArea*>(context);
    bool outside;
    if (HasShape(instance)) {
        const CollisionBox b = BoxOf(instance);
        outside = BoxMissesRect(b, v.rect) || (v.rotated && BoxOutsideQuad(v, b));
    } else {
        const float x = instance->x;
        const float y = instance->y;
        outside = !(x >= v.rect.left && x <= v.rect.right && y >= v.rect.top && y <= v.rect.bottom);
        // Reached only by points inside the surrounding rectangle; the loop ends at the first edge
        // that puts the point outside. A point exactly on a quad edge is outside, while one on the
        // border of an unrotated view is inside.
        for (int e = 0; e < 4 && v.rotated && !outside; ++e) outside = v.EdgeValue(e, x, y) >= 0.0f;
    }
    if (outside) Perform_Event(instance, instance, type, subEvent);
}

void ViewBoundary(CInstance* instance, int type, int subEvent, void* context)
{
    const BoundaryViewArea& v = *static_cast<const BoundaryViewArea*>(context);
    // Without a box there is nothing to straddle the edge, so the position is not used here as it
    // is in OutsideView.
    if (!HasShape(instance)) return;
    const CollisionBox b = BoxOf(instance);
    if (BoxMissesRect(b, v.rect)) return;
    bool crosses;
    if (!v.rotated) {
        // Merely touching the border counts as crossing, unlike at the room's edge: for a view
        // from 0 to 640, a box with right 640 crosses and one with right 639 does not.
        crosses = !(b.right < v.rect.right && b.left > v.rect.left && b.bottom < v.rect.bottom &&
                    b.top > v.rect.top);
    } else {
        // Partly in and partly out: a box wholly beyond one edge is left to the outside-view
        // event.
        crosses = !BoxOutsideQuad(v, b) && BoxCornerBeyondEdge(v, b);
    }
    if (crosses) Perform_Event(instance, instance, type, subEvent);
}

}  // namespace

void Boundary_SetViewServices(const BoundaryViewServices& services) { g_views = services; }

BoundaryViewArea Boundary_ComputeView(const BoundaryView& view)
{
    BoundaryViewArea area;
    if (g_views.cameraSystem && g_views.cameraSystem()) {
        float m[16];
        // HandleOther has already marked the view as shown, so its events are still tested,
        // against this default area.
        if (!g_views.cameraInverseViewProjection ||
            !g_views.cameraInverseViewProjection(view.camera, m))
            return area;  // no camera: an empty rectangle at the origin
        static constexpr float kClip[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
        for (int c = 0; c < 4; ++c) {
            const float cx = kClip[c][0];
            const float cy = kClip[c][1];
            // Transforms a clip-space corner as a row vector with z 0 and w 1, so the matrix's
            // third row drops out and the last row adds the translation. No perspective divide is
            // made.
            area.cornerX[c] = m[0] * cx + m[4] * cy + m[12];
            area.cornerY[c] = m[1] * cx + m[5] * cy + m[13];
        }
        FinishQuad(&area);
        return area;
    }
    // Every negative angle counts as unrotated too, however far it turns
    // the view: only angles above the threshold use the quad.
    if (view.angle <= kUnrotatedAngle) {
        // The far sides are rounded from the sum, not from a rounded width: x 10.4 with width
        // 100.4 gives left 10 and right 111, since the sum is 110.8.
        area.rect = {Real_RoundInt32(view.x), Real_RoundInt32(view.y),
                     Real_RoundInt32(view.x + view.width), Real_RoundInt32(view.y + view.height)};
        return area;
    }
    const float a = -view.angle * kRadiansPerDegree;
    const float c = static_cast<float>(std::cos(static_cast<double>(a)));
    const float s = static_cast<float>(std::sin(static_cast<double>(a)));
    const float hw = view.width / 2.0f;
    const float hh = view.height / 2.0f;
    const float centreX = view.x + hw;
    const float centreY = view.y + hh;
    const float offsets[4][2] = {{hw, hh}, {-hw, hh}, {hw, -hh}, {-hw, -hh}};
    for (int k = 0; k < 4; ++k) {
        const float dx = offsets[k][0];
        const float dy = offsets[k][1];
        // Turns the offset about the view's centre. A 200 by 100 view at the origin with angle 90
        // has its centre at (100,50), cosine 0 and sine -1, so corner A with offset (100,50) lands
        // at (50,150).
        area.cornerX[k] = centreX + (dx * c + dy * s);
        area.cornerY[k] = centreY + (-dx * s + dy * c);
    }
    FinishQuad(&area);
    return area;
}

void HandleOther()
{
    const ProfileSection section(PROFILE_HANDLE_OTHER);
    Stage_WalkList(EVENT_OTHER, EVENT_OTHER_OUTSIDE_ROOM, Stage_TakeStamp(), OutsideRoom, nullptr);
    Stage_WalkList(EVENT_OTHER, EVENT_OTHER_INTERSECT_BOUNDARY, Stage_TakeStamp(),
                   IntersectBoundary, nullptr);

    // Areas are computed after the room events and before the view events. A handler of a room
    // event can still move a view for this step; a change made by a view event leaves these areas
    // as they are.
    BoundaryViewArea areas[BOUNDARY_VIEW_COUNT];
    bool shown[BOUNDARY_VIEW_COUNT] = {};
    if (g_views.viewsEnabled && g_views.viewsEnabled() && g_views.view) {
        for (int k = 0; k < BOUNDARY_VIEW_COUNT; ++k) {
            BoundaryView view;
            if (!g_views.view(k, &view) || !view.visible) continue;
            shown[k] = true;
            areas[k] = Boundary_ComputeView(view);
        }
    }
    // One stamp is shared by the eight outside-view walks, and another by the view-boundary walks,
    // which begin once the former are finished for every shown view.
    const uint64_t outsideStamp = Stage_TakeStamp();
    for (int k = 0; k < BOUNDARY_VIEW_COUNT; ++k)
        if (shown[k])
            Stage_WalkList(EVENT_OTHER, EVENT_OTHER_OUTSIDE_VIEW + k, outsideStamp, OutsideView,
                           &areas[k]);
    const uint64_t boundaryStamp = Stage_TakeStamp();
    for (int k = 0; k < BOUNDARY_VIEW_COUNT; ++k)
        if (shown[k])
            Stage_WalkList(EVENT_OTHER, EVENT_OTHER_VIEW_BOUNDARY + k, boundaryStamp, ViewBoundary,
                           &areas[k]);
}
