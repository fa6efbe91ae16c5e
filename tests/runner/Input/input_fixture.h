// The input state back to its start around each test, and helpers that feed
// it window events as the message pump would.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "Input/Input_Module.h"
#include "Input/Input_Record.h"
#include "Input/Input_State.h"
#include "Input/Input_Views.h"
#include "Input/Input_VirtualKeys.h"
#include "Window/Platform_Window.h"

struct InputTest : ::testing::Test {
    void SetUp() override { Reset(); }
    void TearDown() override
    {
        // Shut down while the recording settings of the test still stand; Reset then clears them.
        IO_Shutdown();
        Reset();
    }
    static void Reset()
    {
        IO_InputState = InputState{};
        IO_PendingInput = PendingInput{};
        memset(IO_TouchPending, 0, sizeof IO_TouchPending);
        // Set before IO_Init, which is the call that takes the recording settings up.
        IO_SetRecording(nullptr, false, false);
        IO_SetServices({});
        IO_SetViewServices({});
        IO_Init();
        IO_PendingInput.seed = false;  // as after the first step
    }

    static WindowEvent Key(bool down, SDL_Scancode sc, bool repeat = false)
    {
        WindowEvent e{};
        e.kind = down ? WindowEvent::KeyDown : WindowEvent::KeyUp;
        e.scancode = sc;
        // The keycode comes from SDL's current layout, while the scancode names the physical key.
        e.keycode = SDL_GetKeyFromScancode(sc);
        // Num Lock counts as on by default. A test that needs it off overwrites the modifiers
        // before it sends the event.
        e.modifiers = KMOD_NUM;
        e.repeat = repeat;
        return e;
    }
    // The event only reaches the pending state; a query sees it after the next IO_Update.
    static void Press(SDL_Scancode sc, bool repeat = false) { Input_HandleWindowEvent(Key(true, sc, repeat)); }
    static void Release(SDL_Scancode sc) { Input_HandleWindowEvent(Key(false, sc)); }
    static void Text(const char* utf8)
    {
        WindowEvent e{};
        e.kind = WindowEvent::Text;
        // A text longer than the event's buffer is cut to fit and still ends in a zero.
        snprintf(e.text, sizeof e.text, "%s", utf8);
        Input_HandleWindowEvent(e);
    }
    static void Mouse(WindowEvent::Kind kind, int32_t button, int32_t x, int32_t y)
    {
        WindowEvent e{};
        e.kind = kind;
        e.button = button;
        e.x = x;
        e.y = y;
        Input_HandleWindowEvent(e);
    }
};
