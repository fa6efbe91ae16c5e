/*
 * Carries out the file, folder, search, process and unzip work that is asked for by name. A name
 * is first resolved to a path, in the save area or, for lookups and as a copy or unzip source,
 * also in the bundle; the Platform and LoadSave calls then act on that path. Three pieces of state
 * live between calls, in plain globals without a lock: the command-line words, the temporary
 * folder and the running search. Texts returned as char* are memory-manager copies for the caller
 * to free, while const char* results point into that state and last only until it is cleared.
 */
#include "IO/IO_FileSystem.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Code/Code_Console.h"
#include "File/Platform_Directory.h"
#include "File/Platform_File.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Process/Platform_Process.h"

namespace {

// Working buffers: any path the system takes fits.
constexpr size_t kWork = 4096;

// A copy of the text, empty for null.
char* CopyText(const char* text) { return Mem_CopyText(text ? text : ""); }

// ---------------------------------------------------------------------------
// A growable list of memory-manager texts.

struct TextList {
    // Slots below count hold texts the list owns; slots from count up to capacity are unset and
    // must not be read. There is no destructor, so whoever fills a list has to end it with
    // TextList_Clear.
    char** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Appends a copy of the given bytes, so the caller's text may go afterwards. On false the list
// keeps its earlier entries and can still be used and cleared.
bool TextList_Add(TextList* list, const char* text, size_t length)
{
    if (list->count == list->capacity) {
        // Doubling keeps the number of reallocations low: capacity runs 16, 32, 64 and so on.
        const int32_t capacity = list->capacity ? list->capacity * 2 : 16;
        // The new block goes into a local first, so that a failed reallocation does not overwrite
        // the list's only pointer to its items.
        auto* items = static_cast<char**>(MEM_REALLOC(list->items, sizeof(char*) * static_cast<size_t>(capacity)));
        if (!items) return false;
        list->items = items;
        list->capacity = capacity;
    }
    char* copy = Mem_CopyBytes(text, length);
    if (!copy) return false;
    // The count moves only once the copy exists, which is why readers of the list never meet a
    // null item.
    list->items[list->count++] = copy;
    return true;
}

bool TextList_Contains(const TextList* list, const char* text)
{
    for (int32_t i = 0; i < list->count; ++i) {
        if (strcmp(list->items[i], text) == 0) return true;
    }
    return false;
}

// Frees the texts, then the array, and resets the list to its empty state, so it may be filled
// again or cleared a second time.
void TextList_Clear(TextList* list)
{
    for (int32_t i = 0; i < list->count; ++i) MEM_FREE(list->items[i]);
    MEM_FREE(list->items);
    *list = TextList{};
}

// ---------------------------------------------------------------------------
// Path texts

// The last "/" or "\" of the path, or null.
const char* LastSeparator(const char* path)
{
    const char* last = nullptr;
    for (const char* c = path; *c; ++c) {
        if (*c == '/' || *c == '\\') last = c;
    }
    return last;
}

// The path of an existing file or folder: in the save area when it is there,
// else in the bundle. False (out empty) when neither has it.
bool ResolveExistingEntry(const char* name, char* out, size_t size)
{
    // The save area comes first, so a file there hides one of the same name in the bundle. Both
    // attempts write to the same out buffer; the second simply overwrites the path that led
    // nowhere.
    if (name && LoadSave_SaveFilename(out, size, name) && Platform_GetFileAttributes(out, nullptr)) return true;
    if (name && LoadSave_BundleFilename(out, size, name) && Platform_GetFileAttributes(out, nullptr)) return true;
    out[0] = '\0';
    return false;
}

// The real path of a folder, without a trailing "/"; false when it has none.
bool RealFolder(const char* path, char* out, size_t size)
{
    if (!Platform_RealPath(path, out, size)) return false;
    const size_t length = strlen(out);
    // The root "/" has length 1 and stays whole; stripping it would leave an empty path.
    if (length > 1 && out[length - 1] == '/') out[length - 1] = '\0';
    return true;
}

// ---------------------------------------------------------------------------
// Command-line words

TextList g_arguments;

// ---------------------------------------------------------------------------
// The temporary folder

char g_tempDirectory[kWork];
// True exactly while g_tempDirectory names a folder made here; the path may be used only then.
bool g_tempMade = false;

// ---------------------------------------------------------------------------
// Searches

TextList g_findResults;
// Index of the result FileFind_Next hands out next; FileFind_Start has already returned item 0
// when it sets this to 1.
int32_t g_findNext = 0;
bool g_findRunning = false;

// What FindVisit needs for each name. The pattern is borrowed from the resolved path FindIn was
// given, so it must not be kept beyond that call.
struct FindContext {
    const char* pattern;
    uint32_t attributes;
};

// Drops the two dot entries and names already found. The second check is what makes a file present
// in both the save area and the bundle appear once; the comparison is by exact bytes, so names
// differing in case count as two.
void FileFind_AddResult(const char* name)
{
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return;
    if (TextList_Contains(&g_findResults, name)) return;
    TextList_Add(&g_findResults, name, strlen(name));
}

// Directory-listing callback: applies the pattern and the attribute filter to one entry, and
// passes what remains to FileFind_AddResult.
void FindVisit(const char* name, uint32_t bits, void* user)
{
    const auto* context = static_cast<const FindContext*>(user);
    if (!(bits & kFileAttrFolder) && Platform_IsPartialWriteName(name)) return;  // a write under way
    if (!Platform_WildcardMatch(context->pattern, name)) return;
    const uint32_t wanted = context->attributes;
    // Folders are listed only when the folder bit is asked for. Files are filtered only when some
    // other bit is asked for, and then one shared bit is enough. So attributes 0 gives all
    // matching files and no folders, and the folder bit alone gives folders as well as all
    // matching files.
    if (bits & kFileAttrFolder) {
        if (!(wanted & kFileAttrFolder)) return;
    } else if ((wanted & ~kFileAttrFolder) != 0 && (bits & wanted & kFileAttrMask) == 0) {
        return;
    }
    FileFind_AddResult(name);
}

// Lists the names in the folder of a resolved pattern that match its last
// component.
void FindIn(const char* resolvedPattern, uint32_t attributes)
{
    if (!*resolvedPattern) return;
    const char* slash = strrchr(resolvedPattern, '/');
    // Without a separator there is no folder to list, and with nothing after it there is no
    // pattern, so "saves/" finds nothing.
    if (!slash || !slash[1]) return;
    char folder[kWork];
    const size_t length = slash == resolvedPattern ? 1 : static_cast<size_t>(slash - resolvedPattern);
    if (length >= sizeof folder) return;
    memcpy(folder, resolvedPattern, length);
    folder[length] = '\0';
    FindContext context{slash + 1, attributes};
    Platform_ListDirectory(folder, FindVisit, &context);
}

// Fills g_findResults from both places. Save-area names come first, and FileFind_AddResult skips
// them when the bundle repeats them.
void FileFind_First(const char* savePattern, const char* bundlePattern, int32_t attributes)
{
    const uint32_t bits = static_cast<uint32_t>(attributes);
    FindIn(savePattern, bits);
    FindIn(bundlePattern, bits);
}

// ---------------------------------------------------------------------------
// Zip archives

void DebugLine(const char* format, const char* text) __attribute__((format(printf, 1, 0)));
// Passes exactly one text, so the format must hold exactly one %s. The attribute on the
// declaration lets the compiler check the format strings, though not the argument.
void DebugLine(const char* format, const char* text) { Console_Debug()->Output(format, text); }

}  // namespace

// ---------------------------------------------------------------------------
// Paths and folders

bool File_DeleteDirectoryTree(const char* path) { return Platform_DeleteTree(path); }

// A path whose attributes cannot be read counts as no folder. For a missing path both this and
// File_Exists are false, so neither is the opposite of the other.
bool File_IsDirectory(const char* path)
{
    uint32_t bits = 0;
    return Platform_GetFileAttributes(path, &bits) && (bits & kFileAttrFolder);
}

bool File_Exists(const char* path)
{
    uint32_t bits = 0;
    return Platform_GetFileAttributes(path, &bits) && (bits & kFileAttrArchive);
}

// Keeps the final separator: "a/b.txt" gives "a/". A path without one gives an empty text, which
// File_FolderOfName takes as its sign to look the name up.
char* File_GetDirectory(const char* path)
{
    if (!path) return CopyText("");
    const char* last = LastSeparator(path);
    return Mem_CopyBytes(path, last ? static_cast<size_t>(last - path) + 1 : 0);
}

char* File_GetName(const char* path)
{
    if (!path) return CopyText("");
    const char* last = LastSeparator(path);
    return CopyText(last ? last + 1 : path);
}

// The dot is searched for only after the last separator, so "v1.2/readme" has no extension. The
// result includes the dot, as in ".txt", and runs from the last one: "a.tar.gz" gives ".gz".
char* File_GetExtension(const char* path)
{
    if (!path) return CopyText("");
    const char* last = LastSeparator(path);
    const char* dot = strrchr(last ? last + 1 : path, '.');
    return CopyText(dot ? dot : "");
}

char* File_GetDrive(const char*) { return CopyText(""); }

char* File_GetCurrentDirectory()
{
    char cwd[kWork];
    return CopyText(Platform_GetCurrentDirectory(cwd, sizeof cwd) ? cwd : "");
}

// Does nothing while the folder exists. After a failure g_tempMade stays false, so the next
// File_GetTempDirectory tries again.
void File_InitTempDirectory()
{
    if (g_tempMade) return;
    g_tempMade = Platform_MakeTempDirectory("runner-", g_tempDirectory, sizeof g_tempDirectory);
    if (!g_tempMade) {
        Console_Debug()->Output("Could not make a temporary folder\n");
        return;
    }
    // Game code writes and reads below temp_directory like below the save
    // area.
    FileWhitelist_Add(&SaveWhitelist, g_tempDirectory, true);
    // A fatal runtime error ends the process through exit(): the folder goes
    // then too.
    static bool atExit = false;
    // Registered once for the whole process, even when the folder is freed and made again; a
    // registration that failed is tried again with the next folder.
    if (!atExit) atExit = std::atexit(File_FreeTempDirectory) == 0;
}

// Makes the folder on first use and returns an empty text when that fails. The pointer is to the
// shared buffer, which File_FreeTempDirectory empties, so copy the path if it has to outlast the
// folder.
const char* File_GetTempDirectory()
{
    if (!g_tempMade) File_InitTempDirectory();
    return g_tempMade ? g_tempDirectory : "";
}

void File_FreeTempDirectory()
{
    if (!g_tempMade) return;
    // Cleared before the work, so the exit handler finds nothing to do when the folder was already
    // freed by hand.
    g_tempMade = false;
    // The path text is still needed here and for the deletion, so the buffer is emptied last.
    FileWhitelist_Remove(&SaveWhitelist, g_tempDirectory, true);
    // Platform_DeleteTree refuses a path that is no longer a folder (a link
    // put in its place is never followed).
    if (!Platform_DeleteTree(g_tempDirectory)) {
        Console_Debug()->Output("Could not clear the temporary folder %s\n", g_tempDirectory);
    }
    g_tempDirectory[0] = '\0';
}

char* File_AskForGameFile() { return nullptr; }

// ---------------------------------------------------------------------------
// Command-line words

void Runner_ClearArguments() { TextList_Clear(&g_arguments); }

// Stores a copy at the end of the list; a null word is ignored and takes up no index.
void Runner_NextArgument(const char* word)
{
    if (word) TextList_Add(&g_arguments, word, strlen(word));
}

int32_t Runner_ArgumentCount() { return g_arguments.count; }

// The text belongs to the list and lasts until Runner_ClearArguments. An index outside 0 to count
// - 1 gives null.
const char* Runner_GetArgument(int32_t index)
{
    return index >= 0 && index < g_arguments.count ? g_arguments.items[index] : nullptr;
}

// Calls fn once for each word, in order. Spaces and tabs separate words except inside double
// quotes, and the quotes themselves are dropped: -a "b c"d gives "-a" and "b cd". An empty pair of
// quotes gives an empty word, and a quote left open runs to the end of the text. The word sits in
// one reused buffer, so fn must copy what it wants to keep.
void Process_SplitArguments(const char* text, ArgumentWordFn fn, void* user)
{
    if (!text || !fn) return;
    const size_t length = strlen(text);
    // No word is longer than the whole text, so this one block with room for the terminator serves
    // them all.
    char* word = static_cast<char*>(MEM_ALLOC(length + 1));
    if (!word) return;
    const char* c = text;
    for (;;) {
        while (*c == ' ' || *c == '\t') ++c;
        if (!*c) break;
        size_t used = 0;
        bool quoted = false;
        for (; *c && (quoted || (*c != ' ' && *c != '\t')); ++c) {
            if (*c == '"') quoted = !quoted;
            else word[used++] = *c;
        }
        word[used] = '\0';
        fn(word, user);
    }
    MEM_FREE(word);
}

// ---------------------------------------------------------------------------
// Processes

namespace {

void AddWord(const char* word, void* user) { TextList_Add(static_cast<TextList*>(user), word, strlen(word)); }

}  // namespace

// Starts a program without a shell in between: the words are passed as split. Program "ls" with
// arguments "-l x" becomes the list "ls", "-l", "x", null. The result says whether the process
// started; its exit status is not reported, even when wait is set.
bool Process_Run(const char* program, const char* arguments, const char* folder, bool wait)
{
    if (!program || !*program) return false;
    TextList words;
    TextList_Add(&words, program, strlen(program));
    Process_SplitArguments(arguments, AddWord, &words);
    // One extra slot for the null that ends an argument list.
    auto* argv = static_cast<const char**>(MEM_ALLOC(sizeof(char*) * (static_cast<size_t>(words.count) + 1)));
    bool started = false;
    if (argv) {
        // The argument list borrows the texts of words, which is why words is cleared only after
        // the start.
        for (int32_t i = 0; i < words.count; ++i) argv[i] = words.items[i];
        argv[words.count] = nullptr;
        pid_t pid = -1;
        started = Platform_StartProcess(program, argv, folder, &pid) == 0;
        if (started && wait) Platform_WaitProcess(pid);
        MEM_FREE(argv);
    }
    TextList_Clear(&words);
    return started;
}

// Decides what may be opened and writes it to out: an openable URL unchanged, otherwise the path
// of an existing file or folder in the save area or bundle. On refusal out is an empty text,
// provided it has any room.
bool Process_ShellTarget(const char* file, char* out, size_t size)
{
    if (out && size > 0) out[0] = '\0';
    if (!file || !*file || !out || size == 0) return false;
    if (Platform_IsOpenableURL(file)) {
        // The length must stay below size to leave room for the terminator; an address that does
        // not fit is refused, not cut.
        if (strlen(file) >= size) return false;
        memcpy(out, file, strlen(file) + 1);
        return true;
    }
    // Any other address ("file:", "javascript:" ...) is refused: a scheme is
    // a letter followed by letters, digits, "+", "-" or ".", then ":".
    const char* c = file;
    if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')) {
        while ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '+' ||
               *c == '-' || *c == '.') {
            ++c;
        }
        // A drive letter looks like a one-letter scheme, so "C:\a.txt" is refused here. In "my
        // file:1" the scan stops at the space, so the name goes on to the lookup.
        if (*c == ':') return false;
    }
    return ResolveExistingEntry(file, out, size);
}

