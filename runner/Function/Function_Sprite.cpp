// The sprite built-ins: property queries, creation from files, the screen
// and surfaces, replacement, copying, saving frames as PNG files in the save
// area, collision-mask, box, origin and speed settings, and texture prefetch.
#include <cstring>
#include <initializer_list>

#include "Asset/Asset_Files.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Resource.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"
#include "Run/Run_Stages.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"

namespace {

// Turns argument i into a sprite through its index. Null means no such sprite, so every caller
// tests the pointer before use. Callers that also need the number, as for
// Sprite_RefreshInstanceBounds, read a.Index again instead of taking it from the sprite.
CSprite* SpriteArg(BuiltinArgs& a, int i) { return Sprite_Get(a.Index(i)); }

void SetNumber(RValue* result, double d) { RValue_SetReal(result, d); }

// Defines one getter built-in from an expression. The expression must reach the sprite as s,
// because the lambda captures nothing, and it can hold no comma outside parentheses or the
// preprocessor would split it into further macro arguments. Resource_Getter receives the lookup
// and the fallback -1.0 together with it.
#define SPRITE_GETTER(name, expression)                                                              \
    KSL_BUILTIN(name)                                                                                \
    {                                                                                                \
        Resource_Getter(result, argc, args, Sprite_Get, -1.0, [](const CSprite& s) { return (expression); }); \
    }

// Passes the index on without looking the sprite up first, so the answer for an index with no
// sprite is whatever Sprite_GetName gives.
KSL_BUILTIN(F_SpriteName)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, Sprite_GetName(a.Index(0)));
}

KSL_BUILTIN(F_SpriteExists)
{
    BuiltinArgs a(argc, args, 1);
    SetNumber(result, Sprite_Exists(a.Index(0)) ? 1.0 : 0.0);
}

// Flags are turned into 1 or 0 inside the expression, so that each getter yields a number. The
// four box getters read one edge each from the same GetBox result, in sprite coordinates as
// stored.
SPRITE_GETTER(F_SpriteGetNumber, s.GetFrameCount())
SPRITE_GETTER(F_SpriteGetWidth, s.GetWidth())
SPRITE_GETTER(F_SpriteGetHeight, s.GetHeight())
SPRITE_GETTER(F_SpriteGetTransparent, s.GetTransparent() ? 1 : 0)
SPRITE_GETTER(F_SpriteGetSmooth, s.GetSmooth() ? 1 : 0)
SPRITE_GETTER(F_SpriteGetPreload, s.GetPreload() ? 1 : 0)
SPRITE_GETTER(F_SpriteGetPrecise, s.GetPrecise() ? 1 : 0)
SPRITE_GETTER(F_SpriteGetXOffset, s.GetXOrigin())
SPRITE_GETTER(F_SpriteGetYOffset, s.GetYOrigin())
SPRITE_GETTER(F_SpriteGetBboxMode, s.GetBoxMode())
SPRITE_GETTER(F_SpriteGetBboxLeft, s.GetBox().left)
SPRITE_GETTER(F_SpriteGetBboxRight, s.GetBox().right)
SPRITE_GETTER(F_SpriteGetBboxTop, s.GetBox().top)
SPRITE_GETTER(F_SpriteGetBboxBottom, s.GetBox().bottom)

bool IsBitmap(const CSprite* s) { return s->GetKind() == SPRITE_KIND_BITMAP; }

// Rebuilds the masks of a bitmap sprite. A missing sprite or one without frames ends the call
// silently, while a sprite of another kind is reported as an error; in both cases nothing has been
// changed yet.
KSL_BUILTIN(F_SpriteCollisionMask)
{
    BuiltinArgs a(argc, args, 9);
    CSprite* s = SpriteArg(a, 0);
    if (!s || s->GetFrameCount() <= 0) return;
    if (!IsBitmap(s)) {
        Error_ReportRuntime("sprite_collision_mask: not supported for vector sprites", false);
        return;
    }
    // Read as a number and compared with 0, so 0 and -1 both give false and 1 gives true.
    const bool separate = a.I32(1) > 0;
    const int32_t mode = a.I32(2);
    // The rectangle is taken in argument order 3 to 6, which must match the field order of
    // CollisionBox, since the braces fill it by position.
    const CollisionBox rect{a.I32(3), a.I32(4), a.I32(5), a.I32(6)};
    const int32_t kind = a.I32(7);
    const int32_t tolerance = a.I32(8);
    // Precise collision is switched on whatever the mask kind passed next, so a later
    // sprite_get_precise answers 1 unless CollisionMask or another call changes it.
    s->SetPrecise(true);
    s->CollisionMask(separate, mode, rect, kind, tolerance);
}

