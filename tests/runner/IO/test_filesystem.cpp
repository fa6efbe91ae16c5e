/*
 * Calls the file builtins by name, the way a game does, and checks the results against the real
 * disk. The tests share one model: reading looks in the save area first and then in the game's
 * bundle, while changes are accepted only in the save area and in the runner's temporary folder.
 * SetUp registers the builtins afresh and TearDown drops the state that would outlive a test. Some
 * tests also swap process-wide settings, such as the HTTP functions, the spawn function or TMPDIR,
 * and put them back or clear them themselves.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_File.h"
#include "IO/IO_FileSystem.h"
#include "Process/Platform_Process.h"
#include "runner/IO/file_area.h"

namespace {

namespace fs = std::filesystem;

class FileSystem : public FileArea {
protected:
    void SetUp() override
    {
        FileArea::SetUp();
        // The table is cleared before it is filled, so it holds this family alone and starts at
        // row 0; the registry test compares it by row.
        Builtin_FreeAll();
        InitFileFunctions();
    }
    void TearDown() override
    {
        // The open search and the argument list are global, so a test that stops early would
        // otherwise hand them to the next one.
        FileFind_Close();
        Runner_ClearArguments();
        Builtin_FreeAll();
        FileArea::TearDown();
    }

    // Every name of a search, first and next until the empty text.
    static std::vector<std::string> FindAll(const char* pattern, int attributes)
    {
        std::vector<std::string> names;
        for (std::string name = S("file_find_first", {Str(pattern), Real(attributes)}); !name.empty();
             name = S("file_find_next")) {
            names.push_back(name);
            // A search that never ends should fail its comparison, not hang the run.
            if (names.size() > 100) break;
        }
        Call("file_find_close");
        return names;
    }

    // A zip archive of the given entries (a name ending with "/" is a folder).
    static void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        fs::create_directories(fs::path(path).parent_path());
        int error = 0;
        zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(zip, nullptr);
        for (const auto& [name, bytes] : entries) {
            if (!name.empty() && name.back() == '/') {
                // An ASSERT returns from this function only, so the calling test carries on after
                // a failure here and reports its own mismatches.
                ASSERT_GE(zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8), 0) << name;
                continue;
            }
            // The entries outlive zip_close, which reads them.
            zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
            ASSERT_NE(source, nullptr);
            ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
        }
        // The archive is written to disk only at this point; until then the entries are just
        // queued.
        ASSERT_EQ(zip_close(zip), 0);
    }

    // Files below a folder, as paths relative to it.
    static std::vector<std::string> FilesBelow(const std::string& folder)
    {
        std::vector<std::string> files;
        // A missing folder counts as one without files, because the iterator would throw on it.
        // Tests use this for targets that were never made.
        if (!fs::exists(folder)) return files;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            if (e.is_regular_file()) files.push_back(fs::relative(e.path(), folder).string());
        }
        // The iterator promises no order, so the list is sorted to compare with a fixed one.
        std::sort(files.begin(), files.end());
        return files;
    }
};

// ---------------------------------------------------------------------------
// Registration

TEST_F(FileSystem, RegistryHoldsTheFamilyInItsOrder)
{
    const std::vector<std::pair<const char*, int>> expected = {
        {"file_bin_open", 2}, {"file_bin_rewrite", 1}, {"file_bin_close", 1}, {"file_bin_position", 1},
        {"file_bin_size", 1}, {"file_bin_seek", 2}, {"file_bin_read_byte", 1}, {"file_bin_write_byte", 2},
        {"file_text_open_from_string", 1}, {"file_text_open_read", 1}, {"file_text_open_write", 1},
        {"file_text_open_append", 1}, {"file_text_close", 1}, {"file_text_read_string", 1},
        {"file_text_read_real", 1}, {"file_text_readln", 1}, {"file_text_eof", 1}, {"file_text_eoln", 1},
        {"file_text_write_string", 2}, {"file_text_write_real", 2}, {"file_text_writeln", 1},
        {"file_open_read", 1}, {"file_open_write", 1}, {"file_open_append", 1}, {"file_close", 0},
        {"file_read_string", 0}, {"file_read_real", 0}, {"file_readln", 0}, {"file_eof", 0},
        {"file_write_string", 1}, {"file_write_real", 1}, {"file_writeln", 0}, {"file_exists", 1},
        {"file_delete", 1}, {"file_rename", 2}, {"file_copy", 2}, {"directory_exists", 1},
        {"directory_create", 1}, {"directory_destroy", 1}, {"file_find_first", 2}, {"file_find_next", 0},
        {"file_find_close", 0}, {"file_attributes", 2}, {"filename_name", 1}, {"filename_path", 1},
        {"filename_dir", 1}, {"filename_drive", 1}, {"filename_ext", 1}, {"filename_change_ext", 2},
        {"execute_program", 3}, {"execute_shell", 2}, {"parameter_count", 0}, {"parameter_string", 1},
        {"environment_get_variable", 1}, {"ini_open_from_string", 1}, {"ini_open", 1}, {"ini_close", 0},
        {"ini_read_string", 3}, {"ini_read_real", 3}, {"ini_write_string", 3}, {"ini_write_real", 3},
        {"ini_key_exists", 2}, {"ini_section_exists", 1}, {"ini_key_delete", 2}, {"ini_section_delete", 1},
        {"http_post_string", 2}, {"http_get", 1}, {"http_get_file", 2}, {"http_request", 4},
        {"json_encode", 1}, {"json_decode", 1}, {"zip_unzip", 2}, {"load_csv", 1},
    };
    // This is an ASSERT because the loop below uses the row number as an index into expected. A
    // new builtin must be added to the list at the same position as in the table.
    ASSERT_EQ(g_BuiltinCount, static_cast<int>(expected.size()));
    for (int i = 0; i < g_BuiltinCount; ++i) {
        const char* name = nullptr;
        BuiltinFn fn = nullptr;
        // argc and flag start at values that no row expects, so a field that Builtin_Get leaves
        // alone makes the test fail.
        int argc = -2;
        int flag = -1;
        ASSERT_TRUE(Builtin_Get(i, &name, &fn, &argc, &flag));
        EXPECT_STREQ(name, expected[static_cast<size_t>(i)].first) << "row " << i;
        EXPECT_EQ(argc, expected[static_cast<size_t>(i)].second) << name;
        EXPECT_NE(fn, nullptr) << name;
        EXPECT_EQ(flag, 1) << name;
    }
}

TEST_F(FileSystem, HttpRowsCallTheInstalledClient)
{
    File_SetHttpFunctions(FileHttpFunctions{});  // whatever a start-up installed before
    EXPECT_EQ(N("http_get", {Str("http://127.0.0.1/")}), -1);  // no client: no request
    FileHttpFunctions http;
    http.get = [](RValue* result, CInstance*, CInstance*, int argc, RValue*) { RValue_SetReal(result, 40 + argc); };
    File_SetHttpFunctions(http);
    EXPECT_EQ(N("http_get", {Str("http://127.0.0.1/")}), 41);
    // Only get was filled in; a row whose function is not installed answers -1 even with a client
    // present.
    EXPECT_EQ(N("http_request", {Str("a"), Str("b"), Str("c"), Str("d")}), -1);
    File_SetHttpFunctions(FileHttpFunctions{});
}

// ---------------------------------------------------------------------------
// Existence, deletion, renaming, copying

TEST_F(FileSystem, ExistsAndDeleteKeepToTheirRoots)
{
    WriteGame("shipped.txt", "g");
    WriteSave("progress.sav", "s");
    Write(root + "/outside.txt", "o");

    EXPECT_EQ(N("file_exists", {Str("shipped.txt")}), 1);
    EXPECT_EQ(N("file_exists", {Str("progress.sav")}), 1);
    EXPECT_EQ(N("file_exists", {Str("PROGRESS.SAV")}), 1);  // letter case as the game wrote it
    EXPECT_EQ(N("file_exists", {Str("none.txt")}), 0);
    // The file exists on disk, so the 0 comes from its place outside the roots and not from a
    // failed lookup.
    EXPECT_EQ(N("file_exists", {Str((root + "/outside.txt").c_str())}), 0);
    EXPECT_EQ(N("file_exists", {Str("../outside.txt")}), 0);
    fs::create_directories(save + "/folder");
    EXPECT_EQ(N("file_exists", {Str("folder")}), 0);  // a folder is no file

    // file_exists has just found this file, but deleting looks in the save area alone.
    EXPECT_EQ(N("file_delete", {Str("shipped.txt")}), 0);  // bundle files are never deleted
    EXPECT_EQ(Read(game + "/shipped.txt"), "g");
    EXPECT_EQ(N("file_delete", {Str((root + "/outside.txt").c_str())}), 0);
    EXPECT_EQ(N("file_delete", {Str("../../outside.txt")}), 0);
    EXPECT_EQ(Read(root + "/outside.txt"), "o");
    EXPECT_EQ(N("file_delete", {Str("progress.sav")}), 1);
    EXPECT_EQ(ReadSave("progress.sav"), "<none>");
    // The second deletion finds nothing and reports 0, so the result tells whether a file was
    // removed.
    EXPECT_EQ(N("file_delete", {Str("progress.sav")}), 0);
}

TEST_F(FileSystem, RenameWithinTheSaveArea)
{
    WriteSave("a.sav", "A");
    WriteSave("b.sav", "B");
    WriteGame("shipped.txt", "g");

    // Unlike file_copy, which replaces its target, a rename onto an existing file fails and leaves
    // both files as they were.
    EXPECT_EQ(N("file_rename", {Str("a.sav"), Str("b.sav")}), 0);  // an existing file is not replaced
    EXPECT_EQ(ReadSave("b.sav"), "B");
    EXPECT_EQ(N("file_rename", {Str("a.sav"), Str("../escaped.sav")}), 0);
    EXPECT_EQ(N("file_rename", {Str("a.sav"), Str((root + "/escaped.sav").c_str())}), 0);
    EXPECT_EQ(Read(root + "/escaped.sav"), "<none>");
    // This is where "../escaped.sav" would land if it were simply joined to the save folder.
    EXPECT_EQ(Read(root + "/xdg/escaped.sav"), "<none>");
    EXPECT_EQ(N("file_rename", {Str("shipped.txt"), Str("mine.txt")}), 0);  // only in the bundle
    EXPECT_EQ(Read(game + "/shipped.txt"), "g");

    // That this succeeds also shows that the refused renames above left a.sav in place.
    EXPECT_EQ(N("file_rename", {Str("a.sav"), Str("c.sav")}), 1);
    EXPECT_EQ(ReadSave("a.sav"), "<none>");
    EXPECT_EQ(ReadSave("c.sav"), "A");
}

TEST_F(FileSystem, CopyIntoTheSaveAreaOnly)
{
    WriteGame("shipped.txt", "from the bundle");
    WriteGame("both.txt", "bundle copy");
    WriteSave("both.txt", "save copy");
    Write(root + "/outside.txt", "o");

    // file_copy reports success as 0 and failure as -1, while file_rename and file_delete use 1
    // and 0. Missing folders on the way to the target are created.
    EXPECT_EQ(N("file_copy", {Str("shipped.txt"), Str("deep/er/copy.txt")}), 0);  // folders made
    EXPECT_EQ(ReadSave("deep/er/copy.txt"), "from the bundle");
    EXPECT_EQ(N("file_copy", {Str("both.txt"), Str("second.txt")}), 0);  // the save area's copy first
    EXPECT_EQ(ReadSave("second.txt"), "save copy");
    // Afterwards both.txt in the save area holds what second.txt held, and the bundle's file of
    // the same name is unchanged.
    EXPECT_EQ(N("file_copy", {Str("second.txt"), Str("both.txt")}), 0);  // replaces
    EXPECT_EQ(Read(game + "/both.txt"), "bundle copy");

    std::string console = ConsoleText([] { EXPECT_EQ(N("file_copy", {Str("none.txt"), Str("x.txt")}), -1); });
    EXPECT_NE(console.find("Unable to open source file none.txt\n"), std::string::npos) << console;
    console = ConsoleText([this] {
        // An existing file outside the roots is answered like a missing one: -1 and the same
        // message on the console.
        EXPECT_EQ(N("file_copy", {Str((root + "/outside.txt").c_str()), Str("x.txt")}), -1);
    });
    EXPECT_NE(console.find("Unable to open source file"), std::string::npos) << console;
    EXPECT_EQ(ReadSave("x.txt"), "<none>");

    console = ConsoleText([this] {
        // Neither an absolute path nor a climb with ".." can serve as target, even though the
        // source is readable.
        EXPECT_EQ(N("file_copy", {Str("shipped.txt"), Str((root + "/stolen.txt").c_str())}), -1);
        EXPECT_EQ(N("file_copy", {Str("shipped.txt"), Str("../../stolen.txt")}), -1);
    });
    EXPECT_NE(console.find("Unable to open destination file"), std::string::npos) << console;
    EXPECT_EQ(Read(root + "/stolen.txt"), "<none>");
}

// ---------------------------------------------------------------------------
// Folders

TEST_F(FileSystem, DirectoriesAreMadeAndDestroyedInTheSaveArea)
{
    fs::create_directories(game + "/levels");
    EXPECT_EQ(N("directory_exists", {Str("levels")}), 1);  // the bundle's
    EXPECT_EQ(N("directory_exists", {Str("slots")}), 0);
    // One call makes the whole chain of folders, not just the last one.
    EXPECT_EQ(N("directory_create", {Str("slots/one/two")}), 1);
    EXPECT_TRUE(fs::is_directory(save + "/slots/one/two"));
    EXPECT_EQ(N("directory_exists", {Str("slots/one")}), 1);
    EXPECT_EQ(N("directory_create", {Str((root + "/made").c_str())}), 0);
    EXPECT_FALSE(fs::exists(root + "/made"));

    WriteSave("slots/one/a.sav", "a");
    Write(root + "/outside/keep.txt", "keep");
    // The link leads out of the save area, to test that removing the tree does not follow it.
    ASSERT_EQ(symlink((root + "/outside").c_str(), (save + "/slots/one/link").c_str()), 0);
    EXPECT_EQ(N("directory_destroy", {Str("slots")}), 1);
    EXPECT_FALSE(fs::exists(save + "/slots"));
    EXPECT_EQ(Read(root + "/outside/keep.txt"), "keep");  // the link went, not what it led to

    // directory_exists sees the bundle's folder, but directory_destroy looks for it in the save
    // area only.
    EXPECT_EQ(N("directory_destroy", {Str("levels")}), 0);  // the bundle is never touched
    EXPECT_TRUE(fs::is_directory(game + "/levels"));
    EXPECT_EQ(N("directory_destroy", {Str((root + "/outside").c_str())}), 0);
    EXPECT_EQ(Read(root + "/outside/keep.txt"), "keep");
}

TEST_F(FileSystem, DirectoryDestroyRefusesTheSaveAreaItself)
{
    WriteSave("progress.sav", "s");
    // All but the last of these names lead to the save folder itself, spelled as empty, as dots,
    // in full, or by way of a subfolder and back. The last is a folder outside the roots, checked
    // again at the end.
    for (const std::string& name : {std::string(""), std::string("."), std::string("./"), save, save + "/",
                                    std::string("sub/.."), root + "/elsewhere"}) {
        EXPECT_EQ(N("directory_destroy", {Str(name.c_str())}), 0) << name;
        // Reading the file after each name catches a removal that still reported 0.
        EXPECT_EQ(ReadSave("progress.sav"), "s") << name;
    }
    // A null name must not be treated as the save folder either; only the effect is checked here,
    // not the result.
    Val nothing = Str(nullptr);
    Call("directory_destroy", {nothing});
    EXPECT_EQ(ReadSave("progress.sav"), "s");
    EXPECT_TRUE(fs::exists(root + "/elsewhere"));
}

// ---------------------------------------------------------------------------
// Searches and attributes

TEST_F(FileSystem, FindListsBothRootsOnceEach)
{
    WriteSave("a.sav", "");
    WriteSave("B.SAV", "");
    WriteSave("readme", "");
    WriteSave(".hidden", "");
    fs::create_directories(save + "/dir");
    WriteSave("dir/inner.txt", "");
    WriteGame("a.sav", "");  // in both: listed once
    WriteGame("c.sav", "");
    WriteGame("licence", "");

    // "*.*" matches the names without a dot too; attributes 0: no folders.
    EXPECT_EQ(FindAll("*.*", 0), (std::vector<std::string>{".hidden", "a.sav", "B.SAV", "readme", "c.sav",
                                                            "data.win", "licence"}));
    // The folder bit adds folders to the files rather than replacing them: "dir" is the only new
    // name.
    EXPECT_EQ(FindAll("*", 0x10), (std::vector<std::string>{".hidden", "a.sav", "B.SAV", "dir", "readme", "c.sav",
                                                             "data.win", "licence"}));
    EXPECT_EQ(FindAll("*.sav", 0), (std::vector<std::string>{"a.sav", "B.SAV", "c.sav"}));
    EXPECT_EQ(FindAll("dir/*", 0), (std::vector<std::string>{"inner.txt"}));
    // Letter case is ignored in the folder part as well as in the file pattern.
    EXPECT_EQ(FindAll("DIR/*.TXT", 0), (std::vector<std::string>{"inner.txt"}));
    EXPECT_EQ(FindAll("*.none", 0), std::vector<std::string>{});
    EXPECT_EQ(FindAll("../*", 0), std::vector<std::string>{});
    EXPECT_EQ(FindAll((root + "/*").c_str(), 0x10), std::vector<std::string>{});

    // Ended searches give the empty text.
    EXPECT_EQ(S("file_find_next"), "");
    EXPECT_EQ(S("file_find_first", {Str("*.sav"), Real(0)}), "a.sav");
    // The search had B.SAV and c.sav still to give; closing it drops them, so the next call gives
    // the empty text.
    Call("file_find_close");
    EXPECT_EQ(S("file_find_next"), "");
}

TEST_F(FileSystem, FindAndAttributesFilterByBits)
{
    WriteSave("plain.txt", "");
    WriteSave("locked.txt", "");
    WriteSave(".secret", "");
    fs::create_directories(save + "/folder");
    // Mode 0444 takes away the right to write, which shows up as the read-only bit 0x01.
    ASSERT_EQ(chmod((save + "/locked.txt").c_str(), 0444), 0);

    // A file has 0x20, to which read-only adds 0x01 and a leading dot adds 0x02. A folder is 0x10
    // alone, and a name that is not found gives 0.
    EXPECT_EQ(N("file_attributes", {Str("plain.txt"), Real(0)}), 0x20);
    EXPECT_EQ(N("file_attributes", {Str("locked.txt"), Real(0)}), 0x21);
    EXPECT_EQ(N("file_attributes", {Str(".secret"), Real(0)}), 0x22);
    EXPECT_EQ(N("file_attributes", {Str("folder"), Real(0)}), 0x10);
    EXPECT_EQ(N("file_attributes", {Str("data.win"), Real(0)}), 0x20);  // the bundle's
    EXPECT_EQ(N("file_attributes", {Str("none"), Real(0)}), 0);

    // 0x10 only decides whether folders are listed; the other bits pick the files. With no other
    // bit set all files match, so 0x10 lists everything, while 0x11 lists folders and the files
    // that have 0x01.
    struct Case {
        int attributes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, {".secret", "locked.txt", "plain.txt", "data.win"}},  // the bundle's file last
        {0x10, {".secret", "folder", "locked.txt", "plain.txt", "data.win"}},
        {0x01, {"locked.txt"}},                          // read-only files only
        {0x02, {".secret"}},                             // hidden files only
        {0x04, {}},                                      // no file is a system file
        {0x11, {"folder", "locked.txt"}},                // folders and read-only files
        {0x20, {".secret", "locked.txt", "plain.txt", "data.win"}},  // every file has the archive bit
    };
    for (const Case& c : cases) EXPECT_EQ(FindAll("*", c.attributes), c.names) << c.attributes;
}

// ---------------------------------------------------------------------------
// Path parts

TEST_F(FileSystem, PathParts)
{
    WriteSave("progress.sav", "");
    WriteGame("shipped.txt", "");
    struct Case {
        const char* builtin;
        std::string path;
        std::string expected;
    };
    // Both kinds of slash separate folders, even mixed in one path, and the result keeps the ones
    // it was given. filename_path keeps the closing separator and filename_dir drops it: "a/b/"
    // against "a/b". There are no drives, so filename_drive is empty even for "C:\".
    const Case cases[] = {
        {"filename_name", "a/b/c.txt", "c.txt"},
        {"filename_name", "a\\b\\c.txt", "c.txt"},
        {"filename_name", "a\\b/c.txt", "c.txt"},
        {"filename_name", "c.txt", "c.txt"},
        {"filename_name", "a/b/", ""},
        {"filename_path", "a/b/c.txt", "a/b/"},
        {"filename_path", "a\\b\\c.txt", "a\\b\\"},
        {"filename_path", "progress.sav", save + "/"},  // a bare name: where the file is
        {"filename_path", "shipped.txt", game + "/"},
        {"filename_path", "nowhere.txt", ""},
        {"filename_dir", "a/b/c.txt", "a/b"},
        {"filename_dir", "progress.sav", save},
        {"filename_dir", "nowhere.txt", ""},
        {"filename_ext", "a/b/c.txt", ".txt"},
        {"filename_ext", "x.tar.gz", ".gz"},
        {"filename_ext", "dir.v1/readme", ""},
        {"filename_ext", "readme", ""},
        {"filename_drive", "C:\\games\\x.txt", ""},
        {"filename_drive", "/a/b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(c.builtin, {Str(c.path.c_str())}), c.expected) << c.builtin << " " << c.path;
    }

    struct Change {
        const char* path;
        const char* ext;
        const char* expected;
    };
    // An existing extension is cut off with its dot and the new text is joined on, so "save.dat"
    // with "bak" gives "savebak". A dot is supplied only when the name had no extension and the
    // new one brings none: "name" with "txt" gives "name.txt".
    const Change changes[] = {
        {"save.dat", ".bak", "save.bak"},
        {"name", "txt", "name.txt"},
        {"name", ".txt", "name.txt"},
        {"save.dat", "bak", "savebak"},  // the extension goes in as given
        {"a/b/c.txt", "bak", "a/b/cbak"},
        {"save.dat", "", "save"},
        {"dir.v1/save", ".bak", "dir.v1/save.bak"},  // a dot in a folder name is no extension
        {"a.b.c", ".d", "a.b.d"},
    };
    for (const Change& c : changes) {
        EXPECT_EQ(S("filename_change_ext", {Str(c.path), Str(c.ext)}), c.expected) << c.path << " " << c.ext;
    }
    EXPECT_EQ(S("filename_change_ext", {Str(nullptr), Str(".x")}), "");

    // Checked before the null paths, so the list taken below holds their two errors alone. It also
    // shows that filename_change_ext accepts null without an error.
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(S("filename_path", {Str(nullptr)}), "");
    EXPECT_EQ(S("filename_dir", {Str(nullptr)}), "");
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"null string passed to filename_path",
                                                      "null string passed to filename_dir"}));
}

// ---------------------------------------------------------------------------
// Command line and environment

TEST_F(FileSystem, ParametersAndEnvironment)
{
    Runner_ClearArguments();
    EXPECT_EQ(N("parameter_count"), 0);
    Runner_NextArgument("/usr/bin/game");
    Runner_NextArgument("-game");
    Runner_NextArgument("my data.win");
    // The program's own name counts as parameter 0, so three arguments give the indexes 0 to 2. An
    // index on either side of them gives the empty text.
    EXPECT_EQ(N("parameter_count"), 3);
    EXPECT_EQ(S("parameter_string", {Real(0)}), "/usr/bin/game");
    EXPECT_EQ(S("parameter_string", {Real(2)}), "my data.win");
    EXPECT_EQ(S("parameter_string", {Real(3)}), "");
    EXPECT_EQ(S("parameter_string", {Real(-1)}), "");

    setenv("FILESYSTEM_TEST_VAR", "x y", 1);
    EXPECT_EQ(S("environment_get_variable", {Str("FILESYSTEM_TEST_VAR")}), "x y");
    unsetenv("FILESYSTEM_TEST_VAR");
    EXPECT_EQ(S("environment_get_variable", {Str("FILESYSTEM_TEST_VAR")}), "");
}

TEST_F(FileSystem, ArgumentTextSplitsByQuotes)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Quotes group text and are then dropped; they need not stand at the edge of a word, so a"b
    // c"d is the one word "ab cd". An empty pair still makes an empty word, and an open quote runs
    // to the end of the text.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"one two\tthree", {"one", "two", "three"}},
        {"\"two words\" x", {"two words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x", {"", "x"}},
        {"\"unterminated rest", {"unterminated rest"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        // The callback gets one word at a time. It captures nothing, so the vector reaches it
        // through the user pointer.
        Process_SplitArguments(
            c.text, [](const char* w, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(w); },
            &words);
        EXPECT_EQ(words, c.words) << c.text;
    }
}

// ---------------------------------------------------------------------------
// Programs and the shell

TEST_F(FileSystem, ExecuteProgramPassesARealArgumentVector)
{
    EXPECT_EQ(N("execute_program", {Str("/bin/true"), Str(""), Real(1)}), 0);
    EXPECT_EQ(N("execute_program", {Str("true"), Str("ignored words"), Real(0)}), 0);  // found on PATH

    const std::string script = root + "/args.sh";
    const std::string out = root + "/args.txt";
    // The script takes its first argument as the output file and writes each of the others in
    // brackets, which makes the word borders visible.
    Write(script, "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$out\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const std::string arguments = "\"" + out + "\" plain \"two words\" \"\" a\"b c\"d $HOME ';' '|'";
    // The output is read on the next line, so this call has to wait for the script to end, as the
    // final 1 asks.
    EXPECT_EQ(N("execute_program", {Str(script.c_str()), Str(arguments.c_str()), Real(1)}), 0);
    // $HOME, the single quotes, the semicolon and the bar arrive as typed, because no shell reads
    // the argument text. Only double quotes have a meaning to the splitter.
    EXPECT_EQ(Read(out), "[plain][two words][][ab cd][$HOME][';'][\'|\']");

    const std::string console = ConsoleText([] {
        EXPECT_EQ(N("execute_program", {Str("/no/such/program"), Str("x"), Real(1)}), -1);
    });
    EXPECT_NE(console.find("Cannot execute /no/such/program\n"), std::string::npos) << console;
}

// The recorder is a plain function with nowhere to keep data of its own, so the calls go into this
// static list; the test clears it before use.
std::vector<std::vector<std::string>>& Spawned()
{
    static std::vector<std::vector<std::string>> calls;
    return calls;
}

// Notes the call and reports success without starting anything; the pid is -1 because there is no
// process. The file comes first and then the full argv, so the program name appears twice in each
// record.
int RecordingSpawn(pid_t* pid, const char* file, const char*, char* const argv[])
{
    std::vector<std::string> call{file};
    for (char* const* a = argv; *a; ++a) call.emplace_back(*a);
    Spawned().push_back(call);
    *pid = -1;
    return 0;
}

TEST_F(FileSystem, ExecuteShellOpensOnlyAddressesAndFilesOfTheRoots)
{
    const PlatformSpawnFn previous = Platform_SetSpawnFunction(RecordingSpawn);
    Spawned().clear();
    WriteSave("notes.txt", "n");
    WriteGame("manual.html", "m");
    Write(root + "/outside.txt", "o");

    std::string console = ConsoleText([this] {
        // The list holds schemes that are not opened, one of them also in mixed case, files
        // outside the roots, a missing file, and "-h", which the opener would take as an option.
        for (const std::string& refused :
             {std::string("file:///etc/passwd"), std::string("javascript:alert(1)"), std::string("JavaScript:x"),
              std::string("ftp://example.org/"), std::string("/etc/passwd"), root + "/outside.txt",
              std::string("../outside.txt"), std::string("missing.txt"), std::string("-h")}) {
            EXPECT_EQ(N("execute_shell", {Str(refused.c_str()), Str("")}), -1) << refused;
        }
    });
    // The console text alone would not prove a refusal; the empty list shows that the spawn
    // function was not reached.
    EXPECT_TRUE(Spawned().empty());  // nothing was started
    EXPECT_NE(console.find("execute_shell: refusing to open 'file:///etc/passwd'"), std::string::npos) << console;
    EXPECT_NE(console.find("refusing to open 'javascript:alert(1)'"), std::string::npos) << console;

    EXPECT_EQ(N("execute_shell", {Str("https://example.org/page?a=1"), Str("")}), 0);
    EXPECT_EQ(N("execute_shell", {Str("mailto:someone@example.org"), Str("")}), 0);
    // The second argument does not reach the opener, as the expected call below has no "extra".
    // The name is passed on as a full path into the root where the file was found.
    EXPECT_EQ(N("execute_shell", {Str("notes.txt"), Str("extra")}), 0);
    EXPECT_EQ(N("execute_shell", {Str("manual.html"), Str("")}), 0);
    Platform_SetSpawnFunction(previous);

    const std::vector<std::vector<std::string>> expected = {
        {"xdg-open", "xdg-open", "https://example.org/page?a=1"},
        {"xdg-open", "xdg-open", "mailto:someone@example.org"},
        {"xdg-open", "xdg-open", save + "/notes.txt"},
        {"xdg-open", "xdg-open", game + "/manual.html"},
    };
    EXPECT_EQ(Spawned(), expected);
}

// ---------------------------------------------------------------------------
// Zip archives

TEST_F(FileSystem, UnzipWritesBelowTheTargetFolder)
{
    MakeZip(save + "/pack.zip", {{"data/", ""}, {"data/a.txt", "alpha"}, {"b.txt", "beta"}, {"empty.txt", ""}});
    // The result counts the archive's entries, not the files written: the folder and empty.txt are
    // among the four, yet only two files appear, as the empty one is not created.
    EXPECT_EQ(N("zip_unzip", {Str("pack.zip"), Str("out")}), 4);
    EXPECT_EQ(FilesBelow(save + "/out"), (std::vector<std::string>{"b.txt", "data/a.txt"}));
    EXPECT_EQ(ReadSave("out/data/a.txt"), "alpha");
    EXPECT_EQ(ReadSave("out/b.txt"), "beta");

    // From the bundle when the save area has no such archive.
    MakeZip(game + "/shipped.zip", {{"level.txt", "L"}});
    // The archive may come from the bundle, but what it holds is still written to the save area.
    EXPECT_EQ(N("zip_unzip", {Str("shipped.zip"), Str("levels")}), 1);
    EXPECT_EQ(ReadSave("levels/level.txt"), "L");
    EXPECT_FALSE(fs::exists(game + "/levels"));

    const std::string console = ConsoleText([] { EXPECT_EQ(N("zip_unzip", {Str("none.zip"), Str("out")}), 0); });
    EXPECT_NE(console.find("for decompression"), std::string::npos) << console;
    WriteSave("broken.zip", "not a zip at all");
    // A file that is not an archive gives 0, the same as a missing one.
    EXPECT_EQ(N("zip_unzip", {Str("broken.zip"), Str("out")}), 0);
}

TEST_F(FileSystem, UnzipRefusesNamesThatLeaveTheFolder)
{
    MakeZip(save + "/evil.zip", {{"../x", "slip"},
                                 {"/abs.txt", "absolute"},
                                 {"a/../../y", "slip"},
                                 {"..\\z", "slip"},
                                 {"C:drive.txt", "drive"},
                                 {"ok.txt", "fine"}});
    // Refused entries are counted as well, hence 6 although only ok.txt is written. One bad name
    // does not stop the rest of the archive.
    const std::string console = ConsoleText([] { EXPECT_EQ(N("zip_unzip", {Str("evil.zip"), Str("out")}), 6); });
    EXPECT_EQ(FilesBelow(save + "/out"), (std::vector<std::string>{"ok.txt"}));
    EXPECT_EQ(ReadSave("x"), "<none>");
    EXPECT_EQ(ReadSave("y"), "<none>");
    EXPECT_EQ(Read("/abs.txt"), "<none>");
    // Listing the whole save area also catches a file that landed beside the target folder, where
    // "../x" would go.
    EXPECT_EQ(FilesBelow(save), (std::vector<std::string>{"evil.zip", "out/ok.txt"}));
    EXPECT_NE(console.find("refusing the entry '../x'"), std::string::npos) << console;
    EXPECT_NE(console.find("refusing the entry '/abs.txt'"), std::string::npos) << console;

    // A target folder outside the save area is refused as a whole.
    EXPECT_EQ(N("zip_unzip", {Str("evil.zip"), Str((root + "/other/out").c_str())}), 0);
    EXPECT_FALSE(fs::exists(root + "/other"));

    // A ".." between separators is refused wherever it stands, even in "a/..", which would only
    // lead back to the folder. Backslashes count as separators, and a drive letter is refused too.
    for (const char* name : {"", "/a", "\\a", "..", "a/..", "../a", "a\\..\\b", "c:x"}) {
        EXPECT_FALSE(Unzip_EntryNameAllowed(name)) << name;
    }
    // Dots are a problem only when ".." is the whole part: "..a", "a.." and "..." are ordinary
    // names, and "./a" stays in the folder.
    for (const char* name : {"a", "a/b.txt", "..a", "a..", "a/.../b", "./a"}) {
        EXPECT_TRUE(Unzip_EntryNameAllowed(name)) << name;
    }
}

TEST_F(FileSystem, UnzipRefusesAnEntryDeclaredTooLarge)
{
    const std::string path = save + "/big.zip";
    fs::create_directories(save);
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // libzip reads these bytes during zip_close, so they must live at least that long.
    static const char kBytes[] = "0123456789";
    const zip_int64_t index = zip_file_add(zip, "big.bin", zip_source_buffer(zip, kBytes, 10, 0), 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    // A second, harmless entry shows that refusing the first does not end the extraction.
    zip_file_add(zip, "small.txt", zip_source_buffer(zip, kBytes, 3, 0), 0);
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);

    // Make big.bin claim 300 MiB in its central directory record.
    std::string bytes = Read(path);
    const std::string central("PK\x01\x02", 4);
    // The first central record belongs to big.bin because it was added first. The four bytes
    // searched for are the signature that opens such a record in the zip format.
    const size_t at = bytes.find(central);
    ASSERT_NE(at, std::string::npos);
    const uint32_t claimed = 300u << 20;
    // The unpacked size is stored 24 bytes into the record. 300 MiB is above the 256 MiB limit,
    // while the real data stays at ten bytes, so the refusal must rest on the declared size.
    memcpy(&bytes[at + 24], &claimed, 4);
    Write(path, bytes);

    const std::string console = ConsoleText([] { EXPECT_EQ(N("zip_unzip", {Str("big.zip"), Str("out")}), 2); });
    EXPECT_NE(console.find("refusing the entry 'big.bin': larger than 256 MiB"), std::string::npos) << console;
    EXPECT_EQ(FilesBelow(save + "/out"), (std::vector<std::string>{"small.txt"}));
}

// ---------------------------------------------------------------------------
// The temporary folder

TEST_F(FileSystem, TempFolderIsClearedAtShutdownWithoutFollowingLinks)
{
    File_FreeTempDirectory();  // whatever an earlier test made
    std::optional<std::string> oldTmp;
    // An optional keeps an unset variable apart from an empty one, so that it can be put back
    // exactly as it was.
    if (const char* v = getenv("TMPDIR")) oldTmp = v;
    fs::create_directories(root + "/tmp");
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    File_InitTempDirectory();
    const std::string temp = File_GetTempDirectory();
    // The folder has been made by now and its path copied, so TMPDIR can be restored before any
    // check that might end the test.
    if (oldTmp) setenv("TMPDIR", oldTmp->c_str(), 1);
    else unsetenv("TMPDIR");

    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    ASSERT_EQ(temp.rfind(root + "/tmp/", 0), 0u) << temp;
    ASSERT_EQ(temp.back(), '/');
    EXPECT_TRUE(fs::is_directory(temp));
    Write(temp + "sub/file.txt", "t");
    Write(root + "/outside/keep.txt", "keep");
    // One link leads to a folder and the next to a file, as clearing must remove both kinds
    // without touching their targets.
    ASSERT_EQ(symlink((root + "/outside").c_str(), (temp + "link").c_str()), 0);
    ASSERT_EQ(symlink((root + "/outside/keep.txt").c_str(), (temp + "file_link").c_str()), 0);
    Write(root + "/tmp/neighbour.txt", "n");  // beside it in the shared folder

    File_FreeTempDirectory();
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(Read(root + "/outside/keep.txt"), "keep");
    EXPECT_EQ(Read(root + "/tmp/neighbour.txt"), "n");
    File_FreeTempDirectory();  // a second time does nothing
}

TEST_F(FileSystem, TempFolderIsOpenToTheFileBuiltins)
{
    File_FreeTempDirectory();
    const std::string temp = File_GetTempDirectory();
    ASSERT_FALSE(temp.empty());
    const std::string name = temp + "scratch/note.txt";
    // The path is absolute and lies outside both roots; it is accepted because it is in the
    // temporary folder. The scratch folder did not exist before and is made by the open call.
    const double h = N("file_text_open_write", {Str(name.c_str())});
    ASSERT_GE(h, 1);
    Call("file_text_write_string", {Real(h), Str("kept")});
    Call("file_text_close", {Real(h)});
    EXPECT_EQ(Read(name), "kept");
    EXPECT_EQ(N("file_exists", {Str(name.c_str())}), 1);
    const double r = N("file_text_open_read", {Str(name.c_str())});
    ASSERT_GE(r, 1);
    EXPECT_EQ(S("file_text_read_string", {Real(r)}), "kept");
    Call("file_text_close", {Real(r)});
    EXPECT_EQ(N("directory_exists", {Str((temp + "scratch").c_str())}), 1);
    EXPECT_TRUE(TakeErrors().empty());

    // Once the folder is gone, so is the permission.
    File_FreeTempDirectory();
    // The same name that worked above is now refused with -1, which shows that the permission is
    // tied to the folder and not to the path.
    EXPECT_EQ(N("file_text_open_write", {Str(name.c_str())}), -1);
}

TEST_F(FileSystem, TempFolderGoesWithAFatalExit)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // A fatal exit ends the whole process, so it runs in a child. The child's folder name exists
    // only in its own memory and comes back through the pipe.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Drops any folder state copied from the parent, so the child makes and reports one of its
        // own.
        File_FreeTempDirectory();
        const char* temp = File_GetTempDirectory();
        // Each way to end has its own code: 3 if the name could not be sent, 2 if Error_Exit came
        // back, and 1 for the expected end. _exit leaves without running the exit handlers that
        // the child copied from the parent.
        if (write(pipeFds[1], temp, strlen(temp)) < 0) _exit(3);
        close(pipeFds[1]);
        Error_Exit(1);  // what a fatal runtime error does
        _exit(2);
    }
    // The parent must close its own writing end, or the read loop would never see the end of the
    // data.
    close(pipeFds[1]);
    std::string temp;
    char chunk[256];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) temp.append(chunk, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Only after the child has ended is it certain that its cleanup is over and the folder can be
    // looked for.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    ASSERT_FALSE(temp.empty());
    EXPECT_FALSE(fs::exists(temp)) << temp;
}

TEST_F(FileSystem, UnfinishedSaveFilesAreRemovedAtStartAndNeverSeen)
{
    // A save area this run has not looked at yet.
    setenv("XDG_DATA_HOME", (root + "/xdg-new").c_str(), 1);
    // Makes the runner work out its save folder again, now from the changed XDG_DATA_HOME; without
    // it the test would go on using the old one.
    Platform_ResetSaveFolder();
    const std::string area = root + "/xdg-new/Pyrel/";
    Write(area + ".stats.dat.aB3xY9.partial", "cut short");
    Write(area + "slots/.slot1.dat.Qw12Er.partial", "cut short");
    Write(area + ".fresh.dat.Zz9Zz9.partial", "being written");
    Write(area + "stats.dat", "saved");
    // The two entries are the access and modification times, both an hour back. Only the aged
    // files count as abandoned; the fresh one keeps the current time and must survive.
    const struct timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (area + ".stats.dat.aB3xY9.partial").c_str(), old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (area + "slots/.slot1.dat.Qw12Er.partial").c_str(), old, 0), 0);

    // The sweep happens on the first use of the new save area, so this ordinary lookup sets it off
    // and its message has to be captured here. The count of 2 includes the file in the slots
    // folder.
    const std::string console = ConsoleText([&] { EXPECT_EQ(N("file_exists", {Str("stats.dat")}), 1); });
    EXPECT_NE(console.find("Removed 2 unfinished save files"), std::string::npos) << console;
    EXPECT_FALSE(fs::exists(area + ".stats.dat.aB3xY9.partial"));
    EXPECT_FALSE(fs::exists(area + "slots/.slot1.dat.Qw12Er.partial"));
    // The one another process may still be writing stays, unseen.
    EXPECT_TRUE(fs::exists(area + ".fresh.dat.Zz9Zz9.partial"));
    // The unfinished file is hidden even from a call that gives its exact name, and the search
    // below leaves it out too.
    EXPECT_EQ(N("file_exists", {Str(".fresh.dat.Zz9Zz9.partial")}), 0);
    EXPECT_EQ(FindAll("*", 0), (std::vector<std::string>{"stats.dat", "data.win"}));  // save area, then bundle
}

TEST_F(FileSystem, TempFolderReplacedByALinkIsLeftAlone)
{
    File_FreeTempDirectory();
    std::optional<std::string> oldTmp;
    if (const char* v = getenv("TMPDIR")) oldTmp = v;
    fs::create_directories(root + "/tmp");
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    const std::string temp = File_GetTempDirectory();  // made on first use
    if (oldTmp) setenv("TMPDIR", oldTmp->c_str(), 1);
    else unsetenv("TMPDIR");
    ASSERT_FALSE(temp.empty());

    Write(root + "/outside/keep.txt", "keep");
    std::string folder = temp;
    // With the closing slash the path would mean the folder behind a link, not the link itself, so
    // it is cut off before the link is made and checked.
    folder.pop_back();
    fs::remove_all(folder);
    ASSERT_EQ(symlink((root + "/outside").c_str(), folder.c_str()), 0);
    // The captured console text is not checked; what matters is that neither the link nor its
    // target is removed.
    ConsoleText([] { File_FreeTempDirectory(); });
    EXPECT_EQ(Read(root + "/outside/keep.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(folder));
}

}  // namespace
