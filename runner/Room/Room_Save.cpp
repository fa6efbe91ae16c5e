/*
 * Writes every slot of the room store to a buffer as one section and rebuilds the store from such
 * a section. The readers serve two passes over the same bytes: a check pass with null rooms
 * consumes and tests everything without building, and an apply pass builds rooms, layers, elements
 * and instances. Values carry no tags, so each reader must take them in exactly the order its
 * writer put them. The apply pass also lists what it made in read order. A second section, the
 * extras, holds no counts and finds its targets by walking those lists together with the shape
 * gathered while reading. The check has to succeed before the apply, because applying frees the
 * old store early on.
 */
#include "Room/Room_Save.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Record.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Layer.h"
#include "Room/Room_LayerState.h"
#include "Room/Room_Life.h"
#include "Room/Room_Loop.h"
#include "Room/Room_Run.h"

namespace {

constexpr char kPhysicsError[] = "ERROR: game_save unavailable for rooms using physics";

// Caps on the counts of a saved section, whatever the bytes left.
constexpr int32_t kMaxSlots = 1 << 16;
constexpr int32_t kMaxTiles = 1 << 24;
constexpr int32_t kMaxLayers = 1 << 16;
constexpr int32_t kMaxElements = 1 << 20;
constexpr int32_t kMaxInstances = 1 << 24;

// The fewest bytes one saved item takes.
constexpr int64_t kSlotBytes = 4;
// These sizes follow the writers: WriteTile writes fourteen values, and a layer has eleven fields
// plus its four element counts. Adding a field to a writer means raising the number here too.
constexpr int64_t kTileBytes = 14 * 4;
constexpr int64_t kLayerBytes = 15 * 4;  // the fields and four element counts
constexpr int64_t kBackgroundBytes = 12 * 4;
// The seven values that surround the cells. A tilemap without cells takes no more than this, so
// the cells themselves are tested against the bytes left in ReadLayer.
constexpr int64_t kTilemapBytes = 7 * 4;
constexpr int64_t kSpriteBytes = 10 * 4;
constexpr int64_t kTileElementBytes = 13 * 4;
constexpr int64_t kInstanceBytes = 64 * 4;

// Loaded element names outlive a load (elements do not own their names,
// which are normally the archive's texts): one copy of each distinct name,
// kept until the rooms go (Room_FreeSavedNames).
std::unordered_set<std::string> g_names;

// Returns a pointer into the set's own copy of the text. Elements of an unordered_set stay where
// they are when the set grows, so earlier pointers remain valid after later inserts. A repeated
// name yields the same pointer, and an empty one yields null.
const char* InternName(const std::string& name)
{
    if (name.empty()) return nullptr;
    return g_names.insert(name).first->c_str();
}

// The layers and elements the last apply made, in the order the extras
// name them.
std::vector<CRoom*> g_loadedRooms;
std::vector<CLayer*> g_loadedLayers;
std::vector<CLayerElementBase*> g_loadedElements;
std::vector<CInstance*> g_loadedInstances;
// The shape of the last applied section: layers per room and elements per layer. Room_ApplySaved
// fills it and Room_ApplySavedExtras reads it, since the extras have no counts of their own.
SavedRoomsShape g_loadedShape;

// ---- writing ------------------------------------------------------------------------

void WriteBackground(IBuffer* b, const RoomBackgroundSlot& s)
{
    // ReadBackground takes these values in the same order, so the two functions have to change
    // together.
    Record_WriteFlag(b, s.visible);
    Record_WriteFlag(b, s.foreground);
    Record_WriteS32(b, s.index);
    Record_WriteF32(b, s.x);
    Record_WriteF32(b, s.y);
    Record_WriteFlag(b, s.htiled);
    Record_WriteFlag(b, s.vtiled);
    Record_WriteF32(b, s.hspeed);
    Record_WriteF32(b, s.vspeed);
    Record_WriteF32(b, s.xscale);
    Record_WriteF32(b, s.yscale);
    Record_WriteS32(b, s.blend);
    Record_WriteF32(b, s.alpha);
}

void WriteView(IBuffer* b, const RoomViewSlot& v)
{
    Record_WriteFlag(b, v.visible);
    // The view rectangle is held as floats but saved as whole numbers, so a fractional view
    // position does not survive a save. The port values below are integers already.
    for (float f : {v.xview, v.yview, v.wview, v.hview}) Record_WriteS32(b, Real_ToInt32(f));
    for (int32_t i : {v.xport, v.yport, v.wport, v.hport}) Record_WriteS32(b, i);
    Record_WriteF32(b, v.angle);
    for (int32_t i : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object, v.surfaceId, v.camera})
        Record_WriteS32(b, i);
}

