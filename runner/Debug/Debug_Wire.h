// The debugger link's wire forms: packet headers, the checked reader of a
// request, the reply writers (numbers, counted strings, blobs, script values)
// and the tables that stand in for addresses.
//
// Requests come from outside the process: every read is checked against the
// bytes left, and a failed read makes the reader fail for good (every later
// read answers 0), so a command checks Ok() once before it applies anything.
//
// No address leaves the process. Code is sent in one 32-bit code space: each
// code unit's bytecode gets a base (from 0x10000, unit after unit in code
// index order, every base below 2^31), so a breakpoint's low 32 bits name a
// (unit, byte offset) pair. Arrays, pointers and objects are sent as handles
// 1 .. 2^31 - 1 of a per-connection table (0 is null).
//
// All words are little-endian. Main thread (or the link's poll thread while
// the main thread waits in a dialog).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Networking/Networking_Socket.h"

class CCode;
class IBuffer;
struct RValue;

constexpr uint32_t kDebugMagic = 0xBE11C0DE;
constexpr uint32_t kDebugRequestHeaderWord = 44;
constexpr int32_t kDebugRequestHeaderSize = 16;
constexpr int32_t kDebugReplyHeaderSize = 12;
// Requests longer than this are refused (the link closes).
constexpr int32_t kDebugMaxRequest = static_cast<int32_t>(kDebugMaxPacket);
// Where the code space starts.
constexpr uint32_t kDebugCodeSpaceBase = 0x10000;

// ---- reading a request -------------------------------------------------------------

class DebugRequest {
public:
    DebugRequest(const uint8_t* bytes, int32_t size) : m_at(bytes), m_end(bytes + (size > 0 ? size : 0)) {}
    uint8_t U8();
    uint32_t U32();
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    double F64();
    // A counted string: u32 n, then n bytes holding the text and its NUL. A
    // count past the bytes left, or text without its NUL, fails the reader.
    std::string String();
    // n raw bytes (fails when fewer are left).
    const uint8_t* Bytes(uint32_t n);
    // A count of items each at least itemSize bytes long: fails when the
    // bytes left cannot hold that many.
    uint32_t Count(uint32_t itemSize);
    bool Ok() const { return m_ok; }
    size_t Left() const { return m_ok ? static_cast<size_t>(m_end - m_at) : 0; }

private:
    bool Take(size_t n);
    const uint8_t* m_at;
    const uint8_t* m_end;
    bool m_ok = true;
};

// ---- writing a reply ------------------------------------------------------------------

void Debug_WriteU8(IBuffer* buffer, uint8_t value);
void Debug_WriteU32(IBuffer* buffer, uint32_t value);
inline void Debug_WriteS32(IBuffer* buffer, int32_t value) { Debug_WriteU32(buffer, static_cast<uint32_t>(value)); }
void Debug_WriteU64(IBuffer* buffer, uint64_t value);
void Debug_WriteF32(IBuffer* buffer, float value);
void Debug_WriteF64(IBuffer* buffer, double value);
// u32 byte count with the NUL, the text, the NUL; null goes out as "<null>".
void Debug_WriteString(IBuffer* buffer, const char* text);
// u32 n, the n bytes, zero bytes up to the next multiple of 4.
void Debug_WriteBlob(IBuffer* buffer, const void* bytes, uint32_t n);
// Overwrites a u32 at an offset already written (counts known afterwards).
void Debug_PatchU32(IBuffer* buffer, int32_t offset, uint32_t value);
// The bytes written so far (from the buffer's start to its position).
const uint8_t* Debug_BufferBytes(const IBuffer* buffer);
int32_t Debug_BufferPosition(const IBuffer* buffer);

// ---- references and code addresses -------------------------------------------------

// The handles of one connection for arrays, pointers and objects. What a
// handle names stays valid while the table holds it: an array keeps a
// reference, an object is kept from the collector (the table marks it), a
// pointer is only ever named, never followed. Cleared when the connection
// ends.
class DebugReferenceTable {
public:
    DebugReferenceTable() = default;
    ~DebugReferenceTable() { Clear(); }
    DebugReferenceTable(const DebugReferenceTable&) = delete;
    DebugReferenceTable& operator=(const DebugReferenceTable&) = delete;

    // The handle of a value of kind 2, 3 or 6 (a new one the first time), 0
    // for null, other kinds, or when the table is full.
    uint32_t HandleOf(const RValue* value);
    // The value a handle was given for, null when it names none.
    const RValue* Find(uint64_t handle) const;
    void Clear();
    size_t Size() const { return m_values.size(); }

private:
    static void MarkObjects(void* context, uint8_t* marks, int32_t length);
    std::unordered_map<const void*, uint32_t> m_handles;
    std::vector<RValue*> m_values;  // handle h at h - 1, memory-manager copies
    bool m_marking = false;
};

// u32 kind word, then the payload by kind (reals and bools f64, strings
// counted, kinds 2, 3 and 6 a u64 handle, int32 s32, int64 u64).
void Debug_WriteValue(IBuffer* buffer, const RValue* value, DebugReferenceTable* references);

// The code space: built over the global code list when asked and rebuilt
// when the list changes.
struct DebugCodeRange {
    uint32_t base;
    uint32_t size;  // bytes of bytecode (0 for a compiled unit)
    const CCode* code;
};
class DebugCodeSpace {
public:
    // Rebuilds the ranges when the code list changed since the last call.
    void Refresh();
    // The base of a unit's bytecode, 0 when it is not in the space.
    uint32_t BaseOf(const CCode* code);
    // The unit and byte offset of an address; false outside every range.
    bool Locate(uint32_t address, const CCode** code, int32_t* offset);
    // The u64 form the packets carry: the 32-bit base sign-extended.
    static uint64_t Wire(uint32_t base) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(base))); }

private:
    std::vector<DebugCodeRange> m_ranges;  // ascending bases
    std::unordered_map<const CCode*, uint32_t> m_bases;
    int32_t m_builtFor = -1;               // the code-unit count the ranges were built for
    const CCode* m_builtHead = nullptr;
};
