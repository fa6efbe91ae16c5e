/*
 * Takes a game from its file name to a state ready to run, and releases it again. RunnerLoadGame
 * installs the link record and chunk readers, settles the file name, applies the ini and debug
 * files beside it and makes a private copy of the archive current. RunnerGame_AcceptGameData can
 * then refuse data that is no game, LoadGameData reads the chunks, and Runner_InitGraphics and
 * PrepareGame run the later steps, largely through hooks. During the chunk load the loader calls
 * back into the CompiledLink functions, provided RunnerGame_InstallLoaderHooks ran before. The
 * globals below carry the state between these steps.
 */
#include "Asset/Asset_Game.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Asset/Asset_Header.h"
#include "Asset/Asset_Resources.h"
#include "Asset/Asset_Validate.h"
#include "Code/Code_Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "File/Platform_File.h"
#include "IO/IO_Ini.h"
#include "IO/IO_InputQuery.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Script/Script_Main.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Legacy.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"

namespace {

constexpr int32_t kRequestEndGame = -100;
constexpr size_t kMessageSize = 1024;  // the message texts hold at most 1023 characters

// The ini services of the ini module. The file beside the game file is read
// from that path (never from the save area) and parsed as text, so the ini
// object has no file name and is never written back.
void* IniOpen(const char* path)
{
    // The file's bytes and the terminated text are two blocks, both released here on every path;
    // only the parsed IniFile reaches the caller, who gives it back through IniClose. The text
    // goes right after the parse, so the object must not keep pointers into it.
    int32_t size = 0;
    auto* bytes = static_cast<char*>(LoadSave_ReadWholeFile(path, &size));
    if (!bytes) return nullptr;
    // A NUL-terminated copy of the text for the parser.
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(size) + 1));
    // Fills size bytes of a block of size + 1. The terminator is the byte left over, so this needs
    // the cleared memory of MEM_ALLOC and would break with MEM_ALLOC_NOCLEAR.
    if (text) memcpy(text, bytes, static_cast<size_t>(size));
    MEM_FREE(bytes);
    if (!text) return nullptr;
    IniFile* ini = Mem_New<IniFile>();
    if (ini) ini->OpenFromString(text);
    MEM_FREE(text);
    return ini;
}
const char* IniRead(void* ini, const char* section, const char* key)
{
    // The null default lets RunnerIni_Apply tell a missing key, which leaves its setting alone,
    // from one that is present.
    return static_cast<IniFile*>(ini)->ReadString(section, key, nullptr);
}
void IniClose(void* ini) { Mem_Delete(static_cast<IniFile*>(ini)); }
void IniReadWindows(void* ini) { Options_ReadWindowsSection(static_cast<const IniFile*>(ini)); }

RunnerIniServices DefaultIniServices()
{
    RunnerIniServices s;
    s.open = IniOpen;
    s.read = IniRead;
    s.close = IniClose;
    s.readWindows = IniReadWindows;
    return s;
}

RunnerGameHooks g_hooks;
GameDataHooks g_otherLoaderHooks;
// The handle in g_openIni belongs to the services that opened it. Replacing the services while it
// is open would hand it to a different close function.
RunnerIniServices g_ini = DefaultIniServices();
RunnerIniSettings g_iniSettings;
GraphicsStartHooks g_graphics;
PrepareHooks g_prepare;

char* g_commandLineName = nullptr;  // the name the command line gave
char* g_gameFileName = nullptr;     // the name RunnerLoadGame chose
// Set by the first load that finds data and kept by later loads and by RunnerGame_Free, so it
// still names the first game after another one was loaded.
char* g_launchName = nullptr;
COMPILED_CODE_LINK* g_link = nullptr;
void* g_openIni = nullptr;
// Stays null when a global scope existed already, so RunnerGame_Free releases only an object
// created by CompiledLink_BeforeChunks.
KQObjectBase* g_globalMade = nullptr;  // the global scope object made here
bool g_readersRegistered = false;

// The readers later modules added (RunnerGame_AddChunkReader).
constexpr int kMaxAddedReaders = 4;
// Kept so that each load can register them again. The struct copy takes only the tag's pointer, so
// the tag text must outlive the entry.
ChunkReader g_addedReaders[kMaxAddedReaders];
int g_addedReaderCount = 0;

// The debug-information file.
struct DebugList {
    const uint8_t* offsets = nullptr;  // count u32 file offsets
    uint32_t count = 0;
};
// The three lists below point into g_debugData and must be emptied before this block is freed.
// g_debugData can also be memory a caller gave to DebugInfo_Load, which is why only this pointer
// is ever passed to MEM_FREE.
uint8_t* g_debugBlock = nullptr;  // the block RunnerLoadGame read (freed here)
const uint8_t* g_debugData = nullptr;
size_t g_debugSize = 0;
DebugList g_debugMaps;
DebugList g_debugTexts;
DebugList g_debugInstances;

void SetText(char** slot, const char* text)
{
    // The old text goes before the new one is copied, so text must not point into the slot's own
    // string.
    MEM_FREE(*slot);
    *slot = Mem_CopyText(text);
}

void DefaultMessage(const char* text)
{
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
    if (g_ErrorOptions.headless) return;
    InputQuery_ShowReport(GameHeader_Get().displayName, text);
}

// The game cannot start: a game to return to gets the game end, else the
// process ends (control comes back only from a test's exit hook).
void EndStartUp()
{
    // Here the function does return, with only a request left behind, so callers must stop their
    // own work and report failure.
    if (g_ErrorOptions.hasReturnTarget) {
        RoomChangeRequest = kRequestEndGame;
        return;
    }
    Error_Exit(1);
}

