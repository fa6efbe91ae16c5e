/*
 * Calls the buffer built-ins the way a script would, by registered name and with an argument
 * array, and compares results, buffer bytes, files and messages. Fatal script errors and ordinary
 * buffer reports both go to one list, which a test empties with TakeMessages so that each check
 * sees only its own messages. Set-up empties the buffer table, and many tests rely on that: the
 * first buffer made has index 0, the next 1, and so on. Results are compared as text, so one table
 * can hold numbers, booleans and undefined side by side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Buffer.h"
#include "Function/Function_Data_Structures.h"
#include "runner/Buffer/buffer_test_files.h"
#include "runner/Support/ds_test_values.h"

namespace {

std::vector<std::string> g_messages;  // fatal errors and reports alike
// Copies the text into the list, so the message need not outlive the call. Both handlers append
// here, which keeps their messages in the order they came.
void Capture(const char* message) { g_messages.emplace_back(message); }

// Fixture for all the tests here. Its static helpers need the registry that SetUp fills, so they
// work only inside a running test.
class BufferBuiltins : public ::testing::Test {
protected:
    // As a member it is built before SetUp and destroyed after TearDown, so the file area is there
    // for the whole test.
    BufferFiles files;
    // The script error handler that was installed before the test; TearDown puts it back.
    ScriptErrorHandler previous = nullptr;

    // The registry is emptied before the buffer functions go in, because one test checks its exact
    // size and order. The message list is cleared last, so nothing reported during set-up reaches
    // a test.
    void SetUp() override
    {
        Builtin_FreeAll();
        InitBufferFunctions();
        Buffer_FreeAll();
        previous = VM_SetScriptErrorHandler(Capture);
        Buffer_SetErrorReporter(Capture);
        g_messages.clear();
    }
    // Handlers and the vertex lookup are globals that point at functions of this test, so they are
    // reset even for tests that never changed the lookup.
    void TearDown() override
    {
        Buffer_FreeAll();
        DS_FreeAllPools();
        Builtin_FreeAll();
        Buffer_SetErrorReporter(nullptr);
        Buffer_SetVertexLookup(nullptr);
        VM_SetScriptErrorHandler(previous);
    }

    // Looks the built-in up by name and calls it with start as the result slot. A built-in that
    // writes no result therefore gives start back unchanged. The arguments are passed as a pointer
    // to the first value, which works only while Val holds nothing besides v, since the callee
    // steps through them as a plain array. An empty list is passed as a null pointer with count 0.
    static Val CallWith(Val start, const char* name, std::vector<Val> args)
    {
        int id = -1;
        BuiltinFn fn = nullptr;
        // An unknown name fails the test with a clear message instead of calling through a null
        // pointer.
        if (!Builtin_Find(name, &id) || !Builtin_Get(id, nullptr, &fn, nullptr, nullptr)) {
            ADD_FAILURE() << "no built-in " << name;
            return start;
        }
        fn(start.p(), nullptr, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : &args[0].v);
        return start;
    }
    // The result slot starts as undefined, so "undefined" in an expectation also covers a built-in
    // that leaves its result alone.
    static Val Call(const char* name, std::vector<Val> args = {}) { return CallWith(Undef(), name, std::move(args)); }
    // Show puts strings in single quotes, as in "'YmM='", so a returned text can't be mistaken for
    // a number.
    static std::string S(const char* name, std::vector<Val> args = {}) { return Show(Call(name, std::move(args))); }
    // Returns the new buffer's index, or -1 if the built-in refused. Messages stay in the list for
    // the test to check.
    static int32_t Create(int32_t size, int32_t kind = BUFFER_FIXED, int32_t alignment = 1)
    {
        Val r = Call("buffer_create", {Real(size), Real(kind), Real(alignment)});
        return static_cast<int32_t>(r.v.val);
    }
    static std::string Bytes(int32_t index)
    {
        IBuffer* b = Buffer_Get(index);
        return b ? std::string(reinterpret_cast<const char*>(b->m_data), static_cast<size_t>(b->m_size)) : "<none>";
    }
    // Swapping with an empty list hands over the messages and clears the shared list in one step.
    std::vector<std::string> TakeMessages()
    {
        std::vector<std::string> m;
        m.swap(g_messages);
        return m;
    }
    using Messages = std::vector<std::string>;
};

}  // namespace

// Names are compared by position as well, so adding, removing or moving a registration means
// changing the same place in this table.
TEST_F(BufferBuiltins, RegistryHoldsEveryBuiltinInOrder)
{
    const std::vector<std::pair<const char*, int>> expected = {
        {"buffer_create", 3},
        {"buffer_delete", 1},
        {"buffer_write", 3},
        {"buffer_read", 2},
        {"buffer_poke", 4},
        {"buffer_peek", 3},
        {"buffer_seek", 3},
        {"buffer_save", 2},
        {"buffer_save_ext", 4},
        {"buffer_load", 1},
        {"buffer_load_ext", 3},
        {"buffer_load_partial", 5},
        {"buffer_save_async", 4},
        {"buffer_load_async", 4},
        {"buffer_async_group_begin", 1},
        {"buffer_async_group_end", 0},
        {"buffer_async_group_option", 2},
        {"buffer_copy", 5},
        {"buffer_exists", 1},
        {"buffer_get_type", 1},
        {"buffer_get_alignment", 1},
        {"buffer_fill", 5},
        {"buffer_get_size", 1},
        {"buffer_tell", 1},
        {"buffer_resize", 2},
        {"buffer_md5", 3},
        {"buffer_sha1", 3},
        {"buffer_base64_encode", 3},
        {"buffer_base64_decode", 1},
        {"buffer_base64_decode_ext", 3},
        {"buffer_sizeof", 1},
        {"buffer_get_address", 1},
        {"buffer_get_surface", 5},
        {"buffer_set_surface", 5},
        {"buffer_create_from_vertex_buffer", 3},
        {"buffer_create_from_vertex_buffer_ext", 5},
        {"buffer_copy_from_vertex_buffer", 5},
    };
    // Has to stop the test on a mismatch, because the loop uses the registry index to read the
    // table.
    ASSERT_EQ(g_BuiltinCount, static_cast<int>(expected.size()));
    for (int i = 0; i < g_BuiltinCount; ++i) {
        const char* name = nullptr;
        // The table has no -2, so a value that Builtin_Get failed to write would show up as a
        // difference.
        int argc = -2;
        int flag = -2;
        ASSERT_TRUE(Builtin_Get(i, &name, nullptr, &argc, &flag));
        EXPECT_STREQ(name, expected[static_cast<size_t>(i)].first) << i;
        EXPECT_EQ(argc, expected[static_cast<size_t>(i)].second) << name;
        EXPECT_EQ(flag, 0) << name;
    }
}

// Only buffer 0 exists, so 9 and -1 both miss. The table records that the built-ins differ in what
// they return for a bad index and that some, such as buffer_exists, stay silent.
TEST_F(BufferBuiltins, InvalidIndexes)
{
    ASSERT_EQ(Create(4), 0);
    const std::string illegal = "Illegal Buffer Index";
    struct Case {
        const char* name;
        std::vector<Val> args;
        const char* result;
        std::string message;  // "" for none
    };
    const Case cases[] = {
        {"buffer_write", {Real(9), Real(1), Real(5)}, "-1", illegal},
        {"buffer_read", {Real(9), Real(1)}, "0", illegal},
        {"buffer_poke", {Real(9), Real(0), Real(1), Real(5)}, "undefined", illegal},
        {"buffer_peek", {Real(9), Real(0), Real(1)}, "undefined", illegal},
        {"buffer_seek", {Real(-1), Real(0), Real(0)}, "-1", illegal},
        {"buffer_save", {Real(9), Str("x.bin")}, "0", illegal},
        {"buffer_save_ext", {Real(9), Str("x.bin"), Real(0), Real(-1)}, "undefined", illegal},
        {"buffer_load_ext", {Real(9), Str("x.bin"), Real(0)}, "undefined", illegal},
        {"buffer_load_partial", {Real(9), Str("x.bin"), Real(0), Real(-1), Real(0)}, "undefined", illegal},
        {"buffer_save_async", {Real(9), Str("x.bin"), Real(0), Real(-1)}, "-1", illegal},
        {"buffer_load_async", {Real(9), Str("x.bin"), Real(0), Real(-1)}, "-1", illegal},
        {"buffer_fill", {Real(9), Real(0), Real(1), Real(0), Real(-1)}, "undefined", illegal},
        {"buffer_get_size", {Real(9)}, "-1", illegal},
        {"buffer_tell", {Real(9)}, "-1", illegal},
        {"buffer_resize", {Real(9), Real(4)}, "undefined", illegal},
        {"buffer_md5", {Real(9), Real(0), Real(-1)}, "undefined", illegal},
        {"buffer_sha1", {Real(9), Real(0), Real(-1)}, "undefined", illegal},
        {"buffer_base64_encode", {Real(9), Real(0), Real(-1)}, "undefined", illegal},
        {"buffer_base64_decode_ext", {Real(9), Str("YQ=="), Real(0)}, "undefined", illegal},
        {"buffer_get_address", {Real(9)}, "undefined", "buffer_get_address: Illegal Buffer Index"},
        {"buffer_get_surface", {Real(9), Real(0), Real(0), Real(0), Real(0)}, "undefined",
         "Error in buffer_get_surface(): Illegal Buffer Index"},
        {"buffer_set_surface", {Real(9), Real(0), Real(0), Real(0), Real(0)}, "undefined",
         "Error in buffer_set_surface(): Illegal Buffer Index"},
        {"buffer_copy", {Real(9), Real(0), Real(-1), Real(0), Real(0)}, "0", "Illegal Source Buffer Index"},
        {"buffer_copy", {Real(0), Real(0), Real(-1), Real(9), Real(0)}, "0", "Illegal Source Buffer Index"},
        {"buffer_delete", {Real(9)}, "undefined", ""},
        {"buffer_get_type", {Real(9)}, "-1", ""},
        {"buffer_get_alignment", {Real(9)}, "-1", ""},
        {"buffer_exists", {Real(9)}, "false", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(S(c.name, c.args), c.result);
        // Taking the messages on each row checks that there is exactly one, or none, and keeps a
        // row from seeing those of the row before.
        EXPECT_EQ(TakeMessages(), c.message.empty() ? Messages{} : Messages{c.message});
    }
    // Calls with a bad index, the delete among them, must leave the one real buffer alone.
    EXPECT_NE(Buffer_Get(0), nullptr);
}

// The refused rows come first on purpose: the first accepted row still gets index 0, which shows
// that a refusal uses up no slot. Alignment 1024 passes while 2048 and 0 do not.
TEST_F(BufferBuiltins, CreateChecksItsArguments)
{
    struct Case {
        int32_t size, kind, alignment;
        const char* result;
        const char* message;
    };
    const Case cases[] = {
        {0, 1, 1, "-1", "buffer_create: Illegal size"},
        {-5, 1, 1, "-1", "buffer_create: Illegal size"},
        {16, 0, 2048, "-1", "buffer_create: Illegal alignment size"},
        {16, 0, 0, "-1", "buffer_create: Illegal alignment size"},
        {16, 7, 1, "-1",
         "Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
        {16, 0, 1024, "0", nullptr},
        {16, 3, 5, "1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(S("buffer_create", {Real(c.size), Real(c.kind), Real(c.alignment)}), c.result);
        EXPECT_EQ(TakeMessages(), c.message ? Messages{c.message} : Messages{});
    }
    // The buffer was asked for with alignment 5 and reports 8, the next power of two.
    EXPECT_EQ(S("buffer_get_alignment", {Real(1)}), "8");
    EXPECT_EQ(S("buffer_get_type", {Real(1)}), "3");
    EXPECT_EQ(S("buffer_get_size", {Real(0)}), "16");
}

// Follows the position through a 6-byte buffer. The 16-bit write moves it to 2; the 64-bit write
// then needs 8 bytes where 4 are left, so it gives -2 and no message.
TEST_F(BufferBuiltins, TypedAccess)
{
    const int32_t b = Create(6, BUFFER_FIXED);
    EXPECT_EQ(S("buffer_write", {Real(b), Real(BUFFER_U16), Real(513)}), "0");
    EXPECT_EQ(S("buffer_tell", {Real(b)}), "2");
    EXPECT_EQ(S("buffer_write", {Real(b), Real(BUFFER_F64), Real(1)}), "-2");
    EXPECT_EQ(S("buffer_seek", {Real(b), Real(0), Real(0)}), "0");
    EXPECT_EQ(S("buffer_read", {Real(b), Real(BUFFER_U16)}), "513");
    EXPECT_TRUE(TakeMessages().empty());

    // A 32-bit value at the last 2 bytes lies outside the buffer.
    EXPECT_EQ(S("buffer_seek", {Real(b), Real(2), Real(2)}), "4");
    // Four bytes are wanted at position 4 and only two remain. The result 0 could also be real
    // data, so the message is what tells the two apart.
    EXPECT_EQ(S("buffer_read", {Real(b), Real(BUFFER_U32)}), "0");
    EXPECT_EQ(TakeMessages(), Messages{"Attempting to read from outside the buffer, returning 0"});
    // A bad type gives 0 without the message.
    EXPECT_EQ(S("buffer_read", {Real(b), Real(BUFFER_F16)}), "0");
    EXPECT_TRUE(TakeMessages().empty());

    // Poke and peek take their own offset, so the position left by the seek doesn't matter.
    Call("buffer_poke", {Real(b), Real(4), Real(BUFFER_U8), Real(200)});
    EXPECT_EQ(S("buffer_peek", {Real(b), Real(4), Real(BUFFER_U8)}), "200");
    // This is 2^32 - 1, the largest value of the type. Read as signed it would come back as -1.
    Call("buffer_poke", {Real(b), Real(0), Real(BUFFER_U32), Real(4294967295.0)});
    EXPECT_EQ(S("buffer_peek", {Real(b), Real(0), Real(BUFFER_U32)}), "4294967295");

    // Types without a fixed size and unknown ones both give 0, so 0 here doesn't mean that a type
    // is valid.
    const struct {
        int type;
        const char* size;
    } sizes[] = {{1, "1"}, {2, "1"}, {3, "2"}, {4, "2"}, {5, "4"}, {6, "4"}, {7, "2"},
                 {8, "4"}, {9, "8"}, {10, "1"}, {11, "0"}, {12, "8"}, {13, "0"}, {99, "0"}};
    for (const auto& s : sizes) EXPECT_EQ(S("buffer_sizeof", {Real(s.type)}), s.size) << s.type;
}

TEST_F(BufferBuiltins, DeleteKeepsABufferInUse)
{
    const int32_t b = Create(4);
    // The use count is set by hand to stand for an operation still holding the buffer. While it is
    // not zero, delete reports an error and keeps the buffer; once it is back at 0, the same call
    // frees it.
    Buffer_Get(b)->m_useCount = 1;
    Call("buffer_delete", {Real(b)});
    EXPECT_EQ(TakeMessages(), Messages{"Cannot delete buffer, it's in use"});
    EXPECT_NE(Buffer_Get(b), nullptr);
    Buffer_Get(b)->m_useCount = 0;
    Call("buffer_delete", {Real(b)});
    EXPECT_EQ(Buffer_Get(b), nullptr);
    EXPECT_TRUE(TakeMessages().empty());
}

// The two buffers have different types, so the type returned also shows which index the argument
// was turned into: "0" for buffer 0 and "2" for buffer 1.
TEST_F(BufferBuiltins, ExistsAndQuietQueries)
{
    ASSERT_EQ(Create(4), 0);
    ASSERT_EQ(Create(4, BUFFER_WRAP, 2), 1);
    Val array;
    RValue_SetNewArray(array.p());
    const double nan = std::nan("");
    struct Case {
        const char* what;
        Val arg;
        const char* exists;
        const char* type;
    };
    // Digits in a string and a boolean count as indexes, but a fraction is not rounded to one. The
    // 64-bit row guards against plain truncation: the low 32 bits of 2^40 are 0, which would
    // wrongly find buffer 0. No row may produce a message.
    const Case cases[] = {
        {"real", Real(1), "true", "2"},
        {"fraction", Real(1.9), "false", "-1"},  // no whole number: missing, like NaN
        {"digits", Str("1"), "true", "2"},
        {"int32", I32(0), "true", "0"},
        {"int64", I64(1), "true", "2"},
        {"bool", Bool(true), "true", "2"},
        {"free index", Real(2), "false", "-1"},
        {"negative", Real(-1), "false", "-1"},
        {"text", Str("abc"), "false", "-1"},
        {"NaN", Real(nan), "false", "-1"},
        {"huge", Real(1e40), "false", "-1"},
        {"huge int64", I64(int64_t{1} << 40), "false", "-1"},
        {"array", array, "false", "-1"},
        {"undefined", Undef(), "false", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(S("buffer_exists", {c.arg}), c.exists);
        EXPECT_EQ(S("buffer_get_type", {c.arg}), c.type);
        EXPECT_EQ(TakeMessages(), Messages{});
    }
    // The alignment query takes digits in a string too: "1" finds buffer 1, which was made with
    // alignment 2.
    EXPECT_EQ(S("buffer_get_alignment", {Str("1")}), "2");
}

TEST_F(BufferBuiltins, CopyBetweenBuffers)
{
    const int32_t a = Create(4);
    const int32_t b = Create(2, BUFFER_GROW);
    // A size of -1 means up to the end of the buffer, so all four bytes become 7.
    Call("buffer_fill", {Real(a), Real(0), Real(BUFFER_U8), Real(7), Real(-1)});
    EXPECT_EQ(S("buffer_copy", {Real(a), Real(0), Real(-1), Real(a), Real(0)}), "0");
    EXPECT_EQ(TakeMessages(), Messages{"Source and Destination buffers can't be the same"});
    // Two bytes go to offset 3 of a 2-byte buffer, which grows to 3 + 2 = 5, with zeros before the
    // copied bytes. The result is "0" here as it is for a refused copy, so only the bytes and the
    // messages show success.
    EXPECT_EQ(S("buffer_copy", {Real(a), Real(1), Real(2), Real(b), Real(3)}), "0");
    // The length is given because the text starts with zero bytes, where a plain C string would
    // end.
    EXPECT_EQ(Bytes(b), std::string("\0\0\0\x07\x07", 5));
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(BufferBuiltins, ResizeUpAndDown)
{
    const int32_t b = Create(10);
    Call("buffer_fill", {Real(b), Real(0), Real(BUFFER_U8), Real(9), Real(-1)});
    // Puts the position at 8, which the smaller size of 4 no longer contains; the resize then sets
    // it back to 0.
    Call("buffer_seek", {Real(b), Real(0), Real(8)});
    Call("buffer_resize", {Real(b), Real(4)});
    EXPECT_EQ(Bytes(b), "\x09\x09\x09\x09");
    EXPECT_EQ(S("buffer_tell", {Real(b)}), "0");
    // Growing back to 10 must add zeros. The old 9s beyond byte 4 are gone and may not reappear.
    Call("buffer_resize", {Real(b), Real(10)});
    EXPECT_EQ(Bytes(b), std::string("\x09\x09\x09\x09") + std::string(6, '\0'));
    Call("buffer_resize", {Real(b), Real(-1)});  // refused: nothing changes
    EXPECT_EQ(S("buffer_get_size", {Real(b)}), "10");
}

TEST_F(BufferBuiltins, DigestsAndBase64)
{
    const int32_t b = Create(3);
    Call("buffer_write", {Real(b), Real(BUFFER_TEXT), Str("abc")});
    // These are the well-known digests of "abc", so they check the hashing against the standard
    // and not against the code's own output.
    EXPECT_EQ(S("buffer_md5", {Real(b), Real(0), Real(-1)}), "'900150983cd24fb0d6963f7d28e17f72'");
    EXPECT_EQ(S("buffer_sha1", {Real(b), Real(0), Real(-1)}), "'a9993e364706816aba3e25717850c26c9cd0d89d'");
    // Starts at offset 1, so only "bc" is encoded, giving "YmM=".
    EXPECT_EQ(S("buffer_base64_encode", {Real(b), Real(1), Real(-1)}), "'YmM='");

    const Val decoded = Call("buffer_base64_decode", {Str("YWJj")});
    ASSERT_EQ(Show(decoded), "1");
    // The three decoded bytes come first and the rest of the 7-byte buffer is zero, so its size is
    // not the length of the decoded data.
    EXPECT_EQ(Bytes(1), std::string("abc\0\0\0\0", 7));
    EXPECT_EQ(S("buffer_get_type", {Real(1)}), "1");

    // "eHk=" decodes to "xy", written from offset 1 over "bc"; the "a" at offset 0 stays.
    Call("buffer_base64_decode_ext", {Real(b), Str("eHk="), Real(1)});
    EXPECT_EQ(Bytes(b), "axy");

    // No text: the reader reports the kind, then the decode fails.
    EXPECT_EQ(S("buffer_base64_decode", {Real(4)}), "-1");
    const Messages m = TakeMessages();
    // Must stop the test if the count is wrong, because the next line reads the second message.
    // The first one's wording is not checked.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1], "Cannot load buffer file");
    EXPECT_EQ(Buffer_Get(2), nullptr);
}

TEST_F(BufferBuiltins, SaveAndLoadFiles)
{
    const int32_t b = Create(6);
    Call("buffer_write", {Real(b), Real(BUFFER_TEXT), Str("abcdef")});
    EXPECT_EQ(S("buffer_save", {Real(b), Str("all.bin")}), "0");
    // Saves two bytes from offset 1, the "bc" of "abcdef".
    EXPECT_EQ(S("buffer_save_ext", {Real(b), Str("part.bin"), Real(1), Real(2)}), "undefined");
    EXPECT_EQ(BufferFiles::Read(files.save + "/all.bin"), "abcdef");
    EXPECT_EQ(BufferFiles::Read(files.save + "/part.bin"), "bc");

    const Val loaded = Call("buffer_load", {Str("all.bin")});
    ASSERT_EQ(Show(loaded), "1");
    EXPECT_EQ(Bytes(1), "abcdef");
    EXPECT_EQ(S("buffer_get_type", {Real(1)}), "1");  // a grow buffer

    // Loading two bytes at offset 5 replaces the "f" and needs one byte more than the buffer has,
    // so the grow buffer becomes 7 bytes long.
    Call("buffer_load_ext", {Real(1), Str("part.bin"), Real(5)});
    EXPECT_EQ(Bytes(1), "abcdebc");
    // Reads two bytes from file offset 4, "ef", and puts them at buffer offset 0. The other four
    // bytes stay as they were.
    Call("buffer_load_partial", {Real(b), Str("all.bin"), Real(4), Real(2), Real(0)});
    EXPECT_EQ(Bytes(b), "efcdef");
    EXPECT_TRUE(TakeMessages().empty());

    EXPECT_EQ(S("buffer_load", {Str("missing.bin")}), "-1");
    EXPECT_EQ(TakeMessages(), Messages{"Cannot load buffer file"});
    // Indexes 0 and 1 are taken, so getting 2 shows that the failed load holds no slot.
    EXPECT_EQ(Create(1), 2);  // the failed load left no buffer behind
}

// Between begin and end the saves are only collected, and each returns -1; the closing call
// returns 0. The group name becomes a folder in the save area.
TEST_F(BufferBuiltins, AsynchronousGroup)
{
    const int32_t b = Create(3);
    Call("buffer_write", {Real(b), Real(BUFFER_TEXT), Str("xyz")});
    Call("buffer_async_group_begin", {Str("grp")});
    EXPECT_EQ(S("buffer_save_async", {Real(b), Str("one.bin"), Real(0), Real(-1)}), "-1");
    EXPECT_EQ(S("buffer_save_async", {Real(b), Str("two.bin"), Real(1), Real(1)}), "-1");
    EXPECT_EQ(S("buffer_async_group_end"), "0");
    // The files are read only after this step, which carries out the queued saves.
    Buffer_AsyncStep();
    EXPECT_EQ(BufferFiles::Read(files.save + "/grp/one.bin"), "xyz");
    EXPECT_EQ(BufferFiles::Read(files.save + "/grp/two.bin"), "y");
    // Two saves in one group post a single event between them.
    ASSERT_EQ(Buffer_PostedCount(), 1);
    EXPECT_EQ(Buffer_PostedEvent(0).eventSubtype, 72);

    // Options can be set with no group open and give no message. The only message in this part
    // comes from the group end that has no begin.
    EXPECT_EQ(S("buffer_async_group_option", {Str("subtitle"), Str("text")}), "1");
    EXPECT_EQ(S("buffer_async_group_option", {Str("savepadindex"), Real(2)}), "0");
    EXPECT_EQ(S("buffer_async_group_option", {Real(1), Real(2)}), "0");  // not a text: nothing
    EXPECT_EQ(S("buffer_async_group_end"), "-1");
    EXPECT_EQ(TakeMessages(), Messages{"no matching buffer_group_begin"});
}

TEST_F(BufferBuiltins, AddressAndSurfaces)
{
    const int32_t b = Create(16);
    const Val address = Call("buffer_get_address", {Real(b)});
    EXPECT_EQ(address.v.Kind(), VALUE_PTR);
    // The pointer leads straight to the buffer's own bytes, not to a copy.
    EXPECT_EQ(address.v.ptr, Buffer_Get(b)->m_data);

    // The default surface service knows no surface.
    Call("buffer_get_surface", {Real(b), Real(0), Real(0), Real(0), Real(0)});
    Call("buffer_set_surface", {Real(b), Real(0), Real(0), Real(0), Real(0)});
    EXPECT_EQ(TakeMessages(), (Messages{"Error in buffer_get_surface(): surface does not exist",
                                        "Error in buffer_set_surface(): surface does not exist"}));
}

namespace {

// Vertex buffer 1: 3 vertices of 4 bytes, "AAAABBBBCCCC"; 2 is frozen; 3 has
// no vertices; 4 has a format id that names no format.
const char kVertices[] = "AAAABBBBCCCC";
// Stands in for the vertex buffer table. An index outside 1 to 4 returns false and leaves out
// untouched; buffers 2 and 4 share the data of buffer 1 and differ from it in one flag each, so a
// refusal can only come from that flag.
bool FakeVertices(int32_t index, BufferVertexSource* out)
{
    if (index < 1 || index > 4) return false;
    *out = {reinterpret_cast<const uint8_t*>(kVertices), 12, 3, 4, index == 2, true, index != 4};
    // Replaces the whole record for buffer 3: no data and no vertices, but not frozen and with a
    // valid format.
    if (index == 3) *out = {nullptr, 0, 0, 4, false, true, true};
    return true;
}

}  // namespace

TEST_F(BufferBuiltins, VertexBuffers)
{
    Buffer_SetVertexLookup(FakeVertices);
    const Val whole = Call("buffer_create_from_vertex_buffer", {Real(1), Real(BUFFER_GROW), Real(4)});
    ASSERT_EQ(Show(whole), "0");
    EXPECT_EQ(Bytes(0), "AAAABBBBCCCC");
    EXPECT_EQ(S("buffer_get_alignment", {Real(0)}), "4");

    // Asks for nine vertices from vertex 1, but only two follow, so the count is cut to 2 and the
    // buffer gets 2 * 4 = 8 bytes.
    const Val tail =
        Call("buffer_create_from_vertex_buffer_ext", {Real(1), Real(BUFFER_FIXED), Real(1), Real(1), Real(9)});
    ASSERT_EQ(Show(tail), "1");
    EXPECT_EQ(Bytes(1), "BBBBCCCC");
    EXPECT_TRUE(TakeMessages().empty());

    const int32_t dest = Create(2, BUFFER_GROW);
    // One vertex from vertex 2 lands at byte 3, so the grow buffer extends to 3 + 4 = 7 bytes.
    Call("buffer_copy_from_vertex_buffer", {Real(1), Real(2), Real(1), Real(dest), Real(3)});
    EXPECT_EQ(Bytes(dest), std::string("\0\0\0CCCC", 7));
    const int32_t ring = Create(6, BUFFER_WRAP);
    // Eight bytes, "AAAABBBB", go into a 6-byte wrap buffer from byte 4. They fill bytes 4 and 5,
    // go on from byte 0, and the last two "B"s overwrite the first two "A"s.
    Call("buffer_copy_from_vertex_buffer", {Real(1), Real(0), Real(2), Real(ring), Real(4)});
    EXPECT_EQ(Bytes(ring), "AABBBB");
    EXPECT_TRUE(TakeMessages().empty());

    const std::string c = "buffer_create_from_vertex_buffer: ";
    const std::string e = "buffer_create_from_vertex_buffer_ext: ";
    const std::string p = "buffer_copy_from_vertex_buffer: ";
    struct Case {
        const char* name;
        std::vector<Val> args;
        std::string message;
    };
    // Each row breaks one condition and leaves the rest valid, so the message shows which check
    // refused it. Vertex counts below 1 are invalid, and start vertex 3 is out of range because
    // the buffer has vertices 0 to 2.
    const Case cases[] = {
        {"buffer_create_from_vertex_buffer", {Real(9), Real(0), Real(1)}, c + "Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer", {Real(2), Real(0), Real(1)},
         c + "Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer", {Real(3), Real(0), Real(1)},
         c + "Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer", {Real(1), Real(0), Real(2048)}, c + "Illegal alignment size"},
        {"buffer_create_from_vertex_buffer", {Real(4), Real(0), Real(1)}, c + "vertex format is invalid."},
        {"buffer_create_from_vertex_buffer_ext", {Real(9), Real(0), Real(1), Real(0), Real(1)},
         e + "Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer_ext", {Real(2), Real(0), Real(1), Real(0), Real(1)},
         e + "Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer_ext", {Real(3), Real(0), Real(1), Real(0), Real(1)},
         e + "Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer_ext", {Real(1), Real(0), Real(0), Real(0), Real(1)},
         e + "Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext", {Real(1), Real(0), Real(1), Real(0), Real(0)},
         e + "Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext", {Real(1), Real(0), Real(1), Real(3), Real(1)},
         e + "Specified start vertex out of range."},
        {"buffer_create_from_vertex_buffer_ext", {Real(4), Real(0), Real(1), Real(0), Real(1)},
         e + "vertex format is invalid."},
        {"buffer_copy_from_vertex_buffer", {Real(9), Real(0), Real(1), Real(dest), Real(0)},
         p + "Illegal Vertex Buffer Index"},
        {"buffer_copy_from_vertex_buffer", {Real(2), Real(0), Real(1), Real(dest), Real(0)},
         p + "Can't copy from frozen vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {Real(3), Real(0), Real(1), Real(dest), Real(0)},
         p + "Can't copy from empty vertex buffer."},
        {"buffer_copy_from_vertex_buffer", {Real(1), Real(0), Real(-1), Real(dest), Real(0)},
         p + "Specified number of verts invalid."},
        {"buffer_copy_from_vertex_buffer", {Real(1), Real(-1), Real(1), Real(dest), Real(0)},
         p + "Specified start vertex out of range."},
        {"buffer_copy_from_vertex_buffer", {Real(4), Real(0), Real(1), Real(dest), Real(0)},
         p + "vertex format is invalid."},
        {"buffer_copy_from_vertex_buffer", {Real(1), Real(0), Real(1), Real(99), Real(0)},
         p + "Illegal Destination Buffer Index"},
    };
    // Taken after the four good buffers are made, so any growth in the loop comes from a call that
    // should have failed.
    const int32_t tableSlots = Buffer_TableCount();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.message);
        Val r = Call(k.name, k.args);
        // The copy built-in is judged by its message alone; the two that create a buffer must also
        // return -1.
        if (strcmp(k.name, "buffer_copy_from_vertex_buffer") != 0) {
            EXPECT_EQ(Show(r), "-1");
        }
        EXPECT_EQ(TakeMessages(), Messages{k.message});
    }
    EXPECT_EQ(Buffer_Get(4), nullptr);  // no failed call made a buffer
    EXPECT_EQ(Buffer_TableCount(), tableSlots);
}

// No lookup is installed here, and even so index 0 gives the ordinary message for a missing vertex
// buffer.
TEST_F(BufferBuiltins, VertexBuiltinsWithoutVertexBuffers)
{
    EXPECT_EQ(S("buffer_create_from_vertex_buffer", {Real(0), Real(0), Real(1)}), "-1");
    EXPECT_EQ(TakeMessages(), Messages{"buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."});
}

TEST_F(BufferBuiltins, ShortArgumentListsReadAsUndefined)
{
    // The registered counts are not enforced: missing arguments read as
    // undefined (and the readers say so), never past the caller's array.
    EXPECT_EQ(S("buffer_create", {Real(8)}), "-1");
    EXPECT_FALSE(TakeMessages().empty());
    // With no arguments at all the built-in gets a null array and count 0, so it has to check the
    // count before reading any argument.
    EXPECT_EQ(S("buffer_copy", {}), "0");
    EXPECT_FALSE(TakeMessages().empty());
}
