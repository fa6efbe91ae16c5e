// The GPU state built-ins: getters and setters of the requested render and
// sampler states (CGPUState), the state stack, the whole state as a map, and
// the flushes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Function/Function_3D.h"
#include "Function/Function_Values.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Primitive.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSPool.h"

namespace {

// Reads and writes the current CGPUState through numbered render-state and sampler-state slots,
// which the small helpers S, R and Set reach. Getters put a default in result, check the argument
// count and then overwrite it; setters leave -1 in result whether they succeed or not. Blend, fog
// and sampler setters write several slots together, and the matching getters rely on those
// combinations. Saving the state to a map and loading it back both run over the same key tables,
// which keeps the two in step. The row tables at the end tie script names to these functions.
CGPUState& S() { return GPUState_Get(); }
int32_t R(int32_t n) { return S().GetRenderState(n); }
void Set(int32_t n, int32_t v) { S().SetRenderState(n, v); }

// Render states are stored as int32_t, so a float state is kept as its bit pattern. The memcpy
// reinterprets those bits without converting them: a stored 1065353216 (0x3F800000) reads back as
// 1.0.
float FloatState(int32_t n)
{
    const int32_t bits = R(n);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// The inverse of FloatState. A plain Set with a converted value would store 1 for 1.0, which
// FloatState would then read as a tiny fraction.
void SetFloatState(int32_t n, float f)
{
    int32_t bits;
    memcpy(&bits, &f, 4);
    Set(n, bits);
}

// The getters' argument test: their own name and "() - shouldn't take any arguments".
bool NoArguments(int argc, const char* name)
{
    if (argc == 0) return true;
    char text[128];
    snprintf(text, sizeof(text), "%s() - shouldn't take any arguments", name);
    Error_ReportRuntime(text, false);
    return false;
}

// The default 0 is written first, so a call with stray arguments reports the error and still
// returns a number. The value expression is evaluated only after the count check passes.
#define GPU_GETTER(fn, name, value)                  \
    KSL_BUILTIN(fn)                                  \
    {                                                \
        Result_Real(result, 0);                      \
        if (!NoArguments(argc, name)) return;        \
        Result_Real(result, value);                  \
    }

// The enable getters compare with 0, so a non-zero stored value reads as 1; the others return the
// stored number. The texture filter and repeat getters look at stage 0 alone and count sampler
// value 0 as on, matching what SamplerPair writes.
GPU_GETTER(F_GetBlendEnable, "gpu_get_blendenable", R(12) != 0)
GPU_GETTER(F_GetZTestEnable, "gpu_get_ztestenable", R(1) != 0)
GPU_GETTER(F_GetZFunc, "gpu_get_zfunc", R(9))
GPU_GETTER(F_GetZWriteEnable, "gpu_get_zwriteenable", R(4) != 0)
GPU_GETTER(F_GetCullMode, "gpu_get_cullmode", R(8))
GPU_GETTER(F_GetBlendSrc, "gpu_get_blendmode_src", R(6))
GPU_GETTER(F_GetBlendDest, "gpu_get_blendmode_dest", R(7))
GPU_GETTER(F_GetBlendSrcAlpha, "gpu_get_blendmode_srcalpha", R(34))
GPU_GETTER(F_GetBlendDestAlpha, "gpu_get_blendmode_destalpha", R(35))
GPU_GETTER(F_GetAlphaTestEnable, "gpu_get_alphatestenable", R(5) != 0)
GPU_GETTER(F_GetAlphaTestRef, "gpu_get_alphatestref", R(10))
GPU_GETTER(F_GetAlphaTestFunc, "gpu_get_alphatestfunc", R(11))
GPU_GETTER(F_GetTexFilter, "gpu_get_texfilter", S().GetSamplerState(0, 0) == 0)
GPU_GETTER(F_GetTexRepeat, "gpu_get_texrepeat", S().GetSamplerState(0, 2) == 0)

int32_t BlendMode()
{
    // A simple mode exists only when colour and alpha use the same factors; otherwise the answer
    // is -1. The separate-alpha flag in state 33 is not consulted, so
    // gpu_set_blendmode_ext_sepalpha(5, 6, 5, 6) still reads as mode 0.
    if (R(6) != R(34) || R(7) != R(35)) return -1;
    const int32_t s = R(6), d = R(7);
    // These pairs mirror the switch in F_SetBlendMode and must change with it. After
    // gpu_set_blendmode(2) the factors are 5 and 4, which gives 2 here; a pair outside the list
    // gives -1.
    if (s == 5 && d == 2) return 1;
    if (s == 5 && d == 4) return 2;
    if (s == 5 && d == 6) return 0;
    if (s == 1 && d == 4) return 3;
    return -1;
}

KSL_BUILTIN(F_GetBlendMode)
{
    // The error value is -1 because 0 is itself a valid mode, the one for factors 5 and 6.
    Result_Real(result, -1);
    if (NoArguments(argc, "gpu_get_blendmode")) Result_Real(result, BlendMode());
}

KSL_BUILTIN(F_GetBlendModeExt)
{
    Result_Real(result, -1);
    if (NoArguments(argc, "gpu_get_blendmode_ext")) Array_CreateReals(result, {double(R(6)), double(R(7))});
}

KSL_BUILTIN(F_GetBlendModeExtSepAlpha)
{
    Result_Real(result, -1);
    if (NoArguments(argc, "gpu_get_blendmode_ext_sepalpha"))
        Array_CreateReals(result, {double(R(6)), double(R(7)), double(R(34)), double(R(35))});
}

KSL_BUILTIN(F_GetColourWriteEnable)
{
    Result_Real(result, 0);
    if (!NoArguments(argc, "gpu_get_colorwriteenable_r")) return;
    const int32_t m = R(24);
    // Unpacks the mask from the lowest bit up, in the order F_SetColourWriteEnable packs it. A
    // mask of 11 (binary 1011) becomes 1, 1, 0, 1.
    Array_CreateReals(result, {double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1), double((m >> 3) & 1)});
}

KSL_BUILTIN(F_GetFog)
{
    // The order matches the parameters of gpu_set_fog: enable, colour, start, end. The colour
    // passes through uint32_t so that one with its top bit set stays positive: 0xFF0000FF gives
    // 4278190335, not -16776961.
    Array_CreateReals(result, {double(R(13) != 0), double(static_cast<uint32_t>(R(15))), FloatState(17), FloatState(18)});
}

// A separate ok flag is needed because -1 could also be the script's own argument. The stage is
// returned unchecked, so callers test the range 0 to 7 themselves.
int32_t StageArg(int argc, RValue* args, const char* message, bool* ok)
{
    *ok = argc == 1;
    if (!*ok) {
        Error_ReportRuntime(message, false);
        return -1;
    }
    return KQGI32(args, 0);
}

KSL_BUILTIN(F_GetTexFilterExt)
{
    Result_Real(result, 0);
    bool ok;
    const int32_t stage =
        StageArg(argc, args, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index", &ok);
    // A stage outside 0 to 7 raises no error and leaves the 0 in result, which looks the same as
    // filtering off.
    if (ok && stage >= 0 && stage < 8) Result_Real(result, S().GetSamplerState(stage, 0) == 0);
}

KSL_BUILTIN(F_GetTexRepeatExt)
{
    Result_Real(result, 0);
    bool ok;
    const int32_t stage =
        StageArg(argc, args, "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index", &ok);
    if (ok && stage >= 0 && stage < 8) Result_Real(result, S().GetSamplerState(stage, 2) == 0);
}

// ---- setters: result -1, the count checked first

bool Count(int argc, int want, const char* message)
{
    if (argc == want) return true;
    Error_ReportRuntime(message, false);
    return false;
}

// The values of a multi-value setter: its arguments, or one array of
// exactly n. False (reported) otherwise.
bool Values(int argc, RValue* args, int n, double* out, const char* countMessage, const char* arrayMessage)
{
    // Kind is looked at only when there is exactly one argument, so args[0] exists. A single
    // argument that is not an array falls through to the count check and gets countMessage.
    if (argc == 1 && args[0].Kind() == VALUE_ARRAY) {
        const CSharedArray* a = args[0].pArr;
        // The tests run left to right: the null and rowCount checks must come before rows[0] is
        // touched. Only the first row is used, and its length must be exactly n.
        if (!a || a->rowCount < 1 || a->rows[0].length != n) {
            Error_ReportRuntime(arrayMessage, false);
            return false;
        }
        // A row's items are laid out like an argument list, so KQGR can index them in the same
        // way. On a false return out is not filled, so callers must leave before reading it.
        for (int i = 0; i < n; ++i) out[i] = KQGR(a->rows[0].items, i);
        return true;
    }
    if (argc != n) {
        Error_ReportRuntime(countMessage, false);
        return false;
    }
    for (int i = 0; i < n; ++i) out[i] = KQGR(args, i);
    return true;
}

// Going through 64 bits lets unsigned 32-bit values survive: 4294967295 becomes -1 with the same
// bits, while a direct cast from double to int32_t would be out of range and undefined.
int32_t Int(double d) { return static_cast<int32_t>(Real_ToInt64(d)); }

// Since result is -1 on success as well as on error, a script cannot tell them apart by the value.
// The body runs only with exactly one argument, so it may read args[0] freely.
#define GPU_SETTER(fn, message, body)                    \
    KSL_BUILTIN(fn)                                      \
    {                                                    \
        Result_Real(result, -1);                         \
        if (!Count(argc, 1, message)) return;            \
        body;                                            \
    }

// Blend and depth-test enables are stored as the integer given, while depth write and alpha test
// are first reduced to a bool. Passing 2 to gpu_set_blendenable therefore stores 2:
// gpu_get_blendenable gives 1, but the map from gpu_get_state holds 2.
GPU_SETTER(F_SetBlendEnable, "gpu_set_blendenable() - wrong number of parameters (takes a single true\\false parameter)",
           Set(12, KQGI32(args, 0)))
GPU_SETTER(F_SetZTestEnable, "gpu_set_ztestenable() - wrong number of parameters (takes a single true\\false parameter)",
           Set(1, KQGI32(args, 0)))
GPU_SETTER(F_SetZFunc, "gpu_set_zfunc() - should be passed a single parameter", Set(9, KQGI32(args, 0)))
GPU_SETTER(F_SetZWriteEnable,
           "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)",
           Set(4, KQGB(args, 0)))
GPU_SETTER(F_SetCullMode, "gpu_set_cullmode() - should be passed a single parameter", Set(8, KQGI32(args, 0)))
GPU_SETTER(F_SetAlphaTestEnable,
           "gpu_set_alphatestenable() - wrong number of parameters (takes a single true\\false parameter)",
           Set(5, KQGB(args, 0)))
GPU_SETTER(F_SetAlphaTestRef, "gpu_set_alphatestref() - should be passed a single parameter", Set(10, KQGI32(args, 0)))
GPU_SETTER(F_SetAlphaTestFunc, "gpu_set_alphatestfunc() - should be passed a single parameter", Set(11, KQGI32(args, 0)))

void SetBlend(int32_t s, int32_t d, int32_t sa, int32_t da, bool separate)
{
    // The blend setters all come through here, so the four factors and the separate-alpha flag in
    // state 33 are written together. Callers without separate alpha pass the colour pair twice,
    // which is what lets BlendMode recognise a simple mode.
    Set(6, s);
    Set(7, d);
    Set(34, sa);
    Set(35, da);
    Set(33, separate ? 1 : 0);
}

KSL_BUILTIN(F_SetBlendMode)
{
    Result_Real(result, -1);
    if (!Count(argc, 1, "gpu_set_blendmode() - should be passed a single parameter")) return;
    int32_t s = 5, d = 6;
    // Mode 0 and unknown modes keep the starting factors 5 and 6, so gpu_set_blendmode(9) reads
    // back as 0. The pairs must agree with those in BlendMode.
    switch (KQGI32(args, 0)) {
    case 1: d = 2; break;
    case 2: d = 4; break;
    case 3: s = 1, d = 4; break;
    default: break;
    }
    SetBlend(s, d, s, d, false);
}

KSL_BUILTIN(F_SetBlendModeExt)
{
    Result_Real(result, -1);
    double v[2];
    if (!Values(argc, args, 2, v, "gpu_set_blendmode_ext() - should be passed two parameters",
                "gpu_set_blendmode_ext() - invalid array (must be 2 values)"))
        return;
    SetBlend(Int(v[0]), Int(v[1]), Int(v[0]), Int(v[1]), false);
}

KSL_BUILTIN(F_SetBlendModeExtSepAlpha)
{
    Result_Real(result, -1);
    double v[4];
    if (!Values(argc, args, 4, v, "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"))
        return;
    // Sets the flag even when both pairs are equal; gpu_set_blendmode or gpu_set_blendmode_ext
    // clears it again.
    SetBlend(Int(v[0]), Int(v[1]), Int(v[2]), Int(v[3]), true);
}

KSL_BUILTIN(F_SetColourWriteEnable)
{
    Result_Real(result, -1);
    double v[4];
    if (!Values(argc, args, 4, v, "gpu_set_colourwriteenable() - should be passed four parameters",
                "gpu_set_colourwriteenable() - invalid array (must be 4 values)"))
        return;
    // Each value adds one bit, 1, 2, 4 or 8, when it is not exactly zero, so even 0.25 counts as
    // on. The values 1, 1, 0, 1 give 1 + 2 + 8 = 11.
    Set(24, (v[0] != 0 ? 1 : 0) | (v[1] != 0 ? 2 : 0) | (v[2] != 0 ? 4 : 0) | (v[3] != 0 ? 8 : 0));
}

KSL_BUILTIN(F_SetFog)
{
    Result_Real(result, -1);
    double v[4];
    if (!Values(argc, args, 4, v, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                "gpu_set_fog() - invalid array (must be 4 values)"))
        return;
    // Written before the early return, so that switching fog off takes effect.
    Set(13, Int(v[0]));
    if (Int(v[0]) == 0) return;  // fog off keeps its colour, start and end
    // The script's colour is combined with an alpha of 255 before it is stored.
    Set(15, static_cast<int32_t>(Colour_MergeAlpha(static_cast<uint32_t>(Int(v[1])), 255)));
    // Start and end must be stored through SetFloatState, since F_GetFog and the state map read
    // these slots back as float bits.
    SetFloatState(17, static_cast<float>(v[2]));
    SetFloatState(18, static_cast<float>(v[3]));
}

void SamplerPair(int32_t stage, int32_t first, bool on)
{
    // A negative stage means all eight, 0 to 7; otherwise the loop runs once, so stage 3 covers 3
    // up to but not including 4. There is no upper check, so callers must pass a stage below 8.
    // Each pass writes two neighbouring sampler states, 0 and 1 for filtering or 2 and 3 for
    // repeat, with 0 for on and 1 for off.
    for (int32_t s = stage < 0 ? 0 : stage; s < (stage < 0 ? 8 : stage + 1); ++s) {
        S().SetSamplerState(s, first, on ? 0 : 1);
        S().SetSamplerState(s, first + 1, on ? 0 : 1);
    }
}

GPU_SETTER(F_SetTexFilter, "gpu_set_texfilter() - should be passed a single parameter", SamplerPair(-1, 0, KQGB(args, 0)))
GPU_SETTER(F_SetTexRepeat, "gpu_set_texrepeat() - should be passed a single parameter", SamplerPair(-1, 2, KQGB(args, 0)))

KSL_BUILTIN(F_SetTexFilterExt)
{
    Result_Real(result, -1);
    if (!Count(argc, 2, "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)")) return;
    const int32_t stage = KQGI32(args, 0);
    // The lower bound matters: SamplerPair would take -1 as a request to change every stage.
    // Stages out of range are silently ignored.
    if (stage >= 0 && stage < 8) SamplerPair(stage, 0, KQGB(args, 1));
}

KSL_BUILTIN(F_SetTexRepeatExt)
{
    Result_Real(result, -1);
    if (!Count(argc, 2, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)")) return;
    const int32_t stage = KQGI32(args, 0);
    if (stage >= 0 && stage < 8) SamplerPair(stage, 2, KQGB(args, 1));
}

// Neither push nor pop touches result or counts the depth here; the stack belongs to CGPUState.
KSL_BUILTIN(F_PushState) { S().Push(); }
KSL_BUILTIN(F_PopState) { S().Pop(); }

// Links a map key to a slot number. In kStateKeys the slot is a render state and the key is
// complete; in kSamplerKeys it is a sampler state and the key still needs a stage digit.
struct StateKey {
    const char* key;
    int32_t state;
};
// A row added here is both saved by gpu_get_state and restored by gpu_set_state. The table
// includes state 33, the separate-alpha flag, which has no getter of its own.
constexpr StateKey kStateKeys[] = {
    {"blendenable", 12},   {"ztestenable", 1},   {"zfunc", 9},           {"zwriteenable", 4},
    {"fogenable", 13},     {"fogcolor", 15},     {"fogstart", 17},       {"fogend", 18},
    {"cullmode", 8},       {"srcblend", 6},      {"destblend", 7},       {"srcblendalpha", 34},
    {"destblendalpha", 35}, {"sepalphaenable", 33}, {"colorwriteenable", 24}, {"alphatestenable", 5},
    {"alphatestref", 10},  {"alphatestfunc", 11},
};
// With the stages 0 to 7 appended, these four names make 32 keys, from magfilter0 to addressv7. No
// name is a prefix of another, which the lookup in F_SetState relies on.
constexpr StateKey kSamplerKeys[] = {{"magfilter", 0}, {"minfilter", 1}, {"addressu", 2}, {"addressv", 3}};

// The states kept as float bits. One left out of this test would be saved as a large integer, the
// raw bits, instead of its real value.
bool IsFloatState(int32_t n) { return n == 17 || n == 18; }

KSL_BUILTIN(F_GetState)
{
    // The guard lasts until the function returns, so the map is created and filled under one hold
    // of the lock.
    DSLockGuard lock;
    const int32_t index = DSMap_CreateFromPairs(0);
    CDS_Map* map = DSMap_Get(index);
    if (!map) return Result_Real(result, -1);
    // Integer states are saved as unsigned, so a stored -1 appears as 4294967295; Int in
    // F_SetState turns it back into the same bits.
    for (const StateKey& k : kStateKeys)
        map->AddPair(k.key, IsFloatState(k.state) ? FloatState(k.state) : double(static_cast<uint32_t>(R(k.state))),
                     nullptr);
    for (const StateKey& k : kSamplerKeys)
        for (int stage = 0; stage < 8; ++stage) {
            char key[32];
            snprintf(key, sizeof(key), "%s%d", k.key, stage);
            map->AddPair(key, S().GetSamplerState(stage, k.state), nullptr);
        }
    // The script receives the map's index and is the one to destroy the map, since nothing here
    // does so later.
    Result_Real(result, index);
}

KSL_BUILTIN(F_SetState)
{
    Result_Real(result, -1);
    if (argc != 1) return Error_ReportRuntime("gpu_set_state() - wrong number of arguments - should take ds_map", false);
    DSLockGuard lock;
    CDS_Map* map = DSMap_Get(KQGI32(args, 0));
    if (!map) return Error_ReportRuntime("gpu_set_state() - ds_map index is invalid", false);
    // Only keys present in the map change anything, so a partial map leaves the other states as
    // they were, and unknown keys are skipped without an error.
    for (RValue* key = map->FindFirst(); key; key = map->FindNext(key)) {
        // Keys of other kinds must be passed over, because the comparisons below need text.
        if (key->Kind() != VALUE_STRING) continue;
        const char* text = RValue_StringText(key);
        CDS_MapEntry* entry = text ? map->Find(key) : nullptr;
        if (!entry) continue;
        bool done = false;
        for (const StateKey& k : kStateKeys)
            if (strcmp(text, k.key) == 0) {
                // Values are written directly, without the rules of the single setters: fog start
                // and end are stored even when fogenable is 0, and the colour gets no alpha merged
                // in, as a saved one already holds its full value.
                if (IsFloatState(k.state)) SetFloatState(k.state, static_cast<float>(KQGR(&entry->value, 0)));
                else Set(k.state, Int(KQGR(&entry->value, 0)));
                done = true;
                break;
            }
        if (done) continue;
        for (const StateKey& k : kSamplerKeys) {
            const size_t n = strlen(k.key);
            // The digit test is needed because strtol would also accept a space or a sign, and so
            // take "magfilter +3" as stage 3.
            if (strncmp(text, k.key, n) != 0 || text[n] < '0' || text[n] > '9') continue;
            char* end = nullptr;
            const long stage = strtol(text + n, &end, 10);
            // The suffix has to be a number to its very end and within range: "magfilter3" is
            // applied, while "magfilter3x" and "magfilter12" are ignored.
            if (*end == '\0' && stage >= 0 && stage < 8)
                S().SetSamplerState(static_cast<int32_t>(stage), k.state, KQGI32(&entry->value, 0));
            break;
        }
    }
}

KSL_BUILTIN(F_DrawFlush)
{
    VertexBuilder_Flush();
    Result_Real(result, 0);
}

KSL_BUILTIN(F_DrawTextureFlush)
{
    // Batched vertices go out before the textures are flushed, because they may still depend on
    // them; the order must stay.
    VertexBuilder_Flush();
    Texture_FlushAll();
    Result_Real(result, 0);
}

}  // namespace

const BuiltinRow kFlushRows[] = {
    {"draw_texture_flush", F_DrawTextureFlush, 0, 0},
    {"draw_flush", F_DrawFlush, 0, 0},
};

// Both spellings, color and colour, lead to the same function, so a change to one applies to the
// other. The third column is the argument count in the form without an array.
const BuiltinRow kGpuRows[] = {
    {"gpu_set_blendenable", F_SetBlendEnable, 1, 1},
    {"gpu_set_ztestenable", F_SetZTestEnable, 1, 1},
    {"gpu_set_zfunc", F_SetZFunc, 1, 1},
    {"gpu_set_zwriteenable", F_SetZWriteEnable, 1, 1},
    {"gpu_set_fog", F_SetFog, 4, 1},
    {"gpu_set_cullmode", F_SetCullMode, 1, 1},
    {"gpu_set_blendmode", F_SetBlendMode, 1, 1},
    {"gpu_set_blendmode_ext", F_SetBlendModeExt, 2, 1},
    {"gpu_set_blendmode_ext_sepalpha", F_SetBlendModeExtSepAlpha, 4, 1},
    {"gpu_set_colorwriteenable", F_SetColourWriteEnable, 4, 1},
    {"gpu_set_colourwriteenable", F_SetColourWriteEnable, 4, 1},
    {"gpu_set_alphatestenable", F_SetAlphaTestEnable, 1, 1},
    {"gpu_set_alphatestref", F_SetAlphaTestRef, 1, 1},
    {"gpu_set_alphatestfunc", F_SetAlphaTestFunc, 1, 1},
    {"gpu_set_texfilter", F_SetTexFilter, 1, 1},
    {"gpu_set_texfilter_ext", F_SetTexFilterExt, 2, 1},
    {"gpu_set_texrepeat", F_SetTexRepeat, 1, 1},
    {"gpu_set_texrepeat_ext", F_SetTexRepeatExt, 2, 1},
    {"gpu_get_blendenable", F_GetBlendEnable, 0, 1},
    {"gpu_get_ztestenable", F_GetZTestEnable, 0, 1},
    {"gpu_get_zfunc", F_GetZFunc, 0, 1},
    {"gpu_get_zwriteenable", F_GetZWriteEnable, 0, 1},
    {"gpu_get_fog", F_GetFog, 0, 1},
    {"gpu_get_cullmode", F_GetCullMode, 0, 1},
    {"gpu_get_blendmode", F_GetBlendMode, 0, 1},
    {"gpu_get_blendmode_ext", F_GetBlendModeExt, 0, 1},
    {"gpu_get_blendmode_ext_sepalpha", F_GetBlendModeExtSepAlpha, 0, 1},
    {"gpu_get_blendmode_src", F_GetBlendSrc, 0, 1},
    {"gpu_get_blendmode_dest", F_GetBlendDest, 0, 1},
    {"gpu_get_blendmode_srcalpha", F_GetBlendSrcAlpha, 0, 1},
    {"gpu_get_blendmode_destalpha", F_GetBlendDestAlpha, 0, 1},
    {"gpu_get_colorwriteenable", F_GetColourWriteEnable, 0, 1},
    {"gpu_get_colourwriteenable", F_GetColourWriteEnable, 0, 1},
    {"gpu_get_alphatestenable", F_GetAlphaTestEnable, 0, 1},
    {"gpu_get_alphatestref", F_GetAlphaTestRef, 0, 1},
    {"gpu_get_alphatestfunc", F_GetAlphaTestFunc, 0, 1},
    {"gpu_get_texfilter", F_GetTexFilter, 0, 1},
    {"gpu_get_texfilter_ext", F_GetTexFilterExt, 1, 1},
    {"gpu_get_texrepeat", F_GetTexRepeat, 0, 1},
    {"gpu_get_texrepeat_ext", F_GetTexRepeatExt, 1, 1},
    {"gpu_push_state", F_PushState, 0, 1},
    {"gpu_pop_state", F_PopState, 0, 1},
    {"gpu_get_state", F_GetState, 0, 1},
    {"gpu_set_state", F_SetState, 1, 1},
};

// The counts come from the arrays themselves, so adding a row needs no change here.
const int kFlushCount = static_cast<int>(std::size(kFlushRows));
const int kGpuCount = static_cast<int>(std::size(kGpuRows));
