/*
 * Keeps GPU resources in one table in ordinary memory and turns device calls into log lines.
 * Create calls get a handle from Add, later calls look it up with Find, which also checks the
 * kind, and destroy calls go through Remove, which frees the number for reuse. Set calls gather
 * the current bindings in m_state, and Draw copies that state into the draw list. Nothing is
 * rasterized: stored pixels change only by upload, so clears, draws, resolves and copies leave
 * them as they were. With the log off, resources still work but no lines or draws are kept.
 */
#include "GPU/Recording/GPU_Recording.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Tags what a table entry holds. Handles of the different kinds share one numbering, so this tag
// is what keeps a texture handle from being accepted as a buffer.
enum Kind { kBuffer, kTexture, kShader, kLayout, kBlend, kDepthStencil, kRasterizer, kSampler };

const char* TopologyName(GpuTopology t)
{
    switch (t) {
    case GpuTopology::PointList: return "PointList";
    case GpuTopology::LineList: return "LineList";
    case GpuTopology::LineStrip: return "LineStrip";
    case GpuTopology::TriangleList: return "TriangleList";
    case GpuTopology::TriangleStrip: return "TriangleStrip";
    }
    return "?";
}

}  // namespace

// One entry of the handle table, used for every kind of resource. Just the fields that belong to
// its kind are filled in; the rest keep their defaults.
struct RecordingDevice::Object {
    int kind = 0;
    std::vector<uint8_t> bytes;  // buffer contents or texture pixels
    bool dynamic = false;
    GpuTextureDesc texture;
    GpuBlendDesc blend;
    GpuDepthStencilDesc depthStencil;
    GpuRasterizerDesc rasterizer;
    GpuSamplerDesc sampler;
    GpuBuiltinShader pair = GpuBuiltinShader::Colour;
    bool vertexStage = false;
    bool user = false;       // a user pair's shader: inputs by attribute location
    uint32_t semantics = 0;  // a layout's inputs, or what a vertex shader reads (bit per semantic)
};

RecordingDevice::RecordingDevice(bool keepLog) : m_keepLog(keepLog)
{
    m_info.vendor = "none";
    m_info.renderer = "recording";
    m_info.software = true;
    m_info.maxSamples = 4;
    m_info.maxTextureSize = 16384;
    // Until SetRenderTargets is called, draws are recorded as going to the window.
    m_state.target0 = GpuTexture::None;
}

RecordingDevice::~RecordingDevice()
{
    // Destroyed entries are null here, and deleting null does nothing, so the gaps need no check.
    for (Object* o : m_objects) delete o;
}

