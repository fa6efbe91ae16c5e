// What the layer built-in files share (not for other modules): the rules
// every member follows and the bodies the registration table lists.
//
// Every member acts on the target room (CLayerManager::GetTargetRoom). A
// layer argument that is a string names a layer (first match ignoring
// case); any other value is a layer id. An element argument is an element
// id; a member for one element type treats an element of another type as
// missing. A wrong argument count is a non-fatal error and the member
// returns its default without reading an argument; a missing layer or
// element is a debug-console line (or nothing, where the member is silent).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Function/Function_Args.h"
#include "Room/Room_Layer.h"

class CRoom;

namespace LayerBuiltin {

// False (the message shown as a non-fatal error) when argc is not want.
bool Count(int argc, int want, const char* message);
// The text on the debug console, exactly as given.
void Report(const char* text);
// The result as the number -1 (the usual default).
inline void Minus1(RValue* result) { RValue_SetReal(result, -1.0); }

CRoom* Room();
// The layer an argument names in the room; null when there is none.
CLayer* LayerArg(CRoom* room, RValue* args, int index);
// The element of that id when it has the type (any type for 0); its layer
// through layerOut when asked. Null when missing or of another type.
CLayerElementBase* ElementArg(CRoom* room, RValue* args, int index, int32_t type, CLayer** layerOut = nullptr);
template <class T>
T* ElementOf(CRoom* room, RValue* args, int index, int32_t type, CLayer** layerOut = nullptr)
{
    return static_cast<T*>(ElementArg(room, args, index, type, layerOut));
}
// Whether the first element of that id in the layer's list has the type.
bool LayerHolds(const CLayer* layer, int32_t id, int32_t type);
// The first steps of a create member: the result -1, the count, then the
// layer of the first argument in the target room (its room through
// roomOut). Null, reported, when either fails.
CLayer* CreateTarget(RValue* result, int argc, RValue* args, int want, const char* countText,
                     const char* missingText, CRoom** roomOut);
// Adds a new element to the layer, prepared when the room is the running
// room; the new id.
int32_t AddToLayer(CRoom* room, CLayer* layer, CLayerElementBase* element);
// The destroy members: removes the element when it has the type (an
// element of another type is left alone, so an instance never loses its
// layer this way); a dynamic layer left empty goes too.
void DestroyTyped(CRoom* room, int32_t id, int32_t type);

}  // namespace LayerBuiltin

// The general members (Function_Layer.cpp).
BuiltinBody F_LayerGetId, F_LayerGetIdAtDepth, F_LayerGetDepth, F_LayerCreate, F_LayerDestroy,
    F_LayerDestroyInstances, F_LayerAddInstance, F_LayerHasInstance, F_LayerSetVisible, F_LayerGetVisible,
    F_LayerExists, F_LayerX, F_LayerY, F_LayerGetX, F_LayerGetY, F_LayerHSpeed, F_LayerVSpeed,
    F_LayerGetHSpeed, F_LayerGetVSpeed, F_LayerScriptBegin, F_LayerScriptEnd, F_LayerShader,
    F_LayerGetScriptBegin, F_LayerGetScriptEnd, F_LayerGetShader, F_LayerSetTargetRoom,
    F_LayerGetTargetRoom, F_LayerResetTargetRoom, F_LayerGetAll, F_LayerGetAllElements, F_LayerGetName,
    F_LayerDepth, F_LayerGetElementLayer, F_LayerGetElementType, F_LayerElementMove, F_LayerForceDrawDepth,
    F_LayerIsDrawDepthForced, F_LayerGetForcedDepth, F_InstanceActivateLayer, F_InstanceDeactivateLayer,
    F_LayerInstanceGetInstance;

// Background and sprite elements (Function_LayerElement.cpp).
BuiltinBody F_LayerBackgroundGetId, F_LayerBackgroundExists, F_LayerBackgroundCreate, F_LayerBackgroundDestroy,
    F_LayerBackgroundVisible, F_LayerBackgroundChange, F_LayerBackgroundHTiled, F_LayerBackgroundVTiled,
    F_LayerBackgroundXScale, F_LayerBackgroundYScale, F_LayerBackgroundBlend, F_LayerBackgroundAlpha,
    F_LayerBackgroundIndex, F_LayerBackgroundSpeed, F_LayerBackgroundGetVisible, F_LayerBackgroundGetSprite,
    F_LayerBackgroundGetHTiled, F_LayerBackgroundGetVTiled, F_LayerBackgroundGetXScale,
    F_LayerBackgroundGetYScale, F_LayerBackgroundGetBlend, F_LayerBackgroundGetAlpha, F_LayerBackgroundGetIndex,
    F_LayerBackgroundGetSpeed;
BuiltinBody F_LayerSpriteGetId, F_LayerSpriteExists, F_LayerSpriteCreate, F_LayerSpriteDestroy,
    F_LayerSpriteChange, F_LayerSpriteIndex, F_LayerSpriteSpeed, F_LayerSpriteXScale, F_LayerSpriteYScale,
    F_LayerSpriteAngle, F_LayerSpriteBlend, F_LayerSpriteAlpha, F_LayerSpriteX, F_LayerSpriteY,
    F_LayerSpriteGetSprite, F_LayerSpriteGetIndex, F_LayerSpriteGetSpeed, F_LayerSpriteGetXScale,
    F_LayerSpriteGetYScale, F_LayerSpriteGetAngle, F_LayerSpriteGetBlend, F_LayerSpriteGetAlpha,
    F_LayerSpriteGetX, F_LayerSpriteGetY;

// Tile elements (Function_LayerTile.cpp).
BuiltinBody F_LayerTileExists, F_LayerTileCreate, F_LayerTileDestroy, F_LayerTileChange, F_LayerTileXScale,
    F_LayerTileYScale, F_LayerTileBlend, F_LayerTileAlpha, F_LayerTileX, F_LayerTileY, F_LayerTileRegion,
    F_LayerTileVisible, F_LayerTileGetSprite, F_LayerTileGetXScale, F_LayerTileGetYScale, F_LayerTileGetBlend,
    F_LayerTileGetAlpha, F_LayerTileGetX, F_LayerTileGetY, F_LayerTileGetRegion, F_LayerTileGetVisible;

// Tilemaps and the tile data word (Function_LayerTilemap.cpp).
BuiltinBody F_LayerTilemapGetId, F_LayerTilemapExists, F_LayerTilemapCreate, F_LayerTilemapDestroy,
    F_TilemapTileset, F_TilemapX, F_TilemapY, F_TilemapSet, F_TilemapSetAtPixel, F_TilemapGetTileset,
    F_TilemapGetTileWidth, F_TilemapGetTileHeight, F_TilemapGetWidth, F_TilemapGetHeight, F_TilemapGetX,
    F_TilemapGetY, F_TilemapGet, F_TilemapGetAtPixel, F_TilemapGetCellXAtPixel, F_TilemapGetCellYAtPixel,
    F_TilemapClear, F_DrawTilemap, F_DrawTile, F_TilemapSetGlobalMask, F_TilemapGetGlobalMask, F_TilemapSetMask,
    F_TilemapGetMask, F_TilemapGetFrame, F_TileSetEmpty, F_TileSetIndex, F_TileSetFlip, F_TileSetMirror,
    F_TileSetRotate, F_TileGetEmpty, F_TileGetIndex, F_TileGetFlip, F_TileGetMirror, F_TileGetRotate;