// ---------------------------------------------------------------- chunk readers

bool ReadObjects(uint8_t* body, uint32_t length, uint8_t* base)
{
    // The reader signature carries no archive size, so the bound comes from the current archive:
    // base must be that archive, and the header must have been read for the version to be right.
    return Object_Load(body, length, base, GameData_Size(), GameHeader_Get().version);
}

bool ReadScripts(uint8_t* body, uint32_t length, uint8_t* base)
{
    return Script_Load(body, length, base, GameData_Size());
}

void ResetObjects() { Object_Init(); }
void ResetScripts() { Script_FreeAll(); }

// The fixed part of an object record for the archive's version; the readers
// check the variable-length rest themselves.
uint32_t ObjectRecordSize(int version)
{
    return version >= OBJT_VERSION_FRICTION ? 80 : version >= OBJT_VERSION_PHYSICS ? 68 : 32;
}

bool CheckObjects(ArchiveCheck& check)
{
    static const uint32_t kName[] = {0};
    if (!check.ListOfEntries(check.BodyOffset(), ObjectRecordSize(check.Version()), "object", 1, kName, 1))
        return false;
    // The whole of every record, as the reader walks it: an object it would
    // refuse refuses the archive, so no game starts without one of its objects.
    const uint32_t count = check.U32(check.BodyOffset());
    // The count can be read plainly because ListOfEntries accepted the list first. An offset of 0
    // is an empty slot: it is passed over but still uses up its index, so the number in the
    // message is the object's real index.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(check.BodyOffset(), i);
        if (entry == 0) continue;
        const char* why = nullptr;
        if (!CObject::CheckRecord(check.Base(), check.BodyOffset(), check.BodyEnd(), entry, check.Version(), &why))
            return check.Fail("object %u: %s", i, why ? why : "malformed");
    }
    return true;
}

bool CheckScripts(ArchiveCheck& check)
{
    static const uint32_t kName[] = {0};
    return check.ListOfEntries(check.BodyOffset(), 8, "script", 1, kName, 1);
}

// ---------------------------------------------------------------- loader hooks

void HookRegisterBuiltins()
{
    // The save area is named after the project; the built-ins registered
    // next may already read it.
    const char* project = GameHeader_Get().projectName;
    if (project && *project) Platform_SetSaveFolderName(project);
    if (g_otherLoaderHooks.registerBuiltins) g_otherLoaderHooks.registerBuiltins();
}

void HookBeforeChunks()
{
    // Runs before the other module's hook, so that hook finds the name tables sized and a global
    // scope object in place.
    CompiledLink_BeforeChunks();
    if (g_otherLoaderHooks.beforeChunks) g_otherLoaderHooks.beforeChunks();
}

void HookBindNames()
{
    // The other module's hook runs second and so sees the variable and built-in cells already
    // bound.
    CompiledLink_BindNames();
    if (g_otherLoaderHooks.bindCompiledNames) g_otherLoaderHooks.bindCompiledNames();
}

// ---------------------------------------------------------------- ini

