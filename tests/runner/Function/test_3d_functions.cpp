// The "3D.." family through the registry: its 159 names in both modes,
// matrices and their edge cases, the two stacks at their limits, the
// frustum, the GPU state getters and setters with the map round trip, the
// light copy, and 3D models with their file form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Asset/Asset_Header.h"
#include "Code/Code_Error.h"
#include "Function/Function_3D.h"
#include "Function/Function_Values.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Model.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Transform.h"
#include "Support/Support_DSPool.h"
#include "runner/Function/library_calls.h"
#include "runner/Graphics/gpu_fixture.h"

namespace {

// Fixture for the whole family. The registry, the error state, the matrices, the transform stack
// and the layer mode outlive a test, so they are reset on both sides of it. A test picks its set
// of names with Register, calls them by name, then reads fatal errors from the collector and
// non-fatal ones through LastError.
struct ThreeD : RecordingGraphics {
    // Being a member, it is in place before SetUp runs and goes after TearDown, so fatal errors
    // raised in either are collected too.
    FatalErrorCollector errors;
    bool layerMode = true;

    void SetUp() override
    {
        RecordingGraphics::SetUp();
        // Read before a test can change the mode, so that TearDown can put it back.
        layerMode = Header_LayerMode();
        Builtin_FreeAll();
        Error_Reset();
        // Set after Error_Reset, so the reset cannot undo it.
        g_ErrorOptions.headless = true;
        GPUState_InitDefaults();
        GR_Matrix_Reset();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Model3D_FreeAll();
        Error_Reset();
        GR_Matrix_Reset();
        GR_Set3DModeFlag(false);
        GR_TransformStack_Clear();
        Header_SetLayerMode(layerMode);
        RecordingGraphics::TearDown();
    }
    // The mode has to be set before registering, because it decides which rows the family offers.
    // The old registry is freed first so that the family starts at index 0, where ExpectRegistry
    // looks by default.
    void Register(bool layer)
    {
        Builtin_FreeAll();
        Header_SetLayerMode(layer);
        D3D_RegisterBuiltins();
    }
    static std::string LastError() { return Error_GetLastErrorText(); }
    // Builds a script array with one row of reals, for arguments such as a matrix or a pair of
    // blend factors.
    static Val Array(std::vector<double> values)
    {
        Val v;
        Array_CreateReals(v.p(), static_cast<int>(values.size()), values.data());
        return v;
    }
};

TEST_F(ThreeD, TheFamilyRegisters159NamesAcrossTheTwoModes)
{
    // Room for 200 row pointers, more than either mode fills (101 and 72).
    const BuiltinRow* rows[200];
    Header_SetLayerMode(false);
    const int older = D3D_BuiltinRows(rows, 200);
    // Outside layer mode the 87 older names come first and the 14 shared ones follow; in layer
    // mode the shared ones lead and 58 others follow. Rows 87 here and 14 below are therefore the
    // places where one group gives way to the next.
    EXPECT_EQ(older, 87 + 14);
    EXPECT_STREQ(rows[0]->name, "d3d_start");
    EXPECT_STREQ(rows[86]->name, "draw_enable_alphablend");
    EXPECT_EQ(rows[86]->flag, 0);
    EXPECT_STREQ(rows[87]->name, "matrix_get");
    EXPECT_STREQ(rows[100]->name, "draw_flush");
    Header_SetLayerMode(true);
    const int layer = D3D_BuiltinRows(rows, 200);
    EXPECT_EQ(layer, 14 + 58);
    // The shared names are in both counts and are taken off once: 101 - 14 + 72 = 159.
    EXPECT_EQ(older - 14 + layer, 159);
    EXPECT_STREQ(rows[14]->name, "matrix_stack_push");
    EXPECT_STREQ(rows[layer - 1]->name, "draw_get_lighting");
    int zeroFlags = 0;
    for (int i = 0; i < layer; ++i) zeroFlags += rows[i]->flag == 0;
    EXPECT_EQ(zeroFlags, 2);  // the two flushes
    Register(true);
    std::vector<RegistryRow> want;
    // The expected rows come from the family's own table, so this checks that registering keeps
    // its order, counts and flags and gives each name a function, not that the names are right.
    for (int i = 0; i < layer; ++i) want.push_back({rows[i]->name, rows[i]->argc, rows[i]->flag});
    ExpectRegistry(want);
}

TEST_F(ThreeD, MatricesBuildTransformAndRefuse)
{
    Register(true);
    // A turn of 90 degrees about z takes (1, 0, 0) to (0, -1, 0), which fixes the direction of
    // rotation. The comparison is near, not exact, because the sine and cosine are rounded.
    std::vector<double> v = ArrayReals(CallBuiltin("matrix_transform_vertex",
                                              {CallBuiltin("matrix_build", {Real(0), Real(0), Real(0), Real(0), Real(0),
                                                                            Real(90), Real(1), Real(1), Real(1)}),
                                               Real(1), Real(0), Real(0)}));
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], 0, 1e-6);
    EXPECT_NEAR(v[1], -1, 1e-6);
    // Scale comes before translation: 1 * 2 + 5 = 7, then 8 and 9. The other order would give (1 +
    // 5) * 2 = 12 for x.
    v = ArrayReals(CallBuiltin("matrix_transform_vertex",
                          {CallBuiltin("matrix_build", {Real(5), Real(6), Real(7), Real(0), Real(0), Real(0), Real(2),
                                                        Real(2), Real(2)}),
                           Real(1), Real(1), Real(1)}));
    EXPECT_EQ(v, (std::vector<double>{7, 8, 9}));
    // Just past both ends: type 2, the world matrix, is accepted further down, while 3 and -1 are
    // refused.
    CallBuiltin("matrix_get", {Real(3)});
    CallBuiltin("matrix_get", {Real(-1)});
    // A short row is refused, nothing read past it.
    CallBuiltin("matrix_transform_vertex", {Array({1, 0, 0}), Real(1), Real(1), Real(1)});
    // With one argument the count is reported; with two, the first being a plain number, the type
    // is. The list below holds the five errors in the order of the calls.
    CallBuiltin("matrix_multiply", {Real(1)});
    CallBuiltin("matrix_multiply", {Real(1), Array({1})});
    EXPECT_EQ(FatalErrorCollector::Take(), (std::vector<std::string>{"Illegal matrix type", "Illegal matrix type",
                                                                      "Illegal matrix", "Illegal argument count",
                                                                      "Illegal argument type"}));
    Matrix44 world;
    world.SetIdentity();
    world(3, 0) = 3;
    GR_Matrix_Set(MATRIX_WORLD, world);
    // The array is the matrix row by row, so row 3, column 0 is element 3 * 4 + 0 = 12.
    EXPECT_EQ(ArrayReals(CallBuiltin("matrix_get", {Real(2)}))[12], 3);
}

