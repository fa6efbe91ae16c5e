// The actions for drawing, particles, sound, CD audio, video and resources.
#include <cmath>
#include <string>

#include "Asset/Asset_Header.h"
#include "Background/Background_Main.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Function/Function_ActionShared.h"
#include "Function/Function_Dialog.h"
#include "Function/Function_Draw.h"
#include "Graphics/Graphics_Primitive.h"
#include "IO/IO_LoadSave.h"
#include "Input/Input_State.h"
#include "Object/Object_Instance.h"
#include "Particle/Particle_Main.h"
#include "Run/Run_Command.h"
#include "Sound/Sound_Legacy.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Variable/Variable_Runner.h"

namespace {

using action::Call;
using action::Real;
using action::RelX;
using action::RelY;
using action::Text;
using Args = BuiltinArgs;

// Passed as the blend colour, where white leaves an image's own colours unchanged.
constexpr uint32_t kWhite = 0xFFFFFF;

// The test actions answer with a real, exactly 1 or 0, so scripts can compare the result as a
// number.
void SetTest(RValue* result, bool b) { Result_Real(result, b ? 1.0 : 0.0); }

// ---- drawing ------------------------------------------------------------------------------------

KSL_BUILTIN(F_ActionDrawSprite)
{
    // Args is given the same count as the action's row in kMediaRows; the two have to change
    // together.
    Args a(argc, args, 4);
    const int32_t sprite = a.Index(0);
    const float x = a.F(1), y = a.F(2);
    // Below 0: the instance's own frame (Draw_SpriteExt takes it).
    const int32_t subimage = a.I32(3);
    // The sprite is checked before the draw, so a bad index ends in a report and nothing is drawn.
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to draw a non-existing sprite.", false);
        return;
    }
    // Scale 1 by 1, angle 0, white blend and full alpha: the sprite appears as it is stored, and
    // only its place and frame vary.
    Draw_SpriteExt(self, sprite, subimage, RelX(self, x), RelY(self, y), 1.0f, 1.0f, 0.0f, kWhite, 1.0f);
}

KSL_BUILTIN(F_ActionDrawBackground)
{
    Args a(argc, args, 4);
    const int32_t background = a.Index(0);
    const float x = RelX(self, a.F(1)), y = RelY(self, a.F(2));
    // Only 1 and above tile; 0 and negative values draw a single copy.
    const bool tiled = a.I32(3) > 0;
    // In layer mode backgrounds are sprites.
    if (!(Header_LayerMode() ? Sprite_Exists(background) : Background_Exists(background))) {
        Error_ReportRuntime("Trying to draw a non-existing background.", false);
        return;
    }
    // The two calls differ by one argument: the untiled form takes a rotation, here 0, between the
    // scales and the colour, and the tiled form has none. Adding it to the tiled list would shift
    // the colour and alpha by one place.
    if (tiled)
        Call("draw_background_tiled_ext", nullptr, self, other,
             {Real(background), Real(x), Real(y), Real(1), Real(1), Real(kWhite), Real(1)});
    else
        Call("draw_background_ext", nullptr, self, other,
             {Real(background), Real(x), Real(y), Real(1), Real(1), Real(0), Real(kWhite), Real(1)});
}

// The drawing actions' texts are those of the messages: each "#" a line
// break (Dialog_MessageText).
void DrawText(CInstance* self, CInstance* other, float x, float y, const std::string& text)
{
    // RelX and RelY are applied here, so callers hand over the coordinates as they read them;
    // converting them before the call would apply the relative step twice.
    Call("draw_text", nullptr, self, other, {Real(RelX(self, x)), Real(RelY(self, y)), Text(text)});
}

// The text is argument 0 and the position follows it. The score and life actions have the position
// first and the caption last.
KSL_BUILTIN(F_ActionDrawText)
{
    Args a(argc, args, 3);
    const float x = a.F(1), y = a.F(2);
    DrawText(self, other, x, y, Dialog_MessageText(a.At(0)));
}

KSL_BUILTIN(F_ActionDrawTextTransformed)
{
    Args a(argc, args, 6);
    const float x = a.F(1), y = a.F(2), xscale = a.F(3), yscale = a.F(4), angle = a.F(5);
    // Makes its own RelX and RelY calls because it does not go through DrawText. The scales and
    // the angle are passed on unchanged.
    Call("draw_text_transformed", nullptr, self, other,
         {Real(RelX(self, x)), Real(RelY(self, y)), Text(Dialog_MessageText(a.At(0))), Real(xscale), Real(yscale),
          Real(angle)});
}