int32_t ParseDecimal(const char* text)
{
    // Reads leading digits and ignores what follows, so "12abc" gives 12 and a text without a
    // number gives 0. Values outside 32 bits are clamped: "3000000000" becomes 2147483647.
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// An orientation value: "True" 1, "False" 0, else its number.
bool OrientationValue(const char* text)
{
    // The two words match by exact case. Any other word holds no number and counts as 0, so "true"
    // in lower case gives false.
    if (strcmp(text, "True") == 0) return true;
    if (strcmp(text, "False") == 0) return false;
    return ParseDecimal(text) != 0;
}

// The "options.ini" beside the game file: its name from the folder part of
// the game file name ("" when that has no folder part).
bool IniPathFor(const char* gameFile, char* out, size_t size)
{
    // A backslash is looked at only when the name has no "/" at all. "/games/a/data.win" gives
    // "/games/a/options.ini".
    const char* slash = strrchr(gameFile, '/');
    if (!slash) slash = strrchr(gameFile, '\\');
    if (!slash) return false;
    const int n = snprintf(out, size, "%.*s/options.ini", static_cast<int>(slash - gameFile), gameFile);
    // snprintf returns the full length it wanted, so a path that would have been cut short is
    // refused instead of naming some other file.
    return n > 0 && static_cast<size_t>(n) < size;
}

// The debug-information file: the game file name with the extension of its
// last component replaced. A "." in a folder name is not an extension.
bool DebugPathFor(const char* gameFile, char* out, size_t size)
{
    const char* slash = strrchr(gameFile, '/');
    const char* backslash = strrchr(gameFile, '\\');
    // Whichever separator comes last starts the file's own name, so mixed separators work.
    // "a.b/data.win" gives "a.b/data.kqdebug", while "a.b/data" has its only dot in the folder
    // part and is refused.
    if (!slash || (backslash && backslash > slash)) slash = backslash;
    const char* dot = strrchr(gameFile, '.');
    if (!dot || (slash && dot < slash)) return false;
    const int n = snprintf(out, size, "%.*s.kqdebug", static_cast<int>(dot - gameFile), gameFile);
    return n > 0 && static_cast<size_t>(n) < size;
}

void ReadIniBesideGame(const char* gameFile)
{
    char path[kLoadSavePathSize];
    if (!IniPathFor(gameFile, path, sizeof path)) return;
    Console_Progress()->Output("Checking if INIFile %s Exists\n", path);
    if (!LoadSave_FileExists(path)) {
        Console_Release()->Output("!!!!No INI File %s\n", path);
        return;
    }
    if (!g_ini.open) return;
    // An ini left from an earlier load is closed before its handle is overwritten. The new one
    // stays open after its values are applied, for RunnerIni_Open, until the next load that finds
    // an ini or RunnerGame_Free.
    if (g_openIni && g_ini.close) g_ini.close(g_openIni);
    g_openIni = g_ini.open(path);
    if (!g_openIni) return;
    RunnerIni_Apply(g_openIni);
}

void ReadDebugInfoBesideGame(const char* gameFile)
{
    char path[kLoadSavePathSize];
    if (!DebugPathFor(gameFile, path, sizeof path)) return;
    if (!LoadSave_FileExists(path)) return;
    int32_t size = 0;
    auto* block = static_cast<uint8_t*>(LoadSave_ReadWholeFile(path, &size));
    if (!block) return;
    // The lists must let go of the old block before it is freed. DebugInfo_Load clears them too,
    // but that would be after the free.
    DebugInfo_Clear();
    MEM_FREE(g_debugBlock);
    g_debugBlock = block;
    DebugInfo_Load(block, static_cast<size_t>(size));
}

// ---------------------------------------------------------------- debug information

uint32_t ReadU32(const uint8_t* p) { return Archive_U32(p); }

// A NUL-terminated text at a file offset, inside the file.
bool TextInFile(uint32_t offset)
{
    return offset < g_debugSize && memchr(g_debugData + offset, 0, g_debugSize - offset) != nullptr;
}

// Checks one list body [start, start + length) of the file; kind 0: debug
// maps, 1: records whose first word is a text offset.
bool CheckDebugList(const char* tag, size_t start, uint32_t length, int kind, DebugList* out)
{
    // Tests every record once, so the lookups can later follow offsets without checking them
    // again. The first fault found ends the loop, and out is written only for a list that passed,
    // so a refused list leaves its lookups as they were.
    const char* why = nullptr;
    uint32_t count = 0;
    if (length < 4) {
        why = "it has no count";
    } else {
        count = ReadU32(g_debugData + start);
        // The product is taken in 64 bits so a huge count cannot wrap. A count of 3 needs 12 bytes
        // of offsets, so a chunk of at least 16.
        if (uint64_t{count} * 4 > length - 4) why = "its offsets run past the chunk";
    }
    for (uint32_t i = 0; !why && i < count; ++i) {
        const uint32_t record = ReadU32(g_debugData + start + 4 + size_t{i} * 4);
        if (record == 0) continue;  // a unit without debug information
        // The first test keeps the subtraction in the second from wrapping; together they
        // guarantee the record's first word can be read.
        if (record > g_debugSize || g_debugSize - record < 4) {
            why = "a record lies outside the file";
        } else if (kind == 0) {
            const uint64_t words = ReadU32(g_debugData + record);
            // A map is a count word followed by that many words. The 4 taken off is the count word
            // itself.
            if (words * 4 > g_debugSize - record - 4) why = "a debug map runs past the end of the file";
        } else if (!TextInFile(ReadU32(g_debugData + record))) {
            why = "a text lies outside the file";
        }
    }
    if (why) {
        Console_Release()->Output("Debug information: the %s list is refused: %s\n", tag, why);
        return false;
    }
    out->offsets = g_debugData + start + 4;
    out->count = count;
    return true;
}

uint32_t DebugRecord(const DebugList& list, int64_t index)
{
    // The 64-bit index holds both the signed code indexes and the unsigned instance indexes
    // without change, so a negative one fails here. An unloaded list, an index past the end and an
    // empty slot all give 0.
    if (!list.offsets || index < 0 || index >= list.count) return 0;
    return ReadU32(list.offsets + static_cast<size_t>(index) * 4);
}

const char* DebugText(const DebugList& list, int64_t index)
{
    const uint32_t record = DebugRecord(list, index);
    if (record == 0) return nullptr;
    // Follows two offsets, from the list to the record and from its first word to the text.
    // CheckDebugList proved both, including the NUL. The text lives in the debug file's memory and
    // dies with it.
    return reinterpret_cast<const char*>(g_debugData + ReadU32(g_debugData + record));
}

// ---------------------------------------------------------------- options

const char* UserConstantName(int index)
{
    // Looks the options up on each call instead of keeping a pointer, so it follows whatever
    // options are loaded at that moment. Null marks an index outside the table.
    const GameOptions& o = Option_Get();
    if (index < 0 || index >= o.constantCount || !o.constantNames) return nullptr;
    return o.constantNames[index];
}

}  // namespace

// ---------------------------------------------------------------- hooks

void RunnerGame_SetHooks(const RunnerGameHooks& hooks) { g_hooks = hooks; }

void RunnerGame_Message(const char* text)
{
    (g_hooks.message ? g_hooks.message : DefaultMessage)(text ? text : "");
}

void RunnerGame_InstallLoaderHooks(const GameDataHooks& others)
{
    g_otherLoaderHooks = others;
    // Starts from the caller's hooks so those not wrapped pass straight through. The three
    // replaced below call the originals from g_otherLoaderHooks after doing their own part, so
    // passing these wrappers back in as others would make them call themselves.
    GameDataHooks mine = others;
    mine.registerBuiltins = HookRegisterBuiltins;
    mine.beforeChunks = HookBeforeChunks;
    mine.bindCompiledNames = HookBindNames;
    GameData_SetHooks(mine);
}

