/*
 * Checks the built-in file functions by name: text files and binary files that are reached through
 * numbered handles, and the one legacy file that has no handle. A test opens a file, writes or
 * reads through it, closes it, and then compares the raw bytes in the save folder and in the game
 * folder. Written data stays in memory until a close, a rewrite or File_CloseAll, so checks on
 * disk content have to come after one of these. Refused calls are compared through TakeErrors,
 * while failed opens are looked for in the captured console text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Function/Function_File.h"
#include "runner/IO/file_area.h"

namespace {

namespace fs = std::filesystem;

// The handle tables are global, so the fixture clears them on both sides of a test. A test may
// therefore expect its first handle to be 1 and may end with files still open.
class FileHandles : public FileArea {
protected:
    void SetUp() override
    {
        FileArea::SetUp();
        // The registry is emptied before InitFileFunctions fills it, so the names that N, S and
        // Call use come from this run alone.
        Builtin_FreeAll();
        InitFileFunctions();
    }
    // The handles go first and the base class last, so open files are dropped before FileArea does
    // its own teardown.
    void TearDown() override
    {
        InitFileFunctions();  // drops whatever a test left open
        Builtin_FreeAll();
        FileArea::TearDown();
    }
    static std::string Bytes(std::initializer_list<int> bytes)
    {
        std::string s;
        // Appending one char at a time also allows zero bytes, which would end a string built from
        // a plain C literal. The cast keeps the low eight bits, so 255 gives the byte 0xFF whether
        // char is signed or not.
        for (int b : bytes) s += static_cast<char>(b);
        return s;
    }
};

// ---------------------------------------------------------------------------
// Text files

TEST_F(FileHandles, TextRoundTripWithCrLf)
{
    // The name has a folder that the test does not create itself; the file must still turn up
    // under notes after the close.
    const double h = N("file_text_open_write", {Str("notes/a.txt")});
    EXPECT_EQ(h, 1);
    Call("file_text_write_string", {Real(h), Str("one")});
    Call("file_text_writeln", {Real(h)});
    // The bare line feed inside the string has to come out as a carriage return and line feed,
    // just like the ends made by file_text_writeln.
    Call("file_text_write_string", {Real(h), Str("two\nthree")});
    Call("file_text_writeln", {Real(h)});
    // A real is followed by one space, so 1.5 and -2 become "1.5 -2 " with a space left at the end
    // of the line.
    Call("file_text_write_real", {Real(h), Real(1.5)});
    Call("file_text_write_real", {Real(h), Real(-2)});
    // This text already has full line ends, and they must not gain a second carriage return.
    Call("file_text_write_string", {Real(h), Str("\r\nkept\r\n")});
    EXPECT_EQ(ReadSave("notes/a.txt"), "<none>");  // nothing before the close
    Call("file_text_close", {Real(h)});
    EXPECT_EQ(ReadSave("notes/a.txt"), "one\r\ntwo\r\nthree\r\n1.5 -2 \r\nkept\r\n");
    EXPECT_EQ(Read(root + "/elsewhere/notes/a.txt"), "<none>");

    const double r = N("file_text_open_read", {Str("notes/a.txt")});
    EXPECT_EQ(r, 1);
    // Reading a string stops in front of the line end and does not consume it. That is why eoln is
    // 1 next, and why the following readln returns just the two line end characters.
    EXPECT_EQ(S("file_text_read_string", {Real(r)}), "one");
    EXPECT_EQ(N("file_text_eoln", {Real(r)}), 1);
    EXPECT_EQ(S("file_text_readln", {Real(r)}), "\r\n");
    EXPECT_EQ(S("file_text_readln", {Real(r)}), "two\r\n");
    EXPECT_EQ(S("file_text_read_string", {Real(r)}), "three");
    EXPECT_EQ(S("file_text_readln", {Real(r)}), "\r\n");
    // Reading a real skips the space in front of a number but leaves the one behind it. After -2
    // the rest of the line is therefore " \r\n", not "\r\n".
    EXPECT_EQ(N("file_text_read_real", {Real(r)}), 1.5);
    EXPECT_EQ(N("file_text_read_real", {Real(r)}), -2);
    EXPECT_EQ(N("file_text_eof", {Real(r)}), 0);
    EXPECT_EQ(S("file_text_readln", {Real(r)}), " \r\n");
    EXPECT_EQ(S("file_text_readln", {Real(r)}), "kept\r\n");
    EXPECT_EQ(N("file_text_eof", {Real(r)}), 1);
    // The end of the file counts as the end of a line too, so a loop that waits for eoln also
    // stops there.
    EXPECT_EQ(N("file_text_eoln", {Real(r)}), 1);
    EXPECT_EQ(S("file_text_readln", {Real(r)}), "");  // at the end
    EXPECT_EQ(S("file_text_read_string", {Real(r)}), "");
    Call("file_text_close", {Real(r)});
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FileHandles, ALineEndSplitAcrossWritesStaysOneCrLf)
{
    // The writer has to remember the last character of the previous call. Looking only inside each
    // string, it would put a carriage return before the line feed that starts "\ndef" and give
    // "abc\r\r\n".
    const double h = N("file_text_open_write", {Str("split.txt")});
    Call("file_text_write_string", {Real(h), Str("abc\r")});
    Call("file_text_write_string", {Real(h), Str("\ndef")});
    Call("file_text_write_string", {Real(h), Str("\n")});  // after "f": a bare line feed
    Call("file_text_close", {Real(h)});
    EXPECT_EQ(ReadSave("split.txt"), "abc\r\ndef\r\n");
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FileHandles, TextReadsPreferTheSaveAreaAndSkipAByteOrderMark)
{
    // A hex escape swallows all hex digits that follow it. The text after the mark starts with
    // "i", which is none; a word starting with a to f would become part of the last escape.
    WriteGame("t.txt", "\xEF\xBB\xBFin bundle");
    double h = N("file_text_open_read", {Str("t.txt")});
    EXPECT_EQ(S("file_text_readln", {Real(h)}), "in bundle");
    Call("file_text_close", {Real(h)});
    // Both folders now have a t.txt, and the next open must pick this one.
    WriteSave("t.txt", "in save");
    h = N("file_text_open_read", {Str("t.txt")});
    EXPECT_EQ(S("file_text_readln", {Real(h)}), "in save");
    Call("file_text_close", {Real(h)});
    EXPECT_EQ(Read(game + "/t.txt"), "\xEF\xBB\xBFin bundle");
}

TEST_F(FileHandles, AppendToABundleFileLandsInTheSaveArea)
{
    WriteGame("log.txt", "old\r\n");
    // The old content exists in the game folder alone, so it has to be carried over into the save
    // area before the new line is added behind it.
    const double h = N("file_text_open_append", {Str("log.txt")});
    Call("file_text_write_string", {Real(h), Str("new\n")});
    Call("file_text_close", {Real(h)});
    EXPECT_EQ(ReadSave("log.txt"), "old\r\nnew\r\n");
    EXPECT_EQ(Read(game + "/log.txt"), "old\r\n");

    // This time the save area has its own copy. Starting from the bundle file again would lose the
    // "new" line. The text "more" has no line end and gets none.
    const double again = N("file_text_open_append", {Str("log.txt")});
    Call("file_text_write_string", {Real(again), Str("more")});
    Call("file_text_close", {Real(again)});
    EXPECT_EQ(ReadSave("log.txt"), "old\r\nnew\r\nmore");

    // Appending to a name that exists nowhere creates an empty file, along with its folder, even
    // though nothing is written.
    const double fresh = N("file_text_open_append", {Str("sub/fresh.txt")});
    Call("file_text_close", {Real(fresh)});
    EXPECT_EQ(ReadSave("sub/fresh.txt"), "");
}

TEST_F(FileHandles, TextFromAString)
{
    // Text taken from a string is read as it stands: the line end stays a bare "\n", as the
    // conversion belongs to writing.
    const double h = N("file_text_open_from_string", {Str("a,b\nc")});
    EXPECT_EQ(S("file_text_readln", {Real(h)}), "a,b\n");
    EXPECT_EQ(S("file_text_read_string", {Real(h)}), "c");
    EXPECT_EQ(N("file_text_eof", {Real(h)}), 1);
    Call("file_text_close", {Real(h)});
    // The save folder may not have been created at all, and is_empty would throw on a missing
    // path, so the existence test comes first.
    EXPECT_TRUE(!fs::exists(save) || fs::is_empty(save));

    // A number in place of the text is refused with -1. The message goes to the console and does
    // not show up in TakeErrors.
    std::string console = ConsoleText([&] { EXPECT_EQ(N("file_text_open_from_string", {Real(4)}), -1); });
    EXPECT_NE(console.find("ERROR!!! :: wrong type for filename\n"), std::string::npos) << console;
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FileHandles, FailedTextOpensSaySoAndGiveMinusOne)
{
    std::string console = ConsoleText([&] {
        EXPECT_EQ(N("file_text_open_read", {Str("nothere.txt")}), -1);
        // The path climbs out of the save area with "..", and this is answered like any other
        // failed open: -1 and a console line.
        EXPECT_EQ(N("file_text_open_write", {Str("../escape.txt")}), -1);
    });
    EXPECT_NE(console.find("ERROR!!! :: Failed to open file: nothere.txt\n"), std::string::npos) << console;
    EXPECT_NE(console.find("ERROR!!! :: Failed to open file: ../escape.txt\n"), std::string::npos) << console;
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(N("file_text_open_from_string", {Str("")}), 1);  // no entry was used up
}

TEST_F(FileHandles, ThirtyOneTextFilesAtOnce)
{
    // Stops at the first wrong number, since the checks below rely on handles 1 to 31 all being
    // taken.
    for (int i = 1; i <= 31; ++i) ASSERT_EQ(N("file_text_open_from_string", {Str("x")}), i);
    // The test never creates a file "x", yet the error expected here is the full table and not a
    // failed open.
    EXPECT_EQ(N("file_text_open_read", {Str("x")}), -1);
    EXPECT_EQ(N("file_text_open_write", {Str("w.txt")}), -1);
    EXPECT_EQ(N("file_text_open_append", {Str("w.txt")}), -1);
    EXPECT_EQ(N("file_text_open_from_string", {Str("x")}), -1);
    const std::string max = "Cannot open another file (maximum exceeded).";
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{max, max, max, max}));
    // Entry 7 is freed before entry 3, so the reopened numbers 3 and then 7 show that the lowest
    // free entry is taken and not the one closed last.
    Call("file_text_close", {Real(7)});
    Call("file_text_close", {Real(3)});
    EXPECT_EQ(N("file_text_open_write", {Str("w.txt")}), 3);  // lowest free first
    EXPECT_EQ(N("file_text_open_from_string", {Str("y")}), 7);
}

TEST_F(FileHandles, BadTextHandles)
{
    // One reader (handle 1) and one writer (handle 2) let the table below use an open handle in
    // the wrong direction as well as handles that are not open.
    const double r = N("file_text_open_from_string", {Str("abc")});
    const double w = N("file_text_open_write", {Str("w.txt")});
    const std::string reading = "File is not opened for reading.";
    const std::string writing = "File not opened for writing.";
    const std::string closing = "Trying to close text file that has not been opened.";
    // Valid handles run from 1 to 31, so 0 and 32 are the nearest numbers outside. The result is
    // compared in the form Show gives it: readers fall back to an empty string or 0, and writers
    // leave undefined.
    struct Case {
        const char* builtin;
        std::vector<Val> args;
        std::string error;  // "" none
        std::string result;
    } cases[] = {
        {"file_text_readln", {Real(0)}, reading, "''"},
        {"file_text_readln", {Real(32)}, reading, "''"},
        {"file_text_read_string", {Real(w)}, reading, "''"},
        {"file_text_read_real", {Real(9)}, reading, "0"},
        {"file_text_eof", {Real(-1)}, reading, "0"},
        {"file_text_eoln", {Real(w)}, reading, "0"},
        {"file_text_write_string", {Real(r), Str("x")}, writing, "undefined"},
        {"file_text_write_real", {Real(0), Real(1)}, writing, "undefined"},
        {"file_text_writeln", {Real(99)}, writing, "undefined"},
        {"file_text_close", {Real(0)}, closing, "undefined"},
        {"file_text_close", {Real(32)}, closing, "undefined"},
        {"file_text_close", {Real(5)}, "", "undefined"},  // in range, not open: ignored
    };
    for (Case& c : cases) {
        EXPECT_EQ(Show(Call(c.builtin, c.args)), c.result) << c.builtin;
        // The errors are taken after each call, so a message belongs to the row that caused it.
        EXPECT_EQ(TakeErrors(), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error})
            << c.builtin << " " << Show(c.args[0]);
    }
    // The refused calls on the reader must not have moved its position: the whole text is still
    // there to read.
    EXPECT_EQ(S("file_text_readln", {Real(r)}), "abc");
}

// ---------------------------------------------------------------------------
// Binary files

TEST_F(FileHandles, BinaryWriteThenRead)
{
    // Mode 1 opens for writing, mode 0 for reading, and other values allow both.
    const double h = N("file_bin_open", {Str("data/b.bin"), Real(1)});
    EXPECT_EQ(h, 1);
    EXPECT_EQ(N("file_bin_size", {Real(h)}), 0);
    // Values wrap to a byte: 300 - 256 gives 44, and -1 gives 255.
    for (double v : {1.0, 300.0, -1.0}) Call("file_bin_write_byte", {Real(h), Real(v)});
    // The size and the position already count bytes that have not reached the disk.
    EXPECT_EQ(N("file_bin_size", {Real(h)}), 3);
    EXPECT_EQ(N("file_bin_position", {Real(h)}), 3);
    // Going back to the start puts a byte under the position, so the failed read below comes from
    // the mode and not from the end of the file.
    Call("file_bin_seek", {Real(h), Real(0)});
    EXPECT_EQ(N("file_bin_read_byte", {Real(h)}), 0);  // not readable
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Error reading byte."});
    EXPECT_EQ(ReadSave("data/b.bin"), "<none>");
    Call("file_bin_close", {Real(h)});
    EXPECT_EQ(ReadSave("data/b.bin"), Bytes({1, 44, 255}));

    const double r = N("file_bin_open", {Str("data/b.bin"), Real(0)});
    EXPECT_EQ(N("file_bin_size", {Real(r)}), 3);
    EXPECT_EQ(N("file_bin_read_byte", {Real(r)}), 1);
    EXPECT_EQ(N("file_bin_read_byte", {Real(r)}), 44);
    EXPECT_EQ(N("file_bin_read_byte", {Real(r)}), 255);
    // The fourth read of a three-byte file gives 0 and an error. The value alone would look like a
    // real zero byte.
    EXPECT_EQ(N("file_bin_read_byte", {Real(r)}), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Error reading byte."});
    Call("file_bin_write_byte", {Real(r), Real(9)});  // read only: nothing
    // A negative offset is held at the start of the file.
    Call("file_bin_seek", {Real(r), Real(-5)});
    EXPECT_EQ(N("file_bin_position", {Real(r)}), 0);
    // Past the end the position stops at the end, however far (1e12 is no
    // 32-bit integer).
    for (double past : {4.0, 10.0, 1e12, HUGE_VAL}) {
        // Position 1 comes first, so that a seek that was ignored would show as 1 and not as the
        // expected 3.
        Call("file_bin_seek", {Real(r), Real(1)});
        Call("file_bin_seek", {Real(r), Real(past)});
        EXPECT_EQ(N("file_bin_position", {Real(r)}), 3) << past;
    }
    // Not a number goes to the start, while infinity above stopped at the end. The position was 3
    // before, so a 0 here proves a move.
    Call("file_bin_seek", {Real(r), Real(NAN)});
    EXPECT_EQ(N("file_bin_position", {Real(r)}), 0);
    // The fraction is dropped: 2.7 gives 2, where rounding would give 3. Asking for the size
    // afterwards must not disturb that position.
    Call("file_bin_seek", {Real(r), Real(2.7)});
    EXPECT_EQ(N("file_bin_position", {Real(r)}), 2);
    EXPECT_EQ(N("file_bin_size", {Real(r)}), 3);
    EXPECT_EQ(N("file_bin_position", {Real(r)}), 2);
    Call("file_bin_close", {Real(r)});
    EXPECT_EQ(ReadSave("data/b.bin"), Bytes({1, 44, 255}));
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FileHandles, BinaryUpdateAndRewrite)
{
    WriteSave("u.bin", "abc");
    double h = N("file_bin_open", {Str("u.bin"), Real(2)});
    EXPECT_EQ(N("file_bin_position", {Real(h)}), 0);
    // Reading and writing share one position. The read of "a" moves it to 1, so the write replaces
    // "b" and the result is "aZc".
    EXPECT_EQ(N("file_bin_read_byte", {Real(h)}), 'a');
    Call("file_bin_write_byte", {Real(h), Real('Z')});
    Call("file_bin_close", {Real(h)});
    EXPECT_EQ(ReadSave("u.bin"), "aZc");

    h = N("file_bin_open", {Str("u.bin"), Real(5)});  // any other mode updates too
    Call("file_bin_rewrite", {Real(h)});
    EXPECT_EQ(ReadSave("u.bin"), "aZc");  // written back before it was emptied
    EXPECT_EQ(N("file_bin_size", {Real(h)}), 0);
    Call("file_bin_write_byte", {Real(h), Real('q')});
    Call("file_bin_close", {Real(h)});
    EXPECT_EQ(ReadSave("u.bin"), "q");

    // A file only the bundle has is updated into the save area.
    WriteGame("g.bin", "xyz");
    h = N("file_bin_open", {Str("g.bin"), Real(2)});
    // Position 2 is the "z". The other two bytes come from the bundle file, which shows that its
    // content was loaded before the update.
    Call("file_bin_seek", {Real(h), Real(2)});
    Call("file_bin_write_byte", {Real(h), Real('!')});
    Call("file_bin_close", {Real(h)});
    EXPECT_EQ(ReadSave("g.bin"), "xy!");
    EXPECT_EQ(Read(game + "/g.bin"), "xyz");
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FileHandles, ThirtyOneBinaryFilesAtOnceAndBadHandles)
{
    for (int i = 1; i <= 31; ++i) {
        ASSERT_EQ(N("file_bin_open", {Str("b" + std::to_string(i)), Real(1)}), i);
    }
    EXPECT_EQ(N("file_bin_open", {Str("b32"), Real(1)}), -1);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Cannot open another file (maximum exceeded)."});
    EXPECT_EQ(N("file_text_open_write", {Str("t.txt")}), 1);  // the text table is its own
    Call("file_bin_close", {Real(12)});
    EXPECT_EQ(N("file_bin_open", {Str("again"), Real(1)}), 12);
    InitFileFunctions();  // clears both tables

    // The opening mode matters here: for reading, a missing file is a failure, while mode 1 above
    // created new ones.
    std::string console = ConsoleText([&] { EXPECT_EQ(N("file_bin_open", {Str("missing.bin"), Real(0)}), -1); });
    EXPECT_NE(console.find("Error opening binary file missing.bin\n"), std::string::npos) << console;

    const std::string notOpened = "File is not opened.";
    // The reset left no binary file open. The rows mix numbers inside the table, such as 1, 3 and
    // 31, with 0, 40 and -1 outside it; for binary files both kinds are reported.
    struct Case {
        const char* builtin;
        std::vector<Val> args;
        std::string error;
    } cases[] = {
        {"file_bin_close", {Real(0)}, "Trying to close unopened file."},
        {"file_bin_rewrite", {Real(3)}, "Trying to rewrite unopened file."},
        {"file_bin_position", {Real(40)}, notOpened},
        {"file_bin_size", {Real(-1)}, notOpened},
        {"file_bin_seek", {Real(1), Real(0)}, notOpened},
        {"file_bin_read_byte", {Real(31)}, notOpened},
        {"file_bin_write_byte", {Real(2), Real(0)}, notOpened},
    };
    for (Case& c : cases) {
        Call(c.builtin, c.args);
        EXPECT_EQ(TakeErrors(), std::vector<std::string>{c.error}) << c.builtin;
    }
}

TEST_F(FileHandles, TextAndBinaryOfTheSameFile)
{
    WriteGame("bom.txt", "\xEF\xBB\xBFhi");
    const double t = N("file_text_open_read", {Str("bom.txt")});
    EXPECT_EQ(S("file_text_read_string", {Real(t)}), "hi");
    // The text handle is still open. The binary one sees the raw file, so its first byte is the
    // 0xEF of the mark that the text reader skipped.
    const double b = N("file_bin_open", {Str("bom.txt"), Real(0)});
    EXPECT_EQ(N("file_bin_read_byte", {Real(b)}), 0xEF);
}

// ---------------------------------------------------------------------------
// The legacy file

TEST_F(FileHandles, LegacyFileGoesThroughTheSaveArea)
{
    Call("file_open_write", {Str("leg/l.txt")});
    Call("file_write_string", {Str("a\nb")});
    Call("file_writeln");
    // The legacy real is padded to ten characters with four decimals: 2.5 becomes four spaces and
    // "2.5000". The newer text function writes it short.
    Call("file_write_real", {Real(2.5)});
    Call("file_close");
    EXPECT_EQ(ReadSave("leg/l.txt"), "a\r\nb\r\n    2.5000");
    EXPECT_FALSE(fs::exists(root + "/elsewhere/leg"));

    Call("file_open_read", {Str("leg/l.txt")});
    EXPECT_EQ(S("file_read_string"), "a");
    EXPECT_EQ(S("file_readln"), "\r\n");
    EXPECT_EQ(S("file_read_string"), "b");
    EXPECT_EQ(S("file_readln"), "\r\n");
    EXPECT_EQ(N("file_read_real"), 2.5);
    EXPECT_EQ(N("file_eof"), 1);
    Call("file_close");
    Call("file_open_append", {Str("leg/l.txt")});
    Call("file_write_real", {Real(1e300)});  // no fixed-size buffer to overflow
    Call("file_writeln");
    Call("file_close");
    // 1e300 has 301 digits before the point; with ".0000" that makes 306 characters, which fits
    // here with the closing zero.
    char huge[400];
    snprintf(huge, sizeof huge, "%10.4f", 1e300);
    ASSERT_GT(strlen(huge), 300u);
    // Appending starts right behind the last character, so the new number follows "2.5000" without
    // a line break.
    EXPECT_EQ(ReadSave("leg/l.txt"), std::string("a\r\nb\r\n    2.5000") + huge + "\r\n");

    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(FileHandles, LegacyEofLooksAhead)
{
    // With or without a final line end, the usual loop must give two lines. A late end-of-file
    // answer would add an empty third one.
    for (const char* text : {"x\r\ny", "x\r\ny\r\n"}) {
        WriteGame("lines.txt", text);
        Call("file_open_read", {Str("lines.txt")});
        std::vector<std::string> lines;
        // The guard ends the loop after ten rounds if the end is never reported, so a fault fails
        // the test and does not hang it.
        for (int guard = 0; guard < 10 && N("file_eof") == 0; ++guard) {
            lines.push_back(S("file_read_string"));
            Call("file_readln");
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"x", "y"})) << text;
        Call("file_close");
    }
}

TEST_F(FileHandles, LegacyModesAreChecked)
{
    const std::string reading = "File not opened for reading.";
    const std::string writing = "File not opened for writing.";
    // With no file open, the readers give empty or zero values and add one error each. The message
    // of file_eof is worded differently from the others.
    EXPECT_EQ(S("file_readln"), "");
    EXPECT_EQ(S("file_read_string"), "");
    EXPECT_EQ(N("file_read_real"), 0);
    EXPECT_EQ(N("file_eof"), 0);
    Call("file_write_string", {Str("x")});
    Call("file_writeln");
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{reading, reading, reading, "File is not opened for reading.", writing, writing}));

    Call("file_open_read", {Str("missing.txt")});  // nothing said, nothing open
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(S("file_readln"), "");
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{reading});

    Call("file_open_write", {Str("w.txt")});
    EXPECT_EQ(S("file_read_string"), "");
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{reading});
    Call("file_open_read", {Str("w.txt")});  // closes (and so writes) the first
    Call("file_write_string", {Str("x")});
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{writing});
    Call("file_close");
    Call("file_close");  // closing twice is harmless
    EXPECT_EQ(ReadSave("w.txt"), "");
}

// ---------------------------------------------------------------------------
// Shutdown

TEST_F(FileHandles, CloseAllWritesEveryOpenFile)
{
    const double t = N("file_text_open_write", {Str("open/t.txt")});
    Call("file_text_write_string", {Real(t), Str("left\nopen")});
    // A reader has nothing to write back, but its entry must be freed along with the others.
    const double r = N("file_text_open_from_string", {Str("read only")});
    const double b = N("file_bin_open", {Str("open/b.bin"), Real(1)});
    Call("file_bin_write_byte", {Real(b), Real(7)});
    Call("file_open_write", {Str("open/legacy.txt")});
    Call("file_write_string", {Str("legacy")});
    EXPECT_EQ(ReadSave("open/t.txt"), "<none>");
    EXPECT_EQ(ReadSave("open/b.bin"), "<none>");

    File_CloseAll();
    EXPECT_EQ(ReadSave("open/t.txt"), "left\r\nopen");
    EXPECT_EQ(ReadSave("open/b.bin"), Bytes({7}));
    EXPECT_EQ(ReadSave("open/legacy.txt"), "legacy");

    // Every entry is free again.
    Call("file_text_close", {Real(r)});
    EXPECT_TRUE(TakeErrors().empty());
    EXPECT_EQ(N("file_text_open_from_string", {Str("")}), 1);
    EXPECT_EQ(N("file_bin_open", {Str("open/c.bin"), Real(1)}), 1);
}

TEST_F(FileHandles, CloseAllReportsAFailedWriteBack)
{
    const double t = N("file_text_open_write", {Str("blocked/t.txt")});
    Call("file_text_write_string", {Real(t), Str("lost")});
    // The open has already succeeded at this point, so the folder blocks just the write-back. The
    // failure can then be seen on the console alone.
    fs::create_directories(save + "/blocked/t.txt");  // a folder where the file should go
    const std::string console = ConsoleText([] { File_CloseAll(); });
    EXPECT_NE(console.find("Error! could not write back file '" + save + "/blocked/t.txt'\n"), std::string::npos)
        << console;
}

}  // namespace
