// The background element (type 1) and sprite element (type 4) built-ins:
// create, find, test and destroy an element, and set or read each of its
// settings. Values are stored as given, never clamped or checked against
// the sprite table.
#include <cstdint>

#include "Function/Function_LayerShared.h"
#include "Room/Room_Layer.h"

using namespace LayerBuiltin;

namespace {

// The background data record of a background element argument; null when
// missing, of another type or without a record.
CBackGM* BackgroundArg(RValue* args)
{
    // The type constant has to match the template class. ElementOf casts with static_cast, which
    // checks nothing at run time, so the type test made with this constant is what makes the cast
    // valid.
    auto* e = ElementOf<CLayerBackgroundElement>(Room(), args, 0, LAYER_ELEMENT_BACKGROUND);
    // The settings of a background sit in a separate record, so the setters and getters built on
    // this function work on that record and do not see the element itself.
    return e ? e->data : nullptr;
}

// A sprite element holds its settings itself, so the element is returned directly, with no record
// to follow as for a background. It is null for an unknown id or an element of another type, and
// the members then do nothing further.
CLayerSpriteElement* SpriteArg(RValue* args)
{
    return ElementOf<CLayerSpriteElement>(Room(), args, 0, LAYER_ELEMENT_SPRITE);
}

// A yes or no goes back to the script as a real 1 or 0. A hidden background therefore reads 0,
// which stays distinct from the -1 a getter leaves when it finds no element.
double Flag(bool b) { return b ? 1.0 : 0.0; }
// The background's blend colour reads back as a signed integer, the
// sprite's as an unsigned one.
double Signed(uint32_t word) { return static_cast<int32_t>(word); }

}  // namespace

// Writes the whole body of a setter. The result is set to -1 first and not changed again, so the
// script gets -1 whether or not a value was stored. The count is checked before find reads args[0]
// and the statement reads args[1]. In the statement, e is whatever find returned: the data record
// for BackgroundArg, the element for SpriteArg. The text must be a string literal, since it is
// joined to the rest of the message at compile time.
#define ELEMENT_SETTER(name, text, find, statement)                  \
    KSL_BUILTIN(name)                                                \
    {                                                                \
        Minus1(result);                                              \
        if (!Count(argc, 2, text "() - wrong number of arguments")) return; \
        if (auto* e = find(args)) { statement; }                     \
    }
// The getter counterpart takes the element alone. The expression is evaluated with a non-null e,
// so it may use the fields freely; on a wrong count or a failed lookup the -1 set at the start
// remains the result.
#define ELEMENT_GETTER(name, text, find, expression)                 \
    KSL_BUILTIN(name)                                                \
    {                                                                \
        Minus1(result);                                              \
        if (!Count(argc, 1, text "() - wrong number of arguments")) return; \
        if (const auto* e = find(args)) RValue_SetReal(result, (expression)); \
    }

// ---- background elements

ELEMENT_SETTER(F_LayerBackgroundVisible, "layer_background_visible", BackgroundArg, e->visible = KQGB(args, 1))
ELEMENT_SETTER(F_LayerBackgroundChange, "layer_background_change", BackgroundArg, e->index = KQGIndex(args, 1))
ELEMENT_SETTER(F_LayerBackgroundHTiled, "layer_background_htiled", BackgroundArg, e->htiled = KQGB(args, 1))
ELEMENT_SETTER(F_LayerBackgroundVTiled, "layer_background_vtiled", BackgroundArg, e->vtiled = KQGB(args, 1))
ELEMENT_SETTER(F_LayerBackgroundXScale, "layer_background_xscale", BackgroundArg, e->xscale = KQGF(args, 1))
ELEMENT_SETTER(F_LayerBackgroundYScale, "layer_background_yscale", BackgroundArg, e->yscale = KQGF(args, 1))
ELEMENT_SETTER(F_LayerBackgroundBlend, "layer_background_blend", BackgroundArg,
               e->blend = static_cast<uint32_t>(KQGI32(args, 1)))
