// The backdrop of the puzzle rooms and the level select: the picture layer
// that turns to the pass or fail picture once the room is decided, the door,
// the lightning bolts and glints that flash now and then in red, green or
// white, and the select screen's own picture.
#include "Link/Game_Common.h"
#include "Puzzle/Puzzle_Names.h"

using namespace puzzle;
namespace object = assets::object;
namespace script = assets::script;
namespace sprite = assets::sprite;

namespace {

// Colours hold red in the lowest byte, then green, then blue: 255 is 0x0000FF and 65280 is
// 0x00FF00.
constexpr double kRed = 255;
constexpr double kGreen = 65280;

// The bolts' and glints' Create.
void FlashCreate(CInstance* self)
{
    // The flash state lives on each instance, so bolts and glints sharing these helpers run
    // independently. It starts invisible, and startAnimation 0 tells FlashStep to fade it in.
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationCompleted, 0);
    Set(self, v::alpha, 0);
    Set(self, v::startAnimation, 0);
    Set(self, v::color, kColourWhite);
    Set(self, v::alarmSet, 0);
}

// One run of the frames; the first run fades in slowly, each run drops out
// of sight within a few steps of its end and waits for Alarm 0 (a random
// whole number of steps from waitMin to waitMax).
void FlashStep(CInstance* self, CInstance* other, double waitMin, double waitMax)
{
    Script(script::Animate, self, other, Get(self, v::spriteIndex), 0.45, 0);
    // At 0.02 a step the fade from 0 to 1 takes about 50 steps, while the frames already play.
    // After FlashAlarm alpha is 1 already, so the next step only sets startAnimation to 1 and
    // later runs skip the fade.
    if (Get(self, v::startAnimation).Is(0)) {
        if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.02);
        else Set(self, v::startAnimation, 1);
    }
    if (Get(self, v::animationCompleted).Is(1)) {
        // From 1 the drop takes four steps: 0.75, 0.5, 0.25, 0. The test above 0 then stops it.
        if (Get(self, v::alpha) > Val(0)) Add(self, v::alpha, -0.25);
        // animationCompleted stays 1 until the alarm, so this block is reached every step.
        // alarmSet lets the alarm be armed once per run; without it each step would restart the
        // count and the alarm would not get to fire.
        if (Get(self, v::alarmSet).Is(0)) {
            Set(self, v::alarm, Call(fn::irandom_range, self, other, waitMin, waitMax), 0);
            Set(self, v::alarmSet, 1);
        }
    }
}

// The flash: opaque, in a colour chosen at random, the frames from the first.
void FlashAlarm(CInstance* self, CInstance* other)
{
    Set(self, v::startAnimation, 0);
    Set(self, v::subImage, 0);
    // White is the colour of the first run, from FlashCreate; each later run draws one of the
    // three anew.
    Set(self, v::color, Call(fn::choose, self, other, kRed, kGreen, kColourWhite));
    // Clearing this ends the fade-out in FlashStep, and clearing alarmSet below lets the end of
    // the new run arm the next alarm.
    Set(self, v::animationCompleted, 0);
    Set(self, v::alpha, 1);
    Set(self, v::alarmSet, 0);
}

// Draws from the instance's own frame, colour and alpha fields, at normal size and unturned, so
// whatever FlashStep and FlashAlarm leave there is what shows.
void FlashDraw(CInstance* self, CInstance* other)
{
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, Get(self, v::color), Get(self, v::alpha));
}

}  // namespace

// ---- con_PuzzleBackground ---------------------------------------------------------------------

