#include <gtest/gtest.h>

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

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "File/Platform_File.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Stream.h"
#include "runner/console_capture.h"

namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps CR LF and NUL bytes as given. The temporary stream closes at the end of
    // the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file also reads as "", so a test that expects an empty file has to check separately
// that it exists.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A bundle, a save area, a folder outside both and a current directory
// outside both, all in a fresh temporary folder; the real home is never used.
//   <root>/game/            the bundle (game file <root>/game/data.win)
//   <root>/xdg/Pyrel/       the save area (XDG_DATA_HOME=<root>/xdg)
//   <root>/outside/         neither
//   <root>/elsewhere/       the current directory unless a test changes it
class LoadSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/loadsave.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Resolved because /tmp may itself be a link; expected paths are compared as text with
        // paths built from the current directory, which the system reports without links.
        root = fs::canonical(tmpl).string();
        game = root + "/game";
        save = root + "/xdg/Pyrel";
        outside = root + "/outside";
        fs::create_directories(game);
        fs::create_directories(outside);
        fs::create_directories(root + "/elsewhere");
        WriteText(game + "/data.win", "archive");

        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        // Copied into a string, since the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* v = getenv("XDG_DATA_HOME")) oldXdg = v;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        Platform_SetSaveFolderName("Pyrel");
        // Reset after the variable and the folder name are set, so that the save folder found next
        // lies in the temporary tree.
        Platform_ResetSaveFolder();
        Platform_SetGameFile((game + "/data.win").c_str());
        Cd(root + "/elsewhere");
    }

    void TearDown() override
    {
        FileWhitelist_Clear(&BundleWhitelist);
        FileWhitelist_Clear(&SaveWhitelist);
        // The current directory is normally inside the tree, so the test leaves it before the tree
        // is removed.
        EXPECT_EQ(chdir(oldCwd), 0);
        if (oldXdg) setenv("XDG_DATA_HOME", oldXdg->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        // Follows the restored environment, so a later look-up does not keep the path of the
        // deleted tree.
        Platform_ResetSaveFolder();
        Platform_SetGameFile(nullptr);
        // The error_code overloads do not throw, so a failed clean-up does not turn into a test
        // failure.
        std::error_code ec;
        fs::permissions(root, fs::perms::all, ec);
        fs::remove_all(root, ec);
    }

    // A failed ASSERT in here only leaves Cd itself; the calling test goes on in the old directory
    // with a failure recorded.
    static void Cd(const std::string& folder) { ASSERT_EQ(chdir(folder.c_str()), 0) << folder; }

    // Returns the resolved path, or "" when the name is refused. It also checks that the return
    // value and the buffer agree. The buffer starts uninitialised, so the function under test has
    // to write the empty string itself on refusal.
    static std::string Bundle(const char* name)
    {
        char out[kLoadSavePathSize];
        const bool ok = LoadSave_BundleFilename(out, sizeof out, name);
        EXPECT_EQ(ok, out[0] != '\0');
        return out;
    }
    static std::string Save(const char* name)
    {
        char out[kLoadSavePathSize];
        const bool ok = LoadSave_SaveFilename(out, sizeof out, name);
        EXPECT_EQ(ok, out[0] != '\0');
        return out;
    }

    // Debug-console text written while fn runs.
    template <class Fn>
    static std::string Console(Fn fn)
    {
        ConsoleCapture capture;
        fn();
        return capture.Text();
    }

    static std::string ReadWith(void* (*reader)(const char*, int32_t*), const char* name)
    {
        int32_t size = -1;
        void* data = reader(name, &size);
        if (!data) return "<none>";
        std::string text(static_cast<const char*>(data), static_cast<size_t>(size));
        MEM_FREE(data);
        return text;
    }

    // The remaining bytes of a handle, from its position.
    static std::string Rest(LOADSAVE_FILE* f)
    {
        std::string text;
        // The read that returns -1 still moves the position, so the handle is left one past its
        // end.
        for (int c; (c = LoadSave_FGetc(f)) != -1;) text += static_cast<char>(c);
        return text;
    }

    std::string root, game, save, outside;
    char oldCwd[PATH_MAX] = {};
    // Stays without a value when the variable was not set, which TearDown must restore with
    // unsetenv and not with an empty string.
    std::optional<std::string> oldXdg;
};

