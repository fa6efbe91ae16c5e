// The graphics built-ins in their registry order: compiled code binds to a
// built-in by its registry index, so the order of the groups and of the
// names inside each group, their argument counts and flag bytes are fixed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Function/Function_Graphics.h"

namespace {

// While false, a group none of whose names is registered yet is reported as
// pending instead of failing (groups land separately); true demands all.
constexpr bool kEveryGroupRequired = true;

// A single constant stands for the flag of the whole table because Row has no flag column. A name
// registered with another flag would need that column, not a change of this value.
constexpr int kGraphicsFlag = 0;  // the flag byte every graphics name is registered with

// One expected registry record. Both members are compared exactly, so a built-in whose argument
// count changes must have argc changed here as well.
struct Row {
    const char* name;
    int argc;
};

// A run of names that sit next to each other in the registry. The title appears only in messages,
// while the order of rows is part of what is tested.
struct Group {
    const char* title;
    std::vector<Row> rows;
};

// The position in this table is the expected registry index: the sizes of the earlier groups plus
// the place inside the group. The first group has 14 names and takes indices 0 to 13, so
// draw_enable_drawevent must be 14 and display_get_windows_vertex_buffer_method 15. A name put in
// the middle moves the index of each one after it.
const std::vector<Group> kGroups = {
    {"display queries, mode changes, display mouse",
        {
         {"display_get_width", 0}, {"display_get_height", 0}, {"display_get_colordepth", 0},
         {"display_get_frequency", 0}, {"display_get_orientation", 0}, {"display_mouse_get_x", 0},
         {"display_mouse_get_y", 0}, {"display_mouse_set", 2}, {"display_set_size", 2},
         {"display_set_colordepth", 1}, {"display_set_frequency", 1}, {"display_set_all", 4},
         {"display_test_all", 4}, {"display_reset", 2}
        }},
    {"draw_enable_drawevent",
        {
         {"draw_enable_drawevent", 1}
        }},
    {"display switches and windows",
        {
         {"display_get_windows_vertex_buffer_method", 0}, {"display_get_windows_alternate_sync", 0},
         {"display_set_windows_vertex_buffer_method", 1}, {"display_set_windows_alternate_sync", 1},
         {"display_set_ui_visibility", 1}, {"window_get_x", 0}, {"window_get_y", 0}, {"window_get_width", 0},
         {"window_get_height", 0}, {"window_set_position", 2}, {"window_set_size", 2},
         {"window_set_rectangle", 4}, {"window_center", 0}, {"window_default", 0},
         {"window_set_min_width", 1}, {"window_set_max_width", 1}, {"window_set_min_height", 1},
         {"window_set_max_height", 1}, {"window_get_caption", 0}, {"window_set_caption", 1},
         {"window_get_colour", 0}, {"window_get_color", 0}, {"window_set_colour", 1},
         {"window_set_color", 1}, {"window_get_cursor", 0}, {"window_set_cursor", 1},
         {"window_get_fullscreen", 0}, {"window_set_fullscreen", 1}, {"window_get_visible", 0},
         {"window_set_visible", 1}, {"window_get_showborder", 0}, {"window_get_showicons", 0},
         {"window_get_sizeable", 0}, {"window_get_stayontop", 0}, {"window_set_showborder", 1},
         {"window_set_showicons", 1}, {"window_set_sizeable", 1}, {"window_set_stayontop", 1},
         {"window_mouse_get_x", 0}, {"window_mouse_get_y", 0}, {"window_mouse_set", 2},
         {"window_view_mouse_get_x", 1}, {"window_view_mouse_get_y", 1}, {"window_view_mouse_set", 3},
         {"window_views_mouse_get_x", 0}, {"window_views_mouse_get_y", 0}, {"window_views_mouse_set", 2},
         {"window_get_visible_rects", 4}
        }},
    {"screen capture",
        {
         {"screen_save", 1}, {"screen_save_part", 5}, {"draw_getpixel", 2}, {"draw_getpixel_ext", 2}
        }},
    {"draw colour and alpha",
        {
         {"draw_set_colour", 1}, {"draw_set_color", 1}, {"draw_get_colour", 0}, {"draw_get_color", 0},
         {"draw_set_alpha", 1}, {"draw_get_alpha", 0}
        }},
    {"colours",
        {
         {"make_colour_rgb", 3}, {"make_color_rgb", 3}, {"make_colour", 3}, {"make_color", 3},
         {"make_colour_hsv", 3}, {"make_color_hsv", 3}, {"colour_get_red", 1}, {"color_get_red", 1},
         {"colour_get_green", 1}, {"color_get_green", 1}, {"colour_get_blue", 1}, {"color_get_blue", 1},
         {"colour_get_hue", 1}, {"color_get_hue", 1}, {"colour_get_saturation", 1},
         {"color_get_saturation", 1}, {"colour_get_value", 1}, {"color_get_value", 1}, {"merge_colour", 3},
         {"merge_color", 3}
        }},
    {"blend, colour write, alpha test, clear, primitives",
        {
         {"draw_set_blend_mode", 1}, {"draw_set_blend_mode_ext", 2}, {"draw_set_colour_write_enable", 4},
         {"draw_set_color_write_enable", 4}, {"draw_set_alpha_test", 1},
         {"draw_set_alpha_test_ref_value", 1}, {"draw_get_alpha_test", 0},
         {"draw_get_alpha_test_ref_value", 0}, {"draw_set_circle_precision", 1}, {"draw_clear", 1},
         {"draw_clear_alpha", 2}, {"draw_point", 2}, {"draw_point_colour", 3}, {"draw_point_color", 3},
         {"draw_line", 4}, {"draw_line_colour", 6}, {"draw_line_color", 6}, {"draw_line_width", 5},
         {"draw_line_width_colour", 7}, {"draw_line_width_color", 7}, {"draw_rectangle", 5},
         {"draw_rectangle_colour", 9}, {"draw_rectangle_color", 9}, {"draw_roundrect", 5},
         {"draw_roundrect_ext", 7}, {"draw_roundrect_colour", 7}, {"draw_roundrect_color", 7},
         {"draw_roundrect_colour_ext", 9}, {"draw_roundrect_color_ext", 9}, {"draw_triangle", 7},
         {"draw_triangle_colour", 10}, {"draw_triangle_color", 10}, {"draw_circle", 4},
         {"draw_circle_colour", 6}, {"draw_circle_color", 6}, {"draw_ellipse", 5},
         {"draw_ellipse_colour", 7}, {"draw_ellipse_color", 7}, {"draw_arrow", 5}, {"draw_button", 5},
         {"draw_healthbar", 11}, {"draw_path", 4}, {"draw_primitive_begin", 1},
         {"draw_primitive_begin_texture", 2}, {"draw_primitive_end", 0}, {"draw_vertex", 2},
         {"draw_vertex_colour", 4}, {"draw_vertex_color", 4}, {"draw_vertex_texture", 4},
         {"draw_vertex_texture_colour", 6}, {"draw_vertex_texture_color", 6}
        }},
    {"textures",
        {
         {"sprite_get_texture", 2}, {"background_get_texture", 1}, {"font_get_texture", 1},
         {"sprite_get_uvs", 2}, {"background_get_uvs", 2}, {"font_get_uvs", 2}, {"texture_get_uvs", 1},
         {"texture_exists", 1}, {"texture_get_width", 1}, {"texture_get_height", 1}, {"texture_preload", 1},
         {"texture_set_priority", 2}, {"texture_set_blending", 1}, {"texture_set_interpolation", 1},
         {"texture_set_interpolation_ext", 2}, {"texture_set_repeat", 1}, {"texture_set_repeat_ext", 2},
         {"texture_global_scale", 1}
        }},
    {"text",
        {
         {"draw_set_font", 1}, {"draw_set_halign", 1}, {"draw_set_valign", 1}, {"draw_text", 3},
         {"draw_text_ext", 5}, {"draw_text_transformed", 6}, {"draw_text_ext_transformed", 8},
         {"draw_text_colour", 8}, {"draw_text_color", 8}, {"draw_text_ext_colour", 10},
         {"draw_text_ext_color", 10}, {"draw_text_transformed_colour", 11},
         {"draw_text_transformed_color", 11}, {"draw_text_ext_transformed_colour", 13},
         {"draw_text_ext_transformed_color", 13}, {"string_width", 1}, {"string_height", 1},
         {"string_width_ext", 3}, {"string_height_ext", 3}
        }},
    {"sprite drawing",
        {
         {"draw_self", 0}, {"draw_sprite", 4}, {"draw_sprite_ext", 9}, {"draw_sprite_part", 8},
         {"draw_sprite_part_ext", 12}, {"draw_sprite_general", 16}, {"draw_sprite_pos", 11},
         {"draw_sprite_stretched", 6}, {"draw_sprite_stretched_ext", 8}, {"draw_sprite_tiled", 4},
         {"draw_sprite_tiled_ext", 8}
        }},
    {"background drawing",
        {
         {"draw_background", 3}, {"draw_background_ext", 8}, {"draw_background_stretched", 5},
         {"draw_background_stretched_ext", 7}, {"draw_background_part", 7}, {"draw_background_part_ext", 11},
         {"draw_background_general", 15}, {"draw_background_tiled", 3}, {"draw_background_tiled_ext", 7}
        }},
    {"shader_enable_corner_id",
        {
         {"shader_enable_corner_id", 1}
        }},
    {"tiles",
        {
         {"tile_add", 8}, {"tile_delete", 1}, {"tile_exists", 1}, {"tile_get_count", 0}, {"tile_get_id", 1},
         {"tile_get_ids", 0}, {"tile_get_ids_at_depth", 1}, {"tile_get_x", 1}, {"tile_get_y", 1},
         {"tile_get_left", 1}, {"tile_get_top", 1}, {"tile_get_width", 1}, {"tile_get_height", 1},
         {"tile_get_depth", 1}, {"tile_get_xscale", 1}, {"tile_get_yscale", 1}, {"tile_get_blend", 1},
         {"tile_get_alpha", 1}, {"tile_get_background", 1}, {"tile_get_visible", 1},
         {"tile_set_position", 3}, {"tile_set_region", 5}, {"tile_set_background", 2}, {"tile_set_depth", 2},
         {"tile_set_scale", 3}, {"tile_set_blend", 2}, {"tile_set_alpha", 2}, {"tile_set_visible", 2},
         {"tile_layer_hide", 1}, {"tile_layer_show", 1}, {"tile_layer_delete", 1},
         {"tile_layer_delete_at", 3}, {"tile_layer_find", 3}, {"tile_layer_shift", 3},
         {"tile_layer_depth", 2}
        }},
    {"surfaces",
        {
         {"surface_create", 2}, {"surface_create_special", 3}, {"surface_create_ext", 3},
         {"surface_exists", 1}, {"surface_free", 1}, {"surface_get_width", 1}, {"surface_get_height", 1},
         {"surface_get_texture", 1}, {"surface_resize", 3}, {"surface_set_target", 1},
         {"surface_set_target_ext", 2}, {"surface_reset_target", 0}, {"draw_surface", 3},
         {"draw_surface_ext", 8}, {"draw_surface_stretched", 5}, {"draw_surface_stretched_ext", 7},
         {"draw_surface_part", 7}, {"draw_surface_part_ext", 11}, {"draw_surface_general", 15},
         {"draw_surface_tiled", 3}, {"draw_surface_tiled_ext", 7}
        }},
    {"surface capture",
        {
         {"surface_save", 2}, {"surface_save_part", 6}, {"surface_getpixel", 3}, {"surface_getpixel_ext", 3}
        }},
    {"surface copies",
        {
         {"surface_copy", 4}, {"surface_copy_part", 8}
        }},
    {"skeletons",
        {
         {"skeleton_animation_get", 0}, {"skeleton_animation_get_ext", 1}, {"skeleton_animation_set", 1},
         {"skeleton_animation_set_ext", 2}, {"skeleton_animation_clear", 1}, {"skeleton_animation_mix", 3},
         {"skeleton_animation_get_frame", 1}, {"skeleton_animation_set_frame", 2},
         {"skeleton_animation_get_duration", 1}, {"skeleton_animation_get_frames", 1},
         {"skeleton_skin_get", 2}, {"skeleton_skin_set", 2}, {"skeleton_attachment_get", 2},
         {"skeleton_attachment_set", 2}, {"skeleton_attachment_create", 8}, {"skeleton_bone_data_get", 2},
         {"skeleton_bone_data_set", 2}, {"skeleton_bone_state_get", 2}, {"skeleton_bone_state_set", 2},
         {"skeleton_collision_draw_set", 1}, {"skeleton_get_minmax", 0}, {"skeleton_get_num_bounds", 0},
         {"skeleton_get_bounds", 1}, {"skeleton_animation_list", 2}, {"skeleton_skin_list", 2},
         {"skeleton_slot_data", 2}, {"draw_skeleton", 11}, {"draw_skeleton_time", 11},
         {"draw_skeleton_collision", 9}, {"draw_skeleton_instance", 11}
        }},
    {"vector-sprite anti-aliasing",
        {
         {"draw_enable_swf_aa", 1}, {"draw_set_swf_aa_level", 1}, {"draw_get_swf_aa_level", 0}
        }},
};

// Gives each test a registry that holds the graphics names alone. The registry is global, so what
// another family left there would shift the indices compared below.
class GraphicsRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptying comes before registering because the order test expects its first row at index
        // 0 and a final count equal to the rows it compared.
        Builtin_FreeAll();
        InitGraphicsFunctions();
    }
    // Leaves no graphics names behind for tests that count the registry from zero themselves.
    void TearDown() override { Builtin_FreeAll(); }
};

