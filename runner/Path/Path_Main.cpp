/*
 * Keeps lists of control points and derives from each a measured polyline that positions from 0 to
 * 1 are looked up on. An edit changes m_points or a setting and then runs Compute, which refills
 * m_computed from the start and measures it, while a point appended to a straight path takes the
 * shorter way through AppendStraight. The look-ups and Draw read only the computed points, so an
 * edit that skipped the recomputation would leave them on the old shape. Edits that may need more
 * memory go through an undo step, so that control points and polyline stay in agreement. The
 * functions at the end hold the paths in one table, where a slot may be empty, and fill it from
 * the archive.
 */
#include "Path/Path_Main.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Table.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Primitive.h"
#include "Memory/Memory_Manager.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kMaxPrecision = 8;
// The depth a smooth path is computed with at most: a record's precision is
// kept as it is (the archive may hold any number), and a depth of 16 gives
// at most 65 535 points a segment. Past it, a record of a huge precision with
// an infinite point recursed once per level of its precision (a stack
// overflow) and looped that often over a NaN one.
constexpr int32_t kComputedPrecisionLimit = 16;
// A curve leg is split while it is longer than 4 pixels (16 squared).
constexpr float kSplitDistanceSquared = 16.0f;

// Record fields.
constexpr uint32_t kRecordName = 0;
constexpr uint32_t kRecordKind = 4;
constexpr uint32_t kRecordClosed = 8;
constexpr uint32_t kRecordPrecision = 12;
constexpr uint32_t kRecordCount = 16;
constexpr uint32_t kRecordPoints = 20;
// Offsets and sizes are in bytes. The fixed fields take 20 bytes and a point takes 12, so a record
// of 3 points is 20 + 36 = 56 bytes long.
constexpr uint32_t kPointSize = 12;

// GetPoint hands this out by reference, so it has to live as long as the program does.
const PathPoint kDefaultPoint = {0.0f, 0.0f, 1.0f};

AssetTable<CPath> g_paths;

PathPoint Mid(const PathPoint& a, const PathPoint& b)
{
    return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}

// Stays squared to save the root; compare it with kSplitDistanceSquared, not with a length in
// pixels.
float DistanceSquared(const PathPoint& a, const PathPoint& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

// ---- CPath -------------------------------------------------------------------------------

CPath::~CPath()
{
    // Copying is deleted in the class, so each block has one owner and is released once.
    MEM_FREE(m_points);
    MEM_FREE(m_computed);
}

namespace {

// The capacity for at least `need` records, grown from `capacity` by half
// again (at least 8), so that appending a point costs constant time on
// average; 0 when no 32-bit count holds it.
int32_t GrownCapacity(int32_t capacity, int64_t need)
{
    if (need > INT32_MAX) return 0;
    // From capacity 0 a need of 1 gives 8; from 8 a need of 9 gives max(9, 12, 8) = 12, and from
    // 12 a need of 13 gives 18. The sum is made in 64 bits because half again of a large capacity
    // exceeds 32.
    const int64_t grown = std::max<int64_t>({need, int64_t{capacity} + capacity / 2, 8});
    // Cutting to INT32_MAX still leaves room for `need`, which was tested against the same limit
    // above.
    return static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX));
}

}  // namespace

bool CPath::ReserveComputed(int64_t controlCount)
{
    // A straight path computes its points and, closed, the first again;
    // a smooth one finds out as it computes.
    const int64_t count = m_kind == 0 ? controlCount + (m_closed ? 1 : 0) : 0;
    // A smooth path asks for 0 records here and so passes at once; its growth happens in
    // AddComputed.
    if (count <= m_computedCapacity) return true;
    const int32_t capacity = GrownCapacity(m_computedCapacity, count);
    auto* grown = capacity == 0 ? nullptr
                                : static_cast<PathComputedPoint*>(
                                      MEM_REALLOC(m_computed, sizeof(PathComputedPoint) * static_cast<size_t>(capacity)));
    if (!grown) return false;
    m_computed = grown;
    m_computedCapacity = capacity;
    return true;
}

