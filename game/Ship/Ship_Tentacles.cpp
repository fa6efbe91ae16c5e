// The four tentacles' state machines ("Idle" wriggles in a loop, "Firing"
// whips once, "Laser" stretches and holds its last frame) and the bubble
// layers' shared frame. They act on whichever instance calls them: the ship,
// or the story intro's copy of it.
#include "Ship/Ship_Support.h"

using namespace ship;
namespace spr = assets::sprite;

namespace {

struct Tentacle {
    const GameVariable& state;
    const GameVariable& sprite;
    const GameVariable& frame;
    const GameVariable& speed;
    int32_t idle, whip, laser;
};

void Update(CInstance* self, CInstance* other, const Tentacle& t)
{
    const Val state = Get(self, t.state);
    int32_t sprite;
    if (IsText(state, "Idle")) sprite = t.idle;
    else if (IsText(state, "Firing")) sprite = t.whip;
    else if (IsText(state, "Laser")) sprite = t.laser;
    else return;
    Set(self, t.sprite, sprite);
    Set(self, t.frame, Get(self, t.frame) + Get(self, t.speed));
    const Val frames = Call(fn::sprite_get_number, self, other, sprite);
    if (!(Get(self, t.frame) >= frames)) return;
    if (sprite == t.idle) Set(self, t.frame, 0);
    // The whip's frame is left as it is: the idle loop's next update, finding
    // it past its own count, starts it at 0.
    else if (sprite == t.whip) Set(self, t.state, "Idle");
    else Set(self, t.frame, frames - Val(1));
}

}  // namespace

RValue* ksl_Script_back_top_tentacle(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_back_top_tentacle");
    Update(self, other, {v::bt_state, v::bt_Sprite, v::bt_SubImage, v::bt_AnimationSpeed,
                         spr::spr_Back_Top_Tentacle, spr::spr_Whip_Back_Top, spr::spr_Laser_Back_Top});
    return Return(result, Val());
}

RValue* ksl_Script_back_bottom_tentacle(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_back_bottom_tentacle");
    Update(self, other, {v::bb_state, v::bb_Sprite, v::bb_SubImage, v::bb_AnimationSpeed,
                         spr::spr_Back_Bottom_Tentacle, spr::spr_Whip_Back_Bottom, spr::spr_Laser_Back_Bottom});
    return Return(result, Val());
}

RValue* ksl_Script_front_top_tentacle(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_front_top_tentacle");
    Update(self, other, {v::ft_state, v::ft_Sprite, v::ft_SubImage, v::ft_AnimationSpeed,
                         spr::spr_Front_Top_Tentacle, spr::spr_Whip_Front_Top, spr::spr_Laser_Front_Top});
    return Return(result, Val());
}

RValue* ksl_Script_front_bottom_tentacle(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_front_bottom_tentacle");
    Update(self, other, {v::fb_state, v::fb_Sprite, v::fb_SubImage, v::fb_AnimationSpeed,
                         spr::spr_Front_Bottom_Tentacle, spr::spr_Whip_Front_Bottom, spr::spr_Laser_Front_Bottom});
    return Return(result, Val());
}

// The bubble layers' frame, looping over spr_Back_Bubble's frames.
RValue* ksl_Script_passive_tentacles(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_passive_tentacles");
    Set(self, v::subImage, Get(self, v::subImage) + Get(self, v::fa_AnimationSpeed));
    if (Get(self, v::subImage) >= Call(fn::sprite_get_number, self, other, spr::spr_Back_Bubble))
        Set(self, v::subImage, 0);
    return Return(result, Val());
}
