// Parses arbitrary text as an ini file, writes it out and parses that again:
// the written form must read back to itself (two rounds, since every load
// reverses the order), unless a value held both quote marks, whose double
// quotes the writer leaves out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Code/Code_Console.h"
#include "IO/IO_Ini.h"
#include "Memory/Memory_Manager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ConsoleSettings quiet;
    quiet.headless = true;  // the writer's notes on quote marks
    Console_Setup(quiet);
    return 0;
}

namespace {

std::string Flush(IniFile& ini)
{
    char* text = ini.Flush();
    if (!text) abort();
    std::string s = text;
    MEM_FREE(text);
    return s;
}

bool HasBothQuotes(const IniFile& ini)
{
    for (INI_SECTION* s = ini.Sections(); s; s = s->next)
        for (INI_KEY* k = s->keys; k; k = k->next)
            if (strchr(k->value, '"') && strchr(k->value, '\'')) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    IniFile ini;
    ini.OpenFromString(text.c_str());
    ini.ReadInt("a", "b", 0);
    const bool lossy = HasBothQuotes(ini);
    const std::string first = Flush(ini);

    IniFile second;
    second.OpenFromString(first.c_str());
    IniFile third;
    third.OpenFromString(Flush(second).c_str());
    if (!lossy && Flush(third) != first) abort();
    return 0;
}