// Makes room only: m_count is left to the caller. Pointer and capacity change together and only
// after the new block exists, so a refusal leaves both describing the old one.
bool CPath::ReserveControl(int64_t count)
{
    if (count <= m_capacity) return true;
    const int32_t capacity = GrownCapacity(m_capacity, count);
    if (capacity == 0) return false;
    auto* grown = static_cast<PathPoint*>(MEM_REALLOC(m_points, sizeof(PathPoint) * static_cast<size_t>(capacity)));
    if (!grown) return false;
    m_points = grown;
    m_capacity = capacity;
    return true;
}

template <class Undo>
void CPath::ComputeOrUndo(Undo&& undo)
{
    // The undo has to restore what Compute reads (points, count or a setting). Compute never
    // shrinks the block, so the second pass finds the room the earlier polyline used.
    if (Compute()) return;
    // Back to the path as it was, whose polyline memory held.
    undo();
    Compute();
    Error_ReportOutOfMemory();
}

int32_t CPath::AddPoint(float x, float y, float speed)
{
    // InsertPoint returns nothing, so a count that did not rise is how a refusal shows.
    const int32_t before = m_count;
    InsertPoint(m_count, x, y, speed);
    return m_count > before ? m_count - 1 : -1;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed)
{
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > m_count) return;
    if (m_count == m_capacity && !ReserveControl(int64_t{m_count} + 1)) {
        Error_ReportOutOfMemory();
        return;
    }
    // The ranges overlap, hence memmove. Inserting at 1 into 3 points moves records 1 and 2 to 2
    // and 3.
    memmove(m_points + index + 1, m_points + index, sizeof(PathPoint) * static_cast<size_t>(m_count - index));
    m_points[index] = {x, y, speed};
    ++m_count;
    // Runs after the count has risen, so m_count - index - 1 is again the number of points behind
    // the new one: with 4 points and index 1, the same 2 records move back.
    auto undo = [this, index] {
        memmove(m_points + index, m_points + index + 1, sizeof(PathPoint) * static_cast<size_t>(m_count - index - 1));
        --m_count;
    };
    // The planners build paths point by point: appending to a straight path
    // must not recompute the whole polyline each time.
    if (index == m_count - 1 && m_kind == 0) {
        if (AppendStraight(m_points[index])) return;
        // AppendStraight may stop halfway, with the closing point taken off or the new point
        // already added, so the polyline is rebuilt in full and not patched.
        undo();
        Compute();
        Error_ReportOutOfMemory();
    } else {
        ComputeOrUndo(undo);
    }
}

bool CPath::AppendStraight(const PathPoint& point)
{
    // Expects m_points to hold the new point already and m_computed to match the points before it.
    // Closed path at (0,0), appending (10,0): the closing point comes off and the length returns
    // to 0, then the legs there and back add 10 each, giving 20.
    m_computeRefused = false;
    // A closed path ends with its first point again: that point comes off
    // and goes back on after the new one.
    if (m_closed && m_computedCount > 1) {
        --m_computedCount;
        const PathComputedPoint& last = m_computed[m_computedCount - 1];
        // MeasureSegment adds to the running totals, so they must first drop back to their values
        // at the point that is now last. Otherwise the old closing leg would be counted too.
        m_length = last.length;
        m_time = last.time;
    } else if (m_computedCount == 0) {
        m_length = m_time = 0.0f;
    }
    // The reference points into m_points, which stays where it is: AddComputed can move only
    // m_computed.
    AddComputed(point.x, point.y, point.speed);
    if (m_computeRefused) return false;
    // The first computed point has no segment before it, and MeasureSegment reads point k - 1.
    if (m_computedCount == 1) {
        m_computed[0].length = m_computed[0].time = 0.0f;
    } else {
        MeasureSegment(m_computedCount - 1);
    }
    if (m_closed) {
        AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
        if (m_computeRefused) return false;
        MeasureSegment(m_computedCount - 1);
    }
    return true;
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed)
{
    if (index < 0 || index >= m_count) return;
    m_points[index] = {x, y, speed};
    Compute();
}

