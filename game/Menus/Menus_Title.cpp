// The maker-logo intro, the menu room's creation code, the title, the
// scrolling backdrop, the arc behind a highlighted button and the ship in
// its bubble of the pre-game screens.
#include "Menus/Menus_MenuShared.h"
#include "Options/Options_Shared.h"

using namespace menus_ui;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;
namespace sound = assets::sound;
namespace sprite = assets::sprite;

// ---- obj_DuskwrightGames: the logo screen's clock, sound and skip -------------------------

void ksl_Object_obj_DuskwrightGames_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_DuskwrightGames_Create_0");
    (void)other;
    Set(self, v::image_alpha, 0);
    Set(self, v::fadeSpeed, 0.005);
    Set(self, v::introTime, 120);
    Set(self, v::timer, 0);
    Set(self, v::proceed, false);
    Set(self, v::epicIntro, kNoone);
    Set(self, v::x, Get(self, v::room_width) / 2);
    Set(self, v::y, Get(self, v::room_height) / 2);
}

// image_alpha is single precision: 200 additions of 0.005 stay below 1, so
// the fade takes 201 steps and the hold ends on step 322. A skip counts on
// the step it is pressed, the first one included (the sound then starts and
// stops in that step).
void ksl_Object_obj_DuskwrightGames_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_DuskwrightGames_Step_0");
    if (Get(self, v::epicIntro).Is(kNoone)) {
        Set(self, v::epicIntro, PlayOnce(self, other, sound::snd_EpicIntro, 50));
        game_sound::Sfx_Gain(self, other, Get(self, v::epicIntro), 1, 1000);
    }
    const bool space = Call(fn::keyboard_check_pressed, self, other, kKeySpace).True();
    const bool click = Call(fn::mouse_check_button_pressed, self, other, kMouseLeft).True();
    const bool pad = PadPressed(self, other, Global(v::gp_bottom_button));
    if (Get(self, v::image_alpha) < Val(1)) {
        Add(self, v::image_alpha, Get(self, v::fadeSpeed));
    } else {
        Add(self, v::timer, 1);
        if (Get(self, v::timer) > Get(self, v::introTime)) Set(self, v::proceed, true);
    }
    if (space || click || pad) Set(self, v::proceed, true);
    if (Get(self, v::proceed).True()) {
        Call(fn::audio_stop_sound, self, other, Get(self, v::epicIntro));
        Call(fn::room_goto, self, other, room::rm_Story_1);
    }
}

// ---- rm_Menu: a menu track, and the curtain at rest before the first step ------------------

void ksl_Room_rm_Menu_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_Menu_Create");
    if (Call(fn::instance_exists, self, other, object::con_Music).True()) {
        SetOn(self, other, object::con_Music, v::song_to_play,
              Call(fn::choose, self, other, sound::msc_Main_DatDoe, sound::msc_Main_Cocktail,
                   sound::msc_Main_PreciseAim, sound::msc_SlimyPickle));
        SetOn(self, other, object::con_Music, v::play_song, 1);
    }
    if (Call(fn::instance_exists, self, other, object::obj_blackbox).True()) {
        SetOn(self, other, object::obj_blackbox, v::x, Get(self, v::room_width) / 2);
        SetOn(self, other, object::obj_blackbox, v::y, Get(self, v::room_height) / 2);
    }
    // Back from the options screen with bindings the disk refused.
    options::Controls_TellIfUnsaved(self, other);
}

// ---- obj_title: fades in over 20 steps once the curtain rests ------------------------------

void ksl_Object_obj_title_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_title_Create_0");
    (void)other;
    Set(self, v::depth, -50);
    Set(self, v::alpha, 0);
}

void ksl_Object_obj_title_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_title_Step_0");
    if (!Call(fn::instance_exists, self, other, object::obj_blackbox).True()) return;
    if (CurtainRests(self, other)) {
        if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.05);
    } else {
        Set(self, v::alpha, 0);
    }
}

void ksl_Object_obj_title_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_title_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::image_index), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

// ---- obj_MainMenuBackground: seven tiled layers, each scrolling at its own pace ------------

namespace {

struct BackdropLayer {
    const GameVariable& layer;
    const GameVariable& element;
    int32_t depth;
    int32_t sprite;
    double times, over;  // bgSpeed * times / over: pixels left per step
};

const BackdropLayer kBackdrop[] = {
    {v::background1, v::bg_layer1, 10000, sprite::bg_Circuit_M1, 1, 5},
    {v::background2, v::bg_layer2, 9999, sprite::bg_blank, 1, 1},
    {v::background3, v::bg_layer3, 9998, sprite::bg_Circuit_M2, 2, 1},
    {v::background4, v::bg_layer4, 9997, sprite::bg_Circuit_M3, 3, 1},
    {v::background5, v::bg_layer5, 9996, sprite::bg_blank, 4, 1},
    {v::background6, v::bg_layer6, 9995, sprite::bg_Circuit_M4, 5, 1},
    {v::background7, v::bg_layer7, 9994, sprite::bg_blank, 6, 1},
};

}  // namespace

void ksl_Object_obj_MainMenuBackground_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_MainMenuBackground_Create_0");
    Set(self, v::bgSpeed, 1.5);
    for (const BackdropLayer& l : kBackdrop) {
        Set(self, l.layer, Call(fn::layer_create, self, other, l.depth));
        Set(self, l.element, Call(fn::layer_background_create, self, other, Get(self, l.layer), l.sprite));
        Call(fn::layer_background_htiled, self, other, Get(self, l.element), true);
    }
}

