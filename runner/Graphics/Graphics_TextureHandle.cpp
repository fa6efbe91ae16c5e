/*
 * Keeps two maps, from page entry to handle and from handle back to entry, so a number from game
 * code is looked up and never dereferenced. Both maps change together when a handle is first given
 * out, forgotten or cleared.
 */
#include "Graphics/Graphics_TextureHandle.h"

#include <unordered_map>

#include "Graphics/Graphics_TextureTable.h"

namespace {

std::unordered_map<const TPAG_ENTRY*, int64_t> g_byEntry;
std::unordered_map<int64_t, TPAG_ENTRY*> g_byHandle;
int64_t g_next = kTextureHandleBase;

}  // namespace

int64_t TextureHandle_ForEntry(const TPAG_ENTRY* entry)
{
    if (!entry) return -1;
    auto [at, added] = g_byEntry.try_emplace(entry, g_next);
    if (added) g_byHandle.emplace(g_next++, const_cast<TPAG_ENTRY*>(entry));
    return at->second;
}

bool TextureHandle_Resolve(int64_t value, TextureRef* texture)
{
    *texture = TextureRef{};
    if (value == -1) return true;
    if (value >= 0 && value <= GR_Texture_TableLength()) {
        texture->id = static_cast<int32_t>(value);
        return true;
    }
    if (value < kTextureHandleBase) return false;
    const auto at = g_byHandle.find(value);
    if (at == g_byHandle.end()) return false;
    texture->entry = at->second;
    return true;
}

void TextureHandle_Forget(const TPAG_ENTRY* entry)
{
    const auto at = g_byEntry.find(entry);
    if (at == g_byEntry.end()) return;
    g_byHandle.erase(at->second);
    g_byEntry.erase(at);
}

void TextureHandle_Clear()
{
    // g_next stays as it is, so a handle kept from before the clear can never match an entry
    // registered later.
    g_byEntry.clear();
    g_byHandle.clear();
}
