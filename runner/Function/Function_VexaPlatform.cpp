/*
 * Answers script calls about the system, game switching, cloud, achievements, addresses, the
 * clipboard and hashes, either by passing them to the platform modules or by giving a fixed reply
 * where no service stands behind the name. Two tables tie script names to functions: one is
 * registered as new rows, the other only swaps the function of rows that belong to the
 * miscellaneous family. Digests take one path: the script binding calls a public Vexa_ function,
 * which gathers the bytes and hands them to Md5Of or Sha1Of. No mutable state is kept here; what
 * lasts between calls lives in the modules called.
 */
#include "Function/Function_VexaPlatform.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Achievement.h"
#include "IO/IO_Async.h"
#include "IO/IO_LoadSave.h"
#include "IO/IO_OpenURL.h"
#include "IO/IO_Platform.h"
#include "Input/Platform_Pointer.h"
#include "Memory/Memory_Manager.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Support/Support_Base64.h"
#include "Support/Support_Clock.h"
#include "Support/Support_DSPool.h"
#include "Support/Support_Hash.h"
#include "Support/Support_Utf8.h"
#include "System/Platform_Clipboard.h"

namespace {

void RuntimeError(const char* message) { Error_ReportRuntime(message, false); }

// ---- hashing cores ------------------------------------------------------------------------

std::vector<uint8_t> Utf16Bytes(const char* text)
{
    std::vector<uint8_t> bytes;
    const char* cursor = text ? text : "";
    // The decoder advances the cursor itself, and a decoded 0 ends the loop, so a null or empty
    // text gives no bytes. The euro sign, U+20AC, is pushed as AC then 20, and "A" as 41 then 00.
    for (uint32_t c; (c = Utf8_DecodeChar(&cursor)) != 0;) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
    }
    return bytes;
}

// Digests a block of memory in one update. The length is narrowed to 32 bits, so the block has to
// be smaller than 4 GiB. The text buffer holds 32 hexadecimal digits and the terminator.
std::string Md5Of(const void* bytes, size_t length)
{
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, bytes, static_cast<uint32_t>(length));
    MD5_Final(&context);
    char text[33];
    MD5_DigestText(&context, text);
    return text;
}

std::string Sha1Of(const void* bytes, size_t length)
{
    SHA1Context context;
    SHA1_Reset(&context);
    SHA1_Input(&context, bytes, static_cast<int32_t>(length));
    // A failed computation gives an empty text, which no real digest can be: those have 40 digits,
    // hence the buffer of 41 with its terminator.
    if (!SHA1_Result(&context)) return "";
    char text[41];
    SHA1_DigestText(&context, text);
    return text;
}

// The file's bytes: the save area's copy first, then the bundle's. False
// when it exists in neither.
bool ReadGameFile(const char* name, std::vector<uint8_t>* out)
{
    int32_t size = 0;
    void* data = nullptr;
    // The choice rests on existence alone: when a save copy exists but its read returns null, the
    // bundle is not tried and the function reports false.
    if (LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &size);
    else if (LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &size);
    if (!data) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    // The loaded block belongs to this function, so its bytes are copied into the caller's vector,
    // replacing what was there, before the block is freed.
    out->assign(p, p + size);
    MEM_FREE(data);
    return true;
}

// Hands over the length with the data, so the end of the text does not depend on finding a zero
// byte.
void PutText(RValue* result, const std::string& text) { RValue_SetStringLen(result, text.data(), text.size()); }

// ---- 8.122: queries ----------------------------------------------------------------------

KSL_BUILTIN(F_OsGetLanguage) { RValue_SetString(result, OS_GetLanguageName()); }
KSL_BUILTIN(F_OsGetRegion) { PutText(result, OS_GetRegionName()); }