void WriteTile(IBuffer* b, const CRunTile& t)
{
    Record_WriteF32(b, t.x);
    Record_WriteF32(b, t.y);
    for (int32_t i : {t.index, t.xo, t.yo, t.w, t.h}) Record_WriteS32(b, i);
    Record_WriteF32(b, t.depth);
    Record_WriteS32(b, t.id);
    Record_WriteF32(b, t.xscale);
    Record_WriteF32(b, t.yscale);
    // The cast only changes the type; ReadTile casts back to unsigned, so all 32 bits of the
    // colour are kept, including a set top bit.
    Record_WriteS32(b, static_cast<int32_t>(t.blend));
    Record_WriteF32(b, t.alpha);
    Record_WriteFlag(b, t.visible);
}

// The saved elements of a layer by kind, each in list order.
template <class Element>
std::vector<const Element*> ElementsOf(const CLayer* layer, int32_t type)
{
    std::vector<const Element*> out;
    for (const CLayerElementBase* e = layer->elements.head; e; e = e->next)
        if (e->type == type) out.push_back(static_cast<const Element*>(e));
    return out;
}

// A layer's saved elements in the order the record holds them.
std::vector<const CLayerElementBase*> SavedElements(const CLayer* layer)
{
    // The kind order has to equal the order in which WriteLayer writes and ReadLayer collects
    // elements, because the extras match names to elements by position alone. A list of sprite S1,
    // background B1, tile T1, sprite S2 gives B1, S1, S2, T1. Elements of other types are left
    // out; instances return to their layers through CLayerManager::AddInstance.
    std::vector<const CLayerElementBase*> out;
    for (int32_t type : {LAYER_ELEMENT_BACKGROUND, LAYER_ELEMENT_TILEMAP, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILE})
        for (const CLayerElementBase* e = layer->elements.head; e; e = e->next)
            if (e->type == type) out.push_back(e);
    return out;
}

// Writes the layer's fields, then four groups, each a count followed by its elements. The layer's
// name and the element names are not here; they go into the extras.
void WriteLayer(IBuffer* b, const CLayer* layer)
{
    Record_WriteS32(b, layer->id);
    Record_WriteS32(b, layer->depth);
    for (float f : {layer->xoffset, layer->yoffset, layer->hspeed, layer->vspeed}) Record_WriteF32(b, f);
    Record_WriteFlag(b, layer->visible);
    Record_WriteFlag(b, layer->dynamic);
    Record_WriteS32(b, layer->beginScript);
    Record_WriteS32(b, layer->endScript);
    Record_WriteS32(b, layer->shader);

    const auto backgrounds = ElementsOf<CLayerBackgroundElement>(layer, LAYER_ELEMENT_BACKGROUND);
    Record_WriteS32(b, static_cast<int32_t>(backgrounds.size()));
    for (const CLayerBackgroundElement* e : backgrounds) {
        // An element without data is written with default values, so that it still fills its place
        // in the count and has all twelve values. When loaded it gets a data block of its own.
        static const CBackGM kNone;
        const CBackGM& d = e->data ? *e->data : kNone;
        Record_WriteFlag(b, d.visible);
        Record_WriteFlag(b, d.foreground);
        Record_WriteS32(b, d.index);
        Record_WriteFlag(b, d.htiled);
        Record_WriteFlag(b, d.vtiled);
        Record_WriteF32(b, d.xscale);
        Record_WriteF32(b, d.yscale);
        Record_WriteS32(b, static_cast<int32_t>(d.blend));
        Record_WriteF32(b, d.alpha);
        Record_WriteF32(b, d.imageIndex);
        Record_WriteF32(b, d.imageSpeed);
        Record_WriteS32(b, d.speedType);
    }

    const auto tilemaps = ElementsOf<CLayerTilemapElement>(layer, LAYER_ELEMENT_TILEMAP);
    Record_WriteS32(b, static_cast<int32_t>(tilemaps.size()));
    for (const CLayerTilemapElement* e : tilemaps) {
        // A tilemap with no cell array or a size that is not positive is saved as 0 by 0. That way
        // the size in the record always tells the reader exactly how many cells follow.
        const bool hasCells = e->cells && e->width > 0 && e->height > 0;
        Record_WriteS32(b, e->tileSet);
        Record_WriteF32(b, e->x);
        Record_WriteF32(b, e->y);
        Record_WriteS32(b, hasCells ? e->width : 0);
        Record_WriteS32(b, hasCells ? e->height : 0);
        Record_WriteF32(b, e->frame);
        // Widened before multiplying: 50000 by 50000 is 2,500,000,000, which no longer fits in 32
        // bits.
        const int64_t cells = hasCells ? int64_t{e->width} * e->height : 0;
        for (int64_t k = 0; k < cells; ++k) Record_WriteU32(b, e->cells[k]);
        Record_WriteU32(b, e->mask);
    }

    const auto sprites = ElementsOf<CLayerSpriteElement>(layer, LAYER_ELEMENT_SPRITE);
    Record_WriteS32(b, static_cast<int32_t>(sprites.size()));
    // The image index is missing from this group on purpose of the format: it follows the sprite's
    // name in the extras.
    for (const CLayerSpriteElement* e : sprites) {
        Record_WriteS32(b, e->sprite);
        Record_WriteF32(b, e->imageSpeed);
        Record_WriteS32(b, e->speedType);
        for (float f : {e->xscale, e->yscale, e->angle}) Record_WriteF32(b, f);
        Record_WriteU32(b, e->blend);
        for (float f : {e->alpha, e->x, e->y}) Record_WriteF32(b, f);
    }

    const auto tiles = ElementsOf<CLayerTileElement>(layer, LAYER_ELEMENT_TILE);
    Record_WriteS32(b, static_cast<int32_t>(tiles.size()));
    for (const CLayerTileElement* e : tiles) {
        Record_WriteFlag(b, e->visible);
        Record_WriteS32(b, e->index);
        Record_WriteF32(b, e->x);
        Record_WriteF32(b, e->y);
        Record_WriteS32(b, e->w);
        Record_WriteS32(b, e->h);
        for (float f : {e->xscale, e->yscale, e->angle}) Record_WriteF32(b, f);
        Record_WriteU32(b, e->blend);
        Record_WriteF32(b, e->alpha);
        Record_WriteS32(b, e->xo);
        Record_WriteS32(b, e->yo);
    }
}

