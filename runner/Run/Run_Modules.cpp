#include "Run/Run_Modules.h"

#include <chrono>
#include <cstring>

#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Buffer/Buffer_Table.h"
#include "Camera/Camera_Main.h"
#include "Code/Code_Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Debug/Debug_Link.h"
#include "Profiler/Profiler_Main.h"
#include "Extension/Extension_DLL.h"
#include "Extension/Extension_Main.h"
#include "Function/Function_3D.h"
#include "Function/Function_Action.h"
#include "Function/Function_Buffer.h"
#include "Function/Function_Camera.h"
#include "Function/Function_DSSecure.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Dialog.h"
#include "Function/Function_File.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Http.h"
#include "Function/Function_Input.h"
#include "Function/Function_Interaction.h"
#include "Function/Function_Layer.h"
#include "Function/Function_Math.h"
#include "Function/Function_Misc.h"
#include "Function/Function_Network.h"
#include "Function/Function_Particle.h"
#include "Function/Function_Physics.h"
#include "Function/Function_Resource.h"
#include "Function/Function_Shader.h"
#include "Function/Function_Sound.h"
#include "Function/Function_Steam.h"
#include "Function/Function_Vexa.h"
#include "Function/Function_VexaStubs.h"
#include "Graphics/Graphics_Model.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuffer.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "Graphics/Graphics_Window.h"
#include "IAP/IAP_Main.h"
#include "IO/IO_Async.h"
#include "IO/IO_ErrorDialog.h"
#include "JS/JS_Setup.h"
#include "IO/IO_FileSystem.h"
#include "IO/IO_Ini.h"
#include "IO/IO_InputQuery.h"
#include "IO/IO_Platform.h"
#include "IO/IO_Joystick.h"
#include "IO/IO_LoadSave.h"
#include "Input/Input_Module.h"
#include "Input/Input_State.h"
#if defined(RUNNER_TEST_HARNESS)
#include "Harness/Harness_Main.h"
#endif
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Particle/Particle_Main.h"
#include "Physics/Physics_Install.h"
#include "Room/Room_Def.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Boundary.h"
#include "Run/Run_Collision.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Event.h"
#include "Run/Run_Input.h"
#include "Run/Run_Main.h"
#include "Run/Run_Resources.h"
#include "Run/Run_SaveGame.h"
#include "Run/Run_Score.h"
#include "Run/Run_Stages.h"
#include "Run/Run_Timing.h"
#include "Script/Script_Main.h"
#include "Audio/Platform_Audio.h"
#include "Sound/Audio_Buffer.h"
#include "Sound/Audio_Hardware.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Legacy.h"
#include "Steam/Steam_Binding.h"
#include "Memory/Memory_CRC32.h"
#include "Support/Support_Date.h"
#include "Support/Support_Stream.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Instance.h"
#include "Variable/Variable_Runner.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Exec.h"

