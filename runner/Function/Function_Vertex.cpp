// The vertex_format_* and vertex_* built-ins. The writers come in two
// families: checked ones (registered at start) that find the element of the
// vertex by usage and type and accept the elements of a vertex in any
// order, and release-mode ones that write in the format's order with only
// the cheap checks (a present, begun buffer). Runner_SetReleaseMode swaps
// them in the registry.
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <algorithm>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Shader.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuffer.h"
#include "Graphics/Graphics_VertexFormat.h"

namespace {

// ---- formats

void AddElement(const char* name, int32_t type, int32_t usage)
{
    char text[128];
    // Both checks come before VertexFormat_Add, so a refused element leaves the open format as it
    // was. The name only serves to start the message with the built-in the script called.
    if (!VertexFormat_IsOpen()) {
        snprintf(text, sizeof(text), "%s(): haven't started a new format.", name);
        Error_ReportRuntime(text, false);
        return;
    }
    // Each element of a format owns one bit of a mask, which CheckedSlot later uses to track what
    // has been written. A next bit of 0 means that the mask is used up.
    if (VertexFormat_NextBit() == 0) {
        snprintf(text, sizeof(text), "%s(): Too many elements", name);
        Error_ReportRuntime(text, false);
        return;
    }
    VertexFormat_Add(type, usage);
}

KSL_BUILTIN(F_VertexFormatBegin)
{
    // The result is -1 on success too; the format's id only comes from vertex_format_end.
    Result_Real(result, -1);
    if (argc != 0) {
        Error_ReportRuntime("vertex_format_begin(): Illegal argument count", false);
        return;
    }
    if (!VertexFormat_Begin())
        Error_ReportRuntime("vertex_format_begin(): Can't start a new format, still creating another one.", false);
}

KSL_BUILTIN(F_VertexFormatDelete) { VertexFormat_Delete(BuiltinArgs(argc, args, 1).U32(0)); }

KSL_BUILTIN(F_VertexFormatEnd)
{
    Result_Real(result, -1);
    // An id of 0 stands for "no format was open", and the result then stays at the -1 set above.
    const uint32_t id = VertexFormat_End();
    if (id == 0) {
        Error_ReportRuntime("vertex_format_end(): Can't end format, you haven't started one yet.", false);
        return;
    }
    Result_Real(result, id);
}

// AddElement takes the type first and the usage second, while the checked writers name the usage
// first. Position is therefore 2, 1 here and 1, 2 at F_VertexPosition. The pairs must stay in
// step, or the writer will not find its element. Types 1 to 4 are that many floats, 5 is a packed
// colour word and 6 is four bytes.
KSL_BUILTIN(F_VertexFormatAddPosition) { AddElement("vertex_format_add_position", 2, 1); }
KSL_BUILTIN(F_VertexFormatAddPosition3D) { AddElement("vertex_format_add_position_3d", 3, 1); }
KSL_BUILTIN(F_VertexFormatAddColour) { AddElement("vertex_format_add_colour", 5, 2); }
KSL_BUILTIN(F_VertexFormatAddNormal) { AddElement("vertex_format_add_normal", 3, 3); }
KSL_BUILTIN(F_VertexFormatAddTexcoord) { AddElement("vertex_format_add_textcoord", 2, 4); }

KSL_BUILTIN(F_VertexFormatAddCustom)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t type = a.I32(0), usage = a.I32(1);
    if (type < 1 || type > 6) {
        Error_ReportRuntime("vertex_format_add_custom(): illegal types", false);
        return;
    }
    // Usage 0 has to stay out of formats, because the checked writers pass 0 to mean any usage.
    if (usage < 1 || usage > 14) {
        Error_ReportRuntime("vertex_format_add_custom(): illegal usage", false);
        return;
    }
    AddElement("vertex_format_add_custom", type, usage);
}

// ---- buffers

// A present, unfrozen buffer of argument 0, else null.
CVertexBuffer* OpenBuffer(RValue* args, int argc)
{
    // The count is tested before argument 0 is read, so a call without arguments gives null.
    CVertexBuffer* b = argc > 0 ? VertexBuffer_Get(KQGIndex(args, 0)) : nullptr;
    return b && !b->frozen ? b : nullptr;
}