// Only the target is used; the arguments and the folder are ignored.
bool Process_Shell(const char* target, const char*, const char*) { return Platform_OpenWithDesktop(target); }

// ---------------------------------------------------------------------------
// Zip archives

bool Unzip_EntryNameAllowed(const char* name)
{
    if (!name || !*name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    // Catches drive forms such as "C:x", which start with neither separator.
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') return false;
    const char* part = name;
    // The terminator is treated like a separator, so the last component is checked too. "a/../b"
    // and "a/.." are refused, while "a..b" and "..." pass because only a component of exactly two
    // dots counts.
    for (const char* c = name;; ++c) {
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (c - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (!*c) break;
            part = c + 1;
        }
    }
    return true;
}

// Unpacks entry by entry through memory. A refused, unreadable or unwritable entry is skipped and
// the rest goes on. The folder must not be null; File_UnzipNames passes one already resolved.
int32_t Command_Unzip(const char* archive, const char* folder)
{
    int error = 0;
    zip_t* zip = archive && *archive ? zip_open(archive, ZIP_RDONLY, &error) : nullptr;
    if (!zip) {
        Console_Debug()->Output("Unable to open %s for decompression\n", archive ? archive : "");
        return 0;
    }
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    // Bytes of the entries read in full so far, by their unpacked size; an entry counts even when
    // writing it then fails.
    int64_t total = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        zip_stat_t st;
        zip_stat_init(&st);
        if (!name || zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            continue;
        }
        if (st.size == 0) continue;  // a folder or an empty file
        if (!Unzip_EntryNameAllowed(name)) {
            DebugLine("UNZIP: refusing the entry '%s': not a name inside the target folder\n", name);
            continue;
        }
        // Compared while still unsigned, before the cast below, so a huge stated size cannot turn
        // negative and slip past the limit.
        if (st.size > static_cast<zip_uint64_t>(kUnzipEntryLimit)) {
            DebugLine("UNZIP: refusing the entry '%s': larger than 256 MiB\n", name);
            continue;
        }
        const auto size = static_cast<int64_t>(st.size);
        // This ends the whole run, unlike the checks above: a smaller entry later in the archive
        // is not tried.
        if (total + size > kUnzipTotalLimit) {
            DebugLine("UNZIP: stopping before '%s': more than 1 GiB in all\n", name);
            break;
        }
        zip_file_t* entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        if (!entry) {
            DebugLine("UNZIP: Failed to read compressed file entry %s\n", name);
            continue;
        }
        auto* bytes = static_cast<char*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(size)));
        int64_t got = 0;
        bool failed = bytes == nullptr;
        while (!failed && got < size) {
            // One call may deliver less than asked for, so reading continues from got until size
            // bytes are there. A return of 0 or less ends the loop, and the check after it treats
            // the missing bytes as a failure.
            const zip_int64_t n = zip_fread(entry, bytes + got, static_cast<zip_uint64_t>(size - got));
            if (n < size - got) Console_Debug()->Output("read underflow detected\n");
            if (n < 0) failed = true;
            if (n <= 0) break;
            got += n;
        }
        zip_fclose(entry);
        if (failed || got < size) {
            DebugLine("UNZIP: Failed to read compressed file entry %s\n", name);
        } else {
            total += size;
            char target[kWork];
            const int n = snprintf(target, sizeof target, "%s/%s", folder, name);
            // A path too long for the buffer is reported as a write failure; the cut-off path is
            // never written to.
            if (n < 0 || static_cast<size_t>(n) >= sizeof target ||
                !LoadSave_WriteSaveFile(target, bytes, static_cast<size_t>(size))) {
                Console_Debug()->Output("UNZIP: Failed to write compressed file entry :o\n");
            }
        }
        MEM_FREE(bytes);
    }
    zip_close(zip);
    // The number of entries in the archive, including folders and skipped ones, not the number of
    // files written.
    return static_cast<int32_t>(entries);
}

