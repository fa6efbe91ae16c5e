/*
 * Draws a grid cell by cell, looking it up by id on each call and keeping nothing in between.
 */
#include "Graphics/Graphics_MotionGrid.h"

#include "Graphics/Graphics_Primitive.h"
#include "Motion/Motion_Planning.h"

void Grid_Draw(int32_t id)
{
    const CGrid* g = Grid_Get(id);
    if (!g) return;
    for (int32_t i = 0; i < g->Columns(); ++i) {
        for (int32_t j = 0; j < g->Rows(); ++j) {
            const uint32_t colour = g->Cell(i, j) == kGridForbidden ? 0x0000ffu : 0x008000u;
            // Widened to 64 bits before multiplying so large grids cannot overflow. With Left 10
            // and cell width 32, column 2 spans 74 to 106, where column 3 starts.
            const auto x1 = static_cast<float>(int64_t{g->Left()} + int64_t{i} * g->CellWidth());
            const auto y1 = static_cast<float>(int64_t{g->Top()} + int64_t{j} * g->CellHeight());
            const auto x2 = static_cast<float>(int64_t{g->Left()} + int64_t{i + 1} * g->CellWidth());
            const auto y2 = static_cast<float>(int64_t{g->Top()} + int64_t{j + 1} * g->CellHeight());
            Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
        }
    }
}
