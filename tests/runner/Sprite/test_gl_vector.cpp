// A vector sprite's clip layer through the stencil buffer, drawn with
// OpenGL (Xvfb and llvmpipe under test) and read back at computed pixels.
#include <gtest/gtest.h>

#include "Archive_Vector.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Sprite/Sprite_Main.h"
#include "runner/Graphics/gl_quads_fixture.h"

namespace {

using namespace archive;

// A rectangle in pixels (as twips) of one colour (bytes red, green, blue, alpha).
VectorEntryDesc Rectangle(float left, float top, float right, float bottom, uint32_t colour)
{
    VectorEntryDesc e;
    VectorSubShapeDesc s;
    VectorFillDesc f;
    f.colour = colour;
    s.fills.push_back(f);
    VectorMeshDesc m;
    m.fillStyle = 0;
    m.fillVertices = {left * 20, top * 20, right * 20, top * 20, right * 20, bottom * 20, left * 20, bottom * 20};
    m.fillTriangles = {0, 1, 2, 2, 3, 0};
    s.meshes.push_back(m);
    e.subShapes.push_back(s);
    return e;
}

using GLVector = GLQuads;

TEST_F(GLVector, AClipLayerOfDepthFiveClipsUpToFiveAndIsGoneAtSix)
{
    VectorDesc d;
    d.version = 4;
    d.entries = {Rectangle(0, 0, 40, 96, 0xFFFFFFFFu), Rectangle(0, 0, 80, 20, 0xFF0000FFu),
                 Rectangle(0, 40, 80, 60, 0xFF00FF00u)};
    d.bounds[1] = 80;
    d.bounds[3] = 96;
    VectorFrameDesc f;
    VectorObjectDesc clip, inside, outside;
    clip.shape = 0;
    clip.depth = 1;
    clip.clipDepth = 5;
    inside.shape = 1;
    inside.depth = 5;
    outside.shape = 2;
    outside.depth = 6;
    f.objects = {clip, inside, outside};
    d.frames.push_back(f);
    const std::vector<uint8_t> bytes = EncodeVector(d);
    CSprite sprite;
    ASSERT_TRUE(sprite.LoadVector(bytes.data(), bytes.size(), 0, 0));
    Draw_SetVectorAntiAlias(false);
    sprite.DrawVector(0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    VertexBuilder_Flush();
    const std::vector<uint8_t> p = Show();
    Expect(p, 20, 10, 255, 0, 0);  // depth 5 inside the clip
    Expect(p, 60, 10, 0, 0, 0);    // depth 5 outside it: clipped
    Expect(p, 20, 80, 0, 0, 0);    // the clip shape itself writes no colour
    Expect(p, 60, 50, 0, 255, 0);  // depth 6: the clip is gone
    sprite.FreeVector();
}

}  // namespace
