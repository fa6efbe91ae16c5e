// The resource family as registered: every name in its order with its
// argument count and flag byte, in layer mode and outside it, held against
// the family's table as the system defines it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Code/Code_Function.h"
#include "Function/Function_Resource.h"

namespace {

// Checks that the resource built-ins register exactly as tabulated, once with layer mode on and
// once with it off. Table() holds one ordered list for both settings, and a Mode on a row limits
// it to one of them. CheckRegistry empties the registry, registers the family under the wanted
// setting, filters the table by the same setting and compares the two index by index. The registry
// and the layer setting are process-wide, so the setting is put back and the registry emptied
// around the check.
enum Mode { ALL, V2, NOT_V2 };

// One registration as it should appear. The position of a row in Table() matters as much as its
// fields, since rows are compared with the registry by index.
struct Expected {
    const char* name;
    // May be negative: script_execute is registered with -1 where the other rows give a count of
    // zero or more.
    int argc;
    int flag;
    // Defaults to ALL, so only the rows that depend on layer mode spell it out: seven are marked
    // V2 and three NOT_V2, which makes the registry four entries longer in layer mode.
    Mode mode = ALL;
};

// Flag 1: the name, existence and property queries and the few others the
// family marks; 0 for every other row.
const std::vector<Expected>& Table()
{
    // Built once and kept for the whole run. CheckRegistry stores the addresses of these rows, so
    // the vector must neither be returned by value nor changed after it is built.
    static const std::vector<Expected> rows = {
        // sprites
        {"sprite_name", 1, 1}, {"sprite_get_name", 1, 1}, {"sprite_exists", 1, 1}, {"sprite_get_number", 1, 1},
        {"sprite_get_width", 1, 1}, {"sprite_get_height", 1, 1}, {"sprite_get_transparent", 1, 1},
        {"sprite_get_smooth", 1, 1}, {"sprite_get_preload", 1, 1}, {"sprite_get_precise", 1, 1},
        {"sprite_get_xoffset", 1, 1}, {"sprite_get_yoffset", 1, 1}, {"sprite_get_bbox_mode", 1, 1},
        {"sprite_get_bbox_left", 1, 1}, {"sprite_get_bbox_right", 1, 1}, {"sprite_get_bbox_top", 1, 1},
        {"sprite_get_bbox_bottom", 1, 1}, {"sprite_collision_mask", 9, 1}, {"sprite_set_cache_size", 2, 1},
        {"sprite_set_cache_size_ext", 3, 1}, {"font_set_cache_size", 2, 1}, {"sprite_get_tpe", 2, 1},
        {"sprite_set_offset", 3, 0}, {"sprite_set_bbox_mode", 2, 0}, {"sprite_set_bbox", 5, 0},
        {"sprite_set_precise", 2, 0}, {"sprite_set_alpha_from_sprite", 2, 0}, {"sprite_add", 6, 0},
        {"sprite_create_from_screen", 8, 0}, {"sprite_add_from_screen", 7, 0}, {"sprite_create_from_surface", 9, 0},
        {"sprite_add_from_surface", 8, 0}, {"sprite_replace", 7, 0}, {"sprite_add_sprite", 1, 0},
        {"sprite_replace_sprite", 2, 0}, {"sprite_save_strip", 2, 0}, {"sprite_delete", 1, 0},
        {"sprite_duplicate", 1, 0}, {"sprite_assign", 2, 0}, {"sprite_merge", 2, 0}, {"sprite_save", 3, 0},
        {"sprite_prefetch", 1, 0}, {"sprite_flush", 1, 0}, {"sprite_prefetch_multi", 1, 0},
        {"sprite_flush_multi", 1, 0}, {"sprite_set_speed", 3, 0, V2}, {"sprite_get_speed_type", 1, 0, V2},
        {"sprite_get_speed", 1, 0, V2},
        // backgrounds
        {"background_name", 1, 1}, {"background_get_name", 1, 1}, {"background_exists", 1, 1},
        {"background_get_width", 1, 1}, {"background_get_height", 1, 1}, {"background_get_transparent", 1, 1},
        {"background_get_smooth", 1, 1}, {"background_get_preload", 1, 1},
        {"background_set_alpha_from_background", 2, 0}, {"background_create_color", 3, 0},
        {"background_create_colour", 3, 0}, {"background_replace", 4, 0}, {"background_create_from_screen", 6, 0},
        {"background_create_from_surface", 7, 0}, {"background_create_gradient", 5, 0}, {"background_add", 3, 0},
        {"background_add_background", 1, 0}, {"background_replace_background", 2, 0}, {"background_delete", 1, 0},
        {"background_duplicate", 1, 0}, {"background_assign", 2, 0}, {"background_save", 2, 0},
        {"background_prefetch", 1, 0}, {"background_flush", 1, 0}, {"background_prefetch_multi", 1, 0},
        {"background_flush_multi", 1, 0},
        // sounds
        {"sound_name", 1, 1}, {"sound_get_name", 1, 1}, {"sound_exists", 1, 1}, {"sound_get_kind", 1, 1},
        {"sound_get_preload", 1, 1}, {"sound_discard", 1, 1}, {"sound_restore", 1, 1}, {"sound_add", 3, 0},
        {"sound_replace", 4, 0}, {"sound_delete", 1, 0}, {"audio_delete", 1, 0},
        // fonts
        {"font_name", 1, 1}, {"font_get_name", 1, 1}, {"font_exists", 1, 1}, {"font_get_fontname", 1, 1},
        {"font_get_size", 1, 1}, {"font_get_bold", 1, 1}, {"font_get_italic", 1, 1}, {"font_get_first", 1, 1},
        {"font_get_last", 1, 1}, {"font_add", 6, 0}, {"font_replace", 7, 0}, {"font_add_sprite", 4, 0},
        {"font_add_sprite_ext", 4, 0}, {"font_replace_sprite", 5, 0}, {"font_replace_sprite_ext", 5, 0},
        {"font_delete", 1, 0},
        // scripts
        {"script_name", 1, 1}, {"script_get_name", 1, 1}, {"script_exists", 1, 1}, {"script_get_text", 1, 1},
        {"script_execute", -1, 1},
        // paths
        {"path_name", 1, 1}, {"path_get_name", 1, 1}, {"path_exists", 1, 1}, {"path_get_length", 1, 1},
        {"path_get_time", 2, 1}, {"path_get_kind", 1, 1}, {"path_get_closed", 1, 1}, {"path_get_precision", 1, 1},
        {"path_get_number", 1, 1}, {"path_get_point_x", 2, 1}, {"path_get_point_y", 2, 1},
        {"path_get_point_speed", 2, 1}, {"path_get_x", 2, 1}, {"path_get_y", 2, 1}, {"path_get_speed", 2, 1},
        {"path_set_kind", 2, 0}, {"path_set_closed", 2, 0}, {"path_set_precision", 2, 0}, {"path_add", 0, 0},
        {"path_duplicate", 1, 0}, {"path_assign", 2, 0}, {"path_append", 2, 0}, {"path_delete", 1, 0},
        {"path_add_point", 4, 0}, {"path_insert_point", 5, 0}, {"path_change_point", 5, 0},
        {"path_delete_point", 2, 0}, {"path_clear_points", 1, 0}, {"path_reverse", 1, 0}, {"path_mirror", 1, 0},
        {"path_flip", 1, 0}, {"path_rotate", 2, 0}, {"path_rescale", 3, 0}, {"path_shift", 3, 0},
        // time lines
        {"timeline_name", 1, 1}, {"timeline_get_name", 1, 1}, {"timeline_exists", 1, 1}, {"timeline_add", 0, 0},
        {"timeline_delete", 1, 0}, {"timeline_moment_clear", 2, 0}, {"timeline_clear", 1, 0},
        {"timeline_moment_add", 3, 0}, {"timeline_moment_add_script", 3, 0}, {"timeline_size", 1, 0},
        {"timeline_max_moment", 1, 0},
        // objects
        {"object_name", 1, 1}, {"object_get_name", 1, 1}, {"object_exists", 1, 1}, {"object_get_sprite", 1, 1},
        {"object_get_solid", 1, 1}, {"object_get_visible", 1, 1}, {"object_get_persistent", 1, 1},
        {"object_get_depth", 1, 1, NOT_V2}, {"object_set_depth", 2, 0, NOT_V2}, {"object_get_mask", 1, 1},
        {"object_get_parent", 1, 1}, {"object_get_physics", 1, 1}, {"object_is_ancestor", 2, 1},
        {"object_set_sprite", 2, 0}, {"object_set_mask", 2, 0}, {"object_set_solid", 2, 0},
        {"object_set_visible", 2, 0}, {"object_set_persistent", 2, 0}, {"object_set_collisions", 2, 0},
        {"object_set_parent", 2, 0}, {"object_add", 0, 0}, {"object_delete", 1, 0}, {"object_event_clear", 3, 0},
        {"object_event_add", 4, 0},
        // rooms
        {"room_name", 1, 1}, {"room_get_name", 1, 1}, {"room_exists", 1, 1}, {"room_set_width", 2, 0},
        {"room_set_height", 2, 0}, {"room_set_caption", 2, 0}, {"room_set_persistent", 2, 0},
        {"room_set_code", 2, 0}, {"room_set_background_color", 3, 0}, {"room_set_background_colour", 3, 0},
        {"room_set_background", 12, 0}, {"room_set_view", 16, 0, NOT_V2}, {"room_set_viewport", 7, 0, V2},
        {"room_get_viewport", 2, 0, V2}, {"room_set_view_enabled", 2, 0}, {"room_add", 0, 0},
        {"room_duplicate", 1, 0}, {"room_assign", 2, 0}, {"room_instance_add", 4, 0},
        {"room_instance_clear", 1, 0}, {"room_tile_add", 9, 0}, {"room_tile_add_ext", 12, 0},
        {"room_tile_clear", 1, 0}, {"room_get_camera", 2, 0, V2}, {"room_set_camera", 3, 0, V2},
        // assets
        {"asset_get_index", 1, 0}, {"asset_get_type", 1, 0},
    };
    return rows;
}

// Runs the whole comparison for one setting. The ASSERT lines return from this function at the
// first failure, while the EXPECT lines go on and report each row that differs.
void CheckRegistry(bool layerMode)
{
    // Entries left by an earlier test would shift the indices and spoil the count, so registration
    // has to start from an empty registry.
    Builtin_FreeAll();
    const bool saved = Header_LayerMode();
    // Has to come before the Init call, because the set of names registered depends on the setting
    // in force at that moment.
    Header_SetLayerMode(layerMode);
    Function_Resource_Init();
    // Restored right after registration and before the first ASSERT, so a failing check can't
    // leave the wrong layer mode behind for later tests.
    Header_SetLayerMode(saved);
    std::vector<const Expected*> expected;
    // With layerMode true, a V2 row gives true == true and stays, while a NOT_V2 row gives false
    // == true and is dropped. With layerMode false the two swap. ALL rows are let through before
    // that comparison, which would otherwise treat them like NOT_V2.
    for (const Expected& e : Table())
        if (e.mode == ALL || (e.mode == V2) == layerMode) expected.push_back(&e);
    // Must be an ASSERT: the loop below indexes expected by registry position, so a longer
    // registry would read past the end of the vector.
    ASSERT_EQ(g_BuiltinCount, static_cast<int>(expected.size())) << "layer mode " << layerMode;
    for (int i = 0; i < g_BuiltinCount; ++i) {
        const char* name = nullptr;
        int argc = 0, flag = 0;
        BuiltinFn fn = nullptr;
        // Stops at a failed lookup, because the checks after it would only compare the null and
        // zero defaults set above.
        ASSERT_TRUE(Builtin_Get(i, &name, &fn, &argc, &flag));
        // Labelled with the index, since the name itself is in doubt here; the later checks are
        // labelled with the name.
        EXPECT_STREQ(name, expected[i]->name) << i;
        EXPECT_EQ(argc, expected[i]->argc) << name;
        EXPECT_EQ(flag, expected[i]->flag) << name;
        EXPECT_NE(fn, nullptr) << name;
    }
    // Skipped when an ASSERT above fails, which is why the function also empties the registry at
    // its start.
    Builtin_FreeAll();
}

// The registry should hold the V2 rows here and none of the NOT_V2 ones, such as object_get_depth.
TEST(ResourceRegistry, LayerMode) { CheckRegistry(true); }
// The reverse case: room_set_view is expected, and room_set_viewport and the camera calls must be
// absent.
TEST(ResourceRegistry, WithoutLayers) { CheckRegistry(false); }

}  // namespace
