// The visible virtual keys drawn over the frame on the recording device:
// white rectangles of two triangles each, their GUI rectangles scaled onto
// the letterboxed game area; hidden entries draw nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "Input/Input_State.h"
#include "Input/Input_Views.h"
#include "Input/Input_VirtualKeys.h"
#include "runner/Graphics/gpu_fixture.h"

namespace {

// Checks what the virtual key drawing sends to the recording device. SetUp starts the input module
// and installs view services with fixed sizes: an 800x600 window, a 300x300 GUI and a 600x600 game
// area starting at x 100. A test then adds keys, clears the device log, draws and flushes, and
// reads back the recorded draws and their vertex bytes.
struct VirtualKeyDraw : RecordingGraphics {
    void SetUp() override
    {
        RecordingGraphics::SetUp();
        IO_Init();
        InputViewServices views;
        views.windowSize = [](int32_t* w, int32_t* h) {
            *w = 800;
            *h = 600;
        };
        views.guiSize = [](int32_t* w, int32_t* h) { *w = *h = 300; };
        views.gameArea = [](int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
            *l = 100;
            *t = 0;
            *r = 700;
            *b = 600;
        };
        IO_SetViewServices(views);
    }
    void TearDown() override
    {
        // Empty services replace the test's lambdas before the input module shuts down, so the
        // fixed sizes do not reach later tests.
        IO_SetViewServices({});
        IO_Shutdown();
        RecordingGraphics::TearDown();
    }
    VertexPCT Vertex(const RecordingDevice::DrawRecord& d, int i)
    {
        VertexPCT v;
        // The record's offset is in bytes, so vertex i lies i * sizeof(VertexPCT) beyond it.
        // Copying with memcpy avoids reading the byte buffer through a cast pointer.
        memcpy(&v, device.BufferBytes(d.vertexBuffer)->data() + d.offset + i * sizeof(VertexPCT), sizeof v);
        return v;
    }
};

TEST_F(VirtualKeyDraw, VisibleKeysAreWhiteRectanglesOnTheGameArea)
{
    VirtualKey* shown = IO_AddVirtualKey();
    *shown = VirtualKey{kVirtualKeyActive | kVirtualKeyVisible, shown->index, 30, 60, 90, 90, 60, 30, 0, 0, 32, 0};
    VirtualKey* hidden = IO_AddVirtualKey();
    *hidden = VirtualKey{kVirtualKeyActive, hidden->index, 0, 0, 300, 300, 300, 300, 0, 0, 65, 0};
    device.ClearLog();
    IO_DrawVirtualKeys();
    // The flush has to come before the draws are counted, as vertices may still wait in the
    // builder.
    VertexBuilder_Flush();
    ASSERT_EQ(device.Draws().size(), 1u);
    const auto& d = device.Draws()[0];
    ASSERT_EQ(d.count, 6u);
    // 600 window pixels across the game area for 300 GUI units, from x 100.
    const float expected[6][2] = {{160, 120}, {280, 120}, {280, 180}, {280, 180}, {160, 180}, {160, 120}};
    for (int i = 0; i < 6; ++i) {
        const VertexPCT v = Vertex(d, i);
        EXPECT_FLOAT_EQ(v.x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v.y, expected[i][1]) << i;
        EXPECT_EQ(v.colour, 0xFFFFFFFFu) << i;
        EXPECT_FLOAT_EQ(v.z, 0.5f) << i;
    }
}

TEST_F(VirtualKeyDraw, NothingVisibleDrawsNothing)
{
    VirtualKey* hidden = IO_AddVirtualKey();
    *hidden = VirtualKey{kVirtualKeyActive, hidden->index, 0, 0, 10, 10, 10, 10, 0, 0, 65, 0};
    device.ClearLog();
    IO_DrawVirtualKeys();
    VertexBuilder_Flush();
    EXPECT_TRUE(device.Draws().empty());
    // An empty log is stricter than no draws: other recorded commands would fail here too.
    EXPECT_TRUE(device.Log().empty());
}

}  // namespace
