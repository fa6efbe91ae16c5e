// The debug-information reader on good and hostile files, the runner keys of
// "options.ini" and the display-mode indices.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Asset/Asset_Game.h"
#include "runner/console_capture.h"

namespace {

// ---------------------------------------------------------------- debug information

// Builds a debug-information file: "FORM", the length word, then chunks.
struct DebugFile {
    // The length word stays 0 until Finish fills it in.
    std::vector<uint8_t> b = {'F', 'O', 'R', 'M', 0, 0, 0, 0};

    uint32_t Here() const { return static_cast<uint32_t>(b.size()); }
    // Appends the word with its low byte first and returns its offset, so that a placeholder can
    // be filled in later with Put.
    uint32_t U32(uint32_t v)
    {
        const uint32_t at = Here();
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    // Overwrites four bytes that must already exist. They are copied in the host's byte order,
    // which agrees with U32 on a little-endian machine.
    void Put(uint32_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
    // Appends the text with its NUL and pads to a multiple of four, so "x = 2;" takes 6 + 1 bytes
    // and one of padding. Returns the offset of the first character.
    uint32_t Text(const char* text)
    {
        const uint32_t at = Here();
        for (const char* p = text; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
        b.push_back(0);
        while (b.size() % 4) b.push_back(0);
        return at;
    }
    // Offset of the open chunk's length word. There is only one, so a chunk has to be closed with
    // End before the next one begins.
    uint32_t chunkLength = 0;
    // Opens a chunk and returns the offset of its length word.
    uint32_t Begin(const char* tag)
    {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
        chunkLength = U32(0);
        return chunkLength;
    }
    // The length counts the bytes after the length word itself, hence the 4.
    void End() { Put(chunkLength, Here() - chunkLength - 4); }
    // A list chunk of texts: count, offsets to records {text offset}, texts.
    void TextList(const char* tag, const std::vector<const char*>& texts)
    {
        Begin(tag);
        U32(static_cast<uint32_t>(texts.size()));
        std::vector<uint32_t> slots;
        // All slots are written before the first record, because the list needs them side by side
        // right after the count.
        for (size_t i = 0; i < texts.size(); ++i) slots.push_back(U32(0));
        for (size_t i = 0; i < texts.size(); ++i) {
            // A null text leaves its slot at 0, which the reader takes as an empty entry.
            if (!texts[i]) continue;
            Put(slots[i], Here());
            const uint32_t field = U32(0);
            // The text is appended first and its offset then goes into the record, so the text
            // starts four bytes after its record.
            Put(field, Text(texts[i]));
        }
        End();
    }
    // "DBGI": one map per unit.
    void Maps(const std::vector<std::vector<uint32_t>>& maps)
    {
        Begin("DBGI");
        U32(static_cast<uint32_t>(maps.size()));
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < maps.size(); ++i) slots.push_back(U32(0));
        for (size_t i = 0; i < maps.size(); ++i) {
            // Even an empty map gets a record, consisting of a count of 0, so its slot is not 0.
            Put(slots[i], Here());
            U32(static_cast<uint32_t>(maps[i].size()));
            for (uint32_t w : maps[i]) U32(w);
        }
        End();
    }
    std::vector<uint8_t> Finish()
    {
        // The length word leaves out the eight bytes of "FORM" and itself.
        Put(4, Here() - 8);
        return b;
    }
};

// The file the other tests read or damage, 132 bytes long. DBGI starts at 8 with its first map at
// 28, SCPT at 48 with its first record at 72, and INST at 100 with its record at 116. The empty
// map and the null text are there to cover entries without content.
DebugFile GoodFile()
{
    DebugFile f;
    f.Maps({{7, 8, 9}, {}});
    f.TextList("SCPT", {"score += 1;", nullptr, "x = 2;"});
    f.TextList("INST", {"speed = 3;"});
    return f;
}

struct DebugInfoTest : ::testing::Test {
    std::vector<uint8_t> bytes;
    std::string errors;
    void TearDown() override { DebugInfo_Clear(); }
    // Keeps the file in a member, because the texts handed out point into these bytes. Loading
    // reports true for a refused file as well; a refusal shows only in the captured console text
    // and in the lists that stay empty.
    void Load(std::vector<uint8_t> file)
    {
        bytes = std::move(file);
        ConsoleCapture capture;
        EXPECT_TRUE(DebugInfo_Load(bytes.data(), bytes.size()));
        errors = capture.Text();
    }
};

TEST_F(DebugInfoTest, ReadsTheThreeLists)
{
    Load(GoodFile().Finish());
    EXPECT_EQ(errors, "");
    EXPECT_EQ(DebugInfo_CodeMapCount(0), 3u);
    EXPECT_EQ(DebugInfo_CodeMapWord(0, 2), 9u);
    // An index past the end of the map reads as 0.
    EXPECT_EQ(DebugInfo_CodeMapWord(0, 3), 0u);
    EXPECT_EQ(DebugInfo_CodeMapCount(1), 0u);
    EXPECT_EQ(DebugInfo_CodeMapCount(2), 0u);
    EXPECT_EQ(DebugInfo_CodeMapCount(-1), 0u);
    EXPECT_STREQ(DebugInfo_CodeText(0), "score += 1;");
    EXPECT_EQ(DebugInfo_CodeText(1), nullptr);  // an empty slot
    EXPECT_STREQ(DebugInfo_CodeText(2), "x = 2;");
    EXPECT_EQ(DebugInfo_CodeText(3), nullptr);
    ASSERT_EQ(DebugInfo_InstanceCount(), 1u);
    EXPECT_STREQ(DebugInfo_InstanceText(0), "speed = 3;");
    EXPECT_EQ(DebugInfo_InstanceText(1), nullptr);
}

TEST_F(DebugInfoTest, LengthWordThatDoesNotMatchIgnoresTheFile)
{
    std::vector<uint8_t> file = GoodFile().Finish();
    // One byte more makes the file 133 bytes long, while its length word still says 124.
    file.push_back(0);
    Load(file);
    EXPECT_EQ(DebugInfo_CodeText(0), nullptr);
    EXPECT_EQ(DebugInfo_InstanceCount(), 0u);
    Load({'F', 'O', 'R'});
    EXPECT_EQ(DebugInfo_CodeText(0), nullptr);
}

// One corruption of the good file: where to write which word, and what stays.
struct BadOffsetCase {
    const char* what;
    // Gives the offset of the word to overwrite in the good file, and the value.
    uint32_t (*place)(const std::vector<uint8_t>& file, uint32_t* value);
    // Which of the three lists must still be readable after the damage.
    bool mapsKept, textsKept, instancesKept;
    const char* message;  // part of the error line
};

// Returns the offset of the tag, or 0 if it is absent. From there the chunk's length word is at
// +4, the count at +8 and the first slot at +12, which is what the cases below rely on.
uint32_t Find(const std::vector<uint8_t>& file, const char* tag)
{
    for (uint32_t i = 8; i + 4 <= file.size(); ++i)
        if (memcmp(file.data() + i, tag, 4) == 0) return i;
    return 0;
}
uint32_t Word(const std::vector<uint8_t>& file, uint32_t at)
{
    uint32_t v;
    memcpy(&v, file.data() + at, 4);
    return v;
}

// Each case damages one word of the good file. Damage inside a list costs that list alone, and the
// others must survive.
const BadOffsetCase kBadOffsets[] = {
    {"DBGI count beyond the chunk",
     [](const std::vector<uint8_t>& f, uint32_t* v) {
         *v = 0x40000000;
         // 0x40000000 entries of four bytes are 2^32 bytes, which becomes 0 in 32-bit arithmetic.
         return Find(f, "DBGI") + 8;
     },
     false, true, true, "the DBGI list is refused: its offsets run past the chunk"},
    {"DBGI record outside the file",
     [](const std::vector<uint8_t>& f, uint32_t* v) {
         *v = static_cast<uint32_t>(f.size()) - 2;
         // The record would start at 130, where only two bytes are left for its count word.
         return Find(f, "DBGI") + 12;
     },
     false, true, true, "a record lies outside the file"},
    {"DBGI map longer than the file",
     [](const std::vector<uint8_t>& f, uint32_t* v) {
         *v = 0x3fffffff;
         // The slot leads to the map's own count word at 28. The value times four, plus the count
         // word, wraps to 0 in 32 bits.
         return Word(f, Find(f, "DBGI") + 12);
     },
     false, true, true, "a debug map runs past the end of the file"},
    {"SCPT text offset outside the file",
     [](const std::vector<uint8_t>& f, uint32_t* v) {
         *v = 0xfffffff0;
         // Follows the first slot to the record at 72, whose only word is the offset of the text.
         return Word(f, Find(f, "SCPT") + 12);
     },
     true, false, true, "the SCPT list is refused: a text lies outside the file"},
    {"SCPT record offset past the end",
     [](const std::vector<uint8_t>& f, uint32_t* v) {
         *v = 0xffffffff;
         // Adding the four bytes of a record to this offset wraps to 3 in 32 bits.
         return Find(f, "SCPT") + 12;
     },
     true, false, true, "a record lies outside the file"},
    {"INST count beyond the chunk",
     [](const std::vector<uint8_t>& f, uint32_t* v) {
         *v = 2;
         // The list has one slot, so the word taken for the second is the record at 116. It holds
         // 120, where the letters "spee" would stand for a text offset.
         return Find(f, "INST") + 8;
     },
     true, true, false, "the INST list is refused"},
    {"chunk longer than the file",
     [](const std::vector<uint8_t>& f, uint32_t* v) {
         *v = 0x7fffffff;
         // The following chunk is found through this length, so INST is lost along with SCPT,
         // while DBGI lies before the damage and stays.
         return Find(f, "SCPT") + 4;
     },
     true, false, false, "chunk SCPT runs past the end"},
};

TEST_F(DebugInfoTest, BadOffsetsRefuseTheirListAndNothingIsReadOutsideTheFile)
{
    for (const BadOffsetCase& c : kBadOffsets) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = GoodFile().Finish();
        uint32_t value = 0;
        const uint32_t at = c.place(file, &value);
        ASSERT_GT(at, 0u);
        ASSERT_LE(at + 4, file.size());
        memcpy(file.data() + at, &value, 4);
        Load(file);
        EXPECT_EQ(DebugInfo_CodeMapCount(0) == 3, c.mapsKept);
        EXPECT_EQ(DebugInfo_CodeText(0) != nullptr, c.textsKept);
        EXPECT_EQ(DebugInfo_InstanceCount() == 1, c.instancesKept);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        // Every text handed out ends inside the file.
        for (int32_t i = 0; i < 3; ++i)
            if (const char* t = DebugInfo_CodeText(i)) {
                EXPECT_GE(reinterpret_cast<const uint8_t*>(t), bytes.data());
                // t + strlen(t) is the place of the NUL, so the NUL itself must lie inside the
                // file.
                EXPECT_LT(reinterpret_cast<const uint8_t*>(t) + strlen(t), bytes.data() + bytes.size());
            }
    }
}

TEST_F(DebugInfoTest, TextWhoseNulLiesBeyondTheFileIsRefused)
{
    // The INST text is the last bytes of the file, with no NUL before the end.
    DebugFile f;
    // Built by hand, because TextList would add the NUL and padding that must be absent here.
    f.Begin("INST");
    f.U32(1);
    const uint32_t slot = f.U32(0);
    f.Put(slot, f.Here());
    const uint32_t field = f.U32(0);
    f.End();
    f.Put(field, f.Here());
    f.b.insert(f.b.end(), {'a', 'b', 'c', 'd'});
    // The chunk was closed before the letters were added, so its length is computed again to take
    // them in: 32 - 12 - 4 = 16.
    f.Put(f.chunkLength, f.Here() - f.chunkLength - 4);
    Load(f.Finish());
    EXPECT_EQ(DebugInfo_InstanceCount(), 0u);
    EXPECT_NE(errors.find("the INST list is refused: a text lies outside the file"), std::string::npos)
        << errors;
}

// ---------------------------------------------------------------- options.ini

std::map<std::string, std::string> g_values;
// The values handed to setDebugMode, in the order of the calls.
std::vector<bool> g_debug;
int g_windowsReads = 0;

// Replaces the services behind the ini reader with lookups in g_values and with counters, so no
// real file is needed. The fakes capture nothing and therefore work on the globals above, which
// SetUp clears.
struct IniKeys : ::testing::Test {
    void SetUp() override
    {
        g_values.clear();
        g_debug.clear();
        g_windowsReads = 0;
        RunnerIni_ResetSettings();
        RunnerIniServices s;
        // A missing key gives null. The text belongs to g_values and is valid only until that
        // entry changes.
        s.read = [](void*, const char* section, const char* key) -> const char* {
            auto it = g_values.find(std::string(section) + "/" + key);
            return it == g_values.end() ? nullptr : it->second.c_str();
        };
        s.readWindows = [](void*) { ++g_windowsReads; };
        s.setDebugMode = [](bool on) { g_debug.push_back(on); };
        RunnerIni_SetServices(s);
    }
    void TearDown() override
    {
        RunnerIni_SetDefaultServices();
        RunnerIni_ResetSettings();
    }
    // The fake read ignores this pointer; it only has to be something other than null.
    void Apply() { RunnerIni_Apply(&g_values); }
};

// "True" counts in exactly this spelling, and other text is taken as a number: "7" is true, while
// "true" has no digits and turns the setting off. A missing key keeps the earlier value.
TEST_F(IniKeys, OrientationsTakeTrueFalseAndNumbers)
{
    struct Case {
        const char* value;  // null: the key is missing
        bool before, after;
    };
    const Case cases[] = {
        {"True", false, true}, {"1", false, true},  {"7", false, true},   {"False", true, false},
        {"0", true, false},    {"true", true, false}, {nullptr, true, true}, {nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        // The cases share one fixture, so the settings are reset by hand before each of them.
        SetUp();
        // Start every orientation at the case's value.
        g_values = {{"DEFAULT/OrientLandscape", c.before ? "1" : "0"},
                    {"DEFAULT/OrientLandscapeFlipped", c.before ? "1" : "0"},
                    {"DEFAULT/OrientPortrait", c.before ? "1" : "0"},
                    {"DEFAULT/OrientPortraitFlipped", c.before ? "1" : "0"}};
        // The first pass sets the starting values; the second, with at most one key present, is
        // the one under test.
        Apply();
        g_values.clear();
        if (c.value) g_values["DEFAULT/OrientPortraitFlipped"] = c.value;
        Apply();
        // Index 3 belongs to OrientPortraitFlipped, the one key the second pass may name.
        EXPECT_EQ(RunnerIni_Settings().orientations[3], c.after);
        EXPECT_EQ(RunnerIni_Settings().orientations[0], c.before);  // not named: unchanged
    }
}

TEST_F(IniKeys, DebugAndTraceAndTheWindowsSection)
{
    g_values = {{"DEFAULT/Debug", "2"}, {"DEFAULT/Trace", "1"}};
    Apply();
    EXPECT_TRUE(RunnerIni_Settings().debug);
    EXPECT_TRUE(RunnerIni_Settings().trace);
    EXPECT_EQ(g_debug, std::vector<bool>{true});
    EXPECT_EQ(g_windowsReads, 1);
    g_values = {{"DEFAULT/Debug", "0"}};
    Apply();
    EXPECT_FALSE(RunnerIni_Settings().debug);
    EXPECT_TRUE(RunnerIni_Settings().trace);  // missing: unchanged
    EXPECT_EQ(g_debug, (std::vector<bool>{true, false}));
    g_values = {{"Windows/Debug", "1"}};  // another section
    Apply();
    EXPECT_FALSE(RunnerIni_Settings().debug);
    RunnerIni_Apply(nullptr);
    // Three passes had an ini and each read the windows section once; the call with null added
    // none.
    EXPECT_EQ(g_windowsReads, 3);
}

// ---------------------------------------------------------------- display modes

TEST(DisplayModes, IndicesMapToSettingsAndOthersLeaveThemAlone)
{
    struct Case {
        int32_t depth, resolution, refresh;
        DisplayMode mode;
    };
    // Indices count from 1, and each is looked up by itself. One outside its table gives -1 for
    // its own fields only: {1, 6, 6} yields 16 bits and 1600 x 1200, but leaves the refresh rate
    // at -1.
    const Case cases[] = {
        {1, 1, 1, {16, 320, 240, 60}},      {2, 2, 2, {32, 640, 480, 70}},
        {0, 3, 3, {-1, 800, 600, 85}},      {3, 4, 4, {-1, 1024, 768, 100}},
        {-1, 5, 5, {-1, 1280, 1024, 120}},  {1, 6, 6, {16, 1600, 1200, -1}},
        {2, 7, 0, {32, -1, -1, -1}},        {0, 0, 0, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        const DisplayMode m = DisplayMode_FromIndices(c.depth, c.resolution, c.refresh);
        EXPECT_EQ(m.bits, c.mode.bits);
        EXPECT_EQ(m.width, c.mode.width);
        EXPECT_EQ(m.height, c.mode.height);
        EXPECT_EQ(m.refresh, c.mode.refresh);
    }
}

}  // namespace
