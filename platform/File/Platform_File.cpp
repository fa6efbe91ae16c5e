/*
 * Keeps the program path, game folder and save folder in file-level strings, each computed on
 * first request and handed out as a pointer into that string, so a later setter or reset can leave
 * an earlier pointer stale. The path text helpers fold and compare names without those caches, and
 * the folder getters build on them before resolving links with the system. Results for callers'
 * buffers go through one copy helper that refuses instead of cutting short. Writing runs through
 * PlatformAtomicWriter in the order Begin, Write, Commit, with Abandon as the clean-up for each
 * way out. Descriptors are opened close-on-exec, so programs the process starts do not inherit
 * them.
 */
#include "File/Platform_File.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char kDefaultSaveFolderName[] = "Pyrel";

std::string g_exePath;
// Set even when the read fails: an empty g_exePath is then the kept answer and is not tried again.
bool g_exePathRead = false;
std::string g_gameFile;
std::string g_gameFolder;
bool g_gameFolderKnown = false;
std::string g_saveFolderName = kDefaultSaveFolderName;
std::string g_saveFolder;
// Kept apart from the text because "" is a valid kept result, meaning that no save folder could be
// found.
bool g_saveFolderKnown = false;
std::string g_saveFolderOverride;  // a game change's save folder; "" computes it
PlatformWriteFn g_write = nullptr;

