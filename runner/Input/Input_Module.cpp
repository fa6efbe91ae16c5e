#include "Input/Input_Module.h"

#include <ctime>

#include "Graphics/Graphics_ViewPort.h"
#include "Graphics/Graphics_Window.h"
#include "Input/Input_Gamepad.h"
#include "Input/Input_Gesture.h"
#include "Input/Input_State.h"
#include "Input/Input_Views.h"
#include "Input/Platform_KeyCodes.h"
#include "Variable/Variable_Runner.h"
#include "Window/Platform_Window.h"

namespace {

// Whether a key is down in the messages so far (through the key map).
bool HeldPending(int32_t vk)
{
    const int32_t key = IO_MapKey(vk);
    return key >= 0 && key < kInputKeys && IO_PendingInput.keyHeld[key];
}

// A keypad digit with Num Lock off is its navigation key (keypad 1 is End),
// as on Windows, and is reported as its keypad code too, after it: a game
// that binds "keypad 1" (the game's own defaults do) gets it either way, and
// the keypad code is the last key a rebinding captures. Its release lets go
// of both, whatever Num Lock says by then.
void KeyEvent(const WindowEvent& e, bool down)
{
    const int32_t key = Platform_VirtualKey(e.scancode, e.keycode, e.modifiers);
    if (key == 0) return;
    const int32_t generic = Platform_GenericModifier(key);
    const int32_t keypad = Platform_KeypadKey(e.scancode);
    if (down) {
        if (generic) IO_OnKeyDown(generic, e.modifiers, e.repeat);
        IO_OnKeyDown(key, e.modifiers, e.repeat);
        if (keypad && keypad != key) IO_OnKeyDown(keypad, e.modifiers, e.repeat);
        if (key == 8 || key == 9 || key == 13 || key == 27) IO_OnChar(static_cast<uint16_t>(key));
    } else {
        if (generic) IO_OnKeyUp(generic, e.modifiers);
        if (keypad) {
            const int32_t navigation = Platform_VirtualKey(e.scancode, e.keycode, 0);
            if (navigation != key && HeldPending(navigation)) IO_OnKeyUp(navigation, e.modifiers);
            if (keypad != key) IO_OnKeyUp(keypad, e.modifiers);
        }
        IO_OnKeyUp(key, e.modifiers);
    }
}

// One code point of SDL's UTF-8 (any length up to four bytes); a broken
// sequence gives U+FFFD and moves on by one byte.
uint32_t DecodeUtf8(const unsigned char** cursor)
{
    const unsigned char* p = *cursor;
    const uint32_t b0 = *p;
    int length = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t c = length == 1 ? b0 : length == 2 ? b0 & 0x1F : length == 3 ? b0 & 0x0F : b0 & 0x07;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            length = 0;
            break;
        }
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    if (length == 0) {
        *cursor = p + 1;
        return 0xFFFD;
    }
    *cursor = p + length;
    return c;
}

