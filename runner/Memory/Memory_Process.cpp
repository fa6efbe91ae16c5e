// The MemoryManager functions over the process-wide heap (whose making and
// log are Memory_Manager.cpp's), the main thread's context stack, the text
// copies and the growable printf text.
#include "Memory/Memory_Manager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Memory/Memory_Templates.h"
#include "Thread/Platform_Thread.h"

namespace {
// Context stack: slot 0 is never written, so index 0 means no top label.
const char* g_contextSlots[kMemContextSlots];
// Can rise above the last slot: deeper pushes are counted but not stored, so that each pop still
// matches its push.
int g_contextIndex = 0;
}  // namespace

char* Mem_CopyText(const char* text)
{
    if (!text) return nullptr;
    const size_t size = strlen(text) + 1;
    // No clearing is needed, since the copy overwrites the whole block, terminator included.
    auto* copy = static_cast<char*>(MEM_ALLOC_NOCLEAR(size));
    if (copy) memcpy(copy, text, size);
    return copy;
}

char* Mem_CopyBytes(const char* bytes, size_t length)
{
    auto* copy = static_cast<char*>(MEM_ALLOC_NOCLEAR(length + 1));
    if (!copy) return nullptr;
    // A zero length never touches bytes, so null is acceptable there and gives an empty text.
    if (length) memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

namespace MemoryManager {

void* Alloc(size_t size, const char* file, int line, bool clear)
{
    (void)file;
    (void)line;
    return Heap().Alloc(size, clear);
}

void Free(void* block) { Heap().Free(block); }

void* ReAlloc(void* block, size_t size, const char* file, int line, bool clear)
{
    // Growth always zero-fills: every grown region reads as zeros.
    (void)file;
    (void)line;
    (void)clear;
    return Heap().ReAlloc(block, size);
}

bool IsOwned(const void* block) { return Heap().IsOwned(block); }

void* ReAllocSpare(void* block, size_t size, const char* file, int line)
{
    // With no old block there is no capacity to double, so the first request is for exactly size
    // bytes.
    if (!block) return ReAlloc(nullptr, size, file, line);
    const size_t capacity = Heap().Capacity(block);
    if (size <= capacity) return block;
    // For example, outgrowing a capacity of 256 with a size of 257 requests 512, while a size of
    // 600 requests 600. The test keeps the doubling from wrapping.
    const size_t doubled = capacity <= SIZE_MAX / 2 ? capacity * 2 : SIZE_MAX;
    return ReAlloc(block, std::max(size, doubled), file, line);
}
size_t Capacity(const void* block) { return Heap().Capacity(block); }

void DumpTotal() { DumpTotal(Heap().LargeTotal()); }

void DumpStats() {}

// Keeps the pointer, not a copy, so the label must stay valid until its pop. Calls off the main
// thread do nothing, as the stack has no lock.
void PushContext(const char* label)
{
    if (!Thread_IsMain()) return;
    ++g_contextIndex;
    if (g_contextIndex <= kMemContextSlots - 1) g_contextSlots[g_contextIndex] = label;
}

void PopContext()
{
    if (!Thread_IsMain()) return;
    // A pop on an empty stack is ignored, so the index never goes negative.
    if (g_contextIndex > 0) --g_contextIndex;
}

const char* CurrentContext()
{
    if (!Thread_IsMain() || g_contextIndex <= 0) return nullptr;
    // Past the last slot this gives the deepest label stored: at depth 40 it is the one from the
    // 31st push.
    return g_contextSlots[std::min(g_contextIndex, kMemContextSlots - 1)];
}

int ContextDepth() { return g_contextIndex; }

void LogEvent(const char* format, ...)
{
    // The memory event log is never opened by this runner, so events are
    // dropped.
    (void)format;
}

}  // namespace MemoryManager

// ---------------------------------------------------------------------------

void FormatBuffer_Grow(FormatBuffer* buffer, int32_t need)
{
    // Grows by half, or to one and a half times length plus need if that is more: capacity 100,
    // length 90 and need 33 give 184.
    int64_t capacity = buffer->capacity ? buffer->capacity * 3LL / 2 : need * 3LL / 2;
    capacity = std::max<int64_t>(capacity, (static_cast<int64_t>(buffer->length) + need) * 3 / 2);
    capacity = std::max<int64_t>(capacity, 1);
    auto* data = static_cast<char*>(std::malloc(static_cast<size_t>(capacity)));
    // The buffer stays untouched on failure; FormatBuffer_Printf recognises this by the unchanged
    // capacity.
    if (!data) return;
    if (buffer->data) {
        memcpy(data, buffer->data, static_cast<size_t>(buffer->capacity));
        std::free(buffer->data);
    } else {
        data[0] = '\0';
    }
    buffer->data = data;
    buffer->capacity = static_cast<int32_t>(capacity);
}

char* FormatBuffer_Printf(FormatBuffer* buffer, const char* format, ...)
{
    const int32_t formatLength = static_cast<int32_t>(strlen(format));
    // Only a first guess at the room, as the expanded text may be longer than its format; the loop
    // corrects it.
    if (buffer->capacity - buffer->length < std::max(16, formatLength) + 1)
        FormatBuffer_Grow(buffer, std::max(16, formatLength) + 1);
    for (;;) {
        if (!buffer->data) return nullptr;
        const int32_t room = buffer->capacity - buffer->length;
        va_list args;
        // Restarted on each pass, because vsnprintf uses up the argument list.
        va_start(args, format);
        const int written = vsnprintf(buffer->data + buffer->length, static_cast<size_t>(room),
                                      format, args);
        va_end(args);
        if (written < 0) {
            buffer->data[buffer->length] = '\0';  // a format the C library refuses
            return buffer->data;
        }
        // Strictly less, since room includes the terminator: 17 bytes hold 16 characters.
        if (written < room) {
            buffer->length += written;
            return buffer->data;
        }
        // With capacity 25, length 0, format "%s" and 100 characters, sum is 73 and target 109, so
        // Grow makes 163 bytes. Asking for at least written + 1 ensures the next pass fits.
        const int64_t sum = buffer->capacity + std::max(32, formatLength) * 3LL / 2;
        const int64_t target = std::max(sum * 3 / 2, (sum + buffer->length) * 3 / 2);
        const int32_t before = buffer->capacity;
        FormatBuffer_Grow(buffer, static_cast<int32_t>(
                                      std::max<int64_t>(target - buffer->length, written + 1)));
        // The cut-off text stays readable but is not counted in length, so the next append
        // overwrites it.
        if (buffer->capacity == before) return buffer->data;  // the C heap refused
        buffer->data[buffer->length] = '\0';
    }
}

void FormatBuffer_Free(FormatBuffer* buffer)
{
    std::free(buffer->data);
    *buffer = FormatBuffer{};
}
