// The loader's two passes over writer-made archives: the chunk registry and
// dispatch, the strings, the texture pages and their entries, the code
// chunks, and the container's edge cases.
#include <algorithm>
#include <cstring>

#include "Archive_TestSupport.h"
#include "Code/Code_Main.h"
#include "Script/Script_Main.h"

using namespace archive;
using namespace archive_test;

namespace {

// What the test readers saw.
struct Seen {
    std::vector<std::string> reads;   // tags in the order their readers ran
    // Tags in the order their reset functions ran.
    std::vector<std::string> resets;
    std::vector<std::string> prepass;
    std::vector<std::string> hooks;
    std::vector<std::string> slots;   // "index:name" per list slot ("index:-" when empty)
    // Counts validator calls, not chunks: a chunk validated in both passes adds two.
    int checks = 0;
};
// Global because the readers, resets and checks are plain functions without a context argument.
// SetUp clears it, and tests that load twice clear it again between loads.
Seen g_seen;

// Makes a separate reader for each tag, since a reader is not told which chunk it was called for.
// What it records is the template argument, not the tag found in the archive, so one registered
// under another tag shows which function ran.
template <const char* Tag>
bool Remember(uint8_t*, uint32_t, uint8_t*)
{
    g_seen.reads.push_back(Tag);
    return true;
}
template <const char* Tag>
void RememberReset()
{
    g_seen.resets.push_back(Tag);
}
// Accepts whatever it is given, so that a test can look at dispatch alone.
bool CountCheck(ArchiveCheck&)
{
    ++g_seen.checks;
    return true;
}

// Named arrays rather than literals, because a string literal cannot be a template argument.
constexpr char kSPRT[] = "SPRT";
constexpr char kBGND[] = "BGND";
constexpr char kPATH[] = "PATH";
constexpr char kSOND[] = "SOND";
// Not a tag but a label, which tells the second "SOND" reader from the first.
constexpr char kSONDLegacy[] = "SOND legacy";
constexpr char kAGRP[] = "AGRP";
constexpr char kEMBI[] = "EMBI";
constexpr char kOBJT[] = "OBJT";
constexpr char kROOM[] = "ROOM";
constexpr char kVARI[] = "VARI";

// A list of records {name, value}: what an asset chunk's reader looks like.
constexpr uint32_t kNamedRecord = 8;
// Offsets within a record of its string references: only the name, at 0.
const uint32_t kNameField[] = {0};
// Has the list checked along with the name reference of each record. The word "record" is what the
// error message calls an entry.
bool CheckNamedList(ArchiveCheck& check)
{
    ++g_seen.checks;
    return check.ListOfEntries(check.BodyOffset(), kNamedRecord, "record", 4, kNameField, 1);
}
// An empty slot comes back as a null entry and is noted as "-", so the position of each record in
// the list stays visible.
bool ReadNamedList(uint8_t* body, uint32_t, uint8_t*)
{
    g_seen.reads.push_back("list");
    for (uint32_t i = 0; i < Archive_ListCount(body); ++i) {
        const uint8_t* entry = Archive_ListEntry(body, i, kNamedRecord);
        g_seen.slots.push_back(std::to_string(i) + ":" + (entry ? Archive_String(Archive_U32(entry)) : "-"));
    }
    return true;
}

// A null name leaves its slot empty. The second word is not looked at by the reader; it fills the
// record up to kNamedRecord bytes.
void WriteNamedList(Writer& w, const char* tag, const std::vector<const char*>& names)
{
    w.BeginChunk(tag);
    w.ListOf(
        names.size(), [&](size_t i) { return names[i] != nullptr; },
        [&](size_t i) {
            w.Str(names[i]);
            w.U32(static_cast<uint32_t>(i * 10));
        });
    w.EndChunk();
}

// The body is one word, hence the length 4 in the expected log lines.
void SomeChunk(Writer& w, const char* tag, uint32_t value = 7)
{
    w.BeginChunk(tag);
    w.U32(value);
    w.EndChunk();
}

// A reader that registers itself from its own source file.
int g_shadersRead = 0;
// Adds up body lengths, so the total shows both that the reader ran and what length it was handed.
bool ReadShaders(uint8_t*, uint32_t length, uint8_t*)
{
    g_shadersRead += static_cast<int>(length);
    return true;
}
// This registration is made outside any test and is not in the fixture's list, so it stays in
// force throughout: any test here that writes "SHDR" reaches ReadShaders.
ARCHIVE_REGISTER_CHUNK("SHDR", ReadShaders, CountCheck);

// Registers chunk readers for the length of one test. The registry is shared by the whole program,
// so what a test adds through Register is taken out again in TearDown.
class Dispatch : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        g_seen = Seen{};
    }
    void TearDown() override
    {
        for (const auto& [tag, when] : m_registered) GameData_UnregisterChunk(tag, when);
        LoaderTest::TearDown();
    }
    // A refused registration ends the helper before the reader is noted, so TearDown removes only
    // what was accepted.
    void Register(ChunkReader reader)
    {
        ASSERT_TRUE(GameData_RegisterChunk(reader)) << reader.tag;
        m_registered.emplace_back(reader.tag, reader.when);
    }

