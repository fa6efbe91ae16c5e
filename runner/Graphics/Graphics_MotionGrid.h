// Drawing a motion-planning grid (mp_grid_draw): each cell a filled
// rectangle, forbidden cells red (c_red) and free ones green, in room
// coordinates.
//
// Main thread only.
#pragma once

#include <cstdint>

// Nothing for an id that names no grid.
void Grid_Draw(int32_t id);
