// The survival run: the wave spawner obj_SpawnController (run time, level,
// waves through SpawnEnemies), the creation codes of rm_Survival that start
// a run, and the scoreboard obj_Scoreboard that counts and shows its score.
#include "SaveStats/SaveStats_Shared.h"

using namespace savestats;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;

namespace {

// One row of the level table: level, interval, wave size, the five regular
// weights (blue, red, orange, purple, black) and the two kamikaze weights
// (yellow, lightBlue).
struct Level {
    double low, high;  // chosen while low < Timer < high
    double values[10];
};
constexpr Level kLevels[] = {
    {-1e300, 60, {1, 7, 1, 35, 8, 8, 14, 35, 80, 20}},
    {60, 120, {2, 7, 2, 30, 12, 8, 18, 32, 75, 25}},
    {120, 180, {3, 5, 2, 28, 15, 15, 17, 25, 70, 30}},
};
const GameVariable* const kLevelVars[10] = {&v::level, &v::interval, &v::numberToSpawn, &v::blue,  &v::red,
                                            &v::orange, &v::purple,  &v::black,         &v::yellow, &v::lightBlue};

// A new run: the score of every scoreboard to 0 and the ship, when none is
// in the room, at the left edge.
void StartRun(CInstance* self, CInstance* other)
{
    SetOn(self, other, object::obj_Scoreboard, v::playerScore, 0);
    if (!Call(fn::instance_exists, self, other, object::obj_Daz).True())
        Script(script::instance_create, self, other, 30, Get(self, v::room_height) / Val(2), object::obj_Daz);
}

}  // namespace

void ksl_Object_obj_SpawnController_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SpawnController_Create_0");
    Call(fn::randomize, self, other);
    for (const GameVariable* var : {&v::gameTime, &v::Timer, &v::spawned, &v::resetTimer, &v::resetTime,
                                    &v::spawnTimer})
        Set(self, *var, 0);
    for (const GameVariable* var : kLevelVars) Set(self, *var, 0);
}

// Timer rounds halves to even (round), so each second begins half a second
// early; the level bounds are strict, so seconds 60 and 120 keep the level
// before them and level 3 holds from 121 on.
void ksl_Object_obj_SpawnController_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SpawnController_Step_0");
    Add(self, v::gameTime, 1);
    Set(self, v::Timer, Call(fn::round, self, other, Get(self, v::gameTime) / Get(self, v::room_speed)));
    const Val timer = Get(self, v::Timer);
    for (const Level& row : kLevels) {
        const bool above = row.low < -1e299 || timer > Val(row.low);
        if (above && timer < Val(row.high))
            for (int i = 0; i < 10; ++i) Set(self, *kLevelVars[i], row.values[i]);
    }
    Script(script::SpawnEnemies, self, other, Get(self, v::level), Get(self, v::interval),
           Get(self, v::numberToSpawn), Get(self, v::blue), Get(self, v::red), Get(self, v::orange),
           Get(self, v::purple), Get(self, v::black), Get(self, v::yellow), Get(self, v::lightBlue));
}

void ksl_Room_rm_Survival_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_Survival_Create");
    StartRun(self, other);
}

void ksl_RoomCC_rm_Survival_0_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_RoomCC_rm_Survival_0_Create");
    StartRun(self, other);
}

void ksl_Object_obj_Scoreboard_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Scoreboard_Create_0");
    Set(self, v::playerScore, 0);
    // Above the enemies, their flashes and explosions (down to -255), below
    // the fade and the pop-ups (-1000).
    Set(self, v::depth, -300);
}

void ksl_Object_obj_Scoreboard_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Scoreboard_Step_0");
    if (Call(fn::instance_exists, self, other, object::obj_SpawnController).True())
        Add(self, v::playerScore, GetOn(self, other, object::obj_SpawnController, v::Timer) * Val(2));
    Set(self, v::visible, Get(self, v::room).Is(room::rm_Survival));
}

// A black copy 2 pixels above the white score; the Draw leaves font fnt_ui,
// centred alignment, colour black and alpha 1.
void ksl_Object_obj_Scoreboard_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Scoreboard_Draw_0");
    const Val text = Call(fn::string, self, other, Get(self, v::playerScore));
    for (const auto& [colour, y] : {std::pair{kColourBlack, 28}, std::pair{kColourWhite, 30}}) {
        Call(fn::draw_set_font, self, other, assets::font::fnt_ui);
        Call(fn::draw_set_colour, self, other, colour);
        Call(fn::draw_set_halign, self, other, 1);
        Call(fn::draw_set_valign, self, other, 1);
        Call(fn::draw_text, self, other, 900, y, text);
    }
    Call(fn::draw_set_colour, self, other, kColourBlack);
    Call(fn::draw_set_alpha, self, other, 1);
}
