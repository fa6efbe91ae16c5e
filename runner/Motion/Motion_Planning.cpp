/*
 * Plans walks for instances and paths across a cell grid. The step planners move an instance once,
 * asking the callbacks in g_obstacles whether a spot is free; the path planners repeat such steps
 * on the real instance, record each place in a path and then put the instance back. The grid
 * search spreads wave numbers outward from the start cell through one ring queue shared by the
 * grids, and BuildPath follows those numbers back from the goal. Script-side calls name a grid by
 * its id in g_grids and arrive through the function table that MP_Services fills.
 */
#include "Motion/Motion_Planning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Motion/Motion_PathWriter.h"
#include "Motion/Motion_PlanningServices.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Support/Support_DSGrid.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPathSpeed = 100.0f;
// Passes in a row without progress that MP_PotentialPath puts up with. It has to exceed the passes
// a blocked instance needs to turn round on the spot: 12 for a full circle at 30 degrees each.
constexpr int32_t kStuckPasses = 100;
// Steps one planned path may take: a step far below the distance (0.001 for
// a goal a thousand pixels off) or a huge length factor would otherwise
// hold the frame for minutes and the path millions of points.
constexpr int32_t kMaxPathSteps = 1 << 20;
// Must be a power of two, because ring positions wrap with a mask of capacity - 1; doubling keeps
// it one.
constexpr int32_t kQueueStart = 4096;

MotionObstacleServices g_obstacles;
PotentialSettings g_potential;

// ---- the search queue: a ring of cell indices, shared by every grid

int64_t* g_queue = nullptr;
int32_t g_queueCapacity = 0;  // a power of two once allocated
int32_t g_queueHead = 0;
// Entries waiting. The tail is not stored: it is the head plus this count, wrapped.
int32_t g_queueCount = 0;

void QueueClear()
{
    g_queueHead = 0;
    g_queueCount = 0;
}

// Appends at the tail, doubling the ring when it is full. Returns false when the capacity would
// overflow or memory runs out, and the waiting entries are then unchanged.
bool QueuePush(int64_t cell)
{
    // Also true before the first allocation, when both are 0, so the first push allocates the ring
    // and the copy loop runs zero times.
    if (g_queueCount == g_queueCapacity) {
        const int32_t grown = g_queueCapacity == 0 ? kQueueStart : g_queueCapacity * 2;
        if (grown <= 0) return false;
        auto* block = static_cast<int64_t*>(MEM_ALLOC(sizeof(int64_t) * static_cast<size_t>(grown)));
        if (!block) return false;
        // The waiting entries move, in order, to the start of the new ring.
        for (int32_t i = 0; i < g_queueCount; ++i)
            block[i] = g_queue[(g_queueHead + i) & (g_queueCapacity - 1)];
        MEM_FREE(g_queue);
        g_queue = block;
        g_queueCapacity = grown;
        g_queueHead = 0;
    }
    // With a capacity of 4096, a head of 4095 and one entry waiting, the tail is 4096 & 4095 = 0,
    // so the ring wraps to its start.
    g_queue[(g_queueHead + g_queueCount) & (g_queueCapacity - 1)] = cell;
    ++g_queueCount;
    return true;
}

// Takes the oldest entry. The caller must check that g_queueCount is above 0, since an empty ring
// is not detected here.
int64_t QueuePop()
{
    const int64_t cell = g_queue[g_queueHead];
    g_queueHead = (g_queueHead + 1) & (g_queueCapacity - 1);
    --g_queueCount;
    return cell;
}

// The capacity goes back to 0 together with the block, which makes the next push allocate afresh.
void QueueFree()
{
    MEM_FREE(g_queue);
    g_queue = nullptr;
    g_queueCapacity = 0;
    QueueClear();
}

// ---- the grid table

CGrid** g_grids = nullptr;
int32_t g_gridCount = 0;

