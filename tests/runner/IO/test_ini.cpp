#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Asset/Asset_Header.h"
#include "Code/Code_Function.h"
#include "Function/Function_File.h"
#include "IO/IO_Ini.h"
#include "Memory/Memory_Manager.h"
#include "runner/IO/file_area.h"

namespace {

std::string FlushText(IniFile& ini)
{
    char* text = ini.Flush();
    std::string s = text ? text : "<null>";
    MEM_FREE(text);
    return s;
}

int SectionCount(const IniFile& ini)
{
    int n = 0;
    for (INI_SECTION* s = ini.Sections(); s; s = s->next) ++n;
    return n;
}

TEST(IniParse, Table)
{
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        const char* value;  // null: the key is absent
    } cases[] = {
        {"[a]\nx=1\ny=\"two words\"\n", "a", "x", "1"},
        {"[a]\nx=1\ny=\"two words\"\n", "a", "y", "two words"},
        {"[a]\r\nx=1\r\ny = 'q' trailing\r\n", "a", "y", "q"},
        {"[a]\nz=5 ; note\n", "a", "z", "5"},
        {"[a]\nz=5# note\n", "a", "z", "5"},
        {"[a]\nz=5\t  \n", "a", "z", "5"},
        {"[a]\nz=\"5  \"\n", "a", "z", "5"},           // trailing blanks go inside quotes too
        {"[a]\nz=\"open\nw=1\n", "a", "z", "open"},    // an unclosed quote ends at the line end
        {"[a]\nz='say \"hi\"'\n", "a", "z", "say \"hi\""},
        {"[a]\nz=\"a;b#c\"\n", "a", "z", "a;b#c"},
        {"[a]\nmy key \t= v\n", "a", "my key", "v"},
        {"[a]\nk=\nw=1\n", "a", "k", nullptr},         // nothing after "="
        {"[a]\nk=\nw=1\n", "a", "w", "1"},
        {"[a]\nk= ; only a comment\nw=1\n", "a", "k", nullptr},
        {"[a]\nk= ; only a comment\nw=1\n", "a", "w", "1"},
        {"[a]\nk=", "a", "k", nullptr},
        {"pre=1\n[a]\nx=2\n", "a", "pre", nullptr},   // keys before the first section
        {"pre=1\n[a]\nx=2\n", "a", "x", "2"},
        {"[a]\nx=1\n[a]\nx=2\n", "a", "x", "2"},      // the later of two equal sections
        {"[a]\nx=1\nx=3\n", "a", "x", "3"},
        {"[a]\n# c\nxy=1\n; c2\nvw=2\n", "a", "xy", "1"},  // the line after a comment is whole
        {"[a]\n# c\nxy=1\n; c2\nvw=2\n", "a", "vw", "2"},
        {"[a]\r\n# c\r\nxy=1\r\n", "a", "xy", "1"},
        {"\xEF\xBB\xBF[a]\nx=1\n", "a", "x", "1"},
        {"; head\n[ spaced ]\nx=1\n", " spaced ", "x", "1"},  // section names are not trimmed
        {"[a]\nX=1\n", "a", "x", nullptr},             // names keep their case
        {"[A]\nx=1\n", "a", "x", nullptr},
        {"[a]\nx=1\n[b]\ny=2\n", "b", "y", "2"},
        {"[a]\nx=1\n[b]\ny=2\n", "b", "x", nullptr},
    };
    for (const Case& c : cases) {
        IniFile ini;
        ini.OpenFromString(c.text);
        const INI_KEY* k = ini.FindKey(c.section, c.key);
        if (!c.value) {
            EXPECT_EQ(k, nullptr) << c.text << " [" << c.section << "] " << c.key << " = " << (k ? k->value : "");
        } else {
            ASSERT_NE(k, nullptr) << c.text << " [" << c.section << "] " << c.key;
            EXPECT_STREQ(k->value, c.value) << c.text;
        }
        EXPECT_FALSE(ini.Changed());
        EXPECT_EQ(ini.FileName(), nullptr);
    }
}

