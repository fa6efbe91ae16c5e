/*
 * Keeps two parallel tables, rooms and their names, addressed by one index, plus a separate list
 * giving the play order. Loading sizes the tables from the chunk, resolves each record through the
 * archive and lets a CRoom fill itself from it; the structure check walks the same records and
 * lists without building anything. Rooms made at run time are appended at the end, so existing
 * indices never shift. The tables own their rooms and name texts, and every change of size goes
 * through ResizeTable. The target room index kept here decides which room the layer functions work
 * on.
 */
#include "Room/Room_Def.h"
#include "Room/Room_Save.h"

#include <cstdio>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Main.h"
#include "Object/Object_Def.h"
#include "Memory/Memory_Manager.h"
#include "Room/Room_Life.h"
#include "Room/Room_Loop.h"
#include "Room/Room_Run.h"

namespace {

// Owned rooms; a null entry is an empty slot whose index stays reserved. Holds g_roomCount
// entries, as does g_names.
CRoom** g_rooms = nullptr;
// The table's own copies of the names, separate from each room's name member. Lookups by name read
// these, so they must be set whenever a slot is filled.
char** g_names = nullptr;
int32_t g_roomCount = 0;
// Room indices in play order, as read from the header. They are not compared with the room table,
// so an entry can name an empty or absent slot.
int32_t* g_order = nullptr;
int32_t g_orderCount = 0;
// Stored as an index and not a pointer, so replacing or deleting a room cannot leave it dangling;
// -1 selects the running room.
int32_t g_targetRoom = -1;
RoomDisplayScaling g_scaling;

// Leaves both entries null, so the slot reads as empty and can be freed again or refilled.
void FreeSlot(int32_t index)
{
    delete g_rooms[index];
    g_rooms[index] = nullptr;
    MEM_FREE(g_names[index]);
    g_names[index] = nullptr;
}

// Resizes both tables; new slots are empty, slots cut off are freed.
void ResizeTable(int32_t count)
{
    // Must run before the reallocation, while the cut-off pointers can still be reached. Shrinking
    // from 5 to 3 frees slots 3 and 4.
    for (int32_t i = count; i < g_roomCount; ++i) FreeSlot(i);
    // Zero is handled apart so that both tables end up null instead of being reallocated to size
    // 0.
    if (count == 0) {
        MEM_FREE(g_rooms);
        MEM_FREE(g_names);
        g_rooms = nullptr;
        g_names = nullptr;
        g_roomCount = 0;
        return;
    }
    g_rooms = static_cast<CRoom**>(MEM_REALLOC(g_rooms, sizeof(CRoom*) * static_cast<size_t>(count)));
    g_names = static_cast<char**>(MEM_REALLOC(g_names, sizeof(char*) * static_cast<size_t>(count)));
    // Room_Exists takes any non-null entry for a room, so the added slots have to be cleared
    // before the new count makes them visible.
    for (int32_t i = g_roomCount; i < count; ++i) {
        g_rooms[i] = nullptr;
        g_names[i] = nullptr;
    }
    // Set last, because the loops above need the old count to know which slots are cut off or new.
    g_roomCount = count;
}

void FreeOrder()
{
    MEM_FREE(g_order);
    g_order = nullptr;
    g_orderCount = 0;
}

// The caller owns the returned text. Index 12 gives "__newroom12"; nothing checks whether another
// room already has that name.
char* NewRoomName(int32_t index)
{
    char text[128];
    snprintf(text, sizeof text, "__newroom%d", static_cast<int>(index));
    return Mem_CopyText(text);
}

// A list body at an archive offset whose offset table lies inside the
// archive; null (count 0) otherwise or for offset 0.
const uint8_t* ListAt(uint32_t offset, uint32_t* count)
{
    *count = 0;
    // The first 4 bytes are resolved alone to learn the count, then the whole list is resolved
    // with it. A count of 3 needs 4 + 3 * 4 = 16 bytes inside the archive.
    const uint8_t* head = Archive_Pointer(offset, 4);
    if (!head) return nullptr;
    const uint32_t n = Archive_U32(head);
    const uint8_t* list = Archive_Pointer(offset, 4 + size_t{n} * 4);
    // The count is handed out only along with a usable list, so a caller looping to the count
    // never touches a null list.
    if (list) *count = n;
    return list;
}

// The records of a list gathered into a block of pointers (empty slots and
// records outside the archive left out); null when none remain.
RoomRecordBlock* GatherRecords(uint32_t listOffset, uint32_t recordSize)
{
    uint32_t n = 0;
    const uint8_t* list = ListAt(listOffset, &n);
    if (!list || n == 0) return nullptr;
    // Two passes over the list: the first counts usable entries to size the block, the second
    // fills it. Five entries with two unusable give a block of 3, so a position in the block is
    // not a position in the list.
    int32_t valid = 0;
    for (uint32_t j = 0; j < n; ++j)
        if (Archive_ListEntry(list, j, recordSize)) ++valid;
    if (valid == 0) return nullptr;
    // Allocated with record size 0 because the block holds only pointers; the records themselves
    // stay in the archive.
    RoomRecordBlock* block = RoomBlock_Alloc(valid, 0);
    int32_t at = 0;
    for (uint32_t j = 0; j < n; ++j)
        if (uint8_t* r = Archive_ListEntry(list, j, recordSize)) block->records[at++] = r;
    return block;
}

// The number of bytes a record must have before its fields may be read. A level above 1 takes the
// full size whatever the version; otherwise the version decides whether the physics fields are
// counted.
uint32_t RecordSize(int version, int16_t level)
{
    if (level > 1) return RoomRecord::kSize;
    return version >= RoomRecord::kPhysicsVersion ? RoomRecord::kSizeWithoutLayers
                                                  : RoomRecord::kSizeWithoutPhysics;
}

}  // namespace

