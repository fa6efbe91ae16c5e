// The resource family of built-ins: sprites (Function_Sprite.cpp),
// backgrounds and fonts (Function_Background.cpp), sounds, scripts, objects
// and asset look-ups (Function_Resource.cpp), paths and time lines
// (Function_Path.cpp) and room definitions (Function_Room.cpp).
//
// Function_Resource_Init registers them once per start of the game, while
// the archive header is pre-read and layer mode is known, in this order:
// sprites, backgrounds, sounds, fonts, scripts, paths, time lines, objects,
// rooms, then asset_get_index and asset_get_type. Layer mode adds the
// sprite speed rows and the room viewport and camera rows, and leaves out
// object_get_depth, object_set_depth and room_set_view.
//
// The flag byte of a row is 1 for the name, existence and property queries
// (and the few others the tables mark), 0 for the rest.
//
// Arguments are read with the typed readers; a missing asset makes a getter
// answer its default (-1, 0 or "<undefined>") and a setter do nothing;
// errors are non-fatal runtime errors or console lines, and no member ends
// the game.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Code/Code_Function.h"

class CInstance;
struct RValue;

enum ResourceRowMode : uint8_t {
    ROW_ALWAYS = 0,
    ROW_LAYER_MODE = 1,      // registered only in layer mode
    ROW_NOT_LAYER_MODE = 2,  // registered only outside it
};

struct ResourceRow {
    const char* name;
    BuiltinFn function;
    int argc;  // -1: any number
    int flag;
    ResourceRowMode mode;
};

struct ResourceRowTable {
    const ResourceRow* rows;
    int count;
};

// Each part's rows in registration order.
ResourceRowTable Resource_SpriteRows();
ResourceRowTable Resource_BackgroundRows();
ResourceRowTable Resource_SoundRows();
ResourceRowTable Resource_FontRows();
ResourceRowTable Resource_ScriptRows();
ResourceRowTable Resource_PathRows();
ResourceRowTable Resource_TimeLineRows();
ResourceRowTable Resource_ObjectRows();
ResourceRowTable Resource_RoomRows();
ResourceRowTable Resource_AssetRows();

// Registers the family for the current layer mode.
void Function_Resource_Init();

// After sprite_set_offset, _bbox, _bbox_mode and _precise: every live and
// deactivated instance of the current room showing the sprite gets its box
// recomputed at the next test.
void Sprite_RefreshInstanceBounds(int32_t sprite);

// ---- what the sound members ask of the audio system ---------------------------------------

// The legacy sound tables and the audio system's asset look-ups. Members
// left null answer "no such sound" (and the new-audio flag false).
struct ResourceSoundServices {
    bool (*newAudio)() = nullptr;  // the options select the audio system
    // The audio system (sound assets and voices).
    bool (*audioExists)(int32_t id) = nullptr;
    const char* (*audioName)(int32_t id) = nullptr;
    int32_t (*audioFind)(const char* name) = nullptr;
    // The legacy sound tables.
    bool (*exists)(int32_t index) = nullptr;
    const char* (*name)(int32_t index) = nullptr;
    int32_t (*find)(const char* name) = nullptr;
    int32_t (*kind)(int32_t index) = nullptr;     // -1 when missing
    bool (*preload)(int32_t index) = nullptr;
    void (*discard)(int32_t index) = nullptr;
    void (*restore)(int32_t index) = nullptr;
    int32_t (*add)(const char* file, int32_t kind, bool preload) = nullptr;  // -1 on failure
    bool (*replace)(int32_t index, const char* file, int32_t kind, bool preload) = nullptr;
    bool (*remove)(int32_t index) = nullptr;
};
void Resource_SetSoundServices(const ResourceSoundServices& services);

// script_execute on an object value: when the script object runtime is up
// and the value is callable, the hook calls it and answers true.
using ScriptObjectCallFn = bool (*)(CInstance* self, RValue* result, RValue* function, int argc,
                                    RValue* args);
void Resource_SetScriptObjectCall(ScriptObjectCallFn fn);
