// Shader objects, input layouts and the programs linked per shader pair.
#include "GPU/OpenGL/GPU_OpenGL_Device.h"

using namespace glfn;

namespace glgpu {

namespace {

// Mark the program key of a plain pixel shader and of its variant for white
// vertices (handles stay far below them).
constexpr uint32_t kPlainKey = 0x80000000u;
// Both marks live in the low word of the 64-bit program key, beside the pixel handle: pixel handle
// 5 drawn plain and white gives the low word 0xC0000005.
constexpr uint32_t kWhiteKey = 0x40000000u;

uint32_t Bit(GpuSemantic s) { return 1u << static_cast<int>(s); }

// Gives the mask of semantics a layout has to supply for the pair. Both 3D pairs ask for a normal,
// since the unlit vertex shader declares one too although it does not use it.
uint32_t PairInputs(GpuBuiltinShader pair)
{
    const uint32_t pc = Bit(GpuSemantic::Position) | Bit(GpuSemantic::Colour);
    switch (pair) {
    case GpuBuiltinShader::Colour: return pc;
    case GpuBuiltinShader::Textured: return pc | Bit(GpuSemantic::TexCoord);
    default: return pc | Bit(GpuSemantic::TexCoord) | Bit(GpuSemantic::Normal);
    }
}

}  // namespace

// Both full shaders must compile or the call fails with both handles None. Handles are only added
// to m_shaders at the end, so a failure leaves no entry behind.
bool OpenGLDevice::CreateBuiltinShaders(GpuBuiltinShader pair, GpuShader* vertex, GpuShader* pixel)
{
    *vertex = GpuShader::None;
    *pixel = GpuShader::None;
    // The zeros let the failure path tell whether the pixel shader was created yet: if the vertex
    // stage fails, ids[1] is still 0 and is not deleted.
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
        // A zero id is how PlainPixelShader and ProgramFor see that the variant does not exist.
        ps.plainId = 0;
    }
    // The white variant is built only on top of a working plain one, because ProgramFor accepts
    // white only for a plain draw.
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

// The pair arrives already linked, so its program goes straight into m_programs and the first draw
// finds it there. On failure the builder's result is passed on and both handles stay None.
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
    // User inputs are numbered by attribute location rather than semantic, so the mask is the
    // lowest bits: 3 attributes give binary 111. CreateInputLayout compares it with the element
    // locations.
    vs.inputs = inputs > 0 ? (1u << inputs) - 1u : 0u;
    Shader ps;
    ps.id = built.pixel;
    ps.user = true;
    const uint32_t vh = m_shaders.Add(vs);
    const uint32_t ph = m_shaders.Add(ps);
    Program p;
    p.id = built.program;
    p.flipLocation = built.flipLocation;
    // Stored without the plain or white mark: a user pixel shader has no plainId, so
    // PlainPixelShader returns false and Draw looks up exactly this key.
    m_programs[(static_cast<uint64_t>(vh) << 32) | ph] = p;
    *vertex = static_cast<GpuShader>(vh);
    *pixel = static_cast<GpuShader>(ph);
    return GpuUserShaderResult::Ok;
}

// Removes every program linked from the shader before the shader itself, whichever stage it is. An
// unknown handle is ignored.
void OpenGLDevice::DestroyShader(GpuShader shader)
{
    const uint32_t h = static_cast<uint32_t>(shader);
    Shader* s = m_shaders.Get(h);
    if (!s) return;
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        // The high word is the vertex handle. The low word is compared with its marks stripped, so
        // the plain and white programs of a pixel shader go as well.
        if (static_cast<uint32_t>(it->first >> 32) == h ||
            (static_cast<uint32_t>(it->first) & ~(kPlainKey | kWhiteKey)) == h) {
            // GL keeps a deleted program alive while it is in use, and Draw skips glUseProgram
            // when the id equals m_program. Unbinding and clearing both means a later program
            // given the same id is still bound.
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

// Copies the elements and checks that they cover what the vertex shader reads. Returns None for a
// pixel shader, a missing array or a count outside 1 to kGpuMaxElements.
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
    // Extra elements are allowed, missing ones are not: a Textured shader accepts a layout that
    // also has a normal, but one without texture coordinates leaves that bit over and is refused.
    if ((s->inputs & ~given) != 0) return GpuLayout::None;
    l.count = count;
    return static_cast<GpuLayout>(m_layouts.Add(l));
}

void OpenGLDevice::DestroyInputLayout(GpuLayout layout)
{
    const uint32_t h = static_cast<uint32_t>(layout);
    if (!m_layouts.Get(h)) return;
    // Draw keys vertex arrays by layout in the high word and vertex buffer in the low word, so one
    // layout may own several, one per buffer it was drawn with.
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

// Returns the cached program for the key or links it on first use. The map owns the result. A
// failed link returns null and stores nothing, so the next call with that key links again.
Program* OpenGLDevice::ProgramFor(uint32_t vsHandle, uint32_t psHandle, bool plain, bool white)
{
    const Shader* ps = m_shaders.Get(psHandle);
    // Dropping white when no such variant can be used keeps those draws on the plain or full key
    // instead of linking a duplicate. Vertex handle 3 with pixel handle 5, plain only, gives
    // 0x0000000380000005.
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
    // White wins over plain, and plain falls back to the full shader when its variant did not
    // compile.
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
        // Blocks a program lacks are skipped: only the lit vertex shader declares VSLights, and
        // the white pixel shader has no PSMaterial.
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(p.id, index, block.binding);
    }
    // glUniform1i writes to the program in use, so the new one is bound to point its sampler at
    // texture unit 0. Afterwards m_program is bound again, keeping GL in step with what Draw
    // compares against.
    glUseProgram(p.id);
    const GLint sampler = glGetUniformLocation(p.id, "simpleTexture");
    if (sampler >= 0) glUniform1i(sampler, 0);
    p.flipLocation = glGetUniformLocation(p.id, "u_flipY");
    glUseProgram(m_program);
    return &m_programs.emplace(key, p).first->second;
}

}  // namespace glgpu