// ---- the record -------------------------------------------------------------------------

void CRoom::LoadFromChunk(uint8_t* record, uint8_t* base)
{
    // Comes first because later steps skip fields: physics values in older versions, and
    // background or view slots without a record, keep what is set here.
    ResetDefaults();
    layerMap.Init();
    elementMap.Init();
    instanceElementMap.Init();
    const RoomServices& services = Room_GetServices();
    const bool layerMode = Header_LayerMode();
    const int version = GameHeader_Get().version;

    // Borrowed, not copied: the record still belongs to the archive, and MakePrivateDefinition
    // frees a definition only when ownsPrivateDefinition is set.
    definition = record;
    definitionBase = base;
    MEM_FREE(name);
    name = Archive_StringCopy(Archive_U32(record + RoomRecord::kName));
    caption = Archive_StringCopy(Archive_U32(record + RoomRecord::kCaption));
    width = Archive_I32(record + RoomRecord::kWidth);
    height = Archive_I32(record + RoomRecord::kHeight);
    speed = Archive_I32(record + RoomRecord::kSpeed);
    persistent = Archive_I32(record + RoomRecord::kPersistent) != 0;
    colour = Archive_U32(record + RoomRecord::kColour);
    showColour = Archive_I32(record + RoomRecord::kShowColour) != 0;

    creationCodeText = Mem_CopyText("");
    const int32_t code = Archive_I32(record + RoomRecord::kCreationCode);
    // The record holds a code index; Code_Add turns it into a position on the code list and
    // Code_Get fetches the unit there. A negative index means the room has no creation code.
    creationCode = code >= 0 ? Code_Get(Code_Add(code)) : nullptr;

    const uint16_t flags = Archive_U16(record + RoomRecord::kFlags);
    const int16_t level = Archive_I16(record + RoomRecord::kLevel);
    viewsEnabled = (flags & RoomRecord::kFlagViewsEnabled) != 0;
    clearViewBackground = (flags & RoomRecord::kFlagClearViewBackground) != 0;
    // Stored inverted: the flag bit says keep, so a set bit turns clearing off.
    clearDisplayBuffer = (flags & RoomRecord::kFlagKeepDisplayBuffer) == 0;

    // Records of older versions may end before these fields, as RecordSize shows, so they are read
    // only from this version on.
    if (version >= RoomRecord::kPhysicsVersion) {
        physicsWorldFlag = Archive_I32(record + RoomRecord::kPhysicsWorld) != 0;
        // Gravity is kept as whole numbers and converted back to float when handed to the physics
        // service.
        gravityX = Real_ToInt32(Archive_F32(record + RoomRecord::kGravityX));
        gravityY = Real_ToInt32(Archive_F32(record + RoomRecord::kGravityY));
        pixelsToMetres = Archive_F32(record + RoomRecord::kPixelsToMetres);
        if (physicsWorldFlag && services.physicsCreate) {
            // The step rate comes from the game-wide speed in layer mode and from this room's own
            // speed otherwise.
            const int32_t rate = layerMode ? Real_ToInt32(GameHeader_Get().gameSpeed) : speed;
            physicsWorld = services.physicsCreate(pixelsToMetres, rate, static_cast<float>(gravityX),
                                                  static_cast<float>(gravityY));
        }
    }

    // Backgrounds and views: 8 slots each; records past the 8th are not read.
    uint32_t n = 0;
    if (const uint8_t* list = ListAt(Archive_U32(record + RoomRecord::kBackgrounds), &n)) {
        const RoomAssetServices& assets = Room_GetAssetServices();
        // Slot j always matches list entry j. An unusable entry is skipped without moving later
        // ones up, unlike in GatherRecords.
        for (uint32_t j = 0; j < n && j < static_cast<uint32_t>(kRoomSlotCount); ++j) {
            const uint8_t* r = Archive_ListEntry(list, j, RoomRecord::kBackgroundSize);
            if (!r) continue;
            RoomBackgroundSlot& b = backgrounds[j];
            b.visible = Archive_I32(r) != 0;
            b.foreground = Archive_I32(r + 4) != 0;
            b.index = Archive_I32(r + 8);
            b.x = static_cast<float>(Archive_I32(r + 12));
            b.y = static_cast<float>(Archive_I32(r + 16));
            b.htiled = Archive_I32(r + 20) != 0;
            b.vtiled = Archive_I32(r + 24) != 0;
            b.hspeed = static_cast<float>(Archive_I32(r + 28));
            b.vspeed = static_cast<float>(Archive_I32(r + 32));
            b.blend = 0xffffff;
            b.alpha = 1.0f;
            b.xscale = b.yscale = 1.0f;
            int32_t w = 0, h = 0;
            // A non-zero last field asks for the background to be stretched over the room. A room
            // 1024 wide with a background 256 wide gets xscale 4. With no size available, or a
            // size of 0, the scale stays 1.
            if (Archive_I32(r + 36) != 0 && assets.backgroundSize && assets.backgroundSize(b.index, &w, &h)) {
                if (w > 0) b.xscale = static_cast<float>(width) / static_cast<float>(w);
                if (h > 0) b.yscale = static_cast<float>(height) / static_cast<float>(h);
            }
        }
    }
    if (const uint8_t* list = ListAt(Archive_U32(record + RoomRecord::kViews), &n)) {
        for (uint32_t j = 0; j < n && j < static_cast<uint32_t>(kRoomSlotCount); ++j) {
            const uint8_t* r = Archive_ListEntry(list, j, RoomRecord::kViewSize);
            if (!r) continue;
            RoomViewSlot& v = views[j];
            v.visible = Archive_I32(r) != 0;
            v.xview = static_cast<float>(Archive_I32(r + 4));
            v.yview = static_cast<float>(Archive_I32(r + 8));
            v.wview = static_cast<float>(Archive_I32(r + 12));
            v.hview = static_cast<float>(Archive_I32(r + 16));
            v.xport = Archive_I32(r + 20);
            v.yport = Archive_I32(r + 24);
            v.wport = Archive_I32(r + 28);
            v.hport = Archive_I32(r + 32);
            v.hborder = Archive_I32(r + 36);
            v.vborder = Archive_I32(r + 40);
            v.hspeed = Archive_I32(r + 44);
            v.vspeed = Archive_I32(r + 48);
            v.object = Archive_I32(r + 52);
            v.angle = 0.0f;
            // Done after the other fields are filled, because the service builds the camera from
            // this slot; -1 stands for no camera.
            v.camera = layerMode && services.cameraFromView ? services.cameraFromView(&v) : -1;
        }
    }

    // Placed instances: their creation code becomes a position on the code
    // list, written over the code index in the record.
    instanceBlock = GatherRecords(Archive_U32(record + RoomRecord::kInstances), RoomInstanceRecord::kSize);
    if (instanceBlock) {
        for (int32_t j = 0; j < instanceBlock->count; ++j) {
            uint8_t* r = instanceBlock->records[j];
            const int32_t index = Archive_I32(r + RoomInstanceRecord::kCreationCode);
            // Every negative index is passed as -1, so each instance gets a position from Code_Add
            // whether or not it has code.
            const int32_t position = Code_Add(index >= 0 ? index : -1);
            // From here on the field holds a list position, not a code index. Loading the same
            // bytes a second time would convert that position as if it were an index.
            Archive_PutU32(r + RoomInstanceRecord::kCreationCode, static_cast<uint32_t>(position));
        }
    } else {
        // With no usable instance the record's list offset is cleared too, so the record and the
        // null instanceBlock agree.
        Archive_PutU32(record + RoomRecord::kInstances, 0);
    }
    tileBlock = GatherRecords(Archive_U32(record + RoomRecord::kTiles), RoomTileRecord::kSize);

    // Only records above level 1 were checked to the full size that includes the layers field, so
    // the test has to come before that read.
    if (level > 1) {
        uint32_t layerCount = 0;
        const uint8_t* layerList = ListAt(Archive_U32(record + RoomRecord::kLayers), &layerCount);
        if (layerList) CLayerManager::LoadRoomLayers(this, layerList, base);
    }
}

