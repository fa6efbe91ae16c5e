/*
 * Holds a two-dimensional grid of script values in one block, row after row, and runs writes,
 * statistics, searches, shuffling and sorting on it. Region and Disk turn game coordinates into a
 * clamped Area; WalkArea visits its cells column by column and hands each to a callback that
 * writes through DS_GridCellOp, accumulates or compares. The block has width * height slots and is
 * null when either side is 0, so size changes go through SetSize. Writes over an area first copy
 * their value into a DSHeldValue, since it may be one of the cells.
 */
#include "Support/Support_DSGrid.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Collect.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSCommon.h"

// Chooses which pairs ExtremeArea counts as mixed. When set, a string against a non-string counts
// either way round; when clear, only a string cell met while the best so far is not a string.
bool g_DSGridReleaseMode = false;

namespace {

// A value read as the real-argument reader reads it (its conversions and
// messages included).
double RealOf(const RValue* value) { return KQGR(const_cast<RValue*>(value), 0); }

// Compares the whole kind word rather than the masked Kind(), so a word with further bits set is
// not taken for a string.
bool IsStringWord(const RValue* value) { return value->kind == VALUE_STRING; }

// Appends value's text to the cell's. A null string or null text counts as empty, and when memory
// runs out the cell keeps its old text.
void JoinStrings(RValue* cell, const RValue* value)
{
    const CSharedString* a = cell->pStr;
    const CSharedString* b = value->pStr;
    const size_t la = a && a->text ? static_cast<size_t>(a->length) : 0;
    const size_t lb = b && b->text ? static_cast<size_t>(b->length) : 0;
    // Built to the joined length, however long.
    char* joined = static_cast<char*>(MEM_ALLOC_NOCLEAR(la + lb + 1));
    if (!joined) return;
    if (la) memcpy(joined, a->text, la);
    if (lb) memcpy(joined + la, b->text, lb);
    joined[la + lb] = '\0';
    RValue_SetStringLen(cell, joined, la + lb);
    MEM_FREE(joined);
}

}  // namespace

// Applies one operation to one cell. Adding joins two strings, lets value replace the cell when
// just one side is a string, and otherwise adds as numbers; multiplying leaves the cell alone when
// either side is a string. Since the cell may be released before the end, value should not be the
// cell itself; callers hold a copy where it could be.
void DS_GridCellOp(int operation, RValue* cell, const RValue* value)
{
    switch (operation) {
    case DS_GRID_OP_SET:
        RValue::Assign(cell, value);
        break;
    case DS_GRID_OP_ADD: {
        const bool cellString = IsStringWord(cell);
        const bool valueString = IsStringWord(value);
        if (cellString && valueString) {
            JoinStrings(cell, value);
        } else if (cellString || valueString) {
            RValue::Assign(cell, value);
        } else {
            // Both operands are read before the cell is released, because the conversion may still
            // need what the cell refers to.
            const double sum = RealOf(cell) + RealOf(value);
            RValue::Free(cell);
            cell->flags = 0;
            cell->kind = VALUE_REAL;
            cell->val = sum;
        }
        break;
    }
    case DS_GRID_OP_MULTIPLY: {
        if (IsStringWord(cell) || IsStringWord(value)) break;
        const double product = RealOf(cell) * RealOf(value);
        RValue::Free(cell);
        cell->flags = 0;
        cell->kind = VALUE_REAL;
        cell->val = product;
        break;
    }
    default:
        break;
    }
}

// ---- size --------------------------------------------------------------------------

bool CDS_Grid::ValidSize(int32_t w, int32_t h)
{
    // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass. 4096 by
    // 4096 is exactly the limit and is accepted.
    return w >= 0 && h >= 0 && static_cast<int64_t>(w) * h <= kDSMaxElements;
}

