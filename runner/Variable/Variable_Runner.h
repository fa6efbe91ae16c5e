// The runner-wide built-in variables: rows 86 to 202 of the built-in
// variable table (the running script's arguments, the room and its
// backgrounds and views, score, lives and health, input, clock and date, the
// event being run, the error state, paths) and the platform rows 203 to 208
// (os_type ... browser_height). Their getters and setters ignore the
// instance they are handed. Also the order in which the whole table is built,
// the runner globals these rows own, and the working-directory text.
//
// Assigned values are first turned into a real (RValue_AsReal), then:
//   integer  rounded to the nearest integer, ties to even; NaN, infinities
//            and values outside the 32-bit range give 0;
//   flag     true when that integer is 1 or more (0.5 and negative values
//            give false, 0.51 gives true);
//   single   stored as a 32-bit float.
// Rows over a background or view slot take the array index as the slot:
// 0 to 7, anything else (an access without an index too) slot 0.
//
// What other modules own (rooms, timing, input, drawing, the window) is read
// through RunnerVarServices; each member left null has a stand-in described
// beside it, so the rows work before those modules exist.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

struct CSharedString;

// Ids of the first runner-wide row, the first platform row, and the size of
// the whole table.
constexpr int kRunnerVarFirst = 86;
constexpr int kOSVarFirst = 203;
constexpr int kBuiltinVarTableCount = 209;

// Clears every row of the table (names freed; the global scope's flag bytes
// are left alone), then adds the instance rows (BuiltinVar_RegisterInstanceVars,
// ids 0 to 85), the runner-wide rows (86 to 202) and last the platform rows
// (InitOSVariables, 203 to 208). Called at every run of the restart loop,
// before the archive is read.
void BuiltinVar_RegisterAll();

// Adds os_type (os_windows, 0: see kOSTypeForGames), os_device (-1), os_version, os_browser (-1),
// browser_width and browser_height, all read-only.
void InitOSVariables();

// The operating system's version as major * 65536 + minor, from the kernel
// release (uname); -1 when it cannot be read.
int32_t OS_GetVersion();
// The same from a release text such as "6.1.0-18-amd64"; -1 when the text
// does not start with a number.
int32_t OS_VersionFromRelease(const char* release);

// ---- runner globals owned here -------------------------------------------------------
// Saved and restored with a saved game: score, lives, health, the show
// flags, the captions and the transition kind.

extern int32_t g_Score;            // 0 at the start of a game
extern int32_t g_Lives;            // -1
extern double g_Health;            // 100
extern bool g_ShowScore;           // true
extern bool g_ShowLives;           // false
extern bool g_ShowHealth;          // false
extern bool g_ShowScoreSet;        // set by the show_score setter; false
extern CSharedString* g_CaptionScore;   // "" (one reference held here)
extern CSharedString* g_CaptionLives;   // ""
extern CSharedString* g_CaptionHealth;  // "Health: "
extern int32_t g_CursorSprite;     // -1: the system cursor
extern int32_t g_TransitionKind;   // 0; reset to 0 by every room command

// The action library's relative flag (what argument_relative reads). Every
// event run starts with it clear and gives the caller's value back after
// (Run/Run_Event.h).
extern bool g_ActionRelative;

// The start values above, as the start of a game sets them; the captions
// get new records (the old ones are released).
void RunnerVar_SetStartValues();
// Releases the captions, frees the working-directory text and puts the
// stand-ins of RunnerVarServices back to their start (shutdown).
void RunnerVar_Free();

// ---- the working directory --------------------------------------------------------------
// working_directory is the save folder (LoadSave_GetWorkingDirectory), not
// the game's folder: game code builds its save-file names as
// working_directory + "name", and writes must land in the save area because
// the game's folder may not be writable. The file access resolves names below
// it in the save area, and reads fall back to the bundle. The text uses "/"
// and ends with "/".

// Called once per run by the archive loader with the game file's path. Does
// nothing when the text already exists. The text becomes the save folder;
// only when there is no save area (no home folder) is it the game file's
// folder: the path up to and including its last "/" (else its last "\"),
// empty when that separator is the path's first character or there is none.
// A text that is not empty is printed on the progress console between two
// lines of 73 "#" as "####!!!!$$$$$$ pwd - %s\n".
void WorkingDirectory_Init(const char* gameFilePath);
// The text; null before WorkingDirectory_Init.
const char* WorkingDirectory_Get();

// ---- what the rows read in other modules -----------------------------------------------

constexpr int kRoomSlotCount = 8;

struct RoomBackgroundSlot {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;  // background asset, -1 for none
    float x = 0.0f, y = 0.0f;
    bool htiled = false, vtiled = false;
    float hspeed = 0.0f, vspeed = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    int32_t blend = 0xffffff;
    float alpha = 1.0f;
};

struct RoomViewSlot {
    bool visible = false;
    float xview = 0.0f, yview = 0.0f, wview = 640.0f, hview = 480.0f;
    int32_t xport = 0, yport = 0, wport = 640, hport = 480;
    float angle = 0.0f;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    int32_t object = -1, surfaceId = -1, camera = -1;
};

// Where the fields of the current room live; the rows read and write
// through these pointers (all non-null when a room is current).
struct RoomVarFields {
    char** caption;          // memory-manager text, may hold null
    int32_t* speed;
    int32_t* width;
    int32_t* height;
    bool* persistent;
    uint32_t* colour;        // background colour
    bool* showColour;
    bool* viewsEnabled;
    RoomBackgroundSlot* backgrounds;  // kRoomSlotCount slots
    RoomViewSlot* views;              // kRoomSlotCount slots
};

