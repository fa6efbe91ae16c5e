/*
 * Gives game code its file functions through two handle tables, for text and binary files, and one
 * older file that is used without a handle. Opening picks a free entry, resolves the name to the
 * save area or the bundle and stores the open file; later calls check number and mode before
 * touching it. Files for reading may come from either place, while files for writing go to the
 * save area. InitFileFunctions empties the tables and registers the built-ins, and File_CloseAll
 * closes what is still open and writes it back.
 */
#include "Function/Function_File.h"

#include <cstdio>
#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Function/Function_FileSystem.h"
#include "Function/Function_Ini.h"
#include "Function/Function_JSON.h"
#include "IO/IO_CSV.h"
#include "IO/IO_FileSystem.h"
#include "IO/IO_Ini.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_JSON.h"

namespace {

// ---------------------------------------------------------------------------
// Tables

enum TextMode : int32_t { TEXT_FREE = 0, TEXT_READ = 1, TEXT_WRITE = 2 };
// F_FileBinOpen treats a requested value other than 0 or 1 as BIN_UPDATE.
enum BinMode : int32_t { BIN_READ = 0, BIN_WRITE = 1, BIN_UPDATE = 2 };

// Entry 0 is the legacy file (legacy below); 1-31 text files.
struct TextEntry {
    char* name;  // the resolved path (null for a text opened from a string)
    LOADSAVE_FILE* file;
    // Decides whether the entry is free: TEXT_FREE means it can be reused, even if an old name is
    // still stored in it.
    int32_t mode;
};
TextEntry g_text[kFileHandleCount];
// The open stream of the legacy file. Its path and mode live in g_text[0], while the file member
// of that entry stays unused.
FILE* g_legacy = nullptr;

struct BinEntry {
    char* name;  // the name as game code gave it, resolved again on rewrite
    int32_t mode;
    LOADSAVE_FILE* file;
    // Decides whether the entry is free. The mode cannot do that, as 0 already means BIN_READ.
    uint8_t inUse;
};
BinEntry g_bin[kFileHandleCount];

void FreeName(char** name)
{
    // The pointer is cleared after freeing, so a second call on the same entry has nothing left to
    // free.
    MEM_FREE(*name);
    *name = nullptr;
}

// A handle dropped without writing it back.
void Discard(LOADSAVE_FILE* file)
{
    if (!file) return;
    // Clearing the flag before the close is what keeps the contents from being written back.
    file->write = 0;
    LoadSave_FClose(file);
}

// Closes a handle, writing it back; a failed write-back is reported.
void CloseReporting(LOADSAVE_FILE* file, const char* name)
{
    // The result of the close counts just for a handle that is to be written back and has a file
    // name. Others, such as a text opened from a string, are closed without a check.
    if (file && file->write && file->fileName) {
        if (!LoadSave_FClose(file)) {
            Console_Debug()->Output("Error! could not write back file '%s'\n", name ? name : "");
        }
        // The file was closed in the condition above, so falling through would close it a second
        // time.
        return;
    }
    LoadSave_FClose(file);
}

void CloseLegacy()
{
    // Without an open stream just the name and mode are reset, so this can be called at any time.
    if (g_legacy) fclose(g_legacy);
    g_legacy = nullptr;
    FreeName(&g_text[0].name);
    g_text[0].mode = TEXT_FREE;
}

void ClearTables()
{
    CloseLegacy();
    // Starts at 1 because CloseLegacy has dealt with entry 0. Open files are dropped without being
    // written back, unlike in File_CloseAll.
    for (int i = 1; i < kFileHandleCount; ++i) {
        Discard(g_text[i].file);
        FreeName(&g_text[i].name);
        g_text[i] = TextEntry{};
        Discard(g_bin[i].file);
        FreeName(&g_bin[i].name);
        g_bin[i] = BinEntry{};
    }
}

// The first free entry from 1 upward (a stale name in it freed), or -1.
int FirstFreeText()
{
    // Just finds the entry and does not claim it. It stays free until the caller stores a mode, so
    // a failed open needs no undo.
    for (int i = 1; i < kFileHandleCount; ++i) {
        if (g_text[i].mode == TEXT_FREE) {
            FreeName(&g_text[i].name);
            return i;
        }
    }
    return -1;
}

int FirstFreeBin()
{
    for (int i = 1; i < kFileHandleCount; ++i) {
        if (!g_bin[i].inUse) {
            FreeName(&g_bin[i].name);
            return i;
        }
    }
    return -1;
}

constexpr const char* kMaximumExceeded = "Cannot open another file (maximum exceeded).";

// ---------------------------------------------------------------------------
// Names

// The path of an existing file: in the save area when it is there, else in
// the bundle. False (out empty) when neither has it.
bool ResolveExisting(const char* name, char* out, size_t size)
{
    // The save area comes first, so a file saved by the game hides a bundled file of the same
    // name.
    if (name && LoadSave_SaveFilename(out, size, name) && LoadSave_FileExists(out)) return true;
    if (name && LoadSave_BundleFilename(out, size, name) && LoadSave_FileExists(out)) return true;
    // The attempts above may have left a path in the buffer, so it is emptied before failure is
    // returned.
    out[0] = '\0';
    return false;
}

// The save-area path of a file about to be updated in place: when only the
// bundle has the file, it is first copied into the save area. Also makes the
// file's folder. False when the save area refuses the name.
bool PrepareSaveCopy(const char* name, char* out, size_t size, bool copyFromBundle)
{
    if (!name || !LoadSave_SaveFilename(out, size, name)) return false;
    // An existing save file is left alone, so earlier changes are not overwritten by the bundled
    // contents.
    if (copyFromBundle && !LoadSave_FileExists(out)) {
        int32_t length = 0;
        if (void* data = LoadSave_ReadBundleFile(name, &length)) {
            LoadSave_WriteSaveFile(name, data, static_cast<size_t>(length));
            MEM_FREE(data);
        }
    }
    // Runs whether or not something was copied, so the folder is there when the caller opens the
    // path for writing.
    File_CreateDirectoryFor(out);
    return true;
}

void FailedToOpen(const char* name)
{
    // Goes to the console and raises no script error, so the game continues and sees the -1
    // already stored as the result.
    Console_Debug()->Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
}

// ---------------------------------------------------------------------------
// Text files

LOADSAVE_FILE* ReadHandle(RValue* args)
{
    const int32_t h = KQGI32(args, 0);
    // The range test comes before the table is indexed, and starting at 1 keeps the legacy entry
    // out of reach. A handle opened for writing is refused here.
    if (h < 1 || h >= kFileHandleCount || g_text[h].mode != TEXT_READ || !g_text[h].file) {
        VM_ScriptError("File is not opened for reading.");
        return nullptr;
    }
    return g_text[h].file;
}

LOADSAVE_FILE* WriteHandle(RValue* args)
{
    const int32_t h = KQGI32(args, 0);
    if (h < 1 || h >= kFileHandleCount || g_text[h].mode != TEXT_WRITE || !g_text[h].file) {
        VM_ScriptError("File not opened for writing.");
        return nullptr;
    }
    return g_text[h].file;
}

void StoreText(RValue* result, int slot, const char* path, LOADSAVE_FILE* file, int32_t mode)
{
    // The path is in a buffer on the caller's stack, so the entry keeps its own copy. The mode
    // stored below is what claims the entry.
    g_text[slot].name = path ? Mem_CopyText(path) : nullptr;
    g_text[slot].file = file;
    g_text[slot].mode = mode;
    RValue_SetReal(result, slot);
}

void F_FileTextOpenRead(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // Stored before the checks so that every early return leaves -1 as the handle.
    RValue_SetReal(result, -1.0);
    const char* name = KQGS(args, 0);
    const int slot = FirstFreeText();
    if (slot < 0) return VM_ScriptError("%s", kMaximumExceeded);
    char path[kLoadSavePathSize];
    // The path is opened just when it was resolved; otherwise file stays null and the failure is
    // logged.
    LOADSAVE_FILE* file = ResolveExisting(name, path, sizeof path) ? LoadSave_FOpen(path, "rt") : nullptr;
    if (!file) return FailedToOpen(name);
    StoreText(result, slot, path, file, TEXT_READ);
}

void F_FileTextOpenWrite(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, -1.0);
    const char* name = KQGS(args, 0);
    const int slot = FirstFreeText();
    if (slot < 0) return VM_ScriptError("%s", kMaximumExceeded);
    char path[kLoadSavePathSize];
    // Mode "w" starts an empty file, so copying the bundled contents first would be wasted work.
    LOADSAVE_FILE* file = PrepareSaveCopy(name, path, sizeof path, false) ? LoadSave_FOpen(path, "w") : nullptr;
    if (!file) return FailedToOpen(name);
    StoreText(result, slot, path, file, TEXT_WRITE);
}