// Gives the grid a new size with each cell the number 0; old contents are lost, even when the size
// stays the same. Resize is the variant that keeps them.
bool CDS_Grid::SetSize(int32_t w, int32_t h)
{
    if (!ValidSize(w, h)) return false;
    const int64_t old = static_cast<int64_t>(width) * height;
    // The slots must be released while the old size is still known and before the block is freed
    // or moved, or their references would be lost.
    DS_ReleaseSlots(cells, static_cast<int32_t>(old));
    // A side of 0 keeps no block but both sizes are remembered, so a 0 by 5 grid still has height
    // 5.
    if (w == 0 || h == 0) {
        MEM_FREE(cells);
        cells = nullptr;
        width = w;
        height = h;
        return true;
    }
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    void* block = cells ? MEM_REALLOC(cells, n * sizeof(RValue)) : MEM_ALLOC(n * sizeof(RValue));
    if (!block) return false;  // the old cells are all the number 0 now
    cells = static_cast<RValue*>(block);
    // A reallocated block can still carry old bits, and all-zero slots are what reads as the
    // number 0.
    memset(static_cast<void*>(cells), 0, n * sizeof(RValue));
    width = w;
    height = h;
    return true;
}

bool CDS_Grid::Resize(int32_t w, int32_t h)
{
    if (!ValidSize(w, h)) return false;
    RValue* oldCells = cells;
    const int32_t oldWidth = width;
    const int32_t oldHeight = height;
    // Detaching the old block makes SetSize allocate a fresh one instead of releasing these cells,
    // so on failure the grid can be put back with its contents whole.
    cells = nullptr;
    width = height = 0;
    if (!SetSize(w, h)) {
        cells = oldCells;
        width = oldWidth;
        height = oldHeight;
        return false;
    }
    // Only the part both sizes share is copied; cells beyond the old edges stay 0. The offset uses
    // oldWidth, because the row length has changed.
    for (int32_t y = 0; y < h && y < oldHeight; ++y)
        for (int32_t x = 0; x < w && x < oldWidth; ++x)
            SetCell(x, y, &oldCells[x + static_cast<int64_t>(y) * oldWidth]);
    DS_ReleaseSlots(oldCells, static_cast<int32_t>(static_cast<int64_t>(oldWidth) * oldHeight));
    MEM_FREE(oldCells);
    return true;
}

// Finds a slot by x + y * width, so in a grid 4 wide, cell (1, 2) is slot 9. Outside the grid the
// result is null, which SetCell quietly ignores and OperateCell reports.
RValue* CDS_Grid::Cell(int32_t x, int32_t y) const
{
    if (!Inside(x, y)) return nullptr;
    return &cells[x + static_cast<int64_t>(y) * width];
}

void CDS_Grid::SetCell(int32_t x, int32_t y, const RValue* value)
{
    if (RValue* cell = Cell(x, y)) RValue::Assign(cell, value);
}

void CDS_Grid::Clear(const RValue* value)
{
    // value may point at a cell of this grid, which the loop overwrites on its way.
    DSHeldValue held(value);
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) SetCell(x, y, &held.v);
}

void CDS_Grid::Copy(const CDS_Grid* source)
{
    // Copying a grid onto itself must stop here, because SetSize would clear the source before it
    // is read.
    if (!source || source == this) return;
    if (!SetSize(source->width, source->height)) return;
    const int64_t n = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < n; ++i) RValue::Assign(&cells[i], &source->cells[i]);
}

// ---- areas -------------------------------------------------------------------------

CDS_Grid::Area CDS_Grid::Region(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    // The corners may come in any order and lie outside the grid. In a grid 5 wide, x from 7 to 3
    // becomes 3 to 4. An area wholly outside ends up with its start past its end, and WalkArea
    // then visits nothing.
    Area a{};
    a.x0 = x1 < x2 ? x1 : x2;
    a.x1 = x1 < x2 ? x2 : x1;
    a.y0 = y1 < y2 ? y1 : y2;
    a.y1 = y1 < y2 ? y2 : y1;
    if (a.x0 < 0) a.x0 = 0;
    if (a.y0 < 0) a.y0 = 0;
    if (a.x1 > width - 1) a.x1 = width - 1;
    if (a.y1 > height - 1) a.y1 = height - 1;
    a.disk = false;
    return a;
}

