// Super-combo chains: three player pyrels flying nose to tail, each linked
// to the one behind it through `comboParent`. A Yellow, Green or Red links
// the linkable (`cp`) pyrels in its look-ahead to itself; the front pyrel of
// a chain of three checks the colours of the two behind it and, for one of
// the eight triples, becomes that super-combo effect, consuming all three.
#include "Link/Game_Common.h"
#include "Pyrels/Pyrels_CombosNames.h"

using namespace pyrels::combos;

namespace {

namespace obj = assets::object;

struct Probe {
    int32_t object;
    const GameVariable* flag;
    const GameVariable* found;
};
// In the order the game probes them.
const Probe kProbes[] = {
    {obj::obj_Pyrel_White, &v::superComboWhite, &v::scwInst},
    {obj::obj_Pyrel_Yellow, &v::superComboYellow, &v::scyInst},
    {obj::obj_Pyrel_Green, &v::superComboGreen, &v::scgInst},
    {obj::obj_Pyrel_Red, &v::superComboRed, &v::scrInst},
};

// Colour codes of the chain, from its back (grandparent) to its front.
enum PyrelColour { White = 0, Green = 1, Yellow = 2, Red = 3 };
struct Triple {
    int grandparent, parent, own;
    int32_t effect;
};
const Triple kTriples[] = {
    {Red, Red, Yellow, obj::obj_SC_RRY},     {Red, Red, Green, obj::obj_SC_RRG},
    {Red, Red, White, obj::obj_SC_RRW},      {Red, Yellow, Green, obj::obj_SC_RYG},
    {Yellow, Yellow, Green, obj::obj_SC_YYG}, {Yellow, Yellow, White, obj::obj_SC_YYW},
    {Yellow, Green, White, obj::obj_SC_YGW},  {Green, Green, White, obj::obj_SC_GGW},
};

}  // namespace

// Probes one step ahead, (x + bulletSpeed, y), for each colour; a linkable
// pyrel found there takes self as the pyrel behind it. A link stays until
// another assignor overwrites it or the pyrel stops being linkable.
RValue* ksl_Script_comboParentAssignor(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_comboParentAssignor");
    for (const Probe& probe : kProbes) {
        const Val px = Get(self, v::x) + Get(self, v::bulletSpeed);
        Set(self, *probe.flag, Call(fn::place_meeting, self, other, px, Get(self, v::y), probe.object));
        Set(self, *probe.found, Call(fn::instance_place, self, other, px, Get(self, v::y), probe.object));
        const Val found = Get(self, *probe.found);
        if (Get(self, *probe.flag).True() && GetOn(self, other, found, v::cp).True())
            SetOn(self, other, found, v::comboParent, Get(self, v::id));
    }
    return result;
}

// Run by the front pyrel: with a live parent and grandparent, the triple's
// effect takes the front pyrel's place.
RValue* ksl_Script_superComboDetect(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_superComboDetect");
    const Val parent = Get(self, v::comboParent);
    if (!Exists(self, other, parent) || parent.Is(kNoone)) return result;
    const Val grandparent = GetOn(self, other, parent, v::comboParent);
    if (!Exists(self, other, grandparent) || grandparent.Is(kNoone)) return result;
    Set(self, v::comboType,
        Script(assets::script::comboDetect, self, other, GetOn(self, other, grandparent, v::type),
               GetOn(self, other, parent, v::type)));
    const Val effect = Get(self, v::comboType);
    if (effect.IsUndefined() || effect.Is(kNoone)) return result;
    Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, effect);
    Call(fn::instance_destroy, self, other);
    return result;
}

// comboDetect(grandparent colour, parent colour), the caller's own `type`
// the front colour: the effect object of a listed triple, after destroying
// the grandparent and the parent; noone otherwise.
RValue* ksl_Script_comboDetect(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_comboDetect");
    const Val grandparent = Arg(argc, args, 0);
    const int parent = Arg(argc, args, 1).Int();
    const int own = Get(self, v::type).Int();
    for (const Triple& t : kTriples) {
        if (!grandparent.Is(t.grandparent) || parent != t.parent || own != t.own) continue;
        const Val link = Get(self, v::comboParent);
        DestroyAll(self, other, GetOn(self, other, link, v::comboParent));
        DestroyAll(self, other, link);
        return Return(result, t.effect);
    }
    return Return(result, kNoone);
}
