// con_Music: the one persistent music controller. Others write its request
// variables; its Step plays a track with a 2-second fade-in, fades out the
// one before, follows music_volume, starts a random track 2 seconds before
// the end of the playing one and removes any newer controller.
// Test_Music_Controller switches tracks on the keys 1 to 4 of the main row.
#include "Options/Options_Shared.h"

using namespace options;
namespace object = assets::object;
namespace sound = assets::sound;

// Turns flags into audio calls so that one track follows another. A request is a pair of instance
// variables, song_to_play and play_song; Step lowers the flag when it acts, so a writer raises it
// once and makes no sound itself. Each new voice becomes current_song, and the one it replaces
// goes to song_to_stop, where its fade-out runs on over many steps. Create picks a first track but
// leaves play_song false, so the music waits until something raises it.
void ksl_Object_con_Music_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_Music_Create_0");
    Set(self, v::song_to_play, Call(fn::choose, self, other, sound::msc_Main_DatDoe, sound::msc_Main_Cocktail,
                                              sound::msc_Main_PreciseAim, sound::msc_SlimyPickle));
    Set(self, v::play_song, false);
    Set(self, v::pause_song, false);
    Set(self, v::resume_song, false);
    Set(self, v::stop_song, false);
    Set(self, v::stop_all_sound, false);
    // kNoone means no voice has been started yet; the crossfade and the end-of-track check both
    // test for it.
    Set(self, v::current_song, kNoone);
    Set(self, v::song_volume, 0);
}

// The order of the blocks matters. The play request comes first, so the fade-out it asks for
// begins in the same step; the end-of-track check comes later, so its own request waits for the
// next step.
void ksl_Object_con_Music_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_Music_Step_0");
    if (Get(self, v::play_song).True()) {
        if (!Get(self, v::current_song).Is(kNoone)) {
            Set(self, v::stop_song, true);
            Set(self, v::song_to_stop, Get(self, v::current_song));
        }
        // Not looped, so the track runs out and the check further down has to find a successor.
        // The gain goes to 0 at once before the 2000 ms ramp, or the track would not start from
        // silence.
        const Val voice = Call(fn::audio_play_sound, self, other, Get(self, v::song_to_play), 1, false);
        Call(fn::audio_sound_gain, self, other, voice, 0, 0);
        Call(fn::audio_sound_gain, self, other, voice, MusicVolume(), 2000);
        // Holds the level the fade-in heads for. While music_volume still equals it, the volume
        // check below makes no call and so does not cut the fade-in short.
        Set(self, v::song_volume, MusicVolume());
        Set(self, v::current_song, voice);
        Set(self, v::play_song, false);
    }
    if (Get(self, v::pause_song).True()) {
        Call(fn::audio_pause_sound, self, other, Get(self, v::current_song));
        Set(self, v::pause_song, false);
    }
    if (Get(self, v::resume_song).True()) {
        Call(fn::audio_resume_sound, self, other, Get(self, v::current_song));
        Set(self, v::resume_song, false);
    }
    // Asked again every step, so each step takes 1/125 of what is left.
    if (Get(self, v::stop_song).True()) {
        const Val fading = Get(self, v::song_to_stop);
        Call(fn::audio_sound_gain, self, other, fading, 0, 2000);
        // The flag stays up until the gain reads 0, which is what brings later steps back here to
        // finish the fade.
        if (Call(fn::audio_sound_get_gain, self, other, fading).Is(0)) {
            Call(fn::audio_stop_sound, self, other, fading);
            Set(self, v::stop_song, false);
        }
    }
    if (Get(self, v::stop_all_sound).True()) {
        // Stops sound effects as well as music. current_song keeps its old voice, so the check
        // below finds it stopped and asks for a new track.
        Call(fn::audio_stop_all, self, other);
        Set(self, v::stop_all_sound, false);
    }
    // A voice that has ended or was stopped reads position 0 and length -1,
    // so it is replaced too.
    const Val current = Get(self, v::current_song);
    // The margin equals the 2-second fade: a track of 180 seconds passes at 178. For a stopped
    // voice the test is 0 >= -1 - 2, which holds. The next step replaces current_song, so one
    // ending makes one request.
    if (!current.Is(kNoone) && Call(fn::audio_sound_get_track_position, self, other, current) >=
                                   Call(fn::audio_sound_length, self, other, current) - Val(2)) {
        Set(self, v::stop_song, true);
        Set(self, v::song_to_stop, current);
        Set(self, v::play_song, true);
        Set(self, v::song_to_play, Call(fn::choose, self, other, sound::msc_Main_DatDoe, sound::msc_Main_Cocktail,
                                                    sound::msc_Main_PreciseAim));
    }
    if (!Same(Get(self, v::song_volume), MusicVolume()))
        Call(fn::audio_sound_gain, self, other, Get(self, v::current_song), MusicVolume(), 200);
    // Index 1 is the second instance, so the first one keeps its flags and its voice.
    if (Call(fn::instance_number, self, other, object::con_Music) > Val(1))
        With(self, other, Call(fn::instance_find, self, other, object::con_Music, 1),
             [](CInstance* s, CInstance* o) { Call(fn::instance_destroy, s, o); });
}

namespace {

// Asking for the track that already plays starts it again as a new voice and fades the old one
// out.
void Request(CInstance* self, CInstance* other, int32_t track)
{
    SetOn(self, other, object::con_Music, v::song_to_play, track);
    SetOn(self, other, object::con_Music, v::play_song, true);
}

}  // namespace

void ksl_Object_Test_Music_Controller_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_Test_Music_Controller_Step_0");
    (void)self;
    (void)other;
}

// The number that ends these event names is the key code: 49 is the 1 key, 52 the 4 key.
void ksl_Object_Test_Music_Controller_KeyPress_49(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_Test_Music_Controller_KeyPress_49");
    Request(self, other, sound::msc_Main_Cocktail);
}

void ksl_Object_Test_Music_Controller_KeyPress_50(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_Test_Music_Controller_KeyPress_50");
    Request(self, other, sound::msc_Main_PreciseAim);
}

void ksl_Object_Test_Music_Controller_KeyPress_51(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_Test_Music_Controller_KeyPress_51");
    Request(self, other, sound::msc_Main_DatDoe);
}

// The end-of-track choice leaves this track out, so once it nears its end one of the other three
// follows.
void ksl_Object_Test_Music_Controller_KeyPress_52(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_Test_Music_Controller_KeyPress_52");
    Request(self, other, sound::msc_SlimyPickle);
}