void CRoom::MakePrivateDefinition()
{
    // Depends on the old flag value, so it must precede the line that sets it: a definition that
    // is not owned points into the archive and must not be freed.
    if (ownsPrivateDefinition) MEM_FREE(definition);
    RoomBlock_Free(instanceBlock);
    RoomBlock_Free(tileBlock);
    ownsPrivateDefinition = true;
    definition = static_cast<uint8_t*>(MEM_ALLOC(RoomRecord::kSize));
    Archive_PutU32(definition + RoomRecord::kSpeed, 30);
    definitionBase = nullptr;
    // Empty blocks instead of null, with room for records of their own, so that later additions
    // have a block to copy from.
    instanceBlock = RoomBlock_Alloc(0, RoomInstanceRecord::kSize);
    tileBlock = RoomBlock_Alloc(0, RoomTileRecord::kSize);
}

// ---- definition edits ---------------------------------------------------------------------------------

int32_t CRoom::AddDefinitionInstance(float x, float y, int32_t objectIndex)
{
    // Adding an instance replaces the whole block by a copy one record longer; the new record is
    // the last one. Pointers to the old block are invalid once it is freed, and each addition
    // costs a copy of all earlier records.
    RoomRecordBlock* block = RoomBlock_Copy(instanceBlock, 1, RoomInstanceRecord::kSize);
    RoomBlock_Free(instanceBlock);
    instanceBlock = block;
    uint8_t* r = block->records[block->count - 1];
    const int32_t id = Room_NewInstanceId();
    Archive_PutU32(r + RoomInstanceRecord::kX, static_cast<uint32_t>(Real_ToInt32(x)));
    Archive_PutU32(r + RoomInstanceRecord::kY, static_cast<uint32_t>(Real_ToInt32(y)));
    Archive_PutU32(r + RoomInstanceRecord::kObject, static_cast<uint32_t>(objectIndex));
    Archive_PutU32(r + RoomInstanceRecord::kId, static_cast<uint32_t>(id));
    // No creation code: position -1 of the code list holds none.
    Archive_PutU32(r + RoomInstanceRecord::kCreationCode, 0xffffffffu);
    const float one = 1.0f, zero = 0.0f;
    // Floats are stored by their bit pattern; Archive_PutU32 would convert 1.0f to the integer 1,
    // which reads back as a different float.
    memcpy(r + RoomInstanceRecord::kXScale, &one, 4);
    memcpy(r + RoomInstanceRecord::kYScale, &one, 4);
    Archive_PutU32(r + RoomInstanceRecord::kColour, 0xffffffffu);
    memcpy(r + RoomInstanceRecord::kRotation, &zero, 4);
    return id;
}

