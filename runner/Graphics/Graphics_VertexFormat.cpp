/*
 * Builds user vertex formats element by element and keeps the finished ones in a table by id.
 * VertexFormat_Begin opens a format, VertexFormat_Add appends to it and VertexFormat_End moves it
 * into the table, where VertexFormat_Find looks it up. VertexFormat_BuiltinElements translates a
 * stored format into the stride, mask and GPU elements a draw needs. One format can be open at a
 * time.
 */
#include "Graphics/Graphics_VertexFormat.h"

#include <memory>
#include <unordered_map>

#include "Graphics/Graphics_VertexBuilder.h"

namespace {

struct FormatTable {
    std::unordered_map<uint32_t, std::unique_ptr<CVertexFormat>> formats;
    // The result of the last lookup, not owned. It has to be cleared before its format is freed.
    CVertexFormat* cached = nullptr;
    std::unique_ptr<CVertexFormat> open;
    // The bit of the next element; 0 when no format is open and also once 32 elements have shifted
    // it out.
    uint32_t nextBit = 0;
    uint32_t counter = 0;
};

FormatTable g_f;

constexpr const char* kUsageNames[] = {"INVALID", "POSITION", "COLOR",   "NORMAL",    "TEXCOORD",
                                       "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                       "TESSFACTOR",  "POSITIONT", "FOG", "DEPTH", "SAMPLE"};

GpuElementFormat ElementFormat(int32_t type)
{
    switch (type) {
    case 1: return GpuElementFormat::Float1;
    case 2: return GpuElementFormat::Float2;
    case 3: return GpuElementFormat::Float3;
    case 4: return GpuElementFormat::Float4;
    case 5: return GpuElementFormat::UByte4Norm;
    default: return GpuElementFormat::UByte4;
    }
}

}  // namespace

uint32_t VertexFormat_TypeSize(int32_t type)
{
    switch (type) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 12;
    case 4: return 16;
    case 5:
    case 6: return 4;
    default: return 0;
    }
}

const char* VertexFormat_UsageName(int32_t usage)
{
    return usage >= 0 && usage < static_cast<int32_t>(std::size(kUsageNames)) ? kUsageNames[usage] : kUsageNames[0];
}

void CVertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit)
{
    VertexFormatElement e;
    e.offset = stride;
    e.type = type;
    e.usage = usage;
    e.bit = bit;
    // The second element of a usage gets index 1, the third 2, and so on.
    for (const VertexFormatElement& before : elements)
        if (before.usage == usage) ++e.usageIndex;
    elements.push_back(e);
    allBits |= bit;
    // Elements are packed without padding. Float3 position, colour and Float2 texture coordinates
    // land at offsets 0, 12 and 16 with stride 24, and their usages 1, 2 and 4 give the mask 2 + 4
    // + 16 = 22.
    stride = e.offset + VertexFormat_TypeSize(type);
    usageMask |= 1u << usage;
}

bool VertexFormat_Begin()
{
    if (g_f.open) return false;
    g_f.open = std::make_unique<CVertexFormat>();
    g_f.nextBit = 1;
    return true;
}

bool VertexFormat_IsOpen() { return g_f.open != nullptr; }
uint32_t VertexFormat_NextBit() { return g_f.open ? g_f.nextBit : 0; }

bool VertexFormat_Add(int32_t type, int32_t usage)
{
    // The usage range also keeps the shift in AddElement below 32.
    if (!g_f.open || g_f.nextBit == 0 || VertexFormat_TypeSize(type) == 0 || usage < 1 || usage > 14) return false;
    g_f.open->AddElement(type, usage, g_f.nextBit);
    g_f.nextBit <<= 1;
    return true;
}

uint32_t VertexFormat_End()
{
    if (!g_f.open) return 0;
    // The third format finished gets 0x1000002. The mask keeps the counter out of the user format
    // bit.
    const uint32_t id = kUserVertexFormatBit | (g_f.counter++ & 0xFFFFFF);
    g_f.open->id = id;
    g_f.formats[id] = std::move(g_f.open);
    g_f.nextBit = 0;
    return id;
}

void VertexFormat_Delete(uint32_t id)
{
    // The open batch may use this format, and drawing it needs the definition, so it is sent
    // before the erase.
    VertexBuilder_Flush();
    auto it = g_f.formats.find(id);
    if (it == g_f.formats.end()) return;
    if (g_f.cached == it->second.get()) g_f.cached = nullptr;
    g_f.formats.erase(it);
}

CVertexFormat* VertexFormat_Find(uint32_t id)
{
    if (g_f.cached && g_f.cached->id == id) return g_f.cached;
    auto it = g_f.formats.find(id);
    // A miss clears the cache, so the next call searches the table again.
    g_f.cached = it == g_f.formats.end() ? nullptr : it->second.get();
    return g_f.cached;
}

void VertexFormat_FreeAll()
{
    VertexBuilder_Flush();
    g_f.formats.clear();
    g_f.cached = nullptr;
    g_f.open.reset();
    g_f.nextBit = 0;
    g_f.counter = 0;  // a restarted game numbers its formats from 0 again
}

bool VertexFormat_BuiltinElements(uint32_t id, uint32_t* stride, uint32_t* mask, GpuElement* elements,
                                  int32_t* count)
{
    const CVertexFormat* f = VertexFormat_Find(id);
    if (!f) return false;
    *stride = f->stride;
    *mask = f->usageMask;
    *count = 0;
    for (const VertexFormatElement& e : f->elements) {
        // Only the first element of a usage is passed on, so at most four come out, yet the mask
        // still covers every usage in the format.
        if (e.usageIndex != 0 || *count >= kGpuMaxElements) continue;
        GpuSemantic semantic;
        switch (e.usage) {
        case 1: semantic = GpuSemantic::Position; break;
        case 2: semantic = GpuSemantic::Colour; break;
        case 3: semantic = GpuSemantic::Normal; break;
        case 4: semantic = GpuSemantic::TexCoord; break;
        default: continue;
        }
        elements[(*count)++] = {semantic, ElementFormat(e.type), e.offset, -1};
    }
    return true;
}

GpuElementFormat VertexFormat_ElementFormat(int32_t type) { return ElementFormat(type); }
