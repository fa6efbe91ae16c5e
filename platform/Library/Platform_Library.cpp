#include "Library/Platform_Library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

void* Platform_LoadLibrary(const char* absolutePath, PlatformLibraryError* error)
{
    if (error) *error = PlatformLibraryError{};
    if (!absolutePath || absolutePath[0] != '/') {
        if (error) snprintf(error->text, sizeof error->text, "%s: not an absolute path",
                            absolutePath ? absolutePath : "(null)");
        return nullptr;
    }
    // The directory is kept by a descriptor, so even one whose path has
    // changed or grown too long for a buffer comes back.
    const int kept = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    errno = 0;
    void* library = dlopen(absolutePath, RTLD_NOW | RTLD_LOCAL);
    const int code = errno;
    const char* reason = library ? nullptr : dlerror();
    if (kept >= 0) {
        // A directory that cannot be entered again leaves the one the library chose.
        const bool restored = fchdir(kept) == 0;
        (void)restored;
        close(kept);
    }
    if (!library && error) {
        error->code = code;
        snprintf(error->text, sizeof error->text, "%s", reason ? reason : "unknown error");
    }
    return library;
}

void* Platform_LibrarySymbol(void* library, const char* name)
{
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void Platform_FreeLibrary(void* library)
{
    if (library) dlclose(library);
}
