/*
 * Maps integer handles to shared string records, so that code can hold a number in place of a
 * pointer. Storing a record takes an entry off a free list, and taking the record out puts the
 * entry back at its head, so the next string stored gets that handle again. The table, the free
 * list and the live count are file-wide state used without locking.
 */
#include <cstring>

#include "Memory/Memory_Manager.h"
#include "VM/VM_Internal.h"

namespace {

// Entry 0 stands for the absent string and is never handed out. A free
// entry holds no record and links the next free one.
struct Entry {
    CSharedString* record;
    uint32_t nextFree;
};
Entry* g_entries = nullptr;
uint32_t g_capacity = 0;
uint32_t g_firstFree = 0;  // 0: none
int32_t g_live = 0;

uint32_t Allocate(CSharedString* record)
{
    if (g_firstFree == 0) {
        // The first growth makes 256 entries and yields handles 1 to 255; the next doubles to 512
        // and adds 256 to 511.
        const uint32_t grown = g_capacity ? g_capacity * 2 : 256;
        auto* entries = static_cast<Entry*>(MEM_REALLOC(g_entries, sizeof(Entry) * grown));
        if (!entries) {
            // The caller has handed the record over, so it is released here when no entry can hold
            // it.
            CSharedString::Release(record);
            return 0;
        }
        g_entries = entries;
        // New entries go on the free list lowest first; entry 0 stays unused.
        for (uint32_t i = grown - 1; i >= (g_capacity ? g_capacity : 1); --i) {
            g_entries[i].record = nullptr;
            g_entries[i].nextFree = g_firstFree;
            g_firstFree = i;
        }
        g_capacity = grown;
    }
    const uint32_t handle = g_firstFree;
    g_firstFree = g_entries[handle].nextFree;
    g_entries[handle].record = record;
    g_entries[handle].nextFree = 0;
    ++g_live;
    return handle;
}

}  // namespace

uint32_t VMStr_Adopt(CSharedString* record) { return record ? Allocate(record) : 0; }

uint32_t VMStr_New(const char* text, size_t length)
{
    return Allocate(CSharedString::New(text ? text : "", text ? length : 0));
}

CSharedString* VMStr_Get(uint32_t handle)
{
    return handle && handle < g_capacity ? g_entries[handle].record : nullptr;
}

CSharedString* VMStr_Take(uint32_t handle)
{
    // A handle already taken has a null record, so a second take returns null and does not link
    // the entry into the free list twice.
    if (handle == 0 || handle >= g_capacity || !g_entries[handle].record) return nullptr;
    CSharedString* record = g_entries[handle].record;
    g_entries[handle].record = nullptr;
    g_entries[handle].nextFree = g_firstFree;
    g_firstFree = handle;
    --g_live;
    return record;
}

void VMStr_Release(uint32_t handle) { CSharedString::Release(VMStr_Take(handle)); }

const char* VMStr_Text(uint32_t handle, int32_t* length)
{
    const CSharedString* record = VMStr_Get(handle);
    if (length) *length = record ? record->length : 0;
    return record && record->text ? record->text : "";
}

int32_t VMStr_LiveCount() { return g_live; }
