// File access of the runner: how a name from game code becomes a full path in
// one of the two roots, the lists of extra paths the player opened, whole-file
// reads and writes, and LOADSAVE_FILE, a file held whole in memory.
//
// Roots
//   The bundle: the folder of the game file (Platform_GetGameFolder), read
//   only. The save area: a per-user folder, "$XDG_DATA_HOME/<save folder
//   name>/" (else "~/.local/share/<save folder name>/"), made on first use
//   (Platform_GetSaveFolder). Reads look in both; writes only ever land in the
//   save area.
//
// The working directory
//   The working-directory text, which the working_directory built-in reports,
//   is the save folder, not the game's folder: game code names its save files
//   as working_directory + "name", and those names must land in the save area
//   because the game's folder may not be writable. So a name below the
//   working directory resolves in the save area as it is, and in the bundle as
//   the game folder followed by the part after the working directory (a file
//   the game ships can still be read through working_directory).
//
// Names
//   Paths are UTF-8 with "/" as separator; a "\" in a name reads as "/". A
//   name is made a full path lexically: a relative name is joined to the
//   current directory (read at each call), and "//", "." and ".." are folded.
//   Then, taking the nearest folder that holds it:
//   - below the root itself: kept (in the bundle also when the current
//     directory lies inside the game folder: a relative name then names a
//     file there);
//   - below the working directory or the current directory: the root followed
//     by the part after that folder, so a relative name lands in the root;
//   - anything else (an absolute path elsewhere, or a name that climbs out
//     with ".."): refused, unless the root's whitelist allows it, in which
//     case it is used as it is.
//   A name in a root is then looked up without regard to letter case when it
//   does not exist as given (each missing component matched in its folder),
//   since the game's names were written for a case-insensitive system; and it
//   is refused when a symbolic link takes it out of its root (checked on the
//   real path at each resolution, which every open below performs anew).
//   An empty result means access is refused; a result that would not fit the
//   caller's buffer is refused too, never cut.
//
// Writes
//   Every whole-file write goes to a temporary file in the same folder that is
//   then renamed over the old file, so a crash never leaves a torn file. A
//   failed write reports on the debug console and returns false. The
//   temporary files a run ended during a write left behind are removed when
//   the save folder is first found (those at least
//   kLoadSaveStalePartialAge seconds old: another process may be writing),
//   and the file built-ins never see them.
//
// Main thread only; a LOADSAVE_FILE belongs to the thread that opened it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class Buffer_Standard;

// The usual size of a caller's path buffer.
constexpr size_t kLoadSavePathSize = 2048;
constexpr int64_t kLoadSaveStalePartialAge = 60;

// ---------------------------------------------------------------------------
// Roots

// The game folder and the save folder, each ending with "/". The save folder
// is "" when the user has no home folder; every save is refused then. When the
// save folder is first found, and whenever it is found anew at another path,
// it is printed on the progress console as "SavePrePend = %s\n". Callers that
// report the save folder (game_save_id) use this, not the platform's.
const char* LoadSave_GetGameFolder();
const char* LoadSave_GetSaveFolder();
// The working-directory text: the save folder (see above).
const char* LoadSave_GetWorkingDirectory();

// ---------------------------------------------------------------------------
// Whitelists: paths outside the roots that the player made reachable. Newest
// entry first. Paths are stored full and normalised; a folder entry admits
// the folder and every path below it, matched by whole components (an entry
// "/a/b" admits "/a/b/x", not "/a/bc/x"); a file entry admits that one file.

struct FileWhitelistEntry {
    FileWhitelistEntry* next;
    char* path;       // memory-manager text
    uint8_t folder;   // 1: a folder entry
};

// Files that may be read outside the roots (the open-file dialogs add the
// chosen file).
extern FileWhitelistEntry* BundleWhitelist;
// Files and folders that may be written outside the save area (the save-file
// dialogs add the chosen file; Steam Workshop item folders are added as
// folders).
extern FileWhitelistEntry* SaveWhitelist;

// Puts a new entry with a normalised copy of the path at the head of the list
// and returns the copy; null (nothing added) for a null or relative path.
const char* FileWhitelist_Add(FileWhitelistEntry** list, const char* path, bool folder);
// True when a folder entry holds the path (case-sensitive); file entries are
// not consulted. Used to avoid adding a folder twice.
bool FileWhitelist_Contains(const FileWhitelistEntry* list, const char* path);
// True when a folder entry holds the path or a file entry equals it without
// regard to letter case.
bool FileWhitelist_Allows(const FileWhitelistEntry* list, const char* path);
// Unlinks and frees the newest entry of that path and kind; false when there
// is none.
bool FileWhitelist_Remove(FileWhitelistEntry** list, const char* path, bool folder);
// Frees every entry; the list becomes empty.
void FileWhitelist_Clear(FileWhitelistEntry** list);

// ---------------------------------------------------------------------------
// Resolution: each writes the full path of the name into out (size bytes) and
// returns whether access is allowed; refused gives the empty text. A null or
// empty name is refused.