// ---------------------------------------------------------------- the game file

void RunnerGame_SetGameFileName(const char* name) { SetText(&g_commandLineName, name); }
const char* RunnerGame_GameFileName() { return g_gameFileName ? g_gameFileName : ""; }
const char* RunnerGame_LaunchName() { return g_launchName ? g_launchName : ""; }
const COMPILED_CODE_LINK* RunnerGame_Link() { return g_link; }
SCRIPT_FRAME** RunnerGame_FrameHead() { return g_link ? g_link->frameHead : nullptr; }

void RunnerGame_RegisterChunkReaders()
{
    GameData_RegisterChunk(ChunkReader{"OBJT", ReadObjects, CheckObjects, CHUNK_ALWAYS, nullptr,
                                       ResetObjects});
    GameData_RegisterChunk(ChunkReader{"SCPT", ReadScripts, CheckScripts, CHUNK_ALWAYS, nullptr,
                                       ResetScripts});
    AssetResources_RegisterChunkReaders();
    // A later registration of the same tag and condition replaces an earlier one, so an added
    // reader takes the place of one registered above. Refusals by the loader are not reported
    // here.
    for (int i = 0; i < g_addedReaderCount; ++i) GameData_RegisterChunk(g_addedReaders[i]);
    Audio_RegisterChunkReaders();
    Sound_RegisterChunkReaders();
    g_readersRegistered = true;
}

void RunnerGame_UnregisterChunkReaders()
{
    // Makes a second call, or one with nothing registered, do nothing. Unregistering a tag twice
    // could otherwise remove a reader that someone else had put there.
    if (!g_readersRegistered) return;
    GameData_UnregisterChunk("OBJT");
    GameData_UnregisterChunk("SCPT");
    AssetResources_UnregisterChunkReaders();
    for (int i = 0; i < g_addedReaderCount; ++i)
        GameData_UnregisterChunk(g_addedReaders[i].tag, g_addedReaders[i].when);
    Audio_UnregisterChunkReaders();
    Sound_UnregisterChunkReaders();
    g_readersRegistered = false;
}

bool RunnerGame_AddChunkReader(const ChunkReader& reader)
{
    if (!reader.tag) return false;
    int slot = 0;
    // Looks for a reader with the same tag and condition. Finding none leaves slot at the count,
    // the next free place; with four stored that is 4, so a new pair is refused while a
    // replacement still works.
    while (slot < g_addedReaderCount && !(strcmp(g_addedReaders[slot].tag, reader.tag) == 0 &&
                                          g_addedReaders[slot].when == reader.when))
        ++slot;
    if (slot == kMaxAddedReaders) return false;
    const bool replacing = slot < g_addedReaderCount;
    // While the set is registered, the change must reach the loader at once. The old reader leaves
    // before the new one enters, and if the loader refuses the new one the old goes back and the
    // table is left untouched. Otherwise the reader is only stored until
    // RunnerGame_RegisterChunkReaders runs.
    if (g_readersRegistered) {
        if (replacing) GameData_UnregisterChunk(g_addedReaders[slot].tag, g_addedReaders[slot].when);
        if (!GameData_RegisterChunk(reader)) {
            if (replacing) GameData_RegisterChunk(g_addedReaders[slot]);
            return false;
        }
    }
    g_addedReaders[slot] = reader;
    if (!replacing) ++g_addedReaderCount;
    return true;
}