void RecordingDevice::Write(const char* format, ...)
{
    // This test comes before any formatting, so a device without a log spends almost nothing on
    // its calls and its memory does not grow.
    if (!m_keepLog) return;
    char line[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a line that does not fit, so an entry holds at most 255 characters.
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    m_log.emplace_back(line);
}

// Compares only the start of each line, so "CreateBuffer 1" also counts the line of buffer 12. End
// the prefix with a space to match one handle. An empty prefix counts all lines.
int32_t RecordingDevice::Count(const std::string& prefix) const
{
    int32_t count = 0;
    for (const std::string& line : m_log)
        if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    return count;
}

// Forgets the lines and draws but keeps the resources and m_state, so a draw made after this still
// carries state that was set before it.
void RecordingDevice::ClearLog()
{
    m_log.clear();
    m_draws.clear();
}

// Returns null for handle 0, a number beyond the table, a destroyed entry or an entry of another
// kind. Callers rely on this as their one check of a handle.
RecordingDevice::Object* RecordingDevice::Find(uint32_t handle, int kind)
{
    // Handles start at 1 and sit at index handle - 1, so 0 can never name an entry.
    if (handle == 0 || handle > m_objects.size()) return nullptr;
    Object* o = m_objects[handle - 1];
    return o && o->kind == kind ? o : nullptr;
}

const RecordingDevice::Object* RecordingDevice::Find(uint32_t handle, int kind) const
{
    // Casting away const is fine here because the other overload changes nothing, and the result
    // becomes const again on return.
    return const_cast<RecordingDevice*>(this)->Find(handle, kind);
}

// Takes the most recently freed number first and grows the table only when none is free. A caller
// that keeps a handle after destroying it may therefore reach a newer object: free 3, create
// again, and the new object is 3.
uint32_t RecordingDevice::Add(int kind)
{
    Object* o = new Object;
    o->kind = kind;
    if (!m_freeHandles.empty()) {
        const uint32_t handle = m_freeHandles.back();
        m_freeHandles.pop_back();
        m_objects[handle - 1] = o;
        return handle;
    }
    m_objects.push_back(o);
    // The size after the push is the new handle: the first object lands at index 0 and gets handle
    // 1.
    return static_cast<uint32_t>(m_objects.size());
}

// Returns false and changes nothing when the handle does not name a live object of this kind. The
// Destroy methods log only on true, so destroying twice leaves one line. Bindings in m_state are
// not cleared.
bool RecordingDevice::Remove(uint32_t handle, int kind)
{
    if (!Find(handle, kind)) return false;
    delete m_objects[handle - 1];
    // The slot must become null, since Find, LiveObjects and the destructor all tell dead entries
    // by it.
    m_objects[handle - 1] = nullptr;
    m_freeHandles.push_back(handle);
    return true;
}

int32_t RecordingDevice::LiveObjects() const
{
    int32_t n = 0;
    for (const Object* o : m_objects) n += o != nullptr;
    return n;
}

// The pointer is to the live storage, not a copy: it shows later updates and ends with the buffer.
const std::vector<uint8_t>* RecordingDevice::BufferBytes(GpuBuffer buffer) const
{
    const Object* o = Find(static_cast<uint32_t>(buffer), kBuffer);
    return o ? &o->bytes : nullptr;
}

const std::vector<uint8_t>* RecordingDevice::TexturePixels(GpuTexture texture) const
{
    const Object* o = Find(static_cast<uint32_t>(texture), kTexture);
    return o ? &o->bytes : nullptr;
}

const GpuTextureDesc* RecordingDevice::TextureDesc(GpuTexture texture) const
{
    const Object* o = Find(static_cast<uint32_t>(texture), kTexture);
    return o ? &o->texture : nullptr;
}

const GpuBlendDesc* RecordingDevice::BlendDesc(GpuBlendState state) const
{
    const Object* o = Find(static_cast<uint32_t>(state), kBlend);
    return o ? &o->blend : nullptr;
}

const GpuDepthStencilDesc* RecordingDevice::DepthStencilDesc(GpuDepthStencilState state) const
{
    const Object* o = Find(static_cast<uint32_t>(state), kDepthStencil);
    return o ? &o->depthStencil : nullptr;
}

const GpuRasterizerDesc* RecordingDevice::RasterizerDesc(GpuRasterizerState state) const
{
    const Object* o = Find(static_cast<uint32_t>(state), kRasterizer);
    return o ? &o->rasterizer : nullptr;
}

const GpuSamplerDesc* RecordingDevice::SamplerDesc(GpuSampler sampler) const
{
    const Object* o = Find(static_cast<uint32_t>(sampler), kSampler);
    return o ? &o->sampler : nullptr;
}

// An unknown handle gives Colour, and so does a user shader, because CreateUserShaders leaves the
// field at its default. Colour alone does not prove that the handle is a built-in shader.
GpuBuiltinShader RecordingDevice::ShaderPair(GpuShader shader) const
{
    const Object* o = Find(static_cast<uint32_t>(shader), kShader);
    return o ? o->pair : GpuBuiltinShader::Colour;
}

// ---- buffers -----------------------------------------------------------------------

GpuBuffer RecordingDevice::CreateBuffer(GpuBufferKind kind, size_t bytes, bool dynamic,
                                        const void* initial)
{
    // An empty buffer is refused before Add, so it takes no handle and writes no line.
    if (bytes == 0) return GpuBuffer::None;
    const uint32_t h = Add(kBuffer);
    Object* o = m_objects[h - 1];
    // Zero filling gives bytes that were never written a fixed value, so tests can compare them.
    o->bytes.assign(bytes, 0);
    o->dynamic = dynamic;
    if (initial) memcpy(o->bytes.data(), initial, bytes);
    Write("CreateBuffer %u %s %zu%s", h, kind == GpuBufferKind::Vertex ? "vertex" : "constant", bytes,
          dynamic ? " dynamic" : "");
    return static_cast<GpuBuffer>(h);
}

void RecordingDevice::DestroyBuffer(GpuBuffer buffer)
{
    if (Remove(static_cast<uint32_t>(buffer), kBuffer)) Write("DestroyBuffer %u", static_cast<uint32_t>(buffer));
}

// Gives direct access to the stored bytes, for dynamic buffers only; others get null and no line.
// Both modes return the same pointer, and discard keeps the old contents. The storage is not
// resized after creation, so the pointer holds until the buffer is destroyed.
void* RecordingDevice::Map(GpuBuffer buffer, GpuMap mode)
{
    Object* o = Find(static_cast<uint32_t>(buffer), kBuffer);
    if (!o || !o->dynamic) return nullptr;
    Write("Map %u %s", static_cast<uint32_t>(buffer), mode == GpuMap::Discard ? "discard" : "nooverwrite");
    return o->bytes.data();
}

// Has nothing to copy back, since writes through the mapped pointer went straight into the buffer.
// It does not check that Map came first.
void RecordingDevice::Unmap(GpuBuffer buffer)
{
    if (Find(static_cast<uint32_t>(buffer), kBuffer)) Write("Unmap %u", static_cast<uint32_t>(buffer));
}

void RecordingDevice::Update(GpuBuffer buffer, const void* data, size_t bytes)
{
    Object* o = Find(static_cast<uint32_t>(buffer), kBuffer);
    if (!o || !data) return;
    // Copies from the start of the buffer and stops at its end: 100 bytes sent to a 64 byte buffer
    // store 64, while the line still shows the 100 asked for.
    memcpy(o->bytes.data(), data, bytes < o->bytes.size() ? bytes : o->bytes.size());
    Write("UpdateBuffer %u %zu", static_cast<uint32_t>(buffer), bytes);
}

// ---- textures -----------------------------------------------------------------------

GpuTexture RecordingDevice::CreateTexture(const GpuTextureDesc& desc, const void* pixels, int32_t rowPitch)
{
    // All refusals come before Add, so a failed creation uses no handle and writes no line. The
    // size limit is inclusive: 16384 passes and 16385 does not.
    if (m_failTextures || desc.width <= 0 || desc.height <= 0 || desc.format == GpuFormat::None ||
        desc.width > m_info.maxTextureSize || desc.height > m_info.maxTextureSize ||
        desc.samples > m_info.maxSamples)
        return GpuTexture::None;
    const uint32_t h = Add(kTexture);
    Object* o = m_objects[h - 1];
    o->texture = desc;
    const int32_t bpp = GpuFormat_Bytes(desc.format);
    // The width is widened to size_t first so that the product is not worked out in 32 bits.
    o->bytes.assign(static_cast<size_t>(desc.width) * desc.height * bpp, 0);
    // The source rows may be padded but the stored rows are tight. At 3 pixels of 4 bytes with a
    // rowPitch of 16, row 2 is read from byte 32 and stored at byte 24.
    if (pixels && bpp > 0) {
        for (int32_t row = 0; row < desc.height; ++row)
            memcpy(o->bytes.data() + static_cast<size_t>(row) * desc.width * bpp,
                   static_cast<const uint8_t*>(pixels) + static_cast<size_t>(row) * rowPitch,
                   static_cast<size_t>(desc.width) * bpp);
    }
    Write("CreateTexture %u %dx%d format %d samples %d%s%s", h, desc.width, desc.height,
          static_cast<int>(desc.format), desc.samples, desc.renderTarget ? " target" : "",
          pixels ? " pixels" : "");
    return static_cast<GpuTexture>(h);
}

void RecordingDevice::DestroyTexture(GpuTexture texture)
{
    if (Remove(static_cast<uint32_t>(texture), kTexture))
        Write("DestroyTexture %u", static_cast<uint32_t>(texture));
}

void RecordingDevice::UpdateTexture(GpuTexture texture, int32_t x, int32_t y, int32_t width,
                                    int32_t height, const void* pixels, int32_t rowPitch)
{
    Object* o = Find(static_cast<uint32_t>(texture), kTexture);
    // The rectangle must lie wholly inside the texture. One that sticks out is dropped as a whole
    // rather than clipped, and no line is written.
    if (!o || !pixels || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > o->texture.width ||
        y + height > o->texture.height)
        return;
    const int32_t bpp = GpuFormat_Bytes(o->texture.format);
    // Source rows step by rowPitch, stored rows by the texture's full width. In a texture 8 pixels
    // wide with 4 bytes each, x 2 and y 1 start at (1 * 8 + 2) * 4 = byte 40.
    for (int32_t row = 0; row < height; ++row)
        memcpy(o->bytes.data() + (static_cast<size_t>(y + row) * o->texture.width + x) * bpp,
               static_cast<const uint8_t*>(pixels) + static_cast<size_t>(row) * rowPitch,
               static_cast<size_t>(width) * bpp);
    Write("UpdateTexture %u %d %d %dx%d", static_cast<uint32_t>(texture), x, y, width, height);
}

// Leaves a line and nothing else: neither handle is checked and the target's bytes stay the same.
void RecordingDevice::ResolveTexture(GpuTexture target, GpuTexture multisampled)
{
    Write("ResolveTexture %u %u", static_cast<uint32_t>(target), static_cast<uint32_t>(multisampled));
}

// Succeeds only for a single-sampled RGBA8 texture of exactly the swap chain's size. That size is
// 0 by 0 until ResizeSwapChain is called, so before then this returns false for every texture.
bool RecordingDevice::CopyToWindow(GpuTexture texture)
{
    const Object* o = Find(static_cast<uint32_t>(texture), kTexture);
    if (!o || o->texture.format != GpuFormat::RGBA8 || o->texture.samples > 1 ||
        o->texture.width != m_swapWidth || o->texture.height != m_swapHeight)
        return false;
    Write("CopyToWindow %u", static_cast<uint32_t>(texture));
    return true;
}

// Checks that the two are different, single-sampled RGBA8 render targets of equal size. On success
// it logs the copy but moves no bytes, so reading the destination afterwards still gives its own
// old pixels.
bool RecordingDevice::CopyTexture(GpuTexture destination, GpuTexture source)
{
    const Object* d = Find(static_cast<uint32_t>(destination), kTexture);
    const Object* o = Find(static_cast<uint32_t>(source), kTexture);
    if (!d || !o || d == o || o->texture.format != GpuFormat::RGBA8 || d->texture.format != GpuFormat::RGBA8 ||
        o->texture.samples > 1 || d->texture.samples > 1 || !d->texture.renderTarget || !o->texture.renderTarget ||
        o->texture.width != d->texture.width || o->texture.height != d->texture.height)
        return false;
    Write("CopyTexture %u %u", static_cast<uint32_t>(destination), static_cast<uint32_t>(source));
    return true;
}

bool RecordingDevice::ReadPixels(GpuTexture texture, int32_t x, int32_t y, int32_t width, int32_t height,
                                 void* out)
{
    // Logged before any check, so unlike most calls here a failed read leaves a line too.
    Write("ReadPixels %u %d %d %dx%d", static_cast<uint32_t>(texture), x, y, width, height);
    if (!out || width <= 0 || height <= 0) return false;
    // Clearing comes before the remaining checks, so a read that fails below still leaves zeros in
    // the caller's memory. That memory must hold width * height * 4 bytes.
    memset(out, 0, static_cast<size_t>(width) * height * 4);
    // None stands for the window, which has no stored pixels; the read succeeds with zeros and the
    // rectangle is not checked.
    if (texture == GpuTexture::None) return true;
    const Object* o = Find(static_cast<uint32_t>(texture), kTexture);
    if (!o || o->texture.format != GpuFormat::RGBA8) return false;
    if (x < 0 || y < 0 || x + width > o->texture.width || y + height > o->texture.height) return false;
    for (int32_t row = 0; row < height; ++row)
        memcpy(static_cast<uint8_t*>(out) + static_cast<size_t>(row) * width * 4,
               o->bytes.data() + (static_cast<size_t>(y + row) * o->texture.width + x) * 4,
               static_cast<size_t>(width) * 4);
    return true;
}

// ---- targets and the rest of the pipeline ----------------------------------------

void RecordingDevice::SetRenderTargets(const GpuTexture* colours, int32_t count, GpuTexture depth)
{
    // Draw records keep the first colour target only. The count and the depth target appear in the
    // log line alone.
    m_state.target0 = count > 0 && colours ? colours[0] : GpuTexture::None;
    Write("SetRenderTargets %d %u depth %u", count, static_cast<uint32_t>(m_state.target0),
          static_cast<uint32_t>(depth));
}

// Names the current first target in the line, but the texture's stored pixels are not filled with
// the colour.
void RecordingDevice::ClearColour(const float rgba[4])
{
    Write("ClearColour %u %.3f %.3f %.3f %.3f", static_cast<uint32_t>(m_state.target0), rgba[0], rgba[1],
          rgba[2], rgba[3]);
}

void RecordingDevice::ClearDepthStencil(bool depth, float value, bool stencil, uint8_t stencilValue)
{
    Write("ClearDepthStencil %d %.3f %d %u", depth, value, stencil, stencilValue);
}

void RecordingDevice::SetViewport(const GpuViewport& v)
{
    m_state.viewport = v;
    Write("SetViewport %g %g %g %g", v.x, v.y, v.width, v.height);
}

void RecordingDevice::SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_state.scissor[0] = left;
    m_state.scissor[1] = top;
    m_state.scissor[2] = right;
    m_state.scissor[3] = bottom;
    Write("SetScissor %d %d %d %d", left, top, right, bottom);
}

