/*
 * Keeps shape descriptions in an id-keyed map and vets them against conditions Box2D would
 * otherwise stop on. A shape setter installs a fresh Box2D shape and empties the point list,
 * AddPoint then collects corners for polygons and chains, and PrepareShape checks the result and
 * writes those points into the shape. That gives the order a caller must follow: create, set the
 * shape, add points, prepare, bind. A failed check mostly ends in Physics_Refuse with the text of
 * the condition, and its false result is handed straight back.
 */
#include "Physics/Physics_Fixture.h"

#include <cstdio>
#include <unordered_map>

#include "Code/Code_Error.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_World.h"

namespace {

std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>>& Fixtures()
{
    static std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>> map(1024);
    return map;
}
// Incremented before use, so the first id is 1. Clearing the map leaves it alone, which keeps an
// old id from finding a later fixture.
int32_t g_fixtureCounter = 0;

float Cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }

}  // namespace

CPhysicsFixture::CPhysicsFixture(int32_t fixtureId) : id(fixtureId)
{
    def.friction = 0.2f;
    def.restitution = 0.0f;
    def.density = 0.0f;
    def.isSensor = false;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
}

// Takes ownership of shape. m_shape owns it and def.shape borrows the same pointer, so the two
// must change together: the reset deletes the old shape, and def.shape would be left pointing at
// it. Points of an earlier shape are dropped too.
void CPhysicsFixture::ReplaceShape(PhysicsShapeKind kind, b2Shape* shape, int32_t capacity)
{
    m_shape.reset(shape);
    def.shape = shape;
    m_kind = kind;
    m_points.clear();
    m_points.shrink_to_fit();
    m_capacity = capacity;
    if (capacity > 0) m_points.reserve(static_cast<size_t>(capacity));
}

void CPhysicsFixture::SetCircleShape(float radius)
{
    auto* circle = new b2CircleShape();
    circle->m_radius = radius;
    ReplaceShape(PhysicsShapeKind::Circle, circle, 0);
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight)
{
    auto* box = new b2PolygonShape();
    // SetAsBox of sizes Box2D cannot use would end the program when the
    // body's mass is computed: they are checked when the fixture is bound.
    box->SetAsBox(halfWidth, halfHeight);
    ReplaceShape(PhysicsShapeKind::Box, box, 0);
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2)
{
    auto* edge = new b2EdgeShape();
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    // Has to run before the points are pushed, as it clears the list. The two ends are kept there
    // for PrepareShape's finite check.
    ReplaceShape(PhysicsShapeKind::Edge, edge, 2);
    m_points.push_back(b2Vec2(x1, y1));
    m_points.push_back(b2Vec2(x2, y2));
}

void CPhysicsFixture::SetPolygonShape() { ReplaceShape(PhysicsShapeKind::Polygon, new b2PolygonShape(), 8); }

void CPhysicsFixture::SetChainShape(bool closed)
{
    loop = closed;
    ReplaceShape(PhysicsShapeKind::Chain, new b2ChainShape(), 8);
}

bool CPhysicsFixture::AddPoint(float x, float y)
{
    if (m_kind == PhysicsShapeKind::Polygon && m_capacity > 0) {
        if (m_points.size() >= 8) return false;
        m_points.push_back(b2Vec2(x, y));
        // The new point stays in the list even when this is false; the result speaks of the whole
        // outline so far.
        return CheckConvex();
    }
    if (m_kind == PhysicsShapeKind::Chain) {
        if (static_cast<int32_t>(m_points.size()) >= m_capacity) {
            // Grows by half: the first eight points fit, the ninth raises 8 to 12, the thirteenth
            // 12 to 18. Starting from 8 matters, since 1 * 3 / 2 is still 1.
            m_capacity = static_cast<int32_t>(m_points.size()) * 3 / 2;
            m_points.reserve(static_cast<size_t>(m_capacity));
        }
        m_points.push_back(b2Vec2(x, y));
        return true;
    }
    // Circles, edges and boxes (a box has no point array) take no points.
    return false;
}

// Tests each directed edge against the remaining points by the sign of a cross product. For (0,0),
// (1,0), (1,1) the first edge gives c = 1 and passes; in the order (0,0), (1,1), (1,0) it gives -1
// and the polygon is reported. With y pointing down, the accepted order is clockwise on screen.
bool CPhysicsFixture::CheckConvex()
{
    const size_t n = m_points.size();
    if (n <= 2) return true;
    for (size_t i = 0; i < n; ++i) {
        const size_t k = (i + 1) % n;
        const b2Vec2 e = m_points[k] - m_points[i];
        for (size_t j = 0; j < n; ++j) {
            if (j == i || j == k) continue;
            const float c = (m_points[j].y - m_points[i].y) * e.x - (m_points[j].x - m_points[i].x) * e.y;
            if (c <= -0.00001f) {
                VM_ScriptError(kPhysicsConcave, id);
                return false;
            }
        }
    }
    return true;
}

