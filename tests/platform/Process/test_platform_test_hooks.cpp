/*
 * Forks one child per case, installs the crash hooks in it and lets it crash, abort, terminate or
 * end normally. The parent collects the child's standard output through a pipe and then its exit
 * code, so the test process itself survives each crash. The checks compare both with the line and
 * code the hooks should produce.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <exception>
#include <string>

#include "Process/Platform_TestHooks.h"

namespace {

struct ChildRun {
    int exitCode = -1;
    std::string output;
};

// Runs the body in a child whose standard output is captured, with the
// crash hooks installed.
ChildRun RunChild(void (*body)())
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        Platform_InstallTestHooks();
        body();
        // _exit skips the exit handlers and stream buffers inherited from the parent.
        _exit(0);
    }
    // While the parent holds a write end, read would never report the end of the output.
    close(fds[1]);
    ChildRun run;
    char buffer[256];
    // The pipe is emptied before waitpid, since a child blocked on a full pipe would never end.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by signal becomes 128 plus its number, so an unhandled SIGSEGV (11) gives 139, not 1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(TestHooks, CrashesAndAbortsPrintTheLineAndExitWithOne)
{
    // The unary plus turns each lambda into a plain function pointer, giving the list one element
    // type.
    for (void (*body)() : {+[] { raise(SIGSEGV); }, +[] { raise(SIGFPE); }, +[] { abort(); }}) {
        const ChildRun run = RunChild(body);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "Exception detected during the unit tests!\n");
    }
}


TEST(TestHooks, TerminateIsReportedAsAnError)
{
    const ChildRun run = RunChild([] { std::terminate(); });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "Error type 1 at  line 0 in terminate called");
}

TEST(TestHooks, ANormalEndIsUntouched)
{
    EXPECT_EQ(RunChild([] {}).exitCode, 0);
}

}  // namespace
