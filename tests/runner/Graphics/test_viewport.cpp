// Matrices, view bounds, the cull rectangle and the viewport on the
// recording device.
#include <cmath>

#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Viewport.h"
#include "gpu_fixture.h"

namespace {

using Viewport = RecordingGraphics;

// Treats the point as a row vector (x, y, z, 1), so row 3 of the matrix holds the translation.
// There is no divide by w; the rotation and orthographic matrices used here leave w at 1.
void Transform(const Matrix44& m, float x, float y, float z, float out[4])
{
    const float p[4] = {x, y, z, 1};
    for (int c = 0; c < 4; ++c) out[c] = p[0] * m(0, c) + p[1] * m(1, c) + p[2] * m(2, c) + p[3] * m(3, c);
}

TEST(Matrix, BuildersFollowRowVectors)
{
    Matrix44 m;
    // The point (1, 0) picks out row 0. At 90 degrees it lands on (0, -1), which is up on a screen
    // whose y grows downwards.
    Matrix_BuildRotationZ(m, 90);
    float p[4];
    Transform(m, 1, 0, 0, p);
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], -1, 1e-6);
    // A width of 0 cannot be divided by, so the builder is expected to answer with the identity.
    Matrix_BuildOrtho(m, 0, 10, 1, 2);
    Matrix44 identity;
    identity.SetIdentity();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], identity.m[i]);
    Matrix_BuildOrtho(m, 640, -480, 1, 32000);
    Transform(m, 320, 240, 1, p);  // near maps to depth 0, y grows downwards
    EXPECT_NEAR(p[0], 1, 1e-6);
    EXPECT_NEAR(p[1], -1, 1e-6);
    EXPECT_NEAR(p[2], 0, 1e-6);
    Transform(m, 0, 0, 32000, p);
    EXPECT_NEAR(p[2], 1, 1e-6);
    // All sixteen elements are zero, so there is no inverse and the call has to report that.
    Matrix44 singular{};
    EXPECT_FALSE(singular.Invert());
}

TEST_F(Viewport, SlotsDeriveTheProducts)
{
    Matrix44 world;
    world.SetIdentity();
    world(3, 0) = 10;
    GR_Matrix_Reset();
    // View and projection are the identity after the reset, so the product equals the world
    // matrix, 10 included. Setting the slot must also mark the cull bounds and the device matrices
    // as out of date.
    GR_Matrix_Set(MATRIX_WORLD, world);
    Matrix44 wvp;
    GR_Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, wvp);
    EXPECT_EQ(wvp(3, 0), 10);
    EXPECT_TRUE(GR_CullBoundsStale());
    EXPECT_TRUE(StateManager_Get().Dirty() & CStateManager::kDirtyMatrices);
    GR_Matrix_Reset();
}

TEST_F(Viewport, ViewBoundsCoverTheViewAndItsRotation)
{
    GR_SetViewBounds(0, 0, 640, 480, 0);
    IntBounds b = GR_GetViewBounds();
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.right, 640);
    EXPECT_EQ(b.bottom, 480);
    // A quarter turn about the centre (320, 240) swaps the extents: x runs from about 80 to 560, y
    // from about -80 to 560. The tolerance of 1 allows for rounding to whole numbers.
    GR_SetViewBounds(0, 0, 640, 480, 90);
    b = GR_GetViewBounds();
    EXPECT_NEAR(b.right - b.left, 480, 1);
    EXPECT_NEAR(b.bottom - b.top, 640, 1);
    EXPECT_NEAR((b.left + b.right) / 2, 320, 1);
    EXPECT_NEAR((b.top + b.bottom) / 2, 240, 1);
}

TEST_F(Viewport, TheCullRectangleFollowsTheWorldMatrixOnce)
{
    GR_Matrix_Reset();
    GR_SetViewProjection(0, 0, 640, 480, 0);
    Matrix44 world;
    world.SetIdentity();
    world(3, 0) = 100;  // drawing moved right: the room seen is 100 to the left
    GR_Matrix_Set(MATRIX_WORLD, world);
    GR_UpdateCullBounds();
    IntBounds c = GR_GetCullBounds();
    EXPECT_EQ(c.left, -100);
    EXPECT_EQ(c.right, 540);
    EXPECT_FALSE(GR_CullBoundsStale());
    GR_Matrix_Reset();
}

TEST_F(Viewport, TheViewportSetsAMatchingScissorAndTheScreenSizeIsLimited)
{
    GR_SetViewport(10, 20, 300, 200);
    ASSERT_FALSE(device.Log().empty());
    EXPECT_EQ(device.Count("SetViewport 10 20 300 200"), 1);
    // The scissor is logged as left, top, right, bottom, not as a size: 10 + 300 = 310 and 20 +
    // 200 = 220.
    EXPECT_EQ(device.Count("SetScissor 10 20 310 220"), 1);
    Display_State().windowWidth = 800;
    Display_State().windowHeight = 600;
    // Starting from 0 x 0 makes the next resize a real change. The width 1000 is cut to the
    // window's 800, while 500 fits under 600 and stays.
    GR_SetScreenSize(0, 0);
    GR_ResizeScreen(1000, 500);
    int32_t w = 0, h = 0;
    GR_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 500);
    // With the log emptied first, anything in it would come from repeating the current size.
    device.ClearLog();
    GR_ResizeScreen(800, 500);
    EXPECT_TRUE(device.Log().empty());
    Display_State() = DisplayState{};
    GR_Matrix_Reset();
}

}  // namespace
