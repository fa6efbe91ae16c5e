// Vertex and constant buffers.
#include "GPU/OpenGL/GPU_OpenGL_Device.h"

#include <cstring>

using namespace glfn;

namespace glgpu {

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
    // A failed allocation shows up only as a GL error; the name is deleted before any handle is
    // given out.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &b.id);
        return GpuBuffer::None;
    }
    // Keeps a CPU copy of the first 24 bytes, so they can be looked at without reading back from
    // GL. A 32-byte block qualifies, a 16-byte one never does.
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
    // Freed handles are reused, so a handle left here would silently name the next buffer created.
    if (m_psMaterial == h) m_psMaterial = 0;
    glDeleteBuffers(1, &b->id);
    for (auto it = m_vaos.begin(); it != m_vaos.end();) {
        // The low 32 bits of a vertex array's key are the buffer handle; the cast drops the upper
        // half. Entries must go with the buffer, or a new one given the same handle would find
        // arrays still pointing at the old storage.
        if (static_cast<uint32_t>(it->first) == h) {
            glDeleteVertexArrays(1, &it->second.id);
            it = m_vaos.erase(it);
        } else {
            ++it;
        }
    }
    if (m_vertexBuffer == h) m_vertexBuffer = 0;
    // Comes last because Remove resets the record that b points to, including the GL name deleted
    // above.
    m_buffers.Remove(h);
}

void* OpenGLDevice::Map(GpuBuffer buffer, GpuMap mode)
{
    Buffer* b = m_buffers.Get(static_cast<uint32_t>(buffer));
    // Default buffers cannot be mapped; their contents go through Update.
    if (!b || !b->dynamic) return nullptr;
    glBindBuffer(b->target, b->id);
    if (mode == GpuMap::Discard && m_info.software) {
        // llvmpipe waits for every queued draw that reads a buffer mapped
        // for discarding; fresh storage (the old one stays with those draws)
        // is written at once.
        glBufferData(b->target, static_cast<GLsizeiptr>(b->size), nullptr, GL_STREAM_DRAW);
        // Unsynchronized is sound here because no queued draw reads the storage just allocated.
        return glMapBufferRange(b->target, 0, static_cast<GLsizeiptr>(b->size),
                                GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
    }
    // No-overwrite writes only bytes no queued draw reads, so nothing needs to wait.
    const GLbitfield access =
        GL_MAP_WRITE_BIT | (mode == GpuMap::Discard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
    // Both modes map the whole buffer from byte 0, so a caller that appends adds its own offset to
    // the pointer.
    return glMapBufferRange(b->target, 0, static_cast<GLsizeiptr>(b->size), access);
}

void OpenGLDevice::Unmap(GpuBuffer buffer)
{
    Buffer* b = m_buffers.Get(static_cast<uint32_t>(buffer));
    if (!b) return;
    // Other calls may have changed the binding since Map, and glUnmapBuffer acts on whatever is
    // bound.
    glBindBuffer(b->target, b->id);
    glUnmapBuffer(b->target);
}

void OpenGLDevice::Update(GpuBuffer buffer, const void* data, size_t bytes)
{
    Buffer* b = m_buffers.Get(static_cast<uint32_t>(buffer));
    if (!b || !data) return;
    glBindBuffer(b->target, b->id);
    // Writes from byte 0 and cuts excess off: 40 bytes sent to a 32-byte buffer store the first
    // 32.
    glBufferSubData(b->target, 0, static_cast<GLsizeiptr>(bytes < b->size ? bytes : b->size), data);
    if (b->target == GL_UNIFORM_BUFFER && bytes >= kMaterialHead && b->size >= kMaterialHead) {
        memcpy(b->head.data(), data, kMaterialHead);
        b->headKnown = true;
    }
}

}  // namespace glgpu
