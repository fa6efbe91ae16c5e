// The grid container behind the ds_grid built-ins: width x height script
// values, cell (x, y) at x + y * width (rows one after another).
//
// Regions are two corners in any order, cut to the grid. Disks are a centre
// and radius (doubles): the cells (x, y) of the clamped bounding box with
// (x - xm)^2 + (y - ym)^2 <= r^2. Every region and disk walk goes column by
// column (x outer, y inner), and "first" means first in that order.
//
// Sizes are checked: a negative size, or width x height beyond the 32-bit
// range, is refused. Main thread only, no lock.
#pragma once

#include <cstdint>

#include "Code/Code_Value.h"

// Cell operations of the bulk operations.
constexpr int DS_GRID_OP_SET = 1;
constexpr int DS_GRID_OP_ADD = 2;
constexpr int DS_GRID_OP_MULTIPLY = 3;

// set: copy; add: two strings join, exactly one string makes the cell a copy
// of the value, else the sum of both as reals; multiply: nothing when either
// is a string, else the product. Other codes do nothing.
void DS_GridCellOp(int operation, RValue* cell, const RValue* value);

// Release mode (DS_SetGridAccessMode): changes which mixes of strings and
// numbers the min/max warnings report.
extern bool g_DSGridReleaseMode;

class CDS_Grid {
public:
    RValue* cells = nullptr;  // memory-manager block, null while either size is 0
    int32_t width = 0;
    int32_t height = 0;

    CDS_Grid(int32_t w, int32_t h) { SetSize(w, h); }
    ~CDS_Grid() { SetSize(0, 0); }
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Whether w x h is a size a grid may have: neither side negative, at
    // most kDSMaxElements cells.
    static bool ValidSize(int32_t w, int32_t h);
    // Releases every cell, then w x h cells of the number 0. A refused size
    // (or memory running out) leaves the grid as it was: false.
    bool SetSize(int32_t w, int32_t h);
    // New size keeping the cells both sizes share (by column and row); new
    // cells are the number 0. False (nothing changed) for a refused size.
    bool Resize(int32_t w, int32_t h);
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    // The cell, null outside the grid.
    RValue* Cell(int32_t x, int32_t y) const;
    // Releases the cell and stores a copy; nothing outside the grid.
    void SetCell(int32_t x, int32_t y, const RValue* value);
    // Every cell becomes a copy of the value.
    void Clear(const RValue* value);
    // Same size as the source and copies of its cells.
    void Copy(const CDS_Grid* source);

    // The operation on cell (x, y); outside the grid a line on the release
    // console names the grid index and nothing changes.
    void OperateCell(int32_t gridIndex, int operation, int32_t x, int32_t y, const RValue* value);
    void OperateRegion(int operation, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       const RValue* value);
    void OperateDisk(int operation, double xm, double ym, double r, const RValue* value);
    // The operation from source's region onto this grid at (xpos, ypos),
    // ordered so a region moved within one grid reads each cell first.
    void OperateGridRegion(int operation, const CDS_Grid* source, int32_t x1, int32_t y1,
                           int32_t x2, int32_t y2, int32_t xpos, int32_t ypos);

    // Statistics. Sum: the number 0 plus every cell read as a real argument;
    // disk sum only the real cells. Mean: the real cells' mean, 0 when none.
    // Max and min: a copy of the first extreme cell; out unchanged when the
    // area is empty.
    void GetSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetDiskSum(RValue* out, double xm, double ym, double r);
    void GetDiskMax(RValue* out, double xm, double ym, double r);
    void GetDiskMin(RValue* out, double xm, double ym, double r);
    void GetDiskMean(RValue* out, double xm, double ym, double r);

    // Searches: the first cell comparing equal gives 1 (exists), its x or y;
    // none gives 0 or -1. Results are reals.
    void ValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueDiskExists(RValue* out, double xm, double ym, double r, const RValue* value);
    void ValueDiskX(RValue* out, double xm, double ym, double r, const RValue* value);
    void ValueDiskY(RValue* out, double xm, double ym, double r, const RValue* value);

    // width x height x 8 swaps of two cells drawn with DS_RandomInt.
    void Shuffle();
    // Reorders whole rows by the cells of one column (direction +1 ascending,
    // -1 descending); rows whose cells compare equal keep their order. A
    // column outside the grid does nothing.
    void Sort(int32_t column, int direction);
    void MarkValues(uint8_t* marks, int32_t length);

    // Container text form. WriteToString stores a new memory-manager text in
    // *text (the caller frees it), or null while the text form is missing.
    void WriteToString(char** text);
    bool ReadFromString(const char* text, bool legacy);

    // Area bounds, inclusive; empty when lo > hi.
    struct Area {
        int32_t x0, x1, y0, y1;
        bool disk;
        double xm, ym, r;
    };
    Area Region(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    Area Disk(double xm, double ym, double r) const;
    bool InArea(const Area& area, int32_t x, int32_t y) const;
};