// Draws the value of any variable by turning it into text first. That text skips
// Dialog_MessageText, so this action does not convert a "#" inside the value into a line break.
KSL_BUILTIN(F_ActionDrawVariable)
{
    Args a(argc, args, 3);
    const float x = a.F(1), y = a.F(2);
    TextBuilder builder;
    RValue_GetText(&builder, a.At(0));
    // The text is copied into a string before the builder is freed, because DrawText still needs
    // it afterwards.
    const std::string text = TextBuilder_Text(&builder);
    TextBuilder_Free(&builder);
    DrawText(self, other, x, y, text);
}

// Joins caption and score into one string. Only the caption passes through Dialog_MessageText; the
// number is added after the conversion.
KSL_BUILTIN(F_ActionDrawScore)
{
    Args a(argc, args, 3);
    const float x = a.F(0), y = a.F(1);
    DrawText(self, other, x, y, Dialog_MessageText(a.At(2)) + std::to_string(g_Score));
}

// Works as F_ActionDrawScore does, with g_Lives in place of the score.
KSL_BUILTIN(F_ActionDrawLife)
{
    Args a(argc, args, 3);
    const float x = a.F(0), y = a.F(1);
    DrawText(self, other, x, y, Dialog_MessageText(a.At(2)) + std::to_string(g_Lives));
}

// Draws one copy of the sprite for each life, in a row running right from the given point.
KSL_BUILTIN(F_ActionDrawLifeImages)
{
    Args a(argc, args, 3);
    // The position is made relative once, outside the loop, so each copy only adds its own offset.
    const float x = RelX(self, a.F(0)), y = RelY(self, a.F(1));
    const int32_t sprite = a.I32(2);
    const CSprite* s = Sprite_Get(sprite);
    // A missing sprite ends the action without a report, unlike in F_ActionDrawSprite.
    if (!s) return;
    const float width = static_cast<float>(s->GetWidth());
    // Copies sit one sprite width apart: with x at 100, a width of 32 and 3 lives they go to 100,
    // 132 and 164. With zero or negative lives the loop draws nothing. The frame is fixed at 0, so
    // the row does not animate.
    for (int32_t i = 0; i < g_Lives; ++i)
        Draw_SpriteExt(self, sprite, 0, x + static_cast<float>(i) * width, y, 1.0f, 1.0f, 0.0f, kWhite, 1.0f);
}

// The colour codes of the health bar (0xBBGGRR).
struct HealthColours {
    uint32_t back;
    uint32_t bar[3];  // minimum, middle, maximum
};

// Turns the two colour codes of the health action into colours. The back and bar codes index the
// same table with different offsets, because bar codes 0 and 1 are taken by the two colour ranges.
HealthColours HealthCodes(int32_t backCode, int32_t barCode)
{
    constexpr uint32_t kBlack = 0x000000, kGray = 0x808080, kSilver = 0xC0C0C0;
    // Codes 1 to 17: the back colour of code c is kNamed[c - 1], the bar colour
    // of code c (from 2 on) kNamed[c - 2].
    constexpr uint32_t kNamed[17] = {kBlack,   kGray,    kSilver,  kWhite,   0x000080, 0x008000,
                                     0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF, 0x00FF00,
                                     0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, kBlack};
    // Everything starts black, so a code outside the handled ranges gives black instead of reading
    // past the table.
    HealthColours c{kBlack, {kBlack, kBlack, kBlack}};
    // Back code 11 reads kNamed[10], 0x0000FF, which is red in this byte order. Code 0 stays
    // black, but the caller does not show the back for it.
    if (backCode >= 1 && backCode <= 17) c.back = kNamed[backCode - 1];
    // Bar code 0 runs from red at the minimum through yellow to green at the maximum.
    if (barCode == 0) {
        c.bar[0] = 0x0000FF;
        c.bar[1] = 0x00FFFF;
        c.bar[2] = 0x00FF00;
    } else if (barCode == 1) {
        // Bar code 1 is the grey range, from black when empty to white when full.
        c.bar[0] = kBlack;
        c.bar[1] = kGray;
        c.bar[2] = kWhite;
    } else if (barCode >= 2 && barCode <= 17) {
        // One colour at all three points, so the bar changes in length but not in colour. Bar code
        // 12 reads kNamed[10], the same red that back code 11 gives.
        c.bar[0] = c.bar[1] = c.bar[2] = kNamed[barCode - 2];
    }
    return c;
}

