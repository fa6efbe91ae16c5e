// The background and font built-ins: property queries, creation from files,
// colours, gradients, the screen and surfaces, replacement, copying, saving
// as PNG files in the save area, texture prefetch and flush, and fonts made
// from font files or from sprites.
#include "Asset/Asset_Files.h"
#include "Background/Background_Main.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Font/Font_Main.h"
#include "Function/Function_Args.h"
#include "Function/Function_Resource.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Table.h"

namespace {

// Yes/no answers are passed in as 1.0 or 0.0, so scripts receive them as numbers, not as bool
// values.
void SetNumber(RValue* result, double d) { RValue_SetReal(result, d); }

// ---- backgrounds -----------------------------------------------------------------------------

#define BACKGROUND_GETTER(name, expression)                                                          \
    KSL_BUILTIN(name)                                                                                \
    {                                                                                                \
        Resource_Getter(result, argc, args, Background_Get, -1.0, [](const CBackground& b) { return (expression); }); \
    }

KSL_BUILTIN(F_BackgroundName)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, Background_GetName(a.Index(0)));
}

KSL_BUILTIN(F_BackgroundExists)
{
    BuiltinArgs a(argc, args, 1);
    // Answers for any index without raising an error, so a script can ask this before calls that
    // do report a missing background.
    SetNumber(result, Background_Exists(a.Index(0)) ? 1.0 : 0.0);
}

// Each getter passes Resource_Getter the lookup function, a lambda that reads one property, and
// -1.0 as the answer for a missing background. A flag getter can therefore give 1, 0 or -1, and a
// script that only tests for non-zero would take -1 as a yes.
BACKGROUND_GETTER(F_BackgroundGetWidth, b.GetWidth())
BACKGROUND_GETTER(F_BackgroundGetHeight, b.GetHeight())
BACKGROUND_GETTER(F_BackgroundGetTransparent, b.GetTransparent() ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetSmooth, b.GetSmooth() ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetPreload, b.GetPreload() ? 1 : 0)

KSL_BUILTIN(F_BackgroundSetAlphaFromBackground)
{
    BuiltinArgs a(argc, args, 2);
    CBackground* b = Background_Get(a.Index(0));
    const CBackground* source = Background_Get(a.Index(1));
    // Both backgrounds must exist; otherwise nothing is changed, and neither an error nor a result
    // is given.
    if (b && source) b->SetAlphaFrom(*source);
}

KSL_BUILTIN(F_BackgroundCreateColour)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t index = Background_AddEmpty();
    // The new index is the answer as soon as the slot exists, whatever the fill below does.
    SetNumber(result, index);
    // The argument view is padded, so a missing fourth argument can only be told from a given one
    // by argc. Left out, it counts as true. The colour is read as a signed number and cast, which
    // keeps its 32 bits as they are.
    if (CBackground* b = Background_Get(index))
        b->CreateColour(a.I32(0), a.I32(1), static_cast<uint32_t>(a.I32(2)), argc >= 4 ? a.B(3) : true);
}

KSL_BUILTIN(F_BackgroundReplace)
{
    BuiltinArgs a(argc, args, 5);
    const int32_t index = a.Index(0);
    // Replacing needs a background that is already there; a missing one is reported and answered
    // with 0 before the file name is read.
    if (!Background_Exists(index)) {
        Error_ReportRuntime("Trying to replace non-existing background.", false);
        SetNumber(result, 0.0);
        return;
    }
    // The result says whether the replacement worked; it is not an index. An omitted fifth
    // argument counts as true.
    SetNumber(result, Background_Replace(index, a.S(1), a.B(2), a.B(3), argc >= 5 ? a.B(4) : true) ? 1.0 : 0.0);
}

// Builds the background from a grabbed bitmap (released here).
void FromGrab(CBackground* b, TBitmap* bitmap, bool transparent, bool smooth, bool preload, bool keepAlpha)
{
    // A failed grab leaves the background as the empty slot it was. The caller has already handed
    // out its index, so the script still gets that index.
    if (!bitmap) return;
    b->CreateFromBitmap(bitmap, transparent, smooth, preload, keepAlpha);
    // This function owns the grabbed bitmap, so callers must not touch it after the call, and the
    // background must not go on using it once CreateFromBitmap returns.
    Mem_Delete(bitmap);
}

