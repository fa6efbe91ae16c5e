// Stub sprites for the collision tests: each is drawn as rows of text ('X'
// solid, anything else empty), one block of rows per mask, and served
// through the collision sprite service. A sprite made without rows has no
// masks (its whole frame counts as solid).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Object/Object_Collision.h"

struct StubSprite {
    SpriteCollisionInfo info;
    std::vector<std::vector<uint8_t>> masks;
    std::vector<const uint8_t*> pointers;
};

inline std::map<int32_t, StubSprite>& StubSprites()
{
    static std::map<int32_t, StubSprite> sprites;
    return sprites;
}

inline bool GetStubSprite(int32_t index, SpriteCollisionInfo* out)
{
    auto it = StubSprites().find(index);
    if (it == StubSprites().end()) return false;
    StubSprite& s = it->second;
    *out = s.info;
    s.pointers.clear();
    for (const auto& m : s.masks) s.pointers.push_back(m.data());
    out->maskCount = static_cast<int32_t>(s.pointers.size());
    out->masks = s.pointers.empty() ? nullptr : s.pointers.data();
    return true;
}

struct SpriteLayout {
    int32_t width = 16;
    int32_t height = 16;
    int32_t originX = 0;
    int32_t originY = 0;
    bool precise = false;
    int32_t frames = 1;
    // Frame-pixel box; left -1 means the whole frame.
    CollisionBox bbox{-1, 0, 0, 0};
    // One entry per mask, each `height` rows of `width` characters.
    std::vector<std::vector<std::string>> masks;
    int32_t kind = 0;
};

// A sprite without masks.
inline SpriteLayout Plain(int32_t w, int32_t h, int32_t ox = 0, int32_t oy = 0, int32_t frames = 1)
{
    SpriteLayout s;
    s.width = w;
    s.height = h;
    s.originX = ox;
    s.originY = oy;
    s.frames = frames;
    return s;
}

// A precise sprite with masks.
inline SpriteLayout Precise(int32_t w, int32_t h, std::vector<std::vector<std::string>> masks,
                          int32_t ox = 0, int32_t oy = 0, int32_t frames = 1)
{
    SpriteLayout s = Plain(w, h, ox, oy, frames);
    s.precise = true;
    s.masks = std::move(masks);
    return s;
}

inline void AddStubSprite(int32_t index, const SpriteLayout& layout)
{
    StubSprite s;
    s.info.kind = layout.kind;
    s.info.frameCount = layout.frames;
    s.info.width = layout.width;
    s.info.height = layout.height;
    s.info.originX = layout.originX;
    s.info.originY = layout.originY;
    s.info.precise = layout.precise;
    s.info.bbox = layout.bbox.left < 0 ? CollisionBox{0, 0, layout.width - 1, layout.height - 1}
                                     : layout.bbox;
    for (const auto& rows : layout.masks) {
        std::vector<uint8_t> bytes(static_cast<size_t>(layout.width * layout.height), 0);
        for (size_t y = 0; y < rows.size() && y < static_cast<size_t>(layout.height); ++y)
            for (size_t x = 0; x < rows[y].size() && x < static_cast<size_t>(layout.width); ++x)
                bytes[y * static_cast<size_t>(layout.width) + x] = rows[y][x] == 'X' ? 1 : 0;
        s.masks.push_back(std::move(bytes));
    }
    StubSprites()[index] = std::move(s);
}

// The stub sprites' geometry generations (0 until a test raises one).
inline std::map<int32_t, uint32_t>& StubGenerations()
{
    static std::map<int32_t, uint32_t> generations;
    return generations;
}

inline uint32_t StubGeneration(int32_t index)
{
    auto it = StubGenerations().find(index);
    return it == StubGenerations().end() ? 0 : it->second;
}

// Installs the stub service for its lifetime, with no sprites at first.
struct StubSpriteService {
    StubSpriteService()
    {
        StubSprites().clear();
        StubGenerations().clear();
        Collision_SetSpriteServices({GetStubSprite, StubGeneration});
    }
    ~StubSpriteService()
    {
        Collision_SetSpriteServices({});
        StubSprites().clear();
    }
};
