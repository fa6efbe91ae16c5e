// Finding the game data and binding the compiled game to the runner.
//
// The compiled game hands the runner its tables through one record,
// COMPILED_CODE_LINK (Code/Code_Exec.h), which each program fills with its
// own LinkRecord_Fill (installed as a hook here, so the runner library does
// not depend on either program): the game program's record carries the
// linked archive, the plain runner's carries none.
//
// RunnerLoadGame finds the archive and makes a private copy of it the current
// archive of the loader (Asset/Asset_Archive.h), so every run of the restart
// loop works on fresh bytes:
//   1. a linked archive always wins; the game file name becomes the program's
//      own path;
//   2. otherwise the game file name given by the command line ("-game", which
//      replaces "data.win" beside the program), made a full path against the
//      current directory; the file is read from that path, never from the
//      save area;
//   3. with neither, "Unable to find game!!: %s" (the "data.win" path that
//      was looked for) is shown, and the process exits with code 1 through
//      the error module's exit hook, or, when the runner was restarted with a
//      game to return to, the game end is requested (-100) and the load
//      returns without data. There is no open-file dialog.
// A named file that cannot be read (missing, not a regular file, 2 GiB or
// more) shows the same message.
//
// Beside the game file it reads "options.ini" (through the ini services
// below) and the debug-information file (the game file's name with its
// extension replaced by ".kqdebug"; a name whose last component has no "."
// reads none).
//
// The other start-up steps of this module, called by the start-up sequence in
// this order: GameData_PrePass (Asset_Archive.h) over GameData_Base() and
// GameData_Size(), the window, Runner_InitGraphics, LoadGameData, then
// PrepareGame; RunnerGame_Free at the end of the run.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Exec.h"

class KQObjectBase;

// ---------------------------------------------------------------- hooks

using LinkRecordFillFn = void (*)(COMPILED_CODE_LINK* link);
// Shows a start-up failure text. The default writes the text and a line
// break to standard error and, unless the runner runs headless, shows it in
// an error box captioned with the game's display name (InputQuery_ShowReport:
// scripted dialog answers answer it).
using StartupMessageFn = void (*)(const char* text);
using GlobalObjectFn = void (*)(KQObjectBase* global);

struct RunnerGameHooks {
    LinkRecordFillFn fillLink = nullptr;    // null: a record with nothing in it
    StartupMessageFn message = nullptr;     // null: the default
    GlobalObjectFn globalObject = nullptr;  // told of each new global scope object
};
void RunnerGame_SetHooks(const RunnerGameHooks& hooks);
// Shows a text through the message hook.
void RunnerGame_Message(const char* text);

// The loader hooks this module needs: sizing the variable-name tables and
// making the global scope object before the chunks, binding the compiled
// names after them, and the save-area folder name taken from the header's
// project name as soon as the pre-pass has read it (before the built-ins are
// registered, which may read the save area). The given hooks are kept and
// run after this module's own (registerBuiltins: InitKSLFunctions).
void RunnerGame_InstallLoaderHooks(const GameDataHooks& others);

// ---------------------------------------------------------------- the game file

// The game file name given by the command line (null or "" for none; the
// text is copied).
void RunnerGame_SetGameFileName(const char* name);
// The name RunnerLoadGame chose ("" before it ran or when nothing was found).
const char* RunnerGame_GameFileName();
// The first game file name of the process (read by the player built-ins);
// kept across restarts.
const char* RunnerGame_LaunchName();

// Finds and loads the game data as described above. Always false (the caller
// ignores the result); afterwards GameData_Base() and GameData_Size() are
// the archive, or the start-up has been ended.
bool RunnerLoadGame();

// Start-up's check of the data RunnerLoadGame found, before the loader's
// passes: data that is empty, does not begin with "FORM", has a length word
// that does not match its size, fails the archive validator, holds a chunk
// the loader does not know, holds no header chunk or has an empty room order
// is no game to start. It is refused like a
// missing game file: "Unable to start game %s: %s" (the game file name and
// what is wrong) through the message hook, then the process exits with code
// 1, or the game end is requested when there is a game to return to. True
// when the data is a game.
bool RunnerGame_AcceptGameData();
// The same checks on any data (the archive writer makes them before it
// writes): true when the data is a game, else false with what is wrong
// ("it holds no header chunk ...") in why. The chunk readers must be
// registered (RunnerGame_RegisterChunkReaders) for the known kinds.
bool RunnerGame_IsGameData(const uint8_t* data, size_t size, char* why, size_t whySize);

