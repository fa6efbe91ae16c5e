// ds_grid_*: the grid family and its two access modes.
#include "Function/Function_Data_Structures.h"

#include "Code/Code_Args.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_DSFamily.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPoolSlots.h"

using namespace DSBuiltins;

namespace {

// ---- grid ----

DS_BUILTIN(F_DsGridCreate)
{
    ArgView a(argc, args, 2);
    const int32_t w = a.I32(0);
    const int32_t h = a.I32(1);
    // The result is -1 from the start, so both refusals below can simply return; the index
    // replaces it only once a grid of the full size exists.
    RValue_SetReal(result, -1);
    if (!CDS_Grid::ValidSize(w, h)) {
        DS_ReportErrorFormat("ds_grid_create: a grid of %d x %d cells is refused (at most %d cells, no side below 0)",
                             w, h, kDSMaxElements);
        return;
    }
    // A valid index alone does not prove success: the grid behind it can be smaller than asked
    // for, so its width and height are compared with the request. If 100 x 100 was asked for and
    // the grid came back 0 x 0, it is given up and the script gets -1.
    const int32_t index = DS_CreateGrid(w, h);
    CDS_Grid* grid = index >= 0 ? g_grids.Get(index) : nullptr;
    if (grid && (grid->width != w || grid->height != h)) {
        // The grid already sits in the pool at this point, so it is taken out of its slot before
        // it is destroyed; otherwise the index would still lead to it.
        DestroyGrid(g_grids.Take(index));  // memory ran out
        grid = nullptr;
    }
    if (!grid) {
        DS_ReportErrorFormat("ds_grid_create: there is not enough memory for a grid of %d x %d cells", w, h);
        return;
    }
    RValue_SetReal(result, index);
}

DS_BUILTIN(F_DsGridDestroy)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.Index(0);
    // Lookup reports a missing index, and only a grid that was found is taken out and destroyed.
    // Destroying the same index twice therefore gives a message the second time, where
    // ds_list_destroy stays quiet for a free slot.
    if (Lookup(g_grids, index)) DestroyGrid(g_grids.Take(index));
}

DS_BUILTIN(F_DsGridCopy)
{
    ArgView a(argc, args, 2);
    // Both grids are fetched with Get instead of Lookup, so a call with two missing indices gives
    // one message, not two. Nothing is copied unless both exist.
    CDS_Grid* to = g_grids.Get(a.Index(0));
    CDS_Grid* from = g_grids.Get(a.Index(1));
    if (!to || !from) return ReportMissing();
    to->Copy(from);
}

DS_BUILTIN(F_DsGridResize)
{
    ArgView a(argc, args, 3);
    CDS_Grid* grid = Lookup(g_grids, a);
    if (!grid) return;
    const int32_t w = a.I32(1);
    const int32_t h = a.I32(2);
    // Resizing is stricter than creating: a side of 0 is turned down here with its own script
    // error, while ds_grid_create refuses only sides below 0. The test comes before ValidSize so
    // that a 0 or negative side gets this message and not the one about the cell limit.
    if (w <= 0 || h <= 0) {
        VM_ScriptError("%s", "Error: Can not resize a grid with a dimension of <=0\n");
        return;
    }
    if (!CDS_Grid::ValidSize(w, h)) {
        DS_ReportErrorFormat("ds_grid_resize: a grid of %d x %d cells is refused (at most %d cells)", w, h,
                             kDSMaxElements);
        return;
    }
    // Resize returning false is taken as running out of memory. The built-in sets no result, so
    // the message is the only sign a script gets.
    if (!grid->Resize(w, h))
        DS_ReportErrorFormat("ds_grid_resize: there is not enough memory for a grid of %d x %d cells", w, h);
}

DS_BUILTIN(F_DsGridWidth)
{
    ArgView a(argc, args, 1);
    // Setting 0 first means a missing grid reads as width 0 in addition to the message from
    // Lookup; ds_grid_height does the same.
    RValue_SetReal(result, 0);
    if (CDS_Grid* grid = Lookup(g_grids, a)) RValue_SetReal(result, grid->width);
}