TEST_F(LoadSave, RootsAreTheGameFoldersAndTheXdgSaveFolder)
{
    // Both roots end in "/", so a name can be appended directly, as the resolution table does with
    // the working directory.
    EXPECT_EQ(std::string(LoadSave_GetGameFolder()), game + "/");
    EXPECT_EQ(std::string(LoadSave_GetSaveFolder()), save + "/");
    EXPECT_TRUE(Platform_IsDirectory(save.c_str()));  // made on first use
    EXPECT_EQ(std::string(LoadSave_GetWorkingDirectory()), save + "/");
}

TEST_F(LoadSave, ResolutionTable)
{
    const std::string wd = LoadSave_GetWorkingDirectory();
    const std::string inGame = game + "/a.txt";
    const std::string outsideFile = outside + "/f.txt";
    const std::string savedFile = wd + "m.dat";
    const std::string inGameSub = root + "/game/sub";
    // The folder must exist because some cases change into it.
    fs::create_directories(inGameSub);
    // A name is first taken from cwd, then the part below a known folder is moved to the root
    // asked for. From elsewhere, <save>/m.dat loses the save folder and becomes <game>/m.dat for
    // the bundle, while the save side keeps it. From game/sub, "../a.txt" is <game>/a.txt: fine
    // for the bundle, but below neither the current directory nor the save area, so saving is
    // refused.
    struct Case {
        std::string cwd;
        std::string name;
        std::string bundle;  // "" refused
        std::string save;
    } cases[] = {
        // Current directory outside the game folder: relative names land in the roots.
        {root + "/elsewhere", "a.txt", game + "/a.txt", save + "/a.txt"},
        {root + "/elsewhere", "sub\\b.txt", game + "/sub/b.txt", save + "/sub/b.txt"},
        {root + "/elsewhere", "sub/./../a.txt", game + "/a.txt", save + "/a.txt"},
        {root + "/elsewhere", "../x.txt", "", ""},                     // climbs out
        {root + "/elsewhere", "a/../../x.txt", "", ""},
        {root + "/elsewhere", outsideFile, "", ""},                    // absolute elsewhere
        {root + "/elsewhere", inGame, inGame, ""},                     // the bundle is not written
        {root + "/elsewhere", savedFile, game + "/m.dat", savedFile},  // working_directory + name
        {root + "/elsewhere", "", "", ""},
        // Current directory inside the game folder: the bundle keeps the path there.
        {inGameSub, "a.txt", inGameSub + "/a.txt", save + "/a.txt"},
        {inGameSub, "../a.txt", inGame, ""},
        // Current directory holding both roots (a home folder): the nearest folder wins.
        {root, "xdg/Pyrel/m.dat", game + "/m.dat", savedFile},
        {root, savedFile, game + "/m.dat", savedFile},
        {root, "game/a.txt", inGame, save + "/game/a.txt"},
        // The system's root as current directory: relative names still land in
        // the roots, absolute ones elsewhere are refused.
        {"/", "etc/passwd", game + "/etc/passwd", save + "/etc/passwd"},
        {"/", "/etc/passwd", "", ""},
    };
    for (const Case& c : cases) {
        Cd(c.cwd);
        EXPECT_EQ(Bundle(c.name.c_str()), c.bundle) << "bundle of '" << c.name << "' in " << c.cwd;
        EXPECT_EQ(Save(c.name.c_str()), c.save) << "save of '" << c.name << "' in " << c.cwd;
    }
    // Null is refused in the same way as an empty name.
    EXPECT_EQ(Bundle(nullptr), "");
    EXPECT_EQ(Save(nullptr), "");
}

TEST_F(LoadSave, ResultsThatDoNotFitAreRefused)
{
    // The temporary folder's template alone has 20 characters, so a full path cannot fit in 16
    // bytes. The result must be an empty string and not a cut-off path, which could name another
    // file.
    char small[16];
    EXPECT_FALSE(LoadSave_SaveFilename(small, sizeof small, "a.txt"));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(LoadSave_BundleFilename(small, sizeof small, "a.txt"));
    EXPECT_STREQ(small, "");
}

