// The particle built-ins.
#include "Function/Function_Particle.h"

#include "Asset/Asset_Header.h"
#include "Function/Function_Args.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Layer.h"

namespace {

// ---- types

KSL_BUILTIN(F_PartTypeCreate) { Result_Real(result, ParticleType_Create()); }

// Does not touch the result, so a script cannot learn from it whether the type existed.
// F_PartTypeExists is the call that answers that.
KSL_BUILTIN(F_PartTypeDestroy)
{
    BuiltinArgs a(argc, args, 1);
    ParticleType_Destroy(a.Index(0));
}

KSL_BUILTIN(F_PartTypeExists)
{
    BuiltinArgs a(argc, args, 1);
    // The bool is turned into 1 or 0 because results in this family are reals.
    Result_Real(result, ParticleType_Exists(a.Index(0)) ? 1 : 0);
}

KSL_BUILTIN(F_PartTypeClear)
{
    BuiltinArgs a(argc, args, 1);
    ParticleType_Clear(a.Index(0));
}

KSL_BUILTIN(F_PartTypeShape)
{
    BuiltinArgs a(argc, args, 2);
    ParticleType_SetShape(a.Index(0), a.I32(1));
}

KSL_BUILTIN(F_PartTypeSprite)
{
    BuiltinArgs a(argc, args, 5);
    // Two indices come first (the type, then the sprite), followed by three flags. The flags go to
    // ParticleType_SetSprite in script order, so reordering them here changes what existing
    // scripts mean.
    ParticleType_SetSprite(a.Index(0), a.Index(1), a.B(2), a.B(3), a.B(4));
}

// The four-real setters: size, speed and direction.
template <void (*Set)(int32_t, float, float, float, float)>
KSL_BUILTIN(F_PartTypeFour)
{
    BuiltinArgs a(argc, args, 5);
    Set(a.Index(0), a.F(1), a.F(2), a.F(3), a.F(4));
}

KSL_BUILTIN(F_PartTypeScale)
{
    BuiltinArgs a(argc, args, 3);
    ParticleType_SetScale(a.Index(0), a.F(1), a.F(2));
}

// The setter is a template argument, so each instantiation is a plain function with the built-in
// signature that the table can point to. It serves the setters that take a type and two integers:
// life, step, death, colour2 and colour mix.
template <void (*Set)(int32_t, int32_t, int32_t)>
KSL_BUILTIN(F_PartTypeTwoInts)
{
    BuiltinArgs a(argc, args, 3);
    Set(a.Index(0), a.I32(1), a.I32(2));
}

KSL_BUILTIN(F_PartTypeOrientation)
{
    BuiltinArgs a(argc, args, 6);
    // Four reals like F_PartTypeFour, but with a flag as the sixth argument, so it cannot share
    // that template.
    ParticleType_SetOrientation(a.Index(0), a.F(1), a.F(2), a.F(3), a.F(4), a.B(5));
}

KSL_BUILTIN(F_PartTypeGravity)
{
    BuiltinArgs a(argc, args, 3);
    ParticleType_SetGravity(a.Index(0), a.F(1), a.F(2));
}

KSL_BUILTIN(F_PartTypeColour1)
{
    BuiltinArgs a(argc, args, 2);
    ParticleType_SetColour1(a.Index(0), a.I32(1));
}

KSL_BUILTIN(F_PartTypeColour3)
{
    BuiltinArgs a(argc, args, 4);
    // Also bound to the names part_type_colour and part_type_color, which therefore need the full
    // three colours.
    ParticleType_SetColour3(a.Index(0), a.I32(1), a.I32(2), a.I32(3));
}

// Shared by the RGB and HSV colour setters. The type index plus six integers makes seven
// arguments, which is the count in their rows.
template <void (*Set)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>
KSL_BUILTIN(F_PartTypeSixInts)
{
    BuiltinArgs a(argc, args, 7);
    Set(a.Index(0), a.I32(1), a.I32(2), a.I32(3), a.I32(4), a.I32(5), a.I32(6));
}

KSL_BUILTIN(F_PartTypeAlpha1)
{
    BuiltinArgs a(argc, args, 2);
    ParticleType_SetAlpha1(a.Index(0), a.F(1));
}

KSL_BUILTIN(F_PartTypeAlpha2)
{
    BuiltinArgs a(argc, args, 3);
    ParticleType_SetAlpha2(a.Index(0), a.F(1), a.F(2));
}

KSL_BUILTIN(F_PartTypeAlpha3)
{
    BuiltinArgs a(argc, args, 4);
    // Also bound to the plain name part_type_alpha, so that name takes three alpha values after
    // the type.
    ParticleType_SetAlpha3(a.Index(0), a.F(1), a.F(2), a.F(3));
}

KSL_BUILTIN(F_PartTypeBlend)
{
    BuiltinArgs a(argc, args, 2);
    ParticleType_SetBlend(a.Index(0), a.B(1));
}

// ---- systems

// A layer of the layer built-ins' target room by name (a string) or id.
CLayer* LayerArg(BuiltinArgs& a, int i)
{
    // Layers are looked up in the target room of the layer built-ins, so changing that target also
    // changes where particle systems can be placed. With no target room the answer is null, which
    // both callers handle as "no such layer".
    CRoom* room = CLayerManager::GetTargetRoom();
    if (!room) return nullptr;
    // The kind of the value decides the lookup, not its content: the string "5" is searched as a
    // layer name, while the number 5 is searched as a layer id.
    if (a.At(i)->Kind() == VALUE_STRING) {
        const char* name = a.S(i);
        // A string value can still give a null text pointer, and that must not reach the name
        // lookup.
        return name ? CLayerManager::GetLayerFromName(room, name) : nullptr;
    }
    return CLayerManager::GetLayerFromID(room, a.I32(i));
}

// Passes -1 in the place where F_PartSystemCreateLayer passes a layer id, and true where that one
// passes its second argument. The result is the index that the other part_system_* calls take.
KSL_BUILTIN(F_PartSystemCreate) { Result_Real(result, ParticleSystem_Create(-1, true)); }

KSL_BUILTIN(F_PartSystemCreateLayer)
{
    BuiltinArgs a(argc, args, 2);
    const CLayer* layer = LayerArg(a, 0);
    // When the layer is not found no system is created and the script gets -1. The layer must be
    // tested before its id is read.
    Result_Real(result, layer ? ParticleSystem_Create(layer->id, a.B(1)) : -1);
}

// Serves the operations that need nothing but a system index. That includes part_particles_clear
// and part_emitter_destroy_all, which belong to other name groups but also take only the system.
template <void (*Op)(int32_t)>
KSL_BUILTIN(F_PartSystemOne)
{
    BuiltinArgs a(argc, args, 1);
    Op(a.Index(0));
}

KSL_BUILTIN(F_PartSystemExists)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, ParticleSystem_Exists(a.Index(0)) ? 1 : 0);
}