// Every call makes a new object, even for a description seen before. The full description can be
// read back through BlendDesc; the other state objects work the same way.
GpuBlendState RecordingDevice::CreateBlendState(const GpuBlendDesc& desc)
{
    const uint32_t h = Add(kBlend);
    m_objects[h - 1]->blend = desc;
    Write("CreateBlendState %u enable %d %u %u %u %u mask %u", h, desc.enable, desc.srcColour,
          desc.dstColour, desc.srcAlpha, desc.dstAlpha, desc.writeMask);
    return static_cast<GpuBlendState>(h);
}

GpuDepthStencilState RecordingDevice::CreateDepthStencilState(const GpuDepthStencilDesc& desc)
{
    const uint32_t h = Add(kDepthStencil);
    m_objects[h - 1]->depthStencil = desc;
    Write("CreateDepthStencilState %u depth %d write %d func %u stencil %d pass %u cmp %u", h, desc.depthEnable,
          desc.depthWrite, desc.depthFunc, desc.stencilEnable, desc.stencilPass, desc.stencilFunc);
    return static_cast<GpuDepthStencilState>(h);
}

GpuRasterizerState RecordingDevice::CreateRasterizerState(const GpuRasterizerDesc& desc)
{
    const uint32_t h = Add(kRasterizer);
    m_objects[h - 1]->rasterizer = desc;
    Write("CreateRasterizerState %u wire %d cull %d", h, desc.wireframe, static_cast<int>(desc.cull));
    return static_cast<GpuRasterizerState>(h);
}