TEST_F(ThreeD, BothStacksStopAtTheirLimits)
{
    Register(false);
    // This stack takes 51 pushes and answers 0 to the 52nd, without an error.
    for (int i = 0; i < 51; ++i) EXPECT_EQ(CallReal("d3d_transform_stack_push", {}), 1) << i;
    EXPECT_EQ(CallReal("d3d_transform_stack_push", {}), 0);
    CallBuiltin("d3d_transform_stack_clear", {});
    CallBuiltin("d3d_transform_set_translation", {Real(4), Real(5), Real(6)});
    // Popping an empty stack answers 0 and leaves the world matrix alone, so the translation set
    // just before is still there (y = 5).
    EXPECT_EQ(CallReal("d3d_transform_stack_pop", {}), 0);
    Matrix44 world;
    GR_Matrix_Get(MATRIX_WORLD, world);
    EXPECT_EQ(world(3, 1), 5);
    Register(true);
    // The layer-mode stack holds one push fewer than the other, 50, and reports the next one as a
    // fatal error instead of answering 0.
    for (int i = 0; i < 50; ++i) CallBuiltin("matrix_stack_push", {});
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
    CallBuiltin("matrix_stack_push", {});
    EXPECT_EQ(FatalErrorCollector::Take(), std::vector<std::string>{"matrix_stack_push() - stack is full"});
    CallBuiltin("matrix_stack_clear", {});
    CallBuiltin("matrix_stack_push", {});
    EXPECT_EQ(CallReal("matrix_stack_is_empty", {}), 0);
    // Two pops against a single push: the extra one does no harm, and the top can still be read as
    // a matrix that has 1 as its first element.
    CallBuiltin("matrix_stack_pop", {});
    CallBuiltin("matrix_stack_pop", {});
    EXPECT_EQ(CallReal("matrix_stack_is_empty", {}), 1);
    EXPECT_EQ(ArrayReals(CallBuiltin("matrix_stack_top", {}))[0], 1);
}

