// The enemy pyrels: the parent obj_EnemyPyrel, the four colours Gray <
// Orange < Blue < Purple (told apart by their objects; `type` is 0 for all)
// and the mini that flies at the ship. A colour flies left; a higher one
// looks one step of its own speed to its right, where a faster lower colour
// fired after it along the same line arrives, and from its fifth step
// merges with it (Pyrels_EnemyMerge.cpp). Enemy pyrels never test the
// player's pyrels.
#include "Pyrels/Pyrels_CombosNames.h"
#include "Pyrels/Pyrels_Shared.h"

using namespace pyrels::combos;

namespace {

namespace obj = assets::object;

struct Colour {
    double speed;
    bool secondImage;  // the Orange draws two sub-images
};
constexpr Colour kGray{9, false};
constexpr Colour kOrange{5, true};
constexpr Colour kBlue{2.5, false};
constexpr Colour kPurple{1.25, false};

void ColourCreate(CInstance* self, CInstance* other, const Colour& colour)
{
    Set(self, v::bulletSpeed, colour.speed);
    Set(self, v::type, 0);
    Set(self, v::bulletAngle, 0);
    Call(fn::move_towards_point, self, other, Get(self, v::x) - 1, Get(self, v::y), Get(self, v::bulletSpeed));
    Set(self, v::combo, 0);
    Call(fn::move_bounce_solid, self, other, true);
    Set(self, v::instance, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::turretSprite, assets::sprite::spr_Turret_Gray);
    Set(self, v::activateTime, 4);
    Set(self, v::activateTimer, 0);
    Set(self, v::active, 0);
    Set(self, v::alpha, 1);
    Set(self, v::rot, Call(fn::irandom_range, self, other, 0, 359));
    const Val last = Call(fn::sprite_get_number, self, other, Get(self, v::spriteIndex)) - 1;
    Set(self, v::color, Call(fn::irandom_range, self, other, 0, last));
    if (colour.secondImage) {
        const Val last2 = Call(fn::sprite_get_number, self, other, Get(self, v::spriteIndex)) - 1;
        Set(self, v::color2, Call(fn::irandom_range, self, other, 0, last2));
    }
}

// rot += step, back to 0 once above 359.
void Spin(CInstance* self, double step)
{
    Add(self, v::rot, step);
    if (Get(self, v::rot) > Val(359)) Set(self, v::rot, 0);
}

// One look-behind probe: whether an enemy pyrel of the object sits one step
// of self's speed to its right.
Val Probe(CInstance* self, CInstance* other, int32_t object)
{
    return Call(fn::place_meeting, self, other, Get(self, v::x) + Get(self, v::bulletSpeed), Get(self, v::y),
                object);
}

// The partner for any rule: the first enemy pyrel of any kind at the probe
// point. Then activation: active from the fifth step on.
void FindPartnerAndActivate(CInstance* self, CInstance* other)
{
    Set(self, v::instance, Call(fn::instance_place, self, other, Get(self, v::x) + Get(self, v::bulletSpeed),
                                Get(self, v::y), obj::obj_EnemyPyrel));
    Add(self, v::activateTimer, 1);
    if (Get(self, v::activateTimer) > Get(self, v::activateTime)) Set(self, v::active, 1);
}

// Each set flag runs its rule, one after the other: a rule that destroyed
// self does not stop the later tests.
struct Rule {
    const GameVariable* flag;
    int32_t script;
};
template <size_t N>
void RunRules(CInstance* self, CInstance* other, const Rule (&rules)[N])
{
    if (!Get(self, v::active).True()) return;
    for (const Rule& rule : rules)
        if (Get(self, *rule.flag).True()) Script(rule.script, self, other);
}

// draw_sprite_ext of the shared bullet sprite in white at self's place.
void DrawImage(CInstance* self, CInstance* other, const Val& sprite, const Val& subImage, const Val& angle,
               const Val& alpha)
{
    Call(fn::draw_sprite_ext, self, other, sprite, subImage, Get(self, v::x), Get(self, v::y), 1, 1, angle,
         kColourWhite, alpha);
}

// DrawImage with the shared sprite's origin at (xo, yo) for that draw only:
// the enemy pyrels collide through that sprite's mask, which must stay
// where the sprite data puts it (the Gray draws at the sprite's own origin).
void DrawImageAt(CInstance* self, CInstance* other, double xo, double yo, const Val& subImage, const Val& angle)
{
    pyrels::DrawWithOrigin(self, other, Get(self, v::sprite_index), xo, yo, subImage, Get(self, v::x),
                           Get(self, v::y), angle, kColourWhite, Get(self, v::alpha));
}

}  // namespace

void ksl_Object_obj_EnemyPyrel_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_EnemyPyrel_Step_0");
    Script(assets::script::objectCleanup, self, other);
}

// ---- Gray -------------------------------------------------------------------------------

void ksl_Object_obj_Pyrel_Gray_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Gray_Create_0");
    ColourCreate(self, other, kGray);
}

