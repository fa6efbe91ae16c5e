/*
 * Writes each room as a fixed record followed by its lists, with labels as forward references: a
 * label is created, its reference goes into the fixed part, and the label is placed where the list
 * starts. WriteRooms walks the slots, WriteRoom lays out one room and WriteLayer adds the data a
 * layer's type needs. The order of the writer calls is the format itself, so moving, adding or
 * dropping one shifts what a reader finds after it.
 */
#include "Archive_Rooms.h"

namespace archive {

namespace {

constexpr uint32_t kReservedPhysicsBytes = 16;

// A list whose records are written by write(i), each after its label.
template <class T, class Fn>
void RecordList(Writer& w, const std::vector<T>& records, Fn write)
{
    w.ListOf(records.size(), [](size_t) { return true; }, [&](size_t i) { write(records[i]); });
}

// Shared by a room's legacy tiles and the tiles of an assets layer, so a change here alters both.
// Twelve four-byte words make the 48-byte record.
void WriteTile(Writer& w, const RoomTileDesc& t)
{
    w.I32(t.x);
    w.I32(t.y);
    w.I32(t.background);
    w.I32(t.sourceX);
    w.I32(t.sourceY);
    w.I32(t.width);
    w.I32(t.height);
    w.I32(t.depth);
    w.I32(t.id);
    w.F32(t.xscale);
    w.F32(t.yscale);
    w.U32(t.colour);
}

void WriteSprite(Writer& w, const LayerSpriteDesc& s)
{
    w.Str(s.name);
    w.I32(s.sprite);
    w.I32(s.x);
    w.I32(s.y);
    w.F32(s.xscale);
    w.F32(s.yscale);
    w.U32(s.colour);
    w.F32(s.animationSpeed);
    w.I32(s.speedType);
    w.F32(s.imageIndex);
    w.F32(s.rotation);
}

void WriteLayer(Writer& w, const RoomDesc& room, const RoomLayerDesc& l)
{
    w.Str(l.name);
    w.I32(l.id);
    w.I32(l.type);
    w.I32(l.depth);
    w.F32(l.x);
    w.F32(l.y);
    w.F32(l.hspeed);
    w.F32(l.vspeed);
    w.I32(l.visible);
    switch (l.type) {
    case kLayerBackground: {
        const LayerBackgroundDesc& b = l.background;
        w.I32(b.visible);
        w.I32(b.foreground);
        w.I32(b.sprite);
        w.I32(b.htiled);
        w.I32(b.vtiled);
        w.I32(b.stretch);
        w.U32(b.colour);
        w.F32(b.firstFrame);
        w.F32(b.animationSpeed);
        w.I32(b.speedType);
        break;
    }
    case kLayerInstances:
        w.Count(static_cast<uint32_t>(l.instances.size()));
        for (int32_t id : l.instances) w.I32(id);
        break;
    case kLayerAssets: {
        // Both references are written before either list, so the second can be found without
        // knowing the first one's length. Each label is placed directly before its list.
        const Label tiles = w.NewLabel();
        const Label sprites = w.NewLabel();
        w.Ref(tiles);
        w.Ref(sprites);
        w.Place(tiles);
        RecordList(w, l.tiles, [&](const RoomTileDesc& t) { WriteTile(w, t); });
        w.Place(sprites);
        RecordList(w, l.sprites, [&](const LayerSpriteDesc& s) { WriteSprite(w, s); });
        break;
    }
    case kLayerTilemap: {
        const LayerTilemapDesc& m = l.tilemap;
        // Negative sides are refused before the casts, which would turn them into huge counts. The
        // product is taken in 64 bits: in 32 bits, 65536 x 65536 would wrap to 0 and match an
        // empty cell list.
        if (m.width < 0 || m.height < 0 ||
            static_cast<uint64_t>(m.width) * static_cast<uint64_t>(m.height) != m.cells.size())
            throw WriterError("room \"" + room.name + "\", layer \"" + l.name + "\": a tilemap of " +
                              std::to_string(m.width) + " x " + std::to_string(m.height) + " cells has " +
                              std::to_string(m.cells.size()));
        w.I32(m.tileSet);
        w.I32(m.width);
        w.I32(m.height);
        for (uint32_t cell : m.cells) w.U32(cell);
        break;
    }
    default:
        break;  // no type data
    }
}

void WriteRoom(Writer& w, const RoomDesc& r)
{
    const Label backgrounds = w.NewLabel();
    const Label views = w.NewLabel();
    const Label instances = w.NewLabel();
    const Label tiles = w.NewLabel();
    const Label layers = w.NewLabel();

    // The fixed part (92 bytes).
    w.Str(r.name);
    w.StrOrNone(r.caption ? &*r.caption : nullptr);
    w.I32(r.width);
    w.I32(r.height);
    w.I32(r.speed);
    w.I32(r.persistent);
    w.U32(r.colour);
    w.I32(r.showColour);
    w.I32(r.creationCode);
    w.U16(r.flags);
    // The cast keeps the bit pattern, so -1 is written as 0xffff. The layer list below is written
    // whatever the level is.
    w.U16(static_cast<uint16_t>(r.level));
    w.Ref(backgrounds);
    w.Ref(views);
    w.Ref(instances);
    w.Ref(tiles);
    w.I32(r.physics);
    // These bytes keep the gravity settings at their place. The fixed part adds up as nine words
    // (36), flags and level (4), four references (16), physics (4), this gap (16), three floats
    // (12) and the layer reference (4): 92 bytes.
    w.Zeros(kReservedPhysicsBytes);
    w.F32(r.gravityX);
    w.F32(r.gravityY);
    w.F32(r.pixelsToMetres);
    w.Ref(layers);

    // The lists, each followed by its records.
    w.Place(backgrounds);
    // A braced list has a single element type, so all ten fields must stay int32_t. Their order
    // here is the record's layout.
    RecordList(w, r.backgrounds, [&](const RoomBackgroundDesc& b) {
        for (int32_t v : {b.visible, b.foreground, b.index, b.x, b.y, b.htiled, b.vtiled, b.hspeed, b.vspeed,
                          b.stretch})
            w.I32(v);
    });
    w.Place(views);
    RecordList(w, r.views, [&](const RoomViewDesc& v) {
        for (int32_t word : {v.enabled, v.x, v.y, v.width, v.height, v.portX, v.portY, v.portWidth, v.portHeight,
                             v.hborder, v.vborder, v.hspeed, v.vspeed, v.object})
            w.I32(word);
    });
    w.Place(instances);
    RecordList(w, r.instances, [&](const RoomInstanceDesc& i) {
        w.I32(i.x);
        w.I32(i.y);
        w.I32(i.object);
        w.I32(i.id);
        w.I32(i.creationCode);
        w.F32(i.xscale);
        w.F32(i.yscale);
        w.U32(i.colour);
        w.F32(i.rotation);
    });
    w.Place(tiles);
    RecordList(w, r.tiles, [&](const RoomTileDesc& t) { WriteTile(w, t); });
    w.Place(layers);
    RecordList(w, r.layers, [&](const RoomLayerDesc& l) { WriteLayer(w, r, l); });
}

}  // namespace

void WriteRooms(Writer& w, const std::vector<std::optional<RoomDesc>>& rooms, int /*version*/)
{
    w.BeginChunk("ROOM");
    // The second callback dereferences the optional, so it depends on the first one to keep empty
    // slots away from it.
    w.ListOf(
        rooms.size(), [&](size_t i) { return rooms[i].has_value(); }, [&](size_t i) { WriteRoom(w, *rooms[i]); });
    w.EndChunk();
}

}  // namespace archive