bool LoadSave_BundleFilename(char* out, size_t size, const char* name);
// A refusal prints "Error! not allowing save with filename '%s'\n" (the full
// path) on the debug console; a whitelisted path that is moved into the save
// area prints "Warning! Save location - redirected to: '%s'\n" (the result).
bool LoadSave_SaveFilename(char* out, size_t size, const char* name);

// ---------------------------------------------------------------------------
// Whole files

// The path names a file (not a folder) that opens for reading.
bool LoadSave_FileExists(const char* path);
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);

// The whole file in a new cleared memory-manager block (1 byte for an empty
// file) that the caller frees, and its size; null when the file does not
// open, cannot be read, or holds 2 GiB or more.
void* LoadSave_ReadWholeFile(const char* path, int32_t* size);
void* LoadSave_ReadBundleFile(const char* name, int32_t* size);
void* LoadSave_ReadSaveFile(const char* name, int32_t* size);

// The file reader of the byte stream (Stream_SetFileReader): the whole file
// from the save area when it is there, else from the bundle. *data is null
// for an empty file. False when neither root has the file.
bool LoadSave_ReadFileForStream(const char* name, uint8_t** data, int64_t* size);

// Resolves the name in the save area, makes the file's folder with its
// missing parents and writes the bytes as the whole file (atomically, see
// above). False, with a debug-console line, when anything fails.
bool LoadSave_WriteSaveFile(const char* name, const void* bytes, size_t count);
// Resolves the name in the save area and deletes that file; true on success.
bool LoadSave_DeleteSaveFile(const char* name);

// Opens a full path with a C mode text ("rb", "wb" ...): a plain open for
// paths the runner chose itself (recordings, profile dumps, files beside the
// program). It neither resolves nor checks the path and a write through it is
// not atomic: names from game code go through the resolvers above.
FILE* LoadSave_OpenFile(const char* path, const char* mode);

// Makes a folder (one trailing "/" ignored) with its missing parents; false
// for a null or empty path; true when the folder exists afterwards.
bool File_CreateDirectory(const char* path);
// File_CreateDirectory of the folder part of a file path (up to its last "/"
// or "\"); true when there is no folder part.
bool File_CreateDirectoryFor(const char* filePath);

// ---------------------------------------------------------------------------
// LOADSAVE_FILE: a whole file in memory. Reading loads it entirely when it is
// opened; writing fills the buffer, and the file is written once, into the
// save area, when the handle is closed. A handle never sees later changes of
// the file on disk, and nothing reaches the disk before LoadSave_FClose.

struct LOADSAVE_FILE {
    Buffer_Standard* buffer;  // grow buffer, alignment 1, the whole file
    uint8_t text;             // the mode held "t"
    char* fileName;           // the name to write back to; null when read only
    uint8_t write;            // 1: written back on close
};

// Mode letters: "t" text, "r" read, "w" write, "a" append (read and write),
// "+" write as well.
// - Reading modes load the file: a plain name (or one outside the save area)
//   from the bundle first, else from the save area; a name already below the
//   save folder (a path the caller resolved there) from the save area first.
//   In text mode a UTF-8 byte-order mark (EF BB BF) is skipped.
// - Writing modes without a file read start empty ("w" never reads); append
//   starts at the end. The name is kept for the write-back.
// Null when reading found nothing and the mode does not write.
LOADSAVE_FILE* LoadSave_FOpen(const char* name, const char* mode);
// Writes a writing handle's bytes back (LoadSave_WriteSaveFile of its name),
// then frees the handle. False when the write-back failed (the debug console
// says so) or the handle is null; the handle is freed either way.
bool LoadSave_FClose(LOADSAVE_FILE* file);
// The byte at the position, which advances by one; -1 (low byte 0xFF) at or
// past the end, where the position still advances.
int LoadSave_FGetc(LOADSAVE_FILE* file);
// Copies size * count bytes from the position (fewer at the end) and
// advances; returns the bytes copied.
int32_t LoadSave_FRead(void* dest, int32_t size, int32_t count, LOADSAVE_FILE* file);
// Skips white space, reads a number as strtod reads it and advances past it;
// returns the characters of the number (0, and *out 0, when none stands
// there).
int32_t LoadSave_FReadReal(LOADSAVE_FILE* file, double* out);
// Origin 0 from the start, 1 from the position, 2 back from the end by the
// offset (the buffer's seek); other origins do nothing. Returns the position.
int32_t LoadSave_FSeek(LOADSAVE_FILE* file, int32_t offset, int origin);
int32_t LoadSave_FTell(LOADSAVE_FILE* file);
// Writes the text at the position; every line feed not preceded by a carriage
// return is written as CR LF: one at the text's start is preceded by the
// byte before the position (so "abc\r" then "\ndef" make one CR LF). Returns
// the bytes written.
int32_t LoadSave_FWrite(LOADSAVE_FILE* file, const char* text);
// Writes size * count bytes at the position as they are; returns the bytes
// written.
int32_t LoadSave_FWriteBytes(const void* bytes, int32_t size, int32_t count, LOADSAVE_FILE* file);
// At or past the end.
bool LoadSave_FEof(LOADSAVE_FILE* file);
// At or past the end, or the byte at the position is CR or LF.
bool LoadSave_FEoln(LOADSAVE_FILE* file);