KSL_BUILTIN(F_BackgroundCreateFromScreen)
{
    const int32_t index = Background_AddEmpty();
    SetNumber(result, index);
    CBackground* b = Background_Get(index);
    // The result is set before this test, so a call with another argument count returns the index
    // of a background that stays empty.
    if (!b || (argc != 6 && argc != 7)) return;
    BuiltinArgs a(argc, args, 7);
    // The screen is read with the surface flag false and -1 in place of a surface index. The
    // surface form below passes true and a real index to the same function.
    TBitmap* bitmap =
        Resource_ReadRegion("background_create_from_screen", false, -1, a.I32(0), a.I32(1), a.I32(2), a.I32(3));
    // The two forms differ in more than the extra argument. With six, preload is false and alpha
    // is kept exactly when transparent is off; with seven, preload comes from the last argument
    // and alpha is not kept.
    if (argc == 6) FromGrab(b, bitmap, a.B(4), a.B(5), false, !a.B(4));
    else FromGrab(b, bitmap, a.B(4), a.B(5), a.B(6), false);
}

KSL_BUILTIN(F_BackgroundCreateFromSurface)
{
    // Argument 0 is the surface, so the region and the flags each sit one place later than in the
    // screen form.
    BuiltinArgs a(argc, args, 8);
    const int32_t index = Background_AddEmpty();
    SetNumber(result, index);
    CBackground* b = Background_Get(index);
    if (!b) return;
    // Read once because it is used twice: as the transparent flag and, inverted, as the choice to
    // keep the grabbed alpha. Exactly one of the two is on.
    const bool transparent = a.B(5);
    // An omitted eighth argument means preload is true here, while the shorter screen form passes
    // false.
    FromGrab(b,
             Resource_ReadRegion("background_create_from_surface", true, a.Index(0), a.I32(1), a.I32(2), a.I32(3),
                                 a.I32(4)),
             transparent, a.B(6), argc >= 8 ? a.B(7) : true, !transparent);
}

KSL_BUILTIN(F_BackgroundCreateGradient)
{
    BuiltinArgs a(argc, args, 6);
    const int32_t index = Background_AddEmpty();
    SetNumber(result, index);
    // Both colours keep their 32 bits through the cast. The fifth argument goes to CreateGradient
    // as it is, with no range check here, and an omitted sixth counts as true.
    if (CBackground* b = Background_Get(index))
        b->CreateGradient(a.I32(0), a.I32(1), static_cast<uint32_t>(a.I32(2)), static_cast<uint32_t>(a.I32(3)),
                          a.I32(4), argc >= 6 ? a.B(5) : true);
}

KSL_BUILTIN(F_BackgroundAdd)
{
    BuiltinArgs a(argc, args, 4);
    // The result is whatever Background_Add returns, passed on without a check or an error raised
    // here. Only the last flag may be left out, and it then counts as true.
    SetNumber(result, Background_Add(a.S(0), a.B(1), a.B(2), argc >= 4 ? a.B(3) : true));
}

KSL_BUILTIN(F_Unsupported)
{
    // Shared by the names that are registered but do nothing. The arguments are not read, and the
    // call leaves a line in the debug log and answers -1 instead of stopping the game with an
    // error.
    Console_Debug()->Output("unsupported function\n");
    SetNumber(result, -1.0);
}

KSL_BUILTIN(F_BackgroundDelete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    // Tested first so that a missing background gets its own error message. The answer is 0 both
    // then and when Background_Delete fails.
    if (!Background_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing background.", false);
        SetNumber(result, 0.0);
        return;
    }
    SetNumber(result, Background_Delete(index) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_BackgroundDuplicate)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    if (!Background_Exists(index)) {
        Error_ReportRuntime("Trying to duplicate non-existing background.", false);
        // Failure is -1 here, not 0 as in delete and replace, because a successful call returns an
        // index and 0 would look like one.
        SetNumber(result, -1.0);
        return;
    }
    SetNumber(result, Background_Duplicate(index));
}

KSL_BUILTIN(F_BackgroundAssign)
{
    BuiltinArgs a(argc, args, 2);
    // Indices are not tested here; Background_Assign decides, and its failure shows only as this
    // error, since no result is set.
    if (!Background_Assign(a.Index(0), a.Index(1))) Error_ReportRuntime("Error assigning a background.", false);
}

