/*
 * Holds one base pointer and size and resolves offsets against them, answering null or 0 rather
 * than reading outside. Archive_SetCurrent only borrows the bytes, so they must outlive the
 * pointers handed out. List lookups check the list's own words with Holds, then the entry with
 * Archive_Pointer.
 */
#include "Asset/Asset_Current.h"

#include <cstring>

#include "Memory/Memory_Manager.h"

namespace {

uint8_t* g_base = nullptr;
size_t g_size = 0;

}  // namespace

void Archive_SetCurrent(uint8_t* base, size_t size)
{
    g_base = base;
    g_size = base ? size : 0;
}

uint8_t* GameData_Base() { return g_base; }
size_t GameData_Size() { return g_size; }

uint8_t* Archive_Pointer(uint32_t offset, size_t size)
{
    // Subtracting after the offset test keeps the sum from wrapping: in 100 bytes, offset 90 takes
    // size 10 but not 11.
    if (!g_base || offset == 0 || offset > g_size || size > g_size - offset) return nullptr;
    return g_base + offset;
}

const char* Archive_String(uint32_t reference)
{
    if (!g_base || reference < 4 || reference > g_size) return nullptr;
    const uint64_t length = Archive_U32(g_base + reference - 4);
    // The NUL must fit too: in 100 bytes, reference 90 allows length 9, not 10.
    if (length >= g_size - reference || g_base[reference + length] != 0) return nullptr;
    return reinterpret_cast<const char*>(g_base + reference);
}

char* Archive_StringCopy(uint32_t reference)
{
    const char* text = Archive_String(reference);
    if (!text) return nullptr;
    const size_t size = Archive_U32(g_base + reference - 4) + size_t{1};
    auto* copy = static_cast<char*>(MEM_ALLOC_NOCLEAR(size));
    if (copy) memcpy(copy, text, size);
    return copy;
}

namespace {

// Whether the words [at, at + 4 * words) lie inside the current archive.
bool Holds(const uint8_t* at, uint64_t words)
{
    if (!g_base || !at || at < g_base) return false;
    const uint64_t offset = static_cast<uint64_t>(at - g_base);
    return offset <= g_size && words * 4 <= g_size - offset;
}

}  // namespace

uint32_t Archive_ListCount(const uint8_t* list) { return Holds(list, 1) ? Archive_U32(list) : 0; }

uint32_t Archive_ListOffset(const uint8_t* list, uint32_t index)
{
    // Needs index + 2 words: the count, the earlier offsets and this one.
    if (index >= Archive_ListCount(list) || !Holds(list, uint64_t{index} + 2)) return 0;
    return Archive_U32(list + 4 + size_t{index} * 4);
}

uint8_t* Archive_ListEntry(const uint8_t* list, uint32_t index, size_t entrySize)
{
    return Archive_Pointer(Archive_ListOffset(list, index), entrySize);
}