// Tells a group that has not been registered at all from one that is only partly there. One name
// found is enough for true, so a half-registered group goes on to the full comparison and fails on
// the rows it lacks.
bool AnyRegistered(const Group& group)
{
    for (const Row& row : group.rows)
        if (Builtin_FindRegistered(row.name) >= 0) return true;
    // Reached when no row was found, and also for a group without rows.
    return false;
}

// Looks a built-in up by name and returns its function pointer, which the twin test compares. Null
// is the answer that test treats as a missing name.
BuiltinFn FunctionOf(const char* name)
{
    // Starting at null means that a lookup which writes nothing gives the caller a null it can
    // test, not an indeterminate pointer.
    BuiltinFn fn = nullptr;
    // Only the function pointer is wanted here, so the other output slots are passed as null.
    Builtin_Get(Builtin_FindRegistered(name), nullptr, &fn, nullptr, nullptr);
    return fn;
}

}  // namespace

// Walks the expected table and the registry side by side. The index moves on only for rows that
// were compared, so a group skipped as pending leaves it where the next group has to begin.
TEST_F(GraphicsRegistry, GroupsInTheirOrderWithTheirCountsAndFlags)
{
    // The size of the table is checked before its content. A row lost from the table and from the
    // registry together would otherwise agree and go unnoticed; here it gives 296 instead of 297.
    // Adding a built-in means raising this total too.
    size_t total = 0;
    for (const Group& g : kGroups) total += g.rows.size();
    ASSERT_EQ(total, 297u);
    ASSERT_EQ(kGroups.size(), 18u);

    int index = 0;
    int pending = 0;
    for (const Group& group : kGroups) {
        // With kEveryGroupRequired true the left side is already false, so AnyRegistered is not
        // called, no group is skipped and pending stays 0. Set to false, a group with no
        // registered name is printed and passed over without failing the test.
        if (!kEveryGroupRequired && !AnyRegistered(group)) {
            ++pending;
            std::printf("[ PENDING  ] graphics group \"%s\" (%zu names) is not registered yet\n", group.title,
                        group.rows.size());
            continue;
        }
        for (const Row& row : group.rows) {
            // The record is fetched by index and not by name, since a lookup by name would succeed
            // wherever the name stood.
            const BUILTIN_FUNCTION* record = Builtin_Record(index);
            // This has to be an assertion that ends the test, because the checks after it read
            // through the pointer. Its message names the first row for which the registry had no
            // record.
            ASSERT_NE(record, nullptr) << "registry ends before " << row.name << " (" << group.title << ")";
            // Compares the characters, as the two pointers come from different strings. After one
            // inserted or missing name the following rows fail too, so the first mismatch reported
            // is the one that shows the place.
            EXPECT_STREQ(record->name, row.name) << "index " << index << ", group " << group.title;
            EXPECT_EQ(record->argumentCount, row.argc) << row.name;
            EXPECT_EQ(record->flag, kGraphicsFlag) << row.name;
            // Checks only that some function is bound. Whether two spellings are bound to the same
            // one is left to the twin test.
            EXPECT_NE(record->function, nullptr) << row.name;
            ++index;
        }
    }
    // The loop stops at the last expected row and would not see names registered after it.
    // Comparing the count with the rows walked catches those extra names.
    EXPECT_EQ(g_BuiltinCount, index) << "names registered beyond the known groups";
    // Prints a closing summary only when groups were skipped, which cannot happen while every
    // group is required.
    if (pending) std::printf("[ PENDING  ] %d of %zu graphics groups\n", pending, kGroups.size());
}

// Compares function pointers between spellings of one built-in. The order test would accept a twin
// bound to a different function, since it asks only for a pointer that is not null.
TEST_F(GraphicsRegistry, TwinNamesShareOneFunction)
{
    // A selection, not the full list of twins: draw_line_colour and draw_line_color, for example,
    // are not in it. The second set has four names because make_colour and make_colour_rgb must
    // also be the same function.
    const std::vector<std::vector<const char*>> twins = {
        {"draw_set_colour", "draw_set_color"},
        {"make_colour", "make_color", "make_colour_rgb", "make_color_rgb"},
        {"merge_colour", "merge_color"},
        {"draw_text_ext_transformed_colour", "draw_text_ext_transformed_color"},
        {"draw_vertex_texture_colour", "draw_vertex_texture_color"},
    };
    for (const auto& names : twins) {
        const BuiltinFn first = FunctionOf(names[0]);
        // Without this check a set whose names were all missing could pass, as null equals null in
        // the comparison below.
        ASSERT_NE(first, nullptr) << names[0];
        // The loop starts with the reference name itself, which matches trivially; the later names
        // are the real test.
        for (const char* name : names) EXPECT_EQ(FunctionOf(name), first) << name;
    }
}
