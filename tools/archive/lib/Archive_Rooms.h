// Encoder of the room definitions ("ROOM"), in the record form the runner's
// room reader takes.
//
// A room record is 92 bytes: name, caption, the settings, five references to
// lists (legacy backgrounds, views, instances, tiles, layers) and the physics
// settings. Each list is a count and one archive offset per record; the
// records follow their list. A layer record (36 bytes) is followed by the
// data of its type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Archive_Writer.h"

namespace archive {

// A legacy background slot (40 bytes).
struct RoomBackgroundDesc {
    int32_t visible = 0;
    int32_t foreground = 0;
    int32_t index = -1;
    int32_t x = 0;
    int32_t y = 0;
    int32_t htiled = 0;
    int32_t vtiled = 0;
    int32_t hspeed = 0;
    int32_t vspeed = 0;
    int32_t stretch = 0;
};

// A view (56 bytes).
struct RoomViewDesc {
    int32_t enabled = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 640;
    int32_t height = 480;
    int32_t portX = 0;
    int32_t portY = 0;
    int32_t portWidth = 640;
    int32_t portHeight = 480;
    int32_t hborder = 32;
    int32_t vborder = 32;
    int32_t hspeed = -1;
    int32_t vspeed = -1;
    int32_t object = -1;
};

// A placed instance (36 bytes).
struct RoomInstanceDesc {
    int32_t x = 0;
    int32_t y = 0;
    int32_t object = 0;
    int32_t id = 0;
    int32_t creationCode = -1;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t colour = 0xffffffffu;  // low 24 bits blend, top byte alpha
    float rotation = 0.0f;
};

// A legacy tile (48 bytes); also the tiles of an assets layer.
struct RoomTileDesc {
    int32_t x = 0;
    int32_t y = 0;
    int32_t background = 0;
    int32_t sourceX = 0;
    int32_t sourceY = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t id = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t colour = 0xffffffffu;
};

// The data of a background layer (40 bytes).
struct LayerBackgroundDesc {
    int32_t visible = 1;
    int32_t foreground = 0;
    int32_t sprite = -1;
    int32_t htiled = 0;
    int32_t vtiled = 0;
    int32_t stretch = 0;
    uint32_t colour = 0xffffffffu;
    float firstFrame = 0.0f;
    float animationSpeed = 15.0f;
    int32_t speedType = 0;  // 0 frames per second, 1 frames per game step
};

// A sprite of an assets layer (44 bytes).
struct LayerSpriteDesc {
    std::string name;
    int32_t sprite = -1;
    int32_t x = 0;
    int32_t y = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t colour = 0xffffffffu;
    float animationSpeed = 1.0f;
    int32_t speedType = 0;
    float imageIndex = 0.0f;
    float rotation = 0.0f;
};

// The data of a tilemap layer: width x height cells, row by row.
struct LayerTilemapDesc {
    int32_t tileSet = -1;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> cells;
};

enum RoomLayerType : int32_t {
    kLayerBackground = 1,
    kLayerInstances = 2,
    kLayerAssets = 3,
    kLayerTilemap = 4,
};

// A layer: the 36-byte record, then the data of its type (only the part its
// type names is written; a type outside 1 to 4 has no data).
struct RoomLayerDesc {
    std::string name;
    int32_t id = 0;
    int32_t type = kLayerInstances;
    int32_t depth = 0;
    float x = 0.0f;
    float y = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    int32_t visible = 1;
    LayerBackgroundDesc background;         // type 1
    std::vector<int32_t> instances;         // type 2: ids of the room's instances
    std::vector<RoomTileDesc> tiles;        // type 3
    std::vector<LayerSpriteDesc> sprites;   // type 3
    LayerTilemapDesc tilemap;               // type 4
};

constexpr int kRoomDefaultViews = 8;

struct RoomDesc {
    std::string name;
    std::optional<std::string> caption;
    int32_t width = 640;
    int32_t height = 480;
    int32_t speed = 0;
    int32_t persistent = 0;
    uint32_t colour = 0xc0c0c0u;
    int32_t showColour = 1;
    int32_t creationCode = -1;  // code unit, -1 none
    uint16_t flags = 0;         // bit 0 views enabled, bit 1 clear view background, bit 2 keep the display
    int16_t level = 2;          // layers are read above 1
    std::vector<RoomBackgroundDesc> backgrounds;
    std::vector<RoomViewDesc> views = std::vector<RoomViewDesc>(kRoomDefaultViews);
    std::vector<RoomInstanceDesc> instances;
    std::vector<RoomTileDesc> tiles;
    int32_t physics = 0;
    float gravityX = 0.0f;
    float gravityY = 10.0f;
    float pixelsToMetres = 0.1f;
    std::vector<RoomLayerDesc> layers;
};

// An empty optional is an empty slot that keeps its index. The record has
// the same layout in every version (readers skip the physics settings below
// version 6); the version is taken like the other asset encoders take it.
void WriteRooms(Writer& w, const std::vector<std::optional<RoomDesc>>& rooms, int version);

}  // namespace archive
