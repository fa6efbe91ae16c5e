#include "Memory/Memory_RecordPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "Memory/Memory_Manager.h"

namespace {
// Before each record: its block and its place there.
struct RecordHeader {
    uint32_t block;
    uint32_t place;
};
constexpr size_t kBlocksPerWord = 64;
constexpr size_t kBlocksPerSummary = 64 * 64;

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// Asks the kernel to back the whole 2 MiB pages inside a chunk with huge
// pages. Tens of thousands of records span tens of megabytes: with small
// pages nearly every record a removal or a walk reaches costs a page-table
// walk of its own. A hint only; a chunk too small to hold such a page is
// left alone.
void AdviseHugePages(unsigned char* chunk, size_t bytes)
{
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t from = RoundUp(reinterpret_cast<uintptr_t>(chunk), kHuge);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(chunk) + bytes) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
}  // namespace

MemRecordPool::MemRecordPool(size_t recordSize) : m_stride(kAlign + RoundUp(recordSize, kAlign)), m_blockAlign(kAlign)
{
    static_assert(sizeof(RecordHeader) <= kAlign);
    // Whole lines per record when that wastes at most an eighth of them.
    const size_t lines = RoundUp(m_stride, kLine);
    if ((lines - m_stride) * 8 <= lines) {
        m_stride = lines;
        m_blockAlign = kLine;
    }
}

void MemRecordPool::MarkOpen(uint32_t block)
{
    m_open[block / kBlocksPerWord] |= uint64_t{1} << (block % kBlocksPerWord);
    m_openWords[block / kBlocksPerSummary] |= uint64_t{1} << (block / kBlocksPerWord % 64);
}

void MemRecordPool::MarkFull(uint32_t block)
{
    uint64_t& word = m_open[block / kBlocksPerWord];
    word &= ~(uint64_t{1} << (block % kBlocksPerWord));
    if (word == 0) m_openWords[block / kBlocksPerSummary] &= ~(uint64_t{1} << (block / kBlocksPerWord % 64));
}

bool MemRecordPool::Grow()
{
    if (m_count == m_capacity) {
        // Capacity in whole summary words, so the bit maps never run short.
        const uint32_t capacity = m_capacity ? m_capacity * 2 : static_cast<uint32_t>(kBlocksPerSummary);
        auto* blocks = static_cast<Block*>(MEM_REALLOC(m_blocks, sizeof(Block) * capacity));
        if (!blocks) return false;
        m_blocks = blocks;
        auto* open = static_cast<uint64_t*>(MEM_REALLOC(m_open, sizeof(uint64_t) * (capacity / kBlocksPerWord)));
        if (!open) return false;
        m_open = open;
        auto* words =
            static_cast<uint64_t*>(MEM_REALLOC(m_openWords, sizeof(uint64_t) * (capacity / kBlocksPerSummary)));
        if (!words) return false;
        m_openWords = words;
        // No block of the grown part is open.
        memset(m_open + m_capacity / kBlocksPerWord, 0, sizeof(uint64_t) * ((capacity - m_capacity) / kBlocksPerWord));
        memset(m_openWords + m_capacity / kBlocksPerSummary, 0,
               sizeof(uint64_t) * ((capacity - m_capacity) / kBlocksPerSummary));
        m_capacity = capacity;
    }
    unsigned char* memory = Carve();
    if (!memory) return false;
    Block& block = m_blocks[m_count];
    block.first = memory;
    for (uint64_t& word : block.free) word = ~uint64_t{0};
    MarkOpen(m_count++);
    return true;
}

unsigned char* MemRecordPool::Carve()
{
    const size_t blockBytes = m_stride * kRecordsPerBlock;
    auto start = RoundUp(reinterpret_cast<uintptr_t>(m_chunkNext), m_blockAlign);
    if (!m_chunkNext || start + blockBytes > m_chunkEnd) {
        // Each chunk holds twice the blocks of the one before, up to a limit;
        // when a big one cannot be had, a block on its own.
        const size_t most = std::max<size_t>(1, kMaxChunkBytes / blockBytes);
        size_t blocks = m_chunkBlocks ? std::min(m_chunkBlocks * 2, most) : 1;
        unsigned char* chunk = nullptr;
        size_t bytes = 0;
        for (; blocks >= 1 && !chunk; blocks /= 2) {
            bytes = blocks * blockBytes + m_blockAlign;
            chunk = static_cast<unsigned char*>(MEM_ALLOC_NOCLEAR(bytes));
            if (chunk) m_chunkBlocks = blocks;
        }
        if (!chunk) return nullptr;
        AdviseHugePages(chunk, bytes);
        m_chunkNext = chunk;
        m_chunkEnd = reinterpret_cast<uintptr_t>(chunk) + bytes;
        start = RoundUp(reinterpret_cast<uintptr_t>(chunk), m_blockAlign);
    }
    m_chunkNext = reinterpret_cast<unsigned char*>(start + blockBytes);
    return reinterpret_cast<unsigned char*>(start);
}

void* MemRecordPool::Take()
{
    uint32_t b = m_count;
    for (uint32_t w = 0; w * kBlocksPerSummary < m_capacity; ++w) {
        if (!m_openWords[w]) continue;
        const uint32_t word = w * 64 + static_cast<uint32_t>(__builtin_ctzll(m_openWords[w]));
        b = word * 64 + static_cast<uint32_t>(__builtin_ctzll(m_open[word]));
        break;
    }
    if (b == m_count) {
        if (!Grow()) return nullptr;
        b = m_count - 1;
    }
    Block& block = m_blocks[b];
    // An open block has a free record; the words before the first with one
    // are empty, so the block is full only when that word empties and every
    // word after it is empty too.
    uint32_t w = 0;
    while (!block.free[w]) ++w;
    const uint64_t word = block.free[w];
    const uint32_t place = w * 64 + static_cast<uint32_t>(__builtin_ctzll(word));
    block.free[w] = word & (word - 1);
    if (!block.free[w]) {
        bool full = true;
        for (uint32_t after = w + 1; after < kWords; ++after) full = full && block.free[after] == 0;
        if (full) MarkFull(b);
    }
    unsigned char* record = block.first + place * m_stride;
    // The records taken next are most likely the few after this one: start
    // loading one of them for writing now, so that filling records one after
    // another waits for memory far less often than once per cache line.
    if (place + kAhead < kRecordsPerBlock) {
        // Four lines a round (for a record of fewer lines the rest belong
        // to the records after it, which are taken soon too).
        const unsigned char* ahead = record + kAhead * m_stride;
        for (size_t at = 0; at < m_stride; at += 4 * kLine) {
            __builtin_prefetch(ahead + at, 1, 3);
            __builtin_prefetch(ahead + at + kLine, 1, 3);
            __builtin_prefetch(ahead + at + 2 * kLine, 1, 3);
            __builtin_prefetch(ahead + at + 3 * kLine, 1, 3);
        }
    }
    *reinterpret_cast<RecordHeader*>(record) = RecordHeader{b, place};
    return record + kAlign;
}

void MemRecordPool::Give(void* record)
{
    const RecordHeader header = *reinterpret_cast<const RecordHeader*>(static_cast<unsigned char*>(record) - kAlign);
    m_blocks[header.block].free[header.place / 64] |= uint64_t{1} << (header.place % 64);
    MarkOpen(header.block);
}

void MemRecordPool::PrefetchGive(const void* record) const
{
    const RecordHeader header =
        *reinterpret_cast<const RecordHeader*>(static_cast<const unsigned char*>(record) - kAlign);
    __builtin_prefetch(&m_blocks[header.block].free[header.place / 64], 1, 3);
}
