// The crash hooks of an unattended run ("-headless"): a crash or an abort
// prints one line to standard output and ends the process with exit code 1,
// so that a test driver sees a failure at once instead of a core dump or a
// hanging dialog.
#pragma once

// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that
// write "Exception detected during the unit tests!\n" and exit with 1, and a
// terminate handler that reports through Platform_TestErrorHook. Calling it
// again changes nothing.
void Platform_InstallTestHooks();

// Writes "Error type %d at %s line %d in %s" (the type, the source file, the
// line and the text) to standard output and exits with 1.
[[noreturn]] void Platform_TestErrorHook(int type, const char* file, int line, const char* text);

// The signal handler (exposed for tests).
[[noreturn]] void Platform_TestExceptionFilter(int signal);