// The ids of the application surface before it exists, and of no surface.
constexpr int32_t kApplicationSurfaceNone = -17899859;  // 0xFEEEDEAD

struct RunnerVarServices {
    // ---- rooms
    // Index of the current room, the first and the last room of the room
    // order, and whether a room exists. Stand-in: one room, index 0.
    int32_t (*roomIndex)() = nullptr;
    int32_t (*roomFirst)() = nullptr;
    int32_t (*roomLast)() = nullptr;
    bool (*roomExists)(int32_t room) = nullptr;
    // Room_Next and Room_Previous: the room after (before) a room in the
    // room order, -1 after the last (before the first). Stand-in: the
    // neighbouring index while it lies within first to last.
    int32_t (*roomNext)(int32_t room) = nullptr;
    int32_t (*roomPrevious)(int32_t room) = nullptr;
    // Command_RoomGoto: the room-change request becomes the room; a room
    // that does not exist reports "Unexisting room number: %d" as fatal and
    // requests quit (-400). Stand-in: just that, with roomExists.
    bool (*roomGoto)(int32_t room) = nullptr;
    // Fills the current room's fields; false when no room is current.
    // Stand-in: while RunRoom is set, its persistent flag and one record of
    // stand-in fields (speed 30, 640 x 480, background colour 0xc0c0c0 shown,
    // views off, slots as their types start).
    bool (*roomFields)(RoomVarFields* out) = nullptr;
    // Background_Exists and the size of that background. Stand-in: none
    // exists.
    bool (*backgroundSize)(int32_t background, int32_t* width, int32_t* height) = nullptr;

    // ---- timing
    // CFrameTimer::GetFPS and CFrameTimer::SetFPS of the game timing object.
    // Stand-in: a target rate of 60 that setFrameRate replaces.
    double (*getFrameRate)() = nullptr;
    void (*setFrameRate)(double fps) = nullptr;
    // Frames counted in the last second. Stand-in: 0.
    int32_t (*framesLastSecond)() = nullptr;
    // Microseconds the last frame took. Stand-in: 0.
    int64_t (*frameTimeMicros)() = nullptr;
    // Timing_Time: microseconds since the runner started. Stand-in: the
    // monotonic clock since the first reading.
    int64_t (*timeMicros)() = nullptr;
    // Date_GetCurrentTime: the broken-down current time. Stand-in: local time.
    void (*currentDate)(struct tm* out) = nullptr;

    // ---- drawing and the window
    int32_t (*viewCurrent)() = nullptr;         // stand-in: 0
    int32_t (*applicationSurface)() = nullptr;  // stand-in: kApplicationSurfaceNone
    int32_t (*mouseX)() = nullptr;              // Window_ViewsMouseGetX(0); stand-in: 0
    int32_t (*mouseY)() = nullptr;              // stand-in: 0
    // The window's current size. Stand-in: the archive header's start size.
    int32_t (*windowWidth)() = nullptr;
    int32_t (*windowHeight)() = nullptr;

    // ---- input (device 0). Stand-in: values kept here, all 0 and "" at
    // first, that the setters replace.
    int32_t (*getMouseButton)() = nullptr;
    void (*setMouseButton)(int32_t button) = nullptr;
    int32_t (*getLastMouseButton)() = nullptr;
    void (*setLastMouseButton)(int32_t button) = nullptr;
    int32_t (*getCurrentKey)() = nullptr;
    void (*setCurrentKey)(int32_t key) = nullptr;
    int32_t (*getLastKey)() = nullptr;
    void (*setLastKey)(int32_t key) = nullptr;
    // The last character typed, a code point.
    uint32_t (*getLastChar)() = nullptr;
    void (*setLastChar)(uint32_t codePoint) = nullptr;
    // The keyboard string; the setter takes null for none.
    const char* (*getKeyboardString)() = nullptr;
    void (*setKeyboardString)(const char* text) = nullptr;

    // ---- files
    // The runner's temporary folder, ending with "/". Stand-in: $TMPDIR when
    // it is an absolute path, else "/tmp/".
    const char* (*tempDirectory)() = nullptr;
};
// Installs the services and puts the stand-ins' state back to its start.
void RunnerVar_SetServices(const RunnerVarServices& services);

// What the runner variables read of the archive header: the game's id and
// names (game_id, game_display_name, game_project_name), whether it was
// built for debugging (debug_mode) and the window size it starts with (the
// stand-in of windowWidth and windowHeight). The loop installs the reader
// when the program loads (Run_Event.cpp); without one all are 0, null and
// false.
struct RunnerGameInfo {
    int32_t gameId = 0;
    const char* displayName = nullptr;
    const char* projectName = nullptr;
    bool debugMode = false;
    int32_t startWidth = 0;
    int32_t startHeight = 0;
};
using RunnerGameInfoFn = RunnerGameInfo (*)();
void RunnerVar_SetGameInfo(RunnerGameInfoFn read);
// The services installed now (to change some members and keep the rest).
const RunnerVarServices& RunnerVar_GetServices();

// The room order as the installed services (or their stand-ins) give it, for
// the room commands.
int32_t RunnerVar_RoomIndex();
int32_t RunnerVar_RoomFirst();
int32_t RunnerVar_RoomLast();
bool RunnerVar_RoomExists(int32_t room);
int32_t RunnerVar_RoomNext(int32_t room);
int32_t RunnerVar_RoomPrevious(int32_t room);
