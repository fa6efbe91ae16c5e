// What a draw binds (shaders, constant blocks, the vertex array) and its
// submission.
#include "GPU/OpenGL/GPU_OpenGL_Device.h"

#include <cstring>

using namespace glfn;

namespace glgpu {

namespace {

// The most vertices of one triangle-list draw call on a software
// rasteriser: llvmpipe turns the two triangles of an axis-aligned quad into
// one rectangle (drawn several times faster) only within the blocks of up to
// 4096 vertices it splits a draw into, and only while every block starts on
// a quad. A multiple of 6.
constexpr uint32_t kSoftwareDrawVertices = 4092;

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

}  // namespace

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

}  // namespace glgpu
