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

#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"

class CInstance;

enum ResourceRowMode : uint8_t {
    ROW_ALWAYS = 0,
    ROW_LAYER_MODE = 1,      // registered only in layer mode
    ROW_NOT_LAYER_MODE = 2,  // registered only outside it
};

struct ResourceRow {
    const char* name;
    BuiltinFn function;
    BuiltinArity argc;  // the registered count and the counts read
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

// A getter over an asset table: get(asset) as the result, or missing when
// the first argument names no asset (a value that is no whole number names
// none).
template <class T, class F>
void Resource_Getter(RValue* result, int argc, RValue* args, T* (*lookup)(int32_t), double missing, F get)
{
    const int32_t index = argc >= 1 && args ? KQGIndex(args, 0) : -1;
    const T* asset = lookup(index);
    RValue_SetReal(result, asset ? static_cast<double>(get(*asset)) : missing);
}

// The one-row array of asset indices that the _multi built-ins take. Lines
// name the built-in (verb): "%s: parameter should be array of sprite
// indices\n" for a value that is no array, "%s: array parameter invalid\n"
// for one without exactly one row, "%s: array entry %d has wrong type\n"
// for an entry that is no number (skipped). each(index) runs for the other
// entries in order and answers false to stop. The answer: false when the
// list was refused or each stopped.
template <class Each>
bool Resource_EachIndex(const RValue* list, const char* verb, Each each)
{
    if (list->Kind() != VALUE_ARRAY || !list->pArr) {
        Console_Debug()->Output("%s: parameter should be array of sprite indices\n", verb);
        return false;
    }
    const CSharedArray* array = list->pArr;
    if (array->rowCount != 1 || !array->rows) {
        Console_Debug()->Output("%s: array parameter invalid\n", verb);
        return false;
    }
    const CSharedArrayRow& row = array->rows[0];
    for (int32_t i = 0; i < row.length; ++i) {
        RValue* entry = &row.items[i];
        const uint32_t k = entry->Kind();
        if (k != VALUE_REAL && k != VALUE_INT32 && k != VALUE_INT64 && k != VALUE_BOOL) {
            Console_Debug()->Output("%s: array entry %d has wrong type\n", verb, i);
            continue;
        }
        if (!each(KQGIndex(entry, 0))) return false;
    }
    return true;
}

// The rectangle of the back buffer (from a surface when fromSurface) as a
// new bitmap for the sprite and background creators, null when none can be
// had. A side past the GPU's largest texture is refused before anything is
// read, and a read that memory cannot hold is a runtime error, both naming
// the built-in (verb); a missing surface or a rectangle off the screen is
// null without a word.
class TBitmap;
TBitmap* Resource_ReadRegion(const char* verb, bool fromSurface, int32_t surface, int32_t x, int32_t y, int32_t width,
                             int32_t height);

// After sprite_set_offset, _bbox, _bbox_mode and _precise: every instance
// whose mask is the sprite gets its box recomputed when it is next read (the
// sprite's geometry generation; with the spatial tree also at once marked
// dirty, as the tree's entries must follow).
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
