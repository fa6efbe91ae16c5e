// Cameras: the follow rule against worked numbers, the list's lookups after
// destroys, a saved camera list that keeps ids and leaves room for new
// ones, and what applying a camera makes the renderer's view.
#include <gtest/gtest.h>

#include <memory>

#include "Buffer/Buffer_Core.h"
#include "Camera/Camera_Main.h"
#include "Graphics/Graphics_Viewport.h"
#include "Memory/Memory_Manager.h"

namespace {

// The camera list and its ids outlive a single test, so both ends clear them; the save test names
// ids 0, 2 and 4 outright and relies on numbering from 0.
struct Cameras : ::testing::Test {
    void SetUp() override { Camera_Clear(); }
    void TearDown() override { Camera_Clear(); }
};

TEST_F(Cameras, TheFollowRuleKeepsTheBorderClampsAndLimitsSpeed)
{
    struct Case {
        const char* what;
        float x, width, border, speed, ix, room, expect;
    } cases[] = {
        {"border reached", 0, 400, 100, -1, 500, 1000, 200},
        {"speed limited", 0, 400, 100, 50, 500, 1000, 50},
        {"border half the width: centred", 0, 400, 200, -1, 500, 1000, 300},
        {"wider than the room", 0, 800, 32, -1, 100, 640, -160},
        {"right border", 0, 320, 32, -1, 310, 1000, 22},
        {"right border, speed 4", 0, 320, 32, 4, 310, 1000, 4},
        {"inside the borders stays", 100, 400, 50, -1, 300, 1000, 100},
        {"never below 0", 50, 400, 100, -1, 20, 1000, 0},
    };
    for (const Case& c : cases) {
        float x = c.x, y = 0;
        // The vertical values are the same in each case and y is not checked. For "right border"
        // the view must reach 32 past 310, so x = 310 + 32 - 320 = 22, and a speed of 4 cuts that
        // step to 4. A view wider than its room is centred on it: (640 - 800) / 2 = -160.
        View_Follow(&x, &y, c.width, 100, c.border, 0, c.speed, -1, c.ix, 0, c.room, 1000);
        EXPECT_EQ(x, c.expect) << c.what;
    }
}

TEST_F(Cameras, LookupsFindLiveCamerasOnlyAfterADestroy)
{
    CCamera* a = Camera_Create();
    CCamera* b = Camera_Create();
    EXPECT_EQ(b->id, a->id + 1);
    const int32_t first = a->id, second = b->id;
    Camera_SetActive(first);
    Camera_Destroy(first);
    EXPECT_EQ(Camera_FindIndex(first), -1);
    // Destroying one camera must not move another: the pointer taken earlier still answers for its
    // id.
    EXPECT_EQ(Camera_Get(second), b);
    EXPECT_EQ(Camera_GetActive(), nullptr);
    Camera_SetActive(12345);  // no such camera: nothing changes
    EXPECT_EQ(Camera_GetActive(), nullptr);
    Camera_SetActive(second);
    EXPECT_EQ(Camera_GetActive(), b);
}

TEST_F(Cameras, ASavedListKeepsIdsAndNewCamerasComeAfterThem)
{
    for (int i = 0; i < 5; ++i) Camera_Create();
    // Ids 1, 3 and 4 survive, so id and list position no longer agree and a load that renumbered
    // would be noticed.
    Camera_Destroy(0);
    Camera_Destroy(2);
    CCamera* kept = Camera_Get(4);
    kept->viewX = 12;
    kept->beginScript = 7;
    kept->viewWidth = 200;
    kept->viewHeight = 100;
    kept->BuildOrthoView(100, 50);
    // Held by value, because the camera is gone after Camera_Clear.
    const Matrix44 view = kept->View();
    std::unique_ptr<IBuffer, void (*)(IBuffer*)> buffer(Mem_New<Buffer_Standard>(64, BUFFER_GROW, 1),
                                                        [](IBuffer* b) { b->Delete(); });
    Camera_SerialiseAll(buffer.get());
    Camera_Clear();  // a fresh run: ids start again at 0
    // This camera takes id 0 and must vanish in the load, which leaves 3 cameras, not 4.
    Camera_Create();
    buffer->Seek(0, 0);
    Camera_DeserialiseAll(buffer.get());
    ASSERT_EQ(Camera_Count(), 3);
    ASSERT_NE(Camera_Get(4), nullptr);
    EXPECT_EQ(Camera_Get(4)->viewX, 12);
    EXPECT_EQ(Camera_Get(4)->beginScript, 7);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Camera_Get(4)->View().m[i], view.m[i]) << i;
    // The highest loaded id is 4, so the next is 5, although only one camera was created since the
    // clear.
    CCamera* later = Camera_Create();
    EXPECT_EQ(later->id, 5);
    EXPECT_EQ(Camera_Get(5), later);
    EXPECT_EQ(Camera_Get(1)->id, 1);
}

TEST_F(Cameras, ApplyingAViewMakesItTheRenderersView)
{
    CCamera* c = Camera_Create();
    c->viewWidth = 960;
    c->viewHeight = 480;
    // Centring on half of 960 by 480 puts the top left corner at 0, 0.
    c->BuildOrthoView(480, 240);
    EXPECT_TRUE(c->Is2D());
    c->Apply();
    const IntBounds b = GR_GetViewBounds();
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.right, 960);
    EXPECT_EQ(b.bottom, 480);
    // A perspective camera is no 2D camera.
    c->BuildPerspectiveView(480, 240);
    EXPECT_TRUE(c->IsPerspective());
    EXPECT_FALSE(c->Is2D());
}

}  // namespace
