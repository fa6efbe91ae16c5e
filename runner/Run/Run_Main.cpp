#include "Run/Run_Main.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Code/Code_Collect.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Profiler/Profiler_Main.h"
#include "File/Platform_File.h"
#include "Process/Platform_TestHooks.h"
#include "IO/IO_Ini.h"
#include "IO/IO_Joystick.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Event.h"
#include "Camera/Camera_Main.h"
#include "Run/Run_Graphics.h"
#include "Run/Run_Modules.h"
#include "Run/Run_ResourceObject.h"
#include "Run/Run_Stages.h"
#include "Run/Run_Timing.h"
#include "Support/Support_CRand.h"
#include "Thread/Platform_Thread.h"
#include "VM/VM_Load.h"
#include "Window/Platform_Quit.h"
#include "Window/Platform_Window.h"

namespace {

constexpr int EVENT_OTHER_ANIMATION_END = 7;
constexpr unsigned kRandomSeed = 2101988;

MainLoopHooks g_hooks;
bool g_running = false;
bool g_started = false;        // the game was entered in this pass
bool g_restartPass = false;    // a -200 request that no in-place restart took
bool g_endProcess = false;     // the run ended for good (Run_EndProcess, a quit signal)
int32_t g_stepCounter = 0;
bool g_drawEvent = true;
int32_t g_frameCount = 0;
int64_t g_lastStepTime = 0;
int64_t g_stepDelta = 0;

// An owned argument vector (memory-manager texts).
struct ArgVector {
    int32_t count = 0;
    char** items = nullptr;
};

void FreeText(char*& text)
{
    if (text) MEM_FREE(text);
    text = nullptr;
}

void ArgVector_Free(ArgVector& v)
{
    for (int32_t i = 0; i < v.count; ++i) MEM_FREE(v.items[i]);
    if (v.items) MEM_FREE(v.items);
    v = ArgVector{};
}

void ArgVector_Set(ArgVector& v, const char* const* items, int32_t count)
{
    ArgVector_Free(v);
    if (count <= 0) return;
    v.items = static_cast<char**>(MEM_ALLOC(sizeof(char*) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i) v.items[i] = Mem_CopyText(items[i] ? items[i] : "");
    v.count = count;
}

// The next pass's arguments, and the pending game change.
ArgVector g_restartArgs;
char* g_changeGame = nullptr;
char* g_changeReturn = nullptr;
char* g_changeSavePrefix = nullptr;
char* g_savePrefix = nullptr;
bool g_restartAsReturning = false;

bool HoldsQuote(const char* text) { return text && strchr(text, '"') != nullptr; }

void RunHook(void (*hook)())
{
    if (hook) hook();
}

// ---- the step ---------------------------------------------------------------------

// Advances the image index and raises Animation End when it runs past either end.
void Instance_UpdateImageIndex(CInstance* instance)
{
    instance->image_index += instance->image_speed;
    const int32_t n = instance->GetImageNumber();
    if (Real_ToInt64(instance->image_index) >= n) {
        instance->image_index -= static_cast<float>(n);
        Perform_Event(instance, instance, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
    } else if (instance->image_index < 0.0f) {
        instance->image_index += static_cast<float>(n);
        Perform_Event(instance, instance, EVENT_OTHER, EVENT_OTHER_ANIMATION_END);
    }
}

// ---- the "@" mover ------------------------------------------------------------

// A real folder (not a link) at the path inside dirFd, made when missing.
bool EnsureFolder(int dirFd, const char* path)
{
    if (mkdirat(dirFd, path, 0777) != 0 && errno != EEXIST) return false;
    struct stat st;
    return fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool MoveWithoutReplacing(int dirFd, const char* from, const char* to)
{
    if (renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a hard link refuses an
    // existing target too.
    if (linkat(dirFd, from, dirFd, to, 0) != 0) return false;
    unlinkat(dirFd, from, 0);
    return true;
}

bool MoveFlattened(int dirFd, const char* name)
{
    constexpr size_t kMax = 2048;
    const size_t n = strlen(name);
    if (!strchr(name, '@') || n >= kMax) return false;
    if (name[0] == '.') return false;  // hidden
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    // The whole name is checked before any folder is made: an empty part
    // ("a@@b", "@a", "a@"), or a "." or ".." part, would leave the folder or
    // name it, and is refused with nothing made.
    char target[kMax];
    size_t ends[kMax / 2];  // where each folder part ends ("a/b" of "a/b/c")
    size_t folders = 0;
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        const char c = name[i];
        const bool end = c == '@' || c == '\0';
        target[i] = c == '@' ? '/' : c;
        if (!end) continue;
        const size_t len = i - start;
        if (len == 0 || (len == 1 && name[start] == '.') || (len == 2 && name[start] == '.' && name[start + 1] == '.'))
            return false;
        if (c == '@') ends[folders++] = i;
        start = i + 1;
    }
    // The folders this move makes (from the first missing one down) go
    // again when the move fails.
    size_t firstMade = folders, made = 0;
    bool moved = true;
    for (size_t k = 0; k < folders && moved; ++k) {
        target[ends[k]] = '\0';
        struct stat existing;
        const bool existed = fstatat(dirFd, target, &existing, AT_SYMLINK_NOFOLLOW) == 0;
        moved = EnsureFolder(dirFd, target);
        if (moved && !existed) {
            if (firstMade == folders) firstMade = k;
            made = k + 1;
        }
        target[ends[k]] = '/';
    }
    if (moved) moved = MoveWithoutReplacing(dirFd, name, target);
    if (!moved) {
        for (size_t k = made; k-- > firstMade;) {
            target[ends[k]] = '\0';
            unlinkat(dirFd, target, AT_REMOVEDIR);  // only when empty
        }
    }
    return moved;
}

}  // namespace

// ---- hooks and state ----------------------------------------------------------------

void Rooms_FillMainLoopHooks(MainLoopHooks* hooks)
{
    hooks->startGame = Run_StartGame;
    hooks->endGame = Run_EndGame;
    hooks->restartGame = Run_RestartGame;
    hooks->switchRoom = SwitchRoom;
    hooks->removeMarked = [] {
        if (RunRoom) RunRoom->RemoveMarkedInstances();
    };
    hooks->updateLayers = [] {
        if (RunRoom) RunRoom->UpdateLayers();
    };
    hooks->scroll = [] {
        if (RunRoom) RunRoom->ScrollBackgrounds();
    };
    hooks->roomSpeed = []() -> int32_t* { return RunRoom ? &RunRoom->speed : nullptr; };
}

void Run_SetMainLoopHooks(const MainLoopHooks& hooks) { g_hooks = hooks; }
const MainLoopHooks& Run_MainLoopHooks() { return g_hooks; }
bool Run_IsRunning() { return g_running; }
void Run_SetRunning(bool running) { g_running = running; }
int32_t Run_StepCounter() { return g_stepCounter; }
void Run_SetStepCounter(int32_t steps) { g_stepCounter = steps; }
void Run_EndProcess()
{
    g_endProcess = true;
    g_running = false;
}
bool Run_ProcessEnding() { return g_endProcess; }
bool Run_DrawEventEnabled() { return g_drawEvent; }
void Run_SetDrawEvent(bool on) { g_drawEvent = on; }
int32_t Run_FrameCount() { return g_frameCount; }
int64_t Run_StepDelta() { return g_stepDelta; }

void Run_ResetState()
{
    g_running = false;
    g_started = false;
    g_restartPass = false;
    g_endProcess = false;
    g_stepCounter = 0;
    g_drawEvent = true;
    g_frameCount = 0;
    g_lastStepTime = 0;
    g_stepDelta = 0;
}

// ---- the "@" mover ------------------------------------------------------------

bool Platform_MoveFlattenedFile(const char* folder, const char* name)
{
    if (!folder || !name) return false;
    const int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    const bool moved = MoveFlattened(dirFd, name);
    close(dirFd);
    return moved;
}

void Platform_MoveFlattenedFiles(const char* folder)
{
    if (!folder) return;
    const int dirFd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    // The names are gathered first: moving while reading the folder could
    // show an entry twice or hide one.
    const int listFd = dup(dirFd);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) close(listFd);
        close(dirFd);
        return;
    }
    ArgVector names;
    int32_t capacity = 0;
    while (const dirent* entry = readdir(dir)) {
        if (!strchr(entry->d_name, '@')) continue;
        if (names.count == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            names.items = static_cast<char**>(
                MEM_REALLOC(names.items, sizeof(char*) * static_cast<size_t>(capacity)));
        }
        names.items[names.count++] = Mem_CopyText(entry->d_name);
    }
    closedir(dir);
    for (int32_t i = 0; i < names.count; ++i) MoveFlattened(dirFd, names.items[i]);
    ArgVector_Free(names);
    close(dirFd);
}

// ---- start-up ----------------------------------------------------------------------

namespace {

bool g_moveFlattened = false;  // this pass may move the bundle's flattened files

// Files a game was unpacked with, their folders flattened into "@" in their
// names, go back into their folders: only in the folder of the game's own
// bundle, "data.win" beside the plain runner, once that game was accepted.
// A program with a linked archive may lie anywhere among a player's files
// (a download folder), and a game named by "-game" is not the folder's own:
// neither moves anything.
void MoveFlattenedFilesOfTheBundle()
{
    if (!g_moveFlattened) return;
    g_moveFlattened = false;
    const COMPILED_CODE_LINK* link = RunnerGame_Link();
    if (!link || (link->archive && link->archiveLength > 0)) return;
    const char* exe = Platform_GetExePath();
    const char* slash = exe ? strrchr(exe, '/') : nullptr;
    if (!slash) return;
    const std::string folder(exe, static_cast<size_t>(slash - exe + 1));
    if (std::string(RunnerGame_GameFileName()) != folder + "data.win") return;
    Platform_MoveFlattenedFiles(folder.c_str());
}

}  // namespace

void Runner_AllowFlattenedFileMove(bool allow) { g_moveFlattened = allow; }

bool Runner_Init()
{
    Thread_MarkMain();
    RunnerLoadGame();
    if (!GameData_Base()) return false;  // the game end was requested
    if (!RunnerGame_AcceptGameData()) return false;
    MoveFlattenedFilesOfTheBundle();
    Console_Progress()->Output("Get Resolution\n");
    GameData_PrePass(GameData_Base(), GameData_Size());
    tagIConsole* log = Console_Progress();
    log->Output("Create Window\n");
    RunHook(g_hooks.createWindow);
    log->Output("Init Graphics\n");
    if (!Runner_InitGraphics()) return false;
    log->Output("IO Init\n");
    RunHook(g_hooks.ioInit);
    log->Output("Process Messages\n");
    ProcessMessages();
    log->Output("Splash!\n");
    if (!Runner_Options().headless) RunHook(g_hooks.showSplash);
    log->Output("Start Frame\n");
    RunHook(g_hooks.startFrame);
    log->Output("Part Create Textures\n");
    RunHook(g_hooks.particleTextures);
    log->Output("Debug Init Remote Interface\n");
    RunHook(g_hooks.debugInit);
    log->Output("VM Init\n");
    RunHook(g_hooks.vmInit);
    log->Output("Create Score Form\n");
    log->Output("Create Load Form\n");
    log->Output("Create Error Form\n");
    log->Output("Do The Work\n");
    srand(kRandomSeed);
    CRand_Seed(kRandomSeed);
    if (!LoadGameData()) {
        Console_Debug()->Output("Failed to load the game\n");
        return false;
    }
    if (g_hooks.gameLoaded && !g_hooks.gameLoaded()) return false;
    Console_Progress()->Output("PrepareGame()\n");
    if (!PrepareGame()) return false;
    Console_Progress()->Output("Run_Start\n");
    Run_Start();
    return true;
}

void Run_Start()
{
    if (!g_running) {
        g_running = true;
        g_started = true;
        if (g_hooks.startGame) g_hooks.startGame();
        else if (Runner_Options().headless)
            // A test run ends once the first room has been entered; with no
            // rooms to enter that is at once, after one frame.
            RoomChangeRequest = ROOM_CHANGE_END_GAME;
        if (g_endProcess) return;  // the game ended the run while it started
    }
    g_running = true;
    FrameTiming_EnterMainLoop();
    ProcessMessages();
    Console_Progress()->Output("**********************************.\n");
    Console_Progress()->Output("Entering main loop.\n");
    Console_Progress()->Output("**********************************.\n");
    g_lastStepTime = Timing_Time();
    const RunnerOptions& options = Runner_Options();
    if (options.profileDumpFile && *options.profileDumpFile)
        Profiler_Get().Start(options.profileDumpFile, options.profileDumpInterval);
}

// ---- the frame ---------------------------------------------------------------------

void DoAStep()
{
    const int64_t now = Timing_Time();
    g_stepDelta = now - g_lastStepTime;
    g_lastStepTime = now;

    VM_CollectGarbage(nullptr);
    RunHook(g_hooks.pendingLoad);
    RunHook(g_hooks.ioUpdate);

    bool anyTimeLine = false;
    bool anyPath = false;
    if (RunRoom) {
        for (CInstance* instance = RunRoom->instances.head; instance;) {
            CInstance* next = instance->listNext;
            Stage_PrefetchRoomAhead(instance, next, Stage_PrefetchStartFields);
            instance->xprevious = instance->x;
            instance->yprevious = instance->y;
            instance->path_positionprevious = instance->path_position;
            Instance_UpdateImageIndex(instance);
            anyTimeLine = anyTimeLine || instance->timeline_running;
            anyPath = anyPath || instance->path_index >= 0;
            instance = next;
        }
    }
    RunHook(g_hooks.updateLayers);
    if (!Run_EventStages(anyTimeLine, anyPath)) return;
    RunHook(g_hooks.particles);

    RunHook(g_hooks.removeMarked);
    if (g_drawEvent) {
        RunHook(g_hooks.drawPass);
        UpdateActiveLists();
    }
    RunHook(g_hooks.scroll);
    UpdateActiveLists();
    ++g_stepCounter;
}

int64_t Run_Frame()
{
    Profiler& profiler = Profiler_Get();
    profiler.BeginFrame();
    FrameTiming& timing = FrameTiming_Get();
    timing.profiling = ProfilerSampling();
    timing.profilerOverhead = Profiler_LastFrameOverhead();
    FrameRateSource source;
    source.layerMode = Header_LayerMode();
    source.roomSpeed = g_hooks.roomSpeed ? g_hooks.roomSpeed() : nullptr;
    const int32_t rate = FrameTiming_Pace(source);
    if (!g_running) {  // a quit arrived during the wait
        profiler.EndFrame();
        return 60;
    }
    FrameTiming_EndFrame();
    const int64_t workStart = Timing_Time();
    RunHook(g_hooks.beforeFrame);
    RunHook(g_hooks.soundTick);

    // A paused game paces, ticks the sound and the debugger link, nothing more.
    if (g_hooks.debugPaused && g_hooks.debugPaused()) {
        profiler.EndFrame();
        RunHook(g_hooks.debugTick);
        return rate;
    }
    {
        const ProfileSection section(PROFILE_START_FRAME);
        RunHook(g_hooks.startFrame);
    }
    const bool profilingStep = ProfilerSampling();
    if (profilingStep) profiler.BeginStep();
    DoAStep();
    // A suspension during the step (a modal dialog) stopped the sampling.
    if (profilingStep && ProfilerSampling()) profiler.EndStep();
    RunHook(g_hooks.afterStep);
    if (g_hooks.endFrame) {
        const ProfileSection section(PROFILE_END_FRAME);
        g_hooks.endFrame(RoomChangeRequest < 0, g_drawEvent);
    }
    RunHook(g_hooks.afterFrame);
    FrameTiming_Get().frameWork = Timing_Time() - workStart;
    ++g_frameCount;
    if (Runner_GameChangePending() || (g_hooks.gameChangePending && g_hooks.gameChangePending()))
        RoomChangeRequest = ROOM_CHANGE_QUIT;

    const int32_t request = RoomChangeRequest;
    if (request == ROOM_CHANGE_END_GAME || request == ROOM_CHANGE_QUIT) {
        g_running = false;
        return 60;
    }
    if (request == ROOM_CHANGE_RESTART) {
        if (g_hooks.restartGame) {
            RoomChangeRequest = ROOM_CHANGE_NONE;
            g_hooks.restartGame();
            srand(kRandomSeed);
            CRand_Seed(kRandomSeed);
        } else {
            // Without an in-place restart the whole run starts again.
            g_restartPass = true;
            g_running = false;
            return 60;
        }
    } else if (request >= 0) {
        if (g_hooks.switchRoom) g_hooks.switchRoom(request);
        else RoomChangeRequest = ROOM_CHANGE_NONE;
    } else if (request != ROOM_CHANGE_NONE) {
        // No request of this value exists: acting on it would stall every
        // following step.
        Console_Debug()->Output("Room change request %d ignored\n", static_cast<int>(request));
        RoomChangeRequest = ROOM_CHANGE_NONE;
    }
    profiler.EndFrame();
    RunHook(g_hooks.debugTick);
    return rate;
}

void ProcessMessages()
{
    // A quit signal ends the loop as the window's quit message does, and
    // ends the process: no other game follows.
    if (Platform_QuitSignal() != 0) {
        g_running = false;
        g_endProcess = true;
    }
    // The window's handler takes every other message (and hands input on).
    if (!Platform_PumpMessages()) g_running = false;
}

void Runner_StopServices()
{
    RunHook(g_hooks.stopServices);
    Profiler_Get().Stop();  // the requested profile dump, last
}

// ---- game change and restart ---------------------------------------------------

bool Runner_SetGameChange(const char* gameFile, const char* returnFile, const char* savePrefix)
{
    if (!gameFile || !*gameFile) return false;
    for (const char* text : {gameFile, returnFile}) {
        if (HoldsQuote(text)) {
            Console_Release()->Output("Game file name holds a double quote, not started: %s\n", text);
            return false;
        }
    }
    FreeText(g_changeGame);
    FreeText(g_changeReturn);
    FreeText(g_changeSavePrefix);
    g_changeGame = Mem_CopyText(gameFile);
    g_changeReturn = returnFile && *returnFile ? Mem_CopyText(returnFile) : nullptr;
    g_changeSavePrefix = Mem_CopyText(savePrefix ? savePrefix : "");
    return true;
}

bool Runner_GameChangePending() { return g_changeGame != nullptr; }
const char* Runner_SavePrefix() { return g_savePrefix ? g_savePrefix : ""; }
bool Runner_RestartAsReturning() { return g_restartAsReturning; }
int32_t Runner_RestartArgumentCount() { return g_restartArgs.count; }
const char* Runner_RestartArgument(int32_t index)
{
    return index >= 0 && index < g_restartArgs.count ? g_restartArgs.items[index] : nullptr;
}

namespace {

// "-headless" belongs to the process, not to a game: it goes on to the next
// pass (so does the environment that RUNNER_FRAMES comes from).
void AppendCarriedSwitches(ArgVector& v)
{
    if (!Runner_Options().headless) return;
    v.items = static_cast<char**>(MEM_REALLOC(v.items, sizeof(char*) * static_cast<size_t>(v.count + 1)));
    v.items[v.count++] = Mem_CopyText("-headless");
}

}  // namespace

bool Runner_PrepareRestart()
{
    const char* program = Platform_GetExePath();
    if (!program) program = "";
    if (g_changeGame) {
        if (g_changeReturn) {
            const char* args[] = {program, "-game", g_changeGame, "-exit", g_changeReturn};
            ArgVector_Set(g_restartArgs, args, 5);
            if (!Runner_Options().headless)
                printf("-game \"%s\" -exit \"%s\"\n", g_changeGame, g_changeReturn);
        } else {
            const char* args[] = {program, "-game", g_changeGame};
            ArgVector_Set(g_restartArgs, args, 3);
            if (!Runner_Options().headless) printf("-game \"%s\"\n", g_changeGame);
        }
        g_restartAsReturning = true;
        FreeText(g_savePrefix);
        g_savePrefix = g_changeSavePrefix;
        g_changeSavePrefix = nullptr;
        FreeText(g_changeGame);
        FreeText(g_changeReturn);
        AppendCarriedSwitches(g_restartArgs);
        return true;
    }
    const char* exitFile = Runner_Options().exitFile;
    if (exitFile && *exitFile && !HoldsQuote(exitFile)) {
        g_ErrorOptions.hasReturnTarget = false;
        // A fatal error of the launched game ended only that game.
        g_FatalErrorInProgress = false;
        const char* args[] = {program, "-game", exitFile};
        ArgVector_Set(g_restartArgs, args, 3);
        g_restartAsReturning = false;
        // The first game finds its own save area again.
        FreeText(g_savePrefix);
        Platform_SetSaveFolderName(nullptr);
        AppendCarriedSwitches(g_restartArgs);
        return true;
    }
    return false;
}

void Runner_ClearRestart()
{
    ArgVector_Free(g_restartArgs);
    FreeText(g_changeGame);
    FreeText(g_changeReturn);
    FreeText(g_changeSavePrefix);
    FreeText(g_savePrefix);
    g_restartAsReturning = false;
}

// ---- the restart loop ----------------------------------------------------------------

namespace {

bool g_startFailed = false;  // the last pass's game could not be started
bool g_fatalEnded = false;   // the last pass ended on a fatal runtime error

void PrintBanner()
{
    printf("Vexa Games Runner v%d.%d(%d)[r%d]\n", kRunnerVersionMajor, kRunnerVersionMinor, kRunnerVersionBuild,
           kRunnerVersionRevision);
    fflush(stdout);
}

// A problem the process cannot run with: one line on standard error (never
// standard output, which an unattended run keeps clean).
void ReportProblem(const char* text)
{
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
}

// The folder the program lies in ("" when unknown), with its "/".
void ProgramFolder(char* out, size_t size)
{
    const char* exe = Platform_GetExePath();
    const char* slash = exe ? strrchr(exe, '/') : nullptr;
    snprintf(out, size, "%.*s", slash ? static_cast<int>(slash - exe + 1) : 0, exe ? exe : "");
}

// The settings a pass starts from, whatever the pass before it left: every
// switch of the command line (the runner's options, the error options of
// "-noerrors" and "-headless", the window settings, DirectInput, the sleep
// margin and its source, the sandbox setting), and what the restart hands
// to this pass (whether it runs a game that will return, and the save area
// a game change named).
void ResetPassSettings()
{
    Run_ResetState();
    RoomChangeRequest = ROOM_CHANGE_NONE;
    g_FatalErrorInProgress = false;
    RunnerOptions_Free();
    g_ErrorOptions = ErrorOptions{};
    WindowsSettings_Reset();
    Joystick_SetNoDirectInput(false);
    SleepMargin_Reset();
    Header_SetSandboxed(false);
    HeaderStartSettings start = Header_GetStartSettings();
    start.hasReturnGame = g_restartAsReturning;
    Header_SetStartSettings(start);
    Platform_SetSaveFolderOverride(g_savePrefix && *g_savePrefix ? g_savePrefix : nullptr);
}

// The keys "Debug" and "Trace" of options.ini act as "-debug" and "-trace".
void InstallIniEffects()
{
    RunnerIniServices ini = RunnerIni_GetServices();
    ini.setDebugMode = Runner_SetDebugMode;
    ini.setTrace = Runner_SetTraceCalls;
    RunnerIni_SetServices(ini);
}

// A fatal runtime error ends the process from wherever it was raised. The
// teardown of a normal end runs first, so the asset tables free their
// textures while the texture table is still there, and nothing the run made
// (cameras, gamepads, texture slots) is left to the exit's static
// destructors. An error raised by the teardown itself just exits.
void FatalExit(int code)
{
    static bool tearingDown = false;
    if (!tearingDown) {
        tearingDown = true;
        Runner_StopServices();
        RunHook(g_hooks.freeAll);
        Runner_FreeAll();
        RunnerGame_Free();
        RunnerOptions_Free();
        Runner_FreeArguments();
    }
    fflush(nullptr);  // the consoles' standard stream and every other open stream
    std::exit(code);
}

// One pass: options, start-up, the main loop, shutdown. True when another
// pass follows.
bool RunPass(const ArgVector& args, bool firstPass)
{
    g_startFailed = false;
    g_fatalEnded = false;
    char message[512] = {};
    char* line = Runner_BuildCommandLine(args.count, args.items, message, sizeof(message));
    if (!line) {
        // No parse to decide from: the banner unless a word asks for none.
        bool headless = false;
        for (int32_t i = 1; i < args.count; ++i) headless = headless || strcmp(args.items[i], "-headless") == 0;
        if (firstPass && !headless) PrintBanner();
        ReportProblem(message);
        g_startFailed = true;
        return false;
    }
    ResetPassSettings();
    char folder[kLoadSavePathSize];
    ProgramFolder(folder, sizeof folder);
    if (folder[0] != '\0') {
        char beside[kLoadSavePathSize + sizeof("data.win")];
        snprintf(beside, sizeof beside, "%sdata.win", folder);
        if (LoadSave_FileExists(beside)) RunnerOptions_SetGameFile(beside);
    }
    Runner_ParseCommandLine(line);
    MEM_FREE(line);
    // An unattended run writes nothing to standard output: "-headless" as
    // the parse took it, not a word that only looks like it (the file name
    // of "-game -headless").
    if (firstPass && !Runner_Options().headless) PrintBanner();
    if (Runner_CommandLineProblem()[0] != '\0') {
        ReportProblem(Runner_CommandLineProblem());
        RunnerOptions_Free();
        Runner_FreeArguments();
        g_startFailed = true;
        return false;
    }
    // The first pass may put the bundle's flattened files back into their
    // folders, once its game has been accepted (Runner_Init).
    Runner_AllowFlattenedFileMove(firstPass);
    // An unattended run ends with exit code 1 on a crash instead of a dump.
    if (Runner_Options().headless) Platform_InstallTestHooks();
    g_ErrorOptions.hasReturnTarget = Runner_Options().exitFile && *Runner_Options().exitFile;

    const ErrorExitFn savedExit = Error_SetExitHook(FatalExit);
    Runner_InitModules();
    InstallIniEffects();
    GameDataHooks loader;
    loader.registerBuiltins = InitKSLFunctions;  // once the header is known
    loader.verifyCode = VM_VerifyArchive;
    loader.buildResourceObject = JS_BuildResourceObject;
    loader.layerModeCameras = Camera_LoadReset;
    RunnerGame_InstallLoaderHooks(loader);
    RunnerGame_SetGameFileName(Runner_Options().gameFile);
    FrameTiming_Reset();
    FrameTiming_Get().unpaced = Runner_Options().noSync;
    const int32_t frameLimit = Runner_Options().frameLimit;

    g_startFailed = !Runner_Init();
    while (g_running) {
        RunHook(g_hooks.copyInputState);
        Run_Frame();
        ProcessMessages();
        if (frameLimit > 0 && g_frameCount >= frameLimit) g_running = false;
    }
    if (g_started) RunHook(g_hooks.endGame);
    g_fatalEnded = g_FatalErrorInProgress;

    Runner_StopServices();
    RunHook(g_hooks.freeAll);
    Runner_FreeAll();
    RunnerGame_Free();
    Error_SetExitHook(savedExit);
    // A run ended for good starts no other game.
    bool again = !g_endProcess && Runner_PrepareRestart();
    if (!again && g_restartPass && !g_endProcess) {
        ArgVector_Set(g_restartArgs, args.items, args.count);
        again = true;
    }
    RunnerOptions_Free();
    Runner_FreeArguments();
    RoomChangeRequest = ROOM_CHANGE_NONE;
    g_running = false;
    return again;
}

}  // namespace

int Runner_Main(int argc, char** argv)
{
    Thread_MarkMain();

    ArgVector args;
    ArgVector_Set(args, argv, argc);
    // The rooms' hooks, unless the caller installed a game loop of its own.
    const MainLoopHooks savedHooks = g_hooks;
    if (!g_hooks.startGame && !g_hooks.endGame && !g_hooks.switchRoom && !g_hooks.restartGame)
        Rooms_FillMainLoopHooks(&g_hooks);
    const GraphicsWiring graphics(&g_hooks);  // the window and the display, where the caller set none
    // The frame's wait pumps the window too, unless a pump is installed.
    const TimingPumpFn savedPump = Timing_GetMessagePump();
    if (!savedPump) Timing_SetMessagePump(ProcessMessages);
    // Ctrl-C, SIGTERM and SIGHUP end the game as closing its window does.
    Platform_ClearQuitSignal();
    Platform_InstallQuitSignals();
    for (bool first = true;; first = false) {
        if (!RunPass(args, first)) break;
        // The next pass runs the arguments the restart built.
        ArgVector_Free(args);
        args = g_restartArgs;
        g_restartArgs = ArgVector{};
    }
    Platform_RemoveQuitSignals();
    Timing_SetMessagePump(savedPump);
    ArgVector_Free(args);
    Runner_ClearRestart();
    Platform_SetSaveFolderOverride(nullptr);
    Run_ResetState();
    g_hooks = savedHooks;
    CLayerManager::FreePools();
    // A game that could not be started, or that ended on a fatal error,
    // fails the process, so that scripted runs see it.
    return g_startFailed || g_fatalEnded ? 1 : 0;
}
