/*
 * Builds rooms that can run from stored ones, and keeps their instances, layers, views and legacy
 * tiles up to date. CreateFrom resets a room, copies the source's settings and layers, then adds
 * instances and tiles from the placed records or from the source's running state. During play,
 * destruction, activation and depth changes are only marked or queued; RemoveMarkedInstances and
 * UpdateActiveLists carry them out later, so lists are not reordered at the moment of the request.
 * RunRoom, the id counters, the pending lists and the service tables are state shared by the whole
 * program, and the loop's services must be set before a room is filled.
 */
#include "Room/Room_Run.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "Asset/Asset_Format.h"
#include "Asset/Asset_Header.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "Object/Object_InstanceState.h"
#include "Profiler/Profiler_Main.h"
#include "Room/Room_Life.h"
#include "Room/Room_Loop.h"
#include "Support/Support_Clock.h"

CRoom* RunRoom = nullptr;
// Each pending list has a bit of its own, so one mask on the instance can tell which lists hold
// it: an instance waiting in the first and the third has 1 | 4 = 5. Two lists sharing a bit could
// not be told apart.
CInstancePendingList PendingObjectChangeList(1u << 0);
CInstancePendingList PendingActivationList(1u << 1);
CInstancePendingList PendingDepthChangeList(1u << 2);

namespace {

constexpr int32_t kTileIdFirst = 10000000;
// The comparison with this count is strict: 250 destroyed instances are still taken out of the
// tree one by one, 251 cause a rebuild.
constexpr int32_t kPurgeRebuildThreshold = 250;
constexpr int32_t kTileGrowth = 10;

int32_t g_instanceIdCounter = INSTANCE_ID_FIRST;
int32_t g_tileIdCounter = kTileIdFirst;
int32_t g_currentIndex = 0;
// Entries of this table may be null. Code here tests an entry before calling it and falls back to
// no frames or no animation.
RoomAssetServices g_assets;

void FreeText(char*& text)
{
    MEM_FREE(text);
    text = nullptr;
}

float AlphaOf(uint32_t colour) { return static_cast<float>(colour >> 24) / 255.0f; }

// The frame count an element's image index wraps into.
int32_t ElementFrames(int32_t sprite)
{
    return g_assets.spriteFrameCount ? g_assets.spriteFrameCount(sprite) : 0;
}

// Speed type 1 adds the speed on each call; other types count frames per second and are divided by
// the frame rate. With 4 frames, an index of 3.8 and a speed of 0.5 per step, the sum 4.3 wraps to
// 0.3. A sprite with no frames has n = 0, so the wrap adds or subtracts nothing.
void Animate(float& imageIndex, float imageSpeed, int32_t speedType, double fps, int32_t sprite)
{
    if (speedType == 1) imageIndex += imageSpeed;
    else if (fps != 0.0) imageIndex += static_cast<float>(imageSpeed / fps);
    const auto n = static_cast<float>(ElementFrames(sprite));
    if (imageIndex >= n) imageIndex -= n;
    else if (imageIndex < 0.0f) imageIndex += n;
}

// The tile's rectangle contains the point (each axis from the smaller to
// the larger value; the lower bound inside, the upper one outside).
bool TileContains(const CRunTile& tile, float x, float y)
{
    const float x2 = tile.x + static_cast<float>(tile.w) * tile.xscale;
    const float y2 = tile.y + static_cast<float>(tile.h) * tile.yscale;
    // A negative scale puts the far edge before the origin, hence the sorting of the edges. For x
    // = 100, w = 32 and xscale = -1, x2 is 68, so the tile covers 68 up to but not including 100.
    // The half-open range keeps a point on a shared edge from belonging to both neighbours.
    const float left = std::fmin(tile.x, x2), right = std::fmax(tile.x, x2);
    const float top = std::fmin(tile.y, y2), bottom = std::fmax(tile.y, y2);
    return x >= left && x < right && y >= top && y < bottom;
}

}  // namespace

// ---- counters and services -------------------------------------------------------------

void Room_SetInstanceIdCounter(int32_t value)
{
    // An id below 100000 would read as an object index.
    g_instanceIdCounter = value < INSTANCE_ID_FIRST ? INSTANCE_ID_FIRST : value;
}
int32_t Room_GetInstanceIdCounter() { return g_instanceIdCounter; }
// A counter that a hostile header starts at the top of the range wraps back
// to the first id instead of overflowing.
int32_t Room_NewInstanceId()
{
    // The counter holds the last id given out, so it moves first and is returned afterwards. From
    // its starting value the first new id is therefore INSTANCE_ID_FIRST + 1; only the wrap
    // returns INSTANCE_ID_FIRST itself.
    g_instanceIdCounter = g_instanceIdCounter >= INT32_MAX ? INSTANCE_ID_FIRST : g_instanceIdCounter + 1;
    return g_instanceIdCounter;
}
void Room_SetTileIdCounter(int32_t value) { g_tileIdCounter = value; }
int32_t Room_GetTileIdCounter() { return g_tileIdCounter; }
int32_t Room_NewTileId()
{
    g_tileIdCounter = g_tileIdCounter >= INT32_MAX ? kTileIdFirst : g_tileIdCounter + 1;
    return g_tileIdCounter;
}

