// The layer manager's layer and element side: preparing elements at room
// start and end, reading a room definition's layers from the archive,
// copying a definition's layers into a run room, and making, finding,
// re-ordering and freeing layers and elements.
#include "Room/Room_Layer.h"

#include <algorithm>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Format.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"
#include "Room/Room_LayerState.h"
#include "Room/Room_Loop.h"
#include "Room/Room_Run.h"

using namespace LayerState;

namespace {

// ASCII comparison ignoring case (names are matched the same way whatever
// the locale).
bool SameTextNoCase(const char* a, const char* b)
{
    // Both bytes are folded before comparing, so 'B' (66) becomes 98 and matches 'b'. Bytes above
    // the ASCII letters must match exactly. A shorter string fails where its terminator meets a
    // character of the longer one, so neither pointer runs past its end.
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// ---- the room's layer list

void UnlinkLayer(CRoom* room, CLayer* layer)
{
    // The counter goes up on each unlink, including those where SetLayerDepth takes a layer out
    // only to link it again elsewhere.
    ++g_listGeneration;
    CLayerList& list = room->layers;
    // The neighbours are joined across the gap. Head and tail move only if they really point at
    // this layer, so a layer that is not linked leaves the list's ends alone.
    if (layer->prev) layer->prev->next = layer->next;
    else if (list.head == layer) list.head = layer->next;
    if (layer->next) layer->next->prev = layer->prev;
    else if (list.tail == layer) list.tail = layer->prev;
    if (list.count > 0) --list.count;
    // Cleared links keep a removed layer from leading back into the list, so callers must read
    // next before unlinking.
    layer->next = layer->prev = nullptr;
}

// Links the layer just before another (at the tail when that is null).
void LinkLayerBefore(CRoom* room, CLayer* layer, CLayer* before)
{
    CLayerList& list = room->layers;
    // Every link goes through here. With a null target the new layer's prev is the old tail, so an
    // empty list gets head and tail both set to this layer. Depth order is not checked; the caller
    // picks the place.
    layer->next = before;
    layer->prev = before ? before->prev : list.tail;
    if (layer->prev) layer->prev->next = layer;
    else list.head = layer;
    if (before) before->prev = layer;
    else list.tail = layer;
    ++list.count;
}

// Links the layer just after another (at the head when that is null).
void LinkLayerAfter(CRoom* room, CLayer* layer, CLayer* after)
{
    // A null argument gives the current head as the successor, so the layer becomes the new head.
    // Passing the tail gives a null successor, and the layer is appended.
    LinkLayerBefore(room, layer, after ? after->next : room->layers.head);
}

// Drops an element's registrations in the room.
void Unregister(CRoom* room, CLayerElementBase* element)
{
    // FreeElement passes its room on unchecked, so a null room has to be accepted here.
    if (!room) return;
    // The entry is removed only if it still names this very element. Another element may have
    // taken over the same key, and its registration must survive.
    if (room->elementMap.Get(element->id) == element) room->elementMap.Remove(element->id);
    // FindElement answers from this cached pointer without asking the map, so it must be dropped
    // before the element's storage is returned.
    if (room->lastFoundElement == element) room->lastFoundElement = nullptr;
    if (element->type == LAYER_ELEMENT_INSTANCE) {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        if (room->instanceElementMap.Get(e->instanceId) == e) room->instanceElementMap.Remove(e->instanceId);
    }
}

// False, with nothing registered, when the room's maps cannot take it.
bool Register(CRoom* room, CLayerElementBase* element)
{
    // Instance elements go into two maps, by element id and by instance id. If the second insert
    // fails the first is undone, so a caller that sees false can treat the element as unknown to
    // the room.
    if (!room->elementMap.Insert(element->id, element)) return false;
    if (element->type == LAYER_ELEMENT_INSTANCE) {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        if (!room->instanceElementMap.Insert(e->instanceId, e)) {
            room->elementMap.Remove(element->id);
            return false;
        }
    }
    return true;
}

// Appending at the tail keeps tiles in record order across blocks, which BuildTileBlocks and
// CopyElement both depend on. The block must not be in another list, as its links are overwritten.
void AppendBlock(CLayerTileBlockList& list, CLayerTileBlock* block)
{
    block->next = nullptr;
    block->prev = list.tail;
    if (list.tail) list.tail->next = block;
    else list.head = block;
    list.tail = block;
    ++list.count;
}

// A new tile copy holding the records of another (null when it holds none).
uint8_t* CopyTiles(const uint8_t* source)
{
    // The records are fetched one at a time through Layer_TileCopyRecord and gathered into one
    // contiguous temporary array, which is the form Layer_MakeTileCopy takes. The temporary is
    // freed here; the returned copy goes to the caller.
    const int32_t count = Layer_TileCopyCount(source);
    if (count < 1) return nullptr;
    auto* records = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(count) * kRoomTileRecordSize));
    for (int32_t i = 0; i < count; ++i)
        memcpy(records + static_cast<size_t>(i) * kRoomTileRecordSize, Layer_TileCopyRecord(source, i),
               kRoomTileRecordSize);
    uint8_t* copy = Layer_MakeTileCopy(records, count);
    MEM_FREE(records);
    return copy;
}

