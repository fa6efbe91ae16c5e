// CRoom: one record type for a room definition read from the archive (never
// run itself) and for a running room built from a definition when the room
// is entered. A running room keeps its live instances in a depth-ordered
// active list and a deactivated list, its legacy backgrounds, views and
// tiles, its physics world and its layers.
//
// Also the module state of the running room: the current room and its
// index, the room-change request's values, the pending object-change,
// activation-change and depth-change lists that a step fills, and the
// update that applies them after every stage.
//
// Definition blocks. A definition reaches its placed instances and tiles
// through two blocks, each one memory-manager allocation {count, record
// pointers[count], then, for a private definition, the records themselves}.
// The records of a definition read from the archive stay in the archive
// (ROOM_INSTANCE 36 bytes, ROOM_TILE 48 bytes); a room owns its blocks
// whenever it has them. A run room shares its definition's record but holds
// no blocks of its own.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Error.h"
#include "Memory/Memory_Templates.h"
#include "Object/Object_Instance.h"
#include "Room/Room_IdMap.h"
#include "Room/Room_Layer.h"
#include "Variable/Variable_Runner.h"

class CCode;
class CPhysicsWorld;

// ---- record forms ----------------------------------------------------------------

// The room record of the "ROOM" chunk (see Room_Def.h for the reader).
namespace RoomRecord {
constexpr uint32_t kName = 0;
constexpr uint32_t kCaption = 4;
constexpr uint32_t kWidth = 8;
constexpr uint32_t kHeight = 12;
constexpr uint32_t kSpeed = 16;
constexpr uint32_t kPersistent = 20;
constexpr uint32_t kColour = 24;
constexpr uint32_t kShowColour = 28;
constexpr uint32_t kCreationCode = 32;
constexpr uint32_t kFlags = 36;        // u16
constexpr uint32_t kLevel = 38;        // i16: layers are read when above 1
constexpr uint32_t kBackgrounds = 40;  // list offsets
constexpr uint32_t kViews = 44;
constexpr uint32_t kInstances = 48;
constexpr uint32_t kTiles = 52;
constexpr uint32_t kPhysicsWorld = 56;  // header version 6 and above: 56 to 87
constexpr uint32_t kGravityX = 76;
constexpr uint32_t kGravityY = 80;
constexpr uint32_t kPixelsToMetres = 84;
constexpr uint32_t kLayers = 88;
constexpr uint32_t kSize = 92;
constexpr uint32_t kSizeWithoutPhysics = 56;  // what a record below header version 6 holds
constexpr uint32_t kSizeWithoutLayers = 88;

constexpr uint16_t kFlagViewsEnabled = 0x1;
constexpr uint16_t kFlagClearViewBackground = 0x2;
constexpr uint16_t kFlagKeepDisplayBuffer = 0x4;

constexpr int kPhysicsVersion = 6;  // the header version from which the physics fields are read

constexpr uint32_t kBackgroundSize = 40;  // ten i32
constexpr uint32_t kViewSize = 56;        // fourteen i32
}  // namespace RoomRecord

// A placed instance: x, y, object, id, creation code (a code index in the
// archive; after loading a position on the code list), x scale, y scale,
// colour (top byte alpha), rotation.
namespace RoomInstanceRecord {
constexpr uint32_t kX = 0;
constexpr uint32_t kY = 4;
constexpr uint32_t kObject = 8;
constexpr uint32_t kId = 12;
constexpr uint32_t kCreationCode = 16;
constexpr uint32_t kXScale = 20;
constexpr uint32_t kYScale = 24;
constexpr uint32_t kColour = 28;
constexpr uint32_t kRotation = 32;
constexpr uint32_t kSize = 36;
}  // namespace RoomInstanceRecord

