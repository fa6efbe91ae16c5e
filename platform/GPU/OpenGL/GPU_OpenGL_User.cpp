// User shader pairs in GLSL 330: compiling, the clip-convention wrapper,
// attribute locations, block bindings, sampler units and the check of the
// reflection header against what the linker made of the program.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "GPU/OpenGL/GPU_OpenGL_Functions.h"

using namespace glfn;

namespace {

// Builds a GL program from a pair of user shader texts and accepts it only if it matches its
// description. The vertex text is wrapped so that its output follows the device's clip
// conventions, both stages are compiled, attribute locations are fixed, and the program is linked.
// CheckLayout then compares the linked uniform blocks with the described ones and binds them to
// their slots. A failing step returns its own result code with a text in the caller's message
// buffer, after deleting the GL objects made so far.
void Say(char* message, size_t size, const char* format, const char* a = "", long b = 0, long c = 0)
{
    // snprintf cuts long text to the buffer and still ends it with a zero; a null or empty buffer
    // is left alone.
    if (message && size) snprintf(message, size, format, a, b, c);
}

// Program text of a blob (GpuProgram_TextLength): false for bytecode.
bool ProgramText(const char* code, size_t length, std::string* text)
{
    const size_t n = GpuProgram_TextLength(code, length);
    if (n == 0) return false;
    text->assign(code, n);
    return true;
}

// Where the text's #version directive starts, when only white space and
// comments come before it (as GLSL allows); npos otherwise.
size_t VersionAt(const std::string& text)
{
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else if (text.compare(at, 2, "//") == 0) {
            // Stops on the line break itself, which the next round skips as white space.
            at = text.find('\n', at);
            if (at == std::string::npos) return at;
        } else if (text.compare(at, 2, "/*") == 0) {
            at = text.find("*/", at + 2);
            if (at == std::string::npos) return at;
            at += 2;
        } else {
            break;
        }
    }
    // At the end of the text the comparison sees an empty piece and fails, so a text of comments
    // alone gives npos.
    return text.compare(at, 8, "#version") == 0 ? at : std::string::npos;
}

// The user's main renamed and called from a main that applies what every
// built-in vertex shader does last: clip y times the target's sign (row 0
// is the top of an off-screen target) and clip z from 0..w to -w..w. The
// user's lines keep their numbers in the compiler's messages.
std::string WrapVertex(const std::string& text)
{
    // Used when the text has no version of its own. The directive has to come before the added
    // #define, so a text that has one is split after that line.
    std::string head = "#version 330 core\n";
    std::string body = text;
    size_t firstLine = 1;  // of the body, in the user's text
    const size_t at = VersionAt(text);
    if (at != std::string::npos) {
        const size_t end = text.find('\n', at);
        head = end == std::string::npos ? text + "\n" : text.substr(0, end + 1);
        body = end == std::string::npos ? std::string() : text.substr(end + 1);
        firstLine = 1 + static_cast<size_t>(std::count(head.begin(), head.end(), '\n'));
    }
    // The #undef keeps the added main from being renamed too, and the line break before it covers
    // a body that doesn't end in one. For z, with w = 2, an input of 0 becomes -2 and an input of
    // 2 becomes 2.
    return head + "#define main zr_user_main\n#line " + std::to_string(firstLine) + "\n" + body +
           "\n#undef main\n"
           "uniform float zr_flipY;\n"
           "void main() {\n"
           "    zr_user_main();\n"
           "    gl_Position.y *= zr_flipY;\n"
           "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n"
           "}\n";
}

// Returns a shader the caller has to delete, or 0 after copying the compiler's log into the
// message and deleting the failed shader.
GLuint Compile(GLenum stage, const std::string& text, char* message, size_t size)
{
    const GLuint id = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(id, 1, &source, nullptr);
    glCompileShader(id);
    GLint ok = 0;
    glGetShaderiv(id, GL_COMPILE_STATUS, &ok);
    if (ok) return id;
    if (message && size) glGetShaderInfoLog(id, static_cast<GLsizei>(size), nullptr, message);
    glDeleteShader(id);
    return 0;
}

// Tries the plain name, then for a member "m" of block "B" the names "m[0]", "B.m" and "B.m[0]",
// and stops at the first the program knows. GL_INVALID_INDEX means none matched.
GLuint UniformIndex(GLuint program, const char* block, const char* name)
{
    GLuint index = GL_INVALID_INDEX;
    const char* names[1] = {name};
    glGetUniformIndices(program, 1, names, &index);
    // A member of a block with an instance name is known by the block's name;
    // an array by its first element's.
    const std::string tries[] = {std::string(name) + "[0]", std::string(block ? block : "") + "." + name,
                                 std::string(block ? block : "") + "." + name + "[0]"};
    for (const std::string& t : tries) {
        if (index != GL_INVALID_INDEX) break;
        names[0] = t.c_str();
        glGetUniformIndices(program, 1, names, &index);
    }
    return index;
}