// The copy of one element for CopyLayers (same id and name pointer), null
// when the kind copies nothing.
CLayerElementBase* CopyElement(const CLayerElementBase* source)
{
    CLayerElementBase* copy = nullptr;
    switch (source->type) {
    case LAYER_ELEMENT_BACKGROUND: {
        const auto* s = static_cast<const CLayerBackgroundElement*>(source);
        // This check and the one for tile lists come before any allocation, so returning null
        // leaves nothing to give back.
        if (!s->data) return nullptr;
        auto* e = CLayerManager::AllocBackgroundElement();
        // The copy gets its own data block, so changes made to a background in the run room do not
        // reach the definition it came from.
        e->data = CLayerManager::NewBackgroundData();
        *e->data = *s->data;
        copy = e;
        break;
    }
    case LAYER_ELEMENT_INSTANCE: {
        auto* e = CLayerManager::AllocInstanceElement();
        // Only the id is carried over, not the instance pointer. The copy is bound to a live
        // instance later, by BindInstanceElement.
        e->instanceId = static_cast<const CLayerInstanceElement*>(source)->instanceId;
        copy = e;
        break;
    }
    case LAYER_ELEMENT_TILELIST: {
        const auto* s = static_cast<const CLayerTileListElement*>(source);
        if (!s->tiles && !s->blocks.head) return nullptr;
        auto* e = CLayerManager::AllocTileListElement();
        e->tiles = CopyTiles(s->tiles);
        e->tileCount = s->tileCount;
        // Blocks already built are copied along with the raw tiles, so the copy can count as
        // prepared at once. A source with raw tiles only gives an unprepared copy, whose blocks
        // BuildTileBlocks makes later.
        for (const CLayerTileBlock* b = s->blocks.head; b; b = b->next) {
            CLayerTileBlock* block = TakeTileBlock();
            std::copy(b->tiles, b->tiles + CLayerTileBlock::kTiles, block->tiles);
            block->used = b->used;
            AppendBlock(e->blocks, block);
        }
        copy = e;
        copy->prepared = e->blocks.head != nullptr;
        break;
    }
    case LAYER_ELEMENT_SPRITE: {
        auto* e = CLayerManager::AllocSpriteElement();
        *e = *static_cast<const CLayerSpriteElement*>(source);
        copy = e;
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        const auto* s = static_cast<const CLayerTilemapElement*>(source);
        auto* e = CLayerManager::AllocTilemapElement();
        e->tileSet = s->tileSet;
        e->x = s->x;
        e->y = s->y;
        e->frame = s->frame;
        // Cells are duplicated, not shared: the source's pointer may lead straight into the
        // archive bytes, as set up by LoadTilemap, and writes to the copy must not end up there.
        if (s->cells && CLayerManager::AllocTilemapCells(e, s->width, s->height))
            memcpy(e->cells, s->cells,
                   static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * sizeof(uint32_t));
        e->width = s->width;
        e->height = s->height;
        copy = e;
        break;
    }
    case LAYER_ELEMENT_PARTICLE: {
        auto* e = CLayerManager::AllocParticleElement();
        e->systemId = static_cast<const CLayerParticleElement*>(source)->systemId;
        copy = e;
        break;
    }
    case LAYER_ELEMENT_TILE: {
        auto* e = CLayerManager::AllocTileElement();
        *e = *static_cast<const CLayerTileElement*>(source);
        copy = e;
        break;
    }
    default:
        return nullptr;
    }
    // Read before the shared fields are reset below. Only a tile list can start out prepared; all
    // other kinds go through PrepareElement again in the new room.
    const bool prepared = copy->type == LAYER_ELEMENT_TILELIST && copy->prepared;
    copy->type = source->type;
    copy->id = source->id;
    copy->name = source->name;
    copy->prepared = prepared;
    // The sprite and tile cases assign the whole struct, which brings the source's layer and list
    // links with it. They must be cleared, or the copy would point into the source layer's list.
    copy->layer = nullptr;
    copy->next = copy->prev = nullptr;
    return copy;
}

// ---- reading the archive's layer records

// The bytes offsets resolve against, with their size when it is known.
struct LayerBytes {
    uint8_t* base;
    size_t size;  // SIZE_MAX: not known, offsets are taken as they are

    bool Holds(const uint8_t* p, uint64_t length) const
    {
        // With no known size every range is accepted, so the caller vouches for the data.
        if (size == SIZE_MAX) return true;
        // The position is checked first, so that the subtraction below cannot go negative. A
        // pointer exactly at the end is allowed and holds a length of 0.
        if (p < base || p > base + size) return false;
        return length <= static_cast<uint64_t>(base + size - p);
    }
    // The address of [offset, offset + length), null for offset 0 or a
    // range outside the bytes.
    uint8_t* At(uint32_t offset, uint64_t length) const
    {
        if (offset == 0) return nullptr;
        // Comparing with size - offset avoids an addition that could wrap. With size 100 and
        // offset 80, a length of 20 passes and 21 fails.
        if (size != SIZE_MAX && (offset > size || length > size - offset)) return nullptr;
        return base + offset;
    }
    const char* String(uint32_t reference) const
    {
        // A reference points at the characters, with the length in the 4 bytes before them, hence
        // the lower limit of 4. The result is a pointer into the bytes, not a copy, so they must
        // outlive each layer and element that uses the name.
        if (reference == 0) return nullptr;
        if (size == SIZE_MAX) return reinterpret_cast<const char*>(base + reference);
        if (reference < 4 || reference > size) return nullptr;
        const uint64_t length = Archive_U32(base + reference - 4);
        // The terminator must lie inside the bytes too. With size 100 and reference 90 the longest
        // accepted length is 9, which puts the zero at byte 99.
        if (length >= size - reference || base[reference + length] != 0) return nullptr;
        return reinterpret_cast<const char*>(base + reference);
    }
    // A list body at an offset: its count when the whole offset table fits.
    const uint8_t* List(uint32_t offset, uint32_t* count) const
    {
        *count = 0;
        // The count itself must be readable before it can be used to measure the table. The sum is
        // done in 64 bits, so a huge count cannot wrap to a small length. On failure the count
        // stays 0 and the result is null.
        const uint8_t* list = At(offset, 4);
        if (!list || !Holds(list, 4 + uint64_t{Archive_U32(list)} * 4)) return nullptr;
        *count = Archive_U32(list);
        return list;
    }
};

