/*
 * Keeps a fixed number of names with scores, inserted so that higher scores come first, and
 * converts the table to and from a small binary file image. Adding an entry marks the table as
 * changed; a successful save or any load clears the mark, and HighScore_SaveIfChanged writes only
 * while it is set. Callers count places from 1, the array from 0.
 */
#include "Run/Run_Score.h"

#include <cstring>
#include <string>

#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"

namespace {

struct Place {
    std::string name;
    bool hasName = false;
    int32_t score = 0;
};

Place g_places[kHighScorePlaces];
bool g_changed = false;
std::string g_nobody = "<nobody>";

constexpr uint8_t kMagic[4] = {'H', 'I', 'S', 'C'};
constexpr uint8_t kPadding = 0xF0;

// Lowest byte first, whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void HighScore_Init() { HighScore_Clear(); }

void HighScore_LoadDefault() { HighScore_Load(kHighScoreFile); }

// Leaves the changed mark alone, so clearing by itself causes no save.
void HighScore_Clear()
{
    for (Place& place : g_places) {
        place.name = g_nobody;
        place.hasName = true;
        place.score = 0;
    }
}

void HighScore_Add(const char* name, int32_t score)
{
    // Equal scores are passed over, so the older entry keeps the better place: adding 30 to 50,
    // 30, 10 puts it third. A score that does not beat the last place changes nothing.
    int at = 0;
    while (at < kHighScorePlaces && g_places[at].score >= score) ++at;
    if (at == kHighScorePlaces) return;
    // Moves from the bottom up so that no entry is overwritten before it is copied; the last one
    // drops out.
    for (int i = kHighScorePlaces - 1; i > at; --i) g_places[i] = g_places[i - 1];
    g_places[at].name = name ? name : "";
    g_places[at].hasName = true;
    g_places[at].score = score;
    g_changed = true;
}

const char* HighScore_GetName(int32_t place)
{
    if (place < 1 || place > kHighScorePlaces) return "";
    return g_places[place - 1].name.c_str();
}

int32_t HighScore_GetValue(int32_t place)
{
    if (place < 1 || place > kHighScorePlaces) return 0;
    return g_places[place - 1].score;
}

void HighScore_Show() {}

bool HighScore_Changed() { return g_changed; }

void HighScore_SaveIfChanged()
{
    if (g_changed) HighScore_Save(kHighScoreFile);
}

void HighScore_SetNobodyText(const char* text) { g_nobody = text ? text : ""; }
const char* HighScore_GetNobodyText() { return g_nobody.c_str(); }

std::vector<uint8_t> HighScore_FileImage()
{
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    // Holds the place of the total length, which is known only at the end and counts these first 8
    // bytes too.
    PutU32(&out, 0);
    for (const Place& place : g_places) {
        const size_t n = place.hasName ? place.name.size() : 0;
        PutU32(&out, static_cast<uint32_t>(n));
        if (n > 0) {
            out.insert(out.end(), place.name.begin(), place.name.end());
            // Pads the name to a multiple of 4: 5 bytes get 3 more, 8 get none.
            out.insert(out.end(), (4 - n % 4) % 4, kPadding);
        }
        PutU32(&out, static_cast<uint32_t>(place.score));
    }
    const auto length = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    return out;
}

// A bad start leaves the table as it was. A cut further on keeps the places read so far, and the
// places after the cut are not touched.
void HighScore_LoadImage(const uint8_t* data, size_t size)
{
    g_changed = false;
    if (!data || size < 8 || memcmp(data, kMagic, 4) != 0 || GetU32(data + 4) > size) return;
    size_t at = 8;
    for (Place& place : g_places) {
        place.name.clear();
        place.hasName = false;
        // The offset never passes size, so this subtraction cannot wrap around.
        if (size - at < 4) return;
        const uint32_t n = GetU32(data + at);
        at += 4;
        if (n > kHighScoreNameLimit) return;
        // A record that runs past the data is dropped: the file was cut.
        const size_t padded = n == 0 ? 0 : (static_cast<size_t>(n) + 3) / 4 * 4;
        if (size - at < padded + 4) return;
        if (n > 0) {
            place.name.assign(reinterpret_cast<const char*>(data + at), n);
            place.hasName = true;
        }
        at += padded;
        place.score = static_cast<int32_t>(GetU32(data + at));
        at += 4;
    }
}

void HighScore_Load(const char* name)
{
    int32_t size = 0;
    void* data = LoadSave_ReadSaveFile(name, &size);
    if (!data) {
        g_changed = false;
        return;
    }
    HighScore_LoadImage(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
    MEM_FREE(data);
}

// A failed write leaves the changed mark as it was, so a later HighScore_SaveIfChanged can try
// again.
bool HighScore_Save(const char* name)
{
    const std::vector<uint8_t> image = HighScore_FileImage();
    if (!LoadSave_WriteSaveFile(name, image.data(), image.size())) return false;
    g_changed = false;
    return true;
}