// Shared by the cache-size rows and sprite_get_tpe. It reads no argument and keeps no state, so
// scripts that call these names go on running and get 0.
KSL_BUILTIN(F_Zero) { SetNumber(result, 0.0); }

// The origin is changed before the refresh, because the refresh only marks boxes as stale; the
// boxes worked out afterwards must see the new origin. A missing sprite is ignored without a
// message.
KSL_BUILTIN(F_SpriteSetOffset)
{
    BuiltinArgs a(argc, args, 3);
    CSprite* s = SpriteArg(a, 0);
    if (!s) return;
    s->SetOrigin(a.I32(1), a.I32(2));
    Sprite_RefreshInstanceBounds(a.Index(0));
}

// Changing the mode can move the sprite's box, so the instances using it are refreshed after the
// change, as with the origin.
KSL_BUILTIN(F_SpriteSetBboxMode)
{
    BuiltinArgs a(argc, args, 2);
    CSprite* s = SpriteArg(a, 0);
    if (!s) return;
    s->SetBoundingBoxMode(a.I32(1));
    Sprite_RefreshInstanceBounds(a.Index(0));
}

// Arguments 1 to 4 go to SetBoundingBox in the order given, with no range or order check here. The
// refresh follows for the same reason as in F_SpriteSetOffset.
KSL_BUILTIN(F_SpriteSetBbox)
{
    BuiltinArgs a(argc, args, 5);
    CSprite* s = SpriteArg(a, 0);
    if (!s) return;
    s->SetBoundingBox(a.I32(1), a.I32(2), a.I32(3), a.I32(4));
    Sprite_RefreshInstanceBounds(a.Index(0));
}

KSL_BUILTIN(F_SpriteSetPrecise)
{
    BuiltinArgs a(argc, args, 2);
    CSprite* s = SpriteArg(a, 0);
    if (!s) return;
    const bool precise = a.B(1);
    // Only switching precision on for a sprite that isn't a bitmap needs this test; switching it
    // off skips it. The masks are unpacked before they are counted, so that the count is taken
    // after any packed ones have been expanded. With a count of 0 the call ends with the old
    // setting kept and no instance refreshed.
    if (precise && !IsBitmap(s)) {
        s->UnpackMasks();
        if (s->MaskCount() == 0) {
            Error_ReportRuntime(
                "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated",
                false);
            return;
        }
    }
    s->SetPrecise(precise);
    Sprite_RefreshInstanceBounds(a.Index(0));
}

// Changes the first sprite and only reads the second. The first is checked before the second, so
// when both are vector sprites the message names the one to be changed. A missing sprite on either
// side ends the call without a message.
KSL_BUILTIN(F_SpriteSetAlphaFromSprite)
{
    BuiltinArgs a(argc, args, 2);
    CSprite* s = SpriteArg(a, 0);
    const CSprite* source = SpriteArg(a, 1);
    if (!s || !source) return;
    if (!IsBitmap(s)) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a "
                            "vector sprite",
                            false);
        return;
    }
    if (!IsBitmap(source)) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                            "transparency from is a vector sprite",
                            false);
        return;
    }
    s->SetAlphaFromSprite(*source);
}

