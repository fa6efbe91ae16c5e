/*
 * Checks how CSV text becomes a grid and how hash signs in a text become line breaks. One group
 * parses text straight from memory, a second loads files by name through the load_csv builtin, and
 * a third runs the hash conversion on small strings. Grids live in global pools and the conversion
 * depends on the global g_Version2, so the fixtures reset both after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Font/Font_Text.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_File.h"
#include "IO/IO_CSV.h"
#include "Object/Object_Def.h"
#include "runner/IO/file_area.h"

namespace {

// The grid as rows of shown cells ("'a'" for strings, "0" for numbers);
// "<none>" for an index that names no grid.
std::vector<std::vector<std::string>> Rows(int32_t index)
{
    std::vector<std::vector<std::string>> rows;
    CDS_Grid* grid = DSGrid_Get(index);
    if (!grid) return {{"<none>"}};
    for (int32_t y = 0; y < grid->height; ++y) {
        rows.emplace_back();
        for (int32_t x = 0; x < grid->width; ++x) rows.back().push_back(Show(grid->Cell(x, y)));
    }
    return rows;
}

using Grid = std::vector<std::vector<std::string>>;

struct Csv : ::testing::Test {
    // Grids made by Parse stay in the global pools until here; freeing them keeps one test's grids
    // out of the next.
    void TearDown() override { DS_FreeAllPools(); }
    static Grid Parse(const std::string& text)
    {
        return Rows(Support_ParseCSV(text.data(), static_cast<int32_t>(text.size())));
    }
};

TEST_F(Csv, LineEndsAllGiveTheSameGrid)
{
    const Grid expected = {{"'a'", "'b'"}, {"'c'", "'d'"}};
    // A line end after the last row adds no row: "a,b\nc,d\n" is two rows, just like "a,b\nc,d".
    // Styles may also be mixed within one text.
    for (const char* text : {"a,b\nc,d", "a,b\nc,d\n", "a,b\r\nc,d", "a,b\r\nc,d\r\n", "a,b\rc,d", "a,b\rc,d\r",
                             "a,b\r\nc,d\n", "a,b\nc,d\r"}) {
        EXPECT_EQ(Parse(text), expected) << text;
    }
}

TEST_F(Csv, EmptyLinesGiveRowsOfOneEmptyCell)
{
    // The empty line yields an empty string in its first cell only. The second cell is never
    // written and keeps the number 0, which is why the row reads '' and 0.
    EXPECT_EQ(Parse("a,b\n\nc,d\n"), (Grid{{"'a'", "'b'"}, {"''", "0"}, {"'c'", "'d'"}}));
    EXPECT_EQ(Parse("a,b\r\n\r\nc,d"), (Grid{{"'a'", "'b'"}, {"''", "0"}, {"'c'", "'d'"}}));
    EXPECT_EQ(Parse("a\n\r"), (Grid{{"'a'"}, {"''"}}));  // LF then CR: two line ends
    EXPECT_EQ(Parse("\na,b"), (Grid{{"''"}, {"'a'"}}));  // an empty first line makes one column
    EXPECT_EQ(Parse(""), (Grid{{"''"}}));
}

TEST_F(Csv, QuotedFields)
{
    struct Case {
        const char* text;
        Grid grid;
    } cases[] = {
        {"\"x,y\",z", {{"'x,y'", "'z'"}}},
        {"\"a\"\"b\",c", {{"'a\"b'", "'c'"}}},
        {"\"a\"\"\"", {{"'a\"'"}}},
        {"q,\"\"", {{"'q'", "''"}}},
        {"\"\",\"\"", {{"''", "''"}}},
        {"a\"\"b,c", {{"'a\"b'", "'c'"}}},  // a doubled quote in a plain field too
        {"a\"b,c", {{"'ab'", "'c'"}}},      // a lone quote is dropped
        {"\"a,b", {{"'a,b'"}}},             // never closed: one field to the line end
        {"x,\"1,2,3\",y\n\"p\",q,r", {{"'x'", "'1,2,3'", "'y'"}, {"'p'", "'q'", "'r'"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.grid) << c.text;
}

TEST_F(Csv, TheFirstLineSetsTheWidth)
{
    // The first line fixes three columns. The line "d" leaves two cells at 0, and the fourth field
    // of "e,f,g,h" is dropped.
    EXPECT_EQ(Parse("a,b,c\nd\ne,f,g,h"), (Grid{{"'a'", "'b'", "'c'"}, {"'d'", "0", "0"}, {"'e'", "'f'", "'g'"}}));
    EXPECT_EQ(Parse("1,2.5\n-3,x"), (Grid{{"'1'", "'2.5'"}, {"'-3'", "'x'"}}));  // numbers stay strings
}

TEST_F(Csv, AGridOutOfProportionToTheTextIsRefused)
{
    // 40 KB: a first line of 20001 fields over 19999 empty lines would ask
    // for 400 million cells.
    const std::string text = std::string(20000, ',') + std::string(20000, '\n');
    // The first line end closes the wide row and the other 19999 make the empty ones, so the grid
    // would be 20001 x 20000. No grid is made, and the refusal names that size on the console.
    const std::string console = ConsoleText([&] { EXPECT_EQ(Parse(text), (Grid{{"<none>"}})); });
    EXPECT_NE(console.find("20001 x 20000"), std::string::npos) << console;

    // A wide first line over a few short ones still loads.
    const std::string ragged = std::string(999, ',') + "\nx\ny\n";
    const Grid grid = Parse(ragged);
    // 1000 columns by 3 rows is 3000 cells from 1004 bytes of text, so having more cells than
    // bytes is not by itself a reason to refuse.
    ASSERT_EQ(grid.size(), 3u);
    EXPECT_EQ(grid[0].size(), 1000u);
    EXPECT_EQ(grid[2][0], "'y'");
}

class CsvFiles : public FileArea {
protected:
    void SetUp() override
    {
        FileArea::SetUp();
        // The builtin table is emptied first so that it holds the file functions alone. TearDown
        // undoes the steps in reverse and leaves the base class for last.
        Builtin_FreeAll();
        InitFileFunctions();
    }
    void TearDown() override
    {
        DS_FreeAllPools();
        Builtin_FreeAll();
        FileArea::TearDown();
    }
};

TEST_F(CsvFiles, LoadCsvReadsTheSaveAreaFirstThenTheBundle)
{
    WriteGame("levels.csv", "bundle,1\r\n");
    const double fromBundle = N("load_csv", {Str("levels.csv")});
    EXPECT_EQ(Rows(static_cast<int32_t>(fromBundle)), (Grid{{"'bundle'", "'1'"}}));
    WriteSave("levels.csv", "save\n");
    const double fromSave = N("load_csv", {Str("levels.csv")});
    // The first grid is still alive, so the second load must get an index of its own. A missing
    // file gives -1 without raising an error, unlike the wrong argument type in the next test.
    EXPECT_NE(fromSave, fromBundle);
    EXPECT_EQ(Rows(static_cast<int32_t>(fromSave)), (Grid{{"'save'"}}));
    EXPECT_EQ(N("load_csv", {Str("missing.csv")}), -1);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(CsvFiles, LoadCsvWantsAName)
{
    EXPECT_EQ(N("load_csv", {Real(3)}), -1);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"load_csv - parameter should be a filename"});
}

// ---------------------------------------------------------------------------

struct HashToNewline : ::testing::Test {
    void TearDown() override { g_Version2 = false; }
    static std::pair<std::string, int32_t> Run(std::string text)
    {
        // The conversion writes into the buffer it is given, so Run takes its own copy. The result
        // is read back through c_str() because the text can shrink while the string keeps its old
        // size: "a\#b" has four characters and ends as "a#b".
        const int32_t n = Text_HashToNewline(text.data());
        return {text.c_str(), n};
    }
};

TEST_F(HashToNewline, Table)
{
    struct Case {
        const char* in;
        const char* out;
        int32_t count;
    } cases[] = {
        {"a#b", "a\rb", 3},
        {"a\\#b", "a#b", 3},
        {"##", "\r\r", 2},
        {"\\\\#", "\\#", 2},
        {"\\#\\#", "##", 2},
        {"", "", 0},
        {"\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\r\xE2\x82\xAC", 3},  // e-acute, "#", euro sign
        {"\xF0\x9F\x99\x82#", "\xF0\x9F\x99\x82\r", 2},
        {"\xE2\x82", "\xE2\x82", 1},  // cut short at the end
    };
    for (const Case& c : cases) {
        // The count is in characters of the converted text, not bytes: the sample with e-acute and
        // the euro sign is six bytes but counts 3. Of two backslashes before a hash, only the
        // second is used up.
        EXPECT_EQ(Run(c.in), std::make_pair(std::string(c.out), c.count)) << c.in;
    }
    EXPECT_EQ(Text_HashToNewline(nullptr), 0);
}

TEST_F(HashToNewline, VersionTwoLeavesTheTextAlone)
{
    g_Version2 = true;
    // The flag turns off the conversion but not the counting: seven bytes with one two-byte
    // character give 6.
    EXPECT_EQ(Run("a#b\\#\xC3\xA9"), std::make_pair(std::string("a#b\\#\xC3\xA9"), 6));
}

}  // namespace
