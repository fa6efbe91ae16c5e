// The damage flashes: a hit makes its target's flash on depth -75, which
// draws the target's damage sprite with an alpha that flickers every step,
// follows the target and goes after 10 steps (15 for obj_enemy4's). The
// "nearest" flashes follow the nearest instance of their target object
// while any exists; the "overlapping" ones only while their own mask still
// overlaps one, so they stay put once the target has gone.
#include "Enemies/Enemies_Support.h"

using namespace enemies;
namespace obj = assets::object;

namespace {

// Selects the branch of Step. Nearest searches the whole room for a target each step; Overlapping
// first asks for a contact at the flash's own position and moves only if there is one.
enum class Follow { Nearest, Overlapping };

// One kind of flash, handed on by reference. Step recognises kEnemy6 by its address, so a copy
// with equal values would lose that case.
struct Flash {
    int32_t target;
    // Steps until Alarm 0 destroys the flash. Create loads it once and Step leaves the alarm
    // alone, so following a target does not prolong the flash.
    int life;
    // Lower bound of the random opacity, with 1 as the upper: 0.4 gives a strong flicker, 0.8 a
    // faint one that stays nearly solid.
    double low;  // lowest opacity
    Follow follow;
};

const Flash kTurret{obj::obj_Turret, 10, 0.4, Follow::Nearest};
const Flash kEnemy1{obj::obj_Enemy1, 10, 0.8, Follow::Nearest};
const Flash kEnemy2{obj::obj_enemy2, 10, 0.4, Follow::Overlapping};
const Flash kEnemy3{obj::obj_enemy3, 10, 0.4, Follow::Nearest};
const Flash kEnemy4{obj::obj_enemy4, 15, 0.4, Follow::Overlapping};
const Flash kEnemy5{obj::obj_enemy5, 10, 0.4, Follow::Overlapping};
const Flash kEnemy6{obj::obj_enemy6, 10, 0.4, Follow::Overlapping};
const Flash kEnemy7{obj::obj_enemy7, 10, 0.4, Follow::Overlapping};
const Flash kEnemy8{obj::obj_enemy8, 10, 0.8, Follow::Nearest};

// Starts the countdown and sets full opacity, so a draw before the first Step shows the flash
// solid. The last argument of the alarm Set is the array index, 0, which pairs it with the Alarm_0
// events below.
void Create(CInstance* self, const Flash& flash)
{
    Set(self, v::alarm, flash.life, 0);
    Set(self, v::opacity, 1);
}

void Flicker(CInstance* self, CInstance* other, const Flash& flash)
{
    Set(self, v::opacity, Call(fn::random_range, self, other, flash.low, 1));
}

// Moves onto the nearest target; gives it (noone when there is none).
Val FollowNearest(CInstance* self, CInstance* other, const Flash& flash)
{
    const Val target = Call(fn::instance_nearest, self, other, Get(self, v::x), Get(self, v::y), flash.target);
    // With no target left x and y keep their last values, so the flash plays out its life where it
    // last stood.
    if (!Exists(self, other, target)) return kNoone;
    Set(self, v::x, GetOn(self, other, target, v::x));
    Set(self, v::y, GetOn(self, other, target, v::y));
    return target;
}

// Both branches draw one random opacity per step, whether or not a target is found, so the flicker
// goes on after the target has gone.
void Step(CInstance* self, CInstance* other, const Flash& flash)
{
    if (flash.follow == Follow::Nearest) {
        Flicker(self, other, flash);
        FollowNearest(self, other, flash);
        return;
    }
    // Tests the flash's mask where the last step left it. A target that moves clear of that mask
    // within one step is no longer followed, unless one overlaps it again later.
    const Val touching = Call(fn::instance_place, self, other, Get(self, v::x), Get(self, v::y), flash.target);
    if (touching.Num() != kNoone) {
        // The contact only gives permission to move: the position comes from the nearest target,
        // which among several close together can be another than the one touched.
        FollowNearest(self, other, flash);
        // Reading through the object index needs a living obj_enemy6, and the contact just found
        // guarantees one.
        if (&flash == &kEnemy6) Set(self, v::subImage, GetOn(self, other, obj::obj_enemy6, v::subImage));
    }
    Flicker(self, other, flash);
}

// White leaves the sprite's own colours unchanged and the scale is fixed at 1, so opacity, frame
// and angle are what can vary the look.
void Draw(CInstance* self, CInstance* other, const Val& frame, const Val& angle)
{
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), frame, Get(self, v::x), Get(self, v::y), 1, 1,
         angle, kColourWhite, Get(self, v::opacity));
}

void DrawPlain(CInstance* self, CInstance* other) { Draw(self, other, Get(self, v::image_index), 0); }

}  // namespace

