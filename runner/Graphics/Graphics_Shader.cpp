/*
 * Loads the shader list of the archive, builds GPU programs from its binary blobs and supplies
 * them with uniforms at draw time. Shader_Load makes a CShader per record, and Shader_Build turns
 * its two blobs into a CNativeShader, linked by an index into the natives table. Uniform setters
 * write to CPU shadows of the constant blocks, and UserShaderDraw uploads the dirty ones when the
 * batcher draws. A shader is first requested and then applied; handles and draws refer to the
 * applied one. The parsed blobs and shadows outlive the GPU objects, so these can be made again on
 * a new device.
 */
#include "Graphics/Graphics_Shader.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Model.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_VertexFormat.h"

namespace {

// Thirteen 4-byte words, the part ShaderBlob_Parse reads before it looks at any table.
constexpr uint32_t kBlobHeader = 52;
// Top bit of a record's kind word: an extension block follows the attribute names.
constexpr uint32_t kExtendedBit = 0x80000000u;

// One constant block of one stage. The shadow holds the current bytes, and dirty says that they
// are newer than the GPU buffer.
struct NativeBlock {
    uint32_t slot = 0, size = 0;
    GpuStage stage = GpuStage::Vertex;
    std::vector<uint8_t> shadow;
    GpuBuffer buffer = GpuBuffer::None;
    bool dirty = true;
};

// A uniform's handle is its position in the native shader's list. The block field counts through
// the joined block list, so with 2 vertex blocks the pixel stage's block 0 is block 2 here.
struct NativeUniform {
    std::string name;
    uint32_t block = 0, offset = 0, size = 0, classCode = 0, columns = 0, rows = 0, elements = 0;
    int32_t twin = -1;  // the other stage's uniform of the same name: writes reach both
};

struct NativeSampler {
    std::string name;
    uint32_t slot = 0;
    GpuStage stage = GpuStage::Vertex;
};

// The input layout made for one vertex format; None is stored as well, for a format that does not
// fit the shader.
struct LayoutEntry {
    uint32_t format;
    GpuLayout layout;
};

// The blocks must keep the order vertex then pixel, because MakeGpu pairs them by position with
// the parsed blobs. The layouts belong to this vertex shader's inputs and go when it goes.
struct CNativeShader {
    GpuShader vs = GpuShader::None, ps = GpuShader::None;
    ShaderBlob vertex, pixel;
    std::vector<NativeBlock> blocks;  // vertex blocks first
    std::vector<NativeSampler> samplers;
    std::vector<NativeUniform> uniforms;
    std::vector<std::pair<int32_t, uint32_t>> inputs;  // semantic kind, index
    std::vector<LayoutEntry> layouts;
    int32_t lastLayout = -1;
    int32_t generation = 0;  // device generation the GPU objects belong to
};

// Shaders and natives are held by pointer, so the addresses handed out stay valid while the
// vectors grow. The requested and applied pointers refer into the shader table and own nothing.
struct ShaderState {
    std::vector<std::unique_ptr<CShader>> shaders;
    std::vector<std::unique_ptr<CNativeShader>> natives;
    CShader* requested = nullptr;
    CShader* applied = nullptr;
    bool dirty = false;
    const char* lastErrorName = nullptr;
    int32_t lastErrorStage = 0;
    const uint8_t* limit = nullptr;  // end of the archive being read
    const uint8_t* start = nullptr;  // its start, which the records' offsets count from
};

ShaderState g_s;

// Copied byte by byte, since a word of the archive need not be aligned for a direct read.
uint32_t Word(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A zero-terminated text of the blob at offset, within size bytes.
bool BlobName(const uint8_t* blob, size_t size, uint32_t offset, std::string* out)
{
    // Offset 0 means no name and gives an empty text, which counts as success. Otherwise the
    // terminating zero has to be found before the blob's end.
    out->clear();
    if (offset == 0) return true;
    if (offset >= size) return false;
    const void* end = memchr(blob + offset, 0, size - offset);
    if (!end) return false;
    out->assign(reinterpret_cast<const char*>(blob + offset), static_cast<const uint8_t*>(end) - (blob + offset));
    return true;
}

// The offset is compared first so that the subtraction cannot wrap, and the product is taken in 64
// bits: 0x10000000 entries of 32 bytes would come out as 0 in 32 bits and seem to fit. An empty
// table may have any offset.
bool TableFits(size_t size, uint32_t offset, uint32_t count, uint32_t entry)
{
    if (count == 0) return true;
    return offset != 0 && offset <= size && uint64_t{count} * entry <= size - offset;
}

// Null for a shader that failed to build (index -1), which callers treat like having no user
// shader.
CNativeShader* Native(const CShader* shader)
{
    if (!shader || shader->nativeIndex < 0 || shader->nativeIndex >= static_cast<int32_t>(g_s.natives.size()))
        return nullptr;
    return g_s.natives[static_cast<size_t>(shader->nativeIndex)].get();
}

// Handles of an earlier device generation are forgotten without a destroy call, because the
// current device never made them. Blobs and shadows stay, ready for MakeGpu.
void ReleaseGpu(CNativeShader& n)
{
    GpuDevice* device = GR_Device();
    if (device && n.generation == GR_DeviceGeneration()) {
        for (LayoutEntry& e : n.layouts) device->DestroyInputLayout(e.layout);
        for (NativeBlock& b : n.blocks) device->DestroyBuffer(b.buffer);
        device->DestroyShader(n.vs);
        device->DestroyShader(n.ps);
    }
    n.layouts.clear();
    n.lastLayout = -1;
    for (NativeBlock& b : n.blocks) b.buffer = GpuBuffer::None;
    n.vs = n.ps = GpuShader::None;
}

// Makes the device objects of a native shader from its parsed blobs: the
// pair, then a buffer per block (dirty, so the kept shadows go up again).
int32_t MakeGpu(CNativeShader& n, std::string* message)
{
    GpuDevice* device = GR_Device();
    if (!device) {
        if (message) *message = "no device";
        return -1;
    }
    // The descriptions hold pointers into the strings of the native shader, so those strings must
    // not change until CreateUserShaders has returned.
    std::vector<GpuUserBlock> blocks;
    std::vector<GpuUserUniform> uniforms;
    std::vector<GpuUserSampler> samplers;
    std::vector<const char*> attributes;
    const size_t vertexBlocks = n.vertex.blocks.size();
    for (size_t i = 0; i < n.blocks.size(); ++i) {
        const ShaderBlob::Block& b = i < vertexBlocks ? n.vertex.blocks[i] : n.pixel.blocks[i - vertexBlocks];
        blocks.push_back({b.name.c_str(), n.blocks[i].stage, static_cast<int32_t>(b.slot), b.size});
    }
    for (const NativeUniform& u : n.uniforms)
        uniforms.push_back({u.name.c_str(), static_cast<int32_t>(u.block), u.offset});
    for (const NativeSampler& s : n.samplers) samplers.push_back({s.name.c_str(), static_cast<int32_t>(s.slot)});
    // Input k is attribute location k; its name is the record's attribute k,
    // which the caller put into the parsed inputs' semantic texts' order.
    for (const ShaderBlob::Input& in : n.vertex.inputs) attributes.push_back(in.semantic.c_str());
    GpuUserShaderDesc desc;
    desc.vertexCode = n.vertex.code;
    desc.vertexLength = n.vertex.codeSize;
    desc.pixelCode = n.pixel.code;
    desc.pixelLength = n.pixel.codeSize;
    desc.attributes = attributes.data();
    desc.attributeCount = static_cast<int32_t>(attributes.size());
    desc.blocks = blocks.data();
    desc.blockCount = static_cast<int32_t>(blocks.size());
    desc.uniforms = uniforms.data();
    desc.uniformCount = static_cast<int32_t>(uniforms.size());
    desc.samplers = samplers.data();
    desc.samplerCount = static_cast<int32_t>(samplers.size());
    char log[2048];
    const GpuUserShaderResult r = device->CreateUserShaders(desc, &n.vs, &n.ps, log, sizeof(log));
    if (r != GpuUserShaderResult::Ok) {
        if (message) *message = log;
        // The result tells the stage: -1 vertex, -2 pixel, -3 a failure of neither alone.
        // Shader_Build picks its error text by it.
        return r == GpuUserShaderResult::VertexFailed ? -1 : r == GpuUserShaderResult::PixelFailed ? -2 : -3;
    }
    n.generation = GR_DeviceGeneration();
    for (NativeBlock& b : n.blocks) {
        b.buffer = device->CreateBuffer(GpuBufferKind::Constant, b.size, false, nullptr);
        if (b.buffer == GpuBuffer::None)
            GR_D3D_ReportHResult(kGpuCallFailed, "GR_D3D_Device->CreateBuffer", __FILE__, __LINE__);
        // A fresh buffer has no contents, so the shadow is marked for upload even if no uniform
        // changed. This is how uniform values survive a device change.
        b.dirty = true;
    }
    return 0;
}

// Inputs name their attributes by the record's attribute list; the blob's
// input table gives their semantics.
void NameInputs(CNativeShader& n, const CShader* shader)
{
    for (size_t k = 0; k < n.vertex.inputs.size(); ++k) {
        ShaderBlob::Input& in = n.vertex.inputs[k];
        // The semantic must be turned into its kind before the next line overwrites the text with
        // the attribute's name. InputLayout works from the kinds, MakeGpu from the names.
        n.inputs.emplace_back(Shader_SemanticKind(in.semantic.c_str(), in.semantic.size()), in.index);
        in.semantic = shader && k < shader->attributes.size() && shader->attributes[k] ? shader->attributes[k] : "";
    }
}

// Parses both blobs, joins their blocks, samplers and uniforms into one native shader and makes
// its GPU objects. Returns the index in the natives table, or a negative stage code, in which case
// nothing was added to the table.
int32_t CreateNative(const uint8_t* vertexBlob, const uint8_t* pixelBlob, const CShader* shader, std::string* message)
{
    auto n = std::make_unique<CNativeShader>();
    const auto limit = [shader](const uint8_t* blob) -> size_t {
        // A record's blob lies inside its archive, or is read nowhere (an
        // offset past the archive's end points at no memory of it).
        if (shader) return g_s.limit && blob >= g_s.start && blob < g_s.limit ? static_cast<size_t>(g_s.limit - blob) : 0;
        if (g_s.limit && blob < g_s.limit) return static_cast<size_t>(g_s.limit - blob);
        return kBlobHeader;  // outside the archive: the header alone
    };
    if (!ShaderBlob_Parse(vertexBlob, limit(vertexBlob), &n->vertex)) {
        if (message) *message = "bad vertex shader header";
        return -1;
    }
    if (!ShaderBlob_Parse(pixelBlob, limit(pixelBlob), &n->pixel)) {
        if (message) *message = "bad pixel shader header";
        return -2;
    }
    for (const ShaderBlob::Block& b : n->vertex.blocks)
        n->blocks.push_back({b.slot, b.size, GpuStage::Vertex, std::vector<uint8_t>(b.size), GpuBuffer::None, true});
    for (const ShaderBlob::Block& b : n->pixel.blocks)
        n->blocks.push_back({b.slot, b.size, GpuStage::Pixel, std::vector<uint8_t>(b.size), GpuBuffer::None, true});
    for (const ShaderBlob::Sampler& s : n->vertex.samplers) n->samplers.push_back({s.name, s.slot, GpuStage::Vertex});
    for (const ShaderBlob::Sampler& s : n->pixel.samplers) n->samplers.push_back({s.name, s.slot, GpuStage::Pixel});
    const uint32_t vertexBlocks = static_cast<uint32_t>(n->vertex.blocks.size());
    for (int stage = 0; stage < 2; ++stage) {
        const ShaderBlob& blob = stage == 0 ? n->vertex : n->pixel;
        for (const ShaderBlob::Uniform& u : blob.uniforms) {
            // Pixel uniforms are shifted past the vertex blocks. A uniform naming a block its own
            // stage does not have is left out.
            const uint32_t block = (stage == 0 ? 0 : vertexBlocks) + u.block;
            if (u.block >= (stage == 0 ? vertexBlocks : blob.blocks.size())) continue;
            // A uniform that would write past its block's shadow is cut to it.
            const uint32_t blockSize = n->blocks[block].size;
            // In a block of 64 bytes, a uniform at offset 48 with size 32 keeps 16 bytes; at
            // offset 64 it keeps 0, and beyond that it is dropped. WriteRecord relies on this
            // limit.
            if (u.offset > blockSize) continue;
            NativeUniform r{u.name, block, u.offset, std::min(u.size, blockSize - u.offset), u.classCode, u.columns,
                            u.rows, u.elements, -1};
            n->uniforms.push_back(r);
        }
    }
    // Pairs uniforms of equal name from different stages. Each gets at most one twin, and the link
    // is set both ways, so a write through either handle reaches both blocks.
    for (size_t i = 0; i < n->uniforms.size(); ++i)
        for (size_t j = i + 1; j < n->uniforms.size(); ++j)
            if (n->uniforms[i].twin < 0 && n->uniforms[j].twin < 0 && n->uniforms[i].name == n->uniforms[j].name &&
                n->blocks[n->uniforms[i].block].stage != n->blocks[n->uniforms[j].block].stage) {
                n->uniforms[i].twin = static_cast<int32_t>(j);
                n->uniforms[j].twin = static_cast<int32_t>(i);
            }
    // Has to come before MakeGpu, which passes the attribute names on to the device.
    NameInputs(*n, shader);
    const int32_t made = MakeGpu(*n, message);
    if (made < 0) return made;
    g_s.natives.push_back(std::move(n));
    return static_cast<int32_t>(g_s.natives.size()) - 1;
}

// The uniform record of a handle of the applied shader.
NativeUniform* AppliedUniform(int32_t handle, CNativeShader** native)
{
    // Handles are resolved against the applied shader, not the requested one. A handle taken from
    // another shader would select whatever uniform has that number here.
    CNativeShader* n = Native(g_s.applied);
    if (handle < 0 || !n || handle >= static_cast<int32_t>(n->uniforms.size())) return nullptr;
    *native = n;
    return &n->uniforms[static_cast<size_t>(handle)];
}

void MarkDirty(CNativeShader* n, const NativeUniform& u) { n->blocks[u.block].dirty = true; }

// One record's part of a uniform write.
void WriteRecord(NativeUniform* u, CNativeShader* native, const void* data, size_t n);

// The uniform write every setter ends in: bytes of data, n of them, to the
// uniform and its other stage's twin.
bool WriteUniform(int32_t handle, const void* data, size_t n)
{
    CNativeShader* native = nullptr;
    NativeUniform* u = AppliedUniform(handle, &native);
    if (!u) return false;
    WriteRecord(u, native, data, n);
    if (u->twin >= 0) WriteRecord(&native->uniforms[static_cast<size_t>(u->twin)], native, data, n);
    return true;
}

void WriteRecord(NativeUniform* u, CNativeShader* native, const void* data, size_t n)
{
    // The caller's data is tightly packed; the three branches below place it as the block expects
    // and stop at the uniform's size.
    uint8_t* out = native->blocks[u->block].shadow.data() + u->offset;
    const auto* in = static_cast<const uint8_t*>(data);
    if (u->columns != 4 && u->elements > 0 && u->rows == 1) {
        // An array of short vectors: each element starts its own 16-byte register.
        const size_t element = u->columns * 4u;
        // Two 3-column elements arrive as 24 bytes: the first 12 go to offset 0, the next 12 to
        // offset 16. Such a uniform needs 28 bytes, as the last element has no padding after it.
        size_t written = 0, at = 0;
        for (uint32_t e = 0; e < u->elements && written < n && element > 0; ++e) {
            const size_t take = std::min(element, n - written);
            if (at + take > u->size) break;
            memcpy(out + at, in + written, take);
            written += take;
            at += 16;
        }
    } else if (g_s.applied->kind == 1 && u->columns == 4 && u->rows == 4 && u->classCode == 5) {
        // Each whole 4x4 matrix is transposed, so float 1 of the source lands at float 4. A matrix
        // that is incomplete in the data or does not fit in the uniform is not written.
        for (size_t m = 0; (m + 1) * 64 <= n && (m + 1) * 64 <= u->size; ++m) {
            float src[16], dst[16];
            memcpy(src, in + m * 64, 64);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) dst[c * 4 + r] = src[r * 4 + c];
            memcpy(out + m * 64, dst, 64);
        }
    } else {
        memcpy(out, in, std::min<size_t>(n, u->size));
    }
    MarkDirty(native, *u);
}

// Writes a uniform only when its bytes change (the built-in uniforms are
// refreshed before every draw).
void RefreshUniform(int32_t handle, const void* data, size_t n)
{
    CNativeShader* native = nullptr;
    NativeUniform* u = AppliedUniform(handle, &native);
    if (!u) return;
    const uint8_t* at = native->blocks[u->block].shadow.data() + u->offset;
    // The size test keeps the comparison inside the uniform. Shaders of kind 1 are written each
    // time, because their shadow may hold transposed matrices that cannot be compared with the
    // source bytes.
    if (n <= u->size && memcmp(at, data, n) == 0 && g_s.applied->kind != 1) return;
    WriteUniform(handle, data, n);
}

void FeedBuiltinUniforms()
{
    const CShader* s = g_s.applied;
    if (!s) return;
    // A negative handle means the shader does not use that uniform. All five matrix slots go up as
    // one array.
    if (s->uMatrices >= 0) RefreshUniform(s->uMatrices, GR_Matrix_Slots(), 5 * sizeof(Matrix44));
    const CStateManager& states = StateManager_Get();
    const uint32_t ambient = Light_AmbientWord();
    // The low byte becomes the first component: 0xFF0000FF gives 1, 0, 0, 1.
    const float ambientColour[4] = {static_cast<float>(ambient & 0xFF) / 255.0f,
                                    static_cast<float>((ambient >> 8) & 0xFF) / 255.0f,
                                    static_cast<float>((ambient >> 16) & 0xFF) / 255.0f,
                                    static_cast<float>(ambient >> 24) / 255.0f};
    if (s->uAmbientColour >= 0) RefreshUniform(s->uAmbientColour, ambientColour, 16);
    // Eight lights with four floats each, so light 2 fills floats 8 to 11. A light writes to one
    // of direction and posRange and leaves zeros in the other.
    float direction[32] = {}, posRange[32] = {}, colour[32] = {};
    for (int i = 0; i < 8; ++i) {
        CStateManager::Light light;
        states.GetLight(i, &light);
        // As the light built-ins keep them: a directional light's vector
        // reversed (towards the light), a point light's position and range.
        float* v = light.point ? posRange + i * 4 : direction + i * 4;
        for (int c = 0; c < 3; ++c) v[c] = light.point ? light.position[c] : -light.position[c];
        v[3] = light.point ? light.range : 1.0f;
        // A disabled light keeps its place in the arrays but contributes a colour of zero in all
        // four components.
        const float enable = light.enabled ? 1.0f : 0.0f;
        for (int c = 0; c < 4; ++c) colour[i * 4 + c] = light.colour[c] * enable;
    }
    if (s->uLightsDirection >= 0) RefreshUniform(s->uLightsDirection, direction, sizeof(direction));
    if (s->uLightsPosRange >= 0) RefreshUniform(s->uLightsPosRange, posRange, sizeof(posRange));
    if (s->uLightsColour >= 0) RefreshUniform(s->uLightsColour, colour, sizeof(colour));
    const float lighting = states.GetShadow().lighting ? 1.0f : 0.0f;
    if (s->uLightingEnabled >= 0) RefreshUniform(s->uLightingEnabled, &lighting, 4);
}

// Finds or makes the layout that feeds this shader's inputs from a vertex format. The last match
// is tried first, then the list, and a new layout is made just once per format.
GpuLayout InputLayout(CNativeShader& n, uint32_t format)
{
    if (n.lastLayout >= 0 && n.layouts[static_cast<size_t>(n.lastLayout)].format == format)
        return n.layouts[static_cast<size_t>(n.lastLayout)].layout;
    for (size_t i = 0; i < n.layouts.size(); ++i)
        if (n.layouts[i].format == format) {
            n.lastLayout = static_cast<int32_t>(i);
            return n.layouts[i].layout;
        }
    // Input k is looked for in the format by semantic kind and index, and its element is tied to
    // attribute location k. An input the format lacks gets no element; the others are still laid
    // out.
    GpuElement elements[kGpuMaxElements];
    int32_t count = 0;
    const int32_t inputs = std::min<int32_t>(static_cast<int32_t>(n.inputs.size()), kGpuMaxElements);
    for (int32_t k = 0; k < inputs; ++k) {
        const auto [kind, index] = n.inputs[static_cast<size_t>(k)];
        if (format & kUserVertexFormatBit) {
            const CVertexFormat* f = VertexFormat_Find(format);
            if (!f) break;
            for (const VertexFormatElement& e : f->elements)
                if (e.usage == kind && static_cast<uint32_t>(e.usageIndex) == index) {
                    elements[count++] = {GpuSemantic::Position, VertexFormat_ElementFormat(e.type), e.offset, k};
                    break;
                }
        } else if (index == 0) {
            // The built-in layouts: position, colour, normal and texture coordinates where the format has them.
            int32_t n2 = 0;
            const GpuElement* builtin = VertexLayout_Elements(format, &n2);
            const GpuSemantic want = kind == 1 ? GpuSemantic::Position
                                   : kind == 2 ? GpuSemantic::Colour
                                   : kind == 3 ? GpuSemantic::Normal
                                               : GpuSemantic::TexCoord;
            // Built-in formats are searched for kinds 1 to 4 alone. The choice above falls back to
            // texture coordinates for other kinds, so this line keeps those from being fed with
            // them.
            if (kind < 1 || kind > 4) continue;
            for (int32_t i = 0; i < n2; ++i)
                if (builtin[i].semantic == want) elements[count++] = {want, builtin[i].format, builtin[i].offset, k};
        }
    }
    GpuLayout layout = GpuLayout::None;
    if (count > 0) {
        layout = GR_Device()->CreateInputLayout(elements, count, n.vs);
        if (layout == GpuLayout::None)
            Console_Debug()->Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex format?)\n");
    }
    // A None result is remembered too, so a mismatch is printed once and not again at each draw of
    // that format.
    n.layouts.push_back({format, layout});
    n.lastLayout = static_cast<int32_t>(n.layouts.size()) - 1;
    return layout;
}

