/*
 * Reads debugger requests field by field, appends reply fields to a buffer, and turns pointers and
 * code units into numbers a client can send back. Reads pass through Take, which moves the cursor
 * to the end at the first failure. Writers end in WriteRaw, so a null buffer makes them do
 * nothing. Debug_WriteValue joins the writers to the handle table, which holds a copy of each
 * value it names. The code space is rebuilt on demand, when a base or an address is looked up.
 */
#include "Debug/Debug_Wire.h"

#include <algorithm>
#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Collect.h"
#include "Code/Code_Main.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "VM/VM_Exec.h"

namespace {

constexpr uint32_t kMaxHandles = 0x7fffffffu;
const uint8_t kZeros[4] = {};

void WriteRaw(IBuffer* buffer, const void* bytes, int32_t count)
{
    if (buffer && count > 0) buffer->WriteBytes(bytes, 1, count);
}

}  // namespace

// ---- reading ---------------------------------------------------------------------------

bool DebugRequest::Take(size_t n)
{
    // Compares n with the bytes left instead of adding it to the pointer, so a huge count cannot
    // wrap past the end. Once m_ok is false even a request for 0 bytes fails.
    if (!m_ok || static_cast<size_t>(m_end - m_at) < n) {
        m_ok = false;
        m_at = m_end;
        return false;
    }
    return true;
}

uint8_t DebugRequest::U8()
{
    if (!Take(1)) return 0;
    return *m_at++;
}

uint32_t DebugRequest::U32()
{
    if (!Take(4)) return 0;
    uint32_t v;
    // The cursor may stand at any alignment, so the word is copied out instead of being read
    // through a cast pointer.
    memcpy(&v, m_at, 4);
    m_at += 4;
    return v;
}

uint64_t DebugRequest::U64()
{
    if (!Take(8)) return 0;
    uint64_t v;
    memcpy(&v, m_at, 8);
    m_at += 8;
    return v;
}

double DebugRequest::F64()
{
    if (!Take(8)) return 0.0;
    double v;
    memcpy(&v, m_at, 8);
    m_at += 8;
    return v;
}

// The result points into the request's own bytes and lasts only as long as they do.
const uint8_t* DebugRequest::Bytes(uint32_t n)
{
    if (!Take(n)) return nullptr;
    const uint8_t* at = m_at;
    m_at += n;
    return at;
}

std::string DebugRequest::String()
{
    const uint32_t n = U32();
    const uint8_t* bytes = Bytes(n);
    if (!bytes) return std::string();
    // The count holds the NUL: a string without one is not a string.
    if (n == 0 || bytes[n - 1] != 0) {
        m_ok = false;
        m_at = m_end;
        return std::string();
    }
    // The text stops at its first NUL while the cursor has passed the whole count: the 6 bytes
    // "ab", NUL, "cd", NUL give "ab".
    return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), n));
}

uint32_t DebugRequest::Count(uint32_t itemSize)
{
    const uint32_t n = U32();
    // Dividing avoids the overflow that n * itemSize could have. With 40 bytes left and items of
    // 12, a count of 3 passes and 4 fails, as 40 / 12 is 3.
    if (itemSize > 0 && n > Left() / itemSize) {
        m_ok = false;
        m_at = m_end;
        return 0;
    }
    return n;
}

// ---- writing ---------------------------------------------------------------------------

void Debug_WriteU8(IBuffer* buffer, uint8_t value) { WriteRaw(buffer, &value, 1); }
void Debug_WriteU32(IBuffer* buffer, uint32_t value) { WriteRaw(buffer, &value, 4); }
void Debug_WriteU64(IBuffer* buffer, uint64_t value) { WriteRaw(buffer, &value, 8); }
void Debug_WriteF32(IBuffer* buffer, float value) { WriteRaw(buffer, &value, 4); }
void Debug_WriteF64(IBuffer* buffer, double value) { WriteRaw(buffer, &value, 8); }

