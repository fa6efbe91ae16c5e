// The text description of archive_tool: what each statement writes, the
// errors it reports, and the tool itself.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Archive_Description.h"
#include "Archive_TestSupport.h"

using namespace archive;
using namespace archive_test;

namespace fs = std::filesystem;

namespace {

class Description_ : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        m_dir = fs::temp_directory_path() / ("archive_tool_test_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        LoaderTest::TearDown();
    }
    void WriteText(const fs::path& file, const std::string& text)
    {
        std::ofstream(m_dir / file, std::ios::binary) << text;
    }
    fs::path m_dir;
};

const char kDescription[] = R"(# A small game
header version 15
header major 2
header project "Small Game"
header display "Small | Test"   # the caption
header config none
header lastinstance 100010
header width 640
header height 0x1e0
header info 0x1001
header speed 30.5
header room 2 0 1
header functions 0xffffffffffffffff
options flags 0x480216
options colour 0x102030
constant @@SleepMargin 3
constant @@DrawColour 0xff00ff
constant "Max Lives" "5"
language entries greeting
language add English GB "Hello there"
entry 0 0 16 16 0 0 16 16 16 16 0
entry empty
entry 16 0 16 16 0 0 16 16 16 16 0
page 1 page0.png
glob 4 5
chunk DAFL
chunk EMBI embedded.bin
order GEN8 OPTN LANG GLOB DAFL EMBI TPAG STRG TXTR
)";

TEST_F(Description_, EveryStatementReachesTheArchive)
{
    WriteText("page0.png", "\x89PNG-bytes");
    WriteText("embedded.bin", "EMB!");
    const Description d = ParseDescription(kDescription, m_dir);
    const Bytes bytes = BuildArchive(d);
    ASSERT_EQ(ValidationMessage(bytes), "");

    // The chunks in the order asked for.
    std::vector<std::string> tags;
    for (size_t pos = 8; pos + 8 <= bytes.size(); pos += 8 + Archive_U32(bytes.data() + pos + 4))
        tags.emplace_back(reinterpret_cast<const char*>(bytes.data() + pos), 4);
    EXPECT_EQ(tags, (std::vector<std::string>{"GEN8", "OPTN", "LANG", "GLOB", "DAFL", "EMBI", "TPAG",
                                              "STRG", "TXTR"}));

    Load(bytes);
    const GameHeader& h = GameHeader_Get();
    EXPECT_STREQ(h.projectName, "Small Game");
    EXPECT_STREQ(h.displayName, "Small | Test");
    EXPECT_EQ(h.configName, nullptr);
    EXPECT_EQ(h.lastInstanceId, 100010);
    EXPECT_EQ(h.windowHeight, 480);
    EXPECT_EQ(h.infoFlags, 0x1001u);
    EXPECT_EQ(h.gameSpeed, 30.5);
    EXPECT_EQ(h.functionGroups, ~uint64_t{0});
    ASSERT_EQ(h.roomCount, 3u);
    EXPECT_EQ(Archive_I32(h.roomOrder), 2);
    EXPECT_TRUE(Header_Sandboxed());
    EXPECT_EQ(Option_Get().flags, 0x480216u);
    EXPECT_EQ(Option_Get().windowColour, 0x102030u);
    EXPECT_EQ(SleepMargin_Get(), 3);
    EXPECT_EQ(Option_Get().drawColour, 0xff00ffu);
    ASSERT_EQ(Option_Get().constantCount, 1);
    EXPECT_STREQ(Option_Get().constantNames[0], "Max Lives");
    EXPECT_STREQ(Language_Get().languages[0].texts[0], "Hello there");
    ASSERT_EQ(TPAG_Count(), 3u);
    EXPECT_EQ(TPAG_Get(1), nullptr);
    EXPECT_EQ(TPAG_Get(2)->sourceX, 16);
    ASSERT_EQ(TXTR_PageCount(), 1u);
    EXPECT_EQ(memcmp(TXTR_Page(0)->png, "\x89PNG-bytes", 10), 0);
    ASSERT_EQ(GLOB_Count(), 2u);
    EXPECT_EQ(GLOB_Get(1), 5);
}

TEST_F(Description_, UsualOrderWhenNoneIsGiven)
{
    const Description d = ParseDescription("chunk AUDO\nglob 1\nheader version 15\nchunk ZZZZ\nchunk OBJT\n", m_dir);
    const Bytes bytes = BuildArchive(d);
    std::vector<std::string> tags;
    for (size_t pos = 8; pos + 8 <= bytes.size(); pos += 8 + Archive_U32(bytes.data() + pos + 4))
        tags.emplace_back(reinterpret_cast<const char*>(bytes.data() + pos), 4);
    EXPECT_EQ(tags, (std::vector<std::string>{"GEN8", "GLOB", "OBJT", "STRG", "AUDO", "ZZZZ"}));
}

TEST_F(Description_, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"header version 15\nheader colour 3\n", "line 2: unknown header key \"colour\""},
        {"header version 300\n", "line 1: \"300\" is out of range"},
        {"header width ten\n", "line 1: \"ten\" is not a number"},
        {"entry 1 2 3\n", "line 1: usage: entry"},
        {"chunk LONGER\n", "line 1: a chunk tag has four characters"},
        {"page 1 missing.png\n", "line 1: cannot read"},
        {"frobnicate\n", "line 1: unknown statement \"frobnicate\""},
        {"constant \"open\n", "line 1: a quoted value is not closed"},
        {"options layout sideways\n", "line 1: the layout is current or older"},
    };
    for (const Case& c : cases) {
        try {
            ParseDescription(c.text, m_dir);
            ADD_FAILURE() << c.text;
        } catch (const WriterError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    // Errors of the whole description.
    EXPECT_THROW(BuildArchive(ParseDescription("order OPTN\n", m_dir)), WriterError);
    EXPECT_THROW(BuildArchive(ParseDescription("chunk PATH\nchunk PATH\n", m_dir)), WriterError);
    EXPECT_THROW(BuildArchive(ParseDescription("language entries a b\nlanguage add E GB one\n", m_dir)),
                 WriterError);
}

TEST_F(Description_, TheToolWritesWhatTheLibraryBuilds)
{
    WriteText("page0.png", "\x89PNG-bytes");
    WriteText("embedded.bin", "EMB!");
    WriteText("game.txt", kDescription);
    const fs::path out = m_dir / "data.win";
    const std::string command = std::string("'") + ARCHIVE_TOOL_PATH + "' '" + (m_dir / "game.txt").string() +
                                "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(out), BuildArchive(ReadDescription(m_dir / "game.txt")));

    WriteText("bad.txt", "header width ten\n");
    const std::string failing = std::string("'") + ARCHIVE_TOOL_PATH + "' '" + (m_dir / "bad.txt").string() +
                                "' '" + out.string() + "' 2>/dev/null";
    EXPECT_NE(std::system(failing.c_str()), 0);
}

}  // namespace