// A legacy tile: x, y, background, source x, source y, width, height, depth,
// id (all i32), x scale, y scale (f32), colour (top byte alpha).
namespace RoomTileRecord {
constexpr uint32_t kX = 0;
constexpr uint32_t kY = 4;
constexpr uint32_t kBackground = 8;
constexpr uint32_t kSourceX = 12;
constexpr uint32_t kSourceY = 16;
constexpr uint32_t kWidth = 20;
constexpr uint32_t kHeight = 24;
constexpr uint32_t kDepth = 28;
constexpr uint32_t kId = 32;
constexpr uint32_t kXScale = 36;
constexpr uint32_t kYScale = 40;
constexpr uint32_t kColour = 44;
constexpr uint32_t kSize = 48;
}  // namespace RoomTileRecord

// A definition block (see the top of this file).
struct RoomRecordBlock {
    int32_t count;
    uint8_t** records;  // count pointers, inside this block
};
// A block of count record pointers; with recordSize above 0 also room for
// count records of that size after them (records[i] points at record i).
RoomRecordBlock* RoomBlock_Alloc(int32_t count, uint32_t recordSize);
void RoomBlock_Free(RoomRecordBlock* block);
// A private block holding copies of the source's records (none for a null
// source) and room for extra more.
RoomRecordBlock* RoomBlock_Copy(const RoomRecordBlock* source, int32_t extra, uint32_t recordSize);

// ---- the room -------------------------------------------------------------------------

class CRoom {
public:
    // The constructor: empty lists, no tiles, no layers, 8 background and 8
    // view slots, then the default settings and the three id maps at
    // capacity 128.
    CRoom();
    // Free.
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Back to the default settings (640 x 480, speed 30, colour 0xC0C0C0
    // shown, backgrounds invisible, views off and 640 x 480) and empty: the
    // definition record, blocks, caption and creation-code text dropped,
    // view cameras destroyed (layer mode), every instance deleted without
    // events, the created ids, the legacy tiles, all layers and the id maps
    // freed.
    void ResetDefaults();
    // The destructor's body: the physics world deleted; in layer mode Clean
    // Up on every active instance that is neither destroyed, deactivated nor
    // persistent; the private definition's record freed; ResetDefaults; the
    // slot records freed. A second call finds nothing to do.
    void Free();

    // Builds this room from source (null: the defaults only): its settings,
    // backgrounds, views (cameras cloned in layer mode), physics world and
    // layers; the definition (a private copy for a room that owns one,
    // else shared); with createInstances and a definition, the placed
    // instances (object -1 skipped; their ids become the created ids) and
    // the legacy tiles; then copies of source's live instances.
    void CreateFrom(const CRoom* source, bool createInstances);
    // Room_Add's definition: a zeroed private record whose speed is 30 and
    // empty instance and tile blocks.
    void MakePrivateDefinition();
    // Fills a definition from its "ROOM" record (Room_Def.cpp): every offset
    // is resolved inside the current archive, base is its start.
    void LoadFromChunk(uint8_t* record, uint8_t* base);

    // ---- instances
    // A new instance of the object at (x, y) with a new id, made for this
    // room: its physics body in this room's world when its object uses
    // physics, a layer (the layer of its depth, or the given one, whose depth
    // it takes), the depth-ordered list, the id table, its definition's lists
    // and the spatial tree. No event is performed. The caller checks that the
    // object exists.
    CInstance* AddInstance(float x, float y, int32_t objectIndex);
    // The same with the depth set before the instance is placed.
    CInstance* AddInstanceAtDepth(float x, float y, float depth, int32_t objectIndex);
    // The same on the layer; null (nothing made) for a null layer.
    CInstance* AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex);
    // Any of the three for objectIndex's definition, def, found by the
    // caller (never null): the depth, when given, is set before the instance
    // is placed; a layer, when given, is the one it goes on.
    CInstance* AddInstanceOf(float x, float y, int32_t objectIndex, CObject* def, const float* depth,
                             CLayer* layer);
    // Off its layer, out of the id table and its list, deleted; no event.
    void DeleteInstance(CInstance* instance);
    void FreeInstances();
    void FreeDeactivatedInstances();
    // Deletes every active instance marked destroyed. In tree mode with more
    // than 250 marked since the last purge, the collision tree is dropped
    // first and rebuilt afterwards instead of being updated per instance.
    void RemoveMarkedInstances();
    // Moves instances between the lists after activation changes: each
    // deactivated-list instance whose flag is now clear goes into the active
    // list by depth and back into its definition's lists; then each active
    // instance whose flag is set is appended to the deactivated list and
    // taken out of its definition's lists.
    void ApplyActivation();
    // Clean Up on each active persistent instance (the game ends).
    void CleanUpPersistentInstances();