int32_t CRoom::AddTile(int32_t background, int32_t sourceX, int32_t sourceY, int32_t w, int32_t h,
                       float x, float y, int32_t depth, float xscale, float yscale, uint32_t tileColour)
{
    // Grows the tile block in the same way as AddDefinitionInstance, so a pointer to an earlier
    // tile record must not be held across this call.
    RoomRecordBlock* block = RoomBlock_Copy(tileBlock, 1, RoomTileRecord::kSize);
    RoomBlock_Free(tileBlock);
    tileBlock = block;
    uint8_t* r = block->records[block->count - 1];
    const int32_t id = Room_NewTileId();
    Archive_PutU32(r + RoomTileRecord::kX, static_cast<uint32_t>(Real_ToInt32(x)));
    Archive_PutU32(r + RoomTileRecord::kY, static_cast<uint32_t>(Real_ToInt32(y)));
    Archive_PutU32(r + RoomTileRecord::kBackground, static_cast<uint32_t>(background));
    Archive_PutU32(r + RoomTileRecord::kSourceX, static_cast<uint32_t>(sourceX));
    Archive_PutU32(r + RoomTileRecord::kSourceY, static_cast<uint32_t>(sourceY));
    Archive_PutU32(r + RoomTileRecord::kWidth, static_cast<uint32_t>(w));
    Archive_PutU32(r + RoomTileRecord::kHeight, static_cast<uint32_t>(h));
    Archive_PutU32(r + RoomTileRecord::kDepth, static_cast<uint32_t>(depth));
    Archive_PutU32(r + RoomTileRecord::kId, static_cast<uint32_t>(id));
    memcpy(r + RoomTileRecord::kXScale, &xscale, 4);
    memcpy(r + RoomTileRecord::kYScale, &yscale, 4);
    Archive_PutU32(r + RoomTileRecord::kColour, tileColour);
    return id;
}