namespace {

ModuleHooks DefaultModuleHooks()
{
    ModuleHooks hooks;
    hooks.network = [] {
        Network_Shutdown();
        Steam_Shutdown();
    };
    hooks.cameraFunctions = InitCameraFunctions;
    hooks.highScoreInit = HighScore_Init;
    hooks.highScoreSave = HighScore_SaveIfChanged;
    hooks.platformServices = [] {
        InputQuery_Shutdown();
        ScriptCallQueue_Clear();
        Vexa_Shutdown();
    };
    hooks.particlesClear = Particle_ClearAll;
    hooks.particles = Particle_Shutdown;
    hooks.profiler = [] { Profiler_Get().Free(); };
    hooks.vertexFormats = [] {
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        Model3D_FreeAll();
    };
    return hooks;
}

ModuleHooks g_moduleHooks = DefaultModuleHooks();
bool g_releaseMode = false;

void Step(void (*hook)())
{
    if (hook) hook();
}

// The start-up step "VM Init": the breakpoint table emptied, and the call
// trace that "-trace" or "Trace" of options.ini (read by then) turn on.
void VmStartUp()
{
    VM_Init();
    VM_SetTrace(Runner_Options().traceCalls || RunnerIni_Settings().trace);
}

// What a family's modules installed, in slot order.
struct FamilySlots {
    void (*slot[kFamilySlots])() = {};
    constexpr FamilySlots(void (*first)() = nullptr, void (*second)() = nullptr, void (*third)() = nullptr,
                          void (*fourth)() = nullptr)
        : slot{first, second, third, fourth}
    {
    }
};

struct FunctionFamily {
    const char* logText;
    void (*own)();          // what this runner registers itself
    FamilySlots installed;  // run after it
};

// The registration order of the built-in families.
FunctionFamily g_families[] = {
    {"HighScore..", HighScore_LoadDefault, nullptr},
    {"Game..", InitGameFunctions, nullptr},
    {"Math..", InitMathFunctions, nullptr},
    {"Graphic..", InitGraphicsFunctions, nullptr},
    {"Action..", InitActionFunctions, nullptr},
    {"File..", InitFileFunctions, nullptr},
    {"Resource..", nullptr, nullptr},
    {"Interaction..", InitInteractionFunctions, nullptr},
    {"3D..", D3D_RegisterBuiltins, nullptr},
    {"Particle..", InitParticleFunctions, nullptr},
    {"Misc..", InitMiscFunctions, nullptr},
    {"DS..", InitDataStructureFunctions, nullptr},
    {"Sound..", Function_Sound_Init, nullptr},
    {"Physics..", Function_Physics_Init, nullptr},
    {"Gamepad..", InitGamepadFunctions, nullptr},
    {"Buffers..", InitBufferFunctions, FamilySlots(VertexBuffer_RegisterBuiltins)},
    {"Networking..", nullptr, nullptr},
    {"Shaders..", InitShaderFunctions,
     FamilySlots(VertexFormat_RegisterBuiltins, nullptr, InitSteamFunctions, InitPushFunctions)},
    // The platform family (its Windows 8 names last), then the layers.
    {"Vexa..", InitVexaFunctions, FamilySlots(nullptr, InitLayerFunctions)},
};

}  // namespace

void Runner_SetReleaseMode(bool release)
{
    g_releaseMode = release;
    DS_SetGridAccessMode(!release);
    VertexBuffer_SetReleaseModeBuiltins(!release);
}

bool Runner_ReleaseMode() { return g_releaseMode; }

