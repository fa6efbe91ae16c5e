// The description statements of the scripts, the objects and the code
// entries, read back by the runner's readers through RunnerLoadGame.
#include "Archive_Description.h"
#include "Game_TestSupport.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

// Events name their type, subtype and code unit by number, and objects name their parent by index.
// The empty script, object and code entry hold their slots, so these numbers count them too.
const char kDescription[] = R"(header version 15
script first 0
script empty
script "second one" 2
object obj_parent depth 10 solid 1
event 0 0 1
event 3 2 2
object empty
object obj_child parent 0 visible 0 persistent 1 sprite 4 mask 5
code gml_Script_first
code gml_Object_obj_parent_Create_0
code empty
)";

// Adds nothing to the game-loading fixture; it gives these tests a suite name of their own.
class DescriptionCode : public GameLoadTest {};

// Goes through a real file and the runner's loading steps, so it covers the references between the
// chunks as well as the single fields.
TEST_F(DescriptionCode, ScriptsObjectsAndCodeReachTheReaders)
{
    const Bytes bytes = BuildArchive(ParseDescription(kDescription, "."));
    ASSERT_EQ(ValidationMessage(bytes), "");
    ScratchFolder folder;
    // The path stays in a local string, because LoadGame is given a pointer into it.
    const std::string file = folder.Write("game.win", bytes);
    LoadGame(file.c_str());
    Captured([] {
        // The pre-pass runs over the loaded bytes before LoadGameData builds the scripts and
        // objects that are read below.
        GameData_PrePass(GameData_Base(), GameData_Size());
        EXPECT_TRUE(LoadGameData());
    });

    ASSERT_EQ(Script_Count(), 3);
    EXPECT_STREQ(Script_NameOf(0), "first");
    EXPECT_FALSE(Script_IsValid(1));
    EXPECT_STREQ(Script_NameOf(2), "second one");
    // The index is kept as typed, though code unit 2 is the empty one.
    EXPECT_EQ(Script_Get(2)->codeIndex, 2);

    ASSERT_EQ(g_ObjectCount, 3);
    CObject* parent = Object_FindByIndex(0);
    CObject* child = Object_FindByIndex(2);
    // Both are dereferenced below, so a missing object has to stop the test here.
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(Object_FindByIndex(1), nullptr);
    EXPECT_EQ(parent->depth, 10);
    EXPECT_TRUE(parent->IsSolid());
    // The parent gives no visible key, so this is the default; the child turns it off.
    EXPECT_TRUE(parent->IsVisible());
    EXPECT_FALSE(child->IsVisible());
    EXPECT_TRUE(child->IsPersistent());
    EXPECT_EQ(child->spriteIndex, 4);
    EXPECT_EQ(child->maskIndex, 5);
    // The typed index 0 has become a pointer to the loaded parent.
    EXPECT_EQ(child->parent, parent);
    ASSERT_NE(parent->GetEvent(EVENT_CREATE, 0), nullptr);
    EXPECT_STREQ(parent->GetEvent(EVENT_CREATE, 0)->code->name, "gml_Object_obj_parent_Create_0");
    ASSERT_NE(parent->GetEvent(EVENT_STEP, 2), nullptr);
    // The event exists although its code unit is empty, so only the index is compared, not a name.
    EXPECT_EQ(parent->GetEvent(EVENT_STEP, 2)->codeIndex, 2);
    EXPECT_EQ(CODE_Count(), 3u);
    EXPECT_EQ(CODE_Entry(2), nullptr);
}

// Compares whole messages, unlike a prefix check, so a change of wording has to be made here too.
TEST_F(DescriptionCode, BadStatementsNameTheirLine)
{
    // An unclosed asm is reported at the line that opens it, not at the end of the text. The
    // numbers lie just past a limit: 9223372036854775808 is 2^63, and 4294967296 and 65536 would
    // wrap to 0 in 32 and 16 bits.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"event 0 0 1\n", "line 1: an event needs an object above it"},
        {"object empty\nevent 0 0 1\n", "line 2: an event needs an object above it"},
        {"object obj colour 3\n", "line 1: unknown object key \"colour\""},
        {"object obj depth\n", "line 1: object: a key has no value"},
        {"script only_a_name\n", "line 1: usage: script <name> <code unit>"},
        {"code\n", "line 1: usage: code <name> [locals <n>] [arguments <n>]"},
        {"asm\n", "line 1: asm needs a code entry above it"},
        {"code c\nasm\npush.i 1\n", "line 2: asm is not closed with end"},
        {"code c\nasm\npush.i 1\nfrob.v\nend\n", "line 4: unknown instruction \"frob.v\""},
        // Whole numbers past their operand's range are refused, never wrapped.
        {"code c\nasm\npush.l 9223372036854775808\nend\n", "line 3: \"9223372036854775808\" is out of range"},
        {"code c\nasm\npush.l -9223372036854775809\nend\n", "line 3: \"-9223372036854775809\" is out of range"},
        {"code c\nasm\npush.l 0x10000000000000000\nend\n", "line 3: \"0x10000000000000000\" is out of range"},
        {"code c\nasm\npush.i 4294967296\nend\n", "line 3: \"4294967296\" is out of range"},
        {"code c\nasm\npush.i.e 65536\nend\n", "line 3: \"65536\" is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Parsing alone has to fail; no archive is built for these cases.
            ParseDescription(c.text, ".");
            ADD_FAILURE() << "no error";
        } catch (const WriterError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    // The extremes of 64 bits assemble.
    EXPECT_NO_THROW(ParseDescription("code c\nasm\npush.l -9223372036854775808\npush.l 9223372036854775807\nend\n", "."));
    // An event type outside the table is refused when the archive is built.
    EXPECT_THROW(BuildArchive(ParseDescription("object obj\nevent 14 0 1\n", ".")), WriterError);
}

}  // namespace
