/*
 * Checks CLayerManager through rooms made by the LayerWorld fixture, mainly by reading the linked
 * lists of layers and elements directly after each call. Layers form a list sorted by depth, and
 * each holds its own element list, where new elements go to the front. Layer and element nodes
 * come from shared pools, so a pointer to a removed node may turn up again as a new one. The load
 * tests follow the full path: LayerArchive builds bytes, GameData_TakeCopy holds them,
 * LoadRoomLayers fills a definition room, and CopyLayers turns that into a run room. Loaded layers
 * keep pointers into the archive, so rooms must be emptied before it is freed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"
#include "layer_world.h"

namespace {

using RoomLayers = LayerWorld;

// ---- order, lookup, depth changes ------------------------------------------------------

TEST_F(RoomLayers, LayersRunByDepthAndAnEqualDepthGoesAfterThoseThere)
{
    // The depths arrive as 100, 0, 200, 100, so neither plain appending nor plain prepending would
    // give the sorted list. The two layers at 100 settle the tie rule: the later one, b, comes
    // directly after a.
    CLayer* a = CLayerManager::CreateLayer(room, 100, "a");
    CLayerManager::CreateLayer(room, 0, nullptr);
    CLayerManager::CreateLayer(room, 200, nullptr);
    CLayer* b = CLayerManager::CreateLayer(room, 100, "b");
    EXPECT_EQ(Depths(room), (std::vector<int32_t>{0, 100, 100, 200}));
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(room->layers.count, 4);
    EXPECT_EQ(room->layers.tail->depth, 200);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, b->id), b);
    EXPECT_GT(b->id, a->id);
    EXPECT_FALSE(a->dynamic);
    EXPECT_NE(a->name, nullptr);
    EXPECT_STREQ(a->name, "a");
}

TEST_F(RoomLayers, FindLayerByDepthStopsAtTheFirstGreaterDepth)
{
    // The finished list is 50 fixed, 50 dynamic, 100, 150, 200 dynamic. The layer at 150 is
    // created last yet has to land before 200.
    CLayer* fixed50 = CLayerManager::CreateLayer(room, 50, nullptr);
    CLayer* dynamic50 = CLayerManager::CreateLayerForDepth(room, 50);
    CLayerManager::CreateLayer(room, 100, nullptr);
    CLayer* dynamic200 = CLayerManager::CreateLayerForDepth(room, 200);
    CLayerManager::CreateLayer(room, 150, nullptr);
    struct Case {
        int32_t depth;
        bool dynamicOnly;
        CLayer* expected;
    };
    // Depth 50 gives a different layer for each flag value. At 150 a layer exists but is fixed, so
    // a dynamic-only search gives null; 125 falls between two layers and 300 lies past the tail.
    const Case cases[] = {
        {50, false, fixed50}, {50, true, dynamic50}, {150, true, nullptr}, {125, false, nullptr},
        {200, true, dynamic200}, {300, false, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLayerManager::FindLayerByDepth(room, c.depth, c.dynamicOnly), c.expected)
            << c.depth << " " << c.dynamicOnly;
}

TEST_F(RoomLayers, GetLayerFromNameIgnoresCaseAndSkipsUnnamedLayers)
{
    // This unnamed layer at depth 0 sits ahead of the named one, so a lookup from the head meets a
    // null name before it reaches "Background".
    CLayerManager::CreateLayer(room, 0, nullptr);
    CLayer* background = CLayerManager::CreateLayer(room, 10, "Background");
    EXPECT_EQ(CLayerManager::GetLayerFromName(room, "background"), background);
    EXPECT_EQ(CLayerManager::GetLayerFromName(room, "BACKGROUND"), background);
    // The whole name has to match, not a prefix. A null search name gives null too, and does not
    // pick the unnamed layer.
    EXPECT_EQ(CLayerManager::GetLayerFromName(room, "Backgroun"), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromName(room, nullptr), nullptr);
}

TEST_F(RoomLayers, SetLayerDepthMovesTheLayerAndMergesOnlyDynamicLayersAtAGreaterDepth)
{
    CLayer* l0 = CLayerManager::CreateLayer(room, 0, nullptr);
    CLayer* l50 = CLayerManager::CreateLayer(room, 50, nullptr);
    CLayer* l100 = CLayerManager::CreateLayer(room, 100, nullptr);
    // Smaller: before the layers of the new depth, after the first smaller one.
    CLayerManager::SetLayerDepth(room, l100, 50, true);
    // The direction of the move decides the side. Going down from 100 to 50, l100 lands before
    // l50; the later move up from -5 to 50 puts it after l50.
    EXPECT_EQ(Layers(room), (std::vector<const CLayer*>{l0, l100, l50}));
    CLayerManager::SetLayerDepth(room, l100, -5, true);
    EXPECT_EQ(Layers(room), (std::vector<const CLayer*>{l100, l0, l50}));
    // Greater: past the layers of the new depth (not dynamic: no merge), or to the tail.
    CLayerManager::SetLayerDepth(room, l100, 50, true);
    EXPECT_EQ(Layers(room), (std::vector<const CLayer*>{l0, l50, l100}));
    CLayerManager::SetLayerDepth(room, l0, 500, true);
    EXPECT_EQ(Layers(room), (std::vector<const CLayer*>{l50, l100, l0}));
    EXPECT_EQ(room->layers.count, 3);

    // Two dynamic layers: the moved one joins the other at the back.
    CLayer* d10 = CLayerManager::CreateLayerForDepth(room, 10);
    // With these two the list is d10, d20, l50, l100, l0: five layers, which become four once d10
    // is merged away.
    CLayer* d20 = CLayerManager::CreateLayerForDepth(room, 20);
    auto* s1 = CLayerManager::AllocSpriteElement();
    auto* s2 = CLayerManager::AllocSpriteElement();
    CLayerManager::AddElement(room, d10, s1, false);
    CLayerManager::AddElement(room, d20, s2, false);
    // The id is saved because the merge below removes d10, after which the node must not be read
    // through this pointer.
    const int32_t d10Id = d10->id;
    CLayerManager::SetLayerDepth(room, d10, 20, false);  // merge off: moved after
    // Both dynamic layers now have depth 20, and the search returns the first in the list, which
    // is d20.
    EXPECT_EQ(CLayerManager::FindLayerByDepth(room, 20, true), d20);
    EXPECT_EQ(d20->next, d10);
    // The layer has to go back to 10 first, so that the next call is again a move to a greater
    // depth, this time with merging on.
    CLayerManager::SetLayerDepth(room, d10, 10, true);  // smaller never merges
    CLayerManager::SetLayerDepth(room, d10, 20, true);
    EXPECT_EQ(CLayerManager::GetLayerFromID(room, d10Id), nullptr);
    // A merge appends at the back, unlike AddElement, which puts new elements at the front. So s2
    // stays first and s1 becomes the tail, with its layer pointer changed to d20.
    EXPECT_EQ(ElementIds(d20), (std::vector<int32_t>{s2->id, s1->id}));
    EXPECT_EQ(s1->layer, d20);
    EXPECT_EQ(d20->elements.count, 2);
    EXPECT_EQ(d20->elements.tail, s1);
    EXPECT_EQ(room->layers.count, 4);
}

// ---- elements ----------------------------------------------------------------------------

TEST_F(RoomLayers, ElementsGoToTheFrontWithIdsFromOneCounterAndAreFoundById)
{
    CLayer* layer = CLayerManager::CreateLayer(room, 0, nullptr);
    auto* a = CLayerManager::AllocSpriteElement();
    auto* b = CLayerManager::AllocTileElement();
    const int32_t ida = CLayerManager::AddElement(room, layer, a, true);
    const int32_t idb = CLayerManager::AddElement(room, layer, b, false);
    // The sprite and the tile come from different pools but draw their ids from one counter, so an
    // id alone identifies an element in the room.
    EXPECT_EQ(idb, ida + 1);
    EXPECT_EQ(ElementIds(layer), (std::vector<int32_t>{idb, ida}));
    EXPECT_TRUE(a->prepared);
    EXPECT_FALSE(b->prepared);
    CLayer* found = nullptr;
    EXPECT_EQ(CLayerManager::FindElement(room, ida, &found), a);
    EXPECT_EQ(found, layer);
    EXPECT_EQ(room->lastFoundElement, a);
    // A failed search also clears the out parameter. found still held the layer from the search
    // before, so a caller cannot mistake an old result for a new one.
    EXPECT_EQ(CLayerManager::FindElement(room, 987654, &found), nullptr);
    EXPECT_EQ(found, nullptr);
    a->name = "Trees";
    EXPECT_EQ(CLayerManager::FindElementInLayerByName(layer, "trees"), a);
    EXPECT_EQ(CLayerManager::FindElementInLayer(layer, idb), b);

    // Made on a dynamic layer for a depth only when asked.
    auto* c = CLayerManager::AllocParticleElement();
    // No layer exists at depth 40 and the last argument forbids making one, so the result is -1.
    // The element stays unattached, which is why the next call can use it again.
    EXPECT_EQ(CLayerManager::AddElementAtDepth(room, 40, c, false, false), -1);
    EXPECT_GE(CLayerManager::AddElementAtDepth(room, 40, c, false, true), 0);
    EXPECT_TRUE(c->layer->dynamic);
    // Removing the last element of a dynamic layer takes the layer too.
    const int32_t idc = c->id;
    // This search makes c the room's lastFoundElement. Without it, the null check after the
    // removal would not show that the cached pointer gets cleared.
    CLayerManager::FindElement(room, idc, nullptr);
    CLayerManager::RemoveElement(room, idc, true, false);
    EXPECT_EQ(CLayerManager::FindLayerByDepth(room, 40, false), nullptr);
    EXPECT_EQ(room->lastFoundElement, nullptr);
    EXPECT_EQ(CLayerManager::FindElement(room, idc, nullptr), nullptr);
}

TEST_F(RoomLayers, ElementTypesOutsideTheKnownOnesAreIgnored)
{
    // The pools have seven element kinds, and 0 and 8 belong to none of them, so the result is
    // null, not a node of some default kind.
    EXPECT_EQ(CLayerManager::AllocElement(0), nullptr);
    EXPECT_EQ(CLayerManager::AllocElement(8), nullptr);
    CLayer* layer = CLayerManager::CreateLayer(room, 0, nullptr);
    // The element lives on the stack. It must be out of the layer and in no pool when the test
    // ends, or a list would keep a pointer to dead memory.
    CLayerElementBase odd;  // not from any pool
    odd.type = 9;
    CLayerManager::AddElement(room, layer, &odd, true);
    EXPECT_FALSE(odd.prepared);
    CLayerManager::FreeElement(room, layer, &odd, true);
    EXPECT_EQ(layer->elements.count, 0);
    EXPECT_EQ(CLayerManager::FindElement(room, odd.id, nullptr), nullptr);
    CLayerManager::ReturnElement(&odd);  // nothing: no pool takes it
}

TEST_F(RoomLayers, PoolsStartWithTheirBatchAndDoubleItWhenEmpty)
{
    // Dropping the pools first makes the counts start from the initial batches, whatever the
    // earlier tests took or grew. It is possible here because the room has no layers yet.
    CLayerManager::FreePools();
    CLayerManager::InitPools();
    struct Case {
        int32_t kind;
        int32_t batch;
    };
    const Case cases[] = {
        {LAYER_POOL_LAYERS, 32},        {LAYER_ELEMENT_BACKGROUND, 32}, {LAYER_ELEMENT_INSTANCE, 256},
        {LAYER_ELEMENT_TILELIST, 32},   {LAYER_ELEMENT_SPRITE, 64},     {LAYER_ELEMENT_TILEMAP, 32},
        {LAYER_ELEMENT_PARTICLE, 32},   {LAYER_ELEMENT_TILE, 1024},     {LAYER_POOL_TILE_BLOCKS, 32},
    };
    // Before anything is taken, allocated, available and batch are equal for each kind.
    for (const Case& c : cases) {
        const LayerPoolInfo info = Layer_PoolInfo(c.kind);
        EXPECT_EQ(info.allocated, c.batch) << c.kind;
        EXPECT_EQ(info.available, c.batch) << c.kind;
        EXPECT_EQ(info.batch, c.batch) << c.kind;
    }

    std::vector<CLayer*> taken;
    for (int i = 0; i < 32; ++i) taken.push_back(CLayerManager::AllocLayer());
    EXPECT_EQ(Layer_PoolInfo(LAYER_POOL_LAYERS).allocated, 32);
    // The growth adds the old batch, 32 + 32 = 64 nodes, and only then doubles the recorded batch
    // to 64. One of the 32 new nodes is handed out at once, which leaves 31 available.
    taken.push_back(CLayerManager::AllocLayer());  // the 33rd
    LayerPoolInfo info = Layer_PoolInfo(LAYER_POOL_LAYERS);
    EXPECT_EQ(info.allocated, 64);
    EXPECT_EQ(info.batch, 64);
    EXPECT_EQ(info.available, 31);

    // A returned node comes back first, in its default state.
    CLayer* last = taken.back();
    // These fields are given values unlike the defaults, so the checks after the next AllocLayer
    // show that the node was really reset and its private name dropped.
    last->id = 7;
    last->depth = 3;
    last->visible = false;
    CLayerManager::SetLayerName(last, "private");
    CLayerManager::ReturnLayer(last);
    taken.pop_back();
    CLayer* again = CLayerManager::AllocLayer();
    EXPECT_EQ(again, last);
    EXPECT_EQ(again->id, -1);
    EXPECT_EQ(again->depth, 0);
    EXPECT_TRUE(again->visible);
    EXPECT_EQ(again->name, nullptr);
    // Putting the node back in the vector makes 33 taken layers. Returning them to the 31
    // available ones gives the full 64.
    taken.push_back(again);
    for (CLayer* l : taken) CLayerManager::ReturnLayer(l);
    EXPECT_EQ(Layer_PoolInfo(LAYER_POOL_LAYERS).available, 64);

    // An element keeps its kind and loses what it owned.
    auto* map = CLayerManager::AllocTilemapElement();
    ASSERT_NE(CLayerManager::AllocTilemapCells(map, 4, 3), nullptr);
    // A 4 by 3 map has 12 cells, so index 11 is the last one.
    map->cells[11] = 5;
    map->mask = 1;
    CLayerManager::ReturnElement(map);
    auto* map2 = CLayerManager::AllocTilemapElement();
    EXPECT_EQ(map2, map);
    EXPECT_EQ(map2->type, LAYER_ELEMENT_TILEMAP);
    EXPECT_EQ(map2->cells, nullptr);
    EXPECT_EQ(map2->mask, 0x7fffffffu);
    // A zero width gives null instead of an empty block of cells.
    EXPECT_EQ(CLayerManager::AllocTilemapCells(map2, 0, 3), nullptr);
    CLayerManager::ReturnElement(map2);

    // A second set-up only puts the tilemap mask back.
    Layer_SetTilemapGlobalMask(0x1234);
    CLayerManager::InitPools();
    EXPECT_EQ(Layer_TilemapGlobalMask(), 0x7fffffffu);
    // The pool that grew to 64 keeps its size, so calling InitPools again does not discard nodes
    // in use.
    EXPECT_EQ(Layer_PoolInfo(LAYER_POOL_LAYERS).allocated, 64);
}

TEST_F(RoomLayers, NewLayerIdsFollowTheHighestIdSeen)
{
    // NewLayerId uses up the id it returns. CreateLayer draws from the same counter, so it gets
    // first + 2.
    const int32_t first = CLayerManager::NewLayerId();
    EXPECT_EQ(CLayerManager::NewLayerId(), first + 1);
    CLayer* layer = CLayerManager::CreateLayer(room, 0, nullptr);
    EXPECT_EQ(layer->id, first + 2);
}

// ---- copies ------------------------------------------------------------------------------

TEST_F(RoomLayers, CopyLayersKeepsIdsReversesElementsAndResetsWhatRunsMustMakeThemselves)
{
    CRoom* def = NewRoom();
    CLayer* layer = CLayerManager::CreateLayer(def, 10, "Things");
    CLayer* dyn = CLayerManager::CreateLayerForDepth(def, 20);
    dyn->beginScript = 4;
    auto* map = CLayerManager::AllocTilemapElement();
    CLayerManager::AllocTilemapCells(map, 2, 2);
    map->cells[3] = 0x1234;
    map->mask = 0xff;
    map->tileSet = 6;
    auto* background = CLayerManager::AllocBackgroundElement();
    background->data = CLayerManager::NewBackgroundData();
    background->data->index = 9;
    // The element shares its layer's name pointer. The copy has to point to the copied layer's
    // name instead, otherwise it would depend on the source room staying alive.
    background->name = layer->name;
    auto* empty = CLayerManager::AllocBackgroundElement();  // no data: not copied
    auto* inst = AddIdElement(def, layer, 100777);
    // The instance element is already in the layer, so adding the map and then the background
    // gives background, map, inst from the front.
    CLayerManager::AddElement(def, layer, map, false);
    CLayerManager::AddElement(def, layer, background, false);
    CLayerManager::AddElement(def, dyn, empty, false);
    uint8_t tiles[2 * kRoomTileRecordSize] = {};
    auto* list = CLayerManager::AllocTileListElement();
    list->tiles = Layer_MakeTileCopy(tiles, 2);
    CLayerManager::AddElement(def, dyn, list, false);

    CRoom* run = NewRoom();
    // The target room already has a layer. CopyLayers replaces what is there, hence a count of 2
    // and no match for "gone".
    CLayerManager::CreateLayer(run, 0, "gone");
    CLayerManager::CopyLayers(run, def);
    ASSERT_EQ(run->layers.count, 2);
    const CLayer* copy = run->layers.head;
    EXPECT_EQ(copy->id, layer->id);
    EXPECT_NE(copy->name, layer->name);  // a private name is copied
    EXPECT_STREQ(copy->name, "Things");
    EXPECT_EQ(CLayerManager::GetLayerFromID(run, layer->id), copy);
    EXPECT_EQ(CLayerManager::GetLayerFromName(run, "gone"), nullptr);
    // Source order inst, map, background from the back: the copy reverses it.
    EXPECT_EQ(ElementIds(layer), (std::vector<int32_t>{background->id, map->id, inst->id}));
    // Copying walks the source from its head and adds each element to the front, which turns the
    // order round. Element ids stay the same, so the lookups below can use the source's ids.
    EXPECT_EQ(ElementIds(copy), (std::vector<int32_t>{inst->id, map->id, background->id}));
    const auto* mapCopy = static_cast<const CLayerTilemapElement*>(
        CLayerManager::FindElement(run, map->id, nullptr));
    ASSERT_NE(mapCopy, nullptr);
    EXPECT_NE(mapCopy->cells, map->cells);
    EXPECT_EQ(mapCopy->cells[3], 0x1234u);
    // The source mask of 0xff is not carried over; the copy has the default. The tile set is a
    // plain setting and is copied.
    EXPECT_EQ(mapCopy->mask, 0x7fffffffu);
    EXPECT_EQ(mapCopy->tileSet, 6);
    const auto* bgCopy = static_cast<const CLayerBackgroundElement*>(
        CLayerManager::FindElement(run, background->id, nullptr));
    EXPECT_NE(bgCopy->data, background->data);
    EXPECT_EQ(bgCopy->data->index, 9);
    EXPECT_EQ(bgCopy->name, copy->name);  // named by the layer: the copy's own name
    // The map of the run room is keyed by instance id and must lead to the run room's own element.
    // That element has no instance and is unprepared, since the run has yet to supply one.
    CLayerInstanceElement* instCopy = run->instanceElementMap.Get(100777);
    ASSERT_NE(instCopy, nullptr);
    EXPECT_NE(instCopy, inst);
    EXPECT_EQ(instCopy->instance, nullptr);
    EXPECT_FALSE(instCopy->prepared);
    EXPECT_EQ(CLayerManager::GetLayerOfInstance(run, 100777), layer->id);

    const CLayer* dynCopy = copy->next;
    // The source layer was made dynamic, but the copy is a fixed one. Its begin script is kept.
    EXPECT_FALSE(dynCopy->dynamic);
    EXPECT_EQ(dynCopy->beginScript, 4);
    ASSERT_EQ(dynCopy->elements.count, 1);  // the empty background stayed behind
    const auto* listCopy = static_cast<const CLayerTileListElement*>(dynCopy->elements.head);
    EXPECT_EQ(Layer_TileCopyCount(listCopy->tiles), 2);
    EXPECT_NE(listCopy->tiles, list->tiles);
    EXPECT_FALSE(listCopy->prepared);
}

TEST_F(RoomLayers, TileListsBuildBlocksOfThirtyTwoWhenPreparedAndGiveThemBack)
{
    std::vector<uint8_t> records(70 * kRoomTileRecordSize);
    for (int i = 0; i < 70; ++i) {
        uint8_t* r = &records[static_cast<size_t>(i) * kRoomTileRecordSize];
        const int32_t x = i * 10;
        const uint32_t colour = 0x80112233u;
        // The records are raw bytes, so fields are copied in with memcpy, not written through a
        // cast pointer. Position 44 matches LayerArchive::Tile, where nine integers and two floats
        // (11 * 4 = 44 bytes) come before the colour.
        memcpy(r + 0, &x, 4);
        memcpy(r + 44, &colour, 4);
    }
    CLayer* layer = CLayerManager::CreateLayer(room, 0, nullptr);
    auto* list = CLayerManager::AllocTileListElement();
    list->tiles = Layer_MakeTileCopy(records.data(), 70);
    CLayerManager::AddElement(room, layer, list, true);
    ASSERT_TRUE(list->prepared);
    EXPECT_EQ(list->tileCount, 70);
    // 70 tiles fill two blocks of 32 and leave 6 for the third. Index 5 of the tail block is
    // therefore tile 64 + 5 = 69, with x = 690.
    ASSERT_EQ(list->blocks.count, 3);
    EXPECT_EQ(list->blocks.head->used, 32);
    EXPECT_EQ(list->blocks.tail->used, 6);
    const CRunTile& t = list->blocks.tail->tiles[5];  // tile 69
    EXPECT_EQ(t.x, 690.0f);
    // The colour splits into a high byte for alpha, 0x80 = 128 of 255, and the low 24 bits for the
    // blend.
    EXPECT_EQ(t.blend, 0x112233u);
    EXPECT_NEAR(t.alpha, 128.0f / 255.0f, 1e-6);
    EXPECT_TRUE(t.visible);

    // A copy of a prepared list carries its blocks and counts as prepared.
    CRoom* other = NewRoom();
    CLayerManager::CopyLayers(other, room);
    const auto* copy = static_cast<const CLayerTileListElement*>(other->layers.head->elements.head);
    EXPECT_TRUE(copy->prepared);
    EXPECT_EQ(copy->blocks.count, 3);
    EXPECT_EQ(copy->blocks.tail->used, 6);

    // The count is read after the copy was made, because the copy took three blocks of its own.
    // RoomEnd on the first room gives back just that room's three.
    const int32_t before = Layer_PoolInfo(LAYER_POOL_TILE_BLOCKS).available;
    CLayerManager::RoomEnd(room);
    EXPECT_FALSE(list->prepared);
    EXPECT_EQ(list->blocks.count, 0);
    EXPECT_EQ(Layer_PoolInfo(LAYER_POOL_TILE_BLOCKS).available, before + 3);
}

// ---- reading room layers from the archive ----------------------------------------------

struct LayerArchive {
    ArchiveBytes a;
    // These are offsets from the start of the bytes. The tests add them to the base pointer of the
    // loaded copy, or compare against it.
    uint32_t list = 0;
    uint32_t cells = 0;
    uint32_t records[6] = {};

    static void Tile(ArchiveBytes& a, int32_t x, int32_t y, int32_t background, uint32_t colour)
    {
        // The reader takes the fields by position, so the order matters: after x, y and the
        // background come xo 1, yo 2, w 16 and h 8, as the load test reads them back.
        for (int32_t v : {x, y, background, 1, 2, 16, 8, 0, 5}) a.I32(v);
        a.F32(2.0f);
        a.F32(3.0f);
        a.U32(colour);
    }

    LayerArchive()
    {
        a.U32(0x4d524f46u);  // "FORM"
        a.U32(0);
        // Strings come first, then tile and sprite records, then the lists that refer to them,
        // then the layers. Each stored offset thus refers to something already written and needs
        // no later patching.
        const uint32_t background = a.Str("Background");
        const uint32_t instances = a.Str("Instances");
        const uint32_t assets = a.Str("Assets");
        const uint32_t tiles = a.Str("Tiles");
        const uint32_t sprite = a.Str("spr_tree");
        const uint32_t tile1 = a.Here();
        Tile(a, 10, 20, 4, 0xff00ff00u);
        const uint32_t tile2 = a.Here();
        Tile(a, 30, 40, 5, 0x7f0000ffu);
        const uint32_t spriteRecord = a.Here();
        a.U32(sprite);
        for (int32_t v : {7, 100, 200}) a.I32(v);
        a.F32(1.5f);     // x scale
        a.F32(0.5f);     // y scale
        a.U32(0x40abcdefu);
        a.F32(12.0f);    // animation speed
        a.I32(1);        // speed type
        a.F32(2.0f);     // image index
        a.F32(45.0f);    // rotation
        // U32 returns the offset of the word it writes, here the count, so the list is referred to
        // by its count with the entries right behind it.
        const uint32_t tileList = a.U32(2);
        a.U32(tile1);
        a.U32(tile2);
        const uint32_t spriteList = a.U32(1);
        a.U32(spriteRecord);

        // Writes the part common to the layer types and returns the offset of its first word. The
        // caller must write the type's own fields straight after it, because they are read from
        // that position.
        auto head = [&](uint32_t name, int32_t id, int32_t type, int32_t depth) {
            const uint32_t at = a.U32(name);
            a.I32(id);
            a.I32(type);
            a.I32(depth);
            a.F32(1.0f);
            a.F32(2.0f);
            a.F32(0.25f);
            a.F32(-0.5f);
            a.I32(1);
            return at;
        };
        records[0] = head(background, 40, 1, 300);
        for (int32_t v : {1, 0, 3, 1, 0, 1}) a.I32(v);  // visible .. stretch
        a.U32(0x80ffffffu);
        a.F32(0.0f);
        a.F32(15.0f);
        a.I32(0);
        records[1] = head(instances, 41, 2, 100);
        for (int32_t v : {3, 100001, 100002, 100003}) a.I32(v);
        records[2] = head(assets, 42, 3, 200);
        a.U32(tileList);
        a.U32(spriteList);
        records[3] = head(tiles, 45, 4, 250);
        // Tile set 2, width 3, height 2, followed by 3 * 2 = 6 cells. The cells hold 1 to 6 row by
        // row, so column 1 of row 1 is index 1 + 1 * 3 = 4 and holds 5.
        for (int32_t v : {2, 3, 2}) a.I32(v);
        cells = a.Here();
        for (uint32_t c = 1; c <= 6; ++c) a.U32(c);
        records[4] = head(0, 43, 9, 0);  // unknown type: no elements
        // Last: an instance list whose count runs past the end of the bytes.
        records[5] = head(0, 44, 2, 400);
        // A count of 1000 needs 4000 bytes of ids, while only 32 follow: one id, the layer count
        // and six offsets.
        a.I32(1000);
        a.I32(100009);
        list = a.Here();
        a.U32(6);
        for (uint32_t r : records) a.U32(r);
    }
};

bool SpriteSize(int32_t sprite, int32_t* width, int32_t* height)
{
    // Only sprite 3, the one the background record names, has a size. For others the outputs stay
    // untouched and the false result tells the caller not to use them.
    if (sprite != 3) return false;
    *width = 64;
    *height = 0;
    return true;
}

struct RoomLayerLoad : LayerWorld {
    LayerSpriteSizeFn savedSize = nullptr;
    void SetUp() override
    {
        LayerWorld::SetUp();
        // The size service is global, so the former one is kept and put back in TearDown;
        // otherwise later tests would run with this stand-alone function.
        savedSize = Layer_SetSpriteSizeService(SpriteSize);
    }
    void TearDown() override
    {
        Layer_SetSpriteSizeService(savedSize);
        LayerWorld::TearDown();  // frees the rooms' layers while the archive is there
        GameData_Free();
    }
};

TEST_F(RoomLayerLoad, ReadsEachLayerTypeIntoItsElements)
{
    LayerArchive bytes;
    uint8_t* base = GameData_TakeCopy(bytes.a.b.data(), bytes.a.b.size());
    ASSERT_NE(base, nullptr);
    CRoom* def = NewRoom();
    // The room size must be set before loading, because a stretched background gets its scale from
    // it while being read: 640 / 64 = 10.
    def->width = 640;
    def->height = 480;
    CLayerManager::LoadRoomLayers(def, base + bytes.list, base);

    // The records come as 300, 100, 200, 250, 0, 400 and are sorted on loading. The layers at 0
    // and 400 exist too, although no elements could be read for them.
    EXPECT_EQ(Depths(def), (std::vector<int32_t>{0, 100, 200, 250, 300, 400}));
    // The highest id in the records is 45. The counter has to move past it, or a layer created
    // later could share an id with a loaded one.
    EXPECT_GT(CLayerManager::NewLayerId(), 45);

    CLayer* bgLayer = CLayerManager::GetLayerFromName(def, "background");
    ASSERT_NE(bgLayer, nullptr);
    EXPECT_EQ(bgLayer->id, 40);
    EXPECT_TRUE(Archive_Contains(bgLayer->name));  // used in place
    EXPECT_EQ(bgLayer->xoffset, 1.0f);
    EXPECT_EQ(bgLayer->vspeed, -0.5f);
    EXPECT_TRUE(bgLayer->visible);
    ASSERT_EQ(bgLayer->elements.count, 1);
    const auto* bg = static_cast<const CLayerBackgroundElement*>(bgLayer->elements.head);
    ASSERT_EQ(bg->type, LAYER_ELEMENT_BACKGROUND);
    EXPECT_FALSE(bg->prepared);
    EXPECT_EQ(bg->name, bgLayer->name);
    EXPECT_TRUE(bg->data->visible);
    EXPECT_EQ(bg->data->index, 3);
    EXPECT_TRUE(bg->data->htiled);
    EXPECT_EQ(bg->data->xscale, 10.0f);  // 640 / 64
    EXPECT_EQ(bg->data->yscale, 1.0f);   // a height of 0 keeps the scale
    EXPECT_EQ(bg->data->blend, 0xffffffu);
    EXPECT_NEAR(bg->data->alpha, 128.0f / 255.0f, 1e-6);
    EXPECT_EQ(bg->data->imageSpeed, 15.0f);

    const CLayer* instLayer = CLayerManager::GetLayerFromID(def, 41);
    // Each id is added to the front, so the definition room holds the record's ids in reverse.
    EXPECT_EQ(InstanceIds(instLayer), (std::vector<int32_t>{100003, 100002, 100001}));
    EXPECT_EQ(CLayerManager::GetLayerOfInstance(def, 100002), 41);

    const CLayer* assetLayer = CLayerManager::GetLayerFromID(def, 42);
    ASSERT_EQ(assetLayer->elements.count, 3);
    // Tiles are read before sprites and each goes to the front, so the list is sprite, second
    // tile, first tile.
    const auto* spr = static_cast<const CLayerSpriteElement*>(assetLayer->elements.head);
    ASSERT_EQ(spr->type, LAYER_ELEMENT_SPRITE);
    EXPECT_STREQ(spr->name, "spr_tree");
    EXPECT_EQ(spr->sprite, 7);
    EXPECT_EQ(spr->x, 100.0f);
    EXPECT_EQ(spr->y, 200.0f);
    EXPECT_EQ(spr->xscale, 1.5f);
    EXPECT_EQ(spr->imageSpeed, 12.0f);
    EXPECT_EQ(spr->speedType, 1);
    EXPECT_EQ(spr->imageIndex, 2.0f);
    EXPECT_EQ(spr->angle, 45.0f);
    EXPECT_EQ(spr->blend, 0xabcdefu);
    EXPECT_NEAR(spr->alpha, 64.0f / 255.0f, 1e-6);
    const auto* tile2 = static_cast<const CLayerTileElement*>(spr->next);
    const auto* tile1 = static_cast<const CLayerTileElement*>(tile2->next);
    ASSERT_EQ(tile1->type, LAYER_ELEMENT_TILE);
    EXPECT_EQ(tile1->x, 10.0f);
    EXPECT_EQ(tile1->index, 4);
    EXPECT_EQ(tile1->xo, 1);
    EXPECT_EQ(tile1->yo, 2);
    EXPECT_EQ(tile1->w, 16);
    EXPECT_EQ(tile1->h, 8);
    EXPECT_EQ(tile1->yscale, 3.0f);
    EXPECT_EQ(tile1->blend, 0x00ff00u);
    EXPECT_EQ(tile1->alpha, 1.0f);
    EXPECT_TRUE(tile1->visible);
    EXPECT_EQ(tile1->name, nullptr);
    EXPECT_EQ(tile2->x, 30.0f);

    const CLayer* mapLayer = CLayerManager::GetLayerFromID(def, 45);
    const auto* map = static_cast<const CLayerTilemapElement*>(mapLayer->elements.head);
    ASSERT_EQ(map->type, LAYER_ELEMENT_TILEMAP);
    EXPECT_EQ(map->tileSet, 2);
    EXPECT_EQ(map->width, 3);
    EXPECT_EQ(map->height, 2);
    // The cells are used directly from the archive, without a copy. cellsOwned is false so that
    // returning the element does not free memory belonging to the archive.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(map->cells), base + bytes.cells);
    EXPECT_FALSE(map->cellsOwned);
    EXPECT_EQ(map->cells[1 + 1 * 3], 5u);
    EXPECT_EQ(map->name, mapLayer->name);

    EXPECT_EQ(CLayerManager::GetLayerFromID(def, 43)->elements.count, 0);
    // The one id that does fit is dropped as well: a count that overruns the bytes rejects the
    // whole list.
    EXPECT_EQ(CLayerManager::GetLayerFromID(def, 44)->elements.count, 0);

    // The run room holds them in the records' order; cells become its own.
    CRoom* run = NewRoom();
    CLayerManager::CopyLayers(run, def);
    // Loading reversed the order once and copying reverses it again, which restores 100001,
    // 100002, 100003. Changing just one of the two steps would break this.
    EXPECT_EQ(InstanceIds(CLayerManager::GetLayerFromID(run, 41)),
              (std::vector<int32_t>{100001, 100002, 100003}));
    const auto* runMap = static_cast<const CLayerTilemapElement*>(
        CLayerManager::GetLayerFromID(run, 45)->elements.head);
    EXPECT_TRUE(runMap->cellsOwned);
    EXPECT_NE(runMap->cells, map->cells);
    // A name inside the archive is shared by both rooms, whereas the private name in the earlier
    // copy test is duplicated.
    EXPECT_EQ(CLayerManager::GetLayerFromID(run, 40)->name, bgLayer->name);
}

TEST_F(RoomLayerLoad, ALayerListLongerThanTheBytesReadsNothing)
{
    LayerArchive bytes;
    // With four bytes per entry this count needs 0x40000000 * 4 = 2^32 bytes, which wraps to 0 in
    // 32 bits. A limit check must avoid that product to reject the list.
    bytes.a.Patch(bytes.list, 0x40000000u);
    uint8_t* base = GameData_TakeCopy(bytes.a.b.data(), bytes.a.b.size());
    CRoom* def = NewRoom();
    CLayerManager::LoadRoomLayers(def, base + bytes.list, base);
    EXPECT_EQ(def->layers.count, 0);
    // A null list or a null room makes the call do nothing, and the room stays empty.
    CLayerManager::LoadRoomLayers(def, nullptr, base);
    CLayerManager::LoadRoomLayers(nullptr, base + bytes.list, base);
    EXPECT_EQ(def->layers.count, 0);
}

}  // namespace