private:
    // Tag and condition together identify a registration, as "SOND" can have one reader per audio
    // mode. The tag is kept as a pointer, so it must outlive the test, as the constants above do.
    std::vector<std::pair<const char*, ChunkCondition>> m_registered;
};

// ---------------------------------------------------------------- registry

TEST_F(Dispatch, ReadersRunInArchiveOrder)
{
    Register({kSPRT, Remember<kSPRT>, CountCheck});
    Register({kBGND, Remember<kBGND>, CountCheck});
    Register({kPATH, Remember<kPATH>, CountCheck});
    const Bytes bytes = Build([&](Writer& w) {
        SomeChunk(w, "PATH");
        SomeChunk(w, "SPRT");
        SomeChunk(w, "BGND", 9);
        // A repeated tag is legal and gets its reader called once per occurrence.
        SomeChunk(w, "SPRT");
    });
    Loaded loaded;
    // The second argument makes Captured return the progress lines too; without it only the error
    // output comes back.
    const std::string log = Captured([&] { loaded = Load(bytes); }, true);
    ASSERT_TRUE(loaded.processed);
    EXPECT_EQ(g_seen.reads, (std::vector<std::string>{"PATH", "SPRT", "BGND", "SPRT"}));
    // The pre-pass and the full load each validate once.
    EXPECT_EQ(g_seen.checks, 8);
    const size_t path = log.find("Process Chunk: PATH   4\n");
    const size_t sprite = log.find("Process Chunk: SPRT   4\n");
    // No text was interned, so the string table is nothing but its 4-byte count, and it comes
    // after the chunks the test wrote.
    const size_t strings = log.find("Process Chunk: STRG   4\n");
    ASSERT_NE(path, std::string::npos) << log;
    ASSERT_NE(sprite, std::string::npos) << log;
    ASSERT_NE(strings, std::string::npos) << log;
    EXPECT_LT(path, sprite);
    EXPECT_LT(sprite, strings);
}

TEST_F(Dispatch, EmptySlotsKeepTheirIndex)
{
    Register({kOBJT, ReadNamedList, CheckNamedList});
    const Bytes bytes = Build([&](Writer& w) { WriteNamedList(w, "OBJT", {"a", nullptr, nullptr, "d", nullptr}); });
    ASSERT_EQ(ValidationMessage(bytes), "");
    ASSERT_TRUE(Load(bytes).processed);
    // Empty slots in the middle and at the end are kept; closing the gaps would shift "d" from 3
    // to 1 and break references by index.
    EXPECT_EQ(g_seen.slots, (std::vector<std::string>{"0:a", "1:-", "2:-", "3:d", "4:-"}));
}