float Distance(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

// The instance's place, kept while a planner walks it.
struct SavedPlace {
    // Only records the place. There is no destructor that restores it, so a planner must call
    // Restore on each way out once it has started walking.
    explicit SavedPlace(CInstance* i) : instance(i), x(i->x), y(i->y), direction(i->direction) {}
    void Restore() const
    {
        instance->SetPosition(x, y);
        instance->SetDirection(direction);
    }
    CInstance* instance;
    float x, y, direction;
};

// Clears the path and makes it straight and open.
void StartPath(IPathWriter* path)
{
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
}

// A planner that ran out of steps: a console line, and the path so far.
void StopLongPath(const char* name)
{
    Console_Release()->Output("%s: no goal within %d steps; the path ends there\n", name, kMaxPathSteps);
}

// Brings an angle into one turn. fmod keeps the sign of its input, so -30 stays -30 and needs the
// added 360 to become 330.
float Normalised(float degrees)
{
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    return d;
}

}  // namespace

void MP_SetObstacleServices(const MotionObstacleServices& services) { g_obstacles = services; }

// ---- step planners --------------------------------------------------------------------------

float MP_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // Vertical directions are answered exactly, without atan2 rounding, and two equal points give
    // 0.
    if (dx == 0.0f) {
        if (dy > 0.0f) return 270.0f;
        if (dy < 0.0f) return 90.0f;
        return 0.0f;
    }
    // atan2 works with y growing downwards, so the sign is flipped: a step of (1, -1), up and
    // right, gives -45 and returns 45, while (1, 1) gives 45 and returns 315.
    const float a = std::atan2(dy, dx) * 180.0f / kPi;
    return a <= 0.0f ? -a : 360.0f - a;
}

// The one obstacle test of all the step planners. checkAll matters only for TARGET_ALL; for
// another target the answer is the negated meets query.
bool MP_IsFreeAt(CInstance* instance, float x, float y, int32_t target, bool checkAll)
{
    if (target == TARGET_ALL) {
        if (checkAll) return !g_obstacles.isEmpty || g_obstacles.isEmpty(instance, x, y);
        return !g_obstacles.isFree || g_obstacles.isFree(instance, x, y);
    }
    return !g_obstacles.meets || !g_obstacles.meets(instance, x, y, target);
}

// Takes one straight step if the spot is free, and otherwise leaves both position and direction
// alone. The result says that the goal lies within this step, or is already reached, whatever the
// obstacle test answers.
bool MP_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t target, bool checkAll)
{
    if (instance->x == x && instance->y == y) return true;
    const float d = Distance(instance->x, instance->y, x, y);
    float tx = x, ty = y;
    bool arrived = true;
    // A goal further off than one step gives a point on the line to it: from (0, 0) to (30, 40)
    // the distance is 50, so a step of 5 leads to (3, 4).
    if (stepSize < d) {
        tx = instance->x + (x - instance->x) * stepSize / d;
        ty = instance->y + (y - instance->y) * stepSize / d;
        arrived = false;
    }
    if (MP_IsFreeAt(instance, tx, ty, target, checkAll)) {
        // The direction is worked out before the move, because it needs the old position.
        instance->SetDirection(MP_PointDirection(instance->x, instance->y, tx, ty));
        instance->SetPosition(tx, ty);
    }
    return arrived;
}

bool MP_LinearPath(CInstance* instance, IPathWriter* path, float x, float y, float stepSize, int32_t target,
                   bool checkAll)
{
    // Written as a negated comparison so that a NaN step is refused along with zero and negative
    // ones. The path is not yet cleared at this point.
    if (!path || !(stepSize > 0.0f)) return false;
    const SavedPlace saved(instance);
    StartPath(path);
    for (int32_t steps = 0;; ++steps) {
        if (steps == kMaxPathSteps) {
            StopLongPath("mp_linear_path");
            saved.Restore();
            return false;
        }
        // Kept to tell afterwards whether the step moved the instance.
        const float beforeX = instance->x;
        const float beforeY = instance->y;
        path->AddPoint(beforeX, beforeY, kPathSpeed);
        if (MP_LinearStep(instance, x, y, stepSize, target, checkAll)) {
            path->AddPoint(x, y, kPathSpeed);
            saved.Restore();
            return true;
        }
        // A step that changes nothing would repeat itself forever, as a straight walk has no other
        // direction to try. The path keeps the points up to this place.
        if (instance->x == beforeX && instance->y == beforeY) {
            saved.Restore();
            return false;
        }
    }
}