// ---------------------------------------------------------------------------
// What the built-ins do

bool File_NameExists(const char* name)
{
    // The temporary file of a write under way is no file of the game's.
    const char* last = name ? LastSeparator(name) : nullptr;
    const bool partial = name && Platform_IsPartialWriteName(last ? last + 1 : name);
    return name && !partial && (LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name));
}

// Works in the save area only; a name that only the bundle has gives false.
bool File_DeleteName(const char* name) { return name && LoadSave_SaveFileExists(name) && LoadSave_DeleteSaveFile(name); }

// Both names are resolved in the save area, so a file found only in the bundle cannot be renamed.
bool File_RenameName(const char* from, const char* to)
{
    if (!from || !to || !LoadSave_SaveFileExists(from)) return false;
    char oldPath[kLoadSavePathSize];
    char newPath[kLoadSavePathSize];
    if (!LoadSave_SaveFilename(oldPath, sizeof oldPath, from)) return false;
    if (!LoadSave_SaveFilename(newPath, sizeof newPath, to)) return false;
    return Platform_RenameNoReplace(oldPath, newPath);
}

bool File_CopyName(const char* from, const char* to)
{
    char source[kLoadSavePathSize];
    char target[kLoadSavePathSize];
    // The save-area file wins over the bundle's. Both attempts fill the same buffer, so source
    // holds the path of whichever succeeded.
    const bool haveSource =
        from && ((LoadSave_SaveFilename(source, sizeof source, from) && LoadSave_FileExists(source)) ||
                 (LoadSave_BundleFilename(source, sizeof source, from) && LoadSave_FileExists(source)));
    if (!haveSource) {
        DebugLine("Unable to open source file %s\n", from ? from : "");
        return false;
    }
    // The target is always in the save area, and its folder is seen to before the copy, which
    // needs it to be there.
    if (!to || !LoadSave_SaveFilename(target, sizeof target, to) || !File_CreateDirectoryFor(target)) {
        DebugLine("Unable to open destination file %s\n", to ? to : "");
        return false;
    }
    switch (Platform_CopyFile(source, target)) {
    case PLATFORM_COPY_OK:
        return true;
    case PLATFORM_COPY_NO_SOURCE:
        DebugLine("Unable to open source file %s\n", from);
        break;
    case PLATFORM_COPY_NO_TARGET:
        DebugLine("Unable to open destination file %s\n", to);
        break;
    }
    return false;
}

