// Reads the container text form from arbitrary bytes (as hexadecimal text,
// the form game code hands over) into every container kind, and checks that
// whatever a reader accepts writes back to a text the reader accepts again
// and that writes the same. (A map's order depends on how its keys hash, and
// array keys hash by their record, so a map need only read back.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Data_Structures.h"
#include "Memory/Memory_Manager.h"

namespace {

char* Hex(const uint8_t* data, size_t size)
{
    static const char kDigits[] = "0123456789ABCDEF";
    auto* text = static_cast<char*>(MEM_ALLOC_NOCLEAR(size * 2 + 1));
    for (size_t k = 0; k < size; ++k) {
        text[2 * k] = kDigits[data[k] >> 4];
        text[2 * k + 1] = kDigits[data[k] & 15];
    }
    text[2 * size] = '\0';
    return text;
}

template <class T>
void Check(T& container, const char* text, bool legacy, bool sameText = true)
{
    if (!container.ReadFromString(text, legacy)) return;
    char* once = nullptr;
    container.WriteToString(&once);
    if (!once || !container.ReadFromString(once, false)) abort();
    char* twice = nullptr;
    container.WriteToString(&twice);
    if (!twice || (sameText && strcmp(once, twice) != 0)) abort();
    MEM_FREE(once);
    MEM_FREE(twice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (VM_SetScriptErrorHandler([](const char*) {}),
                               Console_SetStandardStream(fopen("/dev/null", "w")), true);
    (void)quiet;
    if (size > 1 << 14) return 0;
    char* text = Hex(data, size);
    for (bool legacy : {false, true}) {
        CDS_Stack stack;
        Check(stack, text, legacy);
        CDS_Queue queue;
        Check(queue, text, legacy);
        CDS_List list;
        Check(list, text, legacy);
        CDS_Priority priority;
        Check(priority, text, legacy);
        CDS_Grid grid(0, 0);
        Check(grid, text, legacy);
    }
    CDS_Map map;
    Check(map, text, false, false);
    // The raw bytes as text: the colon form of maps.
    char* raw = static_cast<char*>(MEM_ALLOC_NOCLEAR(size + 1));
    memcpy(raw, data, size);
    raw[size] = '\0';
    CDS_Map colon;
    colon.ReadFromString(raw, false);
    MEM_FREE(raw);
    MEM_FREE(text);
    return 0;
}
