/*
 * Checks path handling, file reading, atomic writing and the save and game folders of the platform
 * layer, mostly on real files in a TempDir. Small wrappers turn the layer's fill-a-buffer calls
 * into strings or optionals, so a refusal can be compared like a value. The write tests swap in
 * their own write function and put the old one back before they check anything, because that hook
 * and the globals its replacements use outlive a test. The folder tests likewise change the
 * environment, the working directory and settings kept inside the layer; EnvGuard and explicit
 * calls undo this.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "File/Platform_File.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under /tmp, resolved (the system reports resolved paths) and
// removed at the end.
struct TempDir {
    std::string path;
    TempDir()
    {
        // The array is local and writable because mkdtemp edits the name in place.
        char tmpl[] = "/tmp/platform_file.XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        // The link tests compare resolved paths with this text, so a /tmp that is itself a link
        // would otherwise break them.
        path = fs::canonical(made).string();
    }
    ~TempDir()
    {
        // Takes the error here so that a failed removal cannot throw out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Overwrites an existing file and makes missing parent folders, so tests can name nested files
// directly.
void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives "" for a missing file as well as for an empty one.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Size is the whole buffer, terminator included. Besides returning nullopt, a refusal is checked
// to leave an empty string, so a caller that ignores the result does not read half a path.
std::optional<std::string> Normalise(const char* base, const char* name, size_t size = 4096)
{
    std::string out(size, '\0');
    if (!Platform_NormalisePath(base, name, out.data(), size)) {
        EXPECT_EQ(out[0], '\0');
        return std::nullopt;
    }
    // Building from c_str() stops at the terminator; returning out itself would keep the unused
    // zero bytes up to size and never compare equal.
    return std::string(out.c_str());
}

// Expects success even where nothing matches, because the path then comes back as it was given.
std::string FindNoCase(const std::string& folder, const std::string& path)
{
    char out[4096];
    EXPECT_TRUE(Platform_FindNoCase(folder.c_str(), path.c_str(), out, sizeof out));
    return out;
}

std::optional<std::string> RealPath(const std::string& path)
{
    char out[4096];
    if (!Platform_RealPath(path.c_str(), out, sizeof out)) return std::nullopt;
    return std::string(out);
}

// Restores an environment variable at the end of a test.
struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    // Takes the value at construction, so a guard has to be made before the test changes the
    // variable.
    explicit EnvGuard(const char* n) : name(n)
    {
        // Copied, since a later setenv may invalidate the pointer from getenv.
        if (const char* v = getenv(n)) old = v;
    }
    ~EnvGuard()
    {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
        // The layer keeps the save folder it worked out, so it has to be dropped after the
        // variable is restored. With two guards in a test, the reset of the last one runs when
        // both variables are back.
        Platform_ResetSaveFolder();
    }
};

}  // namespace

TEST(PlatformPath, NormaliseFoldsLexically)
{
    // None of these folders is created; the answers come from the text alone. For "/a/b" and
    // "../c" the joined "/a/b/../c" loses "b" to the "..", which leaves "/a/c".
    struct Case {
        const char* base;
        const char* name;
        const char* expected;  // null: refused
    } cases[] = {
        {"/a/b", "c.txt", "/a/b/c.txt"},
        {"/a/b", "c\\d.txt", "/a/b/c/d.txt"},          // "\" reads as "/"
        {"/a/b", "../c", "/a/c"},
        {"/a/b", "./x/./y", "/a/b/x/y"},
        {"/a", "../../../x", "/x"},                    // ".." stops at the root
        {"/a", "/x//y/./z/", "/x/y/z"},                // an absolute name ignores the base
        {"/a", "\\x\\y", "/x/y"},
        {"/a/b", "..", "/a"},
        {"/", "..", "/"},
        {"/a/b/", "", "/a/b"},
        {"relative", "x", nullptr},                    // no full base
        {nullptr, "x", nullptr},
        {nullptr, "/x/../y", "/y"},
    };
    for (const Case& c : cases) {
        const auto got = Normalise(c.base, c.name);
        // The stand-by text turns an unexpected refusal into an ordinary mismatch that shows in
        // the message.
        if (c.expected) EXPECT_EQ(got.value_or("<refused>"), c.expected) << c.base << " + " << c.name;
        else EXPECT_FALSE(got) << c.name;
    }
    EXPECT_FALSE(Normalise("/a", nullptr));
    // A result that does not fit is refused, not cut.
    EXPECT_FALSE(Normalise("/abc", "def", 8));
    // "/abc/def" has 8 characters and needs a ninth byte for its terminator, so 8 is refused above
    // and 9 just fits.
    EXPECT_EQ(Normalise("/abc", "def", 9).value_or(""), "/abc/def");
}

TEST(PlatformPath, AfterFolderMatchesWholeComponents)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* rest;  // null: not below
    } cases[] = {
        {"/a/b/x", "/a/b/", "x"},
        {"/a/b/x/y", "/a/b", "x/y"},
        {"/a/b", "/a/b/", ""},
        {"/a/bc/x", "/a/b", nullptr},   // sibling with the same prefix
        {"/a/bc/x", "/a/b/", nullptr},
        {"/a", "/a/b", nullptr},
        {"/x/y", "/", "x/y"},
        {"/x", "", nullptr},
    };
    for (const Case& c : cases) {
        // Null means not below the folder, while an empty string means the folder itself, so the
        // two must not be treated alike. The folder may be given with or without its final slash.
        const char* got = Platform_PathAfterFolder(c.path, c.folder);
        if (c.rest) {
            ASSERT_NE(got, nullptr) << c.path << " in " << c.folder;
            EXPECT_STREQ(got, c.rest);
        } else {
            EXPECT_EQ(got, nullptr) << c.path << " in " << c.folder;
        }
    }
}

TEST(PlatformPath, TextEqualNoCaseFoldsCodePoints)
{
    EXPECT_TRUE(Platform_TextEqualNoCase("Level1.TXT", "level1.txt"));
    // Written as byte escapes so that the test does not depend on the encoding of this source. The
    // letters differ only in their second byte, 84 against A4.
    EXPECT_TRUE(Platform_TextEqualNoCase("\xC3\x84rger", "\xC3\xA4RGER"));      // Ä / ä
    // The first letter is a capital on the left and the second one on the right, so folding has to
    // work in both directions.
    EXPECT_TRUE(Platform_TextEqualNoCase("\xD0\x94\xD0\xB0", "\xD0\xB4\xD0\x90"));  // Cyrillic Да / дА
    // These two code points are 1 apart, where Ä and ä are 32 apart, so one fixed offset cannot
    // serve for both.
    EXPECT_TRUE(Platform_TextEqualNoCase("\xC5\x81", "\xC5\x82"));              // Ł / ł
    EXPECT_FALSE(Platform_TextEqualNoCase("a", "ab"));
    // U+00D7 and U+00F7 are 32 apart, just like the letters around them, so folding that whole
    // range by offset would wrongly make them equal.
    EXPECT_FALSE(Platform_TextEqualNoCase("\xC3\x97", "\xC3\xB7"));             // × is no capital of ÷
    // A stray byte equals only itself.
    EXPECT_TRUE(Platform_TextEqualNoCase("a\xFF", "A\xFF"));
    EXPECT_FALSE(Platform_TextEqualNoCase("a\xFF", "a\xFE"));
}

TEST(PlatformPath, FindNoCaseMatchesMissingComponents)
{
    TempDir dir;
    WriteText(dir / "Data/Sprites/Hero.PNG", "x");
    WriteText(dir / "exact.txt", "x");
    EXPECT_EQ(FindNoCase(dir.path, dir / "data/sprites/hero.png"), dir / "Data/Sprites/Hero.PNG");
    EXPECT_EQ(FindNoCase(dir.path, dir / "exact.txt"), dir / "exact.txt");
    // A missing leaf keeps its spelling; the folders before it are matched.
    EXPECT_EQ(FindNoCase(dir.path, dir / "DATA/new.txt"), dir / "Data/new.txt");
    // Nothing matches "none", so the rest of the path is kept as given.
    EXPECT_EQ(FindNoCase(dir.path, dir / "none/Data/x"), dir / "none/Data/x");
    // Outside the folder nothing is changed.
    EXPECT_EQ(FindNoCase(dir / "Data", "/elsewhere/DATA"), "/elsewhere/DATA");
    // With two spellings the first in byte order wins.
    WriteText(dir / "Twin/b.txt", "x");
    // Both folders match "TWIN"; "T" (84) comes before "t" (116), so "Twin" is chosen. They are
    // two folders only on a file system that tells letter case apart.
    WriteText(dir / "twiN/a.txt", "x");
    EXPECT_EQ(FindNoCase(dir.path, dir / "TWIN"), dir / "Twin");
}

TEST(PlatformPath, RealPathResolvesLinksAndKeepsTheMissingTail)
{
    TempDir dir;
    fs::create_directories(dir / "real/inner");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(RealPath(dir / "link/inner").value_or(""), dir / "real/inner");
    // Only "link" exists here: it is resolved to "real", and the missing "new/file.txt" is
    // appended unchanged.
    EXPECT_EQ(RealPath(dir / "link/new/file.txt").value_or(""), dir / "real/new/file.txt");
    EXPECT_EQ(RealPath(dir / "link/../x").value_or(""), dir / "x");
    // A link whose target is missing cannot be followed to check it.
    fs::create_symlink("/nonexistent/target", dir / "dangling");
    EXPECT_FALSE(RealPath(dir / "dangling"));
    EXPECT_FALSE(RealPath(dir / "dangling/x"));
    // A relative path is refused, not resolved against the working directory.
    EXPECT_FALSE(RealPath("relative/path"));
}

TEST(PlatformFile, MakeDirectoriesMakesParentsAndFailsOnAFile)
{
    TempDir dir;
    EXPECT_TRUE(Platform_MakeDirectories((dir / "a/b/c").c_str()));
    EXPECT_TRUE(Platform_IsDirectory((dir / "a/b/c").c_str()));
    EXPECT_TRUE(Platform_MakeDirectories((dir / "a/b/c").c_str()));  // already there
    WriteText(dir / "file", "x");
    // A plain file in the middle of the path cannot hold a folder, so the call has to fail.
    EXPECT_FALSE(Platform_MakeDirectories((dir / "file/sub").c_str()));
    EXPECT_FALSE(Platform_MakeDirectories(""));
}

TEST(PlatformFile, OpenForReadTakesRegularFilesOnly)
{
    TempDir dir;
    WriteText(dir / "f.bin", "hello");
    // Starts at a value no file can have, so a size that was never filled in is noticed.
    int64_t size = -1;
    const int fd = Platform_OpenForRead((dir / "f.bin").c_str(), &size);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(size, 5);
    // Larger than the file and zeroed: the read must stop at the end of the file and report 5, and
    // the bytes left at zero end the string for the comparison.
    char bytes[8] = {};
    EXPECT_EQ(Platform_ReadAll(fd, bytes, sizeof bytes), 5);
    EXPECT_STREQ(bytes, "hello");
    Platform_CloseFile(fd);

    EXPECT_EQ(Platform_OpenForRead(dir.path.c_str(), &size), -1);
    EXPECT_EQ(errno, EISDIR);
    // A named pipe with no writer would block a plain open.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(Platform_OpenForRead((dir / "pipe").c_str(), &size), -1);
    EXPECT_EQ(Platform_OpenForRead((dir / "missing").c_str(), &size), -1);
    EXPECT_EQ(errno, ENOENT);
}

namespace {

// Counts the calls of WriteThenFail and has to be set to zero before use; otherwise even the first
// call would fail and no short write would be tried.
int g_writeCalls = 0;
// Writes 3 bytes, then fails as a full disk does.
ssize_t WriteThenFail(int fd, const void* bytes, size_t count)
{
    // The first call sees 0 and writes at most 3 bytes, a legal short write. A caller that goes on
    // with the rest then meets ENOSPC on its second call, with a partly written file on its hands.
    if (g_writeCalls++ == 0) return write(fd, bytes, count < 3 ? count : 3);
    errno = ENOSPC;
    return -1;
}

// The names in the folder while a write runs.
std::string g_watched;
std::vector<std::string> g_seenDuringWrite;
// Lists the folder before it passes the bytes on, so the names are those present while the write
// is still under way. The caller sets g_watched and clears the list first.
ssize_t WriteAndLook(int fd, const void* bytes, size_t count)
{
    for (const auto& e : fs::directory_iterator(g_watched)) g_seenDuringWrite.push_back(e.path().filename().string());
    return write(fd, bytes, count);
}

// Counts the direct entries only, hidden ones included, so a leftover temporary file shows up in
// the number.
size_t EntryCount(const std::string& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(PlatformFile, AtomicWriteReplacesTheFileAndKeepsItsMode)
{
    TempDir dir;
    const std::string path = dir / "save.dat";
    ASSERT_TRUE(Platform_WriteFileAtomic(path.c_str(), "first", 5));
    EXPECT_EQ(ReadText(path), "first");
    chmod(path.c_str(), 0640);
    // The new contents go into a separate file that takes the place of the old one, so the mode
    // 0640 survives only if it is carried over.
    ASSERT_TRUE(Platform_WriteFileAtomic(path.c_str(), "second!", 7));
    EXPECT_EQ(ReadText(path), "second!");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A null pointer is accepted with length 0 and gives an empty file.
    ASSERT_TRUE(Platform_WriteFileAtomic(path.c_str(), nullptr, 0));
    EXPECT_EQ(ReadText(path), "");
    EXPECT_EQ(EntryCount(dir.path), 1u);  // no temporary file left behind
}

TEST(PlatformFile, FailedAtomicWriteLeavesTheOldFileIntact)
{
    TempDir dir;
    const std::string path = dir / "save.dat";
    WriteText(path, "old contents");
    g_writeCalls = 0;
    // The hook applies to the whole process, so the previous function is kept and put back right
    // after the call, before any check.
    const PlatformWriteFn previous = Platform_SetWriteFunction(WriteThenFail);
    const bool ok = Platform_WriteFileAtomic(path.c_str(), "new contents that fail", 22);
    // Saved at once because the calls that follow may change errno.
    const int err = errno;
    Platform_SetWriteFunction(previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, ENOSPC);
    EXPECT_EQ(ReadText(path), "old contents");
    // Only the old save.dat is left, so the partly written temporary file was removed on failure.
    EXPECT_EQ(EntryCount(dir.path), 1u);

    // A folder that is not there, and a folder in place of the file.
    EXPECT_FALSE(Platform_WriteFileAtomic((dir / "missing/x").c_str(), "x", 1));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(Platform_WriteFileAtomic((dir / "folder").c_str(), "x", 1));
    EXPECT_TRUE(Platform_IsDirectory((dir / "folder").c_str()));
    // The two entries are save.dat and the folder; neither refused write left anything behind.
    EXPECT_EQ(EntryCount(dir.path), 2u);
}

TEST(PlatformFile, TheTemporaryFileOfAWriteHasThePartialName)
{
    TempDir dir;
    g_watched = dir.path;
    g_seenDuringWrite.clear();
    const PlatformWriteFn previous = Platform_SetWriteFunction(WriteAndLook);
    const bool ok = Platform_WriteFileAtomic((dir / "save.dat").c_str(), "x", 1);
    Platform_SetWriteFunction(previous);
    ASSERT_TRUE(ok);
    // The folder starts empty and a single byte takes one write call, so the only name seen is
    // that of the temporary file; save.dat does not exist yet at that point.
    ASSERT_EQ(g_seenDuringWrite.size(), 1u);
    EXPECT_TRUE(Platform_IsPartialWriteName(g_seenDuringWrite[0].c_str())) << g_seenDuringWrite[0];
    EXPECT_EQ(g_seenDuringWrite[0].rfind(".save.dat.", 0), 0u);

    // The accepted form is a dot, the target's name, a dot, six letters or digits and ".partial".
    // So "..aB3xY9.partial" fails for its empty name, "aB3x-9" for the dash and "aB3xY" for having
    // five characters.
    struct Case {
        const char* name;
        bool partial;
    } cases[] = {
        {".save.dat.aB3xY9.partial", true}, {".a.000000.partial", true},
        {".config.backup", false},          {"save.dat.aB3xY9.partial", false},
        {"..aB3xY9.partial", false},        {".save.dat.aB3x-9.partial", false},
        {".save.dat.aB3xY9.part", false},   {".save.dat.aB3xY.partial", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform_IsPartialWriteName(c.name), c.partial) << c.name;
}

TEST(PlatformFile, AtomicWriteReplacesALinkRatherThanWritingThroughIt)
{
    TempDir dir;
    WriteText(dir / "outside.txt", "untouched");
    fs::create_symlink(dir / "outside.txt", dir / "link.txt");
    ASSERT_TRUE(Platform_WriteFileAtomic((dir / "link.txt").c_str(), "new", 3));
    // Unchanged contents here show that the bytes did not go through the link; the link itself was
    // replaced by a regular file.
    EXPECT_EQ(ReadText(dir / "outside.txt"), "untouched");
    EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadText(dir / "link.txt"), "new");
}

TEST(PlatformFolders, SaveFolderFollowsXdgDataHomeAndIsMade)
{
    // Both guards come before the TempDir and so are destroyed after it, in reverse order: HOME is
    // restored first, then XDG_DATA_HOME.
    EnvGuard xdg("XDG_DATA_HOME");
    EnvGuard home("HOME");
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    Platform_SetSaveFolderName("My Game");
    // The path ends in a slash, so a file name can be appended directly, and the folder already
    // exists when it is returned.
    EXPECT_EQ(std::string(Platform_GetSaveFolder()), dir / "data/My Game/");
    EXPECT_TRUE(Platform_IsDirectory((dir / "data/My Game").c_str()));

    // Kept until reset.
    setenv("XDG_DATA_HOME", (dir / "other").c_str(), 1);
    EXPECT_EQ(std::string(Platform_GetSaveFolder()), dir / "data/My Game/");

    // A relative XDG_DATA_HOME is ignored: HOME's ~/.local/share is used.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    // Without this reset the call below would still return the folder kept from the first lookup.
    Platform_ResetSaveFolder();
    EXPECT_EQ(std::string(Platform_GetSaveFolder()), dir / "home/.local/share/My Game/");

    // The name cannot lead out of the data folder.
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    // Setting the name also drops the kept folder, as no reset is needed here. Slashes become
    // underscores, so "../../escape" turns into the single folder name ".._.._escape".
    Platform_SetSaveFolderName("../../escape");
    EXPECT_EQ(std::string(Platform_GetSaveFolder()), dir / "data/.._.._escape/");
    // This name has no slash to replace and would still mean the parent folder, so the default
    // name is used in its place, as it is for null.
    Platform_SetSaveFolderName("..");
    EXPECT_EQ(std::string(Platform_GetSaveFolderName()), "Pyrel");
    EXPECT_EQ(std::string(Platform_GetSaveFolder()), dir / "data/Pyrel/");
    Platform_SetSaveFolderName(nullptr);
    EXPECT_EQ(std::string(Platform_GetSaveFolderName()), "Pyrel");
}

TEST(PlatformFolders, GameFolderIsTheGameFilesFolderElseTheProgramsFolder)
{
    TempDir dir;
    fs::create_directories(dir / "game");
    fs::create_directory_symlink(dir / "game", dir / "alias");
    // data.win itself is never created; its folder is enough. The file path comes back as it was
    // given, while the game folder is resolved.
    Platform_SetGameFile((dir / "alias/data.win").c_str());
    EXPECT_EQ(std::string(Platform_GetGameFile()), dir / "alias/data.win");
    EXPECT_EQ(std::string(Platform_GetGameFolder()), dir / "game/");  // link resolved

    // The working directory belongs to the whole process, so it is remembered and restored before
    // the TempDir removes the folder.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    Platform_SetGameFile("game/../game/data.win");
    EXPECT_EQ(std::string(Platform_GetGameFolder()), dir / "game/");
    ASSERT_EQ(chdir(cwd), 0);

    // Null clears the game file, so the game folder falls back to the one holding the program.
    // This also leaves no path into the deleted folder for later tests.
    Platform_SetGameFile(nullptr);
    const std::string exe = Platform_GetExePath();
    ASSERT_FALSE(exe.empty());
    // Ties the test to the name of its own executable; renaming that build target means changing
    // this line.
    EXPECT_EQ(fs::path(exe).filename(), "platform_tests");
    EXPECT_EQ(std::string(Platform_GetGameFolder()), fs::canonical(fs::path(exe).parent_path()).string() + "/");
}
