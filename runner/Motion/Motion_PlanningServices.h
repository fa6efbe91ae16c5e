// What the mp_* built-ins ask of the motion planner: straight and
// potential-field steps and paths, and the table of planning grids. The
// planner installs itself here; each member left null answers "nothing
// done": steps and paths false, a new grid -1, a cell -1.
//
// Paths are handed over as the path assets' own objects (Motion_GetPath,
// Object_Motion.h); the built-ins check that the path exists first.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class IPath;

struct MotionPlanningServices {
    // One step of the given length towards (x, y), stopping before an
    // instance of the target (all instances, or solid ones only without
    // checkAll); true when the goal is reached.
    bool (*linearStep)(CInstance* instance, float x, float y, float step, int32_t target,
                       bool checkAll) = nullptr;
    bool (*potentialStep)(CInstance* instance, float x, float y, float step, int32_t target,
                          bool checkAll) = nullptr;
    // Fills the path with the steps towards the goal; true when reached.
    bool (*linearPath)(CInstance* instance, IPath* path, float x, float y, float step,
                       int32_t target, bool checkAll) = nullptr;
    bool (*potentialPath)(CInstance* instance, IPath* path, float x, float y, float step,
                          float factor, int32_t target, bool checkAll) = nullptr;
    void (*potentialSettings)(float maxRotation, float rotationStep, float ahead,
                              bool onTheSpot) = nullptr;

    int32_t (*gridCreate)(int32_t left, int32_t top, int32_t hcells, int32_t vcells,
                          int32_t cellWidth, int32_t cellHeight) = nullptr;
    void (*gridDestroy)(int32_t grid) = nullptr;
    void (*gridClearAll)(int32_t grid) = nullptr;
    void (*gridClearCell)(int32_t grid, int32_t cx, int32_t cy) = nullptr;
    void (*gridAddCell)(int32_t grid, int32_t cx, int32_t cy) = nullptr;
    // The cell's value: -1 for a blocked cell, a bad grid or cell, else 0.
    int32_t (*gridGetCell)(int32_t grid, int32_t cx, int32_t cy) = nullptr;
    void (*gridClearRectangle)(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2) = nullptr;
    void (*gridAddRectangle)(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2) = nullptr;
    void (*gridAddInstance)(int32_t grid, CInstance* instance, bool precise) = nullptr;
    bool (*gridPath)(int32_t grid, IPath* path, int32_t xStart, int32_t yStart, int32_t xGoal,
                     int32_t yGoal, bool diagonal) = nullptr;
    void (*gridDraw)(int32_t grid) = nullptr;
    void (*gridToDsGrid)(int32_t grid, int32_t dsGrid) = nullptr;
};

// Installs the planner (all null: none).
void MotionPlanning_SetServices(const MotionPlanningServices& services);
const MotionPlanningServices& MotionPlanning_GetServices();
