// Start and end of the runner's modules: the tables every subsystem expects
// in their start state, the built-in families, and the services modules
// hand each other. Runner start-up calls Runner_InitModules on every pass of
// the restart loop, InitKSLFunctions once the archive header is known, and
// Runner_FreeAll at the end of the pass.
#pragma once

// Module tables and the services between modules; the built-in variable table
// and the constants table are filled here.
void Runner_InitModules();

// Registers every built-in family with the function registry.
void InitKSLFunctions();

// Frees what the modules hold, in the runner's shutdown order; a second call
// finds nothing to free.
void Runner_FreeAll();

// The start-up and shutdown steps of modules that are not linked into this
// runner yet (graphics, particles, cameras, high scores, sprites, fonts,
// sounds, networking ...). Each takes its place in the order above; a null
// member does nothing. The runner's own set starts with network = the
// network's shutdown, then Steam's.
struct ModuleHooks {
    // Runner_InitModules
    void (*builtinImages)() = nullptr;     // the built-in image table
    void (*clearInputState)() = nullptr;   // the input-state block cleared
    void (*circlePrecision)() = nullptr;   // the default circle precision 24
    void (*viewPortsClear)() = nullptr;    // the 32 view-port mappings
    void (*particlesClear)() = nullptr;    // every particle type and system
    void (*motionGridsClear)() = nullptr;  // the motion-planning grids
    void (*highScoreInit)() = nullptr;     // the high-score table cleared
    void (*cameraFunctions)() = nullptr;   // the camera built-ins
    void (*processMessages)() = nullptr;   // the window messages, once
    // Runner_FreeAll
    void (*platformServices)() = nullptr;
    void (*network)() = nullptr;           // networking and the store layer
    void (*highScoreSave)() = nullptr;     // the high-score table, when it changed
    void (*motionGrids)() = nullptr;
    void (*particles)() = nullptr;
    void (*sprites)() = nullptr;
    void (*vertexFormats)() = nullptr;
    void (*fpsReport)() = nullptr;
    void (*backgrounds)() = nullptr;
    void (*textures)() = nullptr;
    void (*fonts)() = nullptr;
    void (*text)() = nullptr;
    void (*timeLines)() = nullptr;
    void (*sounds)() = nullptr;
    void (*profiler)() = nullptr;
    void (*graphics)() = nullptr;          // the device, then the window
    void (*valuePool)() = nullptr;         // the bytecode value pool
};
void Runner_SetModuleHooks(const ModuleHooks& hooks);
const ModuleHooks& Runner_GetModuleHooks();

// The debugger link's places in the loop: its loop services and hooks
// (Debug_InstallLink), its start-up step, frame tick and pause state in the
// main loop, and its shutdown with the network's.
void Debug_Install();

// The built-in families in their registration order, each announced on the
// log console by its text ("Game..", "Math..", ... then "Fini\n"). A family
// whose module is not linked in is announced and registers nothing until its
// module installs its registration here (false for an unknown text).
bool Runner_SetFunctionFamily(const char* logText, void (*registration)());
// The same for one of a family's ordered slots (Runner_SetFunctionFamily
// fills slot 0). "Shaders.." runs the shader family, the vertex formats, the
// Steam built-ins and the push notifications, in that order.
constexpr int kFamilySlots = 4;
constexpr int kShadersSlotShaders = 0;
constexpr int kShadersSlotVertexFormats = 1;
constexpr int kShadersSlotSteam = 2;
constexpr int kShadersSlotPush = 3;
bool Runner_SetFunctionFamilySlot(const char* logText, int slot, void (*registration)());

// Release mode (ksl_release_mode): on installs the ds_grid accessors and the
// vertex writers without argument checks, off the ones with them.
void Runner_SetReleaseMode(bool release);
bool Runner_ReleaseMode();