// The batcher's hook: binds the applied user shader for a draw of the format.
bool UserShaderDraw(uint32_t format)
{
    // Every return of false comes before any binding, so the device's shaders and buffers are
    // untouched by a refused draw.
    CNativeShader* n = Native(g_s.applied);
    GpuDevice* device = GR_Device();
    if (!n || !device) return false;
    if (n->generation != GR_DeviceGeneration()) return false;
    // Refreshing comes before the upload loop, so that changed matrices and lights reach the GPU
    // in this very draw.
    FeedBuiltinUniforms();
    const GpuLayout layout = InputLayout(*n, format);
    if (layout == GpuLayout::None) return false;
    for (NativeBlock& b : n->blocks) {
        if (b.dirty && b.buffer != GpuBuffer::None) {
            device->Update(b.buffer, b.shadow.data(), b.shadow.size());
            b.dirty = false;
        }
        // Buffers are bound at each draw, dirty or not, since another shader may have used the
        // same slots in between.
        device->SetConstantBuffer(b.stage, static_cast<int32_t>(b.slot), b.buffer);
    }
    device->SetShaders(n->vs, n->ps);
    device->SetInputLayout(layout);
    return true;
}

// Accepts the plain name or the name behind the prefix: with the prefix "_", the stored "_tint"
// answers to "tint". A stored text that is nothing but the prefix does not match.
bool NameMatches(const std::string& stored, const char* name, const char* prefix)
{
    if (stored == name) return true;
    const size_t p = strlen(prefix);
    return stored.size() > p && stored.compare(0, p, prefix) == 0 && stored.compare(p, std::string::npos, name) == 0;
}

