/*
 * Binds the script functions for instances, activation, rooms, saving and sleeping to the runner's
 * commands. A binding reads its arguments, calls the command and writes a number or an object
 * reference. Activation goes through Collect, which walks the room's instance lists and hands
 * matching instances to a visitor; some visitors read file variables that must be set just before
 * the walk. InitGameFunctions registers the table in order, with whole groups from the motion code
 * in between. The KSL_ functions near the end take direct calls that do not go through the table,
 * and some bindings use them too.
 */
#include "Function/Function_Interaction.h"

#include <cerrno>
#include <ctime>

#include "Code/Code_Args.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Function/Function_Args.h"
#include "Function/Function_Motion.h"
#include "Memory/Memory_Templates.h"
#include "Object/Object_Base.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Room/Room_Run.h"
#include "Run/Run_Command.h"
#include "Run/Run_Event.h"
#include "Run/Run_SaveGame.h"
#include "Variable/Variable_Runner.h"

namespace {

// Gives the bindings the one signature the table needs. The parameters are marked as possibly
// unused because many bodies ignore some of them.
#define GAME_BUILTIN(name)                                                                       \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self,                 \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc,                      \
              [[maybe_unused]] RValue* args)

// Two different failure numbers are in use: instance_create and instance_create_depth give -1,
// while the layer version and the finders give -4. Scripts can compare against them, so they
// should not be merged.
constexpr double kNoInstance = -4.0;
constexpr double kNotCreated = -1.0;

// The padded argument reader every binding shares.
using ArgView = BuiltinArgs;

void PutReal(RValue* result, double d) { *result = RValue_Real(d); }

