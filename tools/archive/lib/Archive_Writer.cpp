/*
 * Builds the archive as one growing byte buffer and resolves its cross references at the end. A
 * reference is written as a zero word whose position is queued with a label; Place gives the label
 * its offset, and Finish copies the offsets into the queued words. Strings take the same route,
 * since interning makes a label that WriteStringTable later places. Chunks do not nest, and each
 * gets its length when it is closed. Calls out of order, such as appending after Finish, throw
 * WriterError.
 */
#include "Archive_Writer.h"

#include <cstring>

namespace archive {

Writer::Writer()
{
    // Label 0 is kNone. It counts as placed at offset 0, so NewLabel hands out labels from 1
    // upwards.
    m_labels.push_back(0);
    m_labelNames.emplace_back("none");
    Bytes("FORM", 4);
    // Record notes the current position, so it has to run before the word is appended. This one
    // notes offset 4, which Finish fills in.
    Record(FieldKind::FormLength);
    U32(0);
}

Label Writer::NewLabel()
{
    m_labels.push_back(-1);
    m_labelNames.emplace_back();
    return static_cast<Label>(m_labels.size() - 1);
}

std::vector<Label> Writer::NewLabels(size_t count)
{
    std::vector<Label> labels(count);
    for (Label& l : labels) l = NewLabel();
    return labels;
}

void Writer::Place(Label label)
{
    if (label == kNone || label >= m_labels.size()) throw WriterError("placing an unknown label");
    if (m_labels[label] >= 0) throw WriterError("a label is placed twice");
    m_labels[label] = Here();
}

bool Writer::IsPlaced(Label label) const
{
    return label < m_labels.size() && m_labels[label] >= 0;
}

uint32_t Writer::OffsetOf(Label label) const
{
    if (!IsPlaced(label)) throw WriterError("the label is not placed");
    return static_cast<uint32_t>(m_labels[label]);
}

// The numeric writers copy the value's bytes as they lie in memory, so the archive takes the
// host's byte order.
void Writer::U8(uint8_t v) { Bytes(&v, 1); }
void Writer::U16(uint16_t v) { Bytes(&v, 2); }
void Writer::U32(uint32_t v) { Bytes(&v, 4); }
void Writer::U64(uint64_t v) { Bytes(&v, 8); }
void Writer::F32(float v) { Bytes(&v, 4); }

void Writer::Bytes(const void* data, size_t size)
{
    if (m_finished) throw WriterError("writing after Finish");
    // Keeping the size within 32 bits is what lets Here() narrow it without loss.
    if (m_data.size() + size > UINT32_MAX) throw WriterError("the archive outgrows 32-bit offsets");
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_data.insert(m_data.end(), bytes, bytes + size);
}

void Writer::Zeros(size_t size)
{
    if (m_finished) throw WriterError("writing after Finish");
    if (m_data.size() + size > UINT32_MAX) throw WriterError("the archive outgrows 32-bit offsets");
    m_data.resize(m_data.size() + size, 0);
}

void Writer::Align(uint32_t alignment)
{
    // At size 10 and alignment 4 this adds 2 zeros. At size 12 the inner result is 4, which the
    // outer remainder turns into 0. The test also keeps an alignment of 0 away from the division.
    if (alignment > 1) Zeros((alignment - m_data.size() % alignment) % alignment);
}

void Writer::PutAt(uint32_t offset, const void* data, size_t size)
{
    // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass
    // the check.
    if (uint64_t{offset} + size > m_data.size()) throw WriterError("patching past the end");
    memcpy(m_data.data() + offset, data, size);
}

void Writer::PutU8At(uint32_t offset, uint8_t v) { PutAt(offset, &v, 1); }
void Writer::PutU32At(uint32_t offset, uint32_t v) { PutAt(offset, &v, 4); }
void Writer::PutU64At(uint32_t offset, uint64_t v) { PutAt(offset, &v, 8); }
void Writer::PutF32At(uint32_t offset, float v) { PutAt(offset, &v, 4); }

void Writer::Record(FieldKind kind) { RecordAt(Here(), kind); }
void Writer::RecordAt(uint32_t offset, FieldKind kind) { m_fields.push_back(Field{offset, kind}); }

void Writer::CountAt(uint32_t offset, uint32_t n, FieldKind kind)
{
    PutU32At(offset, n);
    RecordAt(offset, kind);
}

void Writer::RefAt(uint32_t offset, Label label)
{
    if (label >= m_labels.size()) throw WriterError("referring to an unknown label");
    PutU32At(offset, 0);
    RecordAt(offset, FieldKind::Offset);
    if (label != kNone) m_fixups.emplace_back(offset, label);
}

void Writer::StrAt(uint32_t offset, const std::string* text)
{
    PutU32At(offset, 0);
    RecordAt(offset, FieldKind::String);
    if (text) m_fixups.emplace_back(offset, Intern(*text));
}

void Writer::Count(uint32_t n, FieldKind kind)
{
    Record(kind);
    U32(n);
}

void Writer::Size(uint32_t n)
{
    Record(FieldKind::Size);
    U32(n);
}

void Writer::Ref(Label label)
{
    if (label >= m_labels.size()) throw WriterError("referring to an unknown label");
    Record(FieldKind::Offset);
    // The fixup is queued before the placeholder is written, while Here() still gives the word's
    // own offset. kNone is not queued, so its word stays 0.
    if (label != kNone) m_fixups.emplace_back(Here(), label);
    U32(0);
}

void Writer::Str(std::string_view text)
{
    const Label label = Intern(text);
    Record(FieldKind::String);
    m_fixups.emplace_back(Here(), label);
    U32(0);
}

void Writer::StrOrNone(const std::string* text)
{
    if (text) {
        Str(*text);
    } else {
        Record(FieldKind::String);
        U32(0);
    }
}

void Writer::BeginChunk(std::string_view tag)
{
    if (InChunk()) throw WriterError("chunk " + m_chunkTag + " is still open");
    if (tag.size() != 4) throw WriterError("a chunk tag has four characters: \"" + std::string(tag) + "\"");
    // A start of 0 means that no chunk is open. This works because the constructor's 8 header
    // bytes keep every chunk away from offset 0.
    m_chunkStart = Here();
    m_chunkTag = std::string(tag);
    m_chunkOrder.push_back(m_chunkTag);
    Bytes(tag.data(), 4);
    Record(FieldKind::ChunkLength);
    U32(0);
}

void Writer::EndChunk(bool pad)
{
    if (!InChunk()) throw WriterError("no chunk is open");
    if (pad) {
        // The 8 bytes of tag and length are not part of the body, but the padding is: a body of 10
        // bytes gets 2 zeros and a length of 12.
        const uint32_t body = Here() - m_chunkStart - 8;
        Zeros((4 - body % 4) % 4);
    }
    PutU32At(m_chunkStart + 4, Here() - m_chunkStart - 8);
    m_chunkStart = 0;
    m_chunkTag.clear();
}

void Writer::EmptyChunk(std::string_view tag)
{
    BeginChunk(tag);
    EndChunk(false);
}

void Writer::RawChunk(std::string_view tag, const std::vector<uint8_t>& body)
{
    BeginChunk(tag);
    Bytes(body.data(), body.size());
    EndChunk(false);
}

void Writer::List(const std::vector<Label>& slots)
{
    Count(static_cast<uint32_t>(slots.size()));
    for (Label l : slots) Ref(l);
}

std::vector<Label> Writer::ListOf(size_t count, const std::function<bool(size_t)>& present,
                                  const std::function<void(size_t)>& write, uint32_t alignment)
{
    std::vector<Label> slots(count, kNone);
    // All labels are made before the list is written, since its references point forward to
    // entries that have no offset yet.
    for (size_t i = 0; i < count; ++i)
        if (present(i)) slots[i] = NewLabel();
    List(slots);
    for (size_t i = 0; i < count; ++i) {
        if (slots[i] == kNone) continue;
        Align(alignment);
        Place(slots[i]);
        write(i);
    }
    return slots;
}

Label Writer::Intern(std::string_view text)
{
    std::string key(text);
    // Texts are stored with a closing NUL, so one inside would end the text early for a reader
    // that stops there.
    if (key.find('\0') != std::string::npos) throw WriterError("a string holds a NUL");
    auto it = m_stringIndex.find(key);
    if (it != m_stringIndex.end()) return m_stringLabels[it->second];
    const Label label = NewLabel();
    m_labelNames[label] = "string \"" + key + "\"";
    // The text's index is the size before the push. m_strings and m_stringLabels must grow
    // together, as this index is used for both.
    m_stringIndex.emplace(key, m_strings.size());
    m_strings.push_back(std::move(key));
    m_stringLabels.push_back(label);
    return label;
}

uint32_t Writer::StringIndex(std::string_view text) const
{
    auto it = m_stringIndex.find(std::string(text));
    if (it == m_stringIndex.end()) throw WriterError("the text \"" + std::string(text) + "\" is not interned");
    return static_cast<uint32_t>(it->second);
}

void Writer::WriteStringTable()
{
    if (m_stringsWritten) throw WriterError("the string table is written twice");
    m_stringsWritten = true;
    BeginChunk("STRG");
    const size_t count = m_strings.size();
    ListOf(
        count, [](size_t) { return true; },
        [&](size_t i) {
            const std::string& text = m_strings[i];
            // The length leaves out the closing NUL: "abc" is written as 3 followed by four bytes.
            // The list's slot points at this length word, while the string's own label is placed
            // just after it.
            Size(static_cast<uint32_t>(text.size()));
            // A reference points at the text, 4 bytes into its entry.
            Place(m_stringLabels[i]);
            Bytes(text.data(), text.size());
            U8(0);
        });
    EndChunk();
}

std::vector<uint8_t> Writer::Finish()
{
    if (InChunk()) throw WriterError("chunk " + m_chunkTag + " is still open");
    if (m_finished) throw WriterError("Finish is called twice");
    for (const auto& [at, label] : m_fixups) {
        if (m_labels[label] < 0) {
            const std::string& name = m_labelNames[label];
            throw WriterError((name.empty() ? std::string("a label") : name) +
                              " is referred to but never placed" +
                              (name.rfind("string", 0) == 0 ? " (no string table was written after it was used)" : ""));
        }
        PutU32At(at, static_cast<uint32_t>(m_labels[label]));
    }
    // The outer length excludes the "FORM" tag and the length word itself, 8 bytes together.
    PutU32At(4, static_cast<uint32_t>(m_data.size() - 8));
    m_finished = true;
    // The caller gets a copy, so Data() still gives the finished bytes afterwards.
    return m_data;
}

}  // namespace archive
