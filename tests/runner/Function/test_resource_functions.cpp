// The resource built-ins called as game code calls them: defaults on bad
// indices, the error texts, files from the bundle and the save area, and
// the parent, script and asset members.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Background/Background_Main.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Exec.h"
#include "Code/Code_Main.h"
#include "Font/Font_Main.h"
#include "Function/Function_Resource.h"
#include "Graphics/Graphics_Image.h"
#include "Object/Object_Def.h"
#include "Path/Path_Main.h"
#include "Room/Room_Def.h"
#include "Room/Room_Run.h"
#include "Run/Run_Stages.h"
#include "Script/Script_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "TimeLine/TimeLine_Main.h"
#include "runner/Code/archive_builder.h"
#include "runner/IO/file_area.h"
#include "runner/Sprite/sprite_fixtures.h"
#include "runner/console_capture.h"

namespace {

// A PNG of width x height opaque red pixels at a full path.
std::string g_pngPath;
// Resolver that ignores the requested name and answers with g_pngPath. This lets WritePng put a
// file at places the engine's own resolver need not allow.
bool PngPath(const char*, char* path, size_t size)
{
    snprintf(path, size, "%s", g_pngPath.c_str());
    return true;
}
// Makes its input with the engine's PNG writer, swapping the save path resolver for just that one
// call. The path needs a parent directory, which is created when absent.
void WritePng(const std::string& path, int32_t width, int32_t height)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    // Sets the first and fourth byte of each RGBA pixel; green and blue stay 0 from the vector's
    // initial fill.
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 255;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    g_pngPath = path;
    const SavePathResolver previous = Image_SetSavePathResolver(PngPath);
    write_png_file("x.png", rgba.data(), width, height, PixelOrder::RGBA);
    // Without this, the saving built-ins under test would also write to g_pngPath.
    Image_SetSavePathResolver(previous);
}

// Gives each test a bundle directory (game), a save directory (save), the registered resource
// built-ins and emptied asset tables. Several tests count on the empty tables, for instance where
// the first sprite is "__newsprite0" and the first path "__newpath0".
class Resources : public FileArea {
protected:
    // Notes texture work as text such as "flush 0" or "prepare 0", so a test can compare what
    // happened and in which order.
    RecordingQuads quads;
    void SetUp() override
    {
        FileArea::SetUp();
        Error_Reset();
        g_ErrorOptions.headless = true;
        Builtin_FreeAll();
        // Layer mode is global, so TearDown switches it off again.
        Header_SetLayerMode(true);
        Function_Resource_Init();
        Object_Init();
        Sprite_Clear();
        Background_Clear();
        Font_Clear();
        Path_Clear();
        TimeLine_Clear();
    }
    void TearDown() override
    {
        // The asset tables are global as well: leftovers would shift the indices and generated
        // names the next test expects.
        Sprite_FreeAll();
        Background_Clear();
        Font_Shutdown();
        Path_Clear();
        TimeLine_Clear();
        Object_FreeAll();
        ObjectLists_Free();
        Room_FreeAll();
        Builtin_FreeAll();
        Header_SetLayerMode(false);
        Error_Reset();
        FileArea::TearDown();
    }
    // The tests search this for a fragment instead of comparing it whole, so text around the
    // message may change freely.
    static std::string LastError() { return Error_GetLastErrorText(); }
};

