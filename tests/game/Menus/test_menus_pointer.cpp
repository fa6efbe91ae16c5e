// The menus' pointer move onto a room position: the window pixel it picks
// reads back, through the runner's mapping behind mouse_x and mouse_y, as
// that room position, in the game's window, a window twice its size and a
// letterboxed full screen, in a room with a view and in one without views
// (where view 0 keeps a default port and view that play no part).
#include <gtest/gtest.h>

#include <string>

#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_ViewPort.h"
#include "Menus/Menus_MenuShared.h"

namespace {

struct PointerMove : ::testing::Test {
    DisplayState saved;
    void SetUp() override { saved = Display_State(); }
    void TearDown() override
    {
        ViewPort_SetHooks(ViewPortHooks{});
        ViewPort_ClearAll();
        GR_SetApplicationSurfaceSize(-1, -1);
        Display_State() = saved;
    }
};

TEST_F(PointerMove, ARoomPositionReadsBackThroughTheMouseMapping)
{
    struct Window {
        const char* name;
        int32_t width, height;
        bool keepAspect;
    };
    const Window windows[] = {
        {"960 x 480", 960, 480, true},
        {"1920 x 960", 1920, 960, true},
        {"letterboxed full screen", 1920, 1080, true},
        {"stretched full screen", 1920, 1080, false},
    };
    const std::pair<int32_t, int32_t> places[] = {{864, 112}, {864, 176}, {0, 0}, {959, 479}};
    for (const bool views : {true, false}) {
        for (const Window& w : windows) {
            SCOPED_TRACE(std::string(w.name) + (views ? ", a view" : ", no views"));
            DisplayState& d = Display_State();
            d.swapWidth = d.windowWidth = w.width;
            d.swapHeight = d.windowHeight = w.height;
            d.keepAspect = w.keepAspect;
            GR_SetApplicationSurfaceSize(960, 480);
            ViewPort_ClearAll();
            // Without views the draw pass records no view port.
            if (views) ViewPort_Set(0, 0, 0, 960, 480, 0, 0, 960, 480, 0, -1, -1);
            ViewPortHooks hooks;
            hooks.viewDrawsToScreen = [](int32_t) { return true; };
            hooks.roomSize = [](int32_t* rw, int32_t* rh) {
                *rw = 960;
                *rh = 480;
                return true;
            };
            ViewPort_SetHooks(hooks);

            int32_t left, top, right, bottom;
            Window_GetApplicationRect(&left, &top, &right, &bottom);
            menus_ui::PointerMapping m;
            m.windowWidth = w.width;
            m.windowHeight = w.height;
            m.left = left;
            m.top = top;
            m.surfaceWidth = 960;
            m.surfaceHeight = 480;
            m.viewsEnabled = views;
            m.portWidth = m.viewWidth = views ? 960 : 1024;
            m.portHeight = m.viewHeight = views ? 480 : 768;
            for (const auto& [rx, ry] : places) {
                int32_t wx = -1, wy = -1;
                menus_ui::Pointer_RoomToWindow(m, rx, ry, &wx, &wy);
                int32_t x = -1, y = -1;
                ViewPort_WindowToRoomAny(static_cast<float>(wx), static_cast<float>(wy), &x, &y);
                EXPECT_EQ(x, rx) << "window " << wx << ", " << wy;
                EXPECT_EQ(y, ry) << "window " << wx << ", " << wy;
            }
        }
    }
}

}  // namespace
