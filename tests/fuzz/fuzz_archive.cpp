// Reads an asset archive from arbitrary bytes through both loader passes, as
// the start-up would hand over a game file, and walks what the readers kept.
#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Header.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Variable/Variable_Runner.h"
#include "VM/VM_Load.h"

namespace {

// A reader of another module, a list of {name, value} records, so the
// registered-check path is fuzzed too.
const uint32_t kNameField[] = {0};
bool CheckRecords(ArchiveCheck& check)
{
    return check.ListOfEntries(check.BodyOffset(), 8, "record", 4, kNameField, 1);
}
volatile size_t g_sink;
bool ReadRecords(uint8_t* body, uint32_t, uint8_t*)
{
    for (uint32_t i = 0; i < Archive_ListCount(body); ++i)
        if (const uint8_t* entry = Archive_ListEntry(body, i, 8))
            if (const char* name = Archive_String(Archive_U32(entry))) g_sink = g_sink + name[0];
    return true;
}
const bool g_registered = GameData_RegisterChunk({"OBJT", ReadRecords, CheckRecords});

// The bytecode references ("VARI", "FUNC") with their chain checks, and the
// verification of every unit after the full load (set up at the first input).
bool SetUpBytecode()
{
    // A name the archive cannot resolve ends the game: here the load goes on.
    g_ErrorOptions.headless = true;
    Error_SetExitHook([](int) {});
    BuiltinVar_RegisterAll();
    VM_RegisterChunkReaders();
    GameDataHooks hooks;
    hooks.verifyCode = VM_VerifyArchive;
    GameData_SetHooks(hooks);
    return true;
}

// The loader's lines would only slow the search down.
const bool g_quiet = [] {
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    return true;
}();

void Touch(const char* text)
{
    if (text)
        for (; *text; ++text) g_sink = g_sink + static_cast<uint8_t>(*text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool bytecode = SetUpBytecode();
    if (size > 1 << 16 || !g_registered || !bytecode || !g_quiet) return 0;
    // A private copy of exactly the input's size: a read past its end is a
    // real overflow for the sanitizer to see.
    uint8_t* base = GameData_TakeCopy(data, size);
    // Most mutations change the size: make the length word match it, so the
    // chunks are walked, unless the input starts with '!' (the archive is
    // then read as it is).
    if (base && size >= 8 && data[0] != '!') Archive_PutU32(base + 4, static_cast<uint32_t>(size - 8));
    GameData_PrePass(base, GameData_Size());
    GameData_ProcessChunks(base, GameData_Size());

    for (uint32_t i = 0; i < STRG_Count(); ++i) Touch(STRG_Get(i));
    for (uint32_t i = 0; i < TPAG_Count(); ++i)
        if (const TPAG_ENTRY* e = TPAG_Get(i)) g_sink = g_sink + e->texturePage;
    for (uint32_t i = 0; i < TXTR_PageCount(); ++i)
        if (const TexturePage* p = TXTR_Page(i); p && p->png && p->limit) g_sink = g_sink + p->png[p->limit - 1];
    const GameOptions& o = Option_Get();
    for (int32_t i = 0; i < o.constantCount; ++i) {
        Touch(o.constantNames[i]);
        Touch(o.constantValues[i]);
    }
    const LanguageTable& l = Language_Get();
    for (int32_t i = 0; i < l.languageCount; ++i)
        for (int32_t e = 0; e < l.entryCount; ++e) Touch(l.languages[i].texts[e]);
    const GameHeader& h = GameHeader_Get();
    Touch(h.displayName);
    Touch(Archive_String(h.fileName));
    for (uint32_t i = 0; i < h.roomCount; ++i) g_sink = g_sink + h.roomOrder[4 * i];
    for (uint32_t i = 0; i < CODE_Count(); ++i)
        if (const uint8_t* entry = CODE_Entry(i)) Touch(Archive_String(Archive_U32(entry)));

    GameData_Free();
    return 0;
}