DS_BUILTIN(F_DsGridHeight)
{
    ArgView a(argc, args, 1);
    RValue_SetReal(result, 0);
    if (CDS_Grid* grid = Lookup(g_grids, a)) RValue_SetReal(result, grid->height);
}

DS_BUILTIN(F_DsGridClear)
{
    ArgView a(argc, args, 2);
    if (CDS_Grid* grid = Lookup(g_grids, a)) grid->Clear(a.At(1));
}

// Prints the refused cell next to the grid's real size. The grid must not be null: GridSet calls
// this only after its lookup succeeded and Cell returned null.
void OutOfBoundsWrite(int32_t index, int32_t x, int32_t y, const CDS_Grid* grid)
{
    Console_Release()->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n",
                              index, x, y, grid->width, grid->height);
}

// Chooses what a set hands back: None leaves the result alone, Pre gives the new value and Post
// the old one, like ++x and x++.
enum class SetResult { None, Pre, Post };

// The shared body of the three checked set built-ins. With a cell holding 3 and a new value of 5,
// Pre returns 5 and Post returns 3. When the grid is missing or the cell is out of bounds, nothing
// is written and the result stays as the caller left it.
void GridSet(RValue* result, int argc, RValue* args, SetResult what)
{
    ArgView a(argc, args, 4);
    const int32_t index = a.Index(0);
    CDS_Grid* grid = Lookup(g_grids, index);
    if (!grid) return;
    const int32_t x = a.I32(1);
    const int32_t y = a.I32(2);
    RValue* cell = grid->Cell(x, y);
    if (!cell) return OutOfBoundsWrite(index, x, y, grid);
    // The old value has to be copied out before the next line overwrites the cell.
    if (what == SetResult::Post) RValue::Assign(result, cell);
    RValue::Assign(cell, a.At(3));
    if (what == SetResult::Pre) RValue::Assign(result, a.At(3));
}

DS_BUILTIN(F_DsGridSet) { GridSet(result, argc, args, SetResult::None); }
DS_BUILTIN(F_DsGridSetPre) { GridSet(result, argc, args, SetResult::Pre); }
DS_BUILTIN(F_DsGridSetPost) { GridSet(result, argc, args, SetResult::Post); }

DS_BUILTIN(F_DsGridGet)
{
    ArgView a(argc, args, 3);
    const int32_t index = a.Index(0);
    CDS_Grid* grid = Lookup(g_grids, index);
    // A missing grid leaves the result untouched, whereas a cell outside an existing grid gives
    // undefined and a console line.
    if (!grid) return;
    const int32_t x = a.I32(1);
    const int32_t y = a.I32(2);
    if (RValue* cell = grid->Cell(x, y)) {
        RValue::Assign(result, cell);
        return;
    }
    RValue_SetUndefined(result);
    Console_Release()->Output("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n",
                              index, x, y, grid->width, grid->height);
}

// Release-mode variants: the same work without messages or console lines.
// They still check the grid and the cell (an invalid one reads undefined
// and writes nothing), so a wrong index never reaches memory.
DS_BUILTIN(F_DsGridSetRelease)
{
    ArgView a(argc, args, 4);
    CDS_Grid* grid = g_grids.Get(a.Index(0));
    // Cell is called only when the grid exists, so a missing grid and a cell out of bounds both
    // end as a null pointer and share one test.
    RValue* cell = grid ? grid->Cell(a.I32(1), a.I32(2)) : nullptr;
    if (cell) RValue::Assign(cell, a.At(3));
}