void CRoom::ClearDefinitionTiles()
{
    RoomBlock_Free(tileBlock);
    // Leaves a block with no records instead of null, so AddTile can go on from it.
    tileBlock = RoomBlock_Alloc(0, RoomTileRecord::kSize);
}

// ---- the chunk -------------------------------------------------------------------------

void Room_Init()
{
    ResizeTable(0);
    FreeOrder();
    g_targetRoom = -1;
    g_scaling = RoomDisplayScaling{};
}

bool Room_Load(uint8_t* body, uint32_t length, uint8_t* base)
{
    if (!body || length < 4) return true;
    uint32_t count = Archive_U32(body);
    // Limits the count to the offsets that fit in the body. A length of 20 leaves (20 - 4) / 4 = 4
    // entries, even when the stored count says 10.
    if (count > (length - 4) / 4) count = (length - 4) / 4;
    if (count > static_cast<uint32_t>(INT32_MAX)) count = INT32_MAX;
    ResizeTable(static_cast<int32_t>(count));
    const int version = GameHeader_Get().version;
    for (uint32_t i = 0; i < count; ++i) {
        // Slots that survived the resize may still hold rooms from an earlier load; they are
        // emptied first, so that a skipped entry really ends up empty.
        FreeSlot(static_cast<int32_t>(i));
        const uint32_t offset = Archive_U32(body + 4 + size_t{i} * 4);
        if (offset == 0) continue;
        // Resolved twice: the smallest size is enough to read the level, and the level then tells
        // how many bytes the record must really have.
        uint8_t* record = Archive_Pointer(offset, RoomRecord::kSizeWithoutPhysics);
        if (record)
            record = Archive_Pointer(offset, RecordSize(version, Archive_I16(record + RoomRecord::kLevel)));
        if (!record) {
            Console_Release()->Output("Room %u lies outside the archive; its slot stays empty\n", i);
            continue;
        }
        auto* room = new CRoom();
        room->LoadFromChunk(record, base);
        // The table and the room each need a separate copy, since FreeSlot frees the table's text
        // apart from the room.
        g_names[i] = Mem_CopyText(room->name);
        g_rooms[i] = room;
    }
    return true;
}

