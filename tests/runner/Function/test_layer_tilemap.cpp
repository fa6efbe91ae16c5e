// The tile data word and the tilemap built-ins: the word's bits and how the
// tile_* members take it apart; tilemaps made, read and written by cell and
// by room position (edges, negatives, the layer offsets); the masks applied
// when a word is tested but never when it is stored; sizes refused; and the
// reports of each member.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layer_calls.h"
#include "tileset_archive.h"

namespace {

using LayerTilemaps = LayerCalls;

// These are bits 28, 29 and 30 of the tile word. They are doubles because the built-ins take and
// return numbers that way; powers of two this size are exact, so they can be added to an index and
// compared for equality.
constexpr double kMirror = 268435456, kFlip = 536870912, kRotate = 1073741824;

// Each row calls one member with plain numbers, so a new case needs only a line in the table. No
// layer or tilemap is made, because these members work on the word alone.
TEST_F(LayerTilemaps, TheTileWordIsTakenApartBitByBit)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
    };
    // The index is read from the low 19 bits, 0x7ffff. Setting an index clears the old one and
    // keeps the flags: kFlip + 9 with index 1 becomes kFlip + 1. The new index goes in whole, so
    // 0x80000 lands on bit 19, which reading the index then ignores. Emptying a tile likewise
    // clears only the index.
    const std::vector<Case> cases = {
        {"tile_set_flip", {0, 1}, kFlip},
        {"tile_set_flip", {kFlip, 0}, 0},
        {"tile_set_flip", {0, 0.5}, 0},  // not above 0.5
        {"tile_set_mirror", {5, 1}, kMirror + 5},
        {"tile_set_rotate", {kRotate + 3, 0}, 3},
        {"tile_set_index", {0x7ffff, 5}, 5},
        {"tile_set_index", {kFlip + 9, 1}, kFlip + 1},
        {"tile_set_index", {0, 0x80000}, 0x80000},  // the index is not masked
        {"tile_get_index", {0x80000}, 0},
        {"tile_get_index", {kMirror + 0x7ffff}, 0x7ffff},
        {"tile_get_empty", {kMirror}, 1},  // a mirrored empty cell is empty
        {"tile_get_empty", {1}, 0},
        {"tile_get_mirror", {kMirror}, 1},
        {"tile_get_flip", {kMirror}, 0},
        {"tile_get_rotate", {kRotate + kFlip}, 1},
        {"tile_set_empty", {kFlip + 77}, kFlip},
        // Bit 31 set: the word reads back as a negative number.
        {"tile_set_empty", {-2147483647.0 - 1 + 5}, -2147483648.0},
    };
    for (const Case& c : cases) {
        std::vector<Val> args;
        for (double d : c.args) args.push_back(N(d));
        EXPECT_EQ(R(c.name, args), c.result) << c.name << "(" << c.args[0] << ")";
    }
    // A call without arguments gives -1 and an error. The text has a tilemap_ prefix that the
    // called name lacks, so it must be matched exactly as written.
    EXPECT_EQ(R("tile_get_flip", {}), -1);
    EXPECT_EQ(TakeError(), "tilemap_tile_get_flip() - wrong number of arguments");
}

