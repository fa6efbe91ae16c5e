// The save files: initFile and initData, through which every file is opened
// and completed, and con_SaveData, which completes all nine at start-up,
// wipes them on a change of game version and sets the game's globals.
#include "Options/Options_Shared.h"
#include "OnlineClient/Online_Backend.h"
#include "SaveStats/SaveStats_Shared.h"

using namespace savestats;
namespace script = assets::script;

namespace savestats {

// Returns a map in every case, and the caller must destroy it. `readable` becomes true only when a
// stored file was really loaded; a missing file and an unreadable one both give an empty map and
// false.
Val SaveFile_Open(CInstance* self, CInstance* other, const Val& name, bool* readable)
{
    // Set before the first return, so the early exits report false as well. Callers that do not
    // care pass null.
    if (readable) *readable = false;
    const Val path = SavePath(self, name);
    // A missing file is the normal first start, so nothing is moved aside or reported.
    if (!Call(fn::file_exists, self, other, path).True()) return Call(fn::ds_map_create, self, other);
    const Val map = Call(fn::ds_map_secure_load, self, other, path);
    if (!map.Is(-1)) {
        if (readable) *readable = true;
        return map;
    }
    const Val aside = path + Val(".unreadable");
    // The old copy goes first because the rename needs a free name. One unreadable copy is
    // therefore kept per file, the latest.
    if (Call(fn::file_exists, self, other, aside).True()) Call(fn::file_delete, self, other, aside);
    // Without this move, the next save under the same name would overwrite the data that could not
    // be read.
    Call(fn::file_rename, self, other, path, aside);
    Call(fn::show_debug_message, self, other,
         Val("Save file ") + name + Val(" cannot be read; kept as ") + name + Val(".unreadable, starting it empty"));
    return Call(fn::ds_map_create, self, other);
}

// The plain reader: unlike SaveFile_Open it moves nothing aside, reports nothing and does not tell
// a missing file from an unreadable one. The caller owns the returned map.
Val SaveFile_Read(CInstance* self, CInstance* other, const char* name)
{
    const Val map = Call(fn::ds_map_secure_load, self, other, SavePath(self, name));
    return map.Is(-1) ? Call(fn::ds_map_create, self, other) : map;
}

Val MapNumber(CInstance* self, CInstance* other, const Val& map, const char* key)
{
    // A missing key gives undefined, which is not a number and so becomes 0 below, as does a
    // stored text.
    const Val value = Call(fn::ds_map_find_value, self, other, map, key);
    return value.IsNumber() ? value : Val(0);
}

}  // namespace savestats

// Besides returning the map, it leaves the file name in `file`, and initData saves to that name.
// All keys of one file must be completed before the next is opened, or its map would be written
// into the other file.
RValue* ksl_Script_initFile(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_initFile");
    Set(self, v::file, Arg(argc, args, 0));
    return Return(result, SaveFile_Open(self, other, Get(self, v::file)));
}

// Adds a key if it is missing and then saves the map. `replace` does not overwrite a stored value;
// it only chooses whether a new key starts from the passed value or from its type's default.
RValue* ksl_Script_initData(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_initData");
    Set(self, v::map, Arg(argc, args, 0));
    Set(self, v::key, Arg(argc, args, 1));
    Set(self, v::value, Arg(argc, args, 2));
    Set(self, v::type, Arg(argc, args, 3));
    Set(self, v::replace, Arg(argc, args, 4));
    const Val type = Get(self, v::type);
    // A type outside these five leaves defVal from an earlier call, so callers must keep to these
    // names.
    if (Same(type, Val("Integer"))) Set(self, v::defVal, 0);
    else if (Same(type, Val("Boolean"))) Set(self, v::defVal, 0);
    else if (Same(type, Val("Version"))) Set(self, v::defVal, "0.0.0");
    else if (Same(type, Val("String"))) Set(self, v::defVal, "");
    else if (Same(type, Val("Sprite"))) Set(self, v::defVal, assets::sprite::spr_Blank);
    const Val map = Get(self, v::map), key = Get(self, v::key);
    // "Utility Sprite" is passed 0 with replace off, so it starts as spr_Blank, not 0. "Initials"
    // is passed "AAA" with replace on, so it starts as "AAA", not as empty text.
    const Val start = Get(self, v::replace).True() ? Get(self, v::value) : Get(self, v::defVal);
    if (!Call(fn::ds_map_exists, self, other, map, key).True())
        Call(fn::ds_map_add, self, other, map, key, start);
    else if (Same(type, Val("String")) && !HoldsText(Call(fn::ds_map_find_value, self, other, map, key)))
        // A text key that holds no text (a number, from an edited or older
        // file) starts again from its first value: its readers take text.
        Call(fn::ds_map_replace, self, other, map, key, start);
    // The whole map is written on each call, even when nothing changed, so keys completed so far
    // are on disk if the pass stops early.
    Call(fn::ds_map_secure_save, self, other, map, SavePath(self, Get(self, v::file)));
    return result;
}

