#include "Memory/Memory_RecordPool.h"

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
    auto* memory = static_cast<unsigned char*>(MEM_ALLOC_NOCLEAR(m_stride * kRecordsPerBlock + m_blockAlign));
    if (!memory) return false;
    const auto start = RoundUp(reinterpret_cast<uintptr_t>(memory), m_blockAlign);
    Block& block = m_blocks[m_count];
    block.first = reinterpret_cast<unsigned char*>(start);
    for (uint64_t& word : block.free) word = ~uint64_t{0};
    MarkOpen(m_count++);
    return true;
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
    uint32_t place = 0;
    for (uint32_t w = 0; w < kWords; ++w) {
        if (!block.free[w]) continue;
        const auto bit = static_cast<uint32_t>(__builtin_ctzll(block.free[w]));
        block.free[w] &= ~(uint64_t{1} << bit);
        place = w * 64 + bit;
        break;
    }
    bool full = true;
    for (uint64_t word : block.free) full = full && word == 0;
    if (full) MarkFull(b);
    unsigned char* record = block.first + place * m_stride;
    *reinterpret_cast<RecordHeader*>(record) = RecordHeader{b, place};
    return record + kAlign;
}

void MemRecordPool::Give(void* record)
{
    const RecordHeader header = *reinterpret_cast<const RecordHeader*>(static_cast<unsigned char*>(record) - kAlign);
    m_blocks[header.block].free[header.place / 64] |= uint64_t{1} << (header.place % 64);
    MarkOpen(header.block);
}
