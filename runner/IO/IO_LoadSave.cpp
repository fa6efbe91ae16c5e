/*
 * Turns names into full paths inside the save folder or the game folder, and moves whole files
 * between disk and memory. A resolver makes the name full, replaces the folder that holds it with
 * the root, and then checks letter case and the real path; the reads and writes by name start with
 * one of the two resolvers. LoadSave_FOpen loads a file into a buffer, the other LoadSave_F
 * functions work at that buffer's position, and LoadSave_FClose resolves the kept name and writes
 * the buffer out. The whitelists admit paths that fall outside the roots.
 */
#include "IO/IO_LoadSave.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "File/Platform_Directory.h"
#include "File/Platform_File.h"
#include "Memory/Memory_Manager.h"

FileWhitelistEntry* BundleWhitelist = nullptr;
FileWhitelistEntry* SaveWhitelist = nullptr;

namespace {

// Working buffers: any path the system takes fits.
constexpr size_t kWork = 4096;

// Refuses a text that does not fit instead of cutting it, since a cut path could name another
// file. The terminator needs a byte too: four characters do not fit in size 4.
bool CopyOut(const char* text, char* out, size_t size)
{
    if (!out || size == 0) return false;
    const size_t length = strlen(text);
    if (length >= size) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, text, length + 1);
    return true;
}

// folder (ending with "/") followed by rest; false when it does not fit.
bool JoinInto(char* out, size_t size, const char* folder, const char* rest)
{
    const size_t a = strlen(folder);
    const size_t b = strlen(rest);
    if (a + b >= size) return false;
    memcpy(out, folder, a);
    memcpy(out + a, rest, b + 1);
    // The folder itself: no trailing "/" (except the root).
    if (b == 0 && a > 1 && out[a - 1] == '/') out[a - 1] = '\0';
    return true;
}

// The name as a full path against the current directory (the root "/" when
// the system cannot report it). relative: the name was not absolute.
struct FullName {
    char path[kWork];
    char cwd[kWork];
    bool relative;
};

// The caller may read cwd and relative only after a true result, because a null or empty name
// returns before they are set. A leading "\" counts as absolute, as it reads as "/".
bool MakeFull(const char* name, FullName* full)
{
    full->path[0] = '\0';
    if (!name || !*name) return false;
    if (!Platform_GetCurrentDirectory(full->cwd, sizeof full->cwd)) strcpy(full->cwd, "/");
    full->relative = name[0] != '/' && name[0] != '\\';
    return Platform_NormalisePath(full->cwd, name, full->path, sizeof full->path);
}

// The part of the full path after the nearest of the working directory and
// the current directory that holds it; null when neither does. An absolute
// name counts as below the current directory only when that is not the
// system's root (where every absolute path would be).
const char* AfterNearestFolder(const FullName& full)
{
    const char* wd = LoadSave_GetWorkingDirectory();
    const char* afterWd = *wd ? Platform_PathAfterFolder(full.path, wd) : nullptr;
    const bool cwdCounts = full.relative || strcmp(full.cwd, "/") != 0;
    const char* afterCwd = cwdCounts ? Platform_PathAfterFolder(full.path, full.cwd) : nullptr;
    // Both pointers lie in full.path, so the later one has the longer folder before it. For
    // "/h/u/s/a.txt" with working directory "/h/u/s/" and current directory "/h", the rests are
    // "a.txt" and "u/s/a.txt", and "a.txt" wins.
    if (afterWd && afterCwd) return afterWd > afterCwd ? afterWd : afterCwd;  // the longer folder
    return afterWd ? afterWd : afterCwd;
}

// A path in a root: matched without regard to case where it does not exist as
// given, and refused when its real path leaves the root's real path.
bool FinishInRoot(const char* candidate, const char* root, char* out, size_t size)
{
    char fixed[kWork];
    char real[kWork];
    char realRoot[kWork];
    if (!Platform_FindNoCase(root, candidate, fixed, sizeof fixed)) return false;
    if (!Platform_RealPath(fixed, real, sizeof real)) return false;
    // The root is resolved as well, because it may itself be reached through a link; the real path
    // of a file in it would then not begin with the root as written.
    if (!Platform_RealPath(root, realRoot, sizeof realRoot)) return false;
    if (!Platform_PathAfterFolder(real, realRoot)) return false;
    return CopyOut(fixed, out, size);
}