KSL_BUILTIN(F_BackgroundSave)
{
    BuiltinArgs a(argc, args, 2);
    const CBackground* b = Background_Get(a.Index(0));
    const char* name = a.S(1);
    // A missing background, a missing name and an empty name share this one message. The null test
    // on name has to come before the look at its first character.
    if (!b || !name || !*name) {
        Error_ReportRuntime("Trying to save non-existing background bitmap.", false);
        return;
    }
    const CBitmap32* bitmap = b->Bitmap();
    // The background exists but has no bitmap to write. That is only logged, not raised as a
    // runtime error, and no file is written.
    if (!bitmap) {
        Console_Debug()->Output("background_save() failed - no bitmap data available\n");
        return;
    }
    // The pixels go out straight from the bitmap's own memory, so the pixel order has to be named
    // for the colours to come out right.
    Asset_SavePng(name, bitmap->GetData(), bitmap->GetWidth(), bitmap->GetHeight(), PixelOrder::BGRA);
}

// Makes the background's texture current (prefetch) or drops it (flush).
void BackgroundTexture(const CBackground* b, bool prefetch)
{
    const TextureRef t = b->GetTexture();
    // A background with a texture entry uses the page that entry names; one without uses its own
    // texture id. On a page, the whole page is prepared or flushed, along with anything else that
    // lies on it.
    const int32_t id = t.entry ? t.entry->texturePage : t.id;
    // A reference that is not valid, or a negative id, ends here quietly, so the graphics calls
    // below only get ids from 0 up.
    if (!t.Valid() || id < 0) return;
    if (prefetch) GR_Texture_Prepare(id);
    else GR_Texture_Flush(id);
}

void BackgroundPrefetch(RValue* result, int argc, RValue* args, bool prefetch)
{
    SetNumber(result, -1.0);
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    if (const CBackground* b = Background_Get(index))
        BackgroundTexture(b, prefetch);
    else
        Console_Debug()->Output("%s: Background id %d not found\n",
                                prefetch ? "background_prefetch" : "background_flush", index);
    // Replaces the -1 set at the start, even when the background was missing. A script sees 0
    // either way, and only the log tells the difference.
    SetNumber(result, 0.0);
}

KSL_BUILTIN(F_BackgroundPrefetch) { BackgroundPrefetch(result, argc, args, true); }
KSL_BUILTIN(F_BackgroundFlush) { BackgroundPrefetch(result, argc, args, false); }

void BackgroundPrefetchMulti(RValue* result, int argc, RValue* args, bool prefetch)
{
    // The texts name sprite indices: the game's logs have always read so.
    const char* verb = prefetch ? "background_prefetch_multi" : "background_flush_multi";
    // Stays as the answer unless Resource_EachIndex reports success below.
    SetNumber(result, -1.0);
    BuiltinArgs a(argc, args, 1);
    // The callback returns true for a missing background too, after logging it, so one bad index
    // in the list does not count as a failure. This differs from an argument that
    // Resource_EachIndex itself turns down, which leaves the result at -1.
    const bool done = Resource_EachIndex(a.At(0), verb, [&](int32_t index) {
        if (const CBackground* b = Background_Get(index)) BackgroundTexture(b, prefetch);
        else Console_Debug()->Output("%s: Background id %d not found\n", verb, index);
        return true;
    });
    if (done) SetNumber(result, 0.0);
}

KSL_BUILTIN(F_BackgroundPrefetchMulti) { BackgroundPrefetchMulti(result, argc, args, true); }
KSL_BUILTIN(F_BackgroundFlushMulti) { BackgroundPrefetchMulti(result, argc, args, false); }

