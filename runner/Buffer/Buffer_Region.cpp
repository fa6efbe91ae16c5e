// Operations on whole regions of a buffer: copies between buffers and from
// memory, fills, files, Base64, digests and surface pixels. None of them uses
// or moves the position. All offset arithmetic is done in 64 bits.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Base64.h"
#include "Support/Support_Hash.h"

namespace {

int64_t PosMod(int64_t a, int64_t m)
{
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// A region fitted to a buffer: where it starts and how many bytes it covers.
// Wrapping regions may run past the end (and on from data[0]).
struct Region {
    int64_t start = 0;
    int64_t count = 0;
};

// Clamping: the offset into 0 to size - 1, the count cut at the end. Size 0
// gives the empty region.
Region ClampRegion(int64_t size, int64_t offset, int64_t count)
{
    Region r;
    if (size <= 0) return r;
    r.start = std::clamp<int64_t>(offset, 0, size - 1);
    r.count = std::min(count < 0 ? size : count, size - r.start);
    return r;
}

// Wrapping: the offset modulo the size (negative offsets count back from the
// end); the count is not cut. Size 0 gives the empty region.
Region WrapRegion(int64_t size, int64_t offset, int64_t count)
{
    Region r;
    if (size <= 0) return r;
    r.start = PosMod(offset, size);
    r.count = count < 0 ? size : count;
    return r;
}

void RaiseUsedOf(IBuffer* buffer, int64_t end)
{
    const int64_t used = std::min<int64_t>(std::max<int64_t>(buffer->m_usedSize, end), buffer->m_size);
    buffer->m_usedSize = static_cast<int32_t>(std::max<int64_t>(used, 0));
}

// Feeds the bytes of a region to fn(bytes, length) in runs: from the start
// to the end of the data and, for a wrapping region, on from data[0].
template <class Fn>
void ForEachRun(const uint8_t* data, int64_t size, Region region, Fn fn)
{
    int64_t pos = region.start;
    int64_t left = region.count;
    while (left > 0) {
        const int64_t run = std::min(left, size - pos);
        fn(data + pos, run);
        left -= run;
        pos += run;
        if (pos == size) pos = 0;
    }
}

// The copy shared by Buffer_CopyMemory and Buffer_CopyToVertexData once both
// sides are fitted: n bytes from source + s (wrapping at srcLen when it gets
// there) to data + d (wrapping at dsize when dWraps). raise(end) is told the
// end of each run. Returns the destination offset after the last byte.
template <class Raise>
int64_t CopyRuns(uint8_t* data, int64_t dsize, int64_t d, bool dWraps, const uint8_t* source, int64_t srcLen,
                 int64_t s, int64_t n, Raise raise)
{
    if (dWraps && n > dsize) {
        // Only the last dsize bytes survive in a wrapping destination: skip
        // the passes they overwrite.
        const int64_t skip = n - dsize;
        s = PosMod(s + skip, srcLen);
        d = PosMod(d + skip, dsize);
        n = dsize;
    }
    while (n > 0) {
        const int64_t run = std::min({n, dsize - d, srcLen - s});
        memmove(data + d, source + s, static_cast<size_t>(run));
        raise(d + run);
        d += run;
        s += run;
        n -= run;
        if (dWraps && d == dsize) d = 0;
        if (s == srcLen) s = 0;
    }
    return d;
}

// Fits the source side: wrapping takes the offset modulo the length, else
// the offset is clamped and the count cut at the end.
void FitSource(int64_t srcLen, int32_t srcOffset, bool srcWrap, int64_t* s, int64_t* n)
{
    if (srcWrap) {
        *s = PosMod(srcOffset, srcLen);
    } else {
        *s = std::clamp<int64_t>(srcOffset, 0, srcLen - 1);
        *n = std::min(*n, srcLen - *s);
    }
}

// The default surface service: no surface exists.
bool NoSurface(int32_t) { return false; }
bool NoSurfaceSize(int32_t, int32_t*, int32_t*) { return false; }
bool NoPixels(int32_t, void*) { return false; }
bool NoPixelsIn(int32_t, const void*) { return false; }
constexpr BufferSurfaceService kNoSurfaces = {NoSurface, NoSurfaceSize, NoPixels, NoPixelsIn};
BufferSurfaceService g_surfaces = kNoSurfaces;

// The surface's size when it exists and has pixels.
bool SurfaceSize(int32_t surface, int64_t* width, int64_t* height)
{
    int32_t w = 0;
    int32_t h = 0;
    if (!Buffer_SurfaceExists(surface) || !g_surfaces.size || !g_surfaces.size(surface, &w, &h)) return false;
    if (w <= 0 || h <= 0) return false;
    *width = w;
    *height = h;
    return true;
}

bool HasPrefix(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Shared copies

int32_t Buffer_CopyMemory(IBuffer* destination, const void* source, int32_t sourceLength, int32_t srcOffset,
                          int32_t count, int32_t destOffset, bool grow, bool destWrap, bool srcWrap)
{
    if (!destination || !source || sourceLength < 1) return -1;
    const int64_t srcLen = sourceLength;
    int64_t n = count < 0 ? srcLen : count;
    int64_t s = 0;
    FitSource(srcLen, srcOffset, srcWrap, &s, &n);

    int64_t d = std::max(destOffset, 0);
    bool dWraps = false;
    if (!grow) {
        const int64_t size = destination->m_size;
        if (size < 1 || !destination->m_data) return -1;
        if (destWrap) {
            d = PosMod(destOffset, size);
            dWraps = d + n > size;
        } else {
            if (d >= size) return -1;
            n = std::min(n, size - d);
        }
    } else if (d + n > destination->m_size) {
        if (d + n > kBufferMaxSize || !destination->GrowTo(static_cast<int32_t>(d + n))) return -1;
    }
    if (n <= 0) return static_cast<int32_t>(d);

    const int64_t end = CopyRuns(destination->m_data, destination->m_size, d, dWraps,
                                 static_cast<const uint8_t*>(source), srcLen, s, n,
                                 [destination](int64_t e) { RaiseUsedOf(destination, e); });
    return static_cast<int32_t>(end);
}

int32_t Buffer_CopyToVertexData(void* destination, int32_t destLength, const void* source, int32_t sourceLength,
                                int32_t srcOffset, int32_t count, int32_t destOffset, bool destWrap, bool srcWrap)
{
    if (!destination || !source || destLength < 1 || sourceLength < 1) return -1;
    const int64_t srcLen = sourceLength;
    const int64_t size = destLength;
    int64_t n = count < 0 ? srcLen : count;
    int64_t s = 0;
    FitSource(srcLen, srcOffset, srcWrap, &s, &n);

    int64_t d = std::max(destOffset, 0);
    bool dWraps = false;
    if (destWrap) {
        d = PosMod(destOffset, size);
        dWraps = d + n > size;
    } else {
        if (d >= size) return -1;
        n = std::min(n, size - d);
    }
    if (n <= 0) return static_cast<int32_t>(d);
    const int64_t end = CopyRuns(static_cast<uint8_t*>(destination), size, d, dWraps,
                                 static_cast<const uint8_t*>(source), srcLen, s, n, [](int64_t) {});
    return static_cast<int32_t>(end);
}

// ---------------------------------------------------------------------------
// Copies into this buffer

bool IBuffer::GrowsOnCopy() const { return m_kind == BUFFER_GROW || (m_size <= 0 && !IsWrap()); }

bool IBuffer::LoadData(const void* bytes, int32_t length, int32_t srcOffset, int32_t count, int32_t destOffset)
{
    Buffer_CopyMemory(this, bytes, length, srcOffset, count, destOffset, GrowsOnCopy(), IsWrap(), false);
    return true;
}

void IBuffer::Copy(int32_t srcOffset, int32_t count, IBuffer* destination, int32_t destOffset)
{
    if (!destination || m_size <= 0 || !m_data) return;
    const bool grow = destination->GrowsOnCopy();
    const bool destWrap = destination->IsWrap();
    if (destination != this) {
        Buffer_CopyMemory(destination, m_data, m_size, srcOffset, count, destOffset, grow, destWrap, IsWrap());
        return;
    }
    // A copy within one buffer reads from a snapshot: growing replaces the
    // block the source bytes live in.
    void* snapshot = MEM_ALLOC_NOCLEAR(static_cast<size_t>(m_size));
    if (!snapshot) return;
    memcpy(snapshot, m_data, static_cast<size_t>(m_size));
    Buffer_CopyMemory(this, snapshot, m_size, srcOffset, count, destOffset, grow, destWrap, IsWrap());
    MEM_FREE(snapshot);
}

// ---------------------------------------------------------------------------
// Files

bool IBuffer::Save(const char* fileName, int32_t offset, int32_t count)
{
    if (!fileName) return false;
    static const uint8_t kNothing = 0;
    const Region r = ClampRegion(m_data ? m_size : 0, offset, count);
    const uint8_t* bytes = r.count > 0 ? m_data + r.start : &kNothing;
    return LoadSave_WriteSaveFile(fileName, bytes, static_cast<size_t>(r.count));
}

bool IBuffer::Load(const char* fileName, int32_t srcOffset, int32_t count, int32_t destOffset)
{
    // Only files: a URL is never opened here.
    if (!fileName || HasPrefix(fileName, "http://") || HasPrefix(fileName, "https://")) return false;
    int32_t length = 0;
    void* bytes = nullptr;
    if (LoadSave_SaveFileExists(fileName)) bytes = LoadSave_ReadSaveFile(fileName, &length);
    else if (LoadSave_BundleFileExists(fileName)) bytes = LoadSave_ReadBundleFile(fileName, &length);
    // An empty file has no bytes to load: the load fails.
    if (!bytes || length <= 0) {
        MEM_FREE(bytes);
        return false;
    }
    LoadData(bytes, length, srcOffset, count, destOffset);
    MEM_FREE(bytes);
    return true;
}

// ---------------------------------------------------------------------------
// Base64

void IBuffer::Base64Encode(RValue* result, int32_t offset, int32_t count)
{
    if (!result) return;
    const Region r = ClampRegion(m_data ? m_size : 0, offset, count);
    auto* text = static_cast<char*>(MEM_ALLOC_NOCLEAR(Base64_EncodedSize(static_cast<size_t>(r.count))));
    if (!text) return;
    Base64_Encode(r.count > 0 ? m_data + r.start : nullptr, static_cast<size_t>(r.count), text);
    RValue_SetString(result, text);
    MEM_FREE(text);
}

bool IBuffer::Base64Decode(const char* text, int32_t offset, int32_t count)
{
    if (!text) return false;
    const size_t capacity = Base64_DecodedCapacity(strlen(text));
    if (capacity > static_cast<size_t>(kBufferMaxSize)) return false;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(capacity));
    if (!block) return false;
    Base64_Decode(text, capacity, block, false);
    // The whole block is the source, so the zeros after the decoded bytes are
    // copied too.
    Buffer_CopyMemory(this, block, static_cast<int32_t>(capacity), 0, count, offset, GrowsOnCopy(), IsWrap(), false);
    MEM_FREE(block);
    return true;
}

// ---------------------------------------------------------------------------
// Digests

void IBuffer::MD5(RValue* result, int32_t offset, int32_t count)
{
    if (!result) return;
    const int64_t size = m_data ? m_size : 0;
    const Region r = IsWrap() ? WrapRegion(size, offset, count) : ClampRegion(size, offset, count);
    MD5_CTX context;
    MD5_Init(&context);
    ForEachRun(m_data, size, r, [&context](const uint8_t* bytes, int64_t n) {
        MD5_Update(&context, bytes, static_cast<uint32_t>(n));
    });
    MD5_Final(&context);
    char text[33];
    MD5_DigestText(&context, text);
    RValue_SetString(result, text);
}

void IBuffer::SHA1(RValue* result, int32_t offset, int32_t count)
{
    if (!result) return;
    const int64_t size = m_data ? m_size : 0;
    const Region r = IsWrap() ? WrapRegion(size, offset, count) : ClampRegion(size, offset, count);
    SHA1Context context;
    SHA1_Reset(&context);
    ForEachRun(m_data, size, r, [&context](const uint8_t* bytes, int64_t n) {
        SHA1_Input(&context, bytes, static_cast<int32_t>(n));
    });
    SHA1_Result(&context);
    char text[41];
    SHA1_DigestText(&context, text);
    RValue_SetString(result, text);
}

// ---------------------------------------------------------------------------
// Fill

void IBuffer::Fill(int32_t offset, int32_t count, int type, RValue* value, int32_t elementLength, bool zeroGaps)
{
    if (m_size <= 0 || !m_data) return;
    BufferValueBytes vb;
    if (type == BUFFER_F16 || !Buffer_ValueBytes(type, value, &vb)) return;
    // An empty text has no bytes to repeat; filling with it would never move.
    if (vb.count <= 0) return;

    const int64_t size = m_size;
    const bool wrap = IsWrap();
    int64_t left = count < 0 ? size : count;
    int64_t pos;
    if (wrap) {
        pos = PosMod(offset, size);
    } else {
        if (offset < 0 || offset >= size) return;
        pos = offset;
        left = std::min(left, size - pos);
    }

    // Writes n bytes (or zeros, src null) at pos, continuing at data[0] in a
    // wrap buffer; pos moves past them.
    auto put = [&](const uint8_t* src, int64_t n) {
        while (n > 0) {
            const int64_t run = std::min(n, size - pos);
            if (src) {
                memcpy(m_data + pos, src, static_cast<size_t>(run));
                src += run;
            } else {
                memset(m_data + pos, 0, static_cast<size_t>(run));
            }
            RaiseUsed(pos + run);
            pos += run;
            n -= run;
            if (pos == size) pos = 0;  // only a wrap buffer gets here with bytes left
        }
    };
    auto gap = [&](int64_t n) {
        n = std::min(n, left);
        left -= n;
        if (zeroGaps) {
            put(nullptr, n);
        } else {
            RaiseUsed(std::min(pos + n, size));
            pos = wrap ? PosMod(pos + n, size) : pos + n;
        }
    };

    const bool stride = elementLength >= 1;
    const int64_t element = stride ? std::min<int64_t>(vb.count, elementLength) : vb.count;
    const int64_t alignment = m_alignment;
    if (!stride && pos % alignment != 0) gap(alignment - pos % alignment);
    while (left > 0) {
        if (left < element) {
            gap(left);
            break;
        }
        put(vb.bytes, element);
        left -= element;
        gap(stride ? elementLength - element : (alignment - pos % alignment) % alignment);
    }
}

// ---------------------------------------------------------------------------
// Surfaces

void Buffer_SetSurfaceService(const BufferSurfaceService* service) { g_surfaces = service ? *service : kNoSurfaces; }

bool Buffer_SurfaceExists(int32_t surface) { return g_surfaces.exists && g_surfaces.exists(surface); }

void IBuffer::GetSurface(int32_t surface, int32_t /*mode*/, int32_t offset, int32_t rowGap)
{
    int64_t width = 0;
    int64_t height = 0;
    if (!m_data || offset < 0 || rowGap < 0 || !SurfaceSize(surface, &width, &height)) return;
    const int64_t row = width * 4;
    const int64_t room = int64_t{m_size} - offset;
    // height * (row + gap) - gap bytes from the offset, checked without
    // overflow: every factor is below 2^34 and the product is compared by
    // division.
    const int64_t stride = row + rowGap;
    if (room < row || (height - 1) > (room - row) / stride) return;
    if (!g_surfaces.readPixels) return;
    auto* pixels = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(row * height)));
    if (!pixels) return;
    if (g_surfaces.readPixels(surface, pixels)) {
        for (int64_t y = 0; y < height; ++y) {
            memcpy(m_data + offset + y * stride, pixels + y * row, static_cast<size_t>(row));
        }
        RaiseUsed(offset + (height - 1) * stride + row);
    }
    MEM_FREE(pixels);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset, int32_t /*rowGap*/)
{
    int64_t width = 0;
    int64_t height = 0;
    if (!m_data || offset < 0 || !SurfaceSize(surface, &width, &height)) return;
    const int64_t room = int64_t{m_size} - offset;
    if (room <= 0 || width * 4 > room / height) return;
    if (g_surfaces.writePixels) g_surfaces.writePixels(surface, m_data + offset);
}