ELEMENT_SETTER(F_LayerBackgroundAlpha, "layer_background_alpha", BackgroundArg, e->alpha = KQGF(args, 1))
ELEMENT_SETTER(F_LayerBackgroundIndex, "layer_background_index", BackgroundArg, e->imageIndex = KQGF(args, 1))
ELEMENT_SETTER(F_LayerBackgroundSpeed, "layer_background_speed", BackgroundArg, e->imageSpeed = KQGF(args, 1))
ELEMENT_GETTER(F_LayerBackgroundGetVisible, "layer_background_get_visible", BackgroundArg, Flag(e->visible))
ELEMENT_GETTER(F_LayerBackgroundGetSprite, "layer_background_get_sprite", BackgroundArg, e->index)
ELEMENT_GETTER(F_LayerBackgroundGetHTiled, "layer_background_get_htiled", BackgroundArg, Flag(e->htiled))
ELEMENT_GETTER(F_LayerBackgroundGetVTiled, "layer_background_get_vtiled", BackgroundArg, Flag(e->vtiled))
ELEMENT_GETTER(F_LayerBackgroundGetXScale, "layer_background_get_xscale", BackgroundArg, e->xscale)
ELEMENT_GETTER(F_LayerBackgroundGetYScale, "layer_background_get_yscale", BackgroundArg, e->yscale)
ELEMENT_GETTER(F_LayerBackgroundGetBlend, "layer_background_get_blend", BackgroundArg, Signed(e->blend))
ELEMENT_GETTER(F_LayerBackgroundGetAlpha, "layer_background_get_alpha", BackgroundArg, e->alpha)
ELEMENT_GETTER(F_LayerBackgroundGetIndex, "layer_background_get_index", BackgroundArg, e->imageIndex)
ELEMENT_GETTER(F_LayerBackgroundGetSpeed, "layer_background_get_speed", BackgroundArg, e->imageSpeed)

KSL_BUILTIN(F_LayerBackgroundCreate)
{
    // CreateTarget fills this in together with the layer, so AddToLayer below receives the same
    // room the layer was found in.
    CRoom* room = nullptr;
    CLayer* layer = CreateTarget(result, argc, args, 2, "layer_background_create() - wrong number of arguments",
                                 "layer_background_create() - could not find specified layer in current room", &room);
    // The result is already -1 and the reason already reported when no layer comes back.
    if (!layer) return;
    CLayerBackgroundElement* e = CLayerManager::AllocBackgroundElement();
    // The record is requested once there is an element to hold it, so a null data covers both
    // failures: no element, or an element without a record.
    CBackGM* data = e ? CLayerManager::NewBackgroundData() : nullptr;
    if (!data) {
        // A failed allocation still goes through AddToLayer, with a null element, and its return
        // value becomes the result. The sprite and tile create members answer the same failure in
        // the same way.
        RValue_SetReal(result, AddToLayer(room, layer, nullptr));
        // The element was never put on a layer, so nothing else holds it and it has to go back to
        // the manager here.
        CLayerManager::ReturnElement(e);
        return;
    }
    // The record is attached and filled before AddToLayer, because adding to the running room also
    // prepares the element, which by then must have its settings.
    e->data = data;
    // Settings not assigned here, such as the tiling flags, the scales and the image index, keep
    // the values NewBackgroundData left in the record.
    data->visible = true;
    data->index = KQGIndex(args, 1);
    // With all bits set, layer_background_get_blend reads this starting value back as -1, since it
    // returns the word as a signed integer.
    data->blend = 0xffffffff;
    data->alpha = 1.0f;
    data->imageSpeed = 1.0f;
    RValue_SetReal(result, AddToLayer(room, layer, e));
}

KSL_BUILTIN(F_LayerBackgroundDestroy)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_background_destroy() - wrong number of arguments")) return;
    // The result stays -1 whether or not an element was removed; a script that needs to know has
    // to ask layer_background_exists.
    if (CRoom* room = Room()) DestroyTyped(room, KQGIndex(args, 0), LAYER_ELEMENT_BACKGROUND);
}

KSL_BUILTIN(F_LayerBackgroundExists)
{
    // The default is 0 here, not -1, so a wrong count or a missing layer reads as a plain no.
    RValue_SetReal(result, 0);
    if (!Count(argc, 2, "layer_background_exists() - wrong number of arguments")) return;
    // The search covers the given layer alone: a background of that id on another layer of the
    // same room gives 0.
    if (const CLayer* layer = LayerArg(Room(), args, 0))
        RValue_SetReal(result, Flag(LayerHolds(layer, KQGIndex(args, 1), LAYER_ELEMENT_BACKGROUND)));
}

KSL_BUILTIN(F_LayerBackgroundGetId)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_background_get_id() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(Room(), args, 0);
    // The search uses the layer's own name, so it finds an element that is named like its layer.
    // For a layer called "Sky" that is the element called "Sky"; a background under another name
    // is not found this way.
    const CLayerElementBase* e = layer ? CLayerManager::FindElementInLayerByName(layer, layer->name) : nullptr;
    // The type is tested after the search by name. If the element found is of another type the
    // result stays -1, and the search does not go on to later elements.
    if (e && e->type == LAYER_ELEMENT_BACKGROUND) RValue_SetReal(result, e->id);
}

// ---- sprite elements

