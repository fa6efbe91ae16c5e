// The argument counts of every registered built-in, from the one table the
// families register (the registry's records), against the bytecode verifier
// and the built-ins' own readers: each count a built-in takes loads and its
// body reads no argument it was not given, every other count is refused at
// load with the count named, and a body given more than its largest count
// reads none of the extra arguments. (Valid games were refused: ds_map_create(1),
// camera_create_view with 5 to 10 arguments, the _read flags, the long forms
// of the sprite and background creators and more.)
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Archive_Assembler.h"
#include "Asset/Asset_Header.h"
#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Exec.h"
#include "Code/Code_Function.h"
#include "Run/Run_Main.h"
#include "Run/Run_Modules.h"
#include "VM/VM_Verify.h"

namespace {

// Counts looked at: up to the padded view's room and one past it.
constexpr int kMostCounts = BuiltinArgs::kMax + 1;

// Built-ins whose bodies wait for the player by design: they never return
// in a test.
bool WaitsForThePlayer(const char* name)
{
    return strcmp(name, "keyboard_wait") == 0 || strcmp(name, "mouse_wait") == 0;
}

// A unit that calls built-in id with argc values: assembled once for each
// count, with the id put in its operand word.
std::vector<uint8_t> CallOf(int32_t id, int argc)
{
    static std::vector<uint8_t> units[kMostCounts + 1];
    static size_t idAt[kMostCounts + 1];
    constexpr int32_t kMark = 0x5eed1d;
    std::vector<uint8_t>& unit = units[argc];
    if (unit.empty()) {
        std::string code;
        for (int i = 0; i < argc; ++i) code += "push.i.e 1\nconv.i.v\n";
        code += "call.i " + std::to_string(kMark) + " " + std::to_string(argc) + "\npopz.v\n";
        unit = archive::Assemble(code).bytes;
        for (size_t at = 0; at + 4 <= unit.size(); at += 4)
            if (memcmp(unit.data() + at, &kMark, 4) == 0) idAt[argc] = at;
    }
    std::vector<uint8_t> called = unit;
    memcpy(called.data() + idAt[argc], &id, 4);
    return called;
}

struct Registered {
    void SetUp(bool layerMode)
    {
        Header_SetLayerMode(layerMode);
        Runner_InitModules();
        InitKSLFunctions();
    }
    ~Registered()
    {
        Runner_FreeAll();
        Header_SetLayerMode(false);
    }
};

// ---- the verifier ----------------------------------------------------------------------

TEST(BuiltinCounts, TheVerifierTakesEachBuiltinsCountsAndNamesTheOthers)
{
    for (const bool layerMode : {false, true}) {
        SCOPED_TRACE(layerMode ? "layer mode" : "older layout");
        Registered registry;
        registry.SetUp(layerMode);
        const VMVerifyContext context = VM_GameVerifyContext();
        ASSERT_GT(g_BuiltinCount, 2000);
        for (int32_t id = 0; id < g_BuiltinCount; ++id) {
            const BUILTIN_FUNCTION* r = Builtin_Record(id);
            char counts[96];
            Builtin_DescribeCounts(r->arity, counts, sizeof counts);
            for (int argc = 0; argc <= kMostCounts; ++argc) {
                const std::vector<uint8_t> unit = CallOf(id, argc);
                VMVerifyResult result;
                const bool ok = VM_Verify(unit.data(), static_cast<int32_t>(unit.size()), 0, context, &result);
                ASSERT_EQ(ok, r->arity.Accepts(argc)) << r->name << " with " << argc << ": " << result.message;
                if (ok) continue;
                const std::string expected = std::string("call of ") + r->name + " with " + std::to_string(argc) +
                                             (argc == 1 ? " argument" : " arguments") + ", which takes " + counts;
                ASSERT_EQ(result.message, expected);
            }
        }
    }
}

// ---- the readers -----------------------------------------------------------------------

// The argument numbers (1 on) the readers were asked for, by what stood there.
std::set<int> g_given, g_missing;

void CollectRead(const char* message)
{
    const char* at = strstr(message, " argument ");
    if (!at) return;
    const int number = atoi(at + 10);
    (strstr(message, "(undefined)") ? g_missing : g_given).insert(number);
}

// Calls the body as the call paths do (undefined values after the given
// ones, up to what it may read), each given value of a kind no reader takes,
// so that every read is reported.
void CallWithCount(const BUILTIN_FUNCTION* r, int argc)
{
    RValue args[kMostCounts + 1];
    for (int i = 0; i <= kMostCounts; ++i) {
        args[i] = RValue_Undefined();
        if (i < argc) {
            args[i].v64 = 0;
            args[i].flags = 0;
            args[i].kind = VALUE_UNSET;
        }
    }
    RValue result = RValue_Undefined();
    Builtin_SetCurrentName(r->name);
    r->function(&result, nullptr, nullptr, argc, args);
}

// One batch of built-ins in a process of its own (a body may change any
// state of the runner), which writes a line per fault and "at <name>" before
// each built-in, so that one that stops the process is named.
void RunBatch(int first, int end, int out)
{
    FILE* report = fdopen(out, "w");
    // What the bodies write (the error reports among it) is not the test's.
    FILE* quiet = fopen("/dev/null", "w");
    Console_SetStandardStream(quiet);
    dup2(fileno(quiet), 1);
    dup2(fileno(quiet), 2);
    g_ErrorOptions.headless = true;
    g_ErrorOptions.displayErrors = false;
    Error_SetExitHook([](int) {});
    VM_SetScriptErrorHandler(CollectRead);
    for (int id = first; id < end; ++id) {
        const BUILTIN_FUNCTION* r = Builtin_Record(id);
        if (WaitsForThePlayer(r->name)) continue;
        fprintf(report, "at %s\n", r->name);
        fflush(report);
        const int largest = r->arity.Largest();
        for (int argc = 0; argc <= kMostCounts; ++argc) {
            const bool taken = r->arity.Accepts(argc) && argc <= BuiltinArgs::kMax;
            const bool past = largest >= 0 && argc > largest;
            if (!taken && !past) continue;
            g_given.clear();
            g_missing.clear();
            alarm(10);
            CallWithCount(r, argc);
            alarm(0);
            if (taken && !g_missing.empty())
                fprintf(report, "fault %s with %d arguments reads argument %d, which it was not given\n", r->name,
                        argc, *g_missing.begin());
            if (past && !g_given.empty() && *g_given.rbegin() > largest)
                fprintf(report, "fault %s given %d arguments reads argument %d, past the %d it takes\n", r->name,
                        argc, *g_given.rbegin(), largest);
        }
    }
    fprintf(report, "done\n");
    fclose(report);
    _exit(0);
}

// The check runs in a process of its own, fresh from its start and with no
// display: the batches it forks must share no window-system connection a
// test before it opened in this process.
bool RunFresh(const char* test)
{
    if (getenv("BUILTIN_COUNTS_FRESH")) return false;
    std::vector<std::string> env = {"BUILTIN_COUNTS_FRESH=1"};
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "DISPLAY=", 8) != 0 && strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = std::string("--gtest_filter=") + test;
    char* argv[] = {self.data(), filter.data(), nullptr};
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execve(self.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh run of " << test << " failed";
    return true;
}

TEST(BuiltinCounts, EachCountABuiltinTakesRunsOnItsArgumentsAlone)
{
    if (RunFresh("BuiltinCounts.EachCountABuiltinTakesRunsOnItsArgumentsAlone")) return;
    for (const bool layerMode : {false, true}) {
        SCOPED_TRACE(layerMode ? "layer mode" : "older layout");
        Registered registry;
        registry.SetUp(layerMode);
        constexpr int kBatch = 128;
        for (int first = 0; first < g_BuiltinCount; first += kBatch) {
            const int end = first + kBatch < g_BuiltinCount ? first + kBatch : g_BuiltinCount;
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            fflush(nullptr);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(fds[0]);
                RunBatch(first, end, fds[1]);
            }
            close(fds[1]);
            FILE* in = fdopen(fds[0], "r");
            std::string last, faults;
            bool done = false;
            char line[512];
            while (fgets(line, sizeof line, in)) {
                std::string text(line);
                if (!text.empty() && text.back() == '\n') text.pop_back();
                if (text.rfind("at ", 0) == 0) last = text.substr(3);
                else if (text.rfind("fault ", 0) == 0) faults += text.substr(6) + "\n";
                else if (text == "done") done = true;
            }
            fclose(in);
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(done && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "the process stopped in " << last << " (status " << status << ")";
            EXPECT_EQ(faults, "");
        }
    }
}

// A body whose row says it reads only what it is given gets no undefined
// values after its arguments: each count it takes runs on exactly that many
// values (a read past them is a heap overflow the sanitizer build reports).
TEST(BuiltinCounts, ABodyThatReadsOnlyWhatItIsGivenRunsOnExactlyItsArguments)
{
    Registered registry;
    registry.SetUp(false);
    for (const char* name : {"max", "min"}) {
        const BUILTIN_FUNCTION* r = Builtin_Record(Builtin_FindRegistered(name));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->arity.ReadsOnlyGiven()) << name;
    }
    for (int32_t id = 0; id < g_BuiltinCount; ++id) {
        const BUILTIN_FUNCTION* r = Builtin_Record(id);
        if (!r->arity.ReadsOnlyGiven()) continue;
        EXPECT_EQ(Builtin_ReadCount(r), 0) << r->name;
        for (int argc = 0; argc <= BuiltinArgs::kMax; ++argc) {
            if (!r->arity.Accepts(argc)) continue;
            std::vector<RValue> args(static_cast<size_t>(argc));
            for (int i = 0; i < argc; ++i) args[static_cast<size_t>(i)] = RValue_Real(i);
            RValue result = RValue_Undefined();
            VM_CallBuiltinValues(nullptr, nullptr, &result, argc, id, args.data(), argc);
            RValue::Clear(&result);
        }
    }
}

}  // namespace
