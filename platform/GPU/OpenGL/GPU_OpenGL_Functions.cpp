/*
 * Defines one global pointer per entry point in GPU_GL_FUNCTIONS and fills them in list order
 * through SDL, stopping at the first that resolves to null, so pointers loaded before a failure
 * stay set.
 */
#include "GPU/OpenGL/GPU_OpenGL_Functions.h"

#include <SDL.h>

namespace glfn {
#define GPU_GL_DEFINE(type, name) type name = nullptr;
GPU_GL_FUNCTIONS(GPU_GL_DEFINE)
#undef GPU_GL_DEFINE

bool Load(const char** missing)
{
#define GPU_GL_LOAD(type, name)                                              \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));             \
    if (!name) {                                                             \
        if (missing) *missing = #name;                                       \
        return false;                                                        \
    }
    GPU_GL_FUNCTIONS(GPU_GL_LOAD)
#undef GPU_GL_LOAD
    return true;
}
}  // namespace glfn
