// The file family of built-ins: text, binary and legacy file handles, and the
// registration of the whole family (ini files and load_csv included).
//
// Handles
//   Text files (file_text_*) and binary files (file_bin_*) are LOADSAVE_FILEs:
//   the whole file in memory, written back into the save area when closed.
//   Each kind has its own table of 32 entries; handles 1 to 31 are handed out
//   (lowest free first), so 31 files of each kind can be open at once. Entry 0
//   of the text table is the legacy file (file_open_*, file_read_*,
//   file_write_*), one C file at a time, read and written on disk directly.
//
// Names
//   Every name goes through the save-area and bundle rules: a file to read is
//   taken from the save area when it is there, else from the bundle; a file
//   to write always lands in the save area (a file that is only in the bundle
//   is first copied there when it is opened to append or to update).
//
// Text written by the text and legacy built-ins has CR LF line ends.
// Main thread only.
#pragma once

#include <cstdint>

#include "Code/Code_Function.h"

constexpr int32_t kFileHandleCount = 32;  // entries per table; handles 1-31

// Clears both handle tables (open handles are dropped unwritten) and
// registers the file family with the built-in registry, in its fixed order.
void InitFileFunctions();

// At shutdown: closes every open binary, text and legacy file, so that what
// was written reaches its file, and ends a running file search. A write-back
// that fails is reported on the debug console.
void File_CloseAll();

// The HTTP built-ins (http_post_string, http_get, http_get_file,
// http_request) are registered with the family and call these functions,
// which the HTTP client installs; a missing one makes its built-in return -1
// with no request made.
struct FileHttpFunctions {
    BuiltinFn postString = nullptr;
    BuiltinFn get = nullptr;
    BuiltinFn getFile = nullptr;
    BuiltinFn request = nullptr;
};
void File_SetHttpFunctions(const FileHttpFunctions& functions);
