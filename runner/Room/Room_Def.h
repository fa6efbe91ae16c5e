// Room definitions: the room table read from the archive's "ROOM" chunk, the
// room names, the room order of the archive header, the lookups by index
// and name, and the definitions made at run time (room_add, room_assign,
// room_duplicate).
//
// The "ROOM" chunk is a list of room records (Room_Run.h gives their form);
// an empty slot keeps its index with no room. A definition keeps pointers
// into the archive (its record, the placed-instance and tile records, layer
// names and tilemap cells), so the archive must outlive the definitions:
// Room_FreeAll runs before the archive is freed. Loading rewrites the
// creation-code field of every placed instance in place into the position
// of its code unit on the code list (Code_Add); the loader works on a private
// copy of the archive made for each run.
//
// Every record count and offset is checked before it is read: the chunk's
// check refuses an archive whose room records, lists or layer data leave the
// chunk, and the reader resolves every offset through Archive_Pointer. A
// record with more than 8 background or view records reads the first 8.
//
// Main thread only.
#pragma once

#include <cstdint>

class ArchiveCheck;
class CRoom;
struct ChunkReader;

// Empties the room table, the names and the order, and puts the
// display-scaling state back to its start values. The chunk dispatch calls
// it before the chunks are read.
void Room_Init();
// The "ROOM" chunk reader: always true.
bool Room_Load(uint8_t* body, uint32_t length, uint8_t* base);
// The chunk's structure check (archive validation).
bool Room_CheckChunk(ArchiveCheck& check);
// The reader, its check and Room_Init as the loader registers them.
ChunkReader Room_ChunkReader();
// Hands the reader to the game loader (RunnerGame_AddChunkReader), which
// registers it with its own.
void Room_InstallChunkReader();
// The room order from the archive header body: the header's version byte
// (its second byte) places the count and the indices; what does not lie
// inside the body is not read (the order stays empty).
void Room_LoadOrder(const uint8_t* header, uint32_t length);
// The room step of game preparation: nothing to do.
bool Room_Prepare();

int32_t Room_Count();
bool Room_Exists(int32_t index);
// The definition, null out of range or for an empty slot.
CRoom* Room_FindByIndex(int32_t index);
// "<undefined>" out of range or for an empty slot.
const char* Room_GetName(int32_t index);
// The lowest index of a room with exactly this name (case-sensitive); -1.
int32_t Room_FindByName(const char* name);

// The room order: its length and entries.
int32_t Room_OrderCount();
int32_t Room_OrderEntry(int32_t position);
// The first and last entry; -1 when the order is empty.
int32_t Room_First();
int32_t Room_Last();
// The entry after the last occurrence of the room, or before its first
// occurrence (searched from position 1); -1 at the ends, for a room not in
// the order, or with fewer than 2 entries.
int32_t Room_Next(int32_t index);
int32_t Room_Previous(int32_t index);

// room_add: a new empty room with a private definition at the table's end,
// named "__newroom<index>"; not in the room order. Returns its index.
int32_t Room_Add();
// room_assign: the slot of index gets a new room built from source (with its
// instances); its name stays. False when either slot is out of range or empty.
bool Room_Assign(int32_t index, int32_t source);
// room_duplicate: a new room at the table's end with a private copy of the
// source's placed instances and tiles, named "__newroom<index>"; -1 when the
// source is out of range or empty.
int32_t Room_Duplicate(int32_t source);

// Shutdown: no current room; every definition, name and the order freed;
// the step counter 0.
void Room_FreeAll();

// The display-scaling state that the draw pass and the GUI-size built-ins
// keep; Room_Init puts it back to these start values.
struct RoomDisplayScaling {
    float roomToWindowX = 1.0f;
    float roomToWindowY = 1.0f;
    int32_t guiWidth = -1;  // -1: not set
    int32_t guiHeight = -1;
    bool guiMaximise = false;
    double guiOffsetX = 2147483648.0;  // not set
    double guiOffsetY = 2147483648.0;
    float guiScaleX = 1.0f;
    float guiScaleY = 1.0f;
    bool guiApply = false;
};
RoomDisplayScaling& Room_DisplayScaling();
