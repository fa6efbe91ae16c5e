// con_stage1: the story stage's clock and wave schedule. `timer` counts
// steps; when floor(timer / room_speed) is a key of the schedule its calls
// run and timer skips 60 steps, so each key fires on exactly one step. The
// checkpoint comes from "campaign.dat" at Create, a resume (the global
// Continue) from "Boss 1" starts the clock just before the boss warning, and
// Destroy (the ship's death) writes the checkpoint back. Every map loaded
// from the file is destroyed after use; a file that cannot be read starts
// the stage from the beginning.
#include <algorithm>

#include "Link/Game_Common.h"
#include "TutorialStory/TutorialStory_StageNames.h"

using namespace tutorialstory::stage;
namespace object = assets::object;
namespace script = assets::script;

namespace {

constexpr const char* kCampaignFile = "campaign.dat";
constexpr const char* kCheckpointKey = "Checkpoint";
constexpr const char* kBossCheckpoint = "Boss 1";
constexpr double kResumeTimer = 16020;  // time 267: the next key is the warning's
constexpr double kKeySkip = 60;         // steps, whatever room_speed is

// A schedule argument: a number, or one read from the room at the call.
struct Arg {
    enum Kind { Number, Height, HalfHeight, Width } kind;
    double value;  // the number, or what is added to the room's measure
};
constexpr Arg N(double v) { return {Arg::Number, v}; }
constexpr Arg H(double plus) { return {Arg::Height, plus}; }      // room_height + plus
constexpr Arg Half(double plus) { return {Arg::HalfHeight, plus}; }  // room_height / 2 + plus
constexpr Arg W(double plus) { return {Arg::Width, plus}; }       // room_width + plus

struct Entry {
    int32_t time;
    int32_t script;
    int count;
    Arg args[9];
};

constexpr int32_t kPod = script::spawn_pod;
constexpr int32_t kCluster = script::spawn_cluster;
constexpr int32_t kEnemy5 = script::initEnemy5;
constexpr int32_t kEnemy8 = script::initEnemy8;
constexpr int32_t kCreate = script::instance_create;
constexpr Arg kE2 = N(object::obj_enemy2);
constexpr Arg kPickUp = N(object::obj_RapidFire_PickUp);
constexpr Arg kRapid = N(object::obj_RapidFire);

// spawn_pod(number, base x, base y, spread, gap, enemySpeed, seeking, enemy, shooting)
constexpr Entry Pod(int32_t t, Arg number, Arg bx, Arg by, Arg spread, Arg gap, Arg speed, Arg shooting)
{
    return {t, kPod, 9, {number, bx, by, spread, gap, speed, N(0), kE2, shooting}};
}
// spawn_cluster(number, uY, lY, time, enemySpeed, seeking, enemy, shooting)
constexpr Entry Cluster(int32_t t, Arg number, Arg uY, Arg lY, Arg time)
{
    return {t, kCluster, 8, {number, uY, lY, time, N(4), N(0), kE2, N(0)}};
}
// initEnemy5(hSpeed, hp, xOffset, y, spawnPU, PU, rateOfFire)
constexpr Entry Enemy5(int32_t t, Arg y, Arg spawnPU)
{
    return {t, kEnemy5, 7, {N(0.1), N(4), N(30), y, spawnPU, kPickUp, N(60)}};
}
// initEnemy8(hSpeed, hp, xOffset, y, spawnPU, PU)
constexpr Entry Enemy8(int32_t t, Arg y, Arg spawnPU, Arg pu)
{
    return {t, kEnemy8, 6, {N(0.2), N(15), N(55), y, spawnPU, pu}};
}

// 37 keys, 63 calls, in key order and each key's calls in their order.
constexpr Entry kSchedule[] = {
    Pod(1, N(5), N(30), H(-250), N(20), N(-20), N(2), N(0)),
    Pod(1, N(5), N(30), N(250), N(20), N(20), N(2), N(0)),
    Pod(8, N(5), N(30), H(-250), N(15), N(-30), N(3), N(0)),
    Pod(8, N(5), N(30), N(250), N(15), N(30), N(3), N(0)),
    Pod(13, N(5), N(30), H(-300), N(15), N(-30), N(3), N(0)),
    Pod(13, N(5), N(30), N(200), N(15), N(30), N(3), N(0)),
    Pod(18, N(5), N(30), H(-200), N(15), N(-30), N(3), N(0)),
    Pod(18, N(5), N(30), N(300), N(15), N(30), N(3), N(0)),
    Pod(23, N(3), N(30), H(-250), N(0), N(-50), N(3), N(0)),
    Pod(23, N(3), N(30), N(250), N(0), N(50), N(3), N(0)),
    Enemy5(23, Half(0), N(1)),
    Cluster(35, N(50), H(-100), N(100), N(10)),
    Pod(52, N(15), N(30), N(20), N(0), N(20), N(4), N(0)),
    Pod(52, N(15), N(60), N(20), N(0), N(20), N(4), N(0)),
    Pod(55, N(15), N(30), H(-20), N(0), N(-20), N(4), N(0)),
    Pod(55, N(15), N(60), H(-20), N(0), N(-20), N(4), N(0)),
    Pod(58, N(8), N(30), N(10), N(0), N(20), N(4), N(0)),
    Pod(58, N(8), N(30), H(-10), N(0), N(-20), N(4), N(0)),
    Pod(61, N(15), N(30), H(-20), N(0), N(-20), N(4), N(0)),
    Pod(64, N(15), N(30), N(20), N(0), N(20), N(4), N(0)),
    Pod(69, N(3), N(30), Half(50), N(30), N(30), N(3), N(0)),
    Pod(69, N(2), N(60), Half(20), N(30), N(-30), N(3), N(0)),
    Pod(69, N(3), N(30), Half(-50), N(30), N(-30), N(3), N(0)),
    Pod(69, N(2), N(60), Half(-20), N(30), N(30), N(3), N(0)),
    Enemy5(71, Half(35), N(0)),
    Enemy5(71, Half(-35), N(0)),
    Pod(78, N(3), N(30), Half(50), N(0), N(30), N(0.5), N(1)),
    Pod(84, N(3), N(30), Half(0), N(0), N(30), N(0.5), N(1)),
    Pod(95, N(3), N(30), Half(-100), N(0), N(30), N(0.5), N(1)),
    Pod(95, N(3), N(30), Half(100), N(0), N(30), N(0.5), N(1)),
    Pod(105, N(5), N(30), H(-250), N(15), N(-30), N(3), N(0)),
    Pod(105, N(5), N(30), N(250), N(15), N(30), N(3), N(0)),
    Pod(115, N(3), N(30), Half(-200), N(0), N(30), N(0.5), N(1)),
    Enemy5(115, Half(200), N(1)),
    Cluster(127, N(75), H(-30), N(30), N(10)),
    Enemy8(140, Half(-100), N(0), kPickUp),
    Pod(140, N(1), N(30), Half(-100), N(0), N(-30), N(0.5), N(1)),
    Enemy8(155, Half(100), N(0), kPickUp),
    Pod(155, N(1), N(30), Half(100), N(0), N(-30), N(0.5), N(1)),
    Enemy8(170, Half(-100), N(0), kPickUp),
    Pod(170, N(1), N(30), Half(-100), N(0), N(-30), N(0.5), N(1)),
    Enemy8(185, Half(100), N(1), kPickUp),
    Pod(185, N(1), N(30), Half(100), N(0), N(-30), N(0.5), N(1)),
    Cluster(200, N(40), N(300), N(0), N(4)),
    Cluster(204, N(40), H(0), H(-300), N(4)),
    Pod(210, N(3), N(60), N(25), N(-20), N(30), N(0.5), N(1)),
    Pod(210, N(3), N(60), N(150), N(0), N(30), N(0.5), N(1)),
    Pod(210, N(3), N(30), N(350), N(20), N(30), N(0.5), N(1)),
    Pod(226, N(16), N(30), N(10), N(0), N(20), N(3.5), N(0)),
    Pod(228, N(16), N(30), H(-10), N(0), N(-20), N(3.5), N(0)),
    Pod(230, N(16), N(30), N(10), N(0), N(20), N(3.5), N(0)),
    Pod(232, N(16), N(30), H(-5), N(0), N(-19), N(3.5), N(0)),
    Enemy8(236, Half(-100), N(0), kRapid),
    Pod(236, N(1), N(30), Half(100), N(0), N(-30), N(0.5), N(1)),
    Enemy5(236, Half(200), N(0)),
    Enemy8(244, N(50), N(0), kRapid),
    Enemy8(244, N(400), N(0), kRapid),
    Enemy5(244, Half(200), N(1)),
    Cluster(256, N(40), N(400), N(0), N(4)),
    Cluster(260, N(40), H(-100), N(0), N(4)),
    Cluster(264, N(40), H(-100), N(0), N(4)),
    {268, kCreate, 3, {W(-300), Half(0), N(object::obj_boss1_warning)}},
    {280, kCreate, 3, {W(100), Half(0), N(object::con_boss1)}},
};

Val Value(CInstance* self, const Arg& a)
{
    switch (a.kind) {
    case Arg::Height: return Get(self, v::room_height) + Val(a.value);
    case Arg::HalfHeight: return Get(self, v::room_height) / Val(2) + Val(a.value);
    case Arg::Width: return Get(self, v::room_width) + Val(a.value);
    case Arg::Number: break;
    }
    return Val(a.value);
}

void RunEntry(CInstance* self, CInstance* other, const Entry& e)
{
    Val values[9];
    for (int i = 0; i < e.count; ++i) values[i] = Value(self, e.args[i]);
    RValue* argv[9];
    for (int i = 0; i < e.count; ++i) argv[i] = values[i].get();
    Val out;
    VM_CallScript(self, other, out.get(), e.count, e.script, argv);
}

// The schedule's calls at the second, in order; whether it is a key.
bool RunKey(CInstance* self, CInstance* other, const Val& time)
{
    if (!time.IsNumber()) return false;
    const double t = time.Num();
    const Entry* first = std::lower_bound(std::begin(kSchedule), std::end(kSchedule), t,
                                          [](const Entry& e, double key) { return e.time < key; });
    bool any = false;
    for (const Entry* e = first; e != std::end(kSchedule) && Val(t).Is(e->time); ++e) {
        RunEntry(self, other, *e);
        any = true;
    }
    return any;
}

Val CampaignPath(CInstance* self) { return Get(self, v::working_directory) + Val(kCampaignFile); }

// The checkpoint of "campaign.dat", the map destroyed after; no value when
// the file cannot be read. `file` keeps the load's result.
Val LoadCheckpoint(CInstance* self, CInstance* other)
{
    const Val map = Call(fn::ds_map_secure_load, self, other, CampaignPath(self));
    Set(self, v::file, map);
    if (map.Is(-1)) return Val();
    const Val checkpoint = Call(fn::ds_map_find_value, self, other, map, kCheckpointKey);
    Call(fn::ds_map_destroy, self, other, map);
    return checkpoint;
}

}  // namespace

