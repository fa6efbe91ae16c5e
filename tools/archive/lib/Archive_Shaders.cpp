/*
 * Encodes shaders as records followed by one blob per stage. WriteShaders writes the record's
 * fixed fields and attribute names, then appends the blobs; EncodeShaderBlob builds each in a
 * buffer of its own and asks Std140_Layout for the size and alignment of every uniform. Offsets
 * inside a blob count from the blob's start, while the record refers to its blobs through the
 * writer's labels.
 */
#include "Archive_Shaders.h"

#include <cstring>

namespace archive {

namespace {

struct TypeInfo {
    const char* name;
    uint32_t size, alignment, columns, rows, classCode;
};
constexpr TypeInfo kTypes[] = {
    {"float", 4, 4, 1, 1, 0},   {"int", 4, 4, 1, 1, 0},     {"vec2", 8, 8, 2, 1, 1},
    {"ivec2", 8, 8, 2, 1, 1},   {"vec3", 12, 16, 3, 1, 1},  {"ivec3", 12, 16, 3, 1, 1},
    {"vec4", 16, 16, 4, 1, 1},  {"ivec4", 16, 16, 4, 1, 1}, {"mat4", 64, 16, 4, 4, 3},
};

const TypeInfo& Type(const std::string& name)
{
    for (const TypeInfo& t : kTypes)
        if (name == t.name) return t;
    throw WriterError("shader uniform type \"" + name + "\" is none of float, vec2..4, int, ivec2..4, mat4");
}

uint32_t RoundUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Overwrites four bytes in the host's byte order. The buffer must already reach at + 4, since
// nothing grows here.
void Put(std::vector<uint8_t>& out, size_t at, uint32_t v) { memcpy(out.data() + at, &v, 4); }

}  // namespace

void Std140_Layout(const ShaderUniformDesc& u, uint32_t* size, uint32_t* alignment)
{
    const TypeInfo& t = Type(u.type);
    // Zero elements means a plain value, which is not the same as an array of one: a float takes 4
    // bytes at alignment 4, a one-element float array 16 bytes at alignment 16.
    if (u.elements == 0) {
        *size = t.size;
        *alignment = t.alignment;
        return;
    }
    // Array elements are padded to a vec4 each.
    const uint32_t stride = RoundUp(t.size, 16);
    *size = stride * u.elements;
    *alignment = 16;
}

std::vector<uint8_t> EncodeShaderBlob(const ShaderStageDesc& s)
{
    constexpr uint32_t kHeader = 52;
    uint32_t uniformCount = 0;
    for (const ShaderBlockDesc& b : s.blocks) uniformCount += static_cast<uint32_t>(b.uniforms.size());
    // The tables lie back to back, each starting where the one before ends. One block, two
    // uniforms, one sampler and one input give starts of 52, 72, 136 and 148, with the names from
    // 168 on.
    const uint32_t blocks = kHeader;
    const uint32_t uniforms = blocks + 20 * static_cast<uint32_t>(s.blocks.size());
    const uint32_t samplers = uniforms + 32 * uniformCount;
    const uint32_t inputs = samplers + 12 * static_cast<uint32_t>(s.samplers.size());
    const uint32_t names = inputs + 20 * static_cast<uint32_t>(s.inputs.size());
    std::vector<uint8_t> out(names, 0);
    // Appends a zero-ended text and returns its offset. The append may move the buffer, so
    // positions are kept as offsets, and Put calls data() only after its arguments have been
    // evaluated.
    auto name = [&out](const std::string& text) {
        const uint32_t at = static_cast<uint32_t>(out.size());
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        return at;
    };
    Put(out, 4, static_cast<uint32_t>(s.blocks.size()));
    Put(out, 8, uniformCount);
    Put(out, 12, static_cast<uint32_t>(s.samplers.size()));
    Put(out, 20, static_cast<uint32_t>(s.inputs.size()));
    // An empty table gets offset 0 rather than the start of whatever follows it.
    Put(out, 28, s.blocks.empty() ? 0 : blocks);
    Put(out, 32, uniformCount ? uniforms : 0);
    Put(out, 36, s.samplers.empty() ? 0 : samplers);
    Put(out, 44, s.inputs.empty() ? 0 : inputs);
    uint32_t u = 0;
    for (size_t bi = 0; bi < s.blocks.size(); ++bi) {
        const ShaderBlockDesc& b = s.blocks[bi];
        uint32_t offset = 0;
        for (const ShaderUniformDesc& d : b.uniforms) {
            uint32_t size = 0, alignment = 0;
            Std140_Layout(d, &size, &alignment);
            // A block of float, vec3, float gets offsets 0, 16 and 28: the last float uses the
            // space behind the vec3. The block's size, rounded up below, is then 32.
            offset = RoundUp(offset, alignment);
            const TypeInfo& t = Type(d.type);
            // u keeps counting from block to block, because all blocks share one uniform table.
            const size_t e = uniforms + 32 * u++;
            Put(out, e, name(d.name));
            Put(out, e + 4, static_cast<uint32_t>(bi));
            Put(out, e + 8, offset);
            Put(out, e + 12, size);
            Put(out, e + 16, d.classCode.value_or(t.classCode));
            Put(out, e + 20, t.columns);
            Put(out, e + 24, t.rows);
            Put(out, e + 28, d.elements);
            offset += size;
        }
        const size_t e = blocks + 20 * bi;
        Put(out, e, name(b.name));
        Put(out, e + 4, b.slot);
        Put(out, e + 16, RoundUp(offset, 16));
    }
    for (size_t i = 0; i < s.samplers.size(); ++i) {
        Put(out, samplers + 12 * i, name(s.samplers[i].name));
        Put(out, samplers + 12 * i + 4, s.samplers[i].slot);
    }
    for (size_t i = 0; i < s.inputs.size(); ++i) {
        Put(out, inputs + 20 * i, name(s.inputs[i].name));
        Put(out, inputs + 20 * i + 4, s.inputs[i].slot);
    }
    while (out.size() % 4) out.push_back(0);
    // The stored size leaves out the zero byte added after the code. The code's offset is taken
    // after the padding, so it is a multiple of four.
    Put(out, 24, static_cast<uint32_t>(s.code.size()));
    Put(out, 48, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), s.code.begin(), s.code.end());
    out.push_back(0);
    return out;
}

