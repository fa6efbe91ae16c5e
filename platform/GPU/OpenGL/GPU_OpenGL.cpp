#include "GPU/OpenGL/GPU_OpenGL.h"

#include <SDL.h>
#include <malloc.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "GPU/OpenGL/GPU_OpenGL_Functions.h"
#include "Window/Platform_Window.h"

using namespace glfn;

namespace {

// A table of objects by handle (index + 1) that reuses freed handles, so a
// run that keeps re-creating state objects does not grow.
template <class T>
class Table {
public:
    uint32_t Add(const T& item)
    {
        if (!m_free.empty()) {
            const uint32_t h = m_free.back();
            m_free.pop_back();
            m_items[h - 1] = item;
            m_live[h - 1] = true;
            return h;
        }
        m_items.push_back(item);
        m_live.push_back(true);
        return static_cast<uint32_t>(m_items.size());
    }
    T* Get(uint32_t h)
    {
        return h > 0 && h <= m_items.size() && m_live[h - 1] ? &m_items[h - 1] : nullptr;
    }
    bool Remove(uint32_t h)
    {
        if (!Get(h)) return false;
        m_live[h - 1] = false;
        m_items[h - 1] = T{};
        m_free.push_back(h);
        return true;
    }
    template <class F>
    void ForEach(F f)
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_live[i]) f(static_cast<uint32_t>(i + 1), m_items[i]);
    }

private:
    std::vector<T> m_items;
    std::vector<bool> m_live;
    std::vector<uint32_t> m_free;
};

// The pixel material block's first bytes (std140): fog enable at 0, alpha
// test enable at 16.
constexpr size_t kMaterialHead = 24;
// Mark the program key of a plain pixel shader and of its variant for white
// vertices (handles stay far below them).
constexpr uint32_t kPlainKey = 0x80000000u;
constexpr uint32_t kWhiteKey = 0x40000000u;

struct Buffer {
    GLuint id = 0;
    GLenum target = GL_ARRAY_BUFFER;
    size_t size = 0;
    bool dynamic = false;
    // A constant buffer's first bytes as last written (known once written).
    std::array<uint8_t, kMaterialHead> head{};
    bool headKnown = false;
};

struct Texture {
    GLuint texture = 0;       // single-sampled colour
    GLuint renderbuffer = 0;  // multisampled colour, or depth-stencil
    GpuTextureDesc desc;
    // A depth-stencil texture's clears made while it was not attached, owed
    // until it is.
    bool owesDepth = false, owesStencil = false;
    float depthValue = 1.0f;
    uint8_t stencilValue = 0;
};

struct Shader {
    GLuint id = 0;
    GLuint plainId = 0;  // a built-in pixel shader's variant without alpha test and fog
    GLuint whiteId = 0;  // the plain variant without the vertex colour (Textured only)
    bool vertex = false;
    bool user = false;    // a user pair's: inputs are attribute locations
    uint32_t inputs = 0;  // semantics (or, for a user shader, locations) a vertex shader reads
};

struct Layout {
    std::array<GpuElement, kGpuMaxElements> elements{};
    int32_t count = 0;
};

struct Program {
    GLuint id = 0;
    GLint flipLocation = -1;
    float flip = 0.0f;  // the value last set
};

struct Vao {
    GLuint id = 0;
    uint32_t stride = 0;
    uint32_t base = 0;  // offset modulo stride the pointers were set with
};

using FboKey = std::array<uint32_t, 5>;  // 4 colour targets, then depth

// The most vertices of one triangle-list draw call on a software
// rasteriser: llvmpipe turns the two triangles of an axis-aligned quad into
// one rectangle (drawn several times faster) only within the blocks of up to
// 4096 vertices it splits a draw into, and only while every block starts on
// a quad. A multiple of 6.
constexpr uint32_t kSoftwareDrawVertices = 4092;

uint32_t Bit(GpuSemantic s) { return 1u << static_cast<int>(s); }

uint32_t PairInputs(GpuBuiltinShader pair)
{
    const uint32_t pc = Bit(GpuSemantic::Position) | Bit(GpuSemantic::Colour);
    switch (pair) {
    case GpuBuiltinShader::Colour: return pc;
    case GpuBuiltinShader::Textured: return pc | Bit(GpuSemantic::TexCoord);
    default: return pc | Bit(GpuSemantic::TexCoord) | Bit(GpuSemantic::Normal);
    }
}

GLenum BlendFactor(uint8_t f)
{
    switch (f) {
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ZERO;
    }
}