KSL_BUILTIN(F_OsGetInfo)
{
    // The adapter as OpenGL names it; the ids and sizes a driver does not
    // tell are 0, and the Direct3D device pointers have no counterpart.
    const GpuDevice* device = GR_Device();
    // Stays empty when there is no graphics device yet; the map is still built, with an empty
    // description.
    std::string description;
    if (device) {
        description = device->Info().vendor;
        // The space is added only between two non-empty parts: vendor "V" and renderer "R" give "V
        // R", while an empty vendor gives just "R".
        if (*device->Info().renderer) description += (description.empty() ? "" : " ") + std::string(device->Info().renderer);
    }
    // The guard lasts to the end of the function, so the map is created and filled under one hold,
    // as the Locked calls below expect. The script receives the map's id, and nothing here
    // destroys the map.
    DSLockGuard hold;
    const int32_t map = DSMap_Create();
    DSMap_AddStringLocked(map, "video_adapter_description", description.c_str());
    for (const char* key : {"video_adapter_vendorid", "video_adapter_deviceid", "video_adapter_subsysid",
                            "video_adapter_revision", "video_adapter_dedicatedvideomemory",
                            "video_adapter_dedicatedsystemmemory", "video_adapter_sharedsystemmemory",
                            "video_d3d11_device", "video_d3d11_context"})
        DSMap_AddRealLocked(map, key, 0.0);
    Result_Real(result, map);
}

KSL_BUILTIN(F_OsGetConfig)
{
    const char* name = GameHeader_Get().configName;
    // Only a null name becomes "default"; an empty configuration name is returned as it is.
    RValue_SetString(result, name ? name : "default");
}

KSL_BUILTIN(F_OsIsNetworkConnected) { Result_Bool(result, OS_IsNetworkConnected()); }
KSL_BUILTIN(F_OsIsPaused) { Result_Bool(result, OS_IsPaused()); }
KSL_BUILTIN(F_OsPauseEvent) { OS_RegisterPauseEvent(); }

KSL_BUILTIN(F_ReadOneZero)
{
    // The argument is read and its value dropped, so the reply is 0 whatever was passed.
    // Permission and orientation rows share this body.
    BuiltinArgs a(argc, args, 1);
    (void)a.R(0);
    Result_Real(result, 0);
}

KSL_BUILTIN(F_ReadOneNothing)
{
    // Unlike F_ReadOneZero this leaves the result unwritten, so the caller sees whatever the slot
    // held before the call.
    BuiltinArgs a(argc, args, 1);
    (void)a.R(0);
}

KSL_BUILTIN(F_DisplayGetDpiX)
{
    // Both values start at 96, which remains the answer if the platform call does not write them.
    // The call fills both axes at once, so y is needed here even though only x is returned.
    float x = 96, y = 96;
    Platform_DisplayDpi(&x, &y);
    Result_Real(result, x);
}

KSL_BUILTIN(F_DisplayGetDpiY)
{
    float x = 96, y = 96;
    Platform_DisplayDpi(&x, &y);
    Result_Real(result, y);
}

KSL_BUILTIN(F_GetTimer) { Result_Real(result, static_cast<double>(Timing_Time())); }
// This and the next two are constant replies shared by many rows. They never look at their
// arguments, so a row such as achievement_send_challenge can declare five and still use F_Zero.
KSL_BUILTIN(F_Zero) { Result_Real(result, 0); }
KSL_BUILTIN(F_False) { Result_Bool(result, false); }
KSL_BUILTIN(F_MinusOne) { Result_Real(result, -1); }
KSL_BUILTIN(F_UrlGetDomain) { RValue_SetString(result, "localhost"); }
KSL_BUILTIN(F_WindowHasFocus) { Result_Bool(result, Window_HasFocus()); }

KSL_BUILTIN(F_LaunchArgs)
{
    const char* text = Runner_Options().launchText;
    RValue_SetString(result, text ? text : "");
}

KSL_BUILTIN(F_PlayerRestarted) { Result_Bool(result, OS_Restarted()); }