void Room_SetAssetServices(const RoomAssetServices& services) { g_assets = services; }
const RoomAssetServices& Room_GetAssetServices() { return g_assets; }

CLayer* Room_LayerFromId(CRoom* room, int32_t id)
{
    return room ? CLayerManager::GetLayerFromID(room, id) : nullptr;
}

CLayer* Room_LayerFromName(CRoom* room, const char* name)
{
    return room && name ? CLayerManager::GetLayerFromName(room, name) : nullptr;
}

// Sets the pointer used here and passes the room on to the service that keeps its own notion of
// the current room. Assigning RunRoom directly would skip that second step. The current index is
// separate and has to be set through Room_SetCurrentIndex.
void Room_SetCurrent(CRoom* room)
{
    RunRoom = room;
    if (Room_GetServices().setCurrentRoom) Room_GetServices().setCurrentRoom(room);
}

int32_t Room_CurrentIndex() { return g_currentIndex; }
void Room_SetCurrentIndex(int32_t index) { g_currentIndex = index; }

// ---- blocks ------------------------------------------------------------------------------

RoomRecordBlock* RoomBlock_Alloc(int32_t count, uint32_t recordSize)
{
    // A negative count is treated as an empty block, since the cast to size_t below would turn it
    // into an enormous size.
    if (count < 0) count = 0;
    const size_t pointers = sizeof(uint8_t*) * static_cast<size_t>(count);
    const size_t records = size_t{recordSize} * static_cast<size_t>(count);
    // Header, pointer table and records share one allocation, so a single free releases them all
    // and no record may be freed alone. With 3 records of 16 bytes and 8-byte pointers, the table
    // takes 24 bytes and record 2 starts 32 bytes into the area behind it.
    auto* block = static_cast<RoomRecordBlock*>(MEM_ALLOC(sizeof(RoomRecordBlock) + pointers + records));
    block->count = count;
    block->records = reinterpret_cast<uint8_t**>(block + 1);
    // With a record size of 0 there is no record area, and the pointers are left for the caller to
    // aim at records held elsewhere. Such a block does not own what it points to.
    if (recordSize > 0) {
        uint8_t* area = reinterpret_cast<uint8_t*>(block->records) + pointers;
        for (int32_t i = 0; i < count; ++i) block->records[i] = area + size_t{recordSize} * static_cast<size_t>(i);
    }
    return block;
}

void RoomBlock_Free(RoomRecordBlock* block) { MEM_FREE(block); }

// Copies the record bytes, not the pointers, so the result does not depend on the source's
// lifetime. The extra records follow the copied ones and are not filled here; a null source counts
// as having none, which gives a block of just the extra records.
RoomRecordBlock* RoomBlock_Copy(const RoomRecordBlock* source, int32_t extra, uint32_t recordSize)
{
    const int32_t n = source ? source->count : 0;
    RoomRecordBlock* block = RoomBlock_Alloc(n + extra, recordSize);
    for (int32_t i = 0; i < n; ++i) memcpy(block->records[i], source->records[i], recordSize);
    return block;
}

// ---- construction --------------------------------------------------------------------------

void* CRoom::operator new(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}
void CRoom::operator delete(void* block) { MemoryManager::Free(block); }

CRoom::CRoom()
{
    speed = width = height = 0;
    colour = 0;
    showColour = false;
    // The slots come before ResetDefaults, which gives them their defaults only if the arrays
    // exist. The maps are initialised after it because it ends by freeing them.
    InitSlots();
    ResetDefaults();
    layerMap.Init();
    elementMap.Init();
    instanceElementMap.Init();
}

CRoom::~CRoom() { Free(); }

void CRoom::InitSlots()
{
    backgrounds = static_cast<RoomBackgroundSlot*>(MEM_ALLOC(sizeof(RoomBackgroundSlot) * kRoomSlotCount));
    views = static_cast<RoomViewSlot*>(MEM_ALLOC(sizeof(RoomViewSlot) * kRoomSlotCount));
    for (int i = 0; i < kRoomSlotCount; ++i) {
        // The arrays come from the memory manager as raw storage, so each slot has to be
        // constructed in place before anything assigns to it.
        new (&backgrounds[i]) RoomBackgroundSlot();
        new (&views[i]) RoomViewSlot();
    }
}