// An object reference (kind 6) to the instance, null for none.
void PutReference(RValue* result, CInstance* instance)
{
    result->pObj = instance;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

// The instance result of instance_create, instance_create_depth,
// instance_create_layer and instance_find.
void PutCreated(RValue* result, CInstance* instance, double none)
{
    // With the object runtime on, failure is a null reference and the number in none is not used.
    // Otherwise the script gets the id, or none.
    if (ObjectRuntimeEnabled) PutReference(result, instance);
    else PutReal(result, instance ? instance->id : none);
}

// Unlike PutCreated this gives a number whether or not the object runtime is on, so
// instance_nearest yields an id where instance_find may yield a reference.
void PutInstance(RValue* result, const CInstance* instance)
{
    PutReal(result, instance ? instance->id : kNoInstance);
}

// ---- creating, changing, destroying ------------------------------------------------------

GAME_BUILTIN(F_InstanceCreate)
{
    ArgView a(argc, args, 3);
    // The coordinates are read into variables first because C++ does not fix the order in which
    // call arguments are evaluated. This way the script's arguments are converted from left to
    // right.
    const float x = a.F(0);
    const float y = a.F(1);
    PutCreated(result, Command_InstanceCreate(x, y, a.Index(2)), kNotCreated);
}

GAME_BUILTIN(F_InstanceCreateDepth)
{
    ArgView a(argc, args, 4);
    const float x = a.F(0);
    const float y = a.F(1);
    const int32_t depth = a.I32(2);
    PutCreated(result, Command_InstanceCreateDepth(x, y, depth, a.Index(3)), kNotCreated);
}

GAME_BUILTIN(F_InstanceCreateLayer)
{
    ArgView a(argc, args, 4);
    const float x = a.F(0);
    const float y = a.F(1);
    CInstance* instance;
    // The layer may be given by name or by number, and the kind of the value decides. It has to be
    // looked at before conversion.
    if (a.At(2)->kind == VALUE_STRING) {
        const char* name = a.S(2);
        instance = Command_InstanceCreateLayerName(x, y, name, a.Index(3));
    } else {
        const int32_t layer = a.Index(2);
        instance = Command_InstanceCreateLayer(x, y, layer, a.Index(3));
    }
    PutCreated(result, instance, kNoInstance);
}

GAME_BUILTIN(F_InstanceCopy)
{
    ArgView a(argc, args, 1);
    const bool performCreate = a.B(0);
    // Without a calling instance, a running room or an existing object there is nothing to copy,
    // and the result is left as the caller set it.
    if (!self || !RunRoom || !Object_Exists(self->object_index)) return;
    CInstance* copy = RunRoom->AddInstance(self->x, self->y, self->object_index);
    // The new id is saved before CopyFrom and put back after it, so the copy keeps its own id
    // whatever is carried over from the source. Sharing one id would make lookups by id ambiguous.
    const int32_t id = copy->id;
    copy->CopyFrom(self, true);
    copy->id = id;
    PendingDepthChangeList.AddUnique(copy);
    // The event runs with the copy as both self and other, after its fields and id are in place.
    // The created mark is set once the event has finished, and is not set here when the script
    // asked for no event.
    if (performCreate) {
        Perform_Event(copy, copy, EVENT_CREATE, 0);
        copy->created = true;
    }
    // Uses the saved number rather than the copy's field, so nothing the create event did can
    // change the answer.
    PutReal(result, id);
}

GAME_BUILTIN(F_InstanceChange)
{
    ArgView a(argc, args, 2);
    const int32_t object = a.Index(0);
    Command_ChangeInstance(self, object, a.B(1));
}

GAME_BUILTIN(F_InstanceDestroy)
{
    // The table lets this take any number of arguments, so the defaults are handled here: with
    // none the caller is destroyed and its events run. One argument names the target, and a second
    // decides about the events.
    int32_t target = TARGET_SELF;
    bool performEvents = true;
    if (argc >= 1 && args) target = KQGIndex(args, 0, TARGET_NOONE);
    if (argc >= 2 && args) performEvents = KQGB(args, 1);
    Command_DestroyTarget(self, other, target, performEvents);
}

GAME_BUILTIN(F_InstanceSprite)
{
    ArgView a(argc, args, 1);
    Command_SetSprite(self, a.I32(0));
}

// ---- finding and counting ----------------------------------------------------------------

GAME_BUILTIN(F_InstanceExists)
{
    ArgView a(argc, args, 1);
    PutReal(result, KSL_instance_exists(self, other, a.Index(0, TARGET_NOONE)) ? 1.0 : 0.0);
}

GAME_BUILTIN(F_InstanceNumber)
{
    ArgView a(argc, args, 1);
    PutReal(result, KSL_instance_number(self, other, a.Index(0, TARGET_NOONE)));
}

GAME_BUILTIN(F_InstanceFind)
{
    ArgView a(argc, args, 2);
    const int32_t target = a.Index(0, TARGET_NOONE);
    const int32_t n = a.Index(1);
    CInstance* found = nullptr;
    int32_t count = 0;
    CInstanceIterator it;
    it.Begin(target, self, other);
    for (CInstance* i; (i = it.Current()) != nullptr; it.Advance()) {
        if (!Instance_IsLive(i)) continue;
        // Counts live instances alone, starting at 0. With a live A, a dead B and a live C, asking
        // for 1 skips B and finds C. A negative or too large number never matches, so the walk
        // ends with nothing found.
        if (count++ == n) {
            found = i;
            break;
        }
    }
    PutCreated(result, found, kNoInstance);
}

// The x, y, target readers of the point finders, the target as an id.
struct PointTarget {
    float x, y;
    int32_t target;
};
// Turns self and other into an id here, since the position, nearest and furthest commands are not
// given the calling instances and could not work them out.
PointTarget ReadPointTarget(int argc, RValue* args, CInstance* self, CInstance* other)
{
    ArgView a(argc, args, 3);
    const float x = a.F(0);
    const float y = a.F(1);
    return {x, y, Instance_TargetId(a.Index(2, TARGET_NOONE), self, other)};
}

GAME_BUILTIN(F_InstancePosition)
{
    const PointTarget p = ReadPointTarget(argc, args, self, other);
    PutInstance(result, Command_InstancePosition(p.x, p.y, p.target));
}

GAME_BUILTIN(F_InstanceNearest)
{
    const PointTarget p = ReadPointTarget(argc, args, self, other);
    PutInstance(result, Command_InstanceNearest(p.x, p.y, p.target));
}

GAME_BUILTIN(F_InstanceFurthest)
{
    const PointTarget p = ReadPointTarget(argc, args, self, other);
    PutInstance(result, Command_InstanceFurthest(p.x, p.y, p.target));
}

GAME_BUILTIN(F_InstancePlace)
{
    const PointTarget p = ReadPointTarget(argc, args, self, other);
    PutInstance(result, Command_InstancePlace(self, p.x, p.y, p.target));
}

GAME_BUILTIN(F_InstanceIdGet)
{
    ArgView a(argc, args, 1);
    const int32_t n = a.I32(0);
    double id = kNoInstance;
    // The number must lie within the room's active list; anything else gives -4. Unlike
    // instance_find, no live test is made.
    if (RunRoom && n >= 0 && n < RunRoom->instances.count) {
        CInstance* i = RunRoom->instances.head;
        // Follows the links from the head, so the cost grows with n, and a script looping over all
        // instances walks the list again for each one.
        for (int32_t k = 0; k < n && i; ++k) i = i->listNext;
        if (i) id = i->id;
    }
    PutReal(result, id);
}

// ---- activation ------------------------------------------------------------------------------

// The scratch list of the collection helpers, made on first use.
List<CInstance>& Scratch()
{
    // One list is shared by all collections and emptied at each use, so an array given out by
    // Collect holds good only until the next collection.
    static List<CInstance> scratch;
    scratch.Clear();
    return scratch;
}

// With a visitor it calls it for each match; without one it gathers the matches into the shared
// list. The deactivated argument says which of the two states to look for. With no room running
// nothing matches.
CInstance** Collect(InstanceVisitor visitor, int32_t* count, bool deactivated)
{
    List<CInstance>& list = Scratch();
    if (RunRoom) {
        // Both lists are walked because the flag, not the list an instance sits in, tells its
        // state. Activate and Deactivate set the flag at once and merely queue the instance.
        for (CInstanceList* from : {&RunRoom->instances, &RunRoom->deactivated}) {
            for (CInstance* i = from->head; i;) {
                // Taken before the visitor runs, so the walk can go on even if the visitor changes
                // the links of this instance.
                CInstance* next = i->listNext;
                if (next) Instance_PrefetchStride(i, next);
                if (!i->markedDestroyed && i->deactivated == deactivated) {
                    if (visitor) visitor(i);
                    else list.Add(i);
                }
                i = next;
            }
        }
    }
    // Counts the gathered list, so after a walk with a visitor it is 0 however many instances were
    // visited.
    if (count) *count = list.Count();
    return list.Items();
}

// The flag changes at once, so later calls in the same script see the new state. Both directions
// share the pending list, and AddUnique keeps an instance switched on and off several times from
// being queued twice.
void Activate(CInstance* instance)
{
    PendingActivationList.AddUnique(instance);
    instance->SetDeactivated(false);
}

void Deactivate(CInstance* instance)
{
    PendingActivationList.AddUnique(instance);
    instance->SetDeactivated(true);
}

// The guard for targets named directly by id, which have not been through the filter in Collect.
void ActivateIfDeactivated(CInstance* instance)
{
    if (instance->deactivated && !instance->markedDestroyed) Activate(instance);
}

// The running region call.
float g_regionLeft = 0.0f;
float g_regionTop = 0.0f;
float g_regionRight = 0.0f;
float g_regionBottom = 0.0f;
bool g_regionInside = false;

// A visitor is given nothing but the instance, so the region is passed to it through these
// variables. This must run right before the walk that uses them, and it reads arguments 0 to 4.
void SetRegion(ArgView& a)
{
    g_regionLeft = a.F(0);
    g_regionTop = a.F(1);
    const float width = a.F(2);
    const float height = a.F(3);
    g_regionInside = a.B(4);
    // The script gives a width and height, but the tests need edges: left 100 and width 50 give
    // right 150.
    g_regionRight = g_regionLeft + width;
    g_regionBottom = g_regionTop + height;
}

// Whether the instance lies wholly outside the region: its bounding box when
// it has a sprite or mask, else its position. Touching the edge is inside.
bool OutsideRegion(CInstance* instance)
{
    SpriteCollisionInfo sprite;
    // The instance's sprite is tried first and its mask second; either one is enough to use the
    // bounding box.
    if (Collision_GetSprite(instance->sprite_index, &sprite) ||
        Collision_GetSprite(instance->mask_index, &sprite)) {
        // Called before the box is read, so the four edges compared below are the prepared ones.
        Collision_PrepareInstance(instance);
        // One separated side is enough to be outside. With the region's left at 100, a box ending
        // at 100 still touches and counts as inside, while one ending at 99 is outside.
        return g_regionLeft > static_cast<float>(instance->bbox_right) ||
               static_cast<float>(instance->bbox_left) > g_regionRight ||
               g_regionTop > static_cast<float>(instance->bbox_bottom) ||
               static_cast<float>(instance->bbox_top) > g_regionBottom;
    }
    return g_regionLeft > instance->x || instance->x > g_regionRight || g_regionTop > instance->y ||
           instance->y > g_regionBottom;
}

void RegionActivate(CInstance* instance)
{
    // The two flags must differ. With inside asked for, an instance in the region has outside
    // false against true and is activated; with inside false, the ones wholly outside are chosen.
    if (OutsideRegion(instance) != g_regionInside) ActivateIfDeactivated(instance);
}

void RegionDeactivate(CInstance* instance)
{
    if (OutsideRegion(instance) != g_regionInside) Deactivate(instance);
}

GAME_BUILTIN(F_InstanceActivateAll) { Instance_CollectDeactivated(Activate, nullptr); }

// Carries the wanted object to ActivateOfObject, as the region variables do for the region
// visitors.
int32_t g_activateObject = 0;

void ActivateOfObject(CInstance* instance)
{
    // Matches the object itself or one of its descendants, so activating a parent object also
    // wakes the instances of its children.
    if (instance->object_index == g_activateObject ||
        (instance->object && instance->object->InheritsFrom(g_activateObject)))
        Activate(instance);
}

GAME_BUILTIN(F_InstanceActivateObject)
{
    ArgView a(argc, args, 1);
    const int32_t target = a.Index(0, TARGET_NOONE);
    // Order matters here: the special targets are tested first, then numbers from
    // INSTANCE_ID_FIRST up are taken as instance ids, and what is left is treated as an object
    // index.
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        CInstance* instance = target == TARGET_SELF ? self : other;
        if (instance && !instance->markedDestroyed) Activate(instance);
    } else if (target == TARGET_ALL) {
        Instance_CollectDeactivated(Activate, nullptr);
    } else if (target >= INSTANCE_ID_FIRST) {
        if (CInstance* instance = Instance_FindById(target)) ActivateIfDeactivated(instance);
    } else {
        g_activateObject = target;
        Instance_CollectDeactivated(ActivateOfObject, nullptr);
    }
}

