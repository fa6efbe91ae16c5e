// Homing toward the nearest enemy's height, the dust of a merge and the
// clean-up of pyrels that left the room.
#include "Pyrels/Pyrels_Names.h"

using namespace pyrels;
namespace object = assets::object;

namespace {

// y one notch toward the enemy's height (up when level with it).
bool NotchDown(CInstance* self) { return Get(self, v::enemyY) > Get(self, v::y); }

}  // namespace

// Every interval steps a notch toward the nearest enemy while it is still
// ahead; the pyrel advances by its speed on top of its motion.
RValue* ksl_Script_seekingMovement(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_seekingMovement");
    const Val interval = Arg(argc, args, 0), notch = Arg(argc, args, 1);
    Add(self, v::updateTimer, 1);
    const Val enemy = Call(fn::instance_nearest, self, other, Get(self, v::x), Get(self, v::y), object::par_Enemy);
    if (!Call(fn::instance_exists, self, other, enemy).True()) return result;
    Set(self, v::enemyX, GetOn(self, other, enemy, v::x));
    Set(self, v::enemyY, GetOn(self, other, enemy, v::y));
    if (Get(self, v::x) < Get(self, v::enemyX) && Get(self, v::updateTimer) > interval) {
        Set(self, v::y, NotchDown(self) ? Get(self, v::y) + notch : Get(self, v::y) - notch);
        Set(self, v::updateTimer, 0);
    }
    Add(self, v::x, Get(self, v::bulletSpeed));
    return result;
}

// The same with the advance divided, turning bulletAngle toward each notch
// so that a motion restore flies on that way. No enemy: nothing at all.
RValue* ksl_Script_seekingMovement2(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_seekingMovement2");
    const Val interval = Arg(argc, args, 0), notch = Arg(argc, args, 1), divisor = Arg(argc, args, 2);
    Set(self, v::enemy, Call(fn::instance_nearest, self, other, Get(self, v::x), Get(self, v::y), object::par_Enemy));
    if (!Call(fn::instance_exists, self, other, Get(self, v::enemy)).True()) return result;
    Set(self, v::enemyX, GetOn(self, other, Get(self, v::enemy), v::x));
    Set(self, v::enemyY, GetOn(self, other, Get(self, v::enemy), v::y));
    Add(self, v::updateTimer, 1);
    if (Get(self, v::x) < Get(self, v::enemyX) && Get(self, v::updateTimer) > interval) {
        const bool down = NotchDown(self);
        Set(self, v::y, down ? Get(self, v::y) + notch : Get(self, v::y) - notch);
        const Val x = Get(self, v::x), y = Get(self, v::y);
        Set(self, v::bulletAngle, Call(fn::point_direction, self, other, x, y, x + Get(self, v::bulletSpeed) / divisor,
                                       down ? y + notch : y - notch));
        Set(self, v::updateTimer, 0);
    }
    Add(self, v::x, Get(self, v::bulletSpeed) / divisor);
    return result;
}

// count specks of laser dust at the caller; with more than 50 on screen,
// half as many. (The game names a third above 100, but its test for more
// than 50 comes first, so those are halved too.)
RValue* ksl_Script_createDust(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_createDust");
    Set(self, v::partNum, Arg(argc, args, 0));
    Set(self, v::numOfDust, Call(fn::instance_number, self, other, object::obj_laser_dust));
    if (Get(self, v::numOfDust) > Val(50))
        Set(self, v::partNum, Call(fn::round, self, other, Get(self, v::partNum) / 2));
    for (Val i = 0; i < Get(self, v::partNum); i = i + 1)
        Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, object::obj_laser_dust);
    return result;
}

// Gone once more than 50 pixels outside the room on either axis.
RValue* ksl_Script_objectCleanup(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_objectCleanup");
    const Val x = Get(self, v::x), y = Get(self, v::y);
    if (y > Get(self, v::room_height) + 50 || y < Val(-50)) Call(fn::instance_destroy, self, other);
    if (x > Get(self, v::room_width) + 50 || x < Val(-50)) Call(fn::instance_destroy, self, other);
    return result;
}
