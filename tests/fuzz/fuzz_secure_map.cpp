// Loads secure map files from arbitrary bytes: once as they are (the header
// check) and once behind this machine's header, so the Base64 text and the
// JSON reader behind it see the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Data_Structures.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSSecure.h"
#include "Support/Support_MachineId.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (VM_SetScriptErrorHandler([](const char*) {}),
                               Console_SetStandardStream(fopen("/dev/null", "w")),
                               OS_SetMachineGuidOverride("0123456789abcdef0123456789abcdef"), true);
    (void)quiet;
    if (size > 1 << 16) return 0;
    DSMap_SecureLoadBytes(data, size);
    char* header = DSMap_SecureHeader();
    auto* file = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(kSecureHeaderLength + size + 1));
    memcpy(file, header, kSecureHeaderLength);
    if (size) memcpy(file + kSecureHeaderLength, data, size);
    DSMap_SecureLoadBytes(file, kSecureHeaderLength + size);
    MEM_FREE(file);
    MEM_FREE(header);
    DS_FreeAllPools();
    return 0;
}
