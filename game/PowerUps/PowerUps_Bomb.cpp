// par_Powerup, the parent of the five effects (drawing angle and alpha, a
// self-destruct flag), and the Bomb: a wave sweeps the room from the left,
// destroying enemy pyrels and zeroing one enemy's hp a step, while view 0
// shakes for 20 steps. The Bomb lists itself for its 30 steps.
#include "PowerUps/PowerUps_Support.h"

using namespace powerups;
namespace obj = assets::object;

// Effects call this first in their own Create and then override what they need; the Autofire, for
// one, raises alpha to 1 afterwards.
void ksl_Object_par_Powerup_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_par_Powerup_Create_0");
    Set(self, v::destroy, 0);
    Set(self, v::rot, 0);
    Set(self, v::rotSpeed, 0);
    Set(self, v::alpha, 0.5);
}

// Called from the effects' own Step. Setting destroy on an effect is enough to end it at its next
// Step.
void ksl_Object_par_Powerup_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_par_Powerup_Step_0");
    Set(self, v::rot, Get(self, v::rot) + Get(self, v::rotSpeed));
    // The angle restarts at 0 and drops the excess: 357 with a speed of 7 becomes 364, then 0, not
    // 4.
    if (Get(self, v::rot) > Val(359)) Set(self, v::rot, 0);
    if (Get(self, v::destroy).True()) Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_Bomb_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bomb_Create_0");
    ksl_Object_par_Powerup_Create_0(self, other);
    // The position passed here does not last, because the wave's own Create moves it to the left
    // edge.
    Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -5, obj::obj_Bomb_Wave);
    Set(self, v::shake, 1);
    // Alarm 0 ends the Bomb and alarm 1 ends the shake. The shake's alarm must come first, since
    // it also puts the view back and would never run on a destroyed instance.
    Set(self, v::alarm, 30, 0);
    Set(self, v::alarm, 20, 1);
    ListAdd(self, other, "Bomb");
}

// The offsets add up: view 0 wanders until alarm 1 puts it back.
void ksl_Object_obj_Bomb_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bomb_Step_0");
    ksl_Object_par_Powerup_Step_0(self, other);
    if (!Get(self, v::shake).True()) return;
    // Both bounds are included, so each step shifts the view by up to 4 across and 2 down or up.
    // Rolls of 3, -4 and 2 leave it 1 to the right.
    Set(self, v::view_xview, Get(self, v::view_xview, 0) + Call(fn::irandom_range, self, other, -4, 4), 0);
    Set(self, v::view_yview, Get(self, v::view_yview, 0) + Call(fn::irandom_range, self, other, -2, 2), 0);
}

// Returns view 0 to the origin, not to a remembered position, so the shake relies on 0, 0 being
// its resting place.
void ksl_Object_obj_Bomb_Alarm_1(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Bomb_Alarm_1");
    Set(self, v::shake, 0);
    Set(self, v::view_xview, 0, 0);
    Set(self, v::view_yview, 0, 0);
}

// Only the Bomb ends here. The wave is an instance of its own and sweeps on: after 30 steps at 15
// pixels it has come only to about x = 410.
void ksl_Object_obj_Bomb_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bomb_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

// Unlisting here rather than in the alarm also covers an end through the parent's destroy flag.
void ksl_Object_obj_Bomb_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bomb_Destroy_0");
    ListRemove(self, other, "Bomb");
}

void ksl_Object_obj_Bomb_Wave_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Bomb_Wave_Create_0");
    Set(self, v::waveSpeed, 15);
    Set(self, v::image_speed, 0.3);
    // Starts outside the room, so the wave slides in: its first Step moves it to -25 and tests at
    // -10.
    Set(self, v::x, -40);
    Set(self, v::y, Get(self, v::room_height) / Val(2));
}

// Tests one move ahead; also takes the nearest enemy pyrel once passed.
void ksl_Object_obj_Bomb_Wave_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bomb_Wave_Step_0");
    Set(self, v::x, Get(self, v::x) + Get(self, v::waveSpeed));
    const Val x = Get(self, v::x), y = Get(self, v::y), ahead = x + Get(self, v::waveSpeed);
    // All four tests are made before anything is destroyed, so an instance found here may be gone
    // by the time it is used below.
    Set(self, v::bulletCollision, Call(fn::place_meeting, self, other, ahead, y, obj::obj_EnemyPyrel));
    Set(self, v::enemyCollision, Call(fn::place_meeting, self, other, ahead, y, obj::par_Enemy));
    Set(self, v::bullet, Call(fn::instance_place, self, other, ahead, y, obj::obj_EnemyPyrel));
    Set(self, v::enemy, Call(fn::instance_place, self, other, ahead, y, obj::par_Enemy));
    // Without an enemy pyrel there is no nearest one whose x could be read.
    if (Exists(self, other, obj::obj_EnemyPyrel)) {
        const Val nearest = Call(fn::instance_nearest, self, other, x, y, obj::obj_EnemyPyrel);
        Set(self, v::instanceBullet, nearest);
        // Catches a pyrel that slipped behind the wave, at most one a step, and only when the
        // nearest one is already to the left.
        if (GetOn(self, other, nearest, v::x) < x) DestroyAll(self, other, nearest);
    }
    if (Get(self, v::bulletCollision).True()) {
        const Val bullet = Get(self, v::bullet);
        // The nearest pyrel destroyed above can be this same one, so it is looked up again first.
        if (Exists(self, other, bullet)) DestroyAll(self, other, bullet);
    }
    if (Get(self, v::enemyCollision).True()) {
        const Val enemy = Get(self, v::enemy);
        // The wave only empties hp and does not destroy the enemy itself.
        if (Exists(self, other, enemy)) SetOn(self, other, enemy, v::hp, 0);
    }
    // Checked after the hits, so the step that crosses the right edge still counts. In a room 900
    // wide that is step 63, at x = 905.
    if (Get(self, v::x) > Get(self, v::room_width)) Call(fn::instance_destroy, self, other);
}