TEST(IniParse, TextsWithoutACompleteSectionHaveNoSections)
{
    for (const char* text : {"", "x=1\ny=2\n", "[open\nx=1", "no brackets", "\xEF\xBB"}) {
        IniFile ini;
        ini.OpenFromString(text);
        EXPECT_EQ(SectionCount(ini), 0) << text;
    }
    IniFile ini;
    ini.OpenFromString(nullptr);
    EXPECT_EQ(SectionCount(ini), 0);
}

TEST(IniParse, ReadIntReadsLikeAtoiWithoutOverflow)
{
    IniFile ini;
    ini.OpenFromString("[n]\na=42abc\nb= -7\nc=x\nd=99999999999999\ne=-99999999999999\n");
    EXPECT_EQ(ini.ReadInt("n", "a", 0), 42);
    EXPECT_EQ(ini.ReadInt("n", "b", 0), -7);
    EXPECT_EQ(ini.ReadInt("n", "c", 5), 0);
    EXPECT_EQ(ini.ReadInt("n", "d", 0), INT32_MAX);
    EXPECT_EQ(ini.ReadInt("n", "e", 0), INT32_MIN);
    EXPECT_EQ(ini.ReadInt("n", "missing", 5), 5);
    EXPECT_STREQ(ini.ReadString("n", "missing", "def"), "def");
}

TEST(IniWrite, LoadedFileComesBackReversedQuotedWithCrLf)
{
    IniFile ini;
    ini.OpenFromString("[a]\nx=1\ny=\"two words\"\n[b]\nz=3\n");
    EXPECT_EQ(FlushText(ini), "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"two words\"\r\nx=\"1\"\r\n");
}

TEST(IniWrite, NewSectionsAndKeysGoToTheFront)
{
    IniFile ini;
    ini.Write("s1", "k1", "v1");
    ini.Write("s2", "k1", "v2");
    ini.Write("s1", "k2", "");
    ini.Write("s1", "k1", "changed");
    ini.Write("s1", "k3", nullptr);
    ini.Write(nullptr, "k", "v");
    ini.Write("s3", nullptr, "v");
    EXPECT_TRUE(ini.Changed());
    EXPECT_EQ(FlushText(ini), "[s2]\r\nk1=\"v2\"\r\n[s1]\r\nk3=\"\"\r\nk2=\"\"\r\nk1=\"changed\"\r\n");
    EXPECT_FALSE(ini.Changed());
}

TEST(IniWrite, EveryValueReadsBackAsWritten)
{
    struct Case {
        const char* value;
        const char* written;  // the line of the written form
    } cases[] = {
        {"plain", "k=\"plain\""},
        {"a;b # c", "k=\"a;b # c\""},
        {"it's", "k=\"it's\""},
        {"say \"hi\"", "k='say \"hi\"'"},
        {"\"", "k='\"'"},
        {"  lead", "k=\"  lead\""},
        {"", "k=\"\""},
        {"both \"'\"", "k=both \"'\""},  // both quote marks: bare, as it reads back whole
    };
    for (const Case& c : cases) {
        IniFile ini;
        ASSERT_TRUE(ini.Write("s", "k", c.value)) << c.value;
        const std::string text = FlushText(ini);
        EXPECT_EQ(text, std::string("[s]\r\n") + c.written + "\r\n") << c.value;
        IniFile again;
        again.OpenFromString(text.c_str());
        EXPECT_STREQ(again.ReadString("s", "k", "<missing>"), c.value) << c.value;
    }
}