TEST_F(LayerTilemaps, CellsHoldTheWordAsWrittenAndTheMasksOnlyFilterTheIndexTest)
{
    TilesetArchive tiles;
    // The checks below rest on these numbers: tiles are 16 wide, index 7 is accepted and index 8
    // is the first one refused.
    const int32_t set = tiles.Make(16, 16, 4, 8);
    R("layer_create", {N(0), Str("Ground")});
    // The layer was created as "Ground" and is found as "ground", so the lookup by name ignores
    // case. The id is asserted because every later call uses it.
    const double map = R("layer_tilemap_create", {Str("ground"), N(0), N(0), N(set), N(4), N(3)});
    ASSERT_GE(map, 0);
    EXPECT_EQ(R("tilemap_get_width", {N(map)}), 4);
    EXPECT_EQ(R("tilemap_get_height", {N(map)}), 3);
    EXPECT_EQ(R("tilemap_get_tileset", {N(map)}), set);
    EXPECT_EQ(R("tilemap_get_tile_width", {N(map)}), 16);
    // A new map's own mask leaves out only bit 31, and its cells start as 0. Cell (3,2) is the
    // last one of a map of 4 by 3.
    EXPECT_EQ(R("tilemap_get_mask", {N(map)}), 0x7fffffff);
    EXPECT_EQ(R("tilemap_get", {N(map), N(3), N(2)}), 0);

    // The flip bit does not count towards the index: the word is tested as tile 7 and fits, yet it
    // is stored with the flag.
    EXPECT_EQ(CallBuiltin("tilemap_set", {N(map), N(kFlip + 7), N(3), N(2)}).v.val, 1);
    EXPECT_EQ(R("tilemap_get", {N(map), N(3), N(2)}), kFlip + 7);
    // Bit 31 is kept when stored and read back unsigned.
    CallBuiltin("tilemap_set", {N(map), N(-2147483647.0 - 1 + 2), N(0), N(0)});
    EXPECT_EQ(R("tilemap_get", {N(map), N(0), N(0)}), 2147483650.0);

    // Captures the console up to the comparison below, where a single line is expected. That
    // proves the refused index is reported, while the write and the read outside the map stay
    // silent there.
    ConsoleCapture console;
    // Index 8 is past the tile set; masked to 0 by the map's own mask it fits.
    EXPECT_EQ(CallBuiltin("tilemap_set", {N(map), N(8), N(1), N(1)}).v.val, 0);
    R("tilemap_set_mask", {N(map), N(0x7)});
    EXPECT_EQ(CallBuiltin("tilemap_set", {N(map), N(8), N(1), N(1)}).v.val, 1);
    EXPECT_EQ(R("tilemap_get", {N(map), N(1), N(1)}), 8);  // stored unmasked
    // The map's mask is put back so that the global mask alone decides the next write: 12 & 3 is
    // 0, which fits. With 0x7 still set, 12 & 7 = 4 would fit as well and the global mask would go
    // untested.
    R("tilemap_set_mask", {N(map), N(0x7fffffff)});
    R("tilemap_set_global_mask", {N(0x3)});
    EXPECT_EQ(R("tilemap_get_global_mask"), 3);
    EXPECT_EQ(CallBuiltin("tilemap_set", {N(map), N(12), N(1), N(1)}).v.val, 1);
    // A cell one past the last column: false, silently.
    EXPECT_EQ(CallBuiltin("tilemap_set", {N(map), N(1), N(4), N(0)}).v.val, 0);
    EXPECT_EQ(R("tilemap_get", {N(map), N(-1), N(0)}), -1);
    EXPECT_EQ(console.Text(), "tilemap_set() - tile index outside tile set size\n");

    // Clearing writes the given word, flags included, to the cells. Cell (2,1) is looked at
    // because nothing above wrote to it.
    R("tilemap_clear", {N(map), N(kMirror + 1)});
    EXPECT_EQ(R("tilemap_get", {N(map), N(2), N(1)}), kMirror + 1);
    // A tile set index that names no tile set: any word is stored.
    R("tilemap_tileset", {N(map), N(99)});
    EXPECT_EQ(CallBuiltin("tilemap_set", {N(map), N(0x7ffff), N(0), N(0)}).v.val, 1);
    EXPECT_EQ(R("tilemap_get_tile_width", {N(map)}), -1);
    EXPECT_EQ(TakeError(), "tilemap_get_tile_width() - could not find tileset for this map");
}