TEST_F(LoadSave, RefusedSaveNamesSaySo)
{
    const std::string text = Console([] { EXPECT_FALSE(LoadSave_WriteSaveFile("../x.txt", "x", 1)); });
    // The message shows the name after resolution: "../x.txt" from <root>/elsewhere is
    // <root>/x.txt.
    EXPECT_NE(text.find("Error! not allowing save with filename '" + root + "/x.txt'\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(root + "/x.txt"));
}

TEST_F(LoadSave, WhitelistsMatchWholeComponentsAndFilesWithoutCase)
{
    const std::string ab = outside + "/a/b";
    // The last argument chooses the kind of entry: true for a folder, which covers itself and what
    // lies below it, and false for a single file.
    ASSERT_NE(FileWhitelist_Add(&BundleWhitelist, (ab + "/").c_str(), true), nullptr);
    ASSERT_NE(FileWhitelist_Add(&BundleWhitelist, (outside + "/Chosen.TXT").c_str(), false), nullptr);
    // Only absolute paths are taken. The refused one must not enter the list, as the two checks
    // below still find the earlier entries at its head.
    EXPECT_EQ(FileWhitelist_Add(&BundleWhitelist, "relative", true), nullptr);
    EXPECT_STREQ(BundleWhitelist->path, (outside + "/Chosen.TXT").c_str());  // newest first
    EXPECT_STREQ(BundleWhitelist->next->path, ab.c_str());                    // kept without its "/"

    EXPECT_TRUE(FileWhitelist_Allows(BundleWhitelist, (ab + "/x").c_str()));
    EXPECT_TRUE(FileWhitelist_Allows(BundleWhitelist, ab.c_str()));
    EXPECT_FALSE(FileWhitelist_Allows(BundleWhitelist, (outside + "/a/bc/x").c_str()));  // sibling prefix
    EXPECT_FALSE(FileWhitelist_Allows(BundleWhitelist, (outside + "/A/b/x").c_str()));   // folders keep case
    EXPECT_TRUE(FileWhitelist_Allows(BundleWhitelist, (outside + "/chosen.txt").c_str()));
    EXPECT_FALSE(FileWhitelist_Allows(BundleWhitelist, (outside + "/chosen.txt/x").c_str()));
    EXPECT_TRUE(FileWhitelist_Contains(BundleWhitelist, (ab + "/x").c_str()));
    EXPECT_FALSE(FileWhitelist_Contains(BundleWhitelist, (outside + "/Chosen.TXT").c_str()));  // files not consulted

    // Resolution uses them for paths outside the roots.
    EXPECT_EQ(Bundle((ab + "/x").c_str()), ab + "/x");
    EXPECT_EQ(Bundle((outside + "/a/bc/x").c_str()), "");
    EXPECT_EQ(Bundle((outside + "/chosen.txt").c_str()), outside + "/chosen.txt");
    EXPECT_EQ(Save((ab + "/x").c_str()), "");  // the bundle list does not allow writing

    // Clear takes the address of the list head and leaves it null, so the path allowed above is
    // refused again straight afterwards.
    FileWhitelist_Clear(&BundleWhitelist);
    EXPECT_EQ(BundleWhitelist, nullptr);
    EXPECT_EQ(Bundle((ab + "/x").c_str()), "");
}

TEST_F(LoadSave, SaveWhitelistAllowsWritingOutsideAndWarnsWhenRedirected)
{
    const std::string chosen = outside + "/export.txt";
    // The file lies outside both roots, so without this entry Save would return "".
    FileWhitelist_Add(&SaveWhitelist, chosen.c_str(), false);
    EXPECT_EQ(Save(chosen.c_str()), chosen);
    ASSERT_TRUE(LoadSave_WriteSaveFile(chosen.c_str(), "out", 3));
    EXPECT_EQ(ReadText(chosen), "out");
    EXPECT_EQ(ReadWith(LoadSave_ReadSaveFile, chosen.c_str()), "out");

    // A whitelisted path below the current directory still goes to the save area.
    const std::string inCwd = root + "/elsewhere/picked.txt";
    // The current directory is looked at before the whitelist: <root>/elsewhere/picked.txt loses
    // that folder and becomes picked.txt in the save area. The entry has no effect on the path,
    // hence the warning.
    FileWhitelist_Add(&SaveWhitelist, inCwd.c_str(), false);
    std::string result;
    // Console returns only the captured text, so the path comes out through the captured variable.
    const std::string text = Console([&] { result = Save(inCwd.c_str()); });
    EXPECT_EQ(result, save + "/picked.txt");
    EXPECT_EQ(text, "Warning! Save location - redirected to: '" + save + "/picked.txt'\n");
}

TEST_F(LoadSave, LinksLeavingARootAreRefused)
{
    WriteText(outside + "/secret.txt", "secret");
    fs::create_directory_symlink(outside, game + "/link");
    // The links below need this folder to exist, and no call has made it yet in this test.
    fs::create_directories(save);
    fs::create_directory_symlink(outside, save + "/link");
    fs::create_symlink(outside + "/secret.txt", save + "/file-link");
    // A link whose target does not exist must be refused too, because writing through it would
    // create the target outside the save area.
    fs::create_symlink(outside + "/not-there", save + "/dangling");
    EXPECT_EQ(Bundle("link/secret.txt"), "");
    EXPECT_EQ(ReadWith(LoadSave_ReadBundleFile, "link/secret.txt"), "<none>");
    EXPECT_EQ(Save("link/secret.txt"), "");
    EXPECT_EQ(Save("file-link"), "");
    EXPECT_EQ(Save("dangling"), "");
    // The link is a folder in the middle of the path, so the check has to cover the parents of a
    // file that does not exist yet.
    EXPECT_FALSE(LoadSave_WriteSaveFile("link/new.txt", "x", 1));
    EXPECT_FALSE(fs::exists(outside + "/new.txt"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile("file-link"));
    EXPECT_TRUE(fs::exists(outside + "/secret.txt"));

    // Links that stay inside the root are followed.
    WriteText(game + "/real/level.txt", "level");
    fs::create_directory_symlink(game + "/real", game + "/alias");
    // The returned path keeps the link's name; resolving the link only serves to decide whether
    // the target is inside the root.
    EXPECT_EQ(Bundle("alias/level.txt"), game + "/alias/level.txt");
    EXPECT_EQ(ReadWith(LoadSave_ReadBundleFile, "alias/level.txt"), "level");
}

TEST_F(LoadSave, BundleLookUpIgnoresLetterCaseWhenTheExactNameIsMissing)
{
    WriteText(game + "/Data/Level1.TXT", "one");
    WriteText(game + "/exact.txt", "exact");
    // Needs a file system that tells case apart; otherwise this would overwrite exact.txt and the
    // two reads below could not differ.
    WriteText(game + "/EXACT.txt", "upper");
    // The match is made for the folder as well as the file: "data" finds Data and "level1.txt"
    // finds Level1.TXT, after the backslash is read as a separator.
    EXPECT_EQ(Bundle("data\\level1.txt"), game + "/Data/Level1.TXT");
    EXPECT_EQ(ReadWith(LoadSave_ReadBundleFile, "DATA/LEVEL1.txt"), "one");
    EXPECT_EQ(ReadWith(LoadSave_ReadBundleFile, "EXACT.txt"), "upper");  // the exact name first
    EXPECT_EQ(ReadWith(LoadSave_ReadBundleFile, "exact.txt"), "exact");
    EXPECT_TRUE(LoadSave_BundleFileExists("data/level1.txt"));
    EXPECT_FALSE(LoadSave_BundleFileExists("data/level2.txt"));

    // The save area matches the same way, so a write replaces the file it reads.
    ASSERT_TRUE(LoadSave_WriteSaveFile("Stats.dat", "1", 1));
    // The name resolves to the existing Stats.dat, so that file is replaced and no second one
    // appears beside it.
    ASSERT_TRUE(LoadSave_WriteSaveFile("stats.DAT", "2", 1));
    EXPECT_EQ(ReadText(save + "/Stats.dat"), "2");
    EXPECT_FALSE(fs::exists(save + "/stats.DAT"));
}

TEST_F(LoadSave, WholeFileHelpersReadEachRootAndWriteTheSaveArea)
{
    WriteText(game + "/both.txt", "bundle");
    WriteText(save + "/both.txt", "save");
    WriteText(game + "/empty.txt", "");
    EXPECT_EQ(ReadWith(LoadSave_ReadBundleFile, "both.txt"), "bundle");
    EXPECT_EQ(ReadWith(LoadSave_ReadSaveFile, "both.txt"), "save");
    EXPECT_EQ(ReadWith(LoadSave_ReadBundleFile, "empty.txt"), "");
    EXPECT_EQ(ReadWith(LoadSave_ReadSaveFile, "missing.txt"), "<none>");
    EXPECT_EQ(ReadWith(LoadSave_ReadBundleFile, "."), "<none>");  // a folder is no file

    // The data starts with a NUL byte, so its length has to be passed; text functions would see an
    // empty string. The missing folders deep and er are made on the way.
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/new.bin", "\0\1\2", 3));
    EXPECT_EQ(ReadText(save + "/deep/er/new.bin"), std::string("\0\1\2", 3));
    EXPECT_FALSE(fs::exists(game + "/deep"));
    EXPECT_TRUE(LoadSave_SaveFileExists("deep/er/new.bin"));
    EXPECT_FALSE(LoadSave_BundleFileExists("deep/er/new.bin"));
    EXPECT_FALSE(LoadSave_SaveFileExists("deep/er"));  // a folder

    // A game-folder path is read, never written.
    const std::string inGame = game + "/both.txt";
    EXPECT_EQ(ReadWith(LoadSave_ReadBundleFile, inGame.c_str()), "bundle");
    EXPECT_FALSE(LoadSave_WriteSaveFile(inGame.c_str(), "x", 1));
    EXPECT_EQ(ReadText(inGame), "bundle");

    EXPECT_TRUE(LoadSave_DeleteSaveFile("both.txt"));
    // The bundle still holds both.txt, so this also shows that save look-ups do not fall back to
    // the bundle. For the same reason the second delete finds nothing and fails.
    EXPECT_FALSE(LoadSave_SaveFileExists("both.txt"));
    EXPECT_FALSE(LoadSave_DeleteSaveFile("both.txt"));
    EXPECT_TRUE(fs::exists(game + "/both.txt"));
}

TEST_F(LoadSave, StreamReaderLooksInTheSaveAreaThenTheBundle)
{
    WriteText(game + "/both.txt", "bundle");
    WriteText(save + "/both.txt", "save");
    WriteText(game + "/bundle-only.txt", "b");
    WriteText(save + "/empty.txt", "");
    struct Case {
        const char* name;
        bool found;
        std::string bytes;
    } cases[] = {
        {"both.txt", true, "save"},
        {"bundle-only.txt", true, "b"},
        {"empty.txt", true, ""},
        {"missing.txt", false, ""},
    };
    for (const Case& c : cases) {
        // Both outputs start with values that no result should have, so the reader must set them
        // even when the file is missing.
        uint8_t* data = reinterpret_cast<uint8_t*>(1);
        int64_t size = -1;
        EXPECT_EQ(LoadSave_ReadFileForStream(c.name, &data, &size), c.found) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)), c.bytes) << c.name;
        // An empty file is found but gives a null pointer, unlike the whole-file readers above.
        // Callers have to go by the return value and not the pointer.
        if (c.bytes.empty()) {
            EXPECT_EQ(data, nullptr) << c.name;
        }
        MEM_FREE(data);
    }

    // LoadFile gets its bytes through this hook, which outlives the stream, so it is set back to
    // null right after use.
    Stream_SetFileReader(LoadSave_ReadFileForStream);
    CStream stream(0);
    // The second argument is the offset to start from: "save" from offset 1 leaves the three bytes
    // "ave".
    EXPECT_TRUE(stream.LoadFile("both.txt", 1));
    Stream_SetFileReader(nullptr);
    ASSERT_EQ(stream.GetSize(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.GetMemory()), 3), "ave");
}