// kqg_player_run(game, save folder): only a game file that ships in the
// bundle or one the player chose in an open dialog; the names travel as
// values of the next pass's argument vector.
KSL_BUILTIN(F_PlayerRun)
{
    // The table row declares four arguments, but only the first two are read here.
    BuiltinArgs a(argc, args, 2);
    const char* game = a.S(0);
    const char* folder = a.S(1);
    if (!game) return;
    char path[kLoadSavePathSize] = "";
    // Both steps must succeed, since the second one writes the full name into path. If either
    // fails, the name can still qualify below as a file the player chose.
    const bool inBundle = LoadSave_BundleFileExists(game) && LoadSave_BundleFilename(path, sizeof path, game);
    // A file the player picked in an open dialog is allowed as it is.
    const bool chosen = !inBundle && game[0] == '/' && FileWhitelist_Allows(BundleWhitelist, game) &&
                        LoadSave_FileExists(game) && snprintf(path, sizeof path, "%s", game) < static_cast<int>(sizeof path);
    // At this point path is filled by exactly one of the two routes. On the second route a name as
    // long as the buffer or longer is refused, because snprintf returns the untruncated length:
    // with a buffer of N bytes at most N - 1 characters fit.
    if (!inBundle && !chosen) {
        Console_Release()->Output("kqg_player_run: \"%s\" is neither a game file of the bundle nor one the player chose\n", game);
        return;
    }
    char save[kLoadSavePathSize] = "";
    // No folder, or an empty one, leaves save empty and the switch goes on. A folder name that
    // cannot be resolved cancels the switch without a message.
    if (folder && *folder && !LoadSave_SaveFilename(save, sizeof save, folder)) return;
    // path and save are local buffers that end with this function, so the receiver has to copy
    // what it keeps for the next pass.
    Runner_SetGameChange(path, Runner_Options().gameFile, save);
}

// ---- 8.122: services (rows of the miscellaneous family) ----------------------------------

void PutPointer(RValue* result, void* pointer)
{
    // The slot is reset first and then turned into a pointer by hand; the kind written last
    // replaces the undefined one. A null pointer therefore reaches the script as a VALUE_PTR
    // holding null, not as undefined.
    RValue_SetUndefined(result);
    result->ptr = pointer;
    result->flags = 0;
    result->kind = VALUE_PTR;
}

KSL_BUILTIN(F_WindowHandle)
{
    PlatformWindow* window = Window_Platform();
    // Before a window exists the script gets a null pointer value rather than an error.
    PutPointer(result, window ? window->NativeHandle() : nullptr);
}

KSL_BUILTIN(F_WindowDevice) { PutPointer(result, GR_Device()); }

KSL_BUILTIN(F_SetApplicationTitle)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.S(0);
    Window_SetCaption(text ? text : "");
}

KSL_BUILTIN(F_SetProgramPriority)
{
    BuiltinArgs a(argc, args, 1);
    OS_SetProgramPriority(a.I32(0));
}

KSL_BUILTIN(F_ClipboardHasText) { Result_Bool(result, Platform_ClipboardHasText()); }
KSL_BUILTIN(F_ClipboardGetText) { PutText(result, Platform_ClipboardGetText()); }

KSL_BUILTIN(F_ClipboardSetText)
{
    BuiltinArgs a(argc, args, 1);
    const char* text = a.S(0);
    // A null text is accepted when the value really is a string, and then stands for an empty text
    // to put on the clipboard. For any other kind it means there was no text, so the clipboard is
    // left alone and the reply is 0.
    if (!text && a.At(0)->kind != VALUE_STRING) {
        Result_Real(result, 0);
        return;
    }
    Platform_ClipboardSetText(text ? text : "");
}

// ---- 8.123: cloud ------------------------------------------------------------------------

