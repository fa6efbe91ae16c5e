// Reads an asset archive's "EXTN" chunk from arbitrary bytes through both
// loader passes, then walks the packages, prepares them (in a game folder
// that does not exist, so no library loads) and looks up and calls every
// function the way the runner does.
#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Extension/Extension_Class.h"
#include "Extension/Extension_DLL.h"
#include "Extension/Extension_Main.h"
#include "File/Platform_File.h"

namespace {

volatile size_t g_sink;

void Touch(const char* text)
{
    if (text)
        for (; *text; ++text) g_sink = g_sink + static_cast<uint8_t>(*text);
}

// Made at the first input: the platform's file state is not constructed
// before then.
bool SetUp()
{
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    g_ErrorOptions.headless = true;
    g_ErrorOptions.displayErrors = false;
    Platform_SetGameFile("/nonexistent-extension-fuzz-folder/game.win");
    GameData_RegisterChunk(Extension_ChunkReader());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = SetUp();
    if (size > 1 << 16 || !ready) return 0;
    uint8_t* base = GameData_TakeCopy(data, size);
    if (base && size >= 8 && data[0] != '!') Archive_PutU32(base + 4, static_cast<uint32_t>(size - 8));
    GameData_PrePass(base, GameData_Size());
    if (GameData_ProcessChunks(base, GameData_Size())) {
        for (int32_t p = 0; p < Extension_PackageCount(); ++p) {
            const CExtensionPackage* package = Extension_Package(p);
            if (!package) continue;
            Touch(package->name);
            for (int32_t f = 0; f < package->fileCount; ++f)
                if (const CExtensionFile* file = package->File(f)) {
                    Touch(file->fileName);
                    Touch(file->initFunction);
                    for (int32_t i = 0; i < file->functionCount; ++i)
                        if (const CExtensionFunction* fn = file->Function(i))
                            g_sink = g_sink + static_cast<size_t>(int64_t{Extension_FindFunction(fn->name)} + 1);
                }
        }
        Extension_Prepare();
        for (int32_t p = 0; p < Extension_PackageCount(); ++p)
            if (const CExtensionPackage* package = Extension_Package(p))
                for (int32_t f = 0; f < package->fileCount; ++f)
                    if (const CExtensionFile* file = package->File(f))
                        for (int32_t i = 0; i < file->functionCount; ++i)
                            if (const CExtensionFunction* fn = file->Function(i)) {
                                RValue result = RValue_Undefined();
                                Extension_Call(fn->id, 0, nullptr, &result);
                                RValue::Free(&result);
                            }
    }
    Extension_FreeAll();
    DLL_FreeAll();
    GameData_Free();
    return 0;
}
