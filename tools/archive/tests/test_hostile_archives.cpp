// Hostile archives made with the writer: truncated ones and ones whose
// counts, offsets, string references and lengths point outside. Each must be
// refused with a message before any reader runs, and loading it must read
// nothing out of bounds (the sanitizers watch every case).
#include <cstring>

#include "Archive_Sounds.h"
#include "Archive_TestSupport.h"
#include "Sound/Audio_Main.h"

using namespace archive;
using namespace archive_test;

namespace {

// A reader of another module: a list of {name, value} records.
constexpr uint32_t kRecordSize = 8;
// Byte offsets, within one record, of the words that refer to strings. A record is a name
// reference at 0 and a plain value at 4, so only 0 is listed; a new string field needs its offset
// here and the count passed below raised.
const uint32_t kNameField[] = {0};
bool CheckRecords(ArchiveCheck& check)
{
    return check.ListOfEntries(check.BodyOffset(), kRecordSize, "record", 4, kNameField, 1);
}
// Counts the non-empty names ReadRecords has met, so a test can tell whether a reader ran at all.
// It adds up over loads and has to be zeroed before a load whose count matters.
int g_namesRead = 0;
bool ReadRecords(uint8_t* body, uint32_t, uint8_t*)
{
    for (uint32_t i = 0; i < Archive_ListCount(body); ++i)
        if (const uint8_t* entry = Archive_ListEntry(body, i, kRecordSize))
            if (const char* name = Archive_String(Archive_U32(entry))) g_namesRead += name[0] != 0;
    return true;
}

// The field offsets index into the bytes beside them, so both must come from the same writer run.
struct Made {
    Bytes bytes;
    std::vector<Field> fields;
};

// One archive with every chunk kind the writer supports, in the game's order.
Made FullArchive(bool older)
{
    Writer w;
    HeaderDesc header;
    // The version, the options layout and the last argument of WriteCode switch together on the
    // older flag; changing one alone would mix two layouts.
    header.version = older ? 14 : 15;
    header.roomOrder = {0, 2, 1};
    header.displayName = "Hostile";
    WriteHeader(w, header);
    OptionsDesc options;
    options.currentLayout = !older;
    options.flags = Optn::kNewAudio;
    options.constants = {{"@@SleepMargin", "1"}, {"@@DrawColour", "0xff"}, {"K", "v"}};
    WriteOptions(w, options);
    LanguageDesc languages;
    languages.entries = {"e0", "e1"};
    languages.languages = {{"English", "GB", {"t0", "t1"}}};
    WriteLanguages(w, languages);
    SoundDesc sound;
    sound.name = "snd";
    sound.file = "snd.wav";
    // The missing second sound still takes a slot: the whole-archive test expects a sound count of
    // 2 with only one sound described.
    WriteSounds(w, {sound, std::nullopt});
    WriteAudioGroups(w, {"audiogroup_default"});
    w.BeginChunk("OBJT");
    // The null at index 1 makes an empty slot, so list walks have a gap to step over. The two
    // names that remain give the g_namesRead of 2 expected after a good load.
    const std::vector<const char*> names = {"a", nullptr, "c"};
    w.ListOf(
        names.size(), [&](size_t i) { return names[i] != nullptr; },
        [&](size_t i) {
            w.Str(names[i]);
            w.U32(static_cast<uint32_t>(i));
        });
    w.EndChunk();
    // Unit 1 is the last valid one, since the code chunk below has two entries, 0 and 1.
    WriteGlobalInit(w, {1});
    w.EmptyChunk("DAFL");
    PageEntryTable entries(w);
    entries.Add(TPAG_ENTRY{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0});
    entries.AddEmpty();
    entries.Add(TPAG_ENTRY{8, 0, 8, 8, 0, 0, 8, 8, 8, 8, 1});
    entries.Write();
    WriteCode(w, {CodeDesc{"code_a", {0, 0, 0, 5, 0, 0, 0, 0x11}, 1, 0}, std::nullopt}, !older);
    w.WriteStringTable();
    WriteTexturePages(w, {TexturePageDesc{1, {0x89, 'P', 'N', 'G'}}, TexturePageDesc{0, {1, 2, 3}}});
    Made made;
    made.bytes = w.Finish();
    made.fields = w.Fields();
    return made;
}

// The offsets at which the chunks of an archive begin.
std::vector<uint32_t> ChunkStarts(const Bytes& bytes)
{
    std::vector<uint32_t> starts;
    // Starts at 8, past the outer tag and length, and steps over an 8-byte chunk header plus its
    // body: a chunk at 8 with length 20 is followed by one at 8 + 8 + 20 = 36. The bound keeps the
    // length word inside the bytes. The walk follows the lengths as written, so call it before
    // damaging them.
    for (size_t pos = 8; pos + 8 <= bytes.size(); pos += 8 + Archive_U32(bytes.data() + pos + 4))
        starts.push_back(static_cast<uint32_t>(pos));
    return starts;
}

// The parameter chooses the layout, true for the older one. The fixture adds a chunk reader with
// its own check to the loader, so the tests also cover chunks that other modules register.
class Hostile : public LoaderTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        ASSERT_TRUE(GameData_RegisterChunk({"OBJT", ReadRecords, CheckRecords}));
        Audio_RegisterChunkReaders();
        g_namesRead = 0;
    }
    void TearDown() override
    {
        // Registrations are undone before the base class tears down the loader they were made in,
        // the reverse of SetUp.
        GameData_UnregisterChunk("OBJT");
        Audio_UnregisterChunkReaders();
        Audio_FreeAll();
        LoaderTest::TearDown();
    }

    // Loads the bytes through both passes; gives the pre-pass answer and
    // whether the full load succeeded, with the error lines.
    Loaded LoadQuietly(const Bytes& bytes, std::string* errors = nullptr)
    {
        // The tests below expect a prePass of 1 for a whole archive, 0 for a length mismatch and
        // -1 for a refusal.
        Loaded loaded;
        const std::string text = Captured([&] { loaded = Load(bytes); });
        if (errors) *errors = text;
        return loaded;
    }

    // Asks the validator alone first, then does a full load, and requires the same message from
    // both, in GameData_Error and in the error lines. It leaves the loader reset, so it can be
    // called in a loop.
    void ExpectRefused(const Bytes& bytes, const std::string& what)
    {
        ArchiveVerdict verdict;
        const std::string message = ValidationMessage(bytes, &verdict);
        EXPECT_EQ(verdict, ARCHIVE_REFUSED) << what;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(message.rfind("Bad archive: ", 0), 0u) << what << ": " << message;
        g_namesRead = 0;
        std::string errors;
        const Loaded loaded = LoadQuietly(bytes, &errors);
        EXPECT_EQ(loaded.prePass, -1) << what;
        EXPECT_FALSE(loaded.processed) << what;
        EXPECT_EQ(g_namesRead, 0) << what;
        EXPECT_EQ(std::string(GameData_Error()), message) << what;
        EXPECT_NE(errors.find(message), std::string::npos) << what;
        ResetLoader();
    }
};