bool RunnerLoadGame()
{
    Console_Progress()->Output("RunnerLoadGame: %s\n", g_commandLineName ? g_commandLineName : "");

    // The link record, filled by the compiled game.
    if (!g_link) g_link = static_cast<COMPILED_CODE_LINK*>(MEM_ALLOC(sizeof(COMPILED_CODE_LINK)));
    *g_link = COMPILED_CODE_LINK{};
    // The record is reused between loads, so it was reset above before the compiled game fills it.
    // It is installed only after that, and the archive fields read below come from this call.
    if (g_hooks.fillLink) g_hooks.fillLink(g_link);
    Code_InstallLink(g_link);
    RunnerGame_RegisterChunkReaders();

    // The game file name.
    char name[kLoadSavePathSize] = "";
    // Both a pointer and a length are needed. A linked archive wins over a name from the command
    // line, and the program's own path then serves as the game file name.
    const bool linked = g_link->archive != nullptr && g_link->archiveLength > 0;
    bool named = false;
    if (linked) {
        snprintf(name, sizeof name, "%s", Platform_GetExePath());
        Platform_SetGameFile(nullptr);  // the bundle is the program's folder
        named = true;
    } else if (g_commandLineName && *g_commandLineName) {
        char cwd[kLoadSavePathSize];
        // The name is made absolute against the working directory. If that fails, the name is used
        // as it was given.
        if (!Platform_GetCurrentDirectory(cwd, sizeof cwd) ||
            !Platform_NormalisePath(cwd, g_commandLineName, name, sizeof name))
            snprintf(name, sizeof name, "%s", g_commandLineName);
        Platform_SetGameFile(name);
        named = true;
        Console_Progress()->Output("RunnerLoadGame() - %s\n", name);
    } else {
        // No dialog here: as when it gives no name. The message names the
        // file that was looked for.
        const char* exe = Platform_GetExePath();
        // The precision keeps the folder with its slash: "/opt/game/runner" keeps 10 characters
        // and gives "/opt/game/data.win". Without a slash it is 0 and leaves plain "data.win".
        const char* slash = strrchr(exe, '/');
        snprintf(name, sizeof name, "%.*sdata.win", slash ? static_cast<int>(slash - exe + 1) : 0, exe);
        Console_Progress()->Output("RunnerLoadGame() - %s\n", "");
    }
    SetText(&g_gameFileName, named ? name : "");

    // Comes before the archive is read, and a linked game takes part too, with the files found by
    // the program's path.
    if (named) {
        ReadIniBesideGame(name);
        ReadDebugInfoBesideGame(name);
    }

    // The data: always a private copy, so that the in-place rewrites of a run
    // never reach the next run.
    uint8_t* data = nullptr;
    if (named) Console_Progress()->Output("Reading File %s\n", name);
    if (linked) {
        data = GameData_TakeCopy(g_link->archive, g_link->archiveLength);
    } else if (named) {
        MemoryManager::PushContext("WAD file");
        int32_t size = 0;
        auto* block = static_cast<uint8_t*>(LoadSave_ReadWholeFile(name, &size));
        MemoryManager::PopContext();
        if (block) {
            Console_Progress()->Output("Loaded File %s(%d)\n", name, size);
            data = GameData_Adopt(block, static_cast<size_t>(size));
        } else {
            Console_Release()->Output("FAILED to load File %s\n", name);
            // Drops the archive of an earlier run, so a failed read cannot leave old data as the
            // current archive.
            GameData_Adopt(nullptr, 0);
        }
    } else {
        GameData_Adopt(nullptr, 0);
    }

    if (data) {
        // Only logs what it finds. Data that is no archive still passes here and is turned away by
        // RunnerGame_AcceptGameData.
        GameData_IsIFF(data, GameData_Size());
    } else {
        // The message holds at most 1023 characters.
        char text[kMessageSize + kLoadSavePathSize];
        snprintf(text, sizeof text, "Unable to find game!!: %s", name);
        text[kMessageSize - 1] = '\0';
        RunnerGame_Message(text);
        EndStartUp();
        return false;
    }

    // A later load must not change the name the program was first started with.
    if (!g_launchName) g_launchName = Mem_CopyText(g_gameFileName);
    return false;
}

namespace {

// What makes the data no game to start, "" when it is one: the checks the
// loader's passes would only log before reading nothing.
void WhyNotAGame(const uint8_t* data, size_t size, char* why, size_t whySize)
{
    why[0] = '\0';
    if (size == 0) {
        snprintf(why, whySize, "the file is empty");
        return;
    }
    // Accepts the tag in either byte order and leaves the rest to the validator. The size test
    // comes first so that memcmp never reads past a tiny file.
    if (size < kArchiveHeaderSize || (memcmp(data, "FORM", 4) != 0 && memcmp(data, "MROF", 4) != 0)) {
        snprintf(why, whySize, "it is not a game archive (it does not begin with \"FORM\")");
        return;
    }
    // The validator has already written its reason into why, so returning is enough.
    if (Archive_Validate(data, size, why, whySize) != ARCHIVE_VALID) return;
    // The structure is sound: every chunk lies inside the data.
    const uint8_t* header = nullptr;
    uint32_t headerLength = 0;
    const uint8_t* rooms = nullptr;
    uint32_t roomsLength = 0;
    // Needs no bounds tests of its own because the structure was accepted above. Each turn moves
    // on by at least the 8 header bytes, so empty chunks cannot stall it.
    for (size_t pos = kArchiveHeaderSize; pos < size;) {
        const uint32_t tag = Archive_U32(data + pos);
        const uint32_t length = Archive_U32(data + pos + 4);
        const bool isHeader =
            tag == Archive_Tag("GEN8") || tag == Archive_Tag("GEN7") || tag == Archive_Tag("GENL");
        // The first header chunk with a body is used and an empty one is passed over. For "ROOM"
        // the first one counts even when empty, which then leads to the refusal below.
        if (length > 0 && isHeader && !header) {
            header = data + pos + kChunkHeaderSize;
            headerLength = length;
        }
        if (tag == Archive_Tag("ROOM") && !rooms) {
            rooms = data + pos + kChunkHeaderSize;
            roomsLength = length;
        }
        // The full load fails on it.
        if (length > 0 && !GameData_IsKnownTag(tag)) {
            char text[5];
            Archive_TagText(tag, text);
            snprintf(why, whySize, "it holds a chunk of an unknown kind (\"%s\")", text);
            return;
        }
        pos += kChunkHeaderSize + uint64_t{length};
    }
    if (!header) {
        snprintf(why, whySize, "it holds no header chunk (\"GEN8\")");
        return;
    }
    // The version is a single byte that decides where the room order starts. A chunk too short to
    // hold it counts as version 0.
    const int version = headerLength > Gen8::kVersion ? header[Gen8::kVersion] : 0;
    const uint32_t order = GEN8_RoomOrderOffset(version);
    // A count word that does not fit whole is treated as an empty order: with the order at 100,
    // the chunk must have at least 104 bytes. The 64-bit sum cannot wrap.
    const uint32_t ordered = uint64_t{order} + 4 <= headerLength ? Archive_U32(header + order) : 0;
    if (ordered == 0) {
        snprintf(why, whySize, "its room order is empty, so there is no room to start in");
        return;
    }
    // The room order's first entry is the room the game starts in: it must
    // name a room of the "ROOM" list, not an empty slot of it.
    const uint32_t first = uint64_t{order} + 8 <= headerLength ? Archive_U32(header + order + 4) : UINT32_MAX;
    // A missing chunk, or one too short for its count, lists no rooms, so every first room then
    // fails.
    const uint32_t listed = rooms && roomsLength >= 4 ? Archive_U32(rooms) : 0;
    // Steps over the count and the earlier offsets: room 2 has its word at 4 + 2 * 4 = 12, so the
    // chunk needs 16 bytes. A missing first entry arrives as UINT32_MAX, which always fails the
    // comparison with listed before anything is read.
    const uint64_t slotAt = 4 + uint64_t{first} * 4;
    if (first >= listed || slotAt + 4 > roomsLength || Archive_U32(rooms + slotAt) == 0)
        snprintf(why, whySize, "the first room of its room order (%u) is no room of its \"ROOM\" list, so there is "
                 "no room to start in", first);
}

}  // namespace