GLenum Comparison(uint8_t f)
{
    static const GLenum k[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f >= 1 && f <= 8 ? k[f - 1] : GL_ALWAYS;
}

GLenum StencilOp(uint8_t op)
{
    // Direct3D's 4 saturates and 7 wraps; GL names them INCR and INCR_WRAP.
    static const GLenum k[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= 1 && op <= 8 ? k[op - 1] : GL_KEEP;
}

GLenum DrawMode(GpuTopology t)
{
    switch (t) {
    case GpuTopology::LineList: return GL_LINES;
    case GpuTopology::LineStrip: return GL_LINE_STRIP;
    case GpuTopology::TriangleList: return GL_TRIANGLES;
    case GpuTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    default: return GL_POINTS;
    }
}

struct TexFormat {
    GLenum internal, format, type;
};

bool FormatOf(GpuFormat f, TexFormat* out)
{
    switch (f) {
    case GpuFormat::RGBA8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
    case GpuFormat::BGRA4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
    case GpuFormat::R16F: *out = {GL_R16F, GL_RED, GL_HALF_FLOAT}; return true;
    case GpuFormat::R32F: *out = {GL_R32F, GL_RED, GL_FLOAT}; return true;
    default: return false;
    }
}

// Unpacking rows rowPitch bytes apart.
void SetUnpack(int32_t rowPitch, int32_t bpp, int32_t width)
{
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int32_t rowLength = bpp > 0 && rowPitch > 0 && rowPitch % bpp == 0 ? rowPitch / bpp : width;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength == width ? 0 : rowLength);
}

class OpenGLDevice final : public GpuDevice {
public:
    OpenGLDevice(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    ~OpenGLDevice() override;
    bool Start(const char** error);

    const GpuInfo& Info() const override { return m_info; }
    GpuBuffer CreateBuffer(GpuBufferKind kind, size_t bytes, bool dynamic, const void* initial) override;
    void DestroyBuffer(GpuBuffer buffer) override;
    void* Map(GpuBuffer buffer, GpuMap mode) override;
    void Unmap(GpuBuffer buffer) override;
    void Update(GpuBuffer buffer, const void* data, size_t bytes) override;
    GpuTexture CreateTexture(const GpuTextureDesc& desc, const void* pixels, int32_t rowPitch) override;
    void DestroyTexture(GpuTexture texture) override;
    void UpdateTexture(GpuTexture texture, int32_t x, int32_t y, int32_t width, int32_t height,
                       const void* pixels, int32_t rowPitch) override;
    void ResolveTexture(GpuTexture target, GpuTexture multisampled) override;
    bool CopyToWindow(GpuTexture texture) override;
    bool CopyTexture(GpuTexture destination, GpuTexture source) override;
    bool ReadPixels(GpuTexture texture, int32_t x, int32_t y, int32_t width, int32_t height,
                    void* out) override;
    void SetRenderTargets(const GpuTexture* colours, int32_t count, GpuTexture depth) override;
    void ClearColour(const float rgba[4]) override;
    void ClearDepthStencil(bool depth, float value, bool stencil, uint8_t stencilValue) override;
    void SetViewport(const GpuViewport& viewport) override;
    void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    GpuBlendState CreateBlendState(const GpuBlendDesc& d) override
    {
        return static_cast<GpuBlendState>(m_blends.Add(d));
    }
    GpuDepthStencilState CreateDepthStencilState(const GpuDepthStencilDesc& d) override
    {
        return static_cast<GpuDepthStencilState>(m_depthStencils.Add(d));
    }
    GpuRasterizerState CreateRasterizerState(const GpuRasterizerDesc& d) override
    {
        return static_cast<GpuRasterizerState>(m_rasterizers.Add(d));
    }
    GpuSampler CreateSampler(const GpuSamplerDesc& desc) override;
    void DestroyBlendState(GpuBlendState s) override { m_blends.Remove(static_cast<uint32_t>(s)); }
    void DestroyDepthStencilState(GpuDepthStencilState s) override
    {
        m_depthStencils.Remove(static_cast<uint32_t>(s));
    }
    void DestroyRasterizerState(GpuRasterizerState s) override { m_rasterizers.Remove(static_cast<uint32_t>(s)); }
    void DestroySampler(GpuSampler sampler) override;
    void SetBlendState(GpuBlendState s) override;
    void SetDepthStencilState(GpuDepthStencilState s, uint8_t ref) override;
    void SetRasterizerState(GpuRasterizerState s) override;
    void SetSampler(int32_t stage, GpuSampler sampler) override;
    void SetTexture(int32_t stage, GpuTexture texture) override;
    bool CreateBuiltinShaders(GpuBuiltinShader pair, GpuShader* vertex, GpuShader* pixel) override;
    GpuUserShaderResult CreateUserShaders(const GpuUserShaderDesc& desc, GpuShader* vertex, GpuShader* pixel,
                                          char* message, size_t messageSize) override;
    void DestroyShader(GpuShader shader) override;
    GpuLayout CreateInputLayout(const GpuElement* elements, int32_t count, GpuShader vs) override;
    void DestroyInputLayout(GpuLayout layout) override;
    void SetShaders(GpuShader vertex, GpuShader pixel) override;
    void SetConstantBuffer(GpuStage stage, int32_t slot, GpuBuffer buffer) override;
    void SetInputLayout(GpuLayout layout) override { m_layout = static_cast<uint32_t>(layout); }
    void SetVertexBuffer(GpuBuffer buffer, uint32_t stride, uint32_t offset) override
    {
        m_vertexBuffer = static_cast<uint32_t>(buffer);
        m_stride = stride;
        m_offset = offset;
    }
    void Draw(GpuTopology topology, uint32_t count, uint32_t first) override;
    void HintWhiteVertices() override { m_whiteNext = true; }
    void ResizeSwapChain(int32_t width, int32_t height) override;
    GpuPresentResult Present(int32_t syncInterval) override;
    void Flush() override { glFlush(); }

private:
    GLuint FramebufferFor(const FboKey& key);
    void ForgetFramebuffersWith(uint32_t texture);
    void BindTextureUnit(int32_t unit, GLuint id);
    void ApplyViewportAndScissor();
    void AttachDepthIfTested();
    void ApplyStates();
    Program* ProgramFor(uint32_t vs, uint32_t ps, bool plain, bool white);
    bool PlainPixelShader();
    int32_t TargetHeight() const { return m_targetHeight; }

    SDL_Window* m_window;
    SDL_GLContext m_context;
    GpuInfo m_info;
    std::string m_vendor, m_renderer;

    Table<Buffer> m_buffers;
    Table<Texture> m_textures;
    Table<Shader> m_shaders;
    Table<Layout> m_layouts;
    Table<GpuBlendDesc> m_blends;
    Table<GpuDepthStencilDesc> m_depthStencils;
    Table<GpuRasterizerDesc> m_rasterizers;
    Table<GLuint> m_samplers;
    std::map<uint64_t, Program> m_programs;
    std::map<uint64_t, Vao> m_vaos;
    std::map<FboKey, GLuint> m_fbos;

    // The bound targets.
    FboKey m_targets{};
    GLuint m_fbo = 0;
    bool m_onWindow = true;
    // Whether the bound framebuffer holds m_targets' depth-stencil texture:
    // it is left out until a draw tests depth or stencil (llvmpipe draws
    // much faster into a target without one; a draw that tests neither
    // never reads or writes it).
    bool m_depthAttached = false;
    int32_t m_targetHeight = 0;
    int32_t m_swapWidth = 0, m_swapHeight = 0;
    GpuViewport m_viewport;
    int32_t m_scissor[4] = {0, 0, 0, 0};

    // The requested states, and what GL holds now.
    uint32_t m_blend = 0, m_depthStencil = 0, m_rasterizer = 0;
    uint8_t m_stencilRef = 0;
    struct Applied {
        bool valid = false;
        GpuBlendDesc blend;
        GpuDepthStencilDesc depthStencil;
        GpuRasterizerDesc rasterizer;
        uint8_t stencilRef = 0;
        bool frontClockwise = false;
    } m_applied;

    uint32_t m_vs = 0, m_ps = 0;
    uint32_t m_psMaterial = 0;  // the buffer at pixel constant slot 0
    GLuint m_program = 0;
    uint32_t m_layout = 0, m_vertexBuffer = 0, m_stride = 0, m_offset = 0;
    bool m_whiteNext = false;  // the next draw's vertices are all opaque white
    GLuint m_boundTexture[8] = {};
    GLuint m_boundSampler[8] = {};
    int32_t m_activeUnit = -1;
    int32_t m_swapInterval = -1;
};

bool OpenGLDevice::Start(const char** error)
{
    const char* missing = nullptr;
    if (!Load(&missing)) {
        if (error) *error = missing;
        return false;
    }
    const GLubyte* vendor = glGetString(GL_VENDOR);
    const GLubyte* renderer = glGetString(GL_RENDERER);
    m_vendor = vendor ? reinterpret_cast<const char*>(vendor) : "";
    m_renderer = renderer ? reinterpret_cast<const char*>(renderer) : "";
    m_info.vendor = m_vendor.c_str();
    m_info.renderer = m_renderer.c_str();
    m_info.software = m_renderer.find("llvmpipe") != std::string::npos ||
                      m_renderer.find("softpipe") != std::string::npos ||
                      m_renderer.find("Software") != std::string::npos;
    if (m_info.software) {
        // The software rasteriser takes its vertex and bin memory from the C
        // heap and frees it after every frame; kept in the heap rather than
        // handed back to the system, it is not faulted in anew each frame.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
    }
    GLint value = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &value);
    m_info.maxSamples = value > 0 ? value : 1;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    m_info.maxTextureSize = value;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    m_swapWidth = w;
    m_swapHeight = h;
    m_targetHeight = h;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_SCISSOR_TEST);
    glBlendEquation(GL_FUNC_ADD);
    glBlendColor(0, 0, 0, 0);
    return true;
}

