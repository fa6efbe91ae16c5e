// Two checks on every input.
// - Parsed: the text is read as an ini file, written out and read again: the
//   written form must read back to itself (two rounds, since every load
//   reverses the order).
// - Written: the input split at its first two zero bytes is a section, a key
//   and a value; when the write is taken, the written form must read back to
//   exactly that value under exactly those names, in one section; when it is
//   refused, nothing changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "IO/IO_Ini.h"
#include "Memory/Memory_Manager.h"

namespace {

std::string Flush(IniFile& ini)
{
    char* text = ini.Flush();
    if (!text) abort();
    std::string s = text;
    MEM_FREE(text);
    return s;
}

void CheckParsed(const std::string& text)
{
    IniFile ini;
    ini.OpenFromString(text.c_str());
    ini.ReadInt("a", "b", 0);
    const std::string first = Flush(ini);

    IniFile second;
    second.OpenFromString(first.c_str());
    IniFile third;
    third.OpenFromString(Flush(second).c_str());
    if (Flush(third) != first) abort();
}

void CheckWritten(const std::string& input)
{
    const size_t a = input.find('\0');
    if (a == std::string::npos) return;
    const size_t b = input.find('\0', a + 1);
    if (b == std::string::npos) return;
    const std::string section = input.substr(0, a);
    const std::string key = input.substr(a + 1, b - a - 1);
    const std::string value = input.substr(b + 1);  // up to its own first zero byte
    const std::string shown = value.c_str();
    if (section == "SYSTEM_COMMAND") return;  // commands, never stored

    IniFile ini;
    if (!ini.Write(section.c_str(), key.c_str(), value.c_str())) {
        if (ini.Changed() || ini.Sections()) abort();
        return;
    }
    IniFile again;
    again.OpenFromString(Flush(ini).c_str());
    const INI_SECTION* s = again.Sections();
    if (!s || s->next || !s->keys || s->keys->next) abort();
    if (strcmp(s->name, section.c_str()) != 0 || strcmp(s->keys->name, key.c_str()) != 0) abort();
    if (shown != s->keys->value) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckParsed(std::string(input.c_str()));
    CheckWritten(input);
    return 0;
}