TEST_P(Hostile, TheWholeArchiveLoads)
{
    const Made made = FullArchive(GetParam());
    // An empty message means the validator accepts the archive. Without this, every refusal test
    // could pass on a base archive that was bad to begin with.
    ASSERT_EQ(ValidationMessage(made.bytes), "");
    const Loaded loaded = LoadQuietly(made.bytes);
    EXPECT_EQ(loaded.prePass, 1);
    EXPECT_TRUE(loaded.processed);
    EXPECT_EQ(g_namesRead, 2);
    EXPECT_EQ(GameHeader_Get().roomCount, 3u);
    EXPECT_EQ(Option_Get().constantCount, 1);
    EXPECT_EQ(Language_Get().languageCount, 1);
    EXPECT_EQ(TXTR_PageCount(), 2u);
    EXPECT_EQ(TPAG_Get(2)->texturePage, 1);
    EXPECT_EQ(CODE_Count(), 2u);
    EXPECT_EQ(Audio_GetSoundCount(), 2);
    EXPECT_STREQ(Audio_GetSoundName(0), "snd");
}

TEST_P(Hostile, TruncatedAtEveryChunkBoundary)
{
    const Bytes full = FullArchive(GetParam()).bytes;
    for (uint32_t start : ChunkStarts(full)) {
        // The length word still names the whole archive: nothing is read.
        const Bytes cut(full.begin(), full.begin() + start);
        ArchiveVerdict verdict;
        const std::string message = ValidationMessage(cut, &verdict);
        EXPECT_EQ(verdict, ARCHIVE_LENGTH_MISMATCH) << start;
        EXPECT_NE(message.find("does not match"), std::string::npos) << message;
        std::string errors;
        const Loaded loaded = LoadQuietly(cut, &errors);
        // A length mismatch is not a refusal: the load counts as processed although no reader ran,
        // and the message is still written.
        EXPECT_EQ(loaded.prePass, 0) << start;
        EXPECT_TRUE(loaded.processed) << start;
        EXPECT_EQ(g_namesRead, 0);
        EXPECT_NE(errors.find(message), std::string::npos) << start;
        ResetLoader();

        // With the length word made to match, a cut inside a chunk header or
        // body is refused; at the boundary itself the chunks before it stay
        // (and are refused only when they refer to the missing part).
        const uint32_t length = Archive_U32(full.data() + start + 4);
        // The first three cuts fall in the 8-byte chunk header: inside the tag, right after it,
        // and one byte short of the full length word. The last falls halfway into the body; with a
        // length of 20 it keeps 8 + 10 of the chunk's 28 bytes.
        for (uint32_t inside : {1u, 4u, 7u, 8u + length / 2}) {
            // An empty chunk such as DAFL has no body to cut: 8 + 0 / 2 would keep it whole, and
            // the archive need not be refused.
            if (inside >= 8 && length < 2) continue;
            Bytes partial(full.begin(), full.begin() + start + inside);
            // The outer length leaves out its own 8-byte header, so 40 bytes are recorded as 32.
            // Without this update the result would be a mismatch, not a refusal.
            Archive_PutU32(partial.data() + 4, static_cast<uint32_t>(partial.size() - 8));
            ExpectRefused(partial, "cut at " + std::to_string(start + inside));
        }
        Bytes boundary = cut;
        Archive_PutU32(boundary.data() + 4, static_cast<uint32_t>(boundary.size() - 8));
        ArchiveVerdict boundaryVerdict;
        ValidationMessage(boundary, &boundaryVerdict);
        EXPECT_NE(boundaryVerdict, ARCHIVE_LENGTH_MISMATCH);
        // No result is checked, because it depends on what the remaining chunks refer to; the load
        // only has to stay in bounds.
        LoadQuietly(boundary);
        ResetLoader();
    }
}