// The list is walked twice because the count has to come before the instances. Nothing may join or
// leave the list between the two walks, or the count would not match.
void WriteInstances(IBuffer* b, const CInstanceList& list)
{
    int32_t count = 0;
    for (CInstance* i = list.head; i; i = i->listNext) ++count;
    Record_WriteS32(b, count);
    for (CInstance* i = list.head; i; i = i->listNext) i->Save(b);
}

// Writes one present slot in the order ReadRoom expects. Layers come before the instances so that
// on loading the layers exist when the instances are put on them. The two clear flags go into the
// extras.
void WriteRoom(IBuffer* b, CRoom* room)
{
    // Fatal: the game ends after the step. The record is still written, so
    // the buffer stays whole.
    if (room->physicsWorld) Error_Show(kPhysicsError, true);
    Record_WriteString(b, room->caption);
    Record_WriteS32(b, room->width);
    Record_WriteS32(b, room->height);
    Record_WriteS32(b, room->speed);
    Record_WriteFlag(b, room->persistent);
    Record_WriteU32(b, room->colour);
    Record_WriteFlag(b, room->showColour);
    Record_WriteString(b, room->creationCodeText);
    for (int i = 0; i < kRoomSlotCount; ++i) WriteBackground(b, room->backgrounds[i]);
    Record_WriteFlag(b, room->viewsEnabled);
    for (int i = 0; i < kRoomSlotCount; ++i) WriteView(b, room->views[i]);
    Record_WriteS32(b, room->tileCount);
    for (int32_t i = 0; i < room->tileCount; ++i) WriteTile(b, room->tiles[i]);
    Record_WriteS32(b, room->layers.count);
    for (const CLayer* layer = room->layers.head; layer; layer = layer->next) WriteLayer(b, layer);
    WriteInstances(b, room->instances);
    WriteInstances(b, room->deactivated);
}

// ---- reading --------------------------------------------------------------------------
// One reader for both passes: with a null room it only reads and checks.

void ReadBackground(RecordReader& r, RoomBackgroundSlot* s)
{
    RoomBackgroundSlot v;
    v.visible = r.Flag();
    v.foreground = r.Flag();
    v.index = r.S32();
    v.x = r.F32();
    v.y = r.F32();
    v.htiled = r.Flag();
    v.vtiled = r.Flag();
    v.hspeed = r.F32();
    v.vspeed = r.F32();
    v.xscale = r.F32();
    v.yscale = r.F32();
    v.blend = r.S32();
    v.alpha = r.F32();
    // The fields go through a local so that the check pass, which hands in null, still consumes
    // the same bytes and leaves the reader at the next slot.
    if (s) *s = v;
}

