// The two volume sliders of rm_Options: a knob dragged along a 265-pixel
// track (x 663 to 928); every dragged step writes the volume to its global
// and to its "controls.dat" key.
#include "Options/Options_Shared.h"

using namespace options;

namespace {

// Everything in which the two sliders differ; Create and Step are otherwise the same code for
// both.
struct Slider {
    const GameVariable& global;
    const char* fileKey;
    const GameVariable& stored;  // the stored volume read at creation
    double fallback;             // when the file holds no number for it
};

constexpr Slider kMusic{v::music_volume, kMusicVolumeKey, v::init_music_volume, kDefaultMusicVolume};
constexpr Slider kSfx{v::sfx_volume, kSfxVolumeKey, v::init_sfx_volume, kDefaultSfxVolume};

// Places the knob from the stored volume and derives the ends of its track. The volume's global is
// only read here; Step writes it once the knob is dragged.
void Create(CInstance* self, CInstance* other, const Slider& s)
{
    Set(self, v::x_orig, 928);
    const Val data = Controls_Load(self, other);
    Set(self, v::data, data);
    // The value has to be fetched before the map is destroyed on the next line.
    Val stored = Call(fn::ds_map_find_value, self, other, data, s.fileKey);
    Call(fn::ds_map_destroy, self, other, data);
    // Without the key the global, else the default; a number outside 0..1
    // is clamped: the knob stays on the track.
    if (!stored.IsNumber()) stored = Global(s.global);
    stored = StoredVolume(stored, s.fallback);
    Set(self, s.stored, stored);
    Set(self, v::slider_size, 265);
    Set(self, v::alpha, 0);
    const Val size = Get(self, v::slider_size);
    // The knob sits left of x_orig by the unused part of the track. With 0.75 that is 928 - (265 -
    // 198.75) = 861.75.
    Set(self, v::x, Get(self, v::x_orig) - (size - size * stored));
    // Both ends are worked out from the x just set, so they must follow it. For 861.75 they give
    // 861.75 - 198.75 = 663 and 861.75 + 66.25 = 928, the same ends as for any other stored
    // volume.
    Set(self, v::x_min, Get(self, v::x) - stored * size);
    Set(self, v::x_max, Get(self, v::x) + (size - stored * size));
    Set(self, v::track, 0);
    Set(self, v::subImage, 0);
}

// Runs the drag as a small state machine on track: a press on the knob starts it, a release ends
// it, and while it lasts the pointer's x becomes the volume.
void Step(CInstance* self, CInstance* other, const Slider& s)
{
    const bool rests = FadeWithCurtain(self, other);
    Set(self, v::active, rests ? 1 : 0);
    // No mouse input is read until the curtain rests.
    if (!rests) return;
    Set(self, v::mouse_hover,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
    Set(self, v::mouse_click, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    Set(self, v::mouse_release, Call(fn::mouse_check_button_released, self, other, kMouseLeft));
    // Hovering matters only for the press. Once track is set, the drag goes on even when the
    // pointer slips off the knob.
    if (Get(self, v::mouse_click).True() && Get(self, v::mouse_hover).True()) Set(self, v::track, 1);
    // Tested after the press, so a press and release within one step leave no drag behind.
    if (Get(self, v::mouse_release).True() && Get(self, v::track).True()) Set(self, v::track, 0);
    Set(self, v::subImage, Get(self, v::mouse_hover).True() ? 1 : 0);
    if (!Get(self, v::track).True()) return;
    // Replaces the hover picture set above: 0 is idle, 1 hovered, 2 dragged.
    Set(self, v::subImage, 2);
    Set(self, v::x, Get(self, v::mouse_x));
    // The limits are applied before the volume is worked out, which keeps the result within 0..1.
    if (Get(self, v::x) < Get(self, v::x_min)) Set(self, v::x, Get(self, v::x_min));
    if (Get(self, v::x) > Get(self, v::x_max)) Set(self, v::x, Get(self, v::x_max));
    // The inverse of the placing in Create: x = 795.5 gives 1 - 132.5 / 265 = 0.5, and x = 663
    // gives 0.
    const Val volume = Val(1) - (Get(self, v::x_orig) - Get(self, v::x)) / Get(self, v::slider_size);
    // Set ahead of the save, so the new volume holds in the game even if the write fails.
    SetGlobal(s.global, volume);
    // The file is loaded afresh for each write because the whole map is saved: the bindings and
    // the other slider's volume have to be in it to survive.
    const Val file = Controls_Load(self, other);
    Set(self, v::controlsFile, file);
    Call(fn::ds_map_replace, self, other, file, s.fileKey, volume);
    if (!Controls_SaveAndFree(self, other, file)) Controls_TellUnsaved(self, other);
}

void Draw(CInstance* self, CInstance* other)
{
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

}  // namespace

void ksl_Object_obj_Slider_Music_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Slider_Music_Create_0");
    Create(self, other, kMusic);
}

void ksl_Object_obj_Slider_Music_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Slider_Music_Step_0");
    Step(self, other, kMusic);
}

void ksl_Object_obj_Slider_Music_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Slider_Music_Draw_0");
    Draw(self, other);
}

// With no number in the file or in the global, the knob starts at the 0.75 fallback, while the
// music slider starts at 1.
void ksl_Object_obj_Slider_SFX_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Slider_SFX_Create_0");
    Create(self, other, kSfx);
}

void ksl_Object_obj_Slider_SFX_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Slider_SFX_Step_0");
    Step(self, other, kSfx);
}

void ksl_Object_obj_Slider_SFX_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Slider_SFX_Draw_0");
    Draw(self, other);
}