// Each size is the end of the last field read from that record: the layer's visible flag at 32,
// the background's speed type at 36 and the sprite's angle at 40, each 4 bytes long. These sizes
// are what is range-checked, so reading a further field means raising them.
constexpr uint32_t kLayerRecordSize = 36;
constexpr uint32_t kBackgroundDataSize = 40;
constexpr uint32_t kSpriteRecordSize = 44;

// The data sits right behind the layer record. If it does not fit, the layer stays in the room
// without a background element.
void LoadBackground(CRoom* room, CLayer* layer, const LayerBytes& bytes, const uint8_t* d)
{
    if (!bytes.Holds(d, kBackgroundDataSize)) return;
    auto* e = CLayerManager::AllocBackgroundElement();
    CBackGM* data = e->data = CLayerManager::NewBackgroundData();
    data->visible = Archive_I32(d + 0) != 0;
    data->foreground = Archive_I32(d + 4) != 0;
    data->index = Archive_I32(d + 8);
    data->htiled = Archive_I32(d + 12) != 0;
    data->vtiled = Archive_I32(d + 16) != 0;
    int32_t width = 0;
    int32_t height = 0;
    // When the flag at 20 is set, the sprite is stretched to cover the room: a room 1280 wide with
    // a sprite 320 wide gives xscale 4. A zero or negative sprite size leaves that scale as
    // allocated, which also avoids dividing by zero.
    if (Archive_I32(d + 20) != 0 && SpriteSize(data->index, &width, &height)) {
        if (width > 0) data->xscale = static_cast<float>(room->width) / static_cast<float>(width);
        if (height > 0) data->yscale = static_cast<float>(room->height) / static_cast<float>(height);
    }
    // One word packs opacity in the top byte and colour in the low 24 bits. 0x80FF0000 gives blend
    // 0xFF0000 and alpha 128/255, about 0.5. The tile and sprite records below use the same
    // packing.
    const uint32_t colour = Archive_U32(d + 24);
    data->blend = colour & 0xffffff;
    data->alpha = static_cast<float>(colour >> 24) / 255.0f;
    data->imageIndex = Archive_F32(d + 28);
    data->imageSpeed = Archive_F32(d + 32);
    data->speedType = Archive_I32(d + 36);
    // The element shares the layer's name pointer. CopyLayers compares these pointers to tell when
    // a copied element must follow its layer's private name.
    e->name = layer->name;
    CLayerManager::AddElement(room, layer, e, false);
}

// Stores only the instance ids. Elements are added with prepare false, so no instance has to exist
// yet; binding is left to BindInstanceElement.
void LoadInstances(CRoom* room, CLayer* layer, const LayerBytes& bytes, const uint8_t* d)
{
    if (!bytes.Holds(d, 4)) return;
    const int32_t count = Archive_I32(d);
    // The count is signed, so zero and negative values are refused before the cast to unsigned.
    // The table is checked as a whole: if it does not fit, none of its ids are used.
    if (count < 1 || !bytes.Holds(d + 4, uint64_t(count) * 4)) return;
    for (int32_t i = 0; i < count; ++i) {
        auto* e = CLayerManager::AllocInstanceElement();
        e->instanceId = Archive_I32(d + 4 + static_cast<size_t>(i) * 4);
        CLayerManager::AddElement(room, layer, e, false);
    }
}

// The data starts with two offsets, the first to a list of tile records and the second to a list
// of sprite records. Each list is handled alone, so one that is absent or out of range does not
// stop the other.
void LoadAssets(CRoom* room, CLayer* layer, const LayerBytes& bytes, const uint8_t* d)
{
    if (!bytes.Holds(d, 8)) return;
    uint32_t count;
    if (const uint8_t* list = bytes.List(Archive_U32(d), &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* t = bytes.At(Archive_U32(list + 4 + size_t{i} * 4), kRoomTileRecordSize);
            // An entry with offset 0 or an out-of-range record is skipped and the rest of the list
            // is still read. The sprite loop does the same.
            if (!t) continue;
            auto* e = CLayerManager::AllocTileElement();
            e->visible = true;
            e->index = Archive_I32(t + 8);
            e->x = static_cast<float>(Archive_I32(t + 0));
            e->y = static_cast<float>(Archive_I32(t + 4));
            e->xo = Archive_I32(t + 12);
            e->yo = Archive_I32(t + 16);
            e->w = Archive_I32(t + 20);
            e->h = Archive_I32(t + 24);
            e->xscale = Archive_F32(t + 36);
            e->yscale = Archive_F32(t + 40);
            const uint32_t colour = Archive_U32(t + 44);
            e->blend = colour & 0xffffff;
            e->alpha = static_cast<float>(colour >> 24) / 255.0f;
            e->angle = 0.0f;
            CLayerManager::AddElement(room, layer, e, false);
        }
    }
    if (const uint8_t* list = bytes.List(Archive_U32(d + 4), &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* s = bytes.At(Archive_U32(list + 4 + size_t{i} * 4), kSpriteRecordSize);
            if (!s) continue;
            auto* e = CLayerManager::AllocSpriteElement();
            e->sprite = Archive_I32(s + 4);
            e->imageIndex = Archive_F32(s + 36);
            e->imageSpeed = Archive_F32(s + 28);
            e->speedType = Archive_I32(s + 32);
            e->xscale = Archive_F32(s + 16);
            e->yscale = Archive_F32(s + 20);
            e->angle = Archive_F32(s + 40);
            const uint32_t colour = Archive_U32(s + 24);
            e->blend = colour & 0xffffff;
            e->alpha = static_cast<float>(colour >> 24) / 255.0f;
            e->x = static_cast<float>(Archive_I32(s + 8));
            e->y = static_cast<float>(Archive_I32(s + 12));
            // Sprite elements carry a name of their own, which may be null.
            // FindElementInLayerByName passes over elements without one.
            e->name = bytes.String(Archive_U32(s + 0));
            CLayerManager::AddElement(room, layer, e, false);
        }
    }
}