// Moves one step in the given direction if the turn is small enough and both the look-ahead spot
// and the step's end are free. On false the instance is unchanged, so the caller can go on to the
// next direction.
bool MP_TryDirection(float direction, CInstance* instance, float stepSize, int32_t target, bool checkAll)
{
    const float a = Normalised(direction);
    float difference = std::fabs(a - Normalised(instance->direction));
    // Takes the shorter way round: headings 350 and 10 differ by 340, which becomes 20 and passes
    // a limit of 30.
    if (difference > 180.0f) difference = 360.0f - difference;
    if (difference > g_potential.maxRotation) return false;
    const float r = a * kPi / 180.0f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    // The look-ahead is counted in steps: with ahead 3 and a step of 4, the spot 12 pixels away is
    // tested here and the one 4 pixels away below. The spots between are not tested.
    const float aheadX = instance->x + c * g_potential.ahead * stepSize;
    // The sine is subtracted because y grows downwards, so direction 90 lowers y.
    const float aheadY = instance->y - s * g_potential.ahead * stepSize;
    if (!MP_IsFreeAt(instance, aheadX, aheadY, target, checkAll)) return false;
    const float stepX = instance->x + c * stepSize;
    const float stepY = instance->y - s * stepSize;
    if (!MP_IsFreeAt(instance, stepX, stepY, target, checkAll)) return false;
    instance->SetDirection(a);
    instance->SetPosition(stepX, stepY);
    return true;
}

bool MP_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t target,
                      bool checkAll)
{
    if (instance->x == x && instance->y == y) return true;
    // With the goal within one step, the instance goes straight there, without the rotation limit
    // or the look-ahead.
    if (stepSize >= Distance(instance->x, instance->y, x, y)) {
        if (MP_IsFreeAt(instance, x, y, target, checkAll)) {
            instance->SetDirection(MP_PointDirection(instance->x, instance->y, x, y));
            instance->SetPosition(x, y);
        }
        return true;
    }
    const float goal = MP_PointDirection(instance->x, instance->y, x, y);
    // Fans out from the goal direction, trying the smaller side first: with a rotation step of 10
    // the offsets are 0, -10, +10, -20, +20 and so on to 170. The first direction that works ends
    // the search, which keeps the walk as close to the goal direction as the obstacles and the
    // rotation limit allow.
    for (float s = 0.0f; s < 180.0f; s += g_potential.rotationStep) {
        if (MP_TryDirection(goal - s, instance, stepSize, target, checkAll)) return false;
        if (MP_TryDirection(goal + s, instance, stepSize, target, checkAll)) return false;
    }
    // No direction worked. Turning on the spot changes which directions fall within the rotation
    // limit, so a later call may find a way out that this one could not.
    if (g_potential.onTheSpot) instance->SetDirection(instance->direction + g_potential.maxRotation);
    return false;
}

