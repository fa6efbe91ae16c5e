// Instance motion: the two coupled forms of the velocity, friction and
// gravity, and following a path with its end actions.
//
// Angle conversions use pi as the single-precision constant and the C
// library's double-precision cosine and sine, narrowed to single precision
// before they are multiplied; every motion field is a float.
#include "Object/Object_Motion.h"

#include <cmath>

#include "Object/Object_Instance.h"

namespace {

constexpr float kPi = 3.1415927f;

IPath* NoPath(int32_t) { return nullptr; }
PathLookupFn g_pathLookup = NoPath;

double Radians(float degrees) { return static_cast<double>(degrees * kPi / 180.0f); }

float Cos(double radians) { return static_cast<float>(std::cos(radians)); }
float Sin(double radians) { return static_cast<float>(std::sin(radians)); }

// A value within 0.0001 of an integer becomes that integer (ties to even),
// so that direction 90 gives hspeed 0 and not a rounding residue. A zero
// result is +0.
float Snap(float v)
{
    const float r = std::nearbyint(v);
    if (std::fabs(static_cast<double>(v) - static_cast<double>(r)) < 0.0001) return r == 0.0f ? 0.0f : r;
    return v;
}

struct PathPoint {
    float x = 0.0f;
    float y = 0.0f;
    float speedFactor = 0.0f;
};

// The path's point at a position; the path only ever sees positions in
// [0, 1] (NaN reads the first point), however far a step overshot.
PathPoint PointAt(IPath* path, float position)
{
    if (!(position >= 0.0f)) position = 0.0f;
    if (position > 1.0f) position = 1.0f;
    PathPoint p;
    path->GetPosition(position, &p.x, &p.y, &p.speedFactor);
    return p;
}

// The path of an index when it exists and is longer than 0.
IPath* FollowablePath(int32_t index, float* length)
{
    IPath* path = Motion_GetPath(index);
    if (!path) return nullptr;
    *length = path->GetLength();
    return *length > 0.0f ? path : nullptr;
}

}  // namespace

void Motion_SetPathLookup(PathLookupFn fn) { g_pathLookup = fn ? fn : NoPath; }

IPath* Motion_GetPath(int32_t index) { return index < 0 ? nullptr : g_pathLookup(index); }

// ---- the two forms of the velocity ------------------------------------------------------

void CInstance::ComputeDirSpeed()
{
    float dir;
    if (hspeed == 0.0f) {
        dir = vspeed > 0.0f ? 270.0f : vspeed < 0.0f ? 90.0f : 0.0f;
    } else {
        // y grows downward, so the angle of (hspeed, vspeed) is mirrored.
        const float a = static_cast<float>(std::atan2(static_cast<double>(vspeed),
                                                      static_cast<double>(hspeed))) *
                        180.0f / kPi;
        dir = a <= 0.0f ? -a : 360.0f - a;
    }
    dir = static_cast<float>(std::fmod(static_cast<double>(Snap(dir)), 360.0));
    // A NaN component leaves no direction to speak of.
    direction = std::isfinite(dir) ? dir : 0.0f;
    speed = Snap(static_cast<float>(std::sqrt(static_cast<double>(hspeed * hspeed + vspeed * vspeed))));
    bboxDirty = true;
    Instance_CollisionMarkDirty(this);
}

void CInstance::ComputeHVSpeed()
{
    const double d = Radians(direction);
    hspeed = Snap(Cos(d) * speed);
    vspeed = Snap(-(Sin(d) * speed));
    bboxDirty = true;
    Instance_CollisionMarkDirty(this);
}

void CInstance::SetDirection(float value)
{
    // The remainder first: adding or taking 360 in a loop would never end
    // for 1e30 or an infinity.
    double d = std::isfinite(value) ? std::fmod(static_cast<double>(value), 360.0) : 0.0;
    if (d < 0.0) d += 360.0;
    float f = static_cast<float>(d);
    // A tiny negative angle rounds up to 360; -0 becomes 0.
    if (!(f < 360.0f) || f == 0.0f) f = 0.0f;
    direction = f;
    ComputeHVSpeed();
}

void CInstance::SetSpeed(float value)
{
    if (value == speed) return;
    speed = value;
    ComputeHVSpeed();
}

void CInstance::SetHspeed(float value)
{
    if (value == hspeed) return;
    hspeed = value;
    ComputeDirSpeed();
}

void CInstance::SetVspeed(float value)
{
    if (value == vspeed) return;
    vspeed = value;
    ComputeDirSpeed();
}

void CInstance::AddMotion(float dir, float amount)
{
    const double d = Radians(dir);
    hspeed += Cos(d) * amount;
    vspeed -= Sin(d) * amount;
    ComputeDirSpeed();
}

void CInstance::ApplyFrictionGravity()
{
    if (friction != 0.0f && speed != 0.0f) {
        const float s = speed > 0.0f ? speed - friction : speed + friction;
        const float before = speed;
        // Friction slows the motion down to rest but never reverses it; a
        // negative friction accelerates.
        if ((speed > 0.0f && s < 0.0f) || (speed < 0.0f && s > 0.0f)) speed = 0.0f;
        else speed = s;
        if (speed != before) ComputeHVSpeed();
    }
    if (gravity != 0.0f) {
        const double g = Radians(gravity_direction);
        hspeed += Cos(g) * gravity;
        vspeed -= Sin(g) * gravity;
        ComputeDirSpeed();
    }
}