namespace {

// Changing this text makes the next start delete the nine files if "metadata.dat" is readable. It
// is compared for equality only, so a lower version wipes them just as a higher one does.
constexpr const char* kGameVersion = "0.0.9";

// The nine files in the order a change of version deletes them.
constexpr const char* kSaveFiles[] = {"customization.dat", "controls.dat",  "survival_stats.dat",
                                      "puzzle_stats.dat",  "story_stats.dat", "metadata.dat",
                                      "campaign.dat",      "highscores.dat", "puzzles.dat"};

// A key added here appears as 0 in existing files at the next start, with no change of version
// needed.
constexpr const char* kPuzzleStatKeys[] = {
    "Total Time Played",          "Total Pyrels Created",       "Total Combos Created",
    "Total Super Combos Created", "Total White Pyrels Created", "Total Green Pyrels Created",
    "Total Yellow Pyrels Created", "Total Red Pyrels Created"};

// Used for both the survival and the story file. Renaming a key starts a new entry at 0 and leaves
// the old one in the file.
constexpr const char* kCareerKeys[] = {
    "Total Deaths",                "Total Laser Time",           "Total Powerups Used",
    "Total Blue Enemies Killed",   "Total Cyan Enemies Killed",  "Total Red Enemies Killed",
    "Total Orange Enemies Killed", "Total Yellow Enemies Killed", "Total Purple Enemies Killed",
    "Total Grey Enemies Killed",   "Total Enemies Killed",       "Total Time Played",
    "Total Pyrels Created",        "Total White Pyrels Created", "Total Green Pyrels Created",
    "Total Yellow Pyrels Created", "Total Red Pyrels Created",   "Total Combos Created",
    "Total Super Combos Created"};

// `kind` must be one of initData's type names. As these keys are completed with replace off, it
// alone decides their first value.
struct TypedKey {
    const char* key;
    const char* kind;
};
constexpr TypedKey kCustomizationKeys[] = {
    {"Utility", "String"},           {"Offense", "String"},           {"Defense", "String"},
    {"Utility ID", "String"},        {"Offense ID", "String"},        {"Defense ID", "String"},
    {"Utility Sprite", "Sprite"},    {"Offense Sprite", "Sprite"},    {"Defense Sprite", "Sprite"},
    {"Utility X", "Integer"},        {"Utility Y", "Integer"},        {"Offense X", "Integer"},
    {"Offense Y", "Integer"},        {"Defense X", "Integer"},        {"Defense Y", "Integer"},
    {"Utility Health Mod", "Integer"}, {"Offense Health Mod", "Integer"}, {"Defense Health Mod", "Integer"},
    {"Utility Speed Mod", "Integer"}, {"Offense Speed Mod", "Integer"}, {"Defense Speed Mod", "Integer"},
    {"Utility Rof Mod", "Integer"},  {"Offense Rof Mod", "Integer"},  {"Defense Rof Mod", "Integer"},
    {"Health Stat", "Integer"},      {"Speed Stat", "Integer"},       {"Rof Stat", "Integer"}};

// Opening also makes `name` the target of the Complete calls that follow. The handle stored in
// `var` is valid only until the end of the Create event, which destroys the maps.
Val Open(CInstance* self, CInstance* other, const GameVariable& var, const char* name)
{
    const Val map = Script(script::initFile, self, other, name);
    Set(self, var, map);
    return map;
}

// Takes no file name: `map` must come from the latest Open, since the save goes to that file.
void Complete(CInstance* self, CInstance* other, const Val& map, const char* key, const Val& value,
              const char* kind, bool replace)
{
    Script(script::initData, self, other, map, key, value, kind, replace);
}

// A readable "metadata.dat" of another version wipes the nine files. One
// that cannot be read (another machine's id, damage) says nothing of the
// version: it is moved aside and the other eight keep their values.
void CheckVersion(CInstance* self, CInstance* other)
{
    bool readable = false;
    const Val metadata = SaveFile_Open(self, other, Val("metadata.dat"), &readable);
    if (readable) {
        const Val stored = Call(fn::ds_map_find_value, self, other, metadata, "Version");
        // The kind is checked first, so a missing or non-text version counts as different and
        // leads to the wipe.
        const bool same = stored.get()->Kind() == VALUE_STRING && Same(stored, Get(self, v::gameVersion));
        if (!same)
            for (const char* name : kSaveFiles) Call(fn::file_delete, self, other, SavePath(self, name));
    }
    // Only the copy in memory goes. "metadata.dat" is opened again later and then reflects any
    // wipe.
    Call(fn::ds_map_destroy, self, other, metadata);
}

}  // namespace