namespace {
// Has the shape of the system's write call and fails the way a disk error does, with -1 and errno
// set, so tests can reach the error paths without a broken disk.
ssize_t FailingWrite(int, const void*, size_t)
{
    errno = EIO;
    return -1;
}
}  // namespace

TEST_F(LoadSave, FailedSaveLeavesTheOldFileAndReports)
{
    ASSERT_TRUE(LoadSave_WriteSaveFile("slot.dat", "old", 3));
    const PlatformWriteFn previous = Platform_SetWriteFunction(FailingWrite);
    bool ok = true;
    const std::string text = Console([&] { ok = LoadSave_WriteSaveFile("slot.dat", "new!", 4); });
    Platform_SetWriteFunction(previous);
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find("Error! could not write '" + save + "/slot.dat'"), std::string::npos) << text;
    EXPECT_EQ(ReadText(save + "/slot.dat"), "old");
    // Exactly one entry, slot.dat, may remain: a failed save must not leave a partly written file
    // beside it.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(save)) ++entries;
    EXPECT_EQ(entries, 1u);

    // A file standing where the folder should be made.
    WriteText(save + "/blocker", "x");
    EXPECT_FALSE(LoadSave_WriteSaveFile("blocker/x.txt", "x", 1));
}

TEST_F(LoadSave, CreateDirectoryMakesParents)
{
    // Neither a nor b exists yet, and the trailing "/" must not count as another, empty folder
    // name.
    EXPECT_TRUE(File_CreateDirectory((save + "/a/b/").c_str()));
    EXPECT_TRUE(Platform_IsDirectory((save + "/a/b").c_str()));
    EXPECT_TRUE(File_CreateDirectory((save + "\\c\\d").c_str()));
    EXPECT_TRUE(Platform_IsDirectory((save + "/c/d").c_str()));
    EXPECT_FALSE(File_CreateDirectory(""));
    EXPECT_FALSE(File_CreateDirectory(nullptr));
    // Makes only the part before the last separator; file.txt itself is not created.
    EXPECT_TRUE(File_CreateDirectoryFor((save + "/e/f/file.txt").c_str()));
    EXPECT_TRUE(Platform_IsDirectory((save + "/e/f").c_str()));
    EXPECT_FALSE(fs::exists(save + "/e/f/file.txt"));
    EXPECT_TRUE(File_CreateDirectoryFor("plain.txt"));  // no folder part
}

