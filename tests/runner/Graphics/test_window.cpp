// The main window's logic on a fake window: its size on the display, the
// events that record a resize or toggle full screen, the cursor table and
// the window built-ins that defer their work to the display countdown.
#include <gtest/gtest.h>

#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Window.h"
#include "fake_window.h"

namespace {

struct Window : ::testing::Test {
    FakeWindow* fake = new FakeWindow;
    void SetUp() override
    {
        Display_State() = DisplayState{};
        Window_SetPlatform(fake);
    }
    void TearDown() override
    {
        Window_Destroy();
        Display_State() = DisplayState{};
    }
    static WindowEvent Event(WindowEvent::Kind kind)
    {
        WindowEvent e{};
        e.kind = kind;
        return e;
    }
};

TEST_F(Window, TheGamesFlagsOpenAFixedWindowWithTheCursor)
{
    // 0xba: vsync, interpolate, keep aspect, show cursor, not sizeable, windowed.
    ASSERT_TRUE(Window_Open(960, 480, 0xba, "Pyrel | Duskwright Games"));
    EXPECT_EQ(fake->caption, "Pyrel | Duskwright Games");
    EXPECT_EQ(Window_GetCaption(), std::string("Pyrel | Duskwright Games"));
    EXPECT_FALSE(fake->resizable);
    EXPECT_FALSE(fake->borderless);
    EXPECT_FALSE(fake->fullscreen);
    EXPECT_EQ(fake->width, 960);
    EXPECT_EQ(fake->height, 480);
    EXPECT_EQ(Window_GetBaseWidth(), 960);
    EXPECT_EQ(Window_GetCursor(), 0);
    EXPECT_EQ(fake->cursor, SystemCursor::Arrow);
}

TEST_F(Window, AWindowLargerThanTheDisplayKeepsItsAspect)
{
    int32_t w = 4000, h = 3000;
    Window_ClampSize(&w, &h, 1920, 1080, 0, true);
    EXPECT_EQ(w, 1440);  // 1920 wide gives 1440 high, then limited to 1080
    EXPECT_EQ(h, 1080);
    w = 4000, h = 3000;
    Window_ClampSize(&w, &h, 1920, 1080, 0, false);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
}

// In SDL's order of events: none for the window's creation, so the first
// size event with another size is the user's.
TEST_F(Window, UserResizesWaitForTheCountdown)
{
    ASSERT_TRUE(Window_Open(320, 240, 0x40, ""));
    WindowEvent echo = Event(WindowEvent::Resized);
    echo.x = 320;
    echo.y = 240;
    Window_HandleEvent(echo);  // the window manager's echo of the size made
    EXPECT_EQ(Display_State().countdown, 0);
    WindowEvent e = Event(WindowEvent::Resized);
    e.x = 800;
    e.y = 600;
    Window_HandleEvent(e);
    EXPECT_EQ(Display_State().countdown, 10);
    EXPECT_EQ(Display_State().pendingWidth, 800);
    EXPECT_TRUE(Display_State().changedByUser);
    // The window system echoing the size the runner set is no user resize.
    Display_State() = DisplayState{};
    Display_State().windowWidth = 800;
    Display_State().windowHeight = 600;
    Window_HandleEvent(e);
    EXPECT_EQ(Display_State().countdown, 0);
}

TEST_F(Window, AltEnterTogglesFullScreenAtTheNextFrame)
{
    ASSERT_TRUE(Window_Open(640, 480, 0, ""));
    WindowEvent e = Event(WindowEvent::KeyDown);
    e.keycode = '\r';
    e.modifiers = 0x0100;  // left Alt
    Window_HandleEvent(e);
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_EQ(Display_State().countdown, 1);
    Window_SetFullscreen(true);  // unchanged: nothing
    EXPECT_EQ(Display_State().countdown, 1);
}

TEST_F(Window, SetSizeKeepsAPendingReset)
{
    ASSERT_TRUE(Window_Open(640, 480, 0, ""));
    Display_State().countdown = 1;
    Window_SetSize(800, 600);
    EXPECT_EQ(Display_State().countdown, 1);
    Display_State().countdown = 0;
    Window_SetSize(640, 480);  // already that size
    EXPECT_EQ(Display_State().countdown, 0);
    Window_SetSize(800, 600);
    EXPECT_EQ(Display_State().countdown, 10);
    Window_SetSize(0, 600);
    EXPECT_EQ(Display_State().pendingWidth, 800);
}

TEST_F(Window, CursorConstantsMapToTheTable)
{
    ASSERT_TRUE(Window_Open(640, 480, 0x20, ""));
    struct Case {
        int32_t constant;
        int32_t slot;
    } cases[] = {{0, 0}, {-1, 1}, {-2, 0}, {-5, 1}, {-13, 11}, {-18, 11}, {-20, 13}, {-21, 10}, {-22, 14}, {5, -1}, {-23, -1}};
    for (const Case& c : cases) EXPECT_EQ(Window_CursorSlot(c.constant), c.slot) << c.constant;
    Window_SetCursor(-20);
    EXPECT_EQ(fake->cursor, SystemCursor::Help);
    Window_SetCursor(5);  // only recorded
    EXPECT_EQ(Window_GetCursor(), 5);
    EXPECT_EQ(fake->cursor, SystemCursor::Help);
}

TEST_F(Window, MouseButtonsCaptureThePointerWhileHeld)
{
    ASSERT_TRUE(Window_Open(640, 480, 0, ""));
    Window_HandleEvent(Event(WindowEvent::MouseDown));
    Window_HandleEvent(Event(WindowEvent::MouseDown));
    EXPECT_TRUE(fake->captured);
    Window_HandleEvent(Event(WindowEvent::MouseUp));
    EXPECT_TRUE(fake->captured);
    Window_HandleEvent(Event(WindowEvent::MouseUp));
    Window_HandleEvent(Event(WindowEvent::MouseUp));  // one too many stays at none
    EXPECT_FALSE(fake->captured);
    Window_HandleEvent(Event(WindowEvent::FocusLost));
    EXPECT_FALSE(Window_HasFocus());
    Window_SetMouse(1, 1);
    EXPECT_EQ(fake->warps, 0);  // only with the focus
    Window_SetMaxWidth(800);
    EXPECT_EQ(fake->maxW, 800);
}

}  // namespace
