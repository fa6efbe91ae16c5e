// The program's life: the restart loop around start-up, the main loop and
// shutdown, one frame and its step, and the "@" file mover of the working
// folder.
//
// One pass of the restart loop is one run of a game. Each pass starts from
// the same settings (sleep margin, sandbox, options), builds the command line
// from the pass's argument vector (the process arguments on the first pass,
// the restart arguments afterwards), finds "data.win" beside the program,
// applies the options, starts the modules and the runner, runs frames while
// the running flag is set, and shuts down. A game change
// (Runner_SetGameChange) or a "-exit" game makes the next pass run another
// game file: the launched game runs as returning (sandboxed) with the save
// folder the change named, and the game it returns to finds its own save
// area again. A restart request (-200) without an in-place restart hook runs
// the same arguments again on a fresh copy of the archive.
//
// After the first pass has accepted its command line, the files of the
// program's own folder whose names hold "@" are moved into their folders.
// SIGINT, SIGTERM and SIGHUP end the run as the window's quit message does:
// the frame ends, the game's Room End and Game End run, the modules shut
// down, and the process ends with 0; no further pass follows.
//
// Modules that are not linked in here (window and graphics frame, audio,
// input, saved games, the draw pass) take part through MainLoopHooks; a null
// hook does nothing. The rooms' members (game start, end and restart, the
// room switch, the purge, layers, scrolling, the room speed) are the room
// life cycle's (Rooms_FillMainLoopHooks): Runner_Main fills them in for its
// run when none of startGame, endGame, switchRoom and restartGame is set,
// and puts the hooks back as they were when it returns.
//
// The frame acts on the room-change request -1, -100, -200, -400 and a room
// index (0 or more); any other value is ignored with a line on the debug
// console and reset to -1.
//
// Main thread only.
#pragma once

#include <cstdint>

// The runner's version, shown in the start-up banner
// "Vexa Games Runner v%d.%d(%d)[r%d]".
constexpr int kRunnerVersionMajor = 1;
constexpr int kRunnerVersionMinor = 0;
constexpr int kRunnerVersionBuild = 0;
constexpr int kRunnerVersionRevision = 1;

// The restart loop: returns the process exit code: 0, or 1 when the last
// pass's game could not be started (its data refused, its start-up failed),
// it ended on a fatal runtime error, or the command line cannot be run (an
// argument holding a double quote, "-game" without a file, a bad
// RUNNER_FRAMES); each of those problems has its line on standard error.
int Runner_Main(int argc, char** argv);

// ---- hooks ---------------------------------------------------------------------

struct MainLoopHooks {
    // Runner start-up, in its order around the archive passes.
    void (*createWindow)() = nullptr;      // the main window at the header's size
    void (*ioInit)() = nullptr;            // the input services
    void (*showSplash)() = nullptr;        // the splash frames (never when headless)
    void (*particleTextures)() = nullptr;  // the particle shape textures
    void (*vmInit)() = nullptr;            // the bytecode machine
    // The archive is loaded and nothing of the game has run yet; false
    // refuses the start (the test harness's scenario checks).
    bool (*gameLoaded)() = nullptr;
    void (*copyInputState)() = nullptr;  // input-state block into its previous-frame copy
    // Around each frame's work, after its pacing wait: before the sound tick,
    // and after the frame closed (the test harness's scenario and dumps).
    void (*beforeFrame)() = nullptr;
    void (*afterFrame)() = nullptr;
    void (*soundTick)() = nullptr;       // audio, once per frame
    void (*startFrame)() = nullptr;      // opens the graphics frame
    void (*pendingLoad)() = nullptr;     // applies a queued saved game
    void (*ioUpdate)() = nullptr;        // input, then the platform services
    void (*updateLayers)() = nullptr;    // the run room's layers
    void (*particles)() = nullptr;       // particle systems
    void (*removeMarked)() = nullptr;    // the run room drops destroyed instances
    void (*drawPass)() = nullptr;        // the room's draw pass (draw-event flag set)
    void (*afterStep)() = nullptr;       // the visible virtual keys, over the frame
    void (*scroll)() = nullptr;          // the run room's backgrounds scroll
    void (*endFrame)(bool present, bool drawEvent) = nullptr;  // closes (and presents) the frame
    bool (*gameChangePending)() = nullptr;  // beside Runner_SetGameChange
    void (*switchRoom)(int32_t room) = nullptr;
    void (*startGame)() = nullptr;    // enters the first room
    void (*endGame)() = nullptr;      // Room End and Game End events
    void (*restartGame)() = nullptr;  // in-place game restart; null: a new pass of the loop
    void (*stopServices)() = nullptr; // input, sound and profiler shutdown
    void (*freeAll)() = nullptr;      // further module shutdown, before Runner_FreeAll
    // The remote debugger link: its start-up step, its per-frame tick (after
    // the profiler's frame end) and whether it holds the game paused (a
    // paused frame paces, ticks the sound and the link, nothing more).
    void (*debugInit)() = nullptr;
    void (*debugTick)() = nullptr;
    bool (*debugPaused)() = nullptr;
    // The run room's speed for pacing outside layer mode, read at the start
    // of every frame (and raised to 1 when below); null: 60.
    int32_t* (*roomSpeed)() = nullptr;
};
void Run_SetMainLoopHooks(const MainLoopHooks& hooks);
// Fills the room members (Room/Room_Life.h) of the main loop's hooks: game start, end and
// restart, the room switch, the purge of destroyed instances, the layer
// update, background scrolling and the room speed.
void Rooms_FillMainLoopHooks(MainLoopHooks* hooks);
const MainLoopHooks& Run_MainLoopHooks();

