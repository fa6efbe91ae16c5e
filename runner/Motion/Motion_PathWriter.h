// What the planners write a walk into: a path (IPath, whose length they
// watch) that they clear, make straight and open, fill point by point and
// may turn round. The path assets implement it (CPath, Path_Main.h).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Object/Object_Motion.h"

class IPathWriter : public IPath {
public:
    // No points.
    virtual void Clear() = 0;
    // 0 straight, 1 smooth.
    virtual void SetKind(int32_t kind) = 0;
    virtual void SetClosed(bool closed) = 0;
    // Appends a point (speed in percent); returns its index.
    virtual int32_t AddPoint(float x, float y, float speed) = 0;
    // The points in the opposite order.
    virtual void Reverse() = 0;
};