bool RunnerGame_IsGameData(const uint8_t* data, size_t size, char* why, size_t whySize)
{
    // The verdict rests on this local text, so a caller may pass no buffer, or a small one that
    // cuts the reason short, and still get the right answer.
    char text[ArchiveCheck::kMessageSize];
    WhyNotAGame(data, data ? size : 0, text, sizeof text);
    if (why && whySize) snprintf(why, whySize, "%s", text);
    return text[0] == '\0';
}

bool RunnerGame_AcceptGameData()
{
    char why[ArchiveCheck::kMessageSize];
    // Judges the archive made current by RunnerLoadGame. Without one the size is 0, which is
    // refused before any byte is read.
    WhyNotAGame(GameData_Base(), GameData_Base() ? GameData_Size() : 0, why, sizeof why);
    if (why[0] == '\0') return true;
    char text[kMessageSize + kLoadSavePathSize];
    snprintf(text, sizeof text, "Unable to start game %s: %s", RunnerGame_GameFileName(), why);
    text[kMessageSize - 1] = '\0';
    RunnerGame_Message(text);
    EndStartUp();
    return false;
}

// ---------------------------------------------------------------- options.ini

void RunnerIni_SetServices(const RunnerIniServices& services) { g_ini = services; }
const RunnerIniServices& RunnerIni_GetServices() { return g_ini; }
void RunnerIni_SetDefaultServices() { g_ini = DefaultIniServices(); }
const RunnerIniSettings& RunnerIni_Settings() { return g_iniSettings; }
void RunnerIni_ResetSettings() { g_iniSettings = RunnerIniSettings{}; }
void* RunnerIni_Open() { return g_openIni; }

void RunnerIni_Apply(void* ini)
{
    // Keys that are absent keep the value from before, which may come from an earlier ini unless
    // RunnerIni_ResetSettings was called. The orientations are handed on in any case, but the
    // debug and trace setters run only when their key is present.
    if (!ini) return;
    if (g_ini.readWindows) g_ini.readWindows(ini);
    if (!g_ini.read) return;
    static const char* const kOrientations[4] = {"OrientLandscape", "OrientLandscapeFlipped",
                                                 "OrientPortrait", "OrientPortraitFlipped"};
    for (int i = 0; i < 4; ++i)
        if (const char* v = g_ini.read(ini, "DEFAULT", kOrientations[i]))
            g_iniSettings.orientations[i] = OrientationValue(v);
    if (g_ini.setOrientations) g_ini.setOrientations(g_iniSettings.orientations);
    if (const char* v = g_ini.read(ini, "DEFAULT", "Debug")) {
        g_iniSettings.debug = ParseDecimal(v) != 0;
        if (g_ini.setDebugMode) g_ini.setDebugMode(g_iniSettings.debug);
    }
    if (const char* v = g_ini.read(ini, "DEFAULT", "Trace")) {
        g_iniSettings.trace = ParseDecimal(v) != 0;
        if (g_ini.setTrace) g_ini.setTrace(g_iniSettings.trace);
    }
}

// ---------------------------------------------------------------- debug information

bool DebugInfo_Load(const uint8_t* data, size_t size)
{
    // Data is borrowed, not copied, and must stay alive until DebugInfo_Clear. Every path returns
    // true: debug information is optional, and a damaged file just leaves some or all lists empty.
    DebugInfo_Clear();
    g_debugData = data;
    g_debugSize = data ? size : 0;
    // The length word must match exactly: a file of 108 bytes has to say 100. Otherwise nothing is
    // read and all lookups come back empty.
    if (!data || size < 8 || ReadU32(data + 4) != size - 8) return true;
    for (size_t pos = 8; pos < size;) {
        if (size - pos < 8) {
            Console_Release()->Output("Debug information: a chunk header runs past the end\n");
            break;
        }
        const uint32_t tag = ReadU32(data + pos);
        const uint32_t length = ReadU32(data + pos + 4);
        char text[kTagTextSize];
        Archive_TagText(tag, text);
        Console_Progress()->Output("Process Chunk: %s   %d\n", text, static_cast<int>(length));
        const size_t body = pos + 8;
        // At least 8 bytes were left at pos, so body is at most size and the subtraction cannot
        // wrap. Lists accepted from earlier chunks stay usable after the break.
        if (length > size - body) {
            Console_Release()->Output("Debug information: chunk %s runs past the end\n", text);
            break;
        }
        // Moved on before the chunk is looked at, so the skip for empty chunks below cannot loop
        // on the same header.
        pos = body + length;
        if (length == 0) continue;
        if (tag == Archive_Tag("DBGI")) CheckDebugList(text, body, length, 0, &g_debugMaps);
        else if (tag == Archive_Tag("SCPT")) CheckDebugList(text, body, length, 1, &g_debugTexts);
        else if (tag == Archive_Tag("INST")) CheckDebugList(text, body, length, 1, &g_debugInstances);
    }
    return true;
}

