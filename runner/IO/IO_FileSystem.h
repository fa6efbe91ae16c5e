// What the file-system, process and environment built-ins do (their bindings
// are in Function/Function_FileSystem.cpp) and the routines beneath them:
// existence, deletion, renaming, copying and attributes of files,
// folders, name searches, the parts of a path, the command-line words,
// starting programs, opening addresses, the environment, unpacking zip
// archives and the runner's temporary folder.
//
// Every name from game code goes through the save-area and bundle rules of
// IO_LoadSave.h: reads look in the save area and in the bundle, changes only
// ever happen in the save area, and a name those rules refuse is treated as
// a missing file. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Paths and folders

// Deletes the folder and everything in it, deepest first; symbolic links
// inside are removed, never followed. False at the first failure, or when the
// path is no folder.
bool File_DeleteDirectoryTree(const char* path);
// The path is a folder (a link to one included).
bool File_IsDirectory(const char* path);
// The path exists and is neither a folder nor a device.
bool File_Exists(const char* path);

// The parts of a path as new memory-manager texts (the caller frees them);
// "/" and "\" both separate. Directory: the text up to and including the last
// separator ("" when none). Name: the text after it (the whole path when
// none). Extension: from the last "." of the name on, with the dot ("" when
// the name has none). Drive: always "" (no path has a drive here).
char* File_GetDirectory(const char* path);
char* File_GetName(const char* path);
char* File_GetExtension(const char* path);
char* File_GetDrive(const char* path);
// The process's current folder as a new memory-manager text ("" when the
// system cannot report it).
char* File_GetCurrentDirectory();

// The runner's temporary folder: a private folder (mode 0700) made with
// mkdtemp under $TMPDIR (else /tmp) when the runner starts, ending with "/".
// File_GetTempDirectory makes it on first use when start-up did not; "" when
// it cannot be made. File_FreeTempDirectory, at shutdown, deletes that folder
// and what is in it, and nothing else: links inside are removed, not
// followed, and nothing is done when the path is no longer a folder of ours.
void File_InitTempDirectory();
const char* File_GetTempDirectory();
void File_FreeTempDirectory();

// The open-file dialog the runner shows when it finds no game file. The
// runner's own file dialog replaces this later; until then no file is ever
// chosen: null, as for a cancelled dialog.
char* File_AskForGameFile();

// ---------------------------------------------------------------------------
// Command-line words (parameter_count, parameter_string). The command-line
// parser empties the list at start-up and appends each word.

void Runner_ClearArguments();
void Runner_NextArgument(const char* word);
int32_t Runner_ArgumentCount();
// The word of that index (from 0), or null outside 0 to count - 1.
const char* Runner_GetArgument(int32_t index);

// Splits an argument text into words: white space (spaces and tabs) separates
// words; a double quote groups the text up to the next one into the word,
// spaces included, and the quotes are dropped (so "" is an empty word). Calls
// fn for each word with a zero-terminated text valid during the call.
using ArgumentWordFn = void (*)(const char* word, void* user);
void Process_SplitArguments(const char* text, ArgumentWordFn fn, void* user);

// ---------------------------------------------------------------------------
// Processes

// Starts the program (looked for on PATH when its name has no "/") with the
// words of the argument text as its arguments, never through a shell, in the
// folder (null: the current directory). With wait, returns only when it has
// ended, keeping the window's events flowing every 50 ms. False when it
// cannot start.
bool Process_Run(const char* program, const char* arguments, const char* folder, bool wait);

// What execute_shell may open: an http, https or mailto address as it is, or
// a file (or folder) that exists in the save area or in the bundle, as its
// full path. Writes the target into out (size bytes); false, out empty, for
// anything else (other schemes such as "file:" and "javascript:", files
// outside both roots).
bool Process_ShellTarget(const char* file, char* out, size_t size);
// Opens a target that Process_ShellTarget allowed with the desktop's handler
// (xdg-open). The arguments and folder are not passed on: the handler takes
// only the target. True when the handler started.
bool Process_Shell(const char* target, const char* arguments, const char* folder);

