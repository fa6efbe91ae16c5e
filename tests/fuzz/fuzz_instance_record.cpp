// Reads an instance record of a saved game from arbitrary bytes into a fresh
// instance, as a game load would, and writes it back. The first byte picks
// the game's shape: whether instances carry a property list, and how many
// instance variables the game has.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "Object/Object_Instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runtime errors are results here, not the end of the process.
    // The variable-count warning goes nowhere.
    static const bool quiet = (VM_SetScriptErrorHandler([](const char*) {}),
                               Console_SetStandardStream(fopen("/dev/null", "w")), true);
    (void)quiet;
    if (size < 1 || size > 1 << 16) return 0;
    ObjectRuntimeEnabled = (data[0] & 1) != 0;
    Variable_ResizeNameTables(0, data[0] >> 4);
    // A fixed buffer over the input itself, so reads past the end are real
    // overflows for the sanitizer to see.
    Buffer_Standard in(const_cast<uint8_t*>(data + 1), static_cast<int32_t>(size - 1), 0, 1, false);
    auto* instance = new CInstance(0, 0, 0, 0, false);
    if (instance->Load(&in)) {
        Buffer_Standard out(16, 1, 1);
        instance->Save(&out);
    }
    delete instance;
    ObjectRuntimeEnabled = false;
    return 0;
}