// Makes the Create, Alarm 0 and Step events of a flash that keeps no state beyond position, alarm
// and opacity. The constant itself is substituted for def, so its address reaches Step. The
// flashes of obj_enemy6 and the turret write their events out because they also keep a frame, and
// the turret's an angle.
#define ENEMY_FLASH(Object, def)                                                  \
    void ksl_Object_##Object##_Create_0(CInstance* self, CInstance*)             \
    {                                                                             \
        ScriptFrameScope frame("ksl_Object_" #Object "_Create_0");               \
        Create(self, def);                                                        \
    }                                                                             \
    void ksl_Object_##Object##_Alarm_0(CInstance* self, CInstance* other)        \
    {                                                                             \
        ScriptFrameScope frame("ksl_Object_" #Object "_Alarm_0");                \
        Call(fn::instance_destroy, self, other);                                  \
    }                                                                             \
    void ksl_Object_##Object##_Step_0(CInstance* self, CInstance* other)         \
    {                                                                             \
        ScriptFrameScope frame("ksl_Object_" #Object "_Step_0");                 \
        Step(self, other, def);                                                   \
    }

ENEMY_FLASH(obj_Enemy1_Damage, kEnemy1)
ENEMY_FLASH(obj_Enemy2_Damage, kEnemy2)
ENEMY_FLASH(obj_Enemy3_Damage, kEnemy3)
ENEMY_FLASH(obj_Enemy4_Damage, kEnemy4)
ENEMY_FLASH(obj_Enemy5_Damage, kEnemy5)
ENEMY_FLASH(obj_Enemy7_Damage, kEnemy7)
ENEMY_FLASH(obj_Enemy8_Damage, kEnemy8)

#define PLAIN_FLASH_DRAW(Object)                                                  \
    void ksl_Object_##Object##_Draw_0(CInstance* self, CInstance* other)         \
    {                                                                             \
        ScriptFrameScope frame("ksl_Object_" #Object "_Draw_0");                 \
        DrawPlain(self, other);                                                   \
    }

PLAIN_FLASH_DRAW(obj_Enemy1_Damage)
PLAIN_FLASH_DRAW(obj_Enemy2_Damage)
PLAIN_FLASH_DRAW(obj_Enemy3_Damage)
PLAIN_FLASH_DRAW(obj_Enemy4_Damage)
PLAIN_FLASH_DRAW(obj_Enemy5_Damage)
PLAIN_FLASH_DRAW(obj_Enemy7_Damage)
PLAIN_FLASH_DRAW(obj_Enemy8_Damage)

// obj_enemy6's flash shows the frame of the first obj_enemy6, which need
// not be the one it follows.
void ksl_Object_obj_Enemy6_Damage_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Enemy6_Damage_Create_0");
    Create(self, kEnemy6);
    // Step writes subImage only on contact, so this is the frame Draw uses until then. After
    // contact is lost the last copied frame stays.
    Set(self, v::subImage, 0);
}

void ksl_Object_obj_Enemy6_Damage_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Enemy6_Damage_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_Enemy6_Damage_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Enemy6_Damage_Step_0");
    Step(self, other, kEnemy6);
}

void ksl_Object_obj_Enemy6_Damage_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Enemy6_Damage_Draw_0");
    Draw(self, other, Get(self, v::subImage), 0);
}

// The turret's flash takes the nearest turret's angle and frame, and is
// drawn rotated (the turret itself is not).
void ksl_Object_obj_Turret_Damage_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Turret_Damage_Create_0");
    Create(self, kTurret);
    // Angle and frame for Draw until the Step first finds a turret.
    Set(self, v::turretRot, 180);
    Set(self, v::subImage, 0);
}

void ksl_Object_obj_Turret_Damage_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Turret_Damage_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_Turret_Damage_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Turret_Damage_Step_0");
    // Comes before the search so that the flash still flickers when the return below leaves angle,
    // frame and position as they were.
    Flicker(self, other, kTurret);
    const Val turret = Call(fn::instance_nearest, self, other, Get(self, v::x), Get(self, v::y), obj::obj_Turret);
    if (!Exists(self, other, turret)) return;
    // All four values are copied from the one instance found, so with several turrets the angle of
    // one is not mixed with the position of another.
    Set(self, v::turretRot, GetOn(self, other, turret, v::turretRot));
    Set(self, v::subImage, GetOn(self, other, turret, v::subImage));
    Set(self, v::x, GetOn(self, other, turret, v::x));
    Set(self, v::y, GetOn(self, other, turret, v::y));
}

void ksl_Object_obj_Turret_Damage_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Turret_Damage_Draw_0");
    Draw(self, other, Get(self, v::subImage), Get(self, v::turretRot));
}
