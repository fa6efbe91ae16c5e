// The recording back end: a GPU device without a GPU. Every call that
// changes something is written to a log as one line ("Draw TriangleList 8 0",
// "CreateBlendState 2", ...), buffers and textures keep their bytes, and
// each draw is kept with the state it would have drawn with. Tests draw
// through it and read what happened; the runner uses it when no display can
// be opened for an unattended run, where it simply draws nothing.
#pragma once

#include <string>
#include <vector>

#include "GPU/GPU_Device.h"

class RecordingDevice final : public GpuDevice {
public:
    // What one draw would have used.
    struct DrawRecord {
        GpuTopology topology;
        uint32_t count;
        uint32_t first;
        GpuBuffer vertexBuffer;
        uint32_t stride;
        uint32_t offset;
        GpuLayout layout;
        GpuShader vertexShader;
        GpuShader pixelShader;
        GpuTexture texture0;  // stage 0
        GpuBlendState blend;
        GpuDepthStencilState depthStencil;
        GpuRasterizerState rasterizer;
        GpuSampler sampler0;
        GpuViewport viewport;
        int32_t scissor[4];
        GpuTexture target0;   // None: the window
    };

    // Without keepLog nothing is recorded (the device of a run without a
    // display, which must not grow frame by frame).
    explicit RecordingDevice(bool keepLog = true);
    ~RecordingDevice() override;

    // ---- what was recorded
    const std::vector<std::string>& Log() const { return m_log; }
    // Lines that start with the text.
    int32_t Count(const std::string& prefix) const;
    const std::vector<DrawRecord>& Draws() const { return m_draws; }
    void ClearLog();
    // The bytes a buffer holds, or null for an unknown handle.
    const std::vector<uint8_t>* BufferBytes(GpuBuffer buffer) const;
    // The pixels last uploaded to a texture (whole texture, tight rows), or null.
    const std::vector<uint8_t>* TexturePixels(GpuTexture texture) const;
    const GpuTextureDesc* TextureDesc(GpuTexture texture) const;
    const GpuBlendDesc* BlendDesc(GpuBlendState state) const;
    const GpuDepthStencilDesc* DepthStencilDesc(GpuDepthStencilState state) const;
    const GpuRasterizerDesc* RasterizerDesc(GpuRasterizerState state) const;
    const GpuSamplerDesc* SamplerDesc(GpuSampler sampler) const;
    GpuBuiltinShader ShaderPair(GpuShader shader) const;
    // Handles alive now, of any kind (a leak check).
    int32_t LiveObjects() const;
    // Makes later texture creations fail (tests of failure paths).
    void SetFailTextures(bool fail) { m_failTextures = fail; }
    // The multisample counts the device offers (default up to 4).
    void SetMaxSamples(int32_t samples) { m_info.maxSamples = samples; }
    // The result the next presents give.
    void SetPresentResult(GpuPresentResult result) { m_presentResult = result; }

    // ---- GpuDevice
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
    GpuBlendState CreateBlendState(const GpuBlendDesc& desc) override;
    GpuDepthStencilState CreateDepthStencilState(const GpuDepthStencilDesc& desc) override;
    GpuRasterizerState CreateRasterizerState(const GpuRasterizerDesc& desc) override;
    GpuSampler CreateSampler(const GpuSamplerDesc& desc) override;
    void DestroyBlendState(GpuBlendState state) override;
    void DestroyDepthStencilState(GpuDepthStencilState state) override;
    void DestroyRasterizerState(GpuRasterizerState state) override;
    void DestroySampler(GpuSampler sampler) override;
    void SetBlendState(GpuBlendState state) override;
    void SetDepthStencilState(GpuDepthStencilState state, uint8_t stencilRef) override;
    void SetRasterizerState(GpuRasterizerState state) override;
    void SetSampler(int32_t stage, GpuSampler sampler) override;
    void SetTexture(int32_t stage, GpuTexture texture) override;
    bool CreateBuiltinShaders(GpuBuiltinShader pair, GpuShader* vertex, GpuShader* pixel) override;
    GpuUserShaderResult CreateUserShaders(const GpuUserShaderDesc& desc, GpuShader* vertex, GpuShader* pixel,
                                          char* message, size_t messageSize) override;
    void DestroyShader(GpuShader shader) override;
    GpuLayout CreateInputLayout(const GpuElement* elements, int32_t count, GpuShader vertexShader) override;
    void DestroyInputLayout(GpuLayout layout) override;
    void SetShaders(GpuShader vertex, GpuShader pixel) override;
    void SetConstantBuffer(GpuStage stage, int32_t slot, GpuBuffer buffer) override;
    void SetInputLayout(GpuLayout layout) override;
    void SetVertexBuffer(GpuBuffer buffer, uint32_t stride, uint32_t offset) override;
    void Draw(GpuTopology topology, uint32_t count, uint32_t first) override;
    void ResizeSwapChain(int32_t width, int32_t height) override;
    GpuPresentResult Present(int32_t syncInterval) override;
    void Flush() override {}

private:
    struct Object;
    Object* Find(uint32_t handle, int kind);
    const Object* Find(uint32_t handle, int kind) const;
    uint32_t Add(int kind);
    bool Remove(uint32_t handle, int kind);
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

    GpuInfo m_info;
    std::vector<std::string> m_log;
    std::vector<DrawRecord> m_draws;
    std::vector<Object*> m_objects;  // by handle - 1; null once destroyed
    std::vector<uint32_t> m_freeHandles;
    bool m_keepLog;
    bool m_failTextures = false;
    GpuPresentResult m_presentResult = GpuPresentResult::Ok;
    DrawRecord m_state{};
    int32_t m_swapWidth = 0;
    int32_t m_swapHeight = 0;
};
