// The all-time leaderboard screen: its frame picture, the table obj_stats
// that draws the top ten (or the red error line and any cached list), the
// loader that asks the online client for the board, and the two callbacks
// that hand the answer to the table.
#include "SaveStats/SaveStats_Shared.h"

using namespace savestats;
namespace object = assets::object;
namespace script = assets::script;

namespace {

constexpr const char* kAllTimeBoard = "qfsyr-nvsby";
constexpr double kDsList = 2;

bool IsList(CInstance* self, CInstance* other, const Val& list)
{
    return list.IsNumber() && Call(fn::ds_exists, self, other, list, kDsList).True();
}

// The list a callback delivers becomes the one kept: the previous visit's
// list, which no screen shows any more, is freed first, so at most one
// outlives the screen.
void KeepScores(CInstance* self, CInstance* other, const Val& list)
{
    const Val previous = Global(v::leaderboardScoreList);
    if (IsList(self, other, previous) && !Same(previous, list)) Call(fn::ds_list_destroy, self, other, previous);
    SetGlobal(v::leaderboardScoreList, list);
    SetOn(self, other, Call(fn::instance_find, self, other, object::obj_stats, 0), v::scores, list);
}

}  // namespace

RValue* ksl_Script_leaderboardComplete(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_leaderboardComplete");
    KeepScores(self, other, Arg(argc, args, 0));
    Call(fn::instance_destroy, self, other);
    return result;
}

// The error text goes to the console and, through `error`, to the table's
// red line; no modal box stalls the game.
RValue* ksl_Script_leaderboardError(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_leaderboardError");
    const Val message = Arg(argc, args, 0);
    Call(fn::show_debug_message, self, other, Val("Leaderboard: ") + Call(fn::string, self, other, message));
    SetOn(self, other, Call(fn::instance_find, self, other, object::obj_stats, 0), v::error, message);
    KeepScores(self, other, Arg(argc, args, 2));
    Call(fn::instance_destroy, self, other);
    return result;
}

void ksl_Room_rm_Leaderboard_AllTime_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_Leaderboard_AllTime_Create");
    Call(fn::window_set_cursor, self, other, kCursorNone);
}

void ksl_Object_obj_LeaderAllTime_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_LeaderAllTime_Create_0");
    Set(self, v::alpha, 0);
}

void ksl_Object_obj_LeaderAllTime_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_LeaderAllTime_Step_0");
    PanelFade(self, other);
}

void ksl_Object_obj_LeaderAllTime_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_LeaderAllTime_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), 0, Get(self, v::x), Get(self, v::y), 1, 1, 0,
         kColourWhite, Get(self, v::alpha));
}

void ksl_Object_obj_stats_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_stats_Create_0");
    Set(self, v::alpha, 0);
    Set(self, v::leaderboard_scope, "allTime");
    Set(self, v::error, "");
    Set(self, v::scores, kNoone);
    Set(self, v::leaderboardId, kAllTimeBoard);
    Script(script::instance_create, self, other, 0, 0, object::obj_stats_loader);
}

void ksl_Object_obj_stats_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_stats_Step_0");
    PanelFade(self, other);
}

// Ranks 1-5 left, 6-10 right; the error line (its wrap width is negative at
// this position, so the text drawer's rule for widths below 1 applies)
// pushes only the left column down. Names show only while the local player
// has a "Leaderboard_Name" (a guest has none).
void ksl_Object_obj_stats_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_stats_Draw_0");
    Call(fn::draw_set_font, self, other, assets::font::fnt_hints);
    Call(fn::draw_set_colour, self, other, kColourWhite);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), 0, Get(self, v::x), Get(self, v::y), 1, 1, 0,
         kColourWhite, Get(self, v::alpha));
    Call(fn::draw_set_halign, self, other, 0);
    if (!Get(self, v::alpha).Is(1)) return;
    const Val lx = Get(self, v::x);
    Val ly = Get(self, v::y), ry = Get(self, v::y);
    const Val width = Get(self, v::room_width), height = Get(self, v::room_height);
    const Val error = Get(self, v::error);
    if (!Same(error, Val(""))) {
        const Val wrap = width - Val(2) * lx;
        Call(fn::draw_set_colour, self, other, 255);
        Call(fn::draw_set_halign, self, other, 0);
        Call(fn::draw_text_ext, self, other, lx, ly, error, -1, wrap);
        ly = ly + Call(fn::string_height_ext, self, other, error, -1, wrap) + Val(4);
    }
    Call(fn::draw_set_colour, self, other, kColourWhite);
    const Val scores = Get(self, v::scores);
    if (!IsList(self, other, scores)) return;
    const Val size = Call(fn::ds_list_size, self, other, scores);
    const int n = size < Val(10) ? size.Int() : 10;
    for (int i = 0; i < n; ++i) {
        const Val entry = Call(fn::ds_list_find_value, self, other, scores, i);
        const Val name = Call(fn::ds_map_find_value, self, other, entry, "playerName");
        const Val value = Call(fn::ds_map_find_value, self, other, entry, "value");
        const Val player = Script(script::flox_player_get, self, other);
        const bool hasName = Script(script::flox_entity_has, self, other, player, "Leaderboard_Name").True();
        Call(fn::draw_set_halign, self, other, 1);
        Call(fn::draw_set_font, self, other, assets::font::fnt_Leaderboard);
        const Val rank = Call(fn::string, self, other, i + 1) + Val(".");
        const Val score = Call(fn::string, self, other, value);
        if (i < 5) {
            const Val y = ly + height / Val(32);
            if (hasName) Call(fn::draw_text, self, other, lx - width / Val(2.75), y, name);
            Call(fn::draw_text, self, other, lx - width / Val(2.35), y, rank);
            Call(fn::draw_text, self, other, lx - width / Val(5), y, score);
            ly = ly + Val(40);
        } else {
            const Val y = ry + height / Val(32);
            if (hasName) Call(fn::draw_text, self, other, lx + width / Val(5), y, name);
            Call(fn::draw_text, self, other, lx + width / Val(8), y, rank);
            Call(fn::draw_text, self, other, lx + width / Val(2.75), y, score);
            ry = ry + Val(40);
        }
    }
}

void ksl_Object_obj_stats_loader_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_stats_loader_Create_0");
    const Val me = Get(self, v::id);
    With(self, other, object::obj_stats_loader, [&](CInstance* s, CInstance* o) {
        if (!Same(Get(s, v::id), me)) Call(fn::instance_destroy, s, o);
    });
    const Val stats = Call(fn::instance_find, self, other, object::obj_stats, 0);
    SetOn(self, other, stats, v::error, "");
    const Val held = GetOn(self, other, stats, v::scores);
    if (IsList(self, other, held)) {
        Call(fn::ds_list_destroy, self, other, held);
        if (Same(Global(v::leaderboardScoreList), held)) SetGlobal(v::leaderboardScoreList, kNoone);
        SetOn(self, other, stats, v::scores, kNoone);
    }
    Script(script::flox_leaderboard_load, self, other, GetOn(self, other, stats, v::leaderboardId),
           GetOn(self, other, stats, v::leaderboard_scope), script::leaderboardComplete, script::leaderboardError);
}