// Takes the data as writable, unlike the other loaders, because the element may use the cells
// where they lie. The element is added even when the cells are missing or out of range.
void LoadTilemap(CRoom* room, CLayer* layer, const LayerBytes& bytes, uint8_t* d)
{
    if (!bytes.Holds(d, 12)) return;
    auto* e = CLayerManager::AllocTilemapElement();
    e->tileSet = Archive_I32(d + 0);
    const int32_t width = Archive_I32(d + 4);
    const int32_t height = Archive_I32(d + 8);
    uint8_t* cells = d + 12;
    // Both sizes are known to be positive before the casts, and the product is made in 64 bits,
    // where even two INT32_MAX sizes times 4 still fit.
    if (width > 0 && height > 0 && bytes.Holds(cells, uint64_t(width) * uint64_t(height) * 4)) {
        // Cells are used as uint32_t, so they can stay in place only at an aligned address.
        // Otherwise they are copied into allocated storage.
        if (reinterpret_cast<uintptr_t>(cells) % alignof(uint32_t) == 0) {
            // Used in place: the archive is this run's private copy.
            e->cells = reinterpret_cast<uint32_t*>(cells);
            e->width = width;
            e->height = height;
        } else if (CLayerManager::AllocTilemapCells(e, width, height)) {
            memcpy(e->cells, cells, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        }
    }
    e->name = layer->name;
    CLayerManager::AddElement(room, layer, e, false);
}

}  // namespace

// Looks the id up again and compares pointers instead of trusting the stored one. The stored
// pointer is never followed, so an instance that has gone, or another now found under the same id,
// gives null.
CInstance* CLayerManager::BoundInstance(const CLayerInstanceElement* element)
{
    if (!element || !element->instance) return nullptr;
    CInstance* live = Instance_FindById(element->instanceId);
    return live == element->instance ? live : nullptr;
}

// Turns an archive tile record into the form kept in tile blocks. Positions and depth are integers
// in the record and floats at run time, and the tile starts out visible.
CRunTile RunTile_FromRecord(const uint8_t* record)
{
    CRunTile tile;
    tile.x = static_cast<float>(Archive_I32(record + RoomTileRecord::kX));
    tile.y = static_cast<float>(Archive_I32(record + RoomTileRecord::kY));
    tile.index = Archive_I32(record + RoomTileRecord::kBackground);
    tile.xo = Archive_I32(record + RoomTileRecord::kSourceX);
    tile.yo = Archive_I32(record + RoomTileRecord::kSourceY);
    tile.w = Archive_I32(record + RoomTileRecord::kWidth);
    tile.h = Archive_I32(record + RoomTileRecord::kHeight);
    tile.depth = static_cast<float>(Archive_I32(record + RoomTileRecord::kDepth));
    tile.id = Archive_I32(record + RoomTileRecord::kId);
    tile.xscale = Archive_F32(record + RoomTileRecord::kXScale);
    tile.yscale = Archive_F32(record + RoomTileRecord::kYScale);
    const uint32_t colour = Archive_U32(record + RoomTileRecord::kColour);
    tile.blend = colour & 0xffffff;
    tile.alpha = static_cast<float>(colour >> 24) / 255.0f;
    tile.visible = true;
    return tile;
}

// ---- preparation

void CLayerManager::PrepareElement(CRoom* room, CLayer* layer, CLayerElementBase* element)
{
    // The prepared flag makes repeated calls harmless. An instance element whose instance cannot
    // be found stays unprepared, so a later call tries it again.
    if (!room || !layer || !element || element->prepared) return;
    switch (element->type) {
    case LAYER_ELEMENT_INSTANCE:
        BindInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(element));
        break;
    case LAYER_ELEMENT_TILELIST:
        BuildTileBlocks(room, layer, static_cast<CLayerTileListElement*>(element));
        break;
    case LAYER_ELEMENT_BACKGROUND:
    case LAYER_ELEMENT_SPRITE:
    case LAYER_ELEMENT_TILEMAP:
    case LAYER_ELEMENT_PARTICLE:
    case LAYER_ELEMENT_TILE:
        element->prepared = true;
        break;
    default:
        break;
    }
}