void CPath::DeletePoint(int32_t index)
{
    if (index < 0 || index >= m_count) return;
    // Deleting the last point moves 0 bytes. The capacity stays, so a later append can use the
    // room again.
    memmove(m_points + index, m_points + index + 1, sizeof(PathPoint) * static_cast<size_t>(m_count - index - 1));
    --m_count;
    Compute();
}

// Kind, closed flag and precision survive. The pointers must become null and the capacities 0,
// because the destructor frees the pointers again and the reserve functions compare against the
// capacities.
void CPath::Clear()
{
    MEM_FREE(m_points);
    MEM_FREE(m_computed);
    m_points = nullptr;
    m_computed = nullptr;
    m_capacity = m_computedCapacity = 0;
    m_count = m_computedCount = 0;
    m_length = m_time = 0.0f;
}

void CPath::Assign(const CPath& other)
{
    // Clear below would free the very points that are to be copied.
    if (&other == this) return;
    Clear();
    m_kind = other.m_kind;
    m_closed = other.m_closed;
    m_precision = other.m_precision;
    if (other.m_count > 0 && !ReserveControl(other.m_count)) {
        Error_ReportOutOfMemory();
        return;
    }
    if (other.m_count > 0) memcpy(m_points, other.m_points, sizeof(PathPoint) * static_cast<size_t>(other.m_count));
    m_count = other.m_count;
    ComputeOrUndo([this] { m_count = 0; });
}

void CPath::Append(const CPath* other)
{
    if (!other || other->m_count == 0) return;
    // Copied first: the other may be this path.
    const int32_t before = m_count;
    // Taken before m_count changes, since for a path appended to itself other->m_count is the same
    // field.
    const int32_t added = other->m_count;
    if (int64_t{before} + added > INT32_MAX) {
        char message[128];
        snprintf(message, sizeof message, "%s : a path holds at most %d points", Builtin_GetCurrentName(), INT32_MAX);
        Error_ReportRuntime(message, false);
        return;
    }
    // Both blocks are reserved before a point is written, so a refusal leaves points and polyline
    // untouched. A straight path then computes without growing.
    if (!ReserveControl(int64_t{before} + added) || !ReserveComputed(int64_t{before} + added)) {
        Error_ReportOutOfMemory();
        return;
    }
    // other->m_points is read only now, after the reserve may have moved it. Appending 3 points to
    // themselves copies records 0 to 2 onto 3 to 5, which do not overlap.
    memcpy(m_points + before, other->m_points, sizeof(PathPoint) * static_cast<size_t>(added));
    m_count += added;
    // Lowering the count is enough, as records past it are not read.
    ComputeOrUndo([this, before] { m_count = before; });
}

void CPath::Centre(float* cx, float* cy) const
{
    // The middle of the bounding box, not the mean of the points: x values 0, 0 and 10 give 5.
    // Without points the starting limits cancel and the centre is (0, 0).
    float minX = 1e8f, maxX = -1e8f, minY = 1e8f, maxY = -1e8f;
    for (int32_t i = 0; i < m_count; ++i) {
        minX = std::min(minX, m_points[i].x);
        maxX = std::max(maxX, m_points[i].x);
        minY = std::min(minY, m_points[i].y);
        maxY = std::max(maxY, m_points[i].y);
    }
    *cx = (minX + maxX) / 2.0f;
    *cy = (minY + maxY) / 2.0f;
}

void CPath::Shift(float dx, float dy)
{
    for (int32_t i = 0; i < m_count; ++i) {
        m_points[i].x += dx;
        m_points[i].y += dy;
    }
    Compute();
}