namespace {
// Clamped candidate range [lo, hi] of one axis of a disk; false when empty.
bool DiskRange(double centre, double r, int32_t size, int32_t* lo, int32_t* hi)
{
    // Rounding outward gives a range that may be too wide but misses no cell; InArea makes the
    // exact test. Centre 2.5 with radius 1 gives candidates 1 to 4, of which 2 and 3 pass on the
    // centre row.
    const double a = std::floor(centre - r);
    const double b = std::ceil(centre + r);
    if (!(a == a) || !(b == b)) return false;  // NaN
    const double from = a < 0.0 ? 0.0 : a;
    const double to = b > size - 1.0 ? size - 1.0 : b;
    // Catches a range beyond the grid and an axis of size 0, where the upper end is -1.
    if (!(from <= to)) return false;
    *lo = Real_ToInt32(from);
    *hi = Real_ToInt32(to);
    return true;
}
}  // namespace

CDS_Grid::Area CDS_Grid::Disk(double xm, double ym, double r) const
{
    // Starts as an empty area, each end before its start, and stays so unless both axes have
    // candidates.
    Area a{0, -1, 0, -1, true, xm, ym, r};
    int32_t x0, x1, y0, y1;
    if (DiskRange(xm, r, width, &x0, &x1) && DiskRange(ym, r, height, &y0, &y1)) {
        a.x0 = x0;
        a.x1 = x1;
        a.y0 = y0;
        a.y1 = y1;
    }
    return a;
}

bool CDS_Grid::InArea(const Area& area, int32_t x, int32_t y) const
{
    if (!area.disk) return true;
    const double dx = x - area.xm;
    const double dy = y - area.ym;
    // Comparing squares avoids a root; a cell exactly on the rim belongs to the disk.
    return dx * dx + dy * dy <= area.r * area.r;
}

namespace {
// Calls fn(x, y, cell) for the cells of an area, column by column.
template <class F>
void WalkArea(const CDS_Grid& grid, const CDS_Grid::Area& area, F&& fn)
{
    // The visiting order is part of the result: it decides which of several equal cells
    // ExtremeArea keeps and which match SearchArea finds first. A callback that returns false ends
    // the whole walk, not just the column.
    for (int32_t x = area.x0; x <= area.x1; ++x)
        for (int32_t y = area.y0; y <= area.y1; ++y)
            if (grid.InArea(area, x, y)) {
                if (!fn(x, y, grid.Cell(x, y))) return;
            }
}
}  // namespace

// ---- operations ----------------------------------------------------------------------

void CDS_Grid::OperateCell(int32_t gridIndex, int operation, int32_t x, int32_t y,
                           const RValue* value)
{
    RValue* cell = Cell(x, y);
    if (!cell) {
        Console_Release()->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n",
                                  gridIndex, x, y, width, height);
        return;
    }
    DSHeldValue held(value);
    DS_GridCellOp(operation, cell, &held.v);
}

void CDS_Grid::OperateRegion(int operation, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             const RValue* value)
{
    // Without the held copy, a value taken from the region would change midway: adding a cell that
    // holds 2 to its own region would turn it into 4, and later cells would gain 4.
    DSHeldValue held(value);
    WalkArea(*this, Region(x1, y1, x2, y2), [&](int32_t, int32_t, RValue* cell) {
        DS_GridCellOp(operation, cell, &held.v);
        return true;
    });
}

void CDS_Grid::OperateDisk(int operation, double xm, double ym, double r, const RValue* value)
{
    DSHeldValue held(value);
    WalkArea(*this, Disk(xm, ym, r), [&](int32_t, int32_t, RValue* cell) {
        DS_GridCellOp(operation, cell, &held.v);
        return true;
    });
}