KSL_BUILTIN(F_ActionDrawHealth)
{
    Args a(argc, args, 6);
    const float x1 = RelX(self, a.F(0)), y1 = RelY(self, a.F(1));
    const float x2 = RelX(self, a.F(2)), y2 = RelY(self, a.F(3));
    // Kept as a real because it is used twice: converted to an integer it picks the back colour,
    // and compared with 0.5 it decides whether the back is drawn at all.
    const double back = a.R(4);
    const int32_t bar = a.I32(5);
    const HealthColours c = HealthCodes(Real_ToInt32(back), bar);
    constexpr int32_t kFromLeft = 0;
    // The last two arguments are the back and the border: the back depends on the code, the border
    // is always on.
    Draw_Healthbar(x1, y1, x2, y2, static_cast<float>(g_Health), c.back, c.bar[0], c.bar[1], c.bar[2], kFromLeft,
                   back > 0.5, true);
}

// The four corners of an action rectangle: its two corners, relative.
struct Corners {
    float x1, y1, x2, y2;
};
// Uses arguments 0 to 3, so the shape actions find their own extra arguments from index 4 on. The
// result has already been through RelX and RelY and must not be converted again.
Corners ReadCorners(CInstance* self, Args& a)
{
    const float x1 = a.F(0), y1 = a.F(1), x2 = a.F(2), y2 = a.F(3);
    return {RelX(self, x1), RelY(self, y1), RelX(self, x2), RelY(self, y2)};
}

KSL_BUILTIN(F_ActionDrawRectangle)
{
    Args a(argc, args, 5);
    const Corners r = ReadCorners(self, a);
    // Any value of 1 or more draws the outline; 0 and negative values fill the rectangle.
    const bool outline = a.I32(4) > 0;
    Call("draw_rectangle", nullptr, self, other, {Real(r.x1), Real(r.y1), Real(r.x2), Real(r.y2), Real(outline)});
}

// draw_rectangle_colour's corners run top left, top right, bottom right,
// bottom left.
void Gradient(CInstance* self, CInstance* other, Args& a, bool horizontal)
{
    const Corners r = ReadCorners(self, a);
    const double c1 = a.I32(4), c2 = a.I32(5);
    // The top left corner always takes c1 and the bottom right always c2; only the other two
    // depend on the direction. Horizontal gives c1, c2, c2, c1 around the rectangle, so left and
    // right differ; vertical gives c1, c1, c2, c2, so top and bottom differ.
    const double topRight = horizontal ? c2 : c1;
    const double bottomLeft = horizontal ? c1 : c2;
    // The closing 0 turns the outline off, since a gradient action fills its shape.
    Call("draw_rectangle_colour", nullptr, self, other,
         {Real(r.x1), Real(r.y1), Real(r.x2), Real(r.y2), Real(c1), Real(topRight), Real(c2), Real(bottomLeft),
          Real(0)});
}

KSL_BUILTIN(F_ActionDrawGradientHor)
{
    Args a(argc, args, 6);
    Gradient(self, other, a, true);
}

KSL_BUILTIN(F_ActionDrawGradientVert)
{
    Args a(argc, args, 6);
    Gradient(self, other, a, false);
}

KSL_BUILTIN(F_ActionDrawEllipse)
{
    Args a(argc, args, 5);
    const Corners r = ReadCorners(self, a);
    const bool outline = a.B(4);
    Call("draw_ellipse", nullptr, self, other, {Real(r.x1), Real(r.y1), Real(r.x2), Real(r.y2), Real(outline)});
}

KSL_BUILTIN(F_ActionDrawEllipseGradient)
{
    Args a(argc, args, 6);
    const Corners r = ReadCorners(self, a);
    const double c1 = a.I32(4), c2 = a.I32(5);
    // The first colour is that of the centre and the second that of the edge; the closing 0 asks
    // for a filled ellipse.
    Call("draw_ellipse_colour", nullptr, self, other,
         {Real(r.x1), Real(r.y1), Real(r.x2), Real(r.y2), Real(c1), Real(c2), Real(0)});
}

KSL_BUILTIN(F_ActionDrawLine)
{
    Args a(argc, args, 4);
    const Corners r = ReadCorners(self, a);
    Call("draw_line", nullptr, self, other, {Real(r.x1), Real(r.y1), Real(r.x2), Real(r.y2)});
}

KSL_BUILTIN(F_ActionDrawArrow)
{
    Args a(argc, args, 5);
    const Corners r = ReadCorners(self, a);
    const float size = a.F(4);
    Call("draw_arrow", nullptr, self, other, {Real(r.x1), Real(r.y1), Real(r.x2), Real(r.y2), Real(size)});
}