// The Gray never merges by itself: it is the partner the higher colours find.
void ksl_Object_obj_Pyrel_Gray_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Gray_Step_0");
    Spin(self, 5);
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_Pyrel_Gray_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Gray_Draw_0");
    DrawImage(self, other, Get(self, v::sprite_index), Get(self, v::color), Get(self, v::rot), Get(self, v::alpha));
}

// ---- Orange -----------------------------------------------------------------------------

void ksl_Object_obj_Pyrel_Orange_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Orange_Create_0");
    ColourCreate(self, other, kOrange);
}

void ksl_Object_obj_Pyrel_Orange_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Orange_Step_0");
    Spin(self, 2.5);
    Set(self, v::GrayCollision, Probe(self, other, obj::obj_Pyrel_Gray));
    FindPartnerAndActivate(self, other);
    RunRules(self, other, {Rule{&v::GrayCollision, assets::script::Gray_into_Orange}});
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_Pyrel_Orange_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Orange_Draw_0");
    DrawImageAt(self, other, 14, 8, Get(self, v::color), Get(self, v::rot));
    DrawImageAt(self, other, 6, 14, Get(self, v::color2), Get(self, v::rot) + 60);
}

// ---- Blue -------------------------------------------------------------------------------

void ksl_Object_obj_Pyrel_Blue_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Blue_Create_0");
    ColourCreate(self, other, kBlue);
}

// Only the standing Blue of Gray_into_Purple sets this alarm (300 steps).
void ksl_Object_obj_Pyrel_Blue_Alarm_1(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Blue_Alarm_1");
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_Pyrel_Blue_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Blue_Step_0");
    Spin(self, 1.5);
    Set(self, v::GrayCollision, Probe(self, other, obj::obj_Pyrel_Gray));
    Set(self, v::OrangeCollision, Probe(self, other, obj::obj_Pyrel_Orange));
    FindPartnerAndActivate(self, other);
    RunRules(self, other,
             {Rule{&v::GrayCollision, assets::script::Gray_into_Blue},
              Rule{&v::OrangeCollision, assets::script::Orange_into_Blue}});
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_Pyrel_Blue_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Blue_Draw_0");
    for (int turn = 0; turn < 3; ++turn)
        DrawImageAt(self, other, 10, 5, Get(self, v::color), Get(self, v::rot) + turn * 120);
}

// ---- Purple -----------------------------------------------------------------------------

void ksl_Object_obj_Pyrel_Purple_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Purple_Create_0");
    ColourCreate(self, other, kPurple);
}

// The Purple's flags carry the player's colour names: White, Green, Yellow
// stand for Gray, Orange, Blue behind it.
void ksl_Object_obj_Pyrel_Purple_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Purple_Step_0");
    Spin(self, 1);
    Set(self, v::whiteCollision, Probe(self, other, obj::obj_Pyrel_Gray));
    Set(self, v::greenCollision, Probe(self, other, obj::obj_Pyrel_Orange));
    Set(self, v::yellowCollision, Probe(self, other, obj::obj_Pyrel_Blue));
    FindPartnerAndActivate(self, other);
    RunRules(self, other,
             {Rule{&v::whiteCollision, assets::script::Gray_into_Purple},
              Rule{&v::greenCollision, assets::script::Orange_into_Purple},
              Rule{&v::yellowCollision, assets::script::Blue_into_Purple}});
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_Pyrel_Purple_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Purple_Draw_0");
    for (int turn = 0; turn < 4; ++turn)
        DrawImageAt(self, other, 10, 4, Get(self, v::color), Get(self, v::rot) + turn * 90);
}

// ---- Mini -------------------------------------------------------------------------------

// Flies straight at where the ship is now, never steering afterwards.
void ksl_Object_obj_Pyrel_Mini_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Mini_Create_0");
    Set(self, v::mSpeed, 1);
    Set(self, v::rot, 0);
    // Towards the ship; without one it keeps still.
    if (Call(fn::instance_exists, self, other, obj::obj_Daz).True())
        Call(fn::move_towards_point, self, other, GetOn(self, other, obj::obj_Daz, v::x),
             GetOn(self, other, obj::obj_Daz, v::y), Get(self, v::mSpeed));
    Set(self, v::subImage, Call(fn::irandom_range, self, other, 0, 3));
    Set(self, v::color, Get(self, v::subImage));
}

void ksl_Object_obj_Pyrel_Mini_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Mini_Step_0");
    if (Get(self, v::rot) < Val(360)) Add(self, v::rot, 1);
    else Set(self, v::rot, 0);
    Call(fn::event_inherited, self, other);
}

// A new opacity every frame: the mini flickers.
void ksl_Object_obj_Pyrel_Mini_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Mini_Draw_0");
    DrawImage(self, other, Get(self, v::sprite_index), Get(self, v::subImage), Get(self, v::rot),
              Call(fn::random_range, self, other, 0.75, 1));
}
