// The motion, collision, distance, path, motion-planning and geometry
// built-ins of the game family: their rows are here, and InitGameFunctions
// registers them at their places among the instance and room built-ins.
//
// Each acts on the calling instance (self) unless its note says otherwise
// and does nothing (leaving the result untouched, or giving its default)
// without one. Arguments are read with the typed readers (Code_Args.h); a
// call with fewer arguments than a built-in reads sees undefined for the
// missing ones, which the readers report. Tests give 1 or 0, instance
// searches an id or noone (-4); "no result" leaves the result untouched.
//
// Built-ins that test self at another position (place_free, place_empty,
// place_meeting, the trials of move_random) put self back exactly as it
// was: position, bounding box and its dirty flag.
//
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// The three groups of rows in the game family's order: move_random ...
// collision_line, position_empty ... position_change, point_in_rectangle ...
// rectangle_in_circle.
void Motion_RegisterMoves();
void Motion_RegisterPositions();
void Motion_RegisterPointTests();

// ---- typed cores, shared with compiled code's direct entries ------------------------------------

// motion_set: direction, then speed.
void Motion_Set(CInstance* self, float direction, float speed);
// position_meeting: -1 and -2 name self and other when those exist; with
// the instance tree chosen for the target the point is taken as whole
// numbers (truncated toward zero), a scan tests it as it is. False for an
// object that does not exist.
bool Collision_PositionMeeting(CInstance* self, CInstance* other, float x, float y,
                               int32_t target);

// move_random's search: at most `attempts` random positions inside the room
// (those that keep the bounding box inside it when self has a sprite or a
// mask), each snapped down to the grid, the first free one taken. An empty
// range gives its single position.
void Motion_MoveRandom(CInstance* self, int32_t hsnap, int32_t vsnap, int attempts);

// ---- the built-ins ------------------------------------------------------------------------------

