// The camera matrix built-ins through the registry: the matrices set are
// the ones read back, a camera that does not exist answers -1, and a value
// that is not an array of 16 is reported with the text of its fault. The
// view_* built-ins on the current room's views, also when a call passes
// fewer arguments than they read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Camera/Camera_Main.h"
#include "Code/Code_Error.h"
#include "Function/Function_Camera.h"
#include "Function/Function_Values.h"
#include "Room/Room_Run.h"
#include "runner/Function/library_calls.h"

namespace {

// Gives a test a registry rebuilt with the camera built-ins and an empty error text. Both are
// global, so SetUp clears them before use and TearDown clears them again, together with the
// cameras, so that nothing one test made is seen by the next.
struct CameraMatrices : ::testing::Test {
    void SetUp() override
    {
        Builtin_FreeAll();
        Error_Reset();
        g_ErrorOptions.headless = true;
        InitCameraFunctions();
    }
    void TearDown() override
    {
        Camera_Clear();
        Builtin_FreeAll();
        Error_Reset();
    }
    // Consecutive reals make a misplaced entry visible: Numbers(16, 101) holds 101 to 116. The
    // count is free so that tests can also build arrays one entry short or long.
    static Val Numbers(int n, double first)
    {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) v.push_back(first + i);
        Val a;
        Array_CreateReals(a.p(), n, v.data());
        return a;
    }
};

TEST_F(CameraMatrices, TheMatricesSetAreTheOnesReadBack)
{
    const double camera = CallReal("camera_create", {});
    CallBuiltin("camera_set_view_mat", {Real(camera), Numbers(16, 1)});
    CallBuiltin("camera_set_proj_mat", {Real(camera), Numbers(16, 101)});
    EXPECT_EQ(ArrayReals(CallBuiltin("camera_get_view_mat", {Real(camera)})), ArrayReals(Numbers(16, 1)));
    EXPECT_EQ(ArrayReals(CallBuiltin("camera_get_proj_mat", {Real(camera)})), ArrayReals(Numbers(16, 101)));
    // camera + 7 names no camera, since just one was created here. The getter then answers the
    // real -1 in place of an array, and the check below shows that this leaves no error text.
    EXPECT_EQ(CallReal("camera_get_view_mat", {Real(camera + 7)}), -1);
    EXPECT_STREQ(Error_GetLastErrorText(), "");
}

TEST_F(CameraMatrices, AValueThatIsNotAnArrayOf16IsReported)
{
    const double camera = CallReal("camera_create", {});
    // A good matrix goes in first. The refused arrays start at 50, so if one of them were stored,
    // the read at the end would no longer give 1 to 16.
    CallBuiltin("camera_set_view_mat", {Real(camera), Numbers(16, 1)});
    const struct {
        const char* name;
        Val matrix;
        const char* text;
    } cases[] = {
        {"camera_set_view_mat", Real(3), "camera_set_view_mat() - array invalid (has it been created properly?)"},
        {"camera_set_view_mat", Numbers(15, 50), "camera_set_view_mat() - must be 16 entries in array"},
        {"camera_set_view_mat", Numbers(17, 50), "camera_set_view_mat() - must be 16 entries in array"},
        {"camera_set_proj_mat", Str("matrix"), "camera_set_proj_mat() - array invalid (has it been created properly?)"},
        {"camera_set_proj_mat", Numbers(4, 50), "camera_set_proj_mat() - must be 16 entries in array"},
    };
    for (const auto& c : cases) {
        CallBuiltin(c.name, {Real(camera), c.matrix});
        // The fault text is searched for inside the last error, so wording around it may change
        // without breaking the test.
        EXPECT_NE(std::string(Error_GetLastErrorText()).find(c.text), std::string::npos)
            << c.name << ": " << Error_GetLastErrorText();
    }
    // Nothing was taken from the refused values.
    EXPECT_EQ(ArrayReals(CallBuiltin("camera_get_view_mat", {Real(camera)})), ArrayReals(Numbers(16, 1)));
}

struct ViewFunctions : CameraMatrices {
    FatalErrorCollector errors;
    CRoom* savedRoom = nullptr;
    CRoom* room = nullptr;

    void SetUp() override
    {
        CameraMatrices::SetUp();
        savedRoom = RunRoom;
        room = new CRoom;
        RunRoom = room;
    }
    void TearDown() override
    {
        // RunRoom goes back to the saved room before the delete, so the global does not point at a
        // freed room. The base TearDown runs last, mirroring SetUp, where the base ran first.
        RunRoom = savedRoom;
        delete room;
        CameraMatrices::TearDown();
    }
};

TEST_F(ViewFunctions, TheFieldsOfTheNamedViewAreSetAndRead)
{
    CallBuiltin("view_set_xport", {Real(3), Real(120)});
    CallBuiltin("view_set_visible", {Real(3), Real(1)});
    EXPECT_EQ(room->views[3].xport, 120);
    EXPECT_EQ(CallReal("view_get_xport", {Real(3)}), 120);
    EXPECT_TRUE(CallBuiltin("view_get_visible", {Real(3)}).v.val != 0);
    CallBuiltin("view_set_yport", {Real(9), Real(45)});  // outside 0..7: view 0
    EXPECT_EQ(room->views[0].yport, 45);
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
}

TEST_F(ViewFunctions, ACallWithTooFewArgumentsIsReportedAndReadsNothingPastThem)
{
    // The getters and view_set_camera get no argument at all, while the two setters get the view
    // but lack the value to store.
    const struct {
        const char* name;
        std::vector<Val> args;
    } cases[] = {
        {"view_get_xport", {}},
        {"view_get_visible", {}},
        {"view_set_xport", {Real(3)}},
        {"view_set_visible", {Real(3)}},
        {"view_set_camera", {}},
    };
    for (const auto& c : cases) {
        CallBuiltin(c.name, c.args);
        EXPECT_FALSE(FatalErrorCollector::Take().empty()) << c.name;
    }
}

}  // namespace
