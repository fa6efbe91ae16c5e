// Runtime errors raised by values, operators and built-ins. VM_ScriptError
// formats the message and hands it to the installed handler; the error report
// (event context, call stack, dialog, ending the game) installs its own.
#pragma once

#include <cstdarg>

using ScriptErrorHandler = void (*)(const char* message);

// The message is at most 1024 bytes.
void VM_ScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VM_ScriptErrorV(const char* format, va_list args);

// Installs a handler and returns the previous one. The default handler writes
// "ERROR!!! :: <message>\n" to standard error.
ScriptErrorHandler VM_SetScriptErrorHandler(ScriptErrorHandler handler);
