// The asset modules in the runner's life: the sprite, background, font, path,
// time-line and planning-grid tables hand the other modules what they look
// up (collision masks, sprite sizes and frame counts, tile sets, paths to
// follow, time-line moments, asset names), the resource built-ins join the
// "Resource.." family, the textures are made once the device exists, and
// the tables are freed at the end of each run.
//
// Runner_InitModules calls Resources_InstallServices; Runner_FreeAll calls
// the free steps in the runner's shutdown order.
#pragma once

void Resources_InstallServices();

// Shutdown steps, in the order Runner_FreeAll runs them.
void Resources_FreeMotionGrids();
void Resources_FreeSprites();
void Resources_FreeBackgrounds();
void Resources_FreeFonts();
void Resources_FreeTimeLinesAndPaths();
