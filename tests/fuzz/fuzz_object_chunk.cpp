// Reads the object chunk from arbitrary bytes: the input is the archive, and
// its first words choose where the chunk body lies, how long it is and the
// header version. Then every definition is prepared and walked the ways the
// runner walks them: parents, events, names.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Main.h"
#include "Object/Object_Def.h"

namespace {
uint32_t Word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Events are made only while code units can be made.
const COMPILED_CODE_LINK* Link()
{
    static COMPILED_CODE_ENTRY table[16];
    static COMPILED_CODE_LINK link = [] {
        COMPILED_CODE_LINK l = {};
        l.code = table;
        l.codeCount = 16;
        return l;
    }();
    return &link;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = [] {
        ConsoleSettings settings;
        settings.headless = true;
        Console_Setup(settings);
        Code_InstallLink(Link());
        return true;
    }();
    (void)quiet;
    if (size < 9 || size > 1 << 16) return 0;
    const size_t offset = Word(data) % size;
    const size_t length = Word(data + 4) % (size - offset + 1);
    const int version = data[8] % 20;

    Object_Init();
    Object_Load(data + offset, length, data, size, version);
    Object_Prepare();
    volatile uint32_t sink = 0;
    for (int32_t i = 0; i < g_ObjectCount && i < 512; ++i) {
        CObject* object = Object_FindByIndex(i);
        if (!object) continue;
        for (const char* c = Object_GetName(i); *c; ++c) sink = sink + static_cast<uint8_t>(*c);
        for (const CObject* p = object->parent; p; p = p->parent) sink = sink + 1;
        sink = sink + object->InheritsFrom(0);
        for (int type = 0; type < EVENT_TYPE_COUNT; ++type) {
            const CEventRow& row = object->events[type];
            for (int32_t s = 0; s < row.count && s < 64; ++s) {
                if (CEvent* e = object->FindEvent(type, s))
                    sink = sink + static_cast<uint32_t>(e->codeIndex);
                sink = sink + object->HasEvent(type, s);
            }
        }
        for (int32_t p = 0; p < object->physicsPointCount; ++p) {
            uint32_t bits;
            memcpy(&bits, &object->physicsPoints[p].y, sizeof bits);
            sink = sink + bits;
        }
        Object_FindByName(object->name);
    }
    Object_FreeAll();
    return 0;
}
