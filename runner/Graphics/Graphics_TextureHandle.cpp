#include "Graphics/Graphics_TextureHandle.h"

#include <unordered_map>
#include <vector>

#include "Graphics/Graphics_TextureTable.h"

namespace {

std::vector<TPAG_ENTRY*> g_entries;
std::unordered_map<const TPAG_ENTRY*, int64_t> g_handles;

}  // namespace

int64_t TextureHandle_ForEntry(const TPAG_ENTRY* entry)
{
    if (!entry) return -1;
    auto [it, added] = g_handles.try_emplace(entry, kTextureHandleBase + static_cast<int64_t>(g_entries.size()));
    if (added) g_entries.push_back(const_cast<TPAG_ENTRY*>(entry));
    return it->second;
}

bool TextureHandle_Resolve(int64_t value, TextureRef* out)
{
    if (value == -1) {
        *out = TextureRef{};
        return true;
    }
    if (value >= 0 && value < kTextureHandleBase) {
        if (!GR_Texture_Entry(static_cast<int32_t>(value))) return false;
        *out = TextureRef{nullptr, static_cast<int32_t>(value)};
        return true;
    }
    const int64_t slot = value - kTextureHandleBase;
    if (slot < 0 || slot >= static_cast<int64_t>(g_entries.size())) return false;
    *out = TextureRef{g_entries[static_cast<size_t>(slot)], -1};
    return true;
}

void TextureHandle_Clear()
{
    g_entries.clear();
    g_handles.clear();
}