GpuSampler RecordingDevice::CreateSampler(const GpuSamplerDesc& desc)
{
    const uint32_t h = Add(kSampler);
    m_objects[h - 1]->sampler = desc;
    Write("CreateSampler %u min %d mag %d u %d v %d", h, desc.minPoint, desc.magPoint, desc.clampU,
          desc.clampV);
    return static_cast<GpuSampler>(h);
}

void RecordingDevice::DestroyBlendState(GpuBlendState s)
{
    if (Remove(static_cast<uint32_t>(s), kBlend)) Write("DestroyBlendState %u", static_cast<uint32_t>(s));
}
void RecordingDevice::DestroyDepthStencilState(GpuDepthStencilState s)
{
    if (Remove(static_cast<uint32_t>(s), kDepthStencil))
        Write("DestroyDepthStencilState %u", static_cast<uint32_t>(s));
}
void RecordingDevice::DestroyRasterizerState(GpuRasterizerState s)
{
    if (Remove(static_cast<uint32_t>(s), kRasterizer))
        Write("DestroyRasterizerState %u", static_cast<uint32_t>(s));
}
void RecordingDevice::DestroySampler(GpuSampler s)
{
    if (Remove(static_cast<uint32_t>(s), kSampler)) Write("DestroySampler %u", static_cast<uint32_t>(s));
}

