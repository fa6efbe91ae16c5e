// The render-state front end: the set rule and its dirty masks, the state
// stack, the setters' translations, and what reaches the state manager.
#include <cstring>

#include "gpu_fixture.h"
#include "runner/console_capture.h"

namespace {

using GPUState = RecordingGraphics;

TEST_F(GPUState, SettingAwayAndBackBeforeAFlushSendsNothing)
{
    CGPUState& s = GPUState_Get();
    ASSERT_FALSE(s.HasPending());
    s.SetRenderState(12, 0);  // blendenable off
    EXPECT_EQ(s.RenderDirty(), uint64_t{1} << 12);
    s.SetRenderState(12, 1);  // and on again
    EXPECT_FALSE(s.HasPending());
    s.SetSamplerState(2, 3, 1);
    EXPECT_EQ(s.SamplerDirty(), uint64_t{1} << 11);
    s.Flush();
    EXPECT_FALSE(s.HasPending());
    EXPECT_EQ(StateManager_Get().GetShadow().sampler[2][3], 1);
    // Out-of-range states, stages and kinds are ignored.
    s.SetRenderState(36, 5);
    s.SetSamplerState(8, 0, 1);
    s.SetSamplerState(0, 4, 1);
    EXPECT_FALSE(s.HasPending());
    EXPECT_EQ(s.GetRenderState(36), 0);
}

TEST_F(GPUState, TheStackHolds32LevelsAndAnEmptyPopChangesNothing)
{
    ConsoleCapture console;
    CGPUState& s = GPUState_Get();
    for (int i = 0; i < 33; ++i) {
        s.SetRenderState(10, i);  // alphatestref
        s.Push();
    }
    EXPECT_EQ(s.StackDepth(), 32);
    EXPECT_NE(console.Text().find("GPU state stack has run out of space\n"), std::string::npos);
    s.SetRenderState(10, 99);
    for (int i = 31; i >= 0; --i) {
        s.Pop();
        EXPECT_EQ(s.GetRenderState(10), i);
    }
    s.SetRenderState(24, 15);
    s.Pop();  // nothing left: every state stays as it is
    EXPECT_NE(console.Text().find("Attempting to drop below bottom of GPU state stack\n"), std::string::npos);
    EXPECT_EQ(s.GetRenderState(10), 0);
    EXPECT_EQ(s.GetRenderState(24), 15);
    EXPECT_EQ(s.GetRenderState(12), 1);
}

TEST_F(GPUState, SettersWriteTheirStates)
{
    struct Case {
        int32_t mode, source, destination;
    } cases[] = {{1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {0, 5, 6}, {7, 5, 6}};
    for (const Case& c : cases) {
        GPUState_SetBlendMode(c.mode);
        EXPECT_EQ(GPUState_Get().GetRenderState(6), c.source) << c.mode;
        EXPECT_EQ(GPUState_Get().GetRenderState(34), c.source) << c.mode;
        EXPECT_EQ(GPUState_Get().GetRenderState(7), c.destination) << c.mode;
        EXPECT_EQ(GPUState_Get().GetRenderState(35), c.destination) << c.mode;
    }
    GPUState_SetColourWriteEnable(true, false, true, true);
    EXPECT_EQ(GPUState_Get().GetRenderState(24), 13);
    GPUState_SetTexFilterStage(8, false);  // no such stage
    EXPECT_EQ(GPUState_Get().GetSamplerState(7, 0), 0);
    GPUState_SetTexFilterAll(false);
    GPUState_SetTexRepeatAll(false);
    GPUState_SetTexRepeatStage(3, true);
    EXPECT_EQ(GPUState_Get().GetSamplerState(5, 1), 1);
    EXPECT_EQ(GPUState_Get().GetSamplerState(3, 2), 0);
    EXPECT_EQ(GPUState_Get().GetSamplerState(2, 2), 1);
    EXPECT_FALSE(GPUState_GetInterpolation());
}

TEST_F(GPUState, FogKeepsItsDistancesAndItsRangeNeverDividesByZero)
{
    GPUState_SetFog(true, 0x336699, 70000.0f, 70000.0f);
    GPUState_Get().Flush();
    const CStateManager& m = StateManager_Get();
    EXPECT_EQ(m.GetShadow().fogStart, 70000.0f);  // not cut to 16 bits
    EXPECT_EQ(GPUState_Get().GetRenderState(16), 3);
    uint8_t vs[16];
    m.BuildVertexMaterial(vs);
    float start, rcp;
    memcpy(&start, vs + 8, 4);
    memcpy(&rcp, vs + 12, 4);
    EXPECT_EQ(start, 70000.0f);
    EXPECT_EQ(rcp, 1.0f);  // end not above start
    uint8_t ps[32];
    m.BuildPixelMaterial(ps);
    float colour[3];
    memcpy(colour, ps + 4, 12);
    EXPECT_NEAR(colour[0], 0x99 / 255.0, 1e-6);  // red is the low byte
    EXPECT_NEAR(colour[2], 0x33 / 255.0, 1e-6);
    GPUState_SetFog(false, 0, 0, 0);
    EXPECT_EQ(GPUState_Get().GetRenderState(13), 0);
}

// What the state manager makes of the states: objects only when something
// changed, the alpha factors, the sampler chosen for a stage.
TEST_F(GPUState, TheStateManagerRebuildsOnlyWhatChanged)
{
    CStateManager& m = StateManager_Get();
    m.Apply(true);
    EXPECT_EQ(device.Count("Create"), 0);  // nothing changed since the last draw
    GPUState_SetBlendModeExt(3, 10);  // source colour, inverse destination colour
    GPUState_Get().Flush();
    m.Apply(true);
    EXPECT_EQ(device.Count("CreateBlendState"), 1);
    EXPECT_EQ(device.Count("CreateDepthStencilState"), 0);
    const GpuBlendDesc* blend = device.BlendDesc(m.BlendObject());
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->srcColour, 3);
    EXPECT_EQ(blend->srcAlpha, 5);   // a colour factor used for alpha acts as its alpha one
    EXPECT_EQ(blend->dstAlpha, 8);
    GPUState_SetBlendModeExt(12, 2);  // no such factor: zero
    GPUState_Get().Flush();
    m.Apply(true);
    EXPECT_EQ(device.BlendDesc(m.BlendObject())->srcColour, 1);
    EXPECT_EQ(device.Count("DestroyBlendState"), 2);

    device.ClearLog();
    GPUState_SetTexFilterStage(0, false);  // point
    GPUState_SetTexRepeatStage(0, false);  // clamp
    GPUState_Get().Flush();
    m.Apply(true);
    int32_t bound = -1;
    for (const std::string& line : device.Log())
        if (line.rfind("SetSampler 0 ", 0) == 0) bound = std::stoi(line.substr(13));
    ASSERT_GT(bound, 0);
    const GpuSamplerDesc* d = device.SamplerDesc(static_cast<GpuSampler>(bound));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->minPoint && d->magPoint && d->clampU && d->clampV);
}

}  // namespace