DS_BUILTIN(F_DsGridGetRelease)
{
    ArgView a(argc, args, 3);
    CDS_Grid* grid = g_grids.Get(a.Index(0));
    RValue* cell = grid ? grid->Cell(a.I32(1), a.I32(2)) : nullptr;
    // A missing grid gives undefined here too, which differs from F_DsGridGet, where the result is
    // left as it was.
    CopyOrUndefined(result, cell);
}

// The shared body of add and multiply on one cell. OperateCell gets the grid's index along with
// the coordinates, and no bounds are tested here, so out-of-range cells are left to that method.
void GridOperateCell(int argc, RValue* args, int operation)
{
    ArgView a(argc, args, 4);
    const int32_t index = a.Index(0);
    if (CDS_Grid* grid = Lookup(g_grids, index))
        grid->OperateCell(index, operation, a.I32(1), a.I32(2), a.At(3));
}

DS_BUILTIN(F_DsGridAdd) { GridOperateCell(argc, args, DS_GRID_OP_ADD); }
DS_BUILTIN(F_DsGridMultiply) { GridOperateCell(argc, args, DS_GRID_OP_MULTIPLY); }

// Arguments 1 to 4 are the region's corners, read as integers, and argument 5 is the value. They
// are passed on as given: neither their order nor their range is checked before OperateRegion.
void GridOperateRegion(int argc, RValue* args, int operation)
{
    ArgView a(argc, args, 6);
    if (CDS_Grid* grid = Lookup(g_grids, a))
        grid->OperateRegion(operation, a.I32(1), a.I32(2), a.I32(3), a.I32(4), a.At(5));
}

DS_BUILTIN(F_DsGridSetRegion) { GridOperateRegion(argc, args, DS_GRID_OP_SET); }
DS_BUILTIN(F_DsGridAddRegion) { GridOperateRegion(argc, args, DS_GRID_OP_ADD); }
DS_BUILTIN(F_DsGridMultiplyRegion) { GridOperateRegion(argc, args, DS_GRID_OP_MULTIPLY); }

// Centre and radius are read as reals, unlike the integer corners of a region, so a disk may be
// centred between cells or have a fractional radius.
void GridOperateDisk(int argc, RValue* args, int operation)
{
    ArgView a(argc, args, 5);
    if (CDS_Grid* grid = Lookup(g_grids, a))
        grid->OperateDisk(operation, a.R(1), a.R(2), a.R(3), a.At(4));
}

DS_BUILTIN(F_DsGridSetDisk) { GridOperateDisk(argc, args, DS_GRID_OP_SET); }
DS_BUILTIN(F_DsGridAddDisk) { GridOperateDisk(argc, args, DS_GRID_OP_ADD); }
DS_BUILTIN(F_DsGridMultiplyDisk) { GridOperateDisk(argc, args, DS_GRID_OP_MULTIPLY); }

// Argument 0 is the grid written to and argument 1 the grid read from. The next four integers give
// the source region and the last two the target position. One id may be passed for both, in which
// case OperateGridRegion works on a single grid as source and target.
void GridOperateGridRegion(int argc, RValue* args, int operation)
{
    ArgView a(argc, args, 8);
    CDS_Grid* to = g_grids.Get(a.Index(0));
    CDS_Grid* from = g_grids.Get(a.Index(1));
    if (!to || !from) return ReportMissing();
    to->OperateGridRegion(operation, from, a.I32(2), a.I32(3), a.I32(4), a.I32(5), a.I32(6), a.I32(7));
}

DS_BUILTIN(F_DsGridSetGridRegion) { GridOperateGridRegion(argc, args, DS_GRID_OP_SET); }
DS_BUILTIN(F_DsGridAddGridRegion) { GridOperateGridRegion(argc, args, DS_GRID_OP_ADD); }
DS_BUILTIN(F_DsGridMultiplyGridRegion) { GridOperateGridRegion(argc, args, DS_GRID_OP_MULTIPLY); }

using RegionStat = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t);
using DiskStat = void (CDS_Grid::*)(RValue*, double, double, double);
using RegionSearch = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, const RValue*);
using DiskSearch = void (CDS_Grid::*)(RValue*, double, double, double, const RValue*);