// Serves the constructor, CreateFrom and Free alike, so it must cope with a fresh room, a filled
// one and one whose slot arrays are gone. It releases what the room holds before overwriting the
// pointers. The flag ownsPrivateDefinition is left as it is, because CreateFrom still reads it
// after the reset.
void CRoom::ResetDefaults()
{
    width = 640;
    height = 480;
    speed = 30;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    FreeText(caption);
    FreeText(creationCodeText);
    creationCode = nullptr;
    physicsWorldFlag = false;
    gravityX = gravityY = 0;
    pixelsToMetres = 0.0f;
    if (physicsWorld && Room_GetServices().physicsFree) Room_GetServices().physicsFree(physicsWorld);
    physicsWorld = nullptr;

    // The definition: a private record and the blocks are this room's own.
    if (ownsPrivateDefinition) MEM_FREE(definition);
    definition = definitionBase = nullptr;
    RoomBlock_Free(instanceBlock);
    RoomBlock_Free(tileBlock);
    instanceBlock = tileBlock = nullptr;

    if (backgrounds) {
        for (int i = 0; i < kRoomSlotCount; ++i) {
            RoomBackgroundSlot& b = backgrounds[i];
            b = RoomBackgroundSlot{};
            b.htiled = b.vtiled = true;
        }
    }
    viewsEnabled = clearViewBackground = clearDisplayBuffer = false;
    if (views) {
        const bool layerMode = Header_LayerMode();
        for (int i = 0; i < kRoomSlotCount; ++i) {
            // The camera has to go before the slot is overwritten, as the slot holds the id needed
            // to destroy it. An id of -1 means the view has no camera.
            RoomViewSlot& v = views[i];
            if (layerMode && v.camera != -1 && Room_GetServices().destroyCamera)
                Room_GetServices().destroyCamera(v.camera);
            v = RoomViewSlot{};
        }
    }

    // Instances go before the layers: DeleteInstance takes each one out of its layer, which needs
    // the layers and their maps to be there still.
    FreeAllInstances();
    MEM_FREE(createdIds);
    createdIds = nullptr;
    createdCount = createdCapacity = 0;
    MEM_FREE(tiles);
    tiles = nullptr;
    tileCount = tileCapacity = 0;
    cachedTileIndex = -1;
    CLayerManager::DestroyAllLayers(this);
    layerMap.Free();
    elementMap.Free();
    instanceElementMap.Free();
    lastFoundElement = nullptr;
}

// Runs the Clean Up events while the instances are still in the room, then lets ResetDefaults
// release the contents, and frees the slot arrays last. Persistent instances get no event here;
// CleanUpPersistentInstances runs it for them.
void CRoom::Free()
{
    if (physicsWorld && Room_GetServices().physicsFree) Room_GetServices().physicsFree(physicsWorld);
    // Cleared at once so that ResetDefaults, which also frees a physics world, does not free this
    // one a second time.
    physicsWorld = nullptr;
    if (Header_LayerMode()) {
        for (CInstance* instance = instances.head; instance;) {
            CInstance* next = instance->listNext;
            if (Instance_IsLive(instance) && !instance->persistent)
                Room_Loop().performEvent(instance, instance, EVENT_CLEANUP, 0);
            instance = next;
        }
    }
    ResetDefaults();
    // Cleared only after ResetDefaults, which reads the flag to decide whether the definition is
    // this room's to free.
    ownsPrivateDefinition = false;
    MEM_FREE(backgrounds);
    MEM_FREE(views);
    backgrounds = nullptr;
    views = nullptr;
    FreeText(name);
}

// ---- building a run room ----------------------------------------------------------------------

void CRoom::AddCreatedId(int32_t id)
{
    if (createdCount == createdCapacity) {
        // Doubling keeps the number of reallocations small: the capacity runs 16, 32, 64, so the
        // 17th id causes the second allocation.
        createdCapacity = createdCapacity ? createdCapacity * 2 : 16;
        createdIds = static_cast<int32_t*>(
            MEM_REALLOC(createdIds, sizeof(int32_t) * static_cast<size_t>(createdCapacity)));
    }
    createdIds[createdCount++] = id;
}