// The link record of the current run (null before RunnerLoadGame).
const COMPILED_CODE_LINK* RunnerGame_Link();
// The head cell of the compiled game's frame chain (null without one).
SCRIPT_FRAME** RunnerGame_FrameHead();

// Registers the readers of the chunks whose tables exist ("OBJT" into the
// object table, "SCPT" into the script table), each with its structure check.
// RunnerLoadGame registers them; RunnerGame_Free takes them out again.
void RunnerGame_RegisterChunkReaders();
void RunnerGame_UnregisterChunkReaders();
// Adds the reader of a chunk whose table lives in a later module (the rooms'
// "ROOM"), which that module calls when it installs: from then on it is
// registered and taken out with the loader's own readers (at once when they
// are registered now). A reader of a tag and condition already added
// replaces that one. False when 4 are added or the loader refuses it.
bool RunnerGame_AddChunkReader(const ChunkReader& reader);

// ---------------------------------------------------------------- options.ini

// What the runner needs of an ini file. The defaults use the ini module
// (IO/IO_Ini.h): the file is read from its path beside the game file (never
// from the save area), parsed as text and never written back; the "Windows"
// section goes to Options_ReadWindowsSection. While open is null no
// "options.ini" is read (its existence is still logged).
struct RunnerIniServices {
    void* (*open)(const char* path) = nullptr;  // an ini object that stays open for the run
    // The value of a key, null when it is missing.
    const char* (*read)(void* ini, const char* section, const char* key) = nullptr;
    void (*close)(void* ini) = nullptr;
    void (*readWindows)(void* ini) = nullptr;         // the "Windows" section
    // Effects of the keys: debug mode as "-debug" turns it on (the debug
    // flag, the overlay word 2, the physics assertion handler) or off; the
    // orientation hook, which does nothing on this platform; the call trace
    // that "-trace" turns on, on or off.
    void (*setDebugMode)(bool on) = nullptr;
    void (*setOrientations)(const bool orientations[4]) = nullptr;
    void (*setTrace)(bool on) = nullptr;
};
void RunnerIni_SetServices(const RunnerIniServices& services);
// The services installed now (to change some members and keep the rest).
const RunnerIniServices& RunnerIni_GetServices();
void RunnerIni_SetDefaultServices();

// The runner settings that "options.ini" changes.
struct RunnerIniSettings {
    // "OrientLandscape", "OrientLandscapeFlipped", "OrientPortrait",
    // "OrientPortraitFlipped"
    bool orientations[4] = {true, true, true, true};
    bool debug = false;  // "Debug"
    bool trace = false;  // "Trace": the call trace that "-trace" turns on
};
const RunnerIniSettings& RunnerIni_Settings();
// Back to the start values.
void RunnerIni_ResetSettings();

// Applies the runner keys of an opened ini (section "DEFAULT"): the "Windows"
// section first, then the four orientations ("True" 1, "False" 0, else the
// decimal integer tested against 0; a missing key keeps the setting), then
// "Debug" and "Trace" (non-zero on, zero off, missing unchanged).
void RunnerIni_Apply(void* ini);
// The ini opened by RunnerLoadGame, null when none.
void* RunnerIni_Open();

// ---------------------------------------------------------------- debug information

