/*
 * Keeps models as lists of commands and turns them into graphics recordings when they are drawn.
 * The Add functions and the text loader all end in Model3D_AddCommand, which stores a kind and ten
 * float slots; Model3D_Draw later sends those through Run while a recording is the target, then
 * replays the recording on later draws. The slot layout of each kind is therefore shared by the
 * Add functions, IsIntSlot and Run, and must be changed in all of them together. The light
 * functions are separate from models: they read, change and write back entries in the state
 * manager.
 */
#include "Graphics/Graphics_Model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Prim3D.h"
#include "Graphics/Graphics_Recorder.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_TextureTable.h"

namespace {

// The meaning of a slot depends on the kind, and slots a kind does not use stay 0 when added
// through Add.
struct Command {
    int32_t kind = 0;
    float slots[kModelCommandSlots] = {};
};

struct Model {
    std::vector<std::unique_ptr<Command>> commands;
    // Counted here rather than taken from the vector, whose own capacity may be larger than what
    // was reserved.
    int32_t capacity = 0;
    // Holds at most one recording per texture value, because Model3D_Draw adds one only when no
    // usable match is left.
    std::vector<std::unique_ptr<CGraphicsRecord>> records;
};

// The position in this vector is the index callers hold. A null entry is a destroyed model whose
// index can be given out again.
std::vector<std::unique_ptr<Model>> g_models;
uint32_t g_ambientWord = 0xFFFFFFFFu;

Model* Get(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(g_models.size()) ? g_models[static_cast<size_t>(index)].get()
                                                                        : nullptr;
}

float IntSlot(int32_t v)
{
    float f;
    // Copies the bits instead of converting, because a float holds whole numbers exactly only up
    // to 2^24: 16777217 would come back as 16777216. SlotInt is the inverse.
    memcpy(&f, &v, 4);
    return f;
}

int32_t SlotInt(float f)
{
    int32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// Which slots of a kind hold integers.
bool IsIntSlot(int32_t kind, int slot)
{
    // Kinds 3, 5, 7 and 9 hold a colour here, 11 and 12 the closed flag and the steps, and 13 the
    // steps. Saving and loading both rely on this table to tell bits from real floats.
    switch (kind) {
    case 3: return slot == 3;
    case 5: return slot == 5;
    case 7: return slot == 6;
    case 9: return slot == 8;
    case 11:
    case 12: return slot == 8 || slot == 9;
    case 13: return slot == 8;
    default: return false;
    }
}

void Add(int32_t index, int32_t kind, std::initializer_list<float> values)
{
    float slots[kModelCommandSlots] = {};
    int i = 0;
    // There is no bounds check, so a caller may pass at most kModelCommandSlots values; the
    // longest lists here have exactly ten.
    for (float v : values) slots[i++] = v;
    Model3D_AddCommand(index, kind, slots);
}

void Clear(Model& m)
{
    m.commands.clear();
    m.commands.shrink_to_fit();
    m.capacity = 0;
    // The recordings were made from the commands just dropped, so keeping them would go on drawing
    // the old shape.
    m.records.clear();
}

void Run(const Command& c, TextureRef texture)
{
    const float* s = c.slots;
    switch (c.kind) {
    // The primitive kind is an ordinary float, not integer bits, so it is rounded back. Vertices
    // get the texture from this call, whereas the shapes below are each handed it directly.
    case 0: GR_Prim_Begin(static_cast<int32_t>(std::lround(s[0])), texture); break;
    case 1: GR_Prim_End(); break;
    case 2: GR_Prim_Vertex(s[0], s[1], s[2]); break;
    case 3: GR_Prim_VertexColour(s[0], s[1], s[2], static_cast<uint32_t>(SlotInt(s[3])), s[4]); break;
    case 4: GR_Prim_VertexTexture(s[0], s[1], s[2], s[3], s[4]); break;
    case 5: GR_Prim_VertexTextureColour(s[0], s[1], s[2], s[3], s[4], static_cast<uint32_t>(SlotInt(s[5])), s[6]); break;
    case 6: GR_Prim_VertexNormal(s[0], s[1], s[2], s[3], s[4], s[5]); break;
    case 7: GR_Prim_VertexNormalColour(s[0], s[1], s[2], s[3], s[4], s[5], static_cast<uint32_t>(SlotInt(s[6])), s[7]); break;
    case 8: GR_Prim_VertexNormalTexture(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]); break;
    case 9:
        GR_Prim_VertexNormalTextureColour(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7],
                                          static_cast<uint32_t>(SlotInt(s[8])), s[9]);
        break;
    case 10: GR_3D_DrawBlock(s[0], s[1], s[2], s[3], s[4], s[5], texture, s[6], s[7]); break;
    case 11: GR_3D_DrawCylinder(s[0], s[1], s[2], s[3], s[4], s[5], texture, s[6], s[7], (SlotInt(s[8]) & 0xFF) != 0, SlotInt(s[9])); break;
    case 12: GR_3D_DrawCone(s[0], s[1], s[2], s[3], s[4], s[5], texture, s[6], s[7], (SlotInt(s[8]) & 0xFF) != 0, SlotInt(s[9])); break;
    case 13: GR_3D_DrawEllipsoid(s[0], s[1], s[2], s[3], s[4], s[5], texture, s[6], s[7], SlotInt(s[8])); break;
    case 14: GR_3D_DrawWall(s[0], s[1], s[2], s[3], s[4], s[5], texture, s[6], s[7]); break;
    case 15: GR_3D_DrawFloor(s[0], s[1], s[2], s[3], s[4], s[5], texture, s[6], s[7]); break;
    default: break;
    }
}