void CPath::Scale(float xscale, float yscale)
{
    float cx, cy;
    Centre(&cx, &cy);
    for (int32_t i = 0; i < m_count; ++i) {
        // The centre is the fixed point: x values 0 and 10 scaled by 2 become -5 and 15. A
        // negative scale also mirrors.
        m_points[i].x = (m_points[i].x - cx) * xscale + cx;
        m_points[i].y = (m_points[i].y - cy) * yscale + cy;
    }
    Compute();
}

void CPath::Rotate(float degrees)
{
    float cx, cy;
    Centre(&cx, &cy);
    const float r = degrees * kPi / 180.0f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    for (int32_t i = 0; i < m_count; ++i) {
        // Both old offsets are needed for both new coordinates, so they are saved before either is
        // overwritten. At 90 degrees an offset of (1, 0) becomes (0, -1), which is upwards where y
        // grows downwards.
        const float x = m_points[i].x - cx;
        const float y = m_points[i].y - cy;
        m_points[i].x = c * x + s * y + cx;
        m_points[i].y = c * y - s * x + cy;
    }
    Compute();
}

void CPath::Mirror()
{
    float cx, cy;
    Centre(&cx, &cy);
    for (int32_t i = 0; i < m_count; ++i) m_points[i].x = cx - (m_points[i].x - cx);
    Compute();
}

void CPath::Flip()
{
    float cx, cy;
    Centre(&cx, &cy);
    for (int32_t i = 0; i < m_count; ++i) m_points[i].y = cy - (m_points[i].y - cy);
    Compute();
}

void CPath::Reverse()
{
    if (m_count < 2) return;
    // With 4 points i runs over 0 and 1; with 5 it also reaches 2, where the middle point swaps
    // with itself. Speeds travel with their points.
    for (int32_t i = 0; i <= (m_count - 1) / 2; ++i) std::swap(m_points[i], m_points[m_count - 1 - i]);
    Compute();
}

void CPath::SetKind(int32_t kind)
{
    const int32_t before = m_kind;
    m_kind = (kind == 1) ? 1 : 0;
    ComputeOrUndo([this, before] { m_kind = before; });
}

void CPath::SetClosed(bool closed)
{
    const bool before = m_closed;
    m_closed = closed;
    ComputeOrUndo([this, before] { m_closed = before; });
}

void CPath::SetPrecision(int32_t precision)
{
    const int32_t before = m_precision;
    // Precision 0 is valid, but a smooth path then gets no curve points: an open one keeps just
    // its two ends, a closed one computes nothing.
    m_precision = std::clamp(precision, 0, kMaxPrecision);
    ComputeOrUndo([this, before] { m_precision = before; });
}

// The reference points into m_points, so it holds only until a change that may move or free that
// block.
const PathPoint& CPath::GetPoint(int32_t index) const
{
    if (index < 0 || index >= m_count) return kDefaultPoint;
    return m_points[index];
}

// ---- the polyline

bool CPath::Compute()
{
    // Only the count is reset; the block is kept for reuse. The length pass runs even after a
    // refusal, so the points that did fit carry valid lengths and times.
    m_computedCount = 0;
    m_computeRefused = false;
    if (m_kind == 1) ComputeSmooth();
    else ComputeStraight();
    ComputeLength();
    return !m_computeRefused;
}

void CPath::AddComputed(float x, float y, float speed)
{
    // Once one point is refused the later ones are dropped too, so the polyline stays an unbroken
    // beginning of the path instead of one with a gap.
    if (m_computeRefused) return;
    if (m_computedCount == m_computedCapacity) {
        const int32_t grown = GrownCapacity(m_computedCapacity, int64_t{m_computedCount} + 1);
        auto* block = grown == 0 ? nullptr
                                 : static_cast<PathComputedPoint*>(MEM_REALLOC(
                                       m_computed, sizeof(PathComputedPoint) * static_cast<size_t>(grown)));
        if (!block) {
            m_computeRefused = true;
            return;
        }
        m_computed = block;
        m_computedCapacity = grown;
    }
    // Length and time stay 0 until MeasureSegment fills them in.
    m_computed[m_computedCount++] = {x, y, speed, 0.0f, 0.0f};
}

