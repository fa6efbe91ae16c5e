// The room encoder: the bytes of the "ROOM" chunk decoded by hand from the
// record layouts, the room order in the header, and the room statements of
// the description.
#include <cstring>

#include "Archive_Description.h"
#include "Archive_Rooms.h"
#include "Archive_TestSupport.h"

using namespace archive;
using namespace archive_test;

namespace {

// The 16 is 4 bytes each for the "FORM" tag, its length, the chunk's tag and the chunk's length.
// It fits only the first chunk, so the tests that use it build an archive by calling a single
// chunk writer.
constexpr uint32_t kChunkBody = 16;  // the first chunk's body: after "FORM", its length and the chunk header

// Reads an archive by offset; a read past the end fails the test.
struct Reader {
    // Held by reference, so the bytes must outlive the reader.
    const Bytes& b;
    uint32_t U(uint32_t at) const
    {
        // The sum is taken in 64 bits because a corrupt offset near 2^32 would wrap in 32 bits and
        // pass the check. The failure is non-fatal: the caller gets 0 and carries on, so one bad
        // offset may be followed by further mismatches.
        if (uint64_t{at} + 4 > b.size()) {
            ADD_FAILURE() << "reading past the end at " << at;
            return 0;
        }
        // Offsets here are absolute from the start of the archive, which is why values read from
        // the file can be passed straight back in as the next `at`.
        return Archive_U32(b.data() + at);
    }
    int32_t I(uint32_t at) const { return static_cast<int32_t>(U(at)); }
    float F(uint32_t at) const
    {
        const uint32_t bits = U(at);
        float v;
        // Copying the bits reinterprets the word as a float without breaking the aliasing rules.
        memcpy(&v, &bits, 4);
        return v;
    }
    uint16_t U16(uint32_t at) const { return static_cast<uint16_t>(U(at) & 0xffff); }
    // Takes the offset of the whole word, as U16 does, not that offset plus 2. Flags 5 and level 3
    // form the word 0x00030005, and both halves are read with the same `at`.
    int16_t I16(uint32_t at) const { return static_cast<int16_t>(U(at) >> 16); }  // the upper half of the word
    // The text a string reference at `at` points to; "<none>" for 0.
    std::string S(uint32_t at) const
    {
        // A reference points at the first character, and the length sits in the word just before
        // it. A reference of 1 to 3 makes `ref - 4` wrap to a huge offset, which U reports as a
        // failure.
        const uint32_t ref = U(at);
        if (ref == 0) return "<none>";
        const uint32_t size = U(ref - 4);
        if (uint64_t{ref} + size > b.size()) return "<outside>";
        return std::string(reinterpret_cast<const char*>(b.data() + ref), size);
    }
    // The offset in slot i of the list whose body lies at `list`.
    uint32_t Item(uint32_t list, uint32_t i) const { return U(list + 4 + 4 * i); }
};

// Every field away from its default, with distinct values, so that a value
// written to the wrong place shows.
RoomDesc FullRoom()
{
    // The tests compare against these values as literals and kRooms spells them out again as text,
    // so a change here has to be repeated in both.
    RoomDesc r;
    r.name = "rm_full";
    r.caption = "The Cave";
    r.width = 800;
    r.height = 600;
    r.speed = 30;
    r.persistent = 1;
    r.colour = 0x123456;
    r.showColour = 0;
    r.creationCode = 7;
    r.flags = 5;
    r.level = 3;
    r.backgrounds = {RoomBackgroundDesc{1, 2, 3, -4, 5, 6, 7, 8, -9, 10}};
    // Only view 2 is changed, so a view written to the wrong index shows up, and the other seven
    // still prove the defaults.
    r.views[2] = RoomViewDesc{1, 10, 20, 320, 240, 5, 6, 630, 470, 64, 48, 4, 9, 3};
    // The first instance stops after its id and so exercises the default code, scales, colour and
    // rotation; the second gives each of them.
    r.instances = {RoomInstanceDesc{16, 32, 0, 100001},
                   RoomInstanceDesc{48, 64, 1, 100002, 5, 2.0f, 0.5f, 0x80ff0000u, 45.0f}};
    r.tiles = {RoomTileDesc{1, 16, 2, 32, 48, 24, 8, 1000, 10000001, 3.0f, 2.0f, 0x7f00ff00u}};
    r.physics = 1;
    r.gravityX = 1.5f;
    r.gravityY = -3.0f;
    r.pixelsToMetres = 0.25f;

    RoomLayerDesc background;
    background.name = "Background";
    background.id = 1;
    background.type = kLayerBackground;
    background.depth = 100;
    background.x = 8.0f;
    background.y = -8.0f;
    background.hspeed = 0.5f;
    background.vspeed = -0.5f;
    background.visible = 0;
    // The first six values run 1 to 6 so that the layout test can check them in a loop as k + 1.
    background.background = LayerBackgroundDesc{1, 2, 3, 4, 5, 6, 0xff00ff00u, 1.0f, 30.0f, 7};
    RoomLayerDesc instances;
    instances.name = "Instances";
    instances.id = 2;
    instances.type = kLayerInstances;
    // The ids are in the opposite order to the room's own instance list, so a writer that copied
    // that order instead of the layer's would be caught.
    instances.instances = {100002, 100001};
    RoomLayerDesc assets;
    assets.name = "Assets";
    assets.id = 3;
    assets.type = kLayerAssets;
    assets.depth = -100;
    assets.tiles = {RoomTileDesc{2, 3, 4, 5, 6, 7, 8, 9, 10, 0.5f, 0.25f, 0x40302010u}};
    assets.sprites = {LayerSpriteDesc{"graphic_1", 4, 100, 200, 1.5f, 2.5f, 0xff0000ffu, 2.0f, 1, 3.0f, 90.0f}};
    RoomLayerDesc tilemap;
    tilemap.name = "Tiles";
    tilemap.id = 4;
    tilemap.type = kLayerTilemap;
    tilemap.depth = 50;
    // Three columns by two rows, stored row by row: the first row is 0, 1, 2 and the second
    // 0x10000003, 0, 0x80000005. The high bits show that a cell is written as a whole word, not
    // just its low part.
    tilemap.tilemap = LayerTilemapDesc{1, 3, 2, {0, 1, 2, 0x10000003u, 0, 0x80000005u}};
    // The order is relied on elsewhere: the layout test reads the layers as l0 to l3, and the cell
    // count test takes the tilemap from index 3.
    r.layers = {background, instances, assets, tilemap};
    return r;
}

RoomDesc SmallRoom()
{
    // Everything but the name stays at its default, which lets the layout test pin down what an
    // untouched room writes.
    RoomDesc r;
    r.name = "rm_small";
    return r;
}

// Follows the offsets through the chunk in the order the data lies. Besides the values, it checks
// that each block starts exactly where the one before ends, so a record of the wrong size or a
// stray gap fails even when its fields are right.
TEST(RoomEncoder, RecordsLieWhereTheLayoutSays)
{
    // The missing room in the middle must keep its slot, so that the room after it is still number
    // 2.
    const std::vector<std::optional<RoomDesc>> rooms = {FullRoom(), std::nullopt, SmallRoom()};
    const Bytes bytes = Build([&](Writer& w) { WriteRooms(w, rooms, 15); });
    const Reader r{bytes};
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 8), 4), "ROOM");
    ASSERT_EQ(r.U(kChunkBody), 3u);
    EXPECT_EQ(r.Item(kChunkBody, 1), 0u);  // the empty slot

    // The room record.
    const uint32_t room = r.Item(kChunkBody, 0);
    EXPECT_EQ(r.S(room + 0), "rm_full");
    EXPECT_EQ(r.S(room + 4), "The Cave");
    EXPECT_EQ(r.I(room + 8), 800);
    EXPECT_EQ(r.I(room + 12), 600);
    EXPECT_EQ(r.I(room + 16), 30);
    EXPECT_EQ(r.I(room + 20), 1);
    EXPECT_EQ(r.U(room + 24), 0x123456u);
    EXPECT_EQ(r.I(room + 28), 0);
    EXPECT_EQ(r.I(room + 32), 7);
    EXPECT_EQ(r.U16(room + 36), 5);
    EXPECT_EQ(r.I16(room + 36), 3);
    EXPECT_EQ(r.I(room + 56), 1);
    // Four words between the physics flag and the gravity that stay zero even in a room with its
    // fields filled in.
    for (uint32_t at = 60; at < 76; at += 4) EXPECT_EQ(r.U(room + at), 0u) << at;
    EXPECT_EQ(r.F(room + 76), 1.5f);
    EXPECT_EQ(r.F(room + 80), -3.0f);
    EXPECT_EQ(r.F(room + 84), 0.25f);
    // The record is 92 bytes: its first list follows it.
    const uint32_t backgrounds = r.U(room + 40), views = r.U(room + 44), instances = r.U(room + 48),
                   tiles = r.U(room + 52), layers = r.U(room + 88);
    // The layer list's offset at 88 is the record's last word, which gives 88 + 4 = 92.
    EXPECT_EQ(backgrounds, room + 92);

    // Legacy backgrounds: ten words.
    ASSERT_EQ(r.U(backgrounds), 1u);
    const uint32_t bg = r.Item(backgrounds, 0);
    const int32_t bgWords[] = {1, 2, 3, -4, 5, 6, 7, 8, -9, 10};
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(r.I(bg + 4 * k), bgWords[k]) << k;
    EXPECT_EQ(views, bg + 40);

    // Views: fourteen words, eight of them; the untouched ones carry the defaults.
    ASSERT_EQ(r.U(views), 8u);
    const int32_t given[] = {1, 10, 20, 320, 240, 5, 6, 630, 470, 64, 48, 4, 9, 3};
    const int32_t usual[] = {0, 0, 0, 640, 480, 0, 0, 640, 480, 32, 32, -1, -1, -1};
    for (uint32_t v = 0; v < 8; ++v) {
        const uint32_t view = r.Item(views, v);
        // The stride is 14 words of 4 bytes, 56 in all, with the views packed back to back.
        EXPECT_EQ(view, r.Item(views, 0) + 56 * v);
        for (uint32_t k = 0; k < 14; ++k) EXPECT_EQ(r.I(view + 4 * k), v == 2 ? given[k] : usual[k]) << v << " " << k;
    }

    // Instances: 36 bytes each.
    ASSERT_EQ(r.U(instances), 2u);
    const uint32_t first = r.Item(instances, 0), second = r.Item(instances, 1);
    EXPECT_EQ(second, first + 36);
    EXPECT_EQ(r.I(first + 16), -1);  // no creation code
    EXPECT_EQ(r.F(first + 20), 1.0f);
    EXPECT_EQ(r.U(first + 28), 0xffffffffu);
    EXPECT_EQ(r.I(second + 0), 48);
    EXPECT_EQ(r.I(second + 4), 64);
    EXPECT_EQ(r.I(second + 8), 1);
    EXPECT_EQ(r.I(second + 12), 100002);
    EXPECT_EQ(r.I(second + 16), 5);
    EXPECT_EQ(r.F(second + 20), 2.0f);
    EXPECT_EQ(r.F(second + 24), 0.5f);
    EXPECT_EQ(r.U(second + 28), 0x80ff0000u);
    EXPECT_EQ(r.F(second + 32), 45.0f);

    // Tiles: 48 bytes.
    ASSERT_EQ(r.U(tiles), 1u);
    const uint32_t tile = r.Item(tiles, 0);
    const int32_t tileWords[] = {1, 16, 2, 32, 48, 24, 8, 1000, 10000001};
    // Nine integer words fill bytes 0 to 35; two floats and the colour follow at 36, 40 and 44,
    // making 48.
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(r.I(tile + 4 * k), tileWords[k]) << k;
    EXPECT_EQ(r.F(tile + 36), 3.0f);
    EXPECT_EQ(r.F(tile + 40), 2.0f);
    EXPECT_EQ(r.U(tile + 44), 0x7f00ff00u);
    EXPECT_EQ(layers, tile + 48);

    // Layers: the 36-byte record, then the type data.
    ASSERT_EQ(r.U(layers), 4u);
    const uint32_t l0 = r.Item(layers, 0), l1 = r.Item(layers, 1), l2 = r.Item(layers, 2), l3 = r.Item(layers, 3);
    EXPECT_EQ(r.S(l0), "Background");
    EXPECT_EQ(r.I(l0 + 4), 1);
    // The layer types are compared with plain numbers, here and for the other three layers, not
    // with the kLayer constants. Renumbering a constant would change the file format, and this way
    // it fails.
    EXPECT_EQ(r.I(l0 + 8), 1);
    EXPECT_EQ(r.I(l0 + 12), 100);
    EXPECT_EQ(r.F(l0 + 16), 8.0f);
    EXPECT_EQ(r.F(l0 + 20), -8.0f);
    EXPECT_EQ(r.F(l0 + 24), 0.5f);
    EXPECT_EQ(r.F(l0 + 28), -0.5f);
    EXPECT_EQ(r.I(l0 + 32), 0);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(r.I(l0 + 36 + 4 * k), static_cast<int32_t>(k + 1)) << k;
    EXPECT_EQ(r.U(l0 + 60), 0xff00ff00u);
    EXPECT_EQ(r.F(l0 + 64), 1.0f);
    EXPECT_EQ(r.F(l0 + 68), 30.0f);
    EXPECT_EQ(r.I(l0 + 72), 7);
    // 36 bytes of common record and ten words of background data make 76.
    EXPECT_EQ(l1, l0 + 76);

    EXPECT_EQ(r.S(l1), "Instances");
    EXPECT_EQ(r.I(l1 + 8), 2);
    EXPECT_EQ(r.I(l1 + 32), 1);  // visible unless told
    // The ids follow the count directly, with no offsets between, so Item must not be used on this
    // list. The layer takes 36 + 4 + 2 * 4 = 48 bytes.
    EXPECT_EQ(r.U(l1 + 36), 2u);
    EXPECT_EQ(r.I(l1 + 40), 100002);
    EXPECT_EQ(r.I(l1 + 44), 100001);
    EXPECT_EQ(l2, l1 + 48);

    EXPECT_EQ(r.S(l2), "Assets");
    EXPECT_EQ(r.I(l2 + 8), 3);
    // An assets layer holds two offsets, to a tile list and a sprite list. Both lists lie before
    // the next layer, which is why l3 is found right after the 44-byte sprite.
    const uint32_t assetTiles = r.U(l2 + 36), sprites = r.U(l2 + 40);
    ASSERT_EQ(r.U(assetTiles), 1u);
    const uint32_t assetTile = r.Item(assetTiles, 0);
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(r.I(assetTile + 4 * k), static_cast<int32_t>(k + 2)) << k;
    EXPECT_EQ(r.F(assetTile + 36), 0.5f);
    EXPECT_EQ(r.U(assetTile + 44), 0x40302010u);
    ASSERT_EQ(r.U(sprites), 1u);
    const uint32_t sprite = r.Item(sprites, 0);
    EXPECT_EQ(r.S(sprite), "graphic_1");
    EXPECT_EQ(r.I(sprite + 4), 4);
    EXPECT_EQ(r.I(sprite + 8), 100);
    EXPECT_EQ(r.I(sprite + 12), 200);
    EXPECT_EQ(r.F(sprite + 16), 1.5f);
    EXPECT_EQ(r.F(sprite + 20), 2.5f);
    EXPECT_EQ(r.U(sprite + 24), 0xff0000ffu);
    EXPECT_EQ(r.F(sprite + 28), 2.0f);
    EXPECT_EQ(r.I(sprite + 32), 1);
    EXPECT_EQ(r.F(sprite + 36), 3.0f);
    EXPECT_EQ(r.F(sprite + 40), 90.0f);
    EXPECT_EQ(l3, sprite + 44);

    EXPECT_EQ(r.S(l3), "Tiles");
    EXPECT_EQ(r.I(l3 + 8), 4);
    EXPECT_EQ(r.I(l3 + 36), 1);
    EXPECT_EQ(r.I(l3 + 40), 3);
    EXPECT_EQ(r.I(l3 + 44), 2);
    // A cell's index is x + y * columns, so (0, 1) is 0 + 1 * 3 = 3.
    EXPECT_EQ(r.U(l3 + 48 + 4 * (0 + 1 * 3)), 0x10000003u);  // cell (0, 1)
    EXPECT_EQ(r.U(l3 + 48 + 4 * 5), 0x80000005u);

    // A room of defaults: no caption, no backgrounds, instances, tiles or layers.
    const uint32_t small = r.Item(kChunkBody, 2);
    // The room follows the sixth and last tilemap cell directly, so the empty slot between the two
    // rooms takes no bytes in the body.
    EXPECT_EQ(small, l3 + 48 + 4 * 6);
    EXPECT_EQ(r.S(small), "rm_small");
    EXPECT_EQ(r.S(small + 4), "<none>");
    const int32_t defaults[] = {640, 480, 0, 0, 0xc0c0c0, 1, -1};
    for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(r.I(small + 8 + 4 * k), defaults[k]) << k;
    EXPECT_EQ(r.U16(small + 36), 0);
    EXPECT_EQ(r.I16(small + 36), 2);
    // An empty list still has an offset, which leads to a count word of 0. An offset of 0 would
    // fail here, since the word at 0 is the "FORM" tag.
    for (uint32_t field : {40u, 48u, 52u, 88u}) EXPECT_EQ(r.U(r.U(small + field)), 0u) << field;
    EXPECT_EQ(r.U(r.U(small + 44)), 8u);
    EXPECT_EQ(r.I(small + 56), 0);
}