KSL_BUILTIN(F_SpriteAdd)
{
    // Stored before any argument is read, so the script has a failure value until Sprite_Add
    // supplies its own answer.
    SetNumber(result, -1.0);
    // The six-argument form lacks the first and fourth flags of the longer one, and both are
    // passed as false. Its arguments 2 and 3 therefore land where the longer form puts 3 and 4,
    // and the origin comes from 4 and 5 instead of 6 and 7.
    if (argc == 6) {
        BuiltinArgs a(argc, args, 6);
        SetNumber(result, Sprite_Add(a.S(0), a.I32(1), false, a.B(2), a.B(3), false, a.I32(4), a.I32(5)));
        return;
    }
    BuiltinArgs a(argc, args, 8);
    SetNumber(result, Sprite_Add(a.S(0), a.I32(1), a.B(2), a.B(3), a.B(4), a.B(5), a.I32(6), a.I32(7)));
}

// Builds the sprite from a grabbed bitmap (released here).
void FromGrab(CSprite* s, TBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload, int32_t xo,
              int32_t yo, bool keepAlpha)
{
    // Without a bitmap the sprite stays as its caller created it, empty but existing. Callers can
    // pass the result of Resource_ReadRegion straight in, because this test covers a failed read.
    if (!bitmap) return;
    s->CreateFromBitmap(bitmap, precise, transparent, smooth, preload, xo, yo, keepAlpha);
    Mem_Delete(bitmap);
}

KSL_BUILTIN(F_SpriteCreateFromScreen)
{
    // The sprite is created and its index stored as the result before the screen is read. If the
    // read then yields no bitmap, the script still receives the index of an empty sprite, not -1.
    const int32_t index = Sprite_CreateEmpty();
    SetNumber(result, index);
    CSprite* s = Sprite_Get(index);
    if (!s) return;
    // The longer form gives all four flags itself and passes false for keepAlpha. The region is
    // read with no surface, hence the false and -1.
    if (argc >= 10) {
        BuiltinArgs a(argc, args, 10);
        FromGrab(s, Resource_ReadRegion("sprite_create_from_screen", false, -1, a.I32(0), a.I32(1), a.I32(2), a.I32(3)),
                 a.B(4), a.B(5), a.B(6), a.B(7), a.I32(8), a.I32(9), false);
        return;
    }
    BuiltinArgs a(argc, args, 8);
    // The short form has one flag fewer to choose from: precise and preload are fixed to true, and
    // the background flag decides alpha as well. With argument 4 true, transparent is true and
    // keepAlpha false; with it false, the two swap.
    const bool removeBack = a.B(4);
    FromGrab(s, Resource_ReadRegion("sprite_create_from_screen", false, -1, a.I32(0), a.I32(1), a.I32(2), a.I32(3)),
             true, removeBack, a.B(5), true, a.I32(6), a.I32(7), !removeBack);
}

// Follows the same steps as F_SpriteCreateFromScreen, including the index stored before the read.
// The surface takes argument 0, so the region starts at argument 1 and every later argument moves
// up by one.
KSL_BUILTIN(F_SpriteCreateFromSurface)
{
    const int32_t index = Sprite_CreateEmpty();
    SetNumber(result, index);
    CSprite* s = Sprite_Get(index);
    if (!s) return;
    // Here the longer form keeps the alpha of the surface, where the screen version passes false.
    if (argc >= 11) {
        BuiltinArgs a(argc, args, 11);
        FromGrab(s,
                 Resource_ReadRegion("sprite_create_from_surface", true, a.Index(0), a.I32(1), a.I32(2), a.I32(3),
                                     a.I32(4)),
                 a.B(5), a.B(6), a.B(7), a.B(8), a.I32(9), a.I32(10), true);
        return;
    }
    BuiltinArgs a(argc, args, 9);
    // Works as in the short screen form, except that preload is fixed to false.
    const bool removeBack = a.B(5);
    FromGrab(s,
             Resource_ReadRegion("sprite_create_from_surface", true, a.Index(0), a.I32(1), a.I32(2), a.I32(3), a.I32(4)),
             true, removeBack, a.B(6), false, a.I32(7), a.I32(8), !removeBack);
}