void TextEvent(const char* text)
{
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(text);
    while (*cursor) {
        const uint32_t c = DecodeUtf8(&cursor);
        if (c >= 0x10000) {
            IO_OnChar(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            IO_OnChar(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            IO_OnChar(static_cast<uint16_t>(c));
        }
    }
}

void CursorPosition(int32_t* x, int32_t* y)
{
    if (PlatformWindow* window = Window_Platform()) window->GetDesktopMouse(x, y);
}

void SleepMillis(int32_t ms)
{
    const timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

void WindowSize(int32_t* width, int32_t* height)
{
    *width = Window_GetWidth();
    *height = Window_GetHeight();
}

// Through the draw pass's view ports: one view's port is relative to the
// application surface's corner on the window, the view search takes the
// window position itself.
bool WindowToRoom(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY)
{
    *roomX = x;
    *roomY = y;
    if (view < 0) {
        ViewPort_WindowToRoomAny(static_cast<float>(x), static_cast<float>(y), roomX, roomY);
        return true;
    }
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Window_GetApplicationRect(&left, &top, &right, &bottom);
    ViewPort_WindowToRoom(view, static_cast<float>(x - left), static_cast<float>(y - top), roomX, roomY);
    return true;
}

}  // namespace

void Input_HandleWindowEvent(const WindowEvent& e)
{
    switch (e.kind) {
    case WindowEvent::KeyDown: KeyEvent(e, true); break;
    case WindowEvent::KeyUp: KeyEvent(e, false); break;
    case WindowEvent::Text: TextEvent(e.text); break;
    case WindowEvent::MouseMove: IO_OnMouseMove(e.x, e.y); break;
    case WindowEvent::MouseDown:
        IO_OnMouseMove(e.x, e.y);
        IO_OnMouseDown(e.button, e.x, e.y);
        break;
    case WindowEvent::MouseUp:
        IO_OnMouseMove(e.x, e.y);
        IO_OnMouseUp(e.button, e.x, e.y);
        break;
    case WindowEvent::Wheel:
        if (e.wheel > 0) IO_OnWheelUp();
        else if (e.wheel < 0) IO_OnWheelDown();
        break;
    case WindowEvent::DeviceAdded:
    case WindowEvent::DeviceRemoved: Gamepad_Rescan(); break;
    default: break;
    }
}

void Input_Install()
{
    WindowInputHooks window;
    window.event = Input_HandleWindowEvent;
    window.clear = IO_Clear;
    window.mouseX = [] { return IO_GetDeviceRawX(0); };
    window.mouseY = [] { return IO_GetDeviceRawY(0); };
    Window_SetInputHooks(window);

    InputServices services;
    services.cursorPosition = CursorPosition;
    services.sleepMillis = SleepMillis;
    IO_SetServices(services);
    InputViewServices views;
    views.windowSize = WindowSize;
    views.windowToRoom = WindowToRoom;
    views.viewAt = [](int32_t x, int32_t y) { return ViewPort_TouchToRoom(static_cast<float>(x), static_cast<float>(y)); };
    views.guiSize = [](int32_t* width, int32_t* height) {
        *width = DrawRoom_GuiSettings().width;
        *height = DrawRoom_GuiSettings().height;
    };
    views.gameArea = Window_GetApplicationRect;
    IO_SetViewServices(views);

    RunnerVarServices v = RunnerVar_GetServices();
    v.mouseX = [] { return IO_GetDeviceRoomX(0); };
    v.mouseY = [] { return IO_GetDeviceRoomY(0); };
    v.getMouseButton = [] { return IO_InputState.mouseButton[0]; };
    v.setMouseButton = [](int32_t b) {
        if (b >= 1 && b <= 3) IO_InputState.mouseButton[0] = b;
    };
    v.getLastMouseButton = [] { return IO_InputState.lastMouseButton[0]; };
    v.setLastMouseButton = [](int32_t b) {
        if (b >= 1 && b <= 3) IO_InputState.lastMouseButton[0] = b;
    };
    v.getCurrentKey = [] { return IO_InputState.currentKey; };
    v.setCurrentKey = [](int32_t key) {
        if (key >= 0 && key < kInputKeys) IO_InputState.currentKey = key;
    };
    v.getLastKey = [] { return IO_InputState.lastKey; };
    v.setLastKey = [](int32_t key) {
        IO_InputState.lastKey = IO_PendingInput.lastKey = key;
        IO_PendingInput.currentKey = 0;
    };
    v.getLastChar = [] { return static_cast<uint32_t>(IO_InputState.lastChar); };
    v.setLastChar = [](uint32_t c) {
        IO_InputState.lastChar = IO_PendingInput.lastChar = static_cast<uint16_t>(c);
    };
    v.getKeyboardString = IO_KeyboardStringUtf8;
    v.setKeyboardString = IO_SetKeyboardString;
    RunnerVar_SetServices(v);
}

void Input_Stop()
{
    Gesture_Reset();
    IO_Shutdown();
}