// Ties the element and its live instance together in both directions: the element gets the
// pointer, the instance gets the layer id and the onLayer flag. If the id is negative or no such
// instance exists, nothing changes and the element remains unprepared.
void CLayerManager::BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element)
{
    if (!room || !layer || !element || element->instanceId < 0) return;
    const int32_t id = element->instanceId;
    CInstance* instance = Instance_FindById(id);
    if (!instance) return;
    if (instance->onLayer && instance->layer != -1) {
        // The instance already sits on a layer: that layer's element for it goes.
        if (CLayer* current = GetLayerFromID(room, instance->layer)) {
            for (CLayerElementBase* e = current->elements.head; e; e = e->next) {
                // This element may already be in the list being walked, as AddElement links it
                // before preparing it, so it must not be taken for the stale one.
                if (e == element || e->type != LAYER_ELEMENT_INSTANCE) continue;
                auto* stale = static_cast<CLayerInstanceElement*>(e);
                if (stale->instanceId != id) continue;
                Unregister(room, stale);
                UnlinkElement(stale);
                ReturnElement(stale);
                // The loop has to stop here, since e has just been returned and its next link may
                // not be read.
                break;
            }
        }
    }
    element->instance = instance;
    instance->layer = layer->id;
    instance->onLayer = true;
    element->prepared = true;
    // Entered again although Register did so already: the stale element may have held the entry
    // for this id, and dropping that element removed it.
    room->instanceElementMap.Insert(id, element);
}

// Tile i goes to slot i % kTiles of block i / kTiles, so a new block is taken each time the
// remainder is 0. A list without tiles gets no blocks but still counts as prepared.
void CLayerManager::BuildTileBlocks(CRoom*, CLayer*, CLayerTileListElement* element)
{
    if (!element) return;
    // Old blocks go back first, so building twice neither leaks them nor doubles the tiles.
    ReleaseTileBlocks(element);
    const int32_t count = Layer_TileCopyCount(element->tiles);
    element->tileCount = count;
    CLayerTileBlock* block = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (i % CLayerTileBlock::kTiles == 0) {
            block = TakeTileBlock();
            AppendBlock(element->blocks, block);
        }
        block->tiles[i % CLayerTileBlock::kTiles] = RunTile_FromRecord(Layer_TileCopyRecord(element->tiles, i));
        ++block->used;
    }
    element->prepared = true;
}

// Undoes what preparation set up while the element keeps its layer and its registrations, so
// PrepareElement can run on it again. The other kinds hold nothing extra and only lose the flag.
void CLayerManager::UnprepareElement(CLayerElementBase* element)
{
    if (!element) return;
    if (element->type == LAYER_ELEMENT_INSTANCE)
        UnbindInstanceElement(static_cast<CLayerInstanceElement*>(element));
    else if (element->type == LAYER_ELEMENT_TILELIST)
        ReleaseTileBlocks(static_cast<CLayerTileListElement*>(element));
    element->prepared = false;
}

void CLayerManager::UnbindInstanceElement(CLayerInstanceElement* element)
{
    if (!element) return;
    // Only the instance this element holds: a definition's element shares
    // its id with the live instance made from it, which it must not touch.
    if (CInstance* instance = BoundInstance(element)) {
        instance->onLayer = false;
        instance->layer = -1;
    }
    // Cleared even when the instance was no longer the bound one, so a stale pointer does not stay
    // behind.
    element->instance = nullptr;
}

void CLayerManager::ReleaseTileBlocks(CLayerTileListElement* element)
{
    if (!element) return;
    // The next link is read before the block is returned, because the block may not be touched
    // afterwards. The list is then reset, so a second call finds nothing to release.
    for (CLayerTileBlock* block = element->blocks.head; block;) {
        CLayerTileBlock* next = block->next;
        ReturnTileBlock(block);
        block = next;
    }
    element->blocks = CLayerTileBlockList{};
}

// ---- building and copying

void CLayerManager::LoadRoomLayers(CRoom* room, const uint8_t* layerList, uint8_t* base)
{
    // The size is known only when base is the loaded game data. For any other buffer SIZE_MAX
    // switches the range checks off, and its offsets have to be right.
    const bool archive = base && base == GameData_Base();
    LoadRoomLayers(room, layerList, base, archive ? GameData_Size() : SIZE_MAX);
}

// Walks a table of offsets to layer records. Each layer gets its elements before it is linked,
// which works because AddElement needs only the layer pointer and the room's maps. Elements are
// added unprepared.
void CLayerManager::LoadRoomLayers(CRoom* room, const uint8_t* layerList, uint8_t* base, size_t size)
{
    if (!room || !layerList || !base) return;
    if (!PoolsReady()) InitPools();
    const LayerBytes bytes{base, size};
    if (!bytes.Holds(layerList, 4)) return;
    const uint32_t count = Archive_U32(layerList);
    if (!bytes.Holds(layerList, 4 + uint64_t{count} * 4)) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Archive_U32(layerList + 4 + size_t{i} * 4);
        uint8_t* record = bytes.At(offset, kLayerRecordSize);
        // A record that does not fit is skipped, and the layers after it still load.
        if (!record) continue;
        CLayer* layer = AllocLayer();
        layer->name = bytes.String(Archive_U32(record + 0));
        layer->id = Archive_I32(record + 4);
        layer->depth = Archive_I32(record + 12);
        layer->xoffset = Archive_F32(record + 16);
        layer->yoffset = Archive_F32(record + 20);
        layer->hspeed = Archive_F32(record + 24);
        layer->vspeed = Archive_F32(record + 28);
        layer->visible = Archive_I32(record + 32) != 0;
        uint8_t* data = record + kLayerRecordSize;
        // The kind at offset 8 decides how the bytes behind the record are read. A kind not listed
        // still gives a layer, just without elements.
        switch (Archive_I32(record + 8)) {
        case ROOM_LAYER_BACKGROUND: LoadBackground(room, layer, bytes, data); break;
        case ROOM_LAYER_INSTANCES: LoadInstances(room, layer, bytes, data); break;
        case ROOM_LAYER_ASSETS: LoadAssets(room, layer, bytes, data); break;
        case ROOM_LAYER_TILEMAP: LoadTilemap(room, layer, bytes, data); break;
        default: break;
        }
        InsertLayerSorted(room, layer);
        // NewLayerId starts above this value, so layers made at run time do not take the id of a
        // loaded one.
        g_maxLoadedLayerId = std::max(g_maxLoadedLayerId, layer->id);
    }
}