// True for the vertex kinds that carry no colour of their own and for all the shapes; these are
// what a change of draw colour affects.
bool TakesDrawColour(int32_t kind) { return kind == 2 || kind == 4 || kind == 6 || kind == 8 || kind >= 10; }

CTexture* TextureObject(TextureRef t)
{
    // A texture entry takes precedence over the id, and a reference with neither gives null.
    if (t.entry) return GR_Texture_GetTexture(t.entry->texturePage);
    return t.id >= 0 ? GR_Texture_GetTexture(t.id) : nullptr;
}

void SetLightColour(CStateManager::Light& l, uint32_t colour)
{
    // Red is in the low byte, so 0x0000FF gives (1, 0, 0). The top byte is ignored and alpha is
    // fixed at 1.
    l.colour[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    l.colour[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    l.colour[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    l.colour[3] = 1.0f;
}

}  // namespace

int32_t Model3D_Create()
{
    // Reuses the lowest free index before growing: with models 0, 1 and 2, destroying 1 makes the
    // next create return 1.
    size_t slot = 0;
    while (slot < g_models.size() && g_models[slot]) ++slot;
    if (slot == g_models.size()) g_models.emplace_back();
    g_models[slot] = std::make_unique<Model>();
    return static_cast<int32_t>(slot);
}

void Model3D_Destroy(int32_t index)
{
    // Only empties the entry. Erasing it would shift the later models and break the indices
    // callers hold.
    if (Get(index)) g_models[static_cast<size_t>(index)].reset();
}

void Model3D_Clear(int32_t index)
{
    if (Model* m = Get(index)) Clear(*m);
}

bool Model3D_Exists(int32_t index) { return Get(index) != nullptr; }
int32_t Model3D_CommandCount(int32_t index) { return Get(index) ? static_cast<int32_t>(Get(index)->commands.size()) : 0; }
int32_t Model3D_CommandCapacity(int32_t index) { return Get(index) ? Get(index)->capacity : 0; }
int32_t Model3D_RecordCount(int32_t index) { return Get(index) ? static_cast<int32_t>(Get(index)->records.size()) : 0; }

bool Model3D_AddCommand(int32_t index, int32_t kind, const float slots[kModelCommandSlots])
{
    Model* m = Get(index);
    if (!m || kind < 0 || kind > 15) return false;
    if (static_cast<int32_t>(m->commands.size()) >= m->capacity) {
        // Grows from 0 to 32, then doubles, so the 33rd command raises it to 64. After a load it
        // doubles from the file's count instead.
        m->capacity = m->capacity == 0 ? 32 : m->capacity * 2;
        m->commands.reserve(static_cast<size_t>(m->capacity));
    }
    auto c = std::make_unique<Command>();
    c->kind = kind;
    memcpy(c->slots, slots, sizeof(c->slots));
    m->commands.push_back(std::move(c));
    return true;
}

bool Model3D_GetCommand(int32_t index, int32_t command, int32_t* kind, float slots[kModelCommandSlots])
{
    const Model* m = Get(index);
    if (!m || command < 0 || command >= static_cast<int32_t>(m->commands.size())) return false;
    *kind = m->commands[static_cast<size_t>(command)]->kind;
    // Integer slots are handed out as raw bits, the same form Model3D_AddCommand takes, so a
    // command can be copied from one model to another unchanged.
    memcpy(slots, m->commands[static_cast<size_t>(command)]->slots, sizeof(float) * kModelCommandSlots);
    return true;
}

void Model3D_PrimitiveBegin(int32_t index, int32_t kind) { Add(index, 0, {static_cast<float>(kind)}); }
void Model3D_PrimitiveEnd(int32_t index) { Add(index, 1, {}); }
void Model3D_AddVertex(int32_t index, float x, float y, float z) { Add(index, 2, {x, y, z}); }
void Model3D_AddVertexColour(int32_t index, float x, float y, float z, int32_t colour, float alpha)
{
    // Vertex slots run position, normal, texture coordinates, colour, alpha, with absent parts
    // left out. That is why the colour sits in slot 3 here but in slot 5, 6 or 8 for the other
    // coloured kinds.
    Add(index, 3, {x, y, z, IntSlot(colour), alpha});
}
void Model3D_AddVertexTexture(int32_t index, float x, float y, float z, float u, float v) { Add(index, 4, {x, y, z, u, v}); }
void Model3D_AddVertexTextureColour(int32_t index, float x, float y, float z, float u, float v, int32_t colour,
                                    float alpha)
{
    Add(index, 5, {x, y, z, u, v, IntSlot(colour), alpha});
}
void Model3D_AddVertexNormal(int32_t index, float x, float y, float z, float nx, float ny, float nz)
{
    Add(index, 6, {x, y, z, nx, ny, nz});
}
void Model3D_AddVertexNormalColour(int32_t index, float x, float y, float z, float nx, float ny, float nz,
                                   int32_t colour, float alpha)
{
    Add(index, 7, {x, y, z, nx, ny, nz, IntSlot(colour), alpha});
}
void Model3D_AddVertexNormalTexture(int32_t index, float x, float y, float z, float nx, float ny, float nz, float u,
                                    float v)
{
    Add(index, 8, {x, y, z, nx, ny, nz, u, v});
}
void Model3D_AddVertexNormalTextureColour(int32_t index, float x, float y, float z, float nx, float ny, float nz,
                                          float u, float v, int32_t colour, float alpha)
{
    Add(index, 9, {x, y, z, nx, ny, nz, u, v, IntSlot(colour), alpha});
}

void Model3D_AddShape(int32_t index, int32_t kind, const float b[6], float hr, float vr, bool closed, int32_t steps)
{
    // The flag and step count are stored only for the kinds that use them, and a kind that is not
    // a shape adds nothing.
    if (kind == 11 || kind == 12)
        Add(index, kind, {b[0], b[1], b[2], b[3], b[4], b[5], hr, vr, IntSlot(closed ? 1 : 0), IntSlot(steps)});
    else if (kind == 13)
        Add(index, kind, {b[0], b[1], b[2], b[3], b[4], b[5], hr, vr, IntSlot(steps)});
    else if (kind == 10 || kind == 14 || kind == 15)
        Add(index, kind, {b[0], b[1], b[2], b[3], b[4], b[5], hr, vr});
}

void Model3D_Draw(int32_t index, float x, float y, float z, int64_t value, TextureRef texture)
{
    Model* m = Get(index);
    if (!m) return;
    // Bit 0 is cleared before the colour is stored or compared, so two colours differing only in
    // that bit do not cause a recolour.
    const uint32_t drawColour = Draw_GetColourWord() & ~1u;
    CGraphicsRecord* record = nullptr;
    for (size_t i = 0; i < m->records.size(); ++i) {
        CGraphicsRecord* r = m->records[i].get();
        if (r->texture != value) continue;
        // An id can be reused for another texture, so a match by id also has to refer to the same
        // texture object. No texture, or a texture entry, is accepted on the value alone.
        if (value == -1 || texture.entry || r->textureObject == TextureObject(texture)) {
            record = r;
            // A stored colour of 0 marks a recording in which nothing took the draw colour, so it
            // is left alone.
            if (record->colour != 0 && record->colour != static_cast<int64_t>(drawColour)) record->SetColour(drawColour);
        } else {
            m->records.erase(m->records.begin() + static_cast<std::ptrdiff_t>(i));  // the id names another texture now
        }
        break;
    }
    if (!record) {
        auto fresh = std::make_unique<CGraphicsRecord>();
        fresh->colour = drawColour;
        fresh->texture = value;
        fresh->textureObject = TextureObject(texture);
        record = fresh.get();
        m->records.push_back(std::move(fresh));
        // From here until the target is set back to null, the primitives that Run issues go into
        // this recording. The reset must follow the loop, or later drawing would be added to this
        // model.
        GraphicsRecord_SetTarget(record);
        bool tookColour = false;
        for (const auto& c : m->commands) {
            Run(*c, texture);
            tookColour |= TakesDrawColour(c->kind);
        }
        GraphicsRecord_SetTarget(nullptr);
        if (!tookColour) record->colour = 0;
    }
    record->Draw(x, y, z);
}

bool Model3D_SaveText(int32_t index, std::string* out)
{
    const Model* m = Get(index);
    if (!m) return false;
    char line[256];
    snprintf(line, sizeof(line), "%d\n%d\n", 100, static_cast<int>(m->commands.size()));
    *out = line;
    for (const auto& c : m->commands) {
        int n = snprintf(line, sizeof(line), "%d", c->kind);
        for (int s = 0; s < kModelCommandSlots; ++s) {
            // Integer slots are written as their number, not their bits: a colour of 255 is
            // printed as 255.0000.
            const double v = IsIntSlot(c->kind, s) ? SlotInt(c->slots[s]) : c->slots[s];
            n += snprintf(line + n, sizeof(line) - static_cast<size_t>(n), " %10.4f", v);
        }
        *out += line;
        *out += "\n";
    }
    return true;
}

namespace {
// The next line of the data: leading CR, LF and NUL skipped; empty at the end.
std::string NextLine(const char* data, size_t size, size_t* at)
{
    while (*at < size && (data[*at] == '\r' || data[*at] == '\n' || data[*at] == '\0')) ++*at;
    const size_t start = *at;
    while (*at < size && data[*at] != '\r' && data[*at] != '\n' && data[*at] != '\0') ++*at;
    return std::string(data + start, *at - start);
}
}  // namespace

bool Model3D_LoadText(int32_t index, const char* data, size_t size)
{
    Model* m = Get(index);
    if (!m) return false;
    // Clearing comes before the header check, so a file that is refused still leaves the model
    // empty.
    Clear(*m);
    size_t at = 0;
    if (NextLine(data, size, &at) != "100") return false;
    // The count only sizes the array: a negative or huge one is not trusted,
    // and the commands grow as lines are read.
    const long count = strtol(NextLine(data, size, &at).c_str(), nullptr, 10);
    // A count above 65536 reserves nothing but still limits the loop below; a count of 0 or less
    // reads no commands and the load still succeeds.
    if (count > 0 && count <= 0x10000) {
        m->commands.reserve(static_cast<size_t>(count));
        m->capacity = static_cast<int32_t>(count);
    }
    for (long read = 0; read < count; ++read) {
        const std::string line = NextLine(data, size, &at);
        // NextLine skips blank lines, so an empty result means the data ran out before the count
        // was reached.
        if (line.empty()) break;
        int kind = 0;
        float s[kModelCommandSlots] = {};
        // sscanf reads numbers in the C locale (the runner never changes LC_NUMERIC).
        if (sscanf(line.c_str(), "%d %f %f %f %f %f %f %f %f %f %f", &kind, &s[0], &s[1], &s[2], &s[3], &s[4],
                   &s[5], &s[6], &s[7], &s[8], &s[9]) != 11 ||
            kind < 0 || kind > 15)
            break;
        // An integer slot takes its float's whole part, held to 32 bits (the
        // file's own text of INT32_MAX reads as 2^31 in single precision);
        // NaN is no number, and the line does not parse.
        bool whole = true;
        // Undoes the text form of SaveText: 255.0000 is read as the float 255 and stored as the
        // bits of the integer 255. Colours up to 0xFFFFFF survive this exactly, since they fit a
        // float's precision.
        for (int k = 0; k < kModelCommandSlots; ++k) {
            if (!IsIntSlot(kind, k)) continue;
            const float v = s[k];
            if (std::isnan(v)) whole = false;
            else if (v >= 2147483648.0f) s[k] = IntSlot(INT32_MAX);
            else if (v <= -2147483648.0f) s[k] = IntSlot(INT32_MIN);
            else s[k] = IntSlot(static_cast<int32_t>(v));
        }
        if (!whole) break;
        Model3D_AddCommand(index, kind, s);
    }
    return true;
}

void Model3D_FreeAll() { g_models.clear(); }

void Light_DefineDirection(int32_t light, float dx, float dy, float dz, uint32_t colour)
{
    CStateManager& sm = StateManager_Get();
    CStateManager::Light l;
    // Reading the light first keeps the fields not set here, such as its enabled flag, and a light
    // number the state manager refuses is ignored.
    if (!sm.GetLight(light, &l)) return;
    l.point = false;
    // For a directional light, position holds the direction; the point flag tells the two apart.
    l.position[0] = dx, l.position[1] = dy, l.position[2] = dz;
    SetLightColour(l, colour);
    sm.SetLight(light, l);
}

void Light_DefinePoint(int32_t light, float x, float y, float z, float range, uint32_t colour)
{
    CStateManager& sm = StateManager_Get();
    CStateManager::Light l;
    if (!sm.GetLight(light, &l)) return;
    l.point = true;
    l.position[0] = x, l.position[1] = y, l.position[2] = z;
    l.range = range;
    SetLightColour(l, colour);
    sm.SetLight(light, l);
}

void Light_Enable(int32_t light, bool on)
{
    CStateManager& sm = StateManager_Get();
    CStateManager::Light l;
    if (!sm.GetLight(light, &l)) return;
    l.enabled = on;
    sm.SetLight(light, l);
}

uint32_t Light_AmbientWord() { return g_ambientWord; }

void Light_Reset()
{
    // The word and the shader colour have separate starting values: all bits set here, opaque
    // black below.
    g_ambientWord = 0xFFFFFFFFu;
    // The lit shaders' ambient colour goes back to its start too: a game
    // started again (or another game) would otherwise keep the last one's.
    const float start[4] = {0, 0, 0, 1};
    StateManager_Get().SetAmbient(start);
    CStateManager::Light off;
    // Overwrites all eight lights with a default-constructed one, so no position, range or colour
    // is carried over.
    for (int i = 0; i < 8; ++i) StateManager_Get().SetLight(i, off);
}

void Light_DefineAmbient(uint32_t colour)
{
    // Kept whole because the conversion below drops the top byte, so the word could not be rebuilt
    // from the floats.
    g_ambientWord = colour;
    const float rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 16) & 0xFF) / 255.0f, 1.0f};
    StateManager_Get().SetAmbient(rgba);
}
