// The archive's general settings: the header "GEN8" (also "GEN7" and
// "GENL"), the options "OPTN" and the language tables "LANG".
//
// The header is read twice: GEN8_PreRead in the pre-pass (what start-up needs
// before the window exists, and the layer-mode switch), GEN8_Load in the full
// load. The header tolerates a body of any length: a field that lies past
// the end of the body is not read and keeps its value. The options and
// language bodies must hold what their counts say (the validator refuses
// them otherwise).
//
// Layer mode (the version-2 flag) is on when the header's major version is 2
// or more; it is fixed by the pre-read, before any built-in is registered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Support/Support_SleepMargin.h"

class ArchiveCheck;

// ---------------------------------------------------------------- header

// Offsets inside the header body.
namespace Gen8 {
constexpr uint32_t kFlags = 0;          // u8, bit 0 set: not a debug run
constexpr uint32_t kVersion = 1;        // u8
constexpr uint32_t kFileName = 4;       // string
constexpr uint32_t kConfigName = 8;     // string
constexpr uint32_t kLastInstanceId = 12;
constexpr uint32_t kLastTileId = 16;
constexpr uint32_t kGameId = 20;
constexpr uint32_t kGuid = 24;          // 16 bytes
constexpr uint32_t kGuidSize = 16;
constexpr uint32_t kProjectName = 40;   // string
constexpr uint32_t kMajor = 44;
constexpr uint32_t kWindowWidth = 60;   // v >= 8
constexpr uint32_t kWindowHeight = 64;
constexpr uint32_t kInfoFlags = 68;
constexpr uint32_t kDisplayName = 100;  // v >= 10, string
constexpr uint32_t kWord104 = 104;      // v >= 11, u64
constexpr uint32_t kFunctionGroups = 112;  // v >= 12, u64
constexpr uint32_t kSteamAppId = 120;   // v >= 13
constexpr uint32_t kDebuggerPort = 124; // v >= 14
constexpr uint32_t kRoomOrder = 128;    // v >= 14: u32 n, n u32 room indices
// The game speed (f32) lies this far past the room order's count word, plus
// 4 bytes per room (172 + 4n for the current layout).
constexpr uint32_t kGameSpeedAfterOrder = 44;
constexpr uint32_t kBodySize = 332;     // the game's header body

constexpr uint32_t kInfoFullScreen = 0x1;
constexpr uint32_t kInfoSandboxed = 0x1000;
constexpr uint32_t kInfoRoamingSave = 0x2000;
constexpr uint32_t kInfoScriptObjects = 0x8000;
constexpr uint64_t kFunctionGroupGamepad = 0x4;  // bit 2
constexpr uint32_t kDefaultDebuggerPort = 6502;
}  // namespace Gen8

// Offset of the room order's count word for a header version (the indices
// follow it): v < 8: 36; 8, 9: 100; 10: 104; 11: 112; 12: 120; 13: 124;
// 14 and above: 128.
uint32_t GEN8_RoomOrderOffset(int version);

struct GameHeader {
    const uint8_t* body = nullptr;  // inside the archive
    uint32_t length = 0;
    uint8_t flagsByte = 0;
    uint8_t version = 0;
    uint32_t fileName = 0;          // string reference (shown on the debug screen)
    char* configName = nullptr;     // memory-manager copies
    char* projectName = nullptr;
    char* displayName = nullptr;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    uint32_t gameId = 0;
    uint8_t guid[Gen8::kGuidSize] = {};
    uint32_t major = 0;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    uint32_t infoFlags = 0;         // bit 0 cleared under "-inawindow"
    int32_t startWidth = 0;         // the starting window size
    int32_t startHeight = 0;
    uint64_t word104 = 0;
    uint64_t functionGroups = ~uint64_t{0};
    uint32_t steamAppId = 0;
    uint32_t debuggerPort = Gen8::kDefaultDebuggerPort;
    uint32_t roomCount = 0;         // the room order: count and the indices' address
    const uint8_t* roomOrder = nullptr;
    double gameSpeed = 0.0;         // 0 until a header that carries it is loaded
    int32_t generation = 0;         // 800, or 700 for "GEN7" and "GENL"
    bool newBytecode = false;       // v >= 15
    bool layerMode = false;         // major >= 2
    bool scriptObjects = false;     // info flag 0x8000
};

