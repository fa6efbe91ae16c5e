// The table of named constants: the script language's built-in constants,
// the platform constants and the names of the game's and its extensions'
// own constants. Compiled code has the values inlined; the table serves
// name look-ups at run time (asset_get_index, the virtual-button reader) and
// the validation of user constant names.
//
// Two parallel arrays {name, value} that grow by one entry per addition.
// Duplicate names are allowed: look-ups scan from the last entry, so a later
// definition hides an earlier one.
#pragma once

#include <cstdint>

struct RValue;

// Appends {copy of name, copy of value}; strings and arrays take a reference.
void Constant_Add(const char* name, const RValue& value);
void Constant_AddReal(const char* name, double value);

// True when the text is not empty, starts with a letter (a-z, A-Z) or "_",
// and every other character is a letter, a digit or "_".
bool Constant_IsValidName(const char* text);

// A user or extension constant: the name, with surrounding blanks (bytes
// whose signed value is at most 32) removed, is added with the value 0. An
// invalid name is reported as "Constant name %s  is not valid." through the
// message hook and false is returned.
bool Constant_AddName(const char* text);

// Constant_AddName for each user constant of the archive, in order (from the
// user-constant source); false at the first failure, the names before it
// stay in the table.
bool Code_Constant_Prepare();

// Case-insensitive, last entry first. The pointer is valid until the table
// next grows or is freed. Null when nothing matches.
RValue* Constant_Find(const char* name);

// The core of asset_get_index. The name is tried as a sprite, a legacy
// sound, an object, an audio asset, a background, a path, a font, a time
// line, a script, a room and a shader, in that order; the first index found
// is returned as a real. Otherwise the constants are searched last entry
// first, case-sensitively, and a match copies its value into out. Without a
// match: false and out = -1.
bool Constant_Lookup(const char* name, RValue* out);

// Adds the built-in rows, in their fixed order, then InitOSConstants.
void Code_ConstantsInit();

// The platform constants (os_*, browser_*, device_*, asset_*, ds_type_*,
// achievement_*, of_*, leaderboard_*, fb_login_*), all reals.
void InitOSConstants();

// Frees every name, releases every value and frees both arrays.
void Constant_FreeAll();

// The table as it stands, for walks and diagnostics.
int Constant_Count();
const char* Constant_NameAt(int index);     // null outside the table
const RValue* Constant_ValueAt(int index);  // null outside the table

// Settings known from the archive header and the command line before the
// table is filled. The version-2 flag (archive major version 2 or more)
// adds the gesture and ev_cleanup rows and withholds os_psp; clear at start.
// The external-call setting withholds dll_cdecl and dll_stdcall when off, as
// it withholds the external-call built-ins; on at start.
void Constant_SetVersion2(bool version2);
void Constant_SetExternalCalls(bool enabled);

// The os_linux constant's value.
constexpr int kOSTypeThisPlatform = 6;
// What os_type reports: os_windows. The runner keeps the Windows behaviour
// game code was written against, so games take their Windows paths here.
constexpr int kOSTypeForGames = 0;

// Name look-ups of the asset tables, installed by their modules. Each
// returns an index, or -1 when no asset has the name (the default).
enum ConstantAssetKind : int {
    CONSTANT_ASSET_SPRITE,
    CONSTANT_ASSET_SOUND,       // legacy sound
    CONSTANT_ASSET_OBJECT,
    CONSTANT_ASSET_AUDIO,
    CONSTANT_ASSET_BACKGROUND,
    CONSTANT_ASSET_PATH,
    CONSTANT_ASSET_FONT,
    CONSTANT_ASSET_TIMELINE,
    CONSTANT_ASSET_SCRIPT,
    CONSTANT_ASSET_ROOM,        // Room_FindByName
    CONSTANT_ASSET_SHADER,
    CONSTANT_ASSET_KIND_COUNT
};
using ConstantAssetLookupFn = int (*)(const char* name);
// Null restores the default.
void Constant_SetAssetLookup(ConstantAssetKind kind, ConstantAssetLookupFn fn);
// The installed look-up's answer for the kind (-1 when none has the name).
int Constant_AssetLookup(ConstantAssetKind kind, const char* name);

// The user constants of the archive's options chunk: the name at index, null
// past the last one. The default source has none.
using ConstantUserNameFn = const char* (*)(int index);
void Constant_SetUserConstantSource(ConstantUserNameFn fn);

// Where the invalid-name message goes (a message box in the runner);
// standard error by default. Null restores the default.
using ConstantMessageFn = void (*)(const char* text);
void Constant_SetMessageHook(ConstantMessageFn fn);
