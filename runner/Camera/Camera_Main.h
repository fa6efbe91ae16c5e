// Cameras: what the renderer needs to draw one view of a room (a view and a
// projection matrix with their products and inverses, the view rectangle in
// room units with its angle) and the rule by which a camera follows an
// instance. Cameras live in one list, addressed by integer ids that only
// grow, so the list stays sorted by id and a lookup is a binary search.
//
// The room code makes one camera per room view when a room is built and
// destroys them at its end (RoomServices); the draw pass makes the view's
// camera active, runs its begin script, applies it, draws and runs its end
// script. A default camera stands for the whole room when no view is on.
//
// Matrices are row-major row-vector Matrix44 (Graphics_Matrix.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Graphics/Graphics_Matrix.h"

class CInstance;
class IBuffer;
struct RoomViewSlot;

class CCamera {
public:
    CCamera();

    void SetViewMat(const float m[16]);
    void SetProjMat(const float m[16]);
    // Both matrices rebuilt from the view values about the centre.
    void BuildOrthoView(float cx, float cy);
    void BuildPerspectiveView(float cx, float cy);
    // Rebuilt the way the camera is built (perspective or orthographic).
    void Rebuild(float cx, float cy);
    // The renderer's current view becomes this camera's.
    void Apply();
    // The per-step update: the update script, or the follow rule.
    void FollowTarget();
    void RunBeginScript() { RunScript(beginScript); }
    void RunEndScript() { RunScript(endScript); }
    void RunScript(int32_t script);

    bool Is2D() const { return is2D; }
    bool IsViewDirty() const { return viewDirty; }
    bool IsPerspective() const;
    const Matrix44& ViewProjection() const { return viewProj; }
    const Matrix44& InverseViewProjection() const { return invViewProj; }
    const Matrix44& View() const { return view; }
    const Matrix44& Projection() const { return proj; }

    void Serialise(IBuffer* buffer) const;
    void Deserialise(IBuffer* buffer);

    int32_t id = -1;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float speedX = 0, speedY = 0;
    float borderX = 0, borderY = 0;
    float angle = 0;  // degrees
    int32_t target = -1;  // -1 none, below 100000 an object, else an instance id
    int32_t beginScript = -1, endScript = -1, updateScript = -1;
    bool is2D = true;
    bool viewDirty = false;

private:
    void Derive();

    Matrix44 proj, view, viewProj, invProj, invView, invViewProj;
};

// ---- the camera list

// The instance a view or camera follows: an instance id (100000 and
// above), else the first instance of the object (or a child); neither
// marked destroyed nor deactivated. Null when none.
CInstance* View_FindFollowed(int32_t target);
// The follow rule on one view rectangle: the followed point (ix, iy) kept
// a border away from the edges (centred when the border is half the size
// or more), the view kept in the room (a view larger than the room ends at
// a negative position), the move limited by the speeds (negative: none).
void View_Follow(float* x, float* y, float width, float height, float borderX, float borderY, float speedX,
                 float speedY, float ix, float iy, float roomWidth, float roomHeight);

// ---- the camera list

CCamera* Camera_Create();
// A copy of the camera's view values, target and scripts with a new id; null
// when the id names none.
CCamera* Camera_Clone(int32_t id);
CCamera* Camera_CreateFromRoomView(const RoomViewSlot* view);
void Camera_Destroy(int32_t id);
CCamera* Camera_Get(int32_t id);
int32_t Camera_FindIndex(int32_t id);
int32_t Camera_Count();
CCamera* Camera_GetActive();
// -1: none; an existing id: that camera; any other id changes nothing.
void Camera_SetActive(int32_t id);
// Every camera freed; ids start again at 0.
void Camera_Clear();
int32_t Camera_NextId();
int32_t Camera_GetDefault();
void Camera_SetDefault(int32_t id);
// The full load in layer mode: the list cleared, one default camera made.
void Camera_LoadReset();

// The instance camera scripts run on outside the script-object runtime
// (room start and end).
void Camera_CreateScriptInstance();
void Camera_FreeScriptInstance();

// A saved game's camera list. Loading destroys every camera first; the
// next id moves past every loaded id, so later cameras keep the list sorted.
void Camera_SerialiseAll(IBuffer* buffer);
void Camera_DeserialiseAll(IBuffer* buffer);
// Reads the list as Camera_DeserialiseAll would, changing nothing: true
// (the position past it) when every entry is whole, else false with the
// position as it was.
bool Camera_CheckSaved(IBuffer* buffer);