bool File_FolderExists(const char* name)
{
    char path[kLoadSavePathSize];
    if (!name) return false;
    return (LoadSave_SaveFilename(path, sizeof path, name) && File_IsDirectory(path)) ||
           (LoadSave_BundleFilename(path, sizeof path, name) && File_IsDirectory(path));
}

bool File_CreateFolder(const char* name)
{
    char path[kLoadSavePathSize];
    return name && LoadSave_SaveFilename(path, sizeof path, name) && File_CreateDirectory(path);
}

bool File_DestroyFolder(const char* name)
{
    if (!name) return false;
    // "" and "." name the working directory, which is the save area itself.
    if (!*name || strcmp(name, ".") == 0 || strcmp(name, "./") == 0) {
        DebugLine("directory_destroy: refusing to delete '%s'\n", name);
        return false;
    }
    char path[kLoadSavePathSize];
    if (!LoadSave_SaveFilename(path, sizeof path, name) || !File_IsDirectory(path)) return false;
    // Never the save area itself, the game's folder, or a folder that holds
    // either (a whitelisted folder may lie above them).
    char real[kWork];
    char root[kWork];
    // The comparison below needs real paths, since a link or a different spelling could otherwise
    // hide that two folders are the same. A folder whose real path cannot be found is not deleted.
    if (!RealFolder(path, real, sizeof real)) return false;
    for (const char* keep : {LoadSave_GetSaveFolder(), LoadSave_GetGameFolder()}) {
        // With the save folder at /home/g/save, a target that resolves to /home/g is refused,
        // because deleting it would take the save folder along. A root that is unset or has no
        // real path is passed over.
        if (*keep && RealFolder(keep, root, sizeof root) && Platform_PathAfterFolder(root, real)) {
            DebugLine("directory_destroy: refusing to delete '%s'\n", name);
            return false;
        }
    }
    return File_DeleteDirectoryTree(path);
}

