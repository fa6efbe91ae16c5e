// The file-system, process and environment built-ins: thin bindings over the
// cores of IO/IO_FileSystem.h, registered by InitFileFunctions
// (Function_File.cpp) in the file family's order.
#include "Function/Function_FileSystem.h"

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "IO/IO_FileSystem.h"
#include "Memory/Memory_Manager.h"
#include "Process/Platform_Process.h"

namespace {

// Binds script built-ins to the engine's file, search, process and environment functions. Each one
// reads its arguments from args by position, makes one core call and turns the answer into a real
// or a string in result. Strings come back in two ways: text that stays with the callee goes
// through SetText, while text allocated for the caller goes through SetOwnedText, which also frees
// it. Both turn a null into an empty string, so scripts get a string either way. The numeric
// conventions differ between built-ins: some give 1 or 0, others 0 or -1.
void SetText(RValue* result, const char* text) { RValue_SetString(result, text ? text : ""); }

// Takes ownership of text. The result has to be set before the free, because the string is read
// from that memory.
void SetOwnedText(RValue* result, char* text)
{
    SetText(result, text);
    MEM_FREE(text);
}

}  // namespace

void F_FileExists(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, File_NameExists(KQGS(args, 0)) ? 1.0 : 0.0);
}

void F_FileDelete(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, File_DeleteName(KQGS(args, 0)) ? 1.0 : 0.0);
}

void F_FileRename(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* from = KQGS(args, 0);
    const char* to = KQGS(args, 1);
    RValue_SetReal(result, File_RenameName(from, to) ? 1.0 : 0.0);
}

void F_FileCopy(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* from = KQGS(args, 0);
    const char* to = KQGS(args, 1);
    // Here success is 0 and failure -1, unlike file_rename and file_delete, which give 1 and 0.
    // Scripts depend on the numbers, so the two conventions must not be merged.
    RValue_SetReal(result, File_CopyName(from, to) ? 0.0 : -1.0);
}

void F_DirectoryExists(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, File_FolderExists(KQGS(args, 0)) ? 1.0 : 0.0);
}

void F_DirectoryCreate(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, File_CreateFolder(KQGS(args, 0)) ? 1.0 : 0.0);
}

void F_DirectoryDestroy(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, File_DestroyFolder(KQGS(args, 0)) ? 1.0 : 0.0);
}

void F_FileFindFirst(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* pattern = KQGS(args, 0);
    const int32_t attributes = KQGI32(args, 1);
    // No search handle goes back to the script. FileFind_Next and FileFind_Close take no
    // arguments, so they work on the one search started here.
    SetText(result, FileFind_Start(pattern, attributes));
}

void F_FileFindNext(RValue* result, CInstance*, CInstance*, int, RValue*) { SetText(result, FileFind_Next()); }

// Leaves result untouched, so the built-in has no value of its own to give.
void F_FileFindClose(RValue*, CInstance*, CInstance*, int, RValue*) { FileFind_Close(); }

void F_FileAttributes(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, static_cast<double>(File_NameAttributes(KQGS(args, 0))));
}

void F_FilenameName(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    SetOwnedText(result, File_GetName(KQGS(args, 0)));
}

namespace {

// filename_path and filename_dir: the folder part of the path with or without
// its separator; for a bare name, the folder that holds the file.
void FolderOf(RValue* result, RValue* args, bool withSeparator, const char* builtin)
{
    const char* path = KQGS(args, 0);
    // The result becomes an empty string before the error is raised, so it holds a valid value
    // whatever the error does to the running script.
    if (!path) {
        SetText(result, "");
        return VM_ScriptError("null string passed to %s", builtin);
    }
    char* folder = File_FolderOfName(path, withSeparator);
    // A null folder gives an empty string here and never reaches the MEM_FREE in SetOwnedText.
    if (!folder) return SetText(result, "");
    SetOwnedText(result, folder);
}

}  // namespace

void F_FilenamePath(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    FolderOf(result, args, true, "filename_path");
}

void F_FilenameDir(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    FolderOf(result, args, false, "filename_dir");
}

void F_FilenameDrive(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    SetOwnedText(result, File_GetDrive(KQGS(args, 0)));
}

void F_FilenameExt(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    SetOwnedText(result, File_GetExtension(KQGS(args, 0)));
}

void F_FilenameChangeExt(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* path = KQGS(args, 0);
    const char* ext = KQGS(args, 1);
    // A null path quietly gives an empty string, where filename_path and filename_dir raise a
    // script error. A null ext is not tested here and goes on to File_ChangeExtension.
    if (!path) return SetText(result, "");
    char* text = File_ChangeExtension(path, ext);
    if (!text) return SetText(result, "");
    SetOwnedText(result, text);
}

void F_ExecuteProgram(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* program = KQGS(args, 0);
    const char* arguments = KQGS(args, 1);
    const bool wait = KQGB(args, 2);
    // The process's own exit code is not passed on: the script sees just 0 for success or -1 for
    // failure, with or without waiting.
    RValue_SetReal(result, Process_Execute(program, arguments, wait) ? 0.0 : -1.0);
}

void F_ExecuteShell(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* file = KQGS(args, 0);
    const char* arguments = KQGS(args, 1);
    RValue_SetReal(result, Process_ExecuteShell(file, arguments) ? 0.0 : -1.0);
}

void F_ParameterCount(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(result, Runner_ArgumentCount());
}

void F_ParameterString(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // The index is not range-checked here; a null from Runner_GetArgument becomes an empty string.
    SetText(result, Runner_GetArgument(KQGI32(args, 0)));
}

void F_EnvironmentGetVariable(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // The returned text is not freed, so it must stay the property of the platform layer.
    SetText(result, Platform_GetEnvironmentVariable(KQGS(args, 0)));
}

void F_ZipUnzip(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* archive = KQGS(args, 0);
    const char* folder = KQGS(args, 1);
    // The number from File_UnzipNames goes to the script as it is, not reduced to 1 or 0.
    RValue_SetReal(result, File_UnzipNames(archive, folder));
}
