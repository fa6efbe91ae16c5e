// Starting the built programs as a player would, in a scratch folder of
// their own (its save area inside it), and collecting what they wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Game_TestSupport.h"
#include "support/test_deadline.h"
#include "support/test_programs.h"

extern char** environ;

namespace program_test {

using game_test::ScratchFolder;

struct ProgramRun {
    int exitCode = -1;
    std::string out;     // standard output
    std::string err;     // standard error
    std::string output;  // both, standard output first
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ends a started program's process group: SIGTERM, then SIGKILL after a
// short grace, and reaps it; the status it ended with.
inline int EndProgram(pid_t pid)
{
    int status = 0;
    kill(-pid, SIGTERM);
    const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool reaped = false;
    while (!reaped && std::chrono::steady_clock::now() < grace) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) reaped = true;
        else usleep(10000);
    }
    // Whatever of the group is left (the leader too, if it held on).
    kill(-pid, SIGKILL);
    if (!reaped)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    TestPrograms_Disown(pid);
    return status;
}

// A started program: its pid and where its output goes. It belongs to the
// test that started it: when this goes out of scope, however the test ends
// (an ASSERT that returns, an exception), a program not yet finished is
// ended, with the programs it started (its process group).
struct Started {
    pid_t pid = -1;
    std::string outFile;
    std::string errFile;
    std::string failure;
    bool ended = false;  // reaped by Finish

    Started() = default;
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    Started(Started&& other) noexcept { *this = std::move(other); }
    Started& operator=(Started&& other) noexcept
    {
        if (this != &other) {
            End();
            pid = other.pid;
            outFile = std::move(other.outFile);
            errFile = std::move(other.errFile);
            failure = std::move(other.failure);
            ended = other.ended;
            other.pid = -1;
        }
        return *this;
    }
    ~Started() { End(); }
    void End()
    {
        if (pid > 0 && !ended) EndProgram(pid);
        ended = true;
    }
};

// Starts the program with the arguments in the folder (its save area inside
// it too), with RUNNER_FRAMES set when frames is not empty and the extra
// "NAME=value" variables in place of the ones inherited.
inline Started Spawn(const std::string& program, const std::vector<std::string>& args, const ScratchFolder& folder,
              const std::string& frames = "", const std::vector<std::string>& extraEnv = {})
{
    Started started;
    started.outFile = folder.File("stdout.txt");
    started.errFile = folder.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.Path().c_str());
    // A group of its own, so that ending it ends what it started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && strncmp(*e, "DISPLAY=", 8) != 0 &&
            strncmp(*e, "RUNNER_FRAMES=", 14) != 0)
            env.emplace_back(*e);
    if (!frames.empty()) env.push_back("RUNNER_FRAMES=" + frames);
    for (const std::string& e : extraEnv) {
        const std::string key = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& old) { return old.rfind(key, 0) == 0; });
        env.push_back(e);
    }
    env.push_back("XDG_DATA_HOME=" + folder.File("save"));
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int spawned = posix_spawn(&started.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        started.pid = -1;
        started.failure = std::string("cannot start: ") + strerror(spawned);
    } else {
        TestPrograms_Own(started.pid);
    }
    return started;
}

// ---- how long a test waits for its programs ---------------------------------------------

// A test waits for the programs it starts, all of them together, until its
// deadline (tests/support/test_deadline.h), shortly before the time-out of
// its ctest entry.
using test_support::TestDeadline;
using test_support::TestStart;
using test_support::WaitUntil;

// The display the test program runs on, for a program that must show its
// boxes there (Spawn leaves DISPLAY out).
inline std::vector<std::string> DisplayEnv()
{
    const char* display = getenv("DISPLAY");
    return display ? std::vector<std::string>{std::string("DISPLAY=") + display} : std::vector<std::string>{};
}

// Waits for a started program (until the test's deadline; then it is ended
// and reported as such) and collects what it wrote.
inline ProgramRun Finish(Started& started)
{
    ProgramRun run;
    if (started.pid < 0) {
        run.output = started.failure;
        return run;
    }
    int status = 0;
    bool done = started.ended;
    if (!done)
        done = WaitUntil([&] {
            const pid_t r = waitpid(started.pid, &status, WNOHANG);
            return r == started.pid || (r < 0 && errno != EINTR);
        });
    if (done) {
        TestPrograms_Disown(started.pid);
        // What it started goes with it.
        kill(-started.pid, SIGKILL);
    } else {
        status = EndProgram(started.pid);
        run.output = "(did not end in time) ";
    }
    started.ended = true;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadAll(started.outFile);
    run.err = ReadAll(started.errFile);
    run.output += run.out + run.err;
    return run;
}
inline ProgramRun Finish(Started&& started) { return Finish(started); }

inline ProgramRun Start(const std::string& program, const std::vector<std::string>& args, const ScratchFolder& folder,
                 int frames = 0, const std::vector<std::string>& extraEnv = {})
{
    return Finish(Spawn(program, args, folder, frames > 0 ? std::to_string(frames) : "", extraEnv));
}

// Occurrences of the text in the output.
inline size_t Count(const std::string& output, const std::string& text)
{
    size_t n = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++n;
    return n;
}

// Waits until the file holds the text (the program wrote it), until the
// test's deadline.
inline bool WaitForText(const std::string& file, const std::string& text)
{
    return WaitUntil([&] { return ReadAll(file).find(text) != std::string::npos; });
}

// Whether the program was built with the whole-game test harness
// (RUNNER_TEST_HARNESS): it makes the dumps file at start-up, before the
// game is even looked for.
inline bool HarnessBuiltIn(const std::string& program)
{
    ScratchFolder probe;
    const std::string out = probe.File("probe.jsonl");
    Start(program, {"-game", probe.File("missing.win")}, probe, 0,
          {"RUNNER_SCENARIO=" + probe.File("missing.txt"), "RUNNER_SCENARIO_OUTPUT=" + out});
    return std::filesystem::exists(out);
}

}  // namespace program_test