void ReadView(RecordReader& r, RoomViewSlot* s)
{
    RoomViewSlot v;
    v.visible = r.Flag();
    v.xview = static_cast<float>(r.S32());
    v.yview = static_cast<float>(r.S32());
    v.wview = static_cast<float>(r.S32());
    v.hview = static_cast<float>(r.S32());
    v.xport = r.S32();
    v.yport = r.S32();
    v.wport = r.S32();
    v.hport = r.S32();
    v.angle = r.F32();
    v.hborder = r.S32();
    v.vborder = r.S32();
    v.hspeed = r.S32();
    v.vspeed = r.S32();
    v.object = r.S32();
    v.surfaceId = r.S32();
    v.camera = r.S32();
    if (s) *s = v;
}

CRunTile ReadTile(RecordReader& r)
{
    CRunTile t;
    t.x = r.F32();
    t.y = r.F32();
    t.index = r.S32();
    t.xo = r.S32();
    t.yo = r.S32();
    t.w = r.S32();
    t.h = r.S32();
    t.depth = r.F32();
    t.id = r.S32();
    t.xscale = r.F32();
    t.yscale = r.F32();
    t.blend = static_cast<uint32_t>(r.S32());
    t.alpha = r.F32();
    t.visible = r.Flag();
    return t;
}

// A pooled element given the fields read, keeping its own head (type, id,
// links).
template <class Element>
Element* WithFields(Element* element, const Element& fields)
{
    const CLayerElementBase head = *element;
    *element = fields;
    // The assignment above also overwrote the base part with that of the temporary, whose id and
    // links mean nothing to the pool. Putting back the saved head restores what the allocation set
    // up and leaves only the kind's own fields changed.
    static_cast<CLayerElementBase&>(*element) = head;
    return element;
}