// Frees the result texts, so names returned by FileFind_Start or FileFind_Next must not be used
// after this.
void FileFind_Close()
{
    g_findRunning = false;
    g_findNext = 0;
    TextList_Clear(&g_findResults);
}

// Ends the search before it, then collects all matches at once; later changes in the folders do
// not show up in FileFind_Next. Only one search can run at a time.
const char* FileFind_Start(const char* pattern, int32_t attributes)
{
    FileFind_Close();
    char savePattern[kLoadSavePathSize];
    char bundlePattern[kLoadSavePathSize];
    // Left empty for a null or empty pattern, so FindIn returns at once and the search finds
    // nothing.
    savePattern[0] = bundlePattern[0] = '\0';
    if (pattern && *pattern) {
        LoadSave_SaveFilename(savePattern, sizeof savePattern, pattern);
        LoadSave_BundleFilename(bundlePattern, sizeof bundlePattern, pattern);
    }
    FileFind_First(savePattern, bundlePattern, attributes);
    if (g_findResults.count > 0) {
        g_findRunning = true;
        g_findNext = 1;
        return g_findResults.items[0];
    }
    return "";
}

// Returns an empty text once the results run out and on each further call; the list itself stays
// until FileFind_Close.
const char* FileFind_Next()
{
    if (g_findRunning && g_findNext < g_findResults.count) return g_findResults.items[g_findNext++];
    return "";
}

