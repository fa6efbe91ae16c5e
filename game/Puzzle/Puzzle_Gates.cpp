// Colour gates, switches and pyrel blockers. A closed gate destroys every
// pyrel of another colour that crosses its bar; a moving gate slides in
// from the right edge and then sways. The first pyrel to touch a switch
// opens its gates for good; a blocker absorbs one pyrel a step.
#include "Puzzle/Puzzle_PiecesSupport.h"

using namespace puzzle::pieces;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace script = assets::script;

namespace {

// The bar of a gate of the colour; noone outside 0 to 3.
int32_t BarSprite(const Val& type)
{
    static constexpr int32_t kBars[] = {spr::spr_Barrier_White, spr::spr_Barrier_Green, spr::spr_Barrier_Yellow,
                                        spr::spr_Barrier_Red};
    for (int32_t k = 0; k < 4; ++k)
        if (type.Is(k)) return kBars[k];
    return kNoone;
}

// The switch picture of the colour, or the one it has for other values.
Val SwitchSprite(CInstance* self, const Val& type)
{
    static constexpr int32_t kSwitches[] = {spr::spr_Switch_White, spr::spr_Switch_Green, spr::spr_Switch_Yellow,
                                            spr::spr_Switch_Red};
    for (int32_t k = 0; k < 4; ++k)
        if (type.Is(k)) return kSwitches[k];
    return Get(self, v::sprite_index);
}

// A closed gate's test of every pyrel: the point bulletSpeed to the right
// of the pyrel, whichever way it flies, inside the bar's span and a few
// pixels around its x, and a colour not the gate's. The count is taken
// again before each pass, so a destroyed pyrel closes the list up and the
// one after it waits for the next step.
void StopOtherColours(CInstance* self, CInstance* other)
{
    const Val x = Get(self, v::x), y = Get(self, v::y), half = Get(self, v::size) / Val(2);
    const Val type = Get(self, v::type);
    for (int32_t i = 0; i < Call(fn::instance_number, self, other, obj::obj_Pyrel).Int(); ++i) {
        const Val p = Call(fn::instance_find, self, other, obj::obj_Pyrel, i);
        const Val py = GetOn(self, other, p, v::y);
        const Val probe = GetOn(self, other, p, v::x) + GetOn(self, other, p, v::bulletSpeed);
        if (py > y - half && py < y + half && probe > x - Val(5) && probe < x + Val(40) &&
            !Same(GetOn(self, other, p, v::type), type))
            DestroyInstance(self, other, p);
    }
}

}  // namespace

// initGate(xFinal, yFinal, type, size, moving): a gate made at the caller's
// place (its Create moves it off the right edge) and given its settings;
// gives the gate's id.
RValue* ksl_Script_initGate(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_initGate");
    const Val type = Arg(argc, args, 2);
    const Val gate =
        Script(script::instance_create, self, other, Get(self, v::x), Get(self, v::y), obj::obj_Barrier);
    SetOn(self, other, gate, v::xFinal, Arg(argc, args, 0));
    SetOn(self, other, gate, v::yFinal, Arg(argc, args, 1));
    SetOn(self, other, gate, v::size, Arg(argc, args, 3));
    SetOn(self, other, gate, v::type, type);
    SetOn(self, other, gate, v::moving, Arg(argc, args, 4));
    SetOn(self, other, gate, v::spriteIndex, BarSprite(type));
    return Return(result, gate);
}

void ksl_Object_obj_Barrier_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Barrier_Create_0");
    Set(self, v::type, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationSpeed, 0.4);
    Set(self, v::size, 250);
    Set(self, v::moving, 0);
    Set(self, v::xFinal, Get(self, v::room_width) + Val(30));
    Set(self, v::yFinal, Get(self, v::room_height) / Val(2));
    Set(self, v::inFinalPosition, 0);
    Set(self, v::Speed, 2);
    Set(self, v::timer, 0);
    Set(self, v::distance, 100);
    Set(self, v::Distance, 100);
    Set(self, v::active, 1);
    Set(self, v::x, Get(self, v::xFinal));
    Set(self, v::y, Get(self, v::yFinal));
    (void)other;
}

