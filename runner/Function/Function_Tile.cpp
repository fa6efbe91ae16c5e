// The legacy tile built-ins: the tiles of the current room by id, their
// fields, and the depth-wide ("layer") operations, over the room's tile
// list (Room_Run.h). An id that names no tile is reported ("Tile does not
// exist."); getters then answer 0 and setters change nothing.
#include <vector>

#include "Background/Background_Main.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Values.h"
#include "Room/Room_Run.h"

namespace {

// The tile of argument 0's id in the current room; null (reported) when
// there is none.
CRunTile* TileArg(RValue* args)
{
    // The id is looked up in the running room only. Without a room the index is -1, so that case
    // ends in the same report as an unknown id.
    const int32_t id = KQGIndex(args, 0);
    const int32_t index = RunRoom ? RunRoom->FindTileIndex(id) : -1;
    // The pointer goes into the room's own tile array, so it should be used up before anything
    // adds or deletes tiles.
    if (index >= 0) return &RunRoom->tiles[index];
    Error_ReportRuntime("Tile does not exist.", false);
    return nullptr;
}

KSL_BUILTIN(F_TileAdd)
{
    BuiltinArgs a(argc, args, 8);
    // Set before the checks, so that a missing background and a missing room both answer -1. Only
    // the missing background is reported.
    Result_Real(result, -1);
    if (!Background_Exists(a.Index(0))) {
        Error_ReportRuntime("Background does not exist.", false);
        return;
    }
    if (!RunRoom) return;
    // Scale, blend, alpha and visibility have no arguments here, so they keep what a new CRunTile
    // starts with.
    CRunTile t;
    t.index = a.Index(0);
    t.xo = a.I32(1);
    t.yo = a.I32(2);
    t.w = a.I32(3);
    t.h = a.I32(4);
    t.x = a.F(5);
    t.y = a.F(6);
    t.depth = a.F(7);
    // AddRunTile gives a position in the list, not an id. The id is read from the stored tile,
    // because t is only the local copy.
    const int32_t index = RunRoom->AddRunTile(t);
    Result_Real(result, RunRoom->tiles[index].id);
}

KSL_BUILTIN(F_TileDelete)
{
    BuiltinArgs a(argc, args, 1);
    // The delete works by position and takes it from cachedTileIndex, counting on the lookup in
    // TileArg to have left it there. No other tile lookup may come between the two.
    if (TileArg(a.Values())) RunRoom->DeleteTileAt(RunRoom->cachedTileIndex);
}

KSL_BUILTIN(F_TileExists)
{
    BuiltinArgs a(argc, args, 1);
    // Asking about an unknown id is not an error here: this bypasses TileArg, so nothing is
    // reported and the answer is 0.
    Result_Real(result, (RunRoom && RunRoom->FindTileIndex(a.Index(0)) >= 0) ? 1 : 0);
}

KSL_BUILTIN(F_TileGetCount) { Result_Real(result, RunRoom ? RunRoom->tileCount : 0); }

KSL_BUILTIN(F_TileGetId)
{
    BuiltinArgs a(argc, args, 1);
    // The argument is a position in the tile list, not a tile id. With 3 tiles, 0 to 2 give ids,
    // while 3 or -1 gives -1.
    const int32_t i = a.Index(0);
    Result_Real(result, RunRoom && i >= 0 && i < RunRoom->tileCount ? RunRoom->tiles[i].id : -1);
}

// Collects the ids of the tiles that match accepts, in list order. RunRoom is used without a test,
// so callers must have checked it first.
template <class Match>
void IdsResult(RValue* result, Match match)
{
    std::vector<double> ids;
    for (int32_t i = 0; i < RunRoom->tileCount; ++i)
        if (match(RunRoom->tiles[i])) ids.push_back(RunRoom->tiles[i].id);
    // A depth without tiles gives [0]: the array starts with one element
    // and keeps it when nothing matches.
    if (ids.empty()) ids.push_back(0);
    Array_CreateReals(result, static_cast<int32_t>(ids.size()), ids.data());
}

KSL_BUILTIN(F_TileGetIds)
{
    if (argc != 0) {
        Error_ReportRuntime("Incorrect argument count", false);
        return;
    }
    // Leaves result untouched, which differs from the [0] that IdsResult builds when the room has
    // tiles but none match.
    if (!RunRoom || RunRoom->tileCount == 0) return;
    IdsResult(result, [](const CRunTile&) { return true; });
}

KSL_BUILTIN(F_TileGetIdsAtDepth)
{
    BuiltinArgs a(argc, args, 1);
    const float depth = a.F(0);
    if (!RunRoom || RunRoom->tileCount == 0) return;
    // The comparison is exact. It works for depths such as 0.1 because tile_add and tile_set_depth
    // narrow their argument to float with the same a.F call used for the depth asked for.
    IdsResult(result, [depth](const CRunTile& t) { return t.depth == depth; });
}

// The expression can use t freely, since it is evaluated only when TileArg found a tile. For an
// unknown id the report has already been made and the answer is 0.
#define TILE_GETTER(name, expr)                 \
    KSL_BUILTIN(name)                           \
    {                                           \
        BuiltinArgs a(argc, args, 1);           \
        const CRunTile* t = TileArg(a.Values()); \
        Result_Real(result, t ? (expr) : 0);    \
    }
// Left and top read xo and yo, the tile's region in its background, while x and y are its place in
// the room. The blend getter masks off the top byte, so a stored 0xFF0000FF reads back as 255.
TILE_GETTER(F_TileGetX, t->x)
TILE_GETTER(F_TileGetY, t->y)
TILE_GETTER(F_TileGetLeft, t->xo)
TILE_GETTER(F_TileGetTop, t->yo)
TILE_GETTER(F_TileGetWidth, t->w)
TILE_GETTER(F_TileGetHeight, t->h)
TILE_GETTER(F_TileGetDepth, t->depth)
TILE_GETTER(F_TileGetXScale, t->xscale)
TILE_GETTER(F_TileGetYScale, t->yscale)
TILE_GETTER(F_TileGetBlend, t->blend & 0xFFFFFFu)
TILE_GETTER(F_TileGetAlpha, t->alpha)
TILE_GETTER(F_TileGetBackground, t->index)
TILE_GETTER(F_TileGetVisible, t->visible ? 1 : 0)
#undef TILE_GETTER

#define TILE_SETTER(name, n, body)          \
    KSL_BUILTIN(name)                       \
    {                                       \
        BuiltinArgs a(argc, args, n);       \
        if (CRunTile* t = TileArg(a.Values())) { body; } \
    }
TILE_SETTER(F_TileSetPosition, 3, t->x = a.F(1); t->y = a.F(2))
TILE_SETTER(F_TileSetRegion, 5, t->xo = a.I32(1); t->yo = a.I32(2); t->w = a.I32(3); t->h = a.I32(4))
TILE_SETTER(F_TileSetBackground, 2, t->index = a.Index(1))
TILE_SETTER(F_TileSetDepth, 2, t->depth = a.F(1))
TILE_SETTER(F_TileSetScale, 3, t->xscale = a.F(1); t->yscale = a.F(2))
TILE_SETTER(F_TileSetBlend, 2, t->blend = static_cast<uint32_t>(a.I32(1)))
TILE_SETTER(F_TileSetAlpha, 2, t->alpha = a.F(1))
TILE_SETTER(F_TileSetVisible, 2, t->visible = a.B(1))
#undef TILE_SETTER

#define TILE_LAYER(name, n, body)     \
    KSL_BUILTIN(name)                 \
    {                                 \
        BuiltinArgs a(argc, args, n); \
        if (RunRoom) { body; }        \
    }
TILE_LAYER(F_TileLayerHide, 1, RunRoom->HideTilesAtDepth(a.F(0)))
TILE_LAYER(F_TileLayerShow, 1, RunRoom->ShowTilesAtDepth(a.F(0)))
TILE_LAYER(F_TileLayerDelete, 1, RunRoom->DeleteTilesAtDepth(a.F(0)))
TILE_LAYER(F_TileLayerDeleteAt, 3, RunRoom->DeleteTilesInRegion(a.F(0), a.F(1), a.F(2)))
TILE_LAYER(F_TileLayerShift, 3, RunRoom->ShiftTilesAtDepth(a.F(0), a.F(1), a.F(2)))
TILE_LAYER(F_TileLayerDepth, 2, RunRoom->ChangeTileDepth(a.F(0), a.F(1)))
#undef TILE_LAYER

KSL_BUILTIN(F_TileLayerFind)
{
    BuiltinArgs a(argc, args, 3);
    // Without a room the index is -1, so the test of i below also guards the use of RunRoom.
    const int32_t i = RunRoom ? RunRoom->FindTileAt(a.F(0), a.F(1), a.F(2)) : -1;
    Result_Real(result, i >= 0 ? RunRoom->tiles[i].id : -1);
}

// The third column is the argument count and has to agree with the count each body hands to
// BuiltinArgs. For example, tile_set_region has 5: the id and four region numbers.
constexpr BuiltinRow kTileRows[] = {
    {"tile_add", F_TileAdd, 8, 0},
    {"tile_delete", F_TileDelete, 1, 0},
    {"tile_exists", F_TileExists, 1, 0},
    {"tile_get_count", F_TileGetCount, 0, 0},
    {"tile_get_id", F_TileGetId, 1, 0},
    {"tile_get_ids", F_TileGetIds, 0, 0},
    {"tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1, 0},
    {"tile_get_x", F_TileGetX, 1, 0},
    {"tile_get_y", F_TileGetY, 1, 0},
    {"tile_get_left", F_TileGetLeft, 1, 0},
    {"tile_get_top", F_TileGetTop, 1, 0},
    {"tile_get_width", F_TileGetWidth, 1, 0},
    {"tile_get_height", F_TileGetHeight, 1, 0},
    {"tile_get_depth", F_TileGetDepth, 1, 0},
    {"tile_get_xscale", F_TileGetXScale, 1, 0},
    {"tile_get_yscale", F_TileGetYScale, 1, 0},
    {"tile_get_blend", F_TileGetBlend, 1, 0},
    {"tile_get_alpha", F_TileGetAlpha, 1, 0},
    {"tile_get_background", F_TileGetBackground, 1, 0},
    {"tile_get_visible", F_TileGetVisible, 1, 0},
    {"tile_set_position", F_TileSetPosition, 3, 0},
    {"tile_set_region", F_TileSetRegion, 5, 0},
    {"tile_set_background", F_TileSetBackground, 2, 0},
    {"tile_set_depth", F_TileSetDepth, 2, 0},
    {"tile_set_scale", F_TileSetScale, 3, 0},
    {"tile_set_blend", F_TileSetBlend, 2, 0},
    {"tile_set_alpha", F_TileSetAlpha, 2, 0},
    {"tile_set_visible", F_TileSetVisible, 2, 0},
    {"tile_layer_hide", F_TileLayerHide, 1, 0},
    {"tile_layer_show", F_TileLayerShow, 1, 0},
    {"tile_layer_delete", F_TileLayerDelete, 1, 0},
    {"tile_layer_delete_at", F_TileLayerDeleteAt, 3, 0},
    {"tile_layer_find", F_TileLayerFind, 3, 0},
    {"tile_layer_shift", F_TileLayerShift, 3, 0},
    {"tile_layer_depth", F_TileLayerDepth, 2, 0},
};
// Stops the build when a row is added or dropped without this count being changed too.
static_assert(sizeof(kTileRows) / sizeof(kTileRows[0]) == 35);

}  // namespace

// Enters the tile built-ins in the order of the table.
void RegisterTileFunctions()
{
    for (const BuiltinRow& row : kTileRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
