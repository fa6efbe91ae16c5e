// The three-cell health bar at the top of the screen, whose lost cell
// flickers 11 times, and the tutorial's outline of the ship's hit box.
#include <cmath>

#include "Ship/Ship_Support.h"

using namespace ship;
namespace obj = assets::object;

namespace {

// `a mod b == 0` with the game's tolerance.
bool DividesEvenly(const Val& a, const Val& b) { return Val(std::fmod(a.Num(), b.Num())).Is(0); }

// One step of the lost cell's flicker: empty one step in blinker.
void Flicker(CInstance* self, const GameVariable& cell)
{
    // With blinker at 10 the cell shows frame 1 on steps 10, 20, 30 and so on, and frame 0 on the
    // nine steps between.
    Add(self, v::timer, 1);
    if (DividesEvenly(Get(self, v::timer), Get(self, v::blinker))) {
        Set(self, cell, 1);
        Add(self, v::blinks, 1);
    } else {
        Set(self, cell, 0);
    }
    // Reached at the eleventh blink, on step 110. The cell is left on frame 1, so it stays empty,
    // and the counters return to 0 for the next hit.
    if (Get(self, v::blinks) > Val(10)) {
        Set(self, v::timer, 0);
        Set(self, v::blinks, 0);
        Set(self, cell, 1);
        Set(self, v::blink_completed, 1);
    }
}

bool InPuzzleRoom(CInstance* self, CInstance* other)
{
    const Val name = Call(fn::room_get_name, self, other, Get(self, v::room));
    // string_pos counts from 1 and gives 0 when the text is absent, so a name that begins with the
    // word still counts. The match is case-sensitive.
    return !Call(fn::string_pos, self, other, "puzzle", name).Is(0);
}

}  // namespace

void ksl_Object_obj_Healthbar_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Healthbar_Create_0");
    // This is the middle cell's position; Draw places the other two one gap, 36 px, to either
    // side.
    Set(self, v::x, Get(self, v::room_width) / Val(2));
    Set(self, v::y, 15);
    Set(self, v::depth, -1);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::hp, 3);
    Set(self, v::blink, 0);
    Set(self, v::blinker, 10);
    Set(self, v::blinks, 0);
    Set(self, v::blink_completed, 0);
    Set(self, v::timer, 0);
    Set(self, v::gap, 36);
    // Frame 0 is a full cell and frame 1 an empty one.
    for (const GameVariable* cell : {&v::subImage1, &v::subImage2, &v::subImage3}) Set(self, *cell, 0);
    for (const GameVariable* a : {&v::alpha1, &v::alpha2, &v::alpha3}) Set(self, *a, 1);
    // A puzzle room's bar counts hits but is not drawn.
    if (InPuzzleRoom(self, other)) Set(self, v::visible, 0);
}

void ksl_Object_obj_Healthbar_Step_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Healthbar_Step_0");
    // Idle until the ship's TakeHits raises blink, having lowered hp in the same call.
    if (!Get(self, v::blink).True()) return;
    const Val hp = Get(self, v::hp);
    if (hp.Is(2)) {
        Flicker(self, v::subImage3);
    } else if (hp.Is(1)) {
        // A second hit can land after 45 steps, before the third cell's 110-step flicker has
        // finished. Setting it here keeps that cell from staying on its full frame.
        Set(self, v::subImage3, 1);
        Flicker(self, v::subImage2);
    }
    // Both flags go down together, so that the next hit starts a fresh flicker.
    if (Get(self, v::blink_completed).True()) {
        Set(self, v::blink_completed, 0);
        Set(self, v::blink, 0);
    }
}

void ksl_Object_obj_Healthbar_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Healthbar_Draw_0");
    const Val sprite = Get(self, v::spriteIndex);
    // The 10 is added at drawing time only: y stays 15 while the cells appear at 25.
    const Val x = Get(self, v::x), y = Get(self, v::y) + Val(10), gap = Get(self, v::gap);
    Call(fn::draw_sprite_ext, self, other, sprite, Get(self, v::subImage1), x - gap, y, 1, 1, 0, kColourWhite,
         Get(self, v::alpha1));
    Call(fn::draw_sprite_ext, self, other, sprite, Get(self, v::subImage2), x, y, 1, 1, 0, kColourWhite,
         Get(self, v::alpha2));
    Call(fn::draw_sprite_ext, self, other, sprite, Get(self, v::subImage3), x + gap, y, 1, 1, 0, kColourWhite,
         Get(self, v::alpha3));
}

void ksl_Object_obj_Daz_Hitbox_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Daz_Hitbox_Create_0");
    // Reads the position from the ship, so a ship has to be there when the outline is created.
    Set(self, v::x, GetOn(self, other, obj::obj_Daz, v::x));
    Set(self, v::y, GetOn(self, other, obj::obj_Daz, v::y));
    Set(self, v::image_speed, 0.3);
}

void ksl_Object_obj_Daz_Hitbox_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Daz_Hitbox_Step_0");
    // Copied again on every step, which is the outline's only movement.
    Set(self, v::x, GetOn(self, other, obj::obj_Daz, v::x));
    Set(self, v::y, GetOn(self, other, obj::obj_Daz, v::y));
}

void ksl_Object_obj_Daz_Hitbox_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Daz_Hitbox_Draw_0");
    // draw_self uses the built-in position and frame, so the x and y copied in the Step and the
    // image_speed of 0.3 are what place and animate it.
    Call(fn::draw_self, self, other);
}