// Needs room for the terminator as well: a text of 4 bytes fits a buffer of 5, not of 4. A text
// that does not fit leaves "" and never a shortened path, which could name a different file.
bool CopyOut(const std::string& text, char* out, size_t size)
{
    if (!out || size == 0) return false;
    if (text.size() >= size) {
        out[0] = '\0';
        return false;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Uses lstat, so a symbolic link counts as existing even when its target is missing.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// "/a/b" + "c" -> "/a/b/c"; "/" + "c" -> "/c".
std::string Join(const std::string& folder, std::string_view name)
{
    std::string out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The folder part of a full path ("/a/b/c" -> "/a/b", "/c" -> "/").
std::string DirName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Turns a failed normalisation into "", which cannot be mistaken for a path because a successful
// result has at least "/".
std::string Normalised(const char* base, const char* name)
{
    char out[PATH_MAX * 2];
    return Platform_NormalisePath(base, name, out, sizeof out) ? std::string(out) : std::string();
}

// Falls back to the folder as given when realpath fails, for example because the folder does not
// exist. realpath allocates its result here, so it has to be freed after the copy.
std::string Resolved(const std::string& folder)
{
    char* real = realpath(folder.c_str(), nullptr);
    if (!real) return folder;
    std::string out = real;
    free(real);
    return out;
}

std::string CurrentDirectory()
{
    char buffer[PATH_MAX * 2];
    return Platform_GetCurrentDirectory(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// One UTF-8 code point; a byte that starts no valid sequence stands for
// itself, moved out of the code point range so it equals only itself.
uint32_t NextCodePoint(const unsigned char*& p)
{
    // The lead byte gives the number of continuation bytes and its own low bits; each continuation
    // byte adds six more. 0xC3 0xA9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    const uint32_t b = *p;
    int extra = 0;
    uint32_t cp = b;
    if (b >= 0xF0 && b <= 0xF4) { extra = 3; cp = b & 0x07; }
    else if (b >= 0xE0) { extra = 2; cp = b & 0x0F; }
    else if (b >= 0xC2 && b < 0xE0) { extra = 1; cp = b & 0x1F; }
    else if (b >= 0x80) { ++p; return 0x110000 + b; }
    for (int i = 1; i <= extra; ++i) {
        // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
        // text stops here and the pointer never passes the terminator. Only the lead byte is
        // consumed, and the next call starts at the byte after it.
        if ((p[i] & 0xC0) != 0x80) { ++p; return 0x110000 + b; }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += 1 + extra;
    return cp;
}

// Maps a capital to its small letter and returns other code points unchanged. Each letter folds to
// exactly one letter, so pairs that need two, such as "ß" and "SS", stay different.
uint32_t FoldCase(uint32_t c)
{
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    // 0xD7 is the multiplication sign, which sits among the Latin-1 capitals but has no small
    // form.
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        // In this block capitals and small letters alternate, but the capital is the even code in
        // some runs and the odd one in others: 0x100 folds to 0x101, while 0x139 folds to 0x13A.
        // Codes between the runs, such as 0x130 and 0x138, stay as they are.
        const bool even = (c & 1) == 0;
        if (((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && even) return c + 1;
        if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !even) return c + 1;
        // The small form of this letter lies outside the block, in Latin-1, so the step of one
        // does not apply.
        if (c == 0x178) return 0xFF;
        return c;
    }
    // 0x3A2 is an unassigned gap in the Greek capitals.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}


// Continues after short writes until the whole count is out. On failure part of the bytes may
// already be in the file, which is why the caller has to give up the temporary file instead of
// trying again.
bool WriteAllTo(int fd, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t n = g_write ? g_write(fd, bytes, count) : write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that makes no progress would loop forever, so it is turned into an error with an
        // errno of its own.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// The umask call can only report the mask by replacing it, which would briefly affect files made
// by other threads; the status file gives it without that. The value there is octal, and strtol
// skips the blank space before it.
int Platform_Umask()
{
    FILE* f = fopen("/proc/self/status", "re");
    int mask = 022;
    if (!f) return mask;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "Umask:", 6) == 0) {
            mask = static_cast<int>(strtol(line + 6, nullptr, 8)) & 0777;
            break;
        }
    }
    fclose(f);
    return mask;
}

// ---------------------------------------------------------------------------
// Program, game and save folders

const char* Platform_GetExePath()
{
    if (!g_exePathRead) {
        g_exePathRead = true;
        std::vector<char> buffer(PATH_MAX);
        for (;;) {
            const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0) break;
            // readlink cuts a long path silently and adds no terminator. A result that fills the
            // buffer may therefore be cut, so the buffer is doubled and the link read again.
            if (static_cast<size_t>(n) < buffer.size()) {
                g_exePath.assign(buffer.data(), static_cast<size_t>(n));
                break;
            }
            buffer.resize(buffer.size() * 2);
        }
    }
    return g_exePath.c_str();
}

void Platform_SetGameFile(const char* path)
{
    g_gameFile.clear();
    if (path && *path) {
        // The path is made absolute at once, so a later change of the current directory does not
        // move the game file.
        const std::string cwd = CurrentDirectory();
        g_gameFile = Normalised(cwd.empty() ? "/" : cwd.c_str(), path);
    }
    g_gameFolderKnown = false;
}

const char* Platform_GetGameFile() { return g_gameFile.c_str(); }

const char* Platform_GetGameFolder()
{
    if (!g_gameFolderKnown) {
        std::string folder;
        // The call to Platform_GetExePath in the second case also fills g_exePath, so it has to
        // run before DirName reads that string.
        if (!g_gameFile.empty()) folder = DirName(g_gameFile);
        else if (*Platform_GetExePath()) folder = DirName(g_exePath);
        if (folder.empty()) folder = CurrentDirectory();
        if (folder.empty()) folder = "/";
        g_gameFolder = WithSlash(Resolved(folder));
        g_gameFolderKnown = true;
    }
    return g_gameFolder.c_str();
}

void Platform_SetSaveFolderName(const char* name)
{
    std::string clean = name ? name : "";
    // Separators are replaced before the special names are tested: "../x" becomes ".._x", one
    // harmless component, while ".." alone falls back to the default.
    for (char& c : clean) {
        if (c == '/' || c == '\\') c = '_';
    }
    if (clean.empty() || clean == "." || clean == "..") clean = kDefaultSaveFolderName;
    g_saveFolderName = clean;
    g_saveFolderKnown = false;
}

const char* Platform_GetSaveFolderName() { return g_saveFolderName.c_str(); }

const char* Platform_GetSaveFolder()
{
    if (g_saveFolderKnown) return g_saveFolder.c_str();
    // An override is the complete folder: neither the data folder nor g_saveFolderName is added to
    // it.
    if (!g_saveFolderOverride.empty()) {
        const std::string folder = Normalised("/", g_saveFolderOverride.c_str());
        g_saveFolder.clear();
        if (!folder.empty()) {
            // The folder is made before Resolved runs, since realpath only works on a path that
            // exists. The result is not checked: if the folder cannot be made, the unresolved path
            // is still kept and returned.
            Platform_MakeDirectories(folder.c_str(), 0700);
            g_saveFolder = WithSlash(Resolved(folder));
        }
        g_saveFolderKnown = true;
        return g_saveFolder.c_str();
    }
    std::string base;
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        std::string home;
        const char* env = getenv("HOME");
        if (env && env[0] == '/') {
            home = env;
        } else {
            struct passwd pw;
            struct passwd* found = nullptr;
            // The strings in pw point into this buffer, so pw_dir is copied to home before the
            // buffer goes out of scope.
            std::vector<char> buffer(16384);
            if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
                found->pw_dir[0] == '/') {
                home = found->pw_dir;
            }
        }
        if (!home.empty()) base = Join(home, ".local/share");
    }
    g_saveFolder.clear();
    if (!base.empty()) {
        const std::string folder = Normalised("/", Join(base, g_saveFolderName).c_str());
        if (!folder.empty()) {
            Platform_MakeDirectories(folder.c_str(), 0700);
            g_saveFolder = WithSlash(Resolved(folder));
        }
    }
    g_saveFolderKnown = true;
    return g_saveFolder.c_str();
}

void Platform_ResetSaveFolder()
{
    g_saveFolderKnown = false;
    g_saveFolder.clear();
}

// Drops the kept folder too; otherwise Platform_GetSaveFolder would go on returning the one
// computed before the change.
void Platform_SetSaveFolderOverride(const char* folder)
{
    g_saveFolderOverride = folder && folder[0] == '/' ? folder : "";
    Platform_ResetSaveFolder();
}

bool Platform_GetCurrentDirectory(char* out, size_t size)
{
    if (!out || size == 0) return false;
    // On Linux the reported text can lack the leading "/" when the directory lies outside the
    // process's root, so such a text counts as a failure.
    if (!getcwd(out, size) || out[0] != '/') {
        out[0] = '\0';
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Path texts

bool Platform_PathLeavesFolder(const char* name)
{
    // Looks at the text alone and does not fold it: "a/../b" is reported although it ends up
    // inside the folder. Only a component of exactly two dots counts, so "..x" passes.
    if (!name) return false;
    if (name[0] == '/' || name[0] == '\\') return true;
    for (const char* part = name; *part;) {
        const char* end = part;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return true;
        if (!*end) break;
        part = end + 1;
    }
    return false;
}

bool Platform_NormalisePath(const char* base, const char* name, char* out, size_t size)
{
    // The output is emptied before the inputs are read, so it must not share memory with base or
    // name.
    if (out && size > 0) out[0] = '\0';
    if (!name) return false;
    const bool absolute = name[0] == '/' || name[0] == '\\';
    std::string source;
    if (!absolute) {
        if (!base || (base[0] != '/' && base[0] != '\\')) return false;
        source = base;
        source += '/';
    }
    source += name;
    for (char& c : source) {
        if (c == '\\') c = '/';
    }

    // The parts are views into source, which must not change from here until the result is built.
    // With base "/a/b" and name "../c/./d", the parts a and b are pushed, ".." removes b, "." is
    // skipped, and c and d follow, giving "/a/c/d".
    std::vector<std::string_view> parts;
    std::string_view rest(source);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    if (result.empty()) result = "/";
    return CopyOut(result, out, size);
}

// The result points into the caller's path and lives only as long as that text.
const char* Platform_PathAfterFolder(const char* path, const char* folder)
{
    if (!path || !folder || !*folder) return nullptr;
    size_t n = strlen(folder);
    while (n > 1 && folder[n - 1] == '/') --n;
    // The root is handled apart because its "/" is the whole folder text: the component check
    // below would look for a second "/" after it.
    if (n == 1 && folder[0] == '/') {
        if (path[0] != '/') return nullptr;
        while (*path == '/') ++path;
        return path;
    }
    if (strncmp(path, folder, n) != 0) return nullptr;
    if (path[n] == '\0') return path + n;
    // A matching prefix is not enough. For "/a/bc/x" and "/a/b" the first four bytes agree, but
    // path[4] is "c", so the path lies elsewhere.
    if (path[n] == '/') return path + n + 1;
    return nullptr;
}

bool Platform_TextEqualNoCase(const char* a, const char* b)
{
    // Two null texts are equal; a null and a real text, even "", are not.
    if (!a || !b) return a == b;
    auto pa = reinterpret_cast<const unsigned char*>(a);
    auto pb = reinterpret_cast<const unsigned char*>(b);
    // Compares code points rather than bytes, so letters whose two forms have different UTF-8
    // lengths would still be compared in step. Both texts must end together to be equal.
    while (*pa && *pb) {
        if (FoldCase(NextCodePoint(pa)) != FoldCase(NextCodePoint(pb))) return false;
    }
    return *pa == '\0' && *pb == '\0';
}

bool Platform_RealPath(const char* path, char* out, size_t size)
{
    if (out && size > 0) out[0] = '\0';
    if (!path || path[0] != '/') return false;
    std::string head = path;
    std::string tail;  // the part that does not exist, with its leading "/"
    // Moves one component at a time from head to tail until the system can resolve head. If only
    // "/a/b" exists and leads to "/r/b", "/a/b/new/x" leaves the tail "/new/x" and gives
    // "/r/b/new/x".
    for (;;) {
        char* real = realpath(head.c_str(), nullptr);
        if (real) {
            std::string result = real;
            free(real);
            // The tail already starts with "/", so adding it to the root would give a double
            // slash.
            if (!tail.empty()) result = result == "/" ? tail : result + tail;
            return CopyOut(result, out, size);
        }
        // A link whose target is missing would be followed by a later open:
        // where it leads cannot be checked, so the path is not resolved.
        struct stat st;
        if (lstat(head.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
        if (head == "/") return false;
        const size_t slash = head.rfind('/');
        tail = head.substr(slash) + tail;
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
    }
}

bool Platform_FindNoCase(const char* folder, const char* path, char* out, size_t size)
{
    if (out && size > 0) out[0] = '\0';
    if (!path) return false;
    const char* rest = Platform_PathAfterFolder(path, folder);
    // A path outside the folder, the folder itself and a path that exists exactly are returned
    // unchanged, without reading any directory.
    if (!rest || !*rest || Exists(path)) return CopyOut(path, out, size);

    std::string current(folder);
    while (current.size() > 1 && current.back() == '/') current.pop_back();
    std::string_view remaining(rest);
    while (!remaining.empty()) {
        const size_t slash = remaining.find('/');
        const std::string_view part = remaining.substr(0, slash);
        const std::string exact = Join(current, part);
        // An exact name wins over other spellings, so the directory is only read for a component
        // that is missing.
        if (Exists(exact)) {
            current = exact;
        } else {
            std::string best;
            const std::string wanted(part);
            if (DIR* dir = opendir(current.c_str())) {
                while (const dirent* entry = readdir(dir)) {
                    const char* entryName = entry->d_name;
                    if (strcmp(entryName, ".") == 0 || strcmp(entryName, "..") == 0) continue;
                    if (!Platform_TextEqualNoCase(entryName, wanted.c_str())) continue;
                    // readdir gives entries in no fixed order; taking the smallest name makes the
                    // choice repeatable. With "data" and "DATA" present and "Data" wanted, "DATA"
                    // wins. The choice is final: a later component that is missing there does not
                    // lead back to "data".
                    if (best.empty() || strcmp(entryName, best.c_str()) < 0) best = entryName;
                }
                closedir(dir);
            }
            if (best.empty()) {
                current = Join(current, remaining);  // no match: the rest as given
                break;
            }
            current = Join(current, best);
        }
        remaining = slash == std::string_view::npos ? std::string_view() : remaining.substr(slash + 1);
    }
    return CopyOut(current, out, size);
}

// ---------------------------------------------------------------------------
// Files and folders

bool Platform_MakeDirectories(const char* path, mode_t mode)
{
    if (!path || !*path) return false;
    std::string p(path);
    // Each position just after a complete component makes the folder up to there: "/a/b" makes
    // "/a" at i = 2 and "/a/b" at i = 4. The test of the byte before skips the root and empty
    // components from doubled or trailing slashes.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        if (p[i - 1] == '/') continue;
        // Failures are not final here: an existing folder reports EEXIST, and
        // whether the whole path is a folder is checked at the end.
        (void)mkdir(p.substr(0, i).c_str(), mode);
    }
    return Platform_IsDirectory(path);
}

// stat follows links, so a link to a folder counts as a folder.
bool Platform_IsDirectory(const char* path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int Platform_OpenForRead(const char* path, int64_t* size)
{
    if (size) *size = 0;
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // Non-blocking, so that a named pipe cannot hold the open up.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    int refused = 0;
    // The check is made on the open descriptor, so it concerns the very file that will be read
    // even if the path is replaced meanwhile. The reason is held in refused because close may
    // change errno.
    if (fstat(fd, &st) != 0) refused = errno;
    else if (S_ISDIR(st.st_mode)) refused = EISDIR;
    else if (!S_ISREG(st.st_mode)) refused = EINVAL;
    if (refused) {
        close(fd);
        errno = refused;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size) *size = static_cast<int64_t>(st.st_size);
    return fd;
}

// An error gives -1 even when earlier reads already filled part of the buffer, so the contents are
// then of no use. End of file is not an error: the caller has to compare the result with count to
// notice a short file.
int64_t Platform_ReadAll(int fd, void* bytes, size_t count)
{
    auto* p = static_cast<uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = read(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

void Platform_CloseFile(int fd)
{
    if (fd >= 0) close(fd);
}

bool PlatformAtomicWriter::Begin(const char* path)
{
    // Lets one writer be used again: an unfinished earlier write is dropped first.
    Abandon();
    // With a full path, the rfind below always finds a "/".
    if (!path || path[0] != '/') {
        errno = EINVAL;
        return false;
    }
    const std::string target(path);
    const std::string base = target.substr(target.rfind('/') + 1);
    if (base.empty()) {
        errno = EISDIR;
        return false;
    }
    // A hidden name beside the file; shortened when the file's name is long.
    std::string temp = Join(DirName(target), "." + (base.size() > 200 ? base.substr(0, 200) : base) + ".XXXXXX" +
                                                 kPlatformPartialSuffix);
    // mkostemps replaces the X letters inside temp, which then holds the real name. It needs the
    // length of the text after them, 8 for ".partial", without the terminator. With at most 200
    // bytes of the file's name the whole name takes 1 + 200 + 1 + 6 + 8 = 216 bytes, below the
    // usual limit of 255. The members are set only after success, so a failed Begin leaves nothing
    // for Abandon to remove.
    const int fd = mkostemps(temp.data(), static_cast<int>(sizeof kPlatformPartialSuffix - 1), O_CLOEXEC);
    if (fd < 0) return false;
    m_fd = fd;
    m_target = target;
    m_temp = std::move(temp);
    return true;
}

bool PlatformAtomicWriter::Write(const void* bytes, size_t count)
{
    if (m_fd < 0 || (!bytes && count > 0)) {
        errno = m_fd < 0 ? EBADF : EINVAL;
        return false;
    }
    return WriteAllTo(m_fd, static_cast<const uint8_t*>(bytes), count);
}

bool PlatformAtomicWriter::Commit()
{
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    struct stat st;
    // The temporary file is created with mode 0600, so the final mode has to be set explicitly.
    // With a umask of 022 a new file gets 0644.
    const mode_t mode = stat(m_target.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                            ? (st.st_mode & 07777)
                            : static_cast<mode_t>(0666 & ~Platform_Umask());
    bool ok = fchmod(m_fd, mode) == 0;
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on a file whose contents were never stored.
    ok = ok && fsync(m_fd) == 0;
    int saved = errno;
    if (close(m_fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // Cleared whether or not close succeeded: the number may soon belong to another file, which a
    // later Abandon would close.
    m_fd = -1;
    if (ok && rename(m_temp.c_str(), m_target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(m_temp.c_str());
        m_temp.clear();
        errno = saved;
        return false;
    }
    // The temporary name no longer exists, and clearing it keeps the destructor from trying to
    // remove it.
    m_temp.clear();
    // Make the rename itself reach the disk.
    const int dirFd = open(DirName(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported, because the new file is already in place under its name.
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

void PlatformAtomicWriter::Abandon()
{
    // Keeps errno, so callers can clean up after a failure and still report its cause. After a
    // finished Commit there is no descriptor or name left and the call does nothing.
    const int saved = errno;
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) unlink(m_temp.c_str());
    m_temp.clear();
    errno = saved;
}

bool Platform_WriteFileAtomic(const char* path, const void* bytes, size_t count)
{
    // A null pointer with a count of 0 is allowed and writes an empty file.
    if (!bytes && count > 0) {
        errno = EINVAL;
        return false;
    }
    PlatformAtomicWriter writer;
    if (!writer.Begin(path) || !writer.Write(bytes, count) || !writer.Commit()) {
        const int saved = errno;
        writer.Abandon();
        errno = saved;
        return false;
    }
    return true;
}

bool Platform_IsPartialWriteName(const char* name)
{
    if (!name || name[0] != '.') return false;
    const size_t length = strlen(name);
    const size_t suffix = sizeof kPlatformPartialSuffix - 1;
    // "." name "." XXXXXX suffix, the name at least one character.
    if (length < 1 + 1 + 1 + 6 + suffix) return false;
    if (memcmp(name + length - suffix, kPlatformPartialSuffix, suffix) != 0) return false;
    // Works back from the end, as the file's own name may contain dots. The shortest match has 17
    // bytes: in ".a.Ab12Cd.partial" the random part starts at 17 - 8 - 6 = 3, with its dot at 2.
    const char* random = name + length - suffix - 6;
    if (random[-1] != '.') return false;
    for (int i = 0; i < 6; ++i) {
        const char c = random[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

bool Platform_DeleteFile(const char* path)
{
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    // Removes a symbolic link itself, not the file it leads to.
    return unlink(path) == 0;
}

FILE* Platform_OpenFile(const char* path, const char* mode)
{
    if (!path || !*path || !mode) return nullptr;
    char fullMode[16];
    // Leaves room for the added "e" and the terminator, so the mode may have up to 14 characters;
    // "rb" becomes "rbe".
    if (strlen(mode) + 2 > sizeof fullMode) return nullptr;
    snprintf(fullMode, sizeof fullMode, "%se", mode);
    return fopen(path, fullMode);
}

// The function applies to every PlatformAtomicWriter in the process, including one already begun.
// Passing the returned value back restores the earlier state.
PlatformWriteFn Platform_SetWriteFunction(PlatformWriteFn fn)
{
    const PlatformWriteFn previous = g_write;
    g_write = fn;
    return previous;
}
