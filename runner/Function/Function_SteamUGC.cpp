// The steam_* workshop-item and screenshot built-ins: bindings over the
// Steam layer's workshop items (Steam/Steam_UGC.h), listed by the Steam
// family's table (Function_Steam.cpp).
#include <cstring>
#include <vector>

#include "File/Platform_File.h"
#include "Function/Function_SteamShared.h"
#include "IO/IO_LoadSave.h"
#include "Steam/Steam_UGC.h"
#include "Support/Support_DSPool.h"

namespace {

// Binds scripts to workshop items, workshop queries and screenshots. Simple setters go straight to
// the workshop interface through Steam_Op and answer 1 or 0, while slower work is passed to
// Steam_UGCRequest together with a small function that starts the call. Item updates and queries
// are both built in steps around a 64-bit handle: one built-in creates it, others change it, and a
// last one submits or sends it. Gates run before any argument is read and leave -1 behind when
// they stop a call, except when starting an item update, which leaves the result untouched.
void* UGC() { return Steam_Interface(STEAM_UGC); }
const char* Text(const char* text) { return text ? text : ""; }
uint64_t Id(RValue* args, int index) { return static_cast<uint64_t>(Arg_GetNumber(args, index)); }

// The UGC rows: Steam on and the interface there; otherwise the
// not-initialised answer stands.
bool Gate(RValue* result, int argc, int need)
{
    return !Steam_OffReal(result, argc, need) && UGC();
}

// Carries the script arguments through the void pointer that Steam_UGCRequest gives to its start
// function. It lives on the stack of the built-in, so the pointer is valid only until that
// built-in returns.
struct Args {
    RValue* args;
};

}  // namespace

STEAM_BUILTIN(F_SteamUGCCreateItem)
{
    if (!Gate(result, argc, 2)) return;
    Args a{args};
    // The lambda captures nothing, so it can be passed as a plain function pointer and gets what
    // it needs through c. It returns the 64-bit value of the started call, while the script gets
    // the number that Steam_UGCRequest returns.
    RValue_SetReal(result, Steam_UGCRequest(SteamUGCCall::CreateItem, [](void* c) {
        RValue* v = static_cast<Args*>(c)->args;
        return Steam_Op<uint64_t>(UGC(), 30, KQGI32(v, 0), KQGI32(v, 1));
    }, &a));
}

STEAM_BUILTIN(F_SteamUGCStartItemUpdate)
{
    // Steam_OffNone writes nothing, so on a stop the result keeps the value the caller put there,
    // unlike the rows behind Gate.
    if (Steam_OffNone(argc, 2) || !UGC()) return;
    RValue_SetInt64(result, static_cast<int64_t>(Steam_Op<uint64_t>(UGC(), 31, KQGI32(args, 0), Id(args, 1))));
}

namespace {

// Shared by the text setters of both item updates and queries; op picks the library call and
// argument 0 is the handle. The script sees -1 if the gate stopped the call, 0 if the library
// refused it and 1 if it was accepted.
void UpdateText(RValue* result, int argc, RValue* args, int op)
{
    if (!Gate(result, argc, 2)) return;
    RValue_SetReal(result, Steam_Op<uint8_t>(UGC(), op, Id(args, 0), Text(KQGS(args, 1))) == 1 ? 1 : 0);
}

void UpdateInt(RValue* result, int argc, RValue* args, int op)
{
    if (!Gate(result, argc, 2)) return;
    RValue_SetReal(result, Steam_Op<uint8_t>(UGC(), op, Id(args, 0), KQGI32(args, 1)) == 1 ? 1 : 0);
}

// Differs from UpdateInt in that the number becomes a bool before the call, so 5 and 1 both arrive
// as true.
void UpdateBool(RValue* result, int argc, RValue* args, int op)
{
    if (!Gate(result, argc, 2)) return;
    RValue_SetReal(result, Steam_Op<uint8_t>(UGC(), op, Id(args, 0), KQGI32(args, 1) != 0) == 1 ? 1 : 0);
}

}  // namespace

