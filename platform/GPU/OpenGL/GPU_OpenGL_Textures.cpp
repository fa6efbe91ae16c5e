// Textures, the framebuffers made for sets of attachments, resolves,
// copies and reading pixels back.
#include "GPU/OpenGL/GPU_OpenGL_Device.h"

#include <cstring>
#include <vector>

using namespace glfn;

namespace glgpu {

namespace {

// Creates, fills, copies and destroys images, keeping the GL objects and the device's records of
// them in step. Depth and multisampled images become renderbuffers, the rest become textures with
// one level. FramebufferFor builds one framebuffer per set of attachments and keeps it in m_fbos,
// where the copies and reads here find it and the render target code does too. Copies bind their
// own framebuffers, then go back to m_fbo and mark m_applied invalid if they changed draw state.
// Destroying a texture first drops the framebuffers that hold it.
struct TexFormat {
    GLenum internal, format, type;
};

// False leaves the output untouched. D24S8 has no entry, so CreateTexture deals with it separately
// and UpdateTexture turns it away.
bool FormatOf(GpuFormat f, TexFormat* out)
{
    switch (f) {
    case GpuFormat::RGBA8: *out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
    // In the reversed packed type the first component, blue, sits in the lowest four bits and
    // alpha in the highest.
    case GpuFormat::BGRA4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
    case GpuFormat::R16F: *out = {GL_R16F, GL_RED, GL_HALF_FLOAT}; return true;
    case GpuFormat::R32F: *out = {GL_R32F, GL_RED, GL_FLOAT}; return true;
    default: return false;
    }
}

// Unpacking rows rowPitch bytes apart.
void SetUnpack(int32_t rowPitch, int32_t bpp, int32_t width)
{
    // GL's default alignment of 4 would round up rows of two-byte texels with an odd width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL wants the row length in texels: a pitch of 1024 bytes at 4 bytes each gives 256, so a 200
    // wide upload skips 56 texels after each row. A pitch of 0 means the rows are packed tightly.
    const int32_t rowLength = bpp > 0 && rowPitch > 0 && rowPitch % bpp == 0 ? rowPitch / bpp : width;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength == width ? 0 : rowLength);
}

}  // namespace

// Skips GL calls whose result is already in place, going by m_activeUnit and m_boundTexture.
// Binding a 2D texture without this method would make those records wrong and later binds could be
// skipped.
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

// Returns None for a size or sample count outside the device's limits, for an unsupported format
// and for a GL error. Initial pixels are used only for textures; a renderbuffer starts with
// undefined contents.
GpuTexture OpenGLDevice::CreateTexture(const GpuTextureDesc& desc, const void* pixels, int32_t rowPitch)
{
    if (desc.width <= 0 || desc.height <= 0 || desc.width > m_info.maxTextureSize ||
        desc.height > m_info.maxTextureSize || desc.samples < 1 || desc.samples > m_info.maxSamples)
        return GpuTexture::None;
    // Errors left by earlier calls are emptied out, so the check at the end speaks only for this
    // texture.
    while (glGetError() != GL_NO_ERROR) {
    }
    Texture t;
    t.desc = desc;
    if (desc.format == GpuFormat::D24S8 || desc.samples > 1) {
        TexFormat f{GL_DEPTH24_STENCIL8, 0, 0};
        // D24S8 keeps the internal format set above; a multisampled colour format replaces it with
        // its own.
        if (desc.format != GpuFormat::D24S8 && !FormatOf(desc.format, &f)) return GpuTexture::None;
        glGenRenderbuffers(1, &t.renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, t.renderbuffer);
        // One sample is passed as 0, which asks GL for ordinary storage without multisampling.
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
        // With the level range limited to 0 the texture is complete without mipmaps. GL's default
        // range and minifying filter expect a whole chain.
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
            // The storage call above carries no data because its pixel order is BGRA. The caller's
            // RGBA bytes go in here under their real order and GL converts them.
            if (pixels)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, desc.width, desc.height, f.format, f.type, pixels);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), desc.width, desc.height, 0, f.format,
                         f.type, pixels);
        }
        // The row length is global GL state, and a value left behind would skew later uploads that
        // expect tight rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        BindTextureUnit(0, previous);
    }
    // Catches failures such as running out of memory. Deleting a bound texture makes GL unbind it,
    // so the records of bindings are set to 0 as well.
    if (glGetError() != GL_NO_ERROR) {
        if (t.texture) glDeleteTextures(1, &t.texture);
        if (t.renderbuffer) glDeleteRenderbuffers(1, &t.renderbuffer);
        for (GLuint& b : m_boundTexture)
            if (b == t.texture) b = 0;
        return GpuTexture::None;
    }
    return static_cast<GpuTexture>(m_textures.Add(t));
}

