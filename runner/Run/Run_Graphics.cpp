/*
 * Joins the main loop to the graphics, camera, surface, overlay and audio modules by filling their
 * tables of callbacks. A GraphicsWiring object does this in its constructor; its destructor puts
 * back the graphics, module and snapshot hooks it replaced and empties many of the other tables.
 * Between the two, the modules call the small adapters here, which read the run room, the cameras,
 * the surfaces and the runner options at the time of the call. What stood before is kept in
 * file-level variables, so the code relies on one wiring object being alive at a time.
 */
#include "Run/Run_Graphics.h"

#include <cstring>

#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Font/Font_Text.h"
#include "Camera/Camera_Main.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_BuiltinImages.h"
#include "Graphics/Graphics_DebugOverlay.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_RenderTarget.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_ViewPort.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"
#include "Run/Run_Boundary.h"
#include "Run/Run_Command.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Draw.h"
#include "Run/Run_Main.h"
#include "Run/Run_Modules.h"
#include "Run/Run_Views.h"
#include "Buffer/Buffer_Core.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Variable/Variable_Runner.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Sound/Audio_Debug.h"

namespace {

// What the runner's tables held before the wiring. The flags below tell whether the wiring put its
// own entry in, so the destructor undoes just that.
GraphicsStartHooks g_savedGraphics;
ModuleHooks g_savedModules;
bool g_installedGraphics = false;
bool g_installedModules = false;
SnapshotReadFn g_savedSnapshotRead = nullptr;
bool g_installedSnapshotRead = false;

// action_snapshot's read of the screen: the whole back buffer, opaque as
// screen_save writes it.
uint8_t* ReadBackBuffer(int32_t* width, int32_t* height, PixelOrder* order)
{
    const int32_t w = GR_GetBackBufferWidth(), h = GR_GetBackBufferHeight();
    *width = w;
    *height = h;
    // The read gets width and height by address, so the opaque pass below works with what they
    // hold afterwards, not with w and h.
    uint8_t* block = GR_ReadScreenRegion(w, h, 0, 0, width, height);
    if (!block) return nullptr;
    Pixels_SetOpaque(block, *width, *height);
    *order = PixelOrder::RGBA;
    // The block is not freed here; it passes to the caller.
    return block;
}

void CreateWindow()
{
    // An unattended run goes on without a display; a player's run needs one.
    Window_SetUnattended(Runner_Options().headless || Runner_Options().frameLimit > 0);
    const GameHeader& h = GameHeader_Get();
    // The unattended setting above must come first, so that it already holds while the window is
    // being made.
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

// The hook's second flag is ignored: only present reaches End_Frame.
void EndFrame(bool present, bool) { End_Frame(present); }

// The order matters: the device goes first, then what was kept for it, and the window it drew into
// goes last.
void ShutDown()
{
    GR_Shutdown();
    Shader_Clear();
    GR_Text_Shutdown();
    DebugOverlay_Reset();
    // The textures went with the device; their rows go too.
    GR_Texture_ClearTable();
    Window_Destroy();
}

// The bounds are recomputed on every call, so a view change since the last one is taken into
// account. The result is true in every case.
bool CullBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    GR_UpdateCullBounds();
    const IntBounds b = GR_GetCullBounds();
    *left = b.left, *top = b.top, *right = b.right, *bottom = b.bottom;
    return true;
}

// False without layer mode or without an active camera, so culling then treats the view as 2D.
bool ActiveCameraNot2D()
{
    const CCamera* camera = Camera_GetActive();
    return Header_LayerMode() && camera && !camera->Is2D();
}

bool BoundaryView_(int index, BoundaryView* out)
{
    // Checked in this order so that neither a missing room nor a missing view array is read
    // through; on false, out is left as it was.
    if (!RunRoom || !RunRoom->views || index < 0 || index >= kRoomSlotCount) return false;
    const RoomViewSlot& v = RunRoom->views[index];
    *out = BoundaryView{v.visible, v.xview, v.yview, v.wview, v.hview, v.angle, v.camera};
    return true;
}

bool CameraInverseViewProjection(int32_t id, float out[16])
{
    CCamera* camera = Camera_Get(id);
    if (!camera) return false;
    // A view marked dirty goes through FollowTarget before its matrix is read. CameraMatrix below
    // has no such step and takes the matrix as it stands.
    if (camera->IsViewDirty()) camera->FollowTarget();
    const Matrix44& m = camera->InverseViewProjection();
    // Copied out, so the caller keeps no reference into the camera.
    for (int i = 0; i < 16; ++i) out[i] = m.m[i];
    return true;
}

// Serves both matrix hooks of the view ports; inverse picks which one. An unknown camera gives
// false and leaves out unwritten.
bool CameraMatrix(int32_t id, float out[16], bool inverse)
{
    CCamera* camera = Camera_Get(id);
    if (!camera) return false;
    const Matrix44& m = inverse ? camera->InverseViewProjection() : camera->ViewProjection();
    for (int i = 0; i < 16; ++i) out[i] = m.m[i];
    return true;
}

// The frame's view ports behind the window-to-room mapping.
void InstallViewPorts()
{
    ViewPort_ClearAll();
    ViewPortHooks hooks;
    hooks.layerMode = Header_LayerMode;
    hooks.cameraViewProjection = [](int32_t id, float out[16]) { return CameraMatrix(id, out, false); };
    hooks.cameraInverseViewProjection = [](int32_t id, float out[16]) { return CameraMatrix(id, out, true); };
    hooks.roomSize = [](int32_t* w, int32_t* h) {
        if (!RunRoom) return false;
        *w = RunRoom->width;
        *h = RunRoom->height;
        return true;
    };
    // A surfaceId of -1 means the view has no surface of its own. A visible view with -1 counts as
    // drawing to the screen; one with surfaceId 3 does not, nor does a hidden view.
    hooks.viewDrawsToScreen = [](int32_t i) {
        return RunRoom && RunRoom->views && i >= 0 && i < kRoomSlotCount && RunRoom->views[i].visible &&
               RunRoom->views[i].surfaceId == -1;
    };
    hooks.applicationSurfaceInUse = DrawRoom_ApplicationSurfaceInUse;
    hooks.mouse = [](int32_t device, int32_t* x, int32_t* y) {
        // The window knows the mouse of device 0; the input layer the rest.
        if (device != 0) return false;
        *x = Window_GetMouseX();
        *y = Window_GetMouseY();
        return true;
    };
    ViewPort_SetHooks(hooks);
}

// The cameras behind the rooms' views, the boundary checks and the culling.
void InstallCameras(CullServices& cull)
{
    Camera_InstallServices();
    // The table is read, changed in one entry and stored again, so the services others put there
    // stay.
    RoomServices rooms = Room_GetServices();
    rooms.fitDisplayToViews = Room_FitDisplayToViews;
    Room_SetServices(rooms);
    BoundaryViewServices views;
    views.viewsEnabled = [] { return RunRoom && RunRoom->viewsEnabled; };
    views.view = BoundaryView_;
    views.cameraSystem = Header_LayerMode;
    views.cameraInverseViewProjection = CameraInverseViewProjection;
    Boundary_SetViewServices(views);
    // Only filled in here: cull belongs to InstallRenderer, which hands it over after this call.
    cull.cameraNot2D = ActiveCameraNot2D;
}

// The back buffer's level is copied around the frame's copy onto the window.
bool g_targetsPushed = false;

// Remembers whether the push worked, because PopTargets must only take off a level that was really
// added.
void PushTargets() { g_targetsPushed = Texture_PushRenderTarget(); }

void PopTargets()
{
    // After a failed push there is no level of ours to pop, and popping would remove someone
    // else's; the current targets are applied again instead. Clearing the flag below keeps a
    // second call from popping twice.
    if (g_targetsPushed) Texture_PopRenderTarget();
    else Texture_ApplyRenderTargets();
    g_targetsPushed = false;
}

void ApplySurfaceView(float x, float y, float width, float height, float angle)
{
    // In layer mode the view has to go through the camera code; otherwise the projection is set
    // directly from the rectangle and angle.
    if (Header_LayerMode()) DrawRoom_ApplyCamera(x, y, width, height, angle);
    else GR_SetViewProjection(x, y, width, height, angle);
}

bool SurfaceSize(int32_t id, int32_t* width, int32_t* height)
{
    const CSurface* s = GR_Surface_Get(id);
    if (!s) return false;
    *width = s->width;
    *height = s->height;
    return true;
}

// Copies the whole surface into the caller's memory, which must hold width * height * 4 bytes:
// 8192 for a surface of 64 by 32. On failure nothing is written to it.
bool SurfaceRead(int32_t id, void* pixels)
{
    const CSurface* s = GR_Surface_Get(id);
    uint8_t* block = s ? GR_Texture_ReadPixels(GR_Texture_GetTexture(s->texture), 0, 0, s->width, s->height) : nullptr;
    if (!block) return false;
    // The sizes are widened before they are multiplied, so a large surface does not overflow
    // 32-bit arithmetic.
    std::memcpy(pixels, block, static_cast<size_t>(s->width) * static_cast<size_t>(s->height) * 4);
    // The block from the read is ours to free once it is copied.
    MEM_FREE(block);
    return true;
}

bool SurfaceWrite(int32_t id, const void* pixels)
{
    const CSurface* s = GR_Surface_Get(id);
    CTexture* t = s ? GR_Texture_GetTexture(s->texture) : nullptr;
    // Refuses when the surface or its texture is missing, or while there is no device to write
    // through. The test of t also covers a null s, so s is valid below.
    if (!t || !GR_Device()) return false;
    GR_Texture_WritePixels(static_cast<const uint8_t*>(pixels), t, 0, 0, s->width, s->height);
    return true;
}

// Surfaces, the render-target stack under them and the application surface.
void InstallSurfaces(DisplayHooks& display)
{
    Texture_InstallTargetHooks();
    display.bindBackBuffer = Texture_BindBackBufferTarget;
    display.pushTargets = PushTargets;
    display.popTargets = PopTargets;
    display.freeSurfaces = GR_Surface_FreeAll;
    // Also resets the target stack, which could otherwise still name surfaces that are gone;
    // freeSurfaces above leaves the stack alone.
    display.freeAllSurfaces = [] {
        GR_Surface_FreeAll();
        Texture_ResetTargetStack();
    };
    SurfaceHooks hooks;
    hooks.applyView = ApplySurfaceView;
    hooks.drawingGui = DrawRoom_DrawingGui;
    hooks.beginGui = DrawRoom_BeginGui;
    GR_Surface_SetHooks(hooks);
    ReadbackServices readback;
    readback.grabScreen = GR_GrabScreen;
    readback.readSurface = GR_Surface_ReadPixelsToBitmap;
    GR_SetReadbackServices(readback);
    // Static because the buffers are given its address, which must stay valid after this function
    // returns.
    static const BufferSurfaceService buffers{GR_Surface_Exists, SurfaceSize, SurfaceRead, SurfaceWrite};
    Buffer_SetSurfaceService(&buffers);
    RunnerVarServices vars = RunnerVar_GetServices();
    vars.applicationSurface = GR_ApplicationSurface;
    vars.viewCurrent = DrawRoom_CurrentView;
    // mouse_x and mouse_y: the mouse of device 0 through the view ports.
    if (!vars.mouseX) vars.mouseX = [] { return Window_ViewsMouseGetX(0); };
    // Like mouseX, set only when empty, so a reader installed earlier is kept.
    if (!vars.mouseY) vars.mouseY = [] { return Window_ViewsMouseGetY(0); };
    RunnerVar_SetServices(vars);
    DrawRoom_ResetApplicationSurface();
}

// The audio displays drawn with the overlay's text and boxes (colours in the
// overlay's own form, alpha in the top byte).
class OverlayForAudio final : public AudioOverlay {
public:
    float TextWidth(const char* text) override { return static_cast<float>(DebugOverlay_TextWidth(text, INT32_MAX)); }
    float LineHeight() override { return 14; }
    void Text(float x, float y, const char* text, uint32_t colour, uint32_t shadow) override
    {
        // The overlay takes the shadow colour before the text colour, the reverse of this method's
        // order. The text goes through "%s" so that a percent sign in it is not read as a format.
        DebugOverlay_PrintShadowed(x, y, shadow, colour, "%s", text);
    }
    void Rectangle(float x, float y, float width, float height, uint32_t colour) override
    {
        DebugOverlay_DrawRect(x, y, width, height, colour);
    }
};

// The debug overlay over every frame, whose character image is also the
// built-in font of text drawing.
void InstallOverlay(DisplayHooks& display)
{
    GR_SetBuiltinImages(kBuiltinImageTable);
    DebugOverlayHooks overlay;
    // The flags live in the runner options, so the overlay and the start-up settings share one
    // value.
    overlay.flags = [] { return Runner_Options().overlayFlags; };
    overlay.setFlags = [](uint32_t flags) { Runner_Options().overlayFlags = flags; };
    overlay.gameName = []() -> const char* { return GameHeader_Get().displayName; };
    overlay.drawMore = [](uint32_t flags) {
        OverlayForAudio audio;
        Audio_DrawOverlays(audio, flags);
    };
    DebugOverlay_SetHooks(overlay);
    display.overlayInit = [] {
        DebugOverlay_Init();
        // Must follow DebugOverlay_Init, since the font uses the overlay's texture.
        GR_Text_SetBuiltinFontImage(kOverlayGlyphs, kOverlayFirstChar, kOverlayLastChar, DebugOverlay_Texture());
    };
    display.overlayFrameStart = DebugOverlay_BeginFrame;
    display.overlayDraw = DebugOverlay_Draw;
    display.fpsReport = DebugOverlay_PrintFPSReport;
    GR_Text_ResetState();
}

void DrawPass()
{
    // The timing opened here must be closed after DrawRoom, so that the "Draw" section covers just
    // the room's pass.
    DebugOverlay_BeginTiming(0xFF00FFFFu, "Draw");
    DrawRoom();
    DebugOverlay_EndTiming();
}

// The renderer's table, quads and culling behind the services sprites,
// backgrounds and fonts draw through, and the draw pass.
void InstallRenderer(MainLoopHooks* hooks)
{
    // A draw pass the caller already supplied is kept.
    if (!hooks->drawPass) hooks->drawPass = DrawPass;
    GR_InstallTextureServices();
    CullServices cull;
    cull.bounds = CullBounds;
    cull.mode3D = GR_Get3DMode;
    cull.cornerIds = Draw_CornerIds;
    cull.projectionOverride = GR_GetProjectionOverride;
    InstallCameras(cull);
    InstallViewPorts();
    GR_SetCullServices(cull);
    DisplayHooks display;
    display.textureTableClear = GR_Texture_ClearTable;
    display.whiteEntry = GR_Texture_AddWhiteEntry;
    display.whiteEntryFree = GR_Texture_FreeWhiteEntry;
    display.shadersCreate = Shader_RecreateAllNative;
    display.shadersRelease = Shader_ReleaseAllNative;
    Shader_InstallDrawHooks();
    InstallSurfaces(display);
    InstallOverlay(display);
    // Handed over only now, because InstallSurfaces and InstallOverlay above still add entries to
    // this local table.
    GR_SetDisplayHooks(display);
    DrawState_Reset();
}

}  // namespace