TEST_P(Hostile, EveryFieldPastTheEnd)
{
    const Made made = FullArchive(GetParam());
    // Keeps the loop from passing with next to nothing tested, should the writer stop recording
    // its fields.
    ASSERT_GT(made.fields.size(), 40u);
    for (const Field& field : made.fields) {
        // The size is the first offset past the last byte, which catches a bound that is off by
        // one. The largest value catches sums that wrap: 0xffffffff + 4 is 3 in 32 bits.
        for (uint32_t value : {static_cast<uint32_t>(made.bytes.size()), 0xffffffffu}) {
            Bytes bad = made.bytes;
            Archive_PutU32(bad.data() + field.offset, value);
            const std::string what = "field at " + std::to_string(field.offset) + " kind " +
                                     std::to_string(static_cast<int>(field.kind)) + " = " +
                                     std::to_string(value);
            if (field.kind == FieldKind::FormLength) {
                ArchiveVerdict verdict;
                ValidationMessage(bad, &verdict);
                // Both values differ from size - 8, the only length that matches, so this field
                // gives a mismatch where the others give a refusal.
                EXPECT_EQ(verdict, ARCHIVE_LENGTH_MISMATCH) << what;
                const Loaded loaded = LoadQuietly(bad);
                EXPECT_EQ(loaded.prePass, 0) << what;
                EXPECT_EQ(g_namesRead, 0) << what;
                ResetLoader();
            } else if (field.kind == FieldKind::SignedCount && value == 0xffffffffu) {
                // A negative language count means no languages.
                ASSERT_EQ(ValidationMessage(bad), "") << what;
                const Loaded loaded = LoadQuietly(bad);
                EXPECT_TRUE(loaded.processed) << what;
                EXPECT_EQ(Language_Get().languageCount, 0) << what;
                ResetLoader();
            } else {
                ExpectRefused(bad, what);
            }
        }
    }
}

