// Runs the UTF-8 operations and the string built-ins' cores on arbitrary
// bytes (malformed sequences, sequences cut by the terminator) held in
// buffers of exact size, so any read or write past a text's end is a real
// overflow for the sanitizer. The text and the substring are the input's
// two halves around its first 0xFF byte. Also checks that re-encoding is
// canonical: a re-encoded text re-encodes to itself with the same length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_String.h"
#include "Support/Support_Utf8.h"

namespace {

std::vector<char> Text(const uint8_t* from, const uint8_t* to)
{
    std::vector<char> t(from, to);
    t.push_back('\0');
    return t;
}

void Check(bool ok)
{
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The searches are quadratic at worst (as strstr-like searches are): keep
    // the inputs small enough for a quick pass.
    if (size > 1 << 10) return 0;
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0xFF, size));
    const uint8_t* end = data + size;
    std::vector<char> text = Text(data, split ? split : end);
    std::vector<char> sub = Text(split ? split + 1 : end, end);
    const int32_t n = size ? static_cast<int32_t>(data[0] % 8) - 2 : 0;

    const int32_t length = Utf8_Length(text.data());
    char* canonical = Utf8_Substring(text.data(), 0, length);
    Check(Utf8_Length(canonical) == length);
    char* again = Utf8_Substring(canonical, 0, length);
    Check(strcmp(again, canonical) == 0);
    MEM_FREE(again);
    MEM_FREE(canonical);

    std::vector<char> deleted = text;
    Utf8_DeleteChars(deleted.data(), n, 2);
    Check(strlen(deleted.data()) <= strlen(text.data()));

    const int32_t found = Utf8_Find(sub.data(), text.data());
    Check(found >= -1 && found < length + 1);
    TextBuilder replaced;
    String_Replace(&replaced, text.data(), sub.data(), sub.data(), true);
    String_Replace(&replaced, text.data(), sub.data(), "#", false);
    TextBuilder_Free(&replaced);
    Check(String_Count(sub.data(), text.data()) >= 0);
    Utf8_CompareN(text.data(), sub.data(), length + 1);
    Utf8_CompareNoCase(text.data(), sub.data());

    TextBuilder out;
    String_CharAt(&out, text.data(), n);
    String_Copy(&out, text.data(), n, 3);
    String_Delete(&out, text.data(), n, 1);
    String_Insert(&out, sub.data(), text.data(), n);
    String_ChangeCase(&out, text.data(), size & 1);
    String_HashToNewline(&out, text.data());
    String_OrdAt(text.data(), n);
    String_ByteAt(text.data(), n);
    String_SetByteAt(&out, text.data(), n, 'x');
    TextBuilder_Free(&out);
    return 0;
}