TEST(IniWrite, WhatWouldNotReadBackAsWrittenIsRefused)
{
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"s", "k", "x\r\n[evil]\r\nadmin=1"},  // would read back as a section and key of its own
        {"s", "k", "line\nbreak"},
        {"s", "k", "trailing "},
        {"s", "k", "tab\t"},
        {"s", "k", "#both \" and '"},  // both quote marks, and a comment mark where it would stand bare
        {"s", "k", "'both \""},
        {"s", "a=b", "v"},
        {"s", "#k", "v"},
        {"s", ";k", "v"},
        {"s", " k", "v"},
        {"s", "k ", "v"},
        {"s", "[k", "v"},
        {"s]x", "k", "v"},
        // A line break would show what follows it as lines of their own to
        // any other reader of the file.
        {"s", "k\n[evil]\nadmin", "1"},
        {"s", "two\r\nlines", "v"},
        {"a\nb", "k", "v"},
        {"a\rb", "k", "v"},
    };
    for (const Case& c : refused) {
        IniFile ini;
        ini.OpenFromString("[s]\nk=old\n");
        EXPECT_FALSE(ini.Write(c.section, c.key, c.value)) << c.section << "/" << c.key << "/" << c.value;
        EXPECT_FALSE(ini.Changed());
        EXPECT_EQ(FlushText(ini), "[s]\r\nk=\"old\"\r\n");
    }
    // What the text form does keep: names with marks inside them, sections
    // with "[".
    struct Kept {
        const char* section;
        const char* key;
    } kept[] = {{"a[b", "k"}, {"", ""}, {"s", "a#b;c"}, {"[x", "k"}};
    for (const Kept& c : kept) {
        IniFile ini;
        ASSERT_TRUE(ini.Write(c.section, c.key, "v")) << c.section << "/" << c.key;
        IniFile again;
        again.OpenFromString(FlushText(ini).c_str());
        EXPECT_STREQ(again.ReadString(c.section, c.key, "<missing>"), "v") << c.section << "/" << c.key;
        EXPECT_EQ(SectionCount(again), 1);
    }
}

TEST(IniWrite, DeletesUnlinkTheFirstMatch)
{
    IniFile ini;
    ini.OpenFromString("[a]\nx=1\ny=2\n[b]\nz=3\n");
    EXPECT_FALSE(ini.DeleteKey("a", "nope"));
    EXPECT_FALSE(ini.DeleteSection("nope"));
    EXPECT_FALSE(ini.Changed());
    EXPECT_TRUE(ini.DeleteKey("a", "x"));
    EXPECT_TRUE(ini.Changed());
    EXPECT_TRUE(ini.DeleteSection("b"));
    EXPECT_EQ(FlushText(ini), "[a]\r\ny=\"2\"\r\n");
}

class IniFiles : public FileArea {
protected:
    void SetUp() override
    {
        FileArea::SetUp();
        Builtin_FreeAll();
        InitFileFunctions();
    }
    void TearDown() override
    {
        Ini_CloseOpen();
        Builtin_FreeAll();
        FileArea::TearDown();
    }
};

TEST_F(IniFiles, FileLoadsFromTheSaveAreaFirstAndWritesThere)
{
    WriteGame("cfg.ini", "[g]\nfrom=bundle\n");
    {
        IniFile ini("cfg.ini");
        EXPECT_STREQ(ini.ReadString("g", "from", ""), "bundle");
        MEM_FREE(ini.Flush());  // unchanged: nothing written
        EXPECT_EQ(ReadSave("cfg.ini"), "<none>");
        ini.Write("g", "from", "save");
        MEM_FREE(ini.Flush());
    }
    EXPECT_EQ(ReadSave("cfg.ini"), "[g]\r\nfrom=\"save\"\r\n");
    EXPECT_EQ(Read(game + "/cfg.ini"), "[g]\nfrom=bundle\n");
    IniFile again("cfg.ini");
    EXPECT_STREQ(again.ReadString("g", "from", ""), "save");
}