// This platform has no cloud service: the request id is the one the next
// record will carry, and no request ever completes.
bool CloudArgumentsValid(int argc, RValue* args)
{
    // The count is tested before the kinds, because args[1] may only be read when there are two
    // arguments.
    if (argc != 2) {
        RuntimeError("Illegal argument count");
        return false;
    }
    // Both must be texts: a lone non-string would reach the service as a
    // null text.
    if (args[0].kind != VALUE_STRING || args[1].kind != VALUE_STRING) {
        RuntimeError("Illegal argument type");
        return false;
    }
    return true;
}

KSL_BUILTIN(F_CloudFileSave)
{
    // Set before the checks, so each early return below answers 0; only the last line replaces it
    // with a request id.
    Result_Real(result, 0);
    if (!CloudArgumentsValid(argc, args)) return;
    const char* name = KQGS(args, 0);
    std::vector<uint8_t> bytes;
    // The file is read in full just to learn whether it can be opened, so a missing file is
    // reported as it would be with a service. The bytes are then dropped.
    if (!name || !ReadGameFile(name, &bytes)) {
        Console_Release()->Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return;
    }
    // The id is only looked at: no record is created here, so a script waiting for this id is not
    // answered by this call.
    Result_Real(result, Async_PeekRequestId());
}

KSL_BUILTIN(F_CloudStringSave)
{
    Result_Real(result, 0);
    if (!CloudArgumentsValid(argc, args)) return;
    Result_Real(result, Async_PeekRequestId());
}

KSL_BUILTIN(F_CloudSynchronise) { Result_Real(result, Async_PeekRequestId()); }

// ---- 8.124: achievements -----------------------------------------------------------------

bool PostArgumentsValid(RValue* result, int argc, RValue* args)
{
    // Writes the reply itself, so F_AchievementPost needs no result code of its own: the script
    // gets 0 whether the arguments pass or not.
    Result_Real(result, 0);
    if (argc != 2) {
        RuntimeError("Illegal argument count");
        return false;
    }
    if (args[0].kind != VALUE_STRING || args[1].kind != VALUE_REAL) {
        RuntimeError("Illegal argument type");
        return false;
    }
    return true;
}

// Posting needs a platform service, which this platform lacks; the checks
// still run so that a game's mistakes show here too.
KSL_BUILTIN(F_AchievementPost) { (void)PostArgumentsValid(result, argc, args); }

// InitVexaFunctions switches this flag off at start-up, so the reply is false unless other code
// sets it afterwards.
KSL_BUILTIN(F_AchievementAvailable) { Result_Bool(result, Achievement_Available()); }

KSL_BUILTIN(F_AchievementEvent)
{
    BuiltinArgs a(argc, args, 1);
    (void)a.S(0);
    Console_Release()->Output("Calling F_Vexa_AchievementEvent\n");
    Result_Real(result, 0);
}

KSL_BUILTIN(F_EmptyText) { RValue_SetString(result, ""); }
KSL_BUILTIN(F_Nothing) {}

// ---- 8.126: URLs ---------------------------------------------------------------------------

KSL_BUILTIN(F_UrlOpen)
{
    Result_Real(result, 0);
    // One argument is the minimum, not the exact count: the rows with two and three arguments also
    // land here, and whatever follows the address is ignored.
    if (argc < 1) {
        RuntimeError("Illegal argument count");
        return;
    }
    if (args[0].kind != VALUE_STRING) {
        RuntimeError("Illegal argument type");
        return;
    }
    Result_Real(result, OpenURL_FromScript(KQGS(args, 0)));
}

KSL_BUILTIN(F_UrlOpenOne)
{
    // The strict form for the one-argument rows. It writes 0 itself on a wrong count, since
    // F_UrlOpen, which otherwise sets the result, is not reached.
    if (argc != 1) {
        Result_Real(result, 0);
        RuntimeError("Illegal argument count");
        return;
    }
    F_UrlOpen(result, self, other, 1, args);
}