// Records the chunks of a debug-information file (the same container as the
// archive: "FORM"-style tag, u32 length = size - 8, then chunks). The block
// stays the caller's until RunnerGame_Free (RunnerLoadGame hands over a
// memory-manager block it then frees). A length word that does not match
// the size ignores the file. A chunk that runs past the end stops the walk.
// A list ("DBGI", "SCPT", "INST") is kept only when its count, every offset,
// every record and (for "SCPT" and "INST") every text offset with its NUL lie
// inside the file; otherwise it is refused with a line on the error console.
// Always true.
bool DebugInfo_Load(const uint8_t* data, size_t size);
// Forgets the lists (the block is not freed).
void DebugInfo_Clear();
// The debug map of a code unit: its word count (0 when it has none) and
// word i (0 outside the map).
uint32_t DebugInfo_CodeMapCount(int32_t codeIndex);
uint32_t DebugInfo_CodeMapWord(int32_t codeIndex, uint32_t i);
// The source text of a code unit, null when there is none.
const char* DebugInfo_CodeText(int32_t codeIndex);
// The instance creation code texts, in room order.
uint32_t DebugInfo_InstanceCount();
const char* DebugInfo_InstanceText(uint32_t index);

// ---------------------------------------------------------------- later steps

// Logs "LoadGameData()\n" and runs the full chunk walk over the current
// archive. On success the user constants of the options chunk become the
// constants' source.
bool LoadGameData();

// The indices of the options chunk mapped to display settings (-1 leaves a
// setting unchanged): colour depth 1 -> 16, 2 -> 32 bits; resolution 1 ->
// 320x240 ... 6 -> 1600x1200; refresh rate 1 -> 60 ... 5 -> 120 Hz.
struct DisplayMode {
    int32_t bits = -1;
    int32_t width = -1;
    int32_t height = -1;
    int32_t refresh = -1;
};
DisplayMode DisplayMode_FromIndices(int32_t colourDepth, int32_t resolution, int32_t refreshRate);

// What graphics start-up calls in other modules; a null hook is skipped (a
// null createDevice succeeds).
struct GraphicsStartHooks {
    void (*changeDisplay)(const DisplayMode& mode) = nullptr;
    bool (*createDevice)(int32_t width, int32_t height, uint32_t infoFlags) = nullptr;
    void (*backgroundTextures)() = nullptr;
    void (*spriteTextures)() = nullptr;
    void (*fontTextures)() = nullptr;
    void (*display)() = nullptr;
};
void Runner_SetGraphicsHooks(const GraphicsStartHooks& hooks);
const GraphicsStartHooks& Runner_GetGraphicsHooks();
// Display-mode change when the options ask for it (flag 0x80), the device
// with the header's window size and info flags (false when it fails), then
// the textures of backgrounds, sprites and fonts.
bool Runner_InitGraphics();

// The preparation steps of modules not linked in through their own headers;
// a null hook succeeds.
struct PrepareHooks {
    bool (*extensions)() = nullptr;  // Extension_Prepare
    bool (*timeLines)() = nullptr;   // TimeLine_Prepare
    void (*rooms)() = nullptr;       // Room_Prepare (cannot fail)
    bool (*sounds)() = nullptr;      // the sound hardware, then Sound_Prepare
    void (*audio)() = nullptr;       // Audio_Prepare (cannot fail)
};
void Runner_SetPrepareHooks(const PrepareHooks& hooks);
const PrepareHooks& Runner_GetPrepareHooks();
// The preparation steps in order: extensions, constants, scripts (the
// global-init units run once, on the global scope object), time lines,
// objects, rooms, sounds, audio. The first failure shows its text through
// the message hook and gives false.
bool PrepareGame();

// Frees what this module owns: the link record (the compiled-code link is
// taken out of the code units), the debug-information block, the ini, the
// global scope object it made, the chunk readers it registered, and the
// archive (GameData_Free). The launch name stays.
void RunnerGame_Free();

// ---------------------------------------------------------------- binding

// Before the chunks, for a compiled game (a link record with a code table):
// the variable counts of the link record (a value below 1 keeps the previous
// one; the global count only while there is no global scope object) size the
// name tables; the first names of the variable list fill the instance-name
// and the global-name table; a pair whose slot is -1 gets its built-in
// variable's index. Then, for every game, the global scope object is made
// when there is none (a bytecode game's counts are the name tables' sizes).
void CompiledLink_BeforeChunks();
// After the chunks, for a compiled game: every variable pair's slot becomes
// the id of its name and every built-in pair's index the id of its name (-1
// when nothing has it).
void CompiledLink_BindNames();