TEST_F(Resources, MissingAssetsGiveTheDefaults)
{
    // A built-in, how many arguments to pass, and its answer when they all hold the same missing
    // index.
    struct Case {
        const char* name;
        int args;
        double expected;
    };
    // The defaults don't follow one rule. sprite_get_precise and background_get_smooth give -1,
    // while font_get_bold, path_get_closed and object_get_solid give 0. Game code can depend on
    // either, so a change to a shared lookup must keep them apart.
    const Case numbers[] = {
        {"sprite_exists", 1, 0},         {"sprite_get_number", 1, -1},     {"sprite_get_width", 1, -1},
        {"sprite_get_precise", 1, -1},   {"sprite_get_bbox_bottom", 1, -1}, {"sprite_get_speed", 1, -1},
        {"sprite_delete", 1, -1},        {"sprite_duplicate", 1, -1},      {"sprite_replace", 7, -1},
        {"background_exists", 1, 0},     {"background_get_width", 1, -1},  {"background_get_smooth", 1, -1},
        {"font_exists", 1, 0},           {"font_get_size", 1, 0},          {"font_get_bold", 1, 0},
        {"font_get_first", 1, -1},       {"font_get_last", 1, -1},         {"path_exists", 1, 0},
        {"path_get_length", 1, -1},      {"path_get_time", 2, -1},         {"path_get_closed", 1, 0},
        {"path_get_point_x", 2, -1},     {"timeline_exists", 1, 0},        {"timeline_size", 1, -1},
        {"timeline_max_moment", 1, -1},  {"object_exists", 1, 0},          {"object_get_sprite", 1, -1},
        {"object_get_solid", 1, 0},      {"object_get_physics", 1, 0},     {"object_is_ancestor", 2, 0},
        {"room_exists", 1, 0},           {"room_get_camera", 2, -1},       {"sound_exists", 1, 0},
        {"sound_get_kind", 1, -1},       {"sound_get_preload", 1, 0},      {"script_exists", 1, 0},
    };
    // The tables are empty, so 0 is as missing as 7; -1 covers the negative side.
    for (int32_t index : {-1, 0, 7}) {
        for (const Case& c : numbers) {
            // The index is repeated for each argument: sprite_replace gets seven copies and must
            // still answer -1.
            std::vector<Val> args(static_cast<size_t>(c.args), Real(index));
            EXPECT_EQ(N(c.name, args), c.expected) << c.name << "(" << index << ")";
        }
        for (const char* name : {"sprite_get_name", "background_name", "font_get_name", "path_name", "timeline_name",
                                 "object_get_name", "room_name", "sound_name", "script_name"})
            EXPECT_EQ(S(name, {Real(index)}), "<undefined>") << name;
        // The font's face name has a default of its own, unlike the "<undefined>" of the name
        // functions above.
        EXPECT_EQ(S("font_get_fontname", {Real(index)}), "");
    }
    // A deleted slot reads as missing too.
    const int32_t s = Sprite_CreateEmpty();
    // Deleting answers 1 for a sprite that exists. Afterwards the index gives the same -1 and
    // "<undefined>" as one that was never used.
    EXPECT_EQ(N("sprite_delete", {Real(s)}), 1.0);
    EXPECT_EQ(N("sprite_get_width", {Real(s)}), -1.0);
    EXPECT_EQ(S("sprite_get_name", {Real(s)}), "<undefined>");
    // room_get_viewport of a missing view: five zeros.
    Val v = Call("room_get_viewport", {Real(0), Real(8)});
    // pArr is only meaningful when the value is an array, so a wrong kind has to end the test
    // before the reads below.
    ASSERT_EQ(v.v.Kind(), VALUE_ARRAY);
    ASSERT_EQ(v.v.pArr->rows[0].length, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v.v.pArr->rows[0].items[i].val, 0.0);
}

