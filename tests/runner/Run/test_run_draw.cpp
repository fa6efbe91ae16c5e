// The order the draw pass draws in, read from the recording device: layers
// from the greatest depth to the smallest with each layer's drawing depth
// in its vertices, elements in list order, and a tile element outside the
// view left out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Code/Code_Error.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_RenderTarget.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_BuiltinImages.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"
#include "Run/Run_Draw.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "runner/Graphics/gpu_fixture.h"

namespace {

// Fixture that gives each test an empty room of its own, installed as RunRoom, with viewport and
// view both 640 by 480. A test adds its layers and elements, clears the device log, draws, flushes
// the vertex builder and then reads the recorded draws.
struct DrawOrder : RecordingGraphics {
    CRoom* room = nullptr;
    // RunRoom as SetUp found it, put back by TearDown so that the global does not keep pointing at
    // the deleted room.
    CRoom* savedRoom = nullptr;

    void SetUp() override
    {
        RecordingGraphics::SetUp();
        GR_Texture_ClearTable();
        GR_InstallTextureServices();
        DrawState_Reset();
        Sprite_Clear();
        CLayerManager::InitPools();
        savedRoom = RunRoom;
        room = new CRoom;
        room->showColour = false;
        RunRoom = room;
        GR_SetViewport(0, 0, 640, 480);
        GR_SetViewProjection(0, 0, 640, 480, 0);
    }
    void TearDown() override
    {
        // The layers go while the room they belong to still exists, and RunRoom is put back before
        // the delete.
        CLayerManager::DestroyAllLayers(room);
        RunRoom = savedRoom;
        delete room;
        Sprite_Clear();
        GR_SetQuadServices(QuadServices{});
        GR_Texture_ClearTable();
        RecordingGraphics::TearDown();
    }
    // A sprite of one solid colour; its texture's GPU handle.
    int32_t SolidSprite(uint32_t rgba, GpuTexture* gpu)
    {
        // 64 equal pixels, so the texture handle alone is enough to tell one sprite's draws from
        // another's.
        std::vector<uint32_t> pixels(8 * 8, rgba);
        TBitmap* b = GR_BitmapFromPixels(reinterpret_cast<const uint8_t*>(pixels.data()), 8, 8);
        const int32_t index = Sprite_CreateEmpty();
        Sprite_Get(index)->CreateFromBitmap(b, false, false, false, true, 0, 0, true);
        Mem_Delete(b);
        const TextureRef ref = Sprite_Get(index)->GetTexture(0);
        // A texture reference leads to its texture either through an entry, whose texturePage is
        // then the id, or directly by its own id.
        const int32_t id = ref.entry ? ref.entry->texturePage : ref.id;
        CTexture* t = GR_Texture_GetTexture(id);
        // Preparing comes before the handle is read. A texture without a gpu part gives
        // GpuTexture::None.
        Texture_Prepare(t);
        *gpu = t && t->gpu ? t->gpu->texture : GpuTexture::None;
        return index;
    }
    void AddSprite(CLayer* layer, int32_t sprite, float x, float y)
    {
        CLayerSpriteElement* e = CLayerManager::AllocSpriteElement();
        e->sprite = sprite;
        e->x = x;
        e->y = y;
        // No animation, so the element stays on the frame whose texture SolidSprite looked up.
        e->imageSpeed = 0;
        CLayerManager::AddElement(room, layer, e, true);
    }
    // The z of a draw's first vertex.
    float DrawDepth(const RecordingDevice::DrawRecord& d) const
    {
        // The first vertex starts at the draw's offset plus first times stride, and five 4-byte
        // fields come before z in it. With offset 0, first 4 and a 24-byte stride, z is read at 4
        // * 24 + 20 = 116.
        const std::vector<uint8_t>* bytes = device.BufferBytes(d.vertexBuffer);
        float z = 0;
        std::memcpy(&z, bytes->data() + d.offset + d.first * d.stride + 20, 4);  // VertexPCT: u, v, colour, x, y, z
        return z;
    }
};

// The three sprites have different textures, so each gives a draw of its own that texture0
// identifies. The back layer is created second, so creation order would not produce the expected
// result.
TEST_F(DrawOrder, LayersDrawFromTheGreatestDepthWithTheirDepth)
{
    GpuTexture red, green, blue;
    // The top byte is alpha and the lowest is red: 0xFF0000FF is opaque red, 0xFFFF0000 opaque
    // blue.
    const int32_t r = SolidSprite(0xFF0000FF, &red), g = SolidSprite(0xFF00FF00, &green), b = SolidSprite(0xFFFF0000, &blue);
    CLayer* front = CLayerManager::CreateLayer(room, 0, "front");
    CLayer* back = CLayerManager::CreateLayer(room, 100, "back");
    AddSprite(front, b, 30, 30);
    AddSprite(back, r, 10, 10);
    AddSprite(back, g, 20, 20);
    // A tile far outside the view is not drawn.
    CLayerTileElement* tile = CLayerManager::AllocTileElement();
    tile->visible = true;
    tile->index = r;
    tile->x = 5000;
    tile->w = tile->h = 8;
    CLayerManager::AddElement(room, front, tile, true);
    // Anything recorded while the textures were prepared is dropped, so the log holds the room's
    // draws alone.
    device.ClearLog();

    DrawTheRoom(IntBounds{0, 0, 640, 480});
    // Geometry may still be waiting in the vertex builder after the draw pass; without the flush
    // the last batch could be absent from Draws().
    VertexBuilder_Flush();

    std::vector<GpuTexture> textures;
    std::vector<float> depths;
    for (const RecordingDevice::DrawRecord& d : device.Draws()) {
        textures.push_back(d.texture0);
        depths.push_back(DrawDepth(d));
    }
    // The back layer's elements in the order of its element list.
    const bool redFirst = static_cast<CLayerSpriteElement*>(back->elements.head)->sprite == r;
    EXPECT_EQ(textures, (std::vector<GpuTexture>{redFirst ? red : green, redFirst ? green : red, blue}));
    EXPECT_EQ(depths, (std::vector<float>{100, 100, 0}));
}

// The layers' own depths are 0 and 100, so reading -50 from both draws shows that the forced value
// replaces them.
TEST_F(DrawOrder, AForcedDrawDepthDrawsEveryLayerAtIt)
{
    GpuTexture red, green;
    const int32_t r = SolidSprite(0xFF0000FF, &red), g = SolidSprite(0xFF00FF00, &green);
    AddSprite(CLayerManager::CreateLayer(room, 0, "front"), r, 10, 10);
    AddSprite(CLayerManager::CreateLayer(room, 100, "back"), g, 20, 20);
    Layer_SetForcedDrawDepth(true, -50);
    device.ClearLog();
    DrawTheRoom(IntBounds{0, 0, 640, 480});
    VertexBuilder_Flush();
    // The forced depth outlives the draw call, so it is switched off before anything else is
    // drawn.
    Layer_SetForcedDrawDepth(false, 0);

    std::vector<float> depths;
    for (const RecordingDevice::DrawRecord& d : device.Draws()) depths.push_back(DrawDepth(d));
    EXPECT_EQ(depths, (std::vector<float>{-50, -50}));
}

// Runs three frames: a balanced one, one entered with a target still on the surface stack, and a
// balanced one again. The second must report the error and bring both the stack depth and the
// target level back to 0; the third must report nothing.
TEST_F(DrawOrder, ASurfaceLeftSetIsReportedAndTheNextFrameIsBalanced)
{
    // The fixture does not look after the display state, error options or screen size, so the test
    // saves them here and writes them back at its end.
    const DisplayState saved = Display_State();
    const ErrorOptions options = g_ErrorOptions;
    g_ErrorOptions.headless = true;
    Display_State().windowWidth = Display_State().swapWidth = 640;
    Display_State().windowHeight = Display_State().swapHeight = 480;
    int32_t savedW, savedH;
    GR_GetScreenSize(&savedW, &savedH);
    GR_SetScreenSize(640, 480);  // the drawing size the surface is made with
    Texture_InstallTargetHooks();
    // Starting without an application surface makes the first DrawRoom create one at the drawing
    // size just set.
    DrawRoom_ResetApplicationSurface();
    Error_SetLastError(nullptr);

    DrawRoom();  // makes the application surface
    const int32_t app = GR_ApplicationSurface();
    ASSERT_TRUE(GR_Surface_Exists(app));
    EXPECT_EQ(GR_Surface_GetWidth(app), 640);
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
    EXPECT_STREQ(Error_GetLastErrorText(), "");

    const int32_t extra = GR_Surface_Create(16, 16, -1);
    ASSERT_TRUE(GR_Surface_SetTarget(0, extra));  // never reset
    DrawRoom();
    EXPECT_STREQ(Error_GetLastErrorText(), "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    EXPECT_EQ(GR_Surface_StackDepth(), 0);
    EXPECT_EQ(Texture_RenderTargetLevel(), 0);
    // The last error text stays until it is replaced, so it is cleared here; otherwise the third
    // frame would be judged by the second one's message.
    Error_SetLastError(nullptr);
    DrawRoom();
    EXPECT_STREQ(Error_GetLastErrorText(), "");

    GR_Surface_FreeAll();
    Texture_SetTargetHooks(TextureTargetHooks{});
    Texture_ResetTargetStack();
    DrawRoom_ResetApplicationSurface();
    g_ErrorOptions = options;
    GR_SetScreenSize(savedW, savedH);
    Display_State() = saved;
}

// Particle systems in the draw pass: as layer elements at their layer's
// depth, and without layers merged with the instances by depth.
struct ParticleDrawOrder : DrawOrder {
    // The particle type that System emits, created with shape 1.
    int32_t type = -1;
    // GPU handle of the shape's texture, by which the tests recognise particle draws in the log.
    GpuTexture shape = GpuTexture::None;
    void SetUp() override
    {
        DrawOrder::SetUp();
        GR_SetBuiltinImages(kBuiltinImageTable);
        Particle_ClearAll();
        Particle_CreateTextures();
        // The shape's texture can be looked up only after Particle_CreateTextures has made it.
        CTexture* t = GR_Texture_GetTexture(Particle_ShapeTexture(1));
        Texture_Prepare(t);
        shape = t && t->gpu ? t->gpu->texture : GpuTexture::None;
        type = ParticleType_Create();
        ParticleType_SetShape(type, 1);
        Object_Init();
    }
    void TearDown() override
    {
        // Instances go before the objects they were made from, and both before the base TearDown
        // deletes the room that lists the instances.
        Instance_DeleteAll();
        Object_FreeAll();
        Particle_Shutdown();
        DrawOrder::TearDown();
    }
    // A system with a single particle at (50, 50), inside the view, so that it is not left out of
    // the draw.
    int32_t System(float depth)
    {
        const int32_t s = ParticleSystem_Create(-1, true);
        ParticleSystem_SetDepth(s, depth);
        ParticleSystem_CreateParticles(s, 50, 50, type, 1);
        return s;
    }
    // Flushes, collects the texture of each draw and then clears the log, so a second call reports
    // only what was drawn since the first.
    std::vector<GpuTexture> Textures()
    {
        VertexBuilder_Flush();
        std::vector<GpuTexture> out;
        for (const RecordingDevice::DrawRecord& d : device.Draws()) out.push_back(d.texture0);
        device.ClearLog();
        return out;
    }
};

TEST_F(ParticleDrawOrder, ALayerElementDrawsItsSystemAtTheLayersDepth)
{
    GpuTexture red;
    const int32_t r = SolidSprite(0xFF0000FF, &red);
    CLayer* back = CLayerManager::CreateLayer(room, 100, "back");
    CLayer* front = CLayerManager::CreateLayer(room, 0, "front");
    AddSprite(front, r, 10, 10);
    // The system's own depth is 0 but its element goes into the layer at 100. A z of 100 below
    // therefore comes from the layer.
    const int32_t s = System(0);
    CLayerParticleElement* e = CLayerManager::AllocParticleElement();
    e->systemId = s;
    CLayerManager::AddElement(room, back, e, true);
    device.ClearLog();
    DrawTheRoom(IntBounds{0, 0, 640, 480});
    VertexBuilder_Flush();
    ASSERT_EQ(device.Draws().size(), 2u);
    EXPECT_EQ(device.Draws()[0].texture0, shape);
    EXPECT_EQ(DrawDepth(device.Draws()[0]), 100);
    EXPECT_EQ(device.Draws()[1].texture0, red);
    device.ClearLog();
    ParticleSystem_SetAutoDraw(s, false);  // the element then draws nothing
    DrawTheRoom(IntBounds{0, 0, 640, 480});
    EXPECT_EQ(Textures(), (std::vector<GpuTexture>{red}));
}

// Greatest depth first, the order is system 10, instance 0, system 0, system -10. The last two
// follow each other with the same texture and share one draw, so four things drawn give three
// entries.
TEST_F(ParticleDrawOrder, WithoutLayersSystemsMergeWithInstancesByDepth)
{
    GpuTexture red;
    const int32_t r = SolidSprite(0xFF0000FF, &red);
    CObject* object = Object_FindByIndex(Object_Add());
    auto* instance = new CInstance(20, 20, 100001, object->index, true);
    // The depth is set before AddByDepth, which places the instance by it.
    instance->depth = 0;
    instance->sprite_index = r;
    Instance_IdMapAdd(instance->id, instance);
    room->instances.AddByDepth(instance);
    // Created out of depth order, so creation order alone could not give the expected result.
    System(-10);
    System(10);
    System(0);  // at the instance's depth: after it
    device.ClearLog();
    DrawTheRoom(IntBounds{0, 0, 640, 480});
    EXPECT_EQ(Textures(), (std::vector<GpuTexture>{shape, red, shape}));
    // The draws after the instance hold the systems at 0 and -10.
    ParticleSystem_SetAutoDraw(0, false);
    // Systems 0 and 2 are the ones made at -10 and 0. Only the system at 10 is left, which draws
    // before the instance, so nothing follows red.
    ParticleSystem_SetAutoDraw(2, false);
    DrawTheRoom(IntBounds{0, 0, 640, 480});
    EXPECT_EQ(Textures(), (std::vector<GpuTexture>{shape, red}));
}

}  // namespace