// The handle is stored as given, without a lookup, as in the other Set calls. A later BlendDesc on
// a handle from a draw record returns null if it names no live blend state.
void RecordingDevice::SetBlendState(GpuBlendState s)
{
    m_state.blend = s;
    Write("SetBlendState %u", static_cast<uint32_t>(s));
}
void RecordingDevice::SetDepthStencilState(GpuDepthStencilState s, uint8_t ref)
{
    m_state.depthStencil = s;
    // The stencil reference is found in this line only; draw records do not carry it.
    Write("SetDepthStencilState %u ref %u", static_cast<uint32_t>(s), ref);
}
void RecordingDevice::SetRasterizerState(GpuRasterizerState s)
{
    m_state.rasterizer = s;
    Write("SetRasterizerState %u", static_cast<uint32_t>(s));
}
void RecordingDevice::SetSampler(int32_t stage, GpuSampler s)
{
    // Stages 0 to 7 are accepted and others are ignored without a line. Only stage 0 reaches the
    // draw records, and the rest can be followed through the log.
    if (stage < 0 || stage > 7) return;
    if (stage == 0) m_state.sampler0 = s;
    Write("SetSampler %d %u", stage, static_cast<uint32_t>(s));
}
void RecordingDevice::SetTexture(int32_t stage, GpuTexture t)
{
    if (stage < 0 || stage > 7) return;
    if (stage == 0) m_state.texture0 = t;
    Write("SetTexture %d %u", stage, static_cast<uint32_t>(t));
}

