// obj_PowerUpUI: the slot at the top left that holds one collected power-up
// (a new one replaces it) and the effect object using it starts. Its list
// is kept in a global and emptied by the next HUD, so entering the survival
// room again leaves no list behind.
#include "PowerUps/PowerUps_Support.h"

using namespace powerups;
namespace obj = assets::object;
namespace spr = assets::sprite;

namespace {

struct HeldLook {
    const char* name;
    int32_t icon;
    int32_t label;
    int32_t effect;
};

constexpr HeldLook kHeld[] = {
    {"Bomb", spr::spr_Icon_Bomb, spr::spr_Name_Bomb, obj::obj_Bomb},
    {"SpeedUp", spr::spr_Icon_Speed_Boost, spr::spr_Name_Speed_Boost, obj::obj_SpeedUp},
    {"TripleShot", spr::spr_Icon_Triple_Shot, spr::spr_Name_Triple_Shot, obj::obj_TripleShot},
    {"Shield", spr::spr_Icon_Shield, spr::spr_Name_Shield, obj::obj_Invulnerable},
    {"Autofire", spr::spr_Icon_Autofire, spr::spr_Name_Autofire, obj::obj_RapidFire},
};

}  // namespace

void ksl_Object_obj_PowerUpUI_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PowerUpUI_Create_0");
    Set(self, v::x, 32);
    Set(self, v::y, 32);
    Set(self, v::powerup_list, KeptList(self, other, v::powerup_held_list));
    Set(self, v::add_to_list, 0);
    Set(self, v::powerup_to_add, "");
    Set(self, v::remove_from_list, 0);
    Set(self, v::size, 0);
    Set(self, v::subImage, 0);
}

// `size` is counted before the requests: a hand-over shows from the next Step.
void ksl_Object_obj_PowerUpUI_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PowerUpUI_Step_0");
    const Val list = Get(self, v::powerup_list);
    Set(self, v::size, Call(fn::ds_list_size, self, other, list));
    const bool held = Get(self, v::size) > Val(0);
    if (held) {
        const Val name = Call(fn::ds_list_find_value, self, other, list, 0);
        for (const HeldLook& look : kHeld) {
            if (!IsText(name, look.name)) continue;
            Set(self, v::firstIndex, look.icon);
            Set(self, v::text_sprite, look.label);
            Set(self, v::object, look.effect);
        }
    }
    if (Get(self, v::add_to_list).True()) {
        if (held) Call(fn::ds_list_delete, self, other, list, 0);
        Call(fn::ds_list_add, self, other, list, Get(self, v::powerup_to_add));
        Set(self, v::add_to_list, 0);
    }
    if (Get(self, v::remove_from_list).True()) {
        if (held) Call(fn::ds_list_delete, self, other, list, 0);
        Set(self, v::remove_from_list, 0);
    }
}

void ksl_Object_obj_PowerUpUI_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PowerUpUI_Draw_0");
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Call(fn::draw_sprite, self, other, spr::spr_Atom_Blank, 0, x, y);
    if (!(Get(self, v::size) > Val(0))) return;
    Call(fn::draw_sprite, self, other, Get(self, v::firstIndex), Get(self, v::subImage), x, y);
    Call(fn::draw_sprite, self, other, Get(self, v::text_sprite), 0, x + Val(15), y);
}