TEST_F(Resources, SpritesFromFiles)
{
    WritePng(game + "/art/strip.png", 12, 4);
    WriteGame("notes.png", "not an image");
    // Three frames cut from a strip 12 pixels wide make each frame 12 / 3 = 4 wide. The last two
    // arguments are the origin, so xoffset is 1.
    const double index = N("sprite_add", {Str("art/strip.png"), Real(3), Real(1), Real(0), Real(1), Real(2)});
    ASSERT_GE(index, 0);
    EXPECT_EQ(N("sprite_get_number", {Real(index)}), 3);
    EXPECT_EQ(N("sprite_get_width", {Real(index)}), 4);
    EXPECT_EQ(N("sprite_get_xoffset", {Real(index)}), 1);
    // The 6-argument form never sets precise.
    EXPECT_EQ(N("sprite_get_precise", {Real(index)}), 0);
    // A file no decoder takes and a missing file leave nothing behind.
    const int32_t count = Sprite_GetCount();
    // notes.png is present but holds text, so it fails in decoding; gone.png fails earlier,
    // because there is no such file. Both must end the same way.
    EXPECT_EQ(N("sprite_add", {Str("notes.png"), Real(1), Real(0), Real(0), Real(0), Real(0)}), -1);
    EXPECT_EQ(N("sprite_add", {Str("gone.png"), Real(1), Real(0), Real(0), Real(0), Real(0)}), -1);
    EXPECT_EQ(Sprite_GetCount(), count);
    // New sprites are named "__newsprite" plus their index, so this looks for the name that a
    // failed add would have left behind.
    EXPECT_EQ(Sprite_Find(("__newsprite" + std::to_string(count)).c_str()), -1);
    // The bundle's file wins over one dropped into the save area.
    WritePng(save + "/art/strip.png", 40, 40);
    // Loaded as one frame, the width tells the files apart: 12 is the bundle's strip, 40 would be
    // the copy in the save area.
    const double again = N("sprite_add", {Str("art/strip.png"), Real(1), Real(0), Real(0), Real(0), Real(0)});
    EXPECT_EQ(N("sprite_get_width", {Real(again)}), 12);
}

TEST_F(Resources, SavingStaysInTheSaveArea)
{
    WritePng(game + "/dot.png", 2, 2);
    const double s = N("sprite_add", {Str("dot.png"), Real(1), Real(0), Real(0), Real(0), Real(0)});
    ASSERT_GE(s, 0);
    Call("sprite_save", {Real(s), Real(0), Str("frames/one.png")});
    EXPECT_NE(ReadSave("frames/one.png"), "<none>");
    // Two ways out of the save area, a climb with ".." and an absolute path. Neither may leave a
    // file at the place it names.
    Call("sprite_save", {Real(s), Real(0), Str("../escaped.png")});
    Call("sprite_save", {Real(s), Real(0), Str((root + "/absolute.png").c_str())});
    // One step up from the save area is root + "/xdg", where the first of the two would have
    // landed.
    EXPECT_FALSE(std::filesystem::exists(root + "/xdg/escaped.png"));
    EXPECT_FALSE(std::filesystem::exists(root + "/absolute.png"));
    Call("sprite_save_strip", {Real(s), Str("strip.png")});
    EXPECT_NE(ReadSave("strip.png"), "<none>");
    const double b = N("background_create_colour", {Real(4), Real(2), Real(0xFF)});
    Call("background_save", {Real(b), Str("../bg.png")});
    EXPECT_FALSE(std::filesystem::exists(root + "/xdg/bg.png"));
    // The same background saves under a plain name, so the refusal above came from the path and
    // not from the image.
    Call("background_save", {Real(b), Str("bg.png")});
    EXPECT_NE(ReadSave("bg.png"), "<none>");
    // b was the last background created, so b + 1 names none and the call has to raise the error.
    Call("background_save", {Real(b + 1), Str("bg.png")});
    EXPECT_NE(LastError().find("Trying to save non-existing background bitmap."), std::string::npos);
}

