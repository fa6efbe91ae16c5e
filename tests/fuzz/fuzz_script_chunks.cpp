// Reads the script, global-init and bytecode chunks from arbitrary bytes:
// the input is the archive, and its first words choose where the chunk body
// lies and how long it is.
#include <cstddef>
#include <cstdint>

#include "Code/Code_Console.h"
#include "Code/Code_Main.h"
#include "Script/Script_Main.h"

namespace {
uint32_t Word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        ConsoleSettings settings;
        settings.headless = true;
        Console_Setup(settings);
        return true;
    }();
    (void)quiet;
    if (size < 9 || size > 1 << 16) return 0;
    const size_t offset = Word(data) % size;
    const size_t length = Word(data + 4) % (size - offset + 1);
    const bool newerForm = data[8] & 1;
    const uint8_t* body = data + offset;

    if (Code_SetBytecodeChunk(data, size, body, length, newerForm)) {
        const int32_t count = Code_ArchiveCount();
        for (int32_t i = 0; i < count && i < 256; ++i) {
            CODE_ENTRY_INFO info;
            if (Code_ReadBytecodeEntry(i, &info, nullptr)) {
                // What the reader hands out must lie inside the input.
                volatile uint8_t sink = 0;
                for (uint32_t k = 0; k < info.length; ++k) sink = sink + info.words[k];
                if (info.name)
                    for (const char* c = info.name; *c; ++c) sink = sink + static_cast<uint8_t>(*c);
            }
            Code_Add(i);
        }
    }
    if (Script_Load(body, length, data, size)) {
        for (int32_t i = 0; i < Script_Count(); ++i) {
            Script_FindByName(Script_NameOf(i));
            if (CScript* s = Script_Get(i)) (void)s->GetText();
        }
    }
    Script_LoadGlobalInit(body, length);

    Code_FreeAll();
    Script_FreeAll();
    Code_SetBytecodeChunk(nullptr, 0, nullptr, 0, false);
    return 0;
}