TEST_F(LoadSave, OpenFileIsAPlainOpen)
{
    const std::string path = outside + "/raw.txt";
    // No root or whitelist applies here: the path lies outside both folders, where Save would
    // refuse it, yet it is opened for writing as given.
    FILE* f = LoadSave_OpenFile(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("raw", f);
    fclose(f);
    EXPECT_EQ(ReadText(path), "raw");
    EXPECT_TRUE(LoadSave_FileExists(path.c_str()));
    EXPECT_FALSE(LoadSave_FileExists(outside.c_str()));
    EXPECT_EQ(LoadSave_OpenFile((outside + "/missing").c_str(), "rb"), nullptr);
}

// ---------------------------------------------------------------------------
// LOADSAVE_FILE

TEST_F(LoadSave, OpenReadsTheBundleFirstForPlainNamesAndTheSaveAreaForItsOwnPaths)
{
    WriteText(game + "/both.txt", "bundle");
    WriteText(save + "/both.txt", "save");
    WriteText(save + "/only-save.txt", "only save");
    // A plain name tries the bundle and then the save area. A full save path must stay there,
    // although the bundle resolution alone would turn <save>/both.txt into <game>/both.txt and
    // read the wrong file.
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"both.txt", "bundle"},
        {save + "/both.txt", "save"},   // resolved there by the caller
        {game + "/both.txt", "bundle"},
        {"only-save.txt", "only save"},
        {save + "/only-save.txt", "only save"},
    };
    for (const Case& c : cases) {
        LOADSAVE_FILE* f = LoadSave_FOpen(c.name.c_str(), "rb");
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_EQ(Rest(f), c.expected) << c.name;
        // The handle was opened only for reading, so it keeps no name to write back to on close.
        EXPECT_EQ(f->fileName, nullptr);
        EXPECT_TRUE(LoadSave_FClose(f));
    }
    EXPECT_EQ(LoadSave_FOpen("missing.txt", "r"), nullptr);
    EXPECT_EQ(LoadSave_FOpen("missing.txt", "rt"), nullptr);
    EXPECT_EQ(LoadSave_FOpen(nullptr, "r"), nullptr);
}