TEST_F(Resources, PrefetchAndFlush)
{
    ConsoleCapture capture;
    // A missing sprite still gives 0 here; only the console line tells that nothing was fetched.
    EXPECT_EQ(N("sprite_prefetch", {Real(3)}), 0);
    EXPECT_NE(capture.Text().find("sprite_prefetch: Sprite id 3 not found\n"), std::string::npos);
    const int32_t s = Sprite_CreateEmpty();
    TBitmap* b = BitmapOf({"XX", "XX"});
    Sprite_Get(s)->CreateFromBitmap(b, false, false, false, false, 0, 0, true);
    // CreateFromBitmap leaves the bitmap with the caller, so it is freed here, and the sprite must
    // not depend on it afterwards.
    Mem_Delete(b);
    // Creating the sprite may have recorded texture events of its own; clearing them leaves only
    // those of the flush.
    quads.events.clear();
    EXPECT_EQ(N("sprite_flush", {Real(s)}), 0);
    EXPECT_EQ(quads.events, (std::vector<std::string>{"flush 0"}));

    // The array forms: one row of sprite indices.
    Val list;
    RValue_SetNewArray(list.p());
    // Rows have to exist before rows[0] is touched, and the row needs its length before items are
    // written.
    CSharedArray_EnsureRows(list.v.pArr, 1);
    CSharedArray_EnsureRowLength(&list.v.pArr->rows[0], 3);
    // One usable index, one value of the wrong type and one index without a sprite, to show that
    // bad entries are skipped one by one.
    RValue_SetReal(&list.v.pArr->rows[0].items[0], s);
    RValue_SetString(&list.v.pArr->rows[0].items[1], "text");
    RValue_SetReal(&list.v.pArr->rows[0].items[2], 9);
    quads.events.clear();
    // The result is 0 despite two bad entries, and the only event is for the good sprite. The
    // messages name the position for a wrong type (entry 1) but the value for a missing sprite (id
    // 9).
    EXPECT_EQ(N("sprite_prefetch_multi", {list}), 0);
    EXPECT_EQ(quads.events, (std::vector<std::string>{"prepare 0"}));
    const std::string text = capture.Text();
    EXPECT_NE(text.find("sprite_prefetch_multi: array entry 1 has wrong type\n"), std::string::npos);
    EXPECT_NE(text.find("sprite_prefetch_multi: Sprite id 9 not found\n"), std::string::npos);
    // A second row makes the whole array invalid: the call gives -1 instead of reading the first
    // row.
    CSharedArray_EnsureRows(list.v.pArr, 2);
    EXPECT_EQ(N("sprite_prefetch_multi", {list}), -1);
    EXPECT_NE(capture.Text().find("sprite_prefetch_multi: array parameter invalid\n"), std::string::npos);
    // A plain number isn't taken as a list of one sprite; it is refused with -1.
    EXPECT_EQ(N("sprite_flush_multi", {Real(2)}), -1);
    EXPECT_NE(capture.Text().find("sprite_flush_multi: parameter should be array of sprite indices\n"),
              std::string::npos);

    // background_flush lets the texture go; background_prefetch makes it current.
    const double bg = N("background_create_colour", {Real(2), Real(2), Real(0)});
    quads.events.clear();
    EXPECT_EQ(N("background_flush", {Real(bg)}), 0);
    EXPECT_EQ(N("background_prefetch", {Real(bg)}), 0);
    // The texture number isn't known beforehand, so the expected events are built from the page
    // the background really uses.
    const int32_t texture = Background_Get(static_cast<int32_t>(bg))->GetTexture().entry->texturePage;
    EXPECT_EQ(quads.events, (std::vector<std::string>{"flush " + std::to_string(texture),
                                                      "prepare " + std::to_string(texture)}));
}

TEST_F(Resources, Backgrounds)
{
    WriteGame("notes.png", "not an image");
    const int32_t before = Background_Count();
    // As with sprites, an undecodable file and a missing one both give -1, and the count must not
    // grow.
    EXPECT_EQ(N("background_add", {Str("notes.png"), Real(0), Real(0)}), -1);
    EXPECT_EQ(N("background_add", {Str("gone.png"), Real(0), Real(0)}), -1);
    EXPECT_EQ(Background_Count(), before);
    const double g = N("background_create_gradient", {Real(8), Real(2), Real(0), Real(0xFFFFFF), Real(0)});
    EXPECT_EQ(Background_Count(), before + 1);
    EXPECT_EQ(N("background_get_width", {Real(g)}), 8);
    // The grab yields nothing, yet a background is still added at the next index, g + 1, so the
    // result alone doesn't show that the image is empty.
    EXPECT_EQ(N("background_create_from_screen", {Real(0), Real(0), Real(4), Real(4), Real(0)}), g + 1);
    EXPECT_EQ(N("background_get_width", {Real(g + 1)}), 0);  // nothing grabbed: an empty background
    // Only g and g + 1 were created here, so g + 5 is past the end. Deleting it gives 0 and an
    // error, not -1.
    EXPECT_EQ(N("background_delete", {Real(g + 5)}), 0);
    EXPECT_NE(LastError().find("Trying to delete non-existing background."), std::string::npos);
    EXPECT_EQ(N("background_duplicate", {Real(g + 5)}), -1);
    const double d = N("background_duplicate", {Real(g)});
    EXPECT_EQ(N("background_get_width", {Real(d)}), 8);
    // The source is deleted after it was copied, and the copy must survive that.
    EXPECT_EQ(N("background_delete", {Real(g)}), 1);
    EXPECT_EQ(N("background_exists", {Real(g)}), 0);
    EXPECT_EQ(N("background_exists", {Real(d)}), 1);
}