// The statistic is a pointer to a CDS_Grid method, so the built-ins below differ only in the
// method they name. That method writes the result itself; with a missing grid it is never called
// and the result stays unset.
void GridRegionStat(RValue* result, int argc, RValue* args, RegionStat stat)
{
    ArgView a(argc, args, 5);
    if (CDS_Grid* grid = Lookup(g_grids, a)) (grid->*stat)(result, a.I32(1), a.I32(2), a.I32(3), a.I32(4));
}

void GridDiskStat(RValue* result, int argc, RValue* args, DiskStat stat)
{
    ArgView a(argc, args, 4);
    if (CDS_Grid* grid = Lookup(g_grids, a)) (grid->*stat)(result, a.R(1), a.R(2), a.R(3));
}

// Works like GridRegionStat but passes on the value to look for as well. The exists, x and y
// built-ins each run their own search method, so a script that asks for all three searches three
// times.
void GridRegionSearch(RValue* result, int argc, RValue* args, RegionSearch search)
{
    ArgView a(argc, args, 6);
    if (CDS_Grid* grid = Lookup(g_grids, a))
        (grid->*search)(result, a.I32(1), a.I32(2), a.I32(3), a.I32(4), a.At(5));
}

// The disk form of the search: three reals for centre and radius, then the value to look for as
// argument 4.
void GridDiskSearch(RValue* result, int argc, RValue* args, DiskSearch search)
{
    ArgView a(argc, args, 5);
    if (CDS_Grid* grid = Lookup(g_grids, a))
        (grid->*search)(result, a.R(1), a.R(2), a.R(3), a.At(4));
}

DS_BUILTIN(F_DsGridGetSum) { GridRegionStat(result, argc, args, &CDS_Grid::GetSum); }
DS_BUILTIN(F_DsGridGetMax) { GridRegionStat(result, argc, args, &CDS_Grid::GetMax); }
DS_BUILTIN(F_DsGridGetMin) { GridRegionStat(result, argc, args, &CDS_Grid::GetMin); }
DS_BUILTIN(F_DsGridGetMean) { GridRegionStat(result, argc, args, &CDS_Grid::GetMean); }
DS_BUILTIN(F_DsGridGetDiskSum) { GridDiskStat(result, argc, args, &CDS_Grid::GetDiskSum); }
DS_BUILTIN(F_DsGridGetDiskMax) { GridDiskStat(result, argc, args, &CDS_Grid::GetDiskMax); }
DS_BUILTIN(F_DsGridGetDiskMin) { GridDiskStat(result, argc, args, &CDS_Grid::GetDiskMin); }
DS_BUILTIN(F_DsGridGetDiskMean) { GridDiskStat(result, argc, args, &CDS_Grid::GetDiskMean); }
DS_BUILTIN(F_DsGridValueExists) { GridRegionSearch(result, argc, args, &CDS_Grid::ValueExists); }
DS_BUILTIN(F_DsGridValueX) { GridRegionSearch(result, argc, args, &CDS_Grid::ValueX); }
DS_BUILTIN(F_DsGridValueY) { GridRegionSearch(result, argc, args, &CDS_Grid::ValueY); }
DS_BUILTIN(F_DsGridValueDiskExists) { GridDiskSearch(result, argc, args, &CDS_Grid::ValueDiskExists); }
DS_BUILTIN(F_DsGridValueDiskX) { GridDiskSearch(result, argc, args, &CDS_Grid::ValueDiskX); }
DS_BUILTIN(F_DsGridValueDiskY) { GridDiskSearch(result, argc, args, &CDS_Grid::ValueDiskY); }

DS_BUILTIN(F_DsGridShuffle)
{
    ArgView a(argc, args, 1);
    if (CDS_Grid* grid = Lookup(g_grids, a)) grid->Shuffle();
}