// A name found in neither place gives 0, so 0 alone does not tell a missing entry from one without
// attribute bits.
uint32_t File_NameAttributes(const char* name)
{
    char path[kLoadSavePathSize];
    uint32_t bits = 0;
    if (!ResolveExistingEntry(name, path, sizeof path) || !Platform_GetFileAttributes(path, &bits)) bits = 0;
    return bits & kFileAttrMask;
}

char* File_FolderOfName(const char* path, bool withSeparator)
{
    char* folder = File_GetDirectory(path);
    // A bare name such as "a.txt" has no folder part, so the folder where the file is actually
    // found is used, save area first. If it is found nowhere, the result stays empty.
    if (folder && !*folder) {
        MEM_FREE(folder);
        char found[kLoadSavePathSize];
        folder = ResolveExistingEntry(path, found, sizeof found) ? File_GetDirectory(found) : CopyText("");
    }
    if (!folder) return nullptr;
    const size_t length = strlen(folder);
    // A non-empty folder text ends in its separator, so dropping the last character turns "a/b/"
    // into "a/b". A lone "/" is kept.
    if (!withSeparator && length > 1) folder[length - 1] = '\0';
    return folder;
}

// The path must not be null; a null extension counts as empty and removes the old one. "a.png"
// with ".txt" gives "a.txt", but with "txt" it gives "atxt", while "a" with "txt" gives "a.txt".
char* File_ChangeExtension(const char* path, const char* ext)
{
    if (!ext) ext = "";
    // The extension is that of the name: a dot in a folder name is not one.
    // The new one replaces the old from its dot on as it is given (games
    // pass the dot); only a name without an extension gets a dot put in.
    const char* last = LastSeparator(path);
    const char* dot = strrchr(last ? last + 1 : path, '.');
    const size_t keep = dot ? static_cast<size_t>(dot - path) : strlen(path);
    const bool addDot = !dot && *ext && *ext != '.';
    const size_t extLength = strlen(ext);
    // The 2 covers a dot that may be put in and the terminator.
    auto* text = static_cast<char*>(MEM_ALLOC(keep + extLength + 2));
    if (!text) return nullptr;
    memcpy(text, path, keep);
    size_t at = keep;
    if (addDot) text[at++] = '.';
    memcpy(text + at, ext, extLength + 1);
    return text;
}