// Repeats MP_PotentialStep until it reports arrival, the path grows too long, the instance makes
// no progress or the step cap is met. Each of these ends leaves the loop by break, so the single
// Restore below covers them all.
bool MP_PotentialPath(CInstance* instance, IPathWriter* path, float x, float y, float stepSize, float factor,
                      int32_t target, bool checkAll)
{
    if (!path || !(factor >= 1.0f) || !(stepSize > 0.0f)) return false;
    const SavedPlace saved(instance);
    // The longest path allowed, as a multiple of the straight distance: 100 pixels with a factor
    // of 4 gives 400.
    const float limit = Distance(instance->x, instance->y, x, y) * factor;
    StartPath(path);
    path->AddPoint(instance->x, instance->y, kPathSpeed);
    float previous = path->GetLength();
    int32_t stuck = 0;
    bool reached = false;
    for (int32_t steps = 0;; ++steps) {
        if (steps == kMaxPathSteps) {
            StopLongPath("mp_potential_path");
            break;
        }
        if (MP_PotentialStep(instance, x, y, stepSize, target, checkAll)) {
            path->AddPoint(x, y, kPathSpeed);
            reached = true;
            break;
        }
        path->AddPoint(instance->x, instance->y, kPathSpeed);
        const float length = path->GetLength();
        // Checked after the point is added, so the path may pass the limit by its last step.
        if (length > limit) break;
        // An unchanged length means that the instance did not move, though it may have turned. The
        // count starts again after any growth, and the 101st such pass in a row gives up.
        if (length == previous) {
            if (++stuck > kStuckPasses) break;
        } else {
            stuck = 0;
        }
        previous = length;
    }
    saved.Restore();
    return reached;
}

void MP_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onTheSpot)
{
    // NaN counts as below 1 too.
    g_potential.maxRotation = maxRotation >= 1.0f ? maxRotation : 1.0f;
    // The lower bound also keeps the direction loop in MP_PotentialStep finite: a step of 0 would
    // never reach 180.
    g_potential.rotationStep = rotationStep >= 1.0f ? rotationStep : 1.0f;
    g_potential.ahead = ahead >= 1.0f ? ahead : 1.0f;
    g_potential.onTheSpot = onTheSpot;
}

const PotentialSettings& MP_GetPotentialSettings() { return g_potential; }

// ---- CGrid ------------------------------------------------------------------------------------

CGrid::CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
    : m_left(left),
      m_top(top),
      m_cellWidth(cellWidth),
      m_cellHeight(cellHeight),
      m_columns(std::max(columns, 0)),
      m_rows(std::max(rows, 0))
{
    // Multiplied in 64 bits, since two large 32-bit sizes would overflow. Negative sizes have
    // already become 0.
    const int64_t count = int64_t{m_columns} * m_rows;
    // A grid larger than any room a script could want is refused (Valid).
    constexpr int64_t kMaxCells = int64_t{1} << 26;
    // The limit is 67,108,864 cells, or 256 MB at four bytes each. The grid stays invalid, and
    // Grid_Create then deletes it.
    if (count > kMaxCells) {
        m_columns = m_rows = 0;
        return;
    }
    if (count > 0) {
        m_cells = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(count)));
        if (!m_cells) return;
    }
    // Reached for an empty grid too, which is valid but has no cell block.
    m_cellCount = count;
    m_valid = true;
}

CGrid::~CGrid() { MEM_FREE(m_cells); }

// Outside cells read as forbidden, which lets the search ask for neighbours past the edge and find
// a wall there.
int32_t CGrid::Cell(int32_t column, int32_t row) const
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows) return kGridForbidden;
    return m_cells[Index(column, row)];
}

void CGrid::SetCell(int32_t column, int32_t row, int32_t value)
{
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows) return;
    m_cells[Index(column, row)] = value;
}

void CGrid::Fill(int32_t value)
{
    for (int64_t i = 0; i < m_cellCount && m_cells; ++i) m_cells[i] = value;
}