// Returns the text in place, without a copy, so it lives as long as the archive. Null when it
// starts outside the archive or has no terminator before its end.
const char* ArchiveText(const uint8_t* at)
{
    if (!at) return nullptr;
    // A text of the archive ends inside it.
    if (g_s.limit && (at < g_s.start || at >= g_s.limit || !memchr(at, 0, static_cast<size_t>(g_s.limit - at))))
        return nullptr;
    return reinterpret_cast<const char*>(at);
}

// Walks the same records as Shader_Load, which reads them without tests of its own. A record is 11
// words, then the attribute names, then the optional extension. Program offsets are not looked at
// here; CreateNative and ArchiveText bound them when they are used.
bool CheckChunk(ArchiveCheck& check)
{
    const uint64_t body = check.BodyOffset();
    uint32_t count = 0;
    if (!check.List(body, "shader list", &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(body, i);
        if (entry == 0) continue;
        if (!check.InArchive(entry, 11 * 4, "shader record")) return false;
        const uint32_t attributes = check.U32(uint64_t{entry} + 40);
        if (!check.InArchive(uint64_t{entry} + 44, uint64_t{attributes} * 4, "shader attributes")) return false;
        if (!check.StringAt(entry, "shader name")) return false;
        for (uint32_t a = 0; a < attributes; ++a) {
            const uint32_t name = check.U32(uint64_t{entry} + 44 + uint64_t{a} * 4);
            if (name != 0 && !check.String(name, "shader attribute")) return false;
        }
        const bool extended = check.U32(uint64_t{entry} + 4) & kExtendedBit;
        if (!extended) continue;
        const uint64_t ext = uint64_t{entry} + 44 + uint64_t{attributes} * 4;
        if (!check.InArchive(ext, 4, "shader version")) return false;
        const uint32_t version = check.U32(ext);
        // Version 1 needs the version word and four pairs, 4 + 4 * 8 = 36 bytes; version 2 adds
        // three words for 48.
        if (version >= 1 && !check.InArchive(ext, version >= 2 ? 48 : 36, "shader extension")) return false;
    }
    return true;
}

void ResetShaders() { Shader_Clear(); }

}  // namespace

