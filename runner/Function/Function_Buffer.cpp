/*
 * Binds script-callable functions to IBuffer methods and to the Buffer_* helpers. A call arrives
 * as raw RValue arguments, is read through an ArgView, has its buffer index turned into an IBuffer
 * pointer, and then hands the work to that buffer, which often writes the result itself. Lookup
 * reports a bad index, while QuietLookup just answers null for the queries where a missing buffer
 * is a normal answer. The vertex built-ins get their source through one replaceable function
 * pointer, g_vertexLookup, and pass a chain of checks before they copy bytes. InitBufferFunctions
 * registers the whole table, and until it has run none of these bindings is registered from here.
 */
#include "Function/Function_Buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Args.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Function.h"
#include "Memory/Memory_Manager.h"

namespace {

// The two instance parameters have no names, so no body can use them. The others are marked
// maybe_unused because some bodies skip them: buffer_async_group_end reads no arguments, and
// buffer_delete never writes result.
#define BUFFER_BUILTIN(name)                                                                      \
    void name([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)


// The padded argument reader every binding shares.
using ArgView = BuiltinArgs;

// The buffer of argument i; reports the message and gives null when the
// index is not valid.
IBuffer* Lookup(ArgView& a, int i, const char* message = kBufferIllegalIndexMessage)
{
    IBuffer* buffer = Buffer_Get(a.Index(i));
    if (!buffer) Buffer_ReportError(message);
    return buffer;
}

// The integer value of a number-like argument without any message: reals,
// booleans, int32, int64 and numeric strings; false for other kinds, NaN,
// fractions and values outside 32 bits (so no text or huge number names buffer 0).
bool QuietIndex(RValue* arg, int32_t* out)
{
    double d;
    // Reals, booleans and strings leave the switch with a double in d and share the range check
    // below it. The two integer kinds return from inside the switch, because they need no test for
    // NaN or fractions.
    switch (arg->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        d = arg->val;
        break;
    case VALUE_INT32:
        *out = arg->v32;
        return true;
    case VALUE_INT64:
        // The range test must come before the narrowing cast. Without it 4294967296 would be cut
        // to its low 32 bits and name buffer 0.
        if (arg->v64 < INT32_MIN || arg->v64 > INT32_MAX) return false;
        *out = static_cast<int32_t>(arg->v64);
        return true;
    case VALUE_STRING:
        d = JS_ToNumber(arg);
        break;
    default:
        return false;
    }
    // The condition is written as a negated "is good" test because a comparison with NaN is false,
    // which makes the whole test fail and the function return false. For 2.5 trunc gives 2, so it
    // is refused; infinity equals its own trunc but fails a bound. The bounds are exclusive, so
    // the whole numbers from -2147483648 to 2147483647 pass.
    if (!(d == std::trunc(d) && d > -2147483649.0 && d < 2147483648.0)) return false;  // NaN and fractions too
    *out = Real_ToInt32(d);
    return true;
}

// Serves buffer_exists, buffer_get_type and buffer_get_alignment, which may be asked about any
// kind of value. A value that is no usable index gives null here without reaching the buffer
// table.
IBuffer* QuietLookup(RValue* arg)
{
    int32_t index = -1;
    return QuietIndex(arg, &index) ? Buffer_Get(index) : nullptr;
}

void SetPtr(RValue* result, void* pointer)
{
    // The old value must be released while kind and payload still describe it. Once ptr is
    // overwritten, whatever result held before could no longer be found.
    RValue::Free(result);
    result->ptr = pointer;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

// ---- making and deleting ----------------------------------------------------------

BUFFER_BUILTIN(F_BufferCreate)
{
    ArgView a(argc, args, 3);
    // The result is preset to -1, so the early returns below need only report and leave.
    RValue_SetReal(result, -1.0);
    const int32_t size = a.I32(0);
    const int32_t kind = a.I32(1);
    const int32_t alignment = a.I32(2);
    if (size <= 0) {
        Buffer_ReportError("buffer_create: Illegal size");
        return;
    }
    // Accepts 1 up to and including kBufferMaxAlignment; zero and negative values are refused
    // before Buffer_Create sees them.
    if (alignment <= 0 || alignment > kBufferMaxAlignment) {
        Buffer_ReportError("buffer_create: Illegal alignment size");
        return;
    }
    const int32_t index = Buffer_Create(size, kind, alignment);
    const IBuffer* made = Buffer_Get(index);
    // A shortage of memory shows up as a buffer whose m_size differs from the size asked for, not
    // as a missing buffer. If made is null this branch is skipped, and the index from
    // Buffer_Create goes to the script unchanged.
    if (made && made->m_size != size) {
        // No memory for the bytes: no buffer, never an empty one.
        Buffer_Free(index);
        char message[96];
        snprintf(message, sizeof message, "buffer_create: out of memory for %d bytes", size);
        Buffer_ReportError(message);
        return;
    }
    RValue_SetReal(result, index);
}

// Uses Buffer_Get directly instead of Lookup, so deleting an index that names no buffer does
// nothing and reports nothing.
BUFFER_BUILTIN(F_BufferDelete)
{
    ArgView a(argc, args, 1);
    const int32_t index = a.Index(0);
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) return;
    // A positive use count means something still works with this buffer, so freeing it now would
    // leave that user with a dead pointer. The script has to delete it again later; the request is
    // not remembered.
    if (buffer->m_useCount > 0) {
        Buffer_ReportError("Cannot delete buffer, it's in use");
        return;
    }
    Buffer_Free(index);
}

// ---- typed access ------------------------------------------------------------------

BUFFER_BUILTIN(F_BufferWrite)
{
    ArgView a(argc, args, 3);
    RValue_SetReal(result, -1.0);
    if (IBuffer* buffer = Lookup(a, 0)) RValue_SetReal(result, buffer->Write(a.I32(1), a.At(2)));
}

BUFFER_BUILTIN(F_BufferRead)
{
    ArgView a(argc, args, 2);
    RValue_SetReal(result, 0.0);
    IBuffer* buffer = Lookup(a, 0);
    if (!buffer) return;
    // Read stores its own value in result, so a failure is recognised by three things together: a
    // status other than BUFFER_OK, a real result, and exactly -3. A stored -3 that was read
    // successfully has BUFFER_OK and is returned as it is. Other failures keep whatever Read left
    // in result.
    if (buffer->Read(a.I32(1), result) != BUFFER_OK && result->Kind() == VALUE_REAL && result->val == -3.0) {
        Buffer_ReportError("Attempting to read from outside the buffer, returning 0");
        RValue_SetReal(result, 0.0);
    }
}

BUFFER_BUILTIN(F_BufferPoke)
{
    ArgView a(argc, args, 4);
    if (IBuffer* buffer = Lookup(a, 0)) buffer->Poke(a.I32(1), a.I32(2), a.At(3));
}

BUFFER_BUILTIN(F_BufferPeek)
{
    ArgView a(argc, args, 3);
    // No result is preset here, so after a bad index result stays as the caller passed it in.
    if (IBuffer* buffer = Lookup(a, 0)) buffer->Peek(a.I32(1), a.I32(2), result);
}

BUFFER_BUILTIN(F_BufferSeek)
{
    ArgView a(argc, args, 3);
    RValue_SetReal(result, -1.0);
    if (IBuffer* buffer = Lookup(a, 0)) RValue_SetReal(result, buffer->Seek(a.I32(1), a.I32(2)));
}

// ---- files -------------------------------------------------------------------------

BUFFER_BUILTIN(F_BufferSave)
{
    ArgView a(argc, args, 2);
    RValue_SetReal(result, 0.0);
    // The fixed 0 and -1 stand where buffer_save_ext passes the script's own arguments 2 and 3.
    // The script gets 0 whether or not the buffer was found.
    if (IBuffer* buffer = Lookup(a, 0)) buffer->Save(a.S(1), 0, -1);
}

BUFFER_BUILTIN(F_BufferSaveExt)
{
    ArgView a(argc, args, 4);
    if (IBuffer* buffer = Lookup(a, 0)) buffer->Save(a.S(1), a.I32(2), a.I32(3));
}

// A new empty grow buffer filled by fill(buffer); its index in the result,
// or "Cannot load buffer file" when fill fails.
template <class Fill>
void LoadIntoNewBuffer(RValue* result, Fill fill)
{
    // Until Buffer_Add accepts it, the new buffer belongs to this function, so the failure paths
    // after this line must call Delete(). The callers preset result to -1, which is what a failed
    // allocation or a failed fill leaves behind.
    Buffer_Standard* buffer = Mem_New<Buffer_Standard>();
    if (!buffer) return;
    if (!fill(buffer)) {
        buffer->Delete();
        Buffer_ReportError("Cannot load buffer file");
        return;
    }
    const int32_t index = Buffer_Add(buffer);
    // A negative index means the table did not take the buffer, so it is deleted here. The
    // negative index is still stored in result as the script's sign of failure.
    if (index < 0) buffer->Delete();
    RValue_SetReal(result, index);
}

BUFFER_BUILTIN(F_BufferLoad)
{
    ArgView a(argc, args, 1);
    RValue_SetReal(result, -1.0);
    // The lambda captures only the pointer, not the text. That is enough because LoadIntoNewBuffer
    // calls it before this function returns.
    const char* file = a.S(0);
    LoadIntoNewBuffer(result, [file](IBuffer* b) { return b->Load(file, 0, -1, 0); });
}

BUFFER_BUILTIN(F_BufferLoadExt)
{
    ArgView a(argc, args, 3);
    // Loads into a buffer that already exists. The middle values 0 and -1 are the ones buffer_load
    // uses, and only the last argument comes from the script; buffer_load_partial exposes all
    // three.
    if (IBuffer* buffer = Lookup(a, 0)) buffer->Load(a.S(1), 0, -1, a.I32(2));
}

BUFFER_BUILTIN(F_BufferLoadPartial)
{
    ArgView a(argc, args, 5);
    if (IBuffer* buffer = Lookup(a, 0)) buffer->Load(a.S(1), a.I32(2), a.I32(3), a.I32(4));
}

// ---- asynchronous files --------------------------------------------------------------

BUFFER_BUILTIN(F_BufferSaveAsync)
{
    ArgView a(argc, args, 4);
    // Arguments are read in order, so a bad one is reported as it comes.
    const int32_t index = a.Index(0);
    const char* file = a.S(1);
    const int32_t offset = a.I32(2);
    const int32_t size = a.I32(3);
    // The locals matter: C++ does not fix the order in which the arguments of one call are
    // evaluated, so reading them inside this call could report a bad size before a bad index. The
    // index is passed on without a look-up here.
    RValue_SetReal(result, Buffer_AsyncSave(index, file, offset, size));
}

BUFFER_BUILTIN(F_BufferLoadAsync)
{
    ArgView a(argc, args, 4);
    // Arguments are read in order, so a bad one is reported as it comes.
    const int32_t index = a.Index(0);
    const char* file = a.S(1);
    const int32_t offset = a.I32(2);
    const int32_t size = a.I32(3);
    // As in buffer_save_async, the index goes on unresolved and the returned number is handed to
    // the script as it is.
    RValue_SetReal(result, Buffer_AsyncLoad(index, file, offset, size));
}

BUFFER_BUILTIN(F_BufferAsyncGroupBegin)
{
    ArgView a(argc, args, 1);
    Buffer_AsyncGroupBegin(a.S(0));
}

BUFFER_BUILTIN(F_BufferAsyncGroupEnd)
{
    RValue_SetReal(result, Buffer_AsyncGroupEnd());
}

BUFFER_BUILTIN(F_BufferAsyncGroupOption)
{
    ArgView a(argc, args, 2);
    RValue_SetReal(result, 0.0);
    // The kind is tested before a.S(0) reads the name, so an option name that is not a string
    // answers 0 without a message.
    if (a.At(0)->Kind() != VALUE_STRING) return;
    RValue_SetReal(result, Buffer_AsyncGroupOption(a.S(0), a.At(1)));
}

// ---- region operations ----------------------------------------------------------------

BUFFER_BUILTIN(F_BufferCopy)
{
    ArgView a(argc, args, 5);
    RValue_SetReal(result, 0.0);
    const int32_t source = a.Index(0);
    const int32_t destination = a.Index(3);
    IBuffer* from = Buffer_Get(source);
    IBuffer* to = Buffer_Get(destination);
    // Both indexes are read before either is tested, and one message covers both, so it appears
    // for a bad destination as well.
    if (!from || !to) {
        Buffer_ReportError("Illegal Source Buffer Index");
        return;
    }
    // The pointers are compared, so Copy is never called from here with one buffer in both roles.
    if (from == to) {
        Buffer_ReportError("Source and Destination buffers can't be the same");
        return;
    }
    // The destination moves from script argument 3 to the third parameter: buffer_copy(a, 0, 16,
    // b, 32) becomes a->Copy(0, 16, b, 32).
    from->Copy(a.I32(1), a.I32(2), to, a.I32(4));
}

BUFFER_BUILTIN(F_BufferExists)
{
    ArgView a(argc, args, 1);
    // Undefined, arrays and other kinds that QuietIndex refuses answer false instead of raising an
    // error.
    RValue_SetBool(result, QuietLookup(a.At(0)) != nullptr);
}

BUFFER_BUILTIN(F_BufferGetType)
{
    ArgView a(argc, args, 1);
    RValue_SetReal(result, -1.0);
    if (IBuffer* buffer = QuietLookup(a.At(0))) RValue_SetReal(result, buffer->m_kind);
}

BUFFER_BUILTIN(F_BufferGetAlignment)
{
    ArgView a(argc, args, 1);
    RValue_SetReal(result, -1.0);
    if (IBuffer* buffer = QuietLookup(a.At(0))) RValue_SetReal(result, buffer->m_alignment);
}

BUFFER_BUILTIN(F_BufferFill)
{
    ArgView a(argc, args, 5);
    // The script order differs from the order Fill takes, as the size comes last in the script:
    // buffer_fill(b, 0, t, v, 64) becomes Fill(0, 64, t, v, -1, true).
    if (IBuffer* buffer = Lookup(a, 0)) buffer->Fill(a.I32(1), a.I32(4), a.I32(2), a.At(3), -1, true);
}

BUFFER_BUILTIN(F_BufferGetSize)
{
    ArgView a(argc, args, 1);
    RValue_SetReal(result, -1.0);
    // Goes through Lookup, so a bad index is reported here, unlike in buffer_get_type and
    // buffer_get_alignment, which answer -1 silently.
    if (IBuffer* buffer = Lookup(a, 0)) RValue_SetReal(result, buffer->m_size);
}

BUFFER_BUILTIN(F_BufferTell)
{
    ArgView a(argc, args, 1);
    RValue_SetReal(result, -1.0);
    if (IBuffer* buffer = Lookup(a, 0)) RValue_SetReal(result, buffer->m_position);
}

BUFFER_BUILTIN(F_BufferResize)
{
    ArgView a(argc, args, 2);
    IBuffer* buffer = Lookup(a, 0);
    const int32_t size = a.I32(1);
    // A size of zero or less is ignored without a message and leaves the buffer as it was. The
    // size was read before this test, so a bad size argument is noticed even when the buffer does
    // not exist.
    if (buffer && size > 0 && !buffer->Resize(size)) {
        char message[96];
        snprintf(message, sizeof message, "buffer_resize: out of memory for %d bytes", size);
        Buffer_ReportError(message);
    }
}

BUFFER_BUILTIN(F_BufferMd5)
{
    ArgView a(argc, args, 3);
    // MD5 fills result itself, as SHA1 and Base64Encode do below; after a bad index these three
    // leave result alone.
    if (IBuffer* buffer = Lookup(a, 0)) buffer->MD5(result, a.I32(1), a.I32(2));
}

BUFFER_BUILTIN(F_BufferSha1)
{
    ArgView a(argc, args, 3);
    if (IBuffer* buffer = Lookup(a, 0)) buffer->SHA1(result, a.I32(1), a.I32(2));
}

BUFFER_BUILTIN(F_BufferBase64Encode)
{
    ArgView a(argc, args, 3);
    if (IBuffer* buffer = Lookup(a, 0)) buffer->Base64Encode(result, a.I32(1), a.I32(2));
}

BUFFER_BUILTIN(F_BufferBase64Decode)
{
    ArgView a(argc, args, 1);
    RValue_SetReal(result, -1.0);
    const char* text = a.S(0);
    // Shares the ownership path of buffer_load, so text that cannot be decoded deletes the new
    // buffer and reports the same "Cannot load buffer file" message.
    LoadIntoNewBuffer(result, [text](IBuffer* b) { return b->Base64Decode(text, 0, -1); });
}

BUFFER_BUILTIN(F_BufferBase64DecodeExt)
{
    ArgView a(argc, args, 3);
    if (IBuffer* buffer = Lookup(a, 0)) buffer->Base64Decode(a.S(1), a.I32(2), -1);
}

BUFFER_BUILTIN(F_BufferSizeof)
{
    ArgView a(argc, args, 1);
    // The argument is a data type, not a buffer index, so no buffer is looked up.
    RValue_SetReal(result, Buffer_TypeSize(a.I32(0)));
}

BUFFER_BUILTIN(F_BufferGetAddress)
{
    ArgView a(argc, args, 1);
    // This is the buffer's own m_data as it stands now, not a copy. Nothing here keeps the buffer
    // alive, so the address must be fetched again after anything that frees or replaces the data.
    if (IBuffer* buffer = Lookup(a, 0, "buffer_get_address: Illegal Buffer Index")) SetPtr(result, buffer->m_data);
}

// ---- surfaces ------------------------------------------------------------------------------

BUFFER_BUILTIN(F_BufferGetSurface)
{
    ArgView a(argc, args, 5);
    IBuffer* buffer = Lookup(a, 0, "Error in buffer_get_surface(): Illegal Buffer Index");
    if (!buffer) return;
    const int32_t surface = a.Index(1);
    // The surface is tested only after the buffer, so when both are wrong only the buffer is
    // reported.
    if (!Buffer_SurfaceExists(surface)) {
        Buffer_ReportError("Error in buffer_get_surface(): surface does not exist");
        return;
    }
    buffer->GetSurface(surface, a.I32(2), a.I32(3), a.I32(4));
}

BUFFER_BUILTIN(F_BufferSetSurface)
{
    ArgView a(argc, args, 5);
    IBuffer* buffer = Lookup(a, 0, "Error in buffer_set_surface(): Illegal Buffer Index");
    if (!buffer) return;
    const int32_t surface = a.Index(1);
    if (!Buffer_SurfaceExists(surface)) {
        Buffer_ReportError("Error in buffer_set_surface(): surface does not exist");
        return;
    }
    buffer->SetSurface(surface, a.I32(3), a.I32(4));
}

// ---- vertex buffers ------------------------------------------------------------------------

bool NoVertexBuffer(int32_t, BufferVertexSource*) { return false; }
// Never null: it starts as the stub above, and Buffer_SetVertexLookup puts the stub back when
// given null. LookupVertices relies on this and calls it without a test.
BufferVertexLookupFn g_vertexLookup = NoVertexBuffer;

// The message texts of one vertex built-in: its name is their prefix.
struct VertexMessages {
    const char* missing;
    const char* frozen;
    // Also used when the vertex buffer has bytes but no format set.
    const char* empty;
};

// The checks every vertex built-in starts with: the vertex buffer exists,
// is not frozen and holds vertices and a format.
bool LookupVertices(int32_t index, const VertexMessages& m, BufferVertexSource* vb)
{
    *vb = {};
    // The struct was cleared just above, so a field that the look-up leaves alone reads as null,
    // zero or false and not as stack garbage.
    if (!g_vertexLookup(index, vb)) {
        Buffer_ReportError(m.missing);
        return false;
    }
    if (vb->frozen) {
        Buffer_ReportError(m.frozen);
        return false;
    }
    // Only the presence of a format is tested here. Whether it is valid and has a positive vertex
    // size is left to the callers, which first check their own arguments and so report those
    // first.
    if (!vb->data || vb->bytes <= 0 || vb->vertexCount <= 0 || !vb->hasFormat) {
        Buffer_ReportError(m.empty);
        return false;
    }
    return true;
}

// The bytes of count vertices from first, bounded by the bytes the vertex
// buffer really holds; false when they do not fit 32 bits.
bool VertexSpan(const BufferVertexSource& vb, int32_t first, int32_t count, const uint8_t** bytes, int32_t* length)
{
    // The products are taken in 64 bits, because 100000000 vertices of 36 bytes start at
    // 3600000000, which does not fit in 32. Callers must pass a first that is not negative and a
    // positive vertexSize.
    const int64_t start = int64_t{first} * vb.vertexSize;
    const int64_t want = int64_t{count} * vb.vertexSize;
    // With 300 bytes, 24 bytes per vertex, first 10 and count 5, start is 240 and want is 120, but
    // only 60 bytes remain, so the length becomes 60. The cut is made in bytes and need not end on
    // a whole vertex.
    if (start >= vb.bytes || want > kBufferMaxSize) return false;
    *bytes = vb.data + start;
    *length = static_cast<int32_t>(std::min(want, vb.bytes - start));
    return *length > 0;
}

// A new buffer of the vertices' bytes; its index, or -1 with the creation
// message.
int32_t BufferFromVertices(const BufferVertexSource& vb, int32_t first, int32_t count, int32_t kind,
                           int32_t alignment, const char* failed)
{
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!VertexSpan(vb, first, count, &bytes, &length)) {
        Buffer_ReportError(failed);
        return -1;
    }
    const int32_t index = Buffer_Create(length, kind, alignment);
    IBuffer* buffer = Buffer_Get(index);
    // The same size comparison as in buffer_create detects missing memory, and a buffer that was
    // made but has the wrong size is freed so that its index does not leak.
    if (!buffer || buffer->m_size != length) {
        if (buffer) Buffer_Free(index);
        Buffer_ReportError(failed);
        return -1;
    }
    // The new buffer is exactly length bytes long, so the copy needs neither growing nor wrapping,
    // and those flags are false.
    Buffer_CopyMemory(buffer, bytes, length, 0, length, 0, false, false, false);
    return index;
}

BUFFER_BUILTIN(F_BufferCreateFromVertexBuffer)
{
    ArgView a(argc, args, 3);
    RValue_SetReal(result, -1.0);
    static constexpr VertexMessages kMessages = {
        "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist.",
        "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer.",
        "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer.",
    };
    BufferVertexSource vb;
    if (!LookupVertices(a.Index(0), kMessages, &vb)) return;
    const int32_t kind = a.I32(1);
    const int32_t alignment = a.I32(2);
    if (alignment < 1 || alignment > kBufferMaxAlignment) {
        Buffer_ReportError("buffer_create_from_vertex_buffer: Illegal alignment size");
        return;
    }
    // A format id that names no format gives no vertex size to copy by.
    if (!vb.formatValid || vb.vertexSize <= 0) {
        Buffer_ReportError("buffer_create_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    // Takes the whole vertex buffer, from vertex 0 through vertexCount. A failure inside returns
    // -1, the same value as the preset.
    RValue_SetReal(result, BufferFromVertices(vb, 0, vb.vertexCount, kind, alignment,
                                              "buffer_create_from_vertex_buffer: Error occurred created buffer"));
}

BUFFER_BUILTIN(F_BufferCreateFromVertexBufferExt)
{
    ArgView a(argc, args, 5);
    RValue_SetReal(result, -1.0);
    static constexpr VertexMessages kMessages = {
        "buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist.",
        "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer.",
        "buffer_create_from_vertex_buffer_ext: Can't create buffer from empty vertex buffer.",
    };
    BufferVertexSource vb;
    if (!LookupVertices(a.Index(0), kMessages, &vb)) return;
    const int32_t kind = a.I32(1);
    const int32_t alignment = a.I32(2);
    const int32_t first = a.I32(3);
    int32_t count = a.I32(4);
    if (alignment < 1 || alignment > kBufferMaxAlignment) {
        Buffer_ReportError("buffer_create_from_vertex_buffer_ext: Illegal alignment size");
        return;
    }
    if (count <= 0) {
        Buffer_ReportError("buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.");
        return;
    }
    if (first < 0 || first >= vb.vertexCount) {
        Buffer_ReportError("buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
        return;
    }
    // Must follow the check of first, which guarantees that at least one vertex remains. With 100
    // vertices, first 90 and count 50, the count becomes 10 instead of being an error.
    count = std::min(count, vb.vertexCount - first);
    if (!vb.formatValid || vb.vertexSize <= 0) {
        Buffer_ReportError("buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
        return;
    }
    RValue_SetReal(result, BufferFromVertices(vb, first, count, kind, alignment,
                                              "buffer_create_from_vertex_buffer: Error occurred created buffer"));
}

BUFFER_BUILTIN(F_BufferCopyFromVertexBuffer)
{
    ArgView a(argc, args, 5);
    static constexpr VertexMessages kMessages = {
        "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index",
        "buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.",
        "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.",
    };
    BufferVertexSource vb;
    if (!LookupVertices(a.Index(0), kMessages, &vb)) return;
    const int32_t first = a.I32(1);
    int32_t count = a.I32(2);
    if (count <= 0) {
        Buffer_ReportError("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    if (first < 0 || first >= vb.vertexCount) {
        Buffer_ReportError("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    count = std::min(count, vb.vertexCount - first);
    if (!vb.formatValid || vb.vertexSize <= 0) {
        Buffer_ReportError("buffer_copy_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    // The destination is looked up only after the source has passed its checks, so errors in the
    // vertex buffer are reported before a bad destination index.
    IBuffer* destination = Lookup(a, 3, "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
    if (!destination) return;
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (!VertexSpan(vb, first, count, &bytes, &length)) return;
    // Unlike the copy into a new buffer, the destination has its own size and position in use, so
    // its kind decides what happens at its end: GrowsOnCopy() allows growing and BUFFER_WRAP
    // allows wrapping. Argument 4 is the place in the destination.
    Buffer_CopyMemory(destination, bytes, length, 0, length, a.I32(4), destination->GrowsOnCopy(),
                      destination->m_kind == BUFFER_WRAP, false);
}

struct BuiltinRow {
    const char* name;
    BuiltinFn function;
    BuiltinArity argc;  // the registered count and the counts read
};

// The table order is the registration order. The argument count in a row must match the count its
// function gives to ArgView; buffer_async_group_end has 0 and makes no ArgView.
constexpr BuiltinRow kBuiltins[] = {
    {"buffer_create", F_BufferCreate, 3},
    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},
    {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},
    {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},
    {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4},
    {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3},
    {"buffer_load_partial", F_BufferLoadPartial, 5},
    {"buffer_save_async", F_BufferSaveAsync, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_exists", F_BufferExists, 1},
    {"buffer_get_type", F_BufferGetType, 1},
    {"buffer_get_alignment", F_BufferGetAlignment, 1},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferMd5, 3},
    {"buffer_sha1", F_BufferSha1, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_get_surface", F_BufferGetSurface, 5},
    {"buffer_set_surface", F_BufferSetSurface, 5},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
};

constexpr int kRegistryFlag = 0;

}  // namespace

void InitBufferFunctions()
{
    for (const BuiltinRow& row : kBuiltins) Builtin_Register(row.name, row.function, row.argc, kRegistryFlag);
}

BufferVertexLookupFn Buffer_SetVertexLookup(BufferVertexLookupFn fn)
{
    // Before anything is installed this is the stub, not null. Passing the returned pointer back
    // later restores the earlier state in either case.
    const BufferVertexLookupFn previous = g_vertexLookup;
    g_vertexLookup = fn ? fn : NoVertexBuffer;
    return previous;
}
