// Where the pointer devices are in window, room and GUI coordinates.
//
// The views and the GUI transform belong to the camera code and the draw
// pass; they fill InputViewServices. Until they do, a window position is its
// own room position, and the GUI transform scales the window to the GUI size
// set with display_set_gui_size (the identity without one). The GUI
// settings are kept here, below the draw pass that also reads them.
//
// Main thread only.
#pragma once

#include <cstdint>

// The GUI size and maximise settings (display_set_gui_size and
// display_set_gui_maximise): sizes -1 when unset, offsets kGuiNoOffset when
// none. The GUI stage of the draw pass draws with them (Run/Run_Views.h).
constexpr float kGuiNoOffset = 2147483648.0f;
struct GuiSettings {
    int32_t width = -1, height = -1;
    bool maximised = false;
    float xScale = 1.0f, yScale = 1.0f;
    float xOffset = kGuiNoOffset, yOffset = kGuiNoOffset;
};
GuiSettings& DrawRoom_GuiSettings();

struct InputViewServices {
    // The GUI transform's x and y rows: gui x = x m00 + y m10 + m30, gui y =
    // x m01 + y m11 + m31.
    void (*guiTransform)(float* m00, float* m10, float* m30, float* m01, float* m11, float* m31) = nullptr;
    // A window position through a view's port into the room; view -1 searches
    // the views for the one whose port holds the position. False: no view.
    bool (*windowToRoom)(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) = nullptr;
    // The view whose port holds a window position, -1 for none.
    int32_t (*viewAt)(int32_t x, int32_t y) = nullptr;
    // The window's client size.
    void (*windowSize)(int32_t* width, int32_t* height) = nullptr;
    // The GUI size set with display_set_gui_size, -1 each when not set.
    void (*guiSize)(int32_t* width, int32_t* height) = nullptr;
    // The game area inside the window (letterboxing): left, top, right, bottom.
    void (*gameArea)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) = nullptr;
};
void IO_SetViewServices(const InputViewServices& services);
const InputViewServices& IO_GetViewServices();

// The GUI transform applied to a window position (floats, not rounded).
void IO_WindowToGui(float x, float y, float* guiX, float* guiY);
// A window position in the room, through one view (-1: the view search).
void IO_WindowToRoom(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
int32_t IO_ViewAt(int32_t x, int32_t y);
// A device's window position; 0 for a device outside 0..9.
int32_t IO_GetDeviceRawX(int32_t device);
int32_t IO_GetDeviceRawY(int32_t device);
// A device's room position through the view search; 0 outside 0..9.
int32_t IO_GetDeviceRoomX(int32_t device);
int32_t IO_GetDeviceRoomY(int32_t device);