// Replaces the whole content of this room; a null source just leaves it at the defaults. With
// createInstances set and a definition present, instances and tiles are made from the placed
// records. Instances already running in the source are copied in either case.
void CRoom::CreateFrom(const CRoom* source, bool createInstances)
{
    ResetDefaults();
    if (!source) return;
    const RoomServices& services = Room_GetServices();
    const bool layerMode = Header_LayerMode();

    caption = Mem_CopyText(source->caption);
    creationCodeText = Mem_CopyText(source->creationCodeText);
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    colour = source->colour;
    showColour = source->showColour;
    creationCode = source->creationCode;
    physicsWorldFlag = source->physicsWorldFlag;
    gravityX = source->gravityX;
    gravityY = source->gravityY;
    pixelsToMetres = source->pixelsToMetres;

    for (int i = 0; i < kRoomSlotCount; ++i) backgrounds[i] = source->backgrounds[i];
    viewsEnabled = source->viewsEnabled;
    clearViewBackground = source->clearViewBackground;
    clearDisplayBuffer = source->clearDisplayBuffer;
    for (int i = 0; i < kRoomSlotCount; ++i) {
        views[i] = source->views[i];
        // The slot copy also brought over the source's surface and camera ids. They are reset
        // because two rooms must not own the same ones: ResetDefaults on this room would otherwise
        // destroy the source's camera. A clone replaces the camera only in layer mode and when the
        // service exists.
        views[i].surfaceId = -1;
        views[i].camera = -1;
        if (layerMode && services.cloneCamera) views[i].camera = services.cloneCamera(source->views[i].camera);
    }
    if (source->physicsWorld && services.physicsCopy) physicsWorld = services.physicsCopy(source->physicsWorld);

    CLayerManager::CopyLayers(this, source);

    // A room with a private definition gets a record of its own, in which only the speed is
    // written, and its own copies of both blocks. Other rooms just point at the source's
    // definition and keep their block pointers null, so the source has to outlive that use.
    if (ownsPrivateDefinition) {
        definition = static_cast<uint8_t*>(MEM_ALLOC(RoomRecord::kSize));
        Archive_PutU32(definition + RoomRecord::kSpeed, static_cast<uint32_t>(source->speed));
        definitionBase = nullptr;
        instanceBlock = RoomBlock_Copy(source->instanceBlock, 0, RoomInstanceRecord::kSize);
        tileBlock = RoomBlock_Copy(source->tileBlock, 0, RoomTileRecord::kSize);
    } else {
        definition = source->definition;
        definitionBase = source->definitionBase;
    }

    if (createInstances && source->definition) {
        // The definition's placed instances; a report while an instance's
        // body is made names its object's Create event.
        const EventContext saved = g_CurrentEvent;
        if (const RoomRecordBlock* block = source->instanceBlock) {
            for (int32_t i = 0; i < block->count; ++i) {
                const uint8_t* r = block->records[i];
                const int32_t object = Archive_I32(r + RoomInstanceRecord::kObject);
                // A record without an object makes no instance, and its id is not added to the
                // created ids either.
                if (object < 0) continue;
                const int32_t id = Archive_I32(r + RoomInstanceRecord::kId);
                auto* instance = new CInstance(static_cast<float>(Archive_I32(r + RoomInstanceRecord::kX)),
                                               static_cast<float>(Archive_I32(r + RoomInstanceRecord::kY)),
                                               id, object, true);
                instance->creationCode = Code_Get(Archive_I32(r + RoomInstanceRecord::kCreationCode));
                instance->SetImageXscale(Archive_F32(r + RoomInstanceRecord::kXScale));
                instance->SetImageYscale(Archive_F32(r + RoomInstanceRecord::kYScale));
                // One 32-bit value carries both: the low 24 bits are the blend colour and the top
                // 8 the alpha. 0x80FFFFFF gives a blend of 0xFFFFFF and an alpha of 128 / 255,
                // about 0.5.
                const uint32_t c = Archive_U32(r + RoomInstanceRecord::kColour);
                instance->image_blend = c & 0xffffff;
                instance->image_alpha = AlphaOf(c);
                instance->SetImageAngle(Archive_F32(r + RoomInstanceRecord::kRotation));
                Event_SetCurrent(object, 0, 0);
                instance->InitPhysicsInRoom(this);
                // The copied layers already know which instance ids belong to them, so CopyLayers
                // has to run earlier. Joining the layer also comes before AddByDepth, since the
                // layer can change the depth the instance is sorted by.
                const int32_t layerId = CLayerManager::GetLayerOfInstance(this, id);
                if (layerId != -1) {
                    if (CLayer* layer = CLayerManager::GetLayerFromID(this, layerId))
                        CLayerManager::AddInstanceToLayer(this, layer, instance);
                }
                instances.AddByDepth(instance);
                Instance_IdMapAdd(id, instance);
                Room_Loop().collisionAdd(instance);
                AddCreatedId(id);
            }
        }
        g_CurrentEvent = saved;

        // The definition's legacy tiles in their running form.
        if (const RoomRecordBlock* block = source->tileBlock) {
            ResizeTiles(block->count);
            for (int32_t i = 0; i < block->count; ++i) tiles[i] = RunTile_FromRecord(block->records[i]);
            tileCount = block->count;
        }
    } else if (!ownsPrivateDefinition && source->tileCount > 0) {
        ResizeTiles(source->tileCount);
        memcpy(tiles, source->tiles, sizeof(CRunTile) * static_cast<size_t>(source->tileCount));
        tileCount = source->tileCount;
    }

    // The copies keep the ids of the originals, so each is registered in the id map under the same
    // number. Active ones are sorted in by depth; deactivated ones are simply appended, since they
    // are sorted when ApplyActivation brings them back.
    for (CInstance* s = source->instances.head; s; s = s->listNext) {
        auto* copy = new CInstance(s->x, s->y, s->id, s->object_index, false);
        copy->CopyFrom(s, true);
        instances.AddByDepth(copy);
        Instance_IdMapAdd(copy->id, copy);
    }
    for (CInstance* s = source->deactivated.head; s; s = s->listNext) {
        auto* copy = new CInstance(s->x, s->y, s->id, s->object_index, false);
        copy->CopyFrom(s, false);
        deactivated.Append(copy);
        Instance_IdMapAdd(copy->id, copy);
    }
}

