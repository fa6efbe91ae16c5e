// The sprite and background drawing built-ins and the sprite cores that
// compiled code calls directly (Function_Draw.h). The built-ins resolve the
// subimage (negative: the calling instance's frame), report a sprite or
// background that does not exist, keep bitmap-only forms away from vector
// and skeleton sprites, and hand the call to the asset's draw operation.
#include <cmath>
#include <iterator>

#include "Asset/Asset_Header.h"
#include "Background/Background_Main.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Draw.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_DrawState.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Sprite/Sprite_Table.h"

namespace {

// Shared by the built-ins' sprite lookups and by Draw_Self. The typed cores further down skip an
// unknown index without this message.
constexpr char kNoSprite[] = "Trying to draw non-existing sprite.";
constexpr char kNoBackground[] = "Trying to draw non-existing background.";
// The colour handed on by the forms that take no colour argument of their own.
constexpr uint32_t kWhite = 0xFFFFFF;

// Set by Draw_Self just for the time its DrawExt call runs, so code reached from that call can ask
// which instance is being drawn through Draw_DrawingInstance.
CInstance* g_drawing = nullptr;

float F(RValue* args, int i) { return KQGF(args, i); }
// The argument is read as a signed integer and then reinterpreted, so the bit pattern survives: -1
// becomes 0xFFFFFFFF and 0xFFFFFF stays as it is.
uint32_t C(RValue* args, int i) { return static_cast<uint32_t>(KQGI32(args, i)); }

// With no running room the tiled forms get a region of zero width and height instead of following
// a null pointer.
float RoomWidth() { return RunRoom ? static_cast<float>(RunRoom->width) : 0.0f; }
float RoomHeight() { return RunRoom ? static_cast<float>(RunRoom->height) : 0.0f; }

// The sprite and frame of a built-in; null (reported) when no sprite is there.
CSprite* SpriteArgs(CInstance* self, RValue* args, int32_t* frame)
{
    int32_t subimage = KQGI32(args, 1);
    // Rounds down, so an image_index of 2.7 gives frame 2 and -0.5 gives -1. CoreFrame truncates
    // instead and turns -0.5 into 0. Without a calling instance the negative subimage is passed on
    // unchanged.
    if (subimage < 0 && self) subimage = static_cast<int32_t>(std::floor(self->image_index));
    *frame = subimage;
    // The frame is stored before this lookup, so it is set even when null is returned. Callers
    // still have to test the pointer before drawing.
    CSprite* sprite = Sprite_Get(KQGIndex(args, 0));
    if (!sprite) Error_ReportRuntime(kNoSprite, false);
    return sprite;
}

// False (reported) for a vector or skeleton sprite.
bool BitmapOnly(const CSprite* sprite, const char* vectorText, const char* skeletonText)
{
    // Tests the two refused kinds one by one. A sprite of another kind passes, so a new kind that
    // cannot be drawn in parts needs its own test here.
    if (sprite->GetKind() == SPRITE_KIND_VECTOR) {
        Error_ReportRuntime(vectorText, false);
        return false;
    }
    if (sprite->GetKind() == SPRITE_KIND_SKELETON) {
        Error_ReportRuntime(skeletonText, false);
        return false;
    }
    return true;
}

// The texts are joined by literal concatenation, so name has to be a string literal. The sprite is
// dereferenced, which is why callers test it for null first.
#define BITMAP_ONLY(sprite, name) \
    BitmapOnly(sprite, name ": not supported for vector sprites", name ": not supported for skeleton based sprites")

// The frame of the typed cores: a negative subimage takes the integer part.
int32_t CoreFrame(CInstance* instance, int32_t subimage)
{
    // A subimage of 0 or more is used as given, and so is a negative one when there is no
    // instance. Otherwise image_index loses its fraction toward zero: 3.9 gives 3.
    return subimage < 0 && instance ? static_cast<int32_t>(instance->image_index) : subimage;
}

KSL_BUILTIN(F_DrawSelf) { Draw_Self(self); }

KSL_BUILTIN(F_DrawSprite)
{
    int32_t frame;
    // The sprite test guards the argument reads too: with no sprite, x and y are not converted at
    // all.
    if (CSprite* s = SpriteArgs(self, args, &frame)) s->Draw(frame, F(args, 2), F(args, 3));
}

KSL_BUILTIN(F_DrawSpriteExt)
{
    int32_t frame;
    if (CSprite* s = SpriteArgs(self, args, &frame))
        s->DrawExt(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), C(args, 7), F(args, 8));
}

