/*
 * Keeps the runner's sprites in an indexed table, with a hash map beside it that turns a sprite's
 * name into its index. Sprites enter the table from the "SPRT" chunk, from an image or vector
 * file, from a download or as a copy, and Bind then records the slot's index and name in both the
 * sprite and the map. The map stores pointers to the table's name texts, so an entry has to leave
 * the map while its slot still has its name. Downloads reserve their slot first, and
 * SpriteAddCallback fills it once the data is there.
 */
#include "Sprite/Sprite_Table.h"

#include <cstring>
#include <strings.h>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Download.h"
#include "Asset/Asset_Files.h"
#include "Asset/Asset_Header.h"
#include "Asset/Asset_Resources.h"
#include "Asset/Asset_Table.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Main.h"

// ---- MurmurHash3 -------------------------------------------------------------------------

uint32_t Hash_Murmur3(const void* bytes, size_t length, uint32_t seed)
{
    const auto* data = static_cast<const uint8_t*>(bytes);
    constexpr uint32_t c1 = 0xCC9E2D51u;
    constexpr uint32_t c2 = 0x1B873593u;
    auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
    uint32_t h = seed;
    // Whole four-byte blocks are mixed first and the rest below: a length of 7 gives one block and
    // a tail of three bytes.
    const size_t blocks = length / 4;
    for (size_t i = 0; i < blocks; ++i) {
        uint32_t k;
        // memcpy lets a block start at an address that is not aligned for uint32_t. The bytes are
        // taken in the machine's own order.
        memcpy(&k, data + i * 4, 4);
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xE6546B64u;
    }
    const uint8_t* tail = data + blocks * 4;
    uint32_t k = 0;
    // The cases fall through on purpose, so a tail of three bytes gathers bytes 2, 1 and 0 into k
    // before the single mixing round. With no tail, h stays as it is.
    switch (length & 3) {
    case 3: k ^= static_cast<uint32_t>(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= static_cast<uint32_t>(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        break;
    default: break;
    }
    // The length goes in before the final mixing, so inputs that differ just by trailing zero
    // bytes do not start that mixing from the same value.
    h ^= static_cast<uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

// ---- the name map ------------------------------------------------------------------------

namespace {
// The capacity has to be a power of two, because m_mask = capacity - 1 serves as the modulo.
// Doubling in Grow keeps it so.
constexpr int32_t kNameMapStart = 128;
// The fraction is cut off: 128 slots give 102, 256 give 204.
int32_t ThresholdOf(int32_t capacity) { return static_cast<int32_t>(capacity * 0.8); }
}  // namespace

SpriteNameMap::SpriteNameMap()
{
    m_capacity = kNameMapStart;
    m_mask = m_capacity - 1;
    m_threshold = ThresholdOf(m_capacity);
    m_slots = static_cast<Slot*>(MEM_ALLOC(sizeof(Slot) * static_cast<size_t>(m_capacity)));
}

SpriteNameMap::~SpriteNameMap() { MEM_FREE(m_slots); }

// The top bit is dropped, which leaves a 31-bit hash. FindSlot and Insert must both get their hash
// here, or a stored name would not be found again.
uint32_t SpriteNameMap::HashOf(const char* name)
{
    // 0 marks an empty slot, so a name whose hash is 0 takes 1.
    const uint32_t h = Hash_Murmur3(name, strlen(name), 0) & 0x7FFFFFFFu;
    return h ? h : 1;
}

// How many steps a slot lies past the home slot of the hash, with wrap-around. Adding the capacity
// keeps the difference from going negative: with 128 slots, home 126 and slot 1 give (128 + 1 -
// 126) & 127 = 3.
int32_t SpriteNameMap::Distance(int32_t slot, uint32_t hash) const
{
    return (m_capacity + slot - static_cast<int32_t>(hash & static_cast<uint32_t>(m_mask))) & m_mask;
}

// Robin Hood insertion: the walk starts at the home slot and swaps the carried entry with one that
// is nearer to its own home. It compares no names, so the caller must have ruled out an existing
// entry, and it ends only at an empty slot.
void SpriteNameMap::Place(Slot entry)
{
    int32_t slot = static_cast<int32_t>(entry.hash & static_cast<uint32_t>(m_mask));
    int32_t distance = 0;
    for (;;) {
        Slot& s = m_slots[slot];
        if (s.hash == 0) {
            s = entry;
            ++m_count;
            return;
        }
        const int32_t theirs = Distance(slot, s.hash);
        // On a tie the resident stays. FindSlot's early stop relies on exactly this order.
        if (theirs < distance) {
            // The richer entry gives way and walks on.
            const Slot displaced = s;
            s = entry;
            entry = displaced;
            // The walk goes on for the displaced entry, so the count continues from that entry's
            // own distance.
            distance = theirs;
        }
        slot = (slot + 1) & m_mask;
        ++distance;
    }
}

void SpriteNameMap::Grow()
{
    Slot* old = m_slots;
    const int32_t oldCapacity = m_capacity;
    auto* grown = static_cast<Slot*>(MEM_ALLOC(sizeof(Slot) * static_cast<size_t>(oldCapacity) * 2));
    // Without memory the old slots stay in use, as no member has been changed yet.
    if (!grown) return;
    m_slots = grown;
    m_capacity = oldCapacity * 2;
    m_mask = m_capacity - 1;
    m_threshold = ThresholdOf(m_capacity);
    // Place counts each entry again, so the count restarts at 0. Entries must be placed anew
    // because the wider mask can change their home slot.
    m_count = 0;
    for (int32_t i = 0; i < oldCapacity; ++i)
        if (old[i].hash != 0) Place(old[i]);
    MEM_FREE(old);
}

void SpriteNameMap::Insert(const char* name, int32_t index)
{
    if (!name || !m_slots) return;
    const int32_t existing = FindSlot(name);
    if (existing >= 0) {
        // The same text: its entry takes the new index (and the new text).
        m_slots[existing].index = index;
        // The text pointer has to change together with the index: the old pointer belongs to the
        // other slot's name and could outlive it.
        m_slots[existing].name = name;
        return;
    }
    // The test runs before the new entry is added, so with 128 slots the table doubles when 103
    // entries are present and a 104th comes.
    if (m_count > m_threshold) Grow();
    Place(Slot{name, index, HashOf(name)});
}

int32_t SpriteNameMap::FindSlot(const char* name) const
{
    if (!name || !m_slots) return -1;
    const uint32_t hash = HashOf(name);
    int32_t slot = static_cast<int32_t>(hash & static_cast<uint32_t>(m_mask));
    for (int32_t i = 0; i < m_capacity; ++i) {
        const Slot& s = m_slots[slot];
        // An entry nearer to its home than i steps would have given way to the searched name in
        // Place, so the name cannot lie further on. This ends most misses long before an empty
        // slot.
        if (s.hash == 0 || Distance(slot, s.hash) < i) return -1;
        // Comparing the hashes first keeps strcmp for entries that almost certainly match.
        if (s.hash == hash && strcmp(s.name, name) == 0) return slot;
        slot = (slot + 1) & m_mask;
    }
    return -1;
}

int32_t SpriteNameMap::Find(const char* name) const
{
    const int32_t slot = FindSlot(name);
    return slot < 0 ? -1 : m_slots[slot].index;
}

// Leaves no deletion marks, which keeps FindSlot's stopping rule valid. Example: slots 5, 6 and 7
// hold entries at distances 0, 1 and 0. Deleting slot 5 moves the entry from 6 into 5, stops at 7,
// which is at home, and empties 6.
bool SpriteNameMap::Delete(const char* name)
{
    int32_t slot = FindSlot(name);
    if (slot < 0) return false;
    // Backward shift: the entries after it that are not at home move back.
    for (;;) {
        const int32_t next = (slot + 1) & m_mask;
        if (m_slots[next].hash == 0 || Distance(next, m_slots[next].hash) == 0) break;
        m_slots[slot] = m_slots[next];
        slot = next;
    }
    m_slots[slot] = Slot{nullptr, 0, 0};
    --m_count;
    return true;
}

// Keeps the capacity reached so far. The names are not read, so their texts may already be gone.
void SpriteNameMap::Clear()
{
    if (m_slots) memset(m_slots, 0, sizeof(Slot) * static_cast<size_t>(m_capacity));
    m_count = 0;
}

// ---- the table ------------------------------------------------------------------------------

namespace {

AssetTable<CSprite> g_sprites;
// Built on first use by Names() and again after Sprite_FreeAll has deleted it.
SpriteNameMap* g_names = nullptr;

SpriteNameMap& Names()
{
    if (!g_names) g_names = Mem_New<SpriteNameMap>();
    return *g_names;
}

// The slot's sprite takes its index and the table's name.
void Bind(int32_t index)
{
    CSprite* sprite = g_sprites.Get(index);
    if (!sprite) return;
    sprite->m_index = index;
    sprite->m_name = g_sprites.RawName(index);
    // When two slots share a name, the one bound last is found by it.
    if (sprite->m_name) Names().Insert(sprite->m_name, index);
}

// Takes a slot's name out of the map, when the map names this slot.
void Unmap(int32_t index)
{
    const char* name = g_sprites.RawName(index);
    // The comparison with the index matters for shared names: removing one slot must not take away
    // the entry that leads to another.
    if (name && Names().Find(name) == index) Names().Delete(name);
}

// A new slot at the end holding a new sprite named "__newsprite<index>".
int32_t NewSlot()
{
    auto* sprite = Mem_New<CSprite>();
    if (!sprite) return -1;
    const int32_t index = g_sprites.Append(sprite, "__newsprite");
    if (index < 0) {
        // The table has not taken the sprite when Append fails, so it is freed here.
        Mem_Delete(sprite);
        return -1;
    }
    Bind(index);
    return index;
}

// A failed creation: the slot, its sprite and its name go again.
void DropNewSlot(int32_t index)
{
    // Only the last slot can be taken off without moving other indexes.
    if (index != g_sprites.Count() - 1) return;
    // Must come before DropLast, since Unmap reads the name from the slot.
    Unmap(index);
    g_sprites.DropLast();
}

// An empty slot inside the table gets a new sprite.
CSprite* SpriteForReplace(int32_t index)
{
    if (!g_sprites.Get(index)) {
        auto* sprite = Mem_New<CSprite>();
        if (!sprite) return nullptr;
        g_sprites.Set(index, sprite);
    }
    return g_sprites.Get(index);
}

bool HasExtension(const char* name, const char* extension)
{
    const size_t n = strlen(name);
    const size_t e = strlen(extension);
    // At least one character must stand before the extension, so ".kqs" alone does not count,
    // while "a.KQS" does.
    return n > e && strcasecmp(name + n - e, extension) == 0;
}

// ---- downloads

enum : uint32_t { kFlagPrecise = 1, kFlagTransparent = 2, kFlagSmooth = 4, kFlagPreload = 8 };

// Carries the creation arguments over to SpriteAddCallback. It holds the slot number and not a
// sprite pointer, so the callback looks the sprite up anew and copes with one that is gone by
// then.
struct SpriteRequest {
    int32_t slot;
    int32_t frameCount;
    int32_t xOrigin;
    int32_t yOrigin;
    uint32_t flags;
};

// Runs when a download has ended. The result map is filled and the event returned whether or not
// an image was decoded, so a failed download is reported as well.
int SpriteAddCallback(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex)
{
    const auto* request = static_cast<const SpriteRequest*>(userData);
    const int32_t slot = request ? request->slot : -1;
    size_t size = 0;
    const uint8_t* data = Asset_DownloadData(record, &size);
    CSprite* sprite = g_sprites.Get(slot);
    if (sprite && record->httpStatus == 200 && data) {
        const bool precise = request->flags & kFlagPrecise;
        const bool transparent = request->flags & kFlagTransparent;
        const bool smooth = request->flags & kFlagSmooth;
        const int32_t f = request->frameCount, ox = request->xOrigin, oy = request->yOrigin;
        // The format is judged from the data, not from the URL. An unrecognised kind leaves
        // decoded false and ends in the message below.
        const AssetImageKind kind = Asset_ImageKind(data, size);
        bool decoded = false;
        if (kind == ASSET_IMAGE_JPEG)
            decoded = sprite->LoadJPEG(data, size, f, precise, transparent, smooth, ox, oy, !transparent);
        else if (kind == ASSET_IMAGE_GIF)
            decoded = sprite->LoadGIF(data, size, f, precise, transparent, smooth, ox, oy, !transparent);
        else if (kind == ASSET_IMAGE_PNG)
            decoded = sprite->LoadPNG(data, size, f, precise, transparent, smooth, ox, oy, !transparent);
        if (!decoded)
            Console_Debug()->Output("Failed to decode data in Sprite_Add %s\n", record->publicUrl ? record->publicUrl : "");
    }
    if (mapIndex) *mapIndex = Asset_DownloadResultMap(record, slot);
    return kAsyncImageLoadEvent;
}

// Starts the download into the slot; false when it cannot be started.
bool StartDownload(const char* url, int32_t slot, int32_t frameCount, bool precise, bool transparent, bool smooth,
                   bool preload, int32_t xOrigin, int32_t yOrigin)
{
    // On the heap, because the callback uses the request after this function has returned.
    auto* request = static_cast<SpriteRequest*>(MEM_ALLOC(sizeof(SpriteRequest)));
    if (!request) return false;
    *request = {slot, frameCount, xOrigin, yOrigin,
                (precise ? kFlagPrecise : 0u) | (transparent ? kFlagTransparent : 0u) | (smooth ? kFlagSmooth : 0u) |
                    (preload ? kFlagPreload : 0u)};
    return Asset_StartImageDownload(url, SpriteAddCallback, request);
}

}  // namespace

// ---- "SPRT" ------------------------------------------------------------------------------------

bool Sprite_Load(uint8_t* body, uint32_t length, uint8_t*)
{
    Sprite_Clear();
    const uint32_t count = Archive_ListCount(body);
    if (!g_sprites.Resize(static_cast<int32_t>(count))) return true;
    const GameHeader& header = GameHeader_Get();
    const uint8_t* end = body + length;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = Archive_ListEntry(body, i, kSpriteEntryFixedSize);
        // A skipped entry leaves its slot empty, so the later sprites keep their indexes: without
        // entry 3, entry 4 still becomes sprite 4.
        if (!entry || entry < body || entry >= end) continue;
        auto* sprite = Mem_New<CSprite>();
        if (!sprite) continue;
        sprite->LoadFromChunk(entry, static_cast<uint64_t>(end - entry), header.major, Header_LayerMode());
        const auto index = static_cast<int32_t>(i);
        g_sprites.Set(index, sprite);
        // The record's first four bytes lead to its name. The name must be set before Bind, which
        // reads it from the table.
        g_sprites.SetName(index, Archive_String(Archive_U32(entry)));
        Bind(index);
    }
    return true;
}

// Walks the same list as Sprite_Load without creating sprites, and stops at the first record that
// fails.
bool Sprite_CheckChunk(ArchiveCheck& check)
{
    const uint64_t body = check.BodyOffset();
    uint32_t count = 0;
    if (!check.List(body, "sprite list", &count)) return false;
    const bool layerMode = check.Major() >= 2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(body, i);
        if (entry == 0) continue;
        // The fixed part is checked first, so that the name and layout fields read afterwards lie
        // inside the chunk.
        if (!check.InChunk(entry, kSpriteEntryFixedSize, "sprite record") || !check.StringAt(entry, "sprite name"))
            return false;
        SpriteEntryLayout layout;
        if (!Sprite_EntryLayout(check.Base() + entry, check.BodyEnd() - entry, check.Major(), layerMode, &layout))
            return check.Fail("sprite record %u at %u does not fit the chunk", i, entry);
        if (layout.kind != SPRITE_KIND_BITMAP) continue;
        // layout.frames is relative to the record and leads to four-byte page entry offsets; frame
        // 3 is read 12 bytes in. The product is 64-bit because 4 * f would wrap in 32 bits from f
        // = 0x40000000 on.
        for (uint32_t f = 0; f < layout.frameCount; ++f)
            if (!AssetCheck_PageEntry(check, check.U32(entry + layout.frames + 4 * uint64_t{f}), "sprite", i))
                return false;
    }
    return true;
}

ChunkReader Sprite_ChunkReader()
{
    ChunkReader reader;
    reader.tag = "SPRT";
    reader.read = Sprite_Load;
    reader.check = Sprite_CheckChunk;
    reader.reset = Sprite_Clear;
    return reader;
}

// ---- look-ups -----------------------------------------------------------------------------------

CSprite* Sprite_Get(int32_t index) { return g_sprites.Get(index); }
bool Sprite_Exists(int32_t index) { return g_sprites.Exists(index); }
const char* Sprite_GetName(int32_t index) { return g_sprites.GetName(index); }
int32_t Sprite_GetCount() { return g_sprites.Count(); }
int32_t Sprite_Find(const char* name) { return Names().Find(name); }
// The reference holds until Sprite_FreeAll, which deletes the map.
const SpriteNameMap& Sprite_NameMap() { return Names(); }

void Sprite_Clear()
{
    g_sprites.Clear();
    Names().Clear();
}

void Sprite_InitTextures()
{
    for (int32_t i = 0; i < g_sprites.Count(); ++i) {
        if (CSprite* sprite = g_sprites.Get(i)) {
            sprite->CreateTextures();
            sprite->BuildPageEntries();
        }
    }
}

// Clears the table first, then the map. Resetting the pointer lets a later Names() build a new map
// instead of using the deleted one.
void Sprite_FreeAll()
{
    Sprite_Clear();
    Mem_Delete(g_names);
    g_names = nullptr;
}

// ---- creation -----------------------------------------------------------------------------------

int32_t Sprite_Add(const char* name, int32_t frameCount, bool precise, bool transparent, bool smooth,
                   bool preload, int32_t xOrigin, int32_t yOrigin)
{
    if (!name) return -1;
    // For a URL the index is returned at once, with the sprite still without its image; the
    // callback loads it later.
    if (Asset_IsUrl(name)) {
        const int32_t index = NewSlot();
        if (index < 0) return -1;
        if (!StartDownload(name, index, frameCount, precise, transparent, smooth, preload, xOrigin, yOrigin)) {
            DropNewSlot(index);
            return -1;
        }
        return index;
    }
    // Tested before NewSlot, so a missing file costs no slot.
    if (!Asset_FileExists(name)) return -1;
    const int32_t index = NewSlot();
    if (index < 0) return -1;
    // A vector file takes just the origin; the frame count and the flags are ignored.
    if (HasExtension(name, ".kqs")) {
        if (!g_sprites.Get(index)->LoadVectorFile(name, xOrigin, yOrigin)) {
            DropNewSlot(index);
            return -1;
        }
        return index;
    }
    if (!g_sprites.Get(index)->LoadFromFile(name, frameCount, precise, transparent, smooth, preload, xOrigin,
                                            yOrigin, !transparent)) {
        DropNewSlot(index);
        return -1;
    }
    return index;
}

int32_t Sprite_AddAlpha(const char* name, int32_t frameCount, bool precise, bool preload, int32_t xOrigin,
                        int32_t yOrigin)
{
    if (!name || !Asset_FileExists(name)) return -1;
    const int32_t index = NewSlot();
    if (index < 0) return -1;
    // Passes true both for transparent and for the last argument, a pair Sprite_Add cannot produce
    // because it passes !transparent there. Smooth is off.
    if (!g_sprites.Get(index)->LoadFromFile(name, frameCount, precise, true, false, preload, xOrigin, yOrigin,
                                            true)) {
        DropNewSlot(index);
        return -1;
    }
    return index;
}

int32_t Sprite_CreateEmpty() { return NewSlot(); }

bool Sprite_Replace(int32_t index, const char* name, int32_t frameCount, bool precise, bool transparent,
                    bool smooth, bool preload, int32_t xOrigin, int32_t yOrigin)
{
    // The index need only be in range: an empty slot is given a new sprite by SpriteForReplace.
    if (!g_sprites.InRange(index) || !name) return false;
    if (Asset_IsUrl(name)) {
        if (!SpriteForReplace(index)) return false;
        Bind(index);
        StartDownload(name, index, frameCount, precise, transparent, smooth, preload, xOrigin, yOrigin);
        return false;  // replaced when the download has been decoded
    }
    if (!Asset_FileExists(name)) return false;
    CSprite* sprite = SpriteForReplace(index);
    if (!sprite) return false;
    const bool loaded = HasExtension(name, ".kqs") ? sprite->LoadVectorFile(name, xOrigin, yOrigin) :
        sprite->LoadFromFile(name, frameCount, precise, transparent, smooth, preload, xOrigin, yOrigin, !transparent);
    // Needed even when loading failed, since SpriteForReplace may have put a new sprite without
    // index or name into the slot.
    Bind(index);
    return loaded;
}

bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frameCount, bool precise, bool preload,
                         int32_t xOrigin, int32_t yOrigin)
{
    if (!g_sprites.InRange(index) || !name || !Asset_FileExists(name)) return false;
    CSprite* sprite = SpriteForReplace(index);
    if (!sprite) return false;
    const bool loaded = sprite->LoadFromFile(name, frameCount, precise, true, false, preload, xOrigin, yOrigin, true);
    Bind(index);
    return loaded;
}