bool Physics_PolygonFitsFloat(const b2Vec2* v, int32_t m)
{
    // Box2D works a polygon out in float: its edge normals (the squared
    // lengths), the centroid and area (a fan of triangles from the first
    // corner, the first of them degenerate: an infinite side gives 0 x
    // infinity there) and the mass (the same fan). Repeated here in double,
    // every value the float steps make must lie well inside the float range,
    // so none of them overflows to an infinity or a NaN there.
    constexpr double kRoom = 3.4028234663852886e38 / 4.0;
    // Both comparisons are false for a NaN, so it fails here along with the infinities.
    auto fits = [](double x) { return x > -kRoom && x < kRoom; };
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2& a = v[i];
        const b2Vec2& b = v[i + 1 < m ? i + 1 : 0];
        const double ex = static_cast<double>(b.x) - a.x, ey = static_cast<double>(b.y) - a.y;
        if (!fits(ex * ex + ey * ey)) return Physics_Refuse("b2IsValid(edge.LengthSquared())");
    }
    const double sx = v[0].x, sy = v[0].y;
    double area = 0.0, cx = 0.0, cy = 0.0;
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2& next = v[i + 1 < m ? i + 1 : 0];
        const double e1x = v[i].x - sx, e1y = v[i].y - sy;
        const double e2x = next.x - sx, e2y = next.y - sy;
        const double d = e1x * e2y - e1y * e2x;
        area += 0.5 * d;
        // A triangle's centroid, relative to the first corner, is a third of e1 + e2, weighted
        // here by its area. The unit square from (0,0) adds 1/3 and then 1/6 to cx, and with area
        // 1 the centre comes out at 0.5.
        cx += 0.5 * d / 3.0 * (e1x + e2x);
        cy += 0.5 * d / 3.0 * (e1y + e2y);
        if (!fits(e1x) || !fits(e1y) || !fits(e2x) || !fits(e2y) || !fits(e1x * e2y) || !fits(e1y * e2x) ||
            !fits(area) || !fits(cx) || !fits(cy))
            return Physics_Refuse("area > b2_epsilon");
    }
    // Negated so that a NaN is refused as well. Corners running the other way give a negative area
    // and stop here, and the divisions below have a positive divisor.
    if (!(static_cast<float>(area) > b2_epsilon)) return Physics_Refuse("area > b2_epsilon");
    return fits(cx / area + sx) && fits(cy / area + sy) ? true : Physics_Refuse("b2IsValid(m_centroid)");
}

bool Physics_PolygonAcceptable(const b2Vec2* points, int32_t count)
{
    // The steps of b2PolygonShape::Set that end in an assertion: welding of
    // near points, the gift-wrapped hull, the edges and the centroid's area.
    if (count < 3) return Physics_Refuse("3 <= count && count <= b2_maxPolygonVertices");
    const int32_t n = count < b2_maxPolygonVertices ? count : b2_maxPolygonVertices;
    b2Vec2 ps[b2_maxPolygonVertices];
    int32_t unique = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!Physics_Finite(points[i])) return Physics_Refuse("v.IsValid()");
        bool keep = true;
        for (int32_t j = 0; j < unique; ++j) {
            if (b2DistanceSquared(points[i], ps[j]) < (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop)) {
                keep = false;
                break;
            }
        }
        if (keep) ps[unique++] = points[i];
    }
    if (unique < 3) return Physics_Refuse("false");
    int32_t i0 = 0;
    for (int32_t i = 1; i < unique; ++i) {
        // The rightmost point, with the lowest y on a tie, is surely a hull corner, so the wrap
        // can start there and recognise its end.
        if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
    }
    int32_t hull[b2_maxPolygonVertices];
    int32_t m = 0;
    int32_t ih = i0;
    for (;;) {
        if (m >= b2_maxPolygonVertices) return Physics_Refuse("false");
        hull[m] = ih;
        int32_t ie = 0;
        for (int32_t j = 1; j < unique; ++j) {
            if (ie == ih) {
                ie = j;
                continue;
            }
            const b2Vec2 r = ps[ie] - ps[hull[m]];
            const b2Vec2 v = ps[j] - ps[hull[m]];
            const float c = Cross(r, v);
            // A negative cross product means j lies clockwise of the candidate, so the hull comes
            // out counter-clockwise. From (1,0) with candidate (0,0), the point (1,1) gives -1 and
            // takes over. On a line the farther point wins.
            if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared())) ie = j;
        }
        ++m;
        ih = ie;
        if (ie == i0) break;
    }
    if (m < 3) return Physics_Refuse("false");
    b2Vec2 v[b2_maxPolygonVertices];
    for (int32_t i = 0; i < m; ++i) v[i] = ps[hull[i]];
    for (int32_t i = 0; i < m; ++i) {
        const b2Vec2 edge = v[i + 1 < m ? i + 1 : 0] - v[i];
        if (edge.LengthSquared() <= b2_epsilon * b2_epsilon)
            return Physics_Refuse("edge.LengthSquared() > b2_epsilon * b2_epsilon");
    }
    return Physics_PolygonFitsFloat(v, m);
}