// ---- blobs --------------------------------------------------------------------------------

int32_t Shader_SemanticKind(const char* name, size_t length)
{
    static const char* const kNames[] = {"POSITION", "COLOR",      "NORMAL",     "TEXCOORD",  "BLENDWEIGHT", "BLENDINDICES",
                                         "PSIZE",    "TANGENT",    "BINORMAL",   "TESSFACTOR", "POSITIONT",  "FOG"};
    // The length must agree as well, so POSITIONT is not taken for POSITION; case is ignored. The
    // result counts from 1, and an unknown name gets 4, the number of TEXCOORD.
    for (int i = 0; i < 12; ++i)
        if (strlen(kNames[i]) == length && strncasecmp(kNames[i], name, length) == 0) return i + 1;
    return 4;
}

// Reads the header words, checks that the four tables and the code lie within size, and then
// copies the entries out. After a false return the result may be partly filled and must not be
// used.
bool ShaderBlob_Parse(const uint8_t* blob, size_t size, ShaderBlob* out)
{
    *out = ShaderBlob{};
    if (!blob || size < kBlobHeader) return false;
    uint32_t h[13];
    for (int i = 0; i < 13; ++i) h[i] = Word(blob + i * 4);
    // Words 1, 2, 3 and 5 are counts, and words 7, 8, 9 and 11 are the offsets of the matching
    // tables. Words 6 and 12 are the length and offset of the code.
    const uint32_t blocks = h[1], uniforms = h[2], samplers = h[3], inputs = h[5];
    if (!TableFits(size, h[7], blocks, 20) || !TableFits(size, h[8], uniforms, 32) ||
        !TableFits(size, h[9], samplers, 12) || !TableFits(size, h[11], inputs, 20))
        return false;
    if (h[6] > 0 && (h[12] == 0 || h[12] > size || h[6] > size - h[12])) return false;
    for (uint32_t i = 0; i < blocks; ++i) {
        const uint8_t* e = blob + h[7] + i * 20;
        ShaderBlob::Block b;
        if (!BlobName(blob, size, Word(e), &b.name)) return false;
        b.slot = Word(e + 4);
        b.size = Word(e + 16);
        // The limit also bounds the shadow that CreateNative allocates from this number.
        if (b.size > 0x10000) return false;  // a constant block holds at most 64 KiB
        out->blocks.push_back(std::move(b));
    }
    for (uint32_t i = 0; i < uniforms; ++i) {
        const uint8_t* e = blob + h[8] + i * 32;
        ShaderBlob::Uniform u;
        if (!BlobName(blob, size, Word(e), &u.name)) return false;
        u.block = Word(e + 4);
        u.offset = Word(e + 8);
        u.size = Word(e + 12);
        u.classCode = Word(e + 16);
        u.columns = Word(e + 20);
        u.rows = Word(e + 24);
        u.elements = Word(e + 28);
        out->uniforms.push_back(std::move(u));
    }
    for (uint32_t i = 0; i < samplers; ++i) {
        const uint8_t* e = blob + h[9] + i * 12;
        ShaderBlob::Sampler s;
        if (!BlobName(blob, size, Word(e), &s.name)) return false;
        s.slot = Word(e + 4);
        out->samplers.push_back(std::move(s));
    }
    for (uint32_t i = 0; i < inputs; ++i) {
        const uint8_t* e = blob + h[11] + i * 20;
        ShaderBlob::Input in;
        if (!BlobName(blob, size, Word(e), &in.semantic)) return false;
        in.index = Word(e + 4);
        out->inputs.push_back(std::move(in));
    }
    // The names are copies, but the code still points into the blob. The blob must therefore stay
    // in memory as long as the GPU objects may have to be made again.
    out->code = h[6] > 0 ? reinterpret_cast<const char*>(blob + h[12]) : nullptr;
    out->codeSize = h[6];
    return true;
}

