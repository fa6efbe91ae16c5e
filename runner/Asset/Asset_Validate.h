// The archive validator. Before any reader trusts an archive, it checks the
// outer header, every chunk header, and then each chunk's own structure: list
// counts, entry offsets plus their fixed sizes, and string references (the
// length word and the NUL inside the archive), all against the chunk and the
// archive size. A chunk reader registered with the loader brings its own
// check (Asset_Archive.h), written with the helpers of ArchiveCheck, so a
// reader only ever sees records that lie inside the bytes it was given.
//
// The walk over a whole archive with every check (Archive_Validate) is the
// loader's, which knows the checks (Asset_Archive.h). The loader runs it
// before both of its walks; the archive writer's tests run it on everything
// they write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Format.h"

enum ArchiveVerdict {
    ARCHIVE_VALID = 0,
    // The "FORM" length word is not the archive size minus 8 (or the data is
    // too short to hold it): the loader reads nothing and still succeeds.
    ARCHIVE_LENGTH_MISMATCH = 1,
    // A chunk or a record runs outside the archive: the loader refuses it.
    ARCHIVE_REFUSED = 2,
};

// The state of one validation and the helpers a chunk check uses. Offsets
// are archive offsets (from the "F" of "FORM"); sizes are 64-bit so that no
// sum of file words can wrap. Every helper returns true when its condition
// holds; the first failure records its message, and every later helper call
// then returns false, so a check may simply chain them with &&.
class ArchiveCheck {
public:
    static constexpr size_t kMessageSize = 256;

    ArchiveCheck(const uint8_t* base, size_t size);

    const uint8_t* Base() const { return m_base; }
    size_t Size() const { return m_size; }

    // Facts of the archive header ("GEN8", "GEN7" or "GENL"), taken before any
    // chunk is checked; both 0 when the archive has none.
    int Version() const { return m_version; }
    uint32_t Major() const { return m_major; }

    // The chunk being checked.
    uint32_t Tag() const { return m_tag; }
    const char* TagText() const { return m_tagText; }
    uint32_t BodyOffset() const { return m_bodyOffset; }
    uint32_t Length() const { return m_length; }
    uint64_t BodyEnd() const { return uint64_t{m_bodyOffset} + m_length; }
    const uint8_t* Body() const { return m_base + m_bodyOffset; }

    // [offset, offset + size) lies inside the current chunk's body.
    bool InChunk(uint64_t offset, uint64_t size, const char* what);
    // [offset, offset + size) lies inside the archive.
    bool InArchive(uint64_t offset, uint64_t size, const char* what);
    // The offset is a multiple of the alignment.
    bool Aligned(uint64_t offset, uint32_t alignment, const char* what);
    // A string reference: 0 passes; otherwise the length word before it and
    // the NUL after its bytes lie inside the archive.
    bool String(uint32_t reference, const char* what);
    // The string reference stored at an archive offset inside the chunk.
    bool StringAt(uint64_t fieldOffset, const char* what);
    // A list at an archive offset inside the chunk: its count word and the
    // count offsets fit in the chunk. Gives the count.
    bool List(uint64_t listOffset, const char* what, uint32_t* count);
    // A list whose non-zero entries each hold entrySize bytes inside the
    // chunk, at offsets that are multiples of alignment. The string
    // references at the given offsets inside each entry are checked too.
    bool ListOfEntries(uint64_t listOffset, uint32_t entrySize, const char* what,
                       uint32_t alignment = 1, const uint32_t* stringFields = nullptr,
                       int stringFieldCount = 0);
    // The i-th offset of a list that List accepted.
    uint32_t ListEntry(uint64_t listOffset, uint32_t index) const;
    // The body of the first chunk with this tag (records of one chunk may
    // point into another, as sprite frames point into "TPAG"); false when
    // the archive has none. Does not record a failure.
    bool FindChunk(uint32_t tag, uint32_t* bodyOffset, uint32_t* length) const;

    // Reads at an archive offset that an earlier helper accepted.
    uint32_t U32(uint64_t offset) const;
    int32_t I32(uint64_t offset) const { return static_cast<int32_t>(U32(offset)); }

    // Records a failure (printf-style, about the current chunk) and returns false.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Failed() const { return m_failed; }
    const char* Message() const { return m_message; }

    // Set by the validator while it walks.
    void SetHeader(int version, uint32_t major);
    void SetChunk(uint32_t tag, uint32_t bodyOffset, uint32_t length);

private:
    const uint8_t* m_base;
    size_t m_size;
    int m_version = 0;
    uint32_t m_major = 0;
    uint32_t m_tag = 0;
    char m_tagText[kTagTextSize] = {};
    uint32_t m_bodyOffset = 0;
    uint32_t m_length = 0;
    bool m_failed = false;
    char m_message[kMessageSize] = {};
};
