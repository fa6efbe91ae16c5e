// The file layer of the runner on Linux: where the program, the game and the
// save area live, and the path and file operations the runner's file access
// is built on.
//
// Paths are UTF-8 texts with "/" as the separator. Folder texts handed out
// here end with one "/". Every function that fills a caller's buffer refuses
// (returns false and leaves the empty text) a result that does not fit.
//
// Main thread only, except the pure path helpers (Platform_NormalisePath,
// Platform_PathAfterFolder, Platform_TextEqualNoCase) and the file functions
// that take a full path, which keep no state.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------
// Program, game and save folders

// Full path of the running program (read from /proc/self/exe once and kept);
// "" when it cannot be read.
const char* Platform_GetExePath();

// The game file: the file the game's data was loaded from. Null (the start
// state) means the game is linked into the program itself. A relative path is
// taken against the current directory. Setting it drops the kept game folder.
void Platform_SetGameFile(const char* path);
const char* Platform_GetGameFile();  // "" when none is set

// The bundle: the folder of the game file, or the program's folder when no
// game file is set (the current directory when neither is known). Computed at
// the first call after Platform_SetGameFile and kept; symbolic links in it are
// resolved, so it compares with the current directory, which the system
// reports resolved.
const char* Platform_GetGameFolder();

// The name of the save area's folder, given by the game (its archive header).
// "Pyrel" until set. A "/" or "\" in it becomes "_", and an empty name, "."
// or ".." gives the default, so the name can never lead out of the data
// folder. Setting it drops the kept save folder.
void Platform_SetSaveFolderName(const char* name);
const char* Platform_GetSaveFolderName();

// The save area: "$XDG_DATA_HOME/<save folder name>/" when XDG_DATA_HOME is an
// absolute path, else "$HOME/.local/share/<save folder name>/" (HOME from the
// password database when the variable is unset). Computed at the first call
// and kept; the folder and its missing parents are made then (mode 0700).
// "" when no home folder can be found.
const char* Platform_GetSaveFolder();
// Drops the kept save folder: the next call computes it again (a restart of
// the runner, and tests that change XDG_DATA_HOME).
void Platform_ResetSaveFolder();
// A full folder path that replaces the computed save area (the save folder a
// game change hands to the game it launches); it is made, with its missing
// parents, on first use. Null, "" or a relative path goes back to computing
// it.
void Platform_SetSaveFolderOverride(const char* folder);

// The process's current directory, read at each call; false when the system
// cannot report it.
bool Platform_GetCurrentDirectory(char* out, size_t size);

// ---------------------------------------------------------------------------
// Path texts

// Lexical full path: a relative name is joined to the folder `base` (itself a
// full path); every "\" reads as "/"; "//", "." and ".." are folded ("..", at
// the root, stays there). The result has no trailing "/" except the root "/"
// itself. No file is looked at. False when base is not absolute (and the name
// is not either) or the result does not fit.
bool Platform_NormalisePath(const char* base, const char* name, char* out, size_t size);

// When `path` lies in `folder` (with or without its trailing "/"), matched by
// whole components, so "/a/bc/x" does not lie in "/a/b": the part of the path
// after the folder and its "/" ("" for the folder itself). Null otherwise, and
// for an empty folder.
const char* Platform_PathAfterFolder(const char* path, const char* folder);

// The name is absolute or has a ".." component ("/" and "\" both separate):
// it could lead out of the folder it is joined to.
bool Platform_PathLeavesFolder(const char* name);

// Equal without regard to letter case: UTF-8 code points folded one by one
// (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals).
bool Platform_TextEqualNoCase(const char* a, const char* b);

// The real path of `path`: symbolic links, "." and ".." resolved in the part
// that exists; the part that does not exist yet is appended as it is. False
// when nothing of the path can be resolved or the result does not fit.
bool Platform_RealPath(const char* path, char* out, size_t size);

// Case-insensitive look-up below a folder. When `path` exists as it is, it is
// the result. Otherwise each component after `folder` that is missing is
// looked for among its folder's entries without regard to letter case (the
// first such entry in byte order); the look-up stops at the first component
// that has no match and keeps the rest as given. The components of `folder`
// itself are never changed. False only when the result does not fit.
bool Platform_FindNoCase(const char* folder, const char* path, char* out, size_t size);

// ---------------------------------------------------------------------------
// Files and folders

// Makes the folder and its missing parents with the given mode; true when the
// folder exists afterwards.
bool Platform_MakeDirectories(const char* path, mode_t mode = 0777);
bool Platform_IsDirectory(const char* path);

// Opens an existing regular file for reading (folders, devices and pipes are
// refused); -1 when it cannot be opened (errno tells why). `size` receives
// its size in bytes.
int Platform_OpenForRead(const char* path, int64_t* size);
// Reads up to `count` bytes, retrying interrupted and partial reads; the bytes
// read (fewer at the end of the file), or -1 on an error.
int64_t Platform_ReadAll(int fd, void* bytes, size_t count);
void Platform_CloseFile(int fd);

// Writes the bytes as the whole file without ever leaving a torn file: they
// go to a new temporary file in the same folder, which is flushed to the disk
// and then renamed over the old file (the rename itself is flushed too). On
// any failure the old file is left as it was, the temporary file is removed
// and false is returned with errno set. A new file gets mode 0666 less the
// umask, a replaced one keeps its mode.
bool Platform_WriteFileAtomic(const char* path, const void* bytes, size_t count);

// The same write for bytes that come in pieces (a copy): Begin makes the
// temporary file beside the target, Write appends to it, Commit finishes as
// Platform_WriteFileAtomic does. A writer given up (Abandon, or destroyed
// before Commit) removes its temporary file. Each returns false with errno
// set on failure; after a failure only Abandon is of use.
class PlatformAtomicWriter {
public:
    PlatformAtomicWriter() = default;
    ~PlatformAtomicWriter() { Abandon(); }
    PlatformAtomicWriter(const PlatformAtomicWriter&) = delete;
    PlatformAtomicWriter& operator=(const PlatformAtomicWriter&) = delete;

    bool Begin(const char* path);
    bool Write(const void* bytes, size_t count);
    bool Commit();
    void Abandon();

private:
    int m_fd = -1;
    std::string m_target;
    std::string m_temp;
};

// The temporary files of those writes are named "." + the file's name + "."
// + six random letters or digits + kPlatformPartialSuffix, in the file's
// folder. One is left behind only when the process ends during a write.
constexpr char kPlatformPartialSuffix[] = ".partial";
// Whether a file name (no folder part) has that form.
bool Platform_IsPartialWriteName(const char* name);

// Removes a file (not a folder); false with errno set on failure.
bool Platform_DeleteFile(const char* path);

// fopen with close-on-exec; the mode text as fopen takes it ("rb", "wb" ...).
FILE* Platform_OpenFile(const char* path, const char* mode);

// Test seam: the write(2) the atomic write uses. Installs a function (null
// restores the system's) and returns the previous one.
using PlatformWriteFn = ssize_t (*)(int fd, const void* bytes, size_t count);
PlatformWriteFn Platform_SetWriteFunction(PlatformWriteFn fn);

// The process file-mode mask (read without changing it), 022 when unknown.
int Platform_Umask();