KSL_BUILTIN(F_DrawSpritePart)
{
    int32_t frame;
    CSprite* s = SpriteArgs(self, args, &frame);
    // The null test has to stay on the left, because the kind test reads the sprite. Both failures
    // have already been reported by the time this returns.
    if (!s || !BITMAP_ONLY(s, "draw_sprite_part")) return;
    // Arguments 2 to 5 are left, top, width and height within the sprite, and 6 and 7 the target
    // position. This form draws at scale 1 in white with the current draw alpha.
    s->DrawPart(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), 1, 1, kWhite,
                Draw_GetAlpha());
}

KSL_BUILTIN(F_DrawSpritePartExt)
{
    int32_t frame;
    CSprite* s = SpriteArgs(self, args, &frame);
    if (!s || !BITMAP_ONLY(s, "draw_sprite_part_ext")) return;
    // The first eight arguments match the plain form. The scales (8 and 9), the colour (10) and
    // the alpha (11) then replace its fixed values.
    s->DrawPart(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
                F(args, 9), C(args, 10), F(args, 11));
}

KSL_BUILTIN(F_DrawSpriteGeneral)
{
    int32_t frame;
    CSprite* s = SpriteArgs(self, args, &frame);
    if (!s || !BITMAP_ONLY(s, "draw_sprite_general")) return;
    // Takes four separate colours (11 to 14) where the other forms take one, followed by the alpha
    // in 15.
    s->DrawGeneral(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
                   F(args, 9), F(args, 10), C(args, 11), C(args, 12), C(args, 13), C(args, 14), F(args, 15));
}

KSL_BUILTIN(F_DrawSpritePos)
{
    // The subimage goes as it is: -1 is the last frame, not the instance's.
    const int32_t frame = KQGI32(args, 1);
    // Looks the sprite up directly, because SpriteArgs would replace a negative subimage with the
    // instance's frame.
    CSprite* s = Sprite_Get(KQGIndex(args, 0));
    if (!s) {
        Error_ReportRuntime(kNoSprite, false);
        return;
    }
    if (!BITMAP_ONLY(s, "draw_sprite_pos")) return;
    s->DrawPos(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7), F(args, 8),
               F(args, 9), kWhite, F(args, 10));
}

KSL_BUILTIN(F_DrawSpriteStretched)
{
    int32_t frame;
    // No kind test here: the stretched and tiled forms go to the sprite's own operation whatever
    // its kind is.
    if (CSprite* s = SpriteArgs(self, args, &frame))
        s->DrawStretched(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), kWhite, Draw_GetAlpha());
}

KSL_BUILTIN(F_DrawSpriteStretchedExt)
{
    int32_t frame;
    if (CSprite* s = SpriteArgs(self, args, &frame))
        s->DrawStretched(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6), F(args, 7));
}

KSL_BUILTIN(F_DrawSpriteTiled)
{
    int32_t frame;
    // Tiles in both directions over the region from 0,0 to the room's size, at scale 1. The
    // position in arguments 2 and 3 is passed separately from that region.
    if (CSprite* s = SpriteArgs(self, args, &frame))
        s->DrawTiled(frame, F(args, 2), F(args, 3), 1, 1, true, true, 0, 0, RoomWidth(), RoomHeight(), kWhite,
                     Draw_GetAlpha());
}

KSL_BUILTIN(F_DrawSpriteTiledExt)
{
    int32_t frame;
    if (CSprite* s = SpriteArgs(self, args, &frame))
        s->DrawTiled(frame, F(args, 2), F(args, 3), F(args, 4), F(args, 5), true, true, 0, 0, RoomWidth(),
                     RoomHeight(), C(args, 6), F(args, 7));
}

// ---- backgrounds: sprites in layer mode, background assets before it -------------------

struct BackgroundArg {
    // At most one of the two pointers is set, as Background fills the one that matches the mode.
    // The drawing functions test sprite first and then background, and do nothing when both are
    // null.
    CSprite* sprite = nullptr;
    CBackground* background = nullptr;
    bool found() const { return sprite || background; }
};