void F_FileTextOpenAppend(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, -1.0);
    const char* name = KQGS(args, 0);
    const int slot = FirstFreeText();
    if (slot < 0) return VM_ScriptError("%s", kMaximumExceeded);
    char path[kLoadSavePathSize];
    // The bundled file is copied first so that appended text follows its contents. The entry is
    // stored as TEXT_WRITE, so the read functions refuse it.
    LOADSAVE_FILE* file = PrepareSaveCopy(name, path, sizeof path, true) ? LoadSave_FOpen(path, "a+") : nullptr;
    if (!file) return FailedToOpen(name);
    StoreText(result, slot, path, file, TEXT_WRITE);
}

void F_FileTextOpenFromString(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, -1.0);
    // Other kinds of value are refused with a console line and not converted to text.
    if (args[0].Kind() != VALUE_STRING) {
        Console_Debug()->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const int slot = FirstFreeText();
    if (slot < 0) return VM_ScriptError("%s", kMaximumExceeded);
    const char* text = RValue_StringText(&args[0]);
    const size_t length = text ? strlen(text) : 0;
    // Checked before the length is narrowed to 32 bits below. A longer text leaves -1 as the
    // result.
    if (length > static_cast<size_t>(kBufferMaxSize)) return;
    // One byte more than the text, so an empty string still gets an allocation of nonzero size.
    auto* bytes = static_cast<char*>(MEM_ALLOC(length + 1));
    if (!bytes) return;
    if (length) memcpy(bytes, text, length);
    auto* buffer = Mem_New<Buffer_Standard>(bytes, static_cast<int32_t>(length), BUFFER_GROW, 1, true);
    auto* file = static_cast<LOADSAVE_FILE*>(MEM_ALLOC(sizeof(LOADSAVE_FILE)));
    if (!buffer || !file) {
        // Once the buffer exists, the bytes go with it through Delete. They are freed directly
        // just when the buffer could not be made.
        if (buffer) buffer->Delete();
        else MEM_FREE(bytes);
        MEM_FREE(file);
        return;
    }
    file->buffer = buffer;
    file->text = 1;
    // With no file name and the write flag at 0, CloseReporting takes its plain path and does not
    // try to write this text to disk.
    file->fileName = nullptr;
    file->write = 0;
    StoreText(result, slot, nullptr, file, TEXT_READ);
}

