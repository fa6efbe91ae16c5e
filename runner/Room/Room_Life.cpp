#include "Room/Room_Life.h"

#include "Asset/Asset_Header.h"
#include "Camera/Camera_Main.h"
#include "Code/Code_Collect.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Graphics/Graphics_Viewport.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Room/Room_Def.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Loop.h"
#include "Room/Room_Run.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Runner.h"

namespace {

constexpr int EVENT_OTHER_GAME_START = 2;
constexpr int EVENT_OTHER_GAME_END = 3;
constexpr int EVENT_OTHER_ROOM_START = 4;
constexpr int EVENT_OTHER_ROOM_END = 5;

// Room_SkipPlacedInstancesOnce's flag, cleared by the next room entered.
bool g_skipPlaced = false;
uint32_t g_entries = 0;  // Room_EntryCount
constexpr int32_t kCarriedStart = 10;
constexpr int32_t kCarriedGrowth = 5;
constexpr uint32_t kInfoInterpolate = 0x8;

RoomServices g_services;

// The persistent room store.
CRoom** g_store = nullptr;
int32_t g_storeLength = 0;

// The carried-instance list: copies of the persistent instances that left
// the last room, waiting for the next one.
CInstance** g_carried = nullptr;
int32_t g_carriedLength = 0;
int32_t g_carriedCount = 0;

bool g_testModeEnded = false;

void Call(void (*fn)())
{
    if (fn) fn();
}

// Grows the store (new slots null); a length of 0 frees every stored room
// and the array; a shorter length above 0 only cuts the array.
void ResizeStore(int32_t length)
{
    if (length <= 0) {
        // Clean Up of a freed room's instances may read the current room:
        // the slot empties first, and a freed current room stops being
        // current before the next room is freed.
        for (int32_t i = 0; i < g_storeLength; ++i) {
            CRoom* room = g_store[i];
            g_store[i] = nullptr;
            const bool current = room && room == RunRoom;
            delete room;
            if (current) Room_SetCurrent(nullptr);
        }
        MEM_FREE(g_store);
        g_store = nullptr;
        g_storeLength = 0;
        return;
    }
    g_store = static_cast<CRoom**>(MEM_REALLOC(g_store, sizeof(CRoom*) * static_cast<size_t>(length)));
    for (int32_t i = g_storeLength; i < length; ++i) g_store[i] = nullptr;
    g_storeLength = length;
}

void FreeCarried()
{
    for (int32_t i = 0; i < g_carriedCount; ++i) delete g_carried[i];
    MEM_FREE(g_carried);
    g_carried = nullptr;
    g_carriedLength = g_carriedCount = 0;
}


CInstance* FindActiveById(CRoom* room, int32_t id)
{
    for (CInstance* i = room->instances.head; i; i = i->listNext)
        if (i->id == id) return i;
    return nullptr;
}

// Places the copies carried from the last room, in the order they left it.
void PlaceCarried(CRoom* room)
{
    const bool layerMode = Header_LayerMode();
    for (int32_t k = 0; k < g_carriedCount; ++k) {
        CInstance* c = g_carried[k];
        if (!c) continue;
        if (CInstance* e = FindActiveById(room, c->id)) {
            // The carried instance takes over the placed one, which keeps its
            // layer element.
            const int32_t layer = e->layer;
            Room_Loop().collisionRemove(e);  // its box changes with the copy
            e->CopyFrom(c, true);
            e->layer = layer;
            if (e->depth != e->sortDepth) room->instances.AddByDepth(e);
            e->InitPhysicsInRoom(room);
            Room_Loop().collisionAdd(e);
            e->carriedOver = true;
        } else {
            auto* n = new CInstance(c->x, c->y, c->id, c->object_index, false);
            if (layerMode) n->depth = c->depth;
            n->CopyFrom(c, true);
            n->InitPhysicsInRoom(room);
            room->instances.AddByDepth(n);
            Instance_IdMapAdd(n->id, n);
            Room_Loop().collisionAdd(n);
            n->layer = -1;
            CLayerManager::AddInstance(room, n);
            n->carriedOver = true;
        }
        delete c;
        g_carried[k] = nullptr;
    }
    MEM_FREE(g_carried);
    g_carried = nullptr;
    g_carriedLength = g_carriedCount = 0;
}

// Takes a copy of each persistent instance that leaves the room.
void CarryPersistent(CRoom* room)
{
    FreeCarried();
    g_carriedLength = kCarriedStart;
    g_carried = static_cast<CInstance**>(MEM_ALLOC(sizeof(CInstance*) * static_cast<size_t>(g_carriedLength)));
    for (CInstance* instance = room->instances.head; instance;) {
        CInstance* next = instance->listNext;
        if (next) Instance_PrefetchStride(instance, next, kInstanceStrideAheadReading);
        if (instance->persistent && Instance_IsLive(instance)) {
            if (g_carriedCount + 1 > g_carriedLength) {
                g_carriedLength = g_carriedCount + 1 + kCarriedGrowth;
                g_carried = static_cast<CInstance**>(
                    MEM_REALLOC(g_carried, sizeof(CInstance*) * static_cast<size_t>(g_carriedLength)));
            }
            auto* copy = new CInstance(instance->x, instance->y, instance->id, instance->object_index, false);
            copy->CopyFrom(instance, false);
            // The copy is in no room: nothing may queue it for collisions.
            copy->dirtyLink.Unlink();
            copy->movedLink.Unlink();
            g_carried[g_carriedCount++] = copy;
            instance->MarkDestroyed();
        }
        instance = next;
    }
}

// A persistent run room being stored: its instances leave their object
// lists, their layers, the id table and the collision structures, and stay
// in the room's lists.
void StoreRoom(CRoom* room)
{
    // Activation changes made during Room End first, so that each instance
    // sits in the list its flag names; every active one left (the carried
    // ones are gone) then leaves with the room.
    room->ApplyActivation();
    for (CInstance* i = room->instances.head; i; i = i->listNext) {
        if (i->markedDestroyed) continue;
        i->LeaveObjectLists();
        CLayerManager::RemoveInstance(room, i);
        Instance_IdMapRemoveInstance(i);
        Room_Loop().collisionRemove(i);
    }
    // Deactivated ones too: left in the id table they would be found, and
    // put on a layer, in the next room.
    for (CInstance* i = room->deactivated.head; i; i = i->listNext) {
        CLayerManager::RemoveInstance(room, i);
        Instance_IdMapRemoveInstance(i);
        Room_Loop().collisionRemove(i);
    }
}

// A stored persistent room coming back: the reverse of StoreRoom.
void RestoreRoom(CRoom* room)
{
    for (CInstance* i = room->instances.head; i; i = i->listNext) {
        i->JoinObjectLists(i->object);
        Instance_IdMapAdd(i->id, i);
        Room_Loop().collisionAdd(i);
    }
    for (CInstance* i = room->deactivated.head; i; i = i->listNext) {
        Instance_IdMapAdd(i->id, i);
        Room_Loop().collisionAdd(i);
    }
}

// Runs the room's creation code: on the global scope object when the script
// object runtime is on, else on a scratch instance.
void RunRoomCreationCode(CRoom* room, int32_t index)
{
    // A report names the room's creation code.
    const EventContext saved = Event_SetRunningCode(RunningCode::RoomCreation, index);
    if (ObjectRuntimeEnabled && Variable_GlobalScope()) {
        auto* global = reinterpret_cast<CInstance*>(Variable_GlobalScope());
        Code_RunOrReport(global, global, room->creationCode);
    } else {
        auto* scratch = new CInstance(0.0f, 0.0f, 0, 0, false);
        Code_RunOrReport(scratch, scratch, room->creationCode);
        delete scratch;
    }
    Event_RestoreCurrent(saved);
}

// Test mode's end: the rooms and instances go without any further event,
// as at the process exit this stands for.
void EndQuietly()
{
    CLayerManager::RoomEnd(RunRoom);
    if (Header_LayerMode()) Call(g_services.freeCameraScriptInstance);
    for (int32_t i = 0; i < g_storeLength; ++i)
        if (g_store[i]) g_store[i]->FreeAllInstances();
    ResizeStore(0);
    FreeCarried();
    Room_SetCurrent(nullptr);
    Run_ClearPendingLists();
}

void EndTestRun()
{
    g_testModeEnded = true;
    Room_Loop().endProcess();
}

void MarkRooms(void*, uint8_t* marks, int32_t length)
{
    for (int32_t i = 0; i < g_storeLength; ++i) {
        CRoom* room = g_store[i];
        if (!room || room == RunRoom) continue;  // the run room is a root of its own
        GC_MarkInstanceList(&room->instances, marks, length);
        GC_MarkInstanceList(&room->deactivated, marks, length);
    }
    for (int32_t i = 0; i < g_carriedCount; ++i) GC_MarkObject(g_carried[i], marks, length);
    // The instance layer scripts run on belongs to the layer manager.
    GC_MarkObject(CLayerManager::ScriptInstance(), marks, length);
}

bool FillRoomFields(RoomVarFields* out)
{
    CRoom* room = RunRoom;
    if (!room || !room->backgrounds || !room->views) return false;
    *out = RoomVarFields{&room->caption,    &room->speed,      &room->width,
                         &room->height,     &room->persistent, &room->colour,
                         &room->showColour, &room->viewsEnabled, room->backgrounds,
                         room->views};
    return true;
}

}  // namespace