// The map's left edge is the layer's x plus its own, 16 + 16 = 32. Four columns and two rows of 16
// then cover x from 32 up to 96 and y from 0 up to 32, both upper ends excluded.
TEST_F(LayerTilemaps, RoomPositionsMapToCellsThroughTheLayerOffsets)
{
    TilesetArchive tiles;
    const int32_t set = tiles.Make(16, 16, 4, 8);
    const double layer = R("layer_create", {N(0), Str("l")});
    R("layer_x", {N(layer), N(16)});
    const double map = R("layer_tilemap_create", {N(layer), N(16), N(0), N(set), N(4), N(2)});
    struct Case {
        double x, y;
        double column, row;
    };
    // Being outside on one axis gives -1 for both column and row, as at (40, 32). A position just
    // below zero, such as y = -0.01, must not be cut to row 0, which plain truncation would do.
    const Case cases[] = {
        {31.9, 0, -1, -1}, {32, 0, 0, 0}, {47.99, 15.99, 0, 0}, {48, 16, 1, 1},
        {95.99, 31.99, 3, 1}, {96, 0, -1, -1},  // the right edge is outside
        {40, -0.01, -1, -1}, {40, 32, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(R("tilemap_get_cell_x_at_pixel", {N(map), N(c.x), N(c.y)}), c.column) << c.x << "," << c.y;
        EXPECT_EQ(R("tilemap_get_cell_y_at_pixel", {N(map), N(c.x), N(c.y)}), c.row) << c.x << "," << c.y;
    }
    // (50 - 32) / 16 = 1.125 and 20 / 16 = 1.25, so this writes cell (1,1). The read at (63.9, 31)
    // falls in the same cell.
    EXPECT_EQ(CallBuiltin("tilemap_set_at_pixel", {N(map), N(5), N(50), N(20)}).v.val, 1);
    EXPECT_EQ(R("tilemap_get", {N(map), N(1), N(1)}), 5);
    EXPECT_EQ(R("tilemap_get_at_pixel", {N(map), N(63.9), N(31)}), 5);
    EXPECT_EQ(R("tilemap_get_at_pixel", {N(map), N(96), N(0)}), -1);
    EXPECT_EQ(CallBuiltin("tilemap_set_at_pixel", {N(map), N(5), N(10), N(0)}).v.val, 0);

    ConsoleCapture console;
    EXPECT_EQ(CallBuiltin("tilemap_set_at_pixel", {N(map), N(8), N(50), N(20)}).v.val, 0);
    EXPECT_EQ(console.Text(), "tilemap_set_at_pixel() - tile index outside tile set count\n");
    // Without a tile set there is no tile size to divide by, so the read fails with an error. The
    // value is -1 as for a position outside, and only the error tells the two apart.
    R("tilemap_tileset", {N(map), N(-1)});
    EXPECT_EQ(R("tilemap_get_at_pixel", {N(map), N(50), N(20)}), -1);
    EXPECT_EQ(TakeError(), "tilemap_get_at_pixel() - could not find tileset for this map");
}

TEST_F(LayerTilemaps, SizesThatAreNotPositiveMakeNoCellsAndHugeOnesAreRefused)
{
    const double layer = R("layer_create", {N(0), Str("l")});
    // Both maps get a valid id although they have no cells; the failure comes later, when a member
    // needs a cell.
    const double empty = R("layer_tilemap_create", {N(layer), N(0), N(0), N(0), N(0), N(5)});
    const double negative = R("layer_tilemap_create", {N(layer), N(0), N(0), N(0), N(-4), N(-4)});
    ASSERT_GE(empty, 0);
    ASSERT_GE(negative, 0);
    ConsoleCapture console;
    EXPECT_EQ(CallBuiltin("tilemap_set", {N(empty), N(1), N(0), N(0)}).v.val, 0);
    EXPECT_EQ(console.Text(), "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    // Each side has to be checked by itself, because -4 times -4 is 16 and would pass a test of
    // the product.
    EXPECT_EQ(R("tilemap_get", {N(negative), N(0), N(0)}), -1);
    EXPECT_EQ(TakeError(), "tilemap_get() - tilemap element corrupted");
    R("tilemap_clear", {N(negative), N(1)});
    EXPECT_EQ(TakeError(), "tilemap_clear() - tilemap element corrupted");

    // 65536 x 65536 cells would wrap a 32-bit product to 0.
    const int32_t elements = room->elementMap.Count();
    EXPECT_EQ(R("layer_tilemap_create", {N(layer), N(0), N(0), N(0), N(65536), N(65536)}), -1);
    EXPECT_EQ(TakeError(), "layer_tilemap_create() - tilemap too large");
    // This product wraps too, but to 2147483645, a positive number that a check for zero or less
    // would let through. The element count then shows that neither refusal left an element in the
    // room.
    EXPECT_EQ(R("layer_tilemap_create", {N(layer), N(0), N(0), N(0), N(2147483647), N(3)}), -1);
    EXPECT_EQ(room->elementMap.Count(), elements);
}

TEST_F(LayerTilemaps, TilemapMembersNeedATilemap)
{
    // The sprite and the tilemap are elements of the same layer, so finding an element by its id
    // is not enough: the members must also check its kind.
    const double layer = R("layer_create", {N(0), Str("Stuff")});
    const double sprite = R("layer_sprite_create", {N(layer), N(0), N(0), N(0)});
    const double map = R("layer_tilemap_create", {N(layer), N(3), N(4), N(0), N(2), N(2)});
    // A sprite element counts as a missing tilemap.
    EXPECT_EQ(R("tilemap_get_x", {N(sprite)}), -1);
    R("tilemap_x", {N(sprite), N(50)});
    R("tilemap_x", {N(map), N(50)});
    EXPECT_EQ(R("tilemap_get_x", {N(map)}), 50);
    EXPECT_EQ(R("tilemap_get_y", {N(map)}), 4);
    EXPECT_EQ(R("tilemap_get_frame", {N(map)}), 0);
    EXPECT_EQ(R("layer_tilemap_exists", {N(layer), N(map)}), 1);
    EXPECT_EQ(R("layer_tilemap_exists", {N(layer), N(sprite)}), 0);
    EXPECT_EQ(R("layer_tilemap_get_id", {N(layer)}), -1);
    // The lookup by layer returned -1 although the layer holds a tilemap. It finds the map once
    // the element's name equals the layer's, case aside, so the name is set directly here.
    CLayerManager::FindElement(room, int32_t(map), nullptr)->name = "stuff";
    EXPECT_EQ(R("layer_tilemap_get_id", {Str("STUFF")}), map);

    ConsoleCapture console;
    EXPECT_EQ(R("tilemap_get", {N(sprite), N(0), N(0)}), -1);
    EXPECT_EQ(R("tilemap_get_frame", {N(sprite)}), -1);
    EXPECT_EQ(R("draw_tilemap", {N(sprite), N(0), N(0)}), -1);
    EXPECT_EQ(R("draw_tile", {N(42), N(1), N(0), N(0), N(0)}), -1);
    EXPECT_EQ(R("layer_tilemap_exists", {Str("none"), N(map)}), 0);
    EXPECT_EQ(console.Text(), "tilemap_get() - couldn't find specified tilemap\n"
                              "tilemap_get_frame() - couldn't find specified tilemap\n"
                              "draw_tilemap() - couldn't find specified tilemap\n"
                              "draw_tile() - couldn't find specified tilemap\n"
                              "layer_tilemap_exists() - specified tilemap not found\n");
    R("layer_tilemap_destroy", {N(map)});
    EXPECT_EQ(R("layer_tilemap_exists", {N(layer), N(map)}), 0);
    // The missing tilemaps above were reported on the console only; none of them left an error
    // behind.
    EXPECT_EQ(TakeError(), "");
}

}  // namespace