void DebugInfo_Clear()
{
    g_debugMaps = DebugList{};
    g_debugTexts = DebugList{};
    g_debugInstances = DebugList{};
    g_debugData = nullptr;
    g_debugSize = 0;
}

uint32_t DebugInfo_CodeMapCount(int32_t codeIndex)
{
    const uint32_t record = DebugRecord(g_debugMaps, codeIndex);
    return record ? ReadU32(g_debugData + record) : 0;
}

uint32_t DebugInfo_CodeMapWord(int32_t codeIndex, uint32_t i)
{
    const uint32_t record = DebugRecord(g_debugMaps, codeIndex);
    // Gives 0 for a missing word as well as for a stored 0; DebugInfo_CodeMapCount tells them
    // apart. Word i follows the count, so word 2 is 12 bytes into the record.
    if (record == 0 || i >= ReadU32(g_debugData + record)) return 0;
    return ReadU32(g_debugData + record + 4 + size_t{i} * 4);
}

const char* DebugInfo_CodeText(int32_t codeIndex) { return DebugText(g_debugTexts, codeIndex); }
uint32_t DebugInfo_InstanceCount() { return g_debugInstances.count; }
const char* DebugInfo_InstanceText(uint32_t index) { return DebugText(g_debugInstances, index); }

// ---------------------------------------------------------------- later steps

bool LoadGameData()
{
    Console_Progress()->Output("LoadGameData()\n");
    const bool ok = GameData_ProcessChunks(GameData_Base(), GameData_Size());
    // Set whether or not the load succeeded; RunnerGame_Free takes it away again.
    Constant_SetUserConstantSource(UserConstantName);
    return ok;
}

DisplayMode DisplayMode_FromIndices(int32_t colourDepth, int32_t resolution, int32_t refreshRate)
{
    static const int32_t kBits[] = {16, 32};
    static const int32_t kSizes[][2] = {{320, 240}, {640, 480}, {800, 600},
                                        {1024, 768}, {1280, 1024}, {1600, 1200}};
    static const int32_t kRates[] = {60, 70, 85, 100, 120};
    // The indexes count from 1, and one outside its table, such as 0, leaves that part of the mode
    // at its default. Indexes 2, 3, 1 give 32 bits, 800 by 600 and 60 Hz.
    DisplayMode mode;
    if (colourDepth >= 1 && colourDepth <= 2) mode.bits = kBits[colourDepth - 1];
    if (resolution >= 1 && resolution <= 6) {
        mode.width = kSizes[resolution - 1][0];
        mode.height = kSizes[resolution - 1][1];
    }
    if (refreshRate >= 1 && refreshRate <= 5) mode.refresh = kRates[refreshRate - 1];
    return mode;
}

void Runner_SetGraphicsHooks(const GraphicsStartHooks& hooks) { g_graphics = hooks; }
const GraphicsStartHooks& Runner_GetGraphicsHooks() { return g_graphics; }

bool Runner_InitGraphics()
{
    const GameOptions& o = Option_Get();
    // The display mode changes before the device is created. A device that cannot be made ends the
    // start before any texture hook runs, while a missing hook counts as success.
    if ((o.flags & Optn::kChangeDisplayMode) && g_graphics.changeDisplay)
        g_graphics.changeDisplay(DisplayMode_FromIndices(o.colourDepth, o.resolution, o.refreshRate));
    Console_Progress()->Output("GR_D3D_Init()\n");
    const GameHeader& h = GameHeader_Get();
    if (g_graphics.createDevice && !g_graphics.createDevice(h.windowWidth, h.windowHeight, h.infoFlags))
        return false;
    Console_Progress()->Output("Background_InitTextures()\n");
    if (g_graphics.backgroundTextures) g_graphics.backgroundTextures();
    Console_Progress()->Output("Sprite_InitTextures()\n");
    if (g_graphics.spriteTextures) g_graphics.spriteTextures();
    Console_Progress()->Output("Font_InitTextures()\n");
    if (g_graphics.fontTextures) g_graphics.fontTextures();
    if (g_graphics.display) g_graphics.display();
    return true;
}

void Runner_SetPrepareHooks(const PrepareHooks& hooks) { g_prepare = hooks; }
const PrepareHooks& Runner_GetPrepareHooks() { return g_prepare; }

bool PrepareGame()
{
    // Reports a failed step and passes the result on, so each caller below stops at its first
    // failure and later steps never run. Steps whose hook is absent succeed; the room and audio
    // hooks return nothing and cannot stop the start.
    auto step = [](bool ok, const char* failure) {
        if (ok) return true;
        RunnerGame_Message(failure);
        return false;
    };
    tagIConsole* log = Console_Progress();

    log->Output("Extension_Prepare() \n");
    if (!step(!g_prepare.extensions || g_prepare.extensions(),
              "Failed to prepare extension packages."))
        return false;
    log->Output("Code_Constant_Prepare() \n");
    if (!step(Code_Constant_Prepare(), "Failed to define the constants.")) return false;
    log->Output("Script_Prepare() \n");
    // The global-init units run with the global scope object as self and other.
    auto* global = reinterpret_cast<CInstance*>(Variable_GlobalScope());
    if (!step(Script_Prepare(global), "Failed to compile the scripts.")) return false;
    log->Output("TimeLine_Prepare() \n");
    if (!step(!g_prepare.timeLines || g_prepare.timeLines(),
              "Failed to compile the actions in the time lines."))
        return false;
    log->Output("Object_Prepare() \n");
    if (!step(Object_Prepare(), "Failed to compile the actions in the objects."))
        return false;
    log->Output("Room_Prepare() \n");
    if (g_prepare.rooms) g_prepare.rooms();
    log->Output("Sound_Prepare() \n");
    if (!step(!g_prepare.sounds || g_prepare.sounds(), "Failed to prepare the sounds."))
        return false;
    if (g_prepare.audio) g_prepare.audio();
    log->Output("InitGraphics() \n");
    log->Output("Finished PrepareGame() \n");
    return true;
}