TEST_F(LoadSave, WrittenHandleReachesTheDiskOnlyWhenClosed)
{
    LOADSAVE_FILE* f = LoadSave_FOpen("notes.txt", "wt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->text, 1);
    EXPECT_EQ(f->write, 1);
    // Returns the bytes stored after a lone line feed becomes CR LF, so the three characters of
    // "a\nb" count as 4. The three writes give 4 + 4 + 2 = 10 bytes, the position at which the
    // append below starts.
    EXPECT_EQ(LoadSave_FWrite(f, "a\nb"), 4);
    EXPECT_EQ(LoadSave_FWrite(f, "c\r\nd"), 4);  // already CR LF: unchanged
    EXPECT_EQ(LoadSave_FWrite(f, "\n"), 2);      // a line feed at the start too
    EXPECT_EQ(LoadSave_FWrite(f, ""), 0);
    EXPECT_EQ(LoadSave_FWrite(f, nullptr), 0);
    EXPECT_FALSE(fs::exists(save + "/notes.txt"));
    ASSERT_TRUE(LoadSave_FClose(f));
    EXPECT_EQ(ReadText(save + "/notes.txt"), "a\r\nbc\r\nd\r\n");
    EXPECT_FALSE(fs::exists(game + "/notes.txt"));

    // Append: reads the file, writes at its end.
    f = LoadSave_FOpen("notes.txt", "at");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_FTell(f), 10);
    // Bytes are stored unconverted. The result counts bytes and not items, as the later call with
    // one item of size 2 shows by returning 2.
    EXPECT_EQ(LoadSave_FWriteBytes("xyz", 1, 3, f), 3);
    ASSERT_TRUE(LoadSave_FClose(f));
    EXPECT_EQ(ReadText(save + "/notes.txt"), "a\r\nbc\r\nd\r\nxyz");

    // "w" starts empty even when the file exists.
    f = LoadSave_FOpen("notes.txt", "wb");
    ASSERT_NE(f, nullptr);
    // The old contents are not loaded, so the handle is at its end from the start.
    EXPECT_TRUE(LoadSave_FEof(f));
    EXPECT_EQ(LoadSave_FWriteBytes("\1\2", 2, 1, f), 2);
    ASSERT_TRUE(LoadSave_FClose(f));
    EXPECT_EQ(ReadText(save + "/notes.txt"), "\1\2");
}