    // ---- per step
    // Each legacy background moves by its speeds.
    void ScrollBackgrounds();
    // Layer mode: layer offsets move by their speeds, background and sprite
    // elements animate, tilemap frames advance (see RoomAssetServices).
    void UpdateLayers();

    // ---- legacy tiles of a running room
    // A copy appended with a new tile id (the array grows by 10); it becomes
    // the cached index; returns its index.
    int32_t AddRunTile(const CRunTile& tile);
    // Index of the tile id (the cached index when it holds it); -1.
    int32_t FindTileIndex(int32_t id);
    // Each removal keeps the order; the array is freed once empty.
    void DeleteTileAt(int32_t index);
    void DeleteTilesAtDepth(float depth);
    void DeleteTilesInRegion(float depth, float x, float y);
    // Among the tiles of that depth containing the point, the one whose
    // centre is nearest (the lower index on a tie); -1.
    int32_t FindTileAt(float depth, float x, float y);
    void HideTilesAtDepth(float depth);
    void ShowTilesAtDepth(float depth);
    void ShiftTilesAtDepth(float depth, float dx, float dy);
    void ChangeTileDepth(float oldDepth, float newDepth);
    // Stable sort, highest depth first; nothing when already sorted.
    void SortTiles();

    // ---- definition edits (room_instance_add, room_tile_add, room_tile_clear)
    // Appends a placed instance {x, y truncated, object, a new instance id,
    // no creation code, scale 1, colour 0xffffffff, rotation 0} to a new
    // instance block one longer; returns the id.
    int32_t AddDefinitionInstance(float x, float y, int32_t objectIndex);
    // Appends a ROOM_TILE with a new tile id to a new tile block; returns the id.
    int32_t AddTile(int32_t background, int32_t sourceX, int32_t sourceY, int32_t w, int32_t h,
                    float x, float y, int32_t depth, float xscale, float yscale, uint32_t colour);
    // The tile block freed and replaced by an empty one.
    void ClearDefinitionTiles();

    // ---- fields
    int32_t cachedTileIndex = -1;
    char* caption = nullptr;  // memory-manager text, may be null
    int32_t speed = 30;
    int32_t width = 640;
    int32_t height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackgroundSlot* backgrounds = nullptr;  // kRoomSlotCount, owned
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = false;
    RoomViewSlot* views = nullptr;  // kRoomSlotCount, owned
    char* creationCodeText = nullptr;
    CCode* creationCode = nullptr;  // not owned (the code list holds it)
    bool physicsWorldFlag = false;
    int32_t gravityX = 0;
    int32_t gravityY = 0;
    float pixelsToMetres = 0.0f;
    // Live instances in depth order.
    CInstanceList instances;
    // Deactivated instances in the order of deactivation.
    CInstanceList deactivated;
    // Ids of the instances made from the definition when this room was built.
    int32_t* createdIds = nullptr;
    int32_t createdCount = 0;
    int32_t createdCapacity = 0;
    // The ROOM record and the base its offsets resolve against.
    uint8_t* definition = nullptr;
    uint8_t* definitionBase = nullptr;
    CPhysicsWorld* physicsWorld = nullptr;  // owned
    CRunTile* tiles = nullptr;  // legacy run tiles, owned
    int32_t tileCount = 0;
    int32_t tileCapacity = 0;
    RoomRecordBlock* tileBlock = nullptr;      // owned
    RoomRecordBlock* instanceBlock = nullptr;  // owned
    char* name = nullptr;  // owned copy
    bool ownsPrivateDefinition = false;