// Applies source's region to this grid cell by cell, the region's top left cell landing on (xpos,
// ypos). The region is clipped to the source, then to this grid, and what falls outside is
// skipped. source may be this grid itself.
void CDS_Grid::OperateGridRegion(int operation, const CDS_Grid* source, int32_t x1, int32_t y1,
                                 int32_t x2, int32_t y2, int32_t xpos, int32_t ypos)
{
    if (!source) return;
    // 64-bit arithmetic: positions near the 32-bit limits must not wrap.
    int64_t sx0 = x1 < x2 ? x1 : x2;
    int64_t sx1 = x1 < x2 ? x2 : x1;
    int64_t sy0 = y1 < y2 ? y1 : y2;
    int64_t sy1 = y1 < y2 ? y2 : y1;
    if (sx0 < 0) sx0 = 0;
    if (sy0 < 0) sy0 = 0;
    if (sx1 > source->width - 1) sx1 = source->width - 1;
    if (sy1 > source->height - 1) sy1 = source->height - 1;
    int64_t xp = xpos;
    int64_t yp = ypos;
    // Cells that would land left of the grid are cut from the region's start: with xpos -2 and a
    // region from 0, reading starts at column 2 and writing at 0.
    if (xp < 0) {
        sx0 -= xp;
        xp = 0;
    }
    if (yp < 0) {
        sy0 -= yp;
        yp = 0;
    }
    // Cuts what would pass the far edge. With width 5, source columns 0 to 9 and target 3, sx1
    // becomes 1, so two columns land on 3 and 4.
    if (sx1 + xp - sx0 > width - 1) sx1 = width + sx0 - xp - 1;
    if (sy1 + yp - sy0 > height - 1) sy1 = sy0 + height - yp - 1;
    if (sx0 > sx1 || sy0 > sy1) return;

    // Read each source cell before it is overwritten when the region moves
    // within one grid: walk away from the direction of the move.
    const bool xDown = sx0 < xp;
    const bool yDown = sy0 < yp;
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        const int64_t sx = xDown ? sx1 - i : sx0 + i;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t sy = yDown ? sy1 - j : sy0 + j;
            const int64_t dx = xp + sx - sx0;
            const int64_t dy = yp + sy - sy0;
            // The clipping already keeps both positions inside their grids; these tests back it up
            // ahead of the narrowing casts.
            if (sx < 0 || sy < 0 || sx >= source->width || sy >= source->height) continue;
            if (dx < 0 || dy < 0 || dx >= width || dy >= height) continue;
            RValue* from = source->Cell(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
            RValue* to = Cell(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
            // A cell combined with itself needs a copy, because DS_GridCellOp may release the cell
            // it writes to.
            if (from == to) {
                DSHeldValue held(from);
                DS_GridCellOp(operation, to, &held.v);
            } else {
                DS_GridCellOp(operation, to, from);
            }
        }
    }
}

// ---- statistics ----------------------------------------------------------------------

namespace {

void SumArea(const CDS_Grid& grid, const CDS_Grid::Area& area, RValue* out, bool realsOnly)
{
    double sum = 0.0;
    WalkArea(grid, area, [&](int32_t, int32_t, RValue* cell) {
        // Region sums convert each cell through RealOf; disk sums pass realsOnly and skip cells
        // whose kind word is not exactly VALUE_REAL.
        if (!realsOnly) {
            sum += RealOf(cell);
        } else if (cell->kind == VALUE_REAL) {
            sum += cell->val;
        }
        return true;
    });
    RValue_SetReal(out, sum);
}

void MeanArea(const CDS_Grid& grid, const CDS_Grid::Area& area, RValue* out)
{
    double sum = 0.0;
    int64_t n = 0;
    WalkArea(grid, area, [&](int32_t, int32_t, RValue* cell) {
        // Other kinds count in neither the sum nor the divisor: 2, "a" and 4 give a mean of 3.
        // With no real cell at all the result is 0.
        if (cell->kind == VALUE_REAL) {
            sum += cell->val;
            ++n;
        }
        return true;
    });
    RValue_SetReal(out, n ? sum / static_cast<double>(n) : 0.0);
}

void ExtremeArea(const CDS_Grid& grid, const CDS_Grid::Area& area, RValue* out, bool highest,
                 const char* warning)
{
    // Points straight into the grid, which holds because the walk changes no cell; the value is
    // copied out only at the end.
    const RValue* best = nullptr;
    bool mixed = false;
    WalkArea(grid, area, [&](int32_t, int32_t, RValue* cell) {
        if (!best) {
            best = cell;
            return true;
        }
        const bool bestString = IsStringWord(best);
        const bool cellString = IsStringWord(cell);
        if (g_DSGridReleaseMode ? bestString != cellString : (!bestString && cellString)) mixed = true;
        const int32_t c = RValue_Compare(best, cell, g_DSPrecision);
        // Equal cells never replace the best: the first extreme cell wins.
        if (highest ? c < 0 : c > 0) best = cell;
        return true;
    });
    // An empty area leaves out untouched, so the caller's earlier value stands.
    if (!best) return;
    if (mixed) Console_Release()->Output("%s", warning);
    RValue::Assign(out, best);
}

constexpr const char* kMaxWarning =
    "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
constexpr const char* kMinWarning =
    "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n";
constexpr const char* kDiskMinWarning =
    "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n";

enum class Find { Exists, X, Y };

// Looks for the first cell that compares equal to value within g_DSPrecision, in the leftmost
// matching column and then the lowest y. The X and Y forms answer -1 when nothing matches.
void SearchArea(const CDS_Grid& grid, const CDS_Grid::Area& area, RValue* out, const RValue* value,
                Find what)
{
    DSHeldValue held(value);
    bool found = false;
    int32_t fx = -1, fy = -1;
    WalkArea(grid, area, [&](int32_t x, int32_t y, RValue* cell) {
        if (RValue_Compare(cell, &held.v, g_DSPrecision) != 0) return true;
        found = true;
        fx = x;
        fy = y;
        return false;
    });
    switch (what) {
    case Find::Exists:
        RValue_SetReal(out, found ? 1.0 : 0.0);
        break;
    case Find::X:
        RValue_SetReal(out, fx);
        break;
    case Find::Y:
        RValue_SetReal(out, fy);
        break;
    }
}

}  // namespace

