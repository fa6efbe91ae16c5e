// Decodes arbitrary text as Base64 into outputs of exact size, so a write
// past the capacity is a real overflow for the sanitizer to see, and checks
// that what was decoded encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Support/Support_Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const size_t length = strlen(text.data());

    const size_t capacity = Base64_DecodedCapacity(length);
    std::vector<uint8_t> out(capacity);
    const size_t n = Base64_Decode(text.data(), capacity, out.data(), true);
    if (n >= capacity || out[n] != 0) abort();

    // A small capacity cuts the output short but never overruns it.
    const size_t small = size ? data[0] % 6 : 0;
    std::vector<uint8_t> cut(small);
    const size_t m = Base64_Decode(text.data(), small, cut.data(), size & 1);
    if ((small == 0 && m != 0) || (small > 0 && m >= small)) abort();
    if (m && memcmp(cut.data(), out.data(), m) != 0) abort();

    std::vector<char> coded(Base64_EncodedSize(n));
    Base64_Encode(out.data(), n, coded.data());
    if (strlen(coded.data()) + 1 != coded.size()) abort();
    std::vector<uint8_t> back(Base64_DecodedCapacity(coded.size() - 1));
    const size_t k = Base64_Decode(coded.data(), back.size(), back.data(), false);
    if (k != n || memcmp(back.data(), out.data(), n) != 0) abort();
    return 0;
}
