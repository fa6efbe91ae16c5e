// The rooms of a saved running game: every run room of the persistent room
// store (the current one and the stored persistent ones) with its settings,
// legacy backgrounds, views and tiles, its layers and their background,
// tilemap, sprite and tile elements, and its active and deactivated
// instances; and the room extras that follow the virtual keys: layer and
// element names, sprite elements' image indices and the two view-clear
// flags, which the rooms section has no place for; and the instance
// properties that follow the extras: the named property lists instances made
// for themselves outside the script object runtime, which their records
// have no place for.
//
// Loading is checked before it is applied: Room_CheckSaved reads the whole
// section (every count bounded by the bytes left and a cap, the current room
// a present slot, tilemap sizes computed in 64 bits under the cell cap,
// texts ending inside the buffer, instance records whole) and changes
// nothing; Room_ApplySaved then replaces every run room. Loaded layers keep
// their ids, loaded elements get new ones, instance elements are made again
// from the instances' layer ids, particle-system elements are not saved. No
// event runs: the rooms and instances simply take the saved values.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CInstance;
class IBuffer;

// The rooms section: slot count, the instance and tile id counters, then
// per slot a present flag and the room record. A room with a physics world
// raises the fatal "ERROR: game_save unavailable for rooms using physics"
// and is written all the same.
void Room_WriteSaved(IBuffer* buffer);

// What a checked rooms section holds, for the extras that refer to it: per
// present slot in index order its layers, per layer its saved elements by
// kind.
struct SavedLayerShape {
    int32_t backgrounds = 0;
    int32_t tilemaps = 0;
    int32_t sprites = 0;
    int32_t tiles = 0;
};
struct SavedRoomsShape {
    std::vector<int32_t> layersPerRoom;
    std::vector<SavedLayerShape> layers;
    int32_t instances = 0;  // instance records, all rooms and both lists
};

// Checks the rooms section at the buffer's position for a game whose
// current room is currentRoom: true (the position past it, the shape
// filled) when Room_ApplySaved would take it; false with the position as
// it was.
bool Room_CheckSaved(IBuffer* buffer, int32_t currentRoom, SavedRoomsShape* shape);
// Applies a checked section: every run room freed without events, the
// store rebuilt from the saved slots, the saved current room made current
// with its instances in the id table, on their layers and in the collision
// structures, and the drawing area fitted to it.
void Room_ApplySaved(IBuffer* buffer, int32_t currentRoom);

// The extras' body, written in the order of the rooms section.
void Room_WriteSavedExtras(IBuffer* buffer);
// Checks a body of byteCount bytes against the shape of the rooms section.
bool Room_CheckSavedExtras(IBuffer* buffer, const SavedRoomsShape& shape, int32_t byteCount);
// Applies a checked body to the rooms the last Room_ApplySaved made.
void Room_ApplySavedExtras(IBuffer* buffer);
// The element names loads made, and what the last load made, forgotten
// (Room_FreeAll, once no element is left to name); and how many are kept.
void Room_FreeSavedNames();
size_t Room_SavedNameCount();

// Visits the instances in the order their records are written: per present
// slot of the store its active list, then its deactivated list.
void Room_ForEachSavedInstance(const std::function<void(CInstance*)>& visit);
// The instances the last Room_ApplySaved made, in record order.
const std::vector<CInstance*>& Room_LoadedInstances();

// The instance properties' body (Room_SaveProperties.cpp): s32 entry count,
// then per entry, in record order, the s32 number of the instance's record
// (counted over the whole rooms section from 0), the s32 count of its
// properties and per property its key (a name, or a variable id) and its
// value, both in the serialised value form. Entries come in the chains'
// saved order, so a load gives back the list's iteration order.
//
// Whether any instance has properties its record does not hold (the body
// is written only then).
bool Room_HasSavedProperties();
void Room_WriteSavedProperties(IBuffer* buffer);
// Checks a body of byteCount bytes against the shape of the rooms section:
// record numbers rising and inside it, keys names or variable ids.
bool Room_CheckSavedProperties(IBuffer* buffer, const SavedRoomsShape& shape, int32_t byteCount);
// Applies a checked body to the instances the last Room_ApplySaved made.
void Room_ApplySavedProperties(IBuffer* buffer);
