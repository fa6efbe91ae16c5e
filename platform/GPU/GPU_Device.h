// The GPU layer the renderer draws through: a small device in the shape of
// Direct3D 11 (buffers, textures that are their own views, render targets
// with depth-stencil and multisample resolve, blend, depth-stencil,
// rasterizer and sampler state objects, input layouts, the built-in shaders,
// read-back, the window's swap chain), with one back end per folder beside
// this file: OpenGL/ (OpenGL 3.3 core through SDL2) and Recording/ (no GPU: a
// log of every call, for tests and for runs without a display).
//
// The renderer's conventions hold at this edge whatever the back end does
// inside:
//   - row 0 of every texture and render target is its top; uploads and
//     read-back give rows top first, and texture coordinate v = 0 is row 0;
//   - viewports and scissor rectangles count y from the top of the target;
//   - clip-space depth runs from 0 (near) to w (far), and the viewport's
//     depth range maps it as Direct3D does;
//   - triangles whose corners run clockwise on the target are front faces;
//   - clears fill the whole bound target, ignoring scissor and write masks;
//   - textures have one level, so no sampler ever needs mip levels.
// Enumerations that carry Direct3D 11 numbers say so; the renderer's state
// numbers map onto them directly.
//
// Handles are small numbers, 0 meaning none; a handle that was destroyed, or
// never made, is ignored by every call. Main thread only, like the context
// the device draws with.
#pragma once

#include <cstddef>
#include <cstdint>

enum class GpuBuffer : uint32_t { None = 0 };
enum class GpuTexture : uint32_t { None = 0 };
enum class GpuShader : uint32_t { None = 0 };
enum class GpuLayout : uint32_t { None = 0 };
enum class GpuBlendState : uint32_t { None = 0 };
enum class GpuDepthStencilState : uint32_t { None = 0 };
enum class GpuRasterizerState : uint32_t { None = 0 };
enum class GpuSampler : uint32_t { None = 0 };

// ---- buffers --------------------------------------------------------------------

enum class GpuBufferKind : uint8_t { Vertex, Constant };
// How a dynamic buffer is mapped: Discard hands out fresh memory (what the
// GPU still reads is kept for it); NoOverwrite promises not to touch bytes
// the GPU may still read, so nothing waits.
enum class GpuMap : uint8_t { Discard, NoOverwrite };

// ---- textures -------------------------------------------------------------------

enum class GpuFormat : uint8_t {
    None,
    RGBA8,   // 4 bytes: red, green, blue, alpha
    BGRA4,   // 2 bytes: a 16-bit word, blue in bits 0..3 up to alpha in 12..15
    R16F,    // 2 bytes: a half float, sampled as (r, 0, 0, 1)
    R32F,    // 4 bytes: a float, sampled as (r, 0, 0, 1)
    D24S8,   // depth 24 bits and stencil 8 bits; never sampled or uploaded
};
// Bytes of one pixel of an upload in the format (0 for None and D24S8).
int32_t GpuFormat_Bytes(GpuFormat format);

struct GpuTextureDesc {
    int32_t width = 0;
    int32_t height = 0;
    GpuFormat format = GpuFormat::RGBA8;
    int32_t samples = 1;        // above 1: a multisampled render target, never sampled
    bool renderTarget = false;  // may be bound as a colour target
};

// ---- state objects (values are Direct3D 11's) -------------------------------------

// Blend factors: 1 zero, 2 one, 3 source colour, 4 inverse source colour,
// 5 source alpha, 6 inverse source alpha, 7 destination alpha, 8 its inverse,
// 9 destination colour, 10 its inverse, 11 source alpha saturated, 14 the
// blend factor, 15 its inverse. The operation is always add.
struct GpuBlendDesc {
    bool enable = false;
    uint8_t srcColour = 2, dstColour = 1, srcAlpha = 2, dstAlpha = 1;
    uint8_t writeMask = 15;  // red 1, green 2, blue 4, alpha 8
};

// Comparisons: 1 never, 2 less, 3 equal, 4 less-or-equal, 5 greater,
// 6 not-equal, 7 greater-or-equal, 8 always. Stencil operations: 1 keep,
// 2 zero, 3 replace, 4 increment and clamp, 5 decrement and clamp, 6 invert,
// 7 increment and wrap, 8 decrement and wrap. Both faces alike.
struct GpuDepthStencilDesc {
    bool depthEnable = true;
    bool depthWrite = true;
    uint8_t depthFunc = 2;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF, stencilWriteMask = 0xFF;
    uint8_t stencilFail = 1, stencilDepthFail = 1, stencilPass = 1, stencilFunc = 8;
};

enum class GpuCull : uint8_t { None, Front, Back };
struct GpuRasterizerDesc {
    bool wireframe = false;
    GpuCull cull = GpuCull::None;
    bool scissor = true;
};

// Filtering of the minification and magnification (linear unless point) and
// addressing of u and v (wrap unless clamp); w is always clamped.
struct GpuSamplerDesc {
    bool minPoint = false;
    bool magPoint = false;
    bool clampU = false;
    bool clampV = false;
};

