// The ten rebinding buttons of rm_Options: one behaviour, configured per
// action. A click makes a button listen (registered with con_Options, which
// keeps one listener), the next key pressed becomes its working copy, and
// the key's name is drawn 160 pixels to its right.
#include "Options/Options_Shared.h"

using namespace options;
namespace object = assets::object;
namespace font = assets::font;
namespace script = assets::script;
namespace sound = assets::sound;

namespace {

// Lets ten objects share one Create, Step and Draw, each given a Button that says which binding it
// serves; the macro at the end writes the event functions. Create shows the binding held in the
// global, and from then on Step reads and writes the working copy on con_Options, so the global is
// not changed here. Whether a button listens is kept in its own listen variable and reported to
// con_Options through add, add_id and delete.
struct Button {
    // The binding in force, read once, in Create.
    const GameVariable& global;
    // The name of the working copy. The value lives on con_Options, not on the button, so it is
    // reached with SetOn and GetOn.
    const GameVariable& copy;
    int32_t depth;
};

// Green and up lie at depth 25, the other eight at -25; a lower depth is drawn in front.
constexpr Button kWhite{v::white_button, v::white_key, -25};
constexpr Button kGreen{v::green_button, v::green_key, 25};
constexpr Button kYellow{v::yellow_button, v::yellow_key, -25};
constexpr Button kRed{v::red_button, v::red_key, -25};
constexpr Button kLaser{v::laser_button, v::laser_key, -25};
constexpr Button kPowerup{v::powerup_button, v::powerup_key, -25};
constexpr Button kUp{v::up_button, v::up_key, 25};
constexpr Button kDown{v::down_button, v::down_key, -25};
constexpr Button kLeft{v::left_button, v::left_key, -25};
constexpr Button kRight{v::right_button, v::right_key, -25};

// Reads the global rather than the working copy, so con_Options need not exist yet when a button
// is created.
void Create(CInstance* self, CInstance* other, const Button& b)
{
    Set(self, v::currentValue, Global(b.global));
    Set(self, v::currentString, Script(script::keyToName, self, other, Get(self, v::currentValue)));
    Set(self, v::alpha, 0);
    Set(self, v::soundPlayed, 0);
    // image_index serves as the state of the button, so the sprite must not animate by itself.
    Set(self, v::image_speed, 0);
    Set(self, v::listen, 0);
    Set(self, v::active, 0);
    Set(self, v::text, "Please press key to bind");
    Set(self, v::depth, b.depth);
}

// Until FadeWithCurtain reports the button at rest, the step ends early: no hover, no click, no
// key taken and no new name.
void Step(CInstance* self, CInstance* other, const Button& b)
{
    const Val controller = object::con_Options;
    const bool rests = FadeWithCurtain(self, other);
    // con_GamePad leaves instances with active 0 out of its navigation list, so a button that is
    // still fading cannot be selected with the stick.
    Set(self, v::active, rests ? 1 : 0);
    if (!rests) return;
    // Testing against its own id keeps a button from answering for another one under the pointer.
    Set(self, v::mouseCollision,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
    if (Get(self, v::mouseCollision).True()) {
        // soundPlayed limits the scroll sound to once per visit of the pointer; leaving the button
        // clears it.
        if (!Get(self, v::soundPlayed).True()) {
            Sfx_Play(self, other, sound::snd_Menu_Scroll, 5);
            Set(self, v::soundPlayed, 1);
        }
        Set(self, v::buttonPressed, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
        if (Get(self, v::buttonPressed).True()) {
            Sfx_PlayFrom(self, other, sound::snd_Menu_Click, 1, 0.15);
            // A second click cancels: the button stops listening and its working copy stays as it
            // was.
            if (Get(self, v::listen).True()) {
                Set(self, v::image_index, 0);
                Set(self, v::listen, 0);
                SetOn(self, other, controller, v::delete_, 1);
            } else {
                Set(self, v::image_index, 1);
                Set(self, v::listen, 1);
                // add_id tells con_Options which button asked. Both are set in one event, so the
                // controller finds the flag and the id together.
                SetOn(self, other, controller, v::add, 1);
                SetOn(self, other, controller, v::add_id, Get(self, v::id));
            }
        }
    } else {
        Set(self, v::soundPlayed, 0);
    }
    // A key in the step of the click that started listening counts too.
    if (Get(self, v::listen).Is(1)) {
        Set(self, v::keypressed, Call(fn::keyboard_check_pressed, self, other, kAnyKey));
        if (Get(self, v::keypressed).True()) {
            // The code is stored as text because keyToName looks up its table for text alone.
            // Space as "32" gives "SPACEBAR"; the number 32 would skip the table, fall below 64
            // and give "INVALID KEY".
            Set(self, v::currentValue, Call(fn::string, self, other, Get(self, v::keyboard_lastkey)));
            SetOn(self, other, controller, b.copy, Get(self, v::currentValue));
            // Cleared before the frame is chosen below, so the button already leaves its listening
            // look in this step.
            Set(self, v::listen, 0);
            SetOn(self, other, controller, v::delete_, 1);
            Set(self, v::image_index, 0);
        }
    }
    // What the controller holds, a "999" it wrote included.
    Set(self, v::currentString, Script(script::keyToName, self, other, GetOn(self, other, controller, b.copy)));
    // Listening wins over hovering: 0 at rest, 1 while waiting for a key, 2 under the pointer.
    int frame = 0;
    if (Get(self, v::listen).True())
        frame = 1;
    else if (Get(self, v::mouseCollision).True())
        frame = 2;
    Set(self, v::image_index, frame);
}

// Sprite, name and prompt use the same alpha, so they fade together.
void Draw(CInstance* self, CInstance* other)
{
    const Val alpha = Get(self, v::alpha);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::image_index), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, alpha);
    Call(fn::draw_set_font, self, other, font::fnt_Leaderboard_Small);
    const Val name = Get(self, v::currentString);
    // Any key can be stored, so a bad choice shows here. Escape is kept as "27", which is not in
    // the table and lies below 64, so its name is "INVALID KEY" and is drawn red. GameMaker
    // colours hold red in the low byte, hence 255.
    Set(self, v::color, Same(name, "INVALID KEY") || Same(name, "DUPLICATE") ? kColourRed : kColourWhite);
    Call(fn::draw_set_valign, self, other, kAlignMiddle);
    Call(fn::draw_set_halign, self, other, kAlignCentre);
    const Val colour = Get(self, v::color);
    Call(fn::draw_text_colour, self, other, Get(self, v::x) + Val(160), Get(self, v::y), name, colour, colour, colour,
         colour, alpha);
    // The prompt below belongs to the listening button alone. It is centred across the room at y
    // 425, wherever the button itself stands, and wraps at 500 pixels.
    if (!Get(self, v::listen).True()) return;
    Call(fn::draw_set_halign, self, other, kAlignCentre);
    Call(fn::draw_set_font, self, other, font::fnt_menu);
    Call(fn::draw_text_ext_colour, self, other, Get(self, v::room_width) / Val(2), 425, Get(self, v::text), 0, 500,
         kColourWhite, kColourWhite, kColourWhite, kColourWhite, alpha);
    Call(fn::draw_set_halign, self, other, kAlignLeft);
}

}  // namespace

