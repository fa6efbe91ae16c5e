// Boss 1: con_boss1 records the stage's checkpoint, builds the boss from its
// parts on one point (body, eye background, claws, eyes, drawn back to
// front) with two turrets, and holds its colour `type`. The eyes, the body
// and the claws each absorb one touching player pyrel a step; a pyrel of the
// boss's colour on the eyes shows a 10-step damage flash and counts in
// `hitCounter`. The claws toggle attack (with the energy and its particle
// ball in front of them) and defend on M and N. Nothing moves the boss,
// changes its colour or ends the fight.
#include "Link/Game_Common.h"
#include "TutorialStory/TutorialStory_StageNames.h"

using namespace tutorialstory::stage;
namespace object = assets::object;
namespace script = assets::script;
namespace sprite = assets::sprite;

namespace {

constexpr int kKeyM = 77;
constexpr int kKeyN = 78;
constexpr int kEllipse = 1;   // ps_shape_ellipse
constexpr int kGaussian = 1;  // ps_distr_gaussian
constexpr double kClawSpeed = 0.47;

// The boss's colour when it is one of the four (0 White ... 3 Red), else -1
// (no controller, or a value that is no colour).
int32_t BossColour(CInstance* self, CInstance* other)
{
    const Val type = GetOn(self, other, object::con_boss1, v::type);
    for (int32_t c = 0; c < 4; ++c)
        if (type.Is(c)) return c;
    return -1;
}

// One player pyrel touching the part, or noone.
Val TouchingPyrel(CInstance* self, CInstance* other)
{
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Set(self, v::bulletHit, Call(fn::place_meeting, self, other, x, y, object::obj_Pyrel));
    if (!Get(self, v::bulletHit).True()) return Val(kNoone);
    return Call(fn::instance_place, self, other, x, y, object::obj_Pyrel);
}

void AbsorbOne(CInstance* self, CInstance* other)
{
    const Val pyrel = TouchingPyrel(self, other);
    if (!pyrel.Is(kNoone)) DestroyAll(self, other, pyrel);
}

void StartPart(CInstance* self)
{
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
}

// The particle system and two types of the latest ball, kept in globals:
// only the claws' defend frees a ball's own, and a room that ends while
// they attack would leave them for ever. So each new ball first frees the
// last one's (when no defend did), and the ball's Room End frees its own.
struct BallPart {
    const GameVariable& global;
    const GameVariable& own;  // the ball's variable holding it
    bool system;
};
const BallPart kBallParts[] = {{v::boss_ball_system, v::system, true},
                               {v::boss_ball_part, v::explosion_particle_part, false},
                               {v::boss_ball_part2, v::explosion_particle_part2, false}};

void FreeLastBallParticles(CInstance* self, CInstance* other)
{
    for (const BallPart& part : kBallParts) {
        const Val held = Global(part.global);
        if (held.IsNumber() && held.Num() >= 0) {
            const GameBuiltin& exists = part.system ? fn::part_system_exists : fn::part_type_exists;
            if (Call(exists, self, other, held).True())
                Call(part.system ? fn::part_system_destroy : fn::part_type_destroy, self, other, held);
        }
        SetGlobal(part.global, -1);
    }
}

void KeepBallParticles(CInstance* ball)
{
    for (const BallPart& part : kBallParts) SetGlobal(part.global, Get(ball, part.own));
}

void DrawPart(CInstance* self, CInstance* other)
{
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, 1);
}

Val MakeTurret(CInstance* self, CInstance* other, const Val& y)
{
    const Val turret = Script(script::initTurret, self, other, Get(self, v::x) + Val(20), y, 240, "Gray", 0, 180);
    SetOnAny(self, other, turret, v::depth, -100);
    SetOnAny(self, other, turret, v::hp, 1);
    return turret;
}