// What each built-in vertex shader reads, one bit per semantic.
static uint32_t PairInputs(GpuBuiltinShader pair)
{
    // The enum values serve as bit positions. CreateInputLayout builds its mask the same way, so
    // the two can be compared directly.
    constexpr uint32_t P = 1u << static_cast<int>(GpuSemantic::Position);
    constexpr uint32_t N = 1u << static_cast<int>(GpuSemantic::Normal);
    constexpr uint32_t C = 1u << static_cast<int>(GpuSemantic::Colour);
    constexpr uint32_t T = 1u << static_cast<int>(GpuSemantic::TexCoord);
    switch (pair) {
    case GpuBuiltinShader::Colour: return P | C;
    case GpuBuiltinShader::Textured: return P | C | T;
    default: return P | N | C | T;
    }
}

bool RecordingDevice::CreateBuiltinShaders(GpuBuiltinShader pair, GpuShader* vertex, GpuShader* pixel)
{
    const uint32_t vs = Add(kShader);
    m_objects[vs - 1]->pair = pair;
    // The pixel shader below keeps this flag false, which is how CreateInputLayout can turn it
    // away.
    m_objects[vs - 1]->vertexStage = true;
    m_objects[vs - 1]->semantics = PairInputs(pair);
    const uint32_t ps = Add(kShader);
    m_objects[ps - 1]->pair = pair;
    Write("CreateBuiltinShaders %d %u %u", static_cast<int>(pair), vs, ps);
    *vertex = static_cast<GpuShader>(vs);
    *pixel = static_cast<GpuShader>(ps);
    return true;
}


// Compiles nothing: a stage fails only when its text length comes out as 0. The vertex text is
// tested first, so two empty texts give VertexFailed. Both outputs are set to None at the start
// and stay so on failure, and message is left empty even then.
GpuUserShaderResult RecordingDevice::CreateUserShaders(const GpuUserShaderDesc& desc, GpuShader* vertex,
                                                       GpuShader* pixel, char* message, size_t messageSize)
{
    *vertex = GpuShader::None;
    *pixel = GpuShader::None;
    if (message && messageSize) message[0] = '\0';
    if (GpuProgram_TextLength(desc.vertexCode, desc.vertexLength) == 0) {
        Write("CreateUserShaders failed vertex");
        return GpuUserShaderResult::VertexFailed;
    }
    if (GpuProgram_TextLength(desc.pixelCode, desc.pixelLength) == 0) {
        Write("CreateUserShaders failed pixel");
        return GpuUserShaderResult::PixelFailed;
    }
    const uint32_t vs = Add(kShader);
    m_objects[vs - 1]->vertexStage = true;
    m_objects[vs - 1]->user = true;
    const int32_t inputs = desc.attributeCount < kGpuMaxElements ? desc.attributeCount : kGpuMaxElements;
    // Sets one bit per input, taking the locations to be 0 up to inputs - 1: three attributes give
    // (1 << 3) - 1 = 7. A count of zero or less needs nothing.
    m_objects[vs - 1]->semantics = inputs > 0 ? (1u << inputs) - 1u : 0u;
    const uint32_t ps = Add(kShader);
    m_objects[ps - 1]->user = true;
    Write("CreateUserShaders %u %u", vs, ps);
    *vertex = static_cast<GpuShader>(vs);
    *pixel = static_cast<GpuShader>(ps);
    return GpuUserShaderResult::Ok;
}