// Reads one layer; with a room, builds it and adds its elements so that
// each kind keeps its saved order (an added element goes to the front).
void ReadLayer(RecordReader& r, CRoom* room, SavedLayerShape* shape, std::unordered_set<int32_t>* ids)
{
    // The fixed fields are read into a temporary first, so a record that ends early or repeats an
    // id is turned down before a layer is allocated or put in the room.
    CLayer scratch;
    scratch.id = r.S32();
    scratch.depth = r.S32();
    scratch.xoffset = r.F32();
    scratch.yoffset = r.F32();
    scratch.hspeed = r.F32();
    scratch.vspeed = r.F32();
    scratch.visible = r.Flag();
    scratch.dynamic = r.Flag();
    scratch.beginScript = r.S32();
    scratch.endScript = r.S32();
    scratch.shader = r.S32();
    // Two layers of one id would make the room's layer map ambiguous.
    if (r.ok() && !ids->insert(scratch.id).second) r.Fail();
    if (!r.ok()) return;

    CLayer* layer = nullptr;
    std::vector<CLayerElementBase*> made;
    if (room) {
        layer = CLayerManager::AllocLayer();
        layer->id = scratch.id;
        layer->depth = scratch.depth;
        layer->xoffset = scratch.xoffset;
        layer->yoffset = scratch.yoffset;
        layer->hspeed = scratch.hspeed;
        layer->vspeed = scratch.vspeed;
        layer->visible = scratch.visible;
        layer->dynamic = scratch.dynamic;
        layer->beginScript = scratch.beginScript;
        layer->endScript = scratch.endScript;
        layer->shader = scratch.shader;
        layer->timer.Reset();
        CLayerManager::InsertLayerSorted(room, layer);
        // Layers made later must not take a loaded id.
        LayerState::g_lastLayerId = std::max(LayerState::g_lastLayerId, layer->id);
        // Recorded in saved order. The extras count through this list, so they do not depend on
        // where the sorted insert placed the layer in the room.
        g_loadedLayers.push_back(layer);
    }

    // Each count is read with the smallest size of one item and a cap, and each loop also tests
    // the reader, so reading stops at the first failure instead of running through the rest of a
    // count.
    shape->backgrounds = r.Count(kBackgroundBytes, kMaxElements);
    for (int32_t i = 0; i < shape->backgrounds && r.ok(); ++i) {
        CBackGM d;
        d.visible = r.Flag();
        d.foreground = r.Flag();
        d.index = r.S32();
        d.htiled = r.Flag();
        d.vtiled = r.Flag();
        d.xscale = r.F32();
        d.yscale = r.F32();
        d.blend = static_cast<uint32_t>(r.S32());
        d.alpha = r.F32();
        d.imageIndex = r.F32();
        d.imageSpeed = r.F32();
        d.speedType = r.S32();
        // The check pass goes no further than this: the values have been consumed, and there is no
        // layer to build for.
        if (!layer) continue;
        CLayerBackgroundElement* e = CLayerManager::AllocBackgroundElement();
        e->data = CLayerManager::NewBackgroundData();
        *e->data = d;
        made.push_back(e);
    }

    shape->tilemaps = r.Count(kTilemapBytes, kMaxElements);
    for (int32_t i = 0; i < shape->tilemaps && r.ok(); ++i) {
        const int32_t tileSet = r.S32();
        const float x = r.F32();
        const float y = r.F32();
        const int32_t width = r.S32();
        const int32_t height = r.S32();
        const float frame = r.F32();
        const int64_t cells = int64_t{width} * height;
        // The signs are tested on their own because -2 by -3 gives 6 cells and would pass the
        // other tests. The cap comes before the multiplication by 4, which could overflow for two
        // huge sizes. All of this happens before any cell memory is asked for; a map of 1000 by
        // 1000 needs 4,000,000 bytes left in the buffer.
        if (width < 0 || height < 0 || cells > kMaxTilemapCells || cells * 4 > r.BytesLeft()) r.Fail();
        if (!r.ok()) break;
        CLayerTilemapElement* e = nullptr;
        uint32_t* data = nullptr;
        if (layer) {
            e = CLayerManager::AllocTilemapElement();
            e->tileSet = tileSet;
            e->x = x;
            e->y = y;
            e->frame = frame;
            // With no cells, as in a 0 by 5 map, nothing is allocated and data stays null; the
            // loop below then has no turns.
            data = cells > 0 ? CLayerManager::AllocTilemapCells(e, width, height) : nullptr;
            made.push_back(e);
        }
        for (int64_t k = 0; k < cells; ++k) {
            const uint32_t cell = r.U32();
            // In the check pass data is null, yet each cell is still read, since the mask comes
            // after the last one.
            if (data) data[k] = cell;
        }
        const uint32_t mask = r.U32();
        if (e) e->mask = mask;
    }

    shape->sprites = r.Count(kSpriteBytes, kMaxElements);
    for (int32_t i = 0; i < shape->sprites && r.ok(); ++i) {
        CLayerSpriteElement v;
        v.sprite = r.S32();
        v.imageSpeed = r.F32();
        v.speedType = r.S32();
        v.xscale = r.F32();
        v.yscale = r.F32();
        v.angle = r.F32();
        v.blend = r.U32();
        v.alpha = r.F32();
        v.x = r.F32();
        v.y = r.F32();
        if (layer) made.push_back(WithFields(CLayerManager::AllocSpriteElement(), v));
    }

    shape->tiles = r.Count(kTileElementBytes, kMaxElements);
    for (int32_t i = 0; i < shape->tiles && r.ok(); ++i) {
        CLayerTileElement v;
        v.visible = r.Flag();
        v.index = r.S32();
        v.x = r.F32();
        v.y = r.F32();
        v.w = r.S32();
        v.h = r.S32();
        v.xscale = r.F32();
        v.yscale = r.F32();
        v.angle = r.F32();
        v.blend = r.U32();
        v.alpha = r.F32();
        v.xo = r.S32();
        v.yo = r.S32();
        if (layer) made.push_back(WithFields(CLayerManager::AllocTileElement(), v));
    }

    if (!layer) return;
    // Elements join at the front, so going backwards restores the order: for A, B, C the calls add
    // C, then B, then A, and the list reads A, B, C. The layer's list comes out grouped by kind.
    // This also runs when a read failed part way, so elements already allocated still end up owned
    // by the layer.
    for (auto it = made.rbegin(); it != made.rend(); ++it) CLayerManager::AddElement(room, layer, *it, false);
    g_loadedElements.insert(g_loadedElements.end(), made.begin(), made.end());
}

