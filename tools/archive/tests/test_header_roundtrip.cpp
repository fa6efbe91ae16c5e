// Header, options and language chunks written by the writer and read back by
// the runner's loader.
#include <cmath>
#include <cstring>

#include "Archive_TestSupport.h"

using namespace archive;
using namespace archive_test;

namespace {

// Holds what the loader's hooks reported during a test. The counters start at -1, which no test
// writes into a header, so "hook not called yet" can be told from a delivered value. The vectors
// keep each call in order, so a test can check both how often a hook ran and with what.
struct HeaderRecord {
    int instanceCounter = -1;
    int tileCounter = -1;
    int roomOrderCalls = 0;
    int builtinCalls = 0;
    bool layerModeAtBuiltins = false;
    int scriptObjectSetups = 0;
    std::vector<double> frameRates;
    std::vector<uint32_t> windowColours;
    std::vector<uint32_t> drawColours;
};
HeaderRecord g_rec;

// Clears the record and then installs hooks that write into it. The lambdas capture nothing and
// reach g_rec as a global. Only SetUp calls this, so counts add up over several loads within one
// test, and a ResetLoader in between does not clear them.
void InstallHeaderHooks()
{
    g_rec = HeaderRecord{};
    HeaderHooks hooks;
    hooks.setInstanceIdCounter = [](int32_t v) { g_rec.instanceCounter = v; };
    hooks.setTileIdCounter = [](int32_t v) { g_rec.tileCounter = v; };
    hooks.loadRoomOrder = [](const uint8_t*, uint32_t) { ++g_rec.roomOrderCalls; };
    hooks.setupScriptObjects = [] { ++g_rec.scriptObjectSetups; };
    hooks.setFrameRate = [](double fps) { g_rec.frameRates.push_back(fps); };
    hooks.setWindowColour = [](uint32_t c) { g_rec.windowColours.push_back(c); };
    hooks.setDrawColour = [](uint32_t c) { g_rec.drawColours.push_back(c); };
    Header_SetHooks(hooks);
    GameDataHooks data;
    data.registerBuiltins = [] {
        ++g_rec.builtinCalls;
        // Layer mode is sampled at the moment of the call, not at the end of the load. That is how
        // a test can tell whether it was already decided when the built-ins were registered.
        g_rec.layerModeAtBuiltins = Header_LayerMode();
    };
    GameData_SetHooks(data);
}

// The sample header most tests start from; they change single fields of the returned copy. A value
// changed here must also be changed in the tests that compare against it as a literal, such as
// 101071, 4242 and 6510.
HeaderDesc GameLikeHeader()
{
    HeaderDesc h;
    h.flagsByte = 1;
    h.version = 15;
    h.fileName = "Pyrel";
    h.configName = "default";
    h.lastInstanceId = 101071;
    h.lastTileId = 10000000;
    h.gameId = 77;
    // The bytes run from 1 to 16, so a shifted or swapped byte shows up.
    for (int i = 0; i < 16; ++i) h.guid[i] = static_cast<uint8_t>(i + 1);
    h.projectName = "Pyrel";
    h.major = 2;
    h.windowWidth = 960;
    h.windowHeight = 480;
    h.infoFlags = 0xba;
    h.displayName = "Pyrel | Duskwright Games";
    // All eight bytes differ, so swapped halves or a wrong byte order cannot compare equal.
    h.word104 = 0x1122334455667788ull;
    h.functionGroups = 0x4;
    h.steamAppId = 4242;
    h.debuggerPort = 6510;
    // Room i sits at position i, so the reader's 34 entries can be checked against their own
    // index.
    for (int i = 0; i < 34; ++i) h.roomOrder.push_back(i);
    h.gameSpeed = 60.0f;
    h.bodySize = Gen8::kBodySize;
    return h;
}

// The base set-up runs first and the hooks go in after it, so each test begins with a fresh record
// and with the hooks in place.
class HeaderRoundTrip : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        InstallHeaderHooks();
    }
};

