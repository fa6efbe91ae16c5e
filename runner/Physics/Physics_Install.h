// Where the physics world plugs into the runner: the room services (worlds
// made, copied and freed with rooms), the movement stage (the world steps in
// place of the runner's motion and collision pass), the making of bodies
// from object settings, the freeing of bodies with instances, the phy_*
// instance variables and the assertion report.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Installs every service above, keeping the other members of each table.
// reportOn answers whether failed checks are reported ("-debug").
void Physics_Install(bool (*reportOn)());
// At exit: the fixture and joint maps emptied.
void Physics_FreeAll();

// The phy_* rows (ids 54 to 81).
bool Physics_GetVariable(CInstance* instance, int row, int arrayIndex, double* out);
bool Physics_SetVariable(CInstance* instance, int row, int arrayIndex, double value);
