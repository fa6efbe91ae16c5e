// The actions for motion, instances, sprites, rooms, timing, questions,
// scores, lives, health, the caption and the game.
#include <cmath>
#include <cstring>
#include <string>

#include "Asset/Asset_Header.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Function/Function_ActionShared.h"
#include "Function/Function_Dialog.h"
#include "Function/Function_Interaction.h"
#include "Function/Function_Motion.h"
#include "Graphics/Graphics_Display.h"
#include "IO/IO_InputQuery.h"
#include "IO/IO_OpenURL.h"
#include "Input/Input_State.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Def.h"
#include "Room/Room_Run.h"
#include "Run/Run_Command.h"
#include "Run/Run_Draw.h"
#include "Run/Run_Event.h"
#include "Script/Script_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_Random.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Runner.h"

namespace {

using action::Rel;
using action::RelX;
using action::RelY;
using Args = BuiltinArgs;

constexpr int kMoveRandomAttempts = 99;
// Sub-events of EVENT_OTHER, sent to the instances when lives or health drop from above zero to
// zero or below.
constexpr int kOtherNoMoreLives = 6;
constexpr int kOtherNoMoreHealth = 9;
// The dice test draws from sides * kDiceScale numbers starting at 0 and passes on the first
// kDiceHits of them, 0 to 1000.
constexpr int kDiceScale = 1000;
constexpr int32_t kDiceHits = 1001;
constexpr double kAlignedTolerance = 0.001;
constexpr float kHighscoreHalfBox = 100.0f;

// The question actions answer with a real 1 or 0, not with a boolean value.
void SetTest(RValue* result, bool b) { Result_Real(result, b ? 1.0 : 0.0); }

// The comparison codes of the value tests: 1 smaller, 2 larger, any other
// equal.
template <class T>
bool Compare(T value, T against, int32_t code)
{
    // Exact comparison with no tolerance, also for doubles; F_ActionIfVariable compares with
    // g_MathEpsilon instead.
    if (code == 1) return value < against;
    if (code == 2) return value > against;
    return value == against;
}

// A built-in variable written through its own setter (its rounding, flags
// and caption records).
void SetVariable(const char* name, RValue value)
{
    // Takes over the value and frees it on every path, also when the variable is unknown or has no
    // setter, so callers pass a fresh value or a copy and don't free it.
    const int id = BuiltinVar_Find(name);
    const BUILTIN_VARIABLE* variable = id >= 0 ? BuiltinVar_Get(id) : nullptr;
    if (variable && variable->setter) variable->setter(nullptr, 0, &value);
    RValue::Free(&value);
}

// ---- motion -------------------------------------------------------------------------------------

// The keypad cells of action_move's directions text, bottom row first; the
// middle cell stops.
constexpr float kCellDirection[9] = {225.0f, 270.0f, 315.0f, 180.0f, -1.0f, 0.0f, 135.0f, 90.0f, 45.0f};

// Takes a text of nine characters, one for each entry of kCellDirection, where '1' marks an
// allowed direction. One marked cell is drawn at random: "000001000" leaves just index 5,
// direction 0, while "100000001" gives 225 or 45.
KSL_BUILTIN(F_ActionMove)
{
    Args a(argc, args, 2);
    const char* cells = a.S(0);
    const float speed = a.F(1);
    if (!cells || strlen(cells) != 9) {
        Error_ReportRuntime("Wrong argument to action_move().", false);
        return;
    }
    // A text with no '1' must leave here, because the draw below repeats until it hits a marked
    // cell and would not end.
    if (!self || !strchr(cells, '1')) return;
    self->SetSpeed(Rel(speed, self->speed));
    uint32_t cell;
    do {
        cell = Random_Int(9);
    } while (cells[cell] != '1');
    // The middle cell holds -1 and means stop. It also undoes the speed set above, so a relative
    // speed has no effect when this cell is drawn.
    if (kCellDirection[cell] < 0.0f) {
        self->SetDirection(0.0f);
        self->SetSpeed(0.0f);
        return;
    }
    self->SetDirection(kCellDirection[cell]);
}

KSL_BUILTIN(F_ActionSetMotion)
{
    Args a(argc, args, 2);
    const float direction = a.F(0);
    const float speed = a.F(1);
    if (!self) return;
    // Relative motion goes through AddMotion with the given direction and speed, rather than
    // adding the two numbers to the current direction and speed one by one.
    if (g_ActionRelative) {
        self->AddMotion(direction, speed);
        return;
    }
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

KSL_BUILTIN(F_ActionSetHspeed)
{
    Args a(argc, args, 1);
    if (self) self->SetHspeed(Rel(a.F(0), self->hspeed));
}

KSL_BUILTIN(F_ActionSetVspeed)
{
    Args a(argc, args, 1);
    if (self) self->SetVspeed(Rel(a.F(0), self->vspeed));
}

KSL_BUILTIN(F_ActionSetGravity)
{
    Args a(argc, args, 2);
    const float direction = a.F(0);
    const float amount = a.F(1);
    if (!self) return;
    // With the flag set the direction is added as well as the strength: a current direction of 270
    // and an argument of 45 store 315.
    self->gravity_direction = Rel(direction, self->gravity_direction);
    self->gravity = Rel(amount, self->gravity);
}

KSL_BUILTIN(F_ActionSetFriction)
{
    Args a(argc, args, 1);
    if (self) self->friction = Rel(a.F(0), self->friction);
}

KSL_BUILTIN(F_ActionMovePoint)
{
    Args a(argc, args, 3);
    const float x = a.F(0), y = a.F(1), speed = a.F(2);
    // The flag moves the target point but does not touch the speed, which is passed on as given.
    if (self) Command_MoveTowardsPoint(self, RelX(self, x), RelY(self, y), speed);
}

KSL_BUILTIN(F_ActionMoveTo)
{
    Args a(argc, args, 2);
    const float x = a.F(0), y = a.F(1);
    if (self) self->SetPosition(RelX(self, x), RelY(self, y));
}

KSL_BUILTIN(F_ActionMoveStart)
{
    // Goes back to the stored start position whatever the relative flag says.
    if (self) self->SetPosition(self->xstart, self->ystart);
}

KSL_BUILTIN(F_ActionMoveRandom)
{
    Args a(argc, args, 2);
    const int32_t hsnap = a.I32(0), vsnap = a.I32(1);
    Motion_MoveRandom(self, hsnap, vsnap, kMoveRandomAttempts);
}

KSL_BUILTIN(F_ActionSnap)
{
    Args a(argc, args, 2);
    const float hsnap = a.F(0), vsnap = a.F(1);
    if (self) Command_MoveSnap(self, hsnap, vsnap);
}

KSL_BUILTIN(F_ActionWrap)
{
    Args a(argc, args, 1);
    const int32_t direction = a.I32(0);
    // 0 sets the first flag, 1 the second and 2 both. Another number sets neither, but the command
    // is still called.
    if (self) Command_Wrap(self, direction == 0 || direction == 2, direction == 1 || direction == 2);
}

KSL_BUILTIN(F_ActionReverseXdir)
{
    if (self) self->SetHspeed(-self->hspeed);
}

KSL_BUILTIN(F_ActionReverseYdir)
{
    if (self) self->SetVspeed(-self->vspeed);
}

KSL_BUILTIN(F_ActionMoveContact)
{
    Args a(argc, args, 3);
    const float direction = a.F(0), maximum = a.F(1);
    const bool all = a.B(2);
    if (self) Command_MoveContact(self, direction, maximum, all);
}

KSL_BUILTIN(F_ActionBounce)
{
    Args a(argc, args, 2);
    const bool precise = a.B(0), all = a.B(1);
    if (self) Command_Bounce(self, precise, all);
}

// path_start as it is: scale 1, orientation 0.
KSL_BUILTIN(F_ActionPath) { F_PathStart(result, self, other, argc, args); }

// Passes an empty argument list of its own, so nothing given to the action reaches the path
// function.
KSL_BUILTIN(F_ActionPathEnd) { F_PathEnd(result, self, other, 0, nullptr); }

KSL_BUILTIN(F_ActionPathPosition)
{
    Args a(argc, args, 1);
    // The sum with the current position is handed to the setter as it is; no range is applied
    // here.
    if (self) self->SetPathPosition(Rel(a.F(0), self->path_position));
}

KSL_BUILTIN(F_ActionPathSpeed)
{
    Args a(argc, args, 1);
    if (self) self->SetPathSpeed(Rel(a.F(0), self->path_speed));
}

// The planning steps toward a relative goal; the flag as the built-in reads it.
void PlanningStep(MotionBuiltin* step, RValue* result, CInstance* self, CInstance* other, float x, float y,
                  float stepSize, bool flag)
{
    // The flag shifts the goal by the instance's position but leaves the step size alone. The four
    // arguments are plain reals that own nothing, so they need no freeing.
    RValue stepArgs[4] = {RValue_Real(RelX(self, x)), RValue_Real(RelY(self, y)), RValue_Real(stepSize),
                          RValue_Real(flag ? 1.0 : 0.0)};
    step(result, self, other, 4, stepArgs);
}

KSL_BUILTIN(F_ActionLinearStep)
{
    Args a(argc, args, 4);
    const float x = a.F(0), y = a.F(1), stepSize = a.F(2);
    const bool check = a.B(3);
    if (self) PlanningStep(F_MpLinearStep, result, self, other, x, y, stepSize, check);
}

KSL_BUILTIN(F_ActionPotentialStep)
{
    Args a(argc, args, 4);
    const float x = a.F(0), y = a.F(1), stepSize = a.F(2);
    // Read as a number above zero, unlike the boolean of the linear step, so a negative argument
    // means false.
    const bool avoidAll = a.I32(3) > 0;
    if (self) PlanningStep(F_MpPotentialStep, result, self, other, x, y, stepSize, avoidAll);
}

// ---- instances, sprites and rooms ---------------------------------------------------------------

KSL_BUILTIN(F_ActionCreateObject)
{
    Args a(argc, args, 3);
    const int32_t object = a.I32(0);
    const float x = a.F(1), y = a.F(2);
    // Works without a calling instance too: RelX and RelY then return the plain coordinates, even
    // with the relative flag set.
    Command_InstanceCreate(RelX(self, x), RelY(self, y), object);
}

KSL_BUILTIN(F_ActionCreateObjectMotion)
{
    Args a(argc, args, 5);
    const int32_t object = a.I32(0);
    const float x = a.F(1), y = a.F(2), speed = a.F(3), direction = a.F(4);
    // This action adds the instance itself rather than through Command_InstanceCreate, so it
    // checks the object and the running room first and reports a missing object on its own.
    if (!Object_Exists(object)) {
        Error_ReportRuntime(Run_FormatMessageInt("Creating instance for non-existing object: ", object), false);
        return;
    }
    if (!RunRoom) return;
    CInstance* instance = RunRoom->AddInstance(RelX(self, x), RelY(self, y), object);
    if (!instance) return;
    // The Create event sees (and may change) the motion it was made with.
    instance->SetSpeed(speed);
    // Speed and direction are the arguments as given; the relative flag applies to the position
    // alone.
    instance->SetDirection(direction);
    // The new instance is both self and other in its Create event, not the instance that called
    // the action. The created flag is set after the event has returned, so code run by the event
    // still sees it unset.
    Perform_Event(instance, instance, EVENT_CREATE, 0);
    instance->created = true;
}

KSL_BUILTIN(F_ActionCreateObjectRandom)
{
    Args a(argc, args, 6);
    int32_t objects[4];
    bool any = false;
    // Looks at the four slots before drawing. At least one must name an existing object, or the
    // loop below would never find one to stop on.
    for (int i = 0; i < 4; ++i) {
        objects[i] = a.I32(i);
        any = any || Object_Exists(objects[i]);
    }
    const float x = a.F(4), y = a.F(5);
    if (!any) return;
    int32_t object;
    // Draws again on a slot without an existing object, which shares the chance equally among the
    // usable slots. An object named twice counts twice: with slots 5, 5, 7 and a missing one,
    // object 5 comes up two times in three.
    do {
        object = objects[Random_Int(4)];
    } while (!Object_Exists(object));
    Command_InstanceCreate(RelX(self, x), RelY(self, y), object);
}

KSL_BUILTIN(F_ActionChangeObject)
{
    Args a(argc, args, 2);
    const int32_t object = a.I32(0);
    const bool events = a.B(1);
    if (self) Command_ChangeInstance(self, object, events);
}

KSL_BUILTIN(F_ActionKillObject)
{
    if (self) Command_InstanceDestroy(self);
}

KSL_BUILTIN(F_ActionKillPosition)
{
    Args a(argc, args, 2);
    const float x = a.F(0), y = a.F(1);
    // Needs no calling instance; without one the coordinates are taken as absolute.
    Command_PositionDestroy(RelX(self, x), RelY(self, y));
}

// sprite_index set as the sprite actions do; false (after the report) for a
// sprite that does not exist.
bool SetSprite(CInstance* self, int32_t sprite)
{
    Command_SetSprite(self, sprite);
    // Success is judged by reading the index back, so setting the sprite the instance already has
    // also counts as success.
    return self->sprite_index == sprite;
}

KSL_BUILTIN(F_ActionSetSprite)
{
    Args a(argc, args, 2);
    const int32_t sprite = a.I32(0);
    const float scale = a.F(1);
    // The sprite is changed before the scale is tested. A scale of zero, below zero or NaN
    // therefore still switches the sprite and leaves the old scaling in place.
    if (!self || !SetSprite(self, sprite) || !(scale > 0.0f)) return;
    self->SetImageXscale(scale);
    self->SetImageYscale(scale);
}

KSL_BUILTIN(F_ActionSpriteSet)
{
    Args a(argc, args, 3);
    const int32_t sprite = a.I32(0);
    const float subimage = a.F(1), speed = a.F(2);
    if (!self || !SetSprite(self, sprite)) return;
    // A negative subimage keeps the current image_index, so an animation can go on from where it
    // was under the new sprite. The speed is written in either case.
    if (subimage >= 0.0f) self->image_index = subimage;
    self->image_speed = speed;
}

KSL_BUILTIN(F_ActionSpriteTransform)
{
    Args a(argc, args, 4);
    const float xscale = a.F(0), yscale = a.F(1), angle = a.F(2);
    const int32_t mirror = a.I32(3);
    if (!self) return;
    // Mirror codes: 1 flips x, 2 flips y, 3 flips both and other numbers flip neither. A flip
    // negates the given scale, so an xscale of -2 with code 1 ends up as 2.
    const bool flipX = mirror == 1 || mirror == 3;
    const bool flipY = mirror == 2 || mirror == 3;
    self->SetImageXscale(flipX ? -xscale : xscale);
    self->SetImageYscale(flipY ? -yscale : yscale);
    self->SetImageAngle(angle);
}

KSL_BUILTIN(F_ActionSpriteColour)
{
    Args a(argc, args, 2);
    const uint32_t colour = a.U32(0);
    const float alpha = a.F(1);
    if (!self) return;
    // Both values are stored as given: the relative flag is not applied and alpha is not clamped
    // here.
    self->image_blend = colour;
    self->image_alpha = alpha;
}

KSL_BUILTIN(F_ActionAnotherRoom)
{
    Args a(argc, args, 1);
    Command_RoomGoto(a.I32(0));
}

KSL_BUILTIN(F_ActionCurrentRoom) { Command_RoomRestart(); }
KSL_BUILTIN(F_ActionPreviousRoom) { Command_RoomGotoPrevious(); }
KSL_BUILTIN(F_ActionNextRoom) { Command_RoomGotoNext(); }

// Tests the position in the room order by comparing with its ends: in the first room the answer is
// 0, in another room it is 1.
KSL_BUILTIN(F_ActionIfPreviousRoom) { SetTest(result, Room_CurrentIndex() != Room_First()); }
KSL_BUILTIN(F_ActionIfNextRoom) { SetTest(result, Room_CurrentIndex() != Room_Last()); }

// ---- timing and time lines ----------------------------------------------------------------------

KSL_BUILTIN(F_ActionSetAlarm)
{
    Args a(argc, args, 2);
    int32_t steps = a.I32(0);
    const int32_t alarm = a.I32(1);
    // Negative alarm numbers must be turned away before the casts below, which would turn -1 into
    // a huge unsigned index.
    if (!self || alarm < 0) return;
    const int32_t current = self->GetAlarm(static_cast<uint32_t>(alarm));
    // Relative adds just to an alarm that is set. With 10 steps left, an argument of 5 gives 15;
    // an idle alarm at -1 gets 5, not 4. The sum is made in double so that it can't overflow a
    // 32-bit integer before the conversion.
    if (g_ActionRelative && current >= 0) steps = Real_ToInt32(static_cast<double>(steps) + current);
    self->SetAlarm(static_cast<uint32_t>(alarm), steps);
}

KSL_BUILTIN(F_ActionSleep)
{
    Args a(argc, args, 2);
    const double milliseconds = a.R(0);
    const bool redraw = a.B(1);
    // The redraw has to come before the wait, so that the current state of the room is on screen
    // while the game sleeps. Start_Frame then opens a new frame for the drawing that follows,
    // since End_Frame closed the running one.
    if (redraw) {
        DrawRoom();
        End_Frame(true);
        Start_Frame();
    }
    // Milliseconds become whole microseconds: 1.5 gives 1500. The cap of 1.0e12, about eleven and
    // a half days, keeps the cast to 64 bits in range for huge or infinite values, and NaN or a
    // negative time fails the test and does not sleep.
    const double micros = std::nearbyint(milliseconds * 1000.0);
    if (micros > 0.0) Game_Sleep(Game_SleepMicros(static_cast<int64_t>(std::fmin(micros, 1.0e12))));
}

KSL_BUILTIN(F_ActionSetTimeline)
{
    Args a(argc, args, 2);
    const int32_t timeline = a.I32(0);
    const float position = a.F(1);
    if (!self) return;
    // Starts running at once at the given position, which is absolute even when the relative flag
    // is set. Speed and looping keep their former values.
    self->timeline_index = timeline;
    self->timeline_position = position;
    self->timeline_running = true;
}

KSL_BUILTIN(F_ActionSetTimelinePosition)
{
    Args a(argc, args, 1);
    if (self) self->timeline_position = Rel(a.F(0), self->timeline_position);
}

KSL_BUILTIN(F_ActionSetTimelineSpeed)
{
    Args a(argc, args, 1);
    if (self) self->timeline_speed = Rel(a.F(0), self->timeline_speed);
}

KSL_BUILTIN(F_ActionTimelineSet)
{
    Args a(argc, args, 4);
    const int32_t timeline = a.I32(0);
    const float position = a.F(1);
    const int32_t start = a.I32(2), loop = a.I32(3);
    if (!self) return;
    self->timeline_index = timeline;
    self->timeline_position = position;
    // The two codes read in opposite ways: start runs the time line on 0 and leaves it stopped on
    // another number, while loop is on just for 1.
    self->timeline_running = start == 0;
    self->timeline_loop = loop == 1;
}

KSL_BUILTIN(F_ActionTimelineStart)
{
    if (self) self->timeline_running = true;
}

KSL_BUILTIN(F_ActionTimelinePause)
{
    // Keeps the position, so a later start goes on from here; the stop action also rewinds to 0.
    if (self) self->timeline_running = false;
}

KSL_BUILTIN(F_ActionTimelineStop)
{
    if (!self) return;
    self->timeline_position = 0.0f;
    self->timeline_running = false;
}

// ---- questions ----------------------------------------------------------------------------------

// place_free, place_empty or place_meeting of self at a relative position.
double PlaceTest(MotionBuiltin* test, CInstance* self, float x, float y, const RValue* target = nullptr)
{
    // The target is a plain struct copy that is not freed here, so the caller keeps ownership. Its
    // one user passes a real, which holds nothing to free.
    RValue testArgs[3] = {RValue_Real(RelX(self, x)), RValue_Real(RelY(self, y)),
                          target ? *target : RValue_Undefined()};
    RValue result = RValue_Undefined();
    // The argument count tells the test whether there is a target: two for the free and empty
    // tests, three for the meeting test. The instance serves as both self and other.
    test(&result, self, self, target ? 3 : 2, testArgs);
    const double d = result.Kind() == VALUE_REAL ? result.val : 0.0;
    RValue::Free(&result);
    return d;
}

// Shared by the empty and the collision question, which are exact opposites. An objects code of 0
// asks F_PlaceFree; another number asks F_PlaceEmpty.
bool IsEmpty(CInstance* self, Args& a)
{
    const float x = a.F(0), y = a.F(1);
    const int32_t objects = a.I32(2);
    return PlaceTest(objects == 0 ? F_PlaceFree : F_PlaceEmpty, self, x, y) > 0.5;
}

KSL_BUILTIN(F_ActionIfEmpty)
{
    Args a(argc, args, 3);
    SetTest(result, IsEmpty(self, a));
}

KSL_BUILTIN(F_ActionIfCollision)
{
    Args a(argc, args, 3);
    SetTest(result, !IsEmpty(self, a));
}

KSL_BUILTIN(F_ActionIfObject)
{
    Args a(argc, args, 3);
    const RValue object = RValue_Real(a.I32(0));
    const float x = a.F(1), y = a.F(2);
    SetTest(result, PlaceTest(F_PlaceMeeting, self, x, y, &object) > 0.5);
}

KSL_BUILTIN(F_ActionIfNumber)
{
    Args a(argc, args, 3);
    const int32_t object = a.I32(0);
    // The number keeps its fraction: comparing for equality with 2.5 fails for each whole count,
    // while "larger" passes from 3 instances up.
    const double number = a.R(1);
    const int32_t comparison = a.I32(2);
    const double count = KSL_instance_number(self, other, object);
    SetTest(result, Compare(count, number, comparison));
}

KSL_BUILTIN(F_ActionIfDice)
{
    Args a(argc, args, 1);
    const double sides = a.R(0);
    // One side or fewer passes without a draw, so the random sequence does not move on. NaN fails
    // this comparison and is dealt with below.
    if (sides <= 1.0) {
        SetTest(result, true);
        return;
    }
    // Fractions of a side count down to a thousandth: 2.5 sides give 2500 draws. With 6 sides n is
    // 6000 and 1001 of them pass, about one in six.
    const int32_t n = Real_RoundInt32(sides * kDiceScale);
    // A count past the 32-bit range (or NaN) has no draw to make: never true.
    SetTest(result, n > 0 && static_cast<int32_t>(Random_Int(n)) < kDiceHits);
}

KSL_BUILTIN(F_ActionIfQuestion)
{
    Args a(argc, args, 1);
    const std::string text = Dialog_MessageText(a.At(0));
    // The answer is stored in the result before the input state is cleared, so the clearing can't
    // affect it.
    SetTest(result, InputQuery_ShowQuestion("", text.c_str()));
    IO_Clear();
}

KSL_BUILTIN(F_ActionIfMouse)
{
    Args a(argc, args, 1);
    const int32_t button = a.I32(0);
    // Buttons 1 to 3 also count when they have just been released, not just while they are held.
    // Other numbers go to the check for no button.
    if (button >= 1 && button <= 3) {
        SetTest(result, IO_MouseButtonDown(button, 0) || IO_MouseButtonReleased(button, 0));
        return;
    }
    constexpr int32_t kNoButton = 0;
    SetTest(result, Mouse_Check(kNoButton, 0));
}

bool Aligned(double position, double snap)
{
    // A snap of zero, below zero or NaN places no demand on that axis, and it also keeps the
    // division below from dividing by zero.
    if (!(snap > 0.0)) return true;
    // Measures the distance to the nearest multiple, so a position slightly below a grid line
    // passes as well as one slightly above. With snap 32, 95.9995 rounds to k = 3 and lies 0.0005
    // from 96, inside the tolerance; 95.9 lies 0.1 away and fails.
    const double k = std::nearbyint(position / snap);
    return std::fabs(position - k * snap) < kAlignedTolerance;
}

KSL_BUILTIN(F_ActionIfAligned)
{
    Args a(argc, args, 2);
    const double hsnap = a.R(0), vsnap = a.R(1);
    if (!self) return;
    SetTest(result, Aligned(self->x, hsnap) && Aligned(self->y, vsnap));
}

KSL_BUILTIN(F_ActionIf)
{
    Args a(argc, args, 1);
    // Hands the value on unchanged, whatever its kind, instead of reducing it to 1 or 0 as the
    // other questions do.
    RValue::Assign(result, a.At(0));
}

KSL_BUILTIN(F_ActionIfVariable)
{
    Args a(argc, args, 3);
    const int32_t comparison = a.I32(2);
    // The comparison gives a sign, so the codes below test it against 0. Codes 3 and 4 (at most,
    // at least) exist only here; the Compare template treats them as equality.
    const int32_t c = RValue_Compare(a.At(0), a.At(1), g_MathEpsilon);
    bool test;
    switch (comparison) {
    case 1: test = c < 0; break;
    case 2: test = c > 0; break;
    case 3: test = c <= 0; break;
    case 4: test = c >= 0; break;
    default: test = c == 0; break;
    }
    SetTest(result, test);
}

KSL_BUILTIN(F_ActionIfScore)
{
    Args a(argc, args, 2);
    const double value = a.R(0);
    // The score is widened to double so that a fractional argument is compared as it is. The lives
    // question below takes its argument as an integer instead.
    SetTest(result, Compare(static_cast<double>(g_Score), value, a.I32(1)));
}

KSL_BUILTIN(F_ActionIfLife)
{
    Args a(argc, args, 2);
    const int32_t value = a.I32(0);
    SetTest(result, Compare(g_Lives, value, a.I32(1)));
}

KSL_BUILTIN(F_ActionIfHealth)
{
    Args a(argc, args, 2);
    const double value = a.R(0);
    SetTest(result, Compare(g_Health, value, a.I32(1)));
}

// ---- code, score, caption and the game ----------------------------------------------------------

KSL_BUILTIN(F_ActionExecuteScript)
{
    Args a(argc, args, 6);
    const int32_t script = a.I32(0);
    RValue scriptArgs[5];
    // The script gets its own copies of arguments 1 to 5, so whatever it does to them leaves the
    // caller's values alone.
    for (int i = 0; i < 5; ++i) scriptArgs[i] = action::Copy(a.At(i + 1));
    // The list just points at the local array. The copies are freed one by one after the run, and
    // the list itself is not freed.
    RValueArray list{5, scriptArgs};
    RValue scratch = RValue_Undefined();
    const bool ok = Script_Run(script, self, other, 5, &scratch, &list);
    RValue::Free(&scratch);
    for (RValue& v : scriptArgs) RValue::Free(&v);
    // A script that exists but fails has left its error as the last one.
    const char* error = ok || !Script_IsValid(script) ? nullptr : Error_GetLastErrorText();
    if (error && *error) Error_ReportRuntime(error, false);
}

KSL_BUILTIN(F_ActionInherited) { Event_PerformInherited(self, other); }

KSL_BUILTIN(F_ActionSetScore)
{
    Args a(argc, args, 1);
    const int32_t value = a.I32(0);
    // Adds in double and converts back, because a 32-bit sum near the limit would overflow.
    g_Score = g_ActionRelative ? Real_ToInt32(static_cast<double>(g_Score) + value) : value;
}

KSL_BUILTIN(F_ActionSetLife)
{
    Args a(argc, args, 1);
    const int32_t value = a.I32(0);
    // The old value must be read before the write: the event fires on the change, not on the
    // state. Going from 1 to 0 sends it, while going from 0 to -1 does not send it again.
    const int32_t before = g_Lives;
    g_Lives = g_ActionRelative ? Real_ToInt32(static_cast<double>(g_Lives) + value) : value;
    if (before > 0 && g_Lives <= 0) Perform_Event_All(EVENT_OTHER, kOtherNoMoreLives);
}

KSL_BUILTIN(F_ActionSetHealth)
{
    Args a(argc, args, 1);
    const double value = a.R(0);
    const double before = g_Health;
    // The new health is stored before the event goes out, so the handlers see it and may set it
    // again. It is not clamped here and may lie below zero.
    g_Health = g_ActionRelative ? g_Health + value : value;
    if (before > 0.0 && g_Health <= 0.0) Perform_Event_All(EVENT_OTHER, kOtherNoMoreHealth);
}

KSL_BUILTIN(F_ActionSetCaption)
{
    Args a(argc, args, 6);
    static const char* const kNames[6] = {"show_score",  "caption_score",  "show_lives",
                                          "caption_lives", "show_health", "caption_health"};
    // Names and arguments share their index: even ones are the show flags, odd ones the caption
    // texts. SetVariable frees what it is given, so the text has to be a copy.
    for (int i = 0; i < 6; i += 2) {
        SetVariable(kNames[i], RValue_Real(a.B(i) ? 1.0 : 0.0));
        SetVariable(kNames[i + 1], action::Copy(a.At(i + 1)));
    }
}

KSL_BUILTIN(F_ActionHighscoreClear) { action::Call("highscore_clear", nullptr, self, other, {}); }

// Draws the table in a box of 200 by 200 around the room's centre, whatever arguments come in. In
// a room of 640 by 480 the corners are (220, 140) and (420, 340). Without a running room there is
// no centre to use and nothing is drawn.
KSL_BUILTIN(F_ActionHighscoreShow)
{
    if (!RunRoom) return;
    const float cx = static_cast<float>(RunRoom->width / 2);
    const float cy = static_cast<float>(RunRoom->height / 2);
    action::Call("draw_highscore", nullptr, self, other,
                 {action::Real(cx - kHighscoreHalfBox), action::Real(cy - kHighscoreHalfBox),
                  action::Real(cx + kHighscoreHalfBox), action::Real(cy + kHighscoreHalfBox)});
}

KSL_BUILTIN(F_ActionMessage)
{
    Args a(argc, args, 1);
    const std::string text = Dialog_MessageText(a.At(0));
    const char* name = GameHeader_Get().displayName;
    // The game's display name is the title of the box; a null name becomes an empty title.
    InputQuery_ShowMessage(name ? name : "", text.c_str());
    IO_Clear();
}

KSL_BUILTIN(F_ActionShowInfo) { IO_Clear(); }
KSL_BUILTIN(F_ActionEndGame) { Command_GameEnd(); }
KSL_BUILTIN(F_ActionRestartGame) { Command_GameRestart(); }

KSL_BUILTIN(F_ActionSaveGame)
{
    Args a(argc, args, 1);
    // The file name must be copied, because Call frees its arguments and the original still
    // belongs to the caller.
    action::Call("game_save", nullptr, self, other, {action::Copy(a.At(0))});
}

KSL_BUILTIN(F_ActionLoadGame)
{
    Args a(argc, args, 1);
    action::Call("game_load", nullptr, self, other, {action::Copy(a.At(0))});
}

KSL_BUILTIN(F_ActionSetCursor)
{
    Args a(argc, args, 2);
    const int32_t sprite = a.I32(0);
    const bool systemCursor = a.I32(1) > 0;
    constexpr double kCursorDefault = 0.0, kCursorNone = -1.0;
    // The sprite is set through the variable's setter and the system cursor separately, so both
    // can show at once. A second argument of zero or less turns the system cursor off.
    SetVariable("cursor_sprite", RValue_Real(sprite));
    action::Call("window_set_cursor", nullptr, self, other,
                 {action::Real(systemCursor ? kCursorDefault : kCursorNone)});
}

// Only the addresses url_open may open (http, https, mailto), started
// without a shell; anything else is a failure like a launch that failed.
KSL_BUILTIN(F_ActionWebpage)
{
    Args a(argc, args, 1);
    // A value that is not a string is refused and not converted, so it ends in the same report as
    // an empty or refused address.
    const char* address = a.At(0)->Kind() == VALUE_STRING ? a.S(0) : nullptr;
    const bool opened = address && *address && OpenURL_IsAllowed(OpenURL_Normalise(address)) &&
                        OpenURL(address) == 0;
    if (!opened) Error_ReportRuntime("Failed to open the webpage.", false);
}

KSL_BUILTIN(F_ActionFullscreen)
{
    Args a(argc, args, 1);
    const int32_t mode = a.I32(0);
    bool full;
    // 1 means window, 2 means full screen and another number switches to the opposite of the
    // current state. If the state can't be read, CallReal gives NaN, the comparison is false and
    // full screen is chosen.
    if (mode == 1) full = false;
    else if (mode == 2) full = true;
    else full = !(action::CallReal("window_get_fullscreen", self, {}) > 0.5);
    action::Call("window_set_fullscreen", nullptr, self, other, {action::Real(full ? 1.0 : 0.0)});
}

KSL_BUILTIN(F_ActionSetRelative)
{
    Args a(argc, args, 1);
    // Later actions read this flag when they run, so it has to be set before the action it is
    // meant for.
    g_ActionRelative = a.B(0);
}

// One row for each name: the function, its argument count and a flag. For functions that read
// their arguments through Args, the count here matches the one given there, so change both
// together. The two spellings of sprite_colour share one function.
constexpr BuiltinRow kGameRows[] = {
    {"action_move", F_ActionMove, 2, 0},
    {"action_set_motion", F_ActionSetMotion, 2, 0},
    {"action_set_hspeed", F_ActionSetHspeed, 1, 0},
    {"action_set_vspeed", F_ActionSetVspeed, 1, 0},
    {"action_set_gravity", F_ActionSetGravity, 2, 0},
    {"action_set_friction", F_ActionSetFriction, 1, 0},
    {"action_move_point", F_ActionMovePoint, 3, 0},
    {"action_move_to", F_ActionMoveTo, 2, 0},
    {"action_move_start", F_ActionMoveStart, 0, 0},
    {"action_move_random", F_ActionMoveRandom, 2, 0},
    {"action_snap", F_ActionSnap, 2, 0},
    {"action_wrap", F_ActionWrap, 1, 0},
    {"action_reverse_xdir", F_ActionReverseXdir, 0, 0},
    {"action_reverse_ydir", F_ActionReverseYdir, 0, 0},
    {"action_move_contact", F_ActionMoveContact, 3, 0},
    {"action_bounce", F_ActionBounce, 2, 0},
    {"action_path", F_ActionPath, 4, 0},
    {"action_path_end", F_ActionPathEnd, 0, 0},
    {"action_path_position", F_ActionPathPosition, 1, 0},
    {"action_path_speed", F_ActionPathSpeed, 1, 0},
    {"action_linear_step", F_ActionLinearStep, 4, 0},
    {"action_potential_step", F_ActionPotentialStep, 4, 0},
    {"action_create_object", F_ActionCreateObject, 3, 0},
    {"action_create_object_motion", F_ActionCreateObjectMotion, 5, 0},
    {"action_create_object_random", F_ActionCreateObjectRandom, 6, 0},
    {"action_change_object", F_ActionChangeObject, 2, 0},
    {"action_kill_object", F_ActionKillObject, 0, 0},
    {"action_kill_position", F_ActionKillPosition, 2, 0},
    {"action_set_sprite", F_ActionSetSprite, 2, 0},
    {"action_sprite_set", F_ActionSpriteSet, 3, 0},
    {"action_sprite_transform", F_ActionSpriteTransform, 4, 0},
    {"action_sprite_colour", F_ActionSpriteColour, 2, 0},
    {"action_sprite_color", F_ActionSpriteColour, 2, 0},
    {"action_another_room", F_ActionAnotherRoom, 1, 0},
    {"action_current_room", F_ActionCurrentRoom, 0, 0},
    {"action_previous_room", F_ActionPreviousRoom, 0, 0},
    {"action_next_room", F_ActionNextRoom, 0, 0},
    {"action_if_previous_room", F_ActionIfPreviousRoom, 0, 0},
    {"action_if_next_room", F_ActionIfNextRoom, 0, 0},
    {"action_set_alarm", F_ActionSetAlarm, 2, 0},
    {"action_sleep", F_ActionSleep, 2, 0},
    {"action_set_timeline", F_ActionSetTimeline, 2, 0},
    {"action_set_timeline_position", F_ActionSetTimelinePosition, 1, 0},
    {"action_set_timeline_speed", F_ActionSetTimelineSpeed, 1, 0},
    {"action_timeline_set", F_ActionTimelineSet, 4, 0},
    {"action_timeline_start", F_ActionTimelineStart, 0, 0},
    {"action_timeline_pause", F_ActionTimelinePause, 0, 0},
    {"action_timeline_stop", F_ActionTimelineStop, 0, 0},
    {"action_if_empty", F_ActionIfEmpty, 3, 0},
    {"action_if_collision", F_ActionIfCollision, 3, 0},
    {"action_if_object", F_ActionIfObject, 3, 0},
    {"action_if_number", F_ActionIfNumber, 3, 0},
    {"action_if_dice", F_ActionIfDice, 1, 0},
    {"action_if_question", F_ActionIfQuestion, 1, 0},
    {"action_if_mouse", F_ActionIfMouse, 1, 0},
    {"action_if_aligned", F_ActionIfAligned, 2, 0},
    {"action_if", F_ActionIf, 1, 0},
    {"action_if_variable", F_ActionIfVariable, 3, 0},
    {"action_if_score", F_ActionIfScore, 2, 0},
    {"action_if_life", F_ActionIfLife, 2, 0},
    {"action_if_health", F_ActionIfHealth, 2, 0},
    {"action_execute_script", F_ActionExecuteScript, 6, 0},
    {"action_inherited", F_ActionInherited, 0, 0},
    {"action_set_score", F_ActionSetScore, 1, 0},
    {"action_set_life", F_ActionSetLife, 1, 0},
    {"action_set_health", F_ActionSetHealth, 1, 0},
    {"action_set_caption", F_ActionSetCaption, 6, 0},
    {"action_highscore_clear", F_ActionHighscoreClear, 0, 0},
    {"action_highscore_show", F_ActionHighscoreShow, 11, 0},
    {"action_message", F_ActionMessage, 1, 0},
    {"action_show_info", F_ActionShowInfo, 0, 0},
    {"action_end_game", F_ActionEndGame, 0, 0},
    {"action_restart_game", F_ActionRestartGame, 0, 0},
    {"action_save_game", F_ActionSaveGame, 1, 0},
    {"action_load_game", F_ActionLoadGame, 1, 0},
    {"action_set_cursor", F_ActionSetCursor, 2, 0},
    {"action_webpage", F_ActionWebpage, 1, 0},
    {"action_fullscreen", F_ActionFullscreen, 1, 0},
    {"action_set_relative", F_ActionSetRelative, 1, 0},
};

}  // namespace

// The table points into a constant array that lives as long as the program, so the caller may keep
// the pointer and must not free it.
action::RowTable action::GameRows() { return {kGameRows, static_cast<int>(std::size(kGameRows))}; }