// Several names may share one body, as with the color and colour spellings. Where a count has an
// Or, the body tests argc for the optional last argument, so the two must be changed together:
// BuiltinArity(3).Or(4) goes with the argc >= 4 test in F_BackgroundAdd.
constexpr ResourceRow kBackgroundRows[] = {
    {"background_name", F_BackgroundName, 1, 1, ROW_ALWAYS},
    {"background_get_name", F_BackgroundName, 1, 1, ROW_ALWAYS},
    {"background_exists", F_BackgroundExists, 1, 1, ROW_ALWAYS},
    {"background_get_width", F_BackgroundGetWidth, 1, 1, ROW_ALWAYS},
    {"background_get_height", F_BackgroundGetHeight, 1, 1, ROW_ALWAYS},
    {"background_get_transparent", F_BackgroundGetTransparent, 1, 1, ROW_ALWAYS},
    {"background_get_smooth", F_BackgroundGetSmooth, 1, 1, ROW_ALWAYS},
    {"background_get_preload", F_BackgroundGetPreload, 1, 1, ROW_ALWAYS},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2, 0, ROW_ALWAYS},
    {"background_create_color", F_BackgroundCreateColour, BuiltinArity(3).Or(4), 0, ROW_ALWAYS},
    {"background_create_colour", F_BackgroundCreateColour, BuiltinArity(3).Or(4), 0, ROW_ALWAYS},
    {"background_replace", F_BackgroundReplace, BuiltinArity(4).Or(5), 0, ROW_ALWAYS},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, BuiltinArity(6).Or(7), 0, ROW_ALWAYS},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, BuiltinArity(7).Or(8), 0, ROW_ALWAYS},
    {"background_create_gradient", F_BackgroundCreateGradient, BuiltinArity(5).Or(6), 0, ROW_ALWAYS},
    {"background_add", F_BackgroundAdd, BuiltinArity(3).Or(4), 0, ROW_ALWAYS},
    {"background_add_background", F_Unsupported, 1, 0, ROW_ALWAYS},
    {"background_replace_background", F_Unsupported, 2, 0, ROW_ALWAYS},
    {"background_delete", F_BackgroundDelete, 1, 0, ROW_ALWAYS},
    {"background_duplicate", F_BackgroundDuplicate, 1, 0, ROW_ALWAYS},
    {"background_assign", F_BackgroundAssign, 2, 0, ROW_ALWAYS},
    {"background_save", F_BackgroundSave, 2, 0, ROW_ALWAYS},
    {"background_prefetch", F_BackgroundPrefetch, 1, 0, ROW_ALWAYS},
    {"background_flush", F_BackgroundFlush, 1, 0, ROW_ALWAYS},
    {"background_prefetch_multi", F_BackgroundPrefetchMulti, 1, 0, ROW_ALWAYS},
    {"background_flush_multi", F_BackgroundFlushMulti, 1, 0, ROW_ALWAYS},
};

// ---- fonts -----------------------------------------------------------------------------------------

KSL_BUILTIN(F_FontName)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, Font_GetName(a.Index(0)));
}

KSL_BUILTIN(F_FontExists)
{
    BuiltinArgs a(argc, args, 1);
    SetNumber(result, Font_Exists(a.Index(0)) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_FontGetFontName)
{
    BuiltinArgs a(argc, args, 1);
    const CFontZR* f = Font_Get(a.Index(0));
    // A missing font gives an empty string, not an error. The name comes from the font object,
    // while font_get_name asks the font table by index.
    RValue_SetString(result, f ? f->GetName() : "");
}

// Takes the answer for a missing font as a parameter, because the font getters do not agree on one
// value as the background getters do.
#define FONT_GETTER(name, missing, expression)                                                       \
    KSL_BUILTIN(name)                                                                                \
    {                                                                                                \
        Resource_Getter(result, argc, args, Font_Get, missing, [](const CFontZR& f) { return (expression); }); \
    }

// Size, bold and italic answer 0 for a missing font, so a missing font and one that is not bold
// look the same to font_get_bold. First and last answer -1. A script that needs to know has to ask
// font_exists.
FONT_GETTER(F_FontGetSize, 0.0, f.GetSize())
FONT_GETTER(F_FontGetBold, 0.0, f.GetBold() ? 1 : 0)
FONT_GETTER(F_FontGetItalic, 0.0, f.GetItalic() ? 1 : 0)
FONT_GETTER(F_FontGetFirst, -1.0, f.GetFirst())
FONT_GETTER(F_FontGetLast, -1.0, f.GetLast())

KSL_BUILTIN(F_FontAdd)
{
    BuiltinArgs a(argc, args, 6);
    // All six arguments are required, so there are no defaults to fill in, and the value Font_Add
    // returns is passed on as the result.
    SetNumber(result, Font_Add(a.S(0), a.I32(1), a.B(2), a.B(3), a.I32(4), a.I32(5)));
}

KSL_BUILTIN(F_FontReplace)
{
    BuiltinArgs a(argc, args, 7);
    const int32_t index = a.Index(0);
    if (!Font_Exists(index)) {
        Error_ReportRuntime("Trying to replace non-existing font.", false);
        SetNumber(result, 0.0);
        return;
    }
    // After the index, the arguments follow the same order as in font_add, each one place later.
    // The result is 1 or 0, not an index.
    SetNumber(result, Font_Replace(index, a.S(1), a.I32(2), a.B(3), a.B(4), a.I32(5), a.I32(6)) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_FontAddSprite)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t sprite = a.Index(0);
    // Argument 0 is a sprite here, not a font. A missing one is answered with -1, as the result is
    // otherwise the value from Font_AddSprite.
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to create font from non-existing sprite.", false);
        SetNumber(result, -1.0);
        return;
    }
    SetNumber(result, Font_AddSprite(sprite, a.I32(1), a.B(2), a.I32(3)));
}