// Activates the caller again after a deactivation that should spare it.
void SpareCaller(CInstance* self)
{
    // Runs after the walk, which makes no exception for the caller. The caller was queued by then,
    // but its flag ends as active again.
    if (self && !self->markedDestroyed && self->deactivated) Activate(self);
}

GAME_BUILTIN(F_InstanceDeactivateAll)
{
    ArgView a(argc, args, 1);
    const bool notMe = a.B(0);
    Instance_CollectActive(Deactivate, nullptr);
    if (notMe) SpareCaller(self);
}

GAME_BUILTIN(F_InstanceDeactivateObject)
{
    ArgView a(argc, args, 1);
    const int32_t target = a.Index(0, TARGET_NOONE);
    // A list of its own rather than the shared scratch list. The pending list is filled from it
    // only after the iterator has finished.
    List<CInstance> noted;
    CInstanceIterator it;
    it.Begin(target, self, other);
    // Deactivated at once, so an instance the walk meets twice is noted once.
    for (CInstance* i; (i = it.Current()) != nullptr; it.Advance()) {
        if (!Instance_IsLive(i)) continue;
        i->SetDeactivated(true);
        noted.Add(i);
    }
    for (int32_t k = 0; k < noted.Count(); ++k) PendingActivationList.AddUnique(noted[k]);
}

