/*
 * Turns a camera's view rectangle, angle and followed instance into the matrices and bounds the
 * renderer draws with, and keeps, saves and reloads the cameras. FollowTarget moves the rectangle
 * and rebuilds view and projection through SetViewMat and SetProjMat, which refresh the products
 * and inverses; Apply later works from those matrices alone, not from the rectangle. The list owns
 * its cameras, while the active camera is a bare pointer into it and the default is remembered by
 * id. Camera scripts need Camera_CreateScriptInstance to have run first, and Camera_Clear takes
 * that instance away again.
 */
#include "Camera/Camera_Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Record.h"
#include "Code/Code_Collect.h"
#include "Code/Code_Value.h"
#include "Graphics/Graphics_Viewport.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Runner.h"

namespace {

constexpr int32_t kFirstInstanceId = 100000;
constexpr float kDegreesToRadiansReversed = -0.017453292f;
constexpr float kTwoPi = 6.2831855f;

// Sorted by id: ids only grow while a run makes cameras, and a load moves
// the next id past every loaded one.
std::vector<CCamera*> g_cameras;
int32_t g_nextId = 0;
CCamera* g_active = nullptr;
// Kept as an id, so it may name a camera that has since been destroyed; Camera_GetDefault looks it
// up each time and answers -1 then.
int32_t g_default = -1;
CInstance* g_scriptInstance = nullptr;

void Copy(Matrix44& out, const float m[16]) { memcpy(out.m, m, sizeof out.m); }

// Non-zero, NaN included.
bool NonZero(float v) { return !(v == 0.0f); }

void Inverse(Matrix44& out, const Matrix44& m)
{
    out = m;
    out.Invert();  // a singular matrix stays a copy
}

void WriteS32(IBuffer* b, int32_t v)
{
    RValue r = RValue_Real(v);
    b->Write(BUFFER_S32, &r);
}

void WriteF32(IBuffer* b, float v)
{
    RValue r = RValue_Real(v);
    b->Write(BUFFER_F32, &r);
}

// The status of the read is not passed on, and a result that is not a real counts as 0.
// Camera_CheckSaved is the step that tells beforehand whether a saved list is whole.
double ReadNumber(IBuffer* b, int type)
{
    RValue r = RValue_Real(0);
    b->Read(type, &r);
    const double v = r.kind == VALUE_REAL ? r.val : 0.0;
    RValue::Free(&r);
    return v;
}

int32_t ReadS32(IBuffer* b) { return static_cast<int32_t>(ReadNumber(b, BUFFER_S32)); }
float ReadF32(IBuffer* b) { return static_cast<float>(ReadNumber(b, BUFFER_F32)); }

// Loaded cameras can arrive in any id order, so each goes to its sorted place; appending would
// break the binary search in Camera_FindIndex. The caller makes sure the id is not in the list
// yet.
void Insert(CCamera* camera)
{
    auto at = std::lower_bound(g_cameras.begin(), g_cameras.end(), camera->id,
                               [](const CCamera* c, int32_t id) { return c->id < id; });
    g_cameras.insert(at, camera);
}

}  // namespace

// ---- following

CInstance* View_FindFollowed(int32_t target)
{
    auto usable = [](CInstance* inst) { return Instance_IsLive(inst); };
    if (target < 0) return nullptr;
    if (target >= kFirstInstanceId) {
        CInstance* inst = Instance_FindById(target);
        return usable(inst) ? inst : nullptr;
    }
    CObject* object = Object_FindByIndex(target);
    if (!object) return nullptr;
    // The first live instance in list order wins, so the followed instance changes when an earlier
    // one is destroyed or deactivated.
    for (CObjectInstanceNode* n = object->instancesAll.first; n; n = n->next)
        if (usable(n->instance)) return n->instance;
    return nullptr;
}