// Compares the path text only and ignores the whitelist. LoadSave_FOpen uses it to choose which
// root to read first.
bool NameInSaveFolder(const char* name)
{
    FullName full;
    const char* save = LoadSave_GetSaveFolder();
    return *save && MakeFull(name, &full) && Platform_PathAfterFolder(full.path, save) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Roots

const char* LoadSave_GetGameFolder() { return Platform_GetGameFolder(); }

const char* LoadSave_GetSaveFolder()
{
    // The folder last announced. It makes the message and the clean-up below run once per folder,
    // although this function is called on each resolution of a save name.
    static char logged[kWork];
    const char* folder = Platform_GetSaveFolder();
    if (*folder && strcmp(folder, logged) != 0) {
        Console_Progress()->Output("SavePrePend = %s\n", folder);
        CopyOut(folder, logged, sizeof logged);
        // What a write cut short by the end of an earlier run left behind.
        const int32_t removed = Platform_RemoveStalePartialWrites(folder, kLoadSaveStalePartialAge);
        if (removed > 0) Console_Debug()->Output("Removed %d unfinished save files\n", removed);
    }
    return folder;
}

// Resolution depends on these two being the same text: a name built from the working directory is
// then already below the save folder.
const char* LoadSave_GetWorkingDirectory() { return LoadSave_GetSaveFolder(); }

// ---------------------------------------------------------------------------
// Whitelists

const char* FileWhitelist_Add(FileWhitelistEntry** list, const char* path, bool folder)
{
    char full[kWork];
    // With no base folder given, a relative path cannot be made full and is refused.
    if (!list || !Platform_NormalisePath(nullptr, path, full, sizeof full)) return nullptr;
    auto* entry = static_cast<FileWhitelistEntry*>(MEM_ALLOC(sizeof(FileWhitelistEntry)));
    if (!entry) return nullptr;
    // The entry owns this copy. The list is changed only after both allocations succeed, so a
    // failure leaves it as it was. The returned pointer is this same copy and dies with the entry
    // in FileWhitelist_Remove or FileWhitelist_Clear.
    entry->path = Mem_CopyText(full);
    if (!entry->path) {
        MEM_FREE(entry);
        return nullptr;
    }
    entry->folder = folder ? 1 : 0;
    entry->next = *list;
    *list = entry;
    return entry->path;
}

bool FileWhitelist_Contains(const FileWhitelistEntry* list, const char* path)
{
    char full[kWork];
    if (!Platform_NormalisePath(nullptr, path, full, sizeof full)) return false;
    for (const FileWhitelistEntry* e = list; e; e = e->next) {
        if (e->folder && Platform_PathAfterFolder(full, e->path)) return true;
    }
    return false;
}

bool FileWhitelist_Allows(const FileWhitelistEntry* list, const char* path)
{
    char full[kWork];
    if (!Platform_NormalisePath(nullptr, path, full, sizeof full)) return false;
    for (const FileWhitelistEntry* e = list; e; e = e->next) {
        if (e->folder ? Platform_PathAfterFolder(full, e->path) != nullptr : Platform_TextEqualNoCase(full, e->path)) {
            return true;
        }
    }
    return false;
}

bool FileWhitelist_Remove(FileWhitelistEntry** list, const char* path, bool folder)
{
    char full[kWork];
    if (!list || !Platform_NormalisePath(nullptr, path, full, sizeof full)) return false;
    // link is the address of the pointer that leads to the entry, either the list head or the
    // previous entry's next, so the first entry needs no special case.
    for (FileWhitelistEntry** link = list; *link; link = &(*link)->next) {
        FileWhitelistEntry* e = *link;
        // Letter case counts here, unlike for file entries in FileWhitelist_Allows: an entry
        // "/a/B.txt" allows "/a/b.txt" but is removed only as "/a/B.txt".
        if ((e->folder != 0) != folder || strcmp(e->path, full) != 0) continue;
        *link = e->next;
        MEM_FREE(e->path);
        MEM_FREE(e);
        return true;
    }
    return false;
}

void FileWhitelist_Clear(FileWhitelistEntry** list)
{
    if (!list) return;
    // The head moves on before the entry is freed, because next is stored in that entry.
    while (FileWhitelistEntry* e = *list) {
        *list = e->next;
        MEM_FREE(e->path);
        MEM_FREE(e);
    }
}

// ---------------------------------------------------------------------------
// Resolution

bool LoadSave_BundleFilename(char* out, size_t size, const char* name)
{
    // Cleared first, so that each refusal below leaves the empty text.
    if (out && size > 0) out[0] = '\0';
    FullName full;
    if (!MakeFull(name, &full)) return false;
    const char* game = LoadSave_GetGameFolder();
    char candidate[kWork];
    // Tested before the nearest folder. With game folder "/g/" and current directory "/g/sub", the
    // name "a.txt" stays "/g/sub/a.txt"; the branch below would make it "/g/a.txt".
    if (Platform_PathAfterFolder(full.path, game)) {
        strcpy(candidate, full.path);
    } else if (const char* rest = AfterNearestFolder(full)) {
        // With current directory "/home/u" and game folder "/g/", "data/a.txt" becomes
        // "/home/u/data/a.txt", the rest is "data/a.txt", and the candidate is "/g/data/a.txt".
        if (!JoinInto(candidate, sizeof candidate, game, rest)) return false;
    } else if (FileWhitelist_Allows(BundleWhitelist, full.path)) {
        // Used as it is: the letter case lookup and the real path check belong to roots only.
        return CopyOut(full.path, out, size);
    } else {
        return false;
    }
    return FinishInRoot(candidate, game, out, size);
}

bool LoadSave_SaveFilename(char* out, size_t size, const char* name)
{
    if (out && size > 0) out[0] = '\0';
    // An empty name is refused without a message, whereas a name that cannot be made full is
    // reported.
    if (!name || !*name) return false;
    FullName full;
    if (!MakeFull(name, &full)) {
        Console_Debug()->Output("Error! not allowing save with filename '%s'\n", name);
        return false;
    }
    // Looked up early because it serves twice: as the way through for a path outside the save
    // area, and for the redirect warning at the end.
    const bool whitelisted = FileWhitelist_Allows(SaveWhitelist, full.path);
    const char* save = LoadSave_GetSaveFolder();
    char candidate[kWork];
    bool inRoot = false;
    // Without a save folder inRoot stays false, and only a whitelisted path gets through.
    if (*save) {
        if (Platform_PathAfterFolder(full.path, save)) {
            strcpy(candidate, full.path);
            inRoot = true;
        } else if (const char* rest = AfterNearestFolder(full)) {
            inRoot = JoinInto(candidate, sizeof candidate, save, rest);
        }
    }
    if (!inRoot) {
        // Reached only when no folder held the name. A whitelisted path below the current
        // directory has already been given a place in the save folder, so it is redirected and not
        // used as it is.
        if (whitelisted) return CopyOut(full.path, out, size);
        Console_Debug()->Output("Error! not allowing save with filename '%s'\n", full.path);
        return false;
    }
    if (!FinishInRoot(candidate, save, out, size)) {
        Console_Debug()->Output("Error! not allowing save with filename '%s'\n", candidate);
        return false;
    }
    // The texts also differ when only the letter case was changed by the lookup.
    if (whitelisted && strcmp(out, full.path) != 0) {
        Console_Debug()->Output("Warning! Save location - redirected to: '%s'\n", out);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Whole files

bool LoadSave_FileExists(const char* path)
{
    const int fd = Platform_OpenForRead(path, nullptr);
    if (fd < 0) return false;
    Platform_CloseFile(fd);
    return true;
}

bool LoadSave_BundleFileExists(const char* name)
{
    char path[kLoadSavePathSize];
    return LoadSave_BundleFilename(path, sizeof path, name) && LoadSave_FileExists(path);
}

bool LoadSave_SaveFileExists(const char* name)
{
    char path[kLoadSavePathSize];
    return LoadSave_SaveFilename(path, sizeof path, name) && LoadSave_FileExists(path);
}

void* LoadSave_ReadWholeFile(const char* path, int32_t* size)
{
    if (size) *size = 0;
    int64_t length = 0;
    const int fd = Platform_OpenForRead(path, &length);
    if (fd < 0) return nullptr;
    // Sizes are passed on as int32_t, so a file of 2147483647 bytes or more is refused before
    // anything is allocated.
    if (length >= INT32_MAX) {
        Platform_CloseFile(fd);
        return nullptr;
    }
    // One byte for an empty file, so that a null result means failure and nothing else.
    void* block = MEM_ALLOC(length > 0 ? static_cast<size_t>(length) : 1);
    // A failed allocation is turned into -1 here, so both failures leave through the same path
    // after the file is closed.
    const int64_t got = block ? Platform_ReadAll(fd, block, static_cast<size_t>(length)) : -1;
    Platform_CloseFile(fd);
    if (got < 0) {
        MEM_FREE(block);
        return nullptr;
    }
    // The bytes read, not the length found on opening, which may differ if the file changed in
    // between.
    if (size) *size = static_cast<int32_t>(got);
    return block;
}

void* LoadSave_ReadBundleFile(const char* name, int32_t* size)
{
    if (size) *size = 0;
    char path[kLoadSavePathSize];
    return LoadSave_BundleFilename(path, sizeof path, name) ? LoadSave_ReadWholeFile(path, size) : nullptr;
}

void* LoadSave_ReadSaveFile(const char* name, int32_t* size)
{
    if (size) *size = 0;
    char path[kLoadSavePathSize];
    return LoadSave_SaveFilename(path, sizeof path, name) ? LoadSave_ReadWholeFile(path, size) : nullptr;
}

bool LoadSave_ReadFileForStream(const char* name, uint8_t** data, int64_t* size)
{
    *data = nullptr;
    *size = 0;
    int32_t length = 0;
    void* block = LoadSave_ReadSaveFile(name, &length);
    // Only tried when the save area gave nothing, so a saved file hides the bundled one of the
    // same name.
    if (!block) block = LoadSave_ReadBundleFile(name, &length);
    if (!block) return false;
    // An empty file still counts as found: its one-byte block is freed, *data stays null and the
    // result is true.
    if (length == 0) {
        MEM_FREE(block);
        return true;
    }
    *data = static_cast<uint8_t*>(block);
    *size = length;
    return true;
}

bool LoadSave_WriteSaveFile(const char* name, const void* bytes, size_t count)
{
    char path[kLoadSavePathSize];
    if (!LoadSave_SaveFilename(path, sizeof path, name)) return false;  // the resolver said why
    // Must come before the write, because the temporary file is made in the same folder as the
    // target.
    if (!File_CreateDirectoryFor(path)) {
        Console_Debug()->Output("Error! could not make the folder of '%s': %s\n", path, strerror(errno));
        return false;
    }
    if (!Platform_WriteFileAtomic(path, bytes, count)) {
        Console_Debug()->Output("Error! could not write '%s': %s\n", path, strerror(errno));
        return false;
    }
    return true;
}

bool LoadSave_DeleteSaveFile(const char* name)
{
    char path[kLoadSavePathSize];
    return LoadSave_SaveFilename(path, sizeof path, name) && Platform_DeleteFile(path);
}

FILE* LoadSave_OpenFile(const char* path, const char* mode) { return Platform_OpenFile(path, mode); }

bool File_CreateDirectory(const char* path)
{
    if (!path || !*path) return false;
    char folder[kWork];
    if (!CopyOut(path, folder, sizeof folder)) return false;
    // Works on the local copy, as the caller's text is const.
    for (char* c = folder; *c; ++c) {
        if (*c == '\\') *c = '/';
    }
    const size_t length = strlen(folder);
    // The length test keeps the root "/" from becoming an empty path.
    if (length > 1 && folder[length - 1] == '/') folder[length - 1] = '\0';
    return Platform_MakeDirectories(folder);
}

bool File_CreateDirectoryFor(const char* filePath)
{
    if (!filePath) return true;
    const char* slash = strrchr(filePath, '/');
    const char* backslash = strrchr(filePath, '\\');
    // Takes whichever separator comes last, so a path that mixes both kinds is cut at its real
    // last component.
    if (!slash || (backslash && backslash > slash)) slash = backslash;
    // A separator at the very start means the file lies in the root, which needs no making.
    if (!slash || slash == filePath) return true;
    const size_t length = static_cast<size_t>(slash - filePath);
    if (length >= kWork) return false;
    char folder[kWork];
    memcpy(folder, filePath, length);
    folder[length] = '\0';
    return File_CreateDirectory(folder);
}

// ---------------------------------------------------------------------------
// LOADSAVE_FILE

LOADSAVE_FILE* LoadSave_FOpen(const char* name, const char* mode)
{
    if (!name || !mode) return nullptr;
    // The letters are looked for anywhere in the mode, so their order does not matter. "r+" reads
    // and writes, and starts empty if no file is found; "w+" also writes but does not read, so old
    // contents are dropped at close.
    const bool text = strchr(mode, 't') != nullptr;
    const bool append = strchr(mode, 'a') != nullptr;
    const bool reads = append || strchr(mode, 'r') != nullptr;
    const bool writes = append || strchr(mode, 'w') != nullptr || strchr(mode, '+') != nullptr;

    Buffer_Standard* buffer = nullptr;
    if (reads) {
        int32_t size = 0;
        void* data = nullptr;
        // Each root is tried at most once. Reading "a.ini" in a "+" or append mode may therefore
        // load the bundled file, while LoadSave_FClose puts the changed copy in the save area.
        const bool saveFirst = NameInSaveFolder(name);
        if (saveFirst) data = LoadSave_ReadSaveFile(name, &size);
        if (!data) data = LoadSave_ReadBundleFile(name, &size);
        if (!data && !saveFirst) data = LoadSave_ReadSaveFile(name, &size);
        if (data) {
            // Once built, the buffer holds data, and deleting the buffer is the only release; data
            // is freed here only when the buffer could not be made.
            buffer = Mem_New<Buffer_Standard>(data, size, BUFFER_GROW, 1, true);
            if (!buffer) {
                MEM_FREE(data);
                return nullptr;
            }
            const auto* bytes = static_cast<const uint8_t*>(data);
            // Only the position moves past the mark. The three bytes stay in the buffer, so a
            // write-back keeps them, and a seek to 0 lands on them again.
            if (text && size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) buffer->Seek(0, 3);
        }
    }
    if (!buffer) {
        if (!writes) return nullptr;
        buffer = Mem_New<Buffer_Standard>(0, BUFFER_GROW, 1);
        if (!buffer) return nullptr;
    } else if (append) {
        // Zero bytes back from the end. This also overrides the position set after a byte-order
        // mark.
        buffer->Seek(2, 0);
    }

    auto* file = static_cast<LOADSAVE_FILE*>(MEM_ALLOC(sizeof(LOADSAVE_FILE)));
    if (!file) {
        buffer->Delete();
        return nullptr;
    }
    file->buffer = buffer;
    file->text = text ? 1 : 0;
    file->fileName = nullptr;
    file->write = 0;
    if (writes) {
        // Kept as the caller gave it, not as a resolved path, so a relative name is resolved
        // against the current directory at the time of closing.
        file->fileName = Mem_CopyText(name);
        file->write = 1;
    }
    return file;
}

bool LoadSave_FClose(LOADSAVE_FILE* file)
{
    if (!file) return false;
    bool ok = true;
    IBuffer* b = file->buffer;
    if (file->write && file->fileName) {
        // Writes the used bytes from the start of the buffer, wherever the position stands.
        ok = b && LoadSave_WriteSaveFile(file->fileName, b->m_data, static_cast<size_t>(b->m_usedSize));
    }
    if (file->fileName) MEM_FREE(file->fileName);
    if (b) b->Delete();
    MEM_FREE(file);
    return ok;
}

int LoadSave_FGetc(LOADSAVE_FILE* file)
{
    if (!file) return -1;
    IBuffer* b = file->buffer;
    const int32_t pos = b->m_position;
    const int result = pos >= 0 && pos < b->m_size ? b->m_data[pos] : -1;
    // The position moves on even past the end, but stops at INT32_MAX, where adding one would
    // overflow.
    if (pos < INT32_MAX) b->m_position = pos + 1;
    return result;
}

int32_t LoadSave_FRead(void* dest, int32_t size, int32_t count, LOADSAVE_FILE* file)
{
    if (!file) return 0;
    return file->buffer->ReadBytes(dest, size, count);
}

int32_t LoadSave_FReadReal(LOADSAVE_FILE* file, double* out)
{
    // Set first, so that each early return leaves 0.
    if (out) *out = 0.0;
    if (!file) return 0;
    IBuffer* b = file->buffer;
    while (b->m_position >= 0 && b->m_position < b->m_size && isspace(b->m_data[b->m_position])) ++b->m_position;
    // The white space skipped above stays skipped even when no number follows.
    if (b->m_position < 0 || b->m_position >= b->m_size) return 0;

    // The buffer has no terminating zero: strtod reads a copy of the run of
    // characters up to the next white space.
    const uint8_t* start = b->m_data + b->m_position;
    size_t span = 0;
    const size_t left = static_cast<size_t>(b->m_size - b->m_position);
    while (span < left && start[span] != 0 && !isspace(start[span])) ++span;
    char local[256];
    // Up to 255 characters fit in local together with the terminator; a longer run goes to the
    // heap.
    char* copy = span < sizeof local ? local : static_cast<char*>(MEM_ALLOC_NOCLEAR(span + 1));
    if (!copy) return 0;
    memcpy(copy, start, span);
    copy[span] = '\0';
    char* end = copy;
    const double value = strtod(copy, &end);
    // Taken before the copy is freed, since end points into it. For "12.5abc 7" the run is
    // "12.5abc", strtod stops after "12.5", used is 4 and the position is left at "a". A second
    // call then finds no number and returns 0.
    const auto used = static_cast<int32_t>(end - copy);
    if (copy != local) MEM_FREE(copy);
    if (used > 0) {
        if (out) *out = value;
        b->m_position += used;
    }
    return used;
}

int32_t LoadSave_FSeek(LOADSAVE_FILE* file, int32_t offset, int origin)
{
    if (!file) return 0;
    if (origin >= 0 && origin <= 2) return file->buffer->Seek(origin, offset);
    return file->buffer->m_position;
}

int32_t LoadSave_FTell(LOADSAVE_FILE* file) { return file ? file->buffer->m_position : 0; }

// Converts line feeds whether or not the handle was opened in text mode. The result counts the
// carriage returns added, so it can exceed the length of the text.
int32_t LoadSave_FWrite(LOADSAVE_FILE* file, const char* text)
{
    if (!file || !text || !*text) return 0;
    const size_t length = strlen(text);
    // A line feed at the start follows whatever the file holds before the
    // position: a CR written by the call before makes a CR LF already.
    const IBuffer* buffer = file->buffer;
    // The position may stand past the end after LoadSave_FGetc or a seek, so it is checked before
    // the byte in front of it is read.
    const bool afterCr = buffer->m_position > 0 && buffer->m_position <= buffer->m_size &&
                         buffer->m_data[buffer->m_position - 1] == '\r';
    // Both loops below use this one test, so the bytes written match the space counted. "a\nb\r\n"
    // has 5 characters and one bare line feed, at index 1; total is 6 and the result is
    // "a\r\nb\r\n".
    auto bareAt = [&](size_t i) { return text[i] == '\n' && (i == 0 ? !afterCr : text[i - 1] != '\r'); };
    size_t bare = 0;
    for (size_t i = 0; i < length; ++i) bare += bareAt(i);
    const size_t total = length + bare;
    // The buffer takes its count as int32_t, so a longer text is refused whole.
    if (total > INT32_MAX) return 0;
    if (bare == 0) return file->buffer->WriteBytes(text, 1, static_cast<int32_t>(length));
    auto* converted = static_cast<char*>(MEM_ALLOC_NOCLEAR(total));
    if (!converted) return 0;
    size_t j = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bareAt(i)) converted[j++] = '\r';
        converted[j++] = text[i];
    }
    const int32_t written = file->buffer->WriteBytes(converted, 1, static_cast<int32_t>(total));
    MEM_FREE(converted);
    return written;
}

int32_t LoadSave_FWriteBytes(const void* bytes, int32_t size, int32_t count, LOADSAVE_FILE* file)
{
    if (!file) return 0;
    return file->buffer->WriteBytes(bytes, size, count);
}

bool LoadSave_FEof(LOADSAVE_FILE* file)
{
    // A null handle counts as ended, so a loop that reads until the end stops at once.
    return !file || file->buffer->m_position >= file->buffer->m_size;
}

bool LoadSave_FEoln(LOADSAVE_FILE* file)
{
    // Comes first because it covers a null handle and a position past the data, either of which
    // would make the read below invalid.
    if (LoadSave_FEof(file)) return true;
    const uint8_t c = file->buffer->m_data[file->buffer->m_position];
    return c == '\r' || c == '\n';
}