GraphicsWiring::GraphicsWiring(MainLoopHooks* hooks)
{
    // Fills only what the caller left empty, so a program can bring its own window or frame
    // functions.
    if (!hooks->createWindow) hooks->createWindow = CreateWindow;
    if (!hooks->startFrame) hooks->startFrame = StartFrame;
    if (!hooks->endFrame) hooks->endFrame = EndFrame;
    InstallRenderer(hooks);

    g_savedGraphics = Runner_GetGraphicsHooks();
    // createDevice stands for the whole table: if it is already set, the table is left untouched.
    // Otherwise a copy with this one entry changed goes in, and the saved one stays as it was for
    // the destructor.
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
    // Setting null is how the earlier reader is learned, as the call returns it. With none before,
    // ReadBackBuffer goes in and the flag is true; with a reader F before, F is put straight back
    // and the flag is false.
    g_savedSnapshotRead = Command_SetSnapshotRead(nullptr);
    g_installedSnapshotRead = !g_savedSnapshotRead;
    Command_SetSnapshotRead(g_installedSnapshotRead ? ReadBackBuffer : g_savedSnapshotRead);
    WindowGameHooks game;
    // Both an unset and an empty exit file count as not set.
    game.exitGameSet = [] { return Runner_Options().exitFile && *Runner_Options().exitFile; };
    // Only requests the end. From then on a room change is pending, so Event_MayRun holds back
    // ordinary events such as Step until the request is dealt with.
    game.endGame = [] { RoomChangeRequest = ROOM_CHANGE_END_GAME; };
    Window_SetGameHooks(game);
}