void F_FileTextClose(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t h = KQGI32(args, 0);
    if (h < 1 || h >= kFileHandleCount) return VM_ScriptError("Trying to close text file that has not been opened.");
    // Closing a handle a second time does nothing, while a number outside the table raises the
    // error above.
    if (g_text[h].mode == TEXT_FREE) return;
    CloseReporting(g_text[h].file, g_text[h].name);
    FreeName(&g_text[h].name);
    g_text[h].file = nullptr;
    g_text[h].mode = TEXT_FREE;
}

// The bytes from the position to the end of the data (none past it).
const uint8_t* Remaining(LOADSAVE_FILE* file, int32_t* count)
{
    IBuffer* b = file->buffer;
    // A position below 0 or at or past the size gives a count of 0 and a null pointer, which the
    // readers take as nothing left.
    const int32_t pos = b->m_position;
    *count = pos >= 0 && pos < b->m_size ? b->m_size - pos : 0;
    return *count ? b->m_data + pos : nullptr;
}

void F_FileTextReadln(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    // The empty string is the result when the handle is refused or no data is left.
    RValue_SetString(result, "");
    LOADSAVE_FILE* file = ReadHandle(args);
    if (!file) return;
    int32_t left = 0;
    const uint8_t* at = Remaining(file, &left);
    if (!at) return;
    const auto* lf = static_cast<const uint8_t*>(memchr(at, '\n', static_cast<size_t>(left)));
    // The line feed belongs to the result: from "ab\ncd" the first call returns three bytes and
    // the next one "cd". Without a line feed the rest of the data is taken.
    const int32_t length = lf ? static_cast<int32_t>(lf - at) + 1 : left;
    RValue_SetStringLen(result, reinterpret_cast<const char*>(at), static_cast<size_t>(length));
    file->buffer->m_position += length;
}

