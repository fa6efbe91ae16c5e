// Every test program works in a temporary folder of its own: from its start
// TMPDIR names a folder made under the inherited one (its name holds the
// program's process id) and removed at its normal end. Test programs run
// side by side (ctest -j, and runner_tests whole beside its own tests), so a
// fixed name in std::filesystem::temp_directory_path(), or in the temporary
// folder of a program a test starts, never meets another program's file.
// A test program that ended without removing its folder (killed at its
// ctest time-out) leaves it behind with its games' save areas: each test
// program removes, at its start, the folders of test programs no longer
// running.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Removes the folders "test-<pid>-*" in base whose process has ended. A
// process that runs under another user answers EPERM: it still runs.
void RemoveFoldersOfEndedPrograms(const std::string& base)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("test-", 0) != 0) continue;
        char* end = nullptr;
        const long pid = strtol(name.c_str() + 5, &end, 10);
        if (pid <= 0 || *end != '-' || !entry.is_directory(error)) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

struct OwnTemporaryFolder {
    OwnTemporaryFolder()
    {
        const char* inherited = getenv("TMPDIR");
        const std::string base = inherited && inherited[0] == '/' ? inherited : "/tmp";
        RemoveFoldersOfEndedPrograms(base);
        std::string pattern = base + "/test-" + std::to_string(getpid()) + "-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        // Searchable by others (not listable): a test run as root starts
        // children as an unprivileged user that must reach its files here.
        chmod(pattern.c_str(), 0711);
        path = pattern;
        owner = getpid();
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~OwnTemporaryFolder()
    {
        // A forked child that exits is not the folder's owner.
        if (path.empty() || getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
    pid_t owner = 0;
};
OwnTemporaryFolder g_folder;

}  // namespace
