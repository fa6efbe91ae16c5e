// The room and view boundary events of the step (Other events):
// outside room (0, raised once when an instance leaves the room), intersect
// boundary (1), outside view k (40 + k) and intersect view boundary k
// (50 + k) for the eight views.
//
// An instance has a shape when its sprite or its mask names an existing
// sprite; its bounding box is used then, its position otherwise. The views
// come from a replaceable view service; by default there are none.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Object/Object_Collision.h"

constexpr int BOUNDARY_VIEW_COUNT = 8;
constexpr int EVENT_OTHER_OUTSIDE_ROOM = 0;
constexpr int EVENT_OTHER_INTERSECT_BOUNDARY = 1;
constexpr int EVENT_OTHER_OUTSIDE_VIEW = 40;       // + view
constexpr int EVENT_OTHER_VIEW_BOUNDARY = 50;      // + view

// A room view as the room holds it.
struct BoundaryView {
    bool visible = false;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float angle = 0.0f;  // degrees
    int32_t camera = -1;
};

// The run room's views and cameras. Null members answer "no".
struct BoundaryViewServices {
    bool (*viewsEnabled)() = nullptr;
    // View 0 to 7; false when it cannot be read.
    bool (*view)(int index, BoundaryView* out) = nullptr;
    // The camera system places the views.
    bool (*cameraSystem)() = nullptr;
    // The camera's inverse view-projection matrix (16 floats, row by row,
    // the translation in the last row), after its per-step update when it
    // needs one; false when no camera has the id.
    bool (*cameraInverseViewProjection)(int32_t camera, float out[16]) = nullptr;
};
void Boundary_SetViewServices(const BoundaryViewServices& services);

// A view's rectangle in room pixels and, for a rotated view, its quad:
// corners A, B, C, D and the edges B->A, A->C, C->D, D->B (start S,
// direction E). A point strictly inside has a negative value on all four.
struct BoundaryViewArea {
    CollisionBox rect;
    bool rotated = false;
    float cornerX[4] = {};
    float cornerY[4] = {};
    float edgeStartX[4] = {};
    float edgeStartY[4] = {};
    float edgeDirX[4] = {};
    float edgeDirY[4] = {};

    // E.x (P.y - S.y) - E.y (P.x - S.x).
    float EdgeValue(int edge, float px, float py) const
    {
        return edgeDirX[edge] * (py - edgeStartY[edge]) - edgeDirY[edge] * (px - edgeStartX[edge]);
    }
};

// The area of a view, with or without the camera system.
BoundaryViewArea Boundary_ComputeView(const BoundaryView& view);

// The boundary stage.
void HandleOther();
