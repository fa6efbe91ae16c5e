// Fixtures in the script's sense: a reusable description of one shape with
// its material and the body settings that travel with it, kept by id (from 1,
// never reused) in one program-wide map. Binding copies the Box2D fixture
// definition into a body, so a fixture can change or go afterwards without
// touching bodies made from it. All sizes are metres.
//
// Chains: Box2D 2.4 chains are one-sided (a body passes through from the
// back side). An open chain gets ghost vertices continuing its first and last
// segments, so its ends collide like the middle.
//
// Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

class CInstance;

inline constexpr const char kPhysicsConcave[] =
    "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise";
inline constexpr const char kPhysicsTooFewVertices[] = "Too few vertices in polygon shape fixture for %s";

enum class PhysicsShapeKind : int32_t { None, Circle, Box, Edge, Polygon, Chain };

class CPhysicsFixture {
public:
    explicit CPhysicsFixture(int32_t id);

    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    // True when the point was taken (polygons: and the points are convex).
    bool AddPoint(float x, float y);
    bool CheckConvex();
    // Turns the points into the shape before a binding. False when nothing
    // may be made of it (too few vertices, a hull Box2D would refuse, values
    // it cannot use): the failure is reported.
    bool PrepareShape(CInstance* instance);

    PhysicsShapeKind Kind() const { return m_kind; }
    int32_t PointCount() const { return static_cast<int32_t>(m_points.size()); }
    int32_t PointCapacity() const { return m_capacity; }
    const b2Vec2* Points() const { return m_points.data(); }

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    bool kinematic = false;
    bool loop = false;
    int32_t id = 0;
    b2FixtureDef def;

private:
    void ReplaceShape(PhysicsShapeKind kind, b2Shape* shape, int32_t capacity);
    std::unique_ptr<b2Shape> m_shape;
    PhysicsShapeKind m_kind = PhysicsShapeKind::None;
    std::vector<b2Vec2> m_points;
    int32_t m_capacity = 0;  // 0: no point array
};

CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
void PhysicsFixture_ClearAll();
// The ids handed out so far (the counter).
int32_t PhysicsFixture_LastId();

// Whether Box2D's polygon set-up takes the points (at most 8 are used): at
// least three distinct points spanning an area, no edge too short.
bool Physics_PolygonAcceptable(const b2Vec2* points, int32_t count);
// Whether the convex polygon (its m corners in Box2D's order) is one whose
// edges, area and centroid Box2D's float steps can work out: the checks in
// double, reported (Physics_Refuse) when false.
bool Physics_PolygonFitsFloat(const b2Vec2* corners, int32_t m);
