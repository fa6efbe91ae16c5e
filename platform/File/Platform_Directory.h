// Folder walks and the file operations beneath the runner's file-system
// built-ins: attributes in the bits game code knows, name patterns with
// wildcards, folder listings, tree deletion, copying, renaming and the
// private temporary folder.
//
// Paths are full UTF-8 paths with "/" as the separator; callers resolve and
// check them first. Main thread only, except Platform_WildcardMatch.
#pragma once

#include <cstddef>
#include <cstdint>

// Attribute bits. Read-only: the file has no write permission bit at all;
// hidden: its name starts with "."; system: never; folder: a directory;
// archive: a regular file.
constexpr uint32_t kFileAttrReadOnly = 0x01;
constexpr uint32_t kFileAttrHidden = 0x02;
constexpr uint32_t kFileAttrSystem = 0x04;
constexpr uint32_t kFileAttrFolder = 0x10;
constexpr uint32_t kFileAttrArchive = 0x20;
constexpr uint32_t kFileAttrMask = 0x37;

// The attribute bits of the path (a symbolic link is taken as what it leads
// to); false when it does not exist (or leads nowhere).
bool Platform_GetFileAttributes(const char* path, uint32_t* attributes);

// Matches a name against a pattern the way the game's names were matched:
// "*" any run of characters, "?" one character, letter case ignored (UTF-8
// code points). A pattern ending with ".*" also matches the names without
// that extension, so "*.*" matches every name, dotless ones too; a pattern
// ending with "." also matches a dotless name without it ("*." lists the
// names that have no extension).
bool Platform_WildcardMatch(const char* pattern, const char* name);

// Calls fn for every entry of the folder except "." and "..", with its name
// and attributes, in the order of the names without regard to case (then
// byte order). Entries whose attributes cannot be read (a link that leads
// nowhere) are left out. False when the folder cannot be read.
using PlatformDirEntryFn = void (*)(const char* name, uint32_t attributes, void* user);
bool Platform_ListDirectory(const char* folder, PlatformDirEntryFn fn, void* user);

// Deletes the folder and everything in it, deepest first. Symbolic links are
// removed, never followed, and the walk stays on the folder's file system.
// The first failure stops it and gives false. False when the path is not a
// folder (a link to one included).
bool Platform_DeleteTree(const char* path);

// Removes, in the folder and its sub-folders (links not followed, on its own
// file system), every regular file whose name is that of a temporary file of
// an interrupted atomic write (Platform_IsPartialWriteName) and that was last
// changed at least minAgeSeconds ago, so a write still running in another
// process keeps its file. The number removed.
int32_t Platform_RemoveStalePartialWrites(const char* folder, int64_t minAgeSeconds);

// Copies a regular file in 4096-byte pieces as the whole target, through
// PlatformAtomicWriter (a failed copy leaves the old target as it was; a
// replaced target keeps its mode). The target's folder must exist.
enum PlatformCopyResult : int32_t {
    PLATFORM_COPY_OK = 0,
    PLATFORM_COPY_NO_SOURCE,  // the source does not open for reading
    PLATFORM_COPY_NO_TARGET,  // the target cannot be written
};
PlatformCopyResult Platform_CopyFile(const char* source, const char* target);

// Renames a file or folder; an existing target is never replaced (false,
// errno EEXIST).
bool Platform_RenameNoReplace(const char* from, const char* to);

// Makes a new private folder (mode 0700) "<base>/<prefix>XXXXXX" with
// mkdtemp, the base being $TMPDIR when that is an absolute path, else "/tmp".
// Writes its path, ending with "/"; false when it cannot be made or does not
// fit.
bool Platform_MakeTempDirectory(const char* prefix, char* out, size_t size);