TEST_F(Resources, PathsAndTimeLines)
{
    const double p = N("path_add");
    // The three points form a corner: 100 to the right, then 100 along y, 200 in all. With the
    // path open, no third stretch leads back to the start.
    Call("path_add_point", {Real(p), Real(0), Real(0), Real(100)});
    Call("path_add_point", {Real(p), Real(100), Real(0), Real(100)});
    Call("path_add_point", {Real(p), Real(100), Real(100), Real(100)});
    Call("path_set_closed", {Real(p), Real(0)});
    // The path exists but point 99 doesn't. The speed then defaults to 1 and the coordinate to 0,
    // unlike the -1 that path_get_point_x gives for a missing path.
    EXPECT_EQ(N("path_get_point_speed", {Real(p), Real(99)}), 1);
    EXPECT_EQ(N("path_get_point_x", {Real(p), Real(99)}), 0);
    EXPECT_EQ(N("path_get_time", {Real(p), Real(0.5)}), 100);
    // A quarter of the length is 0.25 * 200 = 50, which lies on the first stretch, so x is 50.
    EXPECT_EQ(N("path_get_x", {Real(p), Real(0.25)}), 50);
    // A missing path duplicates to -1, never an index another path holds.
    EXPECT_EQ(N("path_duplicate", {Real(-1)}), -1);
    EXPECT_NE(LastError().find("Trying to duplicate non-existing path."), std::string::npos);
    Call("path_append", {Real(p), Real(-1)});
    EXPECT_NE(LastError().find("Appending a non-existing path."), std::string::npos);
    // The failed append must leave the path as it was, with its three points.
    EXPECT_EQ(N("path_get_number", {Real(p)}), 3);
    {
        ConsoleCapture capture;
        // Assigning a path to itself has to be refused, as clearing the target first would also
        // clear the source. Two messages reach the console, one for the cause and one for the
        // failed call.
        Call("path_assign", {Real(p), Real(p)});
        const std::string text = capture.Text();
        EXPECT_NE(text.find("ERROR: Can not assign a path to itself!"), std::string::npos) << text;
        EXPECT_NE(text.find("Error assigning a path."), std::string::npos) << text;
    }

    // Declarators in one declaration are initialised from left to right, so b is the middle
    // timeline, which the deletion below needs.
    const double a = N("timeline_add"), b = N("timeline_add"), c = N("timeline_add");
    Call("timeline_moment_add_script", {Real(c), Real(20), Real(3)});
    // A second script at the same moment replaces the first: the size stays 1 and the moment's
    // script becomes 4.
    Call("timeline_moment_add_script", {Real(c), Real(20), Real(4)});
    EXPECT_EQ(N("timeline_size", {Real(c)}), 1);
    EXPECT_EQ(TimeLine_Get(static_cast<int32_t>(c))->GetMomentAction(0).script, 4);
    EXPECT_EQ(N("timeline_max_moment", {Real(c)}), 20);
    // An existing timeline without moments gives 0; -1 is kept for a missing one.
    EXPECT_EQ(N("timeline_max_moment", {Real(a)}), 0);
    // Deleting one in the middle leaves a hole: the others keep their indices.
    EXPECT_EQ(N("timeline_delete", {Real(b)}), 1);
    EXPECT_EQ(N("timeline_exists", {Real(b)}), 0);
    EXPECT_EQ(N("timeline_size", {Real(c)}), 1);
    // The hole left by b counts as missing, so a second delete gives 0 and raises the error.
    EXPECT_EQ(N("timeline_delete", {Real(b)}), 0);
    EXPECT_NE(LastError().find("Trying to delete non-existing timeline."), std::string::npos);
}