// ---- instances ---------------------------------------------------------------------------------

void CRoom::ApplyActivation()
{
    for (CInstance* instance = deactivated.head; instance;) {
        // Read before the move, because joining another list gives the instance new neighbours and
        // the walk would carry on in the wrong list.
        CInstance* next = instance->listNext;
        if (next) Instance_PrefetchStride(instance, next);
        if (!instance->deactivated) {
            deactivated.Remove(instance);
            instances.AddByDepth(instance);
            instance->JoinObjectLists(instance->object);
        }
        instance = next;
    }
    for (CInstance* instance = instances.head; instance;) {
        CInstance* next = instance->listNext;
        if (next) Instance_PrefetchStride(instance, next);
        if (instance->deactivated) {
            instances.Remove(instance);
            deactivated.Append(instance);
            instance->LeaveObjectLists();
        }
        instance = next;
    }
}

CInstance* CRoom::AddInstance(float x, float y, int32_t objectIndex)
{
    return AddInstanceOf(x, y, objectIndex, Object_FindByIndex(objectIndex), nullptr, nullptr);
}

CInstance* CRoom::AddInstanceAtDepth(float x, float y, float depth, int32_t objectIndex)
{
    // The depth is passed by address so that null can mean no depth was given; a depth of 0 is a
    // valid value and could not serve for that.
    return AddInstanceOf(x, y, objectIndex, Object_FindByIndex(objectIndex), &depth, nullptr);
}

CInstance* CRoom::AddInstanceOnLayer(float x, float y, CLayer* layer, int32_t objectIndex)
{
    if (!layer) return nullptr;
    return AddInstanceOf(x, y, objectIndex, Object_FindByIndex(objectIndex), nullptr, layer);
}

// A layer, when given, sets the depth before the instance is sorted in.
CInstance* CRoom::AddInstanceOf(float x, float y, int32_t objectIndex, CObject* def, const float* depth,
                                CLayer* layer)
{
    // Memory that runs out is a runtime error the game goes on from: an
    // instance that cannot be placed whole goes again, as if never made.
    auto* instance = new CInstance(x, y, Room_NewInstanceId(), objectIndex, def, true);
    if (!instance) {
        Error_ReportOutOfMemory();
        return nullptr;
    }
    if (depth) instance->depth = *depth;
    instance->InitPhysicsInRoom(this);
    const bool placed = layer ? CLayerManager::AddInstanceToLayer(this, layer, instance)
                              : CLayerManager::AddInstance(this, instance);
    // The id map is tried last, so an instance that failed earlier was never entered there.
    // Sorting into the room and joining the collision structures follow only after all the checks,
    // which leaves just the layer element and the instance itself to undo. The id that was used up
    // is not given out again.
    if (!placed || instance->tableIndex < 0 || (def && !instance->objectNodes) ||
        !Instance_IdMapAdd(instance->id, instance)) {
        CLayerManager::RemoveInstance(this, instance);
        delete instance;
        Error_ReportOutOfMemory();
        return nullptr;
    }
    instances.AddByDepth(instance);
    Room_Loop().collisionAdd(instance);
    return instance;
}

void CRoom::DeleteInstance(CInstance* instance)
{
    if (!instance) return;
    CLayerManager::RemoveInstance(this, instance);
    // Out of whichever list holds it (a pending activation may not have
    // moved it yet). The destructor drops its id-table entry (by instance,
    // not by id, so that another instance with the id keeps its own), its
    // object lists, the collision queues and the pending lists.
    if (instance->listOwner) instance->listOwner->Remove(instance);
    delete instance;
}

void CRoom::FreeInstances()
{
    // The whole list goes: it lets go of its instances at once.
    instances.ReleaseAll([this](CInstance* instance) { DeleteInstance(instance); });
}

void CRoom::FreeDeactivatedInstances()
{
    deactivated.ReleaseAll([this](CInstance* instance) { DeleteInstance(instance); });
}