KSL_BUILTIN(F_FontAddSpriteExt)
{
    BuiltinArgs a(argc, args, 4);
    const int32_t sprite = a.Index(0);
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to create font from non-existing sprite.", false);
        SetNumber(result, -1.0);
        return;
    }
    // Differs from font_add_sprite in the second argument, which is a text here and a number
    // there.
    SetNumber(result, Font_AddSpriteExt(sprite, a.S(1), a.B(2), a.I32(3)));
}

// font_replace_sprite and its _ext form: a missing font is reported and the
// call goes on (the slot may still lie inside the table); a missing sprite
// ends it.
bool ReplaceSpriteChecks(int32_t font, int32_t sprite)
{
    if (!Font_Exists(font)) Error_ReportRuntime("Trying to replace non-existing font.", false);
    if (!Sprite_Exists(sprite)) {
        Error_ReportRuntime("Trying to replace font from non-existing sprite.", false);
        return false;
    }
    return true;
}

KSL_BUILTIN(F_FontReplaceSprite)
{
    BuiltinArgs a(argc, args, 5);
    // Set before the checks so that the early return already has its answer of 0.
    SetNumber(result, 0.0);
    // One call can raise two errors, first for the font and then for the sprite, but only the
    // missing sprite ends it.
    if (!ReplaceSpriteChecks(a.Index(0), a.Index(1))) return;
    SetNumber(result, Font_ReplaceSprite(a.Index(0), a.Index(1), a.I32(2), a.B(3), a.I32(4)) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_FontReplaceSpriteExt)
{
    BuiltinArgs a(argc, args, 5);
    SetNumber(result, 0.0);
    if (!ReplaceSpriteChecks(a.Index(0), a.Index(1))) return;
    // The third argument is a text here, where font_replace_sprite takes a number; the checks and
    // the 1 or 0 answer are the same.
    SetNumber(result, Font_ReplaceSpriteExt(a.Index(0), a.Index(1), a.S(2), a.B(3), a.I32(4)) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_FontDelete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    // A missing font is reported and answered with 0 before Font_Delete is reached, the same
    // pattern as background_delete.
    if (!Font_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing font.", false);
        SetNumber(result, 0.0);
        return;
    }
    SetNumber(result, Font_Delete(index) ? 1.0 : 0.0);
}

// The counts are all fixed, so no font body has to look at argc for an optional argument. Giving
// one a default needs both an Or here and a test in the body.
constexpr ResourceRow kFontRows[] = {
    {"font_name", F_FontName, 1, 1, ROW_ALWAYS},
    {"font_get_name", F_FontName, 1, 1, ROW_ALWAYS},
    {"font_exists", F_FontExists, 1, 1, ROW_ALWAYS},
    {"font_get_fontname", F_FontGetFontName, 1, 1, ROW_ALWAYS},
    {"font_get_size", F_FontGetSize, 1, 1, ROW_ALWAYS},
    {"font_get_bold", F_FontGetBold, 1, 1, ROW_ALWAYS},
    {"font_get_italic", F_FontGetItalic, 1, 1, ROW_ALWAYS},
    {"font_get_first", F_FontGetFirst, 1, 1, ROW_ALWAYS},
    {"font_get_last", F_FontGetLast, 1, 1, ROW_ALWAYS},
    {"font_add", F_FontAdd, 6, 0, ROW_ALWAYS},
    {"font_replace", F_FontReplace, 7, 0, ROW_ALWAYS},
    {"font_add_sprite", F_FontAddSprite, 4, 0, ROW_ALWAYS},
    {"font_add_sprite_ext", F_FontAddSpriteExt, 4, 0, ROW_ALWAYS},
    {"font_replace_sprite", F_FontReplaceSprite, 5, 0, ROW_ALWAYS},
    {"font_replace_sprite_ext", F_FontReplaceSpriteExt, 5, 0, ROW_ALWAYS},
    {"font_delete", F_FontDelete, 1, 0, ROW_ALWAYS},
};

}  // namespace

// Returns a view of the table, not a copy. The table has static storage, so the pointer stays good
// for the whole run, and the count is taken from the array's size, so a new row needs no other
// change.
ResourceRowTable Resource_BackgroundRows()
{
    return {kBackgroundRows, static_cast<int>(sizeof kBackgroundRows / sizeof kBackgroundRows[0])};
}

ResourceRowTable Resource_FontRows()
{
    return {kFontRows, static_cast<int>(sizeof kFontRows / sizeof kFontRows[0])};
}