void ksl_Object_par_stageController_Create_0(CInstance*, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_par_stageController_Create_0");
}

void ksl_Object_con_stage1_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_stage1_Create_0");
    Set(self, v::section, 1);
    Set(self, v::timer, 0);
    Set(self, v::checkpoint, "");
    Set(self, v::cont, 1);
    const Val checkpoint = LoadCheckpoint(self, other);
    if (!Get(self, v::file).Is(-1)) Set(self, v::checkpoint, checkpoint);
}

void ksl_Object_con_stage1_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_stage1_Step_0");
    // The resume is decided once, on the first step Continue asks for it.
    if (Global(v::Continue).Int() >= 1 && Get(self, v::cont).Int() > 0) {
        const Val checkpoint = LoadCheckpoint(self, other);
        if (!Get(self, v::file).Is(-1)) Set(self, v::checkpoint, checkpoint);
        if (IsText(Get(self, v::checkpoint), kBossCheckpoint)) Set(self, v::timer, kResumeTimer);
        Set(self, v::cont, 0);
    }
    Add(self, v::timer, 1);
    Set(self, v::time, Call(fn::floor, self, other, Get(self, v::timer) / Get(self, v::room_speed)));
    if (RunKey(self, other, Get(self, v::time))) Add(self, v::timer, kKeySkip);
}

// The checkpoint written back over the file's own; a file that cannot be
// read is replaced by a map holding only the checkpoint.
void ksl_Object_con_stage1_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_stage1_Destroy_0");
    const Val path = CampaignPath(self);
    Val map = Call(fn::ds_map_secure_load, self, other, path);
    Set(self, v::file, map);
    if (map.Is(-1)) map = Call(fn::ds_map_create, self, other);
    Call(fn::ds_map_replace, self, other, map, kCheckpointKey, Get(self, v::checkpoint));
    Call(fn::ds_map_secure_save, self, other, map, path);
    Call(fn::ds_map_destroy, self, other, map);
}