STEAM_BUILTIN(F_SteamUGCSetItemTitle) { UpdateText(result, argc, args, 32); }
STEAM_BUILTIN(F_SteamUGCSetItemDescription) { UpdateText(result, argc, args, 33); }
STEAM_BUILTIN(F_SteamUGCSetItemVisibility) { UpdateInt(result, argc, args, 36); }

STEAM_BUILTIN(F_SteamUGCSetItemTags)
{
    if (!Gate(result, argc, 2)) return;
    // Replaces the -1 from Gate, so from here on a bad or empty tag list answers 0.
    RValue_SetReal(result, 0);
    if (args[1].Kind() != VALUE_ARRAY || !args[1].pArr || args[1].pArr->rowCount < 1) return;
    // Only the first row of the array is read; tags in further rows are ignored.
    const CSharedArrayRow& row = args[1].pArr->rows[0];
    std::vector<const char*> tags;
    for (int32_t i = 0; i < row.length; ++i) {
        // Entries that are not strings are skipped without failing the call: "a", 3, "b" sends two
        // tags.
        if (row.items[i].Kind() != VALUE_STRING) continue;
        const char* tag = RValue_StringText(&row.items[i]);
        tags.push_back(tag ? tag : "");
    }
    // With no usable tag the library is not called, so the tags already set on the update are not
    // cleared by an empty list.
    if (tags.empty()) return;
    // Only pointers are gathered: the struct points into the vector and the vector into the
    // script's strings, so all of them must stay unchanged until the call returns.
    SteamParamStringArray array{tags.data(), static_cast<int32_t>(tags.size())};
    RValue_SetReal(result, Steam_Op<uint8_t>(UGC(), 37, Id(args, 0), &array) == 1 ? 1 : 0);
}

STEAM_BUILTIN(F_SteamUGCSetItemContent)
{
    if (!Gate(result, argc, 2)) return;
    RValue_SetReal(result, Steam_UGCSetItemContent(Id(args, 0), KQGS(args, 1)));
}

STEAM_BUILTIN(F_SteamUGCSetItemPreview)
{
    if (!Gate(result, argc, 2)) return;
    RValue_SetReal(result, Steam_UGCSetItemPreview(Id(args, 0), KQGS(args, 1)));
}

STEAM_BUILTIN(F_SteamUGCSubmitItemUpdate)
{
    if (!Gate(result, argc, 2)) return;
    Args a{args};
    RValue_SetReal(result, Steam_UGCRequest(SteamUGCCall::SubmitUpdate, [](void* c) {
        RValue* v = static_cast<Args*>(c)->args;
        return Steam_Op<uint64_t>(UGC(), 42, Id(v, 0), Text(KQGS(v, 1)));
    }, &a));
}

STEAM_BUILTIN(F_SteamUGCGetItemUpdateProgress)
{
    if (!Gate(result, argc, 2)) return;
    RValue_SetReal(result, Steam_UGCGetItemUpdateProgress(Id(args, 0), KQGI32(args, 1)));
}

STEAM_BUILTIN(F_SteamUGCSubscribeItem)
{
    if (!Gate(result, argc, 1)) return;
    Args a{args};
    RValue_SetReal(result, Steam_UGCRequest(SteamUGCCall::Subscribe, [](void* c) {
        return Steam_Op<uint64_t>(UGC(), 48, Id(static_cast<Args*>(c)->args, 0));
    }, &a));
}

STEAM_BUILTIN(F_SteamUGCUnsubscribeItem)
{
    if (!Gate(result, argc, 1)) return;
    Args a{args};
    RValue_SetReal(result, Steam_UGCRequest(SteamUGCCall::Unsubscribe, [](void* c) {
        return Steam_Op<uint64_t>(UGC(), 49, Id(static_cast<Args*>(c)->args, 0));
    }, &a));
}

STEAM_BUILTIN(F_SteamUGCNumSubscribedItems)
{
    (void)args;
    if (!Gate(result, argc, 0)) return;
    RValue_SetReal(result, Steam_Op<uint32_t>(UGC(), 50));
}