// Reads one instance list; with a room, into it (register: also the id
// table, the layers and the collision structures).
void ReadInstances(RecordReader& r, CRoom* room, bool active, bool registered, SavedRoomsShape* shape)
{
    // Called twice for each room, first for the active list and then for the deactivated one, in
    // the order WriteRoom writes them.
    const int32_t count = r.Count(kInstanceBytes, kMaxInstances);
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        // The count runs on over both lists and all rooms; it is not kept per room.
        ++shape->instances;
        if (!room) {
            if (!CInstance::CheckSaved(r.buffer())) r.Fail();
            continue;
        }
        auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
        if (!instance->Load(r.buffer())) {
            // Checked before: cannot happen unless the buffer changed.
            delete instance;
            r.Fail();
            return;
        }
        // Added only once loading has succeeded, so the list never holds the instance deleted in
        // the failure branch above.
        g_loadedInstances.push_back(instance);
        // Active instances are placed by depth, while deactivated ones are appended, which keeps
        // their saved order of deactivation.
        if (active) room->instances.AddByDepth(instance);
        else room->deactivated.Append(instance);
        // True only for the room being made current. Its layers are already in place, because
        // ReadRoom reads them first, and AddInstance relies on them.
        if (registered) {
            Instance_IdMapAdd(instance->id, instance);
            CLayerManager::AddInstance(room, instance);
            if (Room_Loop().collisionAdd) Room_Loop().collisionAdd(instance);
        } else {
            // A stored room's instances wait outside their object lists and
            // the collision structures until the room is entered again.
            instance->LeaveObjectLists();
            if (Room_Loop().collisionRemove) Room_Loop().collisionRemove(instance);
        }
    }
}

void ReadRoom(RecordReader& r, CRoom* room, bool registered, SavedRoomsShape* shape)
{
    const std::string caption = r.String();
    const int32_t width = r.S32();
    const int32_t height = r.S32();
    const int32_t speed = r.S32();
    const bool persistent = r.Flag();
    const uint32_t colour = r.U32();
    const bool showColour = r.Flag();
    const std::string creationCode = r.String();
    if (room) {
        room->caption = Mem_CopyText(caption.c_str());
        // An empty text is stored as null here, while the caption always gets a copy, even of an
        // empty text. Both are taken from the memory manager, as CRoom's text fields require.
        room->creationCodeText = creationCode.empty() ? nullptr : Mem_CopyText(creationCode.c_str());
        room->width = width;
        room->height = height;
        room->speed = speed;
        room->persistent = persistent;
        room->colour = colour;
        room->showColour = showColour;
    }
    for (int i = 0; i < kRoomSlotCount; ++i) ReadBackground(r, room ? &room->backgrounds[i] : nullptr);
    const bool viewsEnabled = r.Flag();
    if (room) room->viewsEnabled = viewsEnabled;
    for (int i = 0; i < kRoomSlotCount; ++i) ReadView(r, room ? &room->views[i] : nullptr);

    const int32_t tiles = r.Count(kTileBytes, kMaxTiles);
    // AddRunTile gives every tile a new id and so raises the counter. With the counter at 10000050
    // and three tiles, it reaches 10000053; the saved ids then replace the new ones and the
    // counter goes back to 10000050.
    const int32_t counter = Room_GetTileIdCounter();
    for (int32_t i = 0; i < tiles && r.ok(); ++i) {
        const CRunTile tile = ReadTile(r);
        // A tile whose read failed is not added, as its later fields would not come from the
        // record.
        if (!room || !r.ok()) continue;
        // The tile keeps its saved id; the counter is left as it was.
        const int32_t index = room->AddRunTile(tile);
        room->tiles[index].id = tile.id;
    }
    if (room) Room_SetTileIdCounter(counter);

    const int32_t layers = r.Count(kLayerBytes, kMaxLayers);
    // Pushed for every present room, also one without layers, so that position n here belongs to
    // the nth room in g_loadedRooms.
    shape->layersPerRoom.push_back(layers);
    // A new set for each room: layer ids have to be unique within a room, but two rooms may use
    // the same id.
    std::unordered_set<int32_t> ids;
    for (int32_t i = 0; i < layers && r.ok(); ++i) {
        SavedLayerShape layerShape;
        ReadLayer(r, room, &layerShape, &ids);
        shape->layers.push_back(layerShape);
    }
    ReadInstances(r, room, true, registered, shape);
    ReadInstances(r, room, false, registered, shape);
}