namespace {

// Walks the layer list and checks each layer's common 36-byte head, then the data that follows
// according to its type. Stops at the first failure; empty entries are passed over.
bool CheckLayers(ArchiveCheck& check, uint32_t listOffset)
{
    uint32_t count = 0;
    if (!check.List(listOffset, "room layers", &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(listOffset, i);
        if (entry == 0) continue;
        if (!check.InChunk(entry, 36, "room layer") || !check.StringAt(entry, "room layer name"))
            return false;
        // Kept in 64 bits so that adding to an offset near the 32-bit limit cannot wrap round to a
        // small one.
        const uint64_t data = uint64_t{entry} + 36;
        switch (check.I32(uint64_t{entry} + 8)) {
        case ROOM_LAYER_BACKGROUND:
            if (!check.InChunk(data, 40, "background layer")) return false;
            break;
        case ROOM_LAYER_INSTANCES: {
            if (!check.InChunk(data, 4, "instance layer")) return false;
            const uint32_t ids = check.U32(data);
            // The product needs 64 bits: 0x40000000 ids times 4 would be 0 in 32 bits and pass the
            // check.
            if (!check.InChunk(data + 4, uint64_t{ids} * 4, "instance layer ids")) return false;
            break;
        }
        case ROOM_LAYER_ASSETS: {
            if (!check.InChunk(data, 8, "asset layer")) return false;
            const uint32_t tiles = check.U32(data);
            const uint32_t sprites = check.U32(data + 4);
            static const uint32_t kSpriteName[] = {0};
            if (tiles && !check.ListOfEntries(tiles, RoomTileRecord::kSize, "asset layer tiles")) return false;
            if (sprites && !check.ListOfEntries(sprites, 44, "asset layer sprites", 1, kSpriteName, 1))
                return false;
            break;
        }
        case ROOM_LAYER_TILEMAP: {
            if (!check.InChunk(data, 12, "tilemap layer")) return false;
            const int32_t w = check.I32(data + 4);
            const int32_t h = check.I32(data + 8);
            // Negative sizes are refused before the casts below, which would turn them into huge
            // unsigned values. Two non-negative 32-bit sizes times 4 still fit in 64 bits.
            if (w < 0 || h < 0) return check.Fail("tilemap layer of %d x %d cells", w, h);
            if (!check.InChunk(data + 12, uint64_t(w) * uint64_t(h) * 4, "tilemap cells")) return false;
            break;
        }
        // Other layer types pass with only their common head checked.
        default: break;
        }
    }
    return true;
}

}  // namespace

// Follows the same path as Room_Load and LoadFromChunk, so a field or list added to the loader
// needs its check here. One bad record refuses the chunk, whereas Room_Load merely leaves that
// slot empty.
bool Room_CheckChunk(ArchiveCheck& check)
{
    const uint64_t body = check.BodyOffset();
    uint32_t count = 0;
    if (!check.List(body, "room list", &count)) return false;
    struct Nested {
        uint32_t field;
        uint32_t size;
        const char* what;
    };
    // Each entry pairs the record field holding a list's offset with the size of that list's
    // records; these must match the sizes the loader uses.
    static const Nested kLists[] = {{RoomRecord::kBackgrounds, RoomRecord::kBackgroundSize, "room backgrounds"},
                                    {RoomRecord::kViews, RoomRecord::kViewSize, "room views"},
                                    {RoomRecord::kInstances, RoomInstanceRecord::kSize, "room instances"},
                                    {RoomRecord::kTiles, RoomTileRecord::kSize, "room tiles"}};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(body, i);
        if (entry == 0) continue;
        if (!check.InChunk(entry, RoomRecord::kSizeWithoutPhysics, "room record")) return false;
        // The level is the high half of the word at the flags.
        const auto level = static_cast<int16_t>(check.U32(uint64_t{entry} + RoomRecord::kFlags) >> 16);
        // The level is known only after the smallest size has been checked, so the record is
        // checked again at its real size before any further field is read.
        if (!check.InChunk(entry, RecordSize(check.Version(), level), "room record") ||
            !check.StringAt(entry + uint64_t{RoomRecord::kName}, "room name") ||
            !check.StringAt(entry + uint64_t{RoomRecord::kCaption}, "room caption"))
            return false;
        for (const Nested& list : kLists) {
            const uint32_t at = check.U32(uint64_t{entry} + list.field);
            // Offset 0 means the room has no such list, which is valid.
            if (at && !check.ListOfEntries(at, list.size, list.what)) return false;
        }
        if (level > 1) {
            const uint32_t layers = check.U32(uint64_t{entry} + RoomRecord::kLayers);
            if (layers && !CheckLayers(check, layers)) return false;
        }
    }
    return true;
}