TEST(RoomEncoder, TilemapCellsMustFillTheMap)
{
    RoomDesc room = FullRoom();
    // Leaves five cells for a map of 3 x 2, which the writer must refuse.
    room.layers[3].tilemap.cells.pop_back();
    Writer w;
    EXPECT_THROW(WriteRooms(w, {room}, 15), WriterError);
}

// The room order's count word and indices sit where the header version puts them.
TEST(RoomEncoder, RoomOrderFollowsTheHeaderVersion)
{
    const struct {
        int version;
        uint32_t countAt;
    } cases[] = {{15, 128}, {14, 128}, {13, 124}, {12, 120}, {11, 112}, {10, 104}, {9, 100}, {8, 100}};  // below 8 the writer refuses a room order
    for (const auto& c : cases) {
        HeaderDesc header;
        header.version = static_cast<uint8_t>(c.version);
        // Out of numeric order and with a 0 in the middle, so sorting the indices or stopping at a
        // zero would show. Only the header is written, so no rooms need to exist behind them.
        header.roomOrder = {5, 0, 3};
        header.projectName = "project";
        const Bytes bytes = Build([&](Writer& w) { WriteHeader(w, header); });
        const Reader r{bytes};
        // The table's offsets count from the chunk body: for version 15 the count is at 16 + 128 =
        // 144 and the indices at 148, 152 and 156.
        const uint32_t at = kChunkBody + c.countAt;
        EXPECT_EQ(r.U(at), 3u) << c.version;
        EXPECT_EQ(r.I(at + 4), 5) << c.version;
        EXPECT_EQ(r.I(at + 8), 0) << c.version;
        EXPECT_EQ(r.I(at + 12), 3) << c.version;
        if (c.version >= 14) {
            // The 12 is the three room indices, so this position moves with the length of the
            // order. The 44 is the count word and 40 further bytes.
            EXPECT_EQ(r.F(at + 44 + 12), 60.0f) << c.version;  // the game speed
        }
    }
}