GraphicsWiring::~GraphicsWiring()
{
    // Puts the whole saved table back, so entries that others changed in it meanwhile are lost.
    if (g_installedGraphics) Runner_SetGraphicsHooks(g_savedGraphics);
    if (g_installedModules) Runner_SetModuleHooks(g_savedModules);
    if (g_installedSnapshotRead) Command_SetSnapshotRead(g_savedSnapshotRead);
    // From here on, empty tables replace the callbacks, so the modules no longer call into this
    // wiring through them.
    Window_SetGameHooks(WindowGameHooks{});
    GR_SetQuadServices(QuadServices{});
    GR_SetCullServices(CullServices{});
    GR_SetDisplayHooks(DisplayHooks{});
    Boundary_SetViewServices(BoundaryViewServices{});
    GR_SetReadbackServices(ReadbackServices{});
    GR_Surface_SetHooks(SurfaceHooks{});
    Buffer_SetSurfaceService(nullptr);
    Texture_SetTargetHooks(TextureTargetHooks{});
    DebugOverlay_SetHooks(DebugOverlayHooks{});
    ViewPort_SetHooks(ViewPortHooks{});
    // Read, changed and stored again: only these two entries are emptied, and the others, the
    // mouse readers among them, stay.
    RunnerVarServices vars = RunnerVar_GetServices();
    vars.applicationSurface = nullptr;
    vars.viewCurrent = nullptr;
    RunnerVar_SetServices(vars);
}