OpenGLDevice::~OpenGLDevice()
{
    SDL_GL_MakeCurrent(m_window, m_context);
    if (glDeleteBuffers) {
        m_buffers.ForEach([](uint32_t, Buffer& b) { glDeleteBuffers(1, &b.id); });
        m_textures.ForEach([](uint32_t, Texture& t) {
            if (t.texture) glDeleteTextures(1, &t.texture);
            if (t.renderbuffer) glDeleteRenderbuffers(1, &t.renderbuffer);
        });
        m_shaders.ForEach([](uint32_t, Shader& s) { glDeleteShader(s.id); });
        m_samplers.ForEach([](uint32_t, GLuint& s) { glDeleteSamplers(1, &s); });
        for (auto& [key, p] : m_programs) glDeleteProgram(p.id);
        for (auto& [key, v] : m_vaos) glDeleteVertexArrays(1, &v.id);
        for (auto& [key, f] : m_fbos) glDeleteFramebuffers(1, &f);
    }
    SDL_GL_DeleteContext(m_context);
}

// ---- buffers -----------------------------------------------------------------------

GpuBuffer OpenGLDevice::CreateBuffer(GpuBufferKind kind, size_t bytes, bool dynamic, const void* initial)
{
    if (bytes == 0) return GpuBuffer::None;
    Buffer b;
    b.target = kind == GpuBufferKind::Vertex ? GL_ARRAY_BUFFER : GL_UNIFORM_BUFFER;
    b.size = bytes;
    b.dynamic = dynamic;
    glGenBuffers(1, &b.id);
    glBindBuffer(b.target, b.id);
    glBufferData(b.target, static_cast<GLsizeiptr>(bytes), initial, dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &b.id);
        return GpuBuffer::None;
    }
    if (initial && b.target == GL_UNIFORM_BUFFER && bytes >= kMaterialHead) {
        memcpy(b.head.data(), initial, kMaterialHead);
        b.headKnown = true;
    }
    return static_cast<GpuBuffer>(m_buffers.Add(b));
}

void OpenGLDevice::DestroyBuffer(GpuBuffer buffer)
{
    const uint32_t h = static_cast<uint32_t>(buffer);
    Buffer* b = m_buffers.Get(h);
    if (!b) return;
    if (m_psMaterial == h) m_psMaterial = 0;
    glDeleteBuffers(1, &b->id);
    for (auto it = m_vaos.begin(); it != m_vaos.end();) {
        if (static_cast<uint32_t>(it->first) == h) {
            glDeleteVertexArrays(1, &it->second.id);
            it = m_vaos.erase(it);
        } else {
            ++it;
        }
    }
    if (m_vertexBuffer == h) m_vertexBuffer = 0;
    m_buffers.Remove(h);
}

