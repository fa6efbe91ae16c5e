// The support of the tests that start the built programs: how long they
// wait for a program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "Program_TestSupport.h"

using namespace program_test;

namespace {

// A test waits for the programs it starts until shortly before the time-out
// of its ctest entry (RUNNER_TEST_TIMEOUT), never for a smaller fixed time:
// a slow machine meets ctest's limit. With 8 s a program is killed 3 s after
// the test's start (5 s are left to report it); with 240 s after 216 s.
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
    EXPECT_EQ(slow.exitCode, 128 + SIGKILL);
    if (old) setenv("RUNNER_TEST_TIMEOUT", old->c_str(), 1);
    else unsetenv("RUNNER_TEST_TIMEOUT");
}

}  // namespace