void ksl_Object_con_PuzzleBackground_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_PuzzleBackground_Create_0");
    // A larger depth is drawn further back, so at 10000 the picture lies behind the door at 100
    // and the bolts at 0.
    Set(self, v::layer_id, Call(fn::layer_create, self, other, 10000, "Background"));
    Set(self, v::bg_id, Call(fn::layer_background_create, self, other, Get(self, v::layer_id), sprite::bg_Puzzle_Default));
    // These two numbers must match kStatusFailed and kStatusPassed in the puzzle controller, which
    // writes puzzleStatus when the room is decided. The 0 below equals neither and means
    // undecided.
    Set(self, v::failed, 1);
    Set(self, v::passed, 2);
    Set(self, v::puzzleStatus, 0);
    Call(fn::instance_create_depth, self, other, 918, 216, 100, object::obj_PuzzleDoor);
    struct Bolt {
        double x, y;
        int32_t object;
    };
    // Each bolt is its own object at a fixed place in the room; a further bolt needs an entry here
    // and its own set of events.
    for (const Bolt& b : {Bolt{696, 41, object::obj_Bolt_A}, Bolt{253, 6, object::obj_Bolt_B},
                          Bolt{637, 213, object::obj_Bolt_C}, Bolt{369, 399, object::obj_Bolt_D},
                          Bolt{111, 129, object::obj_Bolt_E}})
        Call(fn::instance_create_depth, self, other, b.x, b.y, 0, b.object);
}

// The picture follows the controller's decision, chosen afresh every step.
void ksl_Object_con_PuzzleBackground_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_PuzzleBackground_Step_0");
    const Val element = Get(self, v::bg_id), status = Get(self, v::puzzleStatus);
    // A speed of 0 keeps the picture from running through frames by itself.
    Call(fn::layer_background_speed, self, other, element, 0);
    // The default stands unless the status matches. A controller write of 2, for example, equals
    // passed and gives bg_Puzzle_Pass.
    int32_t picture = sprite::bg_Puzzle_Default;
    if (Same(status, Get(self, v::failed))) picture = sprite::bg_Puzzle_Fail;
    else if (Same(status, Get(self, v::passed))) picture = sprite::bg_Puzzle_Pass;
    Call(fn::layer_background_change, self, other, element, picture);
}

// ---- the door ---------------------------------------------------------------------------------

void ksl_Object_obj_PuzzleDoor_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_PuzzleDoor_Create_0");
    // Here passed is a yes-or-no flag of the door, unlike the field of the same name on the
    // background, which holds the status number 2.
    Set(self, v::passed, 0);
    Set(self, v::alpha, 1);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationCompleted, 0);
}

// Nothing sets passed, so the door stays closed; once open it would play
// its frames and then fade out.
void ksl_Object_obj_PuzzleDoor_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PuzzleDoor_Step_0");
    // Returning here skips Animate and the fade, so a closed door keeps the alpha of 1 from
    // Create.
    if (!Get(self, v::passed).True()) {
        Set(self, v::spriteIndex, sprite::spr_Door_Default);
        return;
    }
    Set(self, v::spriteIndex, sprite::spr_Door_Pass);
    Script(script::Animate, self, other, Get(self, v::spriteIndex), 0.25, 0);
    // The fade waits for the last frame; at 0.05 a step it takes about 20 steps from 1.
    if (Get(self, v::animationCompleted).True() && Get(self, v::alpha) > Val(0)) Add(self, v::alpha, -0.05);
}

void ksl_Object_obj_PuzzleDoor_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PuzzleDoor_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

// ---- the bolts --------------------------------------------------------------------------------

void ksl_Object_obj_Bolt_A_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_A_Create_0");
    FlashCreate(self);
}

void ksl_Object_obj_Bolt_A_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_A_Step_0");
    // The wait of 180 to 1200 steps counts from the end of the frames, so it includes the short
    // fade-out. All five bolts use the same range, but each draws its own number and they drift
    // apart.
    FlashStep(self, other, 180, 1200);
}

void ksl_Object_obj_Bolt_A_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_A_Alarm_0");
    FlashAlarm(self, other);
}

void ksl_Object_obj_Bolt_A_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_A_Draw_0");
    FlashDraw(self, other);
}

void ksl_Object_obj_Bolt_B_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_B_Create_0");
    FlashCreate(self);
}

void ksl_Object_obj_Bolt_B_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_B_Step_0");
    FlashStep(self, other, 180, 1200);
}

