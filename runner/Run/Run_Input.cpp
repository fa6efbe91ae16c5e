/*
 * Ties the input code to the main loop, the step's event stages and the rooms by filling in their
 * tables of function pointers. Most tables are fetched, changed in a few fields and set back, so
 * entries made elsewhere survive. The start function is only registered here; Runner_Init calls it
 * later, once the window and graphics are up.
 */
#include "Run/Run_Input.h"

#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Graphics/Graphics_Matrix.h"
#include "Input/Input_Gamepad.h"
#include "Input/Input_Gesture.h"
#include "Input/Input_Record.h"
#include "Input/Input_State.h"
#include "Input/Input_Views.h"
#include "Input/Input_VirtualKeys.h"
#include "Input/Platform_KeyCodes.h"
#include "Object/Object_Collision.h"
#include "Room/Room_Life.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Run/Run_Stages.h"
#include "Run/Run_Views.h"

namespace {

void StartIO()
{
    const RunnerOptions& o = Runner_Options();
    IO_SetRecording(o.inputFile, o.recordInput, o.playbackInput);
    // The header's gamepad group bit switches the controller scan; archives
    // before version 12 have every group.
    const GameHeader& h = GameHeader_Get();
    // Version 11 gives true whatever functionGroups holds; version 12 gives true only with the bit
    // set.
    const bool scan = h.version < 12 || (h.functionGroups & Gen8::kFunctionGroupGamepad) != 0;
    Gamepad_SetOptions(!o.noDirectInput, scan);
    IO_Init();
    // The ini's buttons go into the table IO_Init has just made (the ini was
    // read, and is kept open, while the game loaded, before any table).
    if (void* ini = RunnerIni_Open()) IO_LoadVirtualButtons(ini, RunnerIni_GetServices().read);
    Gamepad_Init();
    Platform_StartTextInput();
}

void GuiTransform(float* m00, float* m10, float* m30, float* m01, float* m11, float* m31)
{
    // Only the 2D part is handed out: rows 0, 1 and 3 of the first two columns, row 3 being the
    // offset.
    const Matrix44& m = DrawRoom_WindowToGui();
    *m00 = m(0, 0);
    *m10 = m(1, 0);
    *m30 = m(3, 0);
    *m01 = m(0, 1);
    *m11 = m(1, 1);
    *m31 = m(3, 1);
}

}  // namespace

void Run_InstallInput()
{
    InputServices services = IO_GetServices();
    // ProcessMessages may clear g_running, so pumping from the input code can end the main loop.
    services.pumpMessages = ProcessMessages;
    IO_SetServices(services);
    InputViewServices views = IO_GetViewServices();
    views.guiTransform = GuiTransform;
    IO_SetViewServices(views);

    MainLoopHooks loop = Run_MainLoopHooks();
    // Hooks already set are kept, the caller's as well as those of an earlier pass.
    if (!loop.ioInit) loop.ioInit = StartIO;
    if (!loop.ioUpdate) loop.ioUpdate = IO_Update;
    if (!loop.copyInputState) loop.copyInputState = IO_CopyTouches;
    if (!loop.afterStep) loop.afterStep = IO_DrawVirtualKeys;
    Run_SetMainLoopHooks(loop);

    // Built from defaults, not from the installed table, so fields not assigned below keep their
    // default values.
    StageInput stage;
    stage.keyHeld = IO_KeyDown;
    stage.keyPressed = IO_KeyPressed;
    stage.keyReleased = IO_KeyReleased;
    // The stages pass only a button; the lambdas fix the device at 0, matching pointerInRoom.
    stage.buttonHeld = [](int b) { return IO_MouseButtonDown(b, 0); };
    stage.buttonPressed = [](int b) { return IO_MouseButtonPressed(b, 0); };
    stage.buttonReleased = [](int b) { return IO_MouseButtonReleased(b, 0); };
    stage.wheelUp = [] { return IO_MouseWheelUp(0); };
    stage.wheelDown = [] { return IO_MouseWheelDown(0); };
    stage.pointerInRoom = [](int32_t* x, int32_t* y) {
        *x = IO_GetDeviceRoomX(0);
        *y = IO_GetDeviceRoomY(0);
        return true;
    };
    stage.pointOnInstance = [](CInstance* instance, float x, float y) { return Collision_Point(instance, x, y, true); };
    stage.processGestures = Gesture_ProcessTouches;
    Stage_SetInput(stage);

    RoomServices rooms = Room_GetServices();
    // Unlike the loop hooks, these replace whatever was set before.
    rooms.ioClear = IO_Clear;
    rooms.ioResetVirtualKeys = IO_ResetVirtualKeyFlags;
    rooms.gamepadsReport = Gamepad_ReportConnected;
    Room_SetServices(rooms);
}
