#include "Dialog/Platform_MessageBox.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Window/Platform_Quit.h"

namespace {
MessageBoxHookFn g_hook = nullptr;

// SDL forks the process that draws a box. The fork handlers below find that
// fork (the one the showing thread makes while a box is being shown): the
// child asks to be killed when the showing thread ends, and writes its pid
// into a page shared with the parent, where a signal handler can read it.
struct BoxChild {
    std::atomic<pid_t> pid;
};
BoxChild* g_boxChild = nullptr;
std::atomic<pid_t> g_showingThread{0};
bool g_forkIsBox = false;  // set in the forking thread just before the fork

void BeforeFork() { g_forkIsBox = g_showingThread.load() == gettid(); }
void AfterForkInParent() { g_forkIsBox = false; }
void AfterForkInChild()
{
    if (!g_forkIsBox) return;
    g_forkIsBox = false;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone between the fork and the request.
    if (getppid() == 1) _exit(1);
    g_boxChild->pid.store(getpid());
}

void WatchBoxForks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* page = mmap(nullptr, sizeof(BoxChild), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return;
        g_boxChild = new (page) BoxChild{};
        pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    });
}

// Marks the calling thread as showing a box for the life of the object.
struct ShowingBox {
    ShowingBox()
    {
        WatchBoxForks();
        g_showingThread.store(gettid());
    }
    ~ShowingBox()
    {
        g_showingThread.store(0);
        if (g_boxChild) g_boxChild->pid.store(0);
    }
};
}  // namespace

void Platform_EndMessageBoxChild()
{
    if (!g_boxChild) return;
    const pid_t child = g_boxChild->pid.exchange(0);
    if (child > 0) kill(child, SIGKILL);
}

MessageBoxHookFn Platform_SetMessageBoxHook(MessageBoxHookFn hook)
{
    const MessageBoxHookFn previous = g_hook;
    g_hook = hook;
    return previous;
}

int Platform_ShowMessageBox(MessageBoxIcon icon, const char* title, const char* text,
                            const MessageBoxButton* buttons, int count)
{
    if (g_hook) return g_hook(icon, title, text, buttons, count);
    // A program asked to quit waits on no one: the box counts as closed.
    if (Platform_QuitSignal() != 0) return MESSAGEBOX_CLOSED;
    if (!buttons || count <= 0) {
        SDL_SetError("a message box needs a button");
        return MESSAGEBOX_FAILED;
    }
    std::string message;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != '\r') message += *p;

    std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SDL_MessageBoxButtonData& b = data[static_cast<size_t>(i)];
        b.flags = 0;
        if (buttons[i].returnKey) b.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons[i].escapeKey) b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        b.buttonid = buttons[i].id;
        b.text = buttons[i].text ? buttons[i].text : "";
    }

    SDL_MessageBoxData box{};
    switch (icon) {
    case MessageBoxIcon::Error: box.flags = SDL_MESSAGEBOX_ERROR; break;
    case MessageBoxIcon::Warning: box.flags = SDL_MESSAGEBOX_WARNING; break;
    case MessageBoxIcon::Information: box.flags = SDL_MESSAGEBOX_INFORMATION; break;
    }
    box.window = nullptr;
    box.title = title ? title : "";
    box.message = message.c_str();
    box.numbuttons = count;
    box.buttons = data.data();
    box.colorScheme = nullptr;

    int chosen = MESSAGEBOX_CLOSED;
    const ShowingBox showing;
    if (SDL_ShowMessageBox(&box, &chosen) < 0) return MESSAGEBOX_FAILED;
    return chosen < 0 ? MESSAGEBOX_CLOSED : chosen;
}

const char* Platform_MessageBoxError() { return SDL_GetError(); }

void Platform_PumpBeforeDialog()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    for (int i = 0; i < 2; ++i) {
        SDL_Delay(100);
        SDL_PumpEvents();
    }
}
