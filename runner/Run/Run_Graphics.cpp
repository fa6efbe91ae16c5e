#include "Run/Run_Graphics.h"

#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Window.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Run/Run_Modules.h"
#include "Code/Code_Error.h"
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
    Window_Destroy();
}

}  // namespace

GraphicsWiring::GraphicsWiring(MainLoopHooks* hooks)
{
    if (!hooks->createWindow) hooks->createWindow = CreateWindow;
    if (!hooks->startFrame) hooks->startFrame = StartFrame;
    if (!hooks->endFrame) hooks->endFrame = EndFrame;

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
}
