// The tutorial's five banners and its text box. A banner shows one picture
// centred on the room, fades it in by 0.01 a step (opaque from its 100th
// step, no fade-out) and destroys itself after its lifetime; the text box
// shows the running task's instruction until that task destroys it. They
// only draw; the controller decides when they exist.
#include "TutorialStory/TutorialStory_Names.h"

using namespace tutorialstory;

namespace {

// The picture is the object's own sprite; obj_SectionStartMsg has none and
// its creator sets `sprite` before the first draw.
void BannerCreate(CInstance* self, double lifetime)
{
    Set(self, v::sprite, Get(self, v::sprite_index));
    Set(self, v::alpha, 0);
    Set(self, v::alarm, lifetime, 0);
}

void BannerStep(CInstance* self)
{
    if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.01);
}

// The banner's own position plays no part; the alignment stays set.
void BannerDraw(CInstance* self, CInstance* other)
{
    Call(fn::draw_set_halign, self, other, kAlignCentre);
    Call(fn::draw_set_valign, self, other, kAlignMiddle);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite), 0, Get(self, v::room_width) / Val(2),
         Get(self, v::room_height) / Val(2), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

void BannerAlarm(CInstance* self, CInstance* other) { Call(fn::instance_destroy, self, other); }

}  // namespace

// The four events of a banner object with its lifetime in steps.
#define TUTORIAL_BANNER(object, lifetime)                                                  \
    void ksl_Object_##object##_Create_0(CInstance* self, CInstance*)                      \
    {                                                                                      \
        ScriptFrameScope frame("ksl_Object_" #object "_Create_0");                        \
        BannerCreate(self, lifetime);                                                      \
    }                                                                                      \
    void ksl_Object_##object##_Alarm_0(CInstance* self, CInstance* other)                 \
    {                                                                                      \
        ScriptFrameScope frame("ksl_Object_" #object "_Alarm_0");                         \
        BannerAlarm(self, other);                                                          \
    }                                                                                      \
    void ksl_Object_##object##_Step_0(CInstance* self, CInstance*)                        \
    {                                                                                      \
        ScriptFrameScope frame("ksl_Object_" #object "_Step_0");                          \
        BannerStep(self);                                                                  \
    }                                                                                      \
    void ksl_Object_##object##_Draw_0(CInstance* self, CInstance* other)                  \
    {                                                                                      \
        ScriptFrameScope frame("ksl_Object_" #object "_Draw_0");                          \
        BannerDraw(self, other);                                                           \
    }

TUTORIAL_BANNER(obj_SectionStartMsg, 190)
TUTORIAL_BANNER(obj_SectionCompleteMsg, 190)
TUTORIAL_BANNER(obj_TutorialCongratsMsg, 170)
TUTORIAL_BANNER(obj_TutorialFailMsg, 180)
TUTORIAL_BANNER(obj_TutorialCompleteMsg, 190)

// ---- obj_TutorialTextBox -----------------------------------------------------------------

void ksl_Object_obj_TutorialTextBox_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_TutorialTextBox_Create_0");
    Set(self, v::x, Get(self, v::room_width) / Val(2));
    Set(self, v::y, 100);
    Set(self, v::text, "");
}

// The text centred on the box both ways, wrapped at 700 px with 20 px
// lines, in whatever font is current (section 1 sets fnt_Tutorial each
// step; sections 2 and 3 set none).
void ksl_Object_obj_TutorialTextBox_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_TutorialTextBox_Draw_0");
    Call(fn::draw_self, self, other);
    Call(fn::draw_set_halign, self, other, kAlignCentre);
    Call(fn::draw_set_valign, self, other, kAlignMiddle);
    Call(fn::draw_set_colour, self, other, kColourWhite);
    Call(fn::draw_text_ext, self, other, Get(self, v::x), Get(self, v::y), Get(self, v::text), 20, 700);
}