// ---- services ----------------------------------------------------------------------

void Room_SetServices(const RoomServices& services) { g_services = services; }
const RoomServices& Room_GetServices() { return g_services; }

int32_t Room_StoreLength() { return g_storeLength; }
CRoom* Room_StoreGet(int32_t index) { return index >= 0 && index < g_storeLength ? g_store[index] : nullptr; }
int32_t Room_CarriedCount() { return g_carriedCount; }

void Room_FreeStoreForLoad()
{
    for (int32_t i = 0; i < g_storeLength; ++i) {
        CRoom* room = g_store[i];
        if (!room) continue;
        room->FreeAllInstances();
        for (int v = 0; room->views && v < kRoomSlotCount; ++v) room->views[v].camera = -1;
    }
    ResizeStore(0);
    Room_SetCurrent(nullptr);
    Run_ClearPendingLists();
}

void Room_StorePut(int32_t index, CRoom* room)
{
    if (index < 0) return;
    if (index >= g_storeLength) ResizeStore(index + 1);
    g_store[index] = room;
}
bool Room_TestModeEnded() { return g_testModeEnded; }

// ---- entering and leaving ---------------------------------------------------------------

void Room_SkipPlacedInstancesOnce(bool skip) { g_skipPlaced = skip; }

uint32_t Room_EntryCount() { return g_entries; }

