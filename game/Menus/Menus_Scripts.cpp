// The scripts every game subsystem shares: frame animation, the fade to
// another room, the screen shake, angle bounds, the weighted enemy choice,
// creation at the depth table's depth, and the depth table itself with the
// global-init script that builds it.
#include <cmath>

#include "Menus/Menus_Names.h"

using namespace menus;
namespace object = assets::object;
namespace script = assets::script;

// Advances the caller's frame position by speed; past the last frame it
// restarts at 0 exactly (loop) or stays on the last frame and marks the
// animation completed.
RValue* ksl_Script_Animate(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_Animate");
    const Val sprite = Arg(argc, args, 0);
    Set(self, v::spriteIndex, sprite);
    Set(self, v::sprite_index, sprite);
    Add(self, v::subImage, Arg(argc, args, 1));
    if (Get(self, v::subImage) >= Call(fn::sprite_get_number, self, other, sprite)) {
        if (Arg(argc, args, 2).True()) {
            Set(self, v::subImage, 0);
        } else {
            Set(self, v::subImage, Get(self, v::image_number) - 1);
            Set(self, v::animationCompleted, true);
        }
    }
    return result;
}

// Ends a pause's freeze and every super combo, then starts one fade: to the
// room, or a restart of this one when restart is 1. A fade under way keeps
// its own target and the request is dropped.
RValue* ksl_Script_fadeTransition(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_fadeTransition");
    Call(fn::instance_activate_all, self, other);
    // The instances just activated reach the object lists at the end of the
    // step; until then a `with` finds them only through their own object,
    // not through the parent. So each kind of super combo is named: one
    // frozen by a pause would outlive the fade, its stream still running.
    for (int32_t kind = 0; kind < object::kCount; ++kind)
        if (kind == object::par_SuperCombo ||
            Call(fn::object_is_ancestor, self, other, kind, object::par_SuperCombo).True())
            With(self, other, kind, [](CInstance* s, CInstance* o) { Call(fn::instance_destroy, s, o); });
    const Val restart = Arg(argc, args, 1);
    if (Call(fn::instance_exists, self, other, object::obj_Fade).True()) return result;
    const Val fade = Call(fn::instance_create_depth, self, other, 1, 1, -1000, object::obj_Fade);
    Set(self, v::fadeObj, fade);
    if (restart.Is(1))
        SetOn(self, other, fade, v::restart, restart);
    else
        SetOn(self, other, fade, v::roomToGoTo, Arg(argc, args, 0));
    return result;
}

// One step of a shake of view 0's port: a random walk for duration steps,
// then the port back at 0 and the caller's shake flag cleared.
RValue* ksl_Script_screenShake(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_screenShake");
    const double magnitude = Arg(argc, args, 1).Num();
    Add(self, v::shakeTimer, 1);
    if (Get(self, v::shakeTimer) < Arg(argc, args, 0)) {
        const double across = std::trunc(magnitude), down = std::trunc(magnitude / 2);
        Set(self, v::view_xport, Get(self, v::view_xport, 0) + Call(fn::irandom_range, self, other, -across, across), 0);
        Set(self, v::view_yport, Get(self, v::view_yport, 0) + Call(fn::irandom_range, self, other, -down, down), 0);
    } else {
        Set(self, v::shake, 0);
        Set(self, v::shakeTimer, 0);
        Set(self, v::view_xport, 0, 0);
        Set(self, v::view_yport, 0, 0);
    }
    return result;
}

// The angle brought into [0, 360).
RValue* ksl_Script_CalculateBounds(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_CalculateBounds");
    (void)self;
    (void)other;
    const double angle = Arg(argc, args, 0).Num();
    return Return(result, std::fmod(std::fmod(angle, 360.0) + 360.0, 360.0));
}

// One of five enemy kinds by percentages. Weights that do not sum to 100
// show "Not 100" and give undefined; the callers create nothing for it.
RValue* ksl_Script_Choose(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_Choose");
    const Val w0 = Arg(argc, args, 0), w1 = Arg(argc, args, 1), w2 = Arg(argc, args, 2), w3 = Arg(argc, args, 3);
    const Val sum = w0 + w1 + w2 + w3 + Arg(argc, args, 4);
    if (!sum.Is(100)) {
        Call(fn::show_message, self, other, "Not 100");
        return result;
    }
    const Val c0 = w0, c1 = c0 + w1, c2 = c1 + w2, c3 = c2 + w3;
    const Val r = Call(fn::irandom_range, self, other, 0, 99);
    int32_t chosen = object::obj_enemy5;
    if (r <= c0)
        chosen = object::obj_enemy4;
    else if (r <= c1)
        chosen = object::obj_Enemy1;
    else if (r <= c2)
        chosen = object::obj_enemy3;
    else if (r <= c3)
        chosen = object::obj_enemy7;
    return Return(result, chosen);
}

// The game's own instance_create: the depth comes from the depth table.
RValue* ksl_Script_instance_create(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_instance_create");
    const Val object = Arg(argc, args, 2);
    const Val depth = Script(script::object_get_depth, self, other, object);
    return Return(result,
                  Call(fn::instance_create_depth, self, other, Arg(argc, args, 0), Arg(argc, args, 1), depth, object));
}

// The object's depth from the table, 0 for an object it does not reach.
RValue* ksl_Script_object_get_depth(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_object_get_depth");
    const Val object = Arg(argc, args, 0);
    Val depth = 0;
    const Val table = Global(v::__objectID2Depth);
    if (object >= Val(0) && object < Call(fn::array_length_1d, self, other, table))
        depth = Global(v::__objectID2Depth, object);
    return Return(result, depth);
}

// Builds __objectID2Depth (by object index) from the named depths; a name
// that names no asset is skipped, every other object's entry is 0.
RValue* ksl_Script___global_object_depths(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script___global_object_depths");
    SetGlobal(v::__objectDepths, 999999, 0);
    SetGlobal(v::__objectNames, "objFlox", 0);
    const int32_t n = Call(fn::array_length_1d, self, other, Global(v::__objectDepths)).Int();
    SetGlobal(v::__objectID2Depth, Val::NewArray());
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = Call(fn::asset_get_index, self, other, Global(v::__objectNames, i)).Int();
        if (id >= 0) SetGlobal(v::__objectID2Depth, Global(v::__objectDepths, i), id);
    }
    return result;
}

// The global-init script: the depth table before the first room.
void ksl_GlobalScript_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_GlobalScript_0");
    Script(script::__global_object_depths, self, other);
}
