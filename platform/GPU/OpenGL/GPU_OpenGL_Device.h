// The OpenGL back end's device class and the records it keeps by handle,
// shared by the files that define its members: GPU_OpenGL.cpp (start-up,
// shutdown and the swap chain), _Buffers, _Textures (textures, framebuffers,
// copies and read-back), _States (targets, viewport, clears and render
// states), _Programs (shader objects, input layouts and linked programs)
// and _Draw (what a draw binds and submits). Nothing outside
// platform/GPU/OpenGL/ includes this file.
#pragma once

#include <SDL.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "GPU/OpenGL/GPU_OpenGL_Functions.h"

namespace glgpu {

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
    void Flush() override { glfn::glFlush(); }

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

}  // namespace glgpu