// Starts with 0x8000 (32768) bytes; the writers grow the buffer when a vertex does not fit.
KSL_BUILTIN(F_VertexCreateBuffer) { Result_Real(result, VertexBuffer_Create(0x8000)); }

KSL_BUILTIN(F_VertexCreateBufferExt)
{
    // Read as a double so that the range test sees the number before any conversion. Written as
    // !(size >= 0), the test also refuses NaN, and the upper limit keeps the cast to uint32_t in
    // range.
    const double size = KQGR(BuiltinArgs(argc, args, 1).Values(), 0);
    // A negative size is refused rather than taken for a huge unsigned one.
    if (!(size >= 0) || size > 0x7FFFFFFF) {
        Result_Real(result, -1);
        return;
    }
    // At least 256 bytes are asked for: a size of 10 becomes 256, while 1000 stays 1000.
    Result_Real(result, VertexBuffer_Create(std::max<uint32_t>(static_cast<uint32_t>(size), 256)));
}

KSL_BUILTIN(F_VertexDeleteBuffer)
{
    // The result stays -1 after a successful delete as well, so it says nothing about success.
    Result_Real(result, -1);
    if (argc != 1) return VM_ScriptError("vertex_delete_buffer: Illegal argument count");
    const int32_t index = KQGI32(args, 0);
    if (!VertexBuffer_Get(index)) return VM_ScriptError("vertex_delete_buffer: Invalid vertex buffer specified");
    VertexBuffer_Delete(index);
}

KSL_BUILTIN(F_VertexBegin)
{
    Result_Real(result, 0);
    if (argc != 2) return VM_ScriptError("vertex_begin: Illegal argument count");
    CVertexBuffer* b = OpenBuffer(args, argc);
    if (!b) return VM_ScriptError("vertex_begin: Illegal vertex buffer specified.");
    const CVertexFormat* f = VertexFormat_Find(KQGU32(args, 1));
    if (!f) return VM_ScriptError("vertex_create_buffer: Illegal vertex format specified");
    // A format of 0 or more marks the buffer as being written. The writers require it, while
    // submit and freeze refuse a buffer in that state.
    b->format = f->id;
    // Writing restarts at the front, so earlier vertices are overwritten. The storage itself is
    // not shrunk here.
    b->writePos = 0;
    b->vertexCount = 0;
    // The release-mode writers count elements with elementCounter and elementsPerVertex, while the
    // checked ones use writtenBits. All are set up here because either family may do the writing.
    b->elementCounter = 0;
    b->writtenBits = 0;
    b->elementsPerVertex = static_cast<int32_t>(f->elements.size());
}

KSL_BUILTIN(F_VertexEnd)
{
    Result_Real(result, 0);
    if (argc != 1) return VM_ScriptError("vertex_end: Illegal argument count");
    CVertexBuffer* b = OpenBuffer(args, argc);
    if (!b) return VM_ScriptError("vertex_end: Illegal vertex buffer specified.");
    // The bits return to 0 each time a vertex is completed, so anything else means a vertex with
    // some elements missing.
    if (b->writtenBits != 0) return VM_ScriptError("vertex_end: Must finish writing vertex before end.");
    // The format must be copied before it is cleared: finishedFormat remembers the layout of the
    // vertices, and -1 in format ends the writing state.
    b->finishedFormat = b->format;
    b->format = -1;
}

// ---- checked writers

