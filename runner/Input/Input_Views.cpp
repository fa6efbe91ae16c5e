/*
 * Turns window positions of the pointer devices into GUI and room coordinates. The transforms come
 * from installed callbacks, and each has a fallback for when its callback is null, so the
 * conversions work before anything is installed. Device positions are those of the last commit and
 * stay fixed between commits.
 */
#include "Input/Input_Views.h"

#include "Input/Input_State.h"

namespace {

InputViewServices g_views;
GuiSettings g_gui;

bool DeviceInRange(int32_t device) { return device >= 0 && device < kInputDevices; }

}  // namespace

GuiSettings& DrawRoom_GuiSettings() { return g_gui; }

void IO_SetViewServices(const InputViewServices& services) { g_views = services; }
const InputViewServices& IO_GetViewServices() { return g_views; }

void IO_WindowToGui(float x, float y, float* guiX, float* guiY)
{
    float m00 = 1, m10 = 0, m30 = 0, m01 = 0, m11 = 1, m31 = 0;
    // An installed transform replaces the whole matrix, and the GUI size is then not applied here.
    if (g_views.guiTransform) {
        g_views.guiTransform(&m00, &m10, &m30, &m01, &m11, &m31);
    } else if (g_views.windowSize) {
        const GuiSettings& gui = g_gui;
        int32_t width = 0, height = 0;
        g_views.windowSize(&width, &height);
        // A GUI width of 640 in a 1280-wide window gives 0.5, so x 300 becomes 150. An unset size
        // (-1) or an empty window keeps the factor 1.
        if (gui.width > 0 && width > 0) m00 = static_cast<float>(gui.width) / static_cast<float>(width);
        if (gui.height > 0 && height > 0) m11 = static_cast<float>(gui.height) / static_cast<float>(height);
    }
    *guiX = x * m00 + y * m10 + m30;
    *guiY = x * m01 + y * m11 + m31;
}

void IO_WindowToRoom(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    // When no view takes the position, it is returned unchanged.
    if (g_views.windowToRoom && g_views.windowToRoom(view, x, y, roomX, roomY)) return;
    *roomX = x;
    *roomY = y;
}

int32_t IO_ViewAt(int32_t x, int32_t y) { return g_views.viewAt ? g_views.viewAt(x, y) : -1; }

int32_t IO_GetDeviceRawX(int32_t device) { return DeviceInRange(device) ? IO_InputState.deviceX[device] : 0; }
int32_t IO_GetDeviceRawY(int32_t device) { return DeviceInRange(device) ? IO_InputState.deviceY[device] : 0; }

int32_t IO_GetDeviceRoomX(int32_t device)
{
    if (!DeviceInRange(device)) return 0;
    int32_t x = 0, y = 0;
    // Both coordinates are needed even for one result, because the view search depends on the
    // whole position.
    IO_WindowToRoom(-1, IO_InputState.deviceX[device], IO_InputState.deviceY[device], &x, &y);
    return x;
}

int32_t IO_GetDeviceRoomY(int32_t device)
{
    if (!DeviceInRange(device)) return 0;
    int32_t x = 0, y = 0;
    IO_WindowToRoom(-1, IO_InputState.deviceX[device], IO_InputState.deviceY[device], &x, &y);
    return y;
}
