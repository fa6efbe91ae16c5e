// Particles: types (the recipe of a particle), systems (a list of live
// particles and a list of emitters), emitters (regions that create
// particles at once or every step), their drawing with the fourteen shape
// textures, and the twelve ready-made effects built on them.
//
// Types and systems live in two global tables, indexed from 0; a destroyed
// entry leaves an empty slot that the next creation takes (the lowest one
// first). Particles refer to their type by index for their whole life and
// read its current values every step, so changing a type changes its live
// particles, and a particle whose type was destroyed is skipped when moved,
// changed and drawn, but still ages and dies.
//
// Random numbers all come from the runner's one generator
// (Support/Support_Random.h), drawn in a fixed order, so a run is
// reproducible from its seed: a range choice between min and max is
// min + r x (max - min) with r in [0, 1) when max - min > 0, else min
// without a draw.
//
// Layer mode (the archive header's major version 2 or more): every system
// is drawn as a particle-system element of a layer of the current room.
// Elements belong to the room: they are removed when it ends and given
// again when the next one starts, so persistent systems follow the game;
// systems made for a layer without persistence go at room end. Without
// layer mode the draw pass merges systems with instances by depth.
//
// Life: everything is destroyed at runner start-up (Particle_ClearAll) and
// freed at game end (Particle_Shutdown). A system that nobody draws or
// destroys keeps costing only its update, which is next to nothing once it
// has no particles and no streaming emitter.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

struct TPAG_ENTRY;

// ---- records ---------------------------------------------------------------------------

constexpr int32_t kParticleShapeCount = 14;

enum ParticleColourMode : int32_t {
    PARTICLE_COLOUR_ONE = 0,
    PARTICLE_COLOUR_TWO = 1,
    PARTICLE_COLOUR_THREE = 2,
    PARTICLE_COLOUR_RGB = 3,
    PARTICLE_COLOUR_HSV = 4,
    PARTICLE_COLOUR_MIX = 5,
};

struct CParticleType {
    int32_t sprite = -1;  // not a sprite: the shape is drawn
    bool animate = true;
    bool stretch = false;
    bool randomImage = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0;  // -k: one with a chance of 1 in k
    int32_t stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t colourMode = PARTICLE_COLOUR_ONE;
    // Colours 0xBBGGRR; in the RGB and HSV modes the six component bounds
    // (first min, first max, second min, second max, third min, third max).
    int32_t colour1 = 0xFFFFFF, colour2 = 0xFFFFFF, colour3 = 0xFFFFFF;
    int32_t range4 = 0, range5 = 0, range6 = 0;
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

struct CParticle {
    bool alive = true;
    int32_t type = 0;
    int32_t age = 0;
    int32_t life = 0;
    float x = 0, y = 0;
    float speed = 0, direction = 0, orientation = 0;
    int32_t colour = 0;
    float alpha = 1;
    float size = 1;
    int32_t image = 0;  // start frame of sprite particles
    int32_t seed = 0;   // the phase of the wobbles, 0..99999
    // Spawning depth within one update's ageing pass (0 outside it): bounds
    // a chain of particles that die and spawn again in the same pass.
    int32_t generation = 0;
};

enum ParticleDistribution : int32_t { PARTICLE_DISTR_LINEAR = 0, PARTICLE_DISTR_GAUSSIAN = 1, PARTICLE_DISTR_INVGAUSSIAN = 2 };
enum ParticleRegionShape : int32_t {
    PARTICLE_REGION_RECTANGLE = 0,
    PARTICLE_REGION_ELLIPSE = 1,
    PARTICLE_REGION_DIAMOND = 2,
    PARTICLE_REGION_LINE = 3,
};

struct CParticleEmitter {
    bool inUse = false;
    int32_t streamNumber = 0;  // per step; 0 not streaming; -k one with a chance of 1 in k
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = PARTICLE_DISTR_LINEAR;
    int32_t shape = PARTICLE_REGION_RECTANGLE;
    int32_t streamType = 0;
};

struct CParticleSystem {
    std::vector<CParticle> particles;  // oldest first
    std::vector<CParticleEmitter> emitters;
    std::set<int32_t> freeEmitters;  // slots not in use, lowest reused first
    bool oldToNew = true;
    float depth = 0;
    float x = 0, y = 0;  // added to every particle when drawn
    bool autoUpdate = true;
    bool autoDraw = true;
    int32_t layerElementId = -1;  // layer mode only
    int32_t layerId = -1;
    bool destroyAtRoomEnd = false;
    bool spawnsCutSaid = false;  // an update made fewer particles than asked: said once
};

// ---- types -----------------------------------------------------------------------------
// Every operation ignores an index outside the table or naming an empty slot.

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
bool ParticleType_Exists(int32_t index);
// The defaults, except range 4 to 6 and the additive flag, which keep their
// values (a new type has them 0 and off).
void ParticleType_Clear(int32_t index);
// Frees every type and forgets that the effects' types exist.
void ParticleType_DestroyAll();
// The record, null for a bad index (tests and drawing).
CParticleType* ParticleType_Get(int32_t index);
int32_t ParticleType_TableLength();

// part_type_shape also selects the shape over any sprite; neither setter
// checks its value.
void ParticleType_SetShape(int32_t index, int32_t shape);
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t index, float xscale, float yscale);
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t index, float amount, float direction);
void ParticleType_SetColour1(int32_t index, int32_t colour);
void ParticleType_SetColour2(int32_t index, int32_t colour1, int32_t colour2);
void ParticleType_SetColour3(int32_t index, int32_t colour1, int32_t colour2, int32_t colour3);
void ParticleType_SetColourMix(int32_t index, int32_t colour1, int32_t colour2);
void ParticleType_SetColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax);
void ParticleType_SetColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax);
void ParticleType_SetAlpha1(int32_t index, float alpha);
void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha2);
void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3);
void ParticleType_SetBlend(int32_t index, bool additive);