void F_FileTextReadString(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(result, "");
    LOADSAVE_FILE* file = ReadHandle(args);
    if (!file) return;
    int32_t left = 0;
    const uint8_t* at = Remaining(file, &left);
    if (!at) return;
    int32_t length = 0;
    while (length < left && at[length] != '\r' && at[length] != '\n') ++length;
    // The line end stays unread; 0xFF bytes are left out of the text.
    auto* text = static_cast<char*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(length) + 1));
    if (!text) return;
    // Counts the bytes copied, which can be fewer than length but not more, so the allocation
    // suffices.
    size_t kept = 0;
    for (int32_t i = 0; i < length; ++i)
        if (at[i] != 0xFF) text[kept++] = static_cast<char>(at[i]);
    RValue_SetStringLen(result, text, kept);
    MEM_FREE(text);
    // Advances by the bytes scanned and not by those kept: for a, 0xFF, b and a line end the text
    // is "ab" and the position moves by 3.
    file->buffer->m_position += length;
}

void F_FileTextReadReal(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 0.0);
    LOADSAVE_FILE* file = ReadHandle(args);
    if (!file) return;
    // Starts at 0 so that the result is defined even if no number is stored into it.
    double value = 0.0;
    LoadSave_FReadReal(file, &value);
    RValue_SetReal(result, value);
}

void F_FileTextEof(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 0.0);
    // A refused handle raises its error in ReadHandle and leaves the result at 0.
    if (LOADSAVE_FILE* file = ReadHandle(args)) RValue_SetReal(result, LoadSave_FEof(file) ? 1.0 : 0.0);
}

void F_FileTextEoln(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 0.0);
    if (LOADSAVE_FILE* file = ReadHandle(args)) RValue_SetReal(result, LoadSave_FEoln(file) ? 1.0 : 0.0);
}

void F_FileTextWriteString(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    LOADSAVE_FILE* file = WriteHandle(args);
    if (!file) return;
    if (const char* text = KQGS(args, 1)) LoadSave_FWrite(file, text);
}

void F_FileTextWriteReal(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    LOADSAVE_FILE* file = WriteHandle(args);
    if (!file) return;
    char text[64];
    // %g keeps six significant digits, so 3.14159265 is written as "3.14159 " and 1234567 as
    // "1.23457e+06 ". The trailing space separates numbers written one after another.
    snprintf(text, sizeof text, "%g ", KQGR(args, 1));
    LoadSave_FWrite(file, text);
}

void F_FileTextWriteln(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    if (LOADSAVE_FILE* file = WriteHandle(args)) LoadSave_FWrite(file, "\n");
}

// ---------------------------------------------------------------------------
// Binary files

BinEntry* BinHandle(RValue* args, const char* error)
{
    const int32_t h = KQGI32(args, 0);
    // Same order as in the text handles: range first, then the entry. The error text comes from
    // the caller, so the same check serves open, close and rewrite errors.
    if (h < 1 || h >= kFileHandleCount || !g_bin[h].inUse || !g_bin[h].file) {
        VM_ScriptError("%s", error);
        return nullptr;
    }
    return &g_bin[h];
}

constexpr const char* kNotOpened = "File is not opened.";

