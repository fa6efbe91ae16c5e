// Sound effects: every voice game code starts, other than the music
// controller's tracks, follows the sound-effect volume sfx_volume. A voice
// starts at sfx_volume and every gain asked of it is scaled by it; a new
// value holds for voices started after it. While sfx_volume holds no number
// (before the settings are loaded) the volume is 1.
#pragma once

#include "Link/Game_Unit.h"

namespace game_sound {

namespace v {
GAME_VARIABLE(sfx_volume)
}  // namespace v

namespace fn {
GAME_BUILTIN(audio_play_sound)
GAME_BUILTIN(audio_sound_gain)
GAME_BUILTIN(audio_sound_set_track_position)
}  // namespace fn

// The voice of the sound played once (not looping) at the priority.
Val Sfx_Play(CInstance* self, CInstance* other, int32_t sound, double priority);
// The voice's gain to gain x sfx_volume over the time (milliseconds).
void Sfx_Gain(CInstance* self, CInstance* other, const Val& voice, double gain, double milliseconds);
// Sfx_Play, then the voice moved to the track position (seconds).
Val Sfx_PlayFrom(CInstance* self, CInstance* other, int32_t sound, double priority, double seconds);

}  // namespace game_sound
