// Uniform writes against a user shader's block shadows, on the recording
// device: how many bytes each setter writes, arrays of vectors and of short
// vectors, matrix arrays, the transpose of kind-1 shaders, the name forms
// the look-ups accept, the semantic names, and the write that reaches both
// stages; program offsets past the archive.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Archive_Shaders.h"
#include "Archive_Writer.h"
#include "Code/Code_Error.h"
#include "Function/Function_Shader.h"
#include "Function/Function_Values.h"
#include "Graphics/Graphics_Shader.h"
#include "runner/Function/library_calls.h"
#include "runner/Graphics/gpu_fixture.h"

namespace {

using archive::ShaderDesc;

struct ShaderUniforms : RecordingGraphics {
    std::vector<uint8_t> archive;
    FatalErrorCollector errors;

    void SetUp() override
    {
        RecordingGraphics::SetUp();
        Builtin_FreeAll();
        InitShaderFunctions();
        Error_Reset();
        g_ErrorOptions.headless = true;
    }
    void TearDown() override
    {
        Shader_Clear();
        Builtin_FreeAll();
        Error_Reset();
        RecordingGraphics::TearDown();
    }
    void Load(int32_t kind)
    {
        const uint32_t body = Build(kind);
        ASSERT_TRUE(Shader_Load(archive.data() + body, static_cast<uint32_t>(archive.size()) - body, archive.data()));
        ASSERT_EQ(CallReal("shader_is_compiled", {Real(0)}), 1);
        CallBuiltin("shader_set", {Real(0)});
    }
    // The archive of one shader of the kind; gives its "SHDR" body's offset.
    uint32_t Build(int32_t kind)
    {
        ShaderDesc d;
        d.name = "sh_uniforms";
        d.kind = kind;
        d.attributes = {"in_Position"};
        archive::ShaderStageDesc vs, ps;
        vs.code = {'v', 's'};
        vs.inputs = {{"POSITION", 0}};
        vs.blocks = {{"VS", 0,
                      {{"u_one", "vec4", 0, {}},
                       {"u_vectors", "vec4", 3, {}},
                       {"u_floats", "float", 3, {}},
                       {"u_matrices", "mat4", 2, {}},
                       {"u_transposed", "mat4", 0, 5u},
                       {"_u_under", "vec4", 0, {}},
                       {"u_both", "vec4", 0, {}}}}};
        ps.code = {'p', 's'};
        ps.blocks = {{"PS", 0, {{"u_both", "vec4", 0, {}}}}};
        ps.samplers = {{"sampler__tex", 3}};
        d.vertex = vs;
        d.pixel = ps;
        archive::Writer w;
        const uint32_t body = w.Here() + 8;
        archive::WriteShaders(w, {d});
        w.WriteStringTable();
        archive = w.Finish();
        return body;
    }
    static int32_t Handle(const char* name) { return Shader_GetUniform(Shader_Get(0), name); }
    static std::vector<float> Floats(int32_t handle)
    {
        uint32_t size = 0;
        const uint8_t* at = Shader_UniformShadow(handle, &size);
        std::vector<float> out(size / 4);
        if (at) memcpy(out.data(), at, size);
        return out;
    }
    static Val Array(int n, float first)
    {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) v.push_back(first + i);
        Val r;
        Array_CreateReals(r.p(), n, v.data());
        return r;
    }
};