// ---------------------------------------------------------------------------
// Zip archives

// Size limits of zip_unzip: an entry larger than the first is not unpacked;
// unpacking stops before the bytes written would pass the second.
constexpr int64_t kUnzipEntryLimit = int64_t{256} << 20;  // 256 MiB
constexpr int64_t kUnzipTotalLimit = int64_t{1} << 30;    // 1 GiB

// True when an entry name may be unpacked: not empty, not absolute (no
// leading "/" or "\", no drive letter), no ".." component.
bool Unzip_EntryNameAllowed(const char* name);

// Unpacks the archive at a full path into the folder (a full save-area
// path): every entry with bytes is written as the whole file
// "<folder>/<entry name>" through the save-area rules, folders made on the
// way; empty entries (folders, empty files) are skipped, as are refused names
// and entries past the limits (each said on the debug console). The number of
// entries in the archive, or 0 with "Unable to open %s for decompression"
// when it does not open.
int32_t Command_Unzip(const char* archive, const char* folder);

// ---------------------------------------------------------------------------
// What the file-system built-ins do (the bindings are registered by
// InitFileFunctions). Names go through the rules of IO_LoadSave.h.

// file_exists: a file of the bundle or the save area; the temporary file of
// a write under way is none.
bool File_NameExists(const char* name);
// file_delete: deletes a file of the save area; false when it has none.
bool File_DeleteName(const char* name);
// file_rename: a file of the save area gets a new name there, never over a
// file that exists.
bool File_RenameName(const char* from, const char* to);
// file_copy: copies a file of the save area (else of the bundle) to a file of
// the save area, making the folders on the way; false, with a debug-console
// line, when the source or the destination does not open.
bool File_CopyName(const char* from, const char* to);
// directory_exists: a folder of the save area or of the bundle.
bool File_FolderExists(const char* name);
// directory_create: makes the folder in the save area.
bool File_CreateFolder(const char* name);
// directory_destroy: deletes a folder of the save area and everything in it;
// the save area itself, the game's folder and any folder holding either are
// refused (a debug-console line for "", "." and those).
bool File_DestroyFolder(const char* name);
// file_find_first: starts a search of the names in the save area and then
// the bundle that match the pattern's last component and the attributes
// (the temporary files of writes under way left out); the first name, or ""
// when none matches. file_find_next: the next name, "" after the last. The
// texts stay valid until the search moves on or closes.
const char* FileFind_Start(const char* pattern, int32_t attributes);
const char* FileFind_Next();
// file_attributes: the attribute bits of a file or folder of the save area
// (else the bundle); 0 when neither has it.
uint32_t File_NameAttributes(const char* name);
// filename_path (withSeparator) and filename_dir: the folder part of the
// path; for a bare name, the folder that holds the file in the save area or
// the bundle ("" when neither has it). A new memory-manager text, null when
// no memory is left.
char* File_FolderOfName(const char* path, bool withSeparator);
// filename_change_ext: the path with the extension of its name replaced by
// ext as it is given (null: none); a name without one gets a dot put before
// an ext without one. A new memory-manager text, null when no memory is left.
char* File_ChangeExtension(const char* path, const char* ext);
// execute_program: Process_Run in the current directory; false, with a
// debug-console line, when it does not start.
bool Process_Execute(const char* program, const char* arguments, bool wait);
// execute_shell: opens what Process_ShellTarget allows; false, with a
// debug-console line, for anything else or when the handler does not start.
bool Process_ExecuteShell(const char* file, const char* arguments);
// zip_unzip: unpacks the archive (from the save area when it has it, else
// the bundle) into a folder of the save area (Command_Unzip); 0, with a
// debug-console line, when the folder is not one of the save area.
int32_t File_UnzipNames(const char* archive, const char* folder);

// Ends a running search and frees its names (InitFileFunctions, shutdown).
void FileFind_Close();