void CDS_Grid::GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    SumArea(*this, Region(x1, y1, x2, y2), out, false);
}
void CDS_Grid::GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ExtremeArea(*this, Region(x1, y1, x2, y2), out, true, kMaxWarning);
}
void CDS_Grid::GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ExtremeArea(*this, Region(x1, y1, x2, y2), out, false, kMinWarning);
}
void CDS_Grid::GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    MeanArea(*this, Region(x1, y1, x2, y2), out);
}
void CDS_Grid::GetDiskSum(RValue* out, double xm, double ym, double r)
{
    SumArea(*this, Disk(xm, ym, r), out, true);
}
void CDS_Grid::GetDiskMax(RValue* out, double xm, double ym, double r)
{
    ExtremeArea(*this, Disk(xm, ym, r), out, true, kMaxWarning);
}
void CDS_Grid::GetDiskMin(RValue* out, double xm, double ym, double r)
{
    ExtremeArea(*this, Disk(xm, ym, r), out, false, kDiskMinWarning);
}
void CDS_Grid::GetDiskMean(RValue* out, double xm, double ym, double r)
{
    MeanArea(*this, Disk(xm, ym, r), out);
}

void CDS_Grid::ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           const RValue* value)
{
    SearchArea(*this, Region(x1, y1, x2, y2), out, value, Find::Exists);
}
void CDS_Grid::ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    SearchArea(*this, Region(x1, y1, x2, y2), out, value, Find::X);
}
void CDS_Grid::ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    SearchArea(*this, Region(x1, y1, x2, y2), out, value, Find::Y);
}
void CDS_Grid::ValueDiskExists(RValue* out, double xm, double ym, double r, const RValue* value)
{
    SearchArea(*this, Disk(xm, ym, r), out, value, Find::Exists);
}
void CDS_Grid::ValueDiskX(RValue* out, double xm, double ym, double r, const RValue* value)
{
    SearchArea(*this, Disk(xm, ym, r), out, value, Find::X);
}
void CDS_Grid::ValueDiskY(RValue* out, double xm, double ym, double r, const RValue* value)
{
    SearchArea(*this, Disk(xm, ym, r), out, value, Find::Y);
}

// ---- shuffle and sort ------------------------------------------------------------------