void F_FileBinOpen(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, -1.0);
    const char* name = KQGS(args, 0);
    const int32_t requested = KQGI32(args, 1);
    const int slot = FirstFreeBin();
    if (slot < 0) return VM_ScriptError("%s", kMaximumExceeded);

    // 0 and 1 are kept, and other values, for example 7 or -1, become BIN_UPDATE, so the entry
    // holds one of the three known modes.
    const int32_t mode = requested == BIN_READ ? BIN_READ : requested == BIN_WRITE ? BIN_WRITE : BIN_UPDATE;
    char path[kLoadSavePathSize];
    LOADSAVE_FILE* file = nullptr;
    if (mode == BIN_READ) {
        // Reading may use the save area or the bundle, while the other modes go through
        // PrepareSaveCopy and work on the save area's file.
        if (ResolveExisting(name, path, sizeof path)) file = LoadSave_FOpen(path, "rb");
    } else if (PrepareSaveCopy(name, path, sizeof path, mode == BIN_UPDATE)) {
        file = LoadSave_FOpen(path, mode == BIN_WRITE ? "wb" : "rw");
    }
    if (!file) {
        Console_Debug()->Output("Error opening binary file %s\n", name ? name : "");
        return;
    }
    // Keeps the name as given and not the resolved path, because F_FileBinRewrite resolves it
    // again.
    g_bin[slot].name = Mem_CopyText(name);
    g_bin[slot].mode = mode;
    g_bin[slot].file = file;
    g_bin[slot].inUse = 1;
    RValue_SetReal(result, slot);
}

void F_FileBinRewrite(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    BinEntry* e = BinHandle(args, "Trying to rewrite unopened file.");
    if (!e) return;
    // The old handle is closed, and written back if needed, before the same file is opened again
    // empty.
    CloseReporting(e->file, e->name);
    // Cleared so that the test below sees a failure when the name cannot be resolved, and not the
    // closed handle.
    e->file = nullptr;
    char path[kLoadSavePathSize];
    if (e->name && PrepareSaveCopy(e->name, path, sizeof path, false)) e->file = LoadSave_FOpen(path, "wb+");
    if (!e->file) {
        // Nothing to write to: the entry is closed.
        Console_Debug()->Output("Error opening binary file %s\n", e->name ? e->name : "");
        FreeName(&e->name);
        e->inUse = 0;
        return;
    }
    // Whatever mode the file was opened with, it now counts as write mode: bytes can be written,
    // and file_bin_read_byte raises its error.
    e->mode = BIN_WRITE;
}

void F_FileBinClose(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    BinEntry* e = BinHandle(args, "Trying to close unopened file.");
    if (!e) return;
    CloseReporting(e->file, e->name);
    e->file = nullptr;
    FreeName(&e->name);
    e->inUse = 0;
}

void F_FileBinPosition(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 0.0);
    if (BinEntry* e = BinHandle(args, kNotOpened)) RValue_SetReal(result, LoadSave_FTell(e->file));
}

void F_FileBinSize(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 0.0);
    BinEntry* e = BinHandle(args, kNotOpened);
    if (!e) return;
    // The size is found by seeking to the end, which moves the position, so the old one is saved
    // here and restored afterwards.
    const int32_t position = LoadSave_FTell(e->file);
    const int32_t size = LoadSave_FSeek(e->file, 0, 2);
    LoadSave_FSeek(e->file, position, 0);
    RValue_SetReal(result, size);
}

void F_FileBinSeek(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    BinEntry* e = BinHandle(args, kNotOpened);
    if (!e) return;
    // Past the end (however far: as an integer it would be out of range)
    // the position stops at the end; below 0, and for NaN, at 0.
    const double wanted = KQGR(args, 1);
    // Moves to the end just to learn the limit. The final position is set by the second seek.
    const int32_t end = LoadSave_FSeek(e->file, 0, 2);
    // With 10 bytes, 25 gives 10, 3.9 gives 3 and -4 gives 0. The comparison is made in floating
    // point, so the cast sees just values above 0 and below end; NaN fails both tests and gives 0.
    const int32_t position = wanted >= end ? end : wanted > 0 ? static_cast<int32_t>(wanted) : 0;
    LoadSave_FSeek(e->file, position, 0);
}

