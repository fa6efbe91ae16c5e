// The steam_* cloud-file built-ins: bindings over the Steam layer's cloud
// files (Steam/Steam_RemoteStorage.h), listed by the Steam family's table
// (Function_Steam.cpp).
#include "Function/Function_SteamShared.h"
#include "Memory/Memory_Manager.h"
#include "Steam/Steam_RemoteStorage.h"

namespace {

// Answers the cloud-file built-ins, some by a direct Steam_Op on the remote storage interface and
// the others through the layer's own file functions. Nearly all go through Gate first, which
// leaves -1 as the result when the call cannot go on; reading a file is the exception, since its
// answer is text. Yes-or-no answers are reduced to 1 or 0.
void* Storage() { return Steam_Interface(STEAM_REMOTE_STORAGE); }

// Replaces a null string with an empty one, so the direct calls below do not pass a null file
// name.
const char* Text(const char* text) { return text ? text : ""; }

// True means the body may go on and must set its own result. On false the result already holds -1:
// a call that needs one argument and got none ends that way.
bool Gate(RValue* result, int argc, int need)
{
    if (Steam_OffReal(result, argc, need)) return false;
    if (!Storage()) return false;  // the not-initialised answer stands
    return true;
}

}  // namespace

STEAM_BUILTIN(F_SteamIsCloudEnabledForApp)
{
    (void)args;
    if (!Gate(result, argc, 0)) return;
    RValue_SetReal(result, Steam_Op<uint8_t>(Storage(), 22) != 0 ? 1 : 0);
}

STEAM_BUILTIN(F_SteamIsCloudEnabledForAccount)
{
    (void)args;
    if (!Gate(result, argc, 0)) return;
    RValue_SetReal(result, Steam_Op<uint8_t>(Storage(), 21) != 0 ? 1 : 0);
}

namespace {

void Quota(RValue* result, int argc, bool total)
{
    if (!Gate(result, argc, 0)) return;
    // One call fills both numbers and total picks which to return. Both start at 0, so a call that
    // writes nothing gives 0.
    int32_t all = 0;
    int32_t available = 0;
    Steam_Op<uint8_t>(Storage(), 20, &all, &available);
    RValue_SetReal(result, total ? all : available);
}

}  // namespace

STEAM_BUILTIN(F_SteamGetQuotaTotal)
{
    (void)args;
    Quota(result, argc, true);
}

STEAM_BUILTIN(F_SteamGetQuotaFree)
{
    (void)args;
    Quota(result, argc, false);
}

STEAM_BUILTIN(F_SteamFileExists)
{
    if (!Gate(result, argc, 1)) return;
    RValue_SetReal(result, Steam_FileExists(KQGS(args, 0)) ? 1 : 0);
}

STEAM_BUILTIN(F_SteamFilePersisted)
{
    if (!Gate(result, argc, 1)) return;
    RValue_SetReal(result, Steam_Op<uint8_t>(Storage(), 14, Text(KQGS(args, 0))) != 0 ? 1 : 0);
}

STEAM_BUILTIN(F_SteamFileSize)
{
    if (!Gate(result, argc, 1)) return;
    RValue_SetReal(result, Steam_Op<int32_t>(Storage(), 15, Text(KQGS(args, 0))));
}

STEAM_BUILTIN(F_SteamFileDelete)
{
    if (!Gate(result, argc, 1)) return;
    RValue_SetReal(result, Steam_Op<uint8_t>(Storage(), 6, Text(KQGS(args, 0))) == 1 ? 1 : 0);
}

STEAM_BUILTIN(F_SteamFileRead)
{
    if (Steam_OffText(result, argc, 1)) return;
    char* text = Steam_FileRead(KQGS(args, 0));
    RValue_SetString(result, text);
    // The buffer from Steam_FileRead is owned here and is released only after the result has been
    // set from it.
    MemoryManager::Free(text);
}

STEAM_BUILTIN(F_SteamFileWrite)
{
    if (!Gate(result, argc, 3)) return;
    const RValue* text = &args[1];
    const char* bytes = KQGS(args, 1);
    int32_t size = KQGI32(args, 2);
    // Never past the text: the library would read beyond it.
    const int32_t length = text->Kind() == VALUE_STRING && bytes && text->pStr ? text->pStr->length : 0;
    // With a text of 5 bytes, a size of 10 becomes 5 and a size of 3 stays 3. A value that is not
    // a string has length 0, so a positive size becomes 0.
    if (size > length) size = length;
    // The cap above only lowers the size, so a negative one from the script is still negative
    // here; it gives 0 and nothing is written.
    if (size < 0) {
        RValue_SetReal(result, 0);
        return;
    }
    RValue_SetReal(result, Steam_FileWrite(KQGS(args, 0), bytes ? bytes : "", size));
}

STEAM_BUILTIN(F_SteamFileWriteFile)
{
    if (!Gate(result, argc, 2)) return;
    RValue_SetReal(result, Steam_FileWriteFile(KQGS(args, 0), KQGS(args, 1)));
}

STEAM_BUILTIN(F_SteamFileShare)
{
    if (!Gate(result, argc, 1)) return;
    RValue_SetReal(result, Steam_FileShare(KQGS(args, 0)));
}

STEAM_BUILTIN(F_SteamPublishWorkshopFile)
{
    if (!Gate(result, argc, 4)) return;
    RValue_SetReal(result, Steam_PublishWorkshopFile(KQGS(args, 0), KQGS(args, 1), KQGS(args, 2), KQGS(args, 3)));
}