// The text twin of FullRoom, an empty slot and SmallRoom. Statements about a room or a layer apply
// to the nearest one above them, so their order matters.
const char kRooms[] = R"(header version 15
header room 2 0
object obj_a
room rm_full caption "The Cave" width 800 height 600 speed 30 persistent 1 colour 0x123456 showcolour 0 code 7 flags 5 level 3 physics 1 gravityx 1.5 gravityy -3 scale 0.25
roombackground visible 1 foreground 2 index 3 x -4 y 5 htiled 6 vtiled 7 hspeed 8 vspeed -9 stretch 10
roomview 2 enabled 1 x 10 y 20 w 320 h 240 px 5 py 6 pw 630 ph 470 hborder 64 vborder 48 hspeed 4 vspeed 9 object 3
instance 16 32 0 100001
instance 48 64 1 100002 code 5 xscale 2 yscale 0.5 colour 0x80ff0000 rotation 45
tile 1 16 2 32 48 24 8 1000 10000001 xscale 3 yscale 2 colour 0x7f00ff00
layer Background 1 background 100 x 8 y -8 hspeed 0.5 vspeed -0.5 visible 0
layerbackground visible 1 foreground 2 sprite 3 htiled 4 vtiled 5 stretch 6 colour 0xff00ff00 frame 1 speed 30 speedtype 7
layer Instances 2 instances 0
layerinstances 100002 100001
layer Assets 3 assets -100
layertile 2 3 4 5 6 7 8 9 10 xscale 0.5 yscale 0.25 colour 0x40302010
layersprite graphic_1 4 100 200 xscale 1.5 yscale 2.5 colour 0xff0000ff speed 2 speedtype 1 frame 3 rotation 90
layer Tiles 4 tilemap 50
layertilemap 1 3 2  0 1 2  0x10000003 0 0x80000005
room empty
room rm_small
roomviews 1
)";