// Appends a grabbed frame (the bitmap released here).
void AddGrabbedFrame(CSprite* s, TBitmap* bitmap, bool removeBack, bool smooth)
{
    // A failed read adds no frame and leaves the existing ones as they were. Otherwise removing
    // the background and keeping the alpha exclude each other: removeBack true passes false as the
    // last argument.
    if (!bitmap) return;
    s->AddFrameFromBitmap(bitmap, removeBack, smooth, !removeBack);
    Mem_Delete(bitmap);
}

// The sprite and its kind are checked before the region is read, so a rejected call costs no
// screen read and leaves no bitmap to release.
KSL_BUILTIN(F_SpriteAddFromScreen)
{
    BuiltinArgs a(argc, args, 7);
    CSprite* s = SpriteArg(a, 0);
    if (!s) return;
    if (!IsBitmap(s)) {
        Error_ReportRuntime("sprite_add_from_screen: not supported with vector sprites", false);
        return;
    }
    AddGrabbedFrame(s, Resource_ReadRegion("sprite_add_from_screen", false, -1, a.I32(1), a.I32(2), a.I32(3), a.I32(4)),
                    a.B(5), a.B(6));
}

// The sprite is argument 0 and the surface argument 1, so the region runs from argument 2 to 5 and
// the two flags follow at 6 and 7.
KSL_BUILTIN(F_SpriteAddFromSurface)
{
    BuiltinArgs a(argc, args, 8);
    CSprite* s = SpriteArg(a, 0);
    if (!s) return;
    if (!IsBitmap(s)) {
        Error_ReportRuntime("sprite_add_from_surface: not supported with vector sprites", false);
        return;
    }
    AddGrabbedFrame(
        s, Resource_ReadRegion("sprite_add_from_surface", true, a.Index(1), a.I32(2), a.I32(3), a.I32(4), a.I32(5)),
        a.B(6), a.B(7));
}

KSL_BUILTIN(F_SpriteReplace)
{
    SetNumber(result, -1.0);
    // One argument is enough to look the sprite up, which is done before choosing a form. A
    // missing sprite thus answers -1 without the file name being read.
    BuiltinArgs check(argc, args, 1);
    if (!SpriteArg(check, 0)) return;
    // The seven-argument form passes true for the first and fourth flags, where the short form of
    // sprite_add passes false. A count other than 7 or 9 matches neither branch and leaves -1.
    if (argc == 7) {
        BuiltinArgs a(argc, args, 7);
        SetNumber(result, Sprite_Replace(a.Index(0), a.S(1), a.I32(2), true, a.B(3), a.B(4), true, a.I32(5), a.I32(6)));
    } else if (argc == 9) {
        BuiltinArgs a(argc, args, 9);
        SetNumber(result,
                  Sprite_Replace(a.Index(0), a.S(1), a.I32(2), a.B(3), a.B(4), a.B(5), a.B(6), a.I32(7), a.I32(8)));
    }
}

// Stands in for the two rows that take another sprite as a file, and leaves its arguments unread.
KSL_BUILTIN(F_Unsupported)
{
    Console_Debug()->Output("unsupported function\n");
    SetNumber(result, -1.0);
}