// Serves the on/off settings of a system: draw order, automatic update and automatic draw.
template <void (*Set)(int32_t, bool)>
KSL_BUILTIN(F_PartSystemFlag)
{
    BuiltinArgs a(argc, args, 2);
    Set(a.Index(0), a.B(1));
}

KSL_BUILTIN(F_PartSystemDepth)
{
    BuiltinArgs a(argc, args, 2);
    ParticleSystem_SetDepth(a.Index(0), a.F(1));
}

KSL_BUILTIN(F_PartSystemPosition)
{
    BuiltinArgs a(argc, args, 3);
    ParticleSystem_SetPosition(a.Index(0), a.F(1), a.F(2));
}

KSL_BUILTIN(F_PartSystemGetLayer)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, ParticleSystem_GetLayer(a.Index(0)));
}

KSL_BUILTIN(F_PartSystemLayer)
{
    BuiltinArgs a(argc, args, 2);
    // Written before the lookup and not changed afterwards, so a script reads -1 whether or not
    // the system was moved.
    Result_Real(result, -1);
    // The system comes first and the layer second, the reverse of part_system_create_layer, where
    // the layer is argument 0. If the layer is not found the system stays where it is.
    if (const CLayer* layer = LayerArg(a, 1)) ParticleSystem_SetLayer(a.Index(0), layer->id);
}

KSL_BUILTIN(F_PartParticlesCreate)
{
    BuiltinArgs a(argc, args, 5);
    // Argument 3 is an index like argument 0, while argument 4 is a plain integer. The two reals
    // between them are the position.
    ParticleSystem_CreateParticles(a.Index(0), a.F(1), a.F(2), a.Index(3), a.I32(4));
}

KSL_BUILTIN(F_PartParticlesCreateColour)
{
    BuiltinArgs a(argc, args, 6);
    // Same layout as F_PartParticlesCreate with one more integer, the colour, at the end.
    ParticleSystem_CreateParticlesColour(a.Index(0), a.F(1), a.F(2), a.Index(3), a.I32(4), a.I32(5));
}

KSL_BUILTIN(F_PartParticlesCount)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, ParticleSystem_CountParticles(a.Index(0)));
}

// ---- emitters

KSL_BUILTIN(F_PartEmitterCreate)
{
    BuiltinArgs a(argc, args, 1);
    // Emitters belong to a system: the result has meaning only together with the system index used
    // here, so the later emitter calls take both, system first.
    Result_Real(result, ParticleEmitter_Create(a.Index(0)));
}