// ---- paths ---------------------------------------------------------------------------------

void CInstance::StartPath(int32_t path, float pathSpeed, float scale, float orientation, bool relative,
                          int32_t endAction)
{
    path_index = path;
    if (path < 0) return;
    float length = 0.0f;
    IPath* p = FollowablePath(path, &length);
    if (!p) {
        path_index = -1;
        return;
    }
    path_speed = pathSpeed;
    path_position = pathSpeed < 0.0f ? 1.0f : 0.0f;
    path_positionprevious = path_position;
    path_scale = scale;
    // A negative scale (or NaN) is refused.
    if (!(scale >= 0.0f)) {
        path_index = -1;
        return;
    }
    path_orientation = orientation;
    path_endaction = endAction;
    if (relative) {
        pathXStart = x;
        pathYStart = y;
    } else {
        const PathPoint at = PointAt(p, path_position);
        SetPosition(at.x, at.y);
        const PathPoint first = PointAt(p, 0.0f);
        pathXStart = first.x;
        pathYStart = first.y;
    }
}

bool CInstance::StepPath()
{
    if (path_index < 0) return false;
    float length = 0.0f;
    IPath* p = FollowablePath(path_index, &length);
    if (!p) return false;

    const double o = Radians(path_orientation);
    const float co = Cos(o);
    const float so = Sin(o);
    const float factor = PointAt(p, path_position).speedFactor;
    // A scale of 0 shrinks the path to its origin: there is nowhere to go
    // along it, so the position stays (and no end is ever reached).
    const bool moves = path_speed != 0.0f && path_scale != 0.0f;
    if (moves) path_position += path_speed * (factor / (path_scale * 100.0f)) / length;

    bool ended = false;
    // A path at rest (speed 0) on one of its ends stays where it is.
    if ((path_position >= 1.0f || path_position <= 0.0f) && moves) {
        ended = true;
        // Reaching exactly 0 is reaching the start, whichever way the path
        // runs.
        const bool atEnd = path_position >= 1.0f;
        // A step may pass several ends (a fast path, a small scale): the
        // position comes back into [0, 1] by as many laps or bounces, and the
        // step reports one end.
        if (!std::isfinite(path_position)) path_position = atEnd ? 1.0f : 0.0f;
        const float over = atEnd ? path_position : -path_position;  // how far past the end it met
        const float laps = std::floor(over) + (atEnd ? 0.0f : 1.0f);  // ends passed, 1 or more
        switch (path_endaction) {
        case 1:  // restart
            path_position += atEnd ? -laps : laps;
            break;
        case 2: {  // continue: the origin moves by the path's end-to-start offset, once a lap
            const PathPoint first = PointAt(p, 0.0f);
            const PathPoint last = PointAt(p, 1.0f);
            const float dx = last.x - first.x;
            const float dy = last.y - first.y;
            const float rx = (co * dx + so * dy) * path_scale * laps;
            const float ry = (co * dy - so * dx) * path_scale * laps;
            if (atEnd) {
                path_position -= laps;
                pathXStart += rx;
                pathYStart += ry;
            } else {
                path_position += laps;
                pathXStart -= rx;
                pathYStart -= ry;
            }
            break;
        }
        case 3: {  // reverse: every end met turns it round
            // Past the end by whole + part: an odd whole leaves it running
            // back from the end, an even one forwards from the start (either
            // way it came).
            const float whole = std::floor(over);
            const float part = over - whole;
            const bool odd = std::fmod(whole, 2.0f) != 0.0f;
            path_position = odd ? 1.0f - part : part;
            path_speed = odd ? -std::fabs(path_speed) : std::fabs(path_speed);
            break;
        }
        default:
            // Stop (0, and any unknown action). By design the path always
            // stops at its end, position 1, also when it ran backwards and
            // reached its start: the instance is placed on the end point.
            path_index = -1;
            path_position = 1.0f;
            break;
        }
    }

    const PathPoint at = PointAt(p, path_position);
    const PathPoint first = PointAt(p, 0.0f);
    const float dx = at.x - first.x;
    const float dy = at.y - first.y;
    const float nx = (co * dx + so * dy) * path_scale + pathXStart;
    const float ny = (co * dy - so * dx) * path_scale + pathYStart;

    // direction follows the path; the speeds end at 0 so that the movement
    // stage adds nothing to the path's own step.
    if (hspeed != nx - x) {
        hspeed = nx - x;
        ComputeDirSpeed();
    }
    if (vspeed != ny - y) {
        vspeed = ny - y;
        ComputeDirSpeed();
    }
    if (speed != 0.0f) {
        speed = 0.0f;
        ComputeHVSpeed();
    }
    SetPosition(nx, ny);
    return ended;
}

void CInstance::SetPathPosition(float value)
{
    path_position = value > 1.0f ? 1.0f : value >= 0.0f ? value : 0.0f;
}

void CInstance::SetPathPositionPrevious(float value)
{
    path_positionprevious = value > 1.0f ? 1.0f : value >= 0.0f ? value : 0.0f;
}

void CInstance::SetPathSpeed(float value) { path_speed = value; }
