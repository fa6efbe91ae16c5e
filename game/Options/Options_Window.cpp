// The full-screen toggle and the options backdrop of rm_Options. The toggle
// starts "off" on every visit and switches by what it last set, not by the
// window's mode.
#include "Options/Options_Shared.h"

using namespace options;
namespace object = assets::object;

// Starts invisible; the Step fades the toggle in once the curtain rests.
void ksl_Object_obj_window_toggle_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_window_toggle_Create_0");
    (void)other;
    Set(self, v::full_screen, 0);
    Set(self, v::alpha, 0);
    Set(self, v::subImage, 0);
}

// Fades with the curtain, flips the mode on a click, then picks the picture from the resulting
// state.
void ksl_Object_obj_window_toggle_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_window_toggle_Step_0");
    const bool rests = FadeWithCurtain(self, other);
    Set(self, v::active, rests ? 1 : 0);
    // While the curtain moves, clicks are ignored and the picture stays as it was, unseen at
    // opacity 0.
    if (!rests) return;
    Set(self, v::mouse_hover,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
    Set(self, v::mouse_click, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    if (Get(self, v::mouse_click).True() && Get(self, v::mouse_hover).True()) {
        // The new state is worked out once and used for both the window and the variable, so the
        // two requests agree: 0 asks for full screen and stores 1, the next click asks for a
        // window and stores 0.
        const bool full = !Get(self, v::full_screen).True();
        Call(fn::window_set_fullscreen, self, other, full);
        Set(self, v::full_screen, full ? 1 : 0);
    }
    Set(self, v::subImage, Get(self, v::full_screen).True() ? 1 : 0);
    // Comes last so that hovering wins over the on and off pictures; the result of a click shows
    // only when the pointer leaves.
    if (Get(self, v::mouse_hover).True()) Set(self, v::subImage, 2);
}

void ksl_Object_obj_window_toggle_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_window_toggle_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

void ksl_Object_obj_optionsimage_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_optionsimage_Create_0");
    (void)other;
    Set(self, v::alpha, 0);
    // Larger depths are drawn first, so instances with a depth below 49 appear in front of the
    // picture.
    Set(self, v::depth, 49);
}

// Without a curtain the picture keeps its opacity.
void ksl_Object_obj_optionsimage_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_optionsimage_Step_0");
    // FadeWithCurtain treats a missing curtain like a moving one and would set the opacity to 0,
    // hence the test first.
    if (Call(fn::instance_exists, self, other, object::obj_blackbox).True()) FadeWithCurtain(self, other);
}

void ksl_Object_obj_optionsimage_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_optionsimage_Draw_0");
    // Uses the built-in image_index, unlike the toggle, which picks its frame by hand in subImage.
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::image_index), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}