// The offsets are never wrapped: the tiling keeps the picture whole.
void ksl_Object_obj_MainMenuBackground_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_MainMenuBackground_Step_0");
    for (const BackdropLayer& l : kBackdrop) {
        const Val layer = Get(self, l.layer);
        const Val step = Get(self, v::bgSpeed) * l.times / l.over;
        Call(fn::layer_x, self, other, layer, Call(fn::layer_get_x, self, other, layer) - step);
    }
}

// ---- obj_lightning: the flickering arc behind a highlighted button --------------------------

void ksl_Object_obj_lightning_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_lightning_Create_0");
    Set(self, v::boltalpha, 0);
    Set(self, v::boltxscale, Call(fn::random_range, self, other, -1, 1));
    Set(self, v::boltyscale, Call(fn::random_range, self, other, -1, 1));
    Set(self, v::boltangle, Call(fn::random_range, self, other, -2, 2));
    Set(self, v::depth, 0);
}

// Hidden on half the steps, a random opacity on the others; the scales may
// turn negative and mirror the arc.
void ksl_Object_obj_lightning_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_lightning_Step_0");
    if (CurtainRests(self, other)) {
        Set(self, v::boltalpha, Call(fn::choose, self, other, 0, Call(fn::random_range, self, other, 0, 1)));
        Set(self, v::boltxscale, Call(fn::random_range, self, other, -1, 1));
        Set(self, v::boltyscale, Call(fn::random_range, self, other, -1, 1));
        Set(self, v::boltangle, Call(fn::random_range, self, other, -2, 2));
    } else {
        Set(self, v::boltalpha, 0);
    }
}

void ksl_Object_obj_lightning_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_lightning_Draw_0");
    Call(fn::draw_sprite_ext, self, other, sprite::spr_electricity, 0, Get(self, v::x), Get(self, v::y),
         Get(self, v::boltxscale), Get(self, v::boltyscale), Get(self, v::boltangle), kColourWhite,
         Get(self, v::boltalpha));
}

// ---- obj_Pyrel_Intro: the ship in its bubble, its tentacles and bubbles animated ------------

void ksl_Object_obj_Pyrel_Intro_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Intro_Create_0");
    (void)other;
    Set(self, v::alpha, 0);
    Set(self, v::subImage, 0);
    Set(self, v::fa_AnimationSpeed, 0.35);
    Set(self, v::bt_Sprite, sprite::spr_Back_Top_Tentacle);
    Set(self, v::bb_Sprite, sprite::spr_Back_Bottom_Tentacle);
    Set(self, v::ft_Sprite, sprite::spr_Front_Top_Tentacle);
    Set(self, v::fb_Sprite, sprite::spr_Front_Bottom_Tentacle);
    for (const GameVariable* frameVar : {&v::bt_SubImage, &v::bb_SubImage, &v::ft_SubImage, &v::fb_SubImage})
        Set(self, *frameVar, 0);
    for (const GameVariable* speed :
         {&v::bt_AnimationSpeed, &v::bb_AnimationSpeed, &v::ft_AnimationSpeed, &v::fb_AnimationSpeed})
        Set(self, *speed, 0.35);
    for (const GameVariable* state : {&v::tentacle_state, &v::bt_state, &v::bb_state, &v::ft_state, &v::fb_state})
        Set(self, *state, "Idle");
    Set(self, v::depth, -100);
}

// 9 frames at 0.35 a step: each part cycles in 26 steps.
void ksl_Object_obj_Pyrel_Intro_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Intro_Step_0");
    if (!Call(fn::instance_exists, self, other, object::obj_blackbox).True()) return;
    if (!CurtainRests(self, other)) {
        Set(self, v::alpha, 0);
        return;
    }
    if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.05);
    Script(script::back_top_tentacle, self, other);
    Script(script::back_bottom_tentacle, self, other);
    Script(script::front_bottom_tentacle, self, other);
    Script(script::front_top_tentacle, self, other);
    Script(script::passive_tentacles, self, other);
}

// Back to front: the back tentacles, the back bubble, the ship, its bubble,
// the front tentacles and the front bubble.
void ksl_Object_obj_Pyrel_Intro_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Intro_Draw_0");
    const Val alpha = Get(self, v::alpha), x = Get(self, v::x), y = Get(self, v::y), sub = Get(self, v::subImage);
    auto part = [&](const Val& spriteIndex, const Val& frameIndex) {
        Call(fn::draw_sprite_ext, self, other, spriteIndex, frameIndex, x, y, 1, 1, 0, kColourWhite, alpha);
    };
    part(Get(self, v::bt_Sprite), Get(self, v::bt_SubImage));
    part(Get(self, v::bb_Sprite), Get(self, v::bb_SubImage));
    part(sprite::spr_Back_Bubble, sub);
    part(sprite::spr_Daz, sub);
    part(sprite::spr_Daz_Bubble, sub);
    part(Get(self, v::ft_Sprite), Get(self, v::ft_SubImage));
    part(Get(self, v::fb_Sprite), Get(self, v::fb_SubImage));
    part(sprite::spr_Front_Bubble, sub);
}