// ---- systems ---------------------------------------------------------------------------
// An index outside the table or naming an empty slot makes each operation
// do nothing (or give the stated default).

// In layer mode the system first gets its element: layer -1 puts it on the
// current room's layer of depth 0 (made when missing); another layer must
// be in the layer built-ins' target room, else -1 (when that room is not
// the current one the element goes on the current room's depth-0 layer).
int32_t ParticleSystem_Create(int32_t layerId, bool persistent);
void ParticleSystem_Destroy(int32_t index);
// Frees the particles and emitters and resets the settings; in layer mode
// the system also leaves its layer until the next room start.
void ParticleSystem_Clear(int32_t index);
bool ParticleSystem_Exists(int32_t index);
CParticleSystem* ParticleSystem_Get(int32_t index);
int32_t ParticleSystem_TableLength();
void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew);
// In layer mode the system moves to the current room's layer of the depth
// (truncated), made when missing, and no longer names a layer.
void ParticleSystem_SetDepth(int32_t index, float depth);
void ParticleSystem_SetPosition(int32_t index, float x, float y);
void ParticleSystem_SetAutoUpdate(int32_t index, bool on);
void ParticleSystem_SetAutoDraw(int32_t index, bool on);
// Layer mode: onto the layer when the target room is the current room and
// holds it, else onto the current room's layer of the system's depth; with
// no room at all the system stays without an element.
void ParticleSystem_SetLayer(int32_t index, int32_t layerId);
int32_t ParticleSystem_GetLayer(int32_t index);

// The most particles one system holds; a call that would pass it makes none.
constexpr size_t kMaxParticlesPerSystem = 4 * 1024 * 1024;
// The most particles one update's death and step spawning makes in a system;
// the spawns past it, and those and the streams' past the system's room, are
// dropped, which the update says once per system on the standard console.
constexpr size_t kMaxSpawnsPerUpdate = 256 * 1024;

// Appends number particles of the type born at (x, y); a missing system or
// type, or a count past kMaxParticlesPerSystem, is written to the standard
// console and nothing happens (memory that runs out: a runtime error).
void ParticleSystem_CreateParticles(int32_t index, float x, float y, int32_t type, int32_t number);
// The same, each new particle then taking the colour (colour modes 1 and 2
// recompute it from the next update on).
void ParticleSystem_CreateParticlesColour(int32_t index, float x, float y, int32_t type, int32_t colour,
                                          int32_t number);
void ParticleSystem_ClearParticles(int32_t index);
int32_t ParticleSystem_CountParticles(int32_t index);
// One update: ageing (with death and step spawning), motion, change, then
// the streams of the emitters.
void ParticleSystem_Update(int32_t index);
// Every system with automatic update on, in index order (once per frame,
// right after the End Step events).
void ParticleSystem_UpdateAll();
// Layer mode, room start: every system without an element gets one, on its
// layer when the room holds it, else on the layer of its depth.
void ParticleSystem_OnRoomStart();
// Layer mode, room end: every element removed, then the systems made to go
// at room end destroyed.
void ParticleSystem_OnRoomEnd();
void ParticleSystem_DestroyAll();