void CRoom::FreeAllInstances()
{
    const auto total = static_cast<size_t>(instances.count) + static_cast<size_t>(deactivated.count);
    // One array takes both lists, so their counts have to match their real lengths. It is not
    // cleared, as each entry is written before it is read. An empty room or a failed allocation
    // takes the path below, which needs no memory.
    auto** items = total ? static_cast<CInstance**>(MEM_ALLOC_NOCLEAR(sizeof(CInstance*) * total)) : nullptr;
    if (!items) {
        FreeInstances();
        FreeDeactivatedInstances();
        return;
    }
    // The instances in list order, active ones first (the order they go in);
    // the lists then let go of them at once. From the array, the records of
    // those a few places ahead load while one is deleted, where a walk along
    // the list finds each only once the one before it is read.
    size_t count = 0;
    for (CInstanceList* list : {&instances, &deactivated}) {
        for (CInstance* instance = list->head; instance;) {
            CInstance* next = instance->listNext;
            if (next) Instance_PrefetchStride(instance, next, kInstanceStrideAheadReading);
            items[count++] = instance;
            instance = next;
        }
        list->Abandon();
    }
    for (size_t i = 0; i < count; ++i) {
        // Eight ahead: its record; four ahead (its record in by now): the
        // neighbours its removal joins.
        if (i + 8 < count) Instance_Prefetch(items[i + 8]);
        if (i + 4 < count) Instance_PrefetchLinks(items[i + 4], false);
        CInstance* instance = items[i];
        CInstanceList::Drop(instance);
        DeleteInstance(instance);
    }
    MEM_FREE(items);
}

// Carries out the destructions marked so far. If every mark was noted, only the noted instances
// are visited; otherwise the active list is searched for marked ones. The tree has to be dropped
// before the first deletion and rebuilt after the last.
void CRoom::RemoveMarkedInstances()
{
    // Many removals at once: one rebuild costs less than as many tree updates.
    const bool rebuild = Room_Loop().spatialTree() && Instance_DestroyedCount > kPurgeRebuildThreshold;
    if (rebuild) Room_Loop().dropTree();
    if (Instance_MarksAllNoted()) {
        // Only the instances marked since: no walk over the whole room. A
        // marked instance of another list (deactivated, or of a stored room)
        // stays noted until it is removed.
        const CInstanceMarkedList& marked = Instance_Marked();
        for (int32_t k = 0; k < marked.count; ++k) {
            // The marked instances lie anywhere in memory: those a few
            // entries ahead load while this one is removed (their records
            // first, then, once those are in, the neighbours they join and
            // the depth runs they rotate).
            if (k + 8 < marked.count && marked.items[k + 8]) Instance_Prefetch(marked.items[k + 8]);
            if (k + 5 < marked.count && marked.items[k + 5]) Instance_PrefetchLinks(marked.items[k + 5], true);
            if (k + 3 < marked.count && marked.items[k + 3]) {
                Instance_PrefetchRun(marked.items[k + 3]);
                Instance_PrefetchFarLinks(marked.items[k + 3]);
            }
            if (k + 1 < marked.count && marked.items[k + 1]) Instance_PrefetchRunDeeper(marked.items[k + 1]);
            CInstance* instance = marked.items[k];
            if (!instance) continue;
            // An instance whose mark was taken back only leaves the list of noted ones. A marked
            // one is deleted only if this room's active list holds it.
            if (!instance->markedDestroyed) Instance_ForgetMarked(instance);
            else if (instances.Contains(instance)) DeleteInstance(instance);
        }
    } else {
        for (CInstance* instance = instances.head; instance;) {
            CInstance* next = instance->listNext;
            if (instance->markedDestroyed) DeleteInstance(instance);
            instance = next;
        }
    }
    // Either way the entries of removed instances go.
    Instance_CompactMarked();
    if (rebuild) Room_Loop().rebuildTree();
    // The count is reset at the end because the choice of a tree rebuild at the top depends on it.
    Instance_ResetMarkCount();
}

// The counterpart of the loop in Free, which passes over persistent instances. It only runs the
// event; the instances stay in the room.
void CRoom::CleanUpPersistentInstances()
{
    for (CInstance* instance = instances.head; instance;) {
        CInstance* next = instance->listNext;
        if (instance->persistent) Room_Loop().performEvent(instance, instance, EVENT_CLEANUP, 0);
        instance = next;
    }
}

// ---- per step ----------------------------------------------------------------------------------

void CRoom::ScrollBackgrounds()
{
    if (!backgrounds) return;
    for (int i = 0; i < kRoomSlotCount; ++i) {
        backgrounds[i].x += backgrounds[i].hspeed;
        backgrounds[i].y += backgrounds[i].vspeed;
    }
}