void CGrid::Span(int32_t a, int32_t b, int32_t origin, int32_t size, int32_t count, int32_t* lo,
                 int32_t* hi) const
{
    // Returns an empty range, with hi below lo, so the callers' loops do nothing; it also keeps a
    // zero size out of the divisions.
    if (size <= 0) {
        *lo = 0;
        *hi = -1;
        return;
    }
    // Cell numbers for the two ends, in either order: with origin 0 and size 32, the span 40 to
    // 100 gives cells 1 to 3. The different clamps for lo and hi keep a span past the last cell
    // empty: with 10 cells, 12 to 14 becomes lo 10 and hi 9.
    const int64_t from = (int64_t{std::min(a, b)} - origin) / size;
    const int64_t to = (int64_t{std::max(a, b)} - origin) / size;
    *lo = static_cast<int32_t>(std::clamp<int64_t>(std::min(from, to), 0, count));
    *hi = static_cast<int32_t>(std::clamp<int64_t>(std::max(from, to), -1, int64_t{count} - 1));
}

void CGrid::FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    int32_t c0, c1, r0, r1;
    Span(x1, x2, m_left, m_cellWidth, m_columns, &c0, &c1);
    Span(y1, y2, m_top, m_cellHeight, m_rows, &r0, &r1);
    // Indexes the cells directly, relying on Span to keep both ranges within the grid.
    for (int32_t i = c0; i <= c1; ++i)
        for (int32_t j = r0; j <= r1; ++j) m_cells[Index(i, j)] = value;
}

void CGrid::AddInstance(CInstance* instance, bool precise)
{
    // The box must be current before it is read, as it selects the cells to visit.
    if (Collision_BoxStale(instance)) Compute_BoundingBox(instance, false);
    int32_t c0, c1, r0, r1;
    Span(instance->bbox_left, instance->bbox_right, m_left, m_cellWidth, m_columns, &c0, &c1);
    Span(instance->bbox_top, instance->bbox_bottom, m_top, m_cellHeight, m_rows, &r0, &r1);
    for (int32_t i = c0; i <= c1; ++i) {
        for (int32_t j = r0; j <= r1; ++j) {
            int32_t& cell = m_cells[Index(i, j)];
            if (!precise) {
                cell = kGridForbidden;
                continue;
            }
            // A cell already forbidden cannot change here, so the costlier collision test is
            // skipped.
            if (cell == kGridForbidden) continue;
            const float x1 = static_cast<float>(int64_t{m_left} + int64_t{i} * m_cellWidth);
            const float y1 = static_cast<float>(int64_t{m_top} + int64_t{j} * m_cellHeight);
            // The last pixel of the cell, not the first of the next: with left 0 and width 32,
            // column 1 is tested from 32 to 63.
            const float x2 = static_cast<float>(int64_t{m_left} + int64_t{i + 1} * m_cellWidth - 1);
            const float y2 = static_cast<float>(int64_t{m_top} + int64_t{j + 1} * m_cellHeight - 1);
            if (Collision_Rectangle(instance, x1, y1, x2, y2, true)) cell = kGridForbidden;
        }
    }
}

// The right and bottom edges are outside: ten columns of 32 from 0 accept x from 0 to 319.
// Requiring positive cell sizes also protects the divisions in FindPath.
bool CGrid::Inside(int32_t x, int32_t y) const
{
    const int64_t right = int64_t{m_left} + int64_t{m_columns} * m_cellWidth;
    const int64_t bottom = int64_t{m_top} + int64_t{m_rows} * m_cellHeight;
    return x >= m_left && x < right && y >= m_top && y < bottom && m_cellWidth > 0 && m_cellHeight > 0;
}