GAME_BUILTIN(F_InstanceActivateRegion)
{
    ArgView a(argc, args, 5);
    SetRegion(a);
    Instance_CollectDeactivated(RegionActivate, nullptr);
}

GAME_BUILTIN(F_InstanceDeactivateRegion)
{
    ArgView a(argc, args, 6);
    SetRegion(a);
    // The sixth argument, after the five SetRegion has read. If set, the caller is woken again
    // even when the region caught it.
    const bool notMe = a.B(5);
    Instance_CollectActive(RegionDeactivate, nullptr);
    if (notMe) SpareCaller(self);
}

// ---- rooms and the game ------------------------------------------------------------------

GAME_BUILTIN(F_RoomGoto)
{
    ArgView a(argc, args, 1);
    Command_RoomGoto(a.Index(0));
}

GAME_BUILTIN(F_RoomGotoPrevious) { Command_RoomGotoPrevious(); }
GAME_BUILTIN(F_RoomGotoNext) { Command_RoomGotoNext(); }
GAME_BUILTIN(F_RoomRestart) { Command_RoomRestart(); }

GAME_BUILTIN(F_RoomPrevious)
{
    ArgView a(argc, args, 1);
    const int32_t room = a.Index(0);
    // Asks about room order without changing rooms. An unknown room and the first one both give
    // -1, and the neighbour is looked up only after that check.
    const bool has = RunnerVar_RoomExists(room) && room != RunnerVar_RoomFirst();
    PutReal(result, has ? RunnerVar_RoomPrevious(room) : -1);
}

