/*
 * Loads the Steam library from the program's folder at run time, looks up its functions into one
 * table and starts the Steam API, so the program also runs where Steam is absent. Steam_Init does
 * this once and collects the interface objects, which other code then fetches through
 * Steam_Interface. Steam_Process delivers callbacks while Steam is up, and Steam_Shutdown stops
 * the dependent modules before it unloads the library. All state is in file-level variables:
 * g_initialised opens the running calls, and g_failed blocks another try after a failed start.
 */
#include "Steam/Steam_Binding.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Asset/Asset_Header.h"
#include "Code/Code_Console.h"
#include "Code/Code_Function.h"
#include "File/Platform_File.h"
#include "IO/IO_FileSystem.h"
#include "IO/IO_LoadSave.h"
#include "Library/Platform_Library.h"
#include "Memory/Memory_Manager.h"
#include "Steam/Steam_Callbacks.h"
#include "Steam/Steam_Leaderboards.h"
#include "Steam/Steam_RemoteStorage.h"
#include "Steam/Steam_UGC.h"
#include "Steam/Steam_UserStats.h"

namespace {

constexpr const char* kLibraryName = "libsteam_api.so";
constexpr const char* kErrorLoading = "Error loading steam_api.dll";
constexpr const char* kErrorEntryPoints = "Failed to find steam api functions";
constexpr const char* kErrorInitSafe = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";

void* g_library = nullptr;
SteamFlatApi g_flat = {};
bool g_lookupFailed = false;
// Points at one of the constant texts above, so it is never freed.
const char* g_error = nullptr;
bool g_initialised = false;
bool g_failed = false;
void* g_interfaces[STEAM_INTERFACE_COUNT] = {};
std::string g_programFolder;  // test seam; empty: the running program's
bool g_appIdOverride = false;   // test seam
int32_t g_appIdValue = 0;

tagIConsole* Log() { return Console_Debug(); }

// The interfaces in fill order: field, version text, client operation.
struct InterfaceFill {
    SteamInterface field;
    const char* version;
    int clientOp;
};
// The order matters: FillInterfaces stops at the first interface Steam does not give, and those
// after it stay null. A version text selects the set of methods an object has, so the operation
// numbers used on that object must fit it.
constexpr InterfaceFill kFills[] = {
    {STEAM_USER, "SteamUser018", 5},
    {STEAM_FRIENDS, "SteamFriends015", 8},
    {STEAM_UTILS, "SteamUtils007", 9},
    {STEAM_MATCHMAKING, "SteamMatchMaking009", 10},
    {STEAM_MATCHMAKING_SERVERS, "SteamMatchMakingServers002", 11},
    {STEAM_USER_STATS, "STEAMUSERSTATS_INTERFACE_VERSION011", 13},
    {STEAM_APPS, "STEAMAPPS_INTERFACE_VERSION007", 15},
    {STEAM_NETWORKING, "SteamNetworking005", 16},
    {STEAM_REMOTE_STORAGE, "STEAMREMOTESTORAGE_INTERFACE_VERSION013", 17},
    {STEAM_SCREENSHOTS, "STEAMSCREENSHOTS_INTERFACE_VERSION002", 18},
    {STEAM_HTTP, "STEAMHTTP_INTERFACE_VERSION002", 23},
    {STEAM_UNIFIED_MESSAGES, "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001", 24},
    {STEAM_CONTROLLER, "SteamController003", 25},
    {STEAM_UGC, "STEAMUGC_INTERFACE_VERSION007", 26},
    {STEAM_APP_LIST, "STEAMAPPLIST_INTERFACE_VERSION001", 27},
    {STEAM_MUSIC, "STEAMMUSIC_INTERFACE_VERSION001", 28},
    {STEAM_MUSIC_REMOTE, "STEAMMUSICREMOTE_INTERFACE_VERSION001", 29},
    {STEAM_HTML_SURFACE, "STEAMHTMLSURFACE_INTERFACE_VERSION_003", 30},
    {STEAM_INVENTORY, "STEAMINVENTORY_INTERFACE_V001", 34},
    {STEAM_VIDEO, "STEAMVIDEO_INTERFACE_V001", 35},
};
constexpr int kClientOpUtils = 9;
constexpr int kClientOpWarningHook = 21;

// Trailing slashes are trimmed because callers add their own, but a lone "/" is kept. A folder set
// by Steam_SetProgramFolder is returned as given.
std::string ProgramFolder()
{
    if (!g_programFolder.empty()) return g_programFolder;
    char* folder = File_GetDirectory(Platform_GetExePath());
    std::string text = folder ? folder : "";
    MemoryManager::Free(folder);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The library's own text is data, never a format.
void WarningHook(int, const char* text) { Log()->Output("%s", text ? text : ""); }

// Steam reads the app id from this file when the game was not started through Steam, so it must be
// written before the API starts. A failure is only logged, and the start goes on.
void WriteAppIdFile(int32_t appId)
{
    char path[kLoadSavePathSize];
    snprintf(path, sizeof path, "%s/steam_appid.txt", ProgramFolder().c_str());
    Log()->Output("steamfile:%s\n", path);
    FILE* file = LoadSave_OpenFile(path, "wb");
    if (!file) {
        Log()->Output("Failed to open %s\n", path);
        return;
    }
    fprintf(file, "%d", appId);
    fclose(file);
}

void FillInterfaces()
{
    for (void*& i : g_interfaces) i = nullptr;
    if (!g_flat.client || !g_flat.client()) return;
    const int32_t user = g_flat.getHSteamUser ? g_flat.getHSteamUser() : 0;
    const int32_t pipe = g_flat.getHSteamPipe ? g_flat.getHSteamPipe() : 0;
    for (const InterfaceFill& fill : kFills) {
        void* client = g_flat.client();
        if (!client) return;
        // The utils interface belongs to a pipe alone, so its call takes no user handle.
        void* object = fill.clientOp == kClientOpUtils
                           ? Steam_Op<void*>(client, fill.clientOp, pipe, fill.version)
                           : Steam_Op<void*>(client, fill.clientOp, user, pipe, fill.version);
        g_interfaces[fill.field] = object;
        if (!object) return;
    }
}

// The interfaces are filled before the modules start, so that they are there to be fetched.
// g_initialised is set last; until then Steam_Process and Steam_Shutdown do nothing.
bool SteamInitLibrary(uint32_t appIdArgument)
{
    (void)appIdArgument;  // the library reads the app id from its own environment
    Log()->Output("Steam - SteamAPI_InitSafe\n");
    if (!g_flat.initSafe()) {
        Log()->Output("SteamAPI_InitSafe() failed\n");
        g_error = kErrorInitSafe;
        return false;
    }
    FillInterfaces();
    Log()->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
    if (void* client = g_flat.client()) {
        Steam_Op<void>(client, kClientOpWarningHook, static_cast<SteamWarningHook>(WarningHook));
    }
    Log()->Output("Steam - Steam_UserStats_Init()\n");
    Steam_UserStats_Init();
    Log()->Output("Steam - Steam_RemoteStorage_Init()\n");
    Steam_RemoteStorage_Init();
    Log()->Output("Steam - Steam_Screenshots_Init()\n");
    Steam_Screenshots_Init();
    Log()->Output("Steam - Steam_Friends_Init()\n");
    Steam_Friends_Init();
    Log()->Output("Steam - Steam_UGC_Init()\n");
    Steam_UGC_Init();
    g_initialised = true;
    Log()->Output("g_bSteamInitialised being set to true");
    return true;
}

}  // namespace

int32_t Steam_AppId()
{
    if (g_appIdOverride) return g_appIdValue;
    return static_cast<int32_t>(GameHeader_Get().steamAppId);
}

void Steam_SetAppIdForTests(bool use, int32_t appId)
{
    g_appIdOverride = use;
    g_appIdValue = appId;
}

void Steam_Init()
{
    if (g_initialised || g_failed) {
        Log()->Output("Steam already initialised\n");
        return;
    }
    const int32_t appId = Steam_AppId();
    // An id of 0 means no Steam. Nothing is marked as failed, so a later call looks at the id
    // again.
    if (appId == 0) return;
    uint32_t argument = 0;
    if (appId < 0) {
        // A negative id skips the app id file and is logged without its sign: -480 gives 480.
        // Subtracting as unsigned also handles INT32_MIN, whose negation does not fit an int32_t.
        argument = 0u - static_cast<uint32_t>(appId);
        Log()->Output("Steam being initialised with appId %u\n", argument);
    } else {
        WriteAppIdFile(appId);
    }
    Log()->Output("Steam_Init\n");
    bool ok = LoadSteamLib();
    if (!ok) {
        Log()->Output("Failed LoadSteamLib() call: %s\n", g_error ? g_error : "");
    } else {
        ok = SteamInitLibrary(argument);
        Log()->Output("Steam_Init\n");
        if (ok) {
            Log()->Output("LoadSteamLib and _steamInit both ok\n");
            return;
        }
    }
    g_failed = true;
    for (void*& i : g_interfaces) i = nullptr;
    if (g_error) Log()->Output("SteamInit failed: %s\n", g_error);
    else Log()->Output("SteamInit failed with no msg\n");
    // Reached with the API never started, so the library is unloaded without calling its shutdown
    // function.
    Steam_UnloadLib();
}

// When entry points are missing the library stays loaded, and the caller has to unload it, as
// Steam_Init does.
bool LoadSteamLib()
{
    const std::string path = ProgramFolder() + "/" + kLibraryName;
    PlatformLibraryError error;
    g_library = Platform_LoadLibrary(path.c_str(), &error);
    if (!g_library) {
        Log()->Output("ERROR: Failed to load steam_api.dll error %d\n", error.code);
        if (error.text[0]) Log()->Output("%s\n", error.text);
        g_error = kErrorLoading;
        return false;
    }
    const bool ok = Steam_GetEntryPoints();
    if (!ok) g_error = kErrorEntryPoints;
    return ok;
}

bool Steam_GetEntryPoints()
{
    g_lookupFailed = false;
    for (const SteamEntryPointName& entry : kSteamEntryPoints) {
        // Cleared so that the logged number cannot be left over from an earlier call.
        errno = 0;
        void* symbol = Platform_LibrarySymbol(g_library, entry.name);
        if (!symbol) {
            Log()->Output("ERROR: Failed to find function %s error %d\n", entry.name, errno);
            g_lookupFailed = true;
        }
        // The fields have different function pointer types, so the address is copied as bytes to
        // the field's offset. The loop goes on after a missing name so that each one is logged.
        memcpy(reinterpret_cast<char*>(&g_flat) + entry.offset, &symbol, sizeof symbol);
    }
    return !g_lookupFailed;
}

// Clearing the table with the handle leaves no pointers into unloaded code, and makes a second
// call harmless.
void Steam_UnloadLib()
{
    if (g_library) Platform_FreeLibrary(g_library);
    g_library = nullptr;
    g_flat = {};
}

bool Steam_IsInitialised() { return g_initialised; }

void Steam_Process()
{
    if (!g_initialised) return;
    g_flat.runCallbacks();
    Steam_Friends_Step();
    Steam_StoreStatsStep();
}

void Steam_Shutdown()
{
    if (!g_initialised) return;
    // A change made in the last step is stored before the library goes.
    Steam_StoreStatsStep();
    Log()->Output("Steam_Shutdown\n");
    // The modules stop while the library's functions can still be called; only then is the API
    // shut down, and the library is unloaded last.
    Steam_UserStats_Shutdown();
    Steam_RemoteStorage_Shutdown();
    Steam_Screenshots_Shutdown();
    Steam_Friends_Shutdown();
    Steam_UGC_Shutdown();
    Steam_FreeCallResults();
    g_flat.shutdown();
    g_initialised = false;
    // The objects belong to the library: nothing may reach them once it is
    // gone (a download delivered later reads names without them).
    for (void*& i : g_interfaces) i = nullptr;
    Steam_UnloadLib();
}

// Null means Steam is not running or did not give this interface, so callers must test the result.
void* Steam_Interface(SteamInterface which)
{
    return which >= 0 && which < STEAM_INTERFACE_COUNT ? g_interfaces[which] : nullptr;
}

const SteamFlatApi& Steam_Flat() { return g_flat; }

void Steam_SetProgramFolder(const char* folder) { g_programFolder = folder ? folder : ""; }

// The second unload covers a library loaded by LoadSteamLib without a full start, where
// Steam_Shutdown returns at once. The app id and folder overrides are kept.
void Steam_ResetForTests()
{
    Steam_Shutdown();
    Steam_UnloadLib();
    g_failed = false;
    g_error = nullptr;
    for (void*& i : g_interfaces) i = nullptr;
}

bool Steam_UserLoggedOn()
{
    void* user = Steam_Interface(STEAM_USER);
    return user && Steam_Op<bool>(user, 1);
}

uint64_t Steam_UserSteamId()
{
    void* user = Steam_Interface(STEAM_USER);
    return user ? Steam_Op<uint64_t>(user, 2) : 0;
}

// This is the id Steam itself reports, not the header's value that Steam_AppId returns; 0 without
// the interface.
uint32_t Steam_UtilsAppId()
{
    void* utils = Steam_Interface(STEAM_UTILS);
    return utils ? Steam_Op<uint32_t>(utils, 9) : 0;
}