// The whole section, checked (apply false) or applied.
bool ReadRooms(IBuffer* buffer, int32_t currentRoom, bool apply, SavedRoomsShape* shape)
{
    RecordReader r(buffer);
    const int32_t slots = r.Count(kSlotBytes, kMaxSlots);
    const int32_t instanceCounter = r.S32();
    const int32_t tileCounter = r.S32();
    // The current room must be a slot of the store.
    if (r.ok() && (currentRoom < 0 || currentRoom >= slots)) r.Fail();
    if (!r.ok()) return false;

    if (apply) {
        // From here on the old rooms are gone and cannot be brought back. The lists are cleared
        // along with them because they point at layers, elements and instances of the previous
        // load.
        Room_FreeStoreForLoad();
        g_loadedRooms.clear();
        g_loadedLayers.clear();
        g_loadedElements.clear();
        g_loadedInstances.clear();
        Room_SetInstanceIdCounter(instanceCounter);
        Room_SetTileIdCounter(tileCounter);
        // The loop below puts only present rooms. With 5 slots of which 0 and 2 are present,
        // nothing else would touch slot 4, so the last slot is put first, as empty.
        Room_StorePut(slots - 1, nullptr);
    }
    bool currentPresent = false;
    for (int32_t i = 0; i < slots && r.ok(); ++i) {
        // An absent slot is just this flag, which is why the smallest size of a slot is four
        // bytes.
        if (!r.Flag()) continue;
        if (i == currentRoom) currentPresent = true;
        CRoom* room = nullptr;
        if (apply) {
            room = new CRoom();
            // The room goes into the store before it is read, so the store holds it even if
            // reading stops part way.
            Room_StorePut(i, room);
            g_loadedRooms.push_back(room);
            // The current room's instances register as they are read, so
            // that they find their layers in the room being made.
            if (i == currentRoom) {
                Room_SetCurrentIndex(i);
                Room_SetCurrent(room);
            }
        }
        ReadRoom(r, room, i == currentRoom, shape);
    }
    // The range test above only shows that the slot exists; the game also needs a room in it to
    // run.
    if (r.ok() && !currentPresent) r.Fail();
    if (!r.ok()) return false;
    if (apply) {
        CRoom* current = Room_StoreGet(currentRoom);
        // Done last, when the views of the current room have been read. The service is optional
        // and skipped when not set.
        if (Room_GetServices().fitDisplayToViews) Room_GetServices().fitDisplayToViews(current);
    }
    return true;
}

}  // namespace

// Visits slots in ascending order, each room's active list before its deactivated one, which is
// the order WriteRoom saves them in. The next link is read after the visit, so the visitor must
// not delete the instance or take it off its list.
void Room_ForEachSavedInstance(const std::function<void(CInstance*)>& visit)
{
    for (int32_t i = 0; i < Room_StoreLength(); ++i) {
        const CRoom* room = Room_StoreGet(i);
        if (!room) continue;
        for (const CInstanceList* list : {&room->instances, &room->deactivated})
            for (CInstance* instance = list->head; instance; instance = instance->listNext) visit(instance);
    }
}

// The instances of the last apply in saved order, so the nth entry is the nth one
// Room_ForEachSavedInstance visited when saving, provided the lists did not change in between.
// These are plain pointers, and deleting an instance elsewhere does not remove it from here; use
// them right after loading.
const std::vector<CInstance*>& Room_LoadedInstances() { return g_loadedInstances; }

// Writes the slot count and the two id counters, then for each slot a flag, followed by the room
// record when the slot is in use. A null buffer writes nothing.
void Room_WriteSaved(IBuffer* buffer)
{
    if (!buffer) return;
    const int32_t slots = Room_StoreLength();
    Record_WriteS32(buffer, slots);
    Record_WriteS32(buffer, Room_GetInstanceIdCounter());
    Record_WriteS32(buffer, Room_GetTileIdCounter());
    for (int32_t i = 0; i < slots; ++i) {
        CRoom* room = Room_StoreGet(i);
        Record_WriteFlag(buffer, room != nullptr);
        if (room) WriteRoom(buffer, room);
    }
}

// Runs the reading pass without building anything. On success the buffer stands just after the
// section, ready for what follows; on failure its position and alignment are put back, while shape
// keeps whatever had been gathered by then. A null buffer or shape counts as failure.
bool Room_CheckSaved(IBuffer* buffer, int32_t currentRoom, SavedRoomsShape* shape)
{
    if (!buffer || !shape) return false;
    *shape = {};
    const int32_t start = buffer->m_position;
    const int32_t startAlign = buffer->m_alignOffset;
    if (ReadRooms(buffer, currentRoom, false, shape)) return true;
    buffer->m_position = start;
    buffer->m_alignOffset = startAlign;
    return false;
}

// Replaces the whole store and gives no result, so Room_CheckSaved has to have accepted the same
// bytes with the same current room. That check moves the buffer past the section, so the caller
// must set it back to the start first.
void Room_ApplySaved(IBuffer* buffer, int32_t currentRoom)
{
    if (!buffer) return;
    g_loadedShape = {};
    ReadRooms(buffer, currentRoom, true, &g_loadedShape);
}

// ---- the extras ---------------------------------------------------------------------------
// Per present slot: the clear-view-background and keep-display flags, then
// per layer its name and per saved element its name, a sprite element's
// name followed by its image index.

