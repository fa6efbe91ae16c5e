// What instance path following needs of the path assets: a path's length
// and its point at a position along it, reached through a small interface
// that the path asset implements, and the look-up of a path by index.
//
// The motion methods themselves are members of CInstance
// (Object_Instance.h, defined in Object_Motion.cpp).
//
// Main thread only.
#pragma once

#include <cstdint>

class IPath {
public:
    virtual ~IPath() = default;
    // Length in pixels; a path that is not above 0 long is not followed.
    virtual float GetLength() = 0;
    // The point at a position from 0 (the first point) to 1 (the end): its
    // x and y in path coordinates and its speed factor in percent (100 is
    // the path speed itself). Callers pass positions in [0, 1] only.
    virtual void GetPosition(float position, float* x, float* y, float* speedFactor) = 0;
};

// The path of an index, null when it does not exist.
using PathLookupFn = IPath* (*)(int32_t index);

// Installs the path look-up (the path assets); null restores the default,
// under which no path exists.
void Motion_SetPathLookup(PathLookupFn fn);
// The installed look-up's answer; null for a negative index.
IPath* Motion_GetPath(int32_t index);