// FlashStep arms slot 0 of the instance's alarms, so each object using it needs an Alarm 0 event
// that calls FlashAlarm. Without one it would stay out of sight after its first run.
void ksl_Object_obj_Bolt_B_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_B_Alarm_0");
    FlashAlarm(self, other);
}

void ksl_Object_obj_Bolt_B_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_B_Draw_0");
    FlashDraw(self, other);
}

void ksl_Object_obj_Bolt_C_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_C_Create_0");
    FlashCreate(self);
}

void ksl_Object_obj_Bolt_C_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_C_Step_0");
    FlashStep(self, other, 180, 1200);
}

void ksl_Object_obj_Bolt_C_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_C_Alarm_0");
    FlashAlarm(self, other);
}

void ksl_Object_obj_Bolt_C_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_C_Draw_0");
    FlashDraw(self, other);
}

// Bolt D differs from the others only in its object and its place in the background's table;
// timing and looks come from the shared helpers.
void ksl_Object_obj_Bolt_D_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_D_Create_0");
    FlashCreate(self);
}

void ksl_Object_obj_Bolt_D_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_D_Step_0");
    FlashStep(self, other, 180, 1200);
}

void ksl_Object_obj_Bolt_D_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_D_Alarm_0");
    FlashAlarm(self, other);
}

void ksl_Object_obj_Bolt_D_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_D_Draw_0");
    FlashDraw(self, other);
}

void ksl_Object_obj_Bolt_E_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_E_Create_0");
    FlashCreate(self);
}

void ksl_Object_obj_Bolt_E_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_E_Step_0");
    FlashStep(self, other, 180, 1200);
}

void ksl_Object_obj_Bolt_E_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_E_Alarm_0");
    FlashAlarm(self, other);
}

void ksl_Object_obj_Bolt_E_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bolt_E_Draw_0");
    FlashDraw(self, other);
}

// ---- the glints of the level select -----------------------------------------------------------

void ksl_Object_obj_Puzzle_Effect1_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle_Effect1_Create_0");
    FlashCreate(self);
    // active is worked out again at the start of every Step, so this is only its value until then.
    Set(self, v::active, 0);
}

// A glint twinkles only while the panel rests; its alarm counts regardless.
void ksl_Object_obj_Puzzle_Effect1_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle_Effect1_Step_0");
    Set(self, v::active, GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True() ? 1 : 0);
    // While the panel is not at rest the whole flash state stands still, apart from the alarm. If
    // that fires meanwhile, the glint goes to its first frame at alpha 1 and holds there until the
    // panel rests. The wait here is 60 to 120 steps, shorter than the bolts'.
    if (Get(self, v::active).Is(1)) FlashStep(self, other, 60, 120);
}

void ksl_Object_obj_Puzzle_Effect1_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle_Effect1_Alarm_0");
    FlashAlarm(self, other);
}

// Draw does not look at active, so a glint halted partway still shows at the alpha it had.
void ksl_Object_obj_Puzzle_Effect1_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle_Effect1_Draw_0");
    FlashDraw(self, other);
}

// ---- the select screen's picture --------------------------------------------------------------

void ksl_Object_obj_Puzzle_back_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle_back_Create_0");
    Set(self, v::alpha, 0);
    // Depth 10 puts the picture behind whatever is drawn at depth 0.
    Set(self, v::depth, 10);
}

void ksl_Object_obj_Puzzle_back_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle_back_Step_0");
    // With no panel in the room the alpha is left as it is: 0 from Create if there never was one.
    if (!Exists(self, other, object::obj_blackbox)) return;
    if (GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True()) {
        // The picture fades in over about 20 steps once the panel rests, but vanishes at once when
        // the panel leaves its place, so every return starts the fade from 0.
        if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.05);
    } else {
        Set(self, v::alpha, 0);
    }
}

void ksl_Object_obj_Puzzle_back_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle_back_Draw_0");
    // Uses the built-in sprite_index and image_index, not the spriteIndex and subImage of the
    // flashes and the door, so no Animate call is needed in Step.
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::image_index), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}