DS_BUILTIN(F_DsGridWrite)
{
    ArgView a(argc, args, 1);
    // WriteText frees the text after copying it into the result, and leaves the result alone when
    // the grid produced no text.
    if (CDS_Grid* grid = Lookup(g_grids, a)) WriteText(result, grid);
}

DS_BUILTIN(F_DsGridRead)
{
    ArgView a(argc, args, 3);
    // The view covers three arguments although two are enough, so the real argc goes to ReadFlag
    // to tell whether a flag was passed. Two arguments give false; three give true only for a flag
    // above 0.
    if (CDS_Grid* grid = Lookup(g_grids, a)) grid->ReadFromString(a.S(1), ReadFlag(argc, a, false));
}

DS_BUILTIN(F_DsGridSort)
{
    ArgView a(argc, args, 3);
    // Sort takes a direction and not a bool: true becomes 1 and false becomes -1.
    if (CDS_Grid* grid = Lookup(g_grids, a)) grid->Sort(a.I32(1), a.B(2) ? 1 : -1);
}

// Registration follows the order of these rows, so moving one changes the registry order. The get
// and set rows name the checked functions; the release variants are absent because they come in
// only through DS_SetGridAccessMode.
const BuiltinRow kRows[] = {
    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", F_DsGridDestroy, 1},
    {"ds_grid_copy", F_DsGridCopy, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridWidth, 1},
    {"ds_grid_height", F_DsGridHeight, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_set", F_DsGridSet, 4},
    {"ds_grid_set_pre", F_DsGridSetPre, 4},
    {"ds_grid_set_post", F_DsGridSetPost, 4},
    {"ds_grid_add", F_DsGridAdd, 4},
    {"ds_grid_multiply", F_DsGridMultiply, 4},
    {"ds_grid_set_region", F_DsGridSetRegion, 6},
    {"ds_grid_add_region", F_DsGridAddRegion, 6},
    {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6},
    {"ds_grid_set_disk", F_DsGridSetDisk, 5},
    {"ds_grid_add_disk", F_DsGridAddDisk, 5},
    {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5},
    {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8},
    {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8},
    {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8},
    {"ds_grid_get", F_DsGridGet, 3},
    {"ds_grid_get_sum", F_DsGridGetSum, 5},
    {"ds_grid_get_max", F_DsGridGetMax, 5},
    {"ds_grid_get_min", F_DsGridGetMin, 5},
    {"ds_grid_get_mean", F_DsGridGetMean, 5},
    {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4},
    {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4},
    {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4},
    {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4},
    {"ds_grid_value_exists", F_DsGridValueExists, 6},
    {"ds_grid_value_x", F_DsGridValueX, 6},
    {"ds_grid_value_y", F_DsGridValueY, 6},
    {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5},
    {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5},
    {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_write", F_DsGridWrite, 1},
    {"ds_grid_read", F_DsGridRead, BuiltinArity(2).Or(3)},
    {"ds_grid_sort", F_DsGridSort, 3},
};

}  // namespace

// The count is worked out from the array, so a new row needs no change here.
void DSBuiltins::RegisterGrid() { RegisterRows(kRows, sizeof kRows / sizeof kRows[0]); }

// Switches ds_grid_get and ds_grid_set between their checked and release functions. The
// replacement goes by name, so both strings must match the names in kRows. ds_grid_set_pre,
// ds_grid_set_post and the other grid built-ins keep their messages in either mode.
void DS_SetGridAccessMode(bool withChecks)
{
    // The flag holds the opposite of the parameter and must change together with the two functions
    // below, or it would no longer tell which pair is in use.
    g_DSGridReleaseMode = !withChecks;
    Builtin_ReplaceFunction("ds_grid_get", withChecks ? F_DsGridGet : F_DsGridGetRelease);
    Builtin_ReplaceFunction("ds_grid_set", withChecks ? F_DsGridSet : F_DsGridSetRelease);
}