// The element's place in the buffer for one checked write, or null (reported).
uint8_t* CheckedSlot(RValue* args, int argc, int need, int32_t usage, int32_t type)
{
    if (argc != need) {
        VM_ScriptError("VERTEX BUILDER: Illegal argument count");
        return nullptr;
    }
    CVertexBuffer* b = OpenBuffer(args, argc);
    if (!b) {
        VM_ScriptError("VERTEX BUILDER: Illegal vertex buffer specified.");
        return nullptr;
    }
    if (b->format < 0) {
        VM_ScriptError("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return nullptr;
    }
    const CVertexFormat* f = VertexFormat_Find(static_cast<uint32_t>(b->format));
    if (!f) {
        VM_ScriptError("VERTEX BUILDER: vertex format invalid\n\n");
        return nullptr;
    }
    // Room for the whole vertex is made at its first element, so the remaining elements need no
    // test of their own. The sum is done in 64 bits so that it cannot wrap.
    if (b->writtenBits == 0) b->GrowFor(uint64_t{b->writePos} + f->stride, f->stride);
    bool found = false;
    for (const VertexFormatElement& e : f->elements) {
        // The type must always match, but a usage of 0 accepts any usage.
        if (e.type != type || (usage != 0 && e.usage != usage)) continue;
        found = true;
        // Elements already written are passed over, so repeated calls fill equal ones in format
        // order. With a 2D position and a texture coordinate, the first vertex_float2 writes the
        // position and the second the texture coordinate.
        if (b->writtenBits & e.bit) continue;
        // The address is taken before writePos moves on; otherwise the last element of a vertex
        // would land in the next one.
        uint8_t* at = b->data.data() + b->writePos + e.offset;
        b->writtenBits |= e.bit;
        // Once all bits are set the vertex counts as complete, although the caller has yet to copy
        // the last element. Callers therefore write through the pointer at once, before the buffer
        // can grow.
        if (b->writtenBits == f->allBits) {
            b->writtenBits = 0;
            ++b->vertexCount;
            b->writePos += f->stride;
        }
        return at;
    }
    // Two different failures end here. If the element was found, it was already written for this
    // vertex, as when vertex_position is called twice before the colour. If not, the format has no
    // such element.
    VM_ScriptError(found ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                         : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    return nullptr;
}

// ---- release-mode writers: the format's order, only the cheap checks

uint8_t* UncheckedSlot(RValue* args, int argc, uint32_t size)
{
    CVertexBuffer* b = OpenBuffer(args, argc);
    if (!b || b->format < 0) return nullptr;  // nothing is written to a bad or unbegun buffer
    const CVertexFormat* f = VertexFormat_Find(static_cast<uint32_t>(b->format));
    // The stride is only handed to GrowFor; if the format no longer exists, the size of this one
    // element stands in for it.
    const uint32_t stride = f ? f->stride : size;
    if (uint64_t{b->writePos} + size > b->data.size()) b->GrowFor(uint64_t{b->writePos} + size, stride);
    uint8_t* at = b->data.data() + b->writePos;
    // The position moves by the size just written, not by the format's offsets, so calls must
    // follow the format in order and type. For a 3D position and a colour, it moves by 12 and then
    // 4 bytes, and the second call completes the vertex.
    b->writePos += size;
    if (++b->elementCounter >= b->elementsPerVertex) {
        b->elementCounter = 0;
        ++b->vertexCount;
    }
    return at;
}

void PutFloats(uint8_t* at, RValue* args, int first, int n)
{
    // A null slot means the write was refused, so the values are not even read.
    if (!at) return;
    for (int i = 0; i < n; ++i) {
        // The value is narrowed to float first and then copied as 4 bytes, which does not need the
        // destination to be aligned for a float.
        const float f = KQGF(args, first + i);
        memcpy(at + 4 * i, &f, 4);
    }
}

void PutWord(uint8_t* at, uint32_t word)
{
    if (at) memcpy(at, &word, 4);
}

// Colour and alpha come as separate arguments, 1 and 2, and are packed into the one word that a
// type 5 element holds.
uint32_t ColourArg(RValue* args) { return GR_PackColourAlpha(KQGU32(args, 1), KQGF(args, 2)); }

void PutBytes(uint8_t* at, RValue* args)
{
    if (!at) return;
    // Each argument keeps its low byte only: 256 is stored as 0, 300 as 44 and -1 as 255.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(KQGI32(args, 1 + i));
}

// CheckedSlot gets the script's own argc rather than argcNeed, so a wrong count is still reported.
// Argument 0 is the buffer, so the floats start at argument 1 and argcNeed is n + 1.
#define CHECKED_FLOATS(fn, argcNeed, usage, type, n)                                    \
    KSL_BUILTIN(fn)                                                                     \
    {                                                                                   \
        Result_Real(result, 0);                                                         \
        BuiltinArgs a(argc, args, argcNeed);                                            \
        PutFloats(CheckedSlot(a.Values(), argc, argcNeed, usage, type), a.Values(), 1, n); \
    }
// Takes no usage or type, because nothing is looked up: the element's size is simply 4 bytes for
// each float.
#define UNCHECKED_FLOATS(fn, argcNeed, n)                                               \
    KSL_BUILTIN(fn)                                                                     \
    {                                                                                   \
        Result_Real(result, 0);                                                         \
        BuiltinArgs a(argc, args, argcNeed);                                            \
        PutFloats(UncheckedSlot(a.Values(), argc, 4 * (n)), a.Values(), 1, n);          \
    }

// The numbers are the argument count, usage, type and number of floats. The vertex_float routines
// pass usage 0 and so fill the next unwritten element of that many floats, whatever it is used
// for.
CHECKED_FLOATS(F_VertexPosition, 3, 1, 2, 2)
CHECKED_FLOATS(F_VertexPosition3D, 4, 1, 3, 3)
CHECKED_FLOATS(F_VertexNormal, 4, 3, 3, 3)
CHECKED_FLOATS(F_VertexTexcoord, 3, 4, 2, 2)
CHECKED_FLOATS(F_VertexFloat1, 2, 0, 1, 1)
CHECKED_FLOATS(F_VertexFloat2, 3, 0, 2, 2)
CHECKED_FLOATS(F_VertexFloat3, 4, 0, 3, 3)
CHECKED_FLOATS(F_VertexFloat4, 5, 0, 4, 4)
UNCHECKED_FLOATS(U_VertexPosition, 3, 2)
UNCHECKED_FLOATS(U_VertexPosition3D, 4, 3)
UNCHECKED_FLOATS(U_VertexNormal, 4, 3)
UNCHECKED_FLOATS(U_VertexTexcoord, 3, 2)
UNCHECKED_FLOATS(U_VertexFloat1, 2, 1)
UNCHECKED_FLOATS(U_VertexFloat2, 3, 2)
UNCHECKED_FLOATS(U_VertexFloat3, 4, 3)
UNCHECKED_FLOATS(U_VertexFloat4, 5, 4)

KSL_BUILTIN(F_VertexColour)
{
    Result_Real(result, 0);
    BuiltinArgs a(argc, args, 3);
    // Usage 2 and type 5 are the pair that vertex_format_add_colour stores.
    PutWord(CheckedSlot(a.Values(), argc, 3, 2, 5), ColourArg(a.Values()));
}
KSL_BUILTIN(U_VertexColour)
{
    Result_Real(result, 0);
    BuiltinArgs a(argc, args, 3);
    PutWord(UncheckedSlot(a.Values(), argc, 4), ColourArg(a.Values()));
}
KSL_BUILTIN(F_VertexArgb)
{
    Result_Real(result, 0);
    BuiltinArgs a(argc, args, 2);
    // Fills the same element as vertex_colour, but takes the word already packed and stores it
    // unchanged.
    PutWord(CheckedSlot(a.Values(), argc, 2, 2, 5), a.U32(1));
}
KSL_BUILTIN(U_VertexArgb)
{
    Result_Real(result, 0);
    BuiltinArgs a(argc, args, 2);
    PutWord(UncheckedSlot(a.Values(), argc, 4), a.U32(1));
}
KSL_BUILTIN(F_VertexUbyte4)
{
    Result_Real(result, 0);
    BuiltinArgs a(argc, args, 5);
    // Type 6 enters a format only through vertex_format_add_custom, so any usage is accepted here.
    PutBytes(CheckedSlot(a.Values(), argc, 5, 0, 6), a.Values());
}
KSL_BUILTIN(U_VertexUbyte4)
{
    Result_Real(result, 0);
    BuiltinArgs a(argc, args, 5);
    PutBytes(UncheckedSlot(a.Values(), argc, 4), a.Values());
}

// The texture of a submit: a checked handle; anything else draws untextured.
CTexture* SubmitTexture(RValue* args)
{
    TextureRef ref;
    if (!TextureHandle_Resolve(Arg_GetNumberOrPtr(args, 2), &ref) || !ref.Valid()) return nullptr;
    // A handle to a page entry gives the texture of the whole page, so the texture coordinates in
    // the buffer must address the page and not the single image.
    return GR_Texture_GetTexture(ref.entry ? ref.entry->texturePage : ref.id);
}

void Submit(RValue* args, CVertexBuffer* b)
{
    const char* error = nullptr;
    // A submit can fail without setting a message, and then nothing is reported. The text goes
    // through "%s" so that a percent sign in it is not read as a format.
    if (!VertexBuffer_Submit(b, KQGI32(args, 1), SubmitTexture(args), &error) && error) VM_ScriptError("%s", error);
}

KSL_BUILTIN(F_VertexSubmit)
{
    Result_Real(result, -1);
    if (argc != 3) return VM_ScriptError("vertex_submit: Illegal argument count");
    CVertexBuffer* b = VertexBuffer_Get(KQGIndex(args, 0));
    if (!b) return VM_ScriptError("vertex_submit: Illegal vertex buffer specified.");
    // A frozen buffer skips this test, since OpenBuffer keeps begin and the writers away from it.
    if (!b->frozen && b->format >= 0)
        return VM_ScriptError("vertex_submit: Must finish with vertex_end() before submitting.");
    const int32_t kind = KQGI32(args, 1);
    // Kinds 1 to 5 are accepted for any buffer, and kind 6 only for one that is not frozen.
    if (kind < 1 || kind > (b->frozen ? 5 : 6)) return VM_ScriptError("vertex_submit: Primitive type error.");
    Submit(args, b);
}

KSL_BUILTIN(U_VertexSubmit)
{
    Result_Real(result, -1);
    BuiltinArgs a(argc, args, 3);
    CVertexBuffer* b = VertexBuffer_Get(a.Index(0));
    // The release-mode form still declines a missing buffer or one between begin and end, but does
    // so silently. The primitive kind is passed on without the range test of the checked form.
    if (b && (b->frozen || b->format < 0)) Submit(a.Values(), b);
}

KSL_BUILTIN(F_VertexFreeze)
{
    Result_Real(result, -1);
    if (argc != 1) return VM_ScriptError("vertex_freeze: Illegal argument count");
    CVertexBuffer* b = OpenBuffer(args, argc);
    if (!b) return VM_ScriptError("vertex_freeze: Illegal vertex buffer specified.");
    // A finishedFormat below 0 means the buffer has no finished vertices whose layout is known, so
    // there is nothing to freeze yet.
    if (b->format >= 0 || b->finishedFormat < 0) return VM_ScriptError("vertex_freeze: must end the vertex builder first");
    VertexBuffer_Freeze(b);
}

KSL_BUILTIN(U_VertexFreeze)
{
    Result_Real(result, -1);
    CVertexBuffer* b = OpenBuffer(args, argc);
    // Without the test of finishedFormat and without reports, a call that does not qualify simply
    // does nothing.
    if (b && b->format < 0) VertexBuffer_Freeze(b);
}

KSL_BUILTIN(F_VertexGetNumber)
{
    Result_Real(result, 0);
    if (argc != 1) return VM_ScriptError("vertex_get_number: Illegal argument count");
    const CVertexBuffer* b = VertexBuffer_Get(KQGIndex(args, 0));
    if (!b) return VM_ScriptError("vertex_get_number: specified vertex buffer doesn't exists");
    Result_Real(result, b->vertexCount);
}

KSL_BUILTIN(F_VertexGetBufferSize)
{
    Result_Real(result, -1);
    const CVertexBuffer* b = VertexBuffer_Get(BuiltinArgs(argc, args, 1).I32(0));
    if (!b) return Error_ReportRuntime("Vertex Buffer index is out of range", false);
    // This is the size of the storage, which can be larger than the bytes written so far.
    Result_Real(result, static_cast<double>(b->data.size()));
}

// vertex_create_buffer_from_buffer(_ext): the messages start with the name.
void FromBuffer(RValue* result, RValue* args, int argc, bool ext)
{
    Result_Real(result, -1);
    const char* name = ext ? "vertex_create_buffer_from_buffer_ext" : "vertex_create_buffer_from_buffer";
    if (argc != (ext ? 4 : 2)) return VM_ScriptError("%s: Illegal argument count", name);
    IBuffer* source = Buffer_Get(KQGIndex(args, 0));
    if (!source) return VM_ScriptError("%s: specified buffer doesn't exists", name);
    const CVertexFormat* f = VertexFormat_Find(KQGU32(args, 1));
    // A format without any size is refused as well, because the byte count is divided by the
    // stride further down.
    if (!f || f->stride == 0) return VM_ScriptError("%s: specified vertex format doesn't exist", name);
    // Argument 3 exists only in the _ext form, so it must not be read for the other.
    const int32_t count = ext ? KQGI32(args, 3) : 0;
    if (ext && count < 0) return VM_ScriptError("%s: could not create vertex buffer", name);
    const uint64_t used = static_cast<uint64_t>(source->m_usedSize);
    // Worked out in 64 bits so that the limit below sees the true size: a stride of 24 and
    // 200000000 vertices make 4800000000 bytes, which would wrap in 32 bits. The plain form takes
    // all used bytes, with a minimum of 256.
    const uint64_t capacity = ext ? uint64_t{f->stride} * static_cast<uint64_t>(count) : std::max<uint64_t>(used, 256);
    if (capacity > 0x7FFFFFFF) return VM_ScriptError("%s: could not create vertex buffer", name);
    const int32_t index = VertexBuffer_Create(static_cast<uint32_t>(capacity));
    CVertexBuffer* b = VertexBuffer_Get(index);
    if (!b || b->frozen) return VM_ScriptError("%s: could not create vertex buffer", name);
    if (ext) {
        // A count of 0 is allowed: it skips the copy and gives a buffer with no vertices.
        if (capacity > 0)
            Buffer_CopyToVertexData(b->data.data(), static_cast<int32_t>(capacity), source->m_data, source->m_size,
                                    KQGI32(args, 2), static_cast<int32_t>(capacity), 0, false, source->m_kind == BUFFER_WRAP);
        b->vertexCount = count;
        b->writePos = static_cast<uint32_t>(capacity);
    } else {
        if (used > 0) memcpy(b->data.data(), source->m_data, static_cast<size_t>(used));
        // The division drops an incomplete last vertex. With 100 used bytes and a stride of 24 the
        // count is 4; the last 4 bytes are copied but belong to no counted vertex.
        b->vertexCount = static_cast<int32_t>(used / f->stride);
        b->writePos = static_cast<uint32_t>(used);
    }
    // Puts the buffer in the state vertex_end leaves behind, with a known layout, so it can be
    // frozen without a begin and end.
    b->finishedFormat = f->id;
    // Set last, so each failure above leaves the result at -1.
    Result_Real(result, index);
}

KSL_BUILTIN(F_VertexCreateBufferFromBuffer) { FromBuffer(result, args, argc, false); }
KSL_BUILTIN(F_VertexCreateBufferFromBufferExt) { FromBuffer(result, args, argc, true); }

// The colour and texture coordinate adders are listed under two spellings that share one routine,
// so their messages use the same spelling whichever name was called.
constexpr BuiltinRow kFormatRows[] = {
    {"vertex_format_begin", F_VertexFormatBegin, 0, 0},
    {"vertex_format_delete", F_VertexFormatDelete, 1, 0},
    {"vertex_format_end", F_VertexFormatEnd, 0, 0},
    {"vertex_format_add_position", F_VertexFormatAddPosition, 0, 0},
    {"vertex_format_add_position_3d", F_VertexFormatAddPosition3D, 0, 0},
    {"vertex_format_add_colour", F_VertexFormatAddColour, 0, 0},
    {"vertex_format_add_color", F_VertexFormatAddColour, 0, 0},
    {"vertex_format_add_normal", F_VertexFormatAddNormal, 0, 0},
    {"vertex_format_add_textcoord", F_VertexFormatAddTexcoord, 0, 0},
    {"vertex_format_add_texcoord", F_VertexFormatAddTexcoord, 0, 0},
    {"vertex_format_add_custom", F_VertexFormatAddCustom, 2, 0},
};

// Holds the checked routines, so the registry starts out in checked mode. The argument counts have
// to match those the routines test for themselves.
constexpr BuiltinRow kBufferRows[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0, 0},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1, 0},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1, 0},
    {"vertex_begin", F_VertexBegin, 2, 0},
    {"vertex_end", F_VertexEnd, 1, 0},
    {"vertex_position", F_VertexPosition, 3, 0},
    {"vertex_position_3d", F_VertexPosition3D, 4, 0},
    {"vertex_colour", F_VertexColour, 3, 0},
    {"vertex_color", F_VertexColour, 3, 0},
    {"vertex_argb", F_VertexArgb, 2, 0},
    {"vertex_texcoord", F_VertexTexcoord, 3, 0},
    {"vertex_normal", F_VertexNormal, 4, 0},
    {"vertex_float1", F_VertexFloat1, 2, 0},
    {"vertex_float2", F_VertexFloat2, 3, 0},
    {"vertex_float3", F_VertexFloat3, 4, 0},
    {"vertex_float4", F_VertexFloat4, 5, 0},
    {"vertex_ubyte4", F_VertexUbyte4, 5, 0},
    {"vertex_submit", F_VertexSubmit, 3, 0},
    {"vertex_freeze", F_VertexFreeze, 1, 0},
    {"vertex_get_number", F_VertexGetNumber, 1, 0},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, 1, 0},
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, 0},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, 0},
};