TEST_F(ThreeD, TheFrustumHoldsTheTargetAndNotWhatIsBehind)
{
    // The eye is at z = -100 and looks along +z, so the origin lies 100 ahead, between the near
    // distance 1 and the far distance 1000, while z = -500 is 400 behind the eye.
    const float from[3] = {0, 0, -100}, to[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    GR_SetProjectionExt(from, to, up, 60, 1.0f, 1, 1000);
    Frustum_Build();
    EXPECT_TRUE(Frustum_TestSphere(0, 0, 0, 1));
    EXPECT_FALSE(Frustum_TestSphere(0, 0, -500, 1));
    // GR_SetDepth from a script: 0 outside 3D and layer mode, limited inside 3D mode.
    Header_SetLayerMode(false);
    GR_SetDepthFromScript(20000);
    EXPECT_EQ(GR_GetDepth(), 0);
    GR_Set3DMode(true);
    GR_SetDepthFromScript(20000);
    EXPECT_EQ(GR_GetDepth(), 16000);
    EXPECT_EQ(GPUState_Get().GetRenderState(1), 1);  // the depth test follows 3D mode and the hidden flag
    GR_Set3DMode(false);
}

TEST_F(ThreeD, GpuStateSettersGettersAndTheMapRoundTrip)
{
    Register(true);
    CallBuiltin("gpu_set_blendmode", {Real(7)});
    EXPECT_EQ(CallReal("gpu_get_blendmode", {}), 0);
    // Separate alpha factors match no simple blend mode, so the getter answers -1, and render
    // state 33 turns on. Setting a simple mode afterwards turns it off again.
    CallBuiltin("gpu_set_blendmode_ext_sepalpha", {Real(5), Real(6), Real(2), Real(2)});
    EXPECT_EQ(CallReal("gpu_get_blendmode", {}), -1);
    EXPECT_EQ(GPUState_Get().GetRenderState(33), 1);
    CallBuiltin("gpu_set_blendmode", {Real(1)});
    EXPECT_EQ(GPUState_Get().GetRenderState(33), 0);
    // The two factors may come as one array, the second landing in render state 7. An array of any
    // other length, such as the three values below, is reported.
    CallBuiltin("gpu_set_blendmode_ext", {Array({5, 6})});
    EXPECT_EQ(GPUState_Get().GetRenderState(7), 6);
    CallBuiltin("gpu_set_blendmode_ext", {Array({5, 6, 7})});
    EXPECT_NE(LastError().find("gpu_set_blendmode_ext() - invalid array (must be 2 values)"), std::string::npos);
    CallBuiltin("gpu_set_fog", {Real(1), Real(0x0000FF), Real(10), Real(20)});
    // Turning fog off changes the flag alone: the colour and distances of the earlier call stay,
    // and the colour reads back with its top byte set to FF.
    CallBuiltin("gpu_set_fog", {Real(0), Real(0x00FF00), Real(30), Real(40)});
    EXPECT_EQ(ArrayReals(CallBuiltin("gpu_get_fog", {})), (std::vector<double>{0, double(0xFF0000FFu), 10, 20}));
    // Samplers run from 0 to 7, so setting number 8 has no effect and reading it gives 0.
    CallBuiltin("gpu_set_texfilter_ext", {Real(8), Real(1)});
    EXPECT_EQ(CallReal("gpu_get_texfilter_ext", {Real(8)}), 0);
    EXPECT_EQ(CallReal("gpu_get_zfunc", {Real(1)}), 0);
    EXPECT_NE(LastError().find("gpu_get_zfunc() - shouldn't take any arguments"), std::string::npos);
    // Sampler 3 is changed before the snapshot and changed back after it, so the map has to
    // restore that one sampler as well as the blend mode.
    CallBuiltin("gpu_set_texrepeat_ext", {Real(3), Real(0)});
    int32_t before[CGPUState::kRenderStates], samplers[32];
    for (int i = 0; i < CGPUState::kRenderStates; ++i) before[i] = GPUState_Get().GetRenderState(i);
    // Eight samplers of four states in one run: i = 13 is state 1 of sampler 3.
    for (int i = 0; i < 32; ++i) samplers[i] = GPUState_Get().GetSamplerState(i / 4, i % 4);
    const double map = CallReal("gpu_get_state", {});
    CallBuiltin("gpu_set_blendmode", {Real(3)});
    CallBuiltin("gpu_set_texrepeat_ext", {Real(3), Real(1)});
    CallBuiltin("gpu_set_state", {Real(map)});
    for (int i = 0; i < CGPUState::kRenderStates; ++i) EXPECT_EQ(GPUState_Get().GetRenderState(i), before[i]) << i;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(GPUState_Get().GetSamplerState(i / 4, i % 4), samplers[i]) << i;
    // The number at the end of a key picks the sampler. 12 is past the last one, so the entry must
    // be passed over without touching any state.
    const int32_t other = DSMap_CreateFromPairs(1, "magfilter12", 1.0, nullptr);
    CallBuiltin("gpu_set_state", {Real(other)});
    for (int i = 0; i < 32; ++i) EXPECT_EQ(GPUState_Get().GetSamplerState(i / 4, i % 4), samplers[i]) << i;
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
}

TEST_F(ThreeD, LightsAnswerFromTheirCopy)
{
    Register(true);
    // 4294967295 is 0xFFFFFFFF, opaque white, returned as an unsigned value; read as signed it
    // would be -1.
    EXPECT_EQ(CallReal("draw_light_get_ambient", {}), 4294967295.0);
    CallBuiltin("draw_light_enable", {Real(0), Real(1)});
    CallBuiltin("draw_light_define_direction", {Real(0), Real(0), Real(0), Real(2), Real(0x0000FF)});
    // The values are the enabled flag, the kind (0 for a direction), four numbers and the colour.
    // The direction (0, 0, 2) is brought to length 1 and reversed, which gives -1, and the colour
    // gains a full alpha byte: 255 + 255 * 2^24.
    EXPECT_EQ(ArrayReals(CallBuiltin("draw_light_get", {Real(0)})),
              (std::vector<double>{1, 0, 0, 0, -1, 1, 255 + 255.0 * 16777216}));
    // Light 7 is the last valid one. A point light has kind 1 and keeps its position and range as
    // given.
    CallBuiltin("draw_light_define_point", {Real(7), Real(10), Real(20), Real(30), Real(100), Real(0)});
    const std::vector<double> point = ArrayReals(CallBuiltin("draw_light_get", {Real(7)}));
    ASSERT_EQ(point.size(), 7u);
    EXPECT_EQ(point[1], 1);
    EXPECT_EQ((std::vector<double>{point[2], point[3], point[4], point[5]}), (std::vector<double>{10, 20, 30, 100}));
    CallBuiltin("draw_light_enable", {Real(8), Real(1)});
    EXPECT_NE(LastError().find("Light index out of range - must be between 0 and 7 (inclusive)"), std::string::npos);
}

TEST_F(ThreeD, RegisteringAgainPutsTheLightsAndTheAmbientColourBack)
{
    Register(true);
    CallBuiltin("draw_light_define_ambient", {Real(0x204080)});
    CallBuiltin("draw_light_define_direction", {Real(1), Real(1), Real(0), Real(0), Real(0xFFFFFF)});
    CallBuiltin("draw_light_enable", {Real(1), Real(1)});
    // Red is the lowest byte of the colour: 0x204080 gives 0x80 / 255.
    EXPECT_FLOAT_EQ(StateManager_Get().Ambient()[0], 0x80 / 255.0f);
    Register(true);  // as a game started again registers its built-ins
    EXPECT_EQ(CallReal("draw_light_get_ambient", {}), 4294967295.0);
    EXPECT_EQ(ArrayReals(CallBuiltin("draw_light_get", {Real(1)}))[0], 0);
    // The two sides start from different values: the getter answers white, while the state manager
    // holds opaque black.
    const float* ambient = StateManager_Get().Ambient();
    EXPECT_EQ((std::vector<float>{ambient[0], ambient[1], ambient[2], ambient[3]}), (std::vector<float>{0, 0, 0, 1}));
    CStateManager::Light light;
    // The manager keeps its own record of the light, so resetting the scripts' copy alone would
    // leave it lit.
    ASSERT_TRUE(StateManager_Get().GetLight(1, &light));
    EXPECT_FALSE(light.enabled);
}

TEST_F(ThreeD, ModelsGrowSaveAndLoadTheirCommands)
{
    const int32_t m = Model3D_Create();
    Model3D_AddVertex(m, 0, 0, 0);
    Model3D_AddVertex(m, 1, 0, 0);
    EXPECT_EQ(Model3D_CommandCapacity(m), 32);
    // 2 + 31 = 33 commands, one more than the first block holds, so the capacity doubles.
    for (int i = 0; i < 31; ++i) Model3D_AddVertex(m, 0, 0, 0);
    EXPECT_EQ(Model3D_CommandCapacity(m), 64);
    Model3D_Clear(m);
    const float box[6] = {0, 0, 0, 10, 10, 20};
    // Kind 11 fills slots 0 to 5 with the box, then the two repeats, the closed flag in slot 8 and
    // the steps in slot 9.
    Model3D_AddShape(m, 11, box, 1, 1, true, 24);
    Model3D_AddVertexColour(m, 1, 2, 3, 0xFF0000, 0.5f);
    std::string text;
    ASSERT_TRUE(Model3D_SaveText(m, &text));
    // The colour 0xFF0000 is written as a decimal number in the same form as the coordinates.
    EXPECT_NE(text.find("16711680.0000"), std::string::npos);
    const int32_t copy = Model3D_Create();
    ASSERT_TRUE(Model3D_LoadText(copy, text.data(), text.size()));
    ASSERT_EQ(Model3D_CommandCount(copy), 2);
    int32_t kind;
    float slots[kModelCommandSlots];
    Model3D_GetCommand(copy, 0, &kind, slots);
    int32_t closed, steps;
    // Integers lie in the float slots as raw bits, so they are copied out; a cast would convert
    // whatever float those bits spell.
    memcpy(&closed, &slots[8], 4);
    memcpy(&steps, &slots[9], 4);
    EXPECT_EQ(kind, 11);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(steps, 24);
    Model3D_GetCommand(copy, 1, &kind, slots);
    int32_t colour;
    memcpy(&colour, &slots[3], 4);
    EXPECT_EQ(colour, 0xFF0000);
    // Hostile files keep what was read: a huge count, a short line, a bad kind.
    struct Case {
        const char* text;
        int32_t commands;
    } cases[] = {
        {"100\n-5\n2 1 2 3 0 0 0 0 0 0 0\n", 0},
        {"100\n99999999\n2 1 2 3 0 0 0 0 0 0 0\n", 1},
        {"100\n3\n2 1 2 3 0 0 0 0 0 0 0\n2 1 2\n2 1 2 3 0 0 0 0 0 0 0\n", 1},
        {"100\n2\n2 1 2 3 0 0 0 0 0 0 0\n77 0 0 0 0 0 0 0 0 0 0\n", 1},
        {"100\n4\n2 1 2 3 0 0 0 0 0 0 0\n", 1},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Model3D_LoadText(copy, c.text, strlen(c.text))) << c.text;
        // Loading replaces the model's commands, so counts do not add up from case to case.
        // Reading ends at the first bad line: in the third case the good line after the short one
        // is not taken.
        EXPECT_EQ(Model3D_CommandCount(copy), c.commands) << c.text;
    }
    // The first line has to be 100.
    EXPECT_FALSE(Model3D_LoadText(copy, "101\n0\n", 6));
    Model3D_Destroy(0);
    // A freed index is used again by the next model.
    EXPECT_EQ(Model3D_Create(), 0);
}