void Debug_WriteString(IBuffer* buffer, const char* text)
{
    if (!text) text = "<null>";
    const size_t length = strlen(text);
    // The clamp keeps the length within int32_t for WriteRaw. "abc" goes out as the count 4, three
    // letters and the NUL.
    const auto n = static_cast<uint32_t>(std::min<size_t>(length, 0x7ffffff0u) + 1);
    Debug_WriteU32(buffer, n);
    WriteRaw(buffer, text, static_cast<int32_t>(n - 1));
    Debug_WriteU8(buffer, 0);
}

void Debug_WriteBlob(IBuffer* buffer, const void* bytes, uint32_t n)
{
    // A null pointer becomes an empty blob, so the count sent matches the bytes that follow.
    if (!bytes) n = 0;
    Debug_WriteU32(buffer, n);
    WriteRaw(buffer, bytes, static_cast<int32_t>(n));
    // The padding is not part of the count: n = 5 adds (4 - 1) % 4 = 3 zeros, n = 8 adds (4 - 0) %
    // 4 = 0.
    WriteRaw(buffer, kZeros, static_cast<int32_t>((4 - n % 4) % 4));
}

void Debug_PatchU32(IBuffer* buffer, int32_t offset, uint32_t value)
{
    // The sum is made in 64 bits, so an offset near the int32_t limit cannot wrap and pass. The
    // buffer's position is not moved.
    if (!buffer || offset < 0 || int64_t{offset} + 4 > buffer->m_size) return;
    memcpy(buffer->m_data + offset, &value, 4);
}

const uint8_t* Debug_BufferBytes(const IBuffer* buffer) { return buffer ? buffer->m_data : nullptr; }
int32_t Debug_BufferPosition(const IBuffer* buffer) { return buffer ? buffer->m_position : 0; }

// ---- references ------------------------------------------------------------------------

uint32_t DebugReferenceTable::HandleOf(const RValue* value)
{
    const uint32_t kind = value ? value->Kind() : VALUE_UNSET;
    if ((kind != VALUE_ARRAY && kind != VALUE_PTR && kind != VALUE_OBJECT) || !value->ptr) return 0;
    // The pointer alone is the key: values that share it get one handle, and Find answers with the
    // copy stored first.
    const auto found = m_handles.find(value->ptr);
    if (found != m_handles.end()) return found->second;
    if (m_values.size() >= kMaxHandles) return 0;
    auto* held = static_cast<RValue*>(MEM_ALLOC(sizeof(RValue)));
    // The block is made a valid undefined value first, so Assign does not start from uninitialised
    // memory.
    held->v64 = 0;
    held->flags = 0;
    held->kind = VALUE_UNDEFINED;
    // An array gains a reference; an owned pointer is only borrowed.
    RValue::Assign(held, value);
    m_values.push_back(held);
    const auto handle = static_cast<uint32_t>(m_values.size());
    m_handles.emplace(value->ptr, handle);
    // The marker is registered with the first object only. If that returns false, the next new
    // object tries again.
    if (kind == VALUE_OBJECT && !m_marking) m_marking = GC_AddRootMarker(MarkObjects, this);
    return handle;
}

const RValue* DebugReferenceTable::Find(uint64_t handle) const
{
    // The test is made on the full 64 bits before the cast, so 0x100000001 is refused and not
    // taken for handle 1.
    if (handle == 0 || handle > m_values.size()) return nullptr;
    return m_values[static_cast<size_t>(handle - 1)];
}

void DebugReferenceTable::Clear()
{
    // The marker goes first, so the collector cannot walk copies that are being freed. Later
    // handles start again from 1.
    if (m_marking) GC_RemoveRootMarker(MarkObjects, this);
    m_marking = false;
    for (RValue* held : m_values) {
        RValue::Free(held);
        MEM_FREE(held);
    }
    m_values.clear();
    m_handles.clear();
}

