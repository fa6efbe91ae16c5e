// The encoder of the shader chunk ("SHDR", runner/Graphics/Graphics_Shader.h):
// records whose fourth program pair holds a vertex and a pixel blob, each a
// 52-byte reflection header, its tables and the program code (GLSL 330
// text). The header's uniform offsets follow the std140 rules, so they are
// where the GL linker puts the members of a layout(std140) block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Archive_Writer.h"

namespace archive {

struct ShaderUniformDesc {
    std::string name;
    // float, vec2, vec3, vec4, int, ivec2, ivec3, ivec4, mat4
    std::string type = "vec4";
    uint32_t elements = 0;         // 0: not an array
    std::optional<uint32_t> classCode;  // default: 0 scalar, 1 vector, 3 matrix
};
struct ShaderBlockDesc {
    std::string name;
    uint32_t slot = 0;
    std::vector<ShaderUniformDesc> uniforms;
};
struct ShaderNamedSlot {
    std::string name;
    uint32_t slot = 0;  // a sampler's slot, an input's semantic index
};
struct ShaderStageDesc {
    std::vector<uint8_t> code;  // program text (or any bytes)
    std::vector<ShaderBlockDesc> blocks;
    std::vector<ShaderNamedSlot> samplers;
    std::vector<ShaderNamedSlot> inputs;  // vertex stage: semantic name and index, in attribute order
};
struct ShaderDesc {
    std::string name;
    int32_t kind = 1;
    std::vector<std::string> attributes;
    // Unset: that stage's blob is absent. A text instead of a blob (a
    // compiler's message) is given by errorText with only that stage set.
    std::optional<ShaderStageDesc> vertex, pixel;
    std::optional<std::string> vertexError, pixelError;
};

// The std140 size and alignment of a uniform; throws WriterError for an
// unknown type.
void Std140_Layout(const ShaderUniformDesc& u, uint32_t* size, uint32_t* alignment);
// A blob: header, tables, names and code.
std::vector<uint8_t> EncodeShaderBlob(const ShaderStageDesc& stage);
// Writes the "SHDR" chunk (empty slots for unset entries).
void WriteShaders(Writer& w, const std::vector<std::optional<ShaderDesc>>& shaders);
void InternShaderTexts(Writer& w, const std::vector<std::optional<ShaderDesc>>& shaders);

}  // namespace archive