KSL_BUILTIN(F_ActionColour)
{
    Args a(argc, args, 1);
    // Sets drawing state instead of drawing, so the colour stays in force for later draws until
    // something sets another.
    Call("draw_set_colour", nullptr, self, other, {Real(a.I32(0))});
}

KSL_BUILTIN(F_ActionFont)
{
    Args a(argc, args, 2);
    const int32_t font = a.I32(0), halign = a.I32(1);
    // Both settings are drawing state and affect text drawn afterwards, including that of the text
    // actions above.
    Draw_SetFont(font);
    Draw_SetHalign(halign);
}

KSL_BUILTIN(F_ActionEffect)
{
    Args a(argc, args, 6);
    const int32_t kind = a.I32(0);
    const float x = a.F(1), y = a.F(2);
    const int32_t size = a.I32(3), colour = a.I32(4);
    const bool below = a.B(5);
    // The layer choice is the last argument of the action but the first of Effect_Create; keep
    // that in mind when changing either list.
    Effect_Create(below, kind, RelX(self, x), RelY(self, y), size, colour);
}

// The name is resolved in the save area, which refuses absolute paths and
// names that climb out of it.
KSL_BUILTIN(F_ActionSnapshot)
{
    Args a(argc, args, 1);
    Command_Snapshot(a.S(0));
}

// ---- particles ----------------------------------------------------------------------------------

bool IsSlot(int32_t id) { return id >= 0 && id < kActionParticleSlots; }

// Gives a reference to the one shared state, so a system, type or emitter stored by one particle
// action is seen by the next.
ActionParticleState& State() { return action::ParticleState(); }

// Returns the particle system shared by the actions, creating it on first need. This lets the type
// and emitter actions work without action_partsyst_create having been called.
int32_t EnsureSystem()
{
    ActionParticleState& s = State();
    // A negative number marks that there is no system yet.
    if (s.system < 0) {
        const double made = action::CallReal("part_system_create", nullptr, {});
        // The comparison fails only for NaN. Such a result is not stored, so the field stays
        // negative and the next call tries again.
        if (made == made) s.system = Real_ToInt32(made);
    }
    return s.system;
}

// The type of the slot, a new one when the slot is negative; the system
// is ensured first.
int32_t EnsureType(int32_t id)
{
    EnsureSystem();
    // A reference into the table, so the assignment below fills the slot itself. There is no range
    // check here: callers must have passed the id through IsSlot.
    int32_t& type = State().types[id];
    if (type < 0) {
        const double made = action::CallReal("part_type_create", nullptr, {});
        // As for the system, a NaN result leaves the slot empty and the negative value is what
        // gets returned.
        if (made == made) type = Real_ToInt32(made);
    }
    return type;
}

// Prepares a fresh start: an existing system is kept but emptied, given the new depth, and the
// slot tables are reset. It belongs before the type and emitter actions, because slots filled
// earlier are forgotten here.
KSL_BUILTIN(F_ActionPartsystCreate)
{
    Args a(argc, args, 1);
    const double depth = a.R(0);
    const int32_t system = EnsureSystem();
    Call("part_system_clear", nullptr, self, other, {Real(system)});
    Call("part_system_depth", nullptr, self, other, {Real(system), Real(depth)});
    ActionParticleState& s = State();
    // -1 marks a slot as empty, so the next action that needs it creates a new type or emitter.
    for (int i = 0; i < kActionParticleSlots; ++i) s.types[i] = s.emitters[i] = -1;
}

KSL_BUILTIN(F_ActionPartsystDestroy)
{
    ActionParticleState& s = State();
    // Without a system there is nothing to destroy, and none is created just for that.
    if (s.system < 0) return;
    Call("part_system_destroy", nullptr, self, other, {Real(s.system)});
    // Marks the system as gone, so the next EnsureSystem makes a new one instead of using the
    // destroyed number.
    s.system = -1;
}

KSL_BUILTIN(F_ActionPartsystClear)
{
    // Removes the particles but keeps the system, its types and its emitters. It does nothing when
    // no system exists.
    if (State().system >= 0) Call("part_particles_clear", nullptr, self, other, {Real(State().system)});
}

