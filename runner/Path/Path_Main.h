// Paths: lists of control points {x, y, speed} that instances follow, and
// the path table.
//
// From the control points a path computes a polyline of computed points,
// either the control points themselves (straight) or a subdivided quadratic
// curve through the mid-points (smooth), with the running length at every
// computed point, so that a position from 0 to 1 maps to a point by arc
// length. Every change of the points, the kind, the closed flag or the
// precision recomputes the polyline, its length and its time.
//
// The time of a path is the sum over its segments of length / (mean speed of
// the two ends / 100); a segment whose ends both have speed 0 adds no time
// (the time stays finite, so path_get_time never answers NaN or infinity).
//
// "PATH" chunk: a list of records {name, u32 kind (1 smooth, else
// straight), u32 closed, u32 precision (kept as it is), u32 point count n,
// n x {f32 x, f32 y, f32 speed}}.
//
// Paths come from the archive, from the path built-ins and from the motion
// planners (which write through IPathWriter, Motion_PathWriter.h);
// instances reach them through IPath (Object_Motion.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Motion/Motion_PathWriter.h"

class ArchiveCheck;
struct ChunkReader;

struct PathPoint {
    float x;
    float y;
    float speed;
};

struct PathComputedPoint {
    float x;
    float y;
    float speed;
    float length;  // along the polyline from the first computed point
    float time;    // the path's time up to this point
};

class CPath final : public IPathWriter {
public:
    CPath() = default;  // empty, straight, closed, precision 4
    ~CPath() override;
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    // ---- control points
    // What memory cannot hold (the control points, or the polyline computed
    // from them) is a runtime error the game goes on from, and the path
    // stays as it was; so is a path of more than 2^31 - 1 points.
    //
    // Appends a point; returns its index (-1 when refused).
    int32_t AddPoint(float x, float y, float speed) override;
    // Nothing unless 0 <= index <= count.
    void InsertPoint(int32_t index, float x, float y, float speed);
    // Nothing outside 0 .. count - 1.
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    // No points, nothing computed.
    void Clear() override;
    // Kind, closed flag, precision and control points of the other.
    void Assign(const CPath& other);
    // Appends the other's control points (nothing for null or an empty path).
    void Append(const CPath* other);

    // ---- transforms (about the centre of the control points' box)
    void Shift(float dx, float dy);
    void Scale(float xscale, float yscale);
    // Degrees, counter-clockwise on a screen whose y grows downwards.
    void Rotate(float degrees);
    void Mirror();
    void Flip();
    void Reverse() override;

    // ---- settings
    // Kinds above 1 become 0 (straight).
    void SetKind(int32_t kind) override;
    void SetClosed(bool closed) override;
    // Clamped to 0 .. 8.
    void SetPrecision(int32_t precision);

    int32_t GetKind() const { return m_kind; }
    bool GetClosed() const { return m_closed; }
    int32_t GetPrecision() const { return m_precision; }
    int32_t GetNumberOfPoints() const { return m_count; }
    float GetTime() const { return m_time; }
    // The control point, or a shared point {0, 0, 1} outside 0 .. count - 1.
    const PathPoint& GetPoint(int32_t index) const;
    int32_t ComputedCount() const { return m_computedCount; }
    // Records the control and computed points hold room for: both grow by
    // half again, so appending a point costs constant time on average.
    int32_t Capacity() const { return m_capacity; }
    int32_t ComputedCapacity() const { return m_computedCapacity; }
    const PathComputedPoint& Computed(int32_t index) const { return m_computed[index]; }

    // ---- positions
    float GetLength() override { return m_length; }
    // The point at a position from 0 to 1 (clamped); (0, 0, 100) for a path
    // without computed points.
    void GetPosition(float position, float* x, float* y, float* speed) override;
    float GetX(float position);
    float GetY(float position);
    float GetSpeed(float position);

    // A line strip of round(length / 4) + 1 vertices through the path, moved
    // by (x, y), and (unless absolute) by minus the path's start; false when
    // nothing was drawn.
    bool Draw(float x, float y, bool absolute);

    // Fills the path from a "PATH" record (which the chunk check accepted).
    bool LoadFromChunk(const uint8_t* record);

private:
    // Computes the polyline; false when memory could not hold it (what was
    // computed stays, and no growth is tried again in that pass).
    bool Compute();
    // Compute for a change that `undo` takes back: one whose polyline
    // memory cannot hold is undone and reported.
    template <class Undo>
    void ComputeOrUndo(Undo&& undo);
    void ComputeStraight();
    void ComputeSmooth();
    void ComputeLength();
    // Adds the segment from computed point k - 1 to k to the length and time.
    void MeasureSegment(int32_t k);
    // A point appended to a straight path extends the polyline in place.
    bool AppendStraight(const PathPoint& point);
    void CurveSegment(int32_t depth, PathPoint p0, PathPoint p1, PathPoint p2);
    void AddComputed(float x, float y, float speed);
    bool ReserveControl(int64_t count);
    // Room for the polyline of a path of controlCount points, where its size
    // is known before it is computed (a straight path); false when memory
    // has none.
    bool ReserveComputed(int64_t controlCount);
    void Centre(float* cx, float* cy) const;

    PathPoint* m_points = nullptr;
    int32_t m_capacity = 0;
    PathComputedPoint* m_computed = nullptr;
    int32_t m_computedCapacity = 0;
    int32_t m_count = 0;
    int32_t m_kind = 0;
    bool m_closed = true;
    int32_t m_precision = 4;
    int32_t m_computedCount = 0;
    bool m_computeRefused = false;  // the polyline's growth failed in this pass
    float m_length = 0.0f;
    float m_time = 0.0f;
};

// ---- the path table ------------------------------------------------------------------

// Module start: an empty table.
void Path_Init();
// The "PATH" reader, its structure check and the reset the loader runs
// before the chunks (Path_Clear).
bool Path_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Path_CheckChunk(ArchiveCheck& check);
ChunkReader Path_ChunkReader();

// A new empty path named "__newpath<index>"; its index (-1 out of memory).
int32_t Path_Add();
// A copy of a filled slot's path under a new name; -1 for a missing one.
int32_t Path_Duplicate(int32_t index);
// False unless the source is filled and the destination valid; a path
// assigned to itself reports "ERROR: Can not assign a path to itself!". An
// empty destination slot gets a new path (its name stays empty).
bool Path_Assign(int32_t destination, int32_t source);
// Frees the path and its name; the slot stays, empty.
bool Path_Delete(int32_t index);

CPath* Path_Get(int32_t index);
bool Path_Exists(int32_t index);
int32_t Path_Find(const char* name);
const char* Path_GetName(int32_t index);
int32_t Path_Count();
// Every path freed; no slots (before the chunks are read, and at shutdown).
void Path_Clear();
void Path_FreeAll();

// The look-up instances follow paths through.
IPath* Path_Lookup(int32_t index);
