// The shader built-ins: selecting the current shader, uniform and sampler
// look-ups, uniform writes, texture stages and texel sizes. Texture
// arguments are checked handles (Graphics_TextureHandle.h): a value that
// names no texture binds none.
#include "Function/Function_Shader.h"

#include <iterator>
#include <vector>

#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"

namespace {

// The shader of argument 0: -1 none (ok), a table index, or the reported
// "Illegal shader handle" (false).
bool ShaderArg(RValue* args, int argc, CShader** shader, bool allowNone)
{
    // A call without arguments counts as -1, so args is not read when it is empty.
    const int32_t index = argc > 0 ? KQGIndex(args, 0) : -1;
    *shader = Shader_Get(index);
    // A null shader passes only when the caller allows it and the index is exactly -1. The callers
    // in this file pass false, so for them -1 is reported like any other bad handle and *shader is
    // not null on success.
    if (*shader || (allowNone && index == -1)) return true;
    Error_ReportRuntime("Illegal shader handle", false);
    return false;
}

// Flush, then apply the requested shader when it changed.
void BeforeUniformWrite()
{
    // Geometry already queued has to be drawn with the uniform values it was queued under, so the
    // flush comes before anything changes. The pending shader is applied next, so that the write
    // lands in the shader the script asked for.
    VertexBuilder_Flush();
    if (Shader_IsDirty()) Shader_ApplyCurrent();
}

// The first row of an array argument; null (reported) when it is not an
// array or is empty.
const CSharedArrayRow* ArrayArg(RValue* value)
{
    if (value->Kind() != VALUE_ARRAY || !value->pArr) {
        Error_ReportRuntime("Illegal argument type", false);
        return nullptr;
    }
    const CSharedArray* a = value->pArr;
    // The row count is tested first, so rows[0] is not read in an empty array. Rows after the
    // first are ignored.
    if (a->rowCount < 1 || a->rows[0].length < 1) {
        Error_ReportRuntime("Illegal array count", false);
        return nullptr;
    }
    // Points into the script's array and owns nothing, so it is good only while that array is left
    // alone.
    return &a->rows[0];
}

// The texture a value stands for: none for -1 or a value that names
// nothing; an entry gives its page's texture.
bool StageTexture(RValue* args, int index, CTexture** texture)
{
    *texture = nullptr;
    TextureRef ref;
    // Nothing resolved still counts as success: the texture stays null and the caller goes on to
    // bind none.
    if (!TextureHandle_Resolve(Arg_GetNumberOrPtr(args, index), &ref)) return true;
    if (ref.entry) {
        // The only false answer. It makes the caller leave the stage as it is, unlike a null
        // texture, which clears it.
        if (!GR_Texture_Entry(ref.entry->texturePage)) return false;  // its page is gone: nothing changes
        *texture = GR_Texture_GetTexture(ref.entry->texturePage);
    } else if (ref.id >= 0) {
        *texture = GR_Texture_GetTexture(ref.id);
    }
    return true;
}

// An image packed on a texture page leads to the entry of the page, so the texel size is that of
// the whole page and not of the image. Null makes both getters answer 1.0.
const CTextureEntry* TexelEntry(RValue* args)
{
    TextureRef ref;
    if (!TextureHandle_Resolve(Arg_GetNumberOrPtr(args, 0), &ref) || !ref.Valid()) return nullptr;
    return GR_Texture_Entry(ref.entry ? ref.entry->texturePage : ref.id);
}

KSL_BUILTIN(F_ShaderSet) { Shader_SetByIndex(argc > 0 ? KQGIndex(args, 0) : -1); }

KSL_BUILTIN(F_ShaderReset)
{
    // The table accepts one argument as well as none so that such a call reaches this test; it is
    // reported and the shader is left unchanged.
    if (argc != 0) {
        Error_ReportRuntime("shader_set: Illegal argument count", false);
        return;
    }
    Shader_Reset();
}

KSL_BUILTIN(F_ShaderCurrent)
{
    // The shader last asked for, which may still be waiting to be applied (see
    // BeforeUniformWrite).
    const CShader* s = Shader_Requested();
    Result_Real(result, s ? s->index : -1);
}

KSL_BUILTIN(F_ShaderGetUniform)
{
    // Set first, so that the early return for a refused handle still leaves -1 as the answer.
    Result_Real(result, -1);
    BuiltinArgs a(argc, args, 2);
    CShader* shader = nullptr;
    // Takes the caller's argc, so a call without arguments is treated as handle -1 and reported.
    if (!ShaderArg(a.Values(), argc, &shader, false)) return;
    const char* name = KQGS(a.Values(), 1);
    Result_Real(result, Shader_GetUniform(shader, name ? name : ""));
}

// The same steps as F_ShaderGetUniform with the sampler look-up at the end; a refused handle
// leaves -1.
KSL_BUILTIN(F_ShaderGetSamplerIndex)
{
    Result_Real(result, -1);
    BuiltinArgs a(argc, args, 2);
    CShader* shader = nullptr;
    if (!ShaderArg(a.Values(), argc, &shader, false)) return;
    const char* name = KQGS(a.Values(), 1);
    Result_Real(result, Shader_GetSamplerIndex(shader, name ? name : ""));
}

// handle, then 1 to 4 numbers.
int32_t UniformValues(RValue* args, int argc, double values[4])
{
    // With argc 3 the count is 2; with argc 7 it is capped at 4 and the last two numbers are
    // ignored. With argc 0 it is -1, so the loop does not run, and the callers test argc before
    // they use it.
    const int32_t count = argc - 1 < 4 ? argc - 1 : 4;
    for (int32_t i = 0; i < count; ++i) values[i] = KQGR(args, i + 1);
    return count;
}

KSL_BUILTIN(F_ShaderSetUniformI)
{
    BeforeUniformWrite();
    double values[4] = {};
    const int32_t count = UniformValues(args, argc, values);
    // Without arguments there is no handle to read, so nothing is written, though the flush has
    // already taken place.
    if (argc >= 1) Shader_SetUniformI(KQGI32(args, 0), count, values);
}

KSL_BUILTIN(F_ShaderSetUniformF)
{
    BeforeUniformWrite();
    double values[4] = {};
    const int32_t count = UniformValues(args, argc, values);
    if (argc >= 1) Shader_SetUniformF(KQGI32(args, 0), count, values);
}

KSL_BUILTIN(F_ShaderSetUniformIArray)
{
    BeforeUniformWrite();
    BuiltinArgs a(argc, args, 2);
    const CSharedArrayRow* row = ArrayArg(a.At(1));
    if (!row) return;
    // The entries are script values of possibly mixed kinds, so each is converted into a plain
    // block for the shader call. ArrayArg guarantees at least one entry.
    std::vector<int32_t> values(static_cast<size_t>(row->length));
    for (int32_t i = 0; i < row->length; ++i) values[static_cast<size_t>(i)] = KQGI32(row->items, i);
    Shader_SetUniformIArray(a.I32(0), row->length, values.data());
}

KSL_BUILTIN(F_ShaderSetUniformFArray)
{
    // Runs before the array is checked, so a refused array still costs a flush.
    BeforeUniformWrite();
    BuiltinArgs a(argc, args, 2);
    const CSharedArrayRow* row = ArrayArg(a.At(1));
    if (!row) return;
    std::vector<float> values(static_cast<size_t>(row->length));
    for (int32_t i = 0; i < row->length; ++i) values[static_cast<size_t>(i)] = KQGF(row->items, i);
    Shader_SetUniformFArray(a.I32(0), row->length, values.data());
}

// Only the handle comes from the script; the matrix written is the world matrix in force at the
// time of the call.
KSL_BUILTIN(F_ShaderSetUniformMatrix)
{
    BeforeUniformWrite();
    BuiltinArgs a(argc, args, 1);
    Matrix44 world;
    GR_Matrix_Get(MATRIX_WORLD, world);
    Shader_SetUniformMatrix(a.I32(0), 1, world.m);
}

KSL_BUILTIN(F_ShaderSetUniformMatrixArray)
{
    BeforeUniformWrite();
    BuiltinArgs a(argc, args, 2);
    const CSharedArrayRow* row = ArrayArg(a.At(1));
    if (!row) return;
    // Sixteen numbers make one matrix, so a shorter row holds none.
    if (row->length < 16) {
        Error_ReportRuntime("Illegal array count", false);
        return;
    }
    // Whole matrices only: a row of 40 numbers gives 2, of which 32 numbers are copied and the
    // last 8 are not read.
    const int32_t matrices = row->length / 16;
    std::vector<float> values(static_cast<size_t>(matrices) * 16);
    for (size_t i = 0; i < values.size(); ++i) values[i] = KQGF(row->items, static_cast<int>(i));
    Shader_SetUniformMatrix(a.I32(0), matrices, values.data());
}

KSL_BUILTIN(F_ShaderIsCompiled)
{
    Result_Real(result, 0);
    CShader* shader = nullptr;
    if (!ShaderArg(args, argc, &shader, false)) return;
    // Compiled means that no error text was kept for the shader. An illegal handle is reported
    // above and leaves the 0.
    Result_Real(result, shader->errorText == nullptr ? 1 : 0);
}

KSL_BUILTIN(F_ShadersAreSupported) { Result_Real(result, 1); }

KSL_BUILTIN(F_TextureSetStage)
{
    // Queued geometry must be drawn with the texture bound until now, so it goes out before the
    // stage changes.
    VertexBuilder_Flush();
    BuiltinArgs a(argc, args, 2);
    CTexture* texture = nullptr;
    if (!StageTexture(a.Values(), 1, &texture)) return;
    Texture_SetStage(a.I32(0), texture);
}

KSL_BUILTIN(F_TextureGetTexelWidth)
{
    BuiltinArgs a(argc, args, 1);
    const CTextureEntry* e = TexelEntry(a.Values());
    Result_Real(result, e ? e->texelWidth : 1.0);
}

KSL_BUILTIN(F_TextureGetTexelHeight)
{
    BuiltinArgs a(argc, args, 1);
    const CTextureEntry* e = TexelEntry(a.Values());
    Result_Real(result, e ? e->texelHeight : 1.0);
}

// The rows with -1 take a varying number of arguments, which is why their functions work from argc
// itself.
constexpr BuiltinRow kShaderRows[] = {
    {"shader_set", F_ShaderSet, 1, 0},
    {"shader_reset", F_ShaderReset, BuiltinArity(1).Or(0), 0},  // called with none; reports any it is given
    {"shader_current", F_ShaderCurrent, 0, 0},
    {"shader_get_uniform", F_ShaderGetUniform, 2, 0},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2, 0},
    {"shader_set_uniform_i", F_ShaderSetUniformI, -1, 0},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2, 0},
    {"shader_set_uniform_f", F_ShaderSetUniformF, -1, 0},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2, 0},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1, 0},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2, 0},
    {"shader_is_compiled", F_ShaderIsCompiled, 1, 0},
    {"shaders_are_supported", F_ShadersAreSupported, 0, 0},
    {"texture_set_stage", F_TextureSetStage, 2, 0},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1, 0},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1, 0},
};

}  // namespace

void InitShaderFunctions()
{
    for (const BuiltinRow& row : kShaderRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

// Gives the same table that InitShaderFunctions registers, without registering it. count is
// written unconditionally and must not be null; the rows are static and not to be freed.
const BuiltinRow* Shader_BuiltinRows(int* count)
{
    *count = static_cast<int>(std::size(kShaderRows));
    return kShaderRows;
}