KSL_BUILTIN(F_ActionParttypeCreate)
{
    Args a(argc, args, 6);
    const int32_t id = a.I32(0), shape = a.I32(1), sprite = a.I32(2);
    const double sizeMin = a.R(3), sizeMax = a.R(4), sizeIncrement = a.R(5);
    // An id outside the slot range ends the action silently, before EnsureType would index the
    // table with it. The other type actions do the same.
    if (!IsSlot(id)) return;
    const double type = EnsureType(id);
    Call("part_type_shape", nullptr, self, other, {Real(type), Real(shape)});
    // The three constants make the sprite animate, without stretching the animation over the
    // particle's life and without a random first frame.
    Call("part_type_sprite", nullptr, self, other, {Real(type), Real(sprite), Real(1), Real(0), Real(0)});
    // The closing 0 is the wiggle, so sizes change only by the increment.
    Call("part_type_size", nullptr, self, other,
         {Real(type), Real(sizeMin), Real(sizeMax), Real(sizeIncrement), Real(0)});
}

// Another argument layout for the same slots: no sprite and no size increment, but two colours.
// Its arguments from index 2 on therefore mean something else than in F_ActionParttypeCreate.
KSL_BUILTIN(F_ActionParttypeCreateOld)
{
    Args a(argc, args, 6);
    const int32_t id = a.I32(0), shape = a.I32(1);
    const double sizeMin = a.R(2), sizeMax = a.R(3);
    const int32_t colour1 = a.I32(4), colour2 = a.I32(5);
    if (!IsSlot(id)) return;
    const double type = EnsureType(id);
    Call("part_type_shape", nullptr, self, other, {Real(type), Real(shape)});
    // The first 0 is the size increment, so a particle keeps the size it starts with.
    Call("part_type_size", nullptr, self, other, {Real(type), Real(sizeMin), Real(sizeMax), Real(0), Real(0)});
    Call("part_type_colour2", nullptr, self, other, {Real(type), Real(colour1), Real(colour2)});
}

KSL_BUILTIN(F_ActionParttypeColour)
{
    Args a(argc, args, 6);
    const int32_t id = a.I32(0), changing = a.I32(1), colour1 = a.I32(2), colour2 = a.I32(3);
    const double alphaStart = a.R(4), alphaEnd = a.R(5);
    if (!IsSlot(id)) return;
    const double type = EnsureType(id);
    // With a nonzero choice each particle fades from the first colour to the second during its
    // life; with 0 it gets one fixed mix of the two. Both functions take the same arguments, so
    // only the name changes.
    Call(changing != 0 ? "part_type_colour2" : "part_type_colour_mix", nullptr, self, other,
         {Real(type), Real(colour1), Real(colour2)});
    Call("part_type_alpha2", nullptr, self, other, {Real(type), Real(alphaStart), Real(alphaEnd)});
}

KSL_BUILTIN(F_ActionParttypeLife)
{
    Args a(argc, args, 3);
    const int32_t id = a.I32(0), minimum = a.I32(1), maximum = a.I32(2);
    if (!IsSlot(id)) return;
    const double type = EnsureType(id);
    // The lifetimes are in steps, and each particle gets a length between the two.
    Call("part_type_life", nullptr, self, other, {Real(type), Real(minimum), Real(maximum)});
}

KSL_BUILTIN(F_ActionParttypeSpeed)
{
    Args a(argc, args, 6);
    const int32_t id = a.I32(0);
    const double speedMin = a.R(1), speedMax = a.R(2), directionMin = a.R(3), directionMax = a.R(4);
    const double friction = a.R(5);
    if (!IsSlot(id)) return;
    const double type = EnsureType(id);
    // The function expects a speed increment per step, so friction is passed with its sign turned:
    // a friction of 0.1 becomes -0.1, and a particle starting at speed 4 has 3.9 one step later.
    Call("part_type_speed", nullptr, self, other, {Real(type), Real(speedMin), Real(speedMax), Real(-friction), Real(0)});
    Call("part_type_direction", nullptr, self, other,
         {Real(type), Real(directionMin), Real(directionMax), Real(0), Real(0)});
}

KSL_BUILTIN(F_ActionParttypeGravity)
{
    Args a(argc, args, 3);
    const int32_t id = a.I32(0);
    const double amount = a.R(1), direction = a.R(2);
    if (!IsSlot(id)) return;
    const double type = EnsureType(id);
    Call("part_type_gravity", nullptr, self, other, {Real(type), Real(amount), Real(direction)});
}

