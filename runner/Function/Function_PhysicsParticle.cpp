// The particle built-ins of the physics family (physics_particle_*). Each
// first checks that the current room has a world and reports its own name
// otherwise.
#include <cmath>
#include <cstdio>
#include <memory>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Function/Function_Physics.h"
#include "Physics/Physics_Particle.h"
#include "Physics/Physics_ParticleDraw.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_World.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSPool.h"

namespace {

// Returns the current room's world, or null after reporting its absence under the built-in's name.
// The report is not fatal and returns here, so callers test the pointer themselves before they
// touch the particles.
CPhysicsWorld* WorldFor(const char* name)
{
    CPhysicsWorld* w = Physics_CurrentWorld();
    if (!w) {
        // The shared text already starts with the brackets, so the name goes straight in front of
        // it and the message reads like a call. snprintf cuts a message that would pass 256 bytes
        // instead of writing beyond the array.
        char text[256];
        snprintf(text, sizeof text, "%s%s", name, kPhysicsNoWorldParticle);
        Error_ReportRuntime(text, false);
    }
    return w;
}

// Returns null for a missing buffer after a report that does not stop the script, so callers must
// skip their copy. They check the world first, and a call that lacks both reports the world alone.
IBuffer* BufferOrReport(int32_t index)
{
    IBuffer* b = Buffer_Get(index);
    if (!b) Error_ReportRuntime("Illegal Buffer Index", false);
    return b;
}

// Gives a built-in the signature that PhysicsBuiltinRow stores. Both instance parameters stay
// unnamed because these calls work on the room's world and not on the calling instance. The bodies
// rely on the names result, argc and argv.
#define PARTICLE_FN(fname) void fname(RValue* result, CInstance*, CInstance*, int argc, RValue* argv)

PARTICLE_FN(F_Create)
{
    // The last number is how many arguments the body reads, here indices 0 to 7. For the group
    // circle, box and point calls it is the smaller of the two counts that their table rows
    // accept.
    BuiltinArgs a(argc, argv, 8);
    // Set before the world check, so the early return below leaves -1 as the answer instead of an
    // untouched result.
    RValue_SetReal(result, -1);
    CPhysicsWorld* w = WorldFor("physics_particle_create");
    if (!w) return;
    // Pixels times the scale give world units, for velocities as well as positions. At a scale of
    // 0.1 a particle at (200, 50) is created at (20, 5).
    const float s = w->Scale();
    RValue_SetReal(result, w->Particles().Create(a.U32(0), b2Vec2(a.F(1) * s, a.F(2) * s),
                                                 b2Vec2(a.F(3) * s, a.F(4) * s),
                                                 Physics_ParticleColour(a.I32(5), a.F(6)), a.I32(7)));
}

PARTICLE_FN(F_Delete)
{
    (void)result;
    BuiltinArgs a(argc, argv, 1);
    if (CPhysicsWorld* w = WorldFor("physics_particle_delete")) w->Particles().Destroy(a.I32(0));
}

// The circle is described around its own origin and the transform carries it to the room position.
// Both the centre and the radius need the scale, or the region would not match the particles,
// which are stored in world units.
PARTICLE_FN(F_DeleteCircle)
{
    (void)result;
    BuiltinArgs a(argc, argv, 3);
    CPhysicsWorld* w = WorldFor("physics_particle_delete_region_circle");
    if (!w) return;
    const float s = w->Scale();
    b2CircleShape circle;
    circle.m_radius = a.F(2) * s;
    b2Transform xf;
    xf.Set(b2Vec2(a.F(0) * s, a.F(1) * s), 0.0f);
    w->Particles().DestroyInShape(circle, xf);
}

PARTICLE_FN(F_DeleteBox)
{
    (void)result;
    BuiltinArgs a(argc, argv, 4);
    CPhysicsWorld* w = WorldFor("physics_particle_delete_region_box");
    if (!w) return;
    const float s = w->Scale();
    b2PolygonShape box;
    // SetAsBox takes half extents, so arguments 2 and 3 are half the width and half the height.
    // Values of 16 and 8 clear a region of 32 by 16 pixels, centred on the point in arguments 0
    // and 1.
    box.SetAsBox(a.F(2) * s, a.F(3) * s);
    b2Transform xf;
    xf.Set(b2Vec2(a.F(0) * s, a.F(1) * s), 0.0f);
    w->Particles().DestroyInShape(box, xf);
}

// Takes the region from a list of alternating x and y values in room pixels. A missing list is
// reported, while an empty one is a quiet no-op.
PARTICLE_FN(F_DeletePoly)
{
    (void)result;
    BuiltinArgs a(argc, argv, 1);
    CPhysicsWorld* w = WorldFor("physics_particle_delete_region_poly");
    if (!w) return;
    CDS_List* list = DSList_Get(a.Index(0));
    if (!list) {
        Error_ReportRuntime("Data structure with index does not exist.", false);
        return;
    }
    const int32_t m = list->Size();
    if (m <= 0) return;
    const float s = w->Scale();
    b2Vec2 points[b2_maxPolygonVertices];
    int32_t n = 0;
    // A point needs a whole pair, so a trailing odd value is ignored: 7 entries give 3 points. The
    // second test keeps n inside the fixed array, and pairs beyond the vertex limit are dropped.
    for (int32_t i = 0; i + 1 < m && n < b2_maxPolygonVertices; i += 2) {
        points[n++].Set(static_cast<float>(RValue_AsReal(list->Get(i))) * s,
                        static_cast<float>(RValue_AsReal(list->Get(i + 1))) * s);
    }
    // Must come before polygon.Set, which expects usable points. A set that fails the check
    // destroys nothing and reports nothing.
    if (!Physics_PolygonAcceptable(points, n)) return;
    b2PolygonShape polygon;
    polygon.Set(points, n);
    b2Transform xf;
    // The list holds room positions, not offsets from a centre, so this region is not moved the
    // way the circle and box regions are.
    xf.SetIdentity();
    w->Particles().DestroyInShape(polygon, xf);
}

PARTICLE_FN(F_SetFlags)
{
    (void)result;
    BuiltinArgs a(argc, argv, 2);
    if (CPhysicsWorld* w = WorldFor("physics_particle_set_flags")) w->Particles().SetFlags(a.I32(0), a.U32(1));
}

PARTICLE_FN(F_SetCategoryFlags)
{
    (void)result;
    BuiltinArgs a(argc, argv, 2);
    if (CPhysicsWorld* w = WorldFor("physics_particle_set_category_flags"))
        w->Particles().SetCategoryFlags(a.I32(0), a.U32(1));
}

PARTICLE_FN(F_Draw)
{
    (void)result;
    BuiltinArgs a(argc, argv, 4);
    // The null look marks the plain draw. F_DrawExt passes the same first four arguments and adds
    // a look with scale, angle, colour and alpha.
    if (CPhysicsWorld* w = WorldFor("physics_particles_draw"))
        Physics_DrawParticles(w, a.U32(0), a.I32(1), a.I32(2), a.I32(3), nullptr);
}

PARTICLE_FN(F_DrawExt)
{
    (void)result;
    BuiltinArgs a(argc, argv, 9);
    CPhysicsWorld* w = WorldFor("physics_particles_draw");
    if (!w) return;
    PhysicsParticleLook look;
    look.xScale = a.F(4);
    look.yScale = a.F(5);
    look.angle = a.F(6);
    look.colour = a.I32(7);
    look.alpha = a.F(8);
    Physics_DrawParticles(w, a.U32(0), a.I32(1), a.I32(2), a.I32(3), &look);
}

PARTICLE_FN(F_Count)
{
    (void)argc, (void)argv;
    // A script can tell -1, no world, from 0, a world that holds no particles.
    RValue_SetReal(result, -1);
    if (CPhysicsWorld* w = WorldFor("physics_particle_count")) RValue_SetReal(result, w->Particles().Count());
}

// The data reaches the script through the buffer. The result stays -1 even after a copy, so it
// says nothing about success.
PARTICLE_FN(F_GetData)
{
    BuiltinArgs a(argc, argv, 2);
    RValue_SetReal(result, -1);
    CPhysicsWorld* w = WorldFor("physics_particle_data");
    if (!w) return;
    if (IBuffer* b = BufferOrReport(a.Index(0))) w->Particles().CopyData(b, a.U32(1), 0, w->Particles().Count(), w->Scale());
}

PARTICLE_FN(F_GetDataParticle)
{
    BuiltinArgs a(argc, argv, 3);
    RValue_SetReal(result, -1);
    CPhysicsWorld* w = WorldFor("physics_particle_get_data_particle");
    if (!w) return;
    const int32_t i = a.I32(0);
    if (IBuffer* b = BufferOrReport(a.Index(1))) {
        // The copy range excludes its end, so i to i + 1 is one particle. With 10 particles, index
        // 9 is copied and index 10 is quietly skipped.
        if (i >= 0 && i < w->Particles().Count()) w->Particles().CopyData(b, a.U32(2), i, i + 1, w->Scale());
    }
}

// Starts a group by filling the pending definition that the particle system keeps between calls.
// The circle, box or polygon call then sets its shape, add_point extends a polygon, and F_GroupEnd
// turns the definition into a group.
PARTICLE_FN(F_GroupBegin)
{
    (void)result;
    BuiltinArgs a(argc, argv, 12);
    CPhysicsWorld* w = WorldFor("physics_particle_group_begin");
    if (!w) return;
    const float s = w->Scale();
    PhysicsParticleGroupDef& d = w->Particles().PendingGroup();
    d.flags = a.U32(0);
    d.groupFlags = a.U32(1);
    d.position.Set(a.F(2) * s, a.F(3) * s);
    // Degrees become radians with the sign turned round, so 90 is stored as about -1.571. The
    // angular velocity below is converted without the sign change.
    d.angle = a.F(4) * -kPhysicsPi / 180.0f;
    d.linearVelocity.Set(a.F(5) * s, a.F(6) * s);
    d.angularVelocity = a.F(7) * kPhysicsPi / 180.0f;
    d.colour = Physics_ParticleColour(a.I32(8), a.F(9));
    d.strength = a.F(10);
    d.category = a.I32(11);
}

PARTICLE_FN(F_GroupCircle)
{
    (void)result;
    BuiltinArgs a(argc, argv, 1);
    CPhysicsWorld* w = WorldFor("physics_particle_group_circle");
    if (!w) return;
    auto circle = std::make_unique<b2CircleShape>();
    // The absolute value keeps the radius from going negative: -20 pixels at a scale of 0.1 gives
    // 2 world units.
    circle->m_radius = std::fabs(a.F(0) * w->Scale());
    // The definition owns its shape. Moving a new one in frees the shape set before it, so the
    // last of the circle, box and polygon calls wins.
    w->Particles().PendingGroup().shape = std::move(circle);
}

PARTICLE_FN(F_GroupBox)
{
    (void)result;
    BuiltinArgs a(argc, argv, 2);
    CPhysicsWorld* w = WorldFor("physics_particle_group_box");
    if (!w) return;
    float hw = a.F(0);
    float hh = a.F(1);
    // A zero half extent would give a box without area, so it becomes 1 pixel before scaling.
    // Arguments 0 and 16 make a box 2 pixels wide and 32 high.
    if (hw == 0.0f) hw = 1.0f;
    if (hh == 0.0f) hh = 1.0f;
    auto box = std::make_unique<b2PolygonShape>();
    box->SetAsBox(hw * w->Scale(), hh * w->Scale());
    w->Particles().PendingGroup().shape = std::move(box);
}

// Puts an empty polygon in the pending definition. It has to come before the points, because
// F_GroupAddPoint adds to an existing polygon and does not create one.
PARTICLE_FN(F_GroupPolygon)
{
    (void)result, (void)argc, (void)argv;
    CPhysicsWorld* w = WorldFor("physics_particle_group_polygon");
    if (!w) return;
    auto polygon = std::make_unique<b2PolygonShape>();
    polygon->m_count = 0;
    w->Particles().PendingGroup().shape = std::move(polygon);
}

PARTICLE_FN(F_GroupAddPoint)
{
    (void)result;
    BuiltinArgs a(argc, argv, 2);
    CPhysicsWorld* w = WorldFor("physics_particle_group_add_point");
    if (!w) return;
    b2Shape* shape = w->Particles().PendingGroup().shape.get();
    // The type test guards the cast below: after a circle call, or with no shape set, the point is
    // ignored without a report. A box is a polygon shape too, so it passes this test with its four
    // corners already in place.
    if (!shape || shape->GetType() != b2Shape::e_polygon) return;
    auto* polygon = static_cast<b2PolygonShape*>(shape);
    if (polygon->m_count >= b2_maxPolygonVertices) return;
    // The vertex is written straight into the shape and the count raised, without calling Set.
    // Normals and centroid are therefore not worked out at this step.
    polygon->m_vertices[polygon->m_count++].Set(a.F(0) * w->Scale(), a.F(1) * w->Scale());
}

// Hands the pending definition to EndGroup and returns its answer, or -1 without a world.
PARTICLE_FN(F_GroupEnd)
{
    (void)argc, (void)argv;
    RValue_SetReal(result, -1);
    if (CPhysicsWorld* w = WorldFor("physics_particle_group_end")) RValue_SetReal(result, w->Particles().EndGroup());
}

PARTICLE_FN(F_GroupJoin)
{
    (void)result;
    BuiltinArgs a(argc, argv, 2);
    if (CPhysicsWorld* w = WorldFor("physics_particle_group_join")) w->Particles().JoinGroups(a.Index(0), a.Index(1));
}

PARTICLE_FN(F_GroupDelete)
{
    (void)result;
    BuiltinArgs a(argc, argv, 1);
    if (CPhysicsWorld* w = WorldFor("physics_particle_group_delete")) w->Particles().DeleteGroup(a.Index(0));
}

PARTICLE_FN(F_GroupGetData)
{
    BuiltinArgs a(argc, argv, 3);
    RValue_SetReal(result, -1);
    CPhysicsWorld* w = WorldFor("physics_particle_group_get_data");
    if (!w) return;
    IBuffer* b = BufferOrReport(a.Index(1));
    if (!b) return;
    // A group's particles lie side by side, so first and count describe them fully. A group with
    // first 40 and count 10 copies indices 40 to 49. An empty slot copies nothing, and the result
    // is -1 either way.
    if (const PhysicsParticleGroup* g = w->Particles().Group(a.Index(0)))
        w->Particles().CopyData(b, a.U32(2), g->first, g->first + g->count, w->Scale());
}

// Group queries: -1 without a world, 0 for an empty slot.
enum GroupQuery { Q_COUNT, Q_MASS, Q_INERTIA, Q_CX, Q_CY, Q_VX, Q_VY, Q_AV, Q_X, Q_Y, Q_ANGLE, Q_FLAGS };

// One body serves all the group queries. Q is a template argument, so each built-in has its own
// instance with a fixed case, and a new query needs an enumerator, a case, a GROUP_QUERY line and
// a table row.
template <GroupQuery Q>
void F_GroupQuery(RValue* result, CInstance*, CInstance*, int argc, RValue* argv, const char* name)
{
    BuiltinArgs a(argc, argv, 1);
    RValue_SetReal(result, -1);
    CPhysicsWorld* w = WorldFor(name);
    if (!w) return;
    const CPhysicsParticles& p = w->Particles();
    const int32_t g = a.Index(0);
    const PhysicsParticleGroup* group = p.Group(g);
    double value = 0.0;
    const float s = w->Scale();
    // Guards the group pointer and also the Group... calls, which take the slot index and are made
    // only for an occupied slot.
    if (group) {
        switch (Q) {
        case Q_COUNT: value = group->count; break;
        case Q_MASS: value = p.GroupMass(g); break;
        case Q_INERTIA: value = p.GroupInertia(g); break;
        // Lengths and velocities leave in pixels, so they are divided by the scale that the
        // setters multiply by: 20 world units at a scale of 0.1 come back as 200.
        case Q_CX: value = p.GroupCentre(g).x / s; break;
        case Q_CY: value = p.GroupCentre(g).y / s; break;
        case Q_VX: value = p.GroupVelocity(g).x / s; break;
        case Q_VY: value = p.GroupVelocity(g).y / s; break;
        case Q_AV: value = p.GroupAngularVelocity(g) * 180.0f / kPhysicsPi; break;
        case Q_X: value = group->position.x / s; break;
        case Q_Y: value = group->position.y / s; break;
        case Q_ANGLE: value = group->angle * 180.0f / kPhysicsPi; break;
        case Q_FLAGS: value = group->groupFlags; break;
        }
    }
    RValue_SetReal(result, value);
}

// Wraps a template instance in the plain built-in signature, which has no room for the label. The
// instances are passed as null because the query does not use them.
#define GROUP_QUERY(fname, q, label) \
    PARTICLE_FN(fname) { F_GroupQuery<q>(result, nullptr, nullptr, argc, argv, label); }

GROUP_QUERY(F_GroupCount, Q_COUNT, "physics_particle_group_count")
GROUP_QUERY(F_GroupMass, Q_MASS, "physics_particle_group_get_mass")
GROUP_QUERY(F_GroupInertia, Q_INERTIA, "physics_particle_group_get_inertia")
GROUP_QUERY(F_GroupCentreX, Q_CX, "physics_particle_group_get_centre_x")
GROUP_QUERY(F_GroupCentreY, Q_CY, "physics_particle_group_get_centre_y")
GROUP_QUERY(F_GroupVelX, Q_VX, "physics_particle_group_get_vel_x")
GROUP_QUERY(F_GroupVelY, Q_VY, "physics_particle_group_get_vel_y")
GROUP_QUERY(F_GroupAngVel, Q_AV, "physics_particle_group_get_ang_vel")
GROUP_QUERY(F_GroupX, Q_X, "physics_particle_group_get_x")
GROUP_QUERY(F_GroupY, Q_Y, "physics_particle_group_get_y")
GROUP_QUERY(F_GroupAngle, Q_ANGLE, "physics_particle_group_get_angle")
GROUP_QUERY(F_GetGroupFlags, Q_FLAGS, "physics_particle_get_group_flags")

PARTICLE_FN(F_SetGroupFlags)
{
    (void)result;
    BuiltinArgs a(argc, argv, 2);
    if (CPhysicsWorld* w = WorldFor("physics_particle_set_group_flags"))
        w->Particles().SetGroupFlags(a.Index(0), a.U32(1));
}

// The system's parameters.
enum Parameter { P_MAX, P_RADIUS, P_DENSITY, P_DAMPING, P_GRAVITY };

// Reads one system parameter, with -1 as the answer when there is no world. P is fixed at compile
// time, as in the group queries.
template <Parameter P>
void GetParameter(RValue* result, const char* name)
{
    RValue_SetReal(result, -1);
    CPhysicsWorld* w = WorldFor(name);
    if (!w) return;
    const CPhysicsParticles& p = w->Particles();
    switch (P) {
    case P_MAX: RValue_SetReal(result, p.maxCount); break;
    // The radius is the one parameter here that is a length, so it alone is converted. A radius
    // set as 20 pixels at a scale of 0.1 is kept as 2 and read back as 20.
    case P_RADIUS: RValue_SetReal(result, p.radius / w->Scale()); break;
    case P_DENSITY: RValue_SetReal(result, p.density); break;
    case P_DAMPING: RValue_SetReal(result, p.damping); break;
    case P_GRAVITY: RValue_SetReal(result, p.gravityScale); break;
    }
}

template <Parameter P>
void SetParameter(int argc, RValue* argv, const char* name)
{
    BuiltinArgs a(argc, argv, 1);
    CPhysicsWorld* w = WorldFor(name);
    if (!w) return;
    CPhysicsParticles& p = w->Particles();
    switch (P) {
    // A negative limit is stored as 0, so -5 and 0 have the same effect.
    case P_MAX: p.maxCount = a.I32(0) > 0 ? a.I32(0) : 0; break;
    case P_RADIUS: p.radius = a.F(0) * w->Scale(); break;
    case P_DENSITY: p.density = a.F(0); break;
    case P_DAMPING: p.damping = a.F(0); break;
    case P_GRAVITY: p.gravityScale = a.F(0); break;
    }
}

#define GET_PARAMETER(fname, p, label) \
    PARTICLE_FN(fname) { (void)argc, (void)argv; GetParameter<p>(result, label); }
#define SET_PARAMETER(fname, p, label) \
    PARTICLE_FN(fname) { (void)result; SetParameter<p>(argc, argv, label); }

GET_PARAMETER(F_GetMaxCount, P_MAX, "physics_particle_max_count")
GET_PARAMETER(F_GetRadius, P_RADIUS, "physics_particle_radius")
GET_PARAMETER(F_GetDensity, P_DENSITY, "physics_particle_density")
GET_PARAMETER(F_GetDamping, P_DAMPING, "physics_particle_damping")
GET_PARAMETER(F_GetGravityScale, P_GRAVITY, "physics_particle_gravity_scale")
SET_PARAMETER(F_SetMaxCount, P_MAX, "physics_particle_set_max_count")
SET_PARAMETER(F_SetRadius, P_RADIUS, "physics_particle_set_radius")
SET_PARAMETER(F_SetDensity, P_DENSITY, "physics_particle_set_density")
SET_PARAMETER(F_SetDamping, P_DAMPING, "physics_particle_set_damping")
SET_PARAMETER(F_SetGravityScale, P_GRAVITY, "physics_particle_set_gravity_scale")

constexpr PhysicsBuiltinRow kParticleBuiltins[] = {
    {"physics_particle_create", F_Create, 8, 1},
    {"physics_particle_delete", F_Delete, 1, 1},
    {"physics_particle_delete_region_circle", F_DeleteCircle, 3, 0},
    {"physics_particle_delete_region_box", F_DeleteBox, 4, 0},
    {"physics_particle_delete_region_poly", F_DeletePoly, 1, 0},
    {"physics_particle_set_flags", F_SetFlags, 2, 0},
    {"physics_particle_set_category_flags", F_SetCategoryFlags, 2, 0},
    {"physics_particle_draw", F_Draw, 4, 1},
    {"physics_particle_draw_ext", F_DrawExt, 9, 1},
    {"physics_particle_count", F_Count, 0, 1},
    {"physics_particle_get_data", F_GetData, 2, 1},
    {"physics_particle_get_data_particle", F_GetDataParticle, 3, 1},
    {"physics_particle_group_begin", F_GroupBegin, 12, 1},
    {"physics_particle_group_circle", F_GroupCircle, BuiltinArity(2).Or(1), 1},  // reads 1
    {"physics_particle_group_box", F_GroupBox, BuiltinArity(3).Or(2), 1},  // reads 2
    {"physics_particle_group_polygon", F_GroupPolygon, BuiltinArity(1).Or(0), 1},  // reads none
    {"physics_particle_group_add_point", F_GroupAddPoint, BuiltinArity(3).Or(2), 1},  // reads 2
    {"physics_particle_group_end", F_GroupEnd, 0, 1},
    {"physics_particle_group_join", F_GroupJoin, 2, 1},
    {"physics_particle_group_delete", F_GroupDelete, 1, 1},
    {"physics_particle_group_count", F_GroupCount, 1, 1},
    {"physics_particle_group_get_data", F_GroupGetData, 3, 1},
    {"physics_particle_group_get_mass", F_GroupMass, 1, 0},
    {"physics_particle_group_get_inertia", F_GroupInertia, 1, 0},
    {"physics_particle_group_get_centre_x", F_GroupCentreX, 1, 0},
    {"physics_particle_group_get_centre_y", F_GroupCentreY, 1, 0},
    {"physics_particle_group_get_vel_x", F_GroupVelX, 1, 0},
    {"physics_particle_group_get_vel_y", F_GroupVelY, 1, 0},
    {"physics_particle_group_get_ang_vel", F_GroupAngVel, 1, 0},
    {"physics_particle_group_get_x", F_GroupX, 1, 0},
    {"physics_particle_group_get_y", F_GroupY, 1, 0},
    {"physics_particle_group_get_angle", F_GroupAngle, 1, 0},
    {"physics_particle_set_group_flags", F_SetGroupFlags, 2, 0},
    {"physics_particle_get_group_flags", F_GetGroupFlags, 1, 0},
    {"physics_particle_get_max_count", F_GetMaxCount, 0, 0},
    {"physics_particle_get_radius", F_GetRadius, 0, 0},
    {"physics_particle_get_density", F_GetDensity, 0, 0},
    {"physics_particle_get_damping", F_GetDamping, 0, 0},
    {"physics_particle_get_gravity_scale", F_GetGravityScale, 0, 0},
    {"physics_particle_set_max_count", F_SetMaxCount, 1, 0},
    {"physics_particle_set_radius", F_SetRadius, 1, 0},
    {"physics_particle_set_density", F_SetDensity, 1, 0},
    {"physics_particle_set_damping", F_SetDamping, 1, 0},
    {"physics_particle_set_gravity_scale", F_SetGravityScale, 1, 0},
};

}  // namespace

// Hands out the table and its length for registration. The count is worked out from the array, so
// an added row is included without further changes.
const PhysicsBuiltinRow* PhysicsParticle_Builtins(int* count)
{
    *count = static_cast<int>(sizeof kParticleBuiltins / sizeof kParticleBuiltins[0]);
    // The table has static storage, so the pointer stays valid after the return and the caller
    // must not free it.
    return kParticleBuiltins;
}