// ---- shaders and input layouts ----------------------------------------------------

// The renderer's four built-in shader pairs.
//   Colour    position and colour
//   Textured  position, colour and texture coordinates
//   Unlit3D   position, normal, colour and texture coordinates
//   Lit3D     the same, with 8 directional and 8 point lights
// They read these constant buffers (byte layouts as the renderer fills them):
//   vertex slot 0  192 bytes: world, world-view, world-view-projection
//                  (row-major matrices for row vectors, p x M)
//   vertex slot 1  16 bytes: lightingenable (int), fogenable (int),
//                  fogstart (float), rcpfogrange (float)
//   vertex slot 2  528 bytes (Lit3D): ambient colour (float4), then 8
//                  directional lights and 8 point lights of two float4 each
//                  {position or direction xyz, range in w; colour}
//   pixel slot 0   32 bytes: fogenable (int), fog colour (3 floats),
//                  alphatestenable (int), alpharef (float), 8 bytes unused
// and sample stage 0 (all but Colour).
enum class GpuBuiltinShader : uint8_t { Colour, Textured, Unlit3D, Lit3D };
constexpr int kGpuBuiltinShaderCount = 4;
enum class GpuStage : uint8_t { Vertex, Pixel };

enum class GpuSemantic : uint8_t { Position, Normal, Colour, TexCoord };
// UByte4 is four unsigned integer bytes, read by the shader as integers.
enum class GpuElementFormat : uint8_t { Float2, Float3, Float4, UByte4Norm, Float1, UByte4 };
struct GpuElement {
    GpuSemantic semantic;
    GpuElementFormat format;
    uint32_t offset;  // bytes from the vertex start; slot 0, per vertex
    // A user shader's input number (attribute location); -1: the built-in
    // shaders' input of the semantic.
    int32_t location;
};
constexpr int32_t kGpuMaxElements = 16;

// A user shader pair: program text for each stage and what its reflection
// header says of it. Constant blocks are bound by stage and slot (slots
// 0..7 of each stage), samplers are texture stages by slot, input k is the
// attribute named attributes[k]. The device checks the header against the
// linked program: a uniform must sit at its header offset in its block.
struct GpuUserBlock {
    const char* name;
    GpuStage stage;
    int32_t slot;
    uint32_t size;
};
struct GpuUserUniform {
    const char* name;
    int32_t block;  // index into the blocks
    uint32_t offset;
};
struct GpuUserSampler {
    const char* name;
    int32_t slot;
};
struct GpuUserShaderDesc {
    const char* vertexCode = nullptr;
    size_t vertexLength = 0;
    const char* pixelCode = nullptr;
    size_t pixelLength = 0;
    const char* const* attributes = nullptr;
    int32_t attributeCount = 0;
    const GpuUserBlock* blocks = nullptr;
    int32_t blockCount = 0;
    const GpuUserUniform* uniforms = nullptr;
    int32_t uniformCount = 0;
    const GpuUserSampler* samplers = nullptr;
    int32_t samplerCount = 0;
};
enum class GpuUserShaderResult : uint8_t { Ok, VertexFailed, PixelFailed, LinkFailed, Mismatch };
// The length of a blob's program text without its trailing zero bytes; 0
// when it holds control bytes other than white space (compiled bytecode of
// another renderer) or nothing.
size_t GpuProgram_TextLength(const char* code, size_t length);

// Primitive topologies (Direct3D 11's numbers).
enum class GpuTopology : uint8_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

struct GpuViewport {
    float x = 0, y = 0, width = 0, height = 0;  // y from the top of the target
    float minDepth = 0, maxDepth = 1;
};

// ---- the device ----------------------------------------------------------------------

struct GpuInfo {
    const char* vendor = "";
    const char* renderer = "";
    bool software = false;       // a software rasteriser (the fallback device)
    int32_t maxSamples = 1;      // largest multisample count of a render target
    int32_t maxTextureSize = 0;
};

enum class GpuPresentResult : uint8_t { Ok, Failed, DeviceLost };

class GpuDevice {
public:
    virtual ~GpuDevice() = default;
    virtual const GpuInfo& Info() const = 0;

    // Buffers. A dynamic buffer is written through Map; a default one through
    // Update (its whole size). Constant buffers are default buffers.
    virtual GpuBuffer CreateBuffer(GpuBufferKind kind, size_t bytes, bool dynamic,
                                   const void* initial) = 0;
    virtual void DestroyBuffer(GpuBuffer buffer) = 0;
    // The buffer's bytes to write, or null; valid until Unmap.
    virtual void* Map(GpuBuffer buffer, GpuMap mode) = 0;
    virtual void Unmap(GpuBuffer buffer) = 0;
    virtual void Update(GpuBuffer buffer, const void* data, size_t bytes) = 0;