// Pastes the object's name into three functions and into the frame names they report:
// obj_up_select gives ksl_Object_obj_up_select_Create_0 and so on. They stand outside the unnamed
// namespace, so other units can link to them. Draw needs no config, since it reads what Create and
// Step left on the instance.
#define REBIND_BUTTON(object, config)                                                                  \
    void ksl_Object_##object##_Create_0(CInstance* self, CInstance* other)                             \
    {                                                                                                  \
        ScriptFrameScope frame("ksl_Object_" #object "_Create_0");                                     \
        Create(self, other, config);                                                                   \
    }                                                                                                  \
    void ksl_Object_##object##_Step_0(CInstance* self, CInstance* other)                               \
    {                                                                                                  \
        ScriptFrameScope frame("ksl_Object_" #object "_Step_0");                                       \
        Step(self, other, config);                                                                     \
    }                                                                                                  \
    void ksl_Object_##object##_Draw_0(CInstance* self, CInstance* other)                               \
    {                                                                                                  \
        ScriptFrameScope frame("ksl_Object_" #object "_Draw_0");                                       \
        Draw(self, other);                                                                             \
    }

// A button added here also belongs in kRebindButtons in Options_Reset.cpp, or a reset would not
// clear its listen flag.
REBIND_BUTTON(obj_white_select, kWhite)
REBIND_BUTTON(obj_green_select, kGreen)
REBIND_BUTTON(obj_yellow_select, kYellow)
REBIND_BUTTON(obj_red_select, kRed)
REBIND_BUTTON(obj_laser_select, kLaser)
REBIND_BUTTON(obj_powerup_select, kPowerup)
REBIND_BUTTON(obj_up_select, kUp)
REBIND_BUTTON(obj_down_select, kDown)
REBIND_BUTTON(obj_left_select, kLeft)
REBIND_BUTTON(obj_right_select, kRight)
