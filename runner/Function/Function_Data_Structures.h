// The ds_* built-ins: ds_set_precision and ds_exists here, the families in
// Function_DSStack, _DSQueue, _DSList, _DSMap, _DSPriority and _DSGrid.cpp,
// and the helpers that call through them. The pools and ids they work on
// are the container module's (Support/Support_DSPool.h).
#pragma once

#include <cstdint>

#include "Support/Support_DSPool.h"

// ---- built-ins -----------------------------------------------------------------

// Registers ds_set_precision, ds_exists and the stack, queue, list, map,
// priority and grid families, all with registry flag 1, and adds the
// containers' root marker to the script-object collector.
void InitDataStructureFunctions();

// true: "ds_grid_get" and "ds_grid_set" of the normal mode; false: the
// release-mode variants. Both check the grid and the cell; the release-mode
// ones do so silently.
void DS_SetGridAccessMode(bool withChecks);

// Queue helpers through ds_queue_*; a negative index does nothing (size 0).
int32_t DSQueue_Create();
// n pairs {double real, void* pointer}: each enqueues the pointer (kind ptr)
// when not null, else the real.
void DSQueue_Enqueue(int32_t index, int32_t n, ...);
void DSQueue_Dequeue(int32_t index, RValue* out);
int32_t DSQueue_Size(int32_t index);
void DSQueue_Clear(int32_t index);
