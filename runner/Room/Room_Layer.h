// Room layers and their elements (layer mode): the records, their pools, and
// CLayerManager, the operations that keep a room's layers, elements and
// instance bindings consistent.
//
// A room's layers run from the head (smallest depth) to the tail (largest);
// a layer of equal depth goes after those already there. Within a layer new
// elements go to the front and the instance elements of deactivated
// instances to the back. Element ids come from one process-wide counter;
// layer ids from the archive, or max(highest archive id, last given) + 1.
//
// Layers and elements come from module-wide pools and go back to them, so
// that play allocates nothing once a pool has grown.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Support/Support_Clock.h"

class CInstance;
class CRoom;
struct CLayer;

// Element types.
enum LayerElementType : int32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_TILELIST = 3,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE = 6,
    LAYER_ELEMENT_TILE = 7,
};

// Layer types of the archive's layer records.
enum RoomLayerRecordType : int32_t {
    ROOM_LAYER_BACKGROUND = 1,
    ROOM_LAYER_INSTANCES = 2,
    ROOM_LAYER_ASSETS = 3,
    ROOM_LAYER_TILEMAP = 4,
};

// The head every element begins with.
struct CLayerElementBase {
    int32_t type = 0;
    int32_t id = -1;          // -1 until added to a layer
    bool prepared = false;
    const char* name = nullptr;  // not owned (archive text or shared)
    CLayer* layer = nullptr;
    CLayerElementBase* next = nullptr;
    CLayerElementBase* prev = nullptr;
};

// Background data record.
struct CBackGM {
    bool visible = false;
    bool foreground = false;
    int32_t index = 0;  // sprite index
    bool htiled = false;
    bool vtiled = false;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0;
    float alpha = 0.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 0.0f;
    int32_t speedType = 0;  // 0 frames per second, 1 frames per step
};

struct CLayerBackgroundElement : CLayerElementBase {
    CBackGM* data = nullptr;  // owned
};

struct CLayerInstanceElement : CLayerElementBase {
    int32_t instanceId = -1;
    CInstance* instance = nullptr;  // set while bound
};

// A legacy tile in its running form (also the legacy tiles of a run room).
struct CRunTile {
    float x = 0.0f;
    float y = 0.0f;
    int32_t index = -1;  // background index
    int32_t xo = 0, yo = 0;  // source x, source y
    int32_t w = 0, h = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0xffffff;
    float alpha = 1.0f;
    bool visible = true;
};

// A 48-byte ROOM_TILE record (x, y, background, source x, source y, width,
// height, depth, id, x scale, y scale, colour with alpha on top) in its
// running form: visible.
CRunTile RunTile_FromRecord(const uint8_t* record);

struct CLayerTileBlock {
    static constexpr int kTiles = 32;
    CRunTile tiles[kTiles];
    int32_t used = 0;
    CLayerTileBlock* next = nullptr;
    CLayerTileBlock* prev = nullptr;
};

struct CLayerTileBlockList {
    CLayerTileBlock* head = nullptr;
    CLayerTileBlock* tail = nullptr;
    int32_t count = 0;
};

struct CLayerTileListElement : CLayerElementBase {
    // Owned block {count, pointers, then the 48-byte tile records}.
    uint8_t* tiles = nullptr;
    int32_t tileCount = 0;
    CLayerTileBlockList blocks;
};

struct CLayerSpriteElement : CLayerElementBase {
    int32_t sprite = -1;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xffffffff;
    float alpha = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
};

struct CLayerTilemapElement : CLayerElementBase {
    int32_t tileSet = -1;  // background index
    float x = 0.0f;
    float y = 0.0f;
    int32_t width = 0;     // in cells
    int32_t height = 0;
    float frame = 0.0f;    // animation position
    uint32_t* cells = nullptr;  // width x height, row by row
    uint32_t mask = 0x7fffffff;
    // Set when cells is a memory-manager block of this element (freed with
    // it); clear for cells used in place inside the archive.
    bool cellsOwned = false;
};

struct CLayerParticleElement : CLayerElementBase {
    int32_t systemId = -1;
};

struct CLayerTileElement : CLayerElementBase {
    bool visible = false;
    int32_t index = -1;  // tile set (background index)
    float x = 0.0f;
    float y = 0.0f;
    int32_t w = 0, h = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
    uint32_t blend = 0xffffffff;
    float alpha = 1.0f;
    int32_t xo = 0, yo = 0;  // source x, source y
};

struct CLayerElementList {
    CLayerElementBase* head = nullptr;
    CLayerElementBase* tail = nullptr;
    int32_t count = 0;
    // Of those, the elements other than instance elements (the step's layer
    // update passes over a list without them).
    int32_t others = 0;
};