const GameHeader& GameHeader_Get();
// The version-2 / layer-mode flag.
bool Header_LayerMode();
// Sets the layer-mode flag (tests; the header pre-read sets it otherwise).
void Header_SetLayerMode(bool on);
// debug_mode: true when bit 0 of the flags byte is clear.
bool Header_DebugMode();
bool Header_GamepadsUsed();

// Inputs from the command line and the restart loop.
struct HeaderStartSettings {
    bool inAWindow = false;       // "-inawindow": full-screen bits cleared
    bool hasReturnGame = false;   // restarted by a game change that names a game to return to
};
void Header_SetStartSettings(const HeaderStartSettings& settings);
const HeaderStartSettings& Header_GetStartSettings();
// The sandbox setting (external functions and their constants are not
// registered). "-steam" sets it; the header pre-read turns it on for info
// flag 0x1000 or a return game, and never turns it off.
bool Header_Sandboxed();
void Header_SetSandboxed(bool on);

// Effects in other modules; a null hook is skipped.
struct HeaderHooks {
    void (*setInstanceIdCounter)(int32_t value) = nullptr;   // Room_SetInstanceIdCounter
    void (*setTileIdCounter)(int32_t value) = nullptr;       // Room_SetTileIdCounter
    void (*loadRoomOrder)(const uint8_t* header, uint32_t length) = nullptr;  // Room_LoadOrder
    void (*setupScriptObjects)() = nullptr;                  // JS_Setup
    void (*setFrameRate)(double fps) = nullptr;              // CFrameTimer::SetFPS
    void (*setWindowColour)(uint32_t colour) = nullptr;      // window background
    void (*setDrawColour)(uint32_t colour) = nullptr;        // draw colour and its reset value
};
void Header_SetHooks(const HeaderHooks& hooks);
const HeaderHooks& Header_GetHooks();

// The pre-pass read; generation is 800.
void GEN8_PreRead(const uint8_t* body, uint32_t length);
// The full-load read; always true.
bool GEN8_Load(const uint8_t* body, uint32_t length);
void Header_SetGeneration(int32_t generation);
// Frees the copies and puts the header back to its start state.
void Header_Free();
// Drops the header's pointers into an archive that is going away (its
// copied texts stay).
void Header_ForgetArchive();

bool GEN8_Check(ArchiveCheck& check);

// ---------------------------------------------------------------- options

namespace Optn {
constexpr uint32_t kFullScreen = 0x1;
constexpr uint32_t kNewAudio = 0x4;
constexpr uint32_t kShowCursor = 0x10;
constexpr uint32_t kChangeDisplayMode = 0x80;
constexpr uint32_t kAltEnter = 0x200;
constexpr uint32_t kFreezeInactive = 0x8000;
constexpr uint32_t kErrorsFatal = 0x200000;
constexpr uint32_t kVariableMissValue = 0x400000;  // a missed named-variable lookup gives 12345678.9
constexpr uint32_t kVersion5 = 0x800000;           // read only when the header version is 5 or more
constexpr uint32_t kSpatialTree = 0x4000000;
constexpr uint32_t kOldBoundingBox = 0x8000000;
constexpr uint32_t kDefaultFlags = kShowCursor | kAltEnter | 0x400 | 0x800 | 0x1000 | 0x2000 |
                                   0x4000 | 0x10000 | 0x40000;
constexpr uint32_t kDefaultWindowColour = 0xffffff;
constexpr int32_t kDefaultScale = 100;

// Current layout: u32 marker (negative), u32 layout version (2), u64 flags,
// then these u32 fields.
constexpr uint32_t kLayoutVersion = 4;
constexpr uint32_t kFlagsWord = 8;
constexpr uint32_t kScale = 16;
constexpr uint32_t kWindowColour = 20;
constexpr uint32_t kColourDepth = 24;
constexpr uint32_t kResolution = 28;
constexpr uint32_t kRefreshRate = 32;
constexpr uint32_t kWord36 = 36;
constexpr uint32_t kWord40 = 40;
constexpr uint32_t kArchiveOffset = 52;
constexpr uint32_t kWord56 = 56;
constexpr uint32_t kConstantCount = 60;
constexpr uint32_t kConstants = 64;
constexpr uint32_t kRequiredLayout = 2;

// Older layout: one u32 per setting; the constants at 140.
constexpr uint32_t kOldConstantCount = 140;
constexpr uint32_t kOldConstants = 144;
// The words of the older layout that hold flags, and their bits.
struct OldFlagWord {
    uint32_t offset;
    uint32_t flag;
};
constexpr OldFlagWord kOldFlagWords[] = {
    {0, 0x1},       {4, 0x2},        {8, 0x4},        {12, 0x8},       {16, 0x10},
    {24, 0x20},     {28, 0x40},      {36, 0x80},      {52, 0x100},     {60, 0x200},
    {64, 0x400},    {68, 0x800},     {72, 0x1000},    {76, 0x2000},    {80, 0x4000},
    {88, 0x8000},   {92, 0x10000},   {108, 0x20000},  {116, 0x40000},  {124, 0x100000},
    {128, 0x200000}, {132, 0x400000}, {136, 0x800000},
};
constexpr uint32_t kOldScale = 20;
constexpr uint32_t kOldWindowColour = 32;
constexpr uint32_t kOldColourDepth = 40;
constexpr uint32_t kOldResolution = 44;
constexpr uint32_t kOldRefreshRate = 48;
constexpr uint32_t kOldWord36 = 56;
constexpr uint32_t kOldWord40 = 84;
constexpr uint32_t kOldArchiveOffset = 104;
constexpr uint32_t kOldWord56 = 112;
}  // namespace Optn

