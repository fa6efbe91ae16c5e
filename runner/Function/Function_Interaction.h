// The game family of built-ins: creating, copying, changing, destroying,
// finding, counting, activating and deactivating instances, moving between
// rooms, ending, restarting, saving and loading the game, and sleeping;
// the registration of the whole family, whose motion, collision, geometry
// and motion-planning rows have their bodies in Function_Motion; and the
// direct entries that compiled code calls without the registry.
//
// Targets: -1 self, -2 other, -3 all, -4 noone, 100000 and above an
// instance id, 0 to 99999 an object with its descendants. Loops skip
// instances marked destroyed and, unless they are about activation,
// deactivated ones.
//
// Results are reals unless stated; "no result" leaves the result value
// untouched. An instance result is its id, or -4 for none (instance_create
// and instance_create_depth give -1); with the script object runtime
// instance_create, instance_create_depth, instance_create_layer and
// instance_find give the instance as an object reference (a null reference
// for none).
//
// Activation changes set the instance's deactivated flag at once (every
// loop skips it from then on) and note it in the pending activation-change
// list; the instance lists themselves change when the stage ends.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// Registers the game family (94 rows in their fixed order with their
// argument counts and flag bytes); instance_create only while the archive's
// major version is below 2 (g_Version2 clear).
void InitGameFunctions();

// ---- direct entries of compiled code ----------------------------------------------------

// game_end.
void KSL_game_end();
// instance_destroy: target the first argument as an integer (-1 without
// one), events while the second argument's integer value is above 0 (true
// without one). So 0.7 skips the events here but runs them through the
// built-in, whose flag is any number above 0.5.
void KSL_instance_destroy(CInstance* self, CInstance* other, int argc, RValue** args);
// Whether the target names at least one live instance.
bool KSL_instance_exists(CInstance* self, CInstance* other, int32_t target);
// instance_number.
int32_t KSL_instance_number(CInstance* self, CInstance* other, int32_t target);
// motion_set: the direction, then the speed.
void KSL_motion_set(CInstance* self, float direction, float speed);
// position_meeting; in the instance tree the point truncated toward zero.
bool KSL_position_meeting(CInstance* self, CInstance* other, float x, float y, int32_t target);

// ---- collection helpers --------------------------------------------------------------------

// Both walk the run room's instance list, then its deactivated list, and
// reset and reuse one scratch list: every instance that is live (deactivated
// and not marked destroyed) is given to the visitor, or, without one, added
// to the scratch list. They return the scratch list's items and count.
using InstanceVisitor = void (*)(CInstance* instance);
CInstance** Instance_CollectActive(InstanceVisitor visitor, int32_t* count);
CInstance** Instance_CollectDeactivated(InstanceVisitor visitor, int32_t* count);

// ---- services of later modules ---------------------------------------------------------------

// Timing_Sleep: waits microseconds. The default waits the clamped time
// (Game_SleepMicros) with clock_nanosleep. Installs a replacement (null
// restores the default) and returns the previous one.
using SleepFn = void (*)(int64_t microseconds);
SleepFn Game_SetSleep(SleepFn fn);
// How long the default waits: nothing for 0 or less, at most 3 seconds.
int64_t Game_SleepMicros(int64_t requested);
// Waits through the installed sleep, as the sleep built-in does.
void Game_Sleep(int64_t microseconds);