// The claws' frame runs up to the held frame and stays there.
void RunClawsTo(CInstance* self, double held)
{
    if (Get(self, v::subImage) <= Val(held)) {
        Add(self, v::subImage, Get(self, v::animationSpeed));
    } else {
        Set(self, v::animationSpeed, 0);
        Set(self, v::subImage, held);
        Set(self, v::animationCompleted, 1);
    }
}

}  // namespace

// ---- con_boss1 ----------------------------------------------------------------------------

void ksl_Object_con_boss1_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_boss1_Create_0");
    SetOnAny(self, other, object::con_stage1, v::checkpoint, "Boss 1");
    Set(self, v::x, Get(self, v::room_width) + Val(100));
    Set(self, v::y, Get(self, v::room_height) / Val(2));
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Set(self, v::head, Call(fn::instance_create_depth, self, other, x, y, -10, object::obj_boss1_Head));
    Set(self, v::front, Call(fn::instance_create_depth, self, other, x, y, 0, object::obj_boss1_Front));
    Set(self, v::back, Call(fn::instance_create_depth, self, other, x, y, -5, object::obj_boss1_Back));
    Set(self, v::claws, Call(fn::instance_create_depth, self, other, x, y, -6, object::obj_boss1_Claws));
    Set(self, v::turret1, MakeTurret(self, other, y - Val(28)));
    Set(self, v::turret2, MakeTurret(self, other, y + Val(28)));
    Set(self, v::type, 0);
    Set(self, v::hitCounter, 0);
    Set(self, v::hitsNeeded, 10);
}

// ---- eyes and their damage flash ----------------------------------------------------------

void ksl_Object_obj_boss1_Head_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Head_Create_0");
    StartPart(self);
}

void ksl_Object_obj_boss1_Head_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Head_Step_0");
    const Val pyrel = TouchingPyrel(self, other);
    if (!pyrel.Is(kNoone)) {
        const int32_t colour = BossColour(self, other);
        if (colour >= 0 && GetOn(self, other, pyrel, v::type).Is(colour)) {
            Script(script::instance_create, self, other, Get(self, v::x), Get(self, v::y),
                   object::obj_boss1_Head_Damage);
            SetOn(self, other, object::con_boss1, v::hitCounter,
                  GetOn(self, other, object::con_boss1, v::hitCounter) + Val(1));
        }
        DestroyAll(self, other, pyrel);
    }
    const int32_t colour = BossColour(self, other);
    if (colour >= 0) {
        Set(self, v::spriteIndex, sprite::spr_1_Boss_Eyes);
        Set(self, v::subImage, colour);
    }
}

void ksl_Object_obj_boss1_Head_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Head_Draw_0");
    DrawPart(self, other);
}

void ksl_Object_obj_boss1_Head_Damage_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Head_Damage_Create_0");
    Set(self, v::alarm, 10, 0);
    Set(self, v::opacity, 1);
}

void ksl_Object_obj_boss1_Head_Damage_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Head_Damage_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

// Flickers over the nearest eyes.
void ksl_Object_obj_boss1_Head_Damage_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Head_Damage_Step_0");
    Set(self, v::opacity, Call(fn::random_range, self, other, 0.4, 1));
    if (Exists(self, other, object::obj_boss1_Head)) {
        const Val eyes =
            Call(fn::instance_nearest, self, other, Get(self, v::x), Get(self, v::y), object::obj_boss1_Head);
        Set(self, v::x, GetOn(self, other, eyes, v::x));
        Set(self, v::y, GetOn(self, other, eyes, v::y));
    }
}

void ksl_Object_obj_boss1_Head_Damage_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Head_Damage_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::image_index), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::opacity));
}

// ---- body -----------------------------------------------------------------------------------

void ksl_Object_obj_boss1_Front_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Front_Create_0");
    StartPart(self);
    Set(self, v::animationCompleted, 0);
    Set(self, v::animationSpeed, 0.3);
    Set(self, v::blinkTimer, 0);
    Set(self, v::blinkTime, 180);
    Set(self, v::active, 1);
    Set(self, v::hp, 0);
}

