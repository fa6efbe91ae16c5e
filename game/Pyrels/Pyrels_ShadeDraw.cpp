// Off-centre layers of the pyrels' shared sprites, drawn without moving
// the masks that follow those sprites' origins.
#include "Pyrels/Pyrels_Shared.h"

namespace pyrels {

void DrawWithOrigin(CInstance* self, CInstance* other, const Val& sprite, double ox, double oy,
                    const Val& subImage, const Val& x, const Val& y, const Val& angle, const Val& colour,
                    const Val& alpha)
{
    const Val xo = Call(fn::sprite_get_xoffset, self, other, sprite);
    const Val yo = Call(fn::sprite_get_yoffset, self, other, sprite);
    Call(fn::sprite_set_offset, self, other, sprite, ox, oy);
    Call(fn::draw_sprite_ext, self, other, sprite, subImage, x, y, 1, 1, angle, colour, alpha);
    Call(fn::sprite_set_offset, self, other, sprite, xo, yo);
}

}  // namespace pyrels