void StartRoom(int32_t index, bool startingGame)
{
    RoomChangeRequest = ROOM_CHANGE_NONE;
    if (index < 0 || index >= Room_Count()) {
        Console_Debug()->Output("Room %d does not exist; no room entered\n", static_cast<int>(index));
        return;
    }
    if (startingGame) Call(g_services.ioClear);
    Call(g_services.effectClear);

    ++g_entries;
    if (index >= g_storeLength) ResizeStore(index + 1);
    Room_SetCurrentIndex(index);
    Room_SetCurrent(g_store[index]);
    CRoom* room = g_store[index];
    const bool newRoom = room == nullptr;
    if (!newRoom) g_skipPlaced = false;
    if (newRoom) {
        room = new CRoom();
        g_store[index] = room;
        room->CreateFrom(Room_FindByIndex(index), !g_skipPlaced);
        g_skipPlaced = false;
        Room_SetCurrent(room);
    } else {
        RestoreRoom(room);
    }

    const bool layerMode = Header_LayerMode();
    if (layerMode) Call(g_services.createCameraScriptInstance);
    CLayerManager::RoomStart(room);
    Call(g_services.particlesRoomStart);
    if (g_services.fitDisplayToViews) g_services.fitDisplayToViews(room);

    PlaceCarried(room);

    if (newRoom) {
        for (int32_t k = 0; k < room->createdCount; ++k) {
            CInstance* instance = Instance_FindById(room->createdIds[k]);
            if (!instance) continue;
            if (instance->carriedOver) {
                // A carried instance took its place: no Create, no creation code.
                instance->carriedOver = false;
                continue;
            }
            if (instance->markedDestroyed) continue;
            Room_Loop().performEventObject(instance, instance, instance->object_index, EVENT_CREATE, 0);
            if (instance->creationCode) {
                const EventContext saved =
                    Event_SetRunningCode(RunningCode::InstanceCreation, instance->object_index);
                Code_RunOrReport(instance, instance, instance->creationCode);
                Event_RestoreCurrent(saved);
            }
            instance->created = true;
        }
        MEM_FREE(room->createdIds);
        room->createdIds = nullptr;
        room->createdCount = room->createdCapacity = 0;
    }
    room->RemoveMarkedInstances();
    g_carriedCount = 0;

    if (startingGame) {
        Room_Loop().performEventAll(EVENT_OTHER, EVENT_OTHER_GAME_START);
        room->RemoveMarkedInstances();
    }
    if (newRoom && room->creationCode) {
        RunRoomCreationCode(room, index);
        if (Room_Loop().headless()) {
            EndTestRun();
            return;
        }
    }
    Room_Loop().performEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_START);
    room->RemoveMarkedInstances();
}

