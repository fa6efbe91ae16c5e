#include <string>
#include <vector>

#include "Run/Run_Score.h"
#include "runner/IO/file_area.h"

namespace {

struct HighScores : FileArea {
    void SetUp() override
    {
        FileArea::SetUp();
        HighScore_SetNobodyText("<nobody>");
        HighScore_Clear();
        HighScore_LoadImage(nullptr, 0);  // changed flag cleared
    }
    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
    // Lowest byte first, as in the file: U32(300) gives the bytes 2C 01 00 00.
    static std::string U32(uint32_t v)
    {
        std::string s;
        for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
        return s;
    }
    // Places count from 1 but the vector from 0, so Names()[0] is place 1.
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (int p = 1; p <= kHighScorePlaces; ++p) names.push_back(HighScore_GetName(p));
        return names;
    }
};

TEST_F(HighScores, EqualScoresGoAfterTheOnesAlreadyThereAndLowOnesChangeNothing)
{
    HighScore_Add("A", 5);
    HighScore_Add("B", 5);
    HighScore_Add("C", 5);
    HighScore_Add("D", 7);
    EXPECT_EQ(Names()[0], "D");
    EXPECT_EQ(Names()[1], "A");
    EXPECT_EQ(Names()[2], "B");
    EXPECT_EQ(Names()[3], "C");
    EXPECT_EQ(Names()[4], "<nobody>");
    EXPECT_TRUE(HighScore_Changed());

    HighScore_Clear();
    HighScore_LoadImage(nullptr, 0);
    HighScore_Add("zero", 0);  // never above a cleared table's zeros
    EXPECT_FALSE(HighScore_Changed());
    EXPECT_EQ(HighScore_GetValue(1), 0);
    // Places 0 and 11 lie just outside the ten places and answer with an empty name and a zero.
    EXPECT_EQ(HighScore_GetName(0), std::string());
    EXPECT_EQ(HighScore_GetValue(11), 0);
}

TEST_F(HighScores, TheFileKeepsNamesPaddedToFourBytesAndItsLength)
{
    HighScore_SetNobodyText("");
    HighScore_Clear();
    HighScore_Add("Alice", 300);     // 5 bytes: three bytes of padding
    HighScore_Add("Bob-Bob!", 200);  // 8 bytes: none
    const std::vector<uint8_t> image = HighScore_FileImage();
    std::string expected = "HISC" + U32(0);
    expected += U32(5) + "Alice" + std::string(3, '\xF0') + U32(300);
    expected += U32(8) + "Bob-Bob!" + U32(200);
    for (int i = 0; i < 8; ++i) expected += U32(0) + U32(0);
    // The length counts the whole file, header included: 8 + 16 for Alice + 16 for Bob-Bob! + 8
    // empty places of 8 = 104.
    expected.replace(4, 4, U32(static_cast<uint32_t>(expected.size())));
    EXPECT_EQ(std::string(image.begin(), image.end()), expected);

    ASSERT_TRUE(HighScore_Save(kHighScoreFile));
    EXPECT_FALSE(HighScore_Changed());
    EXPECT_EQ(Read(save + "/hiscore.dat"), expected);
    // Emptied first, so the values checked below can only come from the file.
    HighScore_Clear();
    HighScore_Load(kHighScoreFile);
    EXPECT_EQ(HighScore_GetName(1), std::string("Alice"));
    EXPECT_EQ(HighScore_GetValue(2), 200);
}

TEST_F(HighScores, BadFilesAreIgnoredAndLongOrCutRecordsEndTheReading)
{
    // Falling scores, 100 down to 91, keep the names in the order they are added; old4 holds 96 at
    // place 5.
    for (int p = 0; p < kHighScorePlaces; ++p) HighScore_Add(("old" + std::to_string(p)).c_str(), 100 - p);
    std::string header = "HISC";
    std::string places;
    for (const char* name : {"one", "two", "six"}) places += U32(3) + name + std::string(1, '\xF0') + U32(9);
    places += U32(300) + std::string(300, 'x');
    const std::string file = header + U32(static_cast<uint32_t>(8 + places.size())) + places;

    // A length field beyond the file: ignored entirely.
    const std::string tooLong = header + U32(100000) + places;
    HighScore_LoadImage(reinterpret_cast<const uint8_t*>(tooLong.data()), tooLong.size());
    EXPECT_EQ(Names()[0], "old0");

    HighScore_LoadImage(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    EXPECT_EQ(Names()[0], "one");
    EXPECT_EQ(Names()[2], "six");
    EXPECT_EQ(Names()[3], "");       // the 300-byte name: no name
    EXPECT_EQ(Names()[4], "old4");   // the rest as they were
    EXPECT_EQ(HighScore_GetValue(5), 96);
    EXPECT_FALSE(HighScore_Changed());

    // A record cut by the end of the data is dropped, not read past it.
    const std::string cut = header + U32(8 + 4 + 2) + U32(20) + "ab";
    HighScore_LoadImage(reinterpret_cast<const uint8_t*>(cut.data()), cut.size());
    // The length field, 14, matches the data, so the header passes; the record then claims 20
    // bytes with 2 left. Place 1 loses its name and place 2 keeps "two" from the load before.
    EXPECT_EQ(Names()[0], "");
    EXPECT_EQ(Names()[1], "two");
}

TEST_F(HighScores, AFailedSaveKeepsTheScoresOwedAndAClearAloneWritesNothing)
{
    HighScore_Add("A", 5);
    // A folder where the file should be: no write can replace it.
    std::filesystem::create_directories(save + "/hiscore.dat/inside");
    EXPECT_FALSE(HighScore_Save(kHighScoreFile));
    EXPECT_TRUE(HighScore_Changed());
    std::filesystem::remove_all(save + "/hiscore.dat");
    HighScore_SaveIfChanged();
    EXPECT_FALSE(HighScore_Changed());
    EXPECT_NE(Read(save + "/hiscore.dat"), "<none>");

    std::filesystem::remove(save + "/hiscore.dat");
    HighScore_Clear();
    // A clear does not set the changed flag, so no file appears.
    HighScore_SaveIfChanged();
    EXPECT_EQ(Read(save + "/hiscore.dat"), "<none>");
}

}  // namespace