    // Layers in ascending depth, and the room's three id maps: layer id to
    // layer, element id to element, instance id to its instance element.
    CLayerList layers;
    IdMap<CLayer> layerMap;
    IdMap<CLayerElementBase> elementMap;
    IdMap<CLayerInstanceElement> instanceElementMap;
    // The element the last lookup by id found; cleared when that element goes.
    CLayerElementBase* lastFoundElement = nullptr;

private:
    void InitSlots();
    void AddCreatedId(int32_t id);
    void ResizeTiles(int32_t capacity);
    template <class Keep>
    void KeepTiles(Keep keep);
};

// ---- counters -------------------------------------------------------------------------

// The instance id counter: a new id is the counter raised by one. The
// archive header sets it (a value below 100000 counts as 100000); it starts
// at 100000, so that the first id made is 100001.
void Room_SetInstanceIdCounter(int32_t value);
int32_t Room_GetInstanceIdCounter();
int32_t Room_NewInstanceId();
// The tile id counter, the same way; it starts at 10000000.
void Room_SetTileIdCounter(int32_t value);
int32_t Room_GetTileIdCounter();
int32_t Room_NewTileId();

// ---- services ---------------------------------------------------------------------

// What rooms ask of the sprite and background modules. Each member left
// null answers "none". (The camera, physics and other services of the life
// cycle are RoomServices, Room_Life.h.)
struct RoomAssetServices {
    // The frame count that image indices of layer elements wrap into: the
    // sprite's frames, 1 for a skeleton sprite, 0 when it does not exist.
    int32_t (*spriteFrameCount)(int32_t sprite) = nullptr;
    // A tile set's animation: frame time in microseconds and frame count;
    // false when the background does not exist.
    bool (*tileSetAnimation)(int32_t background, int64_t* frameTime, int32_t* frameCount) = nullptr;
    // A background's size; false when it does not exist.
    bool (*backgroundSize)(int32_t background, int32_t* width, int32_t* height) = nullptr;
};
void Room_SetAssetServices(const RoomAssetServices& services);
const RoomAssetServices& Room_GetAssetServices();

// The layers of the room by id and by name (ignoring case); null when none.
CLayer* Room_LayerFromId(CRoom* room, int32_t id);
CLayer* Room_LayerFromName(CRoom* room, const char* name);

// ---- the current room ----------------------------------------------------------------

// The room being run, null when none (set through Room_SetCurrent).
extern CRoom* RunRoom;
// Makes the room current (null: none); the drawing and particle modules
// follow through RoomServices::setCurrentRoom.
void Room_SetCurrent(CRoom* room);
// The index of the current room (0 before any room is entered).
int32_t Room_CurrentIndex();
void Room_SetCurrentIndex(int32_t index);

// Values of RoomChangeRequest (defined with the error report, which writes
// it too): -1 nothing pending, a room index, -100 end the game, -200
// restart, -400 quit.
constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;
constexpr int32_t ROOM_CHANGE_RESTART = -200;
constexpr int32_t ROOM_CHANGE_QUIT = -400;

// ---- pending lists ----------------------------------------------------------------

// Instances whose object changed during the step (still in the old
// definition's lists), whose deactivated flag changed, and whose depth changed.
extern CInstancePendingList PendingObjectChangeList;
extern CInstancePendingList PendingActivationList;
extern CInstancePendingList PendingDepthChangeList;

// Applies the pending lists: activation changes, then object changes, then
// depth changes; each list is emptied.
void UpdateActiveLists();
// CInstance::ApplyObjectChange for each listed instance in order; empties the list.
void Run_ApplyObjectChanges();
// Takes each listed active instance out of the run room's list, then inserts
// them again by depth; deactivated ones stay. Empties the list.
void Run_ApplyDepthChanges();
// Empties the three lists.
void Run_ClearPendingLists();
// Takes an instance out of the three lists (an instance being deleted).
void Run_ForgetPending(CInstance* instance);
