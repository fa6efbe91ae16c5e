// The command bodies behind the instance, motion, collision and room
// built-ins: creating, destroying, changing, finding, testing and moving
// instances, saving the screen, and the room-change requests.
//
// Targets of the finding commands: -3 (all) is the run room's active list,
// head to tail; 100000 and above one instance by id; 0 to 99999 an object
// and its descendants (the object's all-instances list, in order); any
// other value finds nothing (callers turn self and other into ids first).
// Only live instances are found: neither marked destroyed nor deactivated.
// "Not me" leaves the calling instance out (and an id target naming the
// caller finds nothing at once).
//
// Shape tests are the instances' own (Object_Collision.h); with the
// instance spatial tree on, the line, rectangle, placement and emptiness
// queries search the tree (Run_Collision.h) after bringing the dirty boxes
// up to date.
//
// Reports: a missing object or sprite goes through Error_ReportRuntime (not
// fatal); the room commands' reports are fatal and leave the quit request
// (-400). Every room command resets the room transition kind to 0.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Graphics/Graphics_Image.h"

class CInstance;

// One static message buffer: the text followed by n in decimal.
const char* Run_FormatMessageInt(const char* text, int32_t n);

// ---- creating, destroying and changing ------------------------------------------------

// A new instance of the object in the run room at (x, y) (at a depth, on a
// layer by id or by name), whose Create event has run; its created flag is
// set. Null when the object does not exist ("Creating instance for
// non-existing object: " with the index), when no room runs, or when the
// layer does not exist: by id "Specified layer does not exist" on the debug
// console, by name the runtime error
// "instance_create_layer :: specified layer \"<name>\" does not exist".
CInstance* Command_InstanceCreate(float x, float y, int32_t objectIndex);
CInstance* Command_InstanceCreateDepth(float x, float y, int32_t depth, int32_t objectIndex);
CInstance* Command_InstanceCreateLayer(float x, float y, int32_t layerId, int32_t objectIndex);
CInstance* Command_InstanceCreateLayerName(float x, float y, const char* layerName,
                                           int32_t objectIndex);

// Runs the Destroy and then the Clean Up event once and marks the instance
// destroyed (the room removes it later); nothing the second time.
void Command_InstanceDestroy(CInstance* instance);
// Destroys every room instance whose shape covers the point (precise).
void Command_PositionDestroy(float x, float y);
// Changes the instance's object: nothing for a missing object ("Asking to
// change into non-existing object: " with the index) or the same object.
// With events: Destroy and Clean Up first (unless the destroy events have
// already run), Create of the new object after.
void Command_ChangeInstance(CInstance* instance, int32_t objectIndex, bool performEvents);
// Command_ChangeInstance on every room instance whose shape covers the point.
void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents);
// instance_destroy over a target: with events each live instance as
// Command_InstanceDestroy; without, only its Clean Up event runs before it is
// marked destroyed (its destroy events are not marked as done).
void Command_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool performEvents);

// ---- finding and counting ----------------------------------------------------------------

// Live instances: all of the room; 1 or 0 for an id; for an object those of
// its all-instances list plus the pending object changes into exactly it.
int32_t Command_InstanceNumber(int32_t target);
// The live instance of an all or object target with the smallest (largest)
// squared distance from its position to (x, y); the first met wins ties. An
// id target gives none.
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
// The first live instance of the target whose shape covers the point (precise).
CInstance* Command_InstancePosition(float x, float y, int32_t target);
bool Command_PositionMeeting(float x, float y, int32_t target);
// The first live instance of the target that self would meet at (x, y)
// (precise); self is put back where it was.
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target);
bool Command_PlaceMeeting(CInstance* self, float x, float y, int32_t target);
// Whether self at (x, y) meets no instance at all (no solid instance).
bool Command_IsEmpty(CInstance* self, float x, float y);
bool Command_IsFree(CInstance* self, float x, float y);

// The first live instance of the target that meets the shape.
CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise,
                                  bool notMe);
// The ellipse inside the rectangle (x1, y1)-(x2, y2).
CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2,
                                    int32_t target, bool precise, bool notMe);
CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2,
                                 int32_t target, bool precise, bool notMe);
CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2,
                                      int32_t target, bool precise, bool notMe);

// position_meeting as compiled code calls it and as the built-in does: -1
// and -2 become the ids of self and other when those exist; with the tree
// chosen for the target the point (treeX, treeY) is searched in the tree,
// otherwise the target is scanned at (x, y). False for an object that does
// not exist.
bool Command_PositionMeetingTarget(CInstance* self, CInstance* other, float x, float y,
                                   int32_t treeX, int32_t treeY, int32_t target);

// ---- motion --------------------------------------------------------------------------------

// Unit steps in the direction (degrees) until the next step would collide;
// at most the distance rounded (halves away from zero), 1000 for 0 or less;
// all: with any instance, else with solid ones. Nothing when self already
// collides.
void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all);
// Unit steps while self collides, at most as many; whether self ends clear.
bool Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all);
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// Rounds x to a multiple of hsnap (when above 0) and y of vsnap.
void Command_MoveSnap(CInstance* self, float hsnap, float vsnap);
// Reverses or reflects the motion at an obstacle (solid ones, or all).
void Command_Bounce(CInstance* self, bool precise, bool all);
// Wraps a position that left the room in the direction of motion.
void Command_Wrap(CInstance* self, bool horizontal, bool vertical);
// Sets sprite_index, or reports "Setting instance to non-existing sprite: ".
void Command_SetSprite(CInstance* instance, int32_t sprite);

// ---- the screen ------------------------------------------------------------------------------

// The GPU read-back of the rendering back end: the back buffer at the
// window's size as a memory-manager block of *width x *height 32-bit pixels,
// rows from the top, in the order it gives in *order; null when nothing can
// be read. Without it no screen can be read.
using SnapshotReadFn = uint8_t* (*)(int32_t* width, int32_t* height, PixelOrder* order);
// Installs the read-back (null: none) and returns the previous one.
SnapshotReadFn Command_SetSnapshotRead(SnapshotReadFn fn);
// Writes the screen as a PNG file, the name resolved in the save area. A
// null or empty name reports "Trying to save screen to empty image file
// name."; false when nothing was written.
bool Command_Snapshot(const char* fileName);

// ---- rooms and the game --------------------------------------------------------------------------

// The room-change request becomes the room; a room that does not exist is
// reported as fatal ("Unexisting room number: ") and requests quit instead.
// Whether the room exists.
bool Command_RoomGoto(int32_t room);
bool Command_RoomRestart();
// The next (previous) room of the room order; from the last (first) room
// the fatal "Moving to next room after the last room." ("Moving to previous
// room before the first room.") and quit.
bool Command_RoomGotoNext();
bool Command_RoomGotoPrevious();
void Command_GameEnd();
void Command_GameRestart();
