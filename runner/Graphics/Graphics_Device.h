// The GPU device the renderer draws through, and its generation.
//
// The display layer (Graphics_Display.h) makes the device at start-up and
// again when it is re-created; every texture, state object and buffer made
// on it remembers the generation it was made under and is rebuilt on its
// next use once the generation moved on. Without a device (before start-up,
// during a re-creation, after shutdown) the drawing modules do nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "GPU/GPU_Device.h"

// The device, or null.
GpuDevice* GR_Device();
// Counts device creations; 0 before the first.
int32_t GR_DeviceGeneration();
// Installs a device (null: none) and, for a device, starts a new generation.
// The caller keeps ownership.
void GR_SetDevice(GpuDevice* device);

// A failed GPU call: shows "Win32 function failed: HRESULT: 0x%x\n\nCall: %s
// at line %d in file %s" through the runner's start-up message (not shown
// when headless, always written to standard error) with the file part of
// the source path; the program goes on. Nothing when result is not negative.
void GR_D3D_ReportHResult(int32_t result, const char* call, const char* sourcePath, int32_t line);
// The result a failed creation reports (E_FAIL).
constexpr int32_t kGpuCallFailed = static_cast<int32_t>(0x80004005u);
