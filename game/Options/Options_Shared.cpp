/*
 * Loads, stores and checks "controls.dat", and holds the fade, volume and list helpers its
 * neighbours call. A writer takes a map from Controls_Load, changes it and hands it to
 * Controls_SaveAndFree, which compares a second read of the file with it. A failed save is
 * reported at once by Controls_TellUnsaved, or noted in a global by Controls_MarkUnsaved, which
 * Controls_TellIfUnsaved reads and clears later.
 */
#include "Options/Options_Shared.h"

#include <algorithm>
#include <cmath>

namespace options {

namespace object = assets::object;

const Action kActions[kActionCount] = {
    {&v::white_button, &v::white_key, "White Button", "32"},
    {&v::green_button, &v::green_key, "Green Button", "97"},
    {&v::yellow_button, &v::yellow_key, "Yellow Button", "98"},
    {&v::red_button, &v::red_key, "Red Button", "99"},
    {&v::up_button, &v::up_key, "Up Button", "87"},
    {&v::down_button, &v::down_key, "Down Button", "83"},
    {&v::left_button, &v::left_key, "Left Button", "65"},
    {&v::right_button, &v::right_key, "Right Button", "68"},
    {&v::laser_button, &v::laser_key, "Laser Button", "70"},
    {&v::powerup_button, &v::powerup_key, "Powerup Button", "101"},
};

namespace {

// Load, save and the read-back all build their path here, so the check reads the very file that
// was written.
Val ControlsPath(CInstance* self) { return Get(self, v::working_directory) + Val("controls.dat"); }

}  // namespace

Val Controls_Load(CInstance* self, CInstance* other)
{
    const Val map = Call(fn::ds_map_secure_load, self, other, ControlsPath(self));
    // The load's result counts only if it is a live map; otherwise a fresh one is made, so the
    // caller has a map to destroy either way.
    if (Call(fn::ds_exists, self, other, map, kMapType).True()) return map;
    return Call(fn::ds_map_create, self, other);
}

// Success is judged by reading the file back, not by the save call. The map is destroyed whatever
// the outcome, so the caller must not use it afterwards.
bool Controls_SaveAndFree(CInstance* self, CInstance* other, const Val& map)
{
    Call(fn::ds_map_secure_save, self, other, map, ControlsPath(self));
    const Val stored = Call(fn::ds_map_secure_load, self, other, ControlsPath(self));
    bool same = Call(fn::ds_exists, self, other, stored, kMapType).True();
    // Numbers come back as the file writes them, to 6 significant digits (a
    // knob's step is 1/265).
    auto equal = [&](const char* key) {
        const Val a = Call(fn::ds_map_find_value, self, other, map, key);
        const Val b = Call(fn::ds_map_find_value, self, other, stored, key);
        // The tolerance is 1e-5 up to magnitude 1 and grows in proportion above it. A volume of
        // 100/265 = 0.3773585 comes back as 0.377358, about 5e-7 off, and passes.
        if (a.IsNumber() && b.IsNumber()) return std::fabs(a.Num() - b.Num()) <= 1e-5 * std::max(1.0, std::fabs(a.Num()));
        return Same(a, b);
    };
    if (same) {
        for (const Action& a : kActions) same = same && equal(a.fileKey);
        for (const char* key : {kMusicVolumeKey, kSfxVolumeKey}) same = same && equal(key);
        // Freed only inside this branch, since without a live map there is nothing to destroy.
        Call(fn::ds_map_destroy, self, other, stored);
    }
    Call(fn::ds_map_destroy, self, other, map);
    return same;
}

namespace {

void ShowUnsaved(CInstance* self, CInstance* other)
{
    Script(assets::script::popupMessage, self, other, "NOT SAVED",
           "Your controls could not be saved. They are kept until you quit the game.");
    Sfx_PlayFrom(self, other, assets::sound::snd_InvalidCommand, 5, 0.05);
}

}  // namespace

void Controls_TellUnsaved(CInstance* self, CInstance* other)
{
    const Val controller = object::con_Options;
    // A dragged slider saves on every step, so without this flag a failing write would open a
    // pop-up each time.
    if (GetOn(self, other, controller, v::saveFailed).True()) return;
    SetOn(self, other, controller, v::saveFailed, 1);
    ShowUnsaved(self, other);
}

void Controls_MarkUnsaved() { SetGlobal(v::controlsUnsaved, 1); }

void Controls_TellIfUnsaved(CInstance* self, CInstance* other)
{
    // Unset until a write first fails.
    const Val unsaved = Global(v::controlsUnsaved);
    if (!unsaved.IsNumber() || !unsaved.True()) return;
    // Cleared before the message, so one mark gives one pop-up.
    SetGlobal(v::controlsUnsaved, 0);
    ShowUnsaved(self, other);
}

Val StoredVolume(const Val& stored, double fallback)
{
    // NaN has to be caught here because std::clamp would hand it back unchanged. Numbers outside
    // the range are pulled in: 1.7 gives 1 and -0.2 gives 0.
    if (!stored.IsNumber() || std::isnan(stored.Num())) return fallback;
    return std::clamp(stored.Num(), 0.0, 1.0);
}

Val MusicVolume()
{
    const Val volume = Global(v::music_volume);
    return volume.IsNumber() ? volume : Val(kDefaultMusicVolume);
}

bool FadeWithCurtain(CInstance* self, CInstance* other)
{
    if (!CurtainRests(self, other)) {
        // A moving curtain resets the opacity at once, so each fade starts from 0 and takes about
        // 20 steps.
        Set(self, v::alpha, 0);
        return false;
    }
    if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.05);
    return true;
}

Val RunList(CInstance* self, CInstance* other, const GameVariable& global)
{
    const Val list = Global(global);
    // The global may hold no number yet, or the handle of a list that is gone; both cases lead to
    // a new list below.
    if (list.IsNumber() && Call(fn::ds_exists, self, other, list, kListType).True()) {
        Call(fn::ds_list_clear, self, other, list);
        return list;
    }
    const Val made = Call(fn::ds_list_create, self, other);
    SetGlobal(global, made);
    return made;
}

}  // namespace options