namespace {

// The services stop of the main loop's hooks that was there before the
// sound modules took their place in it.
void (*g_otherStopServices)() = nullptr;

void StopServices()
{
    if (g_otherStopServices) g_otherStopServices();
    Input_Stop();
    Sound_Quit();
}

// The sound modules' places in start-up, the frame and shutdown.
void InstallSound()
{
    AudioServices audio;
    // Fades count frames at the rate the game runs at.
    audio.framesPerSecond = []() -> int32_t {
        if (Header_LayerMode()) return static_cast<int32_t>(Timing_GameTimer().GetFPS());
        return RunRoom ? RunRoom->speed : 0;
    };
    audio.setDebugFlags = [](uint32_t flags) { Runner_Options().overlayFlags = flags; };
    Audio_SetServices(audio);
    Constant_SetAssetLookup(CONSTANT_ASSET_AUDIO, Audio_Find);

    // The sound resource built-ins: the audio system's assets, or the legacy table.
    ResourceSoundServices resources;
    resources.newAudio = Option_NewAudio;
    resources.audioExists = Audio_Exists;
    resources.audioName = Audio_GetName;
    resources.audioFind = Audio_Find;
    resources.exists = Sound_Exists;
    resources.name = Sound_GetName;
    resources.find = Sound_Find;
    resources.kind = [](int32_t index) { return Sound_Exists(index) ? Sound_Get(index)->kind : -1; };
    resources.preload = [](int32_t index) { return Sound_Exists(index) && Sound_Get(index)->preload; };
    resources.discard = [](int32_t index) {
        if (CSound* sound = Sound_Get(index)) sound->Discard();
    };
    resources.restore = [](int32_t index) {
        if (CSound* sound = Sound_Get(index)) sound->Restore();
    };
    resources.add = Sound_Add;
    resources.replace = Sound_Replace;
    resources.remove = Sound_Delete;
    Resource_SetSoundServices(resources);

    PrepareHooks prepare = Runner_GetPrepareHooks();
    prepare.sounds = [] {
        // The microphones are the game's only when the user asked for it.
        Audio_SetCapture(Runner_Options().microphone ? AudioCapture_OpenAL() : nullptr);
        return Sound_CreateHardware(Runner_Options().audioOff) && Sound_Prepare();
    };
    prepare.audio = Audio_Prepare;
    Runner_SetPrepareHooks(prepare);

    MainLoopHooks loop = Run_MainLoopHooks();
    if (!loop.soundTick) loop.soundTick = SoundTick;
    if (loop.stopServices != StopServices) {
        g_otherStopServices = loop.stopServices;
        loop.stopServices = StopServices;
    }
    Run_SetMainLoopHooks(loop);

    RoomServices rooms = Room_GetServices();
    rooms.stopAllSounds = [] { Audio_StopAll(true); };
    Room_SetServices(rooms);
}

// The platform services' places: the pause event of the window, the
// per-frame platform step after the input update, and the asynchronous
// stage's push and deferred-call steps.
void InstallPlatformServices()
{
    static int32_t passes = 0;
    OS_SetRestarted(passes++ > 0);
    OS_ResetPause();
    InputQuery_ResetScriptedAnswers();

    WindowInputHooks window = Window_GetInputHooks();
    window.pause = OS_RegisterPauseEvent;
    Window_SetInputHooks(window);

    MainLoopHooks loop = Run_MainLoopHooks();
    if (loop.ioUpdate == IO_Update) {
        loop.ioUpdate = [] {
            IO_Update();
            PlatformServices_Update();
            InputQuery_Update();
        };
        Run_SetMainLoopHooks(loop);
    }

    AsyncStageServices stage = Async_GetStageServices();
    if (!stage.pushNotifications) stage.pushNotifications = Push_Update;
    if (!stage.deferredCalls) stage.deferredCalls = ScriptCallQueue_Process;
    Async_SetStageServices(stage);
}

// The particle systems' places in start-up (the shape textures), the step
// (their update after End Step), the rooms (their layer elements, the
// effects cleared at each room start) and the embedded-image reader.
void InstallParticles()
{
    MainLoopHooks loop = Run_MainLoopHooks();
    if (!loop.particleTextures) loop.particleTextures = Particle_CreateTextures;
    if (!loop.particles) loop.particles = ParticleSystem_UpdateAll;
    Run_SetMainLoopHooks(loop);

    RoomServices rooms = Room_GetServices();
    rooms.effectClear = Effect_Clear;
    rooms.particlesRoomStart = ParticleSystem_OnRoomStart;
    rooms.particlesRoomEnd = ParticleSystem_OnRoomEnd;
    Room_SetServices(rooms);
    GR_SetEmbeddedImagesHook(Particle_FindShapeImages);
}

// The network shutdown of the module hooks that was there before the
// debugger link's took its place.
void (*g_otherNetworkShutdown)() = nullptr;

void ShutdownWithNetwork()
{
    Debug_ShutdownRemoteInterface();
    if (g_otherNetworkShutdown) g_otherNetworkShutdown();
}

}  // namespace

void Debug_Install()
{
    DebugLoopServices services;
    services.options = [] {
        const RunnerOptions& options = Runner_Options();
        DebugLinkOptions link;
        link.debuggerPort = options.debuggerPort;
        link.debuggerWait = options.debuggerWait;
        link.profileDumped = options.profileDumpFile && *options.profileDumpFile;
        return link;
    };
    services.frameWork = [] { return FrameTiming_Get().frameWork; };
    services.restoreFrameSync = [] { FrameTiming_Get().frameSync = true; };
    services.processMessages = ProcessMessages;
    services.running = Run_IsRunning;
    Debug_SetLoopServices(services);
    Debug_InstallLink();

    MainLoopHooks loop = Run_MainLoopHooks();
    loop.debugInit = [] { Debug_InitRemoteInterface(); };
    loop.debugTick = Debug_Tick;
    loop.debugPaused = Debug_IsPaused;
    Run_SetMainLoopHooks(loop);

    // Closed with the network, at the end of every run.
    ModuleHooks modules = Runner_GetModuleHooks();
    if (modules.network != ShutdownWithNetwork) {
        g_otherNetworkShutdown = modules.network;
        modules.network = ShutdownWithNetwork;
        Runner_SetModuleHooks(modules);
    }
}