    // Textures. Pixels (may be null: undefined contents) are rows top first,
    // rowPitch bytes apart. Fails (None) for a size of 0 or above the maximum,
    // an unknown format, or a multisample count the device lacks.
    virtual GpuTexture CreateTexture(const GpuTextureDesc& desc, const void* pixels,
                                     int32_t rowPitch) = 0;
    virtual void DestroyTexture(GpuTexture texture) = 0;
    virtual void UpdateTexture(GpuTexture texture, int32_t x, int32_t y, int32_t width,
                               int32_t height, const void* pixels, int32_t rowPitch) = 0;
    // Copies a multisampled target into a single-sampled texture of its size.
    virtual void ResolveTexture(GpuTexture target, GpuTexture multisampled) = 0;
    // Copies an RGBA8 texture onto the window's back buffer pixel for pixel
    // (its row 0 at the top), as the frame's last step; false, with nothing
    // done, unless the texture has the back buffer's size.
    virtual bool CopyToWindow(GpuTexture texture) = 0;
    // Copies one single-sampled RGBA8 render target onto another of its
    // size pixel for pixel; false, with nothing done, for any other pair.
    virtual bool CopyTexture(GpuTexture destination, GpuTexture source) = 0;
    // Reads a rectangle of an RGBA8 texture, or of the window's back buffer
    // when texture is None, as RGBA8 rows top first (width x 4 bytes each).
    virtual bool ReadPixels(GpuTexture texture, int32_t x, int32_t y, int32_t width,
                            int32_t height, void* out) = 0;

    // Render targets: up to 4 colour targets and a depth-stencil texture of
    // one size; no colour target and no depth is the window's back buffer.
    virtual void SetRenderTargets(const GpuTexture* colours, int32_t count, GpuTexture depth) = 0;
    // Clears the bound targets (whole targets: no scissor, no write masks).
    virtual void ClearColour(const float rgba[4]) = 0;
    virtual void ClearDepthStencil(bool depth, float value, bool stencil, uint8_t stencilValue) = 0;
    virtual void SetViewport(const GpuViewport& viewport) = 0;
    // Left, top, right, bottom, y from the top of the target.
    virtual void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;

    // State objects.
    virtual GpuBlendState CreateBlendState(const GpuBlendDesc& desc) = 0;
    virtual GpuDepthStencilState CreateDepthStencilState(const GpuDepthStencilDesc& desc) = 0;
    virtual GpuRasterizerState CreateRasterizerState(const GpuRasterizerDesc& desc) = 0;
    virtual GpuSampler CreateSampler(const GpuSamplerDesc& desc) = 0;
    virtual void DestroyBlendState(GpuBlendState state) = 0;
    virtual void DestroyDepthStencilState(GpuDepthStencilState state) = 0;
    virtual void DestroyRasterizerState(GpuRasterizerState state) = 0;
    virtual void DestroySampler(GpuSampler sampler) = 0;
    virtual void SetBlendState(GpuBlendState state) = 0;
    virtual void SetDepthStencilState(GpuDepthStencilState state, uint8_t stencilRef) = 0;
    virtual void SetRasterizerState(GpuRasterizerState state) = 0;
    virtual void SetSampler(int32_t stage, GpuSampler sampler) = 0;  // stages 0..7
    virtual void SetTexture(int32_t stage, GpuTexture texture) = 0;  // stages 0..7

    // Shaders and input layouts.
    virtual bool CreateBuiltinShaders(GpuBuiltinShader pair, GpuShader* vertex, GpuShader* pixel) = 0;
    // Compiles and links a user pair. On failure both handles are None and
    // message holds the reason (the compiler's log, or the uniform that
    // does not match).
    virtual GpuUserShaderResult CreateUserShaders(const GpuUserShaderDesc& desc, GpuShader* vertex,
                                                  GpuShader* pixel, char* message, size_t messageSize) = 0;
    virtual void DestroyShader(GpuShader shader) = 0;
    // None when the vertex shader reads an input the elements do not give.
    virtual GpuLayout CreateInputLayout(const GpuElement* elements, int32_t count,
                                        GpuShader vertexShader) = 0;
    virtual void DestroyInputLayout(GpuLayout layout) = 0;
    virtual void SetShaders(GpuShader vertex, GpuShader pixel) = 0;
    // Slots 0..7 of each stage.
    virtual void SetConstantBuffer(GpuStage stage, int32_t slot, GpuBuffer buffer) = 0;
    virtual void SetInputLayout(GpuLayout layout) = 0;
    // The byte offset is where vertex 0 of the next draws starts.
    virtual void SetVertexBuffer(GpuBuffer buffer, uint32_t stride, uint32_t offset) = 0;
    virtual void Draw(GpuTopology topology, uint32_t count, uint32_t first) = 0;
    // Says that every vertex of the next Draw has the colour (255, 255, 255,
    // 255). The built-in shaders' pixels are then the same with or without
    // the colour; a back end may use it to draw them faster.
    virtual void HintWhiteVertices() {}

    // The swap chain: the window's back buffer.
    virtual void ResizeSwapChain(int32_t width, int32_t height) = 0;
    // Vsync on with interval 1, off with 0.
    virtual GpuPresentResult Present(int32_t syncInterval) = 0;
    // Sends queued commands on.
    virtual void Flush() = 0;
};
