// The renderer's modules on a recording device: no GPU, every call logged.
#pragma once

#include <gtest/gtest.h>

#include "GPU/Recording/GPU_Recording.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexBuilder.h"

// The renderer's modules on the device (for fixtures that cannot derive
// from RecordingGraphics), and back off it.
inline void RecordingGraphics_Start(RecordingDevice& device)
{
    GR_SetDevice(nullptr);
    StateManager_Get().ReleaseAll();
    GR_SetDevice(&device);
    GPUState_InitDefaults();
    VertexBuilder_Init();
    Texture_CreateWhite();
    GPUState_Get().Flush();
    StateManager_Get().Apply(true);
    device.ClearLog();
}

inline void RecordingGraphics_Stop()
{
    VertexBuilder_ResetBatch();
    Texture_FreeAll();
    VertexBuilder_Release();
    StateManager_Get().ReleaseAll();
    GR_SetDevice(nullptr);
}

struct RecordingGraphics : ::testing::Test {
    RecordingDevice device;

    void SetUp() override { RecordingGraphics_Start(device); }
    void TearDown() override { RecordingGraphics_Stop(); }
};