void ksl_Object_con_SaveData_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_SaveData_Create_0");
    // The backend's game id and key come from its setting, not the source.
    const backend::Endpoint& backend = OnlineBackend_Get();
    Set(self, v::gameID, Val(backend.gameId.c_str()));
    Set(self, v::gameKey, Val(backend.gameKey.c_str()));
    // CheckVersion compares against this, so it must be set before the call.
    Set(self, v::gameVersion, kGameVersion);

    // Must precede the first Open: a map loaded before the wipe would keep its old values and save
    // them back.
    CheckVersion(self, other);

    const Val controls = Open(self, other, v::controlsFile, "controls.dat");
    // Replace is on so that a missing binding starts from its default key; a binding the player
    // has stored stays.
    for (const options::Action& action : options::kActions)
        Complete(self, other, controls, action.fileKey, action.defaultKey, "String", true);
    Complete(self, other, controls, options::kMusicVolumeKey, options::kDefaultMusicVolume, "Integer", true);
    Complete(self, other, controls, options::kSfxVolumeKey, options::kDefaultSfxVolume, "Integer", true);

    const Val settings = Call(fn::ds_map_secure_load, self, other, SavePath(self, "controls.dat"));
    // If the file just saved cannot be loaded back, the map in memory stands in, as it holds the
    // same keys.
    const Val source = settings.Is(-1) ? controls : settings;
    for (const options::Action& action : options::kActions)
        SetGlobal(*action.global, Call(fn::ds_map_find_value, self, other, source, action.fileKey));
    SetGlobal(v::music_volume,
              options::StoredVolume(Call(fn::ds_map_find_value, self, other, source, options::kMusicVolumeKey),
                                    options::kDefaultMusicVolume));
    SetGlobal(v::sfx_volume, options::StoredVolume(Call(fn::ds_map_find_value, self, other, source, options::kSfxVolumeKey),
                                                   options::kDefaultSfxVolume));
    // Only a separately loaded map is freed here. When `source` is `controls`, the loop at the end
    // frees it, and doing so here would destroy it twice.
    if (!settings.Is(-1)) Call(fn::ds_map_destroy, self, other, settings);

    SetGlobal(v::Continue, 0);
    for (const GameVariable* flag : {&v::whiteUnlocked, &v::greenUnlocked, &v::yellowUnlocked, &v::redUnlocked})
        SetGlobal(*flag, 1);
    // Must be set before flox_init and the "Version" key below, which both read it.
    SetGlobal(v::version, Get(self, v::gameVersion));

    const Val initialized =
        Script(script::flox_init, self, other, Get(self, v::gameID), Get(self, v::gameKey), Global(v::version));
    // A failed start is only recorded; the local files are completed either way.
    SetGlobal(v::flox_initialized, initialized);
    if (initialized.True()) Call(fn::show_debug_message, self, other, "Flox has been initialized");

    const Val metadata = Open(self, other, v::versionMap, "metadata.dat");
    // After CheckVersion the key is either equal to the current version or absent. Once a "0.0.8"
    // file has been wiped, this stores "0.0.9"; with replace off it would store "0.0.0", and the
    // next start would wipe the files again.
    Complete(self, other, metadata, "Version", Global(v::version), "Version", true);
    for (const char* key : {"Tutorial Completed", "Skip Survival", "Skip Puzzles"})
        Complete(self, other, metadata, key, 0, "Boolean", false);

    const Val puzzleStats = Open(self, other, v::puzzle_stats, "puzzle_stats.dat");
    for (const char* key : kPuzzleStatKeys) Complete(self, other, puzzleStats, key, 0, "Integer", false);
    const Val survivalStats = Open(self, other, v::survival_stats, "survival_stats.dat");
    for (const char* key : kCareerKeys) Complete(self, other, survivalStats, key, 0, "Integer", false);
    const Val storyStats = Open(self, other, v::story_stats, "story_stats.dat");
    for (const char* key : kCareerKeys) Complete(self, other, storyStats, key, 0, "Integer", false);

    const Val customization = Open(self, other, v::customization, "customization.dat");
    // 0 can be passed for every kind because replace is off: texts start empty, sprites as
    // spr_Blank and numbers at 0.
    for (const TypedKey& k : kCustomizationKeys) Complete(self, other, customization, k.key, 0, k.kind, false);

    const Val campaign = Open(self, other, v::campaign_data, "campaign.dat");
    Complete(self, other, campaign, "Checkpoint", "", "String", false);
    const Val puzzles = Open(self, other, v::puzzle_data, "puzzles.dat");
    Complete(self, other, puzzles, "Furthest Level", 0, "Integer", false);

    const Val highscores = Open(self, other, v::highscore_data, "highscores.dat");
    for (const char* key : {"All Time", "Weekly", "Daily"}) Complete(self, other, highscores, key, 0, "Integer", false);
    // A stored number under this key is also reset to "AAA", by initData's rule for texts;
    // initials already held as text stay.
    Complete(self, other, highscores, "Initials", "AAA", "String", true);

    // Nothing reads the pass's maps afterwards.
    for (const Val& map : {controls, metadata, puzzleStats, survivalStats, storyStats, customization, campaign,
                           puzzles, highscores})
        Call(fn::ds_map_destroy, self, other, map);
}
