// The room life cycle: entering and leaving rooms, starting and ending the
// game, and the room members of the main loop's hooks, the archive header's
// hooks and the runner variables' services.
//
// StartRoom makes a room current: a new run room built from the room's
// definition, or the stored run room of a persistent room coming back; the
// persistent instances carried from the previous room are placed; then the
// Create events and instance creation code of the new instances, Game Start
// (at the start of the game), the room creation code (new run rooms only)
// and Room Start run in that order. EndRoom runs Room End (and Clean Up of
// the persistent instances and Game End when the game ends), carries copies
// of the persistent instances, and keeps (persistent room) or frees the run
// room.
//
// The persistent room store: slot i holds the run room of room i while it is
// current or stored as a persistent room. A stored room's instances stay in
// its lists, out of their object lists, the id table, their layers and the
// collision structures, until the room comes back.
//
// Room-change requests: -1 none, a room index, -100 end, -200 restart, -400
// quit. A room index is acted on only when the room exists (Room_Exists);
// any other value is ignored with a line on the debug console and reset to
// -1.
//
// Test mode ("-headless"): right after the room creation code of the first
// new run room that has creation code, the run ends (Run_EndProcess): no
// further event, frame or pass; the rooms and instances are then freed
// without events, and the process exits with code 0.
//
// Main thread only.
#pragma once

#include <cstdint>

class CRoom;
class CPhysicsWorld;
struct RunnerVarServices;
struct RoomViewSlot;

// ---- services of later modules -------------------------------------------------------

// Each member left null does nothing (a null extension step succeeds, a null
// camera maker gives no camera, a null physics maker no world).
struct RoomServices {
    // Input, effects, display
    void (*ioClear)() = nullptr;                   // IO_Clear: all input cleared at game start
    void (*ioResetVirtualKeys)() = nullptr;        // IO_ResetVirtualKeyFlags
    void (*effectClear)() = nullptr;               // Effect_Clear: both effect systems
    void (*fitDisplayToViews)(CRoom* room) = nullptr;  // Room_FitDisplayToViews
    void (*setCurrentRoom)(CRoom* room) = nullptr;     // the drawing and particle modules' current room
    // Cameras (layer mode)
    int32_t (*cameraFromView)(const RoomViewSlot* view) = nullptr;  // CCameraManager::CreateFromRoomView: id
    int32_t (*cloneCamera)(int32_t camera) = nullptr;  // CCameraManager::CloneCamera: id, -1 for none
    void (*destroyCamera)(int32_t camera) = nullptr;   // CCameraManager::DestroyCamera
    void (*createCameraScriptInstance)() = nullptr;    // Camera_CreateScriptInstance (once)
    void (*freeCameraScriptInstance)() = nullptr;      // Camera_FreeScriptInstance
    // Particle systems' layer elements (layer mode)
    void (*particlesRoomStart)() = nullptr;  // ParticleSystem_OnRoomStart
    void (*particlesRoomEnd)() = nullptr;    // ParticleSystem_OnRoomEnd
    // Physics worlds: made with the scale, the update rate and the gravity;
    // copied; deleted.
    CPhysicsWorld* (*physicsCreate)(float pixelsToMetres, int32_t rate, float gravityX,
                                    float gravityY) = nullptr;
    CPhysicsWorld* (*physicsCopy)(const CPhysicsWorld* source) = nullptr;
    void (*physicsFree)(CPhysicsWorld* world) = nullptr;
    // Game start and end
    bool (*extensionsInit)() = nullptr;    // Extension_RunInitFunctions; false: no room is entered
    bool (*extensionsFinal)() = nullptr;   // Extension_RunFinalFunctions
    bool (*debuggerWaiting)() = nullptr;   // the debugger link waits for a debugger
    void (*setCursor)(int32_t cursor) = nullptr;         // Window_SetCursor: 0 default, -1 none
    void (*setTexFilterAll)(bool interpolate) = nullptr; // GPUState_SetTexFilterAll
    void (*setDrawColour)(uint32_t colour) = nullptr;    // the current draw colour (layer mode)
    void (*stopAllSounds)() = nullptr;
    void (*resetTextState)() = nullptr;    // GR_Text_ResetState
    void (*gpuStateDefaults)() = nullptr;  // CGPUState::InitDefaults
    void (*gamepadsReport)() = nullptr;    // Gamepad_ReportConnected (a restart)
};
void Room_SetServices(const RoomServices& services);
const RoomServices& Room_GetServices();

// ---- the life cycle ---------------------------------------------------------------

// Makes the room current (see the top of this file). An index outside the
// room table enters no room (a line on the debug console).
void StartRoom(int32_t index, bool startingGame);
// How many times a room has been entered since the program started (a
// restart of the same room counts): lets the test harness count frames from
// a room's entry.
uint32_t Room_EntryCount();
// Leaves the current room; with endingGame also Clean Up of the persistent
// instances and Game End.
void EndRoom(bool endingGame);
// With skip set, the next room entered for the first time places none of its
// own instances (persistent ones carried over still arrive); used once. The
// test harness's "enter a room without its instances".
void Room_SkipPlacedInstancesOnce(bool skip);
// EndRoom (false), then StartRoom (index, false); a room that does not exist
// is refused (the request is reset, a line on the debug console).
void SwitchRoom(int32_t index);
// Starts (or restarts) the game in the first room of the room order.
void Run_StartGame();
// Ends the game: EndRoom (true), every stored room freed, no current room,
// the extensions' final functions and the render and text state reset.
void Run_EndGame();
// Run_EndGame, the connected gamepads reported again, Run_StartGame (-200).
void Run_RestartGame();
// Shutdown: every carried copy deleted and the list freed, and any run room
// still stored.
void Run_FreeCarriedInstances();

// The persistent room store: its length and slot (null outside or empty).
int32_t Room_StoreLength();
CRoom* Room_StoreGet(int32_t index);
// A saved game's load: every run room, the current one included, freed
// without any event (their view cameras are left alone: the load has
// replaced the cameras already), no room current, the store empty. Then
// the loaded rooms go into their slots (the store grows to hold them).
void Room_FreeStoreForLoad();
void Room_StorePut(int32_t index, CRoom* room);
// The carried persistent instances waiting for the next room.
int32_t Room_CarriedCount();
// Whether test mode ended the run at a room creation code.
bool Room_TestModeEnded();

// ---- wiring --------------------------------------------------------------------------

// Fills the room members of the runner variables' services: the current
// room's index and fields, the room order and which rooms exist.
void Rooms_FillVarServices(RunnerVarServices* services);
// Installs the room members of the archive header's hooks (the instance and
// tile id counters, the room order), keeping the others, and the root marker
// of the script-object collector for stored rooms and carried instances.
// Also hands the "ROOM" reader to the game loader (Room_InstallChunkReader)
// and installs the current room's size as the drawing module's room size
// source (GR_SetRoomSizeSource).
void Rooms_InstallModuleServices();
// Installs the camera members of the room services: the cameras the views
// make, clone and destroy, and the cameras' script instance.
void Camera_InstallServices();