void* OpenGLDevice::Map(GpuBuffer buffer, GpuMap mode)
{
    Buffer* b = m_buffers.Get(static_cast<uint32_t>(buffer));
    if (!b || !b->dynamic) return nullptr;
    glBindBuffer(b->target, b->id);
    if (mode == GpuMap::Discard && m_info.software) {
        // llvmpipe waits for every queued draw that reads a buffer mapped
        // for discarding; fresh storage (the old one stays with those draws)
        // is written at once.
        glBufferData(b->target, static_cast<GLsizeiptr>(b->size), nullptr, GL_STREAM_DRAW);
        return glMapBufferRange(b->target, 0, static_cast<GLsizeiptr>(b->size),
                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    }
    // No-overwrite writes only bytes no queued draw reads, so nothing needs to wait.
    const GLbitfield access =
        GL_MAP_WRITE_BIT | (mode == GpuMap::Discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
    return glMapBufferRange(b->target, 0, static_cast<GLsizeiptr>(b->size), access);
}

void OpenGLDevice::Unmap(GpuBuffer buffer)
{
    Buffer* b = m_buffers.Get(static_cast<uint32_t>(buffer));
    if (!b) return;
    glBindBuffer(b->target, b->id);
    glUnmapBuffer(b->target);
}

void OpenGLDevice::Update(GpuBuffer buffer, const void* data, size_t bytes)
{
    Buffer* b = m_buffers.Get(static_cast<uint32_t>(buffer));
    if (!b || !data) return;
    glBindBuffer(b->target, b->id);
    glBufferSubData(b->target, 0, static_cast<GLsizeiptr>(bytes < b->size ? bytes : b->size), data);
    if (b->target == GL_UNIFORM_BUFFER && bytes >= kMaterialHead && b->size >= kMaterialHead) {
        memcpy(b->head.data(), data, kMaterialHead);
        b->headKnown = true;
    }
}

// ---- textures -----------------------------------------------------------------------

void OpenGLDevice::BindTextureUnit(int32_t unit, GLuint id)
{
    if (m_activeUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        m_activeUnit = unit;
    }
    if (m_boundTexture[unit] != id) {
        glBindTexture(GL_TEXTURE_2D, id);
        m_boundTexture[unit] = id;
    }
}

GpuTexture OpenGLDevice::CreateTexture(const GpuTextureDesc& desc, const void* pixels, int32_t rowPitch)
{
    if (desc.width <= 0 || desc.height <= 0 || desc.width > m_info.maxTextureSize ||
        desc.height > m_info.maxTextureSize || desc.samples < 1 || desc.samples > m_info.maxSamples)
        return GpuTexture::None;
    while (glGetError() != GL_NO_ERROR) {
    }
    Texture t;
    t.desc = desc;
    if (desc.format == GpuFormat::D24S8 || desc.samples > 1) {
        TexFormat f{GL_DEPTH24_STENCIL8, 0, 0};
        if (desc.format != GpuFormat::D24S8 && !FormatOf(desc.format, &f)) return GpuTexture::None;
        glGenRenderbuffers(1, &t.renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, t.renderbuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, desc.samples > 1 ? desc.samples : 0, f.internal,
                                         desc.width, desc.height);
    } else {
        TexFormat f;
        if (!FormatOf(desc.format, &f)) return GpuTexture::None;
        // Made on unit 0 and unit 0's binding put back: making a texture
        // never changes what a stage samples.
        const GLuint previous = m_boundTexture[0];
        glGenTextures(1, &t.texture);
        BindTextureUnit(0, t.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const int32_t bpp = GpuFormat_Bytes(desc.format);
        SetUnpack(rowPitch, bpp, desc.width);
        if (desc.format == GpuFormat::RGBA8) {
            // Stored in the window's byte order (Mesa keeps an unsized RGBA
            // texture in the order of the pixels it is made from): the
            // software rasteriser copies such a target onto the window
            // several times faster, and samples such a texture in its fast
            // paths (about twice as fast with linear filtering). The texels
            // and what reading them gives are the same either way.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, desc.width, desc.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            if (pixels)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, desc.width, desc.height, f.format, f.type, pixels);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), desc.width, desc.height, 0, f.format,
                         f.type, pixels);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        BindTextureUnit(0, previous);
    }
    if (glGetError() != GL_NO_ERROR) {
        if (t.texture) glDeleteTextures(1, &t.texture);
        if (t.renderbuffer) glDeleteRenderbuffers(1, &t.renderbuffer);
        for (GLuint& b : m_boundTexture)
            if (b == t.texture) b = 0;
        return GpuTexture::None;
    }
    return static_cast<GpuTexture>(m_textures.Add(t));
}

void OpenGLDevice::ForgetFramebuffersWith(uint32_t texture)
{
    bool current = false;
    for (auto it = m_fbos.begin(); it != m_fbos.end();) {
        bool holds = false;
        for (uint32_t h : it->first) holds = holds || h == texture;
        if (holds) {
            current = current || it->second == m_fbo;
            glDeleteFramebuffers(1, &it->second);
            it = m_fbos.erase(it);
        } else {
            ++it;
        }
    }
    for (uint32_t h : m_targets) current = current || h == texture;
    if (current) SetRenderTargets(nullptr, 0, GpuTexture::None);
}

void OpenGLDevice::DestroyTexture(GpuTexture texture)
{
    const uint32_t h = static_cast<uint32_t>(texture);
    Texture* t = m_textures.Get(h);
    if (!t) return;
    ForgetFramebuffersWith(h);
    if (t->texture) {
        glDeleteTextures(1, &t->texture);
        for (GLuint& b : m_boundTexture)
            if (b == t->texture) b = 0;
    }
    if (t->renderbuffer) glDeleteRenderbuffers(1, &t->renderbuffer);
    m_textures.Remove(h);
}

void OpenGLDevice::UpdateTexture(GpuTexture texture, int32_t x, int32_t y, int32_t width, int32_t height,
                                 const void* pixels, int32_t rowPitch)
{
    Texture* t = m_textures.Get(static_cast<uint32_t>(texture));
    TexFormat f;
    if (!t || !t->texture || !pixels || !FormatOf(t->desc.format, &f)) return;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > t->desc.width || y + height > t->desc.height)
        return;
    const GLuint previous = m_boundTexture[0];
    BindTextureUnit(0, t->texture);
    SetUnpack(rowPitch, GpuFormat_Bytes(t->desc.format), width);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, f.format, f.type, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    BindTextureUnit(0, previous);
}

GLuint OpenGLDevice::FramebufferFor(const FboKey& key)
{
    auto it = m_fbos.find(key);
    if (it != m_fbos.end()) return it->second;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum buffers[4];
    int32_t n = 0;
    for (int32_t i = 0; i < 4; ++i) {
        Texture* t = m_textures.Get(key[i]);
        if (!t) continue;
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        if (t->texture) glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, t->texture, 0);
        else glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, t->renderbuffer);
        buffers[n++] = attachment;
    }
    if (Texture* d = m_textures.Get(key[4]))
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, d->renderbuffer);
    if (n > 0) {
        glDrawBuffers(n, buffers);
        glReadBuffer(buffers[0]);
    } else {
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_fbos.emplace(key, fbo);
    return fbo;
}

void OpenGLDevice::ResolveTexture(GpuTexture target, GpuTexture multisampled)
{
    Texture* dst = m_textures.Get(static_cast<uint32_t>(target));
    Texture* src = m_textures.Get(static_cast<uint32_t>(multisampled));
    if (!dst || !src || !dst->texture || src->desc.width != dst->desc.width ||
        src->desc.height != dst->desc.height)
        return;
    const GLuint read = FramebufferFor(FboKey{static_cast<uint32_t>(multisampled), 0, 0, 0, 0});
    const GLuint draw = FramebufferFor(FboKey{static_cast<uint32_t>(target), 0, 0, 0, 0});
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, src->desc.width, src->desc.height, 0, 0, dst->desc.width, dst->desc.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_applied.valid = false;
}

bool OpenGLDevice::CopyTexture(GpuTexture destination, GpuTexture source)
{
    Texture* src = m_textures.Get(static_cast<uint32_t>(source));
    Texture* dst = m_textures.Get(static_cast<uint32_t>(destination));
    if (!src || !dst || src == dst || !src->texture || !dst->texture || src->desc.format != GpuFormat::RGBA8 ||
        dst->desc.format != GpuFormat::RGBA8 || src->desc.samples > 1 || dst->desc.samples > 1 ||
        !src->desc.renderTarget || !dst->desc.renderTarget || src->desc.width != dst->desc.width ||
        src->desc.height != dst->desc.height)
        return false;
    // Both store rows top first: a straight blit.
    const int32_t w = src->desc.width, h = src->desc.height;
    // Both looked up before either is bound: making one binds and unbinds it.
    const GLuint read = FramebufferFor(FboKey{static_cast<uint32_t>(source), 0, 0, 0, 0});
    const GLuint draw = FramebufferFor(FboKey{static_cast<uint32_t>(destination), 0, 0, 0, 0});
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_applied.valid = false;
    return true;
}

