/*
 * Starts real, short-lived children through the process functions and checks what they leave
 * behind: exit statuses, files written by small shell scripts, and error codes for refused calls.
 * A test starts a child, receives its pid through the last argument, and hands that pid to the
 * wait, or leaves the child to the reaper. Opening something with the desktop starts nothing real,
 * because a recording spawner is swapped in and its log is compared. Hooks, the pump and PATH are
 * process-wide state, so the tests that replace them put the previous value back.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Process/Platform_Process.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/platform_proc.XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        // Symbolic links are resolved so that the text can be compared with what pwd prints in a
        // child.
        path = fs::canonical(made).string();
    }
    ~TempDir()
    {
        // With an error_code a failed removal is not thrown; an exception leaving a destructor
        // would end the whole run.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the recording spawner saw.
std::vector<std::vector<std::string>>& Spawned()
{
    // One log shared by RecordingSpawn, which appends to it, and SpawnerGuard, which empties it.
    static std::vector<std::vector<std::string>> calls;
    return calls;
}

// Stores the file name first and then the whole argument vector, so a program whose argv[0] is its
// own name appears twice. The result 0 reports a successful start.
int RecordingSpawn(pid_t* pid, const char* file, const char*, char* const argv[])
{
    std::vector<std::string> call{file};
    for (char* const* a = argv; *a; ++a) call.emplace_back(*a);
    Spawned().push_back(call);
    *pid = -1;  // no real child
    return 0;
}

struct SpawnerGuard {
    PlatformSpawnFn previous;
    // Keeps the spawner that was installed before and empties the log, so a test counts its own
    // calls only. The destructor restores it even when an ASSERT leaves the test early.
    explicit SpawnerGuard(PlatformSpawnFn fn) : previous(Platform_SetSpawnFunction(fn)) { Spawned().clear(); }
    ~SpawnerGuard() { Platform_SetSpawnFunction(previous); }
};

TEST(PlatformProcess, RunsAProgramWithItsArgumentVector)
{
    TempDir dir;
    // The word after the script becomes $0, here the output path, and the remaining words become
    // "$@". printf repeats its format for each of them, which gives one "|" after every argument.
    const std::string out = dir / "args.txt";
    // No shell reads the arguments: the one with spaces and quotes arrives
    // whole, and "$HOME" is not expanded.
    const char* argv[] = {"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out.c_str(), "a b", "\"q\"", "$HOME", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(Platform_StartProcess("sh", argv, nullptr, &pid), 0);
    // This is a raw wait status, so it has to be taken apart with WIFEXITED and WEXITSTATUS.
    const int status = Platform_WaitProcess(pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadText(out), "a b|\"q\"|$HOME|");
    EXPECT_EQ(Platform_WaitProcess(pid), -1);  // already collected
}

TEST(PlatformProcess, RunsInTheGivenFolderAndReportsTheExitStatus)
{
    TempDir dir;
    // where.txt is a relative name: it lands in the temporary folder only if the child was really
    // started there.
    const char* argv[] = {"sh", "-c", "pwd > where.txt; exit 3", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(Platform_StartProcess("sh", argv, dir.path.c_str(), &pid), 0);
    const int status = Platform_WaitProcess(pid);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadText(dir / "where.txt"), dir.path + "\n");
}

TEST(PlatformProcess, AMissingProgramFailsToStart)
{
    // The name is looked up along a PATH of one empty folder: a PATH that
    // holds a folder the user may not search (root's own, kept across su)
    // answers EACCES for a missing program instead.
    TempDir dir;
    const char* path = getenv("PATH");
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards path
    // only tells whether PATH was set at all.
    const std::string kept = path ? path : "";
    setenv("PATH", dir.path.c_str(), 1);
    const char* argv[] = {"no-such-program-here", nullptr};
    pid_t pid = -1;
    const int missing = Platform_StartProcess("no-such-program-here", argv, nullptr, &pid);
    // Restored before the checks, and an unset PATH is unset again instead of becoming an empty
    // one.
    if (path) setenv("PATH", kept.c_str(), 1);
    else unsetenv("PATH");
    EXPECT_EQ(missing, ENOENT);
    const char* none[] = {nullptr};
    EXPECT_EQ(Platform_StartProcess("true", none, nullptr, &pid), EINVAL);
    EXPECT_EQ(Platform_WaitProcess(0), -1);  // never "any child"
    EXPECT_EQ(Platform_WaitProcess(-1), -1);
}

// The pump makes the flag the child waits for, so the wait only ends when
// the pump ran while the child was running.
std::string g_flag;
int g_pumps = 0;

TEST(PlatformProcess, WaitingPumpsEvents)
{
    TempDir dir;
    g_flag = dir / "flag";
    g_pumps = 0;
    const PlatformPumpFn previous = Platform_SetProcessPump([] {
        ++g_pumps;
        std::ofstream(g_flag) << "x";
    });
    // Gives up after 3000 rounds of 0.01 s, about 30 seconds, with status 1, so a pump that never
    // runs fails the test instead of hanging it.
    const char* script = "i=0; while [ ! -e \"$0\" ]; do i=$((i+1)); [ $i -gt 3000 ] && exit 1; sleep 0.01; done";
    const char* argv[] = {"sh", "-c", script, g_flag.c_str(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(Platform_StartProcess("sh", argv, nullptr, &pid), 0);
    const int status = Platform_WaitProcess(pid);
    Platform_SetProcessPump(previous);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GE(g_pumps, 1);
}

TEST(PlatformProcess, ChildrenNobodyWaitsForAreReaped)
{
    const char* argv[] = {"true", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(Platform_StartProcess("true", argv, nullptr, &pid), 0);
    // Wait until it has ended without collecting it (WNOWAIT), then reap.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    Platform_ReapProcesses();
    // -1 with ECHILD means that the child has already been collected; 0 would mean that it is
    // still there.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(PlatformProcess, OpenableAddresses)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"http://example.org/", true},
        {"HTTPS://example.org/a?b", true},
        {"mailto:someone@example.org", true},
        {"http://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"/etc/passwd", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform_IsOpenableURL(c.text), c.ok) << (c.text ? c.text : "(null)");
}

TEST(PlatformProcess, DesktopOpenPassesOneArgument)
{
    SpawnerGuard guard(RecordingSpawn);
    EXPECT_TRUE(Platform_OpenWithDesktop("https://example.org/a b"));
    EXPECT_FALSE(Platform_OpenWithDesktop("--help"));
    EXPECT_FALSE(Platform_OpenWithDesktop(""));
    // A single entry shows that "--help" and the empty text were turned away before the spawner
    // was called.
    ASSERT_EQ(Spawned().size(), 1u);
    const std::vector<std::string> expected{"xdg-open", "xdg-open", "https://example.org/a b"};
    EXPECT_EQ(Spawned()[0], expected);
}

TEST(PlatformProcess, Environment)
{
    setenv("PLATFORM_PROCESS_TEST", "value ü", 1);
    EXPECT_STREQ(Platform_GetEnvironmentVariable("PLATFORM_PROCESS_TEST"), "value ü");
    unsetenv("PLATFORM_PROCESS_TEST");
    EXPECT_EQ(Platform_GetEnvironmentVariable("PLATFORM_PROCESS_TEST"), nullptr);
    EXPECT_EQ(Platform_GetEnvironmentVariable(""), nullptr);
    EXPECT_EQ(Platform_GetEnvironmentVariable(nullptr), nullptr);
}

}  // namespace
