#include "Window/Platform_Quit.h"

#include "Dialog/Platform_MessageBox.h"

#include <SDL.h>
#include <signal.h>

#include <cstring>

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kQuitSignalCount = sizeof kQuitSignals / sizeof kQuitSignals[0];

volatile sig_atomic_t g_quitSignal = 0;
bool g_installed = false;
struct sigaction g_previous[kQuitSignalCount];

// A box on screen holds the main thread until it is answered; ending its
// child answers it ("closed"), so the loop sees the quit at once.
void OnQuitSignal(int signal)
{
    g_quitSignal = signal;
    Platform_EndMessageBoxChild();
}

}  // namespace

void Platform_PostQuit()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_Event event{};
    event.type = SDL_QUIT;
    event.quit.timestamp = SDL_GetTicks();
    SDL_PushEvent(&event);
}

void Platform_InstallQuitSignals()
{
    if (g_installed) return;
    g_installed = true;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes interrupted by the signal go on; the frame's sleep
    // looks at the signal itself.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < kQuitSignalCount; ++i) sigaction(kQuitSignals[i], &action, &g_previous[i]);
}

void Platform_RemoveQuitSignals()
{
    if (!g_installed) return;
    g_installed = false;
    for (int i = 0; i < kQuitSignalCount; ++i) sigaction(kQuitSignals[i], &g_previous[i], nullptr);
}

int Platform_QuitSignal() { return g_quitSignal; }
void Platform_ClearQuitSignal() { g_quitSignal = 0; }
