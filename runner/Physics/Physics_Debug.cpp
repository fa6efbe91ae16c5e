/*
 * Draws physics shapes and joints as lines, triangles and ellipses in room pixels. DrawDebug has
 * Box2D walk the whole world and call back the CPhysicsDebugRender methods, while
 * CPhysicsObject::DebugDraw walks the fixtures and joints of one body itself. Both end in the
 * PhysicsDraw functions, which use a hook from g_draw when it is set and otherwise write vertices
 * through the vertex builder. Colour is shared state: it is set first and read when the vertices
 * are built.
 */
#include <cmath>

#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Physics/Physics_Body.h"
#include "Physics/Physics_Draw.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_World.h"

namespace {

// Each entry is tested on its own, so hooks can replace some primitives while the others use the
// vertex builder.
PhysicsDrawServices g_draw;

constexpr int kEllipseSegments = 24;

uint32_t VertexColour()
{
    float a = Draw_GetAlpha();
    // Clamping keeps the alpha within one byte, and adding 0.5 rounds it: 0.5 becomes 127.5 + 0.5
    // = 128, stored in the top byte.
    a = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
    const auto alpha = static_cast<uint32_t>(a * 255.0f + 0.5f);
    return (Draw_GetColour() & 0xFFFFFFu) | (alpha << 24);
}

// Vertices take the current depth, so the debug shapes lie at the depth set when they are drawn.
void Put(VertexPC* v, float x, float y, uint32_t colour)
{
    v->x = x;
    v->y = y;
    v->z = GR_GetDepth();
    v->colour = colour;
}

// The colour of a Box2D colour: each channel × 256, its low byte.
uint32_t LibraryColour(const b2Color& c)
{
    auto channel = [](float f) {
        const float scaled = f * 256.0f;
        // Converting a float that int32_t cannot hold is undefined, so the range is tested before
        // the cast and such a channel becomes 0. A channel of 0.5 gives 128.
        return Physics_Finite(scaled) && scaled > -2147483648.0f && scaled < 2147483647.0f
                   ? static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFu
                   : 0u;
    };
    // Red goes in the lowest byte, then green, then blue; alpha is left at 0 because VertexColour
    // adds it.
    return channel(c.r) | (channel(c.g) << 8) | (channel(c.b) << 16);
}

}  // namespace

// Replaces the whole set, so an entry left null returns that primitive to the built-in drawing.
void Physics_SetDrawServices(const PhysicsDrawServices& services) { g_draw = services; }

void PhysicsDraw_SetColour(uint32_t colour)
{
    if (g_draw.setColour) g_draw.setColour(colour);
    else Draw_SetColour(colour);
}

void PhysicsDraw_Line(float x1, float y1, float x2, float y2)
{
    if (g_draw.line) return g_draw.line(x1, y1, x2, y2);
    auto* v = static_cast<VertexPC*>(VertexBuilder_Alloc(PR_LINELIST, nullptr, kVertexFormatPC, 2));
    // Without vertex space the line is skipped; the triangle and ellipse do the same.
    if (!v) return;
    const uint32_t c = VertexColour();
    Put(&v[0], x1, y1, c);
    Put(&v[1], x2, y2, c);
}

void PhysicsDraw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3)
{
    if (g_draw.triangle) return g_draw.triangle(x1, y1, x2, y2, x3, y3);
    auto* v = static_cast<VertexPC*>(VertexBuilder_Alloc(PR_TRIANGLELIST, nullptr, kVertexFormatPC, 3));
    if (!v) return;
    const uint32_t c = VertexColour();
    Put(&v[0], x1, y1, c);
    Put(&v[1], x2, y2, c);
    Put(&v[2], x3, y3, c);
}