// Builds the same archive twice, once from text and once from structs, and needs the bytes to be
// equal, so a key parsed into the wrong field shows without any offsets being spelled out.
TEST(RoomDescription, StatementsWriteWhatTheStructsWrite)
{
    const Description parsed = ParseDescription(kRooms, ".");

    Description made;
    made.header.emplace();
    // The rest of the header keeps its defaults, so the comparison also relies on these agreeing
    // with the version 15 given in the text.
    made.header->roomOrder = {2, 0};
    made.objects.emplace();
    made.objects->emplace_back(ObjectDesc{});
    made.objects->back()->name = "obj_a";
    RoomDesc small = SmallRoom();
    // Matches "roomviews 1", which cuts the default eight views to one.
    small.views.resize(1);
    made.rooms = std::vector<std::optional<RoomDesc>>{FullRoom(), std::nullopt, small};

    const Bytes bytes = BuildArchive(parsed);
    EXPECT_TRUE(bytes == BuildArchive(made));  // compared whole, not printed byte by byte
    ASSERT_EQ(ValidationMessage(bytes), "");
    std::vector<std::string> tags;
    // Starts after "FORM" and its length, then steps over each chunk by its 8-byte header plus the
    // length stored in it.
    for (size_t pos = 8; pos + 8 <= bytes.size(); pos += 8 + Archive_U32(bytes.data() + pos + 4))
        tags.emplace_back(reinterpret_cast<const char*>(bytes.data() + pos), 4);
    EXPECT_EQ(tags, (std::vector<std::string>{"GEN8", "OBJT", "ROOM", "STRG"}));

    // The room texts are in the table when the rooms come after it.
    Description late = parsed;
    // With STRG ahead of ROOM, the room texts have to be collected before the rooms themselves are
    // written. Only the absence of an exception is checked, not the bytes.
    late.order = {"GEN8", "STRG", "ROOM"};
    EXPECT_NO_THROW(BuildArchive(late));
}