void View_Follow(float* x, float* y, float width, float height, float borderX, float borderY, float speedX,
                 float speedY, float ix, float iy, float roomWidth, float roomHeight)
{
    // Gives the position that brings the point just inside the border, or the old one if it is
    // there already. With position 0, size 100, border 20 and the point at 90, 90 + 20 passes 100,
    // so the result is 10.
    auto follow = [](float pos, float size, float border, float i) {
        if (2.0f * border >= size) return i - size * 0.5f;
        if (pos > i - border) return i - border;
        if (i + border > pos + size) return i + border - size;
        return pos;
    };
    // The far edge is tested last and so wins over the near one: a view of 500 in a room of 300 is
    // first raised to 0, then set to 300 - 500 = -200.
    auto clamp = [](float next, float size, float room) {
        next = std::max(0.0f, next);
        return next + size > room ? room - size : next;
    };
    // Runs after the clamp, so the speed bounds the real move. From 0 towards 10 at speed 4 the
    // steps give 4, 8 and then 10, without overshooting; speed 0 holds the view still.
    auto limit = [](float pos, float next, float speed) {
        if (speed < 0) return next;
        if (pos > next && pos - next > speed) return pos - speed;
        if (next > pos && next - pos > speed) return pos + speed;
        return next;
    };
    *x = limit(*x, clamp(follow(*x, width, borderX, ix), width, roomWidth), speedX);
    *y = limit(*y, clamp(follow(*y, height, borderY, iy), height, roomHeight), speedY);
}

// ---- CCamera

CCamera::CCamera()
{
    proj.SetIdentity();
    view.SetIdentity();
    viewProj.SetIdentity();
    invProj.SetIdentity();
    invView.SetIdentity();
    invViewProj.SetIdentity();
}

// Must run after any change to view or proj, since Apply reads invViewProj. Vectors are rows, so
// view stands on the left of the product and is applied first.
void CCamera::Derive()
{
    Matrix_Multiply(viewProj, view, proj);
    Inverse(invViewProj, viewProj);
    // The camera counts as 2D only while these terms, which would mix depth with x and y or add a
    // perspective divide, are all exactly zero. A NaN in one of them makes it not 2D.
    is2D = !(NonZero(proj(0, 1)) || NonZero(proj(0, 2)) || NonZero(proj(1, 0)) || NonZero(proj(1, 2)) ||
             NonZero(proj(2, 0)) || NonZero(proj(2, 1)) || NonZero(proj(2, 3)) || NonZero(view(0, 2)) ||
             NonZero(view(1, 2)));
}

void CCamera::SetViewMat(const float m[16])
{
    Copy(view, m);
    Inverse(invView, view);
    Derive();
}

void CCamera::SetProjMat(const float m[16])
{
    Copy(proj, m);
    Inverse(invProj, proj);
    Derive();
}

bool CCamera::IsPerspective() const { return NonZero(proj(2, 3)); }

void CCamera::BuildOrthoView(float cx, float cy)
{
    // The sign is reversed: an angle of 90 becomes about -1.57 radians and the up vector (-1, 0,
    // 0), while 0 gives (0, 1, 0).
    const float a = angle * kDegreesToRadiansReversed;
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    const float eye[3] = {cx, cy, -16000.0f};
    const float at[3] = {cx, cy, 0.0f};
    Matrix44 v, p;
    Matrix_BuildLookAt(v, eye, at, up);
    Matrix_BuildOrtho(p, viewWidth, viewHeight, 1.0f, 32000.0f);
    // The first call derives the products with the old projection still in place; they are right
    // only once SetProjMat has run as well.
    SetViewMat(v.m);
    SetProjMat(p.m);
}

void CCamera::BuildPerspectiveView(float cx, float cy)
{
    const float a = angle * kDegreesToRadiansReversed;
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    // The eye stands back by the view width, so the distance grows with the view. A 640 by 480
    // view puts it at z = -640 and passes a height of -0.75 for a width of 1; a zero width passes
    // 0 instead of dividing by it.
    const float eye[3] = {cx, cy, -viewWidth};
    const float at[3] = {cx, cy, 0.0f};
    Matrix44 v, p;
    Matrix_BuildLookAt(v, eye, at, up);
    Matrix_BuildPerspective(p, 1.0f, viewWidth != 0.0f ? -(viewHeight / viewWidth) : 0.0f, 1.0f, 32000.0f);
    SetViewMat(v.m);
    SetProjMat(p.m);
}

