/*
 * Checks where lines written to the release, debug and progress consoles end up: standard output,
 * two output files and a debugger hook. The fixture points the shared output stream at a temporary
 * file. Each of its tests then chooses files and headless mode with Console_Setup, writes through
 * Output and reads the destinations back. Settings, stream and hook outlive a single console call,
 * so TearDown has to put back the defaults. The StreamConsole tests build their own in-memory
 * console and check its growth and cut-off, so they need no fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as written. A missing file reads as an empty string, so a test
    // that cares about absence has to ask exists() instead.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReadStream(FILE* stream)
{
    // A stream that was just written must be flushed or repositioned before it is read. Reading up
    // to the end leaves the position there, so later console lines follow the earlier ones and
    // another call returns the whole text again.
    fflush(stream);
    rewind(stream);
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, stream)) > 0) text.append(chunk, n);
    return text;
}

std::vector<std::string> g_hookLines;
void RecordHook(const char* text) { g_hookLines.emplace_back(text); }

// Standard output of the consoles goes to a temporary stream; output files
// live in a fresh folder. Everything is put back afterwards.
struct ConsoleTest : ::testing::Test {
    std::filesystem::path dir;
    FILE* out = nullptr;

    void SetUp() override
    {
        // The process id and the test name keep test programs running at the same time out of each
        // other's folders. A folder left behind under a reused id is removed first.
        dir = std::filesystem::temp_directory_path() /
              ("console_test_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        out = tmpfile();
        ASSERT_NE(out, nullptr);
        Console_SetStandardStream(out);
        g_hookLines.clear();
    }
    void TearDown() override
    {
        Console_Setup(ConsoleSettings{});
        // The consoles must let go of the temporary stream before it is closed below. TearDown
        // also runs when the assertion in SetUp failed, hence the null check on out.
        Console_SetStandardStream(nullptr);
        Console_SetDebuggerHook(nullptr);
        if (out) fclose(out);
        std::filesystem::remove_all(dir);
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    std::string Stdout() { return ReadStream(out); }
};

TEST_F(ConsoleTest, OutputFileTakesReleaseLinesOnly)
{
    const std::string file = Path("out.log");
    // The settings are, in order, the output file, the debug output file and the headless flag.
    // With no debug file named, the progress line below reaches neither the file nor standard
    // output.
    Console_Setup({file.c_str(), nullptr, false});
    Console_Release()->Output("release %d\n", 1);
    Console_Debug()->Output("debug %d\n", 2);
    Console_Progress()->Output("Preparing %d objects:\n", 3);
    Console_Release()->Output("release %s\n", "two");
    EXPECT_EQ(ReadFile(file), "release 1\nrelease two\n");
    EXPECT_EQ(Stdout(), "release 1\ndebug 2\nrelease two\n");
}

TEST_F(ConsoleTest, DebugOutputFileTakesDebugAndProgressLines)
{
    const std::string file = Path("debug.log");
    // Naming a debug file is what turns progress lines on, and they then appear on standard output
    // as well.
    Console_Setup({nullptr, file.c_str(), false});
    Console_Debug()->Output("loading %s\n", "archive");
    Console_Progress()->Output("Preparing %d objects:\n", 3);
    Console_Release()->Output("ERROR!!! :: %s\n", "bad");
    EXPECT_EQ(ReadFile(file), "loading archive\nPreparing 3 objects:\n");
    EXPECT_EQ(Stdout(), "loading archive\nPreparing 3 objects:\nERROR!!! :: bad\n");
}

TEST_F(ConsoleTest, ProgressLinesAreDroppedByDefault)
{
    Console_Setup(ConsoleSettings{});
    Console_SetDebuggerHook(RecordHook);
    Console_Progress()->Output("Preparing %d objects:\n", 3);
    EXPECT_TRUE(Console_Progress()->IsAvailable());
    EXPECT_EQ(Stdout(), "");
    EXPECT_TRUE(g_hookLines.empty());
}

TEST_F(ConsoleTest, FilesAreAppendedToNotReplaced)
{
    const std::string file = Path("out.log");
    {
        // The inner block closes the stream, so the earlier text is on disk before the console
        // opens the file.
        std::ofstream existing(file);
        existing << "earlier run\n";
    }
    Console_Setup({file.c_str(), nullptr, false});
    Console_Release()->Output("now\n");
    EXPECT_EQ(ReadFile(file), "earlier run\nnow\n");
}

TEST_F(ConsoleTest, HeadlessWritesNothingToStandardOutputButStillToFiles)
{
    const std::string outFile = Path("out.log");
    const std::string debugFile = Path("debug.log");
    Console_Setup({outFile.c_str(), debugFile.c_str(), true});
    Console_Release()->Output("release\n");
    Console_Debug()->Output("debug\n");
    Console_Progress()->Output("progress\n");
    EXPECT_EQ(Stdout(), "");
    EXPECT_EQ(ReadFile(outFile), "release\n");
    EXPECT_EQ(ReadFile(debugFile), "debug\nprogress\n");
}

// The same through the process's real standard output, so the default
// stream is checked too.
TEST_F(ConsoleTest, HeadlessAgainstRealStandardOutput)
{
    // Null selects the process's real standard output in place of the fixture's stream.
    Console_SetStandardStream(nullptr);
    FILE* capture = tmpfile();
    ASSERT_NE(capture, nullptr);
    // Text already buffered by the test framework must go to the old descriptor, otherwise it
    // would land in the capture and spoil the size check.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fileno(capture), STDOUT_FILENO), 0);

    Console_Setup({nullptr, nullptr, true});
    Console_Release()->Output("hidden %d\n", 1);
    Console_Debug()->Output("hidden %d\n", 2);
    fflush(stdout);
    // After dup2 both descriptors share one file offset, so the position of capture tells how many
    // bytes went out through stdout. The flush before it is needed for the same reason.
    const long headlessSize = ftell(capture);
    Console_Setup({nullptr, nullptr, false});
    Console_Release()->Output("shown\n");
    fflush(stdout);

    // The real output comes back before the expectations run, so that their failure messages are
    // not swallowed by the capture.
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(headlessSize, 0);
    EXPECT_EQ(ReadStream(capture), "shown\n");
    fclose(capture);
}

TEST_F(ConsoleTest, PercentSignsArePassedThroughUnchanged)
{
    const std::string file = Path("out.log");
    Console_Setup({file.c_str(), nullptr, false});
    Console_SetDebuggerHook(RecordHook);
    // If a destination used the finished line as a format again, %d and %s would read arguments
    // that do not exist and %n would write through one.
    const char* text = "100% done %d %s %n %%\n";
    Console_Release()->Output("%s", text);
    Console_Release()->Output("%d%%\n", 50);
    EXPECT_EQ(ReadFile(file), std::string(text) + "50%\n");
    EXPECT_EQ(Stdout(), std::string(text) + "50%\n");
    ASSERT_EQ(g_hookLines.size(), 2u);
    EXPECT_EQ(g_hookLines[0], text);
}

TEST_F(ConsoleTest, DebuggerHookGetsEveryStandardLine)
{
    Console_Setup(ConsoleSettings{});
    Console_Debug()->Output("before\n");  // no hook installed: nothing recorded
    // Installing a hook returns the one it replaces: null here, RecordHook when it is removed
    // below.
    EXPECT_EQ(Console_SetDebuggerHook(RecordHook), nullptr);
    Console_Debug()->Output("d%d\n", 1);
    Console_Release()->Output("r%d\n", 2);
    EXPECT_EQ(Console_SetDebuggerHook(nullptr), RecordHook);
    Console_Release()->Output("after\n");
    EXPECT_EQ(g_hookLines, (std::vector<std::string>{"d1\n", "r2\n"}));
}

TEST_F(ConsoleTest, LongLineIsWholeOnStandardOutputAndCutElsewhere)
{
    const std::string file = Path("out.log");
    Console_Setup({file.c_str(), nullptr, false});
    Console_SetDebuggerHook(RecordHook);
    const std::string longText(5000, 'x');
    Console_Release()->Output("%s", longText.c_str());
    EXPECT_EQ(Stdout(), longText);
    // The file and the hook get the first 4095 characters, which with a terminating zero fill 4096
    // bytes. Standard output gets all 5000.
    EXPECT_EQ(ReadFile(file), longText.substr(0, 4095));
    ASSERT_EQ(g_hookLines.size(), 1u);
    EXPECT_EQ(g_hookLines[0], longText.substr(0, 4095));
}

TEST_F(ConsoleTest, NullFormatWritesNothing)
{
    const std::string file = Path("out.log");
    Console_Setup({file.c_str(), nullptr, false});
    Console_SetDebuggerHook(RecordHook);
    const char* none = nullptr;
    Console_Release()->Output(none, 0);
    EXPECT_EQ(Stdout(), "");
    // Opening for append would create the file, so the null format has to be caught before the
    // file is opened.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(g_hookLines.empty());
}

TEST_F(ConsoleTest, UnopenableFileIsSkipped)
{
    // Opening for append can create a file but not its missing folders, so this open fails.
    const std::string file = Path("missing/folder/out.log");
    Console_Setup({file.c_str(), nullptr, false});
    Console_Release()->Output("still shown\n");
    EXPECT_EQ(Stdout(), "still shown\n");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ConsoleTest, SetupCopiesTheNames)
{
    std::string file = Path("out.log");
    std::vector<char> name(file.begin(), file.end());
    name.push_back('\0');
    Console_Setup({name.data(), nullptr, false});
    // The last element is the terminating zero, so size - 2 is the final letter and the name
    // becomes "out.loX". A console that kept the pointer would now write to that file.
    name[name.size() - 2] = 'X';
    Console_Release()->Output("line\n");
    EXPECT_EQ(ReadFile(file), "line\n");
}

TEST_F(ConsoleTest, EmptyNamesMeanNoFile)
{
    Console_Setup({"", "", false});
    Console_Progress()->Output("dropped\n");
    Console_Release()->Output("shown\n");
    EXPECT_EQ(Stdout(), "shown\n");
}

TEST_F(ConsoleTest, MemoryManagerDiagnosticsReachTheDebugConsole)
{
    const std::string file = Path("debug.log");
    Console_Setup({nullptr, file.c_str(), false});
    Console_RouteMemoryLog(true);
    MemoryManager::DumpTotal();
    Console_RouteMemoryLog(false);
    MemoryManager::DumpTotal();  // back on standard error
    const std::string logged = ReadFile(file);
    // rfind with position 0 matches only at the start, which makes it a prefix test. The single
    // newline counted below shows that the second dump did not reach the file.
    EXPECT_EQ(logged.rfind("Total memory used = ", 0), 0u) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
}

TEST(StreamConsole, StartsEmptyWithItsCapacity)
{
    TErrStreamConsole console;
    EXPECT_STREQ(console.Text(), "");
    EXPECT_EQ(console.Length(), 0u);
    EXPECT_EQ(console.Capacity(), 102400u);
    EXPECT_TRUE(console.IsAvailable());
}

TEST(StreamConsole, GrowsPastItsStartCapacityAndKeepsEveryByte)
{
    TErrStreamConsole console;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // Each line is 4 + 1 + 500 + 1 + 1 = 507 bytes, so 300 of them make 152100 and pass the
        // start capacity of 102400.
        char line[600];
        snprintf(line, sizeof line, "%04d:%0500d%%\n", i, i);
        console.Output("%04d:%0500d%%\n", i, i);
        expected += line;
    }
    ASSERT_GT(expected.size(), 102400u);
    EXPECT_EQ(console.Length(), expected.size());
    EXPECT_EQ(std::string(console.Text()), expected);
    EXPECT_GT(console.Capacity(), expected.size() + 1);
}

TEST(StreamConsole, GrowthAtTheEdgeOfCapacity)
{
    // t + n + 2 >= capacity grows by n + 1024: fill to capacity - 3, then add
    // one byte (stays) and one more (grows).
    TErrStreamConsole console;
    // 16383 is the longest text one append keeps whole. Six full appends give 98298 bytes and a
    // seventh of 4099 reaches the target of 102397. The check there is 102397 + 2 = 102399, one
    // short of growing.
    const std::string fill(16383, 'f');
    uint32_t target = console.Capacity() - 3;
    while (console.Length() < target) {
        const uint32_t take = std::min<uint32_t>(16383, target - console.Length());
        console.Output("%.*s", static_cast<int>(take), fill.c_str());
    }
    EXPECT_EQ(console.Capacity(), 102400u);
    console.Output("a");  // 102397 + 1 + 2 = 102400: grows by 1025
    EXPECT_EQ(console.Capacity(), 102400u + 1 + 1024);
    EXPECT_EQ(console.Length(), 102398u);
    EXPECT_EQ(console.Text()[console.Length() - 1], 'a');
}

TEST(StreamConsole, OneAppendIsCutAt16383Characters)
{
    TErrStreamConsole console;
    const std::string big(20000, 'b');
    console.Output("%s", big.c_str());
    // The limit holds for one append, not for the console: the next text still fits behind it,
    // giving 16387 characters.
    EXPECT_EQ(console.Length(), 16383u);
    console.Output("%s", "tail");
    EXPECT_EQ(std::string(console.Text()), big.substr(0, 16383) + "tail");
}

TEST(StreamConsole, NullFormatAppendsNothing)
{
    TErrStreamConsole console;
    console.Output("x");
    const char* none = nullptr;
    console.Output(none, 0);
    EXPECT_STREQ(console.Text(), "x");
}

}  // namespace
