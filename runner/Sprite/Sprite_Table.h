// The sprite table: every sprite by the index scripts and instances hold,
// the table's names, the map from name to index, and the operations that
// add, replace, duplicate, assign and delete sprites, including sprites
// loaded from image files and, asynchronously, from http and https URLs.
//
// Slots are never removed: a deleted sprite leaves an empty slot, and
// sprites made at run time are appended after the archive's and named
// "__newsprite<index>", so their indices stay stable.
//
// The name map is an open-addressing hash map with Robin Hood probing,
// keyed by MurmurHash3 (seed 0) of the name's bytes masked to 31 bits; it
// starts at 128 slots and doubles once more than 80 % are used. Look-ups
// compare the text, so two names with the same hash never answer for each
// other, and inserting a name that is present replaces its index.
//
// Files are looked for in the bundle first, then in the save area
// (Asset_Files.h). A URL add answers the new (empty) index at once; the
// download runs on an HTTP worker and is decoded on the main thread in the
// asynchronous stage, which then delivers Other event 60 with the map
// {"filename", "id", "http_status", "status"}.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class ArchiveCheck;
class CSprite;
struct ChunkReader;

// MurmurHash3 x86_32.
uint32_t Hash_Murmur3(const void* bytes, size_t length, uint32_t seed);

class SpriteNameMap {
public:
    SpriteNameMap();
    ~SpriteNameMap();
    SpriteNameMap(const SpriteNameMap&) = delete;
    SpriteNameMap& operator=(const SpriteNameMap&) = delete;

    // The name stays the caller's text and must outlive its entry.
    void Insert(const char* name, int32_t index);
    // The index of the name, -1 when absent.
    int32_t Find(const char* name) const;
    // Removes the name; false when absent.
    bool Delete(const char* name);
    // Every entry dropped; the capacity stays.
    void Clear();

    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }

    static uint32_t HashOf(const char* name);

private:
    struct Slot {
        const char* name;
        int32_t index;
        uint32_t hash;  // 0: empty
    };
    int32_t Distance(int32_t slot, uint32_t hash) const;
    int32_t FindSlot(const char* name) const;
    void Grow();
    void Place(Slot entry);

    Slot* m_slots = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_threshold = 0;
};

// ---- the table ------------------------------------------------------------------------

// The "SPRT" reader, its check and the reset (Sprite_Clear).
bool Sprite_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool Sprite_CheckChunk(ArchiveCheck& check);
ChunkReader Sprite_ChunkReader();

CSprite* Sprite_Get(int32_t index);
bool Sprite_Exists(int32_t index);
const char* Sprite_GetName(int32_t index);
int32_t Sprite_GetCount();
int32_t Sprite_Find(const char* name);
const SpriteNameMap& Sprite_NameMap();

// Every sprite and name deleted, no slots, the name map emptied (its
// capacity stays).
void Sprite_Clear();
// After the device exists: textures and entries of sprites owning images.
void Sprite_InitTextures();
// Game end: names, textures and sprites freed.
void Sprite_FreeAll();

// From a file or URL; the new index or -1 (a failed add leaves no slot and
// no name behind).
int32_t Sprite_Add(const char* name, int32_t frameCount, bool precise, bool transparent, bool smooth,
                   bool preload, int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_AddAlpha(const char* name, int32_t frameCount, bool precise, bool preload, int32_t xOrigin,
                        int32_t yOrigin);
// A new empty sprite "__newsprite<index>"; its index.
int32_t Sprite_CreateEmpty();
bool Sprite_Replace(int32_t index, const char* name, int32_t frameCount, bool precise, bool transparent,
                    bool smooth, bool preload, int32_t xOrigin, int32_t yOrigin);
bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frameCount, bool precise, bool preload,
                         int32_t xOrigin, int32_t yOrigin);
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t destination, int32_t source);
bool Sprite_Delete(int32_t index);
