/*
 * Each function reads sfx_volume afresh when called, so a changed volume reaches a voice that is
 * already playing only at its next Sfx_Gain.
 */
#include "Link/Game_Sound.h"

namespace game_sound {

namespace {

double SfxVolume()
{
    const Val volume = Global(v::sfx_volume);
    return volume.IsNumber() ? volume.Num() : 1.0;
}

}  // namespace

Val Sfx_Play(CInstance* self, CInstance* other, int32_t sound, double priority)
{
    const Val voice = Call(fn::audio_play_sound, self, other, sound, priority, false);
    Call(fn::audio_sound_gain, self, other, voice, SfxVolume(), 0);
    return voice;
}

void Sfx_Gain(CInstance* self, CInstance* other, const Val& voice, double gain, double milliseconds)
{
    // With sfx_volume at 0.5, a gain of 0.8 reaches the runner as 0.4.
    Call(fn::audio_sound_gain, self, other, voice, gain * SfxVolume(), milliseconds);
}

Val Sfx_PlayFrom(CInstance* self, CInstance* other, int32_t sound, double priority, double seconds)
{
    const Val voice = Sfx_Play(self, other, sound, priority);
    Call(fn::audio_sound_set_track_position, self, other, voice, seconds);
    return voice;
}

}  // namespace game_sound