void RecordingDevice::DestroyShader(GpuShader s)
{
    if (Remove(static_cast<uint32_t>(s), kShader)) Write("DestroyShader %u", static_cast<uint32_t>(s));
}

// Accepts a layout only if it supplies everything the vertex shader reads. User shaders are
// matched by attribute location, built-in ones by semantic. A pixel shader or an unknown handle
// fails, and failure is logged.
GpuLayout RecordingDevice::CreateInputLayout(const GpuElement* elements, int32_t count, GpuShader vs)
{
    const Object* shader = Find(static_cast<uint32_t>(vs), kShader);
    uint32_t given = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (shader && shader->user) {
            // The range check keeps the shift within the mask; an element with a location outside
            // it supplies nothing.
            if (elements[i].location >= 0 && elements[i].location < kGpuMaxElements) given |= 1u << elements[i].location;
        } else {
            given |= 1u << static_cast<int>(elements[i].semantic);
        }
    }
    // What remains after masking is what the shader reads but the layout lacks. For the Textured
    // pair, a layout with position and colour leaves the texture coordinate bit, so it fails.
    // Extra elements do no harm.
    if (!shader || !shader->vertexStage || (shader->semantics & ~given) != 0) {
        Write("CreateInputLayout failed");
        return GpuLayout::None;
    }
    const uint32_t h = Add(kLayout);
    m_objects[h - 1]->semantics = given;
    Write("CreateInputLayout %u %d", h, count);
    return static_cast<GpuLayout>(h);
}

void RecordingDevice::DestroyInputLayout(GpuLayout l)
{
    if (Remove(static_cast<uint32_t>(l), kLayout)) Write("DestroyInputLayout %u", static_cast<uint32_t>(l));
}

void RecordingDevice::SetShaders(GpuShader vertex, GpuShader pixel)
{
    m_state.vertexShader = vertex;
    m_state.pixelShader = pixel;
    Write("SetShaders %u %u", static_cast<uint32_t>(vertex), static_cast<uint32_t>(pixel));
}

// Not part of the draw records, so the log is the one place to see which constant buffer was
// bound.
void RecordingDevice::SetConstantBuffer(GpuStage stage, int32_t slot, GpuBuffer buffer)
{
    Write("SetConstantBuffer %s %d %u", stage == GpuStage::Vertex ? "vertex" : "pixel", slot,
          static_cast<uint32_t>(buffer));
}

void RecordingDevice::SetInputLayout(GpuLayout layout)
{
    m_state.layout = layout;
    Write("SetInputLayout %u", static_cast<uint32_t>(layout));
}

void RecordingDevice::SetVertexBuffer(GpuBuffer buffer, uint32_t stride, uint32_t offset)
{
    m_state.vertexBuffer = buffer;
    m_state.stride = stride;
    m_state.offset = offset;
    Write("SetVertexBuffer %u %u %u", static_cast<uint32_t>(buffer), stride, offset);
}

// Completes m_state with the draw's own values and stores a copy, so later Set calls do not alter
// earlier records. The record holds handles, not contents: vertex bytes overwritten after the draw
// are no longer the ones it used.
void RecordingDevice::Draw(GpuTopology topology, uint32_t count, uint32_t first)
{
    if (!m_keepLog) return;
    m_state.topology = topology;
    m_state.count = count;
    m_state.first = first;
    m_draws.push_back(m_state);
    Write("Draw %s %u %u", TopologyName(topology), count, first);
}

void RecordingDevice::ResizeSwapChain(int32_t width, int32_t height)
{
    // Kept so that CopyToWindow can compare texture sizes against it.
    m_swapWidth = width;
    m_swapHeight = height;
    Write("ResizeSwapChain %dx%d", width, height);
}

GpuPresentResult RecordingDevice::Present(int32_t syncInterval)
{
    Write("Present %d", syncInterval);
    // The result stays the same for every present until SetPresentResult changes it.
    return m_presentResult;
}