// Breadth-first search from the start cell. The path is written only when the goal is reached; on
// false it keeps what it held.
bool CGrid::FindPath(IPathWriter* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal, bool diagonal)
{
    if (!path || !Inside(xStart, yStart) || !Inside(xGoal, yGoal)) return false;
    const int64_t start = Index((xStart - m_left) / m_cellWidth, (yStart - m_top) / m_cellHeight);
    const int64_t goal = Index((xGoal - m_left) / m_cellWidth, (yGoal - m_top) / m_cellHeight);
    if (m_cells[start] == kGridForbidden || m_cells[goal] == kGridForbidden) return false;

    // A search that stops at its goal leaves entries behind, and they would be cell indices of an
    // earlier search, perhaps of another grid.
    QueueClear();
    m_cells[start] = 1;
    // Tells whether the pushes have succeeded so far, not whether the goal was found; that is
    // reached. A failed push ends the search without a path.
    bool found = QueuePush(start);
    bool reached = false;
    while (found && g_queueCount > 0) {
        const int64_t c = QueuePop();
        if (c == goal) {
            reached = true;
            break;
        }
        // Undoes Index, which numbers cells column by column: with 10 rows, cell 23 is column 2,
        // row 3.
        const auto column = static_cast<int32_t>(c / m_rows);
        const auto row = static_cast<int32_t>(c % m_rows);
        const int32_t w = m_cells[c] + 1;
        // The neighbours' values before this expansion marks any of them.
        const int32_t left = Cell(column - 1, row);
        const int32_t right = Cell(column + 1, row);
        const int32_t up = Cell(column, row - 1);
        const int32_t down = Cell(column, row + 1);
        auto visit = [&](int32_t i, int32_t j, bool allowed) {
            if (!allowed || !found) return;
            // Marked when queued rather than when taken out, so a cell enters the queue at most
            // once in a search.
            m_cells[Index(i, j)] = w;
            found = QueuePush(Index(i, j));
        };
        visit(column - 1, row, left == 0);
        visit(column + 1, row, right == 0);
        visit(column, row - 1, up == 0);
        visit(column, row + 1, down == 0);
        if (diagonal) {
            const int32_t leftDown = Cell(column - 1, row + 1);
            const int32_t leftUp = Cell(column - 1, row - 1);
            const int32_t rightDown = Cell(column + 1, row + 1);
            const int32_t rightUp = Cell(column + 1, row - 1);
            // A diagonal step needs the corner cell and both cells beside it to have read 0 before
            // this expansion. The saved values are used because the straight visits above have
            // just overwritten those cells with w; reading them again would block the diagonals.
            visit(column - 1, row + 1, leftDown == 0 && down == 0 && left == 0);
            visit(column - 1, row - 1, leftUp == 0 && up == 0 && left == 0);
            visit(column + 1, row + 1, rightDown == 0 && down == 0 && right == 0);
            visit(column + 1, row - 1, rightUp == 0 && up == 0 && right == 0);
        }
    }
    // Must come before the reset below, as it reads the wave numbers.
    if (reached) BuildPath(path, start, goal, xStart, yStart, xGoal, yGoal, diagonal);
    // Reached cells back to free; forbidden cells stay.
    for (int64_t i = 0; i < m_cellCount; ++i)
        if (m_cells[i] > 0) m_cells[i] = kGridFree;
    return reached;
}