TEST_F(IniFiles, SystemCommandFlushWritesAtOnceAndStoresNothing)
{
    IniFile ini("now.ini");
    ini.Write("s", "k", "v");
    EXPECT_EQ(ReadSave("now.ini"), "<none>");
    ini.Write("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
    EXPECT_EQ(ReadSave("now.ini"), "[s]\r\nk=\"v\"\r\n");
    ini.Write("SYSTEM_COMMAND", "OTHER", "x");
    ini.Write("SYSTEM_COMMAND", "INI_FILE_FLUSH", "LATER");
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

TEST_F(IniFiles, BuiltinsRoundTripThroughTheSaveArea)
{
    Call("ini_open", {Str("game.ini")});
    Call("ini_write_string", {Str("Player"), Str("name"), Str("Ann")});
    Call("ini_write_real", {Str("Player"), Str("score"), Real(12.5)});
    Call("ini_write_real", {Str("Player"), Str("huge"), Real(1e300)});
    EXPECT_EQ(N("ini_key_exists", {Str("Player"), Str("name")}), 1);
    EXPECT_EQ(N("ini_key_exists", {Str("Player"), Str("nope")}), 0);
    EXPECT_EQ(N("ini_section_exists", {Str("Player")}), 1);
    EXPECT_EQ(N("ini_section_exists", {Str("player")}), 0);
    EXPECT_EQ(ReadSave("game.ini"), "<none>");  // nothing before the close

    char huge[400];
    snprintf(huge, sizeof huge, "%f", 1e300);
    ASSERT_GT(strlen(huge), 300u);
    const std::string expected = std::string("[Player]\r\nhuge=\"") + huge + "\"\r\nscore=\"12.500000\"\r\nname=\"Ann\"\r\n";
    EXPECT_EQ(S("ini_close"), expected);
    EXPECT_EQ(ReadSave("game.ini"), expected);
    EXPECT_EQ(Ini_GetOpen(), nullptr);

    Call("ini_open", {Str("game.ini")});
    EXPECT_EQ(S("ini_read_string", {Str("Player"), Str("name"), Str("x")}), "Ann");
    EXPECT_EQ(N("ini_read_real", {Str("Player"), Str("score"), Real(0)}), 12.5);
    EXPECT_EQ(N("ini_read_real", {Str("Player"), Str("huge"), Real(0)}), 1e300);
    EXPECT_EQ(N("ini_read_real", {Str("Player"), Str("missing"), Real(7)}), 7);
    EXPECT_EQ(S("ini_read_string", {Str("Player"), Str("missing"), Str("dflt")}), "dflt");
    EXPECT_EQ(S("ini_read_string", {Str("Player"), Str("missing"), Real(3)}), "3");
    Call("ini_key_delete", {Str("Player"), Str("huge")});
    Call("ini_section_delete", {Str("Nope")});
    EXPECT_EQ(S("ini_close"), "[Player]\r\nname=\"Ann\"\r\nscore=\"12.500000\"\r\n");
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(IniFiles, ARefusedWriteKeepsTheOldValueAndSaysSo)
{
    Call("ini_open", {Str("x.ini")});
    Call("ini_write_string", {Str("s"), Str("k"), Str("fine")});
    const std::string console = ConsoleText([&] {
        Call("ini_write_string", {Str("s"), Str("k"), Str("x\r\n[evil]\r\nadmin=1")});
    });
    EXPECT_NE(console.find("was not stored"), std::string::npos) << console;
    EXPECT_EQ(S("ini_read_string", {Str("s"), Str("k"), Str("")}), "fine");
    EXPECT_EQ(S("ini_close"), "[s]\r\nk=\"fine\"\r\n");
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(IniFiles, IniFromStringIsNeverWritten)
{
    Call("ini_open_from_string", {Str("[a]\nx=1\n")});
    Call("ini_write_string", {Str("a"), Str("y"), Str("2")});
    EXPECT_EQ(S("ini_close"), "[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
    EXPECT_TRUE(!std::filesystem::exists(save) || std::filesystem::is_empty(save));
}

TEST_F(IniFiles, OpeningAnotherIniWritesTheFirst)
{
    Call("ini_open", {Str("one.ini")});
    Call("ini_write_string", {Str("s"), Str("k"), Str("1")});
    Call("ini_open", {Str("two.ini")});
    EXPECT_EQ(ReadSave("one.ini"), "[s]\r\nk=\"1\"\r\n");
    Call("ini_write_string", {Str("s"), Str("k"), Str("2")});
    Call("ini_open_from_string", {Str("")});
    EXPECT_EQ(ReadSave("two.ini"), "[s]\r\nk=\"2\"\r\n");
    Call("ini_write_string", {Str("s"), Str("k"), Str("3")});
    Ini_CloseOpen();  // shutdown
    EXPECT_EQ(Ini_GetOpen(), nullptr);
}

TEST_F(IniFiles, WithoutAnOpenIniTheBuiltinsRaiseErrors)
{
    EXPECT_EQ(S("ini_close"), "");
    EXPECT_EQ(N("ini_read_real", {Str("a"), Str("b"), Real(4)}), 4);
    EXPECT_EQ(S("ini_read_string", {Str("a"), Str("b"), Str("d")}), "d");
    Call("ini_write_string", {Str("a"), Str("b"), Str("c")});
    Call("ini_write_real", {Str("a"), Str("b"), Real(1)});
    EXPECT_EQ(N("ini_key_exists", {Str("a"), Str("b")}), 0);
    EXPECT_EQ(N("ini_section_exists", {Str("a")}), 0);
    Call("ini_key_delete", {Str("a"), Str("b")});
    Call("ini_section_delete", {Str("a")});
    const std::string read = "Trying to read from undefined INI file";
    const std::string change = "Trying to change undefined INI file";
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{read, read, read, read, read, read, change, change}));
}

// ---------------------------------------------------------------------------

struct WindowsSection : ::testing::Test {
    void SetUp() override
    {
        WindowsSettings_Reset();
        SleepMargin_Reset();
    }
    void TearDown() override
    {
        WindowsSettings_Reset();
        SleepMargin_Reset();
    }
    static void Read(const char* text)
    {
        IniFile ini;
        ini.OpenFromString(text);
        Options_ReadWindowsSection(&ini);
    }
};

TEST_F(WindowsSection, KeysApplyWithoutCommandLineOptions)
{
    Read("[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=1\nSleepMargin=20\n");
    EXPECT_EQ(g_WindowsSettings.vertexBufferMethod, VB_METHOD_NONE);
    EXPECT_TRUE(g_WindowsSettings.manualVSync);
    EXPECT_EQ(SleepMargin_Get(), 20);
    EXPECT_EQ(SleepMargin_Source(), SLEEPMARGIN_INI);

    Read("[Windows]\nVertexBufferMethod=7\nSleepMargin=-3\nAlternateSyncMethod=0\n");
    EXPECT_EQ(g_WindowsSettings.vertexBufferMethod, VB_METHOD_NONE);  // 7 changes nothing
    EXPECT_TRUE(g_WindowsSettings.manualVSync);                      // 0 does not turn it off
    EXPECT_EQ(SleepMargin_Get(), 0);
    Read("[Windows]\nVertexBufferMethod=0\n");
    EXPECT_EQ(g_WindowsSettings.vertexBufferMethod, VB_METHOD_DEFAULT);
}

TEST_F(WindowsSection, MissingKeysChangeNothing)
{
    SleepMargin_Set(SLEEPMARGIN_ARCHIVE, 1);
    Read("[Other]\nSleepMargin=20\n");
    Options_ReadWindowsSection(nullptr);
    EXPECT_EQ(g_WindowsSettings.vertexBufferMethod, VB_METHOD_DEFAULT);
    EXPECT_FALSE(g_WindowsSettings.manualVSync);
    EXPECT_EQ(SleepMargin_Get(), 1);
    EXPECT_EQ(SleepMargin_Source(), SLEEPMARGIN_ARCHIVE);
}

TEST_F(WindowsSection, CommandLineOptionsWin)
{
    // As the command-line parser leaves them for "-multivb -sleepmargin 5".
    g_WindowsSettings.vertexBufferMethod = VB_METHOD_MULTI;
    g_WindowsSettings.vertexBufferMethodFromCommandLine = true;
    SleepMargin_Set(SLEEPMARGIN_COMMAND_LINE, 5);
    Read("[Windows]\nVertexBufferMethod=2\nAlternateSyncMethod=1\nSleepMargin=20\n");
    EXPECT_EQ(g_WindowsSettings.vertexBufferMethod, VB_METHOD_MULTI);
    EXPECT_EQ(SleepMargin_Get(), 5);
    EXPECT_TRUE(g_WindowsSettings.manualVSync);  // not given: the key still applies
}

}  // namespace