BackgroundArg Background(RValue* args)
{
    BackgroundArg b;
    const int32_t index = KQGIndex(args, 0);
    // The same index means a different table in each mode, so an index is not looked up in the
    // other table when this one has no entry.
    if (Header_LayerMode()) b.sprite = Sprite_Get(index);
    else b.background = Background_Get(index);
    if (!b.found()) Error_ReportRuntime(kNoBackground, false);
    return b;
}

KSL_BUILTIN(F_DrawBackground)
{
    const BackgroundArg b = Background(args);
    // Backgrounds take no subimage argument, so the sprite branch draws frame 0 and the
    // coordinates start at argument 1, one place earlier than in the sprite built-ins.
    if (b.sprite) b.sprite->Draw(0, F(args, 1), F(args, 2));
    else if (b.background) b.background->Draw(F(args, 1), F(args, 2));
}

KSL_BUILTIN(F_DrawBackgroundExt)
{
    const BackgroundArg b = Background(args);
    if (b.sprite)
        b.sprite->DrawExt(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6), F(args, 7));
    else if (b.background)
        b.background->DrawExt(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6), F(args, 7));
}

// Shared by the plain and the _ext built-in. The caller supplies colour and alpha because the
// plain form has just five arguments, and reading 5 or 6 here would run past them.
void BackgroundStretched(RValue* args, uint32_t colour, float alpha)
{
    const BackgroundArg b = Background(args);
    if (b.sprite) b.sprite->DrawStretched(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), colour, alpha);
    else if (b.background) b.background->DrawStretched(F(args, 1), F(args, 2), F(args, 3), F(args, 4), colour, alpha);
}

KSL_BUILTIN(F_DrawBackgroundStretched) { BackgroundStretched(args, kWhite, Draw_GetAlpha()); }
KSL_BUILTIN(F_DrawBackgroundStretchedExt) { BackgroundStretched(args, C(args, 5), F(args, 6)); }

void BackgroundPart(RValue* args, float xscale, float yscale, uint32_t colour, float alpha)
{
    const BackgroundArg b = Background(args);
    if (b.sprite)
        b.sprite->DrawPart(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), xscale, yscale,
                           colour, alpha);
    else if (b.background)
        b.background->DrawPart(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), xscale,
                               yscale, colour, alpha);
}

KSL_BUILTIN(F_DrawBackgroundPart) { BackgroundPart(args, 1, 1, kWhite, Draw_GetAlpha()); }
// Arguments 7 to 10 exist in the _ext form alone, so they are read here and not in the shared
// function. They are converted before the background is looked up.
KSL_BUILTIN(F_DrawBackgroundPartExt) { BackgroundPart(args, F(args, 7), F(args, 8), C(args, 9), F(args, 10)); }

KSL_BUILTIN(F_DrawBackgroundGeneral)
{
    const BackgroundArg b = Background(args);
    // Both branches pass the same arguments in the same order, differing just in the leading frame
    // 0, so a change to one has to be made in the other.
    if (b.sprite)
        b.sprite->DrawGeneral(0, F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6), F(args, 7),
                              F(args, 8), F(args, 9), C(args, 10), C(args, 11), C(args, 12), C(args, 13),
                              F(args, 14));
    else if (b.background)
        b.background->DrawGeneral(F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                                  F(args, 7), F(args, 8), F(args, 9), C(args, 10), C(args, 11), C(args, 12),
                                  C(args, 13), F(args, 14));
}

void BackgroundTiled(RValue* args, float xscale, float yscale, uint32_t colour, float alpha)
{
    const BackgroundArg b = Background(args);
    if (b.sprite)
        b.sprite->DrawTiled(0, F(args, 1), F(args, 2), xscale, yscale, true, true, 0, 0, RoomWidth(), RoomHeight(),
                            colour, alpha);
    else if (b.background)
        b.background->DrawTiled(F(args, 1), F(args, 2), xscale, yscale, true, true, 0, 0, RoomWidth(), RoomHeight(),
                                colour, alpha);
}

KSL_BUILTIN(F_DrawBackgroundTiled) { BackgroundTiled(args, 1, 1, kWhite, Draw_GetAlpha()); }
KSL_BUILTIN(F_DrawBackgroundTiledExt) { BackgroundTiled(args, F(args, 3), F(args, 4), C(args, 5), F(args, 6)); }

