// The texture built-ins: the texture behind a sprite frame, a background or
// a font, where it sits on its page (UV arrays), texture queries by texture
// value and the sampler switches. Texture values are checked through the
// handle table (Function_TextureValue.h): a number that names no texture is
// reported, never dereferenced.
#include <cmath>

#include "Background/Background_Main.h"
#include "Code/Code_Error.h"
#include "Font/Font_Main.h"
#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Values.h"
#include "Function/Function_TextureValue.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"

namespace {

constexpr double kPlainUVs[8] = {0, 0, 1, 1, 0, 0, 1, 1};

// 1 / the page's texture size (the texture's own, padded size).
void PageTexel(const TPAG_ENTRY& e, float* u, float* v)
{
    const CTextureEntry* page = GR_Texture_Entry(e.texturePage);
    *u = page ? page->texelWidth : 1.0f;
    *v = page ? page->texelHeight : 1.0f;
}

// Left, top, right and bottom of the entry on its page, in 32-bit floats.
void EntryRect(const TPAG_ENTRY& e, double out[4])
{
    float u, v;
    PageTexel(e, &u, &v);
    out[0] = static_cast<float>(e.sourceX) * u;
    out[1] = static_cast<float>(e.sourceY) * v;
    out[2] = static_cast<float>(e.sourceX + e.targetWidth) * u;
    out[3] = static_cast<float>(e.sourceY + e.targetHeight) * v;
}

double Ratio(uint16_t stored, uint16_t untrimmed) { return untrimmed ? double(stored) / untrimmed : 1.0; }

void UVResult(RValue* result, const TextureRef& texture)
{
    if (!texture.entry) {
        Array_CreateReals(result, 8, kPlainUVs);
        return;
    }
    const TPAG_ENTRY& e = *texture.entry;
    double uv[8];
    EntryRect(e, uv);
    uv[4] = e.targetX;
    uv[5] = e.targetY;
    uv[6] = Ratio(e.sourceWidth, e.boundingWidth);
    uv[7] = Ratio(e.sourceHeight, e.boundingHeight);
    Array_CreateReals(result, 8, uv);
}

void FontUVResult(RValue* result, const TextureRef& texture)
{
    double uv[4] = {0, 0, 1, 1};
    if (texture.entry) EntryRect(*texture.entry, uv);
    Array_CreateReals(result, 4, uv);
}

// The sprite and frame of a sprite_get_* call; null (reported) when the
// sprite does not exist. A negative frame is the caller's own.
CSprite* SpriteFrame(CInstance* self, int argc, RValue* args, int32_t* frame)
{
    BuiltinArgs a(argc, args, 2);
    CSprite* sprite = Sprite_Exists(a.Index(0)) ? Sprite_Get(a.Index(0)) : nullptr;
    *frame = a.I32(1);
    if (*frame < 0) *frame = self ? static_cast<int32_t>(std::floor(self->image_index)) : 0;
    if (!sprite) Error_ReportRuntime("Trying to get texture from non-existing sprite.", false);
    return sprite;
}

KSL_BUILTIN(F_SpriteGetTexture)
{
    int32_t frame;
    CSprite* sprite = SpriteFrame(self, argc, args, &frame);
    if (!sprite) return;
    if (sprite->GetKind() == SPRITE_KIND_VECTOR || sprite->GetKind() == SPRITE_KIND_SKELETON) {
        Result_Real(result, -1);
        Error_ReportRuntime(sprite->GetKind() == SPRITE_KIND_VECTOR
                                ? "sprite_get_texture: not supported for vector sprites"
                                : "sprite_get_texture: not supported for skeleton based sprites",
                            false);
        return;
    }
    Texture_SetResult(result, sprite->GetTexture(frame));
}

KSL_BUILTIN(F_SpriteGetUVs)
{
    int32_t frame;
    CSprite* sprite = SpriteFrame(self, argc, args, &frame);
    if (!sprite) return;
    if (sprite->GetKind() != SPRITE_KIND_BITMAP) {
        // The same text for skeleton sprites: scripts may compare it.
        Error_ReportRuntime("sprite_get_uvs: not supported for vector sprites", false);
        return;
    }
    UVResult(result, sprite->GetTexture(frame));
}

CBackground* BackgroundArg(int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    if (Background_Exists(a.Index(0))) return Background_Get(a.Index(0));
    Error_ReportRuntime("Trying to get texture from non-existing background.", false);
    return nullptr;
}

CFontZR* FontArg(int argc, RValue* args)
{
    BuiltinArgs a(argc, args, 1);
    if (Font_Exists(a.Index(0))) return Font_Get(a.Index(0));
    Error_ReportRuntime("trying to get texture from non-existing font", false);
    return nullptr;
}

KSL_BUILTIN(F_BackgroundGetTexture)
{
    if (CBackground* b = BackgroundArg(argc, args)) Texture_SetResult(result, b->GetTexture());
}

KSL_BUILTIN(F_FontGetTexture)
{
    if (CFontZR* f = FontArg(argc, args)) Texture_SetResult(result, f->GetTexture());
}

KSL_BUILTIN(F_BackgroundGetUVs)
{
    if (CBackground* b = BackgroundArg(argc, args)) UVResult(result, b->GetTexture());
}

KSL_BUILTIN(F_FontGetUVs)
{
    if (CFontZR* f = FontArg(argc, args)) FontUVResult(result, f->GetTexture());
}

// The texture argument 0; false (reported) when it names nothing.
bool TextureArg(int argc, RValue* args, TextureRef* texture)
{
    BuiltinArgs a(argc, args, 1);
    return Texture_Arg(a.Values(), 0, texture);
}

KSL_BUILTIN(F_TextureGetUVs)
{
    TextureRef t;
    if (TextureArg(argc, args, &t)) UVResult(result, t);
}

KSL_BUILTIN(F_TextureExists)
{
    BuiltinArgs a(argc, args, 1);
    const int64_t value = Arg_GetNumberOrPtr(a.Values(), 0);
    Result_Real(result, (value >= 0 && value <= INT32_MAX && GR_Texture_Exists(static_cast<int32_t>(value))) ? 1 : 0);
}

// The fraction of its texture that a texture value covers.
double TextureExtent(const TextureRef& t, bool width)
{
    if (!t.entry) return width ? GR_Texture_GetWidth(t.id) : GR_Texture_GetHeight(t.id);
    float u, v;
    PageTexel(*t.entry, &u, &v);
    return width ? static_cast<float>(t.entry->sourceWidth) * u : static_cast<float>(t.entry->sourceHeight) * v;
}

KSL_BUILTIN(F_TextureGetWidth)
{
    TextureRef t;
    if (TextureArg(argc, args, &t)) Result_Real(result, TextureExtent(t, true));
}

KSL_BUILTIN(F_TextureGetHeight)
{
    TextureRef t;
    if (TextureArg(argc, args, &t)) Result_Real(result, TextureExtent(t, false));
}

KSL_BUILTIN(F_TexturePreload)
{
    TextureRef t;
    if (TextureArg(argc, args, &t) && !t.entry) GR_Texture_Preload(t.id);
}

KSL_BUILTIN(F_TextureSetPriority)
{
    TextureRef t;
    TextureArg(argc, args, &t);  // checked; priorities mean nothing here
}

KSL_BUILTIN(F_TextureSetBlending)
{
    BuiltinArgs a(argc, args, 1);
    (void)a.B(0);
    GR_TextureSetBlending();
}

KSL_BUILTIN(F_TextureSetInterpolation)
{
    BuiltinArgs a(argc, args, 1);
    GPUState_SetTexFilterAll(a.B(0));
}

KSL_BUILTIN(F_TextureSetInterpolationExt)
{
    BuiltinArgs a(argc, args, 2);
    GPUState_SetTexFilterStage(a.I32(0), a.B(1));
}

KSL_BUILTIN(F_TextureSetRepeat)
{
    BuiltinArgs a(argc, args, 1);
    GPUState_SetTexRepeatAll(a.B(0));
}

KSL_BUILTIN(F_TextureSetRepeatExt)
{
    BuiltinArgs a(argc, args, 2);
    GPUState_SetTexRepeatStage(a.I32(0), a.B(1));
}

KSL_BUILTIN(F_TextureGlobalScale)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t scale = a.I32(0);
    if (scale < 1 || (scale & (scale - 1)) != 0) {
        // The error is fatal; where it returns (a debugger watch, a game
        // with a return target) the old scale stays, since pages decoded at
        // scale 0 or 3 would come out wrong.
        VM_ScriptError("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    Image_SetGlobalScale(scale);
}

constexpr BuiltinRow kTextureRows[] = {
    {"sprite_get_texture", F_SpriteGetTexture, 2, 0},
    {"background_get_texture", F_BackgroundGetTexture, 1, 0},
    {"font_get_texture", F_FontGetTexture, 1, 0},
    {"sprite_get_uvs", F_SpriteGetUVs, 2, 0},
    {"background_get_uvs", F_BackgroundGetUVs, 2, 0},
    {"font_get_uvs", F_FontGetUVs, 2, 0},
    {"texture_get_uvs", F_TextureGetUVs, 1, 0},
    {"texture_exists", F_TextureExists, 1, 0},
    {"texture_get_width", F_TextureGetWidth, 1, 0},
    {"texture_get_height", F_TextureGetHeight, 1, 0},
    {"texture_preload", F_TexturePreload, 1, 0},
    {"texture_set_priority", F_TextureSetPriority, 2, 0},
    {"texture_set_blending", F_TextureSetBlending, 1, 0},
    {"texture_set_interpolation", F_TextureSetInterpolation, 1, 0},
    {"texture_set_interpolation_ext", F_TextureSetInterpolationExt, 2, 0},
    {"texture_set_repeat", F_TextureSetRepeat, 1, 0},
    {"texture_set_repeat_ext", F_TextureSetRepeatExt, 2, 0},
    {"texture_global_scale", F_TextureGlobalScale, 1, 0},
};

}  // namespace

void RegisterTextureFunctions()
{
    for (const BuiltinRow& row : kTextureRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
