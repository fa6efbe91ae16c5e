// The screen objects that every room shares: the work-in-progress mark.
#include "Menus/Menus_Names.h"

using namespace menus;

// The banner's first frame at 60 % opacity, wherever the persistent mark is.
void ksl_Object_obj_WIP_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_WIP_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), 0, Get(self, v::x), Get(self, v::y), 1, 1,
         0, kColourWhite, 0.6);
}
