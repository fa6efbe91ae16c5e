// Start-up and shutdown of the OpenGL device, and its swap chain.
#include "GPU/OpenGL/GPU_OpenGL.h"

#include <SDL.h>

#include <string>

#include "GPU/OpenGL/GPU_OpenGL_Device.h"
#include "Window/Platform_Window.h"

using namespace glfn;

namespace glgpu {

// Needs the context to be current already, since Load and every query below act on it. A false
// return leaves an object that can still be deleted.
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
    // These point into the device's own strings, so they stay valid only while it lives and the
    // strings are left unchanged.
    m_info.vendor = m_vendor.c_str();
    m_info.renderer = m_renderer.c_str();
    m_info.software = m_renderer.find("llvmpipe") != std::string::npos ||
                      m_renderer.find("softpipe") != std::string::npos ||
                      m_renderer.find("Software") != std::string::npos;
    GLint value = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &value);
    m_info.maxSamples = value > 0 ? value : 1;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    m_info.maxTextureSize = value;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(m_window, &w, &h);
    m_swapWidth = w;
    m_swapHeight = h;
    // The window is the first bound target, so its height is what y is converted with until
    // another target is set.
    m_targetHeight = h;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_SCISSOR_TEST);
    // Blend descriptions carry no operation, so add is set once here.
    glBlendEquation(GL_FUNC_ADD);
    glBlendColor(0, 0, 0, 0);
    return true;
}

OpenGLDevice::~OpenGLDevice()
{
    SDL_GL_MakeCurrent(m_window, m_context);
    // Still null when Load failed before reaching it; then no GL object exists and only the
    // context has to go.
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

// ---- the swap chain -------------------------------------------------------------------

void OpenGLDevice::ResizeSwapChain(int32_t width, int32_t height)
{
    m_swapWidth = width;
    m_swapHeight = height;
    // With an off-screen target bound, m_targetHeight belongs to that target and must stay. On the
    // window, y counts from the bottom in GL: growing from 600 to 720 rows moves a viewport with y
    // 0 and height 100 from GL row 500 to 620.
    if (m_onWindow) {
        m_targetHeight = height;
        ApplyViewportAndScissor();
    }
}

GpuPresentResult OpenGLDevice::Present(int32_t syncInterval)
{
    // m_swapInterval starts at -1, so the first Present with 0 or 1 sets the interval; later ones
    // do so only on a change.
    if (syncInterval != m_swapInterval) {
        SDL_GL_SetSwapInterval(syncInterval);
        m_swapInterval = syncInterval;
    }
    SDL_GL_SwapWindow(m_window);
    return GpuPresentResult::Ok;
}

}  // namespace glgpu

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
    // The device owns the context from here on, so deleting it on failure also deletes the
    // context; the SDL window is left alone.
    auto* device = new glgpu::OpenGLDevice(sdl, context);
    if (!device->Start(error)) {
        delete device;
        return nullptr;
    }
    return device;
}
