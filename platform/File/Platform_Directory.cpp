/*
 * Wraps POSIX calls for looking at, listing, matching, copying, renaming and deleting files and
 * folders. Attributes are worked out from a stat result and the bare name, in the same way for a
 * single path and for a listing. Wildcards are matched over UTF-8 characters rather than bytes.
 * Both tree walks go through nftw with a callback for each entry; the sweep for stale partial
 * files passes its settings in file-level variables, so two sweeps must not run at once.
 */
#include "File/Platform_Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "File/Platform_File.h"

namespace {

constexpr size_t kCopyPiece = 4096;

uint32_t AttributesOf(const struct stat& st, const char* name)
{
    uint32_t bits = 0;
    // Read-only means that no write bit is set for anyone: 0444 is, 0644 is not. Whether this
    // process may write is not asked.
    if ((st.st_mode & 0222) == 0) bits |= kFileAttrReadOnly;
    if (name[0] == '.') bits |= kFileAttrHidden;
    if (S_ISDIR(st.st_mode)) bits |= kFileAttrFolder;
    else if (S_ISREG(st.st_mode)) bits |= kFileAttrArchive;
    return bits;
}

const char* BaseName(const char* path)
{
    // Points into path: "a/b.txt" gives "b.txt", and a path that ends in "/" gives an empty name.
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The byte length of the UTF-8 character at p (1 for a byte that starts no
// valid sequence).
size_t CharLength(const unsigned char* p)
{
    size_t n = 1;
    if (*p >= 0xF0 && *p <= 0xF4) n = 4;
    else if (*p >= 0xE0 && *p < 0xF0) n = 3;
    else if (*p >= 0xC2 && *p < 0xE0) n = 2;
    // The closing zero is no continuation byte, so a sequence cut short ends the test before
    // anything behind the text is read.
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 1;
    }
    return n;
}

// The views point into text, which must outlive them.
std::vector<std::string_view> Characters(const char* text)
{
    std::vector<std::string_view> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const size_t n = CharLength(p);
        out.emplace_back(reinterpret_cast<const char*>(p), n);
        p += n;
    }
    return out;
}

bool SameCharNoCase(std::string_view a, std::string_view b)
{
    if (a == b) return true;
    // The views have no closing zero but the comparison takes C strings; five bytes hold the
    // longest character, four bytes, and its zero.
    char x[5] = {};
    char y[5] = {};
    memcpy(x, a.data(), a.size());
    memcpy(y, b.data(), b.size());
    return Platform_TextEqualNoCase(x, y);
}

// "*" and "?" over characters, without the trailing-dot rules.
bool MatchPlain(const std::vector<std::string_view>& pat, size_t pEnd, const std::vector<std::string_view>& name)
{
    // Remembers the last "*" and, on a mismatch, lets it take one more character. For "*b" and
    // "abb" the star takes nothing, then "a", then "ab", which fits. Only the first pEnd
    // characters of the pattern count, so a caller can leave off its end.
    size_t p = 0;
    size_t n = 0;
    size_t starP = SIZE_MAX;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pEnd && pat[p] == "*") {
            starP = p++;
            starN = n;
        } else if (p < pEnd && (pat[p] == "?" || SameCharNoCase(pat[p], name[n]))) {
            ++p;
            ++n;
        } else if (starP != SIZE_MAX) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pEnd && pat[p] == "*") ++p;
    return p == pEnd;
}

struct Entry {
    std::string name;
    uint32_t attributes;
};

bool OrderNoCase(const Entry& a, const Entry& b)
{
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = tolower(static_cast<unsigned char>(a.name[i]));
        const int y = tolower(static_cast<unsigned char>(b.name[i]));
        if (x != y) return x < y;
    }
    // A name that begins another comes first. Names that differ just in case are then ordered by
    // their bytes, "A" before "a", so the order does not depend on how the folder was read.
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
}

int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    switch (type) {
    // The walk is depth first, so the folder's entries have been removed by now and rmdir finds it
    // empty.
    case FTW_DP:
        return rmdir(path) == 0 ? 0 : -1;
    case FTW_F:
    case FTW_SL:
    case FTW_SLN:
        return unlink(path) == 0 ? 0 : -1;
    default:  // a folder that cannot be read, or an entry that cannot be looked at
        // Platform_DeleteTree sets errno to 0 before the walk, so 0 here means that no call gave a
        // reason.
        if (errno == 0) errno = EACCES;
        return -1;
    }
}


}  // namespace

bool Platform_GetFileAttributes(const char* path, uint32_t* attributes)
{
    // Cleared before the checks, so a failure leaves 0 and not an old value.
    if (attributes) *attributes = 0;
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0) return false;
    if (attributes) *attributes = AttributesOf(st, BaseName(path));
    return true;
}

bool Platform_WildcardMatch(const char* pattern, const char* name)
{
    if (!pattern || !name) return false;
    const std::vector<std::string_view> pat = Characters(pattern);
    const std::vector<std::string_view> chars = Characters(name);
    if (MatchPlain(pat, pat.size(), chars)) return true;
    const bool dotless = strchr(name, '.') == nullptr;
    const size_t n = pat.size();
    // "x.*" also matches "x"; "x." matches a dotless "x".
    if (n >= 2 && pat[n - 2] == "." && pat[n - 1] == "*" && MatchPlain(pat, n - 2, chars)) return true;
    // "x." fits "x", but "*." does not fit "a.b", because that name has a dot.
    if (n >= 1 && pat[n - 1] == "." && dotless && MatchPlain(pat, n - 1, chars)) return true;
    return false;
}

