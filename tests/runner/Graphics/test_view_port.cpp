// Window and room coordinates through view-port records: the identity
// case, a scaled port, rotation by 180 degrees, the letterbox of the
// application surface, records without a port size, the search over the
// ports and the positions outside every port.
#include <gtest/gtest.h>

#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_ViewPort.h"

namespace {

bool g_screen[8];

struct ViewPorts : ::testing::Test {
    DisplayState saved;
    void SetUp() override
    {
        saved = Display_State();
        DisplayState& d = Display_State();
        d.swapWidth = d.windowWidth = 640;
        d.swapHeight = d.windowHeight = 480;
        d.keepAspect = false;
        GR_SetApplicationSurfaceSize(640, 480);
        ViewPort_ClearAll();
        for (bool& b : g_screen) b = true;
        ViewPortHooks hooks;
        hooks.viewDrawsToScreen = [](int32_t i) { return g_screen[i]; };
        hooks.roomSize = [](int32_t* w, int32_t* h) {
            *w = 1000;
            *h = 800;
            return true;
        };
        ViewPort_SetHooks(hooks);
    }
    void TearDown() override
    {
        ViewPort_SetHooks(ViewPortHooks{});
        ViewPort_ClearAll();
        GR_SetApplicationSurfaceSize(-1, -1);
        Display_State() = saved;
    }
};

TEST_F(ViewPorts, OneViewLikeItsPortMapsOneToOne)
{
    ViewPort_Set(0, 0, 0, 640, 480, 0, 0, 640, 480, 0, -1, -1);
    int32_t x = -1, y = -1;
    ViewPort_WindowToRoomAny(123, 45, &x, &y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
    ViewPort_RoomToWindow(0, 123, 45, &x, &y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
}

TEST_F(ViewPorts, ScaledPortsRotationAndTheRecordsThatCannotMap)
{
    // The left half of the window shows 160 x 240 of the room from (100, 50).
    ViewPort_Set(0, 0, 0, 320, 480, 100, 50, 160, 240, 0, -1, -1);
    ViewPort_Set(1, 320, 0, 320, 480, 500, 500, 320, 480, 180, -1, -1);
    int32_t x = -1, y = -1;
    ViewPort_WindowToRoom(0, 64, 96, &x, &y);
    EXPECT_EQ(x, 132);
    EXPECT_EQ(y, 98);
    // Turned half round: the port's top left is the view's bottom right.
    ViewPort_WindowToRoom(1, 320, 0, &x, &y);
    EXPECT_EQ(x, 820);
    EXPECT_EQ(y, 980);
    ViewPort_RoomToWindow(1, 820, 980, &x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(ViewPort_TouchToRoom(400, 10), 1);
    // No port size: nothing written; no view size: the rounded position.
    ViewPort_Set(2, 0, 0, 0, 0, 0, 0, 10, 10, 0, -1, -1);
    x = y = 7;
    ViewPort_WindowToRoom(2, 5, 5, &x, &y);
    EXPECT_EQ(x, 7);
    ViewPort_Set(3, 0, 0, 10, 10, 0, 0, 0, 0, 0, -1, -1);
    ViewPort_RoomToWindow(3, 2.6f, 3.5f, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);  // ties to even
    EXPECT_EQ(ViewPort_ActiveCount(), 4);
    ViewPort_Remove(3);
    ViewPort_Remove(3);
    EXPECT_EQ(ViewPort_ActiveCount(), 3);
}

TEST_F(ViewPorts, TheLetterboxIsTakenOffAndOutsideEveryPortTheLowestPortMaps)
{
    // A 320 x 320 surface kept square in 640 x 480: 480 x 480 from x 80.
    Display_State().keepAspect = true;
    GR_SetApplicationSurfaceSize(320, 320);
    int32_t l, t, r, b;
    Window_GetApplicationRect(&l, &t, &r, &b);
    EXPECT_EQ(l, 80);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(r, 560);
    EXPECT_EQ(b, 480);
    ViewPort_Set(0, 0, 0, 160, 320, 0, 0, 160, 320, 0, -1, -1);
    ViewPort_Set(1, 160, 0, 160, 320, 1000, 0, 160, 320, 0, -1, -1);
    int32_t x, y;
    ViewPort_WindowToRoomAny(80 + 240 + 3, 30, &x, &y);  // surface (162, 20)
    EXPECT_EQ(x, 1002);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(ViewPort_TouchToRoom(80 + 240 + 3, 30), 1);
    // In the border left of the picture: no port holds it.
    EXPECT_EQ(ViewPort_TouchToRoom(10, 30), -1);
    ViewPort_WindowToRoomAny(10, 30, &x, &y);
    EXPECT_EQ(ViewPort_TouchToRoom(10, 30), -1);
    EXPECT_LT(x, 0);  // what port 0 makes of it
    // A view drawing to a surface does not take part.
    g_screen[0] = g_screen[1] = false;
    ViewPort_WindowToRoomAny(80 + 240, 240, &x, &y);
    EXPECT_EQ(x, 240 * 1000 / 480);
    EXPECT_EQ(y, 240 * 800 / 480);
}

}  // namespace