bool OpenGLDevice::CopyToWindow(GpuTexture texture)
{
    Texture* src = m_textures.Get(static_cast<uint32_t>(texture));
    if (!src || !src->texture || src->desc.format != GpuFormat::RGBA8 || src->desc.samples > 1 ||
        src->desc.width != m_swapWidth || src->desc.height != m_swapHeight)
        return false;
    // A blit, not a drawn quad: nothing of the render state takes part.
    // Off-screen rows are stored top first, the window's bottom up: the copy
    // turns them.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, FramebufferFor(FboKey{static_cast<uint32_t>(texture), 0, 0, 0, 0}));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(0, 0, m_swapWidth, m_swapHeight, 0, m_swapHeight, m_swapWidth, 0, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_applied.valid = false;
    return true;
}

bool OpenGLDevice::ReadPixels(GpuTexture texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out)
{
    if (!out || width <= 0 || height <= 0 || x < 0 || y < 0) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (texture == GpuTexture::None) {
        if (x + width > m_swapWidth || y + height > m_swapHeight) return false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(x, m_swapHeight - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        // GL's rows run bottom up here: turn them top first.
        auto* rows = static_cast<uint8_t*>(out);
        const size_t pitch = static_cast<size_t>(width) * 4;
        std::vector<uint8_t> line(pitch);
        for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            memcpy(line.data(), rows + top * pitch, pitch);
            memcpy(rows + top * pitch, rows + bottom * pitch, pitch);
            memcpy(rows + bottom * pitch, line.data(), pitch);
        }
    } else {
        Texture* t = m_textures.Get(static_cast<uint32_t>(texture));
        if (!t || !t->texture || t->desc.format != GpuFormat::RGBA8 || x + width > t->desc.width ||
            y + height > t->desc.height)
            return false;
        // Off-screen rows are stored top first already.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, FramebufferFor(FboKey{static_cast<uint32_t>(texture), 0, 0, 0, 0}));
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    return glGetError() == GL_NO_ERROR;
}

// ---- targets, viewport, clears --------------------------------------------------------

void OpenGLDevice::SetRenderTargets(const GpuTexture* colours, int32_t count, GpuTexture depth)
{
    FboKey key{};
    int32_t height = 0;
    for (int32_t i = 0; i < count && i < 4; ++i) {
        key[i] = colours ? static_cast<uint32_t>(colours[i]) : 0;
        if (Texture* t = m_textures.Get(key[i]); t && height == 0) height = t->desc.height;
    }
    const bool colour = height != 0;
    key[4] = static_cast<uint32_t>(depth);
    if (Texture* d = m_textures.Get(key[4]); d && height == 0) height = d->desc.height;
    const bool window = height == 0;
    m_targets = key;
    // A depth-only target keeps its texture attached: there is nothing else to draw into.
    m_depthAttached = !window && !colour;
    FboKey bound = key;
    if (!m_depthAttached) bound[4] = 0;
    m_fbo = window ? 0 : FramebufferFor(bound);
    m_onWindow = window;
    m_targetHeight = window ? m_swapHeight : height;
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    ApplyViewportAndScissor();
}

void OpenGLDevice::ApplyViewportAndScissor()
{
    const GpuViewport& v = m_viewport;
    const int32_t x = static_cast<int32_t>(v.x), y = static_cast<int32_t>(v.y);
    const int32_t w = static_cast<int32_t>(v.width), h = static_cast<int32_t>(v.height);
    glViewport(x, m_onWindow ? m_targetHeight - y - h : y, w, h);
    glDepthRange(v.minDepth, v.maxDepth);
    const int32_t sw = m_scissor[2] - m_scissor[0], sh = m_scissor[3] - m_scissor[1];
    glScissor(m_scissor[0], m_onWindow ? m_targetHeight - m_scissor[3] : m_scissor[1], sw > 0 ? sw : 0,
              sh > 0 ? sh : 0);
}

void OpenGLDevice::SetViewport(const GpuViewport& viewport)
{
    m_viewport = viewport;
    ApplyViewportAndScissor();
}

void OpenGLDevice::SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    m_scissor[0] = left;
    m_scissor[1] = top;
    m_scissor[2] = right;
    m_scissor[3] = bottom;
    ApplyViewportAndScissor();
}

void OpenGLDevice::ClearColour(const float rgba[4])
{
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    m_applied.valid = false;
}

void OpenGLDevice::ClearDepthStencil(bool depth, float value, bool stencil, uint8_t stencilValue)
{
    if (Texture* d = m_onWindow || m_depthAttached ? nullptr : m_textures.Get(m_targets[4])) {
        if (depth) {
            d->owesDepth = true;
            d->depthValue = value;
        }
        if (stencil) {
            d->owesStencil = true;
            d->stencilValue = stencilValue;
        }
        return;
    }
    GLbitfield mask = 0;
    glDisable(GL_SCISSOR_TEST);
    if (depth) {
        glDepthMask(GL_TRUE);
        glClearDepth(value);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencil) {
        glStencilMask(0xFF);
        glClearStencil(stencilValue);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask) glClear(mask);
    m_applied.valid = false;
}

void OpenGLDevice::AttachDepthIfTested()
{
    if (m_depthAttached || m_onWindow) return;
    Texture* d = m_textures.Get(m_targets[4]);
    if (!d) return;
    // No state set means the defaults, which test depth.
    const GpuDepthStencilDesc* s = m_depthStencils.Get(m_depthStencil);
    if (s && !s->depthEnable && !s->stencilEnable) return;
    // Attached for as long as these targets stay bound: switching back and
    // forth would make llvmpipe start a new scene each time.
    m_fbo = FramebufferFor(m_targets);
    m_depthAttached = true;
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    if (d->owesDepth || d->owesStencil) {
        const bool depth = d->owesDepth, stencil = d->owesStencil;
        d->owesDepth = d->owesStencil = false;
        ClearDepthStencil(depth, d->depthValue, stencil, d->stencilValue);
    }
}

