// Helpers the options' units share (plain functions, not code units): the
// ten actions with their globals, working copies, "controls.dat" keys and
// defaults; the file's load and save; the lists
// kept for the whole run.
#pragma once

#include "Link/Game_Sound.h"
#include "Menus/Menus_MenuShared.h"
#include "Options/Options_Names.h"

namespace options {

// One keyboard action. The table below is in action order, the order of the
// file's creation, the controller's button_array and the back button's save.
struct Action {
    const GameVariable* global;  // the binding the game uses (white_button)
    const GameVariable* copy;    // con_Options' working copy (white_key)
    const char* fileKey;         // its "controls.dat" key
    const char* defaultKey;      // a fresh file's KeyBinding
};
inline constexpr int kActionCount = 10;
extern const Action kActions[kActionCount];

inline constexpr const char* kMusicVolumeKey = "Music Volume";
inline constexpr const char* kSfxVolumeKey = "SFX Volume";
inline constexpr double kDefaultMusicVolume = 1;
inline constexpr double kDefaultSfxVolume = 0.75;

// "controls.dat" as a map the caller destroys: the file's keys, or a new
// empty map when it cannot be read (a writer then adds its own keys to it).
Val Controls_Load(CInstance* self, CInstance* other);
// Writes the whole map to "controls.dat", reads the file back and destroys
// the map; whether the file now holds the map's bindings and volumes (a
// write the disk refused leaves the old file or none, and the runner only
// reports it on the debug console).
bool Controls_SaveAndFree(CInstance* self, CInstance* other, const Val& map);
// Tells the player with a pop-up that the controls could not be stored and
// hold until the game ends: at once, once per visit of the options screen
// (con_Options' saveFailed), for a volume dragged; later, on the main menu
// the back button leads to (its creation code asks Controls_TellIfUnsaved),
// for the bindings, since the back button leaves whatever the write did.
void Controls_TellUnsaved(CInstance* self, CInstance* other);
void Controls_MarkUnsaved();
void Controls_TellIfUnsaved(CInstance* self, CInstance* other);

// A stored volume as the game uses it: a number clamped into 0..1, the
// fallback for anything else (no number, NaN), so that the sound is never
// pushed outside its range and the slider's knob stays on its track.
Val StoredVolume(const Val& stored, double fallback);

// Sound effects follow sfx_volume (Link/Game_Sound.h).
using game_sound::Sfx_Gain;
using game_sound::Sfx_Play;
using game_sound::Sfx_PlayFrom;

// music_volume, or the default while it holds no number (before the
// settings are loaded).
Val MusicVolume();

// inFinalPosition of the curtain obj_blackbox (false without one).
using menus_ui::CurtainRests;
// opacity += 0.05 up to 1 while the curtain rests, else 0; whether it rests.
bool FadeWithCurtain(CInstance* self, CInstance* other);

// The list the global holds, emptied, or a new one stored in it: one list
// for the whole run, however often its owner is created.
Val RunList(CInstance* self, CInstance* other, const GameVariable& global);

}  // namespace options