void CCamera::Rebuild(float cx, float cy)
{
    if (IsPerspective()) BuildPerspectiveView(cx, cy);
    else BuildOrthoView(cx, cy);
}

void CCamera::Apply()
{
    float x = 0, y = 0, w = 0, h = 0, a = 0;
    // A perspective view has no single rectangle in the room, so the bounds become the whole room
    // at the origin, or 1 by 1 when no room size is available.
    if (IsPerspective()) {
        int32_t roomWidth = 0, roomHeight = 0;
        const bool room = GR_RoomSize(&roomWidth, &roomHeight);
        w = room ? static_cast<float>(roomWidth) : 1.0f;
        h = room ? static_cast<float>(roomHeight) : 1.0f;
    } else {
        // Clip-space points through the inverse view-projection, no division.
        const Matrix44& t = invViewProj;
        // Clip space runs from -1 to 1, so twice a row of the inverse is the room vector across
        // the whole view. An unrotated view 640 wide has 320 in that row, which gives 640.
        auto axis = [&](int row, float* dx, float* dy) {
            *dx = 2.0f * t(row, 0);
            *dy = 2.0f * t(row, 1);
        };
        float wx, wy, hx, hy;
        axis(0, &wx, &wy);
        axis(1, &hx, &hy);
        const float w2 = wx * wx + wy * wy, h2 = hx * hx + hy * hy;
        w = w2 > 0 ? std::sqrt(w2) : 0.0f;
        h = h2 > 0 ? std::sqrt(h2) : 0.0f;
        // The translation row of the inverse view is the eye position, which is the centre of the
        // view; half the size leads back to the corner.
        x = invView(3, 0) - w * 0.5f;
        y = invView(3, 1) - h * 0.5f;
        if (h > 0) {
            // Rounding can push the ratio slightly past 1, where acos would return NaN, hence the
            // clamp. acos covers only half a turn, so the sign of dx picks the other half: (1, 0)
            // gives 90 degrees and (-1, 0) gives 270.
            const float dx = hx / h, dy = std::clamp(hy / h, -1.0f, 1.0f);
            float r = std::acos(dy);
            if (dx < 0) r = kTwoPi - r;
            a = r / kTwoPi * 360.0f;
        }
    }
    GR_SetViewBounds(x, y, w, h, a);
    GR_InvalidateCullBounds();
    GR_Matrix_Set(MATRIX_VIEW, view);
    Matrix44 flip, flipped;
    flip.SetIdentity();
    // Negates the y column only in the copy handed to the renderer; the camera's own projection
    // and its inverses stay unflipped.
    flip(1, 1) = -1.0f;
    Matrix_Multiply(flipped, proj, flip);
    GR_Matrix_Set(MATRIX_PROJECTION, flipped);
}

void CCamera::FollowTarget()
{
    // An update script replaces the follow rule entirely: the target is ignored and nothing is
    // rebuilt here, so the script has to set whatever should change.
    if (updateScript != -1) {
        RunScript(updateScript);
        return;
    }
    if (target < 0) {
        // Without a target the matrices are left alone unless viewDirty is set, so matrices set
        // directly survive the step. The flag is not cleared here.
        if (viewDirty) Rebuild(viewX + viewWidth * 0.5f, viewY + viewHeight * 0.5f);
        return;
    }
    CInstance* inst = View_FindFollowed(target);
    if (!inst) return;
    if (Collision_BoxStale(inst)) Compute_BoundingBox(inst, true);
    int32_t roomWidth = 0, roomHeight = 0;
    GR_RoomSize(&roomWidth, &roomHeight);
    const auto roomW = static_cast<float>(roomWidth);
    const auto roomH = static_cast<float>(roomHeight);
    View_Follow(&viewX, &viewY, viewWidth, viewHeight, borderX, borderY, speedX, speedY, std::floor(inst->x),
                std::floor(inst->y), roomW, roomH);
    Rebuild(viewX + viewWidth * 0.5f, viewY + viewHeight * 0.5f);
}