void EndRoom(bool endingGame)
{
    CLayerManager::RoomEnd(RunRoom);
    if (Header_LayerMode()) Call(g_services.freeCameraScriptInstance);
    CRoom* room = RunRoom;
    if (!room) return;

    room->RemoveMarkedInstances();
    const int32_t saved = RoomChangeRequest;
    RoomChangeRequest = ROOM_CHANGE_NONE;
    Room_Loop().performEventAll(EVENT_OTHER, EVENT_OTHER_ROOM_END);
    room->RemoveMarkedInstances();
    if (endingGame) {
        room->CleanUpPersistentInstances();
        Room_Loop().performEventAll(EVENT_OTHER, EVENT_OTHER_GAME_END);
        room->RemoveMarkedInstances();
    }
    RoomChangeRequest = saved;

    Call(g_services.particlesRoomEnd);
    Call(g_services.ioResetVirtualKeys);

    CarryPersistent(room);
    room->RemoveMarkedInstances();

    if (room->persistent) {
        StoreRoom(room);
    } else {
        const int32_t index = Room_CurrentIndex();
        if (index >= 0 && index < g_storeLength && g_store[index]) {
            CRoom* stored = g_store[index];
            g_store[index] = nullptr;
            delete stored;
        }
        // Nothing may go on pointing at the freed room.
        if (RunRoom == room) Room_SetCurrent(nullptr);
    }
    PendingActivationList.Clear();
}

void SwitchRoom(int32_t index)
{
    if (!Room_Exists(index)) {
        Console_Debug()->Output("Room change to %d ignored: no such room\n", static_cast<int>(index));
        RoomChangeRequest = ROOM_CHANGE_NONE;
        return;
    }
    MemoryManager::LogEvent("SwitchRoom to %s", Room_GetName(index));
    EndRoom(false);
    StartRoom(index, false);
}

// ---- the game ---------------------------------------------------------------------------