void ksl_Object_obj_Barrier_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Barrier_Step_0");
    if (Get(self, v::active).True()) StopOtherColours(self, other);
    if (BarSprite(Get(self, v::type)) != kNoone)
        Script(script::Animate, self, other, Get(self, v::spriteIndex), Get(self, v::animationSpeed), 1);

    if (!Get(self, v::moving).True()) {
        Set(self, v::x, Get(self, v::xFinal));
        Set(self, v::y, Get(self, v::yFinal));
    } else if (Get(self, v::inFinalPosition).True()) {
        Add(self, v::timer, 1);
        if (Get(self, v::timer) >= Get(self, v::distance)) {
            Set(self, v::Speed, Val(0) - Get(self, v::Speed));
            Set(self, v::distance, Get(self, v::Distance));
            Set(self, v::timer, 0);
        }
        Add(self, v::x, Get(self, v::Speed));
    } else {
        // Sliding in: the speed while far, a pixel a step near the end, so
        // it stops exactly at xFinal. y stays where Create put it.
        if (Get(self, v::x) - Get(self, v::xFinal) > Val(6))
            Set(self, v::x, Get(self, v::x) - Get(self, v::Speed));
        else
            Set(self, v::x, Get(self, v::x) - Val(1));
        if (Same(Get(self, v::x), Get(self, v::xFinal))) Set(self, v::inFinalPosition, 1);
    }
}

// The bar's top `size` pixels while closed; the two caps always.
void ksl_Object_obj_Barrier_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Barrier_Draw_0");
    const Val x = Get(self, v::x), y = Get(self, v::y), size = Get(self, v::size);
    const Val top = y - size / Val(2), bottom = y + size / Val(2);
    const Val bar = Get(self, v::spriteIndex);
    // A gate of no colour has no bar to draw.
    if (Get(self, v::active).True() && bar.IsNumber() && bar.Num() >= 0)
        Call(fn::draw_sprite_part, self, other, bar, Get(self, v::subImage), 0, 0, Get(self, v::sprite_width), size,
             x - Val(25), top);
    Call(fn::draw_sprite_ext, self, other, spr::spr_Gate_Ends, 0, x + Val(1), top, 1, 1, 180, kColourWhite, 1);
    Call(fn::draw_sprite, self, other, spr::spr_Gate_Ends, 0, x - Val(1), bottom);
}

void ksl_Object_obj_Switch_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Switch_Create_0");
    Set(self, v::type, 0);
    Set(self, v::links, 4);
    Set(self, v::passageLink, 0, 0);
    Set(self, v::image_speed, 0.35);
    Set(self, v::sprite_index, SwitchSprite(self, Get(self, v::type)));
    (void)other;
}

// Any pyrel opens the linked gates (indexes into the gates in instance
// order) and the switch goes; the pyrel flies on. A link naming no gate
// of the room is passed over.
void ksl_Object_obj_Switch_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Switch_Step_0");
    const Val collision = Call(fn::place_meeting, self, other, Get(self, v::x), Get(self, v::y), obj::obj_Pyrel);
    Set(self, v::collision, collision);
    const int32_t links = Call(fn::instance_number, self, other, obj::obj_Barrier).Int();
    Set(self, v::links, links);
    for (int32_t i = 0; i < links; ++i) {
        const Val gate = Call(fn::instance_find, self, other, obj::obj_Barrier, i);
        if (Exists(self, other, gate)) Set(self, v::passage, gate, i);
    }
    if (collision.True()) {
        const int32_t count = Call(fn::array_length_1d, self, other, Get(self, v::passageLink)).Int();
        for (int32_t j = 0; j < count; ++j) {
            const Val link = Get(self, v::passageLink, j);
            if (!link.IsNumber() || link.Int() < 0 || link.Int() >= links) continue;
            const Val gate = Get(self, v::passage, link);
            SetOnAny(self, other, gate, v::animationSpeed, 0);
            SetOnAny(self, other, gate, v::subImage, 0);
            SetOnAny(self, other, gate, v::active, 0);
        }
        Call(fn::instance_destroy, self, other);
    }
    Set(self, v::sprite_index, SwitchSprite(self, Get(self, v::type)));
}

void ksl_Object_obj_Switch_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Switch_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::image_index), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, 1);
}

// One touching pyrel absorbed a step; the blocker never wears.
void ksl_Object_obj_PyrelBlocker_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PyrelBlocker_Step_0");
    const Val x = Get(self, v::x), y = Get(self, v::y);
    if (Call(fn::place_meeting, self, other, x, y, obj::obj_Pyrel).True())
        DestroyInstance(self, other, Call(fn::instance_place, self, other, x, y, obj::obj_Pyrel));
}
