// The statistics of one run: con_SurvivalStats and con_StoryStats count the
// run's kills, pyrels and steps, read the mode's career totals when created
// and write the run and the new totals back when destroyed (survivalData for
// the survival file).
#include "SaveStats/SaveStats_Shared.h"

using namespace savestats;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;

namespace {

// A run counter, its career total and their keys, in the order the
// write-back stores them (colours yellow, blue, cyan, orange, red, grey,
// purple; pyrels white, green, yellow, red).
struct Counter {
    const GameVariable* run;
    const GameVariable* total;
    const char* runKey;
    const char* totalKey;
};
const Counter kKills[] = {
    {&v::yellowKilled, &v::TyellowKilled, "Yellow Enemies Killed", "Total Yellow Enemies Killed"},
    {&v::blueKilled, &v::TblueKilled, "Blue Enemies Killed", "Total Blue Enemies Killed"},
    {&v::cyanKilled, &v::TcyanKilled, "Cyan Enemies Killed", "Total Cyan Enemies Killed"},
    {&v::orangeKilled, &v::TorangeKilled, "Orange Enemies Killed", "Total Orange Enemies Killed"},
    {&v::redKilled, &v::TredKilled, "Red Enemies Killed", "Total Red Enemies Killed"},
    {&v::greyKilled, &v::TgreyKilled, "Grey Enemies Killed", "Total Grey Enemies Killed"},
    {&v::purpleKilled, &v::TpurpleKilled, "Purple Enemies Killed", "Total Purple Enemies Killed"},
};
const Counter kAllKilled = {&v::enemiesKilled, &v::TtotalKilled, "Enemies Killed", "Total Enemies Killed"};
const Counter kTime = {&v::timePlayed, &v::TtimePlayed, "Time Played", "Total Time Played"};
const Counter kPyrels[] = {
    {&v::white_pyrelsCreated, &v::Twhite_pyrelsCreated, "White Pyrels Created", "Total White Pyrels Created"},
    {&v::green_pyrelsCreated, &v::Tgreen_pyrelsCreated, "Green Pyrels Created", "Total Green Pyrels Created"},
    {&v::yellow_pyrelsCreated, &v::Tyellow_pyrelsCreated, "Yellow Pyrels Created", "Total Yellow Pyrels Created"},
    {&v::red_pyrelsCreated, &v::Tred_pyrelsCreated, "Red Pyrels Created", "Total Red Pyrels Created"},
};
const Counter kAllPyrels = {&v::pyrelsCreated, &v::TpyrelsCreated, "Pyrels Created", "Total Pyrels Created"};

// Zero the run, read the career totals. A file that cannot be read gives
// totals of 0 (start-up has already moved an unreadable one aside).
void StatsCreate(CInstance* self, CInstance* other, const char* file)
{
    for (const Counter& c : kKills) Set(self, *c.run, 0);
    for (const Counter& c : kPyrels) Set(self, *c.run, 0);
    Set(self, v::timePlayed, 0);
    Set(self, v::pyrelsCreated, 0);
    const Val map = SaveFile_Read(self, other, file);
    for (const Counter* c : {&kKills[0], &kKills[1], &kKills[2], &kKills[3], &kKills[4], &kKills[5], &kKills[6],
                             &kAllKilled, &kTime, &kAllPyrels, &kPyrels[0], &kPyrels[1], &kPyrels[2], &kPyrels[3]})
        Set(self, *c->total, MapNumber(self, other, map, c->totalKey));
    Call(fn::ds_map_destroy, self, other, map);
    Set(self, v::enemiesKilled, 0);
    Set(self, v::shotsFired, 0);
    Set(self, v::totalPowerups, 0);
}

void Store(CInstance* self, CInstance* other, const Val& map, const char* key, const Val& value)
{
    Call(fn::ds_map_replace, self, other, map, key, value);
}

// The run's counters and the totals read at creation plus them; the file
// is loaded afresh so that its other keys stay.
void StatsWriteBack(CInstance* self, CInstance* other, const char* file)
{
    const Val map = SaveFile_Read(self, other, file);
    Val killed = 0;
    for (const Counter& c : kKills) {
        Store(self, other, map, c.runKey, Get(self, *c.run));
        killed = killed + Get(self, *c.run);
    }
    Set(self, v::enemiesKilled, killed);
    Store(self, other, map, kAllKilled.runKey, killed);
    Store(self, other, map, kTime.runKey, Get(self, v::timePlayed));
    for (const Counter* c : {&kKills[0], &kKills[1], &kKills[2], &kKills[3], &kKills[4], &kKills[5], &kKills[6],
                             &kAllKilled, &kTime})
        Store(self, other, map, c->totalKey, Get(self, *c->total) + Get(self, *c->run));
    for (const Counter& c : kPyrels) Store(self, other, map, c.runKey, Get(self, *c.run));
    Store(self, other, map, kAllPyrels.runKey, Get(self, v::pyrelsCreated));
    for (const Counter* c : {&kPyrels[0], &kPyrels[1], &kPyrels[2], &kPyrels[3], &kAllPyrels})
        Store(self, other, map, c->totalKey, Get(self, *c->total) + Get(self, *c->run));
    Call(fn::ds_map_secure_save, self, other, map, SavePath(self, file));
    Call(fn::ds_map_destroy, self, other, map);
}

}  // namespace

RValue* ksl_Script_survivalData(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_survivalData");
    StatsWriteBack(self, other, "survival_stats.dat");
    return result;
}

void ksl_Object_con_SurvivalStats_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_SurvivalStats_Create_0");
    StatsCreate(self, other, "survival_stats.dat");
}

// A run that leaves rm_Survival any other way than through the name entry
// (the pause screen's quit) is written back here, in the first step outside
// it: the controller counts no menu time and is not carried into the next
// run, whose keys would otherwise merge both runs.
void ksl_Object_con_SurvivalStats_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_SurvivalStats_Step_0");
    if (!Get(self, v::room).Is(room::rm_Survival)) {
        Call(fn::instance_destroy, self, other);
        return;
    }
    // The pause keeps this controller active; its steps are no play.
    if (Call(fn::instance_exists, self, other, object::con_Pause).True() &&
        GetOn(self, other, object::con_Pause, v::paused).True())
        return;
    Add(self, v::timePlayed, 1);
}

void ksl_Object_con_SurvivalStats_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_SurvivalStats_Destroy_0");
    Script(script::survivalData, self, other);
}

// The game closed during the run (the window, a signal): no Destroy comes,
// so the run is written here.
void ksl_Object_con_SurvivalStats_Other_3(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_SurvivalStats_Other_3");
    Script(script::survivalData, self, other);
}

void ksl_Object_con_StoryStats_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_StoryStats_Create_0");
    StatsCreate(self, other, "story_stats.dat");
}

void ksl_Object_con_StoryStats_Step_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_con_StoryStats_Step_0");
    Add(self, v::timePlayed, 1);
}

void ksl_Object_con_StoryStats_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_StoryStats_Destroy_0");
    StatsWriteBack(self, other, "story_stats.dat");
}