void PhysicsDraw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    if (g_draw.ellipse) return g_draw.ellipse(x1, y1, x2, y2, outline);
    // The arguments are opposite corners of the bounding box: (0, 0) and (10, 20) give centre (5,
    // 10) and radii 5 and 10.
    const float cx = (x1 + x2) * 0.5f;
    const float cy = (y1 + y2) * 0.5f;
    const float rx = (x2 - x1) * 0.5f;
    const float ry = (y2 - y1) * 0.5f;
    // Must match what the loop writes: 24 segments take 48 vertices as separate lines, or 72 as
    // triangles that meet at the centre.
    const int32_t count = outline ? kEllipseSegments * 2 : kEllipseSegments * 3;
    auto* v = static_cast<VertexPC*>(
        VertexBuilder_Alloc(outline ? PR_LINELIST : PR_TRIANGLELIST, nullptr, kVertexFormatPC, count));
    if (!v) return;
    const uint32_t c = VertexColour();
    for (int i = 0; i < kEllipseSegments; ++i) {
        const float a0 = 2.0f * kPhysicsPi * static_cast<float>(i) / kEllipseSegments;
        // The last segment ends at a full turn, which closes the curve.
        const float a1 = 2.0f * kPhysicsPi * static_cast<float>(i + 1) / kEllipseSegments;
        const float px0 = cx + rx * std::cos(a0), py0 = cy + ry * std::sin(a0);
        const float px1 = cx + rx * std::cos(a1), py1 = cy + ry * std::sin(a1);
        if (outline) {
            Put(v++, px0, py0, c);
            Put(v++, px1, py1, c);
        } else {
            Put(v++, cx, cy, c);
            Put(v++, px0, py0, c);
            Put(v++, px1, py1, c);
        }
    }
}

// ---- the world's debug render ----------------------------------------------------------------

float CPhysicsDebugRender::K() const { return 1.0f / m_world->Scale(); }

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    PhysicsDraw_SetColour(LibraryColour(colour));
    const float k = K();
    for (int32 i = 0; i < count; ++i) {
        const b2Vec2& a = v[i];
        // The modulo closes the outline: with 4 vertices the last edge runs from v[3] to v[0].
        const b2Vec2& b = v[(i + 1) % count];
        PhysicsDraw_Line(a.x * k, a.y * k, b.x * k, b.y * k);
    }
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* v, int32 count, const b2Color& colour)
{
    PhysicsDraw_SetColour(LibraryColour(colour));
    const float k = K();
    // A fan from v[0], which fills the shape because Box2D polygons are convex. Four vertices give
    // triangles 0-1-2 and 0-2-3; fewer than three draw nothing.
    for (int32 i = 1; i + 1 < count; ++i)
        PhysicsDraw_Triangle(v[0].x * k, v[0].y * k, v[i].x * k, v[i].y * k, v[i + 1].x * k, v[i + 1].y * k);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& c, float radius, const b2Color& colour)
{
    PhysicsDraw_SetColour(LibraryColour(colour));
    const float k = K();
    PhysicsDraw_Ellipse((c.x - radius) * k, (c.y - radius) * k, (c.x + radius) * k, (c.y + radius) * k, true);
}

