// Sanitizer settings built into every test program and into the sanitizer
// builds of runner and pyrel, so they hold however the program is started
// (ctest, a debugger, by hand).
extern "C" {

// Leaks inside system libraries that the tests cannot free: SDL's session-bus
// connection keeps its buffers until the process ends.
const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

// The GL driver's libraries use dynamic thread-local storage, whose blocks the
// sanitizer's tracking of __tls_get_addr misreads on this glibc (depending on
// the process's memory layout) and then crashes the exit-time leak check.
// Untracked, those blocks are still found through the heap they live in.
const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

}  // extern "C"
