/*
 * Starts child processes and keeps their pids in g_children until their exit has been collected. A
 * successful start adds the pid; Platform_WaitProcess and Platform_ReapProcesses remove it once
 * waitpid has collected the child or can no longer find it. Every start reaps first, so a child
 * whose exit status matters has to be waited for before the next start or reap, after which its
 * pid may be unknown here and the wait gives -1.
 */
#include "Process/Platform_Process.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

PlatformSpawnFn g_spawn = nullptr;
PlatformPumpFn g_pump = nullptr;
// Children started here and not yet collected.
std::vector<pid_t> g_children;

// The folder change is a file action, carried out in the child, so this process keeps its own
// current directory. Once the init has succeeded, every path reaches the destroy.
int SystemSpawn(pid_t* pid, const char* file, const char* folder, char* const argv[])
{
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) return error;
    if (folder && *folder) error = posix_spawn_file_actions_addchdir_np(&actions, folder);
    if (error == 0) error = posix_spawnp(pid, file, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

void DefaultPump()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_PumpEvents();
}

void Forget(pid_t pid)
{
    for (size_t i = 0; i < g_children.size(); ++i) {
        if (g_children[i] == pid) {
            // The order of the list carries no meaning, so the last pid fills the gap.
            g_children[i] = g_children.back();
            g_children.pop_back();
            return;
        }
    }
}

void Sleep50ms()
{
    timespec delay{0, 50 * 1000 * 1000};
    // nanosleep writes the time still left back into delay, so a signal does not shorten or
    // restart the pause.
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

}  // namespace

PlatformSpawnFn Platform_SetSpawnFunction(PlatformSpawnFn fn)
{
    const PlatformSpawnFn previous = g_spawn;
    g_spawn = fn;
    return previous;
}

int Platform_StartProcess(const char* file, const char* const argv[], const char* folder, pid_t* pid)
{
    Platform_ReapProcesses();
    if (!file || !*file || !argv || !argv[0]) return EINVAL;
    pid_t child = -1;
    // posix_spawnp takes char* const[]; it does not change the texts.
    char* const* args = const_cast<char* const*>(argv);
    const int error = g_spawn ? g_spawn(&child, file, folder, args) : SystemSpawn(&child, file, folder, args);
    if (error != 0) return error;
    // An installed spawner may succeed without giving a real pid; such a value is not recorded and
    // so cannot be waited for.
    if (child > 0) g_children.push_back(child);
    if (pid) *pid = child;
    return 0;
}

int Platform_WaitProcess(pid_t pid)
{
    // Only our own children: never 0 or -1, which would wait for any child.
    bool ours = false;
    for (const pid_t child : g_children) ours = ours || child == pid;
    if (pid <= 0 || !ours) return -1;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            Forget(pid);
            return status;
        }
        if (done < 0 && errno != EINTR) {
            Forget(pid);
            return -1;
        }
        if (done == 0) {
            (g_pump ? g_pump : DefaultPump)();
            Sleep50ms();
        }
    }
}

PlatformPumpFn Platform_SetProcessPump(PlatformPumpFn fn)
{
    const PlatformPumpFn previous = g_pump;
    g_pump = fn;
    return previous;
}

void Platform_ReapProcesses()
{
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        const pid_t done = waitpid(g_children[i], &status, WNOHANG);
        // ECHILD means the child was already collected elsewhere, so its pid is dropped too.
        if (done == g_children[i] || (done < 0 && errno == ECHILD)) {
            g_children[i] = g_children.back();
            g_children.pop_back();
        } else {
            // Advances only when nothing was removed, because a removal moves an unchecked pid
            // into slot i.
            ++i;
        }
    }
}

bool Platform_IsOpenableURL(const char* text)
{
    if (!text) return false;
    static const char* const kSchemes[] = {"http://", "https://", "mailto:"};
    for (const char* scheme : kSchemes) {
        const size_t n = strlen(scheme);
        // A full prefix match proves that text has at least n characters, so reading text[n] stays
        // within the string.
        if (strncasecmp(text, scheme, n) == 0 && text[n] != '\0') return true;
    }
    return false;
}

bool Platform_OpenWithDesktop(const char* target)
{
    if (!target || !*target || target[0] == '-') return false;
    const char* argv[] = {"xdg-open", target, nullptr};
    pid_t pid = -1;
    return Platform_StartProcess("xdg-open", argv, nullptr, &pid) == 0;
}

const char* Platform_GetEnvironmentVariable(const char* name)
{
    if (!name || !*name) return nullptr;
    return getenv(name);
}
