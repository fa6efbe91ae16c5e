/*
 * Tests whether the ranges, lists and strings named by an archive's own words lie inside it, and
 * keeps the message of the first test that fails. SetChunk has to come before a chunk's check,
 * since the chunk-bounded tests measure against the body it sets. The larger tests are built from
 * the smaller: ListOfEntries goes through List, InChunk, Aligned and String, and each refusal goes
 * through Fail. Within a test, a word is read only after its place has been accepted.
 */
#include "Asset/Asset_Validate.h"

#include <cstdarg>
#include <cstdio>

#include "Asset/Asset_Format.h"

ArchiveCheck::ArchiveCheck(const uint8_t* base, size_t size) : m_base(base), m_size(size) {}

void ArchiveCheck::SetHeader(int version, uint32_t major)
{
    m_version = version;
    m_major = major;
}

// A failure is not reset here, so one found in an earlier chunk also stops the tests of later
// ones.
void ArchiveCheck::SetChunk(uint32_t tag, uint32_t bodyOffset, uint32_t length)
{
    m_tag = tag;
    Archive_TagText(tag, m_tagText);
    m_bodyOffset = bodyOffset;
    m_length = length;
}

bool ArchiveCheck::Fail(const char* format, ...)
{
    if (m_failed) return false;
    m_failed = true;
    // Before SetChunk the body offset is 0 and the message names no chunk; afterwards the header
    // size is subtracted to give the chunk's own start.
    int used = m_bodyOffset >= kChunkHeaderSize
                   ? snprintf(m_message, sizeof m_message, "Bad archive: chunk \"%s\" at offset %u: ",
                              m_tagText, m_bodyOffset - kChunkHeaderSize)
                   : snprintf(m_message, sizeof m_message, "Bad archive: ");
    if (used < 0) used = 0;
    // snprintf returns the length it wanted, which may exceed the buffer; then nothing is
    // appended.
    if (static_cast<size_t>(used) < sizeof m_message) {
        va_list args;
        va_start(args, format);
        vsnprintf(m_message + used, sizeof m_message - static_cast<size_t>(used), format, args);
        va_end(args);
    }
    return false;
}

bool ArchiveCheck::InChunk(uint64_t offset, uint64_t size, const char* what)
{
    if (m_failed) return false;
    // The offset is tested first so that the subtraction cannot wrap. With a body from 100 to 150,
    // offset 140 passes with 10 bytes and fails with 11.
    if (offset < m_bodyOffset || offset > BodyEnd() || size > BodyEnd() - offset)
        return Fail("%s (offset %llu, %llu bytes) lies outside the chunk (body %u to %llu)", what,
                    static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
                    m_bodyOffset, static_cast<unsigned long long>(BodyEnd()));
    return true;
}

bool ArchiveCheck::InArchive(uint64_t offset, uint64_t size, const char* what)
{
    if (m_failed) return false;
    if (offset > m_size || size > m_size - offset)
        return Fail("%s (offset %llu, %llu bytes) lies outside the archive of %zu bytes", what,
                    static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
                    m_size);
    return true;
}

bool ArchiveCheck::Aligned(uint64_t offset, uint32_t alignment, const char* what)
{
    if (m_failed) return false;
    if (alignment > 1 && offset % alignment != 0)
        return Fail("%s at offset %llu is not a multiple of %u", what,
                    static_cast<unsigned long long>(offset), alignment);
    return true;
}

bool ArchiveCheck::String(uint32_t reference, const char* what)
{
    if (m_failed) return false;
    if (reference == 0) return true;
    // Under 4 there is no room for the length word in front, and reference - 4 would wrap.
    if (reference < 4 || reference > m_size)
        return Fail("string reference %s (%u) lies outside the archive of %zu bytes", what,
                    reference, m_size);
    const uint64_t length = Archive_U32(m_base + reference - 4);
    // Equality is refused to leave a byte for the NUL: with 10 bytes left, 9 is the longest text.
    if (length >= m_size - reference)
        return Fail("string %s at %u: its length %llu runs past the end of the archive", what,
                    reference, static_cast<unsigned long long>(length));
    if (m_base[reference + length] != 0)
        return Fail("string %s at %u: no NUL after its %llu bytes", what, reference,
                    static_cast<unsigned long long>(length));
    return true;
}

bool ArchiveCheck::StringAt(uint64_t fieldOffset, const char* what)
{
    // The field must lie in the chunk, but its text may lie in another, as String measures against
    // the archive.
    return InChunk(fieldOffset, 4, what) && String(U32(fieldOffset), what);
}

bool ArchiveCheck::List(uint64_t listOffset, const char* what, uint32_t* count)
{
    if (!InChunk(listOffset, 4, what)) return false;
    const uint32_t n = U32(listOffset);
    // In 32 bits a count of 0x40000000 would give 0 bytes here and pass.
    if (!InChunk(listOffset + 4, uint64_t{n} * 4, what)) return false;
    if (count) *count = n;
    return true;
}

uint32_t ArchiveCheck::ListEntry(uint64_t listOffset, uint32_t index) const
{
    return U32(listOffset + 4 + uint64_t{index} * 4);
}

bool ArchiveCheck::ListOfEntries(uint64_t listOffset, uint32_t entrySize, const char* what,
                                 uint32_t alignment, const uint32_t* stringFields,
                                 int stringFieldCount)
{
    uint32_t count = 0;
    if (!List(listOffset, what, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = ListEntry(listOffset, i);
        if (entry == 0) continue;
        char label[96];
        snprintf(label, sizeof label, "%s entry %u", what, i);
        if (!InChunk(entry, entrySize, label) || !Aligned(entry, alignment, label)) return false;
        // Each field offset plus 4 must fit in entrySize, the only range accepted above.
        for (int f = 0; f < stringFieldCount; ++f)
            if (!String(U32(uint64_t{entry} + stringFields[f]), label)) return false;
    }
    return true;
}

bool ArchiveCheck::FindChunk(uint32_t tag, uint32_t* bodyOffset, uint32_t* length) const
{
    // Only called once the container walk has accepted every chunk header.
    for (uint64_t pos = kArchiveHeaderSize; pos + kChunkHeaderSize <= m_size;) {
        const uint32_t size = Archive_U32(m_base + pos + 4);
        if (Archive_U32(m_base + pos) == tag) {
            if (bodyOffset) *bodyOffset = static_cast<uint32_t>(pos + kChunkHeaderSize);
            if (length) *length = size;
            return true;
        }
        // Even an empty chunk moves pos on by its header, so the walk ends.
        pos += kChunkHeaderSize + uint64_t{size};
    }
    return false;
}

uint32_t ArchiveCheck::U32(uint64_t offset) const
{
    // Callers read only what a helper accepted; a stray read gives 0, never
    // a byte outside the archive.
    if (offset > m_size || m_size - offset < 4) return 0;
    return Archive_U32(m_base + offset);
}