ELEMENT_SETTER(F_LayerSpriteChange, "layer_sprite_change", SpriteArg, e->sprite = KQGIndex(args, 1))
ELEMENT_SETTER(F_LayerSpriteIndex, "layer_sprite_index", SpriteArg, e->imageIndex = KQGF(args, 1))
ELEMENT_SETTER(F_LayerSpriteSpeed, "layer_sprite_speed", SpriteArg, e->imageSpeed = KQGF(args, 1))
ELEMENT_SETTER(F_LayerSpriteXScale, "layer_sprite_xscale", SpriteArg, e->xscale = KQGF(args, 1))
ELEMENT_SETTER(F_LayerSpriteYScale, "layer_sprite_yscale", SpriteArg, e->yscale = KQGF(args, 1))
ELEMENT_SETTER(F_LayerSpriteAngle, "layer_sprite_angle", SpriteArg, e->angle = KQGF(args, 1))
ELEMENT_SETTER(F_LayerSpriteBlend, "layer_sprite_blend", SpriteArg, e->blend = static_cast<uint32_t>(KQGI32(args, 1)))
ELEMENT_SETTER(F_LayerSpriteAlpha, "layer_sprite_alpha", SpriteArg, e->alpha = KQGF(args, 1))
ELEMENT_SETTER(F_LayerSpriteX, "layer_sprite_x", SpriteArg, e->x = KQGF(args, 1))
ELEMENT_SETTER(F_LayerSpriteY, "layer_sprite_y", SpriteArg, e->y = KQGF(args, 1))
ELEMENT_GETTER(F_LayerSpriteGetSprite, "layer_sprite_get_sprite", SpriteArg, e->sprite)
ELEMENT_GETTER(F_LayerSpriteGetIndex, "layer_sprite_get_index", SpriteArg, e->imageIndex)
ELEMENT_GETTER(F_LayerSpriteGetSpeed, "layer_sprite_get_speed", SpriteArg, e->imageSpeed)
ELEMENT_GETTER(F_LayerSpriteGetXScale, "layer_sprite_get_xscale", SpriteArg, e->xscale)
ELEMENT_GETTER(F_LayerSpriteGetYScale, "layer_sprite_get_yscale", SpriteArg, e->yscale)
ELEMENT_GETTER(F_LayerSpriteGetAngle, "layer_sprite_get_angle", SpriteArg, e->angle)
ELEMENT_GETTER(F_LayerSpriteGetBlend, "layer_sprite_get_blend", SpriteArg, static_cast<double>(e->blend))
ELEMENT_GETTER(F_LayerSpriteGetAlpha, "layer_sprite_get_alpha", SpriteArg, e->alpha)
ELEMENT_GETTER(F_LayerSpriteGetX, "layer_sprite_get_x", SpriteArg, e->x)
ELEMENT_GETTER(F_LayerSpriteGetY, "layer_sprite_get_y", SpriteArg, e->y)

KSL_BUILTIN(F_LayerSpriteCreate)
{
    CRoom* room = nullptr;
    CLayer* layer = CreateTarget(result, argc, args, 4, "layer_sprite_create() - wrong number of arguments",
                                 "layer_sprite_create() - could not find specified layer in current room\n", &room);
    if (!layer) return;
    CLayerSpriteElement* e = CLayerManager::AllocSpriteElement();
    if (!e) {
        RValue_SetReal(result, AddToLayer(room, layer, nullptr));
        return;
    }
    // The arguments come as layer, x, y, sprite, so the sprite is the last one although it is
    // stored first. A call with (layer, 32, 64, 5) gives sprite 5 at x 32, y 64.
    e->sprite = KQGIndex(args, 3);
    e->x = KQGF(args, 1);
    e->y = KQGF(args, 2);
    // The fields are filled before this call because AddToLayer prepares the element when the room
    // is running. Scale, angle, blend and the other settings keep what AllocSpriteElement gave
    // them.
    RValue_SetReal(result, AddToLayer(room, layer, e));
}

KSL_BUILTIN(F_LayerSpriteDestroy)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_sprite_destroy() - wrong number of arguments")) return;
    if (CRoom* room = Room()) DestroyTyped(room, KQGIndex(args, 0), LAYER_ELEMENT_SPRITE);
}

KSL_BUILTIN(F_LayerSpriteExists)
{
    RValue_SetReal(result, 0);
    if (!Count(argc, 2, "layer_sprite_exists() - wrong number of arguments")) return;
    if (const CLayer* layer = LayerArg(Room(), args, 0))
        RValue_SetReal(result, Flag(LayerHolds(layer, KQGIndex(args, 1), LAYER_ELEMENT_SPRITE)));
}

KSL_BUILTIN(F_LayerSpriteGetId)
{
    Minus1(result);
    // Takes a name as well as the layer, unlike layer_background_get_id, so it can reach any
    // sprite element that the search by name finds.
    if (!Count(argc, 2, "layer_sprite_get_id() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(Room(), args, 0);
    if (!layer) return;
    const CLayerElementBase* e = CLayerManager::FindElementInLayerByName(layer, KQGS(args, 1));
    // As with backgrounds, an element of that name but another type leaves the result at -1.
    if (e && e->type == LAYER_ELEMENT_SPRITE) RValue_SetReal(result, e->id);
}
