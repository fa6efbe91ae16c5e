// View placement and the GUI transform: the port scale over the ports'
// extent with the view-port records it writes, and a GUI size mapped onto
// the window and back.
#include <gtest/gtest.h>

#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_ViewPort.h"
#include "Room/Room_Run.h"
#include "Run/Run_Views.h"

namespace {

struct Views : ::testing::Test {
    DisplayState saved;
    CRoom* savedRoom = nullptr;
    CRoom* room = nullptr;
    void SetUp() override
    {
        saved = Display_State();
        DisplayState& d = Display_State();
        d.swapWidth = d.windowWidth = 640;
        d.swapHeight = d.windowHeight = 480;
        d.keepAspect = false;
        savedRoom = RunRoom;
        room = new CRoom;
        room->width = 2000;
        room->height = 2000;
        RunRoom = room;
        ViewPort_ClearAll();
    }
    void TearDown() override
    {
        RunRoom = savedRoom;
        delete room;
        ViewPort_ClearAll();
        DrawRoom_GuiSettings() = GuiSettings{};
        GR_SetApplicationSurfaceSize(-1, -1);
        DrawRoom_SetPortScale(1, 1);
        Display_State() = saved;
    }
};

TEST_F(Views, PortsScaleOntoTheApplicationSurfaceAndAreRecorded)
{
    GR_SetApplicationSurfaceSize(1280, 480);
    room->viewsEnabled = true;
    const int32_t ports[2][4] = {{0, 0, 320, 240}, {320, 0, 320, 240}};
    for (int i = 0; i < 2; ++i) {
        RoomViewSlot& v = room->views[i];
        v.visible = true;
        v.xport = ports[i][0], v.yport = ports[i][1], v.wport = ports[i][2], v.hport = ports[i][3];
        v.wview = 320, v.hview = 240;
        v.object = -1;
    }
    DrawRoom_UpdateViews();
    float sx, sy;
    DrawRoom_GetPortScale(&sx, &sy);
    EXPECT_FLOAT_EQ(sx, 2.0f);
    EXPECT_FLOAT_EQ(sy, 2.0f);
    EXPECT_EQ(ViewPort_ActiveCount(), 2);
    EXPECT_FLOAT_EQ(ViewPort_Get(1)->portX, 320);
    room->viewsEnabled = false;
    DrawRoom_UpdateViews();
    EXPECT_EQ(ViewPort_ActiveCount(), 0);
}

TEST_F(Views, AGuiSizeFillsTheWindowAndMapsBack)
{
    DrawRoom_GuiSettings().width = 320;
    DrawRoom_GuiSettings().height = 240;
    Matrix44 world, toGui;
    float sx, sy, ox, oy;
    DrawRoom_ComputeGuiMatrices(&world, &toGui, &sx, &sy, &ox, &oy);
    // GUI (320, 240) through the world matrix and the window's centred view
    // lands on the bottom-right corner; window (640, 480) maps back to it.
    const float wx = 320 * world(0, 0) + world(3, 0) + 320, wy = 240 * world(1, 1) + world(3, 1) + 240;
    EXPECT_FLOAT_EQ(wx, 640);
    EXPECT_FLOAT_EQ(wy, 480);
    EXPECT_FLOAT_EQ(640 * toGui(0, 0) + toGui(3, 0), 320);
    EXPECT_FLOAT_EQ(480 * toGui(1, 1) + toGui(3, 1), 240);
}

}  // namespace