void Run_StartGame()
{
    g_testModeEnded = false;
    // Copies carried out of the last room of a previous game go: a restart
    // starts without them.
    FreeCarried();
    GC_AddRootMarker(MarkRooms);

    if (Header_LayerMode() && Option_Get().drawColourSet && g_services.setDrawColour)
        g_services.setDrawColour(Option_Get().drawColour);
    Room_Loop().buildObjectLists();
    g_Score = 0;
    g_Lives = -1;
    g_CursorSprite = -1;
    Room_Loop().setStepCounter(0);
    g_TransitionKind = 0;

    if (g_services.extensionsInit && !g_services.extensionsInit()) return;
    if (g_services.setCursor) g_services.setCursor(Option_Flag(Optn::kShowCursor) ? 0 : -1);
    if (g_services.setTexFilterAll) g_services.setTexFilterAll((GameHeader_Get().infoFlags & kInfoInterpolate) != 0);

    ResizeStore(0);
    ResizeStore(Room_Count());
    g_carriedCount = 0;

    // A game end asked for before the first room (by the global init
    // script, an extension's initialisation) holds: no room is entered,
    // and the loop ends the game after its frame.
    const bool ended = RoomChangeRequest == ROOM_CHANGE_END_GAME;
    if (!ended && (!g_services.debuggerWaiting || !g_services.debuggerWaiting())) {
        const int32_t first = Room_First();
        if (first < 0 || first >= Room_Count()) {
            if (Room_OrderCount() > 0)
                Console_Debug()->Output("The first room %d does not exist; no room entered\n",
                                        static_cast<int>(first));
            // Nothing to run: a test run ends after one frame.
            if (Room_Loop().headless()) RoomChangeRequest = ROOM_CHANGE_END_GAME;
        } else {
            RoomChangeRequest = first;
            StartRoom(first, true);
            if (g_testModeEnded) return;
            const int32_t request = RoomChangeRequest;
            if (request >= 0) SwitchRoom(request);
            if (g_testModeEnded) return;
        }
    }
    MemoryManager::DumpTotal();
}

void Run_EndGame()
{
    if (g_testModeEnded) {
        EndQuietly();
        return;
    }
    EndRoom(true);
    ResizeStore(0);
    Room_SetCurrent(nullptr);
    if (g_services.extensionsFinal && !g_services.extensionsFinal()) return;
    if (g_services.setCursor) g_services.setCursor(0);
    Call(g_services.stopAllSounds);
    Call(g_services.resetTextState);
    Call(g_services.gpuStateDefaults);
    VM_CollectGarbage(nullptr);
}

void Run_RestartGame()
{
    Run_EndGame();
    Call(g_services.gamepadsReport);
    Run_StartGame();
}

void Run_FreeCarriedInstances()
{
    FreeCarried();
    ResizeStore(0);
}

// ---- wiring ---------------------------------------------------------------------------

namespace {
constinit RoomLoopServices g_loop{};
}  // namespace

void Room_SetLoopServices(const RoomLoopServices& services) { g_loop = services; }
const RoomLoopServices& Room_Loop() { return g_loop; }

void Rooms_FillVarServices(RunnerVarServices* services)
{
    services->roomIndex = Room_CurrentIndex;
    services->roomFirst = Room_First;
    services->roomLast = Room_Last;
    services->roomExists = Room_Exists;
    services->roomNext = Room_Next;
    services->roomPrevious = Room_Previous;
    services->roomFields = FillRoomFields;
}

void Rooms_InstallModuleServices()
{
    HeaderHooks hooks = Header_GetHooks();
    hooks.setInstanceIdCounter = Room_SetInstanceIdCounter;
    hooks.setTileIdCounter = Room_SetTileIdCounter;
    hooks.loadRoomOrder = Room_LoadOrder;
    Header_SetHooks(hooks);
    GC_AddRootMarker(MarkRooms);
    Room_InstallChunkReader();
    GR_SetRoomSizeSource([](int32_t* width, int32_t* height) {
        if (!RunRoom) return false;
        *width = RunRoom->width;
        *height = RunRoom->height;
        return true;
    });
}

void Camera_InstallServices()
{
    RoomServices services = Room_GetServices();
    services.cameraFromView = [](const RoomViewSlot* view) {
        CCamera* camera = Camera_CreateFromRoomView(view);
        return camera ? camera->id : -1;
    };
    services.cloneCamera = [](int32_t id) {
        CCamera* camera = Camera_Clone(id);
        return camera ? camera->id : -1;
    };
    services.destroyCamera = Camera_Destroy;
    services.createCameraScriptInstance = Camera_CreateScriptInstance;
    services.freeCameraScriptInstance = Camera_FreeScriptInstance;
    Room_SetServices(services);
}