// ---- 8.127: hashes and Base64 ------------------------------------------------------------

const char* TextArg(int argc, RValue* args)
{
    // Turns a null text into an empty one, so the hash and Base64 bindings can call strlen or pass
    // the pointer on without a check of their own.
    BuiltinArgs a(argc, args, 1);
    const char* text = a.S(0);
    return text ? text : "";
}

// The six hash bindings go through the public functions, so scripts and compiled code get the same
// digests.
KSL_BUILTIN(F_Md5Utf8) { PutText(result, Vexa_Md5Utf8(TextArg(argc, args))); }
KSL_BUILTIN(F_Md5Unicode) { PutText(result, Vexa_Md5Unicode(TextArg(argc, args))); }
KSL_BUILTIN(F_Md5File) { PutText(result, Vexa_Md5File(TextArg(argc, args))); }
KSL_BUILTIN(F_Sha1Utf8) { PutText(result, Vexa_Sha1Utf8(TextArg(argc, args))); }
KSL_BUILTIN(F_Sha1Unicode) { PutText(result, Vexa_Sha1Unicode(TextArg(argc, args))); }
KSL_BUILTIN(F_Sha1File) { PutText(result, Vexa_Sha1File(TextArg(argc, args))); }

KSL_BUILTIN(F_Base64Encode)
{
    const char* text = TextArg(argc, args);
    const size_t length = strlen(text);
    // The size must cover the terminator as well, because the result is read back as a
    // zero-terminated text. The input also ends at its first zero byte, as strlen measures it.
    std::vector<char> out(Base64_EncodedSize(length));
    Base64_Encode(text, length, out.data());
    RValue_SetString(result, out.data());
}

KSL_BUILTIN(F_Base64Decode)
{
    const char* text = TextArg(argc, args);
    const size_t length = strlen(text);
    // Filled with zeros so that the byte after the decoded data ends the text; this relies on the
    // capacity being larger than what is decoded.
    std::vector<uint8_t> out(Base64_DecodedCapacity(length), 0);
    Base64_Decode(text, out.size(), out.data(), true);
    // The decoded bytes up to the first zero byte.
    RValue_SetString(result, reinterpret_cast<const char*>(out.data()));
}