TEST_F(LoadSave, AppendToAMissingFileCreatesItInTheSaveArea)
{
    LOADSAVE_FILE* f = LoadSave_FOpen("sub/log.txt", "a");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_FTell(f), 0);
    EXPECT_TRUE(LoadSave_FEof(f));
    // Closing creates the file and its folder even though nothing was written.
    ASSERT_TRUE(LoadSave_FClose(f));
    EXPECT_TRUE(fs::exists(save + "/sub/log.txt"));
    EXPECT_EQ(ReadText(save + "/sub/log.txt"), "");
}

TEST_F(LoadSave, ModifyingABundleFileWritesTheSaveAreaCopy)
{
    WriteText(game + "/config.txt", "key=1");
    // The contents come from the bundle, but closing resolves the name for saving, so the change
    // lands in a new file in the save area.
    LOADSAVE_FILE* f = LoadSave_FOpen("config.txt", "r+");
    ASSERT_NE(f, nullptr);
    // "key=" takes offsets 0 to 3, so the write at 4 replaces the "1" in place and the length
    // stays 5.
    EXPECT_EQ(LoadSave_FSeek(f, 4, 0), 4);
    EXPECT_EQ(LoadSave_FWriteBytes("2", 1, 1, f), 1);
    ASSERT_TRUE(LoadSave_FClose(f));
    EXPECT_EQ(ReadText(save + "/config.txt"), "key=2");
    EXPECT_EQ(ReadText(game + "/config.txt"), "key=1");
}