TEST_F(ShaderUniforms, EachSetterWritesWhatItsUniformHolds)
{
    Load(0);
    CallBuiltin("shader_set_uniform_f", {Real(Handle("u_one")), Real(7)});
    EXPECT_EQ(Floats(Handle("u_one")), (std::vector<float>{7, 0, 0, 0}));
    CallBuiltin("shader_set_uniform_f", {Real(Handle("u_one")), Real(1), Real(2), Real(3), Real(4)});
    EXPECT_EQ(Floats(Handle("u_one")), (std::vector<float>{1, 2, 3, 4}));
    CallBuiltin("shader_set_uniform_f_array", {Real(Handle("u_vectors")), Array(12, 1)});
    EXPECT_EQ(Floats(Handle("u_vectors")).back(), 12);
    CallBuiltin("shader_set_uniform_f_array", {Real(Handle("u_vectors")), Array(16, 101)});
    const std::vector<float> vectors = Floats(Handle("u_vectors"));
    ASSERT_EQ(vectors.size(), 12u);
    EXPECT_EQ(vectors.back(), 112);
    EXPECT_EQ(Floats(Handle("u_floats")), std::vector<float>(12, 0));  // nothing spilled past it
    // An array of short vectors: each element at the start of its own register.
    CallBuiltin("shader_set_uniform_f_array", {Real(Handle("u_floats")), Array(3, 1)});
    EXPECT_EQ(Floats(Handle("u_floats")), (std::vector<float>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    CallBuiltin("shader_set_uniform_matrix_array", {Real(Handle("u_matrices")), Array(20, 1)});
    const std::vector<float> matrices = Floats(Handle("u_matrices"));
    EXPECT_EQ(matrices[15], 16);
    EXPECT_EQ(matrices[16], 0);  // the four extra numbers make no second matrix
    CallBuiltin("shader_set_uniform_i", {Real(Handle("u_one")), Real(-3.7)});
    int32_t word;
    memcpy(&word, Shader_UniformShadow(Handle("u_one"), nullptr), 4);
    EXPECT_EQ(word, -3);
    EXPECT_FALSE(Shader_SetUniformF(-1, 1, std::vector<double>(4, 0).data()));
    EXPECT_FALSE(Shader_SetUniformF(99, 1, std::vector<double>(4, 0).data()));
    CallBuiltin("shader_set_uniform_f_array", {Real(Handle("u_one")), Real(3)});
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("Illegal argument type"), std::string::npos);
}

TEST_F(ShaderUniforms, AKindOneShaderTakesMatricesTransposed)
{
    Load(1);
    CallBuiltin("shader_set_uniform_matrix_array", {Real(Handle("u_transposed")), Array(16, 0)});
    const std::vector<float> m = Floats(Handle("u_transposed"));
    EXPECT_EQ(m[1], 4);  // row 0 of the input became column 0
    EXPECT_EQ(m[4], 1);
}

TEST_F(ShaderUniforms, LookUpsTakeTheStoredPrefixesAndBothStagesGetTheWrite)
{
    Load(0);
    EXPECT_GE(Handle("u_under"), 0);
    EXPECT_EQ(CallReal("shader_get_sampler_index", {Real(0), Str("tex")}), 3);
    EXPECT_EQ(CallReal("shader_get_uniform", {Real(0), Str("missing")}), -1);
    const int32_t both = Handle("u_both");
    CallBuiltin("shader_set_uniform_f", {Real(both), Real(5), Real(6), Real(7), Real(8)});
    // The pixel stage's record is the last uniform.
    const int32_t pixel = both + 1;
    EXPECT_EQ(Floats(pixel), (std::vector<float>{5, 6, 7, 8}));
    EXPECT_EQ(Shader_SemanticKind("texcoord", 8), 4);
    EXPECT_EQ(Shader_SemanticKind("Color", 5), 2);
    EXPECT_EQ(Shader_SemanticKind("WHATEVER", 8), 4);
    EXPECT_EQ(Shader_SemanticKind("fog", 3), 12);
}

// A record whose program offsets point past the archive is no compiled
// shader, and nothing past the archive is read (before, its header was read
// there, and a record of one program took its error text from there).
TEST_F(ShaderUniforms, ProgramsPastTheArchiveAreReadNowhere)
{
    for (bool both : {true, false}) {
        const uint32_t body = Build(0);
        uint32_t record;
        memcpy(&record, archive.data() + body + 4, 4);
        const uint32_t past = 0x7FFFFFF0u;
        memcpy(archive.data() + record + 8 + 6 * 4, &past, 4);  // the vertex program
        if (!both) memset(archive.data() + record + 8 + 7 * 4, 0, 4);  // no pixel program
        ASSERT_TRUE(Shader_Load(archive.data() + body, static_cast<uint32_t>(archive.size()) - body, archive.data()));
        EXPECT_EQ(CallReal("shader_is_compiled", {Real(0)}), 0) << both;
        if (both) EXPECT_STREQ(Shader_Get(0)->errorText, "Vertex shader not compatible with this device");
        else EXPECT_STREQ(Shader_Get(0)->errorText, "Invalid shader");
        Shader_Clear();
    }
}

}  // namespace