// ---- states ---------------------------------------------------------------------------

GpuSampler OpenGLDevice::CreateSampler(const GpuSamplerDesc& d)
{
    GLuint s = 0;
    glGenSamplers(1, &s);
    // Textures have one level: the filters never name mip levels.
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, d.minPoint ? GL_NEAREST : GL_LINEAR);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, d.magPoint ? GL_NEAREST : GL_LINEAR);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, d.clampU ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, d.clampV ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    return static_cast<GpuSampler>(m_samplers.Add(s));
}

void OpenGLDevice::DestroySampler(GpuSampler sampler)
{
    GLuint* s = m_samplers.Get(static_cast<uint32_t>(sampler));
    if (!s) return;
    for (int i = 0; i < 8; ++i)
        if (m_boundSampler[i] == *s) {
            glBindSampler(static_cast<GLuint>(i), 0);
            m_boundSampler[i] = 0;
        }
    glDeleteSamplers(1, s);
    m_samplers.Remove(static_cast<uint32_t>(sampler));
}

void OpenGLDevice::SetBlendState(GpuBlendState s) { m_blend = static_cast<uint32_t>(s); }
void OpenGLDevice::SetDepthStencilState(GpuDepthStencilState s, uint8_t ref)
{
    m_depthStencil = static_cast<uint32_t>(s);
    m_stencilRef = ref;
}
void OpenGLDevice::SetRasterizerState(GpuRasterizerState s) { m_rasterizer = static_cast<uint32_t>(s); }

void OpenGLDevice::SetSampler(int32_t stage, GpuSampler sampler)
{
    if (stage < 0 || stage > 7) return;
    const GLuint* s = m_samplers.Get(static_cast<uint32_t>(sampler));
    const GLuint id = s ? *s : 0;
    if (m_boundSampler[stage] == id) return;
    glBindSampler(static_cast<GLuint>(stage), id);
    m_boundSampler[stage] = id;
}

void OpenGLDevice::SetTexture(int32_t stage, GpuTexture texture)
{
    if (stage < 0 || stage > 7) return;
    const Texture* t = m_textures.Get(static_cast<uint32_t>(texture));
    BindTextureUnit(stage, t ? t->texture : 0);
}

void OpenGLDevice::ApplyStates()
{
    static const GpuBlendDesc kDefaultBlend{};
    static const GpuDepthStencilDesc kDefaultDepth{};
    static const GpuRasterizerDesc kDefaultRaster{false, GpuCull::Back, false};
    const GpuBlendDesc* b = m_blends.Get(m_blend);
    const GpuDepthStencilDesc* d = m_depthStencils.Get(m_depthStencil);
    const GpuRasterizerDesc* r = m_rasterizers.Get(m_rasterizer);
    if (!b) b = &kDefaultBlend;
    if (!d) d = &kDefaultDepth;
    if (!r) r = &kDefaultRaster;
    Applied& a = m_applied;
    const bool all = !a.valid;

    if (all || b->enable != a.blend.enable) b->enable ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if (all || b->srcColour != a.blend.srcColour || b->dstColour != a.blend.dstColour ||
        b->srcAlpha != a.blend.srcAlpha || b->dstAlpha != a.blend.dstAlpha)
        glBlendFuncSeparate(BlendFactor(b->srcColour), BlendFactor(b->dstColour), BlendFactor(b->srcAlpha),
                            BlendFactor(b->dstAlpha));
    if (all || b->writeMask != a.blend.writeMask)
        glColorMask((b->writeMask & 1) != 0, (b->writeMask & 2) != 0, (b->writeMask & 4) != 0,
                    (b->writeMask & 8) != 0);
    a.blend = *b;

    if (all || d->depthEnable != a.depthStencil.depthEnable)
        d->depthEnable ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if (all || d->depthWrite != a.depthStencil.depthWrite) glDepthMask(d->depthWrite ? GL_TRUE : GL_FALSE);
    if (all || d->depthFunc != a.depthStencil.depthFunc) glDepthFunc(Comparison(d->depthFunc));
    if (all || d->stencilEnable != a.depthStencil.stencilEnable)
        d->stencilEnable ? glEnable(GL_STENCIL_TEST) : glDisable(GL_STENCIL_TEST);
    if (all || d->stencilFunc != a.depthStencil.stencilFunc || d->stencilReadMask != a.depthStencil.stencilReadMask ||
        m_stencilRef != a.stencilRef)
        glStencilFunc(Comparison(d->stencilFunc), m_stencilRef, d->stencilReadMask);
    if (all || d->stencilFail != a.depthStencil.stencilFail || d->stencilDepthFail != a.depthStencil.stencilDepthFail ||
        d->stencilPass != a.depthStencil.stencilPass)
        glStencilOp(StencilOp(d->stencilFail), StencilOp(d->stencilDepthFail), StencilOp(d->stencilPass));
    if (all || d->stencilWriteMask != a.depthStencil.stencilWriteMask) glStencilMask(d->stencilWriteMask);
    a.depthStencil = *d;
    a.stencilRef = m_stencilRef;

    if (all || r->wireframe != a.rasterizer.wireframe)
        glPolygonMode(GL_FRONT_AND_BACK, r->wireframe ? GL_LINE : GL_FILL);
    if (all || r->cull != a.rasterizer.cull) {
        if (r->cull == GpuCull::None) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(r->cull == GpuCull::Front ? GL_FRONT : GL_BACK);
        }
    }
    // Clockwise on the target is front; the off-screen y flip mirrors the winding.
    const bool frontClockwise = m_onWindow;
    if (all || frontClockwise != a.frontClockwise) glFrontFace(frontClockwise ? GL_CW : GL_CCW);
    a.frontClockwise = frontClockwise;
    // Clears switch the scissor off; it is set again for every draw that follows one.
    if (all || r->scissor != a.rasterizer.scissor)
        r->scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    a.rasterizer = *r;
    a.valid = true;
}

// ---- shaders and drawing -----------------------------------------------------------------