TEST_F(LoadSave, TextModeSkipsAByteOrderMark)
{
    WriteText(game + "/bom.txt", "\xEF\xBB\xBFhi");
    LOADSAVE_FILE* text = LoadSave_FOpen("bom.txt", "rt");
    ASSERT_NE(text, nullptr);
    // The mark is skipped by starting at offset 3; it stays in the buffer, so positions still
    // count from the real start of the file.
    EXPECT_EQ(LoadSave_FTell(text), 3);
    EXPECT_EQ(Rest(text), "hi");
    LoadSave_FClose(text);
    LOADSAVE_FILE* binary = LoadSave_FOpen("bom.txt", "rb");
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(LoadSave_FTell(binary), 0);
    EXPECT_EQ(LoadSave_FGetc(binary), 0xEF);
    LoadSave_FClose(binary);
    // Only two of the mark's three bytes, so this is ordinary data and reading starts at 0.
    WriteText(game + "/short.txt", "\xEF\xBB");
    text = LoadSave_FOpen("short.txt", "rt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(LoadSave_FTell(text), 0);
    LoadSave_FClose(text);
}

TEST_F(LoadSave, ReadingOperations)
{
    // 18 bytes in all. The offsets used below are the CR at 2, the "x" at 10 and the last three
    // bytes, "2 7", from 15.
    WriteText(game + "/data.txt", "ab\r\n  12.5x\t-3e2 7");
    LOADSAVE_FILE* f = LoadSave_FOpen("data.txt", "rt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LoadSave_FGetc(f), 'a');
    EXPECT_FALSE(LoadSave_FEoln(f));
    EXPECT_EQ(LoadSave_FGetc(f), 'b');
    EXPECT_TRUE(LoadSave_FEoln(f));  // at the CR
    double value = -1;
    // The result counts the characters of the number alone, 4 for "12.5", without the white space
    // skipped before it.
    EXPECT_EQ(LoadSave_FReadReal(f, &value), 4);  // skips CR LF and spaces
    EXPECT_EQ(value, 12.5);
    // A failed read sets the value to 0 and stays in front of the "x", which the next FGetc then
    // returns. Callers must look at the count to tell this from a real zero.
    EXPECT_EQ(LoadSave_FReadReal(f, &value), 0);  // "x" is no number
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(LoadSave_FGetc(f), 'x');
    EXPECT_EQ(LoadSave_FReadReal(f, &value), 4);
    EXPECT_EQ(value, -300.0);
    // A number that ends the file is read without running past it.
    EXPECT_EQ(LoadSave_FReadReal(f, &value), 1);
    EXPECT_EQ(value, 7.0);
    EXPECT_TRUE(LoadSave_FEof(f));
    EXPECT_TRUE(LoadSave_FEoln(f));
    EXPECT_EQ(LoadSave_FReadReal(f, &value), 0);

    // Past the end FGetc gives 0xFF in its low byte and still advances.
    const int32_t end = LoadSave_FTell(f);
    EXPECT_EQ(LoadSave_FGetc(f) & 0xFF, 0xFF);
    EXPECT_EQ(LoadSave_FTell(f), end + 1);

    char bytes[8] = {};
    // With origin 2 the offset is counted backwards, so a positive 3 gives 18 - 3 = 15, unlike
    // fseek, where it would go past the end.
    EXPECT_EQ(LoadSave_FSeek(f, 3, 2), end - 3);  // back from the end
    EXPECT_EQ(LoadSave_FRead(bytes, 1, 8, f), 3);  // clipped at the end
    EXPECT_STREQ(bytes, "2 7");
    EXPECT_EQ(LoadSave_FSeek(f, 0, 0), 0);
    EXPECT_EQ(LoadSave_FSeek(f, 2, 1), 2);
    EXPECT_EQ(LoadSave_FSeek(f, 5, 7), 2);  // unknown origin: nothing
    // One item of 2 bytes returns 2, so FRead counts bytes where fread would count items.
    EXPECT_EQ(LoadSave_FRead(bytes, 2, 1, f), 2);
    EXPECT_EQ(std::string(bytes, 2), "\r\n");
    EXPECT_TRUE(LoadSave_FClose(f));  // a read-only handle writes nothing
    EXPECT_FALSE(fs::exists(save + "/data.txt"));
}

TEST_F(LoadSave, ReadRealTakesLongNumbers)
{
    const std::string digits = "2." + std::string(400, '5');  // longer than the local copy
    WriteText(game + "/long.txt", " " + digits + " ");
    LOADSAVE_FILE* f = LoadSave_FOpen("long.txt", "r");
    ASSERT_NE(f, nullptr);
    double value = 0;
    // The count is 402, two characters for "2." and 400 digits, without the spaces around them. It
    // would reveal a number that was cut short, since digits so far down hardly affect the value.
    EXPECT_EQ(LoadSave_FReadReal(f, &value), 402);
    EXPECT_EQ(value, strtod(digits.c_str(), nullptr));
    LoadSave_FClose(f);
}

TEST_F(LoadSave, FailedWriteBackOnCloseIsReported)
{
    // A name the save area refuses.
    const std::string refused = outside + "/x.txt";
    // Opening for writing succeeds even for a refused name, because nothing is resolved for saving
    // until the handle is closed. The result of FClose is therefore the only sign that the data
    // was lost.
    LOADSAVE_FILE* f = LoadSave_FOpen(refused.c_str(), "w");
    ASSERT_NE(f, nullptr);
    LoadSave_FWrite(f, "data");
    bool ok = true;
    std::string text = Console([&] { ok = LoadSave_FClose(f); });
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find("Error! not allowing save with filename '" + refused + "'"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(refused));

    // A write that fails on the disk: the old file stays.
    ASSERT_TRUE(LoadSave_WriteSaveFile("keep.txt", "old", 3));
    f = LoadSave_FOpen("keep.txt", "w");
    ASSERT_NE(f, nullptr);
    LoadSave_FWrite(f, "new");
    // Installed only now, since opening and FWrite work in memory and the disk is first written on
    // close.
    const PlatformWriteFn previous = Platform_SetWriteFunction(FailingWrite);
    text = Console([&] { ok = LoadSave_FClose(f); });
    Platform_SetWriteFunction(previous);
    EXPECT_FALSE(ok);
    EXPECT_NE(text.find("Error! could not write '" + save + "/keep.txt'"), std::string::npos) << text;
    EXPECT_EQ(ReadText(save + "/keep.txt"), "old");

    // A null handle is reported as a failure, so the result of a failed open can be passed on to
    // FClose.
    EXPECT_FALSE(LoadSave_FClose(nullptr));
}

}  // namespace