// Blinks once blinkTime steps have passed, then waits 180 to 600 steps.
void ksl_Object_obj_boss1_Front_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Front_Step_0");
    Add(self, v::blinkTimer, 1);
    Set(self, v::blink, Get(self, v::blinkTimer) > Get(self, v::blinkTime));
    if (Get(self, v::blink).True()) {
        Script(script::Animate, self, other, Get(self, v::spriteIndex), Get(self, v::animationSpeed), false);
        if (Get(self, v::animationCompleted).True()) {
            Set(self, v::blinkTimer, 0);
            Set(self, v::animationCompleted, 0);
            Set(self, v::subImage, 0);
            Set(self, v::blinkTime, Call(fn::irandom_range, self, other, 180, 600));
        }
    }
    AbsorbOne(self, other);
}

void ksl_Object_obj_boss1_Front_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Front_Draw_0");
    DrawPart(self, other);
}

// ---- eye background -------------------------------------------------------------------------

void ksl_Object_obj_boss1_Back_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Back_Create_0");
    StartPart(self);
}

void ksl_Object_obj_boss1_Back_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Back_Step_0");
    const int32_t colour = BossColour(self, other);
    if (colour >= 0) {
        Set(self, v::spriteIndex, sprite::spr_1_Boss_Eye_Back);
        Set(self, v::subImage, colour);
    }
}

void ksl_Object_obj_boss1_Back_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Back_Draw_0");
    DrawPart(self, other);
}

// ---- claws ----------------------------------------------------------------------------------

// Idle and still; `active` and `hp` stay unset, so the laser passes them.
void ksl_Object_obj_boss1_Claws_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Claws_Create_0");
    Set(self, v::attack, 0);
    Set(self, v::defend, 0);
    Set(self, v::subImage, 0);
    Set(self, v::animationSpeed, 0);
    Set(self, v::animationCompleted, 0);
    Set(self, v::spriteIndex, sprite::spr_1_Boss_Arms);
}

// M toggles attack, N defend (both in one step: defend); each press
// restarts the frames. Attacking holds frame 5 with the energy in front,
// defending frame 4 with the energy gone.
void ksl_Object_obj_boss1_Claws_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Claws_Step_0");
    Set(self, v::m, Call(fn::keyboard_check_pressed, self, other, kKeyM));
    Set(self, v::n, Call(fn::keyboard_check_pressed, self, other, kKeyN));
    if (Get(self, v::m).True()) {
        Set(self, v::attack, Get(self, v::attack).True() ? 0 : 1);
        Set(self, v::defend, 0);
        Set(self, v::subImage, 0);
        Set(self, v::animationSpeed, kClawSpeed);
    }
    if (Get(self, v::n).True()) {
        Set(self, v::defend, Get(self, v::defend).True() ? 0 : 1);
        Set(self, v::attack, 0);
        Set(self, v::subImage, 0);
        Set(self, v::animationSpeed, kClawSpeed);
    }
    AbsorbOne(self, other);
    // Every white pyrel on the claws, not only one.
    const Val x = Get(self, v::x), y = Get(self, v::y);
    for (Val white = Call(fn::instance_place, self, other, x, y, object::obj_Pyrel_White); !white.Is(kNoone);
         white = Call(fn::instance_place, self, other, x, y, object::obj_Pyrel_White))
        DestroyAll(self, other, white);
    const bool attack = Get(self, v::attack).True(), defend = Get(self, v::defend).True();
    if ((attack || defend) && BossColour(self, other) >= 0) Set(self, v::spriteIndex, sprite::spr_1_Boss_Arms);
    if (attack) {
        Set(self, v::defend, 0);
        Set(self, v::mask_index, sprite::spr_1_Boss_Arms);
        if (!Exists(self, other, object::obj_boss1_energy))
            Set(self, v::energy,
                Script(script::instance_create, self, other, x - Val(275), y, object::obj_boss1_energy));
        RunClawsTo(self, 5);
    } else if (defend) {
        Set(self, v::attack, 0);
        Set(self, v::mask_index, sprite::spr_1_Boss_Arms_HB);
        DestroyAll(self, other, object::obj_boss1_energy);
        // The ball frees its particle system and types as it goes: each
        // attack makes new ones, and nothing else would ever free them.
        FreeLastBallParticles(self, other);
        DestroyAll(self, other, object::obj_boss1_ball);
        RunClawsTo(self, 4);
    } else {
        Set(self, v::mask_index, sprite::spr_1_Boss_Arms_HB);
    }
    Set(self, v::image_index, Get(self, v::subImage) - Val(1));
    Set(self, v::sprite_index, Get(self, v::spriteIndex));
}

