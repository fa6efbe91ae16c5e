// The input module's places in the loop: its start and frame in the main
// loop's hooks, the step's committed input, the rooms' input resets, and the
// loop's parts the input reads (the window pump, the GUI transform of the
// draw pass). The input module installs its own services (Input_Install);
// this fills the rest, after it, on every pass of the restart loop
// (idempotent).
//
// Main thread only.
#pragma once

void Run_InstallInput();