GAME_BUILTIN(F_RoomNext)
{
    ArgView a(argc, args, 1);
    const int32_t room = a.Index(0);
    const bool has = RunnerVar_RoomExists(room) && room != RunnerVar_RoomLast();
    PutReal(result, has ? RunnerVar_RoomNext(room) : -1);
}

GAME_BUILTIN(F_GameEnd) { Command_GameEnd(); }
GAME_BUILTIN(F_GameRestart) { Command_GameRestart(); }

GAME_BUILTIN(F_GameLoad)
{
    ArgView a(argc, args, 1);
    const char* name = a.S(0);
    // Saving and loading are services installed elsewhere. While one is not set, the call is
    // quietly ignored and the script goes on. The three functions below work the same way.
    if (const auto load = Game_SaveServices().load) load(name);
}

GAME_BUILTIN(F_GameSave)
{
    ArgView a(argc, args, 1);
    const char* name = a.S(0);
    if (const auto save = Game_SaveServices().save) save(name);
}

GAME_BUILTIN(F_GameSaveBuffer)
{
    ArgView a(argc, args, 1);
    const int32_t buffer = a.Index(0);
    if (const auto save = Game_SaveServices().saveBuffer) save(buffer);
}

GAME_BUILTIN(F_GameLoadBuffer)
{
    ArgView a(argc, args, 1);
    const int32_t buffer = a.Index(0);
    if (const auto load = Game_SaveServices().loadBuffer) load(buffer);
}

// Answers -1 whatever the arguments, for both transition_define and transition_exists.
GAME_BUILTIN(F_TransitionIgnored) { PutReal(result, -1.0); }

void SleepDefault(int64_t requested)
{
    const int64_t micros = Game_SleepMicros(requested);
    if (micros <= 0) return;
    // Splits microseconds into whole seconds and the rest in nanoseconds, which must stay below
    // one second: 1500000 becomes 1 s and 500000000 ns.
    timespec left{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    // An interrupted wait goes on for the time that is left.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

// The wait in use, shared by the script function and Game_Sleep. Game_SetSleep never stores null
// here, so both can call it without a check.
SleepFn g_sleep = SleepDefault;

GAME_BUILTIN(F_Sleep)
{
    // Scripts give milliseconds and the wait takes microseconds, so 50 becomes 50000.
    ArgView a(argc, args, 1);
    // In 64 bits: a long wait is not turned into a negative one.
    g_sleep(static_cast<int64_t>(a.I32(0)) * 1000);
}

// ---- the table -----------------------------------------------------------------------------------

constexpr BuiltinEntry kGameRows[] = {
    {Motion_RegisterMoves},  // move_random ... collision_line
    {"instance_find", F_InstanceFind, 2, 0},
    {"instance_exists", F_InstanceExists, 1, 0},
    {"instance_number", F_InstanceNumber, 1, 0},
    {"instance_position", F_InstancePosition, 3, 0},
    {"instance_nearest", F_InstanceNearest, 3, 0},
    {"instance_furthest", F_InstanceFurthest, 3, 0},
    {"instance_place", F_InstancePlace, 3, 0},
    {"instance_create", F_InstanceCreate, 3, 0},  // archives of major version 1 only
    {"instance_create_depth", F_InstanceCreateDepth, 4, 0},
    {"instance_create_layer", F_InstanceCreateLayer, 4, 0},
    {"instance_copy", F_InstanceCopy, 1, 0},
    {"instance_change", F_InstanceChange, 2, 0},
    {"instance_destroy", F_InstanceDestroy, kBuiltinAnyArgs, 0},
    {"instance_sprite", F_InstanceSprite, 1, 0},
    {Motion_RegisterPositions},  // position_empty ... position_change
    {"instance_id_get", F_InstanceIdGet, 1, 0},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1, 0},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1, 0},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6, 0},
    {"instance_activate_all", F_InstanceActivateAll, 0, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1, 0},
    {"instance_activate_region", F_InstanceActivateRegion, 5, 0},
    {"room_goto", F_RoomGoto, 1, 0},
    {"room_goto_previous", F_RoomGotoPrevious, 0, 0},
    {"room_goto_next", F_RoomGotoNext, 0, 0},
    {"room_previous", F_RoomPrevious, 1, 0},
    {"room_next", F_RoomNext, 1, 0},
    {"room_restart", F_RoomRestart, 0, 0},
    {"game_end", F_GameEnd, 0, 0},
    {"game_restart", F_GameRestart, 0, 0},
    {"game_load", F_GameLoad, 1, 0},
    {"game_save", F_GameSave, 1, 0},
    {"game_save_buffer", F_GameSaveBuffer, 1, 0},
    {"game_load_buffer", F_GameLoadBuffer, 1, 0},
    {"transition_define", F_TransitionIgnored, 2, 1},
    {"transition_exists", F_TransitionIgnored, 1, 1},
    {"sleep", F_Sleep, 1, 0},
    {Motion_RegisterPointTests},  // point_in_rectangle ... rectangle_in_circle
};

}  // namespace