// Blocks bound to their slots and every uniform found at its header offset.
bool CheckLayout(const GpuUserShaderDesc& desc, GLuint program, char* message, size_t size)
{
    std::string blockIndex(static_cast<size_t>(desc.blockCount) * sizeof(GLuint), '\0');
    auto* indices = reinterpret_cast<GLuint*>(blockIndex.data());
    // This loop has to finish before the uniforms are checked, since they compare their block
    // against the indices collected here.
    for (int32_t i = 0; i < desc.blockCount; ++i) {
        const GpuUserBlock& b = desc.blocks[i];
        indices[i] = glGetUniformBlockIndex(program, b.name ? b.name : "");
        if (indices[i] == GL_INVALID_INDEX || b.slot < 0 || b.slot >= kGlBlockSlots) {
            Say(message, size, "Shader constant block \"%s\" is not in the program", b.name ? b.name : "");
            return false;
        }
        GLint bytes = 0;
        glGetActiveUniformBlockiv(program, indices[i], GL_UNIFORM_BLOCK_DATA_SIZE, &bytes);
        // The program may need less than the header gives but not more: against a header size of
        // 64, a block of 48 bytes passes and one of 80 fails.
        if (bytes < 0 || static_cast<uint32_t>(bytes) > b.size) {
            Say(message, size, "Shader constant block \"%s\" needs %ld bytes, its header gives %ld", b.name,
                static_cast<long>(bytes), static_cast<long>(b.size));
            return false;
        }
        // Both stages share GL's one range of binding points, so pixel blocks are moved up by a
        // base and the same slot can be used in each stage.
        const GLuint binding = static_cast<GLuint>(b.slot) + (b.stage == GpuStage::Pixel ? kGlPixelBlockBase : 0u);
        glUniformBlockBinding(program, indices[i], binding);
    }
    for (int32_t i = 0; i < desc.uniformCount; ++i) {
        const GpuUserUniform& u = desc.uniforms[i];
        const char* name = u.name ? u.name : "";
        // A uniform whose block number is outside the list is passed over without a check.
        if (u.block < 0 || u.block >= desc.blockCount) continue;
        const GLuint index = UniformIndex(program, desc.blocks[u.block].name, name);
        if (index == GL_INVALID_INDEX) {
            Say(message, size, "Shader uniform \"%s\" is not in the program", name);
            return false;
        }
        GLint block = -1, offset = -1;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        // The name lookup may succeed in a different block, so the block is compared before the
        // offset, which means something only within its own block.
        if (block < 0 || static_cast<GLuint>(block) != indices[u.block]) {
            Say(message, size, "Shader uniform \"%s\" is not in the block its header names", name);
            return false;
        }
        if (offset < 0 || static_cast<uint32_t>(offset) != u.offset) {
            Say(message, size, "Shader uniform \"%s\" is at byte %ld of its block, its header says %ld", name,
                static_cast<long>(offset), static_cast<long>(u.offset));
            return false;
        }
    }
    return true;
}

}  // namespace

// The current argument has to be the program in use, as it is made current again at the end. On
// success out receives the program and both shaders; on failure it stays at its defaults.
GpuUserShaderResult GPU_GL_BuildUserProgram(const GpuUserShaderDesc& desc, GLuint current, GlUserProgram* out,
                                            char* message, size_t messageSize)
{
    *out = GlUserProgram{};
    if (message && messageSize) message[0] = '\0';
    std::string vertexText, pixelText;
    if (!ProgramText(desc.vertexCode, desc.vertexLength, &vertexText)) {
        Say(message, messageSize, "the vertex program is not GLSL text");
        return GpuUserShaderResult::VertexFailed;
    }
    const GLuint vs = Compile(GL_VERTEX_SHADER, WrapVertex(vertexText), message, messageSize);
    if (!vs) return GpuUserShaderResult::VertexFailed;
    if (!ProgramText(desc.pixelCode, desc.pixelLength, &pixelText)) {
        // From here on each failure has to delete the vertex shader as well, since out hasn't
        // taken it over yet.
        glDeleteShader(vs);
        Say(message, messageSize, "the pixel program is not GLSL text");
        return GpuUserShaderResult::PixelFailed;
    }
    const GLuint ps = Compile(GL_FRAGMENT_SHADER, pixelText, message, messageSize);
    if (!ps) {
        glDeleteShader(vs);
        return GpuUserShaderResult::PixelFailed;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    // Locations take effect only at linking, so they are set before it. The position in the list
    // is the location: the third name gets 2, and a null or empty name leaves its number
    // unassigned.
    for (int32_t k = 0; k < desc.attributeCount && k < kGpuMaxElements; ++k)
        if (desc.attributes && desc.attributes[k] && desc.attributes[k][0])
            glBindAttribLocation(program, static_cast<GLuint>(k), desc.attributes[k]);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    GpuUserShaderResult result = GpuUserShaderResult::Ok;
    if (!ok) {
        if (message && messageSize) glGetProgramInfoLog(program, static_cast<GLsizei>(messageSize), nullptr, message);
        result = GpuUserShaderResult::LinkFailed;
    } else if (!CheckLayout(desc, program, message, messageSize)) {
        result = GpuUserShaderResult::Mismatch;
    }
    if (result != GpuUserShaderResult::Ok) {
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(ps);
        return result;
    }
    // glUniform1i writes to the program in use, so the new one has to be current while its
    // samplers get their units.
    glUseProgram(program);
    for (int32_t i = 0; i < desc.samplerCount; ++i) {
        const GpuUserSampler& s = desc.samplers[i];
        // A sampler the linker dropped as unused has location -1 and is skipped without an error,
        // unlike a missing block uniform.
        const GLint location = s.name ? glGetUniformLocation(program, s.name) : -1;
        if (location >= 0 && s.slot >= 0 && s.slot < 8) glUniform1i(location, s.slot);
    }
    // GL starts uniforms at 0, which would flatten every vertex to y 0, so a sign has to be set
    // through this location before drawing.
    out->flipLocation = glGetUniformLocation(program, "zr_flipY");
    glUseProgram(current);
    out->vertex = vs;
    out->pixel = ps;
    out->program = program;
    return GpuUserShaderResult::Ok;
}
