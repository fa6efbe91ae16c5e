/*
 * Exercises CDS_Grid: storage, resizing, operations on regions and disks, statistics, searches,
 * sorting and shuffling. Tests fill a small grid with SetCell or Number, run an operation and
 * compare the text from ShowGrid, which lists the cells row by row. Statistics and searches answer
 * through a Val passed as their first argument. Cells lie in memory row by row, but those scans
 * run column by column, which decides the winner among equal cells. The release flag and the
 * random hook are global, so a test that changes one has to put it back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "Support/Support_DSCommon.h"
#include "Support/Support_DSGrid.h"
#include "runner/Support/ds_test_values.h"

namespace {

// Rows separated by "; ".
std::string ShowGrid(const CDS_Grid& g)
{
    std::string s;
    for (int32_t y = 0; y < g.height; ++y) {
        if (y) s += "; ";
        for (int32_t x = 0; x < g.width; ++x) s += (x ? " " : "") + Show(g.Cell(x, y));
    }
    return s;
}

// A grid whose cells are the numbers 0, 1, 2 ... in memory order.
void Number(CDS_Grid& g)
{
    // In a grid 3 wide, cell (x, y) gets y * 3 + x, so (1, 1) holds 4.
    for (int32_t i = 0; i < g.width * g.height; ++i) RValue_SetReal(&g.cells[i], i);
}

TEST(DsGrid, CellsAreStoredRowByRow)
{
    CDS_Grid g(3, 2);
    g.SetCell(2, 1, Real(7).p());
    // Index 5 is y * width + x = 1 * 3 + 2.
    EXPECT_EQ(Show(&g.cells[5]), "7");
    EXPECT_EQ(ShowGrid(g), "0 0 0; 0 0 7");
    g.SetCell(3, 0, Real(1).p());  // outside: nothing
    g.SetCell(-1, 0, Real(1).p());
    EXPECT_EQ(ShowGrid(g), "0 0 0; 0 0 7");
    EXPECT_EQ(g.Cell(3, 0), nullptr);
    EXPECT_EQ(g.Cell(0, -1), nullptr);
}

TEST(DsGrid, SizesAreChecked)
{
    // One negative side makes both sides 0, not just the bad one.
    CDS_Grid negative(-1, 5);
    EXPECT_EQ(negative.width, 0);
    EXPECT_EQ(negative.height, 0);
    EXPECT_EQ(negative.cells, nullptr);

    CDS_Grid g(2, 2);
    g.SetCell(0, 0, Str("keep").p());
    EXPECT_FALSE(g.SetSize(-2, 2));
    // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits and look like an empty grid.
    EXPECT_FALSE(g.SetSize(65536, 65536));  // more cells than a 32-bit count
    EXPECT_FALSE(g.Resize(INT32_MAX, 2));
    EXPECT_FALSE(g.Resize(2, -1));
    // The four refused calls left both the size and the cells as they were.
    EXPECT_EQ(ShowGrid(g), "'keep' 0; 0 0");

    // A zero size is a size: no cells, but the other side is kept.
    EXPECT_TRUE(g.SetSize(0, 5));
    EXPECT_EQ(g.width, 0);
    EXPECT_EQ(g.height, 5);
    EXPECT_EQ(g.cells, nullptr);
}

TEST(DsGrid, ResizeKeepsCellsByColumnAndRow)
{
    CDS_Grid g(2, 2);
    Number(g);  // 0 1; 2 3
    // A cell keeps its (x, y), not its index. Going back to more rows afterwards gives zeros: the
    // 2 and 3 of the cut row are gone for good.
    ASSERT_TRUE(g.Resize(3, 1));
    EXPECT_EQ(ShowGrid(g), "0 1 0");
    ASSERT_TRUE(g.Resize(2, 3));
    EXPECT_EQ(ShowGrid(g), "0 1; 0 0; 0 0");
}

// One operation on one cell: cell is the value before, value the operand, and expected the text
// that Show gives afterwards.
struct CellOpCase {
    int op;
    Val cell;
    Val value;
    const char* expected;
};

TEST(DsGrid, CellOperations)
{
    const std::string longA(2000, 'a'), longB(1500, 'b');
    // Add joins two strings and sums two numbers, but with one of each the operand replaces the
    // cell. Multiply changes the cell only when both are numbers. Sums come out as reals, so 3
    // plus int32 4 shows "7", not "i7". Operation 7 matches no case and leaves the cell alone.
    const CellOpCase cases[] = {
        {DS_GRID_OP_SET, Real(1), Str("s"), "'s'"},
        {DS_GRID_OP_ADD, Str("ab"), Str("cd"), "'abcd'"},
        {DS_GRID_OP_ADD, Str("ab"), Real(5), "5"},
        {DS_GRID_OP_ADD, Real(3), Str("x"), "'x'"},
        {DS_GRID_OP_ADD, Real(3), I32(4), "7"},
        {DS_GRID_OP_ADD, Bool(true), Real(1), "2"},
        {DS_GRID_OP_MULTIPLY, Str("ab"), Real(2), "'ab'"},
        {DS_GRID_OP_MULTIPLY, Real(2), Str("ab"), "2"},
        {DS_GRID_OP_MULTIPLY, Real(3), Real(4), "12"},
        {7, Real(3), Real(4), "3"},
    };
    for (const CellOpCase& c : cases) {
        // Works on a copy, so the failure message can still show the value before the operation.
        Val cell = c.cell;
        DS_GridCellOp(c.op, cell.p(), c.value.p());
        EXPECT_EQ(Show(cell), c.expected) << c.op << " " << Show(c.cell) << " " << Show(c.value);
    }
    // Long texts join in full.
    Val cell = Str(longA);
    // The joined text has 3500 characters, so a shorter fixed buffer would show up here.
    DS_GridCellOp(DS_GRID_OP_ADD, cell.p(), Str(longB).p());
    EXPECT_EQ(std::string(RValue_StringText(cell.p())), longA + longB);
    // A cell joined with itself.
    CDS_Grid g(1, 1);
    g.SetCell(0, 0, Str("ab").p());
    // The operand and the target are the same slot, so the old text has to be read before it is
    // replaced.
    g.OperateGridRegion(DS_GRID_OP_ADD, &g, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(ShowGrid(g), "'abab'");
}

TEST(DsGrid, OperateCellOutsideWritesTheConsoleLine)
{
    CDS_Grid g(2, 3);
    // The 4 is only a number for the message here. x = 2 is the first column outside a grid of
    // width 2.
    const std::string text =
        ConsoleText([&] { g.OperateCell(4, DS_GRID_OP_SET, 2, 0, Real(1).p()); });
    EXPECT_EQ(text, "Grid 4, index out of bounds writing [2,0] - size is [2,3]\n");
    EXPECT_EQ(ShowGrid(g), "0 0; 0 0; 0 0");
    g.OperateCell(4, DS_GRID_OP_ADD, 1, 2, Real(5).p());
    EXPECT_EQ(ShowGrid(g), "0 0; 0 0; 0 5");
}

TEST(DsGrid, RegionsAreCutAndCornersMayBeSwapped)
{
    struct RegionCase {
        int x1, y1, x2, y2;
        const char* expected;
    };
    // Both corners belong to the region, so (0, 0) to (1, 1) is four cells. A region wholly
    // outside selects nothing and is not pulled onto the nearest edge cell. With the INT32_MIN to
    // INT32_MAX case, a width taken before cutting would overflow.
    const RegionCase cases[] = {
        {0, 0, 1, 1, "1 1 0; 1 1 0; 0 0 0"},
        {1, 1, 0, 0, "1 1 0; 1 1 0; 0 0 0"},
        {-5, -5, 1, 1, "1 1 0; 1 1 0; 0 0 0"},
        {2, 2, 10, 10, "0 0 0; 0 0 0; 0 0 1"},
        {5, 5, 10, 10, "0 0 0; 0 0 0; 0 0 0"},
        {INT32_MIN, 0, INT32_MAX, 0, "1 1 1; 0 0 0; 0 0 0"},
    };
    for (const RegionCase& c : cases) {
        CDS_Grid g(3, 3);
        g.OperateRegion(DS_GRID_OP_SET, c.x1, c.y1, c.x2, c.y2, Real(1).p());
        EXPECT_EQ(ShowGrid(g), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST(DsGrid, DiskCoversCellsWithinTheRadius)
{
    CDS_Grid g(3, 3);
    // The edge counts: (1, 0) lies at distance 1 and is set, while (1, 1) at about 1.41 is not.
    g.OperateDisk(DS_GRID_OP_SET, 0, 0, 1, Real(1).p());
    EXPECT_EQ(ShowGrid(g), "1 1 0; 1 0 0; 0 0 0");
    // Half a cell reaches only the centre, which goes from 0 to 2.
    g.OperateDisk(DS_GRID_OP_ADD, 1, 1, 0.5, Real(2).p());
    EXPECT_EQ(ShowGrid(g), "1 1 0; 1 2 0; 0 0 0");
    // Nothing for a NaN centre or radius, or a disk outside.
    g.OperateDisk(DS_GRID_OP_SET, std::nan(""), 1, 1, Real(9).p());
    g.OperateDisk(DS_GRID_OP_SET, 1, 1, std::nan(""), Real(9).p());
    g.OperateDisk(DS_GRID_OP_SET, 100, 100, 2, Real(9).p());
    // Centres this large do not fit an int, and converting them unchecked is undefined behaviour
    // in C++.
    g.OperateDisk(DS_GRID_OP_SET, 1e300, -1e300, 1e10, Real(9).p());
    EXPECT_EQ(ShowGrid(g), "1 1 0; 1 2 0; 0 0 0");
}

TEST(DsGrid, GridRegionCopyWithinOneGridReadsFirst)
{
    CDS_Grid g(4, 1);
    for (int x = 0; x < 4; ++x) g.SetCell(x, 0, Str(std::string(1, static_cast<char>('a' + x))).p());
    // Moves cells 0 and 1 one step right. Copying left to right in place would read the 'a' just
    // written and give 'a' 'a' 'a' 'd'.
    g.OperateGridRegion(DS_GRID_OP_SET, &g, 0, 0, 1, 0, 1, 0);
    EXPECT_EQ(ShowGrid(g), "'a' 'a' 'b' 'd'");
    // The mirror case: copying right to left in place would give 'a' 'd' 'd' 'd'.
    g.OperateGridRegion(DS_GRID_OP_SET, &g, 2, 0, 3, 0, 1, 0);  // moving left
    EXPECT_EQ(ShowGrid(g), "'a' 'b' 'd' 'd'");
}

TEST(DsGrid, GridRegionCutsAtTheDestinationEdges)
{
    CDS_Grid source(3, 3);
    Number(source);  // 0 1 2; 3 4 5; 6 7 8
    struct Case {
        int x1, y1, x2, y2, xpos, ypos;
        const char* expected;
    };
    // The first cell of the region lands on (xpos, ypos), so at (-1, -1) the source's (1, 1), a 4,
    // becomes cell (0, 0). The region is cut to the source before it is placed: with corners at
    // -10 and 10, source row 0 still lands on row 2. Positions at the int limits must not wrap
    // back into the grid.
    const Case cases[] = {
        {0, 0, 2, 2, 1, 1, "0 0 0; 0 0 1; 0 3 4"},
        {0, 0, 2, 2, -1, -1, "4 5 0; 7 8 0; 0 0 0"},
        {2, 2, 0, 0, 0, 0, "0 1 2; 3 4 5; 6 7 8"},
        {0, 0, 2, 2, INT32_MAX, 0, "0 0 0; 0 0 0; 0 0 0"},
        {0, 0, 2, 2, INT32_MIN, INT32_MIN, "0 0 0; 0 0 0; 0 0 0"},
        {-10, -10, 10, 10, 0, 2, "0 0 0; 0 0 0; 0 1 2"},
    };
    for (const Case& c : cases) {
        CDS_Grid g(3, 3);
        g.OperateGridRegion(DS_GRID_OP_SET, &source, c.x1, c.y1, c.x2, c.y2, c.xpos, c.ypos);
        EXPECT_EQ(ShowGrid(g), c.expected) << c.xpos << "," << c.ypos;
    }
    CDS_Grid g(3, 3);
    g.Clear(Real(1).p());
    // Only row 0 is multiplied: 1 * 0, 1 * 1 and 1 * 2.
    g.OperateGridRegion(DS_GRID_OP_MULTIPLY, &source, 0, 0, 2, 0, 0, 0);
    EXPECT_EQ(ShowGrid(g), "0 1 2; 1 1 1; 1 1 1");
}

TEST(DsGrid, Statistics)
{
    CDS_Grid g(3, 1);
    g.SetCell(0, 0, Real(2).p());
    g.SetCell(1, 0, Real(4).p());
    g.SetCell(2, 0, Str("x").p());
    Val out;
    // The mean leaves the string out of both the sum and the count: (2 + 4) / 2 = 3.
    g.GetMean(out.p(), 0, 0, 2, 0);
    EXPECT_EQ(Show(out), "3");
    g.GetDiskMean(out.p(), 1, 0, 1);
    EXPECT_EQ(Show(out), "3");
    g.GetDiskSum(out.p(), 1, 0, 1);
    EXPECT_EQ(Show(out), "6");  // the string is skipped
    // Unlike the means and the disk sum, the region sum does not skip strings, so one unreadable
    // text turns the whole result into NaN.
    g.GetSum(out.p(), 0, 0, 2, 0);
    EXPECT_TRUE(std::isnan(out.v.val));  // "x" read as a real argument
    g.GetSum(out.p(), 0, 0, 1, 0);
    EXPECT_EQ(Show(out), "6");

    // Empty areas: sums and means 0, maximum and minimum leave out alone.
    out = Str("untouched");
    g.GetMax(out.p(), 5, 5, 6, 6);
    g.GetDiskMin(out.p(), 50, 50, 1);
    EXPECT_EQ(Show(out), "'untouched'");
    g.GetMean(out.p(), 5, 5, 6, 6);
    EXPECT_EQ(Show(out), "0");
    g.GetSum(out.p(), 5, 5, 6, 6);
    EXPECT_EQ(Show(out), "0");
}

TEST(DsGrid, ExtremesGoToTheFirstCell)
{
    CDS_Grid g(2, 1);
    // Real 1 and int32 1 compare equal and the first one is kept. Otherwise the result would show
    // as "i1".
    g.SetCell(0, 0, Real(1).p());
    g.SetCell(1, 0, I32(1).p());
    Val out;
    g.GetMax(out.p(), 0, 0, 1, 0);
    EXPECT_EQ(Show(out), "1");
    g.GetMin(out.p(), 0, 0, 1, 0);
    EXPECT_EQ(Show(out), "1");

    // Column by column: (0, 1) comes before (1, 0).
    CDS_Grid h(2, 2);
    // The two values differ by less than the comparison precision and count as equal, so the one
    // met first wins. A scan row by row would return 5.
    h.SetCell(1, 0, Real(5).p());
    h.SetCell(0, 1, Real(5.000000001).p());
    h.GetMax(out.p(), 0, 0, 1, 1);
    EXPECT_EQ(Show(out), "5.000000001");
}

TEST(DsGrid, MixedStringWarnings)
{
    struct Case {
        bool release;
        bool max;
        Val first, second;
        const char* result;
        bool warns;
    };
    // A string counts as greater than a number. With the flag off, the maximum warns when a string
    // follows a number but not the other way round. With it on, the string-first order warns as
    // well. The minimum warns here with either flag.
    const Case cases[] = {
        {false, true, Real(1), Str("a"), "'a'", true},
        {false, true, Str("a"), Real(1), "'a'", false},
        {true, true, Str("a"), Real(1), "'a'", true},
        {false, false, Real(1), Str("a"), "1", true},
        {true, false, Real(1), Str("a"), "1", true},
        {false, false, Real(1), Real(2), "1", false},
    };
    for (const Case& c : cases) {
        // GetMax depends on this global flag, so it is set before the call.
        g_DSGridReleaseMode = c.release;
        CDS_Grid g(2, 1);
        g.SetCell(0, 0, c.first.p());
        g.SetCell(1, 0, c.second.p());
        Val out;
        const std::string text = ConsoleText([&] {
            if (c.max) {
                g.GetMax(out.p(), 0, 0, 1, 0);
            } else {
                g.GetMin(out.p(), 0, 0, 1, 0);
            }
        });
        EXPECT_EQ(Show(out), c.result);
        const char* line = c.max
            ? "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"
            : "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n";
        EXPECT_EQ(text, c.warns ? line : "") << c.release << c.max << Show(c.first) << Show(c.second);
    }
    // Failed EXPECT checks do not leave the test, so this reset still runs after one.
    g_DSGridReleaseMode = false;

    CDS_Grid g(2, 1);
    // Cell (0, 0) keeps its initial number 0, so the disk of radius 1 round it holds a number and
    // a string.
    g.SetCell(1, 0, Str("a").p());
    Val out;
    EXPECT_EQ(ConsoleText([&] { g.GetDiskMin(out.p(), 0, 0, 1); }),
              "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
    EXPECT_EQ(ConsoleText([&] { g.GetDiskMax(out.p(), 0, 0, 1); }),
              "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
}

TEST(DsGrid, SearchesFindTheFirstCellColumnByColumn)
{
    CDS_Grid g(3, 3);
    g.SetCell(2, 0, Str("v").p());
    g.SetCell(1, 2, Str("v").p());
    Val out;
    g.ValueExists(out.p(), 0, 0, 2, 2, Str("v").p());
    EXPECT_EQ(Show(out), "1");
    // Column 1 is scanned before column 2, so (1, 2) is found before (2, 0), though row order
    // would meet (2, 0) first.
    g.ValueX(out.p(), 0, 0, 2, 2, Str("v").p());
    EXPECT_EQ(Show(out), "1");
    g.ValueY(out.p(), 0, 0, 2, 2, Str("v").p());
    EXPECT_EQ(Show(out), "2");
    // Leaving out row 2 drops the match at (1, 2), so the one at (2, 0) is found.
    g.ValueX(out.p(), 0, 0, 2, 1, Str("v").p());
    EXPECT_EQ(Show(out), "2");
    // Without a match the position searches give -1, while ValueExists gives 0.
    g.ValueY(out.p(), 0, 0, 0, 2, Str("v").p());
    EXPECT_EQ(Show(out), "-1");
    g.ValueExists(out.p(), 0, 0, 0, 2, Str("v").p());
    EXPECT_EQ(Show(out), "0");
    g.ValueDiskX(out.p(), 2, 0, 0.5, Str("v").p());
    EXPECT_EQ(Show(out), "2");
    g.ValueDiskY(out.p(), 2, 0, 0.5, Str("v").p());
    EXPECT_EQ(Show(out), "0");
    // This disk covers (0, 0), (1, 0) and (0, 1), none of which holds "v".
    g.ValueDiskExists(out.p(), 0, 0, 1, Str("v").p());
    EXPECT_EQ(Show(out), "0");
}

TEST(DsGrid, SortMovesWholeRowsAndKeepsEqualRowsInOrder)
{
    // Column 0 holds the keys, column 1 the original row number.
    auto make = [](std::vector<Val> keys) {
        // The caller owns the grid and deletes it.
        auto* g = new CDS_Grid(2, static_cast<int32_t>(keys.size()));
        for (int32_t y = 0; y < g->height; ++y) {
            g->SetCell(0, y, keys[static_cast<size_t>(y)].p());
            g->SetCell(1, y, Real(y).p());
        }
        return g;
    };
    // The 1 and 1.000000001 are equal under the precision, as are the two 2s. Their row numbers
    // show that equal rows keep their order in both directions: 0 before 3 and 2 before 4.
    // CDS_List::Sort differs, as it reverses equal runs when descending.
    const std::vector<Val> keys = {Real(2), Str("a"), Real(1), Real(2), Real(1.000000001), Real(0)};
    CDS_Grid* up = make(keys);
    up->Sort(0, 1);
    EXPECT_EQ(ShowGrid(*up), "0 5; 1 2; 1.000000001 4; 2 0; 2 3; 'a' 1");
    delete up;
    CDS_Grid* down = make(keys);
    down->Sort(0, -1);
    EXPECT_EQ(ShowGrid(*down), "'a' 1; 2 0; 2 3; 1 2; 1.000000001 4; 0 5");
    // A column outside the grid changes nothing.
    down->Sort(2, 1);
    down->Sort(-1, 1);
    EXPECT_EQ(ShowGrid(*down), "'a' 1; 2 0; 2 3; 1 2; 1.000000001 4; 0 5");
    delete down;

    // NaN keys and arrays do not break it: every row is still there once.
    Val arr;
    RValue_SetNewArray(arr.p());
    CDS_Grid* odd = make({Real(std::nan("")), arr, Real(1), Real(std::nan("")), Str("z"), Real(0)});
    odd->Sort(0, 1);
    std::vector<int> seen(6, 0);
    // Column 1 still names the original row, so a lost row would count 0 and a doubled one 2. The
    // order itself is not checked, since NaN has no proper place in it.
    for (int32_t y = 0; y < 6; ++y) seen[static_cast<size_t>(odd->Cell(1, y)->val)]++;
    for (int n : seen) EXPECT_EQ(n, 1);
    delete odd;
}

// The hook takes only a range, so its script and its record of calls live in globals, which each
// use has to reset.
std::vector<int32_t> g_ranges;
std::vector<int32_t> g_script;
size_t g_next = 0;
int32_t Scripted(int32_t range)
{
    g_ranges.push_back(range);
    // Past the end of the script each draw is 0, so the remaining swaps exchange (0, 0) with
    // itself.
    return g_next < g_script.size() ? g_script[g_next++] : 0;
}

TEST(DsGrid, ShuffleDrawsTwoColumnsThenTwoRows)
{
    g_ranges.clear();
    g_script = {0, 1, 0, 1};  // swaps (0, 0) and (1, 1), then (0, 0) with itself
    g_next = 0;
    DS_SetRandomHook(Scripted);
    CDS_Grid g(3, 2);
    Number(g);  // 0 1 2; 3 4 5
    g.Shuffle();
    DS_SetRandomHook(nullptr);
    EXPECT_EQ(ShowGrid(g), "4 1 2; 3 0 5");
    // 8 swaps for each of the 6 cells, with 4 draws a swap, make 192.
    ASSERT_EQ(g_ranges.size(), 3u * 2u * 8u * 4u);
    // Each group of four asks twice for a column (range 3) and then twice for a row (range 2).
    for (size_t i = 0; i < g_ranges.size(); ++i) EXPECT_EQ(g_ranges[i], i % 4 < 2 ? 3 : 2) << i;

    g_ranges.clear();
    DS_SetRandomHook(Scripted);
    // Four rows but no columns: there is no cell to draw, so the hook must not be called.
    CDS_Grid empty(0, 4);
    empty.Shuffle();
    DS_SetRandomHook(nullptr);
    EXPECT_TRUE(g_ranges.empty());
}

TEST(DsGrid, CopyAndClear)
{
    CDS_Grid source(2, 1);
    source.SetCell(0, 0, Str("a").p());
    CDS_Grid copy(5, 5);
    // The copy takes over the source's 2 by 1 size as well as its cells.
    copy.Copy(&source);
    EXPECT_EQ(ShowGrid(copy), "'a' 0");
    // Releasing the old cells before reading the source would lose them here.
    copy.Copy(&copy);
    EXPECT_EQ(ShowGrid(copy), "'a' 0");
    copy.Clear(Str("c").p());
    EXPECT_EQ(ShowGrid(copy), "'c' 'c'");
    // The value lies in a cell that Clear overwrites, so it has to outlive that write.
    copy.Clear(copy.Cell(0, 0));
    EXPECT_EQ(ShowGrid(copy), "'c' 'c'");
}

}  // namespace
