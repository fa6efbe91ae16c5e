// The verifier: one hostile unit per rule, refused with its message and
// offset, and sound units accepted with the depth they reach.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Archive_Assembler.h"
#include "Memory/Memory_Manager.h"
#include "VM/VM_Format.h"
#include "VM/VM_Verify.h"

namespace {

// The limits the tests measure against. Valid indices run from 0 to count - 1, and many refused
// rows use the first index past the end: string 4, built-in 10, or script 100002, which is 100000
// + 2. Changing a count here moves those edges and breaks their messages.
VMVerifyContext Context()
{
    VMVerifyContext c;
    c.stringCount = 4;
    c.builtinVariableCount = 20;
    c.globalCount = 8;
    c.instanceCount = 8;
    c.builtinCount = 10;
    c.scriptCount = 2;
    c.extensionCount = 2;
    return c;
}

std::vector<uint8_t> Code(const std::string& assembly) { return archive::Assemble(assembly).bytes; }

// Calls the verifier directly on the bytes, with no game loaded. The start is a byte offset, and
// the outcome is read from the result structure alone.
VMVerifyResult Verify(const std::vector<uint8_t>& bytes, const VMVerifyContext& c = Context(), int32_t start = 0)
{
    VMVerifyResult r;
    VM_Verify(bytes.data(), static_cast<int32_t>(bytes.size()), start, c, &r);
    return r;
}

// Depths are in bytes: an integer or a string takes 4, a real 8, a script value 16 and a
// with-record 32. The loop peaks at 20, with the value i (16) and the integer 10 (4) on the stack
// together; the first with-block peaks at 36, its record plus one integer.
TEST(Verify, SoundUnitsPassWithTheirDepth)
{
    struct Case {
        const char* code;
        // The highest stack use in bytes on any path, not what is left at the end; -1 marks a unit
        // that must be refused.
        int32_t depth;
    } cases[] = {
        {"", 0},
        {"push.i 1\npop.v.i local.a\npush.l.v a\nret.v", 16},
        {"push.d 1\npush.d 2\nadd.d.d\nconv.d.v\nret.v", 16},
        {"push.i.e 3\nconv.i.v\npush.i.e 4\nconv.i.v\ncall.i 2 2\npopz.v", 32},
        // a loop whose paths meet with the same stack
        {"push.i.e 0\npop.v.i local.i\ntop:\npush.l.v i\npush.i.e 10\nset.i.v lt\nbf done\n"
         "push.l.v i\npush.i.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:",
         20},
        // a with-block: the record stays while the body runs
        {"push.i.e -1\npushenv end\nbody:\npush.i.e 1\npopz.i\nend:\npopenv body", 36},
        {"push.i.e -3\npushenv end\nbody:\npopenv drop\nexit.i\nend:\npopenv body", 32},
        {"push.s \"a\"\ndup.s 0\nadd.s.s\npopz.s", 8},
        {"push.i.e 1\npush.i.e 2\ndup.i 1\npopz.i\npopz.i\npopz.i\npopz.i", 16},
        {"push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\ndup.v 0x8001\npopz.v\npopz.v\npopz.v", 48},
        {"push.i.e 3\nbreak -1\npopz.i", 4},
        {"push.i.e 1\nconv.i.v\nret.v", 16},
        {"push.i.e 1\nconv.i.v", 16},  // a value left at the end is the result
        {"call.i 499999 1", -1},       // refused below: script_execute needs its script
    };
    for (const auto& c : cases) {
        const VMVerifyResult r = Verify(Code(c.code));
        // A refused unit has no depth worth comparing, so only the refusal is checked.
        if (c.depth < 0) {
            EXPECT_FALSE(r.ok) << c.code;
            continue;
        }
        EXPECT_TRUE(r.ok) << c.code << ": " << r.message << " at " << r.offset;
        EXPECT_EQ(r.maxDepth, c.depth) << c.code;
    }
}

// Each row breaks one rule and must be refused at the right place for the right reason; checking
// only that it fails would let a different rule hide a missing one.
TEST(Verify, HostileUnitsAreRefusedWithTheirFault)
{
    struct Case {
        const char* code;
        // Byte offset of the faulty instruction. push.i.e and conv take 4 bytes, push.s 8 and
        // push.d 12, so add.v.v after two push.d stands at 24. Where paths meet with different
        // stacks, the offset is that of the meeting point: 20 in the bt row, reached with one
        // value by the branch and with none by falling through.
        int32_t offset;
        const char* message;
    } cases[] = {
        {".word 0xc0000000", 0, "the operand runs past the end of the unit"},
        {"push.d 1\n.word 0", 12, "pushv of type 0"},
        {".word 0x40080000", 0, "type 8 has no stack size"},
        {"push.i.e 1\nb 0x100", 4, "the branch target 256 is no instruction start"},
        {"push.d 1\nb 0x8", 12, "the branch target 8 is no instruction start"},
        {"push.s 4\npopz.s", 0, "string 4 lies outside the string table"},
        {".word 0xc0070000\n.word 0", 0, "a debugger string operand in archive code"},
        {"push.v self.10001", 0, "variable id 10001 lies between the tables"},
        {"push.v self.20", 0, "variable 20 is no built-in variable"},
        {"push.v local.165536", 0, "local 65536 lies past the local slots"},
        {"push.l.v 165536", 0, "local 65536 lies past the local slots"},
        {"push.g.v 100008", 0, "variable 100008 lies outside its table"},
        {"call.i 10 0", 0, "call of built-in 10, which does not exist"},
        {"call.i 100002 0", 0, "call of script 2, which does not exist"},
        {"call.i 500002 0", 0, "call of function 500002, which does not exist"},
        {"call.i 499999 0", 0, "script_execute without an argument"},
        {"push.v -9.100000", 0, "target -9 needs the object runtime"},
        {"push.i.e 1\nconv.i.v\npush.i.e 2\nconv.i.v\nadd.v.v 1", 16, "an operator mode needs the object runtime"},
        {"conv.v.b 1", 0, "a conversion mode needs the object runtime"},
        {"call.v 0", 0, "a call of a function value needs the object runtime"},
        {"push.i.e 1\npushenv e object\ne:\npopenv e", 4, "a with over an object value needs the object runtime"},
        {"set.v.v 7", 0, "a comparison of this kind needs the object runtime"},
        {"popz.v", 0, "takes a script value below the unit's base"},
        {"push.i.e 1\npopz.v", 4, "takes a script value where the stack holds a 4-byte value"},
        {"push.d 1\npush.d 1\nadd.v.v", 24, "takes a script value where the stack holds an 8-byte value"},
        {"push.s 0\npop.v.v self.1", 8, "takes a script value where the stack holds a string"},
        {"push.i.e 1\nconv.i.v\npush.i.e 1\nbt l\npopz.v\nl:\nexit.i", 20, "paths meet here with different stack contents"},
        {"push.i.e 1\nexit.i", 4, "exit leaves values on the stack"},
        {"push.i.e 1\npush.i.e 2\nconv.i.v\nret.v", 12, "ret leaves values on the stack"},
        {"push.i.e 1", 0, "the unit ends with values on the stack"},
        {"popenv l\nl:", 0, "popenv without a with-record"},
        {"push.i.e 1\nconv.i.v\ndup.v 0x8001", 8, "dup takes a value it cannot copy"},
        {"push.i.e 1\nconv.i.v\npush.i.e 2\ndup.i 5", 12, "dup copies from below the base"},
        {"push.d 1\ndup.i 0", 12, "dup cuts an item"},
        {"push.s 0\nconv.s.v\ndup.s 0", 12, "dup copies a value it cannot copy"},
        {"break -1", 0, "the index check finds no index"},
        {"push.i.e 1\npush.i.e 2\ndup.v 0x0130", 8, "the swap reaches below the base"},
        {"push.i.e 1\nconv.i.v\npop.e.v 0x0100", 8, "the rotation drops a value it cannot release"},
        {"push.i.e 1\npush.i.e 2\npop.e.d 0", 8, "the rotation's item is not on top"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = Code(c.code);
        const VMVerifyResult r = Verify(bytes);
        EXPECT_FALSE(r.ok) << c.code;
        // A row with a negative offset or an empty message asks for the refusal alone.
        if (c.offset < 0 || !*c.message) continue;
        EXPECT_EQ(r.offset, c.offset) << c.code;
        EXPECT_STREQ(r.message, c.message) << c.code;
    }
}

// A built-in is called with a count it accepts: its fixed count, or one
// inside its declared range.
TEST(Verify, CallsPassTheBuiltinsArgumentCount)
{
    VMVerifyContext c = Context();
    // Stands in for the table of built-ins. The verifier asks it for the name and accepted counts
    // of an id, and builds its message from both.
    c.builtinCounts = [](int32_t id, const char** name, BuiltinArity* arity) {
        // Entry 0 answers for id 3, so the cases below may use ids 3 to 7 only; any other id would
        // read outside the array. All five lie below the builtinCount of 10, so the calls get past
        // the existence check. The array is static, so it outlives each call.
        static const struct {
            const char* name;
            BuiltinArity arity;
        } kBuiltins[] = {{"file_exists", 1},
                         {"string_format_any", BuiltinArity(-1).AtLeast(1)},
                         {"mean_of_three", BuiltinArity(1).Through(3)},
                         {"shader_reset", BuiltinArity(1).Or(0)},
                         {"sprite_replace", BuiltinArity(7).Or(9)}};
        *name = kBuiltins[id - 3].name;
        *arity = kBuiltins[id - 3].arity;
    };
    // One script value as an argument: two instructions of 4 bytes each, which the offset check
    // below relies on.
    const char* const push = "push.i.e 1\nconv.i.v\n";
    struct Case {
        int32_t id;
        int argc;
        const char* message;  // empty: accepted
    } cases[] = {
        {3, 1, ""},
        {3, 0, "call of file_exists with 0 arguments, which takes 1"},
        {3, 2, "call of file_exists with 2 arguments, which takes 1"},
        {4, 1, ""},
        {4, 3, ""},
        {4, 0, "call of string_format_any with 0 arguments, which takes at least 1"},
        {5, 3, ""},
        {5, 4, "call of mean_of_three with 4 arguments, which takes 1 to 3"},
        {6, 0, ""},
        {6, 1, ""},
        {6, 2, "call of shader_reset with 2 arguments, which takes 0 or 1"},
        {7, 7, ""},
        {7, 9, ""},
        {7, 8, "call of sprite_replace with 8 arguments, which takes 7 or 9"},
    };
    for (const Case& k : cases) {
        std::string code;
        for (int i = 0; i < k.argc; ++i) code += push;
        // The final popz.v drops the call's result, so an accepted unit ends with an empty stack
        // and the argument count is the only thing that can be wrong.
        code += "call.i " + std::to_string(k.id) + " " + std::to_string(k.argc) + "\npopz.v";
        const VMVerifyResult r = Verify(Code(code), c);
        EXPECT_EQ(r.ok, !*k.message) << code;
        // Compared for accepted calls too, where the message must be empty.
        EXPECT_STREQ(r.message, k.message) << code;
        if (*k.message) {
            // The fault is reported at the call itself, after 8 bytes for each argument: with 8
            // arguments it is at 64.
            EXPECT_EQ(r.offset, 8 * k.argc) << code;
        }
    }
}

TEST(Verify, StructureOfTheWords)
{
    std::vector<uint8_t> bytes = Code("push.i.e 1\npopz.i");
    // Makes 9 bytes out of two whole instructions, so the size is the only fault.
    bytes.push_back(0);
    VMVerifyResult r = Verify(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(r.message, "the size is no multiple of 4");

    // An operand that would run past the end.
    bytes = Code("push.d 1");
    // push.d takes 12 bytes, one word and an 8-byte operand; cutting at 8 leaves half the operand
    // while the size is still a multiple of 4.
    bytes.resize(8);
    r = Verify(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(r.message, "the operand runs past the end of the unit");

    // The start must be an instruction start inside the unit.
    bytes = Code("push.d 1\npopz.d");
    // push.d fills bytes 0 to 11 and popz.d 12 to 15, so 4 falls inside an operand, 16 is the end
    // of the unit and 20 lies past it.
    EXPECT_FALSE(Verify(bytes, Context(), 4).ok);
    EXPECT_TRUE(Verify(bytes, Context(), 16).ok);  // at the end: nothing runs
    EXPECT_FALSE(Verify(bytes, Context(), 20).ok);
    EXPECT_FALSE(Verify(bytes, Context(), 12).ok);  // popz.d alone takes from below its base
}

TEST(Verify, DebuggerCodeMayUseItsStrings)
{
    const std::vector<uint8_t> bytes = {0x00, 0x00, 0x07, 0xc0, 0x01, 0x00, 0x00, 0x00,   // push.ds 1
                                        0x00, 0x00, 0x07, 0x9e};                          // popz.ds
    VMVerifyContext c = Context();
    // Refused whatever the string count is, because debugger strings are not allowed in archive
    // code.
    EXPECT_FALSE(Verify(bytes, c).ok);
    c.archiveCode = false;
    // One string makes 0 the only valid index, and the unit pushes string 1.
    c.debugStringCount = 1;
    EXPECT_FALSE(Verify(bytes, c).ok);  // string 1 of 1
    c.debugStringCount = 2;
    // popz.ds drops nothing, so the handle would be left: refused at the end.
    EXPECT_FALSE(Verify(bytes, c).ok);
}

// Asks for the kinds of the items on the stack just before the instruction at a given offset runs.
TEST(Verify, StackItemsAtAnInstruction)
{
    const std::vector<uint8_t> bytes = Code("push.i.e 1\nconv.i.v\npush.s 0\npush.d 2\npopz.d\npopz.s\npopz.v");
    int32_t count = 0;
    // 28 is the offset of popz.d, after 4 + 4 + 8 + 12 bytes, so all three pushed items are still
    // there.
    uint8_t* items = VM_StackItemsAt(bytes.data(), static_cast<int32_t>(bytes.size()), 0, Context(), 28, &count);
    // ASSERT stops the test here and at the count, since the lines below index the array.
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(count, 3);
    // The array runs from the bottom of the stack to the top, in the order of the pushes; the
    // integer shows as a script value because conv.i.v has already changed it.
    EXPECT_EQ(items[0], VMI_VALUE);
    EXPECT_EQ(items[1], VMI_STRING);
    EXPECT_EQ(items[2], VMI_PLAIN8);
    // The array belongs to the caller, who must release it with MEM_FREE.
    MEM_FREE(items);
}

}  // namespace
