// The Steam layer's binding: whether Steam is wanted (the archive's Steam app
// id), "steam_appid.txt", loading libsteam_api.so and resolving its flat entry
// points, the bring-up that takes the versioned interfaces and starts each
// Steam area, the per-step processing and the shutdown.
//
// States: off (app id 0, or before Steam_Init), initialised, failed (the
// library unloaded; every steam_* built-in behaves as off for the rest of the
// run, and a later Steam_Init only says "Steam already initialised").
// Steam_Shutdown moves initialised back to off, so the restart loop brings it
// up again.
//
// The library is opened by its absolute path beside the program, never
// through the search path. App id 0 loads, writes and prints nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Steam/Platform_Steam.h"

// The whole bring-up (called by InitSteamFunctions).
void Steam_Init();
bool Steam_IsInitialised();
// Runs the library's callbacks, then the statistics store step.
void Steam_Process();
// Stores what is pending, shuts the areas and the library down, unloads it.
void Steam_Shutdown();

bool LoadSteamLib();
bool Steam_GetEntryPoints();
void Steam_UnloadLib();

// The interface of the table (null when the library did not give it).
void* Steam_Interface(SteamInterface which);
const SteamFlatApi& Steam_Flat();

// The archive's app id as the layer reads it (the header's word as signed).
int32_t Steam_AppId();

// Seams for tests: the folder taken as the program's (where the library and
// "steam_appid.txt" live; null: the running program's folder), and a clean
// start (the failed flag cleared).
void Steam_SetProgramFolder(const char* folder);
// An app id used in place of the header's (use false: the header again).
void Steam_SetAppIdForTests(bool use, int32_t appId);
void Steam_ResetForTests();

// ---- helpers of the areas -----------------------------------------------------------

// User operation 1 (false without the user interface).
bool Steam_UserLoggedOn();
// User operation 2: the user's 64-bit Steam id (0 without the interface).
uint64_t Steam_UserSteamId();
// Utils operation 9 (0 without the utils interface).
uint32_t Steam_UtilsAppId();