struct CLayer {
    int32_t id = -1;
    int32_t depth = 0;
    float xoffset = 0.0f, yoffset = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    bool dynamic = false;
    const char* name = nullptr;  // a private copy, or the archive's own text
    bool nameOwned = false;      // set for a private copy (freed with the layer)
    int32_t beginScript = -1;
    int32_t endScript = -1;
    int32_t shader = -1;
    CFrameTimer timer;
    CLayerElementList elements;
    CLayer* next = nullptr;
    CLayer* prev = nullptr;
};

// The room's layer list, ascending depth.
struct CLayerList {
    CLayer* head = nullptr;
    CLayer* tail = nullptr;
    int32_t count = 0;
    int32_t ownership = 1;
};

// The most cells a tilemap may own (1 GiB of cells): a larger size is
// refused, never wrapped.
constexpr int64_t kMaxTilemapCells = int64_t{1} << 28;

// Size of a legacy tile record (the archive's ROOM_TILE form).
constexpr int32_t kRoomTileRecordSize = 48;

// A tile list element's owned tile copy: {i32 count, 4 bytes of padding,
// count pointers to the records, then count 48-byte records}. Made from
// contiguous records (null for a count below 1 or no records); read back by
// count and index (null outside the copy).
uint8_t* Layer_MakeTileCopy(const uint8_t* records, int32_t count);
int32_t Layer_TileCopyCount(const uint8_t* copy);
const uint8_t* Layer_TileCopyRecord(const uint8_t* copy, int32_t index);

// The size of a sprite, asked when a background layer stretches over the
// room: false when the sprite does not exist. The sprite module installs the
// real answer; by default no sprite exists. Installing null restores the
// default; the previous service is returned.
using LayerSpriteSizeFn = bool (*)(int32_t sprite, int32_t* width, int32_t* height);
LayerSpriteSizeFn Layer_SetSpriteSizeService(LayerSpriteSizeFn fn);

// The tilemap global mask: applied with each tilemap's own mask when cells
// are drawn or tested. InitPools sets it to 0x7fffffff.
uint32_t Layer_TilemapGlobalMask();
void Layer_SetTilemapGlobalMask(uint32_t mask);

// A count raised whenever an element or a layer leaves its list (freed,
// moved or re-ordered). A walk over layers that runs script code between
// its steps compares it to find out whether its saved links still hold.
uint32_t Layer_ListGeneration();

// The forced draw depth (layer_force_draw_depth): while it is on, the draw
// pass draws every layer at that depth instead of its own. Kept for the
// whole run (room changes and restarts leave it).
void Layer_SetForcedDrawDepth(bool forced, int32_t depth);
bool Layer_DrawDepthForced();
int32_t Layer_ForcedDrawDepth();

// The pools, by kind: the element types 1 to 7 name their element pools.
enum LayerPoolKind : int32_t {
    LAYER_POOL_LAYERS = 0,
    LAYER_POOL_TILE_BLOCKS = 8,
};
struct LayerPoolInfo {
    int32_t allocated = 0;  // nodes made so far
    int32_t available = 0;  // nodes waiting in the pool
    int32_t batch = 0;      // nodes the next growth makes
};
// All zero for a kind outside 0 to 8.
LayerPoolInfo Layer_PoolInfo(int32_t kind);

// Installs the layer members of the instance and instance-variable services
// (activation, depth changes, the layer variable), keeping their other members.
void Layer_InstallServices();

// True when the pointer lies inside the loaded archive's memory.
bool Archive_Contains(const void* pointer);

class CLayerManager {
public:
    // ---- pools
    static void InitPools();
    static CLayerParticleElement* AllocParticleElement();
    // Empties every pool (program exit): every node goes, including those a
    // room still holds, so no room may be used afterwards. The next use sets
    // the pools up again from their first batches.
    static void FreePools();

    // Nodes in their default state from the pools (InitPools not needed);
    // AllocElement gives null for a type outside 1 to 7.
    static CLayer* AllocLayer();
    static CLayerElementBase* AllocElement(int32_t type);
    static CLayerBackgroundElement* AllocBackgroundElement();
    static CLayerInstanceElement* AllocInstanceElement();
    static CLayerTileListElement* AllocTileListElement();
    static CLayerSpriteElement* AllocSpriteElement();
    static CLayerTilemapElement* AllocTilemapElement();
    static CLayerTileElement* AllocTileElement();
    // Back to the pool in the default state, freeing what the node owns: a
    // layer its private name (never its elements: the caller frees or moves
    // them first), a background element its data, a tile list its tile copy
    // and blocks, a tilemap its owned cells. The node must be unlinked and
    // unregistered. An element of a type outside 1 to 7 is left alone.
    static void ReturnLayer(CLayer* layer);
    static void ReturnElement(CLayerElementBase* element);
    // A new background data record (x and y scale 1, the rest zero).
    static CBackGM* NewBackgroundData();
    // Gives the layer a private copy of the name (null: no name).
    static void SetLayerName(CLayer* layer, const char* name);
    // Gives the tilemap owned, zeroed cells of that size, freeing the owned
    // cells it had; null (and a 0 x 0 map) for a size below 1 or too large.
    static uint32_t* AllocTilemapCells(CLayerTilemapElement* element, int32_t width, int32_t height);