// Serves destroy and clear for a single emitter. Destroying all emitters of a system goes through
// F_PartSystemOne, as it has no emitter argument.
template <void (*Op)(int32_t, int32_t)>
KSL_BUILTIN(F_PartEmitterTwo)
{
    BuiltinArgs a(argc, args, 2);
    Op(a.Index(0), a.Index(1));
}

KSL_BUILTIN(F_PartEmitterExists)
{
    BuiltinArgs a(argc, args, 2);
    Result_Real(result, ParticleEmitter_Exists(a.Index(0), a.Index(1)) ? 1 : 0);
}

KSL_BUILTIN(F_PartEmitterRegion)
{
    BuiltinArgs a(argc, args, 8);
    // Arguments 2 to 5 are the reals of the region. Arguments 6 and 7 are integers that select how
    // it is used, and they are passed on without a range check.
    ParticleEmitter_SetRegion(a.Index(0), a.Index(1), a.F(2), a.F(3), a.F(4), a.F(5), a.I32(6), a.I32(7));
}

// Serves burst and stream, which share the layout system, emitter and two integers.
template <void (*Op)(int32_t, int32_t, int32_t, int32_t)>
KSL_BUILTIN(F_PartEmitterFour)
{
    BuiltinArgs a(argc, args, 4);
    Op(a.Index(0), a.Index(1), a.I32(2), a.I32(3));
}

// ---- effects

template <bool kBelow>
KSL_BUILTIN(F_EffectCreate)
{
    // Unlike the other creation calls, an effect takes no system index. kBelow is fixed per table
    // row, so the above and below built-ins share this body and differ only in the flag handed to
    // Effect_Create.
    BuiltinArgs a(argc, args, 5);
    Effect_Create(kBelow, a.I32(0), a.F(1), a.F(2), a.I32(3), a.I32(4));
}

KSL_BUILTIN(F_EffectClear) { Effect_Clear(); }

// Pairs a registry row with the condition for registering it, so that the loop in
// InitParticleFunctions needs no list of special names.
struct ParticleRow {
    BuiltinRow row;
    bool layerModeOnly;
};

