// The built-in instance variables: rows 0 to 85 of the built-in variable
// table (x, speed, sprite_index, alarm, ...), with the per-event map globals
// registered among them, the physics rows (54 to 81) and display_aa,
// delta_time, webgl_enabled and layer.
//
// Assigned values are converted by the row's kind:
//   single            stored as a 32-bit float;
//   integer (single)  narrowed to a float, then rounded to the nearest
//                     integer, ties to even (NaN, infinities and values
//                     outside the 32-bit range give 0);
//   flag (single)     true when the integer (single) value is not 0.
// alarm takes indexes 0 to 11; any other index, and an access without one,
// means alarm 0. The other rows ignore the index.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "IO/IO_Async.h"

class CInstance;

// Ids of the first and the last physics row, and the number of rows.
constexpr int kInstanceVarFirstPhysics = 54;
constexpr int kInstanceVarLastPhysics = 81;
constexpr int kInstanceVarCount = 86;

// Adds the rows through BuiltinVar_Add in their fixed order, starting at
// the table's current count (ids 0 to 85 when the table was empty).
void BuiltinVar_RegisterInstanceVars();

// Map indexes read by event_data and iap_data: -1 when none. async_load
// reads g_AsyncLoad, which the asynchronous results keep (IO/IO_Async.h).
extern int32_t g_EventData;
extern int32_t g_IapData;

// What the rows ask of the collision, sprite, layer, display and frame
// modules. A member left null gives the default in its comment.
struct InstanceVarServices {
    // Compute_BoundingBox: brings a stale box (Collision_BoxStale) up to date.
    // Default: the stored box is read as it is.
    void (*computeBoundingBox)(CInstance* instance) = nullptr;
    // Sprite_Exists and Sprite_Get: false when the sprite does not exist,
    // else its width, height and origin. Default: no sprite exists.
    bool (*spriteMetrics)(int32_t sprite, int32_t* width, int32_t* height, int32_t* xOrigin,
                          int32_t* yOrigin) = nullptr;
    // CLayerManager::GetLayerFromID on the current room: whether the layer
    // exists, and *dynamic whether the runner made it for a depth. Default:
    // no layer exists.
    bool (*layerFind)(int32_t layerId, bool* dynamic) = nullptr;
    // CLayerManager::RemoveInstance on the current room: takes the instance
    // off its layer (onLayer false, layer -1). Default: just that.
    void (*layerRemoveInstance)(CInstance* instance) = nullptr;
    // CLayerManager::AddInstanceToLayer with the current room's layer of
    // that id (which exists): sets layer, onLayer and depth. Default: nothing.
    void (*layerAddInstance)(CInstance* instance, int32_t layerId) = nullptr;
    // CLayerManager::InstanceDepthChanged on the current room after depth
    // changed. Default: nothing.
    void (*layerChangeInstanceDepth)(CInstance* instance) = nullptr;
    // The display's anti-aliasing capability word. Default: 0.
    int32_t (*displayAA)() = nullptr;
    // Microseconds of the last frame. Default: 0.
    int64_t (*frameTimeMicros)() = nullptr;
    // The physics rows, by row id (54 to 81) and array index: false when
    // the instance has no body (or the row needs a world the room lacks).
    // Default: false, nothing read or written.
    bool (*physicsGet)(CInstance* instance, int row, int arrayIndex, double* out) = nullptr;
    bool (*physicsSet)(CInstance* instance, int row, int arrayIndex, double value) = nullptr;
};
void InstanceVar_SetServices(const InstanceVarServices& services);
// The services installed now (to change some members and keep the rest).
const InstanceVarServices& InstanceVar_GetServices();
