#include "Process/Platform_TestHooks.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>

namespace {

// Everything here runs inside a signal handler or on the way out of a broken
// process: only write(2) and _exit(2).
void WriteAll(const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

[[noreturn]] void OnTerminate()
{
    Platform_TestErrorHook(1, "", 0, "terminate called");
}

bool g_installed = false;

}  // namespace

void Platform_TestExceptionFilter(int)
{
    static const char kText[] = "Exception detected during the unit tests!\n";
    WriteAll(kText, sizeof kText - 1);
    _exit(1);
}

void Platform_TestErrorHook(int type, const char* file, int line, const char* text)
{
    char buffer[1024];
    const int n = snprintf(buffer, sizeof buffer, "Error type %d at %s line %d in %s", type,
                           file ? file : "", line, text ? text : "");
    if (n > 0) WriteAll(buffer, strnlen(buffer, sizeof buffer));
    _exit(1);
}

void Platform_InstallTestHooks()
{
    if (g_installed) return;
    g_installed = true;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = Platform_TestExceptionFilter;
    sigemptyset(&action.sa_mask);
    // A crash inside the handler must not loop back into it.
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
    std::set_terminate(OnTerminate);
}
