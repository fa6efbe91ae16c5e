// User shaders: the "SHDR" chunk, the shader table, the native shaders built
// from it, uniform and sampler look-ups and writes, and the current shader.
//
// A record's fourth program pair holds two blobs: a 52-byte reflection
// header (constant blocks, uniforms, samplers, vertex inputs) and the program
// code, which for this runner is GLSL 330 core text. Code that is not (the
// compiled bytecode of another renderer) fails its stage: "Vertex shader not
// compatible with this device" (or "Pixel ..."), raised when applied.
//
// A native shader keeps a zeroed CPU shadow per constant block; uniform
// writes go to the shadows and mark their block dirty, and the blocks are
// uploaded before the next draw with the shader (std140 uniform blocks bound
// by stage and slot). Samplers are texture stages by slot. Vertex input k of
// the header is attribute location k. While a user shader is applied the
// runner also feeds its built-in uniforms zr_Matrices, zr_Lights_*,
// zr_AmbientColour and zr_LightingEnabled, and binds the batch texture at
// the stage of its zr_BaseTexture sampler.
//
// States: a requested shader (set by shader_set and the clears) and an
// applied one; applying flushes the batch. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GPU/GPU_Device.h"

struct ChunkReader;

struct CShader {
    int32_t index = -1;
    const char* name = nullptr;
    int32_t kind = 1;
    const uint8_t* programs[8] = {};  // words 2..9: the four (vertex, fragment) pairs
    const uint8_t* extData[6] = {};
    uint32_t extNumber[4] = {};
    std::vector<const char*> attributes;
    const char* errorText = nullptr;  // null while the shader is usable
    int32_t errorStage = 0;           // 0 vertex, 1 pixel
    int32_t nativeIndex = -1;
    int32_t baseTextureSlot = -1;
    int32_t uMatrices = -1, uLightsDirection = -1, uLightsPosRange = -1, uLightsColour = -1, uAmbientColour = -1,
            uLightingEnabled = -1;
};

// A reflection header and its tables, names copied; code points into the blob.
struct ShaderBlob {
    struct Block {
        std::string name;
        uint32_t slot = 0, size = 0;
    };
    struct Uniform {
        std::string name;
        uint32_t block = 0, offset = 0, size = 0, classCode = 0, columns = 0, rows = 0, elements = 0;
    };
    struct Sampler {
        std::string name;
        uint32_t slot = 0;
    };
    struct Input {
        std::string semantic;
        uint32_t index = 0;
    };
    std::vector<Block> blocks;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    const char* code = nullptr;
    uint32_t codeSize = 0;
};
// Parses a blob of at most limit bytes; false when a table or name runs
// past it.
bool ShaderBlob_Parse(const uint8_t* blob, size_t limit, ShaderBlob* out);
// Semantic kind of an input name (without regard to case): "POSITION" 1 ...
// "FOG" 12, anything else 4 (TEXCOORD).
int32_t Shader_SemanticKind(const char* name, size_t length);

// ---- the table
ChunkReader Shader_ChunkReader();
bool Shader_Load(uint8_t* body, uint32_t length, uint8_t* base);
void Shader_Clear();
int32_t Shader_Count();
bool Shader_Exists(int32_t index);
int32_t Shader_Find(const char* name);
CShader* Shader_Get(int32_t index);
bool Shader_Build(CShader* shader);
// Native index, -1 when the vertex stage cannot be made, -2 the pixel stage,
// -3 the link or the header check (the reason in *message).
int32_t Shader_CreateNative(const uint8_t* vertexBlob, const uint8_t* pixelBlob, std::string* message);

// ---- uniforms and samplers of a shader
int32_t Shader_GetUniform(const CShader* shader, const char* name);
int32_t Shader_GetSamplerIndex(const CShader* shader, const char* name);
// All act on the applied shader; false for a bad handle or no native shader.
bool Shader_SetUniformF(int32_t handle, int32_t count, const double values[4]);
bool Shader_SetBuiltinUniformF(int32_t handle, int32_t count, const double values[4]);
bool Shader_SetUniformI(int32_t handle, int32_t count, const double values[4]);
bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values);
bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values);
bool Shader_SetUniformMatrix(int32_t handle, int32_t count, const float* matrices);
// The shadow bytes of a uniform of the applied shader (tests).
const uint8_t* Shader_UniformShadow(int32_t handle, uint32_t* size);

// ---- the current shader
void Shader_SetCurrent(CShader* shader);
CShader* Shader_Requested();
CShader* Shader_Applied();
bool Shader_IsDirty();
void Shader_ApplyCurrent();
// shader_set: -1 for none, else a table index (another value raises
// "Illegal shader handle", false); applied at once when it changed.
bool Shader_SetByIndex(int32_t index);
// shader_reset: flush, request none, apply that when a shader was applied.
void Shader_Reset();
// Raises the shader's error text, if any, as a runtime error.
void Shader_ReportError(const CShader* shader);
const char* Shader_LastErrorName();
int32_t Shader_LastErrorStage();

// ---- the device
void Shader_ReleaseAllNative();
void Shader_RecreateAllNative();
// Every native shader destroyed (game end).
void Shader_FreeAllNative();
// Installs the batcher's user-format and user-shader hooks.
void Shader_InstallDrawHooks();
