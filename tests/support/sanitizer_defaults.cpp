// Sanitizer settings built into every test program, so they hold however the
// program is started (ctest, a debugger, by hand).
extern "C" {

// Leaks inside system libraries that the tests cannot free: SDL's session-bus
// connection keeps its buffers until the process ends.
const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

const char* __ubsan_default_options() { return "print_stacktrace=1"; }

}  // extern "C"
