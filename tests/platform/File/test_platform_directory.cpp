/*
 * Exercises the directory half of the platform layer against a real file system. Apart from the
 * wildcard table, a test builds its files in its own TempDir with WriteText, calls the Platform_
 * functions with full paths, then checks the outcome from outside through std::filesystem, stat or
 * ReadText. The tests share no variables, so they can run in any order. The one that changes
 * TMPDIR puts it back before its first fatal assertion.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "File/Platform_Directory.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp writes the generated name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/platform_dir.XXXXXX";
        const char* made = mkdtemp(tmpl);
        EXPECT_NE(made, nullptr);
        // Resolved because /tmp may itself be a link, and a test below compares a returned path
        // with this text as a prefix.
        path = fs::canonical(made).string();
    }
    ~TempDir()
    {
        // The error_code overloads report failures without throwing; an exception leaving a
        // destructor would end the whole test program. Owner rights are added first because
        // entries cannot be removed from a folder its owner may not write to.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Creates the parent folders first, since ofstream does not. The unnamed stream is flushed and
// closed at the end of its statement, so the file is complete on return.
void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file also reads as "", so comparing with an empty string does not prove that the file
// exists.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keeps the order in which the names arrive, so a caller can check the sorting. The lambda
// captures nothing and so converts to a plain function pointer; the vector reaches it through the
// user pointer, and each name is copied into a std::string.
std::vector<std::pair<std::string, uint32_t>> List(const std::string& folder)
{
    std::vector<std::pair<std::string, uint32_t>> out;
    EXPECT_TRUE(Platform_ListDirectory(
        folder.c_str(),
        [](const char* name, uint32_t bits, void* user) {
            static_cast<std::vector<std::pair<std::string, uint32_t>>*>(user)->emplace_back(name, bits);
        },
        &out));
    return out;
}

TEST(PlatformWildcard, MatchesAsTheGamesNamesWere)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // In "a*b*c" against "aXXbYYc" the stars take "XX" and "YY"; without the final "c" the pattern
    // has a letter left over and fails. A "?" takes exactly one character, so "slot?.sav" refuses
    // both "slot.sav" and "slot12.sav".
    const Case cases[] = {
        {"*.*", "readme", true},  // dotless names too
        {"*.*", "save.dat", true},
        {"*.*", ".hidden", true},
        {"*", "anything.at.all", true},
        {"*.sav", "SLOT1.SAV", true},  // letter case ignored
        {"*.sav", "slot1.sav.bak", false},
        {"*.sav", "slot1sav", false},
        {"slot?.sav", "slot7.sav", true},
        {"slot?.sav", "slot.sav", false},
        {"slot?.sav", "slot12.sav", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"save.*", "save", true},  // "x.*" matches "x"
        {"save.*", "saved", false},
        {"*.", "readme", true},  // "*." lists the names without an extension
        {"*.", "readme.txt", false},
        {"data.win", "DATA.WIN", true},
        {"ÉTÉ.txt", "été.txt", true},  // beyond ASCII
        {"?", "é", true},              // "?" is one character, not one byte
        {"", "", true},
        {"", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform_WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

TEST(PlatformDirectory, AttributesAndSortedListing)
{
    TempDir dir;
    WriteText(dir / "b.txt", "b");
    WriteText(dir / "A.txt", "a");
    WriteText(dir / ".hidden", "h");
    WriteText(dir / "locked", "l");
    fs::create_directories(dir / "sub");
    // Taking away the write bits is what earns this file the read-only attribute expected below.
    ASSERT_EQ(chmod((dir / "locked").c_str(), 0444), 0);
    ASSERT_EQ(symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);

    const auto entries = List(dir.path);
    // Vectors compare element by element, so this checks the order too: "." (46) sorts before "A"
    // (65), which sorts before "b" (98), although b.txt was created first. A leading dot adds the
    // hidden bit, and a folder has no archive bit.
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {".hidden", kFileAttrHidden | kFileAttrArchive},
        {"A.txt", kFileAttrArchive},
        {"b.txt", kFileAttrArchive},
        {"locked", kFileAttrReadOnly | kFileAttrArchive},
        {"sub", kFileAttrFolder},
    };  // the dangling link is left out
    EXPECT_EQ(entries, expected);

    uint32_t bits = 0;
    EXPECT_TRUE(Platform_GetFileAttributes((dir / "sub").c_str(), &bits));
    EXPECT_EQ(bits, kFileAttrFolder);
    EXPECT_FALSE(Platform_GetFileAttributes((dir / "dangling").c_str(), &bits));
    EXPECT_FALSE(Platform_GetFileAttributes((dir / "none").c_str(), &bits));
    // A missing folder is a failure, not an empty listing.
    EXPECT_FALSE(Platform_ListDirectory((dir / "none").c_str(), [](const char*, uint32_t, void*) {}, nullptr));
}

TEST(PlatformDirectory, TreeDeleteRemovesLinksWithoutFollowingThem)
{
    TempDir dir;
    WriteText(dir / "outside/keep.txt", "keep");
    WriteText(dir / "tree/a/b/c.txt", "c");
    WriteText(dir / "tree/top.txt", "t");
    // One link sits deep in the tree and points to a folder, the other at its top and points to a
    // file, so both kinds have to be unlinked without touching their targets.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "tree/a/to_outside").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside/keep.txt").c_str(), (dir / "tree/file_link").c_str()), 0);

    EXPECT_TRUE(Platform_DeleteTree((dir / "tree").c_str()));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(ReadText(dir / "outside/keep.txt"), "keep");

    // A link to a folder is not a folder to delete; neither is a file.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "link").c_str()), 0);
    EXPECT_FALSE(Platform_DeleteTree((dir / "link").c_str()));
    EXPECT_FALSE(Platform_DeleteTree((dir / "link/").c_str()));  // a trailing "/" does not follow it either
    EXPECT_FALSE(Platform_DeleteTree((dir / "outside/keep.txt").c_str()));
    EXPECT_FALSE(Platform_DeleteTree((dir / "none").c_str()));
    EXPECT_EQ(ReadText(dir / "outside/keep.txt"), "keep");
}

TEST(PlatformDirectory, CopyInPiecesAndReplaceTheTarget)
{
    TempDir dir;
    std::string big;
    // The letters repeat every 26 bytes, which does not divide a power of two. With pieces of 4096
    // bytes, for example, the second would start at "o" (4096 % 26 = 14), so a lost or repeated
    // piece shows up in the comparison.
    for (int i = 0; i < 10000; ++i) big += static_cast<char>('a' + i % 26);  // several pieces, a partial last one
    WriteText(dir / "src", big);
    WriteText(dir / "dst", "old");
    EXPECT_EQ(Platform_CopyFile((dir / "src").c_str(), (dir / "dst").c_str()), PLATFORM_COPY_OK);
    EXPECT_EQ(ReadText(dir / "dst"), big);
    WriteText(dir / "empty", "");
    // A replaced target keeps its mode, as every atomic write does.
    ASSERT_EQ(chmod((dir / "dst").c_str(), 0600), 0);
    // An empty source still has to replace the target, which shrinks from 10000 bytes to none. The
    // stat below proves that the file is still there.
    EXPECT_EQ(Platform_CopyFile((dir / "empty").c_str(), (dir / "dst").c_str()), PLATFORM_COPY_OK);
    EXPECT_EQ(ReadText(dir / "dst"), "");
    struct stat st;
    ASSERT_EQ(stat((dir / "dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(Platform_CopyFile((dir / "none").c_str(), (dir / "dst2").c_str()), PLATFORM_COPY_NO_SOURCE);
    fs::create_directories(dir / "folder");
    // A folder counts as no source, just like a missing name, while a missing target folder has
    // its own result code.
    EXPECT_EQ(Platform_CopyFile((dir / "folder").c_str(), (dir / "dst2").c_str()), PLATFORM_COPY_NO_SOURCE);
    EXPECT_EQ(Platform_CopyFile((dir / "src").c_str(), (dir / "no/such/folder/x").c_str()), PLATFORM_COPY_NO_TARGET);
    EXPECT_FALSE(fs::exists(dir / "dst2"));
    // No temporary file is left behind.
    size_t files = 0;
    // Adds one for each name that starts with a dot, as the names of partial writes do. The test
    // itself makes no such name.
    for (const auto& e : fs::directory_iterator(dir.path)) files += e.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0u);
}

TEST(PlatformDirectory, StalePartialWritesAreRemovedBelowTheFolder)
{
    TempDir dir;
    const std::vector<std::string> stale = {".save.dat.aB3xY9.partial", "sub/deeper/.x.Zz9Zz9.partial"};
    // Each name is kept for its own reason: the first has the right form but is fresh, the second
    // is old but has another form, the third has no leading dot, and the last lacks the
    // six-character part.
    const std::vector<std::string> kept = {".fresh.dat.Qw12Er.partial", ".config.backup", "save.dat",
                                           "sub/.y.partial"};
    for (const std::string& name : stale) WriteText(dir / name, "old");
    for (const std::string& name : kept) WriteText(dir / name, "keep");
    // Stale ones were last changed an hour ago; the fresh one now.
    const struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const std::string& name : stale) ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    // Made old as well, so that only its name can save it.
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / ".config.backup").c_str(), times, 0), 0);

    EXPECT_EQ(Platform_RemoveStalePartialWrites(dir.path.c_str(), 60), 2);
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(Platform_RemoveStalePartialWrites((dir / "missing").c_str(), 60), 0);
}

TEST(PlatformDirectory, RenameNeverReplaces)
{
    TempDir dir;
    WriteText(dir / "a", "A");
    WriteText(dir / "b", "B");
    EXPECT_FALSE(Platform_RenameNoReplace((dir / "a").c_str(), (dir / "b").c_str()));
    // errno is checked before ReadText, whose file calls could overwrite it.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadText(dir / "b"), "B");
    EXPECT_TRUE(Platform_RenameNoReplace((dir / "a").c_str(), (dir / "c").c_str()));
    EXPECT_EQ(ReadText(dir / "c"), "A");
    EXPECT_FALSE(fs::exists(dir / "a"));
    // The rename above moved "a" away, so this one fails for want of a source.
    EXPECT_FALSE(Platform_RenameNoReplace((dir / "a").c_str(), (dir / "d").c_str()));
}

TEST(PlatformDirectory, TempFolderIsPrivateUnderTmpdir)
{
    TempDir dir;
    // An empty optional means the variable was not set, which differs from set to "". The text is
    // copied because setenv may invalidate the pointer from getenv.
    std::optional<std::string> old;
    if (const char* v = getenv("TMPDIR")) old = v;
    setenv("TMPDIR", dir.path.c_str(), 1);
    char out[4096];
    const bool made = Platform_MakeTempDirectory("test-", out, sizeof out);
    // Restored before the assertion, since a failing ASSERT returns at once and would leave TMPDIR
    // naming a deleted folder.
    if (old) setenv("TMPDIR", old->c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_TRUE(made);
    const std::string path = out;
    // rfind with position 0 can only match at the very start, so a result of 0 means that the path
    // has this prefix.
    EXPECT_EQ(path.rfind(dir.path + "/test-", 0), 0u) << path;
    EXPECT_EQ(path.back(), '/');
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A slash, "test-", the closing slash and the terminator already fill eight bytes, so no real
    // result fits. A refusal must leave an empty string behind.
    char tiny[8];
    EXPECT_FALSE(Platform_MakeTempDirectory("test-", tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "");
}

}  // namespace