TEST_F(Resources, ParentsAndAncestors)
{
    // The next calls build the chain c to b to a, so c is the grandchild of a.
    const double a = N("object_add"), b = N("object_add"), c = N("object_add");
    Call("object_set_parent", {Real(b), Real(a)});
    Call("object_set_parent", {Real(c), Real(b)});
    EXPECT_EQ(N("object_is_ancestor", {Real(c), Real(a)}), 1);
    // An object isn't its own ancestor.
    EXPECT_EQ(N("object_is_ancestor", {Real(a), Real(a)}), 0);
    // A grandchild sees its grandparent's link go and come back.
    const CObject* grandchild = Object_FindByIndex(static_cast<int32_t>(c));
    // InheritsFrom is asked on the object itself, while the calls below change only b's parent. A
    // change to b therefore has to reach objects further down, which the calls never name.
    EXPECT_TRUE(grandchild->InheritsFrom(static_cast<int32_t>(a)));
    Call("object_set_parent", {Real(b), Real(-1)});
    EXPECT_FALSE(grandchild->InheritsFrom(static_cast<int32_t>(a)));
    EXPECT_TRUE(grandchild->InheritsFrom(static_cast<int32_t>(b)));
    Call("object_set_parent", {Real(b), Real(a)});
    EXPECT_TRUE(grandchild->InheritsFrom(static_cast<int32_t>(a)));
    // A cycle is refused.
    Call("object_set_parent", {Real(a), Real(c)});
    EXPECT_NE(LastError().find("Creating a cycle in the parent relation."), std::string::npos);
    EXPECT_EQ(N("object_get_parent", {Real(a)}), -1);
    Call("object_set_parent", {Real(a), Real(50)});
    EXPECT_NE(LastError().find("Setting a non-existing parent."), std::string::npos);
    // A negative parent takes the parent away, link included.
    Call("object_set_parent", {Real(c), Real(-5)});
    EXPECT_EQ(N("object_get_parent", {Real(c)}), -1);
    EXPECT_EQ(Object_FindByIndex(static_cast<int32_t>(c))->parent, nullptr);
    EXPECT_EQ(N("object_is_ancestor", {Real(c), Real(a)}), 0);
    // A loop in archive data still ends the walk.
    Object_FindByIndex(static_cast<int32_t>(a))->parentIndex = static_cast<int32_t>(b);
    // parentIndex was written directly, past the check in object_set_parent, so a and b now point
    // at each other. c isn't in that loop, so the walk can't end by finding it and must stop by
    // itself with 0.
    EXPECT_EQ(N("object_is_ancestor", {Real(a), Real(c)}), 0);
    EXPECT_EQ(N("object_delete", {Real(40)}), 0);
    EXPECT_NE(LastError().find("Trying to delete non-existing object."), std::string::npos);
}

TEST_F(Resources, AssetTypesInTheirOrder)
{
    const int32_t s = Sprite_CreateEmpty();
    Constant_SetAssetLookup(CONSTANT_ASSET_SPRITE, Sprite_Find);
    // Claims the sprite's name for a room too, so that one name fits two kinds and the order of
    // the lookups decides.
    Constant_SetAssetLookup(CONSTANT_ASSET_ROOM, [](const char* name) { return strcmp(name, "__newsprite0") == 0 ? 0 : -1; });
    Constant_SetAssetLookup(CONSTANT_ASSET_PATH, Path_Find);
    EXPECT_EQ(N("asset_get_type", {Str("__newsprite0")}), 1);  // the sprite before the room
    EXPECT_EQ(N("asset_get_index", {Str("__newsprite0")}), s);
    N("path_add");
    // The first path added to the empty table is named "__newpath0", and its type is 5.
    EXPECT_EQ(N("asset_get_type", {Str("__newpath0")}), 5);
    EXPECT_EQ(N("asset_get_type", {Str("nothing")}), -1);
    EXPECT_EQ(N("asset_get_index", {Str("nothing")}), -1);
    // The lookups are global and TearDown makes no call to reset them, so each kind is cleared
    // here.
    for (int k = 0; k < CONSTANT_ASSET_KIND_COUNT; ++k) Constant_SetAssetLookup(static_cast<ConstantAssetKind>(k), nullptr);
}

