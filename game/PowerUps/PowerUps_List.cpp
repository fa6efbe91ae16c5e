// The running effects: con_PowerUp's list of their names, oldest first, and
// a countdown bar (obj_PowerUpTimer) per start in a column below the HUD.
// The effects post add and remove requests; the Step handles the add first.
// The two lists are kept in globals and emptied by the next controller, so
// entering the survival room again leaves no list behind.
#include "PowerUps/PowerUps_Support.h"

using namespace powerups;
namespace obj = assets::object;
namespace spr = assets::sprite;

void ksl_Object_con_PowerUp_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_PowerUp_Create_0");
    Set(self, v::x, 32);
    Set(self, v::y, 50);
    Set(self, v::powerup_list, KeptList(self, other, v::powerup_active_list));
    Set(self, v::inst_list, KeptList(self, other, v::powerup_timer_list));
    Set(self, v::add_to_list, 0);
    Set(self, v::powerup_to_add, "");
    Set(self, v::remove_from_list, 0);
    Set(self, v::powerup_to_remove, "");
}

void ksl_Object_con_PowerUp_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_PowerUp_Step_0");
    const Val names = Get(self, v::powerup_list), bars = Get(self, v::inst_list);
    if (Get(self, v::add_to_list).True()) {
        const Val name = Get(self, v::powerup_to_add);
        const Val i = Call(fn::ds_list_find_index, self, other, names, name);
        if (!i.Is(-1)) {
            Call(fn::ds_list_delete, self, other, names, i);
            Call(fn::ds_list_delete, self, other, bars, i);
        }
        // A restarted effect's old bar goes; k moves on after a destruction
        // too, as the game counts it.
        Set(self, v::num_of_timers, Call(fn::instance_number, self, other, obj::obj_PowerUpTimer));
        for (int32_t k = 0; Val(k) < Get(self, v::num_of_timers); ++k) {
            const Val bar = Call(fn::instance_find, self, other, obj::obj_PowerUpTimer, k);
            if (Same(GetOn(self, other, bar, v::type), name)) {
                Call(fn::instance_destroy, self, other, bar);
                Set(self, v::num_of_timers, Get(self, v::num_of_timers) - Val(1));
            }
        }
        Call(fn::ds_list_add, self, other, names, name);
        const Val row = Get(self, v::num_of_timers) - Val(1);
        const Val bar = Call(fn::instance_create_depth, self, other, Get(self, v::x) + Val(10),
                             Get(self, v::y) + Val(20) + row * Val(13), -5, obj::obj_PowerUpTimer);
        SetOn(self, other, bar, v::type, name);
        Call(fn::ds_list_add, self, other, bars, bar);
        Set(self, v::add_to_list, 0);
    }
    if (Get(self, v::remove_from_list).True()) {
        const Val i = Call(fn::ds_list_find_index, self, other, names, Get(self, v::powerup_to_remove));
        if (!i.Is(-1) && Call(fn::ds_list_size, self, other, names) > Val(0)) {
            Call(fn::ds_list_delete, self, other, names, i);
            Call(fn::ds_list_delete, self, other, bars, i);
        }
        Set(self, v::remove_from_list, 0);
    }
}

namespace {

struct BarLook {
    const char* type;
    int32_t icon;
    int32_t bar;
    int duration;
};

// A bar is shown for duration - 10 steps; the Bomb's ends at its first Step.
constexpr BarLook kBars[] = {
    {"Bomb", spr::spr_Icon_Bomb, spr::spr_Bar_Bomb, 10},
    {"Speed", spr::spr_Icon_Speed_Boost, spr::spr_Bar_Speed, 480},
    {"TripleShot", spr::spr_Icon_Triple_Shot, spr::spr_Bar_Triple, 300},
    {"Shield", spr::spr_Icon_Shield, spr::spr_Bar_Shield, 300},
    {"Autofire", spr::spr_Icon_Autofire, spr::spr_Bar_Firepower, 210},
};

void MeasureBar(CInstance* self, CInstance* other)
{
    const Val sprite = Get(self, v::bar_sprite);
    Set(self, v::text_width, Call(fn::sprite_get_width, self, other, sprite) - Val(5));
    Set(self, v::text_height, Call(fn::sprite_get_height, self, other, sprite));
    Set(self, v::text_adjusted_width, Get(self, v::text_width));
}

}  // namespace

void ksl_Object_obj_PowerUpTimer_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PowerUpTimer_Create_0");
    Set(self, v::type, "Noone");
    Set(self, v::firstIndex, spr::spr_Blank);
    Set(self, v::bar_sprite, spr::spr_Blank);
    Set(self, v::duration, 100);
    MeasureBar(self, other);
    Set(self, v::subImage, 0);
    Set(self, v::text_timer, 0);
    Set(self, v::order, Call(fn::instance_number, self, other, obj::obj_PowerUpTimer));
}

void ksl_Object_obj_PowerUpTimer_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PowerUpTimer_Step_0");
    const Val type = Get(self, v::type);
    for (const BarLook& look : kBars) {
        if (!IsText(type, look.type)) continue;
        Set(self, v::firstIndex, look.icon);
        Set(self, v::bar_sprite, look.bar);
        Set(self, v::duration, look.duration);
    }
    if (Get(self, v::text_timer).Is(0)) MeasureBar(self, other);
    Add(self, v::text_timer, 1);
    // The Bomb's 0 steps divide to an infinite decrement, no error.
    const Val shown = Get(self, v::duration) - Val(10);
    Set(self, v::text_adjusted_width, Get(self, v::text_adjusted_width) - Get(self, v::text_width) / shown);
    if (Get(self, v::text_timer) > shown) Call(fn::instance_destroy, self, other);
    Set(self, v::y, Val(44) + (Get(self, v::order) - Val(1)) * Val(13));
}

// Every bar not in row 1 moves up a row, above the dead one or below it, so
// two bars may come to share row 1.
void ksl_Object_obj_PowerUpTimer_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PowerUpTimer_Destroy_0");
    const int32_t n = Call(fn::instance_number, self, other, obj::obj_PowerUpTimer).Int();
    for (int32_t k = 0; k < n; ++k) {
        const Val bar = Call(fn::instance_find, self, other, obj::obj_PowerUpTimer, k);
        const Val order = GetOn(self, other, bar, v::order);
        if (!order.Is(1)) SetOn(self, other, bar, v::order, order - Val(1));
    }
}

void ksl_Object_obj_PowerUpTimer_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PowerUpTimer_Draw_0");
    const Val x = Get(self, v::x), y = Get(self, v::y), image = Get(self, v::subImage);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::firstIndex), image, x, y + Val(4), 0.4, 0.4, 0,
         kColourWhite, 1);
    Call(fn::draw_sprite_part, self, other, Get(self, v::bar_sprite), image, 0, 0,
         Get(self, v::text_adjusted_width), Get(self, v::text_height), x + Val(10), y);
}
