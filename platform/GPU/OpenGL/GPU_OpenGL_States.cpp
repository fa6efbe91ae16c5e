// Render targets, viewport, scissor and clears; samplers, stage textures
// and the blend, depth-stencil and rasterizer states applied before a draw.
#include "GPU/OpenGL/GPU_OpenGL_Device.h"

using namespace glfn;

namespace glgpu {

namespace {

// Keeps the state a draw will need and passes it to GL as late as it can. Target, viewport and
// scissor setters act at once, because the window and off-screen targets count rows in opposite
// directions. The blend, depth-stencil and rasterizer setters only store handles, which
// ApplyStates turns into GL calls by comparing them with m_applied. AttachDepthIfTested has to run
// before ApplyStates, since attaching may carry out an owed clear that changes masks and the
// scissor switch. Clears that reach GL mark m_applied invalid, so the next ApplyStates sets
// everything again.
GLenum BlendFactor(uint8_t f)
{
    // Codes without a case, such as 0, 1, 12 and 13, become GL_ZERO. Source 5 with destination 6
    // gives ordinary alpha blending.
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

// The codes count from 1, so 4 reads k[3] and gives GL_LEQUAL. A code outside 1 to 8, such as 0,
// gives GL_ALWAYS instead of reading outside the table.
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

}  // namespace

// A handle that finds no texture counts as an empty slot, and when none of them finds one the
// window is the target. m_targets remembers the depth texture even when the bound framebuffer
// leaves it out, so that AttachDepthIfTested can add it later.
void OpenGLDevice::SetRenderTargets(const GpuTexture* colours, int32_t count, GpuTexture depth)
{
    FboKey key{};
    int32_t height = 0;
    for (int32_t i = 0; i < count && i < 4; ++i) {
        key[i] = colours ? static_cast<uint32_t>(colours[i]) : 0;
        if (Texture* t = m_textures.Get(key[i]); t && height == 0) height = t->desc.height;
    }
    // Has to be read before the depth texture may supply the height, or a depth-only set would
    // look like one with colour.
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
    // ApplyViewportAndScissor subtracts from this height, so it is set before that call.
    m_targetHeight = window ? m_swapHeight : height;
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    ApplyViewportAndScissor();
}

// Viewport and scissor are given from the top. The window counts rows from the bottom, so both are
// turned there, while off-screen rows are stored top first and need no turn. A change of target
// runs this again, because the same rectangle can then mean other GL rows.
void OpenGLDevice::ApplyViewportAndScissor()
{
    const GpuViewport& v = m_viewport;
    const int32_t x = static_cast<int32_t>(v.x), y = static_cast<int32_t>(v.y);
    const int32_t w = static_cast<int32_t>(v.width), h = static_cast<int32_t>(v.height);
    // In a window 720 high, y 10 and height 200 give 720 - 10 - 200 = 510 as the lower edge.
    glViewport(x, m_onWindow ? m_targetHeight - y - h : y, w, h);
    glDepthRange(v.minDepth, v.maxDepth);
    const int32_t sw = m_scissor[2] - m_scissor[0], sh = m_scissor[3] - m_scissor[1];
    // GL refuses negative sizes, so a rectangle with its right before its left, or its bottom
    // before its top, becomes empty and lets no pixel through.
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
    // glClear obeys the scissor and the colour mask, so both are opened to reach the whole target.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    m_applied.valid = false;
}

// While the depth texture is chosen but not attached, the clear is only noted in the texture and
// AttachDepthIfTested carries it out. Otherwise it goes straight to the bound framebuffer.
void OpenGLDevice::ClearDepthStencil(bool depth, float value, bool stencil, uint8_t stencilValue)
{
    if (Texture* d = m_onWindow || m_depthAttached ? nullptr : m_textures.Get(m_targets[4])) {
        if (depth) {
            // Another clear before the texture is attached replaces the value, so only the last
            // one is carried out.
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
        // A depth mask left off by the last state would make glClear skip depth; the stencil mask
        // below is opened for the same reason.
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

// Swaps in the framebuffer that includes depth the first time a state needs it, so passes that
// test neither depth nor stencil run without one.
void OpenGLDevice::AttachDepthIfTested()
{
    if (m_depthAttached || m_onWindow) return;
    Texture* d = m_textures.Get(m_targets[4]);
    if (!d) return;
    // No state set means the defaults, which test depth.
    const GpuDepthStencilDesc* s = m_depthStencils.Get(m_depthStencil);
    // GL writes depth only while the depth test is on, so with both tests off the buffer would be
    // neither read nor changed.
    if (s && !s->depthEnable && !s->stencilEnable) return;
    // Attached for as long as these targets stay bound: switching back and
    // forth would make llvmpipe start a new scene each time.
    m_fbo = FramebufferFor(m_targets);
    // Set before the owed clear runs: were it still false, ClearDepthStencil would note the clear
    // again instead of performing it.
    m_depthAttached = true;
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    if (d->owesDepth || d->owesStencil) {
        const bool depth = d->owesDepth, stencil = d->owesStencil;
        d->owesDepth = d->owesStencil = false;
        ClearDepthStencil(depth, d->depthValue, stencil, d->stencilValue);
    }
}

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
    // The caller gets a handle into m_samplers, not the GL name.
    return static_cast<GpuSampler>(m_samplers.Add(s));
}

void OpenGLDevice::DestroySampler(GpuSampler sampler)
{
    GLuint* s = m_samplers.Get(static_cast<uint32_t>(sampler));
    if (!s) return;
    // GL may give a deleted name to a later sampler. An old entry left here would then make
    // SetSampler skip a bind it needs.
    for (int i = 0; i < 8; ++i)
        if (m_boundSampler[i] == *s) {
            glBindSampler(static_cast<GLuint>(i), 0);
            m_boundSampler[i] = 0;
        }
    glDeleteSamplers(1, s);
    m_samplers.Remove(static_cast<uint32_t>(sampler));
}

// The handle is looked up in ApplyStates; one that finds nothing there selects the default
// description.
void OpenGLDevice::SetBlendState(GpuBlendState s) { m_blend = static_cast<uint32_t>(s); }
// AttachDepthIfTested reads this handle too. The reference is kept apart from the state object, so
// one object serves several reference values.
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
    // With sampler 0 bound, GL falls back on the filters and wrapping stored in the texture
    // itself.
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

// Calls GL only where a wanted value differs from m_applied, or for every value when m_applied is
// invalid. Code that changes one of these GL states elsewhere has to clear m_applied.valid, or a
// needed call is left out here.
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
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: a mask of 7 writes colour and keeps
    // the target's alpha.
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
    // glStencilFunc takes the reference along with the function and read mask, so a new reference
    // under an unchanged state still has to be sent.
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
    // Moving between the window and an off-screen target changes this while the rasterizer state
    // stays the same, so it is tracked in a field of its own.
    if (all || frontClockwise != a.frontClockwise) glFrontFace(frontClockwise ? GL_CW : GL_CCW);
    a.frontClockwise = frontClockwise;
    // Clears switch the scissor off; it is set again for every draw that follows one.
    if (all || r->scissor != a.rasterizer.scissor)
        r->scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    a.rasterizer = *r;
    a.valid = true;
}

}  // namespace glgpu