KSL_BUILTIN(F_ActionParttypeSecondary)
{
    Args a(argc, args, 5);
    const int32_t id = a.I32(0), stepType = a.I32(1), stepNumber = a.I32(2);
    const int32_t deathType = a.I32(3), deathNumber = a.I32(4);
    // All three ids must be valid slots, even when only one of the secondary types is wanted;
    // otherwise neither is set.
    if (!IsSlot(id) || !IsSlot(stepType) || !IsSlot(deathType)) return;
    const double type = EnsureType(id);
    // The two other slots are read as they are, never filled.
    const ActionParticleState& s = State();
    // The action lists each type before its number, while the part_type functions take the number
    // first, so the order is swapped here.
    Call("part_type_step", nullptr, self, other, {Real(type), Real(stepNumber), Real(s.types[stepType])});
    Call("part_type_death", nullptr, self, other, {Real(type), Real(deathNumber), Real(s.types[deathType])});
}

KSL_BUILTIN(F_ActionPartemitCreate)
{
    Args a(argc, args, 6);
    const int32_t id = a.I32(0), shape = a.I32(1);
    const double xmin = a.R(2), xmax = a.R(3), ymin = a.R(4), ymax = a.R(5);
    if (!IsSlot(id)) return;
    const double system = EnsureSystem();
    // A reference, so creating the emitter below also records it in the slot.
    int32_t& emitter = State().emitters[id];
    if (emitter < 0) {
        const double made = action::CallReal("part_emitter_create", self, {Real(system)});
        if (made == made) emitter = Real_ToInt32(made);
    }
    constexpr double kLinear = 0;
    // The region is set on each call, also for an emitter that already exists, so repeating the
    // action moves or reshapes it instead of adding another. The bounds are passed as given,
    // without RelX or RelY.
    Call("part_emitter_region", nullptr, self, other,
         {Real(system), Real(emitter), Real(xmin), Real(xmax), Real(ymin), Real(ymax), Real(shape), Real(kLinear)});
}

KSL_BUILTIN(F_ActionPartemitDestroy)
{
    Args a(argc, args, 1);
    const int32_t id = a.I32(0);
    if (!IsSlot(id)) return;
    const double system = EnsureSystem();
    const int32_t emitter = State().emitters[id];
    if (emitter >= 0) Call("part_emitter_destroy", nullptr, self, other, {Real(system), Real(emitter)});
}

// part_emitter_burst or part_emitter_stream of a created emitter slot.
void Emit(const char* name, CInstance* self, CInstance* other, Args& a)
{
    const int32_t id = a.I32(0), typeId = a.I32(1), number = a.I32(2);
    // Both ids are slot numbers of the action tables, not the numbers of the particle functions;
    // the call below translates them.
    if (!IsSlot(id) || !IsSlot(typeId)) return;
    const double system = EnsureSystem();
    const ActionParticleState& s = State();
    // An emitter is not created on demand as a type is, since its region is known only to
    // action_partemit_create.
    if (s.emitters[id] < 0) {
        Error_ReportRuntime("The particle emitter must first be created.", false);
        return;
    }
    // Burst and stream share one argument list, so a single body serves both: burst emits the
    // number once, stream emits it every step.
    Call(name, nullptr, self, other, {Real(system), Real(s.emitters[id]), Real(s.types[typeId]), Real(number)});
}

KSL_BUILTIN(F_ActionPartemitBurst)
{
    Args a(argc, args, 3);
    Emit("part_emitter_burst", self, other, a);
}

KSL_BUILTIN(F_ActionPartemitStream)
{
    Args a(argc, args, 3);
    Emit("part_emitter_stream", self, other, a);
}

// ---- sound, CD audio and video ------------------------------------------------------------------

// The legacy sound of the index, or null after the report.
CSound* LegacySound(int32_t index, const char* missing)
{
    CSound* sound = Sound_Get(index);
    // A null message means the caller accepts a missing sound, and nothing is reported.
    if (!sound && missing) Error_ReportRuntime(missing, false);
    return sound;
}

KSL_BUILTIN(F_ActionSound)
{
    Args a(argc, args, 2);
    const int32_t index = a.Index(0);
    const bool loop = a.B(1);
    // With the new audio the index goes straight to the audio function, and the legacy table is
    // not consulted. The three sound actions branch in this way.
    if (Option_NewAudio()) {
        // The middle 1 is the priority of the sound; the loop choice comes last.
        Call("audio_play_sound", nullptr, self, other, {Real(index), Real(1), Real(loop)});
        return;
    }
    CSound* sound = LegacySound(index, "Trying to play non-existing sound.");
    if (!sound) return;
    sound->GetHardwareId();
    Sound_Play(index, loop);
}