void Room_WriteSavedExtras(IBuffer* buffer)
{
    if (!buffer) return;
    for (int32_t i = 0; i < Room_StoreLength(); ++i) {
        const CRoom* room = Room_StoreGet(i);
        if (!room) continue;
        Record_WriteFlag(buffer, room->clearViewBackground);
        Record_WriteFlag(buffer, room->clearDisplayBuffer);
        for (const CLayer* layer = room->layers.head; layer; layer = layer->next) {
            Record_WriteString(buffer, layer->name);
            // Uses the same element order as the section itself; ReadExtras counts on it when it
            // steps through the loaded elements.
            for (const CLayerElementBase* e : SavedElements(layer)) {
                Record_WriteString(buffer, e->name);
                if (e->type == LAYER_ELEMENT_SPRITE)
                    Record_WriteF32(buffer, static_cast<const CLayerSpriteElement*>(e)->imageIndex);
            }
        }
    }
}

namespace {

// The extras read; with apply, into the rooms, layers and elements the last
// load made (the checked shape guarantees they line up).
bool ReadExtras(RecordReader& r, const SavedRoomsShape& shape, bool apply)
{
    // Both indices run on across rooms and layers, since shape.layers and the loaded lists are
    // flat. They must advance in the check pass and for skipped elements too, so they are stepped
    // in the loop headers.
    size_t layerIndex = 0;
    size_t elementIndex = 0;
    for (size_t room = 0; room < shape.layersPerRoom.size() && r.ok(); ++room) {
        const bool clearView = r.Flag();
        const bool clearDisplay = r.Flag();
        // The bounds tests matter when the lists are shorter than the shape, for example after
        // Room_FreeSavedNames has emptied them: values are then read but not stored.
        if (apply && room < g_loadedRooms.size()) {
            g_loadedRooms[room]->clearViewBackground = clearView;
            g_loadedRooms[room]->clearDisplayBuffer = clearDisplay;
        }
        for (int32_t l = 0; l < shape.layersPerRoom[room] && r.ok(); ++l, ++layerIndex) {
            const std::string name = r.String();
            if (apply && layerIndex < g_loadedLayers.size() && !name.empty())
                CLayerManager::SetLayerName(g_loadedLayers[layerIndex], name.c_str());
            const SavedLayerShape& s = shape.layers[layerIndex];
            const int32_t before = s.backgrounds + s.tilemaps;
            const int32_t total = before + s.sprites + s.tiles;
            for (int32_t k = 0; k < total && r.ok(); ++k, ++elementIndex) {
                const std::string elementName = r.String();
                // With 2 backgrounds, 1 tilemap, 3 sprites and 4 tiles, before is 3 and total is
                // 10, so k from 3 to 5 are the sprites. Only for those did the writer add an image
                // index, and reading one elsewhere would shift everything after it.
                const bool sprite = k >= before && k < before + s.sprites;
                const float imageIndex = sprite ? r.F32() : 0.0f;
                if (!apply || elementIndex >= g_loadedElements.size() || !r.ok()) continue;
                CLayerElementBase* e = g_loadedElements[elementIndex];
                // The local string ends with this turn of the loop and the element does not own
                // its name, so it is given the interned copy. An empty name sets the element's
                // name to null.
                e->name = InternName(elementName);
                if (sprite && e->type == LAYER_ELEMENT_SPRITE)
                    static_cast<CLayerSpriteElement*>(e)->imageIndex = imageIndex;
            }
        }
    }
    return r.ok();
}

}  // namespace

// Call this only when the loaded rooms are gone, because their elements may still point at these
// names. Assigning a new set also gives back the bucket memory, which clear() may keep.
void Room_FreeSavedNames()
{
    g_names = std::unordered_set<std::string>();
    g_loadedRooms.clear();
    g_loadedLayers.clear();
    g_loadedElements.clear();
    g_loadedInstances.clear();
}

size_t Room_SavedNameCount() { return g_names.size(); }

// The shape must come from checking the room section of the same save, since it alone says how
// many names to expect. Nothing is stored in this pass.
bool Room_CheckSavedExtras(IBuffer* buffer, const SavedRoomsShape& shape, int32_t byteCount)
{
    return Record_CheckBody(buffer, byteCount, [&](RecordReader& r) { return ReadExtras(r, shape, false); });
}

// Must follow Room_ApplySaved, whose lists and shape it uses, and come before any loaded room,
// layer or element is deleted, as it writes through the pointers kept from that load.
void Room_ApplySavedExtras(IBuffer* buffer)
{
    if (!buffer) return;
    RecordReader r(buffer);
    ReadExtras(r, g_loadedShape, true);
}