// Replaces all layers of the room with copies that keep the source's layer and element ids, so an
// id from the definition also works in the run room. The copies are not prepared here, apart from
// tile lists whose blocks were copied.
void CLayerManager::CopyLayers(CRoom* room, const CRoom* source)
{
    // Copying a room onto itself must be refused, since the first step would destroy the source.
    if (!room || !source || room == source) return;
    DestroyAllLayers(room);
    // DestroyAllLayers has freed the layer map, so it must be set up again before anything is
    // inserted.
    room->layerMap.Init();
    room->elementMap.Init();
    room->instanceElementMap.Init();
    room->lastFoundElement = nullptr;
    for (const CLayer* s = source->layers.head; s; s = s->next) {
        CLayer* layer = AllocLayer();
        layer->id = s->id;
        layer->depth = s->depth;
        layer->xoffset = s->xoffset;
        layer->yoffset = s->yoffset;
        layer->hspeed = s->hspeed;
        layer->vspeed = s->vspeed;
        layer->visible = s->visible;
        layer->beginScript = s->beginScript;
        layer->endScript = s->endScript;
        layer->shader = s->shader;
        // A private name belongs to the source layer and has to be duplicated. Other names are
        // shared by pointer.
        if (s->nameOwned) SetLayerName(layer, s->name);
        else layer->name = s->name;
        // Appending is enough here: the source list is already in depth order, and walking it from
        // the head keeps that order, also between layers of equal depth.
        LinkLayerBefore(room, layer, nullptr);
        room->layerMap.Insert(layer->id, layer);
        for (const CLayerElementBase* e = s->elements.head; e; e = e->next) {
            CLayerElementBase* copy = CopyElement(e);
            if (!copy) continue;
            // An element named by the layer's private name takes the copy's:
            // the source's name goes with the source layer.
            if (s->nameOwned && e->name == s->name) copy->name = layer->name;
            PushElementFront(layer, copy);
            Register(room, copy);
        }
    }
}

// Frees elements with destroyInstance false, so instances are only unbound and no Destroy events
// run. The inner loop takes the head again each time, since FreeElement unlinks it.
void CLayerManager::DestroyAllLayers(CRoom* room)
{
    if (!room) return;
    for (CLayer* layer = room->layers.head; layer;) {
        CLayer* next = layer->next;
        while (CLayerElementBase* e = layer->elements.head) FreeElement(room, layer, e, false);
        UnlinkLayer(room, layer);
        ReturnLayer(layer);
        layer = next;
    }
    room->layers.head = room->layers.tail = nullptr;
    room->layers.count = 0;
    room->layerMap.Free();
    room->lastFoundElement = nullptr;
}

// ---- layers

int32_t CLayerManager::NewLayerId()
{
    // Counts on from the higher of the two marks: with a loaded maximum of 12 and a last id of 9,
    // the next id is 13, then 14.
    const int32_t highest = std::max(g_maxLoadedLayerId, g_lastLayerId);
    // The id space ends at INT32_MAX; past it the last id is given again.
    g_lastLayerId = highest < INT32_MAX ? highest + 1 : highest;
    return g_lastLayerId;
}

// The dynamic flag set here has three effects: AddElementAtDepth can reuse the layer,
// SetLayerDepth may merge it with another dynamic one, and RemoveElement can destroy it once it is
// empty.
CLayer* CLayerManager::CreateLayerForDepth(CRoom* room, int32_t depth)
{
    if (!room) return nullptr;
    CLayer* layer = AllocLayer();
    if (!layer) return nullptr;
    layer->id = NewLayerId();
    layer->depth = depth;
    layer->dynamic = true;
    layer->timer.Reset();
    if (InsertLayerSorted(room, layer)) return layer;
    ReturnLayer(layer);
    return nullptr;
}

// Unlike CreateLayerForDepth, this does not mark the layer dynamic. The name is handed to
// SetLayerName and may be null.
CLayer* CLayerManager::CreateLayer(CRoom* room, int32_t depth, const char* name)
{
    if (!room) return nullptr;
    CLayer* layer = AllocLayer();
    if (!layer) return nullptr;
    layer->id = NewLayerId();
    layer->depth = depth;
    if (name) SetLayerName(layer, name);
    layer->timer.Reset();
    if (InsertLayerSorted(room, layer)) return layer;
    // The layer was never linked, so it goes straight back to the pool and the caller gets null.
    ReturnLayer(layer);
    return nullptr;
}