void CPath::ComputeStraight()
{
    for (int32_t i = 0; i < m_count; ++i) AddComputed(m_points[i].x, m_points[i].y, m_points[i].speed);
    // Repeating the first point gives the closing leg a length of its own: 3 closed control points
    // make 4 computed ones.
    if (m_closed && m_count > 0) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
}

// Adds points of the quadratic curve from p0 to p2 with control point p1, in order along the curve
// and without the two ends. The left half is a recursive call, the right half the next turn of the
// loop, and each uses up a level, so depth 4 yields at most 15 points.
void CPath::CurveSegment(int32_t depth, PathPoint p0, PathPoint p1, PathPoint p2)
{
    for (int32_t i = 0; i < depth;) {
        // The curve's point at its middle. For (0,0), (8,0), (8,8) it is (6,2); the left leg's 64
        // exceeds 16, so the left half (0,0), (4,0), (6,2) is computed first and adds (3.5,0.5).
        const PathPoint m = {(p0.x + 2.0f * p1.x + p2.x) / 4.0f, (p0.y + 2.0f * p1.y + p2.y) / 4.0f,
                             (p0.speed + 2.0f * p1.speed + p2.speed) / 4.0f};
        if (DistanceSquared(p0, p1) > kSplitDistanceSquared) CurveSegment(depth - i - 1, p0, Mid(p0, p1), m);
        AddComputed(m.x, m.y, m.speed);
        ++i;
        if (DistanceSquared(p1, p2) <= kSplitDistanceSquared) break;
        // The right half, one level less.
        p0 = m;
        // p2 is shared by the whole segment and its right half, so only p0 and p1 move; p1 is read
        // here before it is replaced.
        p1 = Mid(p1, p2);
    }
}

void CPath::ComputeSmooth()
{
    const int32_t n = m_count;
    if (n == 0) return;
    if (!m_closed) AddComputed(m_points[0].x, m_points[0].y, m_points[0].speed);
    // Each curve segment belongs to one control point. Closed, all n have one and the indices wrap
    // round; open, only the inner points do, so 4 points give segments for 1 and 2 and the ends
    // are added as they are.
    const int32_t last = m_closed ? n : n - 2;
    for (int32_t i = 1; i <= last; ++i) {
        const PathPoint& a = m_points[(i - 1) % n];
        const PathPoint& b = m_points[i % n];
        const PathPoint& c = m_points[(i + 1) % n];
        // Neighbouring segments meet at a shared mid-point with the same direction, which keeps
        // the curve free of corners.
        CurveSegment(std::min(m_precision, kComputedPrecisionLimit), Mid(a, b), b, Mid(b, c));
    }
    if (!m_closed) {
        AddComputed(m_points[n - 1].x, m_points[n - 1].y, m_points[n - 1].speed);
    } else if (m_computedCount > 0) {
        // Taken as a copy, because AddComputed may move the block it comes from.
        const PathComputedPoint first = m_computed[0];
        AddComputed(first.x, first.y, first.speed);
    }
}

void CPath::ComputeLength()
{
    m_length = 0.0f;
    m_time = 0.0f;
    if (m_computedCount == 0) return;
    m_computed[0].length = 0.0f;
    m_computed[0].time = 0.0f;
    // Must run upwards, as each segment builds on the totals left by the one before.
    for (int32_t k = 1; k < m_computedCount; ++k) MeasureSegment(k);
}

void CPath::MeasureSegment(int32_t k)
{
    const PathComputedPoint& a = m_computed[k - 1];
    PathComputedPoint& b = m_computed[k];
    // A segment of 30 by 40 is 50 long. With speed 100 at both ends it takes a time of 50, with
    // speed 200 at both ends 25.
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    m_length += d;
    b.length = m_length;
    // A segment whose ends both stand still is not timed: its time would be
    // infinite (or NaN for a zero length).
    const float meanSpeed = (a.speed + b.speed) / 2.0f / 100.0f;
    if (meanSpeed != 0.0f) m_time += d / meanSpeed;
    b.time = m_time;
}