void ksl_Object_obj_boss1_Claws_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_Claws_Draw_0");
    DrawPart(self, other);
}

// ---- energy and its ball ------------------------------------------------------------------

void ksl_Object_obj_boss1_energy_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_energy_Create_0");
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationSpeed, 0.75);
    Set(self, v::ball,
        Script(script::instance_create, self, other, Get(self, v::x), Get(self, v::y), object::obj_boss1_ball));
}

// The object has no sprite: it animates and draws only once it has one.
void ksl_Object_obj_boss1_energy_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_energy_Step_0");
    if (Call(fn::sprite_exists, self, other, Get(self, v::spriteIndex)).True())
        Script(script::Animate, self, other, Get(self, v::spriteIndex), Get(self, v::animationSpeed), true);
}

void ksl_Object_obj_boss1_energy_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_energy_Draw_0");
    if (Call(fn::sprite_exists, self, other, Get(self, v::spriteIndex)).True())
        Call(fn::draw_sprite, self, other, Get(self, v::spriteIndex), Get(self, v::subImage), Get(self, v::x),
             Get(self, v::y));
}

// One burst of 5 fast and 15 slow white-tinted particles of the boss's colour.
void ksl_Object_obj_boss1_ball_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_ball_Create_0");
    FreeLastBallParticles(self, other);
    Set(self, v::system, Call(fn::part_system_create, self, other));
    Set(self, v::emitter, Call(fn::part_emitter_create, self, other, Get(self, v::system)));
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Call(fn::part_emitter_region, self, other, Get(self, v::system), Get(self, v::emitter), x - Val(10), x + Val(10),
         y - Val(10), y + Val(10), kEllipse, kGaussian);
    static const int32_t kParts[4][2] = {
        {sprite::par_explosion_white, sprite::par_explosion_white2},
        {sprite::par_explosion_green, sprite::par_explosion_green2},
        {sprite::par_explosion_yellow, sprite::par_explosion_yellow2},
        {sprite::par_explosion_red, sprite::par_explosion_red2},
    };
    const int32_t colour = BossColour(self, other);
    const int32_t row = colour >= 0 ? colour : 0;
    Set(self, v::part1, kParts[row][0]);
    Set(self, v::part2, kParts[row][1]);
    Set(self, v::explosion_particle_part,
        Script(script::CreateExplosion, self, other, Get(self, v::part1), 1, 10, 60, 0.5, 1, -0.01, 4, 7.95));
    Set(self, v::explosion_particle_part2,
        Script(script::CreateExplosion, self, other, Get(self, v::part2), 1, 10, 120, 0.5, 1, -0.01, 1, 2));
    Call(fn::part_type_color1, self, other, Get(self, v::explosion_particle_part), kColourWhite);
    Call(fn::part_type_color1, self, other, Get(self, v::explosion_particle_part2), kColourWhite);
    Call(fn::part_emitter_burst, self, other, Get(self, v::system), Get(self, v::emitter),
         Get(self, v::explosion_particle_part), 5);
    Call(fn::part_emitter_burst, self, other, Get(self, v::system), Get(self, v::emitter),
         Get(self, v::explosion_particle_part2), 15);
    KeepBallParticles(self);
}

// The room ends during the attack (the ball still there): its particles go
// with it, as the claws' defend would free them.
void ksl_Object_obj_boss1_ball_Other_5(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_ball_Other_5");
    FreeLastBallParticles(self, other);
}