void CCamera::RunScript(int32_t script)
{
    if (script == -1 || !g_scriptInstance) return;
    RValue result = RValue_Real(0);
    // The script instance serves as both self and other. The result is not used but still has to
    // be freed, as a script may return a value that owns memory.
    Script_Run(script, g_scriptInstance, g_scriptInstance, 0, &result, nullptr);
    RValue::Free(&result);
}

// The order is a format shared with Deserialise and Camera_CheckSaved: the id, 96 matrix floats, 9
// view floats and 6 integers, 112 values in all. A change here must be made in all three.
void CCamera::Serialise(IBuffer* b) const
{
    WriteS32(b, id);
    for (const Matrix44* m : {&proj, &view, &viewProj, &invProj, &invView, &invViewProj})
        for (float f : m->m) WriteF32(b, f);
    for (float f : {viewX, viewY, viewWidth, viewHeight, speedX, speedY, borderX, borderY, angle}) WriteF32(b, f);
    for (int32_t v : {target, beginScript, endScript, updateScript}) WriteS32(b, v);
    WriteS32(b, is2D ? 1 : 0);
    WriteS32(b, viewDirty ? 1 : 0);
}

void CCamera::Deserialise(IBuffer* b)
{
    id = ReadS32(b);
    // The products and inverses are taken as stored, not derived again.
    for (Matrix44* m : {&proj, &view, &viewProj, &invProj, &invView, &invViewProj})
        for (float& f : m->m) f = ReadF32(b);
    for (float* f : {&viewX, &viewY, &viewWidth, &viewHeight, &speedX, &speedY, &borderX, &borderY, &angle})
        *f = ReadF32(b);
    for (int32_t* v : {&target, &beginScript, &endScript, &updateScript}) *v = ReadS32(b);
    is2D = ReadS32(b) != 0;
    viewDirty = ReadS32(b) != 0;
}

// ---- the list

CCamera* Camera_Create()
{
    auto* camera = new CCamera;
    camera->id = g_nextId++;
    g_cameras.push_back(camera);  // the largest id so far
    return camera;
}

CCamera* Camera_Clone(int32_t id)
{
    const CCamera* source = Camera_Get(id);
    if (!source) return nullptr;
    // Growing the list moves only pointers, so source stays valid. The copy below overwrites the
    // id too, which is why the new one is kept aside and put back.
    CCamera* camera = Camera_Create();
    const int32_t newId = camera->id;
    *camera = *source;
    camera->id = newId;
    camera->SetViewMat(source->View().m);
    camera->SetProjMat(source->Projection().m);
    return camera;
}

CCamera* Camera_CreateFromRoomView(const RoomViewSlot* v)
{
    if (!v) return nullptr;
    CCamera* camera = Camera_Create();
    camera->viewX = v->xview;
    camera->viewY = v->yview;
    camera->viewWidth = v->wview;
    camera->viewHeight = v->hview;
    camera->speedX = static_cast<float>(v->hspeed);
    camera->speedY = static_cast<float>(v->vspeed);
    camera->borderX = static_cast<float>(v->hborder);
    camera->borderY = static_cast<float>(v->vborder);
    camera->target = v->object;
    camera->angle = 0;
    camera->BuildOrthoView(v->xview + v->wview * 0.5f, v->yview + v->hview * 0.5f);
    return camera;
}

int32_t Camera_FindIndex(int32_t id)
{
    auto at = std::lower_bound(g_cameras.begin(), g_cameras.end(), id,
                               [](const CCamera* c, int32_t key) { return c->id < key; });
    // lower_bound stops at the first id not below the one sought, so a missing id lands on its
    // successor or the end; both are ruled out here.
    return at != g_cameras.end() && (*at)->id == id ? static_cast<int32_t>(at - g_cameras.begin()) : -1;
}

CCamera* Camera_Get(int32_t id)
{
    const int32_t i = Camera_FindIndex(id);
    return i < 0 ? nullptr : g_cameras[static_cast<size_t>(i)];
}

void Camera_Destroy(int32_t id)
{
    const int32_t i = Camera_FindIndex(id);
    if (i < 0) return;
    CCamera* camera = g_cameras[static_cast<size_t>(i)];
    // The active pointer would otherwise dangle after the delete.
    if (camera == g_active) g_active = nullptr;
    g_cameras.erase(g_cameras.begin() + i);
    delete camera;
}