// Keeps the list in ascending depth, with a new layer behind those of equal depth: adding 100 to
// 0, 100, 200 puts it just before 200. False means the map refused the id; the layer is then not
// linked and still belongs to the caller.
bool CLayerManager::InsertLayerSorted(CRoom* room, CLayer* layer)
{
    if (!room || !layer) return true;
    if (!room->layerMap.Insert(layer->id, layer)) return false;
    CLayer* before = room->layers.head;
    while (before && before->depth <= layer->depth) before = before->next;
    LinkLayerBefore(room, layer, before);
    return true;
}

// Moves the layer to where its new depth belongs. With merge set, the layer itself may be returned
// to the pool, so the caller must not use its pointer afterwards without looking the id up again.
void CLayerManager::SetLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge)
{
    if (!room || !layer || layer->depth == depth) return;
    const int32_t old = layer->depth;
    layer->depth = depth;
    // Moving to a smaller depth searches backwards and ends in front of layers with the same
    // depth: in 0, 50, 100, changing 100 to 50 stops at 0 and links the layer right behind it. No
    // merge is tried in this direction.
    if (depth < old) {
        CLayer* q = layer->prev;
        while (q && q->depth >= depth) q = q->prev;
        // The layer in front already has a smaller depth, so the order holds and no relinking is
        // needed.
        if (q && q == layer->prev) return;
        if (!q && !layer->prev) return;  // already the head
        UnlinkLayer(room, layer);
        LinkLayerAfter(room, layer, q);
        return;
    }
    // Moving to a greater depth searches forwards and ends behind layers with the same depth,
    // unless one of them can take the elements over. Both layers must be dynamic for that.
    for (CLayer* q = layer->next; q; q = q->next) {
        if (q->depth > depth) {
            if (layer->next == q) return;
            UnlinkLayer(room, layer);
            LinkLayerBefore(room, layer, q);
            return;
        }
        if (q->depth == depth && merge && q->dynamic && layer->dynamic) {
            // The layer's elements join q at the back, and the layer goes.
            for (CLayerElementBase* e = layer->elements.head; e; e = e->next) {
                e->layer = q;
                if (e->type != LAYER_ELEMENT_INSTANCE) continue;
                // Bound instances store their layer's id, so they must follow the move, or they
                // would name a layer that is about to go.
                if (CInstance* instance = BoundInstance(static_cast<CLayerInstanceElement*>(e)))
                    instance->layer = q->id;
            }
            CLayerElementList& from = layer->elements;
            CLayerElementList& to = q->elements;
            if (from.head) {
                // The whole chain is joined on in one step, keeping its order. Both counters are
                // carried over, as RemoveElement relies on count to tell when a layer is empty.
                from.head->prev = to.tail;
                if (to.tail) to.tail->next = from.head;
                else to.head = from.head;
                to.tail = from.tail;
                to.count += from.count;
                to.others += from.others;
            }
            // Emptied before the layer is returned, because its elements now belong to q.
            from = CLayerElementList{};
            UnlinkLayer(room, layer);
            if (room->layerMap.Get(layer->id) == layer) room->layerMap.Remove(layer->id);
            ReturnLayer(layer);
            return;
        }
    }
    if (!layer->next) return;  // already the tail
    UnlinkLayer(room, layer);
    LinkLayerBefore(room, layer, nullptr);
}

void CLayerManager::DestroyLayer(CRoom* room, int32_t layerId)
{
    CLayer* layer = GetLayerFromID(room, layerId);
    if (!layer) return;
    // Out of the room first: the Destroy events of its instances then find
    // neither the layer nor (once freed) its elements, and can neither
    // destroy it a second time nor add to it.
    UnlinkLayer(room, layer);
    room->layerMap.Remove(layerId);
    while (CLayerElementBase* e = layer->elements.head) FreeElement(room, layer, e, true);
    // Returned only after the loop, which still reads the layer's element list while Destroy
    // events run in between.
    ReturnLayer(layer);
}

// Gives the first match in list order. Because the list ascends by depth, the search can stop at
// the first greater depth.
CLayer* CLayerManager::FindLayerByDepth(CRoom* room, int32_t depth, bool dynamicOnly)
{
    if (!room) return nullptr;
    for (CLayer* layer = room->layers.head; layer; layer = layer->next) {
        if (layer->depth > depth) return nullptr;
        if (layer->depth == depth && (!dynamicOnly || layer->dynamic)) return layer;
    }
    return nullptr;
}

CLayer* CLayerManager::GetLayerFromID(CRoom* room, int32_t id)
{
    return room ? room->layerMap.Get(id) : nullptr;
}

// When several layers have the same name, the first in list order wins, which is the one with the
// smallest depth.
CLayer* CLayerManager::GetLayerFromName(CRoom* room, const char* name)
{
    if (!room || !name) return nullptr;
    for (CLayer* layer = room->layers.head; layer; layer = layer->next)
        if (layer->name && SameTextNoCase(layer->name, name)) return layer;
    return nullptr;
}

// ---- elements

int32_t CLayerManager::AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool prepare)
{
    if (!room || !layer || !element) return -1;
    // An id is used up even if registering fails. In that case -1 is returned, the element is in
    // no list, and it still belongs to the caller.
    element->id = g_nextElementId++;
    if (!Register(room, element)) return -1;
    PushElementFront(layer, element);
    // Preparation comes last, so the element is already registered and linked when an instance is
    // bound. A failed binding does not change the returned id.
    if (prepare) PrepareElement(room, layer, element);
    return element->id;
}