KSL_BUILTIN(F_SpriteSaveStrip)
{
    BuiltinArgs a(argc, args, 2);
    const CSprite* s = SpriteArg(a, 0);
    const char* name = a.S(1);
    if (!s || !name) return;
    if (!IsBitmap(s)) {
        Error_ReportRuntime("sprite_save_strip: not supported for vector sprites", false);
        return;
    }
    const int32_t frames = s->GetFrameCount();
    const int32_t w = s->GetWidth();
    const int32_t h = s->GetHeight();
    // The product is formed in 64 bits, so a huge frame count can't wrap around and slip under the
    // limit. The plain products frames * w further down rely on this test having passed.
    if (frames <= 0 || w <= 0 || h <= 0 || int64_t{frames} * w > kImageMaxSide) return;
    auto* strip = Mem_New<CBitmap32>(frames * w, h, 0u);
    if (!strip || !strip->IsValid()) {
        Mem_Delete(strip);
        return;
    }
    uint32_t* pixels = strip->GetData();
    bool complete = true;
    for (int32_t i = 0; i < frames && complete; ++i) {
        const CBitmap32* frame = s->FrameImage(i);
        if (!frame) {
            complete = false;
            break;
        }
        // Frames may differ in size from the sprite. Copying at most w by h pixels keeps a larger
        // frame out of the next cell and within the strip; a smaller one leaves the rest of its
        // cell as the new bitmap had it.
        const int32_t fw = frame->GetWidth() < w ? frame->GetWidth() : w;
        const int32_t fh = frame->GetHeight() < h ? frame->GetHeight() : h;
        // Rows are copied one at a time because the strip and the frame have different widths.
        // With 4 frames of width 32 a strip row holds 128 pixels, so row 3 of frame 2 starts at 3
        // * 128 + 2 * 32 = 448. The factor 4 is the bytes of one 32-bit pixel.
        for (int32_t row = 0; row < fh; ++row)
            memcpy(pixels + static_cast<size_t>(row) * (frames * w) + static_cast<size_t>(i) * w,
                   frame->GetData() + static_cast<size_t>(row) * frame->GetWidth(), static_cast<size_t>(fw) * 4);
    }
    // One frame without an image gives up the whole strip, so no file with a gap is written. The
    // strip is released on both paths.
    if (!complete) Console_Debug()->Output("sprite_save_strip() failed - Missing bitmap data\n");
    else Asset_SavePng(name, pixels, frames * w, h, PixelOrder::BGRA);
    Mem_Delete(strip);
}

KSL_BUILTIN(F_SpriteSave)
{
    BuiltinArgs a(argc, args, 3);
    const CSprite* s = SpriteArg(a, 0);
    if (!s) return;
    if (!IsBitmap(s)) {
        Error_ReportRuntime("sprite_save: not supported for vector sprites", false);
        return;
    }
    const int32_t frame = a.I32(1);
    const char* name = a.S(2);
    // The frame number is passed on unchecked by this function; a null image is the sign that
    // there is nothing to save. Unlike the strip, the picture keeps the frame's own size.
    const CBitmap32* image = s->FrameImage(frame);
    if (!image) {
        Console_Debug()->Output("sprite_save() failed - no bitmap data available\n");
        return;
    }
    if (name) Asset_SavePng(name, image->GetData(), image->GetWidth(), image->GetHeight(), PixelOrder::BGRA);
}