void F_FileBinReadByte(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetReal(result, 0.0);
    BinEntry* e = BinHandle(args, kNotOpened);
    if (!e) return;
    // Write mode and the end of the file raise the same error, and the result stays 0.
    if (e->mode == BIN_WRITE || LoadSave_FEof(e->file)) return VM_ScriptError("Error reading byte.");
    RValue_SetReal(result, LoadSave_FGetc(e->file));
}

void F_FileBinWriteByte(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    BinEntry* e = BinHandle(args, kNotOpened);
    // Writing to a file opened for reading does nothing and raises no error, unlike reading in
    // write mode.
    if (!e || e->mode == BIN_READ) return;
    // Keeps the low eight bits: 256 writes 0, 300 writes 44 and -1 writes 255.
    const uint8_t byte = static_cast<uint8_t>(KQGI32(args, 1) & 0xFF);
    LoadSave_FWriteBytes(&byte, 1, 1, e->file);
}

// ---------------------------------------------------------------------------
// The legacy file

bool LegacyReading()
{
    // Needs both the stream and the mode, since one stream slot serves reading and writing.
    if (g_legacy && g_text[0].mode == TEXT_READ) return true;
    VM_ScriptError("File not opened for reading.");
    return false;
}

bool LegacyWriting()
{
    if (g_legacy && g_text[0].mode == TEXT_WRITE) return true;
    VM_ScriptError("File not opened for writing.");
    return false;
}

void OpenLegacy(const char* path, const char* mode, int32_t textMode)
{
    // Overwrites the stream and the name without releasing them, so CloseLegacy has to run first,
    // as it does in both callers.
    g_legacy = LoadSave_OpenFile(path, mode);
    if (!g_legacy) return FailedToOpen(path);
    g_text[0].name = Mem_CopyText(path);
    g_text[0].mode = textMode;
}

void F_FileOpenRead(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KQGS(args, 0);
    // The previous file is closed before the new one is looked up, so a failed open leaves no
    // legacy file open.
    CloseLegacy();
    char path[kLoadSavePathSize];
    // Returns quietly: neither this failure nor the one below logs a line, unlike opening for
    // writing.
    if (!ResolveExisting(name, path, sizeof path)) return;
    g_legacy = LoadSave_OpenFile(path, "r");
    if (!g_legacy) return;
    g_text[0].name = Mem_CopyText(path);
    g_text[0].mode = TEXT_READ;
}

void F_FileOpenWrite(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KQGS(args, 0);
    // Tested before CloseLegacy, so a null name leaves the current file open.
    if (!name) return VM_ScriptError("Error opening file for writing.");
    CloseLegacy();
    char path[kLoadSavePathSize];
    if (!PrepareSaveCopy(name, path, sizeof path, false)) return FailedToOpen(name);
    OpenLegacy(path, "w+", TEXT_WRITE);
}

void F_FileOpenAppend(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = KQGS(args, 0);
    if (!name) return VM_ScriptError("Error opening file for appending.");
    CloseLegacy();
    char path[kLoadSavePathSize];
    // Copies a bundled file into the save area first, so that the new text is appended to its
    // contents.
    if (!PrepareSaveCopy(name, path, sizeof path, true)) return FailedToOpen(name);
    OpenLegacy(path, "a+", TEXT_WRITE);
}

void F_FileClose(RValue*, CInstance*, CInstance*, int, RValue*) { CloseLegacy(); }

// Characters up to and including the next line feed (or to the end), of any
// length.
void F_FileReadln(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, "");
    if (!LegacyReading()) return;
    TextBuilder line;
    char chunk[1024];
    size_t used = 0;
    for (int c; (c = getc(g_legacy)) != EOF;) {
        chunk[used++] = static_cast<char>(c);
        // A full chunk is moved to the builder and reused, which is how lines longer than 1024
        // characters are collected.
        if (used == sizeof chunk) {
            TextBuilder_Append(&line, chunk, used);
            used = 0;
        }
        // Tested after the character is stored, so the line feed ends up in the result.
        if (c == '\n') break;
    }
    // Adds what is left in the chunk, including a last line that ends at the end of the file
    // without a line feed.
    TextBuilder_Append(&line, chunk, used);
    RValue_SetBuiltText(result, &line);
    TextBuilder_Free(&line);
}

