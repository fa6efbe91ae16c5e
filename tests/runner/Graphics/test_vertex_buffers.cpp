// Vertex formats and buffers through their built-ins on a recording device:
// the format arithmetic, checked writers in any order and their refusals,
// growth, the pieces a long submit is cut into, frozen buffers, and the
// release-mode writers swapped in by the release switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Code/Code_Error.h"
#include "Function/Function_Shader.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_VertexBuffer.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "runner/Function/library_calls.h"
#include "runner/Graphics/gpu_fixture.h"

namespace {

// Drives vertex formats and buffers the way a script would, calling the built-ins by name and then
// looking at the stored bytes, the recorded draws and the reported errors. A format is built
// between its begin and end calls, a buffer is filled under that format, and a submit turns the
// bytes into draws. The formats, buffers, built-in table, draw hooks and last error are
// program-wide, so SetUp and TearDown put them back around a test. Fatal errors land in a
// collector, and taking them lets a test compare the exact list.
struct VertexBuffers : RecordingGraphics {
    FatalErrorCollector errors;

    void SetUp() override
    {
        RecordingGraphics::SetUp();
        Shader_InstallDrawHooks();
        // The table is emptied first so that it holds these two families and nothing left over
        // from another test.
        Builtin_FreeAll();
        VertexFormat_RegisterBuiltins();
        VertexBuffer_RegisterBuiltins();
        Error_Reset();
        g_ErrorOptions.headless = true;
    }
    void TearDown() override
    {
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        // Empty hooks replace the ones SetUp installed, so later tests do not look up formats
        // through them.
        VertexBuilder_SetHooks(VertexBuilderHooks{});
        Builtin_FreeAll();
        Error_Reset();
        RecordingGraphics::TearDown();
    }
    // The adders are called without arguments, so a format with a custom element has to be built
    // by hand.
    static double Format(std::initializer_list<const char*> adds)
    {
        CallBuiltin("vertex_format_begin", {});
        for (const char* a : adds) CallBuiltin(a, {});
        return CallReal("vertex_format_end", {});
    }
    // Draws recorded and the vertices they drew.
    std::vector<uint32_t> DrawCounts() const
    {
        std::vector<uint32_t> counts;
        for (const auto& d : device.Draws()) counts.push_back(d.count);
        return counts;
    }
};

TEST_F(VertexBuffers, AFormatOfPosition3DColourAndTexcoord)
{
    const double id = Format({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    EXPECT_EQ(id, 0x1000000);
    const CVertexFormat* f = VertexFormat_Find(0x1000000);
    ASSERT_NE(f, nullptr);
    // Three floats, one colour word and two floats: 12 + 4 + 8 = 24.
    EXPECT_EQ(f->stride, 24u);
    // The mask has one bit for a kind of element: 6 for position with colour, plus 16 for the
    // texture coordinate.
    EXPECT_EQ(f->usageMask, 22u);
    // Ids are handed out in sequence.
    EXPECT_EQ(Format({"vertex_format_add_position"}), 0x1000001);
    // Without an open format, and a custom element of a bad type: reported, not fatal.
    CallBuiltin("vertex_format_add_custom", {Real(1), Real(1)});
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("vertex_format_add_custom(): haven't started a new format."),
              std::string::npos);
    CallBuiltin("vertex_format_begin", {});
    CallBuiltin("vertex_format_add_custom", {Real(7), Real(1)});
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("illegal types"), std::string::npos);
    // A format takes at most 32 elements, so this loop fills it and the next add is refused. The
    // refusal leaves the format usable, and it ends with its 32 elements.
    for (int i = 0; i < 32; ++i) CallBuiltin("vertex_format_add_custom", {Real(1), Real(5)});
    CallBuiltin("vertex_format_add_custom", {Real(1), Real(5)});
    EXPECT_NE(std::string(Error_GetLastErrorText()).find("vertex_format_add_custom(): Too many elements"),
              std::string::npos);
    EXPECT_EQ(VertexFormat_Find(static_cast<uint32_t>(CallReal("vertex_format_end", {})))->elements.size(), 32u);
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
}

TEST_F(VertexBuffers, CheckedWritersTakeTheElementsOfAVertexInAnyOrder)
{
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const double buffer = CallReal("vertex_create_buffer_ext", {Real(10)});
    // The request for 10 bytes is raised to a minimum of 256.
    EXPECT_EQ(CallReal("vertex_get_buffer_size", {Real(buffer)}), 256);
    CallBuiltin("vertex_begin", {Real(buffer), Real(format)});
    CallBuiltin("vertex_colour", {Real(buffer), Real(0x0000FF), Real(1)});
    // A vertex counts only when its last element is written, so a colour alone leaves the number
    // at 0.
    EXPECT_EQ(CallReal("vertex_get_number", {Real(buffer)}), 0);
    CallBuiltin("vertex_position", {Real(buffer), Real(3), Real(4)});
    EXPECT_EQ(CallReal("vertex_get_number", {Real(buffer)}), 1);
    const CVertexBuffer* b = VertexBuffer_Get(static_cast<int32_t>(buffer));
    float xy[2];
    memcpy(xy, b->data.data(), 8);
    uint32_t colour;
    // The colour was written first but sits at offset 8, behind the two position floats, because
    // the format decides the place and not the order of calls.
    memcpy(&colour, b->data.data() + 8, 4);
    EXPECT_EQ(xy[0], 3.0f);
    EXPECT_EQ(xy[1], 4.0f);
    EXPECT_EQ(colour, 0xFF0000FFu);
    CallBuiltin("vertex_position", {Real(buffer), Real(1), Real(2)});
    // The vertex already has its position and still lacks its colour, so a second position is an
    // error. The half-written vertex stays open, and the colour below completes it.
    CallBuiltin("vertex_position", {Real(buffer), Real(1), Real(2)});
    EXPECT_EQ(FatalErrorCollector::Take(),
              std::vector<std::string>{"VERTEX BUILDER: element already written, must write the whole vertex first\n\n"});
    CallBuiltin("vertex_colour", {Real(buffer), Real(0), Real(1)});
    // 256 bytes hold 21 vertices of 12; the 22nd grows the block by half plus one vertex.
    for (int i = 0; i < 20; ++i) {
        CallBuiltin("vertex_position", {Real(buffer), Real(i), Real(i)});
        CallBuiltin("vertex_colour", {Real(buffer), Real(0), Real(1)});
    }
    // Vertex 22 would end at byte 264, past the 256 available, so the block grows once, to 396.
    EXPECT_EQ(CallReal("vertex_get_buffer_size", {Real(buffer)}), 256 + 128 + 12);
    // One vertex from the start, one finished after the error and 20 from the loop.
    EXPECT_EQ(CallReal("vertex_get_number", {Real(buffer)}), 22);
    EXPECT_EQ(CallReal("vertex_create_buffer_ext", {Real(-5)}), -1);
}

TEST_F(VertexBuffers, ALongListIsSentInPiecesAndALongStripNotAtAll)
{
    CallBuiltin("vertex_format_begin", {});
    CallBuiltin("vertex_format_add_position_3d", {});
    CallBuiltin("vertex_format_add_normal", {});
    CallBuiltin("vertex_format_add_colour", {});
    CallBuiltin("vertex_format_add_textcoord", {});
    const double format = CallReal("vertex_format_end", {});
    const double buffer = CallReal("vertex_create_buffer", {});
    // One batch's worth of whole triangles, then the rest.
    const int32_t piece = kMaxBatch - kMaxBatch % 3;
    CallBuiltin("vertex_begin", {Real(buffer), Real(format)});
    for (int i = 0; i < piece + 3617; ++i) {
        CallBuiltin("vertex_position_3d", {Real(buffer), Real(i % 100), Real(i % 50), Real(0)});
        CallBuiltin("vertex_normal", {Real(buffer), Real(0), Real(0), Real(1)});
        CallBuiltin("vertex_colour", {Real(buffer), Real(0xFFFFFF), Real(1)});
        CallBuiltin("vertex_texcoord", {Real(buffer), Real(0), Real(0)});
    }
    CallBuiltin("vertex_end", {Real(buffer)});
    CallBuiltin("vertex_submit", {Real(buffer), Real(4), Real(-1)});
    VertexBuilder_Flush();
    // The rest is sent as it is: 3617 is not a multiple of 3, and the two spare vertices are still
    // in the count.
    EXPECT_EQ(DrawCounts(), (std::vector<uint32_t>{static_cast<uint32_t>(piece), 3617}));
    // Kind 5 is a strip, whose triangles share vertices with their neighbours, so it cannot be cut
    // like a list. It is dropped without a fatal error, and the two earlier draws remain the only
    // ones.
    CallBuiltin("vertex_submit", {Real(buffer), Real(5), Real(-1)});
    VertexBuilder_Flush();
    EXPECT_EQ(DrawCounts().size(), 2u);
    EXPECT_TRUE(FatalErrorCollector::Take().empty());
}

TEST_F(VertexBuffers, AFrozenBufferDrawsFromItsGpuCopyAndRefusesFans)
{
    const double format = Format({"vertex_format_add_position", "vertex_format_add_colour"});
    const double buffer = CallReal("vertex_create_buffer", {});
    CallBuiltin("vertex_begin", {Real(buffer), Real(format)});
    for (int i = 0; i < 3; ++i) {
        CallBuiltin("vertex_position", {Real(buffer), Real(i), Real(0)});
        CallBuiltin("vertex_colour", {Real(buffer), Real(0xFFFFFF), Real(1)});
    }
    CallBuiltin("vertex_end", {Real(buffer)});
    CallBuiltin("vertex_freeze", {Real(buffer)});
    const CVertexBuffer* b = VertexBuffer_Get(static_cast<int32_t>(buffer));
    ASSERT_TRUE(b->frozen);
    ASSERT_NE(b->gpu, GpuBuffer::None);
    // Three vertices of 12 bytes: 8 for the position and 4 for the colour.
    EXPECT_EQ(device.BufferBytes(b->gpu)->size(), 36u);
    CallBuiltin("vertex_submit", {Real(buffer), Real(4), Real(-1)});
    // No flush comes before this check: a frozen buffer is drawn by the submit itself and does not
    // wait in the open batch.
    ASSERT_EQ(device.Draws().size(), 1u);
    EXPECT_EQ(device.Draws()[0].vertexBuffer, b->gpu);
    // Kind 6 is a fan.
    CallBuiltin("vertex_submit", {Real(buffer), Real(6), Real(-1)});
    EXPECT_EQ(FatalErrorCollector::Take(), std::vector<std::string>{"vertex_submit: Primitive type error."});
}

TEST_F(VertexBuffers, ReleaseModeWritersFollowTheFormatOrder)
{
    CallBuiltin("vertex_format_begin", {});
    CallBuiltin("vertex_format_add_custom", {Real(6), Real(6)});
    CallBuiltin("vertex_format_add_position", {});
    const double format = CallReal("vertex_format_end", {});
    const double buffer = CallReal("vertex_create_buffer", {});
    // Mind the argument: false puts the unchecked writers in place, and true brings the checked
    // ones back.
    VertexBuffer_SetReleaseModeBuiltins(false);
    CallBuiltin("vertex_begin", {Real(buffer), Real(format)});
    // The four bytes come first in the format, so they are written first. A value over 255 keeps
    // its low byte: 260 - 256 = 4.
    CallBuiltin("vertex_ubyte4", {Real(buffer), Real(1), Real(2), Real(3), Real(260)});
    const CVertexBuffer* b = VertexBuffer_Get(static_cast<int32_t>(buffer));
    EXPECT_EQ(b->writePos, 4u);
    EXPECT_EQ(b->data[3], 4);
    CallBuiltin("vertex_position", {Real(buffer), Real(1), Real(2)});
    // The position is the last element of the format and completes the vertex.
    EXPECT_EQ(b->vertexCount, 1);
    // A bad buffer writes nothing, even unchecked.
    CallBuiltin("vertex_position", {Real(99), Real(1), Real(2)});
    VertexBuffer_SetReleaseModeBuiltins(true);
    CallBuiltin("vertex_position", {Real(99), Real(1), Real(2)});
    // Both calls named buffer 99, but the list holds one message, so the unchecked writer reported
    // nothing.
    EXPECT_EQ(FatalErrorCollector::Take(),
              std::vector<std::string>{"VERTEX BUILDER: Illegal vertex buffer specified."});
}

TEST_F(VertexBuffers, TheFamiliesRegisterInTheirOrder)
{
    // SetUp registered the buffer family as well; the comparison needs the format family alone in
    // the table.
    Builtin_FreeAll();
    VertexFormat_RegisterBuiltins();
    int count = 0;
    const BuiltinRow* rows = VertexFormat_BuiltinRows(&count);
    ASSERT_EQ(count, 11);
    std::vector<RegistryRow> want;
    for (int i = 0; i < count; ++i) want.push_back({rows[i].name, rows[i].argc, rows[i].flag});
    // Name, argument count, flag and order all have to match, so a row moved or added in the table
    // shows up here.
    ExpectRegistry(want);
    EXPECT_STREQ(rows[6].name, "vertex_format_add_color");
    EXPECT_EQ(rows[10].argc, 2);
    VertexBuffer_BuiltinRows(&count);
    EXPECT_EQ(count, 23);
    Shader_BuiltinRows(&count);
    EXPECT_EQ(count, 16);
}

}  // namespace
