// A pool of fixed-size records carved from memory-manager blocks that are
// kept for the rest of the run. A new record is the lowest free one of the
// earliest block that has one, so records taken one after another lie one
// after another in memory whatever order earlier ones went back in: walking
// them in the order they were made streams through memory instead of
// jumping to a new cache line for each. Taking and giving back cost a few
// bit operations (a two-level bit map of the blocks with a free record).
//
// Records are not cleared. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class MemRecordPool {
public:
    // Records of at least recordSize bytes, aligned to 16. Where it costs
    // little memory (records above a few cache lines) each record lies 16
    // bytes past the start of a 64-byte line, so a record's layout decides
    // which of its fields share a line.
    explicit MemRecordPool(size_t recordSize);
    MemRecordPool(const MemRecordPool&) = delete;
    MemRecordPool& operator=(const MemRecordPool&) = delete;

    // Null when memory runs out.
    void* Take();
    // A record this pool gave.
    void Give(void* record);
    // Starts loading what giving back the record will change (a hint; its
    // own first line should be in by now).
    void PrefetchGive(const void* record) const;

private:
    static constexpr size_t kRecordsPerBlock = 256;
    static constexpr size_t kWords = kRecordsPerBlock / 64;
    static constexpr size_t kAlign = 16;
    static constexpr size_t kLine = 64;
    // How many records past the one taken Take starts loading.
    static constexpr size_t kAhead = 4;

    struct Block {
        unsigned char* first;  // the first record's header
        uint64_t free[kWords]; // bit set: the record is free
    };

    // Blocks are carved in turn from chunks of memory-manager memory, each
    // twice the one before up to kMaxChunkBytes (the big ones are backed by
    // huge pages where the system allows).
    static constexpr size_t kMaxChunkBytes = size_t{16} << 20;

    bool Grow();
    unsigned char* Carve();
    void MarkOpen(uint32_t block);
    void MarkFull(uint32_t block);

    size_t m_stride;  // header and record
    size_t m_blockAlign;  // of the first header of a block
    Block* m_blocks = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint64_t* m_open = nullptr;       // one bit per block: it has a free record
    uint64_t* m_openWords = nullptr;  // one bit per word of m_open that is not 0
    unsigned char* m_chunkNext = nullptr;  // the unused rest of the last chunk
    uintptr_t m_chunkEnd = 0;
    size_t m_chunkBlocks = 0;  // blocks the last chunk was made for
};
