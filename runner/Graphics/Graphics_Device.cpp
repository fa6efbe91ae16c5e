/*
 * Holds the one device pointer the drawing modules share, with a count that moves on at each
 * installation, and turns failed GPU results into a message.
 */
#include "Graphics/Graphics_Device.h"

#include <cstdio>
#include <cstring>

#include "Asset/Asset_Game.h"

namespace {
GpuDevice* g_device = nullptr;
int32_t g_generation = 0;
}  // namespace

GpuDevice* GR_Device() { return g_device; }
int32_t GR_DeviceGeneration() { return g_generation; }

void GR_SetDevice(GpuDevice* device)
{
    g_device = device;
    // Removing a device keeps the count, so the next device still gets a number no earlier one
    // had.
    if (device) ++g_generation;
}

void GR_D3D_ReportHResult(int32_t result, const char* call, const char* sourcePath, int32_t line)
{
    if (result >= 0) return;
    const char* file = sourcePath ? sourcePath : "";
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\') file = p;
    char text[1024];
    snprintf(text, sizeof(text), "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
             static_cast<unsigned>(result), call ? call : "", line, file);
    RunnerGame_Message(text);
}
