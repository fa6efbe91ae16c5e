// Saving and loading a running game: game_save, game_save_buffer, game_load
// and game_load_buffer, and the step's load stage.
//
// A saved game is one stream of sections, in order: the header of runner
// globals (format tag 851, room, room-change request, score, lives, health,
// captions, cursor, step counter, draw flag), the global variables, the
// cameras, the rooms (Room/Room_Save.h), the virtual keys, then the room
// extras (s32 852, s32 byte count, the body; a stream without them loads
// without names), and, only when some instance has named properties its
// record has no place for, the instance properties (s32 853, s32 byte
// count, the body; a stream without them loads with no such properties),
// and, only when the global scope holds variables or named properties the
// globals record has no place for, the global properties (s32 854, s32 byte
// count, the body of Variable/Variable_Global.h; a stream without them
// leaves such globals as they are).
// A save happens at once. A load is queued and
// applied at the start of the next step; at most one game_load waits (a
// second prints "WARNING: Load game being ignored due to load game already
// queued\n"), a game_load_buffer replaces a queued buffer.
//
// A load is all or nothing: every section is read and checked before any of
// them is applied. A damaged stream prints "WARNING: Game load failed, %s
// section damaged\n" (header, globals, cameras, rooms or virtual keys) and
// leaves the game, and the buffer's position, as they were. A load runs no
// Room End, Room Start or Create event.
//
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t kSaveGameTag = 851;
constexpr int32_t kSaveGameExtrasTag = 852;
constexpr int32_t kSaveGamePropertiesTag = 853;
constexpr int32_t kSaveGameGlobalPropertiesTag = 854;
// The size game_save's buffer starts with.
constexpr int32_t kSaveGameBufferSize = 131072;

// Writes every section at the buffer's position.
void Game_WriteSaved(IBuffer* buffer);

// game_save: the sections written as a whole file of the save area (names go
// through the save area's resolver; a refused name writes nothing).
void Game_Save(const char* fileName);
// game_save_buffer: false when the index names no buffer.
bool Game_SaveBuffer(int32_t buffer);
// game_load: the file (save area first, then the bundle) read into a new
// buffer and queued; the buffer is deleted once the load is applied.
void Game_Load(const char* fileName);
// game_load_buffer: true when queued. Reading starts at the buffer's
// position when the load is applied.
bool Game_LoadFromBuffer(int32_t buffer);
// The load stage: applies a queued load; false when nothing was queued or
// the stream was damaged.
bool Game_ProcessPendingLoad();
// Applies the sections at the buffer's position now (the load stage's work).
bool Game_LoadSaved(IBuffer* buffer);

// Whether a load is queued.
bool Game_LoadPending();
// Forgets a queued load and deletes game_load's buffer (shutdown, tests).
void SaveGame_Reset();
// Installs the built-ins' services and the main loop's load stage.
void SaveGame_Install();

// What the built-ins game_save, game_save_buffer, game_load and
// game_load_buffer call: SaveGame_Install fills it with the functions above.
// Each member left null does nothing.
struct GameSaveServices {
    // Game_Save and Game_SaveBuffer: the running game into a file of the
    // save area or into a buffer.
    void (*save)(const char* fileName) = nullptr;
    void (*saveBuffer)(int32_t buffer) = nullptr;
    // Game_Load and Game_LoadFromBuffer: queue a load for the next step.
    void (*load)(const char* fileName) = nullptr;
    void (*loadBuffer)(int32_t buffer) = nullptr;
};
void Game_SetSaveServices(const GameSaveServices& services);
const GameSaveServices& Game_SaveServices();