TEST_F(Dispatch, ZeroLengthChunksAreLoggedAndSkipped)
{
    Register({kEMBI, Remember<kEMBI>, CountCheck});
    const Bytes bytes = Build([&](Writer& w) {
        w.EmptyChunk("EMBI");
        w.EmptyChunk("DAFL");
        w.EmptyChunk("CODE");
        w.EmptyChunk("VARI");
        w.EmptyChunk("FUNC");
    });
    Loaded loaded;
    const std::string log = Captured([&] { loaded = Load(bytes); }, true);
    EXPECT_TRUE(loaded.processed);
    EXPECT_TRUE(g_seen.reads.empty());
    // An empty chunk has nothing to validate, so its check is left out as well as its reader.
    EXPECT_EQ(g_seen.checks, 0);
    EXPECT_FALSE(GameData_HasBytecode());  // an empty "CODE" sets no bytecode flag
    EXPECT_EQ(log.find("Code_Load()"), std::string::npos);
    for (const char* line : {"Process Chunk: EMBI   0\n", "Process Chunk: DAFL   0\n", "Process Chunk: FUNC   0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(Dispatch, UnknownTagFailsTheLoadButTheWalkGoesOn)
{
    Register({kPATH, Remember<kPATH>, CountCheck});
    const Bytes bytes = Build([&](Writer& w) {
        SomeChunk(w, "ABCD");
        SomeChunk(w, "PATH");
    });
    Loaded loaded;
    const std::string errors = Captured([&] { loaded = Load(bytes); });
    // The pre-pass lets the unknown tag through; it is the full load that fails, and only after
    // reading the chunks that follow.
    EXPECT_EQ(loaded.prePass, 1);
    EXPECT_FALSE(loaded.processed);
    EXPECT_EQ(g_seen.reads, (std::vector<std::string>{"PATH"}));
    char line[64];
    // The message gives the tag both as text and as the signed decimal value of its four bytes.
    snprintf(line, sizeof line, "unknown Chunk ABCD:%d\n", static_cast<int>(Archive_Tag("ABCD")));
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
}

TEST_F(Dispatch, TagsAreLoggedWithTheirControlBytesEscaped)
{
    // These four bytes are the terminal sequence that clears the screen, so a raw copy in the log
    // would act on the console showing it.
    const Bytes bytes = Build([&](Writer& w) { SomeChunk(w, "\x1b[2J"); });
    Loaded loaded;
    const std::string log = Captured([&] { loaded = Load(bytes); }, true);
    EXPECT_FALSE(loaded.processed);
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    char line[64];
    snprintf(line, sizeof line, "unknown Chunk \\x1B[2J:%d\n", static_cast<int>(Archive_Tag("\x1b[2J")));
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_NE(log.find("Process Chunk: \\x1B[2J   4\n"), std::string::npos) << log;

    char text[kTagTextSize];
    // The backslash is escaped too, or a tag containing one could look like an escape. Of the four
    // bytes only 'A' stays as it is.
    Archive_TagText(Archive_Tag("A\\\x7f\xff"), text);
    EXPECT_STREQ(text, "A\\x5C\\x7F\\xFF");
}

TEST_F(Dispatch, KnownTagsWithoutAReaderAreSkipped)
{
    const Bytes bytes = Build([&](Writer& w) {
        for (const char* tag : {"EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT", "SHDR",
                                "FONT", "TMLN", "OBJT", "ROOM", "EMBI", "FUNC", "AUDO", "HELP",
                                "RASP", "PSPS", "STAT", "DAFL"})
            SomeChunk(w, tag);
    });
    Loaded loaded;
    const std::string errors = Captured([&] { loaded = Load(bytes); });
    EXPECT_TRUE(loaded.processed);
    // Only error output is captured here, so the empty string means that no known tag was reported
    // as unknown.
    EXPECT_EQ(errors, "");
}

TEST_F(Dispatch, SoundChunksFollowTheAudioFlag)
{
    Register({kSOND, Remember<kSOND>, CountCheck, CHUNK_NEW_AUDIO});
    // Same tag but another condition, so this stands beside the first reader instead of replacing
    // it.
    Register({kSOND, Remember<kSONDLegacy>, CountCheck, CHUNK_LEGACY_AUDIO});
    Register({kAGRP, Remember<kAGRP>, CountCheck, CHUNK_NEW_AUDIO});
    for (bool newAudio : {false, true}) {
        // Both modes run in one test, so the record of the first load has to be dropped before the
        // second.
        g_seen = Seen{};
        OptionsDesc options;
        options.flags = newAudio ? Optn::kNewAudio : 0;
        const Bytes bytes = Build([&](Writer& w) {
            WriteOptions(w, options);
            SomeChunk(w, "SOND");
            SomeChunk(w, "AGRP");
        });
        ASSERT_TRUE(Load(bytes).processed);
        if (newAudio)
            EXPECT_EQ(g_seen.reads, (std::vector<std::string>{"SOND", "AGRP"}));
        else
            EXPECT_EQ(g_seen.reads, (std::vector<std::string>{"SOND legacy"}));  // "AGRP" skipped entirely
    }
}

TEST_F(Dispatch, ResetsRunFirstInTheTableOrder)
{
    // Registered as ROOM, OBJT, SOND, EMBI, yet the resets run in the loader's fixed order. They
    // also run for chunks the archive lacks, so an asset type it leaves out does not keep data
    // from an earlier load.
    Register({kROOM, Remember<kROOM>, CountCheck, CHUNK_ALWAYS, nullptr, RememberReset<kROOM>});
    Register({kOBJT, Remember<kOBJT>, CountCheck, CHUNK_ALWAYS, nullptr, RememberReset<kOBJT>});
    Register({kSOND, Remember<kSOND>, CountCheck, CHUNK_ALWAYS, nullptr, RememberReset<kSOND>});
    Register({kEMBI, Remember<kEMBI>, CountCheck, CHUNK_ALWAYS, nullptr, RememberReset<kEMBI>});
    const Bytes bytes = Build([&](Writer& w) { SomeChunk(w, "ROOM"); });
    ASSERT_TRUE(Load(bytes).processed);
    EXPECT_EQ(g_seen.resets, (std::vector<std::string>{"SOND", "OBJT", "ROOM", "EMBI"}));
    EXPECT_EQ(g_seen.reads, (std::vector<std::string>{"ROOM"}));
}

TEST_F(Dispatch, PrePassReadsTheVariableChunk)
{
    // There is no reader for the full load, only the fifth member, which the pre-pass calls. One
    // "VARI" in reads therefore means one pass.
    Register({kVARI, nullptr, CountCheck, CHUNK_ALWAYS, Remember<kVARI>});
    const Bytes bytes = Build([&](Writer& w) {
        w.BeginChunk("VARI");
        for (uint32_t i = 0; i < 5; ++i) w.U32(i);
        w.EndChunk();
    });
    Loaded loaded;
    const std::string log = Captured([&] { loaded = Load(bytes); }, true);
    EXPECT_TRUE(loaded.processed);
    // Read by the pre-pass only.
    EXPECT_EQ(g_seen.reads, (std::vector<std::string>{"VARI"}));
    EXPECT_NE(log.find("VARI_Load()\n"), std::string::npos);
    EXPECT_EQ(VARI_WordCount(), 5u);
    ASSERT_NE(VARI_Body(), nullptr);
    // Byte 16 is the fifth word, where the loop wrote 4.
    EXPECT_EQ(Archive_U32(VARI_Body() + 16), 4u);
}

TEST_F(Dispatch, StaticRegistration)
{
    // The counter outlives tests and grows with each "SHDR" read, so it is zeroed before being
    // compared with one 4-byte body.
    g_shadersRead = 0;
    ASSERT_TRUE(Load(Build([&](Writer& w) { SomeChunk(w, "SHDR"); })).processed);
    EXPECT_EQ(g_shadersRead, 4);
}

TEST_F(Dispatch, RegistrationRules)
{
    // Refused in turn: two tags the loader handles itself, a reader without a check, a tag shorter
    // than four characters and a null tag.
    EXPECT_FALSE(GameData_RegisterChunk({"STRG", Remember<kPATH>, CountCheck}));
    EXPECT_FALSE(GameData_RegisterChunk({"TXTR", Remember<kPATH>, CountCheck}));
    EXPECT_FALSE(GameData_RegisterChunk({"PATH", Remember<kPATH>, nullptr}));
    EXPECT_FALSE(GameData_RegisterChunk({"PAT", Remember<kPATH>, CountCheck}));
    EXPECT_FALSE(GameData_RegisterChunk({nullptr, Remember<kPATH>, CountCheck}));
    // A second registration replaces the first.
    Register({kPATH, Remember<kPATH>, CountCheck});
    Register({kPATH, Remember<kSPRT>, CountCheck});
    ASSERT_TRUE(Load(Build([&](Writer& w) { SomeChunk(w, "PATH"); })).processed);
    // "SPRT" is the label of the second function, which shows that it ran for the "PATH" chunk and
    // the first did not.
    EXPECT_EQ(g_seen.reads, (std::vector<std::string>{"SPRT"}));
    EXPECT_TRUE(GameData_IsKnownTag(Archive_Tag("PATH")));
    EXPECT_FALSE(GameData_IsKnownTag(Archive_Tag("ABCD")));
}

TEST_F(Dispatch, AFailedCheckRefusesTheArchive)
{
    Register({kOBJT, ReadNamedList, CheckNamedList});
    Register({kPATH, Remember<kPATH>, CountCheck});
    Bytes bytes = Build([&](Writer& w) {
        SomeChunk(w, "PATH");
        WriteNamedList(w, "OBJT", {"a", "b"});
    });
    // Point the second record's name past the end of the archive.
    const uint32_t objt = 8 + 8 + 4 + 8;  // after "FORM", the PATH chunk
    const uint32_t second = Archive_U32(bytes.data() + objt + 8);
    // An offset equal to the size is the first one outside the archive, so this tests the exact
    // boundary.
    Archive_PutU32(bytes.data() + second, static_cast<uint32_t>(bytes.size()));

    Loaded loaded;
    const std::string errors = Captured([&] { loaded = Load(bytes); });
    EXPECT_EQ(loaded.prePass, -1);
    EXPECT_FALSE(loaded.processed);
    // Validation covers the whole archive before any reader runs, so a bad chunk cannot leave the
    // game half loaded.
    EXPECT_TRUE(g_seen.reads.empty());  // nothing is read, not even the good chunk
    const std::string message = GameData_Error();
    EXPECT_NE(message.find("Bad archive: chunk \"OBJT\""), std::string::npos) << message;
    EXPECT_NE(message.find("record entry 1"), std::string::npos) << message;
    EXPECT_NE(errors.find(message), std::string::npos);
}

TEST_F(Dispatch, HooksOfTheFullLoad)
{
    GameDataHooks hooks;
    hooks.beforeChunks = [] { g_seen.hooks.push_back("before"); };
    hooks.layerModeCameras = [] { g_seen.hooks.push_back("cameras"); };
    hooks.buildResourceObject = [] { g_seen.hooks.push_back("resources"); };
    hooks.bindCompiledNames = [] { g_seen.hooks.push_back("bind"); };
    GameData_SetHooks(hooks);
    Register({kPATH, Remember<kPATH>, CountCheck, CHUNK_ALWAYS, nullptr, RememberReset<kPATH>});

    HeaderDesc header;
    // With major version 1 the camera hook stays out, and without the script object flag so does
    // the resource hook. The second load turns both on and also fixes where they come in the
    // order.
    header.major = 1;
    Load(Build([&](Writer& w) {
        WriteHeader(w, header);
        SomeChunk(w, "PATH");
    }));
    EXPECT_EQ(g_seen.hooks, (std::vector<std::string>{"before", "bind"}));

    ResetLoader();
    // The hooks are installed again after the reset, before the second load needs them.
    GameData_SetHooks(hooks);
    g_seen = Seen{};
    header.major = 2;
    header.infoFlags = Gen8::kInfoScriptObjects;
    Load(Build([&](Writer& w) {
        WriteHeader(w, header);
        SomeChunk(w, "PATH");
    }));
    EXPECT_EQ(g_seen.hooks, (std::vector<std::string>{"cameras", "before", "resources", "bind"}));
}

// ---------------------------------------------------------------- container

TEST_F(Dispatch, WrongFormLengthReadsNothingAndSucceeds)
{
    Register({kPATH, Remember<kPATH>, CountCheck});
    Bytes bytes = Build([&](Writer& w) {
        WriteHeader(w, HeaderDesc{});
        SomeChunk(w, "PATH");
    });
    // The length at byte 4 counts what follows the 8-byte header, so the full size is 8 too many.
    Archive_PutU32(bytes.data() + 4, static_cast<uint32_t>(bytes.size()));  // should be size - 8
    int builtins = 0;
    static int* s_builtins;
    // The hook lambda captures nothing, so it reaches the local counter through a static pointer
    // that is set on each run.
    s_builtins = &builtins;
    GameDataHooks hooks;
    hooks.registerBuiltins = [] { ++*s_builtins; };
    GameData_SetHooks(hooks);

    Loaded loaded;
    const std::string errors = Captured([&] { loaded = Load(bytes); });
    // 0 is a third outcome, apart from 1 for a pass that went through and -1 for a refused
    // archive. The full load then succeeds without reading a chunk, calling the built-ins hook or
    // setting an error.
    EXPECT_EQ(loaded.prePass, 0);
    EXPECT_TRUE(loaded.processed);
    EXPECT_TRUE(g_seen.reads.empty());
    EXPECT_EQ(builtins, 0);
    EXPECT_EQ(GameHeader_Get().version, 0);
    EXPECT_STREQ(GameData_Error(), "");
    EXPECT_NE(errors.find("does not match the archive size"), std::string::npos) << errors;
    EXPECT_NE(errors.find("nothing is read"), std::string::npos) << errors;
}

TEST_F(Dispatch, PassLines)
{
    const Bytes bytes = Build([&](Writer& w) {
        WriteHeader(w, HeaderDesc{});
        WriteCode(w, {CodeDesc{"code_0", {0, 0, 0, 0}, 0, 0}}, true);
    });
    std::string log = Captured([&] {
        // The steps are called one by one instead of through Load, so that the output of the
        // pre-pass can be compared apart from that of the full load.
        uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
        EXPECT_TRUE(GameData_IsIFF(base, GameData_Size()));
        GameData_PrePass(base, GameData_Size());
    }, true);
    EXPECT_EQ(log, "IFF wad found\nGet Header Information\nInitKSLFunctions\nCode_Load()\nID_STRG\n");
    log = Captured([&] { GameData_ProcessChunks(GameData_Base(), GameData_Size()); }, true);
    // The first chunk starts at 8 and its length follows the 4-byte tag, at 12.
    const uint32_t headerLength = Archive_U32(bytes.data() + 12);
    const std::string first = "initialise everything!\nProcess Chunk: GEN8   " + std::to_string(headerLength) + "\n";
    // Only the start is compared; the chunks after the header log lines of their own.
    EXPECT_EQ(log.substr(0, first.size()), first);

    // Other data passes unchecked; both byte orders of the tag are accepted.
    const uint8_t swapped[] = {'M', 'R', 'O', 'F', 0, 0, 0, 0};
    const uint8_t other[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
    EXPECT_EQ(Captured([&] { EXPECT_TRUE(GameData_IsIFF(swapped, sizeof swapped)); }, true), "IFF wad found\n");
    EXPECT_EQ(Captured([&] { EXPECT_FALSE(GameData_IsIFF(other, sizeof other)); }, true), "");
}

// ---------------------------------------------------------------- strings

TEST_F(Dispatch, StringsReferencedBeforeTheTable)
{
    Register({kOBJT, ReadNamedList, CheckNamedList});
    // The writer is used directly to put the string table between two chunks. The names are
    // referenced before the table exists, so their offsets must be filled in later.
    Writer w;
    WriteNamedList(w, "OBJT", {"obj_Daz", "obj_Enemy"});
    w.Intern("unused text");
    w.WriteStringTable();
    SomeChunk(w, "PATH");
    const Bytes bytes = w.Finish();
    ASSERT_TRUE(Load(bytes).processed);
    EXPECT_EQ(g_seen.slots, (std::vector<std::string>{"0:obj_Daz", "1:obj_Enemy"}));
    ASSERT_EQ(STRG_Count(), 3u);
    EXPECT_STREQ(STRG_Get(w.StringIndex("obj_Daz")), "obj_Daz");
    // Texts are numbered in the order they were first interned: the two object names take 0 and 1,
    // leaving 2 for this one. A text that no record refers to is still stored.
    EXPECT_STREQ(STRG_Get(2), "unused text");
    EXPECT_EQ(STRG_Get(3), nullptr);
    EXPECT_EQ(Archive_String(0), nullptr);
}

TEST(Writer, RefusesTextsWithoutATable)
{
    // A text added after the table was written has no place to go. The mistake shows up at Finish,
    // not at Str, as it does below when no table is written at all.
    Writer late;
    late.WriteStringTable();
    late.BeginChunk("PATH");
    late.Str("too late");
    late.EndChunk();
    EXPECT_THROW(late.Finish(), WriterError);

    Writer never;
    never.BeginChunk("PATH");
    never.Str("no table");
    never.EndChunk();
    EXPECT_THROW(never.Finish(), WriterError);

    Writer open;
    open.BeginChunk("PATH");
    EXPECT_THROW(open.Finish(), WriterError);
    // Chunks do not nest: a second one cannot begin while the first is open.
    EXPECT_THROW(open.BeginChunk("SPRT"), WriterError);
    EXPECT_THROW(Writer().BeginChunk("LONGER"), WriterError);
}

// ---------------------------------------------------------------- pages

struct PageCall {
    // Points into the loader's own copy of the archive, not at a separate image.
    const uint8_t* png;
    // Bytes readable from png up to the end of the chunk, which can take in later pages as well.
    size_t limit;
    bool flag0;
};
std::vector<PageCall> g_pageCalls;
// Hands out 100, 101 and so on in the order of the calls. Starting at 100 keeps the ids apart from
// page indices, so an entry that was not converted stands out.
int32_t FakeTexture(const uint8_t* png, size_t limit, bool flag0)
{
    g_pageCalls.push_back({png, limit, flag0});
    return 100 + static_cast<int32_t>(g_pageCalls.size()) - 1;
}

// Only x and page vary: x tells which entry was read back, and page is the index the loader
// replaces.
TPAG_ENTRY Entry(uint16_t page, uint16_t x = 0)
{
    return TPAG_ENTRY{x, 2, 586, 442, 32, 30, 586, 442, 648, 504, page};
}

// Builds archives whose page entries mix valid, empty and out-of-range references, and clears the
// fake service's calls so that its ids start from 100 in each test.
class Pages : public Dispatch {
protected:
    void SetUp() override
    {
        Dispatch::SetUp();
        g_pageCalls.clear();
    }
    // Two pages; entries on page 1, page 0, an empty slot, page 5 (no such
    // page) and page -1.
    Bytes TwoPages()
    {
        return Build([&](Writer& w) {
            PageEntryTable entries(w);
            entries.Add(Entry(1, 10));
            entries.Add(Entry(0, 11));
            entries.AddEmpty();
            entries.Add(Entry(5, 12));
            entries.Add(Entry(0xffff, 13));
            entries.Add(Entry(2, 14));  // one past the last page
            entries.Write();
            w.WriteStringTable();
            WriteTexturePages(w, {TexturePageDesc{1, {0x89, 'P', 'N', 'G', 1}},
                                  TexturePageDesc{0, {0x89, 'P', 'N', 'G', 2, 2}}});
        });
    }
};

TEST_F(Pages, PageIndicesBecomeTextureIds)
{
    // Has to be set before the load, which asks the service for an id for each page.
    TXTR_SetTextureService(FakeTexture);
    const Bytes bytes = TwoPages();
    ASSERT_EQ(ValidationMessage(bytes), "");
    Loaded loaded;
    const std::string errors = Captured([&] { loaded = Load(bytes); });
    ASSERT_TRUE(loaded.processed);

    ASSERT_EQ(TPAG_Count(), 6u);
    // This entry named page 1, the second to be registered, so it gets 101; the next named page 0
    // and gets 100.
    EXPECT_EQ(TPAG_Get(0)->texturePage, 101);
    EXPECT_EQ(TPAG_Get(1)->texturePage, 100);
    EXPECT_EQ(TPAG_Get(2), nullptr);  // the empty slot keeps its index
    EXPECT_EQ(TPAG_Get(3)->texturePage, 5);       // unchanged
    // The index is an unsigned 16-bit field, so -1 is stored and kept as 65535.
    EXPECT_EQ(TPAG_Get(4)->texturePage, 0xffff);  // unchanged
    EXPECT_EQ(TPAG_Get(5)->texturePage, 2);       // unchanged
    // One line for each of the three entries whose page does not exist; the empty slot causes
    // none.
    EXPECT_EQ(errors, "what!!!!\nwhat!!!!\nwhat!!!!\n");
    EXPECT_EQ(TPAG_Get(0)->sourceX, 10);
    EXPECT_EQ(TPAG_Get(0)->boundingWidth, 648);
    // The pointer minus the base of the copy is the entry's archive offset, which must lead back
    // to the same entry.
    EXPECT_EQ(TPAG_FromOffset(static_cast<uint32_t>(reinterpret_cast<uint8_t*>(TPAG_Get(1)) - GameData_Base())),
              TPAG_Get(1));

    ASSERT_EQ(g_pageCalls.size(), 2u);
    ASSERT_EQ(TXTR_PageCount(), 2u);
    const TexturePage* first = TXTR_Page(0);
    const TexturePage* second = TXTR_Page(1);
    EXPECT_TRUE(g_pageCalls[0].flag0);
    EXPECT_FALSE(g_pageCalls[1].flag0);
    EXPECT_EQ(first->textureId, 100);
    EXPECT_EQ(second->textureId, 101);
    EXPECT_EQ(memcmp(first->png, "\x89PNG\x01", 5), 0);
    EXPECT_EQ(memcmp(second->png, "\x89PNG\x02\x02", 6), 0);
    // The decoder may read to the end of the chunk and no further.
    EXPECT_EQ(second->png + second->limit, GameData_Base() + GameData_Size());
    EXPECT_EQ(g_pageCalls[0].limit, first->limit);
    // The first page's image has 5 bytes, but its limit runs on over the second page to the end of
    // the chunk.
    EXPECT_GT(first->limit, 5u);
}

TEST_F(Pages, DefaultServiceNumbersThePages)
{
    Captured([&] { Load(TwoPages()); });
    // Without a service the id is the page's own index, so the converted entries hold the same
    // numbers as before.
    EXPECT_EQ(TPAG_Get(0)->texturePage, 1);
    EXPECT_EQ(TPAG_Get(1)->texturePage, 0);
    EXPECT_EQ(TXTR_Page(1)->textureId, 1);
}

TEST_F(Pages, EachLoadWorksOnAFreshCopy)
{
    TXTR_SetTextureService(FakeTexture);
    const Bytes bytes = TwoPages();
    Captured([&] { Load(bytes); });
    EXPECT_EQ(TPAG_Get(0)->texturePage, 101);
    // The bytes handed over are left alone; the next run reads page indices again.
    g_pageCalls.clear();
    // With the calls cleared the fake counts from 100 again, so equal input must give the same ids
    // as the first load.
    Captured([&] { Load(bytes); });
    EXPECT_EQ(TPAG_Get(0)->texturePage, 101);
    EXPECT_EQ(TPAG_Get(1)->texturePage, 100);
}

// ---------------------------------------------------------------- code

TEST_F(Dispatch, GlobalInitList)
{
    ASSERT_TRUE(Load(Build([&](Writer& w) { WriteGlobalInit(w, {1090, 7}); })).processed);
    ASSERT_EQ(GLOB_Count(), 2u);
    EXPECT_EQ(GLOB_Get(0), 1090);
    EXPECT_EQ(GLOB_Get(1), 7);
    // An index past the end gives -1 instead of reading beyond the list.
    EXPECT_EQ(GLOB_Get(2), -1);
    // The script table runs them at game start.
    ASSERT_EQ(Script_GlobalInitCount(), 2);
    EXPECT_EQ(Script_GlobalInitUnit(0), 1090);
}

TEST_F(Dispatch, NewerCodeIsKeptAsItIs)
{
    const std::vector<uint8_t> bytecode = {0, 0, 0, 0x05, 0, 0, 0, 0x11};
    const Bytes bytes = Build([&](Writer& w) {
        WriteHeader(w, HeaderDesc{});
        // The middle slot is left empty to show that the code list keeps indices too: the count is
        // 3 and entry 1 is null.
        WriteCode(w, {CodeDesc{"first", bytecode, 2, 1}, std::nullopt, CodeDesc{"third", {1, 2, 3, 4}, 0, 0}}, true);
    });
    ASSERT_EQ(ValidationMessage(bytes), "");
    ASSERT_TRUE(Load(bytes).processed);
    EXPECT_TRUE(GameData_HasBytecode());
    // The code units read their entries from the same chunk.
    EXPECT_TRUE(Code_HasBytecode());
    EXPECT_EQ(Code_ArchiveCount(), 3);
    CODE_ENTRY_INFO info;
    ASSERT_TRUE(Code_ReadBytecodeEntry(0, &info, nullptr));
    EXPECT_STREQ(info.name, "first");
    EXPECT_EQ(info.length, 8u);
    ASSERT_EQ(CODE_Count(), 3u);
    EXPECT_EQ(CODE_Entry(1), nullptr);
    const uint8_t* entry = CODE_Entry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(Archive_String(Archive_U32(entry)), "first");
    EXPECT_EQ(Archive_U32(entry + 4), 8u);
    EXPECT_EQ(Archive_U16(entry + 8), 2);
    EXPECT_EQ(Archive_U16(entry + 10), 1);
    // In this layout the bytecode lies apart from its entry. The word at 12 is a signed distance
    // counted from that word itself, so the 12 is added once to reach the field and again as the
    // starting point.
    const uint8_t* code = entry + 12 + Archive_I32(entry + 12);
    EXPECT_EQ(memcmp(code, bytecode.data(), bytecode.size()), 0);
}

TEST_F(Dispatch, OlderCodeIsRenumbered)
{
    // Each instruction word with the opcode in its top byte; the operand of
    // the third one (data type 0: 8 bytes) must be skipped, not renumbered.
    const uint32_t words[] = {
        0x00000000, 0x05000000, 0x11000000, 0x16000000, 0x43000000, 0x05000000,
        0x05000000, 0x18000000, 0x1e000000, 0x1f000000, 0xa1000000, 0x44010000, 0x0c000000,
    };
    // As an instruction, 0x05 in word 1 becomes 0x09, while the same value in words 5 and 6 is the
    // operand of word 4 and stays. 0x11 and 0x16 both become 0x15, with 1 and 6 in the second
    // lowest byte to tell them apart. The high bits survive: 0x43 becomes 0x47.
    const uint32_t expected[] = {
        0x00000000, 0x09000000, 0x15000100, 0x15000600, 0x47000000, 0x05000000,
        0x05000000, 0x17000000, 0x1d000000, 0x1f000000, 0xa5000000, 0x48010000, 0x0c000000,
    };
    // 0x44010000 (opcode 4 with a 4-byte operand) has its operand 0x0c000000.
    std::vector<uint8_t> bytecode(sizeof words);
    memcpy(bytecode.data(), words, sizeof words);
    HeaderDesc header;
    // The version selects the renumbering; the test above, with the default header, gets its
    // bytecode back unchanged.
    header.version = 14;
    const Bytes bytes = Build([&](Writer& w) {
        WriteHeader(w, header);
        WriteCode(w, {CodeDesc{"old", bytecode, 0, 0}}, false);
    });
    ASSERT_EQ(ValidationMessage(bytes), "");
    ASSERT_TRUE(Load(bytes).processed);
    const uint8_t* entry = CODE_Entry(0);
    ASSERT_NE(entry, nullptr);
    // In the older layout the code follows the name and length directly, so word i is at 8 + 4 *
    // i; word 12, for example, is at byte 56.
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(Archive_U32(entry + 8 + 4 * i), expected[i]) << "word " << i;
}

}  // namespace