KSL_BUILTIN(F_ActionEndSound)
{
    Args a(argc, args, 1);
    const int32_t index = a.Index(0);
    if (Option_NewAudio()) {
        Call("audio_stop_sound", nullptr, self, other, {Real(index)});
        return;
    }
    // The legacy branch stops by file name and hardware id, both taken from the sound, so it needs
    // the sound itself and not just its index.
    if (CSound* sound = LegacySound(index, "Trying to stop non-existing sound."))
        Sound_StopFile(sound->fileName, sound->hardwareId);
}

KSL_BUILTIN(F_ActionIfSound)
{
    Args a(argc, args, 1);
    const int32_t index = a.Index(0);
    if (Option_NewAudio()) {
        // The real answer is compared with 0.5 to get a plain truth value; a NaN also counts as
        // false.
        SetTest(result, action::CallReal("audio_is_playing", self, {Real(index)}) > 0.5);
        return;
    }
    // No message is passed, because asking about a missing sound is a valid question whose answer
    // is false.
    const CSound* sound = LegacySound(index, nullptr);
    // The null check has to come first, since it guards the two field reads after it.
    SetTest(result, sound && Sound_IsPlayingFile(sound->fileName, sound->hardwareId));
}

KSL_BUILTIN(F_ActionCdPlay)
{
    Args a(argc, args, 2);
    const int32_t first = a.I32(0), last = a.I32(1);
    Call("cd_play", nullptr, self, other, {Real(first), Real(last)});
}

KSL_BUILTIN(F_ActionCdStop) { Call("cd_stop", nullptr, self, other, {}); }
KSL_BUILTIN(F_ActionCdPause) { Call("cd_pause", nullptr, self, other, {}); }
KSL_BUILTIN(F_ActionCdResume) { Call("cd_resume", nullptr, self, other, {}); }
// Both CD tests turn the answer of the named function into 1 or 0 through SetTest.
KSL_BUILTIN(F_ActionCdPresent) { SetTest(result, action::CallReal("cd_present", self, {}) > 0.5); }
KSL_BUILTIN(F_ActionCdPlaying) { SetTest(result, action::CallReal("cd_playing", self, {}) > 0.5); }

// The full-screen choice of the last action_show_video; no video is shown.
bool g_videoFullScreen = false;

KSL_BUILTIN(F_ActionShowVideo)
{
    Args a(argc, args, 3);
    // Of the three arguments only this one is read.
    g_videoFullScreen = a.B(1);
    IO_Clear();
}

// ---- resources ----------------------------------------------------------------------------------

constexpr char kNoResource[] = "Trying to replace non-existing resource.";

// The replacement file, or null after the report.
const char* ReplacementFile(Args& a, int index)
{
    const char* name = a.S(index);
    // The null and empty checks run first, so the lookups only get a real name. A file found in
    // either the save area or the bundle is enough.
    if (!name || !*name || !(LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name))) {
        Error_ReportRuntime("File does not exist.", false);
        return nullptr;
    }
    // This is the pointer that a.S gave, not a copy.
    return name;
}

// Swaps the image of an existing sprite and keeps its other settings. The sprite is looked up
// before the file, so when both are missing only the resource is reported.
KSL_BUILTIN(F_ActionReplaceSprite)
{
    Args a(argc, args, 3);
    const int32_t index = a.Index(0);
    const int32_t frames = a.I32(2);
    const CSprite* sprite = Sprite_Get(index);
    if (!sprite) {
        Error_ReportRuntime(kNoResource, false);
        return;
    }
    const char* file = ReplacementFile(a, 1);
    if (!file) return;
    // The settings are read from the old sprite while the argument list is built, before the
    // replacement runs. Only the file and the frame count are new.
    Sprite_Replace(index, file, frames, sprite->GetPrecise(), sprite->GetTransparent(), sprite->GetSmooth(),
                   sprite->GetPreload(), sprite->GetXOrigin(), sprite->GetYOrigin());
}

KSL_BUILTIN(F_ActionReplaceSound)
{
    Args a(argc, args, 2);
    const int32_t index = a.Index(0);
    const CSound* sound = Sound_Get(index);
    if (!sound) {
        Error_ReportRuntime(kNoResource, false);
        return;
    }
    const char* file = ReplacementFile(a, 1);
    // Kind and preload carry over from the old sound, so only its file changes.
    if (file) Sound_Replace(index, file, sound->kind, sound->preload);
}

