// Reads the asset chunks ("SPRT", "BGND", "FONT", "PATH", "TMLN" with their
// "TPAG" entries) of arbitrary bytes through the loader's checks and
// readers, and then uses what was kept: the sprites' masks and collision
// data, the fonts' glyph look-ups and widths, the paths' positions, the
// time lines' searches and the backgrounds' tile sets.
#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Resources.h"
#include "Background/Background_Main.h"
#include "Code/Code_Console.h"
#include "Font/Font_Main.h"
#include "Path/Path_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "TimeLine/TimeLine_Main.h"

namespace {

const bool g_setUp = [] {
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    AssetResources_RegisterChunkReaders();
    return true;
}();

volatile int64_t g_sink;

void Use()
{
    for (int32_t i = 0; i < Sprite_GetCount(); ++i) {
        CSprite* s = Sprite_Get(i);
        if (!s) continue;
        SpriteCollisionInfo info;
        s->CollisionInfo(&info);
        for (int32_t m = 0; m < info.maskCount; ++m)
            g_sink = g_sink + info.masks[m][static_cast<size_t>(info.width) * info.height - 1];
        g_sink = g_sink + s->CollisionPoint(0, 0, 0, 1, 1, 0, 1, 1);
        g_sink = g_sink + (s->GetTexture(-1).entry ? s->GetTexture(-1).entry->sourceWidth : 0);
    }
    static const uint16_t kText[] = {'A', ' ', 'z', 0x25AF, 0};
    for (int32_t i = 0; i < Font_Count(); ++i)
        if (CFontZR* f = Font_Get(i)) g_sink = g_sink + f->TextWidth(kText) + f->LineHeight();
    for (int32_t i = 0; i < Path_Count(); ++i)
        if (CPath* p = Path_Get(i)) g_sink = g_sink + (p->GetX(0.5f) + p->GetTime() > 0.0f ? 1 : 0);
    for (int32_t i = 0; i < TimeLine_Count(); ++i)
        if (const CTimeLine* t = TimeLine_Get(i)) g_sink = g_sink + t->FindMomentAtOrAfter(10.5) + t->FindMomentAtOrBefore(3);
    for (int32_t i = 0; i < Background_Count(); ++i) {
        const CBackground* b = Background_Get(i);
        if (!b || !b->GetTileSet().tileIds) continue;
        const TileSet& t = b->GetTileSet();
        const int64_t ids = static_cast<int64_t>(t.tileCount) * t.framesPerTile;
        if (ids > 0) g_sink = g_sink + Archive_U32(t.tileIds + 4 * (ids - 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16 || !g_setUp) return 0;
    uint8_t* base = GameData_TakeCopy(data, size);
    if (!base) return 0;
    GameData_PrePass(base, GameData_Size());
    if (GameData_ProcessChunks(base, GameData_Size())) Use();
    Sprite_Clear();
    Background_Clear();
    Font_Clear();
    Path_Clear();
    TimeLine_Clear();
    GameData_Free();
    return 0;
}