bool OpenGLDevice::CreateBuiltinShaders(GpuBuiltinShader pair, GpuShader* vertex, GpuShader* pixel)
{
    *vertex = GpuShader::None;
    *pixel = GpuShader::None;
    GLuint ids[2] = {0, 0};
    const char* sources[2] = {GPU_GL_VertexSource(static_cast<int>(pair)),
                              GPU_GL_PixelSource(static_cast<int>(pair))};
    for (int i = 0; i < 2; ++i) {
        ids[i] = glCreateShader(i == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        glShaderSource(ids[i], 1, &sources[i], nullptr);
        glCompileShader(ids[i]);
        GLint ok = 0;
        glGetShaderiv(ids[i], GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetShaderInfoLog(ids[i], sizeof(log), nullptr, log);
            SDL_Log("GLSL compile failed (built-in pair %d): %s", static_cast<int>(pair), log);
            glDeleteShader(ids[0]);
            if (ids[1]) glDeleteShader(ids[1]);
            return false;
        }
    }
    Shader vs;
    vs.id = ids[0];
    vs.vertex = true;
    vs.inputs = PairInputs(pair);
    Shader ps;
    ps.id = ids[1];
    // The variant is an optimisation only: without it the full shader draws.
    const char* plain = GPU_GL_PlainPixelSource(static_cast<int>(pair));
    ps.plainId = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(ps.plainId, 1, &plain, nullptr);
    glCompileShader(ps.plainId);
    GLint plainOk = 0;
    glGetShaderiv(ps.plainId, GL_COMPILE_STATUS, &plainOk);
    if (!plainOk) {
        glDeleteShader(ps.plainId);
        ps.plainId = 0;
    }
    if (const char* white = ps.plainId ? GPU_GL_WhitePixelSource(static_cast<int>(pair)) : nullptr) {
        ps.whiteId = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(ps.whiteId, 1, &white, nullptr);
        glCompileShader(ps.whiteId);
        GLint whiteOk = 0;
        glGetShaderiv(ps.whiteId, GL_COMPILE_STATUS, &whiteOk);
        if (!whiteOk) {
            glDeleteShader(ps.whiteId);
            ps.whiteId = 0;
        }
    }
    *vertex = static_cast<GpuShader>(m_shaders.Add(vs));
    *pixel = static_cast<GpuShader>(m_shaders.Add(ps));
    return true;
}

GpuUserShaderResult OpenGLDevice::CreateUserShaders(const GpuUserShaderDesc& desc, GpuShader* vertex,
                                                    GpuShader* pixel, char* message, size_t messageSize)
{
    *vertex = GpuShader::None;
    *pixel = GpuShader::None;
    GlUserProgram built;
    const GpuUserShaderResult result = GPU_GL_BuildUserProgram(desc, m_program, &built, message, messageSize);
    if (result != GpuUserShaderResult::Ok) return result;
    Shader vs;
    vs.id = built.vertex;
    vs.vertex = true;
    vs.user = true;
    const int32_t inputs = desc.attributeCount < kGpuMaxElements ? desc.attributeCount : kGpuMaxElements;
    vs.inputs = inputs > 0 ? (1u << inputs) - 1u : 0u;
    Shader ps;
    ps.id = built.pixel;
    ps.user = true;
    const uint32_t vh = m_shaders.Add(vs);
    const uint32_t ph = m_shaders.Add(ps);
    Program p;
    p.id = built.program;
    p.flipLocation = built.flipLocation;
    m_programs[(static_cast<uint64_t>(vh) << 32) | ph] = p;
    *vertex = static_cast<GpuShader>(vh);
    *pixel = static_cast<GpuShader>(ph);
    return GpuUserShaderResult::Ok;
}

void OpenGLDevice::DestroyShader(GpuShader shader)
{
    const uint32_t h = static_cast<uint32_t>(shader);
    Shader* s = m_shaders.Get(h);
    if (!s) return;
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        if (static_cast<uint32_t>(it->first >> 32) == h ||
            (static_cast<uint32_t>(it->first) & ~(kPlainKey | kWhiteKey)) == h) {
            if (m_program == it->second.id) {
                glUseProgram(0);
                m_program = 0;
            }
            glDeleteProgram(it->second.id);
            it = m_programs.erase(it);
        } else {
            ++it;
        }
    }
    glDeleteShader(s->id);
    if (s->plainId) glDeleteShader(s->plainId);
    if (s->whiteId) glDeleteShader(s->whiteId);
    m_shaders.Remove(h);
}

GpuLayout OpenGLDevice::CreateInputLayout(const GpuElement* elements, int32_t count, GpuShader vs)
{
    const Shader* s = m_shaders.Get(static_cast<uint32_t>(vs));
    if (!s || !s->vertex || !elements || count <= 0 || count > kGpuMaxElements) return GpuLayout::None;
    Layout l;
    uint32_t given = 0;
    for (int32_t i = 0; i < count; ++i) {
        l.elements[static_cast<size_t>(i)] = elements[i];
        if (!s->user) given |= Bit(elements[i].semantic);
        else if (elements[i].location >= 0 && elements[i].location < kGpuMaxElements) given |= 1u << elements[i].location;
    }
    if ((s->inputs & ~given) != 0) return GpuLayout::None;
    l.count = count;
    return static_cast<GpuLayout>(m_layouts.Add(l));
}

void OpenGLDevice::DestroyInputLayout(GpuLayout layout)
{
    const uint32_t h = static_cast<uint32_t>(layout);
    if (!m_layouts.Get(h)) return;
    for (auto it = m_vaos.begin(); it != m_vaos.end();) {
        if (static_cast<uint32_t>(it->first >> 32) == h) {
            glDeleteVertexArrays(1, &it->second.id);
            it = m_vaos.erase(it);
        } else {
            ++it;
        }
    }
    if (m_layout == h) m_layout = 0;
    m_layouts.Remove(h);
}

void OpenGLDevice::SetShaders(GpuShader vertex, GpuShader pixel)
{
    m_vs = static_cast<uint32_t>(vertex);
    m_ps = static_cast<uint32_t>(pixel);
}

bool OpenGLDevice::PlainPixelShader()
{
    const Shader* ps = m_shaders.Get(m_ps);
    if (!ps || !ps->plainId) return false;
    const Buffer* material = m_buffers.Get(m_psMaterial);
    if (!material || !material->headKnown) return false;
    int32_t fog = 0, alphaTest = 0;
    memcpy(&fog, material->head.data(), 4);
    memcpy(&alphaTest, material->head.data() + 16, 4);
    return fog == 0 && alphaTest == 0;
}

