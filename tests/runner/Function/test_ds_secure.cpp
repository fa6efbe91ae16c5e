/*
 * Exercises saving a ds_map as text bound to one machine and loading it again, through files and
 * through buffers. A save is an 80-character header derived from the machine id, followed by the
 * Base64 form of the map's JSON text and its zero byte. Loading checks the header first and then
 * decodes and parses, answering a new map index, or -1 when any step fails. The fixture gives each
 * test its own save folder, an injected machine id and empty container pools, so the tests can
 * compare exact bytes. Errors and buffers pass through globals, because the library takes plain
 * function pointers for both hooks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Function.h"
#include "File/Platform_File.h"
#include "Function/Function_DSSecure.h"
#include "Function/Function_Data_Structures.h"
#include "IO/IO_LoadSave.h"
#include "Support/Support_MachineId.h"
#include "Memory/Memory_Manager.h"
#include "System/Platform_MachineId.h"
#include "Support/Support_DSSecure.h"
#include "Support/Support_JSON.h"
#include "runner/Support/ds_test_values.h"

namespace fs = std::filesystem;

namespace {

// SetUp injects the first id; the second plays another machine, whose header must not match.
constexpr const char* kMachineA = "0123456789abcdef0123456789abcdef";
constexpr const char* kMachineB = "fedcba9876543210fedcba9876543210";

// Headers computed outside the runner from the rule and the two constants:
// they pin the file form, so a change of either breaks every save.
constexpr const char* kHeaderA =
    "ec3106b02a4f06abec44b5a0bf4204774c300b9fee94f8ceef263ef2a7c2d57c5e24fbbd7aee6b56";
constexpr const char* kHeaderNotSupported =
    "8b45353ff598436e57481f335ac6c9cfbd0be69a042ab7519b5dc8d5e80c739fca70ff2effac7cb4";

// The nine save files of the game.
const char* const kSaveFiles[] = {"metadata.dat",      "controls.dat",     "customization.dat",
                                  "survival_stats.dat", "story_stats.dat", "puzzle_stats.dat",
                                  "campaign.dat",       "puzzles.dat",     "highscores.dat"};

std::vector<std::string> g_errors;
// Collects the reports of the ds_* code, so a test can demand one exact message or none at all.
void CaptureError(const char* message) { g_errors.emplace_back(message); }

// The position in this vector is the buffer index that scripts pass. The vector owns the buffers
// until TearDown deletes them.
std::vector<IBuffer*> g_buffers;
IBuffer* FindBuffer(int32_t index)
{
    // Any index outside the vector, negative ones included, gives null, which stands for a buffer
    // that does not exist.
    return index >= 0 && index < static_cast<int32_t>(g_buffers.size()) ? g_buffers[index] : nullptr;
}

// The JSON text serves as the measure of equality between maps: two maps with the same text hold
// the same keys, values and nesting as far as a save can keep them. The library allocates the
// text, and it is freed here after copying.
std::string Json(int32_t map)
{
    char* text = nullptr;
    DSMap_ToJSONText(map, &text);
    std::string s = text ? text : "<none>";
    MEM_FREE(text);
    return s;
}

// The save area in a fresh temporary folder (XDG_DATA_HOME), the machine id
// injected, the ds_* built-ins registered.
class SecureMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/secure_map.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = fs::canonical(tmpl).string();
        save = root + "/xdg/Pyrel";
        ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
        // An optional keeps an unset variable apart from one set to an empty text, and TearDown
        // restores whichever it was.
        if (const char* v = getenv("XDG_DATA_HOME")) oldXdg = v;
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        Platform_SetSaveFolderName("Pyrel");
        // Comes after the variable and the folder name are set, so that the save folder is worked
        // out anew from both.
        Platform_ResetSaveFolder();
        ASSERT_EQ(chdir(root.c_str()), 0);

        OS_SetMachineGuidOverride(kMachineA);
        Builtin_FreeAll();
        InitDataStructureFunctions();
        // Emptied pools also make indices predictable: a test can rely on index 5 being no map.
        DS_FreeAllPools();
        DS_SetErrorReporter(CaptureError);
        DSMap_SetSecureBufferLookup(FindBuffer);
        g_errors.clear();
    }
    void TearDown() override
    {
        // Buffers go first, then the hooks that refer to them and to the error list are taken out,
        // so nothing can reach them between tests.
        for (IBuffer* b : g_buffers) b->Delete();
        g_buffers.clear();
        DSMap_SetSecureBufferLookup(nullptr);
        DS_SetErrorReporter(nullptr);
        DS_FreeAllPools();
        Builtin_FreeAll();
        OS_SetMachineGuidOverride(nullptr);
        // The working directory must leave the temporary folder before that folder is removed.
        EXPECT_EQ(chdir(oldCwd), 0);
        if (oldXdg) setenv("XDG_DATA_HOME", oldXdg->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        Platform_ResetSaveFolder();
        // With an error code remove_all does not throw, so a failed clean-up cannot end the test
        // run.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Looks a built-in up by name and calls it the way a script would, without self or other
    // instances. The checks are EXPECT, since ASSERT cannot be used in a function that returns a
    // value; a missing function therefore fails the test and yields an untouched result.
    static Val Call(const char* name, std::vector<Val> args)
    {
        int id = -1;
        BuiltinFn fn = nullptr;
        EXPECT_TRUE(Builtin_Find(name, &id) && Builtin_Get(id, nullptr, &fn, nullptr, nullptr)) << name;
        Val result;
        // The function walks its arguments as an array of RValue, which works because the Val
        // objects lie side by side and wrap just that. Adding another field to Val would break the
        // stepping.
        RValue* argv = args.empty() ? nullptr : &args[0].v;
        if (fn) fn(result.p(), nullptr, nullptr, static_cast<int>(args.size()), argv);
        return result;
    }
    static double N(const char* name, std::vector<Val> args)
    {
        Val r = Call(name, std::move(args));
        EXPECT_EQ(r.v.Kind(), VALUE_REAL) << name;
        return r.v.val;
    }
    static double Save(double map, const char* file)
    {
        return N("ds_map_secure_save", {Real(map), Str(file)});
    }
    static double Load(const char* file) { return N("ds_map_secure_load", {Str(file)}); }

    // Reads the raw bytes; a file that does not exist gives an empty text.
    std::string FileText(const char* name)
    {
        std::ifstream in(save + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void PutFile(const char* name, const std::string& text)
    {
        // The save folder may not exist yet in a test that writes a file before any save.
        fs::create_directories(save);
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // the next load sees all of it.
        std::ofstream(save + "/" + name, std::ios::binary) << text;
    }
    static int32_t AddBuffer(IBuffer* b)
    {
        g_buffers.push_back(b);
        return static_cast<int32_t>(g_buffers.size()) - 1;
    }

    // A map like the game's saves: numbers, texts, nested lists and maps.
    static double GameLikeMap()
    {
        const double m = N("ds_map_create", {});
        Call("ds_map_add", {Real(m), Str("name"), Str("Pyrel \"one\"/\\ \xc3\xa9")});
        Call("ds_map_add", {Real(m), Str("score"), Real(123456789)});
        Call("ds_map_add", {Real(m), Str("ratio"), Real(-0.125)});
        Call("ds_map_add", {Real(m), Str("time"), Real(12.5)});
        Call("ds_map_add", {Real(m), Str("empty"), Str("")});
        const double levels = N("ds_list_create", {});
        Call("ds_list_add", {Real(levels), Real(1), Str("two"), Real(3)});
        const double inner = N("ds_list_create", {});
        Call("ds_list_add", {Real(inner), Real(4), Real(5)});
        Call("ds_list_add", {Real(levels), Real(inner)});
        // ds_list_add stores the inner list as a plain number. The mark at position 3, counted
        // from 0, is what makes it a nested list to be written out and owned; position 4 gets the
        // same as a map.
        Call("ds_list_mark_as_list", {Real(levels), Real(3)});
        const double entry = N("ds_map_create", {});
        Call("ds_map_add", {Real(entry), Str("k"), Str("v")});
        Call("ds_list_add", {Real(levels), Real(entry)});
        Call("ds_list_mark_as_map", {Real(levels), Real(4)});
        Call("ds_map_add_list", {Real(m), Str("levels"), Real(levels)});
        const double deep = N("ds_map_create", {});
        const double deeper = N("ds_map_create", {});
        Call("ds_map_add", {Real(deeper), Str("best"), Real(7)});
        Call("ds_map_add_map", {Real(deep), Str("deeper"), Real(deeper)});
        // An empty list inside a nested map covers the case where a container has nothing to
        // write.
        Call("ds_map_add_list", {Real(deep), Str("none"), Real(N("ds_list_create", {}))});
        Call("ds_map_add_map", {Real(m), Str("deep"), Real(deep)});
        return m;
    }

    std::string root, save;
    char oldCwd[PATH_MAX] = {};
    std::optional<std::string> oldXdg;
};

// Copies the header and frees the library's text. A null result becomes a visible word, so a
// comparison fails with a readable message.
std::string Header()
{
    char* h = DSMap_SecureHeader();
    std::string s = h ? h : "<null>";
    MEM_FREE(h);
    return s;
}

// ---- the machine header -------------------------------------------------------------

TEST_F(SecureMap, HeaderIsBuiltFromTheMachineId)
{
    EXPECT_EQ(Header(), kHeaderA);
    struct Case {
        const char* id;
        const char* header;
    };
    const Case cases[] = {
        {kMachineA, kHeaderA},
        {"NOT SUPPORTED", kHeaderNotSupported},
        // An empty identifier cannot place the text: it counts as none.
        {"", kHeaderNotSupported},
        // Bytes above 0x7F are taken as unsigned.
        {"\xc3\xa9t\xc3\xa9",
         "0ce6d9d8434d6e756f1756feee084f80a0b5235b6503909e1d24a81e899c8031bded7600aa85e697"},
        {"x", "88f3cf5de50cd90f56ee3c3ffb7d7cde6fca642b3c58a2cf0bee8ba695271ef8693493670bfc5899"},
    };
    // Each header is both built and checked under its own id, so the two functions cannot drift
    // apart.
    for (const Case& c : cases) {
        OS_SetMachineGuidOverride(c.id);
        EXPECT_EQ(Header(), c.header) << c.id;
        EXPECT_TRUE(DSMap_CheckSecureHeader(c.header)) << c.id;
    }
}

TEST_F(SecureMap, CheckRefusesEveryChangedCharacterAndShortTexts)
{
    std::string h = kHeaderA;
    // Text after the header is ignored by the check, which lets the loader pass a whole file.
    EXPECT_TRUE(DSMap_CheckSecureHeader((h + "rest").c_str()));
    for (size_t i = 0; i < h.size(); ++i) {
        std::string changed = h;
        // The replacement always differs from the character it replaces, so each of the 80
        // positions is tested by a real change.
        changed[i] = changed[i] == '0' ? '1' : '0';
        EXPECT_FALSE(DSMap_CheckSecureHeader(changed.c_str())) << i;
    }
    // 79 characters are one too few, even though all of them match.
    EXPECT_FALSE(DSMap_CheckSecureHeader(h.substr(0, 79).c_str()));
    EXPECT_FALSE(DSMap_CheckSecureHeader(""));
    EXPECT_FALSE(DSMap_CheckSecureHeader(nullptr));
    OS_SetMachineGuidOverride(kMachineB);
    EXPECT_FALSE(DSMap_CheckSecureHeader(kHeaderA));
}

// ---- files ------------------------------------------------------------------------------

TEST_F(SecureMap, IndexThatIsNoMapWritesTheEmptyObject)
{
    // Saving an index without a map still answers 0 and writes a valid file.
    EXPECT_EQ(Save(5, "metadata.dat"), 0);
    const std::string text = FileText("metadata.dat");
    // The text \"{ }\" and its zero byte are 4 bytes, which need two Base64 groups of 4
    // characters: 80 + 8 = 88.
    EXPECT_EQ(text.size(), 88u);
    EXPECT_EQ(text, std::string(kHeaderA) + "eyB9AA==");  // "{ }" and its zero byte
    const double m = Load("metadata.dat");
    ASSERT_GE(m, 0);
    EXPECT_EQ(N("ds_map_size", {Real(m)}), 0);
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(SecureMap, NestedMapsAndListsComeBackExactlyInEverySaveFile)
{
    const double m = GameLikeMap();
    const std::string json = Json(static_cast<int32_t>(m));
    for (const char* file : kSaveFiles) {
        ASSERT_EQ(Save(m, file), 0) << file;
        // 80 header characters and the Base64 groups of the text and its zero.
        EXPECT_EQ(FileText(file).size(), 80 + 4 * ((json.size() + 1 + 2) / 3)) << file;
        const double back = Load(file);
        ASSERT_GE(back, 0) << file;
        // The first map is still alive, so a load must create a new one and not hand back the old
        // index.
        EXPECT_NE(back, m);
        EXPECT_EQ(Json(static_cast<int32_t>(back)), json) << file;
    }

    // Values and nesting, not only the text: a marked list holding a marked
    // list and a marked map, each a new container.
    const double back = Load("highscores.dat");
    EXPECT_EQ(Show(Call("ds_map_find_value", {Real(back), Str("name")})), "'Pyrel \"one\"/\\ \xc3\xa9'");
    EXPECT_EQ(Show(Call("ds_map_find_value", {Real(back), Str("score")})), "123456789");
    EXPECT_EQ(Show(Call("ds_map_find_value", {Real(back), Str("ratio")})), "-0.125");
    EXPECT_EQ(Show(Call("ds_map_find_value", {Real(back), Str("empty")})), "''");
    CDS_Map* map = DSMap_Get(static_cast<int32_t>(back));
    ASSERT_NE(map, nullptr);
    CDS_MapEntry* levels = map->Find(Str("levels").p());
    ASSERT_NE(levels, nullptr);
    // The value is still a real holding the list's index; the mark is a bit added to the kind.
    // Code that compares the kind must allow for it.
    EXPECT_EQ(levels->value.kind, VALUE_REAL | KIND_MARK_LIST);
    CDS_List* list = DSList_Get(static_cast<int32_t>(levels->value.val));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 5);
    EXPECT_EQ(Show(&list->items[1]), "'two'");
    EXPECT_EQ(list->items[3].kind, VALUE_REAL | KIND_MARK_LIST);
    EXPECT_EQ(list->items[4].kind, VALUE_REAL | KIND_MARK_MAP);
    CDS_List* inner = DSList_Get(static_cast<int32_t>(list->items[3].val));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(ShowAll(inner->items, inner->count), "[4, 5]");

    // Destroying the loaded map takes what it owns with it.
    const int32_t innerIndex = static_cast<int32_t>(list->items[3].val);
    Call("ds_map_destroy", {Real(back)});
    // The inner list lies two levels below the map, so its absence shows that destroying follows
    // the marks all the way down.
    EXPECT_FALSE(DS_Exists(innerIndex, DS_TYPE_LIST));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(SecureMap, ValuesComeBackAsTheJsonTextKeepsThem)
{
    const double m = N("ds_map_create", {});
    struct Case {
        const char* key;
        Val value;
        const char* back;
    };
    // Values change where the text cannot hold them: a bool returns as 1 and a third keeps six
    // decimals. The last integer is above 2^56, where doubles lie 16 apart, and it is no multiple
    // of 16; it must return as an integer, shown with an l, to stay exact.
    const Case cases[] = {
        {"third", Real(1.0 / 3.0), "0.333333"},  // six decimals
        {"big", Real(1e15), "1e+15"},
        {"bool", Bool(true), "1"},
        {"int64", I64(5), "5"},
        // What the text form writes for them reads back: a save holding
        // them is not lost.
        {"up", Real(HUGE_VAL), "inf"},
        {"down", Real(-HUGE_VAL), "-inf"},
        {"steam", I64(76561197960287930), "l76561197960287930"},
    };
    for (const Case& c : cases) Call("ds_map_add", {Real(m), Str(c.key), c.value});
    // JSON keys are texts, so the key 7 has to be looked up as \"7\" after loading.
    Call("ds_map_add", {Real(m), Real(7), Str("numeric key")});
    ASSERT_EQ(Save(m, "controls.dat"), 0);
    const double back = Load("controls.dat");
    ASSERT_GE(back, 0);
    for (const Case& c : cases)
        EXPECT_EQ(Show(Call("ds_map_find_value", {Real(back), Str(c.key)})), c.back) << c.key;
    EXPECT_EQ(Show(Call("ds_map_find_value", {Real(back), Str("7")})), "'numeric key'");
}

TEST_F(SecureMap, FilesThatDoNotLoad)
{
    const double m = GameLikeMap();
    ASSERT_EQ(Save(m, "campaign.dat"), 0);
    const std::string good = FileText("campaign.dat");

    // One changed header character, anywhere in the 80.
    for (size_t i : {size_t{0}, size_t{7}, size_t{8}, size_t{40}, size_t{79}}) {
        std::string bad = good;
        bad[i] = bad[i] == 'a' ? 'b' : 'a';
        PutFile("bad.dat", bad);
        EXPECT_EQ(Load("bad.dat"), -1) << i;
    }
    // Written on another machine.
    OS_SetMachineGuidOverride(kMachineB);
    EXPECT_EQ(Load("campaign.dat"), -1);
    // The injected id has to go first, so that the lookup falls through to the paths set below.
    OS_SetMachineGuidOverride(nullptr);
    const char* none[] = {"/nonexistent/machine-id"};
    Platform_SetMachineIdPaths(none, 1);
    EXPECT_EQ(Load("campaign.dat"), -1);  // this machine has no id: "NOT SUPPORTED"
    // Drops the list of paths again before the id is injected, and the same file must then load:
    // the refusals left it unchanged.
    Platform_SetMachineIdPaths(nullptr, 0);
    OS_SetMachineGuidOverride(kMachineA);
    EXPECT_GE(Load("campaign.dat"), 0);

    PutFile("short.dat", good.substr(0, 79));
    EXPECT_EQ(Load("short.dat"), -1);
    PutFile("header.dat", good.substr(0, 80));
    EXPECT_EQ(Load("header.dat"), -1);  // nothing to parse
    PutFile("notjson.dat", good.substr(0, 80) + "aGVsbG8A");  // "hello"
    EXPECT_EQ(Load("notjson.dat"), -1);
    EXPECT_EQ(Load("missing.dat"), -1);

    // Decoding ends at the first character outside the alphabet: a line
    // break appended changes nothing.
    PutFile("newline.dat", good + "\r\n");
    const double back = Load("newline.dat");
    ASSERT_GE(back, 0);
    EXPECT_EQ(Json(static_cast<int32_t>(back)), Json(static_cast<int32_t>(m)));

    // A damaged Base64 character gives another map or none, never a crash.
    for (size_t i = 80; i < good.size(); i += 7) {
        std::string bad = good;
        bad[i] = bad[i] == 'A' ? '/' : 'A';
        // Only the part after the header is altered here, so the header check passes and the
        // decoder and parser meet the damage.
        PutFile("bad.dat", bad);
        const double r = Load("bad.dat");
        // Some changes still give valid JSON; the map that results is freed in each round.
        if (r >= 0) Call("ds_map_destroy", {Real(r)});
    }
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(SecureMap, SaveWritesWholeFilesAndReportsAFailedWrite)
{
    const double m = GameLikeMap();
    ASSERT_EQ(Save(m, "story_stats.dat"), 0);
    const double empty = N("ds_map_create", {});
    ASSERT_EQ(Save(empty, "story_stats.dat"), 0);  // replaced whole
    // The earlier, longer save must be gone completely; any rest of it would make the text longer
    // than 88 characters.
    EXPECT_EQ(FileText("story_stats.dat"), std::string(kHeaderA) + "eyB9AA==");
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(save)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    ConsoleCapture capture;
    // A failed write answers 0 just as a good one does, so the console text is the one sign of it.
    EXPECT_EQ(Save(m, "/nonexistent/dir/x.dat"), 0);
    EXPECT_NE(capture.Text(), "");
}

// ---- buffers ----------------------------------------------------------------------------

TEST_F(SecureMap, BufferFormsRoundTrip)
{
    const double m = GameLikeMap();
    const int32_t grow = AddBuffer(Mem_New<Buffer_Standard>(16, BUFFER_GROW, 1));
    // Moves the position to 2, so the save starts there and the first two bytes stay as they were.
    g_buffers[grow]->WriteBytes("xy", 1, 2);  // written at the position
    EXPECT_EQ(N("ds_map_secure_save_buffer", {Real(m), Real(grow)}), 0);
    ASSERT_EQ(Save(m, "puzzles.dat"), 0);
    const std::string file = FileText("puzzles.dat");
    IBuffer* b = g_buffers[grow];
    // A buffer receives exactly the same characters as a file, header included.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->m_data) + 2, file.size()), file);
    // The grown buffer's spare zero bytes after the text end the decoding.
    b->Seek(0, 2);
    const double back = N("ds_map_secure_load_buffer", {Real(grow)});
    ASSERT_GE(back, 0);
    EXPECT_EQ(Json(static_cast<int32_t>(back)), Json(static_cast<int32_t>(m)));

    // A fixed buffer without room, a fast buffer, no buffer at all.
    const int32_t small = AddBuffer(Mem_New<Buffer_Standard>(40, BUFFER_FIXED, 1));
    // 40 bytes cannot hold even the header, and a fixed buffer does not grow: -2. The fast buffer
    // below answers -4, so the two refusals can be told apart.
    EXPECT_EQ(N("ds_map_secure_save_buffer", {Real(m), Real(small)}), -2);
    const int32_t fast = AddBuffer(Mem_New<Buffer_Fast>(4096, 1));
    EXPECT_EQ(N("ds_map_secure_save_buffer", {Real(m), Real(fast)}), -4);
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(N("ds_map_secure_save_buffer", {Real(m), Real(99)}), -1);
    EXPECT_EQ(g_errors, std::vector<std::string>{"Illegal Buffer Index"});
    g_errors.clear();
    // Loading from an index without a buffer answers -1 silently, while saving to one also reports
    // an error.
    EXPECT_EQ(N("ds_map_secure_load_buffer", {Real(99)}), -1);
    EXPECT_TRUE(g_errors.empty());
    // Fewer than 80 bytes left, or another machine's header.
    b->Seek(0, 0);
    // Leaves 79 bytes from the position to the end, one short of a header.
    b->Seek(1, static_cast<int32_t>(b->m_size - 79));
    EXPECT_EQ(N("ds_map_secure_load_buffer", {Real(grow)}), -1);
    b->Seek(0, 2);
    OS_SetMachineGuidOverride(kMachineB);
    EXPECT_EQ(N("ds_map_secure_load_buffer", {Real(grow)}), -1);
    EXPECT_EQ(b->m_position, 2 + 80);  // the header was read, nothing more
}

}  // namespace