void CGrid::BuildPath(IPathWriter* path, int64_t startCell, int64_t goalCell, int32_t xStart, int32_t yStart,
                      int32_t xGoal, int32_t yGoal, bool diagonal)
{
    StartPath(path);
    // The walk is written backwards, beginning with the exact goal point instead of the centre of
    // its cell.
    path->AddPoint(static_cast<float>(xGoal), static_cast<float>(yGoal), kPathSpeed);
    auto column = static_cast<int32_t>(goalCell / m_rows);
    auto row = static_cast<int32_t>(goalCell % m_rows);
    // Straight neighbours are tried before diagonal ones, so a straight step wins when both carry
    // the wanted number.
    static const int32_t kOrthogonal[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    static const int32_t kDiagonal[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    // Each move lowers the wave number by one, so the walk ends at the start.
    while (Index(column, row) != startCell) {
        const int32_t want = m_cells[Index(column, row)] - 1;
        bool moved = false;
        for (int pass = 0; pass < (diagonal ? 2 : 1) && !moved; ++pass) {
            const auto& steps = pass == 0 ? kOrthogonal : kDiagonal;
            for (const auto& d : steps) {
                const int32_t i = column + d[0];
                const int32_t j = row + d[1];
                if (i < 0 || j < 0 || i >= m_columns || j >= m_rows || m_cells[Index(i, j)] != want) continue;
                column = i;
                row = j;
                moved = true;
                break;
            }
        }
        if (!moved || want < 1) break;
        // The start cell's centre is left out, because the exact start point is added after the
        // loop.
        if (Index(column, row) == startCell) break;
        // The centre of the cell in whole pixels: with left 0 and width 32, column 2 gives 64 + 16
        // = 80.
        path->AddPoint(static_cast<float>(int64_t{m_left} + int64_t{column} * m_cellWidth + m_cellWidth / 2),
                       static_cast<float>(int64_t{m_top} + int64_t{row} * m_cellHeight + m_cellHeight / 2),
                       kPathSpeed);
    }
    path->AddPoint(static_cast<float>(xStart), static_cast<float>(yStart), kPathSpeed);
    // Turns the goal-to-start list into a path that runs from start to goal. If both points share
    // a cell, it holds just those two.
    path->Reverse();
}

void CGrid::ToDsGrid(CDS_Grid* grid) const
{
    for (int32_t i = 0; i < m_columns; ++i) {
        for (int32_t j = 0; j < m_rows; ++j) {
            const RValue value = RValue_Real(m_cells[Index(i, j)]);
            grid->SetCell(i, j, &value);
        }
    }
}

// ---- the grid table ----------------------------------------------------------------------------

int32_t Grid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                    int32_t cellHeight)
{
    auto* grid = Mem_New<CGrid>(left, top, columns, rows, cellWidth, cellHeight);
    if (!grid) return -1;
    if (!grid->Valid()) {
        Mem_Delete(grid);
        return -1;
    }
    // The lowest empty slot is reused first, so an id kept after its grid was destroyed may later
    // name a different grid.
    for (int32_t i = 0; i < g_gridCount; ++i) {
        if (!g_grids[i]) {
            g_grids[i] = grid;
            return i;
        }
    }
    // The result goes into its own variable so that the old table is still held if growing fails;
    // only the new grid is dropped then.
    auto* grown = static_cast<CGrid**>(MEM_REALLOC(g_grids, sizeof(CGrid*) * static_cast<size_t>(g_gridCount + 1)));
    if (!grown) {
        Mem_Delete(grid);
        return -1;
    }
    g_grids = grown;
    g_grids[g_gridCount] = grid;
    return g_gridCount++;
}

// Gives null for an id out of range and for the empty slot of a destroyed grid, so callers need
// just one test.
CGrid* Grid_Get(int32_t id) { return id >= 0 && id < g_gridCount ? g_grids[id] : nullptr; }

void Grid_Destroy(int32_t id)
{
    CGrid* grid = Grid_Get(id);
    if (!grid) return;
    Mem_Delete(grid);
    // The slot is emptied but the table does not shrink, which keeps the ids of the other grids
    // valid.
    g_grids[id] = nullptr;
}

// Also releases the shared search queue. Ids start from 0 again afterwards, while the obstacle
// callbacks and the potential settings stay as they are.
void Grid_DestroyAll()
{
    for (int32_t i = 0; i < g_gridCount; ++i) Mem_Delete(g_grids[i]);
    MEM_FREE(g_grids);
    g_grids = nullptr;
    g_gridCount = 0;
    QueueFree();
}

void Grid_Clear(int32_t id)
{
    if (CGrid* g = Grid_Get(id)) g->Fill(kGridFree);
}

void Grid_ClearCell(int32_t id, int32_t column, int32_t row)
{
    if (CGrid* g = Grid_Get(id)) g->SetCell(column, row, kGridFree);
}

void Grid_ForbidCell(int32_t id, int32_t column, int32_t row)
{
    if (CGrid* g = Grid_Get(id)) g->SetCell(column, row, kGridForbidden);
}

void Grid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Takes room coordinates, unlike the single-cell functions above, which take column and row.
    if (CGrid* g = Grid_Get(id)) g->FillRectangle(x1, y1, x2, y2, kGridFree);
}

