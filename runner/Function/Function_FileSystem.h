// The file-system, process and environment built-ins (file_exists ...
// zip_unzip), registered by InitFileFunctions in the file family's order.
// Main thread only.
#pragma once

// Declares built-ins that share one signature, so that a registration table can hold them as plain
// function pointers. A call reads its inputs from args and leaves its answer in result; self,
// other and argc play no part in the implementations. Forward declarations are enough here because
// the types appear only as pointers.
struct RValue;
class CInstance;

void F_FileExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileDelete(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileRename(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Gives 0 on success and -1 on failure, not 1 and 0.
void F_FileCopy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DirectoryExists(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DirectoryCreate(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DirectoryDestroy(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Begins the search that file_find_next continues and file_find_close ends, so it has to be called
// first.
void F_FileFindFirst(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileFindNext(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileFindClose(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FileAttributes(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameName(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Keeps the trailing separator, which filename_dir drops; a null path is a script error in both.
void F_FilenamePath(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameDir(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameDrive(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_FilenameChangeExt(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// The third argument says whether to wait for the program; the result is 0 or -1.
void F_ExecuteProgram(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ExecuteShell(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ParameterCount(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_ParameterString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_EnvironmentGetVariable(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
// Passes on the number that the unzip core returns.
void F_ZipUnzip(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