struct GameOptions {
    uint32_t flags = Optn::kDefaultFlags;  // every bit kept, also those nothing reads (0x80000)
    int32_t scale = Optn::kDefaultScale;
    uint32_t windowColour = Optn::kDefaultWindowColour;
    int32_t colourDepth = 0;
    int32_t resolution = 0;
    int32_t refreshRate = 0;
    uint32_t word36 = 0;         // stored, not used
    uint32_t word40 = 0;
    uint32_t archiveOffset = 0;
    uint32_t word56 = 0;
    bool drawColourSet = false;  // "@@DrawColour" given
    uint32_t drawColour = 0;
    int32_t versionMajor = 0;    // the constants "VersionMajor" and "VersionMinor"
    int32_t versionMinor = 0;
    int32_t constantCount = 0;   // the game constants, in order (memory-manager copies)
    char** constantNames = nullptr;
    char** constantValues = nullptr;
};

const GameOptions& Option_Get();
bool Option_Flag(uint32_t flag);
bool Option_NewAudio();
// Puts every option back to its default (before every full load).
void Option_SetDefaults();
// Reads the options body; false for a current-layout body whose layout
// version is not 2 (nothing changes then).
bool Option_Load(const uint8_t* body, uint32_t length);
bool Option_Check(ArchiveCheck& check);

// The archive's "@@SleepMargin" sets the frame pacing's sleep margin
// (Support/Support_SleepMargin.h) with SLEEPMARGIN_ARCHIVE.

// Number texts of the constants: a decimal integer (leading blanks and a sign,
// digits up to the first other character; 0 when there are none; clamped to
// 32 bits), and an unsigned integer in C notation (decimal, 0x hexadecimal or
// 0 octal; a leading '-' negates it modulo 2^32; larger values keep their low
// 32 bits).
int32_t Option_ParseDecimal(const char* text);
uint32_t Option_ParseUnsignedC(const char* text);

// ---------------------------------------------------------------- languages

struct LanguageRecord {
    const char* name;    // texts inside the archive
    const char* region;
    const char** texts;  // entryCount texts
};
struct LanguageTable {
    int32_t languageCount = 0;
    int32_t entryCount = 0;
    int32_t current = -1;  // -1: none
    const char** entryNames = nullptr;
    LanguageRecord* languages = nullptr;
};

const LanguageTable& Language_Get();
// Reads the language body; answers the language count.
int32_t Language_Load(const uint8_t* body, uint32_t length);
void Language_Free();
bool Language_Check(ArchiveCheck& check);