KSL_BUILTIN(F_ActionReplaceBackground)
{
    Args a(argc, args, 2);
    const int32_t index = a.Index(0);
    const CBackground* background = Background_Get(index);
    if (!background) {
        Error_ReportRuntime(kNoResource, false);
        return;
    }
    const char* file = ReplacementFile(a, 1);
    // A null file has already been reported by ReplacementFile, so there is nothing more to say
    // here. Transparency, smoothing and preload carry over from the old background.
    if (file)
        Background_Replace(index, file, background->GetTransparent(), background->GetSmooth(),
                           background->GetPreload());
}

// Ties each script name to its function and argument count. The count must match what the function
// gives to Args; the functions listed with 0 read no arguments. The colour and color spellings
// share one function, so a change reaches both names.
constexpr BuiltinRow kMediaRows[] = {
    {"action_draw_sprite", F_ActionDrawSprite, 4, 0},
    {"action_draw_background", F_ActionDrawBackground, 4, 0},
    {"action_draw_text", F_ActionDrawText, 3, 0},
    {"action_draw_text_transformed", F_ActionDrawTextTransformed, 6, 0},
    {"action_draw_variable", F_ActionDrawVariable, 3, 0},
    {"action_draw_score", F_ActionDrawScore, 3, 0},
    {"action_draw_life", F_ActionDrawLife, 3, 0},
    {"action_draw_life_images", F_ActionDrawLifeImages, 3, 0},
    {"action_draw_health", F_ActionDrawHealth, 6, 0},
    {"action_draw_rectangle", F_ActionDrawRectangle, 5, 0},
    {"action_draw_gradient_hor", F_ActionDrawGradientHor, 6, 0},
    {"action_draw_gradient_vert", F_ActionDrawGradientVert, 6, 0},
    {"action_draw_ellipse", F_ActionDrawEllipse, 5, 0},
    {"action_draw_ellipse_gradient", F_ActionDrawEllipseGradient, 6, 0},
    {"action_draw_line", F_ActionDrawLine, 4, 0},
    {"action_draw_arrow", F_ActionDrawArrow, 5, 0},
    {"action_colour", F_ActionColour, 1, 0},
    {"action_color", F_ActionColour, 1, 0},
    {"action_font", F_ActionFont, 2, 0},
    {"action_effect", F_ActionEffect, 6, 0},
    {"action_snapshot", F_ActionSnapshot, 1, 0},
    {"action_partsyst_create", F_ActionPartsystCreate, 1, 0},
    {"action_partsyst_destroy", F_ActionPartsystDestroy, 0, 0},
    {"action_partsyst_clear", F_ActionPartsystClear, 0, 0},
    {"action_parttype_create", F_ActionParttypeCreate, 6, 0},
    {"action_parttype_create_old", F_ActionParttypeCreateOld, 6, 0},
    {"action_parttype_colour", F_ActionParttypeColour, 6, 0},
    {"action_parttype_color", F_ActionParttypeColour, 6, 0},
    {"action_parttype_life", F_ActionParttypeLife, 3, 0},
    {"action_parttype_speed", F_ActionParttypeSpeed, 6, 0},
    {"action_parttype_gravity", F_ActionParttypeGravity, 3, 0},
    {"action_parttype_secondary", F_ActionParttypeSecondary, 5, 0},
    {"action_partemit_create", F_ActionPartemitCreate, 6, 0},
    {"action_partemit_destroy", F_ActionPartemitDestroy, 1, 0},
    {"action_partemit_burst", F_ActionPartemitBurst, 3, 0},
    {"action_partemit_stream", F_ActionPartemitStream, 3, 0},
    {"action_sound", F_ActionSound, 2, 0},
    {"action_end_sound", F_ActionEndSound, 1, 0},
    {"action_if_sound", F_ActionIfSound, 1, 0},
    {"action_cd_play", F_ActionCdPlay, 2, 0},
    {"action_cd_stop", F_ActionCdStop, 0, 0},
    {"action_cd_pause", F_ActionCdPause, 0, 0},
    {"action_cd_resume", F_ActionCdResume, 0, 0},
    {"action_cd_present", F_ActionCdPresent, 0, 0},
    {"action_cd_playing", F_ActionCdPlaying, 0, 0},
    {"action_show_video", F_ActionShowVideo, 3, 0},
    {"action_replace_sprite", F_ActionReplaceSprite, 3, 0},
    {"action_replace_sound", F_ActionReplaceSound, 2, 0},
    {"action_replace_background", F_ActionReplaceBackground, 2, 0},
};

}  // namespace

// The size comes from the array, so a new row is counted without further change. The table is only
// pointed to, which works because it is a constant that lives as long as the program.
action::RowTable action::MediaRows() { return {kMediaRows, static_cast<int>(std::size(kMediaRows))}; }