// ---- the table -----------------------------------------------------------------------------

ChunkReader Shader_ChunkReader()
{
    ChunkReader reader;
    reader.tag = "SHDR";
    reader.read = Shader_Load;
    reader.check = CheckChunk;
    reader.reset = ResetShaders;
    return reader;
}

bool Shader_Load(uint8_t* body, uint32_t length, uint8_t* base)
{
    Shader_Clear();
    if (length < 4) return true;
    // Set before any record is built, because CreateNative and ArchiveText measure against it.
    // Data that is not the main archive ends at the end of this chunk's body.
    g_s.limit = base == GameData_Base() && base ? base + GameData_Size() : body + length;
    g_s.start = base;
    const auto at = [base](uint32_t offset) -> const uint8_t* { return offset ? base + offset : nullptr; };
    const uint32_t count = Word(body);
    // Stops at the count or at the end of the body, whichever comes first; the sum is 64-bit so a
    // huge count cannot wrap it.
    for (uint32_t i = 0; i < count && 4 + uint64_t{i} * 4 + 4 <= length; ++i) {
        const uint32_t offset = Word(body + 4 + i * 4);
        if (offset == 0) continue;
        const uint8_t* r = base + offset;
        auto s = std::make_unique<CShader>();
        // The index is the position in the table, which is what Shader_Get looks up.
        s->index = static_cast<int32_t>(g_s.shaders.size());
        s->name = reinterpret_cast<const char*>(at(Word(r)));
        const uint32_t kindWord = Word(r + 4);
        s->kind = static_cast<int32_t>(kindWord & ~kExtendedBit);
        // Eight program offsets, a zero one becoming null. Shader_Build works with numbers 6 and
        // 7.
        for (int p = 0; p < 8; ++p) s->programs[p] = at(Word(r + 8 + p * 4));
        const uint32_t attributes = Word(r + 40);
        for (uint32_t a = 0; a < attributes; ++a)
            s->attributes.push_back(reinterpret_cast<const char*>(at(Word(r + 44 + a * 4))));
        if (kindWord & kExtendedBit) {
            // The extension starts right after the attribute names: with 3 attributes at byte 56
            // of the record.
            const uint8_t* ext = r + 44 + attributes * 4;
            const uint32_t version = Word(ext);
            if (version >= 1)
                for (int k = 0; k < 4; ++k) {
                    // Pairs of data offset and number follow the version word; the last pair lies
                    // at bytes 28 and 32.
                    s->extData[k] = at(Word(ext + 4 + k * 8));
                    s->extNumber[k] = Word(ext + 8 + k * 8);
                }
            if (version >= 2) {
                s->extData[4] = at(Word(ext + 36));
                s->extData[5] = at(Word(ext + 44));
            }
        }
        CShader* shader = s.get();
        g_s.shaders.push_back(std::move(s));
        // A shader that fails stays in the table, so its index remains usable and its error is
        // reported when it is applied. This general text covers failures for which Shader_Build
        // left none.
        if (!Shader_Build(shader) && !shader->errorText) {
            Console_Debug()->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                    shader->name ? shader->name : "");
            shader->errorText = "Invalid shader";
        }
    }
    return true;
}

