// The listing (and its reassembly), source lines, the breakpoint table, the
// loop that honours breakpoints and stepping, the error report's view of
// the running code, and the end of a run when an error meets a watch.
#include "vm_world.h"

#include <cstring>

#include "Archive_Assembler.h"
#include "Code/Code_Console.h"
#include "VM/VM_Internal.h"
#include "VM/VM_Listing.h"

namespace {

using vm_test::Seen;

struct Debug : vm_test::VmWorld {
    std::vector<std::string> Listing(int32_t index)
    {
        CODE_ENTRY_INFO info;
        EXPECT_TRUE(Code_ReadBytecodeEntry(index, &info, nullptr));
        std::vector<std::string> lines;
        char line[512];
        // VM_ListLine returns the offset of the next instruction, so the step follows each
        // instruction's own size. A negative return also ends the loop.
        for (int32_t o = 0; o >= 0 && o < static_cast<int32_t>(info.length);) {
            o = VM_ListLine(info.name, info.words, static_cast<int32_t>(info.length), o, line, sizeof line);
            lines.emplace_back(line);
        }
        return lines;
    }
};

std::string Pad(std::string text, size_t column)
{
    // Taking the larger size keeps text that already reaches past the column; a plain resize would
    // cut it off.
    text.resize(std::max(text.size(), column), ' ');
    return text;
}

// ---- the listing ---------------------------------------------------------------------

TEST_F(Debug, ListingColumns)
{
    ASSERT_TRUE(Game("code unit\nasm\n"
                     "push.i.e 5\npush.i 1\npush.d 1.5\npush.b true\npush.s \"x\"\ndup.s 0\nadd.s.s\n"
                     "popz.s\npush.v self.hp\npop.v.v self.hp\ncall.i test_log 0\npopz.v\nb end\n"
                     "end:\npopz.b\npopz.d\npopz.i\npopz.i\nend\n"));
    const std::vector<std::string> lines = Listing(0);
    // The source has 17 instructions; the label end: gives no line.
    ASSERT_EQ(lines.size(), 17u);
    // The bytes in memory order, the opcode byte last; the mnemonic at column
    // 36 and the operand at column 46, each suffix counted as two columns.
    EXPECT_EQ(lines[0], Pad(Pad("00000000 : 05000f84", 36) + "push.i.e", 46));
    // push.i.e keeps its 5 in the first two bytes of its only word and lists no operand, while
    // push.i has a second word: 01000000 is 1 with the low byte first.
    EXPECT_EQ(lines[1], Pad(Pad("00000004 : 000002c001000000", 36) + "push.i", 46) + "1");
    EXPECT_EQ(lines[2], Pad(Pad("0000000c : 000000c0000000000000f83f", 36) + "push.d", 46) + "1.500000");
    EXPECT_EQ(lines[3], Pad(Pad("00000018 : 000004c001000000", 36) + "push.b", 46) + "true");
    EXPECT_EQ(lines[4].substr(36), Pad("push.s", 10) + "\"x\"");
    // Variable references read back by name (the loader patched their ids).
    EXPECT_EQ(lines[8], Pad(Pad("00000034 : ffff05c0a08601a0", 36) + "push.v", 46) + "$hp$");
    EXPECT_EQ(lines[9], Pad(Pad("0000003c : ffff5545a08601a0", 36) + "pop.v.v", 46) + "$hp$");
    EXPECT_EQ(lines[10].substr(36), Pad("call.i", 10) + "test_log");
    // A branch lists its absolute target.
    EXPECT_EQ(lines[12], Pad(Pad("00000050 : 010000b6", 36) + "b", 46) + "0x00000054");
}

TEST_F(Debug, AListingReassemblesToTheSameWords)
{
    const std::string code =
        "top:\npush.i.e -3\npushenv done\nbody:\npush.v self.hp\npush.s \"a b\"\nconv.s.v\nadd.v.v\n"
        "pop.v.v self.hp\ndone:\npopenv body\npush.l 1234567890123\nconv.l.v\npush.d 0.25\nconv.d.v\n"
        "set.v.v le\nbf top\ncall.i test_log 0\npopz.v\npush.i.e 2\ndup.i 0\nadd.i.i\nconv.i.v\nret.v\n";
    ASSERT_TRUE(Game("code unit\nasm\n" + code + "end\n"));
    std::string listing;
    for (const std::string& line : Listing(0)) listing += line + "\n";
    // The listing leaves the operand column of push.i.e empty, so the -3 can only come back from
    // the byte column.
    const archive::AssembledCode again = archive::Assemble(listing);
    CODE_ENTRY_INFO info;
    ASSERT_TRUE(Code_ReadBytecodeEntry(0, &info, nullptr));
    ASSERT_EQ(again.bytes.size(), info.length);
    EXPECT_EQ(memcmp(again.bytes.data(), info.words, info.length), 0);
    // A line whose mnemonic names another opcode than its bytes is refused.
    EXPECT_THROW(archive::Assemble("00000000 : 05000f84    pop.v.v\n"), archive::WriterError);
}

TEST_F(Debug, ListCodeWritesOneLinePerInstruction)
{
    ASSERT_TRUE(Game("code unit\nasm\npush.i.e 1\npopz.i\nend\n"));
    CCode* code = Unit(0);
    TErrStreamConsole console;
    VM_ListCode(code->name, code->code, &console);
    EXPECT_EQ(std::string(console.Text()),
              Pad(Pad("00000000 : 01000f84", 36) + "push.i.e", 46) + "\n" +
                  Pad(Pad("00000004 : 0000029e", 36) + "popz.i", 46) + "\n");
}

// ---- source lines ---------------------------------------------------------------------

TEST(SourceLines, LinesAndLineDirectives)
{
    const char* source = "a = 1;\nb = 2;\n#line P 10\nc = 3;\n";
    struct Case {
        int32_t offset;
        int32_t line;
        const char* part;
        const char* text;
    } cases[] = {
        {0, 1, nullptr, "a = 1;"},
        {7, 2, nullptr, "b = 2;"},
        {25, 10, "P", "c = 3;"},
        {1000, 10, "P", "c = 3;"},  // past the end: the last character
    };
    for (const Case& c : cases) {
        const VMLineEntry entry{0, c.offset};
        char* part = nullptr;
        EXPECT_EQ(Debug_SourceLineOf(&entry, source, &part), c.line) << c.offset;
        if (c.part) EXPECT_STREQ(part, c.part) << c.offset;
        else EXPECT_EQ(part, nullptr) << c.offset;
        // The caller frees the part name. It is null for the offsets before the directive.
        MEM_FREE(part);
        EXPECT_STREQ(Debug_SourceLineText(&entry, source), c.text) << c.offset;
    }
    EXPECT_EQ(Debug_SourceLineOf(nullptr, source, nullptr), -1);
    const VMLineEntry entry{0, 0};
    EXPECT_EQ(Debug_SourceLineOf(&entry, nullptr, nullptr), -1);
    EXPECT_STREQ(Debug_SourceLineText(nullptr, source), "<unknown source line>");
}

TEST(SourceLines, TextStopsAtEitherLineBreakAndCountsCharacters)
{
    VMLineEntry entry{0, 0};
    EXPECT_STREQ(Debug_SourceLineText(&entry, "first\nsecond\n"), "first");
    EXPECT_STREQ(Debug_SourceLineText(&entry, "first\r\nsecond"), "first");
    // Offsets count characters: "é" is one.
    entry.sourceOffset = 2;
    EXPECT_EQ(Debug_SourceLineOf(&entry, "\xc3\xa9\nab", nullptr), 2);
    EXPECT_STREQ(Debug_SourceLineText(&entry, "\xc3\xa9\nab"), "ab");
    // At most 255 bytes, whole characters.
    std::string longLine(300, 'x');
    entry.sourceOffset = 0;
    EXPECT_EQ(strlen(Debug_SourceLineText(&entry, longLine.c_str())), 255u);
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
    // The text is 400 bytes of two-byte characters. 127 of them make 254 bytes and a 128th would
    // need 256, so the copy stops one byte short of the limit.
    EXPECT_EQ(strlen(Debug_SourceLineText(&entry, wide.c_str())), 254u);
}

// A lookup gives the last entry whose code offset is not above the one asked for. Offset 19 lies
// between 12 and 20 and belongs to entry 1; 0 lies before the first entry and has none; 400 falls
// to the last entry.
TEST(SourceLines, LineTableFind)
{
    const VMLineEntry entries[] = {{4, 0}, {12, 5}, {20, 9}};
    VMBuffer table;
    table.words = reinterpret_cast<const uint8_t*>(entries);
    table.size = sizeof entries;
    EXPECT_EQ(VM_LineTableFind(&table, 0), nullptr);
    EXPECT_EQ(VM_LineTableFind(&table, 4), &entries[0]);
    EXPECT_EQ(VM_LineTableFind(&table, 19), &entries[1]);
    EXPECT_EQ(VM_LineTableFind(&table, 400), &entries[2]);
    EXPECT_EQ(VM_LineTableFind(nullptr, 4), nullptr);
    table.words = nullptr;
}

// ---- breakpoints ---------------------------------------------------------------------

uint32_t WordAt(int32_t index, int32_t offset)
{
    CODE_ENTRY_INFO info;
    // A missing unit reads as 0. The word comes from the live code, so an armed breakpoint shows
    // up here as VM_BREAK_WORD.
    if (!Code_ReadBytecodeEntry(index, &info, nullptr)) return 0;
    uint32_t w;
    memcpy(&w, info.words + offset, 4);
    return w;
}

TEST_F(Debug, BreakpointTable)
{
    std::string code;
    // A round is 8 bytes of push.i and 4 of popz.i, so the unit has 150 * 12 = 1800 bytes and its
    // instructions start at 12k and 12k + 8. That puts 4 inside an operand and makes 1800 the
    // first offset past the end.
    for (int i = 0; i < 150; ++i) code += "push.i 1\npopz.i\n";
    ASSERT_TRUE(Game("code unit\nasm\n" + code + "end\n"));
    EXPECT_TRUE(Debug_InsertBreakpoint(0, 0));
    EXPECT_FALSE(Debug_InsertBreakpoint(0, 0));   // already there
    EXPECT_FALSE(Debug_InsertBreakpoint(0, 4));   // inside an operand
    EXPECT_FALSE(Debug_InsertBreakpoint(0, 1800)); // past the unit
    EXPECT_FALSE(Debug_InsertBreakpoint(1, 0));   // no such unit
    EXPECT_EQ(VM_BreakpointCount(), 1);
    VM_RemoveBreakpoint(0, 8);                    // not in the table: nothing
    EXPECT_EQ(VM_BreakpointCount(), 1);

    // This has to be read before arming, which overwrites the word in the code itself.
    const uint32_t original = WordAt(0, 8);
    EXPECT_TRUE(Debug_InsertBreakpoint(0, 8));
    Debug_ArmBreakpoints();
    EXPECT_EQ(WordAt(0, 8), VM_BREAK_WORD);
    // An armed word still lets later offsets be found.
    EXPECT_TRUE(Debug_InsertBreakpoint(0, 12));
    VM_DisarmBreakpoints();
    EXPECT_EQ(WordAt(0, 8), original);

    // The table holds 255 breakpoints; more are ignored.
    VM_ClearBreakpoints();
    // i / 2 is the round and an odd i takes its popz.i: 0, 8, 12, 20 and so on up to 1796. All 300
    // offsets are different and valid, so only a full table can turn the last 45 away.
    for (int i = 0; i < 300; ++i) Debug_InsertBreakpoint(0, 12 * (i / 2) + (i % 2 ? 8 : 0));
    EXPECT_EQ(VM_BreakpointCount(), VM_BREAKPOINT_SLOTS);
    VM_Init();
    EXPECT_EQ(VM_BreakpointCount(), 0);
}

struct Paused {
    int pauses = 0;
    std::vector<uint32_t> wordsSeen;  // the word at the breakpoint while paused
};
// The link's callbacks capture nothing, so what they record lives in static storage. It outlasts a
// test, so a test assigns a fresh Paused before its run.
Paused& PauseLog()
{
    static Paused p;
    return p;
}

TEST_F(Debug, TheDebuggerLoopTrapsAtABreakpointAndRunsTheInstruction)
{
    ASSERT_TRUE(Game("code unit\nasm\npush.i 1\nconv.i.v\npush.i 2\nconv.i.v\nadd.v.v\nret.v\nend\n"));
    PauseLog() = Paused{};
    VMDebuggerLink link;
    link.connected = [] { return true; };
    link.pauseLoop = [] {
        ++PauseLog().pauses;
        PauseLog().wordsSeen.push_back(WordAt(0, 8));
    };
    VM_SetDebuggerLink(link);
    const uint32_t original = WordAt(0, 8);
    ASSERT_TRUE(Debug_InsertBreakpoint(0, 8));
    Debug_ArmBreakpoints();
    RValue r = Run(0);
    // Offset 8 is the first conv.i.v. The sum 1 + 2 comes out only if that instruction still runs
    // after the pause.
    EXPECT_EQ(vm_test::Show(&r), "3");
    RValue::Free(&r);
    // A single pause shows that resuming does not hit the same breakpoint again.
    EXPECT_EQ(PauseLog().pauses, 1);
    // Paused with the code as it was; armed again afterwards.
    EXPECT_EQ(PauseLog().wordsSeen, std::vector<uint32_t>{original});
    EXPECT_EQ(WordAt(0, 8), VM_BREAK_WORD);
    VM_DisarmBreakpoints();
}

// ---- the keep-alive ------------------------------------------------------------------

int g_keepAliveTicks = 0;
int64_t g_keepAliveNow = 0;

// The run takes about 30000 * 8 = 240000 instructions, so one look per 20000 gives 12 looks. The
// last tick stays at 1000000: a look at 1400000 finds it 400000 old and does not tick, while one
// at 1600000 finds it 600000 old and does.
TEST_F(Debug, LongCodeTicksTheLinkOnlyWhenItsLastTickIsOld)
{
    // 30000 rounds of an eight-instruction loop.
    ASSERT_TRUE(Game("code unit\nasm\npush.i.e 30000\npop.v.i local.n\nagain:\npush.l.v n\npush.i.e 1\nsub.i.v\n"
                     "pop.v.v local.n\npush.l.v n\npush.i.e 0\nset.i.v gt\nbt again\nend\n"));
    VMDebuggerLink link;
    link.connected = [] { return true; };
    link.tick = [] { ++g_keepAliveTicks; };
    link.lastTick = [] { return int64_t{1000000}; };
    link.now = [] { return g_keepAliveNow; };
    VM_SetDebuggerLink(link);
    for (const auto& [now, ticked] : {std::pair{int64_t{1400000}, false}, std::pair{int64_t{1600000}, true}}) {
        g_keepAliveTicks = 0;
        g_keepAliveNow = now;
        RValue r = Run(0);
        RValue::Free(&r);
        // One look at the clock per 20000 instructions.
        if (ticked) {
            EXPECT_GE(g_keepAliveTicks, 11);
            EXPECT_LE(g_keepAliveTicks, 13);
        } else {
            EXPECT_EQ(g_keepAliveTicks, 0);
        }
        EXPECT_LE(VM_DebugInstructionCount(), 20000u);
    }
}

// Builds a debug file in memory with one line table and one source text. The table is a flat list
// of pairs, code offset then source offset. Lengths and positions are first written as 0 and
// patched through put once the bytes they describe are placed; positions count from the start of
// the file.
std::vector<uint8_t> DebugFile(const std::vector<int32_t>& lineTable, const char* source)
{
    std::vector<uint8_t> f;
    auto u32 = [&f](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put = [&f](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f.insert(f.end(), {'F', 'O', 'R', 'M'});
    u32(0);
    f.insert(f.end(), {'D', 'B', 'G', 'I'});
    const size_t dbgiLength = f.size();
    u32(0);
    u32(1);
    const size_t record = f.size();
    u32(0);
    put(record, static_cast<uint32_t>(f.size()));
    u32(static_cast<uint32_t>(lineTable.size()));
    for (int32_t v : lineTable) u32(static_cast<uint32_t>(v));
    // The length leaves out the tag and the length field itself. With four table values the field
    // is at 12 and the block ends at 44, so it becomes 44 - 12 - 4 = 28.
    put(dbgiLength, static_cast<uint32_t>(f.size() - dbgiLength - 4));
    f.insert(f.end(), {'S', 'C', 'P', 'T'});
    const size_t scptLength = f.size();
    u32(0);
    u32(1);
    const size_t textRecord = f.size();
    u32(0);
    put(textRecord, static_cast<uint32_t>(f.size()));
    const size_t textField = f.size();
    u32(0);
    // The text is reached in two steps: the block points to a record, and the record's field
    // points to the characters.
    put(textField, static_cast<uint32_t>(f.size()));
    f.insert(f.end(), source, source + strlen(source) + 1);
    while (f.size() % 4) f.push_back(0);
    put(scptLength, static_cast<uint32_t>(f.size() - scptLength - 4));
    put(4, static_cast<uint32_t>(f.size() - 8));
    return f;
}

// test_where(): logs the error report's view of the running code.
void F_TestWhere(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    // Setting a hook returns the one before it, so the current hook is read by swapping in null
    // and is put back at once.
    const BytecodeContextFn hook = Error_SetBytecodeContextHook(nullptr);
    Error_SetBytecodeContextHook(hook);
    BytecodeErrorContext context;
    if (hook(&context))
        Seen().log.push_back(std::string(context.codeName) + " " + std::to_string(context.line) + " " +
                             (context.sourceLine ? context.sourceLine : "-"));
    RValue_SetReal(result, 0);
}

TEST_F(Debug, StepsAndTheErrorReportUseTheLineTable)
{
    ASSERT_TRUE(Game("code unit\nasm\npush.i 1\npopz.i\ncall.i 0 0\npopz.v\nend\n"));
    Builtin_FreeAll();
    // call.i 0 0 names its function by number. The table was emptied first, so test_where takes
    // number 0.
    Builtin_Register("test_where", F_TestWhere, 0, 0);
    // Line 1 is the push and pop, line 2 the call.
    const std::vector<uint8_t> file = DebugFile({0, 0, 12, 12}, "x = 1;\ntest_where();\n");
    DebugInfo_Load(file.data(), file.size());

    PauseLog() = Paused{};
    VMDebuggerLink link;
    link.connected = [] { return true; };
    link.pauseLoop = [] { ++PauseLog().pauses; };
    VM_SetDebuggerLink(link);
    Debug_StepState().kind = 0;  // step into: the first line stops
    RValue r = Run(0);
    RValue::Free(&r);
    EXPECT_EQ(PauseLog().pauses, 1);
    EXPECT_EQ(Debug_StepState().kind, -1);
    EXPECT_EQ(Debug_StepState().line, 1);
    ASSERT_EQ(Seen().log.size(), 1u);
    EXPECT_EQ(Seen().log[0], "unit 2 test_where();");
    DebugInfo_Clear();
}

// The unit is 12 bytes long. In turn, code offset 400 is past its end, 4 followed by 0 runs
// backwards, 2 is not a multiple of the 4-byte word, and three values leave a pair unfinished. The
// source text is kept each time; only the line table is dropped.
TEST_F(Debug, ATableThatDoesNotFitTheUnitIsIgnored)
{
    ASSERT_TRUE(Game("code unit\nasm\npush.i 1\npopz.i\nend\n"));
    for (const std::vector<int32_t>& table :
         {std::vector<int32_t>{0, 0, 400, 1}, {4, 0, 0, 1}, {2, 0}, {0, 0, 4}}) {
        const std::vector<uint8_t> file = DebugFile(table, "x = 1;\n");
        DebugInfo_Load(file.data(), file.size());
        CCode* code = Unit(0);
        VM_PrepareDebugInfo(code);
        EXPECT_EQ(code->lineTable, nullptr);
        EXPECT_STREQ(code->text, "x = 1;\n");
        DebugInfo_Clear();
    }
}

// ---- an error in a watch ----------------------------------------------------------------

TEST_F(Debug, AnErrorDuringAWatchEndsTheRun)
{
    // The error strikes two frames deep. The unit holds "keep" and an open with on self when it
    // calls inner, and inner holds "more" when it divides 1 by 0, so ending the run has to release
    // all of that.
    ASSERT_TRUE(Game("script inner 1\n"
                     "code unit\nasm\npush.s \"keep\"\npush.i.e -1\npushenv e\nb:\ncall.i inner 0\npopz.v\n"
                     "e:\npopenv b\npopz.s\ncall.i test_log 0\npopz.v\nend\n"
                     "code gml_Script_inner\nasm\npush.s \"more\"\nconv.s.v\npush.l 1\nconv.l.v\npush.l 0\n"
                     "conv.l.v\ndiv.v.v\npopz.v\npopz.v\nend\n"));
    CInstance* self = Make(Def());
    g_ErrorWatch = true;
    RValue r = RValue_Undefined();
    EXPECT_FALSE(VM_ExecuteBytecode(Unit(0), self, self, &r));
    g_ErrorWatch = false;
    EXPECT_EQ(vm_test::Show(&r), "undefined");
    // The empty log shows that the test_log call after the with was not reached.
    EXPECT_TRUE(Seen().log.empty());
    EXPECT_EQ(VMStr_LiveCount(), 0);
    EXPECT_EQ(VM_CurrentFrame(), nullptr);
}

}  // namespace