// Rows are registered from top to bottom. The number in each row must stay equal to the count its
// function gives to BuiltinArgs; part_emitter_region, for example, has 8 in both places. The
// colour and color spellings point to the same function, so a change to one spelling's row has to
// be made to the other as well.
const ParticleRow kParticleRows[] = {
    {{"part_type_create", F_PartTypeCreate, 0, 0}, false},
    {{"part_type_destroy", F_PartTypeDestroy, 1, 0}, false},
    {{"part_type_exists", F_PartTypeExists, 1, 0}, false},
    {{"part_type_clear", F_PartTypeClear, 1, 0}, false},
    {{"part_type_shape", F_PartTypeShape, 2, 0}, false},
    {{"part_type_sprite", F_PartTypeSprite, 5, 0}, false},
    {{"part_type_size", F_PartTypeFour<ParticleType_SetSize>, 5, 0}, false},
    {{"part_type_scale", F_PartTypeScale, 3, 0}, false},
    {{"part_type_life", F_PartTypeTwoInts<ParticleType_SetLife>, 3, 0}, false},
    {{"part_type_step", F_PartTypeTwoInts<ParticleType_SetStep>, 3, 0}, false},
    {{"part_type_death", F_PartTypeTwoInts<ParticleType_SetDeath>, 3, 0}, false},
    {{"part_type_speed", F_PartTypeFour<ParticleType_SetSpeed>, 5, 0}, false},
    {{"part_type_direction", F_PartTypeFour<ParticleType_SetDirection>, 5, 0}, false},
    {{"part_type_orientation", F_PartTypeOrientation, 6, 0}, false},
    {{"part_type_gravity", F_PartTypeGravity, 3, 0}, false},
    {{"part_type_colour1", F_PartTypeColour1, 2, 0}, false},
    {{"part_type_color1", F_PartTypeColour1, 2, 0}, false},
    {{"part_type_colour2", F_PartTypeTwoInts<ParticleType_SetColour2>, 3, 0}, false},
    {{"part_type_color2", F_PartTypeTwoInts<ParticleType_SetColour2>, 3, 0}, false},
    {{"part_type_colour3", F_PartTypeColour3, 4, 0}, false},
    {{"part_type_color3", F_PartTypeColour3, 4, 0}, false},
    {{"part_type_colour", F_PartTypeColour3, 4, 0}, false},
    {{"part_type_color", F_PartTypeColour3, 4, 0}, false},
    {{"part_type_colour_mix", F_PartTypeTwoInts<ParticleType_SetColourMix>, 3, 0}, false},
    {{"part_type_color_mix", F_PartTypeTwoInts<ParticleType_SetColourMix>, 3, 0}, false},
    {{"part_type_colour_rgb", F_PartTypeSixInts<ParticleType_SetColourRGB>, 7, 0}, false},
    {{"part_type_color_rgb", F_PartTypeSixInts<ParticleType_SetColourRGB>, 7, 0}, false},
    {{"part_type_colour_hsv", F_PartTypeSixInts<ParticleType_SetColourHSV>, 7, 0}, false},
    {{"part_type_color_hsv", F_PartTypeSixInts<ParticleType_SetColourHSV>, 7, 0}, false},
    {{"part_type_alpha1", F_PartTypeAlpha1, 2, 0}, false},
    {{"part_type_alpha2", F_PartTypeAlpha2, 3, 0}, false},
    {{"part_type_alpha3", F_PartTypeAlpha3, 4, 0}, false},
    {{"part_type_alpha", F_PartTypeAlpha3, 4, 0}, false},
    {{"part_type_blend", F_PartTypeBlend, 2, 0}, false},

    {{"part_system_create", F_PartSystemCreate, 0, 0}, false},
    {{"part_system_create_layer", F_PartSystemCreateLayer, 2, 0}, true},
    {{"part_system_destroy", F_PartSystemOne<ParticleSystem_Destroy>, 1, 0}, false},
    {{"part_system_exists", F_PartSystemExists, 1, 0}, false},
    {{"part_system_clear", F_PartSystemOne<ParticleSystem_Clear>, 1, 0}, false},
    {{"part_system_draw_order", F_PartSystemFlag<ParticleSystem_SetDrawOrder>, 2, 0}, false},
    {{"part_system_depth", F_PartSystemDepth, 2, 0}, false},
    {{"part_system_position", F_PartSystemPosition, 3, 0}, false},
    {{"part_system_automatic_update", F_PartSystemFlag<ParticleSystem_SetAutoUpdate>, 2, 0}, false},
    {{"part_system_automatic_draw", F_PartSystemFlag<ParticleSystem_SetAutoDraw>, 2, 0}, false},
    {{"part_system_update", F_PartSystemOne<ParticleSystem_Update>, 1, 0}, false},
    {{"part_system_drawit", F_PartSystemOne<ParticleSystem_DrawIt>, 1, 0}, false},
    {{"part_system_get_layer", F_PartSystemGetLayer, 1, 0}, true},
    {{"part_system_layer", F_PartSystemLayer, 2, 0}, true},
    {{"part_particles_create", F_PartParticlesCreate, 5, 0}, false},
    {{"part_particles_create_colour", F_PartParticlesCreateColour, 6, 0}, false},
    {{"part_particles_create_color", F_PartParticlesCreateColour, 6, 0}, false},
    {{"part_particles_clear", F_PartSystemOne<ParticleSystem_ClearParticles>, 1, 0}, false},
    {{"part_particles_count", F_PartParticlesCount, 1, 0}, false},

    {{"part_emitter_create", F_PartEmitterCreate, 1, 0}, false},
    {{"part_emitter_destroy", F_PartEmitterTwo<ParticleEmitter_Destroy>, 2, 0}, false},
    {{"part_emitter_destroy_all", F_PartSystemOne<ParticleEmitter_DestroyAll>, 1, 0}, false},
    {{"part_emitter_exists", F_PartEmitterExists, 2, 0}, false},
    {{"part_emitter_clear", F_PartEmitterTwo<ParticleEmitter_Clear>, 2, 0}, false},
    {{"part_emitter_region", F_PartEmitterRegion, 8, 0}, false},
    {{"part_emitter_burst", F_PartEmitterFour<ParticleEmitter_Burst>, 4, 0}, false},
    {{"part_emitter_stream", F_PartEmitterFour<ParticleEmitter_Stream>, 4, 0}, false},

    {{"effect_create_above", F_EffectCreate<false>, 5, 0}, false},
    {{"effect_create_below", F_EffectCreate<true>, 5, 0}, false},
    {{"effect_clear", F_EffectClear, 0, 0}, false},
};

}  // namespace

// Must run after the archive header is loaded, because the layer mode is read once here and
// decides which names exist from then on.
void InitParticleFunctions()
{
    const bool layerMode = Header_LayerMode();
    // Rows marked layerModeOnly are skipped outside layer mode, so there part_system_layer is not
    // registered at all, rather than registered and failing. In layer mode every row is
    // registered.
    for (const ParticleRow& r : kParticleRows)
        if (layerMode || !r.layerModeOnly) Builtin_Register(r.row.name, r.row.function, r.row.argc, r.row.flag);
}
