// Start and end of the runner's modules: the tables every subsystem expects
// in their start state, the built-in families, and the services modules
// hand each other. Runner start-up calls Runner_InitModules on every pass of
// the restart loop, InitKSLFunctions once the archive header is known, and
// Runner_FreeAll at the end of the pass.
#pragma once

// Module tables and the services between modules; the built-in variable table
// and the constants table are filled here.
void Runner_InitModules();

// Registers every built-in family with the function registry.
void InitKSLFunctions();

// Frees what the modules hold, in reverse order of their set-up; a second
// call finds nothing to free.
void Runner_FreeAll();
