// Reads an asset archive's "ROOM" chunk from arbitrary bytes through both
// loader passes, then walks every definition the way the runner does: its
// layers and elements, and a run room built from it with its instances.
#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Console.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Def.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Event.h"

namespace {

volatile size_t g_sink;

void Touch(const char* text)
{
    if (text)
        for (; *text; ++text) g_sink = g_sink + static_cast<uint8_t>(*text);
}

void Walk(const CRoom* room)
{
    for (const CLayer* layer = room->layers.head; layer; layer = layer->next) {
        Touch(layer->name);
        for (const CLayerElementBase* e = layer->elements.head; e; e = e->next) {
            Touch(e->name);
            if (e->type == LAYER_ELEMENT_TILEMAP) {
                const auto* map = static_cast<const CLayerTilemapElement*>(e);
                if (map->cells && map->width > 0 && map->height > 0)
                    g_sink = g_sink + map->cells[static_cast<size_t>(map->width) * map->height - 1];
            }
        }
    }
    for (int32_t i = 0; i < room->tileCount; ++i) g_sink = g_sink + room->tiles[i].id;
}

const bool g_ready = [] {
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    GameData_RegisterChunk(Room_ChunkReader());
    Rooms_InstallModuleServices();
    Run_FillRoomLoopServices();
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16 || !g_ready) return 0;
    uint8_t* base = GameData_TakeCopy(data, size);
    // Keep the container's length word in step with the input, so that the
    // chunks are walked.
    if (base && size >= 8 && data[0] != '!') Archive_PutU32(base + 4, static_cast<uint32_t>(size - 8));
    GameData_PrePass(base, GameData_Size());
    GameData_ProcessChunks(base, GameData_Size());

    for (int32_t i = 0; i < Room_Count() && i < 64; ++i) {
        Touch(Room_GetName(i));
        const CRoom* definition = Room_FindByIndex(i);
        if (!definition) continue;
        Walk(definition);
        auto* run = new CRoom;
        run->CreateFrom(definition, true);
        Walk(run);
        run->Free();
        delete run;
    }
    Room_FreeAll();
    Instance_DeleteAll();
    GameData_Free();
    return 0;
}
