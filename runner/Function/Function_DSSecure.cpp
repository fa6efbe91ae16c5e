/*
 * Saves a script map as secured text and loads it back as a new map, either through a save file or
 * through a buffer. Saving gets the text from DSMap_SecureText and passes it to the file writer or
 * the buffer; loading collects the bytes and passes them to DSMap_SecureLoadBytes, which gives the
 * new map's index. The buffer forms find their buffer through one shared lookup pointer, which
 * must be installed before they can work. Each built-in takes the data structure lock before it
 * reads its arguments.
 */
#include "Function/Function_DSSecure.h"

#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Args.h"
#include "Function/Function_DSFamily.h"
#include "Function/Function_Data_Structures.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSSecure.h"

namespace {

// Written only by DSMap_SetSecureBufferLookup and read only by LookupBuffer, which turns a null
// pointer into "no buffer".
DSSecureBufferLookupFn g_bufferLookup = nullptr;

IBuffer* LookupBuffer(int32_t index) { return g_bufferLookup ? g_bufferLookup(index) : nullptr; }

// The padded argument reader every binding shares.
using Args = BuiltinArgs;

}  // namespace

void DSMap_SetSecureBufferLookup(DSSecureBufferLookupFn fn) { g_bufferLookup = fn; }

void F_DsMapSecureSave(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Declared first, so it is released last, after all work on the map and the file is done.
    DSLockGuard lock;
    Args a(argc, args, 2);
    RValue_SetReal(result, 0);
    const int32_t map = KQGI32(a.Values(), 0);
    const char* name = KQGS(a.Values(), 1);
    size_t length = 0;
    char* text = DSMap_SecureText(map, &length);
    // A write that fails is reported on the debug console by the writer.
    if (text) LoadSave_WriteSaveFile(name, text, length);
    MEM_FREE(text);
}

void F_DsMapSecureLoad(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    DSLockGuard lock;
    Args a(argc, args, 1);
    // The failure answer is set up front, so the early return below for a missing name or an
    // unreadable file needs no code of its own.
    RValue_SetReal(result, -1);
    const char* name = KQGS(a.Values(), 0);
    int32_t size = 0;
    void* bytes = name ? LoadSave_ReadSaveFile(name, &size) : nullptr;
    if (!bytes) return;
    const int32_t index = DSMap_SecureLoadBytes(bytes, static_cast<size_t>(size));
    // The file's bytes belong to this function and are freed whether or not a map came out of
    // them.
    MEM_FREE(bytes);
    RValue_SetReal(result, index);
}

void F_DsMapSecureSaveBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    DSLockGuard lock;
    Args a(argc, args, 2);
    const int32_t map = KQGIndex(a.Values(), 0);
    IBuffer* buffer = LookupBuffer(KQGIndex(a.Values(), 1));
    // The buffer is checked before the map is turned into text, so a bad index costs no such work.
    if (!buffer) {
        DS_ReportError("Illegal Buffer Index");
        RValue_SetReal(result, -1);
        return;
    }
    size_t length = 0;
    char* text = DSMap_SecureText(map, &length);
    RValue value = RValue_Undefined();
    // With no text the value stays undefined and is still passed to Write, whose return value
    // becomes the script's result.
    if (text) RValue_SetStringLen(&value, text, length);
    MEM_FREE(text);
    const int32_t written = buffer->Write(BUFFER_TEXT, &value);
    RValue::Free(&value);
    RValue_SetReal(result, written);
}

void F_DsMapSecureLoadBuffer(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    DSLockGuard lock;
    Args a(argc, args, 1);
    RValue_SetReal(result, -1);
    IBuffer* buffer = LookupBuffer(KQGI32(a.Values(), 0));
    if (!buffer) return;
    // 80 raw bytes at the position are checked first; only a header of this
    // machine reads on, to the end of the buffer.
    char head[kSecureHeaderLength + 1] = {};
    // head is one byte longer than the header and zero-filled, so it stays terminated when
    // checked. A short read or a header that fails the check leaves the result at -1.
    if (buffer->ReadBytes(head, 1, kSecureHeaderLength) != static_cast<int32_t>(kSecureHeaderLength) ||
        !DSMap_CheckSecureHeader(head))
        return;
    // Worked out after the header has been read, so only what follows it is counted. In a buffer
    // of 200 bytes read from 0, the header takes 80 and 120 are left. A negative difference
    // becomes 0.
    const int64_t left = static_cast<int64_t>(buffer->m_size) - buffer->m_position;
    const size_t restLength = left > 0 ? static_cast<size_t>(left) : 0;
    // Header and rest are joined in one block, because DSMap_SecureLoadBytes takes the whole
    // content at once, as it does for a file.
    auto* bytes = static_cast<uint8_t*>(MEM_ALLOC(kSecureHeaderLength + restLength));
    if (!bytes) return;
    memcpy(bytes, head, kSecureHeaderLength);
    const int32_t got =
        restLength ? buffer->ReadBytes(bytes + kSecureHeaderLength, 1, static_cast<int32_t>(restLength)) : 0;
    // Only bytes that were really read are counted, and a negative return counts as none. If 120
    // were asked for and 100 came, the total is 180.
    const size_t total = kSecureHeaderLength + (got > 0 ? static_cast<size_t>(got) : 0);
    RValue_SetReal(result, DSMap_SecureLoadBytes(bytes, total));
    MEM_FREE(bytes);
}

namespace {

const DSBuiltins::BuiltinRow kSecureRows[] = {
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
    {"ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1},
    {"ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2},
};

}  // namespace

void DSBuiltins::RegisterMapSecure() { RegisterRows(kSecureRows, sizeof kSecureRows / sizeof kSecureRows[0]); }
