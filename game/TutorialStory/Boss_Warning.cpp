// obj_boss1_warning: the sign before boss 1. It fades in and out over 90
// steps a phase, shakes the screen while fading in, plays the boss's intro
// in place of the music, and ends once the intro has played past 10 seconds
// or is no longer playing (a voice that ended between two steps, was
// stopped or never started). While it lives the music controller has no
// current track, so it starts none under the intro. Its Destroy puts the
// view back, stops every sound and leaves the next track to the controller.
#include "Link/Game_Common.h"
#include "Link/Game_Sound.h"
#include "TutorialStory/TutorialStory_StageNames.h"

using namespace tutorialstory::stage;
namespace object = assets::object;
namespace script = assets::script;
namespace sound = assets::sound;

void ksl_Object_obj_boss1_warning_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_warning_Create_0");
    Set(self, v::timer, 0);
    Set(self, v::alpha, 0);
    Set(self, v::fade, 0.02);
    Set(self, v::subImage, 0);
    Set(self, v::epicIntro, kNoone);
    Set(self, v::shakeTimer, 0);
}

void ksl_Object_obj_boss1_warning_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_warning_Step_0");
    Add(self, v::timer, 1);
    if (Get(self, v::timer) > Val(90)) {
        Set(self, v::fade, Val(0) - Get(self, v::fade));
        Set(self, v::timer, 0);
    }
    Add(self, v::alpha, Get(self, v::fade));
    if (Get(self, v::epicIntro).Is(kNoone)) {
        Set(self, v::epicIntro, game_sound::Sfx_Play(self, other, sound::snd_Boss1_Intro, 50));
        if (Exists(self, other, object::con_Music)) {
            SetOn(self, other, object::con_Music, v::song_to_stop,
                  GetOn(self, other, object::con_Music, v::current_song));
            SetOn(self, other, object::con_Music, v::stop_song, 1);
            // The fading track is no longer the current one: the controller
            // would take its end (or its stop once faded) for the end of a
            // track and start a menu track under the intro.
            SetOn(self, other, object::con_Music, v::current_song, kNoone);
        }
        game_sound::Sfx_Gain(self, other, Get(self, v::epicIntro), 1, 5000);
    }
    if (Call(fn::sign, self, other, Get(self, v::fade)).Is(1)) Script(script::screenShake, self, other, 90, 2);
    const Val voice = Get(self, v::epicIntro);
    Set(self, v::position, Call(fn::audio_sound_get_track_position, self, other, voice));
    if (Get(self, v::position) > Val(10) || !Call(fn::audio_is_playing, self, other, voice).True())
        Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_boss1_warning_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_warning_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

// The shake may end mid-phase: its port offsets go back with the view.
void ksl_Object_obj_boss1_warning_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_boss1_warning_Destroy_0");
    Set(self, v::view_xview, 0, 0);
    Set(self, v::view_yview, 0, 0);
    Set(self, v::view_xport, 0, 0);
    Set(self, v::view_yport, 0, 0);
    Call(fn::audio_stop_all, self, other);
    SetOnAny(self, other, object::con_Music, v::song_to_play, sound::snd_EpicIntro);
    // The intro's voice, stopped now, becomes the controller's current one
    // again, so its rotation starts the next track as after any stop of
    // every sound.
    SetOnAny(self, other, object::con_Music, v::current_song, Get(self, v::epicIntro));
}