void CDS_Grid::Shuffle()
{
    // Eight rounds per cell, so a 3 by 2 grid takes 48, counted in 64 bits; an empty grid takes
    // none.
    const int64_t rounds = static_cast<int64_t>(width) * height * 8;
    for (int64_t k = 0; k < rounds; ++k) {
        // Four draws are made in each round, even when both picks turn out to be the same cell.
        // Changing their number or order would change the shuffle that a given seed produces.
        const int32_t x1 = DS_RandomInt(width);
        const int32_t x2 = DS_RandomInt(width);
        const int32_t y1 = DS_RandomInt(height);
        const int32_t y2 = DS_RandomInt(height);
        if (x1 != x2 || y1 != y2) DS_SwapSlots(Cell(x1, y1), Cell(x2, y2));
    }
}

// Orders whole rows by the values in one column. Only row numbers are sorted at first, while the
// cells stay where they are for the comparisons; the rows then move once. A column outside the
// grid or fewer than two rows changes nothing.
void CDS_Grid::Sort(int32_t column, int direction)
{
    if (column < 0 || column >= width || height < 2) return;
    const size_t rows = static_cast<size_t>(height);
    auto* order = static_cast<int32_t*>(MEM_ALLOC_NOCLEAR(rows * sizeof(int32_t)));
    auto* scratch = static_cast<int32_t*>(MEM_ALLOC_NOCLEAR(rows * sizeof(int32_t)));
    const size_t cellCount = rows * static_cast<size_t>(width);
    auto* snapshot = static_cast<RValue*>(MEM_ALLOC_NOCLEAR(cellCount * sizeof(RValue)));
    // Without all three buffers the grid keeps its present order.
    if (!order || !scratch || !snapshot) {
        MEM_FREE(order);
        MEM_FREE(scratch);
        MEM_FREE(snapshot);
        return;
    }
    for (int32_t i = 0; i < height; ++i) order[i] = i;

    // Bottom-up merge sort of the row numbers. The comparison is not a
    // consistent order for every mix of kinds, so nothing here relies on one:
    // a merge only ever takes from the right when the left row compares
    // strictly after it, which also keeps equal rows in their order.
    auto after = [&](int32_t a, int32_t b) {
        const int32_t c = RValue_Compare(Cell(column, a), Cell(column, b), g_DSPrecision);
        // The sign of direction turns the comparison round: positive sorts ascending, negative
        // descending, and 0 never finds a row after another, so the order stays.
        return c * direction > 0;
    };
    int32_t* from = order;
    int32_t* to = scratch;
    // Sorted runs double in length each pass. With 5 rows the runs are 1, 2 and 4; in the last
    // pass lo is 0, mid 4 and hi 5, so the fifth row is merged into the first four. Clipping mid
    // and hi lets a leftover run be copied across unchanged.
    for (size_t run = 1; run < rows; run *= 2) {
        for (size_t lo = 0; lo < rows; lo += 2 * run) {
            const size_t mid = lo + run < rows ? lo + run : rows;
            const size_t hi = lo + 2 * run < rows ? lo + 2 * run : rows;
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) to[k++] = after(from[i], from[j]) ? from[j++] : from[i++];
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        // After the swap, from names the newest order, which may be either buffer; the code below
        // must therefore read from, not order.
        int32_t* t = from;
        from = to;
        to = t;
    }

    // Move the cells bitwise through a snapshot: every value ends in exactly
    // one place and no reference count changes.
    DS_MoveSlots(snapshot, cells, cellCount);
    // Row i takes the old row from[i]: with 2, 0, 1, the old row 2 comes to the top. DS_MoveSlots
    // carries array owner links into the snapshot and back out, so the snapshot can be freed
    // without releasing its slots.
    for (int32_t i = 0; i < height; ++i)
        DS_MoveSlots(&cells[static_cast<size_t>(i) * static_cast<size_t>(width)],
                     &snapshot[static_cast<size_t>(from[i]) * static_cast<size_t>(width)],
                     static_cast<size_t>(width));
    MEM_FREE(order);
    MEM_FREE(scratch);
    MEM_FREE(snapshot);
}

void CDS_Grid::MarkValues(uint8_t* marks, int32_t length)
{
    const int64_t n = static_cast<int64_t>(width) * height;
    // Each cell is passed on whatever its kind, so that values reachable only through the grid get
    // marked as well.
    for (int64_t i = 0; i < n; ++i) GC_MarkRValue(&cells[i], marks, length);
}