// ---- run state -----------------------------------------------------------------

// The running flag: the main loop runs while it is set.
bool Run_IsRunning();
void Run_SetRunning(bool running);
// Steps completed in this game (the game start sets it to 0).
int32_t Run_StepCounter();
void Run_SetStepCounter(int32_t steps);
// Ends the run at once: the running flag is cleared, no further frame runs
// and no further pass of the restart loop follows; Runner_Main then returns
// 0 (test mode's exit after a room's creation code).
void Run_EndProcess();
bool Run_ProcessEnding();
// Whether the draw stage draws (draw_enable_drawevent).
bool Run_DrawEventEnabled();
void Run_SetDrawEvent(bool on);
// Frames run in this pass of the restart loop.
int32_t Run_FrameCount();
// The step delta in microseconds (delta_time reads it).
int64_t Run_StepDelta();
// Back to the start values of a run.
void Run_ResetState();

// ---- start-up, frame, shutdown -------------------------------------------------

// Runner start-up: game data, pre-pass, graphics, chunk walk, preparation,
// then Run_Start. False when the game cannot start (the running flag stays
// clear). On the pass Runner_AllowFlattenedFileMove allowed, an accepted
// "data.win" beside the plain runner has the "@" mover run over the
// program's folder (below); a linked archive or a "-game" file never does.
bool Runner_Init();
void Runner_AllowFlattenedFileMove(bool allow);
// Enters the game: starts it and resets the frame timing.
void Run_Start();
// One frame; returns the frame rate that pacing used.
int64_t Run_Frame();
// The step.
void DoAStep();
// Pumps the window system's messages while SDL video runs; a quit message,
// or a quit signal caught since the start (Platform_QuitSignal), clears the
// running flag. Runner_Main makes it the frame wait's pump (Timing_Sleep)
// when no other pump is installed.
void ProcessMessages();
// Services stopped at the end of a run.
void Runner_StopServices();

// ---- game change and restart ---------------------------------------------------

// Asks for another game file when this one ends (kqg_player_run): the game
// file, the file to return to (may be null) and the save prefix (may be
// null). A name holding a double quote cannot be carried in a command line
// and is refused: false, nothing pending.
bool Runner_SetGameChange(const char* gameFile, const char* returnFile, const char* savePrefix);
bool Runner_GameChangePending();
// The save prefix the last game change handed over ("" when none).
const char* Runner_SavePrefix();
// Builds the next pass's arguments from a pending game change or the "-exit"
// game; true when the loop runs again.
bool Runner_PrepareRestart();
// The arguments of the next pass (after Runner_PrepareRestart), the program
// path first; count 0 before.
int32_t Runner_RestartArgumentCount();
const char* Runner_RestartArgument(int32_t index);
// Whether this pass was started as a game launched with a game to return to.
bool Runner_RestartAsReturning();
// Restart bookkeeping cleared (tests; the end of the process).
void Runner_ClearRestart();

// ---- the "@" mover ------------------------------------------------------------

// Moves every regular file directly in the folder whose name holds "@" into
// sub-folders: each "@" becomes a folder separator ("a@b@c.txt" becomes
// "a/b/c.txt"). Symbolic links, hidden names and sub-folders are passed
// over; an existing target is never overwritten; failures are silent.
void Platform_MoveFlattenedFiles(const char* folder);
// Moves one such file of the folder; false when nothing moved.
bool Platform_MoveFlattenedFile(const char* folder, const char* name);