// The count in a row is one more than the highest argument index its function reads:
// draw_sprite_general reads up to 15 and is registered with 16. Keep the two in step when a
// function changes.
constexpr BuiltinRow kSpriteRows[] = {
    {"draw_self", F_DrawSelf, 0, 0},
    {"draw_sprite", F_DrawSprite, 4, 0},
    {"draw_sprite_ext", F_DrawSpriteExt, 9, 0},
    {"draw_sprite_part", F_DrawSpritePart, 8, 0},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12, 0},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16, 0},
    {"draw_sprite_pos", F_DrawSpritePos, 11, 0},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6, 0},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8, 0},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4, 0},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8, 0},
};
// Adding or removing a row stops the build until this number is changed as well.
static_assert(std::size(kSpriteRows) == 11);

constexpr BuiltinRow kBackgroundRows[] = {
    {"draw_background", F_DrawBackground, 3, 0},
    {"draw_background_ext", F_DrawBackgroundExt, 8, 0},
    {"draw_background_stretched", F_DrawBackgroundStretched, 5, 0},
    {"draw_background_stretched_ext", F_DrawBackgroundStretchedExt, 7, 0},
    {"draw_background_part", F_DrawBackgroundPart, 7, 0},
    {"draw_background_part_ext", F_DrawBackgroundPartExt, 11, 0},
    {"draw_background_general", F_DrawBackgroundGeneral, 15, 0},
    {"draw_background_tiled", F_DrawBackgroundTiled, 3, 0},
    {"draw_background_tiled_ext", F_DrawBackgroundTiledExt, 7, 0},
};
static_assert(std::size(kBackgroundRows) == 9);

}  // namespace

void Draw_Self(CInstance* instance)
{
    // A null instance is ignored without a report, whereas an instance whose sprite does not exist
    // is reported below.
    if (!instance) return;
    CSprite* sprite = Sprite_Get(instance->sprite_index);
    if (!sprite) {
        Error_ReportRuntime(kNoSprite, false);
        return;
    }
    // Set after the sprite check, so the early returns cannot leave a stale instance behind. It is
    // cleared again right after the draw.
    g_drawing = instance;
    // Made before the draw and destroyed at the end of the function, so the instance's scope
    // covers the whole DrawExt call.
    SkeletonCurrentScope current(instance);
    // The frame is rounded down as in SpriteArgs, so an image_index of 3.9 draws frame 3.
    sprite->DrawExt(static_cast<int32_t>(std::floor(instance->image_index)), instance->x, instance->y,
                    instance->image_xscale, instance->image_yscale, instance->image_angle, instance->image_blend,
                    instance->image_alpha);
    g_drawing = nullptr;
}

CInstance* Draw_DrawingInstance() { return g_drawing; }

void Draw_Sprite(CInstance* instance, int32_t sprite, int32_t subimage, float x, float y)
{
    if (CSprite* s = Sprite_Get(sprite)) s->Draw(CoreFrame(instance, subimage), x, y);
}

void Draw_SpriteExt(CInstance* instance, int32_t sprite, int32_t subimage, float x, float y, float xscale,
                    float yscale, float angle, uint32_t colour, float alpha)
{
    if (CSprite* s = Sprite_Get(sprite))
        s->DrawExt(CoreFrame(instance, subimage), x, y, xscale, yscale, angle, colour, alpha);
}

void Draw_SpritePart(CInstance* instance, int32_t sprite, int32_t subimage, float left, float top, float width,
                     float height, float x, float y)
{
    // Ends with the same fixed values as F_DrawSpritePart: scale 1, white and the current draw
    // alpha.
    if (CSprite* s = Sprite_Get(sprite))
        s->DrawPart(CoreFrame(instance, subimage), left, top, width, height, x, y, 1, 1, kWhite, Draw_GetAlpha());
}

void RegisterSpriteDrawFunctions()
{
    // Registers in table order, so moving a row changes the order in which the names are
    // registered.
    for (const BuiltinRow& row : kSpriteRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

void RegisterBackgroundDrawFunctions()
{
    for (const BuiltinRow& row : kBackgroundRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
