// The text description of archive_tool: what each statement writes, the
// errors it reports, and the tool itself.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Archive_Description.h"
#include "Graphics/Graphics_Shader.h"
#include "Archive_TestSupport.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"

using namespace archive;
using namespace archive_test;

namespace fs = std::filesystem;

namespace {

// Gives each test an empty scratch folder on top of the loader fixture. The tests write their
// pages, blobs and descriptions into it and pass it to ParseDescription, which looks up the file
// names of the statements there.
class Description_ : public LoaderTest {
protected:
    void SetUp() override
    {
        // The base class is set up first and torn down last, so the folder exists only while the
        // loader fixture is ready.
        LoaderTest::SetUp();
        // The process id keeps test processes running at the same time apart. Within one process
        // the tests run one after another and TearDown removes the folder, so one name per process
        // is enough.
        m_dir = fs::temp_directory_path() / ("archive_tool_test_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // Runs even when an ASSERT has ended the test early, so files of a failed test do not
        // reach the next one.
        fs::remove_all(m_dir);
        LoaderTest::TearDown();
    }
    void WriteText(const fs::path& file, const std::string& text)
    {
        // Binary mode keeps the bytes as given. The stream is a temporary, so the file is flushed
        // and closed at the end of this statement and can be read by the next one.
        std::ofstream(m_dir / file, std::ios::binary) << text;
    }
    // A PNG file of w x h pixels, each (r, g, b, a) = colour(x, y).
    void WritePng(const fs::path& file, int w, int h, uint32_t (*colour)(int x, int y))
    {
        // Filled row by row from the top, four bytes a pixel, which is the layout handed to the
        // encoder below.
        std::vector<uint8_t> pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t c = colour(x, y);
                // The colour functions return 0xRRGGBBAA. Opaque(1, 2) is 0x102080FF, which is
                // stored as 16, 32, 128, 255, in step with PixelOrder::RGBA.
                pixels.insert(pixels.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
            }
        size_t size = 0;
        uint8_t* png = PNG_Encode(pixels.data(), w, h, PixelOrder::RGBA, &size);
        // A fatal assertion needs a void function and ends only this helper; the calling test goes
        // on without the file.
        ASSERT_NE(png, nullptr);
        // The bytes are copied into a vector of their own, so the encoder's buffer can be freed
        // right after.
        WriteFileBytes(m_dir / file, std::vector<uint8_t>(png, png + size));
        MEM_FREE(png);
    }
    fs::path m_dir;
};

// Shared by the library test and the tool test. The expected values below depend on its details:
// the hexadecimal height, the quoted "|", the trailing comment, the empty entry between two real
// ones, and an order that lists the chunks explicitly.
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

// Red grows with x and green with y, so a swapped axis shows. Keep y below 16: from there on y *
// 16 no longer fits its byte and runs into red. A large x just wraps, because its upper bits are
// shifted out.
uint32_t Opaque(int x, int y) { return uint32_t(x * 16) << 24 | uint32_t(y * 16) << 16 | 0x80FF; }

// Takes one description through ParseDescription, BuildArchive and Load, then reads each value
// back through the runner's own accessors, so the writer and the reader have to agree on the
// format.
TEST_F(Description_, EveryStatementReachesTheArchive)
{
    // The files come before the parse, because page files are read while the statements are
    // parsed.
    WritePng("page0.png", 4, 4, Opaque);
    WriteText("embedded.bin", "EMB!");
    const Description d = ParseDescription(kDescription, m_dir);
    const Bytes bytes = BuildArchive(d);
    // Fatal, so that an archive the validator rejects is not loaded.
    ASSERT_EQ(ValidationMessage(bytes), "");

    // The chunks in the order asked for.
    std::vector<std::string> tags;
    // Skips the 8-byte outer header, then steps from chunk to chunk: four bytes of tag, four of
    // size, then the data. A chunk at 8 with 20 bytes of data puts the next one at 36. The
    // condition keeps the size field inside the buffer.
    for (size_t pos = 8; pos + 8 <= bytes.size(); pos += 8 + Archive_U32(bytes.data() + pos + 4))
        tags.emplace_back(reinterpret_cast<const char*>(bytes.data() + pos), 4);
    EXPECT_EQ(tags, (std::vector<std::string>{"GEN8", "OPTN", "LANG", "GLOB", "DAFL", "EMBI", "TPAG",
                                              "STRG", "TXTR"}));

    Load(bytes);
    const GameHeader& h = GameHeader_Get();
    EXPECT_STREQ(h.projectName, "Small Game");
    EXPECT_STREQ(h.displayName, "Small | Test");
    // The bare word none stands for no text at all: the reader gives a null pointer, not the
    // string "none".
    EXPECT_EQ(h.configName, nullptr);
    EXPECT_EQ(h.lastInstanceId, 100010);
    // Typed as 0x1e0, which is 14 * 16 + 256 = 480, so numbers may be hexadecimal.
    EXPECT_EQ(h.windowHeight, 480);
    EXPECT_EQ(h.infoFlags, 0x1001u);
    // 30.5 has an exact binary form, so an exact comparison is right here.
    EXPECT_EQ(h.gameSpeed, 30.5);
    EXPECT_EQ(h.functionGroups, ~uint64_t{0});
    // The count comes from the number of values typed after "header room"; the order itself is
    // read from the archive's bytes.
    ASSERT_EQ(h.roomCount, 3u);
    EXPECT_EQ(Archive_I32(h.roomOrder), 2);
    EXPECT_TRUE(Header_Sandboxed());
    EXPECT_EQ(Option_Get().flags, 0x480216u);
    EXPECT_EQ(Option_Get().windowColour, 0x102030u);
    EXPECT_EQ(SleepMargin_Get(), 3);
    EXPECT_EQ(Option_Get().drawColour, 0xff00ffu);
    // Three constants are typed, but the two whose names begin with @@ set built-in options
    // instead. Only "Max Lives" stays in the list, at index 0.
    ASSERT_EQ(Option_Get().constantCount, 1);
    EXPECT_STREQ(Option_Get().constantNames[0], "Max Lives");
    EXPECT_STREQ(Language_Get().languages[0].texts[0], "Hello there");
    ASSERT_EQ(TPAG_Count(), 3u);
    // An empty entry keeps its slot, so the entry typed third is still index 2.
    EXPECT_EQ(TPAG_Get(1), nullptr);
    EXPECT_EQ(TPAG_Get(2)->sourceX, 16);
    ASSERT_EQ(TXTR_PageCount(), 1u);
    const Bytes page = ReadFileBytes(m_dir / "page0.png");
    // The page is stored as the file's own bytes, not decoded and encoded again.
    EXPECT_EQ(memcmp(TXTR_Page(0)->png, page.data(), page.size()), 0);
    ASSERT_EQ(GLOB_Count(), 2u);
    EXPECT_EQ(GLOB_Get(1), 5);
}

// The statements are typed out of order on purpose. The result shows the default order, a tag the
// writer has no place for ("ZZZZ") put last, and a STRG chunk that no statement asks for.
TEST_F(Description_, UsualOrderWhenNoneIsGiven)
{
    const Description d = ParseDescription("chunk AUDO\nglob 1\nheader version 15\nchunk ZZZZ\nchunk OBJT\n", m_dir);
    const Bytes bytes = BuildArchive(d);
    std::vector<std::string> tags;
    for (size_t pos = 8; pos + 8 <= bytes.size(); pos += 8 + Archive_U32(bytes.data() + pos + 4))
        tags.emplace_back(reinterpret_cast<const char*>(bytes.data() + pos), 4);
    EXPECT_EQ(tags, (std::vector<std::string>{"GEN8", "GLOB", "OBJT", "STRG", "AUDO", "ZZZZ"}));
}

// The runner numbers new instances on from the header's last instance id,
// so the header never names one below a placed instance's id.
TEST_F(Description_, TheLastInstanceIdCoversThePlacedInstances)
{
    struct Case {
        const char* header;
        const char* rooms;
        int32_t expect;
    };
    // With no rooms the header gets 100000. In the second case the largest id wins, 100007, though
    // it is neither the first nor the last placed. A typed value above the placed ids stays
    // (100010); one below them is raised (100002 to 100004).
    const Case cases[] = {
        {"", "", 100000},
        {"", "room a\ninstance 0 0 -1 100001\nroom b\ninstance 0 0 -1 100007\ninstance 0 0 -1 100003\n", 100007},
        {"header lastinstance 100010\n", "room a\ninstance 0 0 -1 100004\n", 100010},
        {"header lastinstance 100002\n", "room a\ninstance 0 0 -1 100004\n", 100004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + c.rooms);
        const std::string text = std::string("header version 15\n") + c.header + c.rooms;
        Load(BuildArchive(ParseDescription(text, m_dir)));
        EXPECT_EQ(GameHeader_Get().lastInstanceId, c.expect);
    }
}

TEST_F(Description_, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The messages are beginnings, not whole texts. "300" and "ten" separate a number that is too
    // large from text that is no number.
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
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << c.text;
        } catch (const WriterError& e) {
            // rfind with start 0 can match only at the front, so this is a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    // Errors of the whole description.
    EXPECT_THROW(BuildArchive(ParseDescription("order OPTN\n", m_dir)), WriterError);
    // One tag may be given only once.
    EXPECT_THROW(BuildArchive(ParseDescription("chunk PATH\nchunk PATH\n", m_dir)), WriterError);
    // Two entries are declared but the language brings one text, so the counts do not match.
    EXPECT_THROW(BuildArchive(ParseDescription("language entries a b\nlanguage add E GB one\n", m_dir)),
                 WriterError);
}

// Runs the real program through the shell and compares its file and exit status with the library.
// The same output path serves the whole test, so later steps have to clear it.
TEST_F(Description_, TheToolWritesWhatTheLibraryBuilds)
{
    WritePng("page0.png", 4, 4, Opaque);
    WriteText("embedded.bin", "EMB!");
    // The rooms of its room order (2, 0, 1), so the runner can start it.
    WriteText("game.txt", std::string(kDescription) + "room r0\nroom r1\nroom r2\n");
    const fs::path out = m_dir / "data.win";
    // The single quotes keep a path with spaces one argument for the shell.
    const std::string command = std::string("'") + ARCHIVE_TOOL_PATH + "' '" + (m_dir / "game.txt").string() +
                                "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Byte for byte the same, so the tool adds nothing of its own to what the library builds.
    EXPECT_EQ(ReadFileBytes(out), BuildArchive(ReadDescription(m_dir / "game.txt")));

    WriteText("bad.txt", "header width ten\n");
    // The error text is expected, so it is sent away from the test's output.
    const std::string failing = std::string("'") + ARCHIVE_TOOL_PATH + "' '" + (m_dir / "bad.txt").string() +
                                "' '" + out.string() + "' 2>/dev/null";
    EXPECT_NE(std::system(failing.c_str()), 0);

    // An archive the runner would refuse is not written: a global-init unit
    // the code does not have, and a header that cannot hold its room order.
    for (const char* text : {"code a\ncode b\nglob 2\n", "header version 7\nheader room 0 1\n"}) {
        // The successful run above left a file here. Without removing it, the check that nothing
        // was written would find the old one.
        fs::remove(out);
        WriteText("refused.txt", text);
        const std::string refused = std::string("'") + ARCHIVE_TOOL_PATH + "' '" +
                                    (m_dir / "refused.txt").string() + "' '" + out.string() + "' 2>/dev/null";
        EXPECT_NE(std::system(refused.c_str()), 0) << text;
        EXPECT_FALSE(fs::exists(out)) << text;
    }
    // Nor is one that passes the validator but that the runner's start-up
    // refuses: the tool names the check.
    const struct {
        const char* text;
        // The reason follows a fixed beginning that is added where the message is compared.
        const char* why;
    } unstartable[] = {
        {"object obj_a\n", "it holds no header chunk (\"GEN8\")"},
        {"header major 2\n", "its room order is empty, so there is no room to start in"},
        // The first room of the order names no room, or an empty slot.
        {"header room 5\nroom rm_a\n",
         "the first room of its room order (5) is no room of its \"ROOM\" list, so there is no room to start in"},
        {"header room 0 1\nroom empty\nroom rm_b\n",
         "the first room of its room order (0) is no room of its \"ROOM\" list, so there is no room to start in"},
        {"header room 0\n",
         "the first room of its room order (0) is no room of its \"ROOM\" list, so there is no room to start in"},
    };
    for (const auto& c : unstartable) {
        fs::remove(out);
        WriteText("refused.txt", c.text);
        // The tool's standard error is redirected here; the shell empties the file at the start of
        // each run, so no message of an earlier case remains.
        const fs::path said = m_dir / "said.txt";
        const std::string refused = std::string("'") + ARCHIVE_TOOL_PATH + "' '" + (m_dir / "refused.txt").string() +
                                    "' '" + out.string() + "' 2>'" + said.string() + "'";
        EXPECT_NE(std::system(refused.c_str()), 0) << c.text;
        EXPECT_FALSE(fs::exists(out)) << c.text;
        const std::vector<uint8_t> bytes = ReadFileBytes(said);
        const std::string message(bytes.begin(), bytes.end());
        EXPECT_NE(message.find(std::string("not written, the runner would not start it: ") + c.why), std::string::npos)
            << message;
    }
}

// The pixel of a decoded page under an entry's source rectangle.
uint32_t PagePixel(const PixelBlock& page, const TPAG_ENTRY& e, int x, int y)
{
    // Adds the entry's corner, so (x, y) counts from the image's own top left pixel wherever the
    // packer put it.
    const uint8_t* p = page.At(e.sourceX + x, e.sourceY + y);
    // Packs the bytes as 0xRRGGBBAA, the form of the colour functions, so the two compare
    // directly. The bytes are widened first, because 255 << 24 does not fit a signed int.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Makes neighbouring pixels differ: Pattern(2, 3) is 6, 15, 1, 255. On larger images the products
// run into the higher channels, which does not matter, since the written and the expected pixel
// come from this same function. Alpha stays 255.
uint32_t Pattern(int x, int y) { return uint32_t(x * 3) << 24 | uint32_t(y * 5) << 16 | uint32_t(x ^ y) << 8 | 0xFF; }

// Checks the packer by its results, not by fixed positions: page sizes, entry sizes, pixels and
// overlaps. "big" and "mid" need 1200 + 1000 pixels side by side or 1100 + 1000 stacked, both
// above 2048.
TEST_F(Description_, ImagesArePackedOntoPowerOfTwoPages)
{
    struct Image {
        const char* name;
        int w, h;
    };
    // "big" and "mid" cannot share a page: a second page is needed.
    const Image images[] = {{"tall", 30, 300}, {"wide", 1500, 40}, {"dot", 1, 1}, {"big", 1200, 1100},
                            {"mid", 1000, 1000}, {"small", 17, 9}};
    // A typed entry and page come first, so the packed images have to number on from them.
    std::string text = "header version 15\nentry 0 0 4 4 0 0 4 4 4 4 0\npage 1 page0.png\n";
    WritePng("page0.png", 4, 4, Opaque);
    for (const Image& image : images) {
        WritePng(std::string(image.name) + ".png", image.w, image.h, Pattern);
        text += std::string("image ") + image.name + " " + image.name + ".png\n";
    }
    const Bytes bytes = BuildArchive(ParseDescription(text, m_dir));
    ASSERT_EQ(ValidationMessage(bytes), "");
    Load(bytes);

    // The typed entry and page first; then one entry per image, in order.
    ASSERT_EQ(TPAG_Count(), 1u + std::size(images));
    ASSERT_EQ(TXTR_PageCount(), 3u);  // the typed page and two packed ones
    std::vector<PixelBlock> pages;
    for (uint32_t p = 0; p < TXTR_PageCount(); ++p) {
        const TexturePage* page = TXTR_Page(p);
        PixelBlock block = PNG_Decode(page->png, page->limit, false);
        ASSERT_TRUE(block) << p;
        // A power of two has a single bit set, so v & (v - 1) is 0: 1024 & 1023 is 0, 1500 & 1499
        // is not. Zero would pass that test too, hence v >= 1.
        const auto side = [](int32_t v) { return v >= 1 && v <= 2048 && (v & (v - 1)) == 0; };
        EXPECT_TRUE(side(block.Width()) && side(block.Height())) << block.Width() << " x " << block.Height();
        // Kept in page order, because texturePage is used as the index below.
        pages.push_back(std::move(block));
    }
    std::vector<TPAG_ENTRY> placed;
    for (size_t i = 0; i < std::size(images); ++i) {
        SCOPED_TRACE(images[i].name);
        // After TXTR the page field holds the texture id; the loader's
        // default texture service numbers the pages in order.
        const TPAG_ENTRY e = *TPAG_Get(static_cast<uint32_t>(i + 1));
        EXPECT_EQ(e.sourceWidth, images[i].w);
        EXPECT_EQ(e.sourceHeight, images[i].h);
        EXPECT_EQ(e.boundingWidth, images[i].w);
        EXPECT_EQ(e.boundingHeight, images[i].h);
        EXPECT_EQ(e.targetX, 0);
        EXPECT_EQ(e.targetWidth, images[i].w);
        // This and the next check are fatal, as the value indexes pages right after.
        ASSERT_GE(e.texturePage, 1);  // never on the typed page
        ASSERT_LT(e.texturePage, pages.size());
        const PixelBlock& page = pages[e.texturePage];
        // The rectangle has to lie within the page before any of its pixels is read.
        ASSERT_LE(e.sourceX + e.sourceWidth, page.Width());
        ASSERT_LE(e.sourceY + e.sourceHeight, page.Height());
        // Corners, edge middles and centre, nine points. For the 1 x 1 image they are all (0, 0).
        for (int y : {0, images[i].h / 2, images[i].h - 1})
            for (int x : {0, images[i].w / 2, images[i].w - 1}) EXPECT_EQ(PagePixel(page, e, x, y), Pattern(x, y));
        // No two images on a page overlap.
        for (const TPAG_ENTRY& o : placed) {
            if (o.texturePage != e.texturePage) continue;
            // Two rectangles are apart when one ends before the other begins on either axis. The
            // ends are exclusive, so one at x 0 of width 30 may touch one at x 30.
            EXPECT_TRUE(e.sourceX >= o.sourceX + o.sourceWidth || o.sourceX >= e.sourceX + e.sourceWidth ||
                        e.sourceY >= o.sourceY + o.sourceHeight || o.sourceY >= e.sourceY + e.sourceHeight);
        }
        // Comparing with the earlier images only still covers each pair once.
        placed.push_back(e);
    }
}

TEST_F(Description_, ImagesAndPagesMustBePngAndFitAPage)
{
    // Begins with the first four bytes of the PNG signature but not the rest, so a check of those
    // four alone would accept it.
    WriteText("text.png", "\x89PNG-but not really");
    // One pixel wider than the largest page.
    WritePng("huge.png", 2049, 1, Opaque);
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"page 1 text.png\n", "line 1: page file \"text.png\" is not a PNG image"},
        {"image a text.png\n", "image \"a\" is not a PNG image"},
        {"image a huge.png\n", "image \"a\" (2049 x 1) is larger than a texture page of 2048 x 2048"},
    };
    for (const auto& c : cases) {
        try {
            // Parsing and building share the try block, because the bad page is reported with its
            // line and the image errors without one.
            BuildArchive(ParseDescription(c.text, m_dir));
            ADD_FAILURE() << c.text;
        } catch (const WriterError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace

namespace {

// Follows the shader statements into the parsed description, the encoded blob and the archive.
// Attributes, blocks, uniforms and samplers belong to the shader statement above them.
TEST_F(Description_, ShaderStatementsWriteARecordWithItsHeaders)
{
    WriteText("tint.vsh", "#version 330 core\nvoid main() {}\n");
    WriteText("tint.fsh", "#version 330 core\nvoid main() {}\n");
    const Description d = ParseDescription("shader sh_tint tint.vsh tint.fsh\n"
                                           "shaderattribute in_Position POSITION 0\n"
                                           "shaderblock vertex VS 0\n"
                                           "shaderuniform vertex vec3 u_a\n"
                                           "shaderuniform vertex float u_b\n"
                                           "shaderuniform vertex vec2 u_c 2\n"
                                           "shadersampler pixel u_tex 1\n"
                                           "shader empty\n",
                                           m_dir);
    ASSERT_TRUE(d.assets.shaders);
    // The empty shader keeps a slot of its own, so it counts.
    ASSERT_EQ(d.assets.shaders->size(), 2u);
    const ShaderDesc& s = *(*d.assets.shaders)[0];
    EXPECT_EQ(s.attributes, std::vector<std::string>{"in_Position"});
    // std140: the float packs after the vec3, the array's elements take a register each.
    const std::vector<uint8_t> blob = EncodeShaderBlob(*s.vertex);
    ShaderBlob parsed;
    ASSERT_TRUE(ShaderBlob_Parse(blob.data(), blob.size(), &parsed));
    ASSERT_EQ(parsed.uniforms.size(), 3u);
    // The vec3 takes bytes 0 to 11 and the float 12 to 15. The array starts at 16 with 16 bytes an
    // element, so two elements take 32 and the block ends at 48.
    EXPECT_EQ(parsed.uniforms[1].offset, 12u);
    EXPECT_EQ(parsed.uniforms[2].offset, 16u);
    EXPECT_EQ(parsed.uniforms[2].size, 32u);
    EXPECT_EQ(parsed.blocks[0].size, 48u);
    EXPECT_EQ(std::string(parsed.code, parsed.codeSize), "#version 330 core\nvoid main() {}\n");
    const Bytes bytes = BuildArchive(d);
    EXPECT_EQ(ValidationMessage(bytes), "");
    // With no shader above it, a block has nothing to belong to.
    EXPECT_THROW(ParseDescription("shaderblock vertex VS 0\n", m_dir), WriterError);
}

}  // namespace