// Each row gives the script name, the function, the argument count and a flag. Several names may
// share one function: all five posting rows, for instance, use F_AchievementPost. The order of the
// rows is the order of registration, so moving one changes that order.
const BuiltinRow kPlatformRows[] = {
    {"os_get_language", F_OsGetLanguage, 0, 0},
    {"os_get_region", F_OsGetRegion, 0, 0},
    {"os_get_info", F_OsGetInfo, 0, 0},
    {"os_get_config", F_OsGetConfig, 0, 0},
    {"Vexa_GetConfig", F_OsGetConfig, 0, 0},
    {"os_is_network_connected", F_OsIsNetworkConnected, 0, 0},
    {"os_is_paused", F_OsIsPaused, 0, 0},
    {"Vexa_OSPauseEvent", F_OsPauseEvent, 0, 0},
    {"os_check_permission", F_ReadOneZero, 1, 0},
    {"os_request_permission", F_ReadOneZero, 1, 0},
    {"os_powersave_enable", F_ReadOneNothing, 1, 0},
    {"os_lock_orientation", F_ReadOneZero, 1, 0},
    {"display_get_dpi_x", F_DisplayGetDpiX, 0, 0},
    {"display_get_dpi_y", F_DisplayGetDpiY, 0, 0},
    {"get_timer", F_GetTimer, 0, 0},
    {"Vexa_GetTimer", F_GetTimer, 0, 0},
    {"device_get_tilt_x", F_Zero, 0, 0},
    {"device_get_tilt_y", F_Zero, 0, 0},
    {"device_get_tilt_z", F_Zero, 0, 0},
    {"Vexa_GetTiltX", F_Zero, 0, 0},
    {"Vexa_GetTiltY", F_Zero, 0, 0},
    {"Vexa_GetTiltZ", F_Zero, 0, 0},
    {"device_is_keypad_open", F_False, 0, 0},
    {"Vexa_IsKeypadOpen", F_False, 0, 0},
    {"Vexa_GetDevice", F_MinusOne, 0, 0},
    {"Vexa_GetPlatform", F_Zero, 0, 0},
    {"Vexa_GetSessionKey", F_Zero, 0, 0},
    {"Vexa_GetCPUDetails", F_Zero, 0, 0},
    {"url_get_domain", F_UrlGetDomain, 1, 0},
    {"window_has_focus", F_WindowHasFocus, 0, 0},
    {"kqg_player_launch_args", F_LaunchArgs, 0, 0},
    {"kqg_player_restarted", F_PlayerRestarted, 0, 0},
    {"kqg_player_run", F_PlayerRun, 4, 0},
    {"cloud_file_save", F_CloudFileSave, 2, 0},
    {"cloud_string_save", F_CloudStringSave, 2, 0},
    {"cloud_synchronise", F_CloudSynchronise, 0, 0},
    {"achievement_post", F_AchievementPost, 2, 0},
    {"Vexa_PostAchievement", F_AchievementPost, 2, 0},
    {"achievement_increment", F_AchievementPost, 2, 0},
    {"achievement_post_score", F_AchievementPost, 2, 0},
    {"Vexa_PostScore", F_AchievementPost, 2, 0},
    {"achievement_available", F_AchievementAvailable, 0, 0},
    {"Vexa_AchievementsAvailable", F_AchievementAvailable, 0, 0},
    {"achievement_login_status", F_Zero, 0, 0},
    {"Vexa_OF_IsOnline", F_Zero, 0, 0},
    {"achievement_event", F_AchievementEvent, 1, 0},
    {"achievement_get_info", F_Zero, 1, 0},
    {"achievement_load_leaderboard", F_Zero, 4, 0},
    {"achievement_load_progress", F_Zero, 0, 0},
    {"achievement_send_challenge", F_Zero, 5, 0},
    {"openfeint_accept_challenge", F_EmptyText, 0, 0},
    {"Vexa_OF_AcceptChallenge", F_EmptyText, 0, 0},
    {"achievement_login", F_Nothing, 0, 0},
    {"Vexa_LoginAchievements", F_Nothing, 0, 0},
    {"achievement_logout", F_Nothing, 0, 0},
    {"Vexa_LogoutAchievements", F_Nothing, 0, 0},
    {"achievement_reset", F_Nothing, 0, 0},
    {"achievement_get_challenges", F_Nothing, 0, 0},
    {"achievement_load_friends", F_Nothing, 0, 0},
    {"achievement_show_achievements", F_Nothing, 0, 0},
    {"achievement_show_leaderboards", F_Nothing, 0, 0},
    {"achievement_show", F_Nothing, 2, 0},
    {"achievement_show_challenge_notifications", F_Nothing, 3, 0},
    {"achievement_get_pic", F_Nothing, 1, 0},
    {"achievement_map_achievement", F_Nothing, 2, 0},
    {"Vexa_OF_AddAchievement", F_Nothing, 2, 0},
    {"achievement_map_leaderboard", F_Nothing, 3, 0},
    {"Vexa_OF_AddLeaderboard", F_Nothing, 3, 0},
    {"openfeint_send_challenge", F_Nothing, 3, 0},
    {"Vexa_OF_SendChallenge", F_Nothing, 3, 0},
    {"openfeint_send_result", F_Nothing, 2, 0},
    {"Vexa_OF_SendChallengeResult", F_Nothing, 2, 0},
    {"openfeint_send_invite", F_Nothing, 1, 0},
    {"Vexa_OF_SendInvite", F_Nothing, 1, 0},
    {"openfeint_send_social", F_Nothing, 3, 0},
    {"Vexa_OF_SendSocial", F_Nothing, 3, 0},
    {"openfeint_set_url", F_Nothing, 1, 0},
    {"Vexa_OF_SetURL", F_Nothing, 1, 0},
    {"openfeint_start", F_Nothing, 0, 0},
    {"Vexa_OF_StartDashboard", F_Nothing, 0, 0},
    {"url_open", F_UrlOpenOne, 1, 0},
    {"Vexa_OpenURL", F_UrlOpenOne, 1, 0},
    {"url_open_ext", F_UrlOpen, 2, 0},
    {"Vexa_OpenURL_ext", F_UrlOpen, 2, 0},
    {"url_open_full", F_UrlOpen, 3, 0},
    {"Vexa_OpenURL_full", F_UrlOpen, 3, 0},
    {"md5_string_utf8", F_Md5Utf8, 1, 0},
    {"md5_string_unicode", F_Md5Unicode, 1, 0},
    {"md5_file", F_Md5File, 1, 0},
    {"sha1_string_utf8", F_Sha1Utf8, 1, 0},
    {"sha1_string_unicode", F_Sha1Unicode, 1, 0},
    {"sha1_file", F_Sha1File, 1, 0},
    {"base64_encode", F_Base64Encode, 1, 0},
    {"base64_decode", F_Base64Decode, 1, 0},
};

