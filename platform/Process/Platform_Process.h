// Other programs: starting one with an argument vector (never through a
// shell), waiting for it while the window stays responsive, opening an
// address or a file with the desktop's handler (xdg-open), and reading the
// environment.
//
// Every child is started with posix_spawnp; children that nobody waits for
// are reaped later (at each start, and by Platform_ReapProcesses), so none is
// left a zombie. Main thread only.
#pragma once

#include <sys/types.h>

// Test seam: how a child is started. The contract of posix_spawnp: 0 with
// *pid set, or an errno value. `folder` null keeps the current directory;
// argv ends with a null entry, argv[0] being the program's name.
using PlatformSpawnFn = int (*)(pid_t* pid, const char* file, const char* folder, char* const argv[]);
// Installs a spawner (null restores posix_spawnp) and returns the previous.
PlatformSpawnFn Platform_SetSpawnFunction(PlatformSpawnFn fn);

// Starts `file` with the argument vector (a "/"-less file is looked for on
// PATH) in `folder` (null: the current directory), with this process's
// environment. 0 with *pid set, or the errno value of the failure (a program
// that does not exist or cannot run fails here, not in the child).
int Platform_StartProcess(const char* file, const char* const argv[], const char* folder, pid_t* pid);

// Waits until the child ends: polls it with waitpid(WNOHANG) and, while it
// runs, calls the pump and sleeps 50 ms. The exit status as waitpid reports
// it, or -1 when the pid is no child of ours.
int Platform_WaitProcess(pid_t pid);

// What runs between the polls of Platform_WaitProcess. The default drains the
// SDL event queue into SDL's own (SDL_PumpEvents), only while SDL video is
// up. Installs a pump (null restores the default) and returns the previous.
using PlatformPumpFn = void (*)();
PlatformPumpFn Platform_SetProcessPump(PlatformPumpFn fn);

// Collects the children that have ended and that nobody waits for.
void Platform_ReapProcesses();

// True for an address the desktop may open: an "http:", "https:" or
// "mailto:" address (scheme in any letter case) with something after the
// scheme. url_open and execute_shell share this list.
bool Platform_IsOpenableURL(const char* text);

// Hands the address or full file path to "xdg-open" as its only argument;
// not waited for. True when xdg-open started. Callers decide what may be
// opened; a target starting with "-" is refused, so it cannot read as an
// option.
bool Platform_OpenWithDesktop(const char* target);

// The environment variable's value (as the environment holds it, valid until
// the environment changes), or null when it is not set.
const char* Platform_GetEnvironmentVariable(const char* name);
