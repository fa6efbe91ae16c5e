// The legacy tile built-ins on a running room: ids, list positions, the
// field getters and setters, the depth-wide operations with negative
// scales and edges, and the results of the id arrays.
#include <gmock/gmock.h>

#include "Background/Background_Main.h"
#include "Function/Function_Graphics.h"
#include "Room/Room_Run.h"
#include "library_calls.h"

namespace {

// Puts a fresh, empty room in the global RunRoom for each test, since the tile functions work on
// the running room, and restores the earlier one afterwards.
struct TileFunctions : ::testing::Test {
    CRoom* room = nullptr;
    CRoom* savedRoom = nullptr;
    ErrorOptions savedOptions;
    // The one background in the table after SetUp. Tests derive a missing id from it, such as back
    // + 5.
    int32_t back = -1;

    void SetUp() override
    {
        savedOptions = g_ErrorOptions;
        ClearErrors();
        Builtin_FreeAll();
        RegisterTileFunctions();
        Background_Clear();
        back = Background_AddEmpty();
        savedRoom = RunRoom;
        room = new CRoom;
        RunRoom = room;
    }
    void TearDown() override
    {
        // Put back before the delete, so that RunRoom does not point at a freed room in between.
        RunRoom = savedRoom;
        delete room;
        Background_Clear();
        Builtin_FreeAll();
        Error_Reset();
        g_ErrorOptions = savedOptions;
    }
    static void ClearErrors()
    {
        Error_Reset();
        g_ErrorOptions.headless = true;
    }
    static std::string LastError() { return Error_GetLastErrorText() ? Error_GetLastErrorText() : ""; }
    // Takes position, size and depth in a handy order and rearranges them for tile_add, which
    // wants background, left, top, width, height, x, y, depth. The result is the new tile's id, or
    // -1 if it was refused.
    double Add(double x, double y, double w, double h, double depth)
    {
        return CallReal("tile_add", {Real(back), Real(0), Real(0), Real(w), Real(h), Real(x), Real(y), Real(depth)});
    }
    static std::vector<double> Reals(const Val& v)
    {
        std::vector<double> out;
        if (v.v.Kind() != VALUE_ARRAY || !v.v.pArr || v.v.pArr->rowCount < 1) return out;
        for (int32_t i = 0; i < v.v.pArr->rows[0].length; ++i) out.push_back(v.v.pArr->rows[0].items[i].val);
        return out;
    }
};

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(TileFunctions, IdsCountUpAndSurviveDeletionOfEarlierTiles)
{
    // Declarators in one statement are evaluated from left to right, so a is surely added before b
    // and gets the lower id.
    const double a = Add(0, 0, 16, 16, 100), b = Add(32, 0, 16, 16, 100);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(CallReal("tile_get_count", {}), 2);
    CallBuiltin("tile_delete", {Real(a)});
    EXPECT_EQ(CallReal("tile_exists", {Real(a)}), 0);
    // List positions move up after a deletion while ids stay: b is now at position 0 under its old
    // id.
    EXPECT_EQ(CallReal("tile_get_id", {Real(0)}), b);
    // The count is one past the last position, which gives -1.
    EXPECT_EQ(CallReal("tile_get_id", {Real(CallReal("tile_get_count", {}))}), -1);
    EXPECT_EQ(CallReal("tile_get_x", {Real(b)}), 32);
}

TEST_F(TileFunctions, FieldsAreSetAndReadBack)
{
    const double t = Add(10, 20, 16, 8, 50);
    // Defaults of a new tile: white blend, full alpha, visible.
    EXPECT_EQ(CallReal("tile_get_blend", {Real(t)}), 0xFFFFFF);
    EXPECT_EQ(CallReal("tile_get_alpha", {Real(t)}), 1);
    EXPECT_EQ(CallReal("tile_get_visible", {Real(t)}), 1);
    CallBuiltin("tile_set_position", {Real(t), Real(5), Real(6)});
    // The four values differ, so a mix-up between left, top, width and height cannot go unnoticed.
    CallBuiltin("tile_set_region", {Real(t), Real(1), Real(2), Real(3), Real(4)});
    CallBuiltin("tile_set_scale", {Real(t), Real(2), Real(-1)});
    CallBuiltin("tile_set_blend", {Real(t), Real(0x123456)});
    CallBuiltin("tile_set_alpha", {Real(t), Real(0.5)});
    CallBuiltin("tile_set_visible", {Real(t), Real(0)});
    // No background 99 exists here, yet the number is stored and read back; tile_add, by contrast,
    // checks its background.
    CallBuiltin("tile_set_background", {Real(t), Real(99)});
    CallBuiltin("tile_set_depth", {Real(t), Real(-7)});
    const char* getters[] = {"tile_get_x",      "tile_get_y",      "tile_get_left",  "tile_get_top",
                             "tile_get_width",  "tile_get_height", "tile_get_depth", "tile_get_xscale",
                             "tile_get_yscale", "tile_get_blend",  "tile_get_alpha", "tile_get_background",
                             "tile_get_visible"};
    // Matched to the getters by position. The loop runs to the length of the getter list, so both
    // arrays must grow together.
    const double want[] = {5, 6, 1, 2, 3, 4, -7, 2, -1, 0x123456, 0.5, 99, 0};
    for (size_t i = 0; i < std::size(getters); ++i) EXPECT_EQ(CallReal(getters[i], {Real(t)}), want[i]) << getters[i];
}

TEST_F(TileFunctions, UnknownIdsAndBackgroundsAreReported)
{
    // A getter given an unknown id answers 0, which is also a valid x; only the error text tells
    // the two apart.
    EXPECT_EQ(CallReal("tile_get_x", {Real(424242)}), 0);
    EXPECT_THAT(LastError(), HasSubstr("Tile does not exist."));
    // Needed so that the empty text below proves tile_exists stays silent on an unknown id.
    ClearErrors();
    EXPECT_EQ(CallReal("tile_exists", {Real(424242)}), 0);
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(CallReal("tile_add", {Real(back + 5), Real(0), Real(0), Real(1), Real(1), Real(0), Real(0), Real(0)}),
              -1);
    EXPECT_THAT(LastError(), HasSubstr("Background does not exist."));
}

TEST_F(TileFunctions, IdArraysAndTheOneZeroOfAnEmptyDepth)
{
    EXPECT_EQ(CallBuiltin("tile_get_ids", {}).v.Kind(), VALUE_UNDEFINED) << "no tiles";
    EXPECT_EQ(CallBuiltin("tile_get_ids_at_depth", {Real(5)}).v.Kind(), VALUE_UNDEFINED) << "no tiles";
    // Depths 5, 6, 5 put a foreign tile between the two matches, so both the filter and the order
    // of the ids are tested.
    const double a = Add(0, 0, 8, 8, 5), b = Add(0, 0, 8, 8, 6), c = Add(0, 0, 8, 8, 5);
    EXPECT_THAT(Reals(CallBuiltin("tile_get_ids", {})), ElementsAre(a, b, c));
    EXPECT_THAT(Reals(CallBuiltin("tile_get_ids_at_depth", {Real(5)})), ElementsAre(a, c));
    // With tiles in the room but none at this depth the result is an array holding a single 0, not
    // undefined as in an empty room.
    EXPECT_THAT(Reals(CallBuiltin("tile_get_ids_at_depth", {Real(99)})), ElementsAre(0));
    EXPECT_EQ(CallBuiltin("tile_get_ids", {Real(1)}).v.Kind(), VALUE_UNDEFINED);
    EXPECT_THAT(LastError(), HasSubstr("Incorrect argument count"));
}

TEST_F(TileFunctions, LayerOperationsUseOrderedSpansAndNearestCentres)
{
    const double flipped = Add(100, 0, 32, 10, 1);
    CallBuiltin("tile_set_scale", {Real(flipped), Real(-1), Real(1)});  // spans 68..100
    // Both cover (14, 14). The centre of near is (15, 15) and that of wide (20, 20), so near wins
    // there although it was added later.
    const double wide = Add(0, 0, 40, 40, 1), near = Add(10, 10, 10, 10, 1), other = Add(0, 0, 40, 40, 2);
    struct Case {
        double x, y, want;
    } cases[] = {{70, 5, flipped}, {100, 5, -1}, {67.9, 5, -1}, {14, 14, near}, {2, 2, wide}, {20, 15, wide}};
    // Spans include their low edge side and leave out the high end: x = 100 misses flipped, and
    // (20, 15) falls past near's 10..20, leaving wide. At (2, 2) only wide is hit.
    for (const Case& c : cases)
        EXPECT_EQ(CallReal("tile_layer_find", {Real(1), Real(c.x), Real(c.y)}), c.want) << c.x << "," << c.y;
    // Depth comes first, then the offsets, which are added to each tile at that depth: (0, 0)
    // becomes (3, 4).
    CallBuiltin("tile_layer_shift", {Real(2), Real(3), Real(4)});
    EXPECT_EQ(CallReal("tile_get_x", {Real(other)}), 3);
    EXPECT_EQ(CallReal("tile_get_y", {Real(other)}), 4);
    CallBuiltin("tile_layer_hide", {Real(1)});
    EXPECT_EQ(CallReal("tile_get_visible", {Real(near)}), 0);
    EXPECT_EQ(CallReal("tile_get_visible", {Real(other)}), 1);
    CallBuiltin("tile_layer_show", {Real(1)});
    EXPECT_EQ(CallReal("tile_get_visible", {Real(near)}), 1);
    // Unlike tile_layer_find, this takes each tile under the point and not just the nearest.
    CallBuiltin("tile_layer_delete_at", {Real(1), Real(14), Real(14)});  // wide and near
    EXPECT_THAT(Reals(CallBuiltin("tile_get_ids", {})), ElementsAre(flipped, other));
    // The arguments are old depth, then new depth. Now both remaining tiles lie at depth 1, so the
    // next delete empties the room.
    CallBuiltin("tile_layer_depth", {Real(2), Real(1)});
    EXPECT_THAT(Reals(CallBuiltin("tile_get_ids", {})), ElementsAre(flipped, other)) << "depth changes keep the order";
    CallBuiltin("tile_layer_delete", {Real(1)});
    EXPECT_EQ(CallReal("tile_get_count", {}), 0);
}

}  // namespace
