// Motion planning for instances: the step planners, which move an instance
// one step towards a goal around obstacles (straight, or by trying
// directions like a potential field) and can record a whole walk as a path,
// and the planning grids (CGrid), grids of free and forbidden cells over the
// room in which a breadth-first wavefront finds a shortest cell path and
// writes it into a path. The mp_* built-ins call these through
// MotionPlanningServices (Motion_PlanningServices.h).
//
// Obstacles: for the target -3 (all instances) a spot passes when the
// instance placed there meets no instance (with check-all) or no solid one
// (without); for an object index or instance id it passes when it meets no
// instance of that target. The queries come from the collision commands,
// installed as MotionObstacleServices.
//
// Directions are degrees, counter-clockwise on a screen whose y grows
// downwards.
//
// Main thread only.
#pragma once

#include <cstdint>

class CDS_Grid;
class CInstance;
class IPathWriter;
class IPath;
struct MotionPlanningServices;

struct MotionObstacleServices {
    // place_empty: the instance at (x, y) meets no instance.
    bool (*isEmpty)(CInstance* instance, float x, float y) = nullptr;
    // place_free: the instance at (x, y) meets no solid instance.
    bool (*isFree)(CInstance* instance, float x, float y) = nullptr;
    // place_meeting: the instance at (x, y) meets an instance of the target.
    bool (*meets)(CInstance* instance, float x, float y, int32_t target) = nullptr;
    // The ds_grid of an index (mp_grid_to_ds_grid), null when none.
    CDS_Grid* (*dsGrid)(int32_t index) = nullptr;
};
// Null members: every spot passes, no ds_grid exists.
void MP_SetObstacleServices(const MotionObstacleServices& services);

// ---- step planners -------------------------------------------------------------------

float MP_PointDirection(float x1, float y1, float x2, float y2);
bool MP_IsFreeAt(CInstance* instance, float x, float y, int32_t target, bool checkAll);
bool MP_LinearStep(CInstance* instance, float x, float y, float stepSize, int32_t target, bool checkAll);
bool MP_LinearPath(CInstance* instance, IPathWriter* path, float x, float y, float stepSize, int32_t target,
                   bool checkAll);
bool MP_PotentialStep(CInstance* instance, float x, float y, float stepSize, int32_t target,
                      bool checkAll);
bool MP_PotentialPath(CInstance* instance, IPathWriter* path, float x, float y, float stepSize, float factor,
                      int32_t target, bool checkAll);
bool MP_TryDirection(float direction, CInstance* instance, float stepSize, int32_t target, bool checkAll);

// Maximum rotation per step, rotation step and look-ahead (each stored as at
// least 1) and whether a stuck instance turns on the spot. Start values 30,
// 10, 3, true.
void MP_PotentialSettings(float maxRotation, float rotationStep, float ahead, bool onTheSpot);
struct PotentialSettings {
    float maxRotation = 30.0f;
    float rotationStep = 10.0f;
    float ahead = 3.0f;
    bool onTheSpot = true;
};
const PotentialSettings& MP_GetPotentialSettings();

// ---- grids -----------------------------------------------------------------------------

constexpr int32_t kGridFree = 0;
constexpr int32_t kGridForbidden = -1;

// A grid over the room: cell (column i, row j) covers (left + i x cell
// width, top + j x cell height) to the next cell's corner. Cells are free
// (0) or forbidden (-1); a search marks reached cells with positive wave
// numbers and puts them back to 0 when it ends.
class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
          int32_t cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    // False when the grid was too large to make.
    bool Valid() const { return m_valid; }
    int32_t Columns() const { return m_columns; }
    int32_t Rows() const { return m_rows; }
    // -1 outside the grid.
    int32_t Cell(int32_t column, int32_t row) const;
    void SetCell(int32_t column, int32_t row, int32_t value);
    void Fill(int32_t value);
    // Every cell whose index range the rectangle covers gets the value.
    void FillRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // Forbids the cells under the instance's box (precisely: only those
    // whose rectangle the instance meets).
    void AddInstance(CInstance* instance, bool precise);
    // The shortest cell path from start to goal into the path (straight and
    // open, through cell centres); false when there is none.
    bool FindPath(IPathWriter* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal,
                  bool diagonal);
    // The grid's place: its top left corner and the size of a cell.
    int32_t Left() const { return m_left; }
    int32_t Top() const { return m_top; }
    int32_t CellWidth() const { return m_cellWidth; }
    int32_t CellHeight() const { return m_cellHeight; }
    // Copies the cells into the ds_grid, which must have the grid's size.
    void ToDsGrid(CDS_Grid* grid) const;

private:
    bool Inside(int32_t x, int32_t y) const;
    int64_t Index(int32_t column, int32_t row) const { return int64_t{column} * m_rows + row; }
    // The column or row range a span of room coordinates covers, clamped.
    void Span(int32_t a, int32_t b, int32_t origin, int32_t size, int32_t count, int32_t* lo,
              int32_t* hi) const;
    void BuildPath(IPathWriter* path, int64_t startCell, int64_t goalCell, int32_t xStart, int32_t yStart,
                   int32_t xGoal, int32_t yGoal, bool diagonal);

    int32_t m_left;
    int32_t m_top;
    int32_t m_cellWidth;
    int32_t m_cellHeight;
    int32_t m_columns;
    int32_t m_rows;
    int32_t* m_cells = nullptr;
    int64_t m_cellCount = 0;
    bool m_valid = false;
};

// The grid table: ids index it; a destroyed grid frees its slot for reuse.
// Every operation on an id that names no grid does nothing (and answers -1
// or false).
int32_t Grid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                    int32_t cellHeight);
CGrid* Grid_Get(int32_t id);
void Grid_Destroy(int32_t id);
void Grid_DestroyAll();
void Grid_Clear(int32_t id);
void Grid_ClearCell(int32_t id, int32_t column, int32_t row);
void Grid_ForbidCell(int32_t id, int32_t column, int32_t row);
void Grid_ClearRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Grid_AddRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Grid_AddInstances(int32_t id, CInstance* instance, bool precise);
int32_t Grid_GetCell(int32_t id, int32_t column, int32_t row);
bool Grid_Path(int32_t id, IPathWriter* path, int32_t xStart, int32_t yStart, int32_t xGoal, int32_t yGoal,
               bool diagonal);
// Reports "Invalid source or destination grid" for a bad grid or ds_grid
// and "Error, grid sizes do not match (mp_grid_to_ds_grid) " for a size
// that differs.
void Grid_ToDsGrid(int32_t id, int32_t dsGrid);

// The search queue shared by every grid: its capacity (0 before the first
// search, then 4096, doubling when full).
int32_t Grid_QueueCapacity();

// The planner as the mp_* built-ins reach it; the drawing of a grid
// (mp_grid_draw) is the drawing module's (Grid_Draw, Graphics_MotionGrid.h).
MotionPlanningServices MP_Services();