int32_t Sprite_Duplicate(int32_t index)
{
    if (!g_sprites.Exists(index)) return -1;
    const int32_t copy = NewSlot();
    if (copy < 0) return -1;
    CSprite* sprite = g_sprites.Get(copy);
    sprite->Assign(*g_sprites.Get(index));
    // A copy without images of its own gets bitmaps made from the texture pages, and adopts them
    // only if that worked.
    if (!sprite->OwnsImages() && sprite->MakeBitmapsFromPages()) sprite->AdoptOwnImages();
    // Sets the index and name again after Assign, so the copy goes by its own "__newsprite" name
    // and not by the source's.
    Bind(copy);
    return copy;
}

bool Sprite_Assign(int32_t destination, int32_t source)
{
    if (!g_sprites.Exists(source) || !g_sprites.InRange(destination)) return false;
    // Comes after the existence test, so assigning an empty slot to itself still gives false.
    if (destination == source) return true;
    CSprite* sprite = SpriteForReplace(destination);
    if (!sprite) return false;
    sprite->Assign(*g_sprites.Get(source));
    Bind(destination);
    return true;
}

bool Sprite_Delete(int32_t index)
{
    if (!g_sprites.Exists(index)) return false;
    // The map entry goes first, while the slot still has the name that Unmap looks up.
    Unmap(index);
    return g_sprites.Delete(index);
}