    // ---- preparation
    static void PrepareElement(CRoom* room, CLayer* layer, CLayerElementBase* element);
    static void BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element);
    static void BuildTileBlocks(CRoom* room, CLayer* layer, CLayerTileListElement* element);
    static void UnprepareElement(CLayerElementBase* element);
    // The live instance an instance element is bound to; null when it is
    // unbound or that instance is gone.
    static CInstance* BoundInstance(const CLayerInstanceElement* element);
    static void UnbindInstanceElement(CLayerInstanceElement* element);
    static void ReleaseTileBlocks(CLayerTileListElement* element);

    // ---- building and copying
    // The room definition's layers from the archive's layer list (the
    // record's "layers" list body); nothing for a null room or list.
    // Offsets are checked against the loaded archive when base is its
    // start; the second form checks them against [base, base + size).
    static void LoadRoomLayers(CRoom* room, const uint8_t* layerList, uint8_t* base);
    static void LoadRoomLayers(CRoom* room, const uint8_t* layerList, uint8_t* base, size_t size);
    static void CopyLayers(CRoom* room, const CRoom* source);
    static void DestroyAllLayers(CRoom* room);

    // ---- layers
    static CLayer* CreateLayerForDepth(CRoom* room, int32_t depth);
    static CLayer* CreateLayer(CRoom* room, int32_t depth, const char* name);
    // False, with nothing linked, when the room's layer map cannot take it.
    static bool InsertLayerSorted(CRoom* room, CLayer* layer);
    static void SetLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
    static void DestroyLayer(CRoom* room, int32_t layerId);
    static CLayer* FindLayerByDepth(CRoom* room, int32_t depth, bool dynamicOnly);
    static CLayer* GetLayerFromID(CRoom* room, int32_t id);
    static CLayer* GetLayerFromName(CRoom* room, const char* name);
    // The room the layer built-ins act on (defined with the rooms): the
    // current room unless SetTargetRoom named a room that has a definition.
    static CRoom* GetTargetRoom();
    static void SetTargetRoom(int32_t roomIndex);  // -1 resets
    static int32_t TargetRoomIndex();
    static int32_t NewLayerId();

    // ---- elements
    static int32_t AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool prepare);
    static int32_t AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element,
                                     bool prepare, bool makeLayer);
    static CLayerElementBase* FindElement(CRoom* room, int32_t id, CLayer** layerOut);
    static CLayerElementBase* FindElementInLayer(CLayer* layer, int32_t id);
    static CLayerElementBase* FindElementInLayerByName(CLayer* layer, const char* name);
    static void FreeElement(CRoom* room, CLayer* layer, CLayerElementBase* element,
                            bool destroyInstance);
    static void RemoveElement(CRoom* room, int32_t elementId, bool destroyEmptyDynamic,
                              bool destroyInstance);
    static void MoveElement(CRoom* room, CLayerElementBase* element, CLayer* layer);
    static void UpdateInstanceActivation(CRoom* room, CInstance* instance);
    static void SortDeactivatedToEnd(CLayer* layer);

    // ---- instances on layers
    static void RoomStart(CRoom* room);
    static void RoomEnd(CRoom* room);
    // False when memory has no room for the instance's element (or a layer
    // for its depth): the instance is on no layer then.
    static bool AddInstance(CRoom* room, CInstance* instance);
    static bool AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance);
    // False, with nothing linked, when the room's maps cannot take it.
    static bool LinkInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element,
                                    bool deactivated);
    static void RemoveInstance(CRoom* room, CInstance* instance);
    static int32_t RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance);
    static int32_t RemoveInstanceFromLayer(CRoom* room, CLayer* layer, int32_t instanceId);
    static int32_t GetLayerOfInstance(CRoom* room, int32_t instanceId);
    static void InstanceDepthChanged(CRoom* room, CInstance* instance);
    // The instance on which layer begin and end scripts run (null when none).
    static CInstance* ScriptInstance();
};