Program* OpenGLDevice::ProgramFor(uint32_t vsHandle, uint32_t psHandle, bool plain, bool white)
{
    const Shader* ps = m_shaders.Get(psHandle);
    white = white && plain && ps && ps->whiteId;
    const uint64_t key =
        (static_cast<uint64_t>(vsHandle) << 32) | psHandle | (plain ? kPlainKey : 0u) | (white ? kWhiteKey : 0u);
    auto it = m_programs.find(key);
    if (it != m_programs.end()) return &it->second;
    const Shader* vs = m_shaders.Get(vsHandle);
    if (!vs || !ps || !vs->vertex || ps->vertex) return nullptr;
    Program p;
    p.id = glCreateProgram();
    glAttachShader(p.id, vs->id);
    glAttachShader(p.id, white ? ps->whiteId : plain && ps->plainId ? ps->plainId : ps->id);
    glLinkProgram(p.id);
    GLint ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p.id, sizeof(log), nullptr, log);
        SDL_Log("GLSL link failed: %s", log);
        glDeleteProgram(p.id);
        return nullptr;
    }
    // Vertex constant slots are bindings 0.., pixel slots kGlPixelBlockBase on.
    static const struct {
        const char* name;
        GLuint binding;
    } kBlocks[] = {{"VSMatrices", 0}, {"VSMaterial", 1}, {"VSLights", 2}, {"PSMaterial", kGlPixelBlockBase}};
    for (const auto& block : kBlocks) {
        const GLuint index = glGetUniformBlockIndex(p.id, block.name);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(p.id, index, block.binding);
    }
    glUseProgram(p.id);
    const GLint sampler = glGetUniformLocation(p.id, "simpleTexture");
    if (sampler >= 0) glUniform1i(sampler, 0);
    p.flipLocation = glGetUniformLocation(p.id, "u_flipY");
    glUseProgram(m_program);
    return &m_programs.emplace(key, p).first->second;
}

void OpenGLDevice::SetConstantBuffer(GpuStage stage, int32_t slot, GpuBuffer buffer)
{
    if (slot < 0 || slot >= kGlBlockSlots) return;
    const Buffer* b = m_buffers.Get(static_cast<uint32_t>(buffer));
    const GLuint binding = static_cast<GLuint>(slot) + (stage == GpuStage::Vertex ? 0u : kGlPixelBlockBase);
    if (stage != GpuStage::Vertex && slot == 0) m_psMaterial = b ? static_cast<uint32_t>(buffer) : 0;
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, b ? b->id : 0);
}

void OpenGLDevice::Draw(GpuTopology topology, uint32_t count, uint32_t first)
{
    const bool white = m_whiteNext;
    m_whiteNext = false;
    if (count == 0 || m_stride == 0) return;
    Program* program = ProgramFor(m_vs, m_ps, PlainPixelShader(), white);
    const Layout* layout = m_layouts.Get(m_layout);
    const Buffer* buffer = m_buffers.Get(m_vertexBuffer);
    if (!program || !layout || !buffer) return;
    AttachDepthIfTested();
    ApplyStates();
    if (m_program != program->id) {
        glUseProgram(program->id);
        m_program = program->id;
    }
    const float flip = m_onWindow ? 1.0f : -1.0f;
    if (program->flip != flip && program->flipLocation >= 0) {
        glUniform1f(program->flipLocation, flip);
        program->flip = flip;
    }
    const uint64_t key = (static_cast<uint64_t>(m_layout) << 32) | m_vertexBuffer;
    Vao& vao = m_vaos[key];
    const uint32_t base = m_offset % m_stride;
    if (!vao.id) glGenVertexArrays(1, &vao.id);
    glBindVertexArray(vao.id);
    if (vao.stride != m_stride || vao.base != base) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer->id);
        for (int32_t i = 0; i < layout->count; ++i) {
            const GpuElement& e = layout->elements[static_cast<size_t>(i)];
            const GLuint location = static_cast<GLuint>(e.location >= 0 ? e.location : static_cast<int>(e.semantic));
            const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(base + e.offset));
            switch (e.format) {
            case GpuElementFormat::Float2: glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, m_stride, at); break;
            case GpuElementFormat::Float3: glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, m_stride, at); break;
            case GpuElementFormat::Float4: glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, m_stride, at); break;
            case GpuElementFormat::UByte4Norm:
                glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_TRUE, m_stride, at);
                break;
            case GpuElementFormat::Float1: glVertexAttribPointer(location, 1, GL_FLOAT, GL_FALSE, m_stride, at); break;
            case GpuElementFormat::UByte4: glVertexAttribIPointer(location, 4, GL_UNSIGNED_BYTE, m_stride, at); break;
            }
            glEnableVertexAttribArray(location);
        }
        vao.stride = m_stride;
        vao.base = base;
    }
    const uint64_t start = m_offset / m_stride + static_cast<uint64_t>(first);
    const uint64_t end = start + count;
    if (base + end * m_stride > buffer->size) return;  // would read past the buffer
    // Independent triangles drawn in blocks give the same pixels in the same
    // order. Only the built-in shaders: a user shader may read the primitive
    // number, which starts anew with each call.
    if (m_info.software && topology == GpuTopology::TriangleList && !m_shaders.Get(m_vs)->user) {
        for (uint64_t at = start; at < end; at += kSoftwareDrawVertices) {
            const uint64_t n = end - at < kSoftwareDrawVertices ? end - at : kSoftwareDrawVertices;
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(at), static_cast<GLsizei>(n));
        }
        return;
    }
    glDrawArrays(DrawMode(topology), static_cast<GLint>(start), static_cast<GLsizei>(count));
}

// ---- the swap chain -------------------------------------------------------------------

void OpenGLDevice::ResizeSwapChain(int32_t width, int32_t height)
{
    m_swapWidth = width;
    m_swapHeight = height;
    if (m_onWindow) {
        m_targetHeight = height;
        ApplyViewportAndScissor();
    }
}

GpuPresentResult OpenGLDevice::Present(int32_t syncInterval)
{
    if (syncInterval != m_swapInterval) {
        SDL_GL_SetSwapInterval(syncInterval);
        m_swapInterval = syncInterval;
    }
    SDL_GL_SwapWindow(m_window);
    return GpuPresentResult::Ok;
}

}  // namespace

GpuDevice* GPU_CreateOpenGL(PlatformWindow* window, const char** error)
{
    SDL_Window* sdl = window ? static_cast<SDL_Window*>(window->NativeHandle()) : nullptr;
    if (!sdl) {
        if (error) *error = "no window";
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    if (!context) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(sdl, context);
    auto* device = new OpenGLDevice(sdl, context);
    if (!device->Start(error)) {
        delete device;
        return nullptr;
    }
    return device;
}