TEST(RoomDescription, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message is only the beginning of the expected text. Views count from 0, so 8 is the
    // first index refused by default and 2 the first after "roomviews 2".
    const Case cases[] = {
        {"instance 1 2 0 100\n", "line 1: instance needs a room above it"},
        {"room empty\ntile 0 0 0 0 0 16 16 0 1\n", "line 2: tile needs a room above it"},
        {"room r\nroomview 8 enabled 1\n", "line 2: roomview: the room has 8 views"},
        {"room r\nroomviews 2\nroomview 2 x 1\n", "line 3: roomview: the room has 2 views"},
        {"room r depth 3\n", "line 1: unknown room key \"depth\""},
        {"room r width\n", "line 1: room: a key has no value"},
        {"room r\ninstance 1 2 0\n", "line 2: usage: instance"},
        {"room r\nlayer L 1 background 0\nlayerinstances 5\n", "line 3: layerinstances needs an instances layer"},
        {"room r\nlayersprite s 0 0 0\n", "line 2: layersprite needs an assets layer"},
        {"room r\nlayer L 1 tilemap 0\nlayertilemap 0 2 2 1 2 3\n", "line 3: layertilemap: 2 x 2 cells take 4"},
        {"room r\nlayer L 1 sideways 0\n", "line 2: \"sideways\" is not a number"},
    };
    for (const Case& c : cases) {
        try {
            ParseDescription(c.text, ".");
            // Reached only when the parser accepts the bad text; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const WriterError& e) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test: the wording after the given part may change freely, the line number may not.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