ChunkReader Room_ChunkReader()
{
    ChunkReader reader;
    reader.tag = "ROOM";
    reader.read = Room_Load;
    reader.check = Room_CheckChunk;
    reader.when = CHUNK_ALWAYS;
    reader.reset = Room_Init;
    return reader;
}

void Room_InstallChunkReader() { RunnerGame_AddChunkReader(Room_ChunkReader()); }

void Room_LoadOrder(const uint8_t* header, uint32_t length)
{
    // The old order goes first, so any early return below leaves an empty order and not a stale
    // one.
    FreeOrder();
    if (!header || length < 2) return;
    const uint32_t at = GEN8_RoomOrderOffset(header[1]);
    // Compared in 64 bits, so that a large offset or count cannot wrap and pass. With 3 entries
    // the body must reach at least at + 16.
    if (uint64_t{at} + 4 > length) return;
    const uint32_t n = Archive_U32(header + at);
    if (n == 0 || uint64_t{at} + 4 + uint64_t{n} * 4 > length) return;
    g_order = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * size_t{n}));
    for (uint32_t i = 0; i < n; ++i) g_order[i] = Archive_I32(header + at + 4 + size_t{i} * 4);
    g_orderCount = static_cast<int32_t>(n);
}

bool Room_Prepare() { return true; }

// ---- lookups -------------------------------------------------------------------------

int32_t Room_Count() { return g_roomCount; }
bool Room_Exists(int32_t index) { return index >= 0 && index < g_roomCount && g_rooms[index]; }
CRoom* Room_FindByIndex(int32_t index) { return Room_Exists(index) ? g_rooms[index] : nullptr; }

// The returned text belongs to the table and is valid until the slot is freed; copy it to keep it
// longer.
const char* Room_GetName(int32_t index)
{
    if (!Room_Exists(index) || !g_names[index]) return "<undefined>";
    return g_names[index];
}

// Empty slots are skipped. The scan is linear, so the cost grows with the number of rooms.
int32_t Room_FindByName(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < g_roomCount; ++i)
        if (g_rooms[i] && g_names[i] && strcmp(g_names[i], name) == 0) return i;
    return -1;
}

int32_t Room_OrderCount() { return g_orderCount; }
int32_t Room_OrderEntry(int32_t position)
{
    return position >= 0 && position < g_orderCount ? g_order[position] : -1;
}
int32_t Room_First() { return g_orderCount > 0 ? g_order[0] : -1; }
int32_t Room_Last() { return g_orderCount > 0 ? g_order[g_orderCount - 1] : -1; }