void Shader_Clear()
{
    // Comes first because it flushes vertices still queued for the applied shader and goes through
    // the shader table. The current pointers are cleared afterwards, as they point at the deleted
    // entries.
    Shader_FreeAllNative();
    g_s.shaders.clear();
    g_s.requested = g_s.applied = nullptr;
    g_s.dirty = false;
    VertexBuilder_SetBaseTextureStage(0);
}

int32_t Shader_Count() { return static_cast<int32_t>(g_s.shaders.size()); }
bool Shader_Exists(int32_t index) { return index >= 0 && index < Shader_Count(); }
CShader* Shader_Get(int32_t index) { return Shader_Exists(index) ? g_s.shaders[static_cast<size_t>(index)].get() : nullptr; }

// Case matters here, and the first shader of that name wins; -1 when there is none.
int32_t Shader_Find(const char* name)
{
    if (!name) return -1;
    for (const auto& s : g_s.shaders)
        if (s->name && strcmp(s->name, name) == 0) return s->index;
    return -1;
}

// With both programs present it builds a native shader. With just one, that entry is a message
// text instead of a blob, and it becomes the shader's error for that stage. With neither it fails
// and leaves no text.
bool Shader_Build(CShader* shader)
{
    if (!shader) return false;
    const uint8_t* vertex = shader->programs[6];
    const uint8_t* pixel = shader->programs[7];
    if (vertex && pixel) {
        std::string message;
        const int32_t r = CreateNative(vertex, pixel, shader, &message);
        if (r < 0) {
            shader->nativeIndex = -1;
            // A result of -3 blames neither stage, so no text is set here and Shader_Load supplies
            // its general one.
            if (r == -1 || r == -2) {
                shader->errorText = r == -1 ? "Vertex shader not compatible with this device"
                                            : "Pixel shader not compatible with this device";
                shader->errorStage = r == -1 ? 0 : 1;
            }
            if (!message.empty())
                Console_Debug()->Output("Shader \"%s\": %s\n", shader->name ? shader->name : "", message.c_str());
            return false;
        }
        // Must be set before the lookups below, which find the native shader through this index.
        shader->nativeIndex = r;
        shader->baseTextureSlot = Shader_GetSamplerIndex(shader, "zr_BaseTexture");
        shader->uMatrices = Shader_GetUniform(shader, "zr_Matrices");
        shader->uLightsDirection = Shader_GetUniform(shader, "zr_Lights_Direction");
        shader->uLightsPosRange = Shader_GetUniform(shader, "zr_Lights_PosRange");
        shader->uLightsColour = Shader_GetUniform(shader, "zr_Lights_Colour");
        shader->uAmbientColour = Shader_GetUniform(shader, "zr_AmbientColour");
        shader->uLightingEnabled = Shader_GetUniform(shader, "zr_LightingEnabled");
        return true;
    }
    if (vertex || pixel) {
        shader->errorText = ArchiveText(vertex ? vertex : pixel);
        shader->errorStage = vertex ? 0 : 1;
    }
    return false;
}

