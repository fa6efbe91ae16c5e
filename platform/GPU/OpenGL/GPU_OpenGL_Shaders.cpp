// The four built-in shader pairs in GLSL 330.
//
// The uniform blocks hold exactly the bytes the renderer writes for the
// Direct3D constant buffers (std140 packs the scalars of the pixel block
// tightly, as the Direct3D layout does). Matrices arrive row-major for row
// vectors (p x M); a GLSL mat4 reads them as the transpose, so M * p gives
// the same product.
//
// Every vertex shader ends with the back end's two conventions: clip y is
// multiplied by u_flipY (-1 while an off-screen target is bound, so that row
// 0 of the target is the top), and clip z is remapped from Direct3D's 0..w to
// GL's -w..w.
#include "GPU/OpenGL/GPU_OpenGL_Functions.h"

namespace {

#define GLSL_VERSION "#version 330 core\n"

#define VS_BLOCKS                                                              \
    "layout(std140) uniform VSMatrices {\n"                                    \
    "    mat4 worldmat; mat4 worldviewmat; mat4 worldviewprojmat;\n"           \
    "} mvp;\n"                                                                 \
    "layout(std140) uniform VSMaterial {\n"                                    \
    "    int lightingenable; int fogenable; float fogstart; float rcpfogrange;\n" \
    "} vsm;\n"                                                                 \
    "uniform float u_flipY;\n"

#define VS_FINISH                                                              \
    "    vec4 pos = mvp.worldviewprojmat * p;\n"                               \
    "    vFog = vsm.fogenable != 0\n"                                          \
    "        ? ((mvp.worldviewmat * p).z - vsm.fogstart) * vsm.rcpfogrange : 0.0;\n" \
    "    pos.y *= u_flipY;\n"                                                  \
    "    pos.z = 2.0 * pos.z - pos.w;\n"                                       \
    "    gl_Position = pos;\n"

#define PS_BLOCK                                                               \
    "layout(std140) uniform PSMaterial {\n"                                    \
    "    int fogenable; float fogr; float fogg; float fogb;\n"                 \
    "    int alphatestenable; float alpharef;\n"                               \
    "} psm;\n"                                                                 \
    "out vec4 outColour;\n"

#define PS_FINISH                                                              \
    "    if (psm.alphatestenable != 0 && psm.alpharef >= c.a) discard;\n"      \
    "    if (psm.fogenable != 0)\n"                                            \
    "        c.rgb = c.rgb + clamp(vFog, 0.0, 1.0) * (vec3(psm.fogr, psm.fogg, psm.fogb) - c.rgb);\n" \
    "    outColour = c;\n"

// The same pixel shaders without the alpha test and the fog, drawn while
// both are off (a software rasteriser runs this far faster: no discard, no
// fog blend).
#define PS_FINISH_PLAIN "    outColour = c;\n"

const char* const kColourPlainPS = GLSL_VERSION PS_BLOCK
    "in vec4 vColour;\n"
    "in float vFog;\n"
    "void main() {\n"
    "    vec4 c = vColour;\n"
    PS_FINISH_PLAIN
    "}\n";

const char* const kTexturedPlainPS = GLSL_VERSION PS_BLOCK
    "uniform sampler2D simpleTexture;\n"
    "in vec4 vColour;\n"
    "in vec2 vTexCoord;\n"
    "in float vFog;\n"
    "void main() {\n"
    "    vec4 c = texture(simpleTexture, vTexCoord) * vColour;\n"
    PS_FINISH_PLAIN
    "}\n";

// The plain textured variant for vertices that are all opaque white: the
// product with the colour changes nothing, and llvmpipe's fast path draws a
// bare texture read about twice as fast.
const char* const kTexturedWhitePS = GLSL_VERSION
    "uniform sampler2D simpleTexture;\n"
    "in vec2 vTexCoord;\n"
    "out vec4 outColour;\n"
    "void main() {\n"
    "    outColour = texture(simpleTexture, vTexCoord);\n"
    "}\n";

const char* const kColourVS = GLSL_VERSION VS_BLOCKS
    "layout(location = 0) in vec3 inPosition;\n"
    "layout(location = 2) in vec4 inColour;\n"
    "out vec4 vColour;\n"
    "out float vFog;\n"
    "void main() {\n"
    "    vec4 p = vec4(inPosition, 1.0);\n"
    "    vColour = inColour;\n"
    VS_FINISH
    "}\n";

const char* const kColourPS = GLSL_VERSION PS_BLOCK
    "in vec4 vColour;\n"
    "in float vFog;\n"
    "void main() {\n"
    "    vec4 c = vColour;\n"
    PS_FINISH
    "}\n";

const char* const kTexturedVS = GLSL_VERSION VS_BLOCKS
    "layout(location = 0) in vec3 inPosition;\n"
    "layout(location = 2) in vec4 inColour;\n"
    "layout(location = 3) in vec2 inTexCoord;\n"
    "out vec4 vColour;\n"
    "out vec2 vTexCoord;\n"
    "out float vFog;\n"
    "void main() {\n"
    "    vec4 p = vec4(inPosition, 1.0);\n"
    "    vColour = inColour;\n"
    "    vTexCoord = inTexCoord;\n"
    VS_FINISH
    "}\n";

const char* const kTexturedPS = GLSL_VERSION PS_BLOCK
    "uniform sampler2D simpleTexture;\n"
    "in vec4 vColour;\n"
    "in vec2 vTexCoord;\n"
    "in float vFog;\n"
    "void main() {\n"
    "    vec4 c = texture(simpleTexture, vTexCoord) * vColour;\n"
    PS_FINISH
    "}\n";

const char* const kUnlit3DVS = GLSL_VERSION VS_BLOCKS
    "layout(location = 0) in vec3 inPosition;\n"
    "layout(location = 1) in vec3 inNormal;\n"
    "layout(location = 2) in vec4 inColour;\n"
    "layout(location = 3) in vec2 inTexCoord;\n"
    "out vec4 vColour;\n"
    "out vec2 vTexCoord;\n"
    "out float vFog;\n"
    "void main() {\n"
    "    vec4 p = vec4(inPosition, 1.0);\n"
    "    vColour = inColour;\n"
    "    vTexCoord = inTexCoord;\n"
    VS_FINISH
    "}\n";

// Lambert lighting from 8 directional and 8 point lights (a point light
// reaches as far as its range, without fall-off).
const char* const kLit3DVS = GLSL_VERSION VS_BLOCKS
    "layout(std140) uniform VSLights {\n"
    "    vec4 ambientcol; vec4 dirlights[16]; vec4 pointlights[16];\n"
    "} lights;\n"
    "layout(location = 0) in vec3 inPosition;\n"
    "layout(location = 1) in vec3 inNormal;\n"
    "layout(location = 2) in vec4 inColour;\n"
    "layout(location = 3) in vec2 inTexCoord;\n"
    "out vec4 vColour;\n"
    "out vec2 vTexCoord;\n"
    "out float vFog;\n"
    "void main() {\n"
    "    vec4 p = vec4(inPosition, 1.0);\n"
    "    vColour = inColour;\n"
    "    if (vsm.lightingenable != 0) {\n"
    "        vec3 n = normalize(mat3(mvp.worldmat) * inNormal);\n"
    "        vec3 q = (mvp.worldmat * p).xyz;\n"
    "        vec4 sum = vec4(0.0);\n"
    "        for (int i = 0; i < 8; ++i) {\n"
    "            sum += max(0.0, dot(-n, lights.dirlights[2 * i].xyz)) * lights.dirlights[2 * i + 1];\n"
    "            vec3 d = q - lights.pointlights[2 * i].xyz;\n"
    "            float len = length(d);\n"
    "            if (len < lights.pointlights[2 * i].w && len > 0.0)\n"
    "                sum += max(0.0, dot(-n, d / len)) * lights.pointlights[2 * i + 1];\n"
    "        }\n"
    "        vColour = vec4(min(sum.rgb * inColour.rgb + lights.ambientcol.rgb, vec3(1.0)), inColour.a);\n"
    "    }\n"
    "    vTexCoord = inTexCoord;\n"
    VS_FINISH
    "}\n";

}  // namespace

const char* GPU_GL_VertexSource(int pair)
{
    switch (pair) {
    case 0: return kColourVS;
    case 1: return kTexturedVS;
    case 2: return kUnlit3DVS;
    default: return kLit3DVS;
    }
}

const char* GPU_GL_PixelSource(int pair) { return pair == 0 ? kColourPS : kTexturedPS; }
const char* GPU_GL_PlainPixelSource(int pair) { return pair == 0 ? kColourPlainPS : kTexturedPlainPS; }
const char* GPU_GL_WhitePixelSource(int pair) { return pair == 1 ? kTexturedWhitePS : nullptr; }