int32_t Room_Next(int32_t index)
{
    if (g_orderCount < 2) return -1;
    // Starts at the last entry but one, since the final entry has nothing after it. In the order
    // 4, 7, 4, 9 the room after 4 is 9.
    for (int32_t i = g_orderCount - 2; i >= 0; --i)
        if (g_order[i] == index) return g_order[i + 1];
    return -1;
}

int32_t Room_Previous(int32_t index)
{
    if (g_orderCount < 2) return -1;
    // Starts at position 1, since the first entry has nothing before it. In the order 4, 7, 4, 9
    // the room before 4 is 7, found at position 2.
    for (int32_t i = 1; i < g_orderCount; ++i)
        if (g_order[i] == index) return g_order[i - 1];
    return -1;
}

// ---- rooms made at run time -------------------------------------------------------------

int32_t Room_Add()
{
    const int32_t index = g_roomCount;
    // The slot must exist before it is written. Resizing may move both tables, so the address of a
    // table entry must not be kept across it.
    ResizeTable(index + 1);
    auto* room = new CRoom();
    room->MakePrivateDefinition();
    g_names[index] = NewRoomName(index);
    room->name = Mem_CopyText(g_names[index]);
    g_rooms[index] = room;
    return index;
}

namespace {

// A new definition holding a private copy of the source's definition (its
// placed instances and tiles), built without live instances: a definition
// is never run, and instances made into it would sit in the id table and
// the object lists with no room running them.
CRoom* PrivateCopy(const CRoom* source)
{
    auto* room = new CRoom();
    room->ownsPrivateDefinition = true;
    room->CreateFrom(source, false);
    return room;
}

}  // namespace

bool Room_Assign(int32_t index, int32_t source)
{
    if (!Room_Exists(index) || !Room_Exists(source)) return false;
    // The copy is finished before the old room is deleted, which is what makes assigning a room to
    // itself work. Pointers to the old room are invalid afterwards, but the index stays good.
    CRoom* room = PrivateCopy(g_rooms[source]);
    // Taken from the target's table entry, so the table and the new room agree on the name and the
    // source's name is not carried over.
    room->name = Mem_CopyText(g_names[index]);
    delete g_rooms[index];
    g_rooms[index] = room;
    return true;
}

// The new index is the old count. The play order is left alone, so Room_Next and Room_Previous do
// not reach the copy.
int32_t Room_Duplicate(int32_t source)
{
    if (!Room_Exists(source)) return -1;
    const int32_t index = g_roomCount;
    CRoom* room = PrivateCopy(g_rooms[source]);
    ResizeTable(index + 1);
    g_names[index] = NewRoomName(index);
    room->name = Mem_CopyText(g_names[index]);
    g_rooms[index] = room;
    return index;
}

void Room_FreeAll()
{
    // The current room is let go before the resize deletes the definitions.
    Room_SetCurrent(nullptr);
    ResizeTable(0);
    Room_FreeSavedNames();
    FreeOrder();
    g_targetRoom = -1;
    Room_Loop().setStepCounter(0);
}

// Returns the shared state itself, so changes made through the reference are seen by all users and
// last until Room_Init.
RoomDisplayScaling& Room_DisplayScaling() { return g_scaling; }

// ---- the layer built-ins' target room ----------------------------------------------------

CRoom* CLayerManager::GetTargetRoom()
{
    if (g_targetRoom == -1) return RunRoom;
    // Looked up afresh on each call, so an index whose room is absent falls back to the running
    // room. The result is null only when RunRoom is.
    CRoom* room = Room_FindByIndex(g_targetRoom);
    return room ? room : RunRoom;
}

// Accepts any index unchecked; GetTargetRoom sorts out bad ones. TargetRoomIndex therefore returns
// what was set, even while the running room is being used in its place.
void CLayerManager::SetTargetRoom(int32_t roomIndex) { g_targetRoom = roomIndex; }
int32_t CLayerManager::TargetRoomIndex() { return g_targetRoom; }
