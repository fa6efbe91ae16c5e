// The OpenGL 3.3 core entry points the back end calls, loaded through SDL
// once a context is current. Nothing outside platform/GPU/OpenGL/ includes
// this file.
#pragma once

#include <GL/glcorearb.h>

#include <cstddef>

#include "GPU/GPU_Device.h"

#define GPU_GL_FUNCTIONS(X)                                               \
    X(PFNGLGETSTRINGPROC, glGetString)                                    \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                \
    X(PFNGLGETERRORPROC, glGetError)                                      \
    X(PFNGLENABLEPROC, glEnable)                                          \
    X(PFNGLDISABLEPROC, glDisable)                                        \
    X(PFNGLFLUSHPROC, glFlush)                                            \
    X(PFNGLVIEWPORTPROC, glViewport)                                      \
    X(PFNGLDEPTHRANGEPROC, glDepthRange)                                  \
    X(PFNGLSCISSORPROC, glScissor)                                        \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                  \
    X(PFNGLCLEARDEPTHPROC, glClearDepth)                                  \
    X(PFNGLCLEARSTENCILPROC, glClearStencil)                              \
    X(PFNGLCLEARPROC, glClear)                                            \
    X(PFNGLCOLORMASKPROC, glColorMask)                                    \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                    \
    X(PFNGLSTENCILMASKPROC, glStencilMask)                                \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                    \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                            \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                  \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                    \
    X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                \
    X(PFNGLSTENCILOPPROC, glStencilOp)                                    \
    X(PFNGLPOLYGONMODEPROC, glPolygonMode)                                \
    X(PFNGLCULLFACEPROC, glCullFace)                                      \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                    \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                          \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                  \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                            \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                            \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                            \
    X(PFNGLGENSAMPLERSPROC, glGenSamplers)                                \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                          \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                    \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                        \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                  \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                        \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)              \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)        \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)          \
    X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)                                \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                                  \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                        \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                      \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                      \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample) \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                  \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                  \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                            \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                  \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                  \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                            \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                          \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                          \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                        \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                  \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                        \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)        \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                  \
    X(PFNGLCREATESHADERPROC, glCreateShader)                              \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                              \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                            \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                      \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                              \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                            \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                              \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                              \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                    \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                  \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                            \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                  \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                    \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                    \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex)              \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding)                \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                  \
    X(PFNGLGETUNIFORMINDICESPROC, glGetUniformIndices)                    \
    X(PFNGLGETACTIVEUNIFORMSIVPROC, glGetActiveUniformsiv)                \
    X(PFNGLGETACTIVEUNIFORMBLOCKIVPROC, glGetActiveUniformBlockiv)        \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer)

namespace glfn {
#define GPU_GL_DECLARE(type, name) extern type name;
GPU_GL_FUNCTIONS(GPU_GL_DECLARE)
#undef GPU_GL_DECLARE

// Loads every entry point of the current context; false with the missing
// name in *missing.
bool Load(const char** missing);
}  // namespace glfn

// Uniform-block binding points: vertex constant slot s is binding s, pixel
// slot s is binding kGlPixelBlockBase + s.
constexpr int kGlBlockSlots = 8;
constexpr unsigned kGlPixelBlockBase = 8;

// The GLSL 330 sources of a built-in shader pair (0 Colour ... 3 Lit3D).
const char* GPU_GL_VertexSource(int pair);
const char* GPU_GL_PixelSource(int pair);
// The pair's pixel shader without alpha test and fog (for draws with both off).
const char* GPU_GL_PlainPixelSource(int pair);
// The plain Textured pixel shader without the vertex colour (null for the
// other pairs).
const char* GPU_GL_WhitePixelSource(int pair);

// A linked user shader pair (GPU_OpenGL_User.cpp).
struct GlUserProgram {
    GLuint vertex = 0;
    GLuint pixel = 0;
    GLuint program = 0;
    GLint flipLocation = -1;  // the wrapper's clip-y sign
};
// Compiles both stages (the vertex stage's main wrapped to keep the back
// end's clip conventions), binds attribute k to its name before linking,
// binds the blocks and samplers and checks the header against the program.
// current: the program to leave in use. On failure nothing is kept.
GpuUserShaderResult GPU_GL_BuildUserProgram(const GpuUserShaderDesc& desc, GLuint current, GlUserProgram* out,
                                            char* message, size_t messageSize);
