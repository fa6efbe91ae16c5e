// The clone power-up's two translucent copies of the ship, 40 px above and
// below it. The copies' pyrels are fired by fireWithCD; this only draws.
#include "Ship/Ship_Support.h"

using namespace ship;
namespace obj = assets::object;

namespace {

// Without a ship the copies stay where they were and draw nothing.
void Follow(CInstance* self, CInstance* other)
{
    if (!Exists(self, other, obj::obj_Daz)) return;
    Set(self, v::x, GetOn(self, other, obj::obj_Daz, v::x));
    Set(self, v::y, GetOn(self, other, obj::obj_Daz, v::y));
}

// One copy's layer at three quarters size, 40 % opaque. The ship's
// spriteIndex is its own sprite_index, -1 for a ship without a sprite:
// such a layer is skipped rather than reported as a missing sprite.
void Copy(CInstance* self, CInstance* other, const Val& sprite, const Val& y)
{
    if (sprite.Is(-1)) return;
    Call(fn::draw_sprite_ext, self, other, sprite, 0, Get(self, v::x), y, 0.75, 0.75, 0, kColourWhite, 0.4);
}

}  // namespace

void ksl_Object_con_TripleDaz_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_TripleDaz_Create_0");
    Follow(self, other);
}

void ksl_Object_con_TripleDaz_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_TripleDaz_Step_0");
    Follow(self, other);
}

void ksl_Object_con_TripleDaz_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_TripleDaz_Draw_0");
    if (!Exists(self, other, obj::obj_Daz)) return;
    const Val y = Get(self, v::y);
    for (const Val& at : {y - Val(40), y + Val(40)}) {
        Copy(self, other, GetOn(self, other, obj::obj_Daz, v::spriteIndex), at);
        Copy(self, other, GetOn(self, other, obj::obj_Daz, v::dazSpriteIndex), at);
    }
}