// Characters up to the next CR or LF (left unread for file_readln), the end,
// or 1024 characters.
void F_FileReadString(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetString(result, "");
    if (!LegacyReading()) return;
    char text[1024];
    size_t used = 0;
    // Stops at 1024 characters without an error, and the next call goes on from there.
    while (used < sizeof text) {
        const int c = getc(g_legacy);
        if (c == EOF) break;
        if (c == '\r' || c == '\n') {
            // One character is put back, which is as much as the C library guarantees, so
            // file_readln still finds the line end.
            ungetc(c, g_legacy);
            break;
        }
        text[used++] = static_cast<char>(c);
    }
    RValue_SetStringLen(result, text, used);
}

void F_FileReadReal(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(result, 0.0);
    if (!LegacyReading()) return;
    double value = 0.0;
    // When no number can be read at the position, the result is 0.
    if (fscanf(g_legacy, "%lf", &value) != 1) value = 0.0;
    RValue_SetReal(result, value);
}

// Whether nothing is left to read (looked ahead, so a loop on it reads no
// empty line past the last).
void F_FileEof(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    RValue_SetReal(result, 0.0);
    if (!g_legacy || g_text[0].mode != TEXT_READ) return VM_ScriptError("File is not opened for reading.");
    const int c = getc(g_legacy);
    if (c == EOF) {
        RValue_SetReal(result, 1.0);
        return;
    }
    // The character read for the test is put back, so the next read starts with it.
    ungetc(c, g_legacy);
}

// The text with every line feed not preceded by a carriage return written as
// CR LF.
void WriteLegacyText(const char* text)
{
    for (const char* c = text; *c; ++c) {
        // Comparing with the start first keeps c[-1] inside the string. The text "a\nb\r\n" is
        // written as "a\r\nb\r\n".
        if (*c == '\n' && (c == text || c[-1] != '\r')) fputc('\r', g_legacy);
        fputc(*c, g_legacy);
    }
}

void F_FileWriteString(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = KQGS(args, 0);
    if (!LegacyWriting()) return;
    if (text) WriteLegacyText(text);
}

void F_FileWriteReal(RValue*, CInstance*, CInstance*, int, RValue* args)
{
    const double value = KQGR(args, 0);
    if (!LegacyWriting()) return;
    // At least ten characters wide with four decimals: 3.14159 becomes "3.1416" with four spaces
    // in front. The padding separates numbers as long as they are shorter than the field.
    fprintf(g_legacy, "%10.4f", value);
}

void F_FileWriteln(RValue*, CInstance*, CInstance*, int, RValue*)
{
    // Writes both characters itself, as it does not go through WriteLegacyText.
    if (LegacyWriting()) fputs("\r\n", g_legacy);
}

// ---------------------------------------------------------------------------
// HTTP: the rows are registered here, in the family's order, and run through
// the functions the HTTP client installs.

FileHttpFunctions g_http;

void CallHttp(BuiltinFn fn, RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // The function is looked up at the time of the call, so a client installed after registration
    // is used as well.
    if (fn) return fn(result, self, other, argc, args);
    RValue_SetReal(result, -1.0);  // no client: no request is made
}

void F_HttpPostString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    CallHttp(g_http.postString, result, self, other, argc, args);
}

void F_HttpGet(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    CallHttp(g_http.get, result, self, other, argc, args);
}

void F_HttpGetFile(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    CallHttp(g_http.getFile, result, self, other, argc, args);
}

void F_HttpRequest(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    CallHttp(g_http.request, result, self, other, argc, args);
}

// ---------------------------------------------------------------------------
// load_csv(file name): the grid index as a real, or -1; a non-string argument
// raises "load_csv - parameter should be a filename".

