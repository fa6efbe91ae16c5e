// The camera_* and view_* built-ins: thin bindings over the camera list
// (Camera_Main.h) and the current room's view records. A camera id that
// names none makes a getter answer -1 and a setter do nothing; a wrong
// argument count is reported (not fatal) and the call does nothing more.
#include "Function/Function_Camera.h"

#include "Camera/Camera_Main.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Values.h"
#include "Room/Room_Run.h"

namespace {

// The count check of a built-in: false (message shown) when it is wrong.
bool Count(int argc, int want, const char* message)
{
    // The count must match exactly, so this helper does not suit built-ins with optional
    // arguments; camera_create_view tests argc itself.
    if (argc == want) return true;
    Error_Show(message, false);
    return false;
}

// Reads args[0] without looking at argc, so callers check the count first. An unknown id gives
// null without a message, and callers must test for it.
CCamera* CameraArg(RValue* args) { return Camera_Get(KQGIndex(args, 0)); }

void Minus1(RValue* result) { RValue_SetReal(result, -1); }

// The 16 numbers of the array's first row; false (reported: not an array,
// or not 16 numbers) otherwise.
bool MatrixArg(RValue* value, float out[16], const char* invalid, const char* size)
{
    bool array = false;
    // On failure the array flag tells the two mistakes apart: still false means the value was no
    // array and picks the "invalid" text, while true means it was an array of the wrong size. The
    // contents of out count only when this returns true.
    if (Array_ReadMatrix(value, out, &array)) return true;
    Error_ReportRuntime(array ? size : invalid, false);
    return false;
}

// The body is pasted inside braces, so it may hold several statements and use c, which is not null
// there. A comma outside parentheses would split it into another macro argument. The text must be
// a string literal, because it is joined to the message at compile time. A setter's result is -1
// even when it succeeds.
#define CAMERA_SETTER(name, text, n, body)                              \
    KSL_BUILTIN(name)                                                   \
    {                                                                   \
        Minus1(result);                                                 \
        if (!Count(argc, n, text "() - wrong number of arguments")) return; \
        if (CCamera* c = CameraArg(args)) { body; }                     \
    }

// The expression is evaluated only for a camera that exists, and its value is returned as a real.
// A stored -1, such as the default speed from camera_create_view, cannot be told apart from the
// answer for an unknown id.
#define CAMERA_GETTER(name, text, expr)                                 \
    KSL_BUILTIN(name)                                                   \
    {                                                                   \
        Minus1(result);                                                 \
        if (!Count(argc, 1, text "() - wrong number of arguments")) return; \
        if (CCamera* c = CameraArg(args)) RValue_SetReal(result, (expr)); \
    }

KSL_BUILTIN(F_CameraCreate)
{
    // The count is checked before Camera_Create runs, so a wrong call does not leave behind a
    // camera whose id nobody knows.
    if (!Count(argc, 0, "camera_create() - doesn't take any arguments")) {
        Minus1(result);
        return;
    }
    RValue_SetReal(result, Camera_Create()->id);
}

KSL_BUILTIN(F_CameraCreateView)
{
    if (argc < 4) {
        Error_Show("camera_create_view() - must have at least 4 arguments", false);
        Minus1(result);
        return;
    }
    // The reader covers all ten possible arguments, though only the first four are required.
    BuiltinArgs a(argc, args, 10);
    CCamera* c = Camera_Create();
    c->viewX = a.F(0);
    c->viewY = a.F(1);
    c->viewWidth = a.F(2);
    c->viewHeight = a.F(3);
    // Optional arguments are chosen by argc and not by the reader's padding, because some defaults
    // are not zero: both speeds and the target become -1 when left out.
    c->angle = argc > 4 ? a.F(4) : 0.0f;
    c->target = argc > 5 ? a.Index(5, TARGET_NOONE) : -1;
    c->speedX = argc > 6 ? a.F(6) : -1.0f;
    c->speedY = argc > 7 ? a.F(7) : -1.0f;
    c->borderX = argc > 8 ? a.F(8) : 0.0f;
    c->borderY = argc > 9 ? a.F(9) : 0.0f;
    // Runs after the view fields are set because it is given the centre of the view. For x 100, y
    // 50, width 640 and height 480 that is 420 and 290.
    c->BuildOrthoView(c->viewX + c->viewWidth * 0.5f, c->viewY + c->viewHeight * 0.5f);
    RValue_SetReal(result, c->id);
}

KSL_BUILTIN(F_CameraDestroy)
{
    Minus1(result);
    // The result is -1 whether or not a camera was destroyed, so a script cannot learn the outcome
    // from it.
    if (Count(argc, 1, "camera_destroy() - wrong number of arguments")) Camera_Destroy(KQGIndex(args, 0));
}

CAMERA_SETTER(F_CameraApply, "camera_apply", 1, c->Apply())

KSL_BUILTIN(F_CameraGetActive)
{
    // There may be no active camera, in which case the script gets -1. Arguments are not counted
    // here.
    const CCamera* c = Camera_GetActive();
    RValue_SetReal(result, c ? c->id : -1);
}

KSL_BUILTIN(F_CameraGetDefault) { RValue_SetReal(result, Camera_GetDefault()); }

KSL_BUILTIN(F_CameraSetDefault)
{
    // Unlike the setters made by the macro, a wrong argument count is ignored without a message,
    // and result is not written.
    if (argc == 1) Camera_SetDefault(KQGIndex(args, 0));
}

KSL_BUILTIN(F_CameraSetViewMat)
{
    Minus1(result);
    if (!Count(argc, 2, "camera_set_view_mat() - wrong number of arguments")) return;
    float m[16];
    CCamera* c = CameraArg(args);
    // The && matters: the array is read only when the camera exists, so an unknown id does nothing
    // and raises no array message. SetViewMat runs only after all 16 numbers have been filled in,
    // so a bad array leaves the camera's matrix as it was.
    if (c && MatrixArg(&args[1], m, "camera_set_view_mat() - array invalid (has it been created properly?)",
                       "camera_set_view_mat() - must be 16 entries in array"))
        c->SetViewMat(m);
}

KSL_BUILTIN(F_CameraSetProjMat)
{
    Minus1(result);
    if (!Count(argc, 2, "camera_set_proj_mat() - wrong number of arguments")) return;
    float m[16];
    CCamera* c = CameraArg(args);
    // Follows the same order as camera_set_view_mat: camera first, then array, then the change.
    if (c && MatrixArg(&args[1], m, "camera_set_proj_mat() - array invalid (has it been created properly?)",
                       "camera_set_proj_mat() - must be 16 entries in array"))
        c->SetProjMat(m);
}

// These setters only store values in the camera. Those for position, size and angle also set
// viewDirty once the fields are written, while those for scripts, speed, border and target do not.
// The target is read with TARGET_NOONE, as in camera_create_view.
CAMERA_SETTER(F_CameraSetUpdateScript, "camera_set_update_script", 2, c->updateScript = KQGIndex(args, 1))
CAMERA_SETTER(F_CameraSetBeginScript, "camera_set_begin_script", 2, c->beginScript = KQGIndex(args, 1))
CAMERA_SETTER(F_CameraSetEndScript, "camera_set_end_script", 2, c->endScript = KQGIndex(args, 1))
CAMERA_SETTER(F_CameraSetViewPos, "camera_set_view_pos", 3,
              c->viewX = KQGF(args, 1);
              c->viewY = KQGF(args, 2); c->viewDirty = true)
CAMERA_SETTER(F_CameraSetViewSize, "camera_set_view_size", 3,
              c->viewWidth = KQGF(args, 1);
              c->viewHeight = KQGF(args, 2); c->viewDirty = true)
CAMERA_SETTER(F_CameraSetViewSpeed, "camera_set_view_speed", 3,
              c->speedX = KQGF(args, 1);
              c->speedY = KQGF(args, 2))
CAMERA_SETTER(F_CameraSetViewBorder, "camera_set_view_border", 3,
              c->borderX = KQGF(args, 1);
              c->borderY = KQGF(args, 2))
CAMERA_SETTER(F_CameraSetViewAngle, "camera_set_view_angle", 2,
              c->angle = KQGF(args, 1);
              c->viewDirty = true)
CAMERA_SETTER(F_CameraSetViewTarget, "camera_set_view_target", 2, c->target = KQGIndex(args, 1, TARGET_NOONE))

KSL_BUILTIN(F_CameraGetViewMat)
{
    Minus1(result);
    if (!Count(argc, 1, "camera_get_view_mat() - wrong number of arguments")) return;
    // On success the preset number is replaced by an array, so a script has to expect two kinds of
    // result: a matrix, or the real -1 for an unknown camera.
    if (CCamera* c = CameraArg(args)) Array_CreateMatrix(result, c->View());
}

KSL_BUILTIN(F_CameraGetProjMat)
{
    Minus1(result);
    if (!Count(argc, 1, "camera_get_proj_mat() - wrong number of arguments")) return;
    // Answers like camera_get_view_mat, with the projection in place of the view.
    if (CCamera* c = CameraArg(args)) Array_CreateMatrix(result, c->Projection());
}

// The quoted name appears only in the wrong-count message; the name scripts call comes from
// kCameraRows, so the two have to be kept equal by hand.
CAMERA_GETTER(F_CameraGetUpdateScript, "camera_get_update_script", c->updateScript)
CAMERA_GETTER(F_CameraGetBeginScript, "camera_get_begin_script", c->beginScript)
CAMERA_GETTER(F_CameraGetEndScript, "camera_get_end_script", c->endScript)
CAMERA_GETTER(F_CameraGetViewX, "camera_get_view_x", c->viewX)
CAMERA_GETTER(F_CameraGetViewY, "camera_get_view_y", c->viewY)
CAMERA_GETTER(F_CameraGetViewWidth, "camera_get_view_width", c->viewWidth)
CAMERA_GETTER(F_CameraGetViewHeight, "camera_get_view_height", c->viewHeight)
CAMERA_GETTER(F_CameraGetViewSpeedX, "camera_get_view_speed_x", c->speedX)
CAMERA_GETTER(F_CameraGetViewSpeedY, "camera_get_view_speed_y", c->speedY)
CAMERA_GETTER(F_CameraGetViewBorderX, "camera_get_view_border_x", c->borderX)
CAMERA_GETTER(F_CameraGetViewBorderY, "camera_get_view_border_y", c->borderY)
CAMERA_GETTER(F_CameraGetViewAngle, "camera_get_view_angle", c->angle)
CAMERA_GETTER(F_CameraGetViewTarget, "camera_get_view_target", c->target)

// ---- view_*: the current room's view records; a number outside 0..7 is view 0.
// The arguments are read through BuiltinArgs: a call may pass fewer than
// the registered count, and the missing ones must not be read past the call's.

RoomViewSlot* ViewOf(BuiltinArgs& a)
{
    // Without a current room, or with a room that has no view records, there is nothing to fall
    // back on, so the callers get null and must test for it.
    if (!RunRoom || !RunRoom->views) return nullptr;
    const int32_t i = a.I32(0);
    // View 3 gives views[3], while 8 and -1 both give views[0], so a setter with a bad number
    // changes view 0.
    return &RunRoom->views[i >= 0 && i < kRoomSlotCount ? i : 0];
}

// Makes a getter and a setter for one field of a view record. The getter answers -1 when there are
// no views. The setter converts the real to the field's type, so 12.7 is stored as 12 in an
// int32_t, and it leaves result alone. Neither one reports a wrong argument count.
#define VIEW_FIELD(getter, setter, field, type)                              \
    KSL_BUILTIN(getter)                                                      \
    {                                                                        \
        BuiltinArgs a(argc, args, 1);                                        \
        const RoomViewSlot* v = ViewOf(a);                                   \
        RValue_SetReal(result, v ? static_cast<double>(v->field) : -1.0);    \
    }                                                                        \
    KSL_BUILTIN(setter)                                                      \
    {                                                                        \
        BuiltinArgs a(argc, args, 2);                                        \
        if (RoomViewSlot* v = ViewOf(a)) v->field = static_cast<type>(a.R(1)); \
    }

VIEW_FIELD(F_ViewGetCamera, F_ViewSetCamera, camera, int32_t)
VIEW_FIELD(F_ViewGetXPort, F_ViewSetXPort, xport, int32_t)
VIEW_FIELD(F_ViewGetYPort, F_ViewSetYPort, yport, int32_t)
VIEW_FIELD(F_ViewGetWPort, F_ViewSetWPort, wport, int32_t)
VIEW_FIELD(F_ViewGetHPort, F_ViewSetHPort, hport, int32_t)
VIEW_FIELD(F_ViewGetSurfaceId, F_ViewSetSurfaceId, surfaceId, int32_t)

KSL_BUILTIN(F_ViewGetVisible)
{
    // Visibility is written out by hand because it is a boolean: the answer is set as a bool, and
    // a missing room gives false where the VIEW_FIELD getters give -1.
    BuiltinArgs a(argc, args, 1);
    const RoomViewSlot* v = ViewOf(a);
    RValue_SetBool(result, v && v->visible);
}

KSL_BUILTIN(F_ViewSetVisible)
{
    BuiltinArgs a(argc, args, 2);
    // Reads the value with B, not as a real cast to an integer as in VIEW_FIELD.
    if (RoomViewSlot* v = ViewOf(a)) v->visible = a.B(1);
}

// Joins script names to functions. The argument counts repeat what the functions check or read, so
// both must change together; camera_create_view accepts 4 through 10, matching its own argc tests.
constexpr BuiltinRow kCameraRows[] = {
    {"camera_create", F_CameraCreate, 0, 0},
    {"camera_create_view", F_CameraCreateView, BuiltinArity(4).Through(10), 0},
    {"camera_destroy", F_CameraDestroy, 1, 0},
    {"camera_apply", F_CameraApply, 1, 0},
    {"camera_get_active", F_CameraGetActive, 0, 0},
    {"camera_get_default", F_CameraGetDefault, 0, 0},
    {"camera_set_default", F_CameraSetDefault, 1, 0},
    {"camera_set_view_mat", F_CameraSetViewMat, 2, 0},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2, 0},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2, 0},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2, 0},
    {"camera_set_end_script", F_CameraSetEndScript, 2, 0},
    {"camera_set_view_pos", F_CameraSetViewPos, 3, 0},
    {"camera_set_view_size", F_CameraSetViewSize, 3, 0},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3, 0},
    {"camera_set_view_border", F_CameraSetViewBorder, 3, 0},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2, 0},
    {"camera_set_view_target", F_CameraSetViewTarget, 2, 0},
    {"camera_get_view_mat", F_CameraGetViewMat, 1, 0},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1, 0},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1, 0},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1, 0},
    {"camera_get_end_script", F_CameraGetEndScript, 1, 0},
    {"camera_get_view_x", F_CameraGetViewX, 1, 0},
    {"camera_get_view_y", F_CameraGetViewY, 1, 0},
    {"camera_get_view_width", F_CameraGetViewWidth, 1, 0},
    {"camera_get_view_height", F_CameraGetViewHeight, 1, 0},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1, 0},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1, 0},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1, 0},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1, 0},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1, 0},
    {"camera_get_view_target", F_CameraGetViewTarget, 1, 0},
    {"view_get_camera", F_ViewGetCamera, 1, 0},
    {"view_get_visible", F_ViewGetVisible, 1, 0},
    {"view_get_xport", F_ViewGetXPort, 1, 0},
    {"view_get_yport", F_ViewGetYPort, 1, 0},
    {"view_get_wport", F_ViewGetWPort, 1, 0},
    {"view_get_hport", F_ViewGetHPort, 1, 0},
    {"view_get_surface_id", F_ViewGetSurfaceId, 1, 0},
    {"view_set_camera", F_ViewSetCamera, 2, 0},
    {"view_set_visible", F_ViewSetVisible, 2, 0},
    {"view_set_xport", F_ViewSetXPort, 2, 0},
    {"view_set_yport", F_ViewSetYPort, 2, 0},
    {"view_set_wport", F_ViewSetWPort, 2, 0},
    {"view_set_hport", F_ViewSetHPort, 2, 0},
    {"view_set_surface_id", F_ViewSetSurfaceId, 2, 0},
};
// Stops the build when a row is added or lost by accident, so a deliberate change to the table
// must update this number as well.
static_assert(sizeof kCameraRows / sizeof kCameraRows[0] == 47);

}  // namespace

void InitCameraFunctions()
{
    // Rows are registered in table order, and each row carries its own flag, unlike the buffer
    // table, which shares one constant.
    for (const BuiltinRow& row : kCameraRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