int32_t Camera_Count() { return static_cast<int32_t>(g_cameras.size()); }
CCamera* Camera_GetActive() { return g_active; }

void Camera_SetActive(int32_t id)
{
    if (id == -1) {
        g_active = nullptr;
        return;
    }
    if (CCamera* camera = Camera_Get(id)) g_active = camera;
}

void Camera_Clear()
{
    for (CCamera* camera : g_cameras) delete camera;
    g_cameras.clear();
    g_nextId = 0;
    g_active = nullptr;
    Camera_FreeScriptInstance();
}

int32_t Camera_NextId() { return g_nextId; }
int32_t Camera_GetDefault() { return Camera_Get(g_default) ? g_default : -1; }

void Camera_SetDefault(int32_t id)
{
    if (Camera_Get(id)) g_default = id;
}

void Camera_LoadReset()
{
    Camera_Clear();
    g_default = Camera_Create()->id;
}

namespace {

// The collector's root for the instance camera scripts run on.
void MarkScriptInstance(void*, uint8_t* marks, int32_t length) { GC_MarkObject(g_scriptInstance, marks, length); }

}  // namespace

void Camera_CreateScriptInstance()
{
    if (!g_scriptInstance) g_scriptInstance = new CInstance(0, 0, 0, -1, false);
    // Registers the instance as a root, so that objects reachable only through it are kept by the
    // collector.
    GC_AddRootMarker(MarkScriptInstance);
}

void Camera_FreeScriptInstance()
{
    delete g_scriptInstance;
    g_scriptInstance = nullptr;
}

void Camera_SerialiseAll(IBuffer* b)
{
    WriteS32(b, Camera_Count());
    for (const CCamera* camera : g_cameras) {
        // The present flag comes before each camera; the loaders skip an entry whose flag is 0 and
        // read no body for it.
        WriteS32(b, 1);
        camera->Serialise(b);
    }
}

void Camera_DeserialiseAll(IBuffer* b)
{
    while (!g_cameras.empty()) Camera_Destroy(g_cameras.back()->id);
    const int32_t count = ReadS32(b);
    std::vector<CCamera*> loaded;
    for (int32_t i = 0; i < count; ++i) {
        if (ReadS32(b) == 0) continue;
        auto* camera = new CCamera;
        camera->Deserialise(b);
        loaded.push_back(camera);
    }
    // Ids kept, and the next id past them all, so a camera made after the
    // load is found again; the stored -1 takes a new id.
    for (CCamera* camera : loaded)
        if (camera->id >= g_nextId) g_nextId = camera->id + 1;
    for (CCamera* camera : loaded) {
        // Runs after the pass above so that a fresh id cannot collide with a loaded one still to
        // come. With a next id of 0, stored ids 3, -1 and 3 become 3, 4 and 5.
        if (camera->id == -1 || Camera_FindIndex(camera->id) >= 0) camera->id = g_nextId++;
        Insert(camera);
    }
}

bool Camera_CheckSaved(IBuffer* b)
{
    // Each entry holds at least its present flag.
    constexpr int32_t kMaxSavedCameras = 1 << 16;
    constexpr int kMatrixFloats = 6 * 16;
    constexpr int kViewFloats = 9;
    constexpr int kTrailingInts = 6;  // target, three scripts, is2D, dirty
    RecordReader r(b);
    // Both the position and the alignment offset are kept, as a failed check has to put the buffer
    // back exactly as it was.
    const int32_t start = b ? b->m_position : 0;
    const int32_t startAlign = b ? b->m_alignOffset : 0;
    const int32_t count = r.Count(4, kMaxSavedCameras);
    for (int32_t i = 0; i < count && r.ok(); ++i) {
        if (r.S32() == 0) continue;
        // The id, read apart from the counted integers below.
        r.S32();
        for (int k = 0; k < kMatrixFloats + kViewFloats; ++k) r.F32();
        for (int k = 0; k < kTrailingInts; ++k) r.S32();
    }
    if (!r.ok() && b) {
        b->m_position = start;
        b->m_alignOffset = startAlign;
    }
    return r.ok();
}