void CPath::GetPosition(float position, float* x, float* y, float* speed)
{
    *x = 0.0f;
    *y = 0.0f;
    *speed = 100.0f;
    if (m_computedCount == 0) return;
    // NaN compares false with both bounds and would pass through the clamp, so it counts as the
    // start.
    const float t = std::isnan(position) ? 0.0f : std::clamp(position, 0.0f, 1.0f);
    if (m_computedCount == 1 || m_length == 0.0f || t <= 0.0f) {
        *x = m_computed[0].x;
        *y = m_computed[0].y;
        *speed = m_computed[0].speed;
        return;
    }
    if (t >= 1.0f) {
        const PathComputedPoint& last = m_computed[m_computedCount - 1];
        *x = last.x;
        *y = last.y;
        *speed = last.speed;
        return;
    }
    const float l = m_length * t;
    // Finds the segment that holds length l, stopping at the last one so that k + 1 stays in
    // range. With lengths 0, 10, 30 and t = 0.5, l is 15, k becomes 1 and f is (15 - 10) / 20 =
    // 0.25.
    int32_t k = 0;
    while (k < m_computedCount - 2 && l >= m_computed[k + 1].length) ++k;
    const PathComputedPoint& a = m_computed[k];
    const PathComputedPoint& b = m_computed[k + 1];
    // Coinciding points would make the division below one by zero.
    if (a.length == b.length) {
        *x = a.x;
        *y = a.y;
        *speed = a.speed;
        return;
    }
    const float f = (l - a.length) / (b.length - a.length);
    *x = a.x + (b.x - a.x) * f;
    *y = a.y + (b.y - a.y) * f;
    *speed = a.speed + (b.speed - a.speed) * f;
}

// This and the two getters after it each repeat the whole search; a caller that needs several
// values should use GetPosition once.
float CPath::GetX(float position)
{
    float x, y, s;
    GetPosition(position, &x, &y, &s);
    return x;
}

float CPath::GetY(float position)
{
    float x, y, s;
    GetPosition(position, &x, &y, &s);
    return y;
}

float CPath::GetSpeed(float position)
{
    float x, y, s;
    GetPosition(position, &x, &y, &s);
    return s;
}

bool CPath::Draw(float x, float y, bool absolute)
{
    const float steps = std::nearbyint(m_length / 4.0f);
    // Written as a negation so that a NaN length is turned away too. The upper limit also keeps
    // the cast to int32_t within range.
    if (!(steps >= 1.0f) || steps > 1e6f) return false;
    const auto m = static_cast<int32_t>(steps);
    float ox = x, oy = y;
    if (!absolute) {
        float sx, sy, ss;
        GetPosition(0.0f, &sx, &sy, &ss);
        // Taking off the start puts the path's first point exactly at (x, y).
        ox -= sx;
        oy -= sy;
    }
    Draw_PrimitiveBegin(kPrimitiveLineStrip, TextureRef{});
    // A length of 100 gives 25 steps and 26 vertices. The last turn asks for exactly 1, so the
    // strip ends on the path's end.
    for (int32_t i = 0; i <= m; ++i) {
        float px, py, ps;
        GetPosition(static_cast<float>(i) / static_cast<float>(m), &px, &py, &ps);
        Draw_Vertex(px + ox, py + oy);
    }
    return Draw_PrimitiveEnd();
}

bool CPath::LoadFromChunk(const uint8_t* record)
{
    Clear();
    m_kind = Archive_U32(record + kRecordKind) == 1 ? 1 : 0;
    m_closed = Archive_U32(record + kRecordClosed) != 0;
    // Kept as the record gives it: only SetPrecision clamps.
    m_precision = Archive_I32(record + kRecordPrecision);
    const uint32_t n = Archive_U32(record + kRecordCount);
    // When no room can be had, m_count keeps the 0 from Clear and the path loads without points.
    if (n > 0 && ReserveControl(static_cast<int32_t>(n))) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = record + kRecordPoints + i * kPointSize;
            m_points[i] = {Archive_F32(p), Archive_F32(p + 4), Archive_F32(p + 8)};
        }
        m_count = static_cast<int32_t>(n);
    }
    Compute();
    return true;
}