// Gives three answers: -1 when there is no such sprite, 0 when it exists but Sprite_Delete fails,
// and 1 when it was deleted.
KSL_BUILTIN(F_SpriteDelete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    if (!Sprite_Exists(index)) {
        SetNumber(result, -1.0);
        return;
    }
    SetNumber(result, Sprite_Delete(index) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_SpriteDuplicate)
{
    BuiltinArgs a(argc, args, 1);
    const CSprite* s = SpriteArg(a, 0);
    if (!s) {
        SetNumber(result, -1.0);
        return;
    }
    // The two kinds are tested separately so that each gets its own message. Both exits leave the
    // result unwritten, while a missing sprite answers -1.
    if (s->GetKind() == SPRITE_KIND_VECTOR) {
        Error_ReportRuntime("sprite_duplicate: not supported for vector sprites", false);
        return;
    }
    if (s->GetKind() == SPRITE_KIND_SKELETON) {
        Error_ReportRuntime("sprite_duplicate: not supported for skeleton based sprites", false);
        return;
    }
    SetNumber(result, Sprite_Duplicate(a.Index(0)));
}

// The kind checks of sprite_assign and sprite_merge, in their order; false
// after reporting.
bool CopyKindsAllowed(const CSprite* destination, const CSprite* source, const char* verb, const char* missing)
{
    char message[160];
    // Must come before the table is walked, since the checks call GetKind on both pointers.
    if (!destination || !source) {
        Error_ReportRuntime(missing, false);
        return false;
    }
    struct Check {
        const CSprite* sprite;
        int32_t kind;
        const char* text;
    };
    // The order decides which message is shown, because the first match ends the search. A
    // skeleton destination with a vector source is reported for the vector source, as both vector
    // checks come before the skeleton ones.
    const Check checks[] = {
        {destination, SPRITE_KIND_VECTOR, "not supported for vector sprites - destination sprite is a vector sprite"},
        {source, SPRITE_KIND_VECTOR, "not supported for vector sprites - source sprite is a vector sprite"},
        {destination, SPRITE_KIND_SKELETON,
         "not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {source, SPRITE_KIND_SKELETON, "not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    };
    for (const Check& c : checks) {
        if (c.sprite->GetKind() != c.kind) continue;
        // The longest text here with its prefix is under 100 characters, well within the buffer,
        // and snprintf would cut off a longer one instead of overrunning it.
        snprintf(message, sizeof message, "%s: %s", verb, c.text);
        Error_ReportRuntime(message, false);
        return false;
    }
    return true;
}

// The pointers serve only for the checks; the copy itself works on the two indices. A copy that
// fails after passing the checks is reported separately.
KSL_BUILTIN(F_SpriteAssign)
{
    BuiltinArgs a(argc, args, 2);
    if (!CopyKindsAllowed(SpriteArg(a, 0), SpriteArg(a, 1), "sprite_assign",
                          "Cannot assign to or from non-existing sprite"))
        return;
    if (!Sprite_Assign(a.Index(0), a.Index(1))) Error_ReportRuntime("Error assigning a sprite.", false);
}

// Works on the pointers directly and changes only the destination, the source being const.
KSL_BUILTIN(F_SpriteMerge)
{
    BuiltinArgs a(argc, args, 2);
    CSprite* destination = SpriteArg(a, 0);
    const CSprite* source = SpriteArg(a, 1);
    if (!CopyKindsAllowed(destination, source, "sprite_merge", "Cannot merge to or from non-existing sprite")) return;
    destination->Merge(*source);
}

// Prepares (prefetch) or drops (flush) every frame's texture.
void EachTexture(const CSprite* s, bool prefetch)
{
    // A frame's texture is either a place on a shared page, found through its entry, or a texture
    // of its own, named by its id. Frames sharing a page repeat the call: 8 frames on page 5 give
    // 8 calls with 5. Frames with no valid texture or a negative id are skipped.
    for (int32_t f = 0; f < s->GetFrameCount(); ++f) {
        const TextureRef t = s->GetTexture(f);
        const int32_t id = t.entry ? t.entry->texturePage : t.id;
        if (!t.Valid() || id < 0) continue;
        if (prefetch) GR_Texture_Prepare(id);
        else GR_Texture_Flush(id);
    }
}

// Serves both built-ins, which differ in the texture call and the name in the log. A missing
// sprite is logged but still ends in 0; only a vector sprite returns early and keeps the -1.
void Prefetch(RValue* result, int argc, RValue* args, bool prefetch)
{
    const char* verb = prefetch ? "sprite_prefetch" : "sprite_flush";
    SetNumber(result, -1.0);
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    const CSprite* s = Sprite_Get(index);
    if (!s) {
        Console_Debug()->Output("%s: Sprite id %d not found\n", verb, index);
    } else if (s->GetKind() == SPRITE_KIND_VECTOR) {
        Console_Debug()->Output("%s: not supported for vector sprites (sprite id %d)\n", verb, index);
        return;
    } else {
        EachTexture(s, prefetch);
    }
    SetNumber(result, 0.0);
}

KSL_BUILTIN(F_SpritePrefetch) { Prefetch(result, argc, args, true); }
KSL_BUILTIN(F_SpriteFlush) { Prefetch(result, argc, args, false); }

void PrefetchMulti(RValue* result, int argc, RValue* args, bool prefetch)
{
    const char* verb = prefetch ? "sprite_prefetch_multi" : "sprite_flush_multi";
    SetNumber(result, -1.0);
    BuiltinArgs a(argc, args, 1);
    // The callback answers false for a vector sprite and true otherwise, so a missing id is logged
    // without counting as a failure, as in the single form. Textures handled before a vector
    // sprite turns up are not undone, and the result becomes 0 only if Resource_EachIndex returns
    // true.
    const bool done = Resource_EachIndex(a.At(0), verb, [&](int32_t index) {
        const CSprite* s = Sprite_Get(index);
        if (!s) {
            Console_Debug()->Output("%s: Sprite id %d not found\n", verb, index);
            return true;
        }
        if (s->GetKind() == SPRITE_KIND_VECTOR) {
            Console_Debug()->Output("%s: not supported for vector sprites (sprite id %d)\n", verb, index);
            return false;
        }
        EachTexture(s, prefetch);
        return true;
    });
    if (done) SetNumber(result, 0.0);
}

KSL_BUILTIN(F_SpritePrefetchMulti) { PrefetchMulti(result, argc, args, true); }
KSL_BUILTIN(F_SpriteFlushMulti) { PrefetchMulti(result, argc, args, false); }

// A missing sprite is only logged to the debug console, not raised as a runtime error, and the
// result stays unwritten.
KSL_BUILTIN(F_SpriteSetSpeed)
{
    BuiltinArgs a(argc, args, 3);
    CSprite* s = SpriteArg(a, 0);
    if (!s) {
        Console_Debug()->Output("Sprite id %d not found\n", a.Index(0));
        return;
    }
    s->SetSpeed(a.F(1), a.I32(2));
}

// Serves both speed getters, so that they share the log line and the -1 for a missing sprite; the
// type flag picks which of the two values is returned.
void SpeedGetter(RValue* result, int argc, RValue* args, bool type)
{
    BuiltinArgs a(argc, args, 1);
    const CSprite* s = SpriteArg(a, 0);
    if (!s) {
        Console_Debug()->Output("Sprite id %d not found\n", a.Index(0));
        SetNumber(result, -1.0);
        return;
    }
    SetNumber(result, type ? s->GetSpeedType() : s->GetSpeed());
}

KSL_BUILTIN(F_SpriteGetSpeedType) { SpeedGetter(result, argc, args, true); }
KSL_BUILTIN(F_SpriteGetSpeed) { SpeedGetter(result, argc, args, false); }

// Binds script names to handlers, and one handler may serve several names. The argument counts
// must agree with what the handlers read: a row with Or, such as 6 or 8 for sprite_add, belongs to
// a handler that branches on argc, so a new form needs a change in both places.
constexpr ResourceRow kSpriteRows[] = {
    {"sprite_name", F_SpriteName, 1, 1, ROW_ALWAYS},
    {"sprite_get_name", F_SpriteName, 1, 1, ROW_ALWAYS},
    {"sprite_exists", F_SpriteExists, 1, 1, ROW_ALWAYS},
    {"sprite_get_number", F_SpriteGetNumber, 1, 1, ROW_ALWAYS},
    {"sprite_get_width", F_SpriteGetWidth, 1, 1, ROW_ALWAYS},
    {"sprite_get_height", F_SpriteGetHeight, 1, 1, ROW_ALWAYS},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1, 1, ROW_ALWAYS},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1, 1, ROW_ALWAYS},
    {"sprite_get_preload", F_SpriteGetPreload, 1, 1, ROW_ALWAYS},
    {"sprite_get_precise", F_SpriteGetPrecise, 1, 1, ROW_ALWAYS},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1, 1, ROW_ALWAYS},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1, 1, ROW_ALWAYS},
    {"sprite_get_bbox_mode", F_SpriteGetBboxMode, 1, 1, ROW_ALWAYS},
    {"sprite_get_bbox_left", F_SpriteGetBboxLeft, 1, 1, ROW_ALWAYS},
    {"sprite_get_bbox_right", F_SpriteGetBboxRight, 1, 1, ROW_ALWAYS},
    {"sprite_get_bbox_top", F_SpriteGetBboxTop, 1, 1, ROW_ALWAYS},
    {"sprite_get_bbox_bottom", F_SpriteGetBboxBottom, 1, 1, ROW_ALWAYS},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9, 1, ROW_ALWAYS},
    {"sprite_set_cache_size", F_Zero, 2, 1, ROW_ALWAYS},
    {"sprite_set_cache_size_ext", F_Zero, 3, 1, ROW_ALWAYS},
    {"font_set_cache_size", F_Zero, 2, 1, ROW_ALWAYS},
    {"sprite_get_tpe", F_Zero, 2, 1, ROW_ALWAYS},
    {"sprite_set_offset", F_SpriteSetOffset, 3, 0, ROW_ALWAYS},
    {"sprite_set_bbox_mode", F_SpriteSetBboxMode, 2, 0, ROW_ALWAYS},
    {"sprite_set_bbox", F_SpriteSetBbox, 5, 0, ROW_ALWAYS},
    {"sprite_set_precise", F_SpriteSetPrecise, 2, 0, ROW_ALWAYS},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2, 0, ROW_ALWAYS},
    {"sprite_add", F_SpriteAdd, BuiltinArity(6).Or(8), 0, ROW_ALWAYS},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, BuiltinArity(8).Or(10), 0, ROW_ALWAYS},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7, 0, ROW_ALWAYS},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, BuiltinArity(9).Or(11), 0, ROW_ALWAYS},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8, 0, ROW_ALWAYS},
    {"sprite_replace", F_SpriteReplace, BuiltinArity(7).Or(9), 0, ROW_ALWAYS},
    {"sprite_add_sprite", F_Unsupported, 1, 0, ROW_ALWAYS},
    {"sprite_replace_sprite", F_Unsupported, 2, 0, ROW_ALWAYS},
    {"sprite_save_strip", F_SpriteSaveStrip, 2, 0, ROW_ALWAYS},
    {"sprite_delete", F_SpriteDelete, 1, 0, ROW_ALWAYS},
    {"sprite_duplicate", F_SpriteDuplicate, 1, 0, ROW_ALWAYS},
    {"sprite_assign", F_SpriteAssign, 2, 0, ROW_ALWAYS},
    {"sprite_merge", F_SpriteMerge, 2, 0, ROW_ALWAYS},
    {"sprite_save", F_SpriteSave, 3, 0, ROW_ALWAYS},
    {"sprite_prefetch", F_SpritePrefetch, 1, 0, ROW_ALWAYS},
    {"sprite_flush", F_SpriteFlush, 1, 0, ROW_ALWAYS},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1, 0, ROW_ALWAYS},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1, 0, ROW_ALWAYS},
    {"sprite_set_speed", F_SpriteSetSpeed, 3, 0, ROW_LAYER_MODE},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1, 0, ROW_LAYER_MODE},
    {"sprite_get_speed", F_SpriteGetSpeed, 1, 0, ROW_LAYER_MODE},
};

}  // namespace