// Each has the built-in signature (result, self, other, argc, args).
using MotionBuiltin = void(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

// Placement tests and random placement.
MotionBuiltin F_MoveRandom;   // move_random(hsnap, vsnap)
MotionBuiltin F_PlaceFree;    // place_free(x, y)
MotionBuiltin F_PlaceEmpty;   // place_empty(x, y)
MotionBuiltin F_PlaceMeeting; // place_meeting(x, y, target)
MotionBuiltin F_PlaceSnapped; // place_snapped(hsnap, vsnap)

// Moving.
MotionBuiltin F_MoveSnap;          // move_snap(hsnap, vsnap)
MotionBuiltin F_MoveTowardsPoint;  // move_towards_point(x, y, speed)
MotionBuiltin F_MoveContact;       // move_contact(direction)
MotionBuiltin F_MoveContactSolid;  // move_contact_solid(direction, maximum)
MotionBuiltin F_MoveContactAll;    // move_contact_all(direction, maximum)
MotionBuiltin F_MoveOutsideSolid;  // move_outside_solid(direction, maximum)
MotionBuiltin F_MoveOutsideAll;    // move_outside_all(direction, maximum)
MotionBuiltin F_MoveBounceSolid;   // move_bounce_solid(advanced), also move_bounce
MotionBuiltin F_MoveBounceAll;     // move_bounce_all(advanced)
MotionBuiltin F_MoveWrap;          // move_wrap(horizontal, vertical, margin)
MotionBuiltin F_MotionSet;         // motion_set(direction, speed)
MotionBuiltin F_MotionAdd;         // motion_add(direction, speed)

// Distances.
MotionBuiltin F_DistanceToPoint;   // distance_to_point(x, y)
MotionBuiltin F_DistanceToObject;  // distance_to_object(target)

// Paths.
MotionBuiltin F_PathStart;  // path_start(path, speed, end action, absolute)
MotionBuiltin F_PathEnd;    // path_end()

// Motion planning (Motion_PlanningServices.h).
MotionBuiltin F_MpLinearStep;           // mp_linear_step(x, y, step, check all)
MotionBuiltin F_MpLinearPath;           // mp_linear_path(path, x, y, step, check all)
MotionBuiltin F_MpLinearStepObject;     // mp_linear_step_object(x, y, step, object)
MotionBuiltin F_MpLinearPathObject;     // mp_linear_path_object(path, x, y, step, object)
MotionBuiltin F_MpPotentialSettings;    // mp_potential_settings(max rot, rot step, ahead, on spot)
MotionBuiltin F_MpPotentialStep;        // mp_potential_step(x, y, step, check all)
MotionBuiltin F_MpPotentialPath;        // mp_potential_path(path, x, y, step, factor, check all)
MotionBuiltin F_MpPotentialStepObject;  // mp_potential_step_object(x, y, step, object)
MotionBuiltin F_MpPotentialPathObject;  // mp_potential_path_object(path, x, y, step, factor, object)
MotionBuiltin F_MpGridCreate;           // mp_grid_create(left, top, hcells, vcells, cellw, cellh)
MotionBuiltin F_MpGridDestroy;          // mp_grid_destroy(grid)
MotionBuiltin F_MpGridClearAll;         // mp_grid_clear_all(grid)
MotionBuiltin F_MpGridClearCell;        // mp_grid_clear_cell(grid, cx, cy)
MotionBuiltin F_MpGridClearRectangle;   // mp_grid_clear_rectangle(grid, x1, y1, x2, y2)
MotionBuiltin F_MpGridAddCell;          // mp_grid_add_cell(grid, cx, cy)
MotionBuiltin F_MpGridGetCell;          // mp_grid_get_cell(grid, cx, cy)
MotionBuiltin F_MpGridAddRectangle;     // mp_grid_add_rectangle(grid, x1, y1, x2, y2)
MotionBuiltin F_MpGridAddInstances;     // mp_grid_add_instances(grid, target, precise)
MotionBuiltin F_MpGridPath;             // mp_grid_path(grid, path, xs, ys, xg, yg, diagonal)
MotionBuiltin F_MpGridDraw;             // mp_grid_draw(grid)
MotionBuiltin F_MpGridToDsGrid;         // mp_grid_to_ds_grid(grid, ds grid)

// Shape queries over a target: an id or noone.
MotionBuiltin F_CollisionPoint;      // collision_point(x, y, target, precise, notme)
MotionBuiltin F_CollisionRectangle;  // collision_rectangle(x1, y1, x2, y2, target, precise, notme)
MotionBuiltin F_CollisionCircle;     // collision_circle(x, y, r, target, precise, notme)
MotionBuiltin F_CollisionEllipse;    // collision_ellipse(x1, y1, x2, y2, target, precise, notme)
MotionBuiltin F_CollisionLine;       // collision_line(x1, y1, x2, y2, target, precise, notme)

// Point queries over the room.
MotionBuiltin F_PositionEmpty;    // position_empty(x, y)
MotionBuiltin F_PositionMeeting;  // position_meeting(x, y, target): a bool
MotionBuiltin F_PositionDestroy;  // position_destroy(x, y)
MotionBuiltin F_PositionChange;   // position_change(x, y, object, perform events)

// Pure geometry, in single precision.
MotionBuiltin F_PointInRectangle;      // (px, py, x1, y1, x2, y2)
MotionBuiltin F_PointInTriangle;       // (px, py, x1, y1, x2, y2, x3, y3)
MotionBuiltin F_PointInCircle;         // (px, py, cx, cy, radius)
MotionBuiltin F_RectangleInRectangle;  // (sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2): 0, 1 or 2
MotionBuiltin F_RectangleInTriangle;   // (x1, y1, x2, y2, tx1, ty1, tx2, ty2, tx3, ty3)
MotionBuiltin F_RectangleInCircle;     // (x1, y1, x2, y2, cx, cy, radius)
