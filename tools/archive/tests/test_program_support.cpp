// The support of the tests that start the built programs: how long they
// wait for a program, and that a program a test started ends with the test
// however the test ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "Program_TestSupport.h"

using namespace program_test;

namespace {

// A test waits for the programs it starts until shortly before the time-out
// of its ctest entry (RUNNER_TEST_TIMEOUT), never for a smaller fixed time:
// a slow machine meets ctest's limit. With 8 s a program is ended 3 s after
// the test's start (5 s are left to report it); with 240 s after 216 s. A
// wait for a text that never comes ends at the same deadline.
TEST(ProgramSupport, TheWaitForAProgramEndsShortlyBeforeTheEntrysTimeOut)
{
    std::optional<std::string> old;
    if (const char* v = getenv("RUNNER_TEST_TIMEOUT")) old = v;
    setenv("RUNNER_TEST_TIMEOUT", "240", 1);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(TestDeadline() - TestStart()).count(), 216);
    setenv("RUNNER_TEST_TIMEOUT", "8", 1);
    ScratchFolder folder;
    const ProgramRun slow = Finish(Spawn("/bin/sleep", {"30"}, folder));
    EXPECT_NE(slow.output.find("(did not end in time)"), std::string::npos) << slow.output;
    EXPECT_EQ(slow.exitCode, 128 + SIGTERM);  // ended as any started program is: SIGTERM first
    EXPECT_FALSE(WaitForText(folder.File("never.txt"), "text"));
    EXPECT_GE(std::chrono::steady_clock::now(), TestDeadline());
    if (old) setenv("RUNNER_TEST_TIMEOUT", old->c_str(), 1);
    else unsetenv("RUNNER_TEST_TIMEOUT");
}

// ---- a started program belongs to its test ----------------------------------------------

// The tests of this suite run only as the child test program of the test
// below, which names in PROGRAM_SUPPORT_CHILD the file for the started
// program's pid; each starts a program (one that ignores SIGTERM and starts
// a program of its own) and fails at once.
const char* ChildPidFile() { return getenv("PROGRAM_SUPPORT_CHILD"); }

TEST(ProgramSupportChild, FailsAnAssertRightAfterASpawn)
{
    if (!ChildPidFile()) GTEST_SKIP() << "run by ProgramSupport.AProgramATestStartedEndsWithTheTestHoweverItEnds";
    ScratchFolder folder;
    Started started = Spawn("/bin/sh", {"-c", "trap '' TERM; sleep 600 & wait"}, folder);
    std::ofstream(ChildPidFile()) << started.pid;
    ASSERT_TRUE(false) << "the test fails right after the spawn";
}

TEST(ProgramSupportChild, ThrowsRightAfterASpawn)
{
    if (!ChildPidFile()) GTEST_SKIP() << "run by ProgramSupport.AProgramATestStartedEndsWithTheTestHoweverItEnds";
    ScratchFolder folder;
    Started started = Spawn("/bin/sh", {"-c", "sleep 600 & wait"}, folder);
    std::ofstream(ChildPidFile()) << started.pid;
    throw std::runtime_error("the test throws right after the spawn");
}

// This test program, run again with a filter and the environment given.
Started SpawnThisProgram(const ScratchFolder& folder, const std::string& filter, const std::vector<std::string>& env)
{
    return Spawn(std::filesystem::read_symlink("/proc/self/exe").string(), {"--gtest_filter=" + filter}, folder, "",
                 env);
}

// Whether any process of the group is left (a zombie not yet collected by
// its new parent counts as gone).
bool GroupLeft(pid_t group)
{
    if (kill(-group, 0) != 0) return false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadAll((entry.path() / "stat").string());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, parent, group.
        char state = 0;
        int parent = 0, pgrp = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group && state != 'Z')
            return true;
    }
    return false;
}

// However the test that started a program ends (an ASSERT that returns, an
// exception), the program and what it started end with it (SIGTERM, then
// SIGKILL for one that ignores it), and the test program leaves no
// temporary folder behind.
TEST(ProgramSupport, AProgramATestStartedEndsWithTheTestHoweverItEnds)
{
    struct Row {
        const char* test;
        const char* failure;
    } rows[] = {
        {"FailsAnAssertRightAfterASpawn", "the test fails right after the spawn"},
        {"ThrowsRightAfterASpawn", "the test throws right after the spawn"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.test);
        ScratchFolder folder;
        const std::string pidFile = folder.File("started.pid");
        Started child = SpawnThisProgram(folder, std::string("ProgramSupportChild.") + row.test,
                                         {"PROGRAM_SUPPORT_CHILD=" + pidFile});
        const pid_t childPid = child.pid;
        const ProgramRun run = Finish(child);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(row.failure), std::string::npos) << run.output;
        const pid_t started = atoi(ReadAll(pidFile).c_str());
        ASSERT_GT(started, 0) << run.output;
        EXPECT_FALSE(GroupLeft(started)) << "a process of group " << started << " is left";
        const std::string own = "test-" + std::to_string(childPid) + "-";
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
            EXPECT_NE(entry.path().filename().string().rfind(own, 0), 0u) << entry.path();
    }
}

// A test program killed at its ctest time-out leaves its temporary folder;
// the next test program removes, at its start, the folders of test programs
// that no longer run, and leaves those of running ones.
TEST(ProgramSupport, ATestProgramRemovesTheFoldersOfTestProgramsNoLongerRunning)
{
    ScratchFolder folder;
    Started gone = Spawn("/bin/true", {}, folder);
    const pid_t ended = gone.pid;
    ASSERT_EQ(Finish(gone).exitCode, 0);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    const std::filesystem::path left = base / ("test-" + std::to_string(ended) + "-aBcDeF");
    const std::filesystem::path running = base / ("test-" + std::to_string(getpid()) + "-aBcDeF");
    std::filesystem::create_directories(left / "save" / "Pyrel");
    std::filesystem::create_directories(running);
    // A child test program that runs no test: its start is enough.
    const ProgramRun run = Finish(SpawnThisProgram(folder, "NoSuchSuite.NoSuchTest", {}));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(running));
    std::filesystem::remove_all(running);
}

}  // namespace