void RunnerGame_Free()
{
    // Safe to repeat, since each pointer is cleared once released. The command-line name, the
    // launch name and the added readers are kept, so RunnerLoadGame can start again from them.
    if (g_openIni && g_ini.close) g_ini.close(g_openIni);
    g_openIni = nullptr;
    DebugInfo_Clear();
    MEM_FREE(g_debugBlock);
    g_debugBlock = nullptr;
    // The loader lets go of its tables and the archive while the readers are still registered.
    GameData_Free();
    RunnerGame_UnregisterChunkReaders();
    Constant_SetUserConstantSource(nullptr);
    if (g_globalMade) {
        // Another scope may have been installed since, and that one must stay. If it is still this
        // object, it is detached before the free so nothing can reach freed memory.
        if (Variable_GlobalScope() == g_globalMade) {
            Variable_SetGlobalScope(nullptr);
            Variable_SetGlobalCount(0);
        }
        KQObjectBase_Free(g_globalMade);
        g_globalMade = nullptr;
    }
    // A link that someone else installed is left alone. This one is detached before its memory
    // goes, and pointers from RunnerGame_Link end here too.
    if (g_link && Code_Link() == g_link) Code_InstallLink(nullptr);
    MEM_FREE(g_link);
    g_link = nullptr;
    MEM_FREE(g_gameFileName);
    g_gameFileName = nullptr;
}

// ---------------------------------------------------------------- binding

void CompiledLink_BeforeChunks()
{
    static int32_t s_globalCount = 0;
    static int32_t s_instanceCount = 0;
    const COMPILED_CODE_LINK* link = g_link;
    const bool compiled = link && link->code;
    if (compiled) {
        // The counts persist between calls. The global count changes only while no global scope
        // exists, because that object is sized from it; a count below 1 leaves the last value
        // standing.
        if (link->globalVariableCount >= 1 && !Variable_GlobalScope())
            s_globalCount = link->globalVariableCount;
        if (link->instanceVariableCount >= 1) s_instanceCount = link->instanceVariableCount;
        Variable_ResizeNameTables(s_globalCount, s_instanceCount);
        if (link->variables) {
            VARIABLE_LINK_ENTRY** list = link->variables;
            for (int32_t i = 0; i < s_instanceCount && list[i]; ++i) Variable_SetName(list[i]->name, -1, i);
            for (int32_t i = 0; i < s_globalCount && list[i]; ++i) Variable_SetName(list[i]->name, -5, i);
            // The list ends with a null entry. Only slots still at -1 are looked up here;
            // CompiledLink_BindNames later overwrites every slot with the id found by name.
            for (VARIABLE_LINK_ENTRY** pair = list; *pair; ++pair)
                if ((*pair)->slot == -1) (*pair)->slot = BuiltinVar_Find((*pair)->name);
        }
    }

    // An existing scope is kept with its values, and since g_globalMade is not set for it,
    // RunnerGame_Free will not release it.
    if (Variable_GlobalScope()) return;
    // A bytecode game's counts are the sizes its variable chunk gave the name tables.
    const int32_t globals = compiled ? s_globalCount : g_GlobalVariableNames.capacity;
    const int32_t instances = compiled ? s_instanceCount : g_InstanceVariableNames.capacity;
    // Sized for the larger of the two counts, while the global count is recorded on its own: 12
    // globals and 30 instance names give 30 slots and a global count of 12.
    g_globalMade = KQObjectBase_AllocPooled(std::max(globals, instances), VALUE_UNSET, true);
    Variable_SetGlobalScope(g_globalMade);
    Variable_SetGlobalCount(globals);
    if (g_hooks.globalObject) g_hooks.globalObject(g_globalMade);
}

void CompiledLink_BindNames()
{
    const COMPILED_CODE_LINK* link = g_link;
    // Without compiled code there are no cells to bind, so a bytecode game leaves here. Both lists
    // below end with a null entry and may be absent.
    if (!link || !link->code) return;
    if (link->variables)
        for (VARIABLE_LINK_ENTRY** pair = link->variables; *pair; ++pair)
            (*pair)->slot = Variable_IdByName((*pair)->name);
    // A built-in cell names a registry record: a script of the same name
    // (which Builtin_Find would answer first) is no built-in. A name no
    // built-in has may be an extension function's.
    if (link->builtins)
        for (BUILTIN_LINK_ENTRY** pair = link->builtins; *pair; ++pair) {
            // Registered built-ins win over extension functions of the same name. When neither
            // lookup finds the name, the cell stores the extension lookup's result.
            int index = Builtin_FindRegistered((*pair)->name);
            if (index < 0) index = Builtin_FindExtension((*pair)->name);
            (*pair)->index = index;
        }
}