// One particle of the type born at (x, y), the random draws in their fixed
// order (speed, direction, orientation, life, colour, size, image, seed).
void Particle_Init(CParticle* particle, int32_t type, float x, float y);
// Runner start-up: every type and system destroyed.
void Particle_ClearAll();
// Game end: systems, types and the shape textures freed.
void Particle_Shutdown();

// The longest chain of particles born and dead again within one ageing pass
// (a death type of life 1 that names itself would otherwise never end the
// pass); particles past it are first aged at the next update.
constexpr int32_t kParticleMaxSpawnGenerations = 16;

// ---- emitters --------------------------------------------------------------------------
// ps is the system, ind the emitter; a bad system or an emitter index
// outside the list makes them do nothing unless said otherwise.

int32_t ParticleEmitter_Create(int32_t ps);
void ParticleEmitter_Destroy(int32_t ps, int32_t ind);
void ParticleEmitter_DestroyAll(int32_t ps);
bool ParticleEmitter_Exists(int32_t ps, int32_t ind);
void ParticleEmitter_Clear(int32_t ps, int32_t ind);
void ParticleEmitter_SetRegion(int32_t ps, int32_t ind, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                               int32_t distribution);
void ParticleEmitter_Burst(int32_t ps, int32_t ind, int32_t type, int32_t number);
// Stores the stream even for an emitter not in use (only those in use
// stream); a missing system or emitter is written to the standard console.
void ParticleEmitter_Stream(int32_t ps, int32_t ind, int32_t type, int32_t number);
// A real between a and b spread by the distribution; a when b <= a (no draw).
double Particle_RandomInRange(double a, double b, int32_t distribution);

// ---- drawing ---------------------------------------------------------------------------

// Draws the particles first, first + step, ... before end (step 1 or -1).
void ParticleSystem_Draw(int32_t index, int32_t first, int32_t end, int32_t step);
// All particles, oldest first with old-to-new on, else newest first; the
// automatic-draw flag is not consulted.
void ParticleSystem_DrawIt(int32_t index);
// A particle-system layer element: drawn when its system exists and draws
// automatically.
void ParticleSystem_DrawLayerElement(int32_t index);
// Without layer mode: the automatically drawn systems within 0.01 of the
// depth, in index order; the largest of their depths (-1e9 when none); the
// largest below a depth (-1e9 when none).
void ParticleSystem_DrawAtDepth(float depth);
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetNextDepth(float depth);
constexpr float kParticleNoDepth = -1e9f;

// The 14 shape textures from the built-in images 1 to 14 (after the device
// starts); their texture ids, -1 when not made.
void Particle_CreateTextures();
void Particle_FreeTextures();
int32_t Particle_ShapeTexture(int32_t shape);
// After the embedded images are read: shape s takes the first image whose
// name contains its constant's name ("pt_shape_star" ...), which then
// replaces the shape texture; null when none.
void Particle_FindShapeImages();
TPAG_ENTRY* Particle_ShapeImage(int32_t shape);

// ---- effects ---------------------------------------------------------------------------

enum EffectKind : int32_t {
    EFFECT_EXPLOSION = 0,
    EFFECT_RING,
    EFFECT_ELLIPSE,
    EFFECT_FIREWORK,
    EFFECT_SMOKE,
    EFFECT_SMOKEUP,
    EFFECT_STAR,
    EFFECT_PYREL,
    EFFECT_FLARE,
    EFFECT_CLOUD,
    EFFECT_RAIN,
    EFFECT_SNOW,
    EFFECT_KIND_COUNT,
};
constexpr int32_t kEffectTypeCount = 35;

// The two systems (made again when missing) and, once, the 35 types.
void Effect_SetupTypes();
// The effect of the kind at (x, y): size 0 small, 2 large, else medium.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// The particles of both effect systems.
void Effect_Clear();
// How much an effect's speeds and lives are scaled so that it lasts the same
// real time at any game speed (1 up to 30 frames per second).
double Effect_SpeedFactor();
// The pure rule: the target rate and the measured frame rate.
double Effect_SpeedFactorFor(int32_t rate, int32_t fps);
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
// Type i of the 35 (explosion main and centre per size, ring, ellipse,
// firework, smoke, smoke rising, star, pyrel, flare, cloud per size, rain,
// snow); -1 before they are made.
int32_t Effect_Type(int32_t i);
void Effect_ForgetTypes();
