#include "Run/Run_Graphics.h"

#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Camera/Camera_Main.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"
#include "Run/Run_Boundary.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Draw.h"
#include "Run/Run_Main.h"
#include "Run/Run_Modules.h"
#include "Run/Run_Views.h"
#include "Code/Code_Error.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"

namespace {

GraphicsStartHooks g_savedGraphics;
ModuleHooks g_savedModules;
bool g_installedGraphics = false;
bool g_installedModules = false;

void CreateWindow()
{
    // An unattended run goes on without a display; a player's run needs one.
    Window_SetUnattended(Runner_Options().headless || Runner_Options().frameLimit > 0);
    const GameHeader& h = GameHeader_Get();
    Window_Create(h.windowWidth, h.windowHeight);
}

bool CreateDevice(int32_t width, int32_t height, uint32_t infoFlags)
{
    return GR_D3D_Init(width, height, infoFlags);
}

void StartFrame()
{
    Display_BeforeFrame();
    Start_Frame();
}

void EndFrame(bool present, bool) { End_Frame(present); }

void ShutDown()
{
    GR_Shutdown();
    // The textures went with the device; their rows go too.
    GR_Texture_ClearTable();
    Window_Destroy();
}

bool CullBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    GR_UpdateCullBounds();
    const IntBounds b = GR_GetCullBounds();
    *left = b.left, *top = b.top, *right = b.right, *bottom = b.bottom;
    return true;
}

bool ActiveCameraNot2D()
{
    const CCamera* camera = Camera_GetActive();
    return Header_LayerMode() && camera && !camera->Is2D();
}

bool BoundaryView_(int index, BoundaryView* out)
{
    if (!RunRoom || !RunRoom->views || index < 0 || index >= kRoomSlotCount) return false;
    const RoomViewSlot& v = RunRoom->views[index];
    *out = BoundaryView{v.visible, v.xview, v.yview, v.wview, v.hview, v.angle, v.camera};
    return true;
}

bool CameraInverseViewProjection(int32_t id, float out[16])
{
    CCamera* camera = Camera_Get(id);
    if (!camera) return false;
    if (camera->IsViewDirty()) camera->FollowTarget();
    const Matrix44& m = camera->InverseViewProjection();
    for (int i = 0; i < 16; ++i) out[i] = m.m[i];
    return true;
}

// The cameras behind the rooms' views, the boundary checks and the culling.
void InstallCameras(CullServices& cull)
{
    Camera_InstallServices();
    RoomServices rooms = Room_GetServices();
    rooms.fitDisplayToViews = Room_FitDisplayToViews;
    Room_SetServices(rooms);
    BoundaryViewServices views;
    views.viewsEnabled = [] { return RunRoom && RunRoom->viewsEnabled; };
    views.view = BoundaryView_;
    views.cameraSystem = Header_LayerMode;
    views.cameraInverseViewProjection = CameraInverseViewProjection;
    Boundary_SetViewServices(views);
    cull.cameraNot2D = ActiveCameraNot2D;
}

// The renderer's table, quads and culling behind the services sprites,
// backgrounds and fonts draw through, and the draw pass.
void InstallRenderer(MainLoopHooks* hooks)
{
    if (!hooks->drawPass) hooks->drawPass = DrawRoom;
    GR_InstallTextureServices();
    CullServices cull;
    cull.bounds = CullBounds;
    cull.mode3D = GR_Get3DMode;
    cull.cornerIds = Draw_CornerIds;
    InstallCameras(cull);
    GR_SetCullServices(cull);
    DisplayHooks display;
    display.textureTableClear = GR_Texture_ClearTable;
    display.whiteEntry = GR_Texture_AddWhiteEntry;
    display.whiteEntryFree = GR_Texture_FreeWhiteEntry;
    GR_SetDisplayHooks(display);
    DrawState_Reset();
}

}  // namespace

GraphicsWiring::GraphicsWiring(MainLoopHooks* hooks)
{
    if (!hooks->createWindow) hooks->createWindow = CreateWindow;
    if (!hooks->startFrame) hooks->startFrame = StartFrame;
    if (!hooks->endFrame) hooks->endFrame = EndFrame;
    InstallRenderer(hooks);

    g_savedGraphics = Runner_GetGraphicsHooks();
    g_installedGraphics = !g_savedGraphics.createDevice;
    if (g_installedGraphics) {
        GraphicsStartHooks graphics = g_savedGraphics;
        graphics.createDevice = CreateDevice;
        Runner_SetGraphicsHooks(graphics);
    }
    g_savedModules = Runner_GetModuleHooks();
    g_installedModules = !g_savedModules.graphics;
    if (g_installedModules) {
        ModuleHooks modules = g_savedModules;
        modules.graphics = ShutDown;
        Runner_SetModuleHooks(modules);
    }
    WindowGameHooks game;
    game.exitGameSet = [] { return Runner_Options().exitFile && *Runner_Options().exitFile; };
    game.endGame = [] { RoomChangeRequest = ROOM_CHANGE_END_GAME; };
    Window_SetGameHooks(game);
}

GraphicsWiring::~GraphicsWiring()
{
    if (g_installedGraphics) Runner_SetGraphicsHooks(g_savedGraphics);
    if (g_installedModules) Runner_SetModuleHooks(g_savedModules);
    Window_SetGameHooks(WindowGameHooks{});
    GR_SetQuadServices(QuadServices{});
    GR_SetCullServices(CullServices{});
    GR_SetDisplayHooks(DisplayHooks{});
    Boundary_SetViewServices(BoundaryViewServices{});
}