// Scrolls each layer by its speed and advances its animated elements by one step. Rooms without
// layers are left to ScrollBackgrounds.
void CRoom::UpdateLayers()
{
    if (!Header_LayerMode()) return;
    const double fps = Timing_GameTimer().GetFPS();
    for (CLayer* layer = layers.head; layer; layer = layer->next) {
        layer->xoffset += layer->hspeed;
        layer->yoffset += layer->vspeed;
        // Instance elements only find where the deactivated ones start: a
        // layer of nothing else has nothing to animate.
        if (layer->elements.others == 0) continue;
        for (CLayerElementBase* element = layer->elements.head; element; element = element->next) {
            if (element->type == LAYER_ELEMENT_BACKGROUND) {
                CBackGM* data = static_cast<CLayerBackgroundElement*>(element)->data;
                if (data) Animate(data->imageIndex, data->imageSpeed, data->speedType, fps, data->index);
            } else if (element->type == LAYER_ELEMENT_SPRITE) {
                auto* sprite = static_cast<CLayerSpriteElement*>(element);
                Animate(sprite->imageIndex, sprite->imageSpeed, sprite->speedType, fps, sprite->sprite);
            } else if (element->type == LAYER_ELEMENT_TILEMAP) {
                auto* map = static_cast<CLayerTilemapElement*>(element);
                int64_t frameTime = 0;
                int32_t frames = 0;
                // A tile set without a frame time or frames, or no frame
                // rate, does not animate (the step would divide by zero).
                if (g_assets.tileSetAnimation && g_assets.tileSetAnimation(map->tileSet, &frameTime, &frames) &&
                    frameTime > 0 && frames > 0 && fps != 0.0) {
                    // The frame time is in microseconds, so 1e6 / frameTime is the number of
                    // frames per second. With 100000 and 60 steps per second, each step adds 10 /
                    // 60, about 0.167, and a frame lasts six steps. With 4 frames, fmod takes
                    // 4.067 back to 0.067.
                    double frame = map->frame + 1e6 / static_cast<double>(frameTime) / fps;
                    map->frame = static_cast<float>(std::fmod(frame, static_cast<double>(frames)));
                }
            } else if (element->type == LAYER_ELEMENT_INSTANCE) {
                // The elements of deactivated instances sit at the back. The
                // bound instance is read only while it is still live.
                const auto* bound = static_cast<CLayerInstanceElement*>(element);
                const CInstance* instance = bound->instance;
                if (instance && Instance_FindById(bound->instanceId) == instance && instance->deactivated)
                    break;
            }
        }
    }
}

// ---- legacy tiles ---------------------------------------------------------------------------------

void CRoom::ResizeTiles(int32_t capacity)
{
    if (capacity <= 0) {
        MEM_FREE(tiles);
        tiles = nullptr;
        tileCount = tileCapacity = 0;
        return;
    }
    tiles = static_cast<CRunTile*>(MEM_REALLOC(tiles, sizeof(CRunTile) * static_cast<size_t>(capacity)));
    tileCapacity = capacity;
    if (tileCount > capacity) tileCount = capacity;
}

// The tile is stored with a new id in place of the one passed in. The returned index holds only
// until tiles are deleted or sorted; the id is what lasts, and FindTileIndex turns it back into an
// index.
int32_t CRoom::AddRunTile(const CRunTile& tile)
{
    if (tileCount == tileCapacity) ResizeTiles(tileCapacity + kTileGrowth);
    tiles[tileCount] = tile;
    tiles[tileCount].id = Room_NewTileId();
    cachedTileIndex = tileCount;
    return tileCount++;
}

int32_t CRoom::FindTileIndex(int32_t id)
{
    // The remembered index is a hint, checked against both the count and the id. That is why
    // deleting and sorting need not reset it: a stale one just leads to the full search.
    if (cachedTileIndex >= 0 && cachedTileIndex < tileCount && tiles[cachedTileIndex].id == id)
        return cachedTileIndex;
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].id == id) {
            cachedTileIndex = i;
            return i;
        }
    }
    return -1;
}

// Closes the gaps in place and keeps the order of the remaining tiles. The test is called once for
// each tile in index order, which DeleteTileAt relies on. The capacity is kept for later tiles
// unless none is left, when the array is freed.
template <class Keep>
void CRoom::KeepTiles(Keep keep)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < tileCount; ++i)
        if (keep(tiles[i])) tiles[kept++] = tiles[i];
    tileCount = kept;
    if (tileCount == 0) ResizeTiles(0);
}

void CRoom::DeleteTileAt(int32_t index)
{
    if (index < 0 || index >= tileCount) return;
    int32_t at = 0;
    // The test sees only the tile, so the counter supplies its index. For index 2, the third call
    // returns false and the others true.
    KeepTiles([&](const CRunTile&) { return at++ != index; });
}

void CRoom::DeleteTilesAtDepth(float depth)
{
    KeepTiles([&](const CRunTile& t) { return t.depth != depth; });
}

// Despite the name, this takes a single point: it deletes the tiles at this depth whose rectangle
// contains (x, y), however many overlap there.
void CRoom::DeleteTilesInRegion(float depth, float x, float y)
{
    KeepTiles([&](const CRunTile& t) { return t.depth != depth || !TileContains(t, x, y); });
}

