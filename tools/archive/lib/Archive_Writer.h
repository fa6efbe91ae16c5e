// Writes asset archives in the chunk format the runner reads (see
// runner/Asset/Asset_Format.h): the generic layer of the archive writer.
//
// The archive is built in memory, front to back. Anything that refers to
// another place in the archive writes a Label, a name for an offset that may
// be bound (Place) before or after the reference is written; Finish patches
// every reference. Strings are interned and referenced the same way: their
// labels are bound when the string table ("STRG") is written, which in the
// usual chunk order is after most of the chunks that use them.
//
// Every count, offset, string reference and length the writer emits is
// listed by Fields(), so tests can corrupt each one in turn.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace archive {

class WriterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A place in the archive; kNone writes offset 0 (none, or an empty slot).
using Label = uint32_t;
constexpr Label kNone = 0;

enum class FieldKind {
    FormLength,   // the outer length word
    ChunkLength,  // a chunk's body length
    Count,        // a u32 count (list counts and the like)
    SignedCount,  // a count read as signed, where a negative value means none
    Size,         // a byte count of data that follows (a text or bytecode length)
    Offset,       // an archive offset
    String,       // a string reference
};

struct Field {
    uint32_t offset;  // where the word lies in the archive
    FieldKind kind;
};

class Writer {
public:
    Writer();

    // ---- positions and labels
    uint32_t Here() const { return static_cast<uint32_t>(m_data.size()); }
    Label NewLabel();
    std::vector<Label> NewLabels(size_t count);
    // Binds a label to the current position; a label is bound once.
    void Place(Label label);
    bool IsPlaced(Label label) const;
    // The offset a placed label stands for.
    uint32_t OffsetOf(Label label) const;

    // ---- raw data
    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void Bytes(const void* data, size_t size);
    void Zeros(size_t size);
    // Pads with zeros to a multiple of alignment (counted from the archive start).
    void Align(uint32_t alignment);
    // Writes over bytes written earlier.
    void PutU8At(uint32_t offset, uint8_t v);
    void PutU32At(uint32_t offset, uint32_t v);
    void PutU64At(uint32_t offset, uint64_t v);
    void PutF32At(uint32_t offset, float v);

    // ---- fields that tests may corrupt (each also writes its word)
    void Count(uint32_t n, FieldKind kind = FieldKind::Count);
    void Size(uint32_t n);
    // The offset of a label (patched by Finish); kNone writes 0.
    void Ref(Label label);
    // A reference to an interned text.
    void Str(std::string_view text);
    // A reference to a text, or 0 for none.
    void StrOrNone(const std::string* text);
    // The same fields over 4 bytes written earlier (records laid out by
    // offset rather than front to back).
    void CountAt(uint32_t offset, uint32_t n, FieldKind kind = FieldKind::Count);
    void RefAt(uint32_t offset, Label label);
    void StrAt(uint32_t offset, const std::string* text);

    // ---- chunks
    // Opens a chunk (tags are four characters); EndChunk patches its length,
    // first padding the body to a multiple of 4 unless told not to.
    void BeginChunk(std::string_view tag);
    void EndChunk(bool pad = true);
    bool InChunk() const { return m_chunkStart != 0; }
    void EmptyChunk(std::string_view tag);
    void RawChunk(std::string_view tag, const std::vector<uint8_t>& body);

    // ---- lists
    // A list body: the count, then one reference per slot (kNone: an empty
    // slot that keeps its index). The entries are written by the caller, each
    // after placing its label.
    void List(const std::vector<Label>& slots);
    // Writes a list of count slots and its entries: present(i) says whether
    // slot i holds an entry, write(i) writes it (its label is placed just
    // before the call). Returns the slot labels.
    std::vector<Label> ListOf(size_t count, const std::function<bool(size_t)>& present,
                              const std::function<void(size_t)>& write, uint32_t alignment = 4);

    // ---- strings
    // The label of an interned text (equal texts share one entry).
    Label Intern(std::string_view text);
    // Writes the "STRG" chunk with every text interned so far, in the order
    // they were first interned. A text interned later has no place: Finish
    // refuses it.
    void WriteStringTable();
    bool StringTableWritten() const { return m_stringsWritten; }
    // The index of an interned text in the string table.
    uint32_t StringIndex(std::string_view text) const;

    // ---- result
    // Resolves every reference, fills in the "FORM" length and gives the bytes.
    std::vector<uint8_t> Finish();
    const std::vector<Field>& Fields() const { return m_fields; }
    // The bytes written so far (references not yet resolved).
    const std::vector<uint8_t>& Data() const { return m_data; }
    // The chunk tags in the order written.
    const std::vector<std::string>& ChunkOrder() const { return m_chunkOrder; }

private:
    void Record(FieldKind kind);
    void RecordAt(uint32_t offset, FieldKind kind);
    void PutAt(uint32_t offset, const void* data, size_t size);

    std::vector<uint8_t> m_data;
    std::vector<int64_t> m_labels;  // offset per label, -1 until placed; [0] is kNone
    std::vector<std::string> m_labelNames;
    std::vector<std::pair<uint32_t, Label>> m_fixups;
    std::vector<Field> m_fields;
    std::vector<std::string> m_chunkOrder;
    uint32_t m_chunkStart = 0;  // offset of the open chunk's header, 0 when none
    std::string m_chunkTag;

    std::vector<std::string> m_strings;
    std::unordered_map<std::string, size_t> m_stringIndex;
    std::vector<Label> m_stringLabels;
    bool m_stringsWritten = false;
    bool m_finished = false;
};

}  // namespace archive