// Runs the two stages of a load by hand on the same copy of the archive: the pre-pass, then the
// full chunk pass. Looking at the header in between shows which stage fills which field.
TEST_F(HeaderRoundTrip, EveryFieldOfTheGameLikeHeader)
{
    const HeaderDesc desc = GameLikeHeader();
    const Bytes bytes = Build([&](Writer& w) { WriteHeader(w, desc); });
    ASSERT_EQ(ValidationMessage(bytes), "");
    uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
    ASSERT_EQ(GameData_PrePass(base, GameData_Size()), 1);

    // Bound by reference to the loader's own header. The checks after ProcessChunks read the same
    // object again and see what the second stage filled in.
    const GameHeader& h = GameHeader_Get();
    EXPECT_EQ(h.length, 332u);
    EXPECT_EQ(h.version, 15);
    // The flag works the other way round: the sample's flags byte of 1 means no debug mode, while
    // WindowedStartAndSandbox writes 0 and expects it on.
    EXPECT_FALSE(Header_DebugMode());
    // The file name is kept as a reference into the archive that Archive_String resolves, whereas
    // the other names are compared directly as C strings.
    EXPECT_STREQ(Archive_String(h.fileName), "Pyrel");
    EXPECT_STREQ(h.configName, "default");
    EXPECT_STREQ(h.projectName, "Pyrel");
    EXPECT_STREQ(h.displayName, "Pyrel | Duskwright Games");
    EXPECT_EQ(h.gameId, 77u);
    EXPECT_EQ(h.major, 2u);
    EXPECT_EQ(h.windowWidth, 960);
    EXPECT_EQ(h.windowHeight, 480);
    // The sample has no start size of its own; it is expected to equal the window size.
    EXPECT_EQ(h.startWidth, 960);
    EXPECT_EQ(h.startHeight, 480);
    EXPECT_EQ(h.infoFlags, 0xbau);
    EXPECT_EQ(h.word104, 0x1122334455667788ull);
    EXPECT_EQ(h.functionGroups, 0x4u);
    EXPECT_TRUE(Header_GamepadsUsed());
    EXPECT_EQ(h.steamAppId, 4242u);
    EXPECT_EQ(h.debuggerPort, 6510u);
    EXPECT_EQ(h.generation, 800);
    EXPECT_TRUE(h.newBytecode);
    EXPECT_TRUE(Header_LayerMode());
    EXPECT_FALSE(h.scriptObjects);
    // Built-ins are registered once, after layer mode is fixed.
    EXPECT_EQ(g_rec.builtinCalls, 1);
    EXPECT_TRUE(g_rec.layerModeAtBuiltins);
    // The full-load fields are not read yet.
    EXPECT_EQ(g_rec.instanceCounter, -1);
    EXPECT_EQ(h.gameSpeed, 0.0);

    ASSERT_TRUE(GameData_ProcessChunks(base, GameData_Size()));
    EXPECT_EQ(g_rec.instanceCounter, 101071);
    EXPECT_EQ(g_rec.tileCounter, 10000000);
    EXPECT_EQ(g_rec.roomOrderCalls, 1);
    ASSERT_EQ(h.roomCount, 34u);
    // roomOrder is a position in the archive, not a pointer to ints, so entry i is read 4 * i
    // bytes further on; room 2 is at +8.
    for (uint32_t i = 0; i < h.roomCount; ++i) EXPECT_EQ(Archive_I32(h.roomOrder + 4 * i), static_cast<int32_t>(i));
    EXPECT_EQ(h.gameSpeed, 60.0);
    ASSERT_EQ(g_rec.frameRates.size(), 1u);
    // 60 is exact both as the float in the chunk and as the double in the header, so plain
    // equality is enough.
    EXPECT_EQ(g_rec.frameRates[0], 60.0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(h.guid[i], i + 1);
    EXPECT_EQ(g_rec.scriptObjectSetups, 0);
}

TEST_F(HeaderRoundTrip, ABodyLaidOutByHandFromTheFieldTableReadsBack)
{
    // Every offset here is a literal of the header's field table, so a
    // constant of the reader that drifts shows up (the writer shares them).
    const Bytes bytes = Build([&](Writer& w) {
        w.BeginChunk("GEN8");
        // Start of the chunk's body. The field table counts from here, so every position below is
        // this value plus a literal offset.
        const uint32_t at = w.Here();
        // StrAt takes a pointer to a std::string, so the texts need named objects and cannot be
        // passed as literals.
        const std::string file = "Pyrel", config = "default", project = "Proj", display = "Shown";
        // The whole body is laid down as zeros first and then patched in place. Words not patched,
        // such as those at 48, 52 and 56, stay zero.
        w.Zeros(332);
        w.PutU8At(at + 0, 1);
        w.PutU8At(at + 1, 15);
        w.StrAt(at + 4, &file);
        w.StrAt(at + 8, &config);
        w.PutU32At(at + 12, 101071);
        w.PutU32At(at + 16, 10000000);
        w.PutU32At(at + 20, 77);
        // Runs from 0xa0 to 0xaf, unlike the 1 to 16 of the sample header, so a value left from
        // another header would not match.
        for (uint32_t i = 0; i < 16; ++i) w.PutU8At(at + 24 + i, static_cast<uint8_t>(0xa0 + i));
        w.StrAt(at + 40, &project);
        w.PutU32At(at + 44, 2);
        w.PutU32At(at + 60, 800);
        w.PutU32At(at + 64, 600);
        w.PutU32At(at + 68, 0xba);
        w.StrAt(at + 100, &display);
        w.PutU64At(at + 104, 0x0102030405060708ull);
        w.PutU64At(at + 112, 0x4);
        w.PutU32At(at + 120, 4242);
        w.PutU32At(at + 124, 6510);
        w.PutU32At(at + 128, 2);  // two rooms: 5, 6
        w.PutU32At(at + 132, 5);
        w.PutU32At(at + 136, 6);
        // The game speed lies behind the room order, so its place moves by 4 bytes per room: 172
        // with no rooms, 172 + 4 * 2 = 180 with the two rooms written here. Adding a room above
        // means changing the 2 as well.
        w.PutF32At(at + 172 + 4 * 2, 30.0f);
        w.EndChunk();
    });
    ASSERT_EQ(ValidationMessage(bytes), "");
    const Loaded loaded = Load(bytes);
    ASSERT_TRUE(loaded.processed);
    const GameHeader& h = GameHeader_Get();
    EXPECT_EQ(h.flagsByte, 1);
    EXPECT_EQ(h.version, 15);
    EXPECT_STREQ(Archive_String(h.fileName), "Pyrel");
    EXPECT_STREQ(h.configName, "default");
    EXPECT_EQ(g_rec.instanceCounter, 101071);
    EXPECT_EQ(g_rec.tileCounter, 10000000);
    EXPECT_EQ(h.gameId, 77u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(h.guid[i], 0xa0 + i);
    EXPECT_STREQ(h.projectName, "Proj");
    EXPECT_EQ(h.major, 2u);
    EXPECT_EQ(h.windowWidth, 800);
    EXPECT_EQ(h.windowHeight, 600);
    EXPECT_EQ(h.infoFlags, 0xbau);
    EXPECT_STREQ(h.displayName, "Shown");
    EXPECT_EQ(h.word104, 0x0102030405060708ull);
    EXPECT_EQ(h.functionGroups, 0x4u);
    EXPECT_EQ(h.steamAppId, 4242u);
    EXPECT_EQ(h.debuggerPort, 6510u);
    ASSERT_EQ(h.roomCount, 2u);
    EXPECT_EQ(Archive_I32(h.roomOrder), 5);
    EXPECT_EQ(Archive_I32(h.roomOrder + 4), 6);
    EXPECT_EQ(h.gameSpeed, 30.0);
}

// Checks both sides of the rule: a version-7 header with rooms makes the writer throw, and the
// same header without rooms is written and read back with its project name and major version
// intact.
TEST_F(HeaderRoundTrip, TheWriterRefusesARoomOrderBelowVersionEight)
{
    // Below version 8 the order's indices would lie over the project name
    // and the major version.
    HeaderDesc desc = GameLikeHeader();
    desc.version = 7;
    desc.bodySize = 0;
    desc.roomOrder = {0, 1};
    Writer w;
    // If WriteHeader returns normally, ADD_FAILURE reports it. The message is searched for "room
    // order", so a WriterError raised for some other reason does not pass as the expected refusal.
    try {
        WriteHeader(w, desc);
        ADD_FAILURE() << "a version-7 header with a room order was written";
    } catch (const WriterError& e) {
        EXPECT_NE(std::string(e.what()).find("room order"), std::string::npos) << e.what();
    }
    // Without a room order it is written and loads.
    desc.roomOrder.clear();
    const Bytes bytes = Build([&](Writer& w2) { WriteHeader(w2, desc); });
    ASSERT_EQ(ValidationMessage(bytes), "");
    ASSERT_TRUE(Load(bytes).processed);
    EXPECT_EQ(GameHeader_Get().major, 2u);
    EXPECT_STREQ(GameHeader_Get().projectName, "Pyrel");
}

// What each header version carries; the rest keeps its start value.
struct VersionCase {
    int version;
    uint32_t major;
    bool displayName;
    bool gameSpeed;
    bool functionGroups;  // else all bits
    bool steamId;
    bool debuggerPort;   // else 6502
    bool window;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case with it instead of
// dumping its bytes. It has to stay in the same namespace as the type.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << "version " << c.version << ", major " << c.major; }

class HeaderVersions : public HeaderRoundTrip, public ::testing::WithParamInterface<VersionCase> {};

// Writes the same description under each version and major. Where the row says a field is absent,
// the start value must come back: null display name, speed 0, all function group bits, Steam id 0
// and port 6502.
TEST_P(HeaderVersions, ReadOnlyWhatTheVersionCarries)
{
    const VersionCase c = GetParam();
    HeaderDesc desc = GameLikeHeader();
    desc.version = static_cast<uint8_t>(c.version);
    desc.major = c.major;
    desc.bodySize = 0;
    // The order is neither sorted nor equal to the positions, so reading from a wrong place is
    // unlikely to look right.
    desc.roomOrder = {3, 1, 2};
    desc.gameSpeed = 30.0f;
    const Bytes bytes = Build([&](Writer& w) { WriteHeader(w, desc); });
    ASSERT_EQ(ValidationMessage(bytes), "");
    const Loaded loaded = Load(bytes);
    ASSERT_TRUE(loaded.processed);

    const GameHeader& h = GameHeader_Get();
    EXPECT_EQ(h.displayName != nullptr, c.displayName);
    EXPECT_EQ(h.gameSpeed, c.gameSpeed ? 30.0 : 0.0);
    // The frame rate hook must stay silent when the header carries no speed; it is not called with
    // 0.
    EXPECT_EQ(g_rec.frameRates.size(), c.gameSpeed ? 1u : 0u);
    EXPECT_EQ(h.functionGroups, c.functionGroups ? 0x4u : ~uint64_t{0});
    EXPECT_EQ(h.steamAppId, c.steamId ? 4242u : 0u);
    EXPECT_EQ(h.debuggerPort, c.debuggerPort ? 6510u : 6502u);
    EXPECT_EQ(h.windowWidth, c.window ? 960 : 0);
    // Layer mode follows the major version and the new bytecode follows the header version,
    // independently of each other: version 14 with major 2 has the first but not the second.
    EXPECT_EQ(Header_LayerMode(), c.major >= 2);
    EXPECT_EQ(h.newBytecode, c.version >= 15);
    // The room order is found wherever the version puts it.
    ASSERT_EQ(h.roomCount, 3u);
    EXPECT_EQ(Archive_I32(h.roomOrder), 3);
    // Byte offset 8 is the third entry, which is room 2.
    EXPECT_EQ(Archive_I32(h.roomOrder + 8), 2);
}

// Within these rows the display name appears from version 10, the function groups from 12, the
// Steam id from 13 and the debugger port from 14. The game speed needs version 14 and major 2
// together: the rows {14, 1} and {13, 2} each meet only one condition and expect none.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderVersions,
    ::testing::Values(VersionCase{15, 2, true, true, true, true, true, true},
                      VersionCase{14, 2, true, true, true, true, true, true},
                      VersionCase{14, 1, true, false, true, true, true, true},
                      VersionCase{13, 2, true, false, true, true, false, true},
                      VersionCase{12, 2, true, false, true, false, false, true},
                      VersionCase{11, 2, true, false, false, false, false, true},
                      VersionCase{10, 2, true, false, false, false, false, true},
                      VersionCase{9, 2, false, false, false, false, false, true},
                      VersionCase{8, 2, false, false, false, false, false, true}));

// The generation is still 800 after the pre-pass and becomes 700 only in the full pass. Code that
// depends on the generation therefore sees different values in the two stages for these tags.
TEST_F(HeaderRoundTrip, OlderHeaderTagsLowerTheGeneration)
{
    for (const char* tag : {"GEN7", "GENL"}) {
        ResetLoader();
        HeaderDesc desc = GameLikeHeader();
        desc.tag = tag;
        const Bytes bytes = Build([&](Writer& w) { WriteHeader(w, desc); });
        uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
        GameData_PrePass(base, GameData_Size());
        EXPECT_EQ(GameHeader_Get().generation, 800) << tag;
        ASSERT_TRUE(GameData_ProcessChunks(base, GameData_Size()));
        EXPECT_EQ(GameHeader_Get().generation, 700) << tag;
        EXPECT_STREQ(GameHeader_Get().projectName, "Pyrel") << tag;
    }
}

// Start settings change what the header's flags come to. Starting in a window drops the
// full-screen bit and leaves the other two alone.
TEST_F(HeaderRoundTrip, WindowedStartAndSandbox)
{
    HeaderDesc desc = GameLikeHeader();
    desc.infoFlags = Gen8::kInfoFullScreen | Gen8::kInfoSandboxed | Gen8::kInfoScriptObjects;
    desc.flagsByte = 0;
    const Bytes bytes = Build([&](Writer& w) { WriteHeader(w, desc); });

    HeaderStartSettings start;
    start.inAWindow = true;
    // Has to come before Load, which applies the settings while it reads the header. In the later
    // steps it also comes after ResetLoader, since that call clears them.
    Header_SetStartSettings(start);
    Load(bytes);
    EXPECT_EQ(GameHeader_Get().infoFlags, Gen8::kInfoSandboxed | Gen8::kInfoScriptObjects);
    EXPECT_TRUE(Header_Sandboxed());
    EXPECT_TRUE(Header_DebugMode());
    EXPECT_TRUE(GameHeader_Get().scriptObjects);
    EXPECT_EQ(g_rec.scriptObjectSetups, 1);

    // A return game turns the sandbox on as well; nothing here turns it off.
    desc.infoFlags = 0;
    const Bytes plain = Build([&](Writer& w) { WriteHeader(w, desc); });
    ResetLoader();
    // Turned on by hand before the load. The archive's info flags are 0, yet the sandbox stays on,
    // because reading a header can set it but does not clear it.
    Header_SetSandboxed(true);
    Load(plain);
    EXPECT_TRUE(Header_Sandboxed());
    ResetLoader();
    start = HeaderStartSettings{};
    start.hasReturnGame = true;
    Header_SetStartSettings(start);
    Load(plain);
    EXPECT_TRUE(Header_Sandboxed());
    // With neither a return game nor an earlier setting left, the same archive loads without the
    // sandbox. This shows that the reset, not the load, clears both.
    ResetLoader();
    Load(plain);
    EXPECT_FALSE(Header_Sandboxed());
}

// The body is only 8 bytes long: two single bytes, two of padding and a 4-byte string reference.
// The reader must stop there and not take whatever follows the chunk for header fields.
TEST_F(HeaderRoundTrip, ShortHeaderIsReadByPosition)
{
    // Only the flags byte, the version and the file name: every other field
    // keeps its start value.
    const Bytes bytes = Build([&](Writer& w) {
        w.BeginChunk("GEN8");
        w.U8(1);
        w.U8(15);
        // Pads to offset 4, where the file name reference belongs.
        w.U16(0);
        w.Str("short");
        w.EndChunk();
    });
    ASSERT_EQ(ValidationMessage(bytes), "");
    const Loaded loaded = Load(bytes);
    EXPECT_TRUE(loaded.processed);
    EXPECT_EQ(GameHeader_Get().version, 15);
    EXPECT_STREQ(Archive_String(GameHeader_Get().fileName), "short");
    EXPECT_EQ(GameHeader_Get().projectName, nullptr);
    EXPECT_EQ(GameHeader_Get().roomCount, 0u);
    EXPECT_EQ(GameHeader_Get().debuggerPort, 6502u);
    // The major version lies beyond the end of this body, so it does not reach the 2 that layer
    // mode needs.
    EXPECT_FALSE(Header_LayerMode());
}

// ---------------------------------------------------------------- options

class OptionsRoundTrip : public HeaderRoundTrip {
protected:
    // Builds a header followed by an options chunk. The version parameter matters to the options
    // too, because the older layout is read differently below header version 5. Room orders are
    // dropped below version 8, as WriteHeader would throw otherwise.
    Bytes WithOptions(const OptionsDesc& options, int version = 15)
    {
        HeaderDesc header = GameLikeHeader();
        header.version = static_cast<uint8_t>(version);
        if (version < 8) header.roomOrder.clear();  // no room for one there
        return Build([&](Writer& w) {
            WriteHeader(w, header);
            WriteOptions(w, options);
        });
    }
};

TEST_F(OptionsRoundTrip, DefaultsWithoutAnOptionsChunk)
{
    Load(Build([&](Writer& w) { WriteHeader(w, GameLikeHeader()); }));
    const GameOptions& o = Option_Get();
    EXPECT_EQ(o.flags, Optn::kDefaultFlags);
    EXPECT_TRUE(Option_Flag(Optn::kShowCursor));
    EXPECT_TRUE(Option_Flag(Optn::kAltEnter));
    EXPECT_FALSE(Option_NewAudio());
    EXPECT_EQ(o.scale, 100);
    EXPECT_EQ(o.windowColour, 0xffffffu);
    EXPECT_EQ(o.constantCount, 0);
    EXPECT_EQ(SleepMargin_Get(), kDefaultSleepMargin);
}

TEST_F(OptionsRoundTrip, CurrentLayoutKeepsEveryFlagAndField)
{
    OptionsDesc desc;
    // The game's flags, plus 0x80000 (in no table) and the spatial tree bit.
    desc.flags = 0x480216ull | 0x80000 | Optn::kSpatialTree | (uint64_t{0xdead} << 32);
    // Each field gets a value of its own, and the numbered words get their own offset, so two
    // swapped fields cannot both compare equal.
    desc.scale = 75;
    desc.windowColour = 0x123456;
    desc.colourDepth = 2;
    desc.resolution = 3;
    desc.refreshRate = 4;
    desc.word36 = 36;
    desc.word40 = 40;
    desc.archiveOffset = 52;
    desc.word56 = 56;
    const Bytes bytes = WithOptions(desc);
    ASSERT_EQ(ValidationMessage(bytes), "");
    Load(bytes);
    const GameOptions& o = Option_Get();
    EXPECT_EQ(o.flags, 0x480216u | 0x80000u | Optn::kSpatialTree);  // the high word is not read
    EXPECT_TRUE(Option_NewAudio());
    EXPECT_TRUE(Option_Flag(Optn::kVariableMissValue));
    EXPECT_EQ(o.scale, 75);
    EXPECT_EQ(o.windowColour, 0x123456u);
    EXPECT_EQ(o.colourDepth, 2);
    EXPECT_EQ(o.resolution, 3);
    EXPECT_EQ(o.refreshRate, 4);
    EXPECT_EQ(o.word36, 36u);
    EXPECT_EQ(o.word40, 40u);
    EXPECT_EQ(o.archiveOffset, 52u);
    EXPECT_EQ(o.word56, 56u);
    ASSERT_EQ(g_rec.windowColours.size(), 1u);
    EXPECT_EQ(g_rec.windowColours[0], 0x123456u);
}

// A refused chunk does not fail the load: processed stays true and the options keep their
// defaults. The scale, the constants and the window colour hook each show that nothing was taken
// over before the refusal.
TEST_F(OptionsRoundTrip, LayoutVersionOtherThanTwoIsRefused)
{
    OptionsDesc desc;
    desc.layoutVersion = 3;
    desc.flags = Optn::kFullScreen;
    desc.scale = 5;
    desc.constants = {{"@@SleepMargin", "1"}, {"K", "1"}};
    const Bytes bytes = WithOptions(desc);
    ASSERT_EQ(ValidationMessage(bytes), "");
    const Loaded loaded = Load(bytes);
    EXPECT_TRUE(loaded.processed);
    EXPECT_EQ(Option_Get().flags, Optn::kDefaultFlags);
    EXPECT_EQ(Option_Get().scale, 100);
    EXPECT_EQ(Option_Get().constantCount, 0);
    EXPECT_EQ(SleepMargin_Get(), kDefaultSleepMargin);
    EXPECT_TRUE(g_rec.windowColours.empty());

    // The reader's own answer.
    const Bytes body = Build([&](Writer& w) { WriteOptions(w, desc); });
    // Load hides the refusal, so the reader is called directly. The options chunk is the only one
    // in this archive: its size word is at byte 12 and its body starts at byte 16.
    EXPECT_FALSE(Option_Load(body.data() + 16, Archive_U32(body.data() + 12)));
}

// Sets one word at a time in an otherwise zero body, so a wrong flag can be traced to its offset.
// For example, a 1 at offset 24 must give flag 0x20 and no other flag from the list.
TEST_F(OptionsRoundTrip, OlderLayoutWordsReadAsTheFieldListGivesThem)
{
    // The words and bits of the older layout as the options' field list
    // gives them, not the table the reader and writer share.
    struct Pair {
        uint32_t offset;
        uint32_t flag;
    };
    // The flags climb one bit at a time while the offsets have gaps, so neither can be computed
    // from the other. Bit 0x80000 is skipped: 116 gives 0x40000 and the next word, 124, gives
    // 0x100000.
    const Pair pairs[] = {{0, 0x1},       {4, 0x2},         {8, 0x4},         {12, 0x8},       {16, 0x10},
                          {24, 0x20},     {28, 0x40},       {36, 0x80},       {52, 0x100},     {60, 0x200},
                          {64, 0x400},    {68, 0x800},      {72, 0x1000},     {76, 0x2000},    {80, 0x4000},
                          {88, 0x8000},   {92, 0x10000},    {108, 0x20000},   {116, 0x40000},  {124, 0x100000},
                          {128, 0x200000}, {132, 0x400000}, {136, 0x800000}};
    const uint32_t kept = Optn::kDefaultFlags & 0xC000000u;  // the collision flags stay at their defaults
    for (const Pair& p : pairs) {
        ResetLoader();
        const Bytes bytes = Build([&](Writer& w) {
            WriteHeader(w, GameLikeHeader());
            w.BeginChunk("OPTN");
            const uint32_t at = w.Here();
            // The zeros come first, since PutU32At then overwrites a single word inside them.
            w.Zeros(144);
            w.PutU32At(at + p.offset, 1);
            w.EndChunk();
        });
        ASSERT_EQ(ValidationMessage(bytes), "") << p.offset;
        Load(bytes);
        EXPECT_EQ(Option_Get().flags, p.flag | kept) << "word " << p.offset;
    }
}

// Goes through the table the reader and writer share, so it shows that the two agree on every row;
// the test above checks the offsets themselves.
TEST_F(OptionsRoundTrip, OlderLayoutMapsEachWordToItsFlag)
{
    for (const Optn::OldFlagWord& word : Optn::kOldFlagWords) {
        ResetLoader();
        OptionsDesc desc;
        desc.currentLayout = false;
        desc.flags = word.flag;
        Load(WithOptions(desc));
        EXPECT_EQ(Option_Get().flags, word.flag) << "word " << word.offset;
    }
    // The word at 136 is read only from header version 5 on.
    ResetLoader();
    OptionsDesc desc;
    desc.currentLayout = false;
    // Both flags are written, but a version-4 header must bring back only the audio one.
    desc.flags = Optn::kVersion5 | Optn::kNewAudio;
    Load(WithOptions(desc, 4));
    EXPECT_EQ(Option_Get().flags, Optn::kNewAudio);
}

TEST_F(OptionsRoundTrip, OlderLayoutFieldsAndConstants)
{
    OptionsDesc desc;
    desc.currentLayout = false;
    // Cursor and Alt+Enter are on by default, so a result of 0 proves that the chunk's words
    // replaced the defaults.
    desc.flags = 0;
    desc.scale = 50;
    desc.windowColour = 0xabcdef;
    desc.colourDepth = 1;
    desc.resolution = 6;
    desc.refreshRate = 5;
    desc.word36 = 7;
    desc.word40 = 8;
    desc.archiveOffset = 9;
    desc.word56 = 10;
    // Only the plain pair is stored as a constant. The draw colour pair is used up as a setting,
    // which leaves a count of 1.
    desc.constants = {{"A", "1"}, {"@@DrawColour", "0x00ff00"}};
    Load(WithOptions(desc));
    const GameOptions& o = Option_Get();
    EXPECT_EQ(o.flags, 0u);
    EXPECT_EQ(o.scale, 50);
    EXPECT_EQ(o.windowColour, 0xabcdefu);
    EXPECT_EQ(o.colourDepth, 1);
    EXPECT_EQ(o.resolution, 6);
    EXPECT_EQ(o.refreshRate, 5);
    EXPECT_EQ(o.word36, 7u);
    EXPECT_EQ(o.word40, 8u);
    EXPECT_EQ(o.archiveOffset, 9u);
    EXPECT_EQ(o.word56, 10u);
    ASSERT_EQ(o.constantCount, 1);
    EXPECT_STREQ(o.constantNames[0], "A");
    EXPECT_EQ(o.drawColour, 0xff00u);
}

// The window setting affects the options as it does the header: the full-screen flag is removed
// and the other flag stays.
TEST_F(OptionsRoundTrip, FullScreenIsOffInAWindow)
{
    OptionsDesc desc;
    desc.flags = Optn::kFullScreen | Optn::kNewAudio;
    HeaderStartSettings start;
    start.inAWindow = true;
    Header_SetStartSettings(start);
    Load(WithOptions(desc));
    EXPECT_EQ(Option_Get().flags, Optn::kNewAudio);
}

// A value text as it stands in the archive and the colour it must be read as.
struct DrawColourCase {
    const char* text;
    uint32_t colour;
};

void PrintTo(const DrawColourCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DrawColour : public OptionsRoundTrip, public ::testing::WithParamInterface<DrawColourCase> {};

// The colour must reach both the options and the hook, once, and the pair itself must not be
// stored as a constant.
TEST_P(DrawColour, ValueTextInCNotation)
{
    OptionsDesc desc;
    desc.constants = {{"@@DrawColour", GetParam().text}};
    Load(WithOptions(desc));
    EXPECT_TRUE(Option_Get().drawColourSet);
    EXPECT_EQ(Option_Get().drawColour, GetParam().colour);
    ASSERT_EQ(g_rec.drawColours.size(), 1u);
    EXPECT_EQ(g_rec.drawColours[0], GetParam().colour);
    EXPECT_EQ(Option_Get().constantCount, 0);
}

// The prefix picks the base: 0x is hexadecimal, a leading 0 is octal (0777 is 511), anything else
// is decimal. 4294967295 does not fit a signed 32-bit integer, so parsing through one would lose
// it. Leading blanks are skipped.
INSTANTIATE_TEST_SUITE_P(Table, DrawColour,
                         ::testing::Values(DrawColourCase{"4294967295", 0xffffffffu},
                                           DrawColourCase{"16711680", 0xff0000u},
                                           DrawColourCase{"0xFF8000", 0xff8000u},
                                           DrawColourCase{"0xffffffff", 0xffffffffu},
                                           DrawColourCase{"0777", 0777u},
                                           DrawColourCase{"0", 0u},
                                           DrawColourCase{"  42", 42u}));

// The special pairs sit between ordinary ones, so the stored list must close up: inputs 0, 2, 4
// and 5 become constants 0 to 3. The version pairs are both kept as constants and parsed into
// numbers.
TEST_F(OptionsRoundTrip, ConstantsInOrderWithoutTheSpecialPairs)
{
    OptionsDesc desc;
    desc.constants = {{"first", "1"},          {"@@SleepMargin", "1"}, {"VersionMajor", "3"},
                      {"@@DrawColour", "255"}, {"VersionMinor", "14"}, {"last", "text value"}};
    Load(WithOptions(desc));
    const GameOptions& o = Option_Get();
    ASSERT_EQ(o.constantCount, 4);
    const char* names[] = {"first", "VersionMajor", "VersionMinor", "last"};
    const char* values[] = {"1", "3", "14", "text value"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(o.constantNames[i], names[i]);
        EXPECT_STREQ(o.constantValues[i], values[i]);
    }
    EXPECT_EQ(o.versionMajor, 3);
    EXPECT_EQ(o.versionMinor, 14);
    EXPECT_EQ(SleepMargin_Get(), 1);
    EXPECT_EQ(SleepMargin_Source(), SLEEPMARGIN_ARCHIVE);
    EXPECT_EQ(o.drawColour, 255u);
}

TEST_F(OptionsRoundTrip, TheGamesTwoSpecialPairsLeaveNoConstants)
{
    OptionsDesc desc;
    desc.flags = 0x480216;
    desc.constants = {{"@@SleepMargin", "1"}, {"@@DrawColour", "4294967295"}};
    Load(WithOptions(desc));
    EXPECT_EQ(Option_Get().constantCount, 0);
    // With nothing left to store the name array is null, not an empty allocation, so code has to
    // go by the count before touching it.
    EXPECT_EQ(Option_Get().constantNames, nullptr);
    EXPECT_EQ(SleepMargin_Get(), 1);
    EXPECT_EQ(Option_Get().drawColour, 0xffffffffu);
}

TEST_F(OptionsRoundTrip, CommandLineSleepMarginWinsOverTheArchive)
{
    // Set before the load, so the archive's 1 arrives second and still must not replace the 4.
    SleepMargin_Set(SLEEPMARGIN_COMMAND_LINE, 4);
    OptionsDesc desc;
    desc.constants = {{"@@SleepMargin", "1"}};
    const Bytes bytes = WithOptions(desc);
    Load(bytes);
    EXPECT_EQ(SleepMargin_Get(), 4);

    // Without it, the archive's value holds until the next full load puts
    // the options back to their defaults.
    ResetLoader();
    Load(bytes);
    EXPECT_EQ(SleepMargin_Get(), 1);
    // There is no ResetLoader before this load on purpose: an archive without options must by
    // itself bring the margin from 1 back to the default.
    Load(Build([&](Writer& w) { WriteHeader(w, GameLikeHeader()); }));
    EXPECT_EQ(SleepMargin_Get(), kDefaultSleepMargin);
}

// ---------------------------------------------------------------- languages

TEST_F(HeaderRoundTrip, LanguageTables)
{
    LanguageDesc desc;
    desc.entries = {"hello", "bye"};
    desc.languages = {{"English", "GB", {"Hello", "Bye"}}, {"Deutsch", "DE", {"Hallo", "Tschüss"}}};
    const Bytes bytes = Build([&](Writer& w) {
        WriteHeader(w, GameLikeHeader());
        WriteLanguages(w, desc);
    });
    ASSERT_EQ(ValidationMessage(bytes), "");
    Load(bytes);
    const LanguageTable& t = Language_Get();
    ASSERT_EQ(t.languageCount, 2);
    ASSERT_EQ(t.entryCount, 2);
    EXPECT_EQ(t.current, 0);
    EXPECT_STREQ(t.entryNames[1], "bye");
    EXPECT_STREQ(t.languages[1].name, "Deutsch");
    EXPECT_STREQ(t.languages[1].region, "DE");
    EXPECT_STREQ(t.languages[1].texts[1], "Tschüss");
    EXPECT_STREQ(t.languages[0].texts[0], "Hello");
}

TEST_F(HeaderRoundTrip, NoLanguages)
{
    // The game's chunk: no languages, and a table with entries but no
    // languages (or a negative count) is read as none.
    LanguageDesc none;
    LanguageDesc entriesOnly;
    entriesOnly.entries = {"a", "b"};
    // These archives hold only the language chunk. With entries but no languages even the entry
    // count must read 0, although two entries were described, and -1 marks that no language is
    // current.
    for (const LanguageDesc& desc : {none, entriesOnly}) {
        ResetLoader();
        Load(Build([&](Writer& w) { WriteLanguages(w, desc); }));
        EXPECT_EQ(Language_Get().languageCount, 0);
        EXPECT_EQ(Language_Get().entryCount, 0);
        EXPECT_EQ(Language_Get().current, -1);
    }
    ResetLoader();
    // Written word by word, because a LanguageDesc takes its counts from lists and cannot express
    // a negative one. The chunk ends after the third word, so there is no table behind the counts
    // to read.
    const Bytes negative = Build([&](Writer& w) {
        w.BeginChunk("LANG");
        w.U32(1);
        w.I32(-1);
        w.U32(5);
        w.EndChunk();
    });
    ASSERT_EQ(ValidationMessage(negative), "");
    Load(negative);
    EXPECT_EQ(Language_Get().current, -1);
}

}  // namespace