TEST_F(Resources, RoomDefinitions)
{
    const double r = N("room_add");
    const double first = N("room_instance_add", {Real(r), Real(10), Real(20), Real(0)});
    // Two identical instances are both kept, and their ids follow each other.
    EXPECT_EQ(N("room_instance_add", {Real(r), Real(10), Real(20), Real(0)}), first + 1);
    // No background exists yet, so index 0 is refused: -1 comes back in place of a tile id.
    EXPECT_EQ(N("room_tile_add", {Real(r), Real(0), Real(0), Real(0), Real(4), Real(4), Real(0), Real(0), Real(0)}), -1);
    EXPECT_NE(LastError().find("Background does not exist."), std::string::npos);
    const double bg = N("background_create_colour", {Real(4), Real(4), Real(0)});
    // Alphas outside 0 to 1 are clamped, not wrapped: 2.0 is stored as 255 and -1.0 as 0.
    for (double alpha : {2.0, -1.0}) {
        const double id = N("room_tile_add_ext", {Real(r), Real(bg), Real(0), Real(0), Real(4), Real(4), Real(0), Real(0),
                                                  Real(0), Real(1), Real(1), Real(alpha)});
        EXPECT_GE(id, 0);
        const CRoom* room = Room_FindByIndex(static_cast<int32_t>(r));
        // A new tile goes to the end of the block, so the last record is the one just added. It is
        // raw archive bytes, with alpha in the top byte of the colour.
        const uint8_t* tile = room->tileBlock->records[room->tileBlock->count - 1];
        EXPECT_EQ(Archive_U32(tile + RoomTileRecord::kColour) >> 24, alpha > 1 ? 255u : 0u);
    }
    // The second argument picks the slot, 3; the third is its visibility, the fifth the background
    // and the last the alpha.
    Call("room_set_background", {Real(r), Real(3), Real(1), Real(0), Real(bg), Real(5), Real(6), Real(1), Real(0),
                                 Real(2), Real(0), Real(0.5)});
    const RoomBackgroundSlot& slot = Room_FindByIndex(static_cast<int32_t>(r))->backgrounds[3];
    EXPECT_TRUE(slot.visible);
    EXPECT_EQ(slot.index, bg);
    EXPECT_EQ(slot.xscale, 1.0f);
    EXPECT_EQ(slot.alpha, 0.5f);
    EXPECT_EQ(N("room_duplicate", {Real(99)}), -1);
    // The copy gets a new index above the original's, whereas duplicating a missing room gives -1.
    EXPECT_GT(N("room_duplicate", {Real(r)}), r);
}

