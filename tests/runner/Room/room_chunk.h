// Hand-made "ROOM" chunks for the room tests: an archive "FORM" + one "ROOM"
// chunk whose room records, nested lists, strings and layer data all lie
// inside the chunk, described by RoomSpec. Also a header body that sets the
// archive header's version and major version, and a header body that holds
// a room order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Header.h"
#include "Room/Room_Run.h"
#include "runner/archive_bytes.h"

namespace room_test {

struct InstanceSpec {
    int32_t x = 0, y = 0, object = 0, id = 0, code = -1;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xffffffffu;
    float rotation = 0.0f;
    bool present = true;  // false: an empty slot in the list
};

struct TileSpec {
    int32_t x = 0, y = 0, background = 0, sourceX = 0, sourceY = 0, w = 16, h = 16, depth = 0, id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xffffffffu;
};

struct LayerSpec {
    std::string name = "layer";
    int32_t id = 0, type = 2, depth = 0;
    std::vector<uint32_t> data;  // the type data, word by word
};

struct RoomSpec {
    bool present = true;
    std::string name = "room";
    std::string caption;  // empty: none
    int32_t width = 640, height = 480, speed = 0, persistent = 0;
    uint32_t colour = 0;
    int32_t showColour = 1;
    int32_t creationCode = -1;
    uint16_t flags = 0;
    int16_t level = 2;
    std::vector<std::vector<int32_t>> backgrounds;  // ten words each
    std::vector<std::vector<int32_t>> views;        // fourteen words each
    std::vector<InstanceSpec> instances;
    std::vector<TileSpec> tiles;
    int32_t physics = 0;
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
    std::vector<LayerSpec> layers;
    // Overrides: a raw word for a record field (byte offset, value), written last.
    std::vector<std::pair<uint32_t, uint32_t>> patches;
};

using Bytes = ArchiveBytes;

// Where the records were written (archive offsets).
struct RoomPlaces {
    uint32_t record = 0;
    std::vector<uint32_t> instances;  // 0 for an empty slot
    std::vector<uint32_t> tiles;
};

struct RoomArchive {
    Bytes a;
    uint32_t body = 0;    // the chunk body's archive offset
    uint32_t length = 0;  // its length
    std::vector<RoomPlaces> places;
};

// With a header body, a "GEN8" chunk of it comes first.
inline RoomArchive BuildRooms(const std::vector<RoomSpec>& rooms, const std::vector<uint8_t>& header = {})
{
    RoomArchive out;
    Bytes& a = out.a;
    a.U32(Archive_Tag("FORM"));
    const uint32_t formLength = a.U32(0);
    if (!header.empty()) {
        a.U32(Archive_Tag("GEN8"));
        a.U32(static_cast<uint32_t>(header.size()));
        a.b.insert(a.b.end(), header.begin(), header.end());
    }
    a.U32(Archive_Tag("ROOM"));
    const uint32_t chunkLength = a.U32(0);
    out.body = a.Here();
    a.U32(static_cast<uint32_t>(rooms.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < rooms.size(); ++i) slots.push_back(a.U32(0));
    out.places.resize(rooms.size());

    // A list of n records, each written by fn; returns the list's offset.
    auto list = [&](size_t n, auto&& present, auto&& fn, std::vector<uint32_t>* where) {
        const uint32_t at = a.U32(static_cast<uint32_t>(n));
        std::vector<uint32_t> entries;
        for (size_t k = 0; k < n; ++k) entries.push_back(a.U32(0));
        for (size_t k = 0; k < n; ++k) {
            if (!present(k)) {
                if (where) where->push_back(0);
                continue;
            }
            const uint32_t record = a.Here();
            a.Patch(entries[k], record);
            if (where) where->push_back(record);
            fn(k);
        }
        return at;
    };
    auto always = [](size_t) { return true; };

    for (size_t i = 0; i < rooms.size(); ++i) {
        const RoomSpec& r = rooms[i];
        if (!r.present) continue;
        const uint32_t name = a.Str(r.name);
        const uint32_t caption = r.caption.empty() ? 0 : a.Str(r.caption);
        std::vector<uint32_t> layerNames;
        for (const LayerSpec& l : r.layers) layerNames.push_back(a.Str(l.name));
        const uint32_t record = a.Here();
        out.places[i].record = record;
        a.Patch(slots[i], record);
        a.U32(name);
        a.U32(caption);
        a.I32(r.width);
        a.I32(r.height);
        a.I32(r.speed);
        a.I32(r.persistent);
        a.U32(r.colour);
        a.I32(r.showColour);
        a.I32(r.creationCode);
        a.U32(static_cast<uint32_t>(r.flags) | static_cast<uint32_t>(static_cast<uint16_t>(r.level)) << 16);
        const uint32_t lists = a.Here();
        for (int k = 0; k < 4; ++k) a.U32(0);
        a.I32(r.physics);
        for (int k = 0; k < 4; ++k) a.U32(0);
        a.F32(r.gravityX);
        a.F32(r.gravityY);
        a.F32(r.pixelsToMetres);
        const uint32_t layersField = a.U32(0);

        a.Patch(lists, list(r.backgrounds.size(), always, [&](size_t k) {
                    for (int w = 0; w < 10; ++w) a.I32(w < static_cast<int>(r.backgrounds[k].size()) ? r.backgrounds[k][w] : 0);
                }, nullptr));
        a.Patch(lists + 4, list(r.views.size(), always, [&](size_t k) {
                    for (int w = 0; w < 14; ++w) a.I32(w < static_cast<int>(r.views[k].size()) ? r.views[k][w] : 0);
                }, nullptr));
        a.Patch(lists + 8, list(r.instances.size(), [&](size_t k) { return r.instances[k].present; },
                                [&](size_t k) {
                                    const InstanceSpec& s = r.instances[k];
                                    a.I32(s.x);
                                    a.I32(s.y);
                                    a.I32(s.object);
                                    a.I32(s.id);
                                    a.I32(s.code);
                                    a.F32(s.xscale);
                                    a.F32(s.yscale);
                                    a.U32(s.colour);
                                    a.F32(s.rotation);
                                }, &out.places[i].instances));
        a.Patch(lists + 12, list(r.tiles.size(), always, [&](size_t k) {
                    const TileSpec& t = r.tiles[k];
                    for (int32_t v : {t.x, t.y, t.background, t.sourceX, t.sourceY, t.w, t.h, t.depth, t.id}) a.I32(v);
                    a.F32(t.xscale);
                    a.F32(t.yscale);
                    a.U32(t.colour);
                }, &out.places[i].tiles));
        a.Patch(layersField, list(r.layers.size(), always, [&](size_t k) {
                    const LayerSpec& l = r.layers[k];
                    a.U32(layerNames[k]);
                    a.I32(l.id);
                    a.I32(l.type);
                    a.I32(l.depth);
                    for (int w = 0; w < 4; ++w) a.F32(0.0f);
                    a.I32(1);
                    for (uint32_t w : l.data) a.U32(w);
                }, nullptr));
        for (auto [offset, value] : r.patches) a.Patch(record + offset, value);
    }
    out.length = a.Here() - out.body;
    a.Patch(chunkLength, out.length);
    a.Patch(formLength, a.Here() - 8);
    return out;
}

// A header body of the version and major version (kept alive for the
// header, which points into it), pre-read as the archive's header.
inline void SetHeader(int version, uint32_t major)
{
    static uint8_t body[48];
    memset(body, 0, sizeof body);
    body[1] = static_cast<uint8_t>(version);
    memcpy(body + Gen8::kMajor, &major, 4);
    GEN8_PreRead(body, sizeof body);
}

// A header body of the version whose room order holds the rooms (at least
// minimum bytes long); length cut short when asked.
inline std::vector<uint8_t> OrderHeader(int version, const std::vector<int32_t>& order, uint32_t cut = 0,
                                        size_t minimum = 0)
{
    const uint32_t at = GEN8_RoomOrderOffset(version);
    std::vector<uint8_t> body(std::max(minimum, at + 4 + order.size() * 4), 0);
    body[1] = static_cast<uint8_t>(version);
    const auto n = static_cast<uint32_t>(order.size());
    memcpy(body.data() + at, &n, 4);
    for (size_t i = 0; i < order.size(); ++i) memcpy(body.data() + at + 4 + i * 4, &order[i], 4);
    if (cut) body.resize(body.size() - cut);
    return body;
}

}  // namespace room_test
