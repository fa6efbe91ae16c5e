// The particle built-ins: the family's registration against its table (the
// layer built-ins only in layer mode) and calls through the registry with
// script values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Code/Code_Function.h"
#include "Function/Function_Particle.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Layer.h"
#include "library_calls.h"
#include "runner/Room/layer_world.h"

namespace {

// One expected registry row. A row with layerModeOnly set is expected only when the family was
// registered with layer mode on.
struct Expected {
    const char* name;
    int argc;
    bool layerModeOnly;
};

// The family in its registration order: types, systems and particles,
// emitters, effects.
const std::vector<Expected> kTable = {
    {"part_type_create", 0, false}, {"part_type_destroy", 1, false}, {"part_type_exists", 1, false},
    {"part_type_clear", 1, false}, {"part_type_shape", 2, false}, {"part_type_sprite", 5, false},
    {"part_type_size", 5, false}, {"part_type_scale", 3, false}, {"part_type_life", 3, false},
    {"part_type_step", 3, false}, {"part_type_death", 3, false}, {"part_type_speed", 5, false},
    {"part_type_direction", 5, false}, {"part_type_orientation", 6, false}, {"part_type_gravity", 3, false},
    {"part_type_colour1", 2, false}, {"part_type_color1", 2, false}, {"part_type_colour2", 3, false},
    {"part_type_color2", 3, false}, {"part_type_colour3", 4, false}, {"part_type_color3", 4, false},
    {"part_type_colour", 4, false}, {"part_type_color", 4, false}, {"part_type_colour_mix", 3, false},
    {"part_type_color_mix", 3, false}, {"part_type_colour_rgb", 7, false}, {"part_type_color_rgb", 7, false},
    {"part_type_colour_hsv", 7, false}, {"part_type_color_hsv", 7, false}, {"part_type_alpha1", 2, false},
    {"part_type_alpha2", 3, false}, {"part_type_alpha3", 4, false}, {"part_type_alpha", 4, false},
    {"part_type_blend", 2, false},
    {"part_system_create", 0, false}, {"part_system_create_layer", 2, true}, {"part_system_destroy", 1, false},
    {"part_system_exists", 1, false}, {"part_system_clear", 1, false}, {"part_system_draw_order", 2, false},
    {"part_system_depth", 2, false}, {"part_system_position", 3, false},
    {"part_system_automatic_update", 2, false}, {"part_system_automatic_draw", 2, false},
    {"part_system_update", 1, false}, {"part_system_drawit", 1, false}, {"part_system_get_layer", 1, true},
    {"part_system_layer", 2, true}, {"part_particles_create", 5, false}, {"part_particles_create_colour", 6, false},
    {"part_particles_create_color", 6, false}, {"part_particles_clear", 1, false}, {"part_particles_count", 1, false},
    {"part_emitter_create", 1, false}, {"part_emitter_destroy", 2, false}, {"part_emitter_destroy_all", 1, false},
    {"part_emitter_exists", 2, false}, {"part_emitter_clear", 2, false}, {"part_emitter_region", 8, false},
    {"part_emitter_burst", 4, false}, {"part_emitter_stream", 4, false},
    {"effect_create_above", 5, false}, {"effect_create_below", 5, false}, {"effect_clear", 0, false},
};

// Registers the family with layer mode forced to the given value, then compares the registry with
// the kTable rows that fit this mode. The registry is emptied before and after, so entries of an
// earlier test can't satisfy the check and none are left for the next.
void CheckRegistry(bool layerMode)
{
    Builtin_FreeAll();
    const bool saved = Header_LayerMode();
    // The mode has to be in place before InitParticleFunctions runs, because the registered set
    // depends on it. It goes back right after, ahead of the checks.
    Header_SetLayerMode(layerMode);
    InitParticleFunctions();
    Header_SetLayerMode(saved);
    std::vector<RegistryRow> rows;
    // Without layers part_system_create_layer, part_system_get_layer and part_system_layer drop
    // out; the remaining rows keep their order.
    for (const Expected& e : kTable)
        if (layerMode || !e.layerModeOnly) rows.push_back({e.name, e.argc, 0});
    ExpectRegistry(rows);
    Builtin_FreeAll();
}

TEST(ParticleRegistry, LayerMode) { CheckRegistry(true); }
TEST(ParticleRegistry, WithoutLayers) { CheckRegistry(false); }

// Calls by name need both the registered family and a room with layers, so this adds the registry
// and an empty particle state to LayerWorld.
struct ParticleCalls : LayerWorld {
    void SetUp() override
    {
        LayerWorld::SetUp();
        Builtin_FreeAll();
        InitParticleFunctions();
        Particle_ClearAll();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: particle systems may sit on layers, so they go
        // while the layer world still stands.
        Particle_ClearAll();
        Builtin_FreeAll();
        LayerWorld::TearDown();
    }
};

TEST_F(ParticleCalls, ThroughTheRegistry)
{
    // After Particle_ClearAll the first type gets index 0, which the ParticleType_Get(0) calls
    // below rely on.
    const double t = CallReal("part_type_create", {});
    EXPECT_EQ(t, 0);
    // The two-value form fills the middle alpha with the mean: (1.0 + 0.0) / 2 = 0.5.
    CallBuiltin("part_type_alpha2", {Real(t), Real(1.0), Real(0.0)});
    EXPECT_FLOAT_EQ(ParticleType_Get(0)->alpha2, 0.5f);
    // Six distinct values follow the type, so finding 6 in range6 shows that the last argument
    // wasn't dropped or shifted.
    CallBuiltin("part_type_colour_hsv", {Real(t), Real(1.0), Real(2.0), Real(3.0), Real(4.0), Real(5.0), Real(6.0)});
    EXPECT_EQ(ParticleType_Get(0)->range6, 6);
    EXPECT_EQ(CallReal("part_type_exists", {Real(t)}), 1);
    EXPECT_EQ(CallReal("part_type_exists", {Real(5.0)}), 0);

    const double s = CallReal("part_system_create", {});
    // The last argument is the number of particles, hence the count of 3.
    CallBuiltin("part_particles_create_colour", {Real(s), Real(1.0), Real(2.0), Real(t), Real(255.0), Real(3.0)});
    EXPECT_EQ(CallReal("part_particles_count", {Real(s)}), 3);
    const double e = CallReal("part_emitter_create", {Real(s)});
    CallBuiltin("part_emitter_region", {Real(s), Real(e), Real(0.0), Real(10.0), Real(0.0), Real(10.0), Real(1.0), Real(0.0)});
    // The burst adds its 4 particles at once, without an update: 3 + 4 = 7.
    CallBuiltin("part_emitter_burst", {Real(s), Real(e), Real(t), Real(4.0)});
    EXPECT_EQ(CallReal("part_particles_count", {Real(s)}), 7);

    // A layer by name or by id.
    CLayer* fx = CLayerManager::CreateLayer(room, 40, "Effects");
    // The layer was created as "Effects", so the name matches regardless of case. The -1 doesn't
    // mean failure here: the next check reads the new layer's id back from the system.
    EXPECT_EQ(CallReal("part_system_layer", {Real(s), Str("effects")}), -1);
    EXPECT_EQ(CallReal("part_system_get_layer", {Real(s)}), fx->id);
    const double onLayer = CallReal("part_system_create_layer", {Real(fx->id), Bool(false)});
    EXPECT_GE(onLayer, 0);
    // A layer name that isn't found gives -1 and not a system index.
    EXPECT_EQ(CallReal("part_system_create_layer", {Str("nowhere"), Bool(true)}), -1);

    CallBuiltin("effect_create_above", {Real(0.0), Real(5.0), Real(5.0), Real(0.0), Real(0.0)});
    // Effects live in a system of their own, apart from s, so the 21 particles are those of this
    // one call.
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_AboveSystem()), 21);
    CallBuiltin("effect_clear", {});
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_AboveSystem()), 0);
}

}  // namespace
