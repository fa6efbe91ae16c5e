// Coils: one-sided mirrors of one colour. A pyrel of the coil's colour
// that strikes its face is replaced by a new one leaving along the mirrored
// direction, with a burst of flashes; one of its colour from behind is
// absorbed; other colours, and pyrels a coil has just sent out, pass.
#include "Puzzle/Puzzle_PiecesSupport.h"

using namespace puzzle::pieces;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace script = assets::script;

namespace {

// What each colour (PyrelColour) of coil flashes, sends out and shows.
struct CoilColour {
    double flash;
    int32_t pyrel;
    int32_t activate;
    int32_t idle;
};
constexpr CoilColour kColours[] = {
    {16777215, obj::obj_Pyrel_White, spr::spr_Coil_White_Activate, spr::spr_Coil_White_Idle},
    {32768, obj::obj_Pyrel_Green, spr::spr_Coil_Green_Activate, spr::spr_Coil_Green_Idle},
    {65535, obj::obj_Pyrel_Yellow, spr::spr_Coil_Yellow_Activate, spr::spr_Coil_Yellow_Idle},
    {255, obj::obj_Pyrel_Red, spr::spr_Coil_Red_Activate, spr::spr_Coil_Red_Idle},
};

// The colour entry of a value cut to a whole number; null outside 0 to 3.
const CoilColour* ColourOf(const Val& type)
{
    if (!type.IsNumber()) return nullptr;
    const int32_t k = type.Int();
    return k >= 0 && k <= 3 ? &kColours[k] : nullptr;
}

}  // namespace

void ksl_Object_obj_Coil_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Coil_Create_0");
    Set(self, v::type, 0);
    Set(self, v::angle, 0);
    Set(self, v::subImage, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::animationCompleted, 0);
    Set(self, v::colorChangeSpeed, 0);
    Set(self, v::colorChangeTime, 300);
    Set(self, v::colorChangeTimer, 0);
    Set(self, v::angleArg, 0);

    Set(self, v::partBounce_sys, KeptSystem(self, other, v::puzzle_partBounce_sys));
    const Val flash = KeptType(self, other, v::puzzle_partBounce);
    Set(self, v::partBounce, flash);
    Call(fn::part_type_sprite, self, other, flash, spr::par_bounceimage, 0, 0, 1);
    Call(fn::part_type_size, self, other, flash, 0.2, 0.2, 0, 0);
    Call(fn::part_type_alpha3, self, other, flash, 2, 1, 0);
    Call(fn::part_type_speed, self, other, flash, 1, 2, 0, 0);
    Call(fn::part_type_direction, self, other, flash, 0, 359, 0, 5);
    Call(fn::part_type_orientation, self, other, flash, 0, 359, 0, 0, 1);
    Call(fn::part_type_blend, self, other, flash, 1);
    Call(fn::part_type_life, self, other, flash, 5, 15);
}

void ksl_Object_obj_Coil_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Coil_Step_0");
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Set(self, v::collisionCheck, Call(fn::place_meeting, self, other, x, y, obj::obj_Pyrel));
    const Val bullet = Call(fn::instance_place, self, other, x, y, obj::obj_Pyrel);
    Set(self, v::bullet, bullet);

    if (Get(self, v::collisionCheck).True() && !GetOn(self, other, bullet, v::deflected).True()) {
        const Val k = GetOn(self, other, bullet, v::type);
        const CoilColour* colour = ColourOf(k);
        if (colour && Get(self, v::type).Is(k.Int())) {
            const Val flash = Get(self, v::partBounce);
            Call(fn::part_type_color1, self, other, flash, colour->flash);
            Call(fn::part_particles_create, self, other, Get(self, v::partBounce_sys), x, y, flash, 10);
            Script(script::Deflection, self, other, colour->pyrel);
        }
    }

    if (const CoilColour* own = ColourOf(Get(self, v::type))) {
        Script(script::Animate, self, other, own->activate, 0.225, 0);
        if (Get(self, v::animationCompleted).True()) Script(script::Animate, self, other, own->idle, 0.65, 1);
    }

    if (Get(self, v::colorChangeSpeed) > Val(0)) {
        Add(self, v::colorChangeTimer, Get(self, v::colorChangeSpeed));
        if (Get(self, v::colorChangeTimer) > Get(self, v::colorChangeTime)) {
            Set(self, v::type, Get(self, v::type).Is(3) ? Val(0) : Get(self, v::type) + Val(1));
            Set(self, v::colorChangeTimer, 0);
        }
    }

    Set(self, v::image_angle, Get(self, v::angle));
}

void ksl_Object_obj_Coil_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Coil_Draw_0");
    Script(script::DrawCoil, self, other, Get(self, v::angle));
}

// Deflection(object): the pyrel in `bullet` mirrored about the coil's
// facing when it strikes the face (a new `object` sent off), absorbed when
// it comes from behind; destroyed either way. The mirrored direction is
// corrected into range once only, so it may stay below 0.
RValue* ksl_Script_Deflection(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_Deflection");
    Set(self, v::object, Arg(argc, args, 0));
    const Val bullet = Get(self, v::bullet);
    const Val d = GetOn(self, other, bullet, v::bulletAngle);
    const Val c = Get(self, v::angle);

    const Val behind = Script(script::CalculateBounds, self, other, c - Val(180));
    Val r = Val(2) * c - d - Val(180);
    if (r < Val(0))
        r = r + Val(360);
    else if (r > Val(360))
        r = r - Val(360);
    const Val low = Script(script::CalculateBounds, self, other, behind - Val(90));
    const Val high = Script(script::CalculateBounds, self, other, behind + Val(90));

    const bool reflect = (c >= Val(90) && c <= Val(270)) ? !(d < low && d > high) : (d > low && d < high);
    if (reflect)
        Script(script::BulletSpawn, self, other, GetOn(self, other, bullet, v::x), GetOn(self, other, bullet, v::y),
               Get(self, v::object), r);
    DestroyInstance(self, other, bullet);
    return Return(result, Val());
}

// BulletSpawn(x, y, object, direction): a new pyrel at the point, sent off
// along the `angleArg` of the coil nearest to the point (normally this
// coil, which has just stored the direction there), ignored by coils for
// its alarmTime steps.
RValue* ksl_Script_BulletSpawn(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_BulletSpawn");
    const Val sx = Arg(argc, args, 0), sy = Arg(argc, args, 1);
    Set(self, v::spawnX, sx);
    Set(self, v::spawnY, sy);
    Set(self, v::object, Arg(argc, args, 2));
    Set(self, v::angleArg, Arg(argc, args, 3));

    const Val nearest = Call(fn::instance_nearest, self, other, sx, sy, obj::obj_Coil);
    const Val pyrel = Script(script::instance_create, self, other, sx, sy, Get(self, v::object));
    const Val direction = GetOn(self, other, nearest, v::angleArg);
    With(self, other, pyrel, [&](CInstance* p, CInstance* o) {
        Call(fn::motion_set, p, o, direction, Get(p, v::bulletSpeed));
        Set(p, v::deflected, 1);
        Set(p, v::bulletAngle, direction);
        Set(p, v::alarm, Get(p, v::alarmTime), 0);
    });
    return Return(result, Val());
}

// DrawCoil(rotation): the coil's frame turned to its `angle`, whatever the
// argument says.
RValue* ksl_Script_DrawCoil(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_DrawCoil");
    const Val rotation = Get(self, v::angle);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, rotation, kColourWhite, 1);
    return Return(result, Val());
}