void DebugReferenceTable::MarkObjects(void* context, uint8_t* marks, int32_t length)
{
    for (RValue* held : static_cast<DebugReferenceTable*>(context)->m_values)
        if (held->Kind() == VALUE_OBJECT) GC_MarkRValue(held, marks, length);
}

void Debug_WriteValue(IBuffer* buffer, const RValue* value, DebugReferenceTable* references)
{
    RValue unset;
    unset.v64 = 0;
    unset.flags = 0;
    unset.kind = VALUE_UNSET;
    // A null value is sent as the unset kind, which has no payload.
    if (!value) value = &unset;
    Debug_WriteU32(buffer, value->kind);
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL:
        Debug_WriteF64(buffer, value->val);
        break;
    case VALUE_STRING:
        Debug_WriteString(buffer, value->pStr && value->pStr->text ? value->pStr->text : nullptr);
        break;
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_OBJECT:
        // Without a table the reference goes out as handle 0, the same as null.
        Debug_WriteU64(buffer, references ? references->HandleOf(value) : 0);
        break;
    case VALUE_INT32:
        Debug_WriteS32(buffer, value->v32);
        break;
    case VALUE_INT64:
        Debug_WriteU64(buffer, static_cast<uint64_t>(value->v64));
        break;
    default:
        break;
    }
}

// ---- the code space --------------------------------------------------------------------

void DebugCodeSpace::Refresh()
{
    // The count and the list head stand for the whole list: while both are unchanged the ranges
    // are kept.
    if (m_builtFor == g_CodeUnitCount && m_builtHead == g_CodeUnits) return;
    m_builtFor = g_CodeUnitCount;
    m_builtHead = g_CodeUnits;
    std::vector<const CCode*> units;
    for (const CCode* unit = g_CodeUnits; unit; unit = unit->next) units.push_back(unit);
    // The sort is stable, so units with equal indexes keep their list order.
    std::stable_sort(units.begin(), units.end(),
                     [](const CCode* a, const CCode* b) { return a->index < b->index; });
    m_ranges.clear();
    m_bases.clear();
    uint64_t base = kDebugCodeSpaceBase;
    for (const CCode* unit : units) {
        // Sizes 0, 10 and 6 take spans of 4, 12 and 8, which gives the bases 0x10000, 0x10004 and
        // 0x10010.
        const uint32_t size = unit->code ? static_cast<uint32_t>(std::max(0, unit->code->size)) : 0;
        // Each unit takes at least a word, so no two share a base.
        const uint64_t span = (std::max<uint64_t>(size, 4) + 3) & ~uint64_t{3};
        // The limit also keeps bit 31 of a base clear, so the sign extension in Wire leaves the
        // high half zero.
        if (base + span >= 0x80000000u) break;  // the space is full: later units get no address
        m_ranges.push_back(DebugCodeRange{static_cast<uint32_t>(base), size, unit});
        m_bases.emplace(unit, static_cast<uint32_t>(base));
        base += span;
    }
}

uint32_t DebugCodeSpace::BaseOf(const CCode* code)
{
    Refresh();
    const auto found = m_bases.find(code);
    return found == m_bases.end() ? 0 : found->second;
}

bool DebugCodeSpace::Locate(uint32_t address, const CCode** code, int32_t* offset)
{
    Refresh();
    // Finds the first range that starts past the address; the one before it is the only one that
    // can hold it.
    auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), address,
                                  [](uint32_t a, const DebugCodeRange& r) { return a < r.base; });
    if (after == m_ranges.begin()) return false;
    const DebugCodeRange& range = *(after - 1);
    // Refuses the padding after a unit: with base 0x10004 and size 10, 0x1000D is offset 9, but
    // 0x1000E is outside.
    if (address - range.base >= range.size) return false;
    *code = range.code;
    *offset = static_cast<int32_t>(address - range.base);
    return true;
}