TEST_F(Resources, FontsFromFontFiles)
{
    const char* kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The face belongs to the system and may not be installed, in which case the test is skipped,
    // not failed.
    if (!std::filesystem::exists(kFace)) GTEST_SKIP() << "no " << kFace;
    std::filesystem::copy_file(kFace, game + "/sans.ttf");
    ConsoleCapture capture;
    // The range 32 to 127 doesn't limit the font: the glyph count below is over 1000, not 96.
    const double f = N("font_add", {Str("sans.ttf"), Real(16), Real(0), Real(0), Real(32), Real(127)});
    ASSERT_GE(f, 0);
    CFontZR* font = Font_Get(static_cast<int32_t>(f));
    EXPECT_EQ(N("font_get_size", {Real(f)}), 16);
    EXPECT_EQ(S("font_get_fontname", {Real(f)}), "sans.ttf");
    EXPECT_GT(font->GlyphCount(), 1000);  // every character of the face
    EXPECT_GE(font->LineHeight(), 16);
    // Metrics by property: the sizes FreeType gives differ between versions.
    const GlyphRecord* i = font->FindGlyph('i');
    const GlyphRecord* w = font->FindGlyph('W');
    const GlyphRecord* space = font->FindGlyph(' ');
    // The lookups can give null, so this has to hold before the metrics are read.
    ASSERT_TRUE(i && w && space);
    EXPECT_GT(w->shift, i->shift);
    EXPECT_GT(w->width, i->width);
    // A space has no pixels to draw but still moves the pen, so its width is 0 while its shift
    // isn't.
    EXPECT_EQ(space->width, 0);
    EXPECT_GT(space->shift, 0);
    EXPECT_LE(w->height, font->LineHeight() + 2);
    EXPECT_NE(w->x, kGlyphNotCached);  // rasterised when looked up
    // A missing file makes a font that draws nothing.
    const double missing = N("font_add", {Str("absent.ttf"), Real(16), Real(0), Real(0), Real(32), Real(127)});
    // Unlike sprite_add, which gives -1 for a missing file, font_add still returns a usable index;
    // the console line is the sign of failure.
    EXPECT_GE(missing, 0);
    EXPECT_EQ(Font_Get(static_cast<int32_t>(missing))->GlyphCount(), 0);
    EXPECT_NE(capture.Text().find("FreeType :: unable to find font file absent.ttf\n"), std::string::npos);
}

// ---- script_execute ---------------------------------------------------------------------

int g_seenCount = -1;
// Script body that reports two counts: the one the engine holds during the call goes to
// g_seenCount, the one passed as argc becomes the result. The test needs both to agree.
RValue* ksl_Script_count(CInstance*, CInstance*, RValue* result, int argc, RValue**)
{
    g_seenCount = Script_ArgumentCount();
    RValue_SetReal(result, argc);
    return result;
}
// The compiled name is "ksl_Script_" followed by the script's name in the archive, here "count".
const COMPILED_CODE_ENTRY g_table[] = {{"ksl_Script_count", ksl_Script_count}};

TEST_F(Resources, ScriptExecutePassesAtMostFifteenArguments)
{
    COMPILED_CODE_LINK link = {};
    link.codeCount = 1;
    link.code = g_table;
    Code_InstallLink(&link);
    ArchiveBuilder a;
    const uint32_t name = a.String("count");
    const uint32_t body = a.Here();
    // A list of one slot, patched to point at the entry that follows it: the offset of the name,
    // then a zero.
    const uint32_t slots = a.List(1);
    a.Patch32(slots, a.Here());
    a.U32(name);
    a.U32(0);
    // The name lies before body, so the loader gets the whole archive as well as the part that
    // starts at the list.
    ASSERT_TRUE(Script_Load(a.At(body), a.Size() - body, a.Data(), a.Size()));
    ASSERT_TRUE(Script_Prepare(nullptr));

    std::vector<Val> args = {Real(0)};
    // With the script index in front this makes 21 arguments. Of the 20 meant for the script only
    // the first 15 arrive.
    for (int i = 0; i < 20; ++i) args.push_back(Real(i));
    EXPECT_EQ(N("script_execute", args), 15);
    EXPECT_EQ(g_seenCount, 15);
    // Once the call is over the count is back to 0, so it doesn't leak out of the script.
    EXPECT_EQ(Script_ArgumentCount(), 0);
    // The script index isn't counted, so two arguments to script_execute are one for the script.
    EXPECT_EQ(N("script_execute", {Real(0), Str("one")}), 1);

    // Without arguments, and with a script that does not exist: an error,
    // nothing run.
    g_seenCount = -1;
    // g_seenCount was set back to -1 first, so a run of the script, even with no arguments, would
    // show in it.
    Call("script_execute");
    EXPECT_NE(LastError().find("Trying to execute non-existing script."), std::string::npos);
    Call("script_execute", {Real(5)});
    EXPECT_EQ(g_seenCount, -1);
    Script_FreeAll();
    Code_FreeAll();
    // link is a local variable, so it is uninstalled before the function returns.
    Code_InstallLink(nullptr);
}

}  // namespace