TEST_P(Hostile, EveryPrefixIsReadSafely)
{
    // Cut after every byte, with the length word made to match: the
    // validator and the passes must stay inside whatever is left.
    const Bytes full = FullArchive(GetParam()).bytes;
    for (size_t n = 0; n <= full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        // Below 8 bytes there is no complete length word, and writing one at offset 4 would run
        // past the buffer.
        if (n >= 8) Archive_PutU32(cut.data() + 4, static_cast<uint32_t>(n - 8));
        LoadQuietly(cut);
        ResetLoader();
    }
}

// Runs each parameterised test once per layout, with the layout as the last part of its name, as
// in Layouts/Hostile.TheWholeArchiveLoads/Current.
INSTANTIATE_TEST_SUITE_P(Layouts, Hostile, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Older" : "Current"; });

// ---------------------------------------------------------------- single faults

class HostileRecord : public Hostile {};

// Gives the offset just after the 8-byte header of the first chunk with this tag. The result 0
// means not found; a real body starts at 16 or later.
uint32_t ChunkBody(const Bytes& bytes, const char* tag)
{
    for (uint32_t start : ChunkStarts(bytes))
        if (memcmp(bytes.data() + start, tag, 4) == 0) return start + 8;
    return 0;
}

TEST_F(HostileRecord, MisalignedPageEntry)
{
    // These tests use TEST_F and have no parameter, so GetParam() must not be called; false names
    // the current layout directly.
    Bytes bytes = FullArchive(false).bytes;
    const uint32_t tpag = ChunkBody(bytes, "TPAG");
    // The word after the count is the first entry's offset. Adding one, say 400 to 401, keeps it
    // inside the archive but breaks its alignment.
    Archive_PutU32(bytes.data() + tpag + 4, Archive_U32(bytes.data() + tpag + 4) + 1);
    ExpectRefused(bytes, "odd texture-page entry");
}

TEST_F(HostileRecord, TexturePageWithoutEntry)
{
    Bytes bytes = FullArchive(false).bytes;
    const uint32_t txtr = ChunkBody(bytes, "TXTR");
    // Empty slots are accepted in OBJT, TPAG and CODE, which have one each in the full archive; a
    // texture page has to have its entry.
    Archive_PutU32(bytes.data() + txtr + 4, 0);
    ExpectRefused(bytes, "empty texture page slot");
    bytes = FullArchive(false).bytes;
    // The offset found in the first copy still holds, as FullArchive builds the same bytes each
    // time. The word at 4 in the page's entry refers to its image.
    Archive_PutU32(bytes.data() + Archive_U32(bytes.data() + txtr + 4) + 4, 0);
    ExpectRefused(bytes, "texture page without image");
}

TEST_F(HostileRecord, StringWithoutItsNul)
{
    Bytes bytes = FullArchive(false).bytes;
    const uint32_t strg = ChunkBody(bytes, "STRG");
    const uint32_t entry = Archive_U32(bytes.data() + strg + 4);
    const uint32_t length = Archive_U32(bytes.data() + entry);
    // A string entry is a length word, the text and a NUL. With an entry at 100 and length 3, the
    // text is at 104 to 106 and the NUL overwritten here at 107.
    bytes[entry + 4 + length] = 'x';
    ExpectRefused(bytes, "string without NUL");
}

TEST_F(HostileRecord, AStringReferenceOutsideTheTableWithoutItsNul)
{
    // A reference into other bytes: a length word, the text, and no NUL.
    Bytes bytes = Build([&](Writer& w) {
        HeaderDesc header;
        header.fileName.reset();
        WriteHeader(w, header);
        w.BeginChunk("HELP");
        w.U32(3);
        w.Bytes("abcx", 4);
        w.EndChunk();
    });
    const uint32_t help = ChunkBody(bytes, "HELP");
    const uint32_t gen8 = ChunkBody(bytes, "GEN8");
    // String references point at the text, not at the length word 4 bytes before it. This one
    // names "abc", with the x where the NUL belongs.
    Archive_PutU32(bytes.data() + gen8 + Gen8::kFileName, help + 4);
    ArchiveVerdict verdict;
    const std::string message = ValidationMessage(bytes, &verdict);
    EXPECT_EQ(verdict, ARCHIVE_REFUSED);
    EXPECT_NE(message.find("header file name"), std::string::npos) << message;
    EXPECT_NE(message.find("no NUL after its 3 bytes"), std::string::npos) << message;
    // With its NUL it is a text.
    bytes[help + 4 + 3] = 0;
    EXPECT_EQ(ValidationMessage(bytes), "");
}

TEST_F(HostileRecord, GlobalInitUnitsOutsideTheCode)
{
    // With two code entries, 2 is the first index past the end, while -1 is stored as 0xffffffff
    // and tests the sign.
    for (int32_t unit : {2, -1, 0x7fffffff}) {
        Bytes bytes = FullArchive(false).bytes;  // two code entries
        const uint32_t glob = ChunkBody(bytes, "GLOB");
        Archive_PutU32(bytes.data() + glob + 4, static_cast<uint32_t>(unit));
        ExpectRefused(bytes, "global-init unit " + std::to_string(unit));
    }
}

TEST_F(HostileRecord, BytecodeOutsideTheCodeChunk)
{
    // The word at 12 in a code entry is a signed distance to its bytecode, so both directions are
    // tried, and INT32_MIN, which has no positive counterpart in 32 bits.
    for (int32_t shift : {-100000, 100000, INT32_MIN}) {
        Bytes bytes = FullArchive(false).bytes;
        const uint32_t code = ChunkBody(bytes, "CODE");
        const uint32_t entry = Archive_U32(bytes.data() + code + 4);
        Archive_PutU32(bytes.data() + entry + 12, static_cast<uint32_t>(shift));
        ExpectRefused(bytes, "bytecode shifted by " + std::to_string(shift));
    }
}

TEST_F(HostileRecord, ShortOptionsAndHugeLanguageTables)
{
    ExpectRefused(Build([&](Writer& w) {
                      w.BeginChunk("OPTN");
                      w.U32(0);
                      w.U32(1);
                      w.EndChunk();
                  }),
                  "older options body of 8 bytes");
    ExpectRefused(Build([&](Writer& w) {
                      w.BeginChunk("OPTN");
                      // The top bit marks the current layout, and the body ends before the layout
                      // version that should follow.
                      w.U32(0x80000000u);
                      w.EndChunk();
                  }),
                  "current options body without its layout version");
    ExpectRefused(Build([&](Writer& w) {
                      w.BeginChunk("LANG");
                      w.U32(1);
                      w.U32(1);
                      // At 4 bytes an entry this count needs 0x1fffffffc bytes, which no longer
                      // fits 32 bits, so a size worked out in 32 bits would come out wrong.
                      w.U32(0x7fffffff);
                      w.EndChunk();
                  }),
                  "language entry count past the chunk");
}

TEST_F(HostileRecord, ChunkHeaderCutOffAtTheEnd)
{
    Bytes bytes = Build([&](Writer& w) { w.EmptyChunk("DAFL"); });
    bytes.insert(bytes.end(), {'P', 'A', 'T'});
    // The outer length has to cover the three added bytes, or the verdict would be a length
    // mismatch and the cut header would go untested.
    Archive_PutU32(bytes.data() + 4, static_cast<uint32_t>(bytes.size() - 8));
    ExpectRefused(bytes, "three bytes of a chunk header");
}

}  // namespace
