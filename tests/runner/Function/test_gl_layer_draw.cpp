// Tilemaps and sprite elements made by the layer built-ins, drawn by the
// draw pass through OpenGL (Xvfb and llvmpipe under test) and checked at
// computed pixels: cells at the tilemap's position plus the layer offsets,
// the global mask dropping a tile index when drawn (not when stored), and
// a sprite element over its layer.
//
// Without a display these tests are skipped, except under CI=true.
#include <vector>

#include "Asset/Asset_Header.h"
#include "Code/Code_Function.h"
#include "Function/Function_Layer.h"
#include "Graphics/Graphics_Readback.h"
#include "Memory/Memory_Manager.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"
#include "Run/Run_Draw.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "runner/Function/library_calls.h"
#include "runner/Graphics/gl_quads_fixture.h"
#include "tileset_archive.h"

namespace {

struct GLLayers : GLQuads {
    CRoom* room = nullptr;
    CRoom* saved = nullptr;

    void SetUp() override
    {
        GLQuads::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Header_SetLayerMode(true);
        Builtin_FreeAll();
        InitLayerFunctions();
        CLayerManager::InitPools();
        Sprite_Clear();
        saved = RunRoom;
        room = new CRoom;
        room->showColour = false;
        RunRoom = room;
    }
    void TearDown() override
    {
        if (room) {
            CLayerManager::DestroyAllLayers(room);
            RunRoom = saved;
            delete room;
        }
        Sprite_Clear();
        Builtin_FreeAll();
        Layer_SetTilemapGlobalMask(0x7fffffff);
        Header_SetLayerMode(false);
        GLQuads::TearDown();
    }
    static int32_t SolidSprite(uint32_t rgba)
    {
        std::vector<uint32_t> pixels(8 * 8, rgba);
        TBitmap* b = GR_BitmapFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 8, 8);
        const int32_t index = Sprite_CreateEmpty();
        Sprite_Get(index)->CreateFromBitmap(b, false, false, false, true, 0, 0, true);
        Mem_Delete(b);
        return index;
    }
    static double R(const char* name, std::vector<Val> args) { return CallReal(name, std::move(args)); }
    static Val N(double d) { return Real(d); }
};

TEST_F(GLLayers, ATilemapAndASpriteElementDrawWhereTheirLayerPutsThem)
{
    // The fixture's page: 8 x 8 tiles red, green / blue, white; tile i is image tile i.
    TilesetArchive tiles;
    const int32_t set = tiles.Make(8, 8, 2, 4, &entry);
    const double back = R("layer_create", {N(100), Str("back")});
    const double front = R("layer_create", {N(0), Str("front")});
    R("layer_x", {N(back), N(8)});
    R("layer_y", {N(back), N(4)});
    // Cells (0, 0) green, (1, 0) blue, (1, 1) white; the map at (16, 16) plus the offsets.
    const double map = R("layer_tilemap_create", {N(back), N(16), N(16), N(set), N(2), N(2)});
    CallBuiltin("tilemap_set", {N(map), N(1), N(0), N(0)});
    CallBuiltin("tilemap_set", {N(map), N(2 + 536870912.0), N(1), N(0)});  // flipped: still blue
    CallBuiltin("tilemap_set", {N(map), N(3), N(1), N(1)});
    R("layer_sprite_create", {N(front), N(60), N(40), N(SolidSprite(0xFF00FFFF))});  // cyan (BGRA bytes)

    DrawTheRoom(IntBounds{0, 0, W, H});
    std::vector<uint8_t> p = Show();
    Expect(p, 28, 24, 0, 255, 0);        // cell (0, 0): room 24..32 x 20..28
    Expect(p, 36, 24, 0, 0, 255);        // cell (1, 0)
    Expect(p, 36, 32, 255, 255, 255);    // cell (1, 1)
    Expect(p, 28, 32, 0, 0, 0);          // cell (0, 1) is empty
    Expect(p, 23, 24, 0, 0, 0);
    Expect(p, 64, 44, 0, 255, 255);      // the sprite element
    Expect(p, 59, 44, 0, 0, 0);

    // The global mask drops bit 0 of every index when drawn: 1 becomes
    // empty, 3 becomes 2 (blue); the cells keep what was stored.
    Start_Frame();
    GR_SetViewport(0, 0, W, H);
    GR_SetViewProjection(0, 0, W, H, 0);
    const float black[4] = {0, 0, 0, 1};
    GR_Device()->ClearColour(black);
    R("tilemap_set_global_mask", {N(0x7fffe)});
    DrawTheRoom(IntBounds{0, 0, W, H});
    p = Show();
    Expect(p, 28, 24, 0, 0, 0);
    Expect(p, 36, 32, 0, 0, 255);
    EXPECT_EQ(R("tilemap_get", {N(map), N(0), N(0)}), 1);
}

}  // namespace