// Where tiles overlap, the one whose centre is nearest wins, and on a tie the lower index. For the
// point (20, 16), 32 by 32 tiles at (0, 0) and (16, 0) have squared distances 16 and 144, so the
// first is returned. Squares order the same as distances and save the root.
int32_t CRoom::FindTileAt(float depth, float x, float y)
{
    int32_t found = -1;
    float best = 0.0f;
    for (int32_t i = 0; i < tileCount; ++i) {
        const CRunTile& t = tiles[i];
        if (t.depth != depth || !TileContains(t, x, y)) continue;
        const float cx = t.x + static_cast<float>(t.w) * t.xscale * 0.5f - x;
        const float cy = t.y + static_cast<float>(t.h) * t.yscale * 0.5f - y;
        const float d = cx * cx + cy * cy;
        if (found < 0 || d < best) {
            found = i;
            best = d;
        }
    }
    return found;
}

void CRoom::HideTilesAtDepth(float depth)
{
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].visible = false;
}

void CRoom::ShowTilesAtDepth(float depth)
{
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == depth) tiles[i].visible = true;
}

void CRoom::ShiftTilesAtDepth(float depth, float dx, float dy)
{
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].depth != depth) continue;
        tiles[i].x += dx;
        tiles[i].y += dy;
    }
}

// Changes only the value and leaves the tiles where they are, so the array may be out of order
// until SortTiles runs.
void CRoom::ChangeTileDepth(float oldDepth, float newDepth)
{
    for (int32_t i = 0; i < tileCount; ++i)
        if (tiles[i].depth == oldDepth) tiles[i].depth = newDepth;
}

// Orders the tiles from the largest depth to the smallest: 10, 0, 5 becomes 10, 5, 0. The strict
// comparison keeps tiles of equal depth in their order. Indices held across this call can become
// wrong.
void CRoom::SortTiles()
{
    bool sorted = true;
    for (int32_t i = 1; i < tileCount && sorted; ++i) sorted = tiles[i - 1].depth >= tiles[i].depth;
    if (sorted) return;
    // Insertion sort: stable, and nothing to allocate; called every frame on
    // lists that are nearly always sorted already.
    for (int32_t i = 1; i < tileCount; ++i) {
        const CRunTile tile = tiles[i];
        int32_t j = i;
        while (j > 0 && tiles[j - 1].depth < tile.depth) {
            tiles[j] = tiles[j - 1];
            --j;
        }
        tiles[j] = tile;
    }
}

// ---- pending lists -------------------------------------------------------------------------------

void UpdateActiveLists()
{
    const ProfileSection section(PROFILE_UPDATE_ACTIVE_LISTS);
    if (PendingActivationList.Count() > 0) {
        if (RunRoom) RunRoom->ApplyActivation();
        PendingActivationList.Clear();
    }
    if (PendingObjectChangeList.Count() > 0) Run_ApplyObjectChanges();
    if (PendingDepthChangeList.Count() > 0) Run_ApplyDepthChanges();
}

void Run_ApplyObjectChanges()
{
    // The count is read again on each turn, so a change queued while another is applied is still
    // handled before the list is cleared.
    for (int32_t i = 0; i < PendingObjectChangeList.Count(); ++i)
        PendingObjectChangeList[i]->ApplyObjectChange();
    PendingObjectChangeList.Clear();
}

void Run_ApplyDepthChanges()
{
    CInstance** items = PendingDepthChangeList.Items();
    const int32_t count = PendingDepthChangeList.Count();
    // First take every moved instance out, so that each is placed among the
    // others by its new depth; entries that stay where they are are dropped.
    for (int32_t i = 0; i < count; ++i) {
        CInstance* instance = items[i];
        if (!instance->deactivated && RunRoom && RunRoom->instances.Contains(instance))
            RunRoom->instances.Remove(instance);
        else PendingDepthChangeList.Drop(i);
    }
    for (int32_t i = 0; i < count; ++i)
        if (items[i]) RunRoom->instances.AddByDepth(items[i]);
    PendingDepthChangeList.Clear();
}

// Discards the waiting changes without applying them. Flags and depths already set on the
// instances stay as they are.
void Run_ClearPendingLists()
{
    PendingObjectChangeList.Clear();
    PendingActivationList.Clear();
    PendingDepthChangeList.Clear();
}

// Takes an instance out of the lists so that none of them keeps a pointer to it. The mask makes
// the usual case, an instance with nothing pending, cost a single comparison.
void Run_ForgetPending(CInstance* instance)
{
    if (instance->pendingLists == 0) return;  // in none of them
    for (CInstancePendingList* list :
         {&PendingObjectChangeList, &PendingActivationList, &PendingDepthChangeList})
        list->Forget(instance);
}