STEAM_BUILTIN(F_SteamUGCGetSubscribedItems)
{
    if (!Gate(result, argc, 1)) return;
    const uint32_t count = Steam_Op<uint32_t>(UGC(), 50);
    const int32_t list = KQGI32(args, 0);
    RValue_SetReal(result, 0);
    // A negative list index cannot name a list, so it answers 0 before any list is touched.
    if (list < 0) return;
    // Cleared before the count is tested, so a user with no subscriptions gets an empty list and
    // not the old contents.
    DSList_Clear(list);
    if (count == 0) return;
    std::vector<uint64_t> ids(count);
    uint32_t got = Steam_Op<uint32_t>(UGC(), 51, ids.data(), count);
    // The buffer holds count ids, so a larger answer is cut to keep the loop inside it. With room
    // for 3 and 2 returned, two ids are added and the result is 2.
    if (got > count) got = count;
    for (uint32_t i = 0; i < got; ++i) DSList_AddInt64(list, static_cast<int64_t>(ids[i]));
    RValue_SetReal(result, got);
}

STEAM_BUILTIN(F_SteamUGCGetItemInstallInfo)
{
    if (!Gate(result, argc, 2)) return;
    RValue_SetReal(result, Steam_UGCGetItemInstallInfo(Id(args, 0), KQGI32(args, 1)));
}

STEAM_BUILTIN(F_SteamUGCGetItemUpdateInfo)
{
    if (!Gate(result, argc, 2)) return;
    RValue_SetReal(result, Steam_UGCGetItemUpdateInfo(Id(args, 0), KQGI32(args, 1)));
}

STEAM_BUILTIN(F_SteamUGCRequestItemDetails)
{
    if (!Gate(result, argc, 2)) return;
    Args a{args};
    RValue_SetReal(result, Steam_UGCRequest(SteamUGCCall::ItemDetails, [](void* c) {
        RValue* v = static_cast<Args*>(c)->args;
        return Steam_Op<uint64_t>(UGC(), 29, Id(v, 0), KQGI32(v, 1));
    }, &a));
}

namespace {

// Like Gate, but the failure value is a 64-bit -1, because the create_query built-ins return a
// 64-bit handle.
bool QueryGate(RValue* result, int argc, int need)
{
    return !Steam_OffInt64(result, argc, need) && UGC();
}

// The cast keeps the low 32 bits of the Steam id, which are the account number: 0x100000005 gives
// 5.
uint32_t AccountId() { return static_cast<uint32_t>(Steam_UserSteamId()); }

// The bits of the handle are kept, so one above the signed range shows as negative in the script.
// A handle with all bits set reads as -1, the same as the answer from QueryGate.
void SetQuery(RValue* result, uint64_t query) { RValue_SetInt64(result, static_cast<int64_t>(query)); }

}  // namespace

STEAM_BUILTIN(F_SteamUGCCreateQueryUser)
{
    if (!QueryGate(result, argc, 4)) return;
    // The account and application are filled in from the running user and game. The script's
    // fourth argument goes last, after the two application values.
    SetQuery(result, Steam_Op<uint64_t>(UGC(), 0, AccountId(), KQGI32(args, 0), KQGI32(args, 1), KQGI32(args, 2), 0u,
                                        Steam_UtilsAppId(), KQGI32(args, 3)));
}

STEAM_BUILTIN(F_SteamUGCCreateQueryUserEx)
{
    if (!QueryGate(result, argc, 7)) return;
    // The library wants another order than the script: script arguments 0 to 6 are passed as 4, 0,
    // 1, 2, 5, 6, 3. A change to either order must keep this mapping.
    SetQuery(result, Steam_Op<uint64_t>(UGC(), 0, KQGI32(args, 4), KQGI32(args, 0), KQGI32(args, 1), KQGI32(args, 2),
                                        KQGI32(args, 5), KQGI32(args, 6), KQGI32(args, 3)));
}

STEAM_BUILTIN(F_SteamUGCCreateQueryAll)
{
    if (!QueryGate(result, argc, 3)) return;
    SetQuery(result, Steam_Op<uint64_t>(UGC(), 1, KQGI32(args, 0), KQGI32(args, 1), 0u, Steam_UtilsAppId(),
                                        KQGI32(args, 2)));
}