namespace {

// The interpreter's pump in a long loop: it asks at every 4096th branch, and
// the window system runs when a millisecond has passed since it last did
// (still a thousand times a second). On X11 a pump is several system calls
// (the event queue's poll and read, some microseconds), as long as thousands
// of branches: run at every ask, a bytecode loop took 15 to 20 % longer on
// a display than without one.
void ProcessMessagesInLoop()
{
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(1)) return;
    last = now;
    ProcessMessages();
}

// Fills the bytecode interpreter's profiler services (kinds 0 and 1).
void Profiler_InstallVMServices()
{
    VMServices vm = VM_GetServices();
    // The flag itself, read at every bytecode call and return instead of a
    // call through the function.
    vm.profiling = ProfilerSampling;
    vm.profilingFlag = &g_ProfilerSampling;
    vm.profilerPush = [](int kind, int id) { Profiler_Get().Push(kind, id); };
    vm.profilerPop = [] { Profiler_Get().Pop(); };
    VM_SetServices(vm);
}

// The extensions' init and final functions at the game's start and end.
void InstallExtensionsInRooms()
{
    RoomServices rooms = Room_GetServices();
    rooms.extensionsInit = Extension_RunInitFunctions;
    rooms.extensionsFinal = Extension_RunFinalFunctions;
    Room_SetServices(rooms);
}

}  // namespace

void Runner_SetModuleHooks(const ModuleHooks& hooks) { g_moduleHooks = hooks; }
const ModuleHooks& Runner_GetModuleHooks() { return g_moduleHooks; }

bool Runner_SetFunctionFamily(const char* logText, void (*registration)())
{
    return Runner_SetFunctionFamilySlot(logText, 0, registration);
}

bool Runner_SetFunctionFamilySlot(const char* logText, int slot, void (*registration)())
{
    if (!logText || slot < 0 || slot >= kFamilySlots) return false;
    for (FunctionFamily& family : g_families) {
        if (strcmp(family.logText, logText) != 0) continue;
        family.installed.slot[slot] = registration;
        return true;
    }
    return false;
}