bool CPhysicsFixture::PrepareShape(CInstance* instance)
{
    if (!Physics_Finite(def.density) || def.density < 0.0f)
        return Physics_Refuse("b2IsValid(density) && density >= 0.0f");
    if (!Physics_Finite(def.friction) || !Physics_Finite(def.restitution))
        return Physics_Refuse("b2IsValid(friction) && b2IsValid(restitution)");
    switch (m_kind) {
    case PhysicsShapeKind::Circle: {
        const auto* c = static_cast<const b2CircleShape*>(m_shape.get());
        if (!Physics_Finite(c->m_radius) || c->m_radius < 0.0f) return Physics_Refuse("m_radius >= 0.0f");
        return true;
    }
    case PhysicsShapeKind::Box: {
        // The box keeps SetAsBox's vertex order: negative sizes turn it
        // inside out, which the mass computation refuses.
        const auto* p = static_cast<const b2PolygonShape*>(m_shape.get());
        // Corner 2 of SetAsBox is (halfWidth, halfHeight), so the sizes can be read back from it.
        // Halves of 0.5 and 0.25 give an area of 4 * 0.5 * 0.25 = 0.5.
        const b2Vec2 h = p->m_vertices[2];
        if (!Physics_Finite(h) || !(h.x > 0.0f && h.y > 0.0f && 4.0f * h.x * h.y > b2_epsilon))
            return Physics_Refuse("area > b2_epsilon");
        return Physics_PolygonFitsFloat(p->m_vertices, p->m_count);
    }
    case PhysicsShapeKind::Edge:
        if (!Physics_Finite(m_points[0]) || !Physics_Finite(m_points[1])) return Physics_Refuse("v.IsValid()");
        return true;
    case PhysicsShapeKind::Polygon: {
        if (m_points.size() <= 2) {
            char text[512];
            snprintf(text, sizeof text, kPhysicsTooFewVertices,
                     Object_GetName(instance ? instance->object_index : -1));
            Error_ReportRuntime(text, true);
            return false;
        }
        if (!Physics_PolygonAcceptable(m_points.data(), PointCount())) return false;
        static_cast<b2PolygonShape*>(m_shape.get())->Set(m_points.data(), PointCount());
        return true;
    }
    case PhysicsShapeKind::Chain: {
        const int32_t n = PointCount();
        if (n < (loop ? 3 : 2)) return Physics_Refuse(loop ? "count >= 3" : "count >= 2");
        for (int32_t i = 0; i < n; ++i) {
            if (!Physics_Finite(m_points[static_cast<size_t>(i)])) return Physics_Refuse("v.IsValid()");
            const int32_t k = i + 1 < n ? i + 1 : 0;
            // An open chain has no segment from its last point back to the first.
            if (k == 0 && !loop) break;
            if (b2DistanceSquared(m_points[static_cast<size_t>(i)], m_points[static_cast<size_t>(k)]) <=
                b2_linearSlop * b2_linearSlop)
                return Physics_Refuse("b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
        }
        auto* chain = static_cast<b2ChainShape*>(m_shape.get());
        // CreateLoop and CreateChain expect an empty shape, so a fixture bound a second time must
        // drop its earlier vertices.
        chain->Clear();
        if (loop) {
            chain->CreateLoop(m_points.data(), n);
        } else {
            const b2Vec2 first = m_points[0];
            const b2Vec2 last = m_points[static_cast<size_t>(n - 1)];
            // For (0,0), (1,0), (2,0) the ghosts are (-1,0) and (3,0).
            const b2Vec2 before = first - (m_points[1] - first);
            const b2Vec2 after = last + (last - m_points[static_cast<size_t>(n - 2)]);
            chain->CreateChain(m_points.data(), n, before, after);
        }
        return true;
    }
    case PhysicsShapeKind::None:
        return true;
    }
    return true;
}

CPhysicsFixture* PhysicsFixture_Create()
{
    const int32_t id = ++g_fixtureCounter;
    auto fixture = std::make_unique<CPhysicsFixture>(id);
    // Taken before the move empties fixture. The object itself stays put on the heap, so the
    // pointer survives a rehash of the map.
    CPhysicsFixture* raw = fixture.get();
    Fixtures()[id] = std::move(fixture);
    return raw;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id)
{
    auto it = Fixtures().find(id);
    return it == Fixtures().end() ? nullptr : it->second.get();
}

bool PhysicsFixture_Delete(int32_t id) { return Fixtures().erase(id) > 0; }

void PhysicsFixture_ClearAll() { Fixtures().clear(); }

int32_t PhysicsFixture_LastId() { return g_fixtureCounter; }