// makeLayer also narrows the search: when set, only a dynamic layer at that depth is reused, and a
// new one is made if there is none, even if a fixed layer has the same depth. When clear, any
// layer at that depth will do, and -1 means none was found.
int32_t CLayerManager::AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element,
                                         bool prepare, bool makeLayer)
{
    if (!room || !element) return -1;
    CLayer* layer = FindLayerByDepth(room, depth, makeLayer);
    if (!layer) {
        if (!makeLayer) return -1;
        layer = CreateLayerForDepth(room, depth);
        if (!layer) return -1;
    }
    return AddElement(room, layer, element, prepare);
}

CLayerElementBase* CLayerManager::FindElement(CRoom* room, int32_t id, CLayer** layerOut)
{
    CLayerElementBase* element = nullptr;
    if (room) {
        // Repeated lookups of the same id skip the map. A miss stores null, so the next call asks
        // the map again.
        if (room->lastFoundElement && room->lastFoundElement->id == id) {
            element = room->lastFoundElement;
        } else {
            element = room->elementMap.Get(id);
            room->lastFoundElement = element;
        }
    }
    if (layerOut) *layerOut = element ? element->layer : nullptr;
    return element;
}

// Walks the layer's own list without using the room's maps or the cached element, so it also works
// on a layer that is in no room.
CLayerElementBase* CLayerManager::FindElementInLayer(CLayer* layer, int32_t id)
{
    if (!layer) return nullptr;
    for (CLayerElementBase* e = layer->elements.head; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

CLayerElementBase* CLayerManager::FindElementInLayerByName(CLayer* layer, const char* name)
{
    if (!layer || !name) return nullptr;
    for (CLayerElementBase* e = layer->elements.head; e; e = e->next)
        if (e->name && SameTextNoCase(e->name, name)) return e;
    return nullptr;
}

// Takes the element out of the room and gives its storage back, so the pointer is dead afterwards.
// The room may be null, but then no registrations are dropped.
void CLayerManager::FreeElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance)
{
    if (!layer || !element) return;
    // Only a bound instance is destroyed: an element of a room definition
    // holds the id of a live instance it does not own.
    int32_t destroyId = -1;
    if (destroyInstance && element->type == LAYER_ELEMENT_INSTANCE) {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        // Checked before UnprepareElement, which clears the stored instance and would make the
        // test fail. The id is kept in a local because the element is gone by the time the
        // instance is destroyed.
        if (e->instanceId >= 0 && BoundInstance(e)) destroyId = e->instanceId;
    }
    Unregister(room, element);
    UnprepareElement(element);
    UnlinkElement(element);
    ReturnElement(element);
    // Last: the events may change this room's layers and elements freely.
    if (destroyId >= 0) Room_Loop().destroyTarget(nullptr, nullptr, destroyId, true);
}

// Does nothing for an unknown id. With destroyEmptyDynamic set, a dynamic layer goes along with
// its last element, while other layers stay even when empty.
void CLayerManager::RemoveElement(CRoom* room, int32_t elementId, bool destroyEmptyDynamic,
                                  bool destroyInstance)
{
    CLayer* layer = nullptr;
    CLayerElementBase* element = FindElement(room, elementId, &layer);
    if (!element || !layer) return;
    // Saved now, since the layer pointer may be dead once FreeElement has run events.
    const int32_t layerId = layer->id;
    FreeElement(room, layer, element, destroyInstance);
    if (!destroyEmptyDynamic) return;
    // Looked up again: events run by the destruction may have removed it.
    layer = GetLayerFromID(room, layerId);
    if (layer && layer->dynamic && layer->elements.count == 0) DestroyLayer(room, layerId);
}

// The element keeps its id and its registrations, so lookups by id go on working. A bound instance
// gets the new layer's id; an unbound one is left alone.
void CLayerManager::MoveElement(CRoom* room, CLayerElementBase* element, CLayer* layer)
{
    if (!room || !element || !layer || element->layer == layer) return;
    UnlinkElement(element);
    CInstance* instance = nullptr;
    if (element->type == LAYER_ELEMENT_INSTANCE) {
        instance = BoundInstance(static_cast<CLayerInstanceElement*>(element));
        if (instance) {
            instance->layer = layer->id;
            instance->onLayer = true;
        }
    }
    PushElementFront(layer, element);
    // Runs after the element is linked again, so the instance and its element already agree on the
    // new layer.
    if (instance) UpdateInstanceActivation(room, instance);
}

// Moves deactivated instances behind the rest and keeps the order within both groups: A, B, C, D
// with B and D deactivated becomes A, C, B, D.
void CLayerManager::SortDeactivatedToEnd(CLayer* layer)
{
    if (!layer) return;
    // Exactly the elements there now: those moved go behind the last of them.
    CLayerElementBase* e = layer->elements.head;
    for (int32_t n = layer->elements.count; n > 0 && e; --n) {
        // Read before the move, which changes e's links. Following them afterwards would skip the
        // elements that came after it.
        CLayerElementBase* next = e->next;
        if (e->type == LAYER_ELEMENT_INSTANCE) {
            CInstance* instance = BoundInstance(static_cast<CLayerInstanceElement*>(e));
            if (instance && instance->deactivated) {
                UnlinkElement(e);
                PushElementBack(layer, e);
            }
        }
        e = next;
    }
}