// Holds no argument count or flag, because these rows are registered elsewhere and only their
// function is replaced.
struct MiscRow {
    const char* name;
    BuiltinFn function;
};

// Each name has to match the registered row letter for letter, since the name is the only link
// between the two.
constexpr MiscRow kMiscRows[] = {
    {"window_handle", F_WindowHandle},
    {"window_device", F_WindowDevice},
    {"set_program_priority", F_SetProgramPriority},
    {"set_application_title", F_SetApplicationTitle},
    {"clipboard_has_text", F_ClipboardHasText},
    {"clipboard_set_text", F_ClipboardSetText},
    {"clipboard_get_text", F_ClipboardGetText},
};

}  // namespace

void Vexa_RegisterPlatformRows()
{
    for (const BuiltinRow& row : kPlatformRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

void Vexa_FillMiscRows()
{
    // The miscellaneous family's rows have to be registered before this runs, as it replaces
    // functions and adds no rows.
    for (const MiscRow& row : kMiscRows) Builtin_ReplaceFunction(row.name, row.function);
}

// A null text is hashed as zero bytes, giving the same digest as an empty text.
std::string Vexa_Md5Utf8(const char* text) { return Md5Of(text ? text : "", text ? strlen(text) : 0); }

std::string Vexa_Md5Unicode(const char* text)
{
    const std::vector<uint8_t> bytes = Utf16Bytes(text);
    return Md5Of(bytes.data(), bytes.size());
}

std::string Vexa_Sha1Utf8(const char* text) { return Sha1Of(text ? text : "", text ? strlen(text) : 0); }

std::string Vexa_Sha1Unicode(const char* text)
{
    const std::vector<uint8_t> bytes = Utf16Bytes(text);
    return Sha1Of(bytes.data(), bytes.size());
}

std::string Vexa_Md5File(const char* name)
{
    std::vector<uint8_t> bytes;
    // An empty reply means no name or no readable file. A file that loads with zero bytes still
    // gets a full 32-digit digest, so the two cases can be told apart.
    if (!name || !ReadGameFile(name, &bytes)) return "";
    return Md5Of(bytes.data(), bytes.size());
}

std::string Vexa_Sha1File(const char* name)
{
    std::vector<uint8_t> bytes;
    // The empty reply has one more source here than in the MD5 version: Sha1Of also returns it
    // when the computation fails.
    if (!name || !ReadGameFile(name, &bytes)) return "";
    return Sha1Of(bytes.data(), bytes.size());
}
