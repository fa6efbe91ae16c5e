// A tile set for the tilemap tests: a small archive (made the current one)
// holding one page entry and one background record with a tile-set layout,
// read into a new background. Tile ids are 0, 1, 2 ... (tile index i shows
// image tile i: column i % columns, row i / columns).
#pragma once

#include <cstring>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Format.h"
#include "Background/Background_Main.h"
#include "runner/archive_bytes.h"

struct TilesetArchive {
    int32_t index = -1;

    // entry: the page entry the background draws from (null: none).
    int32_t Make(int32_t tileWidth, int32_t tileHeight, int32_t columns, int32_t tileCount,
                 const TPAG_ENTRY* entry = nullptr)
    {
        ArchiveBytes a;
        a.U32(0x4d524f46);  // "FORM"
        a.U32(0);
        const uint32_t entryAt = a.Here();
        TPAG_ENTRY e{};
        if (entry) e = *entry;
        for (size_t i = 0; i < sizeof e; ++i) a.b.push_back(reinterpret_cast<const uint8_t*>(&e)[i]);
        while (a.b.size() % 8) a.b.push_back(0);
        const uint32_t record = a.Here();
        for (uint32_t v : {0u, 0u, 0u, 0u, entry ? entryAt : 0u, 2u}) a.U32(v);
        for (int32_t v : {tileWidth, tileHeight, 0, 0, columns, 1, tileCount, 0}) a.I32(v);
        a.U32(0);  // frame time (u64)
        a.U32(0);
        for (int32_t i = 0; i < tileCount; ++i) a.I32(i);
        uint8_t* base = GameData_TakeCopy(a.b.data(), a.b.size());
        index = Background_AddEmpty();
        Background_Get(index)->LoadFromChunk(base + record, true);
        return index;
    }
    ~TilesetArchive()
    {
        Background_Clear();
        GameData_Free();
    }
};
