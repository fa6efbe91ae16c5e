// Reads arbitrary bytes through a byte stream as the loaders do: typed
// values and texts, a size-prefixed zlib block, and the same bytes taken as
// hexadecimal text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Stream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ConsoleSettings quiet;
    quiet.headless = true;  // no debug console line per inflated block
    Console_Setup(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    // A stream of exactly the input's size, so reads past it are overflows.
    CStream src(static_cast<int64_t>(size));
    src.WriteBuffer(data, static_cast<int64_t>(size));
    src.SetPosition(0);
    for (int i = 0; i < 4; ++i) {
        src.ReadInteger();
        src.ReadReal();
        MEM_FREE(src.ReadString());
    }
    src.SetPosition(0);
    if (CStream* out = ZDecompressStream(&src)) out->Delete();

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    CStream hex;
    hex.FromHexString(text.data());
    hex.SetPosition(hex.GetSize());
    char* back = hex.ToHexString();
    if (hex.GetSize() > 0 && !back) abort();
    MEM_FREE(back);
    return 0;
}