// The names Runner_SetReleaseMode swaps: checked and release-mode routines.
struct Swap {
    const char* name;
    // Both routines of a pair take the same script arguments, so the registered argument count
    // holds for either.
    BuiltinFn checked, unchecked;
};
// Replacement goes by name, so each spelling needs a row of its own, and the names must equal
// those in kBufferRows. Names not listed, such as vertex_begin and vertex_end, keep their checks
// in both modes.
constexpr Swap kSwaps[] = {
    {"vertex_position", F_VertexPosition, U_VertexPosition},
    {"vertex_position_3d", F_VertexPosition3D, U_VertexPosition3D},
    {"vertex_colour", F_VertexColour, U_VertexColour},
    {"vertex_color", F_VertexColour, U_VertexColour},
    {"vertex_argb", F_VertexArgb, U_VertexArgb},
    {"vertex_texcoord", F_VertexTexcoord, U_VertexTexcoord},
    {"vertex_normal", F_VertexNormal, U_VertexNormal},
    {"vertex_float1", F_VertexFloat1, U_VertexFloat1},
    {"vertex_float2", F_VertexFloat2, U_VertexFloat2},
    {"vertex_float3", F_VertexFloat3, U_VertexFloat3},
    {"vertex_float4", F_VertexFloat4, U_VertexFloat4},
    {"vertex_ubyte4", F_VertexUbyte4, U_VertexUbyte4},
    {"vertex_submit", F_VertexSubmit, U_VertexSubmit},
    {"vertex_freeze", F_VertexFreeze, U_VertexFreeze},
};

}  // namespace

void VertexFormat_RegisterBuiltins()
{
    for (const BuiltinRow& row : kFormatRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

void VertexBuffer_RegisterBuiltins()
{
    for (const BuiltinRow& row : kBufferRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

// Passing true selects the checked routines and false the release-mode ones, so the swap works in
// both directions. The families track a partly written vertex in different fields, so a swap in
// the middle of one loses the place.
void VertexBuffer_SetReleaseModeBuiltins(bool checked)
{
    for (const Swap& s : kSwaps) Builtin_ReplaceFunction(s.name, checked ? s.checked : s.unchecked);
}

// Gives out the table itself, not a copy. The count is written without a test, so the pointer must
// not be null.
const BuiltinRow* VertexFormat_BuiltinRows(int* count)
{
    *count = static_cast<int>(std::size(kFormatRows));
    return kFormatRows;
}

// These rows name the checked routines even after a swap, which changes the registry and not this
// table.
const BuiltinRow* VertexBuffer_BuiltinRows(int* count)
{
    *count = static_cast<int>(std::size(kBufferRows));
    return kBufferRows;
}
