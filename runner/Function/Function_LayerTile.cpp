// The tile element built-ins (type 7): one rectangle of a tile set's image
// placed on a layer. Most argument-count texts carry the member's name in
// double quotes; those of region, create, destroy and exists do not.
#include <cstdint>

#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Function/Function_LayerShared.h"
#include "Function/Function_Values.h"
#include "Room/Room_Layer.h"

using namespace LayerBuiltin;

namespace {

// The settings of a tile are fields of the element, so the members below read and write it
// directly. An id that belongs to a sprite or a background gives null, just like an unknown id.
CLayerTileElement* TileArg(RValue* args) { return ElementOf<CLayerTileElement>(Room(), args, 0, LAYER_ELEMENT_TILE); }

}  // namespace

// The escaped quotes put the member's name in double quotes in the message. The result is -1
// whether or not a tile was found. A statement must not contain a comma outside parentheses, since
// the preprocessor would take what follows as a further macro argument.
#define TILE_SETTER(name, text, statement)                                      \
    KSL_BUILTIN(name)                                                           \
    {                                                                           \
        Minus1(result);                                                         \
        if (!Count(argc, 2, "\"" text "\"() - wrong number of arguments")) return; \
        if (CLayerTileElement* e = TileArg(args)) { statement; }                \
    }
// The expression runs with a non-null e; otherwise the -1 set first is what the script receives.
#define TILE_GETTER(name, text, expression)                                     \
    KSL_BUILTIN(name)                                                           \
    {                                                                           \
        Minus1(result);                                                         \
        if (!Count(argc, 1, "\"" text "\"() - wrong number of arguments")) return; \
        if (const CLayerTileElement* e = TileArg(args)) RValue_SetReal(result, (expression)); \
    }

// The number written here is the one layer_tile_get_sprite reads back. The region fields are left
// alone, so the tile keeps its rectangle when its image changes.
TILE_SETTER(F_LayerTileChange, "layer_tile_change", e->index = KQGIndex(args, 1))
TILE_SETTER(F_LayerTileX, "layer_tile_x", e->x = KQGF(args, 1))
TILE_SETTER(F_LayerTileY, "layer_tile_y", e->y = KQGF(args, 1))
TILE_SETTER(F_LayerTileXScale, "layer_tile_xscale", e->xscale = KQGF(args, 1))
TILE_SETTER(F_LayerTileYScale, "layer_tile_yscale", e->yscale = KQGF(args, 1))
TILE_SETTER(F_LayerTileAlpha, "layer_tile_alpha", e->alpha = KQGF(args, 1))
// Read in double precision: a single-precision 4294967295 would round to
// 2^32 and store 0.
TILE_SETTER(F_LayerTileBlend, "layer_tile_blend",
            e->blend = static_cast<uint32_t>(static_cast<uint64_t>(Real_ToInt64(KQGR(args, 1)))))
// Any value other than 0 shows the tile (a value that is not a number too).
TILE_SETTER(F_LayerTileVisible, "layer_tile_visible", e->visible = !(KQGF(args, 1) == 0.0f))
TILE_GETTER(F_LayerTileGetSprite, "layer_tile_get_sprite", e->index)
TILE_GETTER(F_LayerTileGetX, "layer_tile_get_x", e->x)
TILE_GETTER(F_LayerTileGetY, "layer_tile_get_y", e->y)
TILE_GETTER(F_LayerTileGetXScale, "layer_tile_get_xscale", e->xscale)
TILE_GETTER(F_LayerTileGetYScale, "layer_tile_get_yscale", e->yscale)
TILE_GETTER(F_LayerTileGetAlpha, "layer_tile_get_alpha", e->alpha)
TILE_GETTER(F_LayerTileGetBlend, "layer_tile_get_blend", static_cast<double>(e->blend))
TILE_GETTER(F_LayerTileGetVisible, "layer_tile_get_visible", e->visible ? 1.0 : 0.0)

KSL_BUILTIN(F_LayerTileRegion)
{
    Minus1(result);
    if (!Count(argc, 5, "layer_tile_region() - wrong number of arguments")) return;
    if (CLayerTileElement* e = TileArg(args)) {
        // The four numbers are truncated to integers, so 16.9 is stored as 16, and they are not
        // checked against the size of the image.
        e->xo = KQGI32(args, 1);
        e->yo = KQGI32(args, 2);
        e->w = KQGI32(args, 3);
        e->h = KQGI32(args, 4);
    }
}

KSL_BUILTIN(F_LayerTileGetRegion)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_tile_get_region() - wrong number of arguments")) return;
    if (const CLayerTileElement* e = TileArg(args)) {
        // The array replaces the -1 set above and lists the values in the order layer_tile_region
        // takes them. When no tile is found the result is the number -1 and not an array, so a
        // script has to test for that before indexing it.
        Array_CreateReals(result, {static_cast<double>(e->xo), static_cast<double>(e->yo), static_cast<double>(e->w),
                                   static_cast<double>(e->h)});
    }
}

KSL_BUILTIN(F_LayerTileCreate)
{
    CRoom* room = nullptr;
    CLayer* layer = CreateTarget(result, argc, args, 8, "layer_tile_create() - wrong number of arguments",
                                 "layer_tile_create() - could not find specified layer in current room\n", &room);
    if (!layer) return;
    CLayerTileElement* e = CLayerManager::AllocTileElement();
    if (!e) {
        RValue_SetReal(result, AddToLayer(room, layer, nullptr));
        return;
    }
    // The arguments come as layer, x, y, tile set, then the rectangle. A call with (layer, 100,
    // 50, 3, 16, 32, 8, 8) places at (100, 50) the 8 by 8 piece of image 3 that starts at (16,
    // 32).
    e->index = KQGIndex(args, 3);
    e->x = KQGF(args, 1);
    e->y = KQGF(args, 2);
    e->xo = KQGI32(args, 4);
    e->yo = KQGI32(args, 5);
    e->w = KQGI32(args, 6);
    e->h = KQGI32(args, 7);
    // Set here so that a new tile starts visible. Scale, blend and alpha are not assigned and keep
    // what AllocTileElement gave them.
    e->visible = true;
    RValue_SetReal(result, AddToLayer(room, layer, e));
}

KSL_BUILTIN(F_LayerTileDestroy)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_tile_destroy() - wrong number of arguments")) return;
    if (CRoom* room = Room()) DestroyTyped(room, KQGIndex(args, 0), LAYER_ELEMENT_TILE);
}

KSL_BUILTIN(F_LayerTileExists)
{
    RValue_SetReal(result, 0);
    // The count is tested by hand because Count accepts a single wanted number and this member has
    // two forms.
    if (argc != 1 && argc != 2) {
        Error_Show("layer_tile_exists() - takes one or two parameters", false);
        return;
    }
    CRoom* room = Room();
    // Ends both forms with 0 before FindElement or the layer search is given a null room.
    if (!room) return;
    if (argc == 1) {
        // Any element of that id, whatever its type.
        RValue_SetReal(result, CLayerManager::FindElement(room, KQGIndex(args, 0), nullptr) ? 1 : 0);
        return;
    }
    CLayer* layer = LayerArg(room, args, 0);
    // In this form the first argument names the layer and the second is the element id. A missing
    // layer gives a null element, and so 0, without a message.
    const CLayerElementBase* e = layer ? CLayerManager::FindElementInLayer(layer, KQGIndex(args, 1)) : nullptr;
    RValue_SetReal(result, e && e->type == LAYER_ELEMENT_TILE ? 1 : 0);
}