// ---- the table ----------------------------------------------------------------------------

void Path_Init() { g_paths.Clear(); }

bool Path_Load(uint8_t* body, uint32_t, uint8_t*)
{
    const uint32_t count = Archive_ListCount(body);
    g_paths.Clear();
    if (!g_paths.Resize(static_cast<int32_t>(count))) return true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = Archive_ListEntry(body, i, kRecordPoints);
        // The slot stays empty but is still counted, so later paths keep the index they have in
        // the archive list.
        if (!record) continue;
        CPath* path = Mem_New<CPath>();
        if (!path) continue;
        path->LoadFromChunk(record);
        g_paths.Set(static_cast<int32_t>(i), path);
        g_paths.SetName(static_cast<int32_t>(i), Archive_String(Archive_U32(record + kRecordName)));
    }
    return true;
}

bool Path_CheckChunk(ArchiveCheck& check)
{
    static const uint32_t kNames[] = {kRecordName};
    const uint64_t body = check.BodyOffset();
    if (!check.ListOfEntries(body, kRecordPoints, "path", 4, kNames, 1)) return false;
    uint32_t count = 0;
    check.List(body, "path list", &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(body, i);
        if (entry == 0) continue;
        // Held in 64 bits so the product cannot wrap: 536870912 points need 6442450944 bytes,
        // which 32 bits would turn into 2147483648.
        const uint64_t n = check.U32(uint64_t{entry} + kRecordCount);
        if (!check.InChunk(uint64_t{entry} + kRecordPoints, n * kPointSize, "path points")) return false;
    }
    return true;
}

namespace {
void ResetPaths() { Path_Clear(); }
}  // namespace

ChunkReader Path_ChunkReader()
{
    ChunkReader reader;
    reader.tag = "PATH";
    reader.read = Path_Load;
    reader.check = Path_CheckChunk;
    reader.reset = ResetPaths;
    return reader;
}

int32_t Path_Add()
{
    CPath* path = Mem_New<CPath>();
    if (!path) return -1;
    const int32_t index = g_paths.Append(path, "__newpath");
    // The table did not take the path, so nothing else would release it.
    if (index < 0) Mem_Delete(path);
    return index;
}

int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = g_paths.Get(index);
    if (!source) return -1;
    const int32_t copy = Path_Add();
    // Assign copies no name, so the copy keeps the one Path_Add gave it.
    if (copy >= 0) g_paths.Get(copy)->Assign(*g_paths.Get(index));
    return copy;
}

bool Path_Assign(int32_t destination, int32_t source)
{
    // The destination need only be a valid slot, while the source must be filled. An empty slot
    // assigned to itself therefore fails here without the message below.
    if (!g_paths.Exists(source) || !g_paths.InRange(destination)) return false;
    if (destination == source) {
        Error_ReportRuntime("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    if (!g_paths.Get(destination)) {
        CPath* path = Mem_New<CPath>();
        if (!path) return false;
        g_paths.Set(destination, path);
    }
    g_paths.Get(destination)->Assign(*g_paths.Get(source));
    return true;
}

bool Path_Delete(int32_t index) { return g_paths.Delete(index); }
CPath* Path_Get(int32_t index) { return g_paths.Get(index); }
bool Path_Exists(int32_t index) { return g_paths.Exists(index); }
int32_t Path_Find(const char* name) { return g_paths.Find(name); }
const char* Path_GetName(int32_t index) { return g_paths.GetName(index); }
int32_t Path_Count() { return g_paths.Count(); }
void Path_Clear() { g_paths.Clear(); }
void Path_FreeAll() { g_paths.Clear(); }
IPath* Path_Lookup(int32_t index) { return g_paths.Get(index); }