// Builds from two blobs without a record, so the inputs get empty attribute names. Returns an
// index into the natives table or a negative stage code.
int32_t Shader_CreateNative(const uint8_t* vertexBlob, const uint8_t* pixelBlob, std::string* message)
{
    return CreateNative(vertexBlob, pixelBlob, nullptr, message);
}

// ---- uniforms -------------------------------------------------------------------------------

int32_t Shader_GetUniform(const CShader* shader, const char* name)
{
    const CNativeShader* n = Native(shader);
    if (!n || !name) return -1;
    for (size_t i = 0; i < n->uniforms.size(); ++i)
        if (NameMatches(n->uniforms[i].name, name, "_")) return static_cast<int32_t>(i);
    return -1;
}

// Returns the texture slot the blob gives the sampler, not its position in the list.
int32_t Shader_GetSamplerIndex(const CShader* shader, const char* name)
{
    const CNativeShader* n = Native(shader);
    if (!n || !name) return -1;
    for (const NativeSampler& s : n->samplers)
        if (NameMatches(s.name, name, "sampler__")) return static_cast<int32_t>(s.slot);
    return -1;
}

bool Shader_SetUniformF(int32_t handle, int32_t count, const double values[4])
{
    if (count < 1 || count > 4) return false;
    float f[4];
    for (int32_t i = 0; i < count; ++i) f[i] = static_cast<float>(values[i]);
    return WriteUniform(handle, f, static_cast<size_t>(count) * 4);
}

bool Shader_SetBuiltinUniformF(int32_t handle, int32_t count, const double values[4])
{
    return Shader_SetUniformF(handle, count, values);
}

bool Shader_SetUniformI(int32_t handle, int32_t count, const double values[4])
{
    if (count < 1 || count > 4) return false;
    int32_t v[4];
    // The 64-bit result is cut to its low 32 bits, so 4294967297 would arrive as 1.
    for (int32_t i = 0; i < count; ++i)
        v[i] = static_cast<int32_t>(Real_ToInt64(values[i]));
    return WriteUniform(handle, v, static_cast<size_t>(count) * 4);
}