// A model file's integer slots (colours, the closed flag, steps) from
// numbers past 32 bits: held to the 32-bit range before the cast, NaN a
// line that does not parse (before, the float's cast was undefined).
TEST_F(ThreeD, ModelFileIntegersPastThirtyTwoBitsAreHeldToThem)
{
    struct Case {
        const char* line;
        int32_t commands;
        // Place of the checked number on the line, counted from 0 after the kind: in the "13"
        // line, -3e9 is slot 8.
        int slot;
        int32_t value;
    } cases[] = {
        {"3 1 2 3 1e30 1 0 0 0 0 0", 1, 3, INT32_MAX},
        {"3 1 2 3 -1e30 1 0 0 0 0 0", 1, 3, INT32_MIN},
        {"3 1 2 3 2147483647.0000 1 0 0 0 0 0", 1, 3, INT32_MAX},  // 2^31 as a float
        {"3 1 2 3 -2147483648.0000 1 0 0 0 0 0", 1, 3, INT32_MIN},
        {"3 1 2 3 inf 1 0 0 0 0 0", 1, 3, INT32_MAX},
        {"3 1 2 3 16711680.0000 1 0 0 0 0 0", 1, 3, 0xFF0000},
        {"13 0 0 0 1 1 1 1 1 -3e9 0", 1, 8, INT32_MIN},
        {"11 0 0 0 1 1 1 1 1 1 9e20", 1, 9, INT32_MAX},
        {"3 1 2 3 nan 1 0 0 0 0 0", 0, 0, 0},
        {"12 0 0 0 1 1 1 1 1 nan 24", 0, 0, 0},
    };
    const int32_t m = Model3D_Create();
    for (const Case& c : cases) {
        const std::string text = std::string("100\n1\n") + c.line + "\n";
        EXPECT_TRUE(Model3D_LoadText(m, text.data(), text.size())) << c.line;
        ASSERT_EQ(Model3D_CommandCount(m), c.commands) << c.line;
        // A NaN in an integer slot drops the line, yet the load itself still succeeds.
        if (c.commands == 0) continue;
        int32_t kind;
        float slots[kModelCommandSlots];
        Model3D_GetCommand(m, 0, &kind, slots);
        int32_t value;
        memcpy(&value, &slots[c.slot], 4);
        EXPECT_EQ(value, c.value) << c.line;
    }
    Model3D_Destroy(m);
}

}  // namespace
