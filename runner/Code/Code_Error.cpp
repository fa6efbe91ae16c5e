#include "Code/Code_Error.h"

#include <cstdio>

namespace {
void DefaultHandler(const char* message) { fprintf(stderr, "ERROR!!! :: %s\n", message); }
ScriptErrorHandler g_handler = DefaultHandler;
}  // namespace

ScriptErrorHandler VM_SetScriptErrorHandler(ScriptErrorHandler handler)
{
    ScriptErrorHandler previous = g_handler;
    g_handler = handler ? handler : DefaultHandler;
    return previous;
}

void VM_ScriptErrorV(const char* format, va_list args)
{
    char message[1025];
    vsnprintf(message, sizeof message, format, args);
    g_handler(message);
}

void VM_ScriptError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VM_ScriptErrorV(format, args);
    va_end(args);
}
