// Reads script values from arbitrary bytes, as a saved game or a buffer file
// would hand them over, and writes them back.
#include <cstddef>
#include <cstdint>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runtime errors are results here, not the end of the process.
    static const bool quiet = (VM_SetScriptErrorHandler([](const char*) {}), true);
    (void)quiet;
    if (size > 1 << 16) return 0;
    // A fixed buffer over the input itself, so reads past the end are real
    // overflows for the sanitizer to see.
    Buffer_Standard in(const_cast<uint8_t*>(data), static_cast<int32_t>(size), 0, 1, false);
    Buffer_Standard out(16, 1, 1);
    for (int i = 0; i < 8; ++i) {
        RValue v = RValue_Undefined();
        RValue::Deserialise(&v, &in);
        RValue::Serialise(&v, &out);
        RValue_SetUndefined(&v);
    }
    return 0;
}