void F_LoadCSV(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue_SetReal(result, -1.0);
    // The count is tested first, as args[0] may be read just when there is an argument.
    if (argc < 1 || args[0].Kind() != VALUE_STRING) {
        VM_ScriptError("load_csv - parameter should be a filename");
        return;
    }
    RValue_SetReal(result, Support_LoadCSV(RValue_StringText(&args[0])));
}

// ---------------------------------------------------------------------------
// Registration, in the family's fixed order. A row with a group function
// stands for the rows that function registers (the JSON module keeps its
// own).

struct FileBuiltin {
    // Makes a row for one built-in, with group left null, which is how InitFileFunctions tells the
    // two kinds of row apart.
    constexpr FileBuiltin(const char* n, BuiltinFn f, BuiltinArity a) : name(n), function(f), argc(a), group(nullptr) {}
    // Makes a row from a registering function alone. Not being explicit, it lets the table hold
    // such a function in braces by itself.
    constexpr FileBuiltin(void (*g)()) : name(nullptr), function(nullptr), argc(0), group(g) {}
    const char* name;
    BuiltinFn function;
    BuiltinArity argc;  // the registered count and the counts read
    void (*group)();
};

// The order of the rows is the order of registration, so the place of the two group rows also
// decides where their built-ins come. New rows have to respect that.
const FileBuiltin kFileBuiltins[] = {
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadln, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteln, 1},
    {"file_open_read", F_FileOpenRead, 1},
    {"file_open_write", F_FileOpenWrite, 1},
    {"file_open_append", F_FileOpenAppend, 1},
    {"file_close", F_FileClose, 0},
    {"file_read_string", F_FileReadString, 0},
    {"file_read_real", F_FileReadReal, 0},
    {"file_readln", F_FileReadln, 0},
    {"file_eof", F_FileEof, 0},
    {"file_write_string", F_FileWriteString, 1},
    {"file_write_real", F_FileWriteReal, 1},
    {"file_writeln", F_FileWriteln, 0},
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"execute_program", F_ExecuteProgram, 3},
    {"execute_shell", F_ExecuteShell, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
    {Ini_RegisterFunctions},  // ini_open_from_string ... ini_section_delete
    {"http_post_string", F_HttpPostString, 2},
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_request", F_HttpRequest, 4},
    {JSON_RegisterFunctions},  // json_encode, json_decode
    {"zip_unzip", F_ZipUnzip, 2},
    {"load_csv", F_LoadCSV, 1},
};

constexpr int kFileRegistryFlag = 1;

}  // namespace

void InitFileFunctions()
{
    // Starts from empty tables: files still open are dropped without being written back.
    // File_CloseAll is the one that keeps their contents.
    ClearTables();
    FileFind_Close();
    for (const FileBuiltin& row : kFileBuiltins) {
        // A group row has a null name and function, so it must not reach Builtin_Register.
        if (row.group) row.group();
        else Builtin_Register(row.name, row.function, row.argc, kFileRegistryFlag);
    }
}

// Copies the whole set, replacing the functions installed before. A null member makes its request
// return -1.
void File_SetHttpFunctions(const FileHttpFunctions& functions) { g_http = functions; }

void File_CloseAll()
{
    for (int i = 1; i < kFileHandleCount; ++i) {
        if (g_bin[i].inUse) {
            // Closes with write-back, and a failure is logged under the stored name, so the name
            // is freed afterwards.
            CloseReporting(g_bin[i].file, g_bin[i].name);
            g_bin[i].file = nullptr;
            g_bin[i].inUse = 0;
        }
        // Outside the test, so that a name left in an entry not in use is freed too.
        FreeName(&g_bin[i].name);
    }
    for (int i = 1; i < kFileHandleCount; ++i) {
        if (g_text[i].mode != TEXT_FREE) {
            CloseReporting(g_text[i].file, g_text[i].name);
            g_text[i].file = nullptr;
            g_text[i].mode = TEXT_FREE;
        }
        FreeName(&g_text[i].name);
    }
    // Entry 0 was left out of the loop above, as its stream is held in g_legacy.
    CloseLegacy();
    FileFind_Close();
}