// Deletes each cached framebuffer that has the texture among its attachments. If the current
// targets are affected, the device moves to the window, so m_fbo never keeps naming a deleted
// framebuffer.
void OpenGLDevice::ForgetFramebuffersWith(uint32_t texture)
{
    bool current = false;
    for (auto it = m_fbos.begin(); it != m_fbos.end();) {
        bool holds = false;
        for (uint32_t h : it->first) holds = holds || h == texture;
        if (holds) {
            current = current || it->second == m_fbo;
            glDeleteFramebuffers(1, &it->second);
            // erase returns the next entry, so only the other branch steps forward.
            it = m_fbos.erase(it);
        } else {
            ++it;
        }
    }
    // A depth texture may be chosen in m_targets but not yet attached. Looking at the framebuffers
    // alone would miss it.
    for (uint32_t h : m_targets) current = current || h == texture;
    if (current) SetRenderTargets(nullptr, 0, GpuTexture::None);
}

// The framebuffers go first, while the handle still identifies them, and the table entry goes last
// because t points to it until then. An unknown handle is ignored.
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
    // A rectangle that leaves the texture is refused whole, not clipped: x 200 with width 100 on a
    // 256 wide texture reaches 300, and nothing is uploaded.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > t->desc.width || y + height > t->desc.height)
        return;
    // As in CreateTexture, unit 0 is borrowed and given back, so the stage keeps its texture.
    const GLuint previous = m_boundTexture[0];
    BindTextureUnit(0, t->texture);
    SetUnpack(rowPitch, GpuFormat_Bytes(t->desc.format), width);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, f.format, f.type, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    BindTextureUnit(0, previous);
}

// Slots 0 to 3 of the key are colour attachments and slot 4 is depth-stencil. The key holds
// handles, so each entry has to leave the cache before its texture is destroyed.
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
        // Without colour attachments the draw and read buffers have to be none, or the framebuffer
        // would count as incomplete for naming an attachment that isn't there.
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
    }
    // Building had to bind the new framebuffer. This puts m_fbo back for both reading and drawing,
    // so callers must bind what they want after the lookup.
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_fbos.emplace(key, fbo);
    return fbo;
}

// The blit averages or picks the samples as GL sees fit. Sizes must match, because a multisampled
// source can't be scaled; otherwise nothing happens.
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
    // Blits obey the scissor test, and one left on would cut the copy down to its rectangle.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, src->desc.width, src->desc.height, 0, 0, dst->desc.width, dst->desc.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_applied.valid = false;
}

// Takes only two different single-sampled RGBA8 render targets of equal size. False means nothing
// was copied and no state was touched.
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
    // The lookup in the call above finishes before its bind takes effect, so the rebinding inside
    // FramebufferFor can't undo it.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The target's y runs from m_swapHeight down to 0: in a window 720 high, source row 0 lands on
    // window row 719.
    glBlitFramebuffer(0, 0, m_swapWidth, m_swapHeight, 0, m_swapHeight, m_swapWidth, 0, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    m_applied.valid = false;
    return true;
}

// Writes width * height * 4 bytes of RGBA to out, top row first, whichever source is read. The
// rectangle must lie fully inside it.
bool OpenGLDevice::ReadPixels(GpuTexture texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out)
{
    if (!out || width <= 0 || height <= 0 || x < 0 || y < 0) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (texture == GpuTexture::None) {
        if (x + width > m_swapWidth || y + height > m_swapHeight) return false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        // With a window 720 high, y 10 and height 20 read from GL row 690, the lowest row of the
        // wanted area.
        glReadPixels(x, m_swapHeight - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
        // GL's rows run bottom up here: turn them top first.
        auto* rows = static_cast<uint8_t*>(out);
        const size_t pitch = static_cast<size_t>(width) * 4;
        std::vector<uint8_t> line(pitch);
        // Rows are swapped in pairs from the outside in; with an odd height the middle row is
        // already in place.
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

}  // namespace glgpu