// The axis argument is ignored, so the disc does not show the body's rotation.
void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& c, float radius, const b2Vec2&, const b2Color& colour)
{
    PhysicsDraw_SetColour(LibraryColour(colour));
    const float k = K();
    PhysicsDraw_Ellipse((c.x - radius) * k, (c.y - radius) * k, (c.x + radius) * k, (c.y + radius) * k, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour)
{
    PhysicsDraw_SetColour(LibraryColour(colour));
    const float k = K();
    PhysicsDraw_Line(p1.x * k, p1.y * k, p2.x * k, p2.y * k);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& xf)
{
    const float k = K();
    const b2Vec2 p = xf.p;
    // The axes are 0.4 m long before scaling, which is 4 pixels at a scale of 0.1. The x axis is
    // drawn in red and the y axis in blue.
    const b2Vec2 ax = p + 0.4f * xf.q.GetXAxis();
    const b2Vec2 ay = p + 0.4f * xf.q.GetYAxis();
    PhysicsDraw_SetColour(0xFF);
    PhysicsDraw_Line(p.x * k, p.y * k, ax.x * k, ax.y * k);
    PhysicsDraw_SetColour(0xFF0000);
    PhysicsDraw_Line(p.x * k, p.y * k, ay.x * k, ay.y * k);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& p, float size, const b2Color& colour)
{
    // Box2D 2.4 marks points with this (the older interface had none): a
    // filled circle of the size in pixels.
    PhysicsDraw_SetColour(LibraryColour(colour));
    const float k = K();
    // Only the position is scaled; the size is already in pixels, so a point looks the same at
    // every world scale.
    const float r = size * 0.5f;
    PhysicsDraw_Ellipse(p.x * k - r, p.y * k - r, p.x * k + r, p.y * k + r, false);
}

void CPhysicsWorld::DrawDebug(uint32_t flags)
{
    // The caller's bits are translated one by one and unknown ones are dropped; flags of 5 select
    // shapes and centres of mass.
    uint32_t library = 0;
    if (flags & 1) library |= b2Draw::e_shapeBit;
    if (flags & 2) library |= b2Draw::e_jointBit;
    if (flags & 4) library |= b2Draw::e_centerOfMassBit;
    if (flags & 8) library |= b2Draw::e_aabbBit;
    if (flags & 64) library |= b2Draw::e_pairBit;
    if (!Physics_Unlocked(m_world.get())) return;
    m_debug->SetFlags(library);
    m_world->DebugDraw();
    // Cleared again so that the renderer's flags select nothing outside this call.
    m_debug->SetFlags(0);
}

// ---- one body -------------------------------------------------------------------------------------

void CPhysicsObject::DebugDraw(float k)
{
    // An object without a body draws nothing. No colour is set in this method, so the shapes come
    // out in the current one.
    if (!body) return;
    const b2Vec2 p = body->GetPosition();
    const float a = body->GetAngle();
    // Worked out once, since the rotation is the same for every polygon vertex of the body.
    const float c = std::cos(a);
    const float s = std::sin(a);
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) {
        const b2Shape* shape = f->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            // Around the body origin: the circle's own centre is not applied.
            const float r = shape->m_radius;
            PhysicsDraw_Ellipse((p.x - r) * k, (p.y - r) * k, (p.x + r) * k, (p.y + r) * k, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            // Edge and chain shapes match neither branch and are not drawn.
            const auto* poly = static_cast<const b2PolygonShape*>(shape);
            for (int32 i = 0; i < poly->m_count; ++i) {
                const b2Vec2 u = poly->m_vertices[i];
                const b2Vec2 w = poly->m_vertices[(i + 1) % poly->m_count];
                // Vertices are local to the body, so they are rotated, moved by the position and
                // then scaled. At 90 degrees, with the body at (2, 3) and k = 10, vertex (1, 0)
                // becomes (2, 4) and is drawn at (20, 40).
                PhysicsDraw_Line((u.x * c - u.y * s + p.x) * k, (u.x * s + u.y * c + p.y) * k,
                                 (w.x * c - w.y * s + p.x) * k, (w.x * s + w.y * c + p.y) * k);
            }
        }
    }
    // A joint is in the lists of both its bodies, so drawing both bodies draws it twice.
    for (b2JointEdge* e = body->GetJointList(); e; e = e->next) {
        b2Joint* j = e->joint;
        const CPhysicsJoint* record = PhysicsJoint_FindByJoint(j);
        const int32_t kind = record ? record->kind : 0;
        // Box2D gives the anchors in world coordinates, so they need only the scale, not the
        // body's transform.
        const b2Vec2 anchorA = j->GetAnchorA();
        const b2Vec2 anchorB = j->GetAnchorB();
        if (kind == PHYSICS_JOINT_REVOLUTE) {
            const float x = anchorA.x * k;
            const float y = anchorA.y * k;
            // The cross reaches 2 pixels each way from the anchor, whatever the world scale.
            PhysicsDraw_Line(x - 2.0f, y - 2.0f, x + 2.0f, y + 2.0f);
            PhysicsDraw_Line(x - 2.0f, y + 2.0f, x + 2.0f, y - 2.0f);
        } else if (kind == PHYSICS_JOINT_PRISMATIC) {
            // Ends at this body's origin, so the line differs depending on which of the two bodies
            // is drawn.
            PhysicsDraw_Line(anchorA.x * k, anchorA.y * k, p.x * k, p.y * k);
        } else if (kind == PHYSICS_JOINT_DISTANCE) {
            PhysicsDraw_Line(anchorA.x * k, anchorA.y * k, anchorB.x * k, anchorB.y * k);
        } else if (kind == PHYSICS_JOINT_PULLEY) {
            // The cast relies on the record's kind matching the real type of the Box2D joint.
            const auto* pulley = static_cast<const b2PulleyJoint*>(j);
            const b2Vec2 ga = pulley->GetGroundAnchorA();
            const b2Vec2 gb = pulley->GetGroundAnchorB();
            // Picks this body's side of the pulley, so each body draws its own rope; the line
            // between the ground anchors is drawn for either one.
            const bool isA = j->GetBodyA() == body;
            const b2Vec2 mine = isA ? anchorA : anchorB;
            const b2Vec2 ground = isA ? ga : gb;
            PhysicsDraw_Line(mine.x * k, mine.y * k, ground.x * k, ground.y * k);
            PhysicsDraw_Line(ga.x * k, ga.y * k, gb.x * k, gb.y * k);
        }
    }
}