STEAM_BUILTIN(F_SteamUGCCreateQueryAllEx)
{
    if (!QueryGate(result, argc, 5)) return;
    // Script argument 2 moves to the end here too, so the order passed is 0, 1, 3, 4, 2.
    SetQuery(result, Steam_Op<uint64_t>(UGC(), 1, KQGI32(args, 0), KQGI32(args, 1), KQGI32(args, 3), KQGI32(args, 4),
                                        KQGI32(args, 2)));
}

STEAM_BUILTIN(F_SteamUGCQueryAddRequiredTag) { UpdateText(result, argc, args, 14); }
STEAM_BUILTIN(F_SteamUGCQueryAddExcludedTag) { UpdateText(result, argc, args, 15); }
STEAM_BUILTIN(F_SteamUGCQuerySetReturnLongDescription) { UpdateBool(result, argc, args, 17); }
STEAM_BUILTIN(F_SteamUGCQuerySetReturnTotalOnly) { UpdateBool(result, argc, args, 21); }
// Uses UpdateInt because the number itself matters: 60 must arrive as 60, which UpdateBool would
// turn into true.
STEAM_BUILTIN(F_SteamUGCQuerySetAllowCachedResponse) { UpdateInt(result, argc, args, 23); }
STEAM_BUILTIN(F_SteamUGCQuerySetCloudFilenameFilter) { UpdateText(result, argc, args, 24); }
STEAM_BUILTIN(F_SteamUGCQuerySetMatchAnyTag) { UpdateBool(result, argc, args, 25); }
STEAM_BUILTIN(F_SteamUGCQuerySetSearchText) { UpdateText(result, argc, args, 26); }
STEAM_BUILTIN(F_SteamUGCQuerySetRankedByTrendDays) { UpdateInt(result, argc, args, 27); }

STEAM_BUILTIN(F_SteamUGCSendQuery)
{
    if (!Gate(result, argc, 1)) return;
    Args a{args};
    RValue_SetReal(result, Steam_UGCRequest(SteamUGCCall::Query, [](void* c) {
        return Steam_Op<uint64_t>(UGC(), 3, Id(static_cast<Args*>(c)->args, 0));
    }, &a));
}

namespace {

// The path points into a buffer local to F_SteamUGCDownload, so this struct must not outlive that
// call.
struct DownloadArgs {
    uint64_t file;
    const char* path;
};

}  // namespace

STEAM_BUILTIN(F_SteamUGCDownload)
{
    if (Steam_OffReal(result, argc, 2)) return;
    // Downloads go through the remote storage interface, so Gate, which asks for the workshop one,
    // is not used.
    void* storage = Steam_Interface(STEAM_REMOTE_STORAGE);
    if (!storage) return;
    const char* name = Text(KQGS(args, 1));
    // The destination lands in the save area like any other save.
    char path[kLoadSavePathSize];
    // The name is tested as the script gave it, before the full path is built. A name that leaves
    // the folder, is longer than kSteamDestinationMax or cannot be turned into a save path ends
    // the call with -1, and no request is made.
    if (Platform_PathLeavesFolder(name) || strlen(name) > kSteamDestinationMax ||
        !LoadSave_SaveFilename(path, sizeof path, name)) {
        return;
    }
    DownloadArgs a{Id(args, 0), path};
    // The library call gets the full path from the struct, while Steam_UGCRequest also gets the
    // name as the script wrote it.
    RValue_SetReal(result, Steam_UGCRequest(SteamUGCCall::Download, [](void* c) {
        auto* d = static_cast<DownloadArgs*>(c);
        return Steam_Op<uint64_t>(Steam_Interface(STEAM_REMOTE_STORAGE), 54, d->file, d->path, 0u);
    }, &a, name));
}

STEAM_BUILTIN(F_SteamIsScreenshotRequested)
{
    (void)args;
    if (Steam_OffReal(result, argc, 0)) return;
    RValue_SetReal(result, Steam_TakeScreenshotRequest() ? 1 : 0);
}

STEAM_BUILTIN(F_SteamSendScreenshot)
{
    if (Steam_OffReal(result, argc, 3)) return;
    RValue_SetReal(result, static_cast<double>(Steam_SendScreenshot(KQGS(args, 0), KQGI32(args, 1), KQGI32(args, 2))));
}