bool Shader_SetUniformFArray(int32_t handle, int32_t count, const float* values)
{
    return count > 0 && values && WriteUniform(handle, values, static_cast<size_t>(count) * 4);
}

bool Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* values)
{
    return count > 0 && values && WriteUniform(handle, values, static_cast<size_t>(count) * 4);
}

// Matrices are 16 floats each, so count 5 passes 320 bytes; WriteRecord decides whether they are
// transposed.
bool Shader_SetUniformMatrix(int32_t handle, int32_t count, const float* matrices)
{
    return count > 0 && matrices && WriteUniform(handle, matrices, static_cast<size_t>(count) * 64);
}

// Points straight into the shadow and shows the stored form: array elements 16 bytes apart and,
// where WriteRecord transposed them, turned matrices. The pointer ends with the native shader.
const uint8_t* Shader_UniformShadow(int32_t handle, uint32_t* size)
{
    CNativeShader* native = nullptr;
    NativeUniform* u = AppliedUniform(handle, &native);
    if (!u) return nullptr;
    if (size) *size = u->size;
    return native->blocks[u->block].shadow.data() + u->offset;
}

// ---- the current shader -----------------------------------------------------------------------

void Shader_SetCurrent(CShader* shader)
{
    g_s.requested = shader;
    // Nothing is switched yet. Asking for B and then again for the applied A leaves the flag
    // clear, so no change takes place.
    g_s.dirty = g_s.requested != g_s.applied;
}

CShader* Shader_Requested() { return g_s.requested; }
CShader* Shader_Applied() { return g_s.applied; }
bool Shader_IsDirty() { return g_s.dirty; }
const char* Shader_LastErrorName() { return g_s.lastErrorName; }
int32_t Shader_LastErrorStage() { return g_s.lastErrorStage; }

void Shader_ReportError(const CShader* shader)
{
    if (!shader || !shader->errorText) return;
    // Name and stage are stored ahead of the report, so they are already current while it runs.
    g_s.lastErrorName = shader->name;
    g_s.lastErrorStage = shader->errorStage;
    Error_ReportRuntime(shader->errorText, false);
}

void Shader_ApplyCurrent()
{
    // Queued vertices must go out while applied still names the old shader, because UserShaderDraw
    // reads it during the flush.
    VertexBuilder_Flush();
    g_s.applied = g_s.requested;
    g_s.dirty = false;
    Shader_ReportError(g_s.applied);
    // A shader that failed to build still becomes the applied one, but without a native shader the
    // draw hook declines and the base texture returns to stage 0.
    if (!g_s.applied || !Native(g_s.applied)) {
        VertexBuilder_SetBaseTextureStage(0);
        return;
    }
    const CShader* s = g_s.applied;
    if (s->uMatrices >= 0) Shader_SetUniformMatrix(s->uMatrices, 5, GR_Matrix_Slots()[0].m);
    // The batch's texture goes to the slot where the shader declares zr_BaseTexture, or to stage 0
    // if it has none.
    VertexBuilder_SetBaseTextureStage(s->baseTextureSlot >= 0 ? s->baseTextureSlot : 0);
    FeedBuiltinUniforms();
}

bool Shader_SetByIndex(int32_t index)
{
    CShader* shader = Shader_Get(index);
    // Index -1 is a valid request for no shader; any other index without a shader is an error and
    // leaves the current one in place.
    if (!shader && index != -1) {
        Error_ReportRuntime("Illegal shader handle", false);
        return false;
    }
    Shader_SetCurrent(shader);
    if (g_s.requested != g_s.applied) Shader_ApplyCurrent();
    return true;
}

// Takes effect at once instead of leaving a pending change for later.
void Shader_Reset()
{
    VertexBuilder_Flush();
    Shader_SetCurrent(nullptr);
    if (g_s.applied) Shader_ApplyCurrent();
}

// ---- the device ----------------------------------------------------------------------------------

void Shader_ReleaseAllNative()
{
    // The entries stay in the table with blobs and shadows, so the indices in the shaders remain
    // right for Shader_RecreateAllNative.
    for (auto& n : g_s.natives) ReleaseGpu(*n);
}

void Shader_RecreateAllNative()
{
    for (auto& n : g_s.natives) {
        // Shaders already made on the present device are skipped, so calling this again does no
        // harm to them. For the rest the old program handles are dropped without a destroy call.
        if (n->vs != GpuShader::None && n->generation == GR_DeviceGeneration()) continue;
        n->vs = n->ps = GpuShader::None;
        std::string message;
        if (MakeGpu(*n, &message) < 0)
            Console_Debug()->Output("Shader could not be made again: %s\n", message.c_str());
    }
}

void Shader_FreeAllNative()
{
    VertexBuilder_Flush();
    for (auto& n : g_s.natives) ReleaseGpu(*n);
    g_s.natives.clear();
    // The table is empty now, and an index left over would select an unrelated shader once new
    // ones are added.
    for (auto& s : g_s.shaders) s->nativeIndex = -1;
}

void Shader_InstallDrawHooks()
{
    VertexBuilderHooks hooks;
    hooks.findFormat = VertexFormat_BuiltinElements;
    // Without this hook the batcher would not reach UserShaderDraw, where the programs, constant
    // buffers and layout are bound.
    hooks.userShaderDraw = UserShaderDraw;
    VertexBuilder_SetHooks(hooks);
}
