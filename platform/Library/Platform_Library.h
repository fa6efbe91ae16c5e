// Shared libraries loaded at run time: the extension libraries of a game.
//
// A library is loaded by its full path only (never through the system's
// library search path), with every symbol bound at load (RTLD_NOW) and kept
// out of the global namespace (RTLD_LOCAL). Loading the same path twice gives
// the same handle with one more reference; each handle is freed once.
//
// A library's start-up code may change the process's current directory; a
// load puts the directory back as it was before the load, whatever the
// library did to it.
//
// Any thread, but a load and the directory it restores are not guarded
// against a concurrent change of the current directory.
#pragma once

#include <cstddef>

struct PlatformLibraryError {
    int code = 0;          // errno after the failed load, 0 when it set none
    char text[512] = {};   // the loader's own reason (dlerror)
};

// The handle of the library at the absolute path, or null: a relative path
// is refused without a load (error->text says so), a failed load fills
// error (may be null) with the loader's reason.
void* Platform_LoadLibrary(const char* absolutePath, PlatformLibraryError* error);
// The address of the exported symbol, or null.
void* Platform_LibrarySymbol(void* library, const char* name);
// Gives the handle's reference back; null does nothing.
void Platform_FreeLibrary(void* library);