// Registers in table order. An entry is either a single row or a group function that registers its
// own rows at that place.
void InitGameFunctions()
{
    for (const BuiltinEntry& entry : kGameRows) {
        if (entry.group) {
            entry.group();
            continue;
        }
        const BuiltinRow& row = entry.row;
        // Leaves instance_create unregistered when g_Version2 is set; the depth and layer versions
        // stay available. The test is on the function, so renaming the row would not affect it.
        if (g_Version2 && row.function == F_InstanceCreate) continue;
        Builtin_Register(row.name, row.function, row.argc, row.flag);
    }
}

// ---- direct entries ------------------------------------------------------------------------

void KSL_game_end() { Command_GameEnd(); }

void KSL_instance_destroy(CInstance* self, CInstance* other, int argc, RValue** args)
{
    int32_t target = TARGET_SELF;
    bool performEvents = true;
    // The arguments come as an array of pointers here, so each is tested as well as the count. A
    // null one keeps its default: the caller as target, events performed.
    if (argc >= 1 && args && args[0]) target = RValue_AsInt32(args[0]);
    if (argc >= 2 && args && args[1]) performEvents = RValue_AsBool(args[1]);
    Command_DestroyTarget(self, other, target, performEvents);
}

bool KSL_instance_exists(CInstance* self, CInstance* other, int32_t target)
{
    CInstanceIterator it;
    it.Begin(target, self, other);
    // Stops at the first live instance, so it is cheaper than counting when only existence
    // matters.
    for (CInstance* i; (i = it.Current()) != nullptr; it.Advance())
        if (Instance_IsLive(i)) return true;
    return false;
}

int32_t KSL_instance_number(CInstance* self, CInstance* other, int32_t target)
{
    // Self and other are answered here because Command_InstanceNumber gets just the target. Each
    // stands for a single instance, so the count is 1 or 0.
    if (target == TARGET_SELF || target == TARGET_OTHER)
        return Instance_IsLive(target == TARGET_SELF ? self : other) ? 1 : 0;
    return Command_InstanceNumber(target);
}

void KSL_motion_set(CInstance* self, float direction, float speed) { Motion_Set(self, direction, speed); }

bool KSL_position_meeting(CInstance* self, CInstance* other, float x, float y, int32_t target)
{
    return Collision_PositionMeeting(self, other, x, y, target);
}

// ---- collection helpers --------------------------------------------------------------------

CInstance** Instance_CollectActive(InstanceVisitor visitor, int32_t* count)
{
    return Collect(visitor, count, false);
}

CInstance** Instance_CollectDeactivated(InstanceVisitor visitor, int32_t* count)
{
    return Collect(visitor, count, true);
}

// ---- services -----------------------------------------------------------------------------


SleepFn Game_SetSleep(SleepFn fn)
{
    // The old function is handed back so that a caller can restore it later. Passing null brings
    // back the default wait.
    const SleepFn previous = g_sleep;
    g_sleep = fn ? fn : SleepDefault;
    return previous;
}

// Passes the request on uncut; the limit is applied inside SleepDefault, so a replacement set by
// Game_SetSleep sees the full time.
void Game_Sleep(int64_t microseconds) { g_sleep(microseconds); }

int64_t Game_SleepMicros(int64_t requested)
{
    // No single wait lasts longer than three seconds: 5000000 is cut to 3000000, 200000 passes
    // unchanged, and zero or negative requests give 0, for which SleepDefault does not wait at
    // all.
    constexpr int64_t kLongest = 3000000;
    if (requested <= 0) return 0;
    return requested > kLongest ? kLongest : requested;
}