void WriteShaders(Writer& w, const std::vector<std::optional<ShaderDesc>>& shaders)
{
    w.BeginChunk("SHDR");
    w.ListOf(
        shaders.size(), [&](size_t i) { return shaders[i].has_value(); },
        [&](size_t i) {
            const ShaderDesc& d = *shaders[i];
            w.Str(d.name);
            w.I32(d.kind);
            for (int p = 0; p < 6; ++p) w.U32(0);  // the other renderers' program pairs
            const Label vertex = d.vertex || d.vertexError ? w.NewLabel() : kNone;
            const Label pixel = d.pixel || d.pixelError ? w.NewLabel() : kNone;
            w.Ref(vertex);
            w.Ref(pixel);
            w.Count(static_cast<uint32_t>(d.attributes.size()));
            for (const std::string& a : d.attributes) w.Str(a);
            auto blob = [&w](Label label, const std::optional<ShaderStageDesc>& stage,
                             const std::optional<std::string>& error) {
                // A label exists only if the blob or the error text is set, so error can be
                // dereferenced in the else branch. When both are set, the blob is the one written.
                if (label == kNone) return;
                w.Align(4);
                w.Place(label);
                if (stage) {
                    const std::vector<uint8_t> bytes = EncodeShaderBlob(*stage);
                    w.Bytes(bytes.data(), bytes.size());
                } else {
                    w.Bytes(error->data(), error->size());
                    w.U8(0);
                }
            };
            blob(vertex, d.vertex, d.vertexError);
            blob(pixel, d.pixel, d.pixelError);
        });
    w.EndChunk();
}

// Visits the texts that WriteShaders passes to Str, in the same order. Uniform, block, sampler and
// input names are left out because each blob carries its own copies.
void InternShaderTexts(Writer& w, const std::vector<std::optional<ShaderDesc>>& shaders)
{
    for (const auto& s : shaders) {
        if (!s) continue;
        w.Intern(s->name);
        for (const std::string& a : s->attributes) w.Intern(a);
    }
}

}  // namespace archive