ResourceRowTable Resource_SpriteRows()
{
    // The count comes from the array itself, so adding a row needs no other edit. The array has
    // static storage and outlives this call.
    return {kSpriteRows, static_cast<int>(sizeof kSpriteRows / sizeof kSpriteRows[0])};
}

void Sprite_RefreshInstanceBounds(int32_t sprite)
{
    // Boxes read without the tree go stale by the sprite's generation: no
    // walk, so a game that moves a shared sprite's origin every draw (each
    // pyrel layer does) pays nothing per instance.
    if (CSprite* s = Sprite_Get(sprite)) s->GeometryChanged();
    // The tree keeps boxes of its own, which must move with the sprite.
    if (!RunRoom || !g_CollisionSpatialTree) return;
    // Deactivated instances are walked too, or one that is activated later would come back with
    // its old box in the tree. The cost grows with the number of instances in both lists, not just
    // those using the sprite.
    for (CInstanceList* list : {&RunRoom->instances, &RunRoom->deactivated}) {
        for (CInstance* i = list->head; i; i = i->listNext) {
            if (i->sprite_index != sprite) continue;
            // The instance's own box is marked stale before the tree is told, so that a box asked
            // for from then on is worked out afresh.
            i->bboxDirty = true;
            Instance_CollisionMarkDirty(i);
        }
    }
}