// Passes no working folder to Process_Run, and adds a debug line when the program cannot be
// started.
bool Process_Execute(const char* program, const char* arguments, bool wait)
{
    if (Process_Run(program, arguments, nullptr, wait)) return true;
    DebugLine("Cannot execute %s\n", program ? program : "");
    return false;
}

bool Process_ExecuteShell(const char* file, const char* arguments)
{
    if (!file) return false;
    char target[kLoadSavePathSize];
    // Only the target that this check wrote is opened, not the name as given.
    if (!Process_ShellTarget(file, target, sizeof target)) {
        DebugLine("execute_shell: refusing to open '%s': only http, https and mailto addresses and files of "
                  "the game or its save area are opened\n",
                  file);
        return false;
    }
    if (!Process_Shell(target, arguments, nullptr)) {
        DebugLine("Cannot execute %s\n", file);
        return false;
    }
    return true;
}

int32_t File_UnzipNames(const char* archive, const char* folder)
{
    char archivePath[kLoadSavePathSize];
    char folderPath[kLoadSavePathSize];
    archivePath[0] = '\0';
    if (archive) {
        // The save area when it has the archive, else the bundle when it has
        // it, else the save area.
        if (!(LoadSave_SaveFilename(archivePath, sizeof archivePath, archive) && LoadSave_FileExists(archivePath)) &&
            !(LoadSave_BundleFilename(archivePath, sizeof archivePath, archive) && LoadSave_FileExists(archivePath))) {
            // Reached when neither place has the archive. The bundle attempt has used the buffer,
            // so the save-area path is put back for Command_Unzip to try and to name in its
            // message.
            LoadSave_SaveFilename(archivePath, sizeof archivePath, archive);
        }
    }
    // Files are unpacked only below a folder that resolves in the save area. A null archive gets
    // past this check with an empty path, and Command_Unzip then returns 0.
    if (!folder || !LoadSave_SaveFilename(folderPath, sizeof folderPath, folder)) {
        DebugLine("UNZIP: the target folder '%s' is not in the save area\n", folder ? folder : "");
        return 0;
    }
    return Command_Unzip(archivePath, folderPath);
}
