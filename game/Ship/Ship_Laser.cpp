// The charged laser beam: from the ship to the first active member of the
// laser-hittable family (obj_Laser_Parent's descendants) on its line, taking
// `damage` hp a step off it, with sound, shake, particles and a glow. The
// charge bar drains and ends it.
#include "Ship/Ship_Support.h"

using namespace ship;
namespace obj = assets::object;
namespace spr = assets::sprite;

namespace {

void SetTentacles(CInstance* self, CInstance* other, const char* state)
{
    for (const GameVariable* t : {&v::bt_state, &v::bb_state, &v::ft_state, &v::fb_state})
        SetOn(self, other, obj::obj_Daz, *t, state);
}

// One of the beam's particle types, kept in the global: alpha, sprite,
// blend, size, life, orientation, speed, direction.
Val LaserType(CInstance* self, CInstance* other, const GameVariable& global, int32_t sprite, double sizeMin,
              double sizeMax, double lifeMin, double lifeMax, double dirIncrement, double dirWiggle)
{
    const Val type = KeptType(self, other, global);
    Call(fn::part_type_alpha2, self, other, type, 0.75, 0);
    Call(fn::part_type_sprite, self, other, type, sprite, 0, 1, 0);
    Call(fn::part_type_blend, self, other, type, 1);
    Call(fn::part_type_size, self, other, type, sizeMin, sizeMax, -0.002, 0.05);
    Call(fn::part_type_life, self, other, type, lifeMin, lifeMax);
    Call(fn::part_type_orientation, self, other, type, 0, 360, 0, 0, 0);
    Call(fn::part_type_speed, self, other, type, 0.5, 3, -0.02, 0);
    Call(fn::part_type_direction, self, other, type, 90, 270, dirIncrement, dirWiggle);
    return type;
}

// The scan: the first active family member along the beam's row takes the
// damage. A member whose Create never set `active` (the boss's claws)
// counts as inactive: the beam passes it.
void Scan(CInstance* self, CInstance* other)
{
    const Val y = Get(self, v::y);
    const Val roomWidth = Get(self, v::room_width);
    for (Val c = Get(self, v::x); c < roomWidth; c = c + Val(1)) {
        const Val found = Call(fn::instance_position, self, other, c, y, obj::obj_Laser_Parent);
        Set(self, v::object, found);
        if (!Exists(self, other, found)) {
            Set(self, v::objDistance, roomWidth - Get(self, v::x) + Val(100));
            continue;
        }
        const Val active = GetOn(self, other, found, v::active);
        if (!active.IsNumber() || !active.True()) continue;
        SetOn(self, other, found, v::hp, GetOn(self, other, found, v::hp) - Get(self, v::damage));
        Set(self, v::objDistance, c - Get(self, v::x));
        const Val system = Get(self, v::system), emitter = Get(self, v::emitter);
        const Val impact = Get(self, v::x) + Get(self, v::objDistance);
        Call(fn::part_emitter_region, self, other, system, emitter, impact, impact, y, y, 3, 2);
        Call(fn::part_emitter_burst, self, other, system, emitter, Get(self, v::type), 8);
        Call(fn::part_emitter_burst, self, other, system, emitter, Get(self, v::type2), 23);
        Call(fn::part_emitter_burst, self, other, system, emitter, Get(self, v::type3), 5);
        return;
    }
}

}  // namespace

// The family's parent does nothing itself.
void ksl_Object_obj_Laser_Parent_Create_0(CInstance*, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Laser_Parent_Create_0");
}

void ksl_Object_obj_LaserSight_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_LaserSight_Create_0");
    if (Exists(self, other, obj::obj_Daz)) {
        Set(self, v::x, GetOn(self, other, obj::obj_Daz, v::x) + Val(12));
        Set(self, v::y, GetOn(self, other, obj::obj_Daz, v::y) + Val(15));
        SetTentacles(self, other, "Laser");
    }
    const Val voice = game_sound::Sfx_Play(self, other, assets::sound::snd_Laser, 10);
    Set(self, v::laser_sound, voice);
    Call(fn::audio_sound_set_track_position, self, other, voice, 0.25);
    game_sound::Sfx_Gain(self, other, voice, 0.9, 0);
    game_sound::Sfx_Gain(self, other, voice, 1, 150);
    for (const GameVariable* zero : {&v::objDistance, &v::leftPos, &v::width, &v::xCord}) Set(self, *zero, 0);
    Set(self, v::image_speed, 0.85);
    Set(self, v::damage, 0.25);
    Set(self, v::shakeTimer, 0);

    // Systems and types are kept in globals and shared by every beam: freed
    // with a beam they would cut its last particles short, never freed they
    // would pile up with every beam.
    const Val system = KeptSystem(self, other, v::laser_system);
    Set(self, v::system, system);
    Set(self, v::emitter, KeptEmitter(self, other, system, v::laser_emitter));
    const Val system2 = KeptSystem(self, other, v::laser_system2);
    Set(self, v::system2, system2);
    Set(self, v::emitter2, KeptEmitter(self, other, system2, v::laser_emitter2));
    Set(self, v::type, LaserType(self, other, v::laser_type, spr::par_laser_pyrel, 0.25, 1, 5, 30, -1, 2));
    Set(self, v::type2, LaserType(self, other, v::laser_type2, spr::par_laser_pyrel_small, 0.5, 1.25, 10, 45, 0, 6));
    Set(self, v::type3,
        LaserType(self, other, v::laser_type3, spr::par_laser_pyrel_large_white, 0.5, 0.8, 5, 30, -1, 2));
}

void ksl_Object_obj_LaserSight_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_LaserSight_Destroy_0");
    Call(fn::audio_stop_sound, self, other, Get(self, v::laser_sound));
    if (Exists(self, other, obj::obj_Daz)) SetTentacles(self, other, "Idle");
}

void ksl_Object_obj_LaserSight_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_LaserSight_Step_0");
    Scan(self, other);
    const Val spriteWidth = Get(self, v::sprite_width);
    Set(self, v::leftPos, spriteWidth - Get(self, v::objDistance));
    Set(self, v::width, Get(self, v::objDistance));
    Set(self, v::xCord, Get(self, v::x) + (Get(self, v::objDistance) - spriteWidth / Val(2)) +
                            (Get(self, v::leftPos) - Get(self, v::width)) / Val(2));
    const bool ship = Exists(self, other, obj::obj_Daz);
    if (ship) {
        Set(self, v::x, GetOn(self, other, obj::obj_Daz, v::x) + Val(32));
        Set(self, v::y, GetOn(self, other, obj::obj_Daz, v::y));
    }
    Script(assets::script::screenShake, self, other, 5, 3);
    const Val x = Get(self, v::x), y = Get(self, v::y);
    const Val system2 = Get(self, v::system2), emitter2 = Get(self, v::emitter2);
    Call(fn::part_emitter_region, self, other, system2, emitter2, x, x + Get(self, v::objDistance), y, y, 3, 0);
    Call(fn::part_emitter_burst, self, other, system2, emitter2, Get(self, v::type), 3);
    if (!ship) Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_LaserSight_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_LaserSight_Draw_0");
    const Val height = Get(self, v::sprite_height);
    Call(fn::draw_sprite_part, self, other, Get(self, v::sprite_index), Get(self, v::image_index),
         Get(self, v::leftPos), 0, Get(self, v::width), height, Get(self, v::xCord),
         Get(self, v::y) - height / Val(2));
    Call(fn::draw_sprite, self, other, spr::spr_Laser_Blur, 0, 0, 0);
}