void Grid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (CGrid* g = Grid_Get(id)) g->FillRectangle(x1, y1, x2, y2, kGridForbidden);
}

void Grid_AddInstances(int32_t id, CInstance* instance, bool precise)
{
    CGrid* g = Grid_Get(id);
    if (g && instance) g->AddInstance(instance, precise);
}

int32_t Grid_GetCell(int32_t id, int32_t column, int32_t row)
{
    const CGrid* g = Grid_Get(id);
    // An unknown grid answers like a forbidden cell, so the result alone does not tell the two
    // apart.
    return g ? g->Cell(column, row) : kGridForbidden;
}

bool Grid_Path(int32_t id, IPathWriter* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal,
               bool diagonal)
{
    CGrid* g = Grid_Get(id);
    return g && g->FindPath(path, xStart, yStart, xGoal, yGoal, diagonal);
}

void Grid_ToDsGrid(int32_t id, int32_t dsGrid)
{
    const CGrid* g = Grid_Get(id);
    CDS_Grid* target = g_obstacles.dsGrid ? g_obstacles.dsGrid(dsGrid) : nullptr;
    // Tested before the sizes are compared, since that reads both grids.
    if (!g || !target) {
        Error_ReportRuntime("Invalid source or destination grid", false);
        return;
    }
    // ToDsGrid writes each cell at its own column and row with no size check, so the sizes must
    // match exactly here.
    if (target->width != g->Columns() || target->height != g->Rows()) {
        Error_ReportRuntime("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    g->ToDsGrid(target);
}

int32_t Grid_QueueCapacity() { return g_queueCapacity; }

// ---- as the built-ins reach it ---------------------------------------------------------------

namespace {

// Gives null for a null path and for an IPath that is not an IPathWriter. The planners refuse a
// null path, so such a call returns false.
IPathWriter* AsPath(IPath* path) { return dynamic_cast<IPathWriter*>(path); }

// This wrapper and the next two exist because the service table passes an IPath, while the
// planners need an IPathWriter.
bool LinearPathService(CInstance* i, IPath* p, float x, float y, float step, int32_t target, bool all)
{
    return MP_LinearPath(i, AsPath(p), x, y, step, target, all);
}

bool PotentialPathService(CInstance* i, IPath* p, float x, float y, float step, float factor,
                          int32_t target, bool all)
{
    return MP_PotentialPath(i, AsPath(p), x, y, step, factor, target, all);
}

bool GridPathService(int32_t grid, IPath* p, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal)
{
    return Grid_Path(grid, AsPath(p), xs, ys, xg, yg, diagonal);
}

}  // namespace

MotionPlanningServices MP_Services()
{
    MotionPlanningServices s;
    s.linearStep = MP_LinearStep;
    s.potentialStep = MP_PotentialStep;
    s.linearPath = LinearPathService;
    s.potentialPath = PotentialPathService;
    s.potentialSettings = MP_PotentialSettings;
    s.gridCreate = Grid_Create;
    s.gridDestroy = Grid_Destroy;
    s.gridClearAll = Grid_Clear;
    s.gridClearCell = Grid_ClearCell;
    // Adding a cell or a rectangle to a grid means forbidding it, hence the different names on the
    // two sides.
    s.gridAddCell = Grid_ForbidCell;
    s.gridGetCell = Grid_GetCell;
    s.gridClearRectangle = Grid_ClearRectangle;
    s.gridAddRectangle = Grid_AddRectangle;
    s.gridAddInstance = Grid_AddInstances;
    s.gridPath = GridPathService;
    s.gridToDsGrid = Grid_ToDsGrid;
    return s;
}