bool Platform_ListDirectory(const char* folder, PlatformDirEntryFn fn, void* user)
{
    if (!folder || !*folder || !fn) return false;
    DIR* dir = opendir(folder);
    if (!dir) return false;
    const int fd = dirfd(dir);
    std::vector<Entry> entries;
    while (const dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        // Follows links, so a link to a folder is listed as a folder; an entry whose target is
        // gone is left out.
        if (fstatat(fd, e->d_name, &st, 0) != 0) continue;
        entries.push_back({e->d_name, AttributesOf(st, e->d_name)});
    }
    // The folder is read to the end and closed before fn is called, so fn may change it without
    // disturbing the listing. The name passed to fn lives in entries and is gone after the return.
    closedir(dir);
    std::sort(entries.begin(), entries.end(), OrderNoCase);
    for (const Entry& e : entries) fn(e.name.c_str(), e.attributes, user);
    return true;
}

bool Platform_DeleteTree(const char* path)
{
    if (!path || !*path) return false;
    // Without its trailing "/": "link/" would name what the link leads to.
    std::string folder(path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st;
    // lstat looks at a link itself, so a link to a folder is refused with ENOTDIR and its target
    // stays.
    if (lstat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    errno = 0;
    // Links inside are removed, not followed, and other mounted file systems are not entered. The
    // first failure stops the walk; what was deleted before it stays deleted.
    return nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

PlatformCopyResult Platform_CopyFile(const char* source, const char* target)
{
    const int in = Platform_OpenForRead(source, nullptr);
    if (in < 0) return PLATFORM_COPY_NO_SOURCE;
    PlatformAtomicWriter writer;
    bool ok = writer.Begin(target);
    char piece[kCopyPiece];
    while (ok) {
        const int64_t got = Platform_ReadAll(in, piece, sizeof piece);
        if (got <= 0) {
            // 0 is the end of the file, a negative value a failed read.
            ok = got == 0;
            break;
        }
        ok = writer.Write(piece, static_cast<size_t>(got));
        // A short piece counts as the end: 5000 bytes take two reads, 4096 and 904. A file of
        // exactly 4096 bytes needs a second read that returns 0.
        if (static_cast<size_t>(got) < sizeof piece) break;
    }
    Platform_CloseFile(in);
    ok = ok && writer.Commit();
    // Once the source is open, every failure gives this answer, a failed read included.
    return ok ? PLATFORM_COPY_OK : PLATFORM_COPY_NO_TARGET;
}

namespace {

// nftw passes no user pointer: the sweep's settings while it runs.
time_t g_staleBefore = 0;
int32_t g_staleRemoved = 0;

int RemoveStale(const char* path, const struct stat* st, int type, FTW* where)
{
    // unlink comes last, so it runs only for a regular file that is old enough and has the name of
    // a partial write; the count rises only when it succeeds.
    if (type == FTW_F && S_ISREG(st->st_mode) && st->st_mtime <= g_staleBefore &&
        Platform_IsPartialWriteName(path + where->base) && unlink(path) == 0) {
        ++g_staleRemoved;
    }
    return 0;  // a folder that cannot be read is passed over
}

}  // namespace

int32_t Platform_RemoveStalePartialWrites(const char* folder, int64_t minAgeSeconds)
{
    if (!folder || !*folder) return 0;
    // With 3600, files last changed an hour ago or earlier are old enough.
    g_staleBefore = time(nullptr) - static_cast<time_t>(minAgeSeconds);
    g_staleRemoved = 0;
    nftw(folder, RemoveStale, 16, FTW_PHYS | FTW_MOUNT);
    return g_staleRemoved;
}

bool Platform_RenameNoReplace(const char* from, const char* to)
{
    if (!from || !*from || !to || !*to) {
        errno = ENOENT;
        return false;
    }
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // These two mean that the flag or the call is not supported. Other errors are final, EEXIST
    // for a taken target among them.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: look first.
    struct stat st;
    // lstat makes a link count as taken even when its target is missing.
    if (lstat(to, &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from, to) == 0;
}

bool Platform_MakeTempDirectory(const char* prefix, char* out, size_t size)
{
    if (out && size > 0) out[0] = '\0';
    if (!out || size == 0) return false;
    const char* base = getenv("TMPDIR");
    // A relative TMPDIR is ignored, so the path handed out is absolute.
    if (!base || base[0] != '/') base = "/tmp";
    std::string path = base;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path != "/") path += '/';
    path += prefix ? prefix : "";
    path += "XXXXXX";
    // Replaces the six X in place and creates the folder, with access for its owner alone.
    if (!mkdtemp(path.data())) return false;
    path += '/';
    // The closing zero needs a byte too: a path of 15 characters fits a size of 16, not 15. The
    // new folder is removed again, since the caller would not learn its name.
    if (path.size() >= size) {
        path.pop_back();
        rmdir(path.c_str());
        return false;
    }
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}