void Runner_InitModules()
{
    const ModuleHooks& h = g_moduleHooks;
    Console_RouteMemoryLog(true);
    ErrorDialog_Create();
    GlobalFlags_Init();
    Object_Init();
    Variable_InstallServices();

    Step(h.builtinImages);
    Timing_Init();
    CRC32_InitTable();
    Step(h.clearInputState);
    File_InitTempDirectory();
    Step(h.circlePrecision);
    Code_ConstantsInit();
    Step(h.viewPortsClear);
    Step(h.particlesClear);
    RunnerVar_SetStartValues();
    BuiltinVar_RegisterAll();
    Step(h.motionGridsClear);
    Resources_FreeMotionGrids();
    Step(h.highScoreInit);
    Run_ClearPendingLists();
    Step(h.cameraFunctions);

    // Services between modules.
    Error_SetObjectNameHook(Object_GetName);
    Event_Init();
    Collision_Install();
    Stream_SetFileReader(LoadSave_ReadFileForStream);
    DSMap_SetSecureBufferLookup(Buffer_Get);
    Async_Init();
    Http_InstallFileFunctions();
    Layer_InstallServices();
    Rooms_InstallModuleServices();
    InstallSound();
    InstallParticles();
    Physics_Install([] { return Runner_Options().physicsAssertHandler; });
    Resources_InstallServices();
    Extension_InstallServices();
    InstallExtensionsInRooms();
    DLL_SetCallsOff(Runner_Options().extensionCallsOff);
    IAP_InstallServices();
    Input_Install();
    Run_InstallInput();
    InstallPlatformServices();
    SaveGame_Install();
    Runner_SetFunctionFamily("Networking..", InitNetworkingFunctions);
    Network_Layer().debug = Runner_Options().networkDebug;

    RunnerVarServices variables = RunnerVar_GetServices();
    variables.tempDirectory = File_GetTempDirectory;
    variables.currentDate = Date_GetCurrentTime;
    Rooms_FillVarServices(&variables);
    Timing_FillVarServices(&variables);
    RunnerVar_SetServices(variables);
    InstanceVarServices instanceVariables = InstanceVar_GetServices();
    instanceVariables.frameTimeMicros = Run_StepDelta;
    InstanceVar_SetServices(instanceVariables);
    HeaderHooks header = Header_GetHooks();
    header.setFrameRate = [](double fps) { Timing_GameTimer().SetFPS(fps); };
    header.setupScriptObjects = JS_Setup;
    Header_SetHooks(header);
    JS_Install();

    // The bytecode interpreter, for archives that carry their code as bytecode.
    VM_Install();
    VMServices vm = VM_GetServices();
    vm.processMessages = ProcessMessagesInLoop;
    VM_SetServices(vm);
    Profiler_InstallVMServices();
    Profiler_SetGameNameSource(RunnerGame_GameFileName);
    Debug_Install();
    MainLoopHooks loop = Run_MainLoopHooks();
    if (!loop.vmInit) {
        loop.vmInit = VmStartUp;
        Run_SetMainLoopHooks(loop);
    }

    StageHooks hooks;
    hooks.networkPoll = [] {
        Network_Process();
        Steam_Process();
    };
    hooks.boundary = HandleOther;
    hooks.collision = HandleCollision;
    hooks.async = HandleAsync;
    hooks.joystick = HandleJoystick;
    Stage_SetHooks(hooks);

    Step(h.processMessages);
#if defined(RUNNER_TEST_HARNESS)
    // Last, over the services above: the scenario's frame hooks and its
    // loopback audio.
    Harness_Install();
#endif
}

void InitKSLFunctions()
{
    tagIConsole* log = Console_Progress();
    for (const FunctionFamily& family : g_families) {
        log->Output("%s", family.logText);
        Step(family.own);
        for (void (*installed)() : family.installed.slot) Step(installed);
    }
    log->Output("Fini\n");
}

void Runner_FreeAll()
{
    const ModuleHooks& h = g_moduleHooks;
    Joystick_Shutdown();
    Async_Shutdown();
    Step(h.platformServices);
    Step(h.network);
    IAP_FreeAll();
    Extension_FreeAll();
    DLL_FreeAll();
    Step(h.highScoreSave);
    Constant_FreeAll();
    Camera_Clear();
    Builtin_FreeAll();
    Step(h.motionGrids);
    Resources_FreeMotionGrids();
    Room_FreeAll();
    Instance_DeleteAll();
    Physics_FreeAll();
    Run_FreeCarriedInstances();
    ObjectLists_Free();
    Object_FreeAll();
    Step(h.particles);
    Step(h.sprites);
    Resources_FreeSprites();
    File_FreeTempDirectory();
    Step(h.vertexFormats);
    Step(h.fpsReport);
    Step(h.backgrounds);
    Resources_FreeBackgrounds();
    Step(h.textures);
    Script_FreeAll();
    Code_FreeAll();
    BuiltinVar_FreeAll();
    RunnerVar_Free();
    Variable_FreeNames();
    Step(h.fonts);
    Resources_FreeFonts();
    Step(h.text);
    File_CloseAll();
    Ini_CloseOpen();
    SaveGame_Reset();
    Buffer_FreeAll();
    DS_FreeAllPools();
    Step(h.timeLines);
    Resources_FreeTimeLinesAndPaths();
    Sound_FreeAll();
    Step(h.sounds);
    Step(h.profiler);
    Step(h.graphics);
    Step(h.valuePool);
    Console_RouteMemoryLog(false);
}
